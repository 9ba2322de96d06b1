// Builders of simple geometry and solid-colour textures.
#include "engine/gr/grbuild.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"

namespace {

// Builds quads, boxes, discs and capped cylinders in code, and textures and materials of one solid
// colour. A shape function fills an array of BuildVertex and a list of 16-bit triangle indices,
// and Make turns both into a geoset. The model builders pass that geoset through ModelOf, which
// pairs it with a material and gives up the geoset handle. The colour functions start from
// GrBuildColorBlock, whose single compressed block serves a whole small mip chain. Nothing is kept
// between calls apart from constant tables.
struct BuildVertex {
    float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(BuildVertex) == 32, "one vertex of format 0x105");

HGrGeoset Make(const BuildVertex *vertices, u32 vertexCount, const u16 *indices, u32 indexCount) {
    return GrGeosetCreate(vertexCount, GR_BUILD_FVF, vertices, indexCount, indices, 0);
}

} // namespace

HGrGeoset GrBuildQuadGeoset(const MathRect &rect, float z, u32 uvSet) {
    // Rows follow the corner order of xs and ys: (x0, y0), (x0, y1), (x1, y0), (x1, y1). In unit,
    // v falls as y rises; in centred, both coordinates rise with x and y.
    static const float unit[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    static const float centred[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    const float (*uv)[2] = uvSet == 1 ? unit : centred;
    const float xs[4] = {rect.x0, rect.x0, rect.x1, rect.x1};
    const float ys[4] = {rect.y0, rect.y1, rect.y0, rect.y1};
    BuildVertex v[4];
    for (u32 i = 0; i < 4; ++i)
        v[i] = {xs[i], ys[i], z, 0, 0, -1, uv[i][0], uv[i][1]};
    // The triangles share the edge 1-2 and wind clockwise seen with x right and y up, which agrees
    // with the normal of -z.
    static const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    return Make(v, 4, indices, 6);
}

HGrGeoset GrBuildBox(const MathVec3 &minPoint, const MathVec3 &maxPoint) {
    ASSERT(maxPoint.x >= minPoint.x);
    ASSERT(maxPoint.y >= minPoint.y);
    ASSERT(maxPoint.z >= minPoint.z);
    const MathVec3 &mn = minPoint, &mx = maxPoint;
    const float cx = (mn.x + mx.x) / 2, cy = (mn.y + mx.y) / 2;
    // Corners are repeated per face, since a vertex holds one normal and the faces are flat: 5
    // vertices per z cap and 4 per side give 10 + 16 = 26. Around the sides u goes 0, .25, .5,
    // .75, 1, so the edge at (mn.x, mn.y) appears with u = 0 and again with u = 1.
    const BuildVertex v[GR_BUILD_BOX_VERTICES] = {
        {cx, cy, mn.z, 0, 0, -1, 0, 0},
        {mn.x, mn.y, mn.z, 0, 0, -1, 0, .25f},
        {mx.x, mn.y, mn.z, 0, 0, -1, .25f, .25f},
        {mx.x, mx.y, mn.z, 0, 0, -1, .5f, .25f},
        {mn.x, mx.y, mn.z, 0, 0, -1, .75f, .25f},
        {cx, cy, mx.z, 0, 0, 1, 0, 1},
        {mn.x, mn.y, mx.z, 0, 0, 1, 0, .75f},
        {mx.x, mn.y, mx.z, 0, 0, 1, .25f, .75f},
        {mx.x, mx.y, mx.z, 0, 0, 1, .5f, .75f},
        {mn.x, mx.y, mx.z, 0, 0, 1, .75f, .75f},
        {mn.x, mn.y, mn.z, 0, -1, 0, 0, .25f},
        {mx.x, mn.y, mn.z, 0, -1, 0, .25f, .25f},
        {mn.x, mn.y, mx.z, 0, -1, 0, 0, .75f},
        {mx.x, mn.y, mx.z, 0, -1, 0, .25f, .75f},
        {mx.x, mn.y, mn.z, 1, 0, 0, .25f, .25f},
        {mx.x, mx.y, mn.z, 1, 0, 0, .5f, .25f},
        {mx.x, mn.y, mx.z, 1, 0, 0, .25f, .75f},
        {mx.x, mx.y, mx.z, 1, 0, 0, .5f, .75f},
        {mx.x, mx.y, mn.z, 0, 1, 0, .5f, .25f},
        {mn.x, mx.y, mn.z, 0, 1, 0, .75f, .25f},
        {mx.x, mx.y, mx.z, 0, 1, 0, .5f, .75f},
        {mn.x, mx.y, mx.z, 0, 1, 0, .75f, .75f},
        {mn.x, mx.y, mn.z, -1, 0, 0, .75f, .25f},
        {mn.x, mn.y, mn.z, -1, 0, 0, 1, .25f},
        {mn.x, mx.y, mx.z, -1, 0, 0, .75f, .75f},
        {mn.x, mn.y, mx.z, -1, 0, 0, 1, .75f},
    };
    // The first row fans four triangles around each cap centre (vertices 0 and 5), the second
    // gives each side two: 16 triangles, 48 indices. A change in the vertex order above needs the
    // matching change here.
    static const u16 indices[GR_BUILD_BOX_INDICES] = {
        0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
        10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    return Make(v, GR_BUILD_BOX_VERTICES, indices, GR_BUILD_BOX_INDICES);
}

HGrGeoset GrBuildDiscGeoset(const MathVec3 &center, float radius, u32 rings, u32 uvMode) {
    ASSERT(rings >= 3);
    CArrayExact<BuildVertex> v;
    CArrayExact<u16> idx;
    ArraySetCountExact(v, rings + 1);
    ArraySetCountExact(idx, 3 * rings);
    // The centre is vertex 0 and the edge takes 1 to rings, so the largest index equals rings and
    // has to fit in 16 bits.
    v[0] = {center.x, center.y, center.z, 0, 0, -1, uvMode == 1 ? 0.5f : 0, uvMode == 1 ? 0.5f : 0};
    const float step = 6.2831855f / (float)rings;
    float a = 0;
    for (u32 i = 1; i <= rings; ++i, a += step) {
        const float c = std::cos(a), s = std::sin(a);
        // In mode 1, v runs against y: at a quarter turn (c = 0, s = 1) the vertex gets (0.5, 0),
        // where the other mode gives (0, 1).
        v[i] = {center.x + c * radius, center.y + s * radius, center.z, 0, 0, -1, uvMode == 1 ? 0.5f + 0.5f * c : c,
                uvMode == 1 ? 0.5f - 0.5f * s : s};
    }
    for (u32 k = 1; k <= rings; ++k) {
        idx[3 * (k - 1)] = 0;
        // The modulo joins the last triangle to the first edge vertex: rings = 4 and k = 4 give 4
        // % 4 + 1 = 1. Naming the next vertex before the current one makes the winding agree with
        // the normal of -z.
        idx[3 * (k - 1) + 1] = (u16)(k % rings + 1);
        idx[3 * (k - 1) + 2] = (u16)k;
    }
    return Make(v.m_data, rings + 1, idx.m_data, 3 * rings);
}

HGrGeoset GrBuildRingGeoset(const MathVec2 &center, float radius, float z0, float z1, u32 rings) {
    ASSERT(rings >= 3);
    const u32 n = rings;
    CArrayExact<BuildVertex> v;
    CArrayExact<u16> idx;
    // Layout: top centre 0, top rim 1 to n + 1, bottom centre n + 2, bottom rim n + 3 to 2n + 3,
    // then side pairs (top, bottom) from 2n + 4. For n = 8 that makes 38 vertices.
    ArraySetCountExact(v, 4 * n + 6);
    ArraySetCountExact(idx, 12 * n);
    // Half the height seen from the middle, as an angle in units of pi, places the rims in v:
    // radius 1 and height 2 give 0.25, so the rims sit at 0.75 and 0.25 and the cap centres at 1
    // and 0.
    const float lat = std::atan2(std::fabs(z1 - z0) / 2, radius) / 3.1415927f;
    const float vt = 0.5f + lat, vb = 0.5f - lat;
    v[0] = {center.x, center.y, z1, 0, 0, 1, 0.5f, 1};
    v[n + 2] = {center.x, center.y, z0, 0, 0, -1, 0.5f, 0};
    const float step = 6.2831855f / (float)n;
    float a = 0;
    // Runs to n inclusive, so the seam has two vertices in one place, with u = 0 and u = 1.
    // Sharing one would squeeze the texture backwards into the last segment.
    for (u32 i = 0; i <= n; ++i, a += step) {
        const float angle = i == n ? 0 : a; // the seam closes exactly
        const float c = std::cos(angle), s = std::sin(angle);
        const float px = center.x + c * radius, py = center.y + s * radius, u = (float)i / (float)n;
        v[1 + i] = {px, py, z1, 0, 0, 1, u, vt};
        v[n + 3 + i] = {px, py, z0, 0, 0, -1, u, vb};
        v[2 * n + 4 + 2 * i] = {px, py, z1, c, s, 0, u, vt};
        v[2 * n + 5 + 2 * i] = {px, py, z0, c, s, 0, u, vb};
    }
    u16 *p = idx.m_data;
    for (u32 k = 0; k < n; ++k) {
        *p++ = 0;
        *p++ = (u16)(k + 1);
        *p++ = (u16)(k + 2);
    }
    for (u32 k = 0; k < n; ++k) {
        *p++ = (u16)(n + 2);
        *p++ = (u16)(n + 4 + k);
        *p++ = (u16)(n + 3 + k);
    }
    for (u32 k = 0; k < n; ++k) {
        // b is the top vertex of side pair k and b + 2 that of the next pair; the extra pair n
        // makes a modulo needless. The winding faces outwards when z1 lies above z0.
        const u16 b = (u16)(2 * n + 4 + 2 * k);
        const u16 quad[6] = {b, (u16)(b + 1), (u16)(b + 2), (u16)(b + 2), (u16)(b + 1), (u16)(b + 3)};
        memcpy(p, quad, sizeof(quad));
        p += 6;
    }
    return Make(v.m_data, 4 * n + 6, idx.m_data, 12 * n);
}

namespace {

// A one-submodel model of the geoset; the builder's geoset handle goes.
HGrModel ModelOf(HGrGeoset geoset, HGrMaterial material) {
    if (!geoset)
        return nullptr;
    const void *geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // Comes after GrModelCreate, which is given this handle, and runs even when no model came
    // back, so the handle is not left behind.
    GrGeosetRelease(geoset);
    return model;
}

void CheckMaterial(HGrMaterial material) {
    if (!HandleFind(material, GR_KEY_MATERIAL))
        AssertFail("materialPtr", __FILE__, __LINE__);
}

} // namespace

HGrModel GrBuildQuad(const MathRect &rect, float z, u32 uvSet, HGrMaterial material) {
    return ModelOf(GrBuildQuadGeoset(rect, z, uvSet), material);
}

HGrModel GrBuildDiscModel(const MathVec3 &center, float radius, u32 rings, u32 uvMode, HGrMaterial material) {
    ASSERT(rings >= 3);
    CheckMaterial(material);
    return ModelOf(GrBuildDiscGeoset(center, radius, rings, uvMode), material);
}

HGrModel GrBuildRingModel(const MathVec2 &center, float radius, float z0, float z1, u32 rings,
                          HGrMaterial material) {
    return ModelOf(GrBuildRingGeoset(center, radius, z0, z1, rings), material);
}

void GrBuildColorBlock(u32 color, u8 block[16], u32 *format) {
    const u32 alpha = color >> 24, rgb = color & 0xFFFFFF;
    if (alpha == 0) {
        // Equal end colours select the DXT1 mode with a transparent entry, and index bits of all
        // ones pick that entry for the 16 texels. The rgb part is lost, and the second half of
        // block stays unwritten.
        memset(block, 0xFF, 8);
        *format = GR_FORMAT_DXT1;
    } else if (alpha == 255) {
        ImgDxtSolidColorBlock((ImgDxtColorBlock *)block, rgb, false);
        *format = GR_FORMAT_DXT1;
    } else {
        // DXT5 stores the alpha half first, so the colour half goes 8 bytes in. For 0x80FF0000
        // alpha is 128 and rgb is 0xFF0000.
        ImgDxtSolidAlphaBlock((ImgDxtAlphaBlock *)block, alpha);
        ImgDxtSolidColorBlock((ImgDxtColorBlock *)(block + 8), rgb, false);
        *format = GR_FORMAT_DXT5;
    }
}

HGrTexture GrBuildColorTextureEx(u32 color, u32 textureFlags) {
    u8 block[16];
    u32 format;
    GrBuildColorBlock(color, block, &format);
    // The one block serves as each of the levels 4 x 4, 2 x 2 and 1 x 1.
    const void *levels[3] = {block, block, block};
    return GrTextureCreate(levels, format, {4, 4}, 3, textureFlags);
}

HGrTexture GrBuildColorTexture(u32 color) {
    return GrBuildColorTextureEx(color, 0);
}

HGrMaterial GrBuildColorMaterialEx(u32 color, u32 materialFlags, u32 textureFlags) {
    HGrTexture texture = GrBuildColorTextureEx(color, textureFlags);
    // Alpha 0 blends too, although its texture is DXT1 like the opaque one: the choice follows the
    // alpha, not the format.
    const u32 op = (color >> 24) == 255 ? GR_TEXOP_LOAD : GR_TEXOP_BLEND;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, GR_SORT_DEFAULT);
    GrTextureRelease(texture);
    return material;
}

HGrMaterial GrBuildColorMaterial(u32 color) {
    return GrBuildColorMaterialEx(color, 0, 0);
}

HGrTextureCube GrBuildColorCubeTexture(u32 color, u32 textureFlags) {
    u8 block[16];
    u32 format;
    GrBuildColorBlock(color, block, &format);
    void *levels[3] = {block, block, block};
    void *const *faces[IMG_MEM_CUBE_FACES];
    // The faces share one level list, and its levels share one block on this stack frame, so the
    // pointers hold just for the duration of the call below.
    for (auto &face : faces)
        face = levels;
    return GrTextureCubeCreate(faces, format, {4, 4}, 3, textureFlags);
}
