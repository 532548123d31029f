// One frame of the instrument on the raster surface with every readout shown.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "alloc_counter.h"
#include "cairo/cairo_surface.h"
#include "common/flight_data.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"

namespace {

using namespace talvorn;

void showEverything(FlightData& d) {
    store(d.attitude.rollRad, -0.2);
    store(d.attitude.pitchRad, 0.05);
    store(d.attitude.headingRad, 1.0);
    store(d.link.moduleBattery, 200);
    store(d.link.lateralAccelAvg, 10.0);
    store(d.link.rollRateAvg, -300.0);
    std::memcpy(d.nav.waypointName.data(), "HOME", 5);
    d.nav.waypointBearingTrueDeg = 87.0;
    d.nav.magVariationDeg = 2.5;
    d.nav.waypointRangeNm = 12.5;
    d.nav.rmcSpeedKt = 95.5;
    d.nav.rmcTrackTrueDeg = 271.0;
    d.nav.bodBearingMagDeg = 89.5;
    d.nav.altitudeFt = 2450.0;
    d.nav.crossTrackNm = 0.25;
    d.shell.alertSoundPresent = 1;
}

void BM_DrawFrameCairoAllReadouts(benchmark::State& state) {
    constexpr Handle window = 1;
    auto data = std::make_unique<FlightData>();
    CairoSurface surface;
    FixedPowerStatus power;
    power.available = true;
    power.status = {0, 57};
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};
    surface.attachWindow(window, backBufferWidth, backBufferHeight);
    createDrawingObjects(*data, surface, window);
    showEverything(*data);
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
