// The asset pack's composite set and its data file (see assets_composite.h):
// skeletons, parts made for them, component textures laid out by the
// composite layout, items, costume parts, linked-item models and the tabard
// art, all drawn by code. The same call always gives the same files.
#include "tools/assetpack/assets_composite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/gr/grimage/grimage.h"
#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assets_agentview.h"
#include "tools/assetpack/assets_mesh.h"
#include "tools/compositewrite/compositewrite.h"
#include "tools/modelwrite/modelwrite.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"

namespace assetpack {
namespace {

// Blit textures the parts draw from.
constexpr uint32_t BLIT_SKIN = 0;   // components' texture 2
constexpr uint32_t BLIT_DETAIL = 1; // components' texture 0
constexpr uint32_t BLIT_EMBLEM = 2; // the tabard
// A texture layer's address code names blit slot (code - 1).
constexpr uint8_t AddressOf(uint32_t blit) {
    return (uint8_t)(blit + 1);
}
// The file's code of the blend operation (the layer over the result so far,
// by the layer's alpha).
constexpr uint8_t OP_BLEND = 4;

// File slots of a record by sex: geometry, texture 0, its mask, texture 2,
// its mask.
constexpr uint32_t SlotBase(uint32_t sex) {
    return sex ? 5 : 0;
}

// The figure of each sex: height and radius.
constexpr float FIGURE_HEIGHT[2] = {70, 64};
constexpr float FIGURE_RADIUS[2] = {14, 12};

// --- Regions of a component ---------------------------------------------------------
// A part maps the front of its boxes (their +y faces, the side a figure
// faces) and their other faces to two regions of its component's
// rectangles: the first two rectangles when there are two or more, else
// the left and right half of the one.

struct Rect {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

struct Layout {
    Rect side, front; // full-size texel coordinates of the blit texture
    Rect bounds;      // the union of every rectangle of the component
};

Layout LayoutOf(uint32_t profession, uint32_t sex, uint32_t blit, uint32_t component) {
    u32 count = 0;
    const ConstCompositeRect *rects = ConstCompositeGetLayout(profession, sex, blit, component, &count);
    const ConstCompositeDims *dims = ConstCompositeGetDims(blit);
    Layout out;
    out.bounds = {dims->width, dims->height, 0, 0};
    for (u32 i = 0; i < count; ++i) {
        out.bounds.x0 = std::min(out.bounds.x0, rects[i].left);
        out.bounds.y0 = std::min(out.bounds.y0, rects[i].top);
        out.bounds.x1 = std::max(out.bounds.x1, rects[i].right);
        out.bounds.y1 = std::max(out.bounds.y1, rects[i].bottom);
    }
    if (!count) {
        out.bounds = {};
        return out;
    }
    const ConstCompositeRect &r = rects[0];
    if (count >= 2) {
        out.side = {r.left, r.top, r.right, r.bottom};
        out.front = {rects[1].left, rects[1].top, rects[1].right, rects[1].bottom};
    } else {
        const uint32_t middle = (r.left + r.right) / 2;
        out.side = {r.left, r.top, middle, r.bottom};
        out.front = {middle, r.top, r.right, r.bottom};
    }
    return out;
}

// --- Textures ------------------------------------------------------------------------

// Where a texel of a component texture lies: its region and its place in
// the region (0 to 1 across and down).
enum Region { NOWHERE, SIDE, FRONT };
struct Texel {
    Region region;
    float u, v;
};
using Painter = std::function<uint32_t(const Texel &)>;

Texel TexelAt(const Layout &layout, uint32_t x, uint32_t y) {
    const float cx = (float)(x + layout.bounds.x0) + 0.5f, cy = (float)(y + layout.bounds.y0) + 0.5f;
    for (Region region : {FRONT, SIDE}) {
        const Rect &r = region == FRONT ? layout.front : layout.side;
        if (cx >= (float)r.x0 && cx < (float)r.x1 && cy >= (float)r.y0 && cy < (float)r.y1)
            return {region, (cx - (float)r.x0) / (float)(r.x1 - r.x0), (cy - (float)r.y0) / (float)(r.y1 - r.y0)};
    }
    return {NOWHERE, 0, 0};
}

// Encodes a picture with its mip chain as a DXT5 DDS file and its half-size
// copy (the chain from its second level).
void EncodeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t> &argb, std::vector<uint8_t> *full,
                   std::vector<uint8_t> *half) {
    const ImgDims dims = {width, height};
    const u32 levels = GrImageCalcLevelCount(dims);
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    std::copy(argb.begin(), argb.end(), (uint32_t *)bits[0]);
    GrImageGenerateMips(bits, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.0f);
    void **dxt = GrImageAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, bits, nullptr, GR_FORMAT_ARGB8888, dims, levels, 0);
    CArray<u8> data;
    if (GrImageSaveToMemory(&data, u"composite.dds", dxt, nullptr, GR_FORMAT_DXT5, dims, levels))
        full->assign(data.m_data, data.m_data + data.m_count);
    CArray<u8> small;
    const ImgDims halfDims = {std::max(width / 2, 1u), std::max(height / 2, 1u)};
    if (levels > 1 && GrImageSaveToMemory(&small, u"composite.dds", dxt + 1, nullptr, GR_FORMAT_DXT5, halfDims,
                                          levels - 1))
        half->assign(small.m_data, small.m_data + small.m_count);
    GrImageFree(dxt);
    GrImageFree(bits);
}

// The set's files as they are made; textures of equal pictures share a file.
class SetWriter {
public:
    explicit SetWriter(const Sink &sink) : m_sink(sink) {}

    // A component texture of the layout painted by `paint` (`key` names the
    // painting); its file id, whose next id holds the half-size copy. 0 for
    // a component without rectangles.
    uint32_t Texture(const std::string &key, const Layout &layout, const Painter &paint) {
        if (layout.bounds.Empty())
            return 0;
        const uint32_t w = layout.bounds.x1 - layout.bounds.x0, h = layout.bounds.y1 - layout.bounds.y0;
        char where[96];
        std::snprintf(where, sizeof where, "|%u,%u,%u,%u|%u,%u,%u,%u|%u,%u,%u,%u", layout.bounds.x0, layout.bounds.y0,
                      w, h, layout.side.x0, layout.side.y0, layout.side.x1, layout.side.y1, layout.front.x0,
                      layout.front.y0, layout.front.x1, layout.front.y1);
        const std::string fullKey = key + where;
        const auto found = m_textures.find(fullKey);
        if (found != m_textures.end())
            return found->second;
        std::vector<uint32_t> px(w * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                px[y * w + x] = paint(TexelAt(layout, x, y));
        const uint32_t id = m_nextTexture;
        m_nextTexture += 2;
        AddPicture(id, w, h, px);
        m_textures[fullKey] = id;
        return id;
    }

    // Stores a picture and its half-size copy under id and id + 1.
    void AddPicture(uint32_t id, uint32_t w, uint32_t h, const std::vector<uint32_t> &px) {
        std::vector<uint8_t> full, half;
        EncodeTexture(w, h, px, &full, &half);
        if (full.empty() || half.empty()) {
            std::fprintf(stderr, "assetpack: composite texture %u could not be encoded\n", id);
            return;
        }
        AddBytes(m_sink, id, full);
        AddBytes(m_sink, id + 1, half);
    }

    // A model file under the next part id, shared by equal descriptions.
    uint32_t Part(const std::string &key, const std::function<MwModel()> &make) {
        const auto found = m_parts.find(key);
        if (found != m_parts.end())
            return found->second;
        const uint32_t id = m_nextPart++;
        AddModel(m_sink, id, make());
        m_parts[key] = id;
        return id;
    }

    const Sink &SinkOf() const { return m_sink; }

private:
    const Sink &m_sink;
    std::map<std::string, uint32_t> m_textures, m_parts;
    uint32_t m_nextTexture = COMPOSITE_SET_TEXTURE_FILE_BASE;
    uint32_t m_nextPart = COMPOSITE_SET_PART_FILE_BASE;
};

// --- Colours of the art ---------------------------------------------------------------

// A colour darkened or lightened by a factor.
uint32_t Shade(uint32_t argb, float f) {
    auto c = [&](uint32_t shift) { return (uint32_t)std::min(255.0f, (float)((argb >> shift) & 0xFF) * f); };
    return (argb & 0xFF000000u) | c(16) << 16 | c(8) << 8 | c(0);
}

constexpr uint32_t CLEAR = 0x00000000;
constexpr uint32_t MASK_ON = 0xFFFFFFFF;
constexpr uint32_t SKIN = 0xFFD8B094;     // neutral; the skin colour tints it
constexpr uint32_t HAIR_BASE = 0xFFB8A890; // light; the hair colour tints it

bool Within(float v, float lo, float hi) {
    return v >= lo && v < hi;
}

// --- The looks of the records -----------------------------------------------------------

// A record's four textures by slot (texture 0, its mask, texture 2, its
// mask) for one sex; a null painter leaves the slot empty.
struct Look {
    std::string name;
    Painter paint[4];
};

Look FaceLook(uint32_t race, uint32_t style) {
    Look look;
    look.name = "face/" + std::to_string(race) + "/" + std::to_string(style);
    const uint32_t iris = race ? 0xFF3070A0 : 0xFF604020;
    const bool beard = style == 1;
    auto feature = [=](const Texel &t) -> int {
        if (t.region != FRONT)
            return 0;
        const bool eyeRow = Within(t.v, 0.34f, 0.46f);
        const bool leftEye = Within(t.u, 0.18f, 0.38f), rightEye = Within(t.u, 0.62f, 0.82f);
        if (eyeRow && (leftEye || rightEye)) {
            const float cu = leftEye ? 0.28f : 0.72f;
            return std::fabs(t.u - cu) < 0.05f ? 2 : 1; // 2 iris, 1 white
        }
        if (Within(t.v, 0.27f, 0.31f) && (Within(t.u, 0.16f, 0.40f) || Within(t.u, 0.60f, 0.84f)))
            return 3; // brows
        if (Within(t.v, 0.68f, 0.74f) && Within(t.u, 0.34f, 0.66f))
            return 4; // mouth
        if (beard && t.v >= 0.76f && Within(t.u, 0.1f, 0.9f))
            return 3;
        if (Within(t.v, 0.48f, 0.62f) && Within(t.u, 0.45f, 0.55f))
            return 5; // nose
        return 0;
    };
    look.paint[0] = [=](const Texel &t) -> uint32_t {
        switch (feature(t)) {
        case 1: return 0xFFF0F0F0;
        case 2: return iris;
        case 3: return HAIR_BASE;
        case 4: return 0xFFA04848;
        case 5: return Shade(SKIN, 0.85f);
        default: return CLEAR;
        }
    };
    look.paint[1] = [=](const Texel &t) { return feature(t) == 3 ? MASK_ON : CLEAR; };
    look.paint[2] = [](const Texel &) { return SKIN; };
    look.paint[3] = [](const Texel &) { return MASK_ON; };
    return look;
}

Look HairLook(uint32_t style) {
    Look look;
    look.name = "hair/" + std::to_string(style);
    const float stripes = style ? 5.0f : 9.0f;
    look.paint[0] = [=](const Texel &t) {
        const float wave = 0.5f + 0.5f * std::sin((t.u * stripes + t.v * 2) * 6.2832f);
        return Shade(HAIR_BASE, 0.75f + 0.3f * wave);
    };
    look.paint[1] = [](const Texel &) { return MASK_ON; };
    look.paint[2] = [](const Texel &) { return 0xFF403020u; };
    look.paint[3] = [](const Texel &) { return CLEAR; };
    return look;
}

// The clothes of a base part over skin: `cover` says which texels the
// cloth covers.
Look ClothesLook(const std::string &name, uint32_t cloth, const std::function<bool(const Texel &)> &cover) {
    Look look;
    look.name = name;
    look.paint[0] = [=](const Texel &t) {
        if (t.region == NOWHERE || !cover(t))
            return CLEAR;
        // A seam every quarter, a little darker.
        const bool seam = std::fabs(std::fmod(t.v * 4, 1.0f) - 0.5f) > 0.45f;
        return seam ? Shade(cloth, 0.8f) : cloth;
    };
    look.paint[2] = [](const Texel &) { return SKIN; };
    look.paint[3] = [](const Texel &) { return MASK_ON; };
    return look;
}

// An item: a plated or woven surface in a light neutral colour, so that a
// dye shows; the dye mask covers its cloth band (texture 0) or all of it
// (texture 2).
Look ItemLook(const std::string &name, uint32_t colour, uint32_t trim, bool mask0, bool mask2) {
    Look look;
    look.name = name;
    auto surface = [=](const Texel &t) -> uint32_t {
        if (t.region == NOWHERE)
            return colour;
        const bool band = Within(t.v, 0.4f, 0.6f);
        const bool rivet = !band && std::fabs(std::fmod(t.u * 6, 1.0f) - 0.5f) < 0.12f &&
                           std::fabs(std::fmod(t.v * 6, 1.0f) - 0.5f) < 0.12f;
        if (band)
            return trim;
        return rivet ? Shade(colour, 0.6f) : colour;
    };
    look.paint[0] = surface;
    if (mask0)
        look.paint[1] = [](const Texel &t) { return t.region != NOWHERE && Within(t.v, 0.4f, 0.6f) ? MASK_ON : CLEAR; };
    look.paint[2] = surface;
    if (mask2)
        look.paint[3] = [](const Texel &) { return MASK_ON; };
    return look;
}

// --- Parts ------------------------------------------------------------------------------

enum class Shape {
    HEAD, HAIR_SHORT, HAIR_LONG, CHEST, ARMS, LEGS, FEET, TABARD,
    BOOTS, ARMOUR, GLOVES, HELMET, LEGGINGS, VISOR, MANTLE, HAT,
};

struct Box {
    MwVec3 lo, hi;
};

// The boxes of a shape on a figure of height h and radius w (up is -z, the
// figure faces +y).
std::vector<Box> BoxesOf(Shape shape, float h, float w) {
    switch (shape) {
    case Shape::HEAD: return {{{-0.3f * w, -0.3f * w, -h}, {0.3f * w, 0.3f * w, -0.82f * h}}};
    case Shape::HAIR_SHORT: return {{{-0.34f * w, -0.36f * w, -1.03f * h}, {0.34f * w, 0.12f * w, -0.92f * h}}};
    case Shape::HAIR_LONG:
        return {{{-0.35f * w, -0.37f * w, -1.03f * h}, {0.35f * w, 0.1f * w, -0.92f * h}},
                {{-0.3f * w, -0.4f * w, -0.93f * h}, {0.3f * w, -0.3f * w, -0.7f * h}}};
    case Shape::CHEST: return {{{-0.6f * w, -0.3f * w, -0.82f * h}, {0.6f * w, 0.3f * w, -0.45f * h}}};
    case Shape::ARMS:
        return {{{-0.86f * w, -0.15f * w, -0.8f * h}, {-0.6f * w, 0.15f * w, -0.42f * h}},
                {{0.6f * w, -0.15f * w, -0.8f * h}, {0.86f * w, 0.15f * w, -0.42f * h}}};
    case Shape::LEGS:
        return {{{-0.45f * w, -0.2f * w, -0.45f * h}, {-0.05f * w, 0.2f * w, -0.07f * h}},
                {{0.05f * w, -0.2f * w, -0.45f * h}, {0.45f * w, 0.2f * w, -0.07f * h}}};
    case Shape::FEET:
        return {{{-0.46f * w, -0.22f * w, -0.07f * h}, {-0.06f * w, 0.32f * w, 0}},
                {{0.06f * w, -0.22f * w, -0.07f * h}, {0.46f * w, 0.32f * w, 0}}};
    case Shape::TABARD: return {{{-0.42f * w, 0.3f * w, -0.78f * h}, {0.42f * w, 0.34f * w, -0.3f * h}}};
    case Shape::BOOTS:
        return {{{-0.5f * w, -0.25f * w, -0.17f * h}, {-0.03f * w, 0.36f * w, 0}},
                {{0.03f * w, -0.25f * w, -0.17f * h}, {0.5f * w, 0.36f * w, 0}}};
    case Shape::ARMOUR: return {{{-0.66f * w, -0.36f * w, -0.84f * h}, {0.66f * w, 0.36f * w, -0.42f * h}}};
    case Shape::GLOVES:
        return {{{-0.9f * w, -0.19f * w, -0.6f * h}, {-0.56f * w, 0.19f * w, -0.4f * h}},
                {{0.56f * w, -0.19f * w, -0.6f * h}, {0.9f * w, 0.19f * w, -0.4f * h}}};
    case Shape::HELMET: return {{{-0.37f * w, -0.37f * w, -1.06f * h}, {0.37f * w, 0.37f * w, -0.86f * h}}};
    case Shape::LEGGINGS:
        return {{{-0.5f * w, -0.25f * w, -0.47f * h}, {-0.02f * w, 0.25f * w, -0.1f * h}},
                {{0.02f * w, -0.25f * w, -0.47f * h}, {0.5f * w, 0.25f * w, -0.1f * h}}};
    case Shape::VISOR: return {{{-0.26f * w, 0.3f * w, -0.96f * h}, {0.26f * w, 0.36f * w, -0.86f * h}}};
    case Shape::MANTLE:
        return {{{-0.75f * w, -0.34f * w, -0.86f * h}, {-0.2f * w, 0.34f * w, -0.78f * h}},
                {{0.2f * w, -0.34f * w, -0.86f * h}, {0.75f * w, 0.34f * w, -0.78f * h}}};
    case Shape::HAT:
        return {{{-0.45f * w, -0.45f * w, -1.0f * h}, {0.45f * w, 0.45f * w, -0.96f * h}},
                {{-0.28f * w, -0.28f * w, -1.22f * h}, {0.28f * w, 0.28f * w, -1.0f * h}}};
    }
    return {};
}

// --- Item pictures -----------------------------------------------------------------------
// The interface shows an item by the picture its model file carries: the
// shape's boxes seen from the front in the item's colours, and a mask whose
// alpha marks the band a dye colours.

constexpr uint32_t ICON_SIZE = 64;

void IconPictures(const std::vector<Box> &boxes, uint32_t colour, uint32_t trim, std::vector<uint8_t> *picture,
                  std::vector<uint8_t> *mask) {
    float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
    for (const Box &b : boxes) {
        x0 = std::min(x0, b.lo.x), x1 = std::max(x1, b.hi.x);
        z0 = std::min(z0, b.lo.z), z1 = std::max(z1, b.hi.z);
    }
    // Fitted into the picture with a margin, keeping the proportions.
    const float scale = (float)(ICON_SIZE - 8) / std::max(x1 - x0, z1 - z0);
    const float left = ((float)ICON_SIZE - (x1 - x0) * scale) / 2, top = ((float)ICON_SIZE - (z1 - z0) * scale) / 2;
    std::vector<uint32_t> px(ICON_SIZE * ICON_SIZE, CLEAR), alpha(ICON_SIZE * ICON_SIZE, 0x00FFFFFF);
    for (const Box &b : boxes) {
        const float bx0 = left + (b.lo.x - x0) * scale, bx1 = left + (b.hi.x - x0) * scale;
        const float bz0 = top + (b.lo.z - z0) * scale, bz1 = top + (b.hi.z - z0) * scale;
        for (uint32_t y = 0; y < ICON_SIZE; ++y)
            for (uint32_t x = 0; x < ICON_SIZE; ++x) {
                const float cx = (float)x + 0.5f, cy = (float)y + 0.5f;
                if (cx < bx0 || cx >= bx1 || cy < bz0 || cy >= bz1)
                    continue;
                const float v = (cy - bz0) / (bz1 - bz0);
                const bool edge = cx < bx0 + 1.5f || cx >= bx1 - 1.5f || cy < bz0 + 1.5f || cy >= bz1 - 1.5f;
                const bool band = Within(v, 0.4f, 0.6f);
                px[y * ICON_SIZE + x] = edge ? Shade(colour, 0.45f) : band ? trim : colour;
                alpha[y * ICON_SIZE + x] = band && !edge ? MASK_ON : 0x00FFFFFF;
            }
    }
    std::vector<uint8_t> half;
    EncodeTexture(ICON_SIZE, ICON_SIZE, px, picture, &half);
    EncodeTexture(ICON_SIZE, ICON_SIZE, alpha, mask, &half);
}

// Makes a model an item's model file: the kind that carries the pictures.
void AddIcon(MwModel *model, const std::vector<Box> &boxes, uint32_t colour, uint32_t trim) {
    model->type = 5;
    IconPictures(boxes, colour, trim, &model->uiImage, &model->uiImage2);
}

// How a part's material draws: over the skin (blit 0, then blit 1 blended
// over it), blit 1 alone (items) or the tabard (blit 2).
enum class Drawing { BODY, ITEM, EMBLEM };

// Texture coordinates of a region in a blit texture, half a texel inside.
struct Uv {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};
Uv UvOf(const Rect &r, uint32_t blit) {
    const ConstCompositeDims *dims = ConstCompositeGetDims(blit);
    const float w = (float)dims->width, h = (float)dims->height;
    if (r.Empty())
        return {};
    return {((float)r.x0 + 0.5f) / w, ((float)r.y0 + 0.5f) / h, ((float)r.x1 - 0.5f) / w, ((float)r.y1 - 0.5f) / h};
}

// A part file: the shape's boxes skinned to the skeleton's one bone, one
// material; texture coordinate set 0 addresses the skin blit (or the whole
// tabard), set 1 the detail blit. An item's one layer reads set 0, which
// then addresses the detail blit too: the renderer takes the sets a
// material reads from set 0 on without a gap.
MwModel PartModel(Shape shape, uint32_t sex, Drawing drawing, const Layout &skin, const Layout &detail,
                  uint32_t skinTexture, uint32_t detailTexture) {
    MwModel model;
    model.skeleton.present = false;
    MwGeometry &g = model.geometry;
    g.skinned = true;
    MwMaterial material;
    auto layer = [&](uint32_t blit, uint8_t op, int8_t coordSet, uint32_t textureId) {
        model.textureNames.push_back(ArchiveName(textureId));
        MwTexture t;
        t.fileIndex = (uint8_t)(model.textureNames.size() - 1);
        t.addressMode = AddressOf(blit);
        t.operation = op;
        t.array = coordSet;
        material.textures.push_back(t);
    };
    if (drawing == Drawing::BODY) {
        layer(BLIT_SKIN, 0, 0, skinTexture);
        layer(BLIT_DETAIL, OP_BLEND, 1, detailTexture);
    } else if (drawing == Drawing::ITEM) {
        layer(BLIT_DETAIL, 0, 0, detailTexture);
    } else {
        layer(BLIT_EMBLEM, 0, 0, ConstGuildTabardLayoutGet(0)->fileId[0]);
    }
    g.textureVariant = (uint32_t)material.textures.size();
    g.materials.push_back(material);

    MwSubmodel s;
    s.texCoords.resize(2);
    const Uv whole = {0, 0, 1, 1};
    auto uvs = [&](bool front, uint32_t set) {
        if (drawing == Drawing::EMBLEM)
            return front ? whole : Uv{0, 0, 0.05f, 0.05f};
        const bool detailSet = set || drawing == Drawing::ITEM;
        const Layout &l = detailSet ? detail : skin;
        return UvOf(front ? l.front : l.side, detailSet ? BLIT_DETAIL : BLIT_SKIN);
    };
    const MwVec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Box &box : BoxesOf(shape, FIGURE_HEIGHT[sex], FIGURE_RADIUS[sex])) {
        for (const MwVec3 &n : normals) {
            MwVec3 c[4];
            for (uint32_t i = 0; i < 4; ++i) {
                const bool a = i == 1 || i == 2, b = i >= 2;
                if (n.x != 0)
                    c[i] = {n.x > 0 ? box.hi.x : box.lo.x, a ? box.hi.y : box.lo.y, b ? box.hi.z : box.lo.z};
                else if (n.y != 0)
                    c[i] = {a ? box.hi.x : box.lo.x, n.y > 0 ? box.hi.y : box.lo.y, b ? box.hi.z : box.lo.z};
                else
                    c[i] = {a ? box.hi.x : box.lo.x, b ? box.hi.y : box.lo.y, n.z > 0 ? box.hi.z : box.lo.z};
            }
            const bool front = n.y > 0;
            uint16_t v[4];
            for (uint32_t i = 0; i < 4; ++i) {
                const bool a = i == 1 || i == 2, b = i >= 2;
                s.positions.push_back(c[i]);
                s.normals.push_back(n);
                for (uint32_t set = 0; set < 2; ++set) {
                    const Uv uv = uvs(front, set);
                    s.texCoords[set].push_back({a ? uv.u1 : uv.u0, b ? uv.v1 : uv.v0});
                }
                v[i] = (uint16_t)(s.positions.size() - 1);
            }
            // Two triangles whose front (clockwise side) faces the normal.
            auto triangle = [&](uint16_t p0, uint16_t p1, uint16_t p2) {
                const MwVec3 &p = s.positions[p0], &q = s.positions[p1], &r = s.positions[p2];
                const MwVec3 e = {q.x - p.x, q.y - p.y, q.z - p.z}, f = {r.x - p.x, r.y - p.y, r.z - p.z};
                const MwVec3 cross = {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
                if (cross.x * n.x + cross.y * n.y + cross.z * n.z > 0)
                    std::swap(p1, p2);
                s.indices.insert(s.indices.end(), {p0, p1, p2});
            };
            triangle(v[0], v[1], v[2]);
            triangle(v[0], v[2], v[3]);
        }
    }
    g.submodels.push_back(s);
    return model;
}


// --- Records ----------------------------------------------------------------------------

// A record of the set: its type, profession and extra flags, and for each
// of its sexes the part of the shape and the textures of the look.
struct RecordSpec {
    uint32_t id = 0, type = 0, profession = 0;
    uint32_t extra = 0; // 0x800 masked texture 2, 0x4000 overlay, 0x20000 DEV
    Shape shape = Shape::HEAD;
    Drawing drawing = Drawing::BODY;
    Look look;
    std::vector<uint32_t> sexes = {0, 1};
    uint32_t wholeModel = 0; // file slot 10
    uint32_t colour = 0, trim = 0; // an item's picture
};

std::string ShapeKey(Shape shape) {
    return std::to_string((int)shape);
}

CwRecord BuildRecord(SetWriter &w, const RecordSpec &r) {
    CwRecord record;
    record.flags = CwFlags(r.type, r.profession, r.extra);
    const uint32_t component = ConstCompositeGetComponent(r.type);
    for (uint32_t sex : r.sexes) {
        const Layout skin = LayoutOf(r.profession, sex, BLIT_SKIN, component);
        const Layout detail = LayoutOf(r.profession, sex, BLIT_DETAIL, component);
        uint32_t tex[4] = {};
        for (uint32_t i = 0; i < 4 && r.drawing != Drawing::EMBLEM; ++i)
            if (r.look.paint[i])
                tex[i] = w.Texture(r.look.name + "/" + std::to_string(i), i < 2 ? detail : skin, r.look.paint[i]);
        const uint32_t skinName = tex[2] ? tex[2] : tex[0], detailName = tex[0] ? tex[0] : tex[2];
        const std::string key = ShapeKey(r.shape) + "/" + std::to_string(sex) + "/" + std::to_string((int)r.drawing) +
                                "/" + std::to_string(r.profession) + "/" + std::to_string(skinName) + "/" +
                                std::to_string(detailName);
        const uint32_t base = SlotBase(sex);
        record.files[base] = w.Part(key, [&] {
            MwModel model = PartModel(r.shape, sex, r.drawing, skin, detail, skinName, detailName);
            if (r.drawing == Drawing::ITEM)
                AddIcon(&model, BoxesOf(r.shape, FIGURE_HEIGHT[sex], FIGURE_RADIUS[sex]), r.colour, r.trim);
            return model;
        });
        for (uint32_t i = 0; i < 4; ++i)
            record.files[base + 1 + i] = tex[i];
    }
    record.files[COMPOSITE_SLOT_ITEM_MODEL] = r.wholeModel;
    return record;
}

// --- Skeletons and whole models -----------------------------------------------------------

// A character figure's skeleton made for combining parts: every character
// animation, the action points and sound lists of the agent views'
// figures, and no geometry of its own.
MwModel SkeletonModel(uint32_t sex) {
    MwModel model = MwCharacterModel(CharacterFigureDesc(FIGURE_HEIGHT[sex], FIGURE_RADIUS[sex]));
    model.geometry = MwGeometry();
    model.geometry.present = false;
    model.textureNames.clear();
    model.skeleton.flags |= 1; // composited
    return model;
}

// The helmet as a model of its own, textured by its texture 0.
MwModel HelmetModel(uint32_t textureId, uint32_t colour, uint32_t trim) {
    Mesh mesh({textureId});
    mesh.Begin(0);
    const float h = FIGURE_HEIGHT[0], w = FIGURE_RADIUS[0];
    mesh.Box({0, 0, -0.86f * h}, 0.37f * w, 0.37f * w, 0.2f * h, 0, 0.74f * w);
    AddIcon(&mesh.Model(), BoxesOf(Shape::HELMET, h, w), colour, trim);
    return mesh.Model();
}

// An item's model file outside the composite records: its material draws
// the armour texture of blit slot 1, its dye mask the slot's second
// texture. The sword and the shield are linked to the figure's hands; the
// pouch and the bone are pictures in the inventory.
enum class LinkedItem { SWORD, SHIELD, POUCH, BONE };
MwModel LinkedModel(LinkedItem kind) {
    Mesh mesh({COMPOSITE_SET_LINKED_TEXTURE_FILE, COMPOSITE_SET_LINKED_TEXTURE_FILE + 1});
    mesh.Begin(0);
    std::vector<Box> look;
    uint32_t colour = 0xFFA8B0B8, trim = 0xFFD0D0D0;
    switch (kind) {
    case LinkedItem::SWORD:
        mesh.Box({0, 0, 0}, 1.2f, 1.2f, 5, 0, 8);     // the grip
        mesh.Box({0, 0, -5}, 4, 1.2f, 1.2f, 0, 8);    // the guard
        mesh.Box({0, 0, -6.2f}, 1.5f, 0.4f, 26, 0, 8); // the blade
        look = {{{-1.5f, 0, -32}, {1.5f, 1, -6}}, {{-4, 0, -6}, {4, 1, -5}}, {{-1.2f, 0, -5}, {1.2f, 1, 0}}};
        break;
    case LinkedItem::SHIELD:
        mesh.Box({0, 0, 8}, 8, 1, 16, 0, 16);
        look = {{{-8, 0, -16}, {8, 1, 0}}};
        break;
    case LinkedItem::POUCH:
        mesh.Box({0, 0, 0}, 4, 3, 6, 0, 8);      // the bag
        mesh.Box({0, 0, -6}, 1.5f, 1.5f, 2, 0, 8); // the tied neck
        look = {{{-4, 0, -6}, {4, 1, 0}}, {{-1.5f, 0, -8}, {1.5f, 1, -6}}};
        colour = 0xFF8A6440, trim = 0xFFC8A878;
        break;
    case LinkedItem::BONE:
        mesh.Box({0, 0, 0}, 6, 0.8f, 1, 0, 8);     // the shaft
        mesh.Box({-6, 0, 0.5f}, 1.2f, 1, 2, 0, 8); // the knobs
        mesh.Box({6, 0, 0.5f}, 1.2f, 1, 2, 0, 8);
        look = {{{-6, 0, -1}, {6, 1, 0}}, {{-7.2f, 0, -1.5f}, {-4.8f, 1, 0.5f}}, {{4.8f, 0, -1.5f}, {7.2f, 1, 0.5f}}};
        colour = 0xFFE8E0C8, trim = 0xFFF8F4E8;
        break;
    }
    MwModel &model = mesh.Model();
    AddIcon(&model, look, colour, trim);
    model.geometry.textureVariant = 1;
    model.geometry.materials[0].textures[0].addressMode = (uint8_t)(AddressOf(BLIT_DETAIL) | 0x20);
    model.geometry.materials.resize(1);
    return model;
}

// --- The set ------------------------------------------------------------------------------

constexpr uint32_t TUNIC[2] = {0xFF8A6A48, 0xFF4060A0};    // profession 1, 3
constexpr uint32_t TROUSERS[2] = {0xFF5A4A3A, 0xFF303850};
constexpr uint32_t SHOES = 0xFF3A2A1A;
constexpr uint32_t METAL[2] = {0xFFB0B0B8, 0xFFC8C0B0};
constexpr uint32_t TRIM[2] = {0xFFE0E0E0, 0xFFE8E0D0};
constexpr uint32_t COSTUME = 0xFFB03030, COSTUME_TRIM = 0xFFE0C040;

uint32_t ProfessionIndex(uint32_t profession) {
    return profession == 3 ? 1 : 0;
}

std::vector<RecordSpec> BaseRecords(uint32_t race, uint32_t profession) {
    const uint32_t id = CompositeSetBaseId(race, profession), p = ProfessionIndex(profession);
    std::vector<RecordSpec> out;
    auto add = [&](uint32_t offset, uint32_t type, Shape shape, Drawing drawing, Look look, std::vector<uint32_t> sexes) {
        RecordSpec r;
        r.id = id + offset;
        r.type = type;
        r.profession = profession;
        r.shape = shape;
        r.drawing = drawing;
        r.look = std::move(look);
        r.sexes = std::move(sexes);
        out.push_back(std::move(r));
    };
    for (uint32_t style = 0; style < 2; ++style) {
        add(COMPOSITE_SET_FACE_SEX0 + style, 11, Shape::HEAD, Drawing::BODY, FaceLook(race, style), {0});
        add(COMPOSITE_SET_FACE_SEX1 + style, 10, Shape::HEAD, Drawing::BODY, FaceLook(race, style), {1});
        const Shape hair = style ? Shape::HAIR_LONG : Shape::HAIR_SHORT;
        add(COMPOSITE_SET_HAIR_SEX0 + style, 13, hair, Drawing::BODY, HairLook(style), {0});
        add(COMPOSITE_SET_HAIR_SEX1 + style, 12, hair, Drawing::BODY, HairLook(style), {1});
    }
    const std::string prof = "/" + std::to_string(profession);
    add(COMPOSITE_SET_CHEST, 3, Shape::CHEST, Drawing::BODY,
        ClothesLook("chest" + prof, TUNIC[p],
                    [](const Texel &t) { return !(t.region == FRONT && t.v < 0.25f && std::fabs(t.u - 0.5f) < 0.25f - t.v); }),
        {0, 1});
    add(COMPOSITE_SET_FEET, 4, Shape::FEET, Drawing::BODY, ClothesLook("feet", SHOES, [](const Texel &) { return true; }),
        {0, 1});
    add(COMPOSITE_SET_ARMS, 5, Shape::ARMS, Drawing::BODY,
        ClothesLook("arms" + prof, TUNIC[p], [](const Texel &t) { return t.v < 0.7f; }), {0, 1});
    add(COMPOSITE_SET_LEGS, 6, Shape::LEGS, Drawing::BODY,
        ClothesLook("legs" + prof, TROUSERS[p], [](const Texel &) { return true; }), {0, 1});
    add(COMPOSITE_SET_EMBLEM, 9, Shape::TABARD, Drawing::EMBLEM, Look(), {0, 1});
    return out;
}

std::vector<RecordSpec> ItemRecords(uint32_t profession) {
    const uint32_t id = CompositeSetItemId(profession), p = ProfessionIndex(profession);
    std::vector<RecordSpec> out;
    const std::string prof = "/" + std::to_string(profession);
    auto add = [&](uint32_t itemId, uint32_t type, uint32_t extra, Shape shape, Look look) {
        const bool costume = look.name == "costume";
        RecordSpec r;
        r.colour = costume ? COSTUME : METAL[p];
        r.trim = costume ? COSTUME_TRIM : TRIM[p];
        r.id = itemId;
        r.type = type;
        r.profession = profession;
        r.extra = extra;
        r.shape = shape;
        r.drawing = Drawing::ITEM;
        r.look = std::move(look);
        out.push_back(std::move(r));
    };
    const Look plain = ItemLook("item" + prof, METAL[p], TRIM[p], false, false);
    add(id + COMPOSITE_SET_BOOTS, 14, 0, Shape::BOOTS, plain);
    add(id + COMPOSITE_SET_ARMOUR, 15, 0, Shape::ARMOUR, ItemLook("dyed" + prof, METAL[p], TRIM[p], true, false));
    add(id + COMPOSITE_SET_GLOVES, 16, 0, Shape::GLOVES, plain);
    add(id + COMPOSITE_SET_HELMET, 17, 0, Shape::HELMET, plain);
    add(id + COMPOSITE_SET_LEGGINGS, 18, 0, Shape::LEGGINGS, plain);
    add(id + COMPOSITE_SET_VISOR, 19, 0, Shape::VISOR, plain);
    add(id + COMPOSITE_SET_MANTLE, 15, 0x4000, Shape::MANTLE, plain);
    add(id + COMPOSITE_SET_DYED_GLOVES, 16, 0x800, Shape::GLOVES,
        ItemLook("masked" + prof, METAL[p], TRIM[p], false, true));
    add(id + COMPOSITE_SET_DEV_ARMOUR, 15, 0x20000, Shape::ARMOUR, plain);
    // The costume parts the tables name for the profession: body parts 0
    // to 3 and the hat.
    const Look costume = ItemLook("costume", COSTUME, COSTUME_TRIM, true, false);
    const uint32_t types[COSTUME_BODY_SLOTS] = {18, 15, 16, 14};
    const Shape shapes[COSTUME_BODY_SLOTS] = {Shape::LEGGINGS, Shape::ARMOUR, Shape::GLOVES, Shape::BOOTS};
    for (uint32_t part = 0; part < COSTUME_BODY_SLOTS; ++part)
        if (const uint32_t key = ConstCostumeGetBodyKey(COMPOSITE_SET_COSTUME_BODY_SET, part, profession - 1))
            add(key, types[part], 0, shapes[part], costume);
    if (const uint32_t hat = ConstCostumeGetHatKey(COMPOSITE_SET_COSTUME_HAT_SET, profession - 1))
        add(hat, 17, 0, Shape::HAT, costume);
    return out;
}

// The test peer's leather vest: the profession's chest armour in leather
// colours, with the same dye band.
RecordSpec VestRecord() {
    constexpr uint32_t LEATHER = 0xFF9A7450, LEATHER_TRIM = 0xFFD8C8A8;
    RecordSpec r;
    r.id = COMPOSITE_SET_VEST;
    r.type = 15;
    r.profession = COMPOSITE_SET_VEST_PROFESSION;
    r.shape = Shape::ARMOUR;
    r.drawing = Drawing::ITEM;
    r.look = ItemLook("vest", LEATHER, LEATHER_TRIM, true, false);
    r.colour = LEATHER;
    r.trim = LEATHER_TRIM;
    return r;
}

// The client's starting items of profession 1: a tunic and breeches of
// undyed cloth with the dye band, so that the starter colour shows.
RecordSpec StarterRecord(uint32_t id, uint32_t type, Shape shape) {
    constexpr uint32_t CLOTH = 0xFFB8A888, CLOTH_TRIM = 0xFF6E5A40;
    RecordSpec r;
    r.id = id;
    r.type = type;
    r.profession = COMPOSITE_SET_STARTER_PROFESSION;
    r.shape = shape;
    r.drawing = Drawing::ITEM;
    r.look = ItemLook("starter" + std::to_string(id), CLOTH, CLOTH_TRIM, true, false);
    r.colour = CLOTH;
    r.trim = CLOTH_TRIM;
    return r;
}

// --- Pictures with their mip chains ---------------------------------------------------------------------------

// A picture with its mip chain (no half-size copy: its reader drops the top
// level itself).
void AddMipPicture(const Sink &sink, uint32_t id, uint32_t w, uint32_t h, const std::vector<uint32_t> &px) {
    std::vector<uint8_t> full, half;
    EncodeTexture(w, h, px, &full, &half);
    if (full.empty()) {
        std::fprintf(stderr, "assetpack: picture %u could not be encoded\n", id);
        return;
    }
    AddBytes(sink, id, full);
}

void AddLinkedTextures(const Sink &sink) {
    const uint32_t size = 64;
    std::vector<uint32_t> armour(size * size), mask(size * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const bool band = y >= 24 && y < 40;
            armour[y * size + x] = band ? 0xFFD0D0D0 : Shade(0xFFA8B0B8, 0.85f + 0.15f * (float)((x / 8 + y / 8) % 2));
            mask[y * size + x] = band ? 0xFFFFFFFF : 0x00FFFFFF;
        }
    AddMipPicture(sink, COMPOSITE_SET_LINKED_TEXTURE_FILE, size, size, armour);
    AddMipPicture(sink, COMPOSITE_SET_LINKED_TEXTURE_FILE + 1, size, size, mask);
}

} // namespace

void AddComposites(const Sink &sink) {
    SetWriter writer(sink);
    for (uint32_t sex = 0; sex < 2; ++sex)
        AddModel(sink, COMPOSITE_SET_SKELETON_FILES[sex], SkeletonModel(sex));
    CwData data;
    data.raceCount = (uint32_t)std::size(COMPOSITE_SET_RACES);
    for (uint32_t profession : COMPOSITE_SET_PROFESSIONS) {
        std::vector<CwList> itemLists;
        const uint32_t item = CompositeSetItemId(profession);
        for (RecordSpec &r : ItemRecords(profession)) {
            // The helmet also comes as a model of its own.
            CwRecord record = BuildRecord(writer, r);
            if (r.id == item + COMPOSITE_SET_HELMET) {
                const uint32_t modelId = writer.Part("helmet/" + std::to_string(record.files[1]),
                                                     [&] { return HelmetModel(record.files[1], r.colour, r.trim); });
                record.files[COMPOSITE_SLOT_ITEM_MODEL] = modelId;
            }
            CwSetRecord(&data, r.id, record);
        }
        for (uint32_t race : COMPOSITE_SET_RACES) {
            const uint32_t base = CompositeSetBaseId(race, profession);
            CwRecord skeleton;
            skeleton.flags = CwFlags(1, profession);
            skeleton.files[0] = COMPOSITE_SET_SKELETON_FILES[0];
            skeleton.files[5] = COMPOSITE_SET_SKELETON_FILES[1];
            CwSetRecord(&data, base + COMPOSITE_SET_SKELETON, skeleton);
            skeleton.flags = CwFlags(2, profession);
            CwSetRecord(&data, base + COMPOSITE_SET_SKELETON_2, skeleton);
            for (const RecordSpec &r : BaseRecords(race, profession))
                CwSetRecord(&data, r.id, BuildRecord(writer, r));
            auto list = [&](uint32_t type, std::vector<uint32_t> ids) {
                CwList l{race, profession, type, {}};
                for (uint32_t id : ids)
                    l.ids.push_back((uint16_t)id);
                data.lists.push_back(l);
            };
            list(1, {base + COMPOSITE_SET_SKELETON});
            list(2, {base + COMPOSITE_SET_SKELETON_2});
            list(3, {base + COMPOSITE_SET_CHEST});
            list(4, {base + COMPOSITE_SET_FEET});
            list(5, {base + COMPOSITE_SET_ARMS});
            list(6, {base + COMPOSITE_SET_LEGS});
            list(9, {base + COMPOSITE_SET_EMBLEM});
            list(10, {base + COMPOSITE_SET_FACE_SEX1, base + COMPOSITE_SET_FACE_SEX1 + 1});
            list(11, {base + COMPOSITE_SET_FACE_SEX0, base + COMPOSITE_SET_FACE_SEX0 + 1});
            list(12, {base + COMPOSITE_SET_HAIR_SEX1, base + COMPOSITE_SET_HAIR_SEX1 + 1});
            list(13, {base + COMPOSITE_SET_HAIR_SEX0, base + COMPOSITE_SET_HAIR_SEX0 + 1});
            list(14, {item + COMPOSITE_SET_BOOTS});
            list(15, {item + COMPOSITE_SET_ARMOUR, item + COMPOSITE_SET_MANTLE});
            list(16, {item + COMPOSITE_SET_GLOVES, item + COMPOSITE_SET_DYED_GLOVES});
            list(17, {item + COMPOSITE_SET_HELMET});
            list(18, {item + COMPOSITE_SET_LEGGINGS});
            list(19, {item + COMPOSITE_SET_VISOR});
        }
    }
    // After every list's records, so that their files keep their ids.
    CwSetRecord(&data, COMPOSITE_SET_VEST, BuildRecord(writer, VestRecord()));
    CwSetRecord(&data, COMPOSITE_SET_STARTER_TUNIC,
                BuildRecord(writer, StarterRecord(COMPOSITE_SET_STARTER_TUNIC, 15, Shape::ARMOUR)));
    CwSetRecord(&data, COMPOSITE_SET_STARTER_BREECHES,
                BuildRecord(writer, StarterRecord(COMPOSITE_SET_STARTER_BREECHES, 18, Shape::LEGGINGS)));
    AddModel(sink, COMPOSITE_SET_SWORD_FILE, LinkedModel(LinkedItem::SWORD));
    AddModel(sink, COMPOSITE_SET_SHIELD_FILE, LinkedModel(LinkedItem::SHIELD));
    AddModel(sink, COMPOSITE_SET_POUCH_FILE, LinkedModel(LinkedItem::POUCH));
    AddModel(sink, COMPOSITE_SET_BONE_FILE, LinkedModel(LinkedItem::BONE));
    AddLinkedTextures(sink);
    const std::vector<uint8_t> bytes = CwWrite(data);
    sink.add(sink.ctx, COMPOSITE_DATA_FILE_ID, bytes.data(), (uint32_t)bytes.size());
}

} // namespace assetpack
