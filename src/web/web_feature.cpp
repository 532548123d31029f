/*
 * Ties the publisher and the server to the instrument's life: wrapSurface() must come before
 * start(), which needs the publisher, and afterTick() then feeds it until stop().
 */
#include "web/web_feature.h"

#include <cstdio>

namespace talvorn {

WebFeature::~WebFeature() { stop(); }

DrawingSurface& WebFeature::wrapSurface(DrawingSurface& surface) {
    publisher_ = std::make_unique<FramePublisher>(surface);
    return publisher_->surface();
}

bool WebFeature::start(InstrumentParts& parts, std::string& problem) {
    (void)parts;  // read-only: the server sees only what the ticks hand over
    if (!publisher_) {
        problem = "the web view was not given the display's surface";
        return false;
    }
    server_ = std::make_unique<WebServer>(*publisher_, options_);
    if (!server_->start(problem)) {
        // Dropping the failed server makes port() return 0 and stop() do nothing.
        server_.reset();
        return false;
    }
    // A colon marks an IPv6 address, which needs brackets in a URL to keep it apart from the port.
    const bool v6 = options_.address.find(':') != std::string::npos;
    std::fprintf(stderr, "talvorn: web view at http://%s%s%s:%u/\n", v6 ? "[" : "", options_.address.c_str(),
                 v6 ? "]" : "", static_cast<unsigned>(server_->port()));
    return true;
}

void WebFeature::afterTick(const TickInfo& tick) {
    if (publisher_) {
        publisher_->afterTick(tick.snapshot, tick.data.drawing);
    }
}

void WebFeature::stop() {
    if (server_) {
        // The server object is kept, so the destructor stops it again after an explicit stop().
        server_->stop();
    }
}

InstrumentFeature* WebSetup::feature(const std::vector<std::string>&) {
    if (!enabled()) {
        return nullptr;
    }
    return &feature_.emplace(options_);
}

}  // namespace talvorn
