/*
 * Measures how much processor time the sensor link's reader thread takes on a pseudo-terminal,
 * first with a quiet line and then with a steady stream of frames. The link opens the slave end
 * through its normal port code, while helper threads on the master end play the module: one
 * swallows what the link sends, the other writes frames at the chosen rate. Samples of wall time
 * and of two processor-time sources are taken around both phases, and their differences are
 * printed. The reader must be named and its clock fetched before the first sample, and it must
 * still run at the last one.
 */
#include "reader_cpu_run.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/instrument.h"
#include "common/flight_data.h"
#include "common/gps_ring.h"
#include "common/sensor_frame.h"
#include "link/serial_link.h"
#include "posix/thread_sleeper.h"

namespace talvorn {

namespace {

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    // Nanoseconds are scaled to a fraction, so 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The 1 ms pauses of the reader loop are real; the 5 s wake-up burst is not
// what is being measured.
class LoopOnlySleeper final : public Sleeper {
  public:
    void sleepMs(std::int32_t milliseconds) override {
        // Pauses of wakeUpPauseMs or longer return at once; shorter ones are slept in full.
        // Skipping the short ones too would turn the reader loop into a busy loop and spoil the
        // measurement.
        if (milliseconds < wakeUpPauseMs) {
            real_.sleepMs(milliseconds);
        }
    }

  private:
    ThreadSleeper real_;
};

// Serves both to name the thread and to find it again under /proc, so the two places must share
// it. Linux limits a thread name to 15 characters; a longer one would be refused and procStatCpu
// would find no match.
constexpr const char* readerName = "tv-reader";

// utime + stime of the task named readerName, in seconds, from /proc.
double procStatCpu() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1.0;
    }
    // Stays -1.0 when no task carries the name or its stat line cannot be parsed.
    double cpu = -1.0;
    while (const dirent* entry = readdir(tasks)) {
        // Skips the "." and ".." entries; the other names here are thread ids.
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        char name[64] = {};
        if (FILE* comm = std::fopen((base + "/comm").c_str(), "r")) {
            if (std::fgets(name, sizeof name, comm) == nullptr) {
                name[0] = '\0';
            }
            std::fclose(comm);
        }
        // The kernel ends comm with a newline, which would make the comparison below fail.
        name[std::strcspn(name, "\n")] = '\0';
        if (std::strcmp(name, readerName) != 0) {
            continue;
        }
        if (FILE* stat = std::fopen((base + "/stat").c_str(), "r")) {
            char line[1024] = {};
            if (std::fgets(line, sizeof line, stat) != nullptr) {
                // Fields after the parenthesised name: state is field 3,
                // utime and stime are fields 14 and 15.
                const char* after = std::strrchr(line, ')');
                // The thread name may itself hold spaces or parentheses, so counting starts at the
                // last closing one. Adding 2 steps over it and the blank to field 3; the eleven
                // skipped conversions cover fields 3 to 13.
                unsigned long long utime = 0;
                unsigned long long stime = 0;
                if (after != nullptr &&
                    std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                                &stime) == 2) {
                    // Both counters are in clock ticks: with 100 ticks per second, 30 + 12 ticks
                    // give 0.42 s. This is coarser than the thread clock and serves as a
                    // cross-check.
                    cpu = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
                }
            }
            std::fclose(stat);
        }
    }
    closedir(tasks);
    return cpu;
}

struct Sample {
    double wall;
    double cpu;      // thread CPU clock
    double statCpu;  // /proc/self/task/*/stat
};

Sample sample(clockid_t readerClock) {
    return Sample{seconds(CLOCK_MONOTONIC), seconds(readerClock), procStatCpu()};
}

SensorFrameBytes frameBytes(std::uint8_t gpsByte) {
    // A single slot is filled, so a decoded frame puts one byte in the ring and drainRing's count
    // equals a frame count.
    GpsSlots gps = emptyGpsSlots;
    gps[0] = gpsByte;
    return makeSensorFrame({0x8000, 0x8000, 0x8000, 2000, 1000, 1000}, 200, gps);
}

// One GPS byte per frame: draining the ring counts the decoded frames.
std::int64_t drainRing(GpsRing& ring) {
    std::int64_t taken = 0;
    std::uint8_t byte = 0;
    while (takeGpsByte(ring, byte)) {
        ++taken;
    }
    return taken;
}

void report(const char* phase, const Sample& from, const Sample& to, const char* extra) {
    const double wall = to.wall - from.wall;
    const double cpu = to.cpu - from.cpu;
    const double statCpu = to.statCpu - from.statCpu;
    // Shares are of one processor: 0.05 s of reader time over 10 s of wall time prints as 0.50 %.
    std::printf("%-7s reader cpu %.3f s over %.3f s = %.2f %% (proc stat %.2f %%)%s\n", phase, cpu, wall,
                100.0 * cpu / wall, 100.0 * statCpu / wall, extra);
}

}  // namespace

int runReaderCpu(const ReaderCpuOptions& options) {
    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    if (openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "talvorn-reader-cpu: cannot create a pseudo-terminal: %s\n",
                     std::strerror(errno));
        return 1;
    }

    // The instrument's link alone, on the port the composition root makes.
    FlightData data;
    InstrumentOptions instrument;
    instrument.device = slaveName;
    const std::unique_ptr<SerialPort> port = makeModulePort(instrument);
    LoopOnlySleeper sleeper;
    SensorLink link(data, *port, sleeper);
    if (!openPort(link) || !startReader(link)) {
        std::fprintf(stderr, "talvorn-reader-cpu: cannot open %s as the sensor port\n", slaveName);
        return 1;
    }
    pthread_setname_np(link.readerThread.native_handle(), readerName);
    clockid_t readerClock{};
    // The clock belongs to the reader thread, so samples from it have to be taken before stopLink
    // ends that thread.
    pthread_getcpuclockid(link.readerThread.native_handle(), &readerClock);
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(link.readerThread.native_handle(), &policy, &param);

    // The module side: swallow the keep-alive bytes so the line never fills.
    std::atomic<bool> running{true};
    std::atomic<std::int64_t> keepAlives{0};
    std::thread module([&] {
        std::uint8_t buffer[256];
        while (running.load()) {
            pollfd ready{master, POLLIN, 0};
            // The 20 ms timeout lets the loop notice a cleared running flag even when the link
            // sends nothing.
            if (poll(&ready, 1, 20) > 0) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) {
                    keepAlives.fetch_add(n);
                }
            }
        }
    });

    std::printf("reader thread on %s, %s priority %d, %lld s per phase\n", slaveName,
                policy == SCHED_FIFO ? "SCHED_FIFO" : "normal", param.sched_priority,
                static_cast<long long>(options.phaseSeconds));
    // Bytes swallowed before the idle phase are subtracted later, so the printed count covers that
    // phase alone.
    const std::int64_t burstAndEarly = keepAlives.load();

    const Sample idleFrom = sample(readerClock);
    std::this_thread::sleep_for(std::chrono::seconds(options.phaseSeconds));
    const Sample idleTo = sample(readerClock);
    char extra[160];
    std::snprintf(extra, sizeof extra, ", %lld bytes to the module",
                  static_cast<long long>(keepAlives.load() - burstAndEarly));
    report("idle", idleFrom, idleTo, extra);

    std::atomic<std::int64_t> framesSent{0};
    std::thread writer([&] {
        const SensorFrameBytes frame = frameBytes('G');
        const double start = seconds(CLOCK_MONOTONIC);
        const std::int64_t total = options.phaseSeconds * options.rateHz;
        for (std::int64_t i = 0; i < total; ++i) {
            // Due times are computed from the start rather than from the previous frame, so a late
            // wake-up does not shift the rest. At 443 frames per second, frame 443 is due exactly
            // 1 s after the start.
            const double due = start + static_cast<double>(i) / static_cast<double>(options.rateHz);
            timespec at{};
            at.tv_sec = static_cast<time_t>(due);
            at.tv_nsec = static_cast<long>((due - static_cast<double>(at.tv_sec)) * 1e9);
            // The deadline is absolute, so a sleep cut short by a signal can be repeated without
            // lengthening it.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            if (write(master, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
                break;
            }
            framesSent.fetch_add(1);
        }
    });
    drainRing(data.link.gpsRing);
    const Sample streamFrom = sample(readerClock);
    std::int64_t decoded = 0;
    const double giveUpAfter = static_cast<double>(options.phaseSeconds + 5);
    // Normally ends once the whole count is sent, 4430 frames with the defaults. The time limit
    // covers a writer that stopped early on a failed or partial write, since its count would not
    // get there.
    while (framesSent.load() < options.phaseSeconds * options.rateHz &&
           seconds(CLOCK_MONOTONIC) - streamFrom.wall < giveUpAfter) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Draining every 10 ms or so keeps the ring from filling up; at 443 frames per second a
        // pass finds four or five bytes.
        decoded += drainRing(data.link.gpsRing);
    }
    writer.join();
    // Sampled before the 100 ms wait, so that this pause does not dilute the percentage, while
    // frames decoded during it still count.
    const Sample streamTo = sample(readerClock);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last frames in flight
    decoded += drainRing(data.link.gpsRing);
    std::snprintf(extra, sizeof extra, ", %lld frames sent, %lld decoded, LinkWatchdog %d",
                  static_cast<long long>(framesSent.load()), static_cast<long long>(decoded),
                  load(data.shell.LinkWatchdog));
    report("stream", streamFrom, streamTo, extra);

    // The module thread is still emptying the line while the link stops; it is told to end
    // afterwards, and joined before the master it reads from is closed.
    stopLink(link);
    running = false;
    module.join();
    close(master);
    close(slave);
    return 0;
}

}  // namespace talvorn
