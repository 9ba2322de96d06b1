// Writes the built-in model material files: pixel-shader 1.1 token streams
// assembled here, wrapped in a 'DX9S' chunk (rel fields count from the field
// itself) and a material file with its 'GRMT' chunk.
#include "tools/mtlgen/mtlgen.h"

#include <cstdio>
#include <cstring>

namespace {

// Shader tokens.
constexpr uint32_t PS_1_1 = 0xFFFF0101;
constexpr uint32_t OP_MOV = 1, OP_MAD = 4, OP_MUL = 5, OP_TEX = 0x42, OP_DEF = 0x51, OP_END = 0xFFFF;
constexpr uint32_t R_TEMP = 0, R_INPUT = 1, R_CONST = 2, R_TEXTURE = 3;
constexpr uint32_t RGB = 0x7, A = 0x8, ALL = 0xF;
// Both are 1 but go to different fields of a destination token: SAT to bits 20 and up, X2 to bits
// 24 and up.
constexpr uint32_t SAT = 0x1, X2 = 0x1; // result modifier, shift
// Two bits pick the source component for each target component, x lowest: 0xE4 is 3, 2, 1, 0 and
// keeps the order, 0xFF is 3 four times and spreads alpha.
constexpr uint32_t XYZW = 0xE4, WWWW = 0xFF;
constexpr uint32_t BX2 = 4; // source modifier 2x - 1

// Bit 31 marks a parameter token. Dst(R_TEMP, 1, A, SAT, X2) gives 0x81180001: register 1, mask 8
// at bit 16, saturate at bit 20, doubling at bit 24.
uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask, uint32_t mod = 0, uint32_t shift = 0) {
    return 0x80000000u | type << 28 | reg | mask << 16 | mod << 20 | shift << 24;
}
// Bits 16 to 23 hold the swizzle here, where a destination has mask and modifier. Src(R_TEXTURE,
// 0, WWWW, BX2) gives 0xB4FF0000.
uint32_t Src(uint32_t type, uint32_t reg, uint32_t swizzle = XYZW, uint32_t mod = 0) {
    return 0x80000000u | type << 28 | reg | swizzle << 16 | mod << 24;
}

// Holds the version token from the start; whoever builds a program appends OP_END before taking
// `t`.
struct Program {
    std::vector<uint32_t> t = {PS_1_1};
    // Instruction tokens of this shader version carry no length, so the number of `params` must be
    // what the opcode takes, or the rest of the stream is misread.
    void Op(uint32_t op, std::initializer_list<uint32_t> params) {
        t.push_back(op);
        t.insert(t.end(), params);
    }
    void Tex(uint32_t n) { Op(OP_TEX, {Dst(R_TEXTURE, n, ALL)}); }
};

// r1.rgb = sat(2 tN.a - 1), r1.a = sat(2 tN.a).
void Masks(Program &p, uint32_t n) {
    // One alpha channel carries two masks. At 0.75 the colour mask is 0.5 and the alpha mask
    // saturates at 1; at 0.25 the colour mask is 0 and the alpha mask 0.5. Texture n must be
    // loaded before this, and r1 is taken until both masks have been used.
    p.Op(OP_MOV, {Dst(R_TEMP, 1, RGB, SAT), Src(R_TEXTURE, n, WWWW, BX2)});
    p.Op(OP_MOV, {Dst(R_TEMP, 1, A, SAT, X2), Src(R_TEXTURE, n, WWWW)});
}

// colour t0 x d (doubled or not) + t1 x sat(2 t0.a - 1), optionally times
// 2 t2; alpha 1 (c7) or sat(2 t0.a) x c0.a.
std::vector<uint32_t> FileProgram(bool doubled, bool modelAlpha, bool third) {
    Program p;
    // Constant definitions come before the texture loads, and those before arithmetic, as pixel
    // shader 1.1 requires. The float goes in as its bit pattern, 0x3F800000.
    if (!modelAlpha) {
        uint32_t one;
        const float f = 1.0f;
        memcpy(&one, &f, 4);
        p.Op(OP_DEF, {Dst(R_CONST, 7, ALL), one, one, one, one});
    }
    p.Tex(0);
    p.Tex(1);
    if (third)
        p.Tex(2);
    Masks(p, 0);
    // The doubling applies to the product alone: 0.5 x 0.8 gives 0.8 instead of 0.4. The masked t1
    // is added afterwards, undoubled.
    p.Op(OP_MUL, {Dst(R_TEMP, 0, RGB, 0, doubled ? X2 : 0), Src(R_TEXTURE, 0), Src(R_INPUT, 0)});
    p.Op(OP_MAD, {Dst(R_TEMP, 0, RGB), Src(R_TEXTURE, 1), Src(R_TEMP, 1), Src(R_TEMP, 0)});
    if (third)
        p.Op(OP_MUL, {Dst(R_TEMP, 0, RGB, 0, X2), Src(R_TEXTURE, 2), Src(R_TEMP, 0)});
    // r0 is the shader's output, so its alpha is written either way. c7 is defined under the same
    // flag, so the two tests must stay in step.
    if (modelAlpha)
        p.Op(OP_MUL, {Dst(R_TEMP, 0, A), Src(R_TEMP, 1, WWWW), Src(R_CONST, 0, WWWW)});
    else
        p.Op(OP_MOV, {Dst(R_TEMP, 0, A), Src(R_CONST, 7, WWWW)});
    p.t.push_back(OP_END);
    return p.t;
}

// A growing buffer addressed by offsets, since growth may move the bytes. A field whose value is
// not known yet is put as 0, its offset kept, and patched later through Set or Rel. Words are
// stored in the host's byte order, and the tags read correctly on a little-endian one.
class Writer {
public:
    uint32_t Here() const { return (uint32_t)m_bytes.size(); }
    uint32_t Put(uint32_t value) {
        const uint32_t at = Here();
        m_bytes.resize(at + 4);
        memcpy(&m_bytes[at], &value, 4);
        return at;
    }
    void Set(uint32_t at, uint32_t value) { memcpy(&m_bytes[at], &value, 4); }
    // A field at 12 with its target at 32 gets 20. Calls such as Rel(field, PutWords(...)) work
    // because the argument is evaluated, and the buffer grown, before Set takes an address.
    void Rel(uint32_t field, uint32_t target) { Set(field, target - field); }
    uint32_t PutWords(const std::vector<uint32_t> &words) {
        const uint32_t at = Here();
        for (uint32_t w : words)
            Put(w);
        return at;
    }
    // Grows the bytes and copies into the new room: gcc 12's optimiser
    // misreads a ranged insert at the end as writing past it.
    uint32_t PutBytes(const void *data, size_t count) {
        const uint32_t at = Here();
        m_bytes.resize(at + count);
        // With no bytes to copy, `at` may equal the size, and indexing there would be out of
        // range.
        if (count)
            memcpy(&m_bytes[at], data, count);
        return at;
    }
    // Writes the terminator too, then pads the buffer to a multiple of four so that the next words
    // stay aligned: "high" takes 8 bytes, "grModelColor" 16.
    uint32_t PutString(const char *text) {
        const uint32_t at = PutBytes(text, strlen(text) + 1);
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        return at;
    }
    std::vector<uint8_t> m_bytes;
};

// D3DRS_SRCBLEND 19, D3DRS_DESTBLEND 20, D3DRS_ALPHABLENDENABLE 27.
const std::vector<uint32_t> s_blendStates = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};

} // namespace

// One technique "high" of one pass over `textures` samplers and one pixel
// program (its constant c0 named "grModelColor" when it reads one); sampler
// i reads coordinate set coordSets[i] (set 0 for all when empty).
std::vector<uint8_t> MtlGenDx9sChunk(const std::vector<uint32_t> &tokens, uint32_t textures, bool modelAlpha,
                                     const std::vector<uint32_t> &coordSets) {
    Writer w;
    w.Put(0x53395844); // 'DX9S'
    w.Put(0);
    w.Put(textures);
    const uint32_t samplerTable = w.Put(0);
    w.Put(1);
    const uint32_t shaderTable = w.Put(0);
    w.Put(1);
    const uint32_t techniqueTable = w.Put(0);

    // Each table is a row of rel fields leading to records. With two textures the table is at 32,
    // its records at 40 and 52, so the entries hold 8 and 16.
    w.Rel(samplerTable, w.Here());
    const uint32_t samplers = w.Here();
    for (uint32_t i = 0; i < textures; ++i)
        w.Put(0);
    for (uint32_t i = 0; i < textures; ++i) {
        const uint32_t at = w.Put(i); // the texture of the sampler
        w.Rel(samplers + 4 * i, at);
        w.Put(0);
        w.Put(0);
    }

    w.Rel(shaderTable, w.Here());
    const uint32_t shaderEntry = w.Put(0);
    const uint32_t shader = w.Put(0);
    w.Rel(shaderEntry, shader);
    const uint32_t size = w.Put(0);
    w.Put((uint32_t)tokens.size());
    const uint32_t tokenRel = w.Put(0);
    // The count of named constants. At 0 the register and name fields below stay 0.
    w.Put(modelAlpha ? 1 : 0);
    const uint32_t registerRel = w.Put(0);
    const uint32_t nameRel = w.Put(0);
    w.Rel(tokenRel, w.PutWords(tokens));
    if (modelAlpha) {
        w.Rel(registerRel, w.PutWords({0u | 1u << 16}));
        // The name is reached in two steps: nameRel leads to a one-entry table, whose entry leads
        // to the text.
        const uint32_t names = w.Put(0);
        w.Rel(nameRel, names);
        w.Rel(names, w.PutString("grModelColor"));
    }
    // Leaves out the record's first word and the size field itself. A 30-token program without a
    // constant gives 5 words and 30 tokens, 140 bytes.
    w.Set(size, w.Here() - shader - 8);

    w.Rel(techniqueTable, w.Here());
    const uint32_t techniqueEntry = w.Put(0);
    const uint32_t technique = w.Put(0x48434554); // 'TECH'
    w.Rel(techniqueEntry, technique);
    w.Put(0);
    const uint32_t techniqueName = w.Put(0);
    w.Put(0);
    w.Put(1);
    const uint32_t passTable = w.Put(0);
    w.Put(0x0101); // pixel shaders 1.1, any vertex shaders
    w.Rel(techniqueName, w.PutString("high"));
    w.Rel(passTable, w.Here());
    const uint32_t passEntry = w.Put(0);
    const uint32_t pass = w.Put(0x53534150); // 'PASS'
    w.Rel(passEntry, pass);
    w.Put(0);
    // The count is in words, five with the mask. The values follow in the order of the mask's
    // bits: source alpha, inverse source alpha, enable.
    const std::vector<uint32_t> states = modelAlpha ? s_blendStates : std::vector<uint32_t>{};
    w.Put((uint32_t)states.size());
    const uint32_t stateRel = w.Put(0);
    w.Put(textures);
    const uint32_t samplerRel = w.Put(0);
    w.Put(0);          // pixel program 0
    w.Put(0xFFFFFFFF); // generated vertex processing
    w.Put(textures);
    const uint32_t coordRel = w.Put(0);
    const uint32_t transformRel = w.Put(0);
    w.Put(0);
    w.Put(0);
    // An empty list would otherwise leave stateRel pointing at the sampler indices that follow.
    if (!states.empty())
        w.Rel(stateRel, w.PutWords(states));
    std::vector<uint32_t> indices, coords, transforms;
    for (uint32_t i = 0; i < textures; ++i) {
        indices.push_back(i);
        // A short list is filled up with set 0: {1} for three textures gives 1, 0, 0.
        coords.push_back(i < coordSets.size() ? coordSets[i] : 0);
        transforms.push_back(0xFFFFFFFF);
    }
    w.Rel(samplerRel, w.PutWords(indices));
    w.Rel(coordRel, w.PutWords(coords));
    w.Rel(transformRel, w.PutWords(transforms));
    // The size excludes the tag and itself. As rel fields count from their own place, the finished
    // chunk can be copied to any offset of a file.
    w.Set(4, w.Here() - 8);
    return w.m_bytes;
}

namespace {

std::vector<uint8_t> Dx9sChunk(const std::vector<uint32_t> &tokens, uint32_t textures, bool modelAlpha) {
    return MtlGenDx9sChunk(tokens, textures, modelAlpha, {});
}

// `grmt` is really a pointer, so the caller must supply all 24 bytes. The 'DX9S' chunk lands at
// offset 40.
std::vector<uint8_t> MaterialFile(const uint8_t grmt[24], const std::vector<uint8_t> &dx9s) {
    Writer w;
    w.Put(0x54414D51); // "QMAT"
    w.Put(4);
    w.Put(0x544D5247); // 'GRMT'
    w.Put(24);
    w.PutBytes(grmt, 24);
    w.PutBytes(dx9s.data(), dx9s.size());
    return w.m_bytes;
}

} // namespace

void MtlGenBytes(std::string *out, const char *name, const std::vector<uint8_t> &bytes) {
    char line[64];
    *out += "const u8 ";
    *out += name;
    *out += "[] = {";
    // Twelve bytes to a row; the first of each row brings the line break and indent.
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(line, sizeof line, "%s0x%02X,", i % 12 ? " " : "\n    ", bytes[i]);
        *out += line;
    }
    *out += "\n};\n";
}

std::vector<std::vector<uint8_t>> MtlGenBuiltinFiles() {
    static const uint8_t s_grmtAB[24] = {0x01, 0x02, 0x00, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0x03, 0, 0, 0, 0x03, 0, 0, 0};
    static const uint8_t s_grmtCD[24] = {0x01, 0x02, 0x00, 0x08, 0x02, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0x03, 0, 0, 0, 0x03, 0, 0, 0};
    static const uint8_t s_grmtE[24] = {0x01, 0x03, 0x00, 0x08, 0x02, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0x07, 0, 0, 0, 0x07, 0, 0, 0};
    // The texture count and alpha flag given to Dx9sChunk must match what FileProgram was told.
    // The order is fixed by MtlGenSource, which names the files by index.
    return {
        MaterialFile(s_grmtAB, Dx9sChunk(FileProgram(false, false, false), 2, false)),
        MaterialFile(s_grmtAB, Dx9sChunk(FileProgram(true, false, false), 2, false)),
        MaterialFile(s_grmtCD, Dx9sChunk(FileProgram(false, true, false), 2, true)),
        MaterialFile(s_grmtCD, Dx9sChunk(FileProgram(true, true, false), 2, true)),
        MaterialFile(s_grmtE, Dx9sChunk(FileProgram(true, true, true), 3, true)),
    };
}

std::vector<uint8_t> MtlGenGlowProgram() {
    // colour t0 x sat(2 t1.a - 1) + t1 x d; alpha sat(2 t1.a) x c0.a.
    Program p;
    p.Tex(0);
    p.Tex(1);
    // Here the masks come from the second texture, and the vertex colour lights that one, not the
    // first.
    Masks(p, 1);
    p.Op(OP_MUL, {Dst(R_TEMP, 0, RGB), Src(R_TEXTURE, 0), Src(R_TEMP, 1)});
    p.Op(OP_MAD, {Dst(R_TEMP, 0, RGB), Src(R_TEXTURE, 1), Src(R_INPUT, 0), Src(R_TEMP, 0)});
    p.Op(OP_MUL, {Dst(R_TEMP, 0, A), Src(R_TEMP, 1, WWWW), Src(R_CONST, 0, WWWW)});
    p.t.push_back(OP_END);
    // The bare tokens in host byte order, with no chunk around them.
    std::vector<uint8_t> bytes(4 * p.t.size());
    memcpy(bytes.data(), p.t.data(), bytes.size());
    return bytes;
}

std::string MtlGenSource() {
    std::string out =
        "// The built-in model material files and the glow pixel program. Generated\n"
        "// by vx-mtlgen (tools/mtlgen); regenerate rather than edit.\n"
        "#include \"engine/model/mdlmtls.h\"\n\nnamespace {\n\n";
    const std::vector<std::vector<uint8_t>> files = MtlGenBuiltinFiles();
    // Needs a name for every file, as the loop indexes it by the file count.
    const char *names[] = {"s_fileA", "s_fileB", "s_fileC", "s_fileD", "s_fileE"};
    for (size_t i = 0; i < files.size(); ++i)
        MtlGenBytes(&out, names[i], files[i]);
    MtlGenBytes(&out, "s_glow", MtlGenGlowProgram());
    // The sizes are written as sizeof, so they follow the arrays. The bound comes from the
    // included header: a smaller one than five fails to compile, a larger one leaves null entries.
    out += "\nconst u8 *const s_files[MODEL_MTL_FILES] = {s_fileA, s_fileB, s_fileC, s_fileD, s_fileE};\n"
           "const u32 s_sizes[MODEL_MTL_FILES] = {sizeof s_fileA, sizeof s_fileB, sizeof s_fileC, sizeof s_fileD,\n"
           "                                      sizeof s_fileE};\n\n"
           "} // namespace\n\n"
           "const u8 *ModelMtlBuiltinFile(u32 file, u32 *bytes) {\n"
           "    if (!(file < MODEL_MTL_FILES))\n"
           "        AssertFail(\"file < MODEL_MTL_FILES\", __FILE__, __LINE__);\n"
           "    *bytes = s_sizes[file];\n"
           "    return s_files[file];\n"
           "}\n\n"
           "const u8 *ModelMtlGlowCode(u32 *bytes) {\n"
           "    *bytes = sizeof s_glow;\n"
           "    return s_glow;\n"
           "}\n";
    return out;
}
