// A timeline of two character views: the player's character A (agent 10,
// controlled) and a monster V (agent 11) a few steps east of it, both with
// the complete character's sequences (MwCharacterAnimationSequences) and 480
// health points. A test schedules calls of the views' own operations (the
// action and effect creators) at frames; Run plays frames of 1/60 s on the
// stepped clock, each as the game view runs it (the update, then every view
// drawn), and records, in the order they happen:
//   - the scheduled operations ("op ..."),
//   - the calls that change what a model plays or shows (ModelPlaySequence,
//     ModelBlendSequence, model effects, sequence layers),
//   - the view triggers made (+ with their type, name and due time),
//     delivered (!) and cancelled (-),
//   - the interface messages of the views, with their payloads,
//   - the effect models started (sparks, skill and interruption models),
//   - the sounds started, by archive file id and flags, at the character
//     whose place they sound at,
//   - each view's animation when it changed during the frame.
// Each line reads "<frame> <who> <what>", who being A, V or "-" for lines of
// no agent. The list is compared with a golden text file (VX_GOLDEN_DIR;
// VX_GOLDEN_UPDATE=1 writes it instead).
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "engine/frame/frame.h"
#include "engine/model/model.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "tests/vx/agentview/av_sounds.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avchareffect.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avtrigger.h"
#include "tests/support/mission_state.h"

namespace av_test {

class AvTimeline : public AvModelFixture {
protected:
    static constexpr u32 PLAYER = 4;
    static constexpr u32 A = 10;
    static constexpr u32 V = 11;
    static constexpr float FRAME = 1.0f / 60;

    void SetUp() override {
        AvModelFixture::SetUp();
        StoreCharacter(MwCharacterAnimationSequences());
        StoreMonster(MwCharacterAnimationSequences());
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 id : MESSAGES)
            FrameSubscribe(m_listener, id);
        s_self = this;
        m_sounds = std::make_unique<AvSoundRecorder>();
        StoreEventSounds();
        StoreSounds({HIT_SOUND, INTERRUPT_SOUND});
    }
    // The hit of a blow of weapon kind 0 on the struck material 0x8 of a
    // figure without hit sounds, and the interruption of a cast.
    static constexpr u32 HIT_SOUND = 78986;
    static constexpr u32 INTERRUPT_SOUND = 230194;
    void TearDown() override {
        m_sounds.reset();
        IModelObserveCalls(nullptr);
        AvTriggerObserve(nullptr);
        CallTraceEnable(false);
        s_self = nullptr;
        FrameDestroy(m_listener);
        AvModelFixture::TearDown();
    }

    // The map, the two characters standing and their first frame; the
    // recording starts after it.
    void Start() {
        MissionStateSetMap(7, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        WithWorld();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, A, noLook, u"Ada");
        ASSERT_EQ(Create(A, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        // Monster names are coded texts.
        m_monsterName = TextEncodeId(MONSTER_NAME_TEXT);
        u32 monsterLook[CHAR_APPEARANCE_WORDS] = {};
        monsterLook[0] = MONSTER_MODEL_FILE;
        CharCliOnMonsterClass(0, monsterLook, m_monsterName.c_str());
        ASSERT_EQ(Create(V, CHAR_CLASS_MONSTER_BASE, 120, 500, {-1, 0}), 1u);
        for (u32 agent : {A, V}) {
            ASSERT_NE(View(agent), nullptr);
            View(agent)->EffectStatMax(AV_CHAR_STAT_HEALTH, 480);
        }
        AvSetCamera({100, 300, -300}, {100, 500, 0});
        Frame();
        m_sounds->Take();
        m_lines.clear();
        m_anim[0] = View(A)->m_animation;
        m_anim[1] = View(V)->m_animation;
        CallTraceEnable(true);
        IModelObserveCalls(OnModelCall);
        AvTriggerObserve(OnTriggerEvent);
        AvPendingGhostObserve(OnPendingGhost);
    }

    // Runs `what` at the start of the frame.
    void At(u32 frame, std::string what, std::function<void()> operation) {
        m_ops.push_back({frame, std::move(what), std::move(operation)});
    }

    // Plays the frames from the current one; the scheduled operations of a
    // frame run before its update.
    void Run(u32 frames) {
        for (u32 i = 0; i < frames; ++i, ++m_frame) {
            for (const Op &op : m_ops) {
                if (op.frame != m_frame)
                    continue;
                Line("-", "op " + op.what);
                op.operation();
                FlushTrace();
            }
            Frame();
            FlushTrace();
            NoteAnimations();
        }
    }

    // The whole list, one line each.
    std::string Text() const {
        std::string out;
        for (const std::string &line : m_lines)
            out += line + "\n";
        return out;
    }
    // The first frame whose lines hold the text, -1 when none does.
    int FrameOf(const std::string &text) const {
        for (const std::string &line : m_lines) {
            if (line.find(text) != std::string::npos)
                return std::atoi(line.c_str());
        }
        return -1;
    }
    // Whether a line of the frame holds the text.
    bool Holds(int frame, const std::string &text) const {
        for (const std::string &line : m_lines) {
            if (std::atoi(line.c_str()) == frame && line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    int Count(const std::string &text) const {
        int n = 0;
        for (const std::string &line : m_lines)
            n += line.find(text) != std::string::npos;
        return n;
    }

    // Compares the list with the golden file of the name.
    void ExpectGolden(const std::string &name) {
        const std::string path = std::string(VX_GOLDEN_DIR) + "/" + name;
        const std::string text = Text();
        if (std::getenv("VX_GOLDEN_UPDATE")) {
            std::ofstream(path, std::ios::binary) << text;
            GTEST_SKIP() << "wrote " << path;
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream golden;
        golden << in.rdbuf();
        EXPECT_EQ(text, golden.str()) << "the timeline differs from " << path;
    }

private:
    struct Op {
        u32 frame;
        std::string what;
        std::function<void()> operation;
    };

    static void Frame() {
        AvUpdate(FRAME);
        CArray<HGrModel> models;
        for (u32 agent : {A, V}) {
            if (CCharView *view = View(agent))
                view->AnimateAndCollect(false, FRAME, &models);
        }
    }

    static const char *Who(u32 agent) { return agent == A ? "A" : agent == V ? "V" : "-"; }
    static const char *WhoOfModel(HModel model) {
        for (u32 agent : {A, V}) {
            if (CCharView *view = View(agent); view && view->m_model == model)
                return Who(agent);
        }
        return "?";
    }

    void Line(const char *who, const std::string &what) {
        char head[16];
        std::snprintf(head, sizeof(head), "%03u %s ", m_frame, who);
        m_lines.push_back(head + what);
    }

    // The call trace's notes since the last line that the agent views'
    // stand-ins made, one line each: a note begins with a capitalised name
    // (its values are numbers), and theirs with "Av".
    void FlushTrace() {
        CArray<char> trace;
        CallTraceGet(&trace);
        const std::string text = trace.m_data ? trace.m_data : "";
        CallTraceEnable(true);
        std::vector<std::string> notes;
        std::istringstream words(text);
        std::string word;
        while (words >> word) {
            if (std::isupper((unsigned char)word[0]) || notes.empty())
                notes.push_back(word);
            else
                notes.back() += " " + word;
        }
        for (const std::string &note : notes) {
            if (note.compare(0, 2, "Av") != 0)
                continue;
            // The agent is the note's first value.
            const size_t space = note.find(' ');
            const u32 agent = space == std::string::npos ? 0 : (u32)std::strtoul(note.c_str() + space + 1, nullptr, 10);
            Line(Who(agent), note);
        }
        for (const AvHeard &heard : m_sounds->Take()) {
            const char *who = "-";
            for (u32 agent : {A, V}) {
                const CCharView *view = View(agent);
                if (view && view->m_position.x == heard.position.x && view->m_position.y == heard.position.y)
                    who = Who(agent);
            }
            char text[64];
            std::snprintf(text, sizeof(text), "Sound %u %#x", heard.fileId, heard.flags);
            Line(who, text);
        }
    }

    void NoteAnimations() {
        const u32 agents[2] = {A, V};
        for (u32 i = 0; i < 2; ++i) {
            CCharView *view = View(agents[i]);
            const u32 anim = view ? view->m_animation : CHAR_ANIM_NONE;
            if (anim != m_anim[i])
                Line(Who(agents[i]), "anim " + std::to_string(anim));
            m_anim[i] = anim;
        }
    }

    static void OnModelCall(HModel model, const char *call) {
        if (!s_self)
            return;
        s_self->FlushTrace();
        s_self->Line(WhoOfModel(model), call);
    }

    static const char *TriggerName(u32 type) {
        switch (type) {
        case CHAR_TRIGGER_ALERT_END: return "alert-end";
        case CHAR_TRIGGER_RELEASE: return "release";
        case CHAR_TRIGGER_ANIM_END: return "anim-end";
        case CHAR_TRIGGER_ATTACK_START: return "attack-start";
        case CHAR_TRIGGER_CAST_START: return "cast-start";
        case CHAR_TRIGGER_IMPACT: return "impact";
        case CHAR_TRIGGER_SECOND_STRIKE: return "second-strike";
        case CHAR_TRIGGER_IMPACT_LEAD: return "impact-lead";
        case CHAR_TRIGGER_IDLE: return "idle";
        case CHAR_TRIGGER_FOOTSTEP: return "footstep";
        case CHAR_TRIGGER_HIT_FLASH_END: return "flash-end";
        case CHAR_TRIGGER_LANDING: return "landing";
        case CHAR_TRIGGER_PICKUP: return "pickup";
        case CHAR_TRIGGER_SWING: return "swing";
        case CHAR_TRIGGER_GET_UP: return "get-up";
        case CHAR_TRIGGER_LINK_END: return "link-end";
        default: return "other";
        }
    }

    static void OnPendingGhost(const IAgentView::PendingGhost *pending) {
        if (!s_self)
            return;
        s_self->FlushTrace();
        s_self->Line(Who(pending->owner ? pending->owner->m_agentId : 0), PendingText(pending));
    }

    static void OnTriggerEvent(const IAgentView::CTrigger *trigger, u32 event) {
        if (!s_self)
            return;
        s_self->FlushTrace();
        char text[96];
        const char mark = event == AV_TRIGGER_ADDED ? '+' : event == AV_TRIGGER_FIRED ? '!' : '-';
        if (event == AV_TRIGGER_ADDED) {
            // Due in whole milliseconds of the trigger clock from now.
            const double due = ((double)trigger->Time() - AvTriggerGetClock()) * 1000.0;
            std::snprintf(text, sizeof(text), "trigger%c %u %s in %.0f ms value %#x", mark, trigger->m_type,
                          TriggerName(trigger->m_type), due, trigger->m_value);
        } else {
            std::snprintf(text, sizeof(text), "trigger%c %u %s", mark, trigger->m_type, TriggerName(trigger->m_type));
        }
        s_self->Line(Who(trigger->m_agentId), text);
    }

    static constexpr u32 MESSAGES[] = {
        UI_MSG_SKILL_ACTIVATED,     UI_MSG_SKILL_FINISHED,       UI_MSG_SKILL_INTERRUPTED,
        UI_MSG_CHAR_DAMAGED,        UI_MSG_CHAR_DAMAGED_UNSEEN,  UI_MSG_CHAR_STATUS_CHANGED,
        UI_MSG_AGENT_MODEL_NUMBER,  UI_MSG_AGENT_MODEL_TEXT,     UI_MSG_AGENT_FLOAT_TEXT,
        UI_MSG_FOCUS_CHAR_DIED,     UI_MSG_FOCUS_CHAR_RESURRECTED, UI_MSG_AGENT_LEVEL,
        UI_MSG_AGENT_MARKER,        UI_MSG_AGENT_CAMERA_EFFECT,
    };

    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (!s_self || hdr.msgId < 0x10000000)
            return 0;
        s_self->FlushTrace();
        char text[128];
        u32 agent = 0;
        switch (hdr.msgId) {
        case UI_MSG_SKILL_ACTIVATED: {
            const auto *m = (const CharSkillMsg *)msg;
            agent = m->agent;
            std::snprintf(text, sizeof(text), "ui skill-activated skill %u impact %.3f duration %.3f", m->skill,
                          (double)m->impact, (double)m->duration);
            break;
        }
        case UI_MSG_SKILL_FINISHED:
        case UI_MSG_SKILL_INTERRUPTED: {
            const auto *m = (const CharSkillMsg *)msg;
            agent = m->agent;
            std::snprintf(text, sizeof(text), "ui skill-%s skill %u",
                          hdr.msgId == UI_MSG_SKILL_FINISHED ? "finished" : "interrupted", m->skill);
            break;
        }
        case UI_MSG_CHAR_DAMAGED: {
            const auto *m = (const AvCharDamagedMsg *)msg;
            std::snprintf(text, sizeof(text), "ui char-damaged points %d skill %u", m->points, m->skill);
            break;
        }
        case UI_MSG_CHAR_STATUS_CHANGED: {
            const auto *m = (const AvCharStatusMsg *)msg;
            agent = m->agentId;
            std::snprintf(text, sizeof(text), "ui status-changed %#x changed %#x", m->status, m->changed);
            break;
        }
        case UI_MSG_AGENT_MODEL_NUMBER: {
            const auto *m = (const AvModelNumberMsg *)msg;
            agent = m->agent;
            std::snprintf(text, sizeof(text), "ui number %d from %s skill %u", m->value, Who(m->source), m->skill);
            break;
        }
        case UI_MSG_AGENT_MODEL_TEXT:
        case UI_MSG_AGENT_FLOAT_TEXT:
            agent = ((const u32 *)msg)[0];
            std::snprintf(text, sizeof(text), "ui %s", hdr.msgId == UI_MSG_AGENT_MODEL_TEXT ? "model-text" : "float-text");
            break;
        case UI_MSG_AGENT_LEVEL:
        case UI_MSG_AGENT_MARKER:
            agent = ((const u32 *)msg)[0];
            std::snprintf(text, sizeof(text), "ui %s %u", hdr.msgId == UI_MSG_AGENT_LEVEL ? "level" : "marker",
                          ((const u32 *)msg)[1]);
            break;
        case UI_MSG_AGENT_CAMERA_EFFECT:
            agent = ((const AvCharCameraMsg *)msg)->agentId;
            std::snprintf(text, sizeof(text), "ui camera-effect");
            break;
        case UI_MSG_FOCUS_CHAR_DIED:
            std::snprintf(text, sizeof(text), "ui focus-char-died");
            break;
        case UI_MSG_FOCUS_CHAR_RESURRECTED:
            std::snprintf(text, sizeof(text), "ui focus-char-resurrected");
            break;
        default:
            std::snprintf(text, sizeof(text), "ui %#x", hdr.msgId);
            break;
        }
        s_self->Line(Who(agent), text);
        return 0;
    }

    static constexpr u32 MONSTER_NAME_TEXT = 555;
    static inline AvTimeline *s_self = nullptr;
    std::u16string m_monsterName;
    FrameId m_listener = 0;
    u32 m_frame = 0;
    u32 m_anim[2] = {CHAR_ANIM_NONE, CHAR_ANIM_NONE};
    std::vector<Op> m_ops;
    std::vector<std::string> m_lines;
    std::unique_ptr<AvSoundRecorder> m_sounds;
};

} // namespace av_test
