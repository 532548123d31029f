#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace talvorn {

inline constexpr std::uint64_t defaultRecordLimitBytes = 1ull << 30;

// How flights are recorded. On unless --no-record.
struct RecorderOptions {
    bool enabled = true;
    std::string folder;  // empty: defaultFlightFolder()
    std::uint64_t limitBytes = defaultRecordLimitBytes;
    // Ring between the reader and the writer: at 443 frames/s, 1 MiB holds
    // about 90 s of a stalled disk.
    std::size_t ringBytes = 1u << 20;
    std::int32_t flushPeriodMs = 1000;
};

// --record DIR, --no-record, --record-limit SIZE (bytes; K, M, G suffixes).
void addRecorderOptions(CLI::App& app, RecorderOptions& options);

// $XDG_STATE_HOME/talvorn/flights, else ~/.local/state/talvorn/flights.
std::string defaultFlightFolder();

}  // namespace talvorn
