#pragma once

#include <cstdint>

namespace talvorn {

// Deterministic random numbers (splitmix64): the same seed gives the same
// sequence on every machine, with no library distribution in between.
struct SimRandom {
    std::uint64_t state = 0;
};

// Independent streams from one seed: one per purpose, so that adding a fault
// never changes the sensor noise.
SimRandom makeSimRandom(std::uint64_t seed, std::uint64_t stream);

std::uint64_t nextRandom(SimRandom& random);

// Uniform in [0, 1).
double nextUnit(SimRandom& random);

// Uniform whole number in [0, count), count above 0.
std::uint32_t nextBelow(SimRandom& random, std::uint32_t count);

// Bell-shaped noise of standard deviation 1, bounded to +-2*sqrt(3) (sum of
// four uniforms), so a test can bound the simulated noise exactly.
double nextNoise(SimRandom& random);

inline constexpr double noiseBound = 3.4641016151377544;  // largest |nextNoise|

}  // namespace talvorn
