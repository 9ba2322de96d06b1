// Stage shaders: the fixed-function form of a material shader. For each pass
// the renderer's stage records (DdiStageRecord, callback 23) are translated
// into texture-stage, sampler and render-state lists, kept with the
// per-stage words the draw batch and the vertex-shader key need. A pass
// that needs more texture stages than the device has is asked for again
// with a smaller capacity, so that layer materials are replanned into more
// passes.
//
// Pass block in the state array (n = records of the pass, terminator
// included):
//   0                    buffer op (the terminator's colorOp)
//   1                    pass flag word
//   2                    key bits: 1 when a stage uses the vertex diffuse colour
//   3 .. 3+n-1           texture-coordinate word of each record
//   3+n .. 3+2n-1        texture layer of each record
//   3+2n .. 3+3n-1       texture-transform word of each record
//   per stage 0 .. n-2   its texture-stage list, then its sampler list
//   0, 0                 empty lists of stage n-1 (its colour op goes back to disabled)
//   then                 the render-state list
#pragma once

#include "engine/gr/dx9/dx9state.h"

struct DdiStageRecord;

class DxShaderStage final : public DxShader {
public:
    // Builds every pass at once; a pass that cannot be built with any
    // capacity, or that the renderer refuses, leaves the object without
    // passes.
    DxShaderStage(Dx9Context *context, u32 shaderId);
    ~DxShaderStage() override = default;

    bool ApplyPass(u32 pass, DxShaderPassOutputs *outputs) override;
    u32 GetPassCount() override { return m_passCount; }
    void GetPassVertexInfo(u32 pass, DxPassVertexInfo *info) override;
    bool IsValid() override { return m_passCount != 0; }

    // The block of a pass (tests and diagnostics).
    const u32 *GetPassBlock(u32 pass, u32 *records) const;

    u32 m_passCount = 0;
    u32 m_stageCount[SHADER_MAX_PASSES] = {};
    u32 m_stateOffset[SHADER_MAX_PASSES] = {};
    CArray<u32> m_state{64};

private:
    bool BuildPass(u32 records, const DdiStageRecord *record, u32 shaderFlags);
    bool BuildStage(u32 stage, const DdiStageRecord &record, u32 *highAlphaTest);
    void BuildRenderStates(const DdiStageRecord &terminator, u32 shaderFlags, u32 highAlphaTest);
};

// The frame-buffer fog colour of a buffer op while its pass is drawn
// (fogColor: the context's).
u32 IDxStageBufferOpFogColor(u32 bufferOp, u32 fogColor);
