// talvorn-render: one frame of the instrument from values given on the
// command line, as a PNG picture or as the list of drawing operations.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cairo/cairo_surface.h"
#include "common/flight_data.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "surfaces/recording_surface.h"

namespace {

using namespace talvorn;

constexpr const char* usageText =
    "usage: talvorn-render [--pitch RAD] [--roll RAD] [--heading RAD] [--set FIELD=VALUE]...\n"
    "                      [--frames N] (--png FILE | --ops)\n"
    "\n"
    "  --pitch, --roll, --heading RAD   pitchRad, rollRad, headingRad\n"
    "  --set FIELD=VALUE   a value of the store, by its name (below)\n"
    "  --frames N          draw N frames in a row (1 to 1000000, default 1) and\n"
    "                      output the last, so averaging gauges can settle\n"
    "  --png FILE          write the window's picture (240 x 300) as PNG\n"
    "  --ops               print the drawing operations of the last frame\n"
    "\n"
    "Fields:\n"
    "  numbers: pitchRad rollRad headingRad rollRateAvg yawRateAvg lateralAccelAvg\n"
    "    altitudeFt fixGroundSpeedKt fixTrackDeg rmcSpeedKt rmcTrackTrueDeg\n"
    "    magVariationDeg waypointBearingTrueDeg waypointRangeNm crossTrackNm\n"
    "    bodBearingMagDeg gpsTrackRad\n"
    "  whole numbers: moduleBattery gpsFixCountdown timerPeriodTenths,\n"
    "    waypointCountdown (0 to 255), alertSoundPresent (0 or 1; no sound plays)\n"
    "  text: waypointName (up to 4 printable ASCII characters)\n"
    "  handheld power status (0 to 255 each): ACLineStatus BatteryLifePercent;\n"
    "    without either the power status is unavailable and its readout left out\n"
    "\n"
    "The store starts fresh (every value zero), the GPS input is empty.\n";

int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-render: %s\n", problem.c_str());
    return 2;
}

bool parseDouble(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseWhole(const char* text, long long low, long long high, long long& value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

enum class FieldType { Double, AtomicDouble, Int32, AtomicInt32, Byte, Name, PowerByte };

struct Field {
    const char* name;
    FieldType type;
    void* target;
    long long low = 0;
    long long high = 0;
};

// Sets one field from "FIELD=VALUE"; "" on success, else the problem.
std::string setField(FlightData& data, FixedPowerStatus& power, const char* assignment) {
    const char* equals = std::strchr(assignment, '=');
    if (equals == nullptr) {
        return std::string("--set takes FIELD=VALUE, not '") + assignment + "'";
    }
    const std::string name(assignment, equals);
    const char* value = equals + 1;
    NavState& nav = data.nav;
    const Field fields[] = {
        {"pitchRad", FieldType::AtomicDouble, &data.attitude.pitchRad},
        {"rollRad", FieldType::AtomicDouble, &data.attitude.rollRad},
        {"headingRad", FieldType::AtomicDouble, &data.attitude.headingRad},
        {"rollRateAvg", FieldType::AtomicDouble, &data.link.rollRateAvg},
        {"yawRateAvg", FieldType::AtomicDouble, &data.link.yawRateAvg},
        {"lateralAccelAvg", FieldType::AtomicDouble, &data.link.lateralAccelAvg},
        {"gpsTrackRad", FieldType::AtomicDouble, &data.display.gpsTrackRad},
        {"altitudeFt", FieldType::Double, &nav.altitudeFt},
        {"fixGroundSpeedKt", FieldType::Double, &nav.fixGroundSpeedKt},
        {"fixTrackDeg", FieldType::Double, &nav.fixTrackDeg},
        {"rmcSpeedKt", FieldType::Double, &nav.rmcSpeedKt},
        {"rmcTrackTrueDeg", FieldType::Double, &nav.rmcTrackTrueDeg},
        {"magVariationDeg", FieldType::Double, &nav.magVariationDeg},
        {"waypointBearingTrueDeg", FieldType::Double, &nav.waypointBearingTrueDeg},
        {"waypointRangeNm", FieldType::Double, &nav.waypointRangeNm},
        {"crossTrackNm", FieldType::Double, &nav.crossTrackNm},
        {"bodBearingMagDeg", FieldType::Double, &nav.bodBearingMagDeg},
        {"moduleBattery", FieldType::AtomicInt32, &data.link.moduleBattery, INT32_MIN, INT32_MAX},
        {"gpsFixCountdown", FieldType::Int32, &nav.gpsFixCountdown, INT32_MIN, INT32_MAX},
        {"timerPeriodTenths", FieldType::Int32, &data.shell.timerPeriodTenths, INT32_MIN, INT32_MAX},
        {"waypointCountdown", FieldType::Byte, &nav.waypointCountdown, 0, 255},
        {"alertSoundPresent", FieldType::Byte, &data.shell.alertSoundPresent, 0, 1},
        {"waypointName", FieldType::Name, &nav.waypointName},
        {"ACLineStatus", FieldType::PowerByte, &power.status.ACLineStatus, 0, 255},
        {"BatteryLifePercent", FieldType::PowerByte, &power.status.BatteryLifePercent, 0, 255},
    };
    for (const Field& field : fields) {
        if (name != field.name) {
            continue;
        }
        const std::string bad = std::string("bad value '") + value + "' for " + field.name;
        double number = 0.0;
        long long whole = 0;
        switch (field.type) {
            case FieldType::Double:
                if (!parseDouble(value, number)) {
                    return bad + " (expected a number)";
                }
                *static_cast<double*>(field.target) = number;
                return "";
            case FieldType::AtomicDouble:
                if (!parseDouble(value, number)) {
                    return bad + " (expected a number)";
                }
                store(*static_cast<std::atomic<double>*>(field.target), number);
                return "";
            case FieldType::Int32:
            case FieldType::AtomicInt32:
                if (!parseWhole(value, field.low, field.high, whole)) {
                    return bad + " (expected a 32-bit whole number)";
                }
                if (field.type == FieldType::Int32) {
                    *static_cast<std::int32_t*>(field.target) = static_cast<std::int32_t>(whole);
                } else {
                    store(*static_cast<std::atomic<std::int32_t>*>(field.target),
                          static_cast<std::int32_t>(whole));
                }
                return "";
            case FieldType::Byte:
            case FieldType::PowerByte:
                if (!parseWhole(value, field.low, field.high, whole)) {
                    return bad + " (expected a whole number from " + std::to_string(field.low) + " to " +
                           std::to_string(field.high) + ")";
                }
                *static_cast<std::uint8_t*>(field.target) = static_cast<std::uint8_t>(whole);
                if (field.type == FieldType::PowerByte) {
                    power.available = true;
                }
                return "";
            case FieldType::Name: {
                const std::size_t length = std::strlen(value);
                bool printable = length <= 4;
                for (std::size_t i = 0; printable && i < length; ++i) {
                    printable = value[i] >= 0x20 && value[i] <= 0x7E;
                }
                if (!printable) {
                    return bad + " (expected up to 4 printable ASCII characters)";
                }
                nav.waypointName = {};
                std::memcpy(nav.waypointName.data(), value, length);
                return "";
            }
        }
    }
    return "unknown field '" + name + "'";
}

}  // namespace

int main(int argc, char** argv) {
    auto data = std::make_unique<FlightData>();
    FixedPowerStatus power;
    long long frames = 1;
    const char* pngPath = nullptr;
    bool ops = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (arg == "--ops") {
            ops = true;
            continue;
        }
        const bool takesValue = arg == "--pitch" || arg == "--roll" || arg == "--heading" || arg == "--set" ||
                                arg == "--frames" || arg == "--png";
        if (!takesValue) {
            return usageError("unknown option '" + arg + "' (see --help)");
        }
        if (i + 1 >= argc) {
            return usageError("missing value after " + arg);
        }
        const char* value = argv[++i];
        if (arg == "--set") {
            const std::string problem = setField(*data, power, value);
            if (!problem.empty()) {
                return usageError(problem);
            }
        } else if (arg == "--frames") {
            if (!parseWhole(value, 1, 1000000, frames)) {
                return usageError(std::string("bad value '") + value +
                                  "' for --frames (expected 1 to 1000000)");
            }
        } else if (arg == "--png") {
            pngPath = value;
        } else {
            double radians = 0.0;
            if (!parseDouble(value, radians)) {
                return usageError(std::string("bad value '") + value + "' for " + arg +
                                  " (expected radians)");
            }
            std::atomic<double>& field = arg == "--pitch"  ? data->attitude.pitchRad
                                         : arg == "--roll" ? data->attitude.rollRad
                                                           : data->attitude.headingRad;
            store(field, radians);
        }
    }
    if ((pngPath != nullptr) == ops) {
        return usageError("give exactly one of --png FILE and --ops");
    }

    constexpr Handle window = 1;
    SilentSoundPlayer sound;
    if (ops) {
        RecordingSurface surface;
        DisplayPlatform platform{surface, power, sound};
        createDrawingObjects(*data, surface, window);
        for (long long frame = 0; frame < frames; ++frame) {
            surface.clearOps();
            drawFrame(*data, platform, window);
        }
        std::fputs(opsListing(surface, data->drawing).c_str(), stdout);
        return 0;
    }

    CairoSurface surface;
    DisplayPlatform platform{surface, power, sound};
    surface.attachWindow(window, backBufferWidth, backBufferHeight);
    createDrawingObjects(*data, surface, window);
    for (long long frame = 0; frame < frames; ++frame) {
        drawFrame(*data, platform, window);
    }
    if (!surface.saveWindowPng(window, pngPath)) {
        std::fprintf(stderr, "talvorn-render: cannot write '%s'\n", pngPath);
        return 1;
    }
    return 0;
}
