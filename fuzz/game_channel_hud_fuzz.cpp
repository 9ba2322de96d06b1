// The game server's messages to the character client as arbitrary byte
// streams with the heads-up display's skill bar showing the controlled
// character's bar: whatever the server sends (bars of any skills, hot keys
// beyond the bar, skill ids beyond the skill table, recharges, disabled
// keys, uses in flight, adrenaline, a bar taken away and made again), the
// character client's UI messages reach the bar's slots, which re-read what
// they show; nothing may crash or fail an assertion, and every slot answers
// the player's click afterwards.
//
// Input: a cut pattern (1 byte; bit 7 puts the player in a game map), then
// the plaintext stream, enciphered here so that the fuzzer shapes the
// messages.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grdev.h"
#include "fuzz/fuzz_game_channel.h"
#include "fuzz/fuzz_support.h"
#include "net/msg/msgconn.h"
#include "platform/control/platform_control.h"
#include "tests/support/gr_recording_backend.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missioncontext.h"
#include "vx/mission/missionmap.h"
#include "vx/net/cli/gcgame.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmskbar.h"

namespace {

const u8 KEY[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
constexpr u32 PLAYER = 4, AGENT = 10;

EventContext *s_context;
HGrDevice s_device;
std::unique_ptr<GrRecordingBackend> s_backend;

void Start(const EventHdr *, const void *) {
    s_context = EventContextGetActive();
    s_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    if (!s_device)
        return;
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    GrDeviceSetMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600);
    GrDeviceSetMode(s_device, GR_MODE_WINDOWED);
    FrameInitialize(s_device);
}

void Pass() {
    EventRunContexts(TimeGetSystemMs(), 1);
    if (s_context)
        PropContextSet(s_context->m_property);
}

void Discard(void *, const void *, u32) {}

// Little-endian message bytes.
struct Msg {
    fuzz::Bytes bytes;
    Msg &N(u32 value, unsigned size) {
        fuzz::PutNumber(&bytes, value, size);
        return *this;
    }
    // A counted list of 32-bit words.
    Msg &List(std::initializer_list<u32> words) {
        N((u32)words.size(), 2);
        for (u32 w : words)
            N(w, 4);
        return *this;
    }
};

fuzz::Bytes Compose(u8 pattern, std::initializer_list<Msg> messages) {
    fuzz::Bytes out = {pattern};
    for (const Msg &m : messages)
        fuzz::PutBytes(&out, m.bytes);
    return out;
}

void WriteSeeds(const std::string &dir) {
    // A bar made, a skill's use in flight, its recharge and its end, the
    // active skill, adrenaline gained and spent, one key disabled, all keys
    // disabled, in a game map.
    fuzz::WriteSeed(dir, "bar_in_use",
                    Compose(0x9B, {Msg().N(219, 2).N(AGENT, 4).List({1, 2, 4, 4, 11}).List({0, 0, 0, 1, 0}).N(1, 1),
                                   Msg().N(229, 2).N(AGENT, 4).N(1, 2).N(0, 4),
                                   Msg().N(230, 2).N(AGENT, 4).N(1, 2).N(0, 4).N(10, 4),
                                   Msg().N(233, 2).N(AGENT, 4).N(2, 2).N(0, 4).N(30, 4).N(0x41200000, 4),
                                   Msg().N(227, 2).N(AGENT, 4).N(1, 2).N(0, 4),
                                   Msg().N(104, 2).N(AGENT, 4).N(4, 2).N(1, 4),
                                   Msg().N(208, 2).N(AGENT, 4).N(25, 4), Msg().N(211, 2).N(AGENT, 4).N(11, 2).N(0, 4),
                                   Msg().N(100, 2).N(AGENT, 4).N(3, 1).N(1, 1), Msg().N(101, 2).N(AGENT, 4).N(0xFF, 1),
                                   Msg().N(232, 2).N(AGENT, 4).N(4, 2).N(1, 4), Msg().N(231, 2).N(AGENT, 4).N(4, 2)
                                       .N(1, 4),
                                   Msg().N(105, 2).N(AGENT, 4), Msg().N(209, 2).N(AGENT, 4)}));
    // What breaks the server's promises: a hot key beyond the bar, skills
    // beyond the table, a bar changed before it was made, the bar taken
    // away and made again, in an outpost.
    fuzz::WriteSeed(dir, "bar_broken",
                    Compose(0x23, {Msg().N(218, 2).N(AGENT, 4).N(2, 1).N(3, 2).N(0, 4),
                                   Msg().N(219, 2).N(AGENT, 4).List({3422, 65535, 5, 6, 7, 8, 9, 10, 1})
                                       .List({0, 7}).N(0, 1),
                                   Msg().N(219, 2).N(AGENT, 4).List({3422, 65535, 5, 6, 7, 8}).List({0, 7}).N(1, 1),
                                   Msg().N(218, 2).N(AGENT, 4).N(9, 1).N(3, 2).N(0, 4),
                                   Msg().N(218, 2).N(AGENT, 4).N(7, 1).N(3500, 2).N(2, 4),
                                   Msg().N(230, 2).N(AGENT, 4).N(3422, 2).N(0, 4).N(0xFFFFFFFF, 4),
                                   Msg().N(100, 2).N(AGENT, 4).N(200, 1).N(1, 1), Msg().N(249, 2).N(AGENT, 4),
                                   Msg().N(230, 2).N(AGENT, 4).N(5, 2).N(0, 4).N(3, 4),
                                   Msg().N(219, 2).N(AGENT, 4).List({2, 3}).List({}).N(1, 1)}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    PlatformClockManual(100000, 5000000000ll);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    s_backend = std::make_unique<GrRecordingBackend>();
    EventContextCreate(Start, 0, nullptr, nullptr);
    Pass();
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
    MissionCliContext *mission = MissionCliGetContext();
    FUZZ_CHECK(mission);
    mission->m_playerId = PLAYER;
    mission->m_mapKind = (pattern & 0x80) ? MISSION_MAP_GAME : MISSION_MAP_OUTPOST;
    const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");

    const FrameId bar = FrameCreate(0, GM_SKILL_BAR_STYLE_HUD | GM_SKILL_BAR_STYLE_ART, 101, GmSkillBarProc, nullptr,
                                    u"SkillBar");
    FUZZ_CHECK(bar != 0);
    FrameSetRectEx(bar, {288, 80}, {224, 28}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameSendMessage(bar, GM_SKILL_BAR_MSG_SET_AGENT, (void *)(unsigned_ptr)AGENT, nullptr);
    Pass();
    fuzz::GameReceiveInRuns(conn, cipher, pattern, [] { Pass(); });
    // Every slot still takes a click, whatever it was told.
    for (i32 hotKey = 0; hotKey < (i32)CHAR_SKILL_HOTKEYS; ++hotKey) {
        const FrameId slot = FrameGetChild(bar, hotKey);
        FUZZ_CHECK(slot != 0);
        FrameMsgMouse click = {0, 0, 1, 1, 1, 1, 0};
        IFrameSendMessage(IFrameFromId(slot), FRAME_MSG_MOUSE_DOWN, &click, nullptr);
        if (FrameIsDragging())
            FrameDragCancel();
    }
    Pass();
    FrameDestroy(bar);
    CharCliLeaveGame();
    GcGameTestAdopt(nullptr);
    MsgConnDestroy(conn, false, 0);
    Pass();
    // The process's end finds the default property context.
    PropContextSet(nullptr);
    return 0;
}
