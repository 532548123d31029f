#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvorn {

enum class JsonKind { Null, Bool, Number, String, Array, Object };

// A parsed JSON document: enough for Google Benchmark's output. Object
// members keep their order; a repeated name keeps every copy.
struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;          // Array elements, Object member values
    std::vector<std::string> memberNames;  // Object only, parallel to items
};

// Whole text to one value. Besides standard JSON it takes NaN, Infinity and
// -Infinity (any case, also inf and nan) as numbers, which the benchmark
// library writes for counters that divide by zero. On failure `problem`
// says where and why.
bool parseJson(std::string_view text, JsonValue& value, std::string& problem);

// The first member of that name, or nullptr (also when `object` is no object).
const JsonValue* findMember(const JsonValue& object, std::string_view name);

}  // namespace talvorn
