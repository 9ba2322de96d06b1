/*
 * Drives devices against a recording back end and checks which records reach it, in which order,
 * and how its answers come back. Calls on a device either set change bits, which GrDeviceValidate
 * or the start of a frame applies, or queue records, which a flush, an execution of the queues or
 * the end of a frame hands over. The tests then read those records from m_backend. CreateSettled
 * gives a device without pending bits and an empty record list, so a test sees its own effects.
 * Hooks, end-of-frame steps and interfaces are not tied to one device, so tests that replace them
 * put them back.
 */
#include "engine/gr/grdev.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfgraph.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "tests/support/gr_recording_backend.h"

namespace {

// Devices are made on an interactive context, against the recording back end
// installed as interface 1.
class GrDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // A new context starts the event system's replay clock, which has no
        // real time before a context has run; these tests read the live clock.
        TimeSetLive();
    }
    // Devices are released before the textures and the context they were used with. The clock is
    // set live again because one test switches it to replay.
    void TearDown() override {
        for (HGrDevice device : m_devices)
            HandleRelease(device);
        for (void *texture : m_textures)
            HandleRelease(texture);
        TimeSetLive();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // A failed creation returns null and is not listed, so TearDown releases just the handles that
    // exist.
    HGrDevice Create(u32 interfaceId = GR_INTERFACE_DEFAULT) {
        HGrDevice device = GrDeviceCreate(interfaceId, 0, nullptr);
        if (device)
            m_devices.push_back(device);
        return device;
    }
    void Destroy(HGrDevice device) {
        // Taken off the list first, or TearDown would release the handle a second time.
        std::erase(m_devices, device);
        HandleRelease(device);
    }
    // A device in windowed mode with no pending change.
    HGrDevice CreateSettled() {
        HGrDevice device = Create();
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(device));
        // Drops the records of creation and of the applied mode, so that index 0 is the first
        // record the test itself causes.
        m_backend.Clear();
        return device;
    }
    HGrTexture Texture() {
        // The colour grows with the number of textures made, so no two calls in a test ask for the
        // same one.
        void *handle = GrBuildColorTexture(0xFF336600u + (u32)m_textures.size());
        m_textures.push_back(handle);
        return (HGrTexture)handle;
    }

    PropContext *m_context = nullptr;
    GrRecordingBackend m_backend;
    std::vector<HGrDevice> m_devices;
    std::vector<void *> m_textures;
};

TEST_F(GrDeviceTest, CreateChoosesTheDefaultInterfaceAndTheFirstDeviceIsTheDefault) {
    HGrDevice first = Create();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GrDeviceGetInterface(first), GR_INTERFACE_DX9);
    EXPECT_EQ(GrDeviceGetDefaultInterface(), GR_INTERFACE_DX9);
    EXPECT_TRUE(GrDeviceIsCreated());
    EXPECT_EQ(IGrDeviceGetCount(), 1u);

    // The default interface asked the stub first (it refused), then interface 1.
    std::vector<const GrRecordingBackend::Record *> queries = m_backend.OfType(DDI_CMD_GET_ADAPTER_INFO);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0]->deviceId, 0u);
    const GrRecordingBackend::Record &create = *m_backend.OfType(DDI_CMD_CREATE_DEVICE).at(0);
    EXPECT_EQ(create.deviceId, (u32)GrDeviceGetDefaultId());
    const DdiCallbacks *callbacks = create.As<DdiCmdCreateDevice>().callbacks; // pointer fields are read by value
    EXPECT_EQ(create.bytes.size(), 20u);
    EXPECT_EQ(callbacks, IGrCallbacksGet());
    EXPECT_EQ(IGrCallbacksGet()->deviceGetMetric, IGrDeviceGetMetric);

    HGrDevice second = Create();
    ASSERT_NE(second, nullptr);
    i32 firstId = GrDeviceGetDefaultId();
    EXPECT_EQ(IGrDeviceGetCount(), 2u);
    GrDeviceSetCurrent(second);
    EXPECT_NE(GrDeviceGetDefaultId(), firstId);

    Destroy(second);
    // The first device still lives here, so GrDeviceIsCreated tells whether there is a default
    // device, not whether the count is above 0.
    EXPECT_FALSE(GrDeviceIsCreated()) << "the destroyed device was the default";
    EXPECT_EQ(m_backend.m_records.back().type, (u32)DDI_CMD_DESTROY_DEVICE);
}

TEST_F(GrDeviceTest, DefaultInterfaceIsTheFirstThatQualifies) {
    {
        // This second back end stands in for the stub within the block. Its answer is not kept
        // beyond it: the next call asks interface 1 again.
        GrRecordingBackend stub(GR_INTERFACE_STUB);
        EXPECT_EQ(GrDeviceGetDefaultInterface(), GR_INTERFACE_STUB) << "a stub answering 0 would qualify";
        EXPECT_TRUE(m_backend.OfType(DDI_CMD_GET_ADAPTER_INFO).empty()) << "asked first, it ends the search";
    }
    // With these flags interface 1 does not qualify, yet it is still the answer. The repeated call
    // below must not send a second query.
    m_backend.m_adapterFlags = 0x40000;
    EXPECT_EQ(GrDeviceGetDefaultInterface(), GR_INTERFACE_DX9) << "when none qualifies the answer is 1";
    EXPECT_EQ(m_backend.OfType(DDI_CMD_GET_ADAPTER_INFO).size(), 1u);
    EXPECT_EQ(GrDeviceGetDefaultInterface(), GR_INTERFACE_DX9);
    EXPECT_EQ(m_backend.OfType(DDI_CMD_GET_ADAPTER_INFO).size(), 1u) << "the choice is kept";
}

TEST_F(GrDeviceTest, CreationFailsCleanlyOnTheStubAndWithoutABackEnd) {
    EXPECT_EQ(Create(GR_INTERFACE_STUB), nullptr);
    EXPECT_EQ(IGrDeviceGetCount(), 0u);
    EXPECT_FALSE(GrDeviceIsCreated());

    // The refusal comes from the back end after the device object exists, so the failure path has
    // to send a destroy record and bring the count back to 0.
    m_backend.AnswerOnce(DDI_CMD_CREATE_DEVICE, DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(Create(GR_INTERFACE_DX9), nullptr);
    EXPECT_EQ(m_backend.m_records.back().type, (u32)DDI_CMD_DESTROY_DEVICE) << "the half-built device is torn down";
    EXPECT_EQ(IGrDeviceGetCount(), 0u);

    DdiExecuteProc recorder = IGrDeviceSetInterface(GR_INTERFACE_DX9, nullptr);
    EXPECT_EQ(Create(GR_INTERFACE_DX9), nullptr) << "no Direct3D 9 back end registered";
    // Starts at 1, so the 0 found afterwards shows that a failed query still writes the flags.
    u32 flags = 1;
    EXPECT_FALSE(GrDeviceGetAdapterInfo(GR_INTERFACE_DX9, 0, 0, nullptr, &flags, nullptr));
    EXPECT_EQ(flags, 0u);
    IGrDeviceSetInterface(GR_INTERFACE_DX9, recorder);
}

TEST_F(GrDeviceTest, ChangeBitsPerMetric) {
    // Indexed by metric. Several metrics share a bit, as 6 and 7 do with 0x400, and one may raise
    // several: 0x82400 at index 16 is 0x80000 + 0x2000 + 0x400. From index 17 on a change raises
    // nothing.
    static const u32 table[GR_METRICS] = {
        0x1,    0x4,     0x8,   0x10,    0x20, 0x100, 0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000, 0x4000,
        0x8000, 0x20000, 0x800, 0x82400, 0,    0,     0,     0,     0,     0,      0,      0,      0,
    };
    HGrDevice device = CreateSettled();
    for (u32 m = 0; m < GR_METRICS; ++m) {
        EXPECT_EQ(GrDeviceMetricChangeBits(m), table[m]) << m;
        // These two are refused by an assertion, so their bits are compared but they are not set.
        if (m == GR_METRIC_TEXTURE_MAX_CX || m == GR_METRIC_TEXTURE_MAX_CY)
            continue;
        // Applies and clears the bits of the metric before, so the next reading shows a single
        // metric's bits.
        ASSERT_TRUE(GrDeviceValidate(device));
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, m, 7);
        EXPECT_EQ(GrDeviceGetChangeBits(device), table[m]) << "metric " << m;
    }
    ASSERT_TRUE(GrDeviceValidate(device));

    // Another mode's metric waits until that mode is selected.
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_CAP, 60);
    EXPECT_EQ(GrDeviceGetChangeBits(device), 0u);
    EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_CAP), 60u);
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    EXPECT_EQ(GrDeviceGetChangeBits(device), (u32)GR_CHANGE_ALL_MODE);
}

TEST_F(GrDeviceTest, MetricDefaultsAndRefusedMetrics) {
    HGrDevice device = CreateSettled();
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_QUALITY), 3u);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_FRAME_CAP), 0u);
    u32 value = 0;
    // The callback form returns false for the frame cap, which the call above reads as 0, and true
    // for quality, which reads as 3.
    EXPECT_FALSE(IGrDeviceGetMetric((u32)GrDeviceGetDefaultId(), GR_METRIC_FRAME_CAP, &value));
    EXPECT_TRUE(IGrDeviceGetMetric((u32)GrDeviceGetDefaultId(), GR_METRIC_QUALITY, &value));
    EXPECT_EQ(value, 3u);
    EXPECT_EXIT(GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_MAX_CX, 1), testing::ExitedWithCode(1),
                "metric != GR_METRIC_TEXTURE_MAX_CX");
    EXPECT_EXIT(GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_MAX_CY, 1), testing::ExitedWithCode(1),
                "metric != GR_METRIC_TEXTURE_MAX_CY");
}

TEST_F(GrDeviceTest, StateApplicationSendsOnlyChangesAndKeepsThemOnFailure) {
    HGrDevice device = CreateSettled();
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_TRUE(m_backend.m_records.empty()) << "nothing to apply sends nothing";

    // The first application fails and must leave the gamma bit pending. The title then adds its
    // own bit, and the next application sends the two together and clears them.
    m_backend.AnswerOnce(DDI_CMD_APPLY_STATE, DDI_RESULT_NOT_APPLIED);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_GAMMA, 0x10000);
    EXPECT_FALSE(GrDeviceValidate(device));
    EXPECT_EQ(GrDeviceGetChangeBits(device), (u32)GR_CHANGE_GAMMA);
    GrDeviceSetTitle(device, u"Kestrane");
    EXPECT_EQ(GrDeviceGetChangeBits(device), (u32)(GR_CHANGE_GAMMA | GR_CHANGE_TITLE));
    EXPECT_STREQ(IGrDeviceGetTitle((u32)GrDeviceGetDefaultId()), "Kestrane");
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(m_backend.OfType(DDI_CMD_APPLY_STATE).back()->As<DdiCmdApplyState>().changeBits,
              (u32)(GR_CHANGE_GAMMA | GR_CHANGE_TITLE));
    EXPECT_EQ(GrDeviceGetChangeBits(device), 0u);
}

TEST_F(GrDeviceTest, ApplyModeRaisesTheResetCountEvenOnFailure) {
    HGrDevice device = CreateSettled();
    m_backend.AnswerOnce(DDI_CMD_APPLY_MODE, DDI_RESULT_NO_MODE);
    EXPECT_EQ(GrDeviceApplyMode(device), (u32)DDI_RESULT_NO_MODE);
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);
    EXPECT_EQ(GrDeviceApplyMode(device), (u32)DDI_RESULT_OK);
    EXPECT_EQ(GrDeviceGetResetCount(device), 2u);
}

// The steps of the end of frame, as they ran.
std::vector<u32> s_steps;
// An end-of-frame step is a plain function pointer without room for a number, so the number is a
// template argument and each step gets a function of its own.
template <u32 N>
void RecordStep() {
    s_steps.push_back(N);
}

TEST_F(GrDeviceTest, EndFramePresentsThenRunsTheHousekeepingInOrder) {
    HGrDevice device = Create();
    // Left without GrDeviceValidate, unlike CreateSettled, so the end of the frame finds a pending
    // change and has to apply the state.
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    m_backend.Clear();
    GrEndFrameProc steps[GR_END_FRAME_STEPS] = {RecordStep<0>, RecordStep<1>, RecordStep<2>, RecordStep<3>,
                                                RecordStep<4>, RecordStep<5>, RecordStep<6>, RecordStep<7>};
    GrEndFrameProc saved[GR_END_FRAME_STEPS];
    for (u32 i = 0; i < GR_END_FRAME_STEPS; ++i)
        saved[i] = IGrDeviceSetEndFrameStep(i, steps[i]);
    EXPECT_EQ(saved[GR_END_FRAME_PERF], GrPerfEndFrame);
    s_steps.clear();

    GrDeviceEndFrame(device); // nothing drawn
    // The saved steps go back before the checks, so later tests get them even when a check fails.
    for (u32 i = 0; i < GR_END_FRAME_STEPS; ++i)
        IGrDeviceSetEndFrameStep(i, saved[i]);

    EXPECT_EQ(s_steps, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m_backend.Types(),
              (std::vector<u32>{DDI_CMD_APPLY_STATE, DDI_CMD_PERF_GRAPH, DDI_CMD_PRESENT}));
    // Records of one back-end call share a call number. The state has a call of its own, and the
    // present comes in the one right after.
    EXPECT_EQ(m_backend.m_records[0].call + 1, m_backend.m_records[2].call)
        << "the state is applied before the frame's queue is executed";
    EXPECT_FALSE(GrDeviceInFrame(device));
    EXPECT_FALSE(GrDeviceInSubFrame(device));
}

TEST_F(GrDeviceTest, FrameAndSubFrameCycle) {
    HGrDevice device = CreateSettled();
    u32 color = 0xFF102030;
    GrDeviceClear(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &color);
    EXPECT_TRUE(GrDeviceInFrame(device));
    EXPECT_TRUE(GrDeviceInSubFrame(device));
    EXPECT_TRUE(m_backend.m_records.empty()) << "a clear is queued, not executed";

    // A flush closes the sub-frame but leaves the frame open until GrDeviceEndFrame.
    EXPECT_TRUE(GrDeviceFlush(device));
    EXPECT_TRUE(GrDeviceInFrame(device));
    EXPECT_FALSE(GrDeviceInSubFrame(device));
    ASSERT_EQ(m_backend.Types(), (std::vector<u32>{DDI_CMD_CLEAR}));
    // Word takes a byte offset: the flags stand at 8 and the colour at 12.
    EXPECT_EQ(m_backend.m_records[0].Word(8), 3u);
    EXPECT_EQ(m_backend.m_records[0].Word(12), color);

    // A render target opens a sub-frame; the way back ends it at once.
    HGrTexture target = Texture();
    GrDeviceSetRenderTarget(device, target, false);
    EXPECT_TRUE(GrDeviceInSubFrame(device));
    // Setting a texture needs a closed sub-frame, while the way back below is allowed inside one
    // and closes it.
    EXPECT_EXIT(GrDeviceSetRenderTarget(device, target, false), testing::ExitedWithCode(1), "!ptr->InSubFrame\\(\\)");
    GrDeviceSetRenderTarget(device, nullptr, true);
    EXPECT_FALSE(GrDeviceInSubFrame(device));
    std::vector<const GrRecordingBackend::Record *> targets = m_backend.OfType(DDI_CMD_SET_RENDER_TARGET);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ((i32)targets[0]->Word(8), IGrTextureDataFromHandle(target)->m_id);
    EXPECT_EQ((i32)targets[1]->Word(8), -1);
    EXPECT_EQ(targets[1]->Word(12), 1u);
    EXPECT_EXIT(GrDeviceSetRenderTarget(device, nullptr, false), testing::ExitedWithCode(1),
                "texture \\|\\| useDepthBuffer");

    // A reset during the frame skips its present, and only that one.
    IGrDeviceNotifyReset((u32)GrDeviceGetDefaultId());
    GrDeviceEndFrame(device);
    GrDeviceEndFrame(device);
    std::vector<const GrRecordingBackend::Record *> presents = m_backend.OfType(DDI_CMD_PRESENT);
    ASSERT_EQ(presents.size(), 2u);
    // A skipped present is still sent, marked by 1 in the word at 8. The next frame carries 0, so
    // the reset has been used up.
    EXPECT_EQ(presents[0]->Word(8), 1u);
    EXPECT_EQ(presents[1]->Word(8), 0u);
}

TEST_F(GrDeviceTest, FrameTimeOfALongFrameKeepsTheAverage) {
    // On the replay clock time moves just by TimeAdvance, so frame times come out as exact
    // milliseconds.
    TimeSetRealTime(TimeFromSeconds(100), 1000);
    TimeSetReplay();
    HGrDevice device = CreateSettled();
    GrDeviceEndFrame(device); // the first frame sets the last frame time
    TimeAdvance(300);
    m_backend.Clear();
    GrDeviceEndFrame(device);
    const GrRecordingBackend::Record &graph = *m_backend.OfType(DDI_CMD_PERF_GRAPH).at(0);
    const float *samples = graph.As<DdiCmdPerfGraph>().samples;
    // Sample 0 is the frame's own time and sample 1 the smoothed one, both in milliseconds.
    EXPECT_EQ(samples[0], 300.0f);
    EXPECT_FLOAT_EQ(samples[1], 300.0f) << "the carry was cleared by the long first frame";

    // Short frames move the average by an eighth and carry the difference
    // into the shown value of the next frame.
    float shown[2];
    for (float &value : shown) {
        TimeAdvance(20);
        m_backend.Clear();
        GrDeviceEndFrame(device);
        samples = m_backend.OfType(DDI_CMD_PERF_GRAPH).at(0)->As<DdiCmdPerfGraph>().samples;
        EXPECT_EQ(samples[0], 20.0f);
        value = samples[1] / 1000.0f;
    }
    float s = 20.0f / 1000.0f;
    float average = shown[0]; // the carry was 0 after the long frame
    float carry = s - shown[0];
    // For example, with shown[0] at 0.1 s the difference is -0.08: an eighth of it moves the
    // average to 0.09, and the carried eighth brings the shown value to 0.08.
    average = average + (s - average) * 0.125f;
    EXPECT_FLOAT_EQ(shown[1], average + carry * 0.125f);
    EXPECT_NE(shown[1], average) << "the carried difference shows";
}

TEST_F(GrDeviceTest, FogStateRecordsAndThePushPopPair) {
    HGrDevice device = CreateSettled();
    u32 color = 0xFF808080;
    GrDeviceSetFog(device, &color, 10.0f, 500.0f);
    GrDeviceSetHaze(device, 100.0f, 800.0f);
    EXPECT_EQ(GrDeviceGetChangeBits(device), (u32)GR_CHANGE_FOG);
    EXPECT_TRUE(GrDeviceFlush(device)); // begins a frame: the fog goes with the state
    m_backend.Clear();

    // The pair saves fog and haze together. The pop queues both again, so records 0 and 1 are the
    // red settings and 2 and 3 the restored ones.
    GrDevicePushFog(device);
    u32 red = 0xFFFF0000;
    GrDeviceSetFog(device, &red, 1.0f, 2.0f);
    GrDeviceSetHaze(device, 3.0f, 4.0f);
    EXPECT_EQ(GrDeviceGetChangeBits(device), 0u) << "inside a frame nothing waits";
    GrDevicePopFog(device);
    u32 c;
    float start, end, hazeFar, hazeNear;
    // The far haze distance comes out before the near one, the reverse of the order
    // GrDeviceSetHaze takes.
    GrDeviceGetFog(device, &c, &start, &end, &hazeFar, &hazeNear);
    EXPECT_EQ(c, color);
    EXPECT_EQ(hazeFar, 800.0f);
    EXPECT_TRUE(GrDeviceFlush(device));

    ASSERT_EQ(m_backend.Types(),
              (std::vector<u32>{DDI_CMD_SET_FOG, DDI_CMD_SET_HAZE, DDI_CMD_SET_FOG, DDI_CMD_SET_HAZE}));
    const DdiCmdSetFog &fog = m_backend.m_records[2].As<DdiCmdSetFog>();
    EXPECT_EQ(fog.color, color);
    EXPECT_EQ(fog.start, 10.0f);
    EXPECT_EQ(fog.end, 500.0f);
    EXPECT_EQ(fog.applyNow, 1u);
    const DdiCmdSetHaze &haze = m_backend.m_records[3].As<DdiCmdSetHaze>();
    EXPECT_EQ(haze.hazeNear, 100.0f);
    EXPECT_EQ(haze.hazeFar, 800.0f);
    EXPECT_EQ(haze.applyNow, 1u);

    GrDeviceEndFrame(device);
    m_backend.Clear();
    GrDevicePushFog(device);
    GrDevicePopFog(device);
    EXPECT_EQ(GrDeviceGetChangeBits(device), (u32)GR_CHANGE_FOG) << "outside a frame the pair waits for the state";
    // The pair above used up its entry, so another pop finds nothing saved and asserts.
    EXPECT_EXIT(GrDevicePopFog(device), testing::ExitedWithCode(1), "m_count");
}

TEST_F(GrDeviceTest, ViewportAndClipPlaneRecords) {
    HGrDevice device = CreateSettled();
    GrDeviceSetViewport(device, {0, 0, 1, 1});
    const float planes[2][4] = {{1, 0, 0, -5}, {0, 1, 0, 2}};
    GrDeviceSetClipPlanes(device, 2, planes);
    EXPECT_EQ(GrDeviceGetChangeBits(device), (u32)(GR_CHANGE_VIEWPORT | GR_CHANGE_CLIP_PLANES));
    EXPECT_TRUE(GrDeviceExecuteQueues(device));
    ASSERT_EQ(m_backend.m_records.size(), 2u);
    EXPECT_EQ(m_backend.m_records[0].bytes.size(), 28u);
    EXPECT_EQ(m_backend.m_records[0].Word(24), 0u);
    const GrRecordingBackend::Record &clip = m_backend.m_records[1];
    // Sixteen bytes come before the planes, and two planes of four floats take 32: 48 together.
    // The record grows with the number of planes.
    ASSERT_EQ(clip.bytes.size(), 48u);
    EXPECT_EQ(clip.Word(12), 2u);
    EXPECT_EQ(memcmp(clip.bytes.data() + 16, planes, sizeof(planes)), 0);
    EXPECT_EXIT(GrDeviceSetViewport(device, {0.2f, 0, 0.1f, 1}), testing::ExitedWithCode(1),
                "viewport.x1 >= viewport.x0");
}

TEST_F(GrDeviceTest, CaptureConvertsThroughTheBlitCallback) {
    HGrDevice device = CreateSettled();
    // A 3 x 2 back buffer of ARGB 8888 into a 2 x 2 RGB 565 image.
    std::vector<u8> source(3 * 2 * 4);
    const u32 pixels[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF00FF00};
    memcpy(source.data(), pixels, sizeof(pixels));
    m_backend.SetReadPixels(GR_FORMAT_ARGB8888, 3, 2, source, 12);
    // Filled with 0xAAAA so that the black pixel, 0x0000, counts as written and not as left over.
    u16 image[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    const u32 size[2] = {2, 2};
    EXPECT_TRUE(GrDeviceCaptureScreen(device, GR_FORMAT_RGB565, size, image));
    EXPECT_EQ(image[0], 0xF800);
    EXPECT_EQ(image[1], 0x07E0);
    // The image takes the left two columns, unscaled. Its second row starts 12 bytes into the
    // source, at white; without the pitch it would be blue, 0x001F.
    EXPECT_EQ(image[2], 0xFFFF);
    EXPECT_EQ(image[3], 0x0000);
    const DdiCmdReadPixels &cmd = m_backend.OfType(DDI_CMD_READ_PIXELS).at(0)->As<DdiCmdReadPixels>();
    DdiBltProc blt = cmd.blt;
    void *bits = cmd.bits;
    // The back end gets the conversion routine and the caller's image itself, so the pixels are
    // converted straight into it.
    EXPECT_EQ(blt, IGrDeviceCaptureBlt);
    EXPECT_EQ(bits, (void *)image);
}

TEST_F(GrDeviceTest, FailedCaptureAndCopyReportFailureWithACleanBuffer) {
    HGrDevice device = CreateSettled();
    const u32 size[2] = {3, 2};
    struct Case {
        u32 answer;
        const char *what;
    } cases[] = {
        {DDI_RESULT_OK, "the target could not be read (no source bits)"},
        {DDI_RESULT_DEVICE_LOST, "the device is lost"},
        {DDI_RESULT_UNRECOGNIZED, "the read-back failed"},
    };
    for (const Case &c : cases) {
        // The image is 3 * 2 * 2 = 12 bytes, followed by a margin that has to keep its 0x55.
        std::vector<u8> image(3 * 2 * 2 + 4, 0x55);
        // There are no source bits in this setup, so even an answer of success has to count as a
        // failed capture.
        m_backend.SetReadPixels(GR_FORMAT_ARGB8888, 3, 2, {}, 12);
        m_backend.AnswerOnce(DDI_CMD_READ_PIXELS, c.answer);
        EXPECT_FALSE(GrDeviceCaptureScreen(device, GR_FORMAT_RGB565, size, image.data())) << c.what;
        for (u32 i = 0; i < 12; ++i)
            EXPECT_EQ(image[i], 0) << c.what << " byte " << i;
        EXPECT_EQ(image[12], 0x55) << "exactly width x height x 2 bytes are cleared";
    }

    HGrTexture texture = Texture();
    m_backend.AnswerOnce(DDI_CMD_COPY_BACKBUFFER, DDI_RESULT_DEVICE_LOST);
    EXPECT_FALSE(GrDeviceCopyToTexture(device, texture));
    EXPECT_TRUE(GrDeviceCopyToTexture(device, texture));
}

TEST_F(GrDeviceTest, ServicesAnswerFromTheBackEnd) {
    HGrDevice device = CreateSettled();
    EXPECT_EQ(GrDeviceGetWindow(device), (HWND)(unsigned_ptr)0x1234);
    EXPECT_TRUE(GrDeviceWindowCommand(device, GR_WINDOW_IME_SELECT_CANDIDATE, 1, 2));
    m_backend.AnswerOnce(DDI_CMD_WINDOW, DDI_RESULT_FAILED);
    EXPECT_FALSE(GrDeviceWindowCommand(device, GR_WINDOW_IME_DISABLE, 0, 0));

    HGrTexture cursor = Texture();
    const i32 hotSpot[2] = {3, 4};
    GrDeviceSetCursor(device, cursor, hotSpot);
    EXPECT_TRUE(GrDeviceExecuteQueues(device));
    const DdiCmdSetCursor &cmd = m_backend.OfType(DDI_CMD_SET_CURSOR).at(0)->As<DdiCmdSetCursor>();
    EXPECT_EQ(cmd.textureId, IGrTextureDataFromHandle(cursor)->m_id);
    EXPECT_EQ(cmd.hotSpotY, 4);

    m_backend.Clear();
    GrDevicePreloadTextures(device, 0, nullptr);
    EXPECT_TRUE(m_backend.m_records.empty());
    HGrTexture textures[2] = {Texture(), Texture()};
    GrDevicePreloadTextures(device, 2, textures);
    // The record is there without a flush, so preloading executes it by itself.
    const GrRecordingBackend::Record &preload = *m_backend.OfType(DDI_CMD_PRELOAD_TEXTURES).at(0);
    for (HGrTexture texture : textures) {
        u32 id = (u32)IGrTextureDataFromHandle(texture)->m_id;
        // The ids are sent as a bit array starting at byte 12. Id 37, for instance, is bit 5 of
        // the word at 12 + 4 * 1 = 16.
        EXPECT_TRUE(preload.Word(12 + 4 * (id / 32)) & (1u << (id % 32))) << id;
    }
    EXPECT_EQ(IGrDeviceGetPreloadCount((u32)GrDeviceGetDefaultId()), 0u) << "cleared after the execution";
}

TEST_F(GrDeviceTest, ExecutionKeepsTheWorstResultOverTheQueues) {
    HGrDevice device = CreateSettled();
    u32 deviceId = (u32)GrDeviceGetDefaultId();
    // A lost device still gives true here, while DDI_RESULT_FAILED gives false whichever of the
    // two queues it comes from.
    struct Case {
        u32 textureAnswer, drawAnswer;
        bool ok;
    } cases[] = {
        {DDI_RESULT_OK, DDI_RESULT_OK, true},
        {DDI_RESULT_FAILED, DDI_RESULT_OK, false}, // an earlier queue's failure is not dropped
        {DDI_RESULT_OK, DDI_RESULT_DEVICE_LOST, true},
        {DDI_RESULT_OUT_OF_VIDMEM, DDI_RESULT_FAILED, false},
    };
    for (const Case &c : cases) {
        auto *hud = (DdiCmdPerfHud *)IGrDeviceAllocCommand(deviceId, GR_QUEUE_TEXTURE, sizeof(DdiCmdPerfHud));
        hud->type = DDI_CMD_PERF_HUD;
        auto *present = (DdiCmdPresent *)IGrDeviceAllocCommand(deviceId, GR_QUEUE_DRAW, sizeof(DdiCmdPresent));
        present->type = DDI_CMD_PRESENT;
        m_backend.AnswerOnce(DDI_CMD_PERF_HUD, c.textureAnswer);
        m_backend.AnswerOnce(DDI_CMD_PRESENT, c.drawAnswer);
        EXPECT_EQ(GrDeviceExecuteQueues(device), c.ok) << c.textureAnswer << " " << c.drawAnswer;
    }
    // Taken as a baseline: with nothing queued the count of back-end calls must not move.
    u32 calls = m_backend.m_calls;
    EXPECT_EQ(IGrDeviceExecuteQueuesResult(deviceId), (u32)DDI_RESULT_OK) << "all queues empty";
    EXPECT_EQ(m_backend.m_calls, calls) << "empty queues call no interface";
}

TEST_F(GrDeviceTest, RecordsQueuedDuringAnExecutionGoToTheNextQueue) {
    HGrDevice device = CreateSettled();
    u32 deviceId = (u32)GrDeviceGetDefaultId();
    // While queue 2 runs, a release lands in queue 0 and waits for the next
    // execution; while queue 0 runs, a record for queue 0 lands in queue 1
    // and runs in the same pass.
    m_backend.OnRecord(DDI_CMD_CLEAR, [&](const GrRecordingBackend::Record &) {
        // Asks for the draw queue, which is the one running, so the record moves on from queue 2
        // round to queue 0. That queue has already had its turn, hence the wait.
        auto *cmd = (DdiCmdReleaseId *)IGrDeviceAllocCommand(deviceId, GR_QUEUE_DRAW, sizeof(DdiCmdReleaseId));
        cmd->type = DDI_CMD_RELEASE_ID;
        cmd->idType = DDI_ID_GEOSET;
        cmd->id = 9;
    });
    m_backend.OnRecord(DDI_CMD_RELEASE_ID, [&](const GrRecordingBackend::Record &) {
        // Asked for while queue 0 runs, this record moves to queue 1, which is still to come in
        // the same pass.
        auto *cmd = (DdiCmdPerfHud *)IGrDeviceAllocCommand(deviceId, GR_QUEUE_RELEASE, sizeof(DdiCmdPerfHud));
        cmd->type = DDI_CMD_PERF_HUD;
    });
    u32 color = 0;
    GrDeviceClear(device, DDI_CLEAR_COLOR, &color);
    EXPECT_TRUE(GrDeviceFlush(device));
    EXPECT_EQ(m_backend.Types(), (std::vector<u32>{DDI_CMD_CLEAR}));
    u32 firstCall = m_backend.m_records[0].call;

    EXPECT_TRUE(GrDeviceFlush(device));
    ASSERT_EQ(m_backend.Types(), (std::vector<u32>{DDI_CMD_CLEAR, DDI_CMD_RELEASE_ID, DDI_CMD_PERF_HUD}));
    EXPECT_EQ(m_backend.m_records[1].call, firstCall + 1) << "queue 0 of the next execution";
    EXPECT_EQ(m_backend.m_records[2].call, firstCall + 2) << "queue 1 of the same execution";
}

TEST_F(GrDeviceTest, LastDeviceHooksRunOnce) {
    // Static so that the lambda can use it without a capture; a lambda with captures would not
    // convert to the plain hook procedure.
    static u32 s_lastDevice;
    s_lastDevice = 0;
    GrDeviceHookProc saved = IGrDeviceSetHook(GR_HOOK_LAST_DEVICE, [](u32) { s_lastDevice++; });
    HGrDevice a = Create();
    HGrDevice b = Create();
    Destroy(a);
    EXPECT_EQ(s_lastDevice, 0u);
    Destroy(b);
    EXPECT_EQ(s_lastDevice, 1u);
    EXPECT_EQ(IGrDeviceGetCount(), 0u);
    IGrDeviceSetHook(GR_HOOK_LAST_DEVICE, saved);
}

TEST_F(GrDeviceTest, GraphSamplesGoToTheDefaultDeviceAndOnlyTheLastReachIt) {
    HGrDevice device = CreateSettled();
    const char16_t *series[1] = {u"Load"};
    const u32 colors[1] = {0xFFFFFFFF};
    const float range[2] = {0, 10};
    HGrPerfGraph graph = GrPerfGraphCreate(u"Graph", 1, series, colors, range, 0, nullptr);
    const float first = 1.0f, second = 2.0f;
    GrPerfGraphAddSamples(graph, &first);
    GrPerfGraphAddSamples(graph, &second);
    EXPECT_TRUE(GrDeviceExecuteQueues(device));
    std::vector<const GrRecordingBackend::Record *> records = m_backend.OfType(DDI_CMD_PERF_GRAPH);
    ASSERT_EQ(records.size(), 2u);
    for (const GrRecordingBackend::Record *record : records) {
        EXPECT_EQ((i32)record->Word(8), IGrIdFromHandle(graph, GR_KEY_PERF_GRAPH, DDI_ID_PERF_GRAPH)->m_id);
        const float *samples = record->As<DdiCmdPerfGraph>().samples;
        // Both records point at the graph's own samples instead of holding copies, so the second
        // addition shows in the first record too.
        EXPECT_EQ(samples[0], 2.0f);
    }
    // Released last, since the samples read above belong to the graph.
    HandleRelease(graph);
}

TEST_F(GrDeviceTest, QueuedSamplesKeepTheirGraphUntilExecuted) {
    HGrDevice main = CreateSettled();
    HGrDevice other = Create();
    // The other device's frame time goes to the default device's queue; the
    // other device and its graph are gone before that queue runs.
    GrDeviceEndFrame(other);
    Destroy(other);
    float seen = -1.0f;
    // The sample is copied while the record runs. Its graph is released right after the execution,
    // so the pointer must not be read later.
    m_backend.OnRecord(DDI_CMD_PERF_GRAPH, [&](const GrRecordingBackend::Record &record) {
        const float *samples = record.As<DdiCmdPerfGraph>().samples;
        seen = samples[0];
    });
    m_backend.Clear();
    EXPECT_TRUE(GrDeviceExecuteQueues(main));
    ASSERT_EQ(m_backend.OfType(DDI_CMD_PERF_GRAPH).size(), 1u);
    EXPECT_GE(seen, 0.0f);
    EXPECT_FALSE(IdMgrIsValid(IdMgrTable(DDI_ID_PERF_GRAPH), m_backend.OfType(DDI_CMD_PERF_GRAPH)[0]->Word(8)))
        << "released after the execution";
}

// Does without the fixture, whose context is interactive; this one is created with flags of 0. The
// assertion ends a child process, so no device is left to release here.
TEST(GrDeviceStateless, DeviceCreationAssertsTheInteractiveContext) {
    GrRecordingBackend backend;
    PropContext *context = PropContextCreate(0);
    PropContextSet(context);
    EXPECT_EXIT(GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr), testing::ExitedWithCode(1), "PropIsInteractive");
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

} // namespace
