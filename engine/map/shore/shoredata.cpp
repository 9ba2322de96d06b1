// The shore record, its chains and the Shore chunk's load (see shore.h).
// Everything the chunk says is checked before it is used: a chain without
// points or naming a texture beyond the dependency list fails the load with
// a log line, like a short body or a foam opacity outside 0..1.
#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/shore/shore.h"

namespace {

// Turns a chunk body into heap chains owned by one shore, and finds the chains that touch a rect.
// ShoreLoad starts from an empty shore, reads header, chains and end tag through one cursor, and
// destroys the shore on any failure, so the caller gets a whole shore or null. A chain is
// allocated only once its record has passed every check. Loading builds no cells; texture files
// are opened later, when a strip first needs the size.
constexpr u32 MAP_END_TAG = 255;
constexpr u32 POINT_BYTES = 8;

// A cursor over the chunk's bytes. A read that would pass the end fails and leaves both the cursor
// and the output as they were.
class CShoreReader {
public:
    CShoreReader(const u8 *data, u32 length) : m_cursor(data), m_end(data + length) {}

    bool U32(u32 *out) { return Bytes(out, 4); }
    bool F32(float *out) { return Bytes(out, 4); }
    bool Bytes(void *out, u32 count) {
        // Compares with the bytes left instead of advancing the pointer first, so a huge count
        // cannot carry it past the end.
        if ((u64)(m_end - m_cursor) < count)
            return false;
        memcpy(out, m_cursor, count);
        m_cursor += count;
        return true;
    }
    u64 Left() const { return (u64)(m_end - m_cursor); }
    bool EndTag() {
        u32 size = 0;
        return MsChunkReadTag(MAP_STAGE_BLOAT, &m_cursor, m_end, MAP_END_TAG, &size);
    }

private:
    const u8 *m_cursor;
    const u8 *m_end;
};

// Logs why the chunk is refused; false for the caller to return.
bool Refuse(const char *reason) {
    LogMsg(2, "Shore data refused: %s", reason);
    return false;
}

// The names of a dependency list, one pointer each into the list.
void SplitNames(const char16_t *deps, CArray<const char16_t *> *names) {
    // Without a list there are no names, and the index check in ReadChains then refuses the first
    // chain.
    if (!deps)
        return;
    while (*deps) {
        ArrayAdd(*names, deps);
        deps += StrLen(deps) + 1;
    }
}

// Chains added before a bad record stay in the shore; ShoreLoad frees them together with it.
bool ReadChains(ShoreData *shore, CShoreReader *reader, const CArray<const char16_t *> &names) {
    u32 count = 0;
    if (!reader->U32(&count))
        return Refuse("no chain count");
    // Scratch reused by each record; ShoreChainInit copies the points out.
    CArray<MathVec2> points(64);
    for (u32 i = 0; i < count; ++i) {
        u32 flags = 0, pointCount = 0, texture = 0;
        float height = 0, opacity = 0, rate = 0;
        if (!reader->U32(&flags) || !reader->F32(&height) || !reader->F32(&opacity) || !reader->F32(&rate) ||
            !reader->U32(&pointCount))
            return Refuse("a chain record is cut short");
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(opacity >= 0.0f && opacity <= 1.0f))
            return Refuse("a foam opacity outside 0..1");
        if (!std::isfinite(height) || !std::isfinite(rate))
            return Refuse("a chain height or wave rate that is not a number");
        if (!pointCount)
            return Refuse("a chain without points");
        // The product is taken in 64 bits: 0x20000000 points x 8 would wrap to 0 in 32. The 4 is
        // the texture index after the points. Checking before the array is sized keeps a false
        // count from asking for a huge allocation, and means the reads below have their bytes.
        if ((u64)pointCount * POINT_BYTES + 4 > reader->Left())
            return Refuse("a chain's points are cut short");
        ArraySetCount(points, pointCount);
        reader->Bytes(points.m_data, pointCount * POINT_BYTES);
        for (const MathVec2 &p : points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return Refuse("a chain point that is not a number");
        }
        if (!reader->U32(&texture))
            return Refuse("a chain record is cut short");
        if (texture >= names.Count())
            return Refuse("a texture index beyond the dependency list");
        // Memory from the engine heap with the constructor run in place; ShoreDestroy undoes it
        // with an explicit destructor call and MEM_FREE.
        ShoreChain *chain = new (MEM_ALLOC(sizeof(ShoreChain), 2)) ShoreChain();
        // Must come before ShoreChainSetTexture, because it sets the texture name to null without
        // freeing it.
        ShoreChainInit(chain, pointCount, points.m_data, height, flags & SHORE_CHAIN_LOOP, opacity, rate);
        ShoreChainSetTexture(chain, names[texture]);
        ShoreAddChain(shore, chain);
    }
    return true;
}

} // namespace

ShoreData *ShoreCreate(const MathRect &mapRect) {
    ShoreData *shore = new (MEM_ALLOC(sizeof(ShoreData), 2)) ShoreData();
    ShoreMapInit(&shore->map, mapRect);
    return shore;
}

ShoreData *ShoreLoad(const MathRect &mapRect, u32 bloatDataLength, const void *bloatData, const char16_t *deps) {
    if (bloatDataLength && !bloatData)
        AssertFail("!bloatDataLength || bloatData", __FILE__, __LINE__);
    // These pointers lead into `deps` and are used only during the load; each chain keeps its own
    // copy of its name.
    CArray<const char16_t *> names(16);
    SplitNames(deps, &names);
    ShoreData *shore = ShoreCreate(mapRect);
    CShoreReader reader((const u8 *)bloatData, bloatDataLength);
    u32 magic = 0, version = 0;
    bool ok = reader.U32(&magic) && reader.U32(&version);
    if (!ok)
        Refuse("no header");
    else if (magic != SHORE_MAGIC || version != SHORE_VERSION)
        ok = Refuse("another magic or version");
    ok = ok && ReadChains(shore, &reader, names);
    if (ok && !reader.EndTag())
        ok = Refuse("no end tag");
    if (!ok) {
        ShoreDestroy(shore);
        return nullptr;
    }
    return shore;
}

void ShoreDestroy(ShoreData *shore) {
    if (!shore)
        return;
    ShoreMapFree(&shore->map);
    for (ShoreChain *chain : shore->chains) {
        ShoreChainFree(chain);
        chain->~ShoreChain();
        MEM_FREE(chain);
    }
    shore->~ShoreData();
    MEM_FREE(shore);
}

void ShoreChainInit(ShoreChain *chain, u32 count, const MathVec2 *points, float height, u32 loop, float opacity,
                    float rate) {
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    if (!points)
        AssertFail("points", __FILE__, __LINE__);
    ArrayAssign(chain->m_points, points, count);
    // Starts from the first point, so the bounds are right wherever the chain lies; starting from
    // zeros would stretch them to the world origin.
    MathRect bounds = {points[0].x, points[0].y, points[0].x, points[0].y};
    for (u32 i = 1; i < count; ++i) {
        bounds.x0 = points[i].x < bounds.x0 ? points[i].x : bounds.x0;
        bounds.y0 = points[i].y < bounds.y0 ? points[i].y : bounds.y0;
        bounds.x1 = points[i].x > bounds.x1 ? points[i].x : bounds.x1;
        bounds.y1 = points[i].y > bounds.y1 ? points[i].y : bounds.y1;
    }
    chain->m_bounds = bounds;
    chain->m_height = height;
    chain->m_loop = loop;
    chain->m_opacity = opacity;
    chain->m_waveRate = rate;
    chain->m_textureSize[0] = chain->m_textureSize[1] = 0;
    chain->m_texture = nullptr;
}

void ShoreChainFree(ShoreChain *chain) {
    if (chain->m_texture)
        MEM_FREE(chain->m_texture);
    // Cleared so that a second call finds no name to free.
    chain->m_texture = nullptr;
    ArrayClear(chain->m_points);
}

void ShoreChainSetTexture(ShoreChain *chain, const char16_t *name) {
    // The old name is freed before the new one is copied, so `name` must not point into the
    // chain's current name.
    if (chain->m_texture)
        MEM_FREE(chain->m_texture);
    chain->m_texture = StrDup(name);
    // The stored size belonged to the old texture; zeros make the next request read the new file.
    chain->m_textureSize[0] = chain->m_textureSize[1] = 0;
}

void ShoreChainGetTextureSize(ShoreChain *chain, u32 size[2]) {
    if (!chain->m_texture)
        AssertFail("m_texture", __FILE__, __LINE__);
    // The fallback size is stored like a real one, so a file that cannot be read is tried and
    // logged once per name, not for every cell the chain crosses.
    if (!chain->m_textureSize[0] || !chain->m_textureSize[1]) {
        void **bits = nullptr;
        ImgDims dims = {};
        if (!GrImageLoadFromFile(chain->m_texture, &bits, nullptr, nullptr, &dims, nullptr) || !dims.x || !dims.y) {
            LogMsg(2, "Could not get texture dimensions for shore texture.\n");
            dims.x = dims.y = SHORE_DEFAULT_TEXTURE_SIZE;
        }
        // Pixels may have been loaded even when the dimensions were refused, so they are freed on
        // both paths.
        if (bits)
            GrImageFree(bits);
        chain->m_textureSize[0] = dims.x;
        chain->m_textureSize[1] = dims.y;
    }
    size[0] = chain->m_textureSize[0];
    size[1] = chain->m_textureSize[1];
}

void ShoreAddChain(ShoreData *shore, ShoreChain *chain) {
    if (!chain)
        AssertFail("chain", __FILE__, __LINE__);
    if (!chain->GetPointCount())
        AssertFail("chain->GetPointCount()", __FILE__, __LINE__);
    ArrayAdd(shore->chains, chain);
}

void ShoreQueryChains(const ShoreData *shore, const MathRect &rect, CArray<ShoreChain *> *out) {
    for (ShoreChain *chain : shore->chains) {
        const MathRect &b = chain->m_bounds;
        // Intersects the two rects: a chain spanning x 3000..3100 leaves 3000..3072 in cell 0 and
        // 3072..3100 in cell 1, so both cells get it, and ShoreBuildStrip then shares out its
        // segments.
        const float x0 = b.x0 > rect.x0 ? b.x0 : rect.x0;
        const float x1 = b.x1 < rect.x1 ? b.x1 : rect.x1;
        const float y0 = b.y0 > rect.y0 ? b.y0 : rect.y0;
        const float y1 = b.y1 < rect.y1 ? b.y1 : rect.y1;
        if (x0 < x1 && y0 < y1)
            ArrayAdd(*out, chain);
    }
}
