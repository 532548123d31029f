#pragma once

#include <cstdint>
#include <string>

#include "platform/sound_player.h"

namespace talvorn {

// Plays a wave file through SDL audio without waiting. The file is read on
// its first request and kept; a request while the sound plays starts it again
// from the beginning. No audio device, or a file that will not load, is
// silence.
class SdlSoundPlayer final : public SoundPlayer {
  public:
    explicit SdlSoundPlayer(std::string documentsDir);
    ~SdlSoundPlayer() override;
    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    void playAsync(const char* path) override;

    // The file now held for playing ("" for none).
    const std::string& loadedPath() const { return loadedPath_; }

  private:
    bool load(const std::string& hostPath);
    void unload();

    std::string documentsDir_;
    std::string loadedPath_;
    std::string failedPath_;
    std::uint8_t* samples_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t device_ = 0;
    bool audioStarted_ = false;
    bool audioUnavailable_ = false;
};

}  // namespace talvorn
