/*
 * Checks the host that runs the instrument without a window. Message boxes become lines of text in
 * a stream, changed screens become numbered PNG files in a folder, and the end of the set running
 * time arrives as a close event. An empty folder name turns saving off.
 */
#include "headless/headless_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace talvorn {
namespace {

struct TempDir : testing::TempFolder {
    TempDir() : TempFolder("headless") {}
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no particular order; sorting makes the names comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::vector<std::uint32_t> screenOf(std::uint32_t colour) {
    return std::vector<std::uint32_t>(static_cast<std::size_t>(deviceScreenWidth) * deviceScreenHeight,
                                      colour);
}

TEST(HeadlessHost, MessageBoxesArePrintedOneLineEach) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    HeadlessHost host(60.0, "", out);
    host.messageBox("CHECK MODULE & COMM CABLE", "COMM ERROR");
    // An empty text still gets its line, with the space after the colon kept.
    host.messageBox("", "LOW BATTERY ERROR");
    std::rewind(out);
    char text[256] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, n),
              "MESSAGE COMM ERROR: CHECK MODULE & COMM CABLE\nMESSAGE LOW BATTERY ERROR: \n");
}

TEST(HeadlessHost, OnlyAChangedScreenIsSavedAndNothingUnusable) {
    TempDir dir;
    HeadlessHost host(60.0, dir.path, nullptr);
    const std::vector<std::uint32_t> blue = screenOf(0x0000FFu);
    const std::vector<std::uint32_t> red = screenOf(0xFF0000u);
    host.present(blue.data(), deviceScreenWidth, deviceScreenHeight, deviceScreenWidth);
    host.present(blue.data(), deviceScreenWidth, deviceScreenHeight, deviceScreenWidth);  // unchanged
    host.present(nullptr, deviceScreenWidth, deviceScreenHeight, deviceScreenWidth);
    host.present(red.data(), deviceScreenWidth, deviceScreenHeight,
                 deviceScreenWidth - 1);  // stride too short
    // The unusable calls come before the good red screen on purpose. If the host remembered a
    // refused picture as the last one shown, the red screen would pass for unchanged and only one
    // file would be there. The number 000002 also shows that refused calls use up no number.
    host.present(red.data(), 0, deviceScreenHeight, deviceScreenWidth);
    host.present(red.data(), deviceScreenWidth, deviceScreenHeight, deviceScreenWidth);
    EXPECT_EQ(host.savedScreens(), 2);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"screen-000001.png", "screen-000002.png"}));
}

TEST(HeadlessHost, WithoutAFolderNothingIsSaved) {
    HeadlessHost host(60.0, "", nullptr);
    const std::vector<std::uint32_t> blue = screenOf(0x0000FFu);
    host.present(blue.data(), deviceScreenWidth, deviceScreenHeight, deviceScreenWidth);
    EXPECT_EQ(host.savedScreens(), 0);
}

TEST(HeadlessHost, TheRunEndsWithOneCloseThenOnlyTimeouts) {
    HeadlessHost host(0.0, "", nullptr);
    HostEvent event;
    // Set to something other than Close, so the check below proves that the host filled the event
    // in.
    event.kind = HostEventKind::Key;
    ASSERT_TRUE(host.waitForEvent(-1, event));
    EXPECT_EQ(event.kind, HostEventKind::Close);
    // Both times have already come, so the calls return at once, and the close is not given again.
    EXPECT_FALSE(host.waitForEvent(host.nowMs(), event));
    EXPECT_FALSE(host.waitForEvent(0, event));
}

}  // namespace
}  // namespace talvorn
