// Map manifests: before and while the player is in a map, the game server
// sends the list of data files the map needs, in two phases (phase 1 the
// files, phase 0 the composite items whose files are wanted too). The
// mission client turns a completed manifest into a download request, so
// that the files arrive before they are opened, and keeps the manifest
// cache (missionmanifestcache.h) so that the server resends only manifests
// the client lacks.
//
// The state is one record, MissionManifest, that the mission client's
// context holds; every operation takes it and whatever else of the mission
// state it needs (the map kind, whether the player is connected). The
// download layer's completion callback takes no argument: the mission client
// hands MissionManifestInit a callback of its own that finds the record and
// calls MissionManifestOnDownloadsDone.
//
// Server data that breaks the manifest protocol (a phase above 1, data
// without a phase, a completion without a map, of an unknown type or for an
// unknown mission, a malformed manifest, a phase beyond
// MANIFEST_PHASE_MAX_BYTES) is ignored and requests nothing; the first such
// message of each id is logged.
//
// Client thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "base/services/idcache.h"
#include "net/msg/msgdef.h"
#include "vx/download/dlfront.h"
#include "vx/mission/missionmanifestcache.h"
#include "vx/mission/missionmap.h"

// Messages of the game server (channel 0).
enum : u32 {
    MISSION_MSG_MANIFEST_DATA = 412,     // counted bytes (at most 1024): appended to the current phase
    MISSION_MSG_MANIFEST_COMPLETE = 413, // int8 type, int16 mission id, int32 version
    MISSION_MSG_MANIFEST_PHASE = 414,    // int8 phase: empties and selects a phase buffer
    MISSION_MSG_MANIFEST_VERSIONS = 421, // repeat (at most 16) {int16 mission id, int32 version}
};
// Requests of the client.
enum : u32 {
    MISSION_MSG_MANIFEST_DONE = 143,     // none: a map manifest's files are downloaded
    MISSION_MSG_MISSION_MASK = 154,      // counted bytes (at most MISSION_MASK_BYTES): the mask
    MISSION_MSG_REQUEST_MANIFEST = 155,  // int16 mission id
    MISSION_MSG_TEXT_LANGUAGE = 156,     // int8 language
    MISSION_MSG_SECOND_LANGUAGE = 157,   // int8 language
};

// The definitions of the five requests (the id, then the field words), for
// the mission client's send table and the test peer's mirror.
extern const u32 MISSION_MANIFEST_DONE_DEF[1];
extern const u32 MISSION_MISSION_MASK_DEF[3];
extern const u32 MISSION_REQUEST_MANIFEST_DEF[2];
extern const u32 MISSION_TEXT_LANGUAGE_DEF[2];
extern const u32 MISSION_SECOND_LANGUAGE_DEF[2];
// The same five as send rows, ordered by id.
constexpr u32 MISSION_MANIFEST_SEND_ROW_COUNT = 5;
extern const MsgSendEntry MISSION_MANIFEST_SEND_ROWS[MISSION_MANIFEST_SEND_ROW_COUNT];

// Limits of the server's messages.
constexpr u32 MANIFEST_DATA_MAX_BYTES = 1024;
constexpr u32 MANIFEST_VERSIONS_MAX = 16;
// A phase buffer holds at most this much; a longer transfer is dropped.
constexpr u32 MANIFEST_PHASE_MAX_BYTES = 1u << 20;

constexpr u32 MANIFEST_PHASES = 2;
constexpr u32 MANIFEST_PHASE_NONE = 2;
enum : u32 {
    MANIFEST_PHASE_ITEMS = 0, // composite item ids
    MANIFEST_PHASE_FILES = 1, // file ids
};

// Manifest types; MANIFEST_TYPES means none.
constexpr u32 MANIFEST_TYPES = 4;
struct MissionManifestType {
    u32 downloadFlags; // passed to DownloadRequestFiles as they are
    u32 priority;      // a larger one wins
    u32 wantsCompletion;
    u32 completionList; // DownloadCallWhenDone's list: 1 files stored, 0 downloaded
};
extern const MissionManifestType MANIFEST_TYPE_TABLE[MANIFEST_TYPES];

// Languages the language requests accept.
constexpr u32 MANIFEST_LANGUAGE_MAX = 10;
enum : u32 {
    MANIFEST_LANGUAGE_TEXT = 0,   // the text language (request 156)
    MANIFEST_LANGUAGE_SECOND = 1, // the second language (request 157)
};

// One entry of the version check (message 421), as the decoded message
// holds it: the sign-extended mission id and the version.
struct MissionManifestVersion {
    i32 missionId;
    u32 version;
};

struct MissionManifest {
    CArray<u8> phase[MANIFEST_PHASES];
    u32 phaseCurrent;    // MANIFEST_PHASE_NONE when no transfer is open
    u32 phaseDropped;    // a phase overflowed: the manifest's completion is refused
    u32 typeInProgress;  // MANIFEST_TYPES when no download is in progress
    u32 pendingMission;  // MISSIONS when none
    u32 pendingVersion;
    CIdCache skillFiles;       // the skill table's file ids
    CArray<u32> skillFileList; // skill files met in the manifests since the last broadcast
    CArray<u32> queue;         // missions whose manifests are to be requested, oldest first
    MissionManifestCache cache;
    DownloadCallback onDone; // the mission client's callback that reaches this record
    u32 loggedMessages;      // protocol breaks already logged, a bit per message
};

// --- State -------------------------------------------------------------------------

// Sets a constructed record to no transfer, no download, an empty queue and
// an unloaded cache; `onDone` (not null) is the completion callback the
// download layer will run.
void MissionManifestInit(MissionManifest *manifest, DownloadCallback onDone);
// Frees the record's buffers, lists and id set, leaving it as
// MissionManifestInit does (the cache dropped unsaved).
void MissionManifestFree(MissionManifest *manifest);

// --- Server messages ---------------------------------------------------------------

// Message 414: empties the buffer of `phase` (0 or 1) and makes it current.
void MissionManifestOnPhase(MissionManifest *manifest, i32 phase);
// Message 412: appends `count` (at most MANIFEST_DATA_MAX_BYTES) bytes to the
// current phase's buffer.
void MissionManifestOnData(MissionManifest *manifest, u32 count, const u8 *data);
// Message 413: completes the manifest in the phase buffers, of `type`, for
// `missionId` at `version`, on a map of `mapKind`: requests its files and
// registers the completion, by the types' priorities.
void MissionManifestOnComplete(MissionManifest *manifest, i32 type, i32 missionId, u32 version, u32 mapKind);
// Message 421: checks `count` (at most MANIFEST_VERSIONS_MAX) mission
// versions against the cache, queues the outdated missions, saves the cache
// and continues the queue.
void MissionManifestOnVersions(MissionManifest *manifest, u32 count, const MissionManifestVersion *entries);
// The download layer's completion of the manifest in progress, on a map of
// `mapKind`: marks the cache, sends request 143 after a type-0 manifest and
// ends the download state. Returns 0.
u32 MissionManifestOnDownloadsDone(MissionManifest *manifest, u32 mapKind);

// --- Operations of the mission client -------------------------------------------------

// When the game connection comes up: fills the skill-file id set from the
// skill table, once (while it is empty).
void MissionManifestBuildSkillFiles(MissionManifest *manifest);
// Message 404 and after a version check: requests the manifest of the oldest
// queued mission (155), or sends the mission mask (154) when none is queued.
void MissionManifestContinueQueue(MissionManifest *manifest);
// On leaving a game: cancels a download in progress, drops an open transfer
// and the queue, saves the cache and drops it from memory.
void MissionManifestStop(MissionManifest *manifest);
// A language change of `use` (MANIFEST_LANGUAGE_TEXT or _SECOND) to
// `language`: for languages up to MANIFEST_LANGUAGE_MAX sends request 156 or
// 157 while `connected`, and restarts the mission mask, so that the next mask
// sent names no mission.
void MissionManifestSetLanguage(MissionManifest *manifest, u32 use, u32 language, u32 connected);

// --- Manifest encoding -------------------------------------------------------------

// Decodes one phase's bytes, appending the ids to `ids`: 1 when well formed
// (empty, or a u16 count, and when it is not 0 a u32 first id and whole
// steps), 0 when malformed (what was decoded stays appended).
u32 MissionManifestDecode(const u8 *data, u32 bytes, CArray<u32> *ids);

// --- Requests (each dropped while there is no game connection) ------------------------

// Request 143.
void MissionCliSendManifestDone();
// Request 154 with `bytes` (at most MISSION_MASK_BYTES) of the mission mask.
void MissionCliSendMissionMask(u32 bytes, const u8 *mask);
// Request 155 for `missionId` (below MISSIONS).
void MissionCliRequestManifest(u32 missionId);
// Requests 156 and 157 with `language` (at most MANIFEST_LANGUAGE_MAX).
void MissionCliSendTextLanguage(u32 language);
void MissionCliSendSecondLanguage(u32 language);
