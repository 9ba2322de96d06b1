// The equipment colour page over a creation context and the player's
// inventory: which picker stands out by profession and under the mouse, a
// chosen colour reaching the context (a dyed helm is shown), "ShowHead"
// setting the context's flag, and a helm that takes no dye hiding its
// colours until the game connection closes.
#include <gtest/gtest.h>

#include "engine/controls/ctlbutton.h"
#include "engine/event/event.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/support/item_records.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "vx/const/const.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreateitemcolor.h"
#include "vx/ui/game/gmctlcolorpick.h"

namespace charcreate_itemcolor_test {

constexpr u32 INVENTORY = 9;
constexpr u32 HELM = 80;
constexpr u32 EQUIP_SLOT_HEAD = 4;
constexpr u32 SLOT_HEAD = 0, SLOT_TORSO = 1, SLOT_LEGS = 2;

class ItemColorPage : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        item_test::Inventory(INVENTORY);
        item_test::Set(HELM, ItemData{1000, 2, 0, 0, 1, 0});
        m_context = CrContextCreate(5);
        CrContextStart(m_context, 0);
        CrContextSetChapter(m_context, 1);
        CrContextOnProfessionConfirmed(m_context, 1);
        CrContextSetState(m_context, CR_STATE_BODY);
        m_server.Sent();
    }
    void TearDown() override {
        if (m_page)
            FrameDestroy(m_page);
        CreationFixture::TearDown();
    }
    void AfterContext() override { item_test::Reset(); }
    void CreatePage() {
        m_page = FrameCreate(0, 0, 1, CrItemColorPageProc, m_context, u"ItemColor");
        ASSERT_NE(m_page, 0u);
        FrameSetRect(m_page, {0, 0}, {1024, 768});
        for (u32 slot = 0; slot < CR_ITEM_COLOR_PICKS; ++slot)
            FrameSetRect(Pick(slot), {20.0f + 150 * (float)slot, 100}, {140, 80});
        Tick(0);
    }
    FrameId Pick(u32 slot) const { return FrameGetChild(m_page, (i32)slot); }
    FrameId PickChild(u32 slot, i32 code) const { return FrameGetChild(Pick(slot), code); }
    static void Tick(float seconds) {
        IFrameLayoutPass();
        FrameContentUpdate(seconds);
        IFrameLayoutPass();
    }
    // The slot whose picker is opaque; every other must be dim.
    u32 Emphasized() const {
        u32 found = CR_ITEM_COLOR_PICKS;
        for (u32 slot = 0; slot < CR_ITEM_COLOR_PICKS; ++slot) {
            const float opacity = FrameGetOpacity(Pick(slot));
            if (opacity == 1.0f) {
                EXPECT_EQ(found, CR_ITEM_COLOR_PICKS) << "two pickers stand out";
                found = slot;
            } else {
                EXPECT_FLOAT_EQ(opacity, CR_ITEM_COLOR_DIM_OPACITY) << slot;
            }
        }
        return found;
    }
    void ChooseProfession(u32 profession) {
        CrContextSetProfession(m_context, profession);
        CrContextOnProfessionConfirmed(m_context, profession);
        m_server.Sent();
    }
    static void HoverMiddleOf(FrameId frame) {
        MathRect rect = {};
        FrameGetFrameRect(&rect, frame);
        MathVec2 screen = {};
        FrameGetScreenSize(&screen);
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, (rect.x0 + rect.x1) / 2 / screen.x, (rect.y0 + rect.y1) / 2 / screen.y,
                            0);
    }
    u32 Selection(u32 slot) const {
        i32 selection = -2;
        FrameSendMessage(PickChild(slot, CR_ITEM_COLOR_PICK_CHILD_COLORS), GM_CTL_COLOR_MSG_GET_SELECTION, nullptr,
                         &selection);
        return (u32)selection;
    }

    FrameId m_page = 0;
};

TEST_F(ItemColorPage, TheHeadOrTheTorsoStandsOutThenThePickerUnderTheMouse) {
    CreatePage();
    Tick(0.3f);
    EXPECT_EQ(Emphasized(), SLOT_HEAD);
    ChooseProfession(6);
    Tick(0.3f);
    EXPECT_EQ(Emphasized(), SLOT_TORSO) << "a profession whose helm takes no dye";
    HoverMiddleOf(Pick(SLOT_LEGS));
    Tick(0.3f);
    EXPECT_EQ(Emphasized(), SLOT_LEGS);
}

// Each picker starts on its slot's colour; a colour chosen goes to the
// context as its dye, and on the head it checks "ShowHead" and shows the
// helm; unchecking hides it again.
TEST_F(ItemColorPage, ChosenColoursReachTheContextAndADyedHelmIsShown) {
    CreatePage();
    for (u32 slot = 0; slot < CR_ITEM_COLOR_PICKS; ++slot)
        EXPECT_EQ(ConstItemColorFromIndex(Selection(slot)), CrContextGetSlotColor(m_context, slot)) << slot;
    const FrameId showHead = PickChild(SLOT_HEAD, CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD);
    ASSERT_NE(showHead, 0u);
    EXPECT_EQ(PickChild(SLOT_TORSO, CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD), 0u);
    EXPECT_FALSE(CrContextTestFlags(m_context, CR_FLAG_SHOW_HEAD));

    const struct {
        u32 slot, row;
    } rows[] = {{SLOT_TORSO, 3}, {SLOT_HEAD, 5}, {SLOT_LEGS, 0}};
    for (const auto &r : rows) {
        FrameNotifyParent(PickChild(r.slot, CR_ITEM_COLOR_PICK_CHILD_COLORS), GM_CTL_COLOR_NOTIFY_CHANGED, r.row, 0);
        EXPECT_EQ(CrContextGetSlotColor(m_context, r.slot), ConstItemColorFromIndex(r.row)) << r.slot;
    }
    u32 checked = 0;
    FrameSendMessage(showHead, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    EXPECT_TRUE(CrContextTestFlags(m_context, CR_FLAG_SHOW_HEAD)) << "the dyed helm is worn";

    FrameNotifyParent(showHead, CTLBTN_NOTIFY_UNCHECKED, 0, 0);
    EXPECT_FALSE(CrContextTestFlags(m_context, CR_FLAG_SHOW_HEAD));
    FrameNotifyParent(showHead, CTLBTN_NOTIFY_CHECKED, 0, 0);
    EXPECT_TRUE(CrContextTestFlags(m_context, CR_FLAG_SHOW_HEAD));
}

// A helm of a profession whose helms take no dye hides the head's
// colours, also when its details have not arrived; with the game
// connection gone the picker shows no item and its colours again. An item
// the client does not hold is shown as dyeable.
TEST_F(ItemColorPage, AHelmThatTakesNoDyeHidesTheHeadColours) {
    item_test::Equip(INVENTORY, EQUIP_SLOT_HEAD, HELM);
    item_test::Context()->itemTable.Get(HELM)->profession = 9;
    CreatePage();
    const FrameId colors = PickChild(SLOT_HEAD, CR_ITEM_COLOR_PICK_CHILD_COLORS);
    EXPECT_FALSE(FrameIsShown(colors));
    EXPECT_TRUE(FrameIsShown(PickChild(SLOT_TORSO, CR_ITEM_COLOR_PICK_CHILD_COLORS)));

    u32 gone = 0;
    FrameBroadcast(0x1000010e, &gone, nullptr);
    EXPECT_TRUE(FrameIsShown(colors));

    FrameSendMessage(Pick(SLOT_HEAD), CR_ITEM_COLOR_PICK_MSG_SET_ITEM, (void *)(unsigned_ptr)HELM, nullptr);
    EXPECT_FALSE(FrameIsShown(colors));
    FrameSendMessage(Pick(SLOT_HEAD), CR_ITEM_COLOR_PICK_MSG_SET_ITEM, (void *)(unsigned_ptr)4321, nullptr);
    EXPECT_TRUE(FrameIsShown(colors));
}

} // namespace charcreate_itemcolor_test
