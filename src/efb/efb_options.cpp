/*
 * Turns the EFB command-line texts into an EfbConfig with socket addresses ready to use.
 * addEfbOptions binds the options to an EfbOptions that the command-line parse fills;
 * resolveEfbConfig must run after that, checking the identity, splitting each target into host,
 * port and format, and looking the host up. Failures come back as false with a problem text, and
 * results are built in locals first, so the caller's config changes only on success.
 */
#include "efb/efb_options.h"

#include <netdb.h>
#include <netinet/in.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstring>

#include "common/option_numbers.h"
#include "efb/discovery.h"

namespace talvorn {

namespace {

// Fills address and length from a getaddrinfo lookup, which can block on name resolution; format
// stays the caller's. The problem text names no option, so callers prefix or replace it.
bool resolve(const std::string& host, std::uint16_t port, bool passive, EfbEndpoint& endpoint,
             std::string& problem) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
        problem = "cannot resolve the host '" + host + "': " + gai_strerror(status);
        return false;
    }
    // The first IPv4 answer when there is one: discovery and most tablets speak IPv4.
    const addrinfo* chosen = found;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    }
    // sockaddr_storage has room for either address family. The copy must come before freeaddrinfo,
    // which releases the memory chosen points into.
    std::memcpy(&endpoint.address, chosen->ai_addr, chosen->ai_addrlen);
    endpoint.length = chosen->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

bool validCallsign(const std::string& text) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    for (const char c : text) {
        // The cast keeps bytes above 127 from reaching isalnum as negative values, which is
        // undefined behaviour.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool parseIcao(const std::string& text, std::uint32_t& address) {
    if (text.size() != 6) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        // Most significant digit first: "A1B2C3" goes 10, 161, 2587 and so on. Six digits need 24
        // bits, so value cannot overflow.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    address = value;
    return true;
}

}  // namespace

// The options are bound by reference, so the EfbOptions object must outlive the parse.
void addEfbOptions(CLI::App& app, EfbOptions& options) {
    CLI::Option_group* group = app.add_option_group("EFB", "attitude and GPS to tablet apps over UDP");
    // Without extra arguments each --efb takes one value, so several targets mean repeating the
    // option.
    group
        ->add_option("--efb", options.targets,
                     "send to HOST[:PORT] (GDL 90, default port 4000), xplane://HOST[:PORT] (XGPS/XATT "
                     "text, default 49002), or 'auto' for the apps that announce themselves; repeatable")
        ->allow_extra_args(false)
        ->type_name("TARGET");
    group
        ->add_option("--efb-callsign", options.callsign,
                     "call sign in the ownship report, 1 to 8 letters or digits")
        ->type_name("NAME");
    group->add_option("--efb-icao", options.icaoAddress, "ICAO address of the aircraft, six hex digits")
        ->type_name("HEX");
    group
        ->add_option("--efb-discovery", options.discoveryListen,
                     "where --efb auto listens for announcements (default 0.0.0.0:63093)")
        ->type_name("ADDR:PORT");
}

namespace {

bool parseTarget(const std::string& text, std::uint16_t defaultPort, EfbTargetText& target,
                 std::string& problem) {
    EfbTargetText parsed;
    std::string rest = text;
    parsed.port = defaultPort;
    const std::size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        const std::string name = rest.substr(0, scheme);
        if (name == "xplane") {
            parsed.format = EfbFormat::XPlane;
            parsed.port = xplaneDefaultPort;
        } else if (name != "gdl90") {
            problem = "--efb: unknown format '" + name + "' in '" + text + "' (gdl90:// or xplane://)";
            return false;
        }
        rest = rest.substr(scheme + 3);
    }
    std::string portText;
    bool portGiven = false;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        // After the closing bracket the text must end or go on with a colon.
        if (close == std::string::npos || (close + 1 < rest.size() && rest[close + 1] != ':')) {
            problem = "--efb: malformed address '" + text + "' ([IPV6]:PORT)";
            return false;
        }
        parsed.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            portText = rest.substr(close + 2);
            portGiven = true;
        }
    } else {
        const std::size_t colon = rest.find(':');
        // A second colon means an unbracketed IPv6 address, where the last group could not be told
        // from a port.
        if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos) {
            problem = "--efb: malformed target '" + text + "' (write an IPv6 address as [ADDR]:PORT)";
            return false;
        }
        parsed.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            portGiven = true;
        }
    }
    if (parsed.host.empty()) {
        problem = "--efb: missing host in '" + text + "'";
        return false;
    }
    // portGiven separates "host:" from "host": the first hands its empty port text to parsePort,
    // the second keeps the default.
    if (portGiven && !parsePort(portText, parsed.port)) {
        problem = "--efb: the port in '" + text + "' must be a whole number from 1 to 65535";
        return false;
    }
    target = parsed;
    return true;
}

}  // namespace

bool parseEfbTarget(const std::string& text, EfbTargetText& target, std::string& problem) {
    return parseTarget(text, gdl90DefaultPort, target, problem);
}

bool resolveEfbConfig(const EfbOptions& options, EfbConfig& config, std::string& problem) {
    EfbConfig made;
    if (!options.callsign.empty()) {
        if (!validCallsign(options.callsign)) {
            problem = "--efb-callsign needs 1 to 8 letters or digits, not '" + options.callsign + "'";
            return false;
        }
        // Space padding fills the places after a short call sign, so "n12ab" becomes "N12AB"
        // followed by spaces.
        made.identity.callsign.fill(' ');
        for (std::size_t i = 0; i < options.callsign.size(); ++i) {
            made.identity.callsign[i] =
                static_cast<char>(std::toupper(static_cast<unsigned char>(options.callsign[i])));
        }
    }
    if (!options.icaoAddress.empty()) {
        if (!parseIcao(options.icaoAddress, made.identity.address)) {
            problem = "--efb-icao needs six hex digits, not '" + options.icaoAddress + "'";
            return false;
        }
        // Set only along with a given address; otherwise the identity keeps its default type.
        made.identity.addressType = addressTypeIcao;
    }
    for (const std::string& text : options.targets) {
        // Tested before parsing, which would take "auto" for a host name. It adds no endpoint, so
        // it doesn't count towards maxEfbTargets.
        if (text == "auto") {
            made.discovery = true;
            continue;
        }
        EfbTargetText target;
        if (!parseEfbTarget(text, target, problem)) {
            return false;
        }
        if (made.targets.size() >= maxEfbTargets) {
            problem = "--efb: at most " + std::to_string(maxEfbTargets) + " targets";
            return false;
        }
        EfbEndpoint endpoint;
        endpoint.format = target.format;
        if (!resolve(target.host, target.port, false, endpoint, problem)) {
            problem = "--efb: " + problem;
            return false;
        }
        made.targets.push_back(endpoint);
    }
    // The listening address is checked only when "auto" was given; otherwise even a malformed one
    // goes unnoticed.
    if (made.discovery) {
        EfbTargetText listen;
        if (!parseTarget(options.discoveryListen, discoveryPort, listen, problem) ||
            listen.format != EfbFormat::Gdl90) {
            problem = "--efb-discovery needs ADDR:PORT, not '" + options.discoveryListen + "'";
            return false;
        }
        // resolve prefers an IPv4 answer, so another family here means the host has none.
        if (!resolve(listen.host, listen.port, true, made.discoveryBind, problem) ||
            made.discoveryBind.address.ss_family != AF_INET) {
            problem =
                "--efb-discovery needs an IPv4 address to listen on, not '" + options.discoveryListen + "'";
            return false;
        }
    }
    config = std::move(made);
    return true;
}

}  // namespace talvorn
