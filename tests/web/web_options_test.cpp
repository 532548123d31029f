/*
 * Checks how the serving options are read, first from a bare address text and then from a whole
 * command line. Both tests walk a table and build fresh options for each row, so a value from an
 * earlier row can't hide a failure. parseServeAddress must report a problem text and leave serving
 * disabled when it refuses; addWebOptions registers its options on a CLI::App, whose ParseError
 * marks a refused row.
 */
#include "web/web_options.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>

namespace talvorn {
namespace {

TEST(WebOptions, ServeAddressForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        std::uint16_t port;
    };
    // A bare port means loopback, so serving to other machines takes an explicit address. Port 0
    // is accepted, and 65535 is the highest.
    const Case cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0.0.0.0:8080", true, "0.0.0.0", 8080},
        {"127.0.0.1:0", true, "127.0.0.1", 0},
        {"[::1]:9000", true, "::1", 9000},
        {"65535", true, "127.0.0.1", 65535},
        {"65536", false, "", 0},
        {"", false, "", 0},
        {"-1", false, "", 0},
        {"80x", false, "", 0},
        {"localhost:80", false, "", 0},  // no name lookups
        {"1.2.3:80", false, "", 0},
        {"[::1]9000", false, "", 0},
        {"[zz]:80", false, "", 0},
        {"1.2.3.4:", false, "", 0},
    };
    for (const Case& c : cases) {
        WebOptions options;
        std::string problem;
        EXPECT_EQ(parseServeAddress(c.text, options, problem), c.ok) << c.text;
        if (c.ok) {
            EXPECT_TRUE(options.enabled);
            EXPECT_EQ(options.address, c.address) << c.text;
            EXPECT_EQ(options.port, c.port) << c.text;
        } else {
            EXPECT_FALSE(options.enabled) << c.text;
            EXPECT_FALSE(problem.empty()) << c.text;
        }
    }
}

TEST(WebOptions, CommandLineGroup) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool enabled;
        std::int32_t clients;
    };
    const Case cases[] = {
        {{}, true, false, 16},
        {{"--serve", "8080"}, true, true, 16},
        {{"--serve", "0.0.0.0:8080", "--serve-clients", "4"}, true, true, 4},
        {{"--serve", "nope"}, false, false, 16},
        {{"--serve-clients", "0"}, false, false, 16},
        {{"--serve-clients", "4"}, false, false, 16},  // needs --serve
        {{"--serve-clients", "1000"}, false, false, 16},
    };
    for (const Case& c : cases) {
        CLI::App app;
        WebOptions options;
        addWebOptions(app, options);
        // CLI11 takes a vector of arguments from the back, so {"--serve", "8080"} is passed as
        // {"8080", "--serve"}.
        std::vector<std::string> reversed(c.args.rbegin(), c.args.rend());
        bool ok = true;
        try {
            app.parse(reversed);
        } catch (const CLI::ParseError&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.ok) << (c.args.empty() ? "" : c.args[0]);
        if (ok) {
            // Refused rows aren't compared, so their enabled and clients entries have no effect.
            EXPECT_EQ(options.enabled, c.enabled);
            EXPECT_EQ(options.maxClients, c.clients);
        }
    }
}

}  // namespace
}  // namespace talvorn
