/*
 * Runs two picture controls through one message procedure each, with the control's object kept in
 * *hdr.param from create to destroy. For the image control, CtlImgPlace turns style bits and sizes
 * into a drawn rectangle, a quad and a texture window. Painting adds that quad and records the
 * drawn rectangle, which the two point conversions then read, so they follow the last placement
 * painted. Setting an image swaps the held handle and clears the frame's content, so new state
 * shows at the next paint. The image-list control draws over the whole frame and hands its
 * messages on to the base procedure.
 */
#include "engine/controls/ctlimage.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/frame/frame.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"

namespace {

constexpr u32 IMAGE_LAYER = 5;
// Paint messages carry a set of layers as bits, so layer 5 is tested as 1 << 5.
constexpr u32 IMAGE_LAYER_MASK = 1u << IMAGE_LAYER;
constexpr u32 MOUSE_ALL = 0xFFFFFFFF;

// A size that can be divided by: positive and finite on both axes.
bool IsDrawableSize(const MathVec2 &size) {
    // A NaN fails these comparisons and an infinite size fails the upper bounds, so neither gets
    // as far as the divisions in CtlImgPlace.
    return size.x > 0 && size.y > 0 && size.x < 1e30f && size.y < 1e30f;
}

// Both controls raise presses, hovers and drag ends to their parent.
void ForwardMouse(const FrameMsgHdr &hdr, void *msg) {
    // The argument is passed on without being read, because for a hover it is a plain value and
    // not a pointer. Other message ids raise nothing.
    switch (hdr.msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        FrameNotifyParent(hdr.frameId, CTLIMG_NOTIFY_MOUSE_DOWN, (unsigned_ptr)msg, 0);
        break;
    case FRAME_MSG_MOUSE_HOVER:
        FrameNotifyParent(hdr.frameId, CTLIMG_NOTIFY_HOVER, (unsigned_ptr)msg, 0);
        break;
    case FRAME_MSG_DRAG_END:
        FrameNotifyParent(hdr.frameId, CTLIMG_NOTIFY_DRAG_END, (unsigned_ptr)msg, 0);
        break;
    }
}

// --- Image control -------------------------------------------------------------------------

struct CCtlImg {
    // Stays 0, 0 until an image is set; the proportional styles then draw nothing and the control
    // measures as empty.
    MathVec2 natural = {0, 0};
    // Where the whole texture window lay at the last placement, in frame coordinates. It can reach
    // past the frame when the image is cropped, and is empty before the first paint.
    MathRect drawn = {0, 0, 0, 0};
    // A reference owned by this object: taken in SetImage, released there on replacement and again
    // on destroy. Null means nothing is painted.
    HGrMaterial material = nullptr;
    MathVec2 texScale = {1, 1};
    MathVec2 texOffset = {0, 0};
    // Setting a new image leaves these in place, so they apply to the next image too until another
    // set replaces them.
    CArray<CtlImgTextureTransform> transforms{4};
};

// Valid only between create and destroy, since destroy resets the slot to 0.
CCtlImg *GetImg(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CCtlImg *img = (CCtlImg *)*hdr.param;
    ASSERT(img);
    return img;
}

void SetImage(FrameId frameId, CCtlImg *img, const CtlImgImage *image) {
    if (!image)
        AssertFail("prop", __FILE__, __LINE__);
    // The new reference is taken before the old one is released. If the same material is set
    // again, releasing first could drop its last reference. A null material is allowed and empties
    // the control.
    HGrMaterial held = image->material ? (HGrMaterial)HandleDuplicate(image->material) : nullptr;
    if (img->material)
        GrMaterialRelease(img->material);
    img->material = held;
    img->texScale = image->texScale;
    img->texOffset = image->texOffset;
    img->natural = image->naturalSize;
    // Content already added still shows the old material, so it is cleared; the size is
    // invalidated as well because MeasureImg works from the natural size.
    FrameClearContent(frameId);
    FrameInvalidateSize(frameId);
}

// Replaces the whole set rather than adding to it; a count of 0 removes the transforms, and only
// then may the pointer be null. The size is left alone because measuring does not depend on
// transforms.
void SetTransforms(FrameId frameId, CCtlImg *img, const CtlImgTextureTransforms *set) {
    ASSERT(set);
    ASSERT(set->transforms || !set->count);
    ArrayTruncate(img->transforms, 0);
    if (set->count)
        ArrayAddRange(img->transforms, set->transforms, set->count);
    FrameClearContent(frameId);
}

// Builds each matrix in the shared texture transform slot, then stores it on the model under the
// entry's own index.
void ApplyTransforms(HGrModel model, const CArray<CtlImgTextureTransform> &transforms) {
    for (const CtlImgTextureTransform &t : transforms) {
        // Without this reset the second entry would be multiplied onto the first. Starting from
        // identity, the product is just the entry's own matrix.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrMatrix factor;
        GrMatrixFromRows(&factor, MathVec4{t.matrix[0][0], t.matrix[0][1], t.matrix[0][2], t.matrix[0][3]},
                         MathVec4{t.matrix[1][0], t.matrix[1][1], t.matrix[1][2], t.matrix[1][3]},
                         MathVec4{t.matrix[2][0], t.matrix[2][1], t.matrix[2][2], t.matrix[2][3]});
        GrMatrix product;
        GrMatrixMultiply(&product, *GrTransformGetMatrix(GR_TRANSFORM_TEXTURE), factor);
        GrTransformLoad(GR_TRANSFORM_TEXTURE, product);
        GrModelSetTextureTransform(model, t.index);
    }
}

void PaintImg(FrameId frameId, u32 styles, CCtlImg *img, const FrameMsgPaint &paint) {
    // Nothing is added for other layers or without a material, and the recorded rectangle keeps
    // its value in both cases.
    if (!(paint.layers & IMAGE_LAYER_MASK) || !img->material)
        return;
    FrameInvalidateSize(frameId);
    CtlImgPlacement placement;
    if (!CtlImgPlace(styles, img->natural, MathVec2{paint.width, paint.height}, img->texScale, img->texOffset,
                     &placement)) {
        // An empty rectangle makes later frame-to-image conversions answer 0, 0 instead of using
        // an outdated placement.
        img->drawn = {0, 0, 0, 0};
        return;
    }
    img->drawn = placement.drawn;
    const float rect[4] = {placement.quad.x0, placement.quad.y0, placement.quad.x1, placement.quad.y1};
    // A model is requested only when there are transforms to store on it; otherwise the quad is
    // simply added.
    const bool transformed = img->transforms.Count() != 0;
    HGrModel model = nullptr;
    FrameAddTexture(frameId, rect, img->material, placement.texScale, placement.texOffset, IMAGE_LAYER,
                    transformed ? &model : nullptr);
    // The model handed back carries a reference that is released here once the transforms are
    // stored.
    if (model) {
        ApplyTransforms(model, img->transforms);
        GrModelRelease(model);
    }
}

// Shrinks but never enlarges. A natural 200 by 100 with 100 by 40 available becomes 100 by 50 by
// width, then 80 by 40 by height. An available size of 0 sets no limit on that axis.
void MeasureImg(const CCtlImg *img, FrameMsgMeasure *measure) {
    MathVec2 size = img->natural;
    // Scaled down in proportion to the available width, then height.
    if (measure->availWidth > 0 && size.x > measure->availWidth) {
        // The other axis is scaled before this one is overwritten, as the ratio needs the old
        // width. The test above ensures the divisor is positive.
        size.y *= measure->availWidth / size.x;
        size.x = measure->availWidth;
    }
    if (measure->availHeight > 0 && size.y > measure->availHeight) {
        size.x *= measure->availHeight / size.y;
        size.y = measure->availHeight;
    }
    measure->size[0] = size.x;
    measure->size[1] = size.y;
}

// --- Image-list control ---------------------------------------------------------------------

struct CCtlImageList {
    FrameId frameId = 0;
    HFrameImageList imageList = nullptr;
    // Counts only together with a list: painting and measuring need both a list and a real index.
    u32 imageIndex = CTLIMAGELIST_NO_INDEX;
};

// As GetImg, for the image-list control's object; messages that use it must come after create and
// before destroy.
CCtlImageList *GetList(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CCtlImageList *list = (CCtlImageList *)*hdr.param;
    ASSERT(list);
    return list;
}

void SetListImage(CCtlImageList *rec, const CtlImageListImage *image) {
    if (!image || !image->imageList)
        AssertFail("image.imageList", __FILE__, __LINE__);
    // Taken before the old list is released, so setting the list already held keeps it alive
    // throughout.
    HFrameImageList held = (HFrameImageList)HandleDuplicate(image->imageList);
    if (rec->imageList)
        HandleRelease(rec->imageList);
    rec->imageList = held;
    rec->imageIndex = image->imageIndex;
    FrameClearContentLayers(rec->frameId, IMAGE_LAYER_MASK);
}

} // namespace

// Depends only on its arguments. The aspect ratios of image and frame decide which axis is
// limited, and `visible` holds the fraction left on each axis. The styles differ in what they
// adjust: fitting shrinks the quad and keeps the texture window, filling keeps the quad at frame
// size and narrows the window.
bool CtlImgPlace(u32 styles, const MathVec2 &natural, const MathVec2 &frame, const MathVec2 &texScale,
                 const MathVec2 &texOffset, CtlImgPlacement *placement) {
    ASSERT(placement);
    // These defaults are the stretched result, which therefore needs no natural size, only a frame
    // with some area.
    const MathRect whole = {0, 0, frame.x, frame.y};
    placement->drawn = whole;
    placement->quad = whole;
    placement->texScale = texScale;
    placement->texOffset = texOffset;
    const bool fill = (styles & (CTLIMG_STYLE_FILL | CTLIMG_STYLE_FILL_CORNER)) != 0;
    if (!fill && !(styles & CTLIMG_STYLE_FIT))
        return frame.x > 0 && frame.y > 0;
    // The proportional modes divide by both sizes: an empty one draws nothing.
    if (!IsDrawableSize(natural) || !IsDrawableSize(frame)) {
        placement->drawn = {0, 0, 0, 0};
        return false;
    }
    const float a = natural.x / natural.y;
    const float f = frame.x / frame.y;
    if (!fill) {
        // Here `visible` is the share of the frame that is covered. A 200 by 100 image in a 100 by
        // 100 frame has a = 2 and f = 1, giving 1 by 0.5, so it is drawn from (0, 25) to (100,
        // 75).
        const MathVec2 visible = f <= a ? MathVec2{1, f / a} : MathVec2{a / f, 1};
        const float w = frame.x * visible.x;
        const float h = frame.y * visible.y;
        const float x0 = (frame.x - w) / 2;
        const float y0 = (frame.y - h) / 2;
        placement->drawn = {x0, y0, x0 + w, y0 + h};
        placement->quad = placement->drawn;
        return true;
    }
    // Here `visible` is the share of the image that shows. The same 200 by 100 image in a 100 by
    // 100 frame gives 0.5 by 1, so the whole image would be 200 by 100 and half its width is cut
    // off.
    const MathVec2 visible = f <= a ? MathVec2{f / a, 1} : MathVec2{1, a / f};
    const float w = frame.x / visible.x;
    const float h = frame.y / visible.y;
    // With both fill bits set the centred form wins.
    const bool corner = !(styles & CTLIMG_STYLE_FILL);
    // Centred, the example is drawn from x = -50 to 150; from the corner it runs from 0 to 200.
    // The quad still covers just the frame.
    const float x0 = corner ? 0 : (frame.x - w) / 2;
    const float y0 = corner ? 0 : (frame.y - h) / 2;
    placement->drawn = {x0, y0, x0 + w, y0 + h};
    placement->texScale = {texScale.x * visible.x, texScale.y * visible.y};
    if (!corner) {
        // Skips half of the hidden part, measured in texture units: with scale 1 and half the
        // width visible, the window starts 0.25 further in.
        placement->texOffset = {texOffset.x + texScale.x * (1 - visible.x) / 2,
                                texOffset.y + texScale.y * (1 - visible.y) / 2};
    }
    return true;
}

int CtlImgProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        CCtlImg *img = new CCtlImg;
        *hdr.param = (unsigned_ptr)img;
        FrameSetMouseFlags(frameId, 0, MOUSE_ALL);
        // The creation argument is a pointer to the image pointer, so both levels may be null; the
        // control then starts empty.
        const CtlImgImage *image = msg ? *(const CtlImgImage *const *)msg : nullptr;
        if (image)
            SetImage(frameId, img, image);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        // Accepts a frame whose object was never made, and clears the slot so that it cannot be
        // freed twice.
        if (hdr.param && *hdr.param) {
            CCtlImg *img = (CCtlImg *)*hdr.param;
            if (img->material)
                GrMaterialRelease(img->material);
            delete img;
            *hdr.param = 0;
        }
        return 0;
    case FRAME_MSG_PAINT:
        PaintImg(frameId, hdr.styles, GetImg(hdr), *(const FrameMsgPaint *)msg);
        return 0;
    case FRAME_MSG_MEASURE:
        MeasureImg(GetImg(hdr), (FrameMsgMeasure *)msg);
        return 0;
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_HOVER:
    case FRAME_MSG_DRAG_END:
        ForwardMouse(hdr, msg);
        return 0;

    case CTLIMG_MSG_IMAGE_TO_FRAME: {
        const MathVec2 *point = (const MathVec2 *)msg;
        ASSERT(point && out);
        // The vertical axis is flipped: v = 0 is the bottom edge of the drawn rectangle. With it
        // drawn from (0, 25) to (100, 75), image point (0.5, 0) lands on (50, 75).
        const MathRect &d = GetImg(hdr)->drawn;
        *(MathVec2 *)out = {point->x * (d.x1 - d.x0) + d.x0, (1 - point->y) * (d.y1 - d.y0) + d.y0};
        return 1;
    }
    case CTLIMG_MSG_FRAME_TO_IMAGE: {
        const MathVec2 *point = (const MathVec2 *)msg;
        ASSERT(point && out);
        const MathRect &d = GetImg(hdr)->drawn;
        // Inverse of the conversion above. Frame points outside the drawn rectangle give values
        // below 0 or above 1, and an empty rectangle gives 0, 0 rather than a division by zero.
        const float w = d.x1 - d.x0;
        const float h = d.y1 - d.y0;
        *(MathVec2 *)out = (w > 0 && h > 0) ? MathVec2{(point->x - d.x0) / w, 1 - (point->y - d.y0) / h}
                                            : MathVec2{0, 0};
        return 1;
    }
    case CTLIMG_MSG_SET_IMAGE:
        SetImage(frameId, GetImg(hdr), (const CtlImgImage *)msg);
        return 0;
    case CTLIMG_MSG_SET_TEXTURE_TRANSFORMS:
        SetTransforms(frameId, GetImg(hdr), (const CtlImgTextureTransforms *)msg);
        return 0;
    }
    return 0;
}

void CtlImgSetImage(FrameId frameId, HGrMaterial material, const MathVec2 &texScale, const MathVec2 &texOffset,
                    const MathVec2 &naturalSize) {
    // The control duplicates the material, so the caller keeps its own reference and still has to
    // release it.
    CtlImgImage image = {material, texScale, texOffset, naturalSize};
    FrameSendMessage(frameId, CTLIMG_MSG_SET_IMAGE, &image, nullptr);
}

// Unlike CtlImgProc, which answers by itself, each message handled here ends in the base call at
// the bottom. Message numbers are also separate: 72 sets the image there but the index here.
int CtlImageListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        if (!hdr.param || *hdr.param)
            AssertFail("!obj", __FILE__, __LINE__);
        CCtlImageList *rec = new CCtlImageList;
        rec->frameId = frameId;
        *hdr.param = (unsigned_ptr)rec;
        FrameSetMouseFlags(frameId, 0, MOUSE_ALL);
        const CtlImageListImage *image = msg ? *(const CtlImageListImage *const *)msg : nullptr;
        if (image)
            SetListImage(rec, image);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (hdr.param && *hdr.param) {
            CCtlImageList *rec = (CCtlImageList *)*hdr.param;
            if (rec->imageList)
                HandleRelease(rec->imageList);
            delete rec;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        CCtlImageList *rec = GetList(hdr);
        if ((paint.layers & IMAGE_LAYER_MASK) && rec->imageList && rec->imageIndex != CTLIMAGELIST_NO_INDEX) {
            // The image is stretched over the frame, whatever its own proportions.
            const float rect[4] = {0, 0, paint.width, paint.height};
            FrameAddImage(frameId, rect, rec->imageList, rec->imageIndex, IMAGE_LAYER, nullptr);
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure &measure = *(FrameMsgMeasure *)msg;
        CCtlImageList *rec = GetList(hdr);
        // Without a list or an index the control asks for no space. Otherwise the size comes from
        // the list alone, so a new index does not alter it.
        MathVec2 size = {0, 0};
        if (rec->imageList && rec->imageIndex != CTLIMAGELIST_NO_INDEX)
            size = FrameImageListGetDims(rec->imageList);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_HOVER:
    case FRAME_MSG_DRAG_END:
        ForwardMouse(hdr, msg);
        break;

    case CTLIMAGELIST_MSG_GET_IMAGE: {
        if (!out)
            AssertFail("image", __FILE__, __LINE__);
        CCtlImageList *rec = GetList(hdr);
        CtlImageListImage &image = *(CtlImageListImage *)out;
        // The caller gets a reference of its own, which stays valid if the control later changes
        // its list.
        image.imageList = rec->imageList ? (HFrameImageList)HandleDuplicate(rec->imageList) : nullptr;
        image.imageIndex = rec->imageIndex;
        break;
    }
    case CTLIMAGELIST_MSG_GET_INDEX:
        if (!out)
            AssertFail("imageIndex", __FILE__, __LINE__);
        *(u32 *)out = GetList(hdr)->imageIndex;
        break;
    case CTLIMAGELIST_MSG_SET_INDEX: {
        CCtlImageList *rec = GetList(hdr);
        if (!rec->imageList)
            AssertFail("m_imageList", __FILE__, __LINE__);
        // The index travels in the message argument itself, not behind a pointer. The size needs
        // no update, since it does not depend on the index.
        rec->imageIndex = FrameMsgValue(msg);
        FrameClearContentLayers(frameId, IMAGE_LAYER_MASK);
        break;
    }
    case CTLIMAGELIST_MSG_SET_IMAGE:
        SetListImage(GetList(hdr), (const CtlImageListImage *)msg);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, u32 imageIndex) {
    CtlImageListImage image = {imageList, imageIndex};
    FrameSendMessage(frameId, CTLIMAGELIST_MSG_SET_IMAGE, &image, nullptr);
}

void CtlImageListGetImage(FrameId frameId, HFrameImageList *imageList, u32 *imageIndex) {
    // These values are what the caller sees if no procedure fills in the answer.
    CtlImageListImage image = {nullptr, CTLIMAGELIST_NO_INDEX};
    FrameSendMessage(frameId, CTLIMAGELIST_MSG_GET_IMAGE, nullptr, &image);
    // The reply carries a new reference, so when the caller does not want the list it must be
    // released here or it would leak.
    if (imageList)
        *imageList = image.imageList;
    else if (image.imageList)
        HandleRelease(image.imageList);
    if (imageIndex)
        *imageIndex = image.imageIndex;
}
