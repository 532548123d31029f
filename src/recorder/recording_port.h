#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "aided/aided_estimator.h"
#include "common/flight_data.h"
#include "platform/forwarding_serial_port.h"
#include "recorder/recorder_event.h"
#include "recorder/spsc_ring.h"

namespace talvorn {

// What the recording port hands to the writer thread: the module's bytes and
// the facts about them, each in its own ring, plus what could not be handed.
struct RecordingChannel {
    explicit RecordingChannel(std::size_t byteCapacity, std::size_t eventCapacity = 8192)
        : bytes(byteCapacity), events(eventCapacity) {}

    SpscRing<std::uint8_t> bytes;
    SpscRing<RecorderEvent> events;
    // Written by the producing side, read by the writer for the sidecar.
    std::atomic<std::uint64_t> droppedBytes{0};
    std::atomic<std::uint64_t> droppedEvents{0};
    // Bytes recorded during a wake-up that the reader has not yet taken, so
    // that other threads can tell how far the reader is (bytes pushed less
    // these). Written by the producing side.
    std::atomic<std::uint64_t> heldForReader{0};
};

// The serial port the link reads through when a flight is recorded. Each byte
// read is copied into the channel; nothing here allocates, locks or waits, and
// a full ring drops the byte (counted) rather than hold the reader up.
//
// It also samples the three values the user-interface thread writes for the
// reader (pitchTrim, pitchTrimChanged, gpsTrackRad) around every byte read,
// so each change is stamped with the first byte whose processing sees it:
// only the reader knows where in the stream it is when it loads them. A
// change seen only after a byte's processing may or may not have been seen
// by it; so may a trim's flag that the reader consumed before any sample
// saw it set. With either, it keeps what the reader computed by then, which
// settles the replay.
//
// Between open and the reader's first read the link writes its wake-up
// burst for seconds while the module already sends. Each write then takes
// what has arrived, records it at once (so the writer's clock points say
// when it came) and keeps it for the reader, who gets it first, in order.
//
// One producer at a time: open, close and the wake-up writes run on the
// user-interface thread only while no reader runs (before its start, after
// its join), readByte and the keep-alive writes on the reader thread; the
// thread start and join order them.
class RecordingPort final : public ForwardingSerialPort {
  public:
    // Holds up to wakeUpBytes arrived during a wake-up burst (at 443
    // frames/s about 5 s need 58 kB).
    RecordingPort(SerialPort& inner, const FlightData& data, RecordingChannel& channel,
                  std::size_t wakeUpBytes = 1u << 17)
        : ForwardingSerialPort(&inner), inner_(inner), data_(data), channel_(channel), early_(wakeUpBytes) {}

    bool open(const char* portName, PortHandle& handle) override;
    bool readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) override;
    bool writeByte(PortHandle handle, std::uint8_t byte) override;
    bool close(PortHandle handle) override;

    // Reader thread, while it processes the byte just read: what the aided
    // estimator took in there.
    void noteAidedInputs(const AidedInputs& inputs);

    // Bytes handed to the channel so far: the recording offset of the next one.
    // Producer side only.
    std::uint64_t position() const { return position_; }
    // Bytes recorded during the wake-up that the reader has yet to take.
    std::size_t heldForReader() const { return earlyCount_ - earlyNext_; }

  private:
    void sample(bool uncertain, bool force);
    void pushEvent(RecorderEventKind kind, double value, std::int32_t code, bool uncertain);
    void pushByte(std::uint8_t byte);
    void noteDrop();
    void takeArrived(PortHandle handle);

    SerialPort& inner_;
    const FlightData& data_;
    RecordingChannel& channel_;

    // Producer side only.
    std::uint64_t position_ = 0;
    std::uint64_t pendingDrop_ = 0;
    bool firstCall_ = false;
    bool lastDelivered_ = false;
    std::uint64_t lastTrimBits_ = 0;
    std::int32_t lastTrimChanged_ = 0;
    std::uint64_t lastTrackBits_ = 0;
    // A trim seen without its flag yet, and where the lateral filter stood
    // before the byte being processed.
    bool pulsePending_ = false;
    std::int8_t cursorBefore_ = 0;
    // The wake-up's bytes, recorded and not yet read: early_[earlyNext_, earlyCount_).
    std::vector<std::uint8_t> early_;
    std::size_t earlyNext_ = 0;
    std::size_t earlyCount_ = 0;
    bool waking_ = false;
};

}  // namespace talvorn
