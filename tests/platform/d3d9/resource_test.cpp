/*
 * Checks how D3D9 textures, cube textures, surfaces and buffers are created, locked, copied and
 * counted, all on the CPU and without a real device. The shared fixture supplies a stand-alone
 * device key plus creation helpers, and its teardown verifies that each test released its
 * default-pool resources. Tests write through locks or straight into a surface store, then compare
 * raw bytes or decoded ARGB values. Code that writes a store's bits directly must report it with
 * D3d9SurfaceStoreChanged before the surface is read or copied, whereas a lock reports its writes
 * on unlock. Expected values are mostly derived from texel positions, so a wrong pitch, level,
 * face or rectangle shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/d3d9_resource.h"

namespace {

// Resources only use the device as a registry key; each test has its own.
class D3d9Resource : public testing::Test {
protected:
    // The pointer is the address of a fixture member, so it is unique while the test runs but does
    // not point at a device. Code reached from these tests must not dereference it.
    D3d9Device *Device() {
        return reinterpret_cast<D3d9Device *>(&m_deviceKey);
    }
    // Runs after each test body and reads the count before the key is forgotten. A leaked
    // default-pool resource fails the test here; a leaked managed or system-memory one does not,
    // since those are not counted.
    void TearDown() override {
        EXPECT_EQ(0u, D3d9ResourceCountDefaultPool(Device()));
        D3d9ResourceForgetDevice(Device());
    }

    // Passing 0 for levels asks for the full chain down to 1 x 1. The check is EXPECT because
    // ASSERT macros cannot be used in a function that returns a value, so a failed creation is
    // reported and the null pointer still reaches the caller.
    IDirect3DTexture9 *Texture(UINT w, UINT h, UINT levels, D3DFORMAT format, D3DPOOL pool, DWORD usage = 0) {
        IDirect3DTexture9 *texture = nullptr;
        EXPECT_EQ(D3D_OK, D3d9CreateTexture(Device(), w, h, levels, usage, format, pool, &texture));
        return texture;
    }
    // Passes FALSE for lockable, so tests have to fill these surfaces through their store instead
    // of LockRect.
    IDirect3DSurface9 *RenderTarget(UINT w, UINT h, D3DFORMAT format) {
        IDirect3DSurface9 *surface = nullptr;
        EXPECT_EQ(D3D_OK, D3d9CreateRenderTarget(Device(), w, h, format, D3DMULTISAMPLE_NONE, 0, FALSE, &surface));
        return surface;
    }

    int m_deviceKey = 0;
};

// Gives each texel the value base + y * 16 + x, which is distinct within a level up to 16 texels
// wide. It suits 32-bit formats only. The flags go to LockRect, which lets a caller write without
// marking the level dirty. A failed ASSERT leaves this helper but not the calling test.
void FillLevel(IDirect3DTexture9 *texture, UINT level, u32 width, u32 height, u32 base, DWORD flags = 0) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(level, &locked, nullptr, flags));
    for (u32 y = 0; y < height; ++y) {
        // Rows are found through the pitch, counted in bytes, so the pointer is stepped as u8
        // before it becomes a texel pointer.
        u32 *row = (u32 *)((u8 *)locked.pBits + y * locked.Pitch);
        for (u32 x = 0; x < width; ++x)
            row[x] = base + y * 16 + x;
    }
    ASSERT_EQ(D3D_OK, texture->UnlockRect(level));
}

// Reads the stored bytes without a lock, because plain default-pool textures refuse LockRect. It
// looks at face 0 and assumes four bytes per texel; the value comes back undecoded, so an X8
// format would show its raw top byte.
u32 ReadTexel(IDirect3DTexture9 *texture, UINT level, u32 x, u32 y) {
    D3d9TextureStores stores;
    EXPECT_TRUE(D3d9TextureGetStores(texture, &stores));
    const D3d9SurfaceStore *store = stores.stores[0][level];
    u32 value;
    memcpy(&value, store->bits.data() + y * store->pitch + x * 4, 4);
    return value;
}

TEST_F(D3d9Resource, MipChainsAndLevelDescriptions) {
    IDirect3DTexture9 *texture = Texture(256, 64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_TRUE(texture);
    // The longer side sets the depth of the chain: 256 takes eight halvings to reach 1, which
    // makes nine levels. The height reaches 1 at level 6 and stays there instead of falling to 0.
    ASSERT_EQ(9u, texture->GetLevelCount());
    const u32 widths[9] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
    const u32 heights[9] = {64, 32, 16, 8, 4, 2, 1, 1, 1};
    for (UINT level = 0; level < 9; ++level) {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(D3D_OK, texture->GetLevelDesc(level, &desc));
        EXPECT_EQ(widths[level], desc.Width);
        EXPECT_EQ(heights[level], desc.Height);
        EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
        EXPECT_EQ(D3DPOOL_MANAGED, desc.Pool);
    }
    D3DSURFACE_DESC desc;
    // Valid levels are 0 to 8, so the level count itself is already out of range.
    EXPECT_EQ(D3DERR_INVALIDCALL, texture->GetLevelDesc(9, &desc));
    texture->Release();

    IDirect3DTexture9 *tooDeep = nullptr;
    // A 4 x 4 texture has just the levels 4, 2 and 1, so asking for four is refused and the output
    // pointer stays null.
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9CreateTexture(Device(), 4, 4, 4, 0, D3DFMT_L8, D3DPOOL_MANAGED, &tooDeep));
    EXPECT_EQ(nullptr, tooDeep);
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9CreateTexture(Device(), 0, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &tooDeep));
    // An unsupported format gives NOTAVAILABLE, distinct from the INVALIDCALL that bad sizes and
    // bad usage and pool pairs give.
    EXPECT_EQ(D3DERR_NOTAVAILABLE, D3d9CreateTexture(Device(), 4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &tooDeep));
    // Render-target usage cannot be combined with the managed pool.
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9CreateTexture(Device(), 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_MANAGED, &tooDeep));

    // The size is smaller than a DXT block, yet creation succeeds and the full chain is a single
    // level.
    IDirect3DTexture9 *single = Texture(1, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED);
    EXPECT_EQ(1u, single->GetLevelCount());
    single->Release();
}

TEST_F(D3d9Resource, LockRectAddressesPitchesAndRules) {
    IDirect3DTexture9 *texture = Texture(8, 8, 2, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    D3DLOCKED_RECT whole, part;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &whole, nullptr, 0));
    // Eight texels of four bytes each.
    EXPECT_EQ(32, whole.Pitch);
    EXPECT_EQ(D3DERR_INVALIDCALL, texture->LockRect(0, &part, nullptr, 0)); // already locked
    ASSERT_EQ(D3D_OK, texture->UnlockRect(0));
    // An unlock needs a matching lock; a second one is an error and not a no-op.
    EXPECT_EQ(D3DERR_INVALIDCALL, texture->UnlockRect(0));

    RECT rect = {2, 3, 4, 5};
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &part, &rect, 0));
    // Left 2 and top 3 give 3 * 32 + 2 * 4 = 104 bytes from the start of the level. Comparing with
    // the pointer from the earlier lock also requires that the storage does not move between
    // locks.
    EXPECT_EQ((u8 *)whole.pBits + 3 * 32 + 2 * 4, part.pBits);
    *(u32 *)part.pBits = 0x12345678;
    ASSERT_EQ(D3D_OK, texture->UnlockRect(0));
    EXPECT_EQ(0x12345678u, ReadTexel(texture, 0, 2, 3));

    // In order: a negative left edge, a right edge of 9 on a level 8 wide, an empty width, and a
    // bottom above the top.
    const RECT bad[] = {{-1, 0, 2, 2}, {0, 0, 9, 1}, {2, 2, 2, 3}, {0, 5, 1, 4}};
    for (const RECT &r : bad)
        EXPECT_EQ(D3DERR_INVALIDCALL, texture->LockRect(0, &part, &r, 0));
    // The texture was made with two levels, so 2 is one past the last.
    EXPECT_EQ(D3DERR_INVALIDCALL, texture->LockRect(2, &part, nullptr, 0));
    texture->Release();

    // Video-memory textures do not map unless dynamic; render targets never.
    IDirect3DTexture9 *video = Texture(4, 4, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    EXPECT_EQ(D3DERR_INVALIDCALL, video->LockRect(0, &part, nullptr, 0));
    video->Release();
    IDirect3DTexture9 *dynamic = Texture(4, 4, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    EXPECT_EQ(D3D_OK, dynamic->LockRect(0, &part, nullptr, 0));
    dynamic->UnlockRect(0);
    dynamic->Release();
    IDirect3DTexture9 *target = Texture(4, 4, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(D3DERR_INVALIDCALL, target->LockRect(0, &part, nullptr, 0));
    target->Release();
}

TEST_F(D3d9Resource, DxtLocksAddressRowsOfBlocks) {
    IDirect3DTexture9 *texture = Texture(16, 16, 0, D3DFMT_DXT1, D3DPOOL_MANAGED);
    ASSERT_EQ(5u, texture->GetLevelCount());
    D3DLOCKED_RECT whole, part;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &whole, nullptr, D3DLOCK_READONLY));
    EXPECT_EQ(32, whole.Pitch); // four blocks of 8 bytes
    texture->UnlockRect(0);
    RECT rect = {4, 8, 8, 12};
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &part, &rect, 0));
    // Texel row 8 is block row 2 and texel column 4 is block 1, so the offset is 2 * 32 + 8 = 72
    // bytes.
    EXPECT_EQ((u8 *)whole.pBits + 2 * 32 + 8, part.pBits);
    texture->UnlockRect(0);
    // Each rectangle breaks block alignment on one edge: left 1, top 2, right 6. None of those
    // edges lies on the border of the 16 x 16 level, so the exception for borders does not apply.
    const RECT unaligned[] = {{1, 0, 4, 4}, {0, 2, 4, 4}, {0, 0, 6, 4}};
    for (const RECT &r : unaligned)
        EXPECT_EQ(D3DERR_INVALIDCALL, texture->LockRect(0, &part, &r, 0));

    // Levels below 4 x 4 still hold one block.
    ASSERT_EQ(D3D_OK, texture->LockRect(3, &part, nullptr, 0));
    // Level 3 is 2 x 2 texels, and its pitch is still one whole 8-byte block.
    EXPECT_EQ(8, part.Pitch);
    texture->UnlockRect(3);
    // Right and bottom are 2, not multiples of 4, but they equal the level's own size and are
    // therefore accepted.
    RECT edge = {0, 0, 2, 2};
    EXPECT_EQ(D3D_OK, texture->LockRect(3, &part, &edge, 0)); // ends at the level's edge
    texture->UnlockRect(3);
    texture->Release();
}

TEST_F(D3d9Resource, CubeTexturesHaveSixFaces) {
    IDirect3DCubeTexture9 *cube = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateCubeTexture(Device(), 8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube));
    // The chain is 8, 4, 2, 1.
    EXPECT_EQ(4u, cube->GetLevelCount());
    EXPECT_EQ(D3DRTYPE_CUBETEXTURE, cube->GetType());
    // Each face gets its own value, from 0x00101010 on face 0 to 0x00606060 on face 5, so faces
    // that shared or swapped storage would be noticed below.
    for (u32 face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, cube->LockRect((D3DCUBEMAP_FACES)face, 1, &locked, nullptr, 0));
        // Level 1 is four texels wide at four bytes each.
        EXPECT_EQ(16, locked.Pitch);
        *(u32 *)locked.pBits = 0x00101010 * (face + 1);
        ASSERT_EQ(D3D_OK, cube->UnlockRect((D3DCUBEMAP_FACES)face, 1));
    }
    D3d9TextureStores stores;
    ASSERT_TRUE(D3d9TextureGetStores(cube, &stores));
    EXPECT_EQ(6u, stores.faces);
    EXPECT_EQ(4u, stores.levels);
    for (u32 face = 0; face < 6; ++face) {
        EXPECT_EQ(4u, stores.stores[face][1]->width);
        // X formats read opaque.
        EXPECT_EQ(0xFF000000u | 0x00101010 * (face + 1), D3d9SurfaceReadArgb(stores.stores[face][1], 0, 0));
    }

    IDirect3DSurface9 *surface = nullptr;
    ASSERT_EQ(D3D_OK, cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 2, &surface));
    D3DSURFACE_DESC desc;
    ASSERT_EQ(D3D_OK, surface->GetDesc(&desc));
    EXPECT_EQ(2u, desc.Width);
    // D3DCUBEMAP_FACE_NEGATIVE_Y is 3, and stores are indexed by face and then level. The surface
    // must expose the very same store as the texture, not a copy.
    EXPECT_EQ(D3d9SurfaceGetStore(surface), stores.stores[3][2]);
    surface->Release();
    // Faces run from 0 to 5.
    EXPECT_EQ(D3DERR_INVALIDCALL, cube->GetCubeMapSurface((D3DCUBEMAP_FACES)6, 0, &surface));
    cube->Release();
}

// A level surface and its texture share one reference count, so either pointer keeps the whole
// object alive. The texture pointer stays usable after its own Release as long as the level is
// held.
TEST_F(D3d9Resource, SurfaceLevelsShareTheTexturesLifetime) {
    IDirect3DTexture9 *texture = Texture(4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DSurface9 *level = nullptr;
    ASSERT_EQ(D3D_OK, texture->GetSurfaceLevel(1, &level));
    EXPECT_EQ(1u, texture->Release()); // the level keeps the texture
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, level->LockRect(&locked, nullptr, 0));
    *(u32 *)locked.pBits = 0xFFABCDEF;
    ASSERT_EQ(D3D_OK, level->UnlockRect());
    EXPECT_EQ(0xFFABCDEFu, D3d9SurfaceReadArgb(D3d9SurfaceGetStore(level), 0, 0));
    void *container = nullptr;
    // A successful GetContainer adds a reference to the texture, which raises the shared count
    // from 1 to 2.
    ASSERT_EQ(D3D_OK, level->GetContainer(IID{}, &container));
    EXPECT_EQ((void *)texture, container);
    // Gives back the reference from GetContainer. The level then holds the last one, so its
    // Release returns 0.
    texture->Release();
    EXPECT_EQ(0u, level->Release());
}

// Decoded ARGB values are held apart from the raw bits and catch up when a lock ends.
TEST_F(D3d9Resource, DecodedArgbFollowsUnlocks) {
    IDirect3DTexture9 *texture = Texture(2, 2, 1, D3DFMT_R5G6B5, D3DPOOL_MANAGED);
    D3d9TextureStores stores;
    ASSERT_TRUE(D3d9TextureGetStores(texture, &stores));
    D3d9SurfaceStore *store = stores.stores[0][0];
    // New storage reads as zero, and a format without alpha decodes that to opaque black. Reading
    // before the lock means the later check can tell an old decoded value from a new one.
    EXPECT_EQ(0xFF000000u, D3d9SurfaceReadArgb(store, 1, 1));
    D3DLOCKED_RECT locked;
    RECT rect = {1, 1, 2, 2};
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, &rect, 0));
    *(u16 *)locked.pBits = 0xF800;
    EXPECT_EQ(0xFF000000u, D3d9SurfaceReadArgb(store, 1, 1)); // not yet unlocked
    texture->UnlockRect(0);
    // 0xF800 has the five red bits set, and they expand to a full 0xFF.
    EXPECT_EQ(0xFFFF0000u, D3d9SurfaceReadArgb(store, 1, 1));
    // x = 2 lies outside the 2 x 2 surface. Such a read returns 0, which differs from the opaque
    // black of an empty texel.
    EXPECT_EQ(0u, D3d9SurfaceReadArgb(store, 2, 0));
    texture->Release();
}

// Writing ARGB converts to the store's own format, and for DXT it has to cover whole blocks except
// at the surface's edges.
TEST_F(D3d9Resource, StoreWritesArgbInItsFormat) {
    D3d9SurfaceStore store;
    ASSERT_TRUE(D3d9SurfaceStoreInit(&store, 3, 2, D3DFMT_R5G6B5));
    const u32 texels[2] = {0xFFFF0000, 0xFF0000FF};
    ASSERT_TRUE(D3d9SurfaceStoreWriteArgb(&store, 1, 1, 2, 1, texels, 2));
    // Texel (1,1) starts one pitch plus one 2-byte texel into the bits.
    EXPECT_EQ(0xF800, *(u16 *)&store.bits[store.pitch + 2]);
    EXPECT_EQ(0xFF0000FFu, D3d9SurfaceReadArgb(&store, 2, 1));
    // The texel to the left of the written pair must be untouched.
    EXPECT_EQ(0xFF000000u, D3d9SurfaceReadArgb(&store, 0, 1));
    EXPECT_FALSE(D3d9SurfaceStoreWriteArgb(&store, 2, 1, 2, 1, texels, 2)); // leaves the surface

    D3d9SurfaceStore dxt;
    // A height of 6 leaves the second row of blocks only half used, which the edge case below
    // needs.
    ASSERT_TRUE(D3d9SurfaceStoreInit(&dxt, 8, 6, D3DFMT_DXT1));
    u32 block[16];
    for (u32 &texel : block)
        texel = 0xFF00FF00;
    // x = 2 is not on a block boundary, so the write is refused.
    EXPECT_FALSE(D3d9SurfaceStoreWriteArgb(&dxt, 2, 0, 4, 4, block, 4));
    ASSERT_TRUE(D3d9SurfaceStoreWriteArgb(&dxt, 4, 4, 4, 2, block, 4)); // ends at the bottom edge
    EXPECT_EQ(0xFF00FF00u, D3d9SurfaceReadArgb(&dxt, 7, 5));
    // Texel (3,5) belongs to the neighbouring block, which must keep its black. The mask leaves
    // alpha out of the comparison.
    EXPECT_EQ(0u, D3d9SurfaceReadArgb(&dxt, 3, 5) & 0x00FFFFFF);

    D3d9SurfaceStore depth;
    ASSERT_TRUE(D3d9SurfaceStoreInit(&depth, 2, 2, D3DFMT_D24S8));
    // Depth formats have no ARGB form: writes fail and the decoded pointer is null.
    EXPECT_FALSE(D3d9SurfaceStoreWriteArgb(&depth, 0, 0, 1, 1, texels, 1));
    EXPECT_EQ(nullptr, D3d9SurfaceStoreArgb(&depth));
    EXPECT_FALSE(D3d9SurfaceStoreInit(&depth, 0, 2, D3DFMT_D24S8));
}

// SetLOD returns the previous value, so each call below also checks what the one before it stored.
TEST_F(D3d9Resource, SetLodOnlyOnManagedTextures) {
    IDirect3DTexture9 *managed = Texture(16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    EXPECT_EQ(0u, managed->SetLOD(2));
    EXPECT_EQ(2u, managed->GetLOD());
    EXPECT_EQ(2u, managed->SetLOD(99));
    // A 16 x 16 chain has five levels, so 99 becomes 4.
    EXPECT_EQ(4u, managed->GetLOD()); // clamped to the last level
    D3d9TextureStores stores;
    ASSERT_TRUE(D3d9TextureGetStores(managed, &stores));
    EXPECT_EQ(4u, stores.lod);
    managed->Release();

    IDirect3DTexture9 *video = Texture(16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    // Outside the managed pool the call changes nothing and returns 0.
    EXPECT_EQ(0u, video->SetLOD(2));
    EXPECT_EQ(0u, video->GetLOD());
    video->Release();
}

// An update copies just the regions marked dirty in the source and then clears the marks. The
// steps build on each other: the source keeps newer values that the destination lacks, so a copy
// that is too large is as visible as one that is too small.
TEST_F(D3d9Resource, UpdateTextureCopiesDirtyRegions) {
    IDirect3DTexture9 *system = Texture(8, 8, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9 *video = Texture(8, 8, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    FillLevel(system, 0, 8, 8, 0x1000);
    FillLevel(system, 1, 4, 4, 0x2000);
    ASSERT_EQ(D3D_OK, D3d9UpdateTexture(system, video));
    EXPECT_EQ(0x1000u + 7 * 16 + 7, ReadTexel(video, 0, 7, 7));
    EXPECT_EQ(0x2000u + 3 * 16 + 3, ReadTexel(video, 1, 3, 3));

    // Writes that skip dirty tracking travel only with a dirty rectangle.
    FillLevel(system, 0, 8, 8, 0x5000, D3DLOCK_NO_DIRTY_UPDATE);
    FillLevel(system, 1, 4, 4, 0x6000, D3DLOCK_NO_DIRTY_UPDATE);
    // The first update used up the marks and the two fills added none, so this call succeeds
    // without copying and the old 0x1000 values remain.
    ASSERT_EQ(D3D_OK, D3d9UpdateTexture(system, video));
    EXPECT_EQ(0x1000u, ReadTexel(video, 0, 0, 0));
    // Right and bottom are exclusive, so this covers x 2 to 4 and y 2 to 3. The checks below take
    // two opposite corners inside it and the texels just above, right and below.
    RECT dirty = {2, 2, 5, 4};
    ASSERT_EQ(D3D_OK, system->AddDirtyRect(&dirty));
    ASSERT_EQ(D3D_OK, D3d9UpdateTexture(system, video));
    EXPECT_EQ(0x1000u + 1 * 16 + 2, ReadTexel(video, 0, 2, 1));
    EXPECT_EQ(0x5000u + 2 * 16 + 2, ReadTexel(video, 0, 2, 2));
    EXPECT_EQ(0x5000u + 3 * 16 + 4, ReadTexel(video, 0, 4, 3));
    EXPECT_EQ(0x1000u + 3 * 16 + 5, ReadTexel(video, 0, 5, 3));
    EXPECT_EQ(0x1000u + 4 * 16 + 4, ReadTexel(video, 0, 4, 4));
    // Level 1 gets the rectangle halved and grown to whole texels: (1,1)-(3,2).
    EXPECT_EQ(0x6000u + 1 * 16 + 1, ReadTexel(video, 1, 1, 1));
    EXPECT_EQ(0x6000u + 1 * 16 + 2, ReadTexel(video, 1, 2, 1));
    // The rows above and below the halved rectangle must still hold the first fill.
    EXPECT_EQ(0x2000u + 0 * 16 + 1, ReadTexel(video, 1, 1, 0));
    EXPECT_EQ(0x2000u + 2 * 16 + 1, ReadTexel(video, 1, 1, 2));

    // A plain lock of level 0 marks its rectangle.
    D3DLOCKED_RECT locked;
    // Marks a single texel. Its neighbour (5,6) holds 0x5065 in the source, so finding 0x1065 in
    // the destination proves that the rest of the level was not copied.
    RECT one = {6, 6, 7, 7};
    ASSERT_EQ(D3D_OK, system->LockRect(0, &locked, &one, 0));
    *(u32 *)locked.pBits = 0xCAFE;
    system->UnlockRect(0);
    ASSERT_EQ(D3D_OK, D3d9UpdateTexture(system, video));
    EXPECT_EQ(0xCAFEu, ReadTexel(video, 0, 6, 6));
    EXPECT_EQ(0x1000u + 6 * 16 + 5, ReadTexel(video, 0, 5, 6));

    // Pools, types and formats must match the rules.
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9UpdateTexture(video, system));
    IDirect3DTexture9 *other = Texture(8, 8, 2, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
    // Both formats are 32 bits wide, but they have to be equal, not merely the same size.
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9UpdateTexture(system, other));
    other->Release();
    IDirect3DTexture9 *deeper = Texture(8, 8, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    // The destination has four levels and the source can supply only two.
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9UpdateTexture(system, deeper));
    deeper->Release();
    // A smaller destination takes whole levels from the matching source level.
    IDirect3DTexture9 *smaller = Texture(4, 4, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    // A null rectangle marks the whole texture dirty.
    ASSERT_EQ(D3D_OK, system->AddDirtyRect(nullptr));
    ASSERT_EQ(D3D_OK, D3d9UpdateTexture(system, smaller));
    // The 4 x 4 destination matches source level 1, so its last texel is 0x6000 + 3 * 16 + 3 =
    // 0x6033.
    EXPECT_EQ(0x6000u + 3 * 16 + 3, ReadTexel(smaller, 0, 3, 3));
    smaller->Release();

    system->Release();
    video->Release();
}

TEST_F(D3d9Resource, UpdateCubeTextureFaces) {
    IDirect3DCubeTexture9 *system = nullptr, *video = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateCubeTexture(Device(), 4, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &system));
    ASSERT_EQ(D3D_OK, D3d9CreateCubeTexture(Device(), 4, 1, 0, D3DFMT_L8, D3DPOOL_DEFAULT, &video));
    // This first update uses up marks left from creation, so the next one depends on the lock of a
    // single face.
    ASSERT_EQ(D3D_OK, D3d9UpdateTexture(system, video));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, system->LockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &locked, nullptr, 0));
    ((u8 *)locked.pBits)[0] = 77;
    system->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0);
    ASSERT_EQ(D3D_OK, D3d9UpdateTexture(system, video));
    D3d9TextureStores stores;
    ASSERT_TRUE(D3d9TextureGetStores(video, &stores));
    // D3DCUBEMAP_FACE_POSITIVE_Z is face 4; face 5 was not written and must stay zero.
    EXPECT_EQ(77, stores.stores[4][0]->bits[0]);
    EXPECT_EQ(0, stores.stores[5][0]->bits[0]);
    system->Release();
    video->Release();
}

TEST_F(D3d9Resource, BufferLockFlags) {
    IDirect3DVertexBuffer9 *buffer = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateVertexBuffer(Device(), 64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                             D3DPOOL_DEFAULT, &buffer));
    void *first = nullptr;
    // Offset and size 0 lock the entire buffer, which the 64-byte memset relies on.
    ASSERT_EQ(D3D_OK, buffer->Lock(0, 0, &first, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK));
    memset(first, 0x11, 64);
    ASSERT_EQ(D3D_OK, buffer->Unlock());

    // No-overwrite keeps the storage and what is in it.
    void *appended = nullptr;
    ASSERT_EQ(D3D_OK, buffer->Lock(16, 16, &appended, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK));
    EXPECT_EQ((u8 *)first + 16, appended);
    EXPECT_EQ(0x11, ((u8 *)appended)[0]);
    memset(appended, 0x22, 16);
    buffer->Unlock();
    u32 size = 0;
    const u8 *data = D3d9VertexBufferGetData(buffer, &size);
    EXPECT_EQ(64u, size);
    EXPECT_EQ(0x11, data[0]);
    EXPECT_EQ(0x22, data[16]);

    // Discard continues in fresh storage; the draw sees that storage.
    void *fresh = nullptr;
    ASSERT_EQ(D3D_OK, buffer->Lock(0, 0, &fresh, D3DLOCK_DISCARD));
    EXPECT_NE(first, fresh);
    EXPECT_NE(0x11, ((u8 *)fresh)[0]);
    ((u8 *)fresh)[0] = 0x33;
    buffer->Unlock();
    EXPECT_EQ(0x33, D3d9VertexBufferGetData(buffer, nullptr)[0]);

    // Starts out non-null so that the check below proves a failed lock clears the pointer.
    void *none = (void *)1;
    // 60 + 8 = 68 runs past the 64 bytes.
    EXPECT_EQ(D3DERR_INVALIDCALL, buffer->Lock(60, 8, &none, 0));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(D3DERR_INVALIDCALL, buffer->Lock(65, 0, &none, 0));
    // The refused locks must not count as open ones, so there is nothing to unlock.
    EXPECT_EQ(D3DERR_INVALIDCALL, buffer->Unlock());
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(D3D_OK, buffer->GetDesc(&desc));
    EXPECT_EQ(64u, desc.Size);
    EXPECT_EQ(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, desc.Usage);
    buffer->Release();

    // A static buffer ignores discard: the storage stays.
    IDirect3DIndexBuffer9 *indices = nullptr;
    // Twelve bytes hold six 16-bit indices, so index 5 below is the last one.
    ASSERT_EQ(D3D_OK, D3d9CreateIndexBuffer(Device(), 12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices));
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(D3D_OK, indices->Lock(0, 0, &a, 0));
    ((u16 *)a)[5] = 0xBEEF;
    indices->Unlock();
    ASSERT_EQ(D3D_OK, indices->Lock(0, 0, &b, D3DLOCK_DISCARD));
    indices->Unlock();
    EXPECT_EQ(a, b);
    EXPECT_EQ(0xBEEF, ((const u16 *)D3d9IndexBufferGetData(indices, nullptr))[5]);
    indices->Release();

    IDirect3DIndexBuffer9 *wide = nullptr;
    EXPECT_EQ(D3DERR_NOTAVAILABLE, D3d9CreateIndexBuffer(Device(), 12, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &wide));
    // Dynamic usage is refused in the managed pool.
    EXPECT_EQ(D3DERR_INVALIDCALL,
              D3d9CreateVertexBuffer(Device(), 64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &buffer));
}

TEST_F(D3d9Resource, StretchRectFiltersAndConverts) {
    IDirect3DSurface9 *source = RenderTarget(2, 2, D3DFMT_A8R8G8B8);
    IDirect3DSurface9 *dest = RenderTarget(4, 4, D3DFMT_A8R8G8B8);
    D3d9SurfaceStore *from = D3d9SurfaceGetStore(source);
    D3d9SurfaceStore *to = D3d9SurfaceGetStore(dest);
    const u32 texels[4] = {0xFF000000, 0xFF0000C8, 0xFF640000, 0xFF00FF00};
    // Rows are copied one at a time because the next row starts at the pitch, not necessarily
    // right after the eight bytes.
    memcpy(from->bits.data(), texels, 8);
    memcpy(from->bits.data() + from->pitch, texels + 2, 8);
    // The bits were written without a lock, so the store has to be told or a decoded copy could be
    // out of date.
    D3d9SurfaceStoreChanged(from);

    // Doubling without a filter repeats each source texel over 2 x 2 pixels; pixel (3,1), for
    // example, takes texels[1].
    ASSERT_EQ(D3D_OK, D3d9StretchRect(source, nullptr, dest, nullptr, D3DTEXF_NONE));
    for (u32 y = 0; y < 4; ++y) {
        for (u32 x = 0; x < 4; ++x)
            EXPECT_EQ(texels[(y / 2) * 2 + x / 2], D3d9SurfaceReadArgb(to, x, y)) << x << "," << y;
    }

    // Linear: the top row of a 2 x 1 source rectangle over four pixels.
    RECT top = {0, 0, 2, 1}, row = {0, 3, 4, 4};
    ASSERT_EQ(D3D_OK, D3d9StretchRect(source, &top, dest, &row, D3DTEXF_LINEAR));
    // Sampling at pixel centres gives source positions -0.25, 0.25, 0.75 and 1.25. The outer two
    // clamp to the end texels, and the inner two mix 0 and 200 into 50 and 150.
    const u32 blues[4] = {0, 50, 150, 200};
    for (u32 x = 0; x < 4; ++x)
        EXPECT_EQ(0xFF000000u | blues[x], D3d9SurfaceReadArgb(to, x, 3)) << x;

    // Equal sizes convert between formats.
    IDirect3DSurface9 *narrow = RenderTarget(2, 2, D3DFMT_R5G6B5);
    ASSERT_EQ(D3D_OK, D3d9StretchRect(source, nullptr, narrow, nullptr, D3DTEXF_POINT));
    // Full green survives the trip through six bits exactly, so no rounding tolerance is needed.
    EXPECT_EQ(0xFF00FF00u, D3d9SurfaceReadArgb(D3d9SurfaceGetStore(narrow), 1, 1));
    narrow->Release();

    // Rules: default pool only, valid rectangles, no self-copies, no depth.
    IDirect3DSurface9 *system = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateOffscreenPlainSurface(Device(), 2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system));
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9StretchRect(system, nullptr, dest, nullptr, D3DTEXF_NONE));
    RECT outside = {0, 0, 3, 2};
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9StretchRect(source, &outside, dest, nullptr, D3DTEXF_NONE));
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9StretchRect(source, nullptr, source, nullptr, D3DTEXF_NONE));
    IDirect3DSurface9 *depth = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateDepthStencilSurface(Device(), 2, 2, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                    &depth));
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9StretchRect(depth, nullptr, dest, nullptr, D3DTEXF_NONE));
    D3DLOCKED_RECT locked;
    EXPECT_EQ(D3DERR_INVALIDCALL, depth->LockRect(&locked, nullptr, 0));
    depth->Release();
    system->Release();
    source->Release();
    dest->Release();
}

TEST_F(D3d9Resource, StretchRectIntoATextureLevel) {
    IDirect3DSurface9 *back = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateDeviceSurface(Device(), 4, 4, D3DFMT_X8R8G8B8, &back));
    EXPECT_EQ(0u, D3d9ResourceCountDefaultPool(Device())); // the device's own
    D3d9SurfaceStore *store = D3d9SurfaceGetStore(back);
    // Leaves the unused top byte at 0, so the 0xFF expected at the end has to come from the
    // conversion.
    for (size_t i = 0; i < store->bits.size(); i += 4)
        *(u32 *)&store->bits[i] = 0x00336699;
    D3d9SurfaceStoreChanged(store);
    IDirect3DTexture9 *texture = Texture(4, 4, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9 *level = nullptr;
    ASSERT_EQ(D3D_OK, texture->GetSurfaceLevel(0, &level));
    ASSERT_EQ(D3D_OK, D3d9StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE));
    // The raw texel is checked here: copying from an X format must store opaque alpha in the
    // A8R8G8B8 destination.
    EXPECT_EQ(0xFF336699u, ReadTexel(texture, 0, 3, 3));
    level->Release();
    texture->Release();
    back->Release();
}

TEST_F(D3d9Resource, GetRenderTargetDataCopiesToSystemMemory) {
    IDirect3DSurface9 *target = RenderTarget(3, 2, D3DFMT_R5G6B5);
    D3d9SurfaceStore *store = D3d9SurfaceGetStore(target);
    *(u16 *)&store->bits[store->pitch + 4] = 0x07E0;
    D3d9SurfaceStoreChanged(store);
    IDirect3DSurface9 *copy = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateOffscreenPlainSurface(Device(), 3, 2, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &copy));
    ASSERT_EQ(D3D_OK, D3d9GetRenderTargetData(target, copy));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    // Three 2-byte texels need 6 bytes, and the pitch is rounded up to 8. Texel (2,1) therefore
    // sits at pitch + 4.
    EXPECT_EQ(8, locked.Pitch);
    EXPECT_EQ(0x07E0, *(u16 *)((u8 *)locked.pBits + locked.Pitch + 4));
    copy->UnlockRect();
    EXPECT_EQ(0xFF00FF00u, D3d9SurfaceReadArgb(D3d9SurfaceGetStore(copy), 2, 1));

    IDirect3DSurface9 *wrongFormat = nullptr, *plain = nullptr, *multi = nullptr;
    ASSERT_EQ(D3D_OK,
              D3d9CreateOffscreenPlainSurface(Device(), 3, 2, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &wrongFormat));
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9GetRenderTargetData(target, wrongFormat));
    ASSERT_EQ(D3D_OK, D3d9CreateOffscreenPlainSurface(Device(), 3, 2, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &plain));
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9GetRenderTargetData(plain, copy)); // not a render target
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9GetRenderTargetData(target, plain)); // not system memory
    ASSERT_EQ(D3D_OK, D3d9CreateRenderTarget(Device(), 3, 2, D3DFMT_R5G6B5, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE,
                                             &multi));
    // A multisampled target is refused even though its size and format match the copy.
    EXPECT_EQ(D3DERR_INVALIDCALL, D3d9GetRenderTargetData(multi, copy));
    EXPECT_EQ(D3DERR_INVALIDCALL, target->LockRect(&locked, nullptr, 0)); // created not lockable
    multi->Release();
    plain->Release();
    wrongFormat->Release();
    copy->Release();
    target->Release();
}

// Default-pool resources are counted and their bytes charged against a budget; creation charges
// them and the final release gives them back.
TEST_F(D3d9Resource, DefaultPoolRegistryAndBudget) {
    IDirect3DTexture9 *managed = Texture(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DTexture9 *system = Texture(16, 16, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(0u, D3d9ResourceCountDefaultPool(Device()));

    IDirect3DTexture9 *video = Texture(16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    IDirect3DVertexBuffer9 *buffer = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateVertexBuffer(Device(), 100, 0, 0, D3DPOOL_DEFAULT, &buffer));
    IDirect3DSurface9 *depth = nullptr;
    ASSERT_EQ(D3D_OK,
              D3d9CreateDepthStencilSurface(Device(), 4, 4, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &depth));
    EXPECT_EQ(3u, D3d9ResourceCountDefaultPool(Device()));
    // 16x16 to 1x1 in 32 bits, 100 buffer bytes, 4 rows of 8 bytes of D16.
    EXPECT_EQ(4u * (256 + 64 + 16 + 4 + 1) + 100 + 32, D3d9ResourceVideoMemoryUsed(Device()));

    // Past the budget, default-pool creation fails; other pools are free.
    D3d9ResourceSetVideoMemoryBudget(Device(), D3d9ResourceVideoMemoryUsed(Device()) + 1000);
    // The budget now leaves 1000 bytes. A 16 x 16 texture at four bytes per texel needs 1024 and
    // must fail without being counted or charged.
    IDirect3DTexture9 *refused = nullptr;
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
              D3d9CreateTexture(Device(), 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &refused));
    EXPECT_EQ(nullptr, refused);
    IDirect3DIndexBuffer9 *fits = nullptr;
    // Exactly 1000 bytes still fit, so the limit is inclusive. This also shows that the refused
    // texture took nothing from the budget.
    EXPECT_EQ(D3D_OK, D3d9CreateIndexBuffer(Device(), 1000, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &fits));
    // Needs 16384 bytes, far over what is left, but managed textures are not charged.
    IDirect3DTexture9 *stillManaged = Texture(64, 64, 1, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    EXPECT_EQ(4u, D3d9ResourceCountDefaultPool(Device()));

    fits->Release();
    video->Release();
    buffer->Release();
    depth->Release();
    // Checked while the managed and system-memory textures are still alive, so neither total may
    // include them.
    EXPECT_EQ(0u, D3d9ResourceCountDefaultPool(Device()));
    EXPECT_EQ(0u, D3d9ResourceVideoMemoryUsed(Device()));
    stillManaged->Release();
    managed->Release();
    system->Release();
}

} // namespace
