#pragma once

#include <optional>
#include <string>
#include <vector>

#include "efb/efb_options.h"
#include "efb/efb_sender.h"
#include "feature/feature_setup.h"
#include "feature/instrument_feature.h"

namespace talvorn {

// The EFB output as the composition root sees it: sockets opened before the
// message loop, one send round after every tick, sockets closed after it.
// No thread of its own, so nothing new crosses between threads.
class EfbFeature final : public InstrumentFeature {
  public:
    explicit EfbFeature(const EfbConfig& config) : sender_(config) {}

    bool start(InstrumentParts& parts, std::string& problem) override;
    void afterTick(const TickInfo& tick) override;
    void stop() override;

  private:
    EfbSender sender_;
};

// --efb and its companions: targets resolved after the parse; the output
// runs when a target or discovery was asked for.
class EfbSetup final : public FeatureSetup {
  public:
    void addOptions(CLI::App& app) override { addEfbOptions(app, options_); }
    bool readOptions(std::string& problem) override { return resolveEfbConfig(options_, config_, problem); }
    bool enabled() const override { return config_.enabled(); }
    InstrumentFeature* feature(const std::vector<std::string>& commandLine) override;

  private:
    EfbOptions options_;
    EfbConfig config_;
    std::optional<EfbFeature> feature_;
};

}  // namespace talvorn
