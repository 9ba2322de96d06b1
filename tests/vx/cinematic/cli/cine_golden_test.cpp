// A generated cinematic over a small map with a hill, drawn on the software
// device and compared with a reviewed golden strip: four frames a second
// apart, left to right, each with the caption due by then written under it.
// The camera looks at the hill's top from the south, 25 degrees above it,
// then turns round it to the east while the view narrows from 75 to 50
// degrees; the captions "HILL" and "DAWN" come at 0 and 2 seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtrans.h"
#include "engine/map/environment/env.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/model/model.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/model_archive_fixture.h"
#include "tests/support/game_channel.h"
#include "tools/cinescript/cinescript_asm.h"
#include "tools/mapwrite/mapwrite.h"
#include "vx/cinematic/cli/cinecli.h"

namespace cine_golden_test {

constexpr u32 W = 128, H = 80;
// The caption band under each frame.
constexpr u32 BAND = 14;
constexpr u32 MAP_ID = 950;

// A hill of 600 units north-east of the centre.
float Hill(float x, float y) {
    const float dx = x - 1400, dy = y - 1600;
    return -600.0f * std::exp(-(dx * dx + dy * dy) / (900.0f * 900.0f)) - 4.0f;
}

const char *const SCRIPT = "PositionDefine 1 1400 1600 -600\n"
                           "group 1\n"
                           "@0 LookAtPosition 1 0\n"
                           "@0 CameraAngle 2600 -90 25 0\n"
                           "@3000 CameraAngle 2600 0 25 1\n"
                           "@0 FieldOfView 75 0\n"
                           "@3000 FieldOfView 50 1\n"
                           "@0 Caption \"HILL\" 2\n"
                           "@2000 Caption \"DAWN\" 2\n";

// 5 x 7 glyphs of the captions' letters, a row a byte, bit 4 leftmost.
struct Glyph {
    char letter;
    u8 rows[7];
};
const Glyph GLYPHS[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x1B, 0x11}},
};

// Writes the text in white at (x, y) of the strip.
void Write(golden::Image *strip, u32 x, u32 y, const std::string &text) {
    for (char c : text) {
        for (const Glyph &glyph : GLYPHS) {
            if (glyph.letter != c)
                continue;
            for (u32 row = 0; row < 7; ++row)
                for (u32 col = 0; col < 5; ++col)
                    if (glyph.rows[row] & (0x10 >> col))
                        strip->argb[(y + row) * strip->width + x + col] = 0xFFFFFFFF;
        }
        x += 6;
    }
}

// The printable characters of a coded literal.
std::string Literal(const char16_t *coded) {
    std::string text;
    for (; *coded; ++coded) {
        if (*coded >= 0x20 && *coded < 0x7F)
            text += (char)*coded;
    }
    return text;
}

class CineGolden : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
        m_conn.Open(false);
    }
    void TearDown() override {
        CinematicCliReset();
        m_conn.Close();
        MapDestroy();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        ModelArchiveFixture::TearDown();
    }

    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u); }

    // The map drawn from the camera, as the game view draws it.
    golden::Image Picture(const MathVec3 &eye, const MathVec3 &target, float fov) {
        const MathVec3 up = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, 20000.0f, (float)W / (float)H, GR_PERSPECTIVE_HORIZONTAL);
        golden::Image image;
        for (int attempt = 0; attempt < 2; ++attempt) {
            ModelSystemUpdate(0.125f);
            GrTransformIdentity(GR_TRANSFORM_VIEW);
            GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
            MapRender(eye, target, up, nullptr);
            TerrainTasksFlush(MapGetCurrent()->terrain);
            GrDeviceEndFrame(m_device);
            golden::LastFrame(m_window, &image);
        }
        return image;
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    GameChannelDouble m_conn;
};

TEST_F(CineGolden, CameraPathAndCaptionsOverAHill) {
    MapwMap map;
    map.fileName = Name(MAP_ID);
    map.terrain = terrain_test::WrittenWorld({-3072, -3072, 3072, 3072}, Hill);
    StoreStream(MAP_ID, 0, MapwWriteStripped(map));
    ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
    EnvSettings &fog = ((CEnvironment *)MapGetCurrent()->environment)->m_global;
    fog.fogColor = {0xC8, 0xB4, 0xA0};
    fog.fogStart = 3000;
    fog.fogEnd = 9000;

    // The server's messages: the script in one piece, the start, group 1.
    std::string error;
    const std::vector<uint8_t> script = CineAsmBytes(SCRIPT, &error);
    ASSERT_TRUE(error.empty()) << error;
    GameWire piece = GameWire().U16(262).U16((u32)script.size());
    for (u8 byte : script)
        piece.U8(byte);
    Receive(piece);
    Receive(GameWire().U16(262).U16(0));
    Receive(GameWire().U16(261));
    Receive(GameWire().U16(258).U8(1));

    golden::Image strip;
    strip.width = 4 * W;
    strip.height = H + BAND;
    strip.argb.assign(strip.width * strip.height, 0xFF000000);
    std::string caption;
    for (u32 frame = 0; frame < 4; ++frame) {
        const float seconds = frame ? 1.0f : 0.0f;
        // The captions that fall due in this frame, as the timeline holds
        // them.
        const CinematicScript *held = CinematicCliGetContext()->script;
        for (const CineTimed &timed : held->timedStatements) {
            if (timed.statement == CINE_CAPTION && timed.time <= held->time + seconds)
                caption = Literal(CineScriptText(held, timed.a));
        }
        MathVec3 eye, lookAt;
        float fov;
        u32 flags;
        CinematicCliUpdate(seconds, &eye, &lookAt, &fov, &flags);
        const golden::Image picture = Picture(eye, lookAt, fov);
        ASSERT_EQ(picture.width, W);
        ASSERT_EQ(picture.height, H);
        for (u32 y = 0; y < H; ++y)
            for (u32 x = 0; x < W; ++x)
                strip.argb[y * strip.width + frame * W + x] = picture.argb[y * W + x];
        Write(&strip, frame * W + (W - 6 * (u32)caption.size()) / 2, H + 4, caption);
    }
    EXPECT_TRUE(golden::Match("cinematic_hill_strip", strip));
}

} // namespace cine_golden_test
