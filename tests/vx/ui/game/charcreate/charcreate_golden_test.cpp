// The creation frame's six states drawn on the asset pack through the
// software device, walked forward with the next button as a player does, and
// compared with reviewed golden pictures: the state bar, the title, each
// state's pages and buttons, the doll's row. VX_GOLDEN_UPDATE=1 writes the
// pictures anew once a page's drawing changes on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/random.h"
#include "engine/controls/ctlbutton.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/event/event.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assets_root.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/composite/composite.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/charcreate/charcreate.h"
#include "vx/ui/game/charcreate/charcreateappearance.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/gmdoll.h"
#include "vx/ui/game/charcreate/charcreateprofession.h"
#include "vx/ui/uicardselect.h"
#include "vx/ui/uigame.h"

namespace {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;

// The model frame the creation frame speaks to: it takes the messages and
// draws nothing, so that the pictures show the pages alone; its figure
// stands in the middle of the screen, the head a little above the middle,
// where the body scale's slider stands beside it.
int ModelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_PREGAME_MSG_CREATE_EXTENT && out) {
        ((float *)out)[0] = -0.6f;
        ((float *)out)[1] = 0.3f;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class CreationGolden : public ui_screen::ScreenFixture {
protected:
    CreationGolden() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ScreenFixture::SetUp();
        char16_t forms[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::ROOT_FILE_FORMS, forms);
        FrameLoadForms(forms);
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        CompositeInit();
        m_server.Open(false);
        RandomSeed(7, 11);
        m_model = FrameCreate(0, 0, 81, ModelProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (m_screen)
            FrameDestroy(m_screen);
        FrameDestroy(m_model);
        m_server.Close();
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }

    // The account owns the first two chapters.
    void OwnChapters() { ASSERT_EQ(m_server.Receive(GameWire().U16(386).U8(0x6).U8(0).U8(0).U8(0)), 1u); }

    void Open() {
        const CharCreateParam param = {0, m_model};
        m_screen = FrameCreate(0, 0x80, 3, CharCreateProc, (void *)&param, nullptr);
        ASSERT_NE(m_screen, 0u);
        FillScreen(m_screen);
    }
    void Next() {
        const FrameId next = FrameGetChild(m_screen, CHAR_CREATE_CHILD_NEXT);
        ASSERT_NE(next, 0u);
        FrameSendMessage(next, CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // The server confirmed the chosen profession: the next button may go on.
    static void ConfirmProfession() {
        CharUiProfessions professions = {CharCliGetValueAgent64(), 1, 0};
        FrameBroadcast(UI_MSG_PROFESSIONS, &professions, nullptr);
    }
    // Two seconds of frames with their animation step for the cards' turns
    // and the pickers' fades, then the texts and the art.
    golden::Image Settle() {
        for (u32 i = 0; i < 40; ++i) {
            float seconds = 0.05f;
            IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
            Frame(50);
        }
        // Art that arrives may bring texts laid out for the first time, and
        // those texts' strings bring nothing new: twice round settles both.
        // Pictures drawn on the animation step (the sex cards' figures) are
        // drawn once more with the art that has arrived, the clock standing
        // still, so that they do not depend on how soon it came.
        for (u32 round = 0; round < 2; ++round) {
            SettleUntil([] { return true; });
            FrameUntilTexturesArrive();
            float still = 0;
            IFrameBroadcast(FRAME_MSG_ANIMATE, &still, nullptr);
        }
        FrameUntilTexturesArrive();
        golden::Image picture;
        Frame(0, &picture);
        return picture;
    }

    // The card each click along the row's middle line lands on (-1 none),
    // one click every two units from the left edge to the right, through
    // the frame system's mouse events.
    static std::vector<i32> CardsAlongTheRow(FrameId cards) {
        MathRect rect = {};
        FrameGetFrameRect(&rect, cards);
        MathVec2 screen = {};
        FrameGetScreenSize(&screen);
        const float v = (rect.y0 + rect.y1) / 2 / screen.y;
        std::vector<i32> hits;
        for (float x = rect.x0; x < rect.x1; x += 2) {
            FrameSendMessage(cards, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)(u32)-1, nullptr);
            FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, x / screen.x, v, 0);
            float still = 0;
            IFrameBroadcast(FRAME_MSG_ANIMATE, &still, nullptr);
            FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, x / screen.x, v, 1);

            FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, x / screen.x, v, 0);
            i32 selection = -1;
            FrameSendMessage(cards, CARDSELECT_MSG_GET_SELECTION, nullptr, &selection);
            hits.push_back(selection);
        }
        return hits;
    }
    // A row whose `count` cards stand inside the page: the clicks along it
    // meet the cards in order, and none at the page's edges.
    static void ExpectRowInside(FrameId cards, i32 count) {
        ASSERT_NE(cards, 0u);
        const std::vector<i32> hits = CardsAlongTheRow(cards);
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.front(), -1);
        EXPECT_EQ(hits.back(), -1);
        std::vector<i32> order;
        for (i32 hit : hits)
            if (hit >= 0 && (order.empty() || order.back() != hit))
                order.push_back(hit);
        std::vector<i32> expected;
        for (i32 i = 0; i < count; ++i)
            expected.push_back(i);
        EXPECT_EQ(order, expected);
    }

    GameChannelDouble m_server;
    FrameId m_model = 0, m_screen = 0;
};

// Each state as a player reaches it from the first: the chapter cards, the
// profession cards with the chosen one's description, the sex cards with
// their figures, the appearance pickers, the body page's colours and
// height, and the name entry.
TEST_F(CreationGolden, EachStateOfTheCreationFrame) {
    OwnChapters();
    Open();
    const char *names[CREATE_STATES] = {"charcreate_chapter", "charcreate_profession", "charcreate_sex",
                                        "charcreate_appearance", "charcreate_body", "charcreate_name"};
    for (u32 state = 0; state < CREATE_STATES; ++state) {
        SCOPED_TRACE(state);
        if (state == CR_STATE_SEX)
            ConfirmProfession();
        const golden::Image picture = Settle();
        if (names[state]) {
            EXPECT_TRUE(golden::Match(names[state], picture));
        }
        if (state + 1 < CREATE_STATES)
            Next();
    }
}

// The appearance state holds the creation doll, under which the renderer
// runs no texture change at the call; the previews' characters are built
// all the same: each choice of the active picker draws its own character,
// the others stay hidden.
TEST_F(CreationGolden, TheActivePickersPreviewsDrawTheirCharacters) {
    OwnChapters();
    Open();
    for (u32 state = 0; state < CR_STATE_APPEARANCE; ++state) {
        if (state == CR_STATE_SEX)
            ConfirmProfession();
        Settle();
        Next();
    }
    Settle();
    const FrameId page = FrameGetChild(m_screen, CHAR_CREATE_CHILD_APPEARANCE);
    const FrameId pick = FrameGetChild(page, CR_APPEARANCE_PICK_HAIR_STYLE);
    ASSERT_NE(pick, 0u);
    u32 drawn = 0, words[CR_APPEARANCE_PICK_CHOICES] = {};
    for (u32 i = 0; i < CR_APPEARANCE_PICK_CHOICES; ++i) {
        SCOPED_TRACE(i);
        const FrameId preview = FrameGetChild(pick, CR_APPEARANCE_PICK_CHILD_PREVIEW + (i32)i);
        GmDollState doll = {};
        ASSERT_TRUE(IGmDollGetState(preview, &doll));
        if (!FrameIsVisible(preview)) {
            EXPECT_EQ(doll.renderedModels, 0u);
            continue;
        }
        EXPECT_TRUE(doll.hasModel);
        EXPECT_GT(doll.renderedModels, 0u) << "the character is drawn";
        words[drawn++] = doll.appearance;
    }
    ASSERT_GE(drawn, 2u) << "the pack's race has hair styles to choose from";
    for (u32 i = 1; i < drawn; ++i)
        EXPECT_NE(words[i], words[0]) << "each preview wears its own choice";
}

// The cards of a row stand inside the page, the chosen one too: the three
// chapters of an account that owns them all, and the professions of the
// first two chapters.
TEST_F(CreationGolden, TheChapterAndProfessionRowsStandInsideThePage) {
    ASSERT_EQ(m_server.Receive(GameWire().U16(386).U8(0xE).U8(0).U8(0).U8(0)), 1u);
    Open();
    Settle();
    const FrameId chapters = FrameGetChild(FrameGetChild(m_screen, CHAR_CREATE_CHILD_CHAPTER), 0);
    {
        SCOPED_TRACE("chapters");
        ExpectRowInside(chapters, 3);
    }
    const struct {
        u32 chapterCard;
        i32 cards;
    } rows[] = {{1, 8}, {0, 6}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.cards);
        FrameNotifyParent(chapters, CARDSELECT_NOTIFY_SELECT, 0, r.chapterCard);
        Next();
        Settle();
        const FrameId page = FrameGetChild(m_screen, CHAR_CREATE_CHILD_PROFESSION);
        ExpectRowInside(FrameGetChild(page, CR_PROFESSION_CHILD_CARDS), r.cards);
        FrameSendMessage(FrameGetChild(m_screen, CHAR_CREATE_CHILD_PREV), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
}

} // namespace
