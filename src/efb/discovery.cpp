#include "efb/discovery.h"

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

namespace talvorn {

namespace {

using PoolAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, PoolAllocator, PoolAllocator>;

// A kilobyte of JSON needs far less than this; a larger tree spills into
// the heap rather than failing, and only on this path.
constexpr std::size_t valueArenaBytes = 16 * 1024;
constexpr std::size_t stackArenaBytes = 4 * 1024;

}  // namespace

bool parseDiscoveryAnnouncement(const char* text, std::size_t length, DiscoveryAnnouncement& announcement) {
    if (text == nullptr || length == 0 || length > discoveryMaxBytes) {
        return false;
    }
    alignas(8) char valueArena[valueArenaBytes];
    alignas(8) char stackArena[stackArenaBytes];
    PoolAllocator valueAllocator(valueArena, sizeof valueArena);
    PoolAllocator stackAllocator(stackArena, sizeof stackArena);
    Document doc(&valueAllocator, stackArenaBytes / 2, &stackAllocator);
    // Iterative: nesting depth costs no machine stack.
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text, length);
    if (doc.HasParseError() || !doc.IsObject()) {
        return false;
    }
    const auto gdl90 = doc.FindMember("GDL90");
    if (gdl90 == doc.MemberEnd() || !gdl90->value.IsObject()) {
        return false;
    }
    const auto port = gdl90->value.FindMember("port");
    if (port == gdl90->value.MemberEnd() || !port->value.IsInt() || port->value.GetInt() < 1 ||
        port->value.GetInt() > 65535) {
        return false;
    }
    DiscoveryAnnouncement parsed;
    parsed.port = static_cast<std::uint16_t>(port->value.GetInt());
    const auto app = doc.FindMember("App");
    if (app != doc.MemberEnd()) {
        if (!app->value.IsString()) {
            return false;
        }
        const char* name = app->value.GetString();
        const std::size_t nameLength = app->value.GetStringLength();
        std::size_t i = 0;
        for (; i < nameLength && i + 1 < parsed.app.size(); ++i) {
            const char c = name[i];
            parsed.app[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        parsed.app[i] = '\0';
    }
    announcement = parsed;
    return true;
}

}  // namespace talvorn
