// The character agents' updates against real character views: which action
// or effect each agent value and float type queues on the agent's view and
// with what, the parameters types 23 to 27 carry to types 22 and 28,
// equipment with its hand slots and carried objects, the lists of tracked
// agents and pair values, and the server's faults logged and ignored. The
// other agent messages come through the real decoder of a keyed connection
// and each reaches what it changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/msg/msgconn.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "tests/vx/char/char_fixture.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"
#include "vx/net/cli/gcgame.h"
#include "tests/support/mission_state.h"

namespace chcliupdate_test {
namespace {

constexpr u32 PLAYER = 4;
constexpr u32 HERO = 10;    // the controlled character, with a view
constexpr u32 MONSTER = 11; // a monster with a view
constexpr u32 AWAY = 30;    // an agent without a view or agent
const u8 KEY[MSG_SECRET_BYTES] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};

u32 Bits(float f) {
    u32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// A message as the server writes it, field by field, little-endian.
struct Wire {
    explicit Wire(u32 id) { U16(id); }
    Wire &U8(u32 v) { return Put(v, 1); }
    Wire &U16(u32 v) { return Put(v, 2); }
    Wire &U32(u32 v) { return Put(v, 4); }
    Wire &F32(float f) { return Put(Bits(f), 4); }
    Wire &Text(const std::u16string &text) {
        U16((u32)text.size());
        for (char16_t unit : text)
            U16(unit);
        return *this;
    }
    Wire &Put(u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i)
            bytes.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    std::vector<u8> bytes;
};

void Discard(void *, const void *, u32) {}

// What a view has queued: "a<code> p0 p1 ..." for actions and "e<code> q0
// q1 ..." for effects, with as many payload words as asked (at most 6).
std::vector<std::string> Queued(u32 agent, u32 words = 3) {
    std::vector<std::string> out;
    CCharView *view = ManagerFindCharAgent(agent);
    if (!view)
        return out;
    for (IAgentView::ActionChar *a = view->m_actionQueue.Head(); a; a = view->m_actionQueue.Next(a)) {
        // The action's own payload follows the agent and a word of the view.
        std::string line = "a" + std::to_string(a->m_code);
        for (u32 i = 0; i < words; ++i)
            line += " " + std::to_string(a->m_payload[2 + i]);
        out.push_back(line);
    }
    for (IAgentView::EffectChar *e = view->m_effectQueue.Head(); e; e = view->m_effectQueue.Next(e)) {
        std::string line = "e" + std::to_string(e->m_code);
        for (u32 i = 0; i < words; ++i) {
            // Damage and stat changes keep a word of the view's own between
            // the amount and the skill.
            const bool own = (e->m_code == 2 && i == 2) || (e->m_code == 11 && i == 3);
            line += own ? " -" : " " + std::to_string(e->m_q[i]);
        }
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> Codes(u32 agent) {
    return Queued(agent, 0);
}

// The agent updates' own UI messages, with their first payload words.
constexpr u32 UPDATE_MESSAGES[] = {UI_MSG_SKILL_USED,     UI_MSG_CHAR_TAKE_CARRIED, UI_MSG_CHAR_DROP_CARRIED,
                                   UI_MSG_AGENT_TRACKED,      UI_MSG_AGENT_UNTRACKED,   UI_MSG_AGENT_PAIR_VALUE,
                                   UI_MSG_AGENT_VIEW_CREATED, UI_MSG_AGENT_MONOLOGUE,   UI_MSG_AGENT_PROFESSIONS};
std::vector<std::pair<u32, std::vector<u32>>> s_updates;

int ListenUpdates(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId < 0x10000000)
        return 0; // the frame's own messages
    std::vector<u32> words;
    switch (hdr.msgId) {
    case UI_MSG_AGENT_VIEW_CREATED:
        words = {(u32)(uintptr_t)msg};
        break;
    case UI_MSG_AGENT_MONOLOGUE: {
        // The agent, then whether the coded text came along.
        struct Monologue {
            u32 agent;
            const char16_t *text;
        };
        const Monologue *m = (const Monologue *)msg;
        words = {m->agent, m->text && m->text[0] ? 1u : 0u};
        break;
    }
    case UI_MSG_AGENT_PROFESSIONS:
        words = {((const u32 *)msg)[0], ((const u32 *)msg)[1], ((const u32 *)msg)[2]};
        break;
    case UI_MSG_CHAR_DROP_CARRIED:
    case UI_MSG_AGENT_TRACKED:
    case UI_MSG_AGENT_UNTRACKED:
        words = {((const u32 *)msg)[0]};
        break;
    default:
        words = {((const u32 *)msg)[0], ((const u32 *)msg)[1]};
        break;
    }
    s_updates.push_back({hdr.msgId, words});
    return 0;
}

class CharUpdate : public av_test::AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreCharacter(MwCharacterAnimationSequences());
        StoreMonster(MwCharacterAnimationSequences());
        MissionStateSetMap(7, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        WithWorld();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, HERO, noLook, u"Ada");
        ASSERT_EQ(Create(HERO, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        u32 monsterLook[CHAR_APPEARANCE_WORDS] = {};
        monsterLook[0] = MONSTER_MODEL_FILE;
        CharCliOnMonsterClass(0, monsterLook, u"");
        ASSERT_EQ(Create(MONSTER, CHAR_CLASS_MONSTER_BASE, 150, 500, {-1, 0}), 1u);
        ASSERT_NE(View(HERO), nullptr);
        ASSERT_NE(View(MONSTER), nullptr);
        Clear();
        Logged().clear();
        s_updates.clear();
        m_updates = FrameCreate(0, 0, 1, ListenUpdates, nullptr, nullptr);
        for (u32 id : UPDATE_MESSAGES)
            FrameSubscribe(m_updates, id);
    }
    void TearDown() override {
        FrameDestroy(m_updates);
        item_test::Reset();
        AvModelFixture::TearDown();
    }
    // Empties both views' queues without playing them.
    static void Clear() {
        for (u32 agent : {HERO, MONSTER}) {
            CCharView *view = View(agent);
            while (IAgentView::ActionChar *a = view->m_actionQueue.Head())
                view->CompleteAction(a);
            view->FlushQueues();
            while (IAgentView::EffectChar *e = view->m_effectQueue.Head()) {
                view->m_effectQueue.ListUnlink(e);
                delete e;
            }
        }
    }
    // The payloads of the update messages of the id, in order.
    static std::vector<std::vector<u32>> Heard(u32 msgId) {
        std::vector<std::vector<u32>> out;
        for (const auto &h : s_updates) {
            if (h.first == msgId)
                out.push_back(h.second);
        }
        return out;
    }
    static int HeardCount(u32 msgId) { return (int)Heard(msgId).size(); }

    FrameId m_updates = 0;
};

// Each value type with a row queues its action or effect on the agent's
// view, with the source agent and the value where its row says.
TEST_F(CharUpdate, ValueTypesQueueTheirActionsAndEffects) {
    struct Case {
        u32 type, source, value;
        std::vector<std::string> queued;
    };
    const Case cases[] = {
        {1, 0, 0, {"a0 0 0 0"}},
        {2, 0, 0, {"a1 0 0 0"}},
        {3, 0, 0, {"a2 0 0 0"}},
        {4, HERO, 0, {"a3 10 0 0"}},
        {13, 0, 0, {"a15 0 0 0"}},
        {39, 0, 77, {"a13 77 0 0"}},
        {46, 0, 0, {"a17 0 0 0"}},
        {47, 0, 0, {"a18 0 0 0"}},
        {49, 0, 0, {"a19 0 0 0"}},
        {50, HERO, 312, {"a21 10 0 312"}},
        {58, 0, 0, {"a22 0 0 0"}},
        {59, 0, 0, {"a23 0 0 0"}},
        {60, HERO, 313, {"a25 10 313 0"}},
        {6, 0, 5, {"e0 5 1 0"}},
        {7, 0, 5, {"e0 5 0 0"}},
        {9, 0, 0, {"e1 0 0 0"}},
        {20, HERO, 88, {"e9 10 88 0"}},
        {21, 0, 88, {"e9 11 88 0"}},
        {38, HERO, 2, {"e7 10 2 0"}},
        {54, 0, 9, {"e13 0 9 0"}},
        // Rows of the character record and the pools alone.
        {5, 0, 1, {}},
        {10, 0, 331, {}},
        {45, 0, 1, {}},
        {67, 0, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        CharCliOnAgentValue(c.type, MONSTER, c.source, c.value);
        EXPECT_EQ(Queued(MONSTER), c.queued);
        Clear();
    }
    EXPECT_TRUE(Logged().empty());
}

// Each float type shows its row; damage and health changes take the skill
// of the last value type 10, once.
TEST_F(CharUpdate, FloatTypesQueueTheirEffectsWithThePendingSkill) {
    CharCliOnAgentValue(10, HERO, 0, 331);
    CharCliOnAgentFloat(16, HERO, MONSTER, -0.25f);
    CharCliOnAgentFloat(17, HERO, MONSTER, -0.25f);
    EXPECT_EQ(Queued(HERO, 5), (std::vector<std::string>{"e2 11 " + std::to_string(Bits(-0.25f)) + " - 331 0",
                                                         "e2 11 " + std::to_string(Bits(-0.25f)) + " - 0 1"}));
    Clear();
    CharCliOnAgentValue(10, HERO, 0, 332);
    CharCliOnAgentFloat(55, HERO, MONSTER, 0.5f);
    CharCliOnAgentFloat(53, HERO, MONSTER, 0.5f);
    CharCliOnAgentFloat(63, HERO, 0, 2.0f);
    CharCliOnAgentFloat(61, HERO, 0, 1.5f);
    const std::string half = std::to_string(Bits(0.5f));
    EXPECT_EQ(Queued(HERO, 6), (std::vector<std::string>{
                                   "a24 " + std::to_string(Bits(1.5f)) + " 0 0 0 0 0",
                                   "e11 11 1 " + half + " - 332 0",
                                   "e11 11 0 " + half + " - 0 1",
                                   "e19 " + std::to_string(Bits(2.0f)) + " 0 0 0 0 0",
                               }));
    EXPECT_EQ(CharCliGetContext()->pendingSkillId, 0u);
}

// Types 24, 23 then 22: the emote takes the two parameters and all five
// are spent; a 22 with nothing stored plays the plain emote. Type 26
// turns it into the level gesture; type 28 adds 0x10 to the flags for its
// own emote only.
TEST_F(CharUpdate, PendingParametersReachTheNextEmoteOnce) {
    CharCliOnAgentValue(24, HERO, 0, 3);
    CharCliOnAgentValue(23, HERO, 0, 0x4);
    EXPECT_TRUE(Codes(HERO).empty());
    CharCliOnAgentValue(22, HERO, 0, 900);
    CharCliOnAgentValue(22, HERO, 0, 901);
    // The emote's payload: key, flags, variant.
    EXPECT_EQ(Queued(HERO), (std::vector<std::string>{"a5 900 4 3", "a5 901 0 0"}));
    for (u32 word : CharCliGetContext()->pendingAgentValue)
        EXPECT_EQ(word, 0u);
    Clear();
    CharCliOnAgentValue(25, HERO, 0, 2);
    CharCliOnAgentValue(26, HERO, 0, 7);
    CharCliOnAgentValue(22, HERO, 0, 902);
    CharCliOnAgentValue(23, HERO, 0, 0x1);
    CharCliOnAgentValue(28, HERO, 0, 903);
    CharCliOnAgentValue(22, HERO, 0, 904);
    EXPECT_EQ(Queued(HERO), (std::vector<std::string>{"a7 902 7 0", "a5 903 17 0", "a5 904 0 0"}));
}

// A synthetic client keeps the pools and the character record up to date
// but queues nothing.
TEST_F(CharUpdate, ASyntheticClientShowsNothing) {
    CharCliGetContext()->clientFlags |= CHAR_CLIENT_FLAG_SYNTH;
    CharCliOnAgentValue(42, HERO, 0, 480);
    CharCliOnAgentValue(8, HERO, 0, 1);
    CharCliOnAgentValue(1, HERO, 0, 0);
    CharCliOnAgentFloat(16, HERO, MONSTER, -0.25f);
    EXPECT_TRUE(Codes(HERO).empty());
    EXPECT_EQ(CharCliAgentGetPools(HERO)->pool[2].max, 480.0f);
    EXPECT_TRUE(CharCliAgentGetChar(HERO)->m_flags & CCharBase::FLAG_HELD);
}

// The link slots of types 14 and 15 come in the source agent field; a slot
// the record has not is logged and changes nothing. Levels and value 0
// reach the agent's extras (of an agent out of sight: with a view the links
// would rebuild its model).
TEST_F(CharUpdate, ExtrasTakeLinksLevelsAndValueZero) {
    CharCliOnAgentValue(14, AWAY, 2, 5001);
    CharCliOnAgentValue(15, AWAY, 4, 6);
    CharCliOnAgentValue(14, AWAY, 5, 5002);
    CharCliOnAgentValue(15, AWAY, 0xFFFFFFFF, 7);
    CharCliOnAgentValue(36, AWAY, 0, 12);
    CharCliOnAgentValue(0, AWAY, 0, 99);
    EXPECT_EQ(CharCliAgentGetLinkId(AWAY, 2), 5001u);
    EXPECT_EQ(CharCliAgentGetLinkValue(AWAY, 4), 6u);
    EXPECT_EQ(CharCliAgentGetLevel(AWAY), 12u);
    EXPECT_EQ(CharCliAgentGetData(AWAY), 99u);
    EXPECT_EQ(Logged(), (std::vector<std::string>{
                            "CharCliOnAgentValue (type 14, agent 30, slot 5): Link slot out of range; ignored",
                            "CharCliOnAgentValue (type 15, agent 30, slot 4294967295): Link slot out of range; ignored",
                        }));
}

// Equipment: each prop to its view slot, an empty prop unequips its slot,
// a carried object taken and put down is announced; a costume hat whose set
// names no aura shows no aura effect. The accessor reads the props back by
// view slot.
TEST_F(CharUpdate, EquipmentReachesTheHandSlotsAndTheAccessor) {
    item_test::Set(501, {100, 1, 0, 0, 0, 0});
    item_test::Set(502, {101, 6, 0, 0, 0, 0}); // a carried object
    const u32 hatKey = ConstCostumeGetHatKey(1, 0);
    item_test::Set(503, {hatKey, 12, 0, 0, 0, 0});
    const u32 props[9] = {501, 0, 0, 604, 0, 0, 0, 0, 503};
    CharCliOnEquipment(HERO, 9, props);
    EXPECT_EQ(Queued(HERO, 2), (std::vector<std::string>{"a9 0 501", "a27 1 0", "a27 2 0", "a9 5 604", "a27 3 0",
                                                          "a27 6 0", "a27 4 0", "a27 7 0", "a9 8 503"}));
    EXPECT_EQ(CharCliAgentGetEquipped(HERO, 5), 604u);
    EXPECT_EQ(CharCliAgentGetEquipped(HERO, 8), 503u);
    EXPECT_EQ(CharCliAgentGetEquipped(HERO, 3), 0u);
    Clear();
    CharCliOnEquipmentProp(HERO, 0, 502);
    EXPECT_EQ(Heard(UI_MSG_CHAR_TAKE_CARRIED), (std::vector<std::vector<u32>>{{HERO, 502}}));
    CharCliOnEquipmentProp(HERO, 0, 0);
    EXPECT_EQ(Heard(UI_MSG_CHAR_DROP_CARRIED), (std::vector<std::vector<u32>>{{HERO}}));
    EXPECT_EQ(Queued(HERO, 2), (std::vector<std::string>{"a9 0 502", "a27 0 0"}));
    EXPECT_TRUE(Logged().empty());
}

// Faults of the server: a prop above 8, equipment for an agent that is no
// character, an attack speed for an agent without a view, a projectile of
// an agent that does not exist, a voice without a file. Each is logged and
// changes nothing.
TEST_F(CharUpdate, BadUpdatesAreLoggedAndIgnored) {
    const u32 props[2] = {501, 502};
    CharCliOnEquipmentProp(HERO, 9, 501);
    CharCliOnEquipment(AWAY, 2, props);
    CharCliOnMsg54(AWAY, 1.5f, 1.0f);
    const CharMapPosition point = {100, 500, 0, 0};
    CharCliOnMsg165(AWAY, &point, 1.0f, 9, 3, 0);
    CharCliOnMsg170(HERO, 0);
    CharCliOnAgentValue(1, 70000, 0, 0);
    EXPECT_TRUE(Codes(HERO).empty());
    EXPECT_EQ(Logged(), (std::vector<std::string>{
                            "CharCliOnEquipmentProp (agent 10, prop 9): Prop out of range; ignored",
                            "CharCliOnEquipment (agent 30): Not a character; ignored",
                            "CharCliOnMsg54 (agent 30): No view; ignored",
                            "CharCliOnMsg165 (agent 30): No agent; ignored",
                            "CharCliOnMsg170 (agent 10): No file; ignored",
                            "CharCliOnAgentValue (type 1, agent 70000): Agent id out of range",
                        }));
}

// The other agent messages through the real decoder: each reaches what it
// changes.
TEST_F(CharUpdate, AgentMessagesReachTheirEntryPoints) {
    RegisterGameChannel();
    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Discard, nullptr);
    ASSERT_NE(conn, nullptr);
    MsgCipher cipher;
    MsgCipherInit(&cipher, sizeof(KEY), KEY);
    auto receive = [&](Wire wire) {
        MsgCipherApply(&cipher, (u32)wire.bytes.size(), wire.bytes.data(), wire.bytes.data());
        u8 context[8] = {};
        EXPECT_EQ(MsgConnReceive(conn, wire.bytes.data(), (u32)wire.bytes.size(), context), 1u);
    };

    receive(std::move(Wire(54).U32(MONSTER).F32(1.25f).F32(0.5f)));
    EXPECT_EQ(View(MONSTER)->m_attackInterval, 1.25f);
    EXPECT_EQ(View(MONSTER)->m_attackModifier, 0.5f);

    item_test::Set(501, {100, 1, 0, 0, 0, 0});
    receive(std::move(Wire(109).U32(MONSTER).U32(501).U32(0)));
    receive(std::move(Wire(111).U32(MONSTER).U32(3).U32(604)));
    receive(std::move(Wire(165).U32(MONSTER).F32(50).F32(500).U16(0).F32(0.75f).U32(9).U32(3).U8(0)));
    receive(std::move(Wire(168).U32(MONSTER).U32(3).U32(40)));
    EXPECT_EQ(Codes(MONSTER), (std::vector<std::string>{"a9", "a27", "a9", "a11", "a12"}));
    EXPECT_EQ(CharCliAgentGetEquipped(MONSTER, 5), 604u);
    Clear();

    // The controlled character's marker over a target; another agent's
    // marker message shows nothing.
    receive(std::move(Wire(92).U32(HERO).U32(MONSTER).U32(2)));
    receive(std::move(Wire(92).U32(MONSTER).U32(HERO).U32(2)));
    EXPECT_EQ(Queued(MONSTER, 1), (std::vector<std::string>{"e3 2"}));
    EXPECT_TRUE(Codes(HERO).empty());

    // Tracking: once per agent; the removal of the character ends it.
    receive(std::move(Wire(113).U32(AWAY)));
    receive(std::move(Wire(113).U32(AWAY)));
    EXPECT_EQ(Heard(UI_MSG_AGENT_TRACKED), (std::vector<std::vector<u32>>{{AWAY}}));
    // The removal resets the cached character data too, of an agent in no
    // list as well.
    AvCharSetLevel(AWAY, 5);
    AvCharSetLevel(AWAY + 1, 6);
    receive(std::move(Wire(62).U32(AWAY)));
    receive(std::move(Wire(62).U32(AWAY + 1)));
    EXPECT_FALSE(AvHasData(AWAY));
    EXPECT_FALSE(AvHasData(AWAY + 1));
    EXPECT_EQ(Heard(UI_MSG_AGENT_UNTRACKED), (std::vector<std::vector<u32>>{{AWAY}}));
    EXPECT_EQ(CharCliGetContext()->trackedAgentSortArray.Count(), 0u);

    // Pair values: the agent's entries take the newest; 249 drops the first.
    receive(std::move(Wire(148).U32(AWAY).U32(5)));
    receive(std::move(Wire(148).U32(AWAY).U32(6)));
    EXPECT_EQ(CharCliAgentGetPairValue(AWAY), 6u);
    EXPECT_EQ(Heard(UI_MSG_AGENT_PAIR_VALUE), (std::vector<std::vector<u32>>{{AWAY, 5}, {AWAY, 6}}));
    receive(std::move(Wire(249).U32(AWAY)));
    EXPECT_EQ(CharCliGetContext()->agentValuePairs.Count(), 1u);
    receive(std::move(Wire(249).U32(AWAY)));
    EXPECT_EQ(CharCliAgentGetPairValue(AWAY), 0u);

    // The energy limit, the status words, a rebuilt model of the
    // controlled character, the observer's manual target.
    receive(std::move(Wire(158).U32(AWAY).F32(0.5f).F32(0.0f)));
    EXPECT_EQ(CharCliAgentGetPools(AWAY)->pool[1].value, 0.5f);
    receive(std::move(Wire(241).U32(HERO).U32(0x10)));
    EXPECT_EQ(CharCliAgentGetChar(HERO)->m_status, 0x10u);
    receive(std::move(Wire(242).U32(HERO).U32(0)));
    EXPECT_EQ(CharCliAgentGetPools(HERO)->statusFlags, 0u);
    receive(std::move(Wire(191).U32(HERO)));
    receive(std::move(Wire(191).U32(MONSTER)));
    EXPECT_EQ(Heard(UI_MSG_AGENT_VIEW_CREATED), (std::vector<std::vector<u32>>{{HERO}}));
    // The emblem hidden and shown, a monologue, the professions.
    receive(std::move(Wire(72).U32(HERO).U8(0)));
    EXPECT_TRUE(View(HERO)->m_viewFlags & CHAR_VIEW_EMBLEM_HIDDEN);
    receive(std::move(Wire(72).U32(HERO).U8(1)));
    EXPECT_FALSE(View(HERO)->m_viewFlags & CHAR_VIEW_EMBLEM_HIDDEN);
    receive(std::move(Wire(166).U32(MONSTER).Text(u"\x0101")));
    EXPECT_EQ(Heard(UI_MSG_AGENT_MONOLOGUE), (std::vector<std::vector<u32>>{{MONSTER, 1}}));
    receive(std::move(Wire(167).U32(HERO).U8(3).U8(5)));
    EXPECT_EQ(Heard(UI_MSG_AGENT_PROFESSIONS), (std::vector<std::vector<u32>>{{HERO, 3, 5}}));

    receive(std::move(Wire(173).U32(MONSTER).U8(1)));
    EXPECT_EQ(AvSelectGetManualTarget(), MONSTER);
    receive(std::move(Wire(173).U32(AWAY).U8(1)));
    EXPECT_EQ(AvSelectGetManualTarget(), 0u) << "an agent out of sight is no target";
    receive(std::move(Wire(173).U32(MONSTER).U8(1)));
    // The map marker the focus message names.
    const CharMapPosition markerPoint = {100, 100, 0, 0};
    CharCliOnMapMarker(3, &markerPoint, 0, 0, 0, u"");
    receive(std::move(Wire(174).U32(3).U8(0)));
    EXPECT_EQ(AvGetFocusMarker(), 3u);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_TRUE(Logged().empty()) << Logged()[0];

    MsgCipherDestroy(&cipher);
    MsgConnDestroy(conn, false, 0);
}

// A character record made after its status arrived starts with it.
TEST_F(CharUpdate, ACharacterTakesTheStatusThatCameBeforeIt) {
    CharCliOnMsg241(40, CHAR_STATUS_DEAD);
    ASSERT_EQ(Create(40, CHAR_CLASS_MONSTER_BASE, 300, 500), 1u);
    EXPECT_EQ(CharCliAgentGetChar(40)->m_status, CHAR_STATUS_DEAD);
}

} // namespace
} // namespace chcliupdate_test
