// Device textures on the software device, fed by a fake renderer: format
// choice, upload of 2D and cube levels, the detail setting, preload and
// update records, render targets with their read-back and device loss, and
// the memory manager under a small video-memory budget.
#include "engine/gr/dx9/dx9tex.h"

#include "dx9res_fixture.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

#include <cstring>
#include <map>

namespace dx9tex_test {

namespace {

// Plays the renderer for the device's texture code: a test describes textures here, the callbacks
// answer from the descriptions, and each request is written to a list that the test checks. Make
// registers a description and has the device create the texture, which calls back for type, size,
// formats and then texels. The uploaded texels carry their level and face, so a wrong target shows
// when the texture is locked and read. The defaults are a 64 x 64 texture with its full chain of 7
// levels, 64 down to 1, in one 32-bit format.
struct FakeTexture {
    u32 type = DDI_TEXTURE_2D;
    u32 dims[2] = {64, 64};
    u32 levels = 7;
    u32 flags = 0;
    // Pairs of format and bits per texel, in the renderer's order of preference; the device takes
    // the first it supports.
    std::vector<std::pair<u32, u32>> formats = {{GR_FORMAT_ARGB8888, 32}};
};

// One whole-level upload as the device asked for it. A 2D upload has no face and stores NO_FACE.
struct Blt {
    u32 id, face, level, format;
    i32 pitch;
};

// One partial upload: a single request covers several levels, with the rectangle given in texels
// of level 0.
struct RectBlt {
    u32 id, format, levels;
    u32 pos[2], dims[2], rect[4];
};

// At file scope because the callbacks capture nothing. Looking up an unknown id with [] adds a
// default texture, so validity is asked with count(), which adds none.
std::map<u32, FakeTexture> s_textures;
std::vector<u32> s_described; // ids in the order the back end asked for them
std::vector<Blt> s_blts;
std::vector<RectBlt> s_rectBlts;
std::vector<u32> s_releasedBits;

// Lies outside the cube faces 0 to 5, so a 2D upload cannot be mistaken for one.
constexpr u32 NO_FACE = 99;

// Puts the fake renderer behind a device from Dx9ResDevice and adds helpers that create textures
// and read their texels.
class Dx9Texture : public Dx9ResDevice {
protected:
    void SetUp() override {
        // The base comes first: the lists are emptied after it, so nothing that the device setup
        // may have recorded counts in a test, and the callbacks below replace what was installed.
        Dx9ResDevice::SetUp();
        s_textures.clear();
        s_described.clear();
        s_blts.clear();
        s_rectBlts.clear();
        s_releasedBits.clear();
        DdiCallbacks &c = g_dx9Callbacks;
        c.textureGetTypeById = [](u32 id) { return s_textures[id].type; };
        c.textureGetDesc = [](u32 id, u32 *dims, u32 *levels, u32 *flags) {
            // Noted on each description request, which lets a test see the order in which textures
            // were created.
            s_described.push_back(id);
            const FakeTexture &t = s_textures[id];
            dims[0] = t.dims[0];
            dims[1] = t.dims[1];
            *levels = t.levels;
            *flags = t.flags;
        };
        c.textureEnumFormats = [](u32 id, u32 n, u32 *format, u32 *bits) {
            const FakeTexture &t = s_textures[id];
            // False past the last entry ends the enumeration; a texture with no usable format is
            // recognised by reaching it.
            if (n >= t.formats.size())
                return false;
            *format = t.formats[n].first;
            *bits = t.formats[n].second;
            return true;
        };
        c.textureIsValid = [](u32 id) { return s_textures.count(id) != 0; };
        // Every level gets its level number plus 1 in the first texel.
        c.textureBlt = [](u32 id, void *dest, u32 format, i32 pitch, u32 level) {
            s_blts.push_back({id, NO_FACE, level, format, pitch});
            u32 texel = 0xFF000000 | (level + 1);
            memcpy(dest, &texel, 4);
        };
        c.textureCubeBlt = [](u32 id, u32 face, void *dest, u32 format, i32 pitch, u32 level) {
            s_blts.push_back({id, face, level, format, pitch});
            // Face and level share the texel: face 5, level 0 gives 0xFF000501.
            u32 texel = 0xFF000000 | (face << 8) | (level + 1);
            memcpy(dest, &texel, 4);
        };
        c.textureBltRect = [](u32 id, void *const *levels, u32 format, const u32 *pos, const u32 *dims,
                              const i32 *pitches, const u32 *rect, u32 levelCount) {
            RectBlt blt{id, format, levelCount, {pos[0], pos[1]}, {dims[0], dims[1]},
                        {rect[0], rect[1], rect[2], rect[3]}};
            s_rectBlts.push_back(blt);
            for (u32 level = 0; level < levelCount; ++level) {
                // The level pointers refer to the start of each whole level, so the offset is
                // added here, halved per level: a corner at 10, 10 in level 0 is 5, 5 in level 1.
                // The 4 bytes per texel fit 32-bit formats only.
                u8 *row = static_cast<u8 *>(levels[level]) + (rect[1] >> level) * pitches[level];
                u32 texel = 0xFFABCDEF;
                memcpy(row + (rect[0] >> level) * 4, &texel, 4);
            }
        };
        c.textureReleaseBits = [](u32 id) { s_releasedBits.push_back(id); };
    }

    // The description is stored before the device is asked, since creation calls back for it at
    // once. Making an id again with another description does not rebuild an existing texture.
    DxTexture *Make(u32 id, FakeTexture t = FakeTexture()) {
        s_textures[id] = t;
        return IDxTextureGetOrCreate(m_context, static_cast<i32>(id));
    }
    // A failed lock gives 0, which cannot pass for an uploaded texel because those have a full
    // alpha byte. The offset assumes 4 bytes per texel, and x and y count in texels of the given
    // level.
    static u32 FirstTexel(IDirect3DTexture9 *texture, u32 level, u32 x = 0, u32 y = 0) {
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
            return 0;
        u32 texel;
        memcpy(&texel, static_cast<u8 *>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        texture->UnlockRect(level);
        return texel;
    }
    // An unchecked cast, fit for 2D textures only; cubes are cast to their own interface where
    // they are used.
    static IDirect3DTexture9 *As2d(DxTexture *t) { return static_cast<IDirect3DTexture9 *>(t->m_texture); }
};

TEST_F(Dx9Texture, CreationUploadsEveryLevelAndFaceAndTellsTheRenderer) {
    FakeTexture plain;
    // With this flag the renderer's copy is released after the upload, which the list of released
    // ids confirms below.
    plain.flags = DDI_TEXTURE_TRANSFER_DEVICE;
    DxTexture *t = Make(3, plain);
    ASSERT_NE(t->m_texture, nullptr);
    EXPECT_EQ(t->m_pool, (u32)D3DPOOL_MANAGED);
    EXPECT_EQ(t->m_format, (u32)GR_FORMAT_ARGB8888);
    EXPECT_EQ(t->m_levels, 7u);
    ASSERT_EQ(s_blts.size(), 7u);
    for (u32 level = 0; level < 7; ++level) {
        EXPECT_EQ(s_blts[level].level, level);
        // The pitch shrinks with the level: 64 * 4 = 256 bytes at level 0, 1 * 4 = 4 at level 6.
        EXPECT_EQ(s_blts[level].pitch, (i32)(64 >> level) * 4);
        EXPECT_EQ(FirstTexel(As2d(t), level), 0xFF000000u | (level + 1));
    }
    // A full mip chain is counted as a third more than its top level: 64 * 64 * 4 = 16384 bytes,
    // times 4 / 3, gives 21845 in whole numbers.
    EXPECT_EQ(t->m_memory, 32u * 64 * 64 / 8 * 4 / 3);
    EXPECT_EQ(s_releasedBits, std::vector<u32>{3});
    EXPECT_EQ(s_marks, (std::vector<Dx9Mark>{{DDI_ID_TEXTURE, 3}}));
    // Asked again, the same texture comes back without a second upload.
    EXPECT_EQ(IDxTextureGetOrCreate(m_context, 3), t);
    EXPECT_EQ(s_blts.size(), 7u);
    u32 dims[2];
    EXPECT_TRUE(IDxTextureGetDims(m_context, 3, dims));
    EXPECT_EQ(dims[0], 64u);
    // Id 4 was not registered with the fake, so there are no dimensions to report.
    EXPECT_FALSE(IDxTextureGetDims(m_context, 4, dims));

    // Cube: six faces of every level; without mip-mapped cubes one level.
    FakeTexture cube;
    cube.type = DDI_TEXTURE_CUBE;
    cube.dims[0] = cube.dims[1] = 16;
    cube.levels = 5;
    // The capability is read when the texture is created, so it is switched before each Make and
    // each round has its own id.
    for (bool mipmapped : {true, false}) {
        u32 id = mipmapped ? 10 : 11;
        if (mipmapped)
            m_context->adapter.devCaps |= DX9_CAP_CUBE_MIPMAP;
        else
            m_context->adapter.devCaps &= ~DX9_CAP_CUBE_MIPMAP;
        s_blts.clear();
        DxTexture *c = Make(id, cube);
        ASSERT_NE(c->m_texture, nullptr);
        u32 levels = mipmapped ? 5 : 1;
        EXPECT_EQ(c->m_levels, levels);
        // Six faces of each level: 30 uploads with mipmaps, 6 without.
        ASSERT_EQ(s_blts.size(), 6 * levels);
        // The last upload is the last face at the last level, whichever of the two runs in the
        // inner loop.
        EXPECT_EQ(s_blts.back().face, 5u);
        EXPECT_EQ(s_blts.back().level, levels - 1);
        D3DLOCKED_RECT locked;
        auto *d3d = static_cast<IDirect3DCubeTexture9 *>(c->m_texture);
        // NEGATIVE_Z is the sixth face in Direct3D, number 5 for the renderer; this ties the two
        // numberings together.
        ASSERT_TRUE(SUCCEEDED(d3d->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &locked, nullptr, D3DLOCK_READONLY)));
        u32 texel;
        memcpy(&texel, locked.pBits, 4);
        d3d->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
        EXPECT_EQ(texel, 0xFF000501u);
    }

    // Level-0 surfaces size the device's own memory.
    IDirect3DSurface9 *surface = nullptr;
    As2d(t)->GetSurfaceLevel(0, &surface);
    // Counts the one surface without a share for the mip chain: 64 * 64 * 4 = 16384 bytes.
    EXPECT_EQ(IDxTextureSurfaceMemory(surface), 64u * 64 * 4);
    surface->Release();
    EXPECT_EQ(IDxTextureSurfaceMemory(nullptr), 0u);
}

// A row of the format table. The adapter quirks go into compat, and GR_FORMATS as the wanted
// format means that none was usable.
struct FormatCase {
    const char *what;
    std::vector<std::pair<u32, u32>> formats;
    u32 flags;
    u32 compat;
    u32 wantFormat;
};

TEST_F(Dx9Texture, TheFirstSupportedFormatWinsAndNoneGivesAnEmptyPlaceholder) {
    // P8 stands first in the first row but is not supported, so DXT5 wins before ARGB8888. The two
    // DXT1 rows differ only in the adapter quirk: the texture's wish to avoid DXT1 has no effect
    // without it.
    const FormatCase cases[] = {
        {"first supported", {{GR_FORMAT_P8, 8}, {GR_FORMAT_DXT5, 8}, {GR_FORMAT_ARGB8888, 32}}, 0, 0, GR_FORMAT_DXT5},
        {"DXT1 avoided", {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, 8}}, GR_TEXTURE_AVOID_DXT1, 0x200000, GR_FORMAT_DXT3},
        {"DXT1 kept without the quirk", {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, 8}}, GR_TEXTURE_AVOID_DXT1, 0,
         GR_FORMAT_DXT1},
        {"no 32-bit textures", {{GR_FORMAT_ARGB8888, 32}, {GR_FORMAT_ARGB4444, 16}}, 0, 0x8000, GR_FORMAT_ARGB4444},
        {"nothing supported", {{GR_FORMAT_P8, 8}, {GR_FORMAT_AL8, 8}}, 0, 0, GR_FORMATS},
    };
    u32 id = 1;
    for (const FormatCase &c : cases) {
        m_context->adapter.compatFlags = c.compat;
        // The list of supported formats depends on the compatibility flags, so it must be probed
        // again after they change and before the texture is made.
        IDxTextureProbeFormats(m_context);
        FakeTexture fake;
        fake.formats = c.formats;
        fake.flags = c.flags;
        s_blts.clear();
        // A fresh id for each row, because an existing texture would be returned with the format
        // it already has.
        DxTexture *t = Make(id++, fake);
        EXPECT_EQ(t->m_format, c.wantFormat) << c.what;
        ASSERT_NE(t->m_texture, nullptr) << c.what;
        D3DSURFACE_DESC desc;
        As2d(t)->GetLevelDesc(0, &desc);
        // Even without a format there is a texture to bind: 4 texels wide, one level, nothing
        // uploaded and no memory counted.
        if (c.wantFormat == GR_FORMATS) {
            EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4) << c.what;
            EXPECT_EQ(desc.Width, 4u) << c.what;
            EXPECT_EQ(t->m_levels, 1u) << c.what;
            EXPECT_EQ(t->m_memory, 0u) << c.what;
            EXPECT_TRUE(s_blts.empty()) << c.what;
        } else {
            EXPECT_EQ(desc.Format, IDxTextureD3dFormat(c.wantFormat)) << c.what;
            EXPECT_EQ(s_blts.size(), 7u) << c.what;
            EXPECT_EQ(s_blts[0].format, c.wantFormat) << c.what;
        }
    }
    m_context->adapter.compatFlags = 0;
    // Restores the probe results along with the flags, so that the two agree again.
    IDxTextureProbeFormats(m_context);
}

// The detail setting is the number of top levels to leave out. Textures can ask for less reduction
// or none, and small ones are left whole.
TEST_F(Dx9Texture, TheDetailSettingSkipsTopLevelsOfManagedTextures) {
    FakeTexture big;
    big.dims[0] = big.dims[1] = 256;
    big.levels = 9;
    FakeTexture prefer = big;
    prefer.flags = GR_TEXTURE_PREFER_DETAIL;
    FakeTexture full = big;
    full.flags = GR_TEXTURE_FULL_DETAIL;
    FakeTexture tiny;
    tiny.dims[0] = tiny.dims[1] = 4;
    tiny.levels = 3;

    // Set before the textures are made, so creation itself has to respect it; the later change
    // tests the other path, on textures that already exist.
    IDxTextureSetBaseDetail(m_context, 2);
    DxTexture *a = Make(1, big);
    DxTexture *b = Make(2, prefer);
    DxTexture *c = Make(3, full);
    DxTexture *d = Make(4, tiny);
    // Two levels fewer turn 256 x 256 into 64 x 64, and the memory count follows: 16384 * 4 / 3 =
    // 21845 bytes.
    EXPECT_EQ(a->m_lod, 2u);
    EXPECT_EQ(a->m_texture->GetLOD(), 2u);
    EXPECT_EQ(a->m_memory, 64u * 64 * 32 / 8 * 4 / 3);
    // A texture that prefers detail loses one level less than the setting says, and full detail
    // loses none.
    EXPECT_EQ(b->m_lod, 1u);
    EXPECT_EQ(c->m_lod, 0u);
    EXPECT_EQ(d->m_lod, 0u);

    // Changing the setting moves every texture that may move.
    IDxTextureSetBaseDetail(m_context, 0);
    EXPECT_EQ(a->m_lod, 0u);
    EXPECT_EQ(b->m_lod, 0u);
    // Back at the top level: 256 * 256 * 4 = 262144 bytes, times 4 / 3, gives 349525.
    EXPECT_EQ(a->m_memory, 256u * 256 * 4 * 4 / 3);
    // Through the renderer's metric, applied with the device state.
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL, 20);
    // The metric takes effect here, not when it is set. A value of 20 is far past the 9 levels, so
    // both textures stop at level 8, even the one that prefers detail.
    EXPECT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(a->m_lod, 8u); // clamped to the last level
    EXPECT_EQ(b->m_lod, 8u);
    // Levels dropped by the setting do not count as reductions by the memory manager, which would
    // otherwise try to raise them again.
    EXPECT_EQ(m_context->textures->reducedCount, 0u);
}

TEST_F(Dx9Texture, PreloadAndUpdateRecordsCreateAndPatchTextures) {
    // Ids on both sides of a word boundary: 0 and 31 share the first word of the mask, 32 is bit 0
    // of the second.
    for (u32 id : {0u, 31u, 32u})
        s_textures[id] = FakeTexture();
    // The record has a variable length, header plus one word per 32 ids, so it is built in a byte
    // buffer and not as a plain struct.
    std::vector<u8> bytes(DdiCmdPreloadBytes(2));
    auto *preload = reinterpret_cast<DdiCmdPreloadTextures *>(bytes.data());
    preload->size = DdiCmdPreloadBytes(2);
    preload->type = DDI_CMD_PRELOAD_TEXTURES;
    preload->wordCount = 2;
    const u32 words[2] = {0x80000001, 0x1};
    // DdiCmdPreloadBytes(0) is the size without any words, which is where the mask begins.
    memcpy(bytes.data() + DdiCmdPreloadBytes(0), words, sizeof(words));
    EXPECT_EQ(Dx9DdiExecute(m_id, preload->size, preload), DDI_RESULT_OK);
    // Words are taken in ascending order but the bits of a word from the top down: 31 before 0,
    // then 32.
    EXPECT_EQ(s_described, (std::vector<u32>{31, 0, 32}));
    // Preloading counts as use in this frame: 3 * 21845 = 65535 bytes.
    EXPECT_EQ(m_context->frameResourceBytes, 3 * (32u * 64 * 64 / 8 * 4 / 3));
    EXPECT_EQ(m_context->textures->list.Tail()->m_textureId, 32);

    // The clipped rectangle has a meaning only where patched is true.
    struct UpdateCase {
        u32 rect[4];
        bool patched;
        u32 clipped[4];
    };
    FakeTexture big;
    big.dims[0] = big.dims[1] = 256;
    big.levels = 9;
    DxTexture *t = Make(5, big);
    // The first rectangle reaches far outside and is cut to 256; the second runs backwards and the
    // third has no height, so neither leads to an upload.
    const UpdateCase cases[] = {
        {{10, 10, 5000, 5000}, true, {10, 10, 256, 256}},
        {{20, 0, 10, 8}, false, {}},
        {{0, 8, 16, 8}, false, {}},
    };
    for (const UpdateCase &c : cases) {
        s_rectBlts.clear();
        DdiCmdUpdateTexture update{};
        update.type = DDI_CMD_UPDATE_TEXTURE;
        update.textureId = 5;
        memcpy(update.rect, c.rect, sizeof(c.rect));
        // The answer is OK for the unusable rectangles too: they are dropped, not reported as
        // errors.
        EXPECT_EQ(Run(update), DDI_RESULT_OK);
        ASSERT_EQ(s_rectBlts.size(), c.patched ? 1u : 0u);
        if (!c.patched)
            continue;
        const RectBlt &blt = s_rectBlts[0];
        EXPECT_EQ(blt.levels, 9u);
        EXPECT_EQ(std::vector<u32>(blt.rect, blt.rect + 4), std::vector<u32>(c.clipped, c.clipped + 4));
        EXPECT_EQ(blt.pos[0], 10u);
        EXPECT_EQ(blt.dims[0], 256u);
        // The mark lands at the corner of the rectangle in both levels, 10, 10 and half of that,
        // so the offset was applied once per level and not twice.
        EXPECT_EQ(FirstTexel(As2d(t), 0, 10, 10), 0xFFABCDEFu);
        EXPECT_EQ(FirstTexel(As2d(t), 1, 5, 5), 0xFFABCDEFu);
    }
    // An id the device never met is ignored.
    DdiCmdUpdateTexture unknown{};
    unknown.type = DDI_CMD_UPDATE_TEXTURE;
    unknown.textureId = 77;
    // A good rectangle, 0, 0 to 8, 8, so that the unknown id alone can be the reason for doing
    // nothing.
    unknown.rect[2] = unknown.rect[3] = 8;
    EXPECT_EQ(Run(unknown), DDI_RESULT_OK);
    EXPECT_TRUE(s_rectBlts.empty());

    // Releasing the id frees the device texture.
    DdiCmdReleaseId release{};
    release.type = DDI_CMD_RELEASE_ID;
    release.idType = DDI_ID_TEXTURE;
    release.id = 5;
    EXPECT_EQ(Run(release), DDI_RESULT_OK);
    EXPECT_EQ(m_context->textures->texArray[5], nullptr);
}

TEST_F(Dx9Texture, SamplersBindOnlyWhatChangedAndTouchWithTheDrawDistance) {
    for (u32 id : {1u, 2u, 3u})
        Make(id);
    // Making the textures may already have counted towards the frame, so the draws are measured
    // from here.
    u32 frameBytes = m_context->frameResourceBytes;
    const i32 first[3] = {1, 2, DDI_INVALID_ID};
    // Three stages at once: two textures and an explicitly empty one.
    IDxTextureSetSamplers(m_context, 3, first, 50.0f);
    IDirect3DBaseTexture9 *bound = nullptr;
    // GetTexture adds a reference, which has to be released or the texture would outlive its
    // owner.
    m_context->device->GetTexture(1, &bound);
    EXPECT_EQ(bound, m_context->textures->texArray[2]->m_texture);
    if (bound)
        bound->Release();
    DxTexture *one = m_context->textures->texArray[1];
    EXPECT_EQ(one->m_nearestDistance, 50.0f);
    // Both textures have the same size, so twice the memory of one is the sum for the draw.
    EXPECT_EQ(m_context->frameResourceBytes, frameBytes + 2 * one->m_memory);

    // Stage 0 unchanged: not touched again; stage 1 now 3; stage 2 stays empty.
    const i32 second[2] = {1, 3};
    IDxTextureSetSamplers(m_context, 2, second, 10.0f);
    // Stays at 50 although this draw is at 10: a texture already bound to the stage is skipped
    // before its distance is looked at.
    EXPECT_EQ(one->m_nearestDistance, 50.0f);
    EXPECT_EQ(m_context->textures->texArray[3]->m_nearestDistance, 10.0f);
    // Empties the stages, so that the next call sees a change and touches the texture again, even
    // if it is the same one.
    IDxTextureUnbindAll(m_context);
    m_context->device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    // Touched again in the same frame, the nearest distance wins.
    IDxTextureSetSamplers(m_context, 1, second, 20.0f);
    EXPECT_EQ(one->m_nearestDistance, 20.0f);
    IDxTextureUnbindAll(m_context);
    IDxTextureSetSamplers(m_context, 1, second, 30.0f);
    // The draw at 30 is farther away than the 20 already noted, so it leaves the distance alone.
    EXPECT_EQ(one->m_nearestDistance, 20.0f);
    IDxTextureUnbindAll(m_context);
}

TEST_F(Dx9Texture, RenderTargetsDrawReadBackAndComeBackAfterADeviceLoss) {
    FakeTexture target;
    target.dims[0] = 16;
    target.dims[1] = 8;
    target.levels = 1;
    target.flags = DDI_TEXTURE_RENDER_TARGET;
    // Registered but not made: the set-target command below has to create the texture itself.
    s_textures[6] = target;
    Make(7); // an ordinary texture

    u32 format = 0, dims[2];
    IDirect3DSurface9 *surface = nullptr;
    // An ordinary texture has no surface to give, and the pointer stays null.
    EXPECT_EQ(IDxTextureGetSurface(m_context, 7, false, true, &format, dims, &surface), DDI_RESULT_FAILED);
    EXPECT_EQ(surface, nullptr);

    DdiCmdSetRenderTarget set{};
    set.type = DDI_CMD_SET_RENDER_TARGET;
    set.textureId = 6;
    EXPECT_EQ(Run(set), DDI_RESULT_OK);
    DxTexture *t = m_context->textures->texArray[6];
    ASSERT_NE(t, nullptr);
    // Direct3D takes render targets from the default pool only. This is also why the target must
    // be remade after a device loss, while managed textures survive.
    EXPECT_EQ(t->m_pool, (u32)D3DPOOL_DEFAULT);
    EXPECT_TRUE(s_blts.size() == 7u); // only the ordinary texture was uploaded
    DdiCmdClear clear{};
    clear.type = DDI_CMD_CLEAR;
    clear.flags = DDI_CLEAR_COLOR;
    clear.color = 0xFF3366CC;
    EXPECT_EQ(Run(clear), DDI_RESULT_OK);

    ASSERT_EQ(IDxTextureGetSurface(m_context, 6, true, true, &format, dims, &surface), DDI_RESULT_OK);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(dims[0], 16u);
    EXPECT_EQ(dims[1], 8u);
    // A default-pool target cannot simply be locked, so the read-back copies it into a staging
    // surface, which the texture keeps.
    EXPECT_NE(t->m_bufferStaging, nullptr);
    D3DLOCKED_RECT locked;
    ASSERT_TRUE(SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)));
    u32 texel;
    // Some texel inside the 16 x 8 target, column 5 of row 3, reached through the pitch because
    // rows may be padded.
    memcpy(&texel, static_cast<u8 *>(locked.pBits) + 3 * locked.Pitch + 5 * 4, 4);
    surface->UnlockRect();
    surface->Release();
    EXPECT_EQ(texel, 0xFF3366CCu);

    // A failing read-back maps the device's answer.
    D3d9ControlFailCall("GetRenderTargetData", D3DERR_DRIVERINTERNALERROR, 1);
    EXPECT_EQ(IDxTextureGetSurface(m_context, 6, true, true, &format, dims, &surface), DDI_RESULT_BUSY);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(m_context->resetRequest, 1u);
    // Goes back to the normal target before the frames below.
    set.textureId = DDI_INVALID_ID;
    EXPECT_EQ(Run(set), DDI_RESULT_OK);

    // Loss: the target's surface goes, the managed texture stays; the reset
    // makes the target anew.
    IDirect3DBaseTexture9 *managed = m_context->textures->texArray[7]->m_texture;
    // One good frame first; then the loss is noticed in the second and the device is reset in the
    // third.
    Frame();
    D3d9ControlLoseDevice();
    Frame();
    EXPECT_TRUE(m_context->devLost);
    Frame();
    ASSERT_FALSE(m_context->devLost);
    // The same pointer as before the loss: the managed texture was kept, not made again.
    EXPECT_EQ(m_context->textures->texArray[7]->m_texture, managed);
    DxTexture *remade = m_context->textures->texArray[6];
    ASSERT_NE(remade, nullptr);
    EXPECT_NE(remade->m_texture, nullptr);
    EXPECT_EQ(remade->m_pool, (u32)D3DPOOL_DEFAULT);
    EXPECT_TRUE(m_context->adapter.devCaps & DX9_CAP_RENDER_TARGET);
}

// A small video-memory budget: eight 256 x 256 textures drawn in one frame
// do not fit. The desktop's own surface counts against it, so it is small too.
class Dx9TextureMemory : public Dx9Texture {
protected:
    // The budget and the desktop have to be set before the device exists, because it notes its
    // video memory at reset. The budget is 2 MiB; the 64 x 48 desktop uses 12288 bytes of it.
    void Before() override {
        D3d9ControlSetVideoMemoryBudget(2u << 20);
        D3d9ControlSetDesktopMode({64, 48, 60, D3DFMT_X8R8G8B8});
    }
};

// Textures that do not fit lose one level each, starting with the farthest, at most four in a
// frame. They return one at a time, nearest first, once the last reduction is long enough ago.
TEST_F(Dx9TextureMemory, OverBudgetLowersTheFarthestTexturesAndRoomRaisesTheNearestAgain) {
    u32 budget = m_context->videoMemoryAtReset;
    ASSERT_GT(budget, 1u << 20);
    ASSERT_LE(budget, 2u << 20);
    FakeTexture big;
    big.dims[0] = big.dims[1] = 256;
    big.levels = 9;
    std::vector<DxTexture *> textures;
    for (u32 id = 1; id <= 8; ++id)
        textures.push_back(Make(id, big));
    // 349525 bytes for the full chain. One level less has a quarter of the texels, 87381 bytes, so
    // each reduction saves 262144.
    const u32 full = textures[0]->m_memory;
    const u32 lowered = textures[0]->m_memory / 4;

    auto drawAll = [&](u32 count) {
        for (u32 i = 0; i < count; ++i) {
            const i32 id = static_cast<i32>(i + 1);
            IDxTextureSetSamplers(m_context, 1, &id, 10.0f * (i + 1)); // texture 8 is the farthest
            // Unbinding after each draw leaves the stage empty, so that the next draw, also one in
            // a later round, touches its texture.
            IDxTextureUnbindAll(m_context);
        }
    };
    drawAll(8);
    // 12288 bytes for the desktop plus 2 * 3072 for back buffer and depth make 18432.
    const u32 other = 64 * 48 * 4 + 2 * 32 * 24 * 4; // desktop, back buffer and depth
    // The present runs the manager with the device's own surfaces.
    Frame();
    // Expected: the farthest go down one level each, at most four, until the
    // total fits.
    u64 total = 8ull * full + other;
    u32 expectLowered = 0;
    // The sum starts at 8 * 349525 + 18432 = 2814632. With the full 2097152 available, three
    // reductions bring it to 2028200, which fits; with less than that left, it takes the fourth
    // and the limit ends the loop.
    while (total > budget && expectLowered < 4) {
        total -= full - lowered;
        ++expectLowered;
    }
    ASSERT_GT(expectLowered, 0u);
    // The draw distance grows with the index, so the farthest are the last ones: with three
    // reductions indices 5, 6 and 7 are at level 1.
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(textures[i]->m_lod, i >= 8 - expectLowered ? 1u : 0u) << i;
    EXPECT_EQ(m_context->textures->reducedCount, expectLowered);

    // With plenty of room but right after the reduction nothing is raised.
    for (u32 i = 8 - expectLowered; i < 8; ++i) {
        const i32 id = static_cast<i32>(i + 1);
        // Just the reduced textures are drawn, so the frame needs little memory and the time since
        // the reduction is the only thing that holds them down.
        IDxTextureSetSamplers(m_context, 1, &id, 100.0f + i); // the nearest reduced one is the first
        IDxTextureUnbindAll(m_context);
    }
    Frame();
    EXPECT_EQ(m_context->textures->reducedCount, expectLowered);

    // 601 frames later one texture comes back: the nearest of the reduced ones.
    m_context->textures->lastReductionFrame = m_context->frameCounter - 601;
    // The same draws as in the frame before, so the outcome can differ only through the age of the
    // reduction.
    for (u32 i = 8 - expectLowered; i < 8; ++i) {
        const i32 id = static_cast<i32>(i + 1);
        IDxTextureSetSamplers(m_context, 1, &id, 100.0f + i);
        IDxTextureUnbindAll(m_context);
    }
    Frame();
    // One texture per frame, even if there is room for more.
    EXPECT_EQ(m_context->textures->reducedCount, expectLowered - 1);
    EXPECT_EQ(textures[8 - expectLowered]->m_lod, 0u);
    // The farthest one is still reduced, unless it was the only one.
    EXPECT_EQ(textures[7]->m_lod, expectLowered > 1 ? 1u : 0u);
}

} // namespace

} // namespace dx9tex_test
