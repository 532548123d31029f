#pragma once

#include <rapidjson/document.h>

#include <string>
#include <string_view>

namespace talvorn {

// Whole text to one document. Besides standard JSON it takes NaN, Infinity
// and -Infinity as numbers, which the benchmark library writes for counters
// that divide by zero. Nesting of any depth is read without recursion. On
// failure `problem` says where and why.
bool parseJson(std::string_view text, rapidjson::Document& document, std::string& problem);

// The first member of that name, or nullptr (also when `object` is no object).
const rapidjson::Value* findMember(const rapidjson::Value& object, std::string_view name);

// The member's text, or "" when it is absent or no string.
std::string textMember(const rapidjson::Value& object, std::string_view name);

// The member's value; false when it is absent or no number.
bool numberMember(const rapidjson::Value& object, std::string_view name, double& value);

}  // namespace talvorn
