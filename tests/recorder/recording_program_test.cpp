// The program records every run by default, into the folder the options or
// XDG_STATE_HOME say, and the recording goes straight into the replay and
// the debrief.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace talvorn {
namespace {

using testing::linesOf;
using testing::runToEnd;
using testing::TempFolder;

// The build passes these paths in as macros; the tests run the programs as separate processes and
// see only their exit status, output and files.
const std::string talvorn = TALVORN_PROGRAM;
const std::string replay = TALVORN_REPLAY_PROGRAM;
const std::string review = TALVORN_REVIEW_PROGRAM;

// Its own runtime folder, so its instance lock is its own.
std::vector<std::string> isolatedEnv(const TempFolder& dir) {
    std::filesystem::create_directories(dir / "run");
    return {"XDG_RUNTIME_DIR=" + (dir / "run")};
}

std::vector<std::string> flightsIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RecordingProgram, ARunIsRecordedWhereTheOptionsSayAndNowhereWithNoRecord) {
    TempFolder dir;
    std::string out;
    std::string err;
    const std::vector<std::string> run = {talvorn, "--headless", "--simulate", "--rate",
                                          "400",   "--seconds",  "9"};

    // By default into XDG_STATE_HOME (the harness points it at the test's folder).
    ASSERT_EQ(runToEnd(run, isolatedEnv(dir), dir, out, err), 0) << err;
    EXPECT_EQ(err, "");
    const std::vector<std::string> byDefault = flightsIn(dir / "state/talvorn/flights");
    ASSERT_EQ(byDefault.size(), 2u);
    EXPECT_EQ(byDefault[0].rfind("flight-", 0), 0u);
    EXPECT_EQ(std::filesystem::path(byDefault[0]).extension(), ".bin");
    EXPECT_EQ(std::filesystem::path(byDefault[1]).extension(), ".jsonl");

    std::vector<std::string> chosen = run;
    chosen.insert(chosen.end(), {"--record", dir / "chosen"});
    ASSERT_EQ(runToEnd(chosen, isolatedEnv(dir), dir, out, err), 0) << err;
    const std::vector<std::string> there = flightsIn(dir / "chosen");
    ASSERT_EQ(there.size(), 2u);

    std::vector<std::string> off = run;
    off.push_back("--no-record");
    std::filesystem::remove_all(dir / "state");
    ASSERT_EQ(runToEnd(off, isolatedEnv(dir), dir, out, err), 0) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "state/talvorn/flights"));

    // The replay uses the sidecar; the debrief reads it.
    const std::string recording = dir / ("chosen/" + there[0]);
    ASSERT_EQ(runToEnd({replay, "--trace", recording}, {}, dir, out, err), 0) << err;
    EXPECT_GT(linesOf(out).size(), 800u);
    // A missing output folder is made.
    ASSERT_EQ(runToEnd({review, recording, "--out", dir / "debrief/today"}, {}, dir, out, err), 0) << err;
    EXPECT_NE(out.find("Restarts      0"), std::string::npos) << out;
    EXPECT_EQ(flightsIn(dir / "debrief/today").size(), 3u);
    EXPECT_EQ(out.find("Ending"), std::string::npos) << out;
}

TEST(RecordingProgram, AnUnwritableFolderCostsOneLineAndTheFlightGoesOn) {
    TempFolder dir;
    std::string out;
    std::string err;
    { std::ofstream(dir / "file") << "x"; }
    const int status = runToEnd({talvorn, "--headless", "--simulate", "--rate", "400", "--seconds", "9",
                                 "--record", dir / "file/flights"},
                                isolatedEnv(dir), dir, out, err);
    EXPECT_EQ(status, 0);
    const std::vector<std::string> lines = linesOf(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_NE(lines[0].find("cannot record flights in"), std::string::npos) << err;
}

}  // namespace
}  // namespace talvorn
