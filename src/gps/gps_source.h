#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>

#include "common/gps_ring.h"

namespace talvorn {

// A GPS byte source other than the module: its thread is the GPS ring's one
// producer for the life of the instrument (the decoder then drops the
// module's GPS bytes). Lost connections are retried every second; each loss
// is said once on `messages`, and so is the return.
class GpsSource {
  public:
    GpsSource(GpsRing& ring, std::FILE* messages)
        : ring_(ring), messages_(messages), firstReadIndex_(ring.readIndex.load(std::memory_order_relaxed)) {}
    virtual ~GpsSource();
    GpsSource(const GpsSource&) = delete;
    GpsSource& operator=(const GpsSource&) = delete;

    // False if the thread could not be made or one runs already.
    bool start();
    // Asks the thread to end and joins it (within about 100 ms); safe twice.
    void stop();

    // The talkers the parser reads: GP only, or with `anyTalker` also GN,
    // GL, GA, GB and BD. Before start().
    void readTalkers(bool anyTalker) { anyTalker_ = anyTalker; }

    // Counters for tests and diagnostics (relaxed; written by the source's thread).
    std::atomic<std::uint32_t> connections{0};  // times the source was reached
    std::atomic<std::uint64_t> bytesDelivered{0};
    std::atomic<std::uint32_t> failures{0};  // attempts that did not reach it, and losses
    // Sentences the parser would read that found no room in the ring.
    std::atomic<std::uint32_t> sentencesDropped{0};
    // GGA, RMC, RMB and BOD sentences of talkers that are not read, which the
    // ring never sees: the talker hint counts them. Only counts up; may wrap.
    std::atomic<std::uint32_t> unreadTalkerSentences{0};

    // Received text, split into lines: JSON lines ("{" first) go to
    // onJsonLine; of the NMEA lines ("$" first) only the sentences the parser
    // reads (GGA, RMC, RMB, BOD of the talkers it reads) go to the ring, and
    // only while there is room for the whole line: the parser takes a fixed
    // budget a tick, so a fast receiver's other sentences would crowd them
    // out, and lines that come before it first runs are held rather than
    // overwritten. Only whole lines are passed on, so a cut connection never
    // leaves half a sentence to run into the next one. The first sentence
    // dropped for want of room once the parser runs is said once on
    // `messages`. Source thread only; public so the splitting can be tested
    // without a device or socket.
    void take(const char* bytes, std::size_t count);
    // A new connection: a line cut by the old one is forgotten.
    void startConnection();

  protected:
    virtual void run(std::stop_token stop) = 0;
    virtual const char* threadName() const = 0;
    virtual void onJsonLine(const char* text, std::size_t length);

    // The first failure of an outage is said; later ones are not.
    void sayUnreachable(const std::string& what);
    void sayReached(const std::string& what);
    // Waits up to `ms` in short steps; false once a stop is requested.
    static bool pause(std::stop_token& stop, int ms);

  private:
    void passOn();

    GpsRing& ring_;
    std::FILE* messages_;
    bool anyTalker_ = false;
    // Source thread only.
    bool outageSaid_ = false;
    bool parserSeen_ = false;  // the ring's read index has moved: the parser runs
    bool dropSaid_ = false;
    std::int32_t firstReadIndex_ = 0;
    enum class Line { Start, Nmea, Json, Skip } line_ = Line::Start;
    std::array<char, 8192> text_{};  // the line so far; far beyond any NMEA or gpsd reply
    std::size_t length_ = 0;
    std::jthread thread_;
};

}  // namespace talvorn
