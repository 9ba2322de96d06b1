// The chat log: child "Log" of the chat window. It shows the chat lines of
// every channel but the unlogged one, up to CHAT_LOG_SIZE lines, each with
// an optional time stamp, in its channel's colours, with the sender's name
// as a link (a click whispers to the sender, a double click targets the
// sender's character) and with template codes "[Name;CODE]" turned into
// links that open the template code dialog.
//
// Two modes: passive (the chat window is closed or open for typing: only
// recent lines show, each fades out GM_CHAT_LOG_FADE_DELAY_MS after it
// arrived, and the log takes no mouse input) and interactive (the chat
// window shows its tabs and filters: every kept line shows, with a scroll
// bar, and links can be clicked). A new log starts with the chat client's
// own log of the same size (vx/chat/chatlog.h); those lines start old.
//
// The chat window sends GM_CHAT_LOG_MSG_INTERACTIVE whenever it sets its
// state; the log notifies its parent with GM_CHAT_LOG_NOTIFY_WHISPER and a
// name when the player clicks a sender.
//
// Chat lines are other players' text. The text strings put the message
// after a "<quote>" mark; the line rewrites everything after that mark as
// counted quotes, so that no tag a player typed is ever read, and makes a
// template link only from a bracketed name and a code that decodes.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "vx/chat/chatlog.h"

// The log's control code in the chat window.
constexpr i32 GM_CHAT_LOG_CODE = 4;

// Messages of the log.
enum : u32 {
    // value: 1 interactive, 0 passive.
    GM_CHAT_LOG_MSG_INTERACTIVE = 70,
};
// Notifications to the parent.
enum : u32 {
    // param1: const char16_t *, the clicked sender's name (at most 255
    // characters): whisper to it.
    GM_CHAT_LOG_NOTIFY_WHISPER = 6,
};

// A line fades this long after it arrived, over GM_CHAT_LOG_FADE_SECONDS.
constexpr float GM_CHAT_LOG_FADE_DELAY_SECONDS = 18.5f;
constexpr float GM_CHAT_LOG_FADE_SECONDS = 2.5f;
// The flag preference that puts the time of arrival in front of each line.
constexpr u32 GM_CHAT_LOG_PREF_TIME_STAMPS = 86;

// Texts of the log.
enum : u32 {
    GM_CHAT_LOG_TEXT_EMPTY = 1,
    GM_CHAT_LOG_TEXT_PIECE = 8,               // a literal
    GM_CHAT_LOG_TEXT_SPEAKER_LINE = 1643,     // {speaker, message}
    GM_CHAT_LOG_TEXT_SPEAKER_OBSERVED = 1644, // the same while the player observes a game
    GM_CHAT_LOG_TEXT_NAME_WITH_TAG = 2067,    // {name, guild tag}
    GM_CHAT_LOG_TEXT_ALLIANCE_LINE = 36304,   // {speaker, message} on channel 1
    GM_CHAT_LOG_TEXT_NOTICE = 57736,          // in front of the lines of channel 13
    GM_CHAT_LOG_TEXT_EQUIP_DISCLAIMER = 75647,
    GM_CHAT_LOG_TEXT_SKILL_DISCLAIMER = 75648,
    GM_CHAT_LOG_TEXT_TIME_STAMP = 100270,     // {colour as a number, time of day}
};

// Line messages (GmChatLogLineProc).
enum : u32 {
    GM_CHAT_LOG_LINE_MSG_REFRESH = 70,  // decode the text again
    GM_CHAT_LOG_LINE_MSG_GET_OLD = 71,  // out u32
    GM_CHAT_LOG_LINE_MSG_SET_OLD = 72,  // value
    GM_CHAT_LOG_LINE_MSG_SET = 73,      // const GmChatLogLineContent *
    GM_CHAT_LOG_LINE_MSG_HAS_TEXT = 74, // out u32
};
// Line notifications, passed on by the frame list to the log.
enum : u32 {
    GM_CHAT_LOG_LINE_NOTIFY_DISCLAIMER = 46, // template type, CArray<char16_t> * out
    GM_CHAT_LOG_LINE_NOTIFY_NAME = 47,       // const char16_t *name
    GM_CHAT_LOG_LINE_NOTIFY_EMPTY = 48,      // the line's code
};

struct GmChatLogLineContent {
    const char16_t *codedText;
    u32 channel;
    u64 time; // real time of arrival (base/rtl/clock.h)
};

// A template link of a line: its link id (from 2 up within the line), the
// code and the (censored) name, owned, and the template type.
struct GmChatTemplateLink {
    u32 linkId;
    char16_t *code;
    char16_t *name;
    u32 templateType;
};

// The broadcast a template link's click makes: the game view opens the
// template code dialog with it.
struct GmChatOpenTemplateCode {
    u32 agent; // 0
    u32 templateType;
    const char16_t *code;
    const char16_t *name;
};

// Gives the decoded disclaimer of a template type (below
// ACCOUNT_TEMPLATE_TYPES), terminated; empty when not yet decoded.
typedef void (*GmChatLogDisclaimerProc)(void *param, u32 templateType, CArray<char16_t> *text);

// The rewriting of a decoded line. Both take any terminated text and never
// read past its terminator; `out` is replaced and left terminated.
//
// Quotes split on channel 11: everything after the first "<quote>" is
// rewritten as counted quotes, one per paragraph, the paragraph tags "<p>"
// dropped. Other channels and texts without "<quote>" come out unchanged.
void GmChatLogLineSplitQuote(const char16_t *text, u32 channel, CArray<char16_t> *out);
// Template links: after the first "<quote>", every "[name;code]" with a
// name and a code that decodes becomes a link (not on channels 3 and 12);
// everything else becomes counted quotes; names and the whole are censored
// at the filter level. Texts without "<quote>" come out unchanged. `links`
// is emptied (GmChatLogFreeTemplateLinks) and filled.
void GmChatLogLineMakeTemplateLinks(const char16_t *text, u32 channel, u32 filterLevel,
                                    GmChatLogDisclaimerProc disclaimer, void *param, CArray<char16_t> *out,
                                    CArray<GmChatTemplateLink> *links);
void GmChatLogFreeTemplateLinks(CArray<GmChatTemplateLink> *links);

int GmChatLogProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmChatLogLineProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmChatLogPageProc(const FrameMsgHdr &hdr, void *msg, void *out);
