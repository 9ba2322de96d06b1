// The game role as character creation's server (see peer_creation.h).
#include "tools/vxpeer/peer_creation.h"

#include "net/msg/msgconn.h"
#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"
#include "tools/assetpack/assets_composite.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr u32 MSG_CREATE_CONNECTED = 400;
constexpr u32 MSG_CHAR_CREATED = 398;
constexpr u32 MSG_CHARACTER_NAME = 146;
constexpr u32 MSG_PROFESSION = 103;
constexpr u32 MSG_SLOT_COLOR = 139;
constexpr u32 MSG_TRAVEL = 185;
// The server's answers: an agent value, the agent's professions, the
// inventory, its equipment bag, an item's summary, its place, its removal
// and its replacement.
constexpr u32 MSG_AGENT_VALUE = 160, MSG_PROFESSIONS = 184, MSG_INVENTORY = 327, MSG_BAG = 322, MSG_ITEM = 357,
              MSG_PLACE = 321, MSG_REMOVE = 336, MSG_REPLACE = 353;
// The agent value that names the creation character's agent.
constexpr u32 VALUE_CREATION_AGENT = 64;
// The equipment is bag 2 of the inventory, nine slots.
constexpr u32 EQUIPMENT_BAG = 2, EQUIPMENT_BAG_TYPE = 2, EQUIPMENT_BAG_SLOT = 21;
// Where the character id lies in the game log-in record.
constexpr u32 RECORD_CHARACTER_ID = 40;
// The name request: {id, name of 20 units, 8 bytes: the appearance word, 0}.
constexpr u32 NAME_CHARS = 20;
constexpr u32 NAME_AT = 4, APPEARANCE_AT = NAME_AT + NAME_CHARS * 2;

std::string Hex(const u8 *bytes, u32 count) {
    std::string text;
    char digits[4];
    for (u32 i = 0; i < count; ++i) {
        snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

PeerWorldLine Line(std::vector<u32> words) {
    PeerWorldLine line;
    line.kind = PeerWorldLine::SEND;
    line.words = std::move(words);
    return line;
}

// A starter item: its summary, then its place in the equipment.
struct Starter {
    u32 slot, file, type, flags, value;
    const char16_t *name;
};
// One for each equipment slot creation dyes, each drawn from the asset
// pack. The hands hold the pack's sword and shield whatever the
// profession (items whose file is their model, linked to the hands).
const Starter HAND_STARTERS[] = {
    {0, assetpack::COMPOSITE_SET_SWORD_FILE, 2, 0x1, 120, u"Starter Sword"},
    {1, assetpack::COMPOSITE_SET_SHIELD_FILE, 12, 0x1, 60, u"Starter Shield"},
};
// The body parts wear pieces whose file is the pack's composite record of
// them, and a character takes only the records of its own profession: one
// set for each profession the pack dresses. The first is the one a
// creation starts with: the leather vest and the plain pieces of the
// vest's profession.
constexpr u32 WORN = 0x20000004; // dyed, drawn as a part of the character
constexpr u32 WORN_STARTERS = 5;
struct WornSet {
    u32 profession;
    Starter items[WORN_STARTERS];
};
constexpr u32 PiecesOf(u32 profession) {
    return assetpack::CompositeSetItemId(profession);
}
constexpr u32 VEST_PIECES = PiecesOf(assetpack::COMPOSITE_SET_VEST_PROFESSION);
constexpr u32 ROBE_PROFESSION = 3;
constexpr u32 ROBE_PIECES = PiecesOf(ROBE_PROFESSION);
const WornSet WORN_SETS[] = {
    {assetpack::COMPOSITE_SET_VEST_PROFESSION,
     {
         {2, assetpack::COMPOSITE_SET_VEST, 0, WORN, 80, u"Starter Vest"},
         {3, VEST_PIECES + assetpack::COMPOSITE_SET_LEGGINGS, 19, WORN, 40, u"Starter Trousers"},
         {4, VEST_PIECES + assetpack::COMPOSITE_SET_HELMET, 16, WORN, 30, u"Starter Cap"},
         {5, VEST_PIECES + assetpack::COMPOSITE_SET_BOOTS, 4, WORN, 30, u"Starter Shoes"},
         {6, VEST_PIECES + assetpack::COMPOSITE_SET_GLOVES, 13, WORN, 30, u"Starter Gloves"},
     }},
    {ROBE_PROFESSION,
     {
         {2, ROBE_PIECES + assetpack::COMPOSITE_SET_ARMOUR, 0, WORN, 80, u"Starter Robe"},
         {3, ROBE_PIECES + assetpack::COMPOSITE_SET_LEGGINGS, 19, WORN, 40, u"Starter Trousers"},
         {4, ROBE_PIECES + assetpack::COMPOSITE_SET_HELMET, 16, WORN, 30, u"Starter Hood"},
         {5, ROBE_PIECES + assetpack::COMPOSITE_SET_BOOTS, 4, WORN, 30, u"Starter Shoes"},
         {6, ROBE_PIECES + assetpack::COMPOSITE_SET_GLOVES, 13, WORN, 30, u"Starter Gloves"},
     }},
};

const WornSet *WornSetOf(u32 profession) {
    for (const WornSet &set : WORN_SETS)
        if (set.profession == profession)
            return &set;
    return nullptr;
}

void SendItem(PeerWorld *world, u32 id, const Starter &item, u32 dye) {
    PeerWorldLine line = Line({MSG_ITEM, id, item.file, item.type, 0, dye, 0, 0, item.flags, item.value, 0, 1, 0, 0});
    line.texts = {PeerWorldCodedLiteral(item.name)};
    world->SendLine(line);
}

// The starter of a slot for the profession whose pieces are worn.
const Starter *StarterOfSlot(const PeerCreationState &state, u32 slot) {
    for (const Starter &starter : HAND_STARTERS)
        if (starter.slot == slot)
            return &starter;
    if (const WornSet *set = WornSetOf(state.profession))
        for (const Starter &starter : set->items)
            if (starter.slot == slot)
                return &starter;
    return nullptr;
}

// Gives the slot a new item of the starter in the slot's colour in place
// of the item there.
void Replace(PeerWorld *world, PeerCreationState *state, const Starter &starter) {
    const u32 slot = starter.slot, old = state->equipped[slot], item = state->nextItem++;
    SendItem(world, item, starter, state->dye[slot]);
    world->SendLine(Line({MSG_REMOVE, PEER_CREATION_INVENTORY, old}));
    world->SendLine(Line({MSG_PLACE, PEER_CREATION_INVENTORY, item, EQUIPMENT_BAG, slot}));
    world->SendLine(Line({MSG_REPLACE, item, old}));
    state->equipped[slot] = item;
}

} // namespace

bool PeerCreationNamesNoCharacter(const u8 record[PEER_GAME_RECORD_BYTES]) {
    for (u32 i = 0; i < 16; ++i)
        if (record[RECORD_CHARACTER_ID + i])
            return false;
    return true;
}

void PeerCreationBegin(MsgConn *conn, PeerWorld *world, PeerCreationState *state,
                       const std::function<void(const std::string &)> &log) {
    const unsigned_ptr words[] = {MSG_CREATE_CONNECTED};
    MsgConnSendDwords(conn, words, 1);
    log("game S>C 400");
    world->SendLine(Line({MSG_AGENT_VALUE, VALUE_CREATION_AGENT, PEER_CREATION_AGENT, 1}));
    world->SendLine(Line({MSG_INVENTORY, PEER_CREATION_INVENTORY, 0}));
    world->SendLine(Line({MSG_BAG, PEER_CREATION_INVENTORY, EQUIPMENT_BAG_TYPE, EQUIPMENT_BAG_SLOT, EQUIPMENT_BAG,
                          PEER_CREATION_EQUIP_SLOTS, 0}));
    state->profession = WORN_SETS[0].profession;
    auto give = [&](const Starter &starter) {
        const u32 item = state->nextItem++;
        SendItem(world, item, starter, 0);
        world->SendLine(Line({MSG_PLACE, PEER_CREATION_INVENTORY, item, EQUIPMENT_BAG, starter.slot}));
        state->equipped[starter.slot] = item;
        state->dye[starter.slot] = 0;
    };
    for (const Starter &starter : HAND_STARTERS)
        give(starter);
    for (const Starter &starter : WORN_SETS[0].items)
        give(starter);
    MsgConnFlush(conn);
}

void PeerCreationOnRequest(MsgConn *conn, PeerWorld *world, PeerCreationState *state,
                           const std::function<void(const std::string &)> &log, PeerWorldShared *shared, u32 listed,
                           u32 mapId, u32 id, const void *msg) {
    const u8 *record = (const u8 *)msg;
    // The receive rows decode each field into a word after the id.
    auto field = [record](u32 index) {
        u32 value;
        memcpy(&value, record + 4 * (index + 1), 4);
        return value;
    };
    if (id == MSG_PROFESSION) {
        // {id, chapter, profession}: confirmed for the creation agent, who
        // then wears that profession's pieces in the colours chosen, where
        // the pack has pieces of it.
        const u32 profession = field(1);
        world->SendLine(Line({MSG_PROFESSIONS, PEER_CREATION_AGENT, profession, 0, 0}));
        const WornSet *set = WornSetOf(profession);
        if (set && profession != state->profession) {
            state->profession = profession;
            for (const Starter &starter : set->items)
                if (state->equipped[starter.slot])
                    Replace(world, state, starter);
        }
        MsgConnFlush(conn);
        return;
    }
    if (id == MSG_SLOT_COLOR) {
        // {id, equipment slot, colour}: a new item of the colour replaces
        // the slot's item.
        const u32 slot = field(0), color = field(1);
        const Starter *starter = slot < PEER_CREATION_EQUIP_SLOTS ? StarterOfSlot(*state, slot) : nullptr;
        if (!starter || !state->equipped[slot]) {
            log("-- creation: no item in slot " + std::to_string(slot) + " to colour");
            return;
        }
        state->dye[slot] = color;
        Replace(world, state, *starter);
        MsgConnFlush(conn);
        return;
    }
    if (id == MSG_TRAVEL) {
        // The created character travels to its map: the game server there
        // is this peer again, on a connection of the character's own.
        world->SendRedirect(field(0), 0);
        MsgConnFlush(conn);
        return;
    }
    if (id != MSG_CHARACTER_NAME)
        return;
    char16_t name[NAME_CHARS] = {};
    memcpy(name, record + NAME_AT, sizeof(name));
    name[NAME_CHARS - 1] = 0;
    u32 appearance;
    memcpy(&appearance, record + APPEARANCE_AT, 4);
    std::string narrow;
    for (const char16_t *c = name; *c; ++c)
        narrow += (char)*c;
    u32 index;
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        index = listed + (u32)shared->created.size();
        shared->created.push_back(narrow);
    }
    u8 characterId[16];
    PeerCharacterId(index, characterId);
    const std::vector<u8> summary = PeerCreatedSummary(appearance, mapId);
    // The value is the map the character starts on.
    const unsigned_ptr words[] = {MSG_CHAR_CREATED,      (unsigned_ptr)characterId, (unsigned_ptr)name, mapId,
                                  (unsigned_ptr)summary.size(), (unsigned_ptr)summary.data()};
    MsgConnSendDwords(conn, words, 6);
    MsgConnFlush(conn);
    log("game S>C 398 [" + Hex(characterId, 16) + "] \"" + PeerWorldShowText(name) + "\" " + std::to_string(mapId) +
        " [" + std::to_string(summary.size()) + " bytes]");
}
