// Object classes behind the resource interfaces; shared by the resource
// sources only.
#pragma once

#include <atomic>
#include <memory>

#include "platform/d3d9/d3d9_resource.h"

// Registry hooks of d3d9_resource.cpp. Register fails (false) when the
// default-pool bytes would pass the device's budget.
bool D3d9ResourceRegister(const D3d9Device *device, D3DPOOL pool, u64 bytes);
void D3d9ResourceUnregister(const D3d9Device *device, D3DPOOL pool, u64 bytes);

// Marks every class of ours so that foreign interface pointers are refused.
constexpr u32 D3D9_RESOURCE_MAGIC = 0x52443944; // 'D9DR'

// State shared by every resource object: device, pool, usage, priority and
// the registry entry.
struct D3d9ResourceCommon {
    u32 magic = D3D9_RESOURCE_MAGIC;
    D3d9Device *device = nullptr;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD usage = 0;
    DWORD priority = 0;
    u64 bytes = 0;
    bool registered = false;

    ~D3d9ResourceCommon() {
        if (registered)
            D3d9ResourceUnregister(device, pool, bytes);
    }
};

// The owning device as its interface, with a reference added.
HRESULT D3d9ResourceGetDevice(const D3d9ResourceCommon &common, IDirect3DDevice9 **device);

// The IUnknown and IDirect3DResource9 methods every resource class shares.
// The stand-in names no interface identifiers, so QueryInterface finds none
// (callers hold the interface they were given); there is no private data;
// the priority is kept for managed resources only. Derived gives its state
// through Common().
template <class Derived, class Interface, D3DRESOURCETYPE TYPE>
class D3d9ResourceObject : public Interface {
public:
    HRESULT QueryInterface(REFIID, void **object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        return ++m_refs;
    }
    ULONG Release() override {
        ULONG refs = --m_refs;
        if (!refs)
            delete static_cast<Derived *>(this);
        return refs;
    }
    HRESULT GetDevice(IDirect3DDevice9 **device) override {
        return D3d9ResourceGetDevice(Common(), device);
    }
    HRESULT SetPrivateData(REFGUID, const void *, DWORD, DWORD) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT GetPrivateData(REFGUID, void *, DWORD *) override {
        return D3DERR_NOTFOUND;
    }
    HRESULT FreePrivateData(REFGUID) override {
        return D3DERR_NOTFOUND;
    }
    DWORD SetPriority(DWORD priority) override {
        DWORD old = Common().priority;
        if (Common().pool == D3DPOOL_MANAGED)
            Common().priority = priority;
        return old;
    }
    DWORD GetPriority() override {
        return Common().priority;
    }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override {
        return TYPE;
    }

    std::atomic<ULONG> m_refs{1};

private:
    D3d9ResourceCommon &Common() {
        return static_cast<Derived *>(this)->Common();
    }
};

class CD3d9Texture;
class CD3d9CubeTexture;

class CD3d9Surface final : public D3d9ResourceObject<CD3d9Surface, IDirect3DSurface9, D3DRTYPE_SURFACE> {
public:
    // A standalone surface owns its store; a texture level borrows its
    // container's reference count.
    CD3d9Surface(IDirect3DBaseTexture9 *container, D3d9SurfaceStore *store);

    ULONG AddRef() override;
    ULONG Release() override;
    D3d9ResourceCommon &Common() {
        return m_common;
    }

    HRESULT GetContainer(REFIID riid, void **container) override;
    HRESULT GetDesc(D3DSURFACE_DESC *desc) override;
    HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC *dc) override;
    HRESULT ReleaseDC(HDC dc) override;

    D3d9ResourceCommon m_common;
    IDirect3DBaseTexture9 *m_container; // null for standalone surfaces
    D3d9SurfaceStore *m_store;
    std::unique_ptr<D3d9SurfaceStore> m_ownStore;
    D3DMULTISAMPLE_TYPE m_multiSample = D3DMULTISAMPLE_NONE;
    DWORD m_multiSampleQuality = 0;
    bool m_lockable = true;
    bool m_locked = false;
    bool m_lockReadOnly = false;
    // Texture levels report locks to their texture for dirty tracking.
    u32 m_face = 0;
    u32 m_level = 0;
};

// Dirty regions of one face, in level-0 texels.
struct D3d9DirtyRegion {
    bool all = true; // a new texture is dirty as a whole
    std::vector<RECT> rects;

    void Add(const RECT *rect, u32 width, u32 height);
    void Clear() {
        all = false;
        rects.clear();
    }
    bool Empty() const {
        return !all && rects.empty();
    }
};

// Behaviour shared by 2D and cube textures: their faces of level surfaces.
struct D3d9TextureBody {
    D3d9ResourceCommon common;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    u32 width = 0;  // level 0 (a cube's edge)
    u32 height = 0;
    u32 faces = 1;
    u32 levels = 0;
    DWORD lod = 0;
    D3DTEXTUREFILTERTYPE autoGenFilter = D3DTEXF_LINEAR;
    std::vector<std::unique_ptr<D3d9SurfaceStore>> stores; // face * levels + level
    std::vector<std::unique_ptr<CD3d9Surface>> surfaces;
    D3d9DirtyRegion dirty[D3D9_CUBE_FACES];

    D3d9SurfaceStore *Store(u32 face, u32 level) {
        return stores[face * levels + level].get();
    }
    CD3d9Surface *Surface(u32 face, u32 level) {
        return surfaces[face * levels + level].get();
    }
    bool Lockable() const;
    HRESULT LockRect(u32 face, u32 level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags);
    HRESULT UnlockRect(u32 face, u32 level);
    HRESULT GetLevelDesc(u32 level, D3DSURFACE_DESC *desc) const;
    DWORD SetLOD(DWORD newLod);
};

class CD3d9Texture final : public D3d9ResourceObject<CD3d9Texture, IDirect3DTexture9, D3DRTYPE_TEXTURE> {
public:
    D3d9ResourceCommon &Common() {
        return m_body.common;
    }

    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override;
    DWORD GetLevelCount() override;
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override;
    void GenerateMipSubLevels() override;

    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9 **surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT *rect) override;

    D3d9TextureBody m_body;
};

class CD3d9CubeTexture final : public D3d9ResourceObject<CD3d9CubeTexture, IDirect3DCubeTexture9, D3DRTYPE_CUBETEXTURE> {
public:
    D3d9ResourceCommon &Common() {
        return m_body.common;
    }

    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override;
    DWORD GetLevelCount() override;
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override;
    void GenerateMipSubLevels() override;

    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                                IDirect3DSurface9 **surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT *locked, const RECT *rect,
                                       DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT *rect) override;

    D3d9TextureBody m_body;
};

// The body of one of our textures, or null.
D3d9TextureBody *D3d9TextureGetBody(IDirect3DBaseTexture9 *texture);
// Our surface object behind an interface, or null.
CD3d9Surface *D3d9SurfaceFromInterface(IDirect3DSurface9 *surface);
