#include "app/instrument_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace talvorn {
namespace {

// A feature that notes each step the program takes with it, and fails the
// one it is told to.
class NotingSetup final : public FeatureSetup {
  public:
    // The list is held by reference and shared between features, so it must outlive them. The last
    // argument names the step that is to fail, either read or paths.
    NotingSetup(std::string name, std::string group, std::vector<std::string>& steps,
                std::string failing = "")
        : name_(std::move(name)), group_(std::move(group)), steps_(steps), failing_(std::move(failing)) {}

    void addOptions(CLI::App& app) override {
        note("add");
        // The parser writes the flag straight into given_, so this object must stay in place until
        // the parse is over.
        app.add_option_group(group_)->add_flag("--" + name_, given_, "runs the " + name_);
    }
    bool readOptions(std::string& problem) override { return step("read", problem); }
    bool checkPaths(std::string& problem) override { return step("paths", problem); }
    bool enabled() const override { return given_; }
    InstrumentFeature* feature(const std::vector<std::string>&) override {
        note("feature");
        return nullptr;
    }

  private:
    void note(const std::string& step) { steps_.push_back(name_ + " " + step); }
    // Notes the step before failing it, so a refused step still shows in the list as the last one
    // taken.
    bool step(const std::string& step, std::string& problem) {
        note(step);
        if (step != failing_) {
            return true;
        }
        problem = name_ + " refuses at " + step;
        return false;
    }

    std::string name_;
    std::string group_;
    std::vector<std::string>& steps_;
    std::string failing_;
    bool given_ = false;
};

// Builds a command line as main would get it: writable strings with a null pointer after the last.
// The name goes in before the pointers are taken, since an insertion afterwards could move the
// strings they point to.
int run(std::vector<std::string> args, std::span<const std::unique_ptr<FeatureSetup>> features) {
    CLI::App app;
    InstrumentOptionTexts texts;
    addInstrumentOptions(app, texts);
    args.insert(args.begin(), "talvorn");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return runInstrumentProgram(app, texts, features, static_cast<int>(args.size()), argv.data());
}

TEST(InstrumentProgram, EachFeatureIsTakenStepByStepUntilOneFails) {
    // A display on the machine running the test would let the case without --headless get past the
    // point where it must stop.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    const std::vector<std::string> added{"alpha add", "beta add"};
    // Bad options and refused paths end with status 2, a missing display with 1. Features are read
    // and checked even when their own flag is absent: beta is never named, yet it can refuse. In
    // the last case the missing port stops the run before either feature's paths are looked at.
    const struct {
        const char* named;
        std::vector<std::string> args;
        const char* alphaFails;
        const char* betaFails;
        int status;
        std::vector<std::string> after;  // the steps after both added their options
    } cases[] = {
        {"a value refused", {"--headless", "--alpha"}, "read", "", 2, {"alpha read"}},
        {"the second refuses", {"--headless"}, "", "read", 2, {"alpha read", "beta read"}},
        {"an unknown option ends it at the parse", {"--headless", "--gamma"}, "", "", 2, {}},
        {"no display", {}, "", "", 1, {"alpha read", "beta read"}},
        {"a path refused",
         {"--headless"},
         "",
         "paths",
         2,
         {"alpha read", "beta read", "alpha paths", "beta paths"}},
        {"the instrument's path first",
         {"--headless", "--port", "/nonexistent/ttyS9"},
         "",
         "",
         2,
         {"alpha read", "beta read"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> steps;
        const std::unique_ptr<FeatureSetup> features[] = {
            std::make_unique<NotingSetup>("alpha", "Alpha", steps, c.alphaFails),
            std::make_unique<NotingSetup>("beta", "Beta", steps, c.betaFails),
        };
        EXPECT_EQ(run(c.args, features), c.status);
        // Both features add their options in every case, even when the parse then fails, so those
        // two steps always come first.
        std::vector<std::string> expected = added;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(steps, expected);
    }
}

TEST(InstrumentProgram, FeatureGroupsAreListedByNameAfterTheInstrumentsOwn) {
    CLI::App app;
    InstrumentOptionTexts texts;
    addInstrumentOptions(app, texts);
    // Counted before a feature adds its group, this marks where the instrument's own groups end;
    // the sorting leaves those in front.
    const std::size_t own = optionGroupCount(app);
    ASSERT_GT(own, 0u);
    std::vector<std::string> steps;
    // Added in reverse order of name, so the order found in the help can come only from the
    // sorting.
    NotingSetup late("zulu", "Zulu", steps);
    NotingSetup early("alpha", "Alpha", steps);
    late.addOptions(app);
    early.addOptions(app);
    listOptionGroupsByName(app, own);
    const std::string help = app.help();
    const std::size_t simulator = help.find("[Option Group: Simulated module]");
    const std::size_t alpha = help.find("[Option Group: Alpha]");
    const std::size_t zulu = help.find("[Option Group: Zulu]");
    ASSERT_NE(simulator, std::string::npos) << help;
    EXPECT_LT(simulator, alpha) << help;
    EXPECT_LT(alpha, zulu) << help;

    // Moved, each group still reads its own options.
    std::string problem;
    // Giving one flag of the two shows that the move did not mix up the groups: zulu is set and
    // alpha stays off.
    const char* argv[] = {"talvorn", "--zulu"};
    ASSERT_EQ(parseCommandLine(app, 2, argv, problem), CommandLineOutcome::Run) << problem;
    EXPECT_TRUE(late.enabled());
    EXPECT_FALSE(early.enabled());
}

}  // namespace
}  // namespace talvorn
