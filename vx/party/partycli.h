// The party client: what the player's client knows about parties. It holds
// the player's own party with its players, henchmen, heroes and team agents,
// the other parties the server tells of (parties that invited the own party,
// parties the own party invited, parties shown by other windows), the party
// battles offered in the current outpost, the party's request and lock state
// and the party search listings. The server changes it through the party
// messages on the game channel (partymsg.h); the party windows, the game
// view and the character views read it through the accessors below and ask
// the server through the requests, which check the party state first and
// tell the window why when they send nothing.
//
// Party arguments: 0 is the own party, any other id is looked up among the
// held parties; an id not held gives 0, null or false.
//
// Server data the client cannot use (a party, player, listing or member not
// held, a build finished that was never started, the membership lock
// released more often than taken) is refused at the handler's entry: logged
// once per message id, nothing changed, the connection stays.
//
// Context in property slot PROP_SLOT_PARTY. Client thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Characters of the names and texts the party keeps, the terminator
// included.
constexpr u32 PARTY_HENCHMAN_NAME_CHARS = 20;
constexpr u32 PARTY_BATTLE_NAME_CHARS = 32;
constexpr u32 PARTY_LISTING_TEXT_CHARS = 32;
constexpr u32 PARTY_LISTING_NAME_CHARS = 20;
constexpr u32 PARTY_NOTICE_CHARS = 122;
constexpr u32 PARTY_REQUEST_TEXT_CHARS = 64;
constexpr u32 PARTY_INVITE_NAME_CHARS = 20;

// Reason codes of refusals: PARTY_REASONS has no text and means "no refusal".
enum : u32 {
    PARTY_REASON_PENDING = 2,     // another request is outstanding
    PARTY_REASON_NOT_ALLOWED = 42, // not allowed in the current state
    PARTY_REASON_NOT_LEADER = 55, // only the leader may do this
    PARTY_REASONS = 80,
};
// Party notices of messages 491 and 492.
constexpr u32 PARTY_NOTICES = 8;
// The battle index of the answer that carries a reason code, not a notice.
constexpr u32 PARTY_ANSWER_REASON = 8;
// The chat channel the party's refusals are posted to.
constexpr u32 PARTY_CHAT_CHANNEL = 10;
// The map id that names no map in a battle join.
constexpr u32 PARTY_JOIN_NO_MAP = 877;

// Bits of the party flags.
enum : u32 {
    PARTY_FLAG_START_PENDING = 0x1,
    PARTY_FLAG_LEAVE_PENDING = 0x2,
    PARTY_FLAG_BATTLE_PENDING = 0x4,
    PARTY_FLAG_NOTICE = 0x8,
    PARTY_FLAG_MODE = 0x10,
    PARTY_FLAG_STARTABLE = 0x20,
    PARTY_FLAG_SERVER_LOCK = 0x40,
    PARTY_FLAG_LEADER = 0x80,
    PARTY_FLAG_MAP_REQUESTED = 0x100,
    PARTY_FLAGS_PENDING = PARTY_FLAG_START_PENDING | PARTY_FLAG_LEAVE_PENDING | PARTY_FLAG_BATTLE_PENDING,
};

// Bits of a player's flags.
enum : u32 {
    PARTY_PLAYER_FLAG1 = 0x1,
    PARTY_PLAYER_FLAG2 = 0x2,
    PARTY_PLAYER_FLAG4 = 0x4,
};

// Battle types the tournament filter looks at.
enum : u32 {
    PARTY_BATTLE_TOURNAMENT_OPEN = 6,
    PARTY_BATTLE_TOURNAMENT_A = 7,
    PARTY_BATTLE_TOURNAMENT_B = 8,
};

// Roster kinds.
enum : u32 {
    PARTY_ROSTER_PLAYER = 0,
    PARTY_ROSTER_AGENT = 1,
};

// UI messages; payloads are the records named, or none.
enum : u32 {
    UI_MSG_PARTY_OWN_SET = 0x10000112,            // u32[2] {party id as received, leader}
    UI_MSG_PARTY_CALL_CHANGED = 0x10000113,       // u32[3] {current called player, its value, cleared player}
    UI_MSG_PARTY_BATTLES_CHANGED = 0x10000114,    // none
    UI_MSG_PARTY_START_REFUSED = 0x10000115,      // PartyUiReason
    UI_MSG_PARTY_LOCK_CHANGED = 0x10000116,       // u32 on
    UI_MSG_PARTY_REQUEST_REFUSED = 0x10000117,    // PartyUiReason
    UI_MSG_PARTY_MODE_CHANGED = 0x10000118,       // u32 mode
    UI_MSG_PARTY_HENCHMAN_ADDED = 0x10000119,     // PartyUiHenchman
    UI_MSG_PARTY_HENCHMAN_REMOVED = 0x1000011A,   // u32[2] {party, agent}
    UI_MSG_PARTY_HENCHMEN_CLEARED = 0x1000011B,   // u32 party
    UI_MSG_PARTY_HERO_ADDED = 0x1000011C,         // PartyUiHero
    UI_MSG_PARTY_HERO_REMOVED = 0x1000011D,       // u32[4] {party, value, agent, owner}
    UI_MSG_PARTY_INVITE_IN_ADDED = 0x1000011E,    // u32 party
    UI_MSG_PARTY_INVITE_OUT_ADDED = 0x1000011F,   // u32 party
    UI_MSG_PARTY_LEADER_CHANGED = 0x10000120,     // none
    UI_MSG_PARTY_PLAYER_ADDED = 0x10000121,       // PartyUiPlayer
    UI_MSG_PARTY_PLAYER_FLAG1_SET = 0x10000122,   // PartyUiPlayer
    UI_MSG_PARTY_PLAYER_FLAG4_CLEARED = 0x10000123, // PartyUiPlayer
    UI_MSG_PARTY_PLAYER_FLAG1_CLEARED = 0x10000124, // PartyUiPlayer
    UI_MSG_PARTY_PLAYER_FLAG4_SET = 0x10000125,   // PartyUiPlayer
    UI_MSG_PARTY_PLAYER_REMOVED = 0x10000126,     // u32[2] {party, player}
    UI_MSG_PARTY_PLAYER_FLAG2_CHANGED = 0x10000127, // PartyUiPlayer
    UI_MSG_PARTY_MEMBERSHIP_LOCK = 0x10000128,    // u32 locked
    UI_MSG_OPEN_MAP_WINDOW = 0x10000129,          // none
    UI_MSG_PARTY_LEAVE_BATTLE_ANSWER = 0x1000012A, // PartyUiReason
    UI_MSG_PARTY_NOTICE = 0x1000012B,             // PartyUiNotice
    UI_MSG_PARTY_SELECTION_LISTS = 0x1000012C,    // const PartySelectionLists *
    UI_MSG_PARTY_BATTLE_STARTABLE = 0x1000012D,   // none
    UI_MSG_OPEN_PARTY_BATTLE = 0x1000012E,        // u32 on
    UI_MSG_PARTY_INVITE_REMOVED = 0x1000012F,     // u32[2] {party, reason 0-3}
    UI_MSG_PARTY_VALUE_CHANGED = 0x10000130,      // u32[2] {party, value}
    UI_MSG_PARTY_SEARCH_ADDED = 0x10000131,       // const PartyListing *
    UI_MSG_PARTY_SEARCH_OWN_SET = 0x10000132,     // u32 own listing id
    UI_MSG_PARTY_SEARCH_REMOVED = 0x10000133,     // u32 listing id
    UI_MSG_PARTY_SEARCH_CHANGED = 0x10000134,     // PartyUiListingChange
    UI_MSG_PARTY_SEARCH_REQUEST_IN = 0x10000135,  // u32[2] {requesting listing, own listing}
    UI_MSG_PARTY_SEARCH_REQUEST_ENDED = 0x10000136, // u32 listing id
    UI_MSG_PARTY_SEARCH_REQUEST_OUT = 0x10000137, // u32[2] {listing, listing}
    UI_MSG_PARTY_BATTLE_ANSWER = 0x10000138,      // PartyUiBattleAnswer
    UI_MSG_PARTY_MINION_ADDED = 0x10000139,       // PartyUiMinion
    UI_MSG_PARTY_MINION_REMOVED = 0x1000013A,     // u32[2] {party, agent}
    UI_MSG_PARTY_NOTICE_TEXT = 0x1000013C,        // PartyUiNoticeText
};

// Change masks of UI_MSG_PARTY_SEARCH_CHANGED.
enum : u32 {
    PARTY_LISTING_CHANGED_ALL = 0,
    PARTY_LISTING_CHANGED_VALUES = 1,
    PARTY_LISTING_CHANGED_SECOND = 2,
    PARTY_LISTING_CHANGED_TYPE = 4,
};

struct PartyPlayer {
    u32 playerId;
    u32 callValue; // 0: none
    u32 flags;     // PARTY_PLAYER_FLAG*
};
struct PartyHenchman {
    u32 agentId;
    char16_t name[PARTY_HENCHMAN_NAME_CHARS];
    u32 first;
    u32 second;
};
struct PartyHero {
    u32 agentId;
    u32 ownerId; // the player id of the owner
    u32 first;
    u32 unused[2];
    u32 second;
};
struct PartyRosterEntry {
    u32 position;
    u32 kind; // PARTY_ROSTER_*
    u32 key;  // the player id or agent id
};
struct PartyBattle {
    u32 index;
    u32 type;
    char16_t name[PARTY_BATTLE_NAME_CHARS];
    u32 first;
    u32 second;
    u32 tournamentId; // 0: none
};
struct PartySelectionTriple {
    u32 a, b, c;
};
// The selection lists of message 477: the values and the triples.
struct PartySelectionLists {
    const CArray<u32> *values;
    const CArray<PartySelectionTriple> *triples;
};
struct PartyListing {
    u32 listingId;
    u32 type;
    u32 second;
    u32 first;
    u32 third;
    u32 fourth;
    u32 fifth;
    char16_t text[PARTY_LISTING_TEXT_CHARS];
    char16_t name[PARTY_LISTING_NAME_CHARS]; // the owner's character name
    u32 values[4];
};

// UI payloads.
struct PartyUiReason {
    u32 code;
    const char16_t *text;
};
struct PartyUiBattleAnswer {
    u32 code;  // PARTY_REASONS: none
    u32 index; // PARTY_ANSWER_REASON, or the notice index
    const char16_t *text;
};
struct PartyUiNotice {
    const char16_t *notice; // null when none
    u32 flag;
    u32 value;
};
struct PartyUiNoticeText {
    u32 index;
    const char16_t *text;
};
struct PartyUiPlayer {
    u32 party;
    const PartyPlayer *player;
};
struct PartyUiHenchman {
    u32 party;
    const PartyHenchman *henchman;
};
struct PartyUiHero {
    u32 party;
    const PartyHero *hero;
};
struct PartyUiMinion {
    u32 party;
    const u32 *agentId;
};
struct PartyUiListingChange {
    const PartyListing *listing;
    u32 mask;
};

// --- The parties -------------------------------------------------------------------
u32 PartyCliGetPartyId(); // 0 without an own party
u32 PartyCliGetPlayerCount(u32 party);
const PartyPlayer *PartyCliGetPlayer(u32 party, u32 index);
u32 PartyCliGetHenchmanCount(u32 party);
const PartyHenchman *PartyCliGetHenchman(u32 party, u32 index);
u32 PartyCliGetHeroCount(u32 party);
const PartyHero *PartyCliGetHero(u32 party, u32 index);
u32 PartyCliGetMinionCount(u32 party);
const u32 *PartyCliGetMinion(u32 party, u32 index);
bool PartyCliFindPlayer(u32 party, u32 playerId, u32 *index = nullptr);
bool PartyCliFindHenchman(u32 party, u32 agentId, u32 *index = nullptr);
bool PartyCliFindHero(u32 party, u32 agentId, u32 *owner = nullptr);
u32 PartyCliGetPartyValue(u32 party);
// The roster: every player followed by the heroes it owns, then the
// henchmen, then the team agents; rebuilt on the first query after a change.
// A hero whose owner is no player of the party is not in it.
const PartyRosterEntry *PartyCliGetRosterEntry(u32 party, u32 position);
const PartyRosterEntry *PartyCliFindRosterAgent(u32 party, u32 agentId);
const PartyRosterEntry *PartyCliFindRosterPlayer(u32 party, u32 playerId);
// The own party's player that is n-th from the newest among the players
// that call a target, or null.
const PartyPlayer *PartyCliGetCalledPlayer(u32 n);
// Player flag 0x2 of a member (false for one not held).
bool PartyCliGetPlayerFlag2(u32 party, u32 playerId);
bool PartyCliIsLeader();
bool PartyCliGetModeFlag();
bool PartyCliIsServerLocked();
bool PartyCliIsMapRequested();
bool PartyCliIsMembershipLocked();
bool PartyCliHasPendingParty();
bool PartyCliIsPartyFormed();
u32 PartyCliGetFlags();
u32 PartyCliGetBattleState();
u32 PartyCliGetMembershipLockCount();
// Appends the ids of the parties that invited the own party / that it
// invited, in list order.
void PartyCliGetInvitesIn(CArray<u32> *ids);
void PartyCliGetInvitesOut(CArray<u32> *ids);
bool PartyCliIsInvitedPlayer(u32 playerId);
const PartyBattle *PartyCliGetBattle(u32 battleIndex);
// The next battle at or after the cursor (start 0) that the tournament
// filter lets through, the cursor moved past it; null at the end.
const PartyBattle *PartyCliNextBattle(u32 *cursor);
// The coded text of a reason code (text 2599 for a code without a text of
// its own, also for PARTY_REASONS and above).
const char16_t *PartyCliGetReasonText(u32 code);
// The coded text of a party notice, null for an index of PARTY_NOTICES or
// more.
const char16_t *PartyCliGetNoticeText(u32 index);
// The selection lists of message 477 and whether they arrived.
bool PartyCliHasSelectionLists();
PartySelectionLists PartyCliGetSelectionLists();

// Empties the party client and the party search listings when the player
// leaves a game (no UI message); the own listing id and the search request
// bits stay.
void PartyCliReset();

// --- The character module's calls -------------------------------------------------------
// Adds or removes a team agent of a party; an unknown party id gets a record.
void PartyCliAddMinion(u32 party, u32 agentId);
void PartyCliRemoveMinion(u32 party, u32 agentId);
// Sets the call value (the agent a player calls, 0 none) of a player of the
// own party; an unknown player is ignored.
void PartyCliSetCallValue(u32 playerId, u32 value);
// The character module's message of the agent a player calls (0: none): the
// player's call value in the own party.
void PartyCliSetPlayerAgent(u32 playerId, u32 agentId);

// --- Requests ---------------------------------------------------------------------------
// Each checks the party state first; a refused one sends nothing and, where
// it has a refusal message, tells the window with the reason. Without a
// game connection nothing is sent. The return is whether it was sent.
bool PartyCliRequestStart();
bool PartyCliRequestCancelStart();
bool PartyCliRequestSelectionLists();
bool PartyCliSetMode(u32 mode);
bool PartyCliAcceptInvite(u32 party);
bool PartyCliCancelInvite(u32 party);
bool PartyCliDeclineInvite(u32 party);
bool PartyCliInviteAgent(u32 agentId);
bool PartyCliInvitePlayer(u32 playerId);
bool PartyCliInviteName(const char16_t *name);
bool PartyCliLeave();
bool PartyCliLeaveBattle();
bool PartyCliRequestBattle(u32 battleIndex, const char16_t *text);
bool PartyCliRequestTournament(u32 tournamentId);
bool PartyCliJoinBattle(u32 mapId, u32 value, u32 value2);
bool PartyCliStartBattle();
bool PartyCliKickHenchman(u32 agentId);
bool PartyCliKickPlayer(u32 playerId);
bool PartyCliRequestPlayerFlag2(u32 on);
// The leader's travels, which take the whole party along: to a place named
// by a 16-byte key, to a map with the district values passed through, and
// the third kind.
bool PartyCliTravelToKey(const u8 key[16], u32 value);
bool PartyCliTravelToMap(u32 mapId, u32 region, u32 district, u32 language, u32 value);
bool PartyCliTravelOther(u32 value);

// --- Party search -----------------------------------------------------------------------
u32 PartyCliSearchGetOwnId();
const PartyListing *PartyCliSearchGetParty(u32 listingId);
const PartyListing *PartyCliSearchNext(u32 *cursor);
bool PartyCliSearchIsIncoming(u32 listingId);
bool PartyCliSearchIsOutgoing(u32 listingId);
bool PartyCliSearchSetListing(u32 type, const char16_t *text, u32 listingId);
bool PartyCliSearchCancel();
bool PartyCliSearchRequest(u32 listingId);
bool PartyCliSearchWithdraw(u32 listingId);
bool PartyCliSearchSetType(u32 type);
