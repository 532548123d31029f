#include "nav/text_to_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace talvorn {
namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct TextCase {
    const char* text;
    double expected;
};

// What atof reads from field texts, including the forms a GPS field may
// hold by accident: blanks, signs, a lone point, a dangling exponent.
const TextCase textCases[] = {
    {"", 0.0},       {"250.0", 250.0},     {"  -12.5e1xyz", -125.0},
    {"\t+7", 7.0},   {"012.5", 12.5},      {".5", 0.5},
    {"5.", 5.0},     {".", 0.0},           {"-", 0.0},
    {"+.e3", 0.0},   {"1e", 1.0},          {"1e+", 1.0},
    {"2E-2", 0.02},  {"3*00", 3.0},        {"-0", -0.0},
    {"1e-400", 0.0}, {"4530.600", 4530.6}, {"089.5", 89.5},
    {"M", 0.0},      {"1,5", 1.0},         {"123456789012345678901234567890", 1.2345678901234568e29},
};

TEST(TextToNumber, ReadsTheDecimalPrefixLikeAtof) {
    for (const TextCase& c : textCases) {
        SCOPED_TRACE(c.text);
        double value = 99.0;
        ASSERT_TRUE(textToNumber(c.text, value));
        EXPECT_TRUE(sameBits(value, c.expected)) << value;
        EXPECT_TRUE(sameBits(value, std::atof(c.text)));
    }
}

// strtod would read these as infinities, NaNs or hexadecimal numbers.
TEST(TextToNumber, NeverReadsInfinityNanOrHex) {
    const TextCase cases[] = {
        {"inf", 0.0}, {"-INFINITY", 0.0}, {"nan", 0.0}, {"NaN(1)", 0.0}, {"0x1p3", 0.0}, {"0X10", 0.0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 99.0;
        ASSERT_TRUE(textToNumber(c.text, value));
        EXPECT_TRUE(sameBits(value, c.expected)) << value;
    }
}

TEST(TextToNumber, OverflowIsRefusedAndLeavesValue) {
    for (const std::string& text :
         {std::string("9e999"), std::string("-9e999"), std::string("1e309"), std::string(309, '9')}) {
        SCOPED_TRACE(text);
        double value = 42.0;
        EXPECT_FALSE(textToNumber(text.c_str(), value));
        EXPECT_EQ(value, 42.0);
    }
}

// Far longer than any field, still read to the correctly rounded value.
TEST(TextToNumber, LongTextsReadLikeAtof) {
    for (const std::string& text :
         {std::string(300, '9'), "0." + std::string(140, '0') + "1", "1" + std::string(200, '0') + "e-150"}) {
        SCOPED_TRACE(text);
        double value = 0.0;
        ASSERT_TRUE(textToNumber(text.c_str(), value));
        EXPECT_TRUE(sameBits(value, std::atof(text.c_str())));
    }
}

// Short decimal texts of the kind the fields hold, against the C library:
// the quick exact path and the library path must give the same bits.
TEST(TextToNumber, MatchesStrtodOnShortDecimalTexts) {
    std::mt19937 random(20240518);
    const char alphabet[] = "0123456789.-+eE 0123456789";
    for (int n = 0; n < 200000; ++n) {
        std::string text;
        // Mostly field-sized texts, some long enough for the library path.
        const int length = static_cast<int>(n % 8 == 0 ? random() % 40 : random() % 12);
        for (int i = 0; i < length; ++i) {
            text += alphabet[random() % (sizeof alphabet - 1)];
        }
        const double expected = std::strtod(text.c_str(), nullptr);
        double value = 0.0;
        const bool read = textToNumber(text.c_str(), value);
        if (std::isfinite(expected)) {
            ASSERT_TRUE(read) << text;
            ASSERT_TRUE(sameBits(value, expected)) << text << " gave " << value << ", strtod " << expected;
        } else {
            ASSERT_FALSE(read) << text;
        }
    }
}

}  // namespace
}  // namespace talvorn
