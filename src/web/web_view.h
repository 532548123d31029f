#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/flight_data.h"
#include "platform/drawing_surface.h"
#include "platform/window_system.h"
#include "shell/frame_drawer.h"
#include "web/frame_publisher.h"
#include "web/web_options.h"
#include "web/web_server.h"

namespace talvorn {

// The web view as the program assembles it: the display draws through
// surface(); afterTick() runs after every refresh tick. Where the program
// has no tick observer of its own, frames() and windows() wrap the display
// and the window system to make those calls.
class WebView {
  public:
    WebView(const FlightData& data, const WebOptions& options, DrawingSurface& screen);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    DrawingSurface& surface() { return publisher_.surface(); }
    void afterTick(std::chrono::steady_clock::time_point now) { publisher_.afterTick(data_, now); }

    // Calls afterTick() once each refresh tick has been handled.
    WindowSystem& windows(WindowSystem& windows);
    // Only needed with windows(): hands over frames drawn while a modal box
    // runs its own message loop.
    FrameDrawer& frames(FrameDrawer& display);

    bool start(std::string& problem) { return server_.start(problem); }
    void stop() { server_.stop(); }
    std::uint16_t port() const { return server_.port(); }

  private:
    class Frames;
    class Windows;

    const FlightData& data_;
    FramePublisher publisher_;
    WebServer server_;
    std::unique_ptr<Frames> frames_;
    std::unique_ptr<Windows> windows_;
    bool drewSinceTick_ = false;
};

}  // namespace talvorn
