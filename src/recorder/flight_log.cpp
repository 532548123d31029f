#include "recorder/flight_log.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <sstream>

#include <rapidjson/document.h>

namespace talvorn {

namespace {

constexpr unsigned parseFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag;

bool readHeader(const rapidjson::Document& json, FlightLog& log) {
    if (!json.IsObject() || !json.HasMember("talvorn") || !json["talvorn"].IsString() ||
        std::strcmp(json["talvorn"].GetString(), "flight") != 0) {
        return false;
    }
    auto text = [&json](const char* key) {
        return json.HasMember(key) && json[key].IsString() ? std::string(json[key].GetString()) : std::string();
    };
    log.version = text("version");
    log.recording = text("recording");
    log.started = text("started");
    if (json.HasMember("time") && json["time"].IsNumber()) {
        log.startUnixS = json["time"].GetDouble();
    }
    if (json.HasMember("options") && json["options"].IsArray()) {
        for (const auto& arg : json["options"].GetArray()) {
            if (arg.IsString()) {
                log.options.emplace_back(arg.GetString(), arg.GetStringLength());
            }
        }
    }
    return true;
}

// One body line; false when it is not one this format writes.
bool readLine(const rapidjson::Document& json, FlightLog& log) {
    if (!json.IsObject() || !json.HasMember("pos") || !json["pos"].IsUint64()) {
        return false;
    }
    RecorderEvent event;
    event.pos = json["pos"].GetUint64();
    event.uncertain = json.HasMember("uncertain") && json["uncertain"].IsBool() && json["uncertain"].GetBool();
    auto number = [&json](const char* key, double& value) {
        if (!json.HasMember(key) || !json[key].IsNumber()) {
            return false;
        }
        value = json[key].GetDouble();
        return true;
    };
    if (json.HasMember("time")) {
        FlightTimePoint point;
        point.pos = event.pos;
        if (!number("time", point.unixS) || !json.HasMember("crc32") || !json["crc32"].IsUint()) {
            return false;
        }
        point.crc32 = json["crc32"].GetUint();
        log.times.push_back(point);
        if (json.HasMember("droppedBytes") && json["droppedBytes"].IsUint64()) {
            log.droppedBytes = json["droppedBytes"].GetUint64();
        }
        if (json.HasMember("droppedEvents") && json["droppedEvents"].IsUint64()) {
            log.droppedEvents = json["droppedEvents"].GetUint64();
        }
        if (json.HasMember("lostBytes") && json["lostBytes"].IsUint64()) {
            log.lostBytes = json["lostBytes"].GetUint64();
        }
        log.ended = log.ended || json.HasMember("event");
        return true;
    }
    if (json.HasMember("set") && json["set"].IsString()) {
        const std::string field = json["set"].GetString();
        if (!json.HasMember("value") || !json["value"].IsNumber()) {
            return false;
        }
        if (field == "pitchTrim") {
            event.kind = RecorderEventKind::PitchTrim;
            event.value = json["value"].GetDouble();
        } else if (field == "gpsTrackRad") {
            event.kind = RecorderEventKind::GpsTrack;
            event.value = json["value"].GetDouble();
        } else if (field == "pitchTrimChanged" && json["value"].IsInt()) {
            event.kind = RecorderEventKind::PitchTrimChanged;
            event.code = json["value"].GetInt();
        } else {
            return false;
        }
        log.events.push_back(event);
        return true;
    }
    if (!json.HasMember("event") || !json["event"].IsString()) {
        return false;
    }
    const std::string name = json["event"].GetString();
    if (name == "connect") {
        event.kind = RecorderEventKind::Connect;
    } else if (name == "disconnect" && json.HasMember("cause") && json["cause"].IsString()) {
        event.kind = RecorderEventKind::Disconnect;
        const std::string cause = json["cause"].GetString();
        event.code = static_cast<std::int32_t>(cause == "COMM ERROR"          ? RestartCause::CommError
                                               : cause == "LOW BATTERY ERROR" ? RestartCause::LowBattery
                                                                              : RestartCause::Realign);
    } else if (name == "drop" && json.HasMember("bytes") && json["bytes"].IsInt()) {
        event.kind = RecorderEventKind::Drop;
        event.code = json["bytes"].GetInt();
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
        rapidjson::Document json;
        json.Parse<parseFlags>(line.c_str(), line.size());
        if (number == 1) {
            if (json.HasParseError() || !readHeader(json, log)) {
                problem = "'" + name + "' is not a flight sidecar";
                return false;
            }
            continue;
        }
        pendingBad = json.HasParseError() || !readLine(json, log);
    }
    if (number == 0) {
        problem = "'" + name + "' is not a flight sidecar";
        return false;
    }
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
    // The last point the recording reaches, checked over all its bytes.
    const FlightTimePoint* reached = nullptr;
    for (const FlightTimePoint& point : log.times) {
        if (point.pos <= bytes.size()) {
            reached = &point;
        }
    }
    if (reached == nullptr) {
        return true;
    }
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0L, Z_NULL, 0), bytes.data(), static_cast<z_size_t>(reached->pos)));
    if (crc != reached->crc32) {
        problem = "the sidecar does not match its recording (checksum differs at byte " +
                  std::to_string(reached->pos) + ")";
        return false;
    }
    return true;
}

}  // namespace talvorn
