// A sidecar and a recording from the same input (the first two bytes give
// the sidecar's length), read, checked and replayed: nothing may crash,
// hang or read out of bounds, whatever the lines say.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/flight_data.h"
#include "recorder/flight_log.h"
#include "recorder/flight_replay.h"

namespace {

class Ignore final : public talvorn::ReplayObserver {
  public:
    void onFrame(talvorn::FlightData&, std::uint64_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    std::size_t textSize = static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
    textSize = textSize > size - 2 ? size - 2 : textSize;
    const std::string text(reinterpret_cast<const char*>(data + 2), textSize);
    const std::vector<std::uint8_t> bytes(data + 2 + textSize, data + size);
    talvorn::FlightLog log;
    std::string problem;
    if (!talvorn::readFlightLogText(text, log, problem)) {
        return 0;
    }
    talvorn::flightLogMatches(log, bytes, problem);
    auto store = std::make_unique<talvorn::FlightData>();
    Ignore ignore;
    talvorn::replayFlight(*store, bytes, &log, ignore);
    return 0;
}
