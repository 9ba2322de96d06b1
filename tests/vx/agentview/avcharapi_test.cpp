// The agent-view API of characters: each call reaches the character's view
// when it has one and the cached character data when it has none, the
// interface's messages go out once either way, and the calls that need a
// view change nothing for characters out of sight, as the server reports
// them all the time. Frames of 1/60 s on the stepped clock.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/model/model.h"
#include "engine/sound/soundplay.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchareffect.h"
#include "vx/char/cli/chclibase.h"
#include "tests/support/mission_state.h"

namespace avcharapi_test {

using av_test::AvModelFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;   // the player's character
constexpr u32 MONSTER = 11; // a monster in sight
constexpr u32 AWAY = 30;    // a character without a view
constexpr u32 GADGET = 40;  // an agent with a gadget view
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
constexpr float FRAME = 1.0f / 60;
constexpr u32 KEY_IDLE = 0x33e46f23;
constexpr float INF = std::numeric_limits<float>::infinity();

struct Msg {
    u32 id;
    std::vector<u32> words;
};

class CharApi : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreCharacter({Seq(KEY_IDLE, 'u', 2)});
        StoreMonster({Seq(KEY_IDLE, 'u', 2)});
        s_msgs.clear();
        m_frame = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 id : MSGS)
            FrameSubscribe(m_frame, id);
    }
    void TearDown() override {
        FrameDestroy(m_frame);
        AvModelFixture::TearDown();
    }

    // The views start on a map of the kind with the player's character and
    // a monster in sight, and a gadget.
    void Start(u32 mapKind = MISSION_MAP_GAME) {
        MissionStateSetMap(7, mapKind);
        MissionStateSetPlayerId(PLAYER);
        WithWorld();
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        m_monsterName = TextEncodeId(MONSTER_NAME_TEXT);
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        look[7] = 3; // the class's level
        CharCliOnMonsterClass(0, look, m_monsterName.c_str());
        look[7] = 20; // a class to take the appearance of
        CharCliOnMonsterClass(1, look, m_monsterName.c_str());
        ASSERT_EQ(Create(MONSTER, CHAR_CLASS_MONSTER_BASE, 120, 500), 1u);
        ASSERT_NE(AddTestView(GADGET, 300, 500), nullptr);
        ASSERT_NE(View(AGENT), nullptr);
        ASSERT_NE(View(MONSTER), nullptr);
        ASSERT_EQ(View(AWAY), nullptr);
        Frame();
        s_msgs.clear();
    }
    static void Frame() {
        AvUpdate(FRAME);
        CArray<HGrModel> models;
        for (u32 agent : {AGENT, MONSTER}) {
            if (CCharView *view = View(agent))
                view->AnimateAndCollect(false, FRAME, &models);
        }
    }
    static std::vector<Msg> Heard(u32 id) {
        std::vector<Msg> found;
        for (const Msg &m : s_msgs) {
            if (m.id == id)
                found.push_back(m);
        }
        return found;
    }
    static std::vector<u32> Codes(CCharView *view) {
        std::vector<u32> codes;
        for (IAgentView::ActionChar *a = view->m_actionQueue.Head(); a; a = view->m_actionQueue.Next(a))
            codes.push_back(a->m_code);
        return codes;
    }
    static std::vector<u32> Params(CCharView *view, u32 count) {
        std::vector<u32> params;
        const IAgentView::ActionChar *a = view->m_actionQueue.Tail();
        for (u32 i = 0; i < count; ++i)
            params.push_back(CharActionParam(a, i));
        return params;
    }
    static IAgentView::CCharData Cached(u32 agent) { return *AvCharDataGet(agent); }

    static constexpr u32 MSGS[] = {UI_MSG_AGENT_LEVEL, UI_MSG_AGENT_PROFESSIONS, UI_MSG_CHAR_STATUS_CHANGED,
                                   UI_MSG_AGENT_MARKER};
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId < 0x10000000)
            return 0;
        const u32 *words = (const u32 *)msg;
        const u32 count = hdr.msgId == UI_MSG_AGENT_LEVEL || hdr.msgId == UI_MSG_AGENT_MARKER ? 2 : 3;
        s_msgs.push_back({hdr.msgId, std::vector<u32>(words, words + count)});
        return 0;
    }

    static constexpr u32 MONSTER_NAME_TEXT = 555;
    static inline std::vector<Msg> s_msgs;
    std::u16string m_monsterName;
    FrameId m_frame = 0;
};

TEST_F(CharApi, CharacterDataMovesInTheViewOrInTheCacheAndIsToldOnce) {
    Start();
    for (u32 agent : {MONSTER, AWAY}) {
        SCOPED_TRACE(agent);
        s_msgs.clear();
        AvCharSetLevel(agent, 12);
        AvSetProfessions(agent, 5, 6);
        EXPECT_EQ(Cached(agent).level, 12);
        EXPECT_EQ(AvGetLevel(agent), 12u);
        u32 primary = 0, secondary = 0;
        AvGetProfessions(agent, &primary, &secondary);
        EXPECT_EQ(primary, 5u);
        EXPECT_EQ(secondary, 6u);
        ASSERT_EQ(Heard(UI_MSG_AGENT_LEVEL).size(), 1u);
        EXPECT_EQ(Heard(UI_MSG_AGENT_LEVEL)[0].words, (std::vector<u32>{agent, 12}));
        ASSERT_EQ(Heard(UI_MSG_AGENT_PROFESSIONS).size(), 1u);
        EXPECT_EQ(Heard(UI_MSG_AGENT_PROFESSIONS)[0].words, (std::vector<u32>{agent, 5, 6}));
        EXPECT_TRUE(AvHasData(agent));
        // A level-up: cached at once, shown (and told) once by its effect.
        s_msgs.clear();
        AvCharEffect6(agent, 13);
        EXPECT_EQ(Cached(agent).level, 13);
        Frame();
        EXPECT_EQ(AvGetLevel(agent), 13u);
        ASSERT_EQ(Heard(UI_MSG_AGENT_LEVEL).size(), 1u);
        EXPECT_EQ(Heard(UI_MSG_AGENT_LEVEL)[0].words, (std::vector<u32>{agent, 13}));

        // The health: a maximum, then damage that leaves it alone (flag
        // 0x2) and damage that takes a quarter.
        AvCharEffect14(agent, AV_CHAR_STAT_HEALTH, 400);
        AvCharEffect2(agent, AGENT, -0.5f, 0, CHAR_DAMAGE_NO_HEALTH);
        EXPECT_FLOAT_EQ(Cached(agent).stats[AV_CHAR_STAT_HEALTH].current, 1.0f);
        AvCharEffect2(agent, AGENT, -0.25f, 0, 0);
        EXPECT_FLOAT_EQ(Cached(agent).stats[AV_CHAR_STAT_HEALTH].current, 0.75f);
        AvCharSetStatFraction(agent, AV_CHAR_STAT_ENERGY, 0.5f);
        EXPECT_FLOAT_EQ(Cached(agent).stats[AV_CHAR_STAT_ENERGY].current, 0.5f);
        AvCharSetPose(agent, 7);
        EXPECT_EQ(Cached(agent).pose, 7);
        Frame();
        AvCharStatRecord health;
        AvGetCharStat(agent, &health);
        EXPECT_FLOAT_EQ(health.fraction, 0.75f) << "the view shows the damage after its effect pass";
        EXPECT_EQ(health.max, 400u);
        AvCharStatRecord energy;
        AvGetCharEnergy(agent, &energy);
        EXPECT_FLOAT_EQ(energy.fraction, 0.5f);

        // Death, told whole: the pools empty and the interface hears of
        // every notified bit once; a change to the same status says nothing.
        s_msgs.clear();
        AvCharEffect12(agent, AV_CHAR_STAT_HEALTH, 0.8f, 0);
        AvCharEffect17(agent, CHAR_STATUS_DEAD);
        EXPECT_EQ(Cached(agent).stats[AV_CHAR_STAT_HEALTH].current, 0.0f);
        EXPECT_EQ(Cached(agent).stats[AV_CHAR_STAT_ENERGY].current, 0.0f);
        AvCharEffect18(agent, CHAR_STATUS_DEAD);
        Frame();
        ASSERT_EQ(Heard(UI_MSG_CHAR_STATUS_CHANGED).size(), 1u);
        // The view tells the bits that changed, the cache all it watches.
        EXPECT_EQ(Heard(UI_MSG_CHAR_STATUS_CHANGED)[0].words,
                  (std::vector<u32>{agent, CHAR_STATUS_DEAD,
                                    agent == MONSTER ? CHAR_STATUS_DEAD : AV_CHAR_STATUS_NOTIFY_MASK}));
        EXPECT_EQ(AvGetCharFlags(agent), CHAR_STATUS_DEAD);
        AvGetCharStat(agent, &health);
        EXPECT_EQ(health.fraction, 0.0f);
        EXPECT_EQ(health.rate, 0.0f);
        EXPECT_EQ(health.status, CHAR_STATUS_DEAD);
        // A view shows a dead character's limit full; the cache keeps the
        // fraction it was told.
        EXPECT_FLOAT_EQ(health.limit, agent == MONSTER ? 1.0f : 0.8f);
    }
}

TEST_F(CharApi, AnOutpostPlayerIsTintedByTheStateOfThePlayerItFollows) {
    constexpr u32 FOLLOWER = 12;
    Start(MISSION_MAP_OUTPOST);
    CharCliOnPlayer(5, FOLLOWER, NO_LOOK, u"Bo");
    ASSERT_EQ(Create(FOLLOWER, CHAR_CLASS_PLAYER_BASE + 5, 80, 500), 1u);
    EXPECT_EQ(AvGetNameColour(FOLLOWER, 0), 0xff6060ffu) << "following nobody";
    // Player 5 follows player 4, as the follow message leaves it.
    CharCliContext *context = CharCliGetContext();
    context->playerArray[5].followedPlayer = PLAYER;
    CharFollowRecord *followed = &context->playerArray[PLAYER].follow;
    CharFollowAdd(followed, 5);
    const struct {
        u32 state;
        u32 colour;
    } rows[] = {{0, 0xff9bbeff}, {1, 0xff9bbeff}, {2, 0xff6060ff}, {9, 0xff6060ff}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state);
        CharFollowSetState(followed, PLAYER, row.state);
        EXPECT_EQ(AvGetNameColour(FOLLOWER, 0), row.colour);
    }
}

TEST_F(CharApi, TheInterfaceAsksOfCharactersInAndOutOfSight) {
    Start();
    EXPECT_EQ(AvGetLevel(AWAY), 255u) << "nothing known";
    EXPECT_FALSE(AvHasData(AWAY));
    EXPECT_EQ(AvGetCharFlags(AWAY), 0u);
    AvCharStatRecord record;
    AvGetCharStat(AWAY, &record);
    EXPECT_EQ(record.fraction, 1.0f);
    EXPECT_EQ(record.max, 0u);

    EXPECT_EQ(AvGetLevel(MONSTER), 3u) << "a view starts from its class's level";
    EXPECT_TRUE(AvHasData(MONSTER));
    EXPECT_EQ(AvGetCharView(MONSTER), View(MONSTER));
    EXPECT_EQ(AvGetCharView(AWAY), nullptr);
    EXPECT_EQ(AvGetCharView(GADGET), nullptr);

    EXPECT_EQ(AvGetPlayerId(AGENT), PLAYER);
    EXPECT_TRUE(AvIsPlayerAgent(AGENT));
    EXPECT_FALSE(AvIsPlayerAgent(MONSTER));
    EXPECT_FALSE(AvIsPlayerAgent(AWAY));
    View(MONSTER)->m_allegiance = 3;
    EXPECT_EQ(AvGetAllegiance(MONSTER), 3u);
    EXPECT_EQ(AvGetAllegiance(AWAY), 7u);
    EXPECT_EQ(AvGetAllegiance(GADGET), 7u) << "a gadget view is no character view";
    EXPECT_EQ(AvGetNameColour(MONSTER, 0), 0xffff0000u);
    EXPECT_FALSE(AvHasClassFlag10(MONSTER));

    // The marker: set by its effect, cleared at once (and told) by 0.
    AvCharEffect3(MONSTER, 2);
    Frame();
    EXPECT_EQ(AvGetMarker(MONSTER), 2u);
    s_msgs.clear();
    AvCharEffect3(MONSTER, 0);
    EXPECT_EQ(AvGetMarker(MONSTER), 0u);
    ASSERT_EQ(Heard(UI_MSG_AGENT_MARKER).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_AGENT_MARKER)[0].words, (std::vector<u32>{MONSTER, 0}));
    AvCharEffect3(AWAY, 0);
    EXPECT_EQ(Heard(UI_MSG_AGENT_MARKER).size(), 1u) << "no view, no marker";

    AvCharSetTeamColour(MONSTER, 4);
    EXPECT_EQ(AvGetTeamColour(MONSTER), 4u);
    AvCharSetTeamColour(AWAY, 5);
    EXPECT_EQ(Cached(AWAY).teamColour, 5);

    // Forgetting the data, view or not.
    AvCharSetLevel(AWAY, 9);
    AvResetCharData(AWAY);
    EXPECT_FALSE(AvHasData(AWAY));
}

TEST_F(CharApi, ActionsQueueOnTheViewWithTheirPayloadAndAreDroppedWithoutOne) {
    Start();
    CCharView *view = View(MONSTER);
    EXPECT_FALSE(AvCharMarkOffHandAttack(AWAY));
    EXPECT_TRUE(AvCharMarkOffHandAttack(MONSTER));
    AvCharAction3(MONSTER, AGENT, true);
    EXPECT_EQ(Params(view, 4), (std::vector<u32>{AGENT, 0, 1, 1})) << "the off-hand's attack";
    AvCharAction21(MONSTER, AGENT, 7);
    EXPECT_EQ(Params(view, 4), (std::vector<u32>{AGENT, 0, 7, 0})) << "the mark is used once";
    AvCharAction5(MONSTER, 0x1234, 2, 0x10);
    EXPECT_EQ(Params(view, 3), (std::vector<u32>{0x1234, 0x10, 2}));
    AvCharAction11(MONSTER, {{100, 200}, 3, 0}, 1.5f, 9, 77);
    EXPECT_EQ(Params(view, 3), (std::vector<u32>{77, std::bit_cast<u32>(1.5f), 9}));
    EXPECT_EQ(CharActionParamFloat(view->m_actionQueue.Tail(), 3), 100.0f);
    EXPECT_EQ(CharActionParamFloat(view->m_actionQueue.Tail(), 4), 200.0f);
    EXPECT_EQ(CharActionParam(view->m_actionQueue.Tail(), 5), 3u);
    AvCharAction25(MONSTER, 0, 8);
    EXPECT_EQ(Params(view, 2), (std::vector<u32>{0, 8}));
    EXPECT_EQ(Codes(view), (std::vector<u32>{3, 21, 5, 11, 25}));

    // Agents out of sight, agent 0 and a gadget view take nothing and end
    // nothing.
    const u32 before = CharActionSequenceCount();
    for (u32 agent : {AWAY, 0u, GADGET}) {
        AvCharAction3(agent, AGENT, false);
        AvCharAction9(agent, 0, 5);
        AvCharAction27(agent, 1);
        AvCharAction24(agent, 2.0f);
    }
    EXPECT_EQ(CharActionSequenceCount(), before);

    // The hands emptied: both hands, main first.
    CCharView *own = View(AGENT);
    AvCharSetHandSlots(AGENT, true);
    EXPECT_EQ(Codes(own), (std::vector<u32>{27, 27}));
    EXPECT_EQ(CharActionParam(own->m_actionQueue.Head(), 0), 0u);
    EXPECT_EQ(CharActionParam(own->m_actionQueue.Tail(), 0), 1u);
    own->FlushQueues();
    // The hands filled from the character's equipment: an empty off-hand
    // queues nothing.
    CharCliAgentGetChar(AGENT)->m_equipped[0] = 21;
    AvCharSetHandSlots(AGENT, false);
    EXPECT_EQ(Codes(own), (std::vector<u32>{9}));
    EXPECT_EQ(Params(own, 2), (std::vector<u32>{0, 21}));
    CharCliAgentGetChar(AGENT)->m_equipped[1] = 22;
    AvCharSetHandSlots(AGENT, false);
    EXPECT_EQ(Codes(own), (std::vector<u32>{9, 9, 9}));
    EXPECT_EQ(Params(own, 2), (std::vector<u32>{1, 22}));
}

// The end of a cinematic gives every character back the weapons the
// character client says it holds (a script may have changed its hands).
TEST_F(CharApi, TheEndOfACinematicGivesBackTheHands) {
    Start();
    CCharView *own = View(AGENT);
    own->FlushQueues();
    View(MONSTER)->FlushQueues();
    CharCliAgentGetChar(AGENT)->m_equipped[0] = 21;
    AvCinematicBegin();
    EXPECT_TRUE(Codes(own).empty());
    AvResetCharViews();
    EXPECT_EQ(Codes(own), (std::vector<u32>{9}));
    EXPECT_EQ(Params(own, 2), (std::vector<u32>{0, 21}));
    EXPECT_TRUE(Codes(View(MONSTER)).empty()) << "nothing in its hands, nothing queued";
}

TEST_F(CharApi, TransformationsReachTheViewOrWaitForTheViewToBeMade) {
    Start();
    constexpr u32 WOLF = CHAR_CLASS_MONSTER_BASE + 1;
    AvCharTransform(MONSTER, WOLF);
    EXPECT_EQ(View(MONSTER)->m_transformClass, WOLF);
    EXPECT_NE(View(MONSTER)->m_transformComposite, nullptr);
    AvCharUntransform(MONSTER);
    EXPECT_EQ(View(MONSTER)->m_transformClass, 0u);
    EXPECT_EQ(View(MONSTER)->m_transformComposite, nullptr);

    // The server creates a character and transforms it in one batch: the
    // view, made when the creation is told, shows the transformation.
    IAgent::AgentCreateParams p = {};
    p.agent = AWAY;
    p.classValue = CHAR_CLASS_MONSTER_BASE;
    p.agentDef = VX_AGENTDEF_CHAR;
    p.point = {{300, 500}, 0, 0};
    p.facing = {1, 0};
    p.facingMode = 1;
    p.baseSpeed = 100;
    p.moveSpeed = 1.0f;
    p.boundingRadius = 20;
    p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
    p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
    ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
    CharCliOnTransform(AWAY, 1);
    ASSERT_EQ(View(AWAY), nullptr);
    Dispatch();
    ASSERT_NE(View(AWAY), nullptr);
    EXPECT_EQ(View(AWAY)->m_transformClass, WOLF);
    EXPECT_NE(View(AWAY)->m_transformComposite, nullptr);
    Frame();
    CharCliOnTransform(AWAY, 0);
    EXPECT_EQ(View(AWAY)->m_transformClass, 0u);
    // A character never transformed gets its own appearance.
    EXPECT_EQ(View(MONSTER)->m_transformClass, 0u);
}

TEST_F(CharApi, CallsThatNeedAViewChangeNothingForCharactersOutOfSight) {
    Start();
    // The attack speed: stored for a view; for none, and when zero or not
    // finite, logged and ignored.
    AvSetAttackSpeed(MONSTER, 1.5f, 0.5f);
    EXPECT_EQ(View(MONSTER)->m_attackInterval, 1.5f);
    EXPECT_EQ(View(MONSTER)->m_attackModifier, 0.5f);
    const float bad[][2] = {{0, 1}, {1, 0}, {NAN, 1}, {1, INF}, {-INF, 1}};
    for (const auto &pair : bad) {
        Logged().clear();
        AvSetAttackSpeed(MONSTER, pair[0], pair[1]);
        EXPECT_TRUE(LoggedLine("AvSetAttackSpeed (agent 11")) << pair[0] << " " << pair[1];
        EXPECT_EQ(View(MONSTER)->m_attackInterval, 1.5f);
        EXPECT_EQ(View(MONSTER)->m_attackModifier, 0.5f);
    }
    Logged().clear();
    AvSetAttackSpeed(AWAY, 1.0f, 1.0f);
    EXPECT_TRUE(LoggedLine("AvSetAttackSpeed (agent 30): No view"));

    // Transformations of characters out of sight and queries for agent 0.
    AvCharTransform(AWAY, CHAR_CLASS_MONSTER_BASE);
    AvCharUntransform(AWAY);
    AvCharTransform(0, CHAR_CLASS_MONSTER_BASE);
    AvCharUntransform(0);
    AvCharSetNpcMarker(AWAY, 1);
    AvCharRefreshModel(AWAY);
    HModel model = (HModel)1;
    HComposite composite = (HComposite)1;
    AvCharCreatePortraitModel(AWAY, &model, &composite);
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(composite, nullptr);
    EXPECT_FALSE(AvPlayScriptedSequence(AWAY, KEY_IDLE, true, 0));
    AvSetAlphaTarget(AWAY, 0.5f, 100);
    AvPlayVoice(AWAY, u"voice", 0x10004);
    EXPECT_EQ(View(AWAY), nullptr);
    EXPECT_FALSE(AvHasData(AWAY)) << "nothing of these is cached";

    // Server values the cache cannot take: agent 0, a stat it does not
    // keep, a float that is not finite, a level beyond a byte.
    Logged().clear();
    AvCharEffect2(0, AGENT, -0.5f, 0, 0);
    AvCharEffect11(AWAY, AGENT, 2, -0.5f, 0, 0);
    AvCharEffect2(AWAY, AGENT, NAN, 0, 0);
    AvCharEffect16(AWAY, AV_CHAR_STAT_HEALTH, 0.5f);
    AvCharSetLevel(AWAY, 256);
    EXPECT_TRUE(LoggedLine("AvCharEffect2 (agent 0): No agent"));
    EXPECT_TRUE(LoggedLine("AvCharEffect11 (agent 30, stat 2): No such stat"));
    EXPECT_TRUE(LoggedLine("AvCharEffect2 (agent 30, nan): Value not finite"));
    EXPECT_TRUE(LoggedLine("AvCharEffect16 (agent 30, stat 1): Not the energy"));
    EXPECT_TRUE(LoggedLine("AvCharSetLevel (agent 30, 256): Value out of range"));
    EXPECT_FALSE(AvHasData(AWAY));
    EXPECT_EQ(AvGetCharFlags(AWAY), 0u);
}

TEST_F(CharApi, AVoiceThatDrivesTheMouthStopsItWhenItEnds) {
    Start();
    static std::vector<std::string> s_calls;
    static HModel s_model;
    s_calls.clear();
    s_model = View(MONSTER)->m_model;
    IModelObserveCalls([](HModel model, const char *call) {
        if (model == s_model && std::string(call).find("SequenceLayer") != std::string::npos)
            s_calls.push_back(call);
    });
    AvPlayVoice(AWAY, u"voice.wav", SND_FLAG_LEVEL | 4);
    AvPlayVoice(MONSTER, u"voice.wav", 4);
    EXPECT_TRUE(s_calls.empty()) << "a plain voice leaves the mouth alone";
    EXPECT_NE(View(MONSTER)->m_voiceSound, nullptr);
    Frame();
    EXPECT_EQ(View(MONSTER)->m_voiceSound, nullptr) << "released once it has stopped";

    // Without a sound device no voice plays: the mouth opens with the voice
    // and closes in the next frame.
    AvPlayVoice(MONSTER, u"voice.wav", SND_FLAG_LEVEL | 4);
    EXPECT_NE(View(MONSTER)->m_lipSyncSound, nullptr);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"ModelStartSequenceLayer 0x339ec012 0"}));
    Frame();
    EXPECT_EQ(View(MONSTER)->m_lipSyncSound, nullptr);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"ModelStartSequenceLayer 0x339ec012 0",
                                                 "ModelStopSequenceLayer 0x339ec012"}));
    AvStopLipSync(MONSTER);
    EXPECT_EQ(s_calls.size(), 2u) << "nothing more to stop";
    IModelObserveCalls(nullptr);
}

TEST_F(CharApi, PartyStatesAreRefreshedOnlyOffMapsOfKindZero) {
    for (u32 kind : {MISSION_MAP_OUTPOST, MISSION_MAP_GAME}) {
        SCOPED_TRACE(kind);
        Start(kind);
        // The view believes itself a party member in combat; the party
        // (which holds nobody here) says otherwise.
        CCharView *view = View(MONSTER);
        view->m_allegiance = 1;
        view->m_viewFlags |= CHAR_VIEW_PARTY_ALLY;
        view->SetAlert();
        ASSERT_TRUE(ManagerIsAlert());
        AvRefreshAllPartyStates();
        if (kind == MISSION_MAP_OUTPOST) {
            EXPECT_TRUE(view->m_viewFlags & CHAR_VIEW_PARTY_ALLY) << "nothing on a map of kind 0";
            EXPECT_TRUE(ManagerIsAlert());
        } else {
            EXPECT_FALSE(view->m_viewFlags & CHAR_VIEW_PARTY_ALLY);
            EXPECT_FALSE(ManagerIsAlert()) << "the party's combat count lost it";
        }
        view->ClearAlert(false);
        AvShutdown();
        MapDestroy();
        CharCliLeaveGame();
        m_world = false;
    }
}

} // namespace avcharapi_test
