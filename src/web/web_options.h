#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace talvorn {

struct WebOptions {
    bool enabled = false;  // --serve given
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;                          // 0: any free port (tests)
    std::int32_t maxClients = 16;                    // connections served at once; more are refused with 503
    std::size_t maxRequestBytes = 8192;              // request line and headers
    std::chrono::milliseconds requestTimeout{5000};  // a request must arrive whole in this time
    std::chrono::milliseconds writeTimeout{5000};    // a client that takes longer to read is dropped
};

// "[ADDR:]PORT": ADDR an IPv4 address or [IPv6], PORT 0 to 65535. False with
// a one-line reason otherwise.
bool parseServeAddress(const std::string& text, WebOptions& options, std::string& problem);

// The web view's options (--serve, --serve-clients) in their own group.
void addWebOptions(CLI::App& app, WebOptions& options);

}  // namespace talvorn
