/*
 * Runs the link's reader on a real thread against a fake port and checks what starting, stopping,
 * refusing and failing leave behind. A typical test builds a rig, opens the port, starts the
 * reader and stops it, in that order. The reader and the test share the port's counters, its hold
 * switch and the flight data, so tests poll with waitUntil instead of assuming progress. One test
 * makes thread creation fail, and the last compares the reader's scheduling with what a probe
 * thread was allowed.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "link/serial_link.h"
#include "serial_link_fakes.h"
#include "support/deadline_wait.h"

namespace talvorn {
namespace {

namespace fake = ::talvorn::testing;

// A reader driven by a fake port that never runs dry, with logging off.
struct StreamingRig {
    explicit StreamingRig(bool topPriority = false) {
        log.enabled = false;
        port.incoming = fake::levelFrames(1, 200);
        port.repeatIncoming = true;
        link.topPriority = topPriority;
    }
    FlightData data;
    fake::CallLog log;
    fake::FakeSerialPort port{log};
    fake::FakeSleeper sleeper{log};
    // Declared after everything it is constructed with: members are built in this order and
    // destroyed in reverse, so the link goes first.
    SensorLink link{data, port, sleeper};
};

// Nothing touches the port once stopLink has returned.
void expectReaderGone(StreamingRig& rig) {
    EXPECT_FALSE(rig.link.readerThread.joinable());
    EXPECT_EQ(load(rig.link.linkRunning), 0);
    const std::int64_t reads = rig.port.reads.load();
    const std::int64_t writes = rig.port.writes.load();
    // The yields give a reader that outlived the stop 1000 chances to run and move a counter.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    EXPECT_EQ(rig.port.reads.load(), reads);
    EXPECT_EQ(rig.port.writes.load(), writes);
}

TEST(ReaderThread, StopRightAfterStartEndsTheReaderForGood) {
    // A race between start and stop shows only under some interleavings, so 200 fresh rigs repeat
    // it.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        StreamingRig rig;
        ASSERT_TRUE(openPort(rig.link));
        ASSERT_TRUE(startReader(rig.link));
        EXPECT_TRUE(stopLink(rig.link));
        expectReaderGone(rig);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(ReaderThread, StopWhileStreamingLeavesTheStoreAlone) {
    StreamingRig rig;
    ASSERT_TRUE(openPort(rig.link));
    ASSERT_TRUE(startReader(rig.link));
    // A watchdog of 15 shows that the reader has handled a frame, so the stop below lands in
    // mid-stream.
    ASSERT_TRUE(fake::waitUntil([&] { return load(rig.data.shell.LinkWatchdog) == 15; }));

    EXPECT_TRUE(stopLink(rig.link));
    expectReaderGone(rig);
    // A reader still running would set it back to 15 within one frame.
    store(rig.data.shell.LinkWatchdog, 0);
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    EXPECT_EQ(load(rig.data.shell.LinkWatchdog), 0);
}

TEST(ReaderThread, StopWaitsForTheIterationInProgress) {
    StreamingRig rig;
    ASSERT_TRUE(openPort(rig.link));
    ASSERT_TRUE(startReader(rig.link));
    rig.port.holdReads = true;
    ASSERT_TRUE(fake::waitUntil([&] { return rig.port.readHeld.load(); }));

    std::atomic<bool> stopped{false};
    std::atomic<bool> result{false};
    // stopLink blocks while the read is held, so it needs a thread of its own; this one must stay
    // free to release the read.
    std::thread stopper([&] {
        result = stopLink(rig.link);
        stopped = true;
    });
    // However long we look, stopLink cannot return while the read is held.
    EXPECT_FALSE(fake::waitUntil([&] { return stopped.load(); }, std::chrono::milliseconds(50)));
    // Release before the join: the other way round both threads would wait for ever.
    rig.port.holdReads = false;
    stopper.join();
    EXPECT_TRUE(result.load());
    expectReaderGone(rig);
}

TEST(ReaderThread, SecondStartAndReopenAreRefusedWhileTheReaderRuns) {
    StreamingRig rig;
    rig.port.incoming.clear();  // silent: the ring is the consumer's alone
    ASSERT_TRUE(openPort(rig.link));
    ASSERT_TRUE(startReader(rig.link));
    // A marker in the ring: 9 must survive both refused calls.
    rig.data.link.gpsRing.readIndex.store(9);

    EXPECT_FALSE(startReader(rig.link));
    EXPECT_FALSE(openPort(rig.link));
    EXPECT_EQ(rig.data.link.gpsRing.readIndex.load(), 9);
    EXPECT_EQ(rig.link.portHandle, fake::FakeSerialPort::handleGiven);
    // The refusals must not disturb the running reader, which goes on polling the silent port.
    EXPECT_TRUE(fake::waitUntil([&] { return rig.port.reads.load() > 100; }));

    EXPECT_TRUE(stopLink(rig.link));
    EXPECT_EQ(rig.port.closes.load(), 1);
    expectReaderGone(rig);
}

// Makes every thread creation fail while it exists.
class ThreadCreationRefused {
  public:
    // Swaps the process-wide default attributes, which apply to a std::thread because it passes
    // none of its own, for a stack of SIZE_MAX / 2 bytes, more than can be mapped.
    ThreadCreationRefused() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t impossible;
        pthread_attr_init(&impossible);
        pthread_attr_setstacksize(&impossible, SIZE_MAX / 2);
        pthread_setattr_default_np(&impossible);
        pthread_attr_destroy(&impossible);
    }
    ~ThreadCreationRefused() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    // A copy would restore and destroy the saved attributes a second time.
    ThreadCreationRefused(const ThreadCreationRefused&) = delete;
    ThreadCreationRefused& operator=(const ThreadCreationRefused&) = delete;

  private:
    pthread_attr_t saved_{};
};

TEST(ReaderThread, FailedCreationClearsRunningAndClosesThePort) {
    StreamingRig rig;
    ASSERT_TRUE(openPort(rig.link));
    {
        const ThreadCreationRefused refused;
        EXPECT_FALSE(startReader(rig.link));
    }
    EXPECT_EQ(load(rig.link.linkRunning), 0);
    EXPECT_EQ(rig.port.closes.load(), 1);
    EXPECT_EQ(rig.link.portHandle, noPortHandle);
    // The failed start has already closed the port, so a stop has nothing to end and the count
    // stays at 1.
    EXPECT_FALSE(stopLink(rig.link));
    EXPECT_EQ(rig.port.closes.load(), 1);
}

bool realTimePermitted() {
    // Alive until asked to stop, so that the change cannot miss it.
    std::jthread probe([](std::stop_token stop) {
        ThreadSleeper sleeper;
        while (!stop.stop_requested()) {
            sleeper.sleepMs(1);
        }
    });
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // The result is computed first; then the probe's destructor requests the stop and joins.
    return pthread_setschedparam(probe.native_handle(), SCHED_FIFO, &param) == 0;
}

TEST(ReaderThread, RunsAtTopRealTimePriorityWhenPermittedAndNormallyOtherwise) {
    const bool permitted = realTimePermitted();
    FlightData data;
    fake::CallLog log;
    log.enabled = false;
    fake::FakeSerialPort port{log};
    fake::BurstSkippingSleeper sleeper;  // real 1 ms pauses: a real-time reader must not spin
    SensorLink link{data, port, sleeper};
    ASSERT_TRUE(openPort(link));
    ASSERT_TRUE(startReader(link));

    int policy = -1;
    sched_param param{};
    // Ask before stopLink: once joined, the handle no longer names a thread.
    ASSERT_EQ(pthread_getschedparam(link.readerThread.native_handle(), &policy, &param), 0);
    if (permitted) {
        EXPECT_EQ(policy, SCHED_FIFO);
        EXPECT_EQ(param.sched_priority, sched_get_priority_max(SCHED_FIFO));
    } else {
        EXPECT_EQ(policy, SCHED_OTHER);
    }
    EXPECT_TRUE(stopLink(link));
}

}  // namespace
}  // namespace talvorn
