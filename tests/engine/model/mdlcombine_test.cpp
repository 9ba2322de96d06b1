// The model combination: part files made by the model writer for one
// composited skeleton, loaded from a test archive and combined; the result
// is checked against the parts (triangles, welded borders, trimmed
// skeleton) and its pieces against worked examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "engine/gr/grfvf.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlcombine.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "tests/support/model_archive_fixture.h"

namespace mdlcombine_test {

namespace {

constexpr u32 SIGNATURE = 0x5157, VIS_SIGNATURE = 0x77;
constexpr u32 SKELETON_ID = 700, TORSO_ID = 701, HEAD_ID = 702, ARM_L_ID = 703, ARM_R_ID = 704, LEGS_ID = 705;

// root; spine, child of root; head and both arms, children of the spine;
// legs, child of root; a tail on the root that no part uses.
std::vector<MwCompositeBone> CharacterBones() {
    return {{0, {}}, {1, {0, 2, 0}}, {2, {0, 16, 0}}, {2, {-8, 14, 0}}, {2, {8, 14, 0}}, {1, {0, 0, 0}}, {1, {0, -2, 0}}};
}

struct PartSpec {
    u32 id;
    MwCompositePartDesc desc;
};

// The five parts: torso, legs and arms in material 0, the head in
// material 1; the torso's bottom edge meets the legs (seam 1), its top edge
// the head (seam 2).
std::vector<PartSpec> CharacterParts(bool effects) {
    MwCompositePartDesc torso{-8, 0, 8, 16, 2, 1, 1, 2, 0, false, false};
    MwCompositePartDesc head{-8, 16, 8, 24, 2, 2, 2, 0, 1, false, false};
    MwCompositePartDesc armL{-16, 4, -8, 14, 1, 3, 0, 0, 0, false, false};
    MwCompositePartDesc armR{8, 4, 16, 14, 1, 4, 0, 0, 0, false, false};
    MwCompositePartDesc legs{-8, -16, 8, 0, 2, 5, 0, 1, 0, effects, effects};
    return {{TORSO_ID, torso}, {HEAD_ID, head}, {ARM_L_ID, armL}, {ARM_R_ID, armR}, {LEGS_ID, legs}};
}

using Triangle = std::array<float, 9>;

// The level-0 triangles of every submodel as position triples.
std::vector<Triangle> Triangles(const CModelGeom *g) {
    std::vector<Triangle> out;
    for (u32 i = 0; i < g->m_geoCount; ++i) {
        const ModelSubmodel &s = g->m_submodels[i];
        for (u32 t = 0; t + 2 < s.indexCount[0]; t += 3) {
            Triangle tri;
            for (u32 k = 0; k < 3; ++k) {
                u16 index;
                memcpy(&index, s.indices[0] + t + k, 2);
                memcpy(&tri[3 * k], s.vertices + (size_t)index * s.vertexSize, 12);
            }
            out.push_back(tri);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

u32 GroupOf(const ModelSubmodel &s, u32 v) {
    u32 g;
    memcpy(&g, s.vertices + (size_t)v * s.vertexSize + 12, 4);
    return g;
}

// The bones (world transform slots) of a submodel's group.
std::vector<u32> GroupSlots(const ModelSubmodel &s, u32 group) {
    u32 at = 0;
    for (u32 g = 0; g < group; ++g)
        at += ModelSubmodelGroupValue(s, g);
    std::vector<u32> slots;
    for (u32 k = 0; k < ModelSubmodelGroupValue(s, group); ++k)
        slots.push_back(ModelSubmodelGroupData(s, at + k));
    return slots;
}

// Each kept bone's parent (new index, -1 for none) as the pose's stack
// unwinds it with the pop counts.
std::vector<i32> ParentsFromPops(const ModelBoneHeader *bones, u32 count, u32 *finalDepth) {
    std::vector<i32> stack, parents;
    for (u32 i = 0; i < count; ++i) {
        u32 pop = bones[i].flags & MDL_COMBINE_POP_MASK;
        EXPECT_LE(pop, stack.size()) << "bone " << i;
        pop = std::min<u32>(pop, (u32)stack.size());
        stack.resize(stack.size() - pop);
        parents.push_back(stack.empty() ? -1 : stack.back());
        stack.push_back((i32)i);
    }
    *finalDepth = (u32)stack.size();
    return parents;
}

class ModelCombine : public ModelArchiveFixture {
protected:
    void TearDown() override {
        for (CModelData *data : m_private)
            IModelDataDestroy(data);
        ModelArchiveFixture::TearDown();
    }

    void StoreCharacter(bool effects) {
        StoreModel(SKELETON_ID, MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE));
        for (const PartSpec &p : CharacterParts(effects))
            StoreModel(p.id, MwCompositePart(p.desc, SIGNATURE, VIS_SIGNATURE, {u"@a", u"@b"}));
    }

    // A private copy of a loaded skeleton, as an instance has.
    CModelSkel *Skeleton(u32 id) {
        CModelSkel *loaded = nullptr;
        ModelLoadFile(Name(id).c_str(), nullptr, &loaded, nullptr);
        EXPECT_TRUE(loaded && loaded->m_sequences.m_count);
        CModelSkel *copy = IModelSkelCopy(loaded);
        m_private.push_back(copy);
        return copy;
    }
    CModelGeom *Part(u32 id) {
        CModelGeom *part = nullptr;
        ModelLoadFile(Name(id).c_str(), &part, nullptr, nullptr);
        EXPECT_TRUE(part && (part->m_geoCount || part->m_cloudCount));
        return part;
    }
    CModelGeom *Combine(CModelSkel *skel, const std::vector<CModelGeom *> &parts, std::vector<u32> *words = nullptr,
                        u32 geometryFlags = 0, const HGrTexture *blits = nullptr) {
        CModelGeom *target = IModelGeomCreateEmpty();
        m_private.push_back(target);
        target->m_geometryFlags = geometryFlags;
        std::vector<u32> w(parts.size(), 0xEEEE);
        MdlCombineModels(target, (u32)parts.size(), parts.data(), skel, blits, w.data());
        if (words)
            *words = w;
        return target;
    }

    std::vector<CModelData *> m_private;
};

TEST_F(ModelCombine, FivePartsDrawTheirTrianglesWeldTheirBordersAndTrimTheSkeleton) {
    StoreCharacter(true);
    CModelSkel *skel = Skeleton(SKELETON_ID);
    std::vector<CModelGeom *> parts;
    std::vector<Triangle> expected;
    for (const PartSpec &p : CharacterParts(true)) {
        parts.push_back(Part(p.id));
        const std::vector<Triangle> t = Triangles(parts.back());
        expected.insert(expected.end(), t.begin(), t.end());
    }
    std::sort(expected.begin(), expected.end());
    std::vector<u32> words;
    CModelGeom *g = Combine(skel, parts, &words);

    EXPECT_EQ(Triangles(g), expected) << "exactly the parts' triangles";
    // The legs' cloud and cloth make their material a particle material:
    // a material without a submodel.
    ASSERT_EQ(g->m_geoCount, 2u) << "one submodel per material with vertices";
    EXPECT_EQ(g->m_mtlCount, 3u);
    EXPECT_EQ(g->m_textureNames.names.m_count, 2u);
    EXPECT_EQ(words, std::vector<u32>(5, 0u));
    EXPECT_EQ(g->m_headerWords[0], SIGNATURE);

    // Material 0: torso 9 + arms 6 + 6 + legs 9 vertices, the three points
    // of the torso-legs border welded; the head keeps its own copies of
    // the torso-head border, at the same places.
    const ModelSubmodel &body = g->m_submodels[0], &head = g->m_submodels[1];
    EXPECT_EQ(body.vertexCount, 27u);
    EXPECT_EQ(head.vertexCount, 9u);
    // Slots: spine 0, head 1, left arm 2, right arm 3, legs 4.
    for (u32 v = 0; v < body.vertexCount; ++v) {
        float p[3];
        memcpy(p, body.vertices + (size_t)v * body.vertexSize, 12);
        std::vector<u32> slots = GroupSlots(body, GroupOf(body, v));
        if (p[1] == 0 && p[0] >= -8 && p[0] <= 8) {
            EXPECT_EQ(slots, (std::vector<u32>{0, 4})) << "torso-legs border skinned by both sides";
        } else if (p[1] == 16 && p[0] >= -8 && p[0] <= 8) {
            EXPECT_EQ(slots, (std::vector<u32>{0, 1})) << "torso-head border";
        }
    }
    for (u32 v = 0; v < head.vertexCount; ++v) {
        float p[3];
        memcpy(p, head.vertices + (size_t)v * head.vertexSize, 12);
        EXPECT_EQ(GroupSlots(head, GroupOf(head, v)), p[1] == 16 ? (std::vector<u32>{0, 1}) : std::vector<u32>{1});
    }

    // The skeleton: the tail goes; root, spine, head, arms, legs stay with
    // their parents rebuilt from the pop counts.
    ASSERT_EQ(skel->m_bones.m_count, 6u);
    u32 depth = 0;
    EXPECT_EQ(ParentsFromPops(skel->m_bones.m_data, 6, &depth), (std::vector<i32>{-1, 0, 1, 1, 1, 0}));
    EXPECT_EQ(depth, 2u);
    EXPECT_EQ(skel->m_animWord & 0xFF, 2u) << "the final pop count";
    EXPECT_EQ(skel->m_bones[0].flags & MDL_COMBINE_NO_TRANSFORM, MDL_COMBINE_NO_TRANSFORM);
    for (u32 b = 1; b < 6; ++b)
        EXPECT_EQ(skel->m_bones[b].flags & MDL_COMBINE_NO_TRANSFORM, 0u) << b;

    // The legs' cloud and emitter: the cloud on the legs' slot, the emitter
    // on an action point of the legs bone, the cloth's bones as slots.
    ASSERT_EQ(g->m_cloudCount, 1u);
    i32 cloudBone;
    memcpy(&cloudBone, g->m_sClouds.m_data + MDL_CLOUD_OFS_BONE, 4);
    EXPECT_EQ(cloudBone, 4);
    ASSERT_EQ(skel->m_actionPoints.m_count, 1u);
    EXPECT_EQ(skel->m_actionPoints[0].bone, 5u) << "bones of the action points keep the skeleton's numbers";
    EXPECT_EQ((skel->m_bones[5].flags >> MDL_COMBINE_POINTS_SHIFT) & 0x1F, 1u);
    ASSERT_EQ(Count(g->m_cloths), 1u);
    const u8 *cloth = ModelRecordAt(g->m_cloths, 0);
    u32 clothBone;
    memcpy(&clothBone, cloth + MDL_CLOTH_HEADER_BYTES + 4, 4);
    EXPECT_EQ(clothBone, 4u);
    EXPECT_EQ(g->m_transformCount, 0u) << "nothing in world space";
}

TEST_F(ModelCombine, PartsMergeByMaterialVisibilityGroupAndSignature) {
    StoreModel(SKELETON_ID, MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE));
    struct Case {
        const char *what;
        std::function<void(MwModel &first, MwModel &second)> change;
        u32 submodels, materials, textures;
        std::vector<u32> words;
    };
    const Case cases[] = {
        {"same material", [](MwModel &, MwModel &) {}, 1, 1, 1, {0, 0}},
        {"other visibility group",
         [](MwModel &a, MwModel &) { a.geometry.visGroups = {{}, {{0, 0}}}; }, 2, 2, 1, {0, 0}},
        {"other signature",
         [](MwModel &, MwModel &b) {
             b.geometry.word12 = 1;
             b.geometry.classFlags = 0x40;
             b.geometry.submodels[0].material = 1;
         },
         1, 1, 1, {0, 0}},
        {"names differing in case",
         [](MwModel &, MwModel &b) { b.textureNames = {u"@A", u"@B"}; }, 1, 1, 1, {0, 0}},
        {"file flags reported",
         [](MwModel &a, MwModel &) { a.geometry.classFlags = 0x40; }, 1, 1, 1, {0x40, 0}},
        {"other material", [](MwModel &, MwModel &b) { b.geometry.submodels[0].material = 1; }, 2, 2, 2, {0, 0}},
    };
    u32 id = 720;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MwModel a = MwCompositePart({0, 0, 8, 8, 1, 1, 0, 0, 0, false, false}, SIGNATURE, VIS_SIGNATURE, {u"@a", u"@b"});
        MwModel b = MwCompositePart({8, 0, 16, 8, 1, 3, 0, 0, 0, false, false}, SIGNATURE, VIS_SIGNATURE, {u"@a", u"@b"});
        c.change(a, b);
        StoreModel(id, a);
        StoreModel(id + 1, b);
        std::vector<u32> words;
        CModelGeom *g = Combine(Skeleton(SKELETON_ID), {Part(id), Part(id + 1)}, &words);
        EXPECT_EQ(g->m_geoCount, c.submodels);
        EXPECT_EQ(g->m_mtlCount, c.materials);
        EXPECT_EQ(g->m_textureNames.names.m_count, c.textures);
        EXPECT_EQ(words, c.words);
        id += 2;
    }
}

TEST_F(ModelCombine, RunsSeamsAndTextureCoordinates) {
    StoreModel(SKELETON_ID, MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE));
    // Ten vertices in a row, groups 0,0,0,1,1,0,0,0,0,0 (bones 1 and 3): the
    // result holds 0, 1, 2, 5 .. 9 (group 0, made first), then 3 and 4.
    MwModel runs = MwCompositePart({0, 0, 64, 8, 1, 1, 0, 0, 0, false, false}, SIGNATURE, VIS_SIGNATURE, {u"@a"});
    MwSubmodel &s = runs.geometry.submodels[0];
    s.positions.clear();
    s.texCoords[0].clear();
    for (u32 v = 0; v < 10; ++v) {
        s.positions.push_back({(float)v, (float)(v % 2), 0});
        s.texCoords[0].push_back({0, 0});
    }
    s.normals.assign(10, MwVec3{0, 0, -1});
    s.indices = {0, 1, 2, 2, 3, 4, 4, 5, 6, 7, 8, 9, 3, 8, 1};
    s.groupValues = {1, 1};
    s.groupData = {1, 3};
    StoreModel(730, runs);
    CModelGeom *part = Part(730);
    ASSERT_EQ(part->m_submodels[0].vertexCount, 10u);
    const u32 groups[10] = {0, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    ModelSubmodel &ps = part->m_submodels[0];
    for (u32 v = 0; v < 10; ++v)
        memcpy((u8 *)ps.vertices + (size_t)v * ps.vertexSize + 12, &groups[v], 4);
    CModelGeom *g = Combine(Skeleton(SKELETON_ID), {part});
    ASSERT_EQ(g->m_geoCount, 1u);
    const ModelSubmodel &r = g->m_submodels[0];
    const u32 order[10] = {0, 1, 2, 5, 6, 7, 8, 9, 3, 4};
    for (u32 v = 0; v < 10; ++v)
        EXPECT_EQ(memcmp(r.vertices + (size_t)v * r.vertexSize, ps.vertices + (size_t)order[v] * ps.vertexSize, 12), 0)
            << v;
    EXPECT_EQ(Triangles(g), Triangles(part));

    // A shared border: coordinates within 1/256 weld, 0.01 apart stay two
    // vertices at the first copy's place and normal.
    struct Case {
        float du;
        u32 vertices;
    };
    u32 id = 731;
    for (const Case &c : {Case{0.003f, 10}, Case{0.01f, 12}}) {
        SCOPED_TRACE(c.du);
        MwModel below = MwCompositePart({0, 0, 8, 8, 1, 1, 0, 5, 0, false, false}, SIGNATURE, VIS_SIGNATURE, {u"@a"});
        MwModel above = MwCompositePart({0, 8, 8, 16, 1, 3, 5, 0, 0, false, false}, SIGNATURE, VIS_SIGNATURE, {u"@a"});
        for (auto &uv : above.geometry.submodels[0].texCoords[0])
            uv[0] += c.du;
        above.geometry.submodels[0].normals[0] = {0, 1, 0}; // a border copy with its own normal
        StoreModel(id, below);
        StoreModel(id + 1, above);
        CModelGeom *w = Combine(Skeleton(SKELETON_ID), {Part(id), Part(id + 1)});
        ASSERT_EQ(w->m_geoCount, 1u);
        const ModelSubmodel &m = w->m_submodels[0];
        EXPECT_EQ(m.vertexCount, c.vertices);
        for (u32 v = 0; v < m.vertexCount; ++v) {
            float n[3];
            memcpy(n, m.vertices + (size_t)v * m.vertexSize + 16, 12);
            EXPECT_EQ(n[1], 0.0f) << "every copy takes the first copy's normal";
        }
        id += 2;
    }
}

TEST_F(ModelCombine, ActionPointsDeformersAndTextureAnimations) {
    MwModel skeleton = MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE);
    // A skeleton action point on the head (bone 2) and an emitter on the
    // legs (bone 5): the skeleton's comes first and the emitter's map entry
    // names the second definition. A deformer list names the tail (dropped)
    // and the legs.
    skeleton.skeleton.actionPoints = {{77, {1, 2, 3}, 2, 1}};
    skeleton.skeleton.visTracks = {MwVisTrack()};
    MwDeformerList deformers;
    deformers.bones = {7, 6};
    skeleton.skeleton.deformerLists = {deformers};
    MwTexAnim kept, dropped;
    kept.hash = 0x1111;
    dropped.hash = 0x2222;
    skeleton.skeleton.texAnims = {dropped, kept};
    StoreModel(SKELETON_ID, skeleton);
    MwModel legs = MwCompositePart({-8, -16, 8, 0, 1, 5, 0, 0, 0, false, true}, SIGNATURE, VIS_SIGNATURE, {u"@a"});
    legs.geometry.materials[0].textures[0].transformHash = 0x1111;
    StoreModel(740, legs);
    CModelSkel *skel = Skeleton(SKELETON_ID);
    CModelGeom *g = Combine(skel, {Part(740)});

    ASSERT_EQ(skel->m_actionPoints.m_count, 2u);
    EXPECT_EQ(skel->m_actionPoints[0].id, 77u);
    EXPECT_EQ(skel->m_actionPoints[1].bone, 5u);
    u32 point;
    memcpy(&point, g->m_sClouds.m_data + MDL_CLOUD_BYTES + MDL_EMITTER_OFS_ACTION_POINT, 4);
    EXPECT_EQ(point, 1u);
    // Kept: root, spine, head (action point only), legs.
    ASSERT_EQ(skel->m_bones.m_count, 4u);
    EXPECT_EQ(skel->m_bones[2].flags, MDL_COMBINE_NO_TRANSFORM | (1u << MDL_COMBINE_POINTS_SHIFT) | 0u);
    u32 word[2];
    memcpy(word, ModelRecordAt(skel->m_deformerLists, 0) + 16, 8);
    EXPECT_EQ(word[0], 0u) << "the tail drives nothing";
    EXPECT_EQ(word[1], 4u) << "the legs are the fourth kept bone";
    // The head's action point is switched by visibility track 0.
    ASSERT_EQ(Count(g->m_visGroups), 1u);
    const u8 *list = ModelRecordAt(g->m_visGroups, 0);
    u32 entry[3];
    memcpy(entry, list, 12);
    EXPECT_EQ(entry[0], 1u);
    EXPECT_EQ(entry[1], 3u);
    EXPECT_EQ(entry[2], 0u);
    ASSERT_EQ(skel->m_texAnimHeaders.m_count, MDL_TEX_ANIM_HEADER_BYTES);
    u32 hash;
    memcpy(&hash, skel->m_texAnimHeaders.m_data + MDL_TEX_ANIM_OFS_HASH, 4);
    EXPECT_EQ(hash, 0x1111u);
    EXPECT_EQ(skel->m_parent->m_texAnimHeaders.m_count, 2 * MDL_TEX_ANIM_HEADER_BYTES) << "the loaded one keeps both";
}

TEST_F(ModelCombine, BlitSlotsShareTheirFirstPathAndNeedTheirTexture) {
    StoreModel(SKELETON_ID, MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE));
    // File address codes: 3 draws from blit slot 2, 4 from slot 3, 0x24
    // from slot 3 with its second texture.
    auto part = [](float x, uint8_t address, const char16_t *texture) {
        MwModel m = MwCompositePart({x, 0, x + 8, 8, 1, 1, 0, 0, 0, false, false}, SIGNATURE, VIS_SIGNATURE, {texture});
        m.geometry.textureVariant = 1;
        m.geometry.materials[0].textures[0].addressMode = address;
        return m;
    };
    StoreModel(750, part(0, 4, u"@first"));
    StoreModel(751, part(8, 0x24, u"@second"));
    StoreModel(752, part(16, 3, u"@third"));
    CModelGeom *g = Combine(Skeleton(SKELETON_ID), {Part(750), Part(751)});
    ASSERT_EQ(g->m_textureNames.names.m_count, 1u);
    EXPECT_EQ(std::u16string(g->m_textureNames.names[0]), u"@first") << "slot 3 keeps the first part's path";
    EXPECT_EQ(g->m_mtlCount, 1u);
    EXPECT_EQ(g->m_texVariant, 1u) << "one blit slot used";
    EXPECT_EQ(g->m_texArrays[MODEL_TEX_ADDRESS][0], 3u) << "the second-texture bit is dropped";
    EXPECT_EQ(g->m_texArrays[MODEL_TEX_RESERVED][0], 0u);

    // Under geometry flag 0x10 a material on a blit slot whose instance
    // texture is missing is left out with its objects. The combination only
    // asks whether a slot has a texture, so a stand-in handle serves.
    HGrTexture blits[6] = {};
    struct Case {
        bool texture;
        u32 submodels;
    };
    for (const Case &c : {Case{false, 0}, Case{true, 1}}) {
        blits[2] = c.texture ? reinterpret_cast<HGrTexture>(&blits) : nullptr;
        CModelGeom *h = Combine(Skeleton(SKELETON_ID), {Part(752)}, nullptr, MODEL_GEOMETRY_FLAG_CHANGED, blits);
        EXPECT_EQ(h->m_geoCount, c.submodels) << c.texture;
    }
}

TEST_F(ModelCombine, CloudsKeepWorldAndRootBonesAndEmittersFollowTheirActionPoints) {
    StoreModel(SKELETON_ID, MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE));
    MwModel m = MwCompositePart({0, 0, 8, 8, 1, 1, 0, 0, 0, false, false}, SIGNATURE, VIS_SIGNATURE, {u"@a"});
    MwGeometry &geo = m.geometry;
    geo.clouds.resize(3);
    geo.clouds[0].bone = -1;
    geo.clouds[0].emitters = 2;
    geo.clouds[1].bone = 0;
    geo.clouds[2].bone = 3;
    for (MwCloud &cloud : geo.clouds)
        cloud.material = 1;
    geo.emitters.resize(4);
    const i32 emitterBones[4] = {5, 3, 4, 2}; // cloud 0: 5, 3; cloud 1: 4; cloud 2: 2
    for (u32 e = 0; e < 4; ++e) {
        geo.emitters[e].bone = emitterBones[e];
        geo.emitters[e].offset = {(float)e, 0, 0};
    }
    StoreModel(760, m);
    CModelSkel *skel = Skeleton(SKELETON_ID);
    CModelGeom *g = Combine(skel, {Part(760)});
    ASSERT_EQ(g->m_cloudCount, 3u);
    const i32 bones[3] = {-1, 0, 1}; // world space, the root, bone 3's slot
    for (u32 c = 0; c < 3; ++c) {
        i32 bone;
        memcpy(&bone, g->m_sClouds.m_data + c * MDL_CLOUD_BYTES + MDL_CLOUD_OFS_BONE, 4);
        EXPECT_EQ(bone, bones[c]) << c;
    }
    EXPECT_EQ(g->m_transformCount, 2u) << "a cloud in world space: the count of world transform slots";
    // Action points by bone: 2, 3, 4, 5; the emitters follow them and still
    // name their own cloud and their place in it.
    ASSERT_EQ(g->m_emitterCount, 4u);
    const u32 offsets[4] = {3, 1, 2, 0}, clouds[4] = {2, 0, 1, 0}, places[4] = {0, 0, 0, 1};
    for (u32 k = 0; k < 4; ++k) {
        const u8 *e = g->m_sClouds.m_data + 3 * MDL_CLOUD_BYTES + k * MDL_EMITTER_BYTES;
        float x;
        u32 point;
        memcpy(&x, e + MDL_EMITTER_OFS_OFFSET, 4);
        memcpy(&point, e + MDL_EMITTER_OFS_ACTION_POINT, 4);
        EXPECT_EQ(x, (float)offsets[k]) << k;
        EXPECT_EQ(point, k);
        EXPECT_EQ(skel->m_actionPoints[k].bone, 2 + k);
        EXPECT_EQ(g->m_emitterCloud[k], clouds[k]) << k;
        EXPECT_EQ(g->m_emitterIndexInCloud[k], places[k]) << k;
    }
}

// What a part holds that the combination cannot use is left out with a log
// line; the rest of the part, and the other parts, still combine.
TEST_F(ModelCombine, UnusablePartDataIsLeftOutWithALogLine) {
    StoreModel(SKELETON_ID, MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE));
    struct Case {
        const char *what;
        std::function<void(MwModel &)> change;
        u32 triangles; // the first part's 4, with the second's 4 when it is kept
        const char16_t *logged;
    };
    const Case cases[] = {
        {"a bone beyond the skeleton", [](MwModel &m) { m.geometry.submodels[0].groupData = {9}; }, 4,
         u"a submodel it cannot skin"},
        {"five bones in a group",
         [](MwModel &m) {
             m.geometry.submodels[0].groupValues = {5};
             m.geometry.submodels[0].groupData = {1, 2, 3, 4, 5};
         },
         4, u"a submodel it cannot skin"},
        {"no group index", [](MwModel &m) { m.geometry.skinned = false; }, 4, u"a submodel it cannot skin"},
        {"a light", [](MwModel &m) { m.geometry.lights.resize(1); }, 8, u"its lights"},
        {"a cloud emitter in world space",
         [](MwModel &m) {
             m.geometry.clouds.resize(1);
             m.geometry.emitters.resize(1);
         },
         8, u"a cloud on a bone the skeleton lacks"},
    };
    StoreModel(770, MwCompositePart({-8, 0, 8, 8, 1, 1, 0, 0, 0, false, false}, SIGNATURE, VIS_SIGNATURE, {u"@a"}));
    u32 id = 771;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Logged().clear();
        MwModel m = MwCompositePart({-8, 8, 8, 16, 1, 2, 0, 0, 1, false, false}, SIGNATURE, VIS_SIGNATURE, {u"@a"});
        c.change(m);
        StoreModel(id, m);
        CModelGeom *g = Combine(Skeleton(SKELETON_ID), {Part(770), Part(id)});
        EXPECT_EQ(g->m_geoCount, 1u) << "both parts draw with one material";
        EXPECT_EQ(LogCount(c.logged), 1u);
        EXPECT_EQ(Triangles(g).size(), c.triangles);
        ++id;
    }
}

// Materials from material files merge by their file and layers, as the
// standard ones do: parts naming the same file at the same place in their
// lists share one material, at different places they get one each (with one
// file entry); they follow the standard materials in the result, and their
// layers, constants and texture transforms read back as the parts gave them.
TEST_F(ModelCombine, MaterialFileMaterialsMergeAndFollowTheStandardOnes) {
    MwModel skeleton = MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE);
    MwTexAnim kept, dropped;
    kept.hash = 0x1111;
    dropped.hash = 0x2222;
    skeleton.skeleton.texAnims = {dropped, kept};
    StoreModel(SKELETON_ID, skeleton);
    // A part drawn with material 2, its first material-file material.
    auto part = [](float x, std::vector<std::u16string> files, uint8_t nameIndex, u32 material) {
        MwModel m = MwCompositePart({x, 0, x + 8, 8, 1, 1, 0, 0, 0, false, false}, SIGNATURE, VIS_SIGNATURE,
                                    {u"@a", u"@b"});
        m.binaryMaterialNames = files;
        MwBinaryMaterial binary;
        binary.flags = 0x11;
        binary.nameIndex = nameIndex;
        binary.nameHash = 0xC0105;
        binary.layers = {{0x4, 1, 0}};
        binary.constants = {{0x3, 0x51, "mdlTestScalar"}};
        binary.transforms = {{0, 0x1111}};
        m.geometry.binaryMaterials = {binary};
        m.geometry.submodels[0].material = material;
        return m;
    };
    StoreModel(780, part(0, {u"@m1"}, 0, 2));
    StoreModel(781, part(8, {u"@m2", u"@M1"}, 1, 2)); // the same file, second in its list
    StoreModel(782, part(16, {u"@m1"}, 0, 2));         // the same as the first part
    StoreModel(783, part(24, {u"@m1"}, 0, 0));         // a standard material, met last
    CModelSkel *skel = Skeleton(SKELETON_ID);
    std::vector<CModelGeom *> parts = {Part(780), Part(781), Part(782), Part(783)};
    CModelGeom *g = Combine(skel, parts);

    EXPECT_EQ(g->m_mtlCount, 1u);
    ASSERT_EQ(g->m_binaryMtlCount, 2u);
    ASSERT_EQ(g->m_binaryNames.names.m_count, 1u) << "one file entry, its case ignored";
    EXPECT_EQ(std::u16string(g->m_binaryNames.names[0]), u"@m1");
    ASSERT_EQ(g->m_geoCount, 3u);
    const ModelSubmodel *s = g->m_submodels.m_data;
    EXPECT_EQ(s[0].material, 1u) << "the first and third parts, after the standard material";
    EXPECT_EQ(s[0].vertexCount, 2 * parts[0]->m_submodels[0].vertexCount);
    EXPECT_EQ(s[1].material, 2u);
    EXPECT_EQ(s[2].material, 0u) << "the standard material comes first";
    std::vector<Triangle> expected;
    for (CModelGeom *p : parts) {
        const std::vector<Triangle> t = Triangles(p);
        expected.insert(expected.end(), t.begin(), t.end());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Triangles(g), expected);

    for (u32 j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        ModelBinaryMaterial b;
        IModelBinaryMaterial(g, j, &b);
        EXPECT_EQ(b.nameIndex, 0u);
        EXPECT_EQ(b.firstLayer, j);
        EXPECT_EQ(b.layerCount, 1u);
        EXPECT_EQ(b.firstConst, j);
        EXPECT_EQ(b.endConst, j + 1);
        EXPECT_EQ(b.firstTransform, j);
        EXPECT_EQ(b.transformCount, 1u);
        u32 colorHash;
        memcpy(&colorHash, IModelBinaryRecord(g, j) + 2, 4);
        EXPECT_EQ(colorHash, 0xC0105u);
        EXPECT_EQ(IModelBinaryRecord(g, j)[0], 0x11u);
        u32 pathWord, slotWord;
        IModelBinaryLayer(g, j, &pathWord, &slotWord);
        ASSERT_LT(pathWord & 0x7F, g->m_textureNames.names.m_count);
        EXPECT_EQ(std::u16string(g->m_textureNames.names[pathWord & 0x7F]), u"@b");
        EXPECT_EQ(slotWord, 6u) << "no blit slot";
        EXPECT_EQ(IModelBinaryLayerFlags(g, j), 0x4u);
        u32 flags, hash;
        const char *name;
        IModelBinaryConstant(g, j, &flags, &hash, &name);
        EXPECT_EQ(flags, 0x3u);
        EXPECT_EQ(hash, 0x51u);
        EXPECT_STREQ(name, "mdlTestScalar");
        IModelBinaryTransform(g, j, &flags, &hash);
        EXPECT_EQ(hash, 0x1111u);
    }
    // The texture animation only a material file's transform names stays.
    ASSERT_EQ(skel->m_texAnimHeaders.m_count, MDL_TEX_ANIM_HEADER_BYTES);
    u32 hash;
    memcpy(&hash, skel->m_texAnimHeaders.m_data + MDL_TEX_ANIM_OFS_HASH, 4);
    EXPECT_EQ(hash, 0x1111u);

    // With a texture variant a layer keeps its blit slot (without the
    // second-texture bit) and the slot counts in the variant.
    MwModel blit = part(0, {u"@m1"}, 0, 2);
    blit.geometry.textureVariant = 1;
    blit.geometry.binaryMaterials[0].layers[0].addressMode = 0x24; // slot 3, its second texture
    StoreModel(784, blit);
    CModelGeom *v = Combine(Skeleton(SKELETON_ID), {Part(784)});
    ASSERT_EQ(v->m_binaryMtlCount, 1u);
    EXPECT_EQ(v->m_texVariant, 1u);
    u32 pathWord, slotWord;
    IModelBinaryLayer(v, 0, &pathWord, &slotWord);
    EXPECT_EQ(slotWord, 3u);
    EXPECT_EQ(std::u16string(v->m_textureNames.names[pathWord & 0x7F]), u"@b");
}

// A combined model whose composited skeleton plays the sequences of a lineage
// skeleton: the lineage file is loaded once and shared, so the combination
// rewrites a private copy of it to the kept bones. Its sequence then poses
// the combined model as a skeleton whose own tracks are the lineage's does,
// and the loaded lineage skeleton stays as its file has it.
class ModelCombineInstance : public ModelCombine {
protected:
    void SetUp() override {
        ModelCombine::SetUp();
        IModelResetForTests();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetForTests();
        ModelCombine::TearDown();
    }
    std::vector<HModel> m_models;
};

TEST_F(ModelCombineInstance, LineageSequencesPoseTheKeptBones) {
    constexpr u32 LINEAGE_ID = 790, SKEL_ID = 791, REFERENCE_ID = 792, PART_ID = 793;
    // root; a tail nobody uses (so the kept bones move down one place); the
    // spine; the head on the spine; the legs on the root.
    const std::vector<MwCompositeBone> bones = {{0, {}}, {1, {0, -2, 0}}, {1, {0, 2, 0}}, {3, {0, 16, 0}}, {1, {}}};
    // Every bone of the lineage moves and turns its own way.
    auto animate = [](MwSkeleton &s) {
        const float h = sqrtf(0.5f);
        for (u32 b = 0; b < s.bones.size(); ++b) {
            s.bones[b].positions = {{0, {0, 0, 0}}, {100000, {(float)b + 1, 2 * (float)b, 0}}};
            s.bones[b].rotations = {{0, {0, 0, 0, 1}}, {100000, {0, 0, b % 2 ? h : 0, b % 2 ? h : 1}}};
        }
    };
    MwModel lineage = MwCompositeSkeleton(bones, SIGNATURE, VIS_SIGNATURE);
    lineage.skeleton.sequences = {{0, 2, 0, 100000}};
    animate(lineage.skeleton);
    MwDeformerList deformers;
    deformers.bones = {2, 3}; // the tail, the spine
    lineage.skeleton.deformerLists = {deformers};
    StoreModel(LINEAGE_ID, lineage);
    // The composited skeleton: a still sequence of its own, then the
    // lineage's. The reference: the lineage's tracks as its own.
    MwModel skeleton = MwCompositeSkeleton(bones, SIGNATURE, VIS_SIGNATURE);
    skeleton.lineage = {Name(LINEAGE_ID)};
    skeleton.skeleton.sequences = {{0, 1, 0, 100000}, {1, 2, 0, 100000}};
    StoreModel(SKEL_ID, skeleton);
    MwModel reference = MwCompositeSkeleton(bones, SIGNATURE, VIS_SIGNATURE);
    reference.skeleton.sequences = {{0, 2, 0, 100000}};
    animate(reference.skeleton);
    StoreModel(REFERENCE_ID, reference);
    const MwCompositePartDesc parts[3] = {{-8, 0, 8, 16, 1, 2, 1, 2, 0, false, false},
                                          {-8, 16, 8, 24, 1, 3, 2, 0, 0, false, false},
                                          {-8, -16, 8, 0, 1, 4, 0, 1, 0, false, false}};
    std::vector<std::u16string> names;
    for (u32 i = 0; i < 3; ++i) {
        StoreModel(PART_ID + i, MwCompositePart(parts[i], SIGNATURE, VIS_SIGNATURE, {u"@a"}));
        names.push_back(Name(PART_ID + i));
    }
    const char16_t *list[3] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
    // The world transforms of the spine, head and legs at the middle of a
    // sequence.
    auto pose = [&](u32 skelId, u32 sequence) {
        const MathVec3 at = {0, 0, 0};
        HModel model = ModelCreateFromSkeleton(Name(skelId).c_str(), &at, 0, nullptr);
        m_models.push_back(model);
        u32 words[3];
        ModelSetGeometry(model, 3, list, words);
        EXPECT_TRUE(ModelIsBuilt(model));
        CModel *m = IModelFind(model);
        EXPECT_EQ(m->m_skel->m_bones.m_count, 4u) << "the tail goes";
        m->m_baseSeq = {SEQ_FLAG_FROZEN | SEQ_FLAG_NO_BLEND, 50000, sequence};
        CArray<HGrModel> drawn;
        ModelUpdate(model, 0.0f, &drawn, 0);
        CIGrModel *gr = IGrModelFromHandle(IModelGetGrModel(model));
        std::vector<float> out;
        for (u32 slot = 0; slot < 3; ++slot)
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c)
                    out.push_back(IGrModelGetWorldMatrix(gr, slot)->m[r][c]);
        return out;
    };
    const std::vector<float> expected = pose(REFERENCE_ID, 0);
    const std::vector<float> still = pose(SKEL_ID, 0);
    const std::vector<float> got = pose(SKEL_ID, 1);
    ASSERT_EQ(got.size(), expected.size());
    u32 moved = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], expected[i], 1e-4f) << "slot " << i / 12 << ", entry " << i % 12;
        moved += fabsf(still[i] - expected[i]) > 0.1f;
    }
    EXPECT_GT(moved, 6u) << "the lineage's tracks move the bones";

    // The combined model holds a private lineage copy; the loaded one keeps
    // its five bones, their parent links and their tracks.
    const CModelSkel *own = IModelFind(m_models[2])->m_skel->m_lineage[0];
    CModelSkel *loaded = nullptr;
    ModelLoadFile(Name(LINEAGE_ID).c_str(), nullptr, &loaded, nullptr);
    ASSERT_NE(own, loaded);
    EXPECT_FALSE(own->m_hashLink.IsLinked());
    EXPECT_EQ(own->m_bones.m_count, 4u);
    ASSERT_EQ(loaded->m_bones.m_count, 5u);
    for (u32 b = 0; b < 5; ++b)
        EXPECT_EQ(loaded->m_bones[b].flags, bones[b].parent) << b;
    EXPECT_EQ(loaded->m_boneTracks.offsets.m_count, 5u);
    u32 renumbered[2], stored[2];
    memcpy(renumbered, ModelRecordAt(own->m_deformerLists, 0) + 16, 8);
    memcpy(stored, ModelRecordAt(loaded->m_deformerLists, 0) + 16, 8);
    EXPECT_EQ(renumbered[0], 0u) << "the tail drives nothing";
    EXPECT_EQ(renumbered[1], 2u) << "the spine is the second kept bone";
    EXPECT_EQ(stored[0], 2u);
    EXPECT_EQ(stored[1], 3u);
    // A second geometry change starts again from the loaded data.
    u32 words[3];
    ModelSetGeometry(m_models[2], 3, list, words);
    EXPECT_EQ(IModelFind(m_models[2])->m_skel->m_lineage[0]->m_bones.m_count, 4u);
    EXPECT_EQ(loaded->m_bones.m_count, 5u);
}

// A lineage skeleton with other bones than the composited skeleton cannot
// follow the kept bones: it is left as it is, with a log line, and the rest
// combines.
TEST_F(ModelCombine, ALineageOfOtherBonesIsLoggedAndLeftAsItIs) {
    MwModel lineage = MwCompositeSkeleton({{0, {}}, {1, {}}, {2, {}}}, SIGNATURE, VIS_SIGNATURE);
    lineage.skeleton.sequences = {{0, 2, 0, 100000}};
    StoreModel(795, lineage);
    MwModel skeleton = MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE);
    skeleton.lineage = {Name(795)};
    skeleton.skeleton.sequences = {{0, 1, 0, 100000}, {1, 2, 0, 100000}};
    StoreModel(SKELETON_ID, skeleton);
    StoreModel(794, MwCompositePart({-8, 0, 8, 16, 1, 1, 0, 0, 0, false, false}, SIGNATURE, VIS_SIGNATURE, {u"@a"}));
    CModelSkel *skel = Skeleton(SKELETON_ID);
    CModelGeom *g = Combine(skel, {Part(794)});
    EXPECT_EQ(g->m_geoCount, 1u);
    EXPECT_EQ(skel->m_bones.m_count, 2u) << "root and spine";
    ASSERT_EQ(skel->m_lineage.m_count, 1u);
    EXPECT_EQ(skel->m_lineage[0]->m_bones.m_count, 3u);
    EXPECT_EQ(LogCount(u"combination leaves lineage"), 1u);
}

// A combined model draws its parts' material-file materials: the instance
// build makes them from their files; a part naming a file that is not there
// draws with the fallback material.
TEST_F(ModelCombineInstance, DrawsThePartsMaterialFileMaterials) {
    constexpr u32 FILE_ID = 797, MISSING_ID = 796, PART_ID = 798;
    StoreModel(SKELETON_ID, MwCompositeSkeleton(CharacterBones(), SIGNATURE, VIS_SIGNATURE));
    u32 bytes = 0;
    const u8 *file = ModelMtlBuiltinFile(0, &bytes);
    StoreStream(FILE_ID, 0, std::vector<uint8_t>(file, file + bytes));
    for (u32 i = 0; i < 2; ++i) {
        MwModel part = MwCompositePart({-8 + 16.0f * (float)i, 0, 8 + 16.0f * (float)i, 16, 1, 1, 0, 0, 0, false, false},
                                       SIGNATURE, VIS_SIGNATURE, {u"@a"});
        part.binaryMaterialNames = {Name(i ? MISSING_ID : FILE_ID)};
        MwBinaryMaterial binary;
        binary.layers = {MwBinaryMaterial::Layer{}, MwBinaryMaterial::Layer{}}; // the file's two textures
        part.geometry.binaryMaterials = {binary};
        part.geometry.submodels[0].material = 2;
        StoreModel(PART_ID + i, part);
    }
    const std::u16string names[2] = {Name(PART_ID), Name(PART_ID + 1)};
    const char16_t *list[2] = {names[0].c_str(), names[1].c_str()};
    const MathVec3 at = {0, 0, 0};
    HModel model = ModelCreateFromSkeleton(Name(SKELETON_ID).c_str(), &at, 0, nullptr);
    m_models.push_back(model);
    u32 words[2];
    ModelSetGeometry(model, 2, list, words);
    ASSERT_TRUE(ModelIsBuilt(model));
    CModel *m = IModelFind(model);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_BINARY_MATERIALS);
    ASSERT_EQ(m->m_geom->m_binaryMtlCount, 2u);
    ASSERT_EQ(m->m_geom->m_geoCount, 2u);
    ASSERT_NE(m->m_iOpaqueMtls, nullptr);
    ASSERT_EQ(m->m_iOpaqueMtls->m_mtls.m_count, 2u);
    EXPECT_TRUE(IGrMaterialIsValid(IGrMaterialFromHandle(m->m_iOpaqueMtls->m_mtls[0]))) << "made from its file";
    CIGrMaterial *waiting = IGrMaterialFromHandle(m->m_iOpaqueMtls->m_mtls[1]);
    EXPECT_TRUE(IGrMaterialIsValid(waiting));
    EXPECT_EQ(waiting->m_fileWait, 1u) << "its file still to come: drawn with the default pass";
}

TEST(MdlCombineBones, WorkedExamples) {
    struct Case {
        const char *what;
        std::vector<u32> parents, used, points, inFlags;
        std::vector<u32> flags;
        std::vector<i32> slots;
        u32 finalPop;
    };
    const u32 N = MDL_COMBINE_NO_TRANSFORM;
    const Case cases[] = {
        {"geometry on arm and leg", {0, 1, 2, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {}, {N, N, 0, 2}, {-1, -1, 0, 1}, 2},
        {"action points only", {0, 1, 1}, {0, 2, 1}, {0, 2, 1}, {}, {N, N | 0x200, 1 | 0x100}, {-1, -1, 0}, 2},
        {"unneeded subtree dropped", {0, 1, 2, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0x40000000},
         {N, 0, 0, 0x40000000}, {-1, -1, -1, 0}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const u32 n = (u32)c.parents.size();
        std::vector<ModelBoneHeader> bones(n);
        std::vector<MdlCombineBone> remap(n);
        for (u32 i = 0; i < n; ++i) {
            bones[i] = {{(float)i, 0, 0}, c.parents[i] | (c.inFlags.empty() ? 0 : c.inFlags[i])};
            remap[i].used = c.used[i];
            remap[i].actionPtCount = c.points[i];
        }
        u32 header = 0xABCD00, slots = 0;
        MdlCombineRemapBones(n, bones.data(), remap.data(), &header, &slots);
        for (u32 i = 0; i < n; ++i) {
            EXPECT_EQ(remap[i].transform, c.slots[i]) << i;
            if (remap[i].newIndex >= 0) {
                EXPECT_EQ(remap[i].flags, c.flags[i]) << i;
            }
        }
        EXPECT_EQ(header, 0xABCD00u | c.finalPop);
    }
}

// On random skeletons with random needs, every ancestor of a needed bone
// is kept, and the pop counts rebuild each kept bone's parent.
TEST(MdlCombineBones, PopCountsRebuildTheParentsOfTheKeptBones) {
    std::mt19937 random(59);
    for (u32 round = 0; round < 300; ++round) {
        const u32 n = 1 + random() % 40;
        std::vector<ModelBoneHeader> bones(n);
        std::vector<MdlCombineBone> remap(n);
        std::vector<u32> parent(n);
        // Depth-first order: a bone's parent is on the chain of the bone
        // before it.
        std::vector<u32> chain;
        for (u32 i = 0; i < n; ++i) {
            chain.resize(i ? random() % (chain.size() + 1) : 0);
            parent[i] = chain.empty() ? 0 : chain.back() + 1;
            chain.push_back(i);
            bones[i] = {{0, 0, 0}, parent[i]};
            remap[i].used = random() % 4 == 0 ? 1 + random() % 2 : 0;
        }
        std::vector<u32> marked(n);
        for (u32 i = 0; i < n; ++i)
            marked[i] = remap[i].used;
        u32 header = 0, slots = 0;
        const u32 kept = MdlCombineRemapBones(n, bones.data(), remap.data(), &header, &slots);
        std::vector<ModelBoneHeader> out;
        std::vector<i32> expected;
        std::vector<bool> need(n);
        for (u32 i = n; i-- > 0;) {
            need[i] = need[i] || marked[i];
            if (need[i] && parent[i])
                need[parent[i] - 1] = true;
        }
        for (u32 i = 0; i < n; ++i) {
            const bool needed = need[i];
            ASSERT_EQ(remap[i].newIndex >= 0, needed) << "round " << round << " bone " << i;
            if (!needed)
                continue;
            out.push_back({{0, 0, 0}, remap[i].flags});
            expected.push_back(parent[i] ? remap[parent[i] - 1].newIndex : -1);
        }
        ASSERT_EQ(out.size(), kept);
        u32 depth = 0;
        EXPECT_EQ(ParentsFromPops(out.data(), kept, &depth), expected) << "round " << round;
        EXPECT_EQ(header & 0xFF, depth);
    }
}

TEST(MdlCombineGroups, BoneSetsAreUnorderedAndKeepTheirCreationOrder) {
    MdlCombineGroupSet set;
    const u32 a[] = {7, 3}, b[] = {3, 7}, c[] = {3}, d[] = {9, 1, 5, 2};
    EXPECT_EQ(MdlCombineFindGroup(set, 2, a), 0u);
    EXPECT_EQ(MdlCombineFindGroup(set, 1, c), 1u);
    EXPECT_EQ(MdlCombineFindGroup(set, 2, b), 0u);
    EXPECT_EQ(MdlCombineFindGroup(set, 4, d), 2u);
    EXPECT_EQ(set.groups[0]->bones[0], 3u);
    EXPECT_EQ(set.groups[0]->bones[1], 7u);
    EXPECT_EQ(set.groups[2]->bones[3], 9u);
    EXPECT_EQ(set.boneTotal, 7u);
}

TEST(MdlCombineSortOrder, SortsByKeyKeepingEveryRecord) {
    std::mt19937 random(7);
    for (u32 round = 0; round < 200; ++round) {
        std::vector<MdlCombineSortItem> items(random() % 50);
        for (u32 i = 0; i < items.size(); ++i)
            items[i] = {(u32)(random() % 6) * 0x40000000u / 2, i};
        std::vector<MdlCombineSortItem> sorted = items;
        MdlCombineSort(sorted.data(), (u32)sorted.size());
        for (u32 i = 1; i < sorted.size(); ++i)
            ASSERT_LE(sorted[i - 1].key, sorted[i].key);
        std::vector<u32> seen;
        for (const MdlCombineSortItem &s : sorted)
            seen.push_back(s.item);
        std::sort(seen.begin(), seen.end());
        for (u32 i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], i);
    }
}

} // namespace

} // namespace mdlcombine_test
