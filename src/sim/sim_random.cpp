/*
 * Generates reproducible random numbers by stepping a 64-bit state and mixing it, then shapes them
 * into fractions, bounded whole numbers and noise; each draw advances the state it is given.
 */
#include "sim/sim_random.h"

namespace talvorn {

SimRandom makeSimRandom(std::uint64_t seed, std::uint64_t stream) {
    SimRandom random{seed ^ (stream * 0xD1B54A32D192ED03ULL)};
    nextRandom(random);
    return random;
}

std::uint64_t nextRandom(SimRandom& random) {
    random.state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = random.state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53.
double nextUnit(SimRandom& random) { return static_cast<double>(nextRandom(random) >> 11) * 0x1.0p-53; }

std::uint32_t nextBelow(SimRandom& random, std::uint32_t count) {
    return static_cast<std::uint32_t>((nextRandom(random) >> 32) % count);
}

double nextNoise(SimRandom& random) {
    const double sum = nextUnit(random) + nextUnit(random) + nextUnit(random) + nextUnit(random);
    return (sum - 2.0) * 1.7320508075688772;  // sqrt(3): four uniforms have variance 1/3
}

}  // namespace talvorn
