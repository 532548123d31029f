#pragma once

#include <cstdint>

#include "platform/window_system.h"

namespace talvorn {

// Both return 1 when they handled the message, 0 otherwise.
std::int32_t aboutDialogProc(WindowSystem& windows, Handle dialog, std::uint32_t message,
                             std::uint32_t wParam, std::int32_t lParam);
// The notice cannot close itself: only the status cycle destroys it.
std::int32_t noticeDialogProc(WindowSystem& windows, Handle dialog, std::uint32_t message,
                              std::uint32_t wParam, std::int32_t lParam);

// The same procedures in the platform's calling form; the context is the WindowSystem.
std::int32_t aboutDialogEntry(void* context, Handle dialog, std::uint32_t message, std::uint32_t wParam,
                              std::int32_t lParam);
std::int32_t noticeDialogEntry(void* context, Handle dialog, std::uint32_t message, std::uint32_t wParam,
                               std::int32_t lParam);

}  // namespace talvorn
