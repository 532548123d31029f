// talvorn-make-sample: writes the sample module-to-handheld stream of a short
// flight as the module would send it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "sample_stream.h"

namespace {

using namespace talvorn;

// Takes one output path from the command line and passes it to runMakeSample, whose result becomes
// the exit status.
constexpr const char* usage = "usage: talvorn-make-sample FILE\n";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(app, usage);
    // A list rather than a single string, so that extra names can be counted and refused below.
    std::vector<std::string> files;
    app.add_option("FILE", files, "where the sample sensor stream goes (- for standard output)");
    std::string problem;
    const CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    const int answered = answerCommandLine(app, outcome, problem, "talvorn-make-sample");
    if (answered >= 0) {
        return answered;
    }
    // Catches both no name and several; files.front() below needs at least one entry.
    if (files.size() != 1) {
        std::fputs("talvorn-make-sample: give one output FILE\n", stderr);
        return 2;
    }
    MakeSampleOptions options;
    options.path = files.front();
    return runMakeSample(options);
}
