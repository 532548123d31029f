/*
 * Serves a live picture of an instrument over HTTP from a single thread that runs an asio context.
 * A timer round takes the newest tick from the publisher, turns it into JSON and drawing text, and
 * hands one shared message to the open event streams. Each accepted connection becomes a session
 * that reads one request header, gets one answer and closes, except a stream, which stays open for
 * further messages. Once the thread runs, sessions, mirror, cached picture and timer are touched
 * from it alone, so they need no locks. Starting arms the accept and the timer before the thread
 * exists; stopping posts the shutdown to that thread and then joins it.
 */
#include "web/web_server.h"

#include <pthread.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "web/frame_mirror.h"
#include "web/web_assets.h"

namespace talvorn {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Time between two rounds of pump(), and so about the longest a new tick waits before it is
// noticed.
constexpr auto pumpPeriod = std::chrono::milliseconds(20);
// Sent while no tick arrives, so that a page can tell a live link from a
// silent instrument.
constexpr auto beatPeriod = std::chrono::milliseconds(500);

// Written straight to the socket of a client over the limit, with no session behind it, so it has
// to be a complete response by itself.
const char* const refusal =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 2\r\n\r\n";

// Carries no Content-Length: the body has no known end, and the client takes the closing of the
// connection as its end.
constexpr std::string_view streamHeader =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n";
// The stream's first line, after the header; HEAD gets the header alone.
constexpr std::string_view streamPreamble = "retry: 1000\n\n";

// Impl holds sessions by shared pointer and Session calls into Impl, so the name has to exist
// before either is defined.
class Session;

}  // namespace

// Belongs to the web thread while it runs. The caller's thread may touch the members before the
// thread is created and after it is joined; in between it reads only boundPort and the atomic
// counters.
struct WebServer::Impl {
    Impl(FramePublisher& p, const WebOptions& o) : publisher(p), options(o) {}

    void acceptNext();
    void pump();
    void broadcast(const std::shared_ptr<const std::string>& message);
    void handle(const std::shared_ptr<Session>& session, const http::request_header<>& request);

    // Held by reference, so the publisher has to outlive the server; the options next to it are a
    // copy.
    FramePublisher& publisher;
    WebOptions options;
    // Declared before the context: handlers it still holds at its end count down here.
    WebServerCounters counters;

    // The hint of 1 tells asio that one thread runs the context. Members declared below it that
    // hold sockets or timers are destroyed before it, as they must be.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer timer{io};
    std::thread thread;
    std::uint16_t boundPort = 0;
    bool loopbackOnly = false;
    bool running = false;

    // Between two writes a stream has no pending handler, so its entry here is what keeps the
    // session alive. Erasing the entry lets it go.
    std::set<std::shared_ptr<Session>> streams;
    // Null until the first tick arrives. pump() creates it before it sets lastDrawn, so a non-null
    // lastDrawn implies a mirror.
    std::unique_ptr<FrameMirror> mirror;
    std::unique_ptr<CapturedFrame> lastDrawn;  // the newest frame that drew
    InstrumentSnapshot lastSnapshot{};
    bool haveTick = false;
    std::string state = "{}";
    // The "objects" event, built once at the first tick and shared by the streams; null until
    // then.
    std::shared_ptr<const std::string> objectsMessage;
    // The picture's font files, read once: address -> type and bytes.
    std::map<std::string, std::pair<std::string, std::string>, std::less<>> fonts;
    // The last encoded picture, with pngFrame telling which frame it shows. An empty string means
    // there is none, whatever pngFrame says.
    std::string png;
    std::uint64_t pngFrame = 0;
    Clock::time_point lastTickTime{};
    Clock::time_point lastSendTime{};
};

namespace {

// One client connection. Handlers capture a shared pointer to it, so it lives as long as an
// operation is pending or the stream set holds it; it therefore has to be created through
// make_shared.
class Session : public std::enable_shared_from_this<Session> {
  public:
    // The buffer may grow 1024 bytes beyond the header limit, so that a header close to the limit
    // still fits. Whichever of the two bounds is hit, onRequest() gives the same answer.
    Session(tcp::socket socket, WebServer::Impl& server)
        : stream_(std::move(socket)), server_(server), buffer_(server.options.maxRequestBytes + 1024) {
        // Counts session objects, not sockets: a closed session still counts toward the client
        // limit until its last handler has let go of it.
        ++server_.counters.open;
        // Bounds what one client that stops reading can hold of our memory,
        // and lets the write timeout find it soon.
        beast::error_code ignored;
        stream_.socket().set_option(asio::socket_base::send_buffer_size(64 * 1024), ignored);
    }
    ~Session() { --server_.counters.open; }

    void start() { readRequest(); }

    // Sends the one and final answer of a connection. It closes afterwards whether the write
    // succeeded or not, so callers have nothing left to do.
    void reply(http::response<http::string_body> response) {
        response.set(http::field::connection, "close");
        response.set("X-Content-Type-Options", "nosniff");
        response.keep_alive(false);
        response.prepare_payload();
        // For HEAD the length is computed from the full body first and the body dropped after.
        // "not found\n" thus gives Content-Length: 10 and no content; clearing first would
        // announce 0.
        if (head_) {
            response.body().clear();  // the length stays as prepared
        }
        // The write refers to the message until it completes, so the handler holds a share of it;
        // a local object would be gone when this method returns.
        auto message = std::make_shared<http::response<http::string_body>>(std::move(response));
        stream_.expires_after(server_.options.writeTimeout);
        http::async_write(
            stream_, *message,
            [self = shared_from_this(), message](beast::error_code, std::size_t) { self->close(); });
    }

    void replyStatus(http::status status, const char* text) {
        http::response<http::string_body> response{status, 11};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = text;
        reply(std::move(response));
    }

    // The event stream: the header, the objects, then ticks as they come.
    void startStream() {
        // Set together with the counter and the set entry, because close() undoes both when it
        // finds this flag.
        streaming_ = true;
        ++server_.counters.streams;
        server_.streams.insert(shared_from_this());
        std::string start(streamHeader);
        start += streamPreamble;
        send(std::make_shared<const std::string>(std::move(start)), true);
        // The header's write is already in progress here, so the objects queue behind it. When no
        // tick has come yet there are none to send, and broadcast() supplies them ahead of the
        // stream's first tick.
        if (server_.objectsMessage) {
            send(server_.objectsMessage, true);
            objectsSent_ = true;
        }
    }

    // The header and the objects always go out, in order; of the ticks only
    // the newest waits behind the write in progress, so a slow client skips.
    void send(const std::shared_ptr<const std::string>& message, bool always = false) {
        if (closed_) {
            return;
        }
        // Example: while tick 1 is being written, ticks 2 and 3 arrive. Tick 3 replaces tick 2 in
        // latest_, and the client receives 1 and then 3. Memory per client stays bounded however
        // slowly it reads.
        if (always) {
            mustSend_.push_back(message);
        } else {
            latest_ = message;
        }
        // At most one write may be in flight, since overlapping writes could mix their bytes. If
        // one is running, onWritten() picks up what was queued here.
        if (!writing_) {
            writeNext();
        }
    }

    // What GET of the stream answers, without the stream itself.
    void replyStreamHeader() {
        auto message = std::make_shared<const std::string>(streamHeader);
        stream_.expires_after(server_.options.writeTimeout);
        asio::async_write(
            stream_, asio::buffer(*message),
            [self = shared_from_this(), message](beast::error_code, std::size_t) { self->close(); });
    }

    bool objectsSent() const { return objectsSent_; }
    void markObjectsSent() { objectsSent_ = true; }

    // May be called repeatedly; later calls do nothing. The caller has to hold its own shared
    // pointer, because erasing the set entry can drop the last other one. Closing the socket makes
    // a pending operation finish with an error, and its handler then ends up here again
    // harmlessly.
    void close() {
        if (closed_) {
            return;
        }
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
        if (streaming_) {
            --server_.counters.streams;
            server_.streams.erase(shared_from_this());
        }
    }

  private:
    // The deadline covers the whole header, not each piece of it, so a client that trickles bytes
    // does not extend its time.
    void readRequest() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.options.maxRequestBytes));
        parser_->body_limit(server_.options.maxRequestBytes);  // never read: every answer closes
        stream_.expires_after(server_.options.requestTimeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRequest(error); });
    }

    void onRequest(beast::error_code error) {
        if (error) {
            ++server_.counters.badRequests;
            // Too much data and malformed data get an answer. In the next branch the peer has gone
            // or run out of time, so the connection is just closed.
            if (error == http::error::header_limit || error == http::error::buffer_overflow) {
                replyStatus(http::status::request_header_fields_too_large, "request too large\n");
            } else if (error == beast::error::timeout || error == http::error::end_of_stream ||
                       error == asio::error::eof || error == asio::error::connection_reset) {
                close();
            } else {
                replyStatus(http::status::bad_request, "bad request\n");
            }
            return;
        }
        ++server_.counters.requests;
        // Refers into parser_, a member that is not replaced while the request is handled.
        const http::request_header<>& request = parser_->get().base();
        head_ = request.method() == http::verb::head;
        server_.handle(shared_from_this(), request);
    }

    // Takes the queued header and objects before any tick. Moving the pointer out of latest_
    // leaves it null, so a message is not sent twice; with nothing waiting, writing_ stays false
    // and the next send() starts the writing again.
    void writeNext() {
        std::shared_ptr<const std::string> message;
        if (!mustSend_.empty()) {
            message = std::move(mustSend_.front());
            // Erasing from the front is cheap here: the queue holds at most the header and the
            // objects.
            mustSend_.erase(mustSend_.begin());
        } else if (latest_) {
            message = std::move(latest_);
        } else {
            return;
        }
        writing_ = true;
        // Every message gets a fresh deadline, so the timeout limits one stalled write and not the
        // life of the stream.
        stream_.expires_after(server_.options.writeTimeout);
        asio::async_write(stream_, asio::buffer(*message),
                          [self = shared_from_this(), message](beast::error_code error, std::size_t) {
                              self->onWritten(error);
                          });
    }

    void onWritten(beast::error_code error) {
        writing_ = false;
        if (error) {
            // Only a client too slow to read counts as dropped; one that disconnects, or is closed
            // by stop(), ends here with another error.
            if (error == beast::error::timeout) {
                ++server_.counters.dropped;
            }
            close();
            return;
        }
        writeNext();
    }

    beast::tcp_stream stream_;
    WebServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    bool head_ = false;
    bool streaming_ = false;
    bool writing_ = false;
    bool closed_ = false;
    // Means queued, not yet written. It keeps broadcast() from sending the objects a second time.
    bool objectsSent_ = false;
    std::vector<std::shared_ptr<const std::string>> mustSend_;
    std::shared_ptr<const std::string> latest_;
};

// A font file of at most a few megabytes, whole.
bool readFontFile(const std::string& path, std::string& bytes) {
    constexpr std::streamsize most = 8 * 1024 * 1024;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // One byte of room beyond the limit tells a file of exactly 8388608 bytes, which passes, from
    // a longer one, which reads 8388609 and is refused. An empty file is refused too.
    bytes.resize(static_cast<std::size_t>(most) + 1);
    in.read(bytes.data(), most + 1);
    const std::streamsize got = in.gcount();
    if (got <= 0 || got > most) {
        bytes.clear();
        return false;
    }
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

// Builds one server-sent event; the blank line at the end is what makes the browser deliver it.
// firstLine is copied as it is and so must hold no line break. With "tick", "{}" and "a\nb\n" the
// data lines are "{}", "a" and "b": start reaches 4, the size, after "b", so the trailing newline
// adds no empty line.
std::string eventText(const char* event, const std::string& firstLine, const std::string& lines) {
    std::string text;
    text.reserve(firstLine.size() + lines.size() * 2 + 64);
    text += "event: ";
    text += event;
    text += "\ndata: ";
    text += firstLine;
    text += '\n';
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) {
            end = lines.size();
        }
        text += "data: ";
        for (std::size_t i = start; i < end; ++i) {
            // A carriage return would end the line early for the browser.
            text += lines[i] == '\r' ? ' ' : lines[i];
        }
        text += '\n';
        start = end + 1;
    }
    text += '\n';
    return text;
}

}  // namespace

// Keeps one accept pending by calling itself again from its handler. After stop() closes the
// acceptor the chain ends; after any other error it goes on, so one failed accept does not end the
// service.
void WebServer::Impl::acceptNext() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (error) {
            if (acceptor.is_open()) {
                acceptNext();
            }
            return;
        }
        ++counters.accepted;
        // With maxClients at 4 and four sessions open, the fifth connection is refused.
        if (counters.open.load() >= options.maxClients) {
            ++counters.refused;
            beast::error_code ignored;
            // A blocking write to a client that does not read would stall the thread that serves
            // everyone, so the refusal is sent as far as it goes at once and errors are ignored.
            socket.non_blocking(true, ignored);
            socket.write_some(asio::buffer(refusal, std::char_traits<char>::length(refusal)), ignored);
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        } else {
            std::make_shared<Session>(std::move(socket), *this)->start();
        }
        acceptNext();
    });
}

void WebServer::Impl::broadcast(const std::shared_ptr<const std::string>& message) {
    // Sessions may close while being written to; iterate over a copy.
    const std::set<std::shared_ptr<Session>> current = streams;
    for (const std::shared_ptr<Session>& session : current) {
        // Reaches streams opened before the first tick: they get the objects just ahead of the
        // first message sent after the objects exist.
        if (!session->objectsSent() && objectsMessage) {
            session->send(objectsMessage, true);
            session->markObjectsSent();
        }
        session->send(message);
    }
    lastSendTime = Clock::now();
}

// One round of the timer: take a tick if there is one, otherwise send a beat when the streams have
// been quiet long enough, then arm the next round. The rounds stop if the timer is not armed again
// at the end.
void WebServer::Impl::pump() {
    const Clock::time_point now = Clock::now();
    // Only the newest tick matters; an older one the pump missed is skipped.
    if (publisher.take()) {
        ++counters.ticksTaken;
        const CapturedFrame& frame = publisher.latest();
        // Done at the first tick because the object list comes with the frame. A font file that
        // cannot be read is left out of the map, and its address then answers 404.
        if (!mirror) {
            mirror = std::make_unique<FrameMirror>(publisher.createdObjects());
            objectsMessage = std::make_shared<const std::string>(
                eventText("objects", mirror->objectsJson(frame.objects), ""));
            for (const FrameMirror::FontFile& font : mirror->fontFiles()) {
                std::string bytes;
                if (readFontFile(font.file, bytes)) {
                    fonts[font.url] = {font.contentType, std::move(bytes)};
                }
            }
        }
        lastSnapshot = frame.snapshot;
        haveTick = true;
        lastTickTime = now;
        // A tick that drew nothing leaves the previous picture on show, so that picture's
        // completeness still applies. Before any drawing it counts as complete.
        const bool complete =
            frame.snapshot.drawn ? frame.complete : (lastDrawn ? lastDrawn->complete : true);
        state = stateJson(frame.snapshot, complete);
        std::string ops;
        // The frame is copied because a later request for the picture may come after ticks that
        // drew nothing. Without a drawing ops stays empty, and the event carries the state alone.
        if (frame.snapshot.drawn) {
            if (!lastDrawn) {
                lastDrawn = std::make_unique<CapturedFrame>();
            }
            *lastDrawn = frame;
            ops = mirror->streamText(frame);
        }
        // Without listeners the event text is not built, but the state and the last picture above
        // are still kept current for plain requests.
        if (!streams.empty()) {
            broadcast(std::make_shared<const std::string>(eventText("tick", state, ops)));
        }
    } else if (!streams.empty() && now - lastSendTime >= beatPeriod) {
        // A last tick 1500 ms ago gives 1500; -1 tells the page that no tick has come at all.
        const auto silentMs =
            haveTick ? std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTickTime).count() : -1;
        broadcast(std::make_shared<const std::string>(
            eventText("beat", "{\"silentMs\":" + std::to_string(silentMs) + "}", "")));
    }
    // Counted from the planned time and not from now, so small delays do not add up. Planned for
    // 100 ms and run at 103, the next round is due at 120; run at 130, 120 has already passed and
    // the next one is set 20 ms ahead.
    timer.expires_at(timer.expiry() + pumpPeriod);
    if (timer.expiry() < now) {
        timer.expires_after(pumpPeriod);  // fell behind: no burst of catch-up rounds
    }
    timer.async_wait([this](beast::error_code error) {
        if (!error) {
            pump();
        }
    });
}

namespace {

// Folds ASCII letters of the first argument only; the second has to be lower case already.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// One to five decimal digits worth at most limit; an address part has no
// leading zero, which some readers take for octal.
bool decimalUpTo(std::string_view text, std::uint32_t limit, bool leadingZeros) {
    // The cap of five digits also keeps the sum below 100000, so it cannot overflow. A port
    // "00080" passes as 80, while an address part "080" fails.
    if (text.empty() || text.size() > 5 || (!leadingZeros && text.size() > 1 && text.front() == '0')) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value <= limit;
}

bool loopbackIpv4(std::string_view name) {
    std::string_view part[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = name.find('.');
        // The first three parts need a dot after them and the fourth must have none. "127.0.1"
        // fails at its third part for lack of a dot, "127.0.0.1.5" at its fourth for having one.
        if ((i < 3) == (dot == std::string_view::npos)) {
            return false;
        }
        part[i] = name.substr(0, dot);
        name = i < 3 ? name.substr(dot + 1) : std::string_view();
        if (!decimalUpTo(part[i], 255, false)) {
            return false;
        }
    }
    return part[0] == "127";
}

}  // namespace

// Splits off the port, then checks both halves. "[::1]:8080" gives "[::1]" and "8080". A bare
// "::1" is cut at its first colon into an empty name and the port ":1", and is refused.
bool loopbackHost(std::string_view host) {
    std::string_view name = host;
    std::string_view port;
    // Tells "localhost", which has no port, from "localhost:", whose empty port is refused.
    bool hasPort = false;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        name = host.substr(0, close + 1);
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            hasPort = true;
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        hasPort = true;
    }
    if (hasPort && !decimalUpTo(port, 65535, true)) {
        return false;
    }
    return equalsIgnoringCase(name, "localhost") || name == "[::1]" || loopbackIpv4(name);
}

namespace {

// HTTP requires a 405 answer to list the allowed methods in its Allow header.
void replyReadOnly(Session& session) {
    http::response<http::string_body> response{http::status::method_not_allowed, 11};
    response.set(http::field::allow, "GET, HEAD");
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "read-only\n";
    session.reply(std::move(response));
}

}  // namespace

void WebServer::Impl::handle(const std::shared_ptr<Session>& session, const http::request_header<>& request) {
    // One Host header, and on HTTP/1.1 always one: anything else is no
    // request a browser sends.
    const std::size_t hosts = request.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && request.version() >= 11)) {
        ++counters.badRequests;
        session->replyStatus(http::status::bad_request, "one Host header expected\n");
        return;
    }
    const auto hostField = request[http::field::host];
    if (loopbackOnly && hosts == 1 && !loopbackHost(std::string_view(hostField.data(), hostField.size()))) {
        ++counters.badRequests;
        session->replyStatus(http::status::misdirected_request,
                             "this server answers to a loopback address\n");
        return;
    }
    // A tunnel's target names no resource of ours: refused as any other method.
    if (request.method() == http::verb::connect) {
        replyReadOnly(*session);
        return;
    }
    const std::string_view target(request.target().data(), request.target().size());
    // The query is ignored, so "/frame.png?t=5" names "/frame.png"; without a question mark the
    // whole target is the path.
    const std::string_view path = target.substr(0, target.find('?'));
    const auto font = fonts.find(path);
    const bool known = path == "/frame.png" || path == "/state.json" || path == "/events" ||
                       findWebAsset(path) || font != fonts.end();
    if (!known) {
        ++counters.notFound;
        session->replyStatus(http::status::not_found, "not found\n");
        return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        replyReadOnly(*session);
        return;
    }
    if (path == "/events") {
        if (request.method() == http::verb::head) {
            session->replyStreamHeader();
        } else {
            session->startStream();
        }
        return;
    }
    http::response<http::string_body> response{http::status::ok, 11};
    if (const WebAsset* asset = findWebAsset(path)) {
        response.set(http::field::content_type, std::string(asset->contentType));
        response.set(http::field::cache_control, "no-cache");
        response.set("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'");
        response.body() = std::string(asset->body);
    } else if (font != fonts.end()) {
        response.set(http::field::content_type, font->second.first);
        response.set(http::field::cache_control, "no-cache");
        response.body() = font->second.second;
    } else if (path == "/state.json") {
        response.set(http::field::content_type, "application/json");
        response.set(http::field::cache_control, "no-store");
        response.body() = haveTick ? state + "\n" : "{\"status\":\"noData\"}\n";
    } else {
        // Before the first drawn frame there is nothing to encode. Beyond this point the mirror
        // exists as well.
        if (!lastDrawn) {
            session->replyStatus(http::status::service_unavailable, "no frame drawn yet\n");
            return;
        }
        // Encodes on demand and at most once per drawn frame: after a request for frame 7, further
        // ones reuse the bytes until another frame is drawn.
        if (pngFrame != lastDrawn->snapshot.frame || png.empty()) {
            if (!mirror->png(*lastDrawn, png)) {
                // Emptied so that partial output is not served later and the next request tries
                // again.
                png.clear();
                session->replyStatus(http::status::internal_server_error, "no picture\n");
                return;
            }
            pngFrame = lastDrawn->snapshot.frame;
        }
        response.set(http::field::content_type, "image/png");
        response.set(http::field::cache_control, "no-store");
        response.set("X-Talvorn-Frame", std::to_string(pngFrame));
        response.body() = png;
    }
    session->reply(std::move(response));
}

WebServer::WebServer(FramePublisher& publisher, const WebOptions& options)
    : impl_(std::make_unique<Impl>(publisher, options)) {}

WebServer::~WebServer() { stop(); }

// Runs on the caller's thread. On failure it closes the acceptor and leaves the server not
// running, with the reason in problem.
bool WebServer::start(std::string& problem) {
    Impl& s = *impl_;
    if (s.running) {
        return true;
    }
    beast::error_code error;
    const asio::ip::address address = asio::ip::make_address(s.options.address, error);
    if (error) {
        problem = "'" + s.options.address + "' is not an address";
        return false;
    }
    const tcp::endpoint endpoint(address, s.options.port);
    // Each step runs only if the one before succeeded, so error still holds the first failure when
    // the message is built.
    s.acceptor.open(endpoint.protocol(), error);
    if (!error) {
        // Lets the port be bound again while connections from an earlier run still linger in the
        // system.
        s.acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        s.acceptor.bind(endpoint, error);
    }
    if (!error) {
        s.acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        problem = "cannot serve on " + s.options.address + ":" + std::to_string(s.options.port) + ": " +
                  error.message();
        beast::error_code ignored;
        s.acceptor.close(ignored);
        return false;
    }
    // Asked back from the socket, because with port 0 the system picks the number.
    s.boundPort = s.acceptor.local_endpoint().port();
    s.loopbackOnly = address.is_loopback();
    // The accept and the timer have to be pending before the thread calls run(), which returns at
    // once when there is no work.
    s.acceptNext();
    s.timer.expires_after(pumpPeriod);
    s.timer.async_wait([&s](beast::error_code e) {
        if (!e) {
            s.pump();
        }
    });
    s.running = true;
    s.thread = std::thread([&s] {
        pthread_setname_np(pthread_self(), "talvorn-web");
        s.io.run();
    });
    return true;
}

void WebServer::stop() {
    Impl& s = *impl_;
    if (!s.running) {
        return;
    }
    // Sockets, timer and stream set belong to the web thread, so the shutdown runs there. The loop
    // goes over a copy because close() erases from the set.
    asio::post(s.io, [&s] {
        beast::error_code ignored;
        s.acceptor.close(ignored);
        s.timer.cancel();
        const std::set<std::shared_ptr<Session>> current = s.streams;
        for (const std::shared_ptr<Session>& session : current) {
            session->close();
        }
        // Needed because connections still reading a request or writing an answer are not in the
        // stream set, and their pending operations would keep run() going.
        s.io.stop();
    });
    // Waits for the web thread, so stop() must not be called from it. Only after this may the
    // caller's thread touch the streams.
    s.thread.join();
    s.streams.clear();
    s.running = false;
}

// Zero until a start() has succeeded.
std::uint16_t WebServer::port() const { return impl_->boundPort; }

// The fields are atomic, so they may be read while the server runs, though two of them read in
// turn may belong to different moments.
const WebServerCounters& WebServer::counters() const { return impl_->counters; }

}  // namespace talvorn
