// The sex page over written composite data: each sex's model wears that
// sex's appearance word of the chosen profession and the starting
// equipment of the chosen chapter (a PvP character's race's), follows a
// profession change, and the page holds the shared lighting while it
// lives; a card chosen sets the sex, a double click moves on. On the
// software device over the asset pack: each card shows its figure drawn
// whole into a render target at every animation step of a shown page, and
// a device without render targets shows the sexes' pictures instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/gr/grdev.h"
#include "platform/control/d3d9_control.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "tools/compositewrite/compositewrite.h"
#include "vx/char/chardata.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositedata.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatesex.h"
#include "vx/ui/uicardselect.h"
#include "vx/ui/uicharmodel.h"

namespace charcreate_sex_test {

std::vector<u32> s_notified;

int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX)
        s_notified.push_back(((const FrameMsgNotify *)msg)->notifyId);
    return FrameCallBaseProc(hdr, msg, out);
}

class SexPage : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        // One face of each sex, so that every appearance word builds.
        CwData data;
        data.raceCount = 1;
        for (u32 sex = 0; sex < CR_SEXES; ++sex) {
            const u32 type = 11 + sex;
            CwRecord record;
            record.flags = CwFlags(type, 1);
            record.files[0] = 600 + sex;
            CwSetRecord(&data, sex + 1, record);
            data.lists.push_back(CwList{0, 1, type, {(uint16_t)(sex + 1)}});
        }
        const std::vector<uint8_t> bytes = CwWrite(data);
        ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()));
        m_context = CrContextCreate(0);
        // Every race, sex and profession its own word.
        for (u32 race = 0; race < CR_RACES; ++race)
            for (u32 sex = 0; sex < CR_SEXES; ++sex)
                for (u32 profession = 0; profession < CR_PROFESSIONS; ++profession)
                    m_context->appearance[race][sex][profession] =
                        CharDataAppearancePack(CHAR_APPEARANCE_SLOT_SEX, sex) |
                        CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, profession) |
                        CharDataAppearancePack(CR_APPEARANCE_HEIGHT, race);
        s_notified.clear();
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        CreationFixture::TearDown();
    }
    void AfterContext() override {
        CompositeReleaseAll();
        CompositeDataClear();
    }
    void CreatePage() {
        m_parent = FrameCreate(0, 0, 1, Parent, nullptr, nullptr);
        m_page = FrameCreate(m_parent, 0, 8, CrSexPageProc, m_context, u"Sex");
        ASSERT_NE(m_page, 0u);
    }
    void Choose(u32 index, u32 doubleClick) {
        FrameNotifyParent(FrameGetChild(m_page, CR_SEX_CHILD_CARDS), CARDSELECT_NOTIFY_SELECT, doubleClick, index);
    }
    // Both models wear their sex's word and the chapter's equipment.
    void ExpectModels(u32 chapter) {
        for (u32 sex = 0; sex < CR_SEXES; ++sex) {
            SCOPED_TRACE(sex);
            u32 word = 0, starters = 0;
            ASSERT_TRUE(ICrSexPageGetModel(m_page, sex, &word, &starters));
            EXPECT_EQ(word, CrContextGetAppearanceWordOfSex(m_context, sex));
            EXPECT_EQ(starters, chapter);
        }
    }

    FrameId m_parent = 0, m_page = 0;
};

TEST_F(SexPage, ModelsWearEachSexAndTheChaptersEquipment) {
    const struct {
        u32 pvp, race, chapter, starters;
    } rows[] = {
        {0, 0, 2, 2}, {0, 0, 0, 1}, // no chapter yet: the first's
        {1, 2, 1, 3},               // a PvP character: its race's
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "pvp " << r.pvp << " race " << r.race << " chapter " << r.chapter);
        CrContextStart(m_context, r.pvp);
        m_context->race = r.race;
        m_context->chapter = r.chapter;
        EXPECT_EQ(IUiCharLightGetRefCount(), 0u);
        CreatePage();
        EXPECT_EQ(IUiCharLightGetRefCount(), 1u) << "the page holds the lighting";
        ExpectModels(r.starters);
        FrameDestroy(m_parent);
        m_parent = m_page = 0;
        EXPECT_EQ(IUiCharLightGetRefCount(), 0u) << "and lets it go";
    }
}

TEST_F(SexPage, ModelsFollowTheProfession) {
    CrContextStart(m_context, 0);
    CrContextSetChapter(m_context, 1);
    CreatePage();
    const u32 before = CrContextGetAppearanceWordOfSex(m_context, 1);
    CrContextOnProfessionConfirmed(m_context, 2);
    ASSERT_NE(CrContextGetAppearanceWordOfSex(m_context, 1), before);
    ExpectModels(1);
}

TEST_F(SexPage, AChosenCardSetsTheSexAndADoubleClickMovesOn) {
    CrContextStart(m_context, 0);
    CreatePage();
    const u32 sex = CrContextGetSex(m_context);
    i32 selection = -1;
    FrameSendMessage(FrameGetChild(m_page, CR_SEX_CHILD_CARDS), CARDSELECT_MSG_GET_SELECTION, nullptr, &selection);
    EXPECT_EQ(selection, (i32)sex) << "the context's sex is selected";

    Choose(1 - sex, 0);
    EXPECT_EQ(CrContextGetSex(m_context), 1 - sex);
    EXPECT_TRUE(s_notified.empty()) << "a single click stays";
    Choose(sex, 1);
    EXPECT_EQ(CrContextGetSex(m_context), sex);
    EXPECT_EQ(s_notified, (std::vector<u32>{CR_PAGE_NOTIFY_NEXT}));
    Choose(5, 1); // no such card
    EXPECT_EQ(CrContextGetSex(m_context), sex);
    EXPECT_EQ(s_notified.size(), 1u);
}

// No form places the card row: it fills the page, wherever the creation
// frame puts the page.
TEST_F(SexPage, TheCardsFillThePage) {
    CreatePage();
    FrameSetRect(m_page, {10, 20}, {640, 400});
    IFrameLayoutPass();
    MathVec2 pos = {}, size = {}, parent = {};
    u32 anchor = 0;
    FrameGetRects(FrameGetChild(m_page, CR_SEX_CHILD_CARDS), &pos, &size, &parent, &anchor);
    EXPECT_FLOAT_EQ(pos.x, 0);
    EXPECT_FLOAT_EQ(pos.y, 0);
    EXPECT_FLOAT_EQ(size.x, 640);
    EXPECT_FLOAT_EQ(size.y, 400);
}

// The page over the whole screen on the software device, its figures from
// the asset pack's composite set.
class SexCards : public ui_screen::ScreenFixture {
protected:
    SexCards() : ScreenFixture(640, 400) {}
    void SetUp() override {
        ScreenFixture::SetUp();
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        CompositeInit();
        m_server.Open(false);
        RandomSeed(7, 11);
        m_context = CrContextCreate(0);
        CrContextStart(m_context, 0);
        CrContextSetChapter(m_context, 1);
    }
    void TearDown() override {
        if (m_page)
            FrameDestroy(m_page);
        Frame(0);
        CrContextDestroy(m_context);
        CompositeReleaseAll();
        m_server.Close();
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }
    void CreatePage() {
        m_page = FrameCreate(0, 0, 8, CrSexPageProc, m_context, u"Sex");
        ASSERT_NE(m_page, 0u);
        FillScreen(m_page);
    }
    void Animate(u32 steps, float seconds = 0.05f) {
        for (u32 i = 0; i < steps; ++i) {
            IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
            Frame(50);
        }
    }
    // The page once its figures are built and their art has arrived, drawn
    // again without moving.
    golden::Image Picture() {
        FrameUntilTexturesArrive();
        for (u32 i = 0; i < 100; ++i) {
            const bool built = i > 0 && !ICompositeGetPendingCount();
            Animate(1, 0);
            FrameUntilTexturesArrive();
            if (built)
                break;
        }
        golden::Image picture;
        Frame(0, &picture);
        return picture;
    }

    GameChannelDouble m_server;
    CrContext *m_context = nullptr;
    FrameId m_page = 0;
};

// The part of one card's picture in a half of the screen: the box of the
// backdrop the figure is drawn over and, in the box's middle columns, how
// far the backdrop runs down from the card's edge before something stands
// on it (the figure's head; the caption lies lower): the least such run.
struct CardPicture {
    u32 backdrop = 0;
    u32 x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;
    u32 headroom = ~0u;
};

CardPicture FindCard(const golden::Image &picture, u32 half, u32 backdrop) {
    CardPicture card;
    const auto at = [&](u32 x, u32 y) { return picture.argb[y * picture.width + x]; };
    const u32 from = half * picture.width / 2, to = from + picture.width / 2;
    for (u32 y = 0; y < picture.height; ++y)
        for (u32 x = from; x < to; ++x)
            if (at(x, y) == backdrop) {
                ++card.backdrop;
                card.x0 = std::min(card.x0, x);
                card.x1 = std::max(card.x1, x);
                card.y0 = std::min(card.y0, y);
                card.y1 = std::max(card.y1, y);
            }
    if (!card.backdrop)
        return card;
    const u32 w = card.x1 - card.x0, mid = (card.x0 + card.x1) / 2;
    for (u32 x = mid - w / 5; x <= mid + w / 5; ++x) {
        u32 y = card.y0;
        while (y <= card.y1 && at(x, y) != backdrop)
            ++y;
        const u32 edge = y;
        while (y <= card.y1 && at(x, y) == backdrop)
            ++y;
        card.headroom = std::min(card.headroom, y - edge);
    }
    return card;
}

// Each card shows its sex's figure whole, head to feet, over the backdrop;
// both are drawn at every animation step while the page is shown and not
// while it is hidden.
TEST_F(SexCards, EachCardShowsItsWholeFigureWhileShown) {
    CreatePage();
    const u32 before = ICrSexPageGetRenderCount();
    Animate(30);
    EXPECT_EQ(ICrSexPageGetRenderCount() - before, 2u * 30) << "both cards at every step";
    const golden::Image picture = Picture();
    for (u32 sex = 0; sex < CR_SEXES; ++sex) {
        SCOPED_TRACE(sex);
        const CardPicture card = FindCard(picture, sex, 0xFF283048);
        ASSERT_GT(card.backdrop, 2000u) << "the card shows its render";
        const u32 height = card.y1 - card.y0;
        EXPECT_GT(height, 80u);
        EXPECT_LT(card.headroom, height / 2) << "a figure stands on the backdrop";
        EXPECT_GT(card.headroom, height / 10) << "the head is not cut";
    }

    FrameShow(m_page, 0);
    const u32 hidden = ICrSexPageGetRenderCount();
    Animate(3);
    EXPECT_EQ(ICrSexPageGetRenderCount(), hidden) << "a hidden page draws nothing";
}

// A device that offers no render-target format, lost and reset: the cards
// show the sexes' pictures, and nothing is drawn into textures.
class SexCardsNoTargets : public SexCards {
protected:
    void SetUp() override {
        SexCards::SetUp();
        D3d9ControlFailCall("CheckDepthStencilMatch", D3DERR_NOTAVAILABLE, 0xFFFFFFFF);
        D3d9ControlLoseDevice();
        for (u32 i = 0; i < 3; ++i)
            Frame(0);
    }
    void TearDown() override {
        D3d9ControlFailCall("CheckDepthStencilMatch", 0, 0);
        SexCards::TearDown();
    }
};

TEST_F(SexCardsNoTargets, TheCardsShowTheSexesPictures) {
    ASSERT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x80000, 0u) << "the device offers no render target";
    CreatePage();
    const u32 before = ICrSexPageGetRenderCount();
    Animate(30);
    EXPECT_EQ(ICrSexPageGetRenderCount(), before);
    const golden::Image picture = Picture();
    // The pack's pictures: the first sex's robe blue, the second's rose.
    const u32 robes[CR_SEXES] = {0xFF5070A0, 0xFFA05070};
    for (u32 sex = 0; sex < CR_SEXES; ++sex) {
        SCOPED_TRACE(sex);
        EXPECT_GT(FindCard(picture, sex, robes[sex]).backdrop, 100u) << "its own picture";
        EXPECT_EQ(FindCard(picture, sex, robes[1 - sex]).backdrop, 0u) << "not the other's";
    }
}

} // namespace charcreate_sex_test
