// The environment tests' fixtures. EnvTest: a device on the recording back
// end (the environment sends fog and haze to the default device and makes
// lights), the stand-ins reset, and helpers to make chunks and name lists.
// EnvFixture: for the sky and the clouds, a fresh data archive holding the
// textures a test makes, a headless software device of a small window, an
// environment whose records a test fills directly, and frames read back from
// the device.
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
#include "engine/map/environment/env.h"
#include "engine/map/environment/envimport.h"
#include "engine/map/environment/envnames.h"
#include "engine/map/mapwater.h"
#include "engine/services/postproc/postproc.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/gr_recording_backend.h"
#include "tools/mapwrite/mapwrite.h"

// A name list as the map hands it over: the strings, each ending with 0,
// then an empty string.
inline std::u16string EnvTestNames(const std::vector<std::u16string> &names) {
    std::u16string list;
    for (const std::u16string &n : names) {
        list += n;
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

class EnvTest : public testing::Test {
protected:
    void SetUp() override {
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        PostProcReset();
        EnvSetFogScale(1.0f);
        m_backend.Clear();
    }
    void TearDown() override {
        GrDeviceFlush(m_device);
        HandleRelease(m_device);
        u32 references = 0;
        EXPECT_EQ(EnvNamesCount(&references), 0u) << "every interned name was released";
    }

    CEnvironment *Import(const MapwEnv &env) {
        const std::vector<uint8_t> chunk = MapwEnvChunk(env);
        const std::u16string names = EnvTestNames(env.names);
        return EnvDataImport((u32)chunk.size(), chunk.data(), env.names.empty() ? nullptr : names.c_str());
    }
    CEnvironment *Load(const MapwEnv &env, MapWater *water = nullptr) {
        const std::vector<uint8_t> chunk = MapwEnvChunk(env);
        const std::u16string names = EnvTestNames(env.names);
        return EnvLoad(m_rect, (u32)chunk.size(), chunk.data(), env.names.empty() ? nullptr : names.c_str(),
                       nullptr, water);
    }
    // Sends what is queued and answers the fog records among it.
    std::vector<DdiCmdSetFog> FlushFog() {
        GrDeviceFlush(m_device);
        std::vector<DdiCmdSetFog> fogs;
        for (const GrRecordingBackend::Record *r : m_backend.OfType(DDI_CMD_SET_FOG))
            fogs.push_back(r->As<DdiCmdSetFog>());
        m_backend.Clear();
        return fogs;
    }

    GrRecordingBackend m_backend;
    HGrDevice m_device = nullptr;
    MathRect m_rect = {-3072, -3072, 3072, 3072};
};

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
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
        m_env = MakeEnvironment(4);
    }
    void TearDown() override {
        for (void *handle : m_handles)
            HandleReleaseSafe(handle);
        golden::CloseDevice(&m_device);
        FreeEnvironment(m_env);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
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
        EXPECT_TRUE(golden::LastFrame(m_window, &image));
        return image;
    }
    static u32 Pixel(const golden::Image &image, u32 x, u32 y) { return image.argb[y * image.width + x]; }

    // An environment of a zeroed global record (defining every block) and
    // `zones` zones defining nothing, not readied; the sun shines straight
    // down. Tests set the records' values and names directly: the names are
    // the fixture's own strings, not interned ones.
    static CEnvironment *MakeEnvironment(u32 zones) {
        CEnvironment *env = EnvAlloc();
        env->m_global.flags = ENV_BLOCK_ALL;
        for (u32 i = 0; i < zones; ++i) {
            EnvRecord *zone = new EnvRecord(); // settings zeroed
            zone->index = (i32)i;
            ArrayAdd(env->envArray, zone);
        }
        env->m_current = env->m_global;
        env->light.m_sunDir = {0, 0, 1};
        return env;
    }
    // Frees an environment of MakeEnvironment once its names are forgotten.
    static void FreeEnvironment(CEnvironment *env) {
        ClearNames(&env->m_global);
        ClearNames(&env->m_current);
        for (EnvRecord *zone : env->envArray)
            ClearNames(zone);
        EnvFree(env);
    }
    static void ClearNames(EnvSettings *s) {
        s->cloudTexture = s->auxName = s->sunTexture = nullptr;
        s->waterTexture0 = s->waterTexture1 = nullptr;
        for (const char16_t *&name : s->skyTexture)
            name = nullptr;
    }
    // A record of m_env (ENV_RECORD_GLOBAL or a zone index), and the current
    // settings the sky compares with.
    EnvSettings *Record(i32 index) { return (EnvSettings *)EnvGetRecordSettings(m_env, index); }
    EnvSettings *Current() { return &m_env->m_current; }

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
