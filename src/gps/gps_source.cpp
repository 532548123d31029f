/*
 * Runs a source's thread and turns the bytes it receives into whole lines for the GPS ring or the
 * JSON hook. A derived run() calls startConnection() for a new connection and then take() with
 * whatever arrives; take() collects a line and hands it to passOn() or onJsonLine().
 * sayUnreachable() and sayReached() share outageSaid_, so an outage gives one message and the
 * return another.
 */
#include "gps/gps_source.h"

#include <pthread.h>

#include <chrono>
#include <exception>

namespace talvorn {

// A derived class must also stop in its own destructor: by the time this one runs, its members and
// its run() are gone.
GpsSource::~GpsSource() { stop(); }

bool GpsSource::start() {
    if (thread_.joinable()) {
        return false;
    }
    // std::jthread reports a failed creation only by throwing.
    try {
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    } catch (const std::exception&) {
        return false;
    }
    pthread_setname_np(thread_.native_handle(), threadName());
    return true;
}

void GpsSource::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void GpsSource::startConnection() {
    line_ = Line::Start;
    length_ = 0;
}

void GpsSource::onJsonLine(const char*, std::size_t) {}

namespace {

bool usedSentence(const char* name) {
    const auto is = [name](const char* wanted) {
        return name[0] == wanted[0] && name[1] == wanted[1] && name[2] == wanted[2];
    };
    return is("GGA") || is("RMC") || is("RMB") || is("BOD");
}

bool otherTalker(const char* talker) {
    const auto is = [talker](const char* wanted) { return talker[0] == wanted[0] && talker[1] == wanted[1]; };
    return is("GN") || is("GL") || is("GA") || is("GB") || is("BD");
}

}  // namespace

void GpsSource::passOn() {
    // "$" + talker + name + "," at least: anything shorter is no sentence the parser uses.
    if (length_ < 7 || text_[0] != '$' || !usedSentence(text_.data() + 3)) {
        return;
    }
    const char* talker = text_.data() + 1;
    const bool gp = talker[0] == 'G' && talker[1] == 'P';
    if (!gp && !otherTalker(talker)) {
        return;
    }
    if (!gp && !anyTalker_) {
        unreadTalkerSentences.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Set once and kept, so the index coming round to its first value again does not clear it.
    if (!parserSeen_) {
        parserSeen_ = ring_.readIndex.load(std::memory_order_relaxed) != firstReadIndex_;
    }
    // This thread is the ring's one producer, so the room found here cannot shrink before the
    // bytes are appended.
    if (static_cast<std::size_t>(gpsRingRoom(ring_)) < length_) {
        sentencesDropped.fetch_add(1, std::memory_order_relaxed);
        // Before the parser first runs the ring simply holds what it can.
        if (parserSeen_ && !dropSaid_ && messages_ != nullptr) {
            std::fputs(
                "talvorn: the GPS sends more than the instrument reads in time; some of its sentences "
                "are left out\n",
                messages_);
            std::fflush(messages_);
            dropSaid_ = true;
        }
        return;
    }
    for (std::size_t j = 0; j < length_; ++j) {
        appendGpsByte(ring_, static_cast<std::uint8_t>(text_[j]));
    }
    bytesDelivered.fetch_add(length_, std::memory_order_relaxed);
}

// The state lives in members, so a line may be cut anywhere between calls: "$GPG" in one and "GA,"
// with the rest in the next still make one sentence.
void GpsSource::take(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (line_ == Line::Start) {
            if (c == '\r' || c == '\n') {
                continue;
            }
            line_ = c == '$' ? Line::Nmea : c == '{' ? Line::Json : Line::Skip;
            length_ = 0;
        }
        if (line_ == Line::Skip) {
            line_ = c == '\n' ? Line::Start : Line::Skip;
            continue;
        }
        // One place stays free for the terminating zero a JSON line gets, so the longest line held
        // is 8191 characters with its newline.
        if (length_ + 1 >= text_.size()) {
            line_ = c == '\n' ? Line::Start : Line::Skip;  // over-long: dropped whole
            continue;
        }
        text_[length_++] = c;
        if (c != '\n') {
            continue;
        }
        if (line_ == Line::Nmea) {
            passOn();
        } else {
            text_[length_] = '\0';
            onJsonLine(text_.data(), length_);
        }
        line_ = Line::Start;
    }
}

void GpsSource::sayUnreachable(const std::string& what) {
    // Failures are counted even when their message is held back.
    failures.fetch_add(1, std::memory_order_relaxed);
    if (!outageSaid_ && messages_ != nullptr) {
        std::fprintf(messages_, "talvorn: %s; trying again every second\n", what.c_str());
        std::fflush(messages_);
    }
    outageSaid_ = true;
}

void GpsSource::sayReached(const std::string& what) {
    if (outageSaid_ && messages_ != nullptr) {
        std::fprintf(messages_, "talvorn: %s\n", what.c_str());
        std::fflush(messages_);
    }
    outageSaid_ = false;
    connections.fetch_add(1, std::memory_order_relaxed);
}

bool GpsSource::pause(std::stop_token& stop, int ms) {
    // Short steps let a stop be seen after about 50 ms; a wait of 1000 ms is 20 of them.
    for (int waited = 0; waited < ms && !stop.stop_requested(); waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !stop.stop_requested();
}

}  // namespace talvorn
