// Stand-ins of the windows the game view's UI messages open that have no
// module of their own yet: the promotion window, the
// salvage confirmation box, the book, the completion
// window, the credits and the redirect panel. Each
// is a labelled box that notes in the call trace what it is sent
// (vx/ui/uistandin.h).
#pragma once

#include "engine/frame/frame.h"

// The promotion window (create parameter: GmPromotionCreate): kind 0 is
// the big centred one, 1 and 2 the small ones at the bottom left.
struct GmPromotionCreate {
    u32 kind;
    void *payload; // the account client's record, valid during the creation
};
int GmPromotionProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The kind the last promotion window was made with (tests).
u32 GmPromotionGetLastKind();

// A confirmation box about an item (create parameter: GmSalvageBoxCreate):
// its text names the item; the buttons notify the view.
struct GmSalvageBoxCreate {
    u32 textId;
    const char16_t *itemName; // coded text, valid during the creation
    u32 style;
    u32 yesButton; // text ids
    u32 noButton;
};
int GmSalvageBoxProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The book a readable item opens.
int GmBookProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The window that shows what the character completed; the view hands it
// the character client's completion messages as they come.
int GmCompletionProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The credits of a chapter: a roll over the game view, or with style
// GM_CREDITS_STYLE_WINDOW a window to scroll. Its message 70 takes the
// chapter.
constexpr u32 GM_CREDITS_STYLE_WINDOW = 0x1000;
int CreditsProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The panel that offers the party's leader to start its battle elsewhere.
int GmRedirectProc(const FrameMsgHdr &hdr, void *msg, void *out);
