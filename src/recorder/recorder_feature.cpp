/*
 * Puts the recorder between the link and the module's port: wrapPort() must come before start(),
 * which otherwise has no port to record and does nothing.
 */
#include "recorder/recorder_feature.h"

#include <cstdio>

namespace talvorn {

SerialPort& RecorderFeature::wrapPort(SerialPort& port) {
    modulePort_ = &port;
    port_.target = &port;
    return port_;
}

bool RecorderFeature::start(InstrumentParts& parts, std::string&) {
    if (!options_.enabled || modulePort_ == nullptr) {
        return true;
    }
    recorder_.emplace(parts.data, options_, programArgs_);
    // If this fails the target stays the module's port, so the link reads on unrecorded.
    if (recorder_->start(*modulePort_, stderr)) {
        port_.target = &recorder_->port(*modulePort_);
        if (parts.aided != nullptr) {
            parts.aided->observeInputs(this);
        }
    }
    return true;
}

void RecorderFeature::onAidedInputs(const AidedInputs& inputs) { recorder_->noteAidedInputs(inputs); }

void RecorderFeature::stop() {
    // Empty when start() returned before making a recorder.
    if (recorder_) {
        recorder_->stop();
    }
}

InstrumentFeature* RecorderSetup::feature(const std::vector<std::string>& commandLine) {
    if (!enabled()) {
        return nullptr;
    }
    return &feature_.emplace(options_, commandLine);
}

}  // namespace talvorn
