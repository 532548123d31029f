// talvorn: the instrument on a Linux desktop, or off screen with --headless.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cairo/cairo_surface.h"
#include "common/flight_data.h"
#include "desktop/emulated_desktop.h"
#include "desktop_cairo/cairo_client_images.h"
#include "desktop_cairo/cairo_desktop_painter.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "headless/headless_host.h"
#include "link/serial_link.h"
#include "posix/instance_lock.h"
#include "posix/linux_power_status.h"
#include "posix/polled_power_status.h"
#include "posix/posix_serial_port.h"
#include "posix/thread_sleeper.h"
#include "posix/user_documents.h"
#include "sdl/sdl_host.h"
#include "sdl/sdl_sound_player.h"
#include "shell/launcher/launch_options.h"
#include "shell/resources.h"
#include "shell/shell.h"
#include "shell/start_up.h"
#include "sim/pty_simulator.h"

namespace {

using namespace talvorn;

constexpr Handle programInstance = 1;
// Ends both messages about a missing screen, the one in main() and the one in run(), so that they
// give the same advice.
constexpr const char* headlessHint = "use --headless --seconds S --png-dir DIR";

// "COM1:" on the built-in simulator: the pseudo-terminal is made when the
// link first opens the port, so a second start that only raises the first
// never starts one.
class SimulatedModulePort final : public SerialPort {
public:
    explicit SimulatedModulePort(const SimOptions& options) : options_(options) {}
    // The body runs before the members are destroyed, so the simulator is stopped while port_
    // still exists. It also runs when the port was never opened and sim_ is still in its initial
    // state.
    ~SimulatedModulePort() override { stopPtySimulator(sim_); }
    // The destructor stops sim_, so a copy would give one simulator two owners that both end it.
    SimulatedModulePort(const SimulatedModulePort&) = delete;
    SimulatedModulePort& operator=(const SimulatedModulePort&) = delete;

    // Starts the simulator on the first call; later opens, such as the one after a realign, reuse
    // port_ and with it the same pseudo-terminal. After a failed start each open returns false
    // without a new try or a second message. portName is only passed on: the path to the
    // pseudo-terminal was given to port_ when it was made.
    bool open(const char* portName, PortHandle& handle) override {
        if (!port_ && !failed_) {
            std::string path;
            std::string problem;
            if (startPtySimulator(options_, sim_, path, &problem)) {
                port_.emplace(path);
            } else {
                std::fprintf(stderr, "talvorn: the simulated module did not start: %s\n", problem.c_str());
                failed_ = true;
            }
        }
        return port_ && port_->open(portName, handle);
    }
    // port_ is empty until an open has started the simulator. The test here and in the calls below
    // gives false in that case, where using the empty optional would be undefined behaviour.
    bool getLineSettings(PortHandle handle, SerialLineSettings& settings) override {
        return port_ && port_->getLineSettings(handle, settings);
    }
    bool setLineSettings(PortHandle handle, const SerialLineSettings& settings) override {
        return port_ && port_->setLineSettings(handle, settings);
    }
    bool getTimeouts(PortHandle handle, SerialTimeouts& timeouts) override {
        return port_ && port_->getTimeouts(handle, timeouts);
    }
    bool setTimeouts(PortHandle handle, const SerialTimeouts& timeouts) override {
        return port_ && port_->setTimeouts(handle, timeouts);
    }
    bool readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) override {
        // Cleared here because without a port_ the inner call is skipped, and the caller would be
        // left with an old count.
        bytesRead = 0;
        return port_ && port_->readByte(handle, byte, bytesRead);
    }
    bool writeByte(PortHandle handle, std::uint8_t byte) override { return port_ && port_->writeByte(handle, byte); }
    bool flush(PortHandle handle) override { return port_ && port_->flush(handle); }
    bool clearError(PortHandle handle) override { return port_ && port_->clearError(handle); }
    bool close(PortHandle handle) override { return port_ && port_->close(handle); }

private:
    SimOptions options_;
    PtySimulator sim_;
    // Filled late because the path it needs is known only once the simulator has started.
    std::optional<PosixSerialPort> port_;
    // Set once and never cleared: a failed start is final for this object.
    bool failed_ = false;
};

// Passes the shell's three link calls to the free functions that work on a SensorLink. The
// talvorn:: prefix is needed, since inside the class the plain name finds the member function and
// not the free one. Only a reference is held, so the link must outlive this object.
class SensorLinkControl final : public LinkControl {
public:
    explicit SensorLinkControl(SensorLink& link) : link_(link) {}
    bool stopLink() override { return talvorn::stopLink(link_); }
    bool openPort() override { return talvorn::openPort(link_); }
    bool startReader() override { return talvorn::startReader(link_); }

private:
    SensorLink& link_;
};

// Joins the shell's FrameDrawer interface to the free drawing functions. It owns nothing: the
// data, surface and platform belong to run(), which creates them before this object and so
// destroys them after it.
class InstrumentDisplay final : public FrameDrawer {
public:
    InstrumentDisplay(FlightData& data, CairoSurface& surface, DisplayPlatform& platform)
        : data_(data), surface_(surface), platform_(platform) {}
    void createDrawingObjects(Handle window) override { talvorn::createDrawingObjects(data_, surface_, window); }
    void drawFrame(Handle window) override { talvorn::drawFrame(data_, platform_, window); }

private:
    FlightData& data_;
    CairoSurface& surface_;
    DisplayPlatform& platform_;
};

// True if the path is a folder or could be made one; an existing file of that name gives false.
// mkdir makes one level only, so for "a/b" the folder "a" must already exist. EEXIST covers a path
// that appears between the stat and the mkdir.
bool ensureFolder(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// A port or a truth file named on the command line that cannot be used is
// refused at once, rather than leaving the notice up for the whole run. A
// device that goes away later (between restarts) is the link's business:
// the shell then keeps waiting under the notice.
bool portUsable(const std::string& device, std::string& problem) {
    // O_NONBLOCK keeps the open from waiting for a carrier on a serial line, and O_NOCTTY keeps
    // the device from becoming the controlling terminal of the process. This descriptor serves the
    // test only and is closed again; the link opens the port for itself later.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot open the port '" + device + "': " + std::strerror(errno);
        return false;
    }
    const bool terminal = isatty(fd) != 0;
    close(fd);
    if (!terminal) {
        problem = "the port '" + device + "' is not a terminal";
    }
    return terminal;
}

bool truthWritable(const std::string& path, std::string& problem) {
    // Append mode tests for write access without cutting off an existing file, which "w" would do.
    // A file that does not exist yet is created empty by the test.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        problem = "cannot open truth file '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

// Builds the parts, joins them, hands control to shellMain and then takes them down. The order of
// the declarations matters: later objects are given earlier ones (the link gets the data, port and
// sleeper; the shell gets the desktop, link control and display), and locals are destroyed in
// reverse order. Returns the shell's exit code, or 1 when the window cannot be opened.
int run(const LaunchOptions& options) {
    auto data = std::make_unique<FlightData>();
    CairoSurface surface;
    const std::string documents = userDocumentsDir();
    InstanceLock lock = defaultInstanceLock();

    std::unique_ptr<HeadlessHost> headlessHost;
    std::unique_ptr<SdlHost> sdlHost;
    // Does not own anything: it points at whichever of the two hosts was made, so that the desktop
    // below is built the same way for both.
    DesktopHost* host = nullptr;
    if (options.headless) {
        headlessHost = std::make_unique<HeadlessHost>(options.seconds, options.pngDir, stdout);
        host = headlessHost.get();
    } else {
        sdlHost = std::make_unique<SdlHost>();
        std::string problem;
        if (!sdlHost->open(options.scale, problem)) {
            std::fprintf(stderr, "talvorn: %s; %s\n", problem.c_str(), headlessHint);
            return 1;
        }
        host = sdlHost.get();
    }
    CairoClientImages clientImages(surface);
    CairoDesktopPainter painter;
    EmulatedDesktop desktop(*host, clientImages, painter, documents, &lock, commandExit);

    std::unique_ptr<SerialPort> port;
    if (options.simulate) {
        port = std::make_unique<SimulatedModulePort>(options.sim);
    } else {
        port = std::make_unique<PosixSerialPort>(options.device);
    }
    ThreadSleeper sleeper;
    SensorLink link(*data, *port, sleeper);
    SensorLinkControl linkControl(link);

    FixedPowerStatus noPowerReading;
    LinuxPowerStatus hostPower;
    // The frame reads the handheld battery every tick; sysfs is read off that path.
    std::unique_ptr<PolledPowerStatus> polledPower;
    if (!options.headless) {
        polledPower = std::make_unique<PolledPowerStatus>(hostPower, std::chrono::seconds(2));
    }
    SilentSoundPlayer silence;
    std::unique_ptr<SdlSoundPlayer> speaker;
    if (!options.headless) {
        speaker = std::make_unique<SdlSoundPlayer>(documents);
    }
    // A headless run has neither polledPower nor speaker and falls back to the fixed reading and
    // the silent player. The casts give both arms of each choice a common base type; without them
    // the two classes would not fit in one conditional expression.
    DisplayPlatform platform{surface, polledPower ? static_cast<PowerStatusSource&>(*polledPower) : noPowerReading,
                             speaker ? static_cast<SoundPlayer&>(*speaker) : silence};
    InstrumentDisplay display(*data, surface, platform);

    Shell shell{*data, desktop, linkControl, display};
    const int exitCode = shellMain(shell, programInstance, showNormal);
    // No window and no lock of its own: this start only raised the running one.
    const bool raisedRunning = data->shell.mainWindow == 0 && lock.lockFd < 0;

    // The reader must be gone before the store it writes.
    stopLink(link);
    // Comes after raisedRunning, which reads lockFd, and after the link has stopped, so that
    // another start cannot take the lock while the reader of this one may still be using the port.
    releaseInstanceLock(lock);
    if (raisedRunning) {
        std::fputs("talvorn: already running; the running instance was asked to come to the front\n", stderr);
    } else if (headlessHost && !options.pngDir.empty()) {
        // Reported on stderr, apart from the output of the headless host, which was given stdout.
        // One screen reads "1 screen saved", none or several read "0 screens" or "2 screens".
        const int saved = headlessHost->savedScreens();
        std::fprintf(stderr, "talvorn: %d screen%s saved in %s\n", saved, saved == 1 ? "" : "s",
                     options.pngDir.c_str());
    }
    return exitCode;
}

}  // namespace

// Refuses what it can before run() builds anything. The exit status is 2 for options, a folder, a
// port or a truth file that cannot be used, 1 when there is no display, and 0 after the help text.
// Help must be handled right after the parse, because the parser skips its combination checks for
// it.
int main(int argc, char** argv) {
    LaunchOptions options;
    std::string problem;
    if (!parseLaunchOptions(argc, argv, options, problem)) {
        std::fprintf(stderr, "talvorn: %s (see --help)\n", problem.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(launchUsage, stdout);
        return 0;
    }
    if (!options.headless && !displayConfigured()) {
        std::fprintf(stderr, "talvorn: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); %s\n",
                     headlessHint);
        return 1;
    }
    if (!options.pngDir.empty() && !ensureFolder(options.pngDir)) {
        std::fprintf(stderr, "talvorn: cannot make the folder '%s' for --png-dir\n", options.pngDir.c_str());
        return 2;
    }
    std::string unusable;
    // Only a device named with --port is tested, so the default one may be absent at the start.
    // The checks stop at the first that fails, and unusable holds its text.
    if ((options.deviceGiven && !portUsable(options.device, unusable)) ||
        (options.simulate && !options.sim.truthPath.empty() && !truthWritable(options.sim.truthPath, unusable))) {
        std::fprintf(stderr, "talvorn: %s\n", unusable.c_str());
        return 2;
    }
    // A pseudo-terminal whose far end has gone must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    return run(options);
}
