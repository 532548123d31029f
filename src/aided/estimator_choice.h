#pragma once

#include <string_view>

namespace talvorn {

// Which estimator turns the conditioned sensor words into the attitude.
enum class EstimatorKind { Specified, Aided };

// "specified" or "aided"; false for anything else, `kind` then untouched.
bool parseEstimatorName(std::string_view name, EstimatorKind& kind);

const char* estimatorName(EstimatorKind kind);

// One line for --help.
inline constexpr const char* estimatorHelp =
    "attitude estimator: specified (default; the turn model) or aided (gyro bias estimated, corrected toward "
    "the accelerometer with the GPS turn and speed change taken out, heading toward the GPS track)";

}  // namespace talvorn
