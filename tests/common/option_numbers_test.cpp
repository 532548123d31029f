/*
 * Checks the text parsers for ports, whole numbers, floating-point numbers and seconds against
 * tables of accepted and refused text. The output is filled with a marker value before the table
 * calls, so each row checks two things: the returned flag, and that a refused text leaves the
 * output as it was.
 */
#include "common/option_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace talvorn {
namespace {

TEST(OptionNumbers, Ports) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t port;
    };
    // Length counts as well as value: "00080" has five digits and gives 80, while "000001" has six
    // and is refused although its value is 1.
    const Case cases[] = {
        {"1", true, 1},   {"4000", true, 4000}, {"65535", true, 65535}, {"00080", true, 80},
        {"0", false, 0},  {"65536", false, 0},  {"99999", false, 0},    {"000001", false, 0},
        {"", false, 0},   {"+80", false, 0},    {" 80", false, 0},      {"80 ", false, 0},
        {"-1", false, 0}, {"8o", false, 0},
    };
    for (const Case& c : cases) {
        // 7 is not the result of any accepted row, so a parser that forgot to store the port would
        // show.
        std::uint16_t port = 7;
        EXPECT_EQ(parsePort(c.text, port), c.ok) << c.text;
        EXPECT_EQ(port, c.ok ? c.port : 7) << c.text;
    }
}

TEST(OptionNumbers, WholeNumbers) {
    struct Case {
        const char* text;
        std::uint64_t lowest;
        std::uint64_t highest;
        bool ok;
        std::uint64_t value;
    };
    // 18446744073709551616 is one past UINT64_MAX and would wrap to 0, inside the range, if
    // overflow went unnoticed. 9223372036854775808 fits in 64 unsigned bits and is refused only by
    // the upper bound.
    const Case cases[] = {
        {"1", 1, 443, true, 1},
        {"443", 1, 443, true, 443},
        {"0", 1, 443, false, 0},
        {"444", 1, 443, false, 0},
        {"0", 0, 255, true, 0},
        {"007", 0, 255, true, 7},
        {"18446744073709551615", 0, UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", 0, UINT64_MAX, false, 0},
        {"99999999999999999999999", 0, UINT64_MAX, false, 0},
        {"9223372036854775808", 0, INT64_MAX, false, 0},
        {"", 0, 255, false, 0},
        {"-0", 0, 255, false, 0},
        {"+5", 0, 255, false, 0},
        {" 5", 0, 255, false, 0},
        {"5 ", 0, 255, false, 0},
        {"1e2", 0, 255, false, 0},
        {"0x10", 0, 255, false, 0},
    };
    for (const Case& c : cases) {
        std::uint64_t value = 42;
        EXPECT_EQ(parseWhole(c.text, c.lowest, c.highest, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 42) << c.text;
    }
}

TEST(OptionNumbers, SignedWholeNumbers) {
    struct Case {
        const char* text;
        std::int64_t lowest;
        std::int64_t highest;
        bool ok;
        std::int64_t value;
    };
    // Unlike parseWhole, this parser takes a leading space or sign, but still nothing after the
    // digits. 2147483648 is refused by the range, 9223372036854775808 because int64 cannot hold
    // it.
    const Case cases[] = {
        {"5", 1, 8, true, 5},
        {"+5", 1, 8, true, 5},
        {" 5", 1, 8, true, 5},
        {"-7", INT32_MIN, INT32_MAX, true, -7},
        {"-0", 0, 255, true, 0},
        {"2147483648", INT32_MIN, INT32_MAX, false, 0},
        {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
        {"9", 1, 8, false, 0},
        {"", 1, 8, false, 0},
        {" ", 1, 8, false, 0},
        {"5 ", 1, 8, false, 0},
        {"5x", 1, 8, false, 0},
        {"1e2", 0, 255, false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t value = 42;
        EXPECT_EQ(parseSignedWhole(c.text, c.lowest, c.highest, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 42) << c.text;
    }
}

TEST(OptionNumbers, Numbers) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Infinity is accepted when spelled out, but a finite number too large ("1e999") or too small
    // ("1e-400") for a double is refused, not turned into infinity or zero.
    const Case cases[] = {
        {"0.25", true, 0.25},    {"-1e-3", true, -1e-3}, {" +2", true, 2.0},     {"0x10", true, 16.0},
        {"inf", true, HUGE_VAL}, {"1e999", false, 0.0},  {"1e-400", false, 0.0}, {"", false, 0.0},
        {"1.5 ", false, 0.0},    {"rad", false, 0.0},
    };
    for (const Case& c : cases) {
        double value = -3.0;
        EXPECT_EQ(parseNumber(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -3.0) << c.text;
    }
    // NaN is unequal even to itself, so it cannot go through the table's EXPECT_EQ.
    double value = 0.0;
    EXPECT_TRUE(parseNumber("nan", value));
    EXPECT_TRUE(std::isnan(value));
}

TEST(OptionNumbers, Seconds) {
    // The last field says whether the lowest value itself is allowed: "0" fails with aboveZero and
    // passes with fromZero. The highest value is allowed in both.
    const SecondsRange aboveZero{0.0, 86400.0, false};
    const SecondsRange fromZero{0.0, 31536000.0, true};
    struct Case {
        const char* text;
        SecondsRange range;
        bool ok;
        double seconds;
    };
    // "inf" and "nan" pass parseNumber but must fail here, since neither lies within a range.
    const Case cases[] = {
        {"60", aboveZero, true, 60.0},      {"0.5", aboveZero, true, 0.5},
        {"1e2", aboveZero, true, 100.0},    {"86400", aboveZero, true, 86400.0},
        {"86400.1", aboveZero, false, 0.0}, {"0", aboveZero, false, 0.0},
        {"0", fromZero, true, 0.0},         {"31536000", fromZero, true, 31536000.0},
        {"31536001", fromZero, false, 0.0}, {"-1", fromZero, false, 0.0},
        {"", aboveZero, false, 0.0},        {"5s", aboveZero, false, 0.0},
        {"5 ", aboveZero, false, 0.0},      {"inf", fromZero, false, 0.0},
        {"nan", fromZero, false, 0.0},      {"1e999", fromZero, false, 0.0},
    };
    for (const Case& c : cases) {
        // -3.0 lies outside both ranges, so no accepted text could produce it.
        double seconds = -3.0;
        EXPECT_EQ(parseSeconds(c.text, c.range, seconds), c.ok) << c.text;
        EXPECT_EQ(seconds, c.ok ? c.seconds : -3.0) << c.text;
    }
}

}  // namespace
}  // namespace talvorn
