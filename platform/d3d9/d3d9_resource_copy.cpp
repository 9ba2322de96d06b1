// Copies between resources: StretchRect, GetRenderTargetData and
// UpdateTexture.
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_resource_internal.h"

namespace {

// Validates and carries out copies between surfaces and between textures. Each entry point finds
// the objects behind the interfaces and finishes its checks before it writes, so a refused call
// leaves the destination as it was. Copies within one format move raw bytes through CopyRectBytes,
// while a StretchRect that changes size or format samples the source's decoded ARGB texels and
// encodes the result. Queued drawing is flushed before bits are touched, and each written store is
// then marked changed so that its decoded copy is rebuilt.
bool ResolveRect(const RECT *rect, const D3d9SurfaceStore &store, RECT *out) {
    if (!rect) {
        *out = RECT{0, 0, (LONG)store.width, (LONG)store.height};
        return true;
    }
    // Right and bottom are exclusive and may equal the store's dims; empty and inverted rectangles
    // are refused. As left and top are not negative and lie below right and bottom, the casts to
    // unsigned cannot wrap.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        (u32)rect->right > store.width || (u32)rect->bottom > store.height)
        return false;
    *out = *rect;
    return true;
}

bool IsLocked(const CD3d9Surface *surface) {
    return surface->m_locked;
}

// Copies whole rows of bytes of a rectangle given in texels (block aligned for
// compressed formats) between two stores of the same format.
void CopyRectBytes(D3d9SurfaceStore *dest, const D3d9SurfaceStore *source, u32 srcX, u32 srcY, u32 destX,
                   u32 destY, u32 width, u32 height) {
    // Nothing is checked here: callers pass rectangles that fit both stores, and mark the
    // destination changed afterwards.
    const D3d9FormatInfo *info = D3d9FormatFind(source->format);
    u32 unitX = info->compressed ? 4 : 1;
    // Partial blocks at an edge count as whole ones: a compressed width of 10 gives (10 + 3) / 4 =
    // 3 columns, and a width of 2 still gives 1. For other formats the unit is 1 and nothing is
    // rounded.
    u32 columns = (width + unitX - 1) / unitX;
    u32 rowsCount = (height + unitX - 1) / unitX;
    size_t rowBytes = (size_t)columns * info->unitBytes;
    for (u32 row = 0; row < rowsCount; ++row) {
        // Each side steps by its own pitch, since the two stores may differ in width.
        const u8 *from = source->bits.data() + (size_t)(srcY / unitX + row) * source->pitch +
                         (size_t)(srcX / unitX) * info->unitBytes;
        u8 *to = dest->bits.data() + (size_t)(destY / unitX + row) * dest->pitch +
                 (size_t)(destX / unitX) * info->unitBytes;
        memcpy(to, from, rowBytes);
    }
}

u32 Lerp8(u32 a, u32 b, float t) {
    // With t between 0 and 1 the result stays between a and b, so it fits 8 bits. It is rounded to
    // nearest: from 0 to 255 at t = 0.25 gives 63.75, stored as 64.
    return (u32)std::lround((float)a + ((float)b - (float)a) * t);
}

u32 LerpArgb(u32 a, u32 b, float t) {
    u32 result = 0;
    // Each 8-bit channel, alpha included, is blended on its own, so no carry passes into its
    // neighbour.
    for (u32 shift = 0; shift < 32; shift += 8)
        result |= Lerp8((a >> shift) & 0xFF, (b >> shift) & 0xFF, t) << shift;
    return result;
}

} // namespace

HRESULT D3d9StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                        const RECT *destRect, D3DTEXTUREFILTERTYPE filter) {
    CD3d9Surface *src = D3d9SurfaceFromInterface(source);
    CD3d9Surface *dst = D3d9SurfaceFromInterface(dest);
    if (!src || !dst || src == dst)
        return D3DERR_INVALIDCALL;
    if (src->m_common.pool != D3DPOOL_DEFAULT || dst->m_common.pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (IsLocked(src) || IsLocked(dst))
        return D3DERR_INVALIDCALL;
    // Flushing waits until the pool and lock checks have passed, but precedes all access to the
    // bits.
    D3d9RasterFlush();
    D3d9SurfaceStore *from = src->m_store;
    D3d9SurfaceStore *to = dst->m_store;
    const D3d9FormatInfo *fromInfo = D3d9FormatFind(from->format);
    const D3d9FormatInfo *toInfo = D3d9FormatFind(to->format);
    if (fromInfo->depth || toInfo->depth || fromInfo->compressed || toInfo->compressed)
        return D3DERR_INVALIDCALL;
    // The accepted values are not contiguous: after anisotropic the enumeration jumps to the two
    // quad filters, so those are named one by one.
    if (filter > D3DTEXF_ANISOTROPIC && filter != D3DTEXF_PYRAMIDALQUAD && filter != D3DTEXF_GAUSSIANQUAD)
        return D3DERR_INVALIDCALL;
    RECT s, d;
    if (!ResolveRect(sourceRect, *from, &s) || !ResolveRect(destRect, *to, &d))
        return D3DERR_INVALIDCALL;
    u32 sw = (u32)(s.right - s.left), sh = (u32)(s.bottom - s.top);
    u32 dw = (u32)(d.right - d.left), dh = (u32)(d.bottom - d.top);

    // This path also preserves bits that a trip through ARGB would alter, such as the unused byte
    // of X8R8G8B8, which decoding sets to 0xFF.
    if (sw == dw && sh == dh && from->format == to->format) {
        // Same size and format: an exact copy, whatever the filter.
        CopyRectBytes(to, from, (u32)s.left, (u32)s.top, (u32)d.left, (u32)d.top, sw, sh);
        D3d9SurfaceStoreChanged(to);
        return D3D_OK;
    }

    const u32 *texels = D3d9SurfaceStoreArgb(from);
    if (!texels)
        return D3DERR_INVALIDCALL;
    // The result is gathered in a separate block first, then encoded into the destination's format
    // in one call.
    std::vector<u32> out((size_t)dw * dh);
    bool linear = filter >= D3DTEXF_LINEAR;
    for (u32 y = 0; y < dh; ++y) {
        for (u32 x = 0; x < dw; ++x) {
            u32 value;
            if (!linear) {
                // Nearest texel to the destination pixel's centre.
                u32 sx = (u32)s.left + (u32)(((u64)2 * x + 1) * sw / (2 * (u64)dw));
                u32 sy = (u32)s.top + (u32)(((u64)2 * y + 1) * sh / (2 * (u64)dh));
                value = texels[(size_t)sy * from->width + sx];
            } else {
                // Bilinear between the four texel centres around the
                // destination pixel's centre, clamped to the source rectangle.
                float fx = ((float)x + 0.5f) * (float)sw / (float)dw - 0.5f;
                float fy = ((float)y + 0.5f) * (float)sh / (float)dh - 0.5f;
                // Negative values must go before the conversion to unsigned below, which is
                // undefined for values of -1 and less and would leave a negative weight for the
                // rest.
                if (fx < 0.0f)
                    fx = 0.0f;
                if (fy < 0.0f)
                    fy = 0.0f;
                u32 x0 = (u32)fx, y0 = (u32)fy;
                if (x0 > sw - 1)
                    x0 = sw - 1;
                if (y0 > sh - 1)
                    y0 = sh - 1;
                // At the last column or row the neighbour is the texel itself, so no texel outside
                // the source rectangle bleeds in.
                u32 x1 = x0 + 1 < sw ? x0 + 1 : sw - 1;
                u32 y1 = y0 + 1 < sh ? y0 + 1 : sh - 1;
                float tx = fx - (float)x0, ty = fy - (float)y0;
                if (tx > 1.0f)
                    tx = 1.0f;
                if (ty > 1.0f)
                    ty = 1.0f;
                const u32 *row0 = texels + (size_t)((u32)s.top + y0) * from->width + (u32)s.left;
                const u32 *row1 = texels + (size_t)((u32)s.top + y1) * from->width + (u32)s.left;
                // Blends along x in both rows, then between the rows along y. Each step rounds to
                // 8 bits.
                value = LerpArgb(LerpArgb(row0[x0], row0[x1], tx), LerpArgb(row1[x0], row1[x1], tx), ty);
            }
            out[(size_t)y * dw + x] = value;
        }
    }
    u8 *destBits = to->bits.data() + (size_t)d.top * to->pitch + (size_t)d.left * toInfo->unitBytes;
    D3d9FormatWriteArgb(to->format, destBits, to->pitch, dw, dh, out.data(), dw);
    D3d9SurfaceStoreChanged(to);
    return D3D_OK;
}

HRESULT D3d9GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *dest) {
    CD3d9Surface *src = D3d9SurfaceFromInterface(renderTarget);
    CD3d9Surface *dst = D3d9SurfaceFromInterface(dest);
    if (!src || !dst)
        return D3DERR_INVALIDCALL;
    // A multisampled target is refused even when its dims and format match.
    if (!(src->m_common.usage & D3DUSAGE_RENDERTARGET) || src->m_common.pool != D3DPOOL_DEFAULT ||
        src->m_multiSample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    if (dst->m_common.pool != D3DPOOL_SYSTEMMEM || IsLocked(src) || IsLocked(dst))
        return D3DERR_INVALIDCALL;
    D3d9SurfaceStore *from = src->m_store;
    D3d9SurfaceStore *to = dst->m_store;
    // With equal dims and format the whole surface can travel as raw bytes, without scaling or
    // conversion.
    if (from->width != to->width || from->height != to->height || from->format != to->format)
        return D3DERR_INVALIDCALL;
    D3d9RasterFlush();
    CopyRectBytes(to, from, 0, 0, 0, 0, from->width, from->height);
    D3d9SurfaceStoreChanged(to);
    return D3D_OK;
}

HRESULT D3d9UpdateTexture(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *dest) {
    D3d9TextureBody *src = D3d9TextureGetBody(source);
    D3d9TextureBody *dst = D3d9TextureGetBody(dest);
    if (!src || !dst || src == dst)
        return D3DERR_INVALIDCALL;
    if (src->common.pool != D3DPOOL_SYSTEMMEM || dst->common.pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (src->faces != dst->faces || src->format != dst->format)
        return D3DERR_INVALIDCALL;
    // The destination's level 0 matches some source level; the source needs
    // levels for every destination level from there.
    u32 skip = 0;
    // For a 256 x 256 source with 9 levels and a 64 x 64 destination, skip becomes 2. That leaves
    // 7 source levels, enough for the destination's full chain of 7. Reaching src->levels means no
    // level matched.
    while (skip < src->levels &&
           (src->Store(0, skip)->width != dst->width || src->Store(0, skip)->height != dst->height))
        ++skip;
    if (skip == src->levels || src->levels - skip < dst->levels)
        return D3DERR_INVALIDCALL;
    // All faces and levels are tested before the first copy, so a locked level cannot leave the
    // destination partly updated.
    for (u32 face = 0; face < src->faces; ++face) {
        for (u32 level = 0; level < dst->levels; ++level) {
            if (src->Surface(face, skip + level)->m_locked || dst->Surface(face, level)->m_locked)
                return D3DERR_INVALIDCALL;
        }
    }

    D3d9RasterFlush();
    bool compressed = D3d9FormatIsCompressed(src->format);
    for (u32 face = 0; face < src->faces; ++face) {
        D3d9DirtyRegion &dirty = src->dirty[face];
        // A face without dirty regions is left alone, so repeating the call without new changes
        // copies nothing.
        if (dirty.Empty())
            continue;
        for (u32 level = 0; level < dst->levels; ++level) {
            D3d9SurfaceStore *from = src->Store(face, skip + level);
            D3d9SurfaceStore *to = dst->Store(face, level);
            if (dirty.all || skip) {
                // Dirty rectangles are in source level 0; when the chains do
                // not line up the whole level travels.
                CopyRectBytes(to, from, 0, 0, 0, 0, to->width, to->height);
            } else {
                for (const RECT &rect : dirty.rects) {
                    // The rectangle at this level, grown to whole texels and
                    // to whole blocks for compressed formats.
                    u32 x0 = (u32)rect.left >> level, y0 = (u32)rect.top >> level;
                    u32 x1 = ((u32)rect.right + (1u << level) - 1) >> level;
                    u32 y1 = ((u32)rect.bottom + (1u << level) - 1) >> level;
                    if (compressed) {
                        // Growing to blocks turns columns 5 to 7 into 4 to 8 at level 0. The start
                        // stays on a block boundary, as CopyRectBytes expects.
                        x0 &= ~3u;
                        y0 &= ~3u;
                        x1 = (x1 + 3) & ~3u;
                        y1 = (y1 + 3) & ~3u;
                    }
                    // Rounding up can pass the edge of a small level: a 2 texel wide DXT level
                    // gets x1 = 4, cut back to 2, which CopyRectBytes still copies as one whole
                    // block.
                    x1 = x1 < to->width ? x1 : to->width;
                    y1 = y1 < to->height ? y1 : to->height;
                    // After the clamp a rectangle may be empty, and the unsigned differences would
                    // wrap if it were passed on.
                    if (x0 < x1 && y0 < y1)
                        CopyRectBytes(to, from, x0, y0, x0, y0, x1 - x0, y1 - y0);
                }
            }
            D3d9SurfaceStoreChanged(to);
        }
        // The regions are cleared only after every destination level has received them. They
        // belong to the source, so another destination updated from it later gets only what was
        // dirtied since.
        dirty.Clear();
    }
    return D3D_OK;
}
