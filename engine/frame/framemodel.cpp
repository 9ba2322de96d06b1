// Frame models and the art texture cache.
#include "engine/frame/framemodel.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtrans.h"

namespace {

struct ArtCache {
    CHashDecl<CIFrameArtEntry, &CIFrameArtEntry::m_hashLink> m_table;
    CListDecl<CIFrameArtEntry, &CIFrameArtEntry::m_listLink> m_list;
};

ArtCache s_art VX_INIT_PRIORITY(VX_INIT_ENGINE);

// The texture of an art file. A file that cannot be read draws as the
// renderer's transparent placeholder (it logs which file); where the renderer
// gives no texture at all, a transparent one stands in, so that one missing
// file never stops the interface.
HGrTexture LoadArtTexture(const char16_t *fileName) {
    HGrTexture texture = fileName[0] ? GrTextureCreateFromFile(fileName, FRAME_ART_TEXTURE_FLAGS) : nullptr;
    if (!texture) {
        LogMsg(2, u"Art file '%s' could not be loaded", fileName);
        texture = GrBuildColorTextureEx(0, FRAME_ART_TEXTURE_FLAGS);
    }
    return texture;
}

// The common finish of every builder: one geoset and one material, tagged,
// layered and with the identity world transform. The geoset goes; the
// material stays with the caller.
HGrModel FinishModel(const FrameModelVertex *vertices, u32 vertexCount, const u16 *indices, u32 indexCount,
                     HGrMaterial material) {
    HGrGeoset geoset = GrGeosetCreate(vertexCount, FRAME_MODEL_FVF, vertices, indexCount, indices, 0);
    const void *geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    ASSERT(model);
    GrModelSetTag(model, FRAME_MODEL_TAG);
    GrModelSetLayer(model, FRAME_MODEL_LAYER);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    HandleRelease(geoset);
    return model;
}

// Coordinates of the inner lines of one axis of a nine-part model: the
// positions (lo near the rectangle's first edge) and the texture coordinates
// measured from the image's first edge.
struct NineAxis {
    float lo, hi;   // inner line positions
    float tLo, tHi; // texture coordinates of the inner lines
};

NineAxis NineAxisOf(float a0, float a1, float m0, float m1, float size) {
    NineAxis axis;
    const bool mirrored = a1 < a0;
    axis.lo = mirrored ? a0 - m0 : a0 + m0;
    axis.hi = mirrored ? a1 + m1 : a1 - m1;
    const bool crossed = mirrored ? axis.lo < axis.hi : axis.lo > axis.hi;
    if (!crossed) {
        axis.tLo = (m0 / size) * (1 - 1 / size) + 0.5f / size;
        axis.tHi = (1 - m1 / size) * (1 - 1 / size) + 0.5f / size;
        return axis;
    }
    // Too small for both margins: they share the extent in their ratio.
    const float sum = m0 + m1;
    const float split = a0 + (a1 - a0) * (sum != 0 ? m0 / sum : 0.5f);
    axis.lo = axis.hi = split;
    axis.tLo = std::fabs(split - a0) / size;
    axis.tHi = 1 - std::fabs(a1 - split) / size;
    return axis;
}

} // namespace

// ---------------------------------------------------------------------------
// Art texture cache

CIFrameArtEntry::CIFrameArtEntry(const char16_t *name, HGrTexture texture)
    : m_name(StrDup(name)), m_texture(texture) {}

CIFrameArtEntry::~CIFrameArtEntry() {
    if (m_texture)
        HandleRelease(m_texture);
    m_texture = nullptr;
    m_hashLink.Unlink();
    m_listLink.Unlink();
    MEM_FREE(m_name);
}

CIFrameArtEntry *IFrameArtFind(const char16_t *fileName) {
    return s_art.m_table.HashFindStringI(fileName, &CIFrameArtEntry::m_name);
}

u32 IFrameArtGetCount() {
    u32 n = 0;
    for (CIFrameArtEntry *e = s_art.m_list.Head(); e; e = s_art.m_list.Next(e))
        ++n;
    return n;
}

void FrameReleaseArtCache() {
    while (CIFrameArtEntry *entry = s_art.m_list.Head())
        delete entry;
}

void FrameReleaseAllModels() {
    CallTraceNote("FrameReleaseAllModels");
    FrameReleaseArtCache();
}

HGrMaterial FrameArtMaterial(const char16_t *fileName, u32 texOp, u32 texArgs) {
    ASSERT(fileName);
    CIFrameArtEntry *ptr = IFrameArtFind(fileName);
    if (!ptr) {
        HGrTexture texture = LoadArtTexture(fileName);
        ASSERT(texture);
        ptr = new CIFrameArtEntry(fileName, texture);
        s_art.m_table.HashAdd(ptr, StrHashI(fileName));
        s_art.m_list.ListAddTail(ptr);
    }
    ASSERT(ptr->m_texture);
    if (!(texArgs & GR_TEXFLAG_DXTL))
        texArgs |= FRAME_ART_ALPHA_ARGS;
    const u32 sortOrder = texOp < FRAME_ART_TEXOP_SORTED ? 0 : FRAME_ART_SORT_ORDER;
    return GrMaterialCreate(1, &ptr->m_texture, &texOp, &texArgs, nullptr, nullptr, FRAME_MATERIAL_FLAGS, sortOrder);
}

// ---------------------------------------------------------------------------
// Builders

HGrModel FrameModelCreateQuad(const MathRect &rect, const MathVec2 &uv0, const MathVec2 &uv1,
                              HGrMaterial material) {
    const FrameModelVertex vertices[4] = {
        {rect.x0, rect.y0, 0, uv0.x, uv1.y},
        {rect.x1, rect.y0, 0, uv1.x, uv1.y},
        {rect.x0, rect.y1, 0, uv0.x, uv0.y},
        {rect.x1, rect.y1, 0, uv1.x, uv0.y},
    };
    static const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return FinishModel(vertices, 4, indices, 6, material);
}

HGrModel FrameModelCreateArt(const MathRect &rect, const char16_t *fileName, const ImgDims &artDims,
                             const ImgDims &imgPos, const ImgDims &imgDims, u32 texOp, u32 texArgs) {
    ASSERT(artDims.x && artDims.y);
    HGrMaterial material = FrameArtMaterial(fileName, texOp, texArgs | FRAME_ART_CLAMP_ARGS);
    const float w = (float)artDims.x, h = (float)artDims.y;
    // Half-texel insets keep the filter inside the image's pixels.
    const float u0 = ((float)imgPos.x + 0.5f) / w;
    const float u1 = ((float)imgPos.x + (float)imgDims.x - 0.5f) / w;
    const float vLow = ((float)imgPos.y + (float)imgDims.y - 0.5f) / h;
    const float vHigh = ((float)imgPos.y + 0.5f) / h;
    const FrameModelVertex vertices[4] = {
        {rect.x0, rect.y0, 0, u0, vLow},
        {rect.x1, rect.y0, 0, u1, vLow},
        {rect.x1, rect.y1, 0, u1, vHigh},
        {rect.x0, rect.y1, 0, u0, vHigh},
    };
    static const u16 indices[6] = {0, 2, 1, 0, 3, 2};
    HGrModel model = FinishModel(vertices, 4, indices, 6, material);
    HandleRelease(material);
    return model;
}

void IFrameNinePartGeometry(const MathRect &rect, const float margins[4], const ImgDims &artDims,
                            FrameModelVertex vertices[FRAME_NINE_PART_VERTICES],
                            u16 indices[FRAME_NINE_PART_INDICES]) {
    ASSERT(artDims.x && artDims.y);
    const float w = (float)artDims.x, h = (float)artDims.y;
    const NineAxis ax = NineAxisOf(rect.x0, rect.x1, margins[0], margins[2], w);
    const NineAxis ay = NineAxisOf(rect.y0, rect.y1, margins[1], margins[3], h);
    // Columns x0, xL, xR, x1 and rows y0, yB, yT, y1 with their coordinates;
    // the image's top rows show at the rectangle's upper edge.
    const float xs[4] = {rect.x0, ax.lo, ax.hi, rect.x1};
    const float us[4] = {0.5f / w, ax.tLo, ax.tHi, 1 - 0.5f / w};
    const float ys[4] = {rect.y0, ay.lo, ay.hi, rect.y1};
    const float vs[4] = {1 - 0.5f / h, ay.tHi, ay.tLo, 0.5f / h};
    // (column, row) of every vertex, corner blocks first.
    static const u8 grid[FRAME_NINE_PART_VERTICES][2] = {
        {0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
        {2, 2}, {3, 2}, {3, 3}, {2, 3}, {0, 2}, {1, 2}, {1, 3}, {0, 3},
    };
    for (u32 i = 0; i < FRAME_NINE_PART_VERTICES; ++i) {
        const u32 c = grid[i][0], r = grid[i][1];
        vertices[i] = {xs[c], ys[r], 0, us[c], vs[r]};
    }
    static const u16 order[FRAME_NINE_PART_INDICES] = {
        0, 2, 1,  0, 3,  2,  1,  7,  4,  1,  2,  7,  2,  8,  7,  2,  13, 8,
        3, 13, 2, 3, 12, 13, 4,  6,  5,  4,  7,  6,  7,  9,  6,  7,  8,  9,
        8, 10, 9, 8, 11, 10, 12, 14, 13, 12, 15, 14, 13, 11, 8,  13, 14, 11,
    };
    for (u32 i = 0; i < FRAME_NINE_PART_INDICES; ++i)
        indices[i] = order[i];
}

HGrModel FrameModelCreateNinePart(const MathRect &rect, const float margins[4], const char16_t *fileName,
                                  const ImgDims &artDims, u32 texOp, u32 texArgs) {
    ASSERT(margins);
    FrameModelVertex vertices[FRAME_NINE_PART_VERTICES];
    u16 indices[FRAME_NINE_PART_INDICES];
    IFrameNinePartGeometry(rect, margins, artDims, vertices, indices);
    HGrMaterial material = FrameArtMaterial(fileName, texOp, texArgs | FRAME_ART_CLAMP_ARGS);
    HGrModel model = FinishModel(vertices, FRAME_NINE_PART_VERTICES, indices, FRAME_NINE_PART_INDICES, material);
    HandleRelease(material);
    return model;
}

HGrModel FrameModelCreateOutline(const MathRect &rect, u32 color, u32 pattern) {
    const ImgDims dims = {FRAME_OUTLINE_DIM, FRAME_OUTLINE_DIM};
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    u32 *texels = (u32 *)bits[0];
    for (u32 i = 0; i < FRAME_OUTLINE_DIM; ++i)
        texels[i] = (pattern >> i) & 1 ? color : 0;
    for (u32 row = 1; row < FRAME_OUTLINE_DIM; ++row)
        ArrayCopy(texels + row * FRAME_OUTLINE_DIM, texels, FRAME_OUTLINE_DIM);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, FRAME_ART_TEXTURE_FLAGS);
    GrImageFree(bits);
    const u32 texOp = FRAME_OUTLINE_TEXOP, texArgs = FRAME_OUTLINE_ARGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texArgs, nullptr, nullptr, FRAME_MATERIAL_FLAGS, 0);
    HandleRelease(texture);

    // Two vertices per edge; u counts pattern repeats along the edge.
    const float du = std::fabs(rect.x1 - rect.x0) / (float)FRAME_OUTLINE_DIM;
    const float dv = std::fabs(rect.y1 - rect.y0) / (float)FRAME_OUTLINE_DIM;
    const FrameModelVertex vertices[8] = {
        {rect.x0, rect.y0, 0, 0, 0}, {rect.x1, rect.y0, 0, du, 0}, // bottom
        {rect.x0, rect.y1, 0, 0, 0}, {rect.x1, rect.y1, 0, du, 0}, // top
        {rect.x0, rect.y0, 0, 0, 0}, {rect.x0, rect.y1, 0, dv, 0}, // left
        {rect.x1, rect.y0, 0, 0, 0}, {rect.x1, rect.y1, 0, dv, 0}, // right
    };
    // One degenerate triangle per edge.
    static const u16 indices[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    HGrModel model = FinishModel(vertices, 8, indices, 12, material);
    HandleRelease(material);
    return model;
}
