// The account creation screen without a server: the e-mail page's checks,
// the pages and the buttons they enable, what the request takes from the
// page, and the password edits' secrecy for the event recorder.
#include "vx/ui/account/actcreate.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/frameclass.h"
#include "engine/gr/grtex.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/account/actcremail.h"

namespace ui_skin {
namespace actcreate_test {

// The e-mail page's four checks: which pass, as bits in check order.
TEST(ActCrEmailChecks, EachRowPassesOnItsOwnCondition) {
    const struct {
        const char16_t *email, *emailVerify, *password, *passwordVerify;
        u32 passed;
    } cases[] = {
        {u"ann@example.com", u"ann@example.com", u"seven77", u"seven77", 0xF},
        {u"ann@example.com", u"ann@example.com", u"six666", u"six666", 0x3}, // six characters are too few
        {u"ann@example.com", u"Ann@example.com", u"seven77", u"seven77", 0xD}, // the copy compares exactly
        {u"Ann@Example.com", u"Ann@Example.com", u"seven77", u"seven77", 0xF}, // the address itself may use capitals
        {u"ann@example", u"ann@example", u"seven77", u"seven77", 0xC},         // no dot after the '@'
        {u"", u"", u"", u"", 0x0},
        {u"ann@example.com", u"ann@example.com", u"seven77", u"seven78", 0x7},
        {u"ann@example.com", u"ann@example.com", u"six666", u"six666", 0x3}, // an equal copy of a short one fails too
    };
    for (const auto &c : cases)
        EXPECT_EQ(ActCrEmailValidate(c.email, c.emailVerify, c.password, c.passwordVerify), c.passed)
            << std::string(c.email, c.email + std::char_traits<char16_t>::length(c.email));
}

std::vector<u32> s_closed;
int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId == ACT_CREATE_NOTIFY_CLOSED)
        s_closed.push_back(((const FrameMsgNotify *)msg)->childCode);
    return FrameCallBaseProc(hdr, msg, out);
}

class ActCreateTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        s_closed.clear();
        m_parent = Create(0, 0, Parent, nullptr, {0, 0, (float)W, (float)H}, 80);
    }
    // The pages' art loads on the file threads: the archive closes only
    // once those reads are done.
    void TearDown() override {
        for (u32 i = 0; i < 5000 && IGrTextureFileGetPendingCount(); ++i) {
            Settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        UiSkinFixture::TearDown();
    }
    FrameId Screen(const i32 *territory) {
        const FrameId screen = FrameCreate(m_parent, 0, 1, ActCreateProc, (void *)territory, nullptr);
        IFrameLayoutPass();
        return screen;
    }
    static u32 State(FrameId screen) {
        u32 state = 0;
        FrameSendMessage(screen, ACT_CREATE_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    static void Click(FrameId button) { FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr); }
    static void Type(FrameId edit, const std::u16string &text) {
        for (char16_t c : text) {
            FrameMsgChar ch = {c, 0, 0};
            IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &ch, nullptr);
        }
    }
    static bool Shown(FrameId screen, i32 code) {
        const FrameId child = FrameGetChild(screen, code);
        return child && FrameIsShown(child);
    }
    static u32 Image(FrameId page, u32 check) {
        HFrameImageList list = nullptr;
        u32 index = 0;
        CtlImageListGetImage(FrameGetChild(page, ACT_CR_EMAIL_ERROR_IMAGE_FIRST + (i32)check), &list, &index);
        return list ? index : 0xFFFF;
    }
    // The screen on its e-mail page.
    FrameId OnEmailPage() {
        const FrameId screen = Screen(nullptr);
        Click(FrameGetChild(FrameGetChild(screen, ACT_CREATE_LOGIN), ACT_CREATE_LOGIN_CREATE));
        Click(FrameGetChild(screen, ACT_CREATE_NEXT));
        return screen;
    }
    FrameId m_parent = 0;
};

TEST_F(ActCreateTest, TerritoryFromTheParameter) {
    const struct {
        const i32 *param;
        i32 stored;
    } cases[] = {{nullptr, 0}, {new i32(-1), 0}, {new i32(4), 4}};
    for (const auto &c : cases) {
        const FrameId screen = Screen(c.param);
        i32 territory = 99;
        FrameSendMessage(screen, ACT_CREATE_MSG_GET_TERRITORY, nullptr, &territory);
        EXPECT_EQ(territory, c.stored);
        EXPECT_TRUE(FrameTestStyles(screen, 0x80)) << "the screen takes its parent's rectangle";
        FrameDestroy(screen);
        delete c.param;
    }
}

// The start page enables "BtnNext" only once the player chose to create;
// "BtnNext" and "BtnPrev" walk the two pages and each page shows its own
// children.
TEST_F(ActCreateTest, PagesAndTheirButtons) {
    const FrameId screen = Screen(nullptr);
    EXPECT_EQ(State(screen), (u32)ACT_CREATE_STATE_START);
    for (i32 code : {ACT_CREATE_BOTTOM_BAR, ACT_CREATE_CANCEL, ACT_CREATE_LOGIN, ACT_CREATE_NEXT, ACT_CREATE_TOP_BAR})
        EXPECT_TRUE(Shown(screen, code)) << code;
    for (i32 code : {ACT_CREATE_EMAIL, ACT_CREATE_CREATE, ACT_CREATE_PREV})
        EXPECT_FALSE(Shown(screen, code)) << code;
    const FrameId next = FrameGetChild(screen, ACT_CREATE_NEXT);
    EXPECT_FALSE(FrameIsEnabled(next));
    Click(next);
    EXPECT_EQ(State(screen), (u32)ACT_CREATE_STATE_START) << "a disabled Next goes nowhere";

    Click(FrameGetChild(FrameGetChild(screen, ACT_CREATE_LOGIN), ACT_CREATE_LOGIN_CREATE));
    EXPECT_TRUE(FrameIsEnabled(next));
    Click(next);
    EXPECT_EQ(State(screen), (u32)ACT_CREATE_STATE_EMAIL);
    for (i32 code : {ACT_CREATE_EMAIL, ACT_CREATE_CREATE, ACT_CREATE_PREV, ACT_CREATE_BOTTOM_BAR})
        EXPECT_TRUE(Shown(screen, code)) << code;
    for (i32 code : {ACT_CREATE_CANCEL, ACT_CREATE_LOGIN, ACT_CREATE_NEXT})
        EXPECT_FALSE(Shown(screen, code)) << code;
    const FrameId page = FrameGetChild(screen, ACT_CREATE_EMAIL);
    EXPECT_TRUE(FrameIsDescendant(page, FrameGetFocus())) << "the e-mail page takes the focus";
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(screen, ACT_CREATE_CREATE)));

    Click(FrameGetChild(screen, ACT_CREATE_PREV));
    EXPECT_EQ(State(screen), (u32)ACT_CREATE_STATE_START);
    EXPECT_FALSE(Shown(screen, ACT_CREATE_EMAIL));
    Click(next);
    EXPECT_EQ(State(screen), (u32)ACT_CREATE_STATE_EMAIL) << "Back leaves Next leading to the page left";
}

// Typing runs the four checks: each marker shows its check, and "BtnCreate"
// is enabled exactly while all four pass. A click on an error text focuses
// its edit.
TEST_F(ActCreateTest, ChecksMarkTheirRowsAndGateTheCreateButton) {
    const FrameId screen = OnEmailPage();
    const FrameId page = FrameGetChild(screen, ACT_CREATE_EMAIL);
    const FrameId create = FrameGetChild(screen, ACT_CREATE_CREATE);
    for (u32 i = 0; i < ACT_CR_CHECKS; ++i)
        EXPECT_EQ(Image(page, i), ACT_CR_IMAGE_INVALID) << i;
    Type(FrameGetChild(page, ACT_CR_EMAIL_EDIT), u"ann@example.com");
    EXPECT_EQ(Image(page, ACT_CR_CHECK_EMAIL), ACT_CR_IMAGE_VALID);
    EXPECT_EQ(Image(page, ACT_CR_CHECK_EMAIL_VERIFY), ACT_CR_IMAGE_INVALID);
    Type(FrameGetChild(page, ACT_CR_EMAIL_VERIFY_EDIT), u"ann@example.com");
    Type(FrameGetChild(page, ACT_CR_PASSWORD_EDIT), u"abcdef");
    EXPECT_EQ(Image(page, ACT_CR_CHECK_PASSWORD), ACT_CR_IMAGE_INVALID);
    Type(FrameGetChild(page, ACT_CR_PASSWORD_EDIT), u"g");
    Type(FrameGetChild(page, ACT_CR_PASSWORD_VERIFY_EDIT), u"abcdefg");
    for (u32 i = 0; i < ACT_CR_CHECKS; ++i)
        EXPECT_EQ(Image(page, i), ACT_CR_IMAGE_VALID) << i;
    EXPECT_TRUE(FrameIsEnabled(create));
    Type(FrameGetChild(page, ACT_CR_PASSWORD_VERIFY_EDIT), u"x");
    EXPECT_EQ(Image(page, ACT_CR_CHECK_PASSWORD_VERIFY), ACT_CR_IMAGE_INVALID);
    EXPECT_FALSE(FrameIsEnabled(create));

    FrameMsgMouse mouse = {};
    const i32 error = ACT_CR_EMAIL_ERROR_TEXT_FIRST + (i32)ACT_CR_CHECK_PASSWORD;
    FrameMsgNotify down = {FrameGetChild(page, error), error, FRAME_NOTIFY_MOUSE_DOWN, (unsigned_ptr)&mouse, 0};
    IFrameSendMessage(IFrameFromId(page), FRAME_MSG_NOTIFY, &down, nullptr);
    EXPECT_EQ(FrameGetFocus(), FrameGetChild(page, ACT_CR_PASSWORD_EDIT));

    // The page's record: the address and the password as typed.
    ActCrEmailRecord record = {};
    FrameSendMessage(page, ACT_CR_EMAIL_MSG_GET_RECORD, nullptr, &record);
    EXPECT_EQ(std::u16string(record.email), u"ann@example.com");
    EXPECT_EQ(std::u16string(record.password), u"abcdefg");
}

// Both password edits are secret: while one holds the focus the event
// recorder keeps only '*' for what is typed.
TEST_F(ActCreateTest, PasswordEditsAreSecretForTheRecorder) {
    const FrameId page = FrameGetChild(OnEmailPage(), ACT_CREATE_EMAIL);
    for (i32 code : {ACT_CR_PASSWORD_EDIT, ACT_CR_PASSWORD_VERIFY_EDIT}) {
        const FrameId edit = FrameGetChild(page, code);
        EXPECT_TRUE(FrameTestStyles(edit, CTL_EDIT_STYLE_PASSWORD)) << code;
        FrameSetFocus(edit);
        EXPECT_TRUE(EventContextGetActive()->m_secretInput) << code;
    }
    FrameSetFocus(FrameGetChild(page, ACT_CR_EMAIL_EDIT));
    EXPECT_FALSE(EventContextGetActive()->m_secretInput);
}

// Cancel closes: the parent hears it once and the screen fades away and is
// gone when the fade ends.
TEST_F(ActCreateTest, CancelClosesOnceAndTheScreenGoes) {
    const FrameId screen = Screen(nullptr);
    const FrameId cancel = FrameGetChild(screen, ACT_CREATE_CANCEL);
    Click(cancel);
    Click(cancel);
    EXPECT_EQ(s_closed, std::vector<u32>{1});
    for (u32 i = 0; i < 40 && FrameIsValid(screen); ++i) {
        Pass(16);
        FrameContentUpdate(0.016f);
    }
    EXPECT_FALSE(FrameIsValid(screen));
}

} // namespace actcreate_test
} // namespace ui_skin
