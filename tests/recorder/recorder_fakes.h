#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace talvorn::testing {

// A port that hands out its bytes one per read, then reads nothing; only the
// first `arrived` of them when that is set.
class ScriptedPort final : public SerialPort {
public:
    std::vector<std::uint8_t> bytes;
    std::size_t next = 0;
    std::size_t arrived = SIZE_MAX;

    bool open(const char*, PortHandle& handle) override {
        handle = 3;
        return true;
    }
    bool getLineSettings(PortHandle, SerialLineSettings&) override { return true; }
    bool setLineSettings(PortHandle, const SerialLineSettings&) override { return true; }
    bool getTimeouts(PortHandle, SerialTimeouts&) override { return true; }
    bool setTimeouts(PortHandle, const SerialTimeouts&) override { return true; }
    bool readByte(PortHandle, std::uint8_t& byte, std::int32_t& bytesRead) override {
        bytesRead = 0;
        if (next < bytes.size() && next < arrived) {
            byte = bytes[next++];
            bytesRead = 1;
        }
        return true;
    }
    bool writeByte(PortHandle, std::uint8_t) override { return true; }
    bool flush(PortHandle) override { return true; }
    bool clearError(PortHandle) override { return true; }
    bool close(PortHandle) override { return true; }
};

struct ScratchDir {
    std::string path;
    ScratchDir() {
        char pattern[] = "/tmp/talvorn-recorder-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made != nullptr ? made : "";
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace talvorn::testing
