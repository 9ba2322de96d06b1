// The game server's messages to the client state modules as arbitrary byte
// streams: the message layer decodes them by every module table of the
// game channel (items, party, guild, gadgets, trade, chat, and the mission
// client's team table, scores, clock, feats, meters, notices, tournaments and
// observable games), in runs cut by a
// pattern, and hands them to the modules' handlers on a client whose game
// connection is the fuzzed one (so that the trade client's answers go out).
// Whatever the bytes and their order, nothing may crash, fail an assertion
// or grow without bound; a message the client cannot use is logged and
// ignored.
//
// Input: a cut pattern (1 byte; bit 7 puts the player in a game map, where
// the team accessors answer), then the plaintext stream, enciphered here so
// that the fuzzer shapes the messages.
#include "fuzz/fuzz_game_channel.h"
#include "fuzz/fuzz_support.h"

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "net/msg/msgconn.h"
#include "vx/comm/commcli.h"
#include "vx/gadget/gadgetcli.h"
#include "vx/item/itemcli.h"
#include "vx/guild/guildcli.h"
#include "vx/mission/missioncontext.h"
#include "vx/mission/missiondisplay.h"
#include "vx/mission/missionteam.h"
#include "vx/mission/missiontourn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/party/partycli.h"
#include "vx/trade/tradecli.h"

#include <cstring>

namespace {

const u8 KEY[20] = {1, 4, 1, 4, 2, 1, 3, 5, 6, 2, 3, 7, 3, 0, 9, 5, 0, 4, 8, 8};

// Little-endian message bytes.
struct Msg {
    fuzz::Bytes bytes;
    Msg &N(u32 value, unsigned size) {
        fuzz::PutNumber(&bytes, value, size);
        return *this;
    }
    Msg &Text(const char *text) {
        N((u32)strlen(text), 2);
        for (const char *p = text; *p; ++p)
            N((u8)*p, 2);
        return *this;
    }
    Msg &Key(u8 first) {
        for (u32 i = 0; i < 16; ++i)
            N(first + i, 1);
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
    // A whole trade: opened by the partner, items and gold both ways, the
    // results, the partner's changes, the end.
    fuzz::WriteSeed(dir, "trade_session",
                    Compose(0x2B, {Msg().N(0, 2).N(77, 4), Msg().N(3, 2).N(250, 4), Msg().N(4, 2).N(11, 4).N(2, 1),
                                   Msg().N(2, 2).N(0, 1).N(1, 4), Msg().N(1, 2).N(0, 1), Msg().N(1, 2).N(1, 1),
                                   Msg().N(1, 2).N(3, 1), Msg().N(6, 2), Msg().N(7, 2), Msg().N(8, 2),
                                   Msg().N(1, 2).N(2, 1), Msg().N(5, 2).N(78, 4), Msg().N(9, 2)}));
    // Trade messages outside the protocol: results without a session or of
    // no kind, a status other than the offer count.
    fuzz::WriteSeed(dir, "trade_broken",
                    Compose(0x11, {Msg().N(1, 2).N(0, 1), Msg().N(1, 2).N(9, 1), Msg().N(2, 2).N(5, 1).N(3, 4),
                                   Msg().N(5, 2).N(1, 4), Msg().N(1, 2).N(0, 1), Msg().N(1, 2).N(200, 1)}));
    // The chat's forward requests: a slot, the last slot, beyond the ring.
    fuzz::WriteSeed(dir, "chat_forward",
                    Compose(0x07, {Msg().N(265, 2).N(0, 4), Msg().N(265, 2).N(15, 4), Msg().N(265, 2).N(16, 4),
                                   Msg().N(265, 2).N(0xFFFFFFFF, 4)}));
    // One message of each table whose handler is still to come, with
    // counted lists and repeat groups.
    fuzz::WriteSeed(dir, "items",
                    Compose(0x35, {Msg().N(327, 2).N(1, 2).N(0, 1),
                                   Msg().N(357, 2).N(5, 4).N(0x80001234, 4).N(2, 1).N(1, 1).N(3, 2).N(0, 2).N(0, 1)
                                       .N(0x10, 4).N(250, 4).N(7, 4).N(25, 4).Text("Sword").N(2, 1).N(0x00500001, 4)
                                       .N(0x00600002, 4),
                                   Msg().N(321, 2).N(1, 2).N(5, 4).N(2, 2).N(0, 1),
                                   Msg().N(320, 2).N(1, 4).N(2, 2).N(3, 1),
                                   Msg().N(352, 2).N(1, 2).N(1, 1).N(1, 1).N(2, 2).N(3, 1).N(4, 2).N(5, 2).N(6, 2)
                                       .N(7, 2),
                                   Msg().N(359, 2).N(1, 2).N(2, 4).N(3, 2).N(1, 4).N(2, 4).N(3, 4), Msg().N(360, 2)}));
    fuzz::WriteSeed(dir, "party",
                    Compose(0x4C, {Msg().N(472, 2).N(2, 2), Msg().N(465, 2).N(2, 2).N(4, 2).N(3, 1),
                                   Msg().N(473, 2).N(2, 2), Msg().N(440, 2).N(2, 2).N(1, 1),
                                   Msg().N(477, 2).N(2, 2).N(7, 2).N(8, 2).N(1, 1).N(1, 4).N(2, 4).N(3, 4),
                                   Msg().N(483, 2).N(9, 2).N(1, 2).N(2, 1).N(3, 1).N(4, 1).N(5, 1).N(6, 1).Text("t")
                                       .Text("n").N(1, 1).N(2, 1).N(3, 1).N(4, 4),
                                   Msg().N(474, 2).Text("notice"), Msg().N(479, 2).N(1, 1).N(1, 1).Text("x")}));
    // The party's whole round: a build over the own party, members and
    // their flags, invitations, the lock taken and released more often,
    // battles, a build ended without its start, the search's listings and
    // requests, a listing removed twice.
    fuzz::WriteSeed(dir, "party_round",
                    Compose(0x3D, {Msg().N(472, 2).N(5, 2), Msg().N(465, 2).N(5, 2).N(4, 2).N(0, 1),
                                   Msg().N(456, 2).N(5, 2).N(4, 2).N(900, 2).N(1, 1).N(2, 1), Msg().N(473, 2).N(5, 2),
                                   Msg().N(440, 2).N(5, 2).N(1, 1), Msg().N(453, 2).N(0, 2).N(901, 2).Text("h").N(1, 1)
                                       .N(1, 1),
                                   Msg().N(467, 2).N(5, 2).N(4, 2), Msg().N(470, 2).N(5, 2).N(4, 2),
                                   Msg().N(459, 2).N(5, 2), Msg().N(461, 2).N(5, 2), Msg().N(447, 2), Msg().N(448, 2),
                                   Msg().N(448, 2), Msg().N(441, 2).N(3, 1).N(6, 1).Text("b").N(1, 4).N(2, 1).N(7, 4),
                                   Msg().N(445, 2).N(255, 1), Msg().N(473, 2).N(65535, 2),
                                   Msg().N(479, 2).N(2, 1).N(1, 1).Text("n"), Msg().N(479, 2).N(0, 1).N(0, 1).Text(""),
                                   Msg().N(484, 2).N(9, 2), Msg().N(481, 2).N(9, 2).N(9, 2), Msg().N(485, 2).N(9, 2),
                                   Msg().N(485, 2).N(9, 2), Msg().N(488, 2).N(65535, 2).N(1, 1).N(1, 1),
                                   Msg().N(489, 2).N(200, 1), Msg().N(492, 2).N(8, 1)}));
    fuzz::WriteSeed(dir, "guild",
                    Compose(0x5A, {Msg().N(291, 2).N(9, 2).Key(0).Text("Oakward").Text("OAK").N(1, 1).N(1, 1).N(2, 1)
                                       .N(3, 1).N(4, 1).N(5, 1).N(6, 2).N(7, 1).N(1, 1).N(1000, 4).N(4, 1),
                                   Msg().N(283, 2).N(9, 2).Key(0).N(5, 1),
                                   Msg().N(281, 2).N(9, 2).Key(0).N(2, 1).N(1, 4),
                                   Msg().N(306, 2).Text("hello").Text("Ama"), Msg().N(309, 2).N(3, 4).N(0, 1),
                                   Msg().N(284, 2)}));
    // The guild's whole round: guilds in both forms, the own guild, an
    // alliance led by another guild, members with updates in parts (one for
    // a member not held), invitations of every kind and one of no kind, the
    // map guild table over two batches, the announcement, then the own guild
    // cleared twice; messages for guilds and members not held between.
    fuzz::WriteSeed(dir, "guild_round",
                    Compose(0x3B, {Msg().N(291, 2).N(9, 2).Key(0).Text("Oakward").Text("OAK").N(40, 1).N(1, 1)
                                       .N(2, 1).N(3, 1).N(4, 1).N(5, 1).N(6, 2).N(7, 1).N(1, 1).N(1000, 4).N(3, 1),
                                   Msg().N(292, 2).N(4, 2).Key(20).Text("Elmhold").Text("ELM").N(20, 1).N(2, 1)
                                       .N(1, 1).N(2, 1).N(3, 1).N(4, 1).N(5, 1).N(6, 2).N(7, 1).N(1, 1).N(50, 4)
                                       .N(1, 4).N(2, 4).N(3, 4).N(0, 1),
                                   Msg().N(283, 2).N(9, 2).Key(0).N(5, 1),
                                   Msg().N(281, 2).N(4, 2).Key(20).N(3, 1).N(1, 4),
                                   Msg().N(281, 2).N(77, 2).Key(40).N(2, 1).N(1, 4),
                                   Msg().N(298, 2).Text("Ama").Text("").Text("x").Text("t").N(0, 4).N(1, 4).N(2, 4)
                                       .N(1, 4).N(3, 1),
                                   Msg().N(298, 2).Text("Ama").Text("Amalia").Text("").Text("").N(0, 4).N(1, 4)
                                       .N(2, 4).N(1, 4).N(4, 1),
                                   Msg().N(304, 2).N(5, 1), Msg().N(303, 2).N(9, 4).N(2, 4),
                                   Msg().N(301, 2).Text("Nobody"), Msg().N(300, 2).Text("Am"),
                                   Msg().N(301, 2).Text("Ama"), Msg().N(299, 2).Text("Ama"),
                                   Msg().N(299, 2).Text("Ama"), Msg().N(304, 2).N(6, 1),
                                   Msg().N(294, 2).Key(60).Text("G").Text("T").Text("Kit").N(1, 4).N(2, 4).N(0, 1),
                                   Msg().N(294, 2).Key(61).Text("G").Text("T").Text("Kit").N(1, 4).N(2, 4).N(2, 1),
                                   Msg().N(294, 2).Key(62).Text("G").Text("T").Text("Kit").N(1, 4).N(2, 4).N(3, 1),
                                   Msg().N(295, 2).Key(60).N(0, 1),
                                   Msg().N(285, 2).N(30, 2).N(1, 1).N(0, 1).N(5, 4).Text("M").Text("MM").N(1, 1)
                                       .N(2, 1).N(3, 1).N(4, 1).N(5, 1).N(6, 2).N(7, 1),
                                   Msg().N(285, 2).N(10, 2).N(1, 1).N(2, 1).N(5, 4).Text("M").Text("MM").N(1, 1)
                                       .N(2, 1).N(3, 1).N(4, 1).N(5, 1).N(6, 2).N(7, 1),
                                   Msg().N(286, 2).N(1, 4).N(2, 1), Msg().N(290, 2).N(3, 4).Text("event"),
                                   Msg().N(289, 2).N(500, 2).N(1, 4), Msg().N(293, 2).N(9, 2).N(1, 1).N(5, 4),
                                   Msg().N(297, 2).N(0, 2).N(20, 1), Msg().N(305, 2).N(12, 2),
                                   Msg().N(306, 2).Text("notice").Text("Ama"), Msg().N(310, 2).N(4, 4),
                                   Msg().N(282, 2).Key(20), Msg().N(282, 2).Key(0), Msg().N(288, 2).N(9, 1),
                                   Msg().N(284, 2), Msg().N(308, 2), Msg().N(311, 2)}));
    fuzz::WriteSeed(dir, "gadgets",
                    Compose(0x63, {Msg().N(266, 2).N(3, 4).N(1, 4).N(0, 4).N(2, 1).Text("Lever"),
                                   Msg().N(267, 2).N(4, 4),
                                   Msg().N(270, 2).Text("a"), Msg().N(271, 2).N(12, 4),
                                   Msg().N(276, 2).N(7, 2).N(4, 4).N(5, 4), Msg().N(280, 2).N(12, 4).N(0x21, 4)}));
    // The team table and score lines of a game map, with broken team
    // messages (an id in use, data of the other kind or for no party).
    fuzz::WriteSeed(dir, "team_table",
                    Compose(0x85, {Msg().N(435, 2).N(5, 2).N(0xA, 4).N(1, 1).N(2, 1).N(3, 1).Text("Five"),
                                   Msg().N(435, 2).N(7, 2).N(0xA, 4).N(6, 1).N(9, 1).N(1, 1).Text("Seven"),
                                   Msg().N(435, 2).N(5, 2).N(0xB, 4).N(0, 1).N(1, 1).N(1, 1).Text("Again"),
                                   Msg().N(434, 2).N(5, 2).N(1, 4).N(2, 4).Text("Ada"),
                                   Msg().N(434, 2).N(7, 2).N(1, 4).N(2, 4).Text("Bob"),
                                   Msg().N(436, 2).N(7, 2).N(1, 1).N(2, 1).N(3, 1).N(4, 1).N(5, 1).N(6, 2).N(7, 1)
                                       .N(8, 4).N(9, 4).Text("Guild").Text("TAG"),
                                   Msg().N(436, 2).N(0xFFFF, 2).N(1, 1).N(2, 1).N(3, 1).N(4, 1).N(5, 1).N(6, 2)
                                       .N(7, 1).N(8, 4).N(9, 4).Text("G").Text("T"),
                                   Msg().N(428, 2).N(3, 1).N(2, 1).N(10000, 4).Text("a").N(1, 4).Text("").N(2, 4)
                                       .N(3, 1).N(4, 1),
                                   Msg().N(431, 2).N(3, 1).N(50, 4), Msg().N(430, 2).N(3, 1).N(0, 4),
                                   Msg().N(429, 2).N(3, 1), Msg().N(406, 2).N(4, 1).N(0xA, 4),
                                   Msg().N(406, 2).N(200, 1).N(0, 4), Msg().N(279, 2).N(12, 4).N(0xA, 4),
                                   Msg().N(275, 2).N(3, 2).N(0xA, 4)}));
    // The clock, feats, meters and status text, with meters outside the
    // protocol and a status text past its cap.
    Msg feat;
    feat.N(408, 2).N(0x8001, 2).N(1, 1).N(3, 1).N(250, 1).N(5, 4).Text("Feat").N(9, 1);
    for (u32 i = 0; i < 9; ++i)
        feat.Text("s");
    Msg status;
    status.N(437, 2).Text("0123456789012345678901234567890123456789012345678901234567890123456789");
    fuzz::WriteSeed(dir, "mission_displays",
                    Compose(0x13, {Msg().N(391, 2).Text("Clock").N(3, 1).N(5000, 4).N(60000, 4),
                                   Msg().N(390, 2).N(7000, 4), Msg().N(392, 2).N(1, 4),
                                   Msg().N(393, 2).Text("c").N(1, 1), Msg().N(389, 2), feat,
                                   Msg().N(409, 2).N(0x8001, 2).N(3, 1),
                                   Msg().N(422, 2).N(31, 1).Text("m").Text("").N(0xFF, 1).N(1, 4).N(2, 4)
                                       .N(0x3F000000, 4).N(0x7FC00000, 4),
                                   Msg().N(422, 2).N(32, 1).Text("m").Text("d").N(1, 1).N(1, 4).N(2, 4).N(0, 4)
                                       .N(0, 4),
                                   Msg().N(424, 2).N(9, 1).N(1, 1).N(0, 4).N(0, 4).N(0, 4).N(0, 4),
                                   Msg().N(425, 2).N(31, 1).Text("").Text("x"), Msg().N(423, 2).N(31, 1),
                                   Msg().N(423, 2).N(31, 1), status, status, Msg().N(384, 2).N(1, 1),
                                   Msg().N(385, 2), Msg().N(398, 2).Key(1).Text("Ann").N(2, 2).N(3, 2).N(1, 1)
                                       .N(2, 1).N(3, 1),
                                   Msg().N(405, 2).N(1, 2).N(2, 2).N(500, 4), Msg().N(432, 2).N(1, 1),
                                   Msg().N(417, 2).N(300, 2), Msg().N(410, 2).N(2, 1)}));
    // The item client's round: an inventory with its bags, items placed,
    // moved, swapped, a bag item opening a bag and going back into a slot,
    // a bag replaced under its id, resized and removed, an assignment of no
    // number of seconds, details ending in terminators, replacements and the
    // inventory's end, with ids past the table's bound.
    Msg sword;
    sword.N(357, 2).N(6, 4).N(1, 4).N(2, 1).N(0, 1).N(0, 2).N(0, 2).N(0, 1).N(0, 4).N(5, 4).N(0, 4).N(1, 4)
        .Text("s").N(2, 1).N(0xC0000000, 4).N(0xC0000000, 4);
    Msg pouch;
    pouch.N(357, 2).N(7, 4).N(2, 4).N(3, 1).N(0, 1).N(0, 2).N(0, 2).N(0, 1).N(0x4, 4).N(5, 4).N(0, 4).N(3, 4)
        .Text("p").N(0, 1);
    fuzz::WriteSeed(dir, "item_round",
                    Compose(0x2D, {Msg().N(327, 2).N(1, 2).N(0, 1),
                                   Msg().N(322, 2).N(1, 2).N(2, 1).N(0, 1).N(2, 2).N(9, 1).N(0, 4),
                                   Msg().N(322, 2).N(1, 2).N(1, 1).N(0, 1).N(1, 2).N(4, 1).N(0, 4), sword, pouch,
                                   Msg().N(321, 2).N(1, 2).N(6, 4).N(2, 2).N(0, 1),
                                   Msg().N(321, 2).N(1, 2).N(7, 4).N(1, 2).N(1, 1),
                                   Msg().N(334, 2).N(1, 2).N(6, 4).N(1, 2).N(2, 1),
                                   Msg().N(341, 2).N(1, 2).N(6, 4).N(7, 4),
                                   Msg().N(329, 2).N(1, 2).N(1, 1).N(3, 2).N(4, 1).N(7, 4),
                                   Msg().N(343, 2).N(1, 2).N(7, 4).N(1, 2).N(3, 1),
                                   Msg().N(322, 2).N(1, 2).N(1, 1).N(0, 1).N(1, 2).N(2, 1).N(7, 4),
                                   Msg().N(332, 2).N(1, 2).N(1, 2).N(0, 1),
                                   Msg().N(312, 2).N(6, 4).N(3, 2).N(0x7FC00000, 4),
                                   Msg().N(330, 2).N(1, 2).N(0, 1).N(6, 4).N(0x100000, 4),
                                   Msg().N(331, 2).N(1, 2).N(0, 1), Msg().N(340, 2).N(1, 2).N(6, 4),
                                   Msg().N(347, 2).N(6, 4).N(1, 4).N(2, 4).N(3, 4), Msg().N(348, 2).N(1, 1).N(2, 1),
                                   Msg().N(316, 2).N(6, 4).N(30, 4), Msg().N(353, 2).N(8, 4).N(6, 4),
                                   Msg().N(354, 2).N(0x100000, 4).N(1, 4).N(2, 1).N(0, 1).N(0, 2).N(0, 2).N(0, 1)
                                       .N(0, 4).N(0, 4),
                                   Msg().N(337, 2).N(1, 2).N(1, 2), Msg().N(325, 2).N(1, 2),
                                   Msg().N(364, 2).N(1, 2).N(2, 2)}));
    // Tournaments and observable games: a batch with records, side entries
    // and a stage's parties, a batch begun twice and ended twice, records
    // past the bound and missing ones, observable games with and without
    // their list's end.
    // The bytes of a tournament record's field, by its number.
    auto width = [](u32 field) -> unsigned {
        return field <= 8 || field == 19 || field == 22 ? 4 : field >= 14 && field <= 18 ? 2 : 1;
    };
    Msg tournament;
    tournament.N(375, 2).N(3, 4).N(1, 1);
    for (u32 field = 3; field <= 23; ++field)
        tournament.N(field == 23 ? 2 : 0, width(field));
    Msg far;
    far.N(375, 2).N(5000, 4).N(0, 1);
    for (u32 field = 3; field <= 23; ++field)
        far.N(1, width(field));
    Msg stageParty;
    stageParty.N(382, 2).N(0xFFFF, 2).Text("Hawks").Text("HK");
    for (u32 i = 0; i < 17; ++i)
        stageParty.N(i, i == 0 || i == 5 || i == 6 || i == 11 || i == 12 ? 2 : i >= 13 && i <= 15 ? 4 : 1);
    fuzz::WriteSeed(dir, "tournaments",
                    Compose(0x9B, {Msg().N(373, 2), tournament, far, Msg().N(379, 2).N(3, 4).N(2, 2).N(4, 1).Text("s"),
                                   stageParty, Msg().N(383, 2).N(3, 4).N(1, 2).N(2, 1), Msg().N(373, 2),
                                   Msg().N(374, 2), Msg().N(374, 2), Msg().N(381, 2).N(3, 4).N(5, 2).N(1, 1).Text("t"),
                                   Msg().N(377, 2).N(3, 4), Msg().N(380, 2).N(3, 4).N(0, 2), Msg().N(376, 2).N(3, 4),
                                   Msg().N(376, 2).N(3, 4), stageParty, Msg().N(383, 2).N(9, 4).N(0, 2).N(0, 1),
                                   Msg().N(419, 2).N(7, 4).N(1, 2).N(2, 2).N(3, 1).N(4, 1).N(5, 1).N(1, 1).N(1, 1)
                                       .N(2, 1).N(3, 1).N(4, 1).N(5, 1).N(6, 1).N(7, 1).N(8, 2).N(9, 1).Text("g"),
                                   Msg().N(420, 2), Msg().N(419, 2).N(8, 4).N(0, 2).N(0, 2).N(0, 1).N(0, 1).N(0, 1)
                                       .N(0, 1)}));
    fuzz::WriteSeed(dir, "unknown_id", Compose(0, {Msg().N(333, 2).N(1, 4)}));
}

void Discard(void *, const void *, u32) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    GcGameRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const u32 pattern = reader.Byte() | 1;
    const fuzz::Bytes cipher = fuzz::GameEncipher(KEY, sizeof(KEY), reader.Rest());

    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeSetRealTime(TimeFromSeconds(1), 0);
    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Discard, nullptr);
    FUZZ_CHECK(conn);
    GcGameTestAdopt(conn);
    // A few stored chat texts for the forward requests to find.
    CommCliSendChat(u"%one", 0);
    CommCliSendChat(u"/two", 0);
    if (MissionCliContext *mission = MissionCliGetContext())
        if (pattern & 0x80)
            mission->m_mapKind = MISSION_MAP_GAME;
    fuzz::GameReceiveInRuns(conn, cipher, pattern);
    // The tables the server grows stay bounded, and their readers answer.
    if (MissionCliContext *mission = MissionCliGetContext()) {
        const MissionDisplays &displays = mission->m_displays;
        FUZZ_CHECK(displays.meterList.Count() <= MISSION_METERS);
        FUZZ_CHECK(displays.status.Count() <= MISSION_STATUS_TEXT_MAX);
        FUZZ_CHECK(mission->m_teams.byId.Count() <= 0x10000);
        FUZZ_CHECK(mission->m_teams.scores.Count() <= 0x100);
        u32 value = 0;
        MissionCliClockGetTime(&value);
        MissionCliProgressAdvance(0.5f);
        for (u32 id = 0; id < MISSION_METERS; ++id) {
            MissionMeterInfo info;
            if (MissionCliProgressGet(id, &info))
                FUZZ_CHECK(!(info.position < 0.0f) && !(info.position > 1.0f));
        }
        CArray<u32> tokens;
        MissionCliGetTeams(&tokens);
        FUZZ_CHECK(tokens.Count() == MissionCliGetTeamTableCount());
        for (u32 token : tokens) {
            // Party 0 reads as "none" here, as the accessor's callers take it.
            const u32 party = MissionCliGetTeamPartyId(token, 0);
            MissionCliGetPartyName(party);
            MissionCliGetPartyValue(party);
            MissionCliGetPartyGuildEmblem(party);
        }
        for (u32 index = 0; index < 4; ++index)
            MissionCliScoreGetTime(index);
    }
    if (MissionCliContext *mission = MissionCliGetContext()) {
        // The tournament tables stay below their bound and the transfers
        // below their cap; the readers answer.
        const MissionTourn &tourn = mission->m_tourn;
        for (const MissionTournTable &table : tourn.tables)
            FUZZ_CHECK(table.records.Count() <= MISSION_TOURN_RECORDS_MAX);
        FUZZ_CHECK(tourn.pendingParties.Count() <= MISSION_TOURN_PENDING_MAX);
        FUZZ_CHECK(tourn.observePending.Count() <= MISSION_TOURN_PENDING_MAX);
        FUZZ_CHECK(tourn.sides.Count() <= MISSION_TOURN_PENDING_MAX);
        u32 cursor = 0, seen = 0;
        while (const MissionTournRecord *record = MissionCliTournEnum(&cursor)) {
            ++seen;
            MissionCliTournGetPartyCount(record->index, 0);
            MissionCliTournRequestStage(record->index, 0);
        }
        FUZZ_CHECK(seen == MissionCliTournGetCount());
        MissionCliTournRefreshNotice();
        for (u32 n = 0; n < MissionCliGetObservableCount(); ++n)
            FUZZ_CHECK(MissionCliFindObservableGame(MissionCliGetObserveEntry(n)->gameKey));
    }
    if (GadgetCliContext *gadgets = GadgetCliGetContext()) {
        FUZZ_CHECK(gadgets->types.Count() <= GADGET_TYPES_MAX);
        FUZZ_CHECK(gadgets->dialogText.Count() <= GADGET_DIALOG_TEXT_MAX);
    }
    // Every item the bags hold points back at its bag and slot, every placed
    // item is in the slot it names, and the item table never grew to a
    // refused id.
    if (ItemCliContext *items = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM)) {
        FUZZ_CHECK(items->itemTable.Count() <= ITEM_ID_LIMIT);
        for (ItemClient::CBag *bag : items->bagTable.m_bagArray) {
            if (!bag)
                continue;
            for (u32 slot = 0; slot < bag->SlotCount(); ++slot) {
                if (const ItemClient::CItem *held = bag->slots[slot])
                    FUZZ_CHECK(held->container == bag && held->slot == slot);
            }
        }
        for (u32 id = 0; id < items->itemTable.Count(); ++id) {
            const ItemClient::CItem *item = items->itemTable.Get(id);
            if (item && item->container)
                FUZZ_CHECK(item->slot < item->container->SlotCount() && item->container->slots[item->slot] == item);
        }
    }
    u32 count = 0;
    TradeCliGetPartnerOffer(&count, nullptr);
    FUZZ_CHECK(count <= TRADE_OFFER_MAX_ITEMS);
    // The party's ids stay u16 and the lock count never went below 0.
    FUZZ_CHECK(PartyCliGetPartyId() <= 0xFFFF);
    FUZZ_CHECK(PartyCliGetMembershipLockCount() < 0x80000000u);
    u32 cursor = 0;
    while (const PartyListing *listing = PartyCliSearchNext(&cursor))
        FUZZ_CHECK(listing->listingId <= 0xFFFF);
    // The guild's indexes and counts agree with what its readers find.
    FUZZ_CHECK(GuildCliGetPlayerRank() < GUILD_RANKS);
    u32 full = 0;
    cursor = 0;
    while (const GuildMember *member = GuildCliEnumMembers(&cursor)) {
        FUZZ_CHECK(member->index && GuildCliFindMember(member->index) == member);
        FUZZ_CHECK(member->rank < GUILD_RANKS);
        full += member->rank >= 3;
    }
    FUZZ_CHECK(GuildCliGetMemberCount() == full);
    u32 invitations = 0;
    cursor = 0;
    while (const GuildInvitation *invitation = GuildCliNextInvitation(&cursor)) {
        FUZZ_CHECK(invitation->kind < GUILD_INVITE_KINDS);
        ++invitations;
    }
    FUZZ_CHECK(invitations == GuildCliGetInvitationCount(0) + GuildCliGetInvitationCount(1) +
                                  GuildCliGetInvitationCount(2));
    for (const GuildAllianceEntry *entry = GuildCliNextAlliance(nullptr); entry; entry = GuildCliNextAlliance(entry))
        GuildCliGetAllianceState(entry->guildId);
    u32 faction = 0, points = 0;
    GuildCliGetFactionPoints(&faction, &points);
    GuildCliReset();
    PartyCliReset();
    TradeCliReset();
    CommCliReset();
    GcGameTestAdopt(nullptr);
    MsgConnDestroy(conn, false, 0);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
