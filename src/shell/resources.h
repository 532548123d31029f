#pragma once

#include <cstdint>

#include "common/alert_sound.h"
#include "platform/window_system.h"

namespace talvorn {

// String resources.
inline constexpr std::int32_t stringWindowTitle = 1;
inline constexpr std::int32_t stringWindowClass = 3;
inline constexpr std::int32_t stringExitLabel = 40021;
inline constexpr std::int32_t stringAlignLabel = 40023;
inline constexpr std::int32_t stringSpacerLabel = 40029;

// The single-instance check looks for this class without loading the string.
inline constexpr const char* mainWindowClassName = "TALVORN";

inline constexpr std::int32_t iconProgram = 101;
inline constexpr std::int32_t dialogAbout = 103;
inline constexpr std::int32_t dialogNotice = 104;
inline constexpr std::int32_t menuBarMain = 450;

// Commands.
inline constexpr std::uint32_t commandExit = 40002;
inline constexpr std::uint32_t commandAbout = 40003;
inline constexpr std::uint32_t commandRealign = 40009;
inline constexpr std::uint32_t commandStop = 40015;
inline constexpr std::uint32_t commandSpacer = 64;

inline constexpr std::uint32_t refreshTimerId = 1;

// Copies string resource `id` into `buffer` (at most capacity - 1 characters
// and a terminator) and returns the number copied; 0 for an unknown id.
std::int32_t loadString(std::int32_t id, char* buffer, std::int32_t capacity);

// The menu bar "Align", blank spacer, " Exit  ", left to right.
const MenuBarTemplate& mainMenuBar();

const DialogTemplate& aboutBoxTemplate();
const DialogTemplate& calibratingNoticeTemplate();

}  // namespace talvorn
