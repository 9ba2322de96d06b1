// The game role as character creation's server. While the scenario plays
// creation (`game-creation`), a game connection whose log-in record names no
// character is a creation connection: the peer says creation is connected
// (400; the client answers 145), names the creation character's agent and
// gives it a starter item in each equipment slot creation dyes. It answers
// a profession (103) with that profession confirmed for the agent and, for
// a profession the asset pack has pieces of, those pieces in place of the
// worn ones (each in its slot's colour), as a character wears only pieces
// of its own profession; a slot colour (139) with a new item of that colour
// in place of the slot's item (a slot without one only logs it).
// The new character's name (146) is answered with the created character
// (398): a new id, the name, the map it starts on as its value and a
// version-6 summary of the appearance the client sent, level 1. The created
// names join the account's characters (PeerWorldShared) so that the play
// request that follows finds the new character; its travel (185) is sent on
// to this peer again (427), where the next game connection names the new
// character. A creation connection plays no world.
#pragma once

#include "base/rtl/types.h"

#include <functional>
#include <string>
#include <vector>

struct MsgConn;
struct PeerWorldShared;
class PeerWorld;

constexpr u32 PEER_GAME_RECORD_BYTES = 64;
// The creation character's agent, its inventory, and the first id of the
// items made for it.
constexpr u32 PEER_CREATION_AGENT = 90;
constexpr u32 PEER_CREATION_INVENTORY = 1;
constexpr u32 PEER_CREATION_FIRST_ITEM = 201;
constexpr u32 PEER_CREATION_EQUIP_SLOTS = 9;

// What a creation connection keeps: the item in each equipment slot (0
// none) and its colour, the profession whose pieces are worn and the next
// item id.
struct PeerCreationState {
    u32 equipped[PEER_CREATION_EQUIP_SLOTS] = {};
    u32 dye[PEER_CREATION_EQUIP_SLOTS] = {};
    u32 profession = 0;
    u32 nextItem = PEER_CREATION_FIRST_ITEM;
};

// Whether a game connection's log-in record names no character.
bool PeerCreationNamesNoCharacter(const u8 record[PEER_GAME_RECORD_BYTES]);
// The start of a creation connection: 400, the agent and the starter items.
void PeerCreationBegin(MsgConn *conn, PeerWorld *world, PeerCreationState *state,
                       const std::function<void(const std::string &)> &log);
// A client message on a creation connection (as the peer's receive rows
// decode it). `listed` is the number of characters the account lists, after
// which the created ones are numbered; `mapId` the map they start on.
void PeerCreationOnRequest(MsgConn *conn, PeerWorld *world, PeerCreationState *state,
                           const std::function<void(const std::string &)> &log, PeerWorldShared *shared, u32 listed,
                           u32 mapId, u32 id, const void *msg);
// The id of the account's character `index` (the listed ones first, then the
// created ones).
void PeerCharacterId(u32 index, u8 id[16]);
// The summary of a character made by creation on the demo map `mapId`.
std::vector<u8> PeerCreatedSummary(u32 appearance, u32 mapId);
