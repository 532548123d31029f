/*
 * Boils a flight down to a few figures and prints them as aligned text. summariseFlight walks the
 * frames once and counts the restarts; printSummary takes its result together with the same
 * review, from which it adds the start, the clock and the recording losses. Neither changes the
 * review.
 */
#include "review/review_summary.h"

#include <cmath>

namespace talvorn {

// Frames and calibrations must both be in time order, and bank and pitch must have a value for
// every time. An empty flight gives zeros for everything taken from frames.
ReviewSummary summariseFlight(const FlightReview& review) {
    ReviewSummary summary;
    const std::size_t n = review.timeS.size();
    summary.durationS = n == 0 ? 0.0 : review.timeS.back() - review.timeS.front();
    std::size_t span = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = review.timeS[i];
        // The index only moves forward, so the calibrations are gone through once for the whole
        // flight. Both ends belong to the span: with 10 s to 20 s, the frames at 10.0 and 20.0 are
        // left out and 20.1 moves on to the next span.
        while (span < review.calibrations.size() && review.calibrations[span].endS < t) {
            ++span;
        }
        const bool calibrating = span < review.calibrations.size() && t >= review.calibrations[span].beginS;
        if (calibrating) {
            continue;
        }
        const double bank = std::fabs(review.bankDeg[i]);
        const double pitch = review.pitchDeg[i];
        // fmax passes over a NaN, so one bad value does not spoil the maximum. The maxima start at
        // 0, so a flight that never pitches down reports 0.0 down.
        summary.maxBankDeg = std::fmax(summary.maxBankDeg, bank);
        summary.maxPitchUpDeg = std::fmax(summary.maxPitchUpDeg, pitch);
        summary.maxPitchDownDeg = std::fmax(summary.maxPitchDownDeg, -pitch);
        // A frame stands for the time until the next one, and the last has none. Banks of 5, 15,
        // 20 and 5 degrees at 0, 1, 2 and 3 s make 2 s of turning.
        if (bank > turnBankDeg && i + 1 < n) {
            summary.turningS += review.timeS[i + 1] - t;
        }
    }
    for (const ReviewRestart& restart : review.restarts) {
        summary.realigns += restart.cause == RestartCause::Realign ? 1 : 0;
        summary.commErrors += restart.cause == RestartCause::CommError ? 1 : 0;
        summary.lowBatteries += restart.cause == RestartCause::LowBattery ? 1 : 0;
    }
    summary.fixes = review.fixes.size();
    return summary;
}

void printSummary(std::FILE* output, const FlightReview& review, const ReviewSummary& summary) {
    // Rounded to the tenth shown first, so 59.96 s reads 1 min 00.0 s.
    const long tenths = std::lround(summary.durationS * 10.0);
    // A minute has 600 tenths: 754.3 s is 7543 tenths, so 12 minutes and 343 tenths, shown as 34.3
    // s.
    const long minutes = tenths / 600;
    std::fprintf(output, "Flight        %s\n", review.recordingPath.c_str());
    if (!review.log.started.empty()) {
        std::fprintf(output, "Started       %s (Talvorn %s)\n", review.log.started.c_str(),
                     review.log.version.c_str());
    }
    // Stays empty when the times come from a clock, so the duration line can print it either way.
    char assumed[80] = "";
    if (review.rateAssumed) {
        std::snprintf(assumed, sizeof assumed, " (%s: %g frames/s assumed)",
                      review.sidecarFound ? "no clock in the sidecar" : "no sidecar", review.rateHz);
    }
    std::fprintf(output, "Duration      %ld min %04.1f s%s\n", minutes,
                 static_cast<double>(tenths % 600) / 10.0, assumed);
    // Only a sidecar can tell how the recording ended; without one nothing is claimed.
    if (review.sidecarFound && !review.log.ended) {
        std::fputs(
            "Ending        not recorded: the recording stops short (power lost or the program killed)\n",
            output);
    }
    std::fprintf(output, "Frames        %zu\n", review.timeS.size());
    std::fprintf(output, "Max bank      %.1f deg\n", summary.maxBankDeg);
    std::fprintf(output, "Max pitch     %.1f deg up, %.1f deg down\n", summary.maxPitchUpDeg,
                 summary.maxPitchDownDeg);
    std::fprintf(output, "In turns      %.1f s (bank beyond %.0f deg)\n", summary.turningS, turnBankDeg);
    std::fprintf(output, "Restarts      %d (realign %d, COMM ERROR %d, LOW BATTERY ERROR %d)\n",
                 summary.realigns + summary.commErrors + summary.lowBatteries, summary.realigns,
                 summary.commErrors, summary.lowBatteries);
    std::fprintf(output, "GPS fixes     %zu\n", summary.fixes);
    if (review.sidecarFound && (review.log.droppedBytes != 0 || review.log.lostBytes != 0)) {
        std::fprintf(output, "Not recorded  %llu bytes dropped, %llu lost to the disk\n",
                     static_cast<unsigned long long>(review.log.droppedBytes),
                     static_cast<unsigned long long>(review.log.lostBytes));
    }
}

}  // namespace talvorn
