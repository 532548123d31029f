/*
 * Keeps the program's strings, menu bar and dialog layouts in constant tables and hands them out.
 * The templates hold pointers to their item arrays and take the counts from the array sizes, so an
 * added item is counted without further change. All tables live as long as the program, which
 * keeps the returned references valid. Labels shown on the menu bar are shared with the string
 * table, so both change together.
 */
#include "shell/resources.h"

#include <array>

namespace talvorn {
namespace {

constexpr const char* alignLabel = "Align";
constexpr const char* spacerLabel = "                      ";  // 22 spaces
// The spaces are part of the label and reach the menu bar as written.
constexpr const char* exitLabel = " Exit  ";

struct StringResource {
    std::int32_t id;
    const char* text;
};

// Ids need no order or gaps filled, but must be unique: findString stops at the first match.
constexpr std::array<StringResource, 5> stringTable{{
    {stringWindowTitle, "TALVORN"},
    {stringWindowClass, "TALVORN"},
    {stringExitLabel, exitLabel},
    {stringAlignLabel, alignLabel},
    {stringSpacerLabel, spacerLabel},
}};

// An unknown id gives a null pointer, which loadString turns into an empty string.
const char* findString(std::int32_t id) {
    for (const StringResource& entry : stringTable) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return nullptr;
}

// The template's two hidden buttons have no usable label and are never shown,
// so they are left out.
constexpr std::array<MenuBarButton, 3> menuButtons{{
    {commandRealign, alignLabel, false},
    {commandSpacer, spacerLabel, true},
    {commandExit, exitLabel, false},
}};

// The spacer's command has no case of its own in onCommand, so it would end in defWindowProc.
constexpr MenuBarTemplate menuBar{menuBarMain, menuButtons.data(),
                                  static_cast<std::int32_t>(menuButtons.size())};

constexpr std::array<DialogItem, 4> aboutItems{{
    {DialogItemKind::Icon, 11, 17, 21, 20, "", false, iconProgram},
    {DialogItemKind::Text, 40, 10, 119, 8, "Talvorn Version 2.7a", false, 0},
    {DialogItemKind::Text, 40, 25, 119, 8, "(C) 2002 Talvorn Avionics", false, 0},
    {DialogItemKind::Text, 7, 43, 106, 19, "talvorn@avionics.example  14 Mar 2002", false, 0},
}};

// Filled by position: the neighbouring flags and numbers would compile just as well in a wrong
// order, so keep to the field order of DialogTemplate.
constexpr DialogTemplate aboutBox{dialogAbout,
                                  "About Talvorn",
                                  "Tahoma",
                                  8,
                                  true,
                                  true,
                                  0,
                                  0,
                                  119,
                                  68,
                                  aboutItems.data(),
                                  static_cast<std::int32_t>(aboutItems.size())};

constexpr std::array<DialogItem, 1> noticeItems{{
    {DialogItemKind::Text, 13, 14, 59, 32, "--CALIBRATING-- KEEP AIRCRAFT STRAIGHT AND LEVEL (v2.7b)", true,
     0},
}};

constexpr DialogTemplate calibratingNotice{dialogNotice,
                                           "Calibrating",
                                           "Tahoma",
                                           10,
                                           false,
                                           false,
                                           25,
                                           40,
                                           87,
                                           61,
                                           noticeItems.data(),
                                           static_cast<std::int32_t>(noticeItems.size())};

}  // namespace

// A null buffer or a capacity below 1 returns 0 with nothing written; otherwise the buffer is
// terminated even for an unknown id. One place is kept for the terminator: "Align" with a capacity
// of 4 is cut to "Ali" and returns 3.
std::int32_t loadString(std::int32_t id, char* buffer, std::int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) {
        return 0;
    }
    const char* text = findString(id);
    std::int32_t count = 0;
    if (text != nullptr) {
        while (count < capacity - 1 && text[count] != '\0') {
            buffer[count] = text[count];
            ++count;
        }
    }
    buffer[count] = '\0';
    return count;
}

const MenuBarTemplate& mainMenuBar() { return menuBar; }

const DialogTemplate& aboutBoxTemplate() { return aboutBox; }

const DialogTemplate& calibratingNoticeTemplate() { return calibratingNotice; }

}  // namespace talvorn
