// The game view "GmView" (game-frame child 6): the frame that shows the
// world while the player is on a map. It has no object behind it; its
// state lives in this module and starts over at every map.
//
// At entry it builds the heads-up display as its own children (the HUD
// frames by fixed control codes, player or observer group), applies the
// player's window preferences to them and answers the customisation page
// with the customisable ones. Each frame it drives, in a fixed order, the
// walking logic, the agent views, the mission client, the game camera
// (vx/ui/game/gmcam.h), the projection, the models and the map, and then
// draws the map with the agent views' models in it. The agent under the
// mouse is picked every fourth frame and becomes the target on a left
// click; the texts over agents (its children) are placed once a frame
// after the camera. A cinematic's start and end switch the game camera's
// cinematic mode and hide and show the HUD.
//
// Until the game's own status readouts exist, the view labels itself in
// the screen's bottom band with the controlled character and its shown
// position, renewed every frame (vx/ui/uistandin.h).
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/frame/frame.h"
#include "vx/ui/controls/uictlplace.h"

// Asks the game view for its camera: it writes the eye, the field of view
// and the look-at point through the pointers (preset by the asker).
constexpr u32 UI_MSG_CAMERA_QUERY = 0x1000006e;
struct GmCameraQuery {
    MathVec3 *position;
    float *fov;
    MathVec3 *lookAt;
};

// View flags.
enum : u32 {
    GMVIEW_FLAG_PICK_PENDING = 0x1,
    GMVIEW_FLAG_HOVER_FORCED = 0x2,
    GMVIEW_FLAG_SKILL_LOG = 0x4,
    GMVIEW_FLAG_EXAMINE = 0x8,
    GMVIEW_FLAG_MATCH_CREATED = 0x10,
    GMVIEW_FLAG_NAME_AFTER_CINEMATIC = 0x20,
    GMVIEW_FLAG_NAME_AFTER_GUILD = 0x40,
    GMVIEW_FLAG_NO_CLICK_ACTION = 0x80,
    GMVIEW_FLAG_MOUSE_IN_WORLD = 0x100,
    GMVIEW_FLAG_DRAG_OVER = 0x200,
    GMVIEW_FLAG_NO_CLICK_MOVE = 0x400,
    GMVIEW_FLAG_MAP_LIGHTS = 0x800,
    GMVIEW_FLAG_POSTPROC = 0x1000,
    GMVIEW_FLAG_NAMES_ALLIES = 0x4000,
    GMVIEW_FLAG_NAMES_FOES = 0x8000,
    GMVIEW_FLAG_SUPPRESS_ACTIONS = 0x10000,
    GMVIEW_FLAG_CONCISE_TOGGLE = 0x20000,
    GMVIEW_FLAG_INTRO = 0x40000,
    GMVIEW_FLAG_WORLD_MAP_FULL = 0x80000,
};

// Children of the game view by control code.
enum : i32 {
    CONTROL_GMVIEW_LETTERBOX = 1,
    CONTROL_GMVIEW_ERROR_TEXT = 4,
    CONTROL_GMVIEW_PERF = 7,
    CONTROL_GMVIEW_OVERLAY = 9,
    CONTROL_GMVIEW_BUNDLE = 11,
    CONTROL_GMVIEW_CHAT = 12,
    CONTROL_GMVIEW_COMPASS = 13,
    CONTROL_GMVIEW_DAMAGE_MONITOR = 14,
    CONTROL_GMVIEW_CLOCK = 15,
    CONTROL_GMVIEW_FLOATING_FIRST = 18, // the floating dialogs, one code a row
    CONTROL_GMVIEW_FLOATING_LAST = 74,
    CONTROL_GMVIEW_EFFECTS = 75,
    CONTROL_GMVIEW_DISTRICT = 76,
    CONTROL_GMVIEW_DOWNLOAD_STATUS = 77,
    CONTROL_GMVIEW_LEVEL_PROGRESS = 79,
    CONTROL_GMVIEW_MISSION_PROGRESS = 84,
    CONTROL_GMVIEW_MISSION_STATUS = 85,
    CONTROL_GMVIEW_OBSERVE_AUTO = 86,
    CONTROL_GMVIEW_OBSERVED_PARTIES = 88,
    CONTROL_PARTY_MAIN = 89,
    CONTROL_GMVIEW_NPC_DIALOGUE1 = 92,
    CONTROL_GMVIEW_NPC_DIALOGUE2 = 93,
    CONTROL_GMVIEW_BLURB = 94,
    CONTROL_GMVIEW_HINT = 95,
    CONTROL_GMVIEW_NOTIFY_TEXT = 96,
    CONTROL_GMVIEW_SCORE_SUMMARY = 100,
    CONTROL_GMVIEW_SKILL_BAR = 101,
    CONTROL_GMVIEW_SKILL_MONITOR = 102,
    CONTROL_GMVIEW_SKILL_UPKEEP = 103,
    CONTROL_GMVIEW_SKILL_WARMUP = 104,
    CONTROL_GMVIEW_STAT_ENERGY = 108,
    CONTROL_GMVIEW_STAT_HEALTH = 109,
    CONTROL_GMVIEW_START_MENU_BAR = 110,
    CONTROL_GMVIEW_TARGET = 111,
    CONTROL_GMVIEW_TRADE_BUTTON = 112,
    CONTROL_GMVIEW_WEAPON_BAR = 113,
    CONTROL_GMVIEW_START_MENU_ICON_FIRST = 114, // + item, to 130
    CONTROL_GMVIEW_WORLD_MAP = 133,
    CONTROL_DIRECTLY_MAPPED_TERM = 134,
    // The observer's party frames spawned from the party window, any number.
    CONTROL_PARTY_SPAWNED = 134,
    // The customisation page's placement frames start here.
    CONTROL_GMVIEW_CUSTOMIZE_FIRST = 135,
    // Dynamic children: the range base plus an agent id below 0x1000000.
    CONTROL_GMVIEW_FLOAT_BASE = 0x1000000,
    CONTROL_GMVIEW_MONOLOG_BASE = 0x2000000,
    CONTROL_GMVIEW_NAME_BASE = 0x3000000,
    CONTROL_GMVIEW_PARTY_ICON_BASE = 0x4000000,
};

// Reasons a HUD child is hidden, one bit each; a child is shown exactly
// when it has none.
enum : u32 {
    GMVIEW_SHOW_GAME_STATE = 0,
    GMVIEW_SHOW_CINEMATIC = 1,
    GMVIEW_SHOW_WORLD_MAP = 2,
    GMVIEW_SHOW_PREFERENCE = 3,
    SHOW_TYPES = 4,
};

// The HUD customisation table: player and observer rows.
constexpr u32 GMVIEW_HUD_CUSTOMIZE_PLAYER = 26;
constexpr u32 GMVIEW_HUD_CUSTOMIZE_OBSERVER = 9;

int GmViewProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Builds the view: the per-map reset, the HUD, the form and the
// customisation entries, the letterbox; `createParam` bit 0: the map
// opens with a cinematic.
void GmViewEnter(FrameId frame, u32 createParam);
// Creates the HUD children of the player's or the observer's group.
void GmViewCreateHud(FrameId frame);
// The icons of the start-menu items that are shown and pinned, from item 16
// down, where the view has none yet (children
// CONTROL_GMVIEW_START_MENU_ICON_FIRST + item).
void GmViewCreateStartMenuIcons(FrameId frame);
// Shows the agent's skills on the HUD's skill bar (0: none), when the bar
// is there.
void GmViewSetSkillBarAgent(FrameId frame, u32 agent);
// The status bars' and the effects monitors' agent (0 none).
void GmViewSetStatusAgent(FrameId frame, u32 agent);
// Sets or clears reason `showType` of child `code` (< 134); the child, when
// it exists, is shown exactly when no reason is left.
void GmViewSetHidden(FrameId frame, i32 code, bool show, u32 showType);
// The same for codes 10..133 (show type 1) or 11..131 (show type 2).
void GmViewSetHiddenRange(FrameId frame, u32 showType, bool show);
// Applies customisation entry `index`: the window preference's placement
// and its open bit (always-shown entries stay shown).
void GmViewApplyHudPref(FrameId frame, u32 index);
// The customisation table of the current group.
void GmViewGetHudCustomize(FrameId frame, UiCustomizeQuery *out);
// View transform and projection from the camera; a field of view of 0
// (no camera view yet) keeps the last projection.
void GmViewSetProjection(FrameId frame, const MathVec3 &position, const MathVec3 &target, float fov);
// The per-map reset of the view's state.
void GmViewResetForMap();
// Hands the agent views the kinds whose names always show, from the view's
// two name flags.
void GmViewApplyNameMasks();
// The view size stored at the last layout, (0, 0) after destruction.
void GmViewGetSize(MathVec2 *out);
// The view flags.
u32 GmViewGetFlags();
// Sets the flags of `set`, then clears those of `clear`.
void GmViewChangeFlags(u32 set, u32 clear);

// --- The view's own timers, pop-ups and requests --------------------------------
// Timer 0 fades the error text; timer 1 ends the world map's opening.
constexpr u32 GMVIEW_TIMER_ERROR_FADE = 0;
constexpr u32 GMVIEW_TIMER_WORLD_MAP = 1;
// The world map's state in its user data.
enum : u32 {
    GMVIEW_WORLD_MAP_OPENING = 0,
    GMVIEW_WORLD_MAP_CLOSING = 1,
    GMVIEW_WORLD_MAP_OPEN = 2,
};
// Toggles the full-screen world map (child 133; the start menu's item and
// its key command): absent or closing opens it, opening or fully open
// closes it. While it opens it fades in; once the opening ends the HUD
// under it is hidden and the scene is drawn without post-processing.
void GmViewToggleWorldMap(FrameId view);
void GmViewOpenWorldMap(FrameId view);
void GmViewCloseWorldMap(FrameId view);
// True while the world map is fully open: the world takes no wheel, no
// mouse button and no other key command then.
bool GmViewIsWorldMapFull();
// A line on the error channel: shown centred over the view as "TxtError"
// (a new one replaces the old) and faded out over 1.5 seconds.
constexpr u32 GMVIEW_ERROR_CHANNEL = 7;
void GmViewShowErrorText(FrameId view, const char16_t *codedText);
// The colour flash over the whole view (child 9), fading from half to
// nothing in a quarter second.
void GmViewShowOverlay(FrameId view, u32 colour);
// A post-processing preset (0..8) at an intensity; intensity 0 resets.
// Nothing without post-processing; a preset outside the table is logged.
constexpr u32 GMVIEW_POSTPROC_PRESETS = 9;
void GmViewApplyPostProcPreset(u32 preset, float intensity);
// A trade opened: with `prompt` (an incoming request) the trade window
// asks; without it the inventory opens beside it. A partner without an
// agent in the world is ignored; a trade window already open is kept.
void GmViewStartTrade(FrameId view, u32 prompt, u32 partnerPlayer);
// The trade window's notifications (the view's dialog row of the trade):
// its going re-evaluates the trade button, 6 records a completion, 7 opens
// the inventory. False for any other child or notification.
bool GmViewOnTradeNotify(FrameId view, const FrameMsgNotify &notify);
// The time of the last trade completion in ms (now - 7500 at entry).
u32 GmViewGetLastTradeCompletion();
// Spawned observer party frames: notification 7 of the party window or a
// spawned frame (a team record) spawns one while there are fewer shown
// than teams; notification 6 of one lowers the count. False for other
// notifications.
bool GmViewOnObserverPartyNotify(FrameId view, const FrameMsgNotify &notify);
u32 GmViewGetSpawnedPartyFrames();
// The own guild became known or was cleared: a guild hall's map-name
// label shows now (unless a cinematic still holds it back).
void GmViewOnOwnGuildKnown(FrameId view);

// The world ray under the mouse through the view's camera: its origin on
// the near plane and its unit direction; false without a map or before the
// mouse came over the window.
bool GmViewGetMouseRay(MathVec3 *origin, MathVec3 *direction);
// The same through a point of the view in its client units (the view
// fills the screen), as its mouse messages give it.
bool GmViewGetRayAt(float x, float y, MathVec3 *origin, MathVec3 *direction);

// --- Tests only ----------------------------------------------------------------
// The game view's label as last built.
const char16_t *GmViewGetLabel();
// The agent under the mouse at the last pick, 0 for none.
u32 GmViewGetPicked();
// A HUD frame's own rectangle {x, y, width, height} from the bottom left,
// where a default preference puts it; false for a code outside the HUD.
bool GmViewGetHudDefaultRect(i32 code, MathRect *out);
// The hide reasons of a directly mapped child.
u8 GmViewGetHideBits(i32 code);
