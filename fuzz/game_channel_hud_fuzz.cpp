// The game server's messages with the game view and its heads-up display
// up: arbitrary byte streams decoded by every module table of the game
// channel (the character client's skill bars, recharges, adrenaline,
// disabled keys and uses in flight among them) on a client whose player
// controls a character, while the game view and its HUD frames are created
// and subscribed, so that what the character client broadcasts about the
// bars reaches the skill bar as it would in the game, and what it and the
// agent views tell of health, energy, the character's state and the target
// reaches the status bars and the target frame, and the server's hints,
// people's speech and unlocks reach the HUD's notice queues. After every run of
// bytes the client's event context runs one pass (ticks, timers, layout and
// drawing on the recording device). Whatever the bytes and their order,
// nothing may crash, fail an assertion or grow without bound; a message the
// client cannot use is logged and ignored, and the HUD keeps its frames.
//
// Input: a cut pattern (1 byte; bit 7 puts the player in a game map rather
// than an outpost), then the plaintext stream, enciphered here so that the
// fuzzer shapes the messages.
#include "fuzz/fuzz_game_channel.h"
#include "fuzz/fuzz_support.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grdev.h"
#include "net/msg/msgconn.h"
#include "platform/control/platform_control.h"
#include "tests/support/gr_recording_backend.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/comm/commcli.h"
#include "vx/guild/guildcli.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncontext.h"
#include "vx/net/cli/gcgame.h"
#include "vx/param/param.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/trade/tradecli.h"
#include "vx/ui/game/gmagentstatus.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"

namespace {

const u8 KEY[20] = {2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3, 3};
constexpr u32 PLAYER = 1, AGENT = 10, MAP_ID = 7;
constexpr u32 VIEW_W = 800, VIEW_H = 600;

EventContext *s_context;
HGrDevice s_device;
std::unique_ptr<GrRecordingBackend> s_backend;

// Little-endian message bytes.
struct Msg {
    fuzz::Bytes bytes;
    Msg &N(u32 value, unsigned size) {
        fuzz::PutNumber(&bytes, value, size);
        return *this;
    }
};

fuzz::Bytes Compose(u8 pattern, std::initializer_list<Msg> messages) {
    fuzz::Bytes out = {pattern};
    for (const Msg &m : messages)
        fuzz::PutBytes(&out, m.bytes);
    return out;
}

// The whole bar of the agent: eight skills, their copies, the create flag.
Msg Bar(u32 agent, std::initializer_list<u32> skills, std::initializer_list<u32> copies, u32 create) {
    Msg m;
    m.N(219, 2).N(agent, 4).N((u32)skills.size(), 2);
    for (u32 skill : skills)
        m.N(skill, 4);
    m.N((u32)copies.size(), 2);
    for (u32 copy : copies)
        m.N(copy, 4);
    return m.N(create, 1);
}

// An agent value (160) and an agent float (163, its bits) of the type.
Msg Value(u32 type, u32 agent, u32 value) {
    return Msg().N(160, 2).N(type, 4).N(agent, 4).N(value, 4);
}
Msg Float(u32 type, u32 agent, u32 bits) {
    return Msg().N(163, 2).N(type, 4).N(agent, 4).N(bits, 4);
}

// The HUD's notices: a string field (its length, the units), coded texts of
// the asset pack's notices by text id (the id's two base-0x7F00 digits).
Msg &Text(Msg &m, const std::vector<u32> &units) {
    m.N((u32)units.size(), 2);
    for (u32 unit : units)
        m.N(unit, 2);
    return m;
}
Msg Hint(u32 id, const std::vector<u32> &text, u32 seconds, u32 file, u32 kind) {
    Msg m;
    m.N(122, 2).N(id, 4);
    return Text(m, text).N(seconds, 4).N(file, 4).N(kind, 4);
}
Msg Speech(u32 agent, const std::vector<u32> &name, u32 flag, const std::vector<u32> &text) {
    Msg m;
    m.N(159, 2).N(agent, 4);
    Text(m, name).N(flag, 1);
    return Text(m, text);
}
const std::vector<u32> HINT_TEXT = {0x8102, 0x59C2, 0}; // 88002
const std::vector<u32> SPEAKER = {0x8102, 0x59C3, 0};   // 88003
const std::vector<u32> SPEECH = {0x8102, 0x59C4, 0};    // 88004
constexpr u32 HINT_PICTURE = 8257793;

void WriteNoticeSeeds(const std::string &dir) {
    // Hints with a picture and about a bar slot, one withdrawn; a person's
    // speech in each dialogue queue; a map's unlock.
    fuzz::WriteSeed(dir, "notices_round",
                    Compose(0x0B, {Hint(1, HINT_TEXT, 3, HINT_PICTURE, 0), Hint(2, HINT_TEXT, 2, 0, 9),
                                   Hint(1, HINT_TEXT, 3, 0, 0), Msg().N(123, 2).N(1, 4),
                                   Speech(30, SPEAKER, 1, SPEECH), Speech(31, SPEAKER, 0, SPEECH),
                                   Msg().N(154, 2).N(1, 2).N(1, 1)}));
    // What the server must not send: hint ids that cannot key the queue or
    // carry the client's bit, a missing picture, kinds past the bar, texts
    // that are not coded text, a speaker's name that is not, an unknown map
    // unlocked, and a flood of hints and speech past the queues' cap.
    std::initializer_list<Msg> hostile = {
        Hint(0x80000001, HINT_TEXT, 1, 0, 0), Hint(0x10000005, HINT_TEXT, 1, 0, 0),
        Hint(3, HINT_TEXT, 0xFFFFFFFF, 0x7FFFF1, 0xFFFFFFFF), Hint(4, {3, 3, 3, 3, 0}, 1, 0, 13),
        Msg().N(123, 2).N(0xFFFFFFFF, 4), Speech(30, {3, 0}, 1, SPEECH), Speech(0xFFFFFFFF, SPEAKER, 0, {0}),
        Msg().N(154, 2).N(0xFFFF, 2).N(1, 1)};
    fuzz::Bytes flood = Compose(0x13, hostile);
    for (u32 i = 0; i < 80; ++i) {
        fuzz::PutBytes(&flood, Hint(100 + i, HINT_TEXT, 5, 0, 0).bytes);
        fuzz::PutBytes(&flood, Speech(40 + i, SPEAKER, i & 1, SPEECH).bytes);
    }
    fuzz::WriteSeed(dir, "notices_hostile", flood);
}

void WriteSeeds(const std::string &dir) {
    WriteNoticeSeeds(dir);
    // The controlled character's bar, a skill used, active, its recharge and
    // end, adrenaline gained, set and cleared, disabled keys one by one and
    // all at once, a key replaced, and the bar reordered without its flag.
    fuzz::WriteSeed(dir, "bar_round",
                    Compose(0x8B, {Bar(AGENT, {301, 302, 303, 304, 305, 306, 307, 308}, {0, 0, 0, 0, 0, 0, 0, 0}, 1),
                                   Msg().N(229, 2).N(AGENT, 4).N(301, 2).N(0, 4),
                                   Msg().N(104, 2).N(AGENT, 4).N(301, 2).N(0, 4), Msg().N(105, 2).N(AGENT, 4),
                                   Msg().N(227, 2).N(AGENT, 4).N(301, 2).N(0, 4),
                                   Msg().N(233, 2).N(AGENT, 4).N(301, 2).N(0, 4).N(4, 4).N(0x40800000, 4),
                                   Msg().N(230, 2).N(AGENT, 4).N(302, 2).N(0, 4).N(15, 4),
                                   Msg().N(231, 2).N(AGENT, 4).N(301, 2).N(0, 4),
                                   Msg().N(232, 2).N(AGENT, 4).N(303, 2).N(0, 4),
                                   Msg().N(208, 2).N(AGENT, 4).N(25, 4),
                                   Msg().N(210, 2).N(AGENT, 4).N(304, 2).N(0, 4).N(100, 4),
                                   Msg().N(211, 2).N(AGENT, 4).N(304, 2).N(0, 4), Msg().N(209, 2).N(AGENT, 4),
                                   Msg().N(100, 2).N(AGENT, 4).N(2, 1).N(1, 1),
                                   Msg().N(101, 2).N(AGENT, 4).N(0xA5, 1),
                                   Msg().N(218, 2).N(AGENT, 4).N(7, 1).N(301, 2).N(1, 4),
                                   Bar(AGENT, {308, 307, 306, 305, 304, 303, 302, 301}, {0, 0, 0, 0, 0, 0, 0, 0}, 0)}));
    // What the server must not send: skills past the table and copies
    // twice on the bar, a hot key of 8 and more, a recharge of +infinity,
    // NaN and below 0 remaining, uses ended that never began, an active
    // skill not on the bar, a bar for another agent and one removed.
    fuzz::WriteSeed(dir, "bar_hostile",
                    Compose(0x37, {Bar(AGENT, {0xFFFFFFFF, 3422, 301, 301, 0, 0, 0, 0}, {0, 0, 0, 0, 9}, 1),
                                   Msg().N(218, 2).N(AGENT, 4).N(8, 1).N(301, 2).N(0, 4),
                                   Msg().N(218, 2).N(AGENT, 4).N(255, 1).N(0xFFFF, 2).N(0xFFFFFFFF, 4),
                                   Msg().N(100, 2).N(AGENT, 4).N(200, 1).N(1, 1),
                                   Msg().N(233, 2).N(AGENT, 4).N(301, 2).N(0, 4).N(0xFFFFFFFF, 4).N(0x7F800000, 4),
                                   Msg().N(233, 2).N(AGENT, 4).N(301, 2).N(0, 4).N(0, 4).N(0x7FC00000, 4),
                                   Msg().N(233, 2).N(AGENT, 4).N(301, 2).N(1, 4).N(5, 4).N(0xBF800000, 4),
                                   Msg().N(230, 2).N(AGENT, 4).N(301, 2).N(0, 4).N(0xFFFFFFFF, 4),
                                   Msg().N(227, 2).N(AGENT, 4).N(305, 2).N(0, 4),
                                   Msg().N(104, 2).N(AGENT, 4).N(3000, 2).N(0, 4),
                                   Msg().N(210, 2).N(AGENT, 4).N(0, 2).N(0, 4).N(0xFFFFFFFF, 4),
                                   Msg().N(208, 2).N(AGENT, 4).N(0xFFFFFFFF, 4),
                                   Bar(AGENT + 1, {301}, {0}, 0), Msg().N(249, 2).N(AGENT, 4),
                                   Msg().N(233, 2).N(AGENT, 4).N(301, 2).N(0, 4).N(4, 4).N(0x40800000, 4)}));
    // A bar cut short: counts past eight, a list ending inside a skill.
    fuzz::WriteSeed(dir, "bar_cut",
                    Compose(0x05, {Msg().N(219, 2).N(AGENT, 4).N(9, 2).N(301, 4).N(302, 4),
                                   Msg().N(219, 2).N(AGENT, 4).N(1, 2).N(301, 3)}));
    fuzz::WriteSeed(dir, "unknown_id", Compose(0, {Msg().N(0xFFFF, 2).N(1, 4)}));
    // The status bars' rows: the character's level, health and energy with
    // their maximums and regeneration, a reduced health bar, death and
    // rising, then the target chosen and dropped.
    fuzz::WriteSeed(dir, "status_round",
                    Compose(0x8B, {Value(36, AGENT, 5), Value(42, AGENT, 480), Float(34, AGENT, 0x3F400000),
                                   Float(44, AGENT, 0x3C4CCCCD), Value(41, AGENT, 25), Float(33, AGENT, 0x3F4CCCCD),
                                   Float(43, AGENT, 0x3CD844D0), Msg().N(241, 2).N(AGENT, 4).N(0x20, 4),
                                   Msg().N(164, 2).N(16, 4).N(AGENT, 4).N(AGENT + 1, 4).N(0xBE800000, 4),
                                   Msg().N(241, 2).N(AGENT, 4).N(0x10, 4), Msg().N(241, 2).N(AGENT, 4).N(0, 4),
                                   Value(32, AGENT, 0), Msg().N(173, 2).N(AGENT + 1, 4).N(1, 4),
                                   Msg().N(173, 2).N(0, 4).N(1, 4)}));
    // What the server must not send: fractions of NaN, infinity, below 0
    // and above 1, maximums of 0 and of all bits, regeneration of infinity,
    // every state bit, a level past the table, a target of no agent.
    fuzz::WriteSeed(dir, "status_hostile",
                    Compose(0xB3, {Value(36, AGENT, 0xFFFFFFFF), Value(42, AGENT, 0), Float(34, AGENT, 0x7FC00000),
                                   Value(42, AGENT, 0xFFFFFFFF), Float(34, AGENT, 0x7F800000),
                                   Float(34, AGENT, 0xBF800000), Float(34, AGENT, 0x40000000),
                                   Float(44, AGENT, 0x7F800000), Float(44, AGENT, 0xFF800000),
                                   Value(41, AGENT, 0xFFFFFFFF), Float(33, AGENT, 0x7FC00000),
                                   Float(43, AGENT, 0x7FC00000), Msg().N(241, 2).N(AGENT, 4).N(0xFFFFFFFF, 4),
                                   Msg().N(242, 2).N(AGENT, 4).N(0xFFFFFFFF, 4),
                                   Msg().N(173, 2).N(0xFFFFFFFF, 4).N(1, 4), Msg().N(173, 2).N(AGENT, 4).N(1, 4)}));
}

void Start(const EventHdr *, const void *) {
    s_context = EventContextGetActive();
    s_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    if (!s_device)
        return;
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, VIEW_W);
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, VIEW_H);
    GrDeviceSetMode(s_device, GR_MODE_WINDOWED);
    FrameInitialize(s_device);
}

// One pass of the client's event context, a frame's time later.
void Pass() {
    PlatformClockAdvance(16);
    EventRunContexts(TimeGetSystemMs(), 1);
    PropContextSet(s_context->m_property);
}

void Discard(void *, const void *, u32) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    PlatformClockManual(100000, 5000000000ll);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    s_backend = std::make_unique<GrRecordingBackend>();
    EventContextCreate(Start, 0, nullptr, nullptr);
    EventRunContexts(TimeGetSystemMs(), 1);
    // The preferences as a new installation has them.
    ParamParseArguments(u"-prefresetlocal");
    PrefInitialize();
    GcGameRegister();
    PropContextSet(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (!s_context || !s_device)
        return 0;
    PropContextSet(s_context->m_property);
    fuzz::Reader reader(input, size);
    const u32 pattern = reader.Byte() | 1;
    const fuzz::Bytes cipher = fuzz::GameEncipher(KEY, sizeof(KEY), reader.Rest());

    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Discard, nullptr);
    FUZZ_CHECK(conn);
    GcGameTestAdopt(conn);
    // The player in the map, controlling its character, as the map's
    // messages left it.
    MissionCliContext *mission = MissionCliGetContext();
    FUZZ_CHECK(mission);
    mission->m_mapId = MAP_ID;
    mission->m_mapKind = pattern & 0x80 ? MISSION_MAP_GAME : MISSION_MAP_OUTPOST;
    mission->m_playerId = PLAYER;
    const u32 appearance[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(PLAYER, AGENT, appearance, u"Brom");
    const FrameId view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
    FUZZ_CHECK(view);
    FrameSetRectEx(view, {0, 0}, {(float)VIEW_W, (float)VIEW_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Pass();

    fuzz::GameReceiveInRuns(conn, cipher, pattern, [] { Pass(); });

    // The HUD keeps its skill bar, and the bar's readers answer.
    FUZZ_CHECK(FrameIdIsValid(view));
    FUZZ_CHECK(FrameGetChild(view, CONTROL_GMVIEW_SKILL_BAR));
    const u32 controlled = CharCliAgentGetControlled();
    for (u32 hotKey = 0; controlled && hotKey < CHAR_SKILL_HOTKEYS; ++hotKey) {
        u32 skill = 0, copy = 0;
        CharCliGetSkillBarSkill(controlled, hotKey, &skill, &copy);
        CharCliGetSkillRecharge(controlled, hotKey);
        CharCliIsSkillDisabled(controlled, hotKey);
        CharCliIsSkillActive(controlled, hotKey);
        CharCliIsSkillPending(controlled, hotKey);
        CharCliGetSkillAdrenaline(controlled, hotKey);
    }

    // The status bars and the target frame stay, and each bar's value lies
    // within its reduced maximum and its range.
    FUZZ_CHECK(FrameGetChild(view, CONTROL_GMVIEW_TARGET));
    for (i32 code : {CONTROL_GMVIEW_STAT_HEALTH, CONTROL_GMVIEW_STAT_ENERGY}) {
        const FrameId status = FrameGetChild(view, code);
        FUZZ_CHECK(status);
        for (i32 bar : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY}) {
            GmAgentStatusBar told = {};
            if (FrameSendMessage(status, AGENT_STATUS_MSG_GET_BAR, (void *)(unsigned_ptr)bar, &told) == 1)
                FUZZ_CHECK(told.value <= told.lowMax && told.lowMax <= AGENT_STATUS_BAR_RANGE);
        }
    }

    // The notices' queues keep at most their cap waiting behind the shown one.
    for (i32 code : {CONTROL_GMVIEW_HINT, CONTROL_GMVIEW_NPC_DIALOGUE1, CONTROL_GMVIEW_NPC_DIALOGUE2}) {
        const FrameId queue = FrameGetChild(view, code);
        FUZZ_CHECK(queue);
        u32 children = 0;
        for (FrameId c = FrameGetRelative(queue, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(queue, FRAME_RELATION_NEXT_SIBLING, c))
            children += FrameIsShown(c) ? 0 : 1;
        FUZZ_CHECK(children <= GMVIEW_QUEUE_WAITING_MAX);
    }

    FrameDestroy(view);
    Pass();
    CharCliLeaveGame();
    AgentClearAll(1);
    ItemCliReset();
    GuildCliReset();
    PartyCliReset();
    TradeCliReset();
    CommCliReset();
    MissionCliContextReset(mission);
    GcGameTestAdopt(nullptr);
    MsgConnDestroy(conn, false, 0);
    s_backend->Clear();
    PropContextSet(nullptr);
    return 0;
}
