// A recorded session of controls played back: a small frame tree with
// controls on the software device is driven by scripted input while its
// context records; the playback of the record must draw every frame as the
// live run did (the captures the playback writes beside the program and the
// back buffer read at the capture step), with the same render checks. A
// handler changed for the playback shows the mismatch once per frame that
// differs.
#include "engine/controls/ctl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/os/win32/osinput.h"
#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/event/eventcontext.h"
#include "engine/event/eventrecord.h"
#include "engine/frame/frame.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/frametick.h"
#include "engine/gr/grbuild.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/capture_files.h"

#include <gtest/gtest.h>

namespace ctlplayback_test {

namespace {

// The frames' positions, the scripted mouse points and the captured pictures all use this size;
// Push divides by it to turn pixels into fractions of the window.
constexpr u32 W = 640, H = 480;

using capture_test::Opaque;
using capture_test::Picture;
using capture_test::ProgramDir;
using capture_test::RemoveFolder;

// The handlers are plain functions, so what they share with the fixture goes through one global.
// Reset replaces it whole: inputs such as modelFile and changedUpdates have to be set after Reset
// and before the context starts, and results have to be copied out before the next Reset.
struct Session {
    HGrDevice device;
    EventContext *context;
    HGrModel probeModels[2]; // the probe's colours: even and odd click counts
    HGrModel dragModel;
    u32 clicks;
    u32 updates;
    std::vector<u32> changedUpdates; // updates whose check the probe spoils
    std::vector<Picture> frames;     // the back buffer at each capture step
    std::vector<std::vector<u32>> mismatches;
    std::u16string modelFile;
    FrameId password; // the log-in session's boxes
    FrameId name;
};
Session s_session;

// Gives the caller a model to release, which Quit does for the session's models. The texture and
// material handles are only needed for building it and are given back here.
HGrModel Quad(const MathRect &rect, u32 color) {
    HGrTexture texture = GrBuildColorTexture(color);
    const u32 texOp = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, nullptr, nullptr, nullptr, 0, 0);
    HGrModel model = FrameModelCreateQuad(rect, {0, 0}, {1, 1}, material);
    HandleRelease(material);
    HandleRelease(texture);
    return model;
}

// A frame that counts its clicks, shows their parity in its colour and
// characterises each drawn frame by them.
int ProbeProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    // Naming FrameDefProc as the base gives the FrameCallBaseProc at the end its target for the
    // messages the probe lets through.
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = FrameDefProc;
        return 0;
    case FRAME_MSG_CREATE:
        // The counters and the check words are produced in the update case, so the probe asks for
        // update messages as soon as it exists.
        FrameSubscribe(hdr.frameId, FRAME_MSG_UPDATE);
        break;
    case FRAME_MSG_PAINT:
        // The low bit of the click count picks the colour: model 0 for 0 clicks, model 1 after the
        // first and model 0 again after the second.
        FrameAddModels(hdr.frameId, 1, &s_session.probeModels[s_session.clicks & 1], 3);
        return 0;
    case FRAME_MSG_MOUSE_DOWN:
        ++s_session.clicks;
        // The colour is chosen while painting, so the old content has to go for a click to become
        // visible.
        FrameClearContent(hdr.frameId);
        return 1;
    case FRAME_MSG_UPDATE: {
        const FrameMsgUpdate &update = *(const FrameMsgUpdate *)msg;
        ++s_session.updates;
        // Two words describe the frame: the clicks and the number of updates so far. Both depend
        // only on the input and the passes, so a faithful playback gives the same pair.
        update.renderCheck[0] = s_session.clicks;
        update.renderCheck[1] = s_session.updates;
        // Empty while recording, because Reset clears it. In a playback a listed update gets
        // another second word: update 3 reports 1003 where the record holds 3. The drawing is not
        // touched.
        for (u32 changed : s_session.changedUpdates) {
            if (changed == s_session.updates)
                update.renderCheck[1] = 1000 + s_session.updates;
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The 16 bytes are two check pairs, the recorded one followed by the one just played: {1, 3, 1,
// 1003} means one click at update 3, where the playback gave 1003.
void Mismatch(const EventHdr *hdr, const void *data) {
    std::vector<u32> words(4);
    memcpy(words.data(), data, 16);
    s_session.mismatches.push_back(words);
    EXPECT_EQ(hdr->flags, 0u);
}

// Runs while the context closes, on the handles in s_session, so the session must not be reset
// before then. The frames are shut down before the models they draw, and the device goes last. The
// log-in session creates no models and arrives here with null model handles.
void Quit(const EventHdr *, const void *) {
    FrameShutdown();
    for (HGrModel &model : s_session.probeModels)
        model = (HGrModel)HandleReleaseSafe(model);
    s_session.dragModel = (HGrModel)HandleReleaseSafe(s_session.dragModel);
    s_session.device = (HGrDevice)HandleReleaseSafe(s_session.device);
}

// The start handler of both the recorded run and its playback. Both must build the same frames in
// the same places, or the recorded clicks would land on something else and the pictures would
// differ.
void Start(const EventHdr *, const void *) {
    // Kept so that the fixture, which runs outside the handlers, can reach this context's queue
    // and property.
    s_session.context = EventContextGetActive();
    s_session.device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_TRUE(s_session.device);
    GrDeviceSetMetric(s_session.device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, W);
    GrDeviceSetMetric(s_session.device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, H);
    GrDeviceSetMode(s_session.device, GR_MODE_WINDOWED);
    FrameInitialize(s_session.device);
    FrameShowCursor(0);
    EventSetHandler(EVENT_QUIT, Quit, 0);
    EventSetHandler(EVENT_PLAYBACK_MISMATCH, Mismatch, 0);

    // Positions count from the lower left corner. The probe covers x 40 to 240 and y 40 to 190,
    // the button y 300 to 340 and the model view x 320 to 600 and y 40 to 250; the points in
    // Record are chosen to fall inside these.
    const u32 anchors = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM;
    s_session.probeModels[0] = Quad({0, 0, 200, 150}, 0xFF2040E0);
    s_session.probeModels[1] = Quad({0, 0, 200, 150}, 0xFFE04020);
    FrameId probe = FrameCreate(0, 0, 1, ProbeProc, nullptr, nullptr);
    FrameSetRectEx(probe, {40, 40}, {200, 150}, anchors);

    FrameId button = FrameCreate(0, 0, 2, CtlTextBtnProc, nullptr, nullptr);
    FrameSetRectEx(button, {40, 300}, {200, 40}, anchors);
    CtlTextBtnSetLiteralText(button, u"Press", 5);

    FrameId model = FrameCreate(0, FRAME_STYLE_VIEWPORT, 3, Ctl3dModelProc, nullptr, nullptr);
    FrameSetRectEx(model, {320, 40}, {280, 210}, anchors);
    Ctl3dModelSetEye(model, {0, -8, 0});
    Ctl3dModelSetTarget(model, {0, 0, 0});
    const u8 white[3] = {255, 255, 255};
    Ctl3dModelSetLight(model, {0, 1, 0}, white, white, 1, 1);
    // The path goes in as an argument and not as the format, so a percent sign in the folder's
    // name does no harm.
    Ctl3dModelSetModel(model, u"%s", s_session.modelFile.c_str());

    s_session.dragModel = Quad({0, 0, 60, 60}, 0xFFFFFF00);
    // The control is given the address of the handle, so the model has to be in s_session before
    // the frame is created.
    FrameId drag = FrameCreate(0, 0, 4, CtlDragModelProc, &s_session.dragModel, nullptr);
    FrameSetRectEx(drag, {400, 320}, {60, 60}, anchors);
}

// A log-in form's two boxes, the password box holding the focus.
void StartLogin(const EventHdr *, const void *) {
    // The same device steps as in Start, but with no models and no mismatch handler, since this
    // session is recorded and never played back.
    s_session.context = EventContextGetActive();
    s_session.device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_TRUE(s_session.device);
    GrDeviceSetMetric(s_session.device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, W);
    GrDeviceSetMetric(s_session.device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, H);
    GrDeviceSetMode(s_session.device, GR_MODE_WINDOWED);
    FrameInitialize(s_session.device);
    FrameShowCursor(0);
    EventSetHandler(EVENT_QUIT, Quit, 0);
    FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body"); // the boxes' text colour
    const u32 anchors = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM;
    s_session.name = FrameCreate(0, 0, 1, CtlEditProc, nullptr, nullptr);
    FrameSetRectEx(s_session.name, {40, 300}, {200, 24}, anchors);
    s_session.password = FrameCreate(0, CTL_EDIT_STYLE_PASSWORD, 2, CtlEditProc, nullptr, nullptr);
    FrameSetRectEx(s_session.password, {40, 260}, {200, 24}, anchors);
    // Type pushes keys to the context and names no box; the focus decides which box receives them.
    FrameSetFocus(s_session.password);
}

// The back buffer where the render pass takes its captures.
void OnStep(u32 step) {
    // SetUp installs this as the step observer, so live run and playback are captured in the same
    // way. Clearing at the cache step gives the pixels that no frame covers a fixed value, which
    // the exact comparison of pictures needs.
    if (step == FRAME_RENDER_STEP_CACHE) {
        const u32 black = 0xFF000000;
        GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &black);
    }
    if (step == FRAME_RENDER_STEP_CAPTURE) {
        // One picture is added per capture step, so the length of the list is also the number of
        // frames drawn.
        Picture picture(W * H);
        const u32 size[2] = {W, H};
        EXPECT_TRUE(GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, size, picture.data()));
        s_session.frames.push_back(picture);
    }
}

class CtlPlayback : public testing::Test {
protected:
    void SetUp() override {
        // Time moves only when Pass advances it, so the timing of a run does not depend on the
        // speed of the machine.
        PlatformClockManual(100000, 5000000000ll);
        m_capture = ProgramDir() + "/Capture";
        // The folder is only removed here. A test that wants to look at the playback's captures
        // creates it itself, and starts with no files left from an earlier run.
        RemoveFolder(m_capture);
        // An empty file is enough: it only has to exist under the path that Start passes to the
        // model view.
        FILE *file = fopen(m_dir.Host("square.mdl").c_str(), "wb");
        ASSERT_TRUE(file);
        fclose(file);
        IFrameTickSetStepObserver(OnStep);
    }
    void TearDown() override {
        // The observer goes first, so frames drawn while closing are not captured. After a failed
        // assertion a context may still be open; it has to run out, and with it Quit, before Reset
        // wipes the handles that Quit releases.
        IFrameTickSetStepObserver(nullptr);
        EventQuitAll();
        RunOut();
        Reset();
        IFrameFontClearRegistrations();
        RemoveFolder(m_capture);
        PlatformClockLive();
    }

    // Drops the session's handles without releasing them, so it may only run when no context is
    // left that still needs them.
    static void Reset() {
        s_session = Session{};
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        D3d9ControlReset();
        WindowControlReset();
        MSG msg;
        // Both loops drain input left by the previous session, which would otherwise be taken up
        // by the next one.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        OsMsg input;
        while (OsInputGet(&input)) {
        }
    }
    // One step of the world: the clock moves and the contexts run once. Pass(0) runs them without
    // moving time, which is how the start handler gets its turn.
    static void Pass(u32 ms) {
        PlatformClockAdvance(ms);
        EventRunContexts(TimeGetSystemMs(), 1);
    }
    // The limit of 400 passes, 6.4 seconds of manual time, keeps a context that does not close
    // from hanging the test. Callers check the context count afterwards to tell the two endings
    // apart.
    static void RunOut() {
        for (int i = 0; i < 400 && EventContextGetCount(); ++i)
            Pass(16);
    }
    // Puts the event straight into the context's queue, past the window system. The position
    // becomes a fraction of the window: x 100 is 100 / 640 = 0.15625.
    static void Push(u32 id, float x, float y, u32 button, u32 buttons) {
        EventMouse mouse = {button, 0, x / (float)W, y / (float)H, buttons, 0};
        ASSERT_TRUE(s_session.context->m_queue.Push(id, sizeof(mouse), &mouse));
    }
    // Each event gets a pass of its own, so move, press and release are handled one after the
    // other and frames can be drawn in between.
    static void Click(float x, float y) {
        Push(EVENT_MOUSE_MOVE, x, y, EVENT_BUTTON_NONE, 0);
        Pass(16);
        Push(EVENT_MOUSE_DOWN, x, y, 0, 1);
        Pass(17);
        Push(EVENT_MOUSE_UP, x, y, 0, 0);
        Pass(16);
    }

    // Records the scripted session: clicks on the probe and the button,
    // moves over the model, then quit.
    void Record() {
        Reset();
        s_session.modelFile = m_dir.Path("square.mdl");
        const std::u16string record = m_dir.Path("session.rec");
        EventContextCreate(Start, 0, nullptr, record.c_str());
        Pass(0);
        ASSERT_TRUE(s_session.context);
        Pass(16);
        Click(100, 100);
        Click(140, 320);
        Push(EVENT_MOUSE_MOVE, 450, 150, EVENT_BUTTON_NONE, 0);
        Pass(15);
        Click(120, 90);
        Pass(16);
        // The quit is raised from outside any handler, so the session's own property context is
        // made current for the call and taken away again afterwards.
        PropContextSet(s_session.context->m_property);
        EventContextQuit();
        PropContextSet(nullptr);
        RunOut();
        ASSERT_EQ(EventContextGetCount(), 0u);
    }

    // Types the text as the keyboard raises it: a key down, its character
    // and the key up for each letter (lower case a-z).
    static void Type(const char *text) {
        // The key code is the capital letter while the character is the small one: 'q' gives key
        // 113 - 97 + 65 = 81, 'Q', and character 113. The password test can therefore look for
        // each of them separately.
        for (const char *c = text; *c; ++c) {
            const EventKey key = {(u32)(*c - 'a' + 'A'), 0, 0};
            const EventChar ch = {(u32)*c, 0, 0};
            ASSERT_TRUE(s_session.context->m_queue.Push(EVENT_KEY_DOWN, sizeof(key), &key));
            ASSERT_TRUE(s_session.context->m_queue.Push(EVENT_CHAR, sizeof(ch), &ch));
            ASSERT_TRUE(s_session.context->m_queue.Push(EVENT_KEY_UP, sizeof(key), &key));
            Pass(16);
        }
    }
    static std::u16string BoxText(FrameId box) {
        PropContextSet(s_session.context->m_property);
        char16_t text[64] = {};
        CtlEditGetText(box, 64, text);
        PropContextSet(nullptr);
        return text;
    }

    // Needs the file that Record wrote in the same test. No input is pushed and no quit is raised
    // here; both have to come from the playback. False means that it could not be opened or did
    // not end within RunOut's limit.
    bool Play(const std::vector<u32> &changedUpdates) {
        Reset();
        s_session.modelFile = m_dir.Path("square.mdl");
        s_session.changedUpdates = changedUpdates;
        const std::u16string record = m_dir.Path("session.rec");
        if (!EventContextCreatePlayback(Start, record.c_str()))
            return false;
        RunOut();
        return EventContextGetCount() == 0;
    }

    file_test::TempDir m_dir;
    std::string m_capture;
};

TEST_F(CtlPlayback, EveryPlayedBackFrameEqualsTheLiveOne) {
    Record();
    // A copy, because Play begins with Reset, which empties s_session.frames.
    const std::vector<Picture> live = s_session.frames;
    ASSERT_EQ(s_session.clicks, 2u); // the probe heard its two clicks
    ASSERT_GE(live.size(), 10u);

    // The live frames change as the session goes on (the probe's colour).
    EXPECT_TRUE(std::any_of(live.begin(), live.end(), [&](const Picture &p) { return p != live.front(); }));

    ASSERT_EQ(mkdir(m_capture.c_str(), 0700), 0);
    ASSERT_TRUE(Play({}));
    EXPECT_EQ(s_session.clicks, 2u);
    EXPECT_TRUE(s_session.mismatches.empty());
    ASSERT_EQ(s_session.frames.size(), live.size());
    // Each frame is compared twice: the back buffer seen by OnStep, and the file the playback
    // wrote, numbered from 0 as 00000000.bmp. The file is compared with the opaque form of the
    // live picture.
    for (size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(s_session.frames[i] == live[i]);
        char name[32];
        snprintf(name, sizeof(name), "/%08u.bmp", (unsigned)i);
        EXPECT_TRUE(capture_test::ReadCapture(m_capture + name, W, H) == Opaque(live[i]));
    }
    // The file one past the last frame must be absent, so the playback wrote no extra capture.
    char after[32];
    snprintf(after, sizeof(after), "/%08u.bmp", (unsigned)live.size());
    EXPECT_NE(access((m_capture + after).c_str(), F_OK), 0);
}

TEST_F(CtlPlayback, AChangedHandlerShowsTheMismatchOncePerDifferingFrame) {
    Record();
    const u32 frames = (u32)s_session.frames.size();
    ASSERT_GE(frames, 6u);
    ASSERT_TRUE(Play({3, 5}));
    // The spoiled check words change neither the drawing nor the course of the playback, so the
    // frame count stays equal. Updates 3 and 5 both fall after the first probe click and before
    // the second, hence the click count of 1 in each entry.
    EXPECT_EQ(s_session.frames.size(), frames);
    EXPECT_EQ(s_session.mismatches,
              (std::vector<std::vector<u32>>{{1, 3, 1, 1003}, {1, 5, 1, 1005}}));
}

// What is typed into a password box never reaches the record, neither its
// characters nor the keys that typed them; once the box has lost the focus,
// or is gone while holding it, typing is recorded as it is again.
TEST_F(CtlPlayback, TypingInAPasswordBoxNeverReachesTheRecord) {
    // The two ways a password box can stop receiving the keys. In both, the letter typed
    // afterwards must show up in the record.
    enum End { FOCUS_MOVES, BOX_DESTROYED };
    for (End end : {FOCUS_MOVES, BOX_DESTROYED}) {
        SCOPED_TRACE(end);
        Reset();
        const std::u16string record = m_dir.Path("login.rec");
        EventContextCreate(StartLogin, 0, nullptr, record.c_str());
        Pass(0);
        ASSERT_TRUE(s_session.context);
        Pass(16);
        Type("qzjx");
        EXPECT_EQ(BoxText(s_session.password), u"qzjx"); // the box did get the typing

        PropContextSet(s_session.context->m_property);
        if (end == FOCUS_MOVES)
            FrameSetFocus(s_session.name);
        else
            FrameDestroy(s_session.password);
        PropContextSet(nullptr);
        Type("k");
        // With the box destroyed no box is left to hold the 'k', so only the record can show it.
        if (end == FOCUS_MOVES) {
            EXPECT_EQ(BoxText(s_session.name), u"k");
        }
        PropContextSet(s_session.context->m_property);
        EventContextQuit();
        PropContextSet(nullptr);
        RunOut();
        ASSERT_EQ(EventContextGetCount(), 0u);

        FILE *file = fopen(m_dir.Host("login.rec").c_str(), "rb");
        ASSERT_TRUE(file);
        // Room for 1 MiB; the resize cuts the buffer to what was read, so that term marks the true
        // end of the record.
        std::vector<u8> bytes(1 << 20);
        bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
        fclose(file);
        const u8 *at = bytes.data(), *term = bytes.data() + bytes.size();
        u32 build = 0, id = 0, size = 0;
        bool source = false;
        ASSERT_TRUE(EventRecordReadHeader(&at, term, &build));
        std::u16string chars;
        std::vector<u32> keys;
        // The reader moves the position on past each entry and gives null when it finds no further
        // one. The check after the loop that it stopped exactly at the end rules out a stop at a
        // broken entry halfway.
        while (const void *payload = EventRecordReadNext(&at, term, &id, &size, &source)) {
            // Payloads lie unaligned in the file.
            if (id == EVENT_CHAR) {
                EventChar ch;
                memcpy(&ch, payload, sizeof(ch));
                chars += (char16_t)ch.ch;
            }
            if (id == EVENT_KEY_DOWN || id == EVENT_KEY_UP) {
                EventKey key;
                memcpy(&key, payload, sizeof(key));
                keys.push_back(key.key);
            }
        }
        EXPECT_EQ(at, term);
        EXPECT_EQ(chars, u"****k"); // the secret's length is all that is kept
        for (u32 letter : {'Q', 'Z', 'J', 'X'})
            EXPECT_EQ(std::count(keys.begin(), keys.end(), letter), 0) << (char)letter;
        // Two, because the list takes both the key down and the key up.
        EXPECT_EQ(std::count(keys.begin(), keys.end(), (u32)'K'), 2);
    }
}

} // namespace

} // namespace ctlplayback_test
