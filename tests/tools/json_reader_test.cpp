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
    JsonValue document;
    std::string problem;
    ASSERT_TRUE(parseJson(text, document, problem)) << problem;
    const JsonValue* benchmarks = findMember(document, "benchmarks");
    ASSERT_NE(benchmarks, nullptr);
    ASSERT_EQ(benchmarks->kind, JsonKind::Array);
    ASSERT_EQ(benchmarks->items.size(), 2u);
    const JsonValue& first = benchmarks->items[0];
    EXPECT_EQ(findMember(first, "real_time")->number, 250.0);
    EXPECT_EQ(findMember(first, "time_unit")->text, "ns");
    EXPECT_EQ(findMember(first, "error_occurred")->kind, JsonKind::Bool);
    EXPECT_FALSE(findMember(first, "error_occurred")->boolean);
    EXPECT_EQ(findMember(first, "x")->kind, JsonKind::Null);
    EXPECT_EQ(findMember(benchmarks->items[1], "name")->text, "B \"q\" \\ \xC2\xB5s \xF0\x9F\x98\x80");
    EXPECT_EQ(findMember(benchmarks->items[1], "iterations")->number, -12.0);
    const JsonValue* caches = findMember(*findMember(document, "context"), "caches");
    EXPECT_EQ(findMember(caches->items[0], "size")->number, 32768.0);
}

// The benchmark library writes these for counters that divide by zero.
TEST(JsonReader, TakesNonFiniteWordsAsNumbers) {
    JsonValue document;
    std::string problem;
    ASSERT_TRUE(
        parseJson(R"({"a": Infinity, "b": -Infinity, "c": NaN, "d": -NaN, "e": inf, "f": -inf, "g": nan})",
                  document, problem))
        << problem;
    EXPECT_EQ(findMember(document, "a")->number, INFINITY);
    EXPECT_EQ(findMember(document, "b")->number, -INFINITY);
    EXPECT_TRUE(std::isnan(findMember(document, "c")->number));
    EXPECT_TRUE(std::isnan(findMember(document, "d")->number));
    EXPECT_EQ(findMember(document, "e")->number, INFINITY);
    EXPECT_EQ(findMember(document, "f")->number, -INFINITY);
    EXPECT_TRUE(std::isnan(findMember(document, "g")->number));
    EXPECT_FALSE(parseJson("Inf1", document, problem));
    EXPECT_FALSE(parseJson("-Nope", document, problem));
}

TEST(JsonReader, RefusesMalformedTextSayingWhere) {
    const char* const cases[] = {
        "",           "{",          "[1,]",  "{\"a\" 1}", "\"abc",     "1 2", "{\"a\":tru}",
        "[\"\x01\"]", "{\"a\":1,}", "[1 2]", "\"\\x\"",   "\"\\u12\"", "-",   "{1:2}",
    };
    for (const char* text : cases) {
        JsonValue document;
        std::string problem;
        EXPECT_FALSE(parseJson(text, document, problem)) << text;
        EXPECT_NE(problem.find("at byte"), std::string::npos) << text << ": " << problem;
    }
}

TEST(JsonReader, DeepNestingFailsInsteadOfExhaustingTheStack) {
    const std::string text = std::string(100000, '[') + std::string(100000, ']');
    JsonValue document;
    std::string problem;
    EXPECT_FALSE(parseJson(text, document, problem));
    EXPECT_NE(problem.find("nested too deeply"), std::string::npos);
}

TEST(JsonReader, FindMemberTakesTheFirstOfRepeatedNamesAndOnlyLooksInObjects) {
    JsonValue document;
    std::string problem;
    ASSERT_TRUE(parseJson(R"({"a": 1, "a": 2})", document, problem));
    EXPECT_EQ(findMember(document, "a")->number, 1.0);
    EXPECT_EQ(findMember(document, "b"), nullptr);
    ASSERT_TRUE(parseJson("[1]", document, problem));
    EXPECT_EQ(findMember(document, "a"), nullptr);
}

}  // namespace
}  // namespace talvorn
