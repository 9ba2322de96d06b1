// Vertex formats of the back end. The renderer describes its vertices with
// its own format word (grfvf.h); the back end uses a word in the style of
// Direct3D's flexible vertex format, with three bits of its own for tangents,
// bitangents and packed tangent frames, which the fixed format cannot
// express. Plain words go to SetFVF; words with one of the three bits are
// drawn through a vertex declaration, made once per word and kept for the
// life of the device.
//
// The vertex data always keeps the renderer's layout: position, blend index,
// normal, colour, tangent, bitangent, tangent frame, texture sets.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/dx9/dx9dev.h"

// The back end's own format bits (above Direct3D's).
constexpr u32 D3DFVF_TANGENT = 0x10000;       // 3 floats
constexpr u32 D3DFVF_BITANGENT = 0x20000;     // 3 floats
constexpr u32 D3DFVF_TANGENT_FRAME = 0x40000; // normal, tangent, bitangent as three D3DCOLOR words
constexpr u32 DX9_FVF_OWN_MASK = 0x70000;
// Position with a blend index (D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR).
constexpr u32 DX9_FVF_XYZ_INDEX = 0x8006;

// True when the word's position carries a blend index.
inline bool IDxFvfHasBlendIndex(u32 fvf) {
    return (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1;
}
// Texture sets of a back-end word.
inline u32 IDxFvfTexCount(u32 fvf) {
    return (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
}

// The back-end word of a renderer word. A tangent frame together with a
// normal, tangent or bitangent, a group index without a position or any
// unknown bit is a caller's error (fatal).
u32 IDxFvfFromGrFvf(u32 grfvf);

// Makes the format current on the device: SetFVF for plain words, else the
// word's declaration (made on first use). A declaration the device refuses
// leaves the previous format in place and is tried again on the next call;
// a refused SetFVF or SetVertexDeclaration is fatal. Callers call it only
// when the draw's format differs from the last one set.
void IDxSetVertexFormat(Dx9Context *context, u32 fvf);

// A new declaration of the word (elements in the vertex layout's order, all
// in stream 0), or null when the device refuses it. The caller owns the
// reference.
IDirect3DVertexDeclaration9 *IDxCreateVertexDeclaration(Dx9Context *context, u32 fvf);

// Releases every declaration kept for the context and forgets its cache (the
// device release calls it).
void IDxReleaseVertexDeclarations(Dx9Context *context);

// Declarations kept for the context now.
u32 IDxVertexDeclarationCount(Dx9Context *context);
