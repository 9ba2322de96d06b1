// The e-mail validation error: the account it names, what each link and
// the button tell the log-in frame, and the resend of the validation mail
// with its wait, its cancellation (the resend request is the one
// cancelled) and the server's answers.
#include "vx/ui/account/actdlgvalidationerror.h"

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "tests/vx/ui/account/dialog_parent.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/account/actdlglogin.h"
#include "vx/ui/dialog/dlgnetwait.h"

namespace ui_skin {
namespace {

using dialog_parent::FromChild;
using dialog_parent::Ids;
using dialog_parent::NetEvent;

// Requests are held in the queue, so a test can count them and choose when they complete, or hand
// the dialog an answer of its own through NetEvent.
class ValidationErrorTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        m_parent = dialog_parent::Create();
        StrCopy(m_reply.accountName, u"ann@kestrane.test", GC_ACCOUNT_NAME_CHARS);
        GcRequestTestHold(true);
    }
    void TearDown() override {
        // Whatever a test left queued is cancelled, released and completed here, before the base
        // class tears down, so nothing carries over to the next test.
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        UiSkinFixture::TearDown();
    }
    FrameId Dialog(u32 status = NET_MAIL_VALIDATION_REJECTED) {
        // The dialog is given the address of m_login, which in turn points to m_reply. Both are
        // members so that they outlive this call; a second call overwrites the record the first
        // dialog was given.
        m_login = {&m_reply, status};
        const FrameId dialog = FrameCreate(m_parent, 0, 14, ActDlgValidationErrorProc, &m_login, nullptr);
        FrameSetRect(dialog, MathVec2{40, 40}, MathVec2{400, 240});
        return dialog;
    }
    GcLoginRecord m_reply = {};
    LoginDialogResult m_login = {};
    FrameId m_parent = 0;
};

TEST_F(ValidationErrorTest, LinksAndButtonTellTheLogInFrame) {
    const FrameId dialog = Dialog(NET_MAIL_VALIDATION_RETURNED);
    CArray<char16_t> coded;
    FrameSendMessage(FrameGetChild(dialog, VALIDATION_CHILD_ACCOUNT), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    // This must stop the test on an empty text, because the next line builds a string from m_data.
    ASSERT_GT(coded.Count(), 0u);
    EXPECT_EQ(std::u16string(coded.m_data), std::u16string(TextEncodeIdParams(334, TEXT_PARAM_STR1, u"ann@kestrane.test", 0)));
    // The last two rows send other notifications from children that do have an action, and the
    // parent must hear nothing: the dialog has to check the notification id as well as the child.
    struct Row {
        i32 code;
        u32 notifyId;
        std::vector<u32> told;
    } rows[] = {
        {VALIDATION_CHILD_CHANGE, CTLTEXT_ML_NOTIFY_LINK, {VALIDATION_NOTIFY_CHANGE_EMAIL}},
        {VALIDATION_CHILD_CONTINUE, CTLTEXT_ML_NOTIFY_LINK, {VALIDATION_NOTIFY_CONTINUE}},
        {VALIDATION_CHILD_CANCEL, CTLBTN_NOTIFY_CLICKED, {VALIDATION_NOTIFY_CANCEL}},
        {VALIDATION_CHILD_CONTINUE, CTLTEXT_ML_NOTIFY_DECODED, {}},
        {VALIDATION_CHILD_CANCEL, CTLBTN_NOTIFY_CHECKED, {}},
    };
    for (const Row &row : rows) {
        dialog_parent::s_heard.clear();
        FromChild(dialog, row.code, row.notifyId, 1);
        EXPECT_EQ(Ids(), row.told) << row.code << " " << row.notifyId;
    }
    // The real button, clicked.
    dialog_parent::s_heard.clear();
    // The rows above inject the notification; this click goes through the button itself and must
    // end in the same single message.
    FrameSendMessage(FrameGetChild(dialog, VALIDATION_CHILD_CANCEL), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Ids(), std::vector<u32>{VALIDATION_NOTIFY_CANCEL});
}

// Sending again waits behind the network-wait dialog; its cancel button
// cancels the resend request itself, whose result enables the dialog.
TEST_F(ValidationErrorTest, ResendWaitsAndCancelsItsOwnRequest) {
    const FrameId dialog = Dialog();
    FromChild(dialog, VALIDATION_CHILD_RESEND, CTLTEXT_ML_NOTIFY_LINK, 1);
    EXPECT_FALSE(FrameIsEnabled(dialog));
    const FrameId wait = FrameGetChild(dialog, VALIDATION_CHILD_WAIT);
    ASSERT_TRUE(wait);
    EXPECT_TRUE(FrameHasClass(wait, DlgNetCancelProc));
    ASSERT_EQ(GcRequestQueueCount(), 1u);
    // The kind word carries more than the id, so it is masked before the comparison.
    EXPECT_EQ(GcRequestTestGet(0)->m_kind & GC_KIND_ID_MASK, GC_KIND_RESEND_VALIDATION);
    // A second link press while waiting asks nothing more.
    FromChild(dialog, VALIDATION_CHILD_RESEND, CTLTEXT_ML_NOTIFY_LINK, 1);
    EXPECT_EQ(GcRequestQueueCount(), 1u);

    // Notification 7 from the wait dialog is its cancel. It disables the wait dialog, which stays
    // up until the cancelled request completes.
    FromChild(dialog, VALIDATION_CHILD_WAIT, 7);
    EXPECT_FALSE(FrameIsEnabled(wait));
    // With the hold off, the cancelled request can complete and its result reaches the dialog,
    // which removes the wait and becomes usable again. The parent is not told of a cancelled
    // resend.
    GcRequestTestHold(false);
    GcRunCompletions();
    EXPECT_EQ(GcRequestQueueCount(), 0u);
    Pass(0);
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_FALSE(FrameGetChild(dialog, VALIDATION_CHILD_WAIT));
    EXPECT_TRUE(dialog_parent::s_heard.empty());
}

TEST_F(ValidationErrorTest, ServerAnswersToTheResend) {
    const FrameId dialog = Dialog();
    // All rows run on the same dialog, so each turn has to undo what the one before left behind.
    struct Row {
        u32 error;
        u32 bytes;
        std::vector<u32> told;
        bool errorFrame;
        bool enabled;
    } rows[] = {
        {0, 4, {VALIDATION_NOTIFY_MAIL_SENT}, false, false},
        {GC_ERROR_CANCELLED, 4, {}, false, true},
        {9, 4, {}, true, false},
        {0, 2, {}, true, false}, // a short payload is a failed request, not a success
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.error << " " << row.bytes);
        dialog_parent::s_heard.clear();
        // A successful resend leaves the dialog disabled, so it is enabled again before the next
        // row.
        FrameEnable(dialog, 1);
        FromChild(dialog, VALIDATION_CHILD_RESEND, CTLTEXT_ML_NOTIFY_LINK, 1);
        // The answer is injected while the real request is still held in the queue, so the row
        // alone decides the outcome.
        NetEvent(dialog, GC_EVENT_VALIDATION_SENT, &row.error, row.bytes);
        EXPECT_EQ(Ids(), row.told);
        EXPECT_FALSE(FrameGetChild(dialog, VALIDATION_CHILD_WAIT));
        EXPECT_EQ((bool)FrameGetChild(dialog, VALIDATION_CHILD_ERROR), row.errorFrame);
        // Only the cancelled resend gives the dialog back at once. After success it stays
        // disabled, and after a failure it waits behind the error frame.
        EXPECT_EQ(FrameIsEnabled(dialog), row.enabled);
        // Another event of the kind, after the answer, is not the dialog's.
        NetEvent(dialog, GC_EVENT_VALIDATION_SENT, &row.error, 4);
        // In the first row, acting on the repeated event would show up as a second
        // VALIDATION_NOTIFY_MAIL_SENT.
        EXPECT_EQ(Ids(), row.told);
        if (row.errorFrame) {
            // Read: the dialog comes back for another try.
            FromChild(dialog, VALIDATION_CHILD_ERROR, 6);
            EXPECT_TRUE(FrameIsEnabled(dialog));
            // The test removes the error frame itself, so that the next row's check for one starts
            // from none.
            FrameDestroy(FrameGetChild(dialog, VALIDATION_CHILD_ERROR));
        }
        // The row's real request is still queued, since the injected answer did not consume it. It
        // is flushed here, and the hold goes back on for the next row.
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        GcRequestTestHold(true);
        Pass(0);
    }
    // The error frame's second answer sends again.
    const u32 refused = 9;
    FromChild(dialog, VALIDATION_CHILD_RESEND, CTLTEXT_ML_NOTIFY_LINK, 1);
    NetEvent(dialog, GC_EVENT_VALIDATION_SENT, &refused, 4);
    // The refused resend's own request is still held, so the retry is measured against this count
    // and not against a fixed number.
    const u32 queued = GcRequestQueueCount();
    // Where answer 6 only gives the dialog back, 7 replaces the error frame with a new wait and
    // queues exactly one more request.
    FromChild(dialog, VALIDATION_CHILD_ERROR, 7);
    EXPECT_TRUE(FrameGetChild(dialog, VALIDATION_CHILD_WAIT));
    EXPECT_FALSE(FrameGetChild(dialog, VALIDATION_CHILD_ERROR));
    EXPECT_EQ(GcRequestQueueCount(), queued + 1);
}

using ValidationErrorDeathTest = ValidationErrorTest;

// The creation runs in a child process, so the failed assertion ends that process and not the test
// run. Status 0 is refused, while the tests above create the dialog with both the rejected and the
// returned status.
TEST_F(ValidationErrorDeathTest, OnlyForAFailedValidation) {
    EXPECT_DEATH(Dialog(0), "login.emailStatus == NET_MAIL_VALIDATION_REJECTED");
}

} // namespace
} // namespace ui_skin
