// Notify texts: single lines shown on the heads-up display for a few
// seconds and faded out, one at a time. They wait in the game view's
// "NotifyText" frame queue, which the game view feeds with every
// UI_MSG_NOTIFY_TEXT (a server's text passed on by the mission client, or
// the name of a challenge). The longer the line, the longer it stays.
#pragma once

#include "engine/frame/framemsg.h"

// A line stays at least this long, its reading time plus a second when
// longer; it fades in and out over a second.
constexpr float GM_NOTIFY_TEXT_MIN_SECONDS = 4.0f;
constexpr float GM_NOTIFY_TEXT_FADE_SECONDS = 1.0f;
// The lines that may wait at once; beyond, the oldest waiting one goes.
constexpr u32 GM_NOTIFY_TEXT_WAITING_MAX = 64;
// The shown line's timer.
constexpr u32 GM_NOTIFY_TEXT_TIMER = 0;
// The line's text control.
constexpr i32 GM_NOTIFY_TEXT_CHILD_TEXT = 0;

// A queued line; its create parameter is its coded text, not empty.
int GmNotifyTextProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Queues a line of coded text in the "NotifyText" queue. An empty or
// missing text is dropped with a log line.
void GmNotifyTextEnqueue(FrameId queue, const char16_t *codedText);
