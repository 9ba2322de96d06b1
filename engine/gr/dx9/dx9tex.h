// Back-end textures and render targets. One device texture per renderer
// texture id a context has met, created on first use from the renderer's
// data (descriptor, format preference list, then the bits level by level)
// through the callback table. Render targets live in the default pool and
// get a system-memory twin when they are read back. A per-frame memory
// manager lowers the detail of the textures drawn in a frame while they
// exceed the video-memory budget, and raises it again slowly when there is
// room; the global texture detail setting skips top levels of every managed
// texture.
//
// Only the back end's command thread enters.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/gr/grint.h"
#include "platform/d3d9/d3d9.h"

struct Dx9Context;

// Texture stages a draw can bind.
constexpr u32 DX9_SAMPLER_STAGES = 7;

// Capability bits a context gains from the format probe.
enum : u32 {
    DX9_CAP_RENDER_TARGET = 0x80000,        // some render-target format exists
    DX9_CAP_RENDER_TARGET_ALPHA = 0x100000, // one with alpha exists
};

// Results of IDxTextureGetSurface besides DDI_RESULT_OK.
// DDI_RESULT_DEVICE_LOST, DDI_RESULT_BUSY (driver error), DDI_RESULT_FAILED
// (not a render target / not available), DDI_RESULT_OUT_OF_VIDMEM (no texture).

struct DxTexture {
    IDirect3DBaseTexture9 *m_texture; // IDirect3DTexture9 or IDirect3DCubeTexture9
    IDirect3DTexture9 *m_bufferStaging; // system-memory twin
    Dx9Context *m_context;
    float m_nearestDistance; // nearest draw distance in the frame of m_lastUsedFrame
    u32 m_pool;              // D3DPOOL_MANAGED, or D3DPOOL_DEFAULT for render targets
    u32 m_dims[2];
    u32 m_flags;        // texture flags of the descriptor
    u32 m_format;       // GR format, GR_FORMATS when none
    u32 m_bitsPerTexel;
    u32 m_lastUsedFrame;
    u32 m_levels;
    u32 m_lod;          // most detailed level in use
    i32 m_textureId;
    u32 m_type;         // DDI_TEXTURE_2D or DDI_TEXTURE_CUBE
    u32 m_memory;       // estimated video memory at m_lod
    CLink m_link;       // in the context's texture list, least recently used first
};

struct Dx9TextureState {
    CArray<DxTexture *> texArray; // by texture id
    CListDecl<DxTexture, &DxTexture::m_link> list;
    u32 texSupportedFormats;       // bit n: GR format n can be a texture
    u32 texSupportedRenderTargets; // bit n: ... a render-target texture
    u32 baseDetail;                // top levels every managed texture skips
    u32 reducedCount;              // textures whose m_lod is above baseDetail
    u32 lastReductionFrame;
    u32 boundCount;
    i32 bound[DX9_SAMPLER_STAGES];
};

// The Direct3D format of a GR format, D3DFMT_UNKNOWN when it has none.
D3DFORMAT IDxTextureD3dFormat(u32 grFormat);

// The context's texture state, made on first use.
Dx9TextureState *IDxTextureGetState(Dx9Context *context);
DxTexture *IDxTextureGetOrCreate(Dx9Context *context, i32 textureId);
DxTexture *IDxTextureCreate(Dx9Context *context, i32 textureId);
void IDxTextureDestroy(DxTexture *texture);

// Binds textures for a draw pass: `count` stages with their ids (-1: none),
// touched with the nearest distance of the draw's texture set. Unchanged
// stages cost nothing.
void IDxTextureSetSamplers(Dx9Context *context, u32 count, const i32 *ids, float distance);
// Unbinds every bound stage (a draw batch ends).
void IDxTextureUnbindAll(Dx9Context *context);

// Command handlers.
u32 IDxTexturePreload(Dx9Context *context, const DdiCmdPreloadTextures &cmd);
u32 IDxTextureUpdate(Dx9Context *context, const DdiCmdUpdateTexture &cmd);
u32 IDxTextureReleaseId(Dx9Context *context, i32 textureId);

// Level 0 of a 2D texture (made when missing): with `systemCopy` a render
// target's contents are read back into its system twin, whose surface is
// answered. The caller releases the surface.
u32 IDxTextureGetSurface(Dx9Context *context, i32 textureId, bool systemCopy, bool renderTarget, u32 *format,
                         u32 *dims, IDirect3DSurface9 **surface);
// Dims of an existing device texture; false (dims 0) when the id has none.
bool IDxTextureGetDims(Dx9Context *context, i32 textureId, u32 *dims);

void IDxTextureProbeFormats(Dx9Context *context);
// After a reset: probes again and makes every texture without a Direct3D
// texture anew, render targets first, then high-priority ones, larger first.
void IDxTextureRecreate(Dx9Context *context);
// destroy: every texture goes; else (device lost) render targets lose their
// Direct3D textures and managed ones stay.
void IDxTextureReleaseAll(Dx9Context *context, bool destroy);
void IDxTextureSetBaseDetail(Dx9Context *context, u32 level);
bool IDxTextureSetDetail(DxTexture *texture, u32 level);
// Runs after every present: `otherBytes` are the device's own surfaces.
void IDxTextureManageMemory(Dx9Context *context, u32 otherBytes);
u32 IDxTextureSurfaceMemory(IDirect3DSurface9 *surface);
