/*
 * Runs the simulated module and checks the bytes it sends: frame layout, sensor words, the GPS
 * text spread over the frames, and injected faults. Most tests capture a whole stream in memory
 * and compare it with a second run that differs in one option; equal seeds give equal bytes, so a
 * difference comes from that option. Others step the module slot by slot to see the truth behind
 * each frame. At 100 Hz second n starts at frame 100 n, which is how byte ranges are found from
 * fault times.
 */
#include "sim/module_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/frame_decoder.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Captures what would go to a file or port. The checks are EXPECT and not ASSERT because the fatal
// form cannot be used in a function that returns a value.
Bytes streamOf(const SimOptions& options) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    EXPECT_NE(out, nullptr);
    EXPECT_TRUE(writeSimStream(options, out));
    // With open_memstream the buffer and size are only final after a flush or close, so the stream
    // is closed before they are read. The buffer then belongs to the caller, which copies it and
    // frees it.
    std::fclose(out);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The seed and the other options keep their defaults, so two streams made from equal arguments can
// be compared byte by byte. Tests that step the module themselves pass a duration of 0.
SimOptions optionsFor(SimScenario scenario, double seconds, std::int32_t rate = 100) {
    SimOptions options;
    options.scenario = scenario;
    options.durationS = seconds;
    options.rateHz = rate;
    return options;
}

// Takes the text form used on these tests' faults: a kind, then @ with a second or a signal name,
// and optionally + with a length in seconds, as in "cable@5+2" or "noise@usr1".
SimFault fault(const char* text) {
    SimFault parsed;
    EXPECT_TRUE(parseFault(text, parsed)) << text;
    return parsed;
}

std::string gpsText(const Bytes& stream) {
    std::string text;
    // Walks in whole frames from the start, so it suits only streams without lost or added bytes.
    // An incomplete frame at the end is ignored.
    for (std::size_t i = 0; i + simFrameSize <= stream.size(); i += simFrameSize) {
        // Eight bytes of each frame carry GPS text, and 0xFF marks an unused one. At 100 Hz that
        // is room for 800 characters a second.
        for (std::size_t j = 18; j < 26; ++j) {
            if (stream[i + j] != 0xFF) {
                text += static_cast<char>(stream[i + j]);
            }
        }
    }
    return text;
}

std::vector<std::string> sentencesOf(const std::string& text) {
    std::vector<std::string> sentences;
    std::istringstream lines(text);
    std::string line;
    // getline removes the line feed but leaves the carriage return, which checksumValid expects to
    // find. Text cut off by the end of the stream still becomes a last, incomplete entry.
    while (std::getline(lines, line)) {
        sentences.push_back(line);
    }
    return sentences;
}

bool checksumValid(const std::string& line) {
    const std::size_t star = line.find('*');
    // The empty test comes first because the following ones read the first and last character. The
    // star must be followed by two digits and a carriage return: with the star at 10, the length
    // is 14.
    if (line.empty() || line[0] != '$' || star == std::string::npos || line.back() != '\r' ||
        star + 4 != line.size()) {
        return false;
    }
    unsigned sum = 0;
    // The checksum covers the characters between the dollar sign and the star, neither of them
    // included.
    for (std::size_t i = 1; i < star; ++i) {
        sum ^= static_cast<unsigned char>(line[i]);
    }
    return std::strtoul(line.substr(star + 1, 2).c_str(), nullptr, 16) == sum;
}

// Collects lateral words and ignores the rest. In a good stream there is one for each frame, so
// the list also tells how many frames were decoded.
class CountingSink final : public SensorWordSink {
  public:
    std::vector<std::uint16_t> laterals;
    void onRollWord(std::uint16_t) override {}
    void onPitchWord(std::uint16_t) override {}
    void onYawWord(std::uint16_t) override {}
    void onPeriodWord(std::uint16_t) override {}
    void onLongitudinalWord(std::uint16_t) override {}
    void onLateralWord(std::uint16_t w) override { laterals.push_back(w); }
};

std::vector<std::uint16_t> decodedLaterals(const Bytes& stream) {
    FlightData data;
    CountingSink sink;
    SensorFrameDecoder decoder{sink, data};
    // One decoder takes the whole stream, so a loss of sync carries on into the following bytes as
    // it would on a real link.
    for (const std::uint8_t b : stream) {
        feedByte(decoder, b);
    }
    return sink.laterals;
}

std::uint16_t wordAt(const Bytes& stream, std::size_t frame, std::size_t offset) {
    const std::size_t at = frame * simFrameSize + offset;
    // Words are sent low byte first: 0x34 followed by 0x12 reads as 52 + 256 * 18 = 4660, or
    // 0x1234.
    return static_cast<std::uint16_t>(stream[at] + 256 * stream[at + 1]);
}

TEST(ModuleStream, SameSeedSameBytesOtherSeedOtherBytes) {
    for (const SimScenario scenario :
         {SimScenario::Level, SimScenario::Pattern, SimScenario::Turns, SimScenario::Unusual}) {
        SimOptions options = optionsFor(scenario, 12.0);
        // Faults are included because their random bytes and gaps must also repeat with the seed.
        options.faults = {fault("noise@3"), fault("drop@5"), fault("cable@8+1"), fault("battery@10")};
        const Bytes first = streamOf(options);
        EXPECT_EQ(first, streamOf(options)) << scenarioName(scenario);
        options.seed = 2;
        EXPECT_NE(first, streamOf(options)) << scenarioName(scenario);
    }
}

TEST(ModuleStream, AFaultLeavesTheFramesBeforeItAlone) {
    SimOptions options = optionsFor(SimScenario::Pattern, 6.0);
    const Bytes clean = streamOf(options);
    options.faults = {fault("noise@4"), fault("drop@4.5")};
    const Bytes faulty = streamOf(options);
    // The dropped bytes make this stream shorter, so its length is checked before 400 frames of it
    // are read below.
    ASSERT_GT(faulty.size(), 400U * simFrameSize);
    EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + 400 * simFrameSize, faulty.begin()));
}

TEST(ModuleStream, FramesHaveTheModuleLayout) {
    const Bytes stream = streamOf(optionsFor(SimScenario::Pattern, 20.0));
    ASSERT_EQ(stream.size(), 2000U * simFrameSize);
    for (std::size_t i = 0; i < stream.size(); i += simFrameSize) {
        ASSERT_EQ(stream[i], 0x01) << i;
        ASSERT_EQ(stream[i + 1], 0x00);
        ASSERT_EQ(stream[i + 14], 0x00);
        ASSERT_EQ(stream[i + 15], 0x00);
        // The battery level, here at its default.
        ASSERT_EQ(stream[i + 16], 200);
        ASSERT_EQ(stream[i + 17], 0x00);
        bool emptySeen = false;
        // Once an empty slot was seen, any later text byte in the same frame fails. Other tests
        // rely on this when they look at the first slot alone.
        for (std::size_t j = 18; j < 26; ++j) {
            const std::uint8_t b = stream[i + j];
            if (b == 0xFF) {
                emptySeen = true;
                continue;
            }
            ASSERT_FALSE(emptySeen) << "GPS bytes fill the slots from the front";
            ASSERT_TRUE((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n') << int{b};
        }
    }
    // The decoder has to accept each frame too, so the layout checked above is the one it really
    // reads.
    EXPECT_EQ(decodedLaterals(stream).size(), 2000U);
}

TEST(ModuleStream, GpsSentencesOnceASecondWithValidChecksums) {
    struct Case {
        SimScenario scenario;
        bool waypoint;
    };
    for (const Case c : {Case{SimScenario::Pattern, true}, Case{SimScenario::Level, true},
                         Case{SimScenario::Turns, false}, Case{SimScenario::Unusual, false}}) {
        const std::vector<std::string> sentences =
            sentencesOf(gpsText(streamOf(optionsFor(c.scenario, 10.0))));
        // Scenarios with a waypoint add two navigation sentences to the position and fix sentences
        // of each second.
        const std::size_t perSecond = c.waypoint ? 4 : 2;
        ASSERT_EQ(sentences.size(), 10 * perSecond) << scenarioName(c.scenario);
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            const std::string& s = sentences[i];
            EXPECT_TRUE(checksumValid(s)) << s;
            // The sentences repeat in this order, cut to the first two without a waypoint. With
            // four a second, entry 5 is index 1 and so a $GPRMC.
            static const char* const order[] = {"$GPGGA,", "$GPRMC,", "$GPRMB,", "$GPBOD,"};
            EXPECT_EQ(s.rfind(order[i % perSecond], 0), 0U) << s;
        }
        char second[16];
        // The simulated clock starts at 12:00:00, so the tenth second is stamped 120009. Its first
        // sentence is entry 36 with four sentences a second.
        std::snprintf(second, sizeof second, "$GPGGA,1200%02d", 9);
        EXPECT_EQ(sentences[9 * perSecond].rfind(second, 0), 0U) << sentences[9 * perSecond];
    }
}

TEST(ModuleStream, RateSetsTheFrameCount) {
    for (const std::int32_t rate : {1, 40, 100, 443}) {
        const Bytes stream = streamOf(optionsFor(SimScenario::Pattern, 3.0, rate));
        EXPECT_EQ(stream.size(), static_cast<std::size_t>(3 * rate) * simFrameSize) << rate;
    }
    // Too slow a link for the receiver's output: it skips seconds instead of lagging.
    const std::vector<std::string> slow =
        sentencesOf(gpsText(streamOf(optionsFor(SimScenario::Pattern, 60.0, 10))));
    // At 10 Hz there is room for 80 characters a second, too few for four sentences. Each one that
    // does appear must still pass its checksum, so text may be left out only in whole sentences.
    ASSERT_FALSE(slow.empty());
    for (const std::string& s : slow) {
        EXPECT_TRUE(checksumValid(s)) << s;
    }
    EXPECT_LT(slow.size(), 60U * 4);
}

// Every word is the truth through the scales the conditioning undoes, plus
// the bias and a bounded noise.
TEST(ModuleStream, WordsEncodeTheTruth) {
    for (const std::int32_t rate : {50, 100, 443}) {
        SimOptions options = optionsFor(SimScenario::Unusual, 0.0, rate);
        SimModule module;
        ASSERT_TRUE(initSimModule(options, module));
        SlotOutput slot;
        // The widest gap allowed between word and truth: full drift, noise at its bound, and half
        // a count for rounding to an integer.
        const double gyroSlack = gyroDriftCounts + gyroNoiseCounts * noiseBound + 0.5;
        for (int i = 0; i < rate * 120; ++i) {
            produceSlot(module, slot);
            ASSERT_EQ(slot.count, static_cast<std::size_t>(simFrameSize));
            const Bytes frame(slot.bytes.begin(), slot.bytes.begin() + simFrameSize);
            const SimTruth& t = slot.truth;
            const std::array<double, 3>& bias = module.sensors.gyroBias;
            // The bias is the word at rest. Roll and yaw lower the word as their rate grows, while
            // pitch raises it, so a swapped sign fails as soon as the aircraft turns.
            ASSERT_NEAR(wordAt(frame, 0, 2), bias[0] - t.rollRateCounts, gyroSlack) << i;
            ASSERT_NEAR(wordAt(frame, 0, 4), bias[1] + t.pitchRateCounts, gyroSlack) << i;
            ASSERT_NEAR(wordAt(frame, 0, 6), bias[2] - t.yawRateCounts, gyroSlack) << i;
            const double period = wordAt(frame, 0, 8);
            ASSERT_NEAR(period, accelPeriodCounts, accelPeriodNoise * noiseBound + 0.5);
            // The accelerometer word is a share of the period, and half of it means zero: 550 out
            // of 1000 gives 50 per mille. The period of the same frame is used, as it carries
            // noise of its own. The lateral axis is negated.
            const double lon = 1000.0 * wordAt(frame, 0, 10) / period - 500.0;
            const double lat = -(1000.0 * wordAt(frame, 0, 12) / period - 500.0);
            ASSERT_NEAR(lon, t.lonPerMille + module.sensors.accelZeroPerMille[0], 2.5) << i;
            ASSERT_NEAR(lat, t.latPerMille + module.sensors.accelZeroPerMille[1], 2.5) << i;
        }
    }
}

TEST(ModuleStream, PulledCableSendsNothingWhileTheFlightGoesOn) {
    SimOptions options = optionsFor(SimScenario::Pattern, 10.0);
    const Bytes clean = streamOf(options);
    options.faults = {fault("cable@5+2")};
    const Bytes cut = streamOf(options);
    // Ten seconds less the two without cable leave 800 frames.
    ASSERT_EQ(cut.size(), 800U * simFrameSize);
    EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + 500 * simFrameSize, clean.begin()));
    // What follows the gap equals frame 700 of the uncut stream and not frame 500, so flight,
    // noise and GPS text all moved on while nothing was sent.
    EXPECT_TRUE(std::equal(cut.begin() + 500 * simFrameSize, cut.end(), clean.begin() + 700 * simFrameSize));

    options.faults = {fault("cable@5")};
    EXPECT_EQ(streamOf(options).size(), 500U * simFrameSize);  // pulled for good
}

TEST(ModuleStream, BatteryFallsToOneHundred) {
    SimOptions options = optionsFor(SimScenario::Level, 6.0);
    // Differs from the default, so the test also shows that the chosen level is sent before the
    // fault and comes back after it.
    options.batteryByte = 210;
    options.faults = {fault("battery@3+2")};
    const Bytes stream = streamOf(options);
    for (std::size_t frame = 0; frame < 600; ++frame) {
        const bool low = frame >= 300 && frame < 500;
        ASSERT_EQ(stream[frame * simFrameSize + 16], low ? 100 : 210) << frame;
    }
}

TEST(ModuleStream, NoiseBurstDesynchronisesTheDecoder) {
    SimOptions options = optionsFor(SimScenario::Pattern, 4.0);
    const Bytes clean = streamOf(options);
    options.faults = {fault("noise@2")};
    const Bytes noisy = streamOf(options);
    // A noise fault without a length inserts extra bytes, so the stream grows and no original byte
    // is lost.
    ASSERT_EQ(noisy.size(), clean.size() + noiseBurstBytes);
    // The burst lands 8 bytes into frame 200, in the middle of a frame, which is what throws the
    // decoder off its sync.
    const std::size_t cut = 200 * simFrameSize + 8;
    EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + cut, noisy.begin()));
    EXPECT_TRUE(std::equal(clean.begin() + cut, clean.end(), noisy.begin() + cut + noiseBurstBytes));

    const std::vector<std::uint16_t> good = decodedLaterals(clean);
    const std::vector<std::uint16_t> got = decodedLaterals(noisy);
    ASSERT_EQ(good.size(), 400U);
    // The frame hit by the burst is lost or garbled; the decoder finds the
    // sync again and the last frames decode exactly.
    EXPECT_NE(std::vector<std::uint16_t>(got.begin() + 200, got.begin() + 202),
              std::vector<std::uint16_t>(good.begin() + 200, good.begin() + 202));
    ASSERT_GE(got.size(), 100U);
    // Compared from the end, because a frame lost or made up around the burst shifts the numbering
    // from the start.
    EXPECT_TRUE(std::equal(got.end() - 100, got.end(), good.end() - 100));
}

TEST(ModuleStream, NoiseForAWhileReplacesTheFrames) {
    SimOptions options = optionsFor(SimScenario::Pattern, 4.0);
    const Bytes clean = streamOf(options);
    options.faults = {fault("noise@1+1")};
    const Bytes noisy = streamOf(options);
    // With a length, noise takes the place of the frames, so the size stays equal, unlike the
    // single burst.
    ASSERT_EQ(noisy.size(), clean.size());
    std::size_t differing = 0;
    for (std::size_t i = 100 * simFrameSize; i < 200 * simFrameSize; ++i) {
        differing += noisy[i] != clean[i] ? 1U : 0U;
    }
    EXPECT_GT(differing, 2400U);  // random bytes agree one time in 256
    // The later frames are unchanged, so the random bytes spent on the noise did not disturb the
    // numbers used for sensors and flight.
    EXPECT_TRUE(
        std::equal(clean.begin() + 200 * simFrameSize, clean.end(), noisy.begin() + 200 * simFrameSize));
}

// A lost fix sends no sentence for its length; the receiver then reports again.
TEST(ModuleStream, GpsOutageSendsNoSentences) {
    SimOptions options = optionsFor(SimScenario::Turns, 30.0);
    // The outage runs from 10 to 20.5 s, so the fixes of seconds 10 to 20 are lost and 21 is the
    // first to be reported again.
    options.faults = {fault("gps@10+10.5")};
    const std::vector<std::string> sentences = sentencesOf(gpsText(streamOf(options)));
    std::vector<int> seconds;
    for (const std::string& s : sentences) {
        if (s.rfind("$GPGGA,", 0) == 0) {
            // After the seven characters of the header come two each for hours, minutes and
            // seconds, so the seconds start at 11. The run stays below a minute, so they identify
            // the fix.
            seconds.push_back(std::stoi(s.substr(11, 2)));
        }
    }
    std::vector<int> expected;
    for (int second = 0; second < 30; ++second) {
        if (second < 10 || second > 20) {
            expected.push_back(second);
        }
    }
    EXPECT_EQ(seconds, expected);
}

// The receiver's latency moves each second's sentences later in the stream;
// the sentences themselves (the fix of the epoch) and the sensor words stay.
TEST(ModuleStream, GpsLatencyDelaysTheSentencesOfTheSameFix) {
    constexpr std::int32_t rate = 100;
    constexpr std::size_t gpsOffset = 18;
    SimOptions prompt = optionsFor(SimScenario::Turns, 12.0, rate);
    prompt.physics = SimPhysics::Full;
    const Bytes promptStream = streamOf(prompt);
    for (const double latencyS : {0.2, 0.5, 0.9}) {
        SimOptions late = prompt;
        late.gpsLatencyS = latencyS;
        const Bytes lateStream = streamOf(late);
        ASSERT_EQ(lateStream.size(), promptStream.size()) << latencyS;
        std::vector<std::size_t> firstGpsFrame;
        for (std::size_t frame = 0; frame * simFrameSize < lateStream.size(); ++frame) {
            const std::size_t at = frame * simFrameSize;
            for (std::size_t j = 0; j < gpsOffset; ++j) {
                // The bytes ahead of the GPS slots hold the sensor words and battery level, and
                // latency must not change any of them.
                ASSERT_EQ(lateStream[at + j], promptStream[at + j]) << latencyS << " frame " << frame;
            }
            // Looking at the first slot is enough, since text fills the slots from the front.
            const bool gps = lateStream[at + gpsOffset] != 0xFF;
            const bool before = frame > 0 && lateStream[at - simFrameSize + gpsOffset] != 0xFF;
            // A second's text starts where a frame has text and the one before has none. This
            // needs a pause between seconds: two sentences of at most 82 characters fill about 21
            // of the 100 frames.
            if (gps && !before) {
                firstGpsFrame.push_back(frame);
            }
        }
        // Rounded to the nearest frame, so a product that falls just short of a whole number does
        // not lose one: 0.2 s is 20 frames, 0.9 s is 90.
        const auto delay = static_cast<std::size_t>(std::lround(latencyS * rate));
        ASSERT_EQ(firstGpsFrame.size(), 12U) << latencyS;
        for (std::size_t second = 0; second < firstGpsFrame.size(); ++second) {
            // With a latency of 0.2 s, for example, the text of second 3 starts at frame 320.
            EXPECT_EQ(firstGpsFrame[second], second * rate + delay) << latencyS;
        }
        // The stream may end before the last second's sentences are out.
        std::vector<std::string> promptSentences = sentencesOf(gpsText(promptStream));
        std::vector<std::string> lateSentences = sentencesOf(gpsText(lateStream));
        // This scenario sends two sentences a second, so this takes off the last second. At 0.9 s
        // latency its text would start at frame 1190 of 1200 and be cut short.
        promptSentences.resize(promptSentences.size() - 2);
        ASSERT_GE(lateSentences.size(), promptSentences.size()) << latencyS;
        lateSentences.resize(promptSentences.size());
        EXPECT_EQ(lateSentences, promptSentences) << latencyS;
    }
}

TEST(ModuleStream, DropLosesSingleBytesForAWhile) {
    SimOptions options = optionsFor(SimScenario::Pattern, 5.0);
    const Bytes clean = streamOf(options);
    options.faults = {fault("drop@2")};
    const Bytes dropped = streamOf(options);
    // Dropped bytes are missing from the stream, not replaced, so the difference in size is their
    // number.
    const std::size_t lost = clean.size() - dropped.size();
    // The fault lasts for 100 frames. Gaps of 20 to 80 bytes between losses give these two limits,
    // with one more allowed for a loss right at the start.
    EXPECT_GE(lost, 100U * simFrameSize / 80);
    EXPECT_LE(lost, 100U * simFrameSize / 20 + 1);
    // Align the two: every loss is one byte, at least 20 bytes from the last.
    std::size_t c = 0;
    std::size_t lastLoss = 0;
    std::size_t losses = 0;
    // Walks both streams together. On a mismatch the index into the full stream skips one byte and
    // the two must agree again at once. When the lost byte equals its neighbours, the mismatch
    // shows only at the end of that run.
    for (std::size_t d = 0; d < dropped.size(); ++d, ++c) {
        if (dropped[d] != clean[c]) {
            ++c;
            ASSERT_EQ(dropped[d], clean[c]) << "two bytes lost together at " << c;
            // The first loss has no earlier one to keep its distance from.
            ASSERT_TRUE(losses == 0 || c - lastLoss >= 20) << c;
            ASSERT_GE(c, 200U * simFrameSize);
            ASSERT_LT(c, 300U * simFrameSize);
            lastLoss = c;
            ++losses;
        }
    }
    // Ties the walk to the size difference, so no loss was missed or counted twice.
    EXPECT_EQ(losses, lost);
}

TEST(ModuleStream, SignalFaultsWaitForTheirSignal) {
    SimOptions options = optionsFor(SimScenario::Level, 0.0);
    options.faults = {fault("noise@usr1"), fault("cable@usr2+0.5")};
    SimModule module;
    ASSERT_TRUE(initSimModule(options, module));
    SlotOutput slot;
    // For three seconds nothing happens, which shows that a fault bound to a signal does not start
    // by itself.
    for (int i = 0; i < 300; ++i) {
        produceSlot(module, slot);
        ASSERT_EQ(slot.count, static_cast<std::size_t>(simFrameSize));
    }
    triggerSimFaults(module, SimTrigger::Usr1);
    produceSlot(module, slot);
    // The burst is added to the frame of the slot that follows the signal, and the slot after that
    // is normal again.
    EXPECT_EQ(slot.count, static_cast<std::size_t>(simFrameSize + noiseBurstBytes));
    produceSlot(module, slot);
    EXPECT_EQ(slot.count, static_cast<std::size_t>(simFrameSize));

    triggerSimFaults(module, SimTrigger::Usr2);
    // Half a second at 100 Hz is 50 slots. They are still produced with their truth, but carry no
    // bytes and are marked as not sent.
    for (int i = 0; i < 50; ++i) {
        produceSlot(module, slot);
        EXPECT_TRUE(slot.cablePulled);
        EXPECT_EQ(slot.count, 0U);
        EXPECT_FALSE(slot.truth.sent);
    }
    produceSlot(module, slot);
    EXPECT_FALSE(slot.cablePulled);

    triggerSimFaults(module, SimTrigger::Usr1);  // a signal fires its fault again
    produceSlot(module, slot);
    EXPECT_EQ(slot.count, static_cast<std::size_t>(simFrameSize + noiseBurstBytes));
}

TEST(ModuleStream, TruthCsvHasOneRowPerFrame) {
    const ::talvorn::testing::TempFolder folder("sim");
    const std::string path = folder / "module_stream_truth.csv";
    SimOptions options = optionsFor(SimScenario::Turns, 3.0);
    options.truthPath = path;
    options.faults = {fault("cable@1+1")};
    // The returned bytes are not needed; the call is made for the file it writes, which must be
    // complete on return because it is read straight away.
    streamOf(options);
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line,
              "frame,time_s,sent,pitch_rad,bank_rad,heading_rad,lat_deg,lon_deg,altitude_ft,"
              "ground_speed_kt,track_deg,roll_rate_counts,pitch_rate_counts,yaw_rate_counts,"
              "lon_per_mille,lat_per_mille");
    int rows = 0;
    int unsent = 0;
    while (std::getline(in, line)) {
        // Sixteen columns, as in the header, separated by 15 commas.
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 15) << line;
        std::istringstream fields(line);
        std::string frame;
        std::string time;
        std::string sent;
        std::getline(fields, frame, ',');
        std::getline(fields, time, ',');
        std::getline(fields, sent, ',');
        // Frame numbers start at 0 and have no gap, so frames kept back by the pulled cable are
        // counted as well.
        EXPECT_EQ(std::stoi(frame), rows);
        unsent += sent == "0" ? 1 : 0;
        ++rows;
    }
    EXPECT_EQ(rows, 300);
    // One second without cable at 100 Hz.
    EXPECT_EQ(unsent, 100);
}

TEST(ModuleStream, OutModeRefusesWhatItCannotDo) {
    std::string problem;
    SimOptions options;
    // The default options have no duration, and the message has to name the missing option. Each
    // step below then corrects the previous cause, so one reason for refusal is tried at a time.
    EXPECT_FALSE(writeSimStream(options, stdout, &problem));
    EXPECT_NE(problem.find("--duration"), std::string::npos);
    options.durationS = 1.0;
    // One more than the 443 Hz that other tests run at.
    options.rateHz = 444;
    EXPECT_FALSE(writeSimStream(options, stdout, &problem));
    options.rateHz = 100;
    // The folder does not exist, so the file cannot be created, and the refusal has to say that
    // the truth file was the reason.
    options.truthPath = "/nonexistent-directory/truth.csv";
    EXPECT_FALSE(writeSimStream(options, stdout, &problem));
    EXPECT_NE(problem.find("truth"), std::string::npos);
}

}  // namespace
}  // namespace talvorn
