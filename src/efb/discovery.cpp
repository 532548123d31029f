#include "efb/discovery.h"

#include <cstring>
#include <nlohmann/json.hpp>

namespace talvorn {

bool parseDiscoveryAnnouncement(const char* text, std::size_t length, DiscoveryAnnouncement& announcement) {
    if (text == nullptr || length == 0 || length > discoveryMaxBytes) {
        return false;
    }
    // The parser stops at a NUL as at the end of the text: what followed one
    // would be accepted unread, so the datagram must hold none.
    if (std::memchr(text, '\0', length) != nullptr) {
        return false;
    }
    // Without exceptions: malformed text (bad UTF-8 included) comes back discarded.
    const nlohmann::json doc = nlohmann::json::parse(text, text + length, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return false;
    }
    const auto gdl90 = doc.find("GDL90");
    if (gdl90 == doc.end() || !gdl90->is_object()) {
        return false;
    }
    const auto port = gdl90->find("port");
    if (port == gdl90->end() || !port->is_number_integer()) {
        return false;
    }
    const auto portNumber = port->get<std::int64_t>();
    if (portNumber < 1 || portNumber > 65535) {
        return false;
    }
    DiscoveryAnnouncement parsed;
    parsed.port = static_cast<std::uint16_t>(portNumber);
    const auto app = doc.find("App");
    if (app != doc.end()) {
        if (!app->is_string()) {
            return false;
        }
        const std::string& name = app->get_ref<const std::string&>();
        std::size_t i = 0;
        for (; i < name.size() && i + 1 < parsed.app.size(); ++i) {
            const char c = name[i];
            parsed.app[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        parsed.app[i] = '\0';
    }
    announcement = parsed;
    return true;
}

}  // namespace talvorn
