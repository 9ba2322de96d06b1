// The character type page, the first page of making a new character: the
// player chooses a role-playing or a PvP character on two cards of the
// card-select control, with Back and Next buttons under a title. A card
// whose kind has no chapter on the account is offered disabled and greyed,
// and hovering it explains why. Notifies its parent 6 (Back, value 0) and
// 7 (confirmed, with the selected card: 0 role-playing, 1 PvP, -1 none).
#pragma once

#include "engine/frame/frame.h"

// Children by control code.
enum : i32 {
    UI_CHAR_TYPE_TITLE = 1,
    UI_CHAR_TYPE_CARDS = 2,
    UI_CHAR_TYPE_BACK = 3,
    UI_CHAR_TYPE_NEXT = 4,
    UI_CHAR_TYPE_PVM_RESTRICT = 5,
    UI_CHAR_TYPE_PVP_RESTRICT = 6,
};

int UiCharTypePageProc(const FrameMsgHdr &hdr, void *msg, void *out);
