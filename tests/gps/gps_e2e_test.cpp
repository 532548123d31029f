// The instrument with its GPS from elsewhere, off screen against the
// simulated module: a real gpsd (started through gpsfake with a receiver
// log) that is stopped and started again, a receiver on a pseudo-terminal,
// and the simulator's own receiver with $GN talkers. The GPS readouts are
// read back from --gps-log and compared with talvorn-replay --nmea on the
// same text.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_support.h"
#include "support/pseudo_terminal_pair.h"

namespace talvorn {
namespace {

using testing::Child;
using testing::firstLine;
using testing::linesOf;
using testing::readFile;
using testing::runToEnd;
using testing::TempFolder;

const std::string talvorn = TALVORN_PROGRAM;
const std::string simulator = TALVORN_SIM_PROGRAM;
const std::string replay = TALVORN_REPLAY_PROGRAM;
const std::string gpsfake = TALVORN_GPSFAKE;
const std::string logs = TALVORN_NAV_TEST_DATA;

bool eventually(const std::function<bool()>& condition, double limitS) {
    return ::talvorn::testing::waitUntil(condition, ::talvorn::testing::seconds(limitS),
                                         std::chrono::milliseconds(50));
}

std::vector<std::string> isolatedEnv(const TempFolder& dir) {
    mkdir((dir / "run").c_str(), 0700);
    return {"HOME=" + dir.path, "XDG_RUNTIME_DIR=" + (dir / "run"), "XDG_CONFIG_HOME=" + (dir / "config")};
}

// A loopback port nothing listens on at the moment.
std::string freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return std::to_string(ntohs(address.sin_port));
}

// One CSV file as rows of named columns (both the log and the replay).
using Row = std::map<std::string, std::string>;

std::vector<Row> csvRows(const std::string& text) {
    std::vector<Row> rows;
    const std::vector<std::string> lines = linesOf(text);
    if (lines.empty()) {
        return rows;
    }
    std::vector<std::string> names;
    std::stringstream header(lines[0]);
    for (std::string name; std::getline(header, name, ',');) {
        names.push_back(name);
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        Row row;
        std::stringstream fields(lines[i]);
        std::size_t column = 0;
        for (std::string field; std::getline(fields, field, ',') && column < names.size(); ++column) {
            row[names[column]] = field;
        }
        if (column == names.size()) {  // a line still being written is left out
            rows.push_back(row);
        }
    }
    return rows;
}

// What the replay makes of a log, byte by byte, so that every state the
// parser passes through is there, whatever the instrument's tick cut.
std::vector<Row> replayRows(const std::string& path, bool anyTalker = false) {
    TempFolder dir;
    std::string out;
    std::string err;
    std::vector<std::string> args{replay, "--nmea", path, "--chunk", "1"};
    if (anyTalker) {
        args.insert(args.end(), {"--nmea-talkers", "any"});
    }
    EXPECT_EQ(runToEnd(args, {}, dir, out, err), 0) << err;
    return csvRows(out);
}

// The readouts that show where the aircraft is and how it moves.
const char* const shown[] = {"fixLatDeg", "fixLonDeg", "rmcSpeedKt", "rmcTrackTrueDeg"};

// The instrument's rows from `from` on came from that log: every value of
// the shown columns (other than what was there before) is one the replay
// passed through, most of the log's positions came, and the last row shows
// the log's last values.
void expectReadoutsOf(const std::vector<Row>& rows, std::size_t from, const std::vector<Row>& reference,
                      const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(reference.empty());
    ASSERT_LT(from, rows.size());
    std::set<std::string> latitudes;
    for (const char* column : shown) {
        std::set<std::string> known;
        for (const Row& row : reference) {
            known.insert(row.at(column));
        }
        const std::string before = from > 0 ? rows[from - 1].at(column) : "0";
        for (std::size_t i = from; i < rows.size(); ++i) {
            const std::string& value = rows[i].at(column);
            if (value != before) {
                EXPECT_EQ(known.count(value), 1u)
                    << column << " " << value << " at tick " << rows[i].at("tick");
            }
            if (std::string(column) == "fixLatDeg") {
                latitudes.insert(value);
            }
        }
        EXPECT_EQ(rows.back().at(column), reference.back().at(column)) << column;
    }
    std::set<std::string> allLatitudes;
    for (const Row& row : reference) {
        allLatitudes.insert(row.at("fixLatDeg"));
    }
    // The byte-by-byte replay also passes through each southern latitude
    // before its sign: a quarter of its values is half of the log's fixes.
    EXPECT_GE(latitudes.size() * 4, allLatitudes.size()) << "most of the log's positions are shown";
}

// Waits until the instrument's last logged row shows the log's last values.
bool showsEndOf(const std::string& logPath, const std::vector<Row>& reference, double limitS) {
    return eventually(
        [&] {
            const std::vector<Row> rows = csvRows(readFile(logPath));
            if (rows.empty()) {
                return false;
            }
            for (const char* column : shown) {
                if (rows.back().at(column) != reference.back().at(column)) {
                    return false;
                }
            }
            return true;
        },
        limitS);
}

std::size_t rowCount(const std::string& logPath) { return csvRows(readFile(logPath)).size(); }

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// gpsd on a loopback port, fed the log once at about 20 sentences a second
// (as fast as a 2 Hz receiver talks); 8 s without progress, as after the
// log's end, gpsfake stops it (and ends with status 1, its way of saying the
// log ran out). Shorter, a loaded machine's stall mid-log ends it early.
std::vector<std::string> gpsfakeArgs(const std::string& port, const std::string& log) {
    return {gpsfake, "-q", "-1", "-c", "0.05", "-W", "8", "-P", port, log};
}

TEST(GpsFromGpsd, ReadoutsFollowTheLogAndComeBackAfterARestart) {
    ASSERT_EQ(access(gpsfake.c_str(), X_OK), 0) << "gpsfake (Debian gpsd-clients) is needed: " << gpsfake;
    TempFolder dir;
    const std::string port = freePort();
    const std::string logPath = dir / "gps.csv";
    Child instrument;
    ASSERT_TRUE(instrument.start({talvorn, "--headless", "--simulate", "--rate", "400", "--seconds", "300",
                                  "--gps", "gpsd:127.0.0.1:" + port, "--gps-log", logPath},
                                 isolatedEnv(dir), dir / "talvorn.out", dir / "talvorn.err"));
    // No gpsd yet: said once, and the instrument flies on to its first frames.
    ASSERT_TRUE(eventually([&] { return rowCount(logPath) >= 1; }, 60)) << instrument.err();
    EXPECT_EQ(countOf(instrument.err(), "cannot be reached"), 1) << instrument.err();
    const std::size_t firstRows = rowCount(logPath);

    const std::string first = logs + "/bt451.log";
    const std::string second = logs + "/garmin-geko201.log";
    {
        Child gpsd;
        ASSERT_TRUE(gpsd.start(gpsfakeArgs(port, first), {}, dir / "gpsfake1.out", dir / "gpsfake1.err"));
        EXPECT_TRUE(showsEndOf(logPath, replayRows(first), 120)) << instrument.err() << gpsd.err();
        gpsd.wait(60);
    }
    // gpsfake stops its gpsd at the end of the log: the instrument says so and flies on.
    EXPECT_TRUE(eventually([&] { return instrument.err().find("went away") != std::string::npos; }, 30))
        << instrument.err();
    EXPECT_TRUE(instrument.running());
    const std::vector<Row> firstPart = csvRows(readFile(logPath));
    expectReadoutsOf(firstPart, firstRows, replayRows(first), "first gpsd");

    {
        Child gpsd;
        ASSERT_TRUE(gpsd.start(gpsfakeArgs(port, second), {}, dir / "gpsfake2.out", dir / "gpsfake2.err"));
        EXPECT_TRUE(showsEndOf(logPath, replayRows(second), 120)) << instrument.err() << gpsd.err();
        gpsd.wait(60);
    }
    EXPECT_TRUE(instrument.running());
    instrument.terminate();
    instrument.wait(30);
    expectReadoutsOf(csvRows(readFile(logPath)), firstPart.size(), replayRows(second), "gpsd restarted");
    const std::string err = instrument.err();
    EXPECT_EQ(countOf(err, "reached\n"), 2) << err;
    EXPECT_EQ(countOf(err, "went away"),
              1 + (err.find("went away", err.rfind("reached\n")) != std::string::npos))
        << err;
}

TEST(GpsFromGpsd, UnreachableGpsdIsNoExit) {
    TempFolder dir;
    std::string out;
    std::string err;
    EXPECT_EQ(runToEnd({talvorn, "--headless", "--simulate", "--rate", "400", "--seconds", "4", "--gps",
                        "gpsd:127.0.0.1:" + freePort()},
                       isolatedEnv(dir), dir, out, err),
              0);
    EXPECT_EQ(countOf(err, "cannot be reached (Connection refused); trying again every second\n"), 1) << err;
}

// A receiver on its own line at the two ends of the usual speeds: the line
// is set as asked and the readouts are the log's, whatever the module sends.
TEST(GpsFromReceiver, PseudoTerminalAt4800And115200Baud) {
    const std::string log = logs + "/haicom-305N.log";
    const std::vector<Row> reference = replayRows(log);
    std::string text;
    for (const std::string& line : linesOf(readFile(log))) {
        if (line.empty() || line[0] != '#') {
            text += line + "\n";
        }
    }
    for (const char* baud : {"4800", "115200"}) {
        SCOPED_TRACE(baud);
        TempFolder dir;
        testing::PseudoTerminalPair receiver;
        ASSERT_GE(receiver.master, 0);
        const std::string logPath = dir / "gps.csv";
        Child instrument;
        ASSERT_TRUE(
            instrument.start({talvorn, "--headless", "--simulate", "--rate", "400", "--seconds", "300",
                              "--gps", std::string(receiver.slaveName) + "@" + baud, "--gps-log", logPath},
                             isolatedEnv(dir), dir / "talvorn.out", dir / "talvorn.err"));
        ASSERT_TRUE(eventually([&] { return rowCount(logPath) >= 1; }, 60)) << instrument.err();
        termios line{};
        ASSERT_EQ(tcgetattr(receiver.slave, &line), 0);
        EXPECT_EQ(cfgetispeed(&line), std::string(baud) == "4800" ? B4800 : B115200);
        // The receiver talks at about its own pace: 2000 bytes a second.
        const std::size_t firstRows = rowCount(logPath);
        for (std::size_t at = 0; at < text.size(); at += 200) {
            const std::string piece = text.substr(at, 200);
            ASSERT_EQ(write(receiver.master, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(showsEndOf(logPath, reference, 60)) << instrument.err();
        instrument.terminate();
        instrument.wait(30);
        expectReadoutsOf(csvRows(readFile(logPath)), firstRows, reference, "receiver");
    }
}

// A receiver that has said all it has before the instrument draws its first
// frame (still waking the module): its lines wait in the ring, and the first
// frames show where the log ended. Sentences the parser does not read come
// first, so much that the whole would have lapped the ring twice and left it
// holding the last few bytes only.
TEST(GpsFromReceiver, LinesBeforeTheFirstFrameAreHeld) {
    const std::string log = logs + "/bt451.log";
    std::string text;
    for (const std::string& line : linesOf(readFile(log))) {
        if (line.empty() || line[0] != '#') {
            text += line + "\n";
        }
    }
    const std::size_t total = 2 * 4096 + 10;
    ASSERT_LT(text.size() + 30, total);
    std::string unread;
    for (std::size_t left = total - text.size(); left > 0;) {
        const std::size_t length =
            left >= 138 ? 108 : left;  // the last line takes the rest, 30 bytes or more
        unread += "$GPTXT," + std::string(length - 8, 'x') + "\n";
        left -= length;
    }
    text = unread + text;
    ASSERT_EQ(text.size(), total);
    TempFolder dir;
    testing::PseudoTerminalPair receiver;
    ASSERT_GE(receiver.master, 0);
    const std::string logPath = dir / "gps.csv";
    Child instrument;
    ASSERT_TRUE(instrument.start({talvorn, "--headless", "--simulate", "--rate", "400", "--seconds", "300",
                                  "--gps", std::string(receiver.slaveName) + "@115200", "--gps-log", logPath},
                                 isolatedEnv(dir), dir / "talvorn.out", dir / "talvorn.err"));
    // The line is set up once the source has it open.
    ASSERT_TRUE(eventually(
        [&] {
            termios line{};
            return tcgetattr(receiver.slave, &line) == 0 && cfgetispeed(&line) == B115200;
        },
        30));
    ASSERT_EQ(write(receiver.master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(rowCount(logPath), 0u) << "a frame was drawn before the log was sent";
    EXPECT_TRUE(showsEndOf(logPath, replayRows(log), 60)) << instrument.err();
    instrument.terminate();
    instrument.wait(30);
}

// Flown without hardware: the simulator's receiver on a line of its own,
// speaking $GN. Without --nmea-talkers any the instrument shows no GPS and
// says once which option reads it; with it, the readouts are the simulator's.
TEST(GpsFromReceiver, SimulatedGnReceiverNeedsTheTalkerOption) {
    for (const bool anyTalker : {false, true}) {
        SCOPED_TRACE(anyTalker ? "any" : "gp");
        TempFolder dir;
        Child sim;
        ASSERT_TRUE(sim.start(
            {simulator, "--pty", "--gps-pty", "--gps-talker", "GN", "--rate", "400", "--scenario", "level"},
            {}, dir / "sim.out", dir / "sim.err"));
        ASSERT_TRUE(eventually([&] { return linesOf(sim.out()).size() >= 2; }, 30)) << sim.err();
        const std::vector<std::string> paths = linesOf(sim.out());
        const std::string logPath = dir / "gps.csv";
        std::vector<std::string> args{talvorn,  "--headless", "--seconds", "300",       "--port",
                                      paths[0], "--gps",      paths[1],    "--gps-log", logPath};
        if (anyTalker) {
            args.insert(args.end(), {"--nmea-talkers", "any"});
        }
        Child instrument;
        ASSERT_TRUE(instrument.start(args, isolatedEnv(dir), dir / "talvorn.out", dir / "talvorn.err"));
        if (anyTalker) {
            // The level scenario flies at 110 kt on 045 towards BRAVO.
            EXPECT_TRUE(eventually(
                [&] {
                    const std::vector<Row> rows = csvRows(readFile(logPath));
                    return !rows.empty() && rows.back().at("rmcSpeedKt") == "110" &&
                           rows.back().at("rmcTrackTrueDeg") == "45" &&
                           rows.back().at("waypointName") == "BRAV" && rows.back().at("fixValid") == "1";
                },
                90))
                << readFile(logPath);
        } else {
            EXPECT_TRUE(eventually(
                [&] { return instrument.err().find("--nmea-talkers any") != std::string::npos; }, 90))
                << instrument.err();
            const std::vector<Row> rows = csvRows(readFile(logPath));
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back().at("fixLatDeg"), "0");
            EXPECT_EQ(rows.back().at("rmcSpeedKt"), "0");
        }
        instrument.terminate();
        instrument.wait(30);
        EXPECT_LE(countOf(instrument.err(), "--nmea-talkers any"), anyTalker ? 0 : 1) << instrument.err();
        sim.terminate();
        sim.wait(30);
    }
}

}  // namespace
}  // namespace talvorn
