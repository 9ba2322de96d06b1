// The shader cache: interned precompiled programs, vertex shaders by key
// (generated ones retried with simpler keys when the device refuses them),
// pixel shaders on first use.
#include "engine/gr/dx9/dx9vscache.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/dx9/dx9state.h"
#include "engine/gr/dx9/dx9vsgen.h"
#include "engine/gr/dx9/dx9vsgenint.h"
#include "engine/gr/grint.h"

#include <cstring>

namespace {

// Header of a program as a material file holds it.
constexpr u32 PROGRAM_HEADER_BYTES = 28;

// Two shapes share this key: a precompiled program sets only vsIndex and leaves the rest zero,
// while a generated shader has vsIndex -1 and fills the other fields. A precompiled program
// therefore has one entry, whatever key or vertex format the caller passes.
struct ShaderCacheKey {
    u32 key;
    u32 fvf;
    i32 vsIndex;
    u32 texGenCount;
    u32 texGen[8];
};

// XOR ignores order, so texGen {1, 2} and {2, 1} hash alike, and equal values cancel out. KeyEqual
// tells such keys apart.
u32 KeyHash(const ShaderCacheKey &k) {
    u32 h = (u32)k.vsIndex ^ k.fvf ^ k.key;
    for (u32 i = 0; i < k.texGenCount; ++i)
        h ^= k.texGen[i];
    return h;
}

bool KeyEqual(const ShaderCacheKey &a, const ShaderCacheKey &b) {
    if (a.key != b.key || a.fvf != b.fvf || a.vsIndex != b.vsIndex || a.texGenCount != b.texGenCount)
        return false;
    // The counts are equal by now, so one bound serves both arrays; slots past the count take no
    // part.
    for (u32 i = 0; i < a.texGenCount; ++i) {
        if (a.texGen[i] != b.texGen[i])
            return false;
    }
    return true;
}

// An entry may hold a null shader: it then records that creation failed. The loops that delete the
// head until none is left rely on an entry's destruction unlinking it from the hash and the
// variants list.
struct ShaderCacheEntry {
    ShaderCacheKey key;
    CArray<u32> bindings{64};
    IDirect3DVertexShader9 *shader = nullptr;
    CHashLink link;
    CLink variantLink;

    ~ShaderCacheEntry() {
        if (shader)
            shader->Release();
    }
};

// One interned program.
class ShaderData {
public:
    // The count must be zero by now. A probe that was never handed out has zero from the start,
    // and cache destruction clears the count by force.
    virtual ~ShaderData() {
        if (m_refCount)
            AssertFail("!m_refCount", __FILE__, __LINE__);
        MEM_FREE(blob);
    }

    // The program's fields, read from its copy (validated when interned).
    u32 TokenCount() const { return Word(8); }
    // Offsets are signed and relative to the field that holds them: a value of 16 in the field at
    // 12 puts the tokens at byte 28, right behind the header.
    const u32 *Tokens() const { return (const u32 *)(blob + 12 + (i32)Word(12)); }
    u32 ConstantCount() const { return Word(16); }
    const u32 *Registers() const { return (const u32 *)(blob + 20 + (i32)Word(20)); }
    // Two relative hops: the field at 24 leads to a table of words, and each word leads to its
    // name from its own position. With 20 in the field the table starts at 44; entry 1 is at 48,
    // and a 12 there puts the name at 60.
    const char *Name(u32 j) const {
        u32 entry = 24 + (u32)(i32)Word(24) + 4 * j;
        return (const char *)(blob + entry + (i32)Word(entry));
    }

    u32 m_refCount = 0;
    u8 *blob = nullptr;
    // Index into the cache's m_shaderData; it is handed out again after the last release.
    u32 id = 0;
    u32 isPixelShader = 0;
    CHashLink link;

private:
    u32 Word(u32 offset) const {
        u32 w;
        memcpy(&w, blob + offset, 4);
        return w;
    }
};

class PixelShaderData : public ShaderData {
public:
    ~PixelShaderData() override {
        if (shader)
            shader->Release();
    }
    // Filled only once the device has accepted the program, so it stays empty after a refusal.
    CArray<u32> bindings{64};
    IDirect3DPixelShader9 *shader = nullptr;
    // The device refused the program; it is not tried again.
    bool refused = false;
};

// The list ties cache entries to the program they were built from, so that they can go with it.
class VertexShaderData : public ShaderData {
public:
    CListDecl<ShaderCacheEntry, &ShaderCacheEntry::variantLink> variants;
};

} // namespace

// Vertex and pixel programs share one id space in m_shaderData but are interned in separate
// tables. A released id leaves a null slot there, and its number waits in freeIds.
struct ShaderCache {
    // Scratch output of the shader generator, reused for each generated shader.
    CArray<u32> tokens{64};
    IDirect3DDevice9 *device = nullptr;
    CHashDecl<ShaderCacheEntry, &ShaderCacheEntry::link> entries;
    CArray<ShaderData *> m_shaderData{64};
    CArray<u32> freeIds{64};
    CHashDecl<ShaderData, &ShaderData::link> pixelData;
    CHashDecl<ShaderData, &ShaderData::link> vertexData;
};

namespace {

u32 ReadWord(const u8 *p) {
    u32 w;
    memcpy(&w, p, 4);
    return w;
}

// Offset of a region of `bytes` bytes that a field at `field` points to
// (relative offset `rel`), when it lies within [0, limit).
bool Region(u32 field, u32 rel, u64 bytes, u32 limit, u32 *at) {
    // The sum is done in 64 bits, so a negative or huge offset cannot wrap back into range: field
    // 12 with offset -16 gives -4 and is refused. The start must also be a multiple of 4, as the
    // regions are read as words.
    i64 start = (i64)field + (i64)(i32)rel;
    if (start < 0 || (start & 3) || (u64)start + bytes > limit)
        return false;
    *at = (u32)start;
    return true;
}

// Tokens past a program's own that no reader of a token stream can skip
// over: the longest comment (0x7FFF tokens and its own) plus the longest
// instruction.
constexpr u32 TOKEN_GUARD = 0x8000 + 16;

// The device reads a program up to its end token without knowing its
// length, so it is given a copy followed by end tokens: however a malformed
// stream is read, the reading stops inside the copy.
template <class CREATE>
HRESULT CreateGuarded(const ShaderData &data, CREATE create) {
    CArray<u32> guarded;
    ArrayAddRange(guarded, data.Tokens(), data.TokenCount());
    u32 *guard = ArrayAddCount(guarded, TOKEN_GUARD);
    for (u32 i = 0; i < TOKEN_GUARD; ++i)
        guard[i] = VS_END_TOKEN;
    return create((const DWORD *)guarded.m_data);
}

// Checks a program's layout inside its bytes: every field, token, register
// word and name lies within the copy the cache makes (8 + size bytes).
bool ProgramFits(const u8 *p, u32 bytes) {
    // This test comes first so that bytes - 8 below cannot wrap. With 100 bytes given, the size
    // field may then run from 20 to 92.
    if (bytes < PROGRAM_HEADER_BYTES)
        return false;
    u32 size = ReadWord(p + 4);
    if (size > bytes - 8 || size + 8 < PROGRAM_HEADER_BYTES)
        return false;
    u32 limit = size + 8;
    u32 tokenCount = ReadWord(p + 8);
    u32 constantCount = ReadWord(p + 16);
    u32 tokens, registers, names;
    // The 4ull factor keeps the byte count in 64 bits; a count of 0x40000000 would otherwise come
    // out as 0 bytes and pass. No constants is valid, no tokens is not.
    if (!tokenCount || !Region(12, ReadWord(p + 12), 4ull * tokenCount, limit, &tokens) ||
        !Region(20, ReadWord(p + 20), 4ull * constantCount, limit, &registers) ||
        !Region(24, ReadWord(p + 24), 4ull * constantCount, limit, &names))
        return false;
    // The terminator has to lie inside the copy too, because the names are later read with strlen
    // and strcmp.
    for (u32 j = 0; j < constantCount; ++j) {
        u32 entry = names + 4 * j;
        i64 name = (i64)entry + (i64)(i32)ReadWord(p + entry);
        if (name < 0 || name >= limit || !memchr(p + name, 0, limit - (u32)name))
            return false;
    }
    // A program ends with its end token.
    return ReadWord(p + tokens + 4 * (tokenCount - 1)) == VS_END_TOKEN;
}

// Content hash: token bytes, register words, then the characters of every
// name, as one run.
u32 ContentHash(const ShaderData &data) {
    // Offsets are left out, so two programs that differ only in layout hash alike. The names run
    // together without separators: "ab", "c" and "a", "bc" also collide, and ContentEqual
    // separates them.
    CArray<u8> bytes;
    ArrayAddRange(bytes, (const u8 *)data.Tokens(), 4 * data.TokenCount());
    ArrayAddRange(bytes, (const u8 *)data.Registers(), 4 * data.ConstantCount());
    for (u32 j = 0; j < data.ConstantCount(); ++j) {
        const char *name = data.Name(j);
        ArrayAddRange(bytes, (const u8 *)name, (u32)strlen(name));
    }
    return HashBytes(bytes.m_data, bytes.Count());
}

// The counts are compared first because the lengths of both memcmp calls and the name loop are
// taken from `a` alone.
bool ContentEqual(const ShaderData &a, const ShaderData &b) {
    if (a.TokenCount() != b.TokenCount() || a.ConstantCount() != b.ConstantCount())
        return false;
    if (memcmp(a.Tokens(), b.Tokens(), 4 * a.TokenCount()) ||
        memcmp(a.Registers(), b.Registers(), 4 * a.ConstantCount()))
        return false;
    for (u32 j = 0; j < a.ConstantCount(); ++j) {
        if (strcmp(a.Name(j), b.Name(j)))
            return false;
    }
    return true;
}

// Even slots hold ids and odd slots their register words, which move together: {59, r1, 3, r2}
// becomes {3, r2, 59, r1}. Pairs with equal ids may end up in either order.
void SortPairs(CArray<u32> &pairs) {
    u32 n = pairs.Count() / 2;
    if (n < 2)
        return;
    // In-place quicksort of the pairs by id, with an explicit stack of ranges.
    struct Range {
        // Signed, because j can end one below lo, which is -1 for a range that starts at 0.
        i32 lo, hi;
    };
    CArray<Range> stack;
    ArrayAdd(stack, Range{0, (i32)n - 1});
    u32 *p = pairs.m_data;
    while (stack.Count()) {
        Range r = stack.Top();
        ArrayTruncate(stack, stack.Count() - 1);
        if (r.lo >= r.hi)
            continue;
        u32 pivot = p[2 * ((r.lo + r.hi) / 2)];
        i32 i = r.lo, j = r.hi;
        while (i <= j) {
            // Neither scan needs a bounds check: the pivot value stops the first pass, and the
            // elements already swapped stop the later ones.
            while (p[2 * i] < pivot)
                ++i;
            while (p[2 * j] > pivot)
                --j;
            // Equality counts as well: the element is swapped with itself and both indices move
            // on, which ends the loop.
            if (i <= j) {
                u32 a0 = p[2 * i], a1 = p[2 * i + 1];
                p[2 * i] = p[2 * j], p[2 * i + 1] = p[2 * j + 1];
                p[2 * j] = a0, p[2 * j + 1] = a1;
                ++i, --j;
            }
        }
        ArrayAdd(stack, Range{r.lo, j});
        ArrayAdd(stack, Range{i, r.hi});
    }
}

// The binding list of a precompiled program: fixed ids by name, material
// constants as 54 + their registry index.
void BuildBindings(const ShaderData &data, CArray<u32> &bindings) {
    ArrayClear(bindings);
    for (u32 j = 0; j < data.ConstantCount(); ++j) {
        const char *name = data.Name(j);
        u32 reg = data.Registers()[j];
        u32 id = IDxShaderFindFixedConstant(name);
        // DX9_CONST_FIXED_COUNT doubles as the "not found" answer and as the base of the material
        // ids, so registry index 5 becomes 59. Without the callback the index is 0.
        if (id == DX9_CONST_FIXED_COUNT) {
            u32 index = g_dx9Callbacks.materialConstantRegister
                            ? g_dx9Callbacks.materialConstantRegister(name, reg >> 16)
                            : 0;
            id = DX9_CONST_FIXED_COUNT + index;
        }
        ArrayAdd(bindings, id);
        ArrayAdd(bindings, reg);
    }
    SortPairs(bindings);
}

// Asserts on an id that was never handed out as well as on one whose slot was emptied by its last
// release.
ShaderData *DataAt(ShaderCache *cache, u32 id) {
    if (id >= cache->m_shaderData.Count())
        AssertFail("index < m_count", __FILE__, __LINE__);
    ShaderData *data = cache->m_shaderData[id];
    if (!data)
        AssertFail("ptr", __FILE__, __LINE__);
    return data;
}

// The simpler key tried after a refusal, or false when there is none.
bool ReduceKey(u32 *key) {
    // Each call takes one step: the PT field counts down to zero, then the DIR field, and haze
    // goes last. A key with PT 2, DIR 1 and haze on thus has four simpler keys to try.
    if (*key & DX9_VSKEY_PT_MASK) {
        *key -= 1u << DX9_VSKEY_PT_SHIFT;
        return true;
    }
    if (*key & DX9_VSKEY_DIR_MASK) {
        *key -= 1;
        return true;
    }
    if (((*key & DX9_VSKEY_HAZE_MASK) >> DX9_VSKEY_HAZE_SHIFT) != DX9_HAZE_NONE) {
        *key = (*key & ~0x7Fu) | 0x80u;
        return true;
    }
    return false;
}

} // namespace

ShaderCache *IDxShaderCacheCreate(IDirect3DDevice9 *device) {
    ShaderCache *cache = new ShaderCache;
    // Stored without AddRef, so the device has to outlive the cache.
    cache->device = device;
    return cache;
}

void IDxShaderCacheDestroy(ShaderCache *cache) {
    if (!cache)
        return;
    // Entries go before the programs, so the variants lists are already empty when their owners
    // are deleted.
    while (ShaderCacheEntry *entry = cache->entries.Head())
        delete entry;
    for (auto *table : {&cache->pixelData, &cache->vertexData}) {
        while (ShaderData *data = table->Head()) {
            // References may still be held here; clearing the count satisfies the destructor's
            // assertion.
            data->m_refCount = 0;
            delete data;
        }
    }
    delete cache;
}

// Each successful call adds one reference and needs its own release. Adding equal content twice
// gives the same id with a count of 2.
u32 IDxShaderCacheAddShaderData(ShaderCache *cache, const void *program, u32 bytes) {
    const u8 *p = (const u8 *)program;
    if (!p || !ProgramFits(p, bytes)) {
        LOG_MSG_ONCE(2, "Shader program data is malformed; the material's shader is not used.");
        return DX9_SHADER_INVALID_ID;
    }
    // The copy's length comes from the program's size field, not from `bytes`, so anything behind
    // the program is dropped.
    u32 copyBytes = ReadWord(p + 4) + 8;
    u8 *blob = (u8 *)MEM_ALLOC(copyBytes, 0);
    memcpy(blob, p, copyBytes);
    u32 first;
    // The first token is the Direct3D version token, whose upper half is 0xFFFF for pixel shaders,
    // as in 0xFFFF0200 for ps_2_0. ProgramFits has made sure there is at least one token.
    memcpy(&first, blob + 12 + (i32)ReadWord(blob + 12), 4);
    bool pixel = (first >> 16) == 0xFFFF;

    // The probe owns the blob from here on, so deleting it as a duplicate also frees the copy.
    ShaderData *probe = pixel ? (ShaderData *)new PixelShaderData : (ShaderData *)new VertexShaderData;
    probe->blob = blob;
    probe->isPixelShader = pixel ? 1 : 0;
    u32 hash = ContentHash(*probe);
    auto &table = pixel ? cache->pixelData : cache->vertexData;
    ShaderData *data = table.HashFind(hash, [&](const ShaderData *d) { return ContentEqual(*d, *probe); });
    if (data) {
        delete probe;
    } else {
        data = probe;
        u32 id;
        if (cache->freeIds.Count()) {
            id = cache->freeIds.Top();
            ArrayTruncate(cache->freeIds, cache->freeIds.Count() - 1);
        } else {
            id = cache->m_shaderData.Count();
        }
        // A new id adds one slot; a recycled id already has its slot, and the loop does not run.
        while (cache->m_shaderData.Count() <= id)
            ArrayAdd(cache->m_shaderData, (ShaderData *)nullptr);
        data->id = id;
        cache->m_shaderData[id] = data;
        table.HashAdd(data, hash);
    }
    __atomic_add_fetch(&data->m_refCount, 1, __ATOMIC_SEQ_CST);
    return data->id;
}

void IDxShaderCacheReleaseShaderData(ShaderCache *cache, u32 id) {
    ShaderData *data = DataAt(cache, id);
    // On the last reference the slot is emptied and the id recycled before the program itself
    // goes.
    if (data->m_refCount == 1) {
        cache->m_shaderData[id] = nullptr;
        ArrayAdd(cache->freeIds, id);
        if (!data->isPixelShader) {
            VertexShaderData *vertex = static_cast<VertexShaderData *>(data);
            // Entries are found by id, so one left behind would give the old shader to the next
            // program that gets this id. Binding lists handed out for these entries end here too.
            while (ShaderCacheEntry *entry = vertex->variants.Head())
                delete entry;
        }
    }
    u32 prevCount = __atomic_fetch_sub(&data->m_refCount, 1, __ATOMIC_SEQ_CST);
    if (!prevCount)
        AssertFail("prevCount", __FILE__, __LINE__);
    if (prevCount == 1)
        delete data;
}

// The answered binding list lives inside the cache entry and is valid as long as the entry is. A
// null shader is a regular result.
IDirect3DVertexShader9 *IDxShaderCacheGetVertexShader(ShaderCache *cache, const CArray<u32> **bindings, i32 vsIndex,
                                                      u32 key, u32 fvf, u32 texGenCount, const u32 *texGen,
                                                      u32 boneCount) {
    ShaderCacheKey k = {};
    k.vsIndex = vsIndex;
    if (vsIndex < 0) {
        // Any negative index means "generate" and is stored as -1, so that -1 and -5 find the same
        // entry.
        k.vsIndex = -1;
        if (texGenCount >= marrsize(ShaderCacheKey, texGen))
            AssertFail("texGenCount < arrsize(key.texGen)", __FILE__, __LINE__);
        k.key = key;
        k.fvf = fvf;
        k.texGenCount = texGenCount;
        for (u32 i = 0; i < texGenCount; ++i)
            k.texGen[i] = texGen[i];
    }
    u32 hash = KeyHash(k);
    ShaderCacheEntry *entry =
        cache->entries.HashFind(hash, [&](const ShaderCacheEntry *e) { return KeyEqual(e->key, k); });
    if (entry) {
        *bindings = &entry->bindings;
        return entry->shader;
    }
    entry = new ShaderCacheEntry;
    entry->key = k;
    // Added before creation is tried, so a failure is remembered as well and later lookups do not
    // repeat it.
    cache->entries.HashAdd(entry, hash);
    *bindings = &entry->bindings;

    if (vsIndex >= 0) {
        if ((u32)vsIndex >= cache->m_shaderData.Count())
            AssertFail("index < m_count", __FILE__, __LINE__);
        ShaderData *data = cache->m_shaderData[(u32)vsIndex];
        if (!data)
            AssertFail("data", __FILE__, __LINE__);
        if (data->isPixelShader)
            AssertFail("!vsData->isPixelShader", __FILE__, __LINE__);
        if (data->id != (u32)vsIndex)
            AssertFail("data->id == vertexShaderId", __FILE__, __LINE__);
        static_cast<VertexShaderData *>(data)->variants.ListAddTail(entry);
        BuildBindings(*data, entry->bindings);
        // The program is material data: one the device refuses leaves the
        // entry without a shader, and the material falls back to its stages.
        HRESULT result = CreateGuarded(*data, [&](const DWORD *tokens) {
            return cache->device->CreateVertexShader(tokens, &entry->shader);
        });
        if (FAILED(result)) {
            // Keeps the entry's destructor from releasing whatever a failed call may have left in
            // the pointer.
            entry->shader = nullptr;
            LOG_MSG_ONCE(2, "Failed to create precompiled vertex shader %u.", (u32)vsIndex);
        }
        return entry->shader;
    }

    // Only this copy is simplified. The entry keeps the key that was asked for, so the next
    // request finds the reduced shader at once.
    u32 tryKey = key;
    for (;;) {
        // Drops what a refused attempt wrote, so the bindings match the shader that is finally
        // kept.
        ArrayClear(entry->bindings);
        bool generated = IDxShaderGenGenerate(&cache->tokens, &entry->bindings, tryKey, fvf, texGenCount, texGen,
                                              boneCount);
        if (generated && !FAILED(cache->device->CreateVertexShader((const DWORD *)cache->tokens.m_data,
                                                                   &entry->shader)))
            break;
        entry->shader = nullptr;
        LogMsg(2, "Failed to create vertex shader, reducing complexity.\n");
        if (!ReduceKey(&tryKey)) {
            ArrayClear(entry->bindings);
            LOG_MSG_ONCE(2, "No vertex shader for key 0x%x, format 0x%x; its draws are skipped.", key, fvf);
            break;
        }
    }
    return entry->shader;
}

IDirect3DPixelShader9 *IDxShaderCacheGetPixelShader(ShaderCache *cache, const CArray<u32> **bindings,
                                                    u32 pixelShaderId) {
    if (pixelShaderId >= cache->m_shaderData.Count())
        AssertFail("pixelShaderId < m_shaderData.Count()", __FILE__, __LINE__);
    ShaderData *data = cache->m_shaderData[pixelShaderId];
    if (!data || data->id != pixelShaderId)
        AssertFail("ptr->id == pixelShaderId", __FILE__, __LINE__);
    if (!data->isPixelShader)
        AssertFail("ptr->isPixelShader", __FILE__, __LINE__);
    PixelShaderData *pixel = static_cast<PixelShaderData *>(data);
    // The device is asked at most once per program: success leaves a shader, failure sets
    // `refused`, and later calls answer null with an empty binding list.
    if (!pixel->shader && !pixel->refused) {
        HRESULT result = CreateGuarded(*pixel, [&](const DWORD *tokens) {
            return cache->device->CreatePixelShader(tokens, &pixel->shader);
        });
        if (FAILED(result)) {
            pixel->shader = nullptr;
            pixel->refused = true;
            LOG_MSG_ONCE(2, "Failed to create pixel shader %u.", pixelShaderId);
        } else {
            BuildBindings(*pixel, pixel->bindings);
        }
    }
    *bindings = &pixel->bindings;
    return pixel->shader;
}

u32 IDxShaderCacheVertexShaderCount(const ShaderCache *cache) {
    u32 count = 0;
    // Entries without a shader are skipped, so failed keys do not count; pixel shaders are not in
    // this table.
    for (ShaderCacheEntry *entry = cache->entries.Head(); entry; entry = cache->entries.Next(entry)) {
        if (entry->shader)
            ++count;
    }
    return count;
}
