// The item views: the drop with its sound and marker, the drop effect that
// holds a revealed item, the reservation for one player, the pick-up that
// freezes an item until the picker's event, the wider hit cylinder and the
// items a cinematic keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "tests/vx/agentview/av_sounds.h"
#include "vx/agentview/avitem.h"
#include "vx/char/cli/chclicontext.h"
#include "tests/support/item_records.h"
#include "vx/item/itemassign.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"

namespace avitem_test {

using av_test::AvModelFixture;
using av_test::AvSoundRecorder;

constexpr u32 ITEM_MODEL = 302110;
constexpr u32 MONSTER = 50;
constexpr u32 OTHER = 51;
constexpr u32 NAME_TEXT = 4321;
// Items by type: 0 (sounds 91602, 91603), 20 (91606, 91611), 99 (the
// defaults 91607, 91614, and no marker), 6 (kept in cinematics).
constexpr u32 ITEM_TYPE_0 = 900, ITEM_TYPE_20 = 901, ITEM_NO_MARKER = 902, ITEM_TYPE_6 = 903;
constexpr float DROP_SECONDS = 0.6f;

class Item : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        item_test::Reset();
        MwCharacterDesc desc = Figure({Raw(ITEM_SEQ_REST, 1)});
        Store(ITEM_MODEL, MDL_STREAM_LOADABLE, MwWriteLoadable(MwCharacterModel(desc)));
        StoreMonster({Raw(0x33e46f23, 2)});
        item_test::Set(ITEM_TYPE_0, ItemData{ITEM_MODEL, 0, 0, 0, 0, 0});
        item_test::Set(ITEM_TYPE_20, ItemData{ITEM_MODEL, 20, 0, 0, 0, 0});
        item_test::Set(ITEM_NO_MARKER, ItemData{ITEM_MODEL, 99, 0, 0, 0, 0x2000});
        item_test::Set(ITEM_TYPE_6, ItemData{ITEM_MODEL, 6, 0, 0, 0, 0});
        m_sounds = std::make_unique<AvSoundRecorder>();
        WithWorld();
    }
    void TearDown() override {
        m_sounds.reset();
        AvModelFixture::TearDown();
        item_test::Reset();
    }
    // The drop effect: a sequence of id 0 and the point the item hangs on.
    void StoreDropEffect() {
        MwCharacterDesc desc = Figure({Raw(0, DROP_SECONDS)});
        desc.points = {{ITEM_POINT_HANG, {0, 0, -30}}};
        Store(ITEM_FILE_DROP_EFFECT, MDL_STREAM_LOADABLE, MwWriteLoadable(MwCharacterModel(desc)));
    }
    CCharView *Monster(u32 agent, float x, float y) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        const std::u16string name = TextEncodeId(NAME_TEXT);
        CharCliOnMonsterClass(agent, look, name.c_str());
        if (Create(agent, CHAR_CLASS_MONSTER_BASE + agent, x, y) != 1)
            return nullptr;
        return View(agent);
    }
    static CItemView *ItemView(u32 agent) { return static_cast<CItemView *>(ManagerFindItemAgent(agent)); }

    std::unique_ptr<AvSoundRecorder> m_sounds;
};

// A dropped item shows at once with its type's drop sound and a marker
// (unless its data says none); so does one spawned from an agent without a
// view.
TEST_F(Item, ADroppedItemShowsWithItsSoundAndMarker) {
    struct Row {
        u32 item;
        u32 sound;
        bool marker;
    };
    const Row rows[] = {{ITEM_TYPE_0, 91602, true}, {ITEM_TYPE_20, 91606, true}, {ITEM_NO_MARKER, 91607, false}};
    u32 agent = 60;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.item);
        ++agent;
        AvItemSpawnFrom(agent, 99); // no such source: nothing waits
        CItemView *item = static_cast<CItemView *>(AddItemView(agent, 300, 400, row.item));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->m_flags & AV_FLAG_ITEM_SHOWN);
        EXPECT_NE(item->m_model, nullptr);
        EXPECT_EQ(item->m_markerModel != nullptr, row.marker);
        EXPECT_EQ(m_sounds->Count(row.sound), 1u);
        EXPECT_EQ(AvItemGetItemId(agent), row.item);
    }
    EXPECT_EQ(AvItemPendingCount(), 0u);
    EXPECT_EQ(AvItemGetItemId(99), 0u);
    // A changed look: a new model, the old one released with the next frame.
    CItemView *item = ItemView(agent);
    const HModel before = item->m_model;
    AvItemReloadModel(agent);
    ASSERT_NE(item->m_model, nullptr);
    EXPECT_NE(item->m_model, before);
}

// A revealed item hangs in the drop effect until its sequence ends, then
// lands with its sound and marker; without the effect's model it lands at
// once.
TEST_F(Item, TheDropEffectHoldsARevealedItemUntilItEnds) {
    // Without the effect's model first: the second round stores it.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        if (stored)
            StoreDropEffect();
        const u32 agent = stored ? 61 : 62;
        const u32 dropped = m_sounds->Count(91602);
        ASSERT_NE(AddTestView(stored ? 71 : 72, 200, 400), nullptr);
        AvItemSpawnFrom(agent, stored ? 71 : 72);
        CItemView *item = static_cast<CItemView *>(AddItemView(agent, 300, 400, ITEM_TYPE_0));
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->m_flags & AV_FLAG_ITEM_SHOWN);
        EXPECT_EQ(m_sounds->Count(91602), dropped);
        AvItemRevealFromGadget(stored ? 71 : 72);
        EXPECT_TRUE(item->m_flags & AV_FLAG_ITEM_SHOWN);
        if (stored) {
            EXPECT_NE(item->m_effectModel, nullptr);
            EXPECT_EQ(item->m_markerModel, nullptr);
            AvTriggerUpdate(DROP_SECONDS * 0.5f);
            EXPECT_EQ(m_sounds->Count(91602), dropped);
            EXPECT_NE(item->m_effectModel, nullptr);
            AvTriggerUpdate(DROP_SECONDS * 0.5f + 0.01f);
        }
        EXPECT_EQ(item->m_effectModel, nullptr);
        EXPECT_NE(item->m_markerModel, nullptr);
        EXPECT_EQ(m_sounds->Count(91602), dropped + 1);
        AvItemRemove(agent);
        EXPECT_EQ(ItemView(agent), nullptr);
    }
}

// An item reserved for another character shows its name in grey with the
// reservation line, passes no filter of free items and shows no proximity
// tag; once that character is the focus it is the viewer's own.
TEST_F(Item, AReservedItemIsGreyAndNotFree) {
    ASSERT_NE(Monster(MONSTER, 200, 400), nullptr);
    ASSERT_NE(Monster(OTHER, 250, 400), nullptr);
    AvFocusAgent(OTHER);
    const std::u16string name = TextEncodeId(1234);
    item_test::Detail(ITEM_TYPE_0, 1, name.c_str());
    const std::u16string description = ItemCliGetDescription(ITEM_TYPE_0, 0xFF, 0);
    CItemView *item = static_cast<CItemView *>(AddItemView(60, 300, 400, ITEM_TYPE_0));
    ASSERT_NE(item, nullptr);
    AvLabel label, line;
    item->GetLabels(&label, &line);
    EXPECT_EQ(label.colour, 0u);
    EXPECT_EQ(AvMatches(60, AV_KIND_ITEM | AV_FILTER_ITEM_MINE), 1u);

    AvItemSetOwner(60, MONSTER);
    item->GetLabels(&label, &line);
    EXPECT_EQ(label.colour, 0xff808080u);
    EXPECT_EQ(label.nearColour, 0xff808080u);
    EXPECT_EQ(std::u16string(label.text), name);
    ASSERT_NE(line.text, nullptr);
    const std::u16string expected = TextConcatIdParams(TextConcatId(description.c_str(), 2), 2502,
                                                       TEXT_PARAM_CODED1, CharCliGetName(MONSTER), 0);
    EXPECT_EQ(std::u16string(line.text), expected) << "the description, a line break, the reservation";
    EXPECT_EQ(AvMatches(60, AV_KIND_ITEM | AV_FILTER_ITEM_MINE), 0u);
    EXPECT_EQ(AvMatches(60, AV_KIND_ITEM), 1u);
    EXPECT_TRUE(item->m_flags & AV_FLAG_NO_NEAR_NAME);

    AvFocusAgent(MONSTER);
    EXPECT_FALSE(item->m_flags & AV_FLAG_NO_NEAR_NAME);
    EXPECT_EQ(AvMatches(60, AV_KIND_ITEM | AV_FILTER_ITEM_MINE), 1u);
    item->GetLabels(&label, nullptr);
    EXPECT_EQ(label.colour, 0u);
}

// A character's pick-up freezes the item (no filter, no removal) until the
// picker's event takes it with the pick-up sound and message for the focus
// character; a picker without a character view takes it at once.
TEST_F(Item, PickingUpWaitsForThePickersEvent) {
    ASSERT_NE(Monster(MONSTER, 200, 400), nullptr);
    AvFocusAgent(MONSTER);
    CItemView *item = static_cast<CItemView *>(AddItemView(60, 300, 400, ITEM_TYPE_20));
    ASSERT_NE(item, nullptr);
    AvItemPickUp(60, MONSTER);
    EXPECT_TRUE(item->m_flags & AV_FLAG_ITEM_PICKUP);
    EXPECT_EQ(AvMatches(60, AV_KIND_ITEM), 0u);
    AvItemRemove(60);
    ASSERT_EQ(ItemView(60), item) << "the server's removal waits for the pick-up";
    s_heard.clear();
    AvItemPickupsDone(OTHER);
    ASSERT_EQ(ItemView(60), item);
    AvItemPickupsDone(MONSTER);
    EXPECT_EQ(ItemView(60), nullptr);
    EXPECT_EQ(AvItemPickUpCount(), 0u);
    EXPECT_EQ(m_sounds->Count(91611), 1u);
    ASSERT_EQ(HeardOf(UI_MSG_ITEM_PICKED_UP).size(), 1u);
    EXPECT_EQ(HeardOf(UI_MSG_ITEM_PICKED_UP)[0].words, std::vector<u32>{ITEM_TYPE_20});

    // A picker that is not the focus: silent. One without a character view:
    // at once.
    ASSERT_NE(AddItemView(61, 300, 450, ITEM_TYPE_0), nullptr);
    ASSERT_NE(Monster(OTHER, 250, 400), nullptr);
    AvItemPickUp(61, OTHER);
    AvItemPickupsDone(OTHER);
    EXPECT_EQ(ItemView(61), nullptr);
    EXPECT_EQ(m_sounds->Count(91603), 0u);
    ASSERT_NE(AddItemView(62, 300, 500, ITEM_TYPE_0), nullptr);
    AvItemPickUp(62, 99);
    EXPECT_EQ(ItemView(62), nullptr);
    // A view removed while it is being picked up leaves no entry behind.
    ASSERT_NE(AddItemView(63, 300, 550, ITEM_TYPE_0), nullptr);
    AvItemPickUp(63, MONSTER);
    ManagerRemoveAgent(ItemView(63));
    EXPECT_EQ(AvItemPickUpCount(), 0u);
}

// The pick ray meets a cylinder one and a half times the item's radius, at
// least 25 units tall.
TEST_F(Item, TheHitCylinderIsWiderAndAtLeast25Tall) {
    CItemView *item = static_cast<CItemView *>(AddItemView(60, 300, 400, ITEM_TYPE_0));
    ASSERT_NE(item, nullptr);
    const float r = item->GetRadius();
    ASSERT_GT(r, 0.0f);
    struct Row {
        float offset, above;
        bool hit;
    };
    const Row rows[] = {{1.4f * r, 10, true}, {1.6f * r, 10, false}, {0, MathMax(item->GetHeight(), 25.0f) - 1, true},
                        {0, MathMax(item->GetHeight(), 25.0f) + 1, false}};
    for (const Row &row : rows) {
        const MathVec3 origin = {item->m_position.x - 500, item->m_position.y + row.offset,
                                 item->m_position.z - row.above};
        float distance = 1000;
        EXPECT_EQ(item->HitTest(origin, {1, 0, 0}, &distance), row.hit) << row.offset << " " << row.above;
    }
}

// A cinematic hides the items but those of the kinds it shows.
TEST_F(Item, ACinematicKeepsOnlyItsKindsOfItems) {
    AvSetCamera({300, 300, -200}, {300, 400, 0});
    CItemView *plain = static_cast<CItemView *>(AddItemView(60, 300, 400, ITEM_TYPE_0));
    CItemView *kept = static_cast<CItemView *>(AddItemView(61, 320, 400, ITEM_TYPE_6));
    ASSERT_TRUE(plain && kept);
    CArray<HGrModel> models;
    EXPECT_TRUE(plain->AnimateAndCollect(false, 0, &models));
    AvCinematicBegin();
    EXPECT_FALSE(plain->AnimateAndCollect(false, 0, &models));
    EXPECT_TRUE(kept->AnimateAndCollect(false, 0, &models));
    AvResetCharViews();
    EXPECT_FALSE(plain->AnimateAndCollect(true, 0, &models)) << "culled";
}


// An item agent binds to its item: the view comes with the agent, showing an
// assignment the item already carries; the assignment's end frees the item;
// the agent's end takes the view and the item's binding away. An agent of an
// item the client never heard of gets no view.
TEST_F(Item, ItemAgentsBindToTheirItems) {
    ASSERT_NE(Monster(MONSTER, 200, 400), nullptr);
    ItemCliContext *context = ItemCliGetContext();
    ItemClient::CItem *record = context->itemTable.Get(ITEM_TYPE_0);
    ASSERT_NE(record, nullptr);
    record->internalFlags |= ITEM_INTERNAL_ASSIGNED;
    ItemAssignmentStart(ITEM_TYPE_0, MONSTER, 5000);

    auto create = [](u32 agent, u32 itemId) {
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.agentDef = VX_AGENTDEF_ITEM;
        p.classValue = itemId;
        p.point = {{300, 400}, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        const bool made = IAgent::IAgentCreateInWorlds(p);
        Dispatch();
        return made;
    };
    ASSERT_TRUE(create(60, ITEM_TYPE_0));
    CItemView *view = static_cast<CItemView *>(ManagerFindItemAgent(60));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_itemId, ITEM_TYPE_0);
    EXPECT_EQ(record->agentId, 60u);
    EXPECT_EQ(view->m_owner, MONSTER) << "the assignment shows at once";

    ItemAssignmentRemove(ITEM_TYPE_0);
    EXPECT_EQ(view->m_owner, 0u);
    EXPECT_FALSE(record->IsAssigned());

    Remove(60);
    EXPECT_EQ(ManagerFindItemAgent(60), nullptr);
    EXPECT_EQ(record->agentId, 0u);

    ASSERT_TRUE(create(61, 4444));
    EXPECT_EQ(ManagerFindItemAgent(61), nullptr);
    Remove(61);
}

} // namespace avitem_test
