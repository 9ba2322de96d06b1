// Terrain texture files: the bloat of a written tile picture in its file,
// the low-resolution slots composed from its quarters, the colour chunk and
// the trailer, the load of a bloated file, and the files that are no tiles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/map/terrain/trntexfile.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/mapwrite/mapwrite.h"

using namespace ITerrain;

namespace trntexfile_test {

using Bytes = std::vector<u8>;

std::vector<std::u16string> &Logged() {
    static std::vector<std::u16string> s_logged;
    return s_logged;
}
void Collect(int, const char16_t *text) {
    Logged().push_back(text);
}
u32 LogCount(const std::u16string &line) {
    u32 n = 0;
    for (const std::u16string &l : Logged())
        n += l == line;
    return n;
}

u32 Word(const Bytes &b, size_t at) {
    u32 v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

// The 16 ARGB texels of DXT3 block `index` of an image level.
void Texels(const void *level, u32 index, u32 out[16]) {
    ImgDxtDecodeBlock(out, (const u8 *)level + 16 * index, DXT_ALPHA_EXPLICIT, DXT_COLOR_PLAIN);
}

class TexFile : public testing::Test {
protected:
    void SetUp() override {
        Logged().clear();
        LogHandlerAdd(Collect);
    }
    void TearDown() override { LogHandlerRemove(Collect); }
    // A tile loaded from a disk file holding `bytes`, opened for reading and
    // writing unless `readOnly`.
    TexTile *Load(const Bytes &bytes, bool readOnly = false, bool *loaded = nullptr) {
        file_test::WriteHost(m_dir.Host("tile.dds"), bytes);
        HFile file = FileOpen(m_dir.Path("tile.dds").c_str(),
                              readOnly ? FILE_OPEN_READ : FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
        EXPECT_NE(file, nullptr);
        TexTile *tile = TerrainTexFileCreate(u"tile.dds", file);
        if (loaded)
            *loaded = Logged().empty() || LogCount(u"Terrain texture 'tile.dds' failed to load.Solid texture "
                                                   u"substituted.") == 0;
        FileClose(file);
        return tile;
    }
    Bytes OnDisk() const { return file_test::ReadHost(m_dir.Host("tile.dds")); }

    file_test::TempDir m_dir;
};

// A picture of one opaque colour: its colour chunk is that colour, every
// slot shows it, and the trailer names where the container starts.
TEST_F(TexFile, AOneColourPictureBloatsToItsColour) {
    MapwTexture green;
    green.colors[0] = green.colors[1] = 0x3C43;
    for (const char16_t *extension : {u"dds", u"qttx"}) {
        bool loaded = false;
        TexTile *tile = Load(MapwTextureFile(green, extension), false, &loaded);
        EXPECT_TRUE(loaded) << (const char *)(extension[0] == u'd' ? "dds" : "qttx");
        // The image library's mip filter may move a colour by a few units
        // from level to level: the tile's colour is that of the picture's
        // 1 x 1 level as the file holds it, and every slot shows level 2's.
        EXPECT_EQ(tile->color, TerrainTexFileBlockColor((const u8 *)tile->hiRes[8] + 8));
        const u16 drift = (u16)(tile->color ^ 0x3C43);
        EXPECT_EQ(drift & 0x07E0 & ~0x00E0, 0) << "green stays close";
        u32 texels[16], first[16];
        Texels(tile->loRes[0], 0, first);
        for (u32 block = 0; block < TILE_SLOTS * 64; ++block) {
            Texels(tile->loRes[0], block, texels);
            for (u32 t : texels)
                ASSERT_EQ(t, first[0]) << "block " << block;
        }
        EXPECT_EQ(first[0] >> 24, 0xFFu);
        const Bytes file = OnDisk();
        ASSERT_TRUE(TerrainTexFileIsBloated((u32)file.size(), file.data()));
        const u32 offset = Word(file, file.size() - 12);
        EXPECT_EQ(Word(file, file.size() - 8), 0u);
        EXPECT_EQ(Word(file, file.size() - 4), 0x51545458u);
        EXPECT_EQ(memcmp(file.data(), "QTTX", 4), 0) << "the picture is written again as qttx";
        EXPECT_EQ(RiffGetType((u32)(file.size() - 12 - offset), file.data() + offset), 7u);
        EXPECT_EQ(LogCount(u"Bloating terrain texture: 'tile.dds'"), 1u);
        TerrainTexFileDestroy(tile);

        // Loaded again, the file needs no bloat and stays as it is.
        Logged().clear();
        file_test::WriteHost(m_dir.Host("tile.dds"), file);
        HFile again = FileOpen(m_dir.Path("tile.dds").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
        tile = TerrainTexFileCreate(u"tile.dds", again);
        FileClose(again);
        EXPECT_TRUE(Logged().empty());
        EXPECT_EQ(tile->color, TerrainTexFileBlockColor((const u8 *)tile->hiRes[8] + 8));
        EXPECT_EQ(OnDisk(), file);
        TerrainTexFileDestroy(tile);
    }
}

// Each slot shows its quarters: slots 12, 2, 5 and 8 the four quarters as
// they are, slot 3 quarter 0 turned by 180 degrees, slot 0 quarter 0 drawn
// over its turned self by its alpha.
TEST_F(TexFile, TheSlotsAreComposedFromTheQuarters) {
    MapwTexture t;
    t.colors[0] = t.colors[1] = 0xF800;
    t.quarters[0] = MAPW_ALPHA_RAMP;
    t.quarters[1] = MAPW_ALPHA_CLEAR;
    t.quarters[2] = MAPW_ALPHA_HALF;
    t.quarters[3] = MAPW_ALPHA_OPAQUE;
    TexTile *tile = Load(MapwTextureFile(t, u"dds"));
    // Alpha of texel (x, y) of slot s at level 0 (32 x 32 texels, 8 x 8
    // blocks row by row).
    auto slotAlpha = [&](u32 s, u32 x, u32 y) {
        u32 texels[16];
        Texels(tile->loRes[0], 64 * s + 8 * (y / 4) + x / 4, texels);
        return texels[4 * (y % 4) + x % 4] >> 28;
    };
    struct Case {
        u32 slot, x, y, alpha;
        const char *what;
    } cases[] = {
        {12, 0, 5, 0xF, "quarter 0, the ramp's opaque left edge"},
        {12, 31, 5, 0x0, "quarter 0, the ramp's clear right edge"},
        {2, 10, 10, 0x0, "quarter 1, clear"},
        {5, 3, 20, 0xF, "quarter 2, the opaque left half"},
        {5, 28, 20, 0x0, "quarter 2, the clear right half"},
        {8, 17, 17, 0xF, "quarter 3, opaque"},
        {3, 0, 5, 0x0, "quarter 0 turned: the clear edge on the left"},
        {3, 31, 5, 0xF, "quarter 0 turned: the opaque edge on the right"},
        {1, 0, 0, 0xF, "quarter 3 turned: opaque"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(slotAlpha(c.slot, c.x, c.y), c.alpha) << c.what;
    // Slot 0: the ramp over the turned ramp, so opaque at both edges.
    EXPECT_EQ(slotAlpha(0, 0, 5), 0xFu);
    EXPECT_EQ(slotAlpha(0, 31, 5), 0xFu);
    EXPECT_EQ(tile->color, 0xF800);
    TerrainTexFileDestroy(tile);
}

// Files that are no terrain tile give the solid white tile with the logged
// line; none asserts. A file already ending with 'QTTX' after a non-zero
// word is no bloated file and is bloated again.
TEST_F(TexFile, FilesThatAreNoTilesLoadSolidWhite) {
    MapwTexture grass = MapwTextureGrass();
    const Bytes dds = MapwTextureFile(grass, u"dds");
    ASSERT_FALSE(dds.empty());
    const Bytes small = [] {
        const ImgDims dims = {128, 128};
        void **bits = GrImageAlloc(GR_FORMAT_DXT3, dims, 0, nullptr);
        memset(bits[0], 0, 128 * 128);
        CArray<u8> out;
        GrImageSaveToMemory(&out, u"dds", bits, nullptr, GR_FORMAT_DXT3, dims, 1);
        GrImageFree(bits);
        return Bytes(out.begin(), out.end());
    }();
    // A bloated file of the grass, then damaged copies of it.
    CArray<u8> built;
    ASSERT_TRUE(TerrainTexFileBuild((u32)dds.size(), dds.data(), &built));
    const Bytes bloated(built.begin(), built.end());
    TexTile *reference = TerrainTexFileCreateSolid();
    ASSERT_TRUE(TerrainTexFileLoadBloated(reference, (u32)bloated.size(), bloated.data()));
    const u16 grassColor = reference->color;
    TerrainTexFileDestroy(reference);
    EXPECT_NE(grassColor, 0xFFFF);
    const u32 offset = Word(bloated, bloated.size() - 12);
    auto with = [&](size_t at, const std::vector<u8> &patch) {
        Bytes b = bloated;
        memcpy(b.data() + at, patch.data(), patch.size());
        return b;
    };
    // The colour chunk cut to 3 bytes: the chunk sizes follow the container's
    // 5-byte header and chunk 1.
    const u32 chunk1 = Word(bloated, offset + 9);
    const size_t colorSize = offset + 5 + 8 + chunk1 + 4;
    Bytes threeByteColor = bloated;
    threeByteColor.insert(threeByteColor.begin() + (long)(colorSize + 4 + 2), 0xAB);
    threeByteColor[colorSize] = 3;
    struct Case {
        const char *what;
        Bytes file;
        bool loads;
        u16 color;
    } cases[] = {
        {"an empty file", {}, false, 0xFFFF},
        {"bytes of no image", Bytes(5000, 0x5A), false, 0xFFFF},
        {"a 128 x 128 picture", small, false, 0xFFFF},
        {"the trailer's offset past its own place", with(bloated.size() - 12, {0xFF, 0xFF, 0, 0}), true, 0},
        {"the container's signature broken", with(offset, {'x'}), true, 0},
        {"the container's type not 7", with(offset + 4, {3}), true, 0},
        {"a colour chunk of 3 bytes", threeByteColor, false, 0xFFFF},
        {"'QTTX' after a non-zero word", MapwTextureWithTrailer(dds, 4, 1), true, 0},
        {"a trailer on a file too short for one", MapwTextureWithTrailer({}, 0, 0), false, 0xFFFF},
    };
    for (Case &c : cases) {
        Logged().clear();
        bool loaded = false;
        TexTile *tile = Load(c.file, false, &loaded);
        EXPECT_EQ(loaded, c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(tile->color, c.color) << c.what;
            u32 texels[16];
            Texels(tile->hiRes[0], 0, texels);
            EXPECT_EQ(texels[0], 0xFFFFFFFFu) << c.what;
            EXPECT_EQ(LogCount(u"Terrain texture 'tile.dds' failed to load.Solid texture substituted."), 1u)
                << c.what;
        } else {
            EXPECT_EQ(tile->color, grassColor) << c.what;
            const Bytes now = OnDisk();
            EXPECT_TRUE(TerrainTexFileIsBloated((u32)now.size(), now.data())) << c.what;
        }
        TerrainTexFileDestroy(tile);
    }
    TexTile *missing = TerrainTexFileCreate(u"none", nullptr);
    EXPECT_EQ(missing->color, 0xFFFF) << "a tile without its file";
    TerrainTexFileDestroy(missing);
}

// A file that cannot be written back loads from the form built in memory,
// says so once, and is left as it was.
TEST_F(TexFile, AFileThatCannotBeWrittenBackLoadsFromMemory) {
    const Bytes dds = MapwTextureFile(MapwTextureSand(), u"dds");
    bool loaded = false;
    TexTile *tile = Load(dds, true, &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(OnDisk(), dds);
    u32 notes = 0;
    for (const std::u16string &l : Logged())
        notes += l.find(u"could not be written back") != std::u16string::npos;
    EXPECT_EQ(notes, 1u);
    CArray<u8> built;
    ASSERT_TRUE(TerrainTexFileBuild((u32)dds.size(), dds.data(), &built));
    TexTile *expected = TerrainTexFileCreateSolid();
    EXPECT_TRUE(TerrainTexFileLoadBloated(expected, built.Count(), built.m_data));
    EXPECT_EQ(tile->color, expected->color);
    EXPECT_EQ(memcmp(tile->loRes[0], expected->loRes[0], 128 * 128), 0);
    TerrainTexFileDestroy(expected);
    TerrainTexFileDestroy(tile);
}

// The colour of a block's first texel through its 8-bit palette.
TEST(TexFileColor, TheFirstTexelThroughThePalette) {
    struct Case {
        u16 c0, c1;
        u8 index;
        u16 color;
    } cases[] = {
        {0xFFFF, 0x0000, 0, 0xFFFF}, {0xFFFF, 0x0000, 1, 0x0000},
        {0xF800, 0x0000, 2, 0xA800}, // red (2 x 255 + 1) / 3 = 170 -> 21
        {0x001F, 0x0000, 3, 0x000A}, // blue 255 / 3 = 85 -> 10
        {0x07E0, 0x07E0, 3, 0x07E0},
    };
    for (const Case &c : cases) {
        u8 block[8] = {};
        memcpy(block, &c.c0, 2);
        memcpy(block + 2, &c.c1, 2);
        block[4] = c.index;
        EXPECT_EQ(TerrainTexFileBlockColor(block), c.color) << c.c0 << " " << (int)c.index;
    }
}

} // namespace trntexfile_test
