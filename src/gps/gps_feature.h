#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "feature/instrument_feature.h"
#include "gps/gps_options.h"
#include "gps/gps_source.h"
#include "gps/readout_log.h"
#include "gps/talker_hint.h"

namespace talvorn {

// GPS beside the core: another NMEA source for the ring (gpsd or a receiver
// of its own, whose thread is then the ring's one producer), the parser's
// talker choice, the once-only hint about unread talkers, and the readout log.
class GpsFeature final : public InstrumentFeature {
  public:
    explicit GpsFeature(const GpsOptions& options, std::FILE* messages = stderr);
    ~GpsFeature() override;
    GpsFeature(const GpsFeature&) = delete;
    GpsFeature& operator=(const GpsFeature&) = delete;

    bool feedsGpsRing() const override { return options_.source != GpsOptions::Source::Module; }
    // Sets the talker choice (before the first parse) and starts the source's
    // thread and the log's writer.
    bool start(InstrumentParts& parts, std::string& problem) override;
    void afterTick(const TickInfo& tick) override;
    void stop() override;

    const GpsSource* source() const { return source_.get(); }

  private:
    GpsOptions options_;
    std::FILE* messages_;
    std::unique_ptr<GpsSource> source_;
    ReadoutLog log_;
    TalkerHint hint_;
};

}  // namespace talvorn
