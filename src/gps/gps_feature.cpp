/*
 * Joins one GPS source, the readout log and the talker hint to the instrument's life cycle.
 * start() passes on the talker choice, builds the source the options ask for, then starts the log
 * and last the source's thread. afterTick() feeds the hint and the log, and stop() ends the source
 * before the log.
 */
#include "gps/gps_feature.h"

#include "gps/gpsd_source.h"
#include "gps/serial_receiver_source.h"

namespace talvorn {

GpsFeature::GpsFeature(const GpsOptions& options, std::FILE* messages)
    : options_(options), messages_(messages) {}

GpsFeature::~GpsFeature() { stop(); }

bool GpsFeature::start(InstrumentParts& parts, std::string& problem) {
    FlightData& data = parts.data;
    data.nav.nmeaAnyTalker = options_.anyTalker ? 1 : 0;
    GpsRing& ring = data.link.gpsRing;
    switch (options_.source) {
        case GpsOptions::Source::Module:
            break;
        case GpsOptions::Source::Gpsd:
            source_ = std::make_unique<GpsdSource>(ring, options_.host, options_.port, messages_);
            break;
        case GpsOptions::Source::Device:
            source_ = std::make_unique<SerialReceiverSource>(ring, options_.device, options_.baud, messages_);
            break;
    }
    // The log goes first: if the source's thread then fails to start, the log is stopped again and
    // the failed start leaves nothing running.
    if (!options_.logPath.empty() && !log_.start(options_.logPath, problem)) {
        return false;
    }
    if (source_) {
        source_->readTalkers(options_.anyTalker);
    }
    if (source_ && !source_->start()) {
        problem = "cannot start the GPS source's thread";
        log_.stop();
        return false;
    }
    return true;
}

void GpsFeature::afterTick(const TickInfo& tick) {
    // A source of its own keeps the unread talkers' sentences out of the
    // ring and counts them instead; the module's reach the parser.
    const NavState& nav = tick.data.nav;
    // With the module as source there is no source_, and the parser's own count is the whole
    // figure.
    const std::uint32_t unread =
        nav.nmeaOtherTalkerCount +
        (source_ ? source_->unreadTalkerSentences.load(std::memory_order_relaxed) : 0u);
    if (talkerHintDue(hint_, nav.nmeaTakenTalkerCount, unread, tick.snapshot.time) && messages_ != nullptr) {
        std::fputs(talkerHintText, messages_);
    }
    log_.afterTick(tick.snapshot.readings.gps);
}

void GpsFeature::stop() {
    if (source_) {
        source_->stop();
    }
    log_.stop();
}

// emplace destroys a feature made by an earlier call, so an older pointer must not be kept.
InstrumentFeature* GpsSetup::feature(const std::vector<std::string>&) { return &feature_.emplace(options_); }

}  // namespace talvorn
