#include "attitude/rate_statistics.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace talvorn {

namespace {

constexpr double rateLimit = 200.0;
constexpr double meanFloor = 10.0;
constexpr std::int32_t averagingCalls = 36000;
// The yaw sums at which the estimator's turn model changes its bank.
constexpr std::array<double, 6> turnModelSteps{-10000.0, -5000.0, -1000.0, 1000.0, 5000.0, 10000.0};

double limitedMagnitude(double rate) {
    double magnitude = rate < 0.0 ? -rate : rate;
    // Written as "not within" so that a NaN rate counts as the largest one
    // instead of poisoning the sums and the means.
    if (!(magnitude <= rateLimit)) {
        magnitude = rateLimit;
    }
    return magnitude;
}

double limitedMean(double sum, double k) {
    double mean = k * sum;
    if (mean < meanFloor) {
        mean = meanFloor;
    } else if (mean > rateLimit) {
        mean = rateLimit;
    }
    return mean;
}

// The same additions in the same order as summing every slot from 0.0, but
// the partial sums before the first changed slot are taken as they stand.
// Slots are compared by their bits, so NaN and -0.0 are changes like any other.
double inOrderHistorySum(AttitudeState& att) {
    constexpr std::size_t slots = 64;
    constexpr std::size_t block = 8;
    // Whole blocks first, without a branch per slot, so the common case (one
    // slot written since the last call) costs a few vector compares.
    std::size_t first = 0;
    while (first < slots) {
        std::uint64_t differ = 0;
        for (std::size_t i = first; i < first + block; ++i) {
            differ |= std::bit_cast<std::uint64_t>(att.yawRateHistory[i]) ^
                      std::bit_cast<std::uint64_t>(att.yawHistorySummed[i]);
        }
        if (differ != 0) {
            break;
        }
        first += block;
    }
    while (first < slots && std::bit_cast<std::uint64_t>(att.yawRateHistory[first]) ==
                                std::bit_cast<std::uint64_t>(att.yawHistorySummed[first])) {
        ++first;
    }
    if (first == slots) {
        return att.yawHistoryPrefix[slots];
    }
    double sum = att.yawHistoryPrefix[first];
    for (std::size_t i = first; i < slots; ++i) {
        const double sample = att.yawRateHistory[i];
        att.yawHistorySummed[i] = sample;
        sum = sum + sample;
        att.yawHistoryPrefix[i + 1] = sum;
    }
    return sum;
}

// The history summed in eight independent lanes, with the sum of the
// magnitudes. Any order of adding n terms lies within (n - 1) u / (1 - (n - 1) u)
// times the sum of magnitudes of the exact sum (u = 2^-53), the in-order sum
// included; twice that, rounded far up, separates the two.
struct QuickSum {
    double sum;
    double margin;  // the two sums are closer than this; not finite: no bound
};

// Two lanes to a vector register (SSE2, NEON); the compiler's vector
// extension, so that the lanes stay in registers whatever it makes of loops.
using LanePair = double __attribute__((vector_size(16)));
using LanePairBits = std::uint64_t __attribute__((vector_size(16)));

LanePair loadPair(const double* at) {
    LanePair pair;
    std::memcpy(&pair, at, sizeof pair);
    return pair;
}

LanePair magnitudes(LanePair pair) {
    const LanePairBits signless = {0x7FFFFFFFFFFFFFFFu, 0x7FFFFFFFFFFFFFFFu};
    return reinterpret_cast<LanePair>(reinterpret_cast<LanePairBits>(pair) & signless);
}

QuickSum quickHistorySum(const AttitudeState& att) {
    // Eight lanes of eight terms each: short chains of additions, four of
    // them at once for the sum and four for the magnitudes.
    const double* h = att.yawRateHistory.data();
    LanePair s0 = loadPair(h), s1 = loadPair(h + 2), s2 = loadPair(h + 4), s3 = loadPair(h + 6);
    LanePair m0 = magnitudes(s0), m1 = magnitudes(s1), m2 = magnitudes(s2), m3 = magnitudes(s3);
    for (std::size_t i = 8; i < att.yawRateHistory.size(); i += 8) {
        const LanePair a = loadPair(h + i), b = loadPair(h + i + 2), c = loadPair(h + i + 4),
                       d = loadPair(h + i + 6);
        s0 = s0 + a;
        s1 = s1 + b;
        s2 = s2 + c;
        s3 = s3 + d;
        m0 = m0 + magnitudes(a);
        m1 = m1 + magnitudes(b);
        m2 = m2 + magnitudes(c);
        m3 = m3 + magnitudes(d);
    }
    const LanePair s = (s0 + s1) + (s2 + s3);
    const LanePair m = (m0 + m1) + (m2 + m3);
    const double sum = s[0] + s[1];
    const double magnitude = m[0] + m[1];
    // 2 x 63 x 2^-53 is 1.4e-14; 1e-12 leaves room for every rounding here.
    // Far from overflow only: beyond, some partial sum might overflow.
    const bool bounded = magnitude < 1e300;
    return {sum, bounded ? magnitude * 1e-12 + 1e-300 : std::numeric_limits<double>::infinity()};
}

// Whether value lies clear of bound by more than margin, on either side,
// allowing for the rounding of the comparison's own terms.
bool clearOf(double value, double bound, double margin) {
    const double room = margin + std::fabs(bound) * 1e-12;
    return value > bound + room || value < bound - room;
}

RateAssessment assessRates(FlightData& data, bool inOrderSum) {
    AttitudeState& att = data.attitude;
    const LinkState& link = data.link;

    std::int32_t n = att.rateStatCount;
    if (data.link.attitudeResetPending != 0) {
        att.sumAbsRollRate = 0.0;
        att.sumAbsPitchRate = 0.0;
        att.sumAbsYawRate = 0.0;
        att.meanAbsRollRate = 100.0;
        att.meanAbsPitchRate = 100.0;
        att.meanAbsYawRate = 100.0;
        n = 0;
        data.link.attitudeResetPending = 0;
    }

    att.absRollRate = limitedMagnitude(link.rollRate);

    // The bank scale follows the pitch rate before its magnitude is limited.
    const double pitchRate = link.pitchRate;
    if (pitchRate < 0.0) {
        att.bankScale = 1.0;
    } else {
        double bankScale = pitchRate * 0.006666666666666667 + 1.0;
        if (!(bankScale >= 1.0)) {  // NaN too
            bankScale = 1.0;
        }
        if (bankScale > 3.0) {
            bankScale = 3.0;
        }
        att.bankScale = bankScale;
    }
    att.absPitchRate = limitedMagnitude(pitchRate);

    att.yawRateHistory[static_cast<std::size_t>(att.yawRateHistoryPos)] = link.yawRate;
    att.absYawRate = limitedMagnitude(link.yawRate);

    att.rateStatCount = n + 1;
    if (n > averagingCalls) {
        const double k = 1.0 / static_cast<double>(n + 1);
        att.meanAbsRollRate = limitedMean(att.sumAbsRollRate, k);
        att.meanAbsPitchRate = limitedMean(att.sumAbsPitchRate, k);
        att.meanAbsYawRate = limitedMean(att.sumAbsYawRate, k);
        att.sumAbsRollRate = 0.0;
        att.sumAbsPitchRate = 0.0;
        att.sumAbsYawRate = 0.0;
        att.rateStatCount = 0;
    } else {
        att.sumAbsRollRate = att.sumAbsRollRate + att.absRollRate;
        att.sumAbsPitchRate = att.sumAbsPitchRate + att.absPitchRate;
        att.sumAbsYawRate = att.sumAbsYawRate + att.absYawRate;
    }

    double w = ((((att.meanAbsRollRate - att.absRollRate) + att.meanAbsPitchRate) - att.absPitchRate) +
                att.meanAbsYawRate) -
               att.absYawRate;
    w = w / ((att.meanAbsYawRate + att.meanAbsPitchRate) + att.meanAbsRollRate);
    if (w > 1.0) {
        w = 1.0;
    } else if (w < 0.0) {
        w = 0.0;
    }

    bool manoeuvring = !(att.absRollRate < att.meanAbsRollRate && att.absPitchRate < att.meanAbsPitchRate &&
                         att.absYawRate < att.meanAbsYawRate);
    if (manoeuvring) {
        w = 1.0;
    }

    att.yawRateHistoryPos = att.yawRateHistoryPos + 1;
    if (att.yawRateHistoryPos == 64) {
        att.yawRateHistoryPos = 0;
    }

    const double sustainedLimit = att.meanAbsYawRate * 40.0;
    double yawHistorySum = 0.0;
    bool decided = false;
    if (!inOrderSum) {
        // The bounds the estimator compares the sum with: here and in its turn model.
        const QuickSum quick = quickHistorySum(att);
        // An infinite margin (no bound) fails every clearOf; testing it first
        // would only let the compiler put the sum after the magnitudes.
        decided = clearOf(quick.sum, sustainedLimit, quick.margin) &&
                  clearOf(quick.sum, -sustainedLimit, quick.margin);
        for (const double step : turnModelSteps) {
            decided = decided && clearOf(quick.sum, step, quick.margin);
        }
        yawHistorySum = quick.sum;
    }
    if (!decided) {
        yawHistorySum = inOrderHistorySum(att);
    }

    if (yawHistorySum >= sustainedLimit) {
        manoeuvring = true;
        w = 1.0;
    }
    if (yawHistorySum <= -sustainedLimit) {
        manoeuvring = true;
        w = 1.0;
    }

    return RateAssessment{w, manoeuvring, yawHistorySum};
}

}  // namespace

RateAssessment updateRateStatistics(FlightData& data) { return assessRates(data, true); }

RateAssessment updateRateStatisticsForEstimator(FlightData& data) { return assessRates(data, false); }

}  // namespace talvorn
