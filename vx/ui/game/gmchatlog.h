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
#pragma once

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

// A line fades this long after it arrived, over GM_CHAT_LOG_FADE_MS.
constexpr u32 GM_CHAT_LOG_FADE_DELAY_MS = 18500;
constexpr u32 GM_CHAT_LOG_FADE_MS = 2500;

int GmChatLogProc(const FrameMsgHdr &hdr, void *msg, void *out);
