#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/flight_data.h"
#include "platform/serial_port.h"
#include "recorder/recorder_options.h"
#include "recorder/recording_port.h"

namespace talvorn {

// The sidecar that goes with a recording: FILE.bin -> FILE.jsonl, else FILE.jsonl.
std::string sidecarPathFor(const std::string& recordingPath);

// Records every byte the link reads, and the facts the bytes alone do not
// hold, into a folder of flights. The link reads through port(); a writer
// thread of its own drains what the port hands over to the two files,
// flushing them every second, and keeps the folder under its size limit.
// A folder or disk that fails costs one line on the diagnostics stream and
// the recording; the link is never held up.
class FlightRecorder {
  public:
    FlightRecorder(const FlightData& data, RecorderOptions options, std::vector<std::string> programArgs);
    ~FlightRecorder();
    FlightRecorder(const FlightRecorder&) = delete;
    FlightRecorder& operator=(const FlightRecorder&) = delete;

    // Makes the folder and the files, removes old flights, starts the writer.
    // False (one line on `diagnostics`) when recording is off or impossible.
    bool start(SerialPort& inner, std::FILE* diagnostics);
    // What the link should read through: the recording port once started,
    // else `inner` itself.
    SerialPort& port(SerialPort& inner);
    // Drains what is left, writes the closing line, joins the writer.
    void stop();

    bool running() const { return recordingPort_ != nullptr; }
    // Reader thread, inside a byte's processing: see RecordingPort.
    void noteAidedInputs(const AidedInputs& inputs) {
        if (recordingPort_ != nullptr) {
            recordingPort_->noteAidedInputs(inputs);
        }
    }
    const std::string& recordingPath() const { return rawPath_; }
    const std::string& sidecarPath() const { return sidecarPath_; }

    // The recording offset of the next byte the reader takes (any thread):
    // bytes the port has handed over less those of a wake-up still to be read.
    std::uint64_t bytesRecorded() const {
        return channel_ ? channel_->bytes.pushed() - channel_->heldForReader.load(std::memory_order_relaxed)
                        : 0;
    }
    // Tests: a writer that is held drains nothing, as on a stalled disk.
    void holdWriter(bool held) { held_.store(held, std::memory_order_relaxed); }
    // Bytes and events the writer has taken; bytes lost to a failed disk.
    std::uint64_t bytesWritten() const { return written_.load(std::memory_order_relaxed); }
    std::uint64_t bytesLost() const { return lost_.load(std::memory_order_relaxed); }
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

  private:
    void writerMain(std::stop_token stop);
    void drain(bool closing);
    void writeRaw(const std::uint8_t* bytes, std::size_t count);
    void writeSidecar(const std::string& lines);
    void fail(const char* what, int error);
    void pruneFolder();

    const FlightData& data_;
    RecorderOptions options_;
    std::vector<std::string> programArgs_;
    std::string folder_;
    std::string stem_;
    std::string rawPath_;
    std::string sidecarPath_;
    std::FILE* diagnostics_ = stderr;

    std::unique_ptr<RecordingChannel> channel_;
    std::unique_ptr<RecordingPort> recordingPort_;

    // Writer thread only, once started.
    int rawFd_ = -1;
    int sidecarFd_ = -1;
    std::vector<std::uint8_t> chunk_;
    std::vector<RecorderEvent> events_;
    std::string lines_;
    std::uint32_t crc_ = 0;
    std::uint64_t droppedReported_ = 0;
    std::int64_t lastFlushMs_ = 0;
    std::int64_t lastPruneMs_ = 0;
    std::int32_t lastCause_ = 0;

    // Read by tests and by stop() on other threads.
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> held_{false};

    std::mutex wakeMutex_;
    std::condition_variable_any wake_;
    std::jthread writer_;
};

}  // namespace talvorn
