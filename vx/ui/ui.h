// The interface's start-up, its root frame "Root" and the small services the
// whole interface uses: the UI state, web pages, the UI context, territory
// names, the preferred district, the frame-rate cap and anchoring.
//
// UiStartup brings the interface up on the client thread: the graphics
// device (with the stored or a safe display mode and a ladder of fall-backs),
// the adapter check, languages, the frame system, fonts, text styles, forms
// and markup. UiCreateRoot then creates the root frame, which holds the
// window buttons and the game frame and drives the per-frame work while the
// game view does not. Web addresses are opened only through the system
// browser's http and https rule (base/services/url.h), behind a warning box
// unless the player switched it off.
#pragma once

#include "engine/sound/soundplay.h"

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "engine/gr/grdev.h"

struct ClientLoginInfo;

// --- Start-up ------------------------------------------------------------------------

constexpr u32 UI_FRAME_RATE_MAX = 400;
constexpr u32 UI_FRAME_RATE_MIN = 15;

// Archive files the start-up reads.
enum : u32 {
    UI_FILE_FORMS = 96337,
    UI_FILE_MARKUP = 192402,
    UI_FILE_MODEL_EFFECTS = 206255,
};

// 1 once the interface is up; 0 after the reason was shown and the context
// was asked to quit (no device, a refused adapter).
u32 UiStartup(const ClientLoginInfo *loginInfo);
// Takes down what UiStartup set up; accepted without a start.
void UiShutdown();
// Creates the device and brings it into a working display mode: 1 with the
// device in *device, 0 (the device released) when every mode failed. `safe`
// starts at 800 x 600 whatever is stored.
u32 UiCreateDevice(HGrDevice *device, u32 safe);
// The adapter check: whether the user must be asked before going on with
// the adapter {vendor, device}. Stores the device id in `LastDevice` when it
// changed.
bool UiAdapterIsQuestioned(u32 vendorId, u32 deviceId);
// The frame-rate cap for a request (0: as fast as allowed), from the "fps"
// switch, the `FpsLimit` preference, the display's refresh rate and
// vertical sync; handed to the event scheduler.
void UiSetFrameRateLimit(u32 request);
// The cap the rules give, without handing it on.
u32 UiComputeFrameRateLimit(u32 request);

// --- Root frame ----------------------------------------------------------------------

// Control codes of the root's children.
enum : i32 {
    UI_ROOT_CHILD_GAME = 2,
    UI_ROOT_CHILD_BTN_EXIT = 3,
    UI_ROOT_CHILD_BTN_RESTORE = 4,
    UI_ROOT_CHILD_BTN_MIN = 5,
    UI_ROOT_CHILD_RATING = 6,
    UI_ROOT_CHILD_URL_WARNING = 8,
    UI_ROOT_CHILD_RESTART = 9,
};

// UI messages of the root.
enum : u32 {
    UI_MSG_CONTROLLED_RESET = 0x10000013,
    UI_MSG_CONTROLLED_CHANGED = 0x10000021, // value: the controlled player's id
    UI_MSG_CONTROLLED_STOPPED = 0x1000004F,
    UI_MSG_PLAYING_CHANGED = 0x10000050,
    UI_MSG_FOCUS_MARKER_SET = 0x1000006F,
    UI_MSG_CHAT_MESSAGE = 0x1000007E,
    UI_MSG_LEAVE_REQUESTED = 0x1000009B,
    UI_MSG_CHAR_SELECT_SHOWN = 0x10000142,
    UI_MSG_PREGAME_CREATED = 0x10000143,
    UI_MSG_QUERY_UI_STATE = 0x10000170,
    UI_MSG_OPEN_URL = 0x1000017B,
    UI_MSG_URL_DECLINED = 0x1000017C,
    UI_MSG_URL_LAUNCHED = 0x1000017D,
    UI_MSG_RESTART_NOTICE = 0x1000017E,
    UI_MSG_QUERY_RESTART_NOTICE = 0x10000180,
};

// Text ids of the root's boxes.
enum : u32 {
    UI_TEXT_OK = 23,
    UI_TEXT_CANCEL = 24,
    UI_TEXT_URL_WARNING = 68604,
    UI_TEXT_URL_DONT_ASK = 68605,
    UI_TEXT_URL_WIKI_NOTE = 69099,
    UI_TEXT_LINE_BREAK = 7,
    UI_TEXT_RESTART_NOTICE = 87737,
};

// Creates the root frame "Root" and binds the screen to the form "SCREEN".
void UiCreateRoot();
int UiRootProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Services ------------------------------------------------------------------------

// The UI context: identity words set after log-in, and two times in minutes.
struct UiContext {
    u32 identity[4];
    u32 firstMinutes;  // set at creation and at every identity change
    u32 secondMinutes; // likewise, and moved by the play-time reminder
};
void UiContextCreate();
void UiContextDestroy();
void UiContextSet(const UiContext *context);
UiContext *UiContextGet();

// The UI's copy of the log-in information taken at start-up.
const ClientLoginInfo *UiGetLoginInfo();
// The answer of the screens to UI_MSG_QUERY_UI_STATE, preset to 10.
u32 UiGetState();

// Web pages: each asks the root to open the address (with the warning box
// when that is on); UiLaunchUrl opens it at once.
void UiOpenUrlId(u32 urlId);
void UiOpenUrl(const char *url);
void UiOpenUrlW(const char16_t *url);
void UiLaunchUrl(const char *url);
bool UiUrlIsWiki(const char *url);

// Whether a chat window exists (1) or not (0): the chat window says so as it
// comes and goes.
void UiReauthSetHandler(u32 word);
u32 UiReauthGetHandler();

// The text id of a territory's name.
u32 UiTerritoryGetName(i32 territory);
// The district to offer on entering a map: the last one visited, moved to
// the player's region when that was out of range and to a language valid
// there; international for maps of client-data type 19 when the home region
// may enter them.
void UiGetPreferredDistrict(u32 mapId, u32 *territory, u32 *language);

// Anchoring flags of a rectangle in a container: 2 left or 8 right, 4 bottom
// or 16 top, each 0 for the centre unless `noCentre`.
enum : u8 {
    UI_ANCHOR_LEFT = 2,
    UI_ANCHOR_BOTTOM = 4,
    UI_ANCHOR_RIGHT = 8,
    UI_ANCHOR_TOP = 16,
};
u8 UiComputeAnchorFlags(const MathVec2 &origin, const MathVec2 &size, const MathVec2 &container, u32 noCentre);

// The icon file of a skill: its alternate icon when the account uses
// alternate content and the skill has one, else its icon.
u32 UiSkillGetIconFileId(u32 skill);

// Plays the archive's sound file as an interface sound (flags 0x2062 with
// `flag`, else 0x2042); the caller owns the handle, none when it cannot play.
HSound UiSoundPlay(u32 fileId, u32 flag);

// The mapping table of a mapped value preference (the preferences' getter).
void UiGetPrefMapping(u32 pref, const u32 **table, u32 *pairs);

// --- Inside the interface ------------------------------------------------------------

// Takes the start-up's copy of the log-in information.
void IUiSetLoginInfo(const ClientLoginInfo *info);
// Overwrites the password of the interface's copy (and the client's) when
// the run ends.
void IUiWipeLoginInfo();

// --- Tests only ----------------------------------------------------------------------

// The cap last handed to the event scheduler, 0 before the first.
u32 UiTestGetFrameRateLimit();
// The root frame, 0 when there is none.
FrameId UiTestGetRoot();
