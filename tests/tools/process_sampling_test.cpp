/*
 * Checks how process figures are taken from /proc: the parsers of the stat line and of the memory
 * lines in status get made-up text, threadUsage gets two made-up samples, and a last test samples
 * the running test process itself. Times are in clock ticks until threadUsage turns the difference
 * of two samples into milliseconds of CPU per second of wall time.
 */
#include "process_sampling.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <string>

namespace talvorn {
namespace {

// A stat line as proc(5) lays it out: 52 fields, utime and stime 14 and 15,
// rt_priority and policy 40 and 41.
std::string statLine(const std::string& name, int utime, int stime, int rtPriority, int policy) {
    // Fields 1 to 3 are the pid, the name and the state, so the loop starts at 4. Each field not
    // set by an argument holds its own number, which shows in a failure which column was read by
    // mistake.
    std::string line = "4242 (" + name + ") S";
    for (int field = 4; field <= 52; ++field) {
        int value = field;
        if (field == 14) value = utime;
        if (field == 15) value = stime;
        if (field == 40) value = rtPriority;
        if (field == 41) value = policy;
        // Appended in two steps: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
        line += ' ';
        line += std::to_string(value);
    }
    return line + "\n";
}

TEST(ProcessSampling, StatLineNameMayHoldSpacesAndParentheses) {
    StatFields fields;
    // The name ends at the last closing parenthesis of the line; stopping at the first would give
    // "we " and shift the fields after it. The ticks are utime plus stime, 120 + 30 = 150.
    ASSERT_TRUE(parseStatLine(statLine("we ) ird (x)", 120, 30, 99, SCHED_FIFO), fields));
    EXPECT_EQ(fields.name, "we ) ird (x)");
    EXPECT_EQ(fields.cpuTicks, 150u);
    EXPECT_EQ(fields.rtPriority, 99);
    EXPECT_EQ(fields.policy, SCHED_FIFO);
}

TEST(ProcessSampling, RefusesStatLinesWithoutTheTimes) {
    StatFields fields;
    EXPECT_FALSE(parseStatLine("", fields));
    EXPECT_FALSE(parseStatLine("4242 talvorn S 1 2 3", fields));
    // Ends with field 13, one short of utime; the next line has utime but it is not a number.
    EXPECT_FALSE(parseStatLine("4242 (talvorn) S 1 2 3 4 5 6 7 8 9 10", fields));
    EXPECT_FALSE(parseStatLine("4242 (talvorn) S 4 5 6 7 8 9 10 11 12 13 x 15", fields));
    // An old kernel without policy still gives the times.
    ASSERT_TRUE(parseStatLine("4242 (old) S 4 5 6 7 8 9 10 11 12 13 7 8 16", fields));
    // Fields 14 and 15 are 7 and 8, so the sum is 15.
    EXPECT_EQ(fields.cpuTicks, 15u);
    EXPECT_EQ(fields.policy, 0);
}

TEST(ProcessSampling, StatusGivesResidentAndPeakMemory) {
    std::int64_t rss = 0;
    std::int64_t hwm = 0;
    ASSERT_TRUE(parseStatusMemory("Name:\ttalvorn\nVmHWM:\t   14336 kB\nVmRSS:\t   13248 kB\nThreads:\t3\n",
                                  rss, hwm));
    EXPECT_EQ(rss, 13248);
    EXPECT_EQ(hwm, 14336);
    // Both values are needed: one alone is refused, and so is a label that merely starts with
    // VmRSS.
    EXPECT_FALSE(parseStatusMemory("VmRSS:\t13248 kB\n", rss, hwm));
    EXPECT_FALSE(parseStatusMemory("VmRSSX:\t1 kB\nVmHWM:\t2 kB\n", rss, hwm));
}

TEST(ProcessSampling, UsageIsPerSecondOfWallTimeAndNewThreadsCountFromZero) {
    ProcessSample first;
    first.wallNs = 1000000000;
    first.threads = {{100, "talvorn", 50, 0, 0}, {101, "reader", 400, SCHED_FIFO, 99}};
    ProcessSample last;
    last.wallNs = 3000000000;  // 2 s later, at 100 ticks per second
    last.threads = {{100, "talvorn", 70, 0, 0}, {101, "reader", 420, SCHED_FIFO, 99}, {105, "late", 6, 0, 0}};
    // Arguments are the pid, whose thread gets the role "main", and the ticks per second. Thread
    // 100 used 20 ticks, or 200 ms, in 2 s: 100 ms per second. Thread 105 is absent from the first
    // sample, so its 6 ticks count in full: 60 ms in 2 s gives 30.
    const std::vector<ThreadUsage> usage = threadUsage(first, last, 100, 100.0);
    ASSERT_EQ(usage.size(), 3u);
    EXPECT_EQ(usage[0].role, "main");
    EXPECT_DOUBLE_EQ(usage[0].cpuMsPerS, 100.0);
    EXPECT_EQ(usage[1].role, "SCHED_FIFO 99");
    EXPECT_DOUBLE_EQ(usage[1].cpuMsPerS, 100.0);
    EXPECT_EQ(usage[2].name, "late");
    EXPECT_EQ(usage[2].role, "");
    EXPECT_DOUBLE_EQ(usage[2].cpuMsPerS, 30.0);
}

TEST(ProcessSampling, SamplesThisProcess) {
    ProcessSample sample;
    ASSERT_TRUE(sampleProcess(getpid(), sample));
    ASSERT_FALSE(sample.threads.empty());
    // On Linux the main thread's id equals the process id, and it is expected first.
    EXPECT_EQ(sample.threads.front().tid, getpid());
    EXPECT_FALSE(sample.threads.front().name.empty());
    EXPECT_GT(sample.vmRssKiB, 0);
    EXPECT_GE(sample.vmHwmKiB, sample.vmRssKiB);
}

}  // namespace
}  // namespace talvorn
