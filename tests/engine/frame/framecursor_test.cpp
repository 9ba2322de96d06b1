// Cursors: the built-in arrow's shape, art records that keep their own
// images, the choice of the art shown, the counted show switch, and the
// hardware and software cursors in the render pass.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/frame/frametick.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/dx9/dx9enum.h"
#include "engine/gr/grtex.h"
#include "platform/control/window_control.h"
#include "platform/win32/user32.h"
#include "tests/support/frame_fixture.h"

namespace {

constexpr u32 DIM = FRAME_CURSOR_DIM;

// The DXT1 indices of the arrow's blocks: colour 0, colour 1, their mean, and
// transparent.
enum : u32 { BLACK = 0, WHITE = 1, GREY = 2, CLEAR = 3 };

// The arrow decoded to DXT1 indices, [y][x] from the top-left.
std::vector<std::vector<u32>> DecodeArrow(bool *coloursOk) {
    u8 blocks[DIM * DIM / 2];
    IFrameCursorBuildArrow(blocks);
    std::vector<std::vector<u32>> image(DIM, std::vector<u32>(DIM));
    *coloursOk = true;
    for (u32 b = 0; b < DIM * DIM / 16; ++b) {
        const u8 *block = blocks + b * 8;
        u16 c0, c1;
        u32 indices;
        memcpy(&c0, block, 2);
        memcpy(&c1, block + 2, 2);
        memcpy(&indices, block + 4, 4);
        *coloursOk = *coloursOk && c0 == 0x0000 && c1 == 0xFFFF;
        const u32 bx = b % (DIM / 4), by = b / (DIM / 4);
        for (u32 i = 0; i < 16; ++i)
            image[by * 4 + i / 4][bx * 4 + i % 4] = (indices >> (2 * i)) & 3;
    }
    return image;
}

TEST(FrameCursorArrow, IsAnOutlinedWhiteArrowWithItsTipAtTheTopLeft) {
    bool coloursOk = false;
    const auto image = DecodeArrow(&coloursOk);
    EXPECT_TRUE(coloursOk) << "every block: colour 0 black, colour 1 white";
    auto at = [&](int x, int y) -> u32 {
        return x < 0 || y < 0 || x >= (int)DIM || y >= (int)DIM ? (u32)CLEAR : image[y][x];
    };
    EXPECT_EQ(at(0, 0), (u32)BLACK) << "the tip";

    u32 maxX = 0, maxY = 0, widest = 0, whites = 0;
    for (u32 y = 0; y < DIM; ++y) {
        u32 rowWidth = 0;
        for (u32 x = 0; x < DIM; ++x) {
            const u32 v = at(x, y);
            EXPECT_NE(v, (u32)GREY) << x << "," << y;
            if (v == CLEAR)
                continue;
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
            rowWidth = x + 1;
            if (v == WHITE) {
                ++whites;
                // The outline closes: a white pixel never borders the
                // transparent outside.
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    EXPECT_NE(at(x + dx, y + dy), (u32)CLEAR) << x << "," << y;
            }
            // A one-pixel outline: no 2 x 2 square of black.
            if (v == BLACK && at(x + 1, y) == BLACK && at(x, y + 1) == BLACK && at(x + 1, y + 1) == BLACK)
                ADD_FAILURE() << "thick outline at " << x << "," << y;
        }
        widest = std::max(widest, rowWidth);
    }
    EXPECT_EQ(maxX + 1, FRAME_ARROW_WIDTH);
    EXPECT_EQ(maxY + 1, FRAME_ARROW_HEIGHT);
    EXPECT_EQ(widest, FRAME_ARROW_WIDTH);

    // The white inside is one piece, head and tail.
    std::vector<std::vector<bool>> seen(DIM, std::vector<bool>(DIM));
    std::vector<std::pair<int, int>> stack = {{1, 2}};
    u32 reached = 0;
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (at(x, y) != WHITE || seen[y][x])
            continue;
        seen[y][x] = true;
        ++reached;
        stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    EXPECT_GT(whites, 0u);
    EXPECT_EQ(reached, whites);
    EXPECT_EQ(at(8, FRAME_ARROW_HEIGHT - 2), (u32)WHITE) << "the tail reaches the last rows";
}

// --- Cursors of frames

HGrTexture SolidTexture(u8 alpha) {
    std::vector<u32> pixels(DIM * DIM, ((u32)alpha << 24) | 0x00FFFFFF);
    const void *levels[1] = {pixels.data()};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, ImgDims{DIM, DIM}, 1, 0x44);
}

// The image behind a texture handle.
const void *Image(HGrTexture texture) {
    return texture ? IGrTextureFromHandle(texture)->m_data : nullptr;
}

class FrameCursor : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        m_dir = std::filesystem::temp_directory_path() / ("vx_cursor_" + std::to_string((unsigned_ptr)this));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        for (HGrTexture t : m_textures)
            GrTextureRelease(t);
        FrameFixture::TearDown();
        std::filesystem::remove_all(m_dir);
    }
    HGrTexture Solid(u8 alpha) {
        m_textures.push_back(SolidTexture(alpha));
        return m_textures.back();
    }
    // A 32 x 32 art file of one alpha.
    std::u16string ArtFile(const char *name, u8 alpha) {
        std::vector<u32> pixels(DIM * DIM, ((u32)alpha << 24) | 0x00FF0000);
        void *levels[1] = {pixels.data()};
        std::u16string path = (m_dir / name).u16string();
        EXPECT_EQ(GrImageSaveToFile(path.c_str(), levels, nullptr, GR_FORMAT_ARGB8888, ImgDims{DIM, DIM}, 1), 1u);
        return path;
    }
    static int Proc(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
            *((FrameMsgQueryBase *)msg)->baseProc = FrameDefProc;
            return 0;
        }
        return FrameDefProc(hdr, msg, out);
    }
    static FrameId Plain() { return FrameCreate(0, 0, 1, Proc, nullptr, nullptr); }
    static std::pair<i32, i32> ActiveHotSpot() {
        i32 hot[2];
        IFrameCursorGetActiveHotSpot(hot);
        return {hot[0], hot[1]};
    }

    std::vector<HGrTexture> m_textures;
    std::filesystem::path m_dir;
};

TEST_F(FrameCursor, ArtChangesStayWithTheirOwnRecord) {
    const void *arrow = Image(IFrameCursorGetSystemTexture(0));
    ASSERT_TRUE(arrow);
    for (u32 c = 1; c < FRAME_CURSORS; ++c)
        EXPECT_EQ(Image(IFrameCursorGetSystemTexture(c)), arrow) << "every system cursor starts as the arrow";

    FrameId a = Plain(), b = Plain();
    HGrTexture opaque = Solid(255), faint = Solid(0x40), half = Solid(0x80);
    FrameSetCursorTexture(a, opaque);
    FrameSetCursorTexture(b, faint);
    struct Look {
        const char *who;
        HGrTexture texture;
        const void *image;
    };
    auto check = [](std::initializer_list<Look> looks) {
        for (const Look &l : looks)
            EXPECT_EQ(Image(l.texture), l.image) << l.who;
    };
    check({{"a", IFrameCursorGetFrameTexture(a), Image(opaque)},
           {"b", IFrameCursorGetFrameTexture(b), Image(faint)},
           {"system 0", IFrameCursorGetSystemTexture(0), arrow},
           {"system 5", IFrameCursorGetSystemTexture(5), arrow}});

    // Setting art again, from a system cursor and from another texture.
    FrameSetSystemCursor(b, 0);
    FrameSetCursorTexture(a, half);
    check({{"a", IFrameCursorGetFrameTexture(a), Image(half)},
           {"b is the arrow", IFrameCursorGetFrameTexture(b), arrow},
           {"system 0", IFrameCursorGetSystemTexture(0), arrow}});

    // A system cursor's new art reaches no frame's own art nor another
    // system cursor.
    const std::u16string file = ArtFile("busy.tga", 0xC0);
    const int hot[2] = {4, 6};
    FrameSetSystemCursorArt(0, file.c_str(), hot);
    const void *busy = Image(IFrameCursorGetSystemTexture(0));
    EXPECT_NE(busy, arrow);
    check({{"system 1", IFrameCursorGetSystemTexture(1), arrow},
           {"a", IFrameCursorGetFrameTexture(a), Image(half)},
           {"b", IFrameCursorGetFrameTexture(b), arrow}});
    // The images given are left as they were.
    check({{"opaque", opaque, Image(opaque)}});

    FrameClearCursor(a);
    EXPECT_EQ(IFrameCursorGetFrameTexture(a), nullptr);
    check({{"b", IFrameCursorGetFrameTexture(b), arrow}, {"system 0", IFrameCursorGetSystemTexture(0), busy}});
    FrameDestroy(a);
    FrameDestroy(b);
}

TEST_F(FrameCursor, TheArtShownFollowsTheFrameUnderTheMouse) {
    FrameId own = Plain(), none = Plain();
    const std::u16string sys0 = ArtFile("arrow.tga", 0xFF), sys3 = ArtFile("size.tga", 0xFF);
    const int hot0[2] = {2, 2}, hot3[2] = {5, 7}, hotOwn[2] = {9, 1};
    FrameSetSystemCursorArt(0, sys0.c_str(), hot0);
    FrameSetSystemCursorArt(3, sys3.c_str(), hot3);
    IFrameCursorSetSystem(3);
    EXPECT_EQ(ActiveHotSpot(), std::make_pair(5, 7)) << "no frame under the mouse: the current system cursor";

    // FrameSetCursorArt shows its art at once.
    FrameSetCursorArt(own, sys3.c_str(), hotOwn);
    EXPECT_EQ(ActiveHotSpot(), std::make_pair(9, 1));

    struct Step {
        FrameId frame; // 0: none under the mouse
        std::pair<i32, i32> hot;
    };
    const Step steps[] = {{none, {2, 2}}, {own, {9, 1}}, {0, {5, 7}}, {own, {9, 1}}, {none, {2, 2}}};
    for (const Step &s : steps) {
        IFrameCursorSelect(s.frame ? IFrameFromId(s.frame) : nullptr);
        EXPECT_EQ(ActiveHotSpot(), s.hot) << "frame " << s.frame;
    }

    // The cursor frame losing its art shows system cursor 0; a frame that
    // is not the cursor frame changes nothing shown.
    IFrameCursorSelect(IFrameFromId(own));
    FrameSetSystemCursor(none, 3);
    EXPECT_EQ(ActiveHotSpot(), std::make_pair(9, 1));
    FrameClearCursor(own);
    EXPECT_EQ(ActiveHotSpot(), std::make_pair(2, 2));
    // Destroying the cursor frame shows the current system cursor.
    FrameDestroy(own);
    EXPECT_EQ(ActiveHotSpot(), std::make_pair(5, 7));
    FrameDestroy(none);
}

// --- The software cursor (the recording adapter has no hardware cursor)

TEST_F(FrameCursor, TheSoftwareCursorIsDrawnWhileShownAndSurvivesChangesDuringTheFrame) {
    HGrModel model = IFrameCursorGetSoftwareModel();
    ASSERT_TRUE(model);
    IFrameSetWindowDrawable(true);
    struct Case {
        int show;
        i32 count;
        bool drawn;
    };
    const Case cases[] = {{1, 1, true}, {0, 0, true}, {0, -1, false}, {0, -2, false}, {1, -1, false}, {1, 0, true}};
    for (const Case &c : cases) {
        FrameShowCursor(c.show);
        EXPECT_EQ(IFrameCursorGetShowCount(), c.count);
        IFrameCursorDraw();
        EXPECT_EQ(IGrModelFromHandle(model)->m_renderRefCount != 0, c.drawn) << c.count;
        GrDeviceEndFrame(nullptr);
    }

    // Changes while the drawn model is queued wait for the end of the
    // device frame instead of failing on the queued model.
    FrameId f = Plain();
    IFrameCursorDraw();
    ASSERT_NE(IGrModelFromHandle(model)->m_renderRefCount, 0u);
    FrameSetCursorTexture(f, Solid(0xFF));
    IFrameCursorSelect(IFrameFromId(f));
    IFrameCursorOnMouseMove(0.5f, 0.5f);
    IFrameCursorOnWindowSize();
    EXPECT_EQ(IFrameCursorGetSoftwareModel(), model) << "rebuilt only after the frame";
    GrDeviceEndFrame(nullptr);
    IFrameCursorOnEndFrame();
    HGrModel rebuilt = IFrameCursorGetSoftwareModel();
    ASSERT_TRUE(rebuilt);
    const GrSubmodel &sub = IGrModelFromHandle(rebuilt)->m_submodel[0];
    EXPECT_EQ(sub.sortOrder, 11) << "the cursor material is on the new model";
    FrameDestroy(f);
}

// --- The hardware cursor

// The cursors alone, on an adapter with a hardware cursor: the frame system
// stops, and one stand-alone frame record starts the cursor part again.
class FrameCursorHardware : public FrameCursor {
protected:
    void SetUp() override {
        FrameCursor::SetUp();
        FrameShutdown();
        m_backend->m_adapterFlags = FRAME_ADAPTER_HARDWARE_CURSOR;
        m_frame = new Frame();
        IFrameCursorConstruct(m_frame);
    }
    void TearDown() override {
        IFrameCursorTeardown(m_frame);
        delete m_frame;
        FrameCursor::TearDown();
    }
    // The cursor records the device has sent out (they go with the frame's
    // commands).
    size_t Uploads() const {
        GrDeviceFlush(nullptr);
        return m_backend->OfType(DDI_CMD_SET_CURSOR).size();
    }
    const DdiCmdSetCursor &LastUpload() const {
        return m_backend->OfType(DDI_CMD_SET_CURSOR).back()->As<DdiCmdSetCursor>();
    }
    Frame *m_frame = nullptr;
};

TEST_F(FrameCursorHardware, ArtIsUploadedWhenChangedAndShown) {
    ASSERT_EQ(IFrameCursorGetSoftwareModel(), nullptr);
    IFrameCursorUpload();
    ASSERT_EQ(Uploads(), 1u) << "the arrow, once";
    EXPECT_GT(LastUpload().textureId, 0);
    IFrameCursorUpload();
    EXPECT_EQ(Uploads(), 1u);

    // Hidden twice, shown once: still hidden; the second show uploads again.
    FrameShowCursor(0);
    EXPECT_EQ(Uploads(), 2u);
    EXPECT_EQ(LastUpload().textureId, -1) << "an empty cursor";
    FrameShowCursor(0);
    FrameShowCursor(1);
    EXPECT_EQ(IFrameCursorGetShowCount(), -1);
    IFrameCursorUpload();
    EXPECT_EQ(Uploads(), 2u);
    FrameShowCursor(1);
    IFrameCursorUpload();
    EXPECT_EQ(Uploads(), 3u);

    // New art of the shown record goes up on the next drawn frame; so does
    // a frame's own art when the frame comes under the mouse.
    const std::u16string file = ArtFile("hand.tga", 0xFF);
    const int hot[2] = {6, 3};
    FrameSetSystemCursorArt(0, file.c_str(), hot);
    EXPECT_EQ(Uploads(), 3u);
    IFrameCursorUpload();
    ASSERT_EQ(Uploads(), 4u);
    EXPECT_EQ(LastUpload().hotSpotX, 6);
    EXPECT_EQ(LastUpload().hotSpotY, 3);

    IFrameCursorSetSystem(4);
    IFrameCursorUpload();
    ASSERT_EQ(Uploads(), 5u);
    EXPECT_EQ(LastUpload().hotSpotX, 0) << "system cursor 4 is still the arrow";
}

} // namespace

// --- On the software device

namespace {

constexpr u32 SW_WIDTH = 320, SW_HEIGHT = 240;
std::vector<u32> *s_screen;

class FrameCursorSoftwareDevice : public FrameFixture {
protected:
    FrameCursorSoftwareDevice() : FrameFixture(FRAME_FIXTURE_SOFTWARE, 320, 240) {}

    // Two passes with the mouse moved to the middle of the window between
    // them: the screen as a capture sees it, read where captures are taken.
    std::vector<u32> FrameWithTheMouseInTheMiddle() {
        std::vector<u32> screen(SW_WIDTH * SW_HEIGHT);
        s_screen = &screen;
        IFrameTickSetStepObserver([](u32 step) {
            if (step == FRAME_RENDER_STEP_CAPTURE) {
                const u32 size[2] = {SW_WIDTH, SW_HEIGHT};
                EXPECT_TRUE(GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, size, s_screen->data()));
            }
        });
        // The window's size arrives with the first pass; the window-size
        // hook rebuilds a software cursor for its pixel size.
        Pass(16);
        IFrameCursorOnWindowSize();
        IFrameCursorOnMouseMove(0.5f, 0.5f);
        Pass(16);
        IFrameTickSetStepObserver(nullptr);
        s_screen = nullptr;
        return screen;
    }
};

// The Direct3D adapter has a hardware cursor: the arrow becomes the device
// window's cursor (opaque where the arrow is white or black, clear around
// it, its tip the hot spot), and nothing of it is drawn into the frame.
TEST_F(FrameCursorSoftwareDevice, TheAdapterShowsTheArrowAndTheFrameHasNone) {
    EXPECT_EQ(IFrameCursorGetSoftwareModel(), nullptr);
    const std::vector<u32> screen = FrameWithTheMouseInTheMiddle();
    for (u32 i = 0; i < screen.size(); ++i)
        ASSERT_EQ(screen[i] & 0xFFFFFF, 0u) << "pixel " << i % SW_WIDTH << "," << i / SW_WIDTH;

    WindowControlCursor cursor;
    ASSERT_TRUE(WindowControlReadCursor(GetCursor(), &cursor)) << "no cursor was made";
    EXPECT_EQ(GetClassLongPtrW(GrDeviceGetWindow(nullptr), GCLP_HCURSOR), reinterpret_cast<LONG_PTR>(GetCursor()))
        << "the window's class shows it too";
    EXPECT_FALSE(cursor.icon);
    EXPECT_EQ(cursor.hotSpotX, 0);
    EXPECT_EQ(cursor.hotSpotY, 0);
    ASSERT_EQ(cursor.width, (int)DIM);
    ASSERT_EQ(cursor.height, (int)DIM);
    bool coloursOk = false;
    const auto arrow = DecodeArrow(&coloursOk);
    for (u32 y = 0; y < DIM; ++y) {
        for (u32 x = 0; x < DIM; ++x) {
            const u32 at = y * DIM + x;
            const bool clear = arrow[y][x] == CLEAR;
            EXPECT_EQ(cursor.andMask[at], clear ? 1 : 0) << x << "," << y;
            EXPECT_EQ(cursor.color[at], clear || arrow[y][x] == BLACK ? 0u : 0xFFFFFFu) << x << "," << y;
        }
    }
}

// An adapter that tells nothing about itself (its query fails) gets the
// cursor drawn into the frame: the screen's white pixels are the arrow's
// white inside, its tip pixel centred on the mouse (a pixel corner, so either
// pixel beside it); the outline is black like the cleared background, and
// nothing else shows.
class FrameCursorWithoutAdapterInformation : public FrameCursorSoftwareDevice {
protected:
    // The device keeps its own copy of its adapter's record; the list the
    // query reads goes.
    void OnDeviceCreated() override { Dx9AdapterFreeList(); }
};

TEST_F(FrameCursorWithoutAdapterInformation, TheArrowIsDrawnIntoTheFrameAtTheMouse) {
    ASSERT_TRUE(IFrameCursorGetSoftwareModel());
    const std::vector<u32> screen = FrameWithTheMouseInTheMiddle();

    bool coloursOk = false;
    const auto arrow = DecodeArrow(&coloursOk);
    u32 ax0 = DIM, ay0 = DIM, ax1 = 0, ay1 = 0, arrowWhites = 0;
    for (u32 y = 0; y < DIM; ++y)
        for (u32 x = 0; x < DIM; ++x)
            if (arrow[y][x] == WHITE)
                ax0 = std::min(ax0, x), ay0 = std::min(ay0, y), ax1 = std::max(ax1, x), ay1 = std::max(ay1, y),
                ++arrowWhites;
    u32 x0 = SW_WIDTH, y0 = SW_HEIGHT, x1 = 0, y1 = 0, whites = 0, others = 0;
    for (u32 y = 0; y < SW_HEIGHT; ++y) {
        for (u32 x = 0; x < SW_WIDTH; ++x) {
            const u32 c = screen[y * SW_WIDTH + x] & 0xFFFFFF;
            if (c == 0xFFFFFF) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                ++whites;
            } else if (c != 0) {
                ++others;
            }
        }
    }
    EXPECT_EQ(others, 0u);
    EXPECT_EQ(whites, arrowWhites);
    EXPECT_NEAR((double)x0, (double)(SW_WIDTH / 2 + ax0), 1.0);
    EXPECT_NEAR((double)y0, (double)(SW_HEIGHT / 2 + ay0), 1.0);
    EXPECT_EQ(x1 - x0, ax1 - ax0);
    EXPECT_EQ(y1 - y0, ay1 - ay0);
}

} // namespace
