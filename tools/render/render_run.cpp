/*
 * Sets named values in a fresh flight data store and draws the instrument from it, without a
 * module or a real window. One table ties a field's name to its kind, its allowed range and its
 * place in the store. parseStoreValue uses it to check a text and setStoreValue to write the
 * result, with the table index in StoreValue linking the two. runRender applies the settings in
 * order, then draws on a recording surface for a listing or on a Cairo surface for a PNG.
 */
#include "render_run.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "app/instrument.h"
#include "cairo/cairo_surface.h"
#include "common/flight_data.h"
#include "common/option_numbers.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "surfaces/recording_surface.h"

namespace talvorn {

namespace {

// Names both the check a text must pass and the C++ type behind the target pointer. PowerByte is
// apart from Byte because setting one also makes the power status available.
enum class FieldType { Double, AtomicDouble, Int32, AtomicInt32, Byte, Name, PowerByte };

// Where a field's value goes in a store and a power status.
using FieldTarget = void* (*)(FlightData&, FixedPowerStatus&);

// The bounds are inclusive and are read for the whole-number kinds alone; number and name fields
// leave them at 0.
struct Field {
    const char* name;
    FieldType type;
    FieldTarget target;
    std::int64_t low = 0;
    std::int64_t high = 0;
};

// The type in a row must match the member its lambda returns, since the void pointer hides a
// mismatch from the compiler and setStoreValue casts by type. Rows may be reordered freely:
// indexes are looked up by name on each run.
constexpr Field fields[] = {
    {"pitchRad", FieldType::AtomicDouble,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.attitude.pitchRad; }},
    {"rollRad", FieldType::AtomicDouble,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.attitude.rollRad; }},
    {"headingRad", FieldType::AtomicDouble,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.attitude.headingRad; }},
    {"rollRateAvg", FieldType::AtomicDouble,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.link.rollRateAvg; }},
    {"yawRateAvg", FieldType::AtomicDouble,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.link.yawRateAvg; }},
    {"lateralAccelAvg", FieldType::AtomicDouble,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.link.lateralAccelAvg; }},
    {"gpsTrackRad", FieldType::AtomicDouble,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.display.gpsTrackRad; }},
    {"altitudeFt", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.altitudeFt; }},
    {"fixGroundSpeedKt", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.fixGroundSpeedKt; }},
    {"fixTrackDeg", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.fixTrackDeg; }},
    {"rmcSpeedKt", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.rmcSpeedKt; }},
    {"rmcTrackTrueDeg", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.rmcTrackTrueDeg; }},
    {"magVariationDeg", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.magVariationDeg; }},
    {"waypointBearingTrueDeg", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.waypointBearingTrueDeg; }},
    {"waypointRangeNm", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.waypointRangeNm; }},
    {"crossTrackNm", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.crossTrackNm; }},
    {"bodBearingMagDeg", FieldType::Double,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.bodBearingMagDeg; }},
    {"moduleBattery", FieldType::AtomicInt32,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.link.moduleBattery; }, INT32_MIN,
     INT32_MAX},
    {"gpsFixCountdown", FieldType::Int32,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.gpsFixCountdown; }, INT32_MIN,
     INT32_MAX},
    {"timerPeriodTenths", FieldType::Int32,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.shell.timerPeriodTenths; }, INT32_MIN,
     INT32_MAX},
    {"waypointCountdown", FieldType::Byte,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.waypointCountdown; }, 0, 255},
    {"alertSoundPresent", FieldType::Byte,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.shell.alertSoundPresent; }, 0, 1},
    {"waypointName", FieldType::Name,
     [](FlightData& data, FixedPowerStatus&) -> void* { return &data.nav.waypointName; }},
    {"ACLineStatus", FieldType::PowerByte,
     [](FlightData&, FixedPowerStatus& power) -> void* { return &power.status.ACLineStatus; }, 0, 255},
    {"BatteryLifePercent", FieldType::PowerByte,
     [](FlightData&, FixedPowerStatus& power) -> void* { return &power.status.BatteryLifePercent; }, 0, 255},
};

}  // namespace

// Compares the whole name, case included, and leaves field untouched when nothing matches.
bool findStoreField(std::string_view name, std::size_t& field) {
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (name == fields[i].name) {
            field = i;
            return true;
        }
    }
    return false;
}

// Works on a local StoreValue and copies it out at the end, so a rejected text leaves the caller's
// value as it was.
bool parseStoreValue(std::string_view assignment, StoreValue& value, std::string& problem) {
    // Splits at the first equals sign, so waypointName=A=B sets the name to "A=B".
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) {
        problem = "--set takes FIELD=VALUE, not '" + std::string(assignment) + "'";
        return false;
    }
    const std::string_view name = assignment.substr(0, equals);
    const std::string text(assignment.substr(equals + 1));
    StoreValue parsed;
    if (!findStoreField(name, parsed.field)) {
        problem = "unknown field '" + std::string(name) + "'";
        return false;
    }
    const Field& field = fields[parsed.field];
    // The common start of the messages below, which add what was expected.
    const std::string bad = "bad value '" + text + "' for " + field.name;
    switch (field.type) {
        case FieldType::Double:
        case FieldType::AtomicDouble:
            if (!parseNumber(text, parsed.number)) {
                problem = bad + " (expected a number)";
                return false;
            }
            break;
        case FieldType::Int32:
        case FieldType::AtomicInt32:
            // The row's bounds are those of a 32-bit integer, so the narrowing in setStoreValue
            // loses nothing.
            if (!parseSignedWhole(text, field.low, field.high, parsed.whole)) {
                problem = bad + " (expected a 32-bit whole number)";
                return false;
            }
            break;
        case FieldType::Byte:
        case FieldType::PowerByte:
            // The bounds come from the row: 256 is refused for waypointCountdown, and 2 for
            // alertSoundPresent.
            if (!parseSignedWhole(text, field.low, field.high, parsed.whole)) {
                problem = bad + " (expected a whole number from " + std::to_string(field.low) + " to " +
                          std::to_string(field.high) + ")";
                return false;
            }
            break;
        case FieldType::Name: {
            // Length is tested first, and the loop stops at the first bad character. An empty text
            // passes and clears the name.
            bool printable = text.size() <= 4;
            for (std::size_t i = 0; printable && i < text.size(); ++i) {
                // Bytes above 0x7E fail whether char is signed or not: as signed values those from
                // 0x80 up are negative and fall below 0x20.
                printable = text[i] >= 0x20 && text[i] <= 0x7E;
            }
            if (!printable) {
                problem = bad + " (expected up to 4 printable ASCII characters)";
                return false;
            }
            parsed.text = text;
            break;
        }
    }
    value = parsed;
    return true;
}

namespace {

// Expects a value whose field index is valid and whose member for that kind has been filled and
// checked; nothing is checked again here.
void setStoreValue(FlightData& data, FixedPowerStatus& power, const StoreValue& value) {
    const Field& field = fields[value.field];
    void* target = field.target(data, power);
    switch (field.type) {
        case FieldType::Double:
            *static_cast<double*>(target) = value.number;
            break;
        case FieldType::AtomicDouble:
            // Atomic members go through store, while the plain ones are assigned directly; the
            // cast must name the exact member type.
            store(*static_cast<std::atomic<double>*>(target), value.number);
            break;
        case FieldType::Int32:
            *static_cast<std::int32_t*>(target) = static_cast<std::int32_t>(value.whole);
            break;
        case FieldType::AtomicInt32:
            store(*static_cast<std::atomic<std::int32_t>*>(target), static_cast<std::int32_t>(value.whole));
            break;
        case FieldType::Byte:
            *static_cast<std::uint8_t*>(target) = static_cast<std::uint8_t>(value.whole);
            break;
        case FieldType::PowerByte:
            *static_cast<std::uint8_t*>(target) = static_cast<std::uint8_t>(value.whole);
            // Either power field alone is enough to make the status count as available; the other
            // one then keeps its initial value.
            power.available = true;
            break;
        case FieldType::Name:
            // Clearing first matters when the name is set twice: "AB" after "WXYZ" would otherwise
            // leave "ABYZ".
            data.nav.waypointName = {};
            std::memcpy(data.nav.waypointName.data(), value.text.data(), value.text.size());
            break;
    }
}

}  // namespace

int runRender(const RenderOptions& options) {
    // A new store per run, so nothing but the listed settings differs from its initial state.
    auto data = std::make_unique<FlightData>();
    FixedPowerStatus power;
    // Settings are applied before the display is built, and in list order, so the last one for a
    // field stands.
    for (const StoreValue& value : options.values) {
        setStoreValue(*data, power, value);
    }
    // A made-up handle; what matters is that the same number is passed to the surface and the
    // display throughout.
    constexpr Handle window = 1;
    SilentSoundPlayer sound;
    if (options.ops) {
        RecordingSurface surface;
        DisplayPlatform platform{surface, power, sound};
        InstrumentDisplay display(*data, surface, platform);
        display.createDrawingObjects(window);
        for (std::int64_t frame = 0; frame < options.frames; ++frame) {
            // Cleared before each frame, so the listing holds the last frame alone and nothing
            // recorded while the drawing objects were created.
            surface.clearOps();
            display.drawFrame(window);
        }
        std::fputs(opsListing(surface, data->drawing).c_str(), stdout);
        return 0;
    }

    CairoSurface surface;
    DisplayPlatform platform{surface, power, sound};
    // The window gets its size before any drawing, and this is the picture later saved under the
    // same handle.
    surface.attachWindow(window, backBufferWidth, backBufferHeight);
    InstrumentDisplay display(*data, surface, platform);
    display.createDrawingObjects(window);
    // The same display and store serve all the frames, so state carried from one frame to the next
    // can settle before the picture is saved.
    for (std::int64_t frame = 0; frame < options.frames; ++frame) {
        display.drawFrame(window);
    }
    if (!surface.saveWindowPng(window, options.pngPath.c_str())) {
        std::fprintf(stderr, "talvorn-render: cannot write '%s'\n", options.pngPath.c_str());
        return 1;
    }
    return 0;
}

}  // namespace talvorn
