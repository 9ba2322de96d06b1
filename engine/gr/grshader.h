// Material shaders: the combining program of a material, a list of passes of
// texture stages, each ended by a terminator that says how the pass is blended
// into the frame buffer. A shader is a renderer object of DDI id type 7; the
// back end reads its passes one at a time through callback 23.
//
// Four kinds: layer shaders (texture layers, planned into passes on demand for
// the back end's stage limit), pass shaders (explicit passes), program shaders
// (passes naming material programs) and binary shaders (material files; built
// by the material file code on this base class).
//
// Shaders are interned per kind, so equal materials share one shader and one
// back-end resource. A shader is immutable once finished, except that binary
// shaders gain flags from their file.
#pragma once

#include "base/rtl/hash.h"
#include "engine/gr/grprogram.h"
#include "engine/gr/grstage.h"

// Kinds of shader data.
enum : u32 {
    GR_SHADER_DATA_FILE = 0,   // bytes of a material file
    GR_SHADER_DATA_PASSES = 1, // stage records of explicit passes
    GR_SHADER_DATA_LAYERS = 2, // texture layers
};

// The arrays a layer or pass shader is built from; reference-counted so that
// material file data can hold it too.
class CIGrShaderData : public CRefObject {
public:
    explicit CIGrShaderData(u32 type);
    ~CIGrShaderData() override;

    u32 m_type;
    // Kind 0: the file's bytes.
    struct {
        CArrayExact<u8> bytes;
    } file;
    // Kind 1: record count of each pass (stages + 1) and the records.
    struct {
        CArrayExact<u32> stageCount;
        CArrayExact<DdiStageRecord> records;
    } passes;
    // Kind 2: four arrays of one entry per layer.
    struct {
        CArrayExact<u32> texOp;
        CArrayExact<i32> texArray;
        CArrayExact<i32> texTransform;
        CArrayExact<u32> texFlags;
    } normal;
};

class CIGrShader : public IGrIdObject {
public:
    // Layer, pass and program shaders take their id when they are finished;
    // binary shaders pass DDI_ID_SHADER to take it at once.
    explicit CIGrShader(u32 type = DDI_IDS) : IGrIdObject(type) {}
    ~CIGrShader() override;

    // Writes the records of one pass: stageCounts[pass] holds on entry the
    // capacity of the records buffer and on return the number written; last
    // is set when it is the shader's last pass. False when the pass does not
    // fit or cannot be made.
    virtual bool GetPass(u32 pass, u32 *stageCounts, DdiStageRecord *records, bool *last) = 0;
    // Mask of the textures used at a quality level; all by default.
    virtual u32 GetTextureMask(u32 level);
    virtual bool IsBinary() { return false; }

    CIGrShaderData *m_data = nullptr; // layer and pass shaders
    u32 m_flags = 0;
    u32 m_texArrayRange = 0;     // number of texture-coordinate sets used
    u32 m_texTransformRange = 0; // number of texture transforms indexed
    CHashLink m_hashLink;
};

class CIGrShaderLayers : public CIGrShader {
public:
    bool GetPass(u32 pass, u32 *stageCounts, DdiStageRecord *records, bool *last) override;
};

class CIGrShaderPasses : public CIGrShader {
public:
    bool GetPass(u32 pass, u32 *stageCounts, DdiStageRecord *records, bool *last) override;
};

class CIGrShaderPrograms : public CIGrShader {
public:
    ~CIGrShaderPrograms() override;
    bool GetPass(u32 pass, u32 *stageCounts, DdiStageRecord *records, bool *last) override;

    CArrayExact<CIGrMaterialProgram *> m_pixelPrograms;  // one reference each
    CArrayExact<CIGrMaterialProgram *> m_vertexPrograms; // null entries allowed
    CArrayExact<u32> m_textureCount;                     // per pass
    CArrayExact<DdiStageRecord> m_records;
};

// ---------------------------------------------------------------------------
// Builders. Each returns the interned shader with one reference added for
// the caller. callerFlags are shader flags made from the material's flags and
// sort order.

// A shader of texture layers; texFlags, texArray and texTransform may be null
// (all 0). The layer flags are checked when texFlags is given.
CIGrShader *IGrShaderCreateLayers(u32 layerCount, const u32 *texOp, const u32 *texFlags, const i32 *texArray,
                                  const i32 *texTransform, u32 callerFlags);
// A shader of explicit passes. bufferOp and stageCount have one entry per
// pass, the stage arrays stageTotalCount entries, pass after pass; texLayer is
// the stage's index in the material's texture set (-1: no texture). texFlags,
// texArray and texTransform may be null.
CIGrShader *IGrShaderCreatePasses(u32 passCount, const u32 *bufferOp, const u32 *stageCount, u32 stageTotalCount,
                                  const i32 *texLayer, const u32 *texArgs, const u32 *texColorOp,
                                  const u32 *texAlphaOp, const u32 *texFlags, const i32 *texArray,
                                  const i32 *texTransform, u32 callerFlags);
// A shader of material programs: one pixel program per pass (required) and
// optionally one vertex program (null entries allowed); textureCount gives
// each pass's number of textures, the texture arrays (may be null) hold all
// passes' textures one pass after the other; frameBlend each pass's buffer op.
CIGrShader *IGrShaderCreatePrograms(u32 passCount, CIGrMaterialProgram *const *pixelPrograms,
                                    CIGrMaterialProgram *const *vertexPrograms, const u32 *textureCount,
                                    const u32 *texFlags, const i32 *texArray, const i32 *texTransform,
                                    const u32 *frameBlend, u32 callerFlags);

// Fills the argument words of planned records (and sets words 7 and 8 to -1),
// turning ops whose argument is missing into pass-through or load; `count`
// records, the last one the terminator. Shared by layer and binary shaders.
void IGrShaderFillArgs(DdiStageRecord *records, u32 count);

// Callbacks 23 and 29.
bool IGrShaderGetPass(u32 shaderId, u32 pass, u32 *stageCounts, DdiStageRecord *records, u32 *flags, bool *last);
bool IGrShaderIsBinary(u32 shaderId);
