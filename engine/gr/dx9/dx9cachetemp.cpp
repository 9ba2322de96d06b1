// TEMPORARY stand-in for the shader cache and vertex formats until their
// module is joined: programs are kept per id with a reference count,
// precompiled programs are created on the device, generated ones are not
// made. Delete this file when dx9vscache.cpp and dx9decl.cpp arrive.

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mem.h"
#include "engine/gr/dx9/dx9decl.h"
#include "engine/gr/dx9/dx9vscache.h"

// Keeps shader programs in a table indexed by id, with a reference count for each. Adding data
// copies the blob and returns the id; the first Get call for that id makes the Direct3D shader
// from the tokens inside the blob and keeps it for later calls. Releasing the last reference frees
// the program and empties its slot, and destroying the cache frees what is left. The device passed
// at creation makes all the shaders.
struct ShaderCacheProgram {
    u32 refs;
    CArray<u32> blob{64};
    CArray<u32> bindings{64};
    IDirect3DVertexShader9 *vertexShader;
    IDirect3DPixelShader9 *pixelShader;
    bool refused;
};

struct ShaderCache {
    IDirect3DDevice9 *device;
    CArray<ShaderCacheProgram *> programs{16};
};

namespace {

// The signed word at byte 12 is an offset counted from its own position: a value of 20 puts the
// tokens at byte 12 + 20 = 32 of the blob.
const u32 *Tokens(ShaderCacheProgram *program) {
    const u8 *base = reinterpret_cast<const u8 *>(program->blob.m_data);
    i32 rel;
    MemCopy(&rel, base + 12, 4);
    return reinterpret_cast<const u32 *>(base + 12 + rel);
}

} // namespace

ShaderCache *IDxShaderCacheCreate(IDirect3DDevice9 *device) {
    ShaderCache *cache = new ShaderCache();
    cache->device = device;
    return cache;
}

void IDxShaderCacheDestroy(ShaderCache *cache) {
    for (ShaderCacheProgram *program : cache->programs) {
        if (!program)
            continue;
        if (program->vertexShader)
            program->vertexShader->Release();
        if (program->pixelShader)
            program->pixelShader->Release();
        delete program;
    }
    delete cache;
}

u32 IDxShaderCacheAddShaderData(ShaderCache *cache, const void *data, u32 bytes) {
    // The parentheses value-initialize the struct, so both shader pointers start null and refused
    // starts false.
    ShaderCacheProgram *program = new ShaderCacheProgram();
    program->refs = 1;
    // Rounded up to whole words: 10 bytes take (10 + 3) / 4 = 3 words.
    ArraySetCount(program->blob, (bytes + 3) / 4);
    MemCopy(program->blob.m_data, data, bytes);
    return ArrayAdd(cache->programs, program);
}

void IDxShaderCacheReleaseShaderData(ShaderCache *cache, u32 id) {
    ShaderCacheProgram *program = cache->programs[id];
    ASSERT(program && program->refs);
    if (--program->refs)
        return;
    if (program->vertexShader)
        program->vertexShader->Release();
    if (program->pixelShader)
        program->pixelShader->Release();
    delete program;
    // The slot stays as null instead of being removed, since the other ids are indexes into the
    // same array.
    cache->programs[id] = nullptr;
}

IDirect3DVertexShader9 *IDxShaderCacheGetVertexShader(ShaderCache *cache, const CArray<u32> **bindings, i32 vsIndex,
                                                      u32, u32, u32, const u32 *, u32) {
    if (vsIndex < 0)
        return nullptr;
    ShaderCacheProgram *program = cache->programs[(u32)vsIndex];
    *bindings = &program->bindings;
    // refused remembers a failed creation, so the device is not asked again and later calls return
    // null at once.
    if (!program->vertexShader && !program->refused &&
        FAILED(cache->device->CreateVertexShader(Tokens(program), &program->vertexShader)))
        program->refused = true;
    return program->vertexShader;
}

IDirect3DPixelShader9 *IDxShaderCacheGetPixelShader(ShaderCache *cache, const CArray<u32> **bindings,
                                                    u32 pixelShaderId) {
    ShaderCacheProgram *program = cache->programs[pixelShaderId];
    *bindings = &program->bindings;
    if (!program->pixelShader && !program->refused &&
        FAILED(cache->device->CreatePixelShader(Tokens(program), &program->pixelShader)))
        program->refused = true;
    return program->pixelShader;
}

void IDxSetVertexFormat(Dx9Context *, u32) {
}
