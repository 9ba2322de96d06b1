// Mannequins (see avmannequin.h) and their part of the agent-view API.
#include "vx/agentview/avmannequin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "vx/agentview/agentview.h"
#include "vx/composite/compositedata.h"
#include "vx/download/dlfront.h"

namespace {

// A figure is composed for the player models' full detail at full
// resolution and shown larger than life in its pose.
constexpr u32 MANNEQUIN_CREATE_FLAGS = COMPOSITE_CREATE_FULL_DETAIL;
constexpr u32 MANNEQUIN_RESOLUTION = 0;
constexpr u32 MANNEQUIN_SEQ_POSE = 0x8985fc38;
constexpr float MANNEQUIN_SCALE = 2.5f;
// Figures farther from the eye are not drawn.
constexpr float MANNEQUIN_DRAW_DISTANCE_SQ = 25000000.0f;

// Indexed by mannequin index and grown on demand, so a slot stays null until its index is first
// used and each walk has to test for that. The table owns its records.
CArray<AvMannequin *> s_mannequins;

// Drops only the handles. The record keeps its position and facing, so a figure set again later
// stands in the same place.
void MannequinRelease(AvMannequin *m) {
    m->composite = (HComposite)HandleReleaseSafe(m->composite);
    m->model = (HModel)HandleReleaseSafe(m->model);
}

} // namespace

// Creates the record on first use. On an empty table, index 5 grows the count to 6 with slots 0 to
// 5 null, then fills slot 5 alone.
AvMannequin *AvMannequinGet(u32 index) {
    if (!(index < AV_MANNEQUINS))
        AssertFail("index < 64", __FILE__, __LINE__);
    if (index >= s_mannequins.Count()) {
        const u32 old = s_mannequins.Count();
        ArraySetCount(s_mannequins, index + 1);
        for (u32 i = old; i <= index; ++i)
            s_mannequins[i] = nullptr;
    }
    if (!s_mannequins[index])
        s_mannequins[index] = new AvMannequin;
    return s_mannequins[index];
}

void AvMannequinCollect(const MathVec3 &eye, float, CArray<HGrModel> *models) {
    for (AvMannequin *m : s_mannequins) {
        if (!m || !m->model)
            continue;
        // Squared lengths are compared, which saves a square root: the limit is 5000 units.
        // Offsets of 3000 and 4000 give exactly 25000000, which is not below it, so that figure is
        // skipped.
        const MathVec3 d = {m->position.x - eye.x, m->position.y - eye.y, m->position.z - eye.z};
        // The figures keep the first pose of their sequence: no time passes.
        if (MathVec3LengthSq(d) < MANNEQUIN_DRAW_DISTANCE_SQ)
            ModelUpdate(m->model, 0.0f, models, 0);
    }
}

void AvMannequinShutdown() {
    // Taken by reference so that the null written below lands in the table slot itself.
    for (AvMannequin *&m : s_mannequins) {
        if (!m)
            continue;
        MannequinRelease(m);
        if (m->composite)
            AssertFail("!m_composite", __FILE__, __LINE__);
        if (m->model)
            AssertFail("!m_model", __FILE__, __LINE__);
        delete m;
        m = nullptr;
    }
    ArrayClear(s_mannequins);
}

u32 AvMannequinTableCount() {
    return s_mannequins.Count();
}

// --- The character client's API ------------------------------------------------------

// The index comes with the server's message: one outside the table is
// logged and changes nothing.
static bool MannequinIndexValid(const char *operation, u32 index) {
    if (index < AV_MANNEQUINS)
        return true;
    LogMsg(2, "%s (index %u): Index out of range", operation, index);
    return false;
}

// Builds the figure anew from the stored place, so AvMannequinPlace has to come first for its
// values to show. The three arrays run in parallel, with count entries each.
void AvMannequinSet(u32 index, u32 appearance, u32 count, const u32 itemIds[], const u32 colours[],
                    const u32 colourBytes[]) {
    if (!MannequinIndexValid("AvMannequinSet", index))
        return;
    AvMannequin *m = AvMannequinGet(index);
    // The old handles must go before the next line overwrites them, or they would leak.
    MannequinRelease(m);
    m->composite = CompositePlayerCreate(MANNEQUIN_CREATE_FLAGS, MANNEQUIN_RESOLUTION, appearance, m->position, &m->model, nullptr);
    for (u32 i = 0; i < count; ++i)
        CompositeSetItem(m->composite, itemIds[i], colours[i], colourBytes[i]);
    CArray<u32> files;
    CompositeGetManifestFiles(count, itemIds, &files);
    DownloadRequestFiles(files.Count(), files.m_data, DOWNLOAD_FLAG_HIGH_PRIORITY);
    // Without a model the composite is still kept and the files are already requested;
    // AvMannequinCollect passes over such a record.
    if (!m->model)
        return;
    ModelSetPositionForward(m->model, m->position, {m->facing.x, m->facing.y, 0});
    ModelPlaySequenceById(m->model, MANNEQUIN_SEQ_POSE, 0);
    ModelSetScale(m->model, MANNEQUIN_SCALE);
}

// An unused or too large index does nothing here, and the table does not grow.
void AvMannequinClear(u32 index) {
    if (index < s_mannequins.Count() && s_mannequins[index])
        MannequinRelease(s_mannequins[index]);
}

// Only stores the values; a model already standing is not moved until the next AvMannequinSet.
void AvMannequinPlace(u32 index, const float position[3], const float facing[2]) {
    if (!MannequinIndexValid("AvMannequinPlace", index))
        return;
    AvMannequin *m = AvMannequinGet(index);
    m->position = {position[0], position[1], position[2]};
    m->facing = {facing[0], facing[1]};
}
