/*
 * Reads JSON through RapidJSON and looks up members so that an absent or wrongly typed one comes
 * back as a plain result instead of an assertion. textMember and numberMember both go through
 * findMember, which also takes care of a value that is no object.
 */
#include "json_reader.h"

#include <rapidjson/error/en.h>

namespace talvorn {

bool parseJson(std::string_view text, rapidjson::Document& document, std::string& problem) {
    constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseIterativeFlag;
    // Not an in-situ parse: strings are copied into the document, so the caller may reuse or drop
    // the text afterwards.
    document.Parse<flags>(text.data(), text.size());
    if (document.HasParseError()) {
        problem = "at byte " + std::to_string(document.GetErrorOffset()) + ": " +
                  rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    return true;
}

const rapidjson::Value* findMember(const rapidjson::Value& object, std::string_view name) {
    if (!object.IsObject()) {
        return nullptr;
    }
    // The key only refers to the characters of `name`; nothing is copied or allocated for the
    // lookup.
    const rapidjson::Value key(rapidjson::StringRef(name.data(), name.size()));
    const auto found = object.FindMember(key);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

std::string textMember(const rapidjson::Value& object, std::string_view name) {
    const rapidjson::Value* member = findMember(object, name);
    return member != nullptr && member->IsString()
               ? std::string(member->GetString(), member->GetStringLength())
               : std::string();
}

// `value` is left untouched on failure, so callers can preset a default and ignore the result.
bool numberMember(const rapidjson::Value& object, std::string_view name, double& value) {
    const rapidjson::Value* member = findMember(object, name);
    if (member == nullptr || !member->IsNumber()) {
        return false;
    }
    value = member->GetDouble();
    return true;
}

}  // namespace talvorn
