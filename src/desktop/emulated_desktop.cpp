#include "desktop/emulated_desktop.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "posix/user_documents.h"

namespace talvorn {

namespace {

constexpr std::uint32_t messageQuit = 0x0012;
constexpr std::uint32_t messageClose = 0x0010;
constexpr std::int32_t captionHeight = 18;
constexpr std::int32_t minimumTimerMs = 10;
// Longest wait for input, so raise requests from a second start are served.
constexpr std::int64_t pollMs = 250;
constexpr const char* tahomaDir = "/usr/share/wine/fonts";

struct Colour {
    double red;
    double green;
    double blue;
};

constexpr Colour black{0.0, 0.0, 0.0};
constexpr Colour white{1.0, 1.0, 1.0};
constexpr Colour taskBarBlue{0.10, 0.20, 0.50};
constexpr Colour captionBlue{0.0, 0.20, 0.60};
constexpr Colour menuGrey{0.84, 0.83, 0.81};
constexpr Colour shadowGrey{0.50, 0.50, 0.50};

// Dialog base units of a template font: dialog units to pixels.
struct DialogUnits {
    std::int32_t x;
    std::int32_t y;
};

DialogUnits dialogUnitsFor(std::int32_t points) {
    const std::int32_t size = std::clamp(points, 1, 72);
    return {(size * 7 + 5) / 10, (size * 16 + 5) / 10};
}

double pixelsForPoints(std::int32_t points) { return static_cast<double>(std::clamp(points, 1, 72)) * 96.0 / 72.0; }

FcPattern* matchFace(FcConfig* config, const char* family, int weight) {
    FcPattern* request = FcPatternCreate();
    FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(request, FC_WEIGHT, weight);
    FcPatternAddInteger(request, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(request, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, request, &result);
    FcPatternDestroy(request);
    return match;
}

cairo_font_face_t* loadFace(FcConfig* config, int weight) {
    if (config == nullptr) {
        return nullptr;
    }
    FcPattern* match = matchFace(config, "Tahoma", weight);
    if (match == nullptr) {
        return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return face;
}

void fillRect(cairo_t* cr, const ScreenRect& rect, Colour colour) {
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_fill(cr);
}

void outlineRect(cairo_t* cr, const ScreenRect& rect, Colour colour) {
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.right - rect.left - 1, rect.bottom - rect.top - 1);
    cairo_stroke(cr);
}

}  // namespace

// The fonts of the task bar, menu bar and dialogs, and the cairo target over
// the composed screen (made once: composing runs on every pass of the loop).
struct DesktopPainter {
    FcConfig* config = nullptr;
    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* bold = nullptr;
    cairo_surface_t* screen = nullptr;
    cairo_t* screenContext = nullptr;

    explicit DesktopPainter(std::vector<std::uint32_t>& pixels) {
        screen = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                     CAIRO_FORMAT_RGB24, deviceScreenWidth, deviceScreenHeight,
                                                     deviceScreenWidth * 4);
        if (cairo_surface_status(screen) == CAIRO_STATUS_SUCCESS) {
            screenContext = cairo_create(screen);
        }
        config = FcInitLoadConfigAndFonts();
        if (config != nullptr) {
            for (const char* name : {"tahoma.ttf", "tahomabd.ttf"}) {
                const std::string path = std::string(tahomaDir) + "/" + name;
                if (access(path.c_str(), R_OK) == 0) {
                    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()));
                }
            }
        }
        regular = loadFace(config, FC_WEIGHT_REGULAR);
        bold = loadFace(config, FC_WEIGHT_BOLD);
    }
    ~DesktopPainter() {
        if (screenContext != nullptr) {
            cairo_destroy(screenContext);
        }
        cairo_surface_destroy(screen);
        if (regular != nullptr) {
            cairo_font_face_destroy(regular);
        }
        if (bold != nullptr) {
            cairo_font_face_destroy(bold);
        }
        if (config != nullptr) {
            FcConfigDestroy(config);
        }
    }
    DesktopPainter(const DesktopPainter&) = delete;
    DesktopPainter& operator=(const DesktopPainter&) = delete;

    // Selects the face on cr; false when no font could be had (nothing is drawn).
    bool use(cairo_t* cr, bool useBold, double sizePx) const {
        cairo_font_face_t* face = useBold && bold != nullptr ? bold : regular;
        if (face == nullptr) {
            return false;
        }
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, sizePx);
        return true;
    }

    static double width(cairo_t* cr, const std::string& text) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text.c_str(), &extents);
        return extents.x_advance;
    }

    // One line with its top at y.
    static void line(cairo_t* cr, double x, double y, const std::string& text, Colour colour) {
        cairo_font_extents_t font;
        cairo_font_extents(cr, &font);
        cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
        cairo_move_to(cr, x, y + font.ascent);
        cairo_show_text(cr, text.c_str());
    }

    // Word-wrapped into rect, clipped to it.
    static void wrapped(cairo_t* cr, const ScreenRect& rect, const char* text, bool centred, Colour colour) {
        cairo_save(cr);
        cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        cairo_clip(cr);
        cairo_font_extents_t font;
        cairo_font_extents(cr, &font);
        const double maxWidth = rect.right - rect.left;
        std::vector<std::string> lines;
        std::string current;
        std::string word;
        for (const char* at = text;; ++at) {
            if (*at == ' ' || *at == '\0') {
                if (!word.empty()) {
                    const std::string candidate = current.empty() ? word : current + " " + word;
                    if (!current.empty() && width(cr, candidate) > maxWidth) {
                        lines.push_back(current);
                        current = word;
                    } else {
                        current = candidate;
                    }
                    word.clear();
                }
                if (*at == '\0') {
                    break;
                }
            } else {
                word += *at;
            }
        }
        if (!current.empty()) {
            lines.push_back(current);
        }
        double y = rect.top;
        for (const std::string& text_line : lines) {
            const double x = centred ? rect.left + (maxWidth - width(cr, text_line)) / 2.0 : rect.left;
            line(cr, x, y, text_line, colour);
            y += font.height;
        }
        cairo_restore(cr);
    }
};

EmulatedDesktop::EmulatedDesktop(DesktopHost& host, CairoSurface& surface, std::string documentsDir,
                                 InstanceLock* lock, std::uint32_t closeCommand)
    : host_(host),
      surface_(surface),
      documentsDir_(std::move(documentsDir)),
      lock_(lock),
      closeCommand_(closeCommand),
      screen_(static_cast<std::size_t>(deviceScreenWidth) * deviceScreenHeight, 0),
      painter_(std::make_unique<DesktopPainter>(screen_)) {}

EmulatedDesktop::~EmulatedDesktop() {
    for (int fd : files_) {
        close(fd);
    }
}

Handle EmulatedDesktop::findWindow(const char* className) {
    if (className != nullptr && classRegistered_ && className_ == className && isMain(main_.handle)) {
        return main_.handle;
    }
    if (lock_ != nullptr && acquireInstanceLock(*lock_) == InstanceState::AlreadyRunning) {
        return otherInstanceWindow;
    }
    return 0;
}

void EmulatedDesktop::setForegroundWindow(Handle window) {
    if (window == otherInstanceWindow && lock_ != nullptr) {
        requestRaise(*lock_);
    } else if (isMain(window)) {
        host_.raise();
    }
}

void EmulatedDesktop::registerClass(const WindowClass& windowClass) {
    class_ = windowClass;
    className_ = windowClass.className != nullptr ? windowClass.className : "";
    class_.className = className_.c_str();
    classRegistered_ = windowClass.procedure != nullptr;
}

bool EmulatedDesktop::getSipInfo(SipInfo& info) {
    // The panel is never shown: the visible desktop is the screen below the task bar.
    info.flags = 0;
    info.visibleDesktop = {0, deviceTaskBarHeight, deviceScreenWidth, deviceScreenHeight};
    return true;
}

Handle EmulatedDesktop::createWindow(const char* className, const char* title, std::uint32_t style,
                                     std::int32_t width, std::int32_t height, Handle /*instance*/) {
    if (!classRegistered_ || className == nullptr || className_ != className || main_.handle != 0) {
        return 0;
    }
    main_.handle = nextHandle_++;
    main_.title = title != nullptr ? title : "";
    // The emulated screen is all there is: a larger window is clipped to it.
    main_.width = std::clamp(width, 0, deviceScreenWidth);
    main_.height = std::clamp(height, 0, deviceScreenHeight - deviceTaskBarHeight);
    main_.visible = (style & windowStyleVisible) != 0;
    main_.invalid = true;
    main_.erasePending = true;
    surface_.attachWindow(main_.handle, std::max(main_.width, 1), std::max(main_.height, 1));
    if (class_.procedure(class_.context, main_.handle, messageCreate, 0, 0) == -1) {
        main_.destroyed = true;
        return 0;
    }
    return main_.handle;
}

bool EmulatedDesktop::createMenuBar(const MenuBarRequest& request) {
    if (!isMain(request.parent) || request.menu == nullptr || request.menu->buttons == nullptr ||
        request.menu->count <= 0) {
        return false;
    }
    menuButtons_.clear();
    for (std::int32_t i = 0; i < request.menu->count; ++i) {
        const MenuBarButton& button = request.menu->buttons[i];
        menuButtons_.push_back({button.command, button.label != nullptr ? button.label : "", {}});
    }
    layoutMenuBar();
    return true;
}

void EmulatedDesktop::layoutMenuBar() {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    const bool haveFont = painter_->use(cr, true, pixelsForPoints(8));
    std::int32_t x = 0;
    for (MenuButton& button : menuButtons_) {
        const double textWidth = haveFont ? DesktopPainter::width(cr, button.label) : 6.0 * static_cast<double>(button.label.size());
        const std::int32_t width = static_cast<std::int32_t>(textWidth + 0.5) + 10;
        button.rect = {x, deviceScreenHeight - deviceMenuBarHeight, std::min(x + width, deviceScreenWidth),
                       deviceScreenHeight};
        x = button.rect.right;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
}

void EmulatedDesktop::showWindow(Handle window, std::int32_t showCommand) {
    if (isMain(window)) {
        main_.visible = showCommand != 0;
        present();
    } else if (Dialog* dialog = findDialog(window)) {
        dialog->visible = showCommand != 0;
    }
}

// Painting now means on the screen now: the link's wake-up can hold the
// thread for seconds before the loop would show it.
void EmulatedDesktop::updateWindow(Handle window) {
    if (isMain(window) && main_.invalid) {
        paintMain();
        present();
    }
}

void EmulatedDesktop::paintMain() {
    class_.procedure(class_.context, main_.handle, messagePaint, 0, 0);
    // A procedure that does not validate still gets its background.
    if (isMain(main_.handle) && main_.invalid) {
        beginPaint(main_.handle);
        endPaint(main_.handle);
    }
}

void EmulatedDesktop::invalidateWindow(Handle window, bool erase) {
    if (isMain(window)) {
        main_.invalid = true;
        main_.erasePending = main_.erasePending || erase;
    }
}

void EmulatedDesktop::eraseClient() {
    // Re-attaching gives the window a fresh white image under the same context.
    surface_.attachWindow(main_.handle, std::max(main_.width, 1), std::max(main_.height, 1));
}

void EmulatedDesktop::destroyWindow(Handle window) {
    if (isMain(window)) {
        dialogs_.clear();
        timers_.clear();
        menuButtons_.clear();
        class_.procedure(class_.context, main_.handle, messageDestroy, 0, 0);
        main_.destroyed = true;
        main_.visible = false;
        return;
    }
    dialogs_.erase(std::remove_if(dialogs_.begin(), dialogs_.end(),
                                  [window](const Dialog& dialog) { return dialog.handle == window; }),
                   dialogs_.end());
}

void EmulatedDesktop::fullScreen(Handle window, std::uint32_t flags) {
    if (!isMain(window)) {
        return;
    }
    if ((flags & fullScreenHideTaskBar) != 0) {
        fullScreen_ = true;
    } else if ((flags & 1u) != 0) {  // show the task bar again
        fullScreen_ = false;
    }
}

void EmulatedDesktop::beginPaint(Handle window) {
    if (isMain(window) && main_.erasePending) {
        eraseClient();
        main_.erasePending = false;
    }
}

void EmulatedDesktop::endPaint(Handle window) {
    if (isMain(window)) {
        main_.invalid = false;
    }
}

void EmulatedDesktop::handleSettingChange(Handle, std::uint32_t, std::int32_t, const ShellActivationInfo&) {}

std::int32_t EmulatedDesktop::defWindowProc(Handle window, std::uint32_t message, std::uint32_t, std::int32_t) {
    if (message == messagePaint) {
        beginPaint(window);
        endPaint(window);
    } else if (message == messageClose) {
        destroyWindow(window);
    }
    return 0;
}

std::int32_t EmulatedDesktop::messageBox(Handle, const char* text, const char* caption) {
    present();
    host_.messageBox(text != nullptr ? text : "", caption != nullptr ? caption : "");
    return static_cast<std::int32_t>(dialogOk);
}

void EmulatedDesktop::setTimer(Handle window, std::uint32_t id, std::uint32_t periodMs) {
    if (!isMain(window)) {
        return;
    }
    const std::uint32_t period = std::max<std::uint32_t>(periodMs, minimumTimerMs);
    timers_[id] = {period, host_.nowMs() + period};
}

void EmulatedDesktop::killTimer(Handle window, std::uint32_t id) {
    if (isMain(window)) {
        timers_.erase(id);
    }
}

bool EmulatedDesktop::getMessage(Message& message) {
    for (;;) {
        if (lock_ != nullptr && takeRaiseRequest(*lock_)) {
            host_.raise();
        }
        if (!posted_.empty()) {
            message = posted_.front();
            posted_.pop_front();
            return true;
        }
        if (quitPosted_) {
            message = {0, messageQuit, static_cast<std::uint32_t>(quitCode_), 0};
            return false;
        }
        if (isMain(main_.handle) && main_.invalid) {
            message = {main_.handle, messagePaint, 0, 0};
            return true;
        }
        const std::int64_t now = host_.nowMs();
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (next == timers_.end() || it->second.dueMs < next->second.dueMs) {
                next = it;
            }
        }
        if (next != timers_.end() && next->second.dueMs <= now) {
            Timer& timer = next->second;
            timer.dueMs += timer.periodMs;
            if (timer.dueMs <= now) {
                timer.dueMs = now + timer.periodMs;  // ticks missed while busy are not made up
            }
            message = {main_.handle, messageTimer, next->first, 0};
            return true;
        }
        present();
        std::int64_t until = now + pollMs;
        if (next != timers_.end()) {
            until = std::min(until, next->second.dueMs);
        }
        HostEvent event;
        if (host_.waitForEvent(until, event)) {
            takeInput(event);
        }
    }
}

void EmulatedDesktop::translateMessage(const Message&) {}

std::int32_t EmulatedDesktop::dispatchMessage(const Message& message) {
    if (isMain(message.window)) {
        return class_.procedure(class_.context, message.window, message.message, message.wParam, message.lParam);
    }
    if (Dialog* dialog = findDialog(message.window)) {
        const WindowProc procedure = dialog->procedure;
        return procedure(dialog->context, message.window, message.message, message.wParam, message.lParam);
    }
    return 0;
}

void EmulatedDesktop::postQuitMessage(std::int32_t exitCode) {
    quitPosted_ = true;
    quitCode_ = exitCode;
}

void EmulatedDesktop::post(Handle window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
    posted_.push_back({window, message, wParam, lParam});
}

void EmulatedDesktop::takeInput(const HostEvent& event) {
    if (!isMain(main_.handle)) {
        return;
    }
    Dialog* modal = activeModal();
    switch (event.kind) {
        case HostEventKind::Close:
            post(main_.handle, messageCommand, closeCommand_, 0);
            return;
        case HostEventKind::Click:
            if (modal != nullptr) {
                if (dialogOkButtonRect(modal->handle).contains(event.x, event.y)) {
                    post(modal->handle, messageCommand, dialogOk, 0);
                }
                return;  // the owner is disabled while a modal dialog runs
            }
            for (const MenuButton& button : menuButtons_) {
                if (button.rect.contains(event.x, event.y)) {
                    post(main_.handle, messageCommand, button.command, 0);
                    return;
                }
            }
            return;
        case HostEventKind::Key:
            if (modal != nullptr) {
                if (event.key == keyEscape) {
                    post(modal->handle, messageCommand, dialogCancel, 0);
                } else if (event.key == keyReturn) {
                    post(modal->handle, messageCommand, dialogOk, 0);
                }
                return;
            }
            if (event.key == keyF1) {
                post(main_.handle, messageHelp, 0, 0);
                return;
            }
            post(main_.handle, messageKeyDown, event.key, event.repeat ? keyDataAutoRepeat : keyDataFirstPress);
            return;
    }
}

Handle EmulatedDesktop::createDialog(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                                     void* context) {
    if (!isMain(owner) || procedure == nullptr) {
        return 0;
    }
    Dialog record;
    record.handle = nextHandle_++;
    record.dialog = &dialog;
    record.procedure = procedure;
    record.context = context;
    record.okButton = dialog.captionOkButton;
    const Handle handle = record.handle;
    dialogs_.push_back(record);
    procedure(context, handle, messageInitDialog, 0, 0);
    return handle;
}

std::int32_t EmulatedDesktop::dialogBox(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                                        void* context) {
    const Handle handle = createDialog(dialog, owner, procedure, context);
    if (handle == 0) {
        return -1;
    }
    findDialog(handle)->modal = true;
    Message message;
    for (;;) {
        const Dialog* record = findDialog(handle);
        if (record == nullptr || record->ended || quitPosted_ || !isMain(main_.handle)) {
            break;
        }
        if (!getMessage(message)) {
            break;  // the quit stays posted for the outer loop
        }
        dispatchMessage(message);
    }
    const Dialog* record = findDialog(handle);
    const std::int32_t result = record != nullptr ? record->result : 0;
    destroyWindow(handle);
    return result;
}

void EmulatedDesktop::endDialog(Handle dialog, std::int32_t result) {
    if (Dialog* record = findDialog(dialog)) {
        record->ended = true;
        record->visible = false;
        record->result = result;
    }
}

void EmulatedDesktop::initDialog(Handle dialog, std::uint32_t mask, std::uint32_t flags) {
    Dialog* record = findDialog(dialog);
    if (record == nullptr || (mask & initDialogFlagsValid) == 0) {
        return;
    }
    record->sizedToScreen = (flags & initDialogSizeToScreen) != 0;
    record->okButton = record->okButton || (flags & initDialogDoneButton) != 0;
}

Handle EmulatedDesktop::openFileForReading(const char* path) {
    std::string hostPath;
    if (!mapHandheldPath(path, documentsDir_, hostPath)) {
        return 0;
    }
    const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return 0;
    }
    files_.insert(fd);
    return static_cast<Handle>(fd) + 1;
}

void EmulatedDesktop::closeFile(Handle file) {
    if (file == 0 || file > static_cast<Handle>(INT32_MAX)) {
        return;
    }
    const int fd = static_cast<int>(file - 1);
    if (files_.erase(fd) != 0) {
        close(fd);
    }
}

EmulatedDesktop::Dialog* EmulatedDesktop::findDialog(Handle handle) {
    for (Dialog& dialog : dialogs_) {
        if (dialog.handle == handle && handle != 0) {
            return &dialog;
        }
    }
    return nullptr;
}

const EmulatedDesktop::Dialog* EmulatedDesktop::findDialog(Handle handle) const {
    for (const Dialog& dialog : dialogs_) {
        if (dialog.handle == handle && handle != 0) {
            return &dialog;
        }
    }
    return nullptr;
}

EmulatedDesktop::Dialog* EmulatedDesktop::activeModal() {
    for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it) {
        if (it->modal && !it->ended) {
            return &*it;
        }
    }
    return nullptr;
}

std::vector<Handle> EmulatedDesktop::openDialogs() const {
    std::vector<Handle> handles;
    for (const Dialog& dialog : dialogs_) {
        if (dialog.visible && !dialog.ended) {
            handles.push_back(dialog.handle);
        }
    }
    return handles;
}

ScreenRect EmulatedDesktop::menuButtonRect(std::int32_t index) const {
    if (index < 0 || index >= menuButtonCount()) {
        return {};
    }
    return menuButtons_[static_cast<std::size_t>(index)].rect;
}

ScreenRect EmulatedDesktop::clientRect() const {
    if (main_.handle == 0 || main_.destroyed) {
        return {};
    }
    return {0, deviceTaskBarHeight, main_.width, deviceTaskBarHeight + main_.height};
}

ScreenRect EmulatedDesktop::dialogRect(Handle dialog) const {
    const Dialog* record = findDialog(dialog);
    if (record == nullptr) {
        return {};
    }
    if (record->sizedToScreen) {
        return {0, deviceTaskBarHeight, deviceScreenWidth, deviceScreenHeight - deviceMenuBarHeight};
    }
    // The template places the window and sizes its client area; one-pixel border round both.
    const DialogTemplate& t = *record->dialog;
    const DialogUnits units = dialogUnitsFor(t.fontPoints);
    const std::int32_t left = t.x * units.x / 4;
    const std::int32_t top = deviceTaskBarHeight + t.y * units.y / 8;
    const std::int32_t width = t.width * units.x / 4 + 2;
    const std::int32_t height = t.height * units.y / 8 + captionHeight + 2;
    return {left, top, left + width, top + height};
}

ScreenRect EmulatedDesktop::dialogOkButtonRect(Handle dialog) const {
    const Dialog* record = findDialog(dialog);
    if (record == nullptr || !record->okButton) {
        return {};
    }
    const ScreenRect frame = dialogRect(dialog);
    return {frame.right - 28, frame.top + 2, frame.right - 3, frame.top + captionHeight - 1};
}

void EmulatedDesktop::present() {
    const std::vector<std::uint32_t>& screen = composeScreen();
    host_.present(screen.data(), deviceScreenWidth, deviceScreenHeight, deviceScreenWidth);
}

namespace {

// The program icon: a small attitude indicator.
void drawProgramIcon(cairo_t* cr, const ScreenRect& box) {
    const double width = box.right - box.left;
    const double height = box.bottom - box.top;
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, width, height);
    cairo_clip(cr);
    fillRect(cr, {box.left, box.top, box.right, box.top + static_cast<std::int32_t>(height / 2)}, {0.0, 0.0, 1.0});
    fillRect(cr, {box.left, box.top + static_cast<std::int32_t>(height / 2), box.right, box.bottom},
             {0.5, 0.0, 0.0});
    cairo_set_source_rgb(cr, 1.0, 0.67, 0.0);
    cairo_set_line_width(cr, 2.0);
    const double midY = box.top + height / 2;
    cairo_move_to(cr, box.left + width * 0.15, midY);
    cairo_line_to(cr, box.left + width * 0.40, midY);
    cairo_move_to(cr, box.left + width * 0.60, midY);
    cairo_line_to(cr, box.left + width * 0.85, midY);
    cairo_stroke(cr);
    cairo_arc(cr, box.left + width / 2, midY, width * 0.1, 0, 6.2832);
    cairo_stroke(cr);
    cairo_restore(cr);
    outlineRect(cr, box, black);
}

}  // namespace

const std::vector<std::uint32_t>& EmulatedDesktop::composeScreen() {
    std::fill(screen_.begin(), screen_.end(), 0u);
    cairo_surface_t* target = painter_->screen;
    cairo_t* cr = painter_->screenContext;
    if (target == nullptr || cr == nullptr) {
        return screen_;
    }
    cairo_surface_flush(target);

    // The main window's client area, as the drawing surface holds it.
    if (isMain(main_.handle) && main_.visible) {
        const PixelView client = surface_.windowPixels(main_.handle);
        const std::int32_t rows = std::min({client.height, main_.height, deviceScreenHeight - deviceTaskBarHeight});
        const std::int32_t columns = std::min({client.width, main_.width, deviceScreenWidth});
        if (client.pixels != nullptr && columns > 0) {
            for (std::int32_t y = 0; y < rows; ++y) {
                const std::uint32_t* from = client.pixels + static_cast<std::ptrdiff_t>(y) * client.stride;
                std::uint32_t* to = screen_.data() + static_cast<std::ptrdiff_t>(y + deviceTaskBarHeight) *
                                                         deviceScreenWidth;
                for (std::int32_t x = 0; x < columns; ++x) {
                    to[x] = from[x] & 0x00FFFFFFu;
                }
            }
        }
    }
    cairo_surface_mark_dirty(target);

    cairo_save(cr);
    if (!fullScreen_) {
        fillRect(cr, {0, 0, deviceScreenWidth, deviceTaskBarHeight}, taskBarBlue);
        // The start flag.
        fillRect(cr, {5, 6, 12, 12}, {0.9, 0.2, 0.1});
        fillRect(cr, {13, 6, 20, 12}, {0.2, 0.7, 0.2});
        fillRect(cr, {5, 13, 12, 19}, {0.1, 0.4, 0.9});
        fillRect(cr, {13, 13, 20, 19}, {1.0, 0.8, 0.1});
        if (isMain(main_.handle) && painter_->use(cr, true, pixelsForPoints(9))) {
            DesktopPainter::line(cr, 28, 5, main_.title, white);
        }
    }

    if (!menuButtons_.empty()) {
        const std::int32_t top = deviceScreenHeight - deviceMenuBarHeight;
        fillRect(cr, {0, top, deviceScreenWidth, deviceScreenHeight}, menuGrey);
        fillRect(cr, {0, top, deviceScreenWidth, top + 1}, shadowGrey);
        if (painter_->use(cr, true, pixelsForPoints(8))) {
            for (const MenuButton& button : menuButtons_) {
                DesktopPainter::line(cr, button.rect.left + 5, top + 6, button.label, black);
            }
        }
        // The input panel button at the right: a small keyboard.
        const ScreenRect keyboard{deviceScreenWidth - 26, top + 7, deviceScreenWidth - 6, top + 20};
        outlineRect(cr, keyboard, black);
        for (std::int32_t x = keyboard.left + 3; x < keyboard.right - 2; x += 4) {
            fillRect(cr, {x, keyboard.top + 3, x + 2, keyboard.top + 5}, black);
            fillRect(cr, {x, keyboard.top + 7, x + 2, keyboard.top + 9}, black);
        }
    }

    for (const Dialog& dialog : dialogs_) {
        if (!dialog.visible || dialog.ended) {
            continue;
        }
        const DialogTemplate& t = *dialog.dialog;
        const ScreenRect frame = dialogRect(dialog.handle);
        fillRect(cr, frame, white);
        outlineRect(cr, frame, black);
        const ScreenRect caption{frame.left + 1, frame.top + 1, frame.right - 1, frame.top + 1 + captionHeight};
        fillRect(cr, caption, captionBlue);
        if (painter_->use(cr, true, pixelsForPoints(8))) {
            DesktopPainter::line(cr, caption.left + 4, caption.top + 3, t.title != nullptr ? t.title : "", white);
        }
        if (dialog.okButton) {
            const ScreenRect ok = dialogOkButtonRect(dialog.handle);
            fillRect(cr, ok, white);
            outlineRect(cr, ok, black);
            if (painter_->use(cr, true, pixelsForPoints(8))) {
                const double okWidth = DesktopPainter::width(cr, "ok");
                DesktopPainter::line(cr, ok.left + (ok.right - ok.left - okWidth) / 2.0, ok.top + 2, "ok", black);
            }
        }
        const DialogUnits units = dialogUnitsFor(t.fontPoints);
        const std::int32_t bodyLeft = frame.left + 1;
        const std::int32_t bodyTop = caption.bottom;
        for (std::int32_t i = 0; i < t.itemCount; ++i) {
            const DialogItem& item = t.items[i];
            const ScreenRect box{bodyLeft + item.x * units.x / 4, bodyTop + item.y * units.y / 8,
                                 bodyLeft + (item.x + item.width) * units.x / 4,
                                 bodyTop + (item.y + item.height) * units.y / 8};
            if (item.kind == DialogItemKind::Icon) {
                drawProgramIcon(cr, box);
            } else if (painter_->use(cr, false, pixelsForPoints(t.fontPoints))) {
                const ScreenRect clipped{box.left, box.top, std::min(box.right, frame.right - 1),
                                         std::min(box.bottom, frame.bottom - 1)};
                DesktopPainter::wrapped(cr, clipped, item.text != nullptr ? item.text : "", item.centred, black);
            }
        }
    }
    cairo_restore(cr);
    cairo_surface_flush(target);
    // cairo may fill the unused top byte of its 24-bit pixels.
    for (std::uint32_t& pixel : screen_) {
        pixel &= 0x00FFFFFFu;
    }
    return screen_;
}

}  // namespace talvorn
