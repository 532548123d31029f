// The goldens hold the C library's sin, cos, tan, asin, atan and atan2 results
// to the last bit. glibc gives the same bits on x86-64 and aarch64 (checked
// over two million inputs in the ranges the core uses); these digests, made on
// x86-64, pin that so a build on a C library that rounds differently fails
// here, by function, rather than as an unexplained golden difference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct LibmCase {
    const char* name;
    double (*fn)(double, double);
    double scale;  // inputs span [-scale, scale)
    std::uint64_t digest;
};

std::uint64_t stepXorshift(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

double unitSigned(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1p-53 * 2.0 - 1.0; }

std::uint64_t digestOf(const LibmCase& c) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (int i = 0; i < 20000; ++i) {
        const double x = unitSigned(stepXorshift(state)) * c.scale;
        const double y = unitSigned(stepXorshift(state)) * c.scale;
        const double r = c.fn(x, y);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &r, sizeof bits);
        for (int b = 0; b < 8; ++b) {
            digest ^= (bits >> (8 * b)) & 0xffu;
            digest *= 0x100000001b3ull;
        }
    }
    return digest;
}

TEST(LibmResults, MatchTheBitsTheGoldensWereMadeWith) {
    const LibmCase cases[] = {
        {"sin", [](double x, double) { return std::sin(x); }, 8.0, 0x9044e11f3aaaf890ull},
        {"cos", [](double x, double) { return std::cos(x); }, 8.0, 0x50c05cf169574874ull},
        {"tan", [](double x, double) { return std::tan(x); }, 1.5, 0x6e763ab9b8f3d608ull},
        {"asin", [](double x, double) { return std::asin(x); }, 1.0, 0xe9b8f97af5419210ull},
        {"atan", [](double x, double) { return std::atan(x); }, 50.0, 0x60422a7415a09d73ull},
        {"atan2", [](double x, double y) { return std::atan2(y, x); }, 4.0, 0xcd8ec10f65e7db6cull},
    };
    for (const LibmCase& c : cases) {
        EXPECT_EQ(digestOf(c), c.digest) << c.name << std::hex << " digest 0x" << digestOf(c);
    }
}

}  // namespace
