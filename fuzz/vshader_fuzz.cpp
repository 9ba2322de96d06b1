// The software device's vs_1_1 token parser on arbitrary token streams, and
// the interpreter on every program it takes (precompiled programs come from
// data files).
//
// Input: a flag byte (bit 0 strict limits; bits 1-7 the number of constant
// registers the device holds, times 4), then the tokens, 4 bytes each. A
// refused stream leaves nothing in the program. A taken one keeps a copy of
// exactly the tokens up to its end token, which parses again to the same
// program, and the token count must agree; a program taken in strict mode
// is also taken in lenient mode. It is then run for a batch of vertices and
// for each vertex alone: the results must be the same bits.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_vshader.h"

namespace {

constexpr uint32_t VERTICES = 5;
constexpr size_t MAX_TOKENS = 4096;

bool SameCode(const D3d9VShader &a, const D3d9VShader &b) {
    if (a.m_code.size() != b.m_code.size() || a.m_tokens != b.m_tokens || a.m_slots != b.m_slots ||
        a.m_outputs != b.m_outputs || a.m_defs.size() != b.m_defs.size())
        return false;
    for (size_t i = 0; i < a.m_code.size(); ++i) {
        if (a.m_code[i].opcode != b.m_code[i].opcode || a.m_code[i].srcCount != b.m_code[i].srcCount)
            return false;
    }
    return true;
}

// Bit patterns with NaNs taken as equal (their payloads may differ).
bool SameFloats(const float *a, const float *b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (std::isnan(a[i]) ? !std::isnan(b[i]) : memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return false;
    }
    return true;
}

void Run(const D3d9VShader &shader, uint32_t constantCount, const std::vector<DWORD> &tokens) {
    // Register values: small numbers, zeros and the extremes, from the tokens.
    static const float VALUES[] = {0.0f, 1.0f, -1.0f, 0.5f, 2.5f, -3.75f, 1e30f, -1e-30f, 127.5f, 4.0f};
    const size_t valueCount = sizeof(VALUES) / sizeof(VALUES[0]);
    uint32_t state = (uint32_t)tokens.size() * 2654435761u;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return VALUES[(state >> 16) % valueCount];
    };
    std::vector<float> constants(4 * (constantCount ? constantCount : 1));
    for (float &c : constants)
        c = next();
    static float s_inputs[VERTICES][D3D9_VS_INPUTS][4];
    for (auto &vertex : s_inputs)
        for (auto &reg : vertex)
            for (float &c : reg)
                c = next();
    const float(*constRegs)[4] = reinterpret_cast<const float(*)[4]>(constants.data());

    D3d9VsOutput batch[VERTICES];
    D3d9VShaderRunBatch(shader, constRegs, constantCount, s_inputs, VERTICES, batch);
    for (uint32_t i = 0; i < VERTICES; ++i) {
        D3d9VsOutput alone;
        D3d9VShaderRun(shader, constRegs, constantCount, s_inputs[i], &alone);
        static_assert(sizeof(D3d9VsOutput) % sizeof(float) == 0);
        FUZZ_CHECK(SameFloats((const float *)&alone, (const float *)&batch[i], sizeof(alone) / sizeof(float)));
    }
}

// Seeds.
DWORD Param(uint32_t type, uint32_t reg) {
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | reg;
}
DWORD Dst(uint32_t type, uint32_t reg, uint32_t mask = 0xF) {
    return Param(type, reg) | (mask << 16);
}
DWORD Src(uint32_t type, uint32_t reg, uint32_t swizzle = 0xE4, bool negate = false, bool relative = false) {
    return Param(type, reg) | (swizzle << 16) | (negate ? 0x01000000u : 0) | (relative ? 0x2000u : 0);
}
DWORD FloatBits(float f) {
    DWORD bits;
    memcpy(&bits, &f, 4);
    return bits;
}

fuzz::Bytes Program(uint32_t flags, const std::vector<DWORD> &tokens) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, flags, 1);
    for (DWORD token : tokens)
        fuzz::PutNumber(&out, token, 4);
    return out;
}

void WriteSeeds(const std::string &dir) {
    const DWORD OPOS = Dst(D3D9_VSR_RASTOUT, 0);
    const DWORD DCL_POSITION[] = {D3D9_VSO_DCL, 0x80000000u | D3D9_VS_USAGE_POSITION, Dst(D3D9_VSR_INPUT, 0)};
    const DWORD DCL_TEX[] = {D3D9_VSO_DCL, 0x80000000u | D3D9_VS_USAGE_TEXCOORD | (1u << 16), Dst(D3D9_VSR_INPUT, 1)};
    std::vector<DWORD> transform = {D3D9_VS_VERSION_1_1};
    transform.insert(transform.end(), std::begin(DCL_POSITION), std::end(DCL_POSITION));
    transform.insert(transform.end(), std::begin(DCL_TEX), std::end(DCL_TEX));
    transform.insert(transform.end(), {D3D9_VSO_M4x4, OPOS, Src(D3D9_VSR_INPUT, 0), Src(D3D9_VSR_CONST, 0)});
    transform.insert(transform.end(), {D3D9_VSO_MOV, Dst(D3D9_VSR_TEXCRDOUT, 0, 3), Src(D3D9_VSR_INPUT, 1)});
    transform.insert(transform.end(), {D3D9_VSO_MOV, Dst(D3D9_VSR_ATTROUT, 0), Src(D3D9_VSR_CONST, 4)});
    transform.push_back(D3D9_VS_END_TOKEN);
    fuzz::WriteSeed(dir, "transform_strict", Program(1 | (2 << 1), transform));

    // Relative addressing, def constants, scalar ops and a comment.
    std::vector<DWORD> relative = {D3D9_VS_VERSION_1_1, 0x0002FFFE, 0x41424344, 0x45464748};
    relative.insert(relative.end(), {D3D9_VSO_DEF, Dst(D3D9_VSR_CONST, 7), FloatBits(1.0f), FloatBits(-2.0f),
                                     FloatBits(0.5f), FloatBits(3.0f)});
    relative.insert(relative.end(), std::begin(DCL_POSITION), std::end(DCL_POSITION));
    relative.insert(relative.end(), {D3D9_VSO_MUL, Dst(D3D9_VSR_TEMP, 0, 1), Src(D3D9_VSR_INPUT, 0, 0),
                                     Src(D3D9_VSR_CONST, 7, 0x55)});
    relative.insert(relative.end(), {D3D9_VSO_MOV, Dst(D3D9_VSR_ADDR, 0, 1), Src(D3D9_VSR_TEMP, 0, 0)});
    relative.insert(relative.end(), {D3D9_VSO_M4x3, Dst(D3D9_VSR_TEMP, 1, 7), Src(D3D9_VSR_INPUT, 0),
                                     Src(D3D9_VSR_CONST, 2, 0xE4, false, true)});
    relative.insert(relative.end(), {D3D9_VSO_RSQ, Dst(D3D9_VSR_TEMP, 1, 8), Src(D3D9_VSR_TEMP, 1, 0xAA, true)});
    relative.insert(relative.end(), {D3D9_VSO_LIT, Dst(D3D9_VSR_ATTROUT, 1), Src(D3D9_VSR_TEMP, 1)});
    relative.insert(relative.end(), {D3D9_VSO_EXPP, Dst(D3D9_VSR_RASTOUT, 1, 1), Src(D3D9_VSR_TEMP, 1, 0xFF)});
    relative.insert(relative.end(), {D3D9_VSO_MOV, OPOS, Src(D3D9_VSR_TEMP, 1)});
    relative.push_back(D3D9_VS_END_TOKEN);
    fuzz::WriteSeed(dir, "relative_lenient", Program(0 | (30 << 1), relative));
    fuzz::WriteSeed(dir, "relative_no_constants", Program(0, relative));

    std::vector<DWORD> cut = transform;
    cut.pop_back();
    fuzz::WriteSeed(dir, "missing_end", Program(0, cut));
    fuzz::WriteSeed(dir, "bad_version", Program(0, {0xFFFE0200, D3D9_VS_END_TOKEN}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint32_t flags = reader.Byte();
    const bool strict = flags & 1;
    const uint32_t constantCount = 4 * (flags >> 1);
    std::vector<DWORD> tokens;
    while (reader.Left() >= 4 && tokens.size() < MAX_TOKENS)
        tokens.push_back(reader.Number(4));

    D3d9VShader shader;
    const HRESULT hr = D3d9VShaderParseN(tokens.empty() ? nullptr : tokens.data(), (uint32_t)tokens.size(),
                                         D3d9VShaderLimits(strict), &shader);
    if (hr != D3D_OK) {
        FUZZ_CHECK(shader.m_code.empty() && shader.m_exec.empty() && shader.m_tokens.empty() &&
                   shader.m_defs.empty());
        return 0;
    }
    const size_t count = shader.m_tokens.size();
    FUZZ_CHECK(count >= 2 && count <= tokens.size());
    FUZZ_CHECK(std::equal(shader.m_tokens.begin(), shader.m_tokens.end(), tokens.begin()));
    FUZZ_CHECK(shader.m_tokens.back() == D3D9_VS_END_TOKEN);

    D3d9VShader lenient;
    FUZZ_CHECK(D3d9VShaderParseN(tokens.data(), (uint32_t)tokens.size(), D3d9VShaderLimits(false), &lenient) ==
               D3D_OK);
    FUZZ_CHECK(SameCode(lenient, shader));
    FUZZ_CHECK(D3d9VShaderTokenCount(shader.m_tokens.data()) == count);
    D3d9VShader again;
    FUZZ_CHECK(D3d9VShaderParse(shader.m_tokens.data(), strict, &again) == D3D_OK);
    FUZZ_CHECK(SameCode(again, shader));

    Run(shader, constantCount, tokens);
    return 0;
}
