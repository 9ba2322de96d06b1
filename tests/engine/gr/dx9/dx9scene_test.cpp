// Scenes drawn through the renderer and the back end on the software device:
// models of builder quads with solid-colour materials, read back from the
// screen.
#include "dx9res_fixture.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/img/imgfmt.h"
#include "tests/support/gr_model_fixture.h"

#include <string>

namespace dx9scene_test {

namespace {

constexpr u32 W = 32, H = 24;

class Dx9Scene : public Dx9ResDevice {
protected:
    void SetUp() override {
        Dx9ResDevice::SetUp();
        // The renderer's own callbacks draw these scenes.
        g_dx9Callbacks = m_saved;
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000.0f, 1.0f, GR_PERSPECTIVE_HORIZONTAL);
    }
    void TearDown() override {
        GrDeviceFlush(m_device);
        m_objects.ReleaseAll();
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        Dx9ResDevice::TearDown();
    }
    HGrModel QuadModel(float x0, float y0, float x1, float y1, float z, u32 color) {
        HGrModel model = m_objects.Model({m_objects.Quad(x0, y0, x1, y1, z)}, {m_objects.Material(color, 2)});
        GrTestSetWorld(model, 0, {0, 0, 0});
        GrModelSetFrustum(model);
        return model;
    }
    // Clears, draws the models and reads the frame back (ARGB rows top-down).
    std::vector<u32> Frame(const std::vector<HGrModel> &models, u32 clear = 0xFF000000) {
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrDeviceDrawModels(m_device, (u32)models.size(), models.data(), 0);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        std::vector<u32> pixels(W * H);
        const u32 size[2] = {W, H};
        EXPECT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        return pixels;
    }
    static std::string Picture(const std::vector<u32> &pixels) {
        std::string text;
        for (u32 y = 0; y < H; ++y) {
            for (u32 x = 0; x < W; ++x) {
                u32 p = pixels[y * W + x] & 0xFFFFFF;
                text += p == 0 ? '.' : p == 0xFF0000 ? 'R' : p == 0x00FF00 ? 'G' : p == 0x0000FF ? 'B' : '?';
            }
            text += '\n';
        }
        return text;
    }

    GrModelObjects m_objects;
};

TEST_F(Dx9Scene, QuadsAtDepthsCoverEachOtherByDistanceWhateverTheirOrder) {
    // Green far behind red; blue up and to the right; red drawn last but nearest.
    HGrModel green = QuadModel(-5, -4, 0, 0, 8, 0xFF00FF00);
    HGrModel blue = QuadModel(1, 0.5f, 3, 2, 6, 0xFF0000FF);
    HGrModel red = QuadModel(-1, -1, 1, 1, 4, 0xFFFF0000);
    const char *expected = "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "...................BBBBBB.......\n"
                           "............RRRRRRRRRBBBB.......\n"
                           "............RRRRRRRRRBBBB.......\n"
                           "............RRRRRRRRR...........\n"
                           "......GGGGGGRRRRRRRRR...........\n"
                           "......GGGGGGRRRRRRRRR...........\n"
                           "......GGGGGGRRRRRRRRR...........\n"
                           "......GGGGGGRRRRRRRRR...........\n"
                           "......GGGGGGGGGG................\n"
                           "......GGGGGGGGGG................\n"
                           "......GGGGGGGGGG................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n";
    std::string first = Picture(Frame({green, blue, red}));
    EXPECT_EQ(first, expected) << first;
    EXPECT_EQ(Picture(Frame({red, blue, green})), first);
}

TEST_F(Dx9Scene, FogBlendsTowardsItsColourWithDistance) {
    // Three quads side by side: before the fog starts, inside its range and
    // past its end.
    HGrModel nearQuad = QuadModel(-3, -1, -1, 1, 4, 0xFFFF0000);
    HGrModel middle = QuadModel(-1, -1, 1, 1, 12, 0xFFFF0000);
    HGrModel farQuad = QuadModel(2, -1, 6, 1, 30, 0xFFFF0000);
    const u32 fogColor = 0xFF0000FF;
    GrDeviceSetFog(m_device, &fogColor, 5, 20);
    std::vector<u32> pixels = Frame({nearQuad, middle, farQuad});
    std::string picture = Picture(pixels);
    auto at = [&](float x, float z) {
        // The pixel column of view point (x, 0, z) on the middle row.
        const float scale = 16.0f * 1.0734f;
        return pixels[(H / 2) * W + (u32)(16.0f + scale * x / z)] & 0xFFFFFF;
    };
    EXPECT_EQ(at(-2.0f, 4), 0xFF0000u) << picture;
    u32 fogged = at(0.0f, 12);
    u32 red = fogged >> 16, blue = fogged & 0xFF;
    EXPECT_GT(red, 0x40u) << std::hex << fogged;
    EXPECT_GT(blue, 0x40u) << std::hex << fogged;
    EXPECT_EQ(red + blue, 0xFFu) << std::hex << fogged; // linear between the two
    EXPECT_EQ((fogged >> 8) & 0xFF, 0u);
    EXPECT_EQ(at(4.0f, 30), 0x0000FFu) << picture;
}

TEST_F(Dx9Scene, OneClipPlaneCutsAwayItsNegativeSide) {
    // The device sets no user planes, so the draw path folds the plane into
    // the projection.
    struct Case {
        const char *what;
        float plane[4];
        bool redOnLeft;
    };
    const Case cases[] = {
        {"keep x > 0", {1, 0, 0, 0}, false},
        {"keep x < 0", {-1, 0, 0, 0}, true},
    };
    HGrModel red = QuadModel(-2, -1, 2, 1, 4, 0xFFFF0000);
    for (const Case &c : cases) {
        const float planes[1][4] = {{c.plane[0], c.plane[1], c.plane[2], c.plane[3]}};
        GrDeviceSetClipPlanes(m_device, 1, planes);
        std::vector<u32> pixels = Frame({red});
        GrDeviceSetClipPlanes(m_device, 0, nullptr);
        std::string picture = Picture(pixels);
        // The quad spans columns 8..23 of the middle row; the plane cuts it
        // at the centre.
        for (u32 x = 9; x < 23; ++x) {
            if (x == 15 || x == 16)
                continue;
            bool left = x < 16;
            u32 expected = left == c.redOnLeft ? 0xFF0000u : 0u;
            EXPECT_EQ(pixels[(H / 2) * W + x] & 0xFFFFFF, expected) << c.what << " column " << x << "\n" << picture;
        }
    }
    // Without the plane the whole quad is back.
    std::vector<u32> pixels = Frame({red});
    EXPECT_EQ(pixels[(H / 2) * W + 10] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[(H / 2) * W + 21] & 0xFFFFFF, 0xFF0000u);
}

} // namespace

} // namespace dx9scene_test
