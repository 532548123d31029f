// The instrument filling a virtual X display: centred, enlarged by a whole
// factor, or filling the height of a small panel, black around it, and worked
// by a tap and a click.
//
// Xvfb has no touch device and XTest cannot fake one, so the tap is put in
// SDL's event queue with SDL_PushEvent, as SDL's X11 and KMS/DRM back ends
// put a real screen's touches there: from the queue on it is the same
// SDL_FINGERDOWN / SDL_FINGERUP, normalised to the whole window, through the
// same host code and the same mapping.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "app/instrument.h"
#include "desktop/emulated_desktop.h"
#include "support/e2e_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace talvorn {
namespace {

using testing::Child;
using testing::loadScreen;
using testing::runToEnd;
using testing::Screen;
using testing::TempFolder;
using testing::waitUntil;

// A virtual X server of its own: it picks a free display number and writes
// it on standard output, so runs side by side never take the same one.
struct VirtualDisplay {
    Child server;
    std::string name;

    bool start(const TempFolder& dir, std::int32_t width, std::int32_t height) {
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        if (!server.start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"},
                          {}, dir / "xvfb.out", dir / "xvfb.err")) {
            return false;
        }
        const bool told = waitUntil(
            [&] {
                const std::string out = server.out();
                return out.find('\n') != std::string::npos || !server.running();
            },
            testing::seconds(60), std::chrono::milliseconds(50));
        const std::string out = server.out();
        if (!told || out.empty() || out.find('\n') == std::string::npos) {
            return false;
        }
        name = ":" + out.substr(0, out.find('\n'));
        return waitUntil(
            [&] {
                std::string ignored;
                return runToEnd({"/usr/bin/xdpyinfo"}, {"DISPLAY=" + name}, dir, ignored, ignored, 30.0) == 0;
            },
            testing::seconds(60), std::chrono::milliseconds(100));
    }
};

// Follows the shell from the user-interface thread: how often the
// calibrating notice opened, and where the menu buttons are.
class ShellProbe final : public InstrumentFeature {
  public:
    explicit ShellProbe(const InstrumentHooks& hooks) : hooks_(hooks) {}
    bool start(InstrumentParts&, std::string&) override {
        desktop_ = hooks_.desktop;
        return desktop_ != nullptr;
    }
    void afterTick(const TickInfo& tick) override {
        const bool open = tick.data.shell.noticeOpen == 1;
        if (open && !noticeWasOpen_) {
            noticeOpenings.fetch_add(1);
        }
        noticeWasOpen_ = open;
        noticeOpen.store(open);
        const std::int32_t count = desktop_->menuButtonCount();
        if (count > 0) {
            const ScreenRect align = desktop_->menuButtonRect(0);
            const ScreenRect exit = desktop_->menuButtonRect(count - 1);
            alignX.store((align.left + align.right) / 2);
            alignY.store((align.top + align.bottom) / 2);
            exitX.store((exit.left + exit.right) / 2);
            exitY.store((exit.top + exit.bottom) / 2);
            buttonsKnown.store(true);
        }
    }

    std::atomic<std::int32_t> noticeOpenings{0};
    std::atomic<bool> noticeOpen{false};
    std::atomic<bool> buttonsKnown{false};
    std::atomic<std::int32_t> alignX{0};
    std::atomic<std::int32_t> alignY{0};
    std::atomic<std::int32_t> exitX{0};
    std::atomic<std::int32_t> exitY{0};

  private:
    const InstrumentHooks& hooks_;
    EmulatedDesktop* desktop_ = nullptr;
    bool noticeWasOpen_ = false;
};

struct Display {
    std::int32_t width;
    std::int32_t height;
    // Where the screen must be, centred: the largest whole factor that fits,
    // or the height filled where that factor would leave much of it unused.
    double scale;
    std::int32_t left;
    std::int32_t top;
    std::int32_t placeWidth;
    std::int32_t placeHeight;

    // The window pixel on which the middle of device pixel (x, y) falls.
    std::int32_t windowX(std::int32_t x) const { return left + static_cast<std::int32_t>((x + 0.5) * scale); }
    std::int32_t windowY(std::int32_t y) const { return top + static_cast<std::int32_t>((y + 0.5) * scale); }
};

void PrintTo(const Display& d, std::ostream* out) { *out << d.width << "x" << d.height; }

// The whole display as a screenshot shows it.
struct Shot {
    Screen pixels;
    Display where{};

    // The device screen read back from its place, one window pixel per device
    // pixel (smoothing blends only where colours meet).
    Screen device() const {
        Screen screen;
        screen.width = deviceScreenWidth;
        screen.height = deviceScreenHeight;
        screen.pixels.resize(static_cast<std::size_t>(screen.width * screen.height));
        for (std::int32_t y = 0; y < screen.height; ++y) {
            for (std::int32_t x = 0; x < screen.width; ++x) {
                const testing::Rgb8 c = pixels.at(where.windowX(x), where.windowY(y));
                screen.pixels[static_cast<std::size_t>(y * screen.width + x)] =
                    static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
            }
        }
        return screen;
    }

    // Every pixel outside the screen's place black, and the screen filling it
    // to its edges: the menu bar's bottom row is drawn from the first column
    // to the last, and so is the instrument beside its one-pixel frame. (The
    // top rows, where the task bar was, are black in full-screen instrument
    // mode.)
    bool marginsBlackAround() const {
        const std::int32_t right = where.left + where.placeWidth;
        const std::int32_t bottom = where.top + where.placeHeight;
        const auto inset = static_cast<std::int32_t>(std::ceil(where.scale));
        const testing::Rgb8 black{0, 0, 0};
        for (std::int32_t y = 0; y < pixels.height; ++y) {
            for (std::int32_t x = 0; x < pixels.width; ++x) {
                const bool inside = x >= where.left && x < right && y >= where.top && y < bottom;
                if (!inside && !(pixels.at(x, y) == black)) {
                    return false;
                }
            }
        }
        for (std::int32_t x = where.left; x < right; ++x) {
            if (pixels.at(x, bottom - 1) == black) {
                return false;
            }
        }
        std::int32_t edge = 0;
        std::int32_t drawn = 0;
        for (std::int32_t y = where.windowY(40); y < where.windowY(280); ++y) {
            drawn += (pixels.at(where.left + inset, y) == black ? 0 : 1) +
                     (pixels.at(right - 1 - inset, y) == black ? 0 : 1);
            edge += 2;
        }
        return drawn >= edge * 9 / 10;
    }
};

class FullScreen : public ::testing::TestWithParam<Display> {
  protected:
    bool screenshot(Shot& shot) {
        std::string out;
        std::string err;
        const std::string path = dir_ / "shot.png";
        if (runToEnd({"/usr/bin/import", "-window", "root", path}, {"DISPLAY=" + display_.name}, dir_, out,
                     err, 30.0) != 0) {
            return false;
        }
        shot.where = GetParam();
        return loadScreen(path, shot.pixels) && shot.pixels.width == shot.where.width &&
               shot.pixels.height == shot.where.height;
    }

    // What a window point is as a fraction of the display-filling window.
    static float fraction(std::int32_t windowPixel, std::int32_t windowSize) {
        return (static_cast<float>(windowPixel) + 0.5f) / static_cast<float>(windowSize - 1);
    }

    TempFolder dir_;
    VirtualDisplay display_;
};

TEST_P(FullScreen, InstrumentCentredOnBlackAndATapOnAlignRecalibrates) {
    const Display where = GetParam();
    ASSERT_TRUE(display_.start(dir_, where.width, where.height)) << "Xvfb did not start";
    setenv("DISPLAY", display_.name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("WAYLAND_DISPLAY");

    InstrumentOptions options;
    options.simulate = true;
    options.sim.rateHz = maxSimRateHz;  // calibration over in about 2 s
    options.sim.scenario = SimScenario::Level;
    options.fullScreen = true;
    InstrumentHooks hooks;
    ShellProbe probe(hooks);
    hooks.features = {&probe};
    hooks.singleInstance = false;
    hooks.useUserDocuments = false;
    std::atomic<bool> ended{false};
    int status = -1;
    std::thread run([&] {
#if defined(__SANITIZE_ADDRESS__)
        // SDL's X11 driver and what it loads keep their set-up for the
        // process; the instrument's own leaks are checked by the headless runs.
        const __lsan::ScopedDisabler keptForTheProcess;
#endif
        status = runInstrument(options, hooks);
        ended.store(true);
    });
    // However the test ends, the instrument is asked to close and is waited for.
    struct Closer {
        std::thread& run;
        std::atomic<bool>& ended;
        ~Closer() {
            waitUntil(
                [&] {
                    if (!ended.load()) {
                        SDL_Event quit{};
                        quit.type = SDL_QUIT;
                        SDL_PushEvent(&quit);
                    }
                    return ended.load();
                },
                testing::seconds(120), std::chrono::milliseconds(200));
            run.join();
        }
    } closer{run, ended};

    Shot shot;
    std::string seen = "no screenshot";  // the last one, for a failure
    const auto shows = [&](bool notice) {
        if (ended.load()) {
            return true;
        }
        if (!screenshot(shot)) {
            seen = "no screenshot";
            return false;
        }
        const Screen device = shot.device();
        const bool black = shot.marginsBlackAround();
        seen = std::string(device.isNotice()  ? "the notice"
                           : device.isFrame() ? "the instrument"
                                              : "neither") +
               (black ? ", black around it" : ", not black around it") +
               (probe.noticeOpen.load() ? ", notice open" : "");
        return (notice ? device.isNotice() : device.isFrame() && !probe.noticeOpen.load()) && black;
    };
    const auto tickOften = std::chrono::milliseconds(200);

    // Wake-up and calibration, then the instrument.
    ASSERT_TRUE(waitUntil([&] { return shows(false); }, testing::seconds(180), tickOften))
        << "no instrument centred on black at factor " << where.scale << "; last seen: " << seen;
    ASSERT_FALSE(ended.load()) << "the instrument ended early";
    ASSERT_TRUE(probe.buttonsKnown.load());
    const Screen frame = shot.device();
    EXPECT_GT(frame.share(testing::skyColour), 0.3);
    EXPECT_GT(frame.share(testing::groundColour), 0.3);
    const std::int32_t openings = probe.noticeOpenings.load();

    // A tap on Align: the link restarts under the calibrating notice.
    SDL_Event touch{};
    touch.type = SDL_FINGERDOWN;
    touch.tfinger.touchId = 1;
    touch.tfinger.fingerId = 1;
    touch.tfinger.pressure = 1.0f;
    touch.tfinger.x = fraction(where.windowX(probe.alignX.load()), where.width);
    touch.tfinger.y = fraction(where.windowY(probe.alignY.load()), where.height);
    ASSERT_EQ(SDL_PushEvent(&touch), 1) << SDL_GetError();
    touch.type = SDL_FINGERUP;
    ASSERT_EQ(SDL_PushEvent(&touch), 1) << SDL_GetError();
    EXPECT_TRUE(waitUntil([&] { return shows(true) && probe.noticeOpenings.load() > openings; },
                          testing::seconds(120), tickOften))
        << "no calibrating notice after the tap; last seen: " << seen;
    ASSERT_FALSE(ended.load()) << "the instrument ended after the tap";

    // Then the instrument again, and a mouse click on Exit ends the run.
    ASSERT_TRUE(waitUntil([&] { return shows(false); }, testing::seconds(180), tickOften))
        << "no instrument after the recalibration; last seen: " << seen;
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    click.button.clicks = 1;
    click.button.x = where.windowX(probe.exitX.load());
    click.button.y = where.windowY(probe.exitY.load());
    ASSERT_EQ(SDL_PushEvent(&click), 1) << SDL_GetError();
    click.type = SDL_MOUSEBUTTONUP;
    click.button.state = SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&click), 1) << SDL_GetError();
    EXPECT_TRUE(waitUntil([&] { return ended.load(); }, testing::seconds(60), tickOften))
        << "a click on Exit did not end the run";
    if (ended.load()) {
        EXPECT_EQ(status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(CockpitDisplays, FullScreen,
                         ::testing::Values(Display{800, 480, 1.5, 220, 0, 360, 480},
                                           Display{1024, 600, 1.875, 287, 0, 450, 600},
                                           Display{1280, 800, 2.0, 400, 80, 480, 640}),
                         [](const ::testing::TestParamInfo<Display>& shown) {
                             return std::to_string(shown.param.width) + "x" +
                                    std::to_string(shown.param.height);
                         });

}  // namespace
}  // namespace talvorn
