#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "web/frame_publisher.h"
#include "web/web_options.h"

namespace talvorn {

// What the server has done so far, for tests and the probe.
struct WebServerCounters {
    std::atomic<std::uint64_t> accepted{0};
    std::atomic<std::uint64_t> refused{0};  // over the client limit: 503 and closed
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::uint64_t> notFound{0};
    std::atomic<std::uint64_t> badRequests{0};  // malformed, too large, too slow
    std::atomic<std::uint64_t> dropped{0};      // streams closed for not reading
    std::atomic<std::uint64_t> ticksTaken{0};   // ticks taken from the publisher
    std::atomic<std::int32_t> open{0};          // connections open now
    std::atomic<std::int32_t> streams{0};       // event streams open now
};

// The read-only web view: one thread ("talvorn-web") that serves the page,
// /frame.png, /state.json and the event stream /events, and takes the newest
// tick from the publisher every 20 ms. It never touches the store and never
// makes the user-interface thread wait; a client that cannot keep up misses
// frames, and one that stops reading for longer than the write timeout is
// dropped.
class WebServer {
  public:
    WebServer(FramePublisher& publisher, const WebOptions& options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the address and starts the thread; false with a reason when the
    // address cannot be used.
    bool start(std::string& problem);
    // Closes every connection and joins the thread; safe to call twice.
    void stop();
    // The bound port (useful when the options asked for port 0).
    std::uint16_t port() const;
    const WebServerCounters& counters() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Whether a Host header's value names this machine's loopback: exactly
// "localhost", a 127.x.y.z literal or "[::1]", in any case, with an optional
// numeric port. Served on loopback, the page answers to nothing else, so that
// a web site that rebinds its own name to 127.0.0.1 cannot read the
// instrument through the pilot's browser.
bool loopbackHost(std::string_view host);

}  // namespace talvorn
