// The doll of character creation ("Doll", from the appearance state on):
// the link between the creation context and the model frame, the pre-game
// frame that draws the character being made. It gives the creation model
// the appearance word whenever it changes and dresses it in the creation
// character's equipment as the game server provides it, but only once the
// data files each item needs have arrived; meanwhile the "Download"
// indicator shows the slot. Outside the body state the weapons are not
// shown, and the head item only in the body state while the player wants
// it shown, so that the face and hair can be seen while they are chosen.
// The pre-game frame draws a character only while its slot is
// highlighted: showing the doll highlights the creation slot, hiding it
// highlights none.
//
// As no game view drives the models on this screen, the doll also lets the
// composites finish their work on every animation tick, and advances the
// model system unless its model frame is the pre-game frame, which
// advances it itself: the model clock moves once a frame. While it lives the renderer makes no texture change
// before the texture is drawn, so that dressing the model never stalls a
// frame.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children of the doll.
constexpr i32 CR_DOLL_CHILD_DOWNLOAD = 0;
// Equipment slots of the hands and of the head.
constexpr u32 CR_DOLL_EQUIP_MAIN_HAND = 0, CR_DOLL_EQUIP_OFF_HAND = 1, CR_DOLL_EQUIP_HEAD = 4;

// The doll; its create parameter is the creation context.
int CrDollProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Inside the interface and tests ---------------------------------------------------
// The creation slots whose item files are awaited (bit s for slot s).
u32 ICrDollGetDownloading(FrameId doll);
// Entries of the file cache, which the dolls share and the last takes with
// it.
u32 ICrDollFileCacheCount();
