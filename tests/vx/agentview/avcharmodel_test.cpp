// The character view's held items, weapon styles and looks, linked models,
// transformations and colours, on real character models written to the
// test archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avchareffect.h"
#include "vx/char/chardata.h"
#include "vx/char/cli/chclibase.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"
#include "tests/support/mission_state.h"

namespace avcharmodel_test {

using av_test::AvModelFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;   // the player's character, controlled
constexpr u32 MONSTER = 11; // a monster of class 0
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
constexpr float FRAME = 1.0f / 60;

constexpr u32 KEY_IDLE = 0x33e46f23;
constexpr u32 KEY_ALERT = 0x3712868a;

// A model file whose particles live 1 to 2 seconds, for links whose
// effects run on after their removal.
constexpr u32 SPARKLE_FILE = 303001;
// A transformation's class and its model file.
constexpr u32 BEAST_CLASS = 1;
constexpr u32 BEAST_FILE = 303002;

// Held items by their type.
enum : u32 {
    SWORD = 101,   // type 2
    BOW = 102,     // type 5
    STAFF = 103,   // type 6
    SPEAR = 104,   // type 22
    SCYTHE = 105,  // type 36
    WAND = 106,    // type 28
    SHIELD = 107,  // type 24
    AXE = 108,     // type 15
    UNKNOWN = 199, // no item the item client knows
};

class CharModel : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreCharacter(Sequences());
        StoreMonster(Sequences());
        StoreMonster(Sequences(), BEAST_FILE);
        StoreSparkle();
        item_test::Reset();
        const std::pair<u32, u8> items[] = {{SWORD, 2},  {BOW, 5},   {STAFF, 6},  {SPEAR, 22},
                                            {SCYTHE, 36}, {WAND, 28}, {SHIELD, 24}, {AXE, 15}};
        for (auto [item, type] : items)
            item_test::Set(item, ItemData{0, type, 0, 0, 0, 0});
    }
    void TearDown() override {
        AvModelFixture::TearDown();
        item_test::Reset();
    }

    // The views start on the map, with the player's character (controlled)
    // and a monster, both drawn once.
    void Start(i32 mapId = 7) {
        MissionStateSetMap(mapId, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        WithWorld();
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        // Monster names are coded texts, as the server sends them.
        m_name = TextEncodeId(MONSTER_NAME_TEXT);
        CharCliOnMonsterClass(0, look, m_name.c_str());
        look[0] = BEAST_FILE;
        CharCliOnMonsterClass(BEAST_CLASS, look, m_name.c_str());
        ASSERT_EQ(Create(MONSTER, CHAR_CLASS_MONSTER_BASE, 120, 500), 1u);
        AvSetCamera({100, 300, -300}, {100, 500, 0});
        Frame();
    }

    static constexpr u32 MONSTER_NAME_TEXT = 555;
    std::u16string m_name;

    static std::vector<MwCharSequence> Sequences() {
        std::vector<MwCharSequence> s;
        for (char letter : {'a', 'd', 's', 't', 'u', 'w'})
            s.push_back(Seq(KEY_IDLE, letter, 2));
        s.push_back(Seq(KEY_ALERT, 'u', 1));
        return s;
    }
    // A small figure with one particle cloud on its root bone.
    void StoreSparkle() {
        MwModel model = MwCharacterModel(Figure({Raw(0, 1)}));
        MwCloud cloud;
        cloud.bone = 0;
        cloud.lifetime[0] = 1;
        cloud.lifetime[1] = 2;
        model.geometry.clouds.push_back(cloud);
        MwEmitter emitter;
        emitter.bone = 0;
        emitter.period = 0.05f;
        model.geometry.emitters.push_back(emitter);
        Store(SPARKLE_FILE, MDL_STREAM_LOADABLE, MwWriteLoadable(model));
    }

    static void Frame(float seconds = FRAME) {
        AvUpdate(seconds);
        CArray<HGrModel> models;
        for (u32 agent : {AGENT, MONSTER}) {
            if (CCharView *view = View(agent))
                view->AnimateAndCollect(false, seconds, &models);
        }
    }
    static void Run(float seconds) {
        for (float t = 0; t < seconds; t += FRAME)
            Frame();
    }
    // The archive file of a link's first model.
    static u32 LinkFile(const IAgentView::LinkObject *link) {
        char16_t name[64];
        ModelGetFileName(link->models[0], 64, name);
        return ExtractArchiveFileId(name);
    }
    // The live links as "kind:file" in list order.
    static std::string Links(CCharView *view) {
        std::string text;
        for (IAgentView::LinkObject *link = view->m_linkList.Head(); link; link = view->m_linkList.Next(link)) {
            if (link->ending)
                continue;
            text += (text.empty() ? "" : " ") + std::to_string(link->kind) + ":" + std::to_string(LinkFile(link));
        }
        return text;
    }
    static bool HasModelEffect(CCharView *view, u32 effect) {
        u8 ids[4];
        IModelGetEffectIds(view->m_model, ids);
        for (u8 id : ids) {
            if (id == effect)
                return true;
        }
        return false;
    }
    static void SetStatus(CCharView *view, u32 status) {
        view->EffectChangeStatus(status);
        Frame();
        ASSERT_EQ(view->m_dataVisible.status, status);
    }
};

// The main hand's type chooses the weapon style and sound kind (a spear's
// from its strike type, none here: the plain kind 3); an
// off-hand item of type 24 makes the style 1 unless the main hand holds a
// type 22 or 36.
TEST_F(CharModel, TheHeldItemsChooseTheWeaponStyle) {
    Start();
    CCharView *view = View(MONSTER);
    struct Row {
        u32 main, off;
        u8 style, sound;
    };
    const Row rows[] = {
        {SWORD, 0, CHAR_STYLE_W, 2},       {BOW, 0, CHAR_STYLE_B, 1},        {STAFF, 0, CHAR_STYLE_P, 0},
        {AXE, 0, CHAR_STYLE_H, 3},         {SPEAR, 0, CHAR_STYLE_R, 3},      {SCYTHE, 0, CHAR_STYLE_A, 6},
        {WAND, 0, CHAR_STYLE_T, 0},        {0, 0, CHAR_STYLE_NONE, 0},       {0, SHIELD, CHAR_STYLE_SHIELD, 0},
        {SWORD, SHIELD, CHAR_STYLE_SHIELD, 2}, {SPEAR, SHIELD, CHAR_STYLE_R, 3}, {SCYTHE, SHIELD, CHAR_STYLE_A, 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.main) + " " + std::to_string(row.off));
        view->SetHands(row.main, row.off);
        EXPECT_EQ(view->m_weaponStyle, row.style);
        EXPECT_EQ(view->m_weaponSound, row.sound);
        EXPECT_EQ(view->m_mainHandType, row.main ? ItemCliGetData(row.main)->type : CHAR_ITEM_TYPE_NONE);
        EXPECT_EQ(view->m_offHandType, row.off ? ItemCliGetData(row.off)->type : CHAR_ITEM_TYPE_NONE);
    }
}

// A new style restarts the standing idle with the style's sequence; an
// unknown item leaves the hand as it was; a hand beyond the
// equipment slots (server data) is logged and ignored.
TEST_F(CharModel, EquippingRestartsTheIdleInTheNewStyle) {
    Start();
    CCharView *view = View(MONSTER);
    view->PlayAnimation(CHAR_ANIM_IDLE);
    Frame();
    ASSERT_EQ(view->m_seqId, MwLetteredSequenceId(KEY_IDLE, 'u'));
    view->SetHeldItem(0, SWORD);
    EXPECT_EQ(view->m_mainHandItem, (u32)SWORD);
    EXPECT_EQ(view->m_seqId, MwLetteredSequenceId(KEY_IDLE, 'w'));

    Logged().clear();
    view->SetHeldItem(0, UNKNOWN);
    EXPECT_EQ(view->m_mainHandItem, (u32)SWORD);
    EXPECT_EQ(view->m_weaponStyle, CHAR_STYLE_W);
    view->SetHeldItem(9, SWORD);
    view->RemoveHeldItem(12);
    EXPECT_TRUE(LoggedLine("SetHeldItem (agent 11, hand 9, item 101): Hand out of range"));
    EXPECT_TRUE(LoggedLine("RemoveHeldItem (agent 11, hand 12): Hand out of range"));

    // Not standing: the style waits for the next animation.
    view->PlayAnimation(CHAR_ANIM_ALERT_FIDGET);
    const u32 seq = view->m_seqId;
    view->SetHeldItem(0, WAND);
    EXPECT_EQ(view->m_weaponStyle, CHAR_STYLE_T);
    EXPECT_EQ(view->m_seqId, seq);
    view->RemoveHeldItem(0);
    EXPECT_EQ(view->m_mainHandItem, 0u);
    EXPECT_EQ(view->m_weaponStyle, CHAR_STYLE_NONE);
}

// The weapon spell of status bits 16..31 shows its looks as links in place
// of the held items' composite slots.
TEST_F(CharModel, WeaponSpellsShowTheirLooks) {
    Start();
    CCharView *view = View(AGENT);
    struct Row {
        const char *what;
        u32 main, off, status;
        const char *links;
        u32 slot0, slot1;
        u8 style;
    };
    const Row rows[] = {
        {"spell 5 with empty hands", 0, 0, 0x50000, "9:14392", 0, 0, CHAR_STYLE_W},
        {"spell 1 with empty hands", 0, 0, 0x10000, "", 0, 0, CHAR_STYLE_NONE},
        {"spell 1", SWORD, 0, 0x10000, "9:369360", 0, 0, CHAR_STYLE_A},
        {"spell 2 with both hands", SWORD, SHIELD, 0x20000, "9:369359 10:369356", 0, 0, CHAR_STYLE_SHIELD},
        {"spell 3 with a sword", SWORD, 0, 0x30000, "9:14392", 0, 0, CHAR_STYLE_SHIELD},
        {"spell 3 with a bow: the slots stay", BOW, SHIELD, 0x30000, "", BOW, SHIELD, CHAR_STYLE_SHIELD},
        {"spell 4", SWORD, 0, 0x40000, "9:14392 8:158394", 0, 0, CHAR_STYLE_D},
        {"spell 4, variant 1", BOW, 0, 0x1040000, "9:14392 8:175885", 0, 0, CHAR_STYLE_D},
        {"spell 4, variant 2 with a sword", SWORD, 0, 0x2040000, "9:14392 8:230701", 0, 0, CHAR_STYLE_D},
        {"spell 9: the items themselves", SWORD, SHIELD, 0x90000, "", SWORD, SHIELD, CHAR_STYLE_SHIELD},
        {"a staff shows itself", STAFF, 0, 0x10000, "", STAFF, 0, CHAR_STYLE_P},
        {"no spell", SWORD, 0, 0, "", SWORD, 0, CHAR_STYLE_W},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        SetStatus(view, 0);
        view->RemoveHeldItem(0);
        view->RemoveHeldItem(1);
        if (row.main)
            view->SetHeldItem(0, row.main);
        if (row.off)
            view->SetHeldItem(1, row.off);
        // An old look, which every spell change takes away.
        if (row.status)
            view->AddLink(CHAR_LINK_WEAPON_RIGHT, 0, 153621, 1.0f, CHAR_LINK_UNLOADED);
        SetStatus(view, row.status);
        EXPECT_EQ(Links(view), row.links);
        EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 0), row.slot0);
        EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 1), row.slot1);
        EXPECT_EQ(view->m_weaponStyle, row.style);
    }
    // Death takes the looks with the other links; resurrection brings them
    // back.
    SetStatus(view, 0x50000);
    view->EffectStatus(CHAR_STATUS_DEAD);
    Frame();
    EXPECT_EQ(Links(view), "");
    view->EffectStatus(0x50000);
    Frame();
    EXPECT_EQ(Links(view), "9:14392");
}

// Status bit 0x8000 gives the main hand its look; a type without one
// leaves composite slot 0 as it was but still changes the style.
TEST_F(CharModel, TheStatusWeaponGivesTheMainHandItsLook) {
    Start();
    CCharView *view = View(AGENT);
    view->SetHeldItem(0, SWORD);
    SetStatus(view, CHAR_STATUS_STATUS_WEAPON);
    EXPECT_EQ(Links(view), "9:153621");
    EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 0), 0u);

    view->SetHeldItem(0, WAND);
    EXPECT_EQ(view->m_weaponStyle, CHAR_STYLE_T);
    EXPECT_EQ(Links(view), "");
    EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 0), 0u) << "left as it was";

    view->SetHeldItem(0, STAFF);
    EXPECT_EQ(Links(view), "");
    EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 0), (u32)STAFF) << "a staff shows itself";

    view->SetHeldItem(0, AXE);
    EXPECT_EQ(Links(view), "8:153627");
    view->RemoveHeldItem(0);
    EXPECT_EQ(Links(view), "");
    EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 0), 0u);
    SetStatus(view, 0);
    view->SetHeldItem(0, SWORD);
    EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 0), (u32)SWORD);
}

// A link whose particles still run stays, ending, until the longest has
// run out; meanwhile the same kind and key may be linked again.
TEST_F(CharModel, ALinkEndsWhenItsEffectsHaveRunOut) {
    Start();
    CCharView *view = View(MONSTER);
    view->AddLink(CHAR_LINK_AURA, 1, SPARKLE_FILE, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
    view->AddLink(CHAR_LINK_AURA, 1, SPARKLE_FILE, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
    ASSERT_EQ(LinkCount(view, CHAR_LINK_AURA, 1), 1u) << "once";
    Run(0.5f);
    IAgentView::LinkObject *first = view->m_linkList.Head();
    ASSERT_GT(ModelGetEffectsTimeLeft(first->models[0], 0), 0.0f) << "the particles run";

    view->RemoveLink(CHAR_LINK_AURA, 1);
    ASSERT_EQ(view->m_linkList.Head(), first);
    EXPECT_TRUE(first->ending);
    IAgentView::CTrigger *end = view->FindTrigger(CHAR_TRIGGER_LINK_END);
    ASSERT_NE(end, nullptr);
    EXPECT_GT(end->Time() - AvTriggerGetClock(), 0.0);
    EXPECT_LE(end->Time() - AvTriggerGetClock(), 2.0);
    view->AddLink(CHAR_LINK_AURA, 1, SPARKLE_FILE, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
    EXPECT_EQ(LinkCount(view, CHAR_LINK_AURA, 1), 2u) << "the ending link does not count";

    Run(2.1f);
    EXPECT_EQ(LinkCount(view, CHAR_LINK_AURA, 1), 1u);
    EXPECT_FALSE(view->m_linkList.Head()->ending) << "the new link stays";

    // A link whose effects have finished goes at once.
    view->AddLink(CHAR_LINK_STATUS, 0, CHAR_FILE_STATUS_EFFECT, 1.0f, CHAR_LINK_UNLOADED);
    view->RemoveLinksExcept(false, CHAR_LINK_AURA);
    EXPECT_EQ(LinkCount(view, CHAR_LINK_STATUS), 0u);
    EXPECT_EQ(LinkCount(view, CHAR_LINK_AURA), 1u);
    view->RemoveLinksExcept(true, CHAR_LINK_KINDS);
    EXPECT_EQ(view->m_linkList.Head(), nullptr);
}

// Links refuse a dead character; markers over NPCs replace each other and
// mark the view; a marker the tables lack is logged.
TEST_F(CharModel, MarkersAndLinksOfTheDead) {
    Start();
    CCharView *view = View(MONSTER);
    view->SetNpcMarker(1);
    EXPECT_EQ(Links(view), "3:202001");
    EXPECT_TRUE(view->m_viewFlags & CHAR_VIEW_LINK_EFFECT);
    Logged().clear();
    view->SetNpcMarker(CONST_NPC_BANGS);
    EXPECT_TRUE(LoggedLine("SetNpcMarker (agent 11, marker 8): Marker out of range"));
    EXPECT_EQ(Links(view), "3:202001");
    view->ClearNpcMarker();
    EXPECT_EQ(Links(view), "");
    EXPECT_FALSE(view->m_viewFlags & CHAR_VIEW_LINK_EFFECT);

    view->EffectStatus(CHAR_STATUS_DEAD);
    Frame();
    view->AddLink(CHAR_LINK_STATUS, 0, CHAR_FILE_STATUS_EFFECT, 1.0f, CHAR_LINK_UNLOADED);
    EXPECT_EQ(view->m_linkList.Head(), nullptr);
}

// A transformation shows another class's model holding the same items;
// its end brings the own model back, and a player on a marked mission row
// gets the mission marker again.
TEST_F(CharModel, ATransformationAndItsEnd) {
    Start(3);
    CCharView *view = View(AGENT);
    EXPECT_EQ(Links(view), "2:14930") << "the mission marker";
    view->SetHeldItem(0, SWORD);
    const HModel own = view->m_model;
    view->SetTransformation(CHAR_CLASS_MONSTER_BASE + BEAST_CLASS);
    Frame();
    ASSERT_NE(view->m_transformComposite, nullptr);
    EXPECT_NE(view->m_model, own);
    EXPECT_EQ(CompositeGetSlotItem(view->m_transformComposite, 0), (u32)SWORD);
    EXPECT_EQ(Links(view), "");
    EXPECT_EQ(view->GetAnimSet(), view->m_animSetTransform);
    view->SetHeldItem(0, BOW);
    EXPECT_EQ(CompositeGetSlotItem(view->m_transformComposite, 0), (u32)BOW);

    view->ClearTransformation();
    Frame();
    EXPECT_EQ(view->m_transformComposite, nullptr);
    EXPECT_EQ(view->m_transformClass, 0u);
    EXPECT_EQ(view->m_animSetTransform, nullptr);
    EXPECT_EQ(view->GetAnimSet(), view->m_animSet);
    EXPECT_EQ(Links(view), "2:14930");
    EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 0), (u32)BOW);

    // A new appearance keeps the equipment, and so does the portrait.
    view->RefreshModel();
    EXPECT_EQ(CompositeGetSlotItem(view->m_composite, 0), (u32)BOW);
    EXPECT_EQ(Links(view), "2:14930");
    HModel portrait = nullptr;
    HComposite copy = nullptr;
    view->CreatePortraitModel(&portrait, &copy);
    ASSERT_TRUE(portrait && copy);
    EXPECT_NE(copy, view->m_composite);
    EXPECT_EQ(CompositeGetSlotItem(copy, 0), (u32)BOW);
    HandleRelease(portrait);
    HandleRelease(copy);
}

// On a map with team colours a monster takes its team's tint, which goes
// with the colour unless a glow holds it.
TEST_F(CharModel, TeamTintAndGlow) {
    Start(1);
    CCharView *view = View(MONSTER);
    view->SetTeamColour(3);
    EXPECT_TRUE(HasModelEffect(view, 10));
    EXPECT_TRUE(view->m_viewFlags & CHAR_VIEW_TINT);
    view->SetTeamColour(0);
    EXPECT_FALSE(HasModelEffect(view, 10));
    view->SetTeamColour(3);
    view->SetGlow(2);
    view->SetTeamColour(0);
    EXPECT_TRUE(HasModelEffect(view, 10)) << "the glow stays";
    Logged().clear();
    view->SetGlow(CONST_GLOWS);
    EXPECT_TRUE(LoggedLine("SetGlow (agent 11, glow 11): Glow out of range"));
    // Struck-material bits: a monster model without class flags is 0x8.
    EXPECT_EQ(view->GetSlotMaterial(2), 0x8u);
}

// A character the server gave a per-agent appearance is dressed as a
// player composite with the agent's composite items; a link id without a
// composite id in its low half (server data) is logged and skipped.
TEST_F(CharModel, APerAgentAppearanceMakesAPlayerComposite) {
    Start();
    CCharView *view = View(MONSTER);
    CompositeSummary summary = {};
    EXPECT_EQ(CompositeGetSummary(view->m_composite, &summary), 0u) << "a monster composite";
    CharCliOnAgentColor(MONSTER, 0);
    CharPerAgent &extra = CharCliGetContext()->perAgentArray[MONSTER];
    extra.value0 = CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 1);
    extra.linkId[1] = 0x20000;
    Logged().clear();
    view->RefreshModel();
    EXPECT_EQ(CompositeGetSummary(view->m_composite, &summary), 1u) << "a player composite";
    EXPECT_EQ(summary.appearance, extra.value0);
    EXPECT_EQ(summary.count, 0u);
    EXPECT_TRUE(LoggedLine("BuildModel (agent 11, slot 1, id 0x20000): No composite id"));
    ASSERT_NE(view->m_model, nullptr);
    EXPECT_TRUE(ModelIsBuilt(view->m_model));
}

} // namespace avcharmodel_test
