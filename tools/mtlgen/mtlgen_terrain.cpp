// Writes the built-in terrain material files: "QMAT" version 4 files of a
// 'GRMT' chunk and a 'GRSN' chunk of fixed-function layers (rel fields count
// from the field itself), drawn over the tile atlas or the blended texture,
// the light map (colour the terrain colour, alpha the darkness) and, for
// shiny ground, the shiny texture and the cube map.
#include <cstring>

#include "tools/mtlgen/mtlgen.h"

namespace {

// File layer ops (the renderer maps 0 to load, 3 to add, 6 to blend by the
// layer's alpha).
constexpr uint32_t OP_LOAD = 0, OP_ADD = 3, OP_BLEND = 6;
// File layer flags: 0xC0 clamps u and v.
constexpr uint32_t CLAMP = 0xC0;

// Sampler states of the programs: address u and v (1, 2), magnification,
// minification and mip filters (5, 6, 7); clamp is 3, linear 2.
constexpr uint32_t SAMPLER_STATES = 1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7;
constexpr uint32_t CLAMP_MODE = 3, FILTER_LINEAR = 2;

// Pixel-shader 1.1 tokens.
constexpr uint32_t PS_1_1 = 0xFFFF0101;
constexpr uint32_t PS_MOV = 1, PS_MUL = 5, PS_LRP = 0x12, PS_TEX = 0x42, PS_DEF = 0x51, PS_END = 0xFFFF;
constexpr uint32_t R_TEMP = 0, R_INPUT = 1, R_CONST = 2, R_TEXTURE = 3;
constexpr uint32_t MASK_RGB = 0x7, MASK_A = 0x8, MASK_ALL = 0xF;
constexpr uint32_t SWZ_XYZW = 0xE4, SWZ_WWWW = 0xFF;

uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask) {
    return 0x80000000u | type << 28 | reg | mask << 16;
}
uint32_t Src(uint32_t type, uint32_t reg, uint32_t swizzle = SWZ_XYZW) {
    return 0x80000000u | type << 28 | reg | swizzle << 16;
}

// The ground's program: the first texture with the atlas layers blended over
// it by their alpha, times the vertex colour, which is white (the ground's
// draws carry no lights), then the light map (the last texture) blended over
// by its alpha, which is darkness toward the terrain colour; opaque.
std::vector<uint32_t> GroundProgram(uint32_t textures) {
    std::vector<uint32_t> t = {PS_1_1};
    const float one = 1.0f;
    uint32_t bits;
    memcpy(&bits, &one, 4);
    t.insert(t.end(), {PS_DEF, Dst(R_CONST, 7, MASK_ALL), bits, bits, bits, bits});
    for (uint32_t i = 0; i < textures; ++i)
        t.insert(t.end(), {PS_TEX, Dst(R_TEXTURE, i, MASK_ALL)});
    const uint32_t light = textures - 1;
    t.insert(t.end(), {PS_MOV, Dst(R_TEMP, 0, MASK_RGB), Src(R_TEXTURE, 0)});
    for (uint32_t i = 1; i < light; ++i)
        t.insert(t.end(), {PS_LRP, Dst(R_TEMP, 0, MASK_RGB), Src(R_TEXTURE, i, SWZ_WWWW), Src(R_TEXTURE, i),
                           Src(R_TEMP, 0)});
    t.insert(t.end(), {PS_MUL, Dst(R_TEMP, 0, MASK_RGB), Src(R_TEMP, 0), Src(R_INPUT, 0)});
    t.insert(t.end(), {PS_LRP, Dst(R_TEMP, 0, MASK_RGB), Src(R_TEXTURE, light, SWZ_WWWW), Src(R_TEXTURE, light),
                       Src(R_TEMP, 0)});
    t.insert(t.end(), {PS_MOV, Dst(R_TEMP, 0, MASK_A), Src(R_CONST, 7, SWZ_WWWW)});
    t.push_back(PS_END);
    return t;
}

struct Layer {
    uint32_t op, texture, coords, flags;
};

void Put(std::vector<uint8_t> &out, uint32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    memcpy(&out[at], &value, 4);
}

std::vector<uint8_t> File(uint32_t textures, uint32_t coordSets, uint32_t cubeTextures,
                          const std::vector<Layer> &layers, const std::vector<uint8_t> &dx9s = {}) {
    std::vector<uint8_t> out;
    Put(out, 0x54414D51); // "QMAT"
    Put(out, 4);
    Put(out, 0x544D5247); // 'GRMT'
    Put(out, 24);
    const uint8_t header[4] = {(uint8_t)coordSets, (uint8_t)textures, 0, 0x01};
    out.insert(out.end(), header, header + 4);
    Put(out, cubeTextures << 16); // flags 0, texture types
    for (int level = 0; level < 4; ++level)
        Put(out, (1u << textures) - 1);
    const size_t chunk = out.size();
    const uint32_t count = (uint32_t)layers.size();
    Put(out, 0x4E535247); // 'GRSN'
    Put(out, 4 + 20 + 20 * count);
    Put(out, count);
    const size_t fields = out.size();
    for (int i = 0; i < 5; ++i)
        Put(out, 0);
    for (int array = 0; array < 5; ++array) {
        const uint32_t at = (uint32_t)out.size();
        const uint32_t field = (uint32_t)(fields + 4 * array);
        const uint32_t rel = at - field;
        memcpy(&out[field], &rel, 4);
        for (const Layer &l : layers) {
            const uint32_t words[5] = {l.op, l.coords, 0xFFFFFFFF, l.flags, l.texture};
            Put(out, words[array]);
        }
    }
    (void)chunk;
    out.insert(out.end(), dx9s.begin(), dx9s.end());
    return out;
}

// Full detail: three atlas layers on coordinate sets 0..2, the light map on
// the chunk-wide set 3.
const std::vector<Layer> FULL_LAYERS = {
    {OP_LOAD, 0, 0, CLAMP}, {OP_BLEND, 1, 1, CLAMP}, {OP_BLEND, 2, 2, CLAMP}, {OP_BLEND, 3, 3, CLAMP}};

// Below full detail: the blended texture and the light map over it, both on
// the one coordinate set.
const std::vector<Layer> LOW_LAYERS = {{OP_LOAD, 0, 0, CLAMP}, {OP_BLEND, 1, 0, CLAMP}};

} // namespace

std::vector<std::vector<uint8_t>> MtlGenTerrainFiles() {
    const std::vector<Layer> &full = FULL_LAYERS, &low = LOW_LAYERS;
    // The light map alone over the base tile: how the ground is lit.
    const std::vector<Layer> lightFull = {{OP_LOAD, 0, 0, CLAMP}, {OP_BLEND, 3, 3, CLAMP}};
    const std::vector<Layer> &lightLow = low;
    // Shiny ground: the cube map added over the lit ground, the shiny
    // texture scaling it where it has one.
    std::vector<Layer> shinyFull = full, reflectFull = full;
    shinyFull.push_back({OP_BLEND, 4, 0, 0});
    shinyFull.push_back({OP_ADD, 5, 0, 0});
    reflectFull.push_back({OP_ADD, 4, 0, 0});
    std::vector<Layer> shinyLow = {{OP_LOAD, 1, 0, CLAMP}, {OP_BLEND, 2, 0, CLAMP}, {OP_BLEND, 0, 0, 0},
                                   {OP_ADD, 3, 0, 0}};
    std::vector<Layer> reflectLow = low;
    reflectLow.push_back({OP_ADD, 2, 0, 0});
    // With pixel shaders the ground is drawn by its program, else by the
    // layers; the program samples as the layers do: clamped, filtered
    // between texels and between levels (the device defaults would take the
    // nearest texel of the largest level and wrap).
    const std::vector<uint32_t> sampling = {SAMPLER_STATES, CLAMP_MODE, CLAMP_MODE, FILTER_LINEAR, FILTER_LINEAR,
                                            FILTER_LINEAR};
    const std::vector<uint8_t> fullProgram = MtlGenDx9sChunk(GroundProgram(4), 4, false, {0, 1, 2, 3}, sampling);
    const std::vector<uint8_t> lowProgram = MtlGenDx9sChunk(GroundProgram(2), 2, false, {0, 0}, sampling);
    // Maps of level 3 and on (the map flags' material variants) take the
    // second file of each pair, which draws the ground as the first does,
    // at the tiles' own colour under the light map: the light map carries
    // all of the ground's light (full on sunlit level ground), the ground
    // cover is darkened by the same light texture and never brightened, and
    // the shiny files, of which there is one form only, draw the tiles as
    // they are. A brighter ground would stand out against all three.
    return {
        File(4, 4, 0, full, fullProgram), File(4, 4, 0, full, fullProgram), File(4, 4, 0, lightFull),
        File(4, 4, 0, lightFull), File(2, 1, 0, low, lowProgram), File(2, 1, 0, low, lowProgram),
        File(2, 1, 0, lightLow),  File(2, 1, 0, lightLow),  File(6, 4, 0x20, shinyFull),
        File(5, 4, 0x10, reflectFull), File(4, 1, 0x8, shinyLow), File(3, 1, 0x4, reflectLow),
    };
}

std::string MtlGenTerrainSource() {
    std::string out =
        "// The built-in terrain material files. Generated by vx-mtlgen\n"
        "// (tools/mtlgen); regenerate rather than edit.\n"
        "#include \"engine/map/terrain/trnmtl.h\"\n\nnamespace {\n\n";
    const std::vector<std::vector<uint8_t>> files = MtlGenTerrainFiles();
    std::string names;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = "s_file" + std::to_string(i);
        MtlGenBytes(&out, name.c_str(), files[i]);
        names += (i ? ", " : "") + name;
    }
    out += "\nconst u8 *const s_files[TERRAIN_MTL_FILES] = {" + names + "};\n";
    out += "const u32 s_sizes[TERRAIN_MTL_FILES] = {";
    for (size_t i = 0; i < files.size(); ++i)
        out += (i ? ", " : "") + std::to_string(files[i].size());
    out += "};\n\n"
           "} // namespace\n\n"
           "const u8 *TerrainMtlBuiltinFile(u32 file, u32 *bytes) {\n"
           "    if (!(file < TERRAIN_MTL_FILES))\n"
           "        AssertFail(\"file < TERRAIN_MTL_FILES\", __FILE__, __LINE__);\n"
           "    *bytes = s_sizes[file];\n"
           "    return s_files[file];\n"
           "}\n";
    return out;
}
