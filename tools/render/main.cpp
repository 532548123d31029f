// talvorn-render: one frame of the instrument from values given on the
// command line, as a PNG picture or as the list of drawing operations.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/instrument.h"
#include "cairo/cairo_surface.h"
#include "common/flight_data.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "surfaces/recording_surface.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-render [--pitch RAD] [--roll RAD] [--heading RAD] [--set FIELD=VALUE]...\n"
    "                      [--frames N] (--png FILE | --ops)\n";

constexpr const char* footer =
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
    CLI::App app;
    describeProgram(app, usage, footer);
    struct ValueOption {
        const char* name;
        const char* type;
        const char* meaning;
        std::vector<std::string> values;
    };
    // Applied in the order given, so a later value wins as it always did.
    ValueOption valueOptions[] = {
        {"--pitch", "RAD", "pitchRad", {}},
        {"--roll", "RAD", "rollRad", {}},
        {"--heading", "RAD", "headingRad", {}},
        {"--set", "FIELD=VALUE", "a value of the store, by its name (below); may be given several times", {}},
        {"--frames",
         "N",
         "draw N frames in a row (1 to 1000000, default 1) and output the last, so averaging gauges can "
         "settle",
         {}},
        {"--png", "FILE", "write the window's picture (240 x 300) as PNG", {}},
    };
    for (ValueOption& option : valueOptions) {
        app.add_option(option.name, option.values, option.meaning)
            ->type_name(option.type)
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    bool ops = false;
    app.add_flag("--ops", ops, "print the drawing operations of the last frame");
    std::string problem;
    const CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    const bool unknown = problem.rfind("unknown option", 0) == 0;
    const int answered =
        answerCommandLine(app, outcome, problem, "talvorn-render", unknown ? " (see --help)" : "");
    if (answered >= 0) {
        return answered;
    }

    auto data = std::make_unique<FlightData>();
    FixedPowerStatus power;
    long long frames = 1;
    const char* pngPath = nullptr;
    std::size_t taken[std::size(valueOptions)] = {};
    for (const CLI::Option* given : app.parse_order()) {
        std::size_t index = 0;
        while (index < std::size(valueOptions) && given->get_name() != valueOptions[index].name) {
            ++index;
        }
        if (index == std::size(valueOptions)) {
            continue;  // --ops
        }
        const std::string arg = valueOptions[index].name;
        const char* value = valueOptions[index].values[taken[index]++].c_str();
        if (arg == "--set") {
            problem = setField(*data, power, value);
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
        InstrumentDisplay display(*data, surface, platform);
        display.createDrawingObjects(window);
        for (long long frame = 0; frame < frames; ++frame) {
            surface.clearOps();
            display.drawFrame(window);
        }
        std::fputs(opsListing(surface, data->drawing).c_str(), stdout);
        return 0;
    }

    CairoSurface surface;
    DisplayPlatform platform{surface, power, sound};
    surface.attachWindow(window, backBufferWidth, backBufferHeight);
    InstrumentDisplay display(*data, surface, platform);
    display.createDrawingObjects(window);
    for (long long frame = 0; frame < frames; ++frame) {
        display.drawFrame(window);
    }
    if (!surface.saveWindowPng(window, pngPath)) {
        std::fprintf(stderr, "talvorn-render: cannot write '%s'\n", pngPath);
        return 1;
    }
    return 0;
}
