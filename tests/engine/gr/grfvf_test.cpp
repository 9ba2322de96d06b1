/*
 * Checks the conversion of vertices between packed layouts, each described by a bit mask whose set
 * bits add fields in ascending bit order. The per-vertex converter IGrConvertFvfGeneric serves as
 * the reference: the registered fast paths and ConvertFvf must give the same bytes for random
 * vertices. Such a comparison cannot show an error that both sides share, so vertices worked out
 * by hand pin down the rules themselves. Plane distances, texture coordinate transforms, stream
 * interleavers and preconditions have tests of their own. The random generator has a fixed seed,
 * so a failing run can be repeated.
 */
#include "engine/gr/grfvf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Random vertices of a format: floats in [-1, 1] (so packed vectors stay in
// range), group indices below `groups`, arbitrary colours and frames.
Bytes MakeVertices(std::mt19937 &rng, u32 fvf, u32 count, u32 groups) {
    Bytes data((size_t)GrFvfGetVertexSize(fvf) * count);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    u8 *p = data.data();
    for (u32 i = 0; i < count; ++i) {
        // Walking the bits upwards writes the fields in the order in which they lie in a vertex.
        // Bit 0x80 is skipped because it has size 0.
        for (u32 bit = 1; bit <= 0x8000; bit <<= 1) {
            if (!(fvf & bit) || bit == 0x80)
                continue;
            u32 size = GrFvfGetVertexSize(bit);
            for (u32 k = 0; k < size; k += 4) {
                u32 word;
                // The group index must fit in the low byte, so groups may be at most 256. The
                // random upper bits would expose a converter that used the whole word as an index.
                if (bit == GR_FVF_GROUP)
                    word = (rng() % groups) | (rng() & 0xFFFFFF00u); // only the low 8 bits select
                else if (bit == GR_FVF_DIFFUSE || bit == GR_FVF_TANGENT_FRAME)
                    word = (u32)rng();
                else {
                    float f = unit(rng);
                    memcpy(&word, &f, 4);
                }
                memcpy(p, &word, 4);
                p += 4;
            }
        }
    }
    return data;
}

std::vector<GrMatrix> MakeMatrices(std::mt19937 &rng, u32 count) {
    std::uniform_real_distribution<float> coef(-0.5f, 0.5f);
    std::vector<GrMatrix> m(count);
    for (GrMatrix &x : m) {
        for (auto &row : x.m)
            for (float &v : row)
                v = coef(rng);
        // The flags declare a full linear part, matching the random coefficients, so a converter
        // that reads them has no reason to take a shortcut.
        x.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    }
    return m;
}

// Reads the float at a word index; memcpy avoids alignment and aliasing trouble in a byte buffer.
float F(const u8 *p, u32 index) {
    float f;
    memcpy(&f, p + 4 * index, 4);
    return f;
}

// Like F but returns the raw bits, so packed fields can be compared exactly and a negative zero
// does not pass for zero.
u32 W(const u8 *p, u32 index) {
    u32 w;
    memcpy(&w, p + 4 * index, 4);
    return w;
}

TEST(GrFvf, SizesOffsetsAndCounts) {
    EXPECT_EQ(GrFvfGetVertexSize(0x0005), 24u);
    EXPECT_EQ(GrFvfGetVertexSize(0x0105), 32u);
    // Position, normal, the two 12-byte fields 0x10 and 0x20, and two texture sets: 12 + 12 + 12 +
    // 12 + 16 = 64.
    EXPECT_EQ(GrFvfGetVertexSize(0x0335), 64u);
    EXPECT_EQ(GrFvfGetVertexSize(0x0F43), 60u);
    EXPECT_EQ(GrFvfGetVertexSize(0x0080), 0u);
    EXPECT_EQ(GrFvfGetVertexSize(0xFFFF0000u), 0u);
    EXPECT_EQ(GrFvfGetVertexSize(0xFF7F), 12u + 4 + 12 + 4 + 12 + 12 + 12 + 64);
    EXPECT_EQ(GrFvfGetOffset(0x010F, GR_FVF_TEXCOORD0), 32u);
    EXPECT_EQ(GrFvfGetOffset(0x010F, GR_FVF_DIFFUSE), 28u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x0300), 2u);
    // The count comes from the highest set present, not from the number of bits: 0x0500 has sets 0
    // and 2 and gives 3.
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x0500), 3u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x0005), 0u);
    EXPECT_EQ(GR_FVF_TEXCOORDS(8), 0xFF00u);

    u32 fvf, size;
    // Position, normal and two sets take 12 + 12 + 16 = 40 bytes. The last input of 1 adds no
    // group field, while 3 in the next call does: 12 + 4 + 8 = 24.
    GrFvfBuild(true, 2, 1, &fvf, &size);
    EXPECT_EQ(fvf, 0x0305u);
    EXPECT_EQ(size, 40u);
    GrFvfBuild(false, 1, 3, &fvf, &size);
    EXPECT_EQ(fvf, 0x0103u);
    EXPECT_EQ(size, 24u);
}

// Every registered fast path, and ConvertFvf for random format pairs, give
// exactly the bytes of the per-vertex conversion.
TEST(GrFvf, FastPathsEqualThePerVertexPath) {
    std::mt19937 rng(7);
    // An odd vertex count leaves a remainder for a path that works in blocks of two or more.
    const u32 count = 37, groups = 5;
    std::vector<GrMatrix> matrices = MakeMatrices(rng, groups);

    u32 paths = 0;
    for (const FvfFastPath *path = FvfFirstFastPath(); path; path = FvfNextFastPath(path), ++paths) {
        // Looking up a path by its own key must return that same object, so two paths with one key
        // would fail here.
        EXPECT_EQ(FvfFindFastPath(path->m_destFvf, path->m_sourceFvf, path->m_transform), path);
        Bytes source = MakeVertices(rng, path->m_sourceFvf, count, groups);
        u32 size = GrFvfGetVertexSize(path->m_destFvf);
        // The two buffers start with different fill bytes, so a byte that neither converter writes
        // shows up as a difference.
        Bytes fast((size_t)size * count, 0xCD), generic((size_t)size * count, 0xAB);
        path->Convert(fast.data(), fast.data() + fast.size(), source.data(), count, matrices.data());
        IGrConvertFvfGeneric(generic.data(), path->m_destFvf, source.data(), path->m_sourceFvf, count,
                             matrices.data(), path->m_transform);
        EXPECT_EQ(fast, generic) << std::hex << path->m_destFvf << " <- " << path->m_sourceFvf << " transform "
                                 << path->m_transform;
    }
    // The exact count notices a path that drops out of the registry; adding or removing one means
    // changing this number.
    EXPECT_EQ(paths, 44u);

    // Random pairs through ConvertFvf: half of them drawn from the registered
    // keys, so both dispatch routes are taken.
    std::vector<const FvfFastPath *> keys;
    for (const FvfFastPath *path = FvfFirstFastPath(); path; path = FvfNextFastPath(path))
        keys.push_back(path);
    u32 taken = 0;
    for (u32 round = 0; round < 400; ++round) {
        u32 dest, source, transform;
        // Odd rounds take a registered key, even rounds a random pair. The mask 0xFF7F leaves out
        // bit 0x80, and the position is forced on in both formats.
        if (round & 1) {
            const FvfFastPath *k = keys[rng() % keys.size()];
            dest = k->m_destFvf;
            source = k->m_sourceFvf;
            transform = k->m_transform;
        } else {
            dest = (rng() & 0xFF7F) | GR_FVF_POSITION;
            source = (rng() & 0xFF7F) | GR_FVF_POSITION;
            transform = rng() & 1;
        }
        // Works out the transform ConvertFvf has to apply: one is also needed when a grouped
        // source goes to a destination without a group. ConvertFvf itself still gets the plain
        // flag and must reach the same result.
        u32 effective = transform || ((source & GR_FVF_GROUP) && !(dest & GR_FVF_GROUP));
        // A transformed vertex may not keep its group field; ConvertFvf rejects that combination,
        // as the death test shows.
        if (effective)
            dest &= ~(u32)GR_FVF_GROUP;
        taken += FvfFindFastPath(dest, source, effective) != nullptr;
        Bytes in = MakeVertices(rng, source, count, groups);
        u32 size = GrFvfGetVertexSize(dest);
        // Writing from vertex 3 on tests the destination offset and leaves three vertices of 0x11
        // as a guard area in front.
        const u32 first = 3;
        Bytes viaConvert((size_t)size * (count + first), 0x11), generic((size_t)size * count, 0x22);
        ConvertFvf(viaConvert.data(), first, dest, in.data(), source, count, matrices.data(), transform);
        // With equal formats and no transform the result must be a plain copy of the input, so the
        // input itself is the reference.
        if (!effective && dest == source)
            generic = in;
        else
            IGrConvertFvfGeneric(generic.data(), dest, in.data(), source, count, matrices.data(), effective);
        ASSERT_EQ(Bytes(viaConvert.begin() + (size_t)size * first, viaConvert.end()), generic)
            << std::hex << dest << " <- " << source << " transform " << transform;
        // Nothing before the first destination vertex is touched.
        EXPECT_EQ(Bytes(viaConvert.begin(), viaConvert.begin() + (size_t)size * first),
                  Bytes((size_t)size * first, 0x11));
    }
    // 200 of the 400 rounds draw registered keys, so this bound fails if the lookup stops finding
    // most of them.
    EXPECT_GT(taken, 150u);
}

TEST(GrFvf, PerVertexConversionRules) {
    GrMatrix m[2] = {};
    // matrices[0] doubles and moves by (1, 2, 3); matrices[1] swaps x and y.
    m[0].m[0][0] = m[0].m[1][1] = m[0].m[2][2] = 2;
    m[0].m[0][3] = 1;
    m[0].m[1][3] = 2;
    m[0].m[2][3] = 3;
    m[1].m[0][1] = m[1].m[1][0] = m[1].m[2][2] = 1;

    // Identical formats copy; with transform everything goes through matrices[0].
    const float v105[8] = {1, 2, 3, 0, 0, 1, 0.25f, 0.75f};
    float out[8];
    // The matrix pointer may be null when nothing is transformed.
    ConvertFvf(out, 0, 0x0105, v105, 0x0105, 1, nullptr, 0);
    EXPECT_EQ(memcmp(out, v105, sizeof(out)), 0);
    ConvertFvf(out, 0, 0x0105, v105, 0x0105, 1, m, 1);
    // The position becomes 2 * 1 + 1 = 3, 2 * 2 + 2 = 6 and 2 * 3 + 3 = 9. The normal is doubled
    // to (0, 0, 2), neither moved nor normalised again, and the texture coordinates stay as they
    // were.
    const float want105[8] = {3, 6, 9, 0, 0, 2, 0.25f, 0.75f};
    EXPECT_EQ(memcmp(out, want105, sizeof(out)), 0);

    // A grouped source into an ungrouped destination is transformed by the
    // group's matrix even without transform; the group field is dropped.
    u8 grouped[16];
    const float pos[3] = {1, 2, 3};
    const u32 group = 0x7701; // low 8 bits: 1
    memcpy(grouped, pos, 12);
    memcpy(grouped + 12, &group, 4);
    // 0x7701 & 0xFF selects matrices[1], which swaps x and y, so (1, 2, 3) becomes (2, 1, 3).
    ConvertFvf(out, 0, 0x0001, grouped, 0x0003, 1, m, 0);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 3.0f);

    // Missing components get their defaults.
    u8 wide[40];
    memset(wide, 0xEE, sizeof(wide));
    // Format 0x010D fills nine words. Words 3 to 5 are the normal, 6 the colour and 7 to 8 the
    // texture coordinates, and all of them default to zero bits.
    ConvertFvf(wide, 0, 0x010D, pos, 0x0001, 1, nullptr, 0);
    EXPECT_EQ(F(wide, 0), 1.0f);
    for (u32 i = 3; i < 9; ++i)
        EXPECT_EQ(W(wide, i), 0u) << i;

    // Tangent frames: packing, and a source frame kept unchanged under transform.
    const float basis[9] = {0, 0, 1, 1, 0, 0, -1, 0, 0};
    float tb[12] = {0, 0, 0, basis[0], basis[1], basis[2], basis[3], basis[4], basis[5], basis[6], basis[7], basis[8]};
    u32 frame[6];
    ConvertFvf(frame, 0, 0x0041, tb, 0x0035, 1, nullptr, 0);
    // Each vector packs x into bits 16 to 23, y into 8 to 15 and z into 0 to 7, with -1, 0 and 1
    // becoming 0x00, 0x80 and 0xFF. The normal (0, 0, 1) thus gives 0x008080FF.
    EXPECT_EQ(frame[3], 0x008080FFu);
    EXPECT_EQ(frame[4], 0x00FF8080u);
    EXPECT_EQ(frame[5], 0x00008080u);
    const float halves[3] = {0.5f, -0.5f, 0};
    // The results fit (v + 1) * 127.5 rounded to nearest: 0.5 gives 191.25, so 191, and -0.5 gives
    // 63.75, so 64.
    EXPECT_EQ(GrFvfPackUnitVector(halves), (191u << 16) | (64u << 8) | 128u);
    u32 kept[6];
    ConvertFvf(kept, 0, 0x0041, frame, 0x0041, 1, m, 1);
    EXPECT_EQ(memcmp(kept + 3, frame + 3, 12), 0);

    // count 0 writes nothing.
    memset(wide, 0xEE, sizeof(wide));
    // The first call would transform through the group and the second would not, so both kinds of
    // conversion are tried with no vertices.
    ConvertFvf(wide, 0, 0x010D, pos, 0x0003, 0, m, 0);
    ConvertFvf(wide, 0, 0x0FFF & ~2u, pos, 0x0001, 0, nullptr, 0);
    for (u8 b : wide)
        EXPECT_EQ(b, 0xEE);
}

TEST(GrFvf, PlaneDistancesAndTexCoordTransforms) {
    const float planes[2][4] = {{0, 0, 1, -1}, {1, 0, 0, 0}};
    u8 v[2][16];
    const float p0[3] = {5, 6, 3}, p1[3] = {7, 8, 9};
    const u32 g0 = 1, g1 = 0;
    memcpy(v[0], p0, 12);
    memcpy(v[0] + 12, &g0, 4);
    memcpy(v[1], p1, 12);
    memcpy(v[1] + 12, &g1, 4);
    float d[2];
    // The group index picks the plane. Vertex 0 uses plane 1 and gets its x, 5; vertex 1 uses
    // plane 0 and gets z - 1 = 8.
    IGrFvfPlaneDistances(d, v, 0x0003, 2, planes[0]);
    EXPECT_EQ(d[0], 5.0f);
    EXPECT_EQ(d[1], 8.0f);
    // Without a group field plane 0 applies: 3 - 1 = 2.
    IGrFvfPlaneDistances(d, p0, 0x0001, 1, planes[0]);
    EXPECT_EQ(d[0], 2.0f);

    struct Case {
        u32 flags;
        float m00, m01, m03, m10, m11, m13;
        float u, v;
    } cases[] = {
        {0, 1, 0, 0, 0, 1, 0, 0.5f, 0.25f},                   // nothing written
        {0, 9, 9, 1, 9, 9, 2, 1.5f, 2.25f},                   // translation only
        {GR_MATRIX_SCALE, 2, 9, 1, 9, 4, 0, 2.0f, 1.0f},      // scale: off-diagonal ignored
        {GR_MATRIX_ROTATION, 0, 1, 0, -1, 0, 1, 0.25f, 0.5f}, // full 2-D transform
    };
    // The value 9 marks coefficients that the flags say to ignore, so using one would spoil the
    // result. Scale gives 0.5 * 2 + 1 = 2 and 0.25 * 4 + 0 = 1; rotation gives 1 * 0.25 + 0 = 0.25
    // and -1 * 0.5 + 1 = 0.5.
    for (const Case &c : cases) {
        // Format 0x0305 (position, normal, two sets): transform set 1 of vertex 1.
        float verts[2][10] = {};
        // Position and normal take floats 0 to 5 and set 0 takes 6 and 7, so set 1 lies at 8 and
        // 9.
        verts[1][8] = 0.5f;
        verts[1][9] = 0.25f;
        GrMatrix m = {};
        m.flags = c.flags;
        m.m[0][0] = c.m00;
        m.m[0][1] = c.m01;
        m.m[0][3] = c.m03;
        m.m[1][0] = c.m10;
        m.m[1][1] = c.m11;
        m.m[1][3] = c.m13;
        GrFvfTransformTexCoords(verts, 1, 0x0305, 1, 1, m);
        EXPECT_EQ(verts[1][8], c.u) << c.flags;
        EXPECT_EQ(verts[1][9], c.v) << c.flags;
        // Vertex 0 lies before the first vertex to change and must keep its zeros, even when the
        // matrix translates.
        EXPECT_EQ(verts[0][8], 0.0f);
    }
}

TEST(GrFvf, StreamInterleavers) {
    for (u32 sets = 1; sets <= 4; ++sets) {
        for (u32 negate = 0; negate < 2; ++negate) {
            const FvfStreamInterleaver *il = FvfFindStreamInterleaver(sets, negate);
            ASSERT_NE(il, nullptr);
            EXPECT_EQ(il->m_texCoordSets, sets);
            EXPECT_EQ(il->m_negateNormals, negate);
            const MathVec3 pos[2] = {{1, 2, 3}, {4, 5, 6}}, nrm[2] = {{0, 0, 1}, {0, 1, 0}};
            float tex[2 * 8];
            for (u32 i = 0; i < 2 * 2 * sets; ++i)
                tex[i] = (float)i;
            // Dividing by 4 gives the stride in floats, 6 + 2 * sets.
            u32 stride = GrFvfGetVertexSize(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(sets)) / 4;
            std::vector<float> out(2 * stride);
            il->Interleave(out.data(), pos, nrm, tex, 2);
            // These look at the seam between the vertices. With two sets the stride is 10: float 9
            // ends vertex 0 with texture value 3, float 10 starts vertex 1 with x = 4, float 14 is
            // its normal's y, and float 16 its first texture value, 4. The texture input therefore
            // holds all sets of one vertex together.
            EXPECT_EQ(out[stride + 0], 4.0f);
            EXPECT_EQ(out[stride + 4], negate ? -1.0f : 1.0f);
            EXPECT_EQ(out[stride + 6], (float)(2 * sets));
            EXPECT_EQ(out[stride - 1], (float)(2 * sets - 1));
        }
    }
    // Interleavers exist for one to four sets; other counts return null, so a caller must check
    // the result.
    EXPECT_EQ(FvfFindStreamInterleaver(5, 0), nullptr);
    EXPECT_EQ(FvfFindStreamInterleaver(0, 1), nullptr);
}

TEST(GrFvfDeathTest, Preconditions) {
    GrMatrix m = {};
    float buf[16] = {};
    // A failed check must end the process with code 1. The pattern matches the text of the checked
    // condition, so rewording that condition also means changing this test.
    EXPECT_EXIT(ConvertFvf(buf, 0, 0x0003, buf, 0x0001, 1, &m, 1), testing::ExitedWithCode(1),
                "!transform \\|\\| !\\(destFvf & GR_FVF_GROUP\\)");
    // Format 0x0101 has a single texture set, so index 1 is the first one out of range.
    EXPECT_EXIT(GrFvfTransformTexCoords(buf, 0, 0x0101, 1, 1, m), testing::ExitedWithCode(1),
                "texCoord < GR_FVF_TEXCOORD_COUNT\\(destFvf\\)");
}

} // namespace
