// Composite textures: blit texture sizes per resolution, the texture cache
// with its half-size files, dropped top levels and doubled stand-ins that
// give way once the file arrives, components and their pending textures,
// blits at both resolutions with and without a dye mask, the colour
// adjustments of emblem styles, and the colours of linked items.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/item_records.h"
#include "tests/vx/composite/composite_texture_fixture.h"
#include "vx/composite/composite.h"
#include "vx/guild/guildcli.h"
#include "vx/const/const.h"

namespace composite_test {
namespace {

constexpr uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF, WHITE = 0xFFFFFFFF;

// Four colours in the quadrants of a picture of the size.
PixelFunc Quadrants(uint32_t width, uint32_t height) {
    return [width, height](uint32_t x, uint32_t y) {
        const uint32_t q = (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
        const uint32_t colors[4] = {RED, GREEN, BLUE, WHITE};
        return colors[q];
    };
}

using CompositeTexture = CompositeTextureFixture;

TEST_F(CompositeTexture, BlitTexturesHaveTheirSizeAndFormatAtEachResolution) {
    struct Case {
        u32 blitId, resolution;
        ImgDims dims;
        u32 format;
    } cases[] = {
        {0, 0, {512, 256}, GR_FORMAT_DXT1}, {1, 0, {512, 512}, GR_FORMAT_DXT5}, {2, 0, {256, 128}, GR_FORMAT_DXT5},
        {0, 1, {256, 128}, GR_FORMAT_DXT1}, {1, 1, {256, 256}, GR_FORMAT_DXT5}, {2, 1, {128, 64}, GR_FORMAT_DXT5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "blit " << c.blitId << " resolution " << c.resolution);
        HGrTexture texture = Keep(CompositeCreateTexture(c.blitId, c.resolution, GR_TEXTURE_ENABLE_MODIFICATION));
        const CIGrTexture2dData *data = Data(texture);
        EXPECT_EQ(data->m_dims.x, c.dims.x);
        EXPECT_EQ(data->m_dims.y, c.dims.y);
        EXPECT_EQ(data->m_format, c.format);
        EXPECT_EQ((data->m_flags & COMPOSITE_TEXTURE_FLAG_HALF) != 0, c.resolution == 1);
    }
    HGrTexture emblem = Keep(CompositeCreateEmblemTexture(COMPOSITE_RESOLUTION_HALF));
    EXPECT_EQ(Dims(emblem).x, 128u);
    EXPECT_DEATH(CompositeCreateTexture(0, 2, 0), "resolution < arrsize\\(s_scaleR\\)");
}

TEST_F(CompositeTexture, CacheReadsHalfFilesOrDropsTheTopLevelOfTheFullOne) {
    constexpr u32 FILE = 0x9000;
    StoreMipImage(FILE, 64, 32, 7, Solid(RED));
    StoreMipImage(FILE + 1, 32, 16, 6, Solid(GREEN));
    struct Case {
        u32 flags;
        ImgDims dims;
        uint32_t color;
        u32 key;
    } cases[] = {
        {0, {64, 32}, RED, FILE},
        {COMPOSITE_TEXTURE_GET_BUILD, {64, 32}, RED, FILE},
        // The half-size copy under the next id, as it is.
        {COMPOSITE_TEXTURE_GET_HALF, {32, 16}, GREEN, FILE | COMPOSITE_TEXTURE_KEY_HALF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        CompositeTextureCacheFlush();
        u32 pending = 9;
        HGrTexture texture = Keep(CompositeTextureGet(FILE, c.flags, &pending));
        EXPECT_EQ(pending, 0u);
        const Pixels pixels = Read(texture);
        EXPECT_EQ(pixels.width, c.dims.x);
        EXPECT_EQ(pixels.height, c.dims.y);
        EXPECT_EQ(pixels.At(3, 3), c.color);
        EXPECT_TRUE(ICompositeTextureFind(c.key, nullptr));
        // One entry per file and size: the next request shares it.
        HGrTexture again = Keep(CompositeTextureGet(FILE, c.flags, nullptr));
        EXPECT_EQ(IGrTextureFromHandle(again)->m_data, IGrTextureFromHandle(texture)->m_data);
        EXPECT_EQ(ICompositeTextureGetCacheCount(), 1u);
    }
    // Flags 3: the full file at half size, its top level dropped, under the
    // half key beside the full entry.
    CompositeTextureCacheFlush();
    HGrTexture full = Keep(CompositeTextureGet(FILE, 0, nullptr));
    HGrTexture dropped = Keep(CompositeTextureGet(FILE, 3, nullptr));
    const Pixels pixels = Read(dropped);
    EXPECT_EQ(pixels.width, 32u);
    EXPECT_EQ(pixels.height, 16u);
    EXPECT_EQ(pixels.levels, 6u);
    EXPECT_EQ(pixels.At(3, 3), RED);
    EXPECT_EQ(Dims(full).x, 64u) << "the full entry keeps its top level";
    EXPECT_EQ(ICompositeTextureGetCacheCount(), 2u);
    EXPECT_DEATH(CompositeTextureGet(0, 0, nullptr), "fileId");
}

TEST_F(CompositeTexture, MissingFullFileIsStoodInForByItsHalfCopyDoubledUntilItArrives) {
    constexpr u32 FILE = 0x9100;
    StoreMipImage(FILE + 1, 32, 16, 6, Quadrants(32, 16));
    u32 pending = 0;
    HGrTexture standIn = Keep(CompositeTextureGet(FILE, COMPOSITE_TEXTURE_GET_BUILD, &pending));
    EXPECT_EQ(pending, 1u);
    const Pixels top = Read(standIn, 0), second = Read(standIn, 1);
    EXPECT_EQ(top.width, 64u);
    EXPECT_EQ(top.height, 32u);
    EXPECT_EQ(top.levels, 7u) << "one level more than the half-size file";
    // Level 0 is the picture scaled up, level 1 the half-size file itself.
    EXPECT_EQ(top.At(8, 4), RED);
    EXPECT_EQ(top.At(56, 28), WHITE);
    EXPECT_EQ(second.width, 32u);
    EXPECT_EQ(second.At(4, 2), RED);
    EXPECT_EQ(second.At(20, 12), WHITE);
    EXPECT_EQ(LogCount(u"missing"), 0u) << "a stand-in is not a missing file";

    // Asked again before the file arrives: the same stand-in.
    HGrTexture again = Keep(CompositeTextureGet(FILE, COMPOSITE_TEXTURE_GET_BUILD, &pending));
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(IGrTextureFromHandle(again)->m_data, IGrTextureFromHandle(standIn)->m_data);

    // The file arrives: the next request replaces the entry.
    StoreMipImage(FILE, 64, 32, 7, Solid(BLUE));
    HGrTexture real = Keep(CompositeTextureGet(FILE, 0, &pending));
    EXPECT_EQ(pending, 0u);
    EXPECT_NE(IGrTextureFromHandle(real)->m_data, IGrTextureFromHandle(standIn)->m_data);
    EXPECT_EQ(Read(real).At(8, 4), BLUE);
    EXPECT_EQ(ICompositeTextureGetCacheCount(), 1u);
    EXPECT_FALSE(ICompositeTextureFind(FILE, &pending) && pending);
}

TEST_F(CompositeTexture, MissingFileIsLoggedOnceAndLoadsWhenItArrives) {
    constexpr u32 FILE = 0x9200;
    u32 pending = 9;
    HGrTexture texture = Keep(CompositeTextureGet(FILE, COMPOSITE_TEXTURE_GET_BUILD, &pending));
    EXPECT_EQ(pending, 0u) << "no half-size copy to stand in";
    Keep(CompositeTextureGet(FILE, COMPOSITE_TEXTURE_GET_BUILD, nullptr));
    EXPECT_EQ(LogCount(u"Composite texture file 37376 missing."), 1u);
    StoreImage(FILE, 16, 16, Solid(GREEN));
    EXPECT_EQ(Read(texture).At(5, 5), GREEN);
}

TEST_F(CompositeTexture, HalfFileThatCannotBeDoubledDoesNotStandIn) {
    constexpr u32 FILE = 0x9300;
    StoreImage(FILE + 1, 12, 8, Solid(RED)); // not a power of two
    u32 pending = 9;
    Keep(CompositeTextureGet(FILE, COMPOSITE_TEXTURE_GET_BUILD, &pending));
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(LogCount(u"Composite texture file 37633 cannot stand in at twice its size (format 0, 12x8, 1 levels)."),
              1u);
    EXPECT_EQ(LogCount(u"Composite texture file 37632 missing."), 1u);
}

TEST_F(CompositeTexture, ComponentTakesItsRecordsFilesAndFollowsItsPendingTextures) {
    CwData data;
    // 1: a body part (both dye masks) of both sexes; 2: an item whose
    // texture 2 is coloured through the record's flag, with overlay geometry.
    CwSetRecord(&data, 1,
                Record(3, {{0, 0x100}, {1, 0x200}, {2, 0x210}, {3, 0x220}, {4, 0x230}, {5, 0x150}, {6, 0x300}}));
    CwSetRecord(&data, 2, Record(15, {{0, 0x400}, {1, 0x500}, {3, 0x520}}, 0x800 | 0x4000));
    LoadData(data);
    for (u32 file : {0x200u, 0x210u, 0x220u, 0x230u, 0x300u, 0x500u})
        StoreImage(file, 16, 16, Solid(RED));
    StoreImage(0x520 + 1, 8, 8, Solid(GREEN)); // texture 2 of item 2: only its half-size copy

    CompositeComponent component;
    u32 pending = 9, overlay = 9;
    ASSERT_EQ(component.Set(1, 0, COMPOSITE_RESOLUTION_FULL, &pending), 1u);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(component.m_flags, COMPOSITE_COMPONENT_MASK0 | COMPOSITE_COMPONENT_MASK2);
    EXPECT_EQ(component.GetGeometry(&overlay), 0x100u);
    EXPECT_EQ(overlay, 0u);
    for (HGrTexture texture : component.m_texture)
        EXPECT_NE(texture, nullptr);

    ASSERT_EQ(component.Set(1, 1, COMPOSITE_RESOLUTION_HALF, &pending), 1u);
    EXPECT_EQ(component.m_fileBase, 5u);
    EXPECT_EQ(component.GetGeometry(&overlay), 0x150u);
    EXPECT_NE(component.m_texture[0], nullptr);
    EXPECT_EQ(component.m_texture[1], nullptr) << "sex 1 has no mask";
    EXPECT_TRUE(ICompositeTextureFind(0x300 | COMPOSITE_TEXTURE_KEY_HALF, nullptr));
    EXPECT_EQ(component.m_flags & COMPOSITE_COMPONENT_HALF, COMPOSITE_COMPONENT_HALF);

    ASSERT_EQ(component.Set(2, 0, COMPOSITE_RESOLUTION_FULL, &pending), 1u);
    EXPECT_EQ(pending, 1u) << "texture 2 stands in for its file";
    EXPECT_EQ(component.m_flags, COMPOSITE_COMPONENT_OVERLAY | COMPOSITE_COMPONENT_MASK2 |
                                     (1u << (COMPOSITE_COMPONENT_PENDING_SHIFT + 2)));
    EXPECT_EQ(component.GetGeometry(&overlay), 0x400u);
    EXPECT_EQ(overlay, 1u);
    HGrTexture standIn = (HGrTexture)HandleDuplicate(component.m_texture[2]);
    component.UpdatePending(&pending);
    EXPECT_EQ(pending, 1u) << "still not there";
    EXPECT_EQ(IGrTextureFromHandle(component.m_texture[2])->m_data, IGrTextureFromHandle(standIn)->m_data);
    StoreImage(0x520, 16, 16, Solid(BLUE));
    component.UpdatePending(&pending);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(component.m_flags & COMPOSITE_COMPONENT_PENDING, 0u);
    EXPECT_EQ(Read(component.m_texture[2]).At(3, 3), BLUE);
    HandleRelease(standIn);

    // Colours are the component's own until it is cleared.
    component.SetColorA({{128, 64, 0, 64, 128}});
    component.SetDye({0.1f, 1, 0, 1, 1});
    EXPECT_EQ(component.m_colorA->m_adjust.offset, 0.1f);
    EXPECT_EQ(component.m_colorB->m_adjust.offset, 0.1f);
    component.Clear();
    EXPECT_EQ(component.m_id, 0u);
    EXPECT_EQ(component.m_colorA, nullptr);
    for (HGrTexture texture : component.m_texture)
        EXPECT_EQ(texture, nullptr);
    EXPECT_DEATH(component.GetGeometry(&overlay), "m_id");
}

TEST_F(CompositeTexture, UnknownCompositeIdIsLoggedAndLeavesTheComponentEmpty) {
    CwData data;
    CwSetRecord(&data, 1, Record(3, {{0, 0x100}}));
    LoadData(data);
    CompositeComponent component;
    u32 pending = 9;
    ASSERT_EQ(component.Set(1, 0, 0, &pending), 1u);
    EXPECT_EQ(component.Set(77, 0, 0, &pending), 0u);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(component.m_id, 0u);
    EXPECT_EQ(LogCount(u"Composite id 77 is not known"), 1u);
    EXPECT_DEATH(component.Set(0, 0, 0, nullptr), "id");
}

// Component 5's rectangle in every blit is (128, 128) to (256, 256).
TEST_F(CompositeTexture, ComponentBlitsLandOnItsRectanglesHalvedAtHalfResolution) {
    constexpr u32 COMPONENT = 5, PROFESSION = 1;
    CwData data;
    CwSetRecord(&data, 1, Record(14, {{1, 0xA00}, {3, 0xA10}}));
    LoadData(data);
    StoreImage(0xA00, 128, 128, Quadrants(128, 128));
    StoreImage(0xA00 + 1, 64, 64, Quadrants(64, 64));
    // Texture 2 blends by its alpha: opaque on the left half only.
    const PixelFunc leftOpaque = [](uint32_t x, uint32_t) { return x < 64 ? GREEN : 0x00FF0000u; };
    StoreImage(0xA10, 128, 128, leftOpaque);
    StoreImage(0xA10 + 1, 64, 64, [](uint32_t x, uint32_t) { return x < 32 ? GREEN : 0x00FF0000u; });
    for (u32 resolution : {0u, 1u}) {
        SCOPED_TRACE(resolution);
        const u32 s = resolution + 1; // the divisor of every coordinate
        HModel model = PlayerModel(resolution);
        CompositeComponent component;
        ASSERT_EQ(component.Set(1, 0, resolution, nullptr), 1u);
        component.Blit(model, PROFESSION, 0, COMPONENT, resolution);
        const Pixels copy = Read(Blit(model, COMPOSITE_BLIT_COPY));
        ASSERT_EQ(copy.width, 512u / s);
        EXPECT_EQ(copy.At(128 / s + 2, 128 / s + 2), RED);
        EXPECT_EQ(copy.At(192 / s + 2, 128 / s + 2), GREEN);
        EXPECT_EQ(copy.At(128 / s + 2, 192 / s + 2), BLUE);
        EXPECT_EQ(copy.At(256 / s - 2, 256 / s - 2), WHITE);
        EXPECT_EQ(copy.At(128 / s - 2, 128 / s + 2) >> 24, 0u) << "nothing beside the rectangle";
        EXPECT_EQ(copy.At(256 / s + 2, 256 / s - 2) >> 24, 0u);
        const Pixels blend = Read(Blit(model, COMPOSITE_BLIT_BLEND));
        ASSERT_EQ(blend.width, 512u / s);
        EXPECT_EQ(blend.At(128 / s + 2, 128 / s + 2), GREEN);
        EXPECT_EQ(blend.At(256 / s - 2, 128 / s + 2) & 0xFFFFFF, 0u) << "transparent texels leave it as it was";
    }
}

TEST_F(CompositeTexture, DyeMaskColoursOnlyTheTexelsItCovers) {
    constexpr u32 COMPONENT = 2;
    CwData data;
    CwSetRecord(&data, 1, Record(14, {{1, 0xB00}, {2, 0xB10}}));
    LoadData(data);
    StoreImage(0xB00, 128, 128, Solid(0xFF808080));
    StoreImage(0xB10, 128, 128, [](uint32_t x, uint32_t) { return x < 64 ? WHITE : 0x00FFFFFFu; });
    HModel model = PlayerModel(0);
    CompositeComponent component;
    ASSERT_EQ(component.Set(1, 0, 0, nullptr), 1u);
    ASSERT_EQ(component.m_flags & COMPOSITE_COMPONENT_MASK0, COMPOSITE_COMPONENT_MASK0);
    component.SetDye({-0.3f, 1.0f, 0.0f, 1.0f, 1.0f}); // darker
    component.Blit(model, 1, 0, COMPONENT, 0);
    const Pixels copy = Read(Blit(model, COMPOSITE_BLIT_COPY));
    const uint32_t masked = copy.At(256 + 10, 10), unmasked = copy.At(256 + 100, 10);
    EXPECT_NEAR(int(unmasked & 0xFF), 0x80, 2) << "compressed, so within rounding";
    EXPECT_EQ(unmasked >> 24, 0xFFu);
    EXPECT_LT(masked & 0xFF, 0x60u) << std::hex << masked;
    EXPECT_EQ(copy.At(256 + 60, 120), masked) << "the whole masked half alike";
}

TEST(CompositeTextureMask, TemporaryIsTheBoundsRoundedUpToPowersOfTwoAtLeastAsWideAsHigh) {
    struct Case {
        ImgRect bounds;
        ImgDims dims;
    } cases[] = {
        {{20, 40, 120, 100}, {128, 64}},  // 100 x 60
        {{0, 0, 128, 128}, {128, 128}},   // already powers of two
        {{0, 0, 60, 100}, {128, 128}},    // higher than wide
        {{8, 8, 13, 11}, {8, 4}},         // 5 x 3
    };
    for (const Case &c : cases) {
        const ImgDims dims = ICompositeTextureMaskDims(c.bounds);
        EXPECT_EQ(dims.x, c.dims.x);
        EXPECT_EQ(dims.y, c.dims.y);
    }
}

} // namespace
} // namespace composite_test

namespace composite_test {
namespace {

// Emblem files of shape 1, pattern 2 and emblem 3, compressed with alpha as
// the emblem's layers are: a white cape; a style layer whose colour runs
// across and whose alpha marks its upper half; a clear pattern; a red
// picture 64 texels wide.
class CompositeEmblem : public CompositeTextureFixture {
protected:
    static constexpr u32 SHAPE = 1, PATTERN = 2, EMBLEM = 3;
    void StoreEmblemFiles() {
        const ConstGuildTabardLayout &shape = *ConstGuildTabardLayoutGet(SHAPE);
        StoreMipImage(shape.fileId[0], 256, 128, 8, Solid(WHITE), GR_FORMAT_DXT5);
        StoreMipImage(
            shape.fileId[1], 256, 128, 8,
            [](uint32_t x, uint32_t y) { return (y < 64 ? 0xFF000000u : 0u) | (x << 8); },
            GR_FORMAT_DXT5);
        StoreMipImage(ConstGuildTabardImageGet(PATTERN), 256, 128, 8, Solid(0), GR_FORMAT_DXT5);
        StoreMipImage(ConstGuildEmblemGetValue(EMBLEM), 64, 64, 7, Solid(RED), GR_FORMAT_DXT5);
    }
    Pixels Paint(u32 resolution, u32 style, u32 teamColor = 0) {
        const GuildEmblem tabard = {{0x15, 0x25, 0x35}, SHAPE, PATTERN, EMBLEM, style};
        HGrTexture texture = Keep(CompositeCreateEmblemTexture(resolution));
        CompositeSetEmblem(texture, resolution, &tabard, teamColor);
        return Read(texture);
    }
};

TEST_F(CompositeEmblem, StyleNineFlattensItsLayerAndStylesPastThirteenDrawNone) {
    StoreEmblemFiles();
    const Pixels plain = Paint(0, 0), nine = Paint(0, 9), one = Paint(0, 1), past = Paint(0, 14);
    ASSERT_EQ(plain.width, 256u);
    // Style 9 has contrast, hue, saturation and luma 0: its layer is one
    // colour wherever the layer's alpha covers, however its texels vary.
    EXPECT_NE(nine.At(8, 8), plain.At(8, 8));
    EXPECT_EQ(nine.At(8, 8), nine.At(96, 40));
    EXPECT_NE(one.At(8, 8), one.At(96, 40)) << "style 1 keeps contrast";
    EXPECT_EQ(nine.At(8, 100), plain.At(8, 100)) << "where the layer is clear, the cape shows";
    EXPECT_EQ(past.argb, plain.argb);
    EXPECT_EQ(LogCount(u"Composite emblem style 14 is not known."), 1u);
}

TEST_F(CompositeEmblem, PictureSitsAtItsPlaceAtEitherResolution) {
    StoreEmblemFiles();
    for (u32 resolution : {0u, 1u}) {
        SCOPED_TRACE(resolution);
        const u32 s = resolution + 1, x = 104 / s;
        const Pixels painted = Paint(resolution, 0);
        ASSERT_EQ(painted.width, 256u / s);
        ASSERT_EQ(painted.height, 128u / s);
        EXPECT_NE(painted.At(x + 2, 2), painted.At(x - 2, 2));
        EXPECT_EQ(painted.At(x + 64 / s - 2, 64 / s - 2), painted.At(x + 2, 2));
        EXPECT_EQ(painted.At(x + 64 / s + 2, 2), painted.At(x - 2, 2));
        EXPECT_EQ(painted.At(x + 2, 64 / s + 2), painted.At(x - 2, 2));
    }
    // Half resolution reads the full files with their top level dropped.
    const u32 shapeFile = ConstGuildTabardLayoutGet(SHAPE)->fileId[0];
    EXPECT_TRUE(ICompositeTextureFind(shapeFile | COMPOSITE_TEXTURE_KEY_HALF, nullptr));
    EXPECT_EQ(LogCount(u"missing"), 0u);
}

TEST_F(CompositeEmblem, TeamColourAloneTintsThePlainShape) {
    StoreMipImage(ConstGuildTabardLayoutGet(0)->fileId[0], 256, 128, 8, Solid(0xFFC08040), GR_FORMAT_DXT5);
    HGrTexture a = Keep(CompositeCreateEmblemTexture(0)), b = Keep(CompositeCreateEmblemTexture(0));
    CompositeSetEmblem(a, 0, nullptr, 1);
    CompositeSetEmblem(b, 0, nullptr, 2);
    const Pixels first = Read(a), second = Read(b);
    EXPECT_NE(first.At(10, 10), second.At(10, 10));
    EXPECT_EQ(first.At(10, 10), first.At(200, 100)) << "no pattern, style or picture";
    EXPECT_DEATH(CompositeSetEmblem(a, 0, nullptr, 0), "teamColorId \\|\\| tabard");
}

// A linked item whose colour word is not the identity takes the colour on
// its own drawn texture, once, from the file's colours: every figure that
// links the item shows it alike, however many links came before, and the
// texture the item's geometry keeps for the next link stays undyed.
TEST_F(CompositeTexture, ALinkedItemsColourGoesOnceOnEachLinksOwnTexture) {
    constexpr u32 SWORD_FILE = 0x5100, SWORD_TEXTURE = 0x5102, FIGURE_FILE = 0x5200, SWORD_ITEM = 7;
    constexpr uint32_t STEEL = 0xFFA8B0B8;
    StoreImage(SWORD_TEXTURE, 8, 8, Solid(STEEL));
    MwCharacterDesc weapon;
    weapon.height = 10;
    weapon.texture = Name(SWORD_TEXTURE);
    MwModel sword = MwCharacterModel(weapon);
    // The material draws the instance's blit texture 1, the armour texture.
    sword.geometry.textureVariant = 1;
    for (MwMaterial &material : sword.geometry.materials)
        for (MwTexture &layer : material.textures)
            layer.addressMode = 2;
    StoreStream(SWORD_FILE, 0, MwWriteLoadable(sword));
    StoreModel(SWORD_FILE, sword);
    MwCharacterDesc figure;
    figure.points = MwCharacterPoints(figure.height);
    StoreModel(FIGURE_FILE, MwCharacterModel(figure));
    // Undyed, with colour word 0: a colour that is not the identity.
    item_test::Set(SWORD_ITEM, ItemData{SWORD_FILE, 2, 0, 0, 0, 0});

    std::vector<uint32_t> shown;
    for (u32 figures = 0; figures < 3; ++figures) {
        SCOPED_TRACE(figures);
        const HComposite c = CompositeCreate(FIGURE_FILE, 0, {0, 0, 0}, nullptr, nullptr);
        CompositeSetSlotItem(c, 0, SWORD_ITEM, 0);
        CompositeUpdatePending();
        HModel linked = CompositeGetSlotModel(c, 0);
        ASSERT_NE(linked, nullptr);
        HGrTexture drawn = nullptr, shared = nullptr;
        ModelGetTexture(linked, 1, &drawn, &shared);
        ASSERT_NE(drawn, nullptr);
        ASSERT_NE(shared, nullptr);
        shown.push_back(Read(drawn).At(4, 4));
        EXPECT_EQ(Read(shared).At(4, 4), STEEL) << "the geometry's texture keeps the file's colours";
        HandleRelease(drawn);
        HandleRelease(shared);
        HandleRelease(linked);
        HandleRelease(c);
    }
    EXPECT_NE(shown[0], STEEL) << "the link shows its colour";
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], shown[0]);
    item_test::Reset();
}

} // namespace
} // namespace composite_test
