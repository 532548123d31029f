// talvorn: the instrument on a Linux desktop, or off screen with --headless.
#include <memory>

#include "app/instrument_options.h"
#include "app/instrument_program.h"
#include "efb/efb_feature.h"
#include "gps/gps_feature.h"
#include "recorder/recorder_feature.h"
#include "web/web_feature.h"

using namespace talvorn;

int main(int argc, char** argv) {
    CLI::App app;
    InstrumentOptionTexts texts;
    addInstrumentOptions(app, texts);
    const std::unique_ptr<FeatureSetup> features[] = {
        std::make_unique<EfbSetup>(),
        std::make_unique<GpsSetup>(),
        std::make_unique<WebSetup>(),
        // Last, so it wraps the port outermost and keeps the bytes the reader reads.
        std::make_unique<RecorderSetup>(),
    };
    return runInstrumentProgram(app, texts, features, argc, argv);
}
