/*
 * Turns the --serve text into an address and a port, and registers the web view's options with the
 * command-line parser. The parser calls parseServeAddress() while reading the arguments, and a
 * refused value becomes a validation error carrying the reason.
 */
#include "web/web_options.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>
#include <cstdint>

#include "common/option_numbers.h"

namespace talvorn {

bool parseServeAddress(const std::string& text, WebOptions& options, std::string& problem) {
    std::string address = "127.0.0.1";
    // With no colon the whole text is the port and the loopback address stands, so "8080" listens
    // on this machine only.
    std::string port = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) {
            problem = "an IPv6 address is written [ADDR]:PORT";
            return false;
        }
        // For "[::1]:8080" the closing bracket is at 4: three characters from 1 give "::1", and
        // the port starts at 6.
        address = text.substr(1, close - 1);
        port = text.substr(close + 2);
        in6_addr parsed{};
        if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
            problem = "'" + address + "' is not an IPv6 address";
            return false;
        }
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        // An IPv6 address without brackets also gets here, is split at its last colon and fails
        // the IPv4 check, hence the hint in the message. An empty address, as in ":8080", fails
        // too.
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
        in_addr parsed{};
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
            problem = "'" + address + "' is not an IPv4 address (IPv6: [ADDR]:PORT)";
            return false;
        }
    }
    std::uint64_t value = 0;
    if (!parseWhole(port, 0, 65535, value)) {
        problem = "'" + port + "' is not a port number from 0 to 65535";
        return false;
    }
    // Written only after every check has passed, so a refused text leaves the options as they
    // were.
    options.address = address;
    options.port = static_cast<std::uint16_t>(value);
    options.enabled = true;
    return true;
}

void addWebOptions(CLI::App& app, WebOptions& options) {
    CLI::App* group = app.add_option_group("Web view", "the live instrument in a browser");
    CLI::Option* serve =
        group
            ->add_option_function<std::string>(
                "--serve",
                [&options](const std::string& text) {
                    std::string problem;
                    if (!parseServeAddress(text, options, problem)) {
                        throw CLI::ValidationError("--serve", problem);
                    }
                },
                "serve the live instrument to browsers at [ADDR:]PORT (address 127.0.0.1 unless given; "
                "0.0.0.0:8080 for every network)")
            ->type_name("[ADDR:]PORT");
    group
        ->add_option("--serve-clients", options.maxClients,
                     "connections served at once, 1 to 256 (default 16)")
        ->check(CLI::Range(1, 256).description(""))
        ->type_name("N")
        ->needs(serve);
}

}  // namespace talvorn
