// The pregame screen: its springs and orbit camera as tables, the camera
// states and the mouse through the screen's messages, the character slots
// the character-select page adds, the creation slot, characters whose item
// files are missing, and the log-out back to the log-in page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/log.h"
#include "engine/model/model.h"
#include "tests/vx/ui/uigame_fixture.h"
#include "tools/assetpack/assets_models.h"
#include "tests/support/composite_data.h"
#include "vx/composite/composite.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/char/uicharselect.h"
#include "vx/ui/char/uichselector.h"
#include "vx/char/chardata.h"
#include "vx/mission/missionsummary.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/uipregame.h"

namespace {

constexpr float PI = 3.14159265f;

std::vector<std::u16string> s_log;
// The failures among them (severity 2 and above).
std::vector<std::u16string> s_failures;
void CaptureLog(int severity, const char16_t *text) {
    s_log.push_back(text);
    if (severity >= 2)
        s_failures.push_back(text);
}

TEST(UiPregameSpring, StepsFollowTheCriticallyDampedFormula) {
    // omega = 2 / smooth time, x = omega t, k = 1 / (1 + x + x^2/2 + x^3/6):
    // smooth time 1 and t 0.5 give x 1 and k 0.375.
    const struct {
        SmoothDamp spring;
        float t;
        float value;
        float velocity;
    } rows[] = {
        {{1.0f, 0, 1.0f, 0}, 0.5f, 0.25f, 0.75f},
        {{1.0f, 1.0f, 1.0f, 0}, 0.5f, 1.0f, 0},           // at rest on the target
        {{1.0f, 1.0f, 1.0f, 2.0f}, 0.5f, 1.375f, 0},       // moving through it
        {{0.5f, 10.0f, 0, 0}, 0.25f, 7.5f, -15.0f},        // x 1 again
        {{1.0f, 0, 1.0f, 0}, 0, 0, 0},                     // no time, no change
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.spring.value << " -> " << row.spring.target << " v "
                                        << row.spring.velocity << " t " << row.t);
        SmoothDamp s = row.spring;
        MathSmoothDamp(&s, row.t);
        EXPECT_NEAR(s.value, row.value, 1e-5f);
        EXPECT_NEAR(s.velocity, row.velocity, 1e-5f);
        EXPECT_EQ(s.target, row.spring.target);
    }
    // The two-value spring damps both values with the one factor.
    SmoothDamp2 two = {1.0f, {0, 10.0f}, {1.0f, 10.0f}, {0, 2.0f}};
    MathSmoothDamp2(&two, 0.5f);
    EXPECT_NEAR(two.value[0], 0.25f, 1e-5f);
    EXPECT_NEAR(two.velocity[0], 0.75f, 1e-5f);
    EXPECT_NEAR(two.value[1], 10.375f, 1e-5f);
    EXPECT_NEAR(two.velocity[1], 0, 1e-5f);
}

TEST(UiPregameSpring, FrameStepsApproachTheExactMotionWithoutOvershoot) {
    // A critically damped spring from rest: x(t) = 1 - (1 + w t) e^(-w t).
    SmoothDamp s = {1.0f, 0, 1.0f, 0};
    float previous = 0;
    for (int frame = 1; frame <= 180; ++frame) {
        MathSmoothDamp(&s, 1.0f / 60);
        const float t = frame / 60.0f;
        EXPECT_NEAR(s.value, 1 - (1 + 2 * t) * std::exp(-2 * t), 2e-3f) << "frame " << frame;
        EXPECT_GE(s.value, previous);
        EXPECT_LE(s.value, 1.0f);
        previous = s.value;
    }
}

TEST(UiPregameCamera, OrbitsTheCentreAtItsOffset) {
    const float login[2] = {-50, 75}, select[2] = {0, 35};
    const MathVec3 origin = {0, 0, 0}, moved = {10, 20, 5};
    const struct {
        float yaw, pitch, distance;
        const float *offset;
        MathVec3 centre;
        MathVec3 target, eye;
    } rows[] = {
        // The offset goes along the yaw's direction; height is up (-z).
        {0, 0, 100, login, origin, {0, -50, -75}, {0, 50, -75}},
        {PI / 2, 0, 100, login, origin, {-50, 0, -75}, {50, 0, -75}},
        {PI, 0, 100, select, moved, {10, 20, -30}, {10, -80, -30}},
        // Pitching down lifts the eye (z falls).
        {0, PI / 2, 100, select, origin, {0, 0, -35}, {0, 0, -135}},
        {0, 0.5f, 85, select, origin, {0, 0, -35}, {0, 85 * std::cos(0.5f), -35 - 85 * std::sin(0.5f)}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "yaw " << row.yaw << " pitch " << row.pitch);
        MathVec3 eye, target;
        UiPregameComputeCamera(row.yaw, row.pitch, row.distance, row.offset, row.centre, &eye, &target);
        EXPECT_NEAR(target.x, row.target.x, 1e-3f);
        EXPECT_NEAR(target.y, row.target.y, 1e-3f);
        EXPECT_NEAR(target.z, row.target.z, 1e-3f);
        EXPECT_NEAR(eye.x, row.eye.x, 1e-3f);
        EXPECT_NEAR(eye.y, row.eye.y, 1e-3f);
        EXPECT_NEAR(eye.z, row.eye.z, 1e-3f);
    }
}

TEST(UiPregameCamera, MousePermissionPerState) {
    EXPECT_EQ(UiPregameMousePermission(UI_PREGAME_CAMERA_LOGIN), 0u);
    EXPECT_EQ(UiPregameMousePermission(UI_PREGAME_CAMERA_CREATE_WIDE), (u32)UI_PREGAME_MOUSE_YAW);
    EXPECT_EQ(UiPregameMousePermission(UI_PREGAME_CAMERA_CREATE_CLOSE), 7u);
    EXPECT_EQ(UiPregameMousePermission(UI_PREGAME_CAMERA_CHAR_SELECT), 7u);
    EXPECT_EQ(UiPregameMousePermission(9), 0u);
}

class UiPregame : public UiGameWorld {
protected:
    void SetUp() override {
        UiGameWorld::SetUp();
        s_log.clear();
        s_failures.clear();
        LogHandlerAdd(CaptureLog);
        // The pack's composite set: characters of profession 1 are built.
        CompositeInit();
        // The account has a character, so that the select page stays up
        // (an empty account goes on to creation); the tests then start from
        // a page without cards and add their own.
        ArrayClear(GcGetAccountState()->characters);
        GcCharacterInfo *hero = GcFindOrAddCharacter(u"Fixture Hero");
        const std::vector<u8> summary = Summary();
        memcpy(hero->summary, summary.data(), summary.size());
        hero->summaryBytes = (u32)summary.size();
        BeforeStart();
        Start(LoginInfo());
        m_pregame = Child(CONTROL_PREGAME);
        ASSERT_NE(m_pregame, 0u);
        ArrayClear(GcGetAccountState()->characters);
        if (Select()) {
            FrameSendMessage(FrameGetChild(Select(), UI_CHAR_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_CLEAR, nullptr,
                             nullptr);
            FrameNotifyParent(Select(), 9, 0, 0);
        }
    }
    void TearDown() override {
        ArrayClear(GcGetAccountState()->characters);
        LogHandlerRemove(CaptureLog);
        CompositeTestLoadItems({});
        UiGameWorld::TearDown();
    }
    // What a test changes in the world before the interface starts.
    virtual void BeforeStart() {}
    // The log-in record the interface starts with.
    virtual ClientLoginInfo LoginInfo() const { return {}; }
    UiPregameCamera Camera() const {
        UiPregameCamera camera = {};
        EXPECT_TRUE(UiPregameTestGetCamera(&camera));
        return camera;
    }
    FrameId Select() const { return FrameGetChild(m_pregame, UI_PREGAME_CHILD_CHAR_SELECT); }
    // A current summary of a character of the first profession, whom the
    // pack's composite set builds, wearing the components given.
    static std::vector<u8> Summary(std::initializer_list<MissionCliSummary> components = {}) {
        MissionCliSummary record = {};
        record.appearance = CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 1);
        record.chapter = 1;
        for (const MissionCliSummary &c : components) {
            record.compositeIds[record.count] = c.compositeIds[0];
            record.colors[record.count] = c.colors[0];
            record.thirds[record.count++] = c.thirds[0];
        }
        CArray<u8> out;
        MissionCliSummaryEncode(record, &out);
        return std::vector<u8>(out.m_data, out.m_data + out.Count());
    }
    static MissionCliSummary Component(u32 id, u32 color, u32 third) {
        MissionCliSummary c = {};
        c.compositeIds[0] = id;
        c.colors[0] = color;
        c.thirds[0] = third;
        return c;
    }
    // A slot as the character-select page adds it: a character of the name
    // with a new model, or an empty one. `summaryBytes` above the record's
    // 64 stands for a server's broken length.
    void AddSlot(const char16_t *name, const std::vector<u8> &summary = Summary(), u32 summaryBytes = ~0u) {
        GcCharacterInfo info = {};
        if (!summary.empty())
            memcpy(info.summary, summary.data(), std::min(summary.size(), sizeof(info.summary)));
        info.summaryBytes = summaryBytes == ~0u ? (u32)summary.size() : summaryBytes;
        for (u32 i = 0; name && name[i] && i < 19; ++i)
            info.characterName[i] = name[i];
        // The account holds what its page lists.
        if (name)
            *GcFindOrAddCharacter(info.characterName) = info;
        UiPregameCharacterEntry entry = {name ? &info : nullptr, name ? UiChModel::Create() : nullptr};
        FrameNotifyParent(Select(), 7, (unsigned_ptr)&entry, 0);
        if (entry.model)
            entry.model->Release();
    }
    void Send(u32 msgId, u32 value) { FrameSendMessage(m_pregame, msgId, (void *)(unsigned_ptr)value, nullptr); }
    void Move(u32 buttons, float dx, float dy) {
        FrameMsgMouse mouse = {};
        mouse.buttons = buttons;
        mouse.x = dx;
        mouse.y = dy;
        IFrameSendMessage(FrameGetPointer(m_pregame), FRAME_MSG_MOUSE_MOVE_RELATIVE, &mouse, nullptr);
    }
    void Wheel(i32 amount) {
        FrameMsgMouse mouse = {};
        mouse.button = (u32)amount;
        IFrameSendMessage(FrameGetPointer(m_pregame), FRAME_MSG_MOUSE_WHEEL, &mouse, nullptr);
    }
    // One animation step of the frames, as a drawn frame makes it.
    static void Animate(float seconds) { IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr); }
    static bool Logged(const std::u16string &part) {
        for (const std::u16string &line : s_log)
            if (line.find(part) != std::u16string::npos)
                return true;
        return false;
    }

    FrameId m_pregame = 0;
};

// The interface's start and the pregame's scene on the asset pack, with a
// character and the highlight that brings out the glow and the plinth: every
// file they read is there, so nothing logs a failure (the model effects
// table, the nine scene models and their textures, the scene's centre).
TEST_F(UiPregame, SceneOfTheAssetPackStartsWithoutAFailure) {
    AddSlot(u"Brom Kettle");
    FrameNotifyParent(Select(), 15, (unsigned_ptr)u"Brom Kettle", 0);
    for (u32 i = 0; i < 10; ++i) {
        Animate(0.1f);
        Pass(100);
    }
    std::u16string failures;
    for (const std::u16string &line : s_failures)
        failures += line + u"\n";
    EXPECT_TRUE(failures.empty()) << std::string(failures.begin(), failures.end());
    const UiPregameCamera c = Camera();
    EXPECT_EQ(c.highlighted, 0);
    // The floor's centre faces along +y (normalised to the renderer's
    // precision).
    EXPECT_NEAR(c.forward.y, 1.0f, 0.01f);
}

// Without its scene model the scene has no centre to read: it stands at the
// origin facing the model system's default way, and no model is placed
// facing nowhere.
class UiPregameWithoutScene : public UiPregame {
protected:
    void BeforeStart() override {
        IModelResetForTests();
        ASSERT_TRUE(ArchiveIoFileDelete(DownloadArchiveGetInterface(), assetpack::SCENE_FLOOR));
    }
};

TEST_F(UiPregameWithoutScene, FacesTheDefaultWay) {
    AddSlot(u"Brom Kettle");
    const UiPregameCamera c = Camera();
    EXPECT_EQ(c.centre.x, 0);
    EXPECT_EQ(c.centre.y, 0);
    EXPECT_EQ(c.centre.z, 0);
    EXPECT_EQ(c.forward.x, 0);
    EXPECT_EQ(c.forward.y, 1.0f);
    EXPECT_EQ(c.forward.z, 0);
    EXPECT_FALSE(Logged(u"Invalid forward"));
}

TEST_F(UiPregame, CameraStatesSetTheirTargets) {
    // Without an account name the pregame opens on character select.
    UiPregameCamera c = Camera();
    EXPECT_EQ(c.state, (u32)UI_PREGAME_CAMERA_CHAR_SELECT);
    EXPECT_FLOAT_EQ(c.pitch.target, 0.019f);
    EXPECT_FLOAT_EQ(c.distance.target, 100.0f);
    EXPECT_FLOAT_EQ(c.fov.target, 1.3089970f);

    const struct {
        u32 from, to;
        float yawBefore;
        float pitch, distance, fov, yaw;
    } rows[] = {
        {3, 0, 0.5f, 0, 100, 1.3089970f, 0.5f},
        {3, 1, 0.5f, 0.0190058f, 120.00001f, 1.3089970f, 0.5f},
        {3, 2, 0.5f, 0.0190058f, 85.0f, 0.8726647f, 0},
        // Character select from the log-in scene turns to the front; from
        // creation it keeps the pitch, distance and yaw it had (the close
        // view had turned to the front).
        {0, 3, 0.5f, 0.0190058f, 100, 1.3089970f, 0},
        {2, 3, 0.5f, 0.0190058f, 85.0f, 1.3089970f, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to);
        Send(UI_PREGAME_MSG_SET_CAMERA_STATE, row.from);
        Move(0, 0, 0);
        ASSERT_EQ(Camera().state, row.from);
        // The yaw target as the mouse left it.
        Send(UI_PREGAME_MSG_SET_CAMERA_STATE, 3);
        Move(2, row.yawBefore / 0.0013962634f - Camera().yaw.value / 0.0013962634f, 0);
        Send(UI_PREGAME_MSG_SET_CAMERA_STATE, row.from);
        Send(UI_PREGAME_MSG_SET_CAMERA_STATE, row.to);
        c = Camera();
        EXPECT_EQ(c.state, row.to);
        EXPECT_FLOAT_EQ(c.pitch.target, row.pitch);
        EXPECT_FLOAT_EQ(c.distance.target, row.distance);
        EXPECT_FLOAT_EQ(c.fov.target, row.fov);
        EXPECT_NEAR(c.yaw.target, row.yaw, 1e-4f);
    }
    // The log-in scene's offset stands aside; the others frame the model.
    Send(UI_PREGAME_MSG_SET_CAMERA_STATE, 0);
    EXPECT_FLOAT_EQ(Camera().offset.target[0], -50.0f);
    EXPECT_FLOAT_EQ(Camera().offset.target[1], 75.0f);
    Send(UI_PREGAME_MSG_SET_CAMERA_STATE, 3);
    EXPECT_FLOAT_EQ(Camera().offset.target[0], 0);
    EXPECT_GT(Camera().offset.target[1], 0);
}

TEST_F(UiPregame, MouseTurnsPitchesAndZoomsWithinLimits) {
    Send(UI_PREGAME_MSG_SET_CAMERA_STATE, 3);
    // Far down stops at the lower pitch limit, far up at the upper one.
    Move(2, 0, -100000);
    EXPECT_FLOAT_EQ(Camera().pitch.value, 0.9424779f);
    EXPECT_FLOAT_EQ(Camera().pitch.target, 0.9424779f);
    Move(2, 0, 100000);
    EXPECT_FLOAT_EQ(Camera().pitch.value, -0.24504423f);
    // Yaw past pi continues from -pi.
    const float start = Camera().yaw.value;
    Move(2, (PI - start) / 0.0013962634f + 100, 0);
    EXPECT_NEAR(Camera().yaw.value, -PI + 100 * 0.0013962634f, 1e-3f);
    // Zoom: the wheel and a vertical drag with button 1, clamped.
    const struct {
        std::function<void()> input;
        float distance;
    } zooms[] = {
        {[&] { Wheel(-120 * 100); }, 250.0f},
        {[&] { Wheel(120); }, 250.0f - 13.75f},
        {[&] { Move(1, 0, 1000); }, 85.0f},
        {[&] { Move(1, 0, -0.01f); }, 92.5f},
    };
    for (const auto &zoom : zooms) {
        zoom.input();
        EXPECT_NEAR(Camera().distance.value, zoom.distance, 1e-3f);
        EXPECT_NEAR(Camera().distance.target, zoom.distance, 1e-3f);
    }
    // In the wide creation view only the yaw moves; the log-in scene takes
    // neither the wheel nor drags.
    for (u32 state : {1u, 0u}) {
        SCOPED_TRACE(state);
        Send(UI_PREGAME_MSG_SET_CAMERA_STATE, state);
        const UiPregameCamera before = Camera();
        Wheel(120);
        Move(1, 0, 10);
        Move(2, 0, 50);
        EXPECT_EQ(Camera().distance.value, before.distance.value);
        EXPECT_EQ(Camera().pitch.value, before.pitch.value);
    }
}

TEST_F(UiPregame, SlotsFollowTheCharacterSelectPage) {
    AddSlot(u"Brom Kettle");
    AddSlot(nullptr); // an empty entry: a slot without model or name
    AddSlot(u"Ysolde Marr", {});
    ASSERT_EQ(Camera().slotCount, 3u);
    UiChModel *model = nullptr;
    const char16_t *name = nullptr;
    ASSERT_TRUE(UiPregameTestGetSlot(1, &model, &name));
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(name[0], 0);
    ASSERT_TRUE(UiPregameTestGetSlot(0, &model, &name));
    EXPECT_EQ(std::u16string(name), u"Brom Kettle");
    EXPECT_EQ(model->GetRefCount(), 1u) << "the page's reference went; the slot holds its own";
    EXPECT_NE(model->GetModel(), nullptr) << "a decoded summary builds the figure";
    EXPECT_EQ(model->GetAppearance(), CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 1));
    // A character without a summary keeps its slot without a figure; the log
    // names it.
    EXPECT_TRUE(Logged(u"Character summary invalid for 'Ysolde Marr'."));
    EXPECT_FALSE(Logged(u"'Brom Kettle'"));
    ASSERT_TRUE(UiPregameTestGetSlot(2, &model, &name));
    EXPECT_EQ(model->GetModel(), nullptr);

    // Highlighting by name; a name without a slot clears it.
    FrameNotifyParent(Select(), 15, (unsigned_ptr)u"Ysolde Marr", 0);
    EXPECT_EQ(Camera().highlighted, 2);
    FrameNotifyParent(Select(), 15, (unsigned_ptr)u"Nobody", 0);
    EXPECT_EQ(Camera().highlighted, -1);

    // Renaming, then removing by the new name.
    char16_t names[40] = {};
    std::u16string(u"Brom Kettle").copy(names, 20);
    std::u16string(u"Brom Anvil").copy(names + 20, 20);
    FrameNotifyParent(Select(), 13, (unsigned_ptr)names, 0);
    ASSERT_TRUE(UiPregameTestGetSlot(0, &model, &name));
    EXPECT_EQ(std::u16string(name), u"Brom Anvil");
    const u32 live = IUiChModelGetLiveCount();
    FrameNotifyParent(Select(), 10, (unsigned_ptr)u"Brom Anvil", 0);
    EXPECT_EQ(Camera().slotCount, 2u);
    EXPECT_EQ(IUiChModelGetLiveCount(), live - 1);
    // Dropping all slots releases every model.
    FrameNotifyParent(Select(), 9, 0, 0);
    EXPECT_EQ(Camera().slotCount, 0u);
    EXPECT_EQ(IUiChModelGetLiveCount(), 0u);
}

TEST_F(UiPregame, SummariesTheServerBrokeLeaveTheSlotWithoutAFigure) {
    std::vector<u8> sixComponents = Summary();
    sixComponents[32] = 6;
    sixComponents.resize(64);
    std::vector<u8> version2 = Summary();
    version2[0] = 2;
    std::vector<u8> shortOne = Summary({Component(501, 1, 2)});
    shortOne.pop_back();
    const struct {
        const char *what;
        std::vector<u8> summary;
        u32 bytes;
        const char16_t *log;
    } rows[] = {
        {"a length beyond the record", Summary(), 65, u"is 65 bytes, more than a record holds"},
        {"one byte, not zero", {6}, ~0u, u"Character summary invalid for 'Brom Kettle'"},
        {"version 2", version2, ~0u, u"Character summary invalid for 'Brom Kettle'"},
        {"six components", sixComponents, ~0u, u"Character summary invalid for 'Brom Kettle'"},
        {"a byte short", shortOne, ~0u, u"Character summary invalid for 'Brom Kettle'"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        s_log.clear();
        FrameNotifyParent(Select(), 9, 0, 0);
        AddSlot(u"Brom Kettle", row.summary, row.bytes);
        UiChModel *model = nullptr;
        const char16_t *name = nullptr;
        ASSERT_TRUE(UiPregameTestGetSlot(0, &model, &name));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->GetModel(), nullptr);
        EXPECT_TRUE(Logged(row.log));
    }
    // The short forms: the empty summary and the appearance word alone.
    const u32 appearance = CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 3);
    std::vector<u8> word(8, 0);
    memcpy(word.data(), &appearance, 4);
    for (const std::vector<u8> &shortForm : {std::vector<u8>{0}, word}) {
        FrameNotifyParent(Select(), 9, 0, 0);
        AddSlot(u"Brom Kettle", shortForm);
        UiChModel *model = nullptr;
        const char16_t *name = nullptr;
        ASSERT_TRUE(UiPregameTestGetSlot(0, &model, &name));
        EXPECT_NE(model->GetModel(), nullptr);
        EXPECT_EQ(model->GetAppearance(), shortForm.size() == 8 ? appearance : 0u);
    }
}

// Appearance slot 4 says whether the word applies to a figure the scene can
// show: the slot's figure takes the whole word while it holds 0, 1 or 2, and
// none of it with 3.
TEST_F(UiPregame, AFigureTakesItsAppearanceWordOnlyWhileItApplies) {
    for (u32 applicable = 0; applicable < 4; ++applicable) {
        SCOPED_TRACE(applicable);
        const u32 appearance =
            CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 1) | CharDataAppearancePack(4, applicable);
        MissionCliSummary record = {};
        record.appearance = appearance;
        record.chapter = 1;
        CArray<u8> summary;
        MissionCliSummaryEncode(record, &summary);
        FrameNotifyParent(Select(), 9, 0, 0);
        AddSlot(u"Brom Kettle", std::vector<u8>(summary.m_data, summary.m_data + summary.Count()));
        UiChModel *model = nullptr;
        const char16_t *name = nullptr;
        ASSERT_TRUE(UiPregameTestGetSlot(0, &model, &name));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->GetAppearance(), applicable < 3 ? appearance : 0u);
    }
}

TEST_F(UiPregame, FocusedModelWithoutSizeIsTakenAsSeventyHigh) {
    AddSlot(u"Brom Kettle");
    // The test's composite has no built model: no size.
    FrameNotifyParent(Select(), 15, (unsigned_ptr)u"Brom Kettle", 0);
    UiPregameCamera c = Camera();
    EXPECT_EQ(c.modelHeight, 70.0f);
    EXPECT_EQ(c.modelExtents[0], 70.0f);
    EXPECT_EQ(c.modelExtents[1], 70.0f);
}

TEST_F(UiPregame, CreationUsesTheChosenSlotOrTheFirstFreeOne) {
    AddSlot(u"Brom Kettle");
    AddSlot(nullptr);
    // Starting creation on the occupied slot: the type page comes up.
    FrameNotifyParent(Select(), 8, 0, 0);
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    EXPECT_EQ(Camera().createSlot, 0);
    EXPECT_EQ(Camera().state, (u32)UI_PREGAME_CAMERA_LOGIN);
    const FrameId type = FrameGetChild(m_pregame, UI_PREGAME_CHILD_CHAR_TYPE);
    ASSERT_NE(type, 0u);
    // Preparing the model takes the first slot without one.
    i32 slot = -2;
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_QUERY_CREATE_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, -1);
    Send(UI_PREGAME_MSG_CREATE_PREPARE, 0);
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_QUERY_CREATE_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 1);
    EXPECT_FALSE(FrameIsShown(type));
    float height = 0;
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_CREATE_HEIGHT, nullptr, &height);
    EXPECT_EQ(height, 0.0f) << "no figure before a profession";
    // The creation model's profession is the whole appearance word.
    Send(UI_PREGAME_MSG_SET_PROFESSION, CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 2));
    // The figure's files are read on the file threads: frames until it has
    // a height, however long those reads take.
    for (u32 i = 0; i < 10000 && height == 0.0f; ++i) {
        Animate(0.1f);
        Pass(100);
        FrameSendMessage(m_pregame, UI_PREGAME_MSG_CREATE_HEIGHT, nullptr, &height);
        if (height == 0.0f)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(height, 0.0f);
    float extent[2] = {};
    Send(UI_PREGAME_MSG_SET_CAMERA_STATE, 2);
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_CREATE_EXTENT, nullptr, extent);
    EXPECT_LT(extent[0], extent[1]) << "the figure built from the pack has a height";
    UiChModel *model = nullptr;
    const char16_t *name = nullptr;
    ASSERT_TRUE(UiPregameTestGetSlot(1, &model, &name));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_PROFESSION, model->GetAppearance()), 2u);
    EXPECT_NE(model->GetModel(), nullptr);

    // Back from creation: the type page again, the creation model gone.
    Send(UI_PREGAME_MSG_CREATE_RETURN, 0);
    EXPECT_TRUE(FrameIsShown(type));
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_QUERY_CREATE_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, -1);
    ASSERT_TRUE(UiPregameTestGetSlot(1, &model, &name));
    EXPECT_EQ(model, nullptr);
    // The type page's Back returns to character select.
    FrameNotifyParent(type, 6, 0, 0);
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_EQ(Camera().state, (u32)UI_PREGAME_CAMERA_CHAR_SELECT);
    EXPECT_TRUE(FrameIsShown(Select()));
}

TEST_F(UiPregame, CharacterWithMissingItemFilesWaitsForThem) {
    // Item 501's data is a file of the pack; item 502's file is missing.
    CompositeTestLoadItems({{501, 164426}, {502, 999001}});
    const struct {
        u32 item;
        u32 deferred;
        bool worn;
    } rows[] = {
        {501, 0, true},
        {502, 1, false}, // the starting equipment until the file comes
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.item);
        FrameNotifyParent(Select(), 9, 0, 0);
        // The test's items are of no profession: so is the character.
        std::vector<u8> summary = Summary({Component(row.item, 1, 2)});
        summary[10] = 0;
        AddSlot(u"Brom Kettle", summary);
        EXPECT_EQ(Camera().deferredCount, row.deferred);
        UiChModel *model = nullptr;
        const char16_t *name = nullptr;
        ASSERT_TRUE(UiPregameTestGetSlot(0, &model, &name));
        CompositePlayerState state = {};
        ASSERT_TRUE(ICompositeGetPlayerState(model->GetComposite(), &state));
        bool worn = false;
        for (u32 id : state.itemIds)
            worn = worn || id == row.item;
        EXPECT_EQ(worn, row.worn);
    }
    // Still missing a second later: still waiting; releasing the slot
    // drops the record.
    for (int i = 0; i < 70; ++i)
        Pass(16);
    EXPECT_EQ(Camera().deferredCount, 1u);
    FrameNotifyParent(Select(), 10, (unsigned_ptr)u"Brom Kettle", 0);
    EXPECT_EQ(Camera().deferredCount, 0u);
}

// The automatic log-in's character is played through the character-select
// page once, two seconds after the page first lists the account's
// characters, on the stepped clock: only when the account lists it and it
// may be played. A character the account lacks, one marked deleted or one
// to be renamed first is left to the player, with a log line; so is every
// character after a log-in by hand.
class UiPregameAutoLogIn : public UiPregame {
protected:
    // The account named: the pregame starts on the log-in page.
    ClientLoginInfo LoginInfo() const override {
        ClientLoginInfo info = {};
        std::u16string(ACCOUNT).copy(info.m_email, std::size(info.m_email) - 1);
        return info;
    }
    void TearDown() override {
        GcLoginReset();
        UiPregame::TearDown();
    }
    static constexpr const char16_t *ACCOUNT = u"player@kestrane.test";
    // The log-in as the game frame reports it done, with the account's two
    // characters; the page lists them on its first frame.
    void LogIn(const char16_t *named, u32 hidden, u32 playStatus) {
        ASSERT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_LOGIN);
        const char16_t *triple[3] = {ACCOUNT, u"secret", named};
        FrameSendMessage(m_pregame, UI_PREGAME_MSG_AUTO_LOGIN, triple, nullptr);
        GcLoginReset();
        for (const char16_t *name : {u"Ada Kettle", u"Brom Kettle"}) {
            GcCharacterInfo *info = GcFindOrAddCharacter(name);
            const std::vector<u8> summary = Summary();
            memcpy(info->summary, summary.data(), summary.size());
            info->summaryBytes = (u32)summary.size();
        }
        GcCharacterInfo *brom = GcFindOrAddCharacter(u"Brom Kettle");
        brom->hidden = hidden;
        brom->playStatus = playStatus;
        // The log-in made the named character the account's current one.
        std::u16string(named).copy(GcGetAccountState()->characterName, GC_CHARACTER_NAME_CHARS - 1);
        MissionCliSetPlayerName(u"");
        Send(UI_PREGAME_MSG_LOGIN_DONE, 0);
        ASSERT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_CHAR_SELECT);
        Pass(0);
        ASSERT_EQ(Camera().slotCount, 2u) << "the first list";
    }
    // Steps of 100 ms up to `ms` after the first list: whether a character
    // was played meanwhile.
    bool PlayedWithin(u32 ms) {
        for (u32 t = 0; t < ms; t += 100)
            Pass(100);
        return MissionCliGetPlayerName()[0] != 0;
    }
};

TEST_F(UiPregameAutoLogIn, PlaysTheNamedCharacterTwoSecondsAfterTheFirstList) {
    LogIn(u"Brom Kettle", 0, 0);
    EXPECT_FALSE(PlayedWithin(1900));
    EXPECT_TRUE(PlayedWithin(200));
    EXPECT_EQ(std::u16string(MissionCliGetPlayerName()), u"Brom Kettle");
}

TEST_F(UiPregameAutoLogIn, LeavesToThePlayerWhatCannotBePlayed) {
    const struct {
        const char *what;
        const char16_t *named;
        u32 hidden, playStatus;
    } rows[] = {
        {"not the account's", u"Brom Anvil", 0, 0},
        {"marked deleted", u"Brom Kettle", GC_CHARACTER_HIDDEN_DELETED, 0},
        {"to be renamed first", u"Brom Kettle", 0, 107},
        {"another error", u"Brom Kettle", 0, 9},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        s_log.clear();
        LogIn(row.named, row.hidden, row.playStatus);
        EXPECT_FALSE(PlayedWithin(3000));
        EXPECT_TRUE(Logged(u"is not listed or cannot be played"));
        EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_CHAR_SELECT);
        FrameNotifyParent(Select(), 11, 0, 0);
    }
    // A log-in by hand after a named one: no character is played, not even
    // once the page lists them again.
    LogIn(u"Brom Kettle", 0, 0);
    FrameNotifyParent(Select(), 11, 0, 0);
    ASSERT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_LOGIN);
    GcFindOrAddCharacter(u"Brom Kettle");
    Send(UI_PREGAME_MSG_LOGIN_DONE, 0);
    Pass(0);
    FrameNotifyParent(Select(), 9, 0, 0);
    EXPECT_FALSE(PlayedWithin(3000));
}

TEST_F(UiPregame, LogOutReturnsToTheLogInScene) {
    AddSlot(u"Brom Kettle");
    FrameNotifyParent(Select(), 15, (unsigned_ptr)u"Brom Kettle", 0);
    FrameNotifyParent(Select(), 11, 0, 0);
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_LOGIN);
    const UiPregameCamera c = Camera();
    EXPECT_EQ(c.state, (u32)UI_PREGAME_CAMERA_LOGIN);
    EXPECT_EQ(c.slotCount, 0u);
    EXPECT_EQ(c.highlighted, -1);
    EXPECT_EQ(IUiChModelGetLiveCount(), 0u);
    EXPECT_FLOAT_EQ(c.offset.target[0], -50.0f);
    // The log-in scene turns slowly by itself.
    const float yaw = c.yaw.value;
    Animate(1.0f);
    EXPECT_GT(Camera().yaw.value, yaw);
}

} // namespace
