// drawFrame on the recording surface after every value the display reads has
// been filled from the input: NaN, infinities, huge, negative, garbage
// counters. Every conversion to a surface coordinate must stay defined (the
// sanitizers trap on any that is not), and each frame keeps its shape: one
// copy to the window, the horizon and pointer polygons whole, texts short,
// and the values it writes back for the estimator and the status cycle sane.
//
// Input, read in order (missing bytes read as zero):
//   each double: one tag byte, below specialCount a value from the table of
//     special values, otherwise the next 8 bytes as a raw 64-bit pattern;
//   each integer: 4 raw bytes, little-endian; each small field: 1 byte;
//   then the bytes left go into the GPS ring, which every frame parses.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "common/flight_data.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "display/wide_text.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "surfaces/recording_surface.h"

namespace talvorn {
namespace {

constexpr Handle window = 1000;
constexpr double twoPi = 6.283185307179586;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr double specials[] = {
    0.0,
    -0.0,
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    2147483648.0,
    -2147483649.0,
    1.5707963267948966,  // right angle: tan beyond any 32-bit offset
    -1.5707963267948966,
    1.570795,  // colour swap limit of the horizon
    359.5,
    999.9,
    1e300,
};
constexpr std::uint8_t specialCount = sizeof specials / sizeof specials[0];

class Input {
  public:
    Input(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? bytes_[at_++] : 0; }

    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        }
        return value;
    }

    std::int32_t integer() {
        const std::uint32_t raw = word();
        std::int32_t value = 0;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }

    double number() {
        const std::uint8_t tag = byte();
        if (tag < specialCount) {
            return specials[tag];
        }
        std::uint64_t raw = 0;
        for (int i = 0; i < 8; ++i) {
            raw |= static_cast<std::uint64_t>(byte()) << (8 * i);
        }
        double value = 0.0;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }

    const std::uint8_t* rest() const { return bytes_ + at_; }
    std::size_t restSize() const { return at_ < size_ ? size_ - at_ : 0; }

  private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void fill(FlightData& data, FixedPowerStatus& power, Input& in) {
    AttitudeState& att = data.attitude;
    LinkState& link = data.link;
    NavState& nav = data.nav;
    DisplayState& display = data.display;

    store(att.pitchRad, in.number());
    store(att.rollRad, in.number());
    store(att.headingRad, in.number());
    store(link.rollRateAvg, in.number());
    store(link.yawRateAvg, in.number());
    store(link.lateralAccelAvg, in.number());
    store(display.gpsTrackRad, in.number());
    nav.altitudeFt = in.number();
    nav.fixGroundSpeedKt = in.number();
    nav.fixTrackDeg = in.number();
    nav.rmcSpeedKt = in.number();
    nav.rmcTrackTrueDeg = in.number();
    nav.magVariationDeg = in.number();
    nav.waypointBearingTrueDeg = in.number();
    nav.waypointRangeNm = in.number();
    nav.crossTrackNm = in.number();
    nav.bodBearingMagDeg = in.number();
    display.moduleBatteryReading = in.number();
    display.turnSampleSum = in.number();
    display.turnSampleCount = in.number();
    display.turnNeedleAngle = in.number();
    display.slipSample = in.number();
    for (double& slot : display.slipRing) {
        slot = in.number();
    }
    display.batterySum = in.number();

    store(link.moduleBattery, in.integer());
    nav.gpsFixCountdown = in.integer();
    store(data.shell.LinkWatchdog, in.integer());
    data.shell.timerPeriodTenths = in.integer();
    display.slipRingIndex = in.integer();
    display.alertCooldown = in.integer();
    display.batteryFrameCount = in.integer();
    display.activityTickPhase = in.word();

    nav.waypointCountdown = in.byte();
    for (char& c : nav.waypointName) {
        c = static_cast<char>(in.byte());
    }
    data.shell.alertSoundPresent = in.byte();
    const std::uint8_t powerFlags = in.byte();
    power.available = (powerFlags & 1) != 0;
    power.status.ACLineStatus = in.byte();
    power.status.BatteryLifePercent = in.byte();
}

// What the frame just drawn must look like, whatever the store held.
void checkFrame(const RecordingSurface& surface, std::size_t firstOp) {
    const auto& ops = surface.ops();
    int blits = 0;
    for (std::size_t i = firstOp; i < ops.size(); ++i) {
        const RecordedOp& op = ops[i];
        switch (op.op) {
            case SurfaceOp::BitBlt:
                ++blits;
                break;
            case SurfaceOp::Polygon:
                require(op.points.size() == 5 || op.points.size() == 3);
                break;
            case SurfaceOp::Polyline:
                require(op.points.size() == 2);
                break;
            case SurfaceOp::DrawText:
                require(op.text.size() < screenTextCapacity);
                break;
            default:
                break;
        }
    }
    require(blits == 1);
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int fuzzDrawFrame(const std::uint8_t* bytes, std::size_t size) {
    auto data = std::make_unique<FlightData>();
    RecordingSurface surface;
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};
    createDrawingObjects(*data, surface, window);

    Input in(bytes, size);
    const int frames = 1 + in.byte() % 8;
    fill(*data, power, in);
    std::size_t gpsBytes = in.restSize();
    if (gpsBytes > GpsRing::size - 1) {
        gpsBytes = GpsRing::size - 1;
    }
    for (std::size_t i = 0; i < gpsBytes; ++i) {
        appendGpsByte(data->link.gpsRing, in.rest()[i]);
    }

    for (int frame = 0; frame < frames; ++frame) {
        const double trackBefore = load(data->display.gpsTrackRad);
        const std::int32_t watchdogBefore = load(data->shell.LinkWatchdog);
        surface.clearOps();
        drawFrame(*data, platform, window);
        checkFrame(surface, 0);
        // The listing turns every recorded argument into text as well.
        require(!opsListing(surface, data->drawing).empty());

        // The estimator takes the track as its heading reference.
        const double track = load(data->display.gpsTrackRad);
        require(sameBits(track, trackBefore) || (track >= 0.0 && track < twoPi));
        const std::int32_t watchdog = load(data->shell.LinkWatchdog);
        require(watchdog == watchdogBefore || watchdog == -2);
        require(data->display.slipRingIndex >= 0 && data->display.slipRingIndex < 6);
        require(data->display.activityTickPhase <= 2);
        require(data->nav.gpsFixCountdown >= 0);
    }
    return 0;
}

}  // namespace
}  // namespace talvorn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return talvorn::fuzzDrawFrame(bytes, size);
}
