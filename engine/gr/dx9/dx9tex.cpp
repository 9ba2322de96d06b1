// Device textures: format choice, creation and upload, partial updates,
// render targets and their read-back, sampler binding, the detail setting
// and the per-frame texture memory manager.

#include "engine/gr/dx9/dx9tex.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9compat.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Indexed by the engine's format number. Slots 10, 13 and 20 have no Direct3D counterpart; the
// probe skips them, so their bits stay clear in the support masks and creation cannot pick them.
// Slots 19, 21 and 22 share DXT5. Formats are also used as shift counts into u32 masks, so there
// can be at most 32 of them.
const D3DFORMAT s_d3dFormats[GR_FORMATS] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R8G8B8, D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5, D3DFMT_R32F,     D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_UNKNOWN, D3DFMT_L8,
    D3DFMT_A8,       D3DFMT_UNKNOWN,  D3DFMT_V8U8,     D3DFMT_DXT1,     D3DFMT_DXT2,    D3DFMT_DXT3,
    D3DFMT_DXT4,     D3DFMT_DXT5,     D3DFMT_UNKNOWN,  D3DFMT_DXT5,     D3DFMT_DXT5,
};

// One bit per engine format that carries alpha. The probe uses it to tell whether a usable
// render-target format also earns the alpha capability bit.
constexpr u32 ALPHA_FORMATS = (1u << GR_FORMAT_ARGB8888) | (1u << GR_FORMAT_ARGB4444) | (1u << GR_FORMAT_ARGB1555) |
                              (1u << GR_FORMAT_AL88) | (1u << GR_FORMAT_AL44) | (1u << GR_FORMAT_A8) |
                              (1u << GR_FORMAT_DXT1) | (1u << GR_FORMAT_DXT2) | (1u << GR_FORMAT_DXT3) |
                              (1u << GR_FORMAT_DXT4) | (1u << GR_FORMAT_DXT5) | (1u << GR_FORMAT_DXTA);

constexpr u32 LOD_MARGIN = 1048576;     // room kept free before detail is raised
constexpr u32 LOD_RAISE_WAIT = 600;     // frames after a reduction before raising
// Caps the detail cuts of one call, so a large overshoot is worked off over several frames instead
// of blurring many textures at once.
constexpr u32 LOD_LOWER_PER_FRAME = 4;

// Surfaces handed out by the render-target lookup of the device context.
const Dx9TextureSurfaceProc s_surfaceEntry = IDxDeviceSetTextureSurfaceProc(
    [](Dx9Context *context, i32 textureId, IDirect3DSurface9 **surface, u32 *width, u32 *height) -> u32 {
        // Asks for a render target without a system copy: a texture lacking the render-target flag
        // yields DDI_RESULT_FAILED and a null surface. On success the caller owns one reference to
        // the surface and must release it.
        u32 format, dims[2] = {0, 0};
        u32 result = IDxTextureGetSurface(context, textureId, false, true, &format, dims, surface);
        *width = dims[0];
        *height = dims[1];
        return result;
    });

// Only packed RGB layouts count here. Two-byte formats such as A8L8 or V8U8 answer false, because
// the test serves to compare colour targets with the back buffer.
bool Is16BitFormat(u32 d3dFormat) {
    return d3dFormat == D3DFMT_R5G6B5 || d3dFormat == D3DFMT_X1R5G5B5 || d3dFormat == D3DFMT_A1R5G5B5 ||
           d3dFormat == D3DFMT_A4R4G4B4 || d3dFormat == D3DFMT_X4R4G4B4;
}

bool IsRenderTarget(const DxTexture *texture) {
    return (texture->m_flags & DDI_TEXTURE_RENDER_TARGET) != 0;
}

// Direct3D keeps a system-memory copy of managed textures and restores them after a reset.
// Textures in the default pool have to be released before one, and their detail level cannot be
// set.
bool IsManaged(const DxTexture *texture) {
    return texture->m_pool == D3DPOOL_MANAGED;
}

// The cast is unchecked, so m_type must already be known to be DDI_TEXTURE_2D; the same holds for
// AsCube and cube textures.
IDirect3DTexture9 *As2d(DxTexture *texture) {
    return static_cast<IDirect3DTexture9 *>(texture->m_texture);
}

IDirect3DCubeTexture9 *AsCube(DxTexture *texture) {
    return static_cast<IDirect3DCubeTexture9 *>(texture->m_texture);
}

void LogFailure(HRESULT hr, const char *call, int line) {
    LogMsg(2, "Dx9Texture: %s failed (0x%x) at line %d\n", call, static_cast<u32>(hr), line);
}

// Estimates the bytes in use at a detail level; a full mip chain adds about a third to its top
// level. A 256x256 texture of 32 bits gives 262144 * 4 / 3 = 349525 at level 0 and 65536 * 4 / 3 =
// 87381 at level 1. With a single level `lod` is ignored, and zero bits per texel give 0.
u32 Estimate(const DxTexture *texture, u32 lod) {
    u32 shift = texture->m_levels > 1 ? lod : 0;
    u64 w = texture->m_dims[0] >> shift, h = texture->m_dims[1] >> shift;
    if (!w)
        w = 1;
    if (!h)
        h = 1;
    u64 bytes = texture->m_bitsPerTexel * w * h / 8;
    if (texture->m_levels > 1)
        bytes = bytes * 4 / 3;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

// Records a use of the texture. The first use in a frame adds its memory to the frame's total, so
// a texture bound by many draws is counted once; later uses in that frame only lower the nearest
// distance. IDxTextureManageMemory works from both values.
void Touch(DxTexture *texture, float distance, bool withDistance) {
    Dx9Context *context = texture->m_context;
    if (texture->m_lastUsedFrame == context->frameCounter) {
        if (withDistance && distance < texture->m_nearestDistance)
            texture->m_nearestDistance = distance;
    } else {
        texture->m_lastUsedFrame = context->frameCounter;
        context->frameResourceBytes += texture->m_memory;
        if (withDistance)
            texture->m_nearestDistance = distance;
    }
    context->textures->list.ListAddTail(texture);
}

// The system-memory twin of a texture, made when missing.
bool MakeStaging(DxTexture *texture, u32 levels) {
    if (texture->m_bufferStaging)
        return true;
    // Format and size repeat those of the texture, because UpdateTexture and GetRenderTargetData
    // both demand a match between their source and destination. The pair exists for 2D textures
    // only.
    HRESULT hr = texture->m_context->device->CreateTexture(
        texture->m_dims[0], texture->m_dims[1], levels, 0, IDxTextureD3dFormat(texture->m_format),
        D3DPOOL_SYSTEMMEM, &texture->m_bufferStaging, nullptr);
    if (FAILED(hr)) {
        texture->m_bufferStaging = nullptr;
        return false;
    }
    return true;
}

// Stores the new object in m_texture and returns the raw result, leaving logging and any retry to
// the caller. A cube uses `width` as its edge and ignores `height`. Any other type is fatal.
HRESULT CreateD3d(Dx9Context *context, DxTexture *texture, u32 width, u32 height, u32 levels, DWORD usage,
                  D3DFORMAT format, D3DPOOL pool) {
    IDirect3DDevice9 *device = context->device;
    if (texture->m_type == DDI_TEXTURE_2D) {
        IDirect3DTexture9 *made = nullptr;
        HRESULT hr = device->CreateTexture(width, height, levels, usage, format, pool, &made, nullptr);
        texture->m_texture = made;
        return hr;
    }
    if (texture->m_type == DDI_TEXTURE_CUBE) {
        IDirect3DCubeTexture9 *made = nullptr;
        HRESULT hr = device->CreateCubeTexture(width, levels, usage, format, pool, &made, nullptr);
        texture->m_texture = made;
        return hr;
    }
    AssertFail("0", __FILE__, __LINE__);
}

// Fills every level by letting the owner's callback write straight into the locked memory. A level
// that cannot be locked is left out. It needs a lockable texture, which is why IDxTextureCreate
// calls it for managed textures and not for render targets.
void Upload(DxTexture *texture) {
    u32 id = static_cast<u32>(texture->m_textureId);
    if (texture->m_type == DDI_TEXTURE_2D) {
        IDirect3DTexture9 *target = As2d(texture);
        for (u32 level = 0; level < texture->m_levels; ++level) {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(target->LockRect(level, &locked, nullptr, 0))) {
                g_dx9Callbacks.textureBlt(id, locked.pBits, texture->m_format, locked.Pitch, level);
                target->UnlockRect(level);
            }
        }
    } else {
        IDirect3DCubeTexture9 *target = AsCube(texture);
        for (u32 face = 0; face < 6; ++face) {
            for (u32 level = 0; level < texture->m_levels; ++level) {
                D3DLOCKED_RECT locked;
                // The loop index can be cast because Direct3D numbers the cube faces 0 to 5, from
                // positive X to negative Z.
                D3DCUBEMAP_FACES faceType = static_cast<D3DCUBEMAP_FACES>(face);
                if (SUCCEEDED(target->LockRect(faceType, level, &locked, nullptr, 0))) {
                    g_dx9Callbacks.textureCubeBlt(id, face, locked.pBits, texture->m_format, locked.Pitch, level);
                    target->UnlockRect(faceType, level);
                }
            }
        }
    }
    // Has to come after the last level: the blt callbacks above may still read the source bits
    // that this gives back.
    if ((texture->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && g_dx9Callbacks.textureReleaseBits)
        g_dx9Callbacks.textureReleaseBits(id);
}

// Clears both pointers because the record can outlive its Direct3D objects: after a device loss, a
// null m_texture is how IDxTextureRecreate finds the textures to rebuild.
void ReleaseD3d(DxTexture *texture) {
    if (texture->m_texture)
        texture->m_texture->Release();
    if (texture->m_bufferStaging)
        texture->m_bufferStaging->Release();
    texture->m_texture = nullptr;
    texture->m_bufferStaging = nullptr;
}

// In-place quicksort of texture pointers (middle element as pivot).
template <class Less>
void SortTextures(DxTexture **items, i32 low, i32 high, Less less) {
    // Recurses into the smaller part and loops on the larger, which keeps the stack depth
    // logarithmic. An empty range (high = -1) ends at once.
    while (low < high) {
        DxTexture *pivot = items[low + (high - low) / 2];
        i32 i = low, j = high;
        while (i <= j) {
            // `less` must be strict. Both scans stop at an element equal to the pivot, and that is
            // what keeps them inside the array; a less-or-equal test could run off its end.
            while (less(items[i], pivot))
                ++i;
            while (less(pivot, items[j]))
                --j;
            if (i <= j) {
                DxTexture *swap = items[i];
                items[i] = items[j];
                items[j] = swap;
                ++i;
                --j;
            }
        }
        // With low 0, j 2, i 4 and high 9 the left part is smaller (2 < 5), so 0..2 is sorted by
        // recursion and the loop goes on with 4..9.
        if (j - low < high - i) {
            SortTextures(items, low, j, less);
            low = i;
        } else {
            SortTextures(items, i, high, less);
            high = j;
        }
    }
}

// Scratch list shared by IDxTextureRecreate and IDxTextureManageMemory to save allocations. Each
// empties it before use. Its pointers mean nothing once the function that filled it has returned,
// and neither function may run inside the other.
CArray<DxTexture *> s_candidates;

} // namespace

// The range check also covers GR_FORMATS itself, which a texture record holds while no format has
// been chosen.
D3DFORMAT IDxTextureD3dFormat(u32 grFormat) {
    return grFormat < GR_FORMATS ? s_d3dFormats[grFormat] : D3DFMT_UNKNOWN;
}

Dx9TextureState *IDxTextureGetState(Dx9Context *context) {
    if (!context->textures) {
        context->textures = new Dx9TextureState();
        // Every stage starts out as holding nothing, so the first real id differs from the shadow
        // entry and reaches the device.
        for (i32 &id : context->textures->bound)
            id = DDI_INVALID_ID;
    }
    return context->textures;
}

// Returns the record of an id and makes it on first use. The record is never null, but its
// m_texture is null when Direct3D could not create the texture, so callers have to test that
// separately.
DxTexture *IDxTextureGetOrCreate(Dx9Context *context, i32 textureId) {
    ASSERT(textureId >= 0);
    Dx9TextureState *state = IDxTextureGetState(context);
    u32 id = static_cast<u32>(textureId);
    if (state->texArray.m_count <= id) {
        u32 old = state->texArray.m_count;
        ArraySetCount(state->texArray, id + 1);
        // Slots between the old end and the new id must read as "not made". With 10 slots and id
        // 12, slots 10 to 12 are cleared.
        for (u32 i = old; i <= id; ++i)
            state->texArray[i] = nullptr;
    }
    DxTexture *texture = state->texArray[id];
    if (!texture)
        texture = IDxTextureCreate(context, textureId);
    ASSERT(texture);
    return texture;
}

// Builds the record of an id whose slot exists and is empty: asks the owner for type and size,
// picks a format, creates the Direct3D texture, sets its detail and uploads the pixels. The record
// is entered in the table and the list even when Direct3D fails, so a failed texture is not tried
// again on every bind.
DxTexture *IDxTextureCreate(Dx9Context *context, i32 textureId) {
    Dx9TextureState *state = IDxTextureGetState(context);
    u32 id = static_cast<u32>(textureId);
    ASSERT(id < state->texArray.m_count);
    ASSERT(!state->texArray[id]);
    DxTexture *texture = new DxTexture();
    texture->m_context = context;
    texture->m_nearestDistance = INFINITY;
    texture->m_pool = D3DPOOL_MANAGED;
    // GR_FORMATS stands for "none picked". It survives the search below when nothing the owner
    // offers is supported, and IDxTextureD3dFormat then turns it into D3DFMT_UNKNOWN.
    texture->m_format = GR_FORMATS;
    // Not used yet: its first bind in this frame counts its memory.
    texture->m_lastUsedFrame = context->frameCounter - 1;
    texture->m_textureId = textureId;

    texture->m_type = g_dx9Callbacks.textureGetTypeById(id);
    u32 levels = 0;
    g_dx9Callbacks.textureGetDesc(id, texture->m_dims, &levels, &texture->m_flags);
    texture->m_levels = levels;
    if (texture->m_type == DDI_TEXTURE_CUBE && !(context->adapter.devCaps & DX9_CAP_CUBE_MIPMAP))
        texture->m_levels = 1;
    bool renderTarget = IsRenderTarget(texture);

    u32 compat = context->adapter.compatFlags;
    bool deepBackBuffer = !Is16BitFormat(IDxDeviceGetBackBufferFormat(context));
    u32 mask = renderTarget ? state->texSupportedRenderTargets : state->texSupportedFormats;
    u32 format = 0, bits = 0;
    // The first acceptable format wins, so the order in which the callback lists them is the order
    // of preference. If it offers DXT1 and then ARGB4444 and the mask lacks the DXT1 bit, the
    // texture becomes ARGB4444.
    for (u32 n = 0; g_dx9Callbacks.textureEnumFormats(id, n, &format, &bits); ++n) {
        // Must precede the table lookup and the shift below, which are only valid for known format
        // numbers.
        if (format >= GR_FORMATS)
            continue;
        if (format == GR_FORMAT_DXT1 && (texture->m_flags & GR_TEXTURE_AVOID_DXT1) && (compat & COMPAT_NO_DXT1_ALPHA))
            continue;
        if (renderTarget && (compat & 0x4) && deepBackBuffer && Is16BitFormat(s_d3dFormats[format]))
            continue; // this driver cannot render 16-bit targets beside a 32-bit back buffer
        if (mask & (1u << format)) {
            texture->m_format = format;
            texture->m_bitsPerTexel = bits;
            break;
        }
    }
    if (renderTarget && texture->m_format != GR_FORMATS &&
        !(state->texSupportedRenderTargets & (1u << texture->m_format))) {
        LogMsg(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", texture->m_format,
               IDxDeviceGetBackBufferFormat(context), state->texSupportedFormats, state->texSupportedRenderTargets,
               context->adapter.devCaps);
        AssertFail("context->texSupportedRenderTargets & (1 << m_format)", __FILE__, __LINE__);
    }

    D3DFORMAT d3dFormat = IDxTextureD3dFormat(texture->m_format);
    if (d3dFormat == D3DFMT_UNKNOWN) {
        // Nothing this device can show: a small placeholder that stays
        // empty, so binding it still works.
        texture->m_flags &= ~DDI_TEXTURE_RENDER_TARGET;
        // Makes Estimate return 0, so the placeholder takes no share of the frame's texture
        // memory.
        texture->m_bitsPerTexel = 0;
        texture->m_levels = 1;
        HRESULT hr = CreateD3d(context, texture, 4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED);
        if (FAILED(hr)) {
            LogFailure(hr, "CreateTexture", __LINE__);
            texture->m_texture = nullptr;
        }
    } else {
        // Direct3D does not allow render targets in the managed pool. The price is that their
        // contents and the objects themselves do not survive a device reset.
        D3DPOOL pool = renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        DWORD usage = renderTarget ? D3DUSAGE_RENDERTARGET : 0;
        texture->m_pool = pool;
        HRESULT hr =
            CreateD3d(context, texture, texture->m_dims[0], texture->m_dims[1], texture->m_levels, usage, d3dFormat, pool);
        if (FAILED(hr) && renderTarget) {
            // Video memory for the target: managed textures out, and the
            // vertex buffers too unless a batch is drawing from them.
            context->device->EvictManagedResources();
            if (!context->drawInBatch)
                Dx9BufferDestroyAll(context);
            hr = CreateD3d(context, texture, texture->m_dims[0], texture->m_dims[1], texture->m_levels, usage,
                           d3dFormat, pool);
        }
        if (FAILED(hr)) {
            LogFailure(hr, texture->m_type == DDI_TEXTURE_CUBE ? "CreateCubeTexture" : "CreateTexture", __LINE__);
            texture->m_texture = nullptr;
        }
    }
    if (texture->m_texture) {
        // The count Direct3D really made replaces the requested one, as a request for 0 levels
        // means the full chain. The level clamps, Upload and Estimate all depend on the true
        // number.
        texture->m_levels = texture->m_texture->GetLevelCount();
        if (texture->m_flags & GR_TEXTURE_HIGH_PRIORITY) {
            texture->m_texture->SetPriority(1);
            texture->m_texture->PreLoad();
        }
        // A new texture starts at the global detail setting. With baseDetail 2 a plain texture
        // drops its two largest levels and one that prefers detail drops one; a texture with only
        // two levels is held at level 1. Textures of at most 4x4 stay whole.
        if (state->baseDetail && IsManaged(texture) && !(texture->m_flags & GR_TEXTURE_FULL_DETAIL) &&
            (texture->m_dims[0] > 4 || texture->m_dims[1] > 4)) {
            u32 level = state->baseDetail;
            if ((texture->m_flags & GR_TEXTURE_PREFER_DETAIL) && level > 0)
                --level;
            if (level > texture->m_levels - 1)
                level = texture->m_levels - 1;
            texture->m_lod = level;
            texture->m_texture->SetLOD(level);
        }
        // Render targets get their contents by drawing. The placeholder is left out because its
        // m_format is not a real format the callback could write.
        if (d3dFormat != D3DFMT_UNKNOWN && !IsRenderTarget(texture))
            Upload(texture);
    }
    texture->m_memory = Estimate(texture, texture->m_lod);
    if (texture->m_lod > state->baseDetail)
        ++state->reducedCount;
    state->texArray[id] = texture;
    state->list.ListAddTail(texture);
    if (g_dx9Callbacks.idMarkChanged)
        g_dx9Callbacks.idMarkChanged(context->deviceId, DDI_ID_TEXTURE, id);
    return texture;
}

void IDxTextureDestroy(DxTexture *texture) {
    Dx9TextureState *state = texture->m_context->textures;
    ASSERT(texture == state->texArray[static_cast<u32>(texture->m_textureId)]);
    state->texArray[static_cast<u32>(texture->m_textureId)] = nullptr;
    // Keeps reducedCount equal to the number of textures below the base detail;
    // IDxTextureManageMemory skips raising detail when it is 0.
    if (texture->m_lod > state->baseDetail)
        --state->reducedCount;
    // The device holds a reference to a bound texture, so it has to be unbound to be freed. The
    // shadow entry must go too: IDxTextureRecreate makes a new texture under the same id, and
    // IDxTextureSetSamplers would otherwise take it for already bound.
    for (u32 stage = 0; stage < state->boundCount; ++stage) {
        if (state->bound[stage] == texture->m_textureId && texture->m_context->device) {
            texture->m_context->device->SetTexture(stage, nullptr);
            state->bound[stage] = DDI_INVALID_ID;
        }
    }
    ReleaseD3d(texture);
    texture->m_link.Unlink();
    delete texture;
}

// Makes stages 0 to count-1 hold the given ids and empties the stages above, calling the device
// only where something changes. From {5, 7, 9}, a call with {5, 8} clears stage 2, binds 8 to
// stage 1 and leaves stage 0 alone.
void IDxTextureSetSamplers(Dx9Context *context, u32 count, const i32 *ids, float distance) {
    if (count > DX9_SAMPLER_STAGES)
        AssertFail("samplerCount <= SHADER_MAX_STAGES", __FILE__, __LINE__);
    Dx9TextureState *state = IDxTextureGetState(context);
    // Entries at or above boundCount are not kept up to date, so they are reset before the loops
    // below compare against them.
    while (state->boundCount < count)
        state->bound[state->boundCount++] = DDI_INVALID_ID;
    for (u32 stage = state->boundCount; stage-- > 0;) {
        if ((stage >= count || ids[stage] == DDI_INVALID_ID) && state->bound[stage] != DDI_INVALID_ID) {
            context->device->SetTexture(stage, nullptr);
            state->bound[stage] = DDI_INVALID_ID;
        }
    }
    for (u32 stage = count; stage-- > 0;) {
        if (ids[stage] == state->bound[stage] || ids[stage] == DDI_INVALID_ID)
            continue;
        DxTexture *texture = IDxTextureGetOrCreate(context, ids[stage]);
        ASSERT(texture == state->texArray[static_cast<u32>(texture->m_textureId)]);
        Touch(texture, distance, true);
        if (texture->m_texture)
            context->device->SetTexture(stage, texture->m_texture);
        state->bound[stage] = ids[stage];
    }
    state->boundCount = count;
}

void IDxTextureUnbindAll(Dx9Context *context) {
    Dx9TextureState *state = context->textures;
    if (!state)
        return;
    for (u32 stage = state->boundCount; stage-- > 0;) {
        if (state->bound[stage] != DDI_INVALID_ID)
            context->device->SetTexture(stage, nullptr);
        state->bound[stage] = DDI_INVALID_ID;
    }
    state->boundCount = 0;
}

// Makes the textures named by a bit set and counts them as used in this frame, without giving them
// a distance. Bit b of word w is id w * 32 + b, so bit 5 of word 2 is texture 69.
u32 IDxTexturePreload(Dx9Context *context, const DdiCmdPreloadTextures &cmd) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    Dx9TextureState *state = IDxTextureGetState(context);
    u64 want = static_cast<u64>(cmd.wordCount) * 32 + 1;
    if (want > state->texArray.m_count) {
        u32 old = state->texArray.m_count;
        ArraySetCount(state->texArray, static_cast<u32>(want));
        for (u32 i = old; i < want; ++i)
            state->texArray[i] = nullptr;
    }
    for (u32 word = 0; word < cmd.wordCount; ++word) {
        u32 bits = cmd.words[word];
        for (u32 bit = 32; bit-- > 0;) {
            if (!(bits & (1u << bit)))
                continue;
            i32 id = static_cast<i32>(word * 32 + bit);
            if (g_dx9Callbacks.textureIsValid && !g_dx9Callbacks.textureIsValid(static_cast<u32>(id)))
                continue;
            Touch(IDxTextureGetOrCreate(context, id), 0, false);
        }
    }
    return DDI_RESULT_OK;
}

// Rewrites one rectangle of a texture on all its levels. An id without a live texture is no error:
// when the texture is made later, Upload fetches the whole image anyway.
u32 IDxTextureUpdate(Dx9Context *context, const DdiCmdUpdateTexture &cmd) {
    Dx9TextureState *state = context->textures;
    if (!state || cmd.textureId < 0 || static_cast<u32>(cmd.textureId) >= state->texArray.m_count)
        return DDI_RESULT_OK;
    DxTexture *texture = state->texArray[static_cast<u32>(cmd.textureId)];
    if (!texture || !texture->m_texture)
        return DDI_RESULT_OK;
    ASSERT(texture->m_type == DDI_TEXTURE_2D);
    IDirect3DTexture9 *target = As2d(texture);
    // A default-pool texture cannot be locked here, so the pixels go into its system-memory twin
    // and are copied to the device at the end.
    if (!IsManaged(texture)) {
        if (!MakeStaging(texture, texture->m_levels))
            return DDI_RESULT_OK;
        target = texture->m_bufferStaging;
    }
    // The right and bottom edges are exclusive and get clipped to the texture. On a width of 256,
    // a rectangle from 200 to 300 becomes 200 to 256, while one starting at 256 is empty and ends
    // the update.
    u32 rect[4] = {cmd.rect[0], cmd.rect[1], cmd.rect[2], cmd.rect[3]};
    if (rect[2] > texture->m_dims[0])
        rect[2] = texture->m_dims[0];
    if (rect[3] > texture->m_dims[1])
        rect[3] = texture->m_dims[1];
    if (rect[0] >= rect[2] || rect[1] >= rect[3])
        return DDI_RESULT_OK;

    constexpr u32 MAX_LEVELS = 32;
    void *levels[MAX_LEVELS];
    i32 pitches[MAX_LEVELS];
    u32 levelCount = texture->m_levels < MAX_LEVELS ? texture->m_levels : MAX_LEVELS;
    u32 locked = 0;
    // All levels stay locked together because the callback writes them in a single call.
    // D3DLOCK_NO_DIRTY_UPDATE keeps these whole-level locks from marking the full texture as
    // changed.
    for (; locked < levelCount; ++locked) {
        D3DLOCKED_RECT lock;
        if (FAILED(target->LockRect(locked, &lock, nullptr, D3DLOCK_NO_DIRTY_UPDATE)) || !lock.pBits)
            break;
        levels[locked] = lock.pBits;
        pitches[locked] = lock.Pitch;
    }
    if (locked == levelCount) {
        const u32 pos[2] = {rect[0], rect[1]};
        g_dx9Callbacks.textureBltRect(static_cast<u32>(cmd.textureId), levels, texture->m_format, pos,
                                      texture->m_dims, pitches, rect, levelCount);
    } else {
        LogMsg(2, "Dx9Texture: level %u of texture %d could not be locked for an update\n", locked, cmd.textureId);
    }
    // Unlocks exactly the levels that were locked, which also covers a failure part way through
    // the chain.
    for (u32 level = 0; level < locked; ++level)
        target->UnlockRect(level);
    if (locked == levelCount) {
        RECT dirty{static_cast<LONG>(rect[0]), static_cast<LONG>(rect[1]), static_cast<LONG>(rect[2]),
                   static_cast<LONG>(rect[3])};
        // Marks only the changed rectangle, so only that region is transferred. Direct3D uploads a
        // managed texture by itself at its next use; the twin needs the explicit UpdateTexture
        // below.
        target->AddDirtyRect(&dirty);
        if (target != As2d(texture))
            context->device->UpdateTexture(target, texture->m_texture);
    }
    return DDI_RESULT_OK;
}

u32 IDxTextureReleaseId(Dx9Context *context, i32 textureId) {
    Dx9TextureState *state = context->textures;
    if (!state || textureId < 0 || static_cast<u32>(textureId) >= state->texArray.m_count ||
        !state->texArray[static_cast<u32>(textureId)])
        return DDI_RESULT_OK;
    DxTexture *texture = state->texArray[static_cast<u32>(textureId)];
    // The current render target must be replaced before its id is released, since the device is
    // still drawing into it.
    if (IsRenderTarget(texture) && textureId == IDxDeviceGetRenderTarget(context))
        AssertFail("textureId != IDxDeviceGetRenderTarget(context)", __FILE__, __LINE__);
    IDxTextureDestroy(texture);
    ASSERT(!state->texArray[static_cast<u32>(textureId)]);
    return DDI_RESULT_OK;
}

// Hands out level 0 of a 2D texture, making the texture if needed. Format and size are filled in
// even when the call then fails. A returned surface carries a reference that the caller must
// release.
u32 IDxTextureGetSurface(Dx9Context *context, i32 textureId, bool systemCopy, bool renderTarget, u32 *format,
                         u32 *dims, IDirect3DSurface9 **surface) {
    *surface = nullptr;
    DxTexture *texture = IDxTextureGetOrCreate(context, textureId);
    *format = texture->m_format;
    dims[0] = texture->m_dims[0];
    dims[1] = texture->m_dims[1];
    if (renderTarget && !IsRenderTarget(texture))
        return DDI_RESULT_FAILED;
    ASSERT(texture == context->textures->texArray[static_cast<u32>(textureId)]);
    ASSERT(texture->m_type == DDI_TEXTURE_2D);
    if (!texture->m_texture)
        return DDI_RESULT_OUT_OF_VIDMEM;
    IDirect3DSurface9 *textureSurface = nullptr;
    As2d(texture)->GetSurfaceLevel(0, &textureSurface);
    ASSERT(textureSurface);
    // Only a render target needs the detour through system memory for a copy; for any other
    // texture the request is met with its own surface.
    if (!systemCopy || !IsRenderTarget(texture)) {
        *surface = textureSurface;
        return DDI_RESULT_OK;
    }
    // One level is enough, as GetRenderTargetData copies a single surface.
    if (!MakeStaging(texture, 1)) {
        textureSurface->Release();
        return DDI_RESULT_OUT_OF_VIDMEM;
    }
    IDirect3DSurface9 *stagingSurface = nullptr;
    texture->m_bufferStaging->GetSurfaceLevel(0, &stagingSurface);
    ASSERT(stagingSurface);
    HRESULT hr = context->device->GetRenderTargetData(textureSurface, stagingSurface);
    textureSurface->Release();
    if (SUCCEEDED(hr)) {
        *surface = stagingSurface;
        return DDI_RESULT_OK;
    }
    stagingSurface->Release();
    switch (hr) {
    // Direct3D's remedy for an internal driver error is a reset, so one is requested here; a lost
    // device is merely reported.
    case D3DERR_DRIVERINTERNALERROR:
        IDxDeviceRequestReset(context);
        return DDI_RESULT_BUSY;
    case D3DERR_DEVICELOST:
        return DDI_RESULT_DEVICE_LOST;
    case D3DERR_NOTAVAILABLE:
        return DDI_RESULT_FAILED;
    default:
        LogFailure(hr, "GetRenderTargetData", __LINE__);
        return DDI_RESULT_OK;
    }
}

// Looks the size up without creating anything. An id with no record gives false and 0x0.
bool IDxTextureGetDims(Dx9Context *context, i32 textureId, u32 *dims) {
    dims[0] = dims[1] = 0;
    Dx9TextureState *state = context->textures;
    if (!state || textureId < 0 || static_cast<u32>(textureId) >= state->texArray.m_count)
        return false;
    DxTexture *texture = state->texArray[static_cast<u32>(textureId)];
    if (!texture)
        return false;
    dims[0] = texture->m_dims[0];
    dims[1] = texture->m_dims[1];
    return true;
}

// Finds out which formats the device can sample and which it can render to, given its display mode
// and depth buffer. Needs a live device with a depth surface, and has to run before textures are
// created because format choice reads both masks.
void IDxTextureProbeFormats(Dx9Context *context) {
    Dx9TextureState *state = IDxTextureGetState(context);
    IDirect3D9 *d3d = Dx9BindGet();
    IDirect3DDevice9 *device = context->device;
    ASSERT(d3d && device);
    IDirect3DSurface9 *depthBuffer = nullptr;
    device->GetDepthStencilSurface(&depthBuffer);
    ASSERT(depthBuffer);
    D3DSURFACE_DESC depthDesc;
    depthBuffer->GetDesc(&depthDesc);
    depthBuffer->Release();
    D3DDISPLAYMODE display;
    DX9_CHECK(device->GetDisplayMode(0, &display));

    // Cleared first so that capabilities found under an earlier display mode do not linger.
    context->adapter.devCaps &= ~(DX9_CAP_RENDER_TARGET | DX9_CAP_RENDER_TARGET_ALPHA);
    state->texSupportedFormats = 0;
    state->texSupportedRenderTargets = 0;
    u32 compat = context->adapter.compatFlags;
    D3DDEVTYPE type = static_cast<D3DDEVTYPE>(context->adapter.deviceType);
    for (u32 format = 0; format < GR_FORMATS; ++format) {
        D3DFORMAT d3dFormat = s_d3dFormats[format];
        if (d3dFormat == D3DFMT_UNKNOWN)
            continue;
        if ((compat & COMPAT_NO_32BIT_TEXTURES) &&
            (format == GR_FORMAT_ARGB8888 || format == GR_FORMAT_XRGB8888 || format == GR_FORMAT_RGB888))
            continue;
        HRESULT hr = d3d->CheckDeviceFormat(context->adapter.ordinal, type, display.Format, 0, D3DRTYPE_TEXTURE,
                                            d3dFormat);
        if (hr != D3D_OK && hr != D3DERR_NOTAVAILABLE)
            AssertFail("(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)", __FILE__, __LINE__);
        if (hr == D3D_OK)
            state->texSupportedFormats |= 1u << format;
        if (compat & COMPAT_NO_RENDER_TARGET_FORMATS)
            continue;
        // Being renderable is not enough: the target is used with the existing depth buffer, so
        // the two formats must also work together.
        hr = d3d->CheckDeviceFormat(context->adapter.ordinal, type, display.Format, D3DUSAGE_RENDERTARGET,
                                    D3DRTYPE_TEXTURE, d3dFormat);
        if (hr == D3D_OK &&
            d3d->CheckDepthStencilMatch(context->adapter.ordinal, type, display.Format, d3dFormat, depthDesc.Format) ==
                D3D_OK) {
            state->texSupportedRenderTargets |= 1u << format;
            context->adapter.devCaps |= DX9_CAP_RENDER_TARGET;
            if (ALPHA_FORMATS & (1u << format))
                context->adapter.devCaps |= DX9_CAP_RENDER_TARGET_ALPHA;
        }
    }
}

// Rebuilds every texture that has no Direct3D object, after the device was reset. Formats are
// probed first, as the new mode may support others. Records are replaced, so a DxTexture pointer
// held across this call is dead while its id stays valid.
void IDxTextureRecreate(Dx9Context *context) {
    Dx9TextureState *state = IDxTextureGetState(context);
    IDxTextureProbeFormats(context);
    ArraySetCount(s_candidates, 0);
    for (DxTexture *texture = state->list.Head(); texture; texture = state->list.Next(texture)) {
        if (!texture->m_texture)
            ArrayAdd(s_candidates, texture);
    }
    if (!s_candidates.m_count)
        return;
    SortTextures(s_candidates.m_data, 0, static_cast<i32>(s_candidates.m_count) - 1,
                 [](const DxTexture *a, const DxTexture *b) {
                     // Render targets come first, then high-priority textures, then the largest,
                     // so that the allocations hardest to place meet the emptiest video memory.
                     bool ta = IsRenderTarget(a), tb = IsRenderTarget(b);
                     if (ta != tb)
                         return ta;
                     bool pa = (a->m_flags & GR_TEXTURE_HIGH_PRIORITY) != 0;
                     bool pb = (b->m_flags & GR_TEXTURE_HIGH_PRIORITY) != 0;
                     if (pa != pb)
                         return pa;
                     return a->m_memory > b->m_memory;
                 });
    // Ids first: destroying a texture invalidates its record.
    CArray<i32> ids;
    for (DxTexture *texture : s_candidates)
        ArrayAdd(ids, texture->m_textureId);
    for (i32 id : ids) {
        IDxTextureDestroy(state->texArray[static_cast<u32>(id)]);
        IDxTextureCreate(context, id);
    }
}

void IDxTextureReleaseAll(Dx9Context *context, bool destroy) {
    Dx9TextureState *state = context->textures;
    if (!state)
        return;
    if (destroy) {
        // Ends because IDxTextureDestroy unlinks each texture, giving the list a new head.
        while (DxTexture *texture = state->list.Head())
            IDxTextureDestroy(texture);
        delete state;
        context->textures = nullptr;
        return;
    }
    // The device must hold no default-pool texture when it is reset.
    if (context->device)
        IDxTextureUnbindAll(context);
    state->boundCount = 0;
    for (DxTexture *texture = state->list.Head(); texture; texture = state->list.Next(texture)) {
        // The records stay, with their ids and a null m_texture, for IDxTextureRecreate to find
        // after the reset.
        if (!IsManaged(texture))
            ReleaseD3d(texture);
    }
}

// Sets how many of the largest levels a texture skips, and returns true only if that changed.
// Callers count on this: a refused or unchanged texture does not use up one of their steps.
bool IDxTextureSetDetail(DxTexture *texture, u32 level) {
    if (!texture->m_texture || (texture->m_flags & GR_TEXTURE_FULL_DETAIL) || !IsManaged(texture) ||
        (texture->m_dims[0] < 5 && texture->m_dims[1] < 5))
        return false;
    if (level > texture->m_levels - 1)
        level = texture->m_levels - 1;
    if (level == texture->m_lod)
        return false;
    Dx9TextureState *state = texture->m_context->textures;
    // Only crossing the base level changes the count. With baseDetail 1, going from 1 to 2 adds
    // one, 2 to 3 leaves it and 3 to 1 takes one off.
    bool wasReduced = texture->m_lod > state->baseDetail;
    texture->m_lod = level;
    texture->m_texture->SetLOD(level);
    bool reduced = level > state->baseDetail;
    if (reduced && !wasReduced)
        ++state->reducedCount;
    else if (!reduced && wasReduced)
        --state->reducedCount;
    texture->m_memory = Estimate(texture, level);
    return true;
}

void IDxTextureSetBaseDetail(Dx9Context *context, u32 level) {
    Dx9TextureState *state = IDxTextureGetState(context);
    if (level == state->baseDetail)
        return;
    state->baseDetail = level;
    if (context->devLost)
        return;
    for (DxTexture *texture = state->list.Head(); texture; texture = state->list.Next(texture)) {
        u32 want = level;
        if ((texture->m_flags & GR_TEXTURE_PREFER_DETAIL) && want > 0)
            --want;
        IDxTextureSetDetail(texture, want);
    }
    // The loop compared old levels with the new base, so its running count is off: going from base
    // 2 to 1, a texture at level 2 is subtracted although it was never counted. The adjusted
    // textures now sit at or below the base, hence 0.
    state->reducedCount = 0;
}

// Trades texture detail against video memory, using what Touch gathered during the frame. It must
// run after the frame's draws and before frameCounter moves on, because only textures stamped with
// the current frame are considered.
void IDxTextureManageMemory(Dx9Context *context, u32 otherBytes) {
    Dx9TextureState *state = context->textures;
    u64 budget = context->videoMemoryAtReset;
    // Without a known budget there is nothing to steer by. When other resources fill 7/8 of it (56
    // MB of 64), shrinking textures could not help enough, so detail is left alone.
    if (!state || !budget || otherBytes >= budget * 7 / 8)
        return;
    u64 total = static_cast<u64>(context->frameResourceBytes) + otherBytes;
    const u32 skipFlags = GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_NO_MIPMAPS;
    ArraySetCount(s_candidates, 0);
    if (total <= budget) {
        // Raising waits until more than 600 frames have passed since the last overshoot and needs
        // a megabyte to spare. Without this gap a texture could flip between two levels from frame
        // to frame.
        if (!state->reducedCount || context->frameCounter - state->lastReductionFrame <= LOD_RAISE_WAIT ||
            total + LOD_MARGIN >= budget)
            return;
        for (DxTexture *texture = state->list.Head(); texture; texture = state->list.Next(texture)) {
            if (texture->m_lastUsedFrame == context->frameCounter && IsManaged(texture) &&
                !(texture->m_flags & skipFlags) && texture->m_lod > state->baseDetail)
                ArrayAdd(s_candidates, texture);
        }
        if (!s_candidates.m_count)
            return;
        SortTextures(s_candidates.m_data, 0, static_cast<i32>(s_candidates.m_count) - 1,
                     [](const DxTexture *a, const DxTexture *b) {
                         // The most reduced textures recover first, and among equals the nearest
                         // one, where the gain is most visible.
                         if (a->m_lod != b->m_lod)
                             return a->m_lod > b->m_lod;
                         return a->m_nearestDistance < b->m_nearestDistance;
                     });
        for (DxTexture *texture : s_candidates) {
            // Swaps the texture's present share for its size one level finer, for example 87381
            // for 349525 bytes. If that does not fit, the next candidate is tried; after one
            // success the loop ends. The level cannot go below 0, as candidates lie above
            // baseDetail.
            u64 grown = total - texture->m_memory + Estimate(texture, texture->m_lod - 1);
            if (grown + LOD_MARGIN < budget && IDxTextureSetDetail(texture, texture->m_lod - 1))
                break;
        }
        return;
    }
    // Set even if no texture turns out to be reducible, so any frame over budget restarts the wait
    // before detail is raised.
    state->lastReductionFrame = context->frameCounter;
    for (DxTexture *texture = state->list.Head(); texture; texture = state->list.Next(texture)) {
        if (texture->m_lastUsedFrame == context->frameCounter && IsManaged(texture) &&
            !(texture->m_flags & skipFlags) && texture->m_lod + 1 < texture->m_levels)
            ArrayAdd(s_candidates, texture);
    }
    if (!s_candidates.m_count)
        return;
    SortTextures(s_candidates.m_data, 0, static_cast<i32>(s_candidates.m_count) - 1,
                 [](const DxTexture *a, const DxTexture *b) {
                     // The reverse of raising: the least reduced textures give way first, and
                     // among equals the farthest, which spreads the loss evenly.
                     if (a->m_lod != b->m_lod)
                         return a->m_lod < b->m_lod;
                     return a->m_nearestDistance > b->m_nearestDistance;
                 });
    u32 lowered = 0;
    for (DxTexture *texture : s_candidates) {
        if (total <= budget || lowered == LOD_LOWER_PER_FRAME)
            break;
        u32 before = texture->m_memory;
        if (IDxTextureSetDetail(texture, texture->m_lod + 1)) {
            // A coarser level never takes more memory, so the difference cannot wrap. Lowering a
            // 256x256 texture of 32 bits from level 0 to 1 frees 349525 - 87381 = 262144 bytes.
            total -= before - texture->m_memory;
            ++lowered;
        }
    }
}

// Computes a surface's size from its description, without padding: 1024x768 at 32 bits is 3145728
// bytes. A null surface, a failed query or a format not listed below counts as 0.
u32 IDxTextureSurfaceMemory(IDirect3DSurface9 *surface) {
    D3DSURFACE_DESC desc;
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return 0;
    u32 bits = 0;
    switch (desc.Format) {
    case D3DFMT_R8G8B8:
        bits = 24;
        break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_G16R16:
    case D3DFMT_V16U16:
        bits = 32;
        break;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_V8U8:
        bits = 16;
        break;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        bits = 8;
        break;
    case D3DFMT_DXT1:
        bits = 4;
        break;
    default:
        break;
    }
    return static_cast<u32>(static_cast<u64>(desc.Width) * desc.Height * bits / 8);
}
