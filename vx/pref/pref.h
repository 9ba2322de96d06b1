// Preferences: every user setting of the client (flags, enumerated choices,
// 32-bit values, strings, window placements and the key bindings), held in
// memory, read and written by kind and index, broadcast to the interface on
// change, and written back to where each one lives: the local profile in the
// data archive, the account data kept by the authentication server, or the
// character data kept by the game server.
//
// A preference is named in code by its index within its kind; each row of
// the compiled-in tables also carries a storage key, used only inside stored
// data, and a location. Everything runs on the client thread of the
// interactive event context; PrefInitialize runs on the main thread before
// that context exists.
#pragma once

#include "base/rtl/types.h"

struct FramePlacement;

// --- Locations and kinds ---------------------------------------------------------

enum : u32 {
    PREF_LOCATION_ACCT = 0,  // kept by the authentication server with the account
    PREF_LOCATION_CHAR = 1,  // kept by the game server with the playing character
    PREF_LOCATION_LOCAL = 2, // the "Prefs" profile in the data archive
    PREF_LOCATION_COUNT = 3,
};

constexpr u32 PREF_ENUMS = 8;
constexpr u32 PREF_FLAGS = 93;
constexpr u32 PREF_STRINGS = 3;
constexpr u32 PREF_VALUES = 41;
constexpr u32 PREF_WINDOWS = 102;
// Characters of a string preference, terminator included.
constexpr u32 PREF_STRING_CHARS = 256;
// Characters a string kept by a server can hold: its record counts the units
// and the terminator in one byte.
constexpr u32 PREF_STRING_STORED_CHARS = 254;

// Delays from the first change of a location to its write, by volatility.
constexpr u32 PREF_FLUSH_DELAY_MS = 3000;         // flags, enums, values, strings, keys
constexpr u32 PREF_FLUSH_DELAY_WINDOWS_MS = 30000; // window records

// Account and character data versions this client writes.
constexpr u32 PREF_ACCT_DATA_VERSION = 8;
constexpr u32 PREF_CHAR_DATA_VERSION = 5;
// The archive file of the local profile and its section.
constexpr u32 PREF_LOCAL_FILE_ID = 3;

// UI messages broadcast on change, payload UiMsgPrefChanged (windows:
// UiMsgPrefWindowChanged).
enum : u32 {
    UI_MSG_PREF_ENUM_CHANGED = 0x1000013E,
    UI_MSG_PREF_FLAG_CHANGED = 0x1000013F,
    UI_MSG_PREF_VALUE_CHANGED = 0x10000140,
    UI_MSG_PREF_WINDOW_CHANGED = 0x10000141,
};

struct UiMsgPrefChanged {
    u32 pref;
    u32 value; // the flag, the enum's list index, or the client value
};

// A window's placement and open state: flags, then four coordinates.
struct PrefWindow {
    u32 flags;
    float coord[4];
};

struct UiMsgPrefWindowChanged {
    u32 pref;
    const PrefWindow *window; // the stored record
};

// Window record flags.
enum : u32 {
    PREF_WINDOW_OPEN = 0x1,
    PREF_WINDOW_DEFAULT = 0x2, // default placement: set in every default record, never by stored data
    // Bits 2 to 5: which edges the coordinates are measured from.
    PREF_WINDOW_LEFT = 0x4,
    PREF_WINDOW_BOTTOM = 0x8,
    PREF_WINDOW_RIGHT = 0x10,
    PREF_WINDOW_TOP = 0x20,
};
// Window edges lie within this of the origin: the stored form describes
// none farther out (98303) and no screen comes near. A record with an edge
// that is not a number or lies beyond it is refused with a log line.
constexpr float PREF_WINDOW_EDGE_LIMIT = 100000.0f;

// --- Rows named in code --------------------------------------------------------------

enum : u32 {
    PREF_ENUM_CHAR_SORT_ORDER = 0,
    PREF_ENUM_MULTI_SAMPLE = 1,
    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADER_QUALITY = 3,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_ENUM_UI_SCALE = 6,
    PREF_ENUM_FPS_LIMIT = 7,
};

enum : u32 {
    PREF_FLAG_CHAT_FILTER_A = 2, // with flag 3: the chat filter level
    PREF_FLAG_CHAT_FILTER_B = 3,
    PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT = 19,
    PREF_FLAG_AUTO_HIDE_UI = 20,
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_EMAIL_ADDRESS = 45,
    PREF_FLAG_WINDOWED = 46,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE_3D = 56,
    PREF_FLAG_VERTICAL_SYNC = 65,
    PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC = 67,
    PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI = 68,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PREF_FLAG_FULL_CHARACTER_TEXTURES = 82, // every character at full texture size
    PREF_FLAG_WINDOWED_FULLSCREEN = 83,
    PREF_FLAG_NO_LOD = 84,
};

enum : u32 {
    PREF_STRING_EMAIL = 0,
    PREF_STRING_SLOT_ORDER = 1,
    PREF_STRING_SECURITY_CHARACTER_NAME = 2,
};

enum : u32 {
    PREF_VALUE_AUTO_TOURN_PARTY_SORT = 0,
    PREF_VALUE_CHAT_STATE = 1,
    PREF_VALUE_CHAT_TAB = 2,
    PREF_VALUE_DISTRICT_LAST_LANGUAGE = 3,
    PREF_VALUE_DISTRICT_LAST_TERRITORY = 4,
    PREF_VALUE_DISTRICT_LAST_NON_INTL_LANGUAGE = 5,
    PREF_VALUE_DISTRICT_LAST_NON_INTL_TERRITORY = 6,
    PREF_VALUE_FLOATER_SCALE = 7,
    PREF_VALUE_FULLSCREEN_GAMMA = 8,
    PREF_VALUE_INVENTORY_BAG = 9,
    PREF_VALUE_LANGUAGE = 10,
    PREF_VALUE_LANGUAGE_AUDIO = 11,
    PREF_VALUE_LAST_DEVICE = 12,
    PREF_VALUE_REFRESH = 13,
    PREF_VALUE_SCREEN_SIZE_X = 14,
    PREF_VALUE_SCREEN_SIZE_Y = 15,
    PREF_VALUE_SKILL_LIST_FILTER_RARITY = 16,
    PREF_VALUE_SKILL_LIST_SORT_METHOD = 17,
    PREF_VALUE_SKILL_LIST_VIEW_MODE = 18,
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_STORAGE_BAG_PAGE = 20,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_TEX_FILTER_MODE = 23,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_VOL_UI = 28,
    PREF_VALUE_VOTE = 29,
    PREF_VALUE_WINDOW_POS_X = 30,
    PREF_VALUE_WINDOW_POS_Y = 31,
    PREF_VALUE_WINDOW_SIZE_X = 32,
    PREF_VALUE_WINDOW_SIZE_Y = 33,
    PREF_VALUE_SEALED_SEED = 34,
    PREF_VALUE_SEALED_COUNT = 35,
    PREF_VALUE_CAMERA_FOV = 36,
    PREF_VALUE_CAMERA_ROTATION_SPEED = 37,
    PREF_VALUE_SCREEN_BORDERLESS = 38,
    PREF_VALUE_VOL_MASTER = 39,
    PREF_VALUE_CLOCK_MODE = 40,
};

// The character's own window (its open bit is cleared when character data arrives).
constexpr u32 PREF_WINDOW_CHARACTER = 93;

// --- Getters (assert initialisation and the index bound) -----------------------------

u32 PrefGetFlag(u32 pref);
// The value at the stored index of the row's value list.
u32 PrefGetEnum(u32 pref);
u32 PrefGetEnumIndex(u32 pref);
// Client form.
u32 PrefGetValue(u32 pref);
// Stored form: for a mapped row its override when one exists, else the client value.
u32 PrefGetValueStored(u32 pref);
// Never null; PREF_STRING_CHARS characters.
const char16_t *PrefGetString(u32 pref);
void PrefGetWindow(u32 pref, PrefWindow *out);
u32 PrefIsWindowOpen(u32 pref);
u32 PrefIsWindowDefault(u32 pref);
// The KEYS key-table entries; null before initialisation.
const u32 *PrefGetKeys();
// 3 when the account's home region is 5 or 6; else 2 when flag 2 is set, 0
// when flag 3 is set, otherwise 1.
u32 PrefGetChatFilterLevel();

// --- Setters (mark the row's location dirty) -------------------------------------------

// Stored as given; nothing when old and new are both zero or both non-zero.
void PrefSetFlag(u32 pref, u32 value);
// A value not in the row's list selects its first entry.
void PrefSetEnum(u32 pref, u32 value);
// Rows that demand in-range values from code assert it; the others clamp.
// UI_MSG_PREF_VALUE_CHANGED goes out every time, changed or not.
void PrefSetValue(u32 pref, u32 value);
// Compared with or without case by the row; no UI message.
void PrefSetString(u32 pref, const char16_t *text);
// Refuses, with a log line, a record whose edges PREF_WINDOW_EDGE_LIMIT rules out.
void PrefSetWindow(u32 pref, const PrefWindow *window);
void PrefSetWindowOpen(u32 pref, u32 open);
void PrefResetWindow(u32 pref);
void PrefSetKeys(u32 count, const u32 *entries);
// Level 2 sets flag 2, level 0 flag 3.
void PrefSetChatFilterLevel(u32 level);

// Conversions between a window record and a frame placement; they store nothing.
void PrefWindowFromPlacement(u32 pref, const FramePlacement *placement, PrefWindow *out);
void PrefWindowToPlacement(const PrefWindow *window, FramePlacement *out);
// Equal flags and coordinates equal once rounded.
bool PrefWindowEqual(const PrefWindow *a, const PrefWindow *b);

// --- Life cycle and storage ----------------------------------------------------------

// Once: defaults, then the local profile unless "prefresetlocal" is on.
void PrefInitialize();
// Whether PrefInitialize has run (the getters need it).
bool PrefIsInitialized();
// At every account log-in: the account and character rows back to their
// defaults; their pending changes are dropped.
void PrefReset();
// Saves the local profile when it has unsaved changes.
void PrefShutdown();
// The account data that came with the log-in; then the key table goes to the
// frame system.
void PrefSetAccountData(u32 bytes, const void *data);
// The character's stored data, from the character client.
void PrefSetCharacterData(u32 bytes, const void *data);
// Builds the account or character data and hands it to the network client
// or the character client.
void PrefDataWrite(u32 location);
// Applies account or character data through the setters that mark nothing
// dirty. Data too short, newer than this client or not convertible is
// ignored; data that goes wrong midway keeps what was read before.
void PrefDataRead(u32 location, u32 bytes, const void *data);
// Writes the local profile (archive file PREF_LOCAL_FILE_ID).
void PrefSaveLocal();

// --- Tests only ----------------------------------------------------------------
// Back to the state before PrefInitialize: nothing initialised, no location dirty.
void PrefTestReset();
