/*
 * Runs the desktop's screen, input and message boxes on SDL2. open creates window, renderer and
 * texture, and has to succeed before anything is shown. present copies a finished screen into the
 * texture, and render draws that texture, which also lets waitForEvent repaint the window without
 * asking for a new screen. Clicks and drawing both place the screen through fitIn, so a click
 * lands on the device pixel seen under it.
 */
#include "sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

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
    // SDL codes letters as lower-case ASCII, while the virtual keys are the capitals: SDLK_c
    // becomes 'C'.
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) {
        return static_cast<std::uint32_t>('A' + (sdlKey - SDLK_a));
    }
    if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) {
        return static_cast<std::uint32_t>('0' + (sdlKey - SDLK_0));
    }
    // hostEventForSdl drops a key press that maps to 0.
    return 0;
}

// The event is reset and its kind filled in before the tests that may still refuse it, so it means
// something only when the result is true.
bool hostEventForSdl(const SDL_Event& input, const ScreenFit& fit, HostEvent& event) {
    event = HostEvent{};
    switch (input.type) {
        case SDL_QUIT:
            event.kind = HostEventKind::Close;
            return true;
        case SDL_WINDOWEVENT:
            event.kind = HostEventKind::Close;
            return input.window.event == SDL_WINDOWEVENT_CLOSE;
        case SDL_MOUSEBUTTONDOWN:
            event.kind = HostEventKind::Click;
            // SDL also reports a tap as a mouse press; without the test on `which`, one tap would
            // click twice.
            return input.button.button == SDL_BUTTON_LEFT && input.button.which != SDL_TOUCH_MOUSEID &&
                   screenPointForWindow(fit, input.button.x, input.button.y, event.x, event.y);
        case SDL_FINGERDOWN:
            event.kind = HostEventKind::Click;
            // A touch SDL made up from the mouse was already the mouse's click.
            return input.tfinger.touchId != SDL_MOUSE_TOUCHID &&
                   screenPointForTouch(fit, input.tfinger.x, input.tfinger.y, event.x, event.y);
        case SDL_KEYDOWN:
            event.kind = HostEventKind::Key;
            event.key = virtualKeyForSdl(input.key.keysym.sym);
            event.repeat = input.key.repeat != 0;
            return event.key != 0;
        default:
            return false;
    }
}

// Releases in the reverse order of open, since destroying the renderer also frees its textures and
// the video subsystem must outlast them all. The tests allow for an open that stopped halfway.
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

// On failure, whatever was already created stays in the members for the destructor to release. The
// handles are overwritten without a check, so a host is opened once.
bool SdlHost::open(const SdlScreenRequest& request, std::string& problem) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        problem = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    videoStarted_ = true;
    request_ = request;
    std::uint32_t flags = SDL_WINDOW_HIDDEN;
    SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED), 0, 0};
    if (request_.fullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        // Already the display's size, for an X server without a window
        // manager to make it full screen (a kiosk session, Xvfb).
        if (SDL_GetDisplayBounds(0, &place) != 0) {
            place = SDL_Rect{0, 0, deviceScreenWidth, deviceScreenHeight};
        }
    } else {
        // Clamped only for a window, where it sets the size. In full screen it goes unchanged to
        // fitScreen as the upper limit, where 0 means none.
        request_.factor = std::clamp(request_.factor, 1, 8);
        place.w = deviceScreenWidth * request_.factor;
        place.h = deviceScreenHeight * request_.factor;
    }
    window_ = SDL_CreateWindow("TALVORN", place.x, place.y, place.w, place.h, flags);
    if (window_ == nullptr) {
        problem = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    // Whole factors stay sharp; a fractional one is smoothed rather than
    // drawing some device pixels a window pixel wider than others.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, request_.scaling == ScreenScaling::Fit ? "1" : "0");
    // SDL picks the driver, preferring an accelerated one. Where none can be had, the software
    // renderer is tried before giving up.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_ == nullptr) {
        problem = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    // Has the device's own size; the enlarging happens when it is drawn. SDL reads the scale
    // quality hint as it creates a texture, so the hint has to be set before this. The format
    // takes 32 bits a pixel, as present delivers them.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 deviceScreenWidth, deviceScreenHeight);
    if (texture_ == nullptr) {
        problem = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    // Must agree with the hint above, because render changes the scale mode only when this differs
    // from the fit.
    smoothed_ = request_.scaling == ScreenScaling::Fit;
    if (request_.fullScreen) {
        // A cockpit screen is worked by touch; a mouse that moves brings the pointer back.
        SDL_ShowCursor(SDL_DISABLE);
    }
    return true;
}

// Takes window coordinates for clicks and drawing pixels for render; a fit made for one must not
// be used for the other.
ScreenFit SdlHost::fitIn(std::int32_t width, std::int32_t height) const {
    return fitScreen(width, height, request_.scaling, request_.factor);
}

// Counts from SDL's start, not from a calendar date; the deadline given to waitForEvent is on this
// clock.
std::int64_t SdlHost::nowMs() { return static_cast<std::int64_t>(SDL_GetTicks64()); }

// True with an event for the desktop, false once untilMs is reached. A negative untilMs sets no
// deadline: the call returns false after 250 ms without any SDL event, and an event of no interest
// starts that wait again.
bool SdlHost::waitForEvent(std::int64_t untilMs, HostEvent& event) {
    for (;;) {
        const std::int64_t now = nowMs();
        const std::int64_t wait = untilMs < 0 ? 250 : untilMs - now;
        if (wait <= 0) {
            return false;
        }
        SDL_Event input;
        // Waits a second at most at a time, which also keeps the value within an int. With a
        // deadline 5 s away, a silent second just goes round the loop and works out the rest.
        if (SDL_WaitEventTimeout(&input, static_cast<int>(std::min<std::int64_t>(wait, 1000))) == 0) {
            if (untilMs < 0) {
                return false;
            }
            continue;
        }
        // The texture still holds the last screen, so uncovering or resizing the window is dealt
        // with here and the caller never hears of it.
        if (input.type == SDL_WINDOWEVENT && (input.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                              input.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            render();
            continue;
        }
        // Motion that SDL makes up from a finger does not count, or each touch would bring the
        // pointer back.
        if (input.type == SDL_MOUSEMOTION && input.motion.which != SDL_TOUCH_MOUSEID && request_.fullScreen) {
            SDL_ShowCursor(SDL_ENABLE);
        }
        // Window coordinates: the size the window has now, which a window
        // manager may have changed since it opened.
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        if (hostEventForSdl(input, fitIn(width, height), event)) {
            return true;
        }
    }
}

void SdlHost::messageBox(const char* text, const char* caption) {
    // Return and Escape both press the one button, so the box can be answered without a mouse.
    const SDL_MessageBoxButtonData ok{
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING;
    // A window still hidden is not made the owner; the box then stands by itself.
    box.window = shown_ ? window_ : nullptr;
    box.title = caption;
    box.message = text;
    box.numbuttons = 1;
    box.buttons = &ok;
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        // No boxes on a bare console (KMS/DRM): the report goes to the log,
        // one line, and counts as answered.
        std::string line =
            std::string(caption != nullptr ? caption : "") + ": " + (text != nullptr ? text : "");
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fprintf(stderr, "talvorn: %s\n", line.c_str());
    }
}

void SdlHost::present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                      std::int32_t stride) {
    // The texture has one fixed size, so a screen of another size is ignored and the last one
    // stays.
    if (texture_ == nullptr || pixels == nullptr || width != deviceScreenWidth ||
        height != deviceScreenHeight) {
        return;
    }
    // The stride counts pixels and SDL wants bytes: 240 pixels are 960.
    SDL_UpdateTexture(texture_, nullptr, pixels, stride * 4);
    // The window appears only once the texture has a picture in it.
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
    // Black for the margins. The whole target is cleared each time, as its old contents are not
    // kept for certain after SDL_RenderPresent and the screen may cover only part of it.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    // Drawing pixels, which on a high-density display may outnumber the window's.
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
        return;
    }
    const ScreenFit fit = fitIn(width, height);
    // Whether the factor is whole may change with the window's size.
    if (fit.smoothed != smoothed_ &&
        SDL_SetTextureScaleMode(texture_, fit.smoothed ? SDL_ScaleModeLinear : SDL_ScaleModeNearest) == 0) {
        // Noted only when the change worked, so a failed one is tried again at the next drawing.
        smoothed_ = fit.smoothed;
    }
    const SDL_Rect place{fit.left, fit.top, fit.width, fit.height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &place);
    SDL_RenderPresent(renderer_);
}

void SdlHost::raise() {
    if (window_ != nullptr) {
        // Shown first, since SDL does not raise a hidden window.
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
    }
}

}  // namespace talvorn
