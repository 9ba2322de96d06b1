// The entry's record walk with hand-built records: sizes from the buffer are
// checked, unknown types answer 9, the thread rule, and the handlers that
// reduce the renderer's state (fog, haze, lights, capabilities) and copy the
// back buffer.
#include "engine/gr/dx9/dx9ddi.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/dx9/dx9enum.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/prop.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"

#include <gtest/gtest.h>

#include "base/rtl/clock.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A buffer of records built word by word.
class Records {
public:
    // A record of `size` bytes of which the first `words` follow the header.
    Records &Add(u32 size, u32 type, std::vector<u32> words = {}) {
        // The buffer always gets at least the 8 header bytes, even if the declared size is 0 or 4,
        // so that a record can lie about its size and still have a readable type word. Bytes
        // without a given word stay 0.
        size_t at = m_bytes.size();
        m_bytes.resize(at + (size > 8 ? size : 8), 0);
        memcpy(&m_bytes[at], &size, 4);
        memcpy(&m_bytes[at + 4], &type, 4);
        // Words that do not fit are dropped without notice: a size of 16 takes two words, a size
        // of 14 only one, since the second would end at byte 16.
        for (size_t i = 0; i < words.size() && 8 + 4 * i + 4 <= (size > 8 ? size : 8); ++i)
            memcpy(&m_bytes[at + 8 + 4 * i], &words[i], 4);
        return *this;
    }
    template <class T>
    Records &Add(const T &record) {
        // Copies the struct byte for byte, so pointers inside it still point at the caller's
        // variables, which must live until the walk is over. The struct has to carry its own size
        // and type. Copying with memcpy also works at an odd offset, as after a 14-byte record.
        size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(T));
        memcpy(&m_bytes[at], &record, sizeof(T));
        return *this;
    }
    u32 Bytes() const { return static_cast<u32>(m_bytes.size()); }
    // The pointer holds only until the next Add, which may move the vector's storage.
    const void *Data() const { return m_bytes.data(); }

private:
    std::vector<u8> m_bytes;
};

// Serves as a probe in the walk tests: whether *flags changed tells whether the walk reached this
// record. All fields not set here stay zero, and the flags variable must outlive the walk.
DdiCmdGetAdapterInfo AdapterQuery(u32 *flags) {
    DdiCmdGetAdapterInfo cmd{};
    cmd.size = sizeof(cmd);
    cmd.type = DDI_CMD_GET_ADAPTER_INFO;
    cmd.flags = flags;
    return cmd;
}

// Messages logged while the object lives.
class LogCapture {
public:
    LogCapture() : m_queue(LogQueueCreate(0)) {}
    ~LogCapture() { LogQueueDestroy(m_queue); }
    // Takes the waiting lines out of the queue and joins them without separators, so a search can
    // look through all of them at once. It stops at a null line or at the end marker. A test that
    // needs the text twice must keep the result.
    std::u16string Text() {
        std::u16string all;
        int severity;
        while (const char16_t *line = LogQueueNext(m_queue, &severity)) {
            if (severity == LOG_QUEUE_END)
                break;
            all += line;
        }
        return all;
    }

private:
    // Owned by this object, from the constructor to the destructor.
    LogQueue *m_queue;
};

struct BadWalk {
    const char *what;
    Records records;
};

TEST(Dx9Ddi, BadRecordSizesEndTheWalkWithAnErrorAndALogLine) {
    D3d9ControlReset();
    std::vector<BadWalk> cases;
    // A walk that steps forward by the record's size would stay on this record for ever if 0 were
    // accepted.
    cases.push_back({"size 0", Records().Add(0, DDI_CMD_PRESENT)});
    cases.push_back({"size below the header", Records().Add(4, DDI_CMD_PRESENT)});
    cases.push_back({"size not a multiple of 4", Records().Add(14, DDI_CMD_CLEAR)});
    // The first record takes 8 bytes and the second claims 12. With the buffer cut by 4 below, 16
    // bytes are passed in, so only 8 are left for the second.
    cases.push_back({"size beyond the buffer", Records().Add(8, DDI_CMD_APPLY_MODE).Add(12, DDI_CMD_PRESENT)});
    cases.push_back({"record shorter than its fields", Records().Add(8, DDI_CMD_CLEAR)});
    cases.push_back({"clip planes beyond the record", Records().Add(32, DDI_CMD_SET_CLIP_PLANES, {1, 2})});
    // The record's own size is fine here; the count inside it is not. Nine words need 36 bytes
    // after the header, and a 16-byte record has 8.
    cases.push_back({"preload words beyond the record", Records().Add(16, DDI_CMD_PRELOAD_TEXTURES, {9})});
    // The second word is the byte size of the batch, and the three cases give it as 0, 18 and 64.
    // The 64 must reach past the query appended below, so it relies on that record staying smaller
    // than this.
    cases.push_back({"batch size 0", Records().Add(16, DDI_CMD_DRAW_BATCH, {0, 0})});
    cases.push_back({"batch size not a multiple of 4", Records().Add(16, DDI_CMD_DRAW_BATCH, {0, 18})});
    cases.push_back({"batch beyond the buffer", Records().Add(16, DDI_CMD_DRAW_BATCH, {0, 64})});
    for (BadWalk &c : cases) {
        // A marker value that must survive, since the query behind the bad record would overwrite
        // it.
        u32 flags = 0xABCD;
        // A good record after the bad one must not run.
        Records records = c.records;
        // The bad sizes are relative to what follows: keep the query last.
        records.Add(AdapterQuery(&flags));
        // "beyond the buffer" must stay beyond it: cut the buffer at the bad record.
        u32 bytes = std::string(c.what) == "size beyond the buffer" ? c.records.Bytes() - 4 : records.Bytes();
        // Made anew for each case, so that every bad record has to log a line of its own.
        LogCapture log;
        // Unknown types give this same answer, so the result alone does not show that the walk
        // stopped. The untouched flags do.
        EXPECT_EQ(Dx9DdiExecute(0, bytes, records.Data()), DDI_RESULT_UNRECOGNIZED) << c.what;
        EXPECT_EQ(flags, 0xABCDu) << c.what;
        EXPECT_NE(log.Text().find(u"bad record"), std::u16string::npos) << c.what;
        // Leaving on an error must give up the thread claim too, or a later call from another
        // thread would be fatal.
        EXPECT_EQ(Dx9DdiGetThreadId(), 0u) << c.what;
    }
}

TEST(Dx9Ddi, UnknownTypesAnswer9AndTheWalkGoesOn) {
    D3d9ControlReset();
    for (u32 type : {19u, 25u, 31u, 35u, 200u}) {
        u32 flags = 0;
        Records records;
        // The unknown record has a correct 8-byte size, which is all the walk needs to step over
        // it to the query.
        records.Add(8, type).Add(AdapterQuery(&flags));
        // The query that follows succeeds, yet the answer of the whole walk remains the earlier
        // error.
        EXPECT_EQ(Dx9DdiExecute(0, records.Bytes(), records.Data()), DDI_RESULT_UNRECOGNIZED) << type;
        EXPECT_TRUE(flags & DX9_CAP_HARDWARE) << type; // the query after it ran
    }
    // Records for a device id without a context answer 4.
    Records viewport;
    // The size is the 8-byte header plus five words, 28 in all. 0x3F800000 is the bit pattern of
    // 1.0f.
    viewport.Add(28, DDI_CMD_SET_VIEWPORT, {0, 0, 0x3F800000, 0x3F800000, 1});
    EXPECT_EQ(Dx9DdiExecute(7, viewport.Bytes(), viewport.Data()), DDI_RESULT_NO_DEVICE);
    // Left unset because only the result of the walk matters here.
    u32 flags;
    Records query;
    query.Add(AdapterQuery(&flags));
    EXPECT_EQ(Dx9DdiExecute(0, query.Bytes(), query.Data()), DDI_RESULT_OK);
    EXPECT_EQ(Dx9DdiGetThreadId(), 0u);
}

TEST(Dx9DdiDeathTest, DrawRecordsOutsideABatchAndReleasesOfModelsAreFatal) {
    Records draw;
    draw.Add(16, 22, {0, 0});
    // The statement runs in a child process, so the exit does not end the test program. The test
    // needs both exit code 1 and the message on the error output.
    EXPECT_EXIT(Dx9DdiExecute(0, draw.Bytes(), draw.Data()), testing::ExitedWithCode(1),
                "Encountered draw command outside of draw batch");
}

// Devices made through the renderer for the handlers below.
class Dx9DdiDevice : public testing::Test {
protected:
    void SetUp() override {
        D3d9ControlReset();
        WindowControlReset();
        // The property context is current before the device is made and is taken away only after
        // the device is released in TearDown.
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        // A new context starts the event system's replay clock, which has no
        // real time before a context has run; these tests read the live clock.
        TimeSetLive();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        // The sizes are stored for the windowed mode first; choosing the mode and validating then
        // make a device of 32 x 24.
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 32);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 24);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        m_id = static_cast<u32>(GrDeviceGetDefaultId());
        // Borrowed from the back end and gone once the device is released, so no test may use it
        // after that.
        m_context = Dx9DdiGetContext(m_id);
        ASSERT_NE(m_context, nullptr);
        // These handlers run without the texture part; its lookup comes back after.
        m_surfaceProc = IDxDeviceSetTextureSurfaceProc(nullptr);
    }
    void TearDown() override {
        // The lookup is a global setting, so it goes back before anything else and later tests
        // find the one they expect.
        IDxDeviceSetTextureSurfaceProc(m_surfaceProc);
        HandleRelease(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        // Releasing the device destroys its window, and the messages left behind, a quit message
        // among them, would otherwise reach the next test's loop.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        D3d9ControlReset();
    }
    template <class T>
    u32 Run(T cmd) {
        // The record comes in by value so that its size can be filled in here; the caller sets
        // only the type and the fields. The buffer is exactly this one record, so the answer of
        // the walk is the answer of its handler.
        cmd.size = sizeof(T);
        return Dx9DdiExecute(m_id, sizeof(T), &cmd);
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    u32 m_id = 0;
    Dx9Context *m_context = nullptr;
    Dx9TextureSurfaceProc m_surfaceProc = nullptr;
};

TEST_F(Dx9DdiDevice, FogAndHazeAreReducedWhenTheyArrive) {
    DdiCmdSetFog fog{};
    fog.type = DDI_CMD_SET_FOG;
    fog.color = 0x00FF8000;
    fog.start = 10;
    fog.end = 110;
    EXPECT_EQ(Run(fog), DDI_RESULT_OK);
    EXPECT_TRUE(m_context->fogEnabled);
    EXPECT_FLOAT_EQ(m_context->fogValues[0], 10);
    EXPECT_FLOAT_EQ(m_context->fogValues[1], 110);
    // The last two values are 1 / (end - start) and end / (end - start). For 10 to 110 that is 1 /
    // 100 = 0.01 and 110 / 100 = 1.1.
    EXPECT_FLOAT_EQ(m_context->fogValues[2], 0.01f);
    EXPECT_FLOAT_EQ(m_context->fogValues[3], 1.1f);
    // Channels become fractions of 255 with red first: 0xFF gives 1 and 0x80 gives 128 / 255.
    EXPECT_FLOAT_EQ(m_context->fogColor[0], 1);
    EXPECT_FLOAT_EQ(m_context->fogColor[1], 128 / 255.0f);
    // An end before the start turns fog off.
    fog.end = 5;
    Run(fog);
    EXPECT_FALSE(m_context->fogEnabled);
    // An empty range turns it off as well; the division by end - start would have no result.
    fog.start = 0;
    fog.end = 0;
    Run(fog);
    EXPECT_FALSE(m_context->fogEnabled);

    DdiCmdSetHaze haze{};
    haze.type = DDI_CMD_SET_HAZE;
    haze.hazeNear = 100;
    haze.hazeFar = 300;
    Run(haze);
    EXPECT_TRUE(m_context->hazeEnabled);
    EXPECT_FLOAT_EQ(m_context->hazeValues[0], 100);
    // For 100 to 300 the range is 200, so the values are 0.5 / 200 = 0.0025, 1 / 200 = 0.005 and
    // 300 / 200 = 1.5.
    EXPECT_FLOAT_EQ(m_context->hazeValues[1], 0.0025f);
    EXPECT_FLOAT_EQ(m_context->hazeValues[2], 0.005f);
    EXPECT_FLOAT_EQ(m_context->hazeValues[3], 1.5f);
    // Near now equals far at 300, so the range is empty and haze goes off.
    haze.hazeNear = 300;
    Run(haze);
    EXPECT_FALSE(m_context->hazeEnabled);
}

TEST_F(Dx9DdiDevice, DisplayModesAreWalkedToTheirEndWithoutALogLine) {
    LogCapture log;
    u32 modes = 0;
    u32 result = DDI_RESULT_OK;
    // The limit keeps the test finite if the end of the list is never reported. The loop leaves by
    // the break at the first answer that is not OK.
    for (; modes < 1000; ++modes) {
        u32 width = 0, height = 0, bits = 0, refresh = 0;
        DdiCmdGetDisplayMode mode{};
        mode.type = DDI_CMD_GET_DISPLAY_MODE;
        mode.index = modes;
        mode.width = &width;
        mode.height = &height;
        mode.colorBits = &bits;
        mode.refreshRate = &refresh;
        result = Run(mode);
        if (result != DDI_RESULT_OK)
            break;
        EXPECT_GT(width, 0u);
        EXPECT_GT(height, 0u);
    }
    // Without this check an empty list would pass, because the loop would end at index 0 with the
    // same answer.
    EXPECT_GT(modes, 0u);
    EXPECT_EQ(result, (u32)DDI_RESULT_NO_MODE) << "the walk ends on the answer that no mode is left";
    // Reaching the end is a normal outcome for a caller that counts modes, so it must not log
    // anything.
    EXPECT_EQ(log.Text(), u"");
}

TEST_F(Dx9DdiDevice, LightsCapabilitiesAndDeviceInfo) {
    DdiCmdSetLight light{};
    light.type = DDI_CMD_SET_LIGHT;
    light.slot = 5;
    light.lightType = 1;
    light.color[0] = 0.25f; // blue
    light.color[2] = 0.75f; // red
    light.vector[2] = 9;
    light.lightFar = 64;
    Run(light);
    // The record holds its colour blue first and the slot holds it red first: color[2] lands in
    // slot[4] and color[0] in slot[6]. The third vector component lands in slot[3].
    const float *slot = m_context->lights[5];
    EXPECT_EQ(slot[0], 1);
    EXPECT_EQ(slot[3], 9);
    EXPECT_EQ(slot[4], 0.75f);
    EXPECT_EQ(slot[6], 0.25f);
    EXPECT_EQ(slot[12], 0.5f);
    EXPECT_EQ(slot[13], 64);

    // Set by hand so that the outcome does not depend on what the fake adapter reports.
    m_context->adapter.devCaps |= DX9_CAP_VS | DX9_CAP_VS_IMPLIED | DX9_CAP_PS_11;
    DdiCmdDisableCaps caps{};
    caps.type = DDI_CMD_DISABLE_CAPS;
    caps.bits = DX9_CAP_VS;
    Run(caps);
    // Disabling DX9_CAP_VS takes DX9_CAP_VS_IMPLIED with it, although only the first was asked
    // for, and leaves the pixel shader bit alone.
    EXPECT_EQ(m_context->adapter.devCaps & (DX9_CAP_VS | DX9_CAP_VS_IMPLIED | DX9_CAP_PS_11), DX9_CAP_PS_11);
    // The renderer's own view of the capabilities must follow the change in the back end.
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & DX9_CAP_VS, 0u);
    // This bit is not among those that may be disabled, so asking for it is a fatal assertion and
    // not an error answer.
    caps.bits = DX9_CAP_CUBE_MIPMAP;
    EXPECT_EXIT(Run(caps), testing::ExitedWithCode(1), "cmd.disabledDevCaps & allowDisable");

    u32 flag = 7;
    char16_t name[4];
    DdiCmdGetDeviceInfo info{};
    info.type = DDI_CMD_GET_DEVICE_INFO;
    info.flags = &flag;
    // Room for four characters including the terminator, so "nvidia" is cut to "nvi".
    info.textChars = 4;
    info.text = name;
    StrCopy(m_context->adapter.familyName, u"nvidia", DX9_FAMILY_NAME_CHARS);
    Run(info);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(std::u16string(name), u"nvi");
}

// A render-target texture of the back buffer's size stands for the texture
// part of the back end.
u32 FakeTextureSurface(Dx9Context *context, i32, IDirect3DSurface9 **surface, u32 *width, u32 *height) {
    IDirect3DTexture9 *texture = nullptr;
    u32 w = context->backBufferDesc.Width, h = context->backBufferDesc.Height;
    if (FAILED(context->device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                              &texture, nullptr)))
        return DDI_RESULT_FAILED;
    // The surface comes back with a reference of its own, which the caller has to release. The
    // texture's reference is dropped here because nobody else would do it.
    texture->GetSurfaceLevel(0, surface);
    texture->Release();
    *width = w;
    *height = h;
    return DDI_RESULT_OK;
}

TEST_F(Dx9DdiDevice, FailedBackBufferCopyAnswers7AndLogs) {
    DdiCmdCopyBackbuffer copy{};
    copy.type = DDI_CMD_COPY_BACKBUFFER;
    copy.textureId = 4;
    EXPECT_EQ(Run(copy), DDI_RESULT_FAILED); // no texture part: no such texture
    IDxDeviceSetTextureSurfaceProc(FakeTextureSurface);
    EXPECT_EQ(Run(copy), DDI_RESULT_OK);
    LogCapture log;
    // The last argument is the number of calls that fail, so later copies are not affected.
    D3d9ControlFailCall("StretchRect", E_FAIL, 1);
    EXPECT_EQ(Run(copy), DDI_RESULT_FAILED);
    // Both numbers are 22, the value of D3DFMT_X8R8G8B8: the fake texture is made in that format,
    // and the back buffer has it as well.
    EXPECT_NE(log.Text().find(u"Failed to copy 22 to 22."), std::u16string::npos);
    // A lost device must come through as its own answer and not as the general failure above.
    D3d9ControlFailCall("StretchRect", D3DERR_DEVICELOST, 1);
    EXPECT_EQ(Run(copy), DDI_RESULT_DEVICE_LOST); // the caller waits for the copy
}

// 5- and 6-bit channel values widened to 8 bits survive a trip through 565.
u32 Widen5(u32 v) {
    // The top bits are repeated at the bottom, so 31 becomes 255 and 8 becomes 66. Dropping the
    // low three bits gives the 5-bit value back.
    return v << 3 | v >> 2;
}
u32 Widen6(u32 v) {
    // The same with six bits: 63 becomes 255, and dropping the low two bits gives the value back.
    return v << 2 | v >> 4;
}

// A cursor texture: red follows x, green y; opaque on the left half, alpha
// 128 and 127 (either side of the mask's threshold) on the right, and a last
// row of alpha 0.
HGrTexture MakeCursorTexture(u32 size, std::vector<u32> *wantColor, std::vector<uint8_t> *wantAnd) {
    std::vector<u32> pixels(size * size);
    for (u32 y = 0; y < size; ++y) {
        for (u32 x = 0; x < size; ++x) {
            // At size 32, columns 0 to 15 get 255, columns 16 to 23 get 128 and columns 24 to 31
            // get 127. Row 31 is 0 throughout.
            u32 alpha = y == size - 1 ? 0 : x < size / 2 ? 255 : x < size * 3 / 4 ? 128 : 127;
            // The remainders keep the channels within 5 and 6 bits, so a texture of 64 repeats the
            // pattern instead of overflowing into the next channel.
            u32 rgb = Widen5(x % 32) << 16 | Widen6(y * 2 % 64) << 8 | Widen5(8);
            pixels[y * size + x] = alpha << 24 | rgb;
            // Only the first pointer is tested, so callers pass both vectors or neither.
            if (wantColor) {
                // Alpha below 128 means see-through: the mask is 1 and the colour must be black,
                // since any other colour would alter the screen beneath. From 128 on the mask is 0
                // and the colour is kept.
                wantColor->push_back(alpha < 128 ? 0 : rgb);
                wantAnd->push_back(alpha < 128 ? 1 : 0);
            }
        }
    }
    const void *levels[1] = {pixels.data()};
    // The caller owns the texture and gives it back with GrTextureRelease.
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, {size, size}, 1, GR_TEXTURE_NO_MIPMAPS);
}

TEST_F(Dx9DdiDevice, CursorTextureBecomesTheWindowsCursor) {
    HWND window = m_context->devWindow;
    ASSERT_NE(window, nullptr);
    // The class cursor is transparent: an AND plane of ones over black.
    HCURSOR transparent = reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR));
    WindowControlCursor c;
    ASSERT_TRUE(WindowControlReadCursor(transparent, &c));
    EXPECT_EQ(c.width, GetSystemMetrics(SM_CXCURSOR));
    EXPECT_EQ(c.height, GetSystemMetrics(SM_CYCURSOR));
    EXPECT_EQ(c.andMask, std::vector<uint8_t>(c.width * c.height, 1));
    EXPECT_EQ(c.color, std::vector<uint32_t>(c.width * c.height, 0));
    // Counted with the transparent class cursor already there, so a shown cursor makes this number
    // plus one.
    size_t cursors = WindowControlCursorCount();

    std::vector<u32> wantColor;
    std::vector<uint8_t> wantAnd;
    HGrTexture texture = MakeCursorTexture(32, &wantColor, &wantAnd);
    ASSERT_NE(texture, nullptr);
    const i32 hotSpot[2] = {5, 7};
    GrDeviceSetCursor(m_device, texture, hotSpot);
    // The request goes through the renderer's queues, so they have to run before the system's
    // cursor is looked at.
    ASSERT_TRUE(GrDeviceExecuteQueues(m_device));
    HCURSOR shown = GetCursor();
    ASSERT_NE(shown, nullptr);
    // One handle has to be in three places: shown by the system, kept in the context and set as
    // the window's class cursor.
    EXPECT_EQ(shown, m_context->cursorIcon);
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(shown));
    ASSERT_TRUE(WindowControlReadCursor(shown, &c));
    EXPECT_FALSE(c.icon);
    EXPECT_EQ(c.hotSpotX, 5);
    EXPECT_EQ(c.hotSpotY, 7);
    ASSERT_EQ(c.width, 32);
    ASSERT_EQ(c.height, 32);
    EXPECT_EQ(c.andMask, wantAnd);
    EXPECT_EQ(c.color, wantColor);

    // A 16-bit display makes a 16-bit cursor of the same picture; a second
    // cursor replaces the first rather than adding to it.
    D3DFORMAT deviceFormat = m_context->deviceMode.Format;
    m_context->deviceMode.Format = D3DFMT_R5G6B5;
    DdiCmdSetCursor set{};
    set.type = DDI_CMD_SET_CURSOR;
    // The id is the one the first cursor left in the context, so the same texture is read again,
    // this time by a record sent past the renderer.
    set.textureId = m_context->cursorTextureId;
    set.hotSpotX = 31;
    set.hotSpotY = 0;
    EXPECT_EQ(Run(set), DDI_RESULT_OK);
    // Put back straight away, because the tests of the null cursor below use the same context.
    m_context->deviceMode.Format = deviceFormat;
    ASSERT_TRUE(WindowControlReadCursor(GetCursor(), &c));
    EXPECT_EQ(c.hotSpotX, 31);
    EXPECT_EQ(c.andMask, wantAnd);
    // The expected colours are the same as for 32 bits, because the texture's channels were chosen
    // to come through 565 unchanged.
    EXPECT_EQ(c.color, wantColor);
    EXPECT_EQ(WindowControlCursorCount(), cursors + 1);

    // The mouse over the window brings the cursor back.
    SetCursor(nullptr);
    WindowControlMouseMove(window, 3, 3);
    MSG msg;
    // Dispatching hands the mouse messages to the window's procedure, which is what sets the
    // cursor again.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(GetCursor(), m_context->cursorIcon);

    // No texture: the transparent class cursor is back, nothing is shown.
    const i32 origin[2] = {0, 0};
    GrDeviceSetCursor(m_device, nullptr, origin);
    ASSERT_TRUE(GrDeviceExecuteQueues(m_device));
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(m_context->cursorIcon, nullptr);
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(transparent));
    // Back at the starting count, so both cursors made on the way have been destroyed.
    EXPECT_EQ(WindowControlCursorCount(), cursors);
    GrTextureRelease(texture);
}

TEST_F(Dx9DdiDevice, UnfitCursorTexturesAreLoggedAndLeaveNoCursor) {
    HWND window = m_context->devWindow;
    ULONG_PTR transparent = GetClassLongPtrW(window, GCLP_HCURSOR);
    HGrTexture big = MakeCursorTexture(64, nullptr, nullptr);
    HGrTexture good = MakeCursorTexture(32, nullptr, nullptr);
    const i32 hotSpot[2] = {0, 0};
    // A working cursor is put up first, so that the first failure has to take it down and not
    // merely fail to show a new one.
    GrDeviceSetCursor(m_device, good, hotSpot);
    ASSERT_TRUE(GrDeviceExecuteQueues(m_device));
    ASSERT_NE(GetCursor(), nullptr);
    size_t cursors = WindowControlCursorCount();

    struct Case {
        const char *what;
        HGrTexture texture;
        i32 id;
        const char16_t *logged;
    } cases[] = {
        {"too large", big, 0, u"is 64 x 64, more than 32 x 32"},
        {"no such texture", nullptr, 0x7FFF0, u"no cursor texture"},
        {"cursor not made", good, 0, u"could not be made"},
    };
    for (const Case &k : cases) {
        LogCapture log;
        // Armed only for the last case, whose texture is fine; the fault makes the one system call
        // that builds the cursor fail.
        if (k.texture == good)
            PlatformFaultSet("CreateIconIndirect", 1);
        if (k.texture) {
            GrDeviceSetCursor(m_device, k.texture, hotSpot);
            ASSERT_TRUE(GrDeviceExecuteQueues(m_device)) << k.what;
        } else {
            // A null texture given to the renderer means no cursor at all, so an id that matches
            // no texture can only be sent as a record built by hand.
            DdiCmdSetCursor set{};
            set.type = DDI_CMD_SET_CURSOR;
            set.textureId = k.id;
            // A cursor that cannot be made is no error to the caller: the answer stays OK and only
            // the log tells of it.
            EXPECT_EQ(Run(set), DDI_RESULT_OK) << k.what;
        }
        EXPECT_NE(log.Text().find(k.logged), std::u16string::npos) << k.what;
        EXPECT_EQ(GetCursor(), nullptr) << k.what;
        EXPECT_EQ(m_context->cursorIcon, nullptr) << k.what;
        EXPECT_EQ(GetClassLongPtrW(window, GCLP_HCURSOR), transparent) << k.what;
        // The count taken above includes the good cursor. The first case destroys it, and the
        // later ones find none and must leave none, so the number is the same for all three.
        EXPECT_EQ(WindowControlCursorCount(), cursors - 1) << k.what;
    }
    PlatformFaultReset();
    GrTextureRelease(big);
    GrTextureRelease(good);
}

TEST_F(Dx9DdiDevice, ReleasesOfKnownIdTypesSucceedAndOthersAreFatal) {
    DdiCmdReleaseId release{};
    release.type = DDI_CMD_RELEASE_ID;
    // The test has created nothing under this id, and the release must still succeed for each of
    // the four types.
    release.id = 3;
    for (u32 idType : {DDI_ID_GEOSET, DDI_ID_PERF_GRAPH, DDI_ID_SHADER, DDI_ID_TEXTURE}) {
        release.idType = idType;
        EXPECT_EQ(Run(release), DDI_RESULT_OK) << idType;
    }
    // A model id has no case in the handler, and falling through to the end is fatal.
    release.idType = DDI_ID_MODEL;
    EXPECT_EXIT(Run(release), testing::ExitedWithCode(1), "No valid case for switch variable 'cmd.type'");
}

TEST_F(Dx9DdiDevice, ASecondThreadIsFatal) {
    EXPECT_EXIT(
        {
            std::thread other([] {
                // The device made in SetUp ties the back end to the main thread, so a harmless
                // query from another thread is enough to trip the check. The thread is started
                // inside the statement and therefore exists only in the child process.
                u32 flags;
                DdiCmdGetAdapterInfo query = AdapterQuery(&flags);
                Dx9DdiExecute(0, sizeof(query), &query);
            });
            other.join();
        },
        testing::ExitedWithCode(1), "s_threadId == threadId");
}

} // namespace
