// The change of the account's e-mail: the submit button's state, the local
// refusals in their order, the request with its wait and cancellation, the
// server's answers, the password's secrecy and its clearing after a
// refusal.
#include "vx/ui/account/actctlchangeemail.h"

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/framekey.h"
#include "tests/vx/ui/account/dialog_parent.h"
#include "tests/vx/ui/coded_dump.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/uierror.h"

namespace ui_skin {
namespace {

using dialog_parent::FromChild;
using dialog_parent::Ids;
using dialog_parent::NetEvent;

// SetUp puts this address in the account state, so it counts as the current one in the checks of
// LocalRefusals.
constexpr char16_t ACCOUNT[] = u"ann@kestrane.test";

// Drives the dialog with the request queue held: a submitted request stays queued, where a test
// can count it, inspect it or cancel it before any result arrives. Server answers are handed
// straight to the dialog instead.
class ChangeEmailTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        dialog_parent::LoadForms();
        m_parent = dialog_parent::Create();
        // The account state outlives the test, so its name is saved here and put back in TearDown.
        StrCopy(m_saved, GcGetAccountState()->accountName, GC_ACCOUNT_NAME_CHARS);
        StrCopy(GcGetAccountState()->accountName, ACCOUNT, GC_ACCOUNT_NAME_CHARS);
        GcRequestTestHold(true);
    }
    void TearDown() override {
        // The order matters: leftover requests are cancelled while still held, then the hold is
        // lifted and the completions run, all before the base fixture is torn down. Nothing queued
        // here reaches the next test.
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        StrCopy(GcGetAccountState()->accountName, m_saved, GC_ACCOUNT_NAME_CHARS);
        UiSkinFixture::TearDown();
    }
    FrameId Dialog() {
        const FrameId dialog = FrameCreate(m_parent, 0, 13, ActCtlChangeEmailProc, nullptr, u"Rename");
        FrameSetRect(dialog, MathVec2{40, 40}, MathVec2{400, 240});
        return dialog;
    }
    // One notification, from the password edit, is enough after setting all three texts, because
    // the dialog judges the button from all the fields and not from the one that changed.
    static void Fill(FrameId dialog, const char16_t *first, const char16_t *second, const char16_t *password) {
        CtlEditSetText(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_EMAIL1), first);
        CtlEditSetText(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_EMAIL2), second);
        CtlEditSetText(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_PASSWORD), password);
        // Setting a text is no typing: the edit's change is told as typing would.
        FromChild(dialog, CHANGE_EMAIL_CHILD_PASSWORD, CTL_EDIT_NOTIFY_CHANGED);
    }
    static bool SubmitEnabled(FrameId dialog) {
        return FrameIsEnabled(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_SUBMIT));
    }
    static void Submit(FrameId dialog) {
        FrameSendMessage(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_SUBMIT), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // The coded text of the message frame (child 10), "" when there is none.
    static std::string Message(FrameId dialog) {
        // An absent frame and an empty text both give "", so a test that must tell them apart
        // looks for the child itself.
        const FrameId frame = FrameGetChild(dialog, CHANGE_EMAIL_CHILD_MESSAGE);
        if (!frame)
            return "";
        // The text sits several levels down: message frame, its child 0, the text view in that,
        // and the view's page, which answers with the coded text.
        const FrameId page = CtlViewGetPage(FrameGetChild(FrameGetChild(frame, 0), DLG_MSG_CHILD_TEXT));
        CArray<char16_t> coded;
        FrameSendMessage(page, CTLTEXT_ML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? coded_dump::Dump(coded.m_data) : "";
    }
    static std::u16string Password(FrameId dialog) {
        char16_t text[128] = {};
        CtlEditGetText(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_PASSWORD), 128, text);
        return text;
    }
    FrameId m_parent = 0;
    char16_t m_saved[GC_ACCOUNT_NAME_CHARS] = {};
};

TEST_F(ChangeEmailTest, SubmitNeedsAllThreeFields) {
    const FrameId dialog = Dialog();
    EXPECT_FALSE(SubmitEnabled(dialog));
    // The button asks for non-empty fields and nothing more: x, y and z enable it although they
    // are neither addresses nor equal. Form and equality are checked on submit. The last row also
    // shows the button coming back after being disabled.
    struct Row {
        const char16_t *first, *second, *password;
        bool enabled;
    } rows[] = {
        {u"a@b.c", u"a@b.c", u"pw", true},
        {u"", u"a@b.c", u"pw", false},
        {u"a@b.c", u"", u"pw", false},
        {u"a@b.c", u"x", u"", false},
        {u"x", u"y", u"z", true},
    };
    for (const Row &row : rows) {
        Fill(dialog, row.first, row.second, row.password);
        EXPECT_EQ(SubmitEnabled(dialog), row.enabled)
            << (int)row.first[0] << " " << (int)row.second[0] << " " << (int)row.password[0];
    }
    // The password is cut at its limit, and the edit is a secret field for
    // the event recorder.
    const FrameId password = FrameGetChild(dialog, CHANGE_EMAIL_CHILD_PASSWORD);
    // The limit holds for a text set by code too, not just for typing.
    CtlEditSetText(password, std::u16string(120, u'x').c_str());
    EXPECT_EQ(CtlEditGetTextLength(password), CHANGE_EMAIL_PASSWORD_CHARS);
    EXPECT_TRUE(FrameTestStyles(password, CTL_EDIT_STYLE_PASSWORD));
    FrameSetFocus(password);
    EXPECT_TRUE(EventContextGetActive()->m_secretInput);
}

// Local checks, in order: the address's form, the current address (even
// when the second field differs), the second field; nothing is sent.
TEST_F(ChangeEmailTest, LocalRefusals) {
    // Rows that fail two checks show the order. The second is malformed and also differs from its
    // copy, yet gets 1276; the third is the current address with a different copy, and gets 317
    // rather than 316. The last differs from its copy by one capital, so the comparison is exact.
    struct Row {
        const char16_t *first, *second;
        const char *message;
    } rows[] = {
        {u"new@kestrane", u"new@kestrane", "1276{l1:\"new@kestrane\"}"},
        {u"no-at-sign.test", u"other", "1276{l1:\"no-at-sign.test\"}"},
        {ACCOUNT, u"different@kestrane.test", "317"},
        {u"new@kestrane.test", u"New@kestrane.test", "316"},
    };
    const FrameId dialog = Dialog();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        Fill(dialog, row.first, row.second, u"secret");
        Submit(dialog);
        EXPECT_EQ(Message(dialog), row.message);
        // The queue is held, so a request sent by mistake would still be counted here.
        EXPECT_EQ(GcRequestQueueCount(), 0u);
        // A local refusal leaves the dialog enabled under its message, unlike a server error,
        // which keeps it disabled until the message is dismissed.
        EXPECT_TRUE(FrameIsEnabled(dialog));
        // Read: the password is typed again, with the focus on it.
        FromChild(dialog, CHANGE_EMAIL_CHILD_MESSAGE, 6);
        EXPECT_FALSE(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_MESSAGE));
        EXPECT_EQ(Password(dialog), u"");
        EXPECT_EQ(FrameGetFocus(), FrameGetChild(dialog, CHANGE_EMAIL_CHILD_PASSWORD));
        // The cleared password disables the button again, which is why each row fills the whole
        // form anew.
        EXPECT_FALSE(SubmitEnabled(dialog));
    }
    EXPECT_TRUE(dialog_parent::s_heard.empty());
}

// A good form goes to the server behind the wait dialog; cancelling the
// wait cancels the e-mail request, and its result gives the dialog back.
TEST_F(ChangeEmailTest, RequestWaitAndCancel) {
    const FrameId dialog = Dialog();
    Fill(dialog, u"new@kestrane.test", u"new@kestrane.test", u"secret");
    Submit(dialog);
    EXPECT_EQ(Message(dialog), "");
    EXPECT_FALSE(FrameIsEnabled(dialog));
    ASSERT_TRUE(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_WAIT));
    ASSERT_EQ(GcRequestQueueCount(), 1u);
    // The kind field holds more than the id, so it is masked before comparing.
    EXPECT_EQ(GcRequestTestGet(0)->m_kind & GC_KIND_ID_MASK, GC_KIND_CHANGE_EMAIL);
    FromChild(dialog, CHANGE_EMAIL_CHILD_WAIT, 7);
    // While held, the cancelled request yields no result. Lifting the hold and running the
    // completions empties the queue, and the dialog is checked after the next pass.
    GcRequestTestHold(false);
    GcRunCompletions();
    EXPECT_EQ(GcRequestQueueCount(), 0u);
    Pass(0);
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_FALSE(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_WAIT));
    // A cancelled wait is not reported to the parent; the dialog stays open for another try.
    EXPECT_TRUE(dialog_parent::s_heard.empty());
    // Cancel tells the log-in frame.
    FrameSendMessage(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_CANCEL), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Ids(), std::vector<u32>{CHANGE_EMAIL_NOTIFY_CANCELLED});
}

TEST_F(ChangeEmailTest, ServerAnswers) {
    // Mirrors the reply's layout: 4 bytes of error and two addresses of 64 two-byte characters, 4
    // + 128 + 128 = 260 bytes. The new address therefore starts at byte 132, the offset read in
    // the notification below.
    struct Record {
        u32 error;
        char16_t oldEmail[64];
        char16_t newEmail[64];
    };
    static_assert(sizeof(Record) == CHANGE_EMAIL_RESULT_BYTES);
    // A reply of 100 bytes ends inside the old address, so error 0 alone does not make a success.
    // After a real success the dialog stays disabled and the parent is told; a cancelled request
    // shows no message and enables it again.
    struct Row {
        u32 error;
        u32 bytes;
        bool changed, errorFrame, enabled;
    } rows[] = {
        {0, CHANGE_EMAIL_RESULT_BYTES, true, false, false},
        {GC_ERROR_CANCELLED, CHANGE_EMAIL_RESULT_BYTES, false, false, true},
        {31, CHANGE_EMAIL_RESULT_BYTES, false, true, false},
        {0, 100, false, true, false}, // short: a lost reply, never a success
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.error << " " << row.bytes);
        dialog_parent::s_heard.clear();
        std::u16string told;
        dialog_parent::s_onNotify = [&](const FrameMsgNotify &n) {
            if (n.notifyId == CHANGE_EMAIL_NOTIFY_CHANGED)
                told = (const char16_t *)((const u8 *)n.param1 + 132);
        };
        const FrameId dialog = Dialog();
        Fill(dialog, u"new@kestrane.test", u"new@kestrane.test", u"secret");
        // Submitting first puts the dialog into its waiting state, which the answer must then end.
        Submit(dialog);
        Record record = {row.error, {}, {}};
        StrCopy(record.oldEmail, ACCOUNT, 64);
        StrCopy(record.newEmail, u"new@kestrane.test", 64);
        NetEvent(dialog, GC_EVENT_EMAIL_CHANGED, &record, row.bytes);
        EXPECT_FALSE(FrameGetChild(dialog, CHANGE_EMAIL_CHILD_WAIT));
        EXPECT_EQ(Ids(), row.changed ? std::vector<u32>{CHANGE_EMAIL_NOTIFY_CHANGED} : std::vector<u32>{});
        EXPECT_EQ(told, row.changed ? u"new@kestrane.test" : u"");
        EXPECT_EQ((bool)FrameGetChild(dialog, CHANGE_EMAIL_CHILD_MESSAGE), row.errorFrame);
        EXPECT_EQ(FrameIsEnabled(dialog), row.enabled);
        if (row.errorFrame) {
            FromChild(dialog, CHANGE_EMAIL_CHILD_MESSAGE, 6);
            EXPECT_TRUE(FrameIsEnabled(dialog));
            EXPECT_EQ(Password(dialog), u"");
        }
        // The submitted request is still queued, since the answer came by hand. The dialog goes
        // first, so the late cancellation finds no dialog to act on; then the hold is set again
        // for the next row.
        FrameDestroy(dialog);
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        GcRequestTestHold(true);
        Pass(0);
    }
    // The callback refers to a string local to the loop, so it must not outlive the test.
    dialog_parent::s_onNotify = nullptr;
}

} // namespace
} // namespace ui_skin
