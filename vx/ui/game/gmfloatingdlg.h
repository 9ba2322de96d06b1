// The game view's floating dialogs: most windows of play (inventory,
// skills, guild, party search, vendors, trade, templates and more) are
// children of the game view made from one table, a row each. The view opens,
// closes and toggles them for key commands, start-menu items, UI messages
// and the windows' own notifications; it remembers in the window
// preferences which were open and where they stood, and opens them again
// when the next map is entered.
//
// A dialog's id is its row; its control code under the view is
// CONTROL_FLOATING_DIALOG_FIRST + row. Client thread only.
#pragma once

#include "engine/frame/frame.h"
#include "engine/frame/framemsg.h"

struct CharUiDialog;

// One row of the table.
struct FloatingDialogDef {
    FrameProc proc;
    const char16_t *name;  // the frame's name and its layout form
    u32 dialogStyle;       // UiCtlDlgProc's class flags (FLOATING_STYLE_*)
    u32 frameStyles;       // FrameCreate styles
    u32 flags;             // FLOATING_FLAG_*
    u32 titleText;         // FLOATING_NO_TITLE: none
    u32 keyCommand;        // the command that toggles it; FLOATING_NO_KEY: none
    u32 startMenuItem;     // FLOATING_NO_MENU_ITEM: none
    u32 windowPref;        // placement and open state; FLOATING_NO_PREF: none
};

constexpr u32 FLOATING_DIALOGS = 57;
constexpr i32 CONTROL_FLOATING_DIALOG_FIRST = 18;
constexpr i32 CONTROL_FLOATING_DIALOG_LAST = CONTROL_FLOATING_DIALOG_FIRST + (i32)FLOATING_DIALOGS - 1;
// The children of the game view that take direct control codes end below
// this one.
constexpr i32 CONTROL_FLOATING_DIRECT_TERM = 134;
constexpr u32 FLOATING_NO_TITLE = 100298;
constexpr u32 FLOATING_NO_KEY = 298;
constexpr u32 FLOATING_NO_MENU_ITEM = 17;
constexpr u32 FLOATING_NO_PREF = 102;

enum : u32 {
    // The open state is kept in the row's window preference.
    FLOATING_FLAG_REMEMBER = 0x1,
    // Opened again at entry even without a start-menu item.
    FLOATING_FLAG_RESTORE_ALWAYS = 0x2,
};
enum : u32 {
    // The stored width, height is restored with the placement (else the
    // window takes its natural size).
    FLOATING_STYLE_RESTORE_WIDTH = 0x8,
    FLOATING_STYLE_RESTORE_HEIGHT = 0x10,
};

// Dialog ids: the rows of the table.
enum : u32 {
    DLG_AGENT_COMMANDER_FIRST = 0, // .. 6, one a hero-commander slot
    DLG_AGENT_COMMANDERS = 7,
    DLG_ANNOUNCEMENT = 7,
    DLG_ATTRIBUTES = 8,
    DLG_AUTO_TOURN = 9,
    DLG_DECK_BUILDER = 10,
    DLG_DYE = 11,
    DLG_FEAT_BOARD = 12,
    DLG_FRIENDS = 13,
    DLG_GUILD = 14,
    DLG_HAIR_STYLE = 15,
    DLG_HELP_GUIDE = 16,
    DLG_INVENTORY = 17,
    DLG_INV_ACCOUNT = 18,
    DLG_INVENTORY_AGGREGATE = 19,
    DLG_INV_AUXILIARY = 20,
    DLG_INV_EQUIP_SET = 21,
    DLG_INV_UPGRADE = 22,
    DLG_MAP_WINDOW = 23,
    DLG_MERCENARY_ROSTER = 24,
    DLG_NPC_INTERACT = 25,
    DLG_OBSERVE_SELECT = 26,
    DLG_PARTY_BATTLE = 27,
    DLG_PARTY_MINIONS = 28,
    DLG_PARTY_SEARCH = 29,
    DLG_PET_COMMANDER_PLAYER = 30,
    DLG_PET_COMMANDER_HERO_FIRST = 31, // .. 37, one a hero-commander slot
    DLG_PVP_ITEM_CREATE = 38,
    DLG_QUEST = 39,
    DLG_SALVAGE = 40,
    DLG_SCORE_CHART = 41,
    DLG_SELECT_MISSION = 42,
    DLG_SKILL_CAPTURE = 43,
    DLG_SKILL_PLACE = 44,
    DLG_SKILL_TOME = 45,
    DLG_TEMPLATES_CODE_EQUIP = 46,
    DLG_TEMPLATES_CODE_SKILL = 47,
    DLG_TEMPLATES_LOAD_EQUIP = 48,
    DLG_TEMPLATES_LOAD_SKILL = 49,
    DLG_TEMPLATES_MANAGE = 50,
    DLG_TEMPLATES_SAVE_EQUIP = 51,
    DLG_TEMPLATES_SAVE_SKILL = 52,
    DLG_TRADE = 53,
    DLG_VENDOR = 54,
    DLG_VENDOR_INTERACT = 55,
    DLG_VOTE = 56,
};

// The template dialogs, in the order the template windows name them.
constexpr u32 TEMPLATES_DIALOGS = 7;

// What the view's start menu offers.
enum : u32 {
    START_MENU_ITEM_ANNOUNCE_A = 3,
    START_MENU_ITEM_WORLD_MAP = 8,
    START_MENU_ITEM_LEAVE_OBSERVING = 11,
    START_MENU_ITEM_ANNOUNCE_B = 12,
    START_MENU_ITEM_PARTY = 13,
};
// Broadcast by start-menu items 3 and 12 (no payload).
constexpr u32 UI_MSG_START_MENU_ITEM_3 = 0x1000016c;
constexpr u32 UI_MSG_START_MENU_ITEM_12 = 0x1000016d;

// Notifications the view takes from a floating dialog.
constexpr u32 FLOATING_NOTIFY_CLOSE = 1;
// Messages the view sends some of its children.
constexpr u32 FLOATING_MSG_CHAT_LEAVE_ENTRY = 70;
constexpr i32 CONTROL_FLOATING_CHAT = 12;

// The table (FLOATING_DIALOGS rows).
const FloatingDialogDef *GmViewGetFloatingDialogs();

FrameId DialogGetFrame(FrameId view, u32 dialog);
// Opens (or closes) a dialog; a remembering row stores the requested state
// first. An open dialog is brought to the front, or made anew when a create
// parameter comes with the request. The dialog's frame, or 0 when closed.
FrameId DialogOpen(FrameId view, u32 dialog, bool open, void *createParam);
FrameId DialogToggle(FrameId view, u32 dialog, void *createParam);
// The row of a template dialog (TEMPLATES_DIALOGS of them).
u32 GmViewTemplatesDialog(u32 templatesDialog);
// Closes the interaction windows of the agents (a vendor's and a person's).
void GmViewCloseNpcDialogs(FrameId view);
// Closes every open floating dialog but trade, and leaves the chat's entry
// line (the "close all windows" command).
void GmViewCloseAllDialogs(FrameId view);
// A window's placement into its window preference, and back (width and
// height only when asked; else the natural size).
void GmViewSaveDialogPlacement(FrameId frame, u32 windowPref);
void GmViewRestoreDialogPlacement(FrameId frame, bool restoreWidth, bool restoreHeight, u32 windowPref);
// At entry, after the heads-up display: opens again what was open at the
// last map, where its start-menu item (if it has one) is offered now.
void GmViewRestoreDialogs(FrameId view);
// What a start-menu item does, when the start menu offers it.
void GmViewOpenStartMenuItem(FrameId view, u32 item);
// The key bindings changed: every open floating dialog takes its title and
// its key's name again.
void GmViewOnKeyBindingsChanged(FrameId view);
// A floating dialog moved or was resized (UI_MSG_DIALOG_PLACEMENT_CHANGED):
// children of the view save their placement.
void GmViewOnDialogPlacementChanged(FrameId view, FrameId frame);
// A notification from a child of codes CONTROL_FLOATING_DIALOG_FIRST to
// _LAST; false when it is not one of those.
bool GmViewOnDialogNotify(FrameId view, const FrameMsgNotify &notify);

// --- Vendors ------------------------------------------------------------------------
// A vendor's or a person's interaction (UI_MSG_DIALOG): kind 6 opens the
// person's window; the others the vendor's, big for kinds 8 and 9 (a small
// one grows; a big one stays big). With the record's replace flag the old
// window goes first and the agent becomes the last interaction agent.
constexpr i32 CONTROL_FLOATING_VENDOR = CONTROL_FLOATING_DIALOG_FIRST + (i32)DLG_VENDOR;
constexpr u32 FLOATING_VENDOR_PREF = 92;
constexpr u32 FLOATING_MSG_VENDOR_RECORD = 70;
// The big vendor's window class flag: it keeps no placement.
constexpr u32 UICTLDLG_CLASS_BIG_VENDOR = 0x4;
void GmViewOpenVendor(FrameId view, const CharUiDialog *record);
// The agent of the last vendor or person interaction (0 after a map
// entry's reset).
u32 GmViewGetLastInteractionAgent();
void GmViewSetLastInteractionAgent(u32 agent);

// --- The party window ----------------------------------------------------------------
constexpr i32 CONTROL_FLOATING_PARTY = 89;
constexpr u32 FLOATING_PARTY_PREF = 72;
constexpr u32 FLOATING_MSG_PARTY_SELECT_MISSION = 73;
// Shows (makes or brings to the front) or hides (destroys) the party
// window; showing needs an own party, or while observing the party
// client's map request.
void GmViewShowParty(FrameId view, bool show);
// The party command outside observing: a toggle outside outposts, in
// outposts only bringing an open window to the front.
void GmViewToggleParty(FrameId view);
// The party window asks for the mission selection with its data.
constexpr u32 FLOATING_PARTY_NOTIFY_SELECT_MISSION = 8;
// A notification of the party window (its own code only); false for any
// other child.
bool GmViewOnPartyNotify(FrameId view, const FrameMsgNotify &notify);

// --- Template dialogs ---------------------------------------------------------------------
enum : u32 {
    UI_MSG_CLOSE_TEMPLATES_DIALOG = 0x100001b4, // u32 template dialog
    UI_MSG_QUERY_TEMPLATES_DIALOG = 0x100001b5, // u32 template dialog; out u32 shown
    UI_MSG_OPEN_TEMPLATES_LOAD = 0x100001b6,    // u32[2] {type, agent}
    UI_MSG_OPEN_TEMPLATES_MANAGE = 0x100001b7,  // the window's parameter
    UI_MSG_OPEN_TEMPLATES_SAVE = 0x100001b8,    // u32[2] {type, agent}
    UI_MSG_OPEN_TEMPLATES_CODE = 0x100001b9,    // u32[] {agent, type, ...}
};
// Template types: equipment and skill templates.
constexpr u32 TEMPLATE_TYPE_SKILL = 0;
constexpr u32 TEMPLATE_TYPE_EQUIPMENT = 1;
// One of the template messages above; false for any other message.
bool GmViewOnTemplatesMessage(FrameId view, u32 msgId, void *msg, void *out);

// --- Hero commanders ---------------------------------------------------------------------
enum : u32 {
    UI_MSG_CLOSE_HERO_COMMANDER = 0x10000197,  // u32 hero id
    UI_MSG_OPEN_HERO_COMMANDER = 0x10000198,   // u32 hero id
    UI_MSG_TOGGLE_HERO_COMMANDER = 0x10000199, // u32 hero id
};
constexpr u32 FLOATING_MSG_COMMANDER_AGENT = 70;
// One of the hero-commander messages above for a hero: its commander slot's
// window closed, opened or toggled; an opened one is sent the hero's agent.
// A hero without a commander slot or without an agent in the world is
// logged and ignored. False for any other message.
bool GmViewOnHeroCommanderMessage(FrameId view, u32 msgId, u32 heroId);

// --- Pet commanders ----------------------------------------------------------------------
enum : u32 {
    UI_MSG_CLOSE_PET_COMMANDER = 0x100001aa,  // u32 pet agent
    UI_MSG_QUERY_PET_COMMANDER = 0x100001ac,  // out u32: set to close rather than open
    UI_MSG_OPEN_PET_COMMANDER = 0x100001ad,   // u32 pet agent
    UI_MSG_TOGGLE_PET_COMMANDER = 0x100001af, // u32 pet agent
};
// Asks an open pet commander for its pet: out u32, the pet agent.
constexpr u32 FLOATING_MSG_COMMANDER_PET = 70;
// One of the pet-commander messages above for a pet: the controlled
// character's pet has the player's window, a hero's pet the window of its
// hero's commander slot (made with the pet agent as its create parameter);
// closing closes every open pet commander showing that pet. A pet the
// character client does not hold, or a hero's pet whose hero has no slot,
// is logged and ignored. False for any other message.
bool GmViewOnPetCommanderMessage(FrameId view, u32 msgId, u32 petAgent);
