// The test peer's world (see peer_world.h).
#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"

#include "net/msg/msgconn.h"
#include "tools/assetpack/assets_composite.h"
#include "tools/manifest/manifest.h"
#include "vx/net/cli/gcgame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// The server's agent messages as the peer writes them. Field words: integers
// of 4, 2 and 1 bytes, and one or two raw 32-bit words.
constexpr u32 W_U32 = 0x404;
constexpr u32 W_U16 = 0x204;
constexpr u32 W_U8 = 0x104;
constexpr u32 W_RAW = 0x21;
constexpr u32 W_RAW_PLAIN = 0x1;
constexpr u32 W_PAIR = 0x12;
constexpr u32 W_PAIR_PLAIN = 0x2;

const u32 ROW_31[] = {31, W_U32};
const u32 ROW_32[] = {32, W_U32};
// Five of the 23 field words are pairs, so the message has 28 value words, and the letter string
// in WORLD_ROWS must have 28 letters. Send steps through words and letters together, so a field
// added here needs its letter at the same place.
const u32 ROW_33[] = {33,          W_U32, W_U32, W_U8,  W_U8,  W_PAIR, W_U16, W_PAIR_PLAIN, W_U8,
                      W_RAW,       W_RAW_PLAIN,  W_U32, W_U32, W_U32,  W_U32, W_U32,        W_U32,
                      W_U32,       W_PAIR_PLAIN, W_PAIR, W_U16, W_U32, W_PAIR, W_U16};
const u32 ROW_34[] = {34, W_U32};
const u32 ROW_35[] = {35, W_U32, W_U32};
const u32 ROW_36[] = {36, W_U32, W_U32};
const u32 ROW_37[] = {37, W_U32, W_U32};
const u32 ROW_38[] = {38, W_U32, W_PAIR_PLAIN, W_U8};
const u32 ROW_39[] = {39, W_U32, W_U8};
const u32 ROW_40[] = {40, W_U32, W_RAW};
const u32 ROW_41[] = {41, W_U32};
const u32 ROW_42[] = {42, W_U32, W_PAIR, W_U16, W_U16};
const u32 ROW_43[] = {43, W_U32, W_PAIR, W_U16, W_U16, W_U32};
const u32 ROW_44[] = {44, W_U32, W_RAW_PLAIN, W_U8};
const u32 ROW_45[] = {45, W_U32, W_PAIR, W_U16};
const u32 ROW_46[] = {46, W_U32};
// The last two fields are integers on the wire but carry float bit patterns, which is why the
// letters are "uff". The letter changes only how a value is parsed and logged, never the bits
// sent.
const u32 ROW_47[] = {47, W_U32, W_U32, W_U32};
const u32 ROW_48[] = {48, W_U32, W_U32};

// Each row with what its words hold, one letter per word: 'u' an integer,
// 'f' a float's bit pattern.
struct WorldRow {
    const u32 *cmds;
    // Counts the id word as well, so a row with one field has a count of 2.
    u32 count;
    // Leaves the id out: letter k belongs to value word k, which is words[k + 1] of a line.
    const char *words;
};
// Takes the array itself, since sizeof on a pointer would give the wrong count.
#define WORLD_ROW(row, words) {(row), (u32)(sizeof(row) / sizeof((row)[0])), (words)}
const WorldRow WORLD_ROWS[] = {
    WORLD_ROW(ROW_31, "u"),
    WORLD_ROW(ROW_32, "u"),
    // agent, class, definition, flags, x y, plane, facing x y, mode, base
    // speed, move speed, radius, team token, team radius, stop time,
    // rotation end, state time, detours, move x y, target x y, target plane,
    // target agent, segment x y, segment plane
    WORLD_ROW(ROW_33, "uuuuffuffufffufuuuuffffuuffu"),
    WORLD_ROW(ROW_34, "u"),
    WORLD_ROW(ROW_35, "uu"),
    WORLD_ROW(ROW_36, "uu"),
    WORLD_ROW(ROW_37, "uu"),
    WORLD_ROW(ROW_38, "uffu"),
    WORLD_ROW(ROW_39, "uu"),
    WORLD_ROW(ROW_40, "uf"),
    WORLD_ROW(ROW_41, "u"),
    WORLD_ROW(ROW_42, "uffuu"),
    WORLD_ROW(ROW_43, "uffuuu"),
    WORLD_ROW(ROW_44, "ufu"),
    WORLD_ROW(ROW_45, "uffu"),
    WORLD_ROW(ROW_46, "u"),
    WORLD_ROW(ROW_47, "uff"),
    WORLD_ROW(ROW_48, "uu"),
};
constexpr u32 WORLD_ROW_COUNT = sizeof(WORLD_ROWS) / sizeof(WORLD_ROWS[0]);

const WorldRow *FindRow(u32 id) {
    for (const WorldRow &row : WORLD_ROWS) {
        if (row.cmds[0] == id)
            return &row;
    }
    return nullptr;
}

// What each value word of a message the peer sends holds (see
// PeerWorldRow), or null when the peer has no row of the id.
const char *WordsOf(u32 id) {
    // This table is asked first, so an id found in both tables takes its letters from WORLD_ROWS.
    if (const WorldRow *row = FindRow(id))
        return row->words;
    // The result points into the row's own string and is good only for as long as that row exists.
    if (const PeerWorldRow *row = PeerWorldFindServerRow(id))
        return row->words.c_str();
    return nullptr;
}

// The field word of a row's definition that holds the value word `word`
// (0 when the row or the field is unknown).
u32 FieldCmd(u32 id, size_t word) {
    // Looks only at the rows of PeerWorldFindServerRow. An id known from WORLD_ROWS alone gives 0
    // here.
    const PeerWorldRow *row = PeerWorldFindServerRow(id);
    if (!row)
        return 0;
    size_t at = 0;
    // Starts at 1 because cmds[0] is the message id, while `word` counts from the first value
    // after it.
    for (size_t i = 1; i < row->cmds.size(); ++i) {
        const u32 type = MSG_FIELD_TYPE_GET(row->cmds[i]);
        // For the raw types the type number is also the count of words they hold; other fields
        // take one. With an integer, a pair and an integer, word 2 is past the first field (0 + 1)
        // but below 1 + 2, so the pair's field word is returned.
        const size_t n = type >= MSG_FIELD_DWORDS_1 && type <= MSG_FIELD_DWORDS_3 ? type : 1;
        if (word < at + n)
            return row->cmds[i];
        at += n;
    }
    return 0;
}

// The definition's count of a text or block field of a row, at the value
// word `word`.
u32 FieldCount(u32 id, size_t word) {
    return MSG_FIELD_COUNT_GET(FieldCmd(id, word));
}

// The element size of a block field, as the shift of the count word
// before it (0: bytes, 1: 16-bit values, 2: 32-bit values).
u32 FieldShift(u32 id, size_t word) {
    const u32 cmd = FieldCmd(id, word);
    // An unknown field counts as 32-bit values, the one size Send passes on without packing.
    return cmd ? MSG_FIELD_INDEX_GET(cmd) : 2;
}

// Fixed blocks the peer sends hold zeros.
const u8 s_zeros[64] = {};

// The client's lead reports, without fields.
const u32 ROW_12[] = {12};
const u32 ROW_13[] = {13};

// Used by its address: the registrations and PeerGameOwnerKey must all give this same object, or
// the owner key would not match the tables registered under it.
const int s_gameKey = 0;

// Copies the bits rather than converting the value, so 1.0f gives 0x3F800000. Float below is the
// inverse.
u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

float Float(u32 bits) {
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// "%g" keeps six significant digits, so 1234567 is logged as 1.23457e+06. The message itself still
// carries all the bits.
std::string ShowFloat(float value) {
    char text[32];
    snprintf(text, sizeof(text), "%g", (double)value);
    return text;
}

// A character message of the client, logged with its fields.
u32 OnCharacterMessage(const void *msg, void *param) {
    const PeerGameLink *link = (const PeerGameLink *)param;
    u32 id;
    memcpy(&id, msg, 4);
    // A message without a row is not logged, but both callbacks below still run for it.
    for (const PeerWorldRow &row : PeerWorldClientRows()) {
        if (row.cmds[0] == id) {
            link->log(PeerWorldShowClientMessage(row, msg));
            break;
        }
    }
    if (link->onMessage)
        link->onMessage(id);
    // onRequest gets the whole message and can read its fields, while onMessage learns only the
    // id. Either may be unset.
    if (link->onRequest)
        link->onRequest(id, msg);
    return 1;
}

// Handles the messages logged by id alone, plus the milliseconds of a frame time message. Unlike
// OnCharacterMessage it does not call onRequest, so nothing that needs the fields can be answered
// from here.
u32 OnClientMessage(const void *msg, void *param) {
    const PeerGameLink *link = (const PeerGameLink *)param;
    u32 id;
    memcpy(&id, msg, 4);
    std::string line = "game C>S " + std::to_string(id);
    if (id == GC_GAME_CLI_FRAME_TIME) {
        u32 ms;
        memcpy(&ms, (const u8 *)msg + 4, 4);
        line += " " + std::to_string(ms);
    }
    link->log(line);
    if (link->onMessage)
        link->onMessage(id);
    return 1;
}

} // namespace

// Registers three sets of tables under one channel and one key: the shared client and server
// definitions, the agent rows of this file, and the character rows. call_once lets each
// connection's setup call this without registering twice. The tables are static so that they
// outlast the call.
void PeerGameRegister() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        // Holds one entry per client definition, so GC_GAME_CLIENT_DEF_COUNT may be at most 8.
        static MsgRecvEntry s_recvRows[8];
        for (u32 i = 0; i < GC_GAME_CLIENT_DEF_COUNT; ++i)
            s_recvRows[i] = {GC_GAME_CLIENT_DEFS[i].cmds, GC_GAME_CLIENT_DEFS[i].count, OnClientMessage};
        MsgChannelRegister(GC_GAME_CHANNEL, &s_gameKey, GC_GAME_SERVER_DEFS, GC_GAME_SERVER_DEF_COUNT, s_recvRows,
                           GC_GAME_CLIENT_DEF_COUNT);
        static MsgSendEntry s_worldSend[WORLD_ROW_COUNT];
        for (u32 i = 0; i < WORLD_ROW_COUNT; ++i)
            s_worldSend[i] = {WORLD_ROWS[i].cmds, WORLD_ROWS[i].count};
        // A count of 1 is the id word alone: these two reports have no fields.
        static const MsgRecvEntry s_worldRecv[] = {{ROW_12, 1, OnClientMessage}, {ROW_13, 1, OnClientMessage}};
        MsgChannelRegister(GC_GAME_CHANNEL, &s_gameKey, s_worldSend, WORLD_ROW_COUNT, s_worldRecv, 2);
        // Filled completely before data() is taken below, because a push_back after that could
        // move the entries. Each entry also points into its row's cmds, so the rows must outlive
        // the registration.
        static std::vector<MsgSendEntry> s_charSend;
        for (const PeerWorldRow &row : PeerWorldServerRows())
            s_charSend.push_back({row.cmds.data(), (u32)row.cmds.size()});
        static std::vector<MsgRecvEntry> s_charRecv;
        for (const PeerWorldRow &row : PeerWorldClientRows())
            s_charRecv.push_back({row.cmds.data(), (u32)row.cmds.size(), OnCharacterMessage});
        MsgChannelRegister(GC_GAME_CHANNEL, &s_gameKey, s_charSend.data(), (u32)s_charSend.size(), s_charRecv.data(),
                           (u32)s_charRecv.size());
    });
}

const void *PeerGameOwnerKey() {
    return &s_gameKey;
}

namespace {

// A number of a scenario line, decimal or 0x hexadecimal, the whole word.
bool ReadNumber(std::istream &words, u32 *value) {
    // Consumes a word even when it then refuses it, and writes *value in that case too, so callers
    // must use the value only after a true result.
    std::string text;
    if (!(words >> text))
        return false;
    char *end = nullptr;
    // Base 0 takes the radix from the prefix: "0x1F" is 31 and "010" is octal 8. The 64-bit result
    // lets the range check below see numbers that do not fit 32 bits.
    const unsigned long long number = strtoull(text.c_str(), &end, 0);
    *value = (u32)number;
    // The minus sign needs its own check, because strtoull accepts "-1" and wraps it to a huge
    // value instead of failing.
    return !*end && number <= 0xFFFFFFFFull && text[0] != '-';
}

// A text of a scenario line: one word or a "quoted" run.
bool ReadText(std::istream &words, std::u16string *text) {
    std::string utf8;
    // std::quoted reads a plain word when there is no opening quote. A quoted run may hold spaces,
    // backslash escapes or nothing at all, so callers that need a name check for an empty one
    // themselves.
    return (bool)(words >> std::quoted(utf8)) && PeerWorldUtf16(utf8, text);
}

// The fields of message `id` as a line gives them, value word by value
// word; coded texts written from the given words when `coded`, else as
// they stand. False when a value is missing, bad or too long for its field,
// or a value is left over.
bool ReadFields(u32 id, std::istream &words, bool coded, PeerWorldLine *line) {
    // The letters drive the parse: each one appends exactly one entry to line->words, even where
    // the scenario gives no word for it. Send depends on this, as it pairs words[i] with letter i
    // - 1.
    const char *kinds = WordsOf(id);
    if (!kinds)
        return false;
    line->words.push_back(id);
    std::string text;
    for (const char *kind = kinds; *kind; ++kind) {
        const size_t word = (size_t)(kind - kinds);
        // A fixed block takes nothing from the line. The 0 only keeps the place, and Send puts the
        // zero block there.
        if (*kind == 'x') {
            line->words.push_back(0);
            continue;
        }
        if (*kind == 't' || *kind == 'c') {
            std::u16string value;
            if (!ReadText(words, &value))
                return false;
            // Only 'c' fields are encoded. A 't' field stands as written even when `coded` is set.
            if (*kind == 'c' && coded)
                value = PeerWorldCodedLiteral(value);
            // Checked after encoding, with one unit more for the string's end: a field of 8 units
            // takes 7 at most.
            if (value.size() + 1 > FieldCount(id, word))
                return false;
            // The word holds the text's index in line->texts, which Send turns into a pointer.
            line->words.push_back((u32)line->texts.size());
            line->texts.push_back(value);
            continue;
        }
        // The values of a block were already read with the count before it, so only a place for
        // the pointer is added.
        if (*kind == 'b') {
            line->words.push_back(0);
            continue;
        }
        if (!(words >> text))
            return false;
        char *end = nullptr;
        if (*kind == 'f') {
            const float value = strtof(text.c_str(), &end);
            line->words.push_back(Bits(value));
        } else {
            // Signed parsing allows negative values; the low 32 bits are kept, so "-1" becomes
            // 0xFFFFFFFF.
            const long long value = strtoll(text.c_str(), &end, 0);
            line->words.push_back((u32)value);
        }
        if (*end)
            return false;
        if (*kind == 'n' || *kind == 's') {
            const u32 count = line->words.back();
            // Checked before any item is read, so the count cannot ask for more values than the
            // field's definition allows.
            if (count > FieldCount(id, word))
                return false;
            // An item of a repeated group is its fields' values.
            const PeerWorldRow *row = *kind == 's' ? PeerWorldFindServerRow(id) : nullptr;
            // For 's' the count is of items, not values: 3 items of a row with 2 structFields take
            // 6 words from the line. For 'n' each item is one value.
            const u32 values = count * (row && row->structFields ? row->structFields : 1);
            for (u32 i = 0; i < values; ++i) {
                if (!(words >> text))
                    return false;
                line->block.push_back((u32)strtoll(text.c_str(), &end, 0));
                if (*end)
                    return false;
            }
        }
    }
    // Succeeds only when no word is left, so a line with one value too many fails instead of being
    // cut short.
    return !(words >> text);
}

} // namespace

// The order matters: each item is described by a 357 message before a later message names it by
// id. The bag comes before the 322 line that holds its id, and the sword, armour and stack before
// their 321 lines.
std::vector<PeerWorldLine> PeerWorldItemLines() {
    const u32 inv = PEER_WORLD_ITEMS_INVENTORY;
    std::vector<PeerWorldLine> lines;
    auto send = [&](std::vector<u32> words) {
        PeerWorldLine line;
        line.kind = PeerWorldLine::SEND;
        line.words = std::move(words);
        lines.push_back(line);
    };
    // A summary with its details: the name as coded text, the codes as the
    // block.
    auto item = [&](u32 id, u32 file, u32 type, u32 dye, u32 flags, u32 value, u32 quantity, const char16_t *name,
                    std::vector<u32> codes) {
        PeerWorldLine line;
        line.kind = PeerWorldLine::SEND;
        // The last word is the number of codes, taken before they are moved into the block. The
        // name is the only text, so its index is 0.
        line.words = {357, id, file, type, 0, dye, 0, 0, flags, value, 0, quantity, 0, (u32)codes.size()};
        line.texts = {PeerWorldCodedLiteral(name)};
        line.block = std::move(codes);
        lines.push_back(line);
    };
    // Packs without masking, so value10 must stay below 1024 and value8 below 256 to keep out of
    // the neighbouring bits. code(1, 9, 15) is 0x10090F. Bits 18 and 19 stay clear, which lets the
    // sword's last code set 0x80000 on top: 0x180C03.
    auto code = [](u32 kind, u32 value10, u32 value8) { return kind << 20 | value10 << 8 | value8; };
    send({327, inv, 0});
    item(PEER_WORLD_ITEM_BAG, assetpack::COMPOSITE_SET_POUCH_FILE, 3, 0, 0, 50, 1, u"Belt Pouch", {});
    send({322, inv, 1, 0, 1, 20, PEER_WORLD_ITEM_BAG});
    send({322, inv, 2, 21, 2, 9, 0});
    // The sword is a weapon the character attacks with (data flag
    // 0x2000000): a double click on a foe attacks it.
    item(PEER_WORLD_ITEM_SWORD, assetpack::COMPOSITE_SET_SWORD_FILE, 2, 0, 0x2000001, 120, 1, u"Iron Sword",
         {code(587, 2, 0), code(1, 9, 15), code(1, 12, 3) | 0x80000});
    item(PEER_WORLD_ITEM_STACK, assetpack::COMPOSITE_SET_BONE_FILE, 11, 0, 0x1, 2, 25, u"Bone", {});
    // The armour is drawn as a part of the character: its file is the asset
    // pack's composite record of it.
    item(PEER_WORLD_ITEM_ARMOUR, assetpack::COMPOSITE_SET_VEST, 0, 0x3, 0x20000004, 80, 1, u"Leather Vest", {code(590, 3, 3)});
    send({321, inv, PEER_WORLD_ITEM_SWORD, 2, 0});
    send({321, inv, PEER_WORLD_ITEM_ARMOUR, 2, 2});
    send({321, inv, PEER_WORLD_ITEM_STACK, 1, 0});
    send({323, inv, 1234});
    // Names the sword once more, after it has been described and placed.
    send({330, inv, 0, PEER_WORLD_ITEM_SWORD, 0});
    return lines;
}

// Returns 1 for a good line, -1 for a bad one and 0 for an unknown key. The other setting parsers
// are asked in turn, and the first result that is not 0 is final, so a key taken by one of them
// never reaches the branches below. Most branches here fill `line` and leave the append to the
// end; those that add several lines finish their checks before the first append.
int PeerWorldSetting(const std::string &key, std::istream &words, PeerWorldScenario *world) {
    if (const int skills = PeerWorldSkillSetting(key, words, world))
        return skills;
    if (const int trade = PeerWorldTradeSetting(key, words, world))
        return trade;
    if (const int effects = PeerWorldEffectSetting(key, words, world))
        return effects;
    if (const int hud = PeerWorldHudSetting(key, words, world))
        return hud;
    if (const int notices = PeerWorldNoticeSetting(key, words, world))
        return notices;
    PeerWorldLine line;
    if (key == "world-clock") {
        // Goes straight into the scenario rather than its lines, so it holds for the whole run
        // wherever it stands. Zero is refused because Advance does nothing without a period.
        if (!(words >> world->clockMs) || !world->clockMs)
            return -1;
        return 1;
    }
    if (key == "world-agent") {
        float x, y;
        line.kind = PeerWorldLine::AGENT;
        // The speed must be positive because Walk divides by it; writing the test as !(speed > 0)
        // turns away NaN too. Agent 0 is refused, as lines that name no agent have 0 there. Player
        // 0 is allowed.
        if (!(words >> line.agent >> line.player >> x >> y >> line.speed) || !line.agent || !(line.speed > 0))
            return -1;
        line.points = {x, y};
    } else if (key == "world-route") {
        line.kind = PeerWorldLine::ROUTE;
        if (!(words >> line.agent))
            return -1;
        float value;
        while (words >> value)
            line.points.push_back(value);
        // The corners are x y pairs, so an odd count is an error. The loop also ends on a word
        // that is not a number, and eof tells that from the real end of the line.
        if (line.points.empty() || line.points.size() % 2 || !words.eof())
            return -1;
    } else if (key == "world-stop" || key == "world-remove") {
        line.kind = key == "world-stop" ? PeerWorldLine::STOP : PeerWorldLine::REMOVE;
        if (!(words >> line.agent))
            return -1;
    } else if (key == "world-teleport") {
        float x, y;
        line.kind = PeerWorldLine::TELEPORT;
        if (!(words >> line.agent >> x >> y))
            return -1;
        line.points = {x, y};
    } else if (key == "world-wait") {
        line.kind = PeerWorldLine::WAIT;
        if (!(words >> line.ms))
            return -1;
    } else if (key == "game-send" || key == "world-notice") {
        line.kind = PeerWorldLine::SEND;
        u32 id;
        // world-notice takes only the ids that PeerWorldIsNotice knows and encodes its coded
        // texts. game-send takes any id with a row and sends the texts as they stand.
        if (!(words >> id) || (key == "world-notice" && !PeerWorldIsNotice(id)))
            return -1;
        if (!ReadFields(id, words, key == "world-notice", &line))
            return -1;
    } else if (key == "world-party" || key == "world-party-invite") {
        line.kind = key == "world-party" ? PeerWorldLine::PARTY : PeerWorldLine::PARTY_INVITE;
        u32 value;
        while (ReadNumber(words, &value)) {
            // The first number is the party and may not be 0; the ones after it are its players.
            // All must fit 16 bits.
            if (value > 0xFFFF || (line.words.empty() && !value))
                return -1;
            line.words.push_back(value);
        }
        if (line.words.size() < 2 || !words.eof())
            return -1;
    } else if (key == "world-map") {
        float x, y;
        u32 file, map;
        line.kind = PeerWorldLine::MAP;
        if (!(words >> file >> map >> x >> y))
            return -1;
        // An explorable map (kind 1, a game map) where "explorable" follows;
        // an outpost (kind 0) without it.
        std::string kind;
        u32 mapKind = 0;
        if (words >> kind) {
            std::string more;
            if (kind != "explorable" || words >> more)
                return -1;
            mapKind = 1;
        }
        // The map id must stay at index 1: world-manifest reads it there as its mission.
        line.words = {file, map, mapKind};
        line.points = {x, y};
    } else if (key == "world-player") {
        std::u16string name;
        u32 appearance;
        line.kind = PeerWorldLine::PLAYER;
        if (!(words >> line.player) || !line.player || !ReadText(words, &name) || name.empty() || name.size() >= 32 ||
            !ReadNumber(words, &appearance))
            return -1;
        line.texts = {name};
        line.words = {appearance};
    } else if (key == "world-control") {
        line.kind = PeerWorldLine::CONTROL;
        if (!(words >> line.agent) || !line.agent)
            return -1;
    } else if (key == "world-chat") {
        std::u16string text;
        u32 channel;
        line.kind = PeerWorldLine::CHAT;
        if (!(words >> line.player >> channel) || !ReadText(words, &text))
            return -1;
        line.words = {channel};
        line.texts = {text};
    } else if (key == "world-gadget") {
        std::u16string name;
        u32 type;
        float x, y;
        line.kind = PeerWorldLine::GADGET;
        u32 model;
        // The type and model come before the position and the name, and the type must be below
        // 4096.
        if (!(words >> line.agent >> type) || !ReadNumber(words, &model) || !(words >> x >> y) ||
            !ReadText(words, &name) || !line.agent || type >= 4096)
            return -1;
        // The client takes gadget names as coded text; the field holds 32
        // units with the string's end.
        const std::u16string coded = PeerWorldCodedLiteral(name);
        // The limit applies to the encoded text, so what counts is the coded length and not the
        // number of characters typed.
        if (coded.size() >= 32)
            return -1;
        line.words = {type, model};
        line.points = {x, y};
        line.texts = {coded};
    } else if (key == "world-monster") {
        std::u16string name;
        u32 agent, index, model;
        float x, y, speed;
        line.kind = PeerWorldLine::MONSTER;
        // Agent 0 asks for the class alone. The position and speed must still be given, but the
        // speed is then not checked because no character is made.
        if (!(words >> agent >> index) || !ReadText(words, &name) || !ReadNumber(words, &model) ||
            !(words >> x >> y >> speed) || (agent && !(speed > 0)))
            return -1;
        // The client takes monster names as coded text; the field holds 8
        // units with the string's end.
        const std::u16string coded = PeerWorldCodedLiteral(name);
        if (coded.size() >= 8)
            return -1;
        line.words = {index, model};
        line.texts = {coded};
        u32 id;
        // The numbers left on the line become the block of the class's 87 message, at most 8 of
        // them. None is fine too.
        while (words >> id)
            line.block.push_back(id);
        if (!words.eof() || line.block.size() > 8)
            return -1;
        if (agent) {
            // Its character follows the class.
            world->lines.push_back(line);
            // Starts from an empty line so that the class's texts and block do not carry over to
            // the character.
            line = PeerWorldLine();
            line.kind = PeerWorldLine::AGENT;
            line.agent = agent;
            line.speed = speed;
            line.points = {x, y};
            // A non-empty words list is also what marks the character as a monster in PlayLines,
            // which then uses this class and gives it no team.
            line.words = {PEER_WORLD_MONSTER_CLASS_BASE + index};
        }
    } else if (key == "world-cinematic") {
        std::string path, rest, error;
        if (!(words >> std::quoted(path)) || (words >> rest))
            return -1;
        // Gets the scenario itself to work on, so this branch returns without appending `line`.
        if (!PeerWorldCinematic(path, world, &error)) {
            fprintf(stderr, "vxpeer: world-cinematic: %s\n", error.c_str());
            return -1;
        }
        return 1;
    } else if (key == "world-value" || key == "world-float") {
        // 160 and 163 without a source agent, 161 and 164 with one.
        u32 type, agent, source;
        std::string text;
        if (!(words >> type >> agent >> source >> text))
            return -1;
        char *end = nullptr;
        u32 value;
        if (key == "world-float") {
            value = Bits(strtof(text.c_str(), &end));
        } else {
            const unsigned long long number = strtoull(text.c_str(), &end, 0);
            value = (u32)number;
            if (number > 0xFFFFFFFFull || text[0] == '-')
                return -1;
        }
        // `end` points into `text`, so it must be tested before the second read overwrites the
        // string. The || keeps that order.
        if (*end || (words >> text))
            return -1;
        const u32 id = key == "world-float" ? 163 : 160;
        line.kind = PeerWorldLine::SEND;
        // A source agent moves the message to the next id and goes in before the value.
        // "world-value 5 12 0 30" gives {160, 5, 12, 30}; with source 7 it gives {161, 5, 12, 7,
        // 30}.
        line.words = source ? std::vector<u32>{id + 1, type, agent, source, value}
                            : std::vector<u32>{id, type, agent, value};
    } else if (key == "world-guild") {
        // 291: the guild with its name and tag, at the status of a guild
        // hall and with a cape, of no faction; then 283: the player's own
        // guild at that rank. The key is the zeros the peer sends in keys.
        u32 guild, rank;
        std::u16string tag, name;
        // The line gives the tag before the name, while the message's texts hold the name at index
        // 0 and the tag at 1. The limits are 4 units for the tag and 31 for the name.
        if (!ReadNumber(words, &guild) || !guild || guild > 0xFFFF || !ReadNumber(words, &rank) || rank > 5 ||
            !ReadText(words, &tag) || tag.empty() || tag.size() > 4 || !ReadText(words, &name) || name.empty() ||
            name.size() >= 32)
            return -1;
        std::string rest;
        if (words >> rest)
            return -1;
        PeerWorldLine describe;
        describe.kind = PeerWorldLine::SEND;
        describe.words = {291, guild, 0, 0, 1, 40, 0x11, 0x22, 0x33, 1, 2, 3, 1, 4, 0, 0};
        describe.texts = {name, tag};
        world->lines.push_back(describe);
        line.kind = PeerWorldLine::SEND;
        line.words = {283, guild, 0, rank};
    } else if (key == "world-items") {
        // The demo character's inventory: a carried bag, the equipment, a
        // sword with its damage type and attributes, a stack of 25, a dyed
        // armour piece, gold, and the sword as the first weapon set's.
        std::string rest;
        if (words >> rest)
            return -1;
        for (const PeerWorldLine &item : PeerWorldItemLines())
            world->lines.push_back(item);
        return 1;
    } else if (key == "world-equip") {
        // 110: the nine equipment props.
        u32 agent, item;
        if (!(words >> agent))
            return -1;
        line.kind = PeerWorldLine::SEND;
        line.words = {110, agent};
        while (ReadNumber(words, &item))
            line.words.push_back(item);
        // Eleven words are the id, the agent and the nine props, so unused props must be written
        // as 0.
        if (!words.eof() || line.words.size() != 11)
            return -1;
    } else if (key == "world-status") {
        // 241 the whole status word, 242 with "change" a change of it.
        u32 agent, status;
        std::string change;
        if (!(words >> agent) || !ReadNumber(words, &status))
            return -1;
        const bool changed = (bool)(words >> change);
        // If the optional word is missing, the first read has already failed and the second fails
        // with it, so only a word after "change" is refused here.
        if ((changed && change != "change") || (words >> change))
            return -1;
        line.kind = PeerWorldLine::SEND;
        line.words = {changed ? 242u : 241u, agent, status};
    } else if (key == "world-attack-speed") {
        // 54: the agent's attack interval and modifier.
        u32 agent;
        float interval, modifier;
        std::string rest;
        if (!(words >> agent >> interval >> modifier) || (words >> rest))
            return -1;
        line.kind = PeerWorldLine::SEND;
        // The floats travel as bit patterns, because the words of a line are integers.
        line.words = {54, agent, Bits(interval), Bits(modifier)};
    } else if (key == "world-mannequin") {
        // 135 dresses a mannequin (five item slots, unused ones 0), 136
        // takes it away, 137 places it.
        u32 index;
        std::string what, rest;
        if (!ReadNumber(words, &index) || index > 0xFF || !(words >> what))
            return -1;
        line.kind = PeerWorldLine::SEND;
        if (what == "dress") {
            u32 appearance, item, colour, byte;
            if (!ReadNumber(words, &appearance))
                return -1;
            std::vector<u32> items, colours, bytes;
            while (ReadNumber(words, &item)) {
                // Each slot is a triple of item, colour and byte. A sixth triple is refused before
                // it is stored.
                if (!ReadNumber(words, &colour) || colour > 0xFFFF || !ReadNumber(words, &byte) || byte > 0xFF ||
                    items.size() == 5)
                    return -1;
                items.push_back(item);
                colours.push_back(colour);
                bytes.push_back(byte);
            }
            if (!words.eof())
                return -1;
            // Taken before the lists are padded to five, so the message tells how many slots are
            // in use.
            const u32 count = (u32)items.size();
            items.resize(5);
            colours.resize(5);
            bytes.resize(5);
            line.words = {135, index, appearance, count};
            // Written list by list, not slot by slot: five items, then five colours, then five
            // bytes. Two slots a and b give a b 0 0 0 for the items, and the message is always 19
            // words long.
            for (const std::vector<u32> *slots : {&items, &colours, &bytes})
                line.words.insert(line.words.end(), slots->begin(), slots->end());
        } else if (what == "place") {
            float place[5];
            for (float &value : place) {
                if (!(words >> value))
                    return -1;
            }
            if (words >> rest)
                return -1;
            line.words = {137, index};
            // All five floats were read before this point, so a short line adds nothing.
            for (float value : place)
                line.words.push_back(Bits(value));
        } else if (what == "clear") {
            if (words >> rest)
                return -1;
            line.words = {136, index};
        } else {
            return -1;
        }
    } else if (key == "world-target") {
        // 173 with its flag: the local player's manual target (0 none). The
        // same message makes the agent the observer's focus, which a second
        // one without the flag gives back to the controlled character.
        u32 agent;
        std::string rest;
        if (!ReadNumber(words, &agent) || (words >> rest))
            return -1;
        u32 controlled = 0;
        // The last world-control above this line wins, so a world-control must stand before the
        // world-target that relies on it.
        for (const PeerWorldLine &earlier : world->lines) {
            if (earlier.kind == PeerWorldLine::CONTROL)
                controlled = earlier.agent;
        }
        line.kind = PeerWorldLine::SEND;
        line.words = {173, agent, 1};
        if (controlled) {
            // The flagged message is stored here. `line` is then reused for the one that gives the
            // focus back, which the append at the end stores after it. Without a controlled
            // character only the first is sent.
            world->lines.push_back(line);
            line.words = {173, controlled, 0};
        }
    } else if (key == "world-manifest") {
        // The files, then after "items" the composite items; the mission is
        // the map's of the last world-map line.
        const PeerWorldLine *map = nullptr;
        for (const PeerWorldLine &earlier : world->lines)
            map = earlier.kind == PeerWorldLine::MAP ? &earlier : map;
        if (!map)
            return -1;
        line.kind = PeerWorldLine::MANIFEST;
        // The order in which PlayMissionLine passes them to ManifestMessages: 0, the map's
        // mission, the version.
        line.words = {0, map->words[1], PEER_WORLD_MANIFEST_VERSION};
        std::string word;
        std::vector<u32> *ids = &line.files;
        while (words >> word) {
            // Switches the target list from files to items, once. A second "items" falls through
            // to ReadNumber and makes the line bad.
            if (word == "items" && ids == &line.files) {
                ids = &line.items;
                continue;
            }
            std::istringstream number(word);
            u32 id;
            if (!ReadNumber(number, &id))
                return -1;
            ids->push_back(id);
        }
        // At least one file is needed, and "items" with nothing after it is refused.
        if (line.files.empty() || (ids == &line.items && line.items.empty()))
            return -1;
    } else if (key == "world-versions") {
        // MISSION:VERSION entries.
        line.kind = PeerWorldLine::VERSIONS;
        std::string entry;
        while (words >> entry) {
            const size_t colon = entry.find(':');
            if (colon == std::string::npos)
                return -1;
            // Each half goes through ReadNumber, so both may be hexadecimal and must be complete:
            // "15:3" gives 15 and 3, but "15:" and "15:3:4" are refused.
            std::istringstream mission(entry.substr(0, colon)), version(entry.substr(colon + 1));
            u32 m, v;
            if (!ReadNumber(mission, &m) || !ReadNumber(version, &v) || m >= PEER_WORLD_MISSIONS)
                return -1;
            // Stored flat as mission, version, mission, version; PlayMissionLine takes them apart
            // two at a time.
            line.words.push_back(m);
            line.words.push_back(v);
        }
        if (line.words.empty())
            return -1;
    } else if (key == "world-redirect") {
        u32 map;
        std::string flag, rest;
        if (!ReadNumber(words, &map) || map > 0xFFFF)
            return -1;
        const bool explorable = (bool)(words >> flag);
        if ((explorable && flag != "explorable") || (words >> rest))
            return -1;
        line.kind = PeerWorldLine::REDIRECT;
        line.words = {map, explorable ? 1u : 0u};
    } else if (key == "world-resume") {
        std::string rest;
        if (words >> rest)
            return -1;
        line.kind = PeerWorldLine::SEND;
        line.words = {404};
    } else if (key == "world-config") {
        std::u16string name;
        std::string text, rest;
        if (!ReadText(words, &name) || name.empty() || name.size() >= 128 || !(words >> text) || (words >> rest))
            return -1;
        char *end = nullptr;
        const long long value = strtoll(text.c_str(), &end, 0);
        // Takes both signed and unsigned 32-bit values, so -1 and 4294967295 end up as the same
        // word.
        if (*end || value < INT32_MIN || value > (long long)UINT32_MAX)
            return -1;
        line.kind = PeerWorldLine::SEND;
        line.words = {396, 0, (u32)value};
        line.texts = {name};
    } else if (key == "world-player-flags") {
        u32 flags;
        std::string rest;
        if (!ReadNumber(words, &flags) || flags > 0xFF || (words >> rest))
            return -1;
        line.kind = PeerWorldLine::SEND;
        line.words = {372, flags};
    } else if (key == "world-chapters") {
        line.kind = PeerWorldLine::SEND;
        // The id and four masks make the five words tested below.
        line.words = {386};
        u32 mask;
        while (ReadNumber(words, &mask) && mask <= 0xFF)
            line.words.push_back(mask);
        if (!words.eof() || line.words.size() != 5)
            return -1;
    } else if (key == "chat") {
        // A named sender's line on a channel (guild, party, trade,
        // alliance, team...).
        std::u16string name, text;
        std::string extra;
        u32 channel;
        line.kind = PeerWorldLine::NAMED_CHAT;
        if (!ReadNumber(words, &channel) || channel > 0xFF || !ReadText(words, &name) || name.empty() ||
            name.size() >= 32 || !ReadText(words, &text) || (words >> extra))
            return -1;
        line.words = {channel};
        line.texts = {name, text};
    } else if (key == "world-forward") {
        u32 slot;
        std::string rest;
        if (!ReadNumber(words, &slot) || (words >> rest))
            return -1;
        line.kind = PeerWorldLine::FORWARD;
        line.words = {slot};
    } else {
        // The key is not known to any of the parsers.
        return 0;
    }
    // The common end of the branches that did not return: the line takes its place in scenario
    // order.
    world->lines.push_back(line);
    return 1;
}

// Without a shared record the world falls back to its own. Redirects already sent are then
// remembered for this connection only, and a following connection would send them again.
PeerWorld::PeerWorld(const PeerWorldScenario &scenario, MsgConn *conn, std::function<void(const std::string &)> log,
                     PeerWorldShared *shared, u32 address)
    : m_scenario(scenario), m_conn(conn), m_log(std::move(log)), m_shared(shared ? shared : &m_ownShared),
      m_address(address) {}

// The result points into m_agents, so adding or removing an agent makes it invalid. Lines that
// name no agent look up 0 and get null.
PeerWorld::Agent *PeerWorld::Find(u32 id) {
    for (Agent &agent : m_agents) {
        if (agent.id == id)
            return &agent;
    }
    return nullptr;
}

// Does not use Send, whose fixed blocks hold only zeros, while this record has contents. It
// therefore sends the message and writes its log line itself.
void PeerWorld::SendRedirect(u32 mapId, u32 explorable) {
    // The game server's record: family 2, the peer's address, port 0.
    u8 record[24] = {2};
    // Bytes 0 to 3 hold the family and the zero port, bytes 4 to 7 the address, and the rest stays
    // zero.
    memcpy(record + 4, &m_address, 4);
    const unsigned_ptr message[] = {427, (unsigned_ptr)record, PEER_WORLD_REDIRECT_GAME_TYPE,
                                    PEER_WORLD_REDIRECT_REGION, mapId, explorable, 0};
    MsgConnSendDwords(m_conn, message, 7);
    std::string hex;
    for (u8 byte : record) {
        char digits[4];
        snprintf(digits, sizeof(digits), "%02x", byte);
        hex += digits;
    }
    m_log("game S>C 427 [" + hex + "] " + std::to_string(PEER_WORLD_REDIRECT_GAME_TYPE) + " " +
          std::to_string(PEER_WORLD_REDIRECT_REGION) + " " + std::to_string(mapId) + " " + std::to_string(explorable) +
          " 0");
}

void PeerWorld::Send(const std::vector<u32> &words, const std::vector<std::u16string> &texts,
                     const std::vector<u32> &block) {
    // Not checked for null: the id must have a row, and `words` must have no more values than the
    // row has letters.
    const char *kinds = WordsOf(words[0]);
    // Widened to pointer size so that text and block places can be overwritten with addresses
    // before sending.
    std::vector<unsigned_ptr> message(words.begin(), words.end());
    std::string line = "game S>C " + std::to_string(words[0]);
    // Each block takes the values its count names, in turn; blocks of bytes
    // or 16-bit values are packed as such.
    size_t blockAt = 0;
    u32 blockCount = 0, blockShift = 2;
    // Keeps the packed bytes alive until the message is sent. Growing the outer vector moves the
    // inner ones without moving their buffers, so addresses already stored stay good.
    std::vector<std::vector<u8>> packed;
    for (size_t i = 1; i < words.size(); ++i) {
        switch (kinds[i - 1]) {
        case 's': {
            // The items follow their count in the message's words.
            std::string values;
            for (u32 value : block) {
                // Added at the end of the message, so a repeated group must be the row's last
                // field. The loop runs over `words`, which does not grow, so these values are not
                // read as fields again.
                message.push_back(value);
                values += (values.empty() ? "" : " ") + std::to_string(value);
            }
            line += " [" + values + "]";
            break;
        }
        case 't':
        case 'c':
            message[i] = (unsigned_ptr)texts[words[i]].c_str();
            line += " \"" + PeerWorldShowText(texts[words[i]].c_str()) + "\"";
            break;
        case 'n':
            // The count applies to the next block only. Its field also gives the element size, so
            // a count must come before its block.
            blockCount = words[i];
            blockShift = FieldShift(words[0], i - 1);
            line += " " + std::to_string(words[i]);
            break;
        case 'b': {
            // Never goes past the end of the values given. With counts of 2 and 3, the first block
            // covers values 0 to 1 and the second 2 to 4.
            const size_t end = std::min(block.size(), blockAt + blockCount);
            // Byte blocks (a cinematic script's pieces, a preference blob)
            // show their length, not their bytes.
            if (blockShift == 0) {
                line += " [" + std::to_string(end - blockAt) + " bytes]";
            } else {
                std::string values;
                for (size_t k = blockAt; k < end; ++k)
                    values += (values.empty() ? "" : " ") + std::to_string(block[k]);
                line += " [" + values + "]";
            }
            if (blockShift == 2) {
                // 32-bit values are already in the right form, so the message points straight into
                // the caller's block.
                message[i] = (unsigned_ptr)(block.data() + blockAt);
            } else {
                std::vector<u8> bytes;
                for (size_t k = blockAt; k < end; ++k) {
                    // Writes the low byte first: 0x1234 as a 16-bit value becomes 34 12, and a
                    // byte block keeps just the low byte of each value.
                    for (u32 b = 0; b < (1u << blockShift); ++b)
                        bytes.push_back((u8)(block[k] >> (8 * b)));
                }
                packed.push_back(std::move(bytes));
                message[i] = (unsigned_ptr)packed.back().data();
            }
            blockAt = end;
            blockCount = 0;
            break;
        }
        case 'x':
            // The shared zeros are 64 bytes, so no fixed block may be longer. They are left out of
            // the log line.
            message[i] = (unsigned_ptr)s_zeros;
            break;
        case 'f':
            line += " " + ShowFloat(Float(words[i]));
            break;
        default:
            line += " " + std::to_string(words[i]);
            break;
        }
    }
    // The message points into `texts`, `block` and `packed`, so it is sent while all three are
    // still alive.
    MsgConnSendDwords(m_conn, message.data(), (u32)message.size());
    m_log(line);
}

// The lines of the character session: the map, players, control, chat and
// monster classes.
void PeerWorld::PlayCharacterLine(const PeerWorldLine &line) {
    switch (line.kind) {
    case PeerWorldLine::MAP: {
        // From here PlayLines holds back the rest of the scenario until OnClientMessage has seen a
        // ready request.
        m_mapSent = true;
        // The local player is the scenario's first.
        u32 player = 0;
        std::u16string name;
        // Searches the whole scenario, because the world-player line usually has yet to be played
        // at this point. Without one the player is 0 and the name empty.
        for (const PeerWorldLine &other : m_scenario.lines) {
            if (other.kind == PeerWorldLine::PLAYER) {
                player = other.player;
                // Cut to 19 units, although world-player allows up to 31.
                name = other.texts[0].substr(0, 19);
                break;
            }
        }
        // An outpost or explorable map of district 1, heading 0.
        Send({426, player, line.words[1], line.words[2], 1, 0, 0, line.words[0], Bits(line.points[0]),
              Bits(line.points[1]), 0, 0, 0, 0, 0},
             {name});
        // The map's manifests go with it, then 415 asks for the ready
        // request.
        while (m_next < m_scenario.lines.size() && (m_scenario.lines[m_next].kind == PeerWorldLine::MANIFEST ||
                                                    m_scenario.lines[m_next].kind == PeerWorldLine::VERSIONS))
            PlayMissionLine(m_scenario.lines[m_next++]);
        // Must follow the manifests. PlayLines has already stepped past the map line, so the loop
        // above takes the manifest and version lines directly after it. Left to PlayLines they
        // would wait for the ready request that this message asks for.
        Send({415, player, line.words[1], line.words[2], 1, 0, 0});
        break;
    }
    case PeerWorldLine::PLAYER:
        // Announces the team token once, before the first player. world-agent gives the same token
        // to the characters of players in m_players.
        if (m_players.empty())
            Send({243, PEER_WORLD_TEAM_TOKEN});
        // The first entry counts as the local player in the party and chat answers.
        m_players.push_back(line.player);
        Send({89, line.player, 0, line.words[0], 0, 0, 0, 0}, line.texts);
        break;
    case PeerWorldLine::CONTROL:
        m_controlled = line.agent;
        Send({35, line.agent, 3});
        break;
    case PeerWorldLine::CHAT: {
        const std::u16string coded = PeerWorldCodedLiteral(line.texts[0]);
        // A long text goes out in pieces of at most PEER_WORLD_CHAT_PIECE_UNITS, and the 94
        // message after them gives the player and channel. No other message may come between.
        for (size_t at = 0; at < coded.size(); at += PEER_WORLD_CHAT_PIECE_UNITS)
            Send({93, 0}, {coded.substr(at, PEER_WORLD_CHAT_PIECE_UNITS)});
        Send({94, line.player, line.words[0]});
        break;
    }
    case PeerWorldLine::NAMED_CHAT: {
        const std::u16string coded = PeerWorldCodedLiteral(line.texts[1]);
        for (size_t at = 0; at < coded.size(); at += PEER_WORLD_CHAT_PIECE_UNITS)
            Send({93, 0}, {coded.substr(at, PEER_WORLD_CHAT_PIECE_UNITS)});
        // Takes the place of 94 for a sender known by name: the words 0 and 1 are the indices of
        // the name and of an empty second text.
        Send({96, line.words[0], 0, 1}, {line.texts[0], u""});
        break;
    }
    case PeerWorldLine::MONSTER:
        // The model file as appearance word 0, level 1.
        Send({86, line.words[0], line.words[1], 0, 0, 0, 0, 0, 1, 0}, line.texts);
        // The second value is the count and the 0 holds the place of the block, so a class without
        // model numbers sends an empty block.
        Send({87, line.words[0], (u32)line.block.size(), 0}, {}, line.block);
        break;
    default:
        break;
    }
}

// The mission lines beyond plain messages: manifests, version checks,
// redirects and forward requests.
void PeerWorld::PlayMissionLine(const PeerWorldLine &line) {
    switch (line.kind) {
    case PeerWorldLine::MANIFEST:
        for (const ManifestMessage &message :
             ManifestMessages(line.files, line.items, line.words[0], line.words[1], line.words[2])) {
            std::vector<u32> words = {message.id};
            words.insert(words.end(), message.values.begin(), message.values.end());
            // The data message's values stop at its count, so a place for the block is added. The
            // data goes in one element per value, and Send packs it to the field's element size.
            if (message.id == MANIFEST_ENCODE_MSG_DATA)
                words.push_back(0);
            Send(words, {}, std::vector<u32>(message.data.begin(), message.data.end()));
        }
        break;
    case PeerWorldLine::VERSIONS: {
        std::vector<ManifestVersion> versions;
        for (size_t i = 0; i + 1 < line.words.size(); i += 2)
            versions.push_back({line.words[i], line.words[i + 1]});
        // The first value stays a plain word and all the rest become the block, so each message
        // must have at least one value.
        for (const ManifestMessage &message : ManifestVersionMessages(versions))
            Send({message.id, message.values[0]}, {},
                 std::vector<u32>(message.values.begin() + 1, message.values.end()));
        break;
    }
    case PeerWorldLine::REDIRECT: {
        // Once per peer: a later connection, the redirect's own, goes on
        // without it.
        const size_t index = (size_t)(&line - m_scenario.lines.data());
        {
            // Looking up and marking happen under one lock, so two connections cannot both send
            // the same redirect. The lock is released before the message goes out. The key is the
            // line's index worked out from its address, so `line` must be an element of
            // m_scenario.lines and not a copy.
            std::lock_guard<std::mutex> guard(m_shared->lock);
            std::vector<size_t> &done = m_shared->redirects;
            if (std::find(done.begin(), done.end(), index) != done.end())
                break;
            done.push_back(index);
        }
        SendRedirect(line.words[0], line.words[1]);
        break;
    }
    case PeerWorldLine::FORWARD:
        Send({265, line.words[0]});
        break;
    default:
        break;
    }
}

// Starts from agent->x and y, which must already be the current position. PlayLines calls Halt for
// that, and Step sets them to the corner just reached.
void PeerWorld::Walk(Agent *agent, float x, float y) {
    const float dx = x - agent->x, dy = y - agent->y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    agent->moving = true;
    agent->tx = x;
    agent->ty = y;
    agent->startTime = m_serverTime;
    // Rounded up, so the agent never arrives early. A walk of 300 by 400 is 500 long and takes
    // 2000 ms at speed 250.
    agent->arriveTime = m_serverTime + (u32)std::ceil(distance * 1000.0f / agent->speed);
    Send({42, agent->id, Bits(x), Bits(y), 0, 0});
}

// Where a walking agent is at the server clock, kept as its standing point.
void PeerWorld::Halt(Agent *agent) {
    if (agent->moving) {
        const u32 span = agent->arriveTime - agent->startTime;
        const u32 gone = m_serverTime - agent->startTime;
        // The part of the way already covered. With a span of 2000 ms and 500 gone, t is 0.25, and
        // a walk from 0,0 to 300,400 halts at 75,100. A zero span or a time past arrival counts as
        // arrived, which also avoids dividing by zero.
        const float t = span && gone < span ? (float)gone / (float)span : 1.0f;
        agent->x += (agent->tx - agent->x) * t;
        agent->y += (agent->ty - agent->y) * t;
    }
    agent->moving = false;
    // Without this the agent would still hold its corners, and its next arrival could send it
    // along the old route.
    agent->route.clear();
}

void PeerWorld::PlayLines() {
    // Plays lines until a wait, a map without its ready request, or a forward request holds them
    // up; the next Step tries again from the same place. The signed difference keeps the
    // comparison right when the millisecond counter wraps.
    while (m_next < m_scenario.lines.size() && (i32)(m_elapsed - m_resumeAt) >= 0 && (!m_mapSent || m_ready)) {
        // A forward request waits for a chat line to forward.
        if (m_scenario.lines[m_next].kind == PeerWorldLine::FORWARD && !m_chatSent)
            break;
        const PeerWorldLine &line = m_scenario.lines[m_next++];
        Agent *agent = Find(line.agent);
        switch (line.kind) {
        case PeerWorldLine::WAIT:
            // Counted from the step that plays the wait, not from the previous line. The loop
            // condition then stops the loop, or goes straight on for a wait of 0.
            m_resumeAt = m_elapsed + line.ms;
            break;
        case PeerWorldLine::SEND:
            Send(line.words, line.texts, line.block);
            break;
        case PeerWorldLine::MAP:
        case PeerWorldLine::PLAYER:
        case PeerWorldLine::CONTROL:
        case PeerWorldLine::CHAT:
        case PeerWorldLine::NAMED_CHAT:
        case PeerWorldLine::MONSTER:
            PlayCharacterLine(line);
            break;
        case PeerWorldLine::PARTY:
        case PeerWorldLine::PARTY_INVITE: {
            const std::vector<u32> players(line.words.begin() + 1, line.words.end());
            SendParty(line.words[0], players);
            if (line.kind == PeerWorldLine::PARTY_INVITE) {
                // Kept so that the client's 164 request can join this party later. The break
                // leaves the player's own party as it is.
                m_invitesIn.push_back({line.words[0], players});
                Send({459, line.words[0]});
                break;
            }
            // OnPartyRequest answers nothing until this is set, so a scenario needs a world-party
            // line for party requests to work.
            m_ownParty = line.words[0];
            m_ownPlayers = players;
            Send({440, m_ownParty, 1});
            break;
        }
        case PeerWorldLine::MANIFEST:
        case PeerWorldLine::VERSIONS:
        case PeerWorldLine::REDIRECT:
        case PeerWorldLine::FORWARD:
            PlayMissionLine(line);
            break;
        case PeerWorldLine::SKILLS:
            PlaySkillLine(line);
            break;
        case PeerWorldLine::TRADE:
            PlayTradeLine(line);
            break;
        case PeerWorldLine::GADGET: {
            if (agent) {
                m_log("-- world agent " + std::to_string(line.agent) + " exists");
                break;
            }
            const float x = line.points[0], y = line.points[1];
            // Gadgets are stored among the agents, so stop, teleport and remove lines work on them
            // too. The speed of 1 keeps the division in Walk valid.
            m_agents.push_back({line.agent, x, y, 1.0f, false, x, y, 0, 0, {}, 0});
            // The type first: the client's gadget record reads it.
            Send({266, line.words[0], line.words[1], 0x2, 100, 0}, line.texts);
            // A standing gadget: definition 2, its type as the class.
            Send({33,        line.agent, line.words[0],
                  2,         1,          Bits(x),
                  Bits(y),   0,          Bits(1.0f),
                  Bits(0.0f), 1,         Bits(0.0f),
                  Bits(1.0f), Bits(PEER_WORLD_AGENT_RADIUS), 0,
                  Bits(0.0f), 0,         0,
                  m_serverTime, 0,       Bits(0.0f),
                  Bits(0.0f), Bits(x),   Bits(y),
                  0,         0,          Bits(x),
                  Bits(y),   0});
            break;
        }
        case PeerWorldLine::AGENT: {
            if (agent) {
                m_log("-- world agent " + std::to_string(line.agent) + " exists");
                break;
            }
            const float x = line.points[0], y = line.points[1];
            m_agents.push_back({line.agent, x, y, line.speed, false, x, y, 0, 0, {}, 0});
            // A monster's character: its class, no team.
            const bool monster = !line.words.empty();
            bool named = false;
            // Only players whose world-player line has already been played count here, so that
            // line must stand before the world-agent line for the character to get the team token
            // and its name.
            for (u32 player : m_players)
                named = named || (!monster && player == line.player);
            const u32 token = named ? PEER_WORLD_TEAM_TOKEN : 0;
            // A named player's record then names its character.
            const PeerWorldLine *player = nullptr;
            for (const PeerWorldLine &other : m_scenario.lines)
                player = !player && other.kind == PeerWorldLine::PLAYER && other.player == line.player ? &other : player;
            // A standing character: definition 1, colliding, facing +x.
            Send({33,        line.agent, monster ? line.words[0] : 0x30000000u + line.player,
                  1,         1,          Bits(x),
                  Bits(y),   0,          Bits(1.0f),
                  Bits(0.0f), 1,         Bits(line.speed),
                  Bits(1.0f), Bits(PEER_WORLD_AGENT_RADIUS), token,
                  Bits(0.0f), 0,         0,
                  m_serverTime, 0,       Bits(0.0f),
                  Bits(0.0f), Bits(x),   Bits(y),
                  0,         0,          Bits(x),
                  Bits(y),   0});
            if (named && player)
                Send({89, line.player, line.agent, player->words[0], 0, 0, 0, 0}, player->texts);
            break;
        }
        default:
            // The lines from here on move or remove an agent that must already exist. One for an
            // unknown agent is logged and passed over.
            if (!agent) {
                m_log("-- world agent " + std::to_string(line.agent) + " unknown");
                break;
            }
            // The line was already taken from the scenario, so one that is held is not played
            // again by this loop.
            if (PlayerHoldsLine(line))
                break;
            // Fixes the position at this moment and drops the old route, so that a new walk starts
            // where the agent really is.
            Halt(agent);
            if (line.kind == PeerWorldLine::ROUTE) {
                agent->route = line.points;
                agent->corner = 0;
                Walk(agent, line.points[0], line.points[1]);
            } else if (line.kind == PeerWorldLine::STOP) {
                Send({41, agent->id});
            } else if (line.kind == PeerWorldLine::TELEPORT) {
                agent->x = line.points[0];
                agent->y = line.points[1];
                // The new position is stored before it is sent, so the next walk starts there.
                Send({45, agent->id, Bits(agent->x), Bits(agent->y), 0});
            } else {
                // The last else, so a new kind of line that gets no case of its own would end up
                // removing the agent.
                Send({34, agent->id});
                m_agents.erase(m_agents.begin() + (agent - m_agents.data()));
            }
            break;
        }
    }
}

// One step of the server clock: the time step, the corners reached, then
// the scenario lines that fall due.
void PeerWorld::Step() {
    // The clock moves before anything else, so arrivals and lines in this step are measured at the
    // new time, the same one the client has after the 31 message.
    m_serverTime += m_scenario.clockMs;
    Send({31, m_scenario.clockMs});
    SendDue();
    for (Agent &agent : m_agents) {
        // Signed difference, so the comparison holds when the clock wraps.
        if (!agent.moving || (i32)(m_serverTime - agent.arriveTime) < 0)
            continue;
        // Set to the corner itself rather than worked out from the time, so small errors do not
        // add up along a route.
        agent.x = agent.tx;
        agent.y = agent.ty;
        agent.moving = false;
        // A route of one corner ends there.
        if (agent.route.size() <= 2) {
            agent.route.clear();
            continue;
        }
        // Goes back to the first corner after the last, so a route of several corners is walked
        // round and round: with four corners, 3 is followed by 0. The new leg starts at this
        // step's time, not at the exact arrival.
        agent.corner = (agent.corner + 1) % (u32)(agent.route.size() / 2);
        Walk(&agent, agent.route[2 * agent.corner], agent.route[2 * agent.corner + 1]);
    }
    ResumeScenarioWalk();
    PlayLines();
}

void PeerWorld::Advance(u32 elapsedMs) {
    if (!m_scenario.clockMs)
        return;
    // The first call sends the start of the clock before anything else and plays the lines due at
    // once, without waiting for a full period.
    if (!m_started) {
        m_started = true;
        m_serverTime = PEER_WORLD_CLOCK_START;
        Send({32, m_serverTime});
        PlayLines();
    }
    // Catches up in whole periods and keeps the rest for later: with a period of 50, 100 already
    // played and 260 given, it steps at 150, 200 and 250. A late call therefore plays the same
    // steps as calls made on time.
    while ((i32)(elapsedMs - (m_elapsed + m_scenario.clockMs)) >= 0) {
        m_elapsed += m_scenario.clockMs;
        Step();
    }
}

u32 PeerWorld::NextDue() const {
    // 0 before the start, meaning that Advance is due at once.
    return m_started ? m_elapsed + m_scenario.clockMs : 0;
}

// 472 opens the party, each player follows in a 465, and 473 closes it. Callers name the party in
// further messages only after this.
void PeerWorld::SendParty(u32 party, const std::vector<u32> &players) {
    Send({472, party});
    for (u32 player : players)
        Send({465, party, player, 0});
    Send({473, party});
}

void PeerWorld::OnPartyRequest(u32 id, const void *msg) {
    u32 value = 0;
    // Reads the word after the id, so a message passed here must be at least 8 bytes long.
    memcpy(&value, (const u8 *)msg + 4, 4);
    const u32 local = m_players.empty() ? 0 : m_players[0];
    // Needs both a party and a local player; until the scenario has given them, requests go
    // unanswered.
    if (!m_ownParty || !local)
        return;
    switch (id) {
    case 168: { // the invited player's party, then the player accepting
        // Makes up a party number from the player's, kept to 16 bits: player 12 gives party 1012.
        const u32 party = (value + 1000) & 0xFFFF;
        SendParty(party, {value});
        Send({458, party});
        Send({460, party});
        // Only after the made-up party has been announced and has accepted does the player appear
        // in the own party.
        Send({465, m_ownParty, value, 0});
        m_ownPlayers.push_back(value);
        break;
    }
    case 164: // joining an inviting party
        for (size_t i = 0; i < m_invitesIn.size(); ++i) {
            if (m_invitesIn[i].first != value)
                continue;
            // Copied before the erase below, which destroys the stored entry.
            std::vector<u32> players = m_invitesIn[i].second;
            players.push_back(local);
            m_invitesIn.erase(m_invitesIn.begin() + (std::ptrdiff_t)i);
            Send({461, value});
            SendParty(value, players);
            // The last value is 0 when joining another's party, and 1 for the party of a
            // world-party line or the one made on leaving.
            Send({440, value, 0});
            m_ownParty = value;
            m_ownPlayers = players;
            // The erase has shifted the entries, so the loop must not go on. A request for a party
            // that never invited finds no match and sends nothing.
            break;
        }
        break;
    case 170: { // leaving: a party of the local player alone
        // Another offset than the invited player's party above: local player 12 gets party 2012.
        m_ownParty = (local + 2000) & 0xFFFF;
        m_ownPlayers = {local};
        SendParty(m_ownParty, m_ownPlayers);
        Send({440, m_ownParty, 1});
        break;
    }
    default:
        break;
    }
}

void PeerWorld::OnSocialRequest(u32 id, const void *msg) {
    if (id >= 187 && id <= 199) {
        u32 cookie;
        memcpy(&cookie, (const u8 *)msg + 4, 4);
        // All ids from 187 to 199 get this one answer, which repeats the request's first word so
        // that the client can match it.
        Send({309, cookie, 0});
        return;
    }
    const u32 local = m_players.empty() ? 0 : m_players[0];
    if (id != 107 || !local)
        return;
    // {agent, 138 units of text}: the first unit names the channel.
    constexpr u32 CHAT_UNITS = 138;
    char16_t units[CHAT_UNITS];
    // The text starts after the id and the agent, at byte 8.
    memcpy(units, (const u8 *)msg + 8, sizeof(units));
    std::u16string text;
    // Stops at the string's end or after 137 units, so a text without an end cannot run past the
    // array.
    for (u32 i = 0; i < CHAT_UNITS - 1 && units[i]; ++i)
        text += units[i];
    static const struct {
        char16_t designator;
        u32 channel;
    } CHANNELS[] = {{u'%', 0}, {u'!', 3}, {u'@', 9}, {u'#', 11}, {u'$', 12}};
    for (const auto &entry : CHANNELS) {
        // A channel sign alone has nothing to echo, and a text with any other first character gets
        // no answer. "!hello" comes back as "hello" on channel 3.
        if (text.size() < 2 || text[0] != entry.designator)
            continue;
        PeerWorldLine line;
        line.kind = PeerWorldLine::CHAT;
        line.player = local;
        line.words = {entry.channel};
        line.texts = {text.substr(1)};
        // Goes out through the same path as a world-chat line, encoded and cut into pieces. A line
        // made here is fine for this, as the chat case does not look at its place in the scenario.
        PlayCharacterLine(line);
        return;
    }
}

void PeerWorld::OnClientMessage(u32 id) {
    // Either id counts as the ready request that PlayLines waits for after a map. This only sets
    // the flag; the lines go on at the next step.
    if (id == 144 || id == 153)
        m_ready = true;
    // Releases a waiting world-forward line, which needs a chat line from the client first.
    if (id == 107)
        m_chatSent = true;
}
