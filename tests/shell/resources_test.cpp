#include "shell/resources.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "shell/dialog_procs.h"
#include "shell_fakes.h"

namespace talvorn {
namespace {

using testing::CallLog;
using testing::FakeWindowSystem;

TEST(Strings, TableHoldsTheExactTexts) {
    struct Case {
        std::int32_t id;
        const char* text;
    };
    const Case cases[] = {
        {1, "TALVORN"},
        {3, "TALVORN"},
        {40021, " Exit  "},
        {40023, "Align"},
        {40029, "                      "},
    };
    for (const Case& c : cases) {
        std::array<char, 100> buffer{};
        const std::int32_t length = loadString(c.id, buffer.data(), 100);
        EXPECT_EQ(std::string(buffer.data()), c.text) << c.id;
        EXPECT_EQ(length, static_cast<std::int32_t>(std::string(c.text).size())) << c.id;
    }
}

// A text that is too long is cut to leave room for the terminator: of " Exit  ", a buffer of 4
// takes three characters and a zero.
TEST(Strings, UnknownIdsAndSmallBuffersStayTerminated) {
    std::array<char, 4> small{'x', 'x', 'x', 'x'};
    EXPECT_EQ(loadString(40021, small.data(), 4), 3);
    EXPECT_EQ(std::string(small.data()), " Ex");
    // The buffer still holds " Ex" from the call before, so a zero in its first place shows that
    // an unknown id writes an empty string.
    EXPECT_EQ(loadString(2, small.data(), 4), 0);
    EXPECT_EQ(small[0], '\0');
    // With no room, or no buffer at all, not even a terminator can be written, and the answer is 0
    // in both cases.
    EXPECT_EQ(loadString(1, small.data(), 0), 0);
    EXPECT_EQ(loadString(1, nullptr, 10), 0);
}

// The position in the array is the order on screen. The middle button is a spacer: 22 blanks at a
// fixed width keep Align and Exit apart.
TEST(MenuBar, AlignSpacerExitFromLeftToRight) {
    const MenuBarTemplate& menu = mainMenuBar();
    EXPECT_EQ(menu.resourceId, 450);
    // ASSERT and not EXPECT, because the lines below index the array and must not run if it is
    // shorter.
    ASSERT_EQ(menu.count, 3);
    EXPECT_EQ(menu.buttons[0].command, 40009u);
    EXPECT_EQ(std::string(menu.buttons[0].label), "Align");
    EXPECT_FALSE(menu.buttons[0].fixedWidth);
    EXPECT_EQ(menu.buttons[1].command, 64u);
    EXPECT_EQ(std::string(menu.buttons[1].label), std::string(22, ' '));
    EXPECT_TRUE(menu.buttons[1].fixedWidth);
    EXPECT_EQ(menu.buttons[2].command, 40002u);
    EXPECT_EQ(std::string(menu.buttons[2].label), " Exit  ");
}

TEST(Dialogs, AboutBoxTemplate) {
    const DialogTemplate& about = aboutBoxTemplate();
    EXPECT_EQ(about.resourceId, 103);
    EXPECT_EQ(std::string(about.title), "About Talvorn");
    EXPECT_EQ(std::string(about.fontFace), "Tahoma");
    EXPECT_EQ(about.fontPoints, 8);
    EXPECT_TRUE(about.systemMenu);
    EXPECT_TRUE(about.captionOkButton);
    EXPECT_EQ(about.x, 0);
    EXPECT_EQ(about.y, 0);
    EXPECT_EQ(about.width, 119);
    EXPECT_EQ(about.height, 68);
    ASSERT_EQ(about.itemCount, 4);
    const DialogItem& icon = about.items[0];
    EXPECT_EQ(icon.kind, DialogItemKind::Icon);
    EXPECT_EQ(icon.iconId, 101);
    EXPECT_EQ((std::array{icon.x, icon.y, icon.width, icon.height}), (std::array{11, 17, 21, 20}));
    const DialogItem& name = about.items[1];
    EXPECT_EQ((std::array{name.x, name.y, name.width, name.height}), (std::array{40, 10, 119, 8}));
    EXPECT_NE(std::string(name.text).find("Version 2.7a"), std::string::npos);
    const DialogItem& maker = about.items[2];
    EXPECT_EQ((std::array{maker.x, maker.y, maker.width, maker.height}), (std::array{40, 25, 119, 8}));
    EXPECT_NE(std::string(maker.text).find("2002"), std::string::npos);
    const DialogItem& contact = about.items[3];
    EXPECT_EQ((std::array{contact.x, contact.y, contact.width, contact.height}),
              (std::array{7, 43, 106, 19}));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(about.items[i].kind, DialogItemKind::Text);
        EXPECT_FALSE(about.items[i].centred);
    }
}

// The notice has neither system menu nor OK button, which fits its procedure below: the user gets
// no way to dismiss it, and the shell closes it. The text block fits inside the box, as 13 + 59 =
// 72 is under 87 and 14 + 32 = 46 is under 61.
TEST(Dialogs, CalibratingNoticeTemplate) {
    const DialogTemplate& notice = calibratingNoticeTemplate();
    EXPECT_EQ(notice.resourceId, 104);
    EXPECT_EQ(std::string(notice.title), "Calibrating");
    EXPECT_EQ(std::string(notice.fontFace), "Tahoma");
    EXPECT_EQ(notice.fontPoints, 10);
    EXPECT_FALSE(notice.systemMenu);
    EXPECT_FALSE(notice.captionOkButton);
    EXPECT_EQ((std::array{notice.x, notice.y, notice.width, notice.height}), (std::array{25, 40, 87, 61}));
    ASSERT_EQ(notice.itemCount, 1);
    const DialogItem& text = notice.items[0];
    EXPECT_EQ(text.kind, DialogItemKind::Text);
    EXPECT_TRUE(text.centred);
    EXPECT_EQ((std::array{text.x, text.y, text.width, text.height}), (std::array{13, 14, 59, 32}));
    EXPECT_EQ(std::string(text.text), "--CALIBRATING-- KEEP AIRCRAFT STRAIGHT AND LEVEL (v2.7b)");
}

// One message to a dialog procedure; the result is 1 if the procedure handled it and 0 if not.
struct ProcCase {
    std::uint32_t message;
    std::uint32_t wParam;
    std::int32_t result;
    const char* call;  // what the procedure asks of the platform, or ""
};

TEST(Dialogs, AboutProcedureClosesOnOkOrCancelOnly) {
    const ProcCase cases[] = {
        {messageInitDialog, 0, 1, "initDialog 5 1 3"},
        {messageCommand, dialogOk, 1, "endDialog 5 1"},
        {messageCommand, dialogCancel, 1, "endDialog 5 2"},
        {messageCommand, 0x00010002u, 1, "endDialog 5 2"},
        {messageCommand, 3, 0, ""},
        {messageCommand, 0, 0, ""},
        {messageKeyDown, keyEscape, 0, ""},
        {messagePaint, 0, 0, ""},
    };
    for (const ProcCase& c : cases) {
        CallLog log;
        FakeWindowSystem windows(log);
        EXPECT_EQ(aboutDialogEntry(&windows, 5, c.message, c.wParam, 0), c.result)
            << c.message << " " << c.wParam;
        EXPECT_EQ(log, std::string(c.call).empty() ? CallLog{} : CallLog{c.call});
    }
}

// OK and Cancel close the about box but must do nothing here, or a key or tap could remove the
// notice while calibration is still under way.
TEST(Dialogs, NoticeProcedureIgnoresEverythingButInitialisation) {
    const ProcCase cases[] = {
        {messageInitDialog, 0, 1, "initDialog 5 1 8"},
        {messageCommand, dialogOk, 0, ""},
        {messageCommand, dialogCancel, 0, ""},
        {messageKeyDown, keyEscape, 0, ""},
    };
    for (const ProcCase& c : cases) {
        CallLog log;
        FakeWindowSystem windows(log);
        EXPECT_EQ(noticeDialogEntry(&windows, 5, c.message, c.wParam, 0), c.result) << c.message;
        EXPECT_EQ(log, std::string(c.call).empty() ? CallLog{} : CallLog{c.call});
    }
}

}  // namespace
}  // namespace talvorn
