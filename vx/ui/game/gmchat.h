// The chat window: the heads-up display's frame "Chat" (child 12 of the game
// view). It owns the entry line where the player types, the whisper-name
// line, the six channel tabs, the six channel filter boxes and the chat log
// (gmchatlog.h). A typed line becomes a chat text that starts with its
// channel's designator character ("!" local, "%" guild, "@" team, "#"
// trade, "$" alliance, '"' whisper); the few commands the client answers
// itself ("/wiki", "/report", "/help" and the game masters' own) run here,
// and every other line goes to the communication client (vx/comm/commcli.h),
// which sends it to the game server.
//
// While the player types, the characters are checked against the script
// rules of the player's region and rejected ones are marked; the half-typed
// line, the whisper name and which of them had the focus survive a
// re-creation of the window in the chat edit state (vx/chat/chatedit.h);
// the window's state and tab survive in the preferences.
//
// The same file holds the channel colours and the line margin the chat log
// draws with, and the call-out key test several parts of the display use.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Tabs, codes 0..5; CHAT_TABS means none.
constexpr u32 CHAT_TABS = 6;
constexpr u32 CHAT_TAB_WHISPER = 5;

// Window states.
enum : u32 {
    GM_CHAT_STATE_CLOSED = 0,
    GM_CHAT_STATE_OPEN = 1,   // tabs, filters, an interactive log
    GM_CHAT_STATE_TYPING = 2, // the entry and the tabs only
    GM_CHAT_STATE_UNSET = 3,  // before the first state is set
};

// Children (control codes); the log is GM_CHAT_LOG_CODE (gmchatlog.h).
enum : i32 {
    GM_CHAT_CHILD_BUTTON = 0,
    GM_CHAT_CHILD_MESSAGE = 1,
    GM_CHAT_CHILD_NAME = 2,
    GM_CHAT_CHILD_FILTERS = 3,
    GM_CHAT_CHILD_TABS = 5,
};
// The warning label under an entry line.
constexpr i32 GM_CHAT_CHILD_WARNING = 0x1000000;

// Messages of the window (argument; answer).
enum : u32 {
    GM_CHAT_MSG_CLOSE = 70,       // -; -
    GM_CHAT_MSG_FOCUS = 71,       // -; - (the name line when shown and empty, else the message line)
    GM_CHAT_MSG_IS_CLOSED = 72,   // -; u32
    GM_CHAT_MSG_OPEN = 73,        // -; - (state 1 when closed)
    GM_CHAT_MSG_OPEN_TYPING = 74, // -; - (state 2 when closed)
    // 75: GMVIEW_CHAT_MSG_WHISPER (vx/ui/game/gmviewmsg.h), const char16_t *name.
};

// Notifications of an entry line to the window.
enum : u32 {
    GM_CHAT_NOTIFY_COLOR = 12, // param1: u32 * colour out, 0 for the edit's own drawing
    GM_CHAT_NOTIFY_KEY = 13,   // param1: const FrameMsgKey *
};
// Messages of an entry line.
enum : u32 {
    GM_CHAT_EDIT_MSG_REPAINT = 84, // -; -
    GM_CHAT_EDIT_MSG_WARNING = 85, // u32 text id as the value (GM_CHAT_TEXT_NONE: remove); -
};

// The game masters' examination requests go to the game view
// (UI_MSG_EXAMINE_TARGET, UI_MSG_EXAMINE_TOGGLE, vx/ui/game/gmviewmsg.h).
enum : u32 {
    // const char16_t *: text to append to the entry line (a template link).
    UI_MSG_CHAT_INSERT_TEXT = 0x10000189,
};

// The entry line holds fewer than this many characters; on the whisper tab
// fewer than this less the whisper name's length.
constexpr u32 GM_CHAT_ENTRY_CHARS = 121;
constexpr u32 GM_CHAT_NAME_CHARS = 20;
// Commands: the word after "/" is at most this long.
constexpr u32 GM_CHAT_COMMAND_CHARS = 122;

// Texts.
enum : u32 {
    GM_CHAT_TEXT_NONE = 100298,
    GM_CHAT_TEXT_TOO_LONG = 63457,       // an inserted text would make the line too long
    GM_CHAT_TEXT_HINT_OUTPOST = 728,     // the first visit to an outpost
    GM_CHAT_TEXT_HINT_WHISPER = 729,
    GM_CHAT_TEXT_NAME_HINT = 730,
    GM_CHAT_TEXT_WARN_TERRITORY = 714,
    GM_CHAT_TEXT_WARN_CHARACTER = 715,
    GM_CHAT_TEXT_WARN_OTHER = 713,
};

// The web page of the wiki command without a search text.
constexpr u32 GM_CHAT_WIKI_URL_ID = 20;

int GmChatProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The channel a tab sends on; COMM_TYPES for no tab.
u32 GmChatTabGetChannel(u32 tab);
// The tab of an engine key (digits 1 to 5 and the quote key); CHAT_TABS for
// any other key.
u32 GmChatKeyGetTab(u32 key);
// Channels 3, 11 and 12: text typed for them follows the region's scripts.
bool GmChatChannelIsRegional(u32 channel);
// The colours (ARGB) of a chat log line's text and of its links.
u32 GmChatGetChannelTextColor(u32 channel);
u32 GmChatGetChannelNameColor(u32 channel);
// The space under a chat log line for a language: more for the languages
// whose glyphs reach lower.
float GmChatGetLineBottomMargin(u32 language);

// The line that goes out for a typed text on a tab (with the whisper name on
// the whisper tab): the text unchanged when it begins with a designator or
// "/", else the tab's designator, the name and "," on the whisper tab, then
// the text. Cut to fit `chars` (at least 1).
void GmChatBuildLine(char16_t *line, u32 chars, u32 tab, const char16_t *typed, const char16_t *name);
// A command line: "/", a word of at most GM_CHAT_COMMAND_CHARS characters
// ended by a blank or the end, blanks. False for text without "/" or with a
// longer word; otherwise the word and where the rest begins.
bool GmChatSplitCommand(const char16_t *typed, char16_t *word, u32 wordChars, const char16_t **rest);
// The address the wiki command opens for a search text (empty or blank:
// the wiki's own page); at most `chars` bytes, always terminated.
void GmChatGetWikiAddress(const char16_t *search, u32 chars, char *address);

// Any key bound to the call-out command is down; never while observing.
bool GmIsCalloutKeyHeld();
