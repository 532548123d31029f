#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "accuracy_run.h"

namespace talvorn {

// Error figures of one or more runs, degrees, over the frames the instrument
// showed an attitude (heading: once the GPS track was known).
struct AccuracyFigures {
    std::int64_t frames = 0;
    double rollRms = 0.0;
    double rollMax = 0.0;
    double pitchRms = 0.0;
    double pitchMax = 0.0;
    std::int64_t headingFrames = 0;
    double headingRms = 0.0;
    double headingMax = 0.0;
    // The heading once it is observable without a compass: after the first
    // turn (the true heading turned 90 degrees since the track was known).
    // Before it, in a crosswind, the heading can only be the track.
    std::int64_t turnedHeadingFrames = 0;
    double turnedHeadingRms = 0.0;
    double turnedHeadingMax = 0.0;
    // Steady turns: the largest error at any frame, and the turn whose mean
    // error was largest (its mean shown and true bank).
    std::int64_t turnFrames = 0;
    double turnRollMax = 0.0;
    double turnMeanError = 0.0;
    double turnShownBank = 0.0;
    double turnTrueBank = 0.0;
    std::int64_t straightFrames = 0;
    double straightRollRms = 0.0;
};

// Sums of one run or more, kept apart so that runs add up before the roots.
struct AccuracyTotals {
    std::int64_t frames = 0;
    double rollSquares = 0.0;
    double pitchSquares = 0.0;
    std::int64_t headingFrames = 0;
    double headingSquares = 0.0;
    std::int64_t turnedHeadingFrames = 0;
    double turnedHeadingSquares = 0.0;
    std::int64_t straightFrames = 0;
    double straightSquares = 0.0;
    AccuracyFigures worst;
};

void addRun(const std::vector<AccuracySample>& samples, AccuracyTotals& totals);
AccuracyFigures figuresOf(const AccuracyTotals& totals);

// The goals an accurate estimator meets.
struct AccuracyGoals {
    double rollRmsDeg = 0.5;
    double turnRollDeg = 1.0;
    double pitchRmsDeg = 0.5;
    double headingRmsDeg = 1.5;
    // Judge the heading after the first turn only: in a crosswind it is not
    // observable before.
    bool headingAfterFirstTurn = false;
};

// "" when every goal is met, else what missed, e.g. "roll RMS 0.71 > 0.5".
std::string missedGoals(const AccuracyFigures& figures, const AccuracyGoals& goals);

// One row of the table, and its header: scenario, rate, estimator, then the figures.
std::string accuracyTableHeader();
std::string accuracyTableRow(const std::string& scenario, std::int32_t rateHz, const std::string& estimator,
                             const AccuracyFigures& figures);

}  // namespace talvorn
