// A delivered model, the whole way: the test peer's file role serves a model
// file in its compressed form (as the model writer's compressed stage writes
// it) and its texture; the file client fetches both, the storing stage
// converts the model on the download thread into its loadable and collision
// streams, and the model is then loaded from the archive and drawn on the
// software device, where it must look as the same model does when it is
// stored straight from the writer's loadable form.
#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtrans.h"
#include "engine/map/terrain/trntexfile.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlconvlock.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlload.h"
#include "engine/model/model.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/platform_control.h"
#include "platform/control/socket_control.h"
#include "platform/control/window_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/depwrite/depwrite.h"
#include "tools/modelwrite/modelwrite.h"
#include "tools/vxpeer/peer_file.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfind.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace dlmodel_test {

namespace {

using file_test::Bytes;

constexpr u32 DEP_FILE_ID = 100001;
constexpr u32 MODEL_BASE = 50, MODEL_FILE = 200050;
constexpr u32 TEXTURE_BASE = 60, TEXTURE_FILE = 200060;
// The writer's loadable form of the same model, stored by the test.
constexpr u32 REFERENCE_ID = 70;
constexpr u32 W = 64, H = 48;
constexpr u32 CLEAR = 0xFF203040;
const char *const SERVER = "127.0.0.2";
constexpr auto GIVE_UP = std::chrono::seconds(120);

std::u16string Name(u32 id) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(id, name);
    return name;
}

// Where each model conversion ran.
struct Conversion {
    u32 fileId;
    std::thread::id thread;
    std::string threadName;
    u32 lockDepth;
};
std::mutex s_conversionsLock;
std::vector<Conversion> s_conversions;

void NoteConversion(u32 fileId) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard<std::mutex> guard(s_conversionsLock);
    s_conversions.push_back({fileId, std::this_thread::get_id(), name, IMdlConvertLockGetDepth()});
}

// An 8 x 8 texture of 2-texel cells in two colours, as a DDS file.
Bytes CheckerFile() {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    u32 *texels = (u32 *)bits[0];
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = (((x / 2) ^ (y / 2)) & 1) ? 0xFF4060C0 : 0xFFE0C040;
    CArray<u8> data;
    EXPECT_TRUE(GrImageSaveToMemory(&data, u"checker.dds", bits, nullptr, GR_FORMAT_ARGB8888, {8, 8}, 1));
    GrImageFree(bits);
    return Bytes(data.m_data, data.m_data + data.m_count);
}

// A terrain texture tile as its author saves it: a 256 x 256 DXT3 picture
// of stripes whose alpha differs by quarter, as a "qttx" file.
Bytes TerrainTextureFile() {
    const ImgDims dims = {256, 256};
    void **argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    u32 *texels = (u32 *)argb[0];
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x)
            texels[y * 256 + x] = ((y / 128) * 2 + x / 128) * 0x40000000u + ((x / 16) & 1 ? 0x3C43 : 0x5D04) * 0x100u;
    void **dxt = GrImageAlloc(GR_FORMAT_DXT3, dims, 0, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT3, argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
    GrImageGenerateMips(dxt, nullptr, GR_FORMAT_DXT3, dims, 1, 0, 0.0f);
    CArray<u8> data;
    EXPECT_TRUE(GrImageSaveToMemory(&data, u"qttx", dxt, nullptr, GR_FORMAT_DXT3, dims, 0));
    GrImageFree(argb);
    GrImageFree(dxt);
    return Bytes(data.m_data, data.m_data + data.m_count);
}

// A quad in the x-z plane (facing -y, towards a camera looking along +y)
// around `centre`, skinned to one bone.
MwSubmodel Quad(const MwVec3 &centre, float h, u32 bone) {
    MwSubmodel s;
    const float x = centre.x, y = centre.y, z = centre.z;
    s.positions = {{x - h, y, z + h}, {x + h, y, z + h}, {x - h, y, z - h}, {x + h, y, z - h}};
    s.normals.assign(4, MwVec3{0, -1, 0});
    s.texCoords = {{{0, 1}, {1, 1}, {0, 0}, {1, 0}}};
    s.indices = {0, 1, 2, 2, 1, 3};
    s.groupData = {bone};
    return s;
}

// Two textured quads on two bones: the left one turns with its rotation
// keys, the right one moves with its position keys; the texture is the
// served one. Quantised, so that the compressed form converts into exactly
// the writer's loadable form.
MwModel AnimatedModel() {
    MwModel model = MwSquareModel(2);
    model.textureNames = {Name(TEXTURE_BASE)};
    model.geometry.submodels = {Quad({-1.3f, 0, 0}, 0.9f, 0), Quad({1.3f, 0, 0}, 0.6f, 1)};
    const float h = sqrtf(0.5f);
    MwBone turning;
    turning.pivot = {-1.3f, 0, 0};
    turning.rotations = {{0, {0, 0, 0, 1}}, {50000, {0, h, 0, h}}, {100000, {0, 1, 0, 0}}};
    MwBone moving;
    moving.pivot = {1.3f, 0, 0};
    moving.flags = 0x80000000u; // a sibling of the first
    moving.positions = {{0, {0, 0, 0}}, {50000, {0, 0, -1.0f}}, {100000, {0, 0, 0}}};
    model.skeleton.bones = {turning, moving};
    model.skeleton.animWord = 1;
    model.skeleton.sequences[0].end = 100000;
    return MwQuantise(model);
}

class DeliveredModel : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(s_conversionsLock);
            s_conversions.clear();
        }
        MdlBloatTestSetProc(NoteConversion);
        PlatformClockManual(5000000, 5000000LL * 1000000);
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        // Only the first server name leads anywhere: to the peer.
        for (u32 n = 1; n <= FILESRV_NAMES; ++n) {
            char16_t wide[128];
            FileSrvGetHostName(n, 0, wide, 128);
            const std::string name(wide, wide + std::char_traits<char16_t>::length(wide));
            in_addr address = {};
            inet_pton(AF_INET, SERVER, &address);
            u32 value = address.s_addr;
            PlatformLookupMapName(name.c_str(), &value, n == 1 ? 1 : 0);
        }
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        if (m_device) {
            GrDeviceFlush(m_device);
            HandleRelease(m_device);
        }
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        IModelResetForTests();
        IModelDataDestroyAll();
        if (m_prop) {
            PropContextSet(nullptr);
            PropContextDestroy(m_prop);
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        D3d9ControlReset();
        WindowControlReset();
        FileCliDestroy();
        if (m_peer)
            m_peer->Stop();
        MdlBloatTestSetProc(nullptr);
        ArchiveSetDefault(nullptr);
        if (m_archive)
            ArchiveClose(m_archive);
        file_test::WaitClosed(m_dir.Path("Vx.dat"));
        PlatformLookupMapClear();
        PlatformSocketMapClear();
        PlatformClockLive();
    }

    // Fetches the model's base id from the peer, which serves the model's
    // compressed file and (as its dependency) the texture; with no model,
    // fetches the texture alone.
    void Download(const Bytes &compressed, const Bytes &texture) {
        PeerFileScenario scenario;
        scenario.depFileId = DEP_FILE_ID;
        scenario.files = {{TEXTURE_FILE, TEXTURE_BASE, texture}};
        if (!compressed.empty())
            scenario.files.push_back({MODEL_FILE, MODEL_BASE, compressed});
        scenario.files.push_back({DEP_FILE_ID, 4097,
                                  DepTableWrite({{MODEL_FILE, MODEL_BASE, {TEXTURE_BASE}},
                                                 {TEXTURE_FILE, TEXTURE_BASE, {}}})});
        PeerFileAddress address;
        address.address = SERVER;
        scenario.addresses = {address};
        m_peer = std::make_unique<VxFilePeer>(scenario);
        ASSERT_TRUE(m_peer->Start(0));
        PlatformSocketMapPort(FILESRV_PORT, m_peer->Port());

        FileCliInitialize(ArchiveGetIo(m_archive), 0);
        const u32 base = compressed.empty() ? TEXTURE_BASE : MODEL_BASE;
        const u32 sequence = FileCliRequestFiles(&base, 1, 0);
        const auto end = std::chrono::steady_clock::now() + GIVE_UP;
        while (FileCliGetTaskState(sequence) != FILECLI_STATE_COMPLETE && std::chrono::steady_clock::now() < end) {
            FileCliUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_COMPLETE);
        // The client is done with the network and the archive's writers.
        FileCliDestroy();
        m_peer->Stop();
        PlatformClockLive();
    }

    // A windowed software device with a camera at the origin looking along
    // +y, and the model system's own context.
    void StartDrawing() {
        IModelResetForTests();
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
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000.0f, (float)W / (float)H, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, {0, 1, 0}, {0, 0, -1});
    }

    // Loads the model of `id` in front of the camera, turned by 40 degrees,
    // and draws it at a quarter of its sequence once it has faded in fully.
    std::vector<u32> Draw(u32 id) {
        const MathVec3 at = {0, 7, 0};
        HModel model = ModelCreate(Name(id).c_str(), &at);
        m_models.push_back(model);
        EXPECT_TRUE(ModelIsBuilt(model));
        const float c = cosf(0.6981317f), s = sinf(0.6981317f);
        ModelSetPosition(model, at, {s, c, 0}, {0, 0, -1});
        std::vector<u32> image;
        u32 appended = 0;
        auto frame = [&] {
            IModelFind(model)->m_baseSeq = {SEQ_FLAG_FROZEN | SEQ_FLAG_NO_BLEND, 25000, 0};
            ModelSystemUpdate(0.02f);
            ModelPushView(0, 0, 0, 0, 1, 0);
            CArray<HGrModel> list;
            ModelUpdate(model, 0.02f, &list, 0);
            GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &CLEAR);
            appended = list.m_count;
            GrModelsSetFrustum(list.m_count, list.m_data);
            GrDeviceDrawModels(m_device, list.m_count, list.m_data, 0);
            GrDeviceEndFrame(m_device);
            UINT width = 0, height = 0;
            EXPECT_TRUE(D3d9ControlLastFrame(m_window, &image, &width, &height));
            EXPECT_EQ(width * height, W * H);
        };
        const auto end = std::chrono::steady_clock::now() + GIVE_UP;
        frame();
        while (!(appended == 1 && IModelGetFadeAlpha(model) == 255) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame();
        }
        EXPECT_EQ(IModelGetFadeAlpha(model), 255u);
        frame();
        return image;
    }

    Bytes Stored(u32 fileId, u8 stream) { return file_test::ReadById(m_archive, fileId, stream); }
    void StoreStream(u32 id, u8 stream, const Bytes &bytes) {
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        ASSERT_TRUE(ArchiveIoFileWrite(io, id, stream, bytes.data(), (u32)bytes.size(), 0, &opened));
        ArchiveIoFileClose(io, id, stream, &opened);
    }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
    std::unique_ptr<VxFilePeer> m_peer;
    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    std::vector<HModel> m_models;
};

TEST_F(DeliveredModel, IsConvertedOnTheDownloadThreadAndDrawn) {
    const MwModel model = AnimatedModel();
    const Bytes compressed = MwWriteCompressed(model);
    const Bytes texture = CheckerFile();
    const u32 calls = MdlBloatGetCalls();
    Download(compressed, texture);

    // One conversion, of the model's new version, on the file client's
    // timer thread under the conversion lock; the texture is stored as sent.
    {
        std::lock_guard<std::mutex> guard(s_conversionsLock);
        ASSERT_EQ(s_conversions.size(), 1u);
        EXPECT_EQ(s_conversions[0].fileId, MODEL_FILE);
        EXPECT_NE(s_conversions[0].thread, std::this_thread::get_id());
        EXPECT_EQ(s_conversions[0].threadName, "ExeTimer");
        EXPECT_EQ(s_conversions[0].lockDepth, 1u);
    }
    EXPECT_EQ(MdlBloatGetCalls(), calls + 1);
    EXPECT_EQ(Stored(TEXTURE_BASE, 0), texture);
    EXPECT_EQ(Stored(MODEL_BASE, MDL_STREAM_COMPRESSED), compressed);
    EXPECT_EQ(Stored(MODEL_BASE, MDL_STREAM_LOADABLE), MwWriteLoadable(model));
    EXPECT_EQ(Stored(MODEL_BASE, MDL_STREAM_COLLISION), MwWriteCollision(model));

    // Drawn from what the download stored, under its base id, the model looks
    // as the writer's loadable form of it does; loading it converts nothing
    // again.
    StoreStream(REFERENCE_ID, MDL_STREAM_LOADABLE, MwWriteLoadable(model));
    StoreStream(REFERENCE_ID, MDL_STREAM_COLLISION, MwWriteCollision(model));
    StartDrawing();
    const std::vector<u32> delivered = Draw(MODEL_BASE);
    const std::vector<u32> reference = Draw(REFERENCE_ID);
    EXPECT_EQ(MdlBloatGetCalls(), calls + 1);
    ASSERT_EQ(delivered.size(), (size_t)W * H);
    EXPECT_TRUE(delivered == reference) << "the delivered model draws unlike the writer's loadable form";
    // Both quads are there: the turned one left of the middle, the moved one
    // right of it.
    u32 left = 0, right = 0;
    for (u32 y = 0; y < H; ++y)
        for (u32 x = 0; x < W; ++x)
            if (delivered[y * W + x] != CLEAR)
                ++(x < W / 2 ? left : right);
    EXPECT_GT(left, 20u);
    EXPECT_GT(right, 20u);
}

// A terrain texture arrives as its author saved it and is stored in the
// bloated form the terrain loads without processing.
TEST_F(DeliveredModel, ATerrainTextureIsStoredBloated) {
    const Bytes texture = TerrainTextureFile();
    Download({}, texture);
    const Bytes stored = Stored(TEXTURE_BASE, 0);
    ASSERT_TRUE(TerrainTexFileIsBloated((u32)stored.size(), stored.data()));
    CArray<u8> expected;
    ASSERT_TRUE(TerrainTexFileBuild((u32)texture.size(), texture.data(), &expected));
    EXPECT_TRUE(stored == Bytes(expected.begin(), expected.end()));
    ITerrain::TexTile *tile = TerrainTexFileCreateSolid();
    EXPECT_TRUE(TerrainTexFileLoadBloated(tile, (u32)stored.size(), stored.data()));
    EXPECT_NE(tile->color, TERRAIN_TEXFILE_SOLID_COLOR);
    TerrainTexFileDestroy(tile);
}

} // namespace

} // namespace dlmodel_test
