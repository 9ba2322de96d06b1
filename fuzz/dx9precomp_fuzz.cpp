// The 'DX9S' chunk check of precompiled material shaders on arbitrary bytes:
// it never reads outside the bytes given, a chunk it takes keeps being taken
// with bytes after its declared end, and the technique choice on a taken
// chunk names one of its techniques or none, for every quality level and a
// range of device shader versions.
//
// Input: the chunk's bytes, its id first. Seeds: chunks written by the test
// builder (one and three techniques, constants, several stages).
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/gr/dx9/dx9precomp.h"
#include "fuzz/fuzz_support.h"
#include "tests/engine/gr/dx9/dx9s_builder.h"

namespace {

dx9s::Pass SeedPass(uint32_t stages) {
    dx9s::Pass pass;
    pass.renderList = {(1u << 27) | (1u << 19), 0, 5, 1};
    for (uint32_t i = 0; i < stages; ++i)
        pass.samplers.push_back(i % 2);
    pass.pixelShader = 0;
    pass.texCoords = {0, 0x100};
    pass.transforms = {0x101, 0xFFFFFFFF};
    pass.flags = 0x81;
    return pass;
}

void WriteSeeds(const std::string &dir) {
    dx9s::Chunk one;
    one.samplers.push_back({2, {(1u << 1) | (1u << 6), 3, 2}});
    one.samplers.push_back({5, {}});
    one.programs.push_back(dx9s::PixelProgram(0xFFFF0101, {"grModelColor", "glow"}));
    one.techniques.push_back({"high", 0x0101, 0x0101, {SeedPass(2)}});
    fuzz::WriteSeed(dir, "one_technique", dx9s::Build(one));

    dx9s::Chunk three = one;
    dx9s::Program vertex;
    vertex.tokens = {0xFFFE0101, 0x0000FFFF};
    vertex.registers = {0 | 4u << 16};
    vertex.names = {"grWorldViewProj"};
    three.programs.push_back(vertex);
    dx9s::Pass generated = SeedPass(7);
    dx9s::Pass precompiled = SeedPass(1);
    precompiled.vertexShader = 1;
    three.techniques = {{"h", 0x200, 0x101, {generated, precompiled}},
                        {"m", 0x104, 0x101, {precompiled}},
                        {"low", 0x101, 0x100, {SeedPass(0)}}};
    fuzz::WriteSeed(dir, "three_techniques", dx9s::Build(three));

    dx9s::Chunk empty;
    fuzz::WriteSeed(dir, "empty", dx9s::Build(empty));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // An exact copy, so that a read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    if (!IDxShaderBinaryValidate(bytes.empty() ? nullptr : bytes.data(), (u32)bytes.size()))
        return 0;

    uint32_t declared;
    memcpy(&declared, bytes.data() + 4, 4);
    FUZZ_CHECK(8ull + declared <= size);
    std::vector<uint8_t> longer(bytes);
    longer.resize(longer.size() + 16, 0xA5);
    FUZZ_CHECK(IDxShaderBinaryValidate(longer.data(), (u32)longer.size()));
    FUZZ_CHECK(IDxShaderBinaryValidate(bytes.data(), 8 + declared));

    uint32_t techniques;
    memcpy(&techniques, bytes.data() + 24, 4);
    const uint32_t limits[] = {0, 0x100, 0x101, 0x104, 0x200, 0xFFFF};
    for (uint32_t quality = 0; quality < 4; ++quality) {
        for (uint32_t ps : limits) {
            for (uint32_t vs : limits) {
                bool badName = false;
                int32_t chosen = IDxShaderBinaryChooseTechnique(bytes.data(), quality, ps, vs, &badName);
                FUZZ_CHECK(chosen >= -1 && (chosen < 0 || (uint32_t)chosen < techniques));
                FUZZ_CHECK(quality || chosen == -1);
                FUZZ_CHECK(!badName || chosen >= 0);
            }
        }
    }
    return 0;
}
