// Stand-in of the character models (see uichmodel_standin.h).
#include "vx/ui/char/uichmodel_standin.h"

#include <cstdio>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"

namespace {

// Each model is a reference-counted object whose operations mostly leave a line in the call trace.
// GetModels does the visible work: it builds the tinted box on the first call that needs one,
// places it at the stored position and appends it to the caller's array. SetProfession drops the
// box, so the next GetModels builds another in the new tint. The live count and the reported size
// are shared by every model.
constexpr float DEFAULT_HEIGHT = 70.0f;
constexpr float DEFAULT_EXTENT0 = 24.0f;
constexpr float DEFAULT_EXTENT1 = 70.0f;
constexpr float HALF_WIDTH = 9.0f;
// Tints by profession, the last for any other.
constexpr u32 TINTS[] = {0xFF8A8A8A, 0xFFB05A3C, 0xFF4C7FB8, 0xFF5E9E4E};

u32 s_live;
// Height, then the two extents. GetBounds reads these at each call, but a box takes the height
// only when Build runs, so a size set later does not reshape an existing box.
float s_size[3] = {DEFAULT_HEIGHT, DEFAULT_EXTENT0, DEFAULT_EXTENT1};

void Note(const char *what, u32 value) {
    char line[64];
    std::snprintf(line, sizeof(line), "UiChModel %s %u", what, value);
    CallTraceNote(line);
}

} // namespace

UiChModel *UiChModel::Create() {
    UiChModel *model = (UiChModel *)MemAlloc(sizeof(UiChModel), 0, __FILE__, __LINE__);
    *model = UiChModel{};
    // Set after the zeroing assignment, which would otherwise wipe the creator's reference.
    model->m_refs = 1;
    model->m_forward = {0, 1, 0};
    ++s_live;
    CallTraceNote("UiChModel create");
    return model;
}

void UiChModel::AddRef() {
    ++m_refs;
}

void UiChModel::Release() {
    if (!m_refs)
        AssertFail("m_refs", __FILE__, __LINE__);
    if (--m_refs)
        return;
    // The box goes before the memory that holds its handle; a model that was never drawn has none.
    if (m_box)
        HandleRelease(m_box);
    --s_live;
    CallTraceNote("UiChModel release");
    MemFree(this);
}

void UiChModel::Link() {
    CallTraceNote("UiChModel link");
}

void UiChModel::SetPosition(const MathVec3 &position, const MathVec3 &forward) {
    m_position = position;
    m_forward = forward;
}

void UiChModel::PlaySequence(u32 sequence, u32 count, const u32 *ids) {
    Note("sequence", count && ids ? ids[0] : 0);
}

void UiChModel::Invalidate() {
    CallTraceNote("UiChModel invalidate");
}

void UiChModel::SetProfession(u32 profession) {
    m_profession = profession;
    // The tint is fixed when the box is built, so the old box must go. Build runs again from the
    // next GetModels.
    if (m_box) {
        HandleRelease(m_box);
        m_box = nullptr;
    }
    Note("profession", profession);
}

void UiChModel::SetItem(u32 slot, u32 item) {
    Note("item", item);
}

void UiChModel::SetComponent(u32 compositeId, u32 colorA, u32 colorB) {
    ++m_components;
    Note("component", compositeId);
}

void UiChModel::LoadFile(u32 fileId) {
    Note("file", fileId);
}

void UiChModel::Rebuild(u32 chapter, u32 value) {
    Note("rebuild", chapter);
}

void UiChModel::Commit() {
    CallTraceNote("UiChModel commit");
}

void UiChModel::GetBounds(float *height, float extents[2]) {
    *height = s_size[0];
    extents[0] = s_size[1];
    extents[1] = s_size[2];
}

float UiChModel::GetAnimSpeed() {
    return 1.0f;
}

void UiChModel::Build() {
    // The box reaches from z = -height to z = 0 around the model's position: at height 70 its
    // corners are (-9, -9, -70) and (9, 9, 0).
    const MathVec3 low = {-HALF_WIDTH, -HALF_WIDTH, -s_size[0]};
    const MathVec3 high = {HALF_WIDTH, HALF_WIDTH, 0};
    HGrGeoset box = GrBuildBox(low, high);
    // Drawn as the interface's card pictures are: the colour as a texture.
    HGrTexture tint = GrBuildColorTexture(TINTS[m_profession < 4 ? m_profession : 0]);
    const u32 texOp = 0, texFlags = 0x180;
    const i32 texArray = 0, texTransform = 0;
    HGrMaterial material =
        tint ? GrMaterialCreate(1, &tint, &texOp, &texFlags, &texArray, &texTransform, 0x100, 0) : nullptr;
    if (tint)
        HandleRelease(tint);
    const void *geometry = box;
    // If the box or the material failed, m_box stays null; GetModels then appends nothing and
    // tries to build again at its next call.
    if (box && material)
        m_box = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    if (m_box)
        GrModelSetColor(m_box, TINTS[m_profession < 4 ? m_profession : 0]);
    if (box)
        HandleRelease(box);
    if (material)
        HandleRelease(material);
}

void UiChModel::GetModels(float seconds, CArray<HGrModel> *models) {
    if (!m_box)
        Build();
    if (!m_box)
        return;
    // The push and pop keep the caller's world transform intact. The model must be given its
    // transform between them, while the translation is in effect.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, m_position);
    GrModelSetWorldTransform(m_box, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    ArrayAdd(*models, m_box);
}

bool UiChModel::GetActionPoint(u32 id, MathVec3 *position, MathVec3 *second) {
    // The stand-in's box has no action points.
    return false;
}

void UiChModel::StopAnimation() {
    CallTraceNote("UiChModel stop");
}

void UiChModel::Reset() {
    m_components = 0;
    CallTraceNote("UiChModel reset");
}

u32 UiChModelStandinLiveCount() {
    return s_live;
}

void UiChModelStandinReset() {
    s_size[0] = DEFAULT_HEIGHT;
    s_size[1] = DEFAULT_EXTENT0;
    s_size[2] = DEFAULT_EXTENT1;
}

void UiChModelStandinSetSize(float height, float extent0, float extent1) {
    s_size[0] = height;
    s_size[1] = extent0;
    s_size[2] = extent1;
}
