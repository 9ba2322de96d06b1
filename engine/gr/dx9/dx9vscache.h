// The shader cache owns every Direct3D shader object of a device context:
// - it interns the precompiled programs that material files bring: equal
//   programs share one record and one id, with a reference count;
// - it hands out the vertex shader of a draw: the material's precompiled one,
//   or one generated (dx9vsgen.h) for the draw's key, each created at most
//   once and kept; a generated program the device refuses is retried with a
//   simpler key;
// - it hands out precompiled pixel shaders, created on first use.
// With every shader comes its binding list, pairs {constant id, first
// register | register count << 16}, which tells the per-draw set-up which
// constant goes into which register.
//
// One cache per device context, on the thread that runs the back end's
// command records.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "platform/d3d9/d3d9.h"

struct ShaderCache;

// An id that names no program.
constexpr u32 DX9_SHADER_INVALID_ID = 0xFFFFFFFF;

// An empty cache for the device (no reference is taken on it).
ShaderCache *IDxShaderCacheCreate(IDirect3DDevice9 *device);
// Releases every shader and program record, then the cache. Material shader
// objects release their programs first.
void IDxShaderCacheDestroy(ShaderCache *cache);

// Interns a precompiled program as a material file holds it (bytes of data
// readable):
//   u32 reserved; u32 size (bytes after the first 8); u32 tokenCount;
//   i32 offset of the tokens, from this field; u32 constant count;
//   i32 offset of the register words, from this field; i32 offset of the
//   name table, from this field, whose entries are i32 offsets (each from the
//   entry itself) of zero-terminated constant names.
// A pixel program has 0xFFFF in the high half of its first token. Returns
// its id with one more reference; DX9_SHADER_INVALID_ID (logged) for data
// whose sizes, offsets, names or token stream do not fit in the blob.
u32 IDxShaderCacheAddShaderData(ShaderCache *cache, const void *data, u32 bytes);
// Drops one reference; the last one frees the id for reuse (the most
// recently freed first) and destroys the vertex shaders made from it.
void IDxShaderCacheReleaseShaderData(ShaderCache *cache, u32 id);

// The vertex shader of a draw, and its binding list in *bindings. vsIndex is
// a precompiled vertex program's id, or -1 for a generated shader from key,
// fvf and the texGenCount (at most 7) texture codes; boneCount is the bone
// palette's size. A precompiled program has one shader whatever the other
// arguments. Null (the draw is skipped) when the device refuses a
// precompiled program, or refuses even the simplest key of a generated one;
// both are logged once per entry and not tried again.
IDirect3DVertexShader9 *IDxShaderCacheGetVertexShader(ShaderCache *cache, const CArray<u32> **bindings, i32 vsIndex,
                                                      u32 key, u32 fvf, u32 texGenCount, const u32 *texGen,
                                                      u32 boneCount);

// The pixel shader of a precompiled pixel program, created on first use, and
// its binding list. Null when the device refuses it (the technique is then
// invalid); the refusal is remembered.
IDirect3DPixelShader9 *IDxShaderCacheGetPixelShader(ShaderCache *cache, const CArray<u32> **bindings,
                                                    u32 pixelShaderId);

// Vertex shaders the cache holds (tests and statistics).
u32 IDxShaderCacheVertexShaderCount(const ShaderCache *cache);
