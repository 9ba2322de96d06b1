// Terrain texture tiles: 256 x 256 DXT3 pictures built with the image
// library, their quarters carrying the alpha shapes of the corner masks,
// saved as "dds" or "qttx"; shadow discs and tile lists for the terrain
// writer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/gr/grimage/grimage.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

constexpr uint32_t SIDE = 256;
constexpr uint32_t QUARTER = 128;

// Repeats the top bits of each channel in the low ones, so the full range is reached: a 5-bit 31
// becomes 255, 16 becomes 132 and 0 stays 0.
uint32_t Expand565(uint16_t c) {
    const uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// 0..255 opaque-ness of texel (x, y) of a quarter.
uint32_t ShapeAlpha(uint32_t shape, uint32_t x, uint32_t y) {
    const float fx = (float)x + 0.5f, fy = (float)y + 0.5f, q = (float)QUARTER;
    auto soft = [](float inside) { // inside > 0 within the shape, in texels
        // The edge fades over 8 texels: 4 outside gives 0, on the edge 127, 4 inside 255.
        const float v = 0.5f + inside / 8.0f;
        return (uint32_t)(255.0f * std::min(1.0f, std::max(0.0f, v)));
    };
    switch (shape) {
    case MAPW_ALPHA_OPAQUE:
        return 255;
    case MAPW_ALPHA_CLEAR:
        return 0;
    case MAPW_ALPHA_CORNER:
        // A quarter disc of radius 96 around the quarter's first texel.
        return soft(0.75f * q - std::sqrt(fx * fx + fy * fy));
    case MAPW_ALPHA_HALF:
        return soft(q / 2 - fx);
    case MAPW_ALPHA_DISC:
        return soft(0.375f * q - std::hypot(fx - q / 2, fy - q / 2));
    case MAPW_ALPHA_RAMP:
        return (uint32_t)(255.0f * (1.0f - fx / q));
    case MAPW_ALPHA_TREE: {
        // The crown's disc in the upper part; the trunk from its middle down
        // to the bottom edge, so that a plant drawn from it stands on the
        // ground.
        const float crown = 0.3125f * q - std::hypot(fx - q / 2, fy - 0.375f * q);
        // Above the crown's middle the trunk gets a large negative distance, so the crown decides
        // alone. Taking the larger distance joins the two shapes without a seam.
        const float trunk = fy > 0.375f * q ? 0.08f * q - std::fabs(fx - q / 2) : -q;
        return soft(std::max(crown, trunk));
    }
    default:
        return 255;
    }
}

} // namespace

std::vector<uint32_t> MapwTexturePixels(const MapwTexture &texture) {
    std::vector<uint32_t> pixels(SIDE * SIDE);
    const uint32_t c0 = Expand565(texture.colors[0]), c1 = Expand565(texture.colors[1]);
    // The fixed seed makes the speckle the same on each call, so equal textures give equal pixels.
    uint32_t seed = 0x2545F491;
    for (uint32_t y = 0; y < SIDE; ++y) {
        for (uint32_t x = 0; x < SIDE; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The speckle is a share of 256: a value of 90 gives the second colour to roughly 35
            // percent of the texels.
            const bool second = ((seed >> 16) & 0xFF) < texture.speckle;
            // Quarters are numbered 0 and 1 along the first row and 2 and 3 along the second.
            const uint32_t quarter = (y / QUARTER) * 2 + x / QUARTER;
            const uint32_t alpha = ShapeAlpha(texture.quarters[quarter], x % QUARTER, y % QUARTER);
            pixels[y * SIDE + x] = alpha << 24 | (second ? c1 : c0);
        }
    }
    return pixels;
}

// Returns an empty vector when the image library cannot save the picture. Both images are freed
// here on either outcome.
std::vector<uint8_t> MapwTextureFile(const MapwTexture &texture, const char16_t *extension, uint32_t levels) {
    std::vector<uint32_t> pixels = MapwTexturePixels(texture);
    const ImgDims dims = {SIDE, SIDE};
    void **argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    memcpy(argb[0], pixels.data(), pixels.size() * 4);
    void **dxt = GrImageAlloc(GR_FORMAT_DXT3, dims, 0, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT3, argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
    // The smaller levels are made from the first one, so the blit that fills it has to come before
    // this.
    GrImageGenerateMips(dxt, nullptr, GR_FORMAT_DXT3, dims, 1, 0, 0.0f);
    GrImageFree(argb);
    CArray<u8> bytes(0x10000);
    std::vector<uint8_t> out;
    if (GrImageSaveToMemory(&bytes, extension, dxt, nullptr, GR_FORMAT_DXT3, dims, levels))
        out.assign(bytes.m_data, bytes.m_data + bytes.Count());
    GrImageFree(dxt);
    return out;
}

// Appends 12 bytes after the finished file, which is taken by value, so the caller's copy stays
// unchanged.
std::vector<uint8_t> MapwTextureWithTrailer(std::vector<uint8_t> file, uint32_t offset, uint32_t second) {
    const uint32_t words[3] = {offset, second, 0x51545458};
    const uint8_t *p = (const uint8_t *)words;
    file.insert(file.end(), p, p + sizeof(words));
    return file;
}

// Grass, rock and sand each use the same four shapes once, but in different quarters, so a mix-up
// of texture or quarter shows in the alpha.
MapwTexture MapwTextureGrass() {
    MapwTexture t;
    t.colors[0] = 0x3C43; // green
    t.colors[1] = 0x5D04;
    t.speckle = 90;
    t.quarters[0] = MAPW_ALPHA_OPAQUE;
    t.quarters[1] = MAPW_ALPHA_CORNER;
    t.quarters[2] = MAPW_ALPHA_HALF;
    t.quarters[3] = MAPW_ALPHA_DISC;
    return t;
}

MapwTexture MapwTextureRock() {
    MapwTexture t;
    t.colors[0] = 0x6B2D; // grey
    t.colors[1] = 0x4A49;
    t.speckle = 110;
    t.quarters[0] = MAPW_ALPHA_DISC;
    t.quarters[1] = MAPW_ALPHA_OPAQUE;
    t.quarters[2] = MAPW_ALPHA_CORNER;
    t.quarters[3] = MAPW_ALPHA_HALF;
    return t;
}

MapwTexture MapwTextureSand() {
    MapwTexture t;
    t.colors[0] = 0xE5F1; // sand
    t.colors[1] = 0xCD2C;
    t.speckle = 60;
    t.quarters[0] = MAPW_ALPHA_HALF;
    t.quarters[1] = MAPW_ALPHA_DISC;
    t.quarters[2] = MAPW_ALPHA_OPAQUE;
    t.quarters[3] = MAPW_ALPHA_CORNER;
    return t;
}

// The result has the size PutShadowRecord demands. The centre is relative to the area inside an
// 8-bit border, so (0, 0) lands on bit 8 of row 8. Parts of the disc outside the 272 x 272 bits
// are cut off.
std::vector<uint8_t> MapwShadowDisc(int32_t cx, int32_t cy, int32_t radius) {
    std::vector<uint8_t> bits(272 * 34, 0);
    for (int32_t y = 0; y < 272; ++y) {
        for (int32_t x = 0; x < 272; ++x) {
            const int32_t dx = x - 8 - cx, dy = y - 8 - cy;
            if (dx * dx + dy * dy <= radius * radius)
                bits[y * 34 + x / 8] |= (uint8_t)(0x80 >> (x % 8));
        }
    }
    return bits;
}

// Call it after the heights are set, since it bands the ground as it decodes at that moment. The
// tile lists, names and ids of the terrain are all replaced.
void MapwTerrainSetTilesByHeight(MapwTerrain *terrain, uint32_t count) {
    const std::vector<float> heights = MapwTerrainHeights(*terrain);
    const uint32_t dx = 32 * terrain->chunksX, dy = 32 * terrain->chunksY;
    float lo = 0, hi = 0;
    if (!heights.empty()) {
        lo = *std::min_element(heights.begin(), heights.end());
        hi = *std::max_element(heights.begin(), heights.end());
    }
    terrain->tileTypes.clear();
    terrain->tileValues.clear();
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < count; ++i) {
        terrain->tileTypes.push_back((uint8_t)i);
        terrain->tileValues.push_back(0);
        std::u16string name = u"tile" + std::u16string(1, (char16_t)(u'0' + i % 10)) + u".dds";
        if (i >= 10)
            name = u"tile" + std::u16string(1, (char16_t)(u'0' + i / 10)) + name.substr(4);
        names.push_back(name);
    }
    terrain->names = names;
    terrain->tileIds.assign((size_t)dx * dy, 0);
    // Level ground has no range to divide by, so all its vertices keep tile 0.
    if (heights.empty() || count < 2 || hi <= lo)
        return;
    for (uint32_t i = 0; i < dx * dy; ++i) {
        // z grows downward: band 0 the lowest ground (largest z).
        const float level = (hi - heights[i]) / (hi - lo);
        // With heights from -300 to 100 and four tiles, -100 has level 0.5 and gets tile 2. The
        // lowest z has level 1.0, which would give tile 4, so the result is capped at the last
        // tile.
        terrain->tileIds[i] = (uint8_t)std::min<uint32_t>(count - 1, (uint32_t)(level * (float)count));
    }
}
