// Stand-in of the character view module's start and stop (see
// avcharmodule_standin.h).
#include "vx/agentview/avcharmodule_standin.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtex.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avcharview.h"

namespace {

// Keeps the health bar material, the pointer model, the mannequin and the pointer phase in file
// statics and hands them out through plain getters. AvCreateMannequin fills whatever is absent and
// AvCharViewShutdown releases it, so the getters return null outside that span. Effect models are
// not queued here.
constexpr u32 FILE_HEALTH_BAR = 95099;
constexpr u32 FILE_POINTER = 104587;
constexpr u32 POINTER_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1); // 769
constexpr float POINTER_PHASE_RATE = 8.0f;
constexpr float PHASE_WRAP = 6.2831855f;

HGrMaterial s_material;
HGrModel s_modelPointer;
CCharView *s_mannequin;
float s_pointerPhase;

// The two-layer material of the bar and the pointer on a texture file.
HGrMaterial CreateMaterial(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    // One texture serves both layers, each through its own coordinate set.
    const HGrTexture textures[2] = {texture, texture};
    const u32 ops[2] = {7, 7};
    const u32 args[2] = {0x18a, 0x180};
    const i32 sets[2] = {0, 1};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, args, sets, nullptr, 0, 0);
    HandleReleaseSafe(texture);
    return material;
}

void CreatePointer() {
    struct Vertex {
        float x, y, z;
        float u1, v1;
        float u2, v2;
    };
    // The two coordinate sets pick the right and the left half of the texture for the same square.
    static const Vertex VERTICES[4] = {
        {0, -4, 4, 0.5f, 0, 0, 0},
        {0, 4, 4, 1, 0, 0.5f, 0},
        {0, -4, -4, 0.5f, 1, 0, 1},
        {0, 4, -4, 1, 1, 0.5f, 1},
    };
    static const u16 INDICES[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, POINTER_FVF, VERTICES, 6, INDICES, 0);
    HGrMaterial material = CreateMaterial(FILE_POINTER);
    const void *geometries[1] = {geoset};
    s_modelPointer = GrModelCreate(1, geometries, &material, nullptr, nullptr);
    HandleReleaseSafe(geoset);
    HandleReleaseSafe(material);
}

} // namespace

// May be called again without a stop in between: existing resources are kept and only the phase
// restarts.
void AvCreateMannequin() {
    // The material stands for both resources, as the pointer is made along with it.
    if (!s_material) {
        s_material = CreateMaterial(FILE_HEALTH_BAR);
        CreatePointer();
    }
    if (!s_mannequin)
        s_mannequin = new CCharView(0, AV_KIND_CHAR, 0, 0, 0);
    s_pointerPhase = 0;
}

CAgentView *AvGetMannequin() {
    return s_mannequin;
}

void AvCharViewShutdown() {
    if (s_mannequin) {
        // Queued actions are played out while the view still exists; the action state goes only
        // after the view.
        s_mannequin->FlushQueues();
        delete s_mannequin;
        s_mannequin = nullptr;
    }
    CharActionShutdown();
    // A stop without a start gets through here, since the release accepts a null handle. Storing
    // the result clears the static, so a later start makes the material again.
    s_material = (HGrMaterial)HandleReleaseSafe(s_material);
    s_modelPointer = (HGrModel)HandleReleaseSafe(s_modelPointer);
    AvCharDataShutdown();
}

HGrMaterial AvCharViewGetMaterial() {
    return s_material;
}

HGrModel AvCharViewGetPointerModel() {
    return s_modelPointer;
}

void AdvancePointerPhase(float seconds) {
    // The remainder keeps the phase below one full turn: 6.0 plus 0.05 s at 8 a second is 6.4,
    // which becomes about 0.117.
    s_pointerPhase = std::fmod(s_pointerPhase + POINTER_PHASE_RATE * seconds, PHASE_WRAP);
}

float AvCharViewGetPointerPhase() {
    return s_pointerPhase;
}

// Does nothing, as no waiting effects are kept here.
void AvUpdatePendingEffectModels() {}

void AvCharModuleStandinResetPhase() {
    s_pointerPhase = 0;
}
