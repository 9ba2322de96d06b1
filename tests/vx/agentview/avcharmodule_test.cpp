// The character views' module and their effect models, over a data archive
// the test fills as the download would: an effect whose file is in shows at
// once, one whose file has not arrived waits and shows in the first frame
// after the file was stored, where its character is then; one whose file
// never arrives keeps waiting. Linked effects hang on their own point (both
// hands for the two-handed point), others stand as ghosts at the
// character. A view that goes takes its waiting effects and those aimed at
// it along; the focus character splashes into the water; the module starts
// and stops cleanly with effects, dancers and item owners left over.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "engine/map/environment/env.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapwater.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/model.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avitem.h"
#include "vx/agentview/avmanager.h"
#include "vx/const/const.h"
#include "vx/char/chardata.h"

namespace avcharmodule_test {

using av_test::AvModelFixture;

constexpr u32 OWNER = 11;
constexpr u32 OTHER = 12;
constexpr u32 NAME_TEXT = 4321;
constexpr float FRAME = 1.0f / 60;

// Effect model files.
constexpr u32 GEM = 310001;       // no attach point
constexpr u32 MARK = 310002;      // hangs on the marker point
constexpr u32 TWO_HANDS = 310003; // hangs in both hands
constexpr u32 BEAM = 310004;      // a beam with an attach point: never linked
constexpr u32 LATE = 310005;      // stored during the test
constexpr u32 NEVER = 310006;     // never stored

constexpr u32 POINT_MARKER = 36543;
constexpr u32 POINT_BOTH_HANDS = 0x1d0cf4fe;
constexpr u32 POINT_RIGHT_HAND = 0x5f19ea9b, POINT_LEFT_HAND = 0x0932b878;

class CharModule : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreMonster({Raw(0x33e46f23, 2)});
        StoreEffect(GEM, 0, 0);
        StoreEffect(MARK, POINT_MARKER, 0);
        StoreEffect(TWO_HANDS, POINT_BOTH_HANDS, 0);
        StoreEffect(BEAM, POINT_MARKER, 0x200);
        WithWorld();
        // The effects the views are about to show are preloaded.
        for (u32 fileId : {GEM, MARK, TWO_HANDS, BEAM})
            WaitUntilLoaded(fileId);
    }

    // A small effect model with a one-second sequence of id 0.
    void StoreEffect(u32 fileId, u32 attachPoint, u32 geometryFlags) {
        MwModel model = MwSquareModel(4);
        model.geometry.materials[0].textures.clear();
        model.skeleton.sequences[0].id = 0;
        model.skeleton.attachPoint = attachPoint;
        model.geometry.classFlags = geometryFlags;
        Store(fileId, MDL_STREAM_LOADABLE, MwWriteLoadable(model));
    }

    // A monster of its own class at (x, y), drawn once.
    CCharView *Monster(u32 agent, float x, float y) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        const std::u16string name = TextEncodeId(NAME_TEXT);
        CharCliOnMonsterClass(agent, look, name.c_str());
        if (Create(agent, CHAR_CLASS_MONSTER_BASE + agent, x, y) != 1)
            return nullptr;
        Step(0);
        return View(agent);
    }
    // Where a ghost is drawn: the translation of its first world matrix.
    struct Drawn {
        float x, y;
    };
    // One frame: the update and the drawing pass; the models the ghosts
    // (and footprints) drew in it, ahead of the views'.
    static std::vector<Drawn> Step(float seconds = FRAME) {
        if (seconds)
            AvUpdate(seconds);
        CArray<HGrModel> models;
        u32 first = 0, count = 0;
        AvCollectModels(seconds, &models, &first, &count);
        std::vector<Drawn> ghosts;
        for (u32 i = 0; i < first; ++i) {
            const GrMatrix *world = IGrModelGetWorldMatrix(IGrModelFromHandle(models[i]), 0);
            ghosts.push_back({world->m[0][3], world->m[1][3]});
        }
        return ghosts;
    }
    // The download stored the file: its model data is read in (by the file
    // workers when they are busy).
    static void WaitUntilLoaded(u32 fileId) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!ModelPreload(Name(fileId).c_str()) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static std::u16string Name(u32 fileId) {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(fileId, name);
        return name;
    }
    static u32 FileOf(HModel model) {
        char16_t name[MODEL_FILE_NAME_CHARS] = {};
        ModelGetFileName(model, MODEL_FILE_NAME_CHARS, name);
        return ExtractArchiveFileId(name);
    }
    // The files of the models linked to the parent at the point.
    static std::vector<u32> Linked(HModel parent, u32 pointId) {
        std::vector<u32> files;
        CArray<u32> ids;
        ModelEnumActionPointIds(parent, &ids);
        const CModel *object = IModelFind(parent);
        for (u32 i = 0; i < ids.Count() && i < object->m_actionPoints.Count(); ++i) {
            if (ids[i] != pointId || !object->m_actionPoints[i].children)
                continue;
            for (const CModel::Child &child : *object->m_actionPoints[i].children)
                files.push_back(FileOf(child.handle));
        }
        return files;
    }
    static u32 LinkedCount(HModel parent) {
        u32 n = 0;
        for (const CModel::ActionPoint &point : IModelFind(parent)->m_actionPoints)
            n += point.children ? point.children->Count() : 0;
        return n;
    }
};

// A file that is in shows in the same call; one that has not arrived shows
// in the first frame after it was stored, at the character's place of that
// frame; one that never arrives keeps waiting, frame after frame.
TEST_F(CharModule, AnEffectShowsWhenItsFileIsInAndWaitsUntilThen) {
    CCharView *owner = Monster(OWNER, 100, 400);
    ASSERT_TRUE(owner && owner->m_model);
    ASSERT_TRUE(Step().empty());

    owner->StartEffectModel(GEM, 0);
    EXPECT_EQ(AvPendingGhostCount(), 0u) << "made in the call";
    std::vector<Drawn> ghosts = Step();
    ASSERT_EQ(ghosts.size(), 1u) << "drawn as a ghost";
    EXPECT_FLOAT_EQ(ghosts[0].x, 100);
    EXPECT_FLOAT_EQ(ghosts[0].y, 400);

    owner->StartEffectModel(LATE, 0);
    owner->StartEffectModel(NEVER, 0);
    EXPECT_EQ(AvPendingGhostCount(), 2u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(Step().size(), 1u);
    EXPECT_EQ(AvPendingGhostCount(), 2u);
    // The file arrives while the character stands elsewhere.
    StoreEffect(LATE, 0, 0);
    WaitUntilLoaded(LATE);
    owner->m_position = {130, 420, owner->m_position.z};
    ghosts = Step();
    ASSERT_EQ(ghosts.size(), 2u) << "in the first frame after the file arrived";
    EXPECT_FLOAT_EQ(ghosts[1].x, 130) << "where the character is in that frame";
    EXPECT_FLOAT_EQ(ghosts[1].y, 420);
    EXPECT_EQ(AvPendingGhostCount(), 1u) << "the file that never comes still waits";
    // A second of frames: both sequences are over, the other file still
    // waits.
    for (u32 i = 0; i < 70; ++i)
        Step();
    EXPECT_TRUE(Step().empty());
    EXPECT_EQ(AvPendingGhostCount(), 1u);
}

// Linked effects hang on the point their model names; the two-handed point
// puts one copy in each hand. Without a point of its own, or as a beam, the
// effect stands as a ghost at the character.
TEST_F(CharModule, ALinkedEffectHangsOnItsOwnPointOrInBothHands) {
    CCharView *owner = Monster(OWNER, 100, 400);
    ASSERT_TRUE(owner && owner->m_model);
    ASSERT_TRUE(ModelIsBuilt(owner->m_model));

    owner->StartEffectModel(MARK, 0);
    EXPECT_EQ(Linked(owner->m_model, POINT_MARKER), std::vector<u32>{MARK});
    owner->StartEffectModel(TWO_HANDS, 0);
    EXPECT_EQ(Linked(owner->m_model, POINT_RIGHT_HAND), std::vector<u32>{TWO_HANDS});
    EXPECT_EQ(Linked(owner->m_model, POINT_LEFT_HAND), std::vector<u32>{TWO_HANDS});
    EXPECT_EQ(LinkedCount(owner->m_model), 3u);
    EXPECT_TRUE(Step().empty()) << "no ghost for linked effects";

    owner->StartEffectModel(GEM, 0);
    owner->StartEffectModel(BEAM, 0);
    EXPECT_EQ(LinkedCount(owner->m_model), 3u);
    EXPECT_EQ(Step().size(), 2u);
    // Without the link option a model with a point of its own is a ghost too.
    const std::u16string mark = Name(MARK);
    PendingGhostStart(PendingGhostAlloc(owner, mark.c_str(), 0, 0, PENDING_GHOST_SCALE));
    EXPECT_EQ(LinkedCount(owner->m_model), 3u);
    EXPECT_EQ(Step().size(), 3u);
}

// A view that goes drops the effects it waits for and those aimed at it;
// the others keep waiting and show when their file comes.
TEST_F(CharModule, AViewThatGoesDropsItsWaitingEffectsAndThoseAimedAtIt) {
    CCharView *owner = Monster(OWNER, 100, 400);
    CCharView *other = Monster(OTHER, 200, 400);
    ASSERT_TRUE(owner && other);
    owner->StartEffectModel(LATE, 0);     // the owner's own
    other->StartEffectModel(LATE, OWNER); // aimed at the owner
    other->StartEffectModel(LATE, 0);     // the other's own
    EXPECT_EQ(AvPendingGhostCount(), 3u);
    Remove(OWNER);
    ASSERT_EQ(View(OWNER), nullptr);
    EXPECT_EQ(AvPendingGhostCount(), 1u);
    StoreEffect(LATE, 0, 0);
    WaitUntilLoaded(LATE);
    const std::vector<Drawn> ghosts = Step();
    EXPECT_EQ(AvPendingGhostCount(), 0u);
    ASSERT_EQ(ghosts.size(), 1u);
    EXPECT_FLOAT_EQ(ghosts[0].x, other->m_position.x);
}

// The items a character dropped show when it dies: both of its own, none
// of another's, whose registration stays.
TEST_F(CharModule, ADeathRevealsTheOwnersItemsAndKeepsTheOthers) {
    CCharView *owner = Monster(OWNER, 100, 400);
    ASSERT_TRUE(owner && Monster(OTHER, 200, 400));
    AvItemSpawnFrom(61, OWNER);
    AvItemSpawnFrom(62, OTHER);
    AvItemSpawnFrom(63, OWNER);
    for (u32 item : {61u, 62u, 63u})
        ASSERT_NE(AddItemView(item, 150, 450), nullptr);
    AvRegisterItemOwner(64, OWNER); // an item without a view
    owner->RevealOwnedItems();
    auto shown = [](u32 item) { return (ManagerFindItemAgent(item)->m_flags & AV_FLAG_ITEM_SHOWN) != 0; };
    EXPECT_TRUE(shown(61));
    EXPECT_TRUE(shown(63));
    EXPECT_FALSE(shown(62));
    EXPECT_EQ(AvItemOwnerCount(), 1u) << "the other's pair stays";
    owner->RevealOwnedItems();
    EXPECT_EQ(AvItemOwnerCount(), 1u);
}

// The focus character that comes into the water splashes once and starts
// a wake that follows it for as long as it stays in.
TEST_F(CharModule, TheFocusCharacterSplashesIntoTheWaterAndDrawsAWake) {
    CCharView *owner = Monster(OWNER, 100, 400);
    ASSERT_NE(owner, nullptr);
    AvSetFocusAgent(OWNER);
    ASSERT_TRUE(owner->m_viewFlags & CHAR_VIEW_FOCUS);
    ((CEnvironment *)MapGetCurrent()->environment)->m_current.waterType = 1;
    MapWater *water = (MapWater *)MapGetCurrent()->water;
    water->level = owner->m_position.z + 1;
    Step();
    EXPECT_EQ(Pending("PendingGhost"), 0u) << "on dry land";
    water->level = owner->m_position.z - 1;
    Step();
    EXPECT_TRUE(owner->m_viewFlags & CHAR_VIEW_IN_WATER);
    // The splash as any effect at the focus character; the wake standing,
    // for ever, following its character.
    EXPECT_EQ(Pending("PendingGhost 11 43043 11 0x1 0 0 0 0 0 0 8 0"), 1u);
    EXPECT_EQ(Pending("PendingGhost 11 42631 11 0 8 inf 0 0 0 0 10 0xc45a93e0"), 1u);
    Step();
    EXPECT_EQ(Pending("PendingGhost"), 2u) << "once on entering";
}

// The pointer's phase runs at 8 radians a second and stays within a turn
// however long the client runs.
TEST_F(CharModule, ThePointerPhaseStaysWithinATurn) {
    AvCharViewResetPointerPhase();
    AdvancePointerPhase(0.5f);
    EXPECT_FLOAT_EQ(AvCharViewGetPointerPhase(), 4.0f);
    AdvancePointerPhase(0.5f);
    EXPECT_NEAR(AvCharViewGetPointerPhase(), 8.0f - 6.2831855f, 1e-5f);
    for (float seconds : {FRAME, 1.0f, 3600.0f, 86400.0f * 30}) {
        for (u32 i = 0; i < 1000; ++i) {
            AdvancePointerPhase(seconds);
            const float phase = AvCharViewGetPointerPhase();
            ASSERT_GE(phase, 0.0f) << seconds;
            ASSERT_LT(phase, 6.2831855f) << seconds;
        }
    }
}

// The agent views stop with what is left: effects waiting for their files
// (the character's and the mannequin's), a dancer, a landing and item
// owners; the module starts again afresh.
TEST_F(CharModule, TheModuleStopsWithEffectsDancersAndItemsLeftAndStartsAgain) {
    CCharView *owner = Monster(OWNER, 100, 400);
    ASSERT_NE(owner, nullptr);
    owner->StartEffectModel(NEVER, 0);
    owner->StartEffectModel(GEM, 0);
    ASSERT_TRUE(owner->AddDancer(GEM));
    owner->m_viewFlags |= CHAR_VIEW_DANCER;
    AvRegisterItemOwner(61, OWNER);
    CCharView *mannequin = static_cast<CCharView *>(AvGetMannequin());
    ASSERT_NE(mannequin, nullptr);
    mannequin->StartEffectModel(NEVER, 0);
    mannequin->QueueLanding(5, 0);
    Step();
    EXPECT_EQ(AvPendingGhostCount(), 2u);

    AvShutdown();
    EXPECT_EQ(AvGetMannequin(), nullptr);
    EXPECT_EQ(AvCharViewGetMaterial(), nullptr);
    EXPECT_EQ(AvCharViewGetPointerModel(), nullptr);
    EXPECT_EQ(AvPendingGhostCount(), 0u);
    EXPECT_EQ(AvItemOwnerCount(), 0u);
    EXPECT_EQ(CharActionSequenceCount(), 0u);

    AvInit();
    EXPECT_NE(AvGetMannequin(), nullptr);
    EXPECT_NE(AvCharViewGetMaterial(), nullptr);
    EXPECT_NE(AvCharViewGetPointerModel(), nullptr);
    EXPECT_EQ(AvCharViewGetPointerPhase(), 0.0f);
    EXPECT_EQ(CharActionGetLastAgent(), 0u);
    EXPECT_TRUE(std::isinf(CharActionGetNextCastDuration()));
}

} // namespace avcharmodule_test
