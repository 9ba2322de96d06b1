// Character effects: what their creators record at once, what they show
// when they play in the view's effect pass or at the moment of the action
// they are bound to (damage and healing numbers, hit flash, hurt sounds,
// hit reactions), status changes with death and resurrection, knock-downs,
// and the server values the views refuse. Frames of 1/60 s on the stepped
// clock; the calls handed to the parts not built yet are read from the call
// trace.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "engine/frame/frame.h"
#include "engine/model/mdlint.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "tests/vx/agentview/av_sounds.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avchareffect.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/char/cli/chclibase.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"
#include "tests/support/mission_state.h"

namespace avchareffect_test {

using av_test::AvHeard;
using av_test::AvModelFixture;
using av_test::AvSoundRecorder;

// The player number, not an agent id: the class of the player's character is
// CHAR_CLASS_PLAYER_BASE plus this.
constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;   // the player's character, controlled
constexpr u32 MONSTER = 11; // and two monsters
constexpr u32 OTHER = 12;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
constexpr float FRAME = 1.0f / 60;

// The keys under which Sequences() stores the animations of both test models. A sequence may serve
// more than one animation number, so the tests check m_animation and not the key.
constexpr u32 KEY_IDLE = 0x33e46f23;
constexpr u32 KEY_ALERT = 0x3712868a;
constexpr u32 KEY_HIT = 0x338019b5;
constexpr u32 KEY_FALL = 0x3001eff5;
constexpr u32 KEY_LIE = 0x33e47bf0;
constexpr u32 KEY_GET_UP = 0x33d7112b; // also the resurrection
constexpr u32 KEY_DYING = 0x30213bc4;
constexpr u32 KEY_ATTACK = 0x337c96c1;

// A broadcast with the words of its payload that the tests read.
struct Msg {
    u32 id;
    // Wide enough to hold negative numbers such as -120 and unsigned words such as 0xffff8080
    // without changing either.
    std::vector<i64> words;
};

// Each view has two copies of its data: m_data, which a creator changes at once, and
// m_dataVisible, which follows when the queued effect plays. The tests call a creator, look at
// both copies, run Frame() and look again, with the broadcasts, sounds and pending models as
// evidence of what was shown.
class CharEffect : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreCharacter(Sequences());
        StoreMonster(Sequences());
        // Shared by the whole test program, so it has to be emptied before the frame starts to
        // listen.
        s_msgs.clear();
        m_frame = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 id : MSGS)
            FrameSubscribe(m_frame, id);
        CallTraceEnable(true);
        m_sounds = std::make_unique<AvSoundRecorder>();
        StoreEventSounds();
        StoreSounds({HIT_SOUND, CLASH_SOUND});
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp, with the base fixture after the recorder and
        // the frame that were built on it.
        m_sounds.reset();
        CallTraceEnable(false);
        FrameDestroy(m_frame);
        AvModelFixture::TearDown();
        // The item records are set outside the fixture, by the death test, and would otherwise
        // stay for the tests that follow.
        item_test::Reset();
    }

    // The views start on a map of the kind, with the player's character
    // (controlled) and two monsters, each with 480 health points.
    void Start(u32 mapKind = MISSION_MAP_GAME) {
        // Map kind and player come before the world and its characters. The kind matters later: on
        // an outpost a new stat maximum refills the pool instead of rescaling it.
        MissionStateSetMap(7, mapKind);
        MissionStateSetPlayerId(PLAYER);
        WithWorld();
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        // The player is announced before the character that refers to it by class, and the monster
        // class below likewise before its two agents. A failed ASSERT leaves only Start, not the
        // test that called it.
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        // Monster names are coded texts.
        m_monsterName = TextEncodeId(MONSTER_NAME_TEXT);
        u32 monsterLook[CHAR_APPEARANCE_WORDS] = {};
        monsterLook[0] = MONSTER_MODEL_FILE;
        CharCliOnMonsterClass(0, monsterLook, m_monsterName.c_str());
        ASSERT_EQ(Create(MONSTER, CHAR_CLASS_MONSTER_BASE, 120, 500), 1u);
        ASSERT_EQ(Create(OTHER, CHAR_CLASS_MONSTER_BASE, 200, 500), 1u);
        for (u32 agent : {AGENT, MONSTER, OTHER}) {
            ASSERT_NE(View(agent), nullptr);
            View(agent)->m_allegiance = 1;
            // With 480 points, the quarter used by most tests is a round 120. The maximum was
            // unknown until now, so the pool takes the number and stays full.
            View(agent)->EffectStatMax(AV_CHAR_STAT_HEALTH, 480);
        }
        ASSERT_TRUE(View(AGENT)->m_viewFlags & CHAR_VIEW_CONTROLLED);
        AvSetCamera({100, 300, -300}, {100, 500, 0});
        // Plays the queued maximum into the shown data. Clearing the messages afterwards lets a
        // test count from zero.
        Frame();
        s_msgs.clear();
        CallTraceEnable(true);
    }

    // Idle, alert idle, the hit reaction, knock-down, resurrection, dying
    // and an attack whose impact comes at 0.3 s.
    static std::vector<MwCharSequence> Sequences() {
        // The lengths are used by the tests: falling and getting up last 1 s each, which the
        // knock-down test divides, and the attack has its own impact at 0.3 s, earlier than the
        // interval of BoundEffect allows it to land.
        return {Seq(KEY_IDLE, 'u', 2),    Seq(KEY_ALERT, 'u', 1), Seq(KEY_HIT, 'u', 0.5f),
                Seq(KEY_FALL, 'u', 1),    Seq(KEY_LIE, 'u', 1),   Seq(KEY_GET_UP, 'u', 1),
                Seq(KEY_DYING, 'u', 1),   Seq(KEY_ATTACK, 'u', 1, {{0.3f, 1}})};
    }

    // One frame as the game view runs it: the update, then every view is
    // drawn.
    static void Frame(float seconds = FRAME) {
        // The update moves the clock and plays the due effects, and only then are the views
        // animated. The collected models are thrown away, so nothing is drawn.
        AvUpdate(seconds);
        CArray<HGrModel> models;
        for (u32 agent : {AGENT, MONSTER, OTHER}) {
            // A view may have been removed during the test, so a missing one is skipped.
            if (CCharView *view = View(agent))
                view->AnimateAndCollect(false, seconds, &models);
        }
    }
    static float Health(const IAgentView::CCharData &data) {
        // The smaller of current and limit, the same rule as the cache's read-back record, but
        // usable on the shown copy as well.
        return std::fmin(data.stats[AV_CHAR_STAT_HEALTH].current, data.stats[AV_CHAR_STAT_HEALTH].limit);
    }
    static std::string Trace() {
        CArray<char> text;
        CallTraceGet(&text);
        return std::string(text.m_data);
    }
    static u32 Count(const std::string &text, const std::string &what) {
        u32 n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Returns copies in order of arrival, so a result stays valid after s_msgs has been cleared.
    static std::vector<Msg> Heard(u32 id) {
        std::vector<Msg> found;
        for (const Msg &m : s_msgs) {
            if (m.id == id)
                found.push_back(m);
        }
        return found;
    }
    // The numbers shown over the agent: value and source of each.
    static std::vector<std::vector<i64>> Numbers(u32 agent) {
        std::vector<std::vector<i64>> found;
        for (const Msg &m : Heard(UI_MSG_AGENT_MODEL_NUMBER)) {
            // The word positions are those Listen() stores for this message: agent, value, source,
            // skill.
            if (m.words[0] == agent)
                found.push_back({m.words[1], m.words[2]});
        }
        return found;
    }
    // A hit reaction is blended over the running animation and does not replace it, so this flag,
    // not m_animation, shows that one is playing.
    static bool Blending(CCharView *view) { return (IModelGetFlags(view->m_model) & MODEL_FLAG_BLENDING) != 0; }
    // A model reports its effects in four slots, in no order the tests rely on, so the four are
    // searched.
    static bool HasModelEffect(CCharView *view, u32 effect) {
        u8 ids[4];
        IModelGetEffectIds(view->m_model, ids);
        for (u8 id : ids) {
            if (id == effect)
                return true;
        }
        return false;
    }

    // Only messages listed here reach Listen(). A new entry also needs a case there if a test
    // reads its words; without one it is recorded with an empty payload, which is enough for
    // counting.
    static constexpr u32 MSGS[] = {
        UI_MSG_AGENT_MODEL_NUMBER, UI_MSG_AGENT_MODEL_TEXT,    UI_MSG_AGENT_FLOAT_TEXT,
        UI_MSG_CHAR_DAMAGED,       UI_MSG_CHAR_DAMAGED_UNSEEN, UI_MSG_AGENT_MARKER,
        UI_MSG_AGENT_LEVEL,        UI_MSG_CHAR_STATUS_CHANGED, UI_MSG_AGENT_CAMERA_EFFECT,
        UI_MSG_FOCUS_CHAR_RESURRECTED,
    };
    // Copies the needed words out during the call, because the payload belongs to the sender. The
    // order chosen in each case is what the tests compare against.
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        Msg m = {hdr.msgId, {}};
        switch (hdr.msgId) {
        case UI_MSG_AGENT_MODEL_NUMBER: {
            const auto *p = (const AvModelNumberMsg *)msg;
            m.words = {p->agent, p->value, p->source, p->skill};
            break;
        }
        case UI_MSG_CHAR_DAMAGED_UNSEEN:
            m.words = {((const AvCharDamagedUnseenMsg *)msg)->colour, ((const AvCharDamagedUnseenMsg *)msg)->count};
            break;
        case UI_MSG_CHAR_DAMAGED:
            m.words = {((const AvCharDamagedMsg *)msg)->points, ((const AvCharDamagedMsg *)msg)->skill};
            break;
        case UI_MSG_AGENT_MARKER:
        case UI_MSG_AGENT_LEVEL:
            m.words = {((const u32 *)msg)[0], ((const u32 *)msg)[1]};
            break;
        case UI_MSG_CHAR_STATUS_CHANGED: {
            const auto *p = (const AvCharStatusMsg *)msg;
            m.words = {p->agentId, p->status, p->changed};
            break;
        }
        case UI_MSG_AGENT_CAMERA_EFFECT: {
            const auto *p = (const AvCharCameraMsg *)msg;
            // The strength and the time are fractions, so they are stored as hundredths: 16.0
            // becomes 1600 and 0.25 s becomes 25.
            m.words = {(i64)(p->strength * 100), (i64)(p->seconds * 100), p->agentId};
            break;
        }
        case UI_MSG_AGENT_MODEL_TEXT:
        case UI_MSG_AGENT_FLOAT_TEXT:
            m.words = {((const u32 *)msg)[0]};
            break;
        default:
            break;
        }
        s_msgs.push_back(m);
        return 0;
    }

    static constexpr u32 MONSTER_NAME_TEXT = 555;
    // Static because Listen() gets no fixture object.
    static inline std::vector<Msg> s_msgs;
    // The hit of a blow of weapon kind 0 on the struck material 0x8 of a
    // figure without hit sounds, and the clash of a parried blow.
    static constexpr u32 HIT_SOUND = 78986;
    static constexpr u32 CLASH_SOUND = 276806;
    // Kept in the fixture because Start() hands out a pointer into it, which must not dangle while
    // the test runs.
    std::u16string m_monsterName;
    FrameId m_frame = 0;
    std::unique_ptr<AvSoundRecorder> m_sounds;
};

// The creator changes the cached health and queues the display. The number, the message, the
// stance, the flash and the bar then follow together in the next frame.
TEST_F(CharEffect, DamageIsCachedAtOnceAndShownInTheNextEffectPass) {
    Start();
    CCharView *monster = View(MONSTER);
    monster->EffectDamage(AGENT, -0.25f, 0, 0);
    EXPECT_FLOAT_EQ(Health(*monster->m_data), 0.75f) << "the interface reads the true state at once";
    EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 1.0f);
    EXPECT_TRUE(Numbers(MONSTER).empty());

    Frame();
    EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 0.75f);
    // The controlled character caused it: the number shows, with its
    // source, in points of the maximum.
    EXPECT_EQ(Numbers(MONSTER), (std::vector<std::vector<i64>>{{-120, AGENT}}));
    ASSERT_EQ(Heard(UI_MSG_CHAR_DAMAGED).size(), 1u);
    // The message carries the loss as a positive count of points, 0.25 * 480 = 120, while the
    // number over the agent is signed.
    EXPECT_EQ(Heard(UI_MSG_CHAR_DAMAGED)[0].words, (std::vector<i64>{120, 0}));
    EXPECT_TRUE(monster->m_viewFlags & CHAR_VIEW_COMBAT) << "a struck character takes its stance";
    // The hit flash lasts 0.15 s.
    EXPECT_TRUE(HasModelEffect(monster, 8));
    // Eight frames are 0.133 s, inside the flash, and the two more below make 0.167 s, past its
    // end. The ninth frame falls on 0.15 s itself and is not tested, since rounding could decide
    // it either way.
    for (u32 i = 0; i < 8; ++i)
        Frame();
    EXPECT_TRUE(HasModelEffect(monster, 8));
    Frame();
    Frame();
    EXPECT_FALSE(HasModelEffect(monster, 8));
    EXPECT_FALSE(monster->m_viewFlags & CHAR_VIEW_HIT_FLASH);

    // Between two others nobody sees a number, but the bar moves.
    s_msgs.clear();
    // Neither side is the controlled character here, so the shown health drops by half without a
    // number.
    View(OTHER)->EffectDamage(MONSTER, -0.5f, 0, 0);
    Frame();
    EXPECT_TRUE(Numbers(OTHER).empty());
    EXPECT_FLOAT_EQ(Health(View(OTHER)->m_dataVisible), 0.5f);
}

// Three separate rules meet in the table. The number needs a victim in sight, the damage message
// needs an ally, and the unseen message needs an ally out of sight. A skill changes only the skill
// word of the number.
TEST_F(CharEffect, TheDamageNumberAndItsMessagesByAllegianceSightAndSkill) {
    Start();
    struct Row {
        const char *what;
        u8 allegiance;
        bool faded;
        u32 skill;
        bool number, damaged, unseen;
    };
    const Row rows[] = {
        {"an ally", 1, false, 0, true, true, false},
        {"a foe", 3, false, 0, true, false, false},
        {"an ally out of sight", 1, true, 0, false, true, true},
        {"a foe out of sight", 3, true, 0, false, false, false},
        {"an ally struck by a skill", 1, false, 12, true, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CCharView *monster = View(MONSTER);
        monster->m_allegiance = row.allegiance;
        // Undoes the quarter lost in the row before. It is written to the cached record, and the
        // frame below carries it to the shown one before the messages are cleared.
        monster->m_data->stats[AV_CHAR_STAT_HEALTH].current = 1.0f;
        // A view faded to an alpha of 0 counts as out of sight, although it still exists and still
        // takes damage.
        monster->SetAlphaTarget(row.faded ? 0.0f : 1.0f, 0);
        Frame();
        s_msgs.clear();
        monster->EffectDamage(AGENT, -0.25f, row.skill, 0);
        Frame();
        const std::vector<Msg> numbers = Heard(UI_MSG_AGENT_MODEL_NUMBER);
        // An ASSERT, since the first element is read below and must exist.
        ASSERT_EQ(numbers.size(), row.number ? 1u : 0u);
        if (row.number) {
            EXPECT_EQ(numbers[0].words, (std::vector<i64>{MONSTER, -120, AGENT, row.skill}));
        }
        EXPECT_EQ(Heard(UI_MSG_CHAR_DAMAGED).size(), row.damaged ? 1u : 0u);
        ASSERT_EQ(Heard(UI_MSG_CHAR_DAMAGED_UNSEEN).size(), row.unseen ? 1u : 0u);
        if (row.unseen) {
            EXPECT_EQ(Heard(UI_MSG_CHAR_DAMAGED_UNSEEN)[0].words, (std::vector<i64>{0xffff8080, 1}));
        }
        EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 0.75f) << "the bar moves whoever sees it";
    }
}

// Bad values are refused by the creator itself: nothing enters the queue, the cached record stays
// the same and a line is logged. No frame is run inside the loop, so a refusal that came only when
// the effect plays would fail.
TEST_F(CharEffect, ServerValuesTheViewCannotTakeAreLoggedAndChangeNothing) {
    Start();
    CCharView *monster = View(MONSTER);
    const float nan = std::nanf("");
    struct Row {
        const char *what;
        // A plain function pointer cannot capture, so the not-a-number value is handed in as an
        // argument; the rows that do not need it leave it unnamed.
        void (*call)(CCharView *, float);
        const char *logged;
    };
    const Row rows[] = {
        {"damage above 0", [](CCharView *v, float) { v->EffectDamage(AGENT, 0.25f, 0, 0); }, "EffectDamage (agent 11)"},
        {"damage not a number", [](CCharView *v, float n) { v->EffectDamage(AGENT, n, 0, 0); }, "EffectDamage"},
        {"damage of an unknown skill", [](CCharView *v, float) { v->EffectDamage(AGENT, -0.1f, 99999, 0); },
         "skill 99999 unknown"},
        {"a third stat", [](CCharView *v, float) { v->EffectStat(AGENT, 2, 0.1f, 0, 0); }, "stat 2 unknown"},
        {"a limit of infinity", [](CCharView *v, float) { v->EffectStatLimit(1, INFINITY, 0); }, "not finite"},
        {"energy to the health", [](CCharView *v, float) { v->EffectEnergy(1, 0.1f); }, "is not the energy"},
        {"an unknown effect", [](CCharView *v, float) { v->EffectModel(0, 5000); }, "effect 5000 unknown"},
        {"an unknown aura", [](CCharView *v, float) { v->EffectAura(44, 1); }, "aura 44 unknown"},
        {"a knock-down of negative time", [](CCharView *v, float) { v->EffectKnockDown(-1); }, "EffectKnockDown"},
        {"a maximum of a third stat", [](CCharView *v, float) { v->EffectStatMax(7, 100); }, "stat 7 unknown"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Logged().clear();
        // A full copy, compared byte by byte after the call, so a change to a field the row does
        // not mention is noticed as well.
        const IAgentView::CCharData before = *monster->m_data;
        row.call(monster, nan);
        EXPECT_EQ(monster->m_effectQueue.Head(), nullptr);
        EXPECT_EQ(std::memcmp(&before, monster->m_data, sizeof(before)), 0);
        EXPECT_TRUE(LoggedLine(row.logged));
    }
    // Flagged 0x2, a positive amount is no fault: the health is left alone
    // and no number shows, only the blow's flash.
    Logged().clear();
    // The same amount is refused in the first row of the table; the flag is what makes it
    // acceptable.
    monster->EffectDamage(AGENT, 0.25f, 0, CHAR_DAMAGE_NO_HEALTH);
    EXPECT_FLOAT_EQ(Health(*monster->m_data), 1.0f);
    // The effect is queued although it changes no health, because the flash still has to play.
    ASSERT_NE(monster->m_effectQueue.Head(), nullptr);
    s_msgs.clear();
    Frame();
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(monster->m_effectQueue.Head(), nullptr);
    EXPECT_TRUE(Numbers(MONSTER).empty());
    EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 1.0f);
    EXPECT_TRUE(monster->m_viewFlags & CHAR_VIEW_HIT_FLASH);
}

// A number appears if the controlled character is the target or the source of the change. The
// healing model does not follow this rule and appears in all three rows.
TEST_F(CharEffect, HealsShowTheirNumberOnlyForTheControlledCharactersOwnChangesOrThoseItCaused) {
    Start();
    struct Row {
        const char *what;
        u32 target, source;
        bool number;
    };
    const Row rows[] = {
        {"the controlled character healed by another", AGENT, MONSTER, true},
        {"a monster healed by the controlled character", MONSTER, AGENT, true},
        {"a monster healed by another", OTHER, MONSTER, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CCharView *view = View(row.target);
        // Half full leaves room for the gain of 0.25. From a full pool the addition would be
        // capped and there would be no 120 points to show.
        view->m_data->stats[AV_CHAR_STAT_HEALTH].current = 0.5f;
        Frame();
        s_msgs.clear();
        // The pending models are counted per row, and one row must not see those of another.
        s_pending.clear();
        view->EffectStat(row.source, AV_CHAR_STAT_HEALTH, 0.25f, 0, 0);
        EXPECT_FLOAT_EQ(Health(*view->m_data), 0.75f);
        Frame();
        EXPECT_FLOAT_EQ(Health(view->m_dataVisible), 0.75f);
        const std::vector<std::vector<i64>> expected = {{120, row.source}};
        EXPECT_EQ(Numbers(row.target), row.number ? expected : std::vector<std::vector<i64>>{});
        EXPECT_TRUE(Heard(UI_MSG_CHAR_DAMAGED).empty()) << "a gain is no damage";
        // The healing model starts at the character in every case.
        EXPECT_EQ(Pending("PendingGhost " + std::to_string(row.target) + " 9185 0 0x6 "), 1u);
    }
    // A silent change moves the pool but shows nothing.
    s_msgs.clear();
    // The controlled character is the source, so without the flag this would show a number. The
    // monster was left at 0.75 by the second row and so ends at 0.5.
    View(MONSTER)->EffectStat(AGENT, AV_CHAR_STAT_HEALTH, -0.25f, 0, CHAR_STAT_SILENT);
    Frame();
    EXPECT_TRUE(Numbers(MONSTER).empty());
    EXPECT_FLOAT_EQ(Health(View(MONSTER)->m_dataVisible), 0.5f);
}

// The chance is twice the fraction lost: 0.1 gives 0.2, so about 200 of 1000 blows, 0.3 gives
// about 600, and 0.01 about 20. From half the health on it is certain. The bands leave room for
// chance around these means.
TEST_F(CharEffect, HurtSoundsPlayWithAChanceOfTwiceTheDamage) {
    Start();
    // A fixed seed makes the counts the same in each run, so the bands cannot fail now and then.
    RandomSeed(5, 3);
    CCharView *monster = View(MONSTER);
    struct Row {
        float amount;
        // The size of the blow also selects the cry: event 2 for the two small amounts, 3 for 0.3
        // and 4 for 0.5.
        u32 event;
        u32 low, high; // of 1000 blows
    };
    // Ten percent cries about one time in five; half the health always.
    const Row rows[] = {{-0.1f, 2, 160, 240}, {-0.3f, 3, 550, 650}, {-0.5f, 4, 1000, 1000}, {-0.01f, 2, 5, 40}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.amount);
        u32 cries = 0, others = 0;
        for (u32 i = 0; i < 1000; ++i) {
            // Restored before each blow, so a thousand of them neither empty the pool nor shrink
            // the amount that is really lost.
            monster->m_data->stats[AV_CHAR_STAT_HEALTH].current = 1.0f;
            // Struck by the other monster, so the controlled character has no part in the blow and
            // the cry must come without the priority flag.
            monster->EffectDamage(OTHER, row.amount, 0, 0);
            // The effects play in the frame, a hundred at a time.
            if (i % 100 != 99)
                continue;
            Frame();
            // Takes the recorded sounds away with each batch, so none is counted twice. What
            // differs in file, place or flags goes to others, which has to stay at 0.
            for (const AvHeard &heard : m_sounds->TakeAndStop()) {
                if (heard.fileId == EVENT_SOUND_FILE_BASE + row.event && heard.position.x == monster->m_position.x &&
                    (heard.flags & (SND_FLAG_NO_HANDLE | SND_FLAG_PRIORITY)) == SND_FLAG_NO_HANDLE)
                    ++cries;
                else
                    ++others;
            }
        }
        EXPECT_GE(cries, row.low);
        EXPECT_LE(cries, row.high);
        EXPECT_EQ(others, 0u) << "one kind of cry per amount, at the character, forgotten once started, not the focus's";
    }
}

// A marker other than 0 is queued and shows in the next frame. Zero does not wait: it clears the
// shown marker and takes a queued one out, which would otherwise bring a marker back one frame
// later.
TEST_F(CharEffect, AMarkerOfZeroClearsAtOnceAndDropsTheQueuedMarker) {
    Start();
    CCharView *monster = View(MONSTER);
    monster->EffectMarker(3);
    EXPECT_EQ(monster->m_marker, 0);
    Frame();
    EXPECT_EQ(monster->m_marker, 3);
    // Left in the queue on purpose, with 3 still shown, so the zero has both a shown and a waiting
    // marker to remove.
    monster->EffectMarker(5);
    s_msgs.clear();
    monster->EffectMarker(0);
    EXPECT_EQ(monster->m_marker, 0);
    EXPECT_EQ(monster->m_effectQueue.Head(), nullptr) << "the queued marker is dropped";
    ASSERT_EQ(Heard(UI_MSG_AGENT_MARKER).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_AGENT_MARKER)[0].words, (std::vector<i64>{MONSTER, 0}));
    // A new marker replaces one still queued.
    monster->EffectMarker(6);
    monster->EffectMarker(7);
    Frame();
    EXPECT_EQ(monster->m_marker, 7);
    // One message for the clearing and one for marker 7; marker 6 was replaced before it could
    // play.
    EXPECT_EQ(Heard(UI_MSG_AGENT_MARKER).size(), 2u);
}

TEST_F(CharEffect, AStatMaximumOnAnOutpostResetsTheShownHealthToFull) {
    Start(MISSION_MAP_OUTPOST);
    CCharView *monster = View(MONSTER);
    monster->m_data->stats[AV_CHAR_STAT_HEALTH].current = 0.4f;
    Frame();
    EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 0.4f);
    monster->EffectStatMax(AV_CHAR_STAT_HEALTH, 600);
    EXPECT_FLOAT_EQ(Health(*monster->m_data), 1.0f);
    EXPECT_EQ(monster->m_data->stats[AV_CHAR_STAT_HEALTH].max, 600u);
    Frame();
    EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 1.0f);
    EXPECT_EQ(monster->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].max, 600u);
}

TEST_F(CharEffect, ANewMaximumRescalesThePoolsPointsOnAGameMap) {
    Start();
    CCharView *monster = View(MONSTER);
    monster->m_data->stats[AV_CHAR_STAT_HEALTH].current = 0.5f;
    Frame();
    // 240 of 480 points, and the maximum grows by 120: 360 of 600.
    monster->EffectStatMax(AV_CHAR_STAT_HEALTH, 600);
    // The cached pool is rescaled by the call; the shown one catches up in the frame below.
    EXPECT_FLOAT_EQ(Health(*monster->m_data), 0.6f);
    Frame();
    EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 0.6f);
    EXPECT_EQ(monster->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].max, 600u);
}

// Falling, lying and getting up must fit into the given time. In 3 s both sequences keep their 1 s
// and getting up starts at 2 s. In 1 s they share the time, 0.5 s each, and getting up starts at
// 0.5 s.
TEST_F(CharEffect, AKnockDownFallsAndGetsUpWithinItsDuration) {
    Start();
    struct Row {
        float seconds;
        float fall, getUp; // the lengths the two sequences are fitted to
    };
    // Both sequences last 1 s; a shorter knock-down shortens both alike.
    const Row rows[] = {{3.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.5f}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.seconds);
        CCharView *monster = View(MONSTER);
        // Gives both rows the same start, since the first one leaves the monster in another
        // animation.
        monster->PlayAnimation(CHAR_ANIM_IDLE);
        monster->EffectKnockDown(row.seconds);
        Frame();
        // Read after the frame that played the effect, because the knock-down runs from there and
        // not from the call.
        const double start = AvTriggerGetClock();
        EXPECT_EQ(monster->m_animation, (u32)CHAR_ANIM_FALL);
        // The length divided by the scale is the time the sequence really takes: 1 s at a scale of
        // 2 is over in 0.5 s.
        EXPECT_FLOAT_EQ(monster->m_seqDuration / monster->m_animScale, row.fall);
        EXPECT_TRUE(monster->m_animFlags & CHAR_ANIM_KNOCKED_DOWN);
        IAgentView::CTrigger *up = monster->FindTrigger(CHAR_TRIGGER_GET_UP);
        ASSERT_NE(up, nullptr);
        EXPECT_NEAR(up->Time() - start, row.seconds - row.getUp, 1e-4);
        // The trigger's value is an integer field that carries the bits of a float, here the time
        // left for getting up.
        EXPECT_FLOAT_EQ(std::bit_cast<float>(up->m_value), row.getUp);
        // It gets up when the getting-up time comes, and stands when the
        // knock-down is over.
        while (AvTriggerGetClock() - start < row.seconds - row.getUp - 1e-4)
            Frame();
        EXPECT_EQ(monster->m_animation, (u32)CHAR_ANIM_GET_UP);
        // Runs one frame's length past the end, so the change at the end of the knock-down has
        // happened before it is checked.
        while (AvTriggerGetClock() - start < row.seconds + FRAME)
            Frame();
        EXPECT_NE(monster->m_animation, (u32)CHAR_ANIM_GET_UP);
        EXPECT_FALSE(monster->m_animFlags & CHAR_ANIM_KNOCKED_DOWN);
    }
}

// The rows depend on their order: each bit is set by one row and cleared by the next, and both
// steps have an animation. Only 0x8000 is among the watched bits, so only its two rows are
// broadcast.
TEST_F(CharEffect, StatusBitsPlayTheirAnimationsAndAKneelingCharacterStandsUp) {
    Start();
    CCharView *monster = View(MONSTER);
    struct Row {
        const char *what;
        u32 status;
        u32 animation;
        u32 changed; // the watched bits that changed
    };
    const Row rows[] = {
        {"0x1000 on", 0x1000, 14, 0},      {"0x1000 off", 0, CHAR_ANIM_KNEEL, 0},
        {"0x2000 on", 0x2000, 10, 0},      {"0x2000 off", 0, 11, 0},
        {"0x4000 on", 0x4000, 8, 0},       {"0x4000 off", 0, 9, 0},
        {"0x8000 on", 0x8000, 9, 0x8000},  {"0x8000 off", 0, 9, 0x8000},
    };
    // Puts the monster into the pose that the second row, clearing 0x1000, is expected to end.
    monster->SetKneelPose(true);
    ASSERT_TRUE(monster->m_viewFlags & CHAR_VIEW_KNEELING);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        s_msgs.clear();
        monster->EffectChangeStatus(row.status);
        // The status is cached by the call, while the shown status, the animation and the message
        // wait for the frame.
        EXPECT_EQ(monster->m_data->status, row.status);
        Frame();
        EXPECT_EQ(monster->m_dataVisible.status, row.status);
        EXPECT_EQ(monster->m_animation, row.animation);
        if (row.changed) {
            ASSERT_EQ(Heard(UI_MSG_CHAR_STATUS_CHANGED).size(), 1u);
            EXPECT_EQ(Heard(UI_MSG_CHAR_STATUS_CHANGED)[0].words, (std::vector<i64>{MONSTER, row.status, row.changed}));
        } else {
            EXPECT_TRUE(Heard(UI_MSG_CHAR_STATUS_CHANGED).empty());
        }
    }
    EXPECT_FALSE(monster->m_viewFlags & CHAR_VIEW_KNEELING) << "leaving status 0x1000 ends the pose";
    // Bit 0x4 is model effect 3; bit 0x200 the status effect model's link.
    monster->EffectChangeStatus(0x204);
    Frame();
    EXPECT_TRUE(HasModelEffect(monster, 3));
    // Clears both bits together, so the effect on the model and the linked status model must both
    // go.
    monster->EffectChangeStatus(0);
    Frame();
    EXPECT_FALSE(HasModelEffect(monster, 3));
    EXPECT_EQ(LinkCount(monster, CHAR_LINK_STATUS), 0u) << "the status effect model came and went";
    monster->EffectChangeStatus(0x200);
    Frame();
    EXPECT_EQ(LinkCount(monster, CHAR_LINK_STATUS), 1u);
    monster->EffectChangeStatus(0);
    Frame();
    EXPECT_EQ(LinkCount(monster, CHAR_LINK_STATUS), 0u);
}

// Each row kills a character and raises it again, once for a monster and once for the player's
// own, since the two differ in what happens to the held item and in who hears of the resurrection.
TEST_F(CharEffect, DeathLaysTheCharacterDownAndResurrectionRaisesIt) {
    Start();
    AvSetFocusAgent(AGENT);
    struct Row {
        u32 agent;
        bool player;
    };
    // The record that makes item 5 a known item, needed before it can be equipped and held.
    item_test::Set(5, ItemData{0, 2, 0, 0, 0, 0});
    for (const Row row : {Row{MONSTER, false}, Row{AGENT, true}}) {
        SCOPED_TRACE(row.agent);
        CCharView *view = View(row.agent);
        const std::string id = std::to_string(row.agent);
        // A sword the server equipped, an aura and the status effect.
        CharCliAgentGetChar(row.agent)->SetEquippedItem(0, 5);
        // Set apart from the equipment above: death empties a monster's hand but not the
        // equipment, and the raising puts the sword back from there.
        view->SetHeldItem(0, 5);
        view->AddLink(CHAR_LINK_AURA, 1, ConstAuraGetData(1)->fileId, 1.0f, CHAR_LINK_UNLOADED);
        view->AddLink(CHAR_LINK_STATUS, 0, CHAR_FILE_STATUS_EFFECT, 1.0f, CHAR_LINK_UNLOADED);
        // An item the character dropped, shown when it dies.
        const u32 item = 60 + row.agent;
        AvItemSpawnFrom(item, row.agent);
        ASSERT_NE(AddItemView(item, 100, 400), nullptr);
        EXPECT_FALSE(ManagerFindItemAgent(item)->m_flags & AV_FLAG_ITEM_SHOWN) << "hidden until the death";
        s_msgs.clear();
        CallTraceEnable(true);
        // From here until the frame the two copies disagree: the cached health is 0 and the dead
        // flag is set, while the shown health is still full.
        view->EffectStatus(CHAR_STATUS_DEAD);
        // The cached data and the pose change at once, the shown data later.
        EXPECT_TRUE(view->m_viewFlags & CHAR_VIEW_DEAD);
        EXPECT_TRUE(view->m_flags & AV_FLAG_TILT);
        EXPECT_FLOAT_EQ(view->m_data->stats[AV_CHAR_STAT_HEALTH].current, 0.0f);
        EXPECT_FLOAT_EQ(Health(view->m_dataVisible), 1.0f);
        Frame();
        EXPECT_FLOAT_EQ(Health(view->m_dataVisible), 0.0f);
        EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_ENERGY].current, 0.0f);
        EXPECT_TRUE(view->m_dataVisible.status & CHAR_STATUS_DEAD);
        ASSERT_EQ(Heard(UI_MSG_CHAR_STATUS_CHANGED).size(), 1u);
        EXPECT_EQ(Heard(UI_MSG_CHAR_STATUS_CHANGED)[0].words,
                  (std::vector<i64>{row.agent, CHAR_STATUS_DEAD, CHAR_STATUS_DEAD}));
        std::string trace = Trace();
        EXPECT_EQ(LinkCount(view, CHAR_LINK_AURA), 1u) << "auras stay";
        EXPECT_EQ(LinkCount(view, CHAR_LINK_STATUS), 0u);
        // Monsters drop what they hold; players keep it.
        EXPECT_EQ(view->m_mainHandItem, row.player ? 5u : 0u);
        EXPECT_TRUE(ManagerFindItemAgent(item)->m_flags & AV_FLAG_ITEM_SHOWN);

        // Raised with no health shown, as it should be.
        for (u32 i = 0; i < 10; ++i)
            Frame();
        Logged().clear();
        s_msgs.clear();
        // A fading shadow (given to the view here, and held here too: these
        // frames draw nothing, so the view lets it go) is shown fully again.
        ASSERT_NE(view->m_model, nullptr);
        view->m_shadow = AvShadowCreate(view->m_model, view->m_position, false);
        // A second reference of the test's own, so the shadow can still be read after the view has
        // released its handle. It has to be released below.
        const HShadow shadow = (HShadow)HandleDuplicate(view->m_shadow);
        AvShadowFadeOut(shadow, 5.0f);
        view->EffectStatus(0);
        EXPECT_FALSE(view->m_viewFlags & CHAR_VIEW_DEAD);
        EXPECT_FALSE(view->m_flags & AV_FLAG_TILT);
        Frame();
        AvShadowInfo info;
        AvShadowGetInfo(shadow, &info);
        // The fade of 5 s has been cancelled, not merely slowed: no transition is left and the
        // alpha is back at 1.
        EXPECT_EQ(info.transitionRate, 0.0f);
        EXPECT_EQ(info.transitionAlpha, 1.0f);
        HandleRelease(shadow);
        // The number of the resurrection animation, expected again at the end of the test.
        EXPECT_EQ(view->m_animation, 34u);
        EXPECT_FALSE(view->m_viewFlags & (CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_PENDING));
        EXPECT_FALSE(view->m_dataVisible.status & CHAR_STATUS_DEAD);
        // Sent for the focus agent only, which was set to the player's character at the start.
        EXPECT_EQ(Heard(UI_MSG_FOCUS_CHAR_RESURRECTED).size(), row.player ? 1u : 0u) << "the focus agent's own";
        trace = Trace();
        EXPECT_EQ(view->m_mainHandItem, 5u) << "monsters take their equipment again";
        view->RemoveLinksExcept(true, CHAR_LINK_KINDS);
    }
    // Health that came back before the raising (logged with the name, once
    // the texts are there) does not keep the character down.
    CCharView *monster = View(MONSTER);
    monster->EffectStatus(CHAR_STATUS_DEAD);
    Frame();
    // Written past the status rules, so the monster is dead and has health at once. The frame
    // shows the 0.5, and the raising must still play its animation.
    monster->m_data->stats[AV_CHAR_STAT_HEALTH].current = 0.5f;
    Frame();
    EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 0.5f);
    monster->EffectStatus(0);
    Frame();
    EXPECT_EQ(monster->m_animation, 34u);
}

// The five effects are cached or queued without a broadcast and then play within a single frame,
// in the order in which they were created.
TEST_F(CharEffect, LevelCameraAndTextsShowWhenTheyPlay) {
    Start();
    AvSetFocusAgent(AGENT);
    CCharView *player = View(AGENT);
    player->EffectLevel(12);
    player->EffectCamera();
    player->EffectValueText(5);
    player->EffectColourText(2, 7);
    player->EffectNumber(0, 33);
    EXPECT_EQ(player->m_data->level, 12);
    EXPECT_NE(player->m_dataVisible.level, 12);
    EXPECT_TRUE(s_msgs.empty());
    Frame();
    EXPECT_EQ(player->m_dataVisible.level, 12);
    std::vector<u32> ids;
    for (const Msg &m : s_msgs)
        ids.push_back(m.id);
    // Compares the whole sequence of ids, so a message too many, one missing or two exchanged all
    // fail.
    EXPECT_EQ(ids, (std::vector<u32>{UI_MSG_AGENT_LEVEL, UI_MSG_AGENT_CAMERA_EFFECT, UI_MSG_AGENT_FLOAT_TEXT,
                                     UI_MSG_AGENT_FLOAT_TEXT, UI_MSG_AGENT_MODEL_NUMBER}));
    EXPECT_EQ(Heard(UI_MSG_AGENT_LEVEL)[0].words, (std::vector<i64>{AGENT, 12}));
    EXPECT_EQ(Heard(UI_MSG_AGENT_CAMERA_EFFECT)[0].words, (std::vector<i64>{1600, 25, AGENT}));
    // The agent itself is reported as the source of the number.
    EXPECT_EQ(Numbers(AGENT), (std::vector<std::vector<i64>>{{33, AGENT}}));
    // The focus agent's level-up model has ghost flags 5.
    EXPECT_EQ(Pending("PendingGhost 10 9190 0 0 5 "), 1u);
}

} // namespace avchareffect_test

namespace avchareffect_test {

// Switching the aura on and off are two entries in the queue, played one after the other in the
// same frame, so no link is left. Until that frame the allegiance is still the 1 that Start() set.
TEST_F(CharEffect, AurasAllegianceAndEffectModelsChangeWhenTheyPlay) {
    Start();
    CCharView *monster = View(MONSTER);
    monster->EffectAura(3, 1);
    monster->EffectAllegiance(3);
    monster->EffectModel(AGENT, 1);
    monster->EffectAura(3, 0);
    EXPECT_EQ(monster->m_allegiance, 1);
    EXPECT_EQ(Pending("PendingGhost"), 0u);
    Frame();
    EXPECT_EQ(LinkCount(monster, CHAR_LINK_AURA), 0u) << "the aura came and went";
    const std::string trace = Trace();
    // The 10 in the expected text is AGENT, the source given to EffectModel; the file comes from
    // the constant data of effect 1.
    EXPECT_EQ(Pending("PendingGhost 11 " + std::to_string(ConstEffectGetData(1)->fileId) + " 10 0 0 "), 1u);
    // A foe now: red name, ring and bar.
    EXPECT_EQ(monster->m_allegiance, 3);
    EXPECT_EQ(monster->GetNameColour(0), 0xffff0000u);
}

// This effect skips the queue, so the loop needs no Frame(). The life is cut to whole seconds and
// held between 0 and 255: 3.7 becomes 3, 1000 becomes 255 and -2 becomes 0.
TEST_F(CharEffect, AGroundModelStartsAtOnceOnTheMannequinWithItsLifeInWholeSeconds) {
    Start();
    CCharView *mannequin = static_cast<CCharView *>(AvGetMannequin());
    ASSERT_NE(mannequin, nullptr);
    struct Row {
        float seconds;
        u32 whole;
    };
    const Row rows[] = {{0.5f, 0}, {3.7f, 3}, {1000.0f, 255}, {-2.0f, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.seconds);
        s_pending.clear();
        mannequin->EffectGroundModel(100, 500, 0, 1, 0, row.seconds, 9);
        EXPECT_EQ(mannequin->m_effectQueue.Head(), nullptr);
        // At the ground under the point, with point options, the whole
        // seconds and the tint.
        char expected[128];
        // The altitude is looked up at the same point and printed in the same format as the
        // recorded line, so the texts can be compared directly.
        std::snprintf(expected, sizeof(expected), "PendingGhost 0 %u 0 0x8 0 %u 9 100 500 %g ",
                      ConstEffectGetData(1)->fileId, row.whole, (double)MapGetAltitude({100, 500, 0, 0}, 5));
        EXPECT_EQ(Pending(expected), 1u) << (s_pending.empty() ? "" : s_pending.back());
    }
}

} // namespace avchareffect_test

namespace avchareffect_test {

// The player's character attacks the first monster: the impact lead comes
// 0.4 s and the impact 0.5 s after the attack starts (an interval of 1 s;
// the sequence's own impact at 0.3 s waits behind the preparation).
class BoundEffect : public CharEffect {
protected:
    // Must run before the effect under test is created: an effect binds to the action that is
    // waiting at that moment, and without one it would play in the next frame.
    void Attack() {
        CCharView *player = View(AGENT);
        player->m_attackInterval = 1.0f;
        player->QueueAttack(MONSTER, false);
        player->QueueImpactWait();
    }
    // Frames until the clock has passed `seconds` after the first one; the
    // clock of the first frame.
    double RunFor(float seconds, const std::function<void(double)> &each) {
        // The attack starts in this frame, so the clock is read after it, and the times given to
        // the callback count from the start of the attack.
        Frame();
        const double start = AvTriggerGetClock();
        each(0);
        while (AvTriggerGetClock() - start < seconds) {
            Frame();
            each(AvTriggerGetClock() - start);
        }
        return start;
    }
};

// The cached health falls at once, but the display is split over the action: the reaction plays at
// the lead, and the number and the bar wait for the impact.
TEST_F(BoundEffect, DamageBoundToAnAttackShowsItsNumberWhenTheBlowLands) {
    Start();
    CCharView *monster = View(MONSTER);
    Attack();
    monster->EffectDamage(AGENT, -0.25f, 0, CHAR_DAMAGE_CRITICAL);
    ASSERT_NE(monster->m_effectQueue.Head(), nullptr);
    EXPECT_TRUE(monster->m_effectQueue.Head()->m_link1.IsLinked()) << "bound to the waiting action";
    EXPECT_FLOAT_EQ(Health(*monster->m_data), 0.75f);

    // A negative time means not seen yet. Only the first sighting is kept, and if there is none
    // the lower bounds below fail.
    double numberAt = -1, blendAt = -1;
    RunFor(1.0f, [&](double t) {
        if (numberAt < 0 && !Numbers(MONSTER).empty())
            numberAt = t;
        if (blendAt < 0 && Blending(monster))
            blendAt = t;
        // Checked in each frame before the number, so a bar that moves early is caught at the
        // moment it does.
        if (numberAt < 0) {
            EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 1.0f) << "the bar waits for the blow, at " << t;
        }
    });
    // The hit reaction comes with the impact lead, the number with the
    // impact, each in the first frame at or after its moment.
    EXPECT_GE(blendAt, 0.45 - 1e-6);
    EXPECT_LT(blendAt, 0.45 + FRAME);
    EXPECT_GE(numberAt, 0.5 - 1e-6);
    EXPECT_LT(numberAt, 0.5 + FRAME);
    EXPECT_EQ(Numbers(MONSTER), (std::vector<std::vector<i64>>{{-120, AGENT}}));
    EXPECT_FLOAT_EQ(Health(monster->m_dataVisible), 0.75f);
    // One hit sound and one critical spark: the impact does not repeat
    // the reaction of the lead.
    const std::string trace = Trace();
    // Counted at the monster's position, so a hit sound heard elsewhere would not satisfy it.
    EXPECT_EQ(m_sounds->Count(HIT_SOUND, &monster->m_position), 1u);
    EXPECT_EQ(Pending("PendingGhost 11 80843 "), 1u);
    EXPECT_TRUE(View(AGENT)->m_viewFlags & CHAR_VIEW_COMBAT) << "the attacker takes its stance too";
}

// What is queued behind the damage decides whether the victim flinches: with a death or a
// knock-down to follow, the reaction is left out, while the sound and the number of the blow
// remain.
TEST_F(BoundEffect, AKnockDownOrDeathQueuedAfterTheDamageSuppressesTheHitReaction) {
    struct Row {
        const char *what;
        void (*after)(CCharView *);
        bool blends;
        u32 animation; // of the victim afterwards
    };
    const Row rows[] = {
        {"damage alone", [](CCharView *) {}, true, CHAR_ANIM_ALERT_IDLE},
        {"then death", [](CCharView *v) { v->EffectChangeStatus(CHAR_STATUS_DEAD); }, false, CHAR_ANIM_DYING},
        {"then a knock-down", [](CCharView *v) { v->EffectKnockDown(3); }, false, CHAR_ANIM_FALL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Start();
        CCharView *monster = View(MONSTER);
        Attack();
        monster->EffectDamage(AGENT, -0.25f, 0, 0);
        // Called after the damage, so that it stands behind it in the queue; the order is what is
        // tested.
        row.after(monster);
        bool blended = false;
        // Lasts past the impact at 0.5 s and remembers a blend seen in between, since the reaction
        // may be over by the last frame.
        RunFor(0.6f, [&](double) { blended = blended || Blending(monster); });
        EXPECT_EQ(blended, row.blends);
        // The blow is heard and seen either way, once.
        EXPECT_EQ(m_sounds->Count(HIT_SOUND, &monster->m_position), 1u);
        EXPECT_EQ(Numbers(MONSTER).size(), 1u);
        // A few more frames let the victim settle into the animation that follows the blow.
        for (u32 i = 0; i < 3; ++i)
            Frame();
        if (row.animation == CHAR_ANIM_ALERT_IDLE) {
            // The alert idle may have moved on to its fidget by now, so both are accepted.
            EXPECT_TRUE(monster->m_animation == CHAR_ANIM_ALERT_IDLE || monster->m_animation == CHAR_ANIM_ALERT_FIDGET);
        } else {
            EXPECT_EQ(monster->m_animation, row.animation);
        }
        // Gives the next row a fresh world. The pair runs in this order because the framework has
        // called SetUp already and will call TearDown once more at the end.
        TearDown();
        SetUp();
    }
}

TEST_F(BoundEffect, AnAttackResultClashesWhenTheBlowLandsAndIsNamedToTheFocusAttacker) {
    struct Row {
        u32 result;
        bool spark; // a parried blow (0) sparks
    };
    for (const Row row : {Row{0, true}, Row{2, false}, Row{9, false}}) {
        SCOPED_TRACE(row.result);
        Start();
        // The text about the result goes to the attacker in focus; the message itself names the
        // monster that met the blow.
        AvSetFocusAgent(AGENT);
        Attack();
        View(MONSTER)->EffectAttackResult(AGENT, row.result);
        double clashAt = -1;
        RunFor(0.6f, [&](double t) {
            // Looks for the sound at the monster's position; the total checked below rules out a
            // second one elsewhere.
            if (clashAt < 0 && m_sounds->Count(CLASH_SOUND, &View(MONSTER)->m_position) == 1)
                clashAt = t;
        });
        EXPECT_GE(clashAt, 0.5 - 1e-6);
        EXPECT_LT(clashAt, 0.5 + FRAME);
        const std::string trace = Trace();
        // Heard once, at the parrying character, as the focus's own.
        ASSERT_EQ(m_sounds->Count(CLASH_SOUND), 1u);
        for (const AvHeard &heard : m_sounds->All()) {
            if (heard.fileId == CLASH_SOUND) {
                // The focus agent is the attacker, so the clash is marked as its own although it
                // sounds at the monster.
                EXPECT_TRUE(heard.flags & SND_FLAG_PRIORITY);
            }
        }
        EXPECT_EQ(Pending("PendingGhost 11 284021 "), row.spark ? 1u : 0u);
        ASSERT_EQ(Heard(UI_MSG_AGENT_MODEL_TEXT).size(), 1u);
        EXPECT_EQ(Heard(UI_MSG_AGENT_MODEL_TEXT)[0].words[0], MONSTER);
        EXPECT_TRUE(View(MONSTER)->m_viewFlags & CHAR_VIEW_COMBAT);
        TearDown();
        SetUp();
    }
}

// Two views have effects bound to the same action. Removing one must take its effect out and play
// it, without disturbing the one that still waits.
TEST_F(BoundEffect, AViewRemovedBeforeTheBlowShowsItsBoundEffectsAtOnceAndTheOthersStillWait) {
    Start();
    Attack();
    View(MONSTER)->EffectDamage(AGENT, -0.25f, 0, 0);
    View(OTHER)->EffectAttackResult(AGENT, 0);
    // The removal flushes the view: its damage plays now, hit sound and
    // all, and leaves the action.
    const MathVec3 monsterAt = View(MONSTER)->m_position;
    AvRemoveCharView(MONSTER);
    EXPECT_EQ(m_sounds->Count(HIT_SOUND, &monsterAt), 1u);
    EXPECT_EQ(m_sounds->Count(CLASH_SOUND), 0u);
    double clashAt = -1;
    RunFor(0.6f, [&](double t) {
        if (clashAt < 0 && m_sounds->Count(CLASH_SOUND, &View(OTHER)->m_position) == 1)
            clashAt = t;
    });
    EXPECT_GE(clashAt, 0.5 - 1e-6);
    EXPECT_LT(clashAt, 0.5 + FRAME);
    // Still one after the blow has landed: the damage played at the removal was not played again
    // by the action.
    EXPECT_EQ(m_sounds->Count(HIT_SOUND), 1u);
    EXPECT_EQ(View(OTHER)->m_effectQueue.Head(), nullptr);
}

} // namespace avchareffect_test
