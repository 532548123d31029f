/*
 * Runs the CSV log of GPS readouts on a real file and compares the whole text, then tries a path
 * that cannot be opened. Each tick takes a readout of the navigation state and hands it to the
 * log, which counts the ticks itself and writes a line only when something differs from the tick
 * before.
 */
#include "gps/readout_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/temp_folder.h"

namespace talvorn {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReadoutLog, OneLinePerTickThatChangedSomething) {
    const testing::TempFolder folder("gps");
    const std::string path = folder / "readout_log_test.csv";
    auto data = std::make_unique<FlightData>();
    NavState& nav = data->nav;
    ReadoutLog log;
    std::string problem;
    ASSERT_TRUE(log.start(path, problem)) << problem;
    log.afterTick(readGpsReadouts(nav));  // tick 1: the first is always written
    log.afterTick(readGpsReadouts(nav));  // 2: no change
    nav.rmcSpeedKt = 95.5;
    // The comma would split the column and the control byte would spoil the line, so both come out
    // as '?'.
    nav.waypointName = {'H', ',', 'M', '\x01', '\0'};
    log.afterTick(readGpsReadouts(nav));  // 3
    // NaN is unequal to itself; a plain comparison would find a change at tick 5 too.
    nav.fixLatDeg = std::nan("");
    log.afterTick(readGpsReadouts(nav));  // 4
    log.afterTick(readGpsReadouts(nav));  // 5: NaN stays NaN, no change
    log.stop();
    // A second stop() must do no harm.
    log.stop();
    const std::string expected = std::string(readoutLogHeader) +
                                 "1,0,0,,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                                 "3,0,0,H?M?,0,0,0,95.5,0,0,0,0,0,0,0,0,0,0,0\n"
                                 "4,0,0,H?M?,0,0,0,95.5,0,0,0,0,0,0,0,nan,0,0,0\n";
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(log.linesLost.load(), 0u);
}

TEST(ReadoutLog, UnwritableFileIsRefused) {
    ReadoutLog log;
    std::string problem;
    EXPECT_FALSE(log.start("/nonexistent/log.csv", problem));
    EXPECT_EQ(problem, "cannot open GPS log '/nonexistent/log.csv': No such file or directory");
    auto data = std::make_unique<FlightData>();
    log.afterTick(readGpsReadouts(data->nav));  // a log that never started takes ticks and writes nothing
}

}  // namespace
}  // namespace talvorn
