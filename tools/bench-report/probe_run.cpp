/*
 * Runs a program as a child process with its output in a log, samples it at both ends of a time
 * window and prints the differences as rates in one JSON object. The child passes through fixed
 * stages: settle, first sample, window, last sample, then ten seconds to end before it is
 * signalled. `status` and `reaped` are shared by all the waits, so that the child is collected
 * once and never signalled afterwards. The log is scanned only after that, and a temporary one is
 * then deleted.
 */
#include "probe_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "figure_writer.h"
#include "process_sampling.h"

namespace talvorn {

namespace {

// Sleeps until `deadline`; false at once, with the child reaped and its
// status in `status`, if it has ended.
bool waitWhileRunning(pid_t child, std::chrono::steady_clock::time_point deadline, int& status,
                      bool& reaped) {
    // The child is checked before the clock, so an exit is noticed even when the deadline has
    // already passed. Once `reaped` is set, later calls return false without another waitpid.
    for (;;) {
        if (!reaped && waitpid(child, &status, WNOHANG) == child) {
            reaped = true;
        }
        if (reaped) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return true;
        }
        // Naps of at most 20 ms keep the delay in noticing an exit short; the last one is cut to
        // what remains before the deadline.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
}

// Follows the shell's convention for signals: a program ended by SIGTERM (15) gives 143. A status
// that is neither an exit nor a signal gives -1.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Counts the program's message-box lines and keeps the first.
int scanMessages(const std::string& logPath, std::string& first) {
    std::FILE* log = std::fopen(logPath.c_str(), "r");
    if (log == nullptr) {
        return 0;
    }
    int count = 0;
    char line[512];
    // fgets takes at most 511 characters at a time, so a longer first message is kept only up to
    // there.
    while (std::fgets(line, sizeof line, log) != nullptr) {
        if (std::strncmp(line, "MESSAGE ", 8) == 0) {
            if (count == 0) {
                first = line;
                while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) {
                    first.pop_back();
                }
            }
            ++count;
        }
    }
    std::fclose(log);
    return count;
}

}  // namespace

int runProbe(const ProbeOptions& options) {
    std::string logPath = options.logPath;
    bool temporaryLog = false;
    if (logPath.empty()) {
        // An empty TMPDIR is treated like an unset one.
        const char* folder = std::getenv("TMPDIR");
        std::string name =
            std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/talvorn-probe-XXXXXX";
        // mkstemp creates the file and writes the name it chose over the X's, so `name` must be a
        // modifiable string. The descriptor is closed again because both kinds of log are opened
        // by path below.
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            std::fprintf(stderr, "talvorn-probe: cannot make a temporary log file in %s\n", name.c_str());
            return 1;
        }
        close(fd);
        logPath = name;
        temporaryLog = true;
    }
    // O_TRUNC drops the messages of an earlier run, which would otherwise be counted. O_CLOEXEC
    // closes this descriptor at exec; the copies dup2 makes do not inherit the flag and stay open
    // as the program's output.
    const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0) {
        std::fprintf(stderr, "talvorn-probe: cannot write '%s'\n", logPath.c_str());
        return 2;
    }

    // execvp needs an array ending in a null pointer. The pointers borrow from options.program,
    // which must not change before the exec.
    std::vector<char*> programArgs;
    for (const std::string& arg : options.program) {
        programArgs.push_back(const_cast<char*>(arg.c_str()));
    }
    programArgs.push_back(nullptr);
    // Taken before the fork, so the settle time includes the program's launch.
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "talvorn-probe: fork failed\n");
        return 1;
    }
    if (child == 0) {
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        // execvp returns only on failure. The message then goes to the log, as stderr already
        // points there, and _exit leaves without flushing output buffers copied from the parent.
        // The parent sees status 127.
        execvp(programArgs[0], programArgs.data());
        std::fprintf(stderr, "talvorn-probe: cannot run '%s': %s\n", programArgs[0], std::strerror(errno));
        _exit(127);
    }
    close(logFd);

    const auto seconds = [](double s) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(s));
    };
    int status = 0;
    bool reaped = false;
    ProcessSample first;
    ProcessSample last;
    // Each step runs only if the one before succeeded. Both deadlines count from `started`, so the
    // time the first sample takes does not push the window back: with 5 s to settle and a window
    // of 30 s, the samples are due at 5 s and 35 s.
    const bool measured =
        waitWhileRunning(child, started + seconds(options.settleS), status, reaped) &&
        sampleProcess(child, first) &&
        waitWhileRunning(child, started + seconds(options.settleS + options.windowS), status, reaped) &&
        sampleProcess(child, last);
    // The program ends by itself; give it time, then insist. The child is
    // only signalled while unreaped, so its pid cannot have been reused.
    const auto now = [] { return std::chrono::steady_clock::now(); };
    if (waitWhileRunning(child, now() + std::chrono::seconds(10), status, reaped)) {
        // SIGTERM gives the program 3 s to shut down. SIGKILL cannot be caught or ignored, so the
        // wait after it may block.
        kill(child, SIGTERM);
        if (waitWhileRunning(child, now() + std::chrono::seconds(3), status, reaped)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }

    std::string firstMessage;
    // Scanned after the child has been reaped, so messages from its shutdown count as well; the
    // temporary log can be removed only after this.
    const int messages = scanMessages(logPath, firstMessage);
    if (temporaryLog) {
        std::remove(logPath.c_str());
    }
    FigureWriter figures(options.label);
    if (!measured) {
        const double aliveS =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char why[160];
        std::snprintf(why, sizeof why,
                      "the program ended after %.1f s with status %d, before the window was over", aliveS,
                      exitCodeOf(status));
        figures.text("failed", why);
        std::fputs(figures.finish().c_str(), stdout);
        std::fprintf(stderr, "talvorn-probe: %s\n", why);
        return 1;
    }

    const double ticksPerS = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Rates use the time that really passed between the samples, not the window asked for. At 100
    // ticks per second, 240 ticks over 30 s are 2.4 s of processor time, or 80 ms/s.
    const double wallS = static_cast<double>(last.wallNs - first.wallNs) / 1e9;
    figures.number("flight_s", wallS);
    figures.number("process_cpu_ms_per_s",
                   static_cast<double>(last.processTicks - first.processTicks) / ticksPerS * 1000.0 / wallS);
    figures.startArray("threads");
    for (const ThreadUsage& thread : threadUsage(first, last, child, ticksPerS)) {
        figures.startObject();
        figures.text("name", thread.name);
        if (!thread.role.empty()) {
            figures.text("role", thread.role);
        }
        figures.number("cpu_ms_per_s", thread.cpuMsPerS);
        figures.endObject();
    }
    figures.endArray();
    figures.whole("vmrss_start_kib", first.vmRssKiB);
    figures.whole("vmrss_kib", last.vmRssKiB);
    // The peak covers the program's whole life up to the last sample, start-up included, not just
    // the window.
    figures.whole("vmhwm_kib", last.vmHwmKiB);
    figures.whole("messages", messages);
    if (messages > 0) {
        figures.text("first_message", firstMessage);
    }
    // Reported but not judged: a program that had to be stopped after the window still counts as
    // measured.
    figures.whole("exit_status", exitCodeOf(status));
    std::fputs(figures.finish().c_str(), stdout);
    return 0;
}

}  // namespace talvorn
