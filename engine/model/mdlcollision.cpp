// Readers of the collision container of a model file.
#include "engine/model/mdlcollision.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mem.h"
#include "base/services/riff.h"
#include "engine/model/mdlformat.h"

namespace {

// Copies the bytes because p may not be aligned for a u32. The caller must have checked that four
// bytes are there.
u32 Word(const u8 *p) {
    u32 value;
    memcpy(&value, p, 4);
    return value;
}

// The records of a chunk {tag, n, n × 16 bytes}, when the tag matches and
// the chunk holds them all (and, with `nonEmpty`, at least one).
void AppendRecords(HRiff riff, u32 chunk, u32 tag, bool nonEmpty, CArray<ModelFileRecord> *out) {
    u32 bytes = 0;
    const u8 *data = (const u8 *)RiffChunkLock(riff, chunk, &bytes);
    if (!data)
        return;
    // The size test comes first, so that both header words lie inside the chunk and bytes - 8
    // below cannot wrap.
    if (bytes >= 8 && Word(data) == tag) {
        const u32 n = Word(data + 4);
        // The product is taken in 64 bits, since a count of 0x10000000 would wrap to 0 in 32 and
        // pass. A chunk of 40 bytes has room for two records; if it claims three, nothing is
        // appended.
        if ((n || !nonEmpty) && (u64)n * sizeof(ModelFileRecord) <= bytes - 8) {
            ModelFileRecord *records = ArrayAddCount(*out, n);
            MemCopy(records, data + 8, (size_t)n * sizeof(ModelFileRecord));
        }
    }
    RiffChunkUnlock(riff, chunk);
}

// Opens the container of a locked file when it is of type 2.
HRiff OpenContainer(u32 bytes, const void *data) {
    if (RiffGetType(bytes, data) != MDL_FILE_TYPE)
        return nullptr;
    // Opened without a copy, so the container depends on the locked file data. Both readers
    // release it before they unlock the file.
    return RiffOpen(RIFF_CREATE_NO_COPY, bytes, data);
}

} // namespace

// Each output may be null and is then skipped. The flags are overwritten, while records are
// appended to whatever the arrays already hold.
void ModelReadFileLists(HFile file, u32 *skeletonFlags, u32 *geometryFlags, CArray<ModelFileRecord> *shapes,
                        CArray<ModelFileRecord> *cylinders) {
    ASSERT(file);
    u32 bytes = 0;
    void *data = FileLock(file, &bytes);
    // Zeroed before the container is opened, so a file of another type or without a valid flags
    // chunk yields 0.
    if (skeletonFlags)
        *skeletonFlags = 0;
    if (geometryFlags)
        *geometryFlags = 0;
    if (HRiff riff = OpenContainer(bytes, data)) {
        u32 chunkBytes = 0;
        const u8 *flags = (const u8 *)RiffChunkLock(riff, MDL_CHUNK_CLASS_FLAGS, &chunkBytes);
        if (flags) {
            // Twelve bytes cover the tag and both words: the geometry flags at offset 4, the
            // skeleton flags at offset 8.
            if (chunkBytes >= 12 && Word(flags) == MDL_COLLISION_TAG) {
                if (geometryFlags)
                    *geometryFlags = Word(flags + 4);
                if (skeletonFlags)
                    *skeletonFlags = Word(flags + 8);
            }
            RiffChunkUnlock(riff, MDL_CHUNK_CLASS_FLAGS);
        }
        if (shapes)
            AppendRecords(riff, MDL_CHUNK_COLLISION_SHAPES, MDL_COLLISION_SHAPES_TAG, false, shapes);
        if (cylinders)
            AppendRecords(riff, MDL_CHUNK_CYLINDERS, MDL_COLLISION_TAG, true, cylinders);
        HandleRelease(riff);
    }
    FileUnlock(file, data);
}

// Appends one entry per set to flags and planeCounts, and the planes of all sets end to end to
// planes. A caller finds a set's planes by adding up the counts before it. The return value is 0
// on every path, so the result shows only in the arrays.
u32 ModelReadCollisionPlanes(HFile file, CArray<u32> *flags, CArray<u32> *planeCounts, CArray<MathPlane> *planes) {
    ASSERT(file);
    if (!flags)
        AssertFail("flags", __FILE__, __LINE__);
    if (!planeCounts)
        AssertFail("planeCounts", __FILE__, __LINE__);
    if (!planes)
        AssertFail("planes", __FILE__, __LINE__);
    // Indexed by the kind stored in the file, which is range-checked before use.
    static const u32 s_kindFlags[MDL_COLLISION_PLANE_KINDS] = {
        MODEL_COLLISION_SET_KIND0, MODEL_COLLISION_SET_KIND1, MODEL_COLLISION_SET_KIND2,
        MODEL_COLLISION_SET_KIND3, MODEL_COLLISION_SET_KIND4,
    };
    u32 bytes = 0;
    void *data = FileLock(file, &bytes);
    if (HRiff riff = OpenContainer(bytes, data)) {
        u32 chunkBytes = 0;
        const u8 *chunk = (const u8 *)RiffChunkLock(riff, MDL_CHUNK_COLLISION_PLANES, &chunkBytes);
        if (chunk) {
            if (chunkBytes >= 8 && Word(chunk) == MDL_COLLISION_TAG) {
                const u32 sets = Word(chunk + 4);
                // The offset is 64 bits wide, so adding 16 times a large count cannot wrap past
                // the bounds tests.
                u64 at = 8;
                for (u32 i = 0; i < sets && at + 8 <= chunkBytes; ++i) {
                    const u32 kind = Word(chunk + at), count = Word(chunk + at + 4);
                    // In a chunk of 56 bytes, a first set of two planes ends at 8 + 8 + 32 = 48. A
                    // second header still fits, but even one plane would need 72 bytes, so reading
                    // stops there and the first set is kept.
                    if (kind >= MDL_COLLISION_PLANE_KINDS || at + 8 + 16ull * count > chunkBytes)
                        break;
                    // Nothing is appended until the whole set has passed the checks, which keeps
                    // the three arrays in step.
                    ArrayAdd(*flags, s_kindFlags[kind]);
                    ArrayAdd(*planeCounts, count);
                    MathPlane *out = ArrayAddCount(*planes, count);
                    MemCopy(out, chunk + at + 8, (size_t)count * sizeof(MathPlane));
                    at += 8 + 16ull * count;
                }
            }
            RiffChunkUnlock(riff, MDL_CHUNK_COLLISION_PLANES);
        }
        HandleRelease(riff);
    }
    FileUnlock(file, data);
    return 0;
}
