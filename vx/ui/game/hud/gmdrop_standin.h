// Stand-ins of the character client's requests that leave something on the
// ground or hand a dragged thing to a gadget: the client knows no message
// for them yet. The game view's drops end in these; each notes in the call
// trace what it is asked (base/rtl/calltrace.h) and sends nothing.
#pragma once

#include "base/rtl/types.h"

// Drops `count` of the item's stack (the whole stack when it equals the
// item's quantity).
void GmDropItem(u32 item, u32 count);
// Drops an amount of the character's gold.
void GmDropGold(u32 amount);
// Hands the data of a drag to the gadget under the mouse.
void GmDropOnGadget(u32 gadget, const void *data);
