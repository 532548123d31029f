/*
 * Answers the messages of the shell's two dialogs. The entry functions recover the WindowSystem
 * from the context pointer and hand the message to the matching procedure, which sets the dialog
 * up on its first message.
 */
#include "shell/dialog_procs.h"

namespace talvorn {

std::int32_t aboutDialogProc(WindowSystem& windows, Handle dialog, std::uint32_t message,
                             std::uint32_t wParam, std::int32_t /*lParam*/) {
    if (message == messageInitDialog) {
        windows.initDialog(dialog, initDialogFlagsValid, initDialogDoneButton | initDialogSizeToScreen);
        return 1;
    }
    if (message == messageCommand) {
        // The command id is in the low 16 bits of wParam; the upper half is masked off so that it
        // cannot spoil the comparison.
        const std::uint32_t id = wParam & 0xFFFFu;
        if (id == dialogOk || id == dialogCancel) {
            // The id itself becomes the dialog's result.
            windows.endDialog(dialog, static_cast<std::int32_t>(id));
            return 1;
        }
    }
    return 0;
}

std::int32_t noticeDialogProc(WindowSystem& windows, Handle dialog, std::uint32_t message,
                              std::uint32_t /*wParam*/, std::int32_t /*lParam*/) {
    // Commands are not handled, so OK or Cancel falls through to 0 and the notice stays up.
    if (message == messageInitDialog) {
        windows.initDialog(dialog, initDialogFlagsValid, initDialogSipDown);
        return 1;
    }
    return 0;
}

std::int32_t aboutDialogEntry(void* context, Handle dialog, std::uint32_t message, std::uint32_t wParam,
                              std::int32_t lParam) {
    return aboutDialogProc(*static_cast<WindowSystem*>(context), dialog, message, wParam, lParam);
}

std::int32_t noticeDialogEntry(void* context, Handle dialog, std::uint32_t message, std::uint32_t wParam,
                               std::int32_t lParam) {
    return noticeDialogProc(*static_cast<WindowSystem*>(context), dialog, message, wParam, lParam);
}

}  // namespace talvorn
