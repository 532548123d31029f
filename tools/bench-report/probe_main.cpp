// talvorn-probe: runs a program and measures, per thread, the processor time
// it takes per second of wall time over a window, and its resident memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "figure_writer.h"
#include "process_sampling.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-probe --label KEY --settle S --seconds S [--log FILE] -- PROGRAM [ARGS...]\n";

constexpr const char* description =
    "Starts PROGRAM, waits --settle seconds, then measures for --seconds and\n"
    "prints one JSON object: label, flight_s, process_cpu_ms_per_s, threads\n"
    "(each with name, role and cpu_ms_per_s), vmrss_start_kib (at the window's\n"
    "start), vmrss_kib, vmhwm_kib, messages\n"
    "(the program's 'MESSAGE' lines), first_message and exit_status; or label\n"
    "and failed. PROGRAM is expected to end by itself; it is stopped 10 s\n"
    "after the window if not.\n"
    "\n"
    "Exit status: 0 measured, 1 the program ended early or could not be\n"
    "measured, 2 bad arguments.";

int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-probe: %s\n", problem.c_str());
    return 2;
}

bool parseSeconds(const char* text, double low, double& value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(parsed >= low) || parsed > 86400.0) {
        return false;
    }
    value = parsed;
    return true;
}

// Sleeps until `deadline`; false at once, with the child reaped and its
// status in `status`, if it has ended.
bool waitWhileRunning(pid_t child, std::chrono::steady_clock::time_point deadline, int& status,
                      bool& reaped) {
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
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
}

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

int main(int argc, char** argv) {
    // Everything after "--" is the program's own, never read as options here.
    int programAt = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            programAt = i + 1;
            break;
        }
    }
    CLI::App app;
    describeProgram(app, usage, description);
    std::string label;
    std::string settleText;
    std::string windowText;
    std::string logPath;
    app.add_option("--label", label, "names the measurement, e.g. instrument.100")->type_name("KEY");
    app.add_option("--settle", settleText, "seconds before the window (start-up, calibration)")
        ->type_name("S");
    app.add_option("--seconds", windowText, "length of the window")->type_name("S");
    app.add_option("--log", logPath,
                   "the program's standard output and error (default: a temporary file, removed at the end)")
        ->type_name("FILE");
    std::string problem;
    const int ownArgs = programAt < 0 ? argc : programAt - 1;
    const CommandLineOutcome outcome = parseCommandLine(app, ownArgs, argv, problem);
    const int answered = answerCommandLine(app, outcome, problem, "talvorn-probe");
    if (answered >= 0) {
        return answered;
    }
    if (given(app, "--label") && (label.empty() || label.find_first_of(" \t\n") != std::string::npos)) {
        return usageError("--label takes one word");
    }
    double settleS = -1.0;
    double windowS = -1.0;
    if (given(app, "--settle") && !parseSeconds(settleText.c_str(), 0.0, settleS)) {
        return usageError("--settle takes seconds from 0 to 86400");
    }
    if (given(app, "--seconds") && !parseSeconds(windowText.c_str(), 0.1, windowS)) {
        return usageError("--seconds takes seconds from 0.1 to 86400");
    }
    if (label.empty()) {
        return usageError("--label KEY is required");
    }
    if (settleS < 0.0 || windowS < 0.0) {
        return usageError("--settle and --seconds are required");
    }
    if (programAt < 0 || programAt >= argc) {
        return usageError("no program given after --");
    }

    bool temporaryLog = false;
    if (logPath.empty()) {
        const char* folder = std::getenv("TMPDIR");
        std::string name =
            std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/talvorn-probe-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            std::fprintf(stderr, "talvorn-probe: cannot make a temporary log file in %s\n", name.c_str());
            return 1;
        }
        close(fd);
        logPath = name;
        temporaryLog = true;
    }
    const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0) {
        return usageError("cannot write '" + logPath + "'");
    }

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "talvorn-probe: fork failed\n");
        return 1;
    }
    if (child == 0) {
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        execvp(argv[programAt], argv + programAt);
        std::fprintf(stderr, "talvorn-probe: cannot run '%s': %s\n", argv[programAt], std::strerror(errno));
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
    const bool measured = waitWhileRunning(child, started + seconds(settleS), status, reaped) &&
                          sampleProcess(child, first) &&
                          waitWhileRunning(child, started + seconds(settleS + windowS), status, reaped) &&
                          sampleProcess(child, last);
    // The program ends by itself; give it time, then insist. The child is
    // only signalled while unreaped, so its pid cannot have been reused.
    const auto now = [] { return std::chrono::steady_clock::now(); };
    if (waitWhileRunning(child, now() + std::chrono::seconds(10), status, reaped)) {
        kill(child, SIGTERM);
        if (waitWhileRunning(child, now() + std::chrono::seconds(3), status, reaped)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }

    std::string firstMessage;
    const int messages = scanMessages(logPath, firstMessage);
    if (temporaryLog) {
        std::remove(logPath.c_str());
    }
    FigureWriter figures(label);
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
    figures.whole("vmhwm_kib", last.vmHwmKiB);
    figures.whole("messages", messages);
    if (messages > 0) {
        figures.text("first_message", firstMessage);
    }
    figures.whole("exit_status", exitCodeOf(status));
    std::fputs(figures.finish().c_str(), stdout);
    return 0;
}
