// The character doll on a written composited figure: poses that wait for
// the model and follow the focus table, the camera's eye, zoom and
// rotation by mouse and wheel with and without a focus part, the lights,
// the background ring's colour spring and scroll on the stepped draw
// clock, hidden parts, the animation hold, and a composite given from
// elsewhere that shows only what the hands hold.
#include "vx/ui/game/gmdoll.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/rtl/handle.h"
#include "engine/frame/framecache.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framemouse.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/model/modelswitch.h"
#include "tests/support/composite_character.h"
#include "tests/support/item_records.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositetexture.h"

namespace gm_doll_test {

using ui_skin::UiSkinFixture;

constexpr float H = 70; // the figure's height
constexpr float PI = 3.14159265f;
// The first points of the ids the focus table names, in the figure's file:
// the marker over the head (36543) and the face (39456).
constexpr MathVec3 HEAD = {0, 0, -1.1f * H}, FACE = {0, 0, -0.93f * H};
constexpr u32 ITEM_SWORD = 11, ITEM_CHEST = 12;

class GmDoll : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        IModelResetForTests();
        item_test::Reset();
        MwCharacterDesc desc;
        desc.height = H;
        desc.points = MwCharacterPoints(H);
        desc.sequences = {MwCharSequence()};
        desc.sequences[0].id = MwLetteredSequenceId(1, 'u');
        desc.texture = Name(940);
        CompositeTestStoreFigure([&](uint32_t id, uint8_t stream,
                                     const std::vector<uint8_t> &bytes) { Store(id, stream, bytes); },
                                 desc, Name(940));
        CompositeTestLoadData(CompositeTestFigureData());
        item_test::Set(ITEM_SWORD, ItemData{0, 2, 0, 0, 0, 0});
        item_test::Set(ITEM_CHEST, ItemData{0, 15, 0, 0, 0, 0});
        m_parent = Create(0, 0, FrameDefProc, nullptr, {0, 0, 640, 480});
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        CompositeReleaseAll();
        CompositeDataClear();
        item_test::Reset();
        ModelSetEffectsLevel(0);
        IModelResetForTests();
        UiSkinFixture::TearDown();
    }
    static std::u16string Name(u32 id) {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(id, name);
        return name;
    }
    void Store(u32 id, u8 stream, const std::vector<uint8_t> &bytes) {
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        ASSERT_TRUE(ArchiveIoFileWrite(io, id, stream, bytes.data(), (u32)bytes.size(), 0, &opened));
        ArchiveIoFileClose(io, id, stream, &opened);
    }
    FrameId Doll(u32 styles = 0) { return Create(m_parent, styles, GmDollProc, nullptr, {100, 100, 300, 300}); }
    // One drawn frame whose cached frames are given `seconds` since the last.
    void Draw(float seconds) {
        CompositeUpdatePending();
        ModelSystemUpdate(seconds);
        IFrameLayoutPass();
        FrameContentUpdate(0);
        const u32 dark = 0xFF202830;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &dark);
        FrameCacheRender(seconds);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        GrDeviceEndFrame(m_device);
    }
    static GmDollState State(FrameId doll) {
        GmDollState s = {};
        EXPECT_TRUE(IGmDollGetState(doll, &s));
        return s;
    }
    static void Send(FrameId doll, u32 msgId, const void *data) {
        IFrameSendMessage(IFrameFromId(doll), msgId, (void *)data, nullptr);
    }
    static void SendValue(FrameId doll, u32 msgId, u32 value) {
        FrameSendMessage(doll, msgId, (void *)(unsigned_ptr)value, nullptr);
    }
    static void Pose(FrameId doll, u32 pose, u32 snap) {
        const GmDollPose p = {pose, snap};
        Send(doll, GM_DOLL_MSG_POSE, &p);
    }
    static void Control(FrameId doll, u32 rotate, u32 focus) {
        const GmDollControl c = {rotate, 0, focus};
        Send(doll, GM_DOLL_MSG_CONTROL, &c);
    }
    static void MoveRelative(FrameId doll, float dx, float dy, u32 modifiers = 0) {
        FrameMsgMouse m = {2, 0, dx, dy, 1, 4, modifiers};
        Send(doll, FRAME_MSG_MOUSE_MOVE_RELATIVE, &m);
    }
    static void Wheel(FrameId doll, i32 amount) {
        FrameMsgMouse m = {(u32)amount, 0, 0, 0, 1, 0, 0};
        Send(doll, FRAME_MSG_MOUSE_WHEEL, &m);
    }
    // A doll whose own figure is built and posed.
    FrameId Built(u32 styles = 0) {
        const FrameId doll = Doll(styles);
        SendValue(doll, GM_DOLL_MSG_APPEARANCE, 0);
        // A second to build, pose and fade the figure in.
        for (int i = 0; i < 4; ++i)
            Draw(0.25f);
        EXPECT_TRUE(State(doll).posed);
        return doll;
    }
    FrameId m_parent = 0;
};

// At zoom 0 the eye is 110 units from the look-at point and 7 degrees above
// it (up is -z), on the far side of the yaw's direction; at zoom 1 it is
// level with the point, raised by the focus part's camera offset; between,
// the straight line.
TEST(GmDollCamera, Eye) {
    const MathVec3 look = {3, -4, -40};
    const struct {
        float yaw, zoom, height;
    } cases[] = {{PI / 2, 0, 0}, {0, 0, 0}, {PI / 2, 1, 0}, {1.0f, 1, -27.7f}, {PI / 2, 0.5f, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " zoom " << c.zoom);
        const MathVec3 eye = GmDollCameraEye(c.yaw, look, c.zoom, c.height);
        const float dx = eye.x - look.x, dy = eye.y - look.y, dz = eye.z - look.z;
        const float flat = std::sqrt(dx * dx + dy * dy);
        // The eye lies along (cos yaw, sin yaw) from the point.
        EXPECT_NEAR(dx * std::sin(c.yaw) - dy * std::cos(c.yaw), 0, 1e-3f);
        EXPECT_GT(dx * std::cos(c.yaw) + dy * std::sin(c.yaw), 0);
        if (c.zoom == 0) {
            EXPECT_NEAR(std::sqrt(flat * flat + dz * dz), 110.0f, 1e-3f);
            EXPECT_NEAR(std::atan2(-dz, flat), 7.0f * PI / 180, 1e-4f);
        } else if (c.zoom == 1) {
            EXPECT_NEAR(flat, 110.0f, 1e-3f);
            EXPECT_NEAR(dz, c.height, 1e-4f);
        } else {
            const MathVec3 a = GmDollCameraEye(c.yaw, look, 0, 0), b = GmDollCameraEye(c.yaw, look, 1, 0);
            EXPECT_NEAR(eye.z, (a.z + b.z) / 2, 1e-4f);
            EXPECT_NEAR(eye.x, (a.x + b.x) / 2, 1e-4f);
        }
    }
}

// A fresh doll: the camera's resting values, rotation allowed, no focus
// part, and the mouse flags that follow the control message.
TEST_F(GmDoll, CreationAndMouseFlags) {
    const FrameId doll = Doll();
    const GmDollState s = State(doll);
    EXPECT_FLOAT_EQ(s.fov, GM_DOLL_FOV);
    EXPECT_FLOAT_EQ(s.rotation, PI / 2);
    EXPECT_FLOAT_EQ(s.lookAt.z, -34.0f);
    EXPECT_EQ(s.focusPart, GM_DOLL_FOCUS_NONE);
    EXPECT_EQ(s.pose, GM_DOLL_FOCUS_NONE);
    EXPECT_TRUE(s.rotateEnabled);
    EXPECT_FALSE(s.hasPlayer); // built when a message needs it
    EXPECT_FALSE(s.hasBackground);
    const struct {
        u32 rotate, focus, flags;
    } cases[] = {{1, GM_DOLL_FOCUS_NONE, 0x15}, {0, GM_DOLL_FOCUS_NONE, 0x11}, {1, 2, 0x37}, {0, 2, 0x33}};
    for (const auto &c : cases) {
        Control(doll, c.rotate, c.focus);
        EXPECT_EQ(FrameSetMouseFlags(doll, 0, 0) & 0x37, c.flags) << c.rotate << " " << c.focus;
    }
}

// A pose asked before the model is built waits and is applied at the first
// posed draw; poses then follow the focus table: the row's point (its
// height offset taken off the point's z) and field of view.
TEST_F(GmDoll, PosesFollowTheFocusTable) {
    const FrameId doll = Doll();
    SendValue(doll, GM_DOLL_MSG_APPEARANCE, 0);
    Pose(doll, 2, 1);
    EXPECT_EQ(State(doll).pendingPose, 2u);
    EXPECT_EQ(State(doll).pose, GM_DOLL_FOCUS_NONE);
    Draw(0);
    Draw(0);
    GmDollState s = State(doll);
    ASSERT_TRUE(s.posed);
    EXPECT_EQ(s.pose, 2u);
    EXPECT_EQ(s.pendingPose, GM_DOLL_FOCUS_NONE);
    EXPECT_FLOAT_EQ(s.fov, 0.53f);

    // Row 6's point is not on the figure: it stands at the origin.
    const MathVec3 origin = {0, 0, 0};
    const struct {
        u32 pose;
        MathVec3 point;
    } rows[] = {{0, HEAD}, {2, FACE}, {4, FACE}, {6, origin}, {9, HEAD}, {10, HEAD}, {11, FACE}};
    // The figure's scale: the look-at height of row 9 (no offset) over the
    // point's height in the file.
    Pose(doll, 9, 1);
    const float scale = State(doll).lookAt.z / HEAD.z;
    EXPECT_GT(scale, 0);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.pose);
        const GmDollFocus &row = GmDollGetFocus(r.pose);
        Pose(doll, r.pose, 1);
        s = State(doll);
        EXPECT_EQ(s.pose, r.pose);
        EXPECT_FLOAT_EQ(s.fov, row.fov);
        EXPECT_FLOAT_EQ(s.fovTarget, row.fov);
        EXPECT_NEAR(s.lookAt.x, scale * r.point.x, 1e-3f);
        EXPECT_NEAR(s.lookAt.y, scale * r.point.y, 1e-3f);
        EXPECT_NEAR(s.lookAt.z, scale * r.point.z - row.heightOffset, 1e-2f);
        EXPECT_FLOAT_EQ(s.zoom, 0);
    }
    // The fitting row: a field of view that frames the figure, never
    // narrower than 10 degrees.
    Pose(doll, 3, 1);
    s = State(doll);
    EXPECT_TRUE(std::isfinite(s.fov));
    EXPECT_GE(s.fov, 0.17453294f);
    EXPECT_LT(s.fov, PI);

    // Without snap the values move on the draw clock towards the targets.
    Pose(doll, 0, 0);
    s = State(doll);
    EXPECT_FLOAT_EQ(s.fovTarget, 0.22f);
    const float start = s.fov;
    EXPECT_NE(start, 0.22f);
    float last = start;
    for (int i = 0; i < 40; ++i) {
        Draw(0.05f);
        const float now = State(doll).fov;
        EXPECT_LE(std::fabs(now - 0.22f), std::fabs(last - 0.22f) + 1e-6f) << i;
        last = now;
    }
    EXPECT_NEAR(last, 0.22f, 1e-3f);

    // The narrow-view message makes every row's view 10 degrees. Without a
    // composite it drops the figure, which the next appearance builds again.
    const HComposite none = nullptr;
    Send(doll, GM_DOLL_MSG_COMPOSITE_CLOSE, &none);
    EXPECT_TRUE(State(doll).closeFov);
    EXPECT_FALSE(State(doll).hasModel);
    SendValue(doll, GM_DOLL_MSG_APPEARANCE, 0);
    Draw(0);
    Draw(0);
    Pose(doll, 2, 1);
    EXPECT_FLOAT_EQ(State(doll).fov, GM_DOLL_FOV_CLOSE);

    // Row 1 turns the model to face along its point's direction (the
    // figure's points face +y, so the goal is -pi/2): from the current yaw
    // taken modulo a turn, towards the nearest of the goal and its turns.
    const struct {
        float start, value, goal;
    } turns[] = {
        {PI / 2, PI / 2, 3 * PI / 2}, // exactly half a turn away: the turn above
        {0.3f, 0.3f, -PI / 2},
        {7.0f, 7.0f - 2 * PI, -PI / 2},
        {-2.5f, -2.5f, -PI / 2},
        {2.0f, 2.0f, 3 * PI / 2},
    };
    for (const auto &t : turns) {
        SCOPED_TRACE(t.start);
        MoveRelative(doll, (State(doll).rotation - t.start) / 0.002f, 0);
        ASSERT_NEAR(State(doll).rotation, t.start, 1e-3f);
        Pose(doll, 1, 0);
        s = State(doll);
        EXPECT_NEAR(s.rotation, t.value, 1e-3f);
        EXPECT_NEAR(s.rotationTarget, t.goal, 1e-3f);
    }

    // A pose past the table is logged and changes nothing.
    Pose(doll, 40, 1);
    EXPECT_EQ(State(doll).pose, 1u);
}

// Mouse motion turns the model; with a focus part, vertical motion and the
// wheel zoom, clamped to 0..1, and the camera follows: the focus point and
// its view at 1, the whole figure at 52 degrees at 0. Without a focus part
// the wheel does nothing; the modifier bit 0x2 holds the model still.
TEST_F(GmDoll, RotationAndZoom) {
    const FrameId doll = Built();
    MoveRelative(doll, 100, 300);
    GmDollState s = State(doll);
    EXPECT_NEAR(s.rotation, PI / 2 - 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(s.rotationTarget, s.rotation);
    EXPECT_FLOAT_EQ(s.zoom, 0);
    Wheel(doll, 500);
    EXPECT_FLOAT_EQ(State(doll).zoom, 0);
    MoveRelative(doll, 100, 0, 0x2);
    EXPECT_NEAR(State(doll).rotation, PI / 2 - 0.2f, 1e-5f);

    Control(doll, 1, 2);
    const struct {
        bool wheel;
        i32 amount;
        float zoom;
    } steps[] = {{false, 100, 0.2f}, {true, 150, 0.5f}, {true, 400, 1}, {false, -200, 0.6f}, {true, -1000, 0}};
    const float scale = [&] {
        Pose(doll, 9, 1);
        return State(doll).lookAt.z / HEAD.z;
    }();
    const GmDollFocus &row = GmDollGetFocus(2);
    const float focusY = scale * FACE.y, focusZ = scale * FACE.z - row.heightOffset;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.amount);
        if (step.wheel)
            Wheel(doll, step.amount);
        else
            MoveRelative(doll, 0, (float)step.amount);
        s = State(doll);
        EXPECT_NEAR(s.zoom, step.zoom, 1e-5f);
        EXPECT_FLOAT_EQ(s.zoomTarget, s.zoom);
        EXPECT_NEAR(s.fov, GM_DOLL_FOV + step.zoom * (row.fov - GM_DOLL_FOV), 1e-5f);
        EXPECT_NEAR(s.lookAt.y, step.zoom * focusY, 1e-3f);
        EXPECT_NEAR(s.lookAt.z, -40.12f + step.zoom * (focusZ + 40.12f), 1e-3f);
        EXPECT_FLOAT_EQ(s.lookAtTarget.z, s.lookAt.z);
    }
    // Asking for the focus part's pose zooms onto it; the whole figure's
    // pose zooms back out.
    Pose(doll, 2, 1);
    EXPECT_FLOAT_EQ(State(doll).zoom, 1);
    Pose(doll, GM_DOLL_POSE_WHOLE, 1);
    EXPECT_FLOAT_EQ(State(doll).zoom, 0);
    // Without rotation a press does not take the mouse, but the parent hears
    // of it.
    Control(doll, 0, GM_DOLL_FOCUS_NONE);
    FrameMsgMouse press = {2, 0, 10, 10, 1, 4, 0};
    Send(doll, FRAME_MSG_MOUSE_DOWN, &press);
    EXPECT_FLOAT_EQ(State(doll).zoom, 0);
}

// The two lights after a draw: the table's colours at 1.5 times their
// intensity, halved when the effects level is not 0; the second colour at
// its own intensity.
TEST_F(GmDoll, Lights) {
    for (u32 level : {0u, 2u}) {
        SCOPED_TRACE(level);
        ModelSetEffectsLevel(level);
        const FrameId doll = Built();
        Draw(0.02f);
        const float s = level ? 0.5f : 1.0f;
        const CIGrLight *key = IGrLightFromHandle((HGrLight)IGmDollGetLight(doll, 0));
        const CIGrLight *fill = IGrLightFromHandle((HGrLight)IGmDollGetLight(doll, 1));
        // Colour bytes lowest first (blue, green, red of the ARGB word).
        EXPECT_NEAR(key->m_color.x, 0x86 * 0.347f * 1.5f * s / 255, 1e-4f);
        EXPECT_NEAR(key->m_color.y, 0xA4 * 0.347f * 1.5f * s / 255, 1e-4f);
        EXPECT_NEAR(key->m_color.z, 0xD1 * 0.347f * 1.5f * s / 255, 1e-4f);
        EXPECT_NEAR(key->m_color2.x, 0x70 * 1.0f * s / 255, 1e-4f);
        EXPECT_NEAR(key->m_color2.z, 0x62 * 1.0f * s / 255, 1e-4f);
        EXPECT_NEAR(fill->m_color.y, 0xCD * 0.323232f * 1.5f * s / 255, 1e-4f);
        EXPECT_NEAR(fill->m_color2.x, 0, 1e-6f);
        // Both turned from the camera's direction (normalised the renderer's
        // way); the fill light not at all.
        MathVec3 forward;
        MathVec3Normalize(&forward, {-std::cos(PI / 2), -std::sin(PI / 2), 0});
        EXPECT_NEAR(fill->m_vector.x, forward.x, 1e-4f);
        EXPECT_NEAR(fill->m_vector.y, forward.y, 1e-4f);
        EXPECT_GT(std::fabs(key->m_vector.z), 0.1f);
        FrameDestroy(doll);
    }
}

// The background ring: its colour springs to the target on the draw clock
// without overshooting, or jumps there when asked; its opacity follows the
// doll's; the texture scroll moves with time. A doll without the style
// refuses the colour message.
TEST_F(GmDoll, Background) {
    const FrameId doll = Built(GM_DOLL_STYLE_BACKGROUND);
    ASSERT_TRUE(State(doll).hasBackground);
    const HGrModel ring = (HGrModel)IGmDollGetRing(doll);
    ASSERT_NE(ring, nullptr);
    const GmDollBackgroundColor jump = {0x80FF4020, 1};
    Send(doll, GM_DOLL_MSG_BACKGROUND, &jump);
    GmDollState s = State(doll);
    EXPECT_FLOAT_EQ(s.backgroundColor[0], 0x20);
    EXPECT_FLOAT_EQ(s.backgroundColor[1], 0x40);
    EXPECT_FLOAT_EQ(s.backgroundColor[2], 0xFF);
    EXPECT_FLOAT_EQ(s.backgroundColor[3], 0x80);
    Draw(0.01f);
    // Alpha from the opacity, red green blue from components 2, 1, 0.
    EXPECT_EQ(IGrModelFromHandle(ring)->m_submodel[0].color, 0xFFFF4020u);

    const GmDollBackgroundColor fade = {0x00000000, 0};
    Send(doll, GM_DOLL_MSG_BACKGROUND, &fade);
    float last = 0xFF;
    for (int i = 0; i < 30; ++i) {
        Draw(0.05f);
        const float now = State(doll).backgroundColor[2];
        EXPECT_LE(now, last) << i;
        EXPECT_GE(now, 0) << i;
        last = now;
    }
    EXPECT_LT(last, 1.0f);
    const float half = 0.5f;
    Send(doll, GM_DOLL_MSG_OPACITY, &half);
    Draw(0.01f);
    EXPECT_EQ(IGrModelFromHandle(ring)->m_submodel[0].color >> 24, 127u);
    EXPECT_FLOAT_EQ(State(doll).backgroundOpacity, 0.5f);
    // The ring is drawn beside the figure.
    EXPECT_EQ(State(doll).drawnModels, State(doll).renderedModels + 1);

    const FrameId plain = Built();
    EXPECT_DEATH(Send(plain, GM_DOLL_MSG_BACKGROUND, &jump), "DOLL_STYLE_BACKGROUND");
}

// Hidden parts: the composite shows the rest; all bits set stop the figure
// from being drawn while the ring still is. The hold message keeps the
// animation still for its seconds of draws.
TEST_F(GmDoll, HiddenPartsAndHold) {
    const FrameId doll = Built(GM_DOLL_STYLE_BACKGROUND);
    Draw(0.02f);
    SendValue(doll, GM_DOLL_MSG_HIDE_PARTS, 0x5);
    CompositePlayerState ps = {};
    ASSERT_TRUE(ICompositeGetPlayerState((HComposite)IGmDollGetComposite(doll), &ps));
    EXPECT_EQ(ps.baseVisible & 0xFF, 0xFAu);
    EXPECT_EQ(ps.itemVisible & 0xFF, 0xFAu);
    SendValue(doll, GM_DOLL_MSG_HIDE_PARTS, 0xFFFFFFFF);
    Draw(0.02f);
    EXPECT_EQ(State(doll).renderedModels, 0u);
    EXPECT_EQ(State(doll).drawnModels, 1u);
    SendValue(doll, GM_DOLL_MSG_HIDE_PARTS, 0);
    ASSERT_TRUE(ICompositeGetPlayerState((HComposite)IGmDollGetComposite(doll), &ps));
    EXPECT_EQ(ps.baseVisible & 0xFF, 0xFFu);

    const float hold = 2.0f;
    Send(doll, GM_DOLL_MSG_DELAY, &hold);
    for (int i = 0; i < 8; ++i) {
        EXPECT_GT(State(doll).delay, 0) << i;
        Draw(0.25f);
    }
    EXPECT_LE(State(doll).delay, 0);
}

// Items: the own figure wears every slot; a composite given from elsewhere
// shows only the hands' items, takes appearance changes without being
// rebuilt, and dropping it builds the own figure again.
TEST_F(GmDoll, GivenComposite) {
    const FrameId doll = Built();
    const GmDollItem sword = {ITEM_SWORD, 0, 0}, chest = {ITEM_CHEST, 3, 0};
    Send(doll, GM_DOLL_MSG_ITEM, &sword);
    Send(doll, GM_DOLL_MSG_ITEM, &chest);
    HComposite own = (HComposite)IGmDollGetComposite(doll);
    EXPECT_EQ(CompositeGetSlotItem(own, 0), ITEM_SWORD);
    EXPECT_EQ(CompositeGetSlotItem(own, 3), ITEM_CHEST);

    HModel model = nullptr;
    HComposite given = CompositePlayerCreate(0, COMPOSITE_RESOLUTION_FULL, CharCliAppearancePack(3, 1), {0, 0, 0},
                                             &model, nullptr);
    Send(doll, GM_DOLL_MSG_COMPOSITE, &given);
    GmDollState s = State(doll);
    EXPECT_TRUE(s.showsGiven);
    EXPECT_FALSE(s.hasPlayer);
    EXPECT_EQ(CompositeGetSlotItem(given, 0), ITEM_SWORD);
    EXPECT_EQ(CompositeGetSlotItem(given, 3), 0u);
    // Stored only.
    SendValue(doll, GM_DOLL_MSG_APPEARANCE, 0x1234);
    SendValue(doll, GM_DOLL_MSG_TEAM_COLOR, 3);
    s = State(doll);
    EXPECT_EQ(s.appearance, 0x1234u);
    EXPECT_EQ(s.teamColor, 3u);
    EXPECT_FALSE(s.hasPlayer);

    SendValue(doll, GM_DOLL_MSG_APPEARANCE, 0);
    const HComposite none = nullptr;
    Send(doll, GM_DOLL_MSG_COMPOSITE, &none);
    s = State(doll);
    EXPECT_TRUE(s.hasPlayer);
    EXPECT_FALSE(s.showsGiven);
    own = (HComposite)IGmDollGetComposite(doll);
    EXPECT_EQ(CompositeGetSlotItem(own, 3), ITEM_CHEST);
    // An item the item client does not know is an empty slot.
    const GmDollItem unknown = {999, 4, 0};
    Send(doll, GM_DOLL_MSG_ITEM, &unknown);
    EXPECT_EQ(State(doll).items[4], 0u);
    EXPECT_EQ(CompositeGetSlotItem(own, 4), 0u);
    HandleRelease(model);
    HandleRelease(given);
}

} // namespace gm_doll_test
