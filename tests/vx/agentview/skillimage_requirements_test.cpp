// The skill image's requirement marks over real agent views: the combo link
// a skill needs, shown only on the controlled character's images and as a
// failure only on images that warn of failed requirements, satisfied by the
// target's combo state or state flags; the weapon type a skill needs against
// the item in the agent's weapon slot; an observer's images never fail a
// weapon. The images hear the target, the state and the equipment change as
// the game tells them.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/support/item_records.h"
#include "tests/support/mission_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avselect.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclistats.h"
#include "vx/item/itemcli.h"
#include "vx/ui/game/controls/skillimage.h"

namespace skill_image_requirements_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, ALLY_PLAYER = 5, FOE_PLAYER = 6;
constexpr u32 AGENT = 10, ALLY = 11, FOE = 12;
constexpr u32 TEAM = 0x74656131, FOES = 0x666F6573;
constexpr u32 INVENTORY = 7, WEAPON = 70;
// Skill rows of the game data (vx/const/data/skill.inc).
constexpr u32 FOLLOWS_STATE_2 = 3415;  // combo bit 0x4; weapons 0xBB: type 4
constexpr u32 FOLLOWS_FLAG_80 = 3416;  // combo bit 0x8; weapon bit 0x4 alone
constexpr u32 LEAVES_STATE_1 = 3417;   // provides link 1; weapon bit 0x2
constexpr u32 NONE = 6, NO_WEAPON = 9;
constexpr u32 WARN = GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
constexpr float STEP = 1.0f / 30;

// The marks an image shows, all "none" without the marks' child.
SkillImageRequirements Marks(FrameId image) {
    SkillImageRequirements marks = {NONE, NONE, NO_WEAPON, 0};
    const FrameId child = FrameGetChild(image, SKILL_IMAGE_CHILD_REQUIREMENTS);
    if (child) {
        EXPECT_TRUE(SkillImageRequirementsGetState(child, &marks));
    }
    return marks;
}

class SkillImageRequirementMarks : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        MissionStateSetMap(1, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        CharCliOnTeamToken(TEAM);
        AddPlayer(PLAYER, AGENT, 50, 500, TEAM);
        ASSERT_EQ(CharCliAgentGetControlled(), AGENT);
        AddPlayer(ALLY_PLAYER, ALLY, 50, 450, TEAM);
        AddPlayer(FOE_PLAYER, FOE, 100, 450, FOES);
        View(FOE)->m_allegiance = 3;
        item_test::Inventory(INVENTORY);
    }
    void TearDown() override {
        for (FrameId f : m_images)
            FrameDestroy(f);
        MissionStateSetObserver(0);
        item_test::Reset();
        AvFixture::TearDown();
    }
    static void AddPlayer(u32 player, u32 agent, float x, float y, u32 team) {
        CharCliOnPlayer(player, agent, NO_LOOK, u"P");
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = CHAR_CLASS_PLAYER_BASE + player;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {{x, y}, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.teamToken = team;
        ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
        Dispatch();
        ASSERT_NE(View(agent), nullptr);
    }
    // One drawn frame of the agent views: queued effects play.
    static void Step() {
        AvUpdate(STEP);
        CArray<HGrModel> models;
        for (u32 agent : {AGENT, ALLY, FOE})
            if (CCharView *view = View(agent))
                view->AnimateAndCollect(false, STEP, &models);
    }
    FrameId Image(u32 skill, u32 agent, u32 styles) {
        const FrameId f = FrameCreate(0, styles, (i32)m_images.size() + 1, SkillImageProc, nullptr, nullptr);
        m_images.push_back(f);
        FrameSendMessage(f, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void *)(unsigned_ptr)skill, nullptr);
        FrameSendMessage(f, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, (void *)(unsigned_ptr)agent, nullptr);
        return f;
    }
    // The weapon slot of the player's inventory holds an item of this type
    // (0: nothing), as the item client tells the interface.
    static void Wield(u32 itemType) {
        u32 words[4] = {INVENTORY, WEAPON, 0, 1};
        if (item_test::Inventory(INVENTORY)->GetEquippedItem(0)) {
            item_test::Reset();
            item_test::Inventory(INVENTORY);
            FrameBroadcast(UI_MSG_ITEM_UNEQUIPPED, words, nullptr);
        }
        if (!itemType)
            return;
        item_test::Set(WEAPON, ItemData{1000, (u8)itemType, 0, 0, 1, 0});
        item_test::Equip(INVENTORY, 0, WEAPON);
        FrameBroadcast(UI_MSG_ITEM_EQUIPPED, words, nullptr);
    }
    std::vector<FrameId> m_images;
};

// {provided, required, weapon, failed}
std::vector<u32> Want(u32 provided, u32 required, u32 weapon, u32 failed) {
    return {provided, required, weapon, failed};
}
std::vector<u32> Shown(FrameId image) {
    const SkillImageRequirements m = Marks(image);
    return {m.providedComboLink, m.requiredComboLink, m.requiredWeaponType, m.requirementsFailed};
}

TEST_F(SkillImageRequirementMarks, ComboLinksOnlyOnTheControlledCharactersImages) {
    Wield(5); // an axe: the weapon never fails here
    const FrameId own = Image(FOLLOWS_STATE_2, AGENT, WARN);
    const FrameId ally = Image(FOLLOWS_STATE_2, ALLY, WARN);
    const FrameId quiet = Image(FOLLOWS_STATE_2, AGENT, 0);
    const FrameId none = Image(FOLLOWS_STATE_2, 0, WARN);
    // No target: the link of bit 0x4 (link 2) fails.
    EXPECT_EQ(Shown(own), Want(NONE, 2, NO_WEAPON, 1));
    EXPECT_EQ(Shown(ally), Want(NONE, NONE, 4, 1))
        << "another agent's images show no combo link; its weapon slot is unknown here";
    EXPECT_EQ(Shown(quiet), Want(NONE, 2, NO_WEAPON, 0)) << "without the style the link shows, never as a failure";
    EXPECT_EQ(Shown(none), Want(NONE, NONE, NO_WEAPON, 0));
    EXPECT_FALSE(FrameGetChild(none, SKILL_IMAGE_CHILD_REQUIREMENTS)) << "nothing to mark: no child";

    // A foe in combo state 2 satisfies bit 0x4; the image hears the target and the state.
    AvSelectSetManualTarget(FOE);
    EXPECT_EQ(Shown(own), Want(NONE, 2, NO_WEAPON, 1)) << "state 0 yet";
    AvCharEffect3(FOE, 2);
    Step();
    EXPECT_EQ(Shown(own), Want(NONE, NONE, NO_WEAPON, 0));
    AvCharEffect3(FOE, 1);
    Step();
    EXPECT_EQ(Shown(own), Want(NONE, 2, NO_WEAPON, 1)) << "state 1 satisfies bit 0x2 only";
    // Only a target of allegiance 2 or 3 counts.
    AvCharEffect3(FOE, 2);
    Step();
    View(FOE)->m_allegiance = 1;
    AvSelectSetManualTarget(0);
    AvSelectSetManualTarget(FOE);
    EXPECT_EQ(Shown(own), Want(NONE, 2, NO_WEAPON, 1));
    View(FOE)->m_allegiance = 2;
    AvSelectSetManualTarget(0);
    AvSelectSetManualTarget(FOE);
    EXPECT_EQ(Shown(own), Want(NONE, NONE, NO_WEAPON, 0));

    // Bit 0x8 follows the target's state flag 0x80, told by a status change.
    const FrameId flagged = Image(FOLLOWS_FLAG_80, AGENT, WARN);
    EXPECT_EQ(Shown(flagged), Want(NONE, 3, NO_WEAPON, 1)) << "link 3; weapon bit 0x4 alone is no weapon mark";
    AvCharEffect17(FOE, 0x80);
    Step();
    EXPECT_EQ(Shown(flagged), Want(NONE, NONE, NO_WEAPON, 0));

    // A skill leaving combo state 1 provides link 1 on any image.
    const FrameId leaves = Image(LEAVES_STATE_1, ALLY, 0);
    EXPECT_EQ(Shown(leaves), Want(1, NONE, NO_WEAPON, 0));
}

TEST_F(SkillImageRequirementMarks, WeaponTypesAgainstTheWeaponSlot) {
    AvCharEffect3(FOE, 2);
    Step();
    AvSelectSetManualTarget(FOE); // the combo is satisfied: only the weapon counts
    const FrameId image = Image(FOLLOWS_STATE_2, AGENT, WARN);
    const struct {
        const char *what;
        u32 itemType;
        u32 weapon, failed;
    } cases[] = {
        {"no weapon", 0, 4, 1},
        {"an axe (bit 0x2, among the skill's)", 5, NO_WEAPON, 0},
        {"a bow (bit 0x1)", 2, NO_WEAPON, 0},
        {"a staff (bit 0x40, not among them)", 36, 4, 1},
        {"a spear (bit 0x80)", 27, NO_WEAPON, 0},
        {"an item of no weapon kind", 11, 4, 1},
    };
    for (const auto &c : cases) {
        Wield(c.itemType);
        // All of 0xB9 gives type 4, although single bits are set too.
        EXPECT_EQ(Shown(image), Want(NONE, NONE, c.weapon, c.failed)) << c.what;
    }
    // An image without the style shows no weapon mark at all.
    const FrameId quiet = Image(FOLLOWS_STATE_2, AGENT, 0);
    EXPECT_EQ(Shown(quiet), Want(NONE, 2, NO_WEAPON, 0));
}

TEST_F(SkillImageRequirementMarks, AnObserverNeverFailsAWeapon) {
    MissionStateSetObserver(1);
    Wield(36);
    const FrameId image = Image(FOLLOWS_STATE_2, AGENT, WARN);
    EXPECT_EQ(Marks(image).requiredWeaponType, NO_WEAPON);
    EXPECT_EQ(Marks(image).requiredComboLink, 2u) << "the combo still fails";
    MissionStateSetObserver(0);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, (void *)(unsigned_ptr)0, nullptr);
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, (void *)(unsigned_ptr)AGENT, nullptr);
    EXPECT_EQ(Marks(image).requiredWeaponType, 4u);
}

} // namespace skill_image_requirements_test
