/*
 * Passes start, tick and stop straight through to the sender.
 */
#include "efb/efb_feature.h"

namespace talvorn {

bool EfbFeature::start(InstrumentParts& parts, std::string& problem) {
    (void)parts;
    return sender_.start(problem);
}

void EfbFeature::afterTick(const TickInfo& tick) { sender_.tick(tick.snapshot.readings, tick.snapshot.time); }

void EfbFeature::stop() { sender_.stop(); }

InstrumentFeature* EfbSetup::feature(const std::vector<std::string>&) {
    if (!enabled()) {
        return nullptr;
    }
    // The setup keeps ownership; another call replaces the feature, so pointers returned earlier
    // end there.
    return &feature_.emplace(config_);
}

}  // namespace talvorn
