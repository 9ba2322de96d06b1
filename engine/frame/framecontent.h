// Frame content: the ten layers of renderer models every frame draws itself
// with, the repaint queue that rebuilds invalid layers once per drawn frame,
// the FrameAdd family that fills them, opacity and fades, the caret blink of
// layer 7 and the dimming behind modal frames. FrameDefProc, the bottom class
// of every frame, answers the background request with a solid rectangle.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framemsg.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/img/imgfmt.h"

struct Frame;

constexpr u32 FRAME_CONTENT_LAYERS = 10;
constexpr u32 FRAME_LAYERS_FRAME_SPACE = 0x20F;  // layers 0-3 and 9: parent space, parent's clip
constexpr u32 FRAME_LAYERS_CLIENT_SPACE = 0x1F0; // layers 4-8: client space, own visible rectangle
constexpr u32 FRAME_LAYERS_ALL = 0xFFFFFFFF;
constexpr u32 FRAME_LAYER_BACKGROUND = 0;
constexpr u32 FRAME_LAYER_TEXT = 6;
constexpr u32 FRAME_LAYER_CARET = 7;

// FrameFade flags.
enum : u32 {
    FRAME_FADE_DESTROY = 0x1,     // destroy the frame when the fade ends
    FRAME_FADE_FOCUS = 0x2,       // give it the keyboard focus when the fade ends
    FRAME_FADE_FROM_SOURCE = 0x4, // start at the source opacity, not the current one
};

// FrameContentInvalidate elements.
enum : u32 {
    FRAME_CONTENT_RESIZED = 0,       // every layer invalid
    FRAME_CONTENT_MOVED = 1,         // transforms refreshed, nothing repainted
    FRAME_CONTENT_FRAME_RESIZED = 2, // every layer invalid
    FRAME_CONTENT_FRAME_MOVED = 3,   // transforms refreshed, nothing repainted
    FRAME_CONTENT_LAYER_MASK = 4,    // the layers of the mask invalid
};

// Seconds a modal frame's backdrop takes to darken, and its final alpha.
constexpr float FRAME_DIM_SECONDS = 0.25f;
// Caret blink half period.
constexpr float FRAME_CARET_BLINK_SECONDS = 0.5f;
// Repaints of one frame in one pass before the rest waits for the next pass.
constexpr u32 FRAME_REPAINTS_PER_PASS = 2;

// One layer: the models it owns (released when the layer is cleared).
struct FrameContentLayer {
    CArray<HGrModel> models{64};
};

struct FrameDim; // the backdrop of a modal frame

// The content part of the frame record.
struct FrameContent {
    float fadeSeconds = 0;
    float fadeElapsed = 0;
    u32 fadeFlags = 0;
    float fadeSource = 0;
    float fadeTarget = 0;
    u32 invalidLayers = FRAME_LAYERS_ALL;
    FrameDim *dim = nullptr;
    u32 layerCount = 0; // layer entries in use, grown on demand up to FRAME_CONTENT_LAYERS
    FrameContentLayer layers[FRAME_CONTENT_LAYERS];
    float opacity = 1.0f;
    CLink fadeLink;    // fade list, later the fade-end destroy list
    bool fadeDone = false; // the fade ended and the frame waits in the destroy list
    CLink invalidLink; // repaint queue
    u32 repaintPass = 0;  // pass of the last repaint
    u32 repaintCount = 0; // repaints in that pass
};

// The argument of FrameAddRectOutline.
struct FrameRectOutline {
    FrameId frameId;
    float rect[4];
    u32 color;   // ARGB
    u32 pattern; // bit i: dash at unit i of every 32
    u32 layer;
    HGrModel *model; // optional out
};

// ---------------------------------------------------------------------------
// Public operations. Frame ids must not be 0; layers are below
// FRAME_CONTENT_LAYERS. With no out pointer a layer takes the built model
// over; with one, the layer holds a duplicate and the caller releases the
// handle it receives.

void FrameAddImage(FrameId frameId, const float rect[4], HFrameImageList list, u32 index, u32 layer, HGrModel *model);
void FrameAddTexture(FrameId frameId, const float rect[4], HGrMaterial material, const MathVec2 &texSize,
                     const MathVec2 &texPos, u32 layer, HGrModel *model);
void FrameAddArt(FrameId frameId, const float rect[4], const char16_t *artFilename, const ImgDims &artDims,
                 const ImgDims &imgPos, const ImgDims &imgDims, u32 texOp, u32 texArgs, u32 layer, HGrModel *model);
void FrameAddArtStretched(FrameId frameId, const float rect[4], const float margins[4], const char16_t *artFilename,
                          const ImgDims &artDims, u32 texOp, u32 texArgs, u32 layer, HGrModel *model);
void FrameAddArtFrame(FrameId frameId, const float rect[4], const char16_t *artFilename, const ImgDims &artDims,
                      u32 texOp, u32 texArgs, u32 layer, HGrModel *model);
void FrameAddRectOutline(const FrameRectOutline &outline);
void FrameAddModels(FrameId frameId, u32 count, const HGrModel *models, u32 layer);
void FrameClearContent(FrameId frameId);
void FrameClearContentLayers(FrameId frameId, u32 layers);
void FrameSetOpacity(FrameId frameId, float opacity);
float FrameGetOpacity(FrameId frameId);
void FrameFade(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, u32 flags);

// The bottom class of every frame: answers FRAME_MSG_PREPAINT with a solid
// rectangle in the layer's colour and passes everything else down.
int FrameDefProc(const FrameMsgHdr &hdr, void *msg, void *out);

// ---------------------------------------------------------------------------
// Engine-internal operations.

void FrameContentInit(Frame *frame);
void FrameContentDestroy(Frame *frame);
void FrameContentCreateDim(Frame *frame);
void FrameContentAddModels(Frame *frame, u32 count, const HGrModel *models, u32 layer, bool takeOver);
// Element 0 or 2: every layer invalid; 1 or 3: the frame moved without
// changing size, only the transforms are refreshed; 4: the layers of the
// mask invalid. The two-argument form is the placement code's (elements 0-3).
void FrameContentInvalidate(Frame *frame, u32 element, u32 layers);
void FrameContentInvalidate(Frame *frame, u32 element);
void FrameContentOnStateChange(Frame *frame, u32 newState, u32 changedBits);
void FrameContentUpdate(float elapsedSeconds);
bool FrameContentGatherLayer(Frame *frame, u32 layer, CArray<HGrModel> *batch);
// The quad that dims the screen behind a modal frame (null: none yet). The
// render cache draws it alone before the frame's layer 0: in one draw with
// the frame's own models, the material order would put it over them.
HGrModel FrameContentGetDimQuad(Frame *frame);
float FrameGetEffectiveOpacity(Frame *frame);

// The dimming alpha byte `seconds` after a modal frame was created.
u32 FrameContentDimAlpha(float seconds);
// Fade time already done when a fade from source to target of `seconds`
// starts at `opacity`.
float FrameContentFadeElapsed(float opacity, float source, float target, float seconds);
// The default rectangle colour of a layer (ARGB).
u32 FrameContentLayerColor(u32 layer);
