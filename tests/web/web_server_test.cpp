// The server against well-formed and hostile clients on loopback, while a
// stand-in user-interface thread draws and publishes a frame every 10 ms.
#include "web/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cairo/cairo_surface.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "surfaces/recording_surface.h"
#include "web/frame_publisher.h"

namespace talvorn {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Handle window = 3;
constexpr auto deadline = std::chrono::seconds(30);

// Draws frames through the publisher's tee as the instrument does, keeping
// each frame's listing by its number.
class Instrument {
  public:
    // The objects must exist before the thread starts, because run() draws with them from its
    // second tick on.
    Instrument() {
        createDrawingObjects(*data_, publisher_.surface(), window);
        thread_ = std::thread([this] { run(); });
    }
    // The thread uses the members, so it has to be joined before they are destroyed. It sees stop_
    // after its current tick and 10 ms sleep at the latest.
    ~Instrument() {
        stop_ = true;
        thread_.join();
    }
    FramePublisher& publisher() { return publisher_; }
    std::uint64_t ticks() const { return ticks_.load(); }
    // Called from the test's thread while run() adds entries, hence the lock and the copy. An
    // empty string means the frame is unknown or already erased.
    std::string listing(std::uint64_t frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = listings_.find(frame);
        return found != listings_.end() ? found->second : std::string();
    }

  private:
    void run() {
        std::uint64_t frame = 0;
        while (!stop_) {
            const bool draw = ticks_ > 0;  // the first tick only shows the notice
            if (draw) {
                // The changing roll, within 0.5 rad either way, makes neighbouring frames differ,
                // so a listing matched to the wrong frame shows up.
                store(data_->attitude.rollRad, 0.5 * std::sin(static_cast<double>(ticks_) * 0.05));
                data_->shell.LinkWatchdog.store(15);
                surface_.clearOps();
                drawFrame(*data_, platform_, window);
                // Counts drawn ticks from 1, in step with the frame number the publisher puts into
                // its snapshot; listing() is looked up by that number.
                ++frame;
                std::lock_guard<std::mutex> lock(mutex_);
                // Stored before afterTick() publishes the frame, so a client that receives frame n
                // finds its listing. The lock ends with this block and isn't held while
                // publishing.
                listings_[frame] = opsListing(surface_, data_->drawing);
                // At 10 ms or more a tick, 2000 listings reach back at least 20 seconds. The map
                // is ordered by frame number, so begin() is the oldest.
                if (listings_.size() > 2000) {
                    listings_.erase(listings_.begin());
                }
            }
            publisher_.afterTick(tickSnapshotOf(*data_, std::chrono::steady_clock::now()), data_->drawing);
            ++ticks_;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::unique_ptr<FlightData> data_ = std::make_unique<FlightData>();
    RecordingSurface surface_;
    FramePublisher publisher_{surface_};
    FixedPowerStatus power_;
    SilentSoundPlayer sound_;
    DisplayPlatform platform_{publisher_.surface(), power_, sound_};
    // Shared between the test's thread and run(), so the flag and the tick count are atomic;
    // mutex_ guards listings_ alone.
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> ticks_{0};
    std::mutex mutex_;
    std::map<std::uint64_t, std::string> listings_;
    std::thread thread_;
};

// Returns a blocking socket that the caller has to close, or -1 when the connection fails.
int connectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL turns
        // a write to a closed connection into an error; SIGPIPE would end the test program.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;  // the server may close early on a bad request
        }
        sent += static_cast<std::size_t>(n);
    }
}

// Reads until the server closes, the text holds `until`, or the deadline.
std::string readFrom(int fd, const std::string& until = "") {
    std::string got;
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at the deadline even if the server stays
        // silent.
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        // The search covers the whole text, so a marker split between two reads is found. Bytes
        // after the marker may already be in the result.
        if (!until.empty() && got.find(until) != std::string::npos) {
            break;
        }
    }
    return got;
}

// Reads up to the close, so it suits answers after which the server closes; on an open stream it
// would wait out the deadline. A failed connection gives an empty text, which statusOf() turns
// into 0.
std::string exchange(std::uint16_t port, const std::string& request) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return "";
    }
    sendAll(fd, request);
    std::string response = readFrom(fd);
    close(fd);
    return response;
}

int statusOf(const std::string& response) {
    if (response.rfind("HTTP/1.1 ", 0) != 0) {
        return 0;
    }
    // The status code starts at offset 9, right after "HTTP/1.1 ", and atoi stops at the following
    // space: "HTTP/1.1 404 Not Found" gives 404.
    return std::atoi(response.c_str() + 9);
}

template <typename Predicate>
bool waitFor(Predicate predicate) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return predicate();
}

// Runs a server against a live Instrument for each test. server is declared after instrument and
// options, so it is destroyed before the publisher it reads from.
class WebServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        options.enabled = true;
        // Port 0 lets the system choose a free port, so test runs side by side don't collide;
        // port() tells which one it is.
        options.port = 0;
        options.requestTimeout = std::chrono::milliseconds(1000);
        options.writeTimeout = std::chrono::milliseconds(500);
        server = std::make_unique<WebServer>(instrument.publisher(), options);
        std::string problem;
        ASSERT_TRUE(server->start(problem)) << problem;
        port = server->port();
        ASSERT_NE(port, 0);
        // The first tick draws nothing. With more than three taken, the server holds a drawn
        // frame, which the requests for the picture and the state count on.
        ASSERT_TRUE(waitFor([&] { return server->counters().ticksTaken.load() > 3; }));
    }
    void TearDown() override { server->stop(); }

    Instrument instrument;
    WebOptions options;
    std::unique_ptr<WebServer> server;
    std::uint16_t port = 0;
};

TEST_F(WebServerTest, ServesItsFixedResourcesAndNothingElse) {
    const std::string big(20000, 'a');
    struct Case {
        std::string request;
        int status;
        // An empty text is found in any response, so those rows check the status alone.
        const char* contains;
    };
    // The HTTP/1.0 row does without a Host, while HTTP/1.1 without one or with two gets 400, and a
    // name that isn't loopback gets 421. POST, PUT, DELETE and CONNECT get 405, and an oversized
    // header or target 431. The binary request is given its length, because a plain literal would
    // end at its leading zero byte.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "<canvas"},
        {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "<canvas"},
        {"GET /instrument.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "EventSource"},
        {"GET /instrument.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "#panel"},
        {"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "\"attitude\""},
        {"GET /state.json?x=1 HTTP/1.0\r\n\r\n", 200, "\"status\":\"flying\""},
        {"GET /frame.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "\x89PNG"},
        {"HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "Content-Length"},
        {"GET /nope HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "not found"},
        {"GET /../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, ""},
        {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, ""},
        {"GET /instrument.js/../../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, ""},
        {"GET //etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, ""},
        {"GET http://evil/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, ""},
        // A name rebound to loopback by some web site is not ours to answer.
        {"GET /state.json HTTP/1.1\r\nHost: evil.example:8080\r\n\r\n", 421, "loopback"},
        {"GET /state.json HTTP/1.1\r\nHost: localhost:8080\r\n\r\n", 200, "\"status\""},
        {"GET /state.json HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 200, "\"status\""},
        {"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "\"status\""},
        {"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n\r\n", 421, "loopback"},
        {"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 400, ""},
        {"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400, ""},
        {"GET /state.json HTTP/1.1\r\n\r\n", 400, ""},
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 405, "read-only"},
        {"DELETE /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, ""},
        {"PUT /frame.png HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", 405, ""},
        {"CONNECT 127.0.0.1:80 HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", 405, "read-only"},
        {"CONNECT /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, ""},
        {"GARBAGE\r\n\r\n", 400, ""},
        {std::string("\x00\x01\x02\xff binary\r\n\r\n", 16), 400, ""},
        {"GET / HTTP/9.9\r\n\r\n", 400, ""},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + big + "\r\n\r\n", 431, ""},
        {"GET /" + big + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 431, ""},
    };
    for (const Case& c : cases) {
        const std::string response = exchange(port, c.request);
        EXPECT_EQ(statusOf(response), c.status) << c.request.substr(0, 60) << "\n" << response.substr(0, 200);
        EXPECT_NE(response.find(c.contains), std::string::npos) << c.request.substr(0, 60);
    }
    const std::string head = exchange(port, "HEAD /frame.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(head.find("\x89PNG"), std::string::npos) << "HEAD sends no body";
    // The stream's header only, and the connection closed at once.
    const auto headAsked = Clock::now();
    const std::string headEvents = exchange(port, "HEAD /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusOf(headEvents), 200);
    EXPECT_NE(headEvents.find("text/event-stream"), std::string::npos) << headEvents.substr(0, 200);
    const std::string afterHeader = headEvents.substr(headEvents.find("\r\n\r\n") + 4);
    EXPECT_EQ(afterHeader.substr(0, 100), "") << "HEAD /events sends no stream";
    // exchange() returns when the server closes or after the 30-second deadline, so less than 15
    // seconds shows that the server closed.
    EXPECT_LT(Clock::now() - headAsked, deadline / 2);
    EXPECT_TRUE(waitFor([&] { return server->counters().open.load() == 0; }));
}

TEST(LoopbackHost, AcceptsOnlyLoopbackNamesWithAnOptionalPort) {
    struct Case {
        const char* host;
        bool loopback;
    };
    // The whole text has to match. localhost is accepted in mixed case too, a numeric address
    // needs four parts from 0 to 255 without leading zeros and a first part of 127, and IPv6 is
    // taken only as [::1]. A port, if a colon announces it, must be a number up to 65535.
    const Case cases[] = {
        {"localhost", true},
        {"LocalHost:8080", true},
        {"localhost:0", true},
        {"localhost:65535", true},
        {"127.0.0.1", true},
        {"127.0.0.1:80", true},
        {"127.255.3.4:8080", true},
        {"[::1]", true},
        {"[::1]:8080", true},
        {"", false},
        {"127.0.0.1.evil.example", false},
        {"127.0.0.1.evil.example:8080", false},
        {"[::1].evil.example", false},
        {"[::1]evil", false},
        {"[::1", false},
        {"localhost:evil", false},
        {"localhost:", false},
        {"localhost:65536", false},
        {"localhost:123456", false},
        {"localhost:80:80", false},
        {"localhost.", false},
        {"localhost.evil.example", false},
        {"evil-localhost", false},
        {"127.0.0", false},
        {"127.0.0.1.", false},
        {"127.0.0.256", false},
        {"127.0.0.01", false},
        {"127..0.1", false},
        {"127.0.0.-1", false},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"[::2]", false},
        {"[::ffff:127.0.0.1]", false},
        {"::1", false},
        {"evil.example:8080", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loopbackHost(c.host), c.loopback) << "'" << c.host << "'";
    }
}

// The page's stream carries each frame's operations exactly as the
// recording surface lists them.
TEST_F(WebServerTest, EventStreamCarriesEachFramesListing) {
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string text = readFrom(fd, "event: objects");
    EXPECT_NE(text.find("text/event-stream"), std::string::npos);
    int compared = 0;
    const auto end = Clock::now() + deadline;
    while (compared < 5 && Clock::now() < end) {
        // A read can end in the middle of an event or bring several, so text keeps what is left
        // over for the next round.
        text += readFrom(fd, "\n\n");
        std::size_t start;
        while ((start = text.find("event: tick\n")) != std::string::npos) {
            const std::size_t stop = text.find("\n\n", start);
            if (stop == std::string::npos) {
                break;
            }
            // The extra character keeps the newline of the last line, so the search for eol below
            // finds one for every data line.
            const std::string event = text.substr(start, stop - start + 1);
            text.erase(0, stop + 2);
            // First data line: the state; the rest: one operation each.
            std::vector<std::string> lines;
            for (std::size_t at = event.find("data: "); at != std::string::npos;
                 at = event.find("data: ", at)) {
                const std::size_t eol = event.find('\n', at);
                lines.push_back(event.substr(at + 6, eol - at - 6));
                at = eol;
            }
            ASSERT_FALSE(lines.empty());
            const std::size_t framePos = lines[0].find("\"frame\":");
            ASSERT_NE(framePos, std::string::npos);
            // Skips the 8 characters of "frame": with its quotes and colon; strtoull stops at the
            // first character that is no digit.
            const std::uint64_t frame = std::strtoull(lines[0].c_str() + framePos + 8, nullptr, 10);
            if (lines[0].find("\"drawn\":true") == std::string::npos) {
                continue;
            }
            std::string listing;
            for (std::size_t i = 1; i < lines.size(); ++i) {
                if (lines[i].rfind("textcolour ", 0) != 0 && lines[i] != "transparent") {
                    listing += lines[i] + "\n";
                }
            }
            const std::string expected = instrument.listing(frame);
            ASSERT_FALSE(expected.empty()) << "frame " << frame;
            EXPECT_EQ(listing, expected) << "frame " << frame;
            ++compared;
        }
    }
    close(fd);
    EXPECT_EQ(compared, 5);
}

// The page draws its texts from the very files the picture's fonts come from.
TEST_F(WebServerTest, ServesThePicturesFontFiles) {
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The tick event is awaited because objects comes before it, so the objects line is then
    // complete.
    std::string text = readFrom(fd, "event: tick");
    close(fd);
    const std::string lead = "event: objects\ndata: ";
    const std::size_t start = text.find(lead);
    ASSERT_NE(start, std::string::npos);
    const std::size_t first = start + lead.size();
    const nlohmann::json objects =
        nlohmann::json::parse(text.substr(first, text.find('\n', first) - first), nullptr, false);
    // With exceptions off, broken JSON gives a discarded value, which is no object and fails here.
    ASSERT_TRUE(objects.is_object());

    // A second surface, apart from the server, finds the font file for the same height, weight and
    // face, and so gives the expected bytes.
    CairoSurface cairo;
    int served = 0;
    for (const auto& [name, object] : objects.items()) {
        if (object.value("kind", "") != "font") {
            continue;
        }
        FontSpec spec;
        spec.height = object["height"].get<std::int32_t>();
        spec.weight = object["weight"].get<std::int32_t>();
        const std::string face = object["face"].get<std::string>();
        // faceName points into face, which has to live until the createFont calls below are done.
        spec.faceName = face.c_str();
        std::ifstream in(cairo.fontFile(cairo.createFont(spec)), std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(expected.empty()) << name;
        ASSERT_TRUE(object.contains("file")) << name;
        const std::string url = object["file"].get<std::string>();
        // The parentheses switch off argument-dependent lookup; with a temporary std::string as
        // argument, std::exchange would be a better match than the function above.
        const std::string response = (exchange)(port, "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(statusOf(response), 200) << url;
        EXPECT_NE(response.find("Content-Type: font/"), std::string::npos) << response.substr(0, 200);
        const std::size_t body = response.find("\r\n\r\n");
        EXPECT_TRUE(body != std::string::npos && response.compare(body + 4, std::string::npos, expected) == 0)
            << name << ": " << url << " is not " << cairo.fontFile(cairo.createFont(spec));
        ++served;
    }
    // Also fails if the loop found no font at all.
    EXPECT_EQ(served, 2);
    EXPECT_EQ(statusOf(exchange(port, "GET /fonts/9.ttf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), 404);
}

TEST_F(WebServerTest, TwoHundredConnectionsAreServedOrRefusedAndTicksGoOn) {
    const std::uint64_t ticksBefore = instrument.ticks();
    const std::uint64_t takenBefore = server->counters().ticksTaken.load();
    const std::uint64_t acceptedBefore = server->counters().accepted.load();
    std::vector<int> clients;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(port);
        if (fd >= 0) {
            clients.push_back(fd);
        }
    }
    // All 200 are held open together, which is what pushes the server past its limit.
    ASSERT_EQ(clients.size(), 200u);
    // connect can succeed before the server has accepted, so the test waits for the counter; it
    // includes connections that are then refused.
    ASSERT_TRUE(waitFor([&] { return server->counters().accepted.load() >= acceptedBefore + 200; }));
    // Those over the limit heard 503 at once; the others are served once they ask.
    int refused = 0;
    int served = 0;
    std::vector<int> waiting;
    for (int fd : clients) {
        pollfd p{fd, POLLIN, 0};
        // A timeout of 0 only asks whether something is there already. A refused client has its
        // answer without having asked; one that was admitted has nothing to read yet.
        if (poll(&p, 1, 0) > 0) {
            refused += statusOf(readFrom(fd)) == 503 ? 1 : 0;
            close(fd);
        } else {
            waiting.push_back(fd);
        }
    }
    // All requests go out before the first answer is read, so no client uses up its request
    // timeout while another one is being read.
    for (int fd : waiting) {
        sendAll(fd, "GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    for (int fd : waiting) {
        served += statusOf(readFrom(fd)) == 200 ? 1 : 0;
        close(fd);
    }
    EXPECT_EQ(refused + served, 200);
    EXPECT_LE(served, options.maxClients);
    EXPECT_GT(server->counters().refused.load(), 0u);
    EXPECT_TRUE(waitFor([&] { return server->counters().open.load() == 0; }));
    // Throughout, the instrument ticked and the server kept taking ticks.
    EXPECT_GT(instrument.ticks(), ticksBefore);
    EXPECT_TRUE(waitFor([&] { return server->counters().ticksTaken.load() > takenBefore + 5; }));
    EXPECT_EQ(statusOf(exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), 200);
}

TEST_F(WebServerTest, SilentAndNeverReadingClientsAreDropped) {
    // Connects and says nothing: closed after the request timeout.
    const int silent = connectTo(port);
    ASSERT_GE(silent, 0);
    // Asks for the stream and never reads it: dropped after the write timeout.
    const int stalled = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer, set before connecting, fills soon, so the server's writes stall
    // within the test's time.
    const int small = 4096;
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sendAll(stalled, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

    EXPECT_TRUE(waitFor([&] { return server->counters().dropped.load() >= 1; }));
    // The stalled client is still connected here, so only the server can have ended the stream.
    EXPECT_TRUE(waitFor([&] { return server->counters().streams.load() == 0; }));
    EXPECT_EQ(readFrom(silent), "") << "closed without an answer";
    close(silent);
    close(stalled);
    EXPECT_TRUE(waitFor([&] { return server->counters().open.load() == 0; }));
    EXPECT_EQ(statusOf(exchange(port, "GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), 200);
}

TEST(WebServer, RefusesAnAddressInUse) {
    RecordingSurface surface;
    FramePublisher publisher(surface);
    WebOptions options;
    WebServer first(publisher, options);
    std::string problem;
    ASSERT_TRUE(first.start(problem)) << problem;
    // The first server reports the port it got, and the second asks for that same one.
    options.port = first.port();
    WebServer second(publisher, options);
    EXPECT_FALSE(second.start(problem));
    EXPECT_NE(problem.find("cannot serve"), std::string::npos) << problem;
    first.stop();
    // A second stop() must do no harm.
    first.stop();
}

}  // namespace
}  // namespace talvorn
