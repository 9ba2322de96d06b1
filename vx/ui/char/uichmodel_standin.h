// Stand-in of the character models of the character screens until they are
// built: a reference-counted record of what the pregame asks of a character
// (placement, profession, sequence, items, components, files, rebuilds),
// each call noted in the call trace (base/rtl/calltrace.h) as
// "UiChModel <operation>". Its picture is a plain upright box of the
// standing character's size, tinted by the profession, so that a scene with
// characters can be seen and drawn; its height and extents are the box's.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grmodel.h"

class UiChModel {
public:
    // A new model with one reference.
    static UiChModel *Create();
    void AddRef();
    void Release();

    void Link();
    void SetPosition(const MathVec3 &position, const MathVec3 &forward);
    void PlaySequence(u32 sequence, u32 count, const u32 *ids);
    void Invalidate();
    void SetProfession(u32 profession);
    void SetItem(u32 slot, u32 item);
    void SetComponent(u32 compositeId, u32 colorA, u32 colorB);
    void LoadFile(u32 fileId);
    void Rebuild(u32 chapter, u32 value);
    void Commit();
    // Height (the first value) and the extents.
    void GetBounds(float *height, float extents[2]);
    float GetAnimSpeed();
    // Advances the model by `seconds` and appends its renderer models.
    void GetModels(float seconds, CArray<HGrModel> *models);
    // The first position and second vector of the action point, false when
    // the model has none.
    bool GetActionPoint(u32 id, MathVec3 *position, MathVec3 *second);
    void StopAnimation();
    void Reset();

    u32 GetProfession() const { return m_profession; }
    u32 GetRefCount() const { return m_refs; }

private:
    void Build();

    u32 m_refs;
    u32 m_profession;
    u32 m_components;
    MathVec3 m_position;
    MathVec3 m_forward;
    HGrModel m_box;
};

// --- Tests only ----------------------------------------------------------------
// Models alive now.
u32 UiChModelStandinLiveCount();
// The standing height and extents every model reports from now on.
void UiChModelStandinSetSize(float height, float extent0, float extent1);
// Back to the box's: 70 high, extents 24 and 70.
void UiChModelStandinReset();
