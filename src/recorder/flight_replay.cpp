#include "recorder/flight_replay.h"

#include <optional>

#include "common/gps_ring.h"
#include "link/frame_decoder.h"
#include "link/sensor_conditioner.h"

namespace talvorn {

namespace {

// Forwards every word to the connection's conditioner and tells the observer
// once the lateral word, the last of a frame, has been processed.
class ReplaySink final : public SensorWordSink {
public:
    ReplaySink(FlightData& data, ReplayObserver& observer) : data_(data), observer_(observer) {}

    void connect() {
        conditioner_.emplace(data_);
        conditioner_->reset();
    }

    void onRollWord(std::uint16_t word) override { conditioner_->onRollWord(word); }
    void onPitchWord(std::uint16_t word) override { conditioner_->onPitchWord(word); }
    void onYawWord(std::uint16_t word) override { conditioner_->onYawWord(word); }
    void onPeriodWord(std::uint16_t word) override { conditioner_->onPeriodWord(word); }
    void onLongitudinalWord(std::uint16_t word) override { conditioner_->onLongitudinalWord(word); }
    void onLateralWord(std::uint16_t word) override {
        conditioner_->onLateralWord(word);
        frameEnded = true;
        ++frames;
        observer_.onFrame(data_, pos);
    }

    std::uint64_t pos = 0;
    bool frameEnded = false;
    std::uint64_t frames = 0;

private:
    FlightData& data_;
    ReplayObserver& observer_;
    std::optional<SensorConditioner> conditioner_;
};

}  // namespace

ReplayCounts replayFlight(FlightData& data, const std::vector<std::uint8_t>& bytes, const FlightLog* log,
                          ReplayObserver& observer) {
    ReplayCounts counts;
    ReplaySink sink(data, observer);
    sink.connect();
    SensorFrameDecoder decoder{sink, data};
    bool connected = false;

    static const std::vector<RecorderEvent> none;
    const std::vector<RecorderEvent>& events = log != nullptr ? log->events : none;
    std::size_t next = 0;
    const std::uint64_t size = bytes.size();
    for (std::uint64_t pos = 0; pos <= size; ++pos) {
        for (; next < events.size() && events[next].pos <= pos; ++next) {
            const RecorderEvent& event = events[next];
            // The reader itself clears pitchTrimChanged when it uses it.
            const bool readerOwn = event.kind == RecorderEventKind::PitchTrimChanged && event.code == 0;
            if (event.uncertain && sink.frameEnded && !readerOwn) {
                ++counts.uncertainFrames;
            }
            switch (event.kind) {
                case RecorderEventKind::Connect:
                    // The first connection's pipeline is the one made above.
                    if (connected) {
                        resetGpsRing(data.link.gpsRing);
                        store(data.shell.LinkWatchdog, 0);
                        sink.connect();
                        decoder.state = 0;
                        decoder.lowByte = 0;
                    }
                    connected = true;
                    ++counts.connections;
                    break;
                case RecorderEventKind::PitchTrim:
                    store(data.shell.pitchTrim, event.value);
                    break;
                case RecorderEventKind::PitchTrimChanged:
                    store(data.shell.pitchTrimChanged, event.code);
                    break;
                case RecorderEventKind::GpsTrack:
                    store(data.display.gpsTrackRad, event.value);
                    break;
                case RecorderEventKind::Disconnect:
                case RecorderEventKind::Drop:
                    break;
            }
        }
        if (pos == size) {
            break;
        }
        sink.pos = pos;
        sink.frameEnded = false;
        feedByte(decoder, bytes[pos]);
    }
    counts.frames = sink.frames;
    if (counts.connections == 0) {
        counts.connections = 1;
    }
    return counts;
}

}  // namespace talvorn
