// The bundle frame of the heads-up display ("Bundle"): while the controlled
// character carries a bundle in its hands it shows a button that drops it.
// The button fades in when a bundle is picked up and out when it is
// dropped; a second bundle taken while one is carried changes nothing on
// screen. The character client's carried-object messages drive it; those
// of other agents are ignored.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

enum : i32 {
    GM_BUNDLE_CHILD_BUTTON = 0,
};
// The button's fade, seconds.
constexpr float GM_BUNDLE_FADE_SECONDS = 0.15f;
// Tests: the carried object the frame holds (u32 out).
constexpr u32 GM_BUNDLE_MSG_GET_CARRIED = 0x7FFFFF20;

int GmBundleProc(const FrameMsgHdr &hdr, void *msg, void *out);
