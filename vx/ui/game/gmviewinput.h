// The game view's input (vx/ui/game/gmview.h): what the player's key
// commands, mouse clicks, wheel and drags over the world, drops and the
// view's children's notifications do, and the selection of agents, also
// when another module asks for it with UI_MSG_GAME_SELECT_AGENT or
// UI_MSG_GAME_SELECT. Each turns into a call of another module: the game
// camera, the walking logic, the agent views' selection, the character,
// item and party clients, or one of the view's own windows.
//
// Key commands are the extra key codes 128..306 of the key table. The view
// registers the play commands when it enters a map and again when the
// player flags change; a game master (by the server's player flags) also
// gets the developer keys, which act only with the modifier word
// GMVIEW_DEV_MODIFIERS. Modifier bit GMVIEW_MOD_REVERSE reverses the
// cycling commands.
//
// All of it runs on the client's event thread.
#pragma once

#include "engine/frame/frame.h"

// Selection requests: {flags, agent} and {flags, player id}.
enum : u32 {
    UI_MSG_GAME_SELECT_AGENT = 0x100000b1,
    UI_MSG_GAME_SELECT = 0x100000b2,
};
struct UiMsgGameSelect {
    enum : u32 {
        FLAG_DBL_CLICK = 1,   // always with FLAG_DUE_TO_CLICK
        FLAG_DUE_TO_CLICK = 2,
        FLAG_NO_INTERACT = 4, // only make it the target
    };
    u32 flags;
    u32 id; // the agent, or the player id
};

// Key registration flags of the play commands, the developer keys and the
// engaged concise-text toggle (whose release must come back).
enum : u32 {
    GMVIEW_KEYS_PLAY = FRAME_KEY_ANY_MODS,
    GMVIEW_KEYS_DEV = FRAME_KEY_PRIORITY | FRAME_KEY_CTRL | FRAME_KEY_SHIFT,
    GMVIEW_KEYS_TOGGLE = FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODS,
};
// Key message modifiers: the reverse bit of the cycling commands, and the
// word the developer keys need.
constexpr u32 GMVIEW_MOD_ALTERNATE = 0x2;
constexpr u32 GMVIEW_MOD_REVERSE = 0x4;
constexpr u32 GMVIEW_DEV_MODIFIERS = 6;

// The developer's windows: the sound dialog and the text window.
constexpr i32 CONTROL_GMVIEW_DEV_SOUND = 16;
constexpr i32 CONTROL_GMVIEW_DEV_TEXT = 17;

// Drag kinds the world accepts.
enum : u32 {
    GMVIEW_DRAG_COMPASS = 0,
    GMVIEW_DRAG_GOLD = 3,
    GMVIEW_DRAG_ITEM = 5,
    GMVIEW_DRAG_BAG = 6,
    GMVIEW_DRAG_GADGET = 15,
};

// --- Keys -----------------------------------------------------------------------
// Registers the view's key commands afresh (at entry, when the player flags
// change, when the free camera is switched).
void GmViewRegisterKeys(FrameId view);
// The developer keys, for a game master only.
void GmViewRegisterDevKeys(FrameId view);
// A key command pressed, released: 1 when handled.
u32 GmViewOnKeyCommand(FrameId view, const FrameMsgKey &key);
u32 GmViewOnKeyUp(FrameId view, const FrameMsgKey &key);
// A game master's developer key with its modifier word: 1 when handled.
u32 GmViewDevCommand(FrameId view, u32 key, u32 modifiers);
// The compass's party flags for commands 214..217, 258..261 (flag 0..7),
// 175 (the flag count) and 219 (cancel); any other command asserts.
void GmViewCompassFlag(FrameId view, u32 key);
// Uses skill `skill` of the hero in commander slot `slot`.
void GmViewHeroUseSkill(u32 slot, u32 skill);

// --- Mouse, drags and notifications ------------------------------------------------
// The view's mouse messages: a press, a release, a move over the view,
// relative motion while a button turns the camera, and the wheel.
void GmViewOnMouseDown(FrameId view, const FrameMsgMouse &mouse);
void GmViewOnMouseUp(FrameId view, const FrameMsgMouse &mouse);
void GmViewOnMouseMove(FrameId view, const FrameMsgMouse &mouse);
void GmViewOnMouseRelative(FrameId view, const FrameMsgMouse &mouse);
void GmViewOnMouseWheel(FrameId view, const FrameMsgMouse &mouse);
// A drag over the world: writes the acceptance word (*drag.accept).
void GmViewOnDragOver(const FrameMsgDrag &drag);
// A drop on the world after its acceptance.
void GmViewOnDrop(FrameId view, const FrameMsgDrag &drag);
// A child's notification (the floating dialogs' codes go to their own
// rules): 1 when handled.
u32 GmViewOnNotify(FrameId view, const FrameMsgNotify &notify);

// --- Drops on the ground -----------------------------------------------------------
// The view's children that ask before something is dropped or moved: the
// confirmation box of a single item (its user data the item), the split
// dialogs of gold, of an item's stack and of a move (CONTROL_GMVIEW_SPLIT).
// A split dialog's notification GMVIEW_SPLIT_NOTIFY_CHOSEN carries the
// amount of gold, or the item split's GmItemSplitChosen, in param1; the
// move split keeps the {bag, slot} it was told (vx/ui/game/gmsplit.h).
constexpr i32 CONTROL_GMVIEW_DROP_CONFIRM = 91;
constexpr i32 CONTROL_GMVIEW_GOLD_SPLIT = 105;
constexpr i32 CONTROL_GMVIEW_ITEM_SPLIT = 106;
constexpr u32 GMVIEW_SPLIT_NOTIFY_CHOSEN = 6;
// The leave-observation box and the answer that leaves.
constexpr i32 CONTROL_GMVIEW_LEAVE_OBSERVING = 87;
constexpr u32 GMVIEW_BOX_NOTIFY_YES = 11;
constexpr u32 GMVIEW_BOX_NOTIFY_NO = 9;
// A drop within this time after a completed trade is asked about first.
constexpr u32 GMVIEW_DROP_AFTER_TRADE_MS = 60000;
// Drops an item on the ground: a stack asks how many, a single item is
// asked about during a trade and shortly after one, else dropped at once
// (on game maps).
void GmViewDropItem(FrameId view, u32 item);
// Asks how many of an item's stack to move to a bag's slot (the move
// split dialog).
void GmViewAskMoveItem(FrameId view, u32 item, u32 bag, u32 slot);
// Asks whether to leave the observed game.
void GmViewAskLeaveObserving(FrameId view);
// The position of the mouse over the view at its last move.
void GmViewGetMousePosition(float *x, float *y);

// --- Selection ------------------------------------------------------------------
// Acts on `agent` with its default world action (only the primary one with
// `primaryOnly`); `selectFlags` without FLAG_NO_INTERACT (asserted). A
// single click on an allied character only selects it.
void GmViewSelect(u32 agent, u32 primaryOnly, u32 selectFlags);
// Makes the agent the manual target and, unless FLAG_NO_INTERACT, acts on
// it (UI_MSG_GAME_SELECT_AGENT); `playerId` is the player the request named
// (0 for an agent request).
void GmViewSelectAgent(u32 agent, u32 playerId, u32 selectFlags);
// Selects (without interaction) the own party's roster entry `slot`.
void GmViewSelectPartySlot(u32 slot);
// Selects the next (or previous) party member of the roster after the
// current target, wrapping around.
void GmViewSelectPartyNext(bool forward);
// The view's handling of UI_MSG_GAME_SELECT_AGENT and UI_MSG_GAME_SELECT.
void GmViewOnGameSelect(u32 msgId, const UiMsgGameSelect &select);

// Party membership as the selection and the whispers see it.
bool GmViewIsPartyPlayer(u32 playerId);
bool GmViewIsPartyAgent(u32 agent);
// Another player's character that is no foe.
bool GmViewCanTradeWith(u32 agent);

// The click-hint counter falls by the frame time.
void GmViewInputTick(float seconds);
// Clears the input state at the view's entry (a developer's hold on full
// animation ends).
void GmViewInputReset();

// --- Tests only ----------------------------------------------------------------
float GmViewGetClickHintCounter();
