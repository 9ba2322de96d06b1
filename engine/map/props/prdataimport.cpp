// Loading a bloated props chunk into a props record. Every section is
// sized; a record, point or index that does not fit its section, a name or
// prop index that names nothing, or a missing section refuses the chunk.
#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/str.h"
#include "engine/map/mapstage.h"
#include "engine/map/props/props.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/mspathpack.h"

using IProps::Prop;

namespace {

// A reader over one section body.
struct Section {
    const u8 *at;
    const u8 *end;

    // A failed read leaves both `out` and the position as they were. A caller that ignores the
    // result must have tested the size with Has first, as ImportIds does.
    bool Take(void *out, u32 bytes) {
        if ((size_t)(end - at) < bytes)
            return false;
        memcpy(out, at, bytes);
        at += bytes;
        return true;
    }
    // Looks ahead without consuming anything. The argument is 64 bits wide so that callers can
    // pass a count times an element size that would wrap in 32 bits.
    bool Has(u64 bytes) const { return (u64)(end - at) >= bytes; }
};

// MsChunkReadTag has already checked that the body ends by `end`, so the addition stays inside the
// chunk. The cursor passes the whole body at once, so bytes that a section's reader leaves over
// are skipped, not refused.
bool OpenSection(const u8 **cursor, const u8 *end, u32 tag, Section *section) {
    u32 bytes = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, &bytes))
        return false;
    section->at = *cursor;
    section->end = *cursor + bytes;
    *cursor += bytes;
    return true;
}

bool ImportHeader(const u8 **cursor, const u8 *end) {
    if (end - *cursor < 5)
        return false;
    u32 magic;
    memcpy(&magic, *cursor, 4);
    const u8 version = (*cursor)[4];
    *cursor += 5;
    return magic == PROPS_CHUNK_MAGIC && (version == PROPS_CHUNK_VERSION || version == PROPS_CHUNK_VERSION_NEW);
}

bool Finite(const u8 *record) {
    // The eleven floats start at offsets 2, 6 and so on up to 42: position, up, forward, scale and
    // radius. They are copied out because the two-byte name index before them leaves them
    // unaligned.
    for (u32 at = 2; at < 46; at += 4) {
        float f;
        memcpy(&f, record + at, 4);
        if (!std::isfinite(f))
            return false;
    }
    return true;
}

bool ImportProps(Props *props, const u8 **cursor, const u8 *end, const char16_t *names) {
    Section s;
    if (!OpenSection(cursor, end, 0, &s))
        return false;
    u16 n = 0;
    if (!s.Take(&n, 2))
        return false;
    if (!n)
        return true;
    CArray<u32> nameIndex;
    PathPackIndex(names, &nameIndex);
    props->propArray.GrowBy(n);
    for (u32 i = 0; i < n; ++i) {
        if (!s.Has(PROPS_BLOAT_RECORD_BYTES))
            return false;
        const u8 *record = s.at;
        u16 name;
        memcpy(&name, record, 2);
        const u32 k = record[47];
        // Everything is checked before PropCreate, so a refused record leaves no prop behind. The
        // size test now includes the outline points: with k = 3 the record needs 48 + 24 = 72
        // bytes.
        if (name >= nameIndex.Count() || !Finite(record) || !s.Has(PROPS_BLOAT_RECORD_BYTES + 8ull * k))
            return false;
        Prop *prop = PropCreate(props, i, record, names + nameIndex[name]);
        // Props are added in record order without gaps, so a prop's `index` is also its place in
        // propArray. The id and texture sections rely on this.
        ArrayAdd(props->propArray, prop);
        s.at += PROPS_BLOAT_RECORD_BYTES;
        if (k) {
            prop->pointCount = k;
            // Kept as an index, since pointStore may move when it grows, and taken before the
            // points are added.
            prop->firstPoint = props->pointStore.Count();
            IProps::Point2 *points = ArrayAddCount(props->pointStore, k);
            memcpy((void *)points, s.at, 8 * k);
            s.at += 8 * k;
        }
    }
    return true;
}

// A counted array section of `elementBytes` elements, copied into `out` when
// given.
template <class T>
bool ImportArray(const u8 **cursor, const u8 *end, u32 tag, CArray<T> *out) {
    Section s;
    u32 count = 0;
    // The product is widened first: 0x20000000 elements of eight bytes would wrap to 0 in 32 bits
    // and pass. With a null `out` the section is still checked and passed, which leaves the cursor
    // on the next tag.
    if (!OpenSection(cursor, end, tag, &s) || !s.Take(&count, 4) || !s.Has((u64)count * sizeof(T)))
        return false;
    if (out && count)
        memcpy((void *)ArrayAddCount(*out, count), s.at, (size_t)count * sizeof(T));
    return true;
}

bool ImportIds(Props *props, const u8 **cursor, const u8 *end) {
    Section s;
    u16 count = 0;
    if (!OpenSection(cursor, end, 4, &s) || !s.Take(&count, 2) || !s.Has(4ull * count))
        return false;
    if (!count)
        return true;
    // The hash and the props keep pointers into this one block, so it must not be moved or resized
    // afterwards.
    props->idTable = (IProps::IdEntry *)MEM_ALLOC(count * sizeof(IProps::IdEntry), 2);
    for (u32 i = 0; i < count; ++i) {
        u16 pair[2];
        s.Take(pair, 4);
        if (pair[1] >= props->propArray.Count())
            return false;
        IProps::IdEntry *entry = new (&props->idTable[i]) IProps::IdEntry();
        // Raised entry by entry, so that after a refusal it covers just the constructed entries: a
        // bad prop index at i = 2 leaves idCount at 2.
        props->idCount = i + 1;
        entry->id = pair[0];
        entry->propIndex = pair[1];
        props->idHash.HashAdd(entry, HashDword(entry->id));
        Prop *prop = props->propArray[pair[1]];
        prop->idEntry = entry;
        if (!(prop->flags & PROP_FLAG_ID_NOT_SPECIAL))
            prop->flags |= PROP_FLAG_SPECIAL;
    }
    return true;
}

bool ImportTextures(Props *props, const u8 **cursor, const u8 *end, const char16_t *names) {
    const u8 *before = *cursor;
    u32 tag = 0, bytes = 0;
    // This section is optional. Any other tag, or a header that cannot be read, puts the cursor
    // back so that ImportEnd judges the same bytes.
    if (!MsChunkReadAnyTag(MAP_STAGE_BLOAT, cursor, end, &tag, &bytes) || tag != 6) {
        *cursor = before;
        return true;
    }
    Section s = {*cursor, *cursor + bytes};
    *cursor += bytes;
    u8 zero = 1;
    u16 count = 0;
    if (!s.Take(&zero, 1) || zero || !s.Take(&count, 2) || !s.Has(4ull * count))
        return false;
    CArray<u32> nameIndex;
    PathPackIndex(names, &nameIndex);
    for (u32 i = 0; i < count; ++i) {
        u16 pair[2] = {0, 0};
        if (!s.Take(pair, 4) || pair[0] >= props->propArray.Count() || pair[1] >= nameIndex.Count())
            return false;
        Prop *prop = props->propArray[pair[0]];
        // A prop may be listed more than once; the last name wins and the earlier copy is freed.
        if (prop->textureName)
            MEM_FREE(prop->textureName);
        prop->textureName = StrDup(names + nameIndex[pair[1]]);
    }
    return true;
}

bool ImportEnd(const u8 **cursor, const u8 *end) {
    Section s;
    return OpenSection(cursor, end, 255, &s);
}

} // namespace

Props *PropsLoad(const MathRect &mapRect, u32 dataBytes, const void *data, const char16_t *names,
                 u32 withPathData) {
    if (!dataBytes)
        AssertFail("dataBytes", __FILE__, __LINE__);
    if (!data)
        AssertFail("data", __FILE__, __LINE__);
    auto *props = (Props *)MEM_ALLOC(sizeof(Props), 2);
    PropsInit(props, mapRect);
    const u8 *cursor = (const u8 *)data;
    const u8 *end = cursor + dataBytes;
    // The order is that of the sections in the chunk, and it also matters for the data: ids and
    // textures are checked against propArray, which ImportProps must have filled. The first
    // failure stops the chain.
    const bool ok = ImportHeader(&cursor, end) && ImportProps(props, &cursor, end, names) &&
                    ImportArray(&cursor, end, 1, withPathData ? &props->collisionPoints : nullptr) &&
                    ImportArray(&cursor, end, 2, withPathData ? &props->pathOwners : nullptr) &&
                    ImportArray(&cursor, end, 3, withPathData ? &props->portalPoints : nullptr) &&
                    ImportIds(props, &cursor, end) && ImportTextures(props, &cursor, end, names) &&
                    ImportEnd(&cursor, end);
    if (!ok) {
        PropsDestroy(props);
        return nullptr;
    }
    return props;
}
