// The page art of the account pages: a textured panel over the top of the
// page, chosen by the flag word the page pushes the class with. Bit 0 picks
// the lighter texture; bits 2 and 3 pick the pair of colour adjustments the
// page is meant to take (kept with the art for its painter).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Flag words of the pages that use the art.
enum : u32 {
    PAGE_ART_EMAIL = 4,        // the e-mail and password page
    PAGE_ART_ADDRESS = 5,      // the postal address page
    PAGE_ART_TYPE_EXPLAIN = 8, // the explanation of the account edit's type page
    PAGE_ART_WEB = 9,          // the panels that point to the account web page
};

constexpr u32 PAGE_ART_FILE_DARK = 191398;
constexpr u32 PAGE_ART_FILE_LIGHT = 191400;
constexpr u32 PAGE_ART_DIMS = 256;
// The art covers at most this much of the page's top, and stops this far
// short of its right edge.
constexpr float PAGE_ART_HEIGHT = 380.0f;
constexpr float PAGE_ART_RIGHT_GAP = 8.0f;

struct PagePanelArt {
    u32 fileId;
    float adjust[2]; // both 0 when the flags ask for none
};
PagePanelArt PagePanelArtOf(u32 flags);
// The rectangle {x0, y0, x1, y1} the art covers in a frame of that size.
void PagePanelArtRect(float width, float height, float rect[4]);

// The class a page pushes with its flag word (FrameSubclass).
int PagePanelArtProc(const FrameMsgHdr &hdr, void *msg, void *out);
