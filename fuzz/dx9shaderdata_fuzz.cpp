// The shader cache's reader of precompiled shader programs (material-file
// data) on arbitrary bytes.
//
// Input: the program as a material file holds it. A program the cache takes
// is interned again under the same id, and its shader is asked for on the
// software device: a vertex program may be refused, a pixel program always
// is (the default device offers no pixel shaders); nothing may read outside
// the program's bytes. A program it rejects gets the invalid id.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/gr/dx9/dx9vscache.h"
#include "fuzz/fuzz_support.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/user32.h"
#include "tests/platform/d3d9/d3d9_test_params.h"

namespace {

IDirect3DDevice9 *s_device;

void MakeDevice() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT { return DefWindowProcW(w, m, wp, lp); };
    wc.lpszClassName = u"FuzzDx9ShaderData";
    FUZZ_CHECK(RegisterClassW(&wc));
    HWND window = CreateWindowExW(0, u"FuzzDx9ShaderData", u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr,
                                  nullptr);
    FUZZ_CHECK(window);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    FUZZ_CHECK(d3d);
    D3DPRESENT_PARAMETERS params = D3d9TestWindowedParams(window, 8, 8);
    FUZZ_CHECK(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &s_device) ==
               D3D_OK);
}

// Seeds.
void PutProgram(fuzz::Bytes *out, const std::vector<uint32_t> &tokens, const std::vector<const char *> &names) {
    const uint32_t n = (uint32_t)names.size();
    const uint32_t tokensAt = 28, regsAt = tokensAt + 4 * (uint32_t)tokens.size(), tableAt = regsAt + 4 * n;
    fuzz::Bytes blob(tableAt + 4 * n);
    auto put = [&](uint32_t at, uint32_t v) { memcpy(&blob[at], &v, 4); };
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t nameAt = (uint32_t)blob.size();
        blob.insert(blob.end(), names[j], names[j] + strlen(names[j]) + 1);
        put(regsAt + 4 * j, j | 1u << 16);
        put(tableAt + 4 * j, nameAt - (tableAt + 4 * j));
    }
    while (blob.size() % 4)
        blob.push_back(0);
    put(4, (uint32_t)blob.size() - 8);
    put(8, (uint32_t)tokens.size());
    put(12, tokensAt - 12);
    put(16, n);
    put(20, regsAt - 20);
    put(24, tableAt - 24);
    memcpy(&blob[tokensAt], tokens.data(), 4 * tokens.size());
    fuzz::PutBytes(out, blob);
}

void WriteSeeds(const std::string &dir) {
    // dcl_position v0; m4x4 oPos, v0, c0; mov oD0, c4; end.
    const std::vector<uint32_t> vertex = {0xFFFE0101, 31, 0x80000000, 0x900F0000, 20, 0xC00F0000, 0x90E40000,
                                          0xA0E40000, 1,  0xD00F0000, 0xA0E40004, 0x0000FFFF};
    fuzz::Bytes seed;
    PutProgram(&seed, vertex, {"grWorldViewProj", "tint"});
    fuzz::WriteSeed(dir, "vertex_named", seed);
    // A comment and a def before the code.
    std::vector<uint32_t> commented = {0xFFFE0101, 0x0002FFFE, 0x41424344, 0x45464748,
                                       81,         0xA00F0005, 0x3F800000, 0, 0, 0x3F800000};
    commented.insert(commented.end(), vertex.begin() + 1, vertex.end());
    seed.clear();
    PutProgram(&seed, commented, {"grLightAmbient"});
    fuzz::WriteSeed(dir, "vertex_comment_def", seed);
    seed.clear();
    PutProgram(&seed, {0xFFFF0101, 0x0000FFFF}, {"wind"});
    fuzz::WriteSeed(dir, "pixel", seed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    MakeDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Bytes blob(data, data + size);
    ShaderCache *cache = IDxShaderCacheCreate(s_device);
    const uint32_t id = IDxShaderCacheAddShaderData(cache, blob.data(), (uint32_t)blob.size());
    if (id != DX9_SHADER_INVALID_ID) {
        FUZZ_CHECK(IDxShaderCacheAddShaderData(cache, blob.data(), (uint32_t)blob.size()) == id);
        const CArray<u32> *bindings = nullptr;
        // Taken, so its token offset is valid: the first token tells the kind.
        int32_t offset;
        memcpy(&offset, &blob[12], 4);
        uint32_t first;
        memcpy(&first, &blob[(size_t)(12 + (int64_t)offset)], 4);
        const bool pixel = (first >> 16) == 0xFFFF;
        if (pixel) {
            FUZZ_CHECK(!IDxShaderCacheGetPixelShader(cache, &bindings, id));
        } else {
            IDirect3DVertexShader9 *shader = IDxShaderCacheGetVertexShader(cache, &bindings, (int32_t)id, 0, 0, 0,
                                                                           nullptr, 0);
            FUZZ_CHECK(bindings && (shader || bindings->Count() % 2 == 0));
        }
        IDxShaderCacheReleaseShaderData(cache, id);
        IDxShaderCacheReleaseShaderData(cache, id);
    }
    IDxShaderCacheDestroy(cache);
    return 0;
}
