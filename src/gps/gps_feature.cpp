/*
 * Connects the chosen GPS source, the readout log and the talker hint to the instrument's life
 * cycle. Starting builds a source for the GPS ring, or none for the module, then opens the log and
 * last starts the source's thread. Each tick then passes the navigation state to the hint and the
 * log, and stopping ends the source before the log.
 */
#include "gps/gps_feature.h"

#include "gps/gpsd_source.h"
#include "gps/serial_receiver_source.h"

namespace talvorn {

GpsFeature::GpsFeature(const GpsOptions& options, std::FILE* messages) : options_(options), messages_(messages) {}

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
    // The source exists by now but has no thread yet, so a log that fails to open needs no cleanup
    // of it.
    if (!options_.logPath.empty() && !log_.start(options_.logPath, problem)) {
        return false;
    }
    if (source_ && !source_->start()) {
        problem = "cannot start the GPS source's thread";
        log_.stop();
        return false;
    }
    return true;
}

void GpsFeature::afterTick(const TickInfo& tick) {
    if (talkerHintDue(hint_, tick.data.nav, tick.time) && messages_ != nullptr) {
        std::fputs(talkerHintText, messages_);
    }
    log_.afterTick(tick.data.nav);
}

void GpsFeature::stop() {
    if (source_) {
        source_->stop();
    }
    log_.stop();
}

}  // namespace talvorn
