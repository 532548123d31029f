#include "nav/text_to_number.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace talvorn {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The white space of the C locale's isspace.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Exactly representable powers of ten: a significand below 2^53 scaled by one
// of them is a single correctly rounded operation, the same double strtod gives.
constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int largestExactPower = 22;
constexpr std::uint64_t largestExactSignificand = std::uint64_t{1} << 53;

}  // namespace

bool textToNumber(const char* text, double& value) {
    const char* at = text;
    while (isBlank(*at)) {
        ++at;
    }
    const char* const start = at;
    const bool negative = *at == '-';
    if (*at == '+' || *at == '-') {
        ++at;
    }

    // Up to 19 significant digits are gathered exactly; a longer significand
    // is left to the library below.
    std::uint64_t significand = 0;
    int gathered = 0;
    bool exact = true;
    int pointShift = 0;
    int digits = 0;
    for (; isDigit(*at); ++at, ++digits) {
        if (gathered < 19) {
            significand = significand * 10 + static_cast<std::uint64_t>(*at - '0');
            gathered += significand != 0 ? 1 : 0;
        } else {
            exact = false;
        }
    }
    if (*at == '.') {
        ++at;
        for (; isDigit(*at); ++at, ++digits) {
            if (gathered < 19) {
                significand = significand * 10 + static_cast<std::uint64_t>(*at - '0');
                gathered += significand != 0 ? 1 : 0;
                ++pointShift;
            } else {
                exact = false;
            }
        }
    }
    if (digits == 0) {
        value = 0.0;
        return true;
    }

    // An exponent counts only with at least one digit after e and its sign.
    int exponent = 0;
    if (*at == 'e' || *at == 'E') {
        const char* e = at + 1;
        const bool exponentNegative = *e == '-';
        if (*e == '+' || *e == '-') {
            ++e;
        }
        if (isDigit(*e)) {
            for (; isDigit(*e); ++e) {
                if (exponent < 100000) {  // far past any double either way
                    exponent = exponent * 10 + (*e - '0');
                }
            }
            if (exponentNegative) {
                exponent = -exponent;
            }
        }
    }

    const int scale = exponent - pointShift;
    double result = 0.0;
    if (exact && significand <= largestExactSignificand && scale >= -largestExactPower &&
        scale <= largestExactPower) {
        const double base = static_cast<double>(significand);
        result = scale < 0 ? base / exactPowersOfTen[-scale] : base * exactPowersOfTen[scale];
        if (negative) {
            result = -result;
        }
    } else {
        // Only texts of more than 19 significant digits or a large exponent
        // get here. They begin with a decimal number, which strtod reads just
        // as far as the scan above (a hexadecimal form begins with a lone 0
        // and took the exact path); strtod then rounds it as atof would.
        result = std::strtod(start, nullptr);
    }
    if (!std::isfinite(result)) {
        return false;
    }
    value = result;
    return true;
}

}  // namespace talvorn
