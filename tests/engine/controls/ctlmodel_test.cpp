// The drag-model and 3-D model controls drawn by the frame system's render
// pass on the software device, read back where captures are taken.
#include "engine/controls/ctl.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/frame/framemodel.h"
#include "engine/frame/frametick.h"
#include "engine/gr/grbuild.h"
#include "engine/model/model.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/frame_fixture.h"
#include "tools/modelwrite/modelwrite.h"

namespace ctlmodel_test {

namespace {

constexpr u32 W = 80, H = 60;
std::vector<u32> *s_screen;

class CtlModelTest : public FrameFixture {
protected:
    CtlModelTest() : FrameFixture(FRAME_FIXTURE_SOFTWARE, W, H) {}
    void SetUp() override {
        FrameFixture::SetUp();
        Pass(16); // the window's size arrives
        IFrameSetScreenSize(W, H);
        FrameShowCursor(0);
        s_screen = &m_screen;
        m_screen.assign(W * H, 0);
        IFrameTickSetStepObserver([](u32 step) {
            // Frames are drawn over what was there: each starts black.
            if (step == FRAME_RENDER_STEP_CACHE) {
                const u32 black = 0xFF000000;
                GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &black);
            }
            if (step == FRAME_RENDER_STEP_CAPTURE) {
                const u32 size[2] = {W, H};
                EXPECT_TRUE(GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, size, s_screen->data()));
            }
        });
    }
    void TearDown() override {
        IFrameTickSetStepObserver(nullptr);
        IFrameSetScreenSize(1024, 768);
        FrameFixture::TearDown();
    }

    // One drawn frame as characters: '.' black, 'M' the model's white (any
    // grey shade of it), 'R' red, '?' anything else.
    std::string Picture() {
        Pass(16);
        std::string text;
        for (u32 y = 0; y < H; ++y) {
            for (u32 x = 0; x < W; ++x) {
                const u32 c = m_screen[y * W + x] & 0xFFFFFF;
                const u32 r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
                text += c == 0 ? '.' : (r == g && g == b) ? 'M' : (r > 0x80 && g == 0 && b == 0) ? 'R' : '?';
            }
            text += '\n';
        }
        return text;
    }
    static size_t CountOf(const std::string &picture, char c) {
        size_t n = 0;
        for (char p : picture)
            n += p == c;
        return n;
    }

    FrameId CreateModelControl() {
        FrameId frame = FrameCreate(0, FRAME_STYLE_VIEWPORT, 1, Ctl3dModelProc, nullptr, nullptr);
        FrameSetRectEx(frame, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return frame;
    }
    void Light(FrameId frame, float intensity) {
        const u8 white[3] = {255, 255, 255};
        Ctl3dModelSetLight(frame, {0, 1, 0}, white, white, intensity, intensity);
    }
    // A model file of one square of two units in the x-z plane, facing -y,
    // whose one material has no layers (drawn in plain white).
    std::u16string ModelFile(const char *name) {
        MwModel model;
        model.geometry.materials.push_back(MwMaterial());
        MwSubmodel square;
        square.positions = {{-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}, {1, 0, 1}};
        square.normals.assign(4, MwVec3{0, -1, 0});
        square.indices = {0, 2, 1, 1, 2, 3};
        model.geometry.submodels.push_back(square);
        file_test::WriteHost(m_dir.Host(name), MwWriteLoadable(model));
        return m_dir.Path(name);
    }

    std::vector<u32> m_screen;
    file_test::TempDir m_dir;
};

TEST_F(CtlModelTest, TheModelControlShowsTheModelFacingItsCamera) {
    FrameId frame = CreateModelControl();
    Ctl3dModelSetEye(frame, {0, -10, 0});
    Ctl3dModelSetTarget(frame, {0, 0, 0});
    Light(frame, 1);
    const std::u16string file = ModelFile("square.mdl");
    Ctl3dModelSetModel(frame, u"%s", file.c_str());
    Ctl3dModelPlay(frame, 4, 0x1234);
    const std::string picture = Picture();
    // The square stands in the middle, symmetric, with black all round.
    EXPECT_EQ(picture[(H / 2) * (W + 1) + W / 2], 'M') << picture;
    EXPECT_EQ(CountOf(picture, '?'), 0u) << picture;
    const size_t first = picture.find('M'), last = picture.rfind('M');
    ASSERT_NE(first, std::string::npos);
    // A square on square pixels, centred to the pixel rules' half pixel.
    const u32 top = (u32)(first / (W + 1)), bottom = (u32)(last / (W + 1));
    const u32 left = (u32)(first % (W + 1)), right = (u32)(last % (W + 1));
    EXPECT_GT(top, 2u);
    EXPECT_NEAR((double)(top + bottom), (double)(H - 1), 1.0) << picture;
    EXPECT_NEAR((double)(left + right), (double)(W - 1), 1.0) << picture;
    EXPECT_NEAR((double)(right - left), (double)(bottom - top), 1.0) << picture;
    EXPECT_EQ(CountOf(picture, 'M'), (size_t)(right - left + 1) * (bottom - top + 1)) << picture;
    // Moving the camera back makes it smaller.
    const size_t near = CountOf(picture, 'M');
    Ctl3dModelSetEye(frame, {0, -20, 0});
    const size_t far = CountOf(Picture(), 'M');
    EXPECT_GT(far, 0u);
    EXPECT_LT(far * 3, near);
    FrameDestroy(frame);
}

TEST_F(CtlModelTest, NothingIsDrawnUntilModelLightAndCameraAreThere) {
    FrameId frame = CreateModelControl();
    // Camera at the origin looking at the origin, no light, no model.
    EXPECT_EQ(CountOf(Picture(), 'M'), 0u);
    const std::u16string file = m_dir.Path("late.mdl");
    Ctl3dModelSetModel(frame, u"%s", file.c_str());
    EXPECT_EQ(CountOf(Picture(), 'M'), 0u);
    Light(frame, 1);
    EXPECT_EQ(CountOf(Picture(), 'M'), 0u); // still no view direction
    Ctl3dModelSetEye(frame, {0, -6, 0});
    EXPECT_EQ(CountOf(Picture(), 'M'), 0u); // the file is still downloading
    ModelFile("late.mdl");
    EXPECT_EQ(CountOf(Picture(), 'M'), 0u); // the model made without it stays unbuilt
    Ctl3dModelSetModel(frame, u"%s", file.c_str());
    EXPECT_GT(CountOf(Picture(), 'M'), 0u); // made again once it came: placed and drawn
    Light(frame, 0);                        // both intensities 0: no light
    EXPECT_EQ(CountOf(Picture(), 'M'), 0u);
    FrameDestroy(frame);
}

TEST_F(CtlModelTest, ChangingTheLightReleasesTheOldLightAndItsZone) {
    FrameId frame = CreateModelControl();
    Light(frame, 1);
    const u32 before = HandleGetAllocCount();
    for (int i = 0; i < 4; ++i)
        Light(frame, 0.5f + (float)i);
    EXPECT_EQ(HandleGetAllocCount(), before);
    FrameDestroy(frame);
}

TEST_F(CtlModelTest, TheDragModelShowsItsModelUntilEmptied) {
    HGrTexture texture = GrBuildColorTexture(0xFFFF0000);
    const u32 texOp = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, nullptr, nullptr, nullptr, 0, 0);
    HGrModel quad = FrameModelCreateQuad({10, 10, 30, 20}, {0, 0}, {1, 1}, material);
    HandleRelease(material);
    HandleRelease(texture);

    FrameId empty = FrameCreate(0, 0, 2, CtlDragModelProc, nullptr, nullptr);
    FrameSetRectEx(empty, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    EXPECT_EQ(CountOf(Picture(), 'R'), 0u);
    CtlDragModelSetModel(empty, quad);
    const std::string shown = Picture();
    EXPECT_EQ(CountOf(shown, 'R'), 20u * 10u) << shown;
    CtlDragModelSetModel(empty, nullptr);
    EXPECT_EQ(CountOf(Picture(), 'R'), 0u);
    FrameDestroy(empty);

    // Given at creation: the control holds its own reference.
    FrameId given = FrameCreate(0, 0, 3, CtlDragModelProc, &quad, nullptr);
    FrameSetRectEx(given, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    HandleRelease(quad);
    EXPECT_EQ(CountOf(Picture(), 'R'), 20u * 10u);
    EXPECT_EQ(FrameSetMouseFlags(given, 0, 0), 0u); // takes no mouse input
    FrameDestroy(given);
}

} // namespace

} // namespace ctlmodel_test
