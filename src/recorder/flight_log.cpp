/*
 * Reads a recording's sidecar, one JSON object per line, and uses its time points to check the
 * recording and to work out its frame rate. Both public readers feed one stream parser, which
 * takes the first line as the header and sorts each later line into time points or events, in file
 * order. flightLogMatches and flightFrameRate look only at the log's time points, so a reader has
 * to fill the log first. Failures come back as false, with a message in `problem` where the
 * function takes one.
 */
#include "recorder/flight_log.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/sensor_frame.h"

namespace talvorn {

namespace {

using Json = nlohmann::json;

// The pointer refers into `json` and is good only while that value lives. Null means the key is
// absent; a key holding a JSON null still gives a pointer.
const Json* member(const Json& json, const char* key) {
    const auto found = json.find(key);
    return found == json.end() ? nullptr : &*found;
}

std::string text(const Json& json, const char* key) {
    const Json* value = member(json, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The parser stores whole numbers without a minus sign as unsigned, so -1 and 5.0 are both
// refused. `out` is left alone on failure, which readLine relies on for its optional counters.
bool unsignedNumber(const Json& json, const char* key, std::uint64_t& out) {
    const Json* value = member(json, key);
    if (value == nullptr || !value->is_number_unsigned()) {
        return false;
    }
    out = value->get<std::uint64_t>();
    return true;
}

bool integer(const Json& json, const char* key, std::int32_t& out) {
    const Json* value = member(json, key);
    // True for signed and unsigned values alike, but not for a number written with a fraction,
    // such as 3.0.
    if (value == nullptr || !value->is_number_integer()) {
        return false;
    }
    const std::int64_t wide = value->get<std::int64_t>();
    if (wide < INT32_MIN || wide > INT32_MAX) {
        return false;
    }
    out = static_cast<std::int32_t>(wide);
    return true;
}

// A value written as null was not a number.
bool realNumber(const Json& json, const char* key, double& out) {
    // Whole numbers pass too, so 5 reads as 5.0. A missing key or a string fails and leaves `out`
    // as it was.
    const Json* value = member(json, key);
    if (value == nullptr || !(value->is_number() || value->is_null())) {
        return false;
    }
    out = value->is_null() ? std::numeric_limits<double>::quiet_NaN() : value->get<double>();
    return true;
}

bool readHeader(const Json& json, FlightLog& log) {
    // Only this marker decides whether the header is accepted. Missing texts come out empty, a
    // missing time keeps the log's initial value, and options that are not strings are skipped.
    if (!json.is_object() || text(json, "talvorn") != "flight") {
        return false;
    }
    log.version = text(json, "version");
    log.recording = text(json, "recording");
    log.started = text(json, "started");
    realNumber(json, "time", log.startUnixS);
    const Json* options = member(json, "options");
    if (options != nullptr && options->is_array()) {
        for (const Json& arg : *options) {
            if (arg.is_string()) {
                log.options.push_back(arg.get<std::string>());
            }
        }
    }
    return true;
}

// One body line; false when it is not one this format writes.
bool readLine(const Json& json, FlightLog& log) {
    // The keys are tried in a fixed order, "time", "set", "seen", then "event", and the first one
    // present decides what the line is. The event is built locally and stored only once everything
    // it needs has been read, so a rejected line adds nothing to the log.
    RecorderEvent event;
    if (!json.is_object() || !unsignedNumber(json, "pos", event.pos)) {
        return false;
    }
    const Json* uncertain = member(json, "uncertain");
    event.uncertain = uncertain != nullptr && uncertain->is_boolean() && uncertain->get<bool>();
    if (member(json, "time") != nullptr) {
        FlightTimePoint point;
        point.pos = event.pos;
        std::uint64_t crc = 0;
        // A checksum wider than 32 bits rejects the line; narrowing it silently could turn it into
        // a different, plausible value.
        if (!realNumber(json, "time", point.unixS) || !unsignedNumber(json, "crc32", crc) ||
            crc > 0xFFFFFFFFu) {
            return false;
        }
        point.crc32 = static_cast<std::uint32_t>(crc);
        log.times.push_back(point);
        // These counters are optional: a later point's value replaces the earlier one, and a point
        // without the key keeps it.
        unsignedNumber(json, "droppedBytes", log.droppedBytes);
        unsignedNumber(json, "droppedEvents", log.droppedEvents);
        unsignedNumber(json, "lostBytes", log.lostBytes);
        // An "end" event that carries a time is handled here, not with the events below. Once set,
        // the flag stays set.
        log.ended = log.ended || text(json, "event") == "end";
        return true;
    }
    if (member(json, "set") != nullptr) {
        const std::string field = text(json, "set");
        if (field == "pitchTrim") {
            event.kind = RecorderEventKind::PitchTrim;
        } else if (field == "gpsTrackRad") {
            event.kind = RecorderEventKind::GpsTrack;
        } else if (field == "pitchTrimChanged") {
            event.kind = RecorderEventKind::PitchTrimChanged;
        } else if (field == "aidedFrameStepS") {
            event.kind = RecorderEventKind::AidedFrameStep;
        } else if (field == "aidedGroundSpeedMps") {
            event.kind = RecorderEventKind::AidedGroundSpeed;
        } else if (field == "aidedTrackRad") {
            event.kind = RecorderEventKind::AidedTrack;
        } else if (field == "aidedFix") {
            event.kind = RecorderEventKind::AidedFix;
        } else {
            return false;
        }
        // These two kinds carry an integer in `code`; the other "set" kinds carry a real number in
        // `value`.
        const bool whole =
            event.kind == RecorderEventKind::PitchTrimChanged || event.kind == RecorderEventKind::AidedFix;
        const bool read = whole ? integer(json, "value", event.code) : realNumber(json, "value", event.value);
        if (!read) {
            return false;
        }
        log.events.push_back(event);
        return true;
    }
    if (member(json, "seen") != nullptr) {
        const std::string field = text(json, "seen");
        const struct {
            const char* name;
            RecorderEventKind kind;
        } seen[] = {{"pitchTilt", RecorderEventKind::SeenPitchTilt},
                    {"pitchRad", RecorderEventKind::SeenPitchRad},
                    {"rollRad", RecorderEventKind::SeenRollRad},
                    {"headingRad", RecorderEventKind::SeenHeadingRad},
                    {"attQ0", RecorderEventKind::SeenAttQ0}};
        for (const auto& candidate : seen) {
            // A known name without a readable value runs on through the loop and is rejected, just
            // like an unknown name.
            if (field == candidate.name && realNumber(json, "value", event.value)) {
                event.kind = candidate.kind;
                log.events.push_back(event);
                return true;
            }
        }
        return false;
    }
    const std::string name = text(json, "event");
    if (name == "connect") {
        event.kind = RecorderEventKind::Connect;
    } else if (name == "disconnect" && member(json, "cause") != nullptr) {
        event.kind = RecorderEventKind::Disconnect;
        const std::string cause = text(json, "cause");
        // Any other cause text counts as a realign; only a missing "cause" key rejects the line.
        event.code = static_cast<std::int32_t>(cause == "COMM ERROR"          ? RestartCause::CommError
                                               : cause == "LOW BATTERY ERROR" ? RestartCause::LowBattery
                                                                              : RestartCause::Realign);
    } else if (name == "drop" && integer(json, "bytes", event.code)) {
        event.kind = RecorderEventKind::Drop;
    } else {
        return false;
    }
    log.events.push_back(event);
    return true;
}

bool readFlightLogStream(std::istream& in, const std::string& name, FlightLog& log, std::string& problem) {
    log = FlightLog{};
    std::string line;
    std::size_t number = 0;
    bool pendingBad = false;  // a bad line is only forgiven as the last one
    while (std::getline(in, line)) {
        ++number;
        if (pendingBad) {
            problem = "the sidecar '" + name + "' has a damaged line " + std::to_string(number - 1);
            return false;
        }
        // The last argument turns off exceptions: malformed text, an empty line included, yields a
        // discarded value instead.
        const Json json = Json::parse(line, nullptr, false);
        if (number == 1) {
            if (json.is_discarded() || !readHeader(json, log)) {
                problem = "'" + name + "' is not a flight sidecar";
                return false;
            }
            continue;
        }
        pendingBad = json.is_discarded() || !readLine(json, log);
    }
    if (number == 0) {
        problem = "'" + name + "' is not a flight sidecar";
        return false;
    }
    // getline stops the same way at the end of the data and on a read error; only this flag tells
    // them apart.
    if (in.bad()) {
        problem = "cannot read the sidecar '" + name + "'";
        return false;
    }
    return true;
}

}  // namespace

bool readFlightLog(const std::string& path, FlightLog& log, std::string& problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "cannot read the sidecar '" + path + "': " + std::strerror(errno);
        return false;
    }
    return readFlightLogStream(in, path, log, problem);
}

bool readFlightLogText(const std::string& text, FlightLog& log, std::string& problem) {
    std::istringstream in(text);
    return readFlightLogStream(in, "text", log, problem);
}

bool flightLogMatches(const FlightLog& log, const std::vector<std::uint8_t>& bytes, std::string& problem) {
    // Every point the recording reaches, in order, so that a mismatch names
    // the first stretch that differs.
    const uLong empty = crc32_z(0L, Z_NULL, 0);
    uLong crc = empty;
    std::uint64_t done = 0;
    for (const FlightTimePoint& point : log.times) {
        // A point beyond the bytes at hand cannot be checked and is no mismatch. If no point can
        // be checked, the result is true.
        if (point.pos > bytes.size()) {
            continue;
        }
        // The running checksum cannot go backwards, so a point earlier than the last one starts
        // again from byte 0.
        if (point.pos < done) {
            crc = empty;
            done = 0;
        }
        // Each stored checksum covers the recording from its first byte, so the sum is carried on
        // from point to point. Points at 100 and 250 hash 100 bytes and then only the next 150.
        crc = crc32_z(crc, bytes.data() + done, static_cast<z_size_t>(point.pos - done));
        done = point.pos;
        if (static_cast<std::uint32_t>(crc) != point.crc32) {
            problem = "the sidecar does not match its recording (checksum differs at byte " +
                      std::to_string(point.pos) + ")";
            return false;
        }
    }
    return true;
}

// Takes the rate of each stretch between neighbouring time points, finds the median, and then
// divides the total frames by the total seconds of the stretches close to it. `rateHz` is written
// only on success.
bool flightFrameRate(const FlightLog& log, double& rateHz) {
    struct Stretch {
        double frames;
        double seconds;
    };
    std::vector<Stretch> stretches;
    std::vector<double> rates;
    for (std::size_t k = 1; k < log.times.size(); ++k) {
        const FlightTimePoint& a = log.times[k - 1];
        const FlightTimePoint& b = log.times[k];
        const double seconds = b.unixS - a.unixS;
        // A time that was null is NaN and fails this comparison, so stretches touching it drop
        // out, as do those where the clock stood still or went back, or no bytes arrived.
        if (b.pos > a.pos && seconds > 0.0) {
            stretches.push_back({static_cast<double>(b.pos - a.pos) / sensorFrameSize, seconds});
            rates.push_back(stretches.back().frames / seconds);
        }
    }
    if (rates.empty()) {
        return false;
    }
    // With an even count this is the upper of the two middle rates. nth_element reorders `rates`,
    // so its entries no longer line up with `stretches` and each rate is worked out again below.
    const auto middle = rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2);
    std::nth_element(rates.begin(), middle, rates.end());
    const double median = *middle;
    // Each stretch's bytes arrive in bursts: the rate over all the stretches
    // near the median is steadier than any one of them.
    double frames = 0.0;
    double seconds = 0.0;
    for (const Stretch& stretch : stretches) {
        const double rate = stretch.frames / stretch.seconds;
        // Stretches of 500, 510 and 100 frames, each lasting 10 s, have rates 50, 51 and 10. The
        // median is 50 and the window runs from 37.5 to 62.5, so the third is left out and the
        // result is 1010 / 20 = 50.5.
        if (rate > 0.75 * median && rate < 1.25 * median) {
            frames += stretch.frames;
            seconds += stretch.seconds;
        }
    }
    const double rate = frames / seconds;
    // Also catches the NaN of 0 / 0, which arises if no stretch fell inside the window.
    if (!std::isfinite(rate) || rate <= 0.0) {
        return false;
    }
    rateHz = rate;
    return true;
}

}  // namespace talvorn
