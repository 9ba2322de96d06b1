// The software device's ps_1_1 token parser on arbitrary token streams, and
// the pixel stage on every program it takes (precompiled programs come from
// data files).
//
// Input: eight constant registers' worth of bytes (each byte b gives the
// value (b - 128) / 64, so some lie outside the ps_1_x range), then the
// tokens, 4 bytes each. A refused stream leaves nothing in the program. A
// taken one keeps a copy of exactly the tokens up to its end token, which
// parses again to the same program. The program then colours a block of
// eight pixels with varyings from the input through the quad path and,
// where the processor has AVX2, the eight-wide path: the words must be the
// same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_pshader.h"
#include "platform/d3d9/d3d9_vshader.h"

namespace {

constexpr size_t MAX_TOKENS = 4096;
constexpr size_t CONSTANT_BYTES = 4 * D3D9_PS_CONSTANTS;

bool SameProgram(const D3d9PShader &a, const D3d9PShader &b) {
    if (a.m_code.size() != b.m_code.size() || a.m_tokens != b.m_tokens || a.m_samples != b.m_samples ||
        a.m_coords != b.m_coords || a.m_defined != b.m_defined)
        return false;
    for (size_t i = 0; i < a.m_code.size(); ++i) {
        const D3d9PsInstr &x = a.m_code[i], &y = b.m_code[i];
        if (x.opcode != y.opcode || x.dstRow != y.dstRow || x.mask != y.mask || x.scale != y.scale ||
            x.pairNext != y.pairNext || x.srcCount != y.srcCount)
            return false;
    }
    return true;
}

void Run(const D3d9PShader &program, const uint8_t constantBytes[CONSTANT_BYTES]) {
    float constants[D3D9_PS_CONSTANTS][4];
    for (size_t i = 0; i < CONSTANT_BYTES; ++i)
        constants[i / 4][i % 4] = (float(constantBytes[i]) - 128.0f) / 64.0f;
    static const DWORD stages[D3D9_CASCADE_STAGES][D3D9_STAGE_STATE_COUNT] = {};
    static const DWORD samplers[D3D9_CASCADE_STAGES][D3D9_SAMPLER_STATE_COUNT] = {};
    IDirect3DBaseTexture9 *const textures[D3D9_CASCADE_STAGES] = {};
    static D3d9PStage stage;
    D3d9PStageSetup(&stage, program, constants, stages, samplers, textures);

    D3d9RasterBlock block;
    memset(&block, 0, sizeof(block));
    block.mask = 0xFF;
    block.frontFacing = true;
    // Varyings around 0..1, some outside, from the constants' bytes.
    const uint32_t floats = sizeof(D3d9RasterVaryings) / sizeof(float);
    for (uint32_t f = 0; f < floats; ++f)
        for (uint32_t lane = 0; lane < 8; ++lane)
            block.vary[f][lane] = (float(constantBytes[(f * 8 + lane) % CONSTANT_BYTES]) - 64.0f) / 128.0f;

    uint32_t quadWords[8] = {};
    for (int h = 0; h < 2; ++h) {
        D3d9RasterQuad quad;
        D3d9CascadeBlockQuad(block, D3d9PStageVaryingMask(stage), h, &quad);
        uint32_t words[4];
        D3d9PShadeQuad(&stage, quad, words);
        for (int i = 0; i < 4; ++i)
            quadWords[2 * h + (i & 1) + 4 * (i >> 1)] = words[i];
    }
    if (stage.wide && __builtin_cpu_supports("avx2")) {
        uint32_t wideWords[8] = {};
        D3d9PShadeBlock(&stage, block, wideWords);
        FUZZ_CHECK(memcmp(quadWords, wideWords, sizeof(quadWords)) == 0);
    }
}

// Seeds.
DWORD Reg(uint32_t type, uint32_t reg) {
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | reg;
}
DWORD Dst(uint32_t type, uint32_t reg, uint32_t mask = 0xF, uint32_t modifiers = 0) {
    return Reg(type, reg) | (mask << 16) | modifiers;
}
DWORD Src(uint32_t type, uint32_t reg, uint32_t modifier = 0, uint32_t swizzle = 0xE4) {
    return Reg(type, reg) | (swizzle << 16) | (modifier << 24);
}

fuzz::Bytes Seed(const std::vector<DWORD> &tokens) {
    fuzz::Bytes out;
    for (size_t i = 0; i < CONSTANT_BYTES; ++i)
        fuzz::PutNumber(&out, (uint32_t)(i * 37 + 11) & 0xFF, 1);
    for (DWORD token : tokens)
        fuzz::PutNumber(&out, token, 4);
    return out;
}

void WriteSeeds(const std::string &dir) {
    const uint32_t R = D3D9_PSR_TEMP, V = D3D9_PSR_INPUT, C = D3D9_PSR_CONST, T = D3D9_PSR_TEXTURE;
    // A blend of two textures with the diffuse colour, co-issued alpha.
    fuzz::WriteSeed(dir, "blend",
                    Seed({D3D9_PS_VERSION_1_1, D3D9_PSO_TEX, Dst(T, 0), D3D9_PSO_TEX, Dst(T, 1), D3D9_PSO_LRP,
                          Dst(R, 0, 0x7), Src(C, 0, 0, 0xFF), Src(T, 0), Src(T, 1), D3D9_VSO_MUL | D3D9_PS_COISSUE,
                          Dst(R, 0, 0x8), Src(T, 0), Src(V, 0), D3D9_VS_END_TOKEN}));
    // Every modifier, texcoord, cnd and a def.
    fuzz::WriteSeed(dir, "modifiers",
                    Seed({D3D9_PS_VERSION_1_1, D3D9_VSO_DEF, Dst(C, 5), 0x3F000000, 0xBF800000, 0x40000000, 0,
                          D3D9_PSO_TEXCOORD, Dst(T, 2), D3D9_VSO_MAD, Dst(R, 0, 0xF, 1u << 20), Src(T, 2, 4),
                          Src(C, 5, 6), Src(V, 1, 3), D3D9_VSO_DP3, Dst(R, 1, 0xF, 15u << 24), Src(R, 0, 5),
                          Src(C, 5, 2), D3D9_PSO_CND, Dst(R, 0, 0xF, 2u << 24), Src(R, 0, 0, 0xFF), Src(R, 1),
                          Src(T, 2, 1), D3D9_VS_END_TOKEN}));
    fuzz::WriteSeed(dir, "missing_end", Seed({D3D9_PS_VERSION_1_1, D3D9_VSO_MOV, Dst(R, 0), Src(V, 0)}));
    fuzz::WriteSeed(dir, "bad_version", Seed({0xFFFF0104, D3D9_VSO_MOV, Dst(R, 0), Src(V, 0), D3D9_VS_END_TOKEN}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < CONSTANT_BYTES)
        return 0;
    fuzz::Reader reader(data + CONSTANT_BYTES, size - CONSTANT_BYTES);
    std::vector<DWORD> tokens;
    while (reader.Left() >= 4 && tokens.size() < MAX_TOKENS)
        tokens.push_back(reader.Number(4));

    D3d9PShader program;
    const HRESULT hr =
        D3d9PShaderParse(tokens.empty() ? nullptr : tokens.data(), (uint32_t)tokens.size(), &program);
    if (hr != D3D_OK) {
        FUZZ_CHECK(program.m_code.empty() && program.m_tokens.empty());
        return 0;
    }
    FUZZ_CHECK(program.m_tokens.size() >= 2 && program.m_tokens.size() <= tokens.size());
    FUZZ_CHECK(std::equal(program.m_tokens.begin(), program.m_tokens.end(), tokens.begin()));
    FUZZ_CHECK(program.m_tokens.back() == D3D9_VS_END_TOKEN);
    D3d9PShader again;
    FUZZ_CHECK(D3d9PShaderParse(program.m_tokens.data(), (uint32_t)program.m_tokens.size(), &again) == D3D_OK);
    FUZZ_CHECK(SameProgram(again, program));

    Run(program, data);
    return 0;
}
