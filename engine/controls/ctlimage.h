// Two small picture controls. The image control draws one material over a
// window of its texture, stretched over the frame or kept in proportion
// (fitted inside it, or cropped to cover it), can apply texture transforms
// to the drawn quad, and converts points between image and frame
// coordinates. The image-list control draws one image of a frame image list.
// Both take no mouse input until a caller turns it on, and then raise
// presses, hovers and drag ends to their parent.
//
// Each procedure is the bottom class of its frame (no CtlDefProc below).
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framemsg.h"
#include "engine/gr/grmaterial.h"

// --- Image control ---------------------------------------------------------------------

// Style bits. Without any of them the image is stretched over the frame;
// the two fill bits win over CTLIMG_STYLE_FIT.
enum : u32 {
    CTLIMG_STYLE_FILL = 0x2000,        // in proportion, covering the frame; the middle of the window shows
    CTLIMG_STYLE_FILL_CORNER = 0x4000, // as FILL, keeping the window's starting corner
    CTLIMG_STYLE_FIT = 0x8000,         // in proportion, inside the frame, centred
};

// Messages (input; output).
enum : u32 {
    CTLIMG_MSG_IMAGE_TO_FRAME = 70,         // const MathVec2 *image point (u, v); MathVec2 frame point
    CTLIMG_MSG_FRAME_TO_IMAGE = 71,         // const MathVec2 *frame point; MathVec2 image point
    CTLIMG_MSG_SET_IMAGE = 72,              // const CtlImgImage *; -
    CTLIMG_MSG_SET_TEXTURE_TRANSFORMS = 73, // const CtlImgTextureTransforms *; -
};

// An image: the material, the window of its texture that is drawn (scale and
// offset; 1, 1 and 0, 0 for the whole texture) and the size it asks for.
// Also the creation parameter (or null).
struct CtlImgImage {
    HGrMaterial material; // the control holds its own reference
    MathVec2 texScale;
    MathVec2 texOffset;
    MathVec2 naturalSize;
};

// One texture transform of the drawn quad: a 3 by 4 matrix (rows, the last
// column the translation) stored as the quad model's texture transform of
// that index.
struct CtlImgTextureTransform {
    u32 index;
    float matrix[3][4];
};

struct CtlImgTextureTransforms {
    u32 count;
    const CtlImgTextureTransform *transforms;
};

int CtlImgProc(const FrameMsgHdr &hdr, void *msg, void *out);
void CtlImgSetImage(FrameId frameId, HGrMaterial material, const MathVec2 &texScale, const MathVec2 &texOffset,
                    const MathVec2 &naturalSize);

// Where an image of natural size `natural` is drawn in a frame of size
// `frame` for the style word: the drawn rectangle (the whole image window in
// frame coordinates; beyond the frame when cropped), and the quad's
// rectangle and texture window. A natural or frame size of 0 draws nothing
// (the result is false).
struct CtlImgPlacement {
    MathRect drawn;
    MathRect quad;
    MathVec2 texScale;
    MathVec2 texOffset;
};
bool CtlImgPlace(u32 styles, const MathVec2 &natural, const MathVec2 &frame, const MathVec2 &texScale,
                 const MathVec2 &texOffset, CtlImgPlacement *placement);

// --- Image-list control ----------------------------------------------------------------

// Messages (input; output).
enum : u32 {
    CTLIMAGELIST_MSG_GET_IMAGE = 70, // -; CtlImageListImage (a new handle the caller releases, or null)
    CTLIMAGELIST_MSG_GET_INDEX = 71, // -; u32 (-1: none)
    CTLIMAGELIST_MSG_SET_INDEX = 72, // u32 index as the value; - (a list must be held)
    CTLIMAGELIST_MSG_SET_IMAGE = 73, // const CtlImageListImage * (a list, not null); -
};

// Notifications of both controls, with the frame message's argument as the
// first parameter.
enum : u32 {
    CTLIMG_NOTIFY_HOVER = 6,      // the entered (1) or left (0) value
    CTLIMG_NOTIFY_MOUSE_DOWN = 7, // const FrameMsgMouse *
    CTLIMG_NOTIFY_DRAG_END = 8,   // const FrameMsgDrag *
};

constexpr u32 CTLIMAGELIST_NO_INDEX = 0xFFFFFFFF;

// One image of a frame image list; also the creation parameter (or null).
struct CtlImageListImage {
    HFrameImageList imageList;
    u32 imageIndex;
};

int CtlImageListProc(const FrameMsgHdr &hdr, void *msg, void *out);
void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, u32 imageIndex);
// Either output may be null; a list handed out is the caller's to release.
void CtlImageListGetImage(FrameId frameId, HFrameImageList *imageList, u32 *imageIndex);
