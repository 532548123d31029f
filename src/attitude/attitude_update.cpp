/*
 * Pulls the gyro-driven attitude towards slower references once per frame, then advances it. The
 * rate statistics come first, since they supply the correction weight, the manoeuvre flag and the
 * yaw sum. Pitch follows the measured tilt; roll follows the tilt in steady flight and a bank
 * guessed from the yaw sum in a manoeuvre; heading follows the GPS track when nearly level.
 * Corrections edit the stored angles, and a changed frame ends by rebuilding the quaternion from
 * them and starting a pause in corrections.
 */
#include "attitude/attitude_update.h"

#include <cmath>

#include "attitude/quaternion_propagation.h"
#include "attitude/rate_statistics.h"
#include "common/angles.h"

namespace talvorn {

namespace {

// About 63 degrees; beyond it on either axis the frame makes no gated correction.
constexpr double tiltGateRad = 1.1;
constexpr double baseGain = 0.05;
constexpr double pitchDeadBandRad = 0.01;
constexpr double steadyBankDeadBandRad = 0.006;
constexpr double steadyBankStepLimitRad = 0.1;
constexpr double turnBankDeadBandRad = 0.008;
constexpr double levelWindowRad = 0.1;
constexpr double headingSubstituteRad = 0.01;
// Counted down once per unchanged frame, so after a correction ten frames run on the gyros alone
// and the eleventh may correct again.
constexpr std::int32_t holdoffFrames = 10;

struct TurnBank {
    double targetRad;
    double stepRad;
};

// Turn model: the yaw rate summed over the last 64 frames picks the bank.
TurnBank turnBankFor(double yawHistorySum, double bankScale) {
    // The widest band is tested first, as a sum of -12000 would also pass the two tests below.
    // With a sum of 6000 and a bank scale of 1.5 the target is 0.3 rad, approached by 0.003 rad
    // per correction.
    if (yawHistorySum < -10000.0) {
        return {bankScale * -0.3, 0.003};
    }
    if (yawHistorySum < -5000.0) {
        return {bankScale * -0.2, 0.003};
    }
    if (yawHistorySum < -1000.0) {
        return {-0.05, 0.006};
    }
    if (yawHistorySum > 10000.0) {
        return {bankScale * 0.3, 0.003};
    }
    if (yawHistorySum > 5000.0) {
        return {bankScale * 0.2, 0.003};
    }
    if (yawHistorySum > 1000.0) {
        return {0.05, 0.006};
    }
    return {0.0, 0.008};
}

}  // namespace

void updateAttitude(FlightData& data) {
    AttitudeState& att = data.attitude;
    const RateAssessment rates = updateRateStatistics(data);
    bool changed = false;

    const double pitchTilt = data.link.pitchTilt;
    const double rollTilt = data.link.rollTilt;
    // NaN fails every comparison, so a NaN tilt shuts the gate.
    const bool tiltInRange = pitchTilt <= tiltGateRad && rollTilt <= tiltGateRad &&
                             pitchTilt >= -tiltGateRad && rollTilt >= -tiltGateRad;

    // The flag is consumed even when the tilt is unusable: a non-finite tilt
    // would poison the quaternion for the rest of the connection, so the pitch
    // then stays as it is and nothing counts as changed.
    if (data.shell.pitchTrimChanged.exchange(0) != 0 && std::isfinite(pitchTilt)) {
        // Taken over in one step, regardless of the gate, the dead band and the holdoff.
        store(att.pitchRad, pitchTilt);
        changed = true;
    }

    if (att.correctionHoldoff == 0 && tiltInRange) {
        const double gain = rates.correctionWeight * baseGain;

        double pitchRad = load(att.pitchRad);
        // With pitch 0, tilt 0.2 and weight 0.5, the gain is 0.025 and pitch moves by 0.005 rad.
        // Errors under 0.01 rad are left alone.
        if (pitchRad <= pitchTilt - pitchDeadBandRad) {
            pitchRad = (pitchTilt - pitchRad) * gain + pitchRad;
            store(att.pitchRad, pitchRad);
            changed = true;
        } else if (pitchRad >= pitchTilt + pitchDeadBandRad) {
            pitchRad = pitchRad - (pitchRad - pitchTilt) * gain;
            store(att.pitchRad, pitchRad);
            changed = true;
        }

        double rollRad = load(att.rollRad);
        if (rates.manoeuvring) {
            const TurnBank turn = turnBankFor(rates.yawHistorySum, att.bankScale);
            // The roll tilt is not used here. No step exceeds the 0.008 dead band, so a correction
            // cannot carry the roll past its target and start it hunting.
            if (rollRad <= turn.targetRad - turnBankDeadBandRad) {
                rollRad = rollRad + turn.stepRad;
                store(att.rollRad, rollRad);
                changed = true;
            } else if (rollRad >= turn.targetRad + turnBankDeadBandRad) {
                rollRad = rollRad - turn.stepRad;
                store(att.rollRad, rollRad);
                changed = true;
            }
        } else {
            if (rollRad <= rollTilt - steadyBankDeadBandRad) {
                double delta = (rollTilt - rollRad) * gain;
                if (delta > steadyBankStepLimitRad) {
                    delta = steadyBankStepLimitRad;
                }
                rollRad = rollRad + delta;
                store(att.rollRad, rollRad);
                changed = true;
            } else if (rollRad >= rollTilt + steadyBankDeadBandRad) {
                double delta = (rollRad - rollTilt) * gain;
                if (delta > steadyBankStepLimitRad) {
                    delta = steadyBankStepLimitRad;
                }
                rollRad = rollRad - delta;
                store(att.rollRad, rollRad);
                changed = true;
            }

            // Uses the pitch and roll as just corrected; 0.1 rad is about 5.7 degrees. Storing the
            // heading counts as a change even if the track is the same.
            if (rollRad < levelWindowRad && rollRad > -levelWindowRad && pitchRad < levelWindowRad &&
                pitchRad > -levelWindowRad) {
                double headingRad = load(data.display.gpsTrackRad);
                if (headingRad <= 0.0) {
                    headingRad = headingSubstituteRad;
                }
                // Also catches a NaN track, which would otherwise reach the quaternion.
                if (!(headingRad < twoPi)) {
                    headingRad = headingSubstituteRad;
                }
                store(att.headingRad, headingRad);
                changed = true;
            }
        }
    }

    if (changed) {
        // Propagate would overwrite the stored angles with those of the old quaternion and lose
        // the correction, so the quaternion is reseeded from them first.
        propagateAttitude(data, attitudeStepFactor, PropagationMode::Reseed);
        att.correctionHoldoff = holdoffFrames;
    } else {
        propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
        if (att.correctionHoldoff != 0) {
            att.correctionHoldoff = att.correctionHoldoff - 1;
        }
    }
}

}  // namespace talvorn
