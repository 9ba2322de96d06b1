// The bump-mapped footprint material file (see avfootprintmtl.h).
#include "vx/agentview/avfootprintmtl.h"

#include "base/rtl/array.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grprogramcode.h"

namespace {

using namespace grcode;

// Vertex input usages.
enum : u32 {
    USAGE_POSITION = 0,
    USAGE_NORMAL = 3,
    USAGE_TEXCOORD = 5,
    USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7,
};

constexpr u32 v(u32 n, u32 swizzle = SWZ, u32 modifier = 0) {
    return Src(REG_INPUT, n, swizzle, modifier);
}
constexpr u32 DCL(u32 usage) {
    return 0x80000000u | usage;
}

// Vertex constants: the world-view-projection (c0..c3); defined: c4 the
// direction towards the light (from the -x side, 60 degrees up; z grows
// downwards), c5 (0.5, 0.5, 0.5, 1).
enum : u32 { VC_WVP = 0, VC_LIGHT = 4, VC_HALF = 5 };

// v0 position, v1 normal, v2 tangent, v3 bitangent, v4 texture
// coordinates. The light in the print's frame, normalised, goes out as the
// colour (biased into 0..1); the coordinates as set 0.
const u32 VS_PRINT[] = {
    VS_VERSION,
    OP_DCL, DCL(USAGE_POSITION), Dst(REG_INPUT, 0),
    OP_DCL, DCL(USAGE_NORMAL), Dst(REG_INPUT, 1),
    OP_DCL, DCL(USAGE_TANGENT), Dst(REG_INPUT, 2),
    OP_DCL, DCL(USAGE_BINORMAL), Dst(REG_INPUT, 3),
    OP_DCL, DCL(USAGE_TEXCOORD), Dst(REG_INPUT, 4),
    OP_DEF, Dst(REG_CONST, VC_LIGHT), F(-0.5f), F(0), F(-0.8660254f), F(0),
    OP_DEF, Dst(REG_CONST, VC_HALF), F(0.5f), F(0.5f), F(0.5f), F(1),
    OP_DP4, Dst(REG_RASTOUT, 0, MASK_X), v(0), c(VC_WVP),
    OP_DP4, Dst(REG_RASTOUT, 0, MASK_Y), v(0), c(VC_WVP + 1),
    OP_DP4, Dst(REG_RASTOUT, 0, MASK_Z), v(0), c(VC_WVP + 2),
    OP_DP4, Dst(REG_RASTOUT, 0, MASK_A), v(0), c(VC_WVP + 3),
    OP_MOV, Dst(REG_TEXCRDOUT, 0, MASK_XY), v(4),
    OP_DP3, R(0, MASK_X), v(2), c(VC_LIGHT),
    OP_DP3, R(0, MASK_Y), v(3), c(VC_LIGHT),
    OP_DP3, R(0, MASK_Z), v(1), c(VC_LIGHT),
    OP_DP3, R(1, MASK_X), r(0), r(0),
    OP_RSQ, R(1, MASK_X), r(1, SWZ_X),
    OP_MUL, R(0, MASK_RGB), r(0), r(1, SWZ_X),
    OP_MAD, Dst(REG_ATTROUT, 0, MASK_RGB), r(0), c(VC_HALF), c(VC_HALF),
    OP_MOV, Dst(REG_ATTROUT, 0, MASK_A), c(VC_HALF, SWZ_W),
    OP_END,
};

// Pixel constants, defined: c0 the colour of pressed earth in full light.
// The texel's normal (biased) lit by the frame's light, the texel's alpha.
const u32 PS_PRINT[] = {
    PS_VERSION,
    OP_DEF, Dst(REG_CONST, 0), F(0.42f), F(0.34f), F(0.25f), F(1),
    OP_TEX, Dst(REG_TEXTURE, 0),
    OP_DP3, R(1) | RESULT_SATURATE, Src(REG_TEXTURE, 0, SWZ, MOD_BX2), Src(REG_INPUT, 0, SWZ, MOD_BX2),
    OP_MUL, R(0, MASK_RGB), r(1), c(0),
    OP_MOV, R(0, MASK_A), Src(REG_TEXTURE, 0, SWZ_W),
    OP_END,
};

const u32 VS_REGISTERS[] = {VC_WVP | 4u << 16};
const char *const VS_NAMES[] = {"grWorldViewProj"};

// A program of the shader table: size, tokens, the constants' registers and
// names.
void BuildFile(CArray<u8> *out) {
    CGrFileWriter w(out);
    w.Put(QMAT_MAGIC);
    w.Put(QMAT_VERSION);
    // 'GRMT': one coordinate set, one texture, no transform, sort class 3
    // (over the ground), translucent.
    w.Put(QMAT_CHUNK_MATERIAL);
    w.Put(24);
    w.Put(1 | 1u << 8 | 0u << 16 | 3u << 24);
    w.Put(QMAT_FLAG_TRANSLUCENT);
    for (u32 i = 0; i < QMAT_LEVELS; ++i)
        w.Put(0x1);

    // 'DX9S': the print texture clamped and filtered, the two programs and
    // the technique "high" of one pass blending by the source alpha.
    const u32 chunk = w.Put(QMAT_CHUNK_DX9);
    const u32 size = w.Put(0);
    w.Put(1);
    const u32 samplerTable = w.Put(0);
    w.Put(2);
    const u32 shaderTable = w.Put(0);
    w.Put(1);
    const u32 techniqueTable = w.Put(0);

    // D3DSAMP_ADDRESSU 1, D3DSAMP_ADDRESSV 2 clamped (3), D3DSAMP_MAGFILTER
    // 5 and D3DSAMP_MINFILTER 6 linear (2).
    static const u32 clamped[] = {(1u << 1) | (1u << 2) | (1u << 5) | (1u << 6), 3, 3, 2, 2};
    const u32 st = w.Table(samplerTable, 1);
    w.Rel(st, w.Put(0));
    w.Put(arrsize(clamped) - 1);
    const u32 stateRel = w.Put(0);
    w.Rel(stateRel, w.PutWords(clamped, arrsize(clamped)));

    const u32 pt = w.Table(shaderTable, 2);
    u32 at = w.Here();
    GrFileWriteProgram(w, PS_PRINT, arrsize(PS_PRINT), 0, nullptr, nullptr);
    w.Rel(pt, at);
    at = w.Here();
    GrFileWriteProgram(w, VS_PRINT, arrsize(VS_PRINT), arrsize(VS_REGISTERS), VS_REGISTERS, VS_NAMES);
    w.Rel(pt + 4, at);

    const u32 tt = w.Table(techniqueTable, 1);
    const u32 tech = w.Put(QMAT_DATA_CHUNK_TECHNIQUE);
    w.Rel(tt, tech);
    w.Put(0);
    const u32 name = w.Put(0);
    w.Put(0);
    w.Put(1);
    const u32 passTable = w.Put(0);
    w.Put(0x0101 | 0x0101u << 16); // pixel and vertex shaders 1.1
    w.Rel(name, w.PutString("high"));
    const u32 ptab = w.Table(passTable, 1);
    const u32 pass = w.Put(0x53534150); // 'PASS'
    w.Rel(ptab, pass);
    w.Put(0);
    // D3DRS_SRCBLEND 19 (source alpha), D3DRS_DESTBLEND 20 (inverse source
    // alpha), D3DRS_ALPHABLENDENABLE 27.
    static const u32 blendList[] = {(1u << 19) | (1u << 20) | (1u << 27), 0, 5, 6, 1};
    w.Put(arrsize(blendList));
    const u32 renderList = w.Put(0);
    w.Put(1);
    const u32 samplers = w.Put(0);
    w.Put(0); // pixel program
    w.Put(1); // vertex program
    w.Put(1);
    const u32 coords = w.Put(0);
    const u32 transforms = w.Put(0);
    w.Put(0); // key bits
    w.Put(0); // pass flags
    w.Rel(renderList, w.PutWords(blendList, arrsize(blendList)));
    static const u32 samplerIndex[] = {0};
    w.Rel(samplers, w.PutWords(samplerIndex, 1));
    // Set 0 as the vertex program writes it, without a transform.
    static const u32 coordWords[] = {0};
    static const u32 transformWords[] = {0xFFFFFFFF};
    w.Rel(coords, w.PutWords(coordWords, 1));
    w.Rel(transforms, w.PutWords(transformWords, 1));
    w.Set(size, w.Here() - chunk - 8);
}

} // namespace

const u8 *FootprintMaterialData(u32 *bytes) {
    static CArray<u8> s_file;
    if (!s_file.Count())
        BuildFile(&s_file);
    *bytes = s_file.Count();
    return s_file.m_data;
}
