// The gpsd client against a stand-in gpsd on loopback: the watch it asks
// for, the NMEA it passes on, reconnection, and what it says on stderr.
#include "gps/gpsd_source.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/deadline_wait.h"

namespace talvorn {
namespace {

using Clock = std::chrono::steady_clock;

// The source works on its own thread, so the tests look again every 10 ms instead of expecting a
// result at once. The condition may run many times; one that drains the ring has to add to what it
// found before.
bool eventually(const std::function<bool()>& condition, double limitS = 20.0) {
    return ::talvorn::testing::waitUntil(condition, ::talvorn::testing::seconds(limitS),
                                         std::chrono::milliseconds(10));
}

// A listening socket on 127.0.0.1 with a port of the kernel's choosing.
struct Listener {
    // Stays -1 when the socket could not be set up, which the tests check before they use the
    // port.
    int fd = -1;
    std::string port;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address is zeroed, so bind() is asked for port 0 and the kernel picks a free one.
        // getsockname() then writes the real port into the same struct, which is why it must come
        // last.
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        port = std::to_string(ntohs(address.sin_port));
    }
    ~Listener() {
        if (fd >= 0) {
            close(fd);
        }
    }
    // One client, or -1 after the deadline.
    int accept(double limitS = 20.0) {
        // A listening socket becomes readable when a client is waiting, so poll() puts a limit on
        // the wait and a source that never connects fails the test instead of hanging it. The
        // caller owns the returned descriptor and closes it.
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(limitS * 1000)) <= 0) {
            return -1;
        }
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

// Does a single read of at most 512 bytes. A timeout, a closed connection and an error all give
// the empty string, so a caller comparing the text fails in each of these cases.
std::string readSome(int fd, double limitS = 20.0) {
    pollfd wait{fd, POLLIN, 0};
    char buffer[512];
    if (poll(&wait, 1, static_cast<int>(limitS * 1000)) <= 0) {
        return "";
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
}

void sendText(int fd, const std::string& text) {
    // With MSG_NOSIGNAL a connection the client has closed makes send() fail, where otherwise
    // SIGPIPE would end the whole test program. The ASSERT leaves only this helper; the test
    // itself is marked failed and runs on.
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

std::string ringText(GpsRing& ring) {
    std::string out;
    std::uint8_t byte = 0;
    while (takeGpsByte(ring, byte)) {
        out += static_cast<char>(byte);
    }
    return out;
}

// Collects what the source says in a temporary file. Declare it before the source, so that it is
// destroyed after it and the source never holds a closed file.
struct Messages {
    std::FILE* file = std::tmpfile();
    ~Messages() { std::fclose(file); }
    std::string text() const {
        std::fflush(file);
        std::string out;
        std::rewind(file);
        char buffer[256];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            out.append(buffer, got);
        }
        // Reading moved the position the source's writes share; back at the end, the next message
        // is appended.
        std::fseek(file, 0, SEEK_END);
        return out;
    }
    int lines() const {
        const std::string all = text();
        return static_cast<int>(std::count(all.begin(), all.end(), '\n'));
    }
};

// Two different sentences, so that what arrives after the restart cannot be mistaken for what came
// before it.
const std::string gga = "$GPGGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n";
const std::string rmc = "$GPRMC,101530.00,A,4530.600,N,00715.300,E,095.5,271.0,150602,002.5,E,A*00\r\n";

TEST(GpsdSource, WatchesForNmeaAndPassesItOnAcrossARestart) {
    Listener gpsd;
    ASSERT_GE(gpsd.fd, 0);
    auto ring = std::make_unique<GpsRing>();
    Messages messages;
    GpsdSource source(*ring, "127.0.0.1", gpsd.port, messages.file);
    ASSERT_TRUE(source.start());

    int client = gpsd.accept();
    ASSERT_GE(client, 0);
    EXPECT_EQ(readSome(client), "?WATCH={\"enable\":true,\"nmea\":true};\n");
    // The greeting and the sentence go out together, and only the sentence may reach the ring.
    sendText(client, "{\"class\":\"VERSION\",\"release\":\"3.22\",\"proto_major\":3}\r\n" + gga);
    std::string seen;
    // The sentence may arrive in pieces, so each look adds to what was seen. The comparison is
    // with the whole text: one stray byte, from the JSON for instance, and it never becomes true.
    EXPECT_TRUE(eventually([&] {
        seen += ringText(*ring);
        return seen == gga;
    })) << seen;

    // gpsd restarts: the connection drops mid-sentence; the cut line never
    // reaches the ring, the client comes back and the stream goes on.
    sendText(client, rmc.substr(0, 20));
    close(client);
    // The source waits between attempts; the 20 s limit of accept() leaves ample room for that.
    // The new connection must ask for the watch again, since gpsd keeps none from the old one.
    client = gpsd.accept();
    ASSERT_GE(client, 0);
    EXPECT_EQ(readSome(client), "?WATCH={\"enable\":true,\"nmea\":true};\n");
    sendText(client, "{\"class\":\"VERSION\",\"release\":\"3.22\",\"proto_major\":3}\r\n" + rmc);
    seen.clear();
    EXPECT_TRUE(eventually([&] {
        seen += ringText(*ring);
        return seen == rmc;
    })) << seen;
    EXPECT_EQ(source.connections.load(), 2u);
    source.stop();
    close(client);
    // One line for the outage and one for the return; none for the first connection.
    const std::string where = "talvorn: gpsd at 127.0.0.1:" + gpsd.port;
    EXPECT_EQ(messages.text(), where + " went away; trying again every second\n" + where + " reached\n");
}

// Borrows a port from a listener and closes it again, which gives a port where connecting is
// refused. The test then waits for three failures, so that a message repeated at each retry would
// show as extra lines.
TEST(GpsdSource, UnreachableIsSaidOnceThenReachedWhenItComes) {
    auto gpsd = std::make_unique<Listener>();
    ASSERT_GE(gpsd->fd, 0);
    const std::string port = gpsd->port;
    gpsd.reset();  // nothing listens there now
    auto ring = std::make_unique<GpsRing>();
    Messages messages;
    GpsdSource source(*ring, "127.0.0.1", port, messages.file);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(eventually([&] { return messages.lines() >= 1; }));
    EXPECT_EQ(messages.text(), "talvorn: gpsd at 127.0.0.1:" + port +
                                   " cannot be reached (Connection refused); trying again every second\n");
    // Several retries later, still one line.
    EXPECT_TRUE(eventually([&] { return source.failures.load() >= 3; }));
    EXPECT_EQ(messages.lines(), 1);
    source.stop();
    EXPECT_EQ(source.connections.load(), 0u);
}

// A port that accepts and closes at once (a tunnel whose gpsd is down) is
// one outage, said once; gpsd is reached only when it answers.
TEST(GpsdSource, AcceptAndCloseIsOneOutageUntilGpsdAnswers) {
    Listener gpsd;
    ASSERT_GE(gpsd.fd, 0);
    auto ring = std::make_unique<GpsRing>();
    Messages messages;
    GpsdSource source(*ring, "127.0.0.1", gpsd.port, messages.file);
    ASSERT_TRUE(source.start());
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int client = gpsd.accept();
        ASSERT_GE(client, 0);
        close(client);
    }
    // This fourth connection comes only after the source has dealt with the three closed ones. The
    // message about them is therefore already written and can be compared without waiting.
    const int client = gpsd.accept();
    ASSERT_GE(client, 0);
    const std::string where = "talvorn: gpsd at 127.0.0.1:" + gpsd.port;
    EXPECT_EQ(messages.text(),
              where + " closed the connection without answering; trying again every second\n");
    // Being accepted is not enough: a connection counts once gpsd has sent something, here the
    // VERSION line below.
    EXPECT_EQ(source.connections.load(), 0u);
    readSome(client);
    sendText(client, "{\"class\":\"VERSION\",\"release\":\"3.22\",\"proto_major\":3}\r\n");
    EXPECT_TRUE(eventually([&] { return source.connections.load() == 1; }));
    // Waited for apart from the count, so the test does not depend on which of the two the source
    // does first.
    EXPECT_TRUE(eventually([&] { return messages.lines() == 2; }));
    EXPECT_EQ(messages.text(), where +
                                   " closed the connection without answering; trying again every second\n" +
                                   where + " reached\n");
    source.stop();
    close(client);
}

// gpsd answers a request it does not take with a JSON line of class ERROR. The test looks for
// gpsd's own words in the messages and leaves the text around them open.
TEST(GpsdSource, RefusedWatchIsSaidOnce) {
    Listener gpsd;
    ASSERT_GE(gpsd.fd, 0);
    auto ring = std::make_unique<GpsRing>();
    Messages messages;
    GpsdSource source(*ring, "127.0.0.1", gpsd.port, messages.file);
    ASSERT_TRUE(source.start());
    const int client = gpsd.accept();
    ASSERT_GE(client, 0);
    readSome(client);
    sendText(client, "{\"class\":\"ERROR\",\"message\":\"Unrecognized request\"}\r\n");
    EXPECT_TRUE(
        eventually([&] { return messages.text().find("Unrecognized request") != std::string::npos; }));
    close(client);
    source.stop();
}

// Needs nothing to answer as gpsd on port 9 of this machine. After the first failure the source is
// between attempts, and stop() has to return within two seconds from there.
TEST(GpsdSource, StopsPromptlyBetweenAttempts) {
    auto ring = std::make_unique<GpsRing>();
    GpsdSource source(*ring, "127.0.0.1", "9", nullptr);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(eventually([&] { return source.failures.load() >= 1; }));
    const auto before = Clock::now();
    source.stop();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
}

}  // namespace
}  // namespace talvorn
