#pragma once

#include <string>
#include <vector>

// The option group itself is built with CLI11 in each feature's
// <name>_options.cpp; this interface only passes the program's App through,
// so it needs the name and nothing of CLI11's headers or library. A
// self-made option interface would have to reproduce CLI11's groups,
// checks, type names and help layout byte for byte, and each feature's
// options already are CLI11 option groups that the other tools reuse.
namespace CLI {
class App;
}

namespace talvorn {

class InstrumentFeature;

// A feature from the command line to its place in the instrument: the
// program's root calls these once each, in this order, for every feature in
// its list, and stops at the first that fails:
//   addOptions    before the parse;
//   readOptions   after a parse that succeeded (false: status 2);
//   checkPaths    once a display is known to be there, or --headless
//                 (false: status 2);
//   feature       when every check passed; the root adds what it hands back.
// A failed step leaves `problem` as one line (no program name, no newline),
// printed as "talvorn: <problem>" on standard error.
class FeatureSetup {
  public:
    virtual ~FeatureSetup() = default;

    // The feature's option group, on the program's App.
    virtual void addOptions(CLI::App& app) = 0;
    // What can be said of the values alone: malformed text, names that do not
    // resolve. Checks made while parsing need nothing here.
    virtual bool readOptions(std::string& problem) {
        (void)problem;
        return true;
    }
    // Devices and files the options name, opened or made to see that they can be.
    virtual bool checkPaths(std::string& problem) {
        (void)problem;
        return true;
    }
    // Whether the options ask for this feature to run.
    virtual bool enabled() const = 0;
    // The feature, owned by this setup, or null when it is not enabled.
    // `commandLine` is the program's argv, for a feature that records it.
    virtual InstrumentFeature* feature(const std::vector<std::string>& commandLine) = 0;
};

}  // namespace talvorn
