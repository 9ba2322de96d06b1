// The in-memory index of one data archive: the master file table, the
// directory of file ids and their links, the free space, and the commit that
// writes a new index without ever overwriting the one the header names.
//
// The index performs no input or output of its own: its owner hands it an
// ArchiveOps record and calls every operation under the archive lock, and
// the completions of its flushes and markers come back through
// ArchiveCommitNotify under the same lock. Nothing here locks.
//
// Crash safety rests on three rules: a stream's new bytes always go to space
// that no committed index refers to; the header names a new MFT only after
// that MFT, its directory and the streams written before it have been
// flushed; and space the previous index used becomes reusable only after the
// header naming its successor has been flushed.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/btree.h"
#include "base/rtl/exe/exeformat.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"

// Completion codes of the requests the index issues.
enum : u32 {
    NOTIFY_FILE_FLUSH = 0,
    NOTIFY_FILE_MARKER = 2,
};

// The file operations the index is given by its owner. Writes copy the bytes
// they are handed (or keep a reference to the active stream's buffer when
// the bytes are that buffer's data), so the index may change its tables as
// soon as a write is issued. A write failure must surface as an error in the
// completion of the next flush. An archive opened read-only has no flush,
// marker or writes.
struct ArchiveOps {
    void *object;
    // Asynchronous flush of everything written before it; completes with
    // NOTIFY_FILE_FLUSH.
    void (*flush)(void *object);
    // Notification-only request; completes with NOTIFY_FILE_MARKER once all
    // earlier requests of the file are done.
    void (*marker)(void *object);
    // Asynchronous read of stored bytes into the buffer of the stream being
    // opened (`fileBuffer` is whatever the caller of ArchiveReadStream gave).
    void (*readActive)(void *object, void *fileBuffer, u64 offset, u32 bytes);
    // Synchronous read; false unless all `bytes` bytes were read.
    bool (*readSync)(void *object, u64 offset, void *buffer, u32 bytes);
    // Asynchronous write; no completion of its own.
    void (*write)(void *object, u64 offset, const void *bytes, u32 count);
    // Synchronous write; false unless all bytes were written.
    bool (*writeSync)(void *object, u64 offset, const void *bytes, u32 count);
    // Synchronous flush of everything written before it; false when it or
    // an earlier write failed.
    bool (*flushSync)(void *object);
};

// Called during repair with the work done so far out of the total.
typedef void (*ArchiveProgressProc)(u32 progressNumer, u32 progressDenom);

// One stream of a listed file (24 bytes, as the archive copy reads them).
struct ArchiveFileListRecord {
    u64 offset;     // of the stored bytes
    u32 bytes;      // the entry's size plus its extraBytes (used for progress totals only)
    u8 stream;
    u8 copyFlags;   // bit 0 copy, bit 1 last stream of its file
    u16 zero;
    u32 lowFileId;  // lowest file id linked to the file
    u32 highFileId; // highest file id linked to it
};
static_assert(sizeof(ArchiveFileListRecord) == 24);

// A free space; sizes are whole blocks.
struct ArchiveSpace {
    u64 offset;
    u64 size;
};

// A freed space waiting until it may be reused.
struct ArchiveSpaceNode {
    CLink link;
    u64 offset;
    u64 size;
};

// A directory name: a file id, the position of its record and the MFT index
// it names; chained in its hash bucket and among the names of its index.
struct ArchiveHashNode {
    u32 fileId;
    u32 dirPos;
    u32 mftIndex;
    ArchiveHashNode *nextInBucket; // also links idle nodes
    ArchiveHashNode *prevInMft;
    ArchiveHashNode *nextInMft;
};

// Names of one MFT index.
struct ArchiveMftRecord {
    ArchiveHashNode *head;
    u32 refCount; // number of file ids naming the index
};

// Hash nodes are allocated in blocks of this many.
constexpr u32 ARCHIVE_HASH_NODE_BLOCK = 512;
// Spare space records kept for reuse.
constexpr u32 ARCHIVE_MAX_SPARE_SPACES = 16;
// Work buffer of the repair: the file is scanned and checked a megabyte at a time.
constexpr u32 ARCHIVE_REPAIR_BUFFER_SIZE = 0x100000;

// Outcome of building an index from a file.
enum ArchiveOpenStatus : u32 {
    ARCHIVE_OPEN_LOADED = 0,    // the index was loaded (and repaired when needed)
    ARCHIVE_OPEN_CREATED,       // a new, empty archive was started
    ARCHIVE_OPEN_EMPTY,         // the file holds nothing (read-only opens fail with this)
    ARCHIVE_OPEN_NOT_ARCHIVE,   // the file is not this program's archive; left untouched
    ARCHIVE_OPEN_DAMAGED,       // an archive header without any intact index; left untouched
    ARCHIVE_OPEN_READ_FAILED,   // a read failed; nothing was changed
    ARCHIVE_OPEN_WRITE_FAILED,  // starting a new archive failed
};

// The header copy the index last wrote.
struct ArchiveContext {
    ArchiveHeader m_header;
    ArchiveHeader &GetHeader() { return m_header; }
    const ArchiveHeader &GetHeader() const { return m_header; }
};

class CArchive {
public:
    static constexpr u32 SIGNATURE = MftDescriptor::SIGNATURE;

    enum : u32 {
        STATE_READY = 0,         // no commit in flight
        STATE_WAIT_FLUSH = 1,    // new index written, waiting for its flush
        STATE_WAIT_MARKER = 2,   // header written, waiting for its flush and the marker
    };

    CArchive(const ArchiveOps &ops, bool writable);
    ~CArchive();
    CArchive(const CArchive &) = delete;
    CArchive &operator=(const CArchive &) = delete;

    // ---- Files and streams
    // MFT index of the stream of the file, or 0.
    u32 ArchiveFindFile(u32 fileId, u8 stream);
    // As ArchiveFindFile, with the entry's stored size and trailer bytes.
    u32 ArchiveOpenStream(u32 fileId, u8 stream, u32 *size, u32 *extraBytes);
    // Puts the entry's crc in `*crc`, then reads its stored bytes through
    // the read-into-active-file operation (non-empty entries only).
    void ArchiveReadStream(u32 mftIndex, void *fileBuffer, u32 *crc);
    // Stores a stream's bytes (`extraBytes` of them trailer) in new space and
    // writes them; commits when idle with auto-commit on. Returns the
    // stream's MFT index.
    u32 ArchiveWriteStream(u32 fileId, u8 stream, const void *bytes, u32 size, u32 extraBytes);
    // False when the id is not in the directory.
    bool ArchiveDeleteFile(u32 fileId);
    // Makes `linkFileId` a second name of the file of `existingFileId`.
    bool ArchiveLinkFile(u32 linkFileId, u32 existingFileId);
    // The smallest and largest id naming the same file; false (0, 0) when
    // the id is missing.
    bool ArchiveGetLinkRange(u32 fileId, u32 *lowFileId, u32 *highFileId);
    // Appends one record per stream of every file.
    void ArchiveListFiles(CArray<ArchiveFileListRecord> *files);

    // ---- Commit
    void ArchiveSetAutoCommitFlag(bool on);
    // Asks the next open to verify every stream.
    void ArchiveMarkRepair();
    // Completion of a flush or marker the index issued; `error` is 0 on success.
    void ArchiveCommitNotify(u32 code, u32 error);
    // Error of the last commit that failed (its flush reported one), or 0
    // once a later commit completed.
    u32 ArchiveGetCommitError() const { return m_commitError; }

    // ---- Opening (exeopen.cpp)
    ArchiveOpenStatus ArchiveLoad(u64 fileSize, ArchiveProgressProc progress);
    ArchiveOpenStatus ArchiveStartNew();

    // ---- Implementation; public for the owner's diagnostics and the tests.
    void ArchiveBeginModify();
    void ArchiveCommit();
    void ArchiveWriteHeader();
    void ArchiveCommitFailed(u32 error);

    u64 ArchiveAllocSpace(u32 mftIndex, u32 size, u32 extraBytes, u32 crc);
    void ArchiveFreeSpace(u64 offset, u64 size);
    void ArchiveReleaseFreeSpace();
    void ArchiveInsertFreeSpace(const ArchiveSpace &space);
    void ArchiveRemoveFreeSpace(const ArchiveSpace &space);
    const ArchiveSpace *ArchiveFindFit(u64 size) const;
    const ArchiveSpace *ArchiveFindFreeBefore(u64 offset) const;
    const ArchiveSpace *ArchiveFindFreeFrom(u64 offset) const;
    ArchiveSpaceNode *ArchiveNewSpaceNode();
    void ArchiveFreeSpaceNode(ArchiveSpaceNode *node);
    void ArchiveClearSpace();

    u32 ArchiveAddStream(u32 firstMftIndex, u8 stream);
    void ArchiveDeleteChain(u32 firstMftIndex);
    void ArchiveDeleteEntry(u32 mftIndex);
    u32 ArchiveFindStream(u32 firstMftIndex, u8 stream);

    ArchiveHashNode *ArchiveDirFind(u32 fileId) const;
    void ArchiveDirAdd(u32 fileId, u32 mftIndex);
    bool ArchiveDirInsert(u32 fileId, u32 dirPos, u32 mftIndex);
    u32 ArchiveDirRemove(ArchiveHashNode *node);
    void ArchiveDirRemoveIndex(u32 mftIndex);
    void ArchiveDirReset();
    void ArchiveHashRebuild();
    void ArchiveHashFree();
    void ArchiveMftReserve(u32 mftIndex);
    u32 ArchiveDirRemoveTemporaryIds();

    // Loading (exeopen.cpp)
    bool ArchiveLoadMft(u64 offset, u64 size, u64 fileSize, u32 *sequence);
    bool ArchiveLoadDirectory(u64 offset, u32 size, u32 crc);
    bool ArchiveLoadIndex(u64 offset, u64 size, u64 fileSize, u32 *sequence);
    bool ArchiveRebuildFreeSpace(u64 fileSize);
    void ArchiveReconcile();
    bool ArchiveRead(u64 offset, void *buffer, u32 bytes);
    bool ArchiveScan(u64 fileSize, u8 *buffer, u32 *progressNumer, u32 progressDenom, u32 progressDenomForScanMft,
                     ArchiveProgressProc progress, bool *fileIsBlank);
    bool ArchiveCheckStreams(u64 fileSize, u8 *buffer, u32 *progressNumer, u32 progressDenom,
                             u32 progressDenomForScanMft, u32 progressDenomForScanFiles,
                             ArchiveProgressProc progress);
    void ArchiveResetIndex();
    void ArchiveMarkReserved(u32 index);

    ArchiveOps m_ops;
    bool m_writable;
    ArchiveContext m_context;     // header as last written
    u32 m_blockSize;
    CArray<MftEntry> m_entryArray; // the MFT as on disk; entry 0 is the descriptor
    CArray<u32> m_freeEntryArray;  // unused entries from 16 up, last in first out

    CArray<DirRecord> m_dirArray;  // the directory as on disk
    CArray<u32> m_dirFreeArray;    // positions of free records, last in first out
    CArray<ArchiveHashNode *> m_hashBuckets;
    u32 m_hashMask;
    CArray<ArchiveHashNode *> m_hashBlocks; // node storage, ARCHIVE_HASH_NODE_BLOCK nodes each
    ArchiveHashNode *m_hashUnusedList;
    CArray<ArchiveMftRecord> m_mftArray;

    BTree m_freeBySize;   // free spaces by (size, offset)
    BTree m_freeByOffset; // the same spaces by (offset, size)
    u64 m_end;            // end of the last owned range
    CList<ArchiveSpaceNode> m_pendingList;  // freed since the last commit began
    CList<ArchiveSpaceNode> m_releasedList; // freed before the commit in flight began
    CList<ArchiveSpaceNode> m_spareList;
    u32 m_spareCount;

    bool m_dirty;
    u32 m_writeState;
    bool m_autoCommit;
    u32 m_commitError;
    bool m_readFailed;     // a synchronous read failed while loading
    u64 m_commitMftOffset; // the MFT the header named when the commit in flight began
    u32 m_commitMftSize;
    u32 m_flightError;     // error reported by a flush of the commit in flight
};

// Frees the index; returns the end of the last owned range, to which a
// modified archive's file is cut.
u64 ArchiveDestroy(CArchive *archive);
