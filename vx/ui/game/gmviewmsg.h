// The game view's UI messages: the client modules (agent views, the
// character, item, mission, party, trade and account clients, the chat, the
// preferences and the cinematics) broadcast what happened, and the game view
// turns each message it subscribes to into one action: a window of its own
// opened or closed, a call to the game camera, a text over an agent made or
// removed, a line in the chat, or a request handed on to a client module.
//
// The view subscribes the whole set at its creation (GmViewSubscribe) and
// hands every message its procedure does not handle itself to
// GmViewOnUiMessage. Payloads that name something the client does not hold
// (an agent without a view, a hero without a commander, a feature or a hero
// mode outside its range, an agent id beyond the texts' child codes) are
// logged and change nothing. Client thread only.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "engine/frame/framemsg.h"

// UI messages the view reacts to that no other module names. The agent
// views' single agent ids come as the value in the pointer's place; other
// single words by pointer.
enum : u32 {
    UI_MSG_AGENT_FLOAT_TEXT_END = 0x1000000e,  // the agent id itself
    UI_MSG_AGENT_MODEL_NUMBER_END = 0x10000010, // the agent id itself
    UI_MSG_AGENT_MODEL_TEXT_END = 0x10000012,  // the agent id itself
    UI_MSG_AGENT_MONOLOGUE_END = 0x10000018,   // the agent id itself
    UI_MSG_CHAT_WHISPER_TO = 0x10000090,       // const char16_t *name
    UI_MSG_EXAMINE_TARGET = 0x10000191,        // no payload
    UI_MSG_EXAMINE_TOGGLE = 0x10000192,        // no payload
    UI_MSG_QUERY_SUPPRESSING_ACTIONS = 0x1000019b, // out u32
    UI_MSG_MOVE_ITEM = 0x1000019e,             // GmViewMoveItemMsg
    UI_MSG_TRADE_REQUEST = 0x100001a0,         // u32 agent
    UI_MSG_TOGGLE_PARTY_SEARCH = 0x100001a8,   // no payload
    UI_MSG_SALVAGE_CHOSEN = 0x10000100,        // u32[2] {item, kit}
    UI_MSG_TOGGLE_AUTO_TOURN = 0x1000016a,     // no payload
    UI_MSG_SHOW_AUTO_TOURN = 0x10000187,       // sent on to the window (its message 70)
    UI_MSG_TOGGLE_DECK_BUILDER = 0x1000018d,   // the window's parameter
    UI_MSG_OPEN_DYE = 0x10000190,              // the window's parameter
    UI_MSG_OPEN_HAIR_STYLE_2 = 0x10000193,     // no payload
    UI_MSG_OPEN_HELP_GUIDE = 0x10000196,       // no payload
    UI_MSG_UPGRADE_ASK = 0x100001a1,           // u32[4] {.., value, item, upgrade item}
    UI_MSG_SHOW_PARTY_BATTLE = 0x100001a3,     // u32 show
    UI_MSG_OPEN_CREDITS = 0x1000016b,          // no payload
    UI_MSG_USE_ITEM_ON_AGENT = 0x1000019d,     // u32[2] {item, agent}
};

// Payloads.
struct GmViewMoveItemMsg {
    u32 item;
    u32 bag;  // the bag slot of the player's inventory
    u32 slot;
    u32 ask;  // non-zero: ask the player how many of the stack to move
};

// The upgrade the bag windows asked about last: the value and the item
// the item client is asked about, the upgrade item, and the server's answer.
// The upgrade window opens with it.
struct GmViewUpgradeRequest {
    u32 value;
    u32 item;
    u32 upgradeItem;
    u32 answer;
};

// A salvage the item client asks about: {.., item, three words}.
struct GmViewSalvageMsg {
    u32 first;
    u32 item;
    u32 words[3];
};
// What the "Salvage" dialog is made with.
struct GmViewSalvageDialog {
    u32 item;
    u32 words[3];
    u32 pendingItem;
    u32 kit;
};

// A speech bubble over an agent: its coded text, how long it stays (0: by
// the text's length) and whether a player (not a person of the world) says
// it.
struct GmViewSpeech {
    u32 agent;
    const char16_t *text;
    u32 milliseconds;
    u32 player;
};

// Children the messages make, by control code.
constexpr i32 CONTROL_GMVIEW_BOOK = 10;
constexpr i32 CONTROL_GMVIEW_SALVAGE_CONFIRM = 98;
constexpr i32 CONTROL_GMVIEW_SALVAGE_RARE = 99;
// The salvage boxes: their style, buttons and the notifications that
// confirm and cancel.
constexpr u32 GMVIEW_SALVAGE_BOX_STYLE = 0x254030;
constexpr u32 GMVIEW_SALVAGE_BUTTON_YES = 25;
constexpr u32 GMVIEW_SALVAGE_BUTTON_NO = 26;
constexpr u32 GMVIEW_SALVAGE_NOTIFY_YES = 11;
constexpr u32 GMVIEW_SALVAGE_NOTIFY_NO = 9;
constexpr i32 CONTROL_GMVIEW_SPLIT = 107;
// The window of what the character completed, the blurb of unlocks and the
// panel that offers to start a party's battle elsewhere.
constexpr i32 CONTROL_GMVIEW_COMPLETION = 8;
constexpr i32 CONTROL_GMVIEW_UNLOCK_BLURB = 97;
constexpr i32 CONTROL_GMVIEW_REDIRECT = 90;
// The credits: the roll over the view and the window.
constexpr i32 CONTROL_GMVIEW_CREDITS_ROLL = 2;
constexpr i32 CONTROL_GMVIEW_CREDITS = 3;
// The message box a party's battle answer shows.
constexpr i32 CONTROL_GMVIEW_MESSAGE = 6;
constexpr i32 CONTROL_GMVIEW_PROMOTION = 270;
// The move split dialog's texts: its confirm button and its prompt.
constexpr u32 GMVIEW_SPLIT_TITLE = 32942;
constexpr u32 GMVIEW_SPLIT_TEXT = 32945;
// The book's message with the item client's {a, b}.
constexpr u32 GMVIEW_BOOK_MSG_OPEN = 70;
// A queue's messages: add an entry, withdraw one, and ask whether it holds
// one (out u32).
constexpr u32 GMVIEW_QUEUE_MSG_ADD = 75;
constexpr u32 GMVIEW_QUEUE_MSG_WITHDRAW = 74;
constexpr u32 GMVIEW_QUEUE_MSG_QUERY = 77;
// The most frames a HUD queue keeps waiting behind the shown one.
constexpr u32 GMVIEW_QUEUE_WAITING_MAX = 64;
// The priorities of the HUD's queues (the higher shown first).
constexpr i32 GMVIEW_QUEUE_PRIORITY_HINT = 2;
constexpr i32 GMVIEW_QUEUE_PRIORITY_DIALOGUE = 3;
constexpr i32 GMVIEW_QUEUE_PRIORITY_UNLOCK = 1;
// The unlock blurbs' queue {x, y, width, height} from the bottom left of the
// 800 x 600 screen, while the popup layout does not place it.
constexpr MathRect GMVIEW_UNLOCK_BLURB_RECT = {250, 330, 300, 90};
// The highest hint id: a hint's id is its child code in the hint queue.
constexpr u32 GMVIEW_HINT_ID_MAX = 0x7FFFFFFF;
// The trade window's messages: bring it back, whether a trade is under way
// (out u32) and its partner's player id (out u32).
constexpr u32 GMVIEW_TRADE_MSG_RESTORE = 70;
constexpr u32 GMVIEW_TRADE_MSG_QUERY = 71;
constexpr u32 GMVIEW_TRADE_MSG_PARTNER = 72;
// The unlock blurb's entry (its queue message 75): the kind of unlock (0 an
// account flag, 1 a competitive unlock, 2 a mission's extra, 3 a skill)
// and the client module's record, valid during the message.
struct GmViewUnlockBlurbEntry {
    u32 kind;
    const void *payload;
};
constexpr u32 GMVIEW_UNLOCK_KIND_FLAG = 0;
constexpr u32 GMVIEW_UNLOCK_KIND_PVP = 1;
constexpr u32 GMVIEW_UNLOCK_KIND_MISSION = 2;
constexpr u32 GMVIEW_UNLOCK_KIND_SKILL = 3;
// The district picker's message with the district the player is in
// (UiDistrict).
constexpr u32 GMVIEW_DISTRICT_MSG_SET = 70;
// The message the root frame takes to show its notice about a promotion
// (the value 1 in place of a payload).
constexpr u32 GMVIEW_PROMOTION_NOTICE = 0x1000017e;
// The credits' message with the chapter to show, and the chapter of the
// window the player opens.
constexpr u32 GMVIEW_CREDITS_MSG_CHAPTER = 70;
constexpr u32 GMVIEW_CREDITS_WINDOW_CHAPTER = 5;
// The stat whose value opens the deck builder, and that value.
constexpr u32 GMVIEW_DECK_BUILDER_STAT = 9;
constexpr u32 GMVIEW_DECK_BUILDER_STAT_VALUE = 2;
// The chat window's message that starts a whisper to a name.
constexpr u32 GMVIEW_CHAT_MSG_WHISPER = 75;

// Speech from the chat shows as a bubble this long.
constexpr u32 GMVIEW_CHAT_SPEECH_MS = 3000;
// A camera jitter from an agent or a point loses this much strength per
// unit of distance to the focus agent.
constexpr float GMVIEW_JITTER_FALLOFF = 0.0032f;

// Subscribes the view to the messages it reacts to (as an observer the map
// window's request in place of the party's own).
void GmViewSubscribe(FrameId view);
// The reaction to one UI message; false when it is not one of the view's.
bool GmViewOnUiMessage(FrameId view, u32 msgId, void *msg, void *out);

// Replaces the agent's speech bubble by a new one.
void GmViewOpenSpeech(FrameId view, const GmViewSpeech &record);
// Shows the promotion window of kind 0 (centred), 1 or 2 (bottom left) with
// the payload; a window already up is replaced at once, a new one fades in.
void GmViewShowHint(FrameId view, u32 kind, void *payload);
// Moves an item: with the ask flag the split dialog asks how many.
void GmViewMoveItem(FrameId view, const GmViewMoveItemMsg &move);
// The party icon over a player's agent in an outpost: the icon and size of
// a party's leader (a player who follows itself), its portrait for a party
// of one, never for the local player; any icon the agent had goes first.
// Nothing on game maps, in the first world or in maps whose type or flags
// show no parties.
void GmViewCreatePartyIcon(FrameId view, u32 playerId);
// At the view's entry: the party icons of the players' characters already
// in the outpost.
void GmViewCreatePartyIcons(FrameId view);
// Reminds the player in the chat of a hero's unspent attribute points when
// it has many (more than 9 and more than half its total); nothing before the
// server described the hero's attributes.
void GmViewRemindHeroAttributes(u32 agent);
// At the view's entry, for each of the player's heroes in the world: the
// attribute reminder; on game maps a reminder of an empty skill bar and of
// a missing weapon; the notice of the hero that has one.
void GmViewRemindHeroes();
// Destroys every child of the view with this code (the texts over an agent
// share their agent's code).
void GmViewRemoveChildren(FrameId view, i32 code);
// Salvage of an item with the kit the item windows chose: an item that
// cannot be salvaged is refused with a line in the chat; others are
// confirmed at once, asked about in a box, or handed to the salvage dialog.
void GmViewSalvage(FrameId view, const GmViewSalvageMsg &salvage);
// A salvage box's answer; false for a notification of another child.
bool GmViewOnSalvageNotify(FrameId view, const FrameMsgNotify &notify);
// Starts a whisper to the name in the chat window.
void GmViewWhisper(FrameId view, const char16_t *name);
// For a game master: asks the server to examine the current target.
void GmViewExamine();
// Remembers a player met in the party or in a trade in the friend list (as
// a local entry of the kind's category); a player without a name is not.
constexpr u32 GMVIEW_MET_IN_PARTY = 3;
constexpr u32 GMVIEW_MET_IN_TRADE = 4;
void GmViewRememberPlayer(u32 playerId, u32 kind);
