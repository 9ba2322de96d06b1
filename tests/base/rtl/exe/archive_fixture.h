// Test support for the archive index: an in-memory disk that records every
// write, flush and marker, crash images built from that record, a model of
// the files an archive should hold, and checks of the index invariants.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/btree.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exeopen.h"
#include "base/rtl/log.h"

namespace archive_test {

using Bytes = std::vector<u8>;

constexpr u32 SECTOR = 512;

enum class OpKind { Write, Flush, FlushDone, Marker, MarkerDone, Committed, Truncate };

struct DiskOp {
    OpKind kind;
    u64 offset = 0; // write offset; truncate size
    Bytes data;
    u32 id = 0;     // request id; committed sequence
    u32 error = 0;
};

// A file whose bytes live in memory. Reads see every write at once (the
// operating system's cache); what survives a power loss is decided later
// from the record of requests. Flushes and markers complete only when the
// test says so, oldest first, into the archive set as `archive`.
class MemDisk {
public:
    explicit MemDisk(Bytes initial = {}) : bytes(std::move(initial)), base(bytes) {}

    Bytes bytes;
    Bytes base; // contents when the record started
    std::vector<DiskOp> log;
    struct Pending {
        OpKind kind;
        u32 id;
    };
    std::deque<Pending> pending;
    CArchive *archive = nullptr;
    std::deque<u32> flushErrors; // outcome of the next flush completions
    u32 nextId = 1;
    int failReadAfter = -1;      // this many more synchronous reads succeed, then all fail
    u32 syncReads = 0;
    u32 syncWrites = 0;
    bool failSyncWrites = false;
    u32 syncFlushes = 0;
    bool failSyncFlushes = false;
    struct ActiveRead {
        void *fileBuffer;
        u64 offset;
        u32 bytes;
    };
    std::vector<ActiveRead> activeReads;

    ArchiveOps Ops(bool writable) {
        ArchiveOps ops = {};
        ops.object = this;
        ops.readSync = [](void *o, u64 offset, void *buffer, u32 n) { return ((MemDisk *)o)->Read(offset, buffer, n); };
        ops.readActive = [](void *o, void *fileBuffer, u64 offset, u32 n) {
            MemDisk *disk = (MemDisk *)o;
            disk->activeReads.push_back({fileBuffer, offset, n});
            disk->Read(offset, fileBuffer, n);
        };
        if (writable) {
            ops.write = [](void *o, u64 offset, const void *p, u32 n) { ((MemDisk *)o)->Write(offset, p, n); };
            ops.writeSync = [](void *o, u64 offset, const void *p, u32 n) {
                MemDisk *disk = (MemDisk *)o;
                ++disk->syncWrites;
                if (disk->failSyncWrites)
                    return false;
                disk->Write(offset, p, n);
                return true;
            };
            ops.flushSync = [](void *o) {
                MemDisk *disk = (MemDisk *)o;
                ++disk->syncFlushes;
                if (disk->failSyncFlushes)
                    return false;
                u32 id = disk->nextId++;
                disk->log.push_back({OpKind::Flush, 0, {}, id});
                disk->log.push_back({OpKind::FlushDone, 0, {}, id});
                return true;
            };
            ops.flush = [](void *o) { ((MemDisk *)o)->Issue(OpKind::Flush); };
            ops.marker = [](void *o) { ((MemDisk *)o)->Issue(OpKind::Marker); };
        }
        return ops;
    }

    bool Read(u64 offset, void *buffer, u32 n) {
        ++syncReads;
        if (failReadAfter == 0)
            return false;
        if (failReadAfter > 0)
            --failReadAfter;
        if (offset > bytes.size() || n > bytes.size() - offset)
            return false;
        memcpy(buffer, bytes.data() + offset, n);
        return true;
    }

    void Write(u64 offset, const void *p, u32 n) {
        if (bytes.size() < offset + n)
            bytes.resize(offset + n);
        memcpy(bytes.data() + offset, p, n);
        DiskOp op{OpKind::Write, offset};
        op.data.assign((const u8 *)p, (const u8 *)p + n);
        log.push_back(std::move(op));
    }

    void Issue(OpKind kind) {
        u32 id = nextId++;
        log.push_back({kind, 0, {}, id});
        pending.push_back({kind, id});
    }

    // Completes the oldest pending request; false when none is pending.
    bool CompleteNext() {
        if (pending.empty())
            return false;
        Pending p = pending.front();
        pending.pop_front();
        u32 error = 0;
        if (p.kind == OpKind::Flush && !flushErrors.empty()) {
            error = flushErrors.front();
            flushErrors.pop_front();
        }
        log.push_back({p.kind == OpKind::Flush ? OpKind::FlushDone : OpKind::MarkerDone, 0, {}, p.id, error});
        if (archive)
            archive->ArchiveCommitNotify(p.kind == OpKind::Flush ? NOTIFY_FILE_FLUSH : NOTIFY_FILE_MARKER, error);
        return true;
    }

    void CompleteAll() {
        while (CompleteNext()) {
        }
    }

    // The process dies: requests not yet carried out never complete.
    void Crash() {
        pending.clear();
        archive = nullptr;
    }

    // Cuts the file and flushes; crash images treat both as one step.
    void TruncateDurable(u64 size) {
        bytes.resize(size);
        log.push_back({OpKind::Truncate, size});
        u32 id = nextId++;
        log.push_back({OpKind::Flush, 0, {}, id});
        log.push_back({OpKind::FlushDone, 0, {}, id});
    }

    // Starts a new record from the present contents.
    void Rebase() {
        base = bytes;
        log.clear();
    }
};

// How the writes not covered by a completed flush reach the crash image.
enum class CrashMode { Dropped, Applied, Random };

// The file as a power loss after the first `prefix` records may leave it:
// writes before the issue of the last flush that completed without error
// are on disk; of every later write each 512-byte sector independently
// holds its earlier contents or those after any one of the later writes.
inline Bytes BuildCrashImage(const MemDisk &disk, size_t prefix, CrashMode mode, std::mt19937 *rng) {
    std::map<u32, size_t> flushIssue;
    size_t durable = 0;
    for (size_t i = 0; i < prefix; ++i) {
        const DiskOp &op = disk.log[i];
        if (op.kind == OpKind::Flush)
            flushIssue[op.id] = i;
        else if (op.kind == OpKind::FlushDone && !op.error)
            durable = std::max(durable, flushIssue[op.id]);
        else if (op.kind == OpKind::Truncate) // with its flush, as one step
            durable = std::max(durable, i + 1);
    }

    Bytes image = disk.base;
    for (size_t i = 0; i < durable; ++i) {
        const DiskOp &op = disk.log[i];
        if (op.kind == OpKind::Write) {
            if (image.size() < op.offset + op.data.size())
                image.resize(op.offset + op.data.size());
            memcpy(image.data() + op.offset, op.data.data(), op.data.size());
        } else if (op.kind == OpKind::Truncate) {
            image.resize(op.offset);
        }
    }

    struct Version {
        Bytes sector;
        u64 fileSize;
    };
    std::map<u64, std::vector<Version>> versions;
    Bytes cache = image;
    for (size_t i = durable; i < prefix; ++i) {
        const DiskOp &op = disk.log[i];
        if (op.kind != OpKind::Write || op.data.empty())
            continue;
        if (cache.size() < op.offset + op.data.size())
            cache.resize(op.offset + op.data.size());
        memcpy(cache.data() + op.offset, op.data.data(), op.data.size());
        for (u64 s = op.offset / SECTOR; s <= (op.offset + op.data.size() - 1) / SECTOR; ++s) {
            Version v{Bytes(SECTOR, 0), cache.size()};
            u64 start = s * SECTOR;
            u64 n = std::min<u64>(SECTOR, cache.size() - start);
            memcpy(v.sector.data(), cache.data() + start, n);
            versions[s].push_back(std::move(v));
        }
    }

    for (auto &[s, list] : versions) {
        size_t pick = 0;
        if (mode == CrashMode::Applied)
            pick = list.size();
        else if (mode == CrashMode::Random)
            pick = std::uniform_int_distribution<size_t>(0, list.size())(*rng);
        if (!pick)
            continue;
        const Version &v = list[pick - 1];
        u64 start = s * SECTOR;
        u64 end = std::min<u64>(start + SECTOR, v.fileSize);
        if (image.size() < end)
            image.resize(end);
        memcpy(image.data() + start, v.sector.data(), end - start);
    }
    return image;
}

// ---------------------------------------------------------------------------
// What an archive should hold: file ids grouped by the file they name, and
// each file's streams.

struct Model {
    std::map<u32, u32> idGroup;
    std::map<u32, std::map<u8, Bytes>> groups;
    u32 nextGroup = 1;

    void Write(u32 fileId, u8 stream, const Bytes &data) {
        auto it = idGroup.find(fileId);
        u32 group = it != idGroup.end() ? it->second : (idGroup[fileId] = nextGroup++);
        groups[group][stream] = data;
    }
    void Remove(u32 fileId) {
        auto it = idGroup.find(fileId);
        if (it == idGroup.end())
            return;
        u32 group = it->second;
        idGroup.erase(it);
        for (auto &[id, g] : idGroup) {
            if (g == group)
                return;
        }
        groups.erase(group);
    }
    bool Delete(u32 fileId) {
        bool present = idGroup.count(fileId) != 0;
        Remove(fileId);
        return present;
    }
    bool Link(u32 linkId, u32 existingId) {
        auto it = idGroup.find(existingId);
        if (it == idGroup.end())
            return false;
        if (linkId == existingId)
            return true;
        u32 group = it->second;
        Remove(linkId);
        idGroup[linkId] = group;
        return true;
    }
};

// Reads the stored bytes of an entry from `image`; empty on a bad range or CRC.
inline bool ReadEntry(const Bytes &image, const MftAlloc &alloc, Bytes *out) {
    out->clear();
    if (alloc.offset > image.size() || alloc.size > image.size() - alloc.offset)
        return false;
    out->assign(image.begin() + alloc.offset, image.begin() + alloc.offset + alloc.size);
    return CrcCompute(0, out->data(), alloc.size) == alloc.crc;
}

inline u32 NameCount(const CArchive &archive) {
    u32 names = 0;
    for (u32 b = 0; b < archive.m_hashBuckets.Count(); ++b) {
        for (const ArchiveHashNode *node = archive.m_hashBuckets[b]; node; node = node->nextInBucket)
            ++names;
    }
    return names;
}

// Whether the archive holds exactly the model's files, their bytes read
// from `image` with valid CRCs; `why` says what differs.
inline bool Matches(CArchive &archive, const Bytes &image, const Model &model, std::string *why) {
    if (NameCount(archive) != model.idGroup.size()) {
        *why = "archive has " + std::to_string(NameCount(archive)) + " names, model " +
               std::to_string(model.idGroup.size());
        return false;
    }
    std::map<u32, u32> groupIndex;
    for (const auto &[fileId, group] : model.idGroup) {
        const ArchiveHashNode *node = archive.ArchiveDirFind(fileId);
        if (!node) {
            *why = "file " + std::to_string(fileId) + " missing";
            return false;
        }
        auto [it, added] = groupIndex.emplace(group, node->mftIndex);
        if (it->second != node->mftIndex) {
            *why = "file " + std::to_string(fileId) + " is not linked to its group";
            return false;
        }
        if (!added)
            continue;
        for (const auto &[g, index] : groupIndex) {
            if (g != group && index == node->mftIndex) {
                *why = "file " + std::to_string(fileId) + " linked to another group";
                return false;
            }
        }
        const std::map<u8, Bytes> &streams = model.groups.at(group);
        u32 chain = 0;
        for (u32 index = node->mftIndex; index; index = archive.m_entryArray[index].alloc.nextStream)
            ++chain;
        if (chain != streams.size()) {
            *why = "file " + std::to_string(fileId) + " has " + std::to_string(chain) + " streams, model " +
                   std::to_string(streams.size());
            return false;
        }
        for (const auto &[stream, data] : streams) {
            u32 index = archive.ArchiveFindFile(fileId, stream);
            Bytes stored;
            if (!index || !ReadEntry(image, archive.m_entryArray[index].alloc, &stored) || stored != data) {
                *why = "file " + std::to_string(fileId) + " stream " + std::to_string(stream) + " differs";
                return false;
            }
        }
    }
    return true;
}

// The index invariants: owned ranges disjoint, free and waiting spaces
// disjoint from them and from each other and below the end, free spaces
// merged, both trees alike, reference counts equal to names, every name a
// used first stream, the directory and its free positions consistent, and
// unused entries zero.
inline void CheckInvariants(const CArchive &archive) {
    const u32 blockSize = archive.m_blockSize;
    struct Range {
        u64 offset, end;
        int kind; // 0 owned, 1 free, 2 waiting
    };
    std::vector<Range> ranges;
    const u32 count = archive.m_entryArray.Count();
    for (u32 i = INDEX_HEADER; i < count; ++i) {
        const MftAlloc &a = archive.m_entryArray[i].alloc;
        if (i >= INDEX_FIRST_FILE && !(a.flags & FLAG_ENTRY_USED)) {
            static const MftEntry s_zero = {};
            EXPECT_EQ(0, memcmp(&archive.m_entryArray[i], &s_zero, sizeof(s_zero))) << "unused entry " << i;
            continue;
        }
        if (a.size) {
            EXPECT_EQ(0u, a.offset % blockSize) << "entry " << i;
            ranges.push_back({a.offset, a.offset + MathNextMultiplePow2(a.size, blockSize), 0});
        }
    }

    std::vector<ArchiveSpace> bySize, byOffset;
    auto collect = [](BTree *tree, std::vector<ArchiveSpace> *out) {
        BTreeIter iter;
        iter.BTreeIterInit(tree, true);
        for (void *r = iter.BTreeIterFirst(); r; r = iter.BTreeIterNext())
            out->push_back(*(const ArchiveSpace *)r);
        iter.BTreeIterEnd();
    };
    collect(const_cast<BTree *>(&archive.m_freeBySize), &bySize);
    collect(const_cast<BTree *>(&archive.m_freeByOffset), &byOffset);
    EXPECT_EQ(bySize.size(), byOffset.size());
    for (const ArchiveSpace &s : byOffset) {
        EXPECT_TRUE(std::any_of(bySize.begin(), bySize.end(),
                                [&](const ArchiveSpace &t) { return t.offset == s.offset && t.size == s.size; }));
        EXPECT_LT(s.offset + s.size, archive.m_end + 1) << "free space beyond the end";
        EXPECT_NE(s.offset + s.size, archive.m_end) << "free space at the end was not given back";
        ranges.push_back({s.offset, s.offset + s.size, 1});
    }
    for (size_t i = 1; i < byOffset.size(); ++i)
        EXPECT_LT(byOffset[i - 1].offset + byOffset[i - 1].size, byOffset[i].offset) << "free spaces not merged";
    for (const CList<ArchiveSpaceNode> *list : {&archive.m_pendingList, &archive.m_releasedList}) {
        for (const ArchiveSpaceNode *n = list->Head(); n; n = list->Next(n)) {
            EXPECT_EQ(0u, n->size % blockSize);
            EXPECT_LE(n->offset + n->size, archive.m_end);
            ranges.push_back({n->offset, n->offset + n->size, 2});
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.offset < b.offset; });
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].kind == 0) {
            EXPECT_LE(ranges[i].end, archive.m_end) << "owned range beyond the end";
        }
        if (i) {
            EXPECT_LE(ranges[i - 1].end, ranges[i].offset)
                << "ranges overlap: kinds " << ranges[i - 1].kind << " and " << ranges[i].kind << " at "
                << ranges[i].offset;
        }
    }

    std::map<u32, u32> names;
    u32 nameCount = 0;
    for (u32 b = 0; b < archive.m_hashBuckets.Count(); ++b) {
        for (const ArchiveHashNode *node = archive.m_hashBuckets[b]; node; node = node->nextInBucket) {
            ++nameCount;
            EXPECT_EQ(b, node->fileId & archive.m_hashMask);
            ++names[node->mftIndex];
            ASSERT_LT(node->dirPos, archive.m_dirArray.Count());
            EXPECT_EQ(node->fileId, archive.m_dirArray[node->dirPos].fileId);
            EXPECT_EQ(node->mftIndex, archive.m_dirArray[node->dirPos].mftIndex);
            ASSERT_GE(node->mftIndex, INDEX_FIRST_FILE);
            ASSERT_LT(node->mftIndex, count);
            u8 flags = archive.m_entryArray[node->mftIndex].alloc.flags;
            EXPECT_TRUE((flags & FLAG_ENTRY_USED) && (flags & FLAG_FIRST_STREAM))
                << "name " << node->fileId << " of a non-first entry";
        }
    }
    for (u32 i = 0; i < archive.m_mftArray.Count(); ++i) {
        u32 listed = 0;
        for (const ArchiveHashNode *n = archive.m_mftArray[i].head; n; n = n->nextInMft)
            ++listed;
        EXPECT_EQ(archive.m_mftArray[i].refCount, listed) << "index " << i;
        EXPECT_EQ(archive.m_mftArray[i].refCount, names.count(i) ? names[i] : 0u) << "index " << i;
    }
    for (u32 i = INDEX_FIRST_FILE; i < count; ++i) {
        const MftAlloc &a = archive.m_entryArray[i].alloc;
        if ((a.flags & FLAG_ENTRY_USED) && (a.flags & FLAG_FIRST_STREAM)) {
            EXPECT_TRUE(names.count(i)) << "file at " << i << " has no name";
        }
    }
    u32 usedRecords = 0;
    for (u32 pos = 0; pos < archive.m_dirArray.Count(); ++pos)
        usedRecords += archive.m_dirArray[pos].fileId != FILE_ID_UNUSED;
    EXPECT_EQ(usedRecords, nameCount);
    for (u32 pos : archive.m_dirFreeArray) {
        ASSERT_LT(pos, archive.m_dirArray.Count());
        EXPECT_EQ(FILE_ID_UNUSED, archive.m_dirArray[pos].fileId);
    }
    std::vector<u32> freeEntries(archive.m_freeEntryArray.begin(), archive.m_freeEntryArray.end());
    std::sort(freeEntries.begin(), freeEntries.end());
    EXPECT_TRUE(std::adjacent_find(freeEntries.begin(), freeEntries.end()) == freeEntries.end());
    for (u32 i : freeEntries) {
        ASSERT_LT(i, count);
        EXPECT_GE(i, INDEX_FIRST_FILE);
        EXPECT_FALSE(archive.m_entryArray[i].alloc.flags & FLAG_ENTRY_USED);
    }
}

// ---------------------------------------------------------------------------
// An archive over a MemDisk.

struct Opened {
    bool ok = false;
    ArchiveOpenStatus status = ARCHIVE_OPEN_NOT_ARCHIVE;
    CArchive *archive = nullptr;
};

inline Opened Open(MemDisk *disk, bool writable, ArchiveProgressProc progress = nullptr) {
    Opened o;
    o.ok = ArchiveCreate(disk->bytes.size(), writable, disk->Ops(writable), progress, &o.archive, &o.status);
    disk->archive = o.archive;
    return o;
}

inline void Close(MemDisk *disk, CArchive *archive) {
    disk->CompleteAll();
    disk->archive = nullptr;
    ArchiveDestroy(archive);
}

inline Bytes Pattern(u32 size, u32 seed) {
    Bytes data(size);
    std::mt19937 rng(seed);
    for (u8 &b : data)
        b = (u8)rng();
    return data;
}

inline const ArchiveHeader &HeaderOf(const Bytes &image) {
    return *(const ArchiveHeader *)image.data();
}

inline u32 SequenceOf(const CArchive &archive) {
    return archive.m_entryArray[INDEX_DESCRIPTOR].descriptor.sequence;
}

// The bytes of a new archive after `fill` ran on it and every request
// completed; `model` (optional) receives what `fill` reports.
inline Bytes MakeArchive(const std::function<void(CArchive *, MemDisk *)> &fill) {
    MemDisk disk;
    Opened o = Open(&disk, true);
    EXPECT_TRUE(o.ok);
    disk.CompleteAll();
    fill(o.archive, &disk);
    Close(&disk, o.archive);
    return disk.bytes;
}

inline void Put(Bytes *image, u64 offset, const void *p, size_t n) {
    if (image->size() < offset + n)
        image->resize(offset + n);
    memcpy(image->data() + offset, p, n);
}

// Rewrites the index the header names in place after `change`, with the
// directory's CRC and the MFT checksum made right again.
inline void PatchIndex(Bytes *image, const std::function<void(std::vector<MftEntry> &, std::vector<DirRecord> &)> &change) {
    const ArchiveHeader header = HeaderOf(*image);
    std::vector<MftEntry> entries(header.mftSize / sizeof(MftEntry));
    memcpy(entries.data(), image->data() + header.mftOffset, header.mftSize);
    MftAlloc dirEntry = entries[INDEX_DIRECTORY].alloc;
    std::vector<DirRecord> dir(dirEntry.size / sizeof(DirRecord));
    memcpy(dir.data(), image->data() + dirEntry.offset, dirEntry.size);
    change(entries, dir);
    ASSERT_EQ(dirEntry.size, dir.size() * sizeof(DirRecord));
    ASSERT_EQ(header.mftSize, entries.size() * sizeof(MftEntry));
    Put(image, dirEntry.offset, dir.data(), dirEntry.size);
    entries[INDEX_DIRECTORY].alloc.crc = CrcCompute(0, dir.data(), dirEntry.size);
    entries[INDEX_MFT].alloc.crc = ArchiveMftChecksum(entries.data(), (u32)entries.size());
    Put(image, header.mftOffset, entries.data(), header.mftSize);
}

inline void SetHeader(Bytes *image, const std::function<void(ArchiveHeader *)> &change) {
    ArchiveHeader header = HeaderOf(*image);
    change(&header);
    Put(image, 0, &header, sizeof(header));
}

// Spoils every MFT descriptor in the image except those at `keep`, so that
// only those indexes can be found.
inline void KeepOnlyIndexes(Bytes *image, std::vector<u64> keep) {
    for (u64 pos = 0; pos + sizeof(MftEntry) <= image->size(); pos += SECTOR) {
        if (ArchiveIsMftDescriptor(image->data() + pos) && std::find(keep.begin(), keep.end(), pos) == keep.end())
            (*image)[pos] ^= 0xFF;
    }
}

// Collects log lines while alive.
class LogCapture {
public:
    LogCapture() {
        s_lines().clear();
        LogHandlerAdd(Handler);
    }
    ~LogCapture() { LogHandlerRemove(Handler); }
    bool Has(const std::string &text) const {
        for (const std::string &line : s_lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    const std::vector<std::string> &Lines() const { return s_lines(); }

private:
    static std::vector<std::string> &s_lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Handler(int, const char16_t *text) {
        std::string narrow;
        for (const char16_t *p = text; *p; ++p)
            narrow += (char)*p;
        s_lines().push_back(narrow);
    }
};

} // namespace archive_test
