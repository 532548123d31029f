/*
 * Runs a recorded flight through the frame decoder and sensor conditioner again, byte by byte, and
 * tells an observer of each frame. Sidecar events are applied between the bytes by their offsets.
 * Where the sidecar kept values the reader had computed, replayFlight() takes a snapshot before
 * the byte, compares the results bit for bit, and on a difference restores and retries with
 * uncertain changes moved ahead of the byte. ReplaySink sits between decoder and conditioner and
 * holds the report back until that is settled, so that the observer hears of a frame once.
 */
#include "recorder/flight_replay.h"

#include <bit>
#include <optional>
#include <string>
#include <string_view>

#include "common/gps_ring.h"
#include "link/frame_decoder.h"
#include "link/sensor_conditioner.h"

namespace talvorn {

namespace {

// Forwards every word to the connection's conditioner and tells the observer
// once the lateral word, the last of a frame, has been processed (or, while
// held, once the replay has settled how that frame went).
class ReplaySink final : public SensorWordSink {
  public:
    ReplaySink(FlightData& data, ReplayObserver& observer, AidedEstimator* aided)
        : data_(data), observer_(observer), aided_(aided) {}

    // Must run before the first byte is fed, since the word handlers use the conditioner without
    // checking that it exists. A later call replaces it with a new one, so nothing in it carries
    // over from the connection before.
    void connect() {
        conditioner.emplace(data_, aided_);
        conditioner->reset();
    }

    void onRollWord(std::uint16_t word) override { conditioner->onRollWord(word); }
    void onPitchWord(std::uint16_t word) override { conditioner->onPitchWord(word); }
    void onYawWord(std::uint16_t word) override { conditioner->onYawWord(word); }
    void onPeriodWord(std::uint16_t word) override { conditioner->onPeriodWord(word); }
    void onLongitudinalWord(std::uint16_t word) override { conditioner->onLongitudinalWord(word); }
    void onLateralWord(std::uint16_t word) override {
        // Goes first, so that the store already holds the whole frame's results when the observer
        // is told.
        conditioner->onLateralWord(word);
        frameEnded = true;
        ++frames;
        if (!held) {
            tell();
        }
    }
    void tell() { observer_.onFrame(data_, pos); }

    // Zero-based offset of the byte being fed, set by replayFlight() beforehand; the observer gets
    // the offset of the frame's last byte.
    std::uint64_t pos = 0;
    // Cleared before each byte and each retry, so it says whether this one byte completed a frame.
    bool frameEnded = false;
    bool held = false;
    // A retried frame is counted again, but restoring the snapshot first winds the count back, so
    // it ends up counted once.
    std::uint64_t frames = 0;
    std::optional<SensorConditioner> conditioner;

    AidedEstimator* aided() const { return aided_; }

  private:
    FlightData& data_;
    ReplayObserver& observer_;
    AidedEstimator* aided_;
};

// Everything one byte's processing can change on the reader's side, kept to
// process the byte a second time. The sizes fail the build when a field is
// added to a state without being added here.
struct ReaderSnapshot {
    // Checked only where pointers have 8 bytes, as the expected sizes belong to such builds. When
    // one fails, add the new field to the copy function below before changing the number.
    static_assert(sizeof(void*) != 8 || sizeof(AttitudeState) == 1744,
                  "a new attitude field must be copied below");
    static_assert(sizeof(void*) != 8 || sizeof(LinkState) == 4504, "a new link field must be copied below");

    // Call it before the byte is fed and with the sink connected: it reads through the sink's
    // conditioner.
    void take(const FlightData& data, const ReplaySink& sink, const SensorFrameDecoder& decoder) {
        copyAttitude(data.attitude, attitude);
        copyLink(data.link, link);
        pitchTrim = load(data.shell.pitchTrim);
        pitchTrimChanged = load(data.shell.pitchTrimChanged);
        watchdog = load(data.shell.LinkWatchdog);
        gpsTrackRad = load(data.display.gpsTrackRad);
        // Built by the copy constructor, so the type needs no assignment operator.
        conditioner.emplace(*sink.conditioner);
        if (sink.aided() != nullptr) {
            aided = sink.aided()->snapshot();
        }
        decoderState = decoder.state;
        lowByte = decoder.lowByte;
        frames = sink.frames;
    }

    // Can be called any number of times on one snapshot, since it changes only its arguments. Each
    // retry depends on that: it has to start from the state the first attempt started from.
    void restore(FlightData& data, ReplaySink& sink, SensorFrameDecoder& decoder) const {
        copyAttitude(attitude, data.attitude);
        copyLink(link, data.link);
        store(data.shell.pitchTrim, pitchTrim);
        store(data.shell.pitchTrimChanged, pitchTrimChanged);
        store(data.shell.LinkWatchdog, watchdog);
        store(data.display.gpsTrackRad, gpsTrackRad);
        sink.conditioner.emplace(*conditioner);
        // Without an aided estimator take() stored no snapshot of one, and there is nothing to put
        // back.
        if (sink.aided() != nullptr && aided) {
            sink.aided()->restore(*aided);
        }
        decoder.state = decoderState;
        decoder.lowByte = lowByte;
        sink.frames = frames;
        sink.frameEnded = false;
    }

    // Used in both directions, by take() and restore(). A field missing from the list would keep
    // what the previous attempt left in it, and the next attempt would start from a mixture of two
    // states.
    static void copyAttitude(const AttitudeState& from, AttitudeState& to) {
        store(to.pitchRad, load(from.pitchRad));
        store(to.rollRad, load(from.rollRad));
        store(to.headingRad, load(from.headingRad));
        to.attQ0 = from.attQ0;
        to.attQ1 = from.attQ1;
        to.attQ2 = from.attQ2;
        to.attQ3 = from.attQ3;
        to.attQ0DotPrev = from.attQ0DotPrev;
        to.attQ1DotPrev = from.attQ1DotPrev;
        to.attQ2DotPrev = from.attQ2DotPrev;
        to.attQ3DotPrev = from.attQ3DotPrev;
        to.attInitialised = from.attInitialised;
        to.absRollRate = from.absRollRate;
        to.absPitchRate = from.absPitchRate;
        to.absYawRate = from.absYawRate;
        to.meanAbsRollRate = from.meanAbsRollRate;
        to.meanAbsPitchRate = from.meanAbsPitchRate;
        to.meanAbsYawRate = from.meanAbsYawRate;
        to.sumAbsRollRate = from.sumAbsRollRate;
        to.sumAbsPitchRate = from.sumAbsPitchRate;
        to.sumAbsYawRate = from.sumAbsYawRate;
        to.rateStatCount = from.rateStatCount;
        to.bankScale = from.bankScale;
        to.yawRateHistory = from.yawRateHistory;
        to.yawRateHistoryPos = from.yawRateHistoryPos;
        to.yawHistoryPrefix = from.yawHistoryPrefix;
        to.yawHistorySummed = from.yawHistorySummed;
        to.correctionHoldoff = from.correctionHoldoff;
    }

    // The GPS ring is left: a frame's last byte never reaches it.
    static void copyLink(const LinkState& from, LinkState& to) {
        // These are the link values a retry has to begin with again; the filters are copied whole,
        // with the history they hold.
        to.rollRate = from.rollRate;
        to.pitchRate = from.pitchRate;
        to.yawRate = from.yawRate;
        to.pitchTilt = from.pitchTilt;
        to.rollTilt = from.rollTilt;
        to.attitudeResetPending = from.attitudeResetPending;
        store(to.rollRateAvg, load(from.rollRateAvg));
        store(to.yawRateAvg, load(from.yawRateAvg));
        store(to.lateralAccelAvg, load(from.lateralAccelAvg));
        store(to.moduleBattery, load(from.moduleBattery));
        to.periodFilter = from.periodFilter;
        to.longitudinalFilter = from.longitudinalFilter;
        to.lateralFilter = from.lateralFilter;
    }

    AttitudeState attitude;
    LinkState link;
    double pitchTrim = 0.0;
    std::int32_t pitchTrimChanged = 0;
    std::int32_t watchdog = 0;
    double gpsTrackRad = 0.0;
    std::optional<SensorConditioner> conditioner;
    std::optional<AidedEstimator::Snapshot> aided;
    std::int32_t decoderState = 0;
    std::uint8_t lowByte = 0;
    std::uint64_t frames = 0;
};

// At most this many values can change between two samples.
constexpr std::size_t maxInFlight = 3;

// Compares bits rather than values: a NaN equals the same NaN, while 0.0 and -0.0 differ. Anything
// short of an exact result counts as a mismatch.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The reader itself clears pitchTrimChanged when it uses it.
bool readerOwn(const RecorderEvent& event) {
    // Such a clear is a result of processing the byte, not an input to it, so it is not tried on
    // the other side. A change to any other code still is.
    return event.kind == RecorderEventKind::PitchTrimChanged && event.code == 0;
}

// These events are values to check against: apply() stores nothing for them, and they are never
// moved ahead of a byte.
bool isSeen(RecorderEventKind kind) {
    return kind == RecorderEventKind::SeenPitchTilt || kind == RecorderEventKind::SeenPitchRad ||
           kind == RecorderEventKind::SeenRollRad || kind == RecorderEventKind::SeenHeadingRad ||
           kind == RecorderEventKind::SeenAttQ0;
}

// Whether the store holds what the reader had computed, by the values the
// sidecar kept in [first, last); true when it kept none.
bool matchesSeen(const FlightData& data, const std::vector<RecorderEvent>& events, std::size_t first,
                 std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
        const RecorderEvent& event = events[i];
        // Starting from the event's own value makes the kinds that are no check compare equal, so
        // they can lie in the range without affecting the answer.
        double value = event.value;
        switch (event.kind) {
            case RecorderEventKind::SeenPitchTilt:
                value = data.link.pitchTilt;
                break;
            case RecorderEventKind::SeenPitchRad:
                value = load(data.attitude.pitchRad);
                break;
            case RecorderEventKind::SeenRollRad:
                value = load(data.attitude.rollRad);
                break;
            case RecorderEventKind::SeenHeadingRad:
                value = load(data.attitude.headingRad);
                break;
            case RecorderEventKind::SeenAttQ0:
                value = data.attitude.attQ0;
                break;
            default:
                break;
        }
        if (!same(value, event.value)) {
            return false;
        }
    }
    return true;
}

// What the aided estimator took in, as far as the replay has come.
struct ReplayedInputs {
    // Null when the flight is replayed without the aided estimator.
    AidedEstimator* estimator = nullptr;
    // Builds up over the flight: an event changes one part and the others keep their last value.
    AidedInputs inputs;
};

// Works in two steps. An aided kind updates its part of the inputs, and the estimator is then
// given the whole set; a shell or display kind is written to the store. The remaining kinds, such
// as Drop and Disconnect, change neither.
void apply(const RecorderEvent& event, FlightData& data, ReplayedInputs& aided) {
    switch (event.kind) {
        case RecorderEventKind::AidedFrameStep:
            aided.inputs.frameStepS = event.value;
            break;
        case RecorderEventKind::AidedGroundSpeed:
            aided.inputs.gps.groundSpeedMps = event.value;
            break;
        case RecorderEventKind::AidedTrack:
            aided.inputs.gps.trackRad = event.value;
            break;
        case RecorderEventKind::AidedFix:
            // One code fills both fields: 0 means no fix, and any other number is a fix whose
            // reading is that number.
            aided.inputs.gps.fix = event.code != 0;
            aided.inputs.gps.reading = event.code;
            break;
        default:
            break;
    }
    if (aided.estimator != nullptr) {
        aided.estimator->replayInputs(aided.inputs);
    }
    switch (event.kind) {
        case RecorderEventKind::PitchTrim:
            store(data.shell.pitchTrim, event.value);
            break;
        case RecorderEventKind::PitchTrimChanged:
            store(data.shell.pitchTrimChanged, event.code);
            break;
        case RecorderEventKind::GpsTrack:
            store(data.display.gpsTrackRad, event.value);
            break;
        default:
            break;
    }
}

}  // namespace

// Goes through the recorded command line in order, so a later option is parsed over an earlier
// one. Without the option the answer is Specified.
EstimatorKind flightEstimator(const FlightLog& log) {
    EstimatorKind kind = EstimatorKind::Specified;
    const std::string prefix = "--estimator=";
    for (std::size_t i = 0; i < log.options.size(); ++i) {
        const std::string& option = log.options[i];
        // Here the name is the next argument; an option that comes last, with no name after it, is
        // ignored.
        if (option == "--estimator" && i + 1 < log.options.size()) {
            parseEstimatorName(log.options[i + 1], kind);
        } else if (option.rfind(prefix, 0) == 0) {
            // The prefix has 12 characters, and what follows them is the name.
            parseEstimatorName(std::string_view(option).substr(prefix.size()), kind);
        }
    }
    return kind;
}

// An event's offset is the number of bytes recorded before it, so one at offset 5 is applied after
// bytes 0 to 4 and before byte 5. Without a log the bytes are replayed as a single connection with
// no events. The events must be in recording order, as `next` only moves forward.
ReplayCounts replayFlight(FlightData& data, const std::vector<std::uint8_t>& bytes, const FlightLog* log,
                          ReplayObserver& observer, AidedEstimator* aided) {
    ReplayCounts counts;
    ReplayedInputs replayed{aided, {}};
    // Gives the estimator the default inputs before any byte is fed.
    if (aided != nullptr) {
        aided->replayInputs(replayed.inputs);
    }
    ReplaySink sink(data, observer, aided);
    sink.connect();
    SensorFrameDecoder decoder{sink, data};
    bool connected = false;

    static const std::vector<RecorderEvent> none;
    const std::vector<RecorderEvent>& events = log != nullptr ? log->events : none;
    std::vector<bool> early(events.size(), false);  // applied before the byte they were recorded after
    // Filled at the first byte that needs it and reused from then on; the attitude and link states
    // alone take over 6 KB.
    std::optional<ReaderSnapshot> snapshot;
    std::size_t next = 0;
    const std::uint64_t size = bytes.size();
    // Takes one step past the last byte, so that events recorded after it are applied too. For 3
    // bytes, events at offset 3 are handled with pos 3, and the loop then ends.
    for (std::uint64_t pos = 0; pos <= size; ++pos) {
        for (; next < events.size() && events[next].pos <= pos; ++next) {
            const RecorderEvent& event = events[next];
            // Already applied ahead of its byte when that frame was settled; applying it again
            // could undo what the reader has since done with it.
            if (early[next]) {
                continue;
            }
            if (event.kind == RecorderEventKind::Connect) {
                // The first connection's pipeline is the one made above.
                if (connected) {
                    // A new connection starts with an empty GPS ring, a cleared watchdog, a new
                    // conditioner and a decoder at the start of a frame, so half a frame from the
                    // old connection is not joined to the new one's bytes.
                    resetGpsRing(data.link.gpsRing);
                    store(data.shell.LinkWatchdog, 0);
                    sink.connect();
                    decoder.state = 0;
                    decoder.lowByte = 0;
                }
                connected = true;
                ++counts.connections;
            } else {
                apply(event, data, replayed);
            }
        }
        if (pos == size) {
            break;
        }

        // Changes recorded as landing while this byte was processed, and a
        // trim's flag that may have been set and consumed in it unseen: the
        // byte is processed as if all came after; if the frame it ends then
        // differs from what the reader computed, each change is tried on
        // either side of the byte, with and without the flag, until one way
        // gives what the reader computed.
        std::size_t last = next;
        bool seen = false;
        bool flagRecorded = false;
        std::size_t inFlight[maxInFlight];
        std::size_t inFlightCount = 0;
        // Looks ahead at events whose offset counts the byte about to be fed, that is, those
        // recorded just after it. `next` stays put, so the loop above still applies them in the
        // following step.
        while (last < events.size() && events[last].pos == pos + 1) {
            const RecorderEvent& event = events[last];
            seen = seen || isSeen(event.kind);
            // Only the first three uncertain changes become candidates, which limits the retries
            // to 15 for a byte; a further one stays after the byte.
            if (event.uncertain && !readerOwn(event) && !isSeen(event.kind) && inFlightCount < maxInFlight) {
                inFlight[inFlightCount++] = last;
                flagRecorded = flagRecorded || event.kind == RecorderEventKind::PitchTrimChanged;
            }
            ++last;
        }
        // Without kept values there is nothing to compare with, so the cost of a snapshot is
        // spared and the byte is fed once.
        if (seen) {
            if (!snapshot) {
                snapshot.emplace();
            }
            snapshot->take(data, sink, decoder);
            // The first attempt may turn out wrong, so the observer must not hear of it yet.
            sink.held = true;
        }
        sink.pos = pos;
        sink.frameEnded = false;
        feedByte(decoder, bytes[pos]);
        if (seen) {
            // A byte that ends no frame is left as it is, because the comparison is made only on a
            // finished frame.
            if (sink.frameEnded && !matchesSeen(data, events, next, last)) {
                // Bit i of a way: change i applied before the byte; the top
                // bit: the flag set before it too.
                const std::uint32_t flagBit = 1u << inFlightCount;
                // With two changes flagBit is 4. If the flag is not among the recorded changes,
                // ways is 8 and ways 1 to 7 are tried; if it is, the extra bit is not needed and
                // only 1 to 3 are. Way 0, everything after the byte, was the first attempt.
                const std::uint32_t ways = flagRecorded ? flagBit : flagBit << 1;
                // `ways` itself is never tried, so it stands for "none found".
                std::uint32_t found = ways;
                for (std::uint32_t way = 1; way < ways && found == ways; ++way) {
                    snapshot->restore(data, sink, decoder);
                    for (std::size_t i = 0; i < inFlightCount; ++i) {
                        if ((way & (1u << i)) != 0) {
                            apply(events[inFlight[i]], data, replayed);
                        }
                    }
                    if ((way & flagBit) != 0) {
                        // Set after the recorded changes, so it holds whatever they stored in the
                        // flag.
                        store(data.shell.pitchTrimChanged, 1);
                    }
                    feedByte(decoder, bytes[pos]);
                    if (matchesSeen(data, events, next, last)) {
                        found = way;
                    }
                }
                // The state left by the matching attempt stays in place; the events it moved are
                // marked so that the next step skips them. The others are still applied after the
                // byte.
                if (found != ways) {
                    for (std::size_t i = 0; i < inFlightCount; ++i) {
                        early[inFlight[i]] = (found & (1u << i)) != 0;
                    }
                    ++counts.settledFrames;
                } else {
                    // No way matches: replayed as if all came after.
                    snapshot->restore(data, sink, decoder);
                    feedByte(decoder, bytes[pos]);
                    // A frame that matched at the first attempt is in neither this count nor
                    // settledFrames.
                    ++counts.uncertainFrames;
                }
            }
            sink.held = false;
            // Told once, from the state finally kept, however many attempts it took.
            if (sink.frameEnded) {
                sink.tell();
            }
        }
    }
    counts.frames = sink.frames;
    // A replay with no Connect event still ran on the pipeline made at the start, which counts as
    // one connection.
    if (counts.connections == 0) {
        counts.connections = 1;
    }
    return counts;
}

}  // namespace talvorn
