// One frame of the instrument on the raster surface with every readout shown.
#include <benchmark/benchmark.h>

#include <memory>

#include "alloc_counter.h"
#include "cairo/cairo_surface.h"
#include "common/flight_data.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "support/every_readout.h"

namespace {

using namespace talvorn;

// Every readout, a little pitch, the turn needle off centre and the alert armed.
void showEverything(FlightData& d, FixedPowerStatus& power) {
    testing::showEveryReadout(d, power);
    store(d.attitude.pitchRad, 0.05);
    store(d.link.rollRateAvg, -300.0);
    d.shell.alertSoundPresent = 1;
}

void BM_DrawFrameCairoAllReadouts(benchmark::State& state) {
    constexpr Handle window = 1;
    auto data = std::make_unique<FlightData>();
    CairoSurface surface;
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};
    surface.attachWindow(window, backBufferWidth, backBufferHeight);
    createDrawingObjects(*data, surface, window);
    showEverything(*data, power);
    // Warm the glyph caches, as the first seconds of a flight do.
    data->nav.gpsFixCountdown = 200;
    data->nav.waypointCountdown = 200;
    drawFrame(*data, platform, window);

    const std::uint64_t before = newCallCount();
    for (auto _ : state) {
        data->nav.gpsFixCountdown = 200;
        data->nav.waypointCountdown = 200;
        drawFrame(*data, platform, window);
    }
    const std::uint64_t allocations = newCallCount() - before;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    benchmark::DoNotOptimize(surface.windowPixels(window).pixels);
}
BENCHMARK(BM_DrawFrameCairoAllReadouts)->Unit(benchmark::kMicrosecond);

}  // namespace
