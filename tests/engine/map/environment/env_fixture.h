// The environment tests' common ground: a fresh data archive holding the
// textures a test makes, a headless software device of a small window, the
// environment stand-in with its records, and frames read back from the
// device.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grshader.h"
#include "engine/gr/grtrans.h"
#include "engine/map/environment/envrecord_standin.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/platform/d3d9/conformance/golden.h"

// Log lines written while the object lives.
class GrLogLines {
public:
    GrLogLines() : m_queue(LogQueueCreate(0)) {}
    ~GrLogLines() { LogQueueDestroy(m_queue); }
    u32 Count(const std::u16string &text) {
        int severity;
        while (const char16_t *line = LogQueueNext(m_queue, &severity)) {
            if (severity == LOG_QUEUE_END)
                break;
            m_lines.push_back(line);
        }
        u32 n = 0;
        for (const std::u16string &line : m_lines)
            n += line.find(text) != std::u16string::npos;
        return n;
    }

private:
    LogQueue *m_queue;
    std::vector<std::u16string> m_lines;
};

// Device capability bits the sky tests switch off.
constexpr u32 ENV_TEST_SHADER_CAPS = 0x808000;

class EnvFixture : public testing::Test {
public:
    static std::u16string Name(u32 id) {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(id, name);
        return name;
    }

protected:
    static constexpr u32 W = 96, H = 64;

    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        D3d9ControlReset();
        D3d9ControlSetFrameRecord(true);
        WindowControlReset();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, W);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, H);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        m_window = GrDeviceGetWindow(m_device);
        m_env = EnvStandinCreate(4);
    }
    void TearDown() override {
        for (void *handle : m_handles)
            HandleReleaseSafe(handle);
        if (m_device) {
            GrDeviceFlush(m_device);
            HandleRelease(m_device);
        }
        EnvStandinDestroy(m_env);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        D3d9ControlReset();
        WindowControlReset();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    // Stores a w x h ARGB image, given texel by texel, as a DDS file under
    // an archive id; returns its name.
    template <class F>
    const char16_t *StoreTexture(u32 id, u32 w, u32 h, F texel) {
        void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {w, h}, 1, nullptr);
        u32 *texels = (u32 *)bits[0];
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                texels[y * w + x] = texel(x, y);
        CArray<u8> data;
        EXPECT_TRUE(GrImageSaveToMemory(&data, u"texture.dds", bits, nullptr, GR_FORMAT_ARGB8888, {w, h}, 1));
        GrImageFree(bits);
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        EXPECT_TRUE(ArchiveIoFileWrite(io, id, 0, data.m_data, data.m_count, 0, &opened));
        ArchiveIoFileClose(io, id, 0, &opened);
        m_names.push_back(Name(id));
        return m_names.back().c_str();
    }
    template <class H>
    H Keep(H handle) {
        m_handles.push_back((void *)handle);
        return handle;
    }
    // Waits until every texture of these names has arrived.
    void WaitForTextures(const std::vector<const char16_t *> &names) {
        std::vector<HGrTexture> probes;
        for (const char16_t *name : names)
            probes.push_back(GrTextureCreateFromFile(name, 0));
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        auto ready = [&] {
            for (HGrTexture probe : probes)
                if (!IGrTextureIsReady(IGrTextureFromHandle(probe)))
                    return false;
            return true;
        };
        while (!ready() && std::chrono::steady_clock::now() < giveUp) {
            GrDeviceEndFrame(m_device);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(ready());
        for (HGrTexture probe : probes)
            HandleRelease(probe);
    }
    // Draws the models over a clear colour and reads the frame back.
    golden::Image Draw(const CArray<HGrModel> &list, u32 clear = 0xFF000000) {
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrModelsSetFrustum(list.m_count, list.m_data);
        GrDeviceDrawModels(m_device, list.m_count, list.m_data, 0);
        GrDeviceEndFrame(m_device);
        golden::Image image;
        EXPECT_TRUE(D3d9ControlLastFrame(m_window, &image.argb, &image.width, &image.height));
        return image;
    }
    static u32 Pixel(const golden::Image &image, u32 x, u32 y) { return image.argb[y * image.width + x]; }

    EnvSkyValues *Sky(i32 index) { return EnvStandinSky(EnvStandinRecord(m_env, index)); }
    EnvCloudValues *Clouds(i32 index) { return EnvStandinClouds(EnvStandinRecord(m_env, index)); }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    CEnvironment *m_env = nullptr;
    std::vector<void *> m_handles;
    std::deque<std::u16string> m_names; // stable addresses
};
