#pragma once

#include <array>
#include <cstddef>

#include "common/flight_data.h"

namespace talvorn {

// One frame of the estimator's inputs: body rates and the two tilts.
struct FrameInput {
    double rollRate, pitchRate, yawRate, pitchTilt, rollTilt;
};

// Frames of inputs, replayed in a loop so the estimator sees varying data. With
// 64 the yaw history meets the same value in every slot again; with 61 every
// call changes one slot, as in flight.
template <std::size_t Frames>
std::array<FrameInput, Frames> makeInputs(bool manoeuvring) {
    std::array<FrameInput, Frames> inputs{};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double wobble = static_cast<double>(static_cast<int>(i % 7) - 3);
        if (manoeuvring) {
            inputs[i] = {20.0 + wobble, 30.0 - wobble, 150.0 + wobble, 0.02, 0.0};
        } else {
            inputs[i] = {wobble, -wobble, 0.5 * wobble, 0.01 + 0.001 * wobble, -0.002 * wobble};
        }
    }
    return inputs;
}

// Puts one frame's inputs where the reader leaves them for the estimator.
inline void applyInput(const FrameInput& in, FlightData& data) {
    data.link.rollRate = in.rollRate;
    data.link.pitchRate = in.pitchRate;
    data.link.yawRate = in.yawRate;
    data.link.pitchTilt = in.pitchTilt;
    data.link.rollTilt = in.rollTilt;
}

}  // namespace talvorn
