// Scenes drawn through the renderer, the Direct3D 9 back end and the software
// device, each compared exactly with a reviewed golden frame: builder shapes
// with layered materials, lights, fog and haze, alpha test and blend ops,
// multi-pass plans on devices of few texture stages, skinning on the CPU and
// through the bone palette, the texture level-of-detail manager under a small
// video memory, text from font range files, particle clouds, lightning and
// streaks.
#include "engine/gr/dx9/dx9ddi.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/dx9/dx9tex.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grstreak.h"
#include "engine/gr/grtext.h"
#include "engine/gr/img/imgfmt.h"

#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/rand.h"
#include "base/rtl/prop.h"
#include "platform/control/d3d9_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/font_writer.h"
#include "tests/support/gr_model_fixture.h"
#include "tests/support/qmat_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using file_test::TempDir;

constexpr u32 W = 64, H = 48;
constexpr u32 DETAIL_BUDGET = 2u << 20;

class GoldenScene;

struct SceneCase {
    const char *name;
    // Device settings made before the device exists.
    std::function<void()> before;
    // Builds the models; the scene is drawn in `frames` frames and the last
    // one compared.
    std::function<void(GoldenScene *)> build;
    u32 frames;
    // Further checks of the drawn frame, when given.
    std::function<void(GoldenScene *, const golden::Image &)> check = nullptr;
};

class GoldenScene : public testing::TestWithParam<SceneCase> {
public:
    void SetUp() override {
        golden::BeginRecording();
        if (GetParam().before)
            GetParam().before();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000.0f, (float)W / (float)H, GR_PERSPECTIVE_HORIZONTAL);
    }
    void TearDown() override {
        if (m_device)
            GrDeviceFlush(m_device);
        for (HGrLight light : m_lights)
            HandleRelease(light);
        m_objects.ReleaseAll();
        if (m_font)
            GrFontRelease(m_font);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        if (m_device)
            HandleRelease(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        if (m_archive) {
            ArchiveSetDefault(nullptr);
            ArchiveClose(m_archive);
            file_test::WaitClosed(m_archivePath);
        }
        golden::EndRecording();
    }

    // A texture of square cells `cell` texels wide in two colours, with
    // `levels` levels (each a solid colour from levelColors past the first).
    HGrTexture Checker(u32 size, u32 cell, u32 a, u32 b, u32 levels = 1, const u32 *levelColors = nullptr) {
        std::vector<std::vector<u32>> bits(levels);
        std::vector<const void *> pointers(levels);
        for (u32 l = 0; l < levels; ++l) {
            const u32 s = size >> l;
            bits[l].resize(s * s);
            for (u32 y = 0; y < s; ++y)
                for (u32 x = 0; x < s; ++x)
                    bits[l][y * s + x] = l ? levelColors[l] : (((x / cell) ^ (y / cell)) & 1) ? b : a;
            pointers[l] = bits[l].data();
        }
        return m_objects.Keep(GrTextureCreate(pointers.data(), GR_FORMAT_ARGB8888, {size, size}, levels, 0));
    }
    HGrTexture Solid(u32 color) { return m_objects.Keep(GrBuildColorTexture(color)); }
    HGrMaterial Layers(const std::vector<HGrTexture> &textures, const std::vector<u32> &ops,
                       const std::vector<u32> &flags = {}, u32 materialFlags = 0, u32 sortOrder = GR_SORT_OPAQUE) {
        std::vector<u32> f = flags;
        f.resize(textures.size(), 0);
        return m_objects.Keep(GrMaterialCreate((u32)textures.size(), textures.data(), ops.data(), f.data(), nullptr,
                                               nullptr, materialFlags, sortOrder));
    }
    // A model of one geometry placed at `at` (turned by `turn` radians about
    // the axis when given).
    HGrModel Place(const void *geometry, HGrMaterial material, const MathVec3 &at, float turn = 0,
                   const MathVec3 &axis = {0, 1, 0}) {
        HGrModel model = m_objects.Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, at);
        if (turn != 0) {
            const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
            GrTransformRotate(GR_TRANSFORM_WORLD, turn, {axis.x / length, axis.y / length, axis.z / length});
        }
        GrModelSetWorldTransform(model, 0);
        GrModelSetFrustum(model);
        m_models.push_back(model);
        return model;
    }
    HGrGeoset Box(float half) { return m_objects.Keep(GrBuildBox({-half, -half, -half}, {half, half, half})); }
    HGrGeoset Quad(float w, float h) { return m_objects.Keep(GrBuildQuadGeoset({-w / 2, -h / 2, w / 2, h / 2}, 0, 1)); }
    HGrGeoset Disc(float radius) { return m_objects.Keep(GrBuildDiscGeoset({0, 0, 0}, radius, 8, 0)); }
    // The archive of the font range files, in a folder of its own.
    void UseArchive() {
        m_dir = std::make_unique<TempDir>();
        m_archivePath = m_dir->Path("Vx.dat");
        PropContextSet(nullptr); // the default archive belongs to the default context
        m_archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        if (m_archive)
            ArchiveSetDefault(m_archive);
        PropContextSet(m_prop);
        ASSERT_NE(m_archive, nullptr);
    }
    void WriteFontRange(u32 fileId, u32 first, u32 term, u32 height, bool antialias) {
        const fontw::Bytes file = fontw::RangeFile(first, term, height, antialias);
        HFile out = FileOpenById(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(FileWrite(out, file.data(), (u32)file.size()));
        FileClose(out);
    }
    HGrFont Font() {
        m_font = GrFontCreate(false, {10, 10});
        return m_font;
    }
    HGrLight Light(u32 type, u32 rgb, float intensity) {
        const u8 color[3] = {(u8)rgb, (u8)(rgb >> 8), (u8)(rgb >> 16)}; // blue, green, red
        HGrLight light = GrLightCreate(type, color, intensity);
        m_lights.push_back(light);
        return light;
    }

    golden::Image Draw(u32 frames) {
        for (u32 f = 0; f < frames; ++f) {
            GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &m_clear);
            GrDeviceDrawModels(m_device, (u32)m_models.size(), m_models.data(), 0);
            GrDeviceEndFrame(m_device);
        }
        golden::Image image;
        EXPECT_TRUE(golden::LastFrame(m_window, &image));
        return image;
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    GrModelObjects m_objects;
    std::vector<HGrModel> m_models;
    std::vector<HGrLight> m_lights;
    u32 m_clear = 0xFF203040;
    std::unique_ptr<TempDir> m_dir;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
    HGrFont m_font = nullptr;
};

TEST_P(GoldenScene, MatchesTheReviewedFrame) {
    GetParam().build(this);
    golden::Image frame = Draw(GetParam().frames);
    EXPECT_TRUE(golden::Match(GetParam().name, frame));
    if (GetParam().check)
        GetParam().check(this, frame);
}

// --- Checks ------------------------------------------------------------------

// Vertices the last frame transformed on the CPU and on the device.
void ExpectSkinnedOn(bool cpu) {
    const u32 software = GrPerfGetCounter(GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM, GR_PERIOD_LAST_FRAME);
    const u32 hardware = GrPerfGetCounter(GR_COUNTER_VERTICES_HARDWARE_TRANSFORM, GR_PERIOD_LAST_FRAME);
    EXPECT_EQ(software, cpu ? 64u : 0u);
    EXPECT_EQ(hardware, cpu ? 0u : 64u);
}

// Passes blended on the frame buffer round each channel at most once more
// than one pass does: the frame is within 1 of the one-pass golden frame.
void ExpectCloseToOnePass(GoldenScene *, const golden::Image &frame) {
    std::vector<uint8_t> bytes;
    golden::Image onePass;
    std::string why;
    ASSERT_TRUE(golden::ReadFile(std::string(VX_GOLDEN_DIR) + "/scene_layers_8_stages.png", &bytes));
    ASSERT_TRUE(golden::DecodePng(bytes, &onePass, &why)) << why;
    ASSERT_EQ(onePass.argb.size(), frame.argb.size());
    u32 differ = 0;
    for (size_t i = 0; i < frame.argb.size(); ++i)
        for (u32 shift = 0; shift < 24; shift += 8) {
            const int a = (int)((frame.argb[i] >> shift) & 0xFF), b = (int)((onePass.argb[i] >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 1) << "pixel " << i;
            differ += a != b;
        }
    EXPECT_GT(differ, 0u) << "drawn in more than one pass";
}

// --- Scenes ------------------------------------------------------------------

// A checker modulated by a colour and lifted by an added one, on quads,
// boxes and discs.
void LayeredShapes(GoldenScene *s) {
    HGrTexture checker = s->Checker(8, 2, 0xFFFFFFFF, 0xFF404040);
    HGrMaterial warm = s->Layers({checker, s->Solid(0xFFFF8040)}, {GR_TEXOP_LOAD, GR_TEXOP_MODULATE});
    HGrMaterial cool = s->Layers({checker, s->Solid(0xFF4080FF), s->Solid(0xFF002000)},
                                 {GR_TEXOP_LOAD, GR_TEXOP_MODULATE, GR_TEXOP_ADD});
    HGrMaterial bright = s->Layers({checker, s->Solid(0xFF808080)}, {GR_TEXOP_LOAD, GR_TEXOP_MODULATE_2X});
    s->Place(s->Quad(3, 2), warm, {-2.2f, 1.2f, 6});
    s->Place(s->Quad(3, 2), cool, {1.2f, 1.2f, 6}, 0.5f);
    s->Place(s->Box(0.8f), bright, {-2, -1.2f, 6}, 0.6f, {1, 1, 0});
    s->Place(s->Disc(1.1f), cool, {1.5f, -1.2f, 6});
}

// Boxes shaded by the vertex colour of the lights: a blue directional light
// from the upper left and a red omni light close to the right box.
void LitBoxes(GoldenScene *s) {
    HGrMaterial lit = s->Layers({s->Solid(0xFFFFFFFF)}, {GR_TEXOP_LOAD},
                                {GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE});
    HGrLight sun = s->Light(GR_LIGHT_DIRECTIONAL, 0x6080FF, 1.0f);
    GrLightSetDirection(sun, {1, -1, 1}, false);
    HGrLight lamp = s->Light(GR_LIGHT_OMNI, 0xFF4020, 1.0f);
    GrLightSetPosition(lamp, {3.5f, -1, 5}, false);
    GrLightSetRange(lamp, 1, 5);
    s->Place(s->Box(0.9f), lit, {-1.6f, 0, 6}, 0.7f, {1, 1, 0});
    s->Place(s->Box(0.9f), lit, {1.6f, 0, 6}, 0.7f, {0, 1, 1});
}

// Rows of tiles into fog, with haze over the far ones.
void FogAndHaze(GoldenScene *s) {
    HGrMaterial tile = s->Layers({s->Checker(8, 4, 0xFFE0E0A0, 0xFF608040)}, {GR_TEXOP_LOAD});
    for (int row = 0; row < 6; ++row)
        for (int col = -2; col <= 2; ++col)
            s->Place(s->Quad(1.8f, 1.8f), tile, {2.0f * (float)col, -1.5f + 0.6f * (float)row, 4.0f + 3.0f * (float)row});
    const u32 fog = 0xFFA0B0C0;
    GrDeviceSetFog(s->m_device, &fog, 6, 20);
    GrDeviceSetHaze(s->m_device, 10, 30);
    s->m_clear = fog;
}

// Over a checker wall: a leaf pattern alpha-tested by its buffer op (drawn
// where alpha is at least 128), a half-transparent blend, an added glow and a
// multiplied shade.
void AlphaAndBlends(GoldenScene *s) {
    s->Place(s->Quad(8, 6), s->Layers({s->Checker(8, 2, 0xFFC0C0C0, 0xFF606060)}, {GR_TEXOP_LOAD}), {0, 0, 8});
    HGrTexture leaves = s->Checker(8, 2, 0xFF20C040, 0x0020C040);
    s->Place(s->Quad(2, 2), s->Layers({leaves}, {1}, {}, 0, GR_SORT_TRANSLUCENT), {-2.2f, 1.2f, 6});
    s->Place(s->Quad(2, 2),
             s->Layers({s->Solid(0x80FF2020)}, {GR_TEXOP_BLEND}, {}, 0, GR_SORT_TRANSLUCENT), {1.0f, 1.2f, 6});
    s->Place(s->Quad(2, 2), s->Layers({s->Solid(0xFF2040A0)}, {GR_TEXOP_ADD}, {}, 0, GR_SORT_TRANSLUCENT),
             {-1.0f, -1.2f, 6});
    s->Place(s->Quad(2, 2), s->Layers({s->Solid(0xFF80FFFF)}, {GR_TEXOP_MODULATE}, {}, 0, GR_SORT_TRANSLUCENT),
             {2.2f, -1.2f, 6});
}

// Four layers {load, modulate, modulate, modulate}: one pass on the default
// device, replanned into two and four passes on two- and one-stage devices.
void ManyLayers(GoldenScene *s) {
    HGrMaterial layers = s->Layers({s->Checker(8, 2, 0xFFFFFFFF, 0xFF808080), s->Solid(0xFFFFC080),
                                    s->Checker(8, 4, 0xFFFFFFFF, 0xFFA0A0FF), s->Solid(0xFFE0FFE0)},
                                   {GR_TEXOP_LOAD, GR_TEXOP_MODULATE, GR_TEXOP_MODULATE, GR_TEXOP_MODULATE});
    s->Place(s->Quad(3, 3), layers, {-1.6f, 0, 6}, 0.4f);
    s->Place(s->Box(1.0f), layers, {1.8f, 0, 6}, 0.6f, {1, 1, 0});
}

// Sixteen strips of one geoset along +x, each group turned by its own world
// transform a sixteenth of a turn further: a star of sixteen rays.
void Skinned(GoldenScene *s) {
    constexpr u32 groups = 16;
    const u32 fvf = GR_FVF_POSITION | GR_FVF_GROUP;
    struct Vertex {
        float x, y, z;
        u32 group;
    };
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    std::vector<u32> counts(groups, 1), placements(groups);
    for (u32 g = 0; g < groups; ++g) {
        const u16 base = (u16)vertices.size();
        vertices.push_back({0.5f, -0.15f, 0, g});
        vertices.push_back({3.5f, -0.15f, 0, g});
        vertices.push_back({0.5f, 0.15f, 0, g});
        vertices.push_back({3.5f, 0.15f, 0, g});
        for (u16 i : {0, 2, 1, 1, 2, 3})
            indices.push_back((u16)(base + i));
        placements[g] = g;
    }
    HGrGeoset fan = s->m_objects.Keep(GrGeosetCreateGrouped((u32)vertices.size(), fvf, vertices.data(),
                                                            (u32)indices.size(), indices.data(), groups,
                                                            counts.data(), groups, placements.data(), 0));
    HGrMaterial material = s->Layers({s->Solid(0xFFFFD040)}, {GR_TEXOP_LOAD}, {}, GR_MATERIAL_DISABLE_CULLING);
    const void *geometry = fan;
    HGrModel model = s->m_objects.Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
    for (u32 g = 0; g < groups; ++g) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, 6});
        GrTransformRotate(GR_TRANSFORM_WORLD, 0.3926991f * (float)g, {0, 0, 1});
        GrModelSetWorldTransform(model, g);
    }
    GrModelSetFrustum(model);
    s->m_models.push_back(model);
}

// Eight textures of 256 x 256 (more than the video memory holds) whose
// smaller levels are solid colours, each quad showing a 16 x 16 corner of its
// texture about as large as its top level: a level the manager dropped shows
// as the colour of the next level.
void TextureDetail(GoldenScene *s) {
    const u32 levelColors[9] = {0, 0xFF40C0FF, 0xFF40FF40, 0xFFFFFF40, 0xFFFF40FF,
                                0xFF8040FF, 0xFF404040, 0xFF808080, 0xFFFFFFFF};
    struct Vertex {
        float x, y, z, u, v;
    };
    const u32 fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
    ASSERT_EQ(GrFvfGetVertexSize(fvf), sizeof(Vertex));
    const float h = 1.2f, corner = 16.0f / 256;
    const Vertex vertices[4] = {{-h, -h, 0, 0, corner}, {h, -h, 0, corner, corner}, {-h, h, 0, 0, 0}, {h, h, 0, corner, 0}};
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset quad = s->m_objects.Keep(GrGeosetCreate(4, fvf, vertices, 6, indices, 0));
    for (u32 i = 0; i < 8; ++i) {
        HGrTexture big = s->Checker(256, 4, 0xFFE0E0E0, 0xFF802020, 9, levelColors);
        // Later ones a little farther, so the manager lowers them first.
        const float z = 6.0f + 0.05f * (float)i, scale = z / 6.0f;
        const float x = (-4.2f + 2.8f * (float)(i % 4)) * scale, y = (i < 4 ? 1.4f : -1.4f) * scale;
        s->Place(quad, s->Layers({big}, {GR_TEXOP_LOAD}), {x, y, z});
    }
}

// --- Text and effects --------------------------------------------------------

// A material that shows the vertex colour and alpha, blended.
HGrMaterial VertexColorBlend(GoldenScene *s) {
    return s->Layers({s->Solid(0xFFFFFFFF)}, {GR_TEXOP_BLEND},
                     {GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE},
                     GR_MATERIAL_DISABLE_CULLING, GR_SORT_TRANSLUCENT);
}

// Lines of text from font range files of the font writer, one pixel a world
// unit: plain, with a hotkey underscore, underlined, struck through and in
// East Asian boxes.
void Text(GoldenScene *s) {
    s->UseArchive();
    s->WriteFontRange(0x300, 0x21, 0x7F, 10, true);
    s->WriteFontRange(0x301, 0x4E00, 0x4E08, 10, false);
    HGrFont font = s->Font();
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(0x300, name);
    GrFontAddRange(font, 0x21, 0x7F, name);
    FormatArchiveFileId(0x301, name);
    GrFontAddRange(font, 0x4E00, 0x4E08, name);
    // At this depth a world unit is about a pixel.
    const float z = 34.375f;
    const FntRect noClip = {-1e6f, -1e6f, 1e6f, 1e6f};
    struct Line {
        const char16_t *text;
        u32 color, flags;
    };
    const Line lines[] = {
        {u"BILL 10!", 0xFFFFFFFF, 0},
        {u"_TILE", 0xFFFFE040, GR_TEXT_HOTKEY},
        {u"BELL", 0xFF60FF60, GR_TEXT_UNDERLINE},
        {u"ALL.", 0xFFFF6060, GR_TEXT_STRIKE},
        {u"\u4E00\u4E01\u4E02", 0xFF60C0FF, 0},
    };
    float y = 13;
    for (const Line &line : lines) {
        std::u16string text = line.text;
        HGrModel model = s->m_objects.Keep(GrFontBuildModel(font, text.c_str(), (u32)text.size(), 10, {-30, y, z},
                                                            noClip, line.color, line.flags));
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
        GrModelSetFrustum(model);
        s->m_models.push_back(model);
        y -= 9;
    }
}

// A fountain of particles rising from one point, yellow turning to a fading
// red with age, after 1.5 s of simulation.
void Cloud(GoldenScene *s) {
    RandSeed(1);
    HGrCloud cloud = s->m_objects.Keep(GrCloudCreate(0, 0.25f, {0, 0, 0}, {0, -1.0f, 0}, 0, {2, 2}, 0, nullptr,
                                                     GR_CLOUD_QUAD_GEOMETRY));
    const u32 emitter = GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_SPHERE, 0.03f, {0.2f, 0.3f}, {0, 2.5f, 0},
                                          {0, 0}, {0, 0}, {0.2f, 0.8f}, {1, 1});
    ASSERT_NE(emitter, GR_CLOUD_NO_EMITTER);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, -2.2f, 0});
    GrCloudSetEmitterTransform(cloud, emitter);
    const float times[2] = {0, 2};
    const u32 colors[2] = {0xFFFFE040, 0x20FF2000};
    GrCloudSetColorRamp(cloud, 2, times, colors);
    const u32 enabled = 1;
    const MathVec3 still = {0, 0, 0};
    for (u32 step = 0; step < 30; ++step)
        GrCloudUpdate(cloud, 0.05f, &still, 1, &enabled);
    s->Place(cloud, VertexColorBlend(s), {0, 0, 6});
}

// Bolts from a point on the left to a ball on the right, in a ramp from
// white to blue.
void Lightning(GoldenScene *s) {
    RandSeed(7);
    const float life[2] = {1, 1};
    HGrLightning lightning = s->m_objects.Keep(GrLightningCreate(0, life, 0, 12, 0, 5, 0.15f, 0.25f, 0));
    ASSERT_NE(lightning, nullptr);
    const float point[2] = {0, 0}, ball[2] = {0.5f, 0.5f};
    GrLightningAddSource(lightning, GR_LIGHTNING_SHAPE_DISC, 0.2f, point, {-3, 0.5f, 0}, 1);
    GrLightningAddTarget(lightning, GR_LIGHTNING_SHAPE_SPHERE, ball, {3, -0.5f, 0});
    const float times[2] = {0, 1};
    const u32 colors[2] = {0xFFFFFFFF, 0x404080FF};
    GrLightningSetColorRamp(lightning, 2, times, colors);
    for (u32 step = 0; step < 6; ++step)
        GrLightningUpdate(lightning, 0.1f, 1, 1);
    s->Place(lightning, VertexColorBlend(s), {0, 0, 6});
}

// Two streaks behind emitters that swept along curves, fading with age.
void Streaks(GoldenScene *s) {
    HGrStreak streak = s->m_objects.Keep(GrStreakCreate(0));
    const u32 colors[2] = {0xFF40FFC0, 0xFFFF8040};
    for (u32 e = 0; e < 2; ++e) {
        GrStreakAddEmitter(streak, 1.0f, 0.05f, 1, 0);
        GrStreakSetEmitterColor(streak, e, &colors[e]);
    }
    const MathVec3 still = {0, 0, 0};
    for (u32 step = 0; step <= 20; ++step) {
        const float t = 0.05f * (float)step;
        for (u32 e = 0; e < 2; ++e) {
            const float x = -3.5f + 6.5f * t, y = (e ? -1.2f : 1.2f) + (e ? 1 : -1) * std::sin(5 * t);
            GrStreakSetEmitter(streak, e, step ? 0.05f : 0, {x, y - 0.25f, 0}, still, {x, y + 0.25f, 0}, still);
        }
    }
    GrStreakUpdateBound(streak);
    s->Place(streak, VertexColorBlend(s), {0, 0, 6});
}

const SceneCase kScenes[] = {
    {"scene_layered_shapes", nullptr, LayeredShapes, 1},
    {"scene_lit_boxes", nullptr, LitBoxes, 1},
    {"scene_fog_haze", nullptr, FogAndHaze, 1},
    {"scene_alpha_blend", nullptr, AlphaAndBlends, 1},
    {"scene_layers_8_stages", nullptr, ManyLayers, 1},
    {"scene_layers_2_stages", [] { D3d9ControlSetProfile(D3D9_PROFILE_TWO_STAGES); }, ManyLayers, 1,
     ExpectCloseToOnePass},
    {"scene_layers_1_stage", [] { D3d9ControlSetProfile(D3D9_PROFILE_ONE_STAGE); }, ManyLayers, 1,
     ExpectCloseToOnePass},
    // 16 groups exceed the palette of the vs_1_1 constants: skinned on the CPU.
    {"scene_skin_cpu", nullptr, Skinned, 1, [](GoldenScene *, const golden::Image &) { ExpectSkinnedOn(true); }},
    // A device with pixel shaders runs vertex shaders, and with 256
    // constants the palette holds the groups.
    {"scene_skin_palette",
     [] {
         D3DCAPS9 caps = D3d9ControlGetCaps();
         caps.MaxVertexShaderConst = 256;
         caps.PixelShaderVersion = D3DPS_VERSION(1, 1); // vertex shaders go with pixel shaders
         D3d9ControlSetCaps(caps);
         D3d9ControlSetStrictShaders(false);
     },
     Skinned, 1,
     [](GoldenScene *, const golden::Image &frame) {
         ExpectSkinnedOn(false);
         // The same picture as on the CPU.
         std::vector<uint8_t> bytes;
         golden::Image cpu;
         std::string why;
         ASSERT_TRUE(golden::ReadFile(std::string(VX_GOLDEN_DIR) + "/scene_skin_cpu.png", &bytes));
         ASSERT_TRUE(golden::DecodePng(bytes, &cpu, &why)) << why;
         EXPECT_EQ(cpu.argb, frame.argb);
     }},
    {"scene_texture_detail",
     [] {
         D3d9ControlSetVideoMemoryBudget(DETAIL_BUDGET);
         D3d9ControlSetDesktopMode({W, H, 60, D3DFMT_X8R8G8B8});
     },
     TextureDetail, 2,
     [](GoldenScene *, const golden::Image &) {
         Dx9Context *context = Dx9DdiGetContext((u32)GrDeviceGetDefaultId());
         EXPECT_EQ(context->textures->reducedCount, 3u);
     }},
    {"scene_text", nullptr, Text, 1},
    {"scene_cloud", nullptr, Cloud, 1},
    {"scene_lightning", nullptr, Lightning, 1},
    {"scene_streaks", nullptr, Streaks, 1},
};

INSTANTIATE_TEST_SUITE_P(Dx9, GoldenScene, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<SceneCase> &info) { return std::string(info.param.name); });

// Light registers of a draw that the renderer does not light. A material file
// that leaves its material unlit may still take the vertex colour in a layer,
// so the pass's vertex program reads the light sum; drawn after a box lit red,
// such a box shows its texture in full light, not the light the red box's
// program left in the registers.
class UnlitAfterLit : public GoldenScene {};

TEST_P(UnlitAfterLit, AnUnlitFileMaterialThatTakesTheVertexColourIsFullyLit) {
    HGrTexture white = Solid(0xFFFFFFFF);
    HGrMaterial lit = Layers({white}, {GR_TEXOP_LOAD}, {GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE});
    HGrLight sun = Light(GR_LIGHT_DIRECTIONAL, 0xFF2010, 1.0f);
    GrLightSetDirection(sun, {0, 0, 1}, false);
    qmat::Layer layer;
    layer.flags = 0x12; // the texture modulated by the vertex colour
    const std::vector<uint8_t> file = qmat::Writer().Grmt(qmat::Material()).Grsn({layer}).Bytes();
    HGrMaterial unlit = m_objects.Keep(GrMaterialCreateFromData((u32)file.size(), file.data(), 1, &white, 0, nullptr, 0));
    Place(Box(0.9f), lit, {-1.5f, 0, 6});
    Place(Box(0.9f), unlit, {1.5f, 0, 6});
    // The second frame draws the unlit box after the lit one whatever their
    // order inside a frame.
    const golden::Image frame = Draw(2);
    ASSERT_EQ(frame.argb.size(), (size_t)W * H);
    const u32 red = frame.argb[(H / 2) * W + W / 2 - 10], plain = frame.argb[(H / 2) * W + W / 2 + 10];
    EXPECT_GT((int)(red >> 16 & 0xFF), (int)(red >> 8 & 0xFF) + 100) << std::hex << red;
    EXPECT_EQ(plain & 0xFFFFFF, 0xFFFFFFu) << std::hex << plain;
}

INSTANTIATE_TEST_SUITE_P(Dx9, UnlitAfterLit, testing::Values(SceneCase{"unlit_after_lit", nullptr, nullptr, 2}),
                         [](const testing::TestParamInfo<SceneCase> &info) { return std::string(info.param.name); });

} // namespace
