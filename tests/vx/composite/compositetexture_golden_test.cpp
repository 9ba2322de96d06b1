// One character's three blit textures, compared with a reviewed golden
// picture: eight components copied into the copy texture through their skin,
// hair and dye colours and masks, their second textures blended into the
// blend texture, and a tabard painted into the emblem texture.
#include <gtest/gtest.h>

#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/vx/composite/composite_texture_fixture.h"
#include "vx/guild/guildcli.h"
#include "vx/const/const.h"

namespace composite_test {
namespace {

constexpr u32 PROFESSION = 1, SEX = 0, RACE = 0;
constexpr uint32_t TINTS[COMPOSITE_COMPONENTS] = {0xC09070, 0x4060C0, 0x806040, 0x60A060,
                                                  0xA06080, 0x80A0C0, 0xC0C060, 0x60C0C0};

uint32_t Opaque(uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// Texture 0 of a component: a grey ramp with stripes of the component's
// tint and a dark border.
PixelFunc Texture0(u32 c) {
    return [c](uint32_t x, uint32_t y) {
        if (x < 4 || y < 4 || x >= 124 || y >= 124)
            return Opaque(0x202020);
        if ((x / 16 + y / 16 + c) % 3 == 0)
            return Opaque(TINTS[c]);
        const uint32_t g = 80 + y;
        return Opaque(g << 16 | g << 8 | g);
    };
}
// Its dye mask: a disc.
uint32_t Disc(uint32_t x, uint32_t y) {
    const int dx = int(x) - 64, dy = int(y) - 64;
    return dx * dx + dy * dy < 44 * 44 ? 0xFFFFFFFFu : 0x00FFFFFFu;
}
// Texture 2: a diamond of the next component's tint on clear texels.
PixelFunc Texture2(u32 c) {
    return [c](uint32_t x, uint32_t y) {
        const int d = std::abs(int(x) - 64) + std::abs(int(y) - 64);
        return d < 40 ? Opaque(TINTS[(c + 1) % COMPOSITE_COMPONENTS]) : 0u;
    };
}
// Its mask: the left half.
uint32_t LeftHalf(uint32_t x, uint32_t) {
    return x < 64 ? 0xFFFFFFFFu : 0x00FFFFFFu;
}

// The tabard's files: a shield; a trim along its edge (the style layer's
// alpha above 127); diagonal stripes; a cross 64 texels wide.
bool InShield(uint32_t x, uint32_t y) {
    const int cx = std::abs(int(x) - 128);
    return cx < 100 && (y < 72 || cx < 100 - int(y - 72) * 2);
}
uint32_t Shield(uint32_t x, uint32_t y) {
    return InShield(x, y) ? 0xFFD8D8D8u : 0u;
}
uint32_t Trim(uint32_t x, uint32_t y) {
    const bool edge = InShield(x, y) && !(InShield(x - 6, y) && InShield(x + 6, y) && y >= 6 && InShield(x, y + 6));
    return (edge ? 0xFF000000u : 0u) | (x / 2) << 16 | 0x80 << 8 | (255 - x / 2);
}
uint32_t Stripes(uint32_t x, uint32_t y) {
    return ((x + y) / 12) % 2 ? 0u : 0xFFFFFFFFu;
}
uint32_t Cross(uint32_t x, uint32_t y) {
    const bool bar = (x >= 24 && x < 40 && y >= 8 && y < 56) || (y >= 16 && y < 32 && x >= 8 && x < 56);
    return bar ? 0xFFFFFFFFu : 0u;
}

class CompositeTextureGolden : public CompositeTextureFixture {
protected:
    static u32 File(u32 component, u32 texture) { return 0x7000 + component * 0x10 + texture * 2; }

    void StoreCharacter() {
        CwData data;
        // Face, item, hair, four body parts, emblem: ids 1 to 8.
        const unsigned types[COMPOSITE_COMPONENTS] = {10, 15, 12, 3, 5, 6, 4, 9};
        for (u32 c = 0; c < COMPOSITE_COMPONENTS; ++c) {
            CwRecord record = Record(types[c], {{0, 0x100 + c}, {1, File(c, 0)}, {2, File(c, 1)}}, 0x800);
            if (c != 7) {
                record.files[3] = File(c, 2);
                record.files[4] = File(c, 3);
            }
            CwSetRecord(&data, c + 1, record);
            StoreImage(File(c, 0), 128, 128, Texture0(c));
            StoreImage(File(c, 1), 128, 128, Disc);
            StoreImage(File(c, 2), 128, 128, Texture2(c));
            StoreImage(File(c, 3), 128, 128, LeftHalf);
        }
        LoadData(data);
        const ConstGuildTabardLayout &shape = *ConstGuildTabardLayoutGet(1);
        StoreMipImage(shape.fileId[0], 256, 128, 8, Shield, GR_FORMAT_DXT5);
        StoreMipImage(shape.fileId[1], 256, 128, 8, Trim, GR_FORMAT_DXT5);
        StoreMipImage(ConstGuildTabardImageGet(2), 256, 128, 8, Stripes, GR_FORMAT_DXT5);
        StoreMipImage(ConstGuildEmblemGetValue(3), 64, 64, 7, Cross, GR_FORMAT_DXT5);
    }

    // The three textures one above the other (the emblem's at the left of
    // the bottom row), over a checkerboard so that clear texels show.
    static golden::Image Picture(const Pixels &copy, const Pixels &blend, const Pixels &emblem) {
        golden::Image image;
        image.width = 512;
        image.height = copy.height + blend.height + emblem.height;
        image.argb.assign(size_t(image.width) * image.height, 0xFF404040u);
        auto place = [&image](const Pixels &p, uint32_t top) {
            for (uint32_t y = 0; y < p.height; ++y)
                for (uint32_t x = 0; x < p.width; ++x) {
                    const uint32_t c = p.At(x, y), a = c >> 24, bg = ((x / 8 + y / 8) & 1) ? 0x60 : 0x90;
                    uint32_t out = 0xFF000000u;
                    for (int s = 0; s <= 16; s += 8)
                        out |= ((((c >> s) & 0xFF) * a + bg * (255 - a) + 127) / 255) << s;
                    image.argb[size_t(top + y) * image.width + x] = out;
                }
        };
        place(copy, 0);
        place(blend, copy.height);
        place(emblem, copy.height + blend.height);
        return image;
    }
};

TEST_F(CompositeTextureGolden, OneCharactersThreeBlitTextures) {
    StoreCharacter();
    HModel model = PlayerModel(COMPOSITE_RESOLUTION_FULL);
    u32 count = 0;
    const ConstColorEntry *skins = ConstColorSkinGetChoices(RACE, SEX, PROFESSION, &count);
    ASSERT_GT(count, 2u);
    const ConstColorEntry *hairs = ConstColorHairGetChoices(RACE, SEX, PROFESSION, &count);
    ASSERT_GT(count, 1u);
    ConstColorAdjust dye;
    ConstItemColorUnpack(0x3, ITEM_FLAG_DYED, 0, &dye);

    CompositeComponent components[COMPOSITE_COMPONENTS];
    for (u32 c = 0; c < COMPOSITE_COMPONENTS; ++c) {
        u32 pending = 9;
        ASSERT_EQ(components[c].Set(c + 1, SEX, COMPOSITE_RESOLUTION_FULL, &pending), 1u);
        EXPECT_EQ(pending, 0u);
    }
    for (u32 c : {0u, 3u, 4u, 5u, 6u}) {
        components[c].SetColorA(skins[2]);
        components[c].SetColorB(skins[2]);
    }
    components[2].SetColorA(hairs[1]);
    components[1].SetDye(dye);
    for (u32 c = 0; c < COMPOSITE_COMPONENTS; ++c)
        components[c].Blit(model, PROFESSION, SEX, c, COMPOSITE_RESOLUTION_FULL);
    const GuildEmblem tabard = {{0x25, 0x38, 0x9F}, 1, 2, 3, 4};
    HGrTexture emblem = Blit(model, COMPOSITE_BLIT_EMBLEM);
    ASSERT_NE(emblem, nullptr);
    CompositeSetEmblem(emblem, COMPOSITE_RESOLUTION_FULL, &tabard, 0);

    const Pixels copy = Read(Blit(model, COMPOSITE_BLIT_COPY)), blend = Read(Blit(model, COMPOSITE_BLIT_BLEND)),
                 painted = Read(emblem);
    ASSERT_EQ(copy.width, 512u);
    ASSERT_EQ(blend.width, 512u);
    ASSERT_EQ(painted.width, 256u);
    EXPECT_TRUE(golden::Match("character_blit_textures", Picture(copy, blend, painted)));
    EXPECT_EQ(LogCount(u"missing"), 0u);
}

} // namespace
} // namespace composite_test
