#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace talvorn {

// The JSON object talvorn-probe and talvorn-latency print for the report:
// {"label": "KIND.RATE", "name": value, ...} on one line. A number that is not finite is
// written as NaN or Infinity, which the report reads back.
struct FigureWriter {
    using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;

    explicit FigureWriter(std::string_view label) : writer(buffer) {
        writer.StartObject();
        text("label", label);
    }
    FigureWriter(const FigureWriter&) = delete;
    FigureWriter& operator=(const FigureWriter&) = delete;

    void number(std::string_view key, double value) {
        name(key);
        writer.Double(value);
    }
    void whole(std::string_view key, std::int64_t value) {
        name(key);
        writer.Int64(value);
    }
    void text(std::string_view key, std::string_view value) {
        name(key);
        writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    }
    // Members between the two belong to an object inside the array `key`.
    void startArray(std::string_view key) {
        name(key);
        writer.StartArray();
    }
    void endArray() { writer.EndArray(); }
    void startObject() { writer.StartObject(); }
    void endObject() { writer.EndObject(); }

    // The finished document, with a closing newline.
    std::string finish() {
        writer.EndObject();
        return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
    }

  private:
    void name(std::string_view key) { writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size())); }

    rapidjson::StringBuffer buffer;
    Writer writer;
};

}  // namespace talvorn
