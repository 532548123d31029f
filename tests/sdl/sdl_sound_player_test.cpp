/*
 * Plays wave files through SdlSoundPlayer and judges the outcome by loadedPath, which is empty
 * when nothing was loaded. A temporary folder stands in for \My Documents, and the device's
 * backslash paths must resolve into it.
 */
#include "sdl/sdl_sound_player.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace talvorn {
namespace {

// Audio through SDL's silent driver: no sound card is needed.
class SdlSound : public ::testing::Test {
  protected:
    // Runs before each test body, so the driver is chosen before a player exists; the final 1
    // replaces any value already set.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(SdlSound, ShippedAlertToneLoadsAndReplays) {
    const testing::TempFolder documents("sound");
    ASSERT_FALSE(documents.path.empty());
    // Throws if the copy fails, so a missing tone shows up here and not as a silent player.
    std::filesystem::copy_file(TALVORN_ALERT_TONE, documents.path + "/attitude.wav");
    SdlSoundPlayer player(documents.path);
    player.playAsync("\\My Documents\\attitude.wav");
    EXPECT_EQ(player.loadedPath(), documents.path + "/attitude.wav");
    player.playAsync("\\My Documents\\attitude.wav");  // while it plays: starts again
    EXPECT_EQ(player.loadedPath(), documents.path + "/attitude.wav");
}

TEST_F(SdlSound, MissingOrBrokenFilesAreSilence) {
    const testing::TempFolder documents("sound");
    SdlSoundPlayer player(documents.path);
    player.playAsync("\\My Documents\\attitude.wav");
    EXPECT_EQ(player.loadedPath(), "");
    std::filesystem::path broken = documents.path + "/broken.wav";
    FILE* file = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The RIFF and WAVE marks are right but no valid chunk follows, so the file must be parsed to
    // be refused.
    std::fputs("RIFF0000WAVEnot really", file);
    std::fclose(file);
    player.playAsync("\\My Documents\\broken.wav");
    EXPECT_EQ(player.loadedPath(), "");
    player.playAsync("\\Windows\\attitude.wav");
    player.playAsync(nullptr);
    EXPECT_EQ(player.loadedPath(), "");
}

}  // namespace
}  // namespace talvorn
