// The party client's context record and the helpers its handlers, requests
// and the party search share. Inside the party module only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/party/partycli.h"

// Party ids, listing ids and battle indexes arrive as u16 and u8: the arrays
// indexed by them never hold more than these.
constexpr u32 PARTY_IDS = 0x10000;

struct PartyIndexPair {
    u32 id;
    u32 position;
};

// A party: its members, the roster built from them and its place in an
// invitation list.
struct PartyRecord {
    u32 partyId = 0;
    CArray<PartyPlayer> players{21};
    CArray<PartyHenchman> henchmen{4};
    CArray<PartyHero> heroes{10};
    CArray<u32> minions{64};
    CArray<PartyRosterEntry> roster{21};
    CArray<PartyIndexPair> agentIndex{32};  // by agent id, ascending
    CArray<PartyIndexPair> playerIndex{32}; // by player id, ascending
    u32 value = 0;
    bool rosterDirty = true;
    // The invitation list the party is in (null: none) and its neighbours.
    struct PartyInviteList *list = nullptr;
    PartyRecord *prev = nullptr;
    PartyRecord *next = nullptr;
};

struct PartyInviteList {
    PartyRecord *head = nullptr;
    PartyRecord *tail = nullptr;
    u32 count = 0;
};

struct PartySearchState {
    u32 ownId = 0;
    CArray<u32> outgoing{64}; // bit n: the own listing asked listing n
    CArray<u32> incoming{64}; // bit n: listing n asked the own listing
    CArray<PartyListing *> listings{64};
};

struct PartyCliContext {
    u32 contextFlags = 0; // bit 0: the selection lists arrived
    CArray<PartyBattle *> battles{64};
    u32 flags = 0;
    u32 optionWord = 0;
    PartyInviteList invitesIn;
    PartyInviteList invitesOut;
    u32 lockCount = 0;
    CArray<PartyRecord *> parties{64};
    PartyRecord *building = nullptr;
    PartyRecord *own = nullptr;
    u32 battleState = 0;
    CArray<u32> called{64}; // positions in the own party's players, oldest first
    CArray<u32> selectionValues{64};
    CArray<PartySelectionTriple> selectionTriples{21};
    PartySearchState search;
};

constexpr u32 PARTY_CONTEXT_SELECTION = 0x1;

PartyCliContext *PartyGetContext();
// The party of an id (0: the own party), or null.
PartyRecord *PartyResolve(PartyCliContext *context, u32 party);
// The party id in a UI payload: the own party's id is 0.
u32 PartyUiId(const PartyCliContext *context, u32 partyId);
// The held party of an id, or a new empty record stored under it.
PartyRecord *PartyResolveOrCreate(PartyCliContext *context, u32 party);
void PartyFree(PartyRecord *record);
void PartyUnlink(PartyRecord *record);
void PartyLink(PartyInviteList *list, PartyRecord *record);
void PartyTakeLock(PartyCliContext *context);
// False when the lock is not held (the count stays at 0).
bool PartyReleaseLock(PartyCliContext *context);
void PartyFreeBattles(PartyCliContext *context);
void PartyRefreshAgent(u32 agentId);
void PartyRefreshAll();
// Sends a request structure (the id first) on the game connection; false
// without one.
bool PartySend(const void *record, u32 bytes);
// Frees every listing (the party search part of the reset).
void PartySearchFreeListings(PartySearchState *search);
// The party search's handlers.
u32 PartySearchOnRequest(const void *msg, void *param);
u32 PartySearchOnRequestEnded(const void *msg, void *param);
u32 PartySearchOnListing(const void *msg, void *param);
u32 PartySearchOnOwnId(const void *msg, void *param);
u32 PartySearchOnRemoved(const void *msg, void *param);
u32 PartySearchOnValues(const void *msg, void *param);
u32 PartySearchOnType(const void *msg, void *param);
