// Back-end vertex formats: conversion from the renderer's word, SetFVF or a
// cached vertex declaration.
#include "engine/gr/dx9/dx9decl.h"

#include "base/rtl/hash.h"
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/grfvf.h"

namespace {

struct FvfRow {
    u32 grBits;
    u32 dxBits;
};

// Tried in order, each row once.
constexpr FvfRow FVF_ROWS[] = {
    {GR_FVF_POSITION | GR_FVF_GROUP, DX9_FVF_XYZ_INDEX},
    {GR_FVF_POSITION, D3DFVF_XYZ},
    {GR_FVF_NORMAL, D3DFVF_NORMAL},
    {GR_FVF_TANGENT, D3DFVF_TANGENT},
    {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
    {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
    {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
};

struct DeclRecord {
    u32 fvf;
    IDirect3DVertexDeclaration9 *decl;
    CHashLink link;
};

// The declarations of one device context.
struct DeclCache {
    const Dx9Context *context;
    CHashDecl<DeclRecord, &DeclRecord::link> decls;
    CHashLink link;
};

// Every context's declarations, keyed by the context; only the back end's
// command thread touches it.
CHashDecl<DeclCache, &DeclCache::link> &Caches() {
    static CHashDecl<DeclCache, &DeclCache::link> caches;
    return caches;
}

u32 ContextHash(const Dx9Context *context) {
    return HashQword((u64)(unsigned_ptr)context);
}

DeclCache *FindCache(const Dx9Context *context) {
    return Caches().HashFind(ContextHash(context),
                             [&](const DeclCache *cache) { return cache->context == context; });
}

void AddElement(CArray<D3DVERTEXELEMENT9> &elements, u32 *offset, u8 type, u8 usage, u8 usageIndex, u32 bytes) {
    D3DVERTEXELEMENT9 element = {0, (WORD)*offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
    ArrayAdd(elements, element);
    *offset += bytes;
}

} // namespace

u32 IDxFvfFromGrFvf(u32 grfvf) {
    if ((grfvf & GR_FVF_TANGENT_FRAME) && (grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)))
        AssertFail("!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))", __FILE__, __LINE__);
    u32 result = 0;
    u32 remaining = grfvf;
    if (remaining & GR_FVF_TEXCOORD_MASK) {
        result |= GR_FVF_TEXCOORD_COUNT(remaining) << D3DFVF_TEXCOUNT_SHIFT;
        remaining &= ~(u32)GR_FVF_TEXCOORD_MASK;
    }
    for (const FvfRow &row : FVF_ROWS) {
        if (!remaining)
            break;
        if ((remaining & row.grBits) == row.grBits) {
            result |= row.dxBits;
            remaining &= ~row.grBits;
        }
    }
    if (remaining)
        AssertFail("currFlag", __FILE__, __LINE__);
    return result;
}

IDirect3DVertexDeclaration9 *IDxCreateVertexDeclaration(Dx9Context *context, u32 fvf) {
    CArray<D3DVERTEXELEMENT9> elements{32};
    u32 offset = 0;
    AddElement(elements, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    // The generated shaders scale the index as a normalised byte, so it
    // always arrives as a colour.
    if (IDxFvfHasBlendIndex(fvf))
        AddElement(elements, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
    if (fvf & D3DFVF_NORMAL)
        AddElement(elements, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    // The colour comes before the tangent vectors, as it lies in the vertex.
    if (fvf & D3DFVF_DIFFUSE)
        AddElement(elements, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_TANGENT)
        AddElement(elements, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (fvf & D3DFVF_BITANGENT)
        AddElement(elements, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    if (fvf & D3DFVF_TANGENT_FRAME) {
        AddElement(elements, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        AddElement(elements, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        AddElement(elements, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    u32 sets = IDxFvfTexCount(fvf);
    for (u32 i = 0; i < sets; ++i)
        AddElement(elements, &offset, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (u8)i, 8);
    D3DVERTEXELEMENT9 end = D3DDECL_END();
    ArrayAdd(elements, end);

    IDirect3DVertexDeclaration9 *decl = nullptr;
    if (FAILED(context->device->CreateVertexDeclaration(elements.m_data, &decl)))
        return nullptr;
    return decl;
}

void IDxSetVertexFormat(Dx9Context *context, u32 fvf) {
    if (!(fvf & DX9_FVF_OWN_MASK)) {
        DX9_CHECK(context->device->SetFVF(fvf));
        return;
    }
    if ((fvf & D3DFVF_TANGENT_FRAME) && (fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT)))
        AssertFail("!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT))",
                   __FILE__, __LINE__);
    DeclCache *cache = FindCache(context);
    DeclRecord *record = cache ? cache->decls.HashFindDword(fvf, &DeclRecord::fvf) : nullptr;
    if (!record) {
        IDirect3DVertexDeclaration9 *decl = IDxCreateVertexDeclaration(context, fvf);
        if (!decl)
            return;
        if (!cache) {
            cache = new DeclCache;
            cache->context = context;
            Caches().HashAdd(cache, ContextHash(context));
        }
        record = new DeclRecord;
        record->fvf = fvf;
        record->decl = decl;
        cache->decls.HashAdd(record, HashDword(fvf));
    }
    DX9_CHECK(context->device->SetVertexDeclaration(record->decl));
}

void IDxReleaseVertexDeclarations(Dx9Context *context) {
    DeclCache *cache = FindCache(context);
    if (!cache)
        return;
    while (DeclRecord *record = cache->decls.Head()) {
        record->decl->Release();
        delete record;
    }
    delete cache;
}

u32 IDxVertexDeclarationCount(Dx9Context *context) {
    DeclCache *cache = FindCache(context);
    u32 count = 0;
    if (cache) {
        for (DeclRecord *record = cache->decls.Head(); record; record = cache->decls.Next(record))
            ++count;
    }
    return count;
}
