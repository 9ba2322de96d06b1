// The game server's messages with the game view and its heads-up display
// up: arbitrary byte streams decoded by every module table of the game
// channel (the character client's skill bars, recharges, adrenaline,
// disabled keys and uses in flight among them) on a client whose player
// controls a character, while the game view and its HUD frames are created
// and subscribed, so that what the character client broadcasts about the
// bars reaches the skill bar as it would in the game, and what it and the
// agent views tell of health, energy, the character's state and the target
// reaches the status bars and the target frame; the skills used and the
// damage naming a skill reach the skill and damage monitors; the buffs,
// counters and morale reach the effects monitors; the money controls (a gold
// display, a deposit edit, a gold split) follow the item client's gold; the
// item client's weapon sets and the character's stats and carried bundle
// reach the weapon bar, the level bar and the bundle button, and the mission
// and party clients' clock, meters and notices reach the mission status and
// progress; the server's hints, people's speech and unlocks reach the HUD's
// notice queues. After every run of
// bytes the client's event context runs one pass (ticks, timers, layout and
// drawing on the recording device). Whatever the bytes and their order,
// nothing may crash, fail an assertion or grow without bound; a message the
// client cannot use is logged and ignored, and the HUD keeps its frames.
//
// The trade window is open too, as the partner's request (bit 6 of the
// pattern clear) or past it with the player's offer on its way (bit 6 set),
// so that the trade rows' messages reach the trade client and the window:
// whatever the server answers, offers or ends, the window keeps its state
// machine or closes, and never asserts.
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
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grdev.h"
#include "engine/text/text.h"
#include "net/msg/msgconn.h"
#include "platform/control/platform_control.h"
#include "tests/support/gr_recording_backend.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/comm/commcli.h"
#include "vx/guild/guildcli.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncontext.h"
#include "vx/net/cli/gcgame.h"
#include "vx/param/param.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/trade/tradecli.h"
#include "engine/controls/ctlbutton.h"
#include "vx/ui/game/gmagentstatus.h"
#include "vx/ui/game/gmgold.h"
#include "vx/ui/game/gmgoldedit.h"
#include "vx/ui/game/gmsplit.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmeffect.h"
#include "vx/ui/game/gmskmonitor.h"
#include "vx/ui/game/gmstartmenu.h"
#include "vx/ui/game/gmstartmenubase.h"
#include "vx/ui/game/gmnotifytext.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/window/gmtrade.h"
#include "vx/ui/game/gmweaponbar.h"
#include "vx/ui/game/gmviewmsg.h"

namespace {

const u8 KEY[20] = {2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3, 3};
constexpr u32 PLAYER = 1, AGENT = 10, MAP_ID = 7;
constexpr u32 VIEW_W = 800, VIEW_H = 600;
// The player's inventory of the money rows.
constexpr u32 INVENTORY = 3;
// The money controls, children of the view under codes it does not use.
constexpr i32 MONEY_DISPLAY = 900, MONEY_EDIT = 901, MONEY_SPLIT = 902;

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

// A trade message of the trade rows: its small id and fields.
Msg TradeMsg(u32 id) {
    return Msg().N(id, 2);
}

void WriteTradeSeeds(const std::string &dir) {
    // The partner's request, its offer of an item and gold, the offer
    // count, the results of the player's requests (done, refused, the
    // server completing), the partner taking the offer back and clearing
    // it, declining, then the trade completed.
    fuzz::WriteSeed(dir, "trade_round",
                    Compose(0x41, {TradeMsg(0).N(PLAYER + 1, 4), TradeMsg(2).N(0, 1).N(3, 4),
                                   TradeMsg(4).N(111, 4).N(2, 1), TradeMsg(3).N(250, 4), TradeMsg(1).N(0, 1),
                                   TradeMsg(1).N(1, 1), TradeMsg(7), TradeMsg(4).N(112, 4).N(1, 1),
                                   TradeMsg(3).N(0, 4), TradeMsg(8), TradeMsg(6), TradeMsg(1).N(3, 1),
                                   TradeMsg(9)}));
    // What the server must not send: results without a request or past 3,
    // a status other than the offer count, items of no id, of quantity 0
    // and never sent, gold of all bits, a second request, results after
    // the trade ended, the session cancelled twice.
    fuzz::WriteSeed(dir, "trade_hostile",
                    Compose(0x01, {TradeMsg(1).N(0, 1), TradeMsg(1).N(200, 1), TradeMsg(2).N(7, 1).N(9, 4),
                                   TradeMsg(5).N(PLAYER + 1, 4), TradeMsg(4).N(0, 4).N(0, 1),
                                   TradeMsg(4).N(0xFFFFFFFF, 4).N(255, 1), TradeMsg(3).N(0xFFFFFFFF, 4),
                                   TradeMsg(0).N(0xFFFFFFFF, 4), TradeMsg(1).N(3, 1), TradeMsg(1).N(2, 1),
                                   TradeMsg(1).N(2, 1), TradeMsg(9), TradeMsg(1).N(0, 1), TradeMsg(7)}));
}

// The mission HUD's rows: the player's inventory (327), a set's items
// (330), the set chosen (331), an item answer (319), an item (354), the
// hands' equipment prop (111), the stats (234) and a gain (239), the
// clock's start, update, stop and removal (391, 390, 392, 389), a meter
// added, updated, renamed and removed (422 to 425) and the party's notice
// (449).
Msg Text(Msg m, std::initializer_list<u16> units) {
    m.N((u32)units.size(), 2);
    for (u16 unit : units)
        m.N(unit, 2);
    return m;
}
Msg Stats(u32 experience, u32 level) {
    Msg m;
    m.N(234, 2);
    for (u32 stat = 0; stat < CHAR_STATS; ++stat)
        m.N(stat == 0 ? experience : stat == 9 ? level : 0, 4);
    return m;
}
Msg MeterAdd(u32 id, std::initializer_list<u16> name, u32 rate, u32 position) {
    return Text(Text(Msg().N(422, 2).N(id, 1), name), {}).N(0, 1).N(0xFF3080E0, 4).N(0xFFE0E0E0, 4).N(rate, 4).N(
        position, 4);
}

void WriteMissionHudSeeds(const std::string &dir) {
    const std::initializer_list<u16> name = {0x108, 0x101, 0x1};
    fuzz::WriteSeed(dir, "missionhud_round",
                    Compose(0x8B, {Msg().N(327, 2).N(3, 2).N(0, 1), Msg().N(354, 2).N(81, 4).N(0, 4).N(2, 1).N(0, 1)
                                       .N(0, 2).N(0, 2).N(0, 1).N(0, 4).N(0, 4),
                                   Msg().N(354, 2).N(71, 4).N(0, 4).N(6, 1).N(0, 1).N(0, 2).N(0, 2).N(0, 1).N(0, 4)
                                       .N(0, 4),
                                   Msg().N(330, 2).N(3, 2).N(0, 1).N(81, 4).N(0, 4),
                                   Msg().N(330, 2).N(3, 2).N(2, 1).N(81, 4).N(81, 4), Msg().N(331, 2).N(3, 2).N(2, 1),
                                   Msg().N(319, 2).N(3, 1).N(11, 4), Msg().N(111, 2).N(AGENT, 4).N(0, 4).N(71, 4),
                                   Msg().N(111, 2).N(AGENT, 4).N(0, 4).N(0, 4), Stats(1200, 4),
                                   Msg().N(239, 2).N(0, 4).N(500, 4), Msg().N(239, 2).N(9, 4).N(1, 4),
                                   Text(Msg().N(391, 2), name).N(0, 1).N(65000, 4).N(120000, 4),
                                   Msg().N(390, 2).N(70000, 4), Msg().N(392, 2).N(71000, 4),
                                   MeterAdd(4, name, 0x3F000000, 0x3E800000),
                                   Msg().N(424, 2).N(4, 1).N(1, 1).N(0, 4).N(0x3F400000, 4).N(0xFF00FF00, 4).N(0, 4),
                                   Text(Text(Msg().N(425, 2).N(4, 1), name), name), Msg().N(423, 2).N(4, 1),
                                   Text(Msg().N(449, 2).N(45, 2).N(1, 1), name), Text(Msg().N(449, 2).N(0, 2).N(0, 1), {}),
                                   Msg().N(389, 2)}));
    // What the server must not send: sets 4 and 255, a select of a set
    // never filled, experience at the top of the table, a meter of id 255,
    // a meter without a name, rates and positions of NaN and infinity, a
    // clock of all bits, a notice of 65535 seconds.
    fuzz::WriteSeed(dir, "missionhud_hostile",
                    Compose(0x37, {Msg().N(327, 2).N(3, 2).N(0, 1), Msg().N(330, 2).N(3, 2).N(4, 1).N(81, 4).N(0, 4),
                                   Msg().N(331, 2).N(3, 2).N(255, 1), Msg().N(331, 2).N(3, 2).N(3, 1),
                                   Stats(0xFFFFFFF0, 0xFFFFFFFF), Msg().N(239, 2).N(0, 4).N(0xFFFFFFFF, 4),
                                   MeterAdd(255, name, 0, 0), MeterAdd(5, {}, 0x7FC00000, 0x7F800000),
                                   MeterAdd(6, name, 0xFF800000, 0xBF800000),
                                   Text(Msg().N(391, 2), name).N(0xFF, 1).N(0xFFFFFFFF, 4).N(0xFFFFFFFF, 4),
                                   Text(Msg().N(449, 2).N(0xFFFF, 2).N(0xFF, 1), name),
                                   Msg().N(111, 2).N(AGENT, 4).N(0, 4).N(0xFFFFFFFF, 4)}));
}

// The HUD's notices: a string field (its length, the units), coded texts of
// the asset pack's notices by text id (the id's two base-0x7F00 digits).
Msg &NoticeText(Msg &m, const std::vector<u32> &units) {
    m.N((u32)units.size(), 2);
    for (u32 unit : units)
        m.N(unit, 2);
    return m;
}
Msg Hint(u32 id, const std::vector<u32> &text, u32 seconds, u32 file, u32 kind) {
    Msg m;
    m.N(122, 2).N(id, 4);
    return NoticeText(m, text).N(seconds, 4).N(file, 4).N(kind, 4);
}
Msg Speech(u32 agent, const std::vector<u32> &name, u32 flag, const std::vector<u32> &text) {
    Msg m;
    m.N(159, 2).N(agent, 4);
    NoticeText(m, name).N(flag, 1);
    return NoticeText(m, text);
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
    WriteTradeSeeds(dir);
    WriteMissionHudSeeds(dir);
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
    // The money controls' rows: the player's inventory, gold and storage
    // gold given and taken.
    fuzz::WriteSeed(dir, "gold_round",
                    Compose(0x8B, {Msg().N(327, 2).N(INVENTORY, 2).N(0, 1), Msg().N(323, 2).N(INVENTORY, 2).N(4500, 4),
                                   Msg().N(324, 2).N(INVENTORY, 2).N(998000, 4),
                                   Msg().N(338, 2).N(INVENTORY, 2).N(1200, 4),
                                   Msg().N(339, 2).N(INVENTORY, 2).N(500, 4)}));
    // What the server must not send: more taken than held, more added than
    // the count holds, gold of an inventory not held.
    fuzz::WriteSeed(dir, "gold_hostile",
                    Compose(0x37, {Msg().N(327, 2).N(INVENTORY, 2).N(0, 1), Msg().N(338, 2).N(INVENTORY, 2).N(1, 4),
                                   Msg().N(323, 2).N(INVENTORY, 2).N(0xFFFFFFFF, 4),
                                   Msg().N(323, 2).N(INVENTORY, 2).N(1, 4),
                                   Msg().N(324, 2).N(INVENTORY, 2).N(0xFFFFFFFF, 4),
                                   Msg().N(339, 2).N(INVENTORY + 1, 2).N(5, 4)}));
    // The effects monitors' rows: timed effects on the character (two of
    // one skill), one the wolf keeps up on it, extended and removed; an
    // upkeep the character keeps on the wolf and its end; the counter and
    // the morale coming and going.
    fuzz::WriteSeed(dir, "effects_round",
                    Compose(0x8B, {Msg().N(66, 2).N(AGENT, 4).N(302, 2).N(1, 4).N(1, 4).N(0x41F00000, 4),
                                   Msg().N(66, 2).N(AGENT, 4).N(302, 2).N(112, 4).N(2, 4).N(0x40A00000, 4),
                                   Msg().N(65, 2).N(AGENT, 4).N(AGENT + 1, 4).N(303, 2).N(5, 4).N(3, 4),
                                   Msg().N(67, 2).N(AGENT, 4).N(12, 4).N(1, 4).N(0x41200000, 4),
                                   Msg().N(63, 2).N(AGENT + 1, 4).N(AGENT, 4).N(304, 2).N(0, 4).N(4, 4),
                                   Msg().N(148, 2).N(AGENT, 4).N(3, 4), Msg().N(157, 2).N(AGENT, 4).N(85, 4),
                                   Msg().N(68, 2).N(AGENT, 4).N(2, 4), Msg().N(64, 2).N(AGENT, 4).N(4, 4),
                                   Msg().N(148, 2).N(AGENT, 4).N(0, 4), Msg().N(157, 2).N(AGENT, 4).N(100, 4),
                                   Msg().N(68, 2).N(AGENT, 4).N(1, 4), Msg().N(68, 2).N(AGENT, 4).N(3, 4)}));
    // What the server must not send: skills past the table, the mission's
    // skill, buff ids that cannot be child codes, a buff id twice, a
    // duration of NaN, infinity and below 0, removals of buffs never given.
    fuzz::WriteSeed(dir, "effects_hostile",
                    Compose(0x37, {Msg().N(66, 2).N(AGENT, 4).N(0xFFFF, 2).N(0, 4).N(1, 4).N(0x40000000, 4),
                                   Msg().N(66, 2).N(AGENT, 4).N(0, 2).N(0, 4).N(2, 4).N(0x40000000, 4),
                                   Msg().N(66, 2).N(AGENT, 4).N(1912, 2).N(0, 4).N(3, 4).N(0x7FC00000, 4),
                                   Msg().N(66, 2).N(AGENT, 4).N(301, 2).N(0xFFFFFFFF, 4).N(4, 4).N(0x7F800000, 4),
                                   Msg().N(66, 2).N(AGENT, 4).N(301, 2).N(0, 4).N(4, 4).N(0xBF800000, 4),
                                   Msg().N(63, 2).N(AGENT + 1, 4).N(AGENT, 4).N(301, 2).N(0, 4).N(0x1000000, 4),
                                   Msg().N(63, 2).N(AGENT + 1, 4).N(AGENT, 4).N(0xFFFF, 2).N(0, 4).N(0, 4),
                                   Msg().N(67, 2).N(AGENT, 4).N(0, 4).N(99, 4).N(0x7F800000, 4),
                                   Msg().N(68, 2).N(AGENT, 4).N(99, 4), Msg().N(64, 2).N(AGENT, 4).N(99, 4),
                                   Msg().N(157, 2).N(AGENT, 4).N(0xFFFFFFFF, 4),
                                   Msg().N(148, 2).N(AGENT, 4).N(0xFFFFFFFF, 4)}));
    // The skill monitor's and the damage monitor's rows: skills used
    // without activation by the character and by another agent (the agent
    // value 48), an activation (the cast's duration and the cast), damage
    // naming a skill (the agent value 10, then the health float 16) three
    // times and by a second skill, the target changing between them.
    fuzz::WriteSeed(dir, "monitors_round",
                    Compose(0x8B, {Value(48, AGENT, 301), Value(48, AGENT + 1, 302),
                                   Msg().N(173, 2).N(AGENT + 1, 4).N(1, 4), Float(61, AGENT, 0x40200000),
                                   Value(60, AGENT, 304), Value(10, AGENT, 3418),
                                   Msg().N(164, 2).N(16, 4).N(AGENT, 4).N(AGENT + 1, 4).N(0xBE000000, 4),
                                   Value(10, AGENT, 3418),
                                   Msg().N(164, 2).N(16, 4).N(AGENT, 4).N(AGENT + 1, 4).N(0xBE000000, 4),
                                   Value(10, AGENT, 3419),
                                   Msg().N(164, 2).N(16, 4).N(AGENT, 4).N(AGENT + 2, 4).N(0xBD800000, 4),
                                   Msg().N(173, 2).N(AGENT, 4).N(1, 4), Value(48, AGENT + 1, 303)}));
    // What the server must not send: a skill of 0, past the table and of all
    // bits used, by agent 0 and by one past every agent; damage naming such
    // skills; a cast of a skill past the table lasting infinity and NaN.
    fuzz::WriteSeed(dir, "monitors_hostile",
                    Compose(0xB3, {Value(48, AGENT, 0), Value(48, AGENT, 3422), Value(48, AGENT, 0xFFFFFFFF),
                                   Value(48, 0, 301), Value(48, 0xFFFFFFFF, 301), Value(10, AGENT, 0xFFFFFFFF),
                                   Msg().N(164, 2).N(16, 4).N(AGENT, 4).N(AGENT + 1, 4).N(0xBE800000, 4),
                                   Value(10, AGENT, 3422), Float(16, AGENT, 0xFF800000),
                                   Float(61, AGENT, 0x7F800000), Value(60, AGENT, 0xFFFFFFFF),
                                   Float(61, AGENT, 0x7FC00000), Value(60, AGENT, 3422)}));
    // The start menu's score item reads the score history: three words of
    // one column loaded on a game map, then a load of every column from
    // words that do not fit and a slice out of order in an outpost.
    fuzz::WriteSeed(dir, "start_menu_scores",
                    Compose(0x81, {Msg().N(192, 2).N(3, 2).N(1, 4).N(2, 4).N(3, 4), Msg().N(194, 2).N(1, 4).N(2, 4)}));
    fuzz::WriteSeed(dir, "start_menu_scores_hostile",
                    Compose(0x03, {Msg().N(192, 2).N(2, 2).N(1, 4).N(2, 4),
                                   Msg().N(194, 2).N(0xFFFFFFFF, 4).N(0xFFFFFFFF, 4),
                                   Msg().N(195, 2).N(7, 4).N(1, 4)}));
    // Screen labels, cinematic effects and notify texts: a cinematic
    // without statements, skip votes, its finish, votes with no cinematic
    // and of more players than there are; a notify line ended empty and the
    // blurb lines cleared.
    fuzz::WriteSeed(dir, "cinematic_round",
                    Compose(0x31, {Msg().N(259, 2).N(1, 1), Msg().N(257, 2).N(2, 1).N(5, 1),
                                   Msg().N(257, 2).N(0, 1).N(5, 1), Msg().N(256, 2), Msg().N(259, 2).N(0, 1),
                                   Msg().N(259, 2).N(0, 1), Msg().N(256, 2)}));
    fuzz::WriteSeed(dir, "cinematic_hostile",
                    Compose(0xB1, {Msg().N(257, 2).N(255, 1).N(0, 1), Msg().N(256, 2), Msg().N(263, 2),
                                   Msg().N(259, 2).N(255, 1), Msg().N(257, 2).N(255, 1).N(1, 1), Msg().N(385, 2),
                                   Msg().N(385, 2), Msg().N(187, 2)}));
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
    const FrameId display = FrameCreate(view, GM_GOLD_STYLE_CHARACTER | GM_GOLD_STYLE_AFFORD_ACCOUNT, MONEY_DISPLAY,
                                        GmGoldProc, nullptr, u"Gold");
    const FrameId edit = FrameCreate(view, GM_GOLD_EDIT_STYLE_DEPOSIT, MONEY_EDIT, GmGoldEditProc, nullptr, u"Edit");
    const GmGoldSplitCreate split = {TextEncodeId(808), TextEncodeId(809)};
    FrameCreate(view, GM_GOLD_SPLIT_STYLE_WITHDRAW, MONEY_SPLIT, GmGoldSplitProc, (void *)&split, u"GmGoldSplit");
    FUZZ_CHECK(display && edit);
    FrameSendMessage(edit, GM_GOLD_EDIT_MSG_SET_VALUE, (void *)(unsigned_ptr)0xFFFFFFFF, nullptr);
    Pass();
    // The trade window: a request, or past it with the offer sent.
    GmTradeCreate trade = {pattern & 0x40 ? 0u : 1u, PLAYER + 1};
    const FrameId tradeWindow = DialogOpen(view, DLG_TRADE, true, &trade);
    FUZZ_CHECK(tradeWindow);
    if (const FrameId modify = FrameGetChild(tradeWindow, GM_TRADE_CHILD_BTN_MODIFY))
        FrameSendMessage(modify, CTLBTN_MSG_CLICK, nullptr, nullptr);
    Pass();

    fuzz::GameReceiveInRuns(conn, cipher, pattern, [] { Pass(); });

    // The money controls stay, and the edit's value keeps within its limit,
    // which the carried and stored limits bound.
    FUZZ_CHECK(FrameGetChild(view, MONEY_DISPLAY) == display && FrameGetChild(view, MONEY_EDIT) == edit);
    u32 value = 0, upper = 0;
    FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_VALUE, nullptr, &value);
    FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_MAX, nullptr, &upper);
    FUZZ_CHECK(value <= upper && upper <= GM_GOLD_STORAGE_MAX);
    FUZZ_CHECK(GmGoldGetMaxWithdraw() <= GM_GOLD_CARRIED_MAX);
    // The trade window is gone or still answers for its partner.
    if (const FrameId window = DialogGetFrame(view, DLG_TRADE)) {
        int partner = 0;
        FrameSendMessage(window, GM_TRADE_MSG_GET_PARTNER, nullptr, &partner);
        FUZZ_CHECK(partner == (int)(PLAYER + 1));
    }
    u32 offered = 0;
    TradeCliGetPartnerOffer(&offered, nullptr);
    FUZZ_CHECK(offered <= TRADE_OFFER_MAX_ITEMS);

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

    // The effects monitors stay, each entry below the codes that are none.
    for (i32 code : {CONTROL_GMVIEW_EFFECTS, CONTROL_GMVIEW_SKILL_UPKEEP}) {
        const FrameId monitor = FrameGetChild(view, code);
        FUZZ_CHECK(monitor);
        for (FrameId entry = FrameGetRelative(monitor, FRAME_RELATION_FIRST_CHILD, 0); entry;
             entry = FrameGetRelative(monitor, FRAME_RELATION_NEXT_SIBLING, entry))
            FUZZ_CHECK(FrameGetControlCode(entry) > 0 && FrameGetControlCode(entry) < CTL_EFFECT_UPKEEP_TERM);
    }
    // The monitors stay, and every agent monitor's code names an agent.
    for (i32 code : {CONTROL_GMVIEW_SKILL_MONITOR, CONTROL_GMVIEW_SKILL_WARMUP, CONTROL_GMVIEW_DAMAGE_MONITOR})
        FUZZ_CHECK(FrameGetChild(view, code));
    const FrameId monitor = FrameGetChild(view, CONTROL_GMVIEW_SKILL_MONITOR);
    for (FrameId c = FrameGetRelative(monitor, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(monitor, FRAME_RELATION_NEXT_SIBLING, c)) {
        const u32 code = (u32)FrameGetControlCode(c);
        FUZZ_CHECK(code > GM_SKILL_MONITOR_CHILD_FIRST && code < GM_SKILL_MONITOR_CHILD_TERM);
    }
    // The start menu opens with the items the fuzzed state shows, and closes.
    const FrameId startMenuBar = FrameGetChild(view, CONTROL_GMVIEW_START_MENU_BAR);
    FUZZ_CHECK(startMenuBar);
    GmStartMenuToggle(startMenuBar);
    Pass();
    const FrameId startMenu = FrameGetChild(startMenuBar, GM_START_MENU_CODE);
    FUZZ_CHECK(startMenu);
    for (u32 item = 0; item < START_MENU_ITEMS; ++item) {
        FUZZ_CHECK((FrameGetChild(startMenu, (i32)item) != 0) == GmStartMenuItemIsVisible(item));
        GmStartMenuItemIsAvailable(item);
    }
    GmStartMenuToggle(startMenuBar);
    FUZZ_CHECK(!FrameGetChild(startMenuBar, GM_START_MENU_CODE));
    // The cinematic effects stay over the view; no more notify lines wait
    // than the queue holds.
    FUZZ_CHECK(FrameGetChild(view, CONTROL_GMVIEW_LETTERBOX));
    if (const FrameId notify = FrameGetChild(view, CONTROL_GMVIEW_NOTIFY_TEXT)) {
        u32 waiting = 0;
        for (FrameId c = FrameGetRelative(notify, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(notify, FRAME_RELATION_NEXT_SIBLING, c))
            waiting += !FrameIsShown(c);
        FUZZ_CHECK(waiting <= GM_NOTIFY_TEXT_WAITING_MAX);
    }
    // The weapon bar shows a set of the four, and no request outlives the
    // game's answers in a way that breaks it.
    if (const FrameId bar = FrameGetChild(view, CONTROL_GMVIEW_WEAPON_BAR)) {
        GmWeaponBarState state = {};
        FrameSendMessage(bar, GM_WEAPON_BAR_MSG_GET_STATE, nullptr, &state);
        FUZZ_CHECK(state.active < ITEM_PLAYER_EQUIP_SETS);
        FUZZ_CHECK(state.pending < (i32)ITEM_PLAYER_EQUIP_SETS);
    }
    FUZZ_CHECK(FrameGetChild(view, CONTROL_GMVIEW_MISSION_STATUS));
    FUZZ_CHECK(FrameGetChild(view, CONTROL_GMVIEW_MISSION_PROGRESS));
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
    CinematicCliReset();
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
