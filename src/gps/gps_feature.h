#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/feature_setup.h"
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

// --gps, --nmea-talkers and --gps-log: values checked while parsing, the
// receiver device and the log file once the run is known to go ahead. Always
// runs: with no option it only chooses the parser's talkers and gives the hint.
class GpsSetup final : public FeatureSetup {
  public:
    void addOptions(CLI::App& app) override { addGpsOptions(app, options_); }
    bool checkPaths(std::string& problem) override { return checkGpsOptions(options_, problem); }
    bool enabled() const override { return true; }
    InstrumentFeature* feature(const std::vector<std::string>& commandLine) override;

  private:
    GpsOptions options_;
    std::optional<GpsFeature> feature_;
};

}  // namespace talvorn
