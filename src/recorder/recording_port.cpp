#include "recorder/recording_port.h"

#include <bit>

#include "common/link_status.h"

namespace talvorn {

const char* restartCauseName(RestartCause cause) {
    switch (cause) {
        case RestartCause::CommError:
            return "COMM ERROR";
        case RestartCause::LowBattery:
            return "LOW BATTERY ERROR";
        case RestartCause::Realign:
            break;
    }
    return "realign";
}

bool RecordingPort::open(const char* portName, PortHandle& handle) {
    if (!inner_.open(portName, handle)) {
        return false;
    }
    channel_.heldForReader.fetch_sub(earlyCount_ - earlyNext_, std::memory_order_relaxed);
    earlyNext_ = 0;
    earlyCount_ = 0;
    pushEvent(RecorderEventKind::Connect, 0.0, 0, false);
    // The reader's conditioner resets the sampled values before its first
    // read: that first read records them whatever they are.
    firstCall_ = true;
    lastDelivered_ = false;
    waking_ = true;
    return true;
}

bool RecordingPort::writeByte(PortHandle handle, std::uint8_t byte) {
    const bool ok = inner_.writeByte(handle, byte);
    if (waking_) {
        takeArrived(handle);
    }
    return ok;
}

// Only while the ring has room: a byte taken here is always recorded, so
// every byte the reader gets from early_ has its offset.
void RecordingPort::takeArrived(PortHandle handle) {
    while (earlyCount_ < early_.size() && channel_.bytes.hasRoom()) {
        std::uint8_t byte = 0;
        std::int32_t got = 0;
        if (!inner_.readByte(handle, byte, got) || got != 1) {
            return;
        }
        early_[earlyCount_++] = byte;
        pushByte(byte);
        channel_.heldForReader.fetch_add(1, std::memory_order_relaxed);
    }
}

bool RecordingPort::close(PortHandle handle) {
    // The shell closes after the fault it reports has been written into the
    // watchdog and before it clears it for the next connection.
    const LinkStatus status = linkStatusOf(load(data_.shell.LinkWatchdog));
    const RestartCause cause = status == LinkStatus::CommError    ? RestartCause::CommError
                               : status == LinkStatus::LowBattery ? RestartCause::LowBattery
                                                                  : RestartCause::Realign;
    pushEvent(RecorderEventKind::Disconnect, 0.0, static_cast<std::int32_t>(cause), false);
    return inner_.close(handle);
}

bool RecordingPort::readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) {
    waking_ = false;
    // A change seen now and not before the last byte was processed may have
    // been seen by that processing.
    if (firstCall_ || lastDelivered_) {
        sample(lastDelivered_, firstCall_);
        firstCall_ = false;
        lastDelivered_ = false;
    }
    if (earlyNext_ < earlyCount_) {
        byte = early_[earlyNext_++];
        channel_.heldForReader.fetch_sub(1, std::memory_order_relaxed);
        bytesRead = 1;
        sample(false, false);
        lastDelivered_ = true;
        return true;
    }
    const bool ok = inner_.readByte(handle, byte, bytesRead);
    if (ok && bytesRead == 1) {
        sample(false, false);
        pushByte(byte);
        lastDelivered_ = true;
    }
    return ok;
}

void RecordingPort::sample(bool uncertain, bool force) {
    const std::uint64_t trimBits = std::bit_cast<std::uint64_t>(load(data_.shell.pitchTrim));
    const std::int32_t trimChanged = load(data_.shell.pitchTrimChanged);
    const std::uint64_t trackBits = std::bit_cast<std::uint64_t>(load(data_.display.gpsTrackRad));
    const bool watched = pulsePending_;
    bool changed = false;
    const bool trimMoved = force || trimBits != lastTrimBits_;
    if (trimMoved) {
        lastTrimBits_ = trimBits;
        pushEvent(RecorderEventKind::PitchTrim, std::bit_cast<double>(trimBits), 0, uncertain);
        changed = true;
        // The keys set the flag just after the trim; until it is seen it may
        // be set and consumed inside one frame's last byte, unseen here.
        pulsePending_ = !force;
    }
    if (force || trimChanged != lastTrimChanged_) {
        lastTrimChanged_ = trimChanged;
        pushEvent(RecorderEventKind::PitchTrimChanged, 0.0, trimChanged, uncertain);
        changed = true;
    }
    if (trimChanged != 0) {
        pulsePending_ = false;
    }
    if (force || trackBits != lastTrackBits_) {
        lastTrackBits_ = trackBits;
        pushEvent(RecorderEventKind::GpsTrack, std::bit_cast<double>(trackBits), 0, uncertain);
        changed = true;
    }
    // The lateral filter's cursor moves once per frame, on its last byte:
    // the only byte whose processing reads the flag.
    const std::int8_t cursor = data_.link.lateralFilter.cursor;
    const bool pulseWindow = uncertain && watched && !trimMoved && pulsePending_ && cursor != cursorBefore_;
    if (pulseWindow) {
        pulsePending_ = false;
    }
    if (!uncertain) {
        cursorBefore_ = cursor;
    }
    // This is the reader thread, just after the byte: what it computed is
    // exact, and lets the replay tell which way the byte saw the change.
    if (uncertain && (changed || pulseWindow)) {
        pushEvent(RecorderEventKind::SeenPitchTilt, data_.link.pitchTilt, 0, false);
        pushEvent(RecorderEventKind::SeenPitchRad, load(data_.attitude.pitchRad), 0, false);
        pushEvent(RecorderEventKind::SeenRollRad, load(data_.attitude.rollRad), 0, false);
        pushEvent(RecorderEventKind::SeenHeadingRad, load(data_.attitude.headingRad), 0, false);
        pushEvent(RecorderEventKind::SeenAttQ0, data_.attitude.attQ0, 0, false);
    }
}

void RecordingPort::noteAidedInputs(const AidedInputs& inputs) {
    // The byte being processed has been counted already, unless the ring
    // was full and it was dropped.
    const std::uint64_t next = position_;
    if (pendingDrop_ == 0 && next > 0) {
        position_ = next - 1;
    }
    pushEvent(RecorderEventKind::AidedFrameStep, inputs.frameStepS, 0, false);
    pushEvent(RecorderEventKind::AidedGroundSpeed, inputs.gps.groundSpeedMps, 0, false);
    pushEvent(RecorderEventKind::AidedTrack, inputs.gps.trackRad, 0, false);
    pushEvent(RecorderEventKind::AidedFix, 0.0, inputs.gps.fix ? inputs.gps.reading : 0, false);
    position_ = next;
}

// Bytes lost since the last one kept, noted at the offset of the next one.
void RecordingPort::noteDrop() {
    RecorderEvent drop;
    drop.pos = position_;
    drop.kind = RecorderEventKind::Drop;
    drop.code = static_cast<std::int32_t>(pendingDrop_ > 0x7FFFFFFFu ? 0x7FFFFFFFu : pendingDrop_);
    if (channel_.events.push(drop)) {
        pendingDrop_ = 0;
    }
}

void RecordingPort::pushEvent(RecorderEventKind kind, double value, std::int32_t code, bool uncertain) {
    if (pendingDrop_ != 0) {
        noteDrop();
    }
    RecorderEvent event;
    // The next byte the reader takes, which may be one recorded already.
    event.pos = position_ - (earlyCount_ - earlyNext_);
    event.value = value;
    event.code = code;
    event.kind = kind;
    event.uncertain = uncertain;
    if (!channel_.events.push(event)) {
        channel_.droppedEvents.fetch_add(1, std::memory_order_relaxed);
    }
}

void RecordingPort::pushByte(std::uint8_t byte) {
    if (!channel_.bytes.push(byte)) {
        ++pendingDrop_;
        channel_.droppedBytes.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (pendingDrop_ != 0) {
        noteDrop();
    }
    ++position_;
}

}  // namespace talvorn
