#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvorn {

// One thread as /proc shows it at one moment.
struct ThreadSample {
    std::int32_t tid = 0;
    std::string name;            // the thread's comm (15 characters at most)
    std::uint64_t cpuTicks = 0;  // utime + stime, clock ticks
    std::int32_t policy = 0;     // SCHED_OTHER 0, SCHED_FIFO 1, SCHED_RR 2 ...
    std::int32_t rtPriority = 0;
};

struct ProcessSample {
    std::int64_t wallNs = 0;            // CLOCK_MONOTONIC
    std::uint64_t processTicks = 0;     // every thread, including those already gone
    std::vector<ThreadSample> threads;  // by tid, ascending
    std::int64_t vmRssKiB = -1;
    std::int64_t vmHwmKiB = -1;
};

// The fields of one /proc/.../stat line. The name sits between the first '('
// and the last ')', since a thread may call itself anything, ')' included.
struct StatFields {
    std::string name;
    std::uint64_t cpuTicks = 0;
    std::int32_t policy = 0;
    std::int32_t rtPriority = 0;
};

bool parseStatLine(std::string_view text, StatFields& fields);

// VmRSS and VmHWM from /proc/<pid>/status (kiB); false if either is absent.
bool parseStatusMemory(std::string_view text, std::int64_t& rssKiB, std::int64_t& hwmKiB);

// False once the process is gone.
bool sampleProcess(pid_t pid, ProcessSample& sample);

struct ThreadUsage {
    std::string name;
    std::string role;  // "main", "SCHED_FIFO 99" (a real-time thread) or ""
    double cpuMsPerS = 0.0;
};

// Processor time of every thread alive at `last`, per second of wall time
// between the samples; a thread not yet in `first` counts from zero.
std::vector<ThreadUsage> threadUsage(const ProcessSample& first, const ProcessSample& last, pid_t pid,
                                     double ticksPerS);

}  // namespace talvorn
