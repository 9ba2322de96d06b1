#include "engine/gr/grdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/grlight.h"
#include "tests/support/gr_model_fixture.h"

namespace {

// Draws models and reads back the batch records as lines, with ids replaced
// by the names the test gives its models, shaders and texture sets.
class GrDrawTest : public GrModelDeviceTest {
protected:
    // A one-quad model at depth z with a material, under a name.
    HGrModel Named(const char *name, float z, HGrMaterial material) {
        HGrModel model = m_objects.Model({m_objects.Quad(-1, -1, 1, 1, z)}, {material});
        GrModelSetFrustum(model);
        const GrSubmodel &s = IGrModelFromHandle(model)->m_submodel[0];
        m_models[s.modelId] = name;
        m_zOf[name] = &s;
        return model;
    }
    void NameMaterial(HGrMaterial material, const char *shader, const char *textureSet) {
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(IGrMaterialFromHandle(material), &info);
        m_shaders[(u32)info.shaderId] = shader;
        m_textureSets[(u32)info.textureSetId] = textureSet;
    }
    std::string Name(const std::map<u32, std::string> &names, u32 id) {
        auto it = names.find(id);
        return it == names.end() ? "?" + std::to_string(id) : it->second;
    }
    // The batch records of the last flush.
    std::vector<std::string> Stream() {
        std::vector<std::string> lines;
        char line[160];
        for (const GrRecordingBackend::Record &r : m_backend.m_records) {
            switch (r.type) {
            case DDI_CMD_DRAW_BATCH: {
                const auto &c = r.As<DdiCmdDrawBatch>();
                snprintf(line, sizeof(line), "batch %08x %u", c.ambient, c.batchBytes);
                break;
            }
            case DDI_CMD_SET_SHADER:
                snprintf(line, sizeof(line), "shader %s", Name(m_shaders, r.Word(8)).c_str());
                break;
            case DDI_CMD_SET_TEXTURE_SET: {
                const auto &c = r.As<DdiCmdSetTextureSet>();
                snprintf(line, sizeof(line), "texture %s", Name(m_textureSets, (u32)c.textureSetId).c_str());
                break;
            }
            case DDI_CMD_DRAW_GEOSET:
            case DDI_CMD_DRAW_DYNASET: {
                const auto &c = r.As<DdiCmdDrawGeometry>();
                snprintf(line, sizeof(line), "%s %s group %u color %08x", r.type == DDI_CMD_DRAW_GEOSET ? "geoset" : "dynaset",
                         Name(m_models, (u32)c.modelId).c_str(), c.group, c.color);
                break;
            }
            default:
                continue;
            }
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> Draw(const std::vector<HGrModel> &models, u32 flags) {
        m_backend.Clear();
        GrDeviceDrawModels(m_device, (u32)models.size(), models.data(), flags);
        GrDeviceFlush(m_device);
        return Stream();
    }

    std::map<u32, std::string> m_models, m_shaders, m_textureSets;
    std::map<std::string, const GrSubmodel *> m_zOf;
};

TEST_F(GrDrawTest, SortKindsGroupsAndHalvedColoursMakeOneBatch) {
    // Opaque layers keep orders 2 and 12; orders 5 and 16 need translucent ones.
    HGrMaterial red2 = m_objects.Material(0xFFFF0000, 2), green2 = m_objects.Material(0xFF00FF00, 2);
    HGrMaterial blue2 = m_objects.Material(0xFF0000FF, 2);
    HGrMaterial red5 = m_objects.Material(0x80FF0000, 5, 0, GR_TEXOP_BLEND);
    HGrMaterial green5 = m_objects.Material(0x8000FF00, 5, 0, GR_TEXOP_BLEND);
    HGrMaterial blue5 = m_objects.Material(0x800000FF, 5, 0, GR_TEXOP_BLEND);
    HGrMaterial half12 = m_objects.Material(0xFFFF0000, 12, GR_MATERIAL_HALF_COLOR);
    HGrMaterial green12 = m_objects.Material(0xFF00FF00, 12);
    HGrMaterial last = m_objects.Material(0x8000FF00, GR_SORT_LAST, 0, GR_TEXOP_BLEND);
    for (HGrMaterial m : {red2, half12})
        NameMaterial(m, "O", "red");
    for (HGrMaterial m : {green2, green12})
        NameMaterial(m, "O", "green");
    NameMaterial(blue2, "O", "blue");
    NameMaterial(red5, "T", "red");
    for (HGrMaterial m : {green5, last})
        NameMaterial(m, "T", "green");
    NameMaterial(blue5, "T", "blue");
    ASSERT_EQ(m_shaders.size(), 2u) << "one shader for opaque layers, one for blended ones";

    // Group 2 (grouped by state, nearest first): the nearest texture set first.
    std::vector<HGrModel> models = {Named("A", 100, red2), Named("B", 50, green2), Named("C", 300, blue2)};
    // Group 5 (back to front): equal distances by texture set id.
    for (HGrModel m : {Named("D", 200, red5), Named("E", 400, green5), Named("F", 200, blue5)})
        models.push_back(m);
    // Group 12 (by state only) and group 16 (its own calls).
    for (HGrModel m : {Named("G", 10, green12), Named("H", 20, half12), Named("I", 30, last)})
        models.push_back(m);
    const bool redBeforeBlue = m_zOf["D"]->textureSetId < m_zOf["F"]->textureSetId;
    const bool redBeforeGreen = m_zOf["H"]->textureSetId < m_zOf["G"]->textureSetId;

    std::vector<std::string> expected = {"batch",
                                         "shader O",
                                         "texture green",
                                         "geoset B group 1 color ffffffff",
                                         "texture red",
                                         "geoset A group 1 color ffffffff",
                                         "texture blue",
                                         "geoset C group 1 color ffffffff",
                                         "shader T",
                                         "texture green",
                                         "geoset E group 2 color ffffffff"};
    const std::vector<std::string> red = {"texture red", "geoset D group 3 color ffffffff"};
    const std::vector<std::string> blue = {"texture blue", "geoset F group 3 color ffffffff"};
    std::vector<std::string> five = redBeforeBlue ? red : blue;
    std::vector<std::string> six = redBeforeBlue ? blue : red;
    six[1].replace(six[1].find("group 3"), 7, "group 4");
    expected.insert(expected.end(), five.begin(), five.end());
    expected.insert(expected.end(), six.begin(), six.end());
    expected.push_back("shader O");
    const std::vector<std::string> g = {"texture green", "geoset G group 5 color ffffffff"};
    const std::vector<std::string> h = {"texture red", "geoset H group 5 color 7f7f7f7f"};
    for (const auto *part : redBeforeGreen ? std::vector<const std::vector<std::string> *>{&h, &g}
                                           : std::vector<const std::vector<std::string> *>{&g, &h})
        expected.insert(expected.end(), part->begin(), part->end());
    // The batch size counts every state record written.
    u32 bytes = 16 + 8 * 52;
    for (const std::string &line : expected)
        if (line.rfind("texture", 0) == 0 || line.rfind("shader", 0) == 0)
            bytes += 16;
    expected[0] = "batch 00000000 " + std::to_string(bytes);

    EXPECT_EQ(Draw(models, 0), expected);
    // The nearest table carries each texture set's nearest submodel.
    EXPECT_EQ(IGrDrawGetNearestTextureSet(m_zOf["B"]->textureSetId), m_zOf["B"]->distance);
    EXPECT_LT(m_zOf["B"]->distance, m_zOf["A"]->distance);
    EXPECT_EQ(Draw(models, 1), expected);

    // Sort order 16 only with flags 2; it is a back-to-front group of its own.
    EXPECT_EQ(Draw(models, 2), (std::vector<std::string>{"batch 00000000 100", "shader T", "texture green",
                                                         "geoset I group 1 color ffffffff"}));
}

TEST_F(GrDrawTest, ModelsStayQueuedUntilTheDeviceReleasesItsQueue) {
    HGrMaterial material = m_objects.Material(0xFF00FF00, 2);
    HGrModel seen = Named("A", 100, material), behind = Named("B", -100, material);
    const HGrModel models[2] = {seen, behind};
    m_backend.Clear();
    GrDeviceDrawModels(m_device, 2, models, 0);
    CIGrModel *a = IGrModelFromHandle(seen), *b = IGrModelFromHandle(behind);
    EXPECT_EQ(a->m_renderRefCount, 1u);
    EXPECT_EQ(b->m_renderRefCount, 1u);
    EXPECT_FLOAT_EQ(IGrDeviceGetLayerTriangles((u32)GrDeviceGetDefaultId(), 0) > 0, true);
    GrDeviceFlush(m_device);
    EXPECT_EQ(a->m_renderRefCount, 0u);
    EXPECT_EQ(IGrModelQueueCount((u32)GrDeviceGetDefaultId()), 0u);
    EXPECT_EQ(b->m_submodel[0].frustumId, 0xFFFFFFFFu) << "culled submodels are not queued";

    // Everything culled: no command at all.
    EXPECT_TRUE(Draw({behind}, 0).empty());
    GrModelSetVisible(seen, 0);
    EXPECT_TRUE(Draw({seen}, 0).empty());
}

// A mirrored view or projection (a determinant below zero) culls and draws
// the mirror image of a scene as the plain one draws the scene: the frustum's
// planes still face out of the view volume.
TEST_F(GrDrawTest, MirroredViewsDrawTheMirroredScene) {
    HGrMaterial material = m_objects.Material(0xFF00FF00, 2);
    NameMaterial(material, "S", "green");
    // Quads about (x, 0, z): two in view, one off each side, one behind the
    // eye and one beyond the far plane.
    const struct {
        const char *name;
        float x, z;
    } quads[] = {{"near", 40, 100},  {"far", -150, 600},  {"left", -200, 100},
                 {"right", 250, 100}, {"behind", 0, -50}, {"beyond", 0, 1200}};
    // The scene, mirrored in x when `scene` is -1, seen through a turned view
    // and the fixture's projection, each mirrored in x when its factor is -1.
    auto mirrored = [](u32 transform, float x) {
        GrMatrix mirror, top;
        GrMatrixFromRows(&mirror, {x, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
        GrMatrixMultiply(&top, *GrTransformGetMatrix(transform), mirror);
        GrTransformLoad(transform, top);
    };
    auto draw = [&](float view, float projection, float scene) {
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformRotate(GR_TRANSFORM_VIEW, 0.2f, {0, 1, 0});
        mirrored(GR_TRANSFORM_VIEW, view);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000.0f, 1.0f, GR_PERSPECTIVE_HORIZONTAL);
        mirrored(GR_TRANSFORM_PROJECTION, projection);
        std::vector<HGrModel> models;
        for (const auto &q : quads) {
            const float x = scene * q.x;
            HGrModel model = m_objects.Model({m_objects.Quad(x - 1, -1, x + 1, 1, q.z)}, {material});
            GrModelSetFrustum(model);
            m_models[IGrModelFromHandle(model)->m_submodel[0].modelId] = q.name;
            models.push_back(model);
        }
        return Draw(models, 0);
    };
    const std::vector<std::string> plain = draw(1, 1, 1);
    std::vector<std::string> drawn;
    for (const std::string &line : plain)
        if (line.rfind("geoset ", 0) == 0)
            drawn.push_back(line.substr(7, line.find(' ', 7) - 7));
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::string>{"far", "near"}));

    const struct {
        float view, projection, scene;
    } mirrors[] = {{-1, 1, -1}, {1, -1, -1}, {-1, -1, 1}};
    for (const auto &m : mirrors)
        EXPECT_EQ(draw(m.view, m.projection, m.scene), plain) << m.view << " " << m.projection;
}

// Submodels alike in every sort key draw in the order they were handed in,
// whatever else the call holds: a mark drawn over its ring with the ring's
// material stays on top whether the neighbours' texture sets come before or
// after theirs. Each row is one call's models: 'm' one of the alike ones
// (named in order), 'a' and 'b' neighbours of two other materials.
TEST_F(GrDrawTest, SubmodelsAlikeInEveryKeyDrawInTheOrderHandedIn) {
    const struct {
        u32 sortOrder, texOp;
    } groups[] = {{2, 0}, {GR_SORT_TRANSLUCENT, GR_TEXOP_BLEND}, {12, 0}};
    const char *rows[] = {"mmmmmmmmmm", "mamammbmmbmambmm", "bbmmaammbbmmaamm", "ammmbmmmammmbmmma"};
    for (const auto &g : groups) {
        SCOPED_TRACE(g.sortOrder);
        HGrMaterial alike = m_objects.Material(0x80FFFF00, g.sortOrder, 0, g.texOp);
        HGrMaterial a = m_objects.Material(0x80FF0000, g.sortOrder, 0, g.texOp);
        HGrMaterial b = m_objects.Material(0x800000FF, g.sortOrder, 0, g.texOp);
        for (const char *row : rows) {
            SCOPED_TRACE(row);
            std::vector<HGrModel> models;
            std::vector<std::string> handedIn;
            for (const char *c = row; *c; ++c) {
                const std::string name = (*c == 'm' ? "m" : *c == 'a' ? "a" : "b") + std::to_string(c - row);
                models.push_back(Named(name.c_str(), 100, *c == 'm' ? alike : *c == 'a' ? a : b));
                if (*c == 'm')
                    handedIn.push_back(name);
            }
            std::vector<std::string> drawn;
            for (const std::string &line : Draw(models, 0))
                if (line.rfind("geoset m", 0) == 0)
                    drawn.push_back(line.substr(7, line.find(' ', 7) - 7));
            EXPECT_EQ(drawn, handedIn);
        }
    }
}

TEST_F(GrDrawTest, LightsNeedingMoreThan32SlotsSplitTheBatch) {
    HGrMaterial material = m_objects.Material(0xFF00FF00, 2);
    NameMaterial(material, "S", "green");
    HGrLightZone zones[2] = {m_objects.Keep(GrLightZoneCreate(GR_LIGHT_ZONE_ISOLATED)),
                             m_objects.Keep(GrLightZoneCreate(GR_LIGHT_ZONE_ISOLATED))};
    const u8 color[3] = {10, 20, 30};
    for (HGrLightZone zone : zones)
        for (u32 i = 0; i < 20; ++i) {
            HGrLight light = m_objects.Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, color, 1.0f));
            GrLightSetDirection(light, {0, 0, 1}, false);
        }
    // The layer shader does not use the vertex colour; a device with a
    // debug-draw object lights every draw.
    GrDeviceSetDebugMode(m_device, 2);
    HGrModel x = Named("X", 100, material), y = Named("Y", 100, material), z = Named("Z", 100, material);
    GrModelsSetLightZone(1, &x, zones[0]);
    GrModelsSetLightZone(1, &y, zones[1]);
    GrModelsSetLightZone(1, &z, zones[0]);
    char line[32];
    snprintf(line, sizeof(line), "batch %08x %u", IGrLightGetAmbient(), 16 + 32 + 52);
    const std::string batch = line;
    // 20 slots each: X and Y together would need 40, so each gets a batch
    // that opens with its own state records, in the order they came.
    EXPECT_EQ(Draw({x, y}, 0),
              (std::vector<std::string>{batch, "shader S", "texture green", "geoset X group 1 color ffffffff", batch,
                                        "shader S", "texture green", "geoset Y group 1 color ffffffff"}));
    for (const GrRecordingBackend::Record *r : m_backend.OfType(DDI_CMD_DRAW_GEOSET))
        EXPECT_EQ(__builtin_popcount(r->As<DdiCmdDrawGeometry>().lightMask), 20);
    // X and Z share their zone's 20 slots: one batch.
    EXPECT_EQ(m_backend.OfType(DDI_CMD_DRAW_BATCH).size(), 2u);
    Draw({x, z}, 0);
    EXPECT_EQ(m_backend.OfType(DDI_CMD_DRAW_BATCH).size(), 1u);
    EXPECT_EQ(m_backend.OfType(DDI_CMD_DRAW_GEOSET).size(), 2u);
}

TEST(GrDrawSort, QuicksortOrdersEachKindAndStaysWithinItsStack) {
    std::mt19937 random(7);
    for (u32 kind : {GR_SORT_KIND_BACK_TO_FRONT, GR_SORT_KIND_STATE}) {
        SCOPED_TRACE(kind);
        for (u32 n : {2u, 3u, 17u, 1000u, 20000u}) {
            std::vector<GrSubmodel> items(n);
            for (GrSubmodel &s : items) {
                s.distance = (float)(random() % 8) / 8.0f;
                s.shaderId = random() % 3;
                s.textureSetId = random() % 4;
                s.frustumId = random() % 2;
            }
            std::vector<GrSubmodel *> order;
            for (GrSubmodel &s : items)
                order.push_back(&s);
            std::vector<GrSubmodel *> again = order;
            IGrDrawSortGroup(order.data(), n, kind);
            IGrDrawSortGroup(again.data(), n, kind);
            EXPECT_EQ(order, again) << "equal keys end in the same order every time";
            for (u32 i = 1; i < n; ++i) {
                const GrSubmodel &a = *order[i - 1], &b = *order[i];
                auto key = [kind](const GrSubmodel &s) {
                    return std::make_tuple(kind == GR_SORT_KIND_BACK_TO_FRONT ? -s.distance : 0.0f, s.shaderId,
                                           s.textureSetId, s.frustumId);
                };
                ASSERT_LE(key(a), key(b)) << "at " << i;
            }
        }
    }
    // Long runs of equal keys and sorted input keep the pending ranges few.
    std::vector<GrSubmodel> same(100000);
    std::vector<GrSubmodel *> order;
    for (GrSubmodel &s : same)
        order.push_back(&s);
    IGrDrawSortGroup(order.data(), (u32)order.size(), GR_SORT_KIND_STATE);
    for (u32 i = 0; i < same.size(); ++i)
        same[i].shaderId = i;
    IGrDrawSortGroup(order.data(), (u32)order.size(), GR_SORT_KIND_STATE);
    EXPECT_EQ(order.front()->shaderId, 0u);
    EXPECT_EQ(order.back()->shaderId, 99999u);
}

TEST(GrDrawSort, SortKindsOfTheGroups) {
    const u32 expected[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};
    for (u32 g = 0; g < GR_SORTS; ++g)
        EXPECT_EQ(IGrSortKind(g), expected[g]) << g;
}

} // namespace

namespace {

TEST_F(GrDrawTest, AModelWithoutAFrustumAsserts) {
    HGrModel model = m_objects.Model({m_objects.Quad(-1, -1, 1, 1, 100)}, {m_objects.Material(0xFF00FF00, 2)});
    EXPECT_DEATH(GrDeviceDrawModels(m_device, 1, &model, 0), "m_frustum");
}

} // namespace
