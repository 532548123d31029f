#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aided/estimator_choice.h"
#include "sim/sim_options.h"

namespace talvorn {

// One line of a truth CSV (the simulator's --truth), the columns an
// accuracy check reads.
struct TruthRow {
    double timeS = 0.0;
    bool sent = false;
    double pitchRad = 0.0;
    double bankRad = 0.0;
    double headingRad = 0.0;
    double groundSpeedKt = 0.0;
    double trackDeg = 0.0;
};

// Reads a truth CSV by its header's column names: time_s, pitch_rad,
// bank_rad and heading_rad, and when there, sent (else every row was sent),
// ground_speed_kt and track_deg; other columns are ignored. False with one
// line in `problem` for a file that cannot be read or lacks a column.
bool readTruthCsv(const std::string& path, std::vector<TruthRow>& rows, std::string& problem);

// One frame the estimator produced, beside the truth of that frame; degrees.
struct AccuracySample {
    double timeS = 0.0;
    double trueBankDeg = 0.0;
    double truePitchDeg = 0.0;
    double trueHeadingDeg = 0.0;  // from true north
    double shownBankDeg = 0.0;
    double shownPitchDeg = 0.0;
    double shownHeadingDeg = 0.0;
    bool calibrated = false;  // the instrument shows an attitude
    bool trackKnown = false;  // a GPS track has reached the estimator
    bool steadyTurn = false;  // set by classifyFlight
    bool straight = false;
};

// The stream (module-to-handheld bytes at rateHz frames per second) through
// the estimator as the instrument runs it, each decoded frame paired with
// the next sent truth row. False when the stream and the truth do not pair
// up (more frames than sent rows).
bool measureStream(std::FILE* stream, const std::vector<TruthRow>& truth, EstimatorKind kind, double rateHz,
                   std::vector<AccuracySample>& samples, std::string& problem);

// The simulator's flight of `options` (its duration, rate and seed), made in
// memory, measured as measureStream does.
bool measureSimulated(const SimOptions& options, EstimatorKind kind, std::vector<AccuracySample>& samples,
                      std::string& problem);

// Marks steady turns and straight flight from the truth alone: a turn is
// steady where the true bank (smoothed over a second) is at least 10 deg and
// has stayed within 2 deg for the 3 s before and the 1 s after; straight
// where it has stayed within 2 deg of wings level as long.
void classifyFlight(std::vector<AccuracySample>& samples);

// Shown less true heading, in (-180, 180].
double headingErrorDeg(const AccuracySample& sample);

}  // namespace talvorn
