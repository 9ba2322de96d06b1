// The controls gallery as a session of its own event context: the context
// builds the device and the frame system, the gallery is built over it, and
// the script's clicks, wheel turns and keys are raised as input events on the
// context's queue and its frames drawn by the context's own loop, so a record
// of the context holds the whole session and its playback can draw it again.
// Every frame is read back at the render pass's capture step.
#pragma once

#include "tests/engine/controls/ctl_gallery_fixture.h"

#include "engine/frame/frametick.h"
#include "tests/support/capture_files.h"

namespace ctl_gallery {

using capture_test::Opaque;
using capture_test::Picture;
using capture_test::ProgramDir;
using capture_test::ReadCapture;
using capture_test::RemoveFolder;

// What one run of the session saw.
struct SessionRun {
    u32 width = W, height = H;                // the size the back buffer is read at
    std::vector<Picture> frames;              // the back buffer at each capture step
    std::vector<std::vector<u32>> mismatches; // render checks that differed in a playback
};
inline SessionRun g_run;

class GallerySession : public GalleryFixture {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        g_trace.clear();
        g_run = SessionRun{};
        m_capture = ProgramDir() + "/Capture";
        RemoveFolder(m_capture);
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        m_record = m_dir.Path("gallery.rec");
        IFrameTickSetStepObserver(OnStep);
    }
    void TearDown() override {
        IFrameTickSetStepObserver(nullptr);
        EventQuitAll();
        RunOut();
        Reset();
        RemoveFolder(m_capture);
        IFrameFontClearRegistrations();
        PropContextSet(nullptr);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
        PlatformClockLive();
    }

    // A clean scheduler, device and window system for the next context.
    static void Reset() {
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        D3d9ControlReset();
        WindowControlReset();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        OsMsg input;
        while (OsInputGet(&input)) {
        }
    }
    void RunOut() {
        for (int i = 0; i < 400 && EventContextGetCount(); ++i)
            Pass(16);
    }

    // Brings the context up (recording to the record file, or playing it)
    // and builds the gallery over it: false when the context did not start.
    bool Open(bool playback) {
        Reset();
        const u32 width = g_run.width, height = g_run.height;
        g_run = SessionRun{};
        g_run.width = width;
        g_run.height = height;
        g_trace.clear();
        m_gallery = m_title = m_list = m_fruit = m_markup = m_pages = m_slider = m_progress = m_message = 0;
        s_session = this;
        m_playing = playback;
        if (playback) {
            if (!EventContextCreatePlayback(Start, m_record.c_str())) {
                ADD_FAILURE() << "the record did not open";
                return false;
            }
        } else {
            EventContextCreate(Start, 0, nullptr, m_record.c_str());
        }
        // A playback reads its record in its first run and plays the start
        // with the first recorded frame in the next: the live run draws that
        // frame before the gallery is built, so both build it after frame 0.
        Pass(0);
        Pass(0);
        EXPECT_TRUE(m_context) << "the context did not start";
        EXPECT_TRUE(m_device) << "no device";
        if (!m_context || !m_device)
            return false;
        Enter();
        IFrameSetScreenSize(W, H);
        StoreFont();
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_coded = TextEncodeId(5);
        CtlTextMlSetBulletMaterial(GrBuildColorMaterialEx(0xFFE0C040, 992, 0), {6, 6}, {0, 0}, {6, 6}, {0, -1});
        EXPECT_EQ(g_run.frames.size(), 1u) << "one frame before the gallery";
        Build();
        return true;
    }
    // Ends the context (a recording one saves its record) and waits it out.
    void Close() {
        if (m_context) {
            Enter();
            EventContextQuit();
            Leave();
        }
        RunOut();
    }

    // Input raised on the context's queue (mouse points in frame units, y
    // upward), then frames drawn; a playback replays the recorded input, so
    // nothing is raised while playing.
    void Raise(u32 id, u32 bytes, const void *data) {
        ASSERT_TRUE(m_context);
        if (m_playing)
            return;
        ASSERT_TRUE(m_context->m_queue.Push(id, bytes, data));
    }
    void RaiseMouse(u32 id, u32 button, float x, float y, u32 buttons) {
        EventMouse mouse = {button, 0, x / W, y / H, buttons, 0};
        Raise(id, sizeof(mouse), &mouse);
    }
    void Tap(float x, float y) {
        RaiseMouse(EVENT_MOUSE_MOVE, EVENT_BUTTON_NONE, x, y, 0);
        Pass(16);
        RaiseMouse(EVENT_MOUSE_DOWN, 0, x, y, 1);
        Pass(17);
        RaiseMouse(EVENT_MOUSE_UP, 0, x, y, 0);
        Pass(16);
    }
    void TapOn(FrameId f) {
        const MathVec2 c = Centre(f);
        Tap(c.x, c.y);
    }
    void Turn(float x, float y, i32 delta) {
        RaiseMouse(EVENT_MOUSE_MOVE, EVENT_BUTTON_NONE, x, y, 0);
        Pass(16);
        RaiseMouse(EVENT_MOUSE_WHEEL, (u32)delta, x, y, 0);
        Pass(16);
    }
    void Press(u32 key) {
        EventKey ev = {key, 0, 0};
        Raise(EVENT_KEY_DOWN, sizeof(ev), &ev);
        Pass(16);
        Raise(EVENT_KEY_UP, sizeof(ev), &ev);
        Pass(16);
    }

    // The gallery's script: check boxes, radio, list rows by click, keys and
    // wheel, the scroll bar, a tab, the markup's link, the slider, the
    // progress bar counting over ticks, enter and escape.
    void Script() {
        TapOn(FrameGetChild(m_gallery, CODE_SOUND));
        TapOn(FrameGetChild(m_gallery, CODE_MUSIC));
        TapOn(FrameGetChild(m_gallery, CODE_HIGH));
        MathRect list;
        FrameGetFrameRect(&list, m_list);
        Tap(list.x0 + 20, list.y1 - 15);
        Press(KEY_DOWN);
        Press(KEY_DOWN);
        Turn(list.x0 + 20, (list.y0 + list.y1) / 2, -120);
        MathRect bar;
        FrameGetFrameRect(&bar, FrameGetChild(m_list, CTL_LIST_CHILD_SCROLL));
        Tap((bar.x0 + bar.x1) / 2, bar.y0 + 4);
        TapOn(FrameGetChild(m_pages, ~1));
        if (const FrameId link = FrameGetChild(m_markup, CTLTEXT_ML_CODE_LINK))
            TapOn(link);
        MathRect slider;
        FrameGetFrameRect(&slider, m_slider);
        Tap(slider.x1 - 2, (slider.y0 + slider.y1) / 2);
        Press(KEY_LEFT);
        const float rate = 4;
        FrameSendMessage(m_progress, CTL_PROGRESS_MSG_SET_RATE, (void *)&rate, nullptr);
        for (int i = 0; i < 6; ++i)
            Pass(250);
        Press(KEY_ENTER);
        Press(KEY_ESCAPE);
        RaiseMouse(EVENT_MOUSE_MOVE, EVENT_BUTTON_NONE, 2, 2, 0);
        Pass(16);
    }

    std::u16string m_record;
    std::string m_capture;
    bool m_playing = false;

private:
    static void Start(const EventHdr *, const void *) {
        GallerySession *self = s_session;
        self->m_context = EventContextGetActive();
        self->m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        if (!self->m_device)
            return;
        GrDeviceSetMetric(self->m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, W);
        GrDeviceSetMetric(self->m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, H);
        GrDeviceSetMode(self->m_device, GR_MODE_WINDOWED);
        FrameInitialize(self->m_device);
        FrameShowCursor(0);
        EventSetHandler(EVENT_QUIT, Quit, 0);
        EventSetHandler(EVENT_PLAYBACK_MISMATCH, Mismatch, 0);
    }
    static void Quit(const EventHdr *, const void *) {
        GallerySession *self = s_session;
        CtlTextMlSetBulletMaterial(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
        self->m_icons = (HFrameImageList)HandleReleaseSafe(self->m_icons);
        IFrameSetScreenSize(1024, 768);
        FrameShutdown();
        EXPECT_EQ(IFrameGetLiveCount(), 0u) << "frames left after shut-down";
        self->m_device = (HGrDevice)HandleReleaseSafe(self->m_device);
        self->m_context = nullptr;
    }
    static void Mismatch(const EventHdr *, const void *data) {
        std::vector<u32> words(4);
        memcpy(words.data(), data, 16);
        g_run.mismatches.push_back(words);
    }
    // The back buffer at the capture step, over a dark screen.
    static void OnStep(u32 step) {
        if (step == FRAME_RENDER_STEP_CACHE) {
            const u32 dark = 0xFF202830;
            GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &dark);
        }
        if (step == FRAME_RENDER_STEP_CAPTURE) {
            Picture picture(g_run.width * g_run.height);
            const u32 size[2] = {g_run.width, g_run.height};
            EXPECT_TRUE(GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, size, picture.data()));
            g_run.frames.push_back(picture);
        }
    }
    static inline GallerySession *s_session;
};

} // namespace ctl_gallery
