// Arbitrary datagrams through the discovery parser: it never crashes, never
// reads past the given length (the input is copied to a buffer of exactly
// that size), accepts only ports 1 to 65535 and keeps the app name
// zero-terminated and printable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "efb/discovery.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto copy = std::make_unique<char[]>(size == 0 ? 1 : size);
    if (size > 0) {
        std::memcpy(copy.get(), data, size);
    }
    talvorn::DiscoveryAnnouncement announcement;
    announcement.port = 0;
    if (talvorn::parseDiscoveryAnnouncement(copy.get(), size, announcement)) {
        require(size <= talvorn::discoveryMaxBytes);
        require(announcement.port >= 1);
        const char* end =
            static_cast<const char*>(std::memchr(announcement.app.data(), 0, announcement.app.size()));
        require(end != nullptr);
        for (const char* c = announcement.app.data(); c < end; ++c) {
            require(*c >= 0x20 && *c < 0x7F);
        }
    } else {
        require(announcement.port == 0);  // a refused datagram leaves the record alone
    }
    return 0;
}
