// talvorn-replay: offline replay of recorded module streams and NMEA text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "replay_modes.h"

namespace {

constexpr const char* usageText =
    "usage: talvorn-replay --trace FILE\n"
    "       talvorn-replay --nmea FILE [--chunk N]\n"
    "\n"
    "  --trace FILE   decode a recorded module-to-handheld byte stream and print\n"
    "                 one CSV line per completed frame\n"
    "  --nmea FILE    parse NMEA text N bytes at a time (default 100, 1 to 1000)\n"
    "                 and print one CSV line per parse\n"
    "                 (with FILE.jsonl beside FILE.bin, the flight's sidecar, as\n"
    "                 the instrument met it: restarts, trim and heading changes)\n"
    "  FILE may be - for standard input.\n"
    "  --help         show this text\n";

int usageError(const char* problem) {
    std::fprintf(stderr, "talvorn-replay: %s\n", problem);
    std::fputs(usageText, stderr);
    return 2;
}

bool parseChunk(const char* text, int& chunk) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 1000) {
        return false;
    }
    chunk = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    enum class Mode { None, Trace, Nmea } mode = Mode::None;
    const char* path = nullptr;
    int chunk = 100;
    bool chunkGiven = false;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--trace") == 0 || std::strcmp(arg, "--nmea") == 0) {
            if (mode != Mode::None) {
                return usageError("give one of --trace and --nmea, once");
            }
            if (i + 1 >= argc) {
                return usageError("missing FILE after the mode option");
            }
            mode = std::strcmp(arg, "--trace") == 0 ? Mode::Trace : Mode::Nmea;
            path = argv[++i];
        } else if (std::strcmp(arg, "--chunk") == 0) {
            if (i + 1 >= argc || !parseChunk(argv[i + 1], chunk)) {
                return usageError("--chunk takes a whole number from 1 to 1000");
            }
            chunkGiven = true;
            ++i;
        } else {
            char problem[256];
            std::snprintf(problem, sizeof problem, "unknown option '%s'", arg);
            return usageError(problem);
        }
    }
    if (mode == Mode::None) {
        return usageError("no mode given");
    }
    if (chunkGiven && mode != Mode::Nmea) {
        return usageError("--chunk goes with --nmea");
    }

    std::FILE* input = stdin;
    const bool fromStdin = std::strcmp(path, "-") == 0;
    if (!fromStdin) {
        input = std::fopen(path, "rb");
        if (input == nullptr) {
            std::fprintf(stderr, "talvorn-replay: cannot read '%s': %s\n", path, std::strerror(errno));
            return 2;
        }
        // Refuse a directory before any output, rather than failing on the first read.
        struct stat info {};
        if (fstat(fileno(input), &info) == 0 && S_ISDIR(info.st_mode)) {
            std::fclose(input);
            std::fprintf(stderr, "talvorn-replay: cannot read '%s': %s\n", path, std::strerror(EISDIR));
            return 2;
        }
    }
    if (mode == Mode::Trace && !fromStdin && talvorn::flightSidecarPresent(path)) {
        std::fclose(input);
        const int flightStatus = talvorn::runFlightTrace(path, stdout);
        return std::fflush(stdout) != 0 && flightStatus == 0 ? 1 : flightStatus;
    }
    const int status = mode == Mode::Trace ? talvorn::runFrameTrace(input, stdout)
                                           : talvorn::runNmeaTrace(input, stdout, chunk);
    const bool readFailed = std::ferror(input) != 0;
    if (!fromStdin) {
        std::fclose(input);
    }
    if (readFailed) {
        std::fprintf(stderr, "talvorn-replay: error while reading '%s'\n", path);
        return 2;
    }
    if (std::fflush(stdout) != 0) {
        return 1;
    }
    return status;
}
