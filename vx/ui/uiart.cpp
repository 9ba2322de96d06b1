/*
 * Adds shared interface art to frames and supplies frame procedures that dress other controls with
 * it. The drawing helpers turn a rectangle or a size into stretched art, a plain art piece or a
 * small indexed mesh, and pass it to the frame. Both bottom band functions go through one geometry
 * builder and one model builder. The two button procedures create their image list when the class
 * is registered, draw from it at prepaint and release it when the class is unregistered, so
 * drawing depends on that order. Messages they do not answer go on to the base procedure.
 */
#include "vx/ui/uiart.h"

#include "base/rtl/handle.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/frame/frame.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/gr/img/imgfmt.h"

namespace {

constexpr u32 ART_MODE_BLEND = 7;
constexpr u32 ART_MODE_PLAIN = 4;
constexpr u32 TOP_BAND_ARGS = 0x12;
constexpr u32 BAND_TEXTURE_FLAGS = 0x20;
constexpr u32 BAND_TEXOP = 7;
constexpr u32 BAND_TEXARGS = 0x12;
constexpr u32 BAND_MATERIAL_FLAGS = 0x3E0;
// The second value is 255/256, so the band's texture rows stay 1/256 inside both edges.
constexpr float BAND_V_TOP = 1.0f / 256.0f;
constexpr float BAND_V_BOTTOM = 0.99609375f;
constexpr float BAND_U_LEFT = 1.0f / 1024.0f;
constexpr u32 PAINT_FLAG_BACKGROUND = 0x1;
constexpr u32 PANEL_LAYER = 0;

// The panel's margins (left, bottom, right, top).
constexpr MathRect PANEL_MARGINS = {8.0f, 14.0f, 16.0f, 10.0f};
constexpr float SMALL_BUTTON_WIDTH = 32.0f, SMALL_BUTTON_HEIGHT = 16.0f;

constexpr u32 SMALL_BUTTON_FORMAT = GR_FORMAT_DXT5, SMALL_BUTTON_TEXOP = 7, SMALL_BUTTON_TEXARGS = 0;
constexpr u32 WINDOW_BUTTON_FORMAT = GR_FORMAT_DXT3, WINDOW_BUTTON_TEXOP = 7, WINDOW_BUTTON_TEXARGS = 0x12;

// One list serves all buttons of a class. It exists from the class's registration to its
// unregistration and is null outside that time.
HFrameImageList s_smallButtonImages;
HFrameImageList s_windowButtonImages;

// Nulls the pointer after the release, so that the assert at the next class registration holds. A
// null list is accepted.
void ReleaseList(HFrameImageList *list) {
    if (*list)
        HandleRelease(*list);
    *list = nullptr;
}

// The frame rectangle of a paint record as four floats.
void PaintRect(const FrameMsgPaint &paint, float rect[4]) {
    for (u32 i = 0; i < 4; ++i)
        rect[i] = paint.frameRect[i];
}

} // namespace

void UiArtPaintHighlight(FrameId frameId, const float rect[4], u32 layer, u32 selected, u32 highlighted,
                         u32 extra) {
    if (!selected && !highlighted)
        return;
    u32 fileId = UIART_FILE_HIGHLIGHT_BOTH;
    if (!selected) {
        // The early return has ruled out that both are unset, so an unselected element must be
        // highlighted here.
        ASSERT(highlighted);
        fileId = UIART_FILE_HIGHLIGHT;
    } else if (!highlighted) {
        fileId = UIART_FILE_HIGHLIGHT_SELECTED;
    }
    const float g = UIART_HIGHLIGHT_GROW;
    // A rectangle {10, 10, 50, 30} becomes {8, 8, 52, 32}; the corners stay 16 whatever its size.
    const float grown[4] = {rect[0] - g, rect[1] - g, rect[2] + g, rect[3] + g};
    const float c = UIART_HIGHLIGHT_CORNER;
    const float corners[4] = {c, c, c, c};
    FrameAddArtStretched(frameId, grown, corners, UiArtName(fileId), UIART_HIGHLIGHT_DIMS, ART_MODE_BLEND, extra,
                         layer, nullptr);
}

void UiArtAddTopBand(FrameId frameId, float width, u32 layer) {
    const float rect[4] = {0, 0, width, (float)UIART_TOP_BAND_DIMS.y};
    FrameAddArt(frameId, rect, UiArtName(UIART_FILE_TOP_BAND), UIART_TOP_BAND_DIMS, ImgDims{0, 0},
                UIART_TOP_BAND_DIMS, ART_MODE_BLEND, TOP_BAND_ARGS, layer, nullptr);
}

// Lays out four columns of two vertices, which make three quads: left cap, middle, right cap. The
// middle quad has the same u on both sides, so it draws one texture column over whatever width is
// left. The right cap runs u back from capU to 0 and so mirrors the left one. Leaving pixel
// snapping aside, a width of 1000 puts the columns at 0, 384, 616 and 1000.
void UiArtBottomBandGeometry(const MathVec2 &size, UiArtVertex vertices[UIART_BAND_VERTICES],
                             u16 indices[UIART_BAND_INDICES]) {
    const float w = size.x;
    float cap = UIART_BAND_CAP, capU = UIART_BAND_CAP_U, right = w - UIART_BAND_CAP;
    // True for widths below 768, where two caps of 384 would overlap.
    if (w - UIART_BAND_CAP < UIART_BAND_CAP) {
        // Too narrow for two whole caps: each takes half, and shows as much
        // of the cap's texture as fits.
        cap = w / 2;
        // A width of 400 gives a cap of 200 and a capU of about 0.52; both inner columns then
        // stand at 200 and the middle quad has no width.
        capU = cap / UIART_BAND_CAP;
        right = w / 2;
    }
    const float x[4] = {0, FrameSnapToPixel(cap), FrameSnapToPixel(right), FrameSnapToPixel(w)};
    const float u[4] = {BAND_U_LEFT, capU, capU, 0};
    // Frame coordinates grow upwards: the band takes the frame's lowest 128
    // units, whatever its height.
    const float top = FrameSnapToPixel(UIART_BAND_HEIGHT), bottom = 0;
    for (u32 i = 0; i < 4; ++i) {
        // Even vertices are the top row, odd ones the bottom row. The index table below counts on
        // this order.
        vertices[2 * i] = {x[i], top, 0, u[i], BAND_V_TOP};
        vertices[2 * i + 1] = {x[i], bottom, 0, u[i], BAND_V_BOTTOM};
    }
    // Each quad is two triangles, (0, 2, 3) and (0, 3, 1) for the left cap; the next quads add 2
    // to every index.
    static const u16 BAND_INDICES[UIART_BAND_INDICES] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
    for (u32 i = 0; i < UIART_BAND_INDICES; ++i)
        indices[i] = BAND_INDICES[i];
}

namespace {

// The bottom band's texture on the given geometry, added to the frame.
void AddBandModel(FrameId frameId, const UiArtVertex *vertices, const u16 *indices, u32 layer) {
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(UIART_FILE_BOTTOM_BAND), BAND_TEXTURE_FLAGS);
    const u32 texOp = BAND_TEXOP, texArgs = BAND_TEXARGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texArgs, nullptr, nullptr, BAND_MATERIAL_FLAGS, 0);
    if (texture)
        GrTextureRelease(texture);
    HGrGeoset geoset = GrGeosetCreate(UIART_BAND_VERTICES, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices,
                                      UIART_BAND_INDICES, indices, 0);
    const void *geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    ASSERT(model);
    // The vertices are already in frame coordinates, so the model takes the identity as its
    // transform. The previous world transform is not saved here.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    FrameAddModels(frameId, 1, &model, layer);
    // Nothing created here is kept: the handles are released once the frame has been given the
    // model, and callers have nothing to free.
    HandleRelease(model);
    HandleRelease(geoset);
    HandleRelease(material);
}

} // namespace

void UiArtAddBottomBand(FrameId frameId, const MathVec2 &size, u32 layer) {
    UiArtVertex vertices[UIART_BAND_VERTICES];
    u16 indices[UIART_BAND_INDICES];
    UiArtBottomBandGeometry(size, vertices, indices);
    AddBandModel(frameId, vertices, indices, layer);
}

void UiDrawBottomBarArt(FrameId frameId, const float rect[4], u32 layer) {
    if (!rect)
        AssertFail("rect", __FILE__, __LINE__);
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    // An empty or inverted rectangle draws nothing, so the geometry below gets a positive width.
    if (x1 <= x0 || y1 <= y0)
        return;
    UiArtVertex vertices[UIART_BAND_VERTICES];
    u16 indices[UIART_BAND_INDICES];
    // The height passed here has no effect, as the builder reads just the width; the loop below
    // sets the rows.
    UiArtBottomBandGeometry(MathVec2{x1 - x0, y1 - y0}, vertices, indices);
    // The band's columns moved to the rectangle, its rows stretched to it.
    for (UiArtVertex &v : vertices) {
        v.x += x0;
        // The builder puts the bottom row at 0 and the top row above it, so y > 0 tells them
        // apart. Snapping aside, {10, 5, 1010, 45} gives columns 10, 394, 626, 1010 and rows 45
        // and 5.
        v.y = v.y > 0 ? FrameSnapToPixel(y1) : FrameSnapToPixel(y0);
    }
    AddBandModel(frameId, vertices, indices, layer);
}

// Packs the vertices as three position floats followed by two floats for each texture set: with n
// = 2 a vertex takes 7 floats and set 1 starts at the sixth. The buffer is sized for
// GR_FVF_TEXCOORD_SETS sets, which is why n is asserted. The caller releases the returned geoset.
HGrGeoset UiArtCreateQuad(const MathVec2 &size, u32 n, const MathVec2 *extents, const MathVec2 *origins) {
    ASSERT(n >= 1 && n <= GR_FVF_TEXCOORD_SETS);
    ASSERT(extents && origins);
    const u32 floatsPerVertex = 3 + 2 * n;
    float vertices[4 * (3 + 2 * GR_FVF_TEXCOORD_SETS)];
    const float pos[4][2] = {{0, size.y}, {size.x, size.y}, {0, 0}, {size.x, 0}};
    for (u32 v = 0; v < 4; ++v) {
        float *out = vertices + v * floatsPerVertex;
        out[0] = pos[v][0];
        out[1] = pos[v][1];
        out[2] = 0;
        for (u32 i = 0; i < n; ++i) {
            // Bit 0 of v marks the right edge and bit 1 the lower edge, in step with pos: vertex 1
            // is top right, vertex 2 lower left. The lower vertices get origin plus extent.
            out[3 + 2 * i] = origins[i].x + ((v & 1) ? extents[i].x : 0);
            out[4 + 2 * i] = origins[i].y + ((v & 2) ? extents[i].y : 0);
        }
    }
    // The two triangles share the diagonal from top right to lower left.
    static const u16 QUAD_INDICES[6] = {0, 1, 2, 1, 3, 2};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(n), vertices, 6, QUAD_INDICES, 0);
}

// Adds its art and then still passes the message on, so the frame's own painting goes on as
// before.
int UiArtMarkerPaintProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_PAINT) {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & PAINT_FLAG_BACKGROUND) {
            float frame[4];
            PaintRect(paint, frame);
            // A 16 by 16 square that ends at the frame's left edge and starts 12 below its lower
            // edge: a corner at (100, 50) gives {84, 38, 100, 54}.
            const float rect[4] = {frame[0] - 16, frame[1] - 12, frame[0], frame[1] + 4};
            FrameAddArt(hdr.frameId, rect, UiArtName(UIART_FILE_MARKER), UIART_MARKER_DIMS, ImgDims{0, 0},
                        UIART_MARKER_DIMS, ART_MODE_PLAIN, 0, PANEL_LAYER, nullptr);
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiArtPanelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & PAINT_FLAG_BACKGROUND) {
            float rect[4];
            PaintRect(paint, rect);
            const float c = UIART_PANEL_CORNER;
            // Corners of 128 on both sides use up the whole 256 of the art, so no strip remains
            // between them.
            const float corners[4] = {c, c, c, c};
            FrameAddArtStretched(hdr.frameId, rect, corners, UiArtName(UIART_FILE_PANEL), UIART_PANEL_DIMS,
                                 ART_MODE_BLEND, 0, PANEL_LAYER, nullptr);
        }
        // Leaves the switch rather than returning, so the base procedure paints too.
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        ASSERT(out);
        *(MathRect *)out = PANEL_MARGINS;
        return 1;
    // Answered with 0 here; the base procedure does not get to see the hit test.
    case FRAME_MSG_HIT_TEST:
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Disabled wins over the other states. Hover, checked and pushed share image 1, so they look
// alike.
u32 UiArtSmallButtonImage(bool enabled, bool hover, bool checked, bool pushed) {
    if (!enabled)
        return 2;
    return (hover || checked || pushed) ? 1 : 0;
}

int UiArtSmallButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        // The class must not be registered twice without an unregistration between, or the first
        // list would be lost.
        ASSERT(!s_smallButtonImages);
        s_smallButtonImages = FrameImageListCreateFromArt(
            SMALL_BUTTON_FORMAT, SMALL_BUTTON_TEXOP, SMALL_BUTTON_TEXARGS, UIART_SMALL_BUTTON_DIMS,
            UIART_SMALL_BUTTON_ART_DIMS, UiArtName(UIART_FILE_SMALL_BUTTON), UIART_SMALL_BUTTON_IMAGES);
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        ReleaseList(&s_smallButtonImages);
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &prepaint = *(const FrameMsgPrepaint *)msg;
        // Element 0 alone is replaced by the image; the others go to the base procedure.
        if (prepaint.element != 0)
            break;
        const FrameId f = hdr.frameId;
        const u32 image = UiArtSmallButtonImage(FrameIsEnabledInTree(f), FrameIsMouseOver(f),
                                                CtlQueryValue72(f) != 0, CtlQueryValue73(f) != 0);
        FrameAddImage(f, prepaint.rect, s_smallButtonImages, image, prepaint.layer, prepaint.model);
        return 0;
    }
    // Returns without writing margins or asking the base procedure.
    case FRAME_MSG_QUERY_MARGINS:
        return 0;
    // The size is fixed at 32 by 16, whatever the button underneath would ask for.
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *measure = (FrameMsgMeasure *)msg;
        measure->size[0] = SMALL_BUTTON_WIDTH;
        measure->size[1] = SMALL_BUTTON_HEIGHT;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The minimise style is tested first and wins if both are set. It gives image 5 when pushed, while
// a button with neither style gives 1.
u32 UiArtWindowButtonImage(u32 styles, bool pushed) {
    const u32 base = (styles & UIART_WINDOW_BUTTON_STYLE_MIN)       ? 4
                     : (styles & UIART_WINDOW_BUTTON_STYLE_RESTORE) ? 2
                                                                    : 0;
    return base + (pushed ? 1 : 0);
}

int UiArtWindowButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    // Names the engine button as the base, so messages not handled here end up in CtlBtnProc.
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_REGISTER:
        ASSERT(!s_windowButtonImages);
        s_windowButtonImages = FrameImageListCreateFromArt(
            WINDOW_BUTTON_FORMAT, WINDOW_BUTTON_TEXOP, WINDOW_BUTTON_TEXARGS, UIART_WINDOW_BUTTON_DIMS,
            UIART_WINDOW_BUTTON_ART_DIMS, UiArtName(UIART_FILE_WINDOW_BUTTON), UIART_WINDOW_BUTTON_IMAGES);
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        ReleaseList(&s_windowButtonImages);
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &prepaint = *(const FrameMsgPrepaint *)msg;
        if (prepaint.element != 0)
            break;
        const u32 image = UiArtWindowButtonImage(hdr.styles, CtlQueryValue73(hdr.frameId) != 0);
        FrameAddImage(hdr.frameId, prepaint.rect, s_windowButtonImages, image, prepaint.layer, prepaint.model);
        return 0;
    }
    case FRAME_MSG_QUERY_MARGINS:
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Keeps the size and drops the position: {100, 40, 300, 90} becomes {0, 0, 200, 50}.
void UiArtFrameRect(FrameId frameId, float rect[4]) {
    MathRect r;
    FrameGetFrameRect(&r, frameId);
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = r.x1 - r.x0;
    rect[3] = r.y1 - r.y0;
}
