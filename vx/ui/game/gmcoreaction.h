// Core actions: what the player can do to another agent. Double-clicking an
// agent in the world or on the heads-up display runs its default world
// action (attacking a foe, talking to a friend, picking up an item, using a
// gadget); the callout announces a target to the party.
//
// The game view's selection asks GmCoreActionGetDefault for an agent's
// default world action and runs it with GmCoreActionDo. The core action
// button (GmCoreActionButtonProc), a drop menu that agent status controls
// carry at their left, offers every action that applies to its target.
//
// Each world action goes to the server through the character client, which
// sends only while the controlled character lives (action 0: while there is
// one, and only in a game map).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Core action ids (drop menu values). The world actions 0..5 are the core
// actions CORE_ACTION_WORLD_FIRST + n.
enum : u32 {
    CORE_ACTION_CALLOUT = 3,
    CORE_ACTION_WORLD_FIRST = 24,
    CORE_ACTION_WORLD_TERM = 30,
    CORE_ACTIONS = 31,
    // The menu's disabled line when nothing applies.
    CORE_ACTION_DISABLED = 31,
};

// World actions 0..5 and their requests: 0 client message 45 (game maps
// only), 1 message 58 or a walk to an agent without a living character,
// 2 message 64, 3 message 70, 4 a trade request (UI_MSG_TRADE_REQUEST),
// 5 message 88. GM_CORE_ACTION_NONE: nothing to do.
enum : u32 {
    WORLD_ACTIONS = 6,
    GM_CORE_ACTION_NONE = WORLD_ACTIONS,
};

// Core action button messages. Each clears the other target fields and,
// when a target is set, refreshes the open menu.
enum : u32 {
    GM_CORE_ACTION_MSG_SET_AGENT = 70,   // u32 agent as the value (valid, asserted; 0 clears)
    GM_CORE_ACTION_MSG_SET_NAME = 71,    // const char16_t * plain name of at most 19 characters (null or empty clears)
    GM_CORE_ACTION_MSG_SET_VALUE_A = 72, // u32 value
    GM_CORE_ACTION_MSG_SET_VALUE_B = 73, // u32 value
};

// Children of the core action button.
enum : i32 {
    GM_CORE_ACTION_CHILD_MENU = 0,
};

// Longest target name the button keeps, with its terminator.
constexpr u32 GM_CORE_ACTION_NAME_CHARS = 20;

// The agent's default world action (0..5), GM_CORE_ACTION_NONE for none.
// An agent that is not valid (it left) has none.
u32 GmCoreActionGetDefault(u32 agent);

// Runs world action `action` (below WORLD_ACTIONS, asserted) on `agent`;
// an agent that is no longer valid is left alone. The callout flag goes
// with the request when `singleClick` is 0 and the callout key is held.
void GmCoreActionDo(u32 action, u32 agent, u32 singleClick);

// The menu's core actions for `agent` in display order: the default world
// action first, then the others that apply, then the callout. Empty for an
// agent that is not valid or while the player observes. `actions` holds at
// least CORE_ACTIONS entries; returns the count.
u32 GmCoreActionListBuild(u32 agent, u32 *actions);

// The core action button: a drop menu (child GM_CORE_ACTION_CHILD_MENU)
// filled with GmCoreActionListBuild's actions when it opens.
int GmCoreActionButtonProc(const FrameMsgHdr &hdr, void *msg, void *out);
