/*
 * Keeps the models that draw each frame's content layers, and the opacity, fades, caret blinking
 * and modal backdrops that act on them. Invalidation marks layers and queues the frame;
 * FrameContentUpdate then drains the queue, and Repaint drops the marked layers' models and sends
 * paint messages, during which the adders put new models in. Queues, fade lists and the shared
 * backdrop material live in s_content. Handlers can destroy frames, so ids are checked again after
 * messages, and FrameCacheResetModels is called whenever models come, go or move.
 */
#include "engine/frame/framecontent.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framemodel.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtrans.h"

// ---------------------------------------------------------------------------
// The other parts of the frame record this part reads

static u32 ContentStateOf(const Frame *frame) {
    return frame->state.m_bits;
}
static MathRect FrameRectOf(const Frame *frame) {
    return frame->rect.m_frameRect;
}
static MathRect ClientRectOf(const Frame *frame) {
    return frame->rect.m_clientRect;
}
static Frame *FirstChild(Frame *frame) {
    return IFrameGetRelative(frame, FRAME_RELATION_FIRST_CHILD, nullptr);
}
static Frame *NextChild(Frame *frame, Frame *child) {
    return IFrameGetRelative(frame, FRAME_RELATION_NEXT_SIBLING, child);
}
static void ChangeState(Frame *frame, u32 set, u32 clear) {
    IFrameChangeState(frame, set, clear, 0);
}

// Frame-space layers are drawn inside the parent's clip rectangle with the
// frame's own origin, so that {0, 0, width, height} is the frame rectangle.
static void SetFrameSpaceTransform(Frame *frame) {
    // An empty clip rectangle leaves both transforms at identity, since no projection can be made
    // from it.
    MathRect clip;
    IFrameGetClipRect(&clip, frame);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    if (!(clip.x1 > clip.x0 && clip.y1 > clip.y0))
        return;
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, clip, 1.0f);
    const float p = FrameGetPixelSize();
    const MathRect &rect = frame->rect.m_frameRect;
    // The origin is moved to a whole pixel: with a pixel size of 0.5, x0 = 1.3 gives 2.6, rounds
    // to 3 and becomes 1.5.
    GrTransformTranslate(GR_TRANSFORM_VIEW, MathVec3{MathRound(rect.x0 / p) * p, MathRound(rect.y0 / p) * p, 0});
}

// ---------------------------------------------------------------------------
// Module state

struct FrameDim {
    // Time since the backdrop was made. It stops at the end of the fade-in, when
    // FrameContentUpdate takes the record off dimList; the frame still owns the record then.
    float seconds = 0;
    // Null until the frame's background layer is first repainted.
    HGrModel quad = nullptr;
    CLink link;
};

static const u32 s_layerColor[FRAME_CONTENT_LAYERS] = {
    0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
    0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000,
};

namespace {
struct ContentState {
    // The two lists share invalidLink, so a frame's content is in at most one of them. In the same
    // way fadeList and destroyList share fadeLink, and adding to one takes the content out of the
    // other.
    CListDecl<FrameContent, &FrameContent::invalidLink> repaintQueue;
    CListDecl<FrameContent, &FrameContent::invalidLink> deferred; // over the per-pass bound
    CListDecl<FrameContent, &FrameContent::fadeLink> fadeList;
    CListDecl<FrameContent, &FrameContent::fadeLink> destroyList;
    CListDecl<FrameDim, &FrameDim::link> dimList;
    HGrMaterial material = nullptr; // shared by every backdrop
    u32 materialRefs = 0;
    FrameContent *caret = nullptr;
    // The phase of the blink, shared by whichever frame has the caret.
    bool blinkOn = true;
    float blinkClock = 0;
    // Set by Repaint for the time of its messages and 0 otherwise; FrameContentAddModels accepts
    // only these layers.
    u32 layerInvalid = 0; // layers of the frame being repainted
    // Compared with a content's repaintPass to tell whether its repaintCount belongs to this pass.
    u32 pass = 0;         // number of the current content pass
};
} // namespace

static ContentState s_content;

// ---------------------------------------------------------------------------
// Small helpers

u32 FrameContentLayerColor(u32 layer) {
    ASSERT(layer < FRAME_CONTENT_LAYERS);
    return s_layerColor[layer];
}

// The backdrop stays invisible until a quarter of a second before FRAME_DIM_SECONDS, then rises
// quickly at first and ever more slowly. With 0.25 s left c is 1 and alpha 0; with 0.125 s left c
// is 0.5 and alpha 0.15 * 255, about 38; from the end on it is 51.
u32 FrameContentDimAlpha(float seconds) {
    float c = (FRAME_DIM_SECONDS - seconds) * 4.0f;
    if (c < 0)
        c = 0;
    float a = (0.2f - 0.2f * c * c) * 255.0f;
    return a <= 0 ? 0u : MathRoundToUnsigned(a);
}

// The time at which a linear fade has the given opacity: from 0 to 1 in 2 seconds, 0.25 is reached
// at 0.5. An opacity short of the source gives a negative time, from which StepFades computes the
// same opacity again. Without a length or a difference the result is seconds, so the fade counts
// as finished.
float FrameContentFadeElapsed(float opacity, float source, float target, float seconds) {
    if (seconds > 0 && target != source)
        return seconds * (opacity - source) / (target - source);
    return seconds;
}

// A small positive opacity can still round to 0, as 0.001 does, and ApplyOpacity then treats the
// frame as transparent.
static u32 AlphaOf(float opacity) {
    if (opacity <= 0)
        return 0;
    if (opacity >= 1)
        return 255;
    return MathRoundToUnsigned(opacity * 255.0f);
}

static void ReleaseModels(CArray<HGrModel> &models) {
    for (u32 i = models.m_count; i-- > 0;)
        HandleRelease(models.m_data[i]);
    // Only the count is reset; the storage stays for the next paint.
    models.m_count = 0;
}

static void ReleaseLayers(FrameContent &content, u32 mask) {
    // Looks for a model first, so that clearing layers that are already empty does not force the
    // command list to be rebuilt.
    bool any = false;
    for (u32 layer = 0; layer < content.layerCount && !any; ++layer)
        any = (mask & (1u << layer)) && content.layers[layer].models.m_count;
    if (!any)
        return;
    // The command list is built from these models, so it is reset before their handles are
    // released.
    FrameCacheResetModels();
    for (u32 layer = content.layerCount; layer-- > 0;)
        if (mask & (1u << layer))
            ReleaseModels(content.layers[layer].models);
}

static void SetLayerVisible(FrameContent &content, u32 layer, bool on) {
    // Layers at or above layerCount have never been given a model.
    if (layer >= content.layerCount)
        return;
    CArray<HGrModel> &models = content.layers[layer].models;
    for (u32 i = 0; i < models.m_count; ++i)
        GrModelSetVisible(models.m_data[i], on ? 1 : 0);
}

static void SetFrustum(FrameContent &content, u32 mask) {
    for (u32 layer = 0; layer < content.layerCount; ++layer) {
        CArray<HGrModel> &models = content.layers[layer].models;
        if ((mask & (1u << layer)) && models.m_count)
            GrModelsSetFrustum(models.m_count, models.m_data);
    }
}

// Stores the drawing transforms into the models of the layers in the mask:
// frame-space layers with the frame-in-parent transform, client-space layers
// with the frame's own content transform.
static void RefreshTransforms(Frame *frame, u32 mask) {
    FrameContent &content = frame->content;
    // Both transforms are pushed and popped around the work, so the caller's own are the same
    // afterwards.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    if (mask & FRAME_LAYERS_FRAME_SPACE) {
        SetFrameSpaceTransform(frame);
        SetFrustum(content, mask & FRAME_LAYERS_FRAME_SPACE);
    }
    if (mask & FRAME_LAYERS_CLIENT_SPACE) {
        IFrameSetContentTransform(frame);
        SetFrustum(content, mask & FRAME_LAYERS_CLIENT_SPACE);
    }
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

static void Queue(FrameContent &content) {
    // Adding a content that is already linked moves it to the tail, so a frame invalidated several
    // times is queued once. StepFades and RepaintQueue count on the same moving when they empty
    // one list into another.
    s_content.repaintQueue.ListAddTail(&content);
}

static void InvalidateTree(Frame *frame) {
    // The parent is queued before its children, down through the whole tree.
    frame->content.invalidLayers = FRAME_LAYERS_ALL;
    Queue(frame->content);
    for (Frame *child = FirstChild(frame); child; child = NextChild(frame, child))
        InvalidateTree(child);
}

static Frame *ContentFrameOf(FrameId frameId) {
    ASSERT(frameId);
    return IFrameFromId(frameId);
}

static void CheckLayer(u32 layer) {
    if (!(layer < FRAME_CONTENT_LAYERS))
        AssertFail("layer < FRAME_CONTENT_LAYERS", __FILE__, __LINE__);
}

// Hands a built model to the layer: taken over, or duplicated for the layer
// with the built handle returned to the caller.
static void AddBuilt(Frame *frame, HGrModel model, u32 layer, HGrModel *out) {
    ASSERT(model);
    // When out is given, the caller owns the built handle and the layer holds a second one.
    FrameContentAddModels(frame, 1, &model, layer, out == nullptr);
    if (out)
        *out = model;
}

// ---------------------------------------------------------------------------
// Backdrop of modal frames

static void DimMaterialAddRef() {
    // The first backdrop builds the material and later ones only count. DimDestroy gives the
    // reference back, and the last one releases it.
    if (s_content.materialRefs++)
        return;
    if (s_content.material)
        AssertFail("!s_material", __FILE__, __LINE__);
    HGrTexture texture = GrBuildColorTextureEx(0xFF000000, 0);
    const u32 texOp = 7, texArgs = 0x12;
    s_content.material = GrMaterialCreate(1, &texture, &texOp, &texArgs, nullptr, nullptr, 0x3E0, 10);
    HandleRelease(texture);
}

static void DimMaterialRelease() {
    ASSERT(s_content.materialRefs);
    if (--s_content.materialRefs)
        return;
    HandleRelease(s_content.material);
    s_content.material = nullptr;
}

static void DimRebuildQuad(FrameDim *dim) {
    if (dim->quad) {
        FrameCacheResetModels();
        HandleRelease(dim->quad);
        dim->quad = nullptr;
    }
    // The quad covers the root's client rectangle and uses the root's transform, whatever the size
    // of the modal frame.
    Frame *root = FrameGetRoot();
    MathRect rect = ClientRectOf(root);
    dim->quad = FrameModelCreateQuad(rect, MathVec2{0, 0}, MathVec2{1, 1}, s_content.material);
    ASSERT(dim->quad);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    IFrameSetContentTransform(root);
    GrModelSetFrustum(dim->quad);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    // Taken from the running time, so a repaint in mid-fade does not start the fade again.
    GrModelSetAlpha(dim->quad, FrameContentDimAlpha(dim->seconds));
}

static void DimDestroy(FrameDim *dim) {
    if (dim->quad) {
        FrameCacheResetModels();
        HandleRelease(dim->quad);
    }
    // A backdrop that has finished fading in is unlinked already.
    dim->link.Unlink();
    delete dim;
    DimMaterialRelease();
}

// ---------------------------------------------------------------------------
// Lifecycle

void FrameContentInit(Frame *frame) {
    FrameContent &content = frame->content;
    // A new frame starts with all layers invalid and queued, so the next pass paints it.
    content.invalidLayers = FRAME_LAYERS_ALL;
    content.opacity = 1.0f;
    Queue(content);
}

void FrameContentCreateDim(Frame *frame) {
    // Does nothing for a frame that has its backdrop already. The quad itself waits for the first
    // background repaint.
    if (!(frame->styles & FRAME_STYLE_MODAL) || frame->content.dim)
        return;
    DimMaterialAddRef();
    FrameDim *dim = new FrameDim;
    s_content.dimList.ListAddTail(dim);
    frame->content.dim = dim;
}

void FrameContentDestroy(Frame *frame) {
    FrameContent &content = frame->content;
    ReleaseLayers(content, FRAME_LAYERS_ALL);
    content.layerCount = 0;
    // Goes over the whole array, since layers released earlier still have their storage.
    for (FrameContentLayer &layer : content.layers)
        ArrayClear(layer.models);
    if (content.dim) {
        DimDestroy(content.dim);
        content.dim = nullptr;
    }
    // The lists and the caret pointer refer to the content inside the frame record, so all of them
    // must let go before the frame does.
    content.fadeLink.Unlink();
    content.invalidLink.Unlink();
    if (s_content.caret == &content)
        s_content.caret = nullptr;
}

// ---------------------------------------------------------------------------
// Layers

void FrameContentAddModels(Frame *frame, u32 count, const HGrModel *models, u32 layer, bool takeOver) {
    if (!count)
        AssertFail("modelCount", __FILE__, __LINE__);
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    CheckLayer(layer);
    // Models can be added only while the frame is being painted, and only to layers that are being
    // repainted; anything else would pile up on models that were never released.
    if (!(s_content.layerInvalid & (1u << layer)))
        AssertFail("s_layerInvalid & 1 << layer", __FILE__, __LINE__);
    FrameContent &content = frame->content;
    // Holds the highest used layer plus one: a first model in layer 4 makes it 5.
    if (content.layerCount <= layer)
        content.layerCount = layer + 1;
    CArray<HGrModel> &dest = content.layers[layer].models;
    u32 first = dest.m_count;
    HGrModel *added = ArrayAddCount(dest, count);
    // Without takeOver the layer holds its own duplicates and the caller keeps its handles.
    for (u32 i = 0; i < count; ++i)
        added[i] = takeOver ? models[i] : (HGrModel)HandleDuplicate(models[i]);
    // ApplyOpacity reaches only models that exist when it runs, so new ones get the current
    // effective opacity here. Frames with FRAME_STATE_OPACITY_NOTIFY are told their opacity by
    // message instead.
    if (!(ContentStateOf(frame) & FRAME_STATE_OPACITY_NOTIFY)) {
        u32 alpha = AlphaOf(FrameGetEffectiveOpacity(frame));
        if (alpha != 255)
            for (u32 i = first; i < dest.m_count; ++i)
                GrModelSetAlpha(dest.m_data[i], alpha);
    }
    FrameCacheResetModels();
    // A caret painted while its frame lacks the caret, or in the off phase of the blink, starts
    // hidden.
    if (layer == FRAME_LAYER_CARET && !(s_content.caret == &content && s_content.blinkOn))
        for (u32 i = first; i < dest.m_count; ++i)
            GrModelSetVisible(dest.m_data[i], 0);
}

bool FrameContentGatherLayer(Frame *frame, u32 layer, CArray<HGrModel> *batch) {
    FrameContent &content = frame->content;
    // False means that neither this layer nor any above it has models; an empty layer below
    // layerCount still answers true.
    if (layer >= content.layerCount)
        return false;
    const CArray<HGrModel> &models = content.layers[layer].models;
    if (models.m_count)
        ArrayAddRange(*batch, models.m_data, models.m_count);
    return true;
}

HGrModel FrameContentGetDimQuad(Frame *frame) {
    const FrameDim *dim = frame->content.dim;
    return dim ? dim->quad : nullptr;
}

void FrameContentInvalidate(Frame *frame, u32 element, u32 layers) {
    FrameContent &content = frame->content;
    switch (element) {
    case FRAME_CONTENT_RESIZED:
    case FRAME_CONTENT_FRAME_RESIZED:
        // The paint message carries the frame's size, so a new size makes the models of all layers
        // stale.
        content.invalidLayers = FRAME_LAYERS_ALL;
        Queue(content);
        break;
    case FRAME_CONTENT_MOVED:
    case FRAME_CONTENT_FRAME_MOVED:
        // Models are built relative to the frame's origin, so a move needs new transforms but no
        // repaint.
        RefreshTransforms(frame, FRAME_LAYERS_ALL);
        // The batches depend on the frames' viewports, which may have moved.
        FrameCacheResetModels();
        break;
    case FRAME_CONTENT_LAYER_MASK:
        // Adds to layers marked earlier and still waiting for their repaint.
        content.invalidLayers |= layers;
        Queue(content);
        break;
    default:
        ASSERT_NO_VALID_CASE(element);
    }
}

void FrameContentInvalidate(Frame *frame, u32 element) {
    FrameContentInvalidate(frame, element, FRAME_LAYERS_ALL);
}

void FrameContentOnStateChange(Frame *frame, u32 newState, u32 changedBits) {
    FrameContent &content = frame->content;
    if (changedBits & FRAME_STATE_FOCUS) {
        bool focused = (newState & FRAME_STATE_FOCUS) != 0;
        SetLayerVisible(content, FRAME_LAYER_CARET, focused);
        // The blink starts over, so a newly focused caret shows for a full period first.
        s_content.blinkOn = true;
        s_content.blinkClock = 0;
        if (focused)
            s_content.caret = &content;
        else if (s_content.caret == &content)
            s_content.caret = nullptr;
    }
    // The bits that changed are flipped back: new 01 with changed 11 gives old 10.
    const u32 oldState = newState ^ changedBits;
    // Compared as yes or no, so swapping one hiding bit for another would not repaint the tree.
    if (((oldState & FRAME_STATE_NOT_VISIBLE) != 0) != ((newState & FRAME_STATE_NOT_VISIBLE) != 0))
        InvalidateTree(frame);
}

// ---------------------------------------------------------------------------
// Repainting

static bool IsDrawn(Frame *frame) {
    // One hidden ancestor is enough to keep the frame from being drawn.
    for (Frame *f = frame; f; f = IFrameGetParent(f))
        if (ContentStateOf(f) & FRAME_STATE_NOT_VISIBLE)
            return false;
    return true;
}

static void Repaint(Frame *frame) {
    FrameContent &content = frame->content;
    MathRect rect = FrameRectOf(frame);
    if (!IsDrawn(frame) || rect.x1 <= rect.x0 || rect.y1 <= rect.y0) {
        // A frame that is hidden or has no area holds no models. Showing it again or resizing it
        // marks all layers, which brings them back.
        ReleaseLayers(content, FRAME_LAYERS_ALL);
        return;
    }
    // The handlers below may destroy the frame, so it is looked up by id after each message.
    const FrameId frameId = IFrameGetId(frame);
    const u32 invalid = content.invalidLayers;
    ReleaseLayers(content, invalid);
    s_content.layerInvalid = invalid;
    // Cleared before the messages, so bits found here afterwards were set by the handlers
    // themselves, and the frame is back in the queue.
    content.invalidLayers = 0;

    MathRect client = ClientRectOf(frame);
    FrameMsgPaint paint;
    paint.layers = invalid;
    paint.width = rect.x1 - rect.x0;
    paint.height = rect.y1 - rect.y0;
    // Rectangles are relative to the frame. A frame at {100, 50, 300, 150} with client {104, 60,
    // 296, 146} gives {0, 0, 200, 100} and {4, 10, 196, 96}.
    paint.frameRect[0] = 0;
    paint.frameRect[1] = 0;
    paint.frameRect[2] = paint.width;
    paint.frameRect[3] = paint.height;
    paint.clientRect[0] = client.x0 - rect.x0;
    paint.clientRect[1] = client.y0 - rect.y0;
    paint.clientRect[2] = client.x1 - rect.x0;
    paint.clientRect[3] = client.y1 - rect.y0;

    if (invalid & (1u << FRAME_LAYER_BACKGROUND)) {
        if (content.dim)
            DimRebuildQuad(content.dim);
        // Sent before FRAME_MSG_PAINT, so what it adds comes first in the layer's list, ahead of
        // the models the paint handler puts in the same layer.
        FrameMsgPrepaint prepaint = {0, 0, {paint.clientRect[0], paint.clientRect[1], paint.clientRect[2],
                                            paint.clientRect[3]}, FRAME_LAYER_BACKGROUND, nullptr};
        IFrameSendMessage(frame, FRAME_MSG_PREPAINT, &prepaint, nullptr);
    }
    if (FrameIdIsValid(frameId))
        IFrameSendMessage(IFrameFromId(frameId), FRAME_MSG_PAINT, &paint, nullptr);
    if (FrameIdIsValid(frameId)) {
        // Runs after painting, because the new models have no drawing transforms until then.
        RefreshTransforms(frame, invalid);
        if (content.invalidLayers)
            LogMsg(1, u"Frame: Cyclical model invalidation detected (layers:%u)", content.invalidLayers);
    }
    // Reset even when the frame is gone, so that no layer stays open for adding.
    s_content.layerInvalid = 0;
}

static void RepaintQueue() {
    const u32 pass = ++s_content.pass;
    while (FrameContent *content = s_content.repaintQueue.Head()) {
        // Unlinked before the repaint, so an invalidation during the painting can queue the
        // content anew.
        content->invalidLink.Unlink();
        // The first time a content turns up in this pass, its count starts from 0.
        if (content->repaintPass != pass) {
            content->repaintPass = pass;
            content->repaintCount = 0;
        }
        // A frame that keeps invalidating itself while it paints waits for
        // the next pass instead of holding this one for ever.
        if (content->repaintCount >= FRAME_REPAINTS_PER_PASS) {
            s_content.deferred.ListAddTail(content);
            continue;
        }
        ++content->repaintCount;
        Repaint(Frame::FromContent(content));
    }
    // Put back only after the queue has run dry; putting them back inside the loop would keep it
    // going.
    while (FrameContent *content = s_content.deferred.Head())
        s_content.repaintQueue.ListAddTail(content);
}

// ---------------------------------------------------------------------------
// Opacity

float FrameGetEffectiveOpacity(Frame *frame) {
    // An overlay or popup counts its own opacity but not its ancestors': 0.5 in a parent at 0.5
    // gives 0.25, while a popup at 0.8 in the same parent stays at 0.8.
    float product = 1.0f;
    for (Frame *f = frame; f; f = IFrameGetParent(f)) {
        product *= f->content.opacity;
        if (f->styles & (FRAME_STYLE_OVERLAY | FRAME_STYLE_POPUP))
            break;
    }
    return product < 0 ? 0 : (product > 1 ? 1 : product);
}

// Takes the effective opacity, hands it to the frame's models or handler, and goes down the tree
// with each child's product, so the ancestors need not be walked again for every frame.
static void ApplyOpacity(Frame *frame, float opacity) {
    const FrameId frameId = IFrameGetId(frame);
    const u32 alpha = AlphaOf(opacity);
    const bool transparent = (ContentStateOf(frame) & FRAME_STATE_TRANSPARENT) != 0;
    // The state is changed only when the alpha reaches or leaves 0. The change may call handlers,
    // hence the check of the id after it.
    if ((alpha == 0) != transparent)
        ChangeState(frame, alpha == 0 ? (u32)FRAME_STATE_TRANSPARENT : 0u, alpha == 0 ? 0u : (u32)FRAME_STATE_TRANSPARENT);
    if (!FrameIdIsValid(frameId))
        return;
    if (ContentStateOf(frame) & FRAME_STATE_OPACITY_NOTIFY) {
        float value = opacity;
        IFrameSendMessage(frame, FRAME_MSG_OPACITY, &value, nullptr);
        if (!FrameIdIsValid(frameId))
            return;
    } else {
        FrameContent &content = frame->content;
        for (u32 layer = 0; layer < content.layerCount; ++layer) {
            CArray<HGrModel> &models = content.layers[layer].models;
            for (u32 i = 0; i < models.m_count; ++i)
                GrModelSetAlpha(models.m_data[i], alpha);
        }
    }
    // The children as they are now; any of them may go while its parent's
    // opacity reaches it.
    CArray<u32> children;
    // Overlay and popup children are left out, as FrameGetEffectiveOpacity stops at them.
    for (Frame *child = FirstChild(frame); child; child = NextChild(frame, child))
        if (!(child->styles & (FRAME_STYLE_OVERLAY | FRAME_STYLE_POPUP)))
            ArrayAdd(children, IFrameGetId(child));
    for (u32 i = 0; i < children.m_count; ++i) {
        if (!FrameIdIsValid(children.m_data[i]))
            continue;
        Frame *child = IFrameFromId(children.m_data[i]);
        float x = child->content.opacity * opacity;
        ApplyOpacity(child, x < 0 ? 0 : (x > 1 ? 1 : x));
    }
}

void FrameSetOpacity(FrameId frameId, float opacity) {
    Frame *frame = ContentFrameOf(frameId);
    ASSERT(opacity >= 0);
    ASSERT(opacity <= 1);
    FrameContent &content = frame->content;
    // Setting the same value leaves models and a running fade alone.
    if (content.opacity == opacity)
        return;
    content.opacity = opacity;
    // A running fade moves to the time that matches the new opacity and goes on from there. A
    // content with fadeDone set is only waiting on destroyList.
    if (content.fadeLink.IsLinked() && !content.fadeDone)
        content.fadeElapsed =
            FrameContentFadeElapsed(opacity, content.fadeSource, content.fadeTarget, content.fadeSeconds);
    ApplyOpacity(frame, FrameGetEffectiveOpacity(frame));
}

float FrameGetOpacity(FrameId frameId) {
    return ContentFrameOf(frameId)->content.opacity;
}

void FrameFade(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, u32 flags) {
    Frame *frame = ContentFrameOf(frameId);
    ASSERT(sourceOpacity >= 0);
    ASSERT(sourceOpacity <= 1);
    ASSERT(targetOpacity >= 0);
    ASSERT(targetOpacity <= 1);
    ASSERT(seconds >= 0);
    FrameContent &content = frame->content;
    // Without this flag the fade goes on from the present opacity: from 0 to 1 in 2 seconds,
    // starting at 0.5, it has 1 second left. With it, the elapsed time starts at 0 if source and
    // target differ.
    if (flags & FRAME_FADE_FROM_SOURCE)
        content.opacity = sourceOpacity;
    content.fadeSeconds = seconds;
    content.fadeFlags = flags;
    content.fadeSource = sourceOpacity;
    content.fadeTarget = targetOpacity;
    content.fadeElapsed = FrameContentFadeElapsed(content.opacity, sourceOpacity, targetOpacity, seconds);
    content.fadeDone = false;
    // Only linked here; models change at the next StepFades. Since destroyList uses the same link,
    // a new fade also calls off a pending destruction.
    s_content.fadeList.ListAddTail(&content);
}

static void StepFades(float dt) {
    // Every fading frame once, in list order, even when a step destroys
    // frames or starts other fades.
    CListDecl<FrameContent, &FrameContent::fadeLink> pending;
    while (FrameContent *content = s_content.fadeList.Head())
        pending.ListAddTail(content);
    while (FrameContent *content = pending.Head()) {
        // Goes back to fadeList before anything is called, so pending shrinks on every round and a
        // fade started meanwhile waits for the next step.
        s_content.fadeList.ListAddTail(content);
        Frame *frame = Frame::FromContent(content);
        const FrameId frameId = IFrameGetId(frame);
        content->fadeElapsed += dt;
        if (content->fadeSeconds > 0) {
            // Held at 1, so a long step ends exactly on the target.
            float t = content->fadeElapsed / content->fadeSeconds;
            if (t > 1)
                t = 1;
            content->opacity = content->fadeSource + t * (content->fadeTarget - content->fadeSource);
        } else {
            content->opacity = content->fadeTarget;
        }
        ApplyOpacity(frame, FrameGetEffectiveOpacity(frame));
        // The id comes first: content is part of the frame and must not be read once the frame is
        // gone. An unlinked content has lost its fade during the step.
        if (!FrameIdIsValid(frameId) || !content->fadeLink.IsLinked())
            continue;
        if (content->fadeElapsed < content->fadeSeconds)
            continue;
        const u32 flags = content->fadeFlags;
        if (flags & FRAME_FADE_DESTROY) {
            content->fadeDone = true;
            // The frame is destroyed in the next FrameContentUpdate, after that pass has
            // repainted.
            s_content.destroyList.ListAddTail(content);
        } else
            content->fadeLink.Unlink();
        // Done last, from a copy of the flags, as the content is not touched after it.
        if (flags & FRAME_FADE_FOCUS)
            FrameSetFocus(frameId);
    }
}

// ---------------------------------------------------------------------------
// The pass of one drawn frame

void FrameContentUpdate(float elapsedSeconds) {
    // Repaints come first, so the blink, fade and backdrop steps below work on this pass's models.
    RepaintQueue();

    while (FrameContent *content = s_content.destroyList.Head()) {
        // Taken off first, so the list gets shorter whatever the destruction does.
        content->fadeLink.Unlink();
        IFrameDestroy(Frame::FromContent(content));
    }

    s_content.blinkClock += elapsedSeconds;
    if (s_content.blinkClock > FRAME_CARET_BLINK_SECONDS) {
        if (s_content.caret)
            SetLayerVisible(*s_content.caret, FRAME_LAYER_CARET, !s_content.blinkOn);
        // Set to 0 without carrying the excess over, so a long frame flips the caret once.
        s_content.blinkClock = 0;
        s_content.blinkOn = !s_content.blinkOn;
    }

    StepFades(elapsedSeconds);

    for (FrameDim *dim = s_content.dimList.Head(); dim;) {
        // Read before the record may be unlinked.
        FrameDim *next = s_content.dimList.Next(dim);
        dim->seconds += elapsedSeconds;
        if (dim->quad)
            GrModelSetAlpha(dim->quad, FrameContentDimAlpha(dim->seconds));
        // By now the quad has its final alpha. Quads rebuilt later take the same value from the
        // stored time.
        if (dim->seconds >= FRAME_DIM_SECONDS)
            dim->link.Unlink();
        dim = next;
    }
}

// ---------------------------------------------------------------------------
// Public adders

static void AddQuad(FrameId frameId, const float rect[4], HGrMaterial material, const MathVec2 &uv0, const MathVec2 &uv1,
                    u32 layer, HGrModel *out) {
    Frame *frame = ContentFrameOf(frameId);
    CheckLayer(layer);
    MathRect snapped;
    FrameSnapRectToPixels(&snapped, MathRect{rect[0], rect[1], rect[2], rect[3]});
    AddBuilt(frame, FrameModelCreateQuad(snapped, uv0, uv1, material), layer, out);
}

void FrameAddImage(FrameId frameId, const float rect[4], HFrameImageList list, u32 index, u32 layer, HGrModel *model) {
    MathVec2 texDims, texPos;
    HGrMaterial material = FrameImageListGetImage(list, index, &texDims, &texPos);
    // The far corner is position plus size: 0.25 and 0.5 give 0.75.
    AddQuad(frameId, rect, material, texPos, MathVec2{texPos.x + texDims.x, texPos.y + texDims.y}, layer, model);
    // The material handle from the image list belongs to this call; in FrameAddTexture it stays
    // the caller's.
    HandleRelease(material);
}

void FrameAddTexture(FrameId frameId, const float rect[4], HGrMaterial material, const MathVec2 &texSize,
                     const MathVec2 &texPos, u32 layer, HGrModel *model) {
    AddQuad(frameId, rect, material, texPos, MathVec2{texPos.x + texSize.x, texPos.y + texSize.y}, layer, model);
}

static void CheckArt(const char16_t *artFilename, const ImgDims &artDims) {
    if (!MathIsPow2(artDims.x))
        AssertFail("MathIsPow2(artDims.x)", __FILE__, __LINE__);
    if (!MathIsPow2(artDims.y))
        AssertFail("MathIsPow2(artDims.y)", __FILE__, __LINE__);
    if (!(artDims.x >= artDims.y))
        AssertFail("artDims.x >= artDims.y", __FILE__, __LINE__);
    if (!artFilename)
        AssertFail("artFilename", __FILE__, __LINE__);
}

void FrameAddArt(FrameId frameId, const float rect[4], const char16_t *artFilename, const ImgDims &artDims,
                 const ImgDims &imgPos, const ImgDims &imgDims, u32 texOp, u32 texArgs, u32 layer, HGrModel *model) {
    Frame *frame = ContentFrameOf(frameId);
    CheckLayer(layer);
    CheckArt(artFilename, artDims);
    // An empty rectangle adds nothing and hands back a null model, but only after the layer and
    // art checks have run.
    if (rect[0] >= rect[2] || rect[1] >= rect[3]) {
        if (model)
            *model = nullptr;
        return;
    }
    MathRect snapped;
    FrameSnapRectToPixels(&snapped, MathRect{rect[0], rect[1], rect[2], rect[3]});
    AddBuilt(frame, FrameModelCreateArt(snapped, artFilename, artDims, imgPos, imgDims, texOp, texArgs), layer,
             model);
}

void FrameAddArtStretched(FrameId frameId, const float rect[4], const float margins[4], const char16_t *artFilename,
                          const ImgDims &artDims, u32 texOp, u32 texArgs, u32 layer, HGrModel *model) {
    Frame *frame = ContentFrameOf(frameId);
    CheckLayer(layer);
    CheckArt(artFilename, artDims);
    MathRect snapped;
    FrameSnapRectToPixels(&snapped, MathRect{rect[0], rect[1], rect[2], rect[3]});
    AddBuilt(frame, FrameModelCreateNinePart(snapped, margins, artFilename, artDims, texOp, texArgs), layer, model);
}

void FrameAddArtFrame(FrameId frameId, const float rect[4], const char16_t *artFilename, const ImgDims &artDims,
                      u32 texOp, u32 texArgs, u32 layer, HGrModel *model) {
    CheckArt(artFilename, artDims);
    // The art is cut into thirds: 96 by 48 gives margins of 32 across and 16 down.
    const float margins[4] = {artDims.x / 3.0f, artDims.y / 3.0f, artDims.x / 3.0f, artDims.y / 3.0f};
    FrameAddArtStretched(frameId, rect, margins, artFilename, artDims, texOp, texArgs, layer, model);
}

void FrameAddRectOutline(const FrameRectOutline &outline) {
    Frame *frame = ContentFrameOf(outline.frameId);
    CheckLayer(outline.layer);
    MathRect snapped = {FrameSnapToPixel(outline.rect[0]), FrameSnapToPixel(outline.rect[1]),
                        FrameSnapToPixel(outline.rect[2]), FrameSnapToPixel(outline.rect[3])};
    AddBuilt(frame, FrameModelCreateOutline(snapped, outline.color, outline.pattern), outline.layer, outline.model);
}

void FrameAddModels(FrameId frameId, u32 count, const HGrModel *models, u32 layer) {
    // The layer duplicates the handles, so the caller still has to release its own.
    FrameContentAddModels(ContentFrameOf(frameId), count, models, layer, false);
}

void FrameClearContent(FrameId frameId) {
    // Nothing is released here; the models go when the queue reaches the frame, and the paint
    // messages then ask for new ones.
    FrameContentInvalidate(ContentFrameOf(frameId), FRAME_CONTENT_LAYER_MASK, FRAME_LAYERS_ALL);
}

void FrameClearContentLayers(FrameId frameId, u32 layers) {
    Frame *frame = ContentFrameOf(frameId);
    if (!layers)
        AssertFail("flags", __FILE__, __LINE__);
    FrameContentInvalidate(frame, FRAME_CONTENT_LAYER_MASK, layers);
}

// ---------------------------------------------------------------------------
// The bottom class

int FrameDefProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Only the prepaint is answered here, with a quad in the layer's colour; other messages pass
    // on down and yield 0 when no class is below.
    if (hdr.msgId != FRAME_MSG_PREPAINT)
        return FrameCallBaseProc(hdr, msg, out);
    const FrameMsgPrepaint &add = *(const FrameMsgPrepaint *)msg;
    if (!(add.layer < FRAME_CONTENT_LAYERS))
        AssertFail("add.layer < arrsize(s_layerColor)", __FILE__, __LINE__);
    HGrMaterial material = GrBuildColorMaterialEx(s_layerColor[add.layer], 0x3E0, 0);
    MathRect snapped;
    FrameSnapRectToPixels(&snapped, MathRect{add.rect[0], add.rect[1], add.rect[2], add.rect[3]});
    // Repaint sends a null add.model, so the layer takes the quad over; a sender that gives a
    // pointer gets a handle of its own.
    AddBuilt(IFrameFromId(hdr.frameId), FrameModelCreateQuad(snapped, MathVec2{0, 0}, MathVec2{1, 1}, material),
             add.layer, add.model);
    HandleRelease(material);
    return 0;
}
