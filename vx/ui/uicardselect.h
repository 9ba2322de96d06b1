// The card-select control: a row of choices shown as 3-D cards standing on
// a curved path in front of a fixed camera. The row scrolls while the mouse
// rests near its edges or with the arrow keys; the card under the mouse and
// the selected card grow; cards flip up one after another when the control
// is shown; a light runs around the selected card's border; each card has a
// picture and a caption. Parents talk to it through its messages and learn
// what happened from its notifications.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "engine/frame/frame.h"
#include "engine/gr/grdev.h"

// The create parameter.
struct UiCardSelectParams {
    float cardWidth;
    float cardHeight;
    float pathDepth;  // depth of the path's two ends
    float frontDepth; // depth where captions are measured; sets the path's bulge
    float textScale;  // caption sizes are divided by it
    u32 visibleCards; // cards that fit along the path, at least 2
};

// Control messages.
enum : u32 {
    CARDSELECT_MSG_ADD_CARD = 70,       // UiCardSelectAddCard
    CARDSELECT_MSG_CLEAR = 71,
    CARDSELECT_MSG_DISABLE_CARD = 72,   // card index as the value
    CARDSELECT_MSG_ENABLE_CARD = 73,    // card index as the value
    CARDSELECT_MSG_GET_SELECTION = 74,  // out: i32, -1 for none
    CARDSELECT_MSG_IS_CARD_VISIBLE = 75, // card index as the value; out: u32
    CARDSELECT_MSG_RESTART_FADE = 76,
    CARDSELECT_MSG_SELECT = 77,          // card index as the value
    CARDSELECT_MSG_SET_MATERIAL = 78,    // UiCardSelectSetMaterial
    CARDSELECT_MSG_SET_TEXT = 79,        // UiCardSelectSetText
};
struct UiCardSelectAddCard {
    u32 enabled;
    HGrMaterial picture;
    float ua, va, ub, vb; // texture rectangle of the picture
};
struct UiCardSelectSetMaterial {
    u32 index;
    HGrMaterial material;
};
struct UiCardSelectSetText {
    u32 index;
    u32 flags; // bit 0: vertical caption
    u32 reserved;
    const char16_t *codedText;
};

// Notifications to the parent: {mouse over the card, index}, {double
// click, index}, and the index of a disabled card clicked.
enum : u32 {
    CARDSELECT_NOTIFY_HIGHLIGHT = 6,
    CARDSELECT_NOTIFY_SELECT = 7,
    CARDSELECT_NOTIFY_DISABLED_CLICK = 8,
};

int UiCardSelectProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The path parameter of card `index` of `count` with `visible` cards on the
// path and the scroll; a card is on screen when it lies in 0..1.
float UiCardSelectPathParam(u32 index, u32 count, u32 visible, float scroll);
// How far the row may scroll either way; negative when it may not scroll.
float UiCardSelectScrollLimit(u32 count, u32 visible);
// The visible width at the cards' plane and the horizontal field of view
// for a frame of w x h.
void UiCardSelectFieldOfView(const UiCardSelectParams &params, float w, float h, float *visibleWidth, float *fov);
// The path's points for the visible width.
void UiCardSelectBuildPath(const UiCardSelectParams &params, float visibleWidth, CArray<MathVec3> *points);
// The position and tangent of the Catmull-Rom path through the points at
// t in 0..1.
void UiCardSelectEvalPath(const MathVec3 *points, u32 count, float t, MathVec3 *position, MathVec3 *tangent);
// One step of the card's scale spring (smooth time 0.1).
void UiCardSelectStepScale(float *scale, float *velocity, float target, float dt);

// A card's picture material on `texture` (the caller keeps its own reference).
HGrMaterial UiCardSelectTextureMaterial(HGrTexture texture);
// A card's picture material from archive file `fileId`, greyed when the card
// cannot be chosen (`greyed`); null when the file does not load.
HGrMaterial UiCardSelectPictureMaterial(u32 fileId, bool greyed);
