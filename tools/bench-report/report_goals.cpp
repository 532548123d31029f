/*
 * Picks the goal that applies to a figure and compares a value with it, using the rows of
 * reportGoals.
 */
#include "report_goals.h"

namespace talvorn {

const ReportGoal* findGoal(std::string_view figure, std::string_view rate) {
    // Holds the first row for any rate while the search goes on, so a row for the exact rate wins
    // wherever it stands.
    const ReportGoal* anyRate = nullptr;
    for (const ReportGoal& goal : reportGoals) {
        if (goal.figure != figure) {
            continue;
        }
        if (goal.rate == rate) {
            return &goal;
        }
        if (goal.rate.empty() && anyRate == nullptr) {
            anyRate = &goal;
        }
    }
    return anyRate;
}

bool meetsGoal(const ReportGoal& goal, double value, double reference) {
    // An absolute goal uses a reference of 1. For a goal of 1.2 and a reference of 500, the limit
    // is 600. NaN fails every comparison, so it never meets a goal.
    const double limit = goal.goal * reference;
    switch (goal.judged) {
        case Judged::AtMost:
            return value <= limit;
        case Judged::Below:
            return value < limit;
        case Judged::AtLeast:
            return value >= limit;
        case Judged::Above:
            return value > limit;
        case Judged::Exactly:
            return value == limit;
    }
    return false;
}

}  // namespace talvorn
