#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/feature_setup.h"
#include "feature/instrument_feature.h"
#include "web/frame_publisher.h"
#include "web/web_options.h"
#include "web/web_server.h"

namespace talvorn {

// The web view as a feature of the instrument: a tee on the frame's drawing
// surface, a hand-over after every tick, and the server thread between the
// instrument's start and its end. With --serve only.
class WebFeature final : public InstrumentFeature {
  public:
    explicit WebFeature(const WebOptions& options) : options_(options) {}
    ~WebFeature() override;

    DrawingSurface& wrapSurface(DrawingSurface& surface) override;
    bool start(InstrumentParts& parts, std::string& problem) override;
    void afterTick(const TickInfo& tick) override;
    void stop() override;

    // The bound port once started (the options may ask for any free one).
    std::uint16_t port() const { return server_ ? server_->port() : 0; }

  private:
    WebOptions options_;
    std::unique_ptr<FramePublisher> publisher_;
    std::unique_ptr<WebServer> server_;
};

// --serve and --serve-clients, checked while parsing; the view runs with --serve.
class WebSetup final : public FeatureSetup {
  public:
    void addOptions(CLI::App& app) override { addWebOptions(app, options_); }
    bool enabled() const override { return options_.enabled; }
    InstrumentFeature* feature(const std::vector<std::string>& commandLine) override;

  private:
    WebOptions options_;
    std::optional<WebFeature> feature_;
};

}  // namespace talvorn
