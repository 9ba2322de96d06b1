#include "engine/gr/grtex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"

namespace grtex_test {

namespace {

// Messages logged while a test runs.
std::vector<std::u16string> s_logged;

void Collect(int, const char16_t *text) {
    s_logged.push_back(text);
}

bool Logged(const std::u16string &text) {
    for (const auto &line : s_logged)
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}

class GrTex : public testing::Test {
protected:
    void SetUp() override {
        s_logged.clear();
        LogHandlerAdd(Collect);
        m_live = IGrTextureGetLiveCount();
        IGrTextureEndFrame(); // a fresh frame budget
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        EXPECT_EQ(IGrTextureGetLiveCount(), m_live) << "textures leaked";
    }
    u32 m_live = 0;
};

// An ARGB 8888 image whose texel (x, y) of level 0 is `seed + y * w + x`.
void **MakeImage(const ImgDims &dims, u32 levels, u32 seed) {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    for (u32 level = 0; level < levels; ++level) {
        u32 w = dims.x >> level ? dims.x >> level : 1, h = dims.y >> level ? dims.y >> level : 1;
        u32 *t = (u32 *)bits[level];
        for (u32 i = 0; i < w * h; ++i)
            t[i] = seed + i + level * 0x10000;
    }
    return bits;
}

CIGrTexture2dData *Data(HGrTexture h) {
    return static_cast<CIGrTexture2dData *>(IGrTextureFromHandle(h)->m_data);
}

u32 Texel(HGrTexture h, u32 x, u32 y, u32 level = 0) {
    CIGrTexture2dData *d = Data(h);
    u32 w = d->m_dims.x >> level;
    return ((const u32 *)d->m_bits[level])[y * w + x];
}

HGrTexture MakeTexture(const ImgDims &dims, u32 levels, u32 seed, u32 flags) {
    void **bits = MakeImage(dims, levels, seed);
    HGrTexture h = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, levels, flags | GR_TEXTURE_FORCE_MIP_LEVELS);
    GrImageFree(bits);
    return h;
}

TEST_F(GrTex, CreationRules) {
    HGrTexture t = MakeTexture({4, 4}, 1, 7, 0);
    EXPECT_EQ(Data(t)->m_levels, 1u);
    EXPECT_EQ(Texel(t, 3, 3), 7u + 15);
    EXPECT_TRUE(Data(t)->m_deviceStale);
    GrTextureRelease(t);

    // Levels: forced, the full chain, or one without mip-maps.
    HGrTexture m = GrTextureCreateModifiable(GR_FORMAT_ARGB8888, {64, 64}, 3, GR_TEXTURE_FORCE_MIP_LEVELS);
    EXPECT_EQ(Data(m)->m_levels, 3u);
    EXPECT_EQ(Data(m)->m_bits, nullptr);
    EXPECT_TRUE(Data(m)->m_ready);
    EXPECT_EQ(Data(m)->m_flags & (GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE),
              (u32)(GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE));
    HGrTexture full = GrTextureCreateModifiable(GR_FORMAT_ARGB8888, {64, 16}, 0, 0);
    EXPECT_EQ(Data(full)->m_levels, 7u);
    HGrTexture one = GrTextureCreateModifiable(GR_FORMAT_ARGB8888, {64, 16}, 0, GR_TEXTURE_NO_MIPMAPS);
    EXPECT_EQ(Data(one)->m_levels, 1u);
    EXPECT_TRUE(Data(one)->m_flags & GR_TEXTURE_FULL_DETAIL);

    HGrTexture rt = GrTextureCreateRenderTarget({128, 64}, true);
    EXPECT_EQ(Data(rt)->m_flags, 0x10110u | GR_TEXTURE_NO_MIPMAPS);
    EXPECT_EQ(Data(rt)->m_levels, 1u);
    EXPECT_EQ(Data(rt)->m_format, (u32)GR_FORMAT_ARGB8888);

    // A cursor of the wrong size logs and shows the placeholder.
    HGrTexture cursor = MakeTexture({16, 16}, 1, 0, GR_TEXTURE_CURSOR);
    EXPECT_TRUE(Logged(u"Cursor dimensions must be 32x32"));
    u32 dims[2], levels, flags;
    IGrTextureGetDesc((u32)Data(cursor)->m_id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(Data(cursor)->GetFormat(), (u32)GR_FORMAT_DXT1);

    // Adopted bits: the caller's block becomes the texture's.
    void **block = MakeImage({8, 8}, 4, 1);
    HGrTexture adopted = GrTextureCreate(block, GR_FORMAT_ARGB8888, {8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ(Data(adopted)->m_bits, block);
    EXPECT_FALSE(Data(adopted)->m_flags & GR_TEXTURE_TRANSFER_OWNERSHIP);

    for (HGrTexture h : {m, full, one, rt, cursor, adopted})
        GrTextureRelease(h);
}

TEST(GrTexDeathTest, BadArguments) {
    void **bits = MakeImage({16, 16}, 1, 0);
    EXPECT_EXIT(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {2, 8}, 1, 0), testing::ExitedWithCode(1),
                "CheckDimsError");
    EXPECT_EXIT(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {12, 16}, 1, 0), testing::ExitedWithCode(1),
                "CheckDimsError");
    EXPECT_EXIT(GrTextureCreateModifiable(GR_FORMAT_ARGB8888, {16, 16}, 3, 0), testing::ExitedWithCode(1),
                "!levels \\|\\| \\(flags & GR_TEXTURE_FORCE_MIP_LEVELS\\)");
    EXPECT_EXIT(GrTextureCreate(bits, GR_FORMAT_P8, {16, 16}, 1, 0), testing::ExitedWithCode(1), "PALETTED");
    GrImageFree(bits);
}

TEST_F(GrTex, ShareAndCopyOnWrite) {
    HGrTexture plain = MakeTexture({8, 8}, 1, 0, 0);
    HGrTexture plain2 = GrTextureShare(plain);
    EXPECT_EQ(IGrTextureFromHandle(plain), IGrTextureFromHandle(plain2));

    HGrTexture a = MakeTexture({8, 8}, 1, 100, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture b = GrTextureShare(a);
    EXPECT_NE(IGrTextureFromHandle(a), IGrTextureFromHandle(b));
    EXPECT_EQ(Data(a), Data(b));
    u32 changes = IGrTextureGetDataChangeCount();

    // A blit into b splits it from a; a keeps the old content.
    GrTextureBlt(b, {0, 0}, plain, {0, 0, 8, 8}, 0, 0);
    EXPECT_NE(Data(a), Data(b));
    EXPECT_EQ(IGrTextureGetDataChangeCount(), changes + 1);
    EXPECT_EQ(Texel(a, 1, 0), 101u);
    EXPECT_EQ(Texel(b, 1, 0), 1u);

    for (HGrTexture h : {plain, plain2, a, b})
        GrTextureRelease(h);
}

TEST_F(GrTex, BlitsClampAndMarkChanges) {
    HGrTexture src = MakeTexture({64, 64}, 1, 0, 0);
    HGrTexture dst = MakeTexture({32, 32}, 1, 0xAA000000u, GR_TEXTURE_ENABLE_MODIFICATION);
    IGrTextureFlushUpdates();
    Data(dst)->m_deviceStale = 0; // as if a device had taken it

    // The whole 64 x 64 source at (16, 16) of 32 x 32: a 16 x 16 rectangle.
    GrTextureCopy(dst, {16, 16}, src, 0);
    EXPECT_EQ(Texel(dst, 15, 15), 0xAA000000u + 15 * 32 + 15);
    EXPECT_EQ(Texel(dst, 16, 16), 0u);
    EXPECT_EQ(Texel(dst, 31, 31), 15u * 64 + 15);
    CIGrTexture2dData *d = Data(dst);
    EXPECT_TRUE(d->m_dirtyLink.IsLinked());
    EXPECT_EQ(d->m_dirtyRect[0], 16u);
    EXPECT_EQ(d->m_dirtyRect[2], 32u);

    // A second change grows the rectangle to the union.
    GrTextureBlt(dst, {0, 0}, src, {0, 0, 8, 8}, 0, 0);
    const u32 want[4] = {0, 0, 32, 32};
    EXPECT_EQ(memcmp(d->m_dirtyRect, want, sizeof(want)), 0);
    IGrTextureFlushUpdates();
    EXPECT_FALSE(d->m_dirtyLink.IsLinked());

    // While device-stale, changes send no rectangle.
    d->MarkDeviceStale();
    GrTextureBlt(dst, {0, 0}, src, {0, 0, 8, 8}, 0, 0);
    EXPECT_FALSE(d->m_dirtyLink.IsLinked());

    // Nothing left to blit, or levels the source lacks: logged, skipped.
    GrTextureBlt(dst, {40, 0}, src, {0, 0, 8, 8}, 0, 0);
    EXPECT_TRUE(Logged(u"ProcessBlt(): Rectangle entirely outside bounds"));
    GrTextureBlt(dst, {0, 0}, src, {0, 0, 8, 8}, 1, 0);
    EXPECT_TRUE(Logged(u"ProcessBlt(): Level offset beyond available level data"));

    // Level offset 2 of a 256 x 256 chain into a 64 x 64 chain: every level
    // converted, the whole texture changed.
    HGrTexture big = MakeTexture({256, 256}, 9, 0, 0);
    HGrTexture small = MakeTexture({64, 64}, 7, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    Data(small)->m_deviceStale = 0;
    GrTextureBlt(small, {0, 0}, big, {0, 0, 64, 64}, 2, 0);
    for (u32 level = 0; level < 7; ++level)
        EXPECT_EQ(Texel(small, 0, 0, level), Texel(big, 0, 0, level + 2)) << level;
    const u32 whole[4] = {0, 0, 64, 64};
    EXPECT_EQ(memcmp(Data(small)->m_dirtyRect, whole, sizeof(whole)), 0);
    IGrTextureFlushUpdates();

    // The first blit into an empty modifiable texture allocates its bits
    // and releases the device copies instead of sending a rectangle.
    HGrTexture empty = GrTextureCreateModifiable(GR_FORMAT_ARGB8888, {8, 8}, 0, GR_TEXTURE_NO_MIPMAPS);
    Data(empty)->m_deviceStale = 0;
    GrTextureBlt(empty, {0, 0}, src, {0, 0, 4, 4}, 0, 0);
    EXPECT_TRUE(Data(empty)->m_deviceStale);
    EXPECT_EQ(Texel(empty, 3, 3), 3u * 64 + 3);
    EXPECT_EQ(Texel(empty, 7, 7), 0u); // the rest zeroed

    for (HGrTexture h : {src, dst, big, small, empty})
        GrTextureRelease(h);
}

// Formats come from image files: a change the format cannot take is logged
// and skipped, the texture left as it was.
TEST_F(GrTex, ChangesAFormatCannotTakeAreLoggedAndSkipped) {
    HGrTexture argb = MakeTexture({8, 8}, 1, 0x80102030u, 0);
    // DXT5 takes a blend of its alpha only from DXT5, not from ARGB 8888.
    HGrTexture dxt5 = GrTextureCreateModifiable(GR_FORMAT_DXT5, {8, 8}, 0, GR_TEXTURE_NO_MIPMAPS);
    GrTextureBlt(dxt5, {0, 0}, argb, {0, 0, 8, 8}, 0, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB);
    EXPECT_TRUE(Logged(u"ProcessBlt(): No blit from format 0 to format 19 with flags 5"));
    // Alpha unpacks only in ARGB 8888 and DXT5; colours do not adjust in A8.
    HGrTexture dxt1 = GrTextureCreateModifiable(GR_FORMAT_DXT1, {8, 8}, 0, GR_TEXTURE_NO_MIPMAPS);
    GrTextureBlt(dxt1, {0, 0}, argb, {0, 0, 8, 8}, 0, 0);
    const std::vector<u8> before((const u8 *)Data(dxt1)->m_bits[0], (const u8 *)Data(dxt1)->m_bits[0] + 32);
    GrTextureUnpackAlpha(dxt1, 1);
    EXPECT_TRUE(Logged(u"ProcessUnpack(): Format 15 has no alpha to unpack"));
    EXPECT_EQ(memcmp(before.data(), Data(dxt1)->m_bits[0], before.size()), 0);
    HGrTexture a8 = GrTextureCreateModifiable(GR_FORMAT_A8, {8, 8}, 0, GR_TEXTURE_NO_MIPMAPS);
    GrTextureBlt(a8, {0, 0}, argb, {0, 0, 8, 8}, 0, 0);
    GrTextureAdjustColors(a8, 0.5f, 1, 0, 1, 1);
    EXPECT_TRUE(Logged(u"ProcessAdjust(): Format"));
    EXPECT_TRUE(ImgBltIsSupported(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB, true));
    EXPECT_FALSE(ImgBltRectTakesFlags(GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB | GR_BLT_PRESERVE_DEST_ALPHA));
    EXPECT_FALSE(ImgBltRectTakesFlags(GR_FORMAT_A8, GR_BLT_PRESERVE_DEST_RGB));
    for (HGrTexture h : {argb, dxt5, dxt1, a8})
        GrTextureRelease(h);
}

TEST_F(GrTex, BudgetQueuesAndEndOfFrame) {
    HGrTexture t = MakeTexture({8, 8}, 1, 0x80102030u, GR_TEXTURE_ENABLE_MODIFICATION);
    for (u32 i = 0; i < GR_TEXTURE_MOD_BUDGET; ++i) {
        GrTextureAdjustColors(t, 0.001f, 1, 0, 1, 1);
        ASSERT_EQ(Data(t)->m_modHead, nullptr) << i;
    }
    EXPECT_EQ(IGrTextureModGetFrameCost(), GR_TEXTURE_MOD_BUDGET);
    GrTextureAdjustColors(t, 0.001f, 1, 0, 1, 1);
    EXPECT_NE(Data(t)->m_modHead, nullptr);
    EXPECT_FALSE(Data(t)->IsReady());
    // Cost-free changes queue behind it, in order.
    GrTextureRemoveLevel(t, true);
    IGrTextureEndFrame();
    EXPECT_EQ(Data(t)->m_modHead, nullptr);
    EXPECT_EQ(IGrTextureModGetFrameCost(), 1u);
    EXPECT_TRUE(Logged(u"ProcessRemoveLevel(): Attempted to remove last level"));

    // Without the limit nothing queues.
    GrTextureLimitModifications(false);
    for (u32 i = 0; i < 100; ++i)
        GrTextureUnpackAlpha(t, 1);
    EXPECT_EQ(Data(t)->m_modHead, nullptr);
    GrTextureLimitModifications(true);

    // With none run at the call every change queues; the frame's end runs
    // them within its budget, and a device asking for the texture sooner
    // runs them then.
    IGrTextureModResetFrame();
    GrTextureSetImmediateModLimit(0);
    GrTextureAdjustColors(t, 0.001f, 1, 0, 1, 1);
    EXPECT_NE(Data(t)->m_modHead, nullptr);
    IGrTextureEndFrame();
    EXPECT_EQ(Data(t)->m_modHead, nullptr) << "a queue only the call limits is run at the frame's end";
    EXPECT_EQ(IGrTextureModGetFrameCost(), 1u);
    IGrTextureModResetFrame();
    GrTextureAdjustColors(t, 0.001f, 1, 0, 1, 1);
    EXPECT_NE(Data(t)->m_modHead, nullptr) << "the call still runs none";
    {
        u32 dims[2], levels, flags;
        IGrTextureGetDesc((u32)Data(t)->m_id, dims, &levels, &flags);
    }
    EXPECT_EQ(Data(t)->m_modHead, nullptr);
    GrTextureSetImmediateModLimit(GR_TEXTURE_MOD_BUDGET);
    IGrTextureModResetFrame();
    GrTextureAdjustColors(t, 0.001f, 1, 0, 1, 1);
    EXPECT_EQ(Data(t)->m_modHead, nullptr) << "back to running at the call";

    // A queued blit runs when a device asks for the descriptor.
    HGrTexture src = MakeTexture({8, 8}, 1, 5, 0);
    IGrTextureModResetFrame();
    for (u32 i = 0; i < GR_TEXTURE_MOD_BUDGET; ++i)
        GrTextureUnpackAlpha(t, 0);
    GrTextureBlt(t, {0, 0}, src, {0, 0, 8, 8}, 0, 0);
    ASSERT_NE(Data(t)->m_modHead, nullptr);
    EXPECT_NE(Texel(t, 0, 0), 5u);
    u32 dims[2], levels, flags;
    IGrTextureGetDesc((u32)Data(t)->m_id, dims, &levels, &flags);
    EXPECT_EQ(Data(t)->m_modHead, nullptr);
    EXPECT_EQ(Texel(t, 0, 0), 5u);

    // Removing a level of a 16 x 16 chain halves it.
    HGrTexture chain = MakeTexture({16, 16}, 5, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    u32 level1 = Texel(chain, 0, 0, 1);
    GrTextureRemoveLevel(chain, true);
    EXPECT_EQ(Data(chain)->m_dims.x, 8u);
    EXPECT_EQ(Data(chain)->m_levels, 4u);
    EXPECT_EQ(Texel(chain, 0, 0), level1);

    for (HGrTexture h : {t, src, chain})
        GrTextureRelease(h);
}

// Copy-on-write while changes are queued: the clone's copy waits in both
// queues and the other handle never sees the change.
TEST_F(GrTex, CloneWhileQueued) {
    HGrTexture src = MakeTexture({8, 8}, 1, 9, 0);
    HGrTexture a = MakeTexture({8, 8}, 1, 100, GR_TEXTURE_ENABLE_MODIFICATION);
    IGrTextureModResetFrame();
    for (u32 i = 0; i < GR_TEXTURE_MOD_BUDGET; ++i)
        GrTextureUnpackAlpha(a, 0);
    GrTextureAdjustColors(a, 0.5f, 1, 0, 1, 1); // queued on a
    HGrTexture b = GrTextureShare(a);
    GrTextureBlt(b, {0, 0}, src, {0, 0, 8, 8}, 0, 0); // b clones a: copy queued behind a's change
    EXPECT_NE(Data(a), Data(b));
    ASSERT_NE(Data(b)->m_modHead, nullptr);
    IGrTextureEndFrame();
    IGrTextureEndFrame();
    EXPECT_EQ(Data(a)->m_modHead, nullptr);
    EXPECT_EQ(Data(b)->m_modHead, nullptr);
    EXPECT_EQ(Texel(b, 2, 0), 11u);
    EXPECT_NE(Texel(a, 2, 0), 11u);
    // b's copy was taken after a's adjustment.
    GrTextureRelease(a);
    GrTextureRelease(b);
    GrTextureRelease(src);
}

TEST_F(GrTex, CallbacksDeliverConvertedBits) {
    const DdiCallbacks *cb = IGrCallbacksGet();
    ASSERT_EQ(cb->textureEnumFormats, IGrTextureEnumFormats);
    ASSERT_EQ(cb->textureBlt, DdiTextureBlt);

    struct Chain {
        u32 format, index;
        bool ok;
        u32 answer, bits;
    } chains[] = {
        {GR_FORMAT_ARGB8888, 0, true, GR_FORMAT_ARGB8888, 32}, {GR_FORMAT_ARGB8888, 1, true, GR_FORMAT_ARGB4444, 16},
        {GR_FORMAT_ARGB8888, 2, false, 0, 0},                  {GR_FORMAT_DXT1, 1, true, GR_FORMAT_DXT3, 8},
        {GR_FORMAT_DXTA, 1, true, GR_FORMAT_DXT5, 8},          {GR_FORMAT_L8, 1, true, GR_FORMAT_AL88, 16},
        {GR_FORMAT_VU88, 1, false, 0, 0},                      {GR_FORMAT_XRGB8888, 6, true, GR_FORMAT_ARGB8888, 32},
        {GR_FORMAT_AL88, 1, true, GR_FORMAT_AL88, 16},
    };
    for (const Chain &c : chains) {
        void **bits = GrImageAlloc(c.format, {8, 8}, 1, nullptr);
        memset(bits[0], 0, (size_t)ImgCalcFormatLevelSize64(c.format, {8, 8}, 0));
        HGrTexture h = GrTextureCreate(bits, c.format, {8, 8}, 1, GR_TEXTURE_NO_MIPMAPS);
        GrImageFree(bits);
        u32 format = 99, perTexel = 99;
        EXPECT_EQ(cb->textureEnumFormats((u32)Data(h)->m_id, c.index, &format, &perTexel), c.ok) << c.format;
        if (c.ok) {
            EXPECT_EQ(format, c.answer) << c.format << " " << c.index;
            EXPECT_EQ(perTexel, c.bits);
        }
        GrTextureRelease(h);
    }

    // A level converted into the back end's memory at its pitch.
    HGrTexture t = MakeTexture({8, 8}, 4, 0xFF000000u, 0);
    u32 id = (u32)Data(t)->m_id;
    EXPECT_EQ(cb->textureGetTypeById(id), (u32)DDI_TEXTURE_2D);
    EXPECT_TRUE(cb->textureIsValid(id));
    u16 out[4][6];
    memset(out, 0xEE, sizeof(out));
    cb->textureBlt(id, out, GR_FORMAT_ARGB4444, sizeof(out[0]), 1);
    EXPECT_EQ(out[0][0], 0xF000u); // black, opaque
    EXPECT_EQ(out[0][4], 0xEEEEu); // beyond the row: untouched
    u32 dims[2], levels, flags;
    cb->textureGetDesc(id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 8u);
    EXPECT_EQ(levels, 4u);

    // A rectangle of two levels.
    u32 rect0[8 * 8] = {}, rect1[4 * 4] = {};
    void *destLevels[2] = {rect0, rect1};
    const i32 pitches[MAX_LEVEL_COUNT] = {32, 16};
    const u32 pos[2] = {0, 0}, destDims[2] = {8, 8}, sourceRect[4] = {0, 0, 4, 4};
    cb->textureBltRect(id, destLevels, GR_FORMAT_ARGB8888, pos, destDims, pitches, sourceRect, 2);
    EXPECT_EQ(rect0[1 * 8 + 3], Texel(t, 3, 1));
    EXPECT_EQ(rect1[1 * 4 + 1], Texel(t, 1, 1, 1));
    EXPECT_EQ(rect0[5 * 8 + 5], 0u);

    GrTextureRelease(t);
    EXPECT_FALSE(cb->textureIsValid(id));
    cb->textureBltRect(id, destLevels, GR_FORMAT_ARGB8888, pos, destDims, pitches, sourceRect, 2); // stale: nothing
}

} // namespace

} // namespace grtex_test
