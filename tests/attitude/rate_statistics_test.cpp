/*
 * Pins how each call of updateRateStatistics turns the current roll, pitch and yaw rates into a
 * correction weight, a manoeuvre flag and a sum over the last 64 yaw rates. Rates go in through
 * data.link; sums, means, counter and yaw history stay in data.attitude between calls, so long
 * cycles are tested by calling it repeatedly on one object. The estimator's variant is checked by
 * feeding two FlightData objects the same input and comparing the results. Nearly all comparisons
 * are exact, so even the order of floating-point operations matters.
 */
#include "attitude/rate_statistics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

namespace talvorn {
namespace {

void setRates(FlightData& data, double roll, double pitch, double yaw) {
    data.link.rollRate = roll;
    data.link.pitchRate = pitch;
    data.link.yawRate = yaw;
}

// The weight is what the magnitudes leave of the summed means: three rates of 50 give (300 - 150)
// / 300 = 0.5, and three of 99 give 3 / 300 = 0.01. A single rate that reaches its mean is already
// a manoeuvre, and then the weight is 1.0 instead of the 200 / 300 the formula would give.
TEST(RateStatistics, WeightAndManoeuvreAgainstMeansOfOneHundred) {
    const struct {
        const char* name;
        double roll, pitch, yaw;
        double weight;
        bool manoeuvring;
    } cases[] = {
        {"still", 0.0, 0.0, 0.0, 1.0, false},
        {"half the means", 50.0, 50.0, 50.0, 0.5, false},
        {"just below the means", 99.0, 99.0, 99.0, 0.01, false},
        {"signs do not matter", -50.0, 50.0, -50.0, 0.5, false},
        {"roll at its mean", 100.0, 0.0, 0.0, 1.0, true},
        {"pitch at its mean", 0.0, 100.0, 0.0, 1.0, true},
        {"yaw at its mean", 0.0, 0.0, -100.0, 1.0, true},
        {"far beyond the means", 150.0, 150.0, 150.0, 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlightData data;
        setRates(data, c.roll, c.pitch, c.yaw);
        const RateAssessment result = updateRateStatistics(data);
        EXPECT_EQ(result.correctionWeight, c.weight);
        EXPECT_EQ(result.manoeuvring, c.manoeuvring);
        // The history starts out as zeros, so after one call its sum is this call's yaw rate with
        // its sign.
        EXPECT_EQ(result.yawHistorySum, c.yaw);
    }
}

TEST(RateStatistics, MagnitudesAreLimitedWhileTheYawHistoryKeepsTheSignedRate) {
    FlightData data;
    setRates(data, -350.0, -350.0, -350.0);
    const RateAssessment result = updateRateStatistics(data);
    EXPECT_EQ(data.attitude.absRollRate, 200.0);
    EXPECT_EQ(data.attitude.absPitchRate, 200.0);
    EXPECT_EQ(data.attitude.absYawRate, 200.0);
    // The limit is applied before the value is added to the sum, so one wild sample adds 200 to
    // the mean's sum and not 350.
    EXPECT_EQ(data.attitude.sumAbsYawRate, 200.0);
    EXPECT_EQ(data.attitude.yawRateHistory[0], -350.0);
    EXPECT_EQ(result.yawHistorySum, -350.0);
}

// The scale is 1 + rate / 150 for a positive pitch rate, capped at 3. The 300 case shows the
// order: it must give 3.0, whereas a rate already limited to 200 would give only 2.33.
TEST(RateStatistics, BankScaleFollowsThePositivePitchRateBeforeItsLimit) {
    const struct {
        double pitchRate, bankScale;
    } cases[] = {
        {-20.0, 1.0}, {0.0, 1.0}, {150.0, 2.0}, {300.0, 3.0}, {1000.0, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitchRate);
        FlightData data;
        // A preset that matches no expected value, so a call that left the scale untouched for a
        // zero or negative rate would be noticed.
        data.attitude.bankScale = 2.5;
        setRates(data, 0.0, c.pitchRate, 0.0);
        updateRateStatistics(data);
        EXPECT_EQ(data.attitude.bankScale, c.bankScale);
    }
}

// Calls 1 to 36001 only add up; call 36002 forms the means and clears sums and counter. The
// divisor is one more than the number of samples, so a steady roll rate of 20 averages to about
// 19.9994.
TEST(RateStatistics, FirstAveragingOnCall36002DividesBy36002) {
    FlightData data;
    // The reset is served within the first call, which still counts as call 1, so the counter
    // stands at 36001 after the loop.
    data.link.attitudeResetPending = 1;
    setRates(data, 20.0, -30.0, 40.0);
    for (int call = 1; call <= 36001; ++call) {
        updateRateStatistics(data);
    }
    EXPECT_EQ(data.attitude.rateStatCount, 36001);
    EXPECT_EQ(data.attitude.meanAbsRollRate, 100.0);
    EXPECT_EQ(data.attitude.sumAbsRollRate, 20.0 * 36001);

    updateRateStatistics(data);
    EXPECT_EQ(data.attitude.rateStatCount, 0);
    // Written as a product with the reciprocal because the check is exact: dividing the sum by
    // 36002 can differ in the last bit.
    const double k = 1.0 / 36002.0;
    EXPECT_EQ(data.attitude.meanAbsRollRate, k * (20.0 * 36001));
    EXPECT_EQ(data.attitude.meanAbsPitchRate, k * (30.0 * 36001));
    EXPECT_EQ(data.attitude.meanAbsYawRate, k * (40.0 * 36001));
    // The averaging call's own magnitudes go into no sum.
    EXPECT_EQ(data.attitude.sumAbsRollRate, 0.0);
    EXPECT_EQ(data.attitude.sumAbsYawRate, 0.0);

    // The call after the averaging is the first of the new cycle and is summed as usual.
    updateRateStatistics(data);
    EXPECT_EQ(data.attitude.rateStatCount, 1);
    EXPECT_EQ(data.attitude.sumAbsRollRate, 20.0);
}

// A rate of 5 would average just below 5 and is raised to 10. At the top the limit on the
// magnitudes does the work: -1000 enters as 200, and the larger divisor leaves about 199.994.
TEST(RateStatistics, AveragedMeansStayWithinTenAndTwoHundred) {
    const struct {
        double rate, mean;
    } cases[] = {{0.0, 10.0}, {5.0, 10.0}, {-1000.0, 200.0 * 36001 / 36002}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        FlightData data;
        setRates(data, c.rate, c.rate, c.rate);
        // One full cycle: 36001 summing calls and the averaging one, which leaves the counter at
        // 0.
        for (int call = 0; call < 36002; ++call) {
            updateRateStatistics(data);
        }
        EXPECT_EQ(data.attitude.rateStatCount, 0);
        EXPECT_DOUBLE_EQ(data.attitude.meanAbsRollRate, c.mean);
        EXPECT_DOUBLE_EQ(data.attitude.meanAbsPitchRate, c.mean);
        EXPECT_DOUBLE_EQ(data.attitude.meanAbsYawRate, c.mean);
    }
}

TEST(RateStatistics, ResetRequestRestartsTheCycleButKeepsTheYawHistory) {
    FlightData data;
    AttitudeState& att = data.attitude;
    att.meanAbsRollRate = 10.0;
    att.meanAbsPitchRate = 10.0;
    att.meanAbsYawRate = 10.0;
    att.sumAbsRollRate = 5000.0;
    att.rateStatCount = 30000;
    att.yawRateHistory[5] = 70.0;
    data.link.attitudeResetPending = 1;
    setRates(data, 50.0, 50.0, 50.0);

    const RateAssessment result = updateRateStatistics(data);
    EXPECT_EQ(data.link.attitudeResetPending, 0);
    EXPECT_EQ(att.meanAbsRollRate, 100.0);
    EXPECT_EQ(att.sumAbsRollRate, 50.0);
    EXPECT_EQ(att.rateStatCount, 1);
    // Shows that the reset comes before the assessment. Against the old means of 10 a rate of 50
    // would be a manoeuvre with weight 1.0; against the restored 100 it gives 0.5.
    EXPECT_EQ(result.correctionWeight, 0.5);
    // The 70 planted in slot 5 survives the reset and joins this call's 50.
    EXPECT_EQ(result.yawHistorySum, 120.0);
}

TEST(RateStatistics, SustainedYawAtFortyTimesTheMeanManoeuvres) {
    // The bound is 40 x 100 = 4000 and belongs to the manoeuvre: 64 x 62.5 is exactly 4000, while
    // 64 x 62 is 3968 and stays below. The sign makes no difference.
    const struct {
        double sample;
        bool manoeuvring;
    } cases[] = {{62.5, true}, {-62.5, true}, {62.0, false}, {-62.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        FlightData data;
        // Each slot holds the sample, so the one this call overwrites keeps its value and the sum
        // is exactly 64 times the sample.
        data.attitude.yawRateHistory.fill(c.sample);
        setRates(data, 0.0, 0.0, c.sample);  // below the mean of 100: no manoeuvre by rate
        const RateAssessment result = updateRateStatistics(data);
        EXPECT_EQ(result.yawHistorySum, 64 * c.sample);
        EXPECT_EQ(result.manoeuvring, c.manoeuvring);
        EXPECT_EQ(result.correctionWeight, c.manoeuvring ? 1.0 : (300.0 - std::fabs(c.sample)) / 300.0);
    }
}

TEST(RateStatistics, YawHistoryHoldsTheLast64SamplesSummedInIndexOrder) {
    FlightData data;
    setRates(data, 0.0, 0.0, 10.0);
    for (int call = 0; call < 64; ++call) {
        updateRateStatistics(data);
    }
    // After 64 calls the write position has wrapped, so the next call replaces the oldest sample:
    // 63 tens are left, which makes 630.
    EXPECT_EQ(data.attitude.yawRateHistoryPos, 0);
    data.link.yawRate = 0.0;
    EXPECT_EQ(updateRateStatistics(data).yawHistorySum, 630.0);
    EXPECT_EQ(data.attitude.yawRateHistoryPos, 1);

    // 2^53 + 1 rounds back to 2^53, so only the index order 0, 1, 2 gives 0.
    FlightData ordered;
    ordered.attitude.yawRateHistory[1] = 1.0;
    ordered.attitude.yawRateHistory[2] = -9007199254740992.0;
    // The write position starts at 0, so this rate lands in slot 0, ahead of the two planted
    // values.
    ordered.link.yawRate = 9007199254740992.0;
    EXPECT_EQ(updateRateStatistics(ordered).yawHistorySum, 0.0);
}

// The sum kept between calls must be the one a fresh loop over all 64 slots
// gives, bit for bit: over long random flights with wide magnitudes, values
// that cancel, NaN, infinities and -0.0, and slots written from outside.
TEST(RateStatistics, KeptYawSumEqualsTheInOrderLoopBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {nan, inf, -inf, -0.0, 0.0, 9007199254740992.0, -9007199254740992.0, 1e308};
    // A fixed seed, so the call number in a failure message can be reached again with the same
    // standard library.
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> choice(0, 99);
    std::uniform_int_distribution<std::size_t> slot(0, 63);
    FlightData data;
    for (int call = 0; call < 200000; ++call) {
        const int pick = choice(random);
        // Scales by powers of two from 2^-30 to 2^30, so neighbouring samples differ widely in
        // size and the rounding of the sum depends on the order of addition.
        double yaw = std::ldexp(unit(random), exponent(random));
        if (pick == 0) {
            yaw = specials[slot(random) % std::size(specials)];
        } else if (pick < 3) {
            // Written from outside, as a test or a restart might.
            data.attitude.yawRateHistory[slot(random)] = std::ldexp(unit(random), exponent(random));
        } else if (pick < 5) {
            // Besides testing an outside write, this ends the reign of a NaN or infinity, which
            // otherwise stays in the sum until its slot is overwritten, up to 64 calls later.
            data.attitude.yawRateHistory.fill(0.0);
        }
        data.link.yawRate = yaw;
        const RateAssessment result = updateRateStatistics(data);
        double inOrder = 0.0;
        for (const double sample : data.attitude.yawRateHistory) {
            inOrder = inOrder + sample;
        }
        // Compares bits because == would reject two equal NaNs and accept 0.0 for -0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(result.yawHistorySum), std::bit_cast<std::uint64_t>(inOrder))
            << "call " << call;
    }
}

// The estimator's assessment may sum the history in another order, but its
// weight, manoeuvre flag and the side of every bound the sum is compared with
// must be those of the in-order sum, also for sums that land on a bound
// exactly or within a rounding of it.
TEST(RateStatistics, EstimatorAssessmentDecidesAsTheInOrderSum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Slots that fill the history to exactly a bound: 1000, 5000, 10000 and
    // the sustained limits 40 x 10, 40 x 100 and 40 x 200, and their negatives.
    const double onBound[] = {15.625, 78.125, 156.25, 6.25, 62.5, 125.0};
    std::mt19937_64 random(1218);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> choice(0, 99);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(onBound) - 1);
    FlightData inOrder;
    FlightData quick;
    for (int call = 0; call < 200000; ++call) {
        const int kind = choice(random);
        double yaw = unit(random) * 400.0;
        // Out of 100 draws, 40 give a slot value that sits on a bound, 5 its neighbouring double,
        // one NaN and one 1e305; the remaining 53 keep the plain random rate.
        if (kind < 40) {
            yaw = onBound[pick(random)] * (kind % 2 == 0 ? 1.0 : -1.0);
        } else if (kind < 45) {
            // The next double towards 0 or away from it, so the sum lands a rounding step beside
            // the bound.
            yaw = std::nextafter(onBound[pick(random)], kind % 2 == 0 ? 0.0 : 1e9);
        } else if (kind == 45) {
            yaw = nan;
        } else if (kind == 46) {
            yaw = 1e305;
        }
        for (FlightData* d : {&inOrder, &quick}) {
            if (call % 1000 == 999) {
                // 2^53 + 1001 rounds to 2^53 + 1000 in index order, so the
                // in-order sum is exactly 1000; in lanes the big terms cancel
                // first and leave 1001.
                d->attitude.yawRateHistory.fill(0.0);
                d->attitude.yawRateHistory[0] = 9007199254740992.0;
                d->attitude.yawRateHistory[1] = 1001.0;
                d->attitude.yawRateHistory[8] = -9007199254740992.0;
                // The call itself writes slot 5, clear of the planted slots 0, 1 and 8. With yaw
                // at 0 it adds nothing to them.
                d->attitude.yawRateHistoryPos = 5;
                yaw = 0.0;
            }
            d->link.rollRate = kind % 3 == 0 ? 0.0 : 5.0;
            d->link.pitchRate = 5.0;
            d->link.yawRate = yaw;
        }
        const RateAssessment a = updateRateStatistics(inOrder);
        const RateAssessment b = updateRateStatisticsForEstimator(quick);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a.correctionWeight),
                  std::bit_cast<std::uint64_t>(b.correctionWeight))
            << "call " << call;
        ASSERT_EQ(a.manoeuvring, b.manoeuvring) << "call " << call;
        const double limit = inOrder.attitude.meanAbsYawRate * 40.0;
        // Testing both < and > tells below, equal and above apart for each bound. The sums
        // themselves may differ, and with a NaN sum both comparisons must be false on both sides.
        for (const double bound : {-10000.0, -5000.0, -1000.0, 1000.0, 5000.0, 10000.0, limit, -limit}) {
            ASSERT_EQ(a.yawHistorySum < bound, b.yawHistorySum < bound)
                << "call " << call << " bound " << bound;
            ASSERT_EQ(a.yawHistorySum > bound, b.yawHistorySum > bound)
                << "call " << call << " bound " << bound;
        }
    }
}

// Two terms that cancel exactly around one that index order rounds: the
// in-order sum is exactly 1000, a step of the turn model, while the quick sum
// may give 1001. Whichever lanes the three fall in, their magnitudes must
// widen the margin so that the decision falls to the in-order sum.
TEST(RateStatistics, CancellingTermsInAnyLaneLeaveTheDecisionToTheInOrderSum) {
    for (std::size_t first = 0; first < 16; ++first) {
        SCOPED_TRACE(first);
        FlightData inOrder;
        FlightData quick;
        for (FlightData* d : {&inOrder, &quick}) {
            d->attitude.yawRateHistory[first] = 9007199254740992.0;
            // The three indices always rise, so index order meets the big term, then 1001, then
            // the cancelling term. For first = 14 they are 14, 31 and 50, the highest index used,
            // which keeps slot 63 free for the zero this call writes.
            d->attitude.yawRateHistory[first + 17] = 1001.0;
            d->attitude.yawRateHistory[first + 32 + first % 5] = -9007199254740992.0;
            d->attitude.yawRateHistoryPos = 63;
            setRates(*d, 5.0, 5.0, 0.0);
        }
        const RateAssessment a = updateRateStatistics(inOrder);
        const RateAssessment b = updateRateStatisticsForEstimator(quick);
        EXPECT_EQ(a.yawHistorySum, 1000.0);
        // The lanes' own result of 1001 would fail here.
        EXPECT_FALSE(b.yawHistorySum > 1000.0);
        EXPECT_EQ(a.manoeuvring, b.manoeuvring);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.correctionWeight),
                  std::bit_cast<std::uint64_t>(b.correctionWeight));
    }
}

// NaN loses every ordered comparison, so a plain "greater than the limit" test would let it
// through into the sums and spoil the means for a whole cycle. Each bad rate must enter as the
// limit of 200, which lies above the mean of 100 and so counts as a manoeuvre.
TEST(RateStatistics, NonFiniteRatesCountAsExtremeAndKeepTheStatisticsFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        FlightData data;
        setRates(data, bad, bad, bad);
        const RateAssessment result = updateRateStatistics(data);
        EXPECT_TRUE(result.manoeuvring);
        EXPECT_EQ(result.correctionWeight, 1.0);
        EXPECT_EQ(data.attitude.absRollRate, 200.0);
        EXPECT_EQ(data.attitude.absPitchRate, 200.0);
        EXPECT_EQ(data.attitude.sumAbsYawRate, 200.0);
        // Only the range is fixed, because the three bad values need not give the same scale:
        // minus infinity is no positive pitch rate.
        EXPECT_GE(data.attitude.bankScale, 1.0);
        EXPECT_LE(data.attitude.bankScale, 3.0);
    }
}

}  // namespace
}  // namespace talvorn
