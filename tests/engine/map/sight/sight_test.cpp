// Line of sight: the solid tests against a reference clipper, the kd-tree
// build (node filling, splits, reachability of every placement), queries
// against a brute-force test of every placed solid on random segments,
// masks and prop states, and the checks that refuse damaged chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/map/sight/sight.h"
#include "engine/map/zones/zones.h"
#include "tests/engine/map/props/props_fixture.h"

namespace {

using namespace props_test;

constexpr u32 BOX4_ID = 800, BOX8_ID = 801, DOOR_ID = 802, DOOR2_ID = 803, FLAT_ID = 804, BIG_ID = 805;

// Appends raw bytes, growing the vector before copying: gcc 12's optimiser
// misreads a ranged insert at the end as writing past it.
void PutBytes(Bytes &out, const void *data, size_t bytes) {
    const size_t at = out.size();
    out.resize(at + bytes);
    if (bytes)
        memcpy(out.data() + at, data, bytes);
}

template <class T>
void Put(Bytes &out, const T &value) {
    PutBytes(out, &value, sizeof(T));
}

void Section(Bytes &out, uint8_t tag, const CArray<u8> &body) {
    out.push_back(tag);
    Put(out, body.Count());
    PutBytes(out, body.m_data, body.Count());
}

Bytes Chunk(const CArray<u8> &tree, const CArray<u8> &placements, const CArray<u8> &models) {
    Bytes out;
    Put(out, SIGHT_CHUNK_MAGIC);
    Put(out, SIGHT_CHUNK_VERSION);
    Section(out, 0, tree);
    Section(out, 1, placements);
    Section(out, 2, models);
    Section(out, 255, CArray<u8>());
    return out;
}

// Reference: the parameter range of a segment inside a convex solid, in
// double precision; false when it misses. `margin` receives how clear the
// answer is (the length of the range inside, or how far it misses).
bool ReferenceClip(const std::vector<std::array<float, 4>> &planes, const MathVec3 &a, const MathVec3 &b, double *t0,
                   double *margin) {
    double lo = 0, hi = 1;
    for (const auto &p : planes) {
        const double ta = p[0] * a.x + p[1] * a.y + p[2] * a.z + (double)p[3];
        const double tb = p[0] * b.x + p[1] * b.y + p[2] * b.z + (double)p[3];
        if (ta > 0 && tb > 0) {
            *margin = std::min(ta, tb);
            return false;
        }
        if (ta > tb)
            lo = std::max(lo, ta / (ta - tb));
        else if (tb > ta)
            hi = std::min(hi, ta / (ta - tb));
    }
    *t0 = lo;
    *margin = std::fabs(hi - lo);
    return lo <= hi;
}

TEST(SightSolid, ThinAndThickSegmentsAgainstABox) {
    const std::vector<std::array<float, 4>> box = BoxPlanes(1, 1, 2); // x, y in [-1, 1], z in [-2, 0]
    const float *planes = &box[0][0];
    struct Case {
        const char *what;
        MathVec3 a, b;
        float radius;
        u32 hit;
        float fraction;
    } cases[] = {
        {"through", {-3, 0, -1}, {3, 0, -1}, 0, 1, 1.0f / 3},
        {"beside", {-3, 2, -1}, {3, 2, -1}, 0, 0, 1},
        {"ends before", {-3, 0, -1}, {-2, 0, -1}, 0, 0, 1},
        {"ends inside", {-3, 0, -1}, {0, 0, -1}, 0, 1, 2.0f / 3},
        {"starts inside, thin", {0, 0, -1}, {3, 0, -1}, 0, 0, 1},
        {"starts inside, thick", {0, 0, -1}, {3, 0, -1}, 0.5f, 1, 0},
        {"beside within the radius", {-3, 1.4f, -1}, {3, 1.4f, -1}, 0.5f, 1, 0.25f},
        {"past the grown corner", {-3, 1, -1}, {0.5f, 4.5f, -1}, 0.5f, 0, 1},
    };
    for (const Case &c : cases) {
        float fraction = 1;
        const u32 hit = c.radius > 0 ? SightHitSolidThick(6, planes, c.a, c.b, c.radius, &fraction)
                                     : SightHitSolid(6, planes, c.a, c.b, &fraction);
        EXPECT_EQ(hit, c.hit) << c.what;
        if (hit) {
            EXPECT_NEAR(fraction, c.fraction, 1e-5) << c.what;
        }
    }
    float fraction = 1;
    EXPECT_EQ(SightHitSolidThick(0, planes, {0, 0, 0}, {1, 0, 0}, 1, &fraction), 1u);
    EXPECT_EQ(SightHitSolid(0, planes, {0, 0, 0}, {1, 0, 0}, &fraction), 0u);
    // Random segments agree with the reference wherever the answer is clear.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coord(-3, 3);
    u32 compared = 0, hits = 0;
    for (u32 i = 0; i < 4000; ++i) {
        const MathVec3 a = {coord(random), coord(random), coord(random) - 1};
        const MathVec3 b = {coord(random), coord(random), coord(random) - 1};
        double t0 = 0, margin = 0;
        const bool inside = ReferenceClip(box, a, a, &t0, &margin);
        const bool ref = ReferenceClip(box, a, b, &t0, &margin) && !inside;
        if (margin < 1e-3 || inside)
            continue;
        ++compared;
        hits += ref;
        float f = 1;
        ASSERT_EQ(SightHitSolid(6, planes, a, b, &f), ref ? 1u : 0u) << i;
        if (ref) {
            EXPECT_NEAR(f, t0, 1e-4) << i;
        }
    }
    EXPECT_GT(compared, 3000u);
    EXPECT_GT(hits, 300u);
}

class SightBuildTest : public PropsFixture {
protected:
    void SetUp() override {
        PropsFixture::SetUp();
        StoreModel(BOX4_ID, BoxModel(100, 3));       // class 0x4
        StoreModel(BOX8_ID, BoxModel(60, 4));        // class 0x8
        StoreModel(DOOR_ID, BoxModel(80, 1));        // 0xD: blocks in state 1
        StoreModel(DOOR2_ID, BoxModel(80, 2));       // 0xE: blocks in state 2
        MwModel flat = BoxModel(50, 3);
        flat.planeSets[0].planes.resize(3); // no closed solid: no corner
        StoreModel(FLAT_ID, flat);
        StoreModel(BIG_ID, BoxModel(7000, 3));
        m_map.props.present = true;
        m_map.props.names = {Name(BOX4_ID), Name(BOX8_ID), Name(DOOR_ID), Name(DOOR2_ID), Name(FLAT_ID),
                             Name(BIG_ID), Name(MODEL_NONE)};
    }

    void Add(uint16_t model, float x, float y, uint8_t flags = 0, uint8_t a = 0, uint8_t c = 0, uint8_t code = 128) {
        MapwProp p;
        p.model = model;
        p.position[0] = x;
        p.position[1] = y;
        p.angles[0] = a;
        p.angles[2] = c;
        p.scaleCode = code;
        p.flags = flags;
        m_map.props.props.push_back(p);
    }

    // Bloats and loads the props, builds the line of sight from them and
    // loads it.
    Sight *Build() {
        Props *props = Load(m_map, Bloat(m_map));
        EXPECT_NE(props, nullptr);
        m_loadedProps = props;
        CArray<u8> tree, placements, models;
        SightBuild(props, nullptr, m_rect, &tree, &placements, &models);
        m_tree = Bytes(tree.m_data, tree.m_data + tree.Count());
        const Bytes chunk = Chunk(tree, placements, models);
        Sight *sight = SightLoad(nullptr, m_rect, (u32)chunk.size(), chunk.data());
        EXPECT_NE(sight, nullptr);
        m_sights.push_back(sight);
        return sight;
    }

    void TearDown() override {
        for (Sight *sight : m_sights)
            SightDestroy(sight);
        PropsFixture::TearDown();
    }

    static constexpr u32 MODEL_NONE = 806; // never stored: no collision data
    MapwMap m_map;
    Props *m_loadedProps = nullptr;
    Bytes m_tree;
    std::vector<Sight *> m_sights;
};

struct Node {
    u32 children[2];
    float split;
    std::vector<u32> placements;
};

Node ReadNode(const Bytes &tree, u32 offset) {
    Node n;
    memcpy(n.children, &tree[offset], 8);
    memcpy(&n.split, &tree[offset + 8], 4);
    u32 count;
    memcpy(&count, &tree[offset + 12], 4);
    n.placements.resize(count);
    if (count)
        memcpy(n.placements.data(), &tree[offset + 16], 4 * count);
    return n;
}

// The placements listed anywhere in the subtree of a node.
std::vector<u32> Subtree(const Bytes &tree, u32 offset) {
    const Node n = ReadNode(tree, offset);
    std::vector<u32> out = n.placements;
    for (u32 child : n.children)
        if (child) {
            const std::vector<u32> more = Subtree(tree, child);
            out.insert(out.end(), more.begin(), more.end());
        }
    return out;
}

TEST_F(SightBuildTest, NodesFillThenSplitAndLargePlacementsStay) {
    // No placements: the root alone.
    Sight *empty = Build();
    EXPECT_EQ(m_tree.size(), 16u);
    EXPECT_EQ(empty->data->m_placements.Count(), 0u);
    EXPECT_EQ(empty->data->m_models.Count(), 0u);
    // Left out: flag 0x80, a model without planes, a model whose solid has
    // no corner. Five small ones fill the root.
    Add(0, 3000, 3000, PROP_FLAG_NO_SIGHT);
    Add(6, 3000, 3000);
    Add(4, 3000, 3000);
    for (u32 i = 0; i < 5; ++i)
        Add(0, -3000.0f + 200.0f * (float)i, -3000);
    Sight *five = Build();
    EXPECT_EQ(five->data->m_placements.Count(), 5u);
    Node root = ReadNode(m_tree, 0);
    EXPECT_EQ(root.children[0], 0u);
    EXPECT_EQ(root.placements.size(), 5u);
    EXPECT_EQ(m_tree.size(), 16u + 20u);
    // Only the box model's solids were written.
    EXPECT_EQ(five->data->m_models.Count(), 4u + 4u + 8u + 6u * 16u);
    // A sixth splits the root; a placement wider than a quarter of the map
    // stays at the root; one straddling the split is listed on both sides.
    Add(0, 3000, 3000);
    Add(5, 0, 0);
    Add(1, 0, 3000);
    Sight *split = Build();
    root = ReadNode(m_tree, 0);
    ASSERT_NE(root.children[0], 0u);
    ASSERT_NE(root.children[1], 0u);
    ASSERT_EQ(root.placements.size(), 1u);
    EXPECT_EQ(split->data->m_placements.Count(), 8u);
    u32 listed = 0;
    for (u32 child : root.children)
        for (u32 index : ReadNode(m_tree, child).placements)
            listed += split->data->m_placements[index].model == split->data->m_placements[root.placements[0]].model;
    EXPECT_EQ(listed, 0u);
    const std::vector<u32> c0 = Subtree(m_tree, root.children[0]), c1 = Subtree(m_tree, root.children[1]);
    std::vector<u32> both;
    for (u32 i : c0)
        if (std::find(c1.begin(), c1.end(), i) != c1.end() && std::find(both.begin(), both.end(), i) == both.end())
            both.push_back(i);
    EXPECT_EQ(both.size(), 1u);
}

// Random props: every placement is listed at or above every node whose
// region its bounds overlap, and queries agree with a brute-force test of
// every placed solid, thin and thick, under random masks and prop states.
TEST_F(SightBuildTest, QueriesAgreeWithBruteForce) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coord(-5800, 5800);
    std::uniform_int_distribution<int> byte(0, 255), model(0, 3);
    for (u32 i = 0; i < 160; ++i)
        Add((uint16_t)model(random), coord(random), coord(random), 0, (uint8_t)byte(random), (uint8_t)byte(random),
            (uint8_t)(60 + byte(random) / 2));
    // Clusters deep in the tree.
    for (u32 i = 0; i < 40; ++i)
        Add((uint16_t)model(random), 1000 + coord(random) / 50, 1000 + coord(random) / 50, 0, 0,
            (uint8_t)byte(random));
    for (u32 i = 0; i < m_map.props.props.size(); i += 3)
        m_map.props.ids.push_back({(uint16_t)(100 + i), (uint16_t)i});
    Sight *sight = Build();
    const SightData *data = sight->data;

    // The placements of the props, their model-space planes and their
    // world-to-model transforms, computed here in double precision.
    struct Solid {
        std::vector<std::array<float, 4>> planes;
        u32 flags;
        double inverse[3][4];
        u32 propId;
        MathRect bounds;
    };
    const u32 kindFlags[] = {4, 8, 0xD, 0xE};
    const float sizes[] = {100, 60, 80, 80};
    std::vector<Solid> solids;
    CArray<IProps::Placement> placements;
    PropsGetPlacements(m_loadedProps, &placements);
    for (const IProps::Placement &p : placements) {
        const u32 m = m_map.props.props[p.propIndex].model;
        Solid s;
        s.planes = BoxPlanes(sizes[m] / 2, sizes[m] / 2, 50);
        s.flags = kindFlags[m];
        s.propId = p.propId;
        MathVec4 rows[3];
        ModelGetTransformVectors(p.position, p.forward, p.up, p.scale, rows);
        const double r[3][4] = {{rows[0].x, rows[0].y, rows[0].z, rows[0].w},
                                {rows[1].x, rows[1].y, rows[1].z, rows[1].w},
                                {rows[2].x, rows[2].y, rows[2].z, rows[2].w}};
        const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                           r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) {
                const u32 i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
                s.inverse[i][j] = (r[i1][j1] * r[i2][j2] - r[i1][j2] * r[i2][j1]) / det;
            }
        for (u32 i = 0; i < 3; ++i)
            s.inverse[i][3] = -(s.inverse[i][0] * r[0][3] + s.inverse[i][1] * r[1][3] + s.inverse[i][2] * r[2][3]);
        s.bounds = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        const float h = sizes[m] / 2;
        for (float x : {-h, h})
            for (float y : {-h, h})
                for (float z : {-50.0f, 0.0f}) {
                    const float wx = rows[0].x * x + rows[0].y * y + rows[0].z * z + rows[0].w;
                    const float wy = rows[1].x * x + rows[1].y * y + rows[1].z * z + rows[1].w;
                    s.bounds = {std::min(s.bounds.x0, wx), std::min(s.bounds.y0, wy), std::max(s.bounds.x1, wx),
                                std::max(s.bounds.y1, wy)};
                }
        solids.push_back(s);
    }
    ASSERT_EQ(data->m_placements.Count(), solids.size());

    // Reachability: walk the tree with each node's region.
    struct Frame {
        u32 offset;
        MathRect rect;
        u32 axis;
        std::vector<u32> above;
    };
    std::vector<Frame> stack = {{0, m_rect, 0, {}}};
    u32 nodes = 0, checked = 0;
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        ++nodes;
        const Node n = ReadNode(m_tree, f.offset);
        for (u32 index : n.placements)
            f.above.push_back(index);
        // A solid's placement is the one whose transform sends the solid's
        // world position to the model origin.
        // Every point of the map lies in one leaf: a leaf whose region a
        // solid's bounds overlap must list it, or one of its ancestors.
        for (u32 s = 0; s < solids.size() && !n.children[0] && !n.children[1]; ++s) {
            const MathRect &b = solids[s].bounds;
            if (!(b.x0 < f.rect.x1 && b.x1 > f.rect.x0 && b.y0 < f.rect.y1 && b.y1 > f.rect.y0))
                continue;
            bool found = false;
            for (u32 index : f.above) {
                const StPlacement &p = data->m_placements[index];
                MathVec4 rows[3];
                const IProps::Placement &pp = placements[s];
                ModelGetTransformVectors(pp.position, pp.forward, pp.up, pp.scale, rows);
                const MathVec3 o = {rows[0].w, rows[1].w, rows[2].w};
                const float mx = p.transform[0][0] * o.x + p.transform[0][1] * o.y + p.transform[0][2] * o.z +
                                 p.transform[0][3];
                const float my = p.transform[1][0] * o.x + p.transform[1][1] * o.y + p.transform[1][2] * o.z +
                                 p.transform[1][3];
                found |= std::fabs(mx) < 0.05f && std::fabs(my) < 0.05f;
            }
            EXPECT_TRUE(found) << "placement " << s << " at node " << f.offset;
            ++checked;
        }
        const MathRect &r = f.rect;
        const float s = n.split;
        const MathRect halves[2] = {f.axis ? MathRect{r.x0, r.y0, r.x1, s} : MathRect{r.x0, r.y0, s, r.y1},
                                    f.axis ? MathRect{r.x0, s, r.x1, r.y1} : MathRect{s, r.y0, r.x1, r.y1}};
        for (u32 c = 0; c < 2; ++c)
            if (n.children[c])
                stack.push_back({n.children[c], halves[c], f.axis ^ 1, f.above});
    }
    EXPECT_GT(nodes, 20u);
    EXPECT_GE(checked, solids.size());

    // Queries against brute force.
    std::uniform_real_distribution<float> unit(0, 1), height(-80, 20);
    std::uniform_int_distribution<int> stateOf(0, 2);
    const u32 masks[] = {0, 4, 8, 12};
    std::vector<u32> states(solids.size(), 0);
    u32 blocked = 0, queries = 0;
    for (u32 round = 0; round < 3000; ++round) {
        if (round % 200 == 0)
            for (u32 s = 0; s < solids.size(); ++s)
                if (solids[s].propId != (u32)-1) {
                    states[s] = (u32)stateOf(random);
                    SightSetPropState(sight, solids[s].propId, states[s]);
                }
        // Long segments across the map and short ones in the cluster.
        MathVec3 a, b;
        if (round % 2) {
            a = {coord(random), coord(random), height(random)};
            b = {coord(random), coord(random), height(random)};
        } else {
            a = {1000 + coord(random) / 40, 1000 + coord(random) / 40, height(random)};
            b = {1000 + coord(random) / 40, 1000 + coord(random) / 40, height(random)};
        }
        const u32 mask = masks[round % 4] ? masks[round % 4] : SIGHT_QUERY_DEFAULT;
        const float radius = round % 3 == 0 ? 10.0f * unit(random) : 0.0f;
        float expect = 1;
        for (u32 s = 0; s < solids.size(); ++s) {
            const Solid &solid = solids[s];
            const u32 f = solid.flags;
            if (!(f & mask & 0xC) || ((f & 1) && states[s] != 1) || ((f & 2) && states[s] != 2))
                continue;
            auto toModel = [&](const MathVec3 &v) {
                const double(*m)[4] = solid.inverse;
                return MathVec3{(float)(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3]),
                                (float)(m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3]),
                                (float)(m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3])};
            };
            float fraction = 1;
            const u32 hit = radius > 0 ? SightHitSolidThick(6, &solid.planes[0][0], toModel(a), toModel(b), radius,
                                                            &fraction)
                                       : SightHitSolid(6, &solid.planes[0][0], toModel(a), toModel(b), &fraction);
            if (hit)
                expect = std::min(expect, fraction);
        }
        float fraction = 1;
        const u32 hit = SightQuery(sight, a, b, masks[round % 4], &fraction, radius);
        ++queries;
        blocked += hit;
        EXPECT_EQ(hit, expect < 1 ? 1u : 0u) << round;
        EXPECT_NEAR(fraction, expect, 2e-3) << round;
    }
    EXPECT_GT(blocked, queries / 10);
    EXPECT_LT(blocked, queries - queries / 10);
}

TEST_F(SightBuildTest, DoorsBlockByStateAndMasksSelectClasses) {
    Add(2, 0, 0);       // a door in state 1
    Add(1, 1000, 0);    // class 0x8 only
    m_map.props.ids = {{11, 0}};
    Sight *sight = Build();
    float fraction = 0;
    const MathVec3 a = {-200, 0, -10}, b = {200, 0, -10};
    EXPECT_EQ(SightQuery(sight, a, b, 0, &fraction, 0), 0u);
    EXPECT_EQ(fraction, 1.0f);
    SightSetPropState(sight, 11, 1);
    EXPECT_EQ(SightQuery(sight, a, b, 0, &fraction, 0), 1u);
    SightSetPropState(sight, 11, 2);
    EXPECT_EQ(SightQuery(sight, a, b, 0, &fraction, 0), 0u);
    SightSetPropState(sight, 99, 1); // no such prop: nothing
    const MathVec3 c = {800, 0, -10}, d = {1200, 0, -10};
    EXPECT_EQ(SightQuery(sight, c, d, 4, &fraction, 0), 0u);
    EXPECT_EQ(SightQuery(sight, c, d, 8, &fraction, 0), 1u);
    EXPECT_NEAR(fraction, (200 - 30.1f) / 400, 1e-3);
}

// Damaged chunks are refused: every offset and index a query follows is
// checked at load.
TEST_F(SightBuildTest, DamagedChunksAreRefused) {
    for (u32 i = 0; i < 8; ++i)
        Add(0, -3000.0f + 400.0f * (float)i, -3000);
    Build();
    ASSERT_GT(m_tree.size(), 16u);
    CArray<u8> tree, placements, models;
    SightBuild(m_loadedProps, nullptr, m_rect, &tree, &placements, &models);
    const Bytes good = Chunk(tree, placements, models);
    Sight *sight = SightLoad(nullptr, m_rect, (u32)good.size(), good.data());
    ASSERT_NE(sight, nullptr);
    SightDestroy(sight);
    const size_t treeAt = 8 + 5, placementsAt = treeAt + tree.Count() + 5, modelsAt = placementsAt + placements.Count() + 5;
    u32 child0;
    memcpy(&child0, &tree[0], 4);
    struct Case {
        const char *what;
        size_t at;
        u32 value;
    } cases[] = {
        {"magic", 0, 0},
        {"version", 4, 3},
        {"child offset back to itself", treeAt + child0 + 4, child0},
        {"child offset past the tree", treeAt + 4, tree.Count()},
        {"both children the same node", treeAt + 4, child0},
        {"child inside its parent", treeAt, 8},
        {"placement index", treeAt + child0 + 16, placements.Count() / 56},
        {"placement model offset", placementsAt, models.Count()},
        {"solid offset", modelsAt + 4, models.Count() - 4},
        {"solid plane count", modelsAt + 12, 1000},
        {"model solid count", modelsAt, 1u << 30},
    };
    for (const Case &c : cases) {
        Bytes bad = good;
        memcpy(&bad[c.at], &c.value, 4);
        EXPECT_EQ(SightLoad(nullptr, m_rect, (u32)bad.size(), bad.data()), nullptr) << c.what;
    }
    Bytes odd = good;
    odd[8 + 5 + tree.Count() + 1] = (uint8_t)(placements.Count() - 1); // placement section not whole records
    EXPECT_EQ(SightLoad(nullptr, m_rect, (u32)odd.size(), odd.data()), nullptr);
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(SightLoad(nullptr, m_rect, (u32)n, n ? good.data() : nullptr), nullptr) << n;
}

} // namespace

// The line of sight of written ground cover: the plants of levels 1 to 4
// whose models have a radius are placed in the tree, each with its model,
// exactly the plants the ground cover exports.
TEST_F(SightBuildTest, GroundCoverPlantsArePlaced) {
    constexpr u32 TREE_ID = 810, GRASS_ID = 811;
    MwModel tree = BoxModel(60, 3);
    tree.skeleton.cylinders = {MwCylinder{1, 40, 300, 0}}; // a radius of 40 and a height of 300
    StoreModel(TREE_ID, tree);
    StoreModel(GRASS_ID, BoxModel(10, 3, 5));
    MapwZones written;
    MapwZonesDef def;
    MapwZonesLayer trees;
    trees.spacing = 100; // level 4
    trees.models = {Name(TREE_ID)};
    MapwZonesLayer grass;
    grass.spacing = 5; // level 0: never an obstacle of the sight
    grass.models = {Name(GRASS_ID)};
    def.layers = {trees, grass};
    written.defs = {def};
    MapwZone zone;
    zone.def = 1;
    zone.waterCode = 32800;
    zone.points = MapwZonesRect(-3072, -3072, 3072, 3072);
    written.zones = {zone};
    const Bytes stripped = MapwZonesChunk(written);
    CArray<u8> bloated;
    ASSERT_EQ(ZonesBloat(m_rect, 0, (u32)stripped.size(), stripped.data(), &bloated), 1u);
    const std::u16string deps = MultiString(MapwZonesNames(written));
    ZonesData *zones = ZonesLoad(m_rect, 0, bloated.Count(), bloated.m_data, deps.c_str());
    ASSERT_NE(zones, nullptr);
    CArray<IZones::PlacementInfo> exported;
    ZonesGetPlacements(zones, 1, 1, &exported);
    // 4 x 4 cells of 1536 units, five trees each, less the slots the jitter
    // pushes out of the zone.
    EXPECT_EQ(exported.Count(), 4u * 4u * 5u - 4u - 4u);
    for (const IZones::PlacementInfo &p : exported)
        EXPECT_EQ(p.radius, 40.0f);
    CArray<u8> treeBytes, placements, models;
    SightBuild(nullptr, zones, m_rect, &treeBytes, &placements, &models);
    EXPECT_EQ(placements.Count() / sizeof(StPlacement), exported.Count());
    for (u32 i = 0; i < placements.Count() / sizeof(StPlacement); ++i) {
        StPlacement p;
        memcpy(&p, placements.m_data + i * sizeof(StPlacement), sizeof(p));
        EXPECT_EQ(p.propId, (u32)-1);
        EXPECT_LT(p.model, models.Count());
    }
    ZonesDestroy(zones);
}
