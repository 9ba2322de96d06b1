// The offer of concise skill texts after a log-in: while the offer is
// pending (flag preference 37) the game frame opens this dialog, which
// shows one skill described in the full and in the concise style and lets
// the player choose the style of the game's skill texts (flag preference 50)
// once; either choice ends the offer and closes the dialog.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Children of the dialog, by control code.
enum : i32 {
    CONCISE_OFFER_CHILD_CONCISE = 0,
    CONCISE_OFFER_CHILD_FULL = 1,
    CONCISE_OFFER_CHILD_INTRO = 2,
    CONCISE_OFFER_CHILD_CONCISE_EXAMPLE = 3,
    CONCISE_OFFER_CHILD_FULL_EXAMPLE = 4,
};

// Notifications of the dialog to its parent, after which it is gone.
enum : u32 {
    CONCISE_OFFER_NOTIFY_CONCISE = 6,
    CONCISE_OFFER_NOTIFY_FULL = 7,
};

// The flag preferences: the offer is pending, and skill texts are concise.
constexpr u32 CONCISE_OFFER_PREF_PENDING = 37;
constexpr u32 CONCISE_OFFER_PREF_CONCISE = 50;
// The skill both examples describe.
constexpr u32 CONCISE_OFFER_SKILL = 345;
// Styles the dialog adds to its frame.
constexpr u32 CONCISE_OFFER_STYLES = 0x30;
// The narrowest the dialog measures.
constexpr float CONCISE_OFFER_MIN_WIDTH = 400;

// The dialog (no create parameter); it gives itself the window look.
int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr &hdr, void *msg, void *out);
