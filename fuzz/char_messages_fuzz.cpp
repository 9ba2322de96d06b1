// The character client's messages from the server as arbitrary byte
// streams: the message layer decodes them by the character rows of the
// game channel, in runs cut by a pattern, and every forwarder hands them
// to its entry point on a client that holds two players with their
// character agents, the first one the controlled character, and a monster
// class. The modules' messages reach the modules (attributes, buffs,
// heroes, pets, skills, the skill inventory, ...), the mannequin and party
// stand-ins and the preferences. Whatever the bytes, nothing may
// crash or fail an assertion; a message the client cannot use is logged
// and ignored.
//
// Input: a cut pattern (1 byte), then the plaintext stream, enciphered
// here so that the fuzzer shapes the messages.
#include "fuzz/fuzz_game_channel.h"
#include "fuzz/fuzz_support.h"

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentlocal.h"
#include "engine/text/text.h"
#include "net/msg/msgconn.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"
#include "tests/support/mission_state.h"
#include "vx/net/cli/gcgame.h"

#include <cstring>

namespace {

// Used twice per input, by GameEncipher on the plaintext and by MsgConnCreateServer for the
// connection. Both must get the same bytes, or the connection would decipher the stream to noise
// and the fuzzer would no longer shape the messages.
const u8 KEY[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
// Every agent from CreateCharacter gets this token, so the two players and the monster stand on
// one team.
constexpr u32 TEAM = 5;

// A character agent of `classValue` standing at (x, y).
void CreateCharacter(u32 agent, u32 classValue, float x, float y) {
    // Zeroed first, so a field not set below reaches the agent code as zero and not as stack
    // garbage.
    IAgent::AgentCreateParams p = {};
    p.agent = agent;
    p.classValue = classValue;
    p.agentDef = VX_AGENTDEF_CHAR;
    p.flags = 1;
    p.point = {{x, y}, 0, 0};
    p.facing = {1, 0};
    p.facingMode = 1;
    p.baseSpeed = 100.0f;
    p.moveSpeed = 1.0f;
    p.boundingRadius = 20.0f;
    p.teamToken = TEAM;
    p.teamRadius = 10.0f;
    // Neither point may stay zeroed: (0, 0) is a corner of the world bounds set in Populate and so
    // a real position, while AGENT_INVALID_POSITION marks that there is none.
    p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
    p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
    IAgent::IAgentCreateInWorlds(p);
}

// Players 1 and 2 on agents 10 and 11, monster class 3 (its name coded
// text, as the server sends it) on agent 12; the local player 1 controls
// agent 10.
void Populate() {
    // The bounds are in place before any agent is created. The three agents at x 100 to 300, y 100
    // lie inside them.
    AgentSetWorldBounds({0, 0, 4096, 4096});
    // Set ahead of the CharCliOnPlayer calls, so player 1 is already the local player when its own
    // record arrives.
    MissionStateSetPlayerId(1);
    const u32 appearance[CHAR_APPEARANCE_WORDS] = {0, 0, 0, 0x1234, 0, 1, 2, 0};
    // This call ties player 1 to agent 10 before that agent exists. The agent made below must use
    // the same pair: id 10 with class value CHAR_CLASS_PLAYER_BASE + 1.
    CharCliOnPlayer(1, 10, appearance, u"Ama");
    CharCliOnPlayer(2, 11, appearance, u"Bo");
    CharCliOnMonsterClass(3, appearance, TextEncodeId(555));
    // A class value is a base plus the number registered above: the player id for agents 10 and
    // 11, the monster class for agent 12. Change one side and the agent no longer matches its
    // record.
    CreateCharacter(10, CHAR_CLASS_PLAYER_BASE + 1, 100, 100);
    CreateCharacter(11, CHAR_CLASS_PLAYER_BASE + 2, 200, 100);
    CreateCharacter(12, CHAR_CLASS_MONSTER_BASE + 3, 300, 100);
    auto &queue = IAgent::IAgentGetContext()->notifyQueue;
    // Delivers what creating the agents queued, so the character code has seen all three before
    // the next notification names one of them.
    queue.Dispatch();
    // IAgentFind needs agent 10 to exist, which is why this follows its creation. Queue only
    // stores the notification; the Dispatch after it delivers it, before the first fuzzed message
    // is decoded.
    queue.Queue(NOTIFY_VALUE, IAgent::IAgentFind(WORLD_SYNC, 10), nullptr, 0x3);
    queue.Dispatch();
}

// Little-endian message bytes.
struct Msg {
    // Bare field bytes with no tags or padding: the order and widths of the calls that fill it are
    // the whole message format.
    fuzz::Bytes bytes;
    // Returns the message itself so that fields chain in wire order. N(89, 2) appends 59 00. A
    // float is passed as its bits, such as 0x40A00000 for each 5 of the mark in the explored map
    // seed.
    Msg &N(u32 value, unsigned size) {
        fuzz::PutNumber(&bytes, value, size);
        return *this;
    }
    // Writes a 2-byte count of units, then each character widened to 16 bits: "Cy" becomes 02 00
    // 43 00 79 00. An empty string is just 00 00.
    Msg &Text(const char *text) {
        N((u32)strlen(text), 2);
        // The terminator is not written, as the count alone ends the text. The cast to u8 keeps a
        // character above 127 from being sign-extended into a unit such as 0xFFE9.
        for (const char *p = text; *p; ++p)
            N((u8)*p, 2);
        return *this;
    }
    // A text of any units, coded text among them.
    Msg &Units(std::initializer_list<char16_t> units) {
        // Counts units, not bytes: {0x107, 1} becomes 02 00 07 01 01 00. Text cannot build this,
        // since its characters stop at 255.
        N((u32)units.size(), 2);
        for (char16_t unit : units)
            N(unit, 2);
        return *this;
    }
};

// Joins the messages with nothing between them. The receiver finds where one ends by decoding its
// fields, so one wrong width in a seed shifts every message behind it.
fuzz::Bytes Compose(u8 pattern, std::initializer_list<Msg> messages) {
    // The braces make a buffer of one element, the pattern itself, which LLVMFuzzerTestOneInput
    // reads off before it enciphers the rest.
    fuzz::Bytes out = {pattern};
    for (const Msg &m : messages)
        fuzz::PutBytes(&out, m.bytes);
    return out;
}

// Each seed is a valid starting input for the fuzzer to mutate. The first N of every Msg is its
// 2-byte id, and the calls after it must follow that message's fields in order and width.
void WriteSeeds(const std::string &dir) {
    // 4 and 13 are not among the player and agent ids Populate sets up, so message 89 brings new
    // ones; the 2 in message 90 is one it did set up.
    fuzz::WriteSeed(dir, "player_and_name",
                    Compose(0x35, {Msg().N(89, 2).N(4, 4).N(13, 4).N(0x5678, 4).N(1, 1).N(0, 4).N(0, 4).Text("Cy"),
                                   Msg().N(176, 2).Text("Me"), Msg().N(90, 2).N(2, 4)}));
    // Class 3 is the one Populate already registered, so message 86 meets an existing entry. The
    // two 175 messages differ only in their first value: 10 is an agent here, 99 is none.
    fuzz::WriteSeed(dir, "monster_class",
                    Compose(0x12, {Msg().N(86, 2).N(3, 4).N(1, 4).N(2, 4).N(0x64000000, 4).N(4, 4).N(5, 4).N(6, 1)
                                       .N(7, 1).Units({0x2F4, 0x107, 'W', 'o', 'l', 'f', 1}),
                                   Msg().N(87, 2).N(3, 4).N(2, 2).N(77, 4).N(78, 4),
                                   Msg().N(175, 2).N(10, 4).N(3, 4), Msg().N(175, 2).N(99, 4).N(3, 4)}));
    // Messages 155, 156 and 171 carry 12, and 160 and 164 carry 10, both agents made by Populate,
    // so the handlers have something to find.
    fuzz::WriteSeed(dir, "agent_extras",
                    Compose(0x47, {Msg().N(155, 2).N(12, 4).N(0x32000000, 4), Msg().N(156, 2).N(12, 4).Text("Rex"),
                                   Msg().N(171, 2).N(12, 4).N(1, 4).N(9, 4), Msg().N(160, 2).N(41, 4).N(10, 4).N(300, 4),
                                   Msg().N(164, 2).N(43, 4).N(10, 4).N(11, 4).N(0x3E800000, 4)}));
    // Messages 49 and 254 have fixed fields behind a text, so the decoder has to resume exactly
    // where the variable part ends.
    fuzz::WriteSeed(dir, "chat_and_notices",
                    Compose(0x21, {Msg().N(93, 2).Text("hello"), Msg().N(94, 2).N(1, 2).N(3, 1),
                                   Msg().N(49, 2).Text("acct").N(1, 4).N(2, 4).N(3, 4).N(4, 4).N(5, 4).N(6, 4),
                                   Msg().N(254, 2).Text("note").N(1, 1)}));
    // An array is a 2-byte count and then its elements, whose width depends on the message: 59
    // sends three values of 4 bytes, 182 two of 1 byte. Message 216 covers the empty array with a
    // count of 0.
    fuzz::WriteSeed(dir, "arrays",
                    Compose(0x5C, {Msg().N(59, 2).N(10, 4).N(3, 2).N(1, 4).N(2, 4).N(3, 4),
                                   Msg().N(146, 2).N(1, 2).N(2, 4).N(1, 2).N(0xFFFF0003, 4),
                                   Msg().N(120, 2).N(1, 1).N(1, 1).N(5, 2).N(1, 1).N(2, 4).N(3, 4).N(1, 1),
                                   Msg().N(182, 2).N(2, 2).N(9, 1).N(8, 1), Msg().N(216, 2).N(0, 2)}));
    // Message 172 is an id with no fields at all, the shortest message a stream can hold.
    fuzz::WriteSeed(dir, "positions",
                    Compose(0x08, {Msg().N(103, 2).N(0x42C80000, 4).N(0x43480000, 4).N(0, 2),
                                   Msg().N(137, 2).N(1, 1).N(1, 4).N(2, 4).N(3, 4).N(4, 4).N(5, 4), Msg().N(172, 2)}));
    // The map information: player, map, kind, district, language, observer,
    // map file, start x y, unused, heading, value, name, server time.
    fuzz::WriteSeed(dir, "map_information",
                    Compose(0x3A, {Msg().N(426, 2).N(1, 4).N(1, 2).N(0, 1).N(1, 4).N(0, 1).N(0, 1).N(300001, 4)
                                       .N(0x43FA0000, 4).N(0xC37A0000, 4).N(0, 2).N(51, 1).N(7, 1).Text("Ama")
                                       .N(0, 4).N(0, 4)}));
    // The explored map: 32 x 16 cells in one band of 6 bytes {4, 0, 3, 255,
    // 1, 2}, sent in two pieces, then a mark at (5, 5).
    fuzz::WriteSeed(dir, "explored_map",
                    Compose(0x2B, {Msg().N(139, 2).N(32, 4).N(16, 4).N(6, 4), Msg().N(138, 2).N(1, 2).N(0xFF030004, 4),
                                   Msg().N(138, 2).N(1, 2).N(0x0201, 4),
                                   Msg().N(140, 2).N(0x40A00000, 4).N(0x40A00000, 4)}));
    // Messages 73, 76 and 82 all lead with 7, so the later two meet whatever the first one left.
    // Message 73 also puts three texts in a row before its last field.
    fuzz::WriteSeed(dir, "challenges_and_markers",
                    Compose(0x19, {Msg().N(73, 2).N(7, 4).N(0x41200000, 4).N(0x41A00000, 4).N(1, 2).N(3, 2).N(0, 4)
                                       .Text("n").Text("t").Text("u").N(9, 2),
                                   Msg().N(76, 2).N(7, 4).Text("d").Text("e"), Msg().N(82, 2).N(7, 4),
                                   Msg().N(141, 2).N(5, 4).N(0, 4).N(0, 4).N(0, 2).N(1, 1).N(2, 4).N(3, 4).Text("m"),
                                   Msg().N(150, 2).N(9, 2).N(7, 4), Msg().N(252, 2).N(40, 2).N(1, 4).N(2, 4)}));
    // Message 246 repeats the leading 3 of the 247 before it, so it runs after that entry's
    // message and not on an untouched client.
    fuzz::WriteSeed(dir, "stats_and_titles",
                    Compose(0x63, {Msg().N(239, 2).N(9, 4).N(12, 4), Msg().N(240, 2).N(3, 4).N(7, 4),
                                   Msg().N(244, 2).N(2, 4).N(1, 4).N(37, 4).Units({0x107, 1}),
                                   Msg().N(247, 2).N(3, 4).N(1, 4).N(2, 4).N(3, 4).N(4, 4).N(5, 4).N(6, 4).N(7, 4)
                                       .N(8, 4).Text("a").Text("b"),
                                   Msg().N(246, 2).N(3, 4).N(9, 4)}));
    // A dialog with its partner and lists collected and released; 250 with
    // all 16 of its values.
    fuzz::WriteSeed(dir, "dialogs_and_lists",
                    Compose(0x2D, {Msg().N(197, 2).N(12, 4), Msg().N(196, 2).N(1, 1).N(5, 4),
                                   Msg().N(132, 2).N(2, 2).N(7, 4).N(8, 4),
                                   Msg().N(198, 2).N(3, 1).Units({0x2F4, 0x107, 'H', 'i', 1}),
                                   Msg().N(200, 2).N(4, 1).N(6, 4).N(1, 2).N(9, 4),
                                   Msg().N(216, 2).N(2, 2).N(5, 4).N(0x80000007, 4), Msg().N(204, 2).N(10, 1),
                                   Msg().N(217, 2).N(1, 2).N(3, 4), Msg().N(225, 2).N(0, 1).N(1, 2).N(4, 4),
                                   Msg().N(134, 2).N(1, 1),
                                   [] {
                                       // A lambda, because an initializer list takes one
                                       // expression per message and this one is filled by a loop.
                                       Msg m;
                                       // The count has to equal the number of values the loop
                                       // appends. The message comes to 2 + 2 + 16 * 4 = 68 bytes.
                                       m.N(250, 2).N(16, 2);
                                       for (u32 i = 0; i < 16; ++i)
                                           m.N(i, 4);
                                       return m;
                                   }(),
                                   Msg().N(226, 2).N(2, 1), Msg().N(213, 2), Msg().N(206, 2).N(12, 1).N(1, 4).N(2, 1)
                                       .N(3, 1)}));
    // Messages 188, 189 and 190 share the value 9, so they meet on one entry. In message 224, 10
    // is an agent from Populate and 99 is not.
    fuzz::WriteSeed(dir, "records_quests_and_windows",
                    Compose(0x6B, {Msg().N(153, 2).N(1, 1).N(2, 4).N(3, 4).N(4, 4), Msg().N(152, 2).N(9, 1).Text("b"),
                                   Msg().N(192, 2).N(3, 2).N(1, 4).N(2, 4).N(3, 4), Msg().N(194, 2).N(1, 4).N(1, 4),
                                   Msg().N(186, 2).Text("v").N(3, 4), Msg().N(188, 2).N(9, 4).N(1, 4).Text("q"),
                                   Msg().N(189, 2).N(9, 4), Msg().N(190, 2).N(9, 4).Text("r"),
                                   Msg().N(131, 2).N(12, 4).N(2, 1).N(3, 4), Msg().N(130, 2).N(12, 4).N(5, 2),
                                   Msg().N(71, 2).N(0x3F800000, 4).N(0, 4).N(0, 4).N(0, 4).N(1, 2),
                                   Msg().N(151, 2).N(1, 4).N(2, 4).N(3, 4).N(4, 4).N(5, 4),
                                   Msg().N(147, 2).N(0x8000FFFE, 4).N(7, 4),
                                   Msg().N(193, 2).N(1, 4).N(2, 4).N(3, 4).Text("a").Text("b"),
                                   Msg().N(224, 2).N(10, 4).N(99, 4), Msg().N(172, 2)}));
    // The modules' messages: attributes and buffs of the controlled
    // character, heroes, pets, professions and morale, follow links, a skill
    // bar and the skill inventory, mannequins, the party's agent, the
    // preference blob, and a character gone.
    fuzz::WriteSeed(dir, "attributes_and_buffs",
                    Compose(0x2D, {Msg().N(56, 2).N(10, 4).N(30, 1).N(200, 1), Msg().N(57, 2).N(10, 4).N(25, 1),
                                   Msg().N(59, 2).N(10, 4).N(6, 2).N(1, 4).N(2, 4).N(3, 4).N(4, 4).N(5, 4).N(6, 4),
                                   Msg().N(60, 2).N(10, 4).N(2, 1).N(7, 1).N(9, 1), Msg().N(55, 2).N(10, 4).N(0, 4),
                                   Msg().N(63, 2).N(10, 4).N(11, 4).N(40, 2).N(1, 4).N(500, 4),
                                   Msg().N(65, 2).N(11, 4).N(10, 4).N(40, 2).N(1, 4).N(500, 4),
                                   Msg().N(66, 2).N(10, 4).N(41, 2).N(2, 4).N(501, 4).N(0x41200000, 4),
                                   Msg().N(67, 2).N(10, 4).N(3, 4).N(501, 4).N(0x41200000, 4),
                                   Msg().N(64, 2).N(11, 4).N(500, 4), Msg().N(68, 2).N(10, 4).N(501, 4)}));
    // Order matters here: 179 introduces 30 with a name, 181 sends it another, and 180 names it
    // last. In the same way 117 follows the other messages that carry 20.
    fuzz::WriteSeed(dir, "heroes_pets_professions",
                    Compose(0x53, {Msg().N(115, 2).N(1, 2).N(5, 1).N(1, 1).N(2, 1).N(101, 4).N(201, 4).N(9, 1).N(0, 1),
                                   Msg().N(116, 2).N(2, 2).N(5, 1).N(1, 1).N(2, 1).N(101, 4).N(201, 4).N(9, 1).N(0, 1)
                                       .N(1, 4).N(1, 4).N(2, 4).N(3, 4).N(4, 4).N(5, 4).N(6, 4).N(7, 4).N(8, 4).N(9, 4)
                                       .N(10, 4).Text("Kai"),
                                   Msg().N(114, 2).N(1, 2).N(20, 4).N(3, 4).N(1, 4), Msg().N(98, 2).N(20, 4).N(2, 4),
                                   Msg().N(99, 2).N(20, 4).N(12, 4),
                                   Msg().N(102, 2).N(20, 4).N(0x40B00000, 4).N(0x40D00000, 4).N(0, 2),
                                   Msg().N(118, 2).N(1, 2), Msg().N(119, 2).N(1, 2), Msg().N(121, 2).N(1, 2).N(77, 4),
                                   Msg().N(179, 2).N(30, 4).N(10, 4).Text("Rex").N(1, 4).N(2, 4).N(0, 4),
                                   Msg().N(181, 2).N(30, 4).Text("Max"), Msg().N(117, 2).N(20, 4),
                                   Msg().N(184, 2).N(10, 4).N(3, 1).N(4, 1).N(0, 1), Msg().N(183, 2).N(10, 4).N(24, 4),
                                   Msg().N(157, 2).N(11, 4).N(0xFFFFFFEC, 4), Msg().N(180, 2).N(30, 4)}));
    // The first link is sent twice to cover a repeat, and the last message names 900, which is not
    // a player Populate registers.
    fuzz::WriteSeed(dir, "follow",
                    Compose(0x71, {Msg().N(178, 2).N(1, 2).N(2, 2), Msg().N(178, 2).N(1, 2).N(2, 2),
                                   Msg().N(177, 2).N(2, 2).N(1, 1), Msg().N(178, 2).N(2, 2).N(0, 2),
                                   Msg().N(178, 2).N(1, 2).N(900, 2)}));
    // Message 229 goes to agent 11 and then to agent 10, so it runs both for another player's
    // character and for the controlled one. Message 219 carries two arrays, each with its own
    // count of 3.
    fuzz::WriteSeed(dir, "skills",
                    Compose(0x3F, {Msg().N(219, 2).N(10, 4).N(3, 2).N(7, 4).N(8, 4).N(9, 4).N(3, 2).N(0, 4).N(0, 4)
                                       .N(0, 4).N(1, 1),
                                   Msg().N(218, 2).N(10, 4).N(3, 1).N(12, 2).N(0, 4),
                                   Msg().N(100, 2).N(10, 4).N(0, 1).N(1, 1), Msg().N(101, 2).N(10, 4).N(5, 1),
                                   Msg().N(104, 2).N(10, 4).N(8, 2).N(0, 4), Msg().N(105, 2).N(10, 4),
                                   Msg().N(208, 2).N(10, 4).N(50, 4), Msg().N(210, 2).N(10, 4).N(7, 2).N(0, 4).N(9, 4),
                                   Msg().N(211, 2).N(10, 4).N(7, 2).N(0, 4), Msg().N(209, 2).N(10, 4),
                                   Msg().N(229, 2).N(11, 4).N(8, 2).N(0, 4), Msg().N(229, 2).N(10, 4).N(8, 2).N(0, 4),
                                   Msg().N(227, 2).N(11, 4).N(8, 2).N(0, 4),
                                   Msg().N(230, 2).N(10, 4).N(9, 2).N(0, 4).N(3, 4),
                                   Msg().N(231, 2).N(10, 4).N(9, 2).N(0, 4), Msg().N(232, 2).N(10, 4).N(8, 2).N(0, 4),
                                   Msg().N(233, 2).N(10, 4).N(7, 2).N(0, 4).N(5, 4).N(0x40000000, 4)}));
    // The bit arrays are one 32-bit word long. 0x80 has bit 7 set and 0x380 has bits 7, 8 and 9;
    // the same numbers return in the messages that follow.
    fuzz::WriteSeed(dir, "skill_inventory",
                    Compose(0x0F, {Msg().N(212, 2).N(1, 2).N(0x80, 4), Msg().N(220, 2).N(1, 2).N(0x380, 4),
                                   Msg().N(221, 2).N(8, 2).N(2, 4), Msg().N(222, 2).N(9, 2).N(3, 4),
                                   Msg().N(215, 2).N(12, 2).N(7, 2).N(0, 4), Msg().N(223, 2).N(8, 2)}));
    // Message 249 stays last because it takes away agent 11, which message 53 still names.
    fuzz::WriteSeed(dir, "mannequins_party_prefs",
                    Compose(0x65, {Msg().N(135, 2).N(3, 1).N(0x77, 4).N(2, 4).N(11, 4).N(12, 4).N(0, 4).N(0, 4).N(0, 4)
                                       .N(3, 2).N(4, 2).N(0, 2).N(0, 2).N(0, 2).N(5, 1).N(6, 1).N(0, 1).N(0, 1).N(0, 1),
                                   Msg().N(137, 2).N(3, 1).N(0x3F800000, 4).N(0x40000000, 4).N(0x40400000, 4)
                                       .N(0, 4).N(0x3F800000, 4),
                                   Msg().N(136, 2).N(3, 1), Msg().N(53, 2).N(2, 2).N(11, 4),
                                   Msg().N(182, 2).N(6, 2).N(1, 1).N(0, 1).N(0x66, 1).N(1, 1).N(0, 1).N(8, 1),
                                   Msg().N(249, 2).N(11, 4)}));
    // The pattern 0 also exercises the smallest cut value, which LLVMFuzzerTestOneInput raises to
    // 1.
    fuzz::WriteSeed(dir, "unknown_id", Compose(0, {Msg().N(255, 2).N(1, 4)}));
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    // Registered once for the whole process, since each input opens its connection on the same
    // game channel.
    GcGameRegister();
    return 0;
}

// Builds a whole client, feeds it one stream and takes it down again, so that a failing input can
// be replayed on its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    // The low bit is forced on, so the pattern is never zero. An even byte therefore cuts like the
    // odd one above it: 0x12 runs as 0x13.
    const u32 pattern = reader.Byte() | 1;
    // Rest takes what is left after the pattern byte, so the byte has to be read first.
    const fuzz::Bytes cipher = fuzz::GameEncipher(KEY, sizeof(KEY), reader.Rest());

    // A new context for each input keeps the modules' state from leaking into the next. It must be
    // current before Populate, whose calls store into it.
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    // The clock is set to the same second each time, so code that reads it starts alike on every
    // replay.
    TimeSetRealTime(TimeFromSeconds(1), 0);
    // Runs before anything is received, so even the first message finds the players, agents and
    // monster class.
    Populate();
    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, nullptr, nullptr);
    // Without a connection nothing would be tested, so a failure here stops the run instead of
    // passing quietly.
    FUZZ_CHECK(conn);
    // The cuts ignore message boundaries, so a message can arrive in pieces and the decoder has to
    // keep the partial bytes until the next run.
    fuzz::GameReceiveInRuns(conn, cipher, pattern);
    // The connection goes first, so no message can reach the client while its agents are being
    // cleared.
    MsgConnDestroy(conn, false, 0);
    // Needs the context still current, so it comes before PropContextSet(nullptr).
    AgentClearAll(1);
    MissionStateResetTeams();
    // Unset before it is destroyed, so the current context never points at freed memory.
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
