// Golden pictures of the log-in screen drawn from the asset pack's form,
// art and texts: the screen as it opens (logo, log-in dialog, bottom bar
// with the hide-interface box and the options button), and the agreement
// and the matrix card that follow a log-in when the reply asks for them.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/random.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/framerect.h"
#include "engine/gr/grtex.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assets_root.h"
#include "vx/const/const.h"
#include "vx/net/cli/gclogin.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/account/actctlchangeemail.h"
#include "vx/ui/account/actdlgchooseacct.h"
#include "vx/ui/account/actdlgeula.h"
#include "vx/ui/account/actdlglogin.h"
#include "vx/ui/account/actdlgsecondaryauth.h"
#include "vx/ui/account/actdlgvalidationerror.h"
#include "vx/ui/account/actfrlogin.h"
#include "vx/ui/account/actmatrixcard.h"

namespace login_golden_test {
namespace {

using ui_screen::ScreenFixture;

constexpr i32 HOME = 3;
// The screen the log-in screen's form is laid out for.
constexpr u32 SCREEN_W = 800, SCREEN_H = 600;

class LoginGolden : public ScreenFixture {
protected:
    LoginGolden() : ScreenFixture(SCREEN_W, SCREEN_H) {}
    void SetUp() override {
        ScreenFixture::SetUp();
        char16_t forms[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::ROOT_FILE_FORMS, forms);
        FrameLoadForms(forms);
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        GcTestSetHomeRegion(HOME);
        m_frame = FrameCreate(0, 0, 1, ActFrLoginProc, (void *)u"player@kestrane.test", u"Login");
        FillScreen(m_frame);
    }
    void TearDown() override {
        FrameDestroy(m_frame);
        GcTestSetHomeRegion(0);
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }
    // The log-in dialog reports the server accepted the log-in.
    void LogIn(bool currentAgreement, u32 matrix) {
        m_reply = {};
        const u32 version = ConstEulaGet(HOME)->version;
        m_reply.loginByte = (u8)(currentAgreement ? version : version + 1);
        m_reply.extraPresent = matrix;
        m_reply.extra[0] = 0;
        m_reply.extra[1] = 40;
        m_reply.extra[2] = 80;
        LoginDialogResult result = {&m_reply, 0};
        const i32 code = LOGIN_FRAME_DIALOG_FIRST + DLG_LOGIN;
        FrameMsgNotify n = {FrameGetChild(m_frame, code), code, 6, (unsigned_ptr)&result, 0};
        IFrameSendMessage(IFrameFromId(m_frame), FRAME_MSG_NOTIFY, &n, nullptr);
    }
    // The picture once every text and texture the screen asked for is in:
    // art is read on the file system's threads, so how long that takes is
    // the machine's business, not the picture's.
    void Shoot(golden::Image *picture) {
        SettleUntil([] { return IGrTextureFileGetPendingCount() == 0; });
        // The matrix card's keypad shuffles its keys at every layout, and
        // how many layouts the texts' arrival caused varies: one more from
        // a known seed puts the same keys in the same places every run.
        if (const FrameId card = FrameGetChild(m_frame, LOGIN_FRAME_DIALOG_FIRST + DLG_MATRIX_CARD)) {
            RandomSeed(1, 2);
            FrameInvalidateLayout(FrameGetChild(card, MATRIX_CHILD_KEYPAD));
        }
        Frame(300, nullptr, false);
        Frame(0, picture);
    }

    FrameId m_frame = 0;
    GcLoginRecord m_reply = {};
};

TEST_F(LoginGolden, LogInScreen) {
    golden::Image picture;
    Shoot(&picture);
    EXPECT_TRUE(golden::Match("login_screen", picture));
}

TEST_F(LoginGolden, Agreement) {
    LogIn(false, 0);
    ASSERT_NE(FrameGetChild(m_frame, LOGIN_FRAME_DIALOG_FIRST + DLG_EULA), 0u);
    golden::Image picture;
    Shoot(&picture);
    EXPECT_TRUE(golden::Match("login_agreement", picture));
}

TEST_F(LoginGolden, MatrixCard) {
    LogIn(true, 1);
    ASSERT_NE(FrameGetChild(m_frame, LOGIN_FRAME_DIALOG_FIRST + DLG_MATRIX_CARD), 0u);
    golden::Image picture;
    Shoot(&picture);
    EXPECT_TRUE(golden::Match("login_matrix_card", picture));
}

} // namespace
} // namespace login_golden_test
