// Frame models: the quad, art quad, nine-part and outline geometry, their
// materials and the art texture cache.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/frame/framemodel.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grshader.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/gr_model_fixture.h"

namespace {

// Builds frame models through the library's create functions, then reads back the buffers, shader
// words and textures they produced and compares them with values worked out by hand. Vertices and
// indices are copied out through GeometryOf, while material checks start from MaterialOf and
// unpack the shader layer with LayerOf. Art comes from small image files that the fixture writes
// to a temporary folder. Created models are handed to m_objects so that tear-down can release
// them, empty the art cache and then compare the number of live textures with the number before
// the test.
struct Vertex {
    float x, y, u, v;
};

// The returned reference points at data reached through the model, so the model has to stay alive
// while it is used. The single-submodel check comes first because the other helpers read submodel
// 0 alone.
const CIGrGeosetData &GeometryOf(HGrModel model) {
    const CIGrModel *ptr = IGrModelFromHandle(model);
    EXPECT_EQ(ptr->m_submodel.Count(), 1u);
    return *ptr->m_submodel[0].geoset->m_data;
}

std::vector<Vertex> VerticesOf(HGrModel model) {
    const CIGrGeosetData &data = GeometryOf(model);
    // This check is what justifies the cast to FrameModelVertex below: with another vertex format
    // the same bytes would be read at the wrong offsets.
    EXPECT_EQ(data.m_vertexFvf, FRAME_MODEL_FVF);
    std::vector<Vertex> result;
    const FrameModelVertex *v = (const FrameModelVertex *)data.m_vertex.m_data;
    for (u32 i = 0; i < data.m_vertexCount; ++i) {
        // Frame geometry is flat, so z is checked here once and then dropped from the copied
        // Vertex.
        EXPECT_EQ(v[i].z, 0.0f);
        result.push_back({v[i].x, v[i].y, v[i].u, v[i].v});
    }
    return result;
}

// Copies the indices out so that tests can compare them with a vector literal and gtest can print
// both sides.
std::vector<u16> IndicesOf(HGrModel model) {
    const CArrayExact<u16> &index = GeometryOf(model).m_index;
    return std::vector<u16>(index.begin(), index.end());
}

CIGrMaterial *MaterialOf(HGrModel model) {
    return IGrModelFromHandle(model)->m_submodel[0].material;
}

// The layer words a material was built from.
void LayerOf(CIGrMaterial *material, u32 *texOp, u32 *texArgs) {
    const CIGrShaderData *data = material->m_shader->m_data;
    // ASSERT_EQ may only stand in a function returning void, so the two words come back through
    // pointers. When it fails, both outputs keep whatever the caller had in them.
    ASSERT_EQ(data->normal.texOp.Count(), 1u);
    *texOp = data->normal.texOp[0];
    *texArgs = data->normal.texFlags[0];
}

void ExpectVertices(const std::vector<Vertex> &actual, const std::vector<Vertex> &expected, const char *what) {
    // Sizes are asserted first because the loop indexes both vectors by the expected count. A
    // failure leaves this helper only; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(actual[i].u, expected[i].u) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(actual[i].v, expected[i].v) << what << " vertex " << i;
    }
}

// Every frame model: tag, layer and an identity world transform; the
// material flags of the materials the builders make.
void ExpectFrameModel(HGrModel model, bool ownMaterial = true) {
    CIGrModel *ptr = IGrModelFromHandle(model);
    EXPECT_EQ(ptr->m_tag, 0x66726D65u);
    EXPECT_EQ(ptr->m_layer, 6u);
    const GrMatrix *world = IGrModelGetWorldMatrix(ptr, 0);
    ASSERT_NE(world, nullptr);
    // Three rows of four columns: the diagonal must be 1 and the rest 0. The fourth column never
    // meets r == c, so a translation in any row would fail here.
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(world->m[r][c], r == c ? 1.0f : 0.0f);
    if (ownMaterial) {
        // Masking with 0x3E0 before comparing demands that all five of these bits are set and lets
        // the other flag bits be anything.
        EXPECT_EQ(MaterialOf(model)->m_materialFlags & 0x3E0u, 0x3E0u);
    }
}

// Art files written by the image library, removed with the folder.
class FrameModelArt : public testing::Test {
protected:
    // Remembers the textures that exist before the test, so that the leak check compares against
    // this base and not against zero.
    void SetUp() override { m_live = IGrTextureGetLiveCount(); }
    // Models and cache entries can both hold textures, so both must be let go before the count is
    // read. Counting earlier would report textures still in use as leaked.
    void TearDown() override {
        m_objects.ReleaseAll();
        FrameReleaseArtCache();
        EXPECT_EQ(IGrTextureGetLiveCount(), m_live) << "textures leaked";
    }

    // Writes an image of the given size and returns its full path. The save is checked with
    // EXPECT, not ASSERT, because the function returns a value and must still free the bits.
    std::u16string Art(const char *name, ImgDims dims) {
        void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        u32 *texels = (u32 *)bits[0];
        // The product wraps modulo 2^32 and the shift by 8 leaves 24 bits, so the colour changes
        // from texel to texel while alpha stays 0xFF. Texel 0 is 0xFF000000 and texel 1 is
        // 0xFF9E3779.
        for (u32 i = 0; i < dims.x * dims.y; ++i)
            texels[i] = 0xFF000000 | (i * 2654435761u >> 8);
        std::u16string path = m_dir.Path(name);
        EXPECT_EQ(GrImageSaveToFile(path.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, dims, 1), 1u);
        GrImageFree(bits);
        return path;
    }

    file_test::TempDir m_dir;
    GrModelObjects m_objects;
    u32 m_live = 0;
};

// The vertices run row by row: both corners at y 20, then both at y 60. The row at y 20 takes v
// 0.5 and the row at y 60 takes v 0.125, so v falls as y rises.
TEST_F(FrameModelArt, QuadMapsTheLowerEdgeToTheLargerV) {
    HGrMaterial material = m_objects.Material(0xFF00FF00, 0);
    HGrModel quad = m_objects.Keep(FrameModelCreateQuad({10, 20, 30, 60}, {0.25f, 0.125f}, {0.75f, 0.5f}, material));
    ExpectVertices(VerticesOf(quad),
                   {{10, 20, 0.25f, 0.5f}, {30, 20, 0.75f, 0.5f}, {10, 60, 0.25f, 0.125f}, {30, 60, 0.75f, 0.125f}},
                   "quad");
    // The two triangles share the diagonal between vertices 1 and 2 and turn the same way,
    // clockwise with y up.
    EXPECT_EQ(IndicesOf(quad), (std::vector<u16>{0, 2, 1, 1, 2, 3}));
    // The plain quad uses the caller's material itself and not a copy, which is why the flag check
    // for built materials is switched off on the next line.
    EXPECT_EQ(MaterialOf(quad), IGrMaterialFromHandle(material));
    ExpectFrameModel(quad, false);
}

TEST_F(FrameModelArt, ArtQuadHasHalfTexelInsets) {
    const std::u16string art = Art("icons.tga", {64, 64});
    HGrModel model = m_objects.Keep(
        FrameModelCreateArt({0, 0, 32, 16}, art.c_str(), {64, 64}, {0, 0}, {32, 16}, GR_TEXOP_BLEND, 0));
    // Coordinates stop at the centres of the outermost texels, so bilinear filtering does not
    // blend in neighbours from outside the image. For 32 texels of a 64-texel width, u runs from
    // 0.5/64 to 31.5/64.
    const float lo = 0.5f / 64, hiU = 31.5f / 64, lowV = 15.5f / 64;
    // Unlike the plain quad, these four vertices go round the rectangle, which is why the index
    // list differs as well.
    ExpectVertices(VerticesOf(model), {{0, 0, lo, lowV}, {32, 0, hiU, lowV}, {32, 16, hiU, lo}, {0, 16, lo, lo}},
                   "art quad");
    EXPECT_EQ(IndicesOf(model), (std::vector<u16>{0, 2, 1, 0, 3, 2}));
    ExpectFrameModel(model);

    // An offset image rectangle in a non-square art file.
    HGrModel offset = m_objects.Keep(
        FrameModelCreateArt({5, 5, 6, 7}, art.c_str(), {64, 32}, {8, 4}, {16, 8}, GR_TEXOP_BLEND, 0));
    // The image starts at 8,4 and is 16 by 8, so u spans 8 + 0.5 to 8 + 16 - 0.5 and v spans 4.5
    // to 11.5. The divisors are the 64 by 32 passed in the call, although the file written above
    // is 64 by 64.
    ExpectVertices(VerticesOf(offset),
                   {{5, 5, 8.5f / 64, 11.5f / 32}, {6, 5, 23.5f / 64, 11.5f / 32},
                    {6, 7, 23.5f / 64, 4.5f / 32}, {5, 7, 8.5f / 64, 4.5f / 32}},
                   "offset art quad");
}

TEST_F(FrameModelArt, ArtMaterialWords) {
    const std::u16string art = Art("words.tga", {16, 16});
    struct Case {
        u32 texOp, texArgs, wantArgs, wantSort;
    } cases[] = {
        {GR_TEXOP_BLEND, 0, 0x192, 0},                       // clamped, alpha modulated
        {GR_TEXOP_BLEND, 0x100000, 0x100180, 0},            // luminance DXT: no alpha modulation
        {GR_TEXOP_LOAD, 0x20000, 0x20192, 0},                // the caller's bits stay
        {GR_TEXOP_MODULATE, 0, 0x192, 12},                   // from op 13 on: sort order 12
        {GR_TEXOP_MODULATE_2X, 0x100000, 0x100180, 12},
    };
    // FrameModelCreateArt adds 0x180 to the caller's layer arguments, and 0x12 as well unless
    // 0x100000 is set. An argument of 0x20000 therefore comes out as 0x20192, and 0x100000 as
    // 0x100180.
    for (const Case &c : cases) {
        HGrModel model =
            m_objects.Keep(FrameModelCreateArt({0, 0, 1, 1}, art.c_str(), {16, 16}, {0, 0}, {16, 16}, c.texOp, c.texArgs));
        u32 texOp = 0, texArgs = 0;
        LayerOf(MaterialOf(model), &texOp, &texArgs);
        EXPECT_EQ(texOp, c.texOp);
        // The mask keeps the low 21 bits, which still include 0x100000, so the caller's bit is
        // compared along with the added ones.
        EXPECT_EQ(texArgs & 0x1FFFFF, c.wantArgs) << "op " << c.texOp << " args " << c.texArgs;
        // Sort order 0 leaves the choice to the material code (opaque or
        // translucent); 12 stays.
        const u32 sort = MaterialOf(model)->m_sortOrder;
        if (c.wantSort) {
            EXPECT_EQ(sort, c.wantSort) << "op " << c.texOp;
        } else {
            EXPECT_TRUE(sort == GR_SORT_OPAQUE || sort == GR_SORT_TRANSLUCENT) << "op " << c.texOp << " sort " << sort;
        }
    }
    // FrameArtMaterial itself adds only the alpha bits.
    HGrMaterial direct = m_objects.Keep(FrameArtMaterial(art.c_str(), GR_TEXOP_BLEND, 0));
    u32 texOp, texArgs;
    LayerOf(IGrMaterialFromHandle(direct), &texOp, &texArgs);
    // Called directly, the material has 0x12 but not the 0x180 seen above, so those two bits come
    // from the model builder.
    EXPECT_EQ(texArgs & 0x1FFFFF, 0x12u);
}

TEST_F(FrameModelArt, OneTexturePerArtFileUntilTheCacheIsReleased) {
    const std::u16string art = Art("Border.tga", {64, 64});
    // The last ten characters of the path are the file name, and only they are replaced; the
    // folder part stays as it was.
    std::u16string upper = art;
    // The cache compares names without case (the file system may not).
    upper.replace(upper.size() - 10, 10, u"BORDER.TGA");
    HGrModel a = m_objects.Keep(FrameModelCreateArt({0, 0, 8, 8}, art.c_str(), {64, 64}, {0, 0}, {8, 8}, 7, 0));
    const float margins[4] = {4, 4, 4, 4};
    HGrModel b = m_objects.Keep(FrameModelCreateNinePart({0, 0, 20, 20}, margins, upper.c_str(), {64, 64}, 7, 0));
    // Two builders and two spellings of the name lead to a single cache entry.
    EXPECT_EQ(IFrameArtGetCount(), 1u);
    CIFrameArtEntry *entry = IFrameArtFind(art.c_str());
    ASSERT_NE(entry, nullptr);
    // The comparison is on the texture data pointer and not on handles, so it holds whether or not
    // each material has a texture object of its own.
    CIGrTextureData *shared = IGrTextureFromHandle(entry->m_texture)->m_data;
    EXPECT_EQ(MaterialOf(a)->m_textureSet->m_texture[0]->m_data, shared);
    EXPECT_EQ(MaterialOf(b)->m_textureSet->m_texture[0]->m_data, shared);

    // Released: the models keep their texture; the next use loads the file again.
    FrameReleaseArtCache();
    // The cache is empty here while models a and b still exist, so their lifetime does not keep
    // entries in it.
    EXPECT_EQ(IFrameArtGetCount(), 0u);
    EXPECT_EQ(IFrameArtFind(art.c_str()), nullptr);
    HGrMaterial again = m_objects.Keep(FrameArtMaterial(art.c_str(), 7, 0));
    EXPECT_EQ(IFrameArtGetCount(), 1u);
    EXPECT_NE(IFrameArtFind(art.c_str()), nullptr);
    EXPECT_NE(IGrMaterialFromHandle(again)->m_textureSet->m_texture[0], nullptr);
}

TEST_F(FrameModelArt, MissingArtFileDrawsAPlaceholderAndLogs) {
    const std::u16string missing = m_dir.Path("missing.tga");
    struct Case {
        std::u16string name;
        const char *logged;
    } cases[] = {
        {missing, "file not found"},
        {u"", "could not be loaded"},
    };
    for (const Case &c : cases) {
        // Capture starts inside the loop, before the model is created, so the lines searched below
        // belong to this case.
        GrLogCapture log;
        HGrModel model = m_objects.Keep(FrameModelCreateArt({0, 0, 8, 8}, c.name.c_str(), {8, 8}, {0, 0}, {8, 8}, 7, 0));
        ExpectFrameModel(model);
        // A failed load still has to leave a texture in the set; the model remains complete, as
        // ExpectFrameModel has just confirmed.
        ASSERT_NE(MaterialOf(model)->m_textureSet->m_texture[0], nullptr);
        bool found = false;
        for (const std::u16string &line : log.Lines())
            found |= line.find(GrU16(c.logged)) != std::u16string::npos;
        EXPECT_TRUE(found) << c.logged;
    }
}

// ---------------------------------------------------------------------------
// Nine-part

// The grid lines of a nine-part model and their texture coordinates.
struct NineLines {
    // Index 0 and 3 are the outer lines and 1 and 2 the margin lines. u belongs to the x lines and
    // v to the y lines, so sixteen values describe the whole 4 by 4 grid.
    float x[4], u[4], y[4], v[4];
};

// The sixteen vertices in their order, as (column, row) of the grid, spelled
// as the grid's names: x0 xL xR x1 and y0 yB yT y1.
std::vector<Vertex> NineVertices(const NineLines &l) {
    enum { X0, XL, XR, X1 };
    enum { Y0, YB, YT, Y1 };
    // Each run of four is one corner cell, walked round from its x-first, y-first corner: vertices
    // 0 to 3 at x0,y0, 4 to 7 at x1,y0, 8 to 11 at x1,y1 and 12 to 15 at x0,y1.
    const int order[16][2] = {{X0, Y0}, {XL, Y0}, {XL, YB}, {X0, YB}, {XR, Y0}, {X1, Y0}, {X1, YB}, {XR, YB},
                              {XR, YT}, {X1, YT}, {X1, Y1}, {XR, Y1}, {X0, YT}, {XL, YT}, {XL, Y1}, {X0, Y1}};
    std::vector<Vertex> result;
    for (const auto &cr : order)
        result.push_back({l.x[cr[0]], l.y[cr[1]], l.u[cr[0]], l.v[cr[1]]});
    return result;
}

// Nine cells of two triangles give 54 indices. The edges and the centre have no vertices of their
// own and borrow the corners' inner ones: the centre is made of 2, 7, 8 and 13.
const std::vector<u16> kNineIndices = {0,  2,  1,  0,  3,  2,  1,  7,  4,  1,  2,  7,  2,  8,  7,  2,  13, 8,
                                       3,  13, 2,  3,  12, 13, 4,  6,  5,  4,  7,  6,  7,  9,  6,  7,  8,  9,
                                       8,  10, 9,  8,  11, 10, 12, 14, 13, 12, 15, 14, 13, 11, 8,  13, 14, 11};

TEST_F(FrameModelArt, NinePartGeometry) {
    const std::u16string art = Art("frame.tga", {64, 64});
    const float W = 64, in = 63.0f / 64; // (1 - 1/W)
    // A fraction t of the texture becomes t * (1 - 1/W) + 0.5/W, which maps 0 and 1 to the outer
    // texel centres. A margin of 8 in 64 gives 8.375/64 on one side and 55.625/64 on the other.
    const float inner8 = (8 / W) * in + 0.5f / W, outer8 = (1 - 8 / W) * in + 0.5f / W;
    const float lo = 0.5f / W, hi = 1 - 0.5f / W;
    // When margins cross, the shared line splits the extent in their ratio: width 12 with margins
    // 10 and 20 puts it at 12 * 10 / 30 = 4. The inner coordinates then become 4/W and 1 - 8/W,
    // without the half-texel scaling.
    struct Case {
        const char *what;
        MathRect rect;
        float margins[4];
        NineLines lines;
    } cases[] = {
        {"plain", {0, 0, 100, 50}, {8, 8, 8, 8},
         {{0, 8, 92, 100}, {lo, inner8, outer8, hi}, {0, 8, 42, 50}, {hi, outer8, inner8, lo}}},
        // Narrower than m0 + m2: the middle column collapses at the m0 : m2 split.
        {"crossed", {0, 0, 12, 50}, {10, 8, 20, 8},
         {{0, 4, 4, 12}, {lo, 4 / W, 1 - 8 / W, hi}, {0, 8, 42, 50}, {hi, outer8, inner8, lo}}},
        // Lower than m1 + m3 (equal margins split in the middle).
        {"crossed rows", {0, 10, 100, 20}, {8, 8, 8, 8},
         {{0, 8, 92, 100}, {lo, inner8, outer8, hi}, {10, 15, 15, 20}, {hi, 1 - 5 / W, 5 / W, lo}}},
        // Mirrored horizontally: the margins count inwards from each edge.
        {"mirrored", {100, 0, 0, 50}, {8, 8, 8, 8},
         {{100, 92, 8, 0}, {lo, inner8, outer8, hi}, {0, 8, 42, 50}, {hi, outer8, inner8, lo}}},
        {"mirrored crossed", {10, 0, 0, 50}, {8, 8, 8, 8},
         {{10, 5, 5, 0}, {lo, 5 / W, 1 - 5 / W, hi}, {0, 8, 42, 50}, {hi, outer8, inner8, lo}}},
    };
    for (const Case &c : cases) {
        HGrModel model = m_objects.Keep(FrameModelCreateNinePart(c.rect, c.margins, art.c_str(), {64, 64}, 7, 0));
        ExpectVertices(VerticesOf(model), NineVertices(c.lines), c.what);
        // The index list is the same for each case. Collapsed columns or rows keep their
        // triangles, which then have no area.
        EXPECT_EQ(IndicesOf(model), kNineIndices) << c.what;
        ExpectFrameModel(model);
    }
}

TEST_F(FrameModelArt, NinePartTrianglesTileTheRectangleWithOneWinding) {
    const std::u16string art = Art("tile.tga", {32, 32});
    // The margins add up to 13 across and 14 upwards, well below 50 and 40, so no cell collapses
    // and each triangle must have a real area.
    const float margins[4] = {6, 5, 7, 9};
    HGrModel model = m_objects.Keep(FrameModelCreateNinePart({3, 4, 53, 44}, margins, art.c_str(), {32, 32}, 7, 0));
    const std::vector<Vertex> v = VerticesOf(model);
    const std::vector<u16> idx = IndicesOf(model);
    ASSERT_EQ(v.size(), 16u);
    ASSERT_EQ(idx.size(), 54u);
    double total = 0;
    for (size_t t = 0; t < idx.size(); t += 3) {
        const Vertex &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
        // This cross product is twice the signed area, negative for a clockwise triangle. The
        // casts make the subtraction run in double.
        const double area = ((double)b.x - a.x) * ((double)c.y - a.y) - ((double)c.x - a.x) * ((double)b.y - a.y);
        EXPECT_LT(area, 0) << "triangle " << t / 3; // all clockwise in y-up space
        total += -area / 2;
    }
    // With one winding there is no cancelling: a gap lowers the sum and an overlap raises it. The
    // grid lines fall on whole numbers, so the sum of 2000 carries no rounding error.
    EXPECT_DOUBLE_EQ(total, 50.0 * 40.0);
}

// ---------------------------------------------------------------------------
// Outline

TEST_F(FrameModelArt, OutlinePatternAndEdges) {
    const u32 color = 0xFF204080;
    struct Case {
        // Bit n of the pattern decides texel n, counted from the lowest bit: 0x0F0F0F0F has bits 0
        // to 3 set and so begins with four coloured texels.
        u32 pattern;
        const char *firstTexels; // '#' colour, '.' transparent, texels 0..31
    } cases[] = {
        {0x0F0F0F0F, "####....####....####....####...."},
        {0xFFFFFFFF, "################################"},
        {0x00000000, "................................"},
        {0x80000001, "#..............................#"},
    };
    for (const Case &c : cases) {
        HGrModel model = m_objects.Keep(FrameModelCreateOutline({10, 20, 74, 36}, color, c.pattern));
        ExpectFrameModel(model);
        CIGrMaterial *material = MaterialOf(model);
        u32 texOp, texArgs;
        LayerOf(material, &texOp, &texArgs);
        EXPECT_EQ(texOp, 7u);
        // The mask is wider than in the art test because the expected word includes 0x400000,
        // which lies above the 21 bits compared there.
        EXPECT_EQ(texArgs & 0x7FFFFF, 0x400312u);
        EXPECT_EQ(material->m_sortOrder, (u32)GR_SORT_TRANSLUCENT); // chosen for a blended layer

        const auto *data = static_cast<const CIGrTexture2dData *>(material->m_textureSet->m_texture[0]->m_data);
        // Format and size are asserted before the pixels are read, because the loop below treats
        // the data as 32 rows of 32 packed 32-bit texels.
        ASSERT_EQ(data->m_format, (u32)GR_FORMAT_ARGB8888);
        ASSERT_EQ(data->m_dims.x, 32u);
        ASSERT_EQ(data->m_dims.y, 32u);
        // The rows are all alike, so the pattern looks the same at any v. ASSERT stops at the
        // first wrong texel instead of reporting up to 1024 of them.
        const u32 *texels = (const u32 *)data->m_bits[0];
        for (u32 row = 0; row < 32; ++row)
            for (u32 col = 0; col < 32; ++col)
                ASSERT_EQ(texels[row * 32 + col], c.firstTexels[col] == '#' ? color : 0u)
                    << std::hex << c.pattern << " row " << row << " col " << col;
    }
    // The pattern repeats every 32 units along each edge: 64 x 16 units.
    HGrModel model = m_objects.Keep(FrameModelCreateOutline({10, 20, 74, 36}, color, 0x0F0F0F0F));
    // Each edge has two vertices of its own, so corners appear twice and u restarts at 0 on each
    // edge. Lengths of 64 and 16 over a 32-texel pattern give u of 2 and 0.5.
    ExpectVertices(VerticesOf(model),
                   {{10, 20, 0, 0}, {74, 20, 2, 0}, {10, 36, 0, 0}, {74, 36, 2, 0},
                    {10, 20, 0, 0}, {10, 36, 0.5f, 0}, {74, 20, 0, 0}, {74, 36, 0.5f, 0}},
                   "outline");
    // Each edge is a triangle that names its end vertex twice, such as 0, 1, 1, and so collapses
    // to a line.
    EXPECT_EQ(IndicesOf(model), (std::vector<u16>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}));
}

} // namespace
