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
    GpsSource(GpsRing& ring, std::FILE* messages) : ring_(ring), messages_(messages) {}
    virtual ~GpsSource();
    GpsSource(const GpsSource&) = delete;
    GpsSource& operator=(const GpsSource&) = delete;

    // False if the thread could not be made or one runs already.
    bool start();
    // Asks the thread to end and joins it (within about 100 ms); safe twice.
    void stop();

    // Counters for tests and diagnostics (relaxed; written by the source's thread).
    std::atomic<std::uint32_t> connections{0};  // times the source was reached
    std::atomic<std::uint64_t> bytesDelivered{0};
    std::atomic<std::uint32_t> failures{0};  // attempts that did not reach it, and losses

    // Received text, split into lines: whole NMEA lines ("$" or "!" first)
    // go to the ring, JSON lines ("{" first) to onJsonLine, anything else
    // nowhere. Only whole lines are passed on, so a cut connection never
    // leaves half a sentence to run into the next one. Source thread only;
    // public so the splitting can be tested without a device or socket.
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
    GpsRing& ring_;
    std::FILE* messages_;
    // Source thread only.
    bool outageSaid_ = false;
    enum class Line { Start, Nmea, Json, Skip } line_ = Line::Start;
    std::array<char, 8192> text_{};  // the line so far; far beyond any NMEA or gpsd reply
    std::size_t length_ = 0;
    std::jthread thread_;
};

}  // namespace talvorn
