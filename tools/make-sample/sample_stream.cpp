#include "sample_stream.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/sensor_frame.h"

namespace talvorn {

namespace {

// Zero readings of the simulated gyros and the accelerometer's cycle length.
constexpr int rollZero = 32100;
constexpr int pitchZero = 31800;
constexpr int yawZero = 32400;
constexpr int accelPeriod = 2000;

// Body rates in gyro counts, accelerometer deviations in per mille of duty
// cycle (positive lon: nose up; positive lat: right wing down).
struct Motion {
    int rollRate;
    int pitchRate;
    int yawRate;
    int lon;
    int lat;
};

struct Segment {
    int frames;
    Motion from;  // linear blend from `from` to `to` over the segment
    Motion to;
};

// 3100 frames: 850 still for calibration, level flight, roll into a right
// turn, turn, roll out, pull up into a climb, climb, push over, level.
constexpr Segment flight[] = {
    {850, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},          {50, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {150, {800, 0, 0, 0, 0}, {800, 40, 460, 0, 0}},   {900, {0, 160, 460, 0, 0}, {0, 160, 460, 0, 0}},
    {150, {-800, 40, 460, 0, 0}, {-800, 0, 0, 0, 0}}, {200, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {100, {0, 300, 0, 0, 0}, {0, 300, 0, 11, 0}},     {400, {0, 0, 0, 11, 0}, {0, 0, 0, 11, 0}},
    {100, {0, -300, 0, 11, 0}, {0, -300, 0, 0, 0}},   {200, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
};

// Frame whose GPS slot at offset 20 is lost on the wire, so the decoder
// loses step and drops the next frame.
constexpr int lostByteFrame = 2000;

class Random {
  public:
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    int between(int low, int high) {  // inclusive
        return low + static_cast<int>(next() % static_cast<std::uint32_t>(high - low + 1));
    }

  private:
    std::uint64_t state_ = 20240601;
};

int blend(int from, int to, int step, int steps) { return from + (to - from) * step / steps; }

int clampWord(int value) { return value < 0 ? 0 : (value > 65535 ? 65535 : value); }

void putByte(std::vector<std::uint8_t>& out, int value) { out.push_back(static_cast<std::uint8_t>(value)); }

// One RMC sentence a second (every 50 frames), its track following the turn.
void appendSentence(std::vector<std::uint8_t>& gps, int second, int trackTenths) {
    char body[96];
    const int seconds = 43200 + second;
    std::snprintf(body, sizeof body,
                  "GPRMC,%02d%02d%02d,A,4807.038,N,01131.000,E,095.0,%03d.%d,010624,003.1,W", seconds / 3600,
                  seconds / 60 % 60, seconds % 60, trackTenths / 10, trackTenths % 10);
    unsigned checksum = 0;
    for (const char* c = body; *c != '\0'; ++c) {
        checksum ^= static_cast<unsigned char>(*c);
    }
    char sentence[128];
    std::snprintf(sentence, sizeof sentence, "$%s*%02X\r\n", body, checksum);
    for (const char* c = sentence; *c != '\0'; ++c) {
        gps.push_back(static_cast<std::uint8_t>(*c));
    }
}

}  // namespace

std::vector<std::uint8_t> makeSampleStream() {
    Random random;
    std::vector<std::uint8_t> out;
    // The recording starts in the middle of a frame.
    for (int b : {0x7D, 0xD0, 0x07, 0xE8, 0x03, 0xE8, 0x03, 0x00, 0x00, 0xBE, 0x00}) {
        putByte(out, b);
    }

    std::vector<std::uint8_t> gpsPending;
    std::size_t gpsNext = 0;
    int frame = 0;
    int trackTenths = 900;
    int yawCountSum = 0;  // integrated yaw rate
    for (const Segment& segment : flight) {
        for (int step = 0; step < segment.frames; ++step, ++frame) {
            const Motion m{blend(segment.from.rollRate, segment.to.rollRate, step, segment.frames),
                           blend(segment.from.pitchRate, segment.to.pitchRate, step, segment.frames),
                           blend(segment.from.yawRate, segment.to.yawRate, step, segment.frames),
                           blend(segment.from.lon, segment.to.lon, step, segment.frames),
                           blend(segment.from.lat, segment.to.lat, step, segment.frames)};
            yawCountSum += m.yawRate;

            const int period = accelPeriod + random.between(-2, 2);
            int longitudinal = period * (500 + m.lon) / 1000 + random.between(-1, 1);
            int lateral = period * (500 - m.lat) / 1000 + random.between(-1, 1);
            // Now and then a corrupt timing that the median filters must reject.
            if (frame % 97 == 41) {
                longitudinal = 65535;
            }
            if (frame % 131 == 77) {
                lateral = 0;
            }

            const std::size_t frameStart = out.size();
            const auto roll =
                static_cast<std::uint16_t>(clampWord(rollZero - m.rollRate + random.between(-3, 3)));
            const auto pitch =
                static_cast<std::uint16_t>(clampWord(pitchZero + m.pitchRate + random.between(-3, 3)));
            const auto yaw =
                static_cast<std::uint16_t>(clampWord(yawZero - m.yawRate + random.between(-3, 3)));

            if (frame % 50 == 0) {
                // 2.9e-6 rad per count is about 0.00166 tenths of a degree.
                trackTenths = (900 + yawCountSum * 166 / 100000) % 3600;
                gpsPending.clear();
                gpsNext = 0;
                appendSentence(gpsPending, frame / 50, trackTenths);
            }
            // The GPS receiver's bytes arrive unevenly: a few per frame.
            const int slots = random.between(0, gpsSlotCount);
            GpsSlots gps = emptyGpsSlots;
            for (int slot = 0; slot < gpsSlotCount; ++slot) {
                if (slot < slots && gpsNext < gpsPending.size()) {
                    gps[static_cast<std::size_t>(slot)] = gpsPending[gpsNext++];
                }
            }
            const SensorFrameBytes bytes =
                makeSensorFrame({roll, pitch, yaw, static_cast<std::uint16_t>(clampWord(period)),
                                 static_cast<std::uint16_t>(clampWord(longitudinal)),
                                 static_cast<std::uint16_t>(clampWord(lateral))},
                                static_cast<std::uint8_t>(190 - frame / 1000), gps);
            out.insert(out.end(), bytes.begin(), bytes.end());
            if (frame == lostByteFrame) {
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(frameStart + firstGpsSlotOffset + 2));
            }
        }
    }
    return out;
}

int runMakeSample(const MakeSampleOptions& options) {
    const char* path = options.path.c_str();
    const bool toStdout = std::strcmp(path, "-") == 0;
    std::FILE* output = toStdout ? stdout : std::fopen(path, "wb");
    if (output == nullptr) {
        std::fprintf(stderr, "talvorn-make-sample: cannot write '%s': %s\n", path, std::strerror(errno));
        return 2;
    }
    const std::vector<std::uint8_t> stream = makeSampleStream();
    const bool written = std::fwrite(stream.data(), 1, stream.size(), output) == stream.size();
    const bool closed = toStdout ? std::fflush(output) == 0 : std::fclose(output) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "talvorn-make-sample: error while writing '%s'\n", path);
        return 2;
    }
    return 0;
}

}  // namespace talvorn
