#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace talvorn {

namespace {

// Only make_usage is overridden, so the option list and the footer still come from CLI11's own
// Formatter.
class UsageFormatter final : public CLI::Formatter {
  public:
    explicit UsageFormatter(std::string usage) : usage_(std::move(usage)) {}
    std::string make_usage(const CLI::App*, std::string) const override { return usage_; }

  private:
    std::string usage_;
};

// CLI11 names the option first: "--scale: 1 required TEXT missing".
std::string optionNamed(const std::string& message) {
    const std::size_t colon = message.find(':');
    return colon == std::string::npos ? message : message.substr(0, colon);
}

}  // namespace

void describeProgram(CLI::App& app, const std::string& usage, const std::string& footer) {
    std::string text = usage;
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    app.formatter(std::make_shared<UsageFormatter>(text));
    if (!footer.empty()) {
        app.footer(footer);
    }
    // As the programs always did: a repeated option takes its last value,
    // and what is not an option is reported by name, not by CLI11.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.allow_extras();
}

CommandLineOutcome parseCommandLine(CLI::App& app, int argc, const char* const* argv, std::string& problem) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return CommandLineOutcome::Help;
    } catch (const CLI::ArgumentMismatch& error) {
        problem = "missing value after " + optionNamed(error.what());
        return CommandLineOutcome::Bad;
    } catch (const CLI::ParseError& error) {
        problem = error.what();
        return CommandLineOutcome::Bad;
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        problem = "unknown option '" + extras.front() + "'";
        return CommandLineOutcome::Bad;
    }
    return CommandLineOutcome::Run;
}

int answerCommandLine(CLI::App& app, CommandLineOutcome outcome, const std::string& problem,
                      const char* program, const char* hint) {
    switch (outcome) {
        case CommandLineOutcome::Help: {
            std::string help = app.help();
            if (help.empty() || help.back() != '\n') {
                help += '\n';
            }
            std::fputs(help.c_str(), stdout);
            return 0;
        }
        // The hint follows the problem with nothing between them, so a caller's hint must bring
        // its own leading space or newline.
        case CommandLineOutcome::Bad:
            std::fprintf(stderr, "%s: %s%s\n", program, problem.c_str(), hint);
            return 2;
        case CommandLineOutcome::Run:
            break;
    }
    return -1;
}

namespace {

std::vector<CLI::App*> optionGroups(CLI::App& app) {
    return app.get_subcommands([](CLI::App* sub) { return sub->get_name().empty(); });
}

}  // namespace

std::size_t optionGroupCount(CLI::App& app) { return optionGroups(app).size(); }

void listOptionGroupsByName(CLI::App& app, std::size_t first) {
    std::vector<CLI::App*> groups = optionGroups(app);
    if (first >= groups.size()) {
        return;
    }
    groups.erase(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(first));
    std::stable_sort(groups.begin(), groups.end(),
                     [](const CLI::App* a, const CLI::App* b) { return a->get_group() < b->get_group(); });
    // Taken out and put back at the end, one by one: the App keeps no other
    // handle on its groups' order. Every group is one of its own, so nothing throws.
    for (CLI::App* group : groups) {
        CLI::App_p kept = app.get_subcommand_ptr(group);
        app.remove_subcommand(group);
        app.add_subcommand(std::move(kept));
    }
}

bool given(const CLI::App& app, const std::string& name) { return app.count(name) > 0; }

}  // namespace talvorn
