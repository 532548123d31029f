#include "recorder/recording_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/fake_serial_port.h"

namespace talvorn {
namespace {

using testing::FakeSerialPort;

struct PortUnderTest {
    FlightData data;
    FakeSerialPort inner;
    RecordingChannel channel;
    RecordingPort port{inner, data, channel};
    PortHandle handle = FakeSerialPort::handleGiven;

    explicit PortUnderTest(std::size_t ringBytes = 1024) : channel(ringBytes) {}

    // One reader iteration; true when a byte came.
    bool poll() {
        std::uint8_t byte = 0;
        std::int32_t got = 0;
        port.readByte(handle, byte, got);
        return got == 1;
    }
    std::vector<RecorderEvent> events() {
        std::vector<RecorderEvent> out;
        RecorderEvent event;
        while (channel.events.pop(event)) {
            out.push_back(event);
        }
        return out;
    }
};

// The bytes that come while the link writes its wake-up burst are recorded as
// they come, and still reach the reader first, in order; what it sees is
// stamped with where the reader is, not with what has been recorded.
TEST(RecordingPort, RecordsTheWakeUpsBytesAsTheyArriveAndDeliversThemInOrder) {
    const struct {
        std::size_t ringBytes;
        std::size_t recordedEarly;
    } cases[] = {{1024, 30}, {16, 16}};
    for (const auto& c : cases) {
        PortUnderTest t(c.ringBytes);
        for (std::uint8_t i = 0; i < 40; ++i) {
            t.inner.incoming.push_back(static_cast<std::uint8_t>(i * 3 + 1));
        }
        ASSERT_TRUE(t.port.open("COM1:", t.handle));
        t.inner.arrived = 10;
        t.port.writeByte(t.handle, 0xFF);
        EXPECT_EQ(t.channel.bytes.pushed(), std::min<std::size_t>(10, c.recordedEarly)) << c.ringBytes;
        t.inner.arrived = 30;
        t.port.writeByte(t.handle, 0xFF);
        EXPECT_EQ(t.channel.bytes.pushed(), c.recordedEarly) << c.ringBytes;
        t.inner.arrived = 40;

        std::vector<std::uint8_t> delivered;
        for (int i = 0; i < 100 && delivered.size() < 40; ++i) {
            std::uint8_t byte = 0;
            std::int32_t got = 0;
            t.port.readByte(t.handle, byte, got);
            if (got == 1) {
                delivered.push_back(byte);
            }
            if (delivered.size() == 5) {
                store(t.data.shell.pitchTrim, 0.25);
            }
        }
        EXPECT_EQ(delivered, t.inner.incoming) << c.ringBytes;
        EXPECT_EQ(t.port.heldForReader(), 0u);
        bool trimSeen = false;
        for (const RecorderEvent& event : t.events()) {
            if (event.kind == RecorderEventKind::PitchTrim && event.value == 0.25) {
                EXPECT_EQ(event.pos, 5u) << c.ringBytes;
                trimSeen = true;
            } else if (event.kind != RecorderEventKind::Drop) {
                EXPECT_TRUE(event.pos == 0 || event.pos == 5) << c.ringBytes << ": " << event.pos;
            }
        }
        EXPECT_TRUE(trimSeen) << c.ringBytes;
    }
}

TEST(RecordingPort, CopiesEveryByteAndStampsChangesWithTheFirstByteThatSeesThem) {
    PortUnderTest t;
    t.inner.incoming = {1, 2, 3, 4, 5};
    ASSERT_TRUE(t.port.open("COM1:", t.handle));
    ASSERT_TRUE(t.poll());               // byte 0, with the connection's first values
    ASSERT_TRUE(t.poll());               // byte 1
    store(t.data.shell.pitchTrim, 2.0);  // while byte 1 is processed
    ASSERT_TRUE(t.poll());               // byte 2
    ASSERT_TRUE(t.poll());               // byte 3
    ASSERT_TRUE(t.poll());               // byte 4
    ASSERT_FALSE(t.poll());              // nothing: a poll between bytes
    store(t.data.display.gpsTrackRad, 0.5);
    ASSERT_FALSE(t.poll());
    t.inner.incoming.push_back(6);
    ASSERT_TRUE(t.poll());  // byte 5, the first to see it

    std::vector<std::uint8_t> copied(8);
    EXPECT_EQ(t.channel.bytes.popMany(copied.data(), copied.size()), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(copied.begin(), copied.begin() + 6), t.inner.incoming);

    const std::vector<RecorderEvent> events = t.events();
    ASSERT_EQ(events.size(), 11u);
    EXPECT_EQ(events[0].kind, RecorderEventKind::Connect);
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(events[i].pos, 0u);
        EXPECT_FALSE(events[i].uncertain);
    }
    EXPECT_EQ(events[4].kind, RecorderEventKind::PitchTrim);
    EXPECT_EQ(events[4].value, 2.0);
    EXPECT_EQ(events[4].pos, 2u);
    EXPECT_TRUE(events[4].uncertain) << "byte 1 was being processed when it changed";
    // With it, what the reader had computed by then, to settle the replay.
    const RecorderEventKind seen[] = {RecorderEventKind::SeenPitchTilt, RecorderEventKind::SeenPitchRad,
                                      RecorderEventKind::SeenRollRad, RecorderEventKind::SeenHeadingRad,
                                      RecorderEventKind::SeenAttQ0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[5 + i].kind, seen[i]);
        EXPECT_EQ(events[5 + i].pos, 2u);
    }
    EXPECT_EQ(events[10].kind, RecorderEventKind::GpsTrack);
    EXPECT_EQ(events[10].pos, 5u);
    EXPECT_FALSE(events[10].uncertain) << "no byte was being processed";
}

// The keys store the trim, then the flag; the reader may consume the flag
// while it processes a frame's last byte before any sample sees it set. The
// port then keeps what the reader computed after the next last byte (the
// lateral filter's cursor moves on it), and only that one.
TEST(RecordingPort, ATrimWhoseFlagIsNotSeenKeepsWhatTheNextFrameEndComputed) {
    PortUnderTest t;
    t.inner.incoming = {1};
    ASSERT_TRUE(t.port.open("COM1:", t.handle));
    ASSERT_TRUE(t.poll());   // byte 0
    ASSERT_FALSE(t.poll());  // between bytes
    store(t.data.shell.pitchTrim, 1.0);
    t.inner.incoming.insert(t.inner.incoming.end(), {2, 3, 4, 5});
    ASSERT_TRUE(t.poll());                 // byte 1 sees the trim; its flag is still to come
    ASSERT_TRUE(t.poll());                 // byte 2: byte 1 was not a frame's last
    t.data.link.lateralFilter.cursor = 1;  // byte 2 ends a frame and consumes the flag
    ASSERT_TRUE(t.poll());                 // byte 3
    t.data.link.lateralFilter.cursor = 2;
    ASSERT_TRUE(t.poll());  // byte 4: nothing more is kept

    std::vector<RecorderEvent> events = t.events();
    ASSERT_EQ(events.size(), 1u + 3u + 1u + 5u);
    EXPECT_EQ(events[4].kind, RecorderEventKind::PitchTrim);
    EXPECT_EQ(events[4].pos, 1u);
    EXPECT_FALSE(events[4].uncertain);
    EXPECT_EQ(events[5].kind, RecorderEventKind::SeenPitchTilt);
    EXPECT_EQ(events[5].pos, 3u);
    EXPECT_EQ(events[9].kind, RecorderEventKind::SeenAttQ0);

    // Once the flag is sampled set, nothing is in doubt.
    ASSERT_FALSE(t.poll());
    store(t.data.shell.pitchTrim, 2.0);
    store(t.data.shell.pitchTrimChanged, 1);
    t.inner.incoming.insert(t.inner.incoming.end(), {6, 7});
    ASSERT_TRUE(t.poll());
    t.data.link.lateralFilter.cursor = 3;
    ASSERT_TRUE(t.poll());
    events = t.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, RecorderEventKind::PitchTrim);
    EXPECT_EQ(events[1].kind, RecorderEventKind::PitchTrimChanged);
}

TEST(RecordingPort, FullRingDropsAndCountsInsteadOfWaiting) {
    PortUnderTest t(16);
    t.inner.incoming.assign(40, 0x55);
    t.inner.incoming.push_back(0x77);
    ASSERT_TRUE(t.port.open("COM1:", t.handle));
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(t.poll());
    }
    EXPECT_EQ(t.channel.droppedBytes.load(), 24u);
    std::uint8_t sink[16];
    ASSERT_EQ(t.channel.bytes.popMany(sink, 16), 16u);
    ASSERT_TRUE(t.poll());  // room again: the gap is noted before this byte
    bool noted = false;
    for (const RecorderEvent& event : t.events()) {
        if (event.kind == RecorderEventKind::Drop) {
            EXPECT_EQ(event.pos, 16u);
            EXPECT_EQ(event.code, 24);
            noted = true;
        }
    }
    EXPECT_TRUE(noted);
    EXPECT_EQ(t.port.position(), 17u);
}

TEST(RecordingPort, CloseNamesTheCauseFromTheWatchdog) {
    const struct {
        std::int32_t watchdog;
        RestartCause cause;
    } cases[] = {{-1, RestartCause::CommError},
                 {-2, RestartCause::LowBattery},
                 {-3, RestartCause::LowBattery},
                 {0, RestartCause::Realign},
                 {15, RestartCause::Realign}};
    for (const auto& c : cases) {
        PortUnderTest t;
        ASSERT_TRUE(t.port.open("COM1:", t.handle));
        store(t.data.shell.LinkWatchdog, c.watchdog);
        t.port.close(t.handle);
        const std::vector<RecorderEvent> events = t.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].kind, RecorderEventKind::Disconnect);
        EXPECT_EQ(events[1].code, static_cast<std::int32_t>(c.cause)) << "watchdog " << c.watchdog;
    }
}

}  // namespace
}  // namespace talvorn
