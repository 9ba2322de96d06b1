/*
 * Exercises the builders of simple shapes and of single-colour textures and materials by looking
 * behind the returned handles at the engine's own data. Geometry is read as raw vertex records and
 * indices, so the tests pin down vertex order and winding as well as counts. Texture contents are
 * decoded by the back end's blit callbacks, and materials are checked for blend operation, sort
 * order and texture ownership. Bad arguments are expected to end the process.
 */
#include "engine/gr/grbuild.h"
#include "engine/gr/grshader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Must match the GR_BUILD_FVF layout of eight packed floats, because Vert casts the raw vertex
// bytes to it. A field added or moved here shifts every value the tests read.
struct V {
    float x, y, z, nx, ny, nz, u, v;
};

const CIGrGeosetData &Data(HGrGeoset h) {
    return *IGrGeosetFromHandle(h)->m_data;
}

// The reference points into the geoset's own buffer, so read it before the geoset is released. The
// index is not checked against m_vertexTotal.
const V &Vert(HGrGeoset h, u32 i) {
    return ((const V *)Data(h).m_vertex.m_data)[i];
}

TEST(GrBuild, Quads) {
    HGrGeoset q = GrBuildQuadGeoset({1, 2, 3, 4}, 5, 1);
    EXPECT_EQ(Data(q).m_vertexFvf, GR_BUILD_FVF);
    EXPECT_EQ(Data(q).m_vertexTotal, 4u);
    EXPECT_EQ(Vert(q, 0).x, 1.0f);
    EXPECT_EQ(Vert(q, 0).v, 1.0f); // (x0, y0) -> (0, 1)
    EXPECT_EQ(Vert(q, 3).u, 1.0f); // (x1, y1) -> (1, 0)
    EXPECT_EQ(Vert(q, 3).v, 0.0f);
    EXPECT_EQ(Vert(q, 2).z, 5.0f);
    EXPECT_EQ(Vert(q, 1).nz, -1.0f);
    EXPECT_EQ(Data(q).m_index[5], 3u);
    // With a last argument of 0 the texture coordinates reach down to -1, where the quad above
    // starts at 0.
    HGrGeoset c = GrBuildQuadGeoset({1, 2, 3, 4}, 5, 0);
    EXPECT_EQ(Vert(c, 0).u, -1.0f);
    EXPECT_EQ(Vert(c, 1).v, 1.0f);
    GrGeosetRelease(q);
    GrGeosetRelease(c);
}

TEST(GrBuild, BoxesDiscsAndCylinders) {
    HGrGeoset box = GrBuildBox({0, 0, 0}, {2, 4, 6});
    // The counts fit two caps of a centre and four corners (10 vertices, 8 triangles) plus four
    // sides of four vertices (16 vertices, 8 triangles): 26 vertices and 16 * 3 = 48 indices.
    // Vertices 0 and 5 are then the cap centres, hence x = 1, midway between 0 and 2.
    EXPECT_EQ(Data(box).m_vertexTotal, 26u);
    EXPECT_EQ(Data(box).m_index.Count(), 48u);
    EXPECT_EQ(Vert(box, 0).x, 1.0f);
    EXPECT_EQ(Vert(box, 5).z, 6.0f);
    EXPECT_EQ(Vert(box, 17).nx, 1.0f);
    EXPECT_EQ(Vert(box, 23).u, 1.0f);
    GrBound bound;
    IGrGeosetComputeGroupBounds(IGrGeosetFromHandle(box), &bound);
    // Extents are half sizes: z runs from 0 to 6, giving 3.
    EXPECT_EQ(bound.m_boxExtent.z, 3.0f);
    HGrGeoset flat = GrBuildBox({0, 0, 1}, {2, 2, 1}); // flat boxes are fine
    GrGeosetRelease(flat);
    GrGeosetRelease(box);

    HGrGeoset disc = GrBuildDiscGeoset({1, 1, 0}, 2, 3, 1);
    EXPECT_EQ(Data(disc).m_vertexTotal, 4u);
    // A fan around centre vertex 0, each triangle naming the next rim vertex before the current
    // one. The last triangle wraps from rim vertex 3 back to 1.
    const u16 tris[9] = {0, 2, 1, 0, 3, 2, 0, 1, 3};
    EXPECT_EQ(memcmp(Data(disc).m_index.m_data, tris, sizeof(tris)), 0);
    EXPECT_EQ(Vert(disc, 0).u, 0.5f);
    EXPECT_EQ(Vert(disc, 1).x, 3.0f);
    EXPECT_EQ(Vert(disc, 1).u, 1.0f);
    GrGeosetRelease(disc);

    const u32 n = 8;
    HGrGeoset ring = GrBuildRingGeoset({0, 0}, 1, -1, 1, n);
    // Each cap has a centre and n + 1 rim vertices, and the side has two rows of n + 1, so 2(n +
    // 2) + 2(n + 1) = 4n + 6, or 38 for n = 8. The side starts at vertex 2n + 4.
    EXPECT_EQ(Data(ring).m_vertexTotal, 4 * n + 6);
    EXPECT_EQ(Data(ring).m_index.Count(), 12 * n);
    // The seam closes exactly, and the caps sit at the ends of the range.
    EXPECT_EQ(Vert(ring, 1).x, Vert(ring, 1 + n).x);
    // Exact equality is deliberate: the sine of 2 pi rounded to float is not 0, so a rim that
    // merely ran round to the full angle would miss its start slightly.
    EXPECT_EQ(Vert(ring, 1).y, Vert(ring, 1 + n).y);
    EXPECT_EQ(Vert(ring, 0).z, 1.0f);
    EXPECT_EQ(Vert(ring, n + 2).z, -1.0f);
    EXPECT_NEAR(Vert(ring, 1).v, 0.75f, 1e-6f); // atan2(1, 1) / pi = 1/4
    EXPECT_EQ(Vert(ring, 2 * n + 4).nx, 1.0f);
    // Every index names a vertex.
    for (u16 i : Data(ring).m_index)
        EXPECT_LT(i, 4 * n + 6);
    GrGeosetRelease(ring);
}

TEST(GrBuildDeathTest, Preconditions) {
    EXPECT_EXIT(GrBuildDiscGeoset({0, 0, 0}, 1, 2, 0), testing::ExitedWithCode(1), "rings >= 3");
    // Only y is reversed here, so the x and z checks cannot be what ends the process.
    EXPECT_EXIT(GrBuildBox({0, 1, 0}, {1, 0, 1}), testing::ExitedWithCode(1), "maxPoint.y >= minPoint.y");
}

TEST(GrBuild, ColorTextures) {
    // Alpha selects the format: 0xFF and 0x00 fit DXT1, while 0x80 needs the separate alpha of
    // DXT5.
    struct Case {
        u32 color, format;
    } cases[] = {{0xFF336699u, GR_FORMAT_DXT1}, {0x80336699u, GR_FORMAT_DXT5}, {0x00123456u, GR_FORMAT_DXT1}};
    for (const Case &c : cases) {
        HGrTexture t = GrBuildColorTexture(c.color);
        auto *d = static_cast<CIGrTexture2dData *>(IGrTextureFromHandle(t)->m_data);
        EXPECT_EQ(d->m_format, c.format);
        EXPECT_EQ(d->m_levels, 3u);
        // Decoded through the back end's callback: every texel the colour.
        u32 texels[16];
        IGrCallbacksGet()->textureBlt((u32)d->m_id, texels, GR_FORMAT_ARGB8888, 16, 0);
        if (c.color >> 24 == 0) {
            EXPECT_EQ(memcmp(d->m_bits[0], "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), 0);
            EXPECT_EQ(texels[7] >> 24, 0u);
        } else {
            EXPECT_EQ(texels[7] >> 24, c.color >> 24);
            // Green is stored in six bits, so it comes back rounded: 0x66 = 102 becomes 25 of 63,
            // which expands to 101.
            EXPECT_NEAR((int)((texels[7] >> 8) & 0xFF), 0x66, 2);
        }
        GrTextureRelease(t);
    }
    // Alpha sampling of a DXT5 texture; a level beyond the last samples the last.
    HGrTexture half = GrBuildColorTexture(0x80336699u);
    EXPECT_EQ(GrTextureSampleAlpha(half, {0.5f, 0.5f}, 0), 0x80);
    EXPECT_EQ(GrTextureSampleAlpha(half, {0.9f, 0.1f}, 12), 0x80);
    GrTextureRelease(half);

    HGrTextureCube cube = GrBuildColorCubeTexture(0xFF00FF00u, 0);
    CIGrTextureData *data = IGrTextureFromHandle(cube)->m_data;
    EXPECT_EQ(data->GetType(), (u32)DDI_TEXTURE_CUBE);
    u32 texels[16];
    IGrCallbacksGet()->textureCubeBlt((u32)data->m_id, 5, texels, GR_FORMAT_ARGB8888, 16, 0);
    // Full green survives the six-bit rounding, so this comparison can be exact.
    EXPECT_EQ(texels[0], 0xFF00FF00u);
    GrTextureRelease((HGrTexture)cube);
}

TEST(GrBuild, ColorMaterials) {
    // Opaque colours load their texture, others blend by its alpha.
    struct {
        // Operation and sort order depend on alpha alone; the culling flag in the third case must
        // change neither.
        u32 color, materialFlags, op, sortOrder;
    } cases[] = {{0xFF336699u, 0, 0, 2}, {0x80336699u, 0, 7, 11}, {0xFF000000u, GR_MATERIAL_DISABLE_CULLING, 0, 2}};
    for (const auto &c : cases) {
        HGrMaterial h = GrBuildColorMaterialEx(c.color, c.materialFlags, 0);
        CIGrMaterial *m = IGrMaterialFromHandle(h);
        // Fatal, because the checks below read texture slot 0.
        ASSERT_EQ(m->m_textureSet->Count(), 1u);
        EXPECT_EQ(m->m_shader->m_data->normal.texOp[0], c.op) << std::hex << c.color;
        EXPECT_EQ(m->m_sortOrder, c.sortOrder) << std::hex << c.color;
        EXPECT_EQ(m->m_materialFlags, c.materialFlags);
        // The material holds the only reference on its texture.
        EXPECT_EQ(m->m_textureSet->m_texture[0]->m_refCount.load(), 1);
        GrMaterialRelease(h);
    }
    HGrMaterial plain = GrBuildColorMaterial(0xFF102030u);
    EXPECT_EQ(IGrMaterialFromHandle(plain)->m_materialFlags, 0u);
    GrMaterialRelease(plain);
}

} // namespace
