// The program as a pilot runs it, off screen: the real shell, link, display
// and timer against the module simulator on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace talvorn {
namespace {

using testing::Child;
using testing::firstLine;
using testing::linesOf;
using testing::loadScreens;
using testing::readFile;
using testing::runToEnd;
using testing::Screen;
using testing::storyOf;
using testing::TempFolder;
using testing::WatchedRun;

const std::string talvorn = TALVORN_PROGRAM;
const std::string simulator = TALVORN_SIM_PROGRAM;

// A home, config and runtime folder of the run's own, so runs side by side
// never meet in the single-instance lock.
std::vector<std::string> isolatedEnv(const TempFolder& dir) {
    mkdir((dir / "run").c_str(), 0700);
    return {"HOME=" + dir.path, "XDG_RUNTIME_DIR=" + (dir / "run"), "XDG_CONFIG_HOME=" + (dir / "config")};
}

// A serial line with no module on it: a pseudo-terminal nobody answers on.
// (A port that does not exist at all is refused by the launcher.)
struct SilentLine {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string path;
    SilentLine() {
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 && ptsname(master) != nullptr) {
            path = ptsname(master);
        }
    }
    ~SilentLine() {
        if (master >= 0) {
            close(master);
        }
    }
    SilentLine(const SilentLine&) = delete;
    SilentLine& operator=(const SilentLine&) = delete;
};

std::string messagesOnly(const std::string& out) {
    std::string messages;
    for (const std::string& line : linesOf(out)) {
        if (line.rfind("MESSAGE ", 0) == 0) {
            messages += line + "\n";
        }
    }
    return messages;
}

// Calibration on level flight, then straight into a steep left turn: the
// indicator first shows a level horizon, then one whose right end is low
// (40 pixels across the window is a bank of about 10 degrees).
TEST(Headless, IndicatorFollowsTheSimulatedAttitude) {
    TempFolder dir;
    std::string out;
    std::string err;
    ASSERT_EQ(runToEnd({simulator, "--out", dir / "flight.bin", "--duration", "45", "--scenario", "turns",
                        "--rate", "400"},
                       {}, dir, out, err),
              0)
        << err;
    // 10 s of the level start (the wake-up burst and the calibration take
    // 7 of them), then the flight from the roll into the 45-degree left turn on.
    const std::string flight = readFile(dir / "flight.bin");
    const std::size_t frameBytes = 26;
    ASSERT_EQ(flight.size(), 45u * 400u * frameBytes);
    {
        std::ofstream spliced(dir / "spliced.bin", std::ios::binary);
        spliced << flight.substr(0, 4000 * frameBytes) << flight.substr(12000 * frameBytes);
    }

    Child sim;
    ASSERT_TRUE(sim.start({simulator, "--replay", dir / "spliced.bin", "--pty", "--rate", "400"}, {},
                          dir / "sim.out", dir / "sim.err"));
    const std::string pty = firstLine(sim, 10.0);
    ASSERT_FALSE(pty.empty()) << sim.err();

    // Horizon rise from the left edge to the right edge, in pixels (positive:
    // the right end is lower, as in a left bank), of each frame after calibration.
    WatchedRun run;
    const auto dropsOf = [&run] {
        std::vector<int> drops;
        const std::size_t firstFrame = run.story.find('F');
        for (std::size_t i = firstFrame; i < run.screens.size(); ++i) {
            if (run.story[i] != 'F') {
                continue;
            }
            const int left = run.screens[i].horizonAt(1);
            const int right = run.screens[i].horizonAt(238);
            if (left > 0 && right > 0) {
                drops.push_back(right - left);
            }
        }
        return drops;
    };
    const auto steepLeftCount = [](const std::vector<int>& drops) {
        return std::count_if(drops.begin(), drops.end(), [](int drop) { return drop > 40; });
    };
    ASSERT_TRUE(run.start({talvorn, "--headless", "--port", pty}, isolatedEnv(dir), dir));
    EXPECT_TRUE(run.runUntil([&](const std::string&, const std::string& story) {
        if (story.find('F') == std::string::npos) {
            return false;
        }
        const std::vector<int> drops = dropsOf();
        return drops.size() >= 20 && steepLeftCount(drops) >= 10;
    })) << run.story;
    EXPECT_EQ(messagesOnly(run.child.out()), "");

    const std::string& story = run.story;
    const std::size_t firstFrame = story.find('F');
    ASSERT_NE(firstFrame, std::string::npos) << story;
    EXPECT_NE(story.substr(0, firstFrame).find('N'), std::string::npos) << story;
    const std::vector<int> drops = dropsOf();
    ASSERT_GE(drops.size(), 20u) << story;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_LT(std::abs(drops[i]), 10) << "level frame " << i;
    }
    EXPECT_GE(steepLeftCount(drops), 10) << story;
    EXPECT_EQ(std::count_if(drops.begin(), drops.end(), [](int drop) { return drop < -40; }), 0);
    sim.terminate();
    sim.wait(10.0);
}

// The cable is pulled for 3 s after calibration: the lost link is reported
// once, the link restarts and the module is calibrated again.
TEST(Headless, PulledCableIsReportedAndTheModuleRecalibrates) {
    TempFolder dir;
    WatchedRun run;
    ASSERT_TRUE(run.start({talvorn, "--headless", "--simulate", "--rate", "400", "--fault", "cable@10+3"},
                          isolatedEnv(dir), dir));
    // Framed, reported, recalibrating, framed again.
    const auto recovered = [](const std::string& out, const std::string& story) {
        const std::size_t firstFrame = story.find('F');
        const std::size_t secondNotice =
            story.find('N', firstFrame == std::string::npos ? story.size() : firstFrame);
        return !messagesOnly(out).empty() && secondNotice != std::string::npos &&
               story.find('F', secondNotice) != std::string::npos;
    };
    EXPECT_TRUE(run.runUntil(recovered)) << run.story << "\n" << run.child.err();
    const std::string out = run.child.out();
    EXPECT_EQ(messagesOnly(out), "MESSAGE COMM ERROR: CHECK MODULE & COMM CABLE\n");
    EXPECT_EQ(out, messagesOnly(out));  // nothing else on standard output
}

// The module's battery byte falls to 100: the 60-frame monitor drives the
// status to the flat-battery report.
TEST(Headless, FlatModuleBatteryIsReported) {
    TempFolder dir;
    WatchedRun run;
    ASSERT_TRUE(run.start({talvorn, "--headless", "--simulate", "--rate", "400", "--fault", "battery@7"},
                          isolatedEnv(dir), dir));
    // Framed, reported, recalibrating after the report.
    const auto reported = [](const std::string& out, const std::string& story) {
        const std::size_t firstFrame = story.find('F');
        return !messagesOnly(out).empty() && firstFrame != std::string::npos &&
               story.find('N', firstFrame) != std::string::npos;
    };
    EXPECT_TRUE(run.runUntil(reported)) << run.story << "\n" << run.child.err();
    EXPECT_EQ(messagesOnly(run.child.out()), "MESSAGE LOW BATTERY ERROR: REPLACE BATTERY\n");
}

// No module on the port: the notice opens and stays; nothing is reported.
TEST(Headless, NoModuleOnThePortKeepsTheNoticeAndReportsNothing) {
    TempFolder dir;
    SilentLine line;
    ASSERT_FALSE(line.path.empty());
    std::string out;
    std::string err;
    const int status =
        runToEnd({talvorn, "--headless", "--port", line.path, "--seconds", "2", "--png-dir", dir / "png"},
                 isolatedEnv(dir), dir, out, err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(out, "");
    const std::string story = storyOf(loadScreens(dir / "png"));
    ASSERT_FALSE(story.empty());
    EXPECT_EQ(story.back(), 'N') << story;
    EXPECT_EQ(story.find('F'), std::string::npos) << story;
}

// Only a window has a front to bring forward: a headless run is a run of
// its own even beside another of the same user.
TEST(Headless, ASecondRunGoesAheadBesideTheFirst) {
    TempFolder dir;
    const std::vector<std::string> env = isolatedEnv(dir);
    Child first;
    ASSERT_TRUE(
        first.start({talvorn, "--headless", "--simulate", "--seconds", "30", "--png-dir", dir / "first-png"},
                    env, dir / "first.out", dir / "first.err"));
    // Running once it has saved a screen.
    ASSERT_TRUE(testing::waitUntil([&dir] {
        std::error_code unreadable;
        return !std::filesystem::is_empty(dir / "first-png", unreadable) && !unreadable;
    })) << first.err();

    std::string out;
    std::string err;
    const int status =
        runToEnd({talvorn, "--headless", "--simulate", "--seconds", "2", "--png-dir", dir / "second-png"},
                 env, dir, out, err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("already running"), std::string::npos) << err;
    EXPECT_FALSE(loadScreens(dir / "second-png").empty()) << err;
    EXPECT_TRUE(first.running());
    first.terminate();
    first.wait(10.0);
}

// Whether another process holds the line: it cannot be opened (an exclusive
// terminal) or not locked.
bool lineClaimed(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EBUSY;
    }
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
}

// Two instruments on one serial line would each read half the frames.
TEST(Launcher, ASecondInstrumentOnTheSamePortIsRefusedWithOneLineAndStatusTwo) {
    TempFolder dir;
    SilentLine line;
    ASSERT_FALSE(line.path.empty());
    Child first;
    ASSERT_TRUE(first.start({talvorn, "--headless", "--port", line.path, "--seconds", "30"}, isolatedEnv(dir),
                            dir / "first.out", dir / "first.err"));
    ASSERT_TRUE(testing::waitUntil([&line] { return lineClaimed(line.path); })) << first.err();

    TempFolder second;
    std::string out;
    std::string err;
    EXPECT_EQ(runToEnd({talvorn, "--headless", "--port", line.path, "--seconds", "5"}, isolatedEnv(second),
                       second, out, err),
              2);
    EXPECT_EQ(out, "");
    const std::vector<std::string> lines = linesOf(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_NE(lines[0].find("in use"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(line.path), std::string::npos) << lines[0];
    EXPECT_TRUE(first.running());

    // The claim goes with its holder.
    first.terminate();
    first.wait(10.0);
    EXPECT_EQ(runToEnd({talvorn, "--headless", "--port", line.path, "--seconds", "1"}, isolatedEnv(second),
                       second, out, err),
              0)
        << err;
}

struct BadLaunch {
    std::vector<std::string> args;
    const char* named;  // a word the one error line must contain
};

TEST(Launcher, BadOptionsGiveOneLineAndStatusTwo) {
    const BadLaunch cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--port"}, "--port"},
        {{"--scale", "0"}, "--scale"},
        {{"--scale", "two"}, "--scale"},
        {{"--headless", "--seconds", "-1"}, "--seconds"},
        {{"--headless", "--seconds", "nan"}, "--seconds"},
        {{"--port", "/dev/ttyS1", "--simulate"}, "--simulate"},
        {{"--scenario", "level"}, "--simulate"},
        {{"--simulate", "--scenario", "loop"}, "loop"},
        {{"--simulate", "--fault", "cable@soon"}, "cable@soon"},
        {{"--seconds", "5"}, "--headless"},
        {{"extra"}, "extra"},
    };
    for (const BadLaunch& c : cases) {
        TempFolder dir;
        std::vector<std::string> args{talvorn};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out;
        std::string err;
        EXPECT_EQ(runToEnd(args, isolatedEnv(dir), dir, out, err), 2) << c.named;
        const std::vector<std::string> lines = linesOf(err);
        ASSERT_EQ(lines.size(), 1u) << err;
        EXPECT_EQ(lines[0].rfind("talvorn: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
        EXPECT_EQ(out, "");
    }
}

TEST(Launcher, HelpShowsEveryOption) {
    TempFolder dir;
    std::string out;
    std::string err;
    EXPECT_EQ(runToEnd({talvorn, "--help"}, isolatedEnv(dir), dir, out, err), 0);
    for (const char* option : {"--port", "--simulate", "--scenario", "--fault", "--scale", "--headless",
                               "--seconds", "--png-dir", "--help"}) {
        EXPECT_NE(out.find(option), std::string::npos) << option;
    }
}

TEST(Launcher, HelpListsTheOptionGroupsInTheirOrder) {
    TempFolder dir;
    std::string out;
    std::string err;
    ASSERT_EQ(runToEnd({talvorn, "--help"}, isolatedEnv(dir), dir, out, err), 0);
    EXPECT_EQ(err, "");
    std::size_t at = 0;
    for (const char* heading :
         {"\nOptions:\n", "\nGPS:\n  --gps SOURCE ", "\n[Option Group: Simulated module]\n",
          "\n[Option Group: EFB]\n  attitude and GPS to tablet apps over UDP\n  Options:\n    --efb TARGET "
          "...",
          "\n[Option Group: Flight recording]\n  Options:\n    --record DIR Excludes: --no-record\n",
          "\n[Option Group: Web view]\n  the live instrument in a browser\n  Options:\n    --serve "
          "[ADDR:]PORT ",
          "\nThe simulator options need --simulate;"}) {
        const std::size_t found = out.find(heading, at);
        ASSERT_NE(found, std::string::npos) << heading << " after offset " << at << " in\n" << out;
        EXPECT_EQ(out.find(heading, found + 1), std::string::npos) << heading;
        at = found + 1;
    }
}

struct CheckedLaunch {
    std::vector<std::string> args;
    bool display;  // DISPLAY names a display (that is never opened: the run ends first)
    int status;
    const char* line;  // the whole of standard error
};

// Values are refused before the display is looked for, devices and files
// after it, the instrument's before the features'.
TEST(Launcher, OptionsAreCheckedInTheirOrder) {
    const std::string noDisplay =
        "talvorn: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); use --headless "
        "--seconds S --png-dir DIR";
    const std::string noReceiver =
        "talvorn: cannot open the GPS receiver '/nonexistent': No such file or directory";
    const CheckedLaunch cases[] = {
        {{"--efb", "nohost:99999"},
         false,
         2,
         "talvorn: --efb: the port in 'nohost:99999' must be a whole number from 1 to 65535 (see --help)"},
        {{"--serve", "1.2.3.4:99999"},
         false,
         2,
         "talvorn: --serve: '99999' is not a port number from 0 to 65535 (see --help)"},
        {{"--record-limit", "5Q"},
         false,
         2,
         "talvorn: --record-limit: q unit not recognized. Allowed values: "
         "{b,e,eb,ei,eib,g,gb,gi,gib,k,kb,ki,kib,m,mb,mi,mib,p,pb,pi,pib,t,tb,ti,tib} (see --help)"},
        {{"--efb", "nohost:99999", "--serve", "1.2.3.4:99999"},
         false,
         2,
         "talvorn: --serve: '99999' is not a port number from 0 to 65535 (see --help)"},
        {{"--efb", "nohost:99999", "--bogus"}, false, 2, "talvorn: unknown option '--bogus' (see --help)"},
        {{"--gps", "/nonexistent"}, false, 1, noDisplay.c_str()},
        {{"--gps-log", "/nonexistent/x.csv"}, false, 1, noDisplay.c_str()},
        {{"--gps", "/nonexistent"}, true, 2, noReceiver.c_str()},
        {{"--gps", "/nonexistent", "--headless"}, false, 2, noReceiver.c_str()},
        {{"--gps-log", "/nonexistent/x.csv", "--headless"},
         false,
         2,
         "talvorn: cannot open GPS log '/nonexistent/x.csv': No such file or directory"},
        {{"--gps", "/nonexistent", "--efb-callsign", "toolongcallsign1", "--headless"},
         false,
         2,
         "talvorn: --efb-callsign needs 1 to 8 letters or digits, not 'toolongcallsign1' (see --help)"},
        {{"--gps", "/nonexistent", "--port", "/nonexistent", "--headless"},
         false,
         2,
         "talvorn: cannot open the port '/nonexistent': No such file or directory"},
    };
    for (const CheckedLaunch& c : cases) {
        TempFolder dir;
        std::vector<std::string> args{talvorn};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> env = isolatedEnv(dir);
        if (c.display) {
            env.push_back("DISPLAY=:4321");
        }
        std::string out;
        std::string err;
        EXPECT_EQ(runToEnd(args, env, dir, out, err), c.status) << c.line;
        EXPECT_EQ(err, std::string(c.line) + "\n");
        EXPECT_EQ(out, "");
    }
}

TEST(Launcher, WithoutADisplayItPointsAtHeadless) {
    TempFolder dir;
    std::string out;
    std::string err;
    const int status = runToEnd({talvorn, "--simulate"}, isolatedEnv(dir), dir, out, err);
    EXPECT_NE(status, 0);
    const std::vector<std::string> lines = linesOf(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_NE(lines[0].find("--headless"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("display"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace talvorn
