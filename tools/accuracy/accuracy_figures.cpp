/*
 * Turns classified samples into error figures, checks them against goals and prints them as rows
 * of a Markdown table. addRun may be called for several runs on the same totals; it adds up
 * squares and counts and keeps the largest errors in totals.worst. figuresOf then takes the roots,
 * and its result feeds missedGoals and accuracyTableRow. The samples need their steadyTurn and
 * straight flags set beforehand, as the turn and straight figures rest on them.
 */
#include "accuracy_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvorn {

namespace {

// No frames gives 0.0 rather than a division by zero, so a reader has to look at the count to tell
// "no data" from "no error".
double root(double squares, std::int64_t count) {
    return count > 0 ? std::sqrt(squares / static_cast<double>(count)) : 0.0;
}

// A pattern with a single conversion ignores b, which is why some callers pass 0.0 for it. Text
// beyond 95 characters is cut off.
std::string format(const char* pattern, double a, double b) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

// The turn and heading state is local, so a turn never runs on from one run into the next and each
// run must make its own first turn.
void addRun(const std::vector<AccuracySample>& samples, AccuracyTotals& totals) {
    AccuracyFigures& worst = totals.worst;
    // A steady turn is a stretch of steady frames banked the same way.
    double turnShown = 0.0;
    double turnTrue = 0.0;
    std::int64_t turnCount = 0;
    // Closes the current turn and keeps it if its mean error is the largest so far. Shown 18 and
    // 19 for true 20 and 20 gives (37 - 40) / 2 = -1.5, kept as 18.5 shown for 20.0 true. Calling
    // it with no turn open changes nothing.
    const auto endTurn = [&]() {
        if (turnCount > 0) {
            const double meanError = (turnShown - turnTrue) / static_cast<double>(turnCount);
            // The first turn is kept even with a mean error of zero, so that its banks are
            // recorded. This needs turnFrames to be raised only after the test.
            if (std::fabs(meanError) > std::fabs(worst.turnMeanError) || worst.turnFrames == 0) {
                worst.turnMeanError = meanError;
                worst.turnShownBank = turnShown / static_cast<double>(turnCount);
                worst.turnTrueBank = turnTrue / static_cast<double>(turnCount);
            }
            worst.turnFrames += turnCount;
        }
        turnShown = turnTrue = 0.0;
        turnCount = 0;
    };
    double lastTurnSign = 0.0;
    constexpr double firstTurnDeg = 90.0;
    double turnedDeg = 0.0;
    bool headingBefore = false;
    double lastTrueHeadingDeg = 0.0;
    for (const AccuracySample& s : samples) {
        // A frame without a calibrated attitude counts in no figure, and it splits a turn in two.
        if (!s.calibrated) {
            endTurn();
            continue;
        }
        const double roll = std::remainder(s.shownBankDeg - s.trueBankDeg, 360.0);
        const double pitch = s.shownPitchDeg - s.truePitchDeg;
        ++totals.frames;
        totals.rollSquares += roll * roll;
        totals.pitchSquares += pitch * pitch;
        worst.rollMax = std::max(worst.rollMax, std::fabs(roll));
        worst.pitchMax = std::max(worst.pitchMax, std::fabs(pitch));
        if (s.trackKnown) {
            const double heading = headingErrorDeg(s);
            ++totals.headingFrames;
            totals.headingSquares += heading * heading;
            worst.headingMax = std::max(worst.headingMax, std::fabs(heading));
            if (headingBefore) {
                // Adds up the size of each step whatever its direction, so 50 degrees left and
                // then 40 right reach the 90. The remainder makes 359 to 1 a step of 2, not 358.
                turnedDeg += std::fabs(std::remainder(s.trueHeadingDeg - lastTrueHeadingDeg, 360.0));
            }
            headingBefore = true;
            lastTrueHeadingDeg = s.trueHeadingDeg;
            if (turnedDeg >= firstTurnDeg) {
                ++totals.turnedHeadingFrames;
                totals.turnedHeadingSquares += heading * heading;
                worst.turnedHeadingMax = std::max(worst.turnedHeadingMax, std::fabs(heading));
            }
        }
        if (s.straight) {
            ++totals.straightFrames;
            totals.straightSquares += roll * roll;
        }
        const double sign = s.trueBankDeg < 0.0 ? -1.0 : 1.0;
        // A change of bank direction ends the turn even without a level frame between; otherwise
        // left and right banks would cancel in the means.
        if (!s.steadyTurn || sign != lastTurnSign) {
            endTurn();
        }
        if (s.steadyTurn) {
            lastTurnSign = sign;
            turnShown += s.shownBankDeg;
            turnTrue += s.trueBankDeg;
            ++turnCount;
            worst.turnRollMax = std::max(worst.turnRollMax, std::fabs(roll));
        }
    }
    // Closes a turn that lasts until the final sample, which would be lost otherwise.
    endTurn();
}

// Starts from the maxima and turn values in worst, then fills in the counts and roots. Runs are
// weighted by frames: 100 frames of RMS 1 and 300 of RMS 0 give sqrt(100 / 400) = 0.5. The totals
// stay unchanged, so more runs can be added afterwards.
AccuracyFigures figuresOf(const AccuracyTotals& totals) {
    AccuracyFigures f = totals.worst;
    f.frames = totals.frames;
    f.rollRms = root(totals.rollSquares, totals.frames);
    f.pitchRms = root(totals.pitchSquares, totals.frames);
    f.headingFrames = totals.headingFrames;
    f.headingRms = root(totals.headingSquares, totals.headingFrames);
    f.turnedHeadingFrames = totals.turnedHeadingFrames;
    f.turnedHeadingRms = root(totals.turnedHeadingSquares, totals.turnedHeadingFrames);
    f.straightFrames = totals.straightFrames;
    f.straightRollRms = root(totals.straightSquares, totals.straightFrames);
    return f;
}

std::string missedGoals(const AccuracyFigures& f, const AccuracyGoals& goals) {
    std::string missed;
    const auto check = [&missed](const char* what, double value, double goal) {
        // Written as a negation so that a NaN figure counts as missed. A value equal to the goal
        // meets it.
        if (!(value <= goal)) {
            missed += (missed.empty() ? "" : ", ") + std::string(what) + format(" %.2f > %.2f", value, goal);
        }
    };
    // Has to come first: with no frames the figures are all 0.0 and would meet the default goals.
    if (f.frames == 0) {
        return "no frame with an attitude shown";
    }
    check("roll RMS", f.rollRms, goals.rollRmsDeg);
    check("steady-turn bank error", f.turnRollMax, goals.turnRollDeg);
    check("pitch RMS", f.pitchRms, goals.pitchRmsDeg);
    if (goals.headingAfterFirstTurn) {
        check("heading RMS after the first turn", f.turnedHeadingRms, goals.headingRmsDeg);
    } else {
        check("heading RMS", f.headingRms, goals.headingRmsDeg);
    }
    return missed;
}

std::string accuracyTableHeader() {
    return "| scenario | frames/s | estimator | roll RMS (max), deg | steady turns: max error, worst turn "
           "shown for "
           "true | straight: roll RMS | pitch RMS (max) | heading RMS (max) | after the first turn: heading "
           "RMS (max) |\n"
           "|---|---|---|---|---|---|---|---|---|\n";
}

// The cells must keep the order of accuracyTableHeader. A group without frames shows "-" instead
// of a misleading 0.00; a turn cell reads like "1.20, 18.5 for 20.0".
std::string accuracyTableRow(const std::string& scenario, std::int32_t rateHz, const std::string& estimator,
                             const AccuracyFigures& f) {
    std::string row = "| " + scenario + " | " + std::to_string(rateHz) + " | " + estimator + " | ";
    row += format("%.2f (%.1f)", f.rollRms, f.rollMax) + " | ";
    if (f.turnFrames > 0) {
        row +=
            format("%.2f, %.1f for ", f.turnRollMax, f.turnShownBank) + format("%.1f", f.turnTrueBank, 0.0);
    } else {
        row += "-";
    }
    row += " | " + (f.straightFrames > 0 ? format("%.2f", f.straightRollRms, 0.0) : std::string("-"));
    row += " | " + format("%.2f (%.1f)", f.pitchRms, f.pitchMax);
    row +=
        " | " + (f.headingFrames > 0 ? format("%.2f (%.1f)", f.headingRms, f.headingMax) : std::string("-"));
    row += " | " + (f.turnedHeadingFrames > 0 ? format("%.2f (%.1f)", f.turnedHeadingRms, f.turnedHeadingMax)
                                              : std::string("-"));
    return row + " |\n";
}

}  // namespace talvorn
