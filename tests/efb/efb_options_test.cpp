/*
 * Checks how EFB command-line text becomes a usable configuration, in two stages. The first tests
 * feed single target strings to parseEfbTarget, which splits them into host, port and format. The
 * rest go through resolveArgs, which lets CLI11 fill an EfbOptions and hands that to
 * resolveEfbConfig. In both stages a refusal must return false and leave a one-line explanation in
 * problem.
 */
#include "efb/efb_options.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <CLI/CLI.hpp>

namespace talvorn {
namespace {

// With no port given the format picks it: 4000 for GDL90, 49002 for xplane. Without a scheme the
// format is GDL90. Brackets let an IPv6 host carry a port and are stripped, so [::1]:4000 yields
// host ::1.
TEST(EfbTarget, ParsesHostPortAndScheme) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
        EfbFormat format;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", 4000, EfbFormat::Gdl90},
        {"192.168.1.20:4001", "192.168.1.20", 4001, EfbFormat::Gdl90},
        {"gdl90://tablet.local", "tablet.local", 4000, EfbFormat::Gdl90},
        {"xplane://127.0.0.1", "127.0.0.1", 49002, EfbFormat::XPlane},
        {"xplane://10.0.0.5:5000", "10.0.0.5", 5000, EfbFormat::XPlane},
        {"[::1]:4000", "::1", 4000, EfbFormat::Gdl90},
        {"[::1]", "::1", 4000, EfbFormat::Gdl90},
        {"localhost:65535", "localhost", 65535, EfbFormat::Gdl90},
    };
    for (const Case& c : cases) {
        EfbTargetText target;
        std::string problem;
        ASSERT_TRUE(parseEfbTarget(c.text, target, problem)) << c.text << ": " << problem;
        EXPECT_EQ(target.host, c.host) << c.text;
        EXPECT_EQ(target.port, c.port) << c.text;
        EXPECT_EQ(target.format, c.format) << c.text;
    }
}

TEST(EfbTarget, RefusesMalformedValuesWithOneLine) {
    // An IPv6 address without brackets is refused, because its colons cannot be told from the one
    // before a port.
    for (const char* text :
         {"", ":4000", "host:", "host:0", "host:65536", "host:12ab", "host:-1", "host:4000:1", "::1", "[::1",
          "[::1]4000", "udp://host", "xplane://", "host:99999999999"}) {
        EfbTargetText target;
        std::string problem;
        EXPECT_FALSE(parseEfbTarget(text, target, problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << text;
    }
}

// The first argv slot is the program name, which CLI11 does not treat as an option. argv points
// into args, so args must stay unchanged until parse returns. A CLI11 parse error is thrown and
// not caught here, so false comes only from resolveEfbConfig.
bool resolveArgs(std::vector<std::string> args, EfbConfig& config, std::string& problem) {
    CLI::App app;
    EfbOptions options;
    addEfbOptions(app, options);
    std::vector<const char*> argv{"talvorn"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    app.parse(static_cast<int>(argv.size()), argv.data());
    return resolveEfbConfig(options, config, problem);
}

TEST(EfbConfig, NothingIsSentWithoutTheOption) {
    EfbConfig config;
    std::string problem;
    ASSERT_TRUE(resolveArgs({}, config, problem)) << problem;
    EXPECT_FALSE(config.enabled());
}

TEST(EfbConfig, ResolvesEveryTargetOnceAndTakesAuto) {
    EfbConfig config;
    std::string problem;
    ASSERT_TRUE(resolveArgs(
        {"--efb", "127.0.0.1:4100", "--efb", "xplane://localhost", "--efb", "auto", "--efb-discovery",
         "127.0.0.1:63093", "--efb-callsign", "n123ab", "--efb-icao", "a1B2c3"},
        config, problem))
        << problem;
    // Three --efb values give two targets, since auto switches discovery on and adds no entry.
    ASSERT_EQ(config.targets.size(), 2u);
    EXPECT_EQ(config.targets[0].address.ss_family, AF_INET);
    const auto* first = reinterpret_cast<const sockaddr_in*>(&config.targets[0].address);
    EXPECT_EQ(ntohs(first->sin_port), 4100);
    EXPECT_EQ(config.targets[1].format, EfbFormat::XPlane);
    EXPECT_TRUE(config.discovery);
    // The six characters are put in upper case and padded with blanks to eight.
    EXPECT_EQ(std::string(config.identity.callsign.begin(), config.identity.callsign.end()), "N123AB  ");
    EXPECT_EQ(config.identity.address, 0xA1B2C3u);
    EXPECT_EQ(config.identity.addressType, addressTypeIcao);
}

TEST(EfbConfig, RefusesBadValues) {
    // Names under .invalid are reserved and do not resolve. [::1] is accepted as a target host but
    // refused as the discovery address.
    const std::vector<std::vector<std::string>> cases = {
        {"--efb", "no-such-host.invalid"},
        {"--efb", "127.0.0.1:70000"},
        {"--efb", "127.0.0.1:port"},
        {"--efb-callsign", "TOOLONGNAME", "--efb", "127.0.0.1"},
        {"--efb-callsign", "N-123", "--efb", "127.0.0.1"},
        {"--efb-icao", "12345", "--efb", "127.0.0.1"},
        {"--efb-icao", "12345G", "--efb", "127.0.0.1"},
        {"--efb", "auto", "--efb-discovery", "nowhere.invalid:63093"},
        {"--efb", "auto", "--efb-discovery", "[::1]:63093"},
    };
    for (const auto& args : cases) {
        EfbConfig config;
        std::string problem;
        EXPECT_FALSE(resolveArgs(args, config, problem)) << args.back();
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
}

}  // namespace
}  // namespace talvorn
