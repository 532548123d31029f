/*
 * Opening, reading and stopping the serial link are checked call by call against a fake port and a
 * fake sleeper that write into one log. readerMain runs on the test's own thread for a set number
 * of iterations, so the exact order of reads, pauses, keep-alive bytes, flushes and error clearing
 * can be compared. The rhythm tests cut the log at each read, while the open and stop tests
 * compare it whole. Switches on the fake port make single steps fail, and FlightData shows what
 * was reset, delivered or left alone.
 */
#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "serial_link_fakes.h"

namespace talvorn {
namespace {

namespace fake = ::talvorn::testing;
using fake::LinkCall;

// Declaration order matters: port and sleeper refer to log, and link refers to data, port and
// sleeper, so each member is built after those it uses and destroyed before them.
struct Rig {
    FlightData data;
    fake::CallLog log;
    fake::FakeSerialPort port{log};
    fake::FakeSleeper sleeper{log};
    SensorLink link{data, port, sleeper};
};

// Run the reader on this thread for exactly `iterations` loop iterations.
void runReader(Rig& rig, std::int64_t iterations) {
    rig.port.stopFlag = &rig.link.linkRunning;
    // reads goes on counting across runs, so a second run on the same rig needs a target based on
    // the current count.
    rig.port.stopAfterReads = rig.port.reads.load() + iterations;
    // The loop runs only while this flag is set. An empty stop_token can never ask for a stop, so
    // the flag is what ends the run.
    store(rig.link.linkRunning, 1);
    EXPECT_EQ(readerMain(rig.link, std::stop_token{}), 32);
}

// The logged calls cut into loop iterations, each starting with its read.
std::vector<std::vector<LinkCall>> iterationsOf(const std::vector<LinkCall>& calls) {
    std::vector<std::vector<LinkCall>> iterations;
    for (const LinkCall& call : calls) {
        if (call.kind == LinkCall::Read) {
            iterations.emplace_back();
        }
        // Calls made before the first read belong to no iteration and are dropped.
        if (!iterations.empty()) {
            iterations.back().push_back(call);
        }
    }
    return iterations;
}

const LinkCall readCall{LinkCall::Read, 0};
const LinkCall yieldCall{LinkCall::Sleep, 1};
const LinkCall keepAliveCall{LinkCall::Write, 0xAA};
const LinkCall flushCall{LinkCall::Flush, 0};
const LinkCall clearCall{LinkCall::ClearError, 0};

TEST(ReaderLoop, SilentSourceSendsEvery76thIterationAndSleepsEvery60th) {
    Rig rig;
    ASSERT_TRUE(openPort(rig.link));
    rig.log.clear();
    // 1216 is 16 times 76: keep-alives fall on 1, 77, 153 and so on up to 1141, pauses on 60, 120
    // and so on up to 1200. The two never share an iteration, because a multiple of 60 is
    // divisible by four and 76 n + 1 is not.
    runReader(rig, 1216);

    const auto iterations = iterationsOf(rig.log.calls());
    ASSERT_EQ(iterations.size(), 1216u);
    for (std::size_t i = 1; i <= iterations.size(); ++i) {
        std::vector<LinkCall> expected{readCall};
        if (i % 60 == 0) {
            expected.push_back(yieldCall);
        }
        if ((i - 1) % 76 == 0) {
            expected.push_back(keepAliveCall);
            expected.push_back(flushCall);
        }
        EXPECT_EQ(iterations[i - 1], expected) << "iteration " << i;
    }
}

TEST(ReaderLoop, PortThatNeverOpenedFailsEveryReadAndRetriesEveryWrite) {
    Rig rig;
    rig.port.openSucceeds = false;
    EXPECT_FALSE(openPort(rig.link));
    rig.log.clear();
    runReader(rig, 130);

    const auto iterations = iterationsOf(rig.log.calls());
    ASSERT_EQ(iterations.size(), 130u);
    for (std::size_t i = 1; i <= iterations.size(); ++i) {
        // A failed read and a failed write are each followed by a clear. The failed write gets no
        // flush and does not start the wait of 76 iterations, so it comes again in the next one.
        // At 60 and 120 the pause sits between read and write.
        std::vector<LinkCall> expected{readCall, clearCall};
        if (i % 60 == 0) {
            expected.push_back(yieldCall);
        }
        expected.push_back(keepAliveCall);
        expected.push_back(clearCall);
        EXPECT_EQ(iterations[i - 1], expected) << "iteration " << i;
    }
}

TEST(ReaderLoop, FailedKeepAliveIsRetriedNextIterationThenRhythmResumes) {
    Rig rig;
    ASSERT_TRUE(openPort(rig.link));
    rig.port.failingWrites = 101;  // the burst's 100 and the reader's first
    rig.log.clear();
    runReader(rig, 160);

    std::set<std::size_t> writing;
    std::set<std::size_t> flushing;
    const auto iterations = iterationsOf(rig.log.calls());
    for (std::size_t i = 1; i <= iterations.size(); ++i) {
        for (const LinkCall& call : iterations[i - 1]) {
            if (call.kind == LinkCall::Write) {
                writing.insert(i);
            }
            if (call.kind == LinkCall::Flush) {
                flushing.insert(i);
            }
        }
    }
    // The write in iteration 1 fails and is repeated in 2, and the rhythm counts from there: 2 +
    // 76 = 78, 78 + 76 = 154. Only successful writes are flushed.
    EXPECT_EQ(writing, (std::set<std::size_t>{1, 2, 78, 154}));
    EXPECT_EQ(flushing, (std::set<std::size_t>{2, 78, 154}));
}

TEST(ReaderLoop, YieldCounterCarriesOverToTheNextConnection) {
    Rig rig;
    ASSERT_TRUE(openPort(rig.link));
    // 50 iterations leave the yield counter ten short of 60, so the next run pauses at its 10th
    // and 70th. A keep-alive countdown carried over would first write at iteration 27 of that run,
    // since 50 + 27 = 77.
    runReader(rig, 50);
    rig.log.clear();
    runReader(rig, 80);

    const auto iterations = iterationsOf(rig.log.calls());
    ASSERT_EQ(iterations.size(), 80u);
    for (std::size_t i = 1; i <= iterations.size(); ++i) {
        const bool slept = std::count(iterations[i - 1].begin(), iterations[i - 1].end(), yieldCall) == 1;
        EXPECT_EQ(slept, i == 10 || i == 70) << "iteration " << i;
    }
    // The keep-alive countdown, unlike the yield counter, starts afresh.
    EXPECT_EQ(iterations[0], (std::vector<LinkCall>{readCall, keepAliveCall, flushCall}));
}

TEST(ReaderLoop, StartResetsConditioningTrimAndAttitudeBeforeAnyRead) {
    Rig rig;
    // Values unlike the reset ones, so the zeros below must come from readerMain.
    store(rig.data.shell.pitchTrim, 5.0);
    store(rig.data.shell.pitchTrimChanged, 1);
    store(rig.data.attitude.pitchRad, 0.5);
    store(rig.data.attitude.rollRad, -0.5);
    store(rig.data.display.gpsTrackRad, 1.0);
    store(rig.link.linkRunning, 0);  // stopped before the first iteration

    readerMain(rig.link, std::stop_token{});

    EXPECT_TRUE(rig.log.calls().empty());
    EXPECT_EQ(load(rig.data.shell.pitchTrim), 0.0);
    EXPECT_EQ(load(rig.data.shell.pitchTrimChanged), 0);
    EXPECT_EQ(load(rig.data.attitude.pitchRad), 0.0);
    EXPECT_EQ(load(rig.data.attitude.rollRad), 0.0);
    EXPECT_EQ(load(rig.data.display.gpsTrackRad), 0.0);
    // No frame has been decoded yet, so the request for an attitude reset still stands.
    EXPECT_EQ(rig.data.link.attitudeResetPending, 1);
}

TEST(ReaderLoop, OnlyBytesFromSuccessfulReadsReachTheDecoder) {
    struct Case {
        bool readSucceeds;
        std::int32_t watchdog;
        std::int32_t battery;
        std::int32_t gpsBytes;
    };
    // 800 calibration frames and one more bring LinkWatchdog to 15, and three GPS bytes in each
    // make 2403. With failing reads the same bytes are queued, yet none may get through.
    for (const Case c : {Case{true, 15, 200, 801 * 3}, Case{false, 0, 0, 0}}) {
        SCOPED_TRACE(c.readSucceeds);
        Rig rig;
        ASSERT_TRUE(openPort(rig.link));
        rig.port.readSucceeds = c.readSucceeds;
        rig.port.incoming = fake::levelFrames(801, 200, {'$', 'G', 'P', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        // One iteration for each of the 801 * 26 = 20826 bytes.
        runReader(rig, 801 * 26);

        EXPECT_EQ(load(rig.data.shell.LinkWatchdog), c.watchdog);
        EXPECT_EQ(load(rig.data.link.moduleBattery), c.battery);
        EXPECT_EQ(rig.data.link.gpsRing.writeIndex.load(), c.gpsBytes);
    }
}

TEST(OpenPort, ConfiguresTheLineThenSendsTheWakeUpBurst) {
    // Reserved bits 15-31 survive; bits 0-14 become binary, DTR and RTS
    // enabled, continue after XOFF, everything else off.
    struct Case {
        std::uint32_t flagsAsRead;
        std::uint32_t flagsWritten;
    };
    // The kept high bits are joined with 0x1091: 0xFFFFFFFF keeps 0xFFFF8000 and becomes
    // 0xFFFF9091. The third value has bits 0, 4 and 7 clear and unwanted bits set, so it shows
    // both setting and clearing.
    for (const Case c :
         {Case{0x00000000u, 0x00001091u}, Case{0xFFFFFFFFu, 0xFFFF9091u}, Case{0x00017F6Eu, 0x00011091u}}) {
        SCOPED_TRACE(c.flagsAsRead);
        Rig rig;
        rig.port.settingsAsRead.flags = c.flagsAsRead;
        ASSERT_TRUE(openPort(rig.link));

        EXPECT_EQ(rig.link.portHandle, fake::FakeSerialPort::handleGiven);
        const SerialLineSettings& line = rig.port.settingsWritten;
        EXPECT_EQ(line.baudRate, 115200u);
        EXPECT_EQ(line.flags, c.flagsWritten);
        EXPECT_EQ(line.dataBits, 8);
        EXPECT_EQ(line.parity, serialParityNone);
        EXPECT_EQ(line.stopBits, serialStopBitsOne);
        const SerialTimeouts& timeouts = rig.port.timeoutsWritten;
        // In the Win32 meaning of these fields, the maximum interval with both read totals at 0
        // makes a read return at once with whatever has arrived.
        EXPECT_EQ(timeouts.readIntervalMs, 0xFFFFFFFFu);
        EXPECT_EQ(timeouts.readTotalMultiplierMs, 0u);
        EXPECT_EQ(timeouts.readTotalConstantMs, 0u);
        EXPECT_EQ(timeouts.writeTotalMultiplierMs, 0u);
        EXPECT_EQ(timeouts.writeTotalConstantMs, 0u);

        std::vector<LinkCall> expected{{LinkCall::Open},
                                       {LinkCall::GetLine},
                                       {LinkCall::SetLine},
                                       {LinkCall::GetTimeouts},
                                       {LinkCall::SetTimeouts}};
        // Each byte follows its pause, 100 times 50 ms or 5 s in all, and no flush comes after it.
        for (int i = 0; i < 100; ++i) {
            expected.push_back({LinkCall::Sleep, 50});
            expected.push_back(keepAliveCall);
        }
        EXPECT_EQ(rig.log.calls(), expected);
    }
}

// Another producer owns the ring: the link neither resets it nor adds to it.
TEST(ReaderLoop, WithoutThePassThroughTheRingBelongsToItsOtherProducer) {
    Rig rig;
    // Must be set before openPort, which would otherwise reset the ring.
    rig.link.gpsFromModule = false;
    rig.data.link.gpsRing.writeIndex.store(123);
    rig.data.link.gpsRing.readIndex.store(45);
    ASSERT_TRUE(openPort(rig.link));
    EXPECT_EQ(rig.data.link.gpsRing.writeIndex.load(), 123);
    EXPECT_EQ(rig.data.link.gpsRing.readIndex.load(), 45);
    rig.port.incoming = fake::levelFrames(801, 200, {'$', 'G', 'P', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    runReader(rig, 801 * 26);
    EXPECT_EQ(load(rig.data.shell.LinkWatchdog), 15);
    EXPECT_EQ(rig.data.link.gpsRing.writeIndex.load(), 123);
}

TEST(OpenPort, FailureStopsAtItsStepAfterTheRingWasReset) {
    struct Case {
        const char* what;
        bool openSucceeds;
        bool setLineSucceeds;
        bool setTimeoutsSucceeds;
        // Refused settings leave the port open and its handle in place, so the link still has to
        // be stopped afterwards.
        PortHandle handleAfter;
        std::size_t callsMade;  // of Open, GetLine, SetLine, GetTimeouts, SetTimeouts
    };
    const PortHandle open = fake::FakeSerialPort::handleGiven;
    // callsMade tells where the sequence breaks off: SetLine is the third call and SetTimeouts the
    // fifth. No wake-up burst follows a refusal.
    for (const Case c : {Case{"no such device", false, true, true, noPortHandle, 1},
                         Case{"line settings refused", true, false, true, open, 3},
                         Case{"time-outs refused", true, true, false, open, 5}}) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.port.openSucceeds = c.openSucceeds;
        rig.port.setLineSucceeds = c.setLineSucceeds;
        rig.port.setTimeoutsSucceeds = c.setTimeoutsSucceeds;
        // Indices other than 0 show that the reset happens even when the device cannot be opened.
        rig.data.link.gpsRing.writeIndex.store(123);
        rig.data.link.gpsRing.readIndex.store(45);

        EXPECT_FALSE(openPort(rig.link));

        EXPECT_EQ(rig.data.link.gpsRing.writeIndex.load(), 0);
        EXPECT_EQ(rig.data.link.gpsRing.readIndex.load(), 0);
        EXPECT_EQ(rig.link.portHandle, c.handleAfter);
        const std::vector<LinkCall> all{{LinkCall::Open},
                                        {LinkCall::GetLine},
                                        {LinkCall::SetLine},
                                        {LinkCall::GetTimeouts},
                                        {LinkCall::SetTimeouts}};
        EXPECT_EQ(rig.log.calls(),
                  std::vector<LinkCall>(all.begin(), all.begin() + static_cast<long>(c.callsMade)));
    }
}

// The other source's thread is the ring's writer and runs across restarts.
TEST(OpenPort, RingOfAnotherGpsSourceIsLeftAlone) {
    Rig rig;
    rig.link.gpsFromModule = false;
    rig.data.link.gpsRing.writeIndex.store(123);
    rig.data.link.gpsRing.readIndex.store(45);
    EXPECT_TRUE(openPort(rig.link));
    EXPECT_EQ(rig.data.link.gpsRing.writeIndex.load(), 123);
    EXPECT_EQ(rig.data.link.gpsRing.readIndex.load(), 45);
}

TEST(OpenPort, FailedBurstWritesAreIgnored) {
    Rig rig;
    rig.port.writesFail = true;
    EXPECT_TRUE(openPort(rig.link));
    // All 100 writes are tried once although each fails, and openPort still reports success.
    EXPECT_EQ(rig.port.writes.load(), 100);
}

TEST(StopLink, SecondStopClosesNothing) {
    Rig rig;
    ASSERT_TRUE(openPort(rig.link));
    rig.log.clear();

    EXPECT_TRUE(stopLink(rig.link));
    EXPECT_EQ(rig.log.calls(), (std::vector<LinkCall>{{LinkCall::Close, fake::FakeSerialPort::handleGiven}}));
    EXPECT_EQ(rig.link.portHandle, noPortHandle);

    // The first stop cleared portHandle, so there is nothing left to close and the result is
    // false.
    EXPECT_FALSE(stopLink(rig.link));
    EXPECT_EQ(rig.port.closes.load(), 1);
}

TEST(StopLink, AtProgramStartFindsNothingToStop) {
    Rig rig;
    EXPECT_FALSE(stopLink(rig.link));
    EXPECT_TRUE(rig.log.calls().empty());
    EXPECT_EQ(load(rig.link.linkRunning), 0);
}

TEST(StopLink, PortLeftOpenByRefusedSettingsIsClosed) {
    Rig rig;
    rig.port.setLineSucceeds = false;
    EXPECT_FALSE(openPort(rig.link));
    // What counts is the handle that is still held, not the failed openPort, so this stop closes
    // the port and returns true.
    EXPECT_TRUE(stopLink(rig.link));
    EXPECT_EQ(rig.port.closes.load(), 1);
}

TEST(StopLink, FailedCloseIsTriedThreeTimesThenThePortCountsClosed) {
    Rig rig;
    rig.port.closeSucceeds = false;
    ASSERT_TRUE(openPort(rig.link));

    // Here false means that no close succeeded; in the second call it means that there was nothing
    // to close. The handle is given up after the third try, so a later stop leaves the port
    // untouched.
    EXPECT_FALSE(stopLink(rig.link));
    EXPECT_EQ(rig.port.closes.load(), 3);
    EXPECT_EQ(rig.link.portHandle, noPortHandle);

    EXPECT_FALSE(stopLink(rig.link));
    EXPECT_EQ(rig.port.closes.load(), 3);
}

}  // namespace
}  // namespace talvorn
