#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace talvorn {

// Every program reads its command line with CLI11 and keeps each value as
// text; the program checks the values itself, so its messages stay its own.
// CLI11 throws: these helpers catch at the edge and give one line instead.

enum class CommandLineOutcome { Run, Help, Bad };

// An App whose --help starts with `usage` (one or more "usage: ..." lines)
// and then lists every option with its meaning; `footer` follows the list.
void describeProgram(CLI::App& app, const std::string& usage, const std::string& footer = std::string());

// Parses argv. Bad: `problem` holds one line naming the first fault (no
// program name, no newline), e.g. "unknown option '--bogus'" or "missing
// value after --scale".
CommandLineOutcome parseCommandLine(CLI::App& app, int argc, const char* const* argv, std::string& problem);

// The whole of main's answer to a parse: prints the help (status 0) or
// "PROGRAM: problem" on standard error (status 2). -1 when the program runs.
int answerCommandLine(CLI::App& app, CommandLineOutcome outcome, const std::string& problem,
                      const char* program, const char* hint = "");

// How many option groups `app` holds so far.
std::size_t optionGroupCount(CLI::App& app);

// Lists the option groups from the `first` on in the order of their names, in
// the help as in the parse, so that where a group is added does not move it.
// A group that needs or excludes another whole group would lose that link.
void listOptionGroupsByName(CLI::App& app, std::size_t first);

// Whether the option NAME ("--port") appeared on the command line.
bool given(const CLI::App& app, const std::string& name);

}  // namespace talvorn
