#include "json_reader.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace talvorn {
namespace {

// Deep enough for any benchmark report; a hostile file cannot exhaust the stack.
constexpr int maxDepth = 64;

struct Cursor {
    std::string_view text;
    std::size_t at = 0;
    std::string problem;

    bool fail(const char* why) {
        if (problem.empty()) {
            problem = std::string(why) + " at byte " + std::to_string(at);
        }
        return false;
    }
    bool atEnd() const { return at >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[at]; }
    void skipSpace() {
        while (!atEnd() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    }
    bool take(std::string_view word) {
        if (text.substr(at, word.size()) == word) {
            at += word.size();
            return true;
        }
        return false;
    }
};

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool parseHex4(Cursor& c, std::uint32_t& code) {
    if (c.text.size() - c.at < 4) {
        return c.fail("short \\u escape");
    }
    code = 0;
    for (int i = 0; i < 4; ++i) {
        const char h = c.text[c.at++];
        std::uint32_t digit = 0;
        if (h >= '0' && h <= '9') {
            digit = static_cast<std::uint32_t>(h - '0');
        } else if (h >= 'a' && h <= 'f') {
            digit = static_cast<std::uint32_t>(h - 'a' + 10);
        } else if (h >= 'A' && h <= 'F') {
            digit = static_cast<std::uint32_t>(h - 'A' + 10);
        } else {
            return c.fail("bad \\u escape");
        }
        code = code * 16 + digit;
    }
    return true;
}

bool parseString(Cursor& c, std::string& out) {
    ++c.at;  // opening quote
    out.clear();
    while (!c.atEnd()) {
        const char ch = c.text[c.at++];
        if (ch == '"') {
            return true;
        }
        if (static_cast<unsigned char>(ch) < 0x20) {
            return c.fail("control character in string");
        }
        if (ch != '\\') {
            out += ch;
            continue;
        }
        if (c.atEnd()) {
            break;
        }
        const char esc = c.text[c.at++];
        switch (esc) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t code = 0;
                if (!parseHex4(c, code)) {
                    return false;
                }
                if (code >= 0xD800 && code < 0xDC00 && c.take("\\u")) {
                    std::uint32_t low = 0;
                    if (!parseHex4(c, low)) {
                        return false;
                    }
                    if (low >= 0xDC00 && low < 0xE000) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                }
                appendUtf8(out, code);
                break;
            }
            default:
                return c.fail("bad escape");
        }
    }
    return c.fail("unterminated string");
}

// The benchmark library writes NaN, -NaN, Infinity and -Infinity for counters
// that divide by zero; printf's inf and nan are taken as well.
bool takeNonFinite(Cursor& c, double& out) {
    const std::size_t start = c.at;
    const bool negative = c.take("-");
    const auto takeWord = [&c](std::string_view word) {
        if (c.text.size() - c.at < word.size()) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char ch = c.text[c.at + i];
            const char lower = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
            if (lower != word[i]) {
                return false;
            }
        }
        c.at += word.size();
        return true;
    };
    if (takeWord("nan")) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (takeWord("infinity") || takeWord("inf")) {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    c.at = start;
    return false;
}

bool parseNumber(Cursor& c, double& out) {
    if (takeNonFinite(c, out)) {
        return true;
    }
    const char* first = c.text.data() + c.at;
    const char* last = c.text.data() + c.text.size();
    const auto [end, error] = std::from_chars(first, last, out);
    if (error != std::errc() || end == first) {
        // Out of range still names a number; anything else does not.
        if (error == std::errc::result_out_of_range && end != first) {
            c.at += static_cast<std::size_t>(end - first);
            return true;
        }
        return c.fail("bad number");
    }
    c.at += static_cast<std::size_t>(end - first);
    return true;
}

bool parseValue(Cursor& c, JsonValue& value, int depth);

bool parseArray(Cursor& c, JsonValue& value, int depth) {
    ++c.at;
    value.kind = JsonKind::Array;
    c.skipSpace();
    if (c.peek() == ']') {
        ++c.at;
        return true;
    }
    for (;;) {
        value.items.emplace_back();
        if (!parseValue(c, value.items.back(), depth + 1)) {
            return false;
        }
        c.skipSpace();
        if (c.peek() == ',') {
            ++c.at;
            continue;
        }
        if (c.peek() == ']') {
            ++c.at;
            return true;
        }
        return c.fail("expected , or ] in array");
    }
}

bool parseObject(Cursor& c, JsonValue& value, int depth) {
    ++c.at;
    value.kind = JsonKind::Object;
    c.skipSpace();
    if (c.peek() == '}') {
        ++c.at;
        return true;
    }
    for (;;) {
        c.skipSpace();
        if (c.peek() != '"') {
            return c.fail("expected member name");
        }
        value.memberNames.emplace_back();
        if (!parseString(c, value.memberNames.back())) {
            return false;
        }
        c.skipSpace();
        if (c.peek() != ':') {
            return c.fail("expected :");
        }
        ++c.at;
        value.items.emplace_back();
        if (!parseValue(c, value.items.back(), depth + 1)) {
            return false;
        }
        c.skipSpace();
        if (c.peek() == ',') {
            ++c.at;
            continue;
        }
        if (c.peek() == '}') {
            ++c.at;
            return true;
        }
        return c.fail("expected , or } in object");
    }
}

bool parseValue(Cursor& c, JsonValue& value, int depth) {
    if (depth > maxDepth) {
        return c.fail("nested too deeply");
    }
    c.skipSpace();
    const char ch = c.peek();
    if (ch == '{') {
        return parseObject(c, value, depth);
    }
    if (ch == '[') {
        return parseArray(c, value, depth);
    }
    if (ch == '"') {
        value.kind = JsonKind::String;
        return parseString(c, value.text);
    }
    if (c.take("true")) {
        value.kind = JsonKind::Bool;
        value.boolean = true;
        return true;
    }
    if (c.take("false")) {
        value.kind = JsonKind::Bool;
        value.boolean = false;
        return true;
    }
    if (c.take("null")) {
        value.kind = JsonKind::Null;
        return true;
    }
    if (ch == '-' || ch == 'i' || ch == 'n' || ch == 'I' || ch == 'N' || (ch >= '0' && ch <= '9')) {
        value.kind = JsonKind::Number;
        return parseNumber(c, value.number);
    }
    return c.fail(c.atEnd() ? "unexpected end" : "unexpected character");
}

}  // namespace

bool parseJson(std::string_view text, JsonValue& value, std::string& problem) {
    Cursor c{text, 0, {}};
    value = JsonValue{};
    if (!parseValue(c, value, 0)) {
        problem = c.problem;
        return false;
    }
    c.skipSpace();
    if (!c.atEnd()) {
        c.fail("text after the value");
        problem = c.problem;
        return false;
    }
    return true;
}

const JsonValue* findMember(const JsonValue& object, std::string_view name) {
    if (object.kind != JsonKind::Object) {
        return nullptr;
    }
    for (std::size_t i = 0; i < object.memberNames.size() && i < object.items.size(); ++i) {
        if (object.memberNames[i] == name) {
            return &object.items[i];
        }
    }
    return nullptr;
}

}  // namespace talvorn
