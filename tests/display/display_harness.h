/*
 * Gives display tests a fresh store, a recording surface and recorded sounds, and turns a drawn
 * frame into text lines. The constructor creates the drawing objects and clears their operations,
 * so a listing starts with the frame itself. Window context calls are recorded but do not appear
 * in the listing; tests read those from surface.ops().
 */
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/flight_data.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "surfaces/recording_surface.h"

namespace talvorn::testing {

class RecordingSoundPlayer final : public SoundPlayer {
  public:
    std::vector<std::string> played;
    void playAsync(const char* path) override { played.emplace_back(path); }
};

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A fresh store with its drawing objects on a recording surface.
struct DisplayHarness {
    static constexpr Handle window = 77;

    // Must stay declared before data, which is bound to the object it owns.
    std::unique_ptr<FlightData> owned = std::make_unique<FlightData>();
    FlightData& data = *owned;
    RecordingSurface surface;
    FixedPowerStatus power;
    RecordingSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};

    DisplayHarness() {
        createDrawingObjects(data, surface, window);
        surface.clearOps();
    }

    // The listed operations since the last clear.
    std::vector<std::string> lines() const { return splitLines(opsListing(surface, data.drawing)); }

    // One frame; its listed operations.
    std::vector<std::string> frame() {
        // Cleared before drawing and not after, so the raw operations of this frame stay readable
        // once it returns.
        surface.clearOps();
        drawFrame(data, platform, window);
        return lines();
    }

    // Only the lines that start with prefix, from lines.
    static std::vector<std::string> only(const std::vector<std::string>& lines, const std::string& prefix) {
        std::vector<std::string> kept;
        for (const std::string& line : lines) {
            // Searching from position 0 only makes this a test for the prefix.
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
            }
        }
        return kept;
    }
};

}  // namespace talvorn::testing
