#pragma once

#include <cstdint>

#include "shell/shell.h"

namespace talvorn {

// A fault report: message-box text and caption.
struct Report {
    const char* text;
    const char* caption;
};

inline constexpr Report commErrorReport{"CHECK MODULE & COMM CABLE", "COMM ERROR"};
inline constexpr Report lowBatteryReport{"REPLACE BATTERY", "LOW BATTERY ERROR"};
inline constexpr Report menuBarFailedReport{"SHCreateMenuBar Failed", "Error"};

// Full-screen mode entered when the calibrating notice closes.
inline constexpr std::uint32_t fullScreenInstrument =
    fullScreenHideTaskBar | fullScreenHideSipButton | fullScreenHideStartIcon;

std::int32_t mainWindowProc(Shell& shell, Handle window, std::uint32_t message, std::uint32_t wParam,
                            std::int32_t lParam);
// The platform's calling form; the context is the Shell.
std::int32_t mainWindowEntry(void* context, Handle window, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t lParam);

// Period of refresh timer 1: timerPeriodTenths x 100 ms.
std::uint32_t timerPeriodMs(const ShellState& state);

// One timer tick of the status and refresh cycle.
void refreshTick(Shell& shell);

// Stop the link and the timer, show the report if any, then start over under
// the calibrating notice. report may be null (realign).
void restartLink(Shell& shell, const Report* report);

// Cursor up and down trim the pitch reference; other keys change nothing.
void trimKey(ShellState& state, std::uint32_t key, std::int32_t keyData);

}  // namespace talvorn
