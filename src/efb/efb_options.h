#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "efb/gdl90_messages.h"

namespace CLI {
class App;
}

namespace talvorn {

// As given on the command line; nothing is sent unless targets is non-empty.
struct EfbOptions {
    std::vector<std::string> targets;  // HOST[:PORT], [V6ADDR]:PORT, xplane://..., gdl90://..., auto
    std::string callsign;
    std::string icaoAddress;  // six hex digits
    std::string discoveryListen = "0.0.0.0:63093";
};

enum class EfbFormat { Gdl90, XPlane };

inline constexpr std::uint16_t gdl90DefaultPort = 4000;
inline constexpr std::uint16_t xplaneDefaultPort = 49002;
inline constexpr std::size_t maxEfbTargets = 16;

struct EfbEndpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    EfbFormat format = EfbFormat::Gdl90;
};

// The options checked and every host resolved, once, before anything runs.
struct EfbConfig {
    std::vector<EfbEndpoint> targets;
    bool discovery = false;
    EfbEndpoint discoveryBind;
    OwnshipIdentity identity;

    bool enabled() const { return discovery || !targets.empty(); }
};

// The feature's option group on the instrument's command line.
void addEfbOptions(CLI::App& app, EfbOptions& options);

// One target as HOST[:PORT] with an optional scheme; the port defaults to the
// scheme's. Hosts are not resolved here.
struct EfbTargetText {
    std::string host;
    std::uint16_t port = 0;
    EfbFormat format = EfbFormat::Gdl90;
};
bool parseEfbTarget(const std::string& text, EfbTargetText& target, std::string& problem);

// False with a one-line problem for a malformed value, a port out of range
// or a host that does not resolve.
bool resolveEfbConfig(const EfbOptions& options, EfbConfig& config, std::string& problem);

}  // namespace talvorn
