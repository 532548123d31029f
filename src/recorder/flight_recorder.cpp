/*
 * Saves the bytes the link reads, and the events around them, to a .bin recording and a .jsonl
 * sidecar from a writer thread of its own. start() claims the two files, writes the sidecar's
 * header, then builds the channel, the port that fills it and, last, the thread. A drain moves
 * bytes first and events second, and once per flush period adds a time point with the recording's
 * length, the clock and a CRC. The first failed write sets failed_, which ends both files while
 * the channel is still emptied and its bytes counted as lost. stop() makes the closing drain.
 */
#include "recorder/flight_recorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#ifndef TALVORN_VERSION
// Lets a build that sets no version compile; the sidecar's header then carries this word.
#define TALVORN_VERSION "unknown"
#endif

namespace talvorn {

namespace {

namespace fs = std::filesystem;

using Json = nlohmann::ordered_json;

// The most one pop and one write handle; drain() loops for the rest, so a backlog of 150000 bytes
// goes out as 65536, 65536 and 18928.
constexpr std::size_t chunkBytes = 65536;
constexpr std::size_t eventBatch = 1024;
constexpr std::int64_t prunePeriodMs = 60000;
// The ring has to hold whatever arrives in this time plus the time a drain or a disk sync takes.
constexpr std::int32_t drainPeriodMs = 20;
// Both the name start() gives a flight and the test pruneFolder() uses to pick files it may
// delete. Changing it leaves flights under the old prefix out of pruning.
constexpr const char* flightPrefix = "flight-";

// Times the flush and prune periods; a monotonic clock keeps them even when the system's clock is
// set.
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wall-clock time for the sidecar. It can jump when the clock is set, so no period is measured
// with it.
double unixSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The longer of the two formats in use gives 20 characters and a terminator. A format that overran
// the 32 bytes would leave the text's contents undefined.
std::string utcStamp(std::time_t when, const char* format) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// Doubles as the shortest text that reads back to the same value; a value
// that is not a number (never written by the shell) as null. Text that is
// not UTF-8 (a command-line argument) is kept with its bad bytes replaced.
void endLine(const Json& line, std::string& lines) {
    // An indent of -1 keeps the object on one line, and JSON escapes a newline inside a string, so
    // a line of the file is one record.
    lines += line.dump(-1, ' ', false, Json::error_handler_t::replace);
    lines.push_back('\n');
}

// Called for the five Seen kinds alone. A new one needs its own case, or it is written under the
// name attQ0.
const char* seenName(RecorderEventKind kind) {
    switch (kind) {
        case RecorderEventKind::SeenPitchTilt:
            return "pitchTilt";
        case RecorderEventKind::SeenPitchRad:
            return "pitchRad";
        case RecorderEventKind::SeenRollRad:
            return "rollRad";
        case RecorderEventKind::SeenHeadingRad:
            return "headingRad";
        default:
            break;
    }
    return "attQ0";
}

// Each line starts with the offset, then says what happened under one of three keys: "event" for
// the link, "set" for an input that changed, "seen" for a value the reader computed. A drop of 512
// bytes at 4096 becomes {"pos":4096,"event":"drop","bytes":512}; ordered_json keeps that order.
void appendEvent(const RecorderEvent& event, std::int32_t& lastCause, std::string& lines) {
    Json line;
    line["pos"] = event.pos;
    switch (event.kind) {
        case RecorderEventKind::Connect:
            line["event"] = "connect";
            break;
        case RecorderEventKind::Disconnect:
            lastCause = event.code;
            line["event"] = "disconnect";
            line["cause"] = restartCauseName(static_cast<RestartCause>(event.code));
            break;
        case RecorderEventKind::Drop:
            line["event"] = "drop";
            line["bytes"] = event.code;
            break;
        case RecorderEventKind::PitchTrim:
            line["set"] = "pitchTrim";
            line["value"] = event.value;
            break;
        case RecorderEventKind::PitchTrimChanged:
            line["set"] = "pitchTrimChanged";
            line["value"] = event.code;
            break;
        case RecorderEventKind::GpsTrack:
            line["set"] = "gpsTrackRad";
            line["value"] = event.value;
            break;
        case RecorderEventKind::SeenPitchTilt:
        case RecorderEventKind::SeenPitchRad:
        case RecorderEventKind::SeenRollRad:
        case RecorderEventKind::SeenHeadingRad:
        case RecorderEventKind::SeenAttQ0:
            line["seen"] = seenName(event.kind);
            line["value"] = event.value;
            break;
        case RecorderEventKind::AidedFrameStep:
            line["set"] = "aidedFrameStepS";
            line["value"] = event.value;
            break;
        case RecorderEventKind::AidedGroundSpeed:
            line["set"] = "aidedGroundSpeedMps";
            line["value"] = event.value;
            break;
        case RecorderEventKind::AidedTrack:
            line["set"] = "aidedTrackRad";
            line["value"] = event.value;
            break;
        case RecorderEventKind::AidedFix:
            line["set"] = "aidedFix";
            line["value"] = event.code;
            break;
    }
    // Written only when true, so a line without the key means the event's place among the bytes is
    // certain.
    if (event.uncertain) {
        line["uncertain"] = true;
    }
    endLine(line, lines);
}

}  // namespace

// "a/f.bin" gives "a/f.jsonl" and "a/f.raw" gives "a/f.raw.jsonl". A path that is nothing but
// ".bin" keeps its suffix, since cutting it would leave no name.
std::string sidecarPathFor(const std::string& recordingPath) {
    const std::string suffix = ".bin";
    if (recordingPath.size() > suffix.size() &&
        recordingPath.compare(recordingPath.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return recordingPath.substr(0, recordingPath.size() - suffix.size()) + ".jsonl";
    }
    return recordingPath + ".jsonl";
}

// Touches no file; that waits for start(). `data` is kept by reference and must outlive the
// recorder.
FlightRecorder::FlightRecorder(const FlightData& data, RecorderOptions options,
                               std::vector<std::string> programArgs)
    : data_(data), options_(std::move(options)), programArgs_(std::move(programArgs)) {}

FlightRecorder::~FlightRecorder() { stop(); }

SerialPort& FlightRecorder::port(SerialPort& inner) {
    return recordingPort_ ? static_cast<SerialPort&>(*recordingPort_) : inner;
}

bool FlightRecorder::start(SerialPort& inner, std::FILE* diagnostics) {
    diagnostics_ = diagnostics;
    // recordingPort_ stays set after stop(), so one object records at most one flight; a start()
    // that failed can be tried again.
    if (!options_.enabled || recordingPort_) {
        return false;
    }
    folder_ = options_.folder.empty() ? defaultFlightFolder() : options_.folder;
    std::error_code error;
    fs::create_directories(folder_, error);
    // An error is passed over when the folder is there all the same.
    if (error && !fs::is_directory(folder_)) {
        std::fprintf(diagnostics_, "talvorn: cannot record flights in '%s': %s; flying unrecorded\n",
                     folder_.c_str(), error.message().c_str());
        return false;
    }
    pruneFolder();

    // One reading serves both the file name and the header's "started", so the two agree.
    const std::time_t now = std::time(nullptr);
    const std::string base = std::string(flightPrefix) + utcStamp(now, "%Y%m%dT%H%M%SZ");
    int problem = 0;
    // A second flight within the same second gets "-1" after its stamp, the next "-2". O_EXCL
    // makes the name a claim that two instruments cannot both win, and only a name already taken
    // is worth another attempt.
    for (int attempt = 0; attempt < 100 && rawFd_ < 0; ++attempt) {
        stem_ = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        rawPath_ = folder_ + "/" + stem_ + ".bin";
        rawFd_ = ::open(rawPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Saved at once, because later calls may overwrite errno before the message is printed.
        problem = errno;
        if (rawFd_ < 0 && problem != EEXIST) {
            break;
        }
    }
    if (rawFd_ >= 0) {
        // Held while the file is open: another instrument sharing the folder
        // must not prune a flight still being written.
        ::flock(rawFd_, LOCK_EX | LOCK_NB);
        sidecarPath_ = sidecarPathFor(rawPath_);
        // O_TRUNC rather than O_EXCL: the recording has already claimed the stem, so a sidecar
        // left without its recording is simply replaced.
        sidecarFd_ = ::open(sidecarPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        problem = errno;
    }
    if (rawFd_ < 0 || sidecarFd_ < 0) {
        std::fprintf(diagnostics_, "talvorn: cannot record flights in '%s': %s; flying unrecorded\n",
                     folder_.c_str(), std::strerror(problem));
        // The recording opened but its sidecar did not: the empty file is removed, and the
        // descriptor reset so that start() can be called again.
        if (rawFd_ >= 0) {
            ::close(rawFd_);
            ::unlink(rawPath_.c_str());
            rawFd_ = -1;
        }
        return false;
    }
    // Past a file-size limit a write must fail with EFBIG, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);

    Json head;
    head["talvorn"] = "flight";
    head["format"] = 1;
    head["version"] = TALVORN_VERSION;
    head["recording"] = stem_ + ".bin";
    head["started"] = utcStamp(now, "%Y-%m-%dT%H:%M:%SZ");
    head["time"] = unixSeconds();
    head["options"] = programArgs_;
    std::string header;
    endLine(head, header);
    // Comes before the thread exists, which makes this the sidecar's first line and leaves the
    // file one writer at a time.
    writeSidecar(header);

    // popMany() fills these through raw pointers, so they need their full size, not just capacity,
    // before the first drain.
    chunk_.resize(chunkBytes);
    events_.resize(eventBatch);
    // The port is built on the channel, so the channel comes first; the members are declared in
    // this order too, and the port is destroyed before it.
    channel_ = std::make_unique<RecordingChannel>(options_.ringBytes);
    recordingPort_ = std::make_unique<RecordingPort>(inner, data_, *channel_);
    lastFlushMs_ = steadyMs();
    lastPruneMs_ = lastFlushMs_;
    // Started last: the writer reads the descriptors, buffers, channel and times set above without
    // a lock.
    writer_ = std::jthread([this](std::stop_token stop) { writerMain(stop); });
    // Linux allows 15 characters in a thread name and refuses a longer one; this has 14.
    pthread_setname_np(writer_.native_handle(), "talvorn-record");
    return true;
}

// Does nothing when the writer never started or was already joined, so the destructor can follow
// an explicit call. The descriptors are closed only after the join, as the closing drain still
// writes to them; closing the recording also gives up its lock.
void FlightRecorder::stop() {
    if (!writer_.joinable()) {
        return;
    }
    writer_.request_stop();
    wake_.notify_all();
    writer_.join();
    ::close(rawFd_);
    ::close(sidecarFd_);
    rawFd_ = -1;
    sidecarFd_ = -1;
}

void FlightRecorder::writerMain(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(wakeMutex_);
            // The predicate is never true, so a stray wake-up goes back to waiting. Only the
            // timeout or the stop request ends the wait, the latter at once.
            wake_.wait_for(lock, stop, std::chrono::milliseconds(drainPeriodMs), [] { return false; });
        }
        if (!held_.load(std::memory_order_relaxed)) {
            drain(false);
        }
    }
    // Runs even while the writer is held, so nothing already handed over stays behind in the
    // channel.
    drain(true);
}

void FlightRecorder::drain(bool closing) {
    // Everything the port had handed over when this drain began: the time
    // line below holds that many bytes.
    const std::uint64_t target = channel_->bytes.pushed();
    // Every byte popped so far was counted as either written or lost, so the sum is the number
    // taken out. With 1000 pushed, 700 written and none lost, 300 are due.
    std::uint64_t taken = written_.load(std::memory_order_relaxed) + lost_.load(std::memory_order_relaxed);
    while (taken < target) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(target - taken, chunkBytes));
        const std::size_t got = channel_->bytes.popMany(chunk_.data(), want);
        if (got == 0) {
            break;
        }
        writeRaw(chunk_.data(), got);
        taken += got;
    }

    lines_.clear();
    std::size_t got = 0;
    while ((got = channel_->events.popMany(events_.data(), events_.size())) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            appendEvent(events_[i], lastCause_, lines_);
        }
    }

    const std::int64_t nowMs = steadyMs();
    // Closing forces a time point whatever the period, so the last one covers the whole recording.
    if (closing || nowMs - lastFlushMs_ >= options_.flushPeriodMs) {
        lastFlushMs_ = nowMs;
        Json point;
        // The length written, not the number handed over: lost bytes are left out, and the offset
        // and checksum describe exactly what the file holds.
        point["pos"] = written_.load(std::memory_order_relaxed);
        point["time"] = unixSeconds();
        point["crc32"] = crc_;
        const std::uint64_t dropped = channel_->droppedBytes.load(std::memory_order_relaxed);
        // The loss counters are repeated only when the drop count has moved, and always in the
        // closing line.
        if (dropped != droppedReported_ || closing) {
            droppedReported_ = dropped;
            point["droppedBytes"] = dropped;
            point["droppedEvents"] = channel_->droppedEvents.load(std::memory_order_relaxed);
            point["lostBytes"] = lost_.load(std::memory_order_relaxed);
        }
        if (closing) {
            // Its absence tells a reader that the flight was cut off or its writing failed.
            point["event"] = "end";
        }
        endLine(point, lines_);
        writeSidecar(lines_);
        lines_.clear();
        // A sync may block for long on a slow disk. It holds up this thread alone; the port goes
        // on filling the channel meanwhile.
        if (!failed_.load(std::memory_order_relaxed)) {
            ::fdatasync(rawFd_);
            ::fdatasync(sidecarFd_);
        }
    } else if (!lines_.empty()) {
        // Between flushes events are written straight away but not synced, so they outlive a crash
        // of the program, though perhaps not a power cut.
        writeSidecar(lines_);
    }

    if (nowMs - lastPruneMs_ >= prunePeriodMs) {
        lastPruneMs_ = nowMs;
        pruneFolder();
    }
}

void FlightRecorder::writeRaw(const std::uint8_t* bytes, std::size_t count) {
    // The bytes were already popped, so they are counted here to keep drain()'s sum right.
    if (failed_.load(std::memory_order_relaxed)) {
        lost_.fetch_add(count, std::memory_order_relaxed);
        return;
    }
    std::size_t done = 0;
    while (done < count) {
        // A write may take only part. If 600 of 1000 bytes go through and the next call fails,
        // written_ grows by 600 and lost_ by 400.
        const ssize_t wrote = ::write(rawFd_, bytes + done, count - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported in its place.
            fail("recording", wrote < 0 ? errno : ENOSPC);
            lost_.fetch_add(count - done, std::memory_order_relaxed);
            return;
        }
        // Carried on from one write to the next over accepted bytes only; the starting value 0 is
        // zlib's own for an empty input.
        crc_ = static_cast<std::uint32_t>(crc32(crc_, bytes + done, static_cast<uInt>(wrote)));
        done += static_cast<std::size_t>(wrote);
        written_.fetch_add(static_cast<std::uint64_t>(wrote), std::memory_order_relaxed);
    }
}

// Shares failed_ with writeRaw(), so a failure in either file ends both. A failure midway can
// leave a line cut short, and nothing is ever appended after it.
void FlightRecorder::writeSidecar(const std::string& lines) {
    if (failed_.load(std::memory_order_relaxed)) {
        return;
    }
    std::size_t done = 0;
    while (done < lines.size()) {
        const ssize_t wrote = ::write(sidecarFd_, lines.data() + done, lines.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            fail("sidecar", wrote < 0 ? errno : ENOSPC);
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void FlightRecorder::fail(const char* what, int error) {
    // The exchange lets only the first failure print, however many writes are tried later.
    if (!failed_.exchange(true, std::memory_order_relaxed)) {
        std::fprintf(diagnostics_, "talvorn: flight recording stopped: cannot write the %s '%s': %s\n", what,
                     (std::strcmp(what, "sidecar") == 0 ? sidecarPath_ : rawPath_).c_str(),
                     std::strerror(error));
        std::fflush(diagnostics_);
    }
}

namespace {

// A recording another instrument still writes: its writer holds a lock on it.
bool recordingInUse(const std::string& path) {
    // A flight whose recording cannot be opened, such as a sidecar on its own, counts as not in
    // use.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A shared lock is refused while the writer's exclusive one stands. Any other error does not
    // count as held, and a lock gained here goes with the close.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace

// Whole flights (recording and sidecar together), oldest name first, until
// the folder is within its limit; flights being recorded, here or by another
// instrument, stay.
void FlightRecorder::pruneFolder() {
    // Keyed by the name without its extension, which adds a recording and its sidecar into one
    // size. The names start with a UTC stamp, so the map's order runs from oldest to newest.
    std::map<std::string, std::uint64_t> flights;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(flightPrefix, 0) != 0) {
            continue;
        }
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos) {
            continue;
        }
        const std::string extension = name.substr(dot);
        if (extension != ".bin" && extension != ".jsonl") {
            continue;
        }
        std::error_code sizeError;
        const std::uintmax_t size = it->file_size(sizeError);
        // A file whose size cannot be read adds 0 but still enters its flight in the map.
        flights[name.substr(0, dot)] += sizeError ? 0 : static_cast<std::uint64_t>(size);
    }
    std::uint64_t total = 0;
    for (const auto& [stem, size] : flights) {
        total += size;
    }
    for (const auto& [stem, size] : flights) {
        // With a limit of 100 and flights of 40, 50 and 30, the total is 120; removing the first
        // leaves 80 and the loop ends.
        if (total <= options_.limitBytes) {
            break;
        }
        // A flight passed over still counts in the total, so newer ones may go in its place and
        // the folder can stay above the limit.
        if (stem == stem_ || recordingInUse(folder_ + "/" + stem + ".bin")) {
            continue;
        }
        fs::remove(folder_ + "/" + stem + ".bin", error);
        fs::remove(folder_ + "/" + stem + ".jsonl", error);
        total -= size;
    }
}

}  // namespace talvorn
