// Frames per second of a scene of 1,000 instances of one textured model on
// the software device at 640x480, 100 of them near the camera and 900 far
// beyond their impostor distance: BM_ImpostorScene/1 draws the far ones as
// impostor quads, BM_ImpostorScene/0 with impostors suppressed draws every
// instance as its model. Each iteration is one frame: the model system's
// step, every instance's update, the drawing and the present.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

constexpr u32 WIDTH = 640, HEIGHT = 480;
constexpr u32 TEXTURE_ID = 910, MODEL_ID = 911;
// Instances below NEAR_INSTANCES form the near block and the remaining 900 the far one, so the
// index alone decides the place.
constexpr u32 INSTANCES = 1000, NEAR_INSTANCES = 100;

// Returns an owning string, so a caller that passes on c_str() may use the pointer only while that
// string lives.
std::u16string Name(u32 id) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(id, name);
    return name;
}

// The same `opened` variable goes to the write and then to the close, which pairs the two calls on
// one id and stream.
void Store(HArchive archive, u32 id, u8 stream, const std::vector<uint8_t> &bytes) {
    CArchiveIo *io = ArchiveGetIo(archive);
    u32 opened = 0;
    ArchiveIoFileWrite(io, id, stream, bytes.data(), (u32)bytes.size(), 0, &opened);
    ArchiveIoFileClose(io, id, stream, &opened);
}

// Builds the texture file in memory. Squares are two texels wide: x = 0 and y = 0 give 0 ^ 0 = 0,
// the yellow, while x = 2 and y = 0 give 1 ^ 0 = 1, the blue.
std::vector<uint8_t> Checker() {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    u32 *texels = (u32 *)bits[0];
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = (((x / 2) ^ (y / 2)) & 1) ? 0xFF4060C0 : 0xFFE0C040;
    CArray<u8> data;
    GrImageSaveToMemory(&data, u"checker.dds", bits, nullptr, GR_FORMAT_ARGB8888, {8, 8}, 1);
    GrImageFree(bits);
    return std::vector<uint8_t>(data.m_data, data.m_data + data.m_count);
}

// Two crossed quads of 72 x 72 standing on the ground, impostors allowed
// from 800 units on.
MwModel Figure() {
    // The square model serves as a base only; its submodels, texture names and cylinders are
    // replaced below. Negative z is up, so -d is the top edge and 0 the ground.
    MwModel m = MwSquareModel(2);
    const float r = 36, d = 72;
    MwSubmodel a;
    a.positions = {{-r, 0, -d}, {r, 0, -d}, {-r, 0, 0}, {r, 0, 0}};
    a.normals.assign(4, MwVec3{0, -1, 0});
    a.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    a.indices = {0, 1, 2, 2, 1, 3};
    // The copy keeps the texture coordinates and indices, so the second quad needs only positions
    // in the plane x = 0 and normals along x.
    MwSubmodel b = a;
    b.positions = {{0, -r, -d}, {0, r, -d}, {0, -r, 0}, {0, r, 0}};
    b.normals.assign(4, MwVec3{-1, 0, 0});
    m.geometry.submodels = {a, b};
    m.skeleton.flags = 0x2;
    m.skeleton.impostorDistance = 800;
    m.skeleton.cylinders = {{0, r, d, 0}};
    // Must name the id under which the scene stores the checker image.
    m.textureNames = {Name(TEXTURE_ID)};
    return m;
}

// Owns the scratch archive, the property context, the device and the models. It also sets
// process-wide state (default archive, current context, pushed view), so one scene should exist at
// a time.
class Scene {
public:
    Scene() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char dir[] = "/tmp/vx_impostor_benchXXXXXX";
        if (!mkdtemp(dir))
            abort();
        m_dir = dir;
        std::u16string path(m_dir.begin(), m_dir.end());
        path += u"/Vx.dat";
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        if (!m_archive)
            abort();
        ArchiveSetDefault(m_archive);
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, WIDTH);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, HEIGHT);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(m_device))
            abort();
        // Texture, model and collision data go into the default archive before the loop below
        // creates models by name.
        Store(m_archive, TEXTURE_ID, 0, Checker());
        const MwModel figure = Figure();
        Store(m_archive, MODEL_ID, 2, MwWriteLoadable(figure));
        Store(m_archive, MODEL_ID, 11, MwWriteCollision(figure));
        ModelImpostorsSetBudget();
        // The near ones in a 10 x 10 block in front of the camera, the far
        // ones in a 30 x 30 block 3,000 units out.
        for (u32 i = 0; i < INSTANCES; ++i) {
            // The near block spans x from -270 to 270 and y from 300 to 660, the far block x from
            // -1740 to 1740 and y from 3000 to 6480. Columns are cast to float before the offset
            // is subtracted, as unsigned arithmetic would wrap left of the centre.
            MathVec3 at;
            if (i < NEAR_INSTANCES)
                at = {(float)(i % 10) * 60.0f - 270.0f, 300.0f + (float)(i / 10) * 40.0f, 0};
            else
                at = {(float)((i - NEAR_INSTANCES) % 30) * 120.0f - 1740.0f,
                      3000.0f + (float)((i - NEAR_INSTANCES) / 30) * 120.0f, 0};
            HModel model = ModelCreateEx(Name(MODEL_ID).c_str(), &at, MODEL_CREATE_TEXTURES_READY, nullptr);
            // The models face back along -y, towards the camera, with -z as up.
            ModelSetPosition(model, at, {0, -1, 0}, {0, 0, -1});
            m_models.push_back(model);
        }
        const MathVec3 eye = {0, -200, -300}, target = {0, 2000, -36};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000.0f, (float)WIDTH / (float)HEIGHT,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        // The model system gets the same eye and direction as the view transform above, as a unit
        // vector: (0, 2200, 264) has a length of about 2216, giving (0, 0.993, 0.119). Change both
        // together.
        const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
        const float l = sqrtf(dx * dx + dy * dy + dz * dz);
        ModelPushView(eye.x, eye.y, eye.z, dx / l, dy / l, dz / l);
    }
    // Tears down in dependency order: models before the device, the context and default archive
    // unset before they are destroyed or closed, and the folder removed once the archive in it is
    // closed.
    ~Scene() {
        for (HModel model : m_models)
            HandleRelease(model);
        ModelImpostorsReset();
        GrDeviceFlush(m_device);
        HandleRelease(m_device);
        ModelShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        std::string command = "rm -rf '" + m_dir + "'";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", m_dir.c_str());
    }

    // One frame; the number of renderer models drawn.
    u32 Frame() {
        // A fixed step of 16 ms keeps the simulated time per frame the same however long a frame
        // really takes.
        ModelSystemUpdate(0.016f);
        // The updates below fill the list anew, so last frame's entries must go first.
        ArraySetCount(m_list, 0);
        for (HModel model : m_models)
            ModelUpdate(model, 0.016f, &m_list, 0);
        const u32 clear = 0xFF203040;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrModelsSetFrustum(m_list.m_count, m_list.m_data);
        GrDeviceDrawModels(m_device, m_list.m_count, m_list.m_data, 0);
        GrDeviceEndFrame(m_device);
        return m_list.m_count;
    }

private:
    std::string m_dir;
    HArchive m_archive = nullptr;
    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    std::vector<HModel> m_models;
    CArray<HGrModel> m_list;
};

void BM_ImpostorScene(benchmark::State &state) {
    Scene scene;
    const bool impostors = state.range(0) != 0;
    // Set before the warm-up, so that the scene settles in the mode that is then timed.
    if (!impostors)
        ModelSuppressImpostors(1);
    // Warm-up: textures in, pictures rendered, fades settled.
    for (u32 i = 0; i < 150; ++i)
        scene.Frame();
    u32 drawn = 0;
    for (auto _ : state)
        drawn = scene.Frame();
    // Suppression is set outside the scene object, so it is undone here by hand rather than by the
    // destructor.
    if (!impostors)
        ModelSuppressImpostors(0);
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["models"] = drawn;
}
// The rate rests on wall time, not the calling thread's CPU time, so waiting for work on other
// threads counts too.
BENCHMARK(BM_ImpostorScene)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
