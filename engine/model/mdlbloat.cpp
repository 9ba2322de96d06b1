// Model file conversion: compressed chunks to loadable chunks, the merge of
// animation files into a model's skeleton, and the streams they are written
// to.
#include "engine/model/mdlbloat.h"

#include <atomic>
#include <cstring>
#include <new>

#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/model/mdldecomp.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"

namespace {


// Counts MdlBloatFile calls, not files: a file with interface images that is converted in two
// calls adds two.
std::atomic<u32> s_calls{0};
// MdlBloatFile loads this once into a local, so a concurrent reset to null cannot fall between the
// test and the call.
std::atomic<MdlBloatTestProc> s_testProc{nullptr};

// A read position inside a chunk.
struct Cursor {
    // The next unread byte. It stays at or below `end`; code that moves it directly, such as the
    // name scan in ConvertGeometry, has to keep that, or Left() would turn into a huge unsigned
    // number.
    const u8 *p;
    const u8 *end;

    // The result is 64 bits wide, so callers can compare it with 64-bit products of file counts
    // without wrapping.
    u64 Left() const { return (u64)(end - p); }
    // The next `bytes` bytes, or null when they run past the end.
    const u8 *Take(u64 bytes) {
        // The request is compared with what is left, rather than `p + bytes` with `end`, so a huge
        // count cannot overflow the pointer. A refused Take leaves the position where it was.
        if (bytes > Left())
            return nullptr;
        const u8 *at = p;
        p += bytes;
        return at;
    }
    // On failure `*value` keeps its old content, which is why callers initialise their counts
    // before reading.
    bool U32(u32 *value) {
        const u8 *at = Take(4);
        if (at)
            *value = MdlLoad<u32>(at);
        return at != nullptr;
    }
};

// `source` must not point into `dest`: ArrayAddCount can move the storage before memcpy reads from
// it. ConvertSkeleton makes a separate copy of the sequences for this reason.
void AppendBytes(CArray<u8> &dest, const void *source, u64 bytes) {
    ASSERT(bytes < 0x7FFFFFFF);
    // With zero bytes nothing is added and the source pointer is not used, so empty arrays can be
    // appended without a test at the call.
    if (bytes)
        memcpy(ArrayAddCount(dest, (u32)bytes), source, bytes);
}

void AppendU32(CArray<u8> &dest, u32 value) {
    AppendBytes(dest, &value, 4);
}

// Copies `bytes` bytes from the cursor to `dest`; false when they run past
// the end.
bool CopyTaken(Cursor &c, CArray<u8> &dest, u64 bytes) {
    // Either the whole block is copied or nothing is: a short cursor leaves both the position and
    // `dest` unchanged.
    const u8 *at = c.Take(bytes);
    if (at)
        AppendBytes(dest, at, bytes);
    return at != nullptr;
}

// Stable merge sort of `count` plain records by `less`.
template <class T, class LESS>
void SortStable(T *items, u32 count, LESS less) {
    // Bottom-up merging: runs of 1, 2, 4... records are merged from one buffer into the other, and
    // the buffers swap roles after each pass. T is moved with plain assignment and memcpy, so it
    // must be trivially copyable.
    if (count < 2)
        return;
    CArray<T> scratch;
    ArraySetCount(scratch, count);
    T *from = items;
    T *to = scratch.m_data;
    for (u32 width = 1; width < count; width *= 2) {
        for (u32 lo = 0; lo < count; lo += 2 * width) {
            // Both bounds are clamped to `count`. With 5 items and width 2, the last round has lo
            // 4, mid 5 and hi 5, so its single item is just carried over.
            const u32 mid = lo + width < count ? lo + width : count;
            const u32 hi = lo + 2 * width < count ? lo + 2 * width : count;
            u32 a = lo, b = mid, out = lo;
            // The right-hand item goes first when it is strictly less. On a tie the left one wins,
            // and that is what makes the sort stable.
            while (a < mid && b < hi)
                to[out++] = less(from[b], from[a]) ? from[b++] : from[a++];
            while (a < mid)
                to[out++] = from[a++];
            while (b < hi)
                to[out++] = from[b++];
        }
        T *swap = from;
        from = to;
        to = swap;
        if (width > 0x7FFFFFFF / 2)
            break;
    }
    // After an odd number of passes the result lies in the scratch buffer. Two items take one pass
    // and are copied back here; four items take two passes and already lie in `items`.
    if (from != items)
        memcpy((void *)items, (const void *)from, sizeof(T) * count);
}

// `out` must have room for MODEL_FILE_NAME_CHARS characters, because that size is passed on
// regardless of the caller's buffer.
void PrintableName(const char16_t *name, char16_t *out) {
    ModelPrintableName(name, out, MODEL_FILE_NAME_CHARS);
}

// Logs a chunk that failed to convert and empties its loadable chunk.
void MdlDecompReportFailure(const char16_t *modelName, u32 chunkId, CArray<u8> *bloatedChunk, u32 size,
                            const void *data, u32 flags) {
    char16_t printable[MODEL_FILE_NAME_CHARS];
    PrintableName(modelName, printable);
    LogMsg(2, "Model Decomp failed on '%S' chunk %u size %u flags %x", printable, chunkId, size, flags);
    // The checksum covers the compressed source bytes, so the same bad input can be recognised
    // again from the log.
    LogMsg(2, "checksum %x", MdlDecompChecksum(data, size));
    // A converter may have appended a header and several sections before it failed. Clearing them
    // leaves an empty chunk instead of one whose header promises records that are not there.
    if (bloatedChunk)
        ArrayClear(*bloatedChunk);
}

// --- Geometry ---------------------------------------------------------------------

// Copies `count` records of varying size, each measured by `size` (gets the
// record's start and the bytes left; returns its size, 0 when it does not
// fit or is not valid).
template <class SIZE>
bool CopyRecords(Cursor &c, CArray<u8> &dest, u32 count, SIZE size) {
    for (u32 i = 0; i < count; ++i) {
        // The callback sees the unread bytes only, and must test `left` before it loads a count
        // from the record.
        const u64 bytes = size(c.p, c.Left());
        if (!bytes || !CopyTaken(c, dest, bytes))
            return false;
    }
    return true;
}

// Size of a record {u32, ...}: `fixed` bytes whose u32 counts at the given
// offsets are each at least one (when `nonZero`) and multiply `scale` bytes.
u64 CountedRecord(const u8 *p, u64 left, u32 fixed, u32 firstCount, u32 counts, const u32 *scales, bool nonZero) {
    // `fixed` has to cover the counts themselves, that is at least firstCount + 4 * counts bytes,
    // since this one test guards the loads below.
    if (left < fixed)
        return 0;
    // Worked example for a collision record with fixed 8, counts at offset 0 and scales {2, 12}:
    // counts 6 and 4 give 8 + 12 + 48 = 68 bytes.
    u64 bytes = fixed;
    for (u32 i = 0; i < counts; ++i) {
        const u32 n = MdlLoad<u32>(p + firstCount + 4 * i);
        if (nonZero && !n)
            return 0;
        // Each product is formed in 64 bits, so a count near the 32-bit limit gives a size that is
        // too large for the chunk rather than a small wrapped one.
        bytes += (u64)n * scales[i];
    }
    return bytes <= left ? bytes : 0;
}

// Copies the header, widens it, then walks the optional sections in their stored order. Each
// section is checked, copied or decoded to the end of `out`, and its count is then stored in the
// header at the start of `out`. `*classFlags` is set as soon as the header is read, so a later
// failure can still be logged with it.
bool ConvertGeometry(const u8 *data, u32 bytes, CArray<u8> &out, u32 *classFlags) {
    *classFlags = 0;
    // Four bytes or fewer stand for no geometry: `out` stays empty and that counts as success.
    if (bytes <= 4)
        return true;
    Cursor c = {data, data + bytes};
    const u8 *header = c.Take(MDL_COMP_GEOM_HEADER_BYTES);
    if (!header)
        return false;
    *classFlags = MdlLoad<u32>(header + MDL_GEOM_OFS_CLASS_FLAGS);
    AppendBytes(out, header, MDL_COMP_GEOM_HEADER_BYTES);
    // The loadable header is longer than the compressed one. The added bytes are cleared so that
    // fields no section sets read as zero.
    MemZero(ArrayAddCount(out, MDL_GEOM_HEADER_BYTES - MDL_COMP_GEOM_HEADER_BYTES),
            MDL_GEOM_HEADER_BYTES - MDL_COMP_GEOM_HEADER_BYTES);
    // These fields are read through `header`, which points into the source chunk and so stays
    // valid however often `out` grows.
    const u32 sections = MdlLoad<u32>(header + MDL_GEOM_OFS_SECTIONS);
    const u32 a = header[MDL_GEOM_OFS_MATERIALS];
    const u32 b = header[MDL_GEOM_OFS_BINARY_MATERIALS];
    const u32 constants = MdlLoad<u16>(header + MDL_GEOM_OFS_BINARY_CONSTANTS);
    const u32 d = header[MDL_GEOM_OFS_TEXTURES];
    const u32 e = header[MDL_GEOM_OFS_BINARY_TEXTURES];
    const u32 f = MdlLoad<u16>(header + MDL_GEOM_OFS_BINARY_TRANSFORMS);
    const u32 g = MdlLoad<u32>(header + MDL_GEOM_OFS_TEXTURE_VARIANT);
    const float lodError1 = MdlLoad<float>(header + MDL_GEOM_OFS_LOD1_ERROR);
    const float lodError2 = MdlLoad<float>(header + MDL_GEOM_OFS_LOD2_ERROR);
    // The limits are tested before any size is computed from these values. Note that 255 is
    // refused for the two material counts, while 255 constants or transforms are still accepted.
    if (a == 255 || b == 255 || constants > 255 || d > MDL_MAX_TEXTURES || f > 255 || g > MDL_MAX_TEXTURE_VARIANT)
        return false;
    // Header fields are set through their offsets: `out` may move.
    auto set8 = [&](u32 offset, u32 value) { out.m_data[offset] = (u8)value; };
    auto set16 = [&](u32 offset, u32 value) { MdlStore<u16>(out.m_data + offset, (u16)value); };
    auto set32 = [&](u32 offset, u32 value) { MdlStore<u32>(out.m_data + offset, value); };
    // One count variable serves all the sections; each reads its own value into it before using
    // it.
    u32 n = 0;

    if (sections & MDL_GEOM_SECTION_LIGHTS) {
        if (!c.U32(&n) || n > 4 || !CopyTaken(c, out, (u64)MDL_LIGHT_BYTES * n))
            return false;
        set8(MDL_GEOM_OFS_LIGHTS, n);
    }
    // Each record has four counts starting at byte 8, with 7, 8, 8 and 8 bytes an item. Counts 2,
    // 1, 0 and 3 add 14 + 8 + 0 + 24 = 46 bytes to the record's header.
    if (sections & MDL_GEOM_SECTION_LIGHT_ANIMS) {
        static const u32 s_scales[4] = {7, 8, 8, 8};
        // The count is stored as 16 bits below, so a larger one is refused here instead of being
        // cut off.
        if (!c.U32(&n) || n > 0xFFFF ||
            !CopyRecords(c, out, n, [](const u8 *p, u64 left) {
                return CountedRecord(p, left, MDL_LIGHT_ANIM_HEADER_BYTES, 8, 4, s_scales, false);
            }))
            return false;
        set16(MDL_GEOM_OFS_LIGHT_ANIMS, n);
    }
    // The block size follows from header counts alone. For a = 2, d = 3 and a non-zero g it is 16
    // + 27 + 3 = 46 bytes. When a is zero nothing is read, whatever d says.
    if (a && !CopyTaken(c, out, 8ull * a + 9ull * d + (g ? d : 0)))
        return false;
    if (b) {
        // The fixed-size part comes first. For b = 1, e = 2, g = 0 and one constant it is 9 + 6 +
        // 8 = 23 bytes; the constants' names and then the transforms follow it.
        if (!CopyTaken(c, out, 9ull * b + (u64)e * (g ? 4 : 3) + 8ull * constants))
            return false;
        // The names have no stored length, so each is scanned for its zero byte. The terminator is
        // copied along with the name.
        for (u32 i = 0; i < constants; ++i) {
            const u8 *name = c.p;
            while (c.p < c.end && *c.p)
                ++c.p;
            // The scan ran out of data before a terminator, so stepping over one would move the
            // cursor past the end.
            if (c.p == c.end)
                return false;
            ++c.p;
            AppendBytes(out, name, (u64)(c.p - name));
        }
        if (!CopyTaken(c, out, 8ull * f))
            return false;
    }
    // The stored order is compressed size, cloth count, then the compressed block.
    if (sections & MDL_GEOM_SECTION_CLOTHS) {
        u32 size = 0;
        const u8 *block = nullptr;
        if (!c.U32(&size) || !c.U32(&n) || !n || !(block = c.Take(size)))
            return false;
        // The cloths are decoded into their own array because the decoded size must stand in front
        // of the data and is not known until decoding is done.
        CArray<u8> cloths;
        const u8 *at = block;
        // The decoder must finish exactly at the block's end; stopping early means the size and
        // the contents disagree.
        if (!MdlDecompCloth(n, &at, block + size, &cloths) || at != block + size)
            return false;
        // This is the decoded size, not the compressed `size` read above.
        AppendU32(out, cloths.m_count);
        AppendU32(out, n);
        AppendBytes(out, cloths.m_data, cloths.m_count);
    }
    // The source and target totals serve to size the copy; of the three counts only the number of
    // lightnings goes into the header.
    if (sections & MDL_GEOM_SECTION_LIGHTNINGS) {
        u32 sources = 0, targets = 0;
        if (!c.U32(&n) || !c.U32(&sources) || !c.U32(&targets) || !n || !sources || !targets || n > 0xFFFF ||
            !CopyTaken(c, out, (u64)MDL_LIGHTNING_BYTES * n + (u64)MDL_LIGHTNING_SOURCE_BYTES * sources +
                                   (u64)MDL_LIGHTNING_TARGET_BYTES * targets))
            return false;
        set16(MDL_GEOM_OFS_LIGHTNINGS, n);
    }
    if (sections & MDL_GEOM_SECTION_SUBMODELS) {
        if (!c.U32(&n) || n > MDL_MAX_SUBMODELS)
            return false;
        // Reduced to 0 or 1, so the decoder does not depend on which bit the section flag uses.
        const u32 skinned = (sections & MDL_GEOM_SECTION_SKINNED) != 0;
        // The decoder advances the cursor through `c.p` and appends to `out` itself, so the next
        // submodel starts where the last one ended.
        for (u32 i = 0; i < n; ++i)
            if (!MdlDecompSubmodel(&c.p, c.end, &out, skinned, lodError1, lodError2))
                return false;
        set32(MDL_GEOM_OFS_SUBMODELS, n);
    }
    // Two counts open each record, with 2 and 12 bytes an item behind them; a record with either
    // count at zero is refused.
    if (sections & MDL_GEOM_SECTION_COLLISION) {
        static const u32 s_scales[2] = {2, 12};
        if (!c.U32(&n) || n > 0xFFFF ||
            !CopyRecords(c, out, n, [](const u8 *p, u64 left) { return CountedRecord(p, left, 8, 0, 2, s_scales, true); }))
            return false;
        set16(MDL_GEOM_OFS_COLLISION_GEOSETS, n);
    }
    // Laid out like a collision record but with one more word in front: the counts sit at bytes 4
    // and 8, and the items begin at byte 12.
    if (sections & MDL_GEOM_SECTION_9) {
        static const u32 s_scales[2] = {2, 12};
        if (!c.U32(&n) || n > 0xFFFF ||
            !CopyRecords(c, out, n, [](const u8 *p, u64 left) { return CountedRecord(p, left, 12, 4, 2, s_scales, true); }))
            return false;
        set16(MDL_GEOM_OFS_SECTION9, n);
    }
    // Both counts are stored in single header bytes, and the ranges 1 to 32 and 1 to 255 fit
    // there.
    if (sections & MDL_GEOM_SECTION_STREAKS) {
        u32 emitters = 0;
        if (!c.U32(&n) || !c.U32(&emitters) || n < 1 || n > 32 || emitters < 1 || emitters > 255 ||
            !CopyTaken(c, out, (u64)MDL_STREAK_BYTES * n + (u64)MDL_STREAK_EMITTER_BYTES * emitters))
            return false;
        set8(MDL_GEOM_OFS_STREAKS, n);
        set8(MDL_GEOM_OFS_STREAK_EMITTERS, emitters);
    }
    // The count needs no upper limit of its own: each record takes at least 4 bytes, so an
    // inflated count runs out of data and fails. A group with no entries is valid.
    if (sections & MDL_GEOM_SECTION_VIS_GROUPS) {
        static const u32 s_scales[1] = {8};
        if (!c.U32(&n) ||
            !CopyRecords(c, out, n, [](const u8 *p, u64 left) { return CountedRecord(p, left, 4, 0, 1, s_scales, false); }))
            return false;
        set32(MDL_GEOM_OFS_VIS_GROUPS, n);
    }
    // The records are copied as one block of `size` bytes. Obstacles may be zero, while clouds and
    // emitters may not.
    if (sections & MDL_GEOM_SECTION_CLOUDS) {
        u32 size = 0, clouds = 0, emitters = 0, obstacles = 0;
        if (!c.U32(&size) || !c.U32(&clouds) || !c.U32(&emitters) || !c.U32(&obstacles) || !clouds || !emitters ||
            !CopyTaken(c, out, size))
            return false;
        set32(MDL_GEOM_OFS_CLOUD_BYTES, size);
        set32(MDL_GEOM_OFS_CLOUDS, clouds);
        set32(MDL_GEOM_OFS_EMITTERS, emitters);
        set32(MDL_GEOM_OFS_OBSTACLES, obstacles);
    }
    // Leftover bytes are an error too, because they show that the header and the sections
    // disagree.
    return c.p == c.end;
}

// --- Skeleton ---------------------------------------------------------------------

// The decoded sections of a compressed skeleton, each in its loadable form.
struct SkelSections {
    // The sections are kept apart because the loadable chunk stores them in another order than the
    // compressed one, and because merging replaces the events and sequences before they are
    // written.
    CArray<u8> cylinders;
    CArray<u8> actionPoints;
    CArray<u8> animations;
    // Read near the end of the compressed chunk, yet written directly after the animations.
    CArray<u8> visTracks;
    // Four bytes an event, with the one-byte codes in a separate array, since the loadable form
    // stores all times before all codes.
    CArray<u8> eventTimes;
    CArray<u8> eventCodes;
    CArray<u8> sequences; // 23-byte records
    CArray<u8> deformers;
    CArray<u8> soundKeys; // 21-byte compressed keys
    CArray<u8> fileRefs;
    CArray<u8> texAnims;
    CArray<u8> colorTracks, scaleAnims, scalarTracks, byteTracks, vectorTracks;
    // Filled from the 0x8000 section and counted in the header as model events: 12 bytes each,
    // made of a time and two widened bytes.
    CArray<u8> attachments;
    // The number of keys before they are matched to sequences; the count in the finished header
    // can be lower.
    u32 soundKeyCount = 0;
    u32 fileRefCount = 0;
};

// Copies `count` property tracks with `valueBytes` a value.
bool CopyTracks(Cursor &c, CArray<u8> &dest, u32 count, u32 valueBytes) {
    // A track is an 8-byte head with its value count at byte 4, then a 4-byte word and the value
    // itself for each entry. Three 16-byte values take 8 + 3 * 20 = 68 bytes.
    return CopyRecords(c, dest, count, [valueBytes](const u8 *p, u64 left) -> u64 {
        if (left < 8)
            return 0;
        const u64 bytes = 8 + (u64)MdlLoad<u32>(p + 4) * (4 + valueBytes);
        return bytes <= left ? bytes : 0;
    });
}

// Reads the compressed sections after the 44-byte header into `s` and sets
// the counts of the 88-byte loadable header `hdr`.
bool DecodeSkeletonSections(Cursor &c, u8 *hdr, SkelSections &s) {
    // The flag tests below follow the order in which the sections are stored, not the order of the
    // bits, so they must not be rearranged. `hdr` already holds the compressed header at its
    // start, which is where the flags and first counts come from.
    const u32 flags = MdlLoad<u32>(hdr + MDL_SKEL_OFS_FLAGS);
    const u32 cylinders = MdlLoad<u32>(hdr + MDL_SKEL_OFS_CYLINDERS);
    const u32 sequences = MdlLoad<u32>(hdr + MDL_SKEL_OFS_SEQUENCES);
    u32 n = 0;
    // The cylinders have no flag; a count of zero in the header simply copies nothing.
    if (!CopyTaken(c, s.cylinders, (u64)MDL_CYLINDER_BYTES * cylinders))
        return false;
    if (flags & 0x8) {
        if (!c.U32(&n) || !CopyTaken(c, s.actionPoints, (u64)MDL_ACTION_POINT_BYTES * n))
            return false;
        MdlStore<u32>(hdr + MDL_SKEL_OFS_ACTION_POINTS, n);
    }
    // The decoder moves the cursor itself and gets `hdr` as well, so the animation count must be
    // read from `hdr` after this call, as ConvertSkeleton does.
    if ((flags & 0x10) && !MdlDecompAnimations(&c.p, c.end, &s.animations, hdr))
        return false;
    if (flags & 0x100) {
        if (!c.U32(&n) || n > 0xFFFF || !CopyTaken(c, s.eventTimes, 4ull * n) || !CopyTaken(c, s.eventCodes, n))
            return false;
        MdlStore<u16>(hdr + MDL_SKEL_OFS_EVENTS, (u16)n);
    }
    // A skeleton needs at least one sequence. Dividing the bytes left bounds the count before the
    // loop, so the Take calls in it cannot return null and no storage is added for records that
    // are not there.
    if (!sequences || sequences > (u64)c.Left() / MDL_COMP_SEQUENCE_BYTES)
        return false;
    for (u32 i = 0; i < sequences; ++i) {
        const u8 *q = c.Take(MDL_COMP_SEQUENCE_BYTES);
        u8 *out = ArrayAddCount(s.sequences, MDL_SEQUENCE_BYTES);
        // This byte holds the merge list position a sequence came from; zero means the model's
        // own. MdlBloatWriteEventsAndSequences sets it for merged ones.
        out[0] = 0;
        memcpy(out + 1, q, 14);           // id, start, end, first and end event
        // The last two fields swap places: compressed bytes 18 to 21 land at 15, and bytes 14 to
        // 17 land at 19.
        memcpy(out + 15, q + 18, 4);      // reserved word
        memcpy(out + 19, q + 14, 4);      // speed
    }
    if (flags & 0x4000) {
        static const u32 s_scales[1] = {4};
        if (!c.U32(&n) || !n || n > 0xFFFF || !CopyRecords(c, s.deformers, n, [](const u8 *p, u64 left) {
                return CountedRecord(p, left, 16, 12, 1, s_scales, false);
            }))
            return false;
        MdlStore<u16>(hdr + MDL_SKEL_OFS_DEFORMER_LISTS, (u16)n);
    }
    // The low 16 bits of the first word are the key count and bit 16 selects the key size: 0x10005
    // means five wide keys.
    if (flags & 0x200) {
        u32 word = 0, refs = 0;
        if (!c.U32(&word) || !c.U32(&refs))
            return false;
        const u32 keys = word & 0xFFFF;
        const bool wide = (word & 0x10000) != 0;
        const u32 keyBytes = wide ? MDL_SOUND_KEY_WIDE_BYTES : MDL_COMP_SOUND_KEY_BYTES;
        // Checked for all keys at once, so Take inside the loop cannot fail.
        if ((u64)keys * keyBytes > c.Left())
            return false;
        for (u32 i = 0; i < keys; ++i) {
            const u8 *k = c.Take(keyBytes);
            u8 *out = ArrayAddCount(s.soundKeys, MDL_SOUND_KEY_WIDE_BYTES);
            if (wide) {
                memcpy(out, k, MDL_SOUND_KEY_WIDE_BYTES);
            } else {
                // The narrow form has one byte at offset 8 where the wide form has two. Widening
                // it shifts the remaining 11 bytes up by one, so MdlDecompAnimation has a single
                // layout to read.
                memcpy(out, k, 8);
                MdlStore<u16>(out + 8, k[8]);
                memcpy(out + 10, k + 9, 11);
            }
        }
        if (!CopyTaken(c, s.fileRefs, (u64)MDL_FILE_REF_BYTES * refs))
            return false;
        s.soundKeyCount = keys;
        s.fileRefCount = refs;
        // These two counts are provisional: MdlDecompAnimation stores the final ones in the output
        // after dropping keys that match no sequence.
        MdlStore<u32>(hdr + MDL_SKEL_OFS_SOUND_KEYS, keys);
        MdlStore<u32>(hdr + MDL_SKEL_OFS_FILE_REFS, refs);
    }
    if (flags & 0x40) {
        if (!c.U32(&n) || n > 0xFFFF || !CopyTracks(c, s.colorTracks, n, 4))
            return false;
        MdlStore<u16>(hdr + MDL_SKEL_OFS_COLOR_TRACKS, (u16)n);
    }
    if ((flags & 0x20) && !MdlDecompTextureAnimations(&c.p, c.end, &s.texAnims, hdr))
        return false;
    // The three track kinds differ in flag, value size and count byte. The rows are in stored
    // order, which is why 0x2000 stands before 0x1000.
    const struct {
        u32 flag;
        CArray<u8> *dest;
        u32 valueBytes;
        u32 countAt;
    } tracks[] = {{0x800, &s.scalarTracks, 4, MDL_SKEL_OFS_SCALAR_TRACKS},
                  {0x2000, &s.byteTracks, 1, MDL_SKEL_OFS_BYTE_TRACKS},
                  {0x1000, &s.vectorTracks, 16, MDL_SKEL_OFS_VECTOR_TRACKS}};
    for (const auto &t : tracks) {
        if (!(flags & t.flag))
            continue;
        // The count goes into a single header byte, hence the limit of 255.
        if (!c.U32(&n) || n > 255 || !CopyTracks(c, *t.dest, n, t.valueBytes))
            return false;
        hdr[t.countAt] = (u8)n;
    }
    if (flags & 0x8000) {
        // Six bytes an event: four for the time and one each for the two byte arrays. Testing the
        // sum here means that none of the three Takes below can return null.
        if (!c.U32(&n) || n > 0xFFFF || 6ull * n > c.Left())
            return false;
        const u8 *times = c.Take(4ull * n);
        const u8 *kinds = c.Take(n);
        const u8 *names = c.Take(n);
        // The times stay together in front and the two byte arrays are woven into pairs of u32
        // behind them. Two events grow from 12 to 24 bytes.
        AppendBytes(s.attachments, times, 4ull * n);
        for (u32 i = 0; i < n; ++i) {
            AppendU32(s.attachments, kinds[i]);
            AppendU32(s.attachments, names[i]);
        }
        MdlStore<u16>(hdr + MDL_SKEL_OFS_MODEL_EVENTS, (u16)n);
    }
    if (flags & 0x80) {
        static const u32 s_scales[1] = {4};
        if (!c.U32(&n) || !CopyRecords(c, s.visTracks, n, [](const u8 *p, u64 left) {
                return CountedRecord(p, left, 12, 4, 1, s_scales, false);
            }))
            return false;
        MdlStore<u32>(hdr + MDL_SKEL_OFS_VIS_TRACKS, n);
    }
    if (flags & 0x400) {
        if (!c.U32(&n) || n > 255 || !CopyTracks(c, s.scaleAnims, n, 4))
            return false;
        hdr[MDL_SKEL_OFS_SCALE_ANIMS] = (u8)n;
    }
    // Every byte must have been used; a remainder means a flag or a count does not match the data.
    return c.p == c.end;
}

// One skeleton of the merge list: the model itself (entry 0, pointing into
// the skeleton being built) or an animation file's loadable skeleton, whose
// file stays locked until the list is released.
struct MdlBloatSkeleton {
    // Owned by the entry: made with StrDup and freed by MdlBloatFreeSkeletonEntry.
    char16_t *name;
    // Null in entry 0, like `container` and `data`, so freeing that entry releases nothing but its
    // name.
    HFile file;
    HRiff container;
    const void *data;
    // The position in the merge list at the time the entry was added, later stored in the first
    // byte of its sequences. It must fit in a byte.
    u32 lineage;
    // This and the pointers below are borrowed, from the locked chunk or from the model's own
    // arrays, and go dead once the entry is freed.
    const u8 *header;
    const u8 *animations;
    const u8 *events; // times, then codes
    const u8 *sequences;
};

// Undoes the opening steps in reverse order: the container was opened without a copy of the file's
// bytes, so it must go before they are unlocked. It copes with a partly opened entry, and the
// final clearing makes a second call harmless.
void MdlBloatFreeSkeletonEntry(MdlBloatSkeleton &e) {
    if (e.container) {
        RiffChunkUnlock(e.container, MDL_CHUNK_SKELETON);
        HandleRelease(e.container);
    }
    if (e.file) {
        if (e.data)
            FileUnlock(e.file, e.data);
        FileClose(e.file);
    }
    if (e.name)
        MEM_FREE(e.name);
    MemZero(&e, sizeof(e));
}

// Walks a loadable skeleton chunk by its header counts, noting where the
// animations, events and sequences begin; false unless every section fits
// and the walk ends at the chunk's end.
bool MdlBloatParsePartialSkeleton(const u8 *data, u32 bytes, MdlBloatSkeleton &e) {
    // The walk follows the order in which ConvertSkeleton writes a skeleton; a change to either
    // layout has to be made in both.
    Cursor c = {data, data + bytes};
    const u8 *h = c.Take(MDL_SKEL_HEADER_BYTES);
    if (!h)
        return false;
    e.header = h;
    auto take = [&c](u64 count, u64 size) { return c.Take(count * size) != nullptr; };
    auto walk = [&c](u32 count, auto size) {
        for (u32 i = 0; i < count; ++i) {
            // The size callback loads a count at byte 12, so 16 bytes must remain before it runs.
            // The all-ones size makes Take fail when they do not.
            const u64 bytes = c.Left() >= 16 ? size(c.p) : ~0ull;
            if (!c.Take(bytes))
                return false;
        }
        return true;
    };
    if (!take(MdlLoad<u32>(h + MDL_SKEL_OFS_CYLINDERS), MDL_CYLINDER_BYTES) ||
        !take(MdlLoad<u32>(h + MDL_SKEL_OFS_ACTION_POINTS), MDL_ACTION_POINT_BYTES))
        return false;
    e.animations = c.p;
    const u32 bones = MdlLoad<u32>(h + MDL_SKEL_OFS_ANIMATIONS);
    if (!take(bones, MDL_BONE_HEADER_BYTES))
        return false;
    // After all the bone headers comes one block per bone: three u16 counts, then items of 16, 20
    // and 16 bytes. Counts 2, 3 and 1 give 32 + 60 + 16 = 108 bytes after the 6 bytes of counts.
    for (u32 i = 0; i < bones; ++i) {
        const u8 *counts = c.Take(6);
        if (!counts || !take(1, 16ull * MdlLoad<u16>(counts) + 20ull * MdlLoad<u16>(counts + 2) + 16ull * MdlLoad<u16>(counts + 4)))
            return false;
    }
    const u32 visTracks = MdlLoad<u32>(h + MDL_SKEL_OFS_VIS_TRACKS);
    for (u32 i = 0; i < visTracks; ++i) {
        const u8 *track = c.Take(12);
        if (!track)
            return false;
        if (MdlLoad<u32>(track + 4) > 0xFFFF) {
            LogMsg(2, "PartialSkeleton decomp error");
            return false;
        }
        if (!take(MdlLoad<u32>(track + 4), 4))
            return false;
    }
    e.events = c.p;
    // Four bytes of time and one of code for each event. The two arrays lie one after the other,
    // but the total is the same.
    if (!take(MdlLoad<u16>(h + MDL_SKEL_OFS_EVENTS), 5))
        return false;
    e.sequences = c.p;
    if (!take(MdlLoad<u32>(h + MDL_SKEL_OFS_SEQUENCES), MDL_SEQUENCE_BYTES))
        return false;
    if (!walk(MdlLoad<u16>(h + MDL_SKEL_OFS_DEFORMER_LISTS),
              [](const u8 *p) { return 16 + 4ull * MdlLoad<u32>(p + 12); }))
        return false;
    // The extra 4 bytes are the sequence index of each key, stored as an array in front of the key
    // records.
    if (!take(MdlLoad<u32>(h + MDL_SKEL_OFS_SOUND_KEYS), 4 + MDL_SOUND_KEY_BYTES) ||
        !take(MdlLoad<u32>(h + MDL_SKEL_OFS_FILE_REFS), MDL_FILE_REF_BYTES))
        return false;
    const u32 texAnims = MdlLoad<u32>(h + MDL_SKEL_OFS_TEX_ANIMS);
    if (!take(texAnims, MDL_TEX_ANIM_HEADER_BYTES))
        return false;
    // Each block starts with two u16 counts, and the items of both kinds take 16 bytes.
    for (u32 i = 0; i < texAnims; ++i) {
        const u8 *counts = c.Take(4);
        if (!counts || !take(16, (u64)MdlLoad<u16>(counts) + MdlLoad<u16>(counts + 2)))
            return false;
    }
    // The rows stand in loadable order, where the scale tracks come second; in the compressed form
    // they come last.
    const struct {
        u32 count;
        u32 valueBytes;
    } tracks[] = {{MdlLoad<u16>(h + MDL_SKEL_OFS_COLOR_TRACKS), 4}, {h[MDL_SKEL_OFS_SCALE_ANIMS], 4},
                  {h[MDL_SKEL_OFS_SCALAR_TRACKS], 4},           {h[MDL_SKEL_OFS_BYTE_TRACKS], 1},
                  {h[MDL_SKEL_OFS_VECTOR_TRACKS], 16}};
    for (const auto &t : tracks) {
        for (u32 i = 0; i < t.count; ++i) {
            const u8 *head = c.Take(8);
            if (!head || !take(MdlLoad<u32>(head + 4), 4ull + t.valueBytes))
                return false;
        }
    }
    if (!take(MdlLoad<u16>(h + MDL_SKEL_OFS_MODEL_EVENTS), 12))
        return false;
    return c.p == c.end;
}

// Opens an animation file's compressed container (stream 0 of an archive
// file) without copying it; 1 on success with the three handles set.
u32 MdlBloat(const char16_t *name, const char16_t *modelFileName, HFile *file, HRiff *riff, void **data) {
    if (!file)
        AssertFail("file", __FILE__, __LINE__);
    if (!riff)
        AssertFail("riff", __FILE__, __LINE__);
    if (!data)
        AssertFail("data", __FILE__, __LINE__);
    (void)modelFileName;
    *file = nullptr;
    *riff = nullptr;
    *data = nullptr;
    // A name that yields no archive file id is refused before anything is opened.
    const u32 id = ExtractArchiveFileId(name);
    if (!id)
        return 0;
    HFile f = FileOpenInArchive(nullptr, id, MDL_STREAM_COMPRESSED, FILE_OPEN_READ, nullptr);
    if (!f)
        return 0;
    u32 bytes = 0;
    void *locked = FileLock(f, &bytes);
    const u32 type = RiffGetType(bytes, locked);
    // Opened resources are undone here, and the three outputs are still null, so a caller has
    // nothing to release after a 0.
    if (type != MDL_FILE_TYPE && type != MDL_FILE_TYPE_UI) {
        FileUnlock(f, locked);
        FileClose(f);
        return 0;
    }
    *riff = RiffOpen(RIFF_CREATE_NO_COPY, bytes, locked);
    *file = f;
    *data = locked;
    // The caller now owns all three and must release the container before unlocking the data and
    // closing the file, since the container uses the locked bytes in place.
    return 1;
}

// Opens the loadable skeleton of an animation file into `e`; logs what
// failed.
bool MdlBloatOpenPartialSkeleton(const char16_t *path, MdlBloatSkeleton &e) {
    // `e` must be zeroed beforehand. On failure, whatever was opened stays in it, and the caller
    // has to pass it to MdlBloatFreeSkeletonEntry.
    const u32 id = ExtractArchiveFileId(path);
    // This is the stream MdlBloatFile writes, so an animation file must have been converted itself
    // before a model can merge it.
    e.file = FileOpenInArchive(nullptr, id, MDL_STREAM_LOADABLE, FILE_OPEN_READ, nullptr);
    if (!e.file) {
        LogMsg(2, "MdlBloat: unable to find anim file 0x%x", id);
        return false;
    }
    u32 bytes = 0;
    e.data = FileLock(e.file, &bytes);
    if (!bytes) {
        LogMsg(2, "MdlBloat: unable to lock file %x", id);
        return false;
    }
    const u32 type = RiffGetType(bytes, e.data);
    if (type != MDL_FILE_TYPE && type != MDL_FILE_TYPE_UI) {
        LogMsg(2, "failed to create riff");
        return false;
    }
    e.container = RiffOpen(RIFF_CREATE_NO_COPY, bytes, e.data);
    u32 chunkBytes = 0;
    const u8 *chunk = (const u8 *)RiffChunkLock(e.container, MDL_CHUNK_SKELETON, &chunkBytes);
    if (!chunk || !MdlBloatParsePartialSkeleton(chunk, chunkBytes, e)) {
        // Freeing an entry unlocks the skeleton chunk whenever `container` is set. With no chunk
        // locked, the container is released here and cleared to keep that unlock from happening.
        if (!chunk) {
            HandleRelease(e.container);
            e.container = nullptr;
        }
        LogMsg(2, "MdlBloat: Parse error");
        return false;
    }
    return true;
}

// What a merge passes down its recursion.
struct MergeJob {
    const char16_t *relativeTo;
    // Taken from the model's header, with the two fields below. A file has to match all three, or
    // its sequences would not fit the model's bones and tracks.
    u32 modelSignature;
    u32 visSignature;
    u32 animationCount;
    CArray<MdlBloatSkeleton> *list;
    u32 *fileCount;
    // Resolved names with their terminators, back to back in list order: the first name belongs to
    // lineage 1.
    CArray<char16_t> *fileNames;
    // Entries 0 to `depth` are valid. The extra slot is for the model itself at index 0.
    u32 path[MDL_BLOAT_MAX_MERGE_DEPTH + 1]; // file ids from the model down
    u32 depth;
};

// Merges the animation files listed in chunk 3005 of `container` (the file
// `fileName`) into the list, depth first. False when the list outgrows the
// lineage index.
bool MdlBloatMergeSkeletons(const char16_t *fileName, HRiff container, MergeJob &job) {
    // Adds each accepted file to the list and then recurses into that file's own chunk 3005. Files
    // that cannot be opened or do not match are logged and skipped; of all the problems met here,
    // only a full list makes the conversion fail.
    u32 bytes = 0;
    const u8 *chunk = (const u8 *)RiffChunkLock(container, MDL_CHUNK_COMP_ANIMATION_FILES, &bytes);
    if (!chunk)
        return true;
    bool ok = true;
    Cursor c = {chunk, chunk + bytes};
    u32 version = 0, count = 0;
    // A truncated header or another version counts as an empty list, not as a failure.
    if (c.U32(&version) && c.U32(&count) && version == 1) {
        for (u32 i = 0; i < count && ok; ++i) {
            // The name, up to its terminator inside the chunk.
            const char16_t *name = (const char16_t *)c.p;
            u64 chars = 0;
            // Characters are loaded through MdlLoad while a whole one still fits. For a list
            // holding "ab" and its terminator the loop stops at chars = 2, and 6 bytes are
            // consumed below.
            while (c.Left() >= 2 * (chars + 1) && MdlLoad<u16>(c.p + 2 * chars))
                ++chars;
            // The last name has no terminator inside the chunk. The list ends here, but files
            // merged so far are kept.
            if (c.Left() < 2 * (chars + 1))
                break;
            char16_t listed[MODEL_FILE_NAME_CHARS];
            // An overlong name is cut to fit the buffer so that it can still be logged; the length
            // test further down keeps the cut name from being opened.
            const u64 copy = chars < MODEL_FILE_NAME_CHARS - 1 ? chars : MODEL_FILE_NAME_CHARS - 1;
            memcpy(listed, name, 2 * copy);
            listed[copy] = 0;
            c.Take(2 * (chars + 1));

            // Only archive files are merged into a model from the archive:
            // the same name rules as every other name of a model file.
            char16_t path[MODEL_FILE_NAME_CHARS];
            const bool named = chars < MODEL_FILE_NAME_CHARS - 1 && ModelResolveName(fileName, listed, path, MODEL_FILE_NAME_CHARS) &&
                               ExtractArchiveFileId(path);
            const u32 id = named ? ExtractArchiveFileId(path) : 0;
            // A file already on the way down from the model would recurse into itself, so it is
            // refused. The same file reached through a different branch is not caught by this
            // test.
            bool onPath = false;
            for (u32 d = 0; d <= job.depth; ++d)
                onPath |= job.path[d] == id;
            MdlBloatSkeleton e;
            MemZero(&e, sizeof(e));
            bool merged = false;
            // The tests run left to right, so a file is opened only when its name, the path and
            // the depth allow it.
            if (named && !onPath && job.depth < MDL_BLOAT_MAX_MERGE_DEPTH && MdlBloatOpenPartialSkeleton(path, e)) {
                if (MdlLoad<u32>(e.header + MDL_SKEL_OFS_WORD12) != job.modelSignature)
                    LogMsg(2, "MdlBloat: Model signatures differ");
                else if (MdlLoad<u32>(e.header + MDL_SKEL_OFS_ANIMATIONS) != job.animationCount)
                    LogMsg(2, "MdlBloat: Animation counts differ");
                else if (MdlLoad<u32>(e.header + MDL_SKEL_OFS_WORD16) != job.visSignature)
                    LogMsg(2, "MdlBloat: Vis signatures differ");
                else
                    merged = true;
            }
            // One cleanup serves every refusal: `e` may be untouched, partly opened or fully open
            // with a mismatch, and freeing copes with all three.
            if (!merged) {
                char16_t printable[MODEL_FILE_NAME_CHARS];
                PrintableName(named ? path : listed, printable);
                LogMsg(2, "failed to combine skeleton %S", printable);
                MdlBloatFreeSkeletonEntry(e);
                continue;
            }
            // The list includes the model, so it may hold one entry more than the file limit.
            // Passing the limit fails the whole skeleton instead of cutting the list silently.
            if (job.list->m_count > MDL_BLOAT_MAX_MERGED_FILES) {
                LogMsg(2, "MdlBloat: more than %u animation files merged", MDL_BLOAT_MAX_MERGED_FILES);
                MdlBloatFreeSkeletonEntry(e);
                ok = false;
                break;
            }
            e.name = StrDup(listed);
            // Must be read before the entry is added: the model is entry 0, so the first merged
            // file gets lineage 1.
            e.lineage = job.list->m_count;
            ++*job.fileCount;
            ArrayAddRange(*job.fileNames, path, StrLen(path) + 1);
            // The entry is copied as plain data, and ownership of its handles and name passes to
            // the list. The local `e` must not be freed after this.
            ArrayAdd(*job.list, e);
            HFile file = nullptr;
            HRiff riff = nullptr;
            void *data = nullptr;
            // The file's loadable skeleton is already in the list; its compressed container is
            // opened for its list of further files. If that fails, the file stays merged without
            // them.
            if (MdlBloat(path, job.relativeTo, &file, &riff, &data)) {
                // Pushed for the recursion and popped right after it, so files at the same level
                // do not see each other as ancestors.
                job.path[++job.depth] = id;
                ok = MdlBloatMergeSkeletons(path, riff, job);
                --job.depth;
                // Released in this order because the container refers to the locked bytes.
                HandleRelease(riff);
                FileUnlock(file, data);
                FileClose(file);
            }
        }
    }
    RiffChunkUnlock(container, MDL_CHUNK_COMP_ANIMATION_FILES);
    return ok;
}

// One sequence while merging.
struct CombinedSequence {
    u32 skeleton; // position in the merge list
    // Set to SEQUENCE_REMOVED when another skeleton's sequences win the id.
    u32 id;
    i32 start;
    i32 end;
    u32 reserved;
    float speed;
    // First and end event form a half-open range into the events of the sequence's own skeleton,
    // not into the merged events.
    u8 firstEvent;
    u8 endEvent;
};

constexpr u32 SEQUENCE_REMOVED = 0xffffffff;
constexpr u32 MAX_SEQUENCES = 65535;

void MdlBloatCombineSequences(const CArray<MdlBloatSkeleton> &list, CArray<CombinedSequence> &out) {
    // Gathers the own sequences of all skeletons, sorts them by id and settles clashes: for each
    // id, the skeleton earliest in the list keeps all its sequences and the others lose theirs.
    // Losers are marked rather than erased.
    for (u32 k = 0; k < list.m_count; ++k) {
        const MdlBloatSkeleton &e = list[k];
        const u32 count = MdlLoad<u32>(e.header + MDL_SKEL_OFS_SEQUENCES);
        for (u32 i = 0; i < count; ++i) {
            const u8 *q = e.sequences + MDL_SEQUENCE_BYTES * i;
            // A non-zero byte marks a sequence that an animation file itself merged from another
            // file. It is left out because the recursion reaches that other file as an entry of
            // its own.
            if (q[0])
                continue;
            CombinedSequence s;
            s.skeleton = k;
            s.id = MdlLoad<u32>(q + 1);
            s.start = MdlLoad<i32>(q + 5);
            s.end = MdlLoad<i32>(q + 9);
            s.firstEvent = q[13];
            s.endEvent = q[14];
            s.reserved = MdlLoad<u32>(q + 15);
            s.speed = MdlLoad<float>(q + 19);
            ArrayAdd(out, s);
        }
    }
    // Several sequences of one skeleton may share an id. They compare equal here, and the stable
    // sort keeps their order, which the variant number of a sound key counts on.
    SortStable(out.m_data, out.m_count, [](const CombinedSequence &a, const CombinedSequence &b) {
        return a.id != b.id ? a.id < b.id : a.skeleton < b.skeleton;
    });
    for (u32 i = 0; i < out.m_count;) {
        u32 j = i;
        while (j < out.m_count && out[j].id == out[i].id)
            ++j;
        // The group is sorted by list position, so its first member is the winner. If id 7 comes
        // from skeletons 0, 0 and 2, both from 0 stay and the one from 2 is removed; the model
        // therefore beats any animation file.
        const u32 earliest = out[i].skeleton;
        for (u32 r = i; r < j; ++r)
            if (out[r].skeleton != earliest)
                out[r].id = SEQUENCE_REMOVED;
        i = j;
    }
    u32 kept = 0;
    for (const CombinedSequence &s : out)
        kept += s.id != SEQUENCE_REMOVED;
    if (kept > MAX_SEQUENCES) {
        // The array is in id order, so cutting its tail drops the highest ids.
        LogMsg(2, "skeleton exceeds maximum sequences after combination");
        ArrayTruncate(out, MAX_SEQUENCES);
    }
}

// Appends the merged events and sequences; false when an event range lies
// outside its skeleton's events or the merged events outgrow their byte
// indices.
bool MdlBloatWriteEventsAndSequences(const CArray<MdlBloatSkeleton> &list, const CArray<CombinedSequence> &seqs,
                                     CArray<u8> &out, u32 *eventCount, u32 *sequenceCount) {
    // Three arrays are built side by side because the chunk stores all times, then all codes, then
    // the sequences. `out` is not touched until every sequence has passed its checks.
    CArray<u8> times, codes, sequences;
    u32 running = 0;
    u32 written = 0;
    for (const CombinedSequence &s : seqs) {
        if (s.id == SEQUENCE_REMOVED)
            continue;
        const MdlBloatSkeleton &e = list[s.skeleton];
        if (!(e.lineage < 256))
            AssertFail("seqInfo[i].skel->skelIndex < 256", __FILE__, __LINE__);
        const u32 events = MdlLoad<u16>(e.header + MDL_SKEL_OFS_EVENTS);
        // An end equal to the event count is allowed, as the range excludes its end; an empty
        // range is fine too.
        if (s.endEvent < s.firstEvent || s.endEvent > events)
            return false;
        const u32 count = (u32)s.endEvent - s.firstEvent;
        // Event positions are stored in single bytes below, so the total is checked before it
        // grows.
        if (running + count > MDL_BLOAT_MAX_MERGED_EVENTS) {
            LogMsg(2, "MdlBloat: more than %u merged sequence events", MDL_BLOAT_MAX_MERGED_EVENTS);
            return false;
        }
        // Every sequence gets its own copy of its events, even when two shared a range. Two
        // sequences that both used events 0 to 3 end up with 0 to 3 and 3 to 6.
        AppendBytes(times, e.events + 4 * s.firstEvent, 4ull * count);
        // The codes start after all the times of that skeleton, hence the offset of 4 * events.
        AppendBytes(codes, e.events + 4 * events + s.firstEvent, count);
        u8 *q = ArrayAddCount(sequences, MDL_SEQUENCE_BYTES);
        q[0] = (u8)e.lineage;
        MdlStore<u32>(q + 1, s.id);
        MdlStore<i32>(q + 5, s.start);
        MdlStore<i32>(q + 9, s.end);
        q[13] = (u8)running;
        q[14] = (u8)(running + count);
        MdlStore<u32>(q + 15, s.reserved);
        MdlStore<float>(q + 19, s.speed);
        running += count;
        ++written;
    }
    if (!(running * 4 == times.m_count))
        AssertFail("count == newTimes.Count()", __FILE__, __LINE__);
    AppendBytes(out, times.m_data, times.m_count);
    AppendBytes(out, codes.m_data, codes.m_count);
    AppendBytes(out, sequences.m_data, sequences.m_count);
    *eventCount = running;
    *sequenceCount = written;
    return true;
}

// One sound-effect key resolved to its sequence.
struct ResolvedKey {
    // The index into the final sequences, or MDL_SOUND_KEY_NO_SEQUENCE for a key that is tied to
    // none.
    u32 sequenceIndex;
    i32 time;
    u32 sound;
    float volume;
    i16 offset[3];
};

// Resolves the model's sound-effect keys against the final sequences and
// appends them with the file references; sets the two header counts.
void MdlDecompAnimation(const char16_t *modelName, const SkelSections &s, const u8 *sequences, u32 sequenceCount,
                        CArray<u8> &out) {
    CArray<ResolvedKey> keys;
    for (u32 i = 0; i < s.soundKeyCount; ++i) {
        const u8 *k = s.soundKeys.m_data + MDL_SOUND_KEY_WIDE_BYTES * i;
        // Key layout: time at 0, sequence id at 4, variant at 8, sound at 10, volume at 11 and
        // three 16-bit offsets at 15, which makes 21 bytes.
        const u32 id = MdlLoad<u32>(k + 4);
        const u32 variant = MdlLoad<u16>(k + 8);
        u32 lo = 0, hi = sequenceCount;
        // Finds the first sequence whose id is not below the key's. This relies on ascending ids:
        // MdlBloatCombineSequences sorts merged ones, while an unmerged model's keep the order of
        // the file.
        while (lo < hi) {
            const u32 mid = (lo + hi) / 2;
            if (MdlLoad<u32>(sequences + MDL_SEQUENCE_BYTES * mid + 1) < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The variant counts on from the first match. With ids 4, 7, 7, 9, a key for 7 with
        // variant 1 resolves to index 2; variant 2 lands on the 9 and is not accepted.
        const u32 position = lo + variant;
        ResolvedKey r;
        if (position < sequenceCount && MdlLoad<u32>(sequences + MDL_SEQUENCE_BYTES * position + 1) == id) {
            r.sequenceIndex = position;
        } else if (id == MDL_SEQUENCE_NONE) {
            // Reached when no sequence matched, so a key without a sequence is kept under a marker
            // index rather than reported as missing.
            r.sequenceIndex = MDL_SOUND_KEY_NO_SEQUENCE;
        } else {
            char16_t printable[MODEL_FILE_NAME_CHARS];
            PrintableName(modelName, printable);
            LogMsg(2, "Model (%S): Sound effect missing sequence %u:%u", printable, id, variant);
            // Just this key is dropped; the conversion goes on, and the header count below
            // reflects the loss.
            continue;
        }
        r.time = MdlLoad<i32>(k);
        r.sound = k[10];
        r.volume = MdlLoad<float>(k + 11);
        memcpy(r.offset, k + 15, 6);
        ArrayAdd(keys, r);
    }
    if (!(keys.m_count <= s.soundKeyCount))
        AssertFail("dstCount <= seqKeyCount", __FILE__, __LINE__);
    // Groups the keys by sequence and orders each group by time; keys with the same time keep
    // their stored order.
    SortStable(keys.m_data, keys.m_count, [](const ResolvedKey &a, const ResolvedKey &b) {
        return a.sequenceIndex != b.sequenceIndex ? a.sequenceIndex < b.sequenceIndex : a.time < b.time;
    });
    // All the indices come first, then the key records in the same order, so entry i of one array
    // belongs to entry i of the other.
    for (const ResolvedKey &r : keys)
        AppendU32(out, r.sequenceIndex);
    for (const ResolvedKey &r : keys) {
        u8 *rec = ArrayAddCount(out, MDL_SOUND_KEY_BYTES);
        MdlStore<i32>(rec, r.time);
        MdlStore<u32>(rec + 4, r.sound);
        MdlStore<float>(rec + 8, r.volume);
        memcpy(rec + 12, r.offset, 6);
    }
    AppendBytes(out, s.fileRefs.m_data, s.fileRefs.m_count);
    // The header sits at the chunk's start.
    MdlStore<u32>(out.m_data + MDL_SKEL_OFS_SOUND_KEYS, keys.m_count);
    // Written through `out.m_data` after the last append, because an earlier pointer to the header
    // might have gone stale.
    MdlStore<u32>(out.m_data + MDL_SKEL_OFS_FILE_REFS, s.fileRefCount);
}

// Converts chunk 3001 into `out`; the cylinders (count and records) for
// chunk 4007 and the merged file names for chunk 4008 on the way.
bool ConvertSkeleton(const char16_t *modelName, HRiff source, const u8 *data, u32 bytes, CArray<u8> &out,
                     u32 *classFlags, CArray<u8> &cylinders, u32 *cylinderCount, u32 *fileCount,
                     CArray<char16_t> &fileNames) {
    *classFlags = 0;
    *cylinderCount = 0;
    // As with the geometry, a chunk this short means there is no skeleton and succeeds with an
    // empty result.
    if (bytes <= 4)
        return true;
    Cursor c = {data, data + bytes};
    const u8 *header = c.Take(MDL_COMP_SKEL_HEADER_BYTES);
    if (!header)
        return false;
    *classFlags = MdlLoad<u32>(header + MDL_SKEL_OFS_CLASS_FLAGS);
    // The merge list's first entry points at this local header, so it must outlive the list.
    u8 hdr[MDL_SKEL_HEADER_BYTES];
    MemZero(hdr, sizeof(hdr));
    memcpy(hdr, header, MDL_COMP_SKEL_HEADER_BYTES);
    SkelSections s;
    if (!DecodeSkeletonSections(c, hdr, s))
        return false;
    *cylinderCount = MdlLoad<u32>(hdr + MDL_SKEL_OFS_CYLINDERS);
    // Handed out before the merge, which can still fail; MdlBloatConvert then sets the count to
    // zero so the records go unused.
    ArrayAssign(cylinders, s.cylinders.m_data, s.cylinders.m_count);

    // The merge list: the model first, then the animation files.
    CArray<MdlBloatSkeleton> list;
    MdlBloatSkeleton self;
    MemZero(&self, sizeof(self));
    self.name = StrDup(modelName);
    self.header = hdr;
    self.animations = s.animations.m_data;
    // Joins times and codes in one block, the form in which a loaded skeleton has them, so the
    // merge code can treat entry 0 like the rest.
    CArray<u8> ownEvents;
    AppendBytes(ownEvents, s.eventTimes.m_data, s.eventTimes.m_count);
    AppendBytes(ownEvents, s.eventCodes.m_data, s.eventCodes.m_count);
    self.events = ownEvents.m_data;
    self.sequences = s.sequences.m_data;
    // From here on the arrays behind `self` must not grow, since the list holds raw pointers into
    // them.
    ArrayAdd(list, self);
    MergeJob job;
    // Clearing also sets the depth to zero, with the model's own id as the first path entry below.
    MemZero(&job, sizeof(job));
    job.relativeTo = modelName;
    job.modelSignature = MdlLoad<u32>(hdr + MDL_SKEL_OFS_WORD12);
    job.visSignature = MdlLoad<u32>(hdr + MDL_SKEL_OFS_WORD16);
    job.animationCount = MdlLoad<u32>(hdr + MDL_SKEL_OFS_ANIMATIONS);
    job.list = &list;
    job.fileCount = fileCount;
    job.fileNames = &fileNames;
    job.path[0] = ExtractArchiveFileId(modelName);
    bool ok = MdlBloatMergeSkeletons(modelName, source, job);

    // The header goes first, so the header offsets can be applied directly to the start of `out`
    // from here on.
    AppendBytes(out, hdr, MDL_SKEL_HEADER_BYTES);
    AppendBytes(out, s.cylinders.m_data, s.cylinders.m_count);
    AppendBytes(out, s.actionPoints.m_data, s.actionPoints.m_count);
    AppendBytes(out, s.animations.m_data, s.animations.m_count);
    AppendBytes(out, s.visTracks.m_data, s.visTracks.m_count);
    u32 sequencesAt = 0;
    u32 sequenceCount = 0;
    // With nothing merged, the model's events and sequences go out unchanged and the counts in
    // `hdr` are already right.
    if (ok && list.m_count == 1) {
        AppendBytes(out, s.eventTimes.m_data, s.eventTimes.m_count);
        AppendBytes(out, s.eventCodes.m_data, s.eventCodes.m_count);
        sequencesAt = out.m_count;
        sequenceCount = s.sequences.m_count / MDL_SEQUENCE_BYTES;
        AppendBytes(out, s.sequences.m_data, s.sequences.m_count);
    } else if (ok) {
        CArray<CombinedSequence> seqs;
        MdlBloatCombineSequences(list, seqs);
        // The model has at least one sequence of its own and wins its ids, so the merged set
        // cannot be empty.
        if (!seqs.m_count)
            AssertFail("seqInfoCount", __FILE__, __LINE__);
        const u32 before = out.m_count;
        u32 eventCount = 0;
        ok = MdlBloatWriteEventsAndSequences(list, seqs, out, &eventCount, &sequenceCount);
        // Each event takes 5 bytes in front of the sequences: with 10 events they start 50 bytes
        // after `before`.
        sequencesAt = before + 5 * eventCount;
        // The header was copied into `out` before the merge, so the new totals have to be stored
        // there rather than in `hdr`.
        MdlStore<u16>(out.m_data + MDL_SKEL_OFS_EVENTS, (u16)eventCount);
        MdlStore<u32>(out.m_data + MDL_SKEL_OFS_SEQUENCES, sequenceCount);
    }
    // Runs before the test of `ok`, so files are unlocked and closed on failure as well. The
    // merged data has been copied into `out` by now.
    for (MdlBloatSkeleton &e : list)
        MdlBloatFreeSkeletonEntry(e);
    if (!ok)
        return false;
    // From here on the content is the model's own: merged files contribute their events and
    // sequences, nothing else.
    AppendBytes(out, s.deformers.m_data, s.deformers.m_count);
    if (s.soundKeyCount || s.fileRefCount) {
        // The sequences are copied first: `out` may move while the keys are
        // appended.
        CArray<u8> sequences;
        AppendBytes(sequences, out.m_data + sequencesAt, (u64)sequenceCount * MDL_SEQUENCE_BYTES);
        MdlDecompAnimation(modelName, s, sequences.m_data, sequenceCount, out);
    }
    AppendBytes(out, s.texAnims.m_data, s.texAnims.m_count);
    // This order must match the track table in MdlBloatParsePartialSkeleton, which reads the
    // result when another model merges this file.
    for (const CArray<u8> *t : {&s.colorTracks, &s.scaleAnims, &s.scalarTracks, &s.byteTracks, &s.vectorTracks})
        AppendBytes(out, t->m_data, t->m_count);
    AppendBytes(out, s.attachments.m_data, s.attachments.m_count);
    return true;
}

// --- The other chunks --------------------------------------------------------------

// Runs one chunk conversion: locks the source chunk (absent: nothing) and
// the loadable chunk, reports a failure with `flags`.
template <class CONVERT>
bool ConvertChunk(const char16_t *modelName, HRiff source, u32 sourceId, HRiff dest, u32 destId, CONVERT convert) {
    u32 bytes = 0;
    const u8 *data = (const u8 *)RiffChunkLock(source, sourceId, &bytes);
    // With the source chunk absent, the loadable chunk is not created either.
    if (!data)
        return true;
    CArray<u8> *out = RiffChunkLockWrite(dest, destId);
    u32 flags = 0;
    const bool ok = convert(data, bytes, *out, &flags);
    // Reported while both chunks are still locked, since the report reads the source bytes and
    // empties the output.
    if (!ok)
        MdlDecompReportFailure(modelName, sourceId, out, bytes, data, flags);
    RiffChunkUnlockWrite(dest, destId);
    RiffChunkUnlock(source, sourceId);
    return ok;
}

// A tagged block: {u32 1, bytes}; the bytes are copied, with the tag when
// `keepTag`.
bool ConvertTagged(const u8 *data, u32 bytes, CArray<u8> &out, bool keepTag) {
    if (bytes < 4 || MdlLoad<u32>(data) != 1)
        return false;
    // Without the tag the first 4 bytes are left out, so a 20-byte block becomes 16.
    AppendBytes(out, keepTag ? data : data + 4, keepTag ? bytes : bytes - 4);
    return true;
}

bool ConvertShapes(const u8 *data, u32 bytes, CArray<u8> &out) {
    if (bytes < 8)
        return true;
    // The count must fit the chunk. The comparison allows extra bytes at the end, and these are
    // copied with the rest.
    if (MdlLoad<u32>(data) != MDL_COLLISION_SHAPES_TAG ||
        8 + (u64)MDL_COLLISION_SHAPE_BYTES * MdlLoad<u32>(data + 4) > bytes)
        return false;
    AppendBytes(out, data, bytes);
    return true;
}

bool ConvertPlanes(const u8 *data, u32 bytes, CArray<u8> &out) {
    if (bytes <= 4)
        return true;
    Cursor c = {data, data + bytes};
    u32 version = 0, n = 0;
    if (!c.U32(&version) || !c.U32(&n) || version != MDL_COLLISION_TAG || !n)
        return false;
    // This loop only validates; the chunk is copied verbatim afterwards. Each group is a kind, a
    // count and 16 bytes a plane.
    for (u32 i = 0; i < n; ++i) {
        u32 kind = 0, planes = 0;
        // A kind beyond the last collision class is refused here, before any
        // reader meets it.
        if (!c.U32(&kind) || !c.U32(&planes) || kind >= MDL_COLLISION_PLANE_KINDS || !c.Take(16ull * planes))
            return false;
    }
    AppendBytes(out, data, bytes);
    return true;
}

void WriteChunk(HRiff riff, u32 id, const void *data, u32 bytes) {
    CArray<u8> *out = RiffChunkLockWrite(riff, id);
    AppendBytes(*out, data, bytes);
    RiffChunkUnlockWrite(riff, id);
}

// Writes chunk 4003 to stream 1 and 4010 to stream 12; 1 when 4003 exists.
u32 MdlDecompUnpackUiImages(u32 fileId, HRiff source) {
    u32 bytes = 0;
    const void *image = RiffChunkLock(source, MDL_CHUNK_UI_IMAGE, &bytes);
    if (!image)
        return 0;
    // Failing to open the stream is tolerated: the return value tells whether the image chunk
    // exists, not whether it was written.
    if (HFile file = FileOpenInArchive(nullptr, fileId, MDL_STREAM_UI_IMAGE, FILE_OPEN_WRITE, nullptr)) {
        FileWrite(file, image, bytes);
        FileClose(file);
    }
    RiffChunkUnlock(source, MDL_CHUNK_UI_IMAGE);
    u32 bytes2 = 0;
    if (const void *image2 = RiffChunkLock(source, MDL_CHUNK_UI_IMAGE2, &bytes2)) {
        if (HFile file = FileOpenInArchive(nullptr, fileId, MDL_STREAM_UI_IMAGE2, FILE_OPEN_WRITE, nullptr)) {
            FileWrite(file, image2, bytes2);
            FileClose(file);
        }
        RiffChunkUnlock(source, MDL_CHUNK_UI_IMAGE2);
    }
    return 1;
}

// The state of one conversion job.
struct MdlBloatState {
    i32 type = 0;
    // Opened without copying the caller's bytes, so they must stay valid until the state is freed;
    // for a file with interface images that includes the second call.
    HRiff source = nullptr;
    // Also tells whether the job has been set up: once it is open, later calls do not look at
    // their data again.
    HFile stream2File = nullptr;
    HRiff bloated = nullptr;
    CArray<u8> bloatedBytes{256};
    HFile stream11File = nullptr;
    // Created only once the stream 11 file is open, and conversion waits for both.
    HRiff collision = nullptr;
    CArray<u8> collisionBytes{256};
    char16_t name[ARCHIVE_FILE_NAME_CHARS + 1] = {};
    u32 failed = 0;
    // Makes the conversion run once; the second call uses it to go on to the interface images.
    bool converted = false;
};

} // namespace

u32 MdlBloatConvert(const char16_t *modelName, HRiff source, HRiff bloated, HRiff collision) {
    ASSERT(modelName && source && bloated && collision);
    // Results are combined with &=, which does not short-circuit, so one failed chunk does not
    // keep the others from being converted.
    u32 ok = 1;
    // Kept outside the chunk conversion because the class flags are needed again for the collision
    // container below.
    u32 geometryFlags = 0;
    ok &= ConvertChunk(modelName, source, MDL_CHUNK_COMP_GEOMETRY, bloated, MDL_CHUNK_GEOMETRY,
                       [&](const u8 *data, u32 bytes, CArray<u8> &out, u32 *flags) {
                           const bool converted = ConvertGeometry(data, bytes, out, &geometryFlags);
                           *flags = geometryFlags;
                           return converted;
                       });
    // Four of the chunks lose their leading tag in the loadable form; the carried one keeps it.
    const struct {
        u32 from, to;
        bool keepTag;
    } tagged[] = {{MDL_CHUNK_COMP_TEXTURE_NAMES, MDL_CHUNK_TEXTURE_NAMES, false},
                  {MDL_CHUNK_COMP_FILE_NAMES, MDL_CHUNK_FILE_NAMES, false},
                  {MDL_CHUNK_COMP_BINARY_MATERIAL_NAMES, MDL_CHUNK_BINARY_MATERIAL_NAMES, false},
                  {MDL_CHUNK_COMP_ATTACHMENT_NAMES, MDL_CHUNK_ATTACHMENT_NAMES, false},
                  {MDL_CHUNK_COMP_CARRIED, MDL_CHUNK_CARRIED, true}};
    for (const auto &t : tagged)
        ok &= ConvertChunk(modelName, source, t.from, bloated, t.to, [&t](const u8 *data, u32 bytes, CArray<u8> &out, u32 *) {
            return ConvertTagged(data, bytes, out, t.keepTag);
        });
    u32 skeletonFlags = 0;
    CArray<u8> cylinders;
    u32 cylinderCount = 0;
    u32 fileCount = 0;
    CArray<char16_t> fileNames;
    ok &= ConvertChunk(modelName, source, MDL_CHUNK_COMP_SKELETON, bloated, MDL_CHUNK_SKELETON,
                       [&](const u8 *data, u32 bytes, CArray<u8> &out, u32 *flags) {
                           const bool converted = ConvertSkeleton(modelName, source, data, bytes, out, &skeletonFlags,
                                                                  cylinders, &cylinderCount, &fileCount, fileNames);
                           *flags = skeletonFlags;
                           // A failed skeleton may have left cylinders and file names behind.
                           // Zeroing the counts keeps the two chunks built from them from being
                           // written.
                           if (!converted) {
                               cylinderCount = 0;
                               fileCount = 0;
                           }
                           return converted;
                       });
    // A count, then the resolved names. They stand in lineage order, so a sequence whose first
    // byte is 1 came from the first name.
    if (fileCount) {
        CArray<u8> *out = RiffChunkLockWrite(bloated, MDL_CHUNK_LINEAGE);
        AppendU32(*out, fileCount);
        AppendBytes(*out, fileNames.m_data, 2ull * fileNames.m_count);
        RiffChunkUnlockWrite(bloated, MDL_CHUNK_LINEAGE);
    }
    // Must come after both conversions, which fill in the flags. The chunk is written even when
    // the geometry and skeleton are absent, with zeros in their places.
    const u32 classFlags[3] = {MDL_COLLISION_TAG, geometryFlags, skeletonFlags};
    WriteChunk(collision, MDL_CHUNK_CLASS_FLAGS, classFlags, sizeof(classFlags));
    ok &= ConvertChunk(modelName, source, MDL_CHUNK_COMP_COLLISION_SHAPES, collision, MDL_CHUNK_COLLISION_SHAPES,
                       [](const u8 *data, u32 bytes, CArray<u8> &out, u32 *) { return ConvertShapes(data, bytes, out); });
    if (cylinderCount) {
        CArray<u8> *out = RiffChunkLockWrite(collision, MDL_CHUNK_CYLINDERS);
        AppendU32(*out, MDL_COLLISION_TAG);
        AppendU32(*out, cylinderCount);
        AppendBytes(*out, cylinders.m_data, cylinders.m_count);
        RiffChunkUnlockWrite(collision, MDL_CHUNK_CYLINDERS);
    }
    ok &= ConvertChunk(modelName, source, MDL_CHUNK_COMP_COLLISION_PLANES, collision, MDL_CHUNK_COLLISION_PLANES,
                       [](const u8 *data, u32 bytes, CArray<u8> &out, u32 *) { return ConvertPlanes(data, bytes, out); });
    return ok;
}

// One call converts an ordinary file and frees the job. For a file with interface images and a
// non-null `state`, the job is kept in `*state`, and a second call unpacks the images and frees
// it. With a null `state` both steps happen in the same call.
u32 MdlBloatFile(u32 fileId, u32 bytes, const void *data, void **state) {
    s_calls.fetch_add(1);
    if (MdlBloatTestProc proc = s_testProc.load())
        proc(fileId);
    CallTraceNote("MdlBloatFile");
    MdlBloatState *st = state ? (MdlBloatState *)*state : nullptr;
    if (!st) {
        // Built in place in MEM_ALLOC storage, so it has to be taken down with an explicit
        // destructor call and MEM_FREE, not with delete.
        st = new (MEM_ALLOC(sizeof(MdlBloatState), 2)) MdlBloatState;
        if (state)
            *state = st;
    }
    bool keep = false;
    if (!st->stream2File) {
        // Empty input gets type 0 and, like any other unknown type, opens nothing. The call then
        // returns 1, because `failed` was not set.
        st->type = data && bytes ? (i32)RiffGetType(bytes, data) : 0;
        if (st->type == MDL_FILE_TYPE || st->type == MDL_FILE_TYPE_UI) {
            st->stream2File = FileOpenInArchive(nullptr, fileId, MDL_STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
            if (st->stream2File) {
                FormatArchiveFileId(fileId, st->name);
                st->source = RiffOpen(RIFF_CREATE_NO_COPY, bytes, data);
                st->bloated = RiffCreate((u32)st->type);
                st->stream11File =
                    FileOpenInArchive(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_WRITE, nullptr);
                if (st->stream11File)
                    st->collision = RiffCreate(MDL_FILE_TYPE);
            }
        }
    }
    if (st->stream2File && st->stream11File && st->collision && !st->converted) {
        st->converted = true;
        // A failure does not stop the writing below: both containers are stored, with the failed
        // chunks left empty.
        st->failed = !MdlBloatConvert(st->name, st->source, st->bloated, st->collision);
        RiffSerialize(st->bloated, &st->bloatedBytes);
        FileWrite(st->stream2File, st->bloatedBytes.m_data, st->bloatedBytes.m_count);
        RiffSerialize(st->collision, &st->collisionBytes);
        FileWrite(st->stream11File, st->collisionBytes.m_data, st->collisionBytes.m_count);
        // The job can only be kept when the caller supplied somewhere to keep it.
        keep = state && st->type == MDL_FILE_TYPE_UI;
    } else if (st->converted && st->type == MDL_FILE_TYPE_UI) {
        // The second call of a file with interface images.
        MdlDecompUnpackUiImages(fileId, st->source);
    }
    // With no state to carry over there will be no second call, so the images are unpacked right
    // away.
    if (!state && st->converted && st->type == MDL_FILE_TYPE_UI)
        MdlDecompUnpackUiImages(fileId, st->source);
    // Read before the state is destroyed below. On the second call it repeats the result of the
    // conversion.
    const u32 result = !st->failed;
    if (keep)
        return result;
    if (st->bloated)
        HandleRelease(st->bloated);
    if (st->stream2File)
        FileClose(st->stream2File);
    if (st->collision)
        HandleRelease(st->collision);
    if (st->stream11File)
        FileClose(st->stream11File);
    if (st->source)
        HandleRelease(st->source);
    st->~MdlBloatState();
    MEM_FREE(st);
    // A null `*state` tells the caller that the job is finished; a value still there means another
    // call is needed to free it.
    if (state)
        *state = nullptr;
    return result;
}

// Unpacks the interface images straight from the stored compressed stream, without a conversion
// job.
u32 IMdlDecompUnpackUiImpostor(u32 fileId) {
    HFile file = FileOpenInArchive(nullptr, fileId, MDL_STREAM_COMPRESSED, FILE_OPEN_READ, nullptr);
    if (!file)
        return 0;
    u32 bytes = 0;
    void *data = FileLock(file, &bytes);
    u32 result = 0;
    if (!bytes) {
        LogMsg(2, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (RiffGetType(bytes, data)) {
        HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, bytes, data);
        result = MdlDecompUnpackUiImages(fileId, riff);
        HandleRelease(riff);
    }
    // The container above is already released at this point, as it reads the locked bytes in
    // place.
    FileUnlock(file, data);
    FileClose(file);
    return result;
}

u32 MdlBloatGetCalls() {
    return s_calls.load();
}

// Takes effect from the next MdlBloatFile call; null turns the hook off.
void MdlBloatTestSetProc(MdlBloatTestProc proc) {
    s_testProc.store(proc);
}
