#include "sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>

#include "platform/window_system.h"

namespace talvorn {

std::uint32_t virtualKeyForSdl(std::int32_t sdlKey) {
    switch (sdlKey) {
        case SDLK_UP:
            return keyUp;
        case SDLK_DOWN:
            return keyDown;
        case SDLK_LEFT:
            return keyLeft;
        case SDLK_RIGHT:
            return keyRight;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return keyReturn;
        case SDLK_ESCAPE:
            return keyEscape;
        case SDLK_SPACE:
            return keySpace;
        case SDLK_F1:
            return keyF1;
        default:
            break;
    }
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) {
        return static_cast<std::uint32_t>('A' + (sdlKey - SDLK_a));
    }
    if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) {
        return static_cast<std::uint32_t>('0' + (sdlKey - SDLK_0));
    }
    return 0;
}

SdlHost::~SdlHost() {
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
    if (videoStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool SdlHost::open(std::int32_t scale, std::string& problem) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        problem = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    videoStarted_ = true;
    const std::int32_t factor = std::clamp(scale, 1, 8);
    window_ = SDL_CreateWindow("TALVORN", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, deviceScreenWidth * factor,
                               deviceScreenHeight * factor, SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
        problem = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_ == nullptr) {
        problem = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    // Clicks then arrive in device-screen pixels whatever the scale.
    SDL_RenderSetLogicalSize(renderer_, deviceScreenWidth, deviceScreenHeight);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, deviceScreenWidth,
                                 deviceScreenHeight);
    if (texture_ == nullptr) {
        problem = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    return true;
}

std::int64_t SdlHost::nowMs() { return static_cast<std::int64_t>(SDL_GetTicks64()); }

bool SdlHost::waitForEvent(std::int64_t untilMs, HostEvent& event) {
    for (;;) {
        const std::int64_t now = nowMs();
        const std::int64_t wait = untilMs < 0 ? 250 : untilMs - now;
        if (wait <= 0) {
            return false;
        }
        SDL_Event input;
        if (SDL_WaitEventTimeout(&input, static_cast<int>(std::min<std::int64_t>(wait, 1000))) == 0) {
            if (untilMs < 0) {
                return false;
            }
            continue;
        }
        event = HostEvent{};
        switch (input.type) {
            case SDL_QUIT:
                event.kind = HostEventKind::Close;
                return true;
            case SDL_WINDOWEVENT:
                if (input.window.event == SDL_WINDOWEVENT_CLOSE) {
                    event.kind = HostEventKind::Close;
                    return true;
                }
                if (input.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    render();
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (input.button.button == SDL_BUTTON_LEFT) {
                    event.kind = HostEventKind::Click;
                    event.x = input.button.x;
                    event.y = input.button.y;
                    return true;
                }
                break;
            case SDL_KEYDOWN: {
                const std::uint32_t key = virtualKeyForSdl(input.key.keysym.sym);
                if (key != 0) {
                    event.kind = HostEventKind::Key;
                    event.key = key;
                    event.repeat = input.key.repeat != 0;
                    return true;
                }
                break;
            }
            default:
                break;
        }
    }
}

void SdlHost::messageBox(const char* text, const char* caption) {
    const SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                      1, "OK"};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.window = shown_ ? window_ : nullptr;
    box.title = caption;
    box.message = text;
    box.numbuttons = 1;
    box.buttons = &ok;
    int pressed = 0;
    SDL_ShowMessageBox(&box, &pressed);
}

void SdlHost::present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t stride) {
    if (texture_ == nullptr || pixels == nullptr || width != deviceScreenWidth || height != deviceScreenHeight) {
        return;
    }
    SDL_UpdateTexture(texture_, nullptr, pixels, stride * 4);
    if (!shown_) {
        SDL_ShowWindow(window_);
        shown_ = true;
    }
    render();
}

void SdlHost::render() {
    if (renderer_ == nullptr || texture_ == nullptr) {
        return;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

void SdlHost::raise() {
    if (window_ != nullptr) {
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
    }
}

}  // namespace talvorn
