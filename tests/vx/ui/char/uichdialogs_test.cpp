// The select screen's dialogs: the delete dialog's name check and answers
// (the handler it shares with the mercenary roster), the two rename dialogs'
// button rules, requests and results, and the rename credits.
#include "vx/ui/char/uichdelete.h"
#include "vx/ui/char/uichrename.h"

#include <string>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "tests/vx/ui/account/dialog_parent.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/char/uiconfirmname.h"
#include "vx/ui/uinamecreator.h"

namespace ui_skin {
namespace {

using dialog_parent::FromChild;
using dialog_parent::Ids;
using dialog_parent::NetEvent;

// The name the dialogs are opened for unless a test passes another. The rows below vary its case,
// spacing and length to probe both the name check and the rule that a new name must differ.
constexpr char16_t NAME[] = u"Brom Kettle";

// Every test starts with empty account data, a fresh parent frame and requests held in the queue,
// so a test can count what a dialog sent and then play the answer itself.
class CharDialogTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        dialog_parent::LoadForms();
        m_parent = dialog_parent::Create();
        GcRequestTestHold(true);
        GcClearAccountData();
    }
    void TearDown() override {
        // Order matters: cancel whatever a test left queued, lift the hold, then run the
        // completions while the frames and account state still exist. Only then are the account
        // data and the skin fixture taken down.
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        GcClearAccountData();
        UiSkinFixture::TearDown();
    }
    // A dialog created as the select screen creates it: the address of the
    // name's address as create parameter.
    FrameId Dialog(FrameProc proc, const char16_t *name = NAME) {
        // The text and the pointer to it live in the fixture because the create parameter is a
        // pointer to a pointer, which must not refer to a temporary. Each call replaces both.
        m_name = name;
        m_address = m_name.c_str();
        // The dialog becomes child 15 of the parent. The tests look up that code afterwards to see
        // whether the dialog has closed itself.
        const FrameId dialog = FrameCreate(m_parent, 48, 15, proc, (void *)&m_address, nullptr);
        FrameSetRect(dialog, MathVec2{40, 40}, MathVec2{450, 400});
        return dialog;
    }
    static bool Enabled(FrameId dialog, i32 code) { return FrameIsEnabled(FrameGetChild(dialog, code)); }
    static void Click(FrameId dialog, i32 code) {
        FrameSendMessage(FrameGetChild(dialog, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // The change notification is sent by hand after the text is set, so the dialog recomputes its
    // buttons whether or not the setter notifies.
    static void Edit(FrameId dialog, i32 code, const char16_t *text) {
        CtlEditSetText(FrameGetChild(dialog, code), text);
        FromChild(dialog, code, CTL_EDIT_NOTIFY_CHANGED);
    }
    // Types a new name into a name creator, the last character as a key.
    static void Type(FrameId dialog, i32 code, const std::u16string &text) {
        // The edit sits one level deeper than the dialog's own children, inside the name creator.
        // The text must not be empty, since its last character is split off: "Brom Kettler" is set
        // as "Brom Kettle" and then receives an "r" key.
        const FrameId edit = FrameGetChild(FrameGetChild(dialog, code), NAME_CREATOR_CHILD_EDIT);
        CtlEditSetText(edit, text.substr(0, text.size() - 1).c_str());
        FrameMsgChar ch = {text.back(), 0, 0};
        IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &ch, nullptr);
    }
    // Clears the value list first, so a later call replaces the bought count instead of adding a
    // second entry.
    static void SetCredits(u16 bought) {
        ArrayClear(GcGetAccountState()->values);
        GcAccountValue value = {UI_CH_RENAME_ACCOUNT_VALUE_CREDITS, bought};
        ArrayAdd(GcGetAccountState()->values, value);
    }
    static GcRenameRecord Result(u32 error, const char16_t *oldName, const char16_t *newName) {
        GcRenameRecord record = {error, {}, {}};
        StrCopy(record.oldCharacterName, oldName, GC_CHARACTER_NAME_CHARS);
        StrCopy(record.newCharacterName, newName, GC_CHARACTER_NAME_CHARS);
        return record;
    }
    // Empties the queue as TearDown does, then holds requests again so the next table row starts
    // with none queued.
    void Drain() {
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        GcRequestTestHold(true);
    }

    FrameId m_parent = 0;
    std::u16string m_name;
    const char16_t *m_address = nullptr;
};

// Typing the name again, however spaced or cased, arms Delete; anything
// else (a one-letter entry, another name, a prefix) never does.
TEST_F(CharDialogTest, DeleteNeedsTheNameTypedAgain) {
    const FrameId dialog = Dialog(UiChDeleteProc);
    EXPECT_FALSE(Enabled(dialog, UI_CONFIRM_NAME_CHILD_CONFIRM));
    // The edit has the focus from the start, so the name can be typed without a click.
    EXPECT_EQ(FrameGetFocus(), FrameGetChild(dialog, UI_CONFIRM_NAME_CHILD_EDIT));
    // The dialog holds its own copy of the name.
    m_name.assign(u"Other Name");
    // All rows run on one dialog, so the button must also go back to disabled: the third row arms
    // it and "B" right after must disarm it. "Other Name" would pass only if the dialog still read
    // the caller's buffer, which the shorter text has just overwritten.
    struct Row {
        const char16_t *typed;
        bool enabled;
    } rows[] = {
        {u"Brom Kettle", true}, {u"  brom   KETTLE ", true}, {u"brom\tkettle", true}, {u"B", false},
        {u"Brom", false},       {u"Brom Kettles", false},   {u"", false},            {u"Other Name", false},
    };
    for (const Row &row : rows) {
        Edit(dialog, UI_CONFIRM_NAME_CHILD_EDIT, row.typed);
        EXPECT_EQ(Enabled(dialog, UI_CONFIRM_NAME_CHILD_CONFIRM), row.enabled) << &row - rows;
    }
}

TEST_F(CharDialogTest, DeleteAnswersAndCloses) {
    for (const i32 button : {UI_CONFIRM_NAME_CHILD_CONFIRM, UI_CONFIRM_NAME_CHILD_CANCEL}) {
        dialog_parent::s_heard.clear();
        std::u16string told;
        // The name is copied into a local string while the notification runs, so the check below
        // does not depend on the pointer once the dialog has closed.
        dialog_parent::s_onNotify = [&](const FrameMsgNotify &n) {
            if (n.notifyId == UI_CONFIRM_NAME_NOTIFY_CONFIRMED)
                told = (const char16_t *)n.param1;
        };
        const FrameId dialog = Dialog(UiChDeleteProc);
        // Typed in lower case on purpose: the confirmation must carry the character's name as the
        // dialog was given it, not the text of the edit.
        Edit(dialog, UI_CONFIRM_NAME_CHILD_EDIT, u"brom kettle");
        Click(dialog, button);
        const bool confirmed = button == UI_CONFIRM_NAME_CHILD_CONFIRM;
        EXPECT_EQ(Ids(), std::vector<u32>{confirmed ? UI_CONFIRM_NAME_NOTIFY_CONFIRMED
                                                     : UI_CONFIRM_NAME_NOTIFY_CANCELLED});
        EXPECT_EQ(told, confirmed ? NAME : u"");
        EXPECT_FALSE(FrameGetChild(m_parent, 15));
    }
    // The handler is static and captures a loop local by reference, so it must not outlive this
    // test.
    dialog_parent::s_onNotify = nullptr;
}

// Rename is armed by a valid new name that differs from the old one; the
// press sends the request behind the wait and disables the dialog.
TEST_F(CharDialogTest, RenameButtonAndRequest) {
    const FrameId dialog = Dialog(UiChRenameProc);
    EXPECT_TRUE(Enabled(dialog, UI_CH_RENAME_CHILD_CANCEL));
    EXPECT_FALSE(Enabled(dialog, UI_CH_RENAME_CHILD_RENAME));
    // The unchanged name is valid but not new, so the button stays disabled. One more letter is
    // enough to arm it.
    Type(dialog, UI_CH_RENAME_CHILD_NAME, NAME);
    EXPECT_FALSE(Enabled(dialog, UI_CH_RENAME_CHILD_RENAME));
    Type(dialog, UI_CH_RENAME_CHILD_NAME, u"Brom Kettler");
    EXPECT_TRUE(Enabled(dialog, UI_CH_RENAME_CHILD_RENAME));
    Click(dialog, UI_CH_RENAME_CHILD_RENAME);
    EXPECT_FALSE(FrameIsEnabled(dialog));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_CHILD_NAME)));
    EXPECT_TRUE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_WAIT));
    ASSERT_EQ(GcRequestQueueCount(), 1u);
    // Only the id bits of the kind are compared. The count is asserted first so that entry 0
    // exists.
    EXPECT_EQ(GcRequestTestGet(0)->m_kind & GC_KIND_ID_MASK, GC_KIND_RENAME_CHARACTER);
    // Cancel in the wait cancels the rename requests.
    FromChild(dialog, UI_CH_RENAME_CHILD_WAIT, 7);
    GcRequestTestHold(false);
    GcRunCompletions();
    EXPECT_EQ(GcRequestQueueCount(), 0u);
}

// The result of either dialog: 0 renames (the paid one spends a credit),
// 1 gives the dialog back, other codes show their error and keep it; a
// result for other names, or a short one, is not taken as this dialog's.
TEST_F(CharDialogTest, RenameResults) {
    // The last three flags give the dialog's fate: closed after a rename, still waiting, or given
    // back with or without an error. Foreign names leave it waiting, while the 40-byte record ends
    // the wait with an error although its names match.
    struct Row {
        bool paid;
        u32 error;
        const char16_t *oldName, *newName;
        u32 bytes;
        bool renamed, waiting, errorFrame;
    } rows[] = {
        {false, 0, NAME, u"Brom Kettler", 84, true, false, false},
        {false, GC_ERROR_CANCELLED, NAME, u"Brom Kettler", 84, false, false, false},
        {false, 31, NAME, u"Brom Kettler", 84, false, false, true},
        {false, 0, u"Ann Other", u"Brom Kettler", 84, false, true, false},
        {false, 0, NAME, u"Someone Else", 84, false, true, false},
        {false, 0, NAME, u"Brom Kettler", 40, false, false, true},
        {true, 0, NAME, u"Brom Kettler", 84, true, false, false},
        {true, 31, NAME, u"Brom Kettler", 84, false, false, true},
        {true, 0, NAME, u"Brom Kettlex", 84, false, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.paid << " " << row.error << " " << row.bytes);
        // Clearing also resets the renames used: the first paid row leaves one, and the next row
        // expects 0. The credits must therefore be set after it.
        GcClearAccountData();
        SetCredits(2);
        dialog_parent::s_heard.clear();
        UiChRenamed told = {};
        dialog_parent::s_onNotify = [&](const FrameMsgNotify &n) {
            if (n.notifyId == UI_CH_RENAME_NOTIFY_RENAMED)
                told = *(const UiChRenamed *)n.param1;
        };
        const FrameId dialog = Dialog(row.paid ? UiChPaidRenameProc : UiChRenameProc);
        // The name creator has its own code in each dialog, while the Rename button, wait and
        // error frame are looked up by the same codes in both.
        const i32 creator = row.paid ? UI_CH_PAID_RENAME_CHILD_NAME : UI_CH_RENAME_CHILD_NAME;
        if (row.paid)
            Edit(dialog, UI_CH_PAID_RENAME_CHILD_CONFIRM_EDIT, NAME);
        Type(dialog, creator, u"Brom Kettler");
        Click(dialog, UI_CH_RENAME_CHILD_RENAME);
        if (row.paid) {
            // The paid rename asks first.
            EXPECT_EQ(GcRequestQueueCount(), 0u);
            ASSERT_TRUE(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX));
            // The box's answer is what releases the request: the queue goes from 0 to 1 here.
            FromChild(dialog, UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX, 11);
        }
        ASSERT_EQ(GcRequestQueueCount(), 1u);
        const GcRenameRecord record = Result(row.error, row.oldName, row.newName);
        // The result goes straight to the dialog while its request is still held, so the row alone
        // decides the outcome. The size is passed apart from the record, which lets a row cut it
        // short.
        NetEvent(dialog, row.paid ? GC_EVENT_CHARACTER_RENAMED_PAID : GC_EVENT_CHARACTER_RENAMED, &record,
                 row.bytes);
        EXPECT_EQ(Ids(), row.renamed ? std::vector<u32>{UI_CH_RENAME_NOTIFY_RENAMED} : std::vector<u32>{});
        if (row.renamed) {
            EXPECT_EQ(std::u16string(told.oldName), NAME);
            EXPECT_EQ(std::u16string(told.newName), u"Brom Kettler");
            EXPECT_FALSE(FrameGetChild(m_parent, 15));
            // Only the paid rename counts as used; a free one leaves the count at 0.
            EXPECT_EQ(GcGetRenamesUsed(), row.paid ? 1u : 0u);
        } else {
            ASSERT_TRUE(FrameGetChild(m_parent, 15));
            EXPECT_EQ((bool)FrameGetChild(dialog, UI_CH_RENAME_CHILD_WAIT), row.waiting);
            EXPECT_EQ(FrameIsEnabled(dialog), !row.waiting);
            EXPECT_EQ((bool)FrameGetChild(dialog, UI_CH_RENAME_CHILD_ERROR), row.errorFrame);
            EXPECT_EQ(GcGetRenamesUsed(), 0u);
            // A dialog that was not renamed stays open, so it is removed here to free child code
            // 15 for the next row.
            FrameDestroy(dialog);
        }
        Drain();
    }
    dialog_parent::s_onNotify = nullptr;
}

// The paid rename needs the current name typed again, a new name that
// differs and a credit left: credits are those bought less those spent.
TEST_F(CharDialogTest, PaidRenameRules) {
    // The match flag depends on the retyped name alone, the enabled flag on all the conditions. In
    // the last row the name matches and a credit is left, yet the new name equals the old one, so
    // the button stays off.
    struct Row {
        u16 bought;
        u32 used;
        const char16_t *again, *newName;
        bool match, enabled;
    } rows[] = {
        {1, 0, u"brom  kettle", u"Brom Kettler", true, true},
        {0, 0, NAME, u"Brom Kettler", true, false},
        {2, 2, NAME, u"Brom Kettler", true, false},
        {1, 3, NAME, u"Brom Kettler", true, false},
        {1, 0, u"Brom", u"Brom Kettler", false, false},
        {1, 0, NAME, NAME, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.bought << " " << row.used);
        GcClearAccountData();
        SetCredits(row.bought);
        for (u32 i = 0; i < row.used; ++i)
            GcAddRenameUsed();
        // More spent than bought counts as none: 1 bought and 3 used gives 0, where a plain
        // unsigned subtraction would wrap to a huge number.
        EXPECT_EQ(UiChRenameCredits(), row.used > row.bought ? 0u : row.bought - row.used);
        const FrameId dialog = Dialog(UiChPaidRenameProc);
        EXPECT_FALSE(Enabled(dialog, UI_CH_RENAME_CHILD_RENAME));
        Edit(dialog, UI_CH_PAID_RENAME_CHILD_CONFIRM_EDIT, row.again);
        Type(dialog, UI_CH_PAID_RENAME_CHILD_NAME, row.newName);
        EXPECT_EQ(Enabled(dialog, UI_CH_RENAME_CHILD_RENAME), row.enabled);
        u32 image = 0;
        CtlImageListGetImage(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_MATCH_MARK), nullptr, &image);
        EXPECT_EQ(image, row.match ? UI_CH_PAID_RENAME_IMAGE_YES : UI_CH_PAID_RENAME_IMAGE_NO);
        CtlImageListGetImage(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_CREDIT_MARK), nullptr, &image);
        // The credit mark follows the credits alone, so with 2 bought and 2 used it shows no while
        // the match mark shows yes.
        EXPECT_EQ(image, UiChRenameCredits() ? UI_CH_PAID_RENAME_IMAGE_YES : UI_CH_PAID_RENAME_IMAGE_NO);
        FrameDestroy(dialog);
    }
}

} // namespace
} // namespace ui_skin
