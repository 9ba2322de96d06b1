// Follow lists: for every player, the players that follow it, so that a
// change of the followed player's state reaches each of its followers. The
// record is embedded in the player's record of the character context; the
// player record's own followed-player word is kept by the character
// client's entry point.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// UI message: a player's followed player or its state changed; the player
// id is the payload value itself.
constexpr u32 UI_MSG_PLAYER_FOLLOW = 0x10000048;
// Growth chunk of a follower list.
constexpr u32 CHAR_FOLLOWERS_CHUNK = 64;

struct CharFollowRecord {
    u32 playerId;
    // The followed player's state as the server reports it (the views tint
    // an outpost player whose followed player's state is below 2).
    u32 state;
    CArray<u32> followers;
};

// Appends a follower (a player already listed is listed again).
void CharFollowAdd(CharFollowRecord *record, u32 playerId);
// Takes out the first entry of the player, the last follower taking its
// place; nothing when the player is not listed.
void CharFollowRemove(CharFollowRecord *record, u32 playerId);
// Stores the player and its state, then tells the interface once for each
// follower, in list order.
void CharFollowSetState(CharFollowRecord *record, u32 playerId, u32 value);
