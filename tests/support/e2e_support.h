#pragma once

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline_wait.h"
#include "support/temp_folder.h"

extern char** environ;

namespace talvorn::testing {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// A child process with its output in files; killed when the record goes.
struct Child {
    pid_t pid = -1;
    std::string outPath;
    std::string errPath;
    int status = -1;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Environment: this process's, without the display and session variables,
    // plus `extra` ("NAME=value").
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& extra,
               const std::string& out, const std::string& err) {
        outPath = out;
        errPath = err;
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            bool dropped = false;
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR=",
                                     "HOME=", "XDG_CONFIG_HOME=", "XDG_STATE_HOME="}) {
                dropped = dropped || variable.rfind(name, 0) == 0;
            }
            if (!dropped) {
                env.push_back(variable);
            }
        }
        // A run of the instrument records its flight beside its output,
        // in the test's own folder.
        env.push_back("XDG_STATE_HOME=" + std::filesystem::path(out).parent_path().string() + "/state");
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& variable : env) {
            envp.push_back(const_cast<char*>(variable.c_str()));
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid = -1;
            return false;
        }
        return true;
    }

    bool running() {
        if (pid <= 0) {
            return false;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }

    // Waits at most `limitS` (a safety net, far beyond the expected run), then kills.
    int wait(double limitS) {
        if (!waitUntil([this] { return !running(); }, seconds(limitS))) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void terminate() {
        if (pid > 0) {
            kill(pid, SIGTERM);
        }
    }

    std::string out() const { return readFile(outPath); }
    std::string err() const { return readFile(errPath); }
};

// Runs to the end and returns the exit status.
inline int runToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const TempFolder& dir, std::string& out, std::string& err, double limitS = 120.0) {
    Child child;
    if (!child.start(args, env, dir / "run.out", dir / "run.err")) {
        return -1;
    }
    const int status = child.wait(limitS);
    out = child.out();
    err = child.err();
    return status;
}

// Polls a child's output until its first line is there.
inline std::string firstLine(Child& child, double limitS) {
    std::string text;
    waitUntil(
        [&] {
            text = child.out();
            return text.find('\n') != std::string::npos || !child.running();
        },
        seconds(limitS));
    const std::size_t newline = text.find('\n');
    return newline == std::string::npos ? "" : text.substr(0, newline);
}

struct Rgb8 {
    int red;
    int green;
    int blue;
    bool operator==(const Rgb8&) const = default;
};

inline constexpr Rgb8 skyColour{0, 0, 255};
inline constexpr Rgb8 groundColour{128, 0, 0};
inline constexpr Rgb8 whiteColour{255, 255, 255};

// One saved device screen, 240 x 320.
struct Screen {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;

    Rgb8 at(std::int32_t x, std::int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return {0, 0, 0};
        }
        const std::uint32_t p = pixels[static_cast<std::size_t>(y * width + x)];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                static_cast<int>(p & 0xFF)};
    }

    // Share of the main window's client area (rows 26 to 293) in a colour.
    double share(Rgb8 colour) const {
        int hits = 0;
        int all = 0;
        for (std::int32_t y = 26; y < 294 && y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                hits += at(x, y) == colour ? 1 : 0;
                ++all;
            }
        }
        return all > 0 ? static_cast<double>(hits) / all : 0.0;
    }

    // First ground pixel going down a column of the client area; -1 if none.
    std::int32_t horizonAt(std::int32_t x) const {
        for (std::int32_t y = 26; y < 294 && y < height; ++y) {
            if (at(x, y) == groundColour) {
                return y;
            }
        }
        return -1;
    }

    bool isFrame() const { return share(skyColour) + share(groundColour) > 0.6; }
    // The calibrating notice: a white window with the notice's blue caption over it.
    bool isNotice() const {
        return share(whiteColour) > 0.5 && at(5, 60) == whiteColour && at(185, 112) == Rgb8{0, 51, 153};
    }
};

inline bool loadScreen(const std::string& path, Screen& screen) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    cairo_surface_flush(image);
    screen.width = cairo_image_surface_get_width(image);
    screen.height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image) / 4;
    const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
    screen.pixels.resize(static_cast<std::size_t>(screen.width * screen.height));
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            screen.pixels[static_cast<std::size_t>(y * screen.width + x)] =
                data[y * stride + x] & 0x00FFFFFFu;
        }
    }
    cairo_surface_destroy(image);
    return true;
}

// The saved screens of a headless run, in order.
inline std::vector<Screen> loadScreens(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<Screen> screens;
    for (const std::string& name : names) {
        Screen screen;
        if (loadScreen(name, screen)) {
            screens.push_back(std::move(screen));
        }
    }
    return screens;
}

// 'N' notice, 'F' frame, '.' anything else, one letter per screen.
inline std::string storyOf(const std::vector<Screen>& screens) {
    std::string story;
    for (const Screen& screen : screens) {
        story += screen.isNotice() ? 'N' : screen.isFrame() ? 'F' : '.';
    }
    return story;
}

// The headless instrument, run until what the test waits for has shown and
// then stopped. A fixed --seconds would be too short on a loaded machine,
// where ticks are missed and so frames come later, and needlessly long on
// an idle one.
struct WatchedRun {
    Child child;
    std::string pngDir;
    std::vector<std::string> names;  // the screens loaded so far, in order
    std::vector<Screen> screens;
    std::string story;

    // `args` name the program and its options, --png-dir and --seconds aside.
    bool start(std::vector<std::string> args, const std::vector<std::string>& env, const TempFolder& dir) {
        pngDir = dir / "png";
        args.insert(args.end(), {"--seconds", "600", "--png-dir", pngDir});
        return child.start(args, env, dir / "run.out", dir / "run.err");
    }

    // Screens written since the last call; one still being written waits.
    void loadNewScreens() {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(pngDir, ignored)) {
            found.push_back(entry.path().string());
        }
        std::sort(found.begin(), found.end());
        for (std::size_t i = names.size(); i < found.size(); ++i) {
            Screen screen;
            if (!loadScreen(found[i], screen)) {
                return;
            }
            names.push_back(found[i]);
            story += screen.isNotice() ? 'N' : screen.isFrame() ? 'F' : '.';
            screens.push_back(std::move(screen));
        }
    }

    // True once `shown(out, story)` holds, false if the program ended first
    // or the deadline passed; the program is stopped either way.
    template <typename Shown>
    bool runUntil(Shown shown, double limitS = 180.0) {
        const bool seen = waitUntil(
            [&] {
                loadNewScreens();
                return shown(child.out(), story) || !child.running();
            },
            seconds(limitS), std::chrono::milliseconds(200));
        const bool held = seen && shown(child.out(), story);
        child.terminate();
        child.wait(10.0);
        return held;
    }
};

}  // namespace talvorn::testing
