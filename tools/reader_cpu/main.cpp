// talvorn-reader-cpu: the reader thread's processor use on a pseudo-terminal,
// first with a silent module, then with one streaming frames.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "common/option_numbers.h"
#include "reader_cpu_run.h"

namespace {

using namespace talvorn;

// Reads a phase length and a frame rate from the command line and passes them to runReaderCpu,
// whose result becomes the exit status. Parsing is settled first, and only then are the given
// texts range-checked and stored.
constexpr const char* usage = "usage: talvorn-reader-cpu [--seconds N] [--rate FRAMES]\n";

int usageError(const char* problem) {
    std::fprintf(stderr, "talvorn-reader-cpu: %s\n", problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(app, usage);
    std::string secondsText;
    std::string rateText;
    app.add_option("--seconds", secondsText, "length of each phase, 1 to 3600 (default 10)")->type_name("N");
    app.add_option("--rate", rateText, "frames per second in the streaming phase, 1 to 4000 (default 443)")
        ->type_name("FRAMES");
    std::string problem;
    const CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    // Names the first leftover argument in place of the parser's own text, so a stray word such as
    // extra is reported as "unknown argument extra". This must come before answerCommandLine,
    // which receives the problem text.
    if (outcome == CommandLineOutcome::Bad && !app.remaining().empty()) {
        problem = "unknown argument " + app.remaining().front();
    }
    const int answered = answerCommandLine(app, outcome, problem, "talvorn-reader-cpu");
    if (answered >= 0) {
        return answered;
    }
    ReaderCpuOptions options;
    std::uint64_t number = 0;
    // Without the option the field keeps the default in ReaderCpuOptions, so the default quoted in
    // the help text has to be kept equal to it.
    if (given(app, "--seconds")) {
        if (!parseWhole(secondsText, 1, 3600, number)) {
            return usageError("--seconds needs a whole number from 1 to 3600");
        }
        options.phaseSeconds = static_cast<std::int64_t>(number);
    }
    if (given(app, "--rate")) {
        if (!parseWhole(rateText, 1, 4000, number)) {
            return usageError("--rate needs a whole number from 1 to 4000");
        }
        options.rateHz = static_cast<std::int64_t>(number);
    }
    return runReaderCpu(options);
}
