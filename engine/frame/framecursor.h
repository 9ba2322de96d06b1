// Cursors: the system cursors, per-frame cursor art, the hardware or
// software cursor, and moving the drag image frame with the mouse.
//
// What the cursor shows is cursor art: a 32 x 32 texture and a hot spot.
// Each art record holds its own texture handle, so changing one cursor's
// art never shows through another cursor.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"

struct Frame;

constexpr u32 FRAME_CURSORS = 6;
// Cursor images are square, this many pixels on a side.
constexpr u32 FRAME_CURSOR_DIM = 32;
// The built-in arrow: its tip at the image's top-left pixel.
constexpr u32 FRAME_ARROW_WIDTH = 11;
constexpr u32 FRAME_ARROW_HEIGHT = 21;
// Adapter capability bit of a hardware cursor.
constexpr u32 FRAME_ADAPTER_HARDWARE_CURSOR = 0x40;

// Cursor art: a texture and the hot spot in pixels from its top-left corner.
struct FrameCursorArt {
    i32 hotSpot[2] = {0, 0};
    HGrMaterial material = nullptr; // made when the software cursor first shows it
    HGrTexture texture = nullptr;
    bool changed = false; // the hardware cursor must be uploaded again
};

// Cursor part of a frame: its own cursor art, or none.
struct FrameCursorPart {
    FrameCursorArt *art = nullptr;
};

void IFrameCursorConstruct(Frame *frame);
void IFrameCursorTeardown(Frame *frame);

// --- Public operations --------------------------------------------------------------

// System cursor `cursor` shows the art file with the hot spot.
void FrameSetSystemCursorArt(u32 cursor, const char16_t *filename, const int hotSpot[2]);
// The frame gets art of its own, copied from system cursor `cursor`.
void FrameSetSystemCursor(FrameId frameId, u32 cursor);
// The frame's own art shows the texture's or the art file's image (with
// system cursor 0's hot spot when the frame had no art yet).
void FrameSetCursorTexture(FrameId frameId, HGrTexture texture);
void FrameSetCursorFile(FrameId frameId, const char16_t *filename);
// The frame's own art becomes the art file with the hot spot, and is shown
// at once.
void FrameSetCursorArt(FrameId frameId, const char16_t *filename, const int hotSpot[2]);
// Drops the frame's own art.
void FrameClearCursor(FrameId frameId);
// Counted switch of the cursor: shown while the count is at or above 0.
void FrameShowCursor(int show);

// --- For the other parts of the frame system ---------------------------------------

// Shows the cursor of the frame under the mouse (null: none, the current
// system cursor).
void IFrameCursorSelect(Frame *frame);
// The system cursor shown where no frame is under the mouse.
void IFrameCursorSetSystem(u32 cursor);
// The mouse moved to (x, y), fractions of the window from its lower-left
// corner: the software cursor and the mouse part's drag image follow.
void IFrameCursorOnMouseMove(float x, float y);
// The window's size changed: the software cursor is built again for the new
// pixel size.
void IFrameCursorOnWindowSize();
// Render pass hooks: upload the hardware cursor when its art changed, draw
// the software cursor, and the device frame has ended (the software cursor
// may change again).
void IFrameCursorUpload();
void IFrameCursorDraw();
void IFrameCursorOnEndFrame();

// --- Inspection ----------------------------------------------------------------------

// The texture of the art shown now; of system cursor `cursor`; of a frame's
// own art (null without one).
HGrTexture IFrameCursorGetActiveTexture();
HGrTexture IFrameCursorGetSystemTexture(u32 cursor);
HGrTexture IFrameCursorGetFrameTexture(FrameId frameId);
void IFrameCursorGetActiveHotSpot(i32 out[2]);
i32 IFrameCursorGetShowCount();
// The software cursor model, or null while the hardware cursor is used.
HGrModel IFrameCursorGetSoftwareModel();
// The built-in arrow image, DXT1 blocks of a FRAME_CURSOR_DIM square image.
void IFrameCursorBuildArrow(u8 blocks[FRAME_CURSOR_DIM * FRAME_CURSOR_DIM / 2]);
