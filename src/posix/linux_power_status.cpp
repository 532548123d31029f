/*
 * Reads mains and battery state from a power-supply directory tree. The constructor scans the
 * folders once and stores the paths of the "online" and "capacity" files it will need. Each later
 * reading opens those stored paths again, so values stay current, but a supply added after
 * construction is not noticed.
 */
#include "posix/linux_power_status.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace talvorn {

namespace {

// Reads a small sysfs attribute into buffer, without its trailing newline.
bool readAttribute(const char* path, char* buffer, std::size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // One byte is held back for the terminating zero written below.
    const ssize_t n = read(fd, buffer, size - 1);
    close(fd);
    if (n <= 0) {
        return false;
    }
    // Callers compare whole strings, so "1\n" has to become "1" to match.
    auto length = static_cast<std::size_t>(n);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == ' ')) {
        --length;
    }
    buffer[length] = '\0';
    return true;
}

// False when the path was cut short, so a truncated name is never used.
bool setPath(std::array<char, 512>& out, const std::string& folder, const char* leaf) {
    const int n = std::snprintf(out.data(), out.size(), "%s/%s", folder.c_str(), leaf);
    return n > 0 && static_cast<std::size_t>(n) < out.size();
}

}  // namespace

LinuxPowerStatus::LinuxPowerStatus(const char* root) {
    DIR* dir = opendir(root);
    if (dir == nullptr) {
        return;
    }
    rootReadable_ = true;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes BAT0 win over BAT1 on every run.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string folder = std::string(root) + "/" + name;
        Path typePath{};
        char type[64];
        if (!setPath(typePath, folder, "type") || !readAttribute(typePath.data(), type, sizeof type)) {
            continue;
        }
        if ((std::strcmp(type, "Mains") == 0 || std::strcmp(type, "USB") == 0) && mainsCount_ < maxSupplies) {
            // The count grows only when the path fits; otherwise the next supply reuses the slot.
            if (setPath(mainsOnline_[mainsCount_], folder, "online")) {
                ++mainsCount_;
            }
        } else if (std::strcmp(type, "Battery") == 0 && !hasBattery_) {
            // Stays false if the path is too long, which lets a later battery be chosen.
            hasBattery_ = setPath(batteryCapacity_, folder, "capacity");
        }
    }
}

bool LinuxPowerStatus::getSystemPowerStatusEx(PowerStatus& status, bool) {
    if (!rootReadable_) {
        return false;
    }
    // Start from unknown (255) or offline (0); a single supply that reads "1" turns it to 1, and
    // unreadable ones change nothing.
    status.ACLineStatus = mainsCount_ == 0 ? 255 : 0;
    for (std::size_t i = 0; i < mainsCount_; ++i) {
        char online[16];
        if (readAttribute(mainsOnline_[i].data(), online, sizeof online) && std::strcmp(online, "1") == 0) {
            status.ACLineStatus = 1;
        }
    }
    status.BatteryLifePercent = 255;
    char capacity[16];
    if (hasBattery_ && readAttribute(batteryCapacity_.data(), capacity, sizeof capacity)) {
        char* end = nullptr;
        const long percent = std::strtol(capacity, &end, 10);
        // The whole text must be a number from 0 to 100: "87" gives 87, while "87%" or "101"
        // leaves 255. The range check also makes the narrowing cast lossless.
        if (end != capacity && *end == '\0' && percent >= 0 && percent <= 100) {
            status.BatteryLifePercent = static_cast<std::uint8_t>(percent);
        }
    }
    return true;
}

}  // namespace talvorn
