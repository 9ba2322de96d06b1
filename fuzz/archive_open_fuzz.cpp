// Opening and repairing an archive from arbitrary file bytes, then using it.
//
// The input is the whole archive file. It is opened read-only, and every
// stream the index lists must lie within the file; then writable (which may
// repair it or start it anew), changed (a stream written, a file deleted, a
// link added) and closed. The file that leaves must open again with those
// changes in it.
#include <cstdint>
#include <cstring>
#include <deque>

#include "base/rtl/array.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exeopen.h"
#include "fuzz/fuzz_support.h"

namespace {

// An archive file in memory whose flushes and markers complete when asked.
struct MemFile {
    fuzz::Bytes bytes;
    std::deque<u32> pending; // NOTIFY_FILE_FLUSH or NOTIFY_FILE_MARKER, oldest first
    CArchive *archive = nullptr;

    bool InFile(u64 offset, u32 count) const { return offset <= bytes.size() && count <= bytes.size() - offset; }

    ArchiveOps Ops(bool writable) {
        ArchiveOps ops = {};
        ops.object = this;
        ops.readSync = [](void *object, u64 offset, void *buffer, u32 count) {
            MemFile *file = (MemFile *)object;
            if (!file->InFile(offset, count))
                return false;
            memcpy(buffer, file->bytes.data() + offset, count);
            return true;
        };
        // The index only reads streams it has checked against the file's size.
        ops.readActive = [](void *object, void *buffer, u64 offset, u32 count) {
            MemFile *file = (MemFile *)object;
            FUZZ_CHECK(file->InFile(offset, count));
            memcpy(buffer, file->bytes.data() + offset, count);
        };
        if (!writable)
            return ops;
        ops.write = [](void *object, u64 offset, const void *data, u32 count) {
            ((MemFile *)object)->Write(offset, data, count);
        };
        ops.writeSync = [](void *object, u64 offset, const void *data, u32 count) {
            ((MemFile *)object)->Write(offset, data, count);
            return true;
        };
        ops.flushSync = [](void *) { return true; };
        ops.flush = [](void *object) { ((MemFile *)object)->pending.push_back(NOTIFY_FILE_FLUSH); };
        ops.marker = [](void *object) { ((MemFile *)object)->pending.push_back(NOTIFY_FILE_MARKER); };
        return ops;
    }

    void Write(u64 offset, const void *data, u32 count) {
        FUZZ_CHECK(offset <= (1ull << 32)); // an index never places data that far in a small file
        if (bytes.size() < offset + count)
            bytes.resize(offset + count);
        memcpy(bytes.data() + offset, data, count);
    }

    void CompleteAll() {
        while (!pending.empty()) {
            u32 code = pending.front();
            pending.pop_front();
            if (archive)
                archive->ArchiveCommitNotify(code, 0);
        }
    }

    // A modified archive's file is cut to the end of what its index owns.
    void Close(bool modified) {
        CompleteAll();
        u64 end = ArchiveDestroy(archive);
        archive = nullptr;
        if (modified && end < bytes.size())
            bytes.resize(end);
    }
};

bool Open(MemFile *file, bool writable, ArchiveOpenStatus *status) {
    CArchive *archive = nullptr;
    bool ok = ArchiveCreate(file->bytes.size(), writable, file->Ops(writable),
                            [](u32, u32) {}, &archive, status);
    FUZZ_CHECK(ok == (archive != nullptr));
    FUZZ_CHECK(!ok || *status == ARCHIVE_OPEN_LOADED || *status == ARCHIVE_OPEN_CREATED);
    file->archive = archive;
    return ok;
}

// The file list, kept from input to input: the index reserves room for a
// whole game's files in it, which a fresh list would allocate (and the
// sanitizer map and unmap) for every listing.
CArray<ArchiveFileListRecord> s_list;

// Reads every listed stream; returns the list's first and last file ids.
void ReadAll(MemFile *file, u32 *firstId, u32 *lastId) {
    CArray<ArchiveFileListRecord> &list = s_list;
    ArrayTruncate(list, 0);
    file->archive->ArchiveListFiles(&list);
    *firstId = *lastId = 0;
    fuzz::Bytes buffer;
    for (u32 i = 0; i < list.Count(); ++i) {
        const ArchiveFileListRecord &record = list[i];
        FUZZ_CHECK(record.lowFileId && record.lowFileId <= record.highFileId);
        if (!*firstId)
            *firstId = record.lowFileId;
        *lastId = record.highFileId;
        u32 size = 0, extraBytes = 0, crc = 0;
        u32 mftIndex = file->archive->ArchiveOpenStream(record.lowFileId, record.stream, &size, &extraBytes);
        FUZZ_CHECK(mftIndex);
        FUZZ_CHECK(extraBytes <= size);
        if (!size)
            continue;
        buffer.resize(size);
        file->archive->ArchiveReadStream(mftIndex, buffer.data(), &crc);
    }
}

constexpr u32 NEW_FILE_ID = 0x00012345;
constexpr u32 LINK_FILE_ID = 0x00054321;

fuzz::Bytes NewStream() {
    return fuzz::SeedText(700, 9);
}

void Change(MemFile *file, u32 firstId, u32 lastId) {
    const fuzz::Bytes data = NewStream();
    file->archive->ArchiveWriteStream(NEW_FILE_ID, 0, data.data(), (u32)data.size(), 0);
    file->archive->ArchiveWriteStream(NEW_FILE_ID, 7, nullptr, 0, 0);
    file->CompleteAll();
    if (firstId && firstId != NEW_FILE_ID && firstId != LINK_FILE_ID)
        FUZZ_CHECK(file->archive->ArchiveDeleteFile(firstId));
    file->archive->ArchiveLinkFile(LINK_FILE_ID, lastId && lastId != firstId ? lastId : NEW_FILE_ID);
}

void CheckChanged(MemFile *file, u32 deletedId) {
    CArchive *archive = file->archive;
    u32 size = 0, extraBytes = 0, crc = 0;
    u32 mftIndex = archive->ArchiveOpenStream(NEW_FILE_ID, 0, &size, &extraBytes);
    const fuzz::Bytes expected = NewStream();
    FUZZ_CHECK(mftIndex && size == expected.size() && extraBytes == 0);
    fuzz::Bytes read(size);
    archive->ArchiveReadStream(mftIndex, read.data(), &crc);
    FUZZ_CHECK(read == expected);
    FUZZ_CHECK(crc == CrcCompute(0, read.data(), size));
    FUZZ_CHECK(archive->ArchiveOpenStream(NEW_FILE_ID, 7, &size, &extraBytes) && size == 0);
    if (deletedId && deletedId != NEW_FILE_ID && deletedId != LINK_FILE_ID)
        FUZZ_CHECK(!archive->ArchiveFindFile(deletedId, 0));
    u32 low = 0, high = 0;
    FUZZ_CHECK(archive->ArchiveGetLinkRange(LINK_FILE_ID, &low, &high));
}

// ---- Seeds: archives made by the index itself.

template <typename Fill> fuzz::Bytes MakeArchive(Fill fill) {
    MemFile file;
    ArchiveOpenStatus status;
    FUZZ_CHECK(Open(&file, true, &status));
    file.CompleteAll();
    fill(file.archive, &file);
    file.Close(true);
    return file.bytes;
}

void WriteStream(CArchive *archive, u32 fileId, u8 stream, u32 size, u32 seed, bool compressedTrailer) {
    fuzz::Bytes data = fuzz::SeedNoise(size, seed);
    u32 extraBytes = 0;
    if (compressedTrailer) {
        TrailerCompressed trailer = {{sizeof(TrailerCompressed), TRAILER_TYPE_COMPRESSED}, size * 3};
        const u8 *p = (const u8 *)&trailer;
        data.insert(data.end(), p, p + sizeof(trailer));
        extraBytes = sizeof(trailer);
    }
    archive->ArchiveWriteStream(fileId, stream, data.data(), (u32)data.size(), extraBytes);
}

void WriteSeeds(const std::string &dir) {
    auto small = [](CArchive *a, MemFile *file) {
        WriteStream(a, 1, 0, 120, 1, false);
        WriteStream(a, 1, 1, 40, 2, false);
        file->CompleteAll();
        WriteStream(a, 2, 0, 300, 3, true);
        file->CompleteAll();
        a->ArchiveLinkFile(3, 2);
    };
    const fuzz::Bytes smallArchive = MakeArchive(small);
    fuzz::WriteSeed(dir, "small", smallArchive);

    fuzz::WriteSeed(dir, "new", MakeArchive([](CArchive *, MemFile *) {}));

    fuzz::WriteSeed(dir, "history", MakeArchive([](CArchive *a, MemFile *file) {
        // Several commits, so that older indexes remain for the repair to find.
        for (u32 id = 1; id <= 4; ++id) {
            WriteStream(a, id, 0, 64 * id, 10 + id, id == 2);
            file->CompleteAll();
        }
        a->ArchiveDeleteFile(2);
        file->CompleteAll();
        a->ArchiveLinkFile(9, 4);
        file->CompleteAll();
    }));

    fuzz::WriteSeed(dir, "repair_flag", MakeArchive([&](CArchive *a, MemFile *file) {
        small(a, file);
        file->CompleteAll();
        a->ArchiveMarkRepair();
        file->CompleteAll();
    }));

    // A header that fails its check: the file is scanned for indexes.
    fuzz::Bytes badHeader = smallArchive;
    badHeader[12] ^= 0x40;
    fuzz::WriteSeed(dir, "bad_header_crc", badHeader);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fuzz::Bytes image(data, data + size);
    u32 firstId = 0, lastId = 0;
    ArchiveOpenStatus status;

    MemFile readOnly;
    readOnly.bytes = image;
    if (Open(&readOnly, false, &status)) {
        FUZZ_CHECK(status == ARCHIVE_OPEN_LOADED);
        ReadAll(&readOnly, &firstId, &lastId);
        readOnly.Close(false);
        FUZZ_CHECK(readOnly.bytes == image); // read-only opens never write
    }

    MemFile writable;
    writable.bytes = image;
    if (!Open(&writable, true, &status)) {
        // Refused files are left as they were.
        FUZZ_CHECK(writable.pending.empty() && writable.bytes == image);
        return 0;
    }
    writable.CompleteAll();
    ReadAll(&writable, &firstId, &lastId);
    Change(&writable, firstId, lastId);
    writable.Close(true);

    MemFile reopened;
    reopened.bytes = writable.bytes;
    FUZZ_CHECK(Open(&reopened, false, &status));
    FUZZ_CHECK(status == ARCHIVE_OPEN_LOADED);
    CheckChanged(&reopened, firstId);
    reopened.Close(false);
    return 0;
}
