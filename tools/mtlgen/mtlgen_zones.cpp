// Writes the ground cover's built-in cluster materials: "QMAT" version 4
// files of a 'GRMT' chunk and a 'DX9S' chunk of one technique "high" with a
// vertex and a pixel program over two textures, the chunk's light texture
// and the cluster atlas; and the same two programs on their own, for devices
// that take programs with their constant names.
//
// The vertex program places the plant (a cluster's vertices are in world
// space), reads the light texture at the plant's world position through the
// model's texture transform 0 and, for windy blocks, shifts the plant with
// the wind: the phase in "znAfs" plus a turn offset from the plant's origin
// (coordinate set 2), its sine and cosine from the series in "znConst1" to
// "znConst3". The pixel program draws the atlas texel darkened toward the
// terrain colour by the light texture's alpha, as the ground is, and fades
// it by the model colour's alpha. No layer reads the vertex colour: the
// clusters are not lit by the renderer's lights.
#include <cstring>

#include "tools/mtlgen/mtlgen.h"

namespace {

constexpr uint32_t PS_1_1 = 0xFFFF0101, VS_1_1 = 0xFFFE0101, END = 0xFFFF;
constexpr uint32_t OP_MOV = 1, OP_ADD = 2, OP_MAD = 4, OP_MUL = 5, OP_DP4 = 9, OP_FRC = 19, OP_DCL = 31,
                   OP_LRP = 0x12, OP_TEX = 0x42;
constexpr uint32_t R_TEMP = 0, R_INPUT = 1, R_CONST = 2, R_TEXTURE = 3, R_RASTOUT = 4, R_TEXCRDOUT = 6;
constexpr uint32_t ALL = 0xF, RGB = 0x7, A = 0x8, X = 0x1, Y = 0x2, XY = 0x3, ZW = 0xC;
constexpr uint32_t XYZW = 0xE4, XXXX = 0x00, YYYY = 0x55, ZZZZ = 0xAA, WWWW = 0xFF;
constexpr uint32_t USAGE_POSITION = 0, USAGE_TEXCOORD = 5;

uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask = ALL) {
    return 0x80000000u | (type & 7) << 28 | reg | mask << 16;
}
uint32_t Src(uint32_t type, uint32_t reg, uint32_t swizzle = XYZW) {
    return 0x80000000u | (type & 7) << 28 | reg | swizzle << 16;
}

// The registers of the programs' constants, in the order of their names
// (ZONES_PROGRAM_CONSTANT_NAMES): c0 the model colour, c3 "znAfs", c4
// "znConst3", c5 "znConst1", c6 "znConst2", c8..c11 the view-projection,
// c15 and c16 the light texture's transform rows.
enum : uint32_t {
    C_COLOR = 0,
    C_AFS = 3,
    C_CONST3 = 4,
    C_CONST1 = 5,
    C_CONST2 = 6,
    C_VIEW_PROJ = 8,
    C_LIGHT_UV = 15,
};

// Pixel program: t0 the light texture, t1 the atlas; tinted by the model
// colour for maps of level 3 and on.
std::vector<uint32_t> PixelProgram(bool tinted) {
    std::vector<uint32_t> t = {PS_1_1, OP_TEX, Dst(R_TEXTURE, 0), OP_TEX, Dst(R_TEXTURE, 1)};
    t.insert(t.end(), {OP_LRP, Dst(R_TEMP, 0, RGB), Src(R_TEXTURE, 0, WWWW), Src(R_TEXTURE, 0), Src(R_TEXTURE, 1)});
    t.insert(t.end(), {OP_MUL, Dst(R_TEMP, 0, A), Src(R_TEXTURE, 1, WWWW), Src(R_CONST, C_COLOR, WWWW)});
    if (tinted)
        t.insert(t.end(), {OP_MUL, Dst(R_TEMP, 0, RGB), Src(R_TEMP, 0), Src(R_CONST, C_COLOR)});
    t.push_back(END);
    return t;
}

// Vertex program: v0 the world position, v1 the atlas coordinates, v2 the
// plant's origin (windy blocks only).
std::vector<uint32_t> VertexProgram(bool windy) {
    std::vector<uint32_t> t = {VS_1_1};
    t.insert(t.end(), {OP_DCL, 0x80000000u | USAGE_POSITION, Dst(R_INPUT, 0)});
    t.insert(t.end(), {OP_DCL, 0x80000000u | USAGE_TEXCOORD, Dst(R_INPUT, 1)});
    uint32_t position = Src(R_INPUT, 0);
    if (windy) {
        t.insert(t.end(), {OP_DCL, 0x80000000u | USAGE_TEXCOORD | 2u << 16, Dst(R_INPUT, 2)});
        // r1.x = the plant's turn: origin x + y in thousandths plus the
        // phase in turns; r1.y a quarter turn on.
        t.insert(t.end(), {OP_ADD, Dst(R_TEMP, 1, X), Src(R_INPUT, 2, XXXX), Src(R_INPUT, 2, YYYY)});
        t.insert(t.end(), {OP_MUL, Dst(R_TEMP, 1, X), Src(R_TEMP, 1, XXXX), Src(R_CONST, C_CONST3, ZZZZ)});
        t.insert(t.end(), {OP_MAD, Dst(R_TEMP, 1, X), Src(R_CONST, C_AFS, WWWW), Src(R_CONST, C_CONST3, XXXX),
                           Src(R_TEMP, 1, XXXX)});
        t.insert(t.end(), {OP_ADD, Dst(R_TEMP, 1, Y), Src(R_TEMP, 1, XXXX), Src(R_CONST, C_CONST3, YYYY)});
        t.insert(t.end(), {OP_FRC, Dst(R_TEMP, 1, XY), Src(R_TEMP, 1)});
        // x in [-pi, pi): cos x = 1 - x^2 / 2 + x^4 (1/24 - x^2 (1/720 - ...)).
        t.insert(t.end(), {OP_MAD, Dst(R_TEMP, 1, XY), Src(R_TEMP, 1), Src(R_CONST, C_CONST1, XXXX),
                           Src(R_CONST, C_CONST1, YYYY)});
        t.insert(t.end(), {OP_MUL, Dst(R_TEMP, 2, XY), Src(R_TEMP, 1), Src(R_TEMP, 1)});
        t.insert(t.end(), {OP_MAD, Dst(R_TEMP, 3, XY), Src(R_TEMP, 2), Src(R_CONST, C_CONST2, XXXX),
                           Src(R_CONST, C_CONST2, YYYY)});
        t.insert(t.end(), {OP_MAD, Dst(R_TEMP, 3, XY), Src(R_TEMP, 3), Src(R_TEMP, 2), Src(R_CONST, C_CONST2, ZZZZ)});
        t.insert(t.end(), {OP_MAD, Dst(R_TEMP, 3, XY), Src(R_TEMP, 3), Src(R_TEMP, 2), Src(R_CONST, C_CONST2, WWWW)});
        t.insert(t.end(), {OP_MAD, Dst(R_TEMP, 3, XY), Src(R_TEMP, 3), Src(R_TEMP, 2), Src(R_CONST, C_CONST1, WWWW)});
        t.insert(t.end(), {OP_MAD, Dst(R_TEMP, 3, XY), Src(R_TEMP, 3), Src(R_TEMP, 2), Src(R_CONST, C_CONST1, ZZZZ)});
        // The shift: 16 x 0.2 units along x and y.
        t.insert(t.end(), {OP_MUL, Dst(R_TEMP, 3, XY), Src(R_TEMP, 3), Src(R_CONST, C_AFS, XXXX)});
        t.insert(t.end(), {OP_MUL, Dst(R_TEMP, 3, XY), Src(R_TEMP, 3), Src(R_CONST, C_AFS, YYYY)});
        t.insert(t.end(), {OP_MOV, Dst(R_TEMP, 0), Src(R_INPUT, 0)});
        t.insert(t.end(), {OP_ADD, Dst(R_TEMP, 0, XY), Src(R_INPUT, 0), Src(R_TEMP, 3)});
        position = Src(R_TEMP, 0);
    }
    for (uint32_t row = 0; row < 4; ++row)
        t.insert(t.end(), {OP_DP4, Dst(R_RASTOUT, 0, 1u << row), position, Src(R_CONST, C_VIEW_PROJ + row)});
    t.insert(t.end(), {OP_DP4, Dst(R_TEXCRDOUT, 0, X), position, Src(R_CONST, C_LIGHT_UV)});
    t.insert(t.end(), {OP_DP4, Dst(R_TEXCRDOUT, 0, Y), position, Src(R_CONST, C_LIGHT_UV + 1)});
    t.insert(t.end(), {OP_MOV, Dst(R_TEXCRDOUT, 0, ZW), Src(R_CONST, C_CONST1, ZZZZ)});
    t.insert(t.end(), {OP_MOV, Dst(R_TEXCRDOUT, 1, XY), Src(R_INPUT, 1)});
    t.push_back(END);
    return t;
}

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
    void Rel(uint32_t field, uint32_t target) { Set(field, target - field); }
    uint32_t PutWords(const std::vector<uint32_t> &words) {
        const uint32_t at = Here();
        for (uint32_t w : words)
            Put(w);
        return at;
    }
    uint32_t PutString(const char *text) {
        const uint32_t at = Here();
        const size_t count = strlen(text) + 1;
        m_bytes.resize(at + count);
        memcpy(&m_bytes[at], text, count);
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        return at;
    }
    std::vector<uint8_t> m_bytes;
};

struct Constant {
    const char *name;
    uint32_t reg, count;
};

// A program entry of the shader table: size, token count, tokens, the
// constants' register words and names.
void PutProgram(Writer &w, const std::vector<uint32_t> &tokens, const std::vector<Constant> &constants) {
    const uint32_t at = w.Put(0);
    const uint32_t size = w.Put(0);
    w.Put((uint32_t)tokens.size());
    const uint32_t tokenRel = w.Put(0);
    w.Put((uint32_t)constants.size());
    const uint32_t registerRel = w.Put(0);
    const uint32_t nameRel = w.Put(0);
    w.Rel(tokenRel, w.PutWords(tokens));
    std::vector<uint32_t> registers;
    for (const Constant &c : constants)
        registers.push_back(c.reg | c.count << 16);
    w.Rel(registerRel, w.PutWords(registers));
    const uint32_t names = w.Here();
    w.Rel(nameRel, names);
    for (size_t i = 0; i < constants.size(); ++i)
        w.Put(0);
    for (size_t i = 0; i < constants.size(); ++i)
        w.Rel(names + 4 * (uint32_t)i, w.PutString(constants[i].name));
    w.Set(size, w.Here() - at - 8);
}

// Samplers: the light texture clamped and filtered, the atlas filtered.
// D3DSAMP_ADDRESSU 1, D3DSAMP_ADDRESSV 2, D3DSAMP_MAGFILTER 5,
// D3DSAMP_MINFILTER 6.
const std::vector<uint32_t> s_clampedLinear = {1u << 1 | 1u << 2 | 1u << 5 | 1u << 6, 3, 3, 2, 2};
const std::vector<uint32_t> s_wrappedLinear = {1u << 1 | 1u << 2 | 1u << 5 | 1u << 6, 1, 1, 2, 2};
// D3DRS_SRCBLEND 19 (source alpha), D3DRS_DESTBLEND 20 (inverse source
// alpha), D3DRS_ALPHABLENDENABLE 27; two mask words.
const std::vector<uint32_t> s_blendStates = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};

std::vector<uint8_t> Dx9sChunk(bool windy, bool tinted) {
    Writer w;
    w.Put(0x53395844); // 'DX9S'
    w.Put(0);
    w.Put(2);
    const uint32_t samplerTable = w.Put(0);
    w.Put(2);
    const uint32_t shaderTable = w.Put(0);
    w.Put(1);
    const uint32_t techniqueTable = w.Put(0);

    w.Rel(samplerTable, w.Here());
    const uint32_t samplers = w.Here();
    w.Put(0);
    w.Put(0);
    for (uint32_t i = 0; i < 2; ++i) {
        const std::vector<uint32_t> &states = i ? s_wrappedLinear : s_clampedLinear;
        w.Rel(samplers + 4 * i, w.Put(i));
        w.Put((uint32_t)states.size() - 1);
        const uint32_t rel = w.Put(0);
        w.Rel(rel, w.PutWords(states));
    }

    w.Rel(shaderTable, w.Here());
    const uint32_t shaders = w.Here();
    w.Put(0);
    w.Put(0);
    w.Rel(shaders, w.Here());
    PutProgram(w, PixelProgram(tinted), {{"grModelColor", C_COLOR, 1}});
    w.Rel(shaders + 4, w.Here());
    std::vector<Constant> vertexConstants = {{"grWorldViewProj", C_VIEW_PROJ, 4}, {"grTexTrans0", C_LIGHT_UV, 2},
                                             {"znConst1", C_CONST1, 1}};
    if (windy)
        vertexConstants.insert(vertexConstants.end(),
                               {{"znAfs", C_AFS, 1}, {"znConst3", C_CONST3, 1}, {"znConst2", C_CONST2, 1}});
    PutProgram(w, VertexProgram(windy), vertexConstants);

    w.Rel(techniqueTable, w.Here());
    const uint32_t techniqueEntry = w.Put(0);
    const uint32_t technique = w.Put(0x48434554); // 'TECH'
    w.Rel(techniqueEntry, technique);
    w.Put(0);
    const uint32_t techniqueName = w.Put(0);
    w.Put(0);
    w.Put(1);
    const uint32_t passTable = w.Put(0);
    w.Put(0x0101 | 0x0101u << 16); // pixel and vertex shaders 1.1
    w.Rel(techniqueName, w.PutString("high"));
    w.Rel(passTable, w.Here());
    const uint32_t passEntry = w.Put(0);
    const uint32_t pass = w.Put(0x53534150); // 'PASS'
    w.Rel(passEntry, pass);
    w.Put(0);
    w.Put((uint32_t)s_blendStates.size());
    const uint32_t stateRel = w.Put(0);
    w.Put(2);
    const uint32_t samplerRel = w.Put(0);
    w.Put(0); // pixel program 0
    w.Put(1); // vertex program 1
    w.Put(2);
    const uint32_t coordRel = w.Put(0);
    const uint32_t transformRel = w.Put(0);
    w.Put(0);     // key bits
    w.Put(0x800); // pass flags: the model's texture transforms are loaded
    w.Rel(stateRel, w.PutWords(s_blendStates));
    w.Rel(samplerRel, w.PutWords({0, 1}));
    // Set 0, the light texture's, through the model's three-dimensional
    // texture transform 0; set 1 as the vertices carry it.
    w.Rel(coordRel, w.PutWords({1, 0}));
    w.Rel(transformRel, w.PutWords({0, 0xFFFFFFFF}));
    w.Set(4, w.Here() - 8);
    return w.m_bytes;
}

// 'GRMT': two coordinate sets, two textures, one texture transform, sort
// class 7 (the ground cover's order), translucent.
std::vector<uint8_t> File(bool windy, bool tinted) {
    Writer w;
    w.Put(0x54414D51); // "QMAT"
    w.Put(4);
    w.Put(0x544D5247); // 'GRMT'
    w.Put(24);
    w.Put(2 | 2u << 8 | 1u << 16 | 7u << 24);
    w.Put(0x80);
    for (int level = 0; level < 4; ++level)
        w.Put(0x3);
    const std::vector<uint8_t> dx9s = Dx9sChunk(windy, tinted);
    const uint32_t at = w.Here();
    w.m_bytes.resize(at + dx9s.size());
    memcpy(&w.m_bytes[at], dx9s.data(), dx9s.size());
    return w.m_bytes;
}

std::vector<uint8_t> Bytes(const std::vector<uint32_t> &tokens) {
    std::vector<uint8_t> bytes(4 * tokens.size());
    memcpy(bytes.data(), tokens.data(), bytes.size());
    return bytes;
}

} // namespace

std::vector<std::vector<uint8_t>> MtlGenZonesFiles() {
    return {File(false, false), File(false, true), File(true, false), File(true, true)};
}

std::vector<uint8_t> MtlGenZonesPixelProgram() {
    return Bytes(PixelProgram(false));
}

std::vector<uint8_t> MtlGenZonesVertexProgram() {
    return Bytes(VertexProgram(true));
}

std::string MtlGenZonesSource() {
    std::string out =
        "// The ground cover's built-in cluster materials and programs. Generated\n"
        "// by vx-mtlgen (tools/mtlgen); regenerate rather than edit.\n"
        "#include \"engine/map/zones/znmtl.h\"\n\nnamespace {\n\n";
    const std::vector<std::vector<uint8_t>> files = MtlGenZonesFiles();
    std::string names;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = "s_file" + std::to_string(i);
        MtlGenBytes(&out, name.c_str(), files[i]);
        names += (i ? ", " : "") + name;
    }
    MtlGenBytes(&out, "s_pixel", MtlGenZonesPixelProgram());
    MtlGenBytes(&out, "s_vertex", MtlGenZonesVertexProgram());
    out += "\nconst u8 *const s_files[ZONES_MTL_FILES] = {" + names + "};\n";
    out += "const u32 s_sizes[ZONES_MTL_FILES] = {";
    for (size_t i = 0; i < files.size(); ++i)
        out += (i ? ", " : "") + std::to_string(files[i].size());
    out += "};\n\n"
           "} // namespace\n\n"
           "const u8 *ZonesMtlBuiltinFile(u32 file, u32 *bytes) {\n"
           "    if (!(file < ZONES_MTL_FILES))\n"
           "        AssertFail(\"file < ZONES_MTL_FILES\", __FILE__, __LINE__);\n"
           "    *bytes = s_sizes[file];\n"
           "    return s_files[file];\n"
           "}\n\n"
           "const u8 *ZonesMtlProgram(u32 kind, u32 *bytes) {\n"
           "    *bytes = kind ? sizeof s_vertex : sizeof s_pixel;\n"
           "    return kind ? s_vertex : s_pixel;\n"
           "}\n";
    return out;
}
