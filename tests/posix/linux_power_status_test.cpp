/*
 * Builds small power-supply trees of type, online and capacity files in a temporary folder and
 * compares what LinuxPowerStatus reads from them. In the results, 255 marks a line state or a
 * capacity with no usable reading.
 */
#include "posix/linux_power_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace talvorn {
namespace {

namespace fs = std::filesystem;

// A power-supply tree in a temporary folder.
struct SupplyTree : ::testing::Test {
    const testing::TempFolder folder{"power"};
    // Has to follow folder, because members are initialised in order of declaration and this one
    // reads folder.path.
    const fs::path root{folder.path};

    void supply(const std::string& name, const std::string& type, const std::string& file,
                const std::string& value) {
        // A supply that exists keeps its folder and has its files rewritten, so a test can call
        // this again to change a value.
        fs::create_directories(root / name);
        std::ofstream(root / name / "type") << type << "\n";
        if (!file.empty()) {
            std::ofstream(root / name / file) << value << "\n";
        }
    }

    PowerStatus read(bool expectAvailable = true) {
        LinuxPowerStatus power(root.c_str());
        PowerStatus status;
        // The reader is built anew for each call, so nothing from an earlier read can carry over.
        EXPECT_EQ(power.getSystemPowerStatusEx(status, true), expectAvailable);
        return status;
    }
};

TEST_F(SupplyTree, MainsOnlineAndBatteryCapacity) {
    supply("AC", "Mains", "online", "1");
    supply("BAT0", "Battery", "capacity", "57");
    const PowerStatus status = read();
    EXPECT_EQ(status.ACLineStatus, 1);
    EXPECT_EQ(status.BatteryLifePercent, 57);
}

TEST_F(SupplyTree, OfflineMainsAndUsbSupplies) {
    supply("AC", "Mains", "online", "0");
    supply("usb", "USB", "online", "0");
    EXPECT_EQ(read().ACLineStatus, 0);
    supply("usb", "USB", "online", "1");
    EXPECT_EQ(read().ACLineStatus, 1);
}

TEST_F(SupplyTree, NoSuppliesMeansNoReading) {
    // The root exists but is empty: the call still succeeds, unlike the one with a missing root.
    const PowerStatus status = read();
    EXPECT_EQ(status.ACLineStatus, 255);
    EXPECT_EQ(status.BatteryLifePercent, 255);
}

TEST_F(SupplyTree, FirstBatteryByNameAndBadCapacities) {
    // BAT1 is written first so that the order of creation and the order of names differ.
    supply("BAT1", "Battery", "capacity", "20");
    supply("BAT0", "Battery", "capacity", "80");
    EXPECT_EQ(read().BatteryLifePercent, 80);
    for (const char* bad : {"", "abc", "101", "-1", "5x"}) {
        supply("BAT0", "Battery", "capacity", bad);
        // BAT1 still holds 20 here, so 255 also shows that a bad first battery is not replaced by
        // the next.
        EXPECT_EQ(read().BatteryLifePercent, 255) << "capacity '" << bad << "'";
    }
}

TEST_F(SupplyTree, ReadingFollowsTheFilesAfterConstruction) {
    supply("AC", "Mains", "online", "0");
    supply("BAT0", "Battery", "capacity", "90");
    LinuxPowerStatus power(root.c_str());
    // The reader was built while the files said 0 and 90; values kept from then would fail the
    // checks for 1 and 89.
    std::ofstream(root / "AC" / "online") << "1\n";
    std::ofstream(root / "BAT0" / "capacity") << "89\n";
    PowerStatus status;
    ASSERT_TRUE(power.getSystemPowerStatusEx(status, true));
    EXPECT_EQ(status.ACLineStatus, 1);
    EXPECT_EQ(status.BatteryLifePercent, 89);
}

TEST_F(SupplyTree, MissingRootIsUnavailable) {
    LinuxPowerStatus power((root / "absent").c_str());
    PowerStatus status;
    EXPECT_FALSE(power.getSystemPowerStatusEx(status, true));
}

}  // namespace
}  // namespace talvorn
