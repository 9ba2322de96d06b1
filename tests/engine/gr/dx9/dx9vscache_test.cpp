// The shader cache: generated shaders once per key, the simpler-key retry
// after refusals (injected, strict limits, literals at the bone palette),
// interned precompiled programs with their ids, references and binding
// lists, malformed program data, and pixel programs the device refuses.
#include "engine/gr/dx9/dx9decl.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/dx9/dx9vscache.h"
#include "engine/gr/dx9/dx9vsgen.h"
#include "base/rtl/log.h"
#include "tests/engine/gr/dx9/dx9vs_test_util.h"

#include <string>
#include <vector>

namespace {

constexpr u32 FVF_LIT = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr u32 FVF_SKINNED = DX9_FVF_XYZ_INDEX | D3DFVF_NORMAL | D3DFVF_TEX1;

struct NamedConstant {
    const char *name;
    u32 reg, count;
};

// A program in material-file form: header, tokens, register words, name
// table, names.
std::vector<u8> ProgramBlob(const std::vector<u32> &tokens, const std::vector<NamedConstant> &constants) {
    u32 n = (u32)constants.size();
    u32 tokensAt = 28, regsAt = tokensAt + 4 * (u32)tokens.size(), tableAt = regsAt + 4 * n;
    std::vector<u8> blob(tableAt + 4 * n);
    auto put = [&](u32 at, u32 v) { memcpy(&blob[at], &v, 4); };
    for (u32 j = 0; j < n; ++j) {
        u32 nameAt = (u32)blob.size();
        blob.insert(blob.end(), constants[j].name, constants[j].name + strlen(constants[j].name) + 1);
        put(regsAt + 4 * j, constants[j].reg | constants[j].count << 16);
        put(tableAt + 4 * j, nameAt - (tableAt + 4 * j));
    }
    while (blob.size() % 4)
        blob.push_back(0);
    put(4, (u32)blob.size() - 8);
    put(8, (u32)tokens.size());
    put(12, tokensAt - 12);
    put(16, n);
    put(20, regsAt - 20);
    put(24, tableAt - 24);
    memcpy(&blob[tokensAt], tokens.data(), 4 * tokens.size());
    return blob;
}

// A valid vertex program reading c0..c5: the generator's ambient program.
std::vector<u32> VertexTokens(u32 key = DX9_VSKEY_DIFFUSE | DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT) {
    CArray<u32> tokens, bindings;
    EXPECT_TRUE(IDxShaderGenGenerate(&tokens, &bindings, key, FVF_LIT, 0, nullptr, 0));
    return std::vector<u32>(tokens.begin(), tokens.end());
}

struct LogCount {
    static int s_count;
    static const char *s_text;
    static void Handler(int, const char16_t *text) {
        std::u16string s(text);
        std::u16string want(s_text, s_text + strlen(s_text));
        if (s.find(want) != std::u16string::npos)
            ++s_count;
    }
    explicit LogCount(const char *text) {
        s_count = 0;
        s_text = text;
        LogHandlerAdd(Handler);
    }
    ~LogCount() { LogHandlerRemove(Handler); }
    int Count() const { return s_count; }
};
int LogCount::s_count;
const char *LogCount::s_text;

bool HasId(const CArray<u32> *bindings, u32 id) {
    for (u32 i = 0; i + 1 < bindings->Count(); i += 2) {
        if ((*bindings)[i] == id)
            return true;
    }
    return false;
}

u32 s_materialIndex = 0;
u32 MaterialConstant(const char *name, u32) {
    return !strcmp(name, "tint") ? 3 : !strcmp(name, "wind") ? 9 : s_materialIndex++;
}

class Dx9VsCache : public Dx9VsDeviceTest {
protected:
    void SetUp() override {
        Dx9VsDeviceTest::SetUp();
        m_callbacks = g_dx9Callbacks.materialConstantRegister;
        g_dx9Callbacks.materialConstantRegister = MaterialConstant;
        m_cache = IDxShaderCacheCreate(m_device);
    }
    void TearDown() override {
        IDxShaderCacheDestroy(m_cache);
        g_dx9Callbacks.materialConstantRegister = m_callbacks;
        Dx9VsDeviceTest::TearDown();
    }
    IDirect3DVertexShader9 *Get(u32 key, u32 fvf, std::vector<u32> codes = {}, u32 bones = 0,
                                const CArray<u32> **bindings = nullptr) {
        const CArray<u32> *b = nullptr;
        IDirect3DVertexShader9 *shader = IDxShaderCacheGetVertexShader(m_cache, bindings ? bindings : &b, -1, key, fvf,
                                                                       (u32)codes.size(), codes.data(), bones);
        return shader;
    }
    u32 Add(const std::vector<u8> &blob) { return IDxShaderCacheAddShaderData(m_cache, blob.data(), (u32)blob.size()); }

    ShaderCache *m_cache = nullptr;
    u32 (*m_callbacks)(const char *, u32) = nullptr;
};

TEST_F(Dx9VsCache, GeneratedShadersAreMadeOncePerKey) {
    const CArray<u32> *first = nullptr, *again = nullptr, *other = nullptr;
    IDirect3DVertexShader9 *a = Get(DX9_VSKEY_DIFFUSE | IDxShaderKeyLights(1, 0), FVF_LIT, {0}, 0, &first);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(HasId(first, DX9_CONST_LIGHT_DIR_DIR0));
    EXPECT_EQ(Get(DX9_VSKEY_DIFFUSE | IDxShaderKeyLights(1, 0), FVF_LIT, {0}, 0, &again), a);
    EXPECT_EQ(again, first);
    IDirect3DVertexShader9 *b = Get(DX9_VSKEY_DIFFUSE | IDxShaderKeyLights(1, 0), FVF_LIT, {0x3B}, 0, &other);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(IDxShaderCacheVertexShaderCount(m_cache), 2u);
}

TEST_F(Dx9VsCache, RefusedKeysRetryWithSimplerKeys) {
    LogCount retries("Failed to create vertex shader, reducing complexity.");
    // Two injected refusals take away the point lights one at a time; the
    // directional light stays.
    D3d9ControlFailCall("CreateVertexShader", E_FAIL, 2);
    const CArray<u32> *bindings = nullptr;
    const u32 key = DX9_VSKEY_DIFFUSE | IDxShaderKeyLights(1, 2);
    IDirect3DVertexShader9 *shader = Get(key, FVF_LIT, {0}, 0, &bindings);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(retries.Count(), 2);
    EXPECT_FALSE(HasId(bindings, DX9_CONST_LIGHT_PT_POS0));
    EXPECT_TRUE(HasId(bindings, DX9_CONST_LIGHT_DIR_DIR0));
    // The entry keeps the reduced shader: no further attempt.
    EXPECT_EQ(Get(key, FVF_LIT, {0}), shader);
    EXPECT_EQ(retries.Count(), 2);
}

TEST_F(Dx9VsCache, StrictLimitsAndTheBonePaletteReduceTheKey) {
    // Every light, wrapped, dual, with N.E: far past vs_1_1's 128 slots.
    const u32 big = DX9_VSKEY_DIFFUSE | DX9_VSKEY_DUAL | DX9_VSKEY_NDOTE | DX9_VSKEY_WRAP | IDxShaderKeyLights(7, 7);
    const CArray<u32> *bindings = nullptr;
    ASSERT_NE(Get(big, FVF_LIT, {0}, 0, &bindings), nullptr);
    EXPECT_FALSE(HasId(bindings, DX9_CONST_LIGHT_PT_POS0 + 6));

    // Skinned with five transformed stages: the literals would reach c53,
    // so one point light goes and everything fits below the palette.
    D3d9ControlSetStrictShaders(false);
    const u32 skinned = DX9_VSKEY_DIFFUSE | DX9_VSKEY_DUAL | DX9_HAZE_DEPTH_HEIGHT << DX9_VSKEY_HAZE_SHIFT |
                        IDxShaderKeyLights(7, 7);
    ASSERT_NE(Get(skinned, FVF_SKINNED, std::vector<u32>(5, 0 | DX9_TEXGEN_TRANSFORM_2D), 4, &bindings), nullptr);
    EXPECT_FALSE(HasId(bindings, DX9_CONST_LIGHT_PT_POS0 + 6));
    EXPECT_TRUE(HasId(bindings, DX9_CONST_LIGHT_PT_POS0 + 5));
}

TEST_F(Dx9VsCache, GivesUpAfterTheSimplestKeyAndSaysSoOnce) {
    LogCount retries("Failed to create vertex shader, reducing complexity.");
    D3d9ControlFailCall("CreateVertexShader", E_FAIL, 1000);
    const u32 key = DX9_VSKEY_DIFFUSE | IDxShaderKeyLights(7, 7);
    const CArray<u32> *bindings = nullptr;
    EXPECT_EQ(Get(key, FVF_LIT, {0}, 0, &bindings), nullptr);
    // The first attempt and 7 + 7 + 1 simpler keys.
    EXPECT_EQ(retries.Count(), 16);
    EXPECT_EQ(bindings->Count(), 0u);
    EXPECT_EQ(Get(key, FVF_LIT, {0}), nullptr);
    EXPECT_EQ(retries.Count(), 16);
}

TEST_F(Dx9VsCache, PrecompiledProgramsAreInternedAndShared) {
    std::vector<u8> blob = ProgramBlob(VertexTokens(), {{"tint", 4, 1}, {"grWorldViewProj", 0, 4}, {"grLightAmbient", 5, 1}});
    u32 id = Add(blob);
    ASSERT_NE(id, DX9_SHADER_INVALID_ID);
    EXPECT_EQ(Add(blob), id);

    // One shader whatever the key, format and codes of the draw; bindings
    // sorted by id, material constants after the fixed ones.
    const CArray<u32> *bindings = nullptr;
    IDirect3DVertexShader9 *shader =
        IDxShaderCacheGetVertexShader(m_cache, &bindings, (i32)id, 0x1234, FVF_LIT, 1, std::vector<u32>{7}.data(), 4);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(IDxShaderCacheGetVertexShader(m_cache, &bindings, (i32)id, 0, FVF_SKINNED, 0, nullptr, 0), shader);
    std::vector<u32> pairs(bindings->begin(), bindings->end());
    EXPECT_EQ(pairs, (std::vector<u32>{DX9_CONST_WORLD_VIEW_PROJ, 0 | 4 << 16, DX9_CONST_LIGHT_AMBIENT, 5 | 1 << 16,
                                       DX9_CONST_FIXED_COUNT + 3, 4 | 1 << 16}));
    EXPECT_EQ(IDxShaderCacheVertexShaderCount(m_cache), 1u);

    // The shader stays until both owners released the program.
    IDxShaderCacheReleaseShaderData(m_cache, id);
    EXPECT_EQ(IDxShaderCacheVertexShaderCount(m_cache), 1u);
    IDxShaderCacheReleaseShaderData(m_cache, id);
    EXPECT_EQ(IDxShaderCacheVertexShaderCount(m_cache), 0u);

    // The freed id goes to the next new program, whose draw makes a new shader.
    std::vector<u8> other = ProgramBlob(VertexTokens(DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT), {{"grWorldViewProj", 0, 4}});
    u32 otherId = Add(other);
    EXPECT_EQ(otherId, id);
    EXPECT_NE(IDxShaderCacheGetVertexShader(m_cache, &bindings, (i32)otherId, 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(bindings->Count(), 2u);
    IDxShaderCacheReleaseShaderData(m_cache, otherId);
}

TEST_F(Dx9VsCache, ProgramsTheDeviceRefusesLeaveNoShader) {
    LogCount refused("Failed to create");
    // A precompiled vertex program is material data: a refusal is no crash.
    u32 vs = Add(ProgramBlob(VertexTokens(), {}));
    D3d9ControlFailCall("CreateVertexShader", E_FAIL, 1);
    const CArray<u32> *bindings = nullptr;
    EXPECT_EQ(IDxShaderCacheGetVertexShader(m_cache, &bindings, (i32)vs, 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(refused.Count(), 1);

    // A pixel program the device refuses (it writes no colour): the refusal is
    // remembered and the bindings are built once, never doubled.
    u32 ps = Add(ProgramBlob({0xFFFF0101, 0x0000FFFF}, {{"wind", 0, 1}}));
    ASSERT_NE(ps, DX9_SHADER_INVALID_ID);
    EXPECT_NE(ps, vs);
    EXPECT_EQ(IDxShaderCacheGetPixelShader(m_cache, &bindings, ps), nullptr);
    EXPECT_EQ(IDxShaderCacheGetPixelShader(m_cache, &bindings, ps), nullptr);
    EXPECT_EQ(bindings->Count(), 0u);
    EXPECT_EQ(refused.Count(), 2);
    IDxShaderCacheReleaseShaderData(m_cache, ps);
    IDxShaderCacheReleaseShaderData(m_cache, vs);
}

TEST_F(Dx9VsCache, PixelShadersAreMadeOnceWithTheirBindings) {
    // A second device (the default caps offer pixel shaders 1.1).
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS params = D3d9TestWindowedParams(m_window, 8, 8);
    IDirect3DDevice9 *device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
              D3D_OK);
    ShaderCache *cache = IDxShaderCacheCreate(device);
    std::vector<u8> blob = ProgramBlob({D3DPS_VERSION(1, 1), 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF},
                                    {{"wind", 0, 1}, {"grTime", 1, 1}});
    u32 id = IDxShaderCacheAddShaderData(cache, blob.data(), (u32)blob.size());
    const CArray<u32> *bindings = nullptr;
    IDirect3DPixelShader9 *shader = IDxShaderCacheGetPixelShader(cache, &bindings, id);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(IDxShaderCacheGetPixelShader(cache, &bindings, id), shader);
    std::vector<u32> pairs(bindings->begin(), bindings->end());
    EXPECT_EQ(pairs, (std::vector<u32>{DX9_CONST_TIME, 1 | 1 << 16, DX9_CONST_FIXED_COUNT + 9, 0 | 1 << 16}));
    IDxShaderCacheReleaseShaderData(cache, id);
    IDxShaderCacheDestroy(cache);
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
}

TEST_F(Dx9VsCache, MalformedProgramDataIsRejected) {
    const std::vector<u8> good = ProgramBlob(VertexTokens(), {{"tint", 4, 1}});
    auto with = [&](u32 at, u32 value) {
        std::vector<u8> b = good;
        memcpy(&b[at], &value, 4);
        return b;
    };
    const u32 tokenCount = (u32)VertexTokens().size();
    const struct {
        const char *what;
        std::vector<u8> blob;
    } cases[] = {
        {"shorter than its header", std::vector<u8>(good.begin(), good.begin() + 20)},
        {"size past the bytes", with(4, (u32)good.size())},
        {"no tokens", with(8, 0)},
        {"tokens past the end", with(8, tokenCount + 1000)},
        {"token offset before the start", with(12, (u32)-16)},
        {"unaligned token offset", with(12, 18)},
        {"register words past the end", with(20, 0x7FFFFFF0)},
        {"constant count past the end", with(16, 0x40000000)},
        {"name offset outside", with(28 + 4 * tokenCount + 4, 0x1000)},
        {"no end token", with(28 + 4 * (tokenCount - 1), 0)},
    };
    LogCount logged("malformed");
    for (const auto &c : cases)
        EXPECT_EQ(Add(c.blob), DX9_SHADER_INVALID_ID) << c.what;
    EXPECT_EQ(IDxShaderCacheAddShaderData(m_cache, nullptr, 100), DX9_SHADER_INVALID_ID);
    EXPECT_GE(logged.Count(), 1);
    u32 id = Add(good);
    EXPECT_NE(id, DX9_SHADER_INVALID_ID);
    IDxShaderCacheReleaseShaderData(m_cache, id);

    // Streams that a reader would follow past their end token are taken,
    // and the device refuses them without reading past the program: a
    // comment that jumps over the end, and a parameter-looking comment
    // after an instruction without parameters.
    std::vector<u32> tokens = VertexTokens();
    for (const auto &patch : {std::vector<u32>{0x7FFFFFFE}, std::vector<u32>{0, 0xFFFFFFFE}}) {
        std::vector<u32> bad = tokens;
        bad.insert(bad.begin() + 1, patch.begin(), patch.end());
        u32 badId = Add(ProgramBlob(bad, {}));
        ASSERT_NE(badId, DX9_SHADER_INVALID_ID);
        const CArray<u32> *bindings = nullptr;
        EXPECT_EQ(IDxShaderCacheGetVertexShader(m_cache, &bindings, (i32)badId, 0, 0, 0, nullptr, 0), nullptr);
        IDxShaderCacheReleaseShaderData(m_cache, badId);
    }
}

using Dx9VsCacheDeathTest = Dx9VsCache;

TEST_F(Dx9VsCacheDeathTest, TooManyTextureCodesAreACallersError) {
    std::vector<u32> codes(8, 0);
    EXPECT_DEATH(Get(0, FVF_LIT, codes), "texGenCount < arrsize");
}

} // namespace

namespace {

// Draws through a generated shader and the format's declaration, as a draw
// of the back end does, and reads the pixel in the middle of the screen.
class Dx9VsDraw : public Dx9VsCache {
protected:
    void SetUp() override {
        Dx9VsCache::SetUp();
        m_context.device = m_device;
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_ZENABLE, 0);
    }
    void TearDown() override {
        IDxReleaseVertexDeclarations(&m_context);
        Dx9VsCache::TearDown();
    }
    void SetConstant(const CArray<u32> *bindings, u32 id, const float *values) {
        for (u32 i = 0; i + 1 < bindings->Count(); i += 2) {
            if ((*bindings)[i] == id) {
                EXPECT_EQ(m_device->SetVertexShaderConstantF((*bindings)[i + 1] & 0xFFFF, values, (*bindings)[i + 1] >> 16),
                          D3D_OK);
            }
        }
    }
    // One triangle covering the screen, vertices of `stride` bytes.
    u32 DrawCenter(u32 fvf, IDirect3DVertexShader9 *shader, const void *vertices, u32 stride) {
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        IDxSetVertexFormat(&m_context, fvf);
        EXPECT_EQ(m_device->SetVertexShader(shader), D3D_OK);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, stride), D3D_OK);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        IDirect3DSurface9 *surface = nullptr;
        EXPECT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        u32 pixel;
        memcpy(&pixel, (const u8 *)locked.pBits + 4 * locked.Pitch + 4 * 4, 4);
        surface->UnlockRect();
        surface->Release();
        return pixel & 0xFFFFFF;
    }

    Dx9Context m_context{};
};

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(Dx9VsDraw, BlendIndexSelectsTheBoneThroughTheDeclaration) {
    struct Vertex {
        float x, y, z;
        u32 index;
        u32 color;
    };
    // Group 1 in every vertex: bone 1 keeps the triangle on screen, bones 0
    // and 2 move it away.
    const Vertex vertices[3] = {{-1, -1, 0.5f, 1, 0xFFFF0000}, {3, -1, 0.5f, 1, 0xFFFF0000}, {-1, 3, 0.5f, 1, 0xFFFF0000}};
    const u32 fvf = DX9_FVF_XYZ_INDEX | D3DFVF_DIFFUSE;
    const CArray<u32> *bindings = nullptr;
    IDirect3DVertexShader9 *shader = Get(DX9_VSKEY_DIFFUSE | DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT, fvf, {}, 3, &bindings);
    ASSERT_NE(shader, nullptr);
    float bones[3][12] = {{1, 0, 0, 50, 0, 1, 0, 0, 0, 0, 1, 0},
                          {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
                          {1, 0, 0, -50, 0, 1, 0, 0, 0, 0, 1, 0}};
    SetConstant(bindings, DX9_CONST_BONES, &bones[0][0]);
    SetConstant(bindings, DX9_CONST_VIEW_PROJ, IDENTITY);
    EXPECT_EQ(DrawCenter(fvf, shader, vertices, sizeof(Vertex)), 0xFF0000u);
}

TEST_F(Dx9VsDraw, PackedTangentFrameUnpacksToSignedVectors) {
    struct Vertex {
        float x, y, z;
        u32 normal, tangent, bitangent;
    };
    // Normal (1, 0, -1) packed as a colour: red 255, green 128, blue 0; the
    // stage writes it scaled and biased back into 0..1.
    const u32 n = 0xFFFF8000;
    const Vertex vertices[3] = {{-1, -1, 0.5f, n, 0, 0}, {3, -1, 0.5f, n, 0, 0}, {-1, 3, 0.5f, n, 0, 0}};
    const u32 fvf = D3DFVF_XYZ | D3DFVF_TANGENT_FRAME;
    const CArray<u32> *bindings = nullptr;
    IDirect3DVertexShader9 *shader = Get(DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT, fvf,
                                         {DX9_TEXGEN_SRC_NORMAL | DX9_TEXGEN_XYZ | DX9_TEXGEN_TO_COLOR}, 0, &bindings);
    ASSERT_NE(shader, nullptr);
    SetConstant(bindings, DX9_CONST_WORLD_VIEW_PROJ, IDENTITY);
    u32 pixel = DrawCenter(fvf, shader, vertices, sizeof(Vertex));
    EXPECT_EQ(pixel >> 16 & 0xFF, 255u);
    EXPECT_NEAR((double)(pixel >> 8 & 0xFF), 128.0, 1.0);
    EXPECT_EQ(pixel & 0xFF, 0u);
}

} // namespace
