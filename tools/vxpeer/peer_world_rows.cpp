// The test peer's copy of the character, account and map rows (see
// peer_world_rows.h).
#include "tools/vxpeer/peer_world_rows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Each row as the id, its definition words in hexadecimal, then after '|'
// one name per definition word; ":f" marks an integer word that carries a
// float, ":c" a text that is coded text.
const char *const SERVER_ROWS[] = {
    // Account name record and values, announcement, server message.
    "49 0x2017 0x404 0x404 0x404 0x404 0x404 0x404 | name value1 value2 value3 value4 value5 value6",
    "50 0x2017 | name",
    "51 0x404 0x404 0x404 0x404 0x404 0x404 | value1 value2 value3 value4 value5 value6",
    "52 0x4017 | text",
    "61 0x817 0x8017 0x104 0x404 | text1 text2 a b",
    // Monster classes, players, client flags.
    "86 0x404 0x404 0x404 0x404 0x404 0x404 0x104 0x104 0x817 | index word1 word2 word3 word4 word5 a b name:c",
    "87 0x404 0x82b 0x6 | index count composite",
    "88 0x404 0x2017 | player name",
    "89 0x404 0x10 0x404 0x104 0x404 0x404 0x2017 | player agent appearance a b c name",
    "91 0x404 | flags",
    // Chat: the text in pieces, then who said it on which channel.
    "93 0x7a17 | text:c",
    "94 0x204 0x104 | player channel",
    "95 0x10 0x104 0x817 | agent channel text",
    "96 0x104 0x2017 0x617 | channel name text",
    "97 0x204 0x104 | player channel",
    // Hints, notice values and records, dialog texts.
    "122 0x404 0x817 0x404 0x404 0x404 | hint text a b c",
    "123 0x404 | value",
    "126 0x104 0x8017 0x404 0x404 | a text b c",
    "128 0x7a17 | text:c",
    "129 0x10 | agent",
    // Mannequins: dressed, taken away, placed.
    ("135 0x104 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x204 0x204 0x204 0x204 0x204 0x104 0x104 0x104 0x104 "
     "0x104 | index appearance count item1 item2 item3 item4 item5 colour1 colour2 colour3 colour4 colour5 byte1 "
     "byte2 byte3 byte4 byte5"),
    "136 0x104 | index",
    "137 0x104 0x3 0x12 | index position facing",
    // Per-agent extras.
    "155 0x10 0x404 | agent a",
    "156 0x10 0x2017 | agent name:c",
    "159 0x10 0x2017 0x104 0x7a17 | agent name a text:c",
    "171 0x10 0x404 0x404 | agent team a",
    "175 0x10 0x404 | agent index",
    "176 0x2017 | name:c",
    "243 0x404 | token",
    // The character agents' updates: values and floats by type (with the
    // agent they come from), equipment, attack speed, status, removal and
    // the visual requests.
    "54 0x10 0x404 0x404 | agent interval:f modifier:f",
    "62 0x10 | agent",
    "72 0x10 0x104 | agent show",
    "92 0x10 0x10 0x404 | agent target marker",
    "109 0x10 0x404 0x404 | agent item0 item1",
    ("110 0x10 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 | agent item0 item1 item2 item3 item4 item5 "
     "item6 item7 item8"),
    "111 0x10 0x404 0x404 | agent prop item",
    "113 0x10 | agent",
    "148 0x10 0x404 | agent value",
    "158 0x10 0x404 0x404 | agent fraction:f rate:f",
    "160 0x404 0x10 0x404 | type agent value",
    "161 0x404 0x10 0x10 0x404 | type agent source value",
    "162 0x12 0x204 0x10 0x204 0x104 0x104 | point plane effect value duration tint",
    "163 0x404 0x10 0x404 | type agent value:f",
    "164 0x404 0x10 0x10 0x404 | type agent source value:f",
    "165 0x10 0x12 0x204 0x404 0x404 0x404 0x104 | agent point plane time:f effect landing c",
    "166 0x10 0x7a17 | agent text:c",
    "167 0x10 0x104 0x104 | agent primary secondary",
    "168 0x10 0x404 0x404 | agent landing value",
    "170 0x10 0x404 | agent file",
    "173 0x10 0x104 | agent flag",
    "174 0x404 0x104 | value flag",
    "191 0x10 | agent",
    "241 0x10 0x404 | agent status",
    "242 0x10 0x404 | agent status",
    "249 0x10 | agent",
    "254 0x2017 0x104 | text a",
    // Challenges, the explored map, markers, mission and extra bits, the
    // server's preload and point sound requests.
    "73 0x404 0x12 0x204 0x204 0x404 0x817 0x817 0x817 0x204 | id point plane map flags name text2 text3 value",
    "74 0x404 | id",
    "75 0x402b 0x6 | count bits",
    "76 0x404 0x8017 0x8017 | id desc desc2",
    "77 0x404 0x12 0x204 0x204 | id point plane map",
    "80 0x404 0x404 0x817 0x817 0x817 0x204 | id flags name text2 text3 value",
    "81 0x404 0x12 0x204 0x204 | id point plane map",
    "82 0x404 | id",
    "83 0x404 0x12 0x204 0x204 | id point plane map",
    "84 0x404 0x8017 | id desc2",
    "103 0x12 0x204 | point plane",
    "106 0x404 | file",
    "138 0x402b 0x6 | count data",
    "139 0x404 0x404 0x404 | width height total",
    "140 0x404 0x404 | x:f y:f",
    "141 0x404 0x12 0x204 0x104 0x404 0x404 0x817 | id point plane a b c text",
    "143 0x404 | id",
    "144 0x404 0x104 | id value",
    "145 0x404 0x404 | id value",
    ("149 0x202b 0x6 0x202b 0x6 0x202b 0x6 0x202b 0x6 0x202b 0x6 | count1 bits1 count2 bits2 count3 bits3 count4 "
     "bits4 count5 bits5"),
    "150 0x204 0x404 | mission flags",
    "154 0x204 0x104 | mission a",
    "169 0x12 0x204 0x404 | point plane file",
    "251 0x202b 0x6 | count bits",
    "252 0x204 0x404 0x404 | bit a b",
    // Stats, faction maxima, visibility, titles and tiers, single values.
    ("234 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 | stat1 stat2 "
     "stat3 stat4 stat5 stat6 stat7 stat8 stat9 stat10 stat11 stat12 stat13 stat14 stat15"),
    "235 0x404 | a",
    "236 0x404 | a",
    "237 0x404 | a",
    "238 0x404 | a",
    "239 0x404 0x404 | stat delta",
    "240 0x404 0x404 | bits mask",
    "244 0x404 0x404 0x404 0x817 | index a b text:c",
    "245 0x204 0x404 | player value",
    "246 0x404 0x404 | index a",
    ("247 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x817 0x817 | index value1 value2 value3 value4 "
     "value5 value6 value7 value8 name description"),
    "253 0x404 0x404 | a b",
    "112 0x104 | value",
    "124 0x404 | value",
    "125 0x404 | value",
    // The dialog with its partner, the lists, records and score words and
    // their releases, named values, quests, the reset, window openers and
    // display requests.
    "197 0x10 | agent",
    "196 0x104 0x404 | kind value",
    "198 0x104 0x7a17 | kind text:c",
    "199 0x104 0x404 | kind value",
    "200 0x104 0x404 0x102b 0x6 | kind value count values",
    "201 0x104 0x404 0x404 | kind a b",
    "202 0x104 0x104 | kind a",
    "203 0x104 0x404 | kind f:f",
    "204 0x104 | kind",
    "205 0x104 | kind",
    "206 0x104 0x404 0x104 0x104 | kind a b c",
    "207 0x404 0x404 | first second",
    "132 0x102b 0x6 | count values",
    "216 0x82b 0x6 | count values",
    "217 0x42b 0x6 | count values",
    "250 0x102b 0x6 | count values",
    "225 0x104 0x102b 0x6 | flag count values",
    "133 0x104 | value",
    "134 0x104 | value",
    "226 0x104 | value",
    "213 |",
    "214 |",
    "153 0x104 0x404 0x404 0x404 | value a b c",
    "152 0x104 0x8017 | value text",
    "192 0x402b 0x6 | count words",
    "194 0x404 0x404 | slices mask",
    "195 0x404 0x404 | slice mask",
    "185 |",
    "186 0x8017 0x404 | text value",
    "187 |",
    "188 0x404 0x404 0x8017 | id flags text",
    "189 0x404 | id",
    "190 0x404 0x8017 | id text",
    "172 |",
    "131 0x10 0x104 0x404 | agent kind value",
    "130 0x10 0x204 | agent skill",
    "69 0x404 0x404 | f1:f f2:f",
    "70 0x404 0x404 0x10 | f1:f f2:f agent",
    "71 0x404 0x404 0x12 0x204 | f1:f f2:f point plane",
    "78 0x404 0x404 0x404 | a b c",
    "108 0x404 0x404 0x404 | a b c",
    "151 0x404 0x404 0x404 0x404 0x404 | a b c d e",
    "107 0x104 0x404 | a value",
    "146 0x204 0x404 0x102b 0x6 | a b count knots",
    "147 0x404 0x404 | point value",
    "193 0x404 0x404 0x404 0x8017 0x8017 | a b c text1 text2",
    "224 0x10 0x404 | agent value",
    "248 0x404 0x404 | first second",
    // The modules' messages: attributes, buffs, heroes and pets, the skill
    // bars, professions, morale, follow links, the skill inventory,
    // mannequins, a player's agent for the party, the character's stored
    // preferences.
    "55 0x10 0x404 | agent sequence",
    "56 0x10 0x104 0x104 | agent available total",
    "57 0x10 0x104 | agent available",
    "58 0x10 0x104 | agent total",
    "59 0x10 0x302b 0x6 | agent count values",
    "60 0x10 0x104 0x104 0x104 | agent attribute base value",
    "63 0x10 0x10 0x204 0x404 0x404 | agent source skill value buff",
    "64 0x10 0x404 | agent buff",
    "65 0x10 0x10 0x204 0x404 0x404 | agent source skill value buff",
    "66 0x10 0x204 0x404 0x404 0x404 | agent skill value buff duration:f",
    "67 0x10 0x404 0x404 0x404 | agent value buff duration:f",
    "68 0x10 0x404 | agent buff",
    "98 0x10 0x404 | agent mode",
    "99 0x10 0x10 | agent target",
    "100 0x10 0x104 0x104 | agent key on",
    "101 0x10 0x104 | agent bits",
    "102 0x10 0x12 0x204 | agent point plane",
    "104 0x10 0x204 0x404 | agent skill copy",
    "105 0x10 | agent",
    "114 0x204 0x10 0x404 0x404 | hero agent inventory mode",
    "115 0x204 0x104 0x104 0x104 0x404 0x404 0x104 0x104 | hero level primary secondary skeleton composite value disabled",
    ("116 0x204 0x104 0x104 0x104 0x404 0x404 0x104 0x104 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 0x404 "
     "0x404 0x2017 | hero level primary secondary skeleton composite value disabled custom word1 word2 word3 word4 "
     "word5 word6 word7 word8 word9 word10 name"),
    "117 0x10 | agent",
    "118 0x204 | hero",
    "119 0x204 | hero",
    "121 0x204 0x404 | hero composite",
    "157 0x10 0x404 | agent morale",
    "177 0x204 0x104 | player state",
    "178 0x204 0x204 | player followed",
    "179 0x10 0x10 0x2017 0x404 0x404 0x404 | agent owner name a b mode",
    "180 0x10 | agent",
    "181 0x10 0x2017 | agent name",
    "182 0x1000b 0x6 | count data",
    "183 0x10 0x404 | agent bits",
    "184 0x10 0x104 0x104 0x104 | agent primary secondary flag",
    "53 0x204 0x10 | player agent",
    "208 0x10 0x404 | agent amount",
    "209 0x10 | agent",
    "210 0x10 0x204 0x404 0x404 | agent skill copy value",
    "211 0x10 0x204 0x404 | agent skill copy",
    "212 0x802b 0x6 | count bits",
    "215 0x204 0x204 0x404 | target source copy",
    "218 0x10 0x104 0x204 0x404 | agent key skill copy",
    "219 0x10 0x82b 0x6 0x82b 0x6 0x104 | agent count skills count copies create",
    "220 0x802b 0x6 | count bits",
    "221 0x204 0x404 | skill copies",
    "222 0x204 0x404 | skill copies",
    "223 0x204 | skill",
    "227 0x10 0x204 0x404 | agent skill copy",
    "228 0x10 0x204 0x404 | agent skill copy",
    "229 0x10 0x204 0x404 | agent skill copy",
    "230 0x10 0x204 0x404 0x404 | agent skill copy seconds",
    "231 0x10 0x204 0x404 | agent skill copy",
    "232 0x10 0x204 0x404 | agent skill copy",
    "233 0x10 0x204 0x404 0x404 0x404 | agent skill copy total remaining:f",
    // The account's messages: features, flag bits, PvP unlocks with their
    // data words (one at a time, or a full list ended by 28), unlocked
    // skills, promotions and a notice.
    "16 0x204 0x204 0x204 | feature total used",
    "17 0x104 | bit",
    "18 0x204 | unlock",
    "19 0x204 | skill",
    "20 0x104 | promotion",
    "21 0x104 0x404 0x404 | promotion countdown offer",
    "22 0x104 0x404 | promotion countdown",
    "23 0x7a17 | text",
    "24 0x104 0x104 0x404 0x404 0x104 | bit a b c silent",
    "25 0x82b 0x6 | count words",
    "26 0x204 0x104 0x400c 0x404 | unlock silent count words",
    "27 0x204 0x400c 0x404 | unlock count words",
    "28 |",
    "29 0x204 0x104 | skill silent",
    "30 0x802b 0x6 | count words",
    // Cinematics: the end at once, skip votes, a group run, a start without
    // statements, a character token's binding, the start, the script in
    // pieces (an empty one ends it) and the end requested.
    "256 |",
    "257 0x104 0x104 | votes players",
    "258 0x104 | group",
    "259 0x104 | hideSkip",
    "260 0x404 0x204 0x5017 | token agent name:c",
    "261 |",
    "262 0x4000b 0x6 | count data",
    "263 |",
    // The map information on entering a game server.
    ("426 0x404 0x204 0x104 0x404 0x104 0x104 0x404 0x12 0x204 0x104 0x104 0x1417 0x805 | player map kind district "
     "language observer file start unused heading value name time"),
    // The mission client's: the map information that asks for the ready
    // request, the player flags, the chapter masks, a configuration value
    // (integer table B), the outpost's resume start, a redirect to another
    // game server; the manifests: a phase, its data, the completion, the
    // version check; the communication client's forward request.
    "415 0x404 0x204 0x104 0x404 0x104 0x104 | player map kind district language observer",
    "372 0x104 | flags",
    "386 0x104 0x104 0x104 0x104 | mask0 mask1 mask2 mask3",
    "396 0x8017 0x404 | name value",
    "404 |",
    // Character creation: connected, the created character (id, name,
    // value, summary).
    "400 |",
    "398 0x1005 0x1417 0x214 0x4000b 0x6 | id name value count summary",
    "427 0x1805 0x404 0x104 0x204 0x104 0x404 | record type region map explorable value",
    "414 0x104 | phase",
    "412 0x4000b 0x6 | count data",
    "413 0x104 0x204 0x404 | type mission version",
    "421 0x100c 0x204 0x404 | count mission version",
    "265 0x404 | index",
    // The item client's: an inventory, a bag, an item placed into a bag
    // slot, an item's summary with its details, the gold carried, a weapon
    // set.
    "327 0x214 0x104 | inventory other",
    "322 0x214 0x104 0x104 0x214 0x104 0x424 | inventory type bagslot bag slots item",
    "321 0x214 0x424 0x214 0x104 | inventory item bag slot",
    ("357 0x424 0x424 0x104 0x104 0x214 0x214 0x104 0x424 0x424 0x424 0x424 0x4017 0x400c 0x424 | item file type "
     "variant dye formula level flags value detail quantity name:c count codes"),
    "323 0x214 0x424 | inventory gold",
    "330 0x214 0x104 0x424 0x424 | inventory set main off",
    // An item taken out of its slot, and an item replaced by a new one.
    "336 0x214 0x424 | inventory item",
    // The trade's goods changing hands: a stack's new quantity, the gold
    // carried taken.
    "316 0x424 0x424 | item quantity",
    "338 0x214 0x424 | inventory gold",
    // The trade client's: an incoming trade, a request's result, the offer
    // count, the partner's gold (its offer submitted) and items, an outgoing
    // trade, the partner declining, taking its offer back and clearing it,
    // the trade completed.
    "0 0x404 | partner",
    "1 0x104 | result",
    "2 0x104 0x404 | status count",
    "3 0x404 | gold",
    "4 0x404 0x104 | item quantity",
    "5 0x404 | partner",
    "6 |",
    "7 |",
    "8 |",
    "9 |",
    "353 0x424 0x424 | new old",
    // The mission client's progress meter (the mission HUD's world-progress).
    "422 0x104 0x7a17 0x7a17 0x104 0x404 0x404 0x404 0x404 | id name description value colour colour2 rate position",
    // The gadget client's: a gadget type.
    "266 0x404 0x404 0x404 0x104 0x2017 | type model flags scale name",
    // The party client's: the own party, battles, the lock, notices and
    // refusals, henchmen, heroes, invitations, players, a party's build,
    // the battle state and answers, the party search's listings and
    // requests (the selection lists of 477 are not sent).
    "440 0x204 0x104 | party leader",
    "441 0x104 0x104 0x2017 0x404 0x104 0x404 | index type name first second tournament",
    "442 |",
    "443 0x104 0x104 0x2017 0x404 0x104 0x404 | index type name first second tournament",
    "444 |",
    "445 0x104 | index",
    "446 0x104 | reason",
    "447 |",
    "448 |",
    "449 0x204 0x104 0x7a17 | value on notice",
    "450 0x104 | reason",
    "451 0x404 | options",
    "452 0x104 | mode",
    "453 0x204 0x204 0x1417 0x104 0x104 | party agent name first second",
    "454 0x204 0x204 | party agent",
    "455 0x204 | party",
    "456 0x204 0x204 0x204 0x104 0x104 | party owner agent first second",
    "457 0x204 0x204 0x204 | party value agent",
    "458 0x204 | party",
    "459 0x204 | party",
    "460 0x204 | party",
    "461 0x204 | party",
    "462 0x204 | party",
    "463 0x204 | party",
    "464 0x104 | leader",
    "465 0x204 0x204 0x104 | party player flags",
    "466 0x204 0x204 | party player",
    "467 0x204 0x204 | party player",
    "468 0x204 0x204 | party player",
    "469 0x204 0x204 | party player",
    "470 0x204 0x204 | party player",
    "471 0x204 0x204 0x104 | party player on",
    "472 0x204 | party",
    "473 0x204 | party",
    "474 0x7a17 | text",
    "475 |",
    "476 0x104 | reason",
    "478 |",
    "479 0x104 0x104 0x7a17 | state second notice",
    "480 0x204 0x104 | party value",
    "481 0x204 0x204 | from to",
    "482 0x204 0x204 | from to",
    ("483 0x204 0x204 0x104 0x104 0x104 0x104 0x104 0x2017 0x1417 0x104 0x104 0x104 0x404 | listing first third "
     "fourth fifth type second text name a b c d"),
    "484 0x204 | listing",
    "485 0x204 | listing",
    "486 0x204 0x104 0x104 | listing fourth fifth",
    "488 0x204 0x104 0x104 | listing type second",
    "489 0x104 | reason",
    "490 0x7a17 | text",
    "491 0x104 | notice",
    "492 0x104 | notice",
    // The guild's: the player's own guild, and a guild's short description.
    "283 0x204 0x1005 0x104 | guild key rank",
    ("291 0x204 0x1005 0x2017 0x617 0x104 0x104 0x104 0x104 0x104 0x104 0x204 0x104 0x104 0x404 0x104 | guild key "
     "name tag status colour1 colour2 colour3 shape pattern emblem style faction value flags"),
    // A guild request's result, for the cookie it carried.
    "309 0x404 0x104 | cookie result",
};

const char *const CLIENT_ROWS[] = {
    // The ready request: in a PvP game without fields, else the text and
    // the second language.
    "144 |",
    "153 0x104 0x104 | language second",
    "14 0x10 0x404 0x404 | agent sequence attribute",
    "16 0x10 0x404 0x404 | agent sequence attribute",
    "17 0x10 0x102b 0x6 0x102b 0x6 | agent count attributes count ranks",
    "18 0x404 | challenge",
    "19 0x404 | challenge",
    "20 |",
    "22 0x404 0x104 | challenge noPosition",
    "23 0x10 0x404 | agent mode",
    "24 0x10 0x10 | agent target",
    "25 0x10 | agent",
    "26 0x404 | a",
    "27 0x10 0x404 | agent hotKey",
    "29 0x10 0x12 0x404 | agent point plane",
    "30 0x12 0x404 | point plane",
    "31 0x10 0x404 0x404 0x10 | agent skill copy target",
    "32 0x10 0x404 0x404 | agent skill copy",
    "33 0x204 | hero",
    "34 0x204 | hero",
    "35 0x104 | a",
    "36 0x10 0x404 | agent a",
    "37 0x10 0x404 | agent a",
    "38 0x104 0x10 | kind agent",
    "43 0x10 0x404 | agent a",
    "44 0x10 0x404 0x404 | agent a b",
    "45 0x10 0x104 | agent a",
    "46 0x10 0x404 0x404 0x104 | skill copy target flag",
    "47 |",
    "48 0x404 | a",
    "49 0x404 | a",
    "50 0x404 0x102b 0x6 | a count knots",
    "51 0x404 0x104 | value flag",
    "53 |",
    "54 0x404 | a",
    "55 0x404 | item",
    "56 0x10 0x404 | agent a",
    "57 0x104 | slot",
    "58 0x10 | agent",
    "59 0x404 0x104 0x42b 0x6 | a b count items",
    "60 0x404 0x104 0x404 | a b c",
    "61 0x404 0x2017 0x617 | value name tag",
    "62 0x404 0x42b 0x6 | a count values",
    "63 0x404 0x104 0x104 0x104 0x104 0x104 0x204 0x104 | a b1 b2 b3 b4 b5 c d",
    "64 0x10 0x104 | agent a",
    "65 0x404 0x42b 0x6 | a count values",
    "66 0x404 | choice",
    "67 0x404 | a",
    "68 0x12 0x404 0x12 0x404 | point plane vector facing",
    "69 0x12 0x404 | point plane",
    "70 0x10 0x104 | agent a",
    "71 0x404 0x404 | angle:f rate:f",
    "72 0x10 0x104 | agent a",
    "73 0x10 | agent",
    "74 0x104 | a",
    "75 0x404 | a",
    "76 0x1000b 0x6 | bytes data",
    "77 0x404 0x404 0x10 0x104 | skill copy target flag",
    "78 0x12 0x404 | point plane",
    "79 0x12 0x404 | point plane",
    "80 0x10 | agent",
    "81 0x104 0x404 0x102b 0x6 0x404 0x102b 0x6 | service a count giveItems b count receiveItems",
    "82 0x104 | a",
    "83 0x104 0x104 0x404 0x102b 0x6 0x404 0x102b 0x6 | service flag a count giveItems b count receiveItems",
    ("84 0x104 0x404 0x102b 0x6 0x100b 0x6 0x404 0x102b 0x6 0x100b 0x6 | service a count giveItems count "
     "giveAmounts b count receiveItems count receiveAmounts"),
    "85 0x104 0x7a17 | value text",
    "86 0x104 0x204 0x104 | a b c",
    "87 0x10 0x104 0x204 0x104 | agent a b c",
    "88 0x10 0x104 | agent a",
    "89 0x10 0x404 | agent a",
    "90 0x404 | a",
    "91 0x404 0x404 0x104 0x104 0x104 0x104 0x104 | a b c1 c2 c3 c4 c5",
    "92 0x404 | a",
    "93 0x204 0x404 | hero appearance",
    "94 0x404 0x404 | a b",
    "95 0x404 | a",
    "96 |",
    "97 |",
    "98 0x404 | a",
    "99 0x10 0x404 0x404 0x404 | agent hotKey skill copy",
    "100 0x10 0x82b 0x6 | agent count skills",
    "101 0x10 0x404 0x404 0x404 0x404 | agent skill1 copy1 skill2 copy2",
    "102 0x10 0x404 0x404 0x404 | agent skill copy hotKey",
    "103 0x104 0x104 | a b",
    "104 0x2017 | text",
    "105 0x2017 0x104 | text a",
    "200 0x2017 0x104 | text vote",
    // The cinematic skip request.
    "106 |",
    // The communication client's chat line or command.
    "107 0x404 0x8a17 | agent text",
    // The mission client's requests besides the ready request: manifest
    // done, creation answer, character name, map load failed, feat,
    // observe, observable games, map loaded after a change, mission mask,
    // a mission's manifest, the two languages, tournament stage.
    "143 |",
    "145 |",
    "146 0x1417 0x805 | name data",
    // The item client's slot colour of character creation.
    "139 0x104 0x104 | slot color",
    "147 |",
    "148 0x204 0x104 | group key",
    "149 0x404 | game",
    "151 |",
    "152 0x1005 | machine",
    "154 0x700b 0x6 | count mask",
    "155 0x204 | mission",
    "156 0x104 | language",
    "157 0x104 | language",
    "158 0x404 0x204 0x104 | tournament stage state",
    // The trade client's: the answer to an incoming trade, cancel, add an
    // item, submit the offer with its gold, take the acceptance back, remove
    // an item, take the offer back, accept.
    "0 0x404 | partner",
    "1 |",
    "2 0x404 0x104 | item quantity",
    "3 0x404 | gold",
    "4 |",
    "5 0x404 0x104 | item quantity",
    "6 |",
    "7 |",
    // The guild client's requests, each with the window's cookie first.
    "187 0x404 0x1417 | cookie name",
    "188 0x404 0x1417 | cookie name",
    "189 0x404 0x2017 0x104 | cookie guild kind",
    "190 0x404 0x1005 0x104 | cookie key kind",
    "191 0x404 0x1005 0x104 | cookie key kind",
    "192 0x404 0x1417 | cookie name",
    "193 0x404 0x204 | cookie guild",
    "194 0x404 0x1417 | cookie name",
    "195 0x404 | cookie",
    "196 0x404 | cookie",
    "197 0x404 0x1417 | cookie name",
    "198 0x404 0x10017 | cookie text",
    "199 0x404 0x104 0x2017 | cookie kind guild",
    // The party client's requests: start and cancel, the selection lists,
    // the mode, invitations, leaving, battles, kicks, the party search, the
    // player flag and the travels.
    "160 |",
    "161 |",
    "162 |",
    "163 0x104 | mode",
    "164 0x204 | party",
    "165 0x204 | party",
    "166 0x204 | party",
    "167 0x204 | agent",
    "168 0x204 | player",
    "169 0x1417 | name",
    "170 |",
    "171 |",
    "172 0x104 0x4017 | battle text",
    "173 0x104 | value",
    "174 0x204 0x404 0x104 | map value value2",
    "175 |",
    "176 0x204 | agent",
    "177 0x204 | player",
    "178 0x104 0x2017 0x204 | type text listing",
    "179 |",
    "180 0x204 | listing",
    "181 0x204 | listing",
    "182 0x104 | type",
    "183 0x104 | on",
    "184 0x1005 0x104 | key value",
    "185 0x204 0x104 0x204 0x104 0x104 | map region district language value",
    "186 0x104 | value",
};

const u32 NOTICE_IDS[] = {49, 50, 51, 52, 61, 95, 96, 97, 122, 123, 126, 128, 129, 159, 254};

[[noreturn]] void Broken(const char *text) {
    fprintf(stderr, "vxpeer: bad row of its world tables: %s\n", text);
    abort();
}

PeerWorldRow Parse(const char *text) {
    PeerWorldRow row;
    const char *bar = strchr(text, '|');
    if (!bar)
        Broken(text);
    std::istringstream numbers(std::string(text, bar));
    std::string word;
    while (numbers >> word)
        row.cmds.push_back((u32)strtoul(word.c_str(), nullptr, 0));
    std::istringstream names(bar + 1);
    while (names >> word)
        row.names.push_back(word);
    if (row.cmds.empty() || row.names.size() + 1 != row.cmds.size())
        Broken(text);
    for (size_t i = 1; i < row.cmds.size(); ++i) {
        const std::string &name = row.names[i - 1];
        const bool isFloat = name.size() > 2 && name.compare(name.size() - 2, 2, ":f") == 0;
        const bool isCoded = name.size() > 2 && name.compare(name.size() - 2, 2, ":c") == 0;
        switch (MSG_FIELD_TYPE_GET(row.cmds[i])) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT:
            row.words += isFloat ? 'f' : 'u';
            break;
        case MSG_FIELD_DWORDS_1:
        case MSG_FIELD_DWORDS_2:
        case MSG_FIELD_DWORDS_3:
            row.words.append(MSG_FIELD_TYPE_GET(row.cmds[i]), 'f');
            break;
        case MSG_FIELD_STRING:
            row.words += isCoded ? 'c' : 't';
            break;
        case MSG_FIELD_VAR_COUNT:
            row.words += 'n';
            break;
        case MSG_FIELD_VAR_BLOB:
        case MSG_FIELD_VAR_BLOB_ALT:
            row.words += 'b';
            break;
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB_ALT:
            row.words += 'x';
            break;
        case MSG_FIELD_STRUCT:
            // Items of integers, every field after it: the count and the
            // items' values in order, as a block.
            if (i + 1 == row.cmds.size())
                Broken(text);
            for (size_t k = i + 1; k < row.cmds.size(); ++k) {
                if (MSG_FIELD_TYPE_GET(row.cmds[k]) != MSG_FIELD_INT)
                    Broken(text);
            }
            row.words += 's';
            row.structFields = (u32)(row.cmds.size() - i - 1);
            i = row.cmds.size();
            break;
        default:
            Broken(text);
        }
    }
    return row;
}

std::vector<PeerWorldRow> ParseAll(const char *const *rows, size_t count) {
    std::vector<PeerWorldRow> parsed;
    for (size_t i = 0; i < count; ++i)
        parsed.push_back(Parse(rows[i]));
    return parsed;
}

std::string Name(const std::string &name) {
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(0, colon);
}

std::string ShowFloat(u32 bits) {
    float value;
    memcpy(&value, &bits, 4);
    char text[32];
    snprintf(text, sizeof(text), "%g", (double)value);
    return text;
}

u32 Word(const u8 *at) {
    u32 value;
    memcpy(&value, at, 4);
    return value;
}

} // namespace

const std::vector<PeerWorldRow> &PeerWorldServerRows() {
    static const std::vector<PeerWorldRow> s_rows = ParseAll(SERVER_ROWS, sizeof(SERVER_ROWS) / sizeof(*SERVER_ROWS));
    return s_rows;
}

const std::vector<PeerWorldRow> &PeerWorldClientRows() {
    static const std::vector<PeerWorldRow> s_rows = ParseAll(CLIENT_ROWS, sizeof(CLIENT_ROWS) / sizeof(*CLIENT_ROWS));
    return s_rows;
}

const PeerWorldRow *PeerWorldFindServerRow(u32 id) {
    for (const PeerWorldRow &row : PeerWorldServerRows()) {
        if (row.cmds[0] == id)
            return &row;
    }
    return nullptr;
}

bool PeerWorldIsNotice(u32 id) {
    for (u32 notice : NOTICE_IDS) {
        if (notice == id)
            return true;
    }
    return false;
}

std::string PeerWorldShowClientMessage(const PeerWorldRow &row, const void *msg) {
    const u8 *record = (const u8 *)msg;
    std::string line = "game C>S " + std::to_string(row.cmds[0]);
    size_t at = 4;
    u32 blockCount = 0, blockIndex = 0, blockMax = 0;
    for (size_t i = 1; i < row.cmds.size(); ++i) {
        const u32 cmd = row.cmds[i];
        const std::string &name = row.names[i - 1];
        const u32 count = MSG_FIELD_COUNT_GET(cmd);
        std::string value;
        switch (MSG_FIELD_TYPE_GET(cmd)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT:
            value = name.find(":f") != std::string::npos ? ShowFloat(Word(record + at)) : std::to_string(Word(record + at));
            at += 4;
            break;
        case MSG_FIELD_DWORDS_1:
        case MSG_FIELD_DWORDS_2:
        case MSG_FIELD_DWORDS_3:
            for (u32 k = 0; k < MSG_FIELD_TYPE_GET(cmd); ++k) {
                value += (k ? "," : "") + ShowFloat(Word(record + at));
                at += 4;
            }
            break;
        case MSG_FIELD_STRING: {
            std::u16string text(count, u'\0');
            memcpy(text.data(), record + at, count * 2);
            value = "\"" + PeerWorldShowText(text.c_str()) + "\"";
            at += count * 2;
            break;
        }
        case MSG_FIELD_VAR_COUNT:
            blockCount = Word(record + at);
            blockIndex = MSG_FIELD_INDEX_GET(cmd);
            blockMax = count;
            at += 4;
            continue;
        case MSG_FIELD_VAR_BLOB:
        case MSG_FIELD_VAR_BLOB_ALT:
            value = "[";
            for (u32 k = 0; k < blockCount && k < blockMax; ++k) {
                if (blockIndex == 2) {
                    value += (k ? " " : "") + std::to_string(Word(record + at + 4 * k));
                } else {
                    char hex[4];
                    snprintf(hex, sizeof(hex), "%02x", record[at + k]);
                    value += hex;
                }
            }
            value += "]";
            at += (size_t)blockMax << blockIndex;
            break;
        default:
            for (u32 k = 0; k < count; ++k) {
                char hex[4];
                snprintf(hex, sizeof(hex), "%02x", record[at + k]);
                value += hex;
            }
            at += count;
            break;
        }
        line += " " + Name(name) + "=" + value;
    }
    return line;
}

std::u16string PeerWorldCodedLiteral(const std::u16string &text) {
    // The text id in one digit word (below the radix), the first literal
    // parameter, its characters, the literal's end.
    std::u16string coded = {(char16_t)(0x100 + PEER_WORLD_TEXT_ID), (char16_t)0x107};
    for (char16_t c : text) {
        if (c == u'[' || c == u'\\' || c == u']' || c == u'<')
            coded += u'\\';
        coded += c < 0x0A ? u' ' : c;
    }
    coded += (char16_t)0x0001;
    return coded;
}

bool PeerWorldUtf16(const std::string &utf8, std::u16string *out) {
    out->clear();
    for (size_t i = 0; i < utf8.size();) {
        const u8 lead = (u8)utf8[i];
        u32 code, extra;
        if (lead < 0x80) {
            code = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= utf8.size())
            return false;
        for (u32 k = 1; k <= extra; ++k) {
            const u8 next = (u8)utf8[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        i += 1 + extra;
        if (code >= 0x10000) {
            code -= 0x10000;
            *out += (char16_t)(0xD800 + (code >> 10));
            *out += (char16_t)(0xDC00 + (code & 0x3FF));
        } else {
            *out += (char16_t)code;
        }
    }
    return true;
}

std::string PeerWorldShowText(const char16_t *text) {
    std::string shown;
    for (; *text; ++text) {
        if (*text == u'"' || *text == u'\\') {
            shown += '\\';
            shown += (char)*text;
        } else if (*text >= 0x20 && *text < 0x7F) {
            shown += (char)*text;
        } else {
            char code[8];
            snprintf(code, sizeof(code), "\\u%04x", (unsigned)*text);
            shown += code;
        }
    }
    return shown;
}
