// The game role as character creation's server. While the scenario plays
// creation (`game-creation`), a game connection whose log-in record names no
// character is a creation connection: the peer says creation is connected
// (400; the client answers 145), logs the choices the client sends on the
// way (the profession, 103; the slot colours, 139), and answers the new
// character's name (146) with the created character (398): a new id, the
// name, value 0 and a version-6 summary of the appearance the client sent,
// level 1. The created names join the account's characters (PeerWorldShared)
// so that the play request that follows finds the new character, whose id
// the next game connection names.
#pragma once

#include "base/rtl/types.h"

#include <functional>
#include <string>
#include <vector>

struct MsgConn;
struct PeerWorldShared;

constexpr u32 PEER_GAME_RECORD_BYTES = 64;

// Whether a game connection's log-in record names no character.
bool PeerCreationNamesNoCharacter(const u8 record[PEER_GAME_RECORD_BYTES]);
// The start of a creation connection.
void PeerCreationBegin(MsgConn *conn, const std::function<void(const std::string &)> &log);
// A client message on a creation connection (as the peer's receive rows
// decode it). `listed` is the number of characters the account lists, after
// which the created ones are numbered; `mapId` the map their summaries name.
void PeerCreationOnRequest(MsgConn *conn, const std::function<void(const std::string &)> &log,
                           PeerWorldShared *shared, u32 listed, u32 mapId, u32 id, const void *msg);
// The id of the account's character `index` (the listed ones first, then the
// created ones).
void PeerCharacterId(u32 index, u8 id[16]);
// The summary of a character made by creation on the demo map `mapId`.
std::vector<u8> PeerCreatedSummary(u32 appearance, u32 mapId);
