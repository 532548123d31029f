// Arbitrary bytes, split into arbitrary chunks, through the GPS ring and the
// NMEA parser: the state stays in range, the field buffer is never overrun
// and nothing non-finite is ever published.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/flight_data.h"
#include "nav/nmea_parser.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkPublished(const talvorn::FlightData& data) {
    const talvorn::NavState& nav = data.nav;
    require(nav.nmeaState >= 0 && nav.nmeaState <= 46);
    require(nav.nmeaFieldLen >= 0 && nav.nmeaFieldLen < static_cast<std::int32_t>(nav.nmeaField.size()));
    for (double value : {nav.altitudeFt, nav.fixGroundSpeedKt, nav.fixTrackDeg, nav.rmcSpeedKt,
                         nav.rmcTrackTrueDeg, nav.magVariationDeg, nav.waypointBearingTrueDeg,
                         nav.waypointRangeNm, nav.crossTrackNm, nav.bodBearingMagDeg}) {
        require(std::isfinite(value));
    }
    require(nav.waypointName[4] == '\0');
    const std::int32_t read = data.link.gpsRing.readIndex.load();
    require(read >= 0 && read < talvorn::GpsRing::size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    auto data = std::make_unique<talvorn::FlightData>();
    if (size == 0) {
        return 0;
    }
    // The first byte picks the chunk length, as the frames' GPS slots would deliver it.
    const std::size_t chunk = 1 + bytes[0] % 64;
    std::size_t at = 1;
    while (at < size) {
        const std::size_t end = at + chunk < size ? at + chunk : size;
        for (; at < end; ++at) {
            talvorn::appendGpsByte(data->link.gpsRing, bytes[at]);
        }
        talvorn::parseNmea(*data);
        checkPublished(*data);
    }
    return 0;
}
