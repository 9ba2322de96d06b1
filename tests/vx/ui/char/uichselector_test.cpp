// The character selector's cards on the software device: with render
// targets every visible card is drawn into the next target each frame; when
// the targets cannot be made the cards keep their pictures and nothing is
// drawn. The background picture follows the region of the summary's map,
// and removing or renaming characters leaves the slots in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/control/d3d9_control.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "engine/controls/ctltext.h"
#include "engine/gr/grdev.h"
#include "vx/char/chardata.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/mission/missionsummary.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/char/uichinfo.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/char/uichselector.h"

namespace ui_char_cards_test {

using namespace ui_screen;

GcCharacterInfo Record(const char16_t *name, u32 mapId) {
    GcCharacterInfo info = {};
    MissionCliSummary summary = {};
    summary.appearance = CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 1);
    summary.chapter = 1;
    summary.mapId = mapId;
    CArray<u8> blob;
    MissionCliSummaryEncode(summary, &blob);
    memcpy(info.summary, blob.m_data, blob.Count());
    info.summaryBytes = blob.Count();
    std::u16string(name).copy(info.characterName, 19);
    return info;
}

class CharCards : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        CompositeInit();
    }
    void TearDown() override {
        if (m_selector)
            FrameDestroy(m_selector);
        Frame(0);
        ScreenFixture::TearDown();
    }
    void Create() {
        m_selector = FrameCreate(0, 0, 21, UiChSelectorProc, nullptr, u"Selector");
        ASSERT_TRUE(FrameIsValid(m_selector));
        FrameSetRectEx(m_selector, {0, 0}, MathVec2{(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    // A character's card with a figure of the pack's composite set.
    void Add(const char16_t *name, u32 mapId = 0) {
        const GcCharacterInfo info = Record(name, mapId);
        UiChModel *model = UiChModel::Create();
        model->SetAppearance(CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 1));
        model->Update(0, nullptr);
        UiChSelectorAdd add = {&info, model};
        FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
        model->Release();
    }
    void Frames(u32 count) {
        for (u32 i = 0; i < count; ++i) {
            float seconds = 0.1f;
            IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
            Frame(100);
        }
    }
    i32 Current() {
        i32 index = -2;
        FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_GET_CURRENT, nullptr, &index);
        return index;
    }

    FrameId m_selector = 0;
};

TEST_F(CharCards, VisibleCardsAreDrawnIntoRenderTargets) {
    Create();
    Add(u"Aria Vance");
    Add(u"Brom Kettle");
    FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_ADD, nullptr, nullptr); // an empty slot
    Frames(1);
    const u32 before = IUiChSelectorGetRenderCount();
    Frames(2);
    EXPECT_EQ(IUiChSelectorGetRenderCount() - before, 2u * 2) << "two characters a frame; the empty slot none";
    // Hidden, the selector draws nothing.
    FrameShow(m_selector, 0);
    const u32 hidden = IUiChSelectorGetRenderCount();
    Frames(2);
    EXPECT_EQ(IUiChSelectorGetRenderCount(), hidden);
    FrameShow(m_selector, 1);

    // Selecting by name; an unknown name selects none.
    FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_SELECT, (void *)u"Brom Kettle", nullptr);
    EXPECT_EQ(Current(), 1);
    FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_SELECT, (void *)u"Nobody", nullptr);
    EXPECT_EQ(Current(), -1);
    // Renaming a name without a card changes nothing; renaming a card
    // makes it answer to the new name.
    char16_t names[40] = {};
    std::u16string(u"Nobody").copy(names, 20);
    std::u16string(u"Someone").copy(names + 20, 20);
    FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_RENAME, names, nullptr);
    std::u16string(u"Brom Kettle").copy(names, 20);
    std::u16string(u"Brom Anvil").copy(names + 20, 20);
    FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_RENAME, names, nullptr);
    FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_SELECT, (void *)u"Brom Anvil", nullptr);
    EXPECT_EQ(Current(), 1);
    // Removing the last character leaves its slot, empty: one figure left.
    const u32 live = IUiChModelGetLiveCount();
    FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_REMOVE, (void *)u"Brom Anvil", nullptr);
    EXPECT_EQ(IUiChModelGetLiveCount(), live - 1) << "the card's reference was the last";
    const u32 removed = IUiChSelectorGetRenderCount();
    Frames(2);
    EXPECT_EQ(IUiChSelectorGetRenderCount() - removed, 2u);
    // Clearing destroys every card.
    FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(IUiChModelGetLiveCount(), live - 2);
}

// A card's render shows its region's picture, sky above ground, behind
// the figure: here a figure not yet dressed, so the picture alone.
TEST_F(CharCards, ARenderShowsThePictureUpright) {
    Create();
    const GcCharacterInfo info = Record(u"Aria Vance", 0);
    UiChModel *model = UiChModel::Create();
    UiChSelectorAdd add = {&info, model};
    FrameSendMessage(m_selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
    model->Release();
    Frames(2);
    golden::Image picture;
    Frame(0, &picture);
    // The pack's picture of the first region: a sky over a green ground.
    const u32 sky = 0xFF4060A0, ground = 0xFF307030;
    u32 skyPixels = 0, groundPixels = 0;
    u64 skyRows = 0, groundRows = 0;
    for (u32 i = 0; i < picture.argb.size(); ++i) {
        const u32 row = i / picture.width;
        if (picture.argb[i] == sky) {
            ++skyPixels;
            skyRows += row;
        } else if (picture.argb[i] == ground) {
            ++groundPixels;
            groundRows += row;
        }
    }
    ASSERT_GT(skyPixels, 100u) << "the card shows its picture";
    ASSERT_GT(groundPixels, 20u);
    EXPECT_LT(skyRows / skyPixels, groundRows / groundPixels) << "the sky above the ground";
}

// A device that offers no render-target format: lost and reset, it finds
// none.
class CharCardsNoTargets : public CharCards {
protected:
    void SetUp() override {
        CharCards::SetUp();
        D3d9ControlFailCall("CheckDepthStencilMatch", D3DERR_NOTAVAILABLE, 0xFFFFFFFF);
        D3d9ControlLoseDevice();
        for (u32 i = 0; i < 3; ++i)
            Frame(0);
    }
    void TearDown() override {
        D3d9ControlFailCall("CheckDepthStencilMatch", 0, 0);
        CharCards::TearDown();
    }
};

TEST_F(CharCardsNoTargets, CardsKeepTheirPictures) {
    ASSERT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x80000, 0u) << "the device offers no render target";
    Create();
    Add(u"Aria Vance");
    Add(u"Brom Kettle", 900);
    const u32 before = IUiChSelectorGetRenderCount();
    Frames(3);
    EXPECT_EQ(IUiChSelectorGetRenderCount(), before);
}

// The info panel reads the listed character's summary: a current one is
// valid and answers its chapter, PvP flag and professions; one of an older
// version shows only the name and the notice.
TEST_F(CharCards, InfoPanelShowsTheListedCharactersSummary) {
    GcCharacterInfo current = Record(u"Aria Vance", 0);
    MissionCliSummary summary = {};
    summary.appearance = CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 3);
    summary.chapter = 2;
    summary.secondary = 4;
    summary.level = 12;
    summary.showAll = 1;
    CArray<u8> blob;
    MissionCliSummaryEncode(summary, &blob);
    memcpy(current.summary, blob.m_data, blob.Count());
    current.summaryBytes = blob.Count();
    *GcFindOrAddCharacter(u"Aria Vance") = current;
    GcCharacterInfo old = Record(u"Brom Kettle", 0);
    old.summary[0] = 3; // version 3: converted, not valid until played
    old.summary[32] = 1;
    old.summaryBytes = 37;
    *GcFindOrAddCharacter(u"Brom Kettle") = old;

    const FrameId info = FrameCreate(0, 0, 14, UiChInfoProc, (void *)u"Aria Vance", u"Info");
    ASSERT_TRUE(FrameIsValid(info));
    auto query = [info](u32 msgId) {
        u32 value = 99;
        FrameSendMessage(info, msgId, nullptr, &value);
        return value;
    };
    EXPECT_EQ(query(UI_CH_INFO_MSG_GET_CHAPTER), 2u);
    EXPECT_EQ(query(UI_CH_INFO_MSG_GET_PVP), 0u);
    EXPECT_EQ(query(UI_CH_INFO_MSG_GET_PROFESSION), 3u);
    EXPECT_EQ(query(UI_CH_INFO_MSG_GET_SECONDARY), 4u);
    EXPECT_EQ(query(UI_CH_INFO_MSG_GET_VALID), 1u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_CHILD_LEVEL)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_CHILD_INVALID)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_CHILD_LOCATION))) << "map 0: no location";

    FrameSendMessage(info, UI_CH_INFO_MSG_SHOW, (void *)u"Brom Kettle", nullptr);
    EXPECT_EQ((i32)query(UI_CH_INFO_MSG_GET_CHAPTER), -1);
    EXPECT_EQ(query(UI_CH_INFO_MSG_GET_PROFESSION), UI_CH_INFO_NO_PROFESSION);
    EXPECT_EQ(query(UI_CH_INFO_MSG_GET_SECONDARY), UI_CH_INFO_NO_PROFESSION);
    EXPECT_EQ(query(UI_CH_INFO_MSG_GET_VALID), 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_CHILD_NAME)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_CHILD_INVALID)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_CHILD_LEVEL)));
    FrameDestroy(info);
    GcLogout();
}

// The selector's bar stands along the bottom edge, 256 units high, drawn
// from its own picture: a gold rule along its top over a dark band.
TEST_F(CharCards, TheBarIsItsOwnPicture) {
    Create();
    FrameUntilTexturesArrive();
    golden::Image picture;
    Frame(0, &picture);
    const auto at = [&picture](u32 x, u32 yUp) { return picture.argb[(H - 1 - yUp) * W + x]; };
    const auto brightness = [](u32 c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
    for (u32 x : {W / 4, 3 * W / 4}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(at(x, 260), 0xFF202830u) << "nothing above the bar";
        EXPECT_GT(brightness(at(x, 253)), brightness(at(x, 128)) + 200) << "the rule along the top";
        EXPECT_NE(at(x, 128), 0xFF202830u) << "the band below it";
    }
}

// The chapter line names the campaign chapter of a role-playing character,
// chapters 1 to 5; a PvP character or another chapter has none.
TEST_F(CharCards, InfoPanelNamesTheChapter) {
    const struct {
        u32 chapter, pvp;
        const char16_t *name; // null: the line is hidden
    } rows[] = {
        {0, 0, nullptr},
        {1, 0, u"The First Chapter"},
        {3, 0, u"The Third Chapter"},
        {5, 0, u"The Fifth Chapter"},
        {6, 0, nullptr},
        {2, 1, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "chapter " << row.chapter << " pvp " << row.pvp);
        GcCharacterInfo info = Record(u"Aria Vance", 0);
        MissionCliSummary summary = {};
        summary.appearance = CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 1);
        summary.chapter = row.chapter;
        summary.pvp = row.pvp;
        CArray<u8> blob;
        MissionCliSummaryEncode(summary, &blob);
        memcpy(info.summary, blob.m_data, blob.Count());
        info.summaryBytes = blob.Count();
        *GcFindOrAddCharacter(u"Aria Vance") = info;
        const FrameId panel = FrameCreate(0, 0, 14, UiChInfoProc, (void *)u"Aria Vance", u"Info");
        ASSERT_TRUE(FrameIsValid(panel));
        const FrameId line = FrameGetChild(panel, UI_CH_INFO_CHILD_CHAPTER);
        EXPECT_EQ(FrameIsShown(line) != 0, row.name != nullptr);
        if (row.name) {
            CArray<char16_t> text;
            SettleUntil([&] {
                CtlTextGetDecodedText(line, &text);
                return text.Count() > 1 && text.m_data[0];
            });
            EXPECT_EQ(std::u16string(text.m_data).rfind(row.name, 0), 0u) << "the chapter's name leads the line";
        }
        FrameDestroy(panel);
    }
    GcLogout();
}

TEST(CharCardRegions, TheSummarysMapChoosesThePicture) {
    // A map's region from the table, and the fallbacks.
    u32 map = 1;
    while (map < CONST_MAPS && ConstMissionGetClientData(map)->region == UI_CH_SELECTOR_DEFAULT_REGION)
        ++map;
    ASSERT_LT(map, CONST_MAPS);
    const u32 region = ConstMissionGetClientData(map)->region;
    const GcCharacterInfo known = Record(u"A", map), beyond = Record(u"B", CONST_MAPS);
    const u8 broken[3] = {6, 0, 0};
    EXPECT_EQ(UiChSelectorSummaryRegion(known.summaryBytes, known.summary), region);
    EXPECT_EQ(UiChSelectorSummaryRegion(beyond.summaryBytes, beyond.summary), UI_CH_SELECTOR_DEFAULT_REGION);
    EXPECT_EQ(UiChSelectorSummaryRegion(sizeof(broken), broken), UI_CH_SELECTOR_DEFAULT_REGION);
    EXPECT_EQ(UiChSelectorSummaryRegion(65, known.summary), UI_CH_SELECTOR_DEFAULT_REGION);
    const struct {
        u32 region, file;
    } pictures[] = {{0, 164400}, {7, 164404}, {11, 164412}, {13, 256674}, {21, 293931},
                    {22, 256674}, {24, 164412}, {26, 164400}, {27, 164412}, {900, 164412}};
    for (const auto &p : pictures)
        EXPECT_EQ(UiChSelectorRegionPicture(p.region), p.file) << p.region;
}

} // namespace ui_char_cards_test
