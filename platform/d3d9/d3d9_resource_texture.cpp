// Surfaces, textures and cube textures: creation, locking, dirty regions and
// levels of detail.
#include <cstring>

#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_resource_internal.h"

namespace {

// Counts the levels down to 1x1, led by the longer side: 256x64 halves from 256 to 1 and gives 9
// levels, and 5x3 goes 5, 2, 1 and gives 3. A 1x1 texture has one level.
u32 FullChain(u32 width, u32 height) {
    u32 size = width > height ? width : height;
    u32 levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Halves by shifting and rounds down, but keeps at least 1, because the shorter side runs out
// first: a height of 64 is 1 at level 6 and still 1 at level 8.
u32 LevelDim(u32 dim, u32 level) {
    dim >>= level;
    return dim ? dim : 1;
}

// A lock rectangle: inside the surface, not empty, and on block boundaries
// for compressed formats (right and bottom may end at the surface's edge).
bool ValidLockRect(const D3d9SurfaceStore &store, const RECT &rect) {
    // Beyond refusing empty rectangles, this leaves right and bottom above zero, so the unsigned
    // casts below cannot turn a negative edge into a huge one.
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom)
        return false;
    if ((u32)rect.right > store.width || (u32)rect.bottom > store.height)
        return false;
    if (D3d9FormatIsCompressed(store.format)) {
        if ((rect.left & 3) || (rect.top & 3))
            return false;
        // In a compressed surface 10 texels wide, a right edge of 8 or 10 passes and 6 is refused:
        // 10 is no multiple of 4 but ends at the surface's edge, inside its last, partly used
        // block.
        if (((u32)rect.right & 3) && (u32)rect.right != store.width)
            return false;
        if (((u32)rect.bottom & 3) && (u32)rect.bottom != store.height)
            return false;
    }
    return true;
}

// Gives the address of the rectangle's top left texel, or the start of the store without a
// rectangle. The format look-up is used unchecked because the creation functions refuse formats it
// does not know.
u8 *LockAddress(D3d9SurfaceStore &store, const RECT *rect) {
    if (!rect)
        return store.bits.data();
    const D3d9FormatInfo *info = D3d9FormatFind(store.format);
    // Compressed stores are addressed in 4x4 blocks, so pitch spans one row of blocks and
    // unitBytes is the size of one block. Left 4, top 8 gives 2 * pitch + 1 * unitBytes.
    // ValidLockRect has already made left and top multiples of 4, so the divisions lose nothing.
    if (info->compressed)
        return store.bits.data() + (size_t)(rect->top / 4) * store.pitch + (size_t)(rect->left / 4) * info->unitBytes;
    return store.bits.data() + (size_t)rect->top * store.pitch + (size_t)rect->left * info->unitBytes;
}

void FillDesc(D3DSURFACE_DESC *desc, const D3d9SurfaceStore &store, D3DRESOURCETYPE type, DWORD usage,
              D3DPOOL pool, D3DMULTISAMPLE_TYPE multiSample, DWORD quality) {
    desc->Format = store.format;
    desc->Type = type;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->MultiSampleType = multiSample;
    desc->MultiSampleQuality = quality;
    desc->Width = store.width;
    desc->Height = store.height;
}

bool ValidPool(D3DPOOL pool) {
    return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH;
}

// Common checks and set-up of 2D and cube textures.
HRESULT InitTextureBody(D3d9TextureBody *body, D3d9Device *device, u32 width, u32 height, u32 faces, UINT levels,
                        DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    if (!width || !height || width > D3D9_MAX_TEXTURE_SIZE || height > D3D9_MAX_TEXTURE_SIZE || !ValidPool(pool))
        return D3DERR_INVALIDCALL;
    // Render targets and depth-stencil textures live in the default pool only, and the next check
    // keeps dynamic textures out of the managed pool.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    if (!info || info->depth)
        return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && info->compressed)
        return D3DERR_NOTAVAILABLE;
    u32 full = FullChain(width, height);
    // A request may ask for fewer levels than the full chain but not for more, and 0 means the
    // full chain. For 256x64, 0 gives 9 levels, 3 gives 3 and 10 is refused. The body therefore
    // has at least one level, which SetLOD relies on.
    if (levels > full)
        return D3DERR_INVALIDCALL;
    body->levels = levels ? levels : full;
    body->format = format;
    body->width = width;
    body->height = height;
    body->faces = faces;
    body->common.device = device;
    body->common.pool = pool;
    body->common.usage = usage;

    // Adds up the whole chain for each face before any store is allocated, so a texture over the
    // budget is refused without building its levels.
    u64 bytes = 0;
    for (u32 level = 0; level < body->levels; ++level)
        bytes += D3d9FormatSurfaceBytes(format, LevelDim(width, level), LevelDim(height, level)) * faces;
    if (!D3d9ResourceRegister(device, pool, bytes))
        return D3DERR_OUTOFVIDEOMEMORY;
    // Set only once registration has succeeded: the destructor of the common state hands these
    // bytes back when registered is true, so an earlier failure must leave it false.
    body->common.bytes = bytes;
    body->common.registered = true;
    return D3D_OK;
}

// Builds the surfaces face by face, with the levels of a face side by side. Store() and Surface()
// index by this order: in a cube with 3 levels, face 2 level 1 is entry 2 * 3 + 1 = 7.
// InitTextureBody must have filled the body first.
void CreateLevels(D3d9TextureBody *body, IDirect3DBaseTexture9 *container) {
    for (u32 face = 0; face < body->faces; ++face) {
        for (u32 level = 0; level < body->levels; ++level) {
            auto store = std::make_unique<D3d9SurfaceStore>();
            D3d9SurfaceStoreInit(store.get(), LevelDim(body->width, level), LevelDim(body->height, level),
                                 body->format);
            // The surface keeps plain pointers to its container and store. It takes no reference
            // on the texture, since the texture owns the surface and a reference back would keep
            // both alive for good.
            auto surface = std::make_unique<CD3d9Surface>(container, store.get());
            // The device, pool and usage are copied so that the surface can answer GetDesc and
            // GetDevice itself. Its registered flag stays false, because the texture's own entry
            // already covers the bytes of its levels.
            surface->m_common.device = body->common.device;
            surface->m_common.pool = body->common.pool;
            surface->m_common.usage = body->common.usage;
            surface->m_face = face;
            surface->m_level = level;
            // Moving the unique_ptr does not move the store it points to, so the pointer given to
            // the surface above stays good.
            body->stores.push_back(std::move(store));
            body->surfaces.push_back(std::move(surface));
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Surfaces

CD3d9Surface::CD3d9Surface(IDirect3DBaseTexture9 *container, D3d9SurfaceStore *store)
    : m_container(container), m_store(store) {}

// Gives null both for a null pointer and for an object that is not a CD3d9Surface, so callers have
// one result to test.
CD3d9Surface *D3d9SurfaceFromInterface(IDirect3DSurface9 *surface) {
    return surface ? dynamic_cast<CD3d9Surface *>(surface) : nullptr;
}

// A level has no life of its own: its references count on the texture, so holding one level keeps
// the whole texture with all its levels alive. A standalone surface uses its own count.
ULONG CD3d9Surface::AddRef() {
    return m_container ? m_container->AddRef() : D3d9ResourceObject::AddRef();
}

// For a level, the last Release destroys the texture and, with it, this very surface. Nothing of
// the object may be touched after the call.
ULONG CD3d9Surface::Release() {
    return m_container ? m_container->Release() : D3d9ResourceObject::Release();
}

// Without interface identifiers the container is given as it is: the
// texture of a level, the device of a standalone surface.
HRESULT CD3d9Surface::GetContainer(REFIID, void **container) {
    if (!container)
        return D3DERR_INVALIDCALL;
    if (m_container) {
        // The caller gets a reference of its own and must release it. On the device path below,
        // D3d9ResourceGetDevice adds it.
        m_container->AddRef();
        *container = m_container;
        return D3D_OK;
    }
    IDirect3DDevice9 *device = nullptr;
    HRESULT result = D3d9ResourceGetDevice(m_common, &device);
    *container = SUCCEEDED(result) ? device : nullptr;
    return SUCCEEDED(result) ? D3D_OK : E_NOINTERFACE;
}

HRESULT CD3d9Surface::GetDesc(D3DSURFACE_DESC *desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    FillDesc(desc, *m_store, D3DRTYPE_SURFACE, m_common.usage, m_common.pool, m_multiSample, m_multiSampleQuality);
    return D3D_OK;
}

HRESULT CD3d9Surface::LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) {
    // Locks of a level go through the texture body, so locking by surface or by texture shares one
    // locked state and the same dirty tracking. The body is there because CreateLevels passes only
    // the two texture classes as containers.
    if (m_container) {
        D3d9TextureBody *body = D3d9TextureGetBody(m_container);
        return body->LockRect(m_face, m_level, locked, rect, flags);
    }
    // A standalone surface takes one lock at a time. Depth formats and multisampled surfaces are
    // refused even when m_lockable is true.
    if (!locked || m_locked || !m_lockable || D3d9FormatIsDepth(m_store->format) ||
        m_multiSample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    if (rect && !ValidLockRect(*m_store, *rect))
        return D3DERR_INVALIDCALL;
    // Comes after all the refusals, so a refused lock flushes nothing, and before the caller gets
    // a pointer into the store.
    D3d9RasterFlush();
    m_locked = true;
    // Kept until the unlock, which gets no flags of its own and needs to know whether the caller
    // may have written.
    m_lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    locked->Pitch = (INT)m_store->pitch;
    locked->pBits = LockAddress(*m_store, rect);
    return D3D_OK;
}

HRESULT CD3d9Surface::UnlockRect() {
    if (m_container) {
        D3d9TextureBody *body = D3d9TextureGetBody(m_container);
        return body->UnlockRect(m_face, m_level);
    }
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    // A read-only lock leaves the contents as they were, so the store is not reported as changed.
    if (!m_lockReadOnly)
        D3d9SurfaceStoreChanged(m_store);
    return D3D_OK;
}

HRESULT CD3d9Surface::GetDC(HDC *) {
    return D3DERR_INVALIDCALL;
}
HRESULT CD3d9Surface::ReleaseDC(HDC) {
    return D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------------------
// Dirty regions

void D3d9DirtyRegion::Add(const RECT *rect, u32 width, u32 height) {
    // Once the face is dirty as a whole, a rectangle adds nothing. The list stays empty while all
    // is set.
    if (all)
        return;
    if (!rect) {
        all = true;
        rects.clear();
        return;
    }
    // Works on a clipped copy, since AddDirtyRect passes the caller's rectangle on unchecked. On a
    // 64x64 texture, left -8, top 10, right 100, bottom 20 becomes 0, 10, 64, 20. A rectangle
    // wholly outside ends up empty and is dropped.
    RECT r = *rect;
    if (r.left < 0)
        r.left = 0;
    if (r.top < 0)
        r.top = 0;
    if (r.right > (LONG)width)
        r.right = (LONG)width;
    if (r.bottom > (LONG)height)
        r.bottom = (LONG)height;
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    // Many small rectangles fold into their bounding box.
    constexpr size_t MAX_RECTS = 16;
    // The 17th rectangle is merged with the 16 held, leaving one box, and the list can then grow
    // again. The box may cover texels that were not marked, but it loses none that were.
    if (rects.size() == MAX_RECTS) {
        RECT box = r;
        for (const RECT &other : rects) {
            box.left = other.left < box.left ? other.left : box.left;
            box.top = other.top < box.top ? other.top : box.top;
            box.right = other.right > box.right ? other.right : box.right;
            box.bottom = other.bottom > box.bottom ? other.bottom : box.bottom;
        }
        rects.assign(1, box);
        return;
    }
    rects.push_back(r);
}

// ---------------------------------------------------------------------------
// Texture bodies

bool D3d9TextureBody::Lockable() const {
    // The usage test comes first, so a render target stays unlockable even when it is also
    // dynamic.
    if (common.usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return false;
    // Default-pool textures are video memory: only dynamic ones map.
    return common.pool != D3DPOOL_DEFAULT || (common.usage & D3DUSAGE_DYNAMIC);
}

// Locks one level of one face for both texture classes and for their level surfaces. The locked
// state is held in the level's surface, so different levels can be locked at the same time, but
// the same level cannot be locked twice. The dirty area is recorded here and not at the unlock,
// and only for level 0, because the regions are in level-0 texels.
HRESULT D3d9TextureBody::LockRect(u32 face, u32 level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) {
    // The face and level are checked before Surface() and Store(), which index their vectors
    // without a check.
    if (!locked || face >= faces || level >= levels || !Lockable())
        return D3DERR_INVALIDCALL;
    CD3d9Surface *surface = Surface(face, level);
    D3d9SurfaceStore *store = Store(face, level);
    if (surface->m_locked || (rect && !ValidLockRect(*store, *rect)))
        return D3DERR_INVALIDCALL;
    D3d9RasterFlush();
    surface->m_locked = true;
    surface->m_lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    // Locks of level 0 that may write mark the area for the next UpdateTexture.
    if (level == 0 && !(flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE)))
        dirty[face].Add(rect, width, height);
    locked->Pitch = (INT)store->pitch;
    locked->pBits = LockAddress(*store, rect);
    return D3D_OK;
}

HRESULT D3d9TextureBody::UnlockRect(u32 face, u32 level) {
    if (face >= faces || level >= levels)
        return D3DERR_INVALIDCALL;
    CD3d9Surface *surface = Surface(face, level);
    // An unlock without a matching lock is an error and does not report the store as changed.
    if (!surface->m_locked)
        return D3DERR_INVALIDCALL;
    surface->m_locked = false;
    if (!surface->m_lockReadOnly)
        D3d9SurfaceStoreChanged(Store(face, level));
    return D3D_OK;
}

HRESULT D3d9TextureBody::GetLevelDesc(u32 level, D3DSURFACE_DESC *desc) const {
    if (!desc || level >= levels)
        return D3DERR_INVALIDCALL;
    // The index is that of face 0. The faces of a cube have the same sizes, so its entry describes
    // the level for all of them.
    FillDesc(desc, *stores[level], D3DRTYPE_SURFACE, common.usage, common.pool, D3DMULTISAMPLE_NONE, 0);
    return D3D_OK;
}

DWORD D3d9TextureBody::SetLOD(DWORD newLod) {
    DWORD old = lod;
    // Only managed textures have a level of detail. For the other pools the call changes nothing
    // and returns 0.
    if (common.pool != D3DPOOL_MANAGED)
        return 0;
    // Clamps to the smallest level: with 5 levels, a request for 9 gives 4. The return value is
    // the setting before the call.
    lod = newLod < levels ? newLod : levels - 1;
    return old;
}

// The body is a member of each class and not a base of it, so the object's class has to be found
// before its body can be reached. Objects of other classes give null.
D3d9TextureBody *D3d9TextureGetBody(IDirect3DBaseTexture9 *texture) {
    if (!texture)
        return nullptr;
    if (CD3d9Texture *t = dynamic_cast<CD3d9Texture *>(texture))
        return &t->m_body;
    if (CD3d9CubeTexture *c = dynamic_cast<CD3d9CubeTexture *>(texture))
        return &c->m_body;
    return nullptr;
}

// ---------------------------------------------------------------------------
// 2D textures

DWORD CD3d9Texture::SetLOD(DWORD lod) {
    return m_body.SetLOD(lod);
}
DWORD CD3d9Texture::GetLOD() {
    return m_body.lod;
}
DWORD CD3d9Texture::GetLevelCount() {
    return m_body.levels;
}
HRESULT CD3d9Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    m_body.autoGenFilter = filter;
    return D3D_OK;
}
D3DTEXTUREFILTERTYPE CD3d9Texture::GetAutoGenFilterType() {
    return m_body.autoGenFilter;
}
void CD3d9Texture::GenerateMipSubLevels() {}

HRESULT CD3d9Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) {
    return m_body.GetLevelDesc(level, desc);
}
HRESULT CD3d9Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9 **surface) {
    // The level is checked first, as Surface() does not check it. The AddRef below lands on the
    // texture's count, so the texture outlives the caller's own reference to it for as long as the
    // surface is held.
    if (!surface || level >= m_body.levels)
        return D3DERR_INVALIDCALL;
    *surface = m_body.Surface(0, level);
    (*surface)->AddRef();
    return D3D_OK;
}
HRESULT CD3d9Texture::LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) {
    return m_body.LockRect(0, level, locked, rect, flags);
}
HRESULT CD3d9Texture::UnlockRect(UINT level) {
    return m_body.UnlockRect(0, level);
}
HRESULT CD3d9Texture::AddDirtyRect(const RECT *rect) {
    // Marks the area without a lock. A null rectangle marks the whole face.
    m_body.dirty[0].Add(rect, m_body.width, m_body.height);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Cube textures

DWORD CD3d9CubeTexture::SetLOD(DWORD lod) {
    return m_body.SetLOD(lod);
}
DWORD CD3d9CubeTexture::GetLOD() {
    return m_body.lod;
}
DWORD CD3d9CubeTexture::GetLevelCount() {
    return m_body.levels;
}
HRESULT CD3d9CubeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    m_body.autoGenFilter = filter;
    return D3D_OK;
}
D3DTEXTUREFILTERTYPE CD3d9CubeTexture::GetAutoGenFilterType() {
    return m_body.autoGenFilter;
}
void CD3d9CubeTexture::GenerateMipSubLevels() {}

HRESULT CD3d9CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) {
    return m_body.GetLevelDesc(level, desc);
}
HRESULT CD3d9CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 **surface) {
    // The cast makes a negative face a large number, so a single comparison refuses both ends of
    // the range.
    if (!surface || (u32)face >= D3D9_CUBE_FACES || level >= m_body.levels)
        return D3DERR_INVALIDCALL;
    *surface = m_body.Surface((u32)face, level);
    (*surface)->AddRef();
    return D3D_OK;
}
HRESULT CD3d9CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT *locked, const RECT *rect,
                                   DWORD flags) {
    // The face needs no check here, because the body compares it with its own face count.
    return m_body.LockRect((u32)face, level, locked, rect, flags);
}
HRESULT CD3d9CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    return m_body.UnlockRect((u32)face, level);
}
HRESULT CD3d9CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT *rect) {
    // Checked here because the dirty array is indexed directly, without the body's own range
    // checks.
    if ((u32)face >= D3D9_CUBE_FACES)
        return D3DERR_INVALIDCALL;
    m_body.dirty[(u32)face].Add(rect, m_body.width, m_body.height);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Creation

HRESULT D3d9CreateTexture(D3d9Device *device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The texture starts with one reference, which becomes the caller's when release() hands the
    // pointer over. Until then the unique_ptr deletes it on any early return, and its destructor
    // gives back registered bytes.
    auto texture = std::make_unique<CD3d9Texture>();
    HRESULT result = InitTextureBody(&texture->m_body, device, width, height, 1, levels, usage, format, pool);
    if (FAILED(result))
        return result;
    // Must follow InitTextureBody, which sets the face and level counts, the size and the format
    // that the loops read.
    CreateLevels(&texture->m_body, texture.get());
    *out = texture.release();
    return D3D_OK;
}

HRESULT D3d9CreateCubeTexture(D3d9Device *device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    auto texture = std::make_unique<CD3d9CubeTexture>();
    HRESULT result =
        InitTextureBody(&texture->m_body, device, edge, edge, D3D9_CUBE_FACES, levels, usage, format, pool);
    if (FAILED(result))
        return result;
    CreateLevels(&texture->m_body, texture.get());
    *out = texture.release();
    return D3D_OK;
}

namespace {

// Shared by the functions that create standalone surfaces. With registered false the surface is
// not counted against the budget, and its destructor unregisters nothing. The result is set to
// null at once, so callers can rely on it after a failure.
HRESULT CreateSurface(D3d9Device *device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                      bool registered, CD3d9Surface **out) {
    *out = nullptr;
    if (!width || !height || width > D3D9_MAX_TEXTURE_SIZE || height > D3D9_MAX_TEXTURE_SIZE)
        return D3DERR_INVALIDCALL;
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    if (!info)
        return D3DERR_NOTAVAILABLE;
    auto store = std::make_unique<D3d9SurfaceStore>();
    D3d9SurfaceStoreInit(store.get(), width, height, format);
    auto surface = std::make_unique<CD3d9Surface>(nullptr, store.get());
    // The surface now owns the store, which goes away with it. The m_store pointer set by the
    // constructor still holds, because only the ownership moves.
    surface->m_ownStore = std::move(store);
    surface->m_common.device = device;
    surface->m_common.pool = pool;
    surface->m_common.usage = usage;
    if (registered) {
        // The size is read from the allocated store, so here the registration follows the
        // allocation. If it fails, the unique_ptr deletes the surface with registered still false,
        // and no bytes are handed back.
        u64 bytes = surface->m_store->bits.size();
        if (!D3d9ResourceRegister(device, pool, bytes))
            return D3DERR_OUTOFVIDEOMEMORY;
        surface->m_common.bytes = bytes;
        surface->m_common.registered = true;
    }
    *out = surface.release();
    return D3D_OK;
}

} // namespace

HRESULT D3d9CreateOffscreenPlainSurface(D3d9Device *device, UINT width, UINT height, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DSurface9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The managed pool is refused for plain surfaces.
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    if (D3d9FormatIsDepth(format))
        return D3DERR_INVALIDCALL;
    CD3d9Surface *surface;
    // A usage of 0 marks neither a target nor a depth buffer. On failure the surface comes back as
    // null, so it can be passed on without a test.
    HRESULT result = CreateSurface(device, width, height, format, pool, 0, true, &surface);
    *out = surface;
    return result;
}

HRESULT D3d9CreateRenderTarget(D3d9Device *device, UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                               IDirect3DSurface9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (D3d9FormatIsDepth(format) || D3d9FormatIsCompressed(format))
        return D3DERR_NOTAVAILABLE;
    CD3d9Surface *surface;
    HRESULT result =
        CreateSurface(device, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, true, &surface);
    if (FAILED(result))
        return result;
    // The sample settings are recorded after creation and do not enlarge the store. Any type other
    // than D3DMULTISAMPLE_NONE also makes LockRect refuse, whatever the lockable argument says.
    surface->m_multiSample = multiSample;
    surface->m_multiSampleQuality = quality;
    surface->m_lockable = lockable != FALSE;
    *out = surface;
    return D3D_OK;
}

HRESULT D3d9CreateDepthStencilSurface(D3d9Device *device, UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!D3d9FormatIsDepth(format))
        return D3DERR_NOTAVAILABLE;
    CD3d9Surface *surface;
    HRESULT result =
        CreateSurface(device, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, true, &surface);
    if (FAILED(result))
        return result;
    surface->m_multiSample = multiSample;
    surface->m_multiSampleQuality = quality;
    // LockRect refuses depth formats anyway, and the flag agrees with that.
    surface->m_lockable = false;
    *out = surface;
    return D3D_OK;
}

HRESULT D3d9CreateDeviceSurface(D3d9Device *device, UINT width, UINT height, D3DFORMAT format,
                                IDirect3DSurface9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    // The format alone decides the role: a depth format makes a depth-stencil surface, and any
    // other accepted format makes a render target.
    bool depth = D3d9FormatIsDepth(format);
    if (!depth && D3d9FormatIsCompressed(format))
        return D3DERR_NOTAVAILABLE;
    CD3d9Surface *surface;
    // Passes false for registered, so this surface does not count against the default-pool budget.
    HRESULT result = CreateSurface(device, width, height, format, D3DPOOL_DEFAULT,
                                   depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET, false, &surface);
    // CreateSurface leaves null here on failure, so the flag is set only on a real surface.
    if (surface)
        surface->m_lockable = !depth;
    *out = surface;
    return result;
}
