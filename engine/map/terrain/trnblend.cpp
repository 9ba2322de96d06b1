// Terrain tile blending: the tile set and its atlas, the tile list, the
// corner order of a chunk's quads, the low-resolution blend of a chunk
// below full detail with its DXT1 encoder and mip chain, and the atlas
// coordinates of full-detail quads.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/map/terrain/terrain.h"

using namespace ITerrain;

namespace {

constexpr u32 BLEND_TILE_TEXELS = 256;
constexpr u32 BLEND_ATLAS_LEVELS = 6;
constexpr u32 BLEND_ATLAS_FLAGS = 0x350;
// Mid grey in 5/6/5 form: red 16, green 32, blue 16.
constexpr u16 BLEND_DEFAULT_COLOR = 0x8410;
constexpr u32 BLEND_QUAD_SIDE = 32;
constexpr u32 BLEND_LAYER_COUNT = 3;
constexpr u32 BLEND_DXT3_BYTES = 16;
constexpr u32 BLEND_DXT1_BYTES = 8;
constexpr u32 BLEND_COST_MAX = 1000;
constexpr u32 BLEND_COST_MIPS = 265;
// The largest value BlendKey can return: 31 + 5 * 63 + 3 * 31 = 439. It sizes the encoder's
// tables.
constexpr u32 BLEND_KEY_MAX = 439;
// Slot of the low-resolution image that holds each quarter unchanged.
const u32 s_variantSlot[4] = {12, 2, 5, 8};
// Blend cost factors and quad rows a run, by blend level.
const u32 s_blendCost[TERRAIN_TEXTURE_LEVELS] = {700, 748, 983, 1147};
const u32 s_blendWeight[TERRAIN_TEXTURE_LEVELS] = {2048, 512, 128, 32};
// Each count divides the 32 quad rows of a chunk, so a level's last run ends exactly on the last
// row; at 4 rows a run, a level takes 8 runs.
const u32 s_blendRows[TERRAIN_TEXTURE_LEVELS] = {1, 4, 16, 32};

// A texel at 5/6/5-bit precision.
struct BlendRgb {
    // Red and blue range from 0 to 31, green from 0 to 63.
    u32 r, g, b;
};

struct BlendDxt1Tables {
    u32 scale[BLEND_KEY_MAX + 1];
    u32 bias[BLEND_KEY_MAX + 1];
    BlendDxt1Tables() {
        // Range 0, a block whose texels share one key, cannot be divided by; these values send a
        // delta of 0 to position 0.
        scale[0] = 1;
        bias[0] = 0x8000;
        for (u32 r = 1; r <= BLEND_KEY_MAX; ++r) {
            const u32 s = 0x30000 / r;
            // The cap takes effect for ranges 1 to 3, where the quotient is 0x10000 or more.
            scale[r] = s < 0xFFFF ? s : 0xFFFF;
            bias[r] = 0x8000 / scale[r];
        }
    }
};
const BlendDxt1Tables s_dxt1;

// The copy allows for addresses that are not aligned; the value is taken in the machine's byte
// order.
u16 BlendLoad16(const u8 *p) {
    u16 v;
    memcpy(&v, p, 2);
    return v;
}

u32 BlendLoad32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

BlendRgb BlendUnpack565(u16 c) {
    return {(u32)c >> 11, ((u32)c >> 5) & 0x3F, (u32)c & 0x1F};
}

// Reduces a colour to one number, so that the encoder can order and place the texels along a
// single axis.
u32 BlendKey(const BlendRgb &c) {
    return c.b + 5 * c.g + 3 * c.r;
}

// The 16 texels of a DXT colour block (four-colour palette) at 5/6/5-bit
// precision.
void BlendDecodeColors(const u8 *colorBlock, BlendRgb texels[16]) {
    const BlendRgb p0 = BlendUnpack565(BlendLoad16(colorBlock)), p1 = BlendUnpack565(BlendLoad16(colorBlock + 2));
    // Always the four-colour palette, whatever the order of the endpoints. Adding 1 before
    // dividing by 3 rounds to nearest: between 10 and 20 the inner values are 13 and 17.
    const BlendRgb palette[4] = {p0,
                            p1,
                            {(2 * p0.r + p1.r + 1) / 3, (2 * p0.g + p1.g + 1) / 3, (2 * p0.b + p1.b + 1) / 3},
                            {(p0.r + 2 * p1.r + 1) / 3, (p0.g + 2 * p1.g + 1) / 3, (p0.b + 2 * p1.b + 1) / 3}};
    // Two bits per texel, with texel 0 in the lowest bits.
    const u32 indices = BlendLoad32(colorBlock + 4);
    for (u32 k = 0; k < 16; ++k)
        texels[k] = palette[(indices >> (2 * k)) & 3];
}

u32 BlendAlpha(const u8 *dxt3, u32 texel) {
    // Two texels share a byte, the even one in the low half: texel 5 is the high half of byte 2.
    return (dxt3[texel / 2] >> (4 * (texel & 1))) & 0xF;
}

// Compares whole bytes, each holding two alphas, so it suits values whose two halves are equal,
// such as the 0 and 0xFF passed here.
bool BlendAllAlpha(const u8 *dxt3, u8 value) {
    for (u32 i = 0; i < 8; ++i)
        if (dxt3[i] != value)
            return false;
    return true;
}

void BlendEncodeRgb(const BlendRgb texels[16], u8 out[8]) {
    u16 packed[16];
    for (u32 k = 0; k < 16; ++k)
        packed[k] = (u16)(texels[k].r << 11 | texels[k].g << 5 | texels[k].b);
    TerrainTexEncodeDxt1(packed, out);
}

// One output block from the layers' DXT3 blocks at one position (null for
// an absent layer, fully transparent).
void BlendComposeBlock(const u8 *const layer[BLEND_LAYER_COUNT], u8 out[8]) {
    const bool opaque1 = layer[1] && BlendAllAlpha(layer[1], 0xFF);
    const bool opaque2 = layer[2] && BlendAllAlpha(layer[2], 0xFF);
    const bool clear1 = !layer[1] || BlendAllAlpha(layer[1], 0);
    const bool clear2 = !layer[2] || BlendAllAlpha(layer[2], 0);
    // A fully opaque top layer hides everything below it. The colour half is copied as it stands,
    // without the loss of decoding and encoding again.
    if (opaque2) {
        memcpy(out, layer[2] + 8, 8);
        return;
    }
    // Layer 1 may be copied only if nothing of layer 2 shows over it.
    if (clear2 && opaque1) {
        memcpy(out, layer[1] + 8, 8);
        return;
    }
    if (clear1 && clear2) {
        memcpy(out, layer[0] + 8, 8);
        return;
    }
    // An opaque layer 1 hides layer 0, so blending can start from it. Past the early returns at
    // least one upper layer is partly transparent.
    const u32 base = opaque1 ? 1 : 0;
    BlendRgb texels[16];
    BlendDecodeColors(layer[base] + 8, texels);
    for (u32 k = base + 1; k < BLEND_LAYER_COUNT; ++k) {
        if (!layer[k] || BlendAllAlpha(layer[k], 0))
            continue;
        BlendRgb top[16];
        BlendDecodeColors(layer[k] + 8, top);
        for (u32 t = 0; t < 16; ++t) {
            // Spreads the 4-bit alpha over 0 to 255: 15 * 17 = 255.
            const u32 a = BlendAlpha(layer[k], t) * 17;
            // Multiplying by 258 and shifting by 16 stands in for dividing by 255. The factor has
            // to be this large for full values to survive the truncation: 255 * 31 gives 31, where
            // 257 would give 30.
            texels[t].r = ((a * top[t].r + (255 - a) * texels[t].r) * 258) >> 16;
            texels[t].g = ((a * top[t].g + (255 - a) * texels[t].g) * 258) >> 16;
            texels[t].b = ((a * top[t].b + (255 - a) * texels[t].b) * 258) >> 16;
        }
    }
    BlendEncodeRgb(texels, out);
}

// The layers of a quad from its corners' tiles and order byte: tile id and
// corner mask of each (layer 0's mask unused); the count.
u32 BlendQuadLayers(const TerrainData *terrain, const u8 tileIds[4], u8 orderByte, u32 tile[BLEND_LAYER_COUNT],
               u32 mask[BLEND_LAYER_COUNT]) {
    const CArray<u8> &types = terrain->mapMgr.tileTypes;
    u32 count = 0;
    u32 currentType = 0;
    // The order byte visits the corners by rising type, so corners of equal type come one after
    // another and fall into one layer. Types 5, 2, 5, 2 are visited as corners 1, 3, 2, 0, giving
    // masks 10 and 5. The first corner visited supplies the layer's tile id.
    for (u32 k = 0; k < 4; ++k) {
        const u32 corner = (orderByte >> (2 * k)) & 3;
        // A tile id past the map's tile list comes from damaged data: it
        // draws as the first tile.
        const u32 id = tileIds[corner] < types.Count() ? tileIds[corner] : 0;
        const u32 type = id < types.Count() ? types[id] : 0;
        if (count && type == currentType) {
            mask[count - 1] |= 1u << corner;
            continue;
        }
        // A fourth type: the data should not hold it; the highest is dropped.
        if (count == BLEND_LAYER_COUNT)
            break;
        tile[count] = id;
        mask[count] = 1u << corner;
        currentType = type;
        ++count;
    }
    // Never 0, since the first corner always opens a layer.
    return count;
}

u32 BlendQuadVariant(TerrainData *terrain, u32 x, u32 y) {
    const MapMgr &map = terrain->mapMgr;
    // Four vertices share a byte: x = 6 is found in byte 1 of its row, bits 4 and 5.
    const u8 twoBit = map.twoBit[y * (terrain->dims.x / 4) + x / 4];
    const u32 stored = (twoBit >> (2 * (x % 4))) & 3;
    // Drawn even when a stored value replaces it, so the quads that follow get the same random
    // numbers whatever is stored here.
    const u32 drawn = RandomLcgNext(&terrain->texMgr.m_random) & 3;
    return stored ? stored : drawn;
}

// A tile id the map's tile list does not reach (the map's data is short of
// names) draws as the first tile.
u32 BlendKnownTile(const TileSet &set, u32 id) {
    if (id < set.tiles.Count())
        return id;
    LOG_MSG_ONCE(2, "Terrain: tile id %u beyond the %u tiles of the tile list", id, set.tiles.Count());
    return 0;
}

void BlendAdvanceTile(TileSet &set) {
    // The cursor leaves the last row once the atlas is full, so placing one tile too many stops
    // here.
    if (!(set.m_advTilePos[0] < set.m_tileDims[0]))
        AssertFail("m_advTilePos.x < m_tileDims.x", __FILE__, __LINE__);
    if (!(set.m_advTilePos[1] < set.m_tileDims[1]))
        AssertFail("m_advTilePos.y < m_tileDims.y", __FILE__, __LINE__);
    set.cursorU += set.tileU;
    if (++set.m_advTilePos[0] == set.m_tileDims[0]) {
        set.m_advTilePos[0] = 0;
        ++set.m_advTilePos[1];
        // Set back to exactly 0, so the rounding of repeated additions does not carry over into
        // the next row.
        set.cursorU = 0;
        set.cursorV += set.tileV;
    }
}

// `count` leaves out the grey default tile, which takes the first slot; TerrainTexAtlasDims allows
// for it. The cursor is left on the second slot, ready for BlendPlaceTile.
void BlendBuildAtlas(TileSet &set, u32 count) {
    if (set.atlas)
        HandleRelease(set.atlas);
    set.atlas = nullptr;
    set.cursorU = set.cursorV = 0;
    set.m_advTilePos[0] = set.m_advTilePos[1] = 0;
    TerrainTexAtlasDims(count, set.m_tileDims);
    set.tileU = 1.0f / (float)set.m_tileDims[0];
    set.tileV = 1.0f / (float)set.m_tileDims[1];
    set.texelU = 1.0f / (float)(BLEND_TILE_TEXELS * set.m_tileDims[0]);
    set.texelV = 1.0f / (float)(BLEND_TILE_TEXELS * set.m_tileDims[1]);
    // A quarter spans 128 texels, and a quad uses 111 of them, from 8.5 to 119.5. The margin keeps
    // sampling at a quad's edge away from the neighbouring quarter.
    set.quadU = set.tileU * 0.5f - 17.0f * set.texelU;
    set.quadV = set.tileV * 0.5f - 17.0f * set.texelV;
    set.quarter[0][0] = 8.5f * set.texelU;
    set.quarter[0][1] = 8.5f * set.texelV;
    // Quarter 1 lies to the right of quarter 0, quarter 2 below it and quarter 3 diagonally
    // across.
    set.quarter[1][0] = set.quarter[0][0] + set.tileU * 0.5f;
    set.quarter[1][1] = set.quarter[0][1];
    set.quarter[2][0] = set.quarter[0][0];
    set.quarter[2][1] = set.quarter[0][1] + set.tileV * 0.5f;
    set.quarter[3][0] = set.quarter[1][0];
    set.quarter[3][1] = set.quarter[2][1];
    const ImgDims dims = {BLEND_TILE_TEXELS * set.m_tileDims[0], BLEND_TILE_TEXELS * set.m_tileDims[1]};
    set.atlas = GrTextureCreateModifiable(GR_FORMAT_DXT3, dims, BLEND_ATLAS_LEVELS, BLEND_ATLAS_FLAGS);

    // The grey default tile.
    void **grey = GrImageAlloc(GR_FORMAT_DXT3, {BLEND_TILE_TEXELS, BLEND_TILE_TEXELS}, 0, nullptr);
    // The zeroed bytes make the alpha fully transparent and point all texels at the first
    // endpoint, so only the two endpoint colours are left to set.
    u8 block[BLEND_DXT3_BYTES] = {};
    memcpy(block + 8, &BLEND_DEFAULT_COLOR, 2);
    memcpy(block + 10, &BLEND_DEFAULT_COLOR, 2);
    const u32 levels = GrImageCalcLevelCount({BLEND_TILE_TEXELS, BLEND_TILE_TEXELS});
    for (u32 level = 0; level < levels; ++level) {
        // A level smaller than 4 texels still takes one whole block.
        const u32 side = BLEND_TILE_TEXELS >> level, blocks = side < 4 ? 1 : (side / 4) * (side / 4);
        for (u32 b = 0; b < blocks; ++b)
            memcpy((u8 *)grey[level] + BLEND_DXT3_BYTES * b, block, BLEND_DXT3_BYTES);
    }
    // The ownership flag hands the image memory to the texture, so it is not freed here.
    HGrTexture source = GrTextureCreate(grey, GR_FORMAT_DXT3, {BLEND_TILE_TEXELS, BLEND_TILE_TEXELS}, levels,
                                        GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE);
    GrTextureBlt(set.atlas, {0, 0}, source, {0, 0, BLEND_TILE_TEXELS, BLEND_TILE_TEXELS}, 0, 0);
    HandleRelease(source);
    // Recorded before the cursor moves on; TerrainTexQuadLayers points unused layers at the centre
    // of this tile.
    set.defaultU = set.cursorU;
    set.defaultV = set.cursorV;
    set.defaultCentreU = set.cursorU + set.tileU * 0.5f;
    set.defaultCentreV = set.cursorV + set.tileV * 0.5f;
    BlendAdvanceTile(set);
}

// The tile keeps its picture, so that a later tile list may place it again.
void BlendPlaceTile(TileSet &set, TexTile *tile) {
    // Kept in the tile because TerrainTexQuadLayers computes its coordinates from this corner.
    tile->atlasU = set.cursorU;
    tile->atlasV = set.cursorV;
    // Created without the ownership flag, so releasing the texture leaves the tile's own image
    // alone.
    HGrTexture source =
        GrTextureCreate(tile->hiRes, GR_FORMAT_DXT3, {HTILE_TEXEL_CX, HTILE_TEXEL_CY}, HTILE_LEVELS,
                        GR_TEXTURE_BLIT_SOURCE);
    // The copy is addressed in texels, whereas the cursor stored above is in texture coordinates;
    // both name the same slot.
    GrTextureCopy(set.atlas, {set.m_advTilePos[0] * BLEND_TILE_TEXELS, set.m_advTilePos[1] * BLEND_TILE_TEXELS}, source, 0);
    HandleRelease(source);
    BlendAdvanceTile(set);
}

// The names lie one after another, so stepping over the terminator reaches the next. On the last
// name it gives the end of the list, which the callers' counts keep from being read.
const char16_t *BlendNextName(const char16_t *name) {
    return name + StrLen(name) + 1;
}

// Blends one quad at blend level `level` into the level's image at block
// (bx, by) with a row pitch of `pitch` blocks.
void BlendOneQuad(TerrainData *terrain, const u8 tileIds[4], u8 orderByte, u32 variant, u32 level, u8 *image,
               u32 bx, u32 by, u32 pitch) {
    if (!(level < TILE_LEVELS))
        AssertFail("level < TILE_LEVELS", __FILE__, __LINE__);
    TileSet &set = terrain->texMgr.m_tileSet;
    // A terrain without tiles (one never drawn) has nothing to blend.
    if (!set.tiles.Count())
        return;
    u32 tile[BLEND_LAYER_COUNT] = {}, mask[BLEND_LAYER_COUNT] = {};
    const u32 count = BlendQuadLayers(terrain, tileIds, orderByte, tile, mask);
    // A quad covers 8, 4, 2 or 1 blocks a side at levels 0 to 3. The slots follow each other in
    // the tile's image, so at level 1 slot 5 starts 16 * 16 * 5 = 1280 bytes in.
    const u32 side = 8 >> level, slotBlocks = side * side;
    const u8 *source[BLEND_LAYER_COUNT] = {};
    for (u32 k = 0; k < count; ++k) {
        tile[k] = BlendKnownTile(set, tile[k]);
        // The base layer takes a whole quarter chosen by the variant; for the layers above, the
        // corner mask is itself the slot number.
        const u32 slot = k ? mask[k] : s_variantSlot[variant];
        source[k] = (const u8 *)set.tiles[tile[k]]->loRes[level] + BLEND_DXT3_BYTES * slotBlocks * slot;
    }
    for (u32 r = 0; r < side; ++r) {
        for (u32 c = 0; c < side; ++c) {
            const u8 *at[BLEND_LAYER_COUNT];
            for (u32 k = 0; k < BLEND_LAYER_COUNT; ++k)
                at[k] = source[k] ? source[k] + BLEND_DXT3_BYTES * (r * side + c) : nullptr;
            // The DXT3 tile blocks become DXT1 blocks of half the size, placed in the chunk's
            // image at the quad's own position.
            BlendComposeBlock(at, image + BLEND_DXT1_BYTES * ((by + r) * pitch + bx + c));
        }
    }
}

// Takes nothing when the budget is short, so the caller can return with its task unchanged and
// repeat the same step later.
bool BlendCharge(u64 *budget, u32 cost) {
    if (*budget < cost)
        return false;
    *budget -= cost;
    return true;
}

} // namespace

// Finds the smallest power of two that holds the tiles and the default tile, then splits it so
// that the width equals the height or is twice it: 9 tiles need 16 slots, 4 x 4, and 16 tiles need
// 32, 8 wide and 4 high.
void TerrainTexAtlasDims(u32 count, u32 dims[2]) {
    ASSERT(count < MAP_TILE_MAX_COUNT + 1);
    u32 p = 1, b = 0;
    while (p < count + 1) {
        p <<= 1;
        ++b;
    }
    dims[1] = 1u << (b / 2);
    dims[0] = 1u << (b - b / 2);
}

// Sorts the corners by type and packs their numbers at two bits each, the lowest type in the low
// bits: types 5, 2, 5, 2 give the order 1, 3, 2, 0 and the byte 45. The order among equal types
// matters too, because the first corner of a type decides which tile its layer draws.
u8 TerrainTexOrderByte(const u32 t[4]) {
    u32 low = 0, high = 1;
    if (t[low] > t[high]) {
        low = 1;
        high = 0;
    }
    u32 x, y;
    // After this test and the next, low is the smallest of the four, while x and y hold the
    // corners that lost to it.
    if (t[low] > t[2]) {
        x = low;
        low = 2;
    } else {
        x = 2;
    }
    if (t[low] > t[3]) {
        y = low;
        low = 3;
    } else {
        y = 3;
    }
    // Puts high and x in order, so that y can be merged into a sorted pair.
    u32 p = high, q = x;
    if (t[p] > t[q]) {
        p = x;
        q = high;
    }
    u32 second, r;
    if (t[p] > t[y]) {
        second = y;
        r = p;
    } else {
        second = p;
        r = y;
    }
    u32 third, fourth;
    // The two corners still open are ordered last; on a tie q comes first.
    if (t[q] > t[r]) {
        third = r;
        fourth = q;
    } else {
        third = q;
        fourth = r;
    }
    return (u8)(low | second << 2 | third << 4 | fourth << 6);
}

// The endpoints are real texels of the block, those with the smallest and largest key, and the
// other texels are placed between them by their keys alone.
void TerrainTexEncodeDxt1(const u16 texels[16], u8 out[8]) {
    u32 keys[16];
    u32 minSort = 0xFFFFFFFF, maxSort = 0;
    u32 m = 0, M = 0;
    for (u32 k = 0; k < 16; ++k) {
        keys[k] = BlendKey(BlendUnpack565(texels[k]));
        // Texels counted column by column for the tie order.
        const u32 sort = keys[k] * 16 + 4 * (k % 4) + k / 4;
        // The key is multiplied by 16 and the tie order adds 0 to 15, so no two texels share a
        // sort value and the choice of endpoints is definite.
        if (sort < minSort) {
            minSort = sort;
            m = k;
        }
        if (sort >= maxSort) {
            maxSort = sort;
            M = k;
        }
    }
    u32 keyMin = keys[m], range = keys[M] - keys[m];
    // Keeps the range within the 440 entries of the tables.
    if (keyMin > BLEND_KEY_MAX || range > BLEND_KEY_MAX)
        keyMin = range = 0;
    const u16 j = texels[m], k = texels[M];
    // DXT1 has four colours only if the first endpoint is the larger number, and the smaller key
    // need not be the smaller number: red (key 93, 0xF800) against green (key 315, 0x07E0) puts
    // the minimum first. With equal endpoints all indices come out as 0.
    const bool minFirst = !(j < k);
    const u16 c0 = minFirst ? j : k, c1 = minFirst ? k : j;
    // Turn a position from the minimum key (0) to the maximum (3) into a palette index; the
    // palette holds the two endpoints first and the two inner colours after them.
    static const u8 s_fromMin[4] = {0, 2, 3, 1};
    static const u8 s_fromMax[4] = {1, 3, 2, 0};
    u32 indices = 0;
    for (u32 t = 0; t < 16; ++t) {
        const i64 delta = (i64)keys[t] - (i64)keyMin;
        // With a range of 30, scale is 6553 and bias 5: a delta of 16 gives 21 * 6553 >> 16 = 2,
        // and a delta of 15 gives 1.
        i64 p = ((delta + s_dxt1.bias[range]) * (i64)s_dxt1.scale[range]) >> 16;
        p = p < 0 ? 0 : (p > 3 ? 3 : p);
        indices |= (u32)(minFirst ? s_fromMin[p] : s_fromMax[p]) << (2 * t);
    }
    memcpy(out, &c0, 2);
    memcpy(out + 2, &c1, 2);
    memcpy(out + 4, &indices, 4);
}

void TerrainTexBlendBlock(const u8 *const layers[3], u8 out[8]) {
    // The lowest layer is copied or decoded without a null test, while the other two may be
    // absent.
    ASSERT(layers[0]);
    BlendComposeBlock(layers, out);
}

// Shrinks four neighbouring blocks, given as top left, top right, bottom left and bottom right, to
// one; each fills a quadrant of the result.
void TerrainTexBlendMip(const u8 *const source[4], u8 out[8]) {
    BlendRgb quads[4][16];
    for (u32 i = 0; i < 4; ++i)
        BlendDecodeColors(source[i], quads[i]);
    BlendRgb texels[16];
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
            // Source block (row, column) of the 2 x 2 and its 2 x 2 texels.
            const BlendRgb *block = quads[(r / 2) * 2 + c / 2];
            // Output texel (3, 0) lies in the bottom left block and averages its texels 8, 9, 12
            // and 13.
            const u32 sr = 2 * (r % 2), sc = 2 * (c % 2);
            const BlendRgb &a = block[4 * sr + sc], &b = block[4 * sr + sc + 1], &d = block[4 * (sr + 1) + sc],
                      &e = block[4 * (sr + 1) + sc + 1];
            texels[4 * r + c] = {(a.r + b.r + d.r + e.r) / 4, (a.g + b.g + d.g + e.g) / 4,
                                 (a.b + b.b + d.b + e.b) / 4};
        }
    }
    BlendEncodeRgb(texels, out);
}

void TerrainTexInitTiles(TerrainData *terrain) {
    TileSet &set = terrain->texMgr.m_tileSet;
    // The handle is overwritten without a release, so this is for a tile set that holds no atlas
    // yet.
    set.atlas = nullptr;
    ArraySetCount(set.tiles, 0);
}

void TerrainTexDestroyTiles(TerrainData *terrain) {
    TileSet &set = terrain->texMgr.m_tileSet;
    if (set.atlas)
        HandleRelease(set.atlas);
    set.atlas = nullptr;
    // The list only borrows tiles that `loaded` holds, so it is emptied before they are destroyed.
    ArrayClear(set.tiles);
    // The loop relies on TerrainTexFileDestroy taking the tile out of the list; otherwise Head
    // would return it again.
    while (TexTile *tile = set.loaded.Head())
        TerrainTexFileDestroy(tile);
}

bool TerrainTexSetTiles(TerrainData *terrain, u32 count, const char16_t *names) {
    // Refused before anything changes, so the tiles in use stay as they are. The limit also
    // protects the fixed arrays below.
    if (count > MAP_TILE_MAX_COUNT) {
        LogMsg(2, "Terrain: a tile list of %u names is longer than %u", count, MAP_TILE_MAX_COUNT);
        return false;
    }
    TexMgr &tex = terrain->texMgr;
    TileSet &set = tex.m_tileSet;
    // A terrain that is never drawn (a conversion's, on the download thread)
    // keeps only the list's size: the tiles and the atlas are renderer
    // objects of the drawing thread.
    if (!PropIsInteractive()) {
        ArraySetCount(set.tiles, 0);
        ArraySetCount(tex.m_tileColors, count);
        for (u16 &color : tex.m_tileColors)
            color = TERRAIN_TEXFILE_SOLID_COLOR;
        return true;
    }
    // Which names need a file: those not loaded yet.
    HFile files[MAP_TILE_MAX_COUNT] = {};
    // Kept apart from the handles because an open may fail: such a name has a null handle and
    // still needs its tile created.
    bool tried[MAP_TILE_MAX_COUNT] = {};
    const char16_t *name = names;
    for (u32 i = 0; i < count; ++i, name = BlendNextName(name)) {
        if (set.loaded.HashFindStringI(name, &TexTile::name))
            continue;
        tried[i] = true;
        files[i] = FileOpen(name, FILE_OPEN_READ, nullptr);
        if (files[i]) {
            // A handle that can also write is preferred; if it cannot be had, the read-only one
            // stays.
            if (HFile writable = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr)) {
                FileClose(files[i]);
                files[i] = writable;
            }
        }
    }
    ArraySetCount(set.tiles, count ? count : 1);
    // The old atlas goes, so tiles already loaded have to be placed again as well as new ones.
    BlendBuildAtlas(set, count ? count : 1);
    ArraySetCount(tex.m_tileColors, count);
    // An empty list still gets one solid tile, so that tile id 0 has something to draw. The colour
    // list stays empty.
    if (!count) {
        TexTile *solid = TerrainTexFileCreateSolid();
        set.loaded.HashAdd(solid, StrHashI(solid->name));
        set.tiles[0] = solid;
        BlendPlaceTile(set, solid);
    }
    name = names;
    for (u32 i = 0; i < count; ++i, name = BlendNextName(name)) {
        TexTile *tile;
        if (tried[i]) {
            tile = TerrainTexFileCreate(name, files[i]);
            set.loaded.HashAdd(tile, StrHashI(tile->name));
        } else {
            // The first pass found this name among the loaded tiles, and none has been removed
            // since.
            tile = set.loaded.HashFindStringI(name, &TexTile::name);
        }
        set.tiles[i] = tile;
        // Tiles are placed in list order behind the grey default, so tile i takes atlas slot i +
        // 1.
        BlendPlaceTile(set, tile);
        tex.m_tileColors[i] = tile->color;
    }
    for (u32 i = 0; i < count; ++i)
        if (files[i])
            FileClose(files[i]);
    return true;
}

void TerrainTexBuildOrder(TerrainData *terrain, const TerrainCoord &chunk) {
    TexMgr &tex = terrain->texMgr;
    // The table is kept for one chunk and recognised by coordinate alone. Code that changes tile
    // ids or types must therefore reset m_orderCoord, or the old order stays in use.
    if (tex.m_orderCoord[0] == chunk.x && tex.m_orderCoord[1] == chunk.y)
        return;
    const MapMgr &map = terrain->mapMgr;
    const CArray<u8> &types = map.tileTypes;
    for (u32 y = 0; y < BLEND_QUAD_SIDE; ++y) {
        for (u32 x = 0; x < BLEND_QUAD_SIDE; ++x) {
            // Bit 0 of the corner number steps one column and bit 1 one row. The last quads reach
            // into the next chunk: in chunk (1, 0), x = 31 with corner 1 reads column 64.
            u32 t[4];
            for (u32 corner = 0; corner < 4; ++corner) {
                const u32 id =
                    *TerrainGridAt(&map.tileIds, BLEND_QUAD_SIDE * chunk.x + x + (corner & 1), BLEND_QUAD_SIDE * chunk.y + y + (corner >> 1));
                // A tile id past the map's tile list comes from damaged
                // data: it blends as the first tile.
                t[corner] = id < types.Count() ? types[id] : types.Count() ? types[0] : 0;
            }
            tex.m_orderTable[BLEND_QUAD_SIDE * y + x] = TerrainTexOrderByte(t);
        }
    }
    tex.m_orderCoord[0] = chunk.x;
    tex.m_orderCoord[1] = chunk.y;
}

const u8 *TerrainTexGetOrderTable(const TerrainData *terrain) {
    // One table serves the whole terrain, so its contents last only until the order of another
    // chunk is built.
    return terrain->texMgr.m_orderTable;
}

void TerrainTexSeedRandom(TerrainData *terrain, u32 seed) {
    RandomLcgSeed(&terrain->texMgr.m_random, seed);
}

void TerrainTexQuadLayers(TerrainData *terrain, const u8 tileIds[4], u8 orderByte, u32 variant, u8 *vertices) {
    const TileSet &set = terrain->texMgr.m_tileSet;
    u32 tile[BLEND_LAYER_COUNT] = {}, mask[BLEND_LAYER_COUNT] = {};
    const u32 count = BlendQuadLayers(terrain, tileIds, orderByte, tile, mask);
    // Quarter descriptors of the drawn layers: layer 0's variant, then each
    // masked layer's pair.
    u32 layerTile[BLEND_LAYER_COUNT];
    // Signed, because a negative table entry means that there is no further quarter.
    i32 quarter[BLEND_LAYER_COUNT];
    u32 layers = 0;
    layerTile[layers] = tile[0];
    quarter[layers++] = (i32)variant;
    for (u32 k = 1; k < count; ++k) {
        for (u32 n = 0; n < 2; ++n) {
            const i32 q = TERRAIN_TILE_QUARTERS[mask[k]][n];
            if (q < 0)
                continue;
            // The vertex has room for three coordinate pairs, one of them taken by the base layer,
            // so the masked layers may need two quarters between them.
            if (!(layers < BLEND_LAYER_COUNT))
                AssertFail("varIndex < arrsize(tileVar)", __FILE__, __LINE__);
            layerTile[layers] = tile[k];
            quarter[layers++] = q;
        }
    }
    // After the position and the normal.
    constexpr u32 offset = 6 * sizeof(float);
    for (u32 k = 0; k < BLEND_LAYER_COUNT; ++k) {
        float uv[4][2];
        if (k < layers) {
            const TexTile *t = set.tiles.Count() ? set.tiles[BlendKnownTile(set, layerTile[k])] : nullptr;
            if (!t) {
                // Without tiles the coordinates are still written, as zeros, so the vertices hold
                // no stale data.
                memset(uv, 0, sizeof(uv));
                for (u32 corner = 0; corner < 4; ++corner)
                    memcpy(vertices + TERRAIN_FULL_VERTEX_BYTES * corner + offset + k * sizeof(uv[0]), uv[corner],
                           sizeof(uv[0]));
                continue;
            }
            // The low two bits choose the quarter; bit 0x8000, tested below, asks for it turned by
            // half a turn.
            const u32 q = (u32)quarter[k] & 3;
            const float ua = t->atlasU + set.quarter[q][0], va = t->atlasV + set.quarter[q][1];
            const float ub = ua + set.quadU, vb = va + set.quadV;
            if (quarter[k] & 0x8000) {
                // Exchanging both coordinates turns the picture by 180 degrees: corner 0 gets what
                // corner 3 has in the plain order.
                const float turned[4][2] = {{ub, vb}, {ua, vb}, {ub, va}, {ua, va}};
                memcpy(uv, turned, sizeof(uv));
            } else {
                const float plain[4][2] = {{ua, va}, {ub, va}, {ua, vb}, {ub, vb}};
                memcpy(uv, plain, sizeof(uv));
            }
        } else {
            // An unused layer samples the middle of the transparent default tile, so it adds
            // nothing, and the centre is as far as possible from the neighbouring tiles.
            const float cu = set.defaultCentreU, cv = set.defaultCentreV;
            const float centre[4][2] = {{cu, cv}, {cu + set.texelU, cv}, {cu, cv + set.texelV},
                                        {cu + set.texelU, cv + set.texelV}};
            memcpy(uv, centre, sizeof(uv));
        }
        // The vertices are interleaved, so layer k's pair lies 24 + 8k bytes into each corner's
        // vertex.
        for (u32 corner = 0; corner < 4; ++corner)
            memcpy(vertices + TERRAIN_FULL_VERTEX_BYTES * corner + offset + k * sizeof(uv[0]), uv[corner],
                   sizeof(uv[0]));
    }
}

u32 TerrainTexBlendLow(TerrainData *terrain, TextureTask *task, u64 *budget) {
    TexMgr &tex = terrain->texMgr;
    Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, task->coord);
    if (!chunk)
        AssertFail("chunk", __FILE__, __LINE__);
    const u32 textureLevel = (u32)chunk->textureLevel;
    // The step packs the progress between calls: the row in the low 16 bits, and in the high 16
    // the number of levels done. 0x10004 is row 4 of the second level.
    u32 row = task->step & 0xFFFF, offset = task->step >> 16;
    const u32 level = textureLevel + offset;
    ASSERT(level < TERRAIN_TEXTURE_LEVELS);
    // All four levels come out above the cap (1400, 1496, 1966 and 1147), so each run is charged
    // 1000.
    u32 cost = (s_blendCost[level] * s_blendWeight[level] * s_blendRows[level]) >> 10;
    cost = cost < BLEND_COST_MAX ? cost : BLEND_COST_MAX;
    // Returns before any state changes, so the same run is tried again on a later call.
    if (!BlendCharge(budget, cost))
        return 0;
    // Derived from the chunk's coordinate, so blending a chunk again picks the same variants.
    const u32 seed = task->coord.x << 16 ^ task->coord.y;
    if (task->step == 0) {
        RandomLcgSeed(&tex.m_random, seed);
        // The buffer is shared by the whole texture manager, so an earlier task must have given it
        // up before a new one starts.
        if (tex.m_loResBuffer)
            AssertFail("!m_loResBuffer", __FILE__, __LINE__);
        // At texture level 0 this is 32 quads of 8 blocks of 4 texels, 1024 in all; each further
        // level halves it.
        const u32 side = 1024 >> textureLevel;
        tex.m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, {side, side}, 0, nullptr);
    }
    // Called on every run, since another chunk may have replaced the table in between; if none
    // has, it returns at once.
    TerrainTexBuildOrder(terrain, task->coord);
    const MapMgr &map = terrain->mapMgr;
    const u32 h = 8 >> level, pitch = BLEND_QUAD_SIDE * h;
    // The buffer's first image belongs to the chunk's own texture level, so the index is relative
    // to it.
    u8 *image = (u8 *)tex.m_loResBuffer[level - textureLevel];
    const u32 rows = s_blendRows[level];
    for (u32 y = row; y < row + rows && y < BLEND_QUAD_SIDE; ++y) {
        for (u32 x = 0; x < BLEND_QUAD_SIDE; ++x) {
            const u32 vx = BLEND_QUAD_SIDE * task->coord.x + x, vy = BLEND_QUAD_SIDE * task->coord.y + y;
            u8 tiles[4];
            for (u32 corner = 0; corner < 4; ++corner)
                tiles[corner] = *TerrainGridAt(&map.tileIds, vx + (corner & 1), vy + (corner >> 1));
            // One number is drawn for each quad in scan order, and the generator carries on from
            // run to run; changing the order of the loops would change the picture.
            const u32 variant = BlendQuadVariant(terrain, vx, vy);
            BlendOneQuad(terrain, tiles, tex.m_orderTable[BLEND_QUAD_SIDE * y + x], variant, level, image, x * h, y * h,
                      pitch);
        }
    }
    row += rows;
    if (row >= BLEND_QUAD_SIDE) {
        // Starts the sequence again for the next level, so that a quad keeps its variant at all
        // levels and the mip images match.
        RandomLcgSeed(&tex.m_random, seed);
        // The last level blended from tiles is done; the smaller images are left to
        // TerrainTexBlendMips.
        if (level == TERRAIN_TEXTURE_LEVELS - 1) {
            task->phase = 4;
            task->step = 0;
            return 1;
        }
        row = 0;
        ++offset;
    }
    task->step = offset << 16 | row;
    return 1;
}

u32 TerrainTexBlendMips(TerrainData *terrain, TextureTask *task, u64 *budget) {
    TexMgr &tex = terrain->texMgr;
    Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, task->coord);
    if (!chunk)
        AssertFail("chunk", __FILE__, __LINE__);
    // A single charge covers all remaining levels, which are made in this one call.
    if (!BlendCharge(budget, BLEND_COST_MIPS))
        return 0;
    const u32 textureLevel = (u32)chunk->textureLevel;
    const u32 side = 1024 >> textureLevel;
    const u32 levels = GrImageCalcLevelCount({side, side});
    // TerrainTexBlendLow filled the images before this index. Each later one is made from the
    // image before it, so the order must run from large to small.
    for (u32 i = TERRAIN_TEXTURE_LEVELS - textureLevel; i < levels; ++i) {
        const u32 aboveTexels = side >> (i - 1), texels = side >> i;
        // Images below 4 texels a side still occupy one block.
        const u32 aboveBlocks = aboveTexels < 4 ? 1 : aboveTexels / 4;
        const u32 blocks = texels < 4 ? 1 : texels / 4;
        const u8 *above = (const u8 *)tex.m_loResBuffer[i - 1];
        u8 *out = (u8 *)tex.m_loResBuffer[i];
        for (u32 by = 0; by < blocks; ++by) {
            for (u32 bx = 0; bx < blocks; ++bx) {
                // A level of one block above: its own texels again.
                const u32 sx = aboveBlocks > 1 ? 2 * bx : 0, sy = aboveBlocks > 1 ? 2 * by : 0;
                const u32 dx = aboveBlocks > 1 ? 1 : 0, dy = aboveBlocks > 1 ? 1 : 0;
                // From a one-block image all four sources are that same block, so the reduced
                // picture is repeated in each quadrant. Its top left corner is then right for the
                // 2 x 2 and 1 x 1 images.
                const u8 *source[4] = {above + BLEND_DXT1_BYTES * (sy * aboveBlocks + sx),
                                       above + BLEND_DXT1_BYTES * (sy * aboveBlocks + sx + dx),
                                       above + BLEND_DXT1_BYTES * ((sy + dy) * aboveBlocks + sx),
                                       above + BLEND_DXT1_BYTES * ((sy + dy) * aboveBlocks + sx + dx)};
                TerrainTexBlendMip(source, out + BLEND_DXT1_BYTES * (by * blocks + bx));
            }
        }
    }
    // Moves the task on to the next phase with a fresh step; the images stay in m_loResBuffer.
    task->phase = 5;
    task->step = 0;
    return 1;
}
