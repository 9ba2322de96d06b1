// The sky's programs and material files.
//
// The programs are shader-model-1 token streams (vs_1_1, ps_1_1) assembled
// here from a few helpers; the material files wrap them with the material
// description and a 'DX9S' chunk of one technique of one pass. They carry no
// fixed-function layers: a device that cannot run the programs refuses the
// material, and the sky builds its own layers instead. Everything is built
// once, on first use, into static storage.
#include "engine/map/environment/skyprograms.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mem.h"
#include "engine/map/environment/sky.h"

const char *const ENV_SKY_CONSTANT_NAMES[ENV_SKY_PROGRAM_CONSTANTS] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "skyCloudScroll1",
    "skyHazeScale",      "skyCloudScroll2",   "grFogColor",        "skyBlendWeights0",
};

namespace {

// --- Tokens ------------------------------------------------------------------------------

constexpr u32 VS_VERSION = 0xFFFE0101;
constexpr u32 PS_VERSION = 0xFFFF0101;
constexpr u32 END = 0x0000FFFF;
constexpr u32 COISSUE = 0x40000000;

enum : u32 {
    OP_MOV = 1,
    OP_ADD = 2,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_DP4 = 9,
    OP_LRP = 18,
    OP_DCL = 31,
    OP_TEX = 66,
};

// Register types.
enum : u32 {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_TEXTURE = 3, // pixel programs
    REG_RASTOUT = 4, // vertex programs: 0 oPos, 1 oFog
    REG_ATTROUT = 5, // oD0
    REG_TEXCRDOUT = 6,
};

// Write masks and swizzles.
constexpr u32 MASK_ALL = 0xF, MASK_X = 0x1, MASK_Y = 0x2, MASK_Z = 0x4, MASK_W = 0x8, MASK_XY = 0x3;
constexpr u32 MASK_RGB = 0x7, MASK_A = 0x8;
constexpr u32 SWZ_NONE = 0xE4, SWZ_X = 0x00, SWZ_Y = 0x55, SWZ_A = 0xFF;
constexpr u32 MOD_COMPLEMENT = 6; // 1 - x

// Declaration usages.
constexpr u32 USAGE_POSITION = 0, USAGE_TEXCOORD = 5, USAGE_COLOR = 10;

constexpr u32 Reg(u32 type, u32 index) {
    return 0x80000000u | index | (type & 7) << 28 | ((type >> 3) & 3) << 11;
}
constexpr u32 Dst(u32 type, u32 index, u32 mask = MASK_ALL) {
    return Reg(type, index) | mask << 16;
}
constexpr u32 Src(u32 type, u32 index, u32 swizzle = SWZ_NONE, u32 modifier = 0) {
    return Reg(type, index) | swizzle << 16 | modifier << 24;
}

// A token stream of bounded length.
struct Tokens {
    u32 word[96];
    u32 count = 0;

    void Put(u32 w) {
        if (!(count < 96))
            AssertFail("count < 96", __FILE__, __LINE__);
        word[count++] = w;
    }
    void Op(u32 op, u32 dst, u32 a) {
        Put(op), Put(dst), Put(a);
    }
    void Op(u32 op, u32 dst, u32 a, u32 b) {
        Put(op), Put(dst), Put(a), Put(b);
    }
    void Op(u32 op, u32 dst, u32 a, u32 b, u32 c) {
        Put(op), Put(dst), Put(a), Put(b), Put(c);
    }
    void Dcl(u32 usage, u32 reg) {
        Put(OP_DCL), Put(0x80000000u | usage), Put(Dst(REG_INPUT, reg));
    }
};

// Where a program form keeps its constants.
struct VertexRegisters {
    u32 rowX, rowY, rowW; // clip x, y and w rows of the world-view-projection
    u32 scroll;           // skyCloudScroll1 (ramp) or skyCloudScroll2 (upper)
    u32 haze;             // skyHazeScale
    u32 fogColor;
};

// Ramp dome: the dome on the far plane (z = w), the ramps at T and the
// overlays at T + scroll, fog from the vertex grey.
// Upper dome: the layer at T + scroll, the fog colour hazed by the grey.
void BuildVertexProgram(bool upper, const VertexRegisters &c, Tokens *t) {
    t->Put(VS_VERSION);
    t->Dcl(USAGE_POSITION, 0);
    t->Dcl(USAGE_COLOR, 1);
    t->Dcl(USAGE_TEXCOORD, 2);
    const u32 p = Src(REG_INPUT, 0);
    t->Op(OP_DP4, Dst(REG_RASTOUT, 0, MASK_X), p, Src(REG_CONST, c.rowX));
    t->Op(OP_DP4, Dst(REG_RASTOUT, 0, MASK_Y), p, Src(REG_CONST, c.rowY));
    t->Op(OP_DP4, Dst(REG_RASTOUT, 0, MASK_Z), p, Src(REG_CONST, c.rowW));
    t->Op(OP_DP4, Dst(REG_RASTOUT, 0, MASK_W), p, Src(REG_CONST, c.rowW));
    const u32 uv = Src(REG_INPUT, 2);
    const u32 grey = Src(REG_INPUT, 1, SWZ_X);
    const u32 hazeScale = Src(REG_CONST, c.haze, SWZ_X), hazeOffset = Src(REG_CONST, c.haze, SWZ_Y);
    if (!upper) {
        t->Op(OP_MOV, Dst(REG_TEXCRDOUT, 0, MASK_XY), uv);
        t->Op(OP_ADD, Dst(REG_TEXCRDOUT, 1, MASK_XY), uv, Src(REG_CONST, c.scroll));
        t->Op(OP_MOV, Dst(REG_TEXCRDOUT, 2, MASK_XY), uv);
        t->Op(OP_ADD, Dst(REG_TEXCRDOUT, 3, MASK_XY), uv, Src(REG_CONST, c.scroll));
        t->Op(OP_MAD, Dst(REG_RASTOUT, 1, MASK_X), grey, hazeScale, hazeOffset);
    } else {
        t->Op(OP_ADD, Dst(REG_TEXCRDOUT, 0, MASK_XY), uv, Src(REG_CONST, c.scroll));
        t->Op(OP_ADD, Dst(REG_TEXCRDOUT, 1, MASK_XY), uv, Src(REG_CONST, c.scroll));
        t->Op(OP_MOV, Dst(REG_ATTROUT, 0, MASK_RGB), Src(REG_CONST, c.fogColor));
        t->Op(OP_MAD, Dst(REG_ATTROUT, 0, MASK_A), grey, hazeScale, hazeOffset);
    }
    t->Put(END);
}

// The pixel programs; w is the constant register of skyBlendWeights0.
void BuildPixelProgram(u32 slot, u32 w, Tokens *t) {
    auto tex = [](u32 i) { return Src(REG_TEXTURE, i); };
    auto texA = [](u32 i) { return Src(REG_TEXTURE, i, SWZ_A); };
    auto r = [](u32 i, u32 mask = MASK_ALL) { return Dst(REG_TEMP, i, mask); };
    auto rs = [](u32 i, u32 swizzle = SWZ_NONE, u32 modifier = 0) { return Src(REG_TEMP, i, swizzle, modifier); };
    const u32 weight = Src(REG_CONST, w, SWZ_A);
    const u32 diffuse = Src(REG_INPUT, 0), diffuseA = Src(REG_INPUT, 0, SWZ_A);
    t->Put(PS_VERSION);
    const u32 samples = slot == ENV_SKY_PS_RAMP1 ? 2 : slot == ENV_SKY_PS_RAMP2 ? 4 : slot == ENV_SKY_PS_UPPER1 ? 1 : 2;
    for (u32 i = 0; i < samples; ++i) {
        t->Put(OP_TEX);
        t->Put(Dst(REG_TEXTURE, i));
    }
    switch (slot) {
    case ENV_SKY_PS_RAMP1:
        // R = S0 x S0.a; the overlay over it by its alpha.
        t->Op(OP_MUL, r(0), tex(0), texA(0));
        t->Op(OP_LRP, r(0), texA(1), tex(1), rs(0));
        break;
    case ENV_SKY_PS_RAMP2:
        // R = W R0 + (1 - W) R1; O the same of the premultiplied overlays
        // (alphas kept); result R (1 - O.a) + O.
        t->Op(OP_MUL, r(0), tex(0), texA(0));
        t->Op(OP_MUL, r(1), tex(2), texA(2));
        t->Op(OP_LRP, r(0), weight, rs(0), rs(1));
        t->Op(OP_MUL, r(1, MASK_RGB), tex(3), texA(3));
        t->Op(OP_MOV | COISSUE, r(1, MASK_A), texA(3));
        t->Op(OP_MUL, Dst(REG_TEXTURE, 1, MASK_RGB), tex(1), texA(1));
        t->Op(OP_LRP, r(1), weight, tex(1), rs(1));
        t->Op(OP_MAD, r(0), rs(0), rs(1, SWZ_A, MOD_COMPLEMENT), rs(1));
        break;
    case ENV_SKY_PS_UPPER1:
        // rgb = (D.a S0 + (1 - D.a) D.rgb) S0.a, alpha S0.a.
        t->Op(OP_LRP, r(0, MASK_RGB), diffuseA, tex(0), diffuse);
        t->Op(OP_MOV | COISSUE, r(0, MASK_A), texA(0));
        t->Op(OP_MUL, r(0, MASK_RGB), rs(0), texA(0));
        break;
    case ENV_SKY_PS_UPPER2:
        // Premultiplied layers mixed by W; rgb = D.a R + (1 - D.a) D.rgb R.a.
        t->Op(OP_MUL, Dst(REG_TEXTURE, 0, MASK_RGB), tex(0), texA(0));
        t->Op(OP_MUL, r(1, MASK_RGB), tex(1), texA(1));
        t->Op(OP_MOV | COISSUE, r(1, MASK_A), texA(1));
        t->Op(OP_LRP, r(0), weight, tex(0), rs(1));
        t->Op(OP_MUL, r(1, MASK_RGB), diffuse, rs(0, SWZ_A));
        t->Op(OP_LRP, r(0, MASK_RGB), diffuseA, rs(0), rs(1));
        break;
    default:
        ASSERT_NO_VALID_CASE(slot);
    }
    t->Put(END);
}

// --- Material files ----------------------------------------------------------------------

constexpr u32 FILE_CAPACITY = 2048;
constexpr u32 QMAT_MAGIC_WORD = 0x54414D51;
constexpr u32 CHUNK_GRMT = 0x544D5247, CHUNK_DX9S = 0x53395844;
constexpr u32 CHUNK_TECH = 0x48434554, CHUNK_PASS = 0x53534150;
constexpr u32 SHADER_VERSIONS = 0x0101 | 0x0101u << 16; // ps_1_1 and vs_1_1
// File sort classes: 2 opaque sky (order 3), 4 the upper layer (order 7).
constexpr u32 SORT_CLASS_DOME = 2, SORT_CLASS_UPPER = 4;
constexpr u32 FILE_FLAG_TRANSLUCENT = 0x80;

// Render and sampler states of the passes.
constexpr u32 RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_ALPHABLENDENABLE = 27;
constexpr u32 BLEND_ONE = 2, BLEND_INVSRCALPHA = 6;
constexpr u32 SAMP_ADDRESSV = 2, SAMP_MAGFILTER = 5, SAMP_MINFILTER = 6;
constexpr u32 ADDRESS_CLAMP = 3, FILTER_LINEAR = 2;

struct Writer {
    u8 *bytes;
    u32 count = 0;

    u32 Put(u32 value) {
        if (!(count + 4 <= FILE_CAPACITY))
            AssertFail("count + 4 <= FILE_CAPACITY", __FILE__, __LINE__);
        MemCopy(bytes + count, &value, 4);
        count += 4;
        return count - 4;
    }
    void Set(u32 at, u32 value) { MemCopy(bytes + at, &value, 4); }
    // A rel field: the target counted from the field.
    void Rel(u32 field, u32 target) { Set(field, target - field); }
    u32 PutString(const char *text) {
        const u32 at = count;
        u32 word = 0, n = 0;
        for (const char *c = text;; ++c) {
            word |= (u32)(u8)*c << (8 * n);
            if (++n == 4 || !*c) {
                Put(word);
                word = 0;
                n = 0;
            }
            if (!*c)
                break;
        }
        return at;
    }
    u32 PutTable(u32 field, u32 entries) {
        const u32 at = count;
        Rel(field, at);
        for (u32 i = 0; i < entries; ++i)
            Put(0);
        return at;
    }
};

struct ProgramBinding {
    u32 registers; // first register | count << 16
    const char *name;
};

void PutProgram(Writer &w, u32 tableEntry, const Tokens &tokens, const ProgramBinding *bindings, u32 bindingCount) {
    const u32 at = w.Put(0);
    w.Rel(tableEntry, at);
    const u32 size = w.Put(0);
    w.Put(tokens.count);
    const u32 tokenField = w.Put(0);
    w.Put(bindingCount);
    const u32 registerField = w.Put(0);
    const u32 nameField = w.Put(0);
    w.Rel(tokenField, w.count);
    for (u32 i = 0; i < tokens.count; ++i)
        w.Put(tokens.word[i]);
    if (bindingCount) {
        w.Rel(registerField, w.count);
        for (u32 i = 0; i < bindingCount; ++i)
            w.Put(bindings[i].registers);
        const u32 names = w.PutTable(nameField, bindingCount);
        for (u32 i = 0; i < bindingCount; ++i)
            w.Rel(names + 4 * i, w.PutString(bindings[i].name));
    }
    w.Set(size, w.count - at - 8);
}

// The material file of a pixel-program slot.
u32 BuildMaterialFile(u32 slot, u8 *bytes) {
    const bool upper = slot == ENV_SKY_PS_UPPER1 || slot == ENV_SKY_PS_UPPER2;
    const bool two = slot == ENV_SKY_PS_RAMP2 || slot == ENV_SKY_PS_UPPER2;
    const u32 textures = upper ? (two ? 2 : 1) : (two ? 4 : 2);
    Writer w{bytes};
    w.Put(QMAT_MAGIC_WORD);
    w.Put(4);

    // Description: one coordinate set, the textures, the sort class.
    w.Put(CHUNK_GRMT);
    w.Put(24);
    w.Put(1u | textures << 8 | (upper ? SORT_CLASS_UPPER : SORT_CLASS_DOME) << 24);
    w.Put(upper ? FILE_FLAG_TRANSLUCENT : 0);
    for (u32 i = 0; i < 4; ++i)
        w.Put(0xFFFFFFFF);

    // Programs, samplers and the technique.
    const u32 chunk = w.Put(CHUNK_DX9S);
    w.Put(0);
    auto at = [&](u32 offset) { return chunk + offset; };
    w.Put(textures);
    w.Put(0);
    w.Put(2);
    w.Put(0);
    w.Put(1);
    w.Put(0);

    const u32 samplers = w.PutTable(at(12), textures);
    for (u32 i = 0; i < textures; ++i) {
        // Ramps clamp at the zenith and the horizon; every layer filters.
        const bool ramp = !upper && (i % 2) == 0;
        const u32 record = w.Put(i);
        w.Rel(samplers + 4 * i, record);
        w.Put(ramp ? 3 : 2);
        const u32 list = w.Put(0);
        w.Rel(list, w.count);
        if (ramp) {
            w.Put(1u << SAMP_ADDRESSV | 1u << SAMP_MAGFILTER | 1u << SAMP_MINFILTER);
            w.Put(ADDRESS_CLAMP);
        } else {
            w.Put(1u << SAMP_MAGFILTER | 1u << SAMP_MINFILTER);
        }
        w.Put(FILTER_LINEAR);
        w.Put(FILTER_LINEAR);
    }

    const u32 programs = w.PutTable(at(20), 2);
    Tokens pixel, vertex;
    BuildPixelProgram(slot, 0, &pixel);
    const ProgramBinding weights = {0 | 1u << 16, "skyBlendWeights0"};
    PutProgram(w, programs, pixel, &weights, two ? 1 : 0);
    const VertexRegisters regs = {0, 1, 3, 4, 5, 6};
    BuildVertexProgram(upper, regs, &vertex);
    const ProgramBinding vertexBindings[4] = {
        {0 | 4u << 16, "grWorldViewProj"},
        {4 | 1u << 16, upper ? "skyCloudScroll2" : "skyCloudScroll1"},
        {5 | 1u << 16, "skyHazeScale"},
        {6 | 1u << 16, "grHazeColor"},
    };
    PutProgram(w, programs + 4, vertex, vertexBindings, upper ? 4 : 3);

    const u32 techniques = w.PutTable(at(28), 1);
    const u32 technique = w.Put(CHUNK_TECH);
    w.Rel(techniques, technique);
    w.Put(0);
    const u32 nameField = w.Put(0);
    w.Put(0);
    w.Put(1);
    const u32 passField = w.Put(0);
    w.Put(SHADER_VERSIONS);
    w.Rel(nameField, w.PutString("high"));
    const u32 passes = w.PutTable(passField, 1);
    const u32 pass = w.Put(CHUNK_PASS);
    w.Rel(passes, pass);
    w.Put(0);
    w.Put(upper ? 5 : 0); // render-state words
    const u32 renderField = w.Put(0);
    w.Put(textures);
    const u32 samplerField = w.Put(0);
    w.Put(0); // pixel program
    w.Put(1); // vertex program
    w.Put(0); // no coordinate words: the vertex program writes them
    w.Put(0);
    w.Put(0);
    w.Put(0); // key bits
    w.Put(0); // flags: no culling, the device's fog colour
    if (upper) {
        // Premultiplied: one, inverse source alpha.
        w.Rel(renderField, w.count);
        w.Put(1u << RS_SRCBLEND | 1u << RS_DESTBLEND | 1u << RS_ALPHABLENDENABLE);
        w.Put(0);
        w.Put(BLEND_ONE);
        w.Put(BLEND_INVSRCALPHA);
        w.Put(1);
    }
    w.Rel(samplerField, w.count);
    for (u32 i = 0; i < textures; ++i)
        w.Put(i);
    w.Set(chunk + 4, w.count - chunk - 8);
    return w.count;
}

u8 s_files[ENV_SKY_PIXEL_PROGRAMS][FILE_CAPACITY];
u32 s_fileBytes[ENV_SKY_PIXEL_PROGRAMS];

} // namespace

void EnvSkyCreatePrograms(HGrMaterialProgram *pixelPrograms, HGrMaterialProgram *vertexPrograms) {
    // The raw programs read the eight constants in their register order.
    const VertexRegisters ramp = {0, 1, 2, 3, 4, 6}, upper = {0, 1, 2, 5, 4, 6};
    for (u32 slot = 0; slot < ENV_SKY_PIXEL_PROGRAMS; ++slot) {
        Tokens tokens;
        BuildPixelProgram(slot, 7, &tokens);
        pixelPrograms[slot] = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, 4 * tokens.count, tokens.word,
                                                      ENV_SKY_PROGRAM_CONSTANTS, ENV_SKY_CONSTANT_NAMES);
    }
    for (u32 slot = 0; slot < ENV_SKY_VERTEX_PROGRAMS; ++slot) {
        Tokens tokens;
        BuildVertexProgram(slot == ENV_SKY_VS_UPPER, slot == ENV_SKY_VS_UPPER ? upper : ramp, &tokens);
        vertexPrograms[slot] = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, 4 * tokens.count, tokens.word,
                                                       ENV_SKY_PROGRAM_CONSTANTS, ENV_SKY_CONSTANT_NAMES);
    }
}

const void *EnvSkyGetMaterialFile(u32 slot, u32 *bytes) {
    if (!(slot < ENV_SKY_PIXEL_PROGRAMS))
        AssertFail("slot < ENV_SKY_PIXEL_PROGRAMS", __FILE__, __LINE__);
    if (!s_fileBytes[slot])
        s_fileBytes[slot] = BuildMaterialFile(slot, s_files[slot]);
    *bytes = s_fileBytes[slot];
    return s_files[slot];
}
