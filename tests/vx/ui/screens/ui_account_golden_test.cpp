// The account creation wizard drawn from the asset pack: its e-mail page
// with one check failing, against a reviewed golden picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/controls/ctltext.h"
#include "engine/frame/framecache.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/gr/grtex.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assets_root.h"
#include "vx/ui/account/actcreate.h"
#include "vx/ui/account/actcremail.h"
#include "vx/ui/account/actscreen.h"
#include "engine/controls/ctlbutton.h"

namespace {

using ui_screen::H;
using ui_screen::ScreenFixture;
using ui_screen::W;

class AccountGolden : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        char16_t forms[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::ROOT_FILE_FORMS, forms);
        FrameLoadForms(forms);
    }
    static bool Decoded(FrameId text) {
        CArray<char16_t> decoded;
        if (text)
            CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() > 1 && decoded.m_data[0];
    }
    static void Type(FrameId edit, const std::u16string &text) {
        for (char16_t c : text) {
            FrameMsgChar ch = {c, 0, 0};
            IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &ch, nullptr);
        }
    }
    // The second page with the addresses and passwords typed, drawn once
    // its texts and art have arrived; `check` looks at the drawn page.
    void DrawEmailPage(golden::Image *picture, const std::function<void(FrameId page)> &check = nullptr) {
        const FrameId parent = FrameCreate(0, 0, 1, CtlTextProc, nullptr, nullptr);
        FrameSetRectEx(parent, {0, 0}, MathVec2{(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        const FrameId screen = FrameCreate(parent, 0, 1, ActCreateProc, nullptr, nullptr);
        FrameSendMessage(FrameGetChild(FrameGetChild(screen, ACT_CREATE_LOGIN), ACT_CREATE_LOGIN_CREATE),
                         CTLBTN_MSG_CLICK, nullptr, nullptr);
        FrameSendMessage(FrameGetChild(screen, ACT_CREATE_NEXT), CTLBTN_MSG_CLICK, nullptr, nullptr);
        const FrameId page = FrameGetChild(screen, ACT_CREATE_EMAIL);
        ASSERT_NE(page, 0u);
        Type(FrameGetChild(page, ACT_CR_EMAIL_EDIT), u"ann@example.com");
        Type(FrameGetChild(page, ACT_CR_EMAIL_VERIFY_EDIT), u"ann@example.org");
        Type(FrameGetChild(page, ACT_CR_PASSWORD_EDIT), u"lantern9");
        Type(FrameGetChild(page, ACT_CR_PASSWORD_VERIFY_EDIT), u"lantern9");
        FrameSetFocus(0);
        SettleUntil([&] {
            return Decoded(FrameGetChild(page, ACT_CR_EMAIL_EXPLAIN)) &&
                   Decoded(FrameGetChild(page, ACT_CR_EMAIL_ERROR_TEXT_FIRST + (i32)ACT_CR_CHECK_PASSWORD_VERIFY)) &&
                   Decoded(FrameGetChild(screen, ACT_CREATE_TOP_BAR)) && IGrTextureFileGetPendingCount() == 0;
        });
        // The page's panel art asks for its texture at its first paint, which
        // may come after the wait above saw no texture on its way.
        FrameUntilTexturesArrive();
        Frame(0);
        Frame(0, picture);
        if (check)
            check(page);
        FrameDestroy(parent);
    }
};

// The second page: the title, the four rows with their markers (the copy of
// the address differs), the bottom bar with "BtnPrev" and a disabled
// "BtnCreate".
TEST_F(AccountGolden, CreationEmailPage) {
    golden::Image picture;
    DrawEmailPage(&picture);
    EXPECT_TRUE(golden::Match("account_create_email", picture));
}

// The page's art lies over the panel art of the same page: it is drawn by
// a call of its own after the panel's. In one call the renderer would order
// the two by their materials, which follow what the process loaded before.
TEST_F(AccountGolden, TheEmailPageArtIsDrawnAfterItsPanel) {
    DrawEmailPage(nullptr, [](FrameId page) {
        // The draw call (its index in the command list) of a model.
        auto callOf = [](HGrModel model) {
            u32 count = 0;
            const HGrModel *models = nullptr;
            const FrameCacheCommand *commands = FrameCacheGetCommands(&count, nullptr, &models);
            for (u32 i = 0; i < count; ++i) {
                const FrameCacheCommand &c = commands[i];
                const HGrModel *end = models + c.index + c.count;
                if (c.kind == FRAME_CACHE_DRAW_MODELS && std::find(models + c.index, end, model) != end)
                    return (int)i;
            }
            return -1;
        };
        CArray<HGrModel> panel, art;
        FrameContentGatherLayer(IFrameFromId(page), FRAME_LAYER_BACKGROUND, &panel);
        for (u32 layer = FRAME_LAYER_BACKGROUND + 1; layer < FRAME_LAYER_TEXT && !art.Count(); ++layer)
            FrameContentGatherLayer(IFrameFromId(page), layer, &art);
        ASSERT_EQ(panel.Count(), 1u) << "the panel art";
        ASSERT_EQ(art.Count(), 1u) << "the page art";
        EXPECT_GE(callOf(panel[0]), 0);
        EXPECT_GT(callOf(art[0]), callOf(panel[0]));
    });
}

} // namespace
