#pragma once

namespace talvorn {

// Playback of a wave file, named as on the handheld ("\My Documents\...");
// the implementation maps the name onto its own file system.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // Starts playing and returns at once; a failure to play is not reported.
    virtual void playAsync(const char* path) = 0;
};

// For runs without audio output.
class SilentSoundPlayer final : public SoundPlayer {
  public:
    void playAsync(const char*) override {}
};

}  // namespace talvorn
