#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "common/flight_data.h"
#include "gps/gps_options.h"
#include "gps/gps_source.h"
#include "gps/readout_log.h"
#include "gps/talker_hint.h"

namespace talvorn {

// GPS beside the core: another NMEA source for the ring, the talker choice,
// the hint about unread talkers and the readout log.
//
// Order: configure (before the link's first reader starts), start, then
// afterTick once a tick on the user-interface thread, stop after the reader
// has been joined.
class GpsFeature {
public:
    explicit GpsFeature(const GpsOptions& options, std::FILE* messages = stderr);
    ~GpsFeature();
    GpsFeature(const GpsFeature&) = delete;
    GpsFeature& operator=(const GpsFeature&) = delete;

    // Sets the parser's talker choice and, with another source, hands it the
    // ring. Only while no reader thread runs.
    void configure(FlightData& data);
    // Starts the source's thread and the log's writer. False with `problem`.
    bool start(std::string& problem);
    void afterTick(const FlightData& data, std::chrono::steady_clock::time_point now);
    void stop();

    const GpsSource* source() const { return source_.get(); }

private:
    GpsOptions options_;
    std::FILE* messages_;
    std::unique_ptr<GpsSource> source_;
    ReadoutLog log_;
    TalkerHint hint_;
};

}  // namespace talvorn
