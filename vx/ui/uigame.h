// The game frame "Game": the one frame under the root that holds whatever full
// screen the player is on (the pregame screen, account creation and edit,
// character creation, the store, the loading screen, the game view) and the
// dialogs that stand over them. It draws nothing itself; it follows the UI
// messages of the network and mission clients, its children's notifications
// and the keys, and switches screens by destroying and creating children.
// It also decides where a chosen character enters the world, answers the UI
// state query, switches the download mode one frame after a screen change,
// uploads the character's summary and offers to reconnect after a lost game
// connection.
//
// The root key procedure, pushed on the root frame, handles the exit and
// options keys.
//
// Everything runs on the interactive context's thread; one game frame exists
// at a time.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "vx/cinematic/cli/cinecli.h"

// Children of the game frame by control code. A child being destroyed counts
// as absent.
enum : i32 {
    CONTROL_LOADING = 0,
    CONTROL_ACCOUNT_CREATE = 1,
    CONTROL_ACCOUNT_EDIT = 2,
    CONTROL_CHAR_CREATE = 3,
    CONTROL_STORE = 4,
    CONTROL_PREGAME = 5,
    CONTROL_GAME_VIEW = 6,
    CONTROL_CONCISE_OFFER = 7,
    CONTROL_CREATE_WAIT = 8,
    CONTROL_RECONNECT = 9,
    CONTROL_RECONNECT_OFFER = 10,
    CONTROL_SERVER_MSG_BOX = 11,
    CONTROL_TRAVEL_CONFIRM = 12,
    CONTROL_TRAVEL_WAIT = 13,
    CONTROL_ACCOUNT_MESSAGE = 14,
    CONTROL_OTHER_MESSAGE = 15,
    CONTROL_REDIRECT_ERROR = 16,
    CONTROL_CLOSED_ERROR = 17,
    CONTROL_GAME_CHILDREN = 18,
};

// Answers of UiGetState.
enum : u32 {
    UI_STATE_ACCOUNT_EDIT = 0,
    UI_STATE_PREGAME_LOGIN = 1,
    UI_STATE_PREGAME_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_PREGAME = 5,
    UI_STATE_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_GAME = 8,
    UI_STATE_GAME_LEAVING = 9,
    UI_STATE_NONE = 10,
};

// UI messages the game frame follows or raises (the root's own are in ui.h).
enum : u32 {
    UI_MSG_GAME_DISCONNECT = 0x1000008D,
    UI_MSG_CHAR_CREATE_CONNECTED = 0x10000093,
    UI_MSG_MAP_FILE_READY = 0x10000096,
    UI_MSG_SUMMARY_REQUEST = 0x10000099,
    UI_MSG_SERVER_MESSAGE_BOX = 0x100000A8,
    UI_MSG_GAME_CONNECTION_CLOSED = 0x1000010E,
    UI_MSG_GAME_CONNECTING = 0x1000010F,
    UI_MSG_MISSION_REDIRECT_RESULT = 0x10000110,
    UI_MSG_PRELOAD_SKILL_ICONS = 0x10000111,
    UI_MSG_TRAVEL_CONFIRM = 0x1000013C,
    UI_MSG_QUERY_CHAR_CREATE_OPEN = 0x10000167,
    UI_MSG_QUERY_CHAR_CREATE_BUSY = 0x10000168,
    UI_MSG_KEY_EXIT = 0x1000016C,
    UI_MSG_KEY_OPTIONS = 0x1000016D,
    UI_MSG_ENTER_DEFAULT = 0x1000016F,
    UI_MSG_TRAVEL_DECLINED = 0x10000171,
    UI_MSG_TRAVEL_TO_MAP_549 = 0x10000176,
    UI_MSG_TRAVEL_TO_GAME = 0x10000177,
    UI_MSG_TRAVEL_TO_OWN_MAP = 0x10000178,
    UI_MSG_TRAVEL_RETURN = 0x10000179,
    UI_MSG_TRAVEL_TO_DISTRICT = 0x1000017A,
};

// Bits of the game frame's flags.
enum : u32 {
    UI_GAME_FLAG_CREATE_REQUESTED = 0x1, // character creation's connection is awaited
    UI_GAME_FLAG_CREATE_PVP = 0x2,       // the new character is a PvP character
    UI_GAME_FLAG_QUIT = 0x4,
    UI_GAME_FLAG_LEAVE = 0x8,
};

// Frame messages of the pregame screen's own range, sent by the game frame
// and the character screens.
enum : u32 {
    UI_PREGAME_MSG_CREATE_RETURN = 70,
    UI_PREGAME_MSG_CREATE_PREPARE = 71,
    UI_PREGAME_MSG_CREATE_HEIGHT = 72,      // answer: float
    UI_PREGAME_MSG_CREATE_EXTENT = 73,      // answer: 2 floats
    UI_PREGAME_MSG_SET_PROFESSION = 74,     // the appearance word as the value
    UI_PREGAME_MSG_SET_ITEM = 75,           // {slot, item}
    UI_PREGAME_MSG_HIGHLIGHT_CREATE = 76,   // flag as the value, -1 for none
    UI_PREGAME_MSG_QUERY_CREATE_SLOT = 77,  // answer: i32
    UI_PREGAME_MSG_QUERY_STATE = 78,
    UI_PREGAME_MSG_AUTO_LOGIN = 79,
    UI_PREGAME_MSG_LOGIN_DONE = 80,
    UI_PREGAME_MSG_SET_CAMERA_STATE = 81, // the state as the value
    UI_PREGAME_MSG_STORE_CLOSED = 82,
    UI_PREGAME_MSG_SHOW_PAGE = 83,
};
// Close message of the loading screen.
constexpr u32 UI_LOADING_MSG_CLOSE = 70;

// Map ids: the number of map rows means none. Territories and languages:
// vx/const/constdistrict.h and engine/text/text.h.
constexpr i32 MAP_ID_NONE = 877;
constexpr i32 MAP_ID_ATTRIBUTES = 549;
constexpr i32 TERRITORY_DEFAULT = -3;
constexpr i32 LANGUAGE_ANY = -1;

enum : u32 {
    TRAVEL_KIND_GAME_KEY = 0,
    TRAVEL_KIND_MAP = 1,
    TRAVEL_KIND_RETURN = 2,
    TRAVEL_KIND_NONE = 3,
};

// Where a character is to go: a running game by key, a map (with a district)
// or back; copied as a whole.
struct TravelRequest {
    u8 m_gameKey[16];
    i32 m_district;
    i32 m_language;
    i32 m_mapId;
    i32 m_territory;
    u32 m_kind;

    // All defaults, kind TRAVEL_KIND_NONE.
    void Clear();
    void SetGameKey(const u8 key[16]);
    void SetMap(i32 mapId);
    void SetMapDistrict(i32 mapId, i32 district, i32 language, i32 territory);
};
static_assert(sizeof(TravelRequest) == 36, "a travel request is nine words");

// Whether all 16 bytes of a game key are zero.
bool GameKeyIsZero(const u8 key[16]);

// --- Payloads -----------------------------------------------------------------------

// UI_MSG_GAME_CONNECTING.
struct UiGameConnecting {
    u32 mapId;
    u32 sameMap;
    u32 waiting;
};
// UI_MSG_MAP_FILE_READY: words 0 map file name (UTF-16), 1 map id, 2 flag
// (0 for an outpost), 3..5 start point and heading (radians), 6 connect
// flags, 7 the word that receives the map.
struct UiMapFileReady {
    unsigned_ptr mapFile;
    u32 mapId;
    u32 flag;
    float start[2];
    float startHeading;
    u32 connectFlags;
    u32 *mapOut;
};
// UI_MSG_MISSION_REDIRECT_RESULT.
struct UiRedirectResult {
    u32 result;
    u8 address[24];
    u32 value;
};
// The chosen character of the pregame's notification 12.
struct UiGameCharacter {
    u8 key[16];
    char16_t name[20];
    u32 summaryBytes; // the summary's length, at most 64
    u8 summary[64];
    u32 friendStatus;
};

class UiChSummary;

// --- The game frame -----------------------------------------------------------------

int UiGameProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The server's message box (child 11) and the travel confirmation (child 12).
int UiGameMsgBoxProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiGameConfirmProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Sends the request to the game server while one is connected, else asks the
// mission client for a redirect behind the travel wait dialog.
void UiGameTravel(FrameId frame, const TravelRequest &request, u32 flag);
// Chooses where a character enters the world and travels there.
void UiGameEnterWorld(FrameId frame, i32 mapId, const u8 key[16], u32 friendStatus, u32 summaryBytes,
                      const void *summaryData);
// The request UiGameEnterWorld would send (steps 3 and 4), without sending.
TravelRequest UiGameChooseTravel(i32 mapId, const u8 key[16]);
void UiGameLogout(FrameId frame);
void UiGameShowPregame(FrameId frame);
void UiGameCreatePregame(FrameId frame);
void UiGameShowAccountCreate(FrameId frame, u32 styles, void *param);
void UiGameShowAccountEdit(FrameId frame, u32 styles);
void UiGameEnableScreens(FrameId frame, int enable);
void UiGameOnLoginComplete(FrameId frame, const void *account);
void UiGameOnConnectionClosed(FrameId frame, u32 reason);
void UiGameEnterGameView(FrameId frame);
void UiGameSummaryUpdate(i32 mapId, u32 ignored, u32 location);
void UiGameLeave();

// --- Root key procedure ------------------------------------------------------------------

enum : u32 {
    UI_KEY_EXIT = 0x87,
    UI_KEY_OPTIONS = 0x8D,
    UI_KEY_OPTIONS_GAME = 0xC1,
};
// Root children of the key procedure.
enum : i32 {
    UI_ROOT_CHILD_OPTIONS = 0,
    UI_ROOT_CHILD_EXIT_BOX = 1,
};
int UiRootKeyProc(const FrameMsgHdr &hdr, void *msg, void *out);
void UiRootOnKey(FrameId root, u32 key);

// --- Tests only ----------------------------------------------------------------------

u32 UiGameTestGetInstanceCount();
u32 UiGameTestGetFlags();
void UiGameTestSetFlags(u32 flags);
u32 UiGameTestGetConnectFlags();
TravelRequest UiGameTestGetLastTravel();
// The game frame's character summary; replacing it as entering the world
// does (0 bytes: none known).
const UiChSummary &UiGameTestGetSummary();
void UiGameTestSetSummary(u32 summaryBytes, const void *summaryData);
// The armed mode and the ticks seen since it was armed (2 once applied).
void UiGameTestGetDownloadMode(u32 *mode, u32 *frames);
