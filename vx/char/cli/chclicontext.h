// The character client's context: everything the client knows about the
// characters of the current game, in property-context slot 11. The players
// and their names, the monster classes the server has described, extras per
// agent (colour, name override, values), the team displays, and the
// controlled character. The server's character messages fill it through the
// entry points below; the interface reads it through the accessors.
//
// Ids from the server index the tables: player ids and monster class
// indexes below CHAR_ID_LIMIT, agent ids below AGENT_ID_LIMIT. A message
// with a larger id, or one that contradicts what the client holds, is
// logged at severity 2 and changes nothing; the accessors answer such ids
// with nothing rather than growing a table.
#pragma once

#include <limits>

#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "vx/char/cli/chcliattrib.h"
#include "engine/sound/soundplay.h"
#include "vx/char/cli/chclibase.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/char/cli/chcliscore.h"
#include "vx/char/cli/chclipet.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chcliskillinv.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclifollow.h"
#include "vx/char/cli/chclimorale.h"
#include "vx/char/cli/chcliobserver.h"

// Character classes: a monster class index or a player id on its base.
constexpr u32 CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr u32 CHAR_CLASS_PLAYER_BASE = 0x30000000;
constexpr u32 CHAR_CLASS_BASE_MASK = 0xF0000000;
// The agent definition of characters.
constexpr u32 VX_AGENTDEF_CHAR = 1;
// Player ids and monster class indexes are below this (chat carries player
// ids in 16 bits).
constexpr u32 CHAR_ID_LIMIT = 65536;
constexpr u32 CHAR_APPEARANCE_WORDS = 8;
// The appearance word that holds the character's level.
constexpr u32 CHAR_APPEARANCE_WORD_LEVEL = 7;
// Composite ids of one monster class.
constexpr u32 MONSTER_COMPOSITE_MAX_DWORDS = 8;
constexpr u32 CHAR_LINK_SLOTS = 5;
// Client flags of message 91: a synthetic client.
constexpr u32 CHAR_CLIENT_FLAG_SYNTH = 0x2;
// Appearance word 4 flags: always set for players; a PvP character.
constexpr u32 CHAR_CLASS_FLAG_PLAYER = 0x8;
constexpr u32 CHAR_CLASS_FLAG_PVP = 0x800;
// The text of a player's display name (the name as its parameter) and of
// an agent that does not exist.
constexpr u32 CHAR_TEXT_PLAYER_NAME = 2729;
constexpr u32 CHAR_TEXT_UNKNOWN_AGENT = 3;
// UI message: a display's name override changed {agent, name}.
constexpr u32 UI_MSG_AGENT_NAME_CHANGED = 0x1000001E;

struct CharAccountInfo;

// A map position: x, y, the plane and a reserved word.
struct CharMapPosition {
    float x, y;
    u32 plane;
    u32 reserved;
};


// A player of the current game, by player id. `name` is the name as
// received, `displayName` the coded text that shows it; both stay when the
// player leaves, so texts that name a departed player still resolve.
struct CharPlayer {
    u32 agent;
    u32 appearance[CHAR_APPEARANCE_WORDS];
    char16_t *displayName;
    char16_t *name;
    u32 followedPlayer;
    u32 playerValue;
    CharFollowRecord follow;
};

// A monster class the server described, by class index.
struct CharMonsterClass {
    u32 appearance[CHAR_APPEARANCE_WORDS];
    char16_t *name;
    u32 compositeCount;
    u32 composites[MONSTER_COMPOSITE_MAX_DWORDS];
};

// Extras of one agent, by agent id.
struct CharPerAgent {
    u32 value0;
    u32 linkId[CHAR_LINK_SLOTS];
    u32 linkValue[CHAR_LINK_SLOTS];
    u32 appearanceWord7; // the level; nonzero replaces appearance word 7
    u32 appearanceWord2; // colour and scale; replaces word 2 when the scale byte is nonzero
    char16_t *nameOverride;
};

// A server-described non-player member of a team.
struct CharDisplay {
    u32 agent;
    u32 team;
    u32 classValue;
};

// An agent's value of message 148.
struct CharAgentValuePair {
    u32 agent;
    u32 value;
};

// Challenges, map markers and the explored map's dimensions
// (chclichallenge.h). Texts are owned; absent ones are null.
struct CharChallenge {
    u32 challengeId;
    u32 flags;
    char16_t *name;
    char16_t *text2;
    char16_t *text3;
    u32 value;
    CharMapPosition position; // x = y = +infinity: none
    u32 mapId;
    char16_t *desc;
    char16_t *desc2;
};
struct CharMapMarker {
    u32 markerId; // 0: an empty slot
    CharMapPosition position;
    u32 a, b, c;
    char16_t *text;
};
struct CharMapDims {
    u32 x, y;
};

// Stats, titles and title tiers (chclistats.h). Texts are owned.
constexpr u32 CHAR_STATS = 15;
constexpr u32 CHAR_FACTION_MAXIMA = 4;
constexpr u32 CHAR_TITLE_WORDS = 8;
struct CharStatPair {
    u32 pending;
    u32 published;
};
struct CharTitle {
    u32 words[CHAR_TITLE_WORDS]; // word 1: the current value, 0 not held
    char16_t *name;
    char16_t *description;
};
struct CharTitleTier {
    u32 flags; // bit 0: the value has one decimal place
    u32 value;
    char16_t *text;
};

// Lists, records, named values and quests of the dialog and list messages
// (chclidialog.h). Texts are owned.
struct CharAccumRecord {
    u8 value;
    u32 a, b, c;
};
struct CharNamedValue {
    u32 value;
    char16_t *text;
};
struct CharQuest {
    u32 questId;
    char16_t *text;
    u32 flags;
};

// The parameters agent value types 23 to 27 leave for the next type 22 or
// 28, by type - 23.
constexpr u32 CHAR_PENDING_AGENT_VALUES = 5;

struct CharCliContext {
    CList<CCharBase> charList{&CCharBase::m_link};
    u32 clientFlags = 0;
    u32 controlledPlayerId = 0;
    CCharBase *playerControlledChar = nullptr;
    char16_t *controlledNameOverride = nullptr;
    CharMapPosition lastSentPosition = {};
    u32 playerTeamToken = 0;
    CArray<CharPerAgent> perAgentArray{4};
    CArray<CharMonsterClass> monsterClassArray{5};
    CArray<CharPlayer> playerArray{3};
    CArray<CharDisplay> displaySortArray{21};
    // Coded texts arriving in pieces (vx/char/cli/chclichat.h).
    CArray<char16_t> chatTextAccum{128};
    CArray<char16_t> dialogTextAccum{128};
    CharAccountInfo *acctNameData = nullptr;
    // The agents' pools and status words, by agent id (charagentpools.h).
    CArray<CharAgentPools> agentPoolArray{4};
    // Attribute states, sorted by agent id (vx/char/cli/chcliattrib.h).
    CArray<AttribState> attribStateArray{1};
    u32 pendingAgentValue[CHAR_PENDING_AGENT_VALUES] = {};
    // The skill of the next damage or health change (agent value 10).
    u32 pendingSkillId = 0;
    // The agent of the last agent value of type 64.
    u32 valueAgent64 = 0;
    // Agents of message 113, sorted.
    CArray<u32> trackedAgentSortArray{64};
    CArray<CharAgentValuePair> agentValuePairs{32};
    // Buffs on and by agents, sorted by agent (chclibuff.h).
    CArray<BuffState> buffStateArray{7};
    // The match's score history (chcliscore.h).
    CScoreHistory scoreHistory;
    // Pets and professions, sorted by agent id (chclipet.h, chcliprof.h).
    CArray<CharPet> petSortArray{CHAR_PET_CHUNK};
    CArray<CharProfession> profSortArray{CHAR_PROF_CHUNK};
    // The skill bars, sorted by agent, and the agents whose shown adrenaline
    // waits to catch up, oldest first (vx/char/cli/chcliskillbar.h).
    CArray<HotKeyState> hotKeySortArray{1};
    CArray<u32> skillAdrenalineUpdateArray{64};
    // The player's skills (vx/char/cli/chcliskillinv.h).
    CharSkillInventory skillInventory;
    CharHeroState heroState;
    // Challenges, the explored map, markers and the mission bits
    // (chclichallenge.h).
    CBitArray challengeBits;
    u32 activeChallenge = 0;
    CArray<CharChallenge> challengeSortArray{4};
    CArray<u32> preloadFileIds{64};
    CArray<u8> accumMapInitData;
    CharMapDims accumMapInitDims = {};
    u32 accumMapInitOffset = 0;
    CArray<u32> mapBits{64};
    CharMapDims mapDims = {};
    CBitArray missionBonusBits[2];
    CBitArray missionBits[2];
    CBitArray missionExtraBits;
    CBitArray extraBits;
    CharMapPosition mapPoint = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0,
                                0};
    CArray<CharMapMarker> markerArray{6};
    CArray<HSound> soundHandles{64};
    // Stats, titles and single values (chclistats.h).
    u32 pendingStat = 0;
    CharStatPair stat[CHAR_STATS] = {};
    u32 factionMax[CHAR_FACTION_MAXIMA] = {};
    u32 statVisFlags = 0;
    CArray<CharTitle> titleArray{6};
    CArray<CharTitleTier> titleTierArray{21};
    u32 value112 = 0;
    u32 value124 = 0;
    u32 value253[2] = {};
    // What the dialog and list messages collect (chclidialog.h).
    CArray<u32> accumIntList[2] = {CArray<u32>(64), CArray<u32>(64)};
    CArray<CharAccumRecord> accumRecordList{8};
    CArray<u32> accumScoreList{64};
    CArray<CharNamedValue> namedValueList{32};
    CArray<CharQuest> questSortArray{21};
    // Morale per agent and the observer focus (chclimorale.h,
    // chcliobserver.h).
    CharMoraleState morale;
    CObserver observer;
};

// --- Life cycle ----------------------------------------------------------------------
// The context of the calling thread (asserts that there is one).
CharCliContext *CharCliGetContext();
void *CharCliContextCreate();
void CharCliContextDestroy(void *context);
// Forgets the current game: players, classes, per-agent extras, displays,
// the controlled player and the names.
void CharCliLeaveGame();
// Sets the last reported position to none.
void CharCliResetLastSentPosition();

// --- Entry points of the server's messages ----------------------------------------------
// 86: a monster class: its appearance block and name; its composite list
// empties. The names of this and of 156 and 176 are coded text (or empty);
// a name that is not is logged and the class or agent keeps none.
void CharCliOnMonsterClass(u32 index, const u32 appearance[CHAR_APPEARANCE_WORDS], const char16_t *name);
// 87: a monster class's composite ids (at most MONSTER_COMPOSITE_MAX_DWORDS).
void CharCliOnMonsterComposites(u32 index, u32 count, const u32 *composites);
// 88: a player's name, no agent yet.
void CharCliOnPlayerName(u32 playerId, const char16_t *name);
// 89: a player with its agent, appearance block and name.
void CharCliOnPlayer(u32 playerId, u32 agent, const u32 appearance[CHAR_APPEARANCE_WORDS], const char16_t *name);
// 90: a player left; its names stay.
void CharCliOnPlayerLeft(u32 playerId);
// 91: the client flags.
void CharCliOnClientFlags(u32 flags);
// 155: an agent's colour and scale word.
void CharCliOnAgentColor(u32 agent, u32 value);
// 156: an agent's name override.
void CharCliOnAgentName(u32 agent, const char16_t *name);
// 171: a team's display agent.
void CharCliOnDisplay(u32 agent, u32 team, u32 classValue);
// 175: a character takes the look of monster class n (0: its own again).
void CharCliOnTransform(u32 agent, u32 n);
// 176: the name shown for the controlled player.
void CharCliOnControlledName(const char16_t *name);

// --- Accessors ---------------------------------------------------------------------
// The agent's extras, grown to it (agent below AGENT_ID_LIMIT).
CharPerAgent *CharCliAgentGrowExtras(u32 agent);
// The agent of the controlled character, 0 when none.
u32 CharCliAgentGetControlled();
u32 CharCliPlayerGetAgent(u32 playerId);
// The player's appearance block, null for an id from CHAR_ID_LIMIT on.
const u32 *CharCliPlayerGetRecord(u32 playerId);
// The coded display name (or the controlled player's override), null when
// none.
const char16_t *CharCliPlayerGetName(u32 playerId);
// The player's name as received, null when none.
const char16_t *CharCliPlayerGetAccount(u32 playerId);
const char16_t *CharCliPlayerGetAccountName(u32 playerId);
// The smallest player id whose name is `name`, 0 when none.
u32 CharCliPlayerFindByName(const char16_t *name);
u32 CharCliPlayerGetValue(u32 playerId);
// The player's record, the table grown to it (playerId below CHAR_ID_LIMIT,
// asserted).
CharPlayer *CharCliPlayerGrow(u32 playerId);
// The follow record of the player that this player follows, null when
// none.
CharFollowRecord *CharCliPlayerGetFollowed(u32 playerId);
// The appearance block of a class; a class the server never described
// answers a block of zeros.
const u32 *CharCliGetClassData(u32 classValue);
// The appearance block of the agent's class (current, else base) or of its
// base class.
const u32 *CharCliAgentGetAppearance(u32 agent);
const u32 *CharCliAgentGetBaseAppearance(u32 agent);
// The class whose appearance the agent's character has taken (message 175),
// 0 when none or for an agent that is no character.
u32 CharCliAgentGetCurrentClass(u32 agent);
// Appearance word 2 (colour shifts and scale) and the level of an agent.
u32 CharCliAgentGetColor(u32 agent);
u32 CharCliAgentGetLevel(u32 agent);
// The next composite id of a monster character from *index on that its
// composite mask leaves visible; false at the end or for a player.
bool CharCliCharacterEnumCompositeData(u32 agent, u32 *index, u32 *compositeId);
// The shown name of an agent (coded text): the controlled player's override,
// the agent's override, an activated hero's name from the hero table, the
// name of its class.
const char16_t *CharCliGetName(u32 agent);
// The per-agent appearance value (0 when the server sent none); the link
// ids and values of a slot below 5 of an agent that has per-agent values.
u32 CharCliAgentGetData(u32 agent);
u32 CharCliAgentGetLinkId(u32 agent, u32 slot);
u32 CharCliAgentGetLinkValue(u32 agent, u32 slot);
// The item carried in the hands (equipment slot 0 with weapon type 6), 0
// when none or for an agent that is no character.
u32 CharCliAgentGetCarried(u32 agent);
u32 CharCliIsPvpCharacter();
// The level word (appearance word 7) of the agent's own class record, as
// the character's saved summary keeps it; 0 for an agent that is no
// character.
u32 CharCliAgentGetClassValue(u32 agent);
// The chapter of the map the played character stands on (0 when the
// client is on no map).
u32 CharCliGetChapter();
const char16_t *CharCliGetControlledNameOverride();
// The character record of an agent (asserting a character agent).
CCharBase *CharCliAgentGetChar(u32 agent);
// The team display record of an agent, or null.
const CharDisplay *CharCliDisplayFind(u32 agent);
