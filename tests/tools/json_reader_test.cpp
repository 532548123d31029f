/*
 * Checks how text becomes a RapidJSON document and how members are then read from it. parseJson
 * fills the document, or returns false with a message giving the byte where it stopped;
 * findMember, numberMember and textMember then look into the parsed value. The cases cover
 * escapes, non-finite words, malformed and deeply nested text, repeated names and lookups in a
 * value that is no object.
 */
#include "json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace talvorn {
namespace {

TEST(JsonReader, ReadsABenchmarkShapedDocument) {
    const std::string text = R"({
      "context": {"host_name": "pc", "caches": [{"size": 32768, "num_sharing": 1}]},
      "benchmarks": [
        {"name": "A", "real_time": 2.5e+02, "time_unit": "ns", "error_occurred": false, "x": null},
        {"name": "B \"q\" \\ \u00b5s \ud83d\ude00", "iterations": -12}
      ]
    })";
    rapidjson::Document document;
    std::string problem;
    ASSERT_TRUE(parseJson(text, document, problem)) << problem;
    const rapidjson::Value* benchmarks = findMember(document, "benchmarks");
    ASSERT_NE(benchmarks, nullptr);
    ASSERT_TRUE(benchmarks->IsArray());
    ASSERT_EQ(benchmarks->Size(), 2u);
    const rapidjson::Value& first = (*benchmarks)[0];
    double number = 0.0;
    EXPECT_TRUE(numberMember(first, "real_time", number));
    EXPECT_EQ(number, 250.0);
    EXPECT_EQ(textMember(first, "time_unit"), "ns");
    EXPECT_TRUE(findMember(first, "error_occurred")->IsFalse());
    EXPECT_TRUE(findMember(first, "x")->IsNull());
    EXPECT_EQ(textMember(first, "x"), "") << "null is no text";
    EXPECT_FALSE(numberMember(first, "time_unit", number)) << "text is no number";
    EXPECT_EQ(textMember((*benchmarks)[1], "name"), "B \"q\" \\ \xC2\xB5s \xF0\x9F\x98\x80");
    EXPECT_TRUE(numberMember((*benchmarks)[1], "iterations", number));
    EXPECT_EQ(number, -12.0);
    const rapidjson::Value* caches = findMember(*findMember(document, "context"), "caches");
    EXPECT_TRUE(numberMember((*caches)[0], "size", number));
    EXPECT_EQ(number, 32768.0);
}

// The benchmark library writes these for counters that divide by zero.
TEST(JsonReader, TakesNonFiniteWordsAsNumbers) {
    rapidjson::Document document;
    std::string problem;
    ASSERT_TRUE(parseJson(R"({"a": Infinity, "b": -Infinity, "c": NaN, "d": -NaN, "e": Inf, "f": -Inf})",
                          document, problem))
        << problem;
    const struct {
        const char* name;
        double value;
    } cases[] = {{"a", INFINITY}, {"b", -INFINITY}, {"c", NAN},
                 {"d", NAN},      {"e", INFINITY},  {"f", -INFINITY}};
    for (const auto& c : cases) {
        double number = 0.0;
        ASSERT_TRUE(numberMember(document, c.name, number)) << c.name;
        if (std::isnan(c.value)) {
            // NaN is unequal to itself, so EXPECT_EQ would fail here even on the right value.
            EXPECT_TRUE(std::isnan(number)) << c.name;
        } else {
            EXPECT_EQ(number, c.value) << c.name;
        }
    }
    // Near misses: words cut short, words with a character too many, and lower-case spellings. A
    // matching beginning is not enough.
    for (const char* text : {"Inf1", "-Nope", "Infinit", "NaNa", "nan", "infinity"}) {
        EXPECT_FALSE(parseJson(text, document, problem)) << text;
    }
}

TEST(JsonReader, RefusesMalformedTextSayingWhere) {
    const char* const cases[] = {
        "",           "{",          "[1,]",  "{\"a\" 1}", "\"abc",     "1 2", "{\"a\":tru}",
        "[\"\x01\"]", "{\"a\":1,}", "[1 2]", "\"\\x\"",   "\"\\u12\"", "-",   "{1:2}",
    };
    for (const char* text : cases) {
        rapidjson::Document document;
        std::string problem;
        EXPECT_FALSE(parseJson(text, document, problem)) << text;
        EXPECT_NE(problem.find("at byte"), std::string::npos) << text << ": " << problem;
    }
    rapidjson::Document document;
    std::string problem;
    EXPECT_FALSE(parseJson("[1,\n 2,]", document, problem));
    // Offsets count from zero and the line break is one byte: [ is 0, the line break 3, the second
    // comma 6, so the stray ] is 7. rfind at position 0 tests how the message starts.
    EXPECT_EQ(problem.rfind("at byte 7: ", 0), 0u) << problem;
}

TEST(JsonReader, DeepNestingNeitherExhaustsTheStackNorHidesAnError) {
    // A parser that calls itself for each bracket would need 100,000 nested calls here. Dropping
    // the last bracket afterwards shows that the error is still found at that depth.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    rapidjson::Document document;
    std::string problem;
    EXPECT_TRUE(parseJson(deep, document, problem)) << problem;
    EXPECT_FALSE(parseJson(deep.substr(0, deep.size() - 1), document, problem));
    EXPECT_NE(problem.find("at byte"), std::string::npos);
}

TEST(JsonReader, FindMemberTakesTheFirstOfRepeatedNamesAndOnlyLooksInObjects) {
    rapidjson::Document document;
    std::string problem;
    ASSERT_TRUE(parseJson(R"({"a": 1, "a": 2})", document, problem));
    double number = 0.0;
    EXPECT_TRUE(numberMember(document, "a", number));
    EXPECT_EQ(number, 1.0);
    EXPECT_EQ(findMember(document, "b"), nullptr);
    // Parsing into the same document replaces its root, now an array. RapidJSON's own member
    // lookup asserts on such a value; findMember answers nullptr.
    ASSERT_TRUE(parseJson("[1]", document, problem));
    EXPECT_EQ(findMember(document, "a"), nullptr);
}

}  // namespace
}  // namespace talvorn
