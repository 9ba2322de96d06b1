// The model diagnostic display: part-count colours, the mip display
// textures, hulls of collision plane sets with their colours, and the
// effect models an instance gets by type.
#include <gtest/gtest.h>

#include "engine/gr/grgeo.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdldiag.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "tests/support/model_archive_fixture.h"
#include "tests/support/qmat_writer.h"

namespace {

TEST(ModelDiag, PartCountColours) {
    const struct {
        u32 parts, color;
    } cases[] = {
        {0, 0xFFFFFFFF},  {3, 0xFF66FF66}, {5, 0xFF00FF00},  {7, 0xFF66FF00},
        {10, 0xFFFFFF00}, {12, 0xFFFF9900}, {15, 0xFFFF0000}, {40, 0xFFFF0000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModelPartCountColor(c.parts), c.color) << c.parts;
}

TEST(ModelDiag, HullColoursOfThePlaneKinds) {
    const struct {
        u32 flags, color;
    } cases[] = {
        {MODEL_COLLISION_SET_KIND0, 0x60CF6060}, {MODEL_COLLISION_SET_KIND1, 0x6000FF00},
        {MODEL_COLLISION_SET_KIND2, 0x600000FF}, {MODEL_COLLISION_SET_KIND3, 0x60FFFF00},
        {MODEL_COLLISION_SET_KIND4, 0x6000FFFF}, {0, 0xFF000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModelHullColor(c.flags), c.color) << c.flags;
}

u32 IndexCount(HGrGeoset geoset) {
    return IGrGeosetFromHandle(geoset)->m_data->m_index.m_count;
}
u32 VertexCount(HGrGeoset geoset) {
    return IGrGeosetFromHandle(geoset)->m_data->m_vertexCount;
}

TEST(ModelDiag, HullOfACubeIsSixSquares) {
    const MathPlane cube[6] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10},
                               {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}};
    HGrGeoset geoset = ModelBuildHullGeoset(6, cube);
    ASSERT_NE(geoset, nullptr);
    EXPECT_EQ(VertexCount(geoset), 24u);
    EXPECT_EQ(IndexCount(geoset), 36u);
    HandleRelease(geoset);
    // Planes from a damaged file that cut everything away, or are no planes
    // at all, leave nothing rather than stopping the program.
    const MathPlane empty[2] = {{1, 0, 0, -10}, {-1, 0, 0, 20}};
    EXPECT_EQ(ModelBuildHullGeoset(2, empty), nullptr);
    const MathPlane broken[2] = {{0, 0, 0, 5}, {300, 0, 0, 1}};
    EXPECT_EQ(ModelBuildHullGeoset(2, broken), nullptr);
}

TEST(ModelDiag, ClippingKeepsTheInsideAndCutsAtThePlane) {
    CArray<MathVec3> square;
    for (MathVec3 p : {MathVec3{0, 0, 0}, MathVec3{10, 0, 0}, MathVec3{10, 10, 0}, MathVec3{0, 10, 0}})
        ArrayAdd(square, p);
    ModelClipPolygon(square, {-1, 0, 0, 4}); // keeps x <= 4
    ASSERT_EQ(square.m_count, 4u);
    for (const MathVec3 &p : square)
        EXPECT_LE(p.x, 4.0f + 1e-5f);
    ModelClipPolygon(square, {1, 0, 0, -20}); // keeps x >= 20: nothing
    EXPECT_EQ(square.m_count, 0u);
}

class ModelDiagFiles : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    HModel Create(u32 id) {
        const MathVec3 origin = {0, 0, 0};
        HModel model = ModelCreate(Name(id).c_str(), &origin);
        m_models.push_back(model);
        return model;
    }
    // A DXT1 image of the size with its mip chain; block i of every level
    // has its colour 0 above colour 1 when i is even.
    std::vector<uint8_t> Dxt1File(ImgDims dims, u32 levels) {
        void **bits = GrImageAlloc(GR_FORMAT_DXT1, dims, levels, nullptr);
        ImgDims d = dims;
        for (u32 level = 0; level < levels; ++level) {
            const u32 blocks = ((d.x + 3) / 4) * ((d.y + 3) / 4);
            u8 *block = (u8 *)bits[level];
            for (u32 i = 0; i < blocks; ++i) {
                const u32 word = (i & 1) ? 0x12341234u : 0x1234ABCDu;
                memcpy(block + 8 * i, &word, 4);
                memset(block + 8 * i + 4, 0x55, 4);
            }
            d = {d.x > 1 ? d.x / 2 : 1, d.y > 1 ? d.y / 2 : 1};
        }
        CArray<u8> data;
        EXPECT_TRUE(GrImageSaveToMemory(&data, u"mips.dds", bits, nullptr, GR_FORMAT_DXT1, dims, levels));
        GrImageFree(bits);
        return std::vector<uint8_t>(data.m_data, data.m_data + data.m_count);
    }
    std::vector<HModel> m_models;
};

TEST_F(ModelDiagFiles, MipDisplayRecoloursLevelsOneTwoAndDeeper) {
    StoreStream(500, 0, Dxt1File({256, 256}, 9));
    HGrTexture texture = ModelMipTexCreate(Name(501).c_str(), Name(500).c_str());
    ASSERT_NE(texture, nullptr);
    auto *data = static_cast<CIGrTexture2dData *>(IGrTextureFromHandle(texture)->m_data);
    ImgDims dims;
    u32 levels = 0, flags = 0;
    data->GetDesc(&dims, &levels, &flags);
    EXPECT_EQ(levels, 9u);
    // The first word of the first two blocks of each level: even blocks keep
    // the four-colour order (A), odd ones the other (B).
    const struct {
        u32 level, even, odd;
    } cases[] = {
        {0, 0x1234ABCD, 0x12341234}, {1, 0xF000F800, 0xF800F000}, {2, 0x07D007E0, 0x07E007D0},
        {3, 0x001E001F, 0x001F001E}, {6, 0x001E001F, 0x001F001E}, {7, 0x1234ABCD, 0x1234ABCD},
        {8, 0x1234ABCD, 0x1234ABCD},
    };
    for (const auto &c : cases) {
        u32 format = 0;
        ImgDims levelDims;
        const u8 *bits = (const u8 *)data->GetLevel(c.level, &format, &levelDims);
        ASSERT_NE(bits, nullptr) << c.level;
        u32 even, odd;
        memcpy(&even, bits, 4);
        EXPECT_EQ(even, c.even) << c.level;
        if (levelDims.x * levelDims.y >= 32) {
            memcpy(&odd, bits + 8, 4);
            EXPECT_EQ(odd, c.odd) << c.level;
        }
    }
    HandleRelease(texture);
}

TEST_F(ModelDiagFiles, MipDisplayGivesWhiteForWhatItCannotShow) {
    StoreStream(502, 0, Dxt1File({128, 64}, 1));
    // 100 x 64 is not a power of two.
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {100, 64}, 1, nullptr);
    memset(bits[0], 0x80, 100 * 64 * 4);
    CArray<u8> data;
    ASSERT_TRUE(GrImageSaveToMemory(&data, u"odd.dds", bits, nullptr, GR_FORMAT_ARGB8888, {100, 64}, 1));
    GrImageFree(bits);
    StoreStream(503, 0, std::vector<uint8_t>(data.m_data, data.m_data + data.m_count));
    HGrTexture white = ModelMtlSharedTexture(0xFFFFFFFF);
    HGrTexture a = ModelMipTexCreate(Name(510).c_str(), Name(503).c_str());
    EXPECT_EQ(IGrTextureFromHandle(a)->m_data, IGrTextureFromHandle(white)->m_data);
    EXPECT_EQ(LogCount(u"MdlTex: Invalid texture dimensions for"), 1u);
    HGrTexture b = ModelMipTexCreate(Name(510).c_str(), Name(504).c_str());
    EXPECT_EQ(IGrTextureFromHandle(b)->m_data, IGrTextureFromHandle(white)->m_data);
    EXPECT_EQ(LogCount(u"MdlTex: can't load texture"), 1u);
    // An image without its mip chain has no level to recolour: the levels
    // the renderer makes for it are its own, not read past the file's.
    HGrTexture c = ModelMipTexCreate(Name(510).c_str(), Name(502).c_str());
    auto *chain = static_cast<CIGrTexture2dData *>(IGrTextureFromHandle(c)->m_data);
    u32 format = 0;
    ImgDims dims;
    const u8 *level0 = (const u8 *)chain->GetLevel(0, &format, &dims);
    ASSERT_NE(level0, nullptr);
    u32 word;
    memcpy(&word, level0, 4);
    EXPECT_EQ(word, 0x1234ABCDu);
    if (const u8 *level1 = (const u8 *)chain->GetLevel(1, &format, &dims)) {
        memcpy(&word, level1, 4);
        EXPECT_NE(word, 0xF000F800u);
        EXPECT_NE(word, 0xF800F000u);
    }
    for (HGrTexture t : {a, b, c})
        HandleRelease(t);
}

// Mode 2 colours a model of three parts (255, 102, 255, 102), keeps the
// colours while in mode 2 and after it; mode 3 changes nothing.
TEST_F(ModelDiagFiles, MaterialModesAndTheKeepColoursFlag) {
    MwModel m = MwSquareModel(2);
    m.geometry.materials[0].textures.clear();
    m.geometry.submodels = {m.geometry.submodels[0], m.geometry.submodels[0], m.geometry.submodels[0]};
    StoreModel(520, m);
    HModel model = Create(520);
    ASSERT_TRUE(ModelIsBuilt(model));
    ModelSetMaterialMode(model, 2);
    const CIGrModel *gr = IGrModelFromHandle(IModelGetGrModel(model));
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(gr->m_submodel[i].color & 0xFFFFFF, 0x66FF66u) << i;
    EXPECT_TRUE(IModelGetFlags(model) & MODEL_FLAG_KEEP_COLORS);
    EXPECT_EQ(IModelFind(model)->m_iOpaqueMtls->m_key, MODEL_MTL_KEY_FLAT);
    ModelSetMaterialMode(model, 3);
    EXPECT_EQ(IModelGetMaterialMode(model), 2u);
    ModelSetMaterialMode(model, 1);
    EXPECT_EQ(IModelFind(model)->m_iOpaqueMtls->m_key, MODEL_MTL_KEY_MIPS);
    ModelSetMaterialMode(model, 0);
    EXPECT_EQ(IModelFind(model)->m_iOpaqueMtls->m_key, 0u);
    EXPECT_TRUE(IModelGetFlags(model) & MODEL_FLAG_KEEP_COLORS) << "leaving mode 2 keeps the flag";
}

// The effect models by type for a model with collision planes, a light and a
// sound-effect key of value 0.
TEST_F(ModelDiagFiles, EffectModelsByType) {
    MwModel m = MwSquareModel(2);
    m.geometry.materials[0].textures.clear();
    StoreModel(530, m);
    HModel plain = Create(530);
    ASSERT_TRUE(ModelIsBuilt(plain));
    CModel *object = IModelFind(plain);
    const struct {
        u32 type;
        bool built;
    } plainCases[] = {{1, false}, {3, false}, {7, true}, {8, true}, {9, false}, {10, false}};
    for (const auto &c : plainCases) {
        ModelSetEffectModel(plain, c.type);
        EXPECT_EQ(object->m_effectModel != nullptr, c.built) << c.type;
        EXPECT_EQ(object->m_effectModelType, c.type);
    }
    ModelSetEffectModel(plain, 0);
    EXPECT_EQ(object->m_effectModel, nullptr);
    EXPECT_FALSE(object->m_flags & MODEL_FLAG_EFFECT_MODEL_POSED);
    EXPECT_EQ(ModelBuildEffectModel(object, 11), 0u);

    // A cube of planes gives one hull in the colour of its kind.
    MwModel solid = MwSquareModel(2);
    solid.geometry.materials[0].textures.clear();
    MwPlaneSet set;
    set.kind = 1;
    for (const MathPlane &p : {MathPlane{1, 0, 0, -10}, MathPlane{-1, 0, 0, -10}, MathPlane{0, 1, 0, -10},
                               MathPlane{0, -1, 0, -10}, MathPlane{0, 0, 1, -10}, MathPlane{0, 0, -1, -10}})
        set.planes.push_back({p.a, p.b, p.c, p.d});
    solid.planeSets = {set};
    MwSoundKey key;
    key.volume = 0; // the ring of a key without a value has radius 1080
    solid.skeleton.soundKeys = {key};
    solid.fileNames = {u"boom.wav"};
    StoreModel(531, solid);
    HModel hulls = Create(531);
    ASSERT_TRUE(ModelIsBuilt(hulls));
    ModelSetEffectModel(hulls, 1);
    CModel *hullObject = IModelFind(hulls);
    ASSERT_NE(hullObject->m_effectModel, nullptr);
    const CIGrModel *gr = IGrModelFromHandle(hullObject->m_effectModel);
    ASSERT_EQ(gr->m_submodel.m_count, 1u);
    EXPECT_EQ(gr->m_submodel[0].color, 0x6000FF00u);
    EXPECT_EQ(gr->m_tag, 0xD0000000u | 531u);
    ModelSetEffectModel(hulls, 10);
    ASSERT_NE(hullObject->m_effectModel, nullptr);
    EXPECT_EQ(IGrModelFromHandle(hullObject->m_effectModel)->m_submodel.m_count, 2u) << "a box and a ring";
}

// The vertex positions of a geoset of position-only or richer vertices.
std::vector<MathVec3> Positions(HGrGeoset geoset) {
    const CIGrGeosetData *data = IGrGeosetFromHandle(geoset)->m_data;
    std::vector<MathVec3> out(data->m_vertexCount);
    for (u32 i = 0; i < data->m_vertexCount; ++i)
        memcpy(&out[i], data->m_vertex.m_data + (size_t)i * data->m_vertexSize, 12);
    return out;
}

void ExpectPositions(HGrGeoset geoset, const std::vector<MathVec3> &expected, const char *what) {
    ASSERT_NE(geoset, nullptr) << what;
    const std::vector<MathVec3> got = Positions(geoset);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, expected[i].x) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(got[i].y, expected[i].y) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(got[i].z, expected[i].z) << what << " vertex " << i;
    }
}

bool IsShared(const GrSubmodel &submodel, u32 which) {
    return submodel.material == IGrMaterialFromHandle(ModelMtlShared(which));
}

MwShape Shape(float x, float y, float z, u8 flags = 0, u8 portal = 0) {
    MwShape shape;
    shape.flags = flags;
    shape.portal = portal;
    shape.position = {x, y, z};
    return shape;
}

// Collision shapes: a chain A-B-C without portal, a point, a portal chain
// D-E, and one collision geoset of the model itself.
MwModel ShapeModel() {
    MwModel m = MwSquareModel(2);
    m.geometry.materials[0].textures.clear();
    m.shapes = {Shape(0, 0, 0), Shape(10, 0, 0), Shape(10, 10, 5, MODEL_FLAG_COLLISION_END),
                Shape(50, 50, 0, MODEL_SHAPE_FLAG_POINT), Shape(0, 0, 0, 0, 1),
                Shape(0, 20, 0, MODEL_FLAG_COLLISION_END, 1)};
    MwCollisionGeoset collision;
    collision.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    collision.indices = {0, 1, 2};
    m.geometry.collisionGeosets = {collision};
    return m;
}

// Walls stand 100 above and below a chain without portal and 25 above a
// portal chain; point records make none; the chain A-B-C gives two quads.
TEST_F(ModelDiagFiles, PathWallsOfTheShapeChains) {
    StoreModel(540, ShapeModel());
    HModel model = Create(540);
    ASSERT_TRUE(ModelIsBuilt(model));
    CModelGeom *geom = IModelFind(model)->m_geom;
    ModelBuildPathWalls(Name(540).c_str(), geom);
    ExpectPositions(geom->m_pathWalls[0],
                    {{0, 0, -100}, {0, 0, 100}, {10, 0, 100}, {10, 0, -100},
                     {10, 0, -100}, {10, 0, 100}, {10, 10, 105}, {10, 10, -95}},
                    "walls");
    ExpectPositions(geom->m_pathWalls[1], {{0, 0, -25}, {0, 0, 0}, {0, 20, 0}, {0, 20, -25}}, "portal walls");
    const CIGrGeosetData *walls = IGrGeosetFromHandle(geom->m_pathWalls[0])->m_data;
    const u16 triangles[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    ASSERT_EQ(walls->m_index.m_count, 12u);
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(walls->m_index[i], triangles[i]) << i;

    // Type 2: the collision geoset translucent blue, then the walls
    // translucent red and the portal walls translucent green.
    ModelSetEffectModel(model, 2);
    const CIGrModel *gr = IGrModelFromHandle(IModelFind(model)->m_effectModel);
    ASSERT_EQ(gr->m_submodel.m_count, 3u);
    EXPECT_TRUE(IsShared(gr->m_submodel[0], MODEL_SHARED_MTL_BLUE_CLEAR));
    EXPECT_TRUE(IsShared(gr->m_submodel[1], MODEL_SHARED_MTL_RED_CLEAR));
    EXPECT_TRUE(IsShared(gr->m_submodel[2], MODEL_SHARED_MTL_GREEN_CLEAR));
    EXPECT_EQ(gr->m_submodel[1].geoset, IGrGeosetFromHandle(geom->m_pathWalls[0])) << "made once per geometry";
}

// Strips run 10 to each side of a chain without portal and 5 of a portal
// chain; a point record is a square of 40; type 4 shows them red, green and
// white in this order.
TEST_F(ModelDiagFiles, FlatShapesStripsAndSquares) {
    StoreModel(541, ShapeModel());
    HModel model = Create(541);
    ASSERT_TRUE(ModelIsBuilt(model));
    ModelSetEffectModel(model, 4);
    CModelGeom *geom = IModelFind(model)->m_geom;
    ASSERT_TRUE(geom->m_pathShapesMade);
    ExpectPositions(geom->m_pathShapes[0],
                    {{0, -10, 0}, {0, 10, 0}, {10, -10, 0}, {10, 10, 0},
                     {20, 0, 0}, {0, 0, 0}, {20, 10, 5}, {0, 10, 5}},
                    "strips");
    ExpectPositions(geom->m_pathShapes[1], {{5, 0, 0}, {-5, 0, 0}, {5, 20, 0}, {-5, 20, 0}}, "portal strips");
    ExpectPositions(geom->m_pathShapes[2], {{30, 30, 0}, {70, 30, 0}, {70, 70, 0}, {30, 70, 0}}, "squares");
    const CIGrGeosetData *strips = IGrGeosetFromHandle(geom->m_pathShapes[0])->m_data;
    const u16 triangles[6] = {0, 1, 2, 2, 1, 3};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(strips->m_index[i], triangles[i]) << i;
    const CIGrModel *gr = IGrModelFromHandle(IModelFind(model)->m_effectModel);
    ASSERT_EQ(gr->m_submodel.m_count, 3u);
    EXPECT_TRUE(IsShared(gr->m_submodel[0], MODEL_SHARED_MTL_RED));
    EXPECT_TRUE(IsShared(gr->m_submodel[1], MODEL_SHARED_MTL_GREEN));
    EXPECT_TRUE(IsShared(gr->m_submodel[2], MODEL_SHARED_MTL_WHITE));
}

// Type 3: the collision geoset and the walls in white, then the hull in its
// kind's colour.
TEST_F(ModelDiagFiles, CollisionWithHullsColoursEachPart) {
    MwModel m = ShapeModel();
    MwPlaneSet set;
    set.kind = 3;
    for (const MathPlane &p : {MathPlane{1, 0, 0, -10}, MathPlane{-1, 0, 0, -10}, MathPlane{0, 1, 0, -10},
                               MathPlane{0, -1, 0, -10}, MathPlane{0, 0, 1, -10}, MathPlane{0, 0, -1, -10}})
        set.planes.push_back({p.a, p.b, p.c, p.d});
    m.planeSets = {set};
    StoreModel(542, m);
    HModel model = Create(542);
    ASSERT_TRUE(ModelIsBuilt(model));
    ModelSetEffectModel(model, 3);
    const CIGrModel *gr = IGrModelFromHandle(IModelFind(model)->m_effectModel);
    ASSERT_EQ(gr->m_submodel.m_count, 4u);
    const u32 colors[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x60FFFF00};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(gr->m_submodel[i].color, colors[i]) << i;
    EXPECT_TRUE(IsShared(gr->m_submodel[3], MODEL_SHARED_MTL_FLAT));
}

// A chain the file leaves open (no record with the end flag after its last
// segment) is logged and drawn as far as it goes, never asserted on.
TEST_F(ModelDiagFiles, AnOpenChainIsLoggedNotFatal) {
    MwModel m = MwSquareModel(2);
    m.geometry.materials[0].textures.clear();
    m.shapes = {Shape(0, 0, 0, MODEL_FLAG_COLLISION_END), Shape(0, 0, 0), Shape(10, 0, 0)};
    StoreModel(543, m);
    HModel model = Create(543);
    ASSERT_TRUE(ModelIsBuilt(model));
    ModelSetEffectModel(model, 2);
    CModelGeom *geom = IModelFind(model)->m_geom;
    ExpectPositions(geom->m_pathWalls[0], {{0, 0, -100}, {0, 0, 100}, {10, 0, 100}, {10, 0, -100}}, "walls");
    EXPECT_EQ(LogCount(u"leave a chain open"), 1u);
    ModelSetEffectModel(model, 4);
    EXPECT_EQ(LogCount(u"leave a chain open"), 2u);
    // A model without collision data shows nothing.
    MwModel plain = MwSquareModel(2);
    plain.geometry.materials[0].textures.clear();
    StoreStream(544, MDL_STREAM_LOADABLE, MwWriteLoadable(plain));
    HModel bare = Create(544);
    ModelSetEffectModel(bare, 4);
    EXPECT_EQ(IModelFind(bare)->m_effectModel, nullptr);
    ModelSetEffectModel(bare, 2);
    EXPECT_EQ(IModelFind(bare)->m_effectModel, nullptr);
}

TEST(ModelDiag, GroupValueColours) {
    const struct {
        u32 value, color;
    } cases[] = {{1, 0xFFFFFFFF}, {2, 0xFFFF0000}, {3, 0xFF00FF00}, {4, 0xFF0000FF},
                 {0, 0xFF0000FF}, {5, 0xFFFFFFFF}, {6, 0xFFFF0000}};
    for (const auto &c : cases)
        EXPECT_EQ(ModelGroupValueColor(c.value), c.color) << c.value;
}

// Type 5: a line per vertex from the vertex 4 units along its normal; the
// model keeps the submodel layout (flag 0x400), which type 0 clears.
// Type 6: the vertices coloured by the value of their group.
TEST_F(ModelDiagFiles, NormalLinesAndGroupColours) {
    MwModel m = MwSquareModel(2);
    m.geometry.materials[0].textures.clear();
    MwSubmodel &s = m.geometry.submodels[0];
    s.groupRuns = {2, 2};
    s.groupValues = {1, 2};
    s.groupData = {0, 0, 0};
    s.normals = {{0, 0, -1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
    StoreModel(550, m);
    HModel model = Create(550);
    ASSERT_TRUE(ModelIsBuilt(model));
    CModel *object = IModelFind(model);
    ModelSetEffectModel(model, 5);
    ASSERT_NE(object->m_effectModel, nullptr);
    EXPECT_TRUE(object->m_flags & MODEL_FLAG_EFFECT_MODEL_POSED);
    const CIGrModel *gr = IGrModelFromHandle(object->m_effectModel);
    ASSERT_EQ(gr->m_submodel.m_count, 1u);
    EXPECT_TRUE(IsShared(gr->m_submodel[0], MODEL_SHARED_MTL_WHITE_NO_LIGHT));
    HGrGeoset lines = object->m_geom->m_normalLines[0];
    ExpectPositions(lines,
                    {{-1, -1, 0}, {-1, -1, -4}, {1, -1, 0}, {1, -1, -4},
                     {-1, 1, 0}, {3, 1, 0}, {1, 1, 0}, {1, 5, 0}},
                    "lines");
    const CIGrGeosetData *data = IGrGeosetFromHandle(lines)->m_data;
    EXPECT_EQ(data->m_groupCount, 2u) << "the lines follow the skin";
    ASSERT_EQ(data->m_index.m_count, 12u);
    EXPECT_EQ(data->m_index[3], 2u);
    EXPECT_EQ(data->m_index[4], 3u);
    EXPECT_EQ(data->m_index[5], 3u);

    ModelSetEffectModel(model, 6);
    ASSERT_NE(object->m_effectModel, nullptr);
    EXPECT_TRUE(object->m_flags & MODEL_FLAG_EFFECT_MODEL_POSED);
    gr = IGrModelFromHandle(object->m_effectModel);
    ASSERT_EQ(gr->m_submodel.m_count, 1u);
    EXPECT_TRUE(IsShared(gr->m_submodel[0], MODEL_SHARED_MTL_FALLBACK));
    const CIGrGeosetData *colored = IGrGeosetFromHandle(object->m_geom->m_groupColors[0])->m_data;
    ASSERT_EQ(colored->m_vertexFvf, (u32)(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE));
    const u32 colors[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0000, 0xFFFF0000};
    for (u32 v = 0; v < 4; ++v) {
        u32 color;
        memcpy(&color, colored->m_vertex.m_data + 20 * v + 16, 4);
        EXPECT_EQ(color, colors[v]) << v;
    }
    EXPECT_EQ(colored->m_index.m_count, 6u) << "the submodel's own triangles";

    ModelSetEffectModel(model, 0);
    EXPECT_EQ(object->m_effectModel, nullptr);
    EXPECT_FALSE(object->m_flags & MODEL_FLAG_EFFECT_MODEL_POSED);
}

// A binary material in the mip display is made from its material file with
// the mip display texture of its layer, and keeps its animated constants.
TEST_F(ModelDiagFiles, BinaryMaterialsShowTheMipTextures) {
    StoreStream(560, 0, Dxt1File({64, 64}, 7));
    qmat::Material file;
    StoreStream(561, 0, qmat::Writer().Grmt(file).Grsn({qmat::Layer()}).Bytes());
    MwModel m = MwSquareModel(2);
    m.textureNames = {Name(560)};
    m.binaryMaterialNames = {Name(561)};
    MwBinaryMaterial binary;
    binary.layers = {MwBinaryMaterial::Layer{}};
    binary.constants = {{0x2 | 0x1, 0x51, "mdlTestScalar"}};
    MwBinaryMaterial missing;
    missing.nameIndex = 4; // beyond the model's material file names
    missing.layers = {MwBinaryMaterial::Layer{}};
    m.geometry.binaryMaterials = {binary, missing};
    m.geometry.submodels[0].material = 1;
    StoreModel(562, m);
    HModel model = Create(562);
    ASSERT_TRUE(ModelIsBuilt(model));
    const u32 namesNoFile = LogCount(u"binary material 1 names no file");
    ModelSetMaterialMode(model, 1);
    CModel *object = IModelFind(model);
    const CModelMtls *set = object->m_iOpaqueMtls;
    ASSERT_EQ(set->m_key, MODEL_MTL_KEY_MIPS);
    ASSERT_EQ(set->m_mtls.m_count, 3u);
    ASSERT_EQ(object->m_geom->m_mipTexs.m_count, 1u);
    const CIGrMaterial *made = IGrMaterialFromHandle(set->m_mtls[1]);
    ASSERT_GE(made->m_textureSet->Count(), 1u);
    EXPECT_EQ(made->m_textureSet->m_texture[0]->m_data, IGrTextureFromHandle(object->m_geom->m_mipTexs[0])->m_data);
    EXPECT_EQ(set->m_animEnd[1] - set->m_animStart[1], 1u) << "its own constant range";
    EXPECT_EQ(set->m_animEnd[0] - set->m_animStart[0], 0u);
    // The material that names no file shows white, logged.
    EXPECT_EQ(LogCount(u"binary material 1 names no file"), namesNoFile + 1);
    EXPECT_EQ(IGrMaterialFromHandle(set->m_mtls[2]), IGrMaterialFromHandle(ModelMtlShared(MODEL_SHARED_MTL_WHITE)));
}

} // namespace
