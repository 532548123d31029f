/*
 * Samples a process's processor time and memory from /proc and turns two such samples into a usage
 * rate per thread. sampleProcess reads the process's own stat, then its status, then one stat for
 * each task directory; parseStatLine serves both kinds of stat line and parseStatusMemory the
 * status text. threadUsage pairs the threads of an earlier and a later sample by tid and divides
 * the difference in ticks by the wall time between them. Nothing is kept between calls, so the
 * caller holds both samples and supplies the tick rate.
 */
#include "process_sampling.h"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace talvorn {
namespace {

// Reads until fread returns 0 instead of asking for the size first, because /proc files report a
// size of 0. An empty result counts as failure, so callers never parse an empty text.
bool readSmallFile(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    char buffer[4096];
    text.clear();
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, count);
    }
    std::fclose(file);
    return !text.empty();
}

// Field `number` of a stat line, counted as proc(5) counts them (1 = pid).
bool statField(std::string_view afterName, int number, std::uint64_t& value) {
    // afterName starts at field 3.
    int field = 3;
    std::size_t at = 0;
    while (at < afterName.size()) {
        while (at < afterName.size() && afterName[at] == ' ') {
            ++at;
        }
        std::size_t end = afterName.find(' ', at);
        if (end == std::string_view::npos) {
            end = afterName.size();
        }
        if (field == number) {
            const char* first = afterName.data() + at;
            const char* last = afterName.data() + end;
            const auto result = std::from_chars(first, last, value);
            // The whole field must be a number: the state letter in field 3, or a negative value,
            // makes this false rather than yielding a partial result.
            return result.ec == std::errc() && result.ptr == last;
        }
        ++field;
        at = end;
    }
    return false;
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Walks the text line by line and stops at the first line that starts with the key and a colon. A
// number that cannot be parsed leaves kib as it was.
bool statusValue(std::string_view text, std::string_view key, std::int64_t& kib) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(at, end - at);
        // The colon must follow the key directly, so that a longer name with the same beginning
        // does not match.
        if (line.substr(0, key.size()) == key && line.size() > key.size() && line[key.size()] == ':') {
            std::size_t digits = key.size() + 1;
            while (digits < line.size() && (line[digits] == ' ' || line[digits] == '\t')) {
                ++digits;
            }
            const char* first = line.data() + digits;
            const char* last = line.data() + line.size();
            const auto result = std::from_chars(first, last, kib);
            // Only the start of the rest has to be a number, since the line goes on with its unit:
            // "VmRSS:   5120 kB" gives 5120.
            return result.ec == std::errc() && result.ptr != first;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace

// Leaves fields untouched when it returns false, because everything that can fail is checked
// before the first assignment.
bool parseStatLine(std::string_view text, StatFields& fields) {
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return false;
    }
    // The rest begins after the name, so spaces inside a thread's name cannot shift the field
    // numbers.
    std::string_view rest = text.substr(close + 1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) {
        rest.remove_suffix(1);
    }
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    std::uint64_t rtPriority = 0;
    std::uint64_t policy = 0;
    if (!statField(rest, 14, utime) || !statField(rest, 15, stime)) {
        return false;
    }
    fields.name = std::string(text.substr(open + 1, close - open - 1));
    fields.cpuTicks = utime + stime;
    // Kernels older than 2.6 lack these two; they only label the threads.
    fields.rtPriority = statField(rest, 40, rtPriority) ? static_cast<std::int32_t>(rtPriority) : 0;
    fields.policy = statField(rest, 41, policy) ? static_cast<std::int32_t>(policy) : 0;
    return true;
}

bool parseStatusMemory(std::string_view text, std::int64_t& rssKiB, std::int64_t& hwmKiB) {
    return statusValue(text, "VmRSS", rssKiB) && statusValue(text, "VmHWM", hwmKiB);
}

bool sampleProcess(pid_t pid, ProcessSample& sample) {
    const std::string base = "/proc/" + std::to_string(pid);
    // Clears what an earlier call left, so a reused sample starts with no threads and with both
    // memory figures at -1.
    sample = ProcessSample{};
    sample.wallNs = monotonicNs();
    std::string text;
    StatFields fields;
    if (!readSmallFile(base + "/stat", text) || !parseStatLine(text, fields)) {
        return false;
    }
    sample.processTicks = fields.cpuTicks;
    if (readSmallFile(base + "/status", text)) {
        // The result is ignored on purpose of the defaults: a figure that is not found stays at -1
        // and the sample still succeeds.
        parseStatusMemory(text, sample.vmRssKiB, sample.vmHwmKiB);
    }
    DIR* tasks = opendir((base + "/task").c_str());
    if (tasks == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(tasks)) {
        std::int32_t tid = 0;
        const char* name = entry->d_name;
        const char* end = name + std::char_traits<char>::length(name);
        const auto result = std::from_chars(name, end, tid);
        // Skips "." and ".." as well as any other entry whose name is not entirely a number.
        if (result.ec != std::errc() || result.ptr != end) {
            continue;
        }
        if (!readSmallFile(base + "/task/" + name + "/stat", text) || !parseStatLine(text, fields)) {
            continue;  // ended while we looked
        }
        sample.threads.push_back({tid, fields.name, fields.cpuTicks, fields.policy, fields.rtPriority});
    }
    closedir(tasks);
    std::sort(sample.threads.begin(), sample.threads.end(),
              [](const ThreadSample& a, const ThreadSample& b) { return a.tid < b.tid; });
    return true;
}

std::vector<ThreadUsage> threadUsage(const ProcessSample& first, const ProcessSample& last, pid_t pid,
                                     double ticksPerS) {
    std::vector<ThreadUsage> usage;
    const double wallS = static_cast<double>(last.wallNs - first.wallNs) / 1e9;
    for (const ThreadSample& thread : last.threads) {
        std::uint64_t before = 0;
        for (const ThreadSample& earlier : first.threads) {
            // The tick comparison keeps the unsigned subtraction below from wrapping. An earlier
            // entry with more ticks than now cannot be the same thread, so its tid was reused and
            // the count starts from zero.
            if (earlier.tid == thread.tid && earlier.cpuTicks <= thread.cpuTicks) {
                before = earlier.cpuTicks;
            }
        }
        ThreadUsage entry;
        entry.name = thread.name;
        if (thread.tid == pid) {
            entry.role = "main";
        } else if (thread.policy == SCHED_FIFO) {
            entry.role = "SCHED_FIFO " + std::to_string(thread.rtPriority);
        } else if (thread.policy == SCHED_RR) {
            entry.role = "SCHED_RR " + std::to_string(thread.rtPriority);
        }
        // With 100 ticks per second, 250 ticks before and 300 now are 0.5 s of processor time;
        // over 2 s of wall time that is 250 ms/s.
        const double seconds = static_cast<double>(thread.cpuTicks - before) / ticksPerS;
        entry.cpuMsPerS = wallS > 0.0 ? seconds * 1000.0 / wallS : 0.0;
        usage.push_back(entry);
    }
    return usage;
}

}  // namespace talvorn
