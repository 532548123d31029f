/*
 * Hand-built byte streams are fed to the frame decoder one byte at a time, and the result is
 * compared in three places: the word callbacks on a recording sink, the battery value and GPS ring
 * in FlightData, and the decoder's own state. The builders compose a stream from frames and loose
 * bytes, and their counterparts compose the word events expected from it. The parameterized cases
 * cover sync hunting, resync and data that looks like sync. The single tests cover byte order, the
 * order of words and battery, and a decoder told to leave the ring alone.
 */
#include "link/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talvorn {
namespace {

// One callback with its value. All six callbacks append to one list, so comparing lists also
// checks the order across channels.
struct WordEvent {
    char channel;  // r p y T L l
    std::uint16_t word;
    bool operator==(const WordEvent&) const = default;
};

class RecordingSink final : public SensorWordSink {
  public:
    std::vector<WordEvent> events;
    void onRollWord(std::uint16_t w) override { events.push_back({'r', w}); }
    void onPitchWord(std::uint16_t w) override { events.push_back({'p', w}); }
    void onYawWord(std::uint16_t w) override { events.push_back({'y', w}); }
    void onPeriodWord(std::uint16_t w) override { events.push_back({'T', w}); }
    void onLongitudinalWord(std::uint16_t w) override { events.push_back({'L', w}); }
    void onLateralWord(std::uint16_t w) override { events.push_back({'l', w}); }
};

using Bytes = std::vector<std::uint8_t>;

// A frame's 24 bytes after the sync pair: six words, two unused, battery,
// one unused, eight GPS slots.
Bytes frameBody(std::uint16_t base, std::uint8_t battery, const Bytes& gps) {
    Bytes body;
    // Each word gets a different value, so a swapped or repeated word shows. The low byte goes
    // first: base 200 starts with 0xC8 0x00.
    for (int i = 0; i < 6; ++i) {
        const auto word = static_cast<std::uint16_t>(base + i);
        body.push_back(static_cast<std::uint8_t>(word & 0xFF));
        body.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    body.push_back(0x00);
    body.push_back(0x00);
    body.push_back(battery);
    body.push_back(0x00);
    for (std::size_t i = 0; i < 8; ++i) {
        // 0xFF marks an empty slot, so a short list is padded to eight; entries beyond the eighth
        // are ignored.
        body.push_back(i < gps.size() ? gps[i] : 0xFF);
    }
    return body;
}

// Sync pair plus body, 26 bytes: words at offsets 2 to 13, battery at 16, GPS slots at 18 to 25.
Bytes frame(std::uint16_t base, std::uint8_t battery, const Bytes& gps) {
    Bytes bytes{0x01, 0x00};
    const Bytes body = frameBody(base, battery, gps);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Counterpart of frameBody: the same base gives the six events in the order in which a frame
// carries its words.
std::vector<WordEvent> wordsOf(std::uint16_t base) {
    const char channels[] = {'r', 'p', 'y', 'T', 'L', 'l'};
    std::vector<WordEvent> events;
    for (int i = 0; i < 6; ++i) {
        events.push_back({channels[i], static_cast<std::uint16_t>(base + i)});
    }
    return events;
}

std::vector<WordEvent> concatEvents(std::initializer_list<std::vector<WordEvent>> parts) {
    std::vector<WordEvent> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Takes the bytes out of the ring as its consumer, so a second call would find it empty.
Bytes ringContents(FlightData& data) {
    Bytes out;
    std::uint8_t byte = 0;
    while (takeGpsByte(data.link.gpsRing, byte)) {
        out.push_back(byte);
    }
    return out;
}

struct StreamCase {
    std::string name;
    Bytes stream;
    std::vector<WordEvent> events;
    std::int32_t battery;
    Bytes gps;
    // The cases expect 0 after a finished frame or a failed sync, and 5 after the first five bytes
    // of a frame.
    std::int32_t endState;
};

class DecoderStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DecoderStream, DeliversEventsBatteryAndGps) {
    const StreamCase& c = GetParam();
    FlightData data;
    RecordingSink sink;
    SensorFrameDecoder decoder{sink, data};
    for (std::uint8_t byte : c.stream) {
        feedByte(decoder, byte);
    }
    EXPECT_EQ(sink.events, c.events);
    EXPECT_EQ(load(data.link.moduleBattery), c.battery);
    EXPECT_EQ(ringContents(data), c.gps);
    EXPECT_EQ(decoder.state, c.endState);
}

// Frame whose offset-18 byte is 0x01: the next frame starts right there.
Bytes frameCutAt18(std::uint16_t base, std::uint8_t battery) {
    Bytes bytes = frame(base, battery, {});
    // Keeps offsets 0 to 17, so the battery at 16 is still delivered and only the GPS slots are
    // lost.
    bytes.resize(18);
    bytes.push_back(0x01);
    return bytes;
}

// In SecondSyncByteIsNotReexamined the second 0x01 breaks the pair and does not open a new one;
// the body after it holds no 0x01 and passes without an event. SyncBytesAsDataInsideFrame has 0x01
// 0x00 in the second and third GPS slots, where they are plain data: only the first slot, at
// offset 18, can start a frame. In ResyncAtOffset18FailsWithoutZero the 0x07 ends the attempt, so
// the body behind it is skipped and the battery stays at 3.
const StreamCase streamCases[] = {
    {"MidFrameStartWaitsForSync",
     concat({Bytes{0x34, 0x12, 0x00, 0x55, 0xFF}, frame(100, 7, {})}),
     wordsOf(100),
     7,
     {},
     0},
    {"FailedSyncPairThenFrame", concat({Bytes{0x01, 0x05}, frame(200, 9, {})}), wordsOf(200), 9, {}, 0},
    {"SecondSyncByteIsNotReexamined",
     concat({Bytes{0x01, 0x01, 0x00}, frameBody(0x0505, 9, {})}),
     {},
     0,
     {},
     0},
    {"BackToBackFrames",
     concat({frame(10, 1, {0x41}), frame(20, 2, {0x42})}),
     concatEvents({wordsOf(10), wordsOf(20)}),
     2,
     {0x41, 0x42},
     0},
    {"ResyncAtOffset18ThenFullFrame",
     concat({frameCutAt18(40, 3), Bytes{0x00}, frameBody(50, 4, {0x24})}),
     concatEvents({wordsOf(40), wordsOf(50)}),
     4,
     {0x24},
     0},
    {"ResyncAtOffset18FailsWithoutZero",
     concat({frameCutAt18(40, 3), Bytes{0x07}, frameBody(50, 4, {0x24})}),
     wordsOf(40),
     3,
     {},
     0},
    {"SyncBytesAsDataInsideFrame",
     frame(0x0101, 0x01, {0x24, 0x01, 0x00, 0x47}),
     wordsOf(0x0101),
     1,
     {0x24, 0x01, 0x00, 0x47},
     0},
    {"AllEmptyGpsSlotsLeaveRingUnchanged", frame(5, 255, {}), wordsOf(5), 255, {}, 0},
    {"GpsBytesBeforeEmptySlots", frame(5, 0, {0x24, 0x47, 0x50}), wordsOf(5), 0, {0x24, 0x47, 0x50}, 0},
    {"WordsZeroAndMax",
     concat({frame(0, 0, {}), frame(65530, 0, {})}),
     concatEvents({wordsOf(0), wordsOf(65530)}),
     0,
     {},
     0},
    {"FrameCutShortStopsMidway", Bytes{0x01, 0x00, 0x10, 0x00, 0x20}, {{'r', 0x0010}}, 0, {}, 5},
};

INSTANTIATE_TEST_SUITE_P(Streams, DecoderStream, ::testing::ValuesIn(streamCases),
                         [](const auto& testCase) { return testCase.param.name; });

// With another GPS source the ring has that one producer: frames still
// deliver words and battery, the module's GPS bytes go nowhere.
TEST(FrameDecoder, GpsBytesDroppedWhileAnotherSourceFeedsTheRing) {
    FlightData data;
    RecordingSink sink;
    SensorFrameDecoder decoder{sink, data};
    decoder.gpsFromModule = false;
    for (std::uint8_t byte : concat({frame(10, 7, {0x24, 0x47}), frame(20, 8, {0x50})})) {
        feedByte(decoder, byte);
    }
    EXPECT_EQ(sink.events, concatEvents({wordsOf(10), wordsOf(20)}));
    EXPECT_EQ(load(data.link.moduleBattery), 8);
    EXPECT_EQ(data.link.gpsRing.writeIndex.load(), 0);
}

TEST(FrameDecoder, AssemblesWordsLowByteFirst) {
    FlightData data;
    RecordingSink sink;
    SensorFrameDecoder decoder{sink, data};
    // The stream ends with the sixth word, so words must go out without waiting for the rest of
    // the frame. Unequal halves tell the byte order: 0x00 0x01 is 256, and the other order would
    // give 1.
    const Bytes stream{0x01, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x01, 0xFF, 0x00};
    for (std::uint8_t byte : stream) {
        feedByte(decoder, byte);
    }
    const std::vector<WordEvent> expected{{'r', 0x1234}, {'p', 0},   {'y', 65535},
                                          {'T', 1},      {'L', 256}, {'l', 255}};
    EXPECT_EQ(sink.events, expected);
}

TEST(FrameDecoder, EveryFrameDeliversAllSixEventsBeforeItsBattery) {
    FlightData data;
    class BatteryCheckingSink final : public SensorWordSink {
      public:
        explicit BatteryCheckingSink(FlightData& d) : data_(d) {}
        // No battery byte can be -1, so this value would show that the callback never ran.
        std::int32_t batteryAtLateral = -1;
        void onRollWord(std::uint16_t) override {}
        void onPitchWord(std::uint16_t) override {}
        void onYawWord(std::uint16_t) override {}
        void onPeriodWord(std::uint16_t) override {}
        void onLongitudinalWord(std::uint16_t) override {}
        void onLateralWord(std::uint16_t) override { batteryAtLateral = load(data_.link.moduleBattery); }

      private:
        FlightData& data_;
    } sink(data);
    SensorFrameDecoder decoder{sink, data};
    // The battery sits at offset 16, behind the lateral word at 12 and 13, so the second frame's
    // lateral callback still finds 11.
    for (std::uint8_t byte : concat({frame(1, 11, {}), frame(1, 22, {})})) {
        feedByte(decoder, byte);
    }
    EXPECT_EQ(sink.batteryAtLateral, 11);  // the second frame's battery arrives after its words
    EXPECT_EQ(load(data.link.moduleBattery), 22);
}

TEST(FrameDecoder, WithoutThePassThroughTheGpsSlotsAreSkippedAndFramingHolds) {
    FlightData data;
    RecordingSink sink;
    SensorFrameDecoder decoder{sink, data};
    decoder.gpsFromModule = false;
    // A 0x01 in the first slot still starts the next frame.
    for (std::uint8_t byte :
         concat({frame(10, 1, {0x41, 0x42}), frameCutAt18(20, 2), Bytes{0x00}, frameBody(30, 3, {0x24})})) {
        feedByte(decoder, byte);
    }
    // Words from 30 arrive only if the decoder still examines the first slot while skipping GPS
    // data: the third frame's 0x01 is the byte at offset 18 of the second.
    EXPECT_EQ(sink.events, concatEvents({wordsOf(10), wordsOf(20), wordsOf(30)}));
    EXPECT_EQ(load(data.link.moduleBattery), 3);
    EXPECT_EQ(ringContents(data), Bytes{});
    EXPECT_EQ(decoder.state, 0);
}

}  // namespace
}  // namespace talvorn
