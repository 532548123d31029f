/*
 * Turns the two estimator names into their kinds and back by exact, case-sensitive match, so a
 * name printed here parses to the same kind.
 */
#include "aided/estimator_choice.h"

namespace talvorn {

bool parseEstimatorName(std::string_view name, EstimatorKind& kind) {
    if (name == "specified") {
        kind = EstimatorKind::Specified;
        return true;
    }
    if (name == "aided") {
        kind = EstimatorKind::Aided;
        return true;
    }
    return false;
}

const char* estimatorName(EstimatorKind kind) { return kind == EstimatorKind::Aided ? "aided" : "specified"; }

}  // namespace talvorn
