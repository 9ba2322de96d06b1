// The portal's secondary authentication, with the portal library's fake:
// the prompt by request kind, the help link's address, the code and the
// trust box handed to the portal, cancelling, and the log-in result that
// closes it (the cancel button stays for the errors that let the player
// go on).
#include "vx/ui/account/actdlgsecondaryauth.h"

#include <string>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltextml.h"
#include "base/services/url.h"
#include "platform/control/portal_control.h"
#include "tests/vx/net/cli/portal_fake.h"
#include "tests/vx/ui/account/dialog_parent.h"
#include "tests/vx/ui/coded_dump.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"

namespace ui_skin {
namespace {

using dialog_parent::FromChild;
using dialog_parent::Ids;
using dialog_parent::NetEvent;

// Each test builds its dialogs under one recording parent frame, with the portal library replaced
// by a fake whose call log shows what the dialog asked of it.
class SecondaryAuthTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        m_parent = dialog_parent::Create();
        // The parent covers the whole W by H screen, so a dialog centred in it has its middle at W
        // / 2 and H / 2.
        FrameSetRect(m_parent, MathVec2{0, 0}, MathVec2{(float)W, (float)H});
        PortalFakeReset();
        // The standing registration is taken off before the fake's functions go in, and TearDown
        // undoes the two in reverse order. PortalLoad comes last because it has to find the fake.
        PortalControlSetRegistered(false);
        PortalFakeRegister(PORTAL_FUNCTIONS);
        u32 fatal = 0;
        ASSERT_EQ(PortalLoad(nullptr, &fatal), 1u);
    }
    void TearDown() override {
        // The watchdog is stopped while the portal is still loaded, and the fake's functions are
        // withdrawn only after the unload.
        GcLoginStopPortalWatchdog();
        PortalUnload();
        PortalFakeUnregister();
        PortalControlSetRegistered(true);
        UiSkinFixture::TearDown();
    }
    FrameId Dialog(u32 kind) {
        // The kind travels by value inside the creation pointer. The layout pass then runs at
        // once, so that callers can read the dialog's measured rectangle.
        const FrameId dialog = FrameCreate(m_parent, 0, 16, ActDlgSecondaryAuthProc, (void *)(unsigned_ptr)kind, nullptr);
        IFrameLayoutPass();
        return dialog;
    }
    // Returns the text as a readable dump: the text id, followed by any parameters in braces. A
    // text with nothing set gives an empty string, and m_data is not touched.
    static std::string Coded(FrameId text) {
        CArray<char16_t> coded;
        FrameSendMessage(text, CTLTEXT_ML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? coded_dump::Dump(coded.m_data) : "";
    }
    static bool Enabled(FrameId dialog, i32 code) { return FrameIsEnabled(FrameGetChild(dialog, code)); }
    FrameId m_parent = 0;
};

TEST_F(SecondaryAuthTest, PromptByKindHelpAddressAndPlace) {
    char url[URL_MAX_CHARS];
    UrlGet(10, URL_MAX_CHARS, url);
    for (u32 kind : {0u, 3u, SECONDARY_AUTH_KIND_AUTHENTICATOR}) {
        const FrameId dialog = Dialog(kind);
        EXPECT_EQ(Coded(FrameGetChild(dialog, SECONDARY_AUTH_CHILD_PROMPT)),
                  kind == SECONDARY_AUTH_KIND_AUTHENTICATOR ? "99707" : "88922")
            << kind;
        // The expected address comes from the same UrlGet lookup, so the test pins the l1
        // parameter without fixing the address itself.
        EXPECT_EQ(Coded(FrameGetChild(dialog, SECONDARY_AUTH_CHILD_HELP)), "100278{l1:\"" + std::string(url) + "\"}");
        // Centred on the screen at its measured size.
        MathRect rect;
        FrameGetFrameRect(&rect, dialog);
        // Dialog() sets no rectangle, so both the size and the place come from the dialog's own
        // layout.
        EXPECT_FLOAT_EQ(rect.x1 - rect.x0, SECONDARY_AUTH_WIDTH);
        EXPECT_FLOAT_EQ(rect.y1 - rect.y0, SECONDARY_AUTH_HEIGHT);
        EXPECT_FLOAT_EQ((rect.x0 + rect.x1) / 2, W / 2.0f);
        EXPECT_FLOAT_EQ((rect.y0 + rect.y1) / 2, H / 2.0f);
        FrameDestroy(dialog);
    }
}

// The code (at most 8 characters) and the trust box go to the portal; the
// link opens the account page; cancel tells the log-in frame at once.
TEST_F(SecondaryAuthTest, SubmitLinkAndCancel) {
    const FrameId dialog = Dialog(0);
    const FrameId trust = FrameGetChild(dialog, SECONDARY_AUTH_CHILD_TRUST);
    u32 checked = 0;
    FrameSendMessage(trust, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    // The box starts checked, so the single click below clears it, which is the 0 at the end of
    // the portal call.
    EXPECT_EQ(checked, 1u);
    // Ten characters go in and the portal gets 12345678; the last two are dropped.
    CtlEditSetText(FrameGetChild(dialog, SECONDARY_AUTH_CHILD_CODE), u"1234567890");
    FrameSendMessage(trust, CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(FrameGetChild(dialog, SECONDARY_AUTH_CHILD_SUBMIT), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(PortalFakeCalls().back(), "PortalLoginSecondaryAuth 12345678 0");
    // Submit is disabled once the code is sent, so a second click cannot send it again. The parent
    // has heard nothing yet, because sending does not close the dialog.
    EXPECT_FALSE(Enabled(dialog, SECONDARY_AUTH_CHILD_SUBMIT));
    EXPECT_TRUE(dialog_parent::s_heard.empty());

    FromChild(dialog, SECONDARY_AUTH_CHILD_HELP, CTLTEXT_ML_NOTIFY_LINK, 1);
    char url[URL_MAX_CHARS];
    UrlGet(10, URL_MAX_CHARS, url);
    EXPECT_EQ(dialog_parent::s_urls, std::vector<std::string>{url});

    FrameSendMessage(FrameGetChild(dialog, SECONDARY_AUTH_CHILD_CANCEL), CTLBTN_MSG_CLICK, nullptr, nullptr);
    // Ids holds exactly one notification, which also shows that neither submitting nor the link
    // told the parent anything.
    EXPECT_EQ(Ids(), std::vector<u32>{SECONDARY_AUTH_NOTIFY_CLOSED});
    EXPECT_FALSE(Enabled(dialog, SECONDARY_AUTH_CHILD_CANCEL));
}

TEST_F(SecondaryAuthTest, LogInResultClosesIt) {
    struct Row {
        u32 error;
        // The payload size reported with the event, which may be less than the four bytes of the
        // error it points to.
        u32 bytes;
        bool cancelStays;
    } rows[] = {
        {0, 4, false}, {42, 4, true}, {49, 4, true}, {241, 4, true}, {244, 4, true}, {45, 4, false},
        {42, 2, false}, // a short result is a lost reply
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.error << " " << row.bytes);
        dialog_parent::s_heard.clear();
        const FrameId dialog = Dialog(0);
        // The same payload under another event kind must be ignored; only GC_EVENT_LOGIN below may
        // close the dialog.
        NetEvent(dialog, GC_EVENT_VALIDATION_SENT, &row.error, row.bytes);
        EXPECT_TRUE(dialog_parent::s_heard.empty()) << "not the log-in";
        NetEvent(dialog, GC_EVENT_LOGIN, &row.error, row.bytes);
        EXPECT_EQ(Ids(), std::vector<u32>{SECONDARY_AUTH_NOTIFY_CLOSED});
        // Error 42 in four bytes leaves cancel enabled, while 42 in two bytes disables it, since a
        // short payload is not read as that error. Every row closes the dialog, including the
        // successful one.
        EXPECT_EQ(Enabled(dialog, SECONDARY_AUTH_CHILD_CANCEL), row.cancelStays);
        FrameDestroy(dialog);
    }
}

} // namespace
} // namespace ui_skin
