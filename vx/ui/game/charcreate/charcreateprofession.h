// The profession page of character creation ("Profession", shown in the
// profession state): one card per profession the chosen chapter offers, in
// profession order, with the chosen profession's description below and,
// in the languages whose card labels do not name it, its name. Choosing a
// card sets the profession in the creation context; a double click moves
// on to the next state (CR_PAGE_NOTIFY_NEXT to the creation frame). The
// cards are built again when the chapter or the sex changes.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children of the page.
enum : i32 {
    CR_PROFESSION_CHILD_CARDS = 0,
    CR_PROFESSION_CHILD_DESCRIPTION = 1,
    CR_PROFESSION_CHILD_NAME = 2,
};

// The page; its create parameter is the creation context.
int CrProfessionPageProc(const FrameMsgHdr &hdr, void *msg, void *out);
