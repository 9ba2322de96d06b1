// Opening an archive: loading and validating its index, repairing a damaged
// one, and starting a new one.
#include "base/rtl/exe/exeopen.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/crc.h"
#include "base/rtl/log.h"

// Larger files are not archives; the bound keeps every progress count of
// the repair within 32 bits.
constexpr u64 ARCHIVE_MAX_FILE_SIZE = 1ull << 50;

static bool ArchiveIsZero(const u8 *bytes, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

bool CArchive::ArchiveRead(u64 offset, void *buffer, u32 bytes) {
    if (!bytes)
        return true;
    if (m_ops.readSync(m_ops.object, offset, buffer, bytes))
        return true;
    m_readFailed = true;
    return false;
}

void CArchive::ArchiveResetIndex() {
    ArrayClear(m_entryArray);
    ArrayClear(m_freeEntryArray);
    ArchiveDirReset();
    ArchiveClearSpace();
}

void CArchive::ArchiveMarkReserved(u32 index) {
    ASSERT(index != INDEX_DESCRIPTOR);
    ASSERT(index < INDEX_FIRST_FILE);
    MftEntry &entry = m_entryArray[index];
    ASSERT(!(entry.alloc.flags & FLAG_ENTRY_USED));
    ASSERT(!entry.alloc.size);
    entry.alloc.flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
}

// Rebuilds the free space from the owned ranges of the MFT; false when two
// ranges overlap. In a writable archive the gaps and the file's tail are
// not reused before the first commit completes: until then the header on
// disk may still name an older index that lies there.
bool CArchive::ArchiveRebuildFreeSpace(u64 fileSize) {
    u32 blockSize = m_blockSize;
    ASSERT(blockSize);
    ASSERT(MathIsPow2(blockSize));
    ArchiveClearSpace();

    BTree owned;
    owned.BTreeInit(
        [](const void *a, const void *b, void *) -> int {
            u64 x = ((const ArchiveSpace *)a)->offset, y = ((const ArchiveSpace *)b)->offset;
            return x < y ? -1 : x > y ? 1 : 0;
        },
        sizeof(ArchiveSpace));
    for (u32 index = INDEX_HEADER; index < m_entryArray.Count(); ++index) {
        const MftAlloc &alloc = m_entryArray[index].alloc;
        if (alloc.size) {
            ArchiveSpace space = {alloc.offset, alloc.size};
            owned.BTreeInsert(&space);
        }
    }

    CList<ArchiveSpaceNode> &gapList = m_writable ? m_pendingList : m_releasedList;
    bool result = true;
    u64 end = 0;
    BTreeIter iter;
    iter.BTreeIterInit(&owned, true);
    for (const ArchiveSpace *space = (const ArchiveSpace *)iter.BTreeIterFirst(); space;
         space = (const ArchiveSpace *)iter.BTreeIterNext()) {
        if (space->offset < end || !ArchiveRangeInFile(space->offset, space->size, fileSize)) {
            result = false;
            break;
        }
        u64 gap = space->offset - end;
        if (gap) {
            ASSERT(!(gap & (blockSize - 1)));
            ArchiveSpaceNode *node = ArchiveNewSpaceNode();
            node->offset = end;
            node->size = gap;
            gapList.ListAddTail(node);
        }
        end = space->offset + MathNextMultiplePow2(space->size, blockSize);
    }
    iter.BTreeIterEnd();

    m_end = end;
    if (result && m_writable && fileSize > end) {
        u64 fileEnd = MathNextMultiplePow2(fileSize, blockSize);
        ArchiveSpaceNode *node = ArchiveNewSpaceNode();
        node->offset = end;
        node->size = fileEnd - end;
        m_pendingList.ListAddTail(node);
        m_end = fileEnd;
    }
    ArchiveReleaseFreeSpace();
    return result;
}

bool CArchive::ArchiveLoadMft(u64 offset, u64 size, u64 fileSize, u32 *sequence) {
    constexpr u32 offsetToFirstFile = INDEX_FIRST_FILE * sizeof(MftEntry);
    if (size % sizeof(MftEntry) || size < offsetToFirstFile || size > ARCHIVE_MAX_INDEX_BYTES ||
        !ArchiveRangeInFile(offset, size, fileSize))
        return false;
    u32 count = (u32)(size / sizeof(MftEntry));

    // The first entries decide whether the rest is worth reading.
    ArraySetCount(m_entryArray, INDEX_FIRST_FILE);
    if (!ArchiveRead(offset, m_entryArray.m_data, offsetToFirstFile))
        return false;
    const MftDescriptor &descriptor = m_entryArray[INDEX_DESCRIPTOR].descriptor;
    if (descriptor.signature != SIGNATURE || descriptor.zero || descriptor.entryCount != count ||
        m_entryArray[INDEX_MFT].alloc.offset != offset || m_entryArray[INDEX_MFT].alloc.size != size)
        return false;
    if (count > INDEX_FIRST_FILE) {
        ArraySetCount(m_entryArray, count);
        if (!ArchiveRead(offset + offsetToFirstFile, m_entryArray.m_data + INDEX_FIRST_FILE,
                         (u32)size - offsetToFirstFile))
            return false;
    }
    if (!ArchiveMftValidate(m_entryArray.m_data, count, offset, fileSize, m_blockSize))
        return false;
    *sequence = m_entryArray[INDEX_DESCRIPTOR].descriptor.sequence;

    ArrayClear(m_freeEntryArray);
    for (u32 index = INDEX_FIRST_FILE; index < count; ++index) {
        if (!(m_entryArray[index].alloc.flags & FLAG_ENTRY_USED))
            ArrayAdd(m_freeEntryArray, index);
    }
    return ArchiveRebuildFreeSpace(fileSize);
}

// Removes names without files and files without names.
void CArchive::ArchiveReconcile() {
    for (u32 mftIndex = INDEX_HEADER;
         mftIndex < m_entryArray.Count() || mftIndex < m_mftArray.Count(); ++mftIndex) {
        bool named = mftIndex < m_mftArray.Count() && m_mftArray[mftIndex].refCount;
        bool first = false;
        if (mftIndex >= INDEX_FIRST_FILE && mftIndex < m_entryArray.Count()) {
            u8 flags = m_entryArray[mftIndex].alloc.flags;
            first = (flags & FLAG_ENTRY_USED) && (flags & FLAG_FIRST_STREAM);
        }
        if (named && !first) {
            LogMsg(2, "Entry %u exists in directory but not mft", mftIndex);
            ArchiveDirRemoveIndex(mftIndex);
        } else if (first && !named) {
            LogMsg(2, "Entry %u exists in mft but not directory", mftIndex);
            ArchiveDeleteChain(mftIndex);
        }
    }
}

bool CArchive::ArchiveLoadDirectory(u64 offset, u32 size, u32 crc) {
    ArchiveDirReset();
    if (size % sizeof(DirRecord) || size > ARCHIVE_MAX_INDEX_BYTES)
        return false;
    u32 count = size / (u32)sizeof(DirRecord);
    ArraySetCount(m_dirArray, count);
    if (!ArchiveRead(offset, m_dirArray.m_data, size))
        return false;
    if (CrcCompute(0, m_dirArray.m_data, size) != crc)
        return false;

    // Names of indexes beyond the table cannot name a file; they are dropped
    // here so that no index from disk sizes the per-index records.
    u32 entryCount = m_entryArray.Count();
    u32 maxMftIndex = 0;
    for (u32 pos = 0; pos < count; ++pos) {
        DirRecord &record = m_dirArray[pos];
        if (record.fileId == FILE_ID_UNUSED) {
            ArrayAdd(m_dirFreeArray, pos);
        } else if ((i32)record.mftIndex > 0) {
            if (record.mftIndex >= entryCount) {
                LogMsg(2, "Entry %u exists in directory but not mft", record.mftIndex);
                record = {FILE_ID_UNUSED, 0};
                ArrayAdd(m_dirFreeArray, pos);
            } else if (record.mftIndex > maxMftIndex) {
                maxMftIndex = record.mftIndex;
            }
        }
    }
    if (maxMftIndex)
        ArchiveMftReserve(maxMftIndex);

    ArchiveHashRebuild();
    for (u32 pos = 0; pos < count; ++pos) {
        const DirRecord &record = m_dirArray[pos];
        if (record.fileId != FILE_ID_UNUSED && (i32)record.mftIndex > 0 &&
            !ArchiveDirInsert(record.fileId, pos, record.mftIndex))
            return false; // a file id named twice
    }
    ArchiveReconcile();
    return true;
}

// Loads the MFT at `offset` and, when it holds files, its directory.
bool CArchive::ArchiveLoadIndex(u64 offset, u64 size, u64 fileSize, u32 *sequence) {
    if (!ArchiveLoadMft(offset, size, fileSize, sequence))
        return false;
    bool inUse = false;
    for (u32 index = INDEX_FIRST_FILE; index < m_entryArray.Count() && !inUse; ++index)
        inUse = (m_entryArray[index].alloc.flags & FLAG_ENTRY_USED) != 0;
    if (!inUse) {
        ArchiveDirReset();
        return true;
    }
    const MftAlloc &dir = m_entryArray[INDEX_DIRECTORY].alloc;
    if (!dir.size || dir.extraBytes)
        return false;
    return ArchiveLoadDirectory(dir.offset, dir.size, dir.crc);
}

// Searches the file for the newest intact index and loads it. False when
// there is none (or a read failed). `*fileIsBlank` tells whether every byte
// of the file was zero.
bool CArchive::ArchiveScan(u64 fileSize, u8 *buffer, u32 *progressNumer, u32 progressDenom,
                           u32 progressDenomForScanMft, ArchiveProgressProc progress, bool *fileIsBlank) {
    bool found = false;
    bool lastLoadedIsKept = false;
    u64 keptOffset = 0, keptSize = 0;
    u32 keptSequence = 0;
    *fileIsBlank = true;

    for (u64 pieceOffset = 0; pieceOffset < fileSize; pieceOffset += ARCHIVE_REPAIR_BUFFER_SIZE) {
        ASSERT(*progressNumer < progressDenomForScanMft);
        if (progress)
            progress(*progressNumer, progressDenom);
        ++*progressNumer;

        u64 left = fileSize - pieceOffset;
        u32 piece = left < ARCHIVE_REPAIR_BUFFER_SIZE ? (u32)left : ARCHIVE_REPAIR_BUFFER_SIZE;
        if (!ArchiveRead(pieceOffset, buffer, piece))
            return false;
        if (*fileIsBlank && !ArchiveIsZero(buffer, piece))
            *fileIsBlank = false;

        for (u32 pos = 0; piece >= sizeof(MftEntry) && pos <= piece - sizeof(MftEntry); pos += m_blockSize) {
            if (!ArchiveIsMftDescriptor(buffer + pos))
                continue;
            MftDescriptor descriptor;
            memcpy(&descriptor, buffer + pos, sizeof(descriptor));
            u64 offset = pieceOffset + pos;
            u64 size = (u64)descriptor.entryCount * sizeof(MftEntry);
            u32 sequence = 0;
            bool usable = ArchiveLoadIndex(offset, size, fileSize, &sequence);
            if (m_readFailed)
                return false;
            lastLoadedIsKept = false;
            if (usable && (!found || ArchiveSequenceIsNewer(sequence, keptSequence))) {
                found = true;
                lastLoadedIsKept = true;
                keptOffset = offset;
                keptSize = size;
                keptSequence = sequence;
            }
        }
    }
    ASSERT(*progressNumer == progressDenomForScanMft);

    if (found && !lastLoadedIsKept) {
        u32 sequence;
        found = ArchiveLoadIndex(keptOffset, keptSize, fileSize, &sequence); // ArchiveReload
    }
    return found;
}

// Verifies every stream against its CRC; a file with a damaged stream is
// dropped whole, with all its names.
bool CArchive::ArchiveCheckStreams(u64 fileSize, u8 *buffer, u32 *progressNumer, u32 progressDenom,
                                   u32 progressDenomForScanMft, u32 progressDenomForScanFiles,
                                   ArchiveProgressProc progress) {
    u32 count = m_entryArray.Count();
    u32 steps = 0;
    for (u32 index = INDEX_FIRST_FILE; index < m_entryArray.Count(); ++index) {
        MftAlloc alloc = m_entryArray[index].alloc;
        if (!(alloc.flags & FLAG_ENTRY_USED))
            continue;

        u64 passed = ((u64)index << 16) / count;
        u64 reported = ((u64)steps << 16) / progressDenomForScanFiles;
        if (passed >= reported) {
            ASSERT(*progressNumer < progressDenomForScanMft + progressDenomForScanFiles);
            if (progress)
                progress(*progressNumer, progressDenom);
            ++*progressNumer;
            ++steps;
        }

        u32 crc = 0;
        if (alloc.size && ArchiveRangeInFile(alloc.offset, alloc.size, fileSize)) {
            for (u32 done = 0; done < alloc.size;) {
                u32 piece = alloc.size - done < ARCHIVE_REPAIR_BUFFER_SIZE ? alloc.size - done
                                                                           : ARCHIVE_REPAIR_BUFFER_SIZE;
                if (!ArchiveRead(alloc.offset + done, buffer, piece))
                    return false;
                crc = CrcCompute(crc, buffer, piece);
                done += piece;
            }
        }
        if (crc == alloc.crc)
            continue;

        // Find the file the entry belongs to.
        u32 head = index;
        while (head && !(m_entryArray[head].alloc.flags & FLAG_FIRST_STREAM)) {
            u32 prev = 0;
            for (u32 scan = INDEX_FIRST_FILE; scan < m_entryArray.Count(); ++scan) {
                const MftAlloc &other = m_entryArray[scan].alloc;
                if ((other.flags & FLAG_ENTRY_USED) && other.nextStream == head) {
                    prev = scan;
                    break;
                }
            }
            head = prev;
        }
        if (!head) {
            ArchiveDeleteEntry(index);
            continue;
        }
        LogMsg(2, "Dropping damaged file at entry %u", head);
        ArchiveDeleteChain(head);
        if (head < m_mftArray.Count() && m_mftArray[head].refCount)
            ArchiveDirRemoveIndex(head);
    }
    return true;
}

// Repair: with `scan`, search the file for the newest intact index; then
// verify every stream. Returns ARCHIVE_OPEN_LOADED, ARCHIVE_OPEN_DAMAGED when
// no index was found (with `*fileIsBlank`), or ARCHIVE_OPEN_READ_FAILED.
static ArchiveOpenStatus ArchiveRepairIndex(CArchive *archive, u64 fileSize, bool scan,
                                            ArchiveProgressProc progress, bool *fileIsBlank) {
    LogMsg(1, "Repairing corrupt archive");
    u32 bufferSize = ARCHIVE_REPAIR_BUFFER_SIZE;
    u32 blockSize = archive->m_blockSize;
    // A file smaller than the buffer is read in one piece of its own size.
    if (fileSize < bufferSize)
        bufferSize = (u32)((fileSize + blockSize - 1) / blockSize * blockSize);
    ASSERT(!(bufferSize % blockSize) && bufferSize <= ARCHIVE_REPAIR_BUFFER_SIZE);
    u8 *buffer = (u8 *)MEM_ALLOC(bufferSize, 0);

    u32 megabytes = (u32)((fileSize + bufferSize - 1) / bufferSize);
    u32 progressDenomForScanMft = scan ? megabytes : 0;
    u32 progressDenomForScanFiles = megabytes < 10 ? 10 : megabytes;
    u32 progressDenom = progressDenomForScanMft + progressDenomForScanFiles;
    u32 progressNumer = 0;

    ArchiveOpenStatus status = ARCHIVE_OPEN_LOADED;
    *fileIsBlank = false;
    if (scan && !archive->ArchiveScan(fileSize, buffer, &progressNumer, progressDenom, progressDenomForScanMft,
                                      progress, fileIsBlank)) {
        status = archive->m_readFailed ? ARCHIVE_OPEN_READ_FAILED : ARCHIVE_OPEN_DAMAGED;
    } else if (!archive->ArchiveCheckStreams(fileSize, buffer, &progressNumer, progressDenom,
                                             progressDenomForScanMft, progressDenomForScanFiles, progress)) {
        status = ARCHIVE_OPEN_READ_FAILED;
    } else {
        ASSERT(progressNumer <= progressDenom);
        if (progress)
            progress(progressDenom, progressDenom);
    }
    MEM_FREE(buffer);
    return status;
}

ArchiveOpenStatus CArchive::ArchiveLoad(u64 fileSize, ArchiveProgressProc progress) {
    if (fileSize < ARCHIVE_HEADER_SIZE || fileSize > ARCHIVE_MAX_FILE_SIZE)
        return ARCHIVE_OPEN_NOT_ARCHIVE;

    ArchiveHeader header;
    if (!ArchiveRead(0, &header, sizeof(header)))
        return ARCHIVE_OPEN_READ_FAILED;

    ArchiveHeader &copy = m_context.GetHeader();
    bool headerValid = ArchiveHeaderIsValid(header);
    bool repair = true;
    bool scan = true;
    if (headerValid) {
        m_blockSize = header.blockSize;
        copy = header;
        copy.flags &= ~(HEADER_FLAG_MODIFYING | HEADER_FLAG_REPAIR);
        bool needRepair = !ArchiveRangeInFile(header.mftOffset, header.mftSize, fileSize) ||
                          (header.flags & HEADER_FLAG_REPAIR);
        if (header.mftSize) {
            u32 sequence;
            bool usable = ArchiveLoadIndex(header.mftOffset, header.mftSize, fileSize, &sequence);
            if (m_readFailed)
                return ARCHIVE_OPEN_READ_FAILED;
            repair = !usable || needRepair;
            scan = !usable;
        }
    } else {
        // A header that is ours but damaged, or one that never reached the
        // disk, does not make the file a stranger: its index may be intact.
        bool blank = ArchiveHeaderIsBlank(header);
        if (header.signature != ArchiveSignature() && !blank) {
            m_blockSize = ARCHIVE_DEFAULT_BLOCK_SIZE;
            return ARCHIVE_OPEN_NOT_ARCHIVE;
        }
        LogMsg(2, "Archive header is damaged");
        m_blockSize = ArchiveBlockSizeIsValid(header.blockSize) ? header.blockSize : ARCHIVE_DEFAULT_BLOCK_SIZE;
        ArchiveHeaderInit(&copy, m_blockSize);
    }

    if (repair) {
        bool fileIsBlank = false;
        ArchiveOpenStatus status = ArchiveRepairIndex(this, fileSize, scan, progress, &fileIsBlank);
        if (status == ARCHIVE_OPEN_DAMAGED) {
            // No index anywhere. An archive whose first commit never completed
            // and a file of zero bytes hold nothing that could be lost.
            if ((headerValid && !header.mftSize) || (!headerValid && fileIsBlank))
                return ARCHIVE_OPEN_EMPTY;
            if (!headerValid && header.signature != ArchiveSignature())
                return ARCHIVE_OPEN_NOT_ARCHIVE;
        }
        if (status != ARCHIVE_OPEN_LOADED)
            return status;
    }

    // The header keeps naming what it named: an index the scan found may
    // not be on the disk yet (its file was left by a process that died), and
    // the header may name only flushed indexes. The repair commit names the
    // index once it has been flushed. A header written anew names none.
    bool purged = ArchiveDirRemoveTemporaryIds() != 0;

    if (m_writable) {
        if (!headerValid && !m_ops.writeSync(m_ops.object, 0, &copy, sizeof(copy)))
            return ARCHIVE_OPEN_WRITE_FAILED;
        if (repair || purged) {
            ASSERT(!m_dirty);
            ArchiveBeginModify();
            ASSERT(m_writeState == STATE_READY);
            ArchiveCommit();
        }
    }
    return ARCHIVE_OPEN_LOADED;
}

ArchiveOpenStatus CArchive::ArchiveStartNew() {
    ArchiveResetIndex();
    m_blockSize = ARCHIVE_DEFAULT_BLOCK_SIZE;

    ArraySetCount(m_entryArray, INDEX_FIRST_FILE);
    memset(m_entryArray.m_data, 0, m_entryArray.Bytes());
    MftDescriptor &descriptor = m_entryArray[INDEX_DESCRIPTOR].descriptor;
    descriptor.signature = SIGNATURE;
    descriptor.entryCount = INDEX_FIRST_FILE;
    ArchiveMarkReserved(INDEX_HEADER);
    ArchiveMarkReserved(INDEX_MFT);
    ArchiveMarkReserved(INDEX_DIRECTORY);

    bool result = ArchiveRebuildFreeSpace(0);
    ASSERT(result);

    ArchiveHeader &header = m_context.GetHeader();
    ArchiveHeaderInit(&header, m_blockSize);
    header.flags = HEADER_FLAG_MODIFYING;
    u64 offset = ArchiveAllocSpace(INDEX_HEADER, ARCHIVE_HEADER_SIZE, 0, 0);
    ASSERT(!offset);
    // The header is on the disk before anything else is written: a crash
    // must never leave stray data behind a blank header, which would make the
    // file look like a stranger's.
    if (!m_ops.writeSync(m_ops.object, 0, &header, sizeof(header)) || !m_ops.flushSync(m_ops.object))
        return ARCHIVE_OPEN_WRITE_FAILED;

    ArchiveDirReset();
    m_dirty = true;
    ASSERT(m_writeState == STATE_READY);
    ArchiveCommit();
    return ARCHIVE_OPEN_CREATED;
}

bool ArchiveCreate(u64 fileSize, bool writable, const ArchiveOps &ops, ArchiveProgressProc progress,
                   CArchive **archive, ArchiveOpenStatus *status) {
    ASSERT(archive);
    ASSERT(status);
    CArchive *created = new (MEM_ALLOC(sizeof(CArchive), 0)) CArchive(ops, writable);

    ArchiveOpenStatus result = fileSize ? created->ArchiveLoad(fileSize, progress) : ARCHIVE_OPEN_EMPTY;
    if (result == ARCHIVE_OPEN_EMPTY && writable) {
        if (fileSize)
            LogMsg(1, "Archive holds no index; starting a new one");
        result = created->ArchiveStartNew();
    } else if (result == ARCHIVE_OPEN_NOT_ARCHIVE || result == ARCHIVE_OPEN_DAMAGED) {
        LogMsg(2, result == ARCHIVE_OPEN_DAMAGED ? "Archive has no intact index" : "File is not an archive");
    }

    *status = result;
    if (result == ARCHIVE_OPEN_LOADED || result == ARCHIVE_OPEN_CREATED) {
        *archive = created;
        return true;
    }
    ArchiveDestroy(created);
    *archive = nullptr;
    return false;
}
