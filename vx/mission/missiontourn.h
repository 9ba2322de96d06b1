// Observable games and tournaments: two lists the game server fills for the
// party, match and tournament windows. Observable games arrive one by one
// into a pending list and replace the table at once when the list ends
// (420), so that a window never reads half a list. Tournaments are written
// into a second table while the first stays shown; the tables swap when the
// server's batch ends (374). From the shown tournaments the client derives
// one notice for the HUD: the nearest upcoming event of the player's side.
//
// The server's indexes grow nothing without bound: tournament indexes stay
// below MISSION_TOURN_RECORDS_MAX, and the lists that accumulate until a
// closing message (observable games, a stage's parties, side entries) stop
// at MISSION_TOURN_PENDING_MAX entries: beyond it the transfer is dropped
// and logged. Messages out of the protocol's order (a batch begun twice, or
// ended without its start) and records that do not exist are logged once
// per message id and ignored.
//
// Client thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/types.h"

constexpr u32 MISSION_TOURN_RECORDS_MAX = 4096;
constexpr u32 MISSION_TOURN_PENDING_MAX = 4096;
// The wire fields of a tournament record, numbered from 1 in wire order.
constexpr u32 MISSION_TOURN_FIELDS = 23;
constexpr u32 MISSION_TOURN_NAME_CHARS = 32;
constexpr u32 MISSION_TOURN_TAG_CHARS = 5;
constexpr u32 MISSION_TOURN_PARTY_VALUES = 17;
constexpr u32 MISSION_OBSERVE_PARTIES = 2;
constexpr u32 MISSION_OBSERVE_PARTY_VALUES = 10;
constexpr u32 MISSION_OBSERVE_NAME_CHARS = 48;
// A stage's details are asked for at most once in this time; a request this
// old or older no longer knows the stage's state.
constexpr u32 MISSION_TOURN_STAGE_REQUEST_MS = 2000;
constexpr u32 MISSION_TOURN_STAGE_STALE_MS = 60001;

// Interface messages.
enum : u32 {
    UI_MSG_TOURN_CHANGED = 0x1000015b,       // none
    UI_MSG_TOURN_STAGE_CHANGED = 0x1000015c, // tournament index, stage index
    UI_MSG_TOURN_NOTICE = 0x1000013b,        // MissionTournNotice
};
// The nearest tournament event of the player's side; all zero: none.
struct MissionTournNotice {
    const char16_t *text; // coded text
    u32 action;
    u32 tournament;
    u32 remaining; // seconds
};

// A party of a tournament stage (382).
struct MissionTournParty {
    u32 id; // 0xFFFFFFFF for the server's 0xFFFF and above
    char16_t name[MISSION_TOURN_NAME_CHARS];
    char16_t tag[MISSION_TOURN_TAG_CHARS + 1];
    u32 values[MISSION_TOURN_PARTY_VALUES]; // wire order
    u32 ordinal; // 1-based position in its stage
};

struct MissionTournStage {
    u32 index;
    u32 requestMs; // TimeGetMs of the last details request (or of the stage's arrival)
    u32 state;     // the state the details request reports as known
    CArray<MissionTournParty> parties;
};

// A tournament (375, 378). `index` and `kind` are fields 1 and 2; fields 3
// (the name's text id), 8 (seconds to the next event), 11 and 13 (numbers the
// notice shows) and 23 (the state) are read by the client; the others are
// the windows'.
struct MissionTournRecord {
    u32 index;
    u32 kind; // 1 or 0
    u32 fields[MISSION_TOURN_FIELDS + 1]; // by wire number; 0 unused
    u32 startSeconds; // TimeGetSeconds minus field 5 at arrival
    CArray<MissionTournStage *> stages;
};

struct MissionTournTable {
    CArray<MissionTournRecord *> records; // by tournament index
    u32 used;
};

// A side entry (379): a tournament the player's side takes part in.
struct MissionTournSide {
    u32 tournament;
    u32 value;
    u32 kind;
    char16_t name[MISSION_TOURN_NAME_CHARS];
};

// An observable game (419).
struct MissionObserveParty {
    u32 values[MISSION_OBSERVE_PARTY_VALUES];
    char16_t name[MISSION_OBSERVE_NAME_CHARS];
};
struct MissionObserveGame {
    u32 gameKey;
    u32 header[5];
    u32 partyCount;
    MissionObserveParty parties[MISSION_OBSERVE_PARTIES]; // zero when absent
    CHashLink hashLink;
};

struct MissionTourn {
    MissionTournTable tables[2];
    u32 shown = 0;   // the table the interface reads
    u32 filling = 0; // the table messages write; differs from `shown` during a batch
    CArray<MissionTournSide> sides;
    CArray<MissionTournParty> pendingParties;
    u32 noticeFlags = 0; // MISSION_TOURN_NOTICE_SHOWN
    CHash<MissionObserveGame> observeHash{&MissionObserveGame::hashLink};
    CArray<MissionObserveGame *> observeList;    // arrival order
    CArray<MissionObserveGame *> observePending; // until 420
};
constexpr u32 MISSION_TOURN_NOTICE_SHOWN = 0x2;

// Frees every record of both tables, the side entries, pending parties and
// observable games, and puts both table choices back on the first.
void MissionTournClear(MissionTourn *tourn);

// --- Accessors ---------------------------------------------------------------------
const MissionObserveGame *MissionCliGetObserveEntry(u32 n);
const MissionObserveGame *MissionCliFindObservableGame(u32 gameKey);
u32 MissionCliGetObservableCount();
// The tournament of the shown table, null when absent.
const MissionTournRecord *MissionCliTournGetEntry(u32 index);
// The next record of the shown table from `*cursor` on, advancing it; null
// at the end.
const MissionTournRecord *MissionCliTournEnum(u32 *cursor);
u32 MissionCliTournGetCount();
// The value of the first side entry of the tournament, 0 without one.
u32 MissionCliTournGetSideValue(u32 tournament);
const MissionTournParty *MissionCliTournGetParty(u32 tournament, u32 stage, u32 n);
u32 MissionCliTournGetPartyCount(u32 tournament, u32 stage);
// Asks for a stage's details (request 158). Within the request interval of
// the last request nothing is sent and the age of that request is
// returned; else 0.
u32 MissionCliTournRequestStage(u32 tournament, u32 stage);
// Recomputes the notice; tells the HUD when it changes.
void MissionCliTournRefreshNotice();
bool MissionCliTournIsBatching();

// --- Handler of the receive rows (373-383, 419, 420) ----------------------------------
u32 MissionTournOnMessage(const void *msg, void *);
