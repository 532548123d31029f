#pragma once

#include <string>

#include "efb/efb_options.h"
#include "efb/efb_sender.h"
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

}  // namespace talvorn
