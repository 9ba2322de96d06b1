// Precompiled material shaders: the Direct3D 9 vertex and pixel programs a
// material file carries in its 'DX9S' chunk, grouped into techniques of
// several passes for three quality classes ('h', 'm', 'l'). The object picks
// one technique for the device and the material quality level, interns its
// programs in the shader cache and applies a pass's states and pixel shader
// for the draw batch. When no technique can be used (no chunk, damaged data,
// quality 0, shader versions above the device's, a program the device
// refuses) the object is not valid and the shader table makes a stage
// shader from the file's fixed-function layers instead.
//
// The chunk is outside data: it is checked whole before use (every table,
// record, list, name and token stream inside the chunk, indices in range,
// state lists that name only states with defaults, at most
// SHADER_MAX_STAGES stages and texture coordinates per pass). 'rel' fields
// are signed offsets counted from the field itself.
//
// Chunk layout (offsets from the chunk's id):
//   0 id 'DX9S', 4 size (bytes after these 8), 8 samplerCount, 12 rel table,
//   16 shaderCount, 20 rel table, 24 techniqueCount, 28 rel table
// Sampler record (12 bytes): texture, value count, rel state list {mask, values}.
// Shader record: reserved, size (bytes after the first 8), tokenCount,
//   rel tokens, constantCount, rel register words, rel name table (rel entries);
//   everything it points at lies inside its size + 8 bytes.
// Technique record (28 bytes): 'TECH', -, rel name, -, passCount, rel table,
//   u16 lowest pixel-shader version, u16 lowest vertex-shader version.
// Pass record (52 bytes): 'PASS', -, render-state word count, rel list,
//   stage count, rel sampler indices, pixel shader, vertex shader (shaderCount
//   or more: generated), texture-coordinate count, rel coordinate words,
//   rel transform words, key bits, pass flags.
#pragma once

#include "engine/gr/dx9/dx9state.h"

constexpr u32 QMAT_DX9S_CHUNK_ID = 0x53395844; // 'DX9S'
constexpr u32 QMAT_DATA_CHUNK_TECHNIQUE_ID = 0x48434554; // 'TECH'
constexpr u32 QMAT_DATA_CHUNK_PASS = 0x53534150; // 'PASS'

// Whether `bytes` bytes at `chunk` hold a 'DX9S' chunk that is safe to use.
bool IDxShaderBinaryValidate(const void *chunk, u32 bytes);
// One past the highest vertex-shader constant register that a validated
// chunk's vertex programs name (0 when none names one): a device with fewer
// registers cannot run them.
u32 IDxShaderBinaryVsConstantEnd(const void *chunk);

// The technique a device with these limits uses at a quality level, from a
// validated chunk: -1 for none. *badName is set when the choice fell on a
// technique whose name has no quality class.
i32 IDxShaderBinaryChooseTechnique(const void *chunk, u32 quality, u32 psLimit, u32 vsLimit, bool *badName);

struct DxBinaryPass {
    u32 cull;
    u32 pixelShader;  // program id in the shader cache
    i32 vertexShader; // program id, -1 generated
    u32 keyBits;
    u32 flags;
    u32 stageCount;
    i32 textureLayers[SHADER_MAX_STAGES];
    u32 texCoordCount;
    u32 texCoords[SHADER_MAX_STAGES];
    i32 transforms[SHADER_MAX_STAGES];
    const u8 *renderList; // inside the chunk; null: every render state at its default
    u32 renderWords;
    // Word 0 the stage count n, words 1..n the word index of each stage's
    // list, then the lists {mask, values}.
    u32 samplerLists[1 + SHADER_MAX_STAGES * (2 + SHADER_SAMPLER_STATE_COUNT)];
};

class DxShaderBinary final : public DxShader {
public:
    DxShaderBinary(Dx9Context *context, u32 shaderId);
    ~DxShaderBinary() override;

    bool ApplyPass(u32 pass, DxShaderPassOutputs *outputs) override;
    u32 GetPassCount() override { return m_passes.Count(); }
    void GetPassVertexInfo(u32 pass, DxPassVertexInfo *info) override;
    bool IsValid() override { return m_technique != (u32)-1; }

    const u8 *m_data = nullptr;
    u32 m_technique = (u32)-1;
    CArray<DxBinaryPass> m_passes{4};

private:
    bool BuildPasses(u32 technique, u32 shaderFlags, const u32 *transforms, u32 transformCount);
    void ReleasePrograms();
};
