/*
 * Plays one wave file at a time by queueing its samples on an SDL audio device. playAsync starts
 * audio on the first request it can map, loads the file if it differs from the one held, and
 * restarts it. If audio cannot start, later requests return at once.
 */
#include "sdl/sdl_sound_player.h"

#include <SDL.h>

#include "posix/user_documents.h"

namespace talvorn {

SdlSoundPlayer::SdlSoundPlayer(std::string documentsDir) : documentsDir_(std::move(documentsDir)) {}

SdlSoundPlayer::~SdlSoundPlayer() {
    // The device must be closed before its subsystem is shut down.
    unload();
    if (audioStarted_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlSoundPlayer::unload() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (samples_ != nullptr) {
        SDL_FreeWAV(samples_);
        samples_ = nullptr;
    }
    length_ = 0;
    loadedPath_.clear();
}

bool SdlSoundPlayer::load(const std::string& hostPath) {
    // Dropping the old sound first means a failed load leaves nothing held and an empty loaded
    // path.
    unload();
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(hostPath.c_str(), &spec, &samples, &length) == nullptr) {
        return false;
    }
    // Opened in the file's own format; SDL converts for the hardware.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (device == 0) {
        // The samples are not yet in the member, so unload would miss them.
        SDL_FreeWAV(samples);
        return false;
    }
    samples_ = samples;
    length_ = length;
    device_ = device;
    loadedPath_ = hostPath;
    return true;
}

void SdlSoundPlayer::playAsync(const char* path) {
    if (audioUnavailable_) {
        return;
    }
    std::string hostPath;
    // Only the latest failure is remembered, which spares reading that file again on each request.
    if (!mapHandheldPath(path, documentsDir_, hostPath) || hostPath == failedPath_) {
        return;
    }
    if (!audioStarted_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            audioUnavailable_ = true;
            return;
        }
        audioStarted_ = true;
    }
    if (hostPath != loadedPath_ && !load(hostPath)) {
        failedPath_ = hostPath;
        return;
    }
    // Clearing drops what is left of the previous play; otherwise the new one would wait behind
    // it.
    SDL_ClearQueuedAudio(device_);
    SDL_QueueAudio(device_, samples_, length_);
    // SDL opens devices paused, so nothing sounds until this call.
    SDL_PauseAudioDevice(device_, 0);
}

}  // namespace talvorn
