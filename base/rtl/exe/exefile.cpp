// Archive streams and disk files over the operating system's asynchronous
// file requests.
#include "base/rtl/exe/exefile.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/compress/cmpapi.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/w9x/w9xfile.h"
#include "base/os/win32/osansi.h"
#include "base/os/win32/ospath.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exeopen.h"
#include "base/rtl/hash.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "platform/win32/fileapi.h"

namespace {

constexpr u32 WAIT_FOREVER = 0xFFFFFFFF;
// Reads above this size always go to a worker: the hand-over costs nothing
// beside their copy, which would otherwise hold the archive lock.
constexpr u32 READ_NOW_MAX_BYTES = 0x100000;
constexpr u32 FILE_BUFFER_HEADER = sizeof(CFileBuffer);
static_assert(FILE_BUFFER_HEADER % 8 == 0);

// ---------------------------------------------------------------------------
// Process-wide state

// The archive lock guards every object of this file.
CCritSect s_archiveLock VX_INIT_PRIORITY(VX_INIT_RTL);
u64 s_bytesInFlight;
u32 s_throttle;
u32 s_nextOpenToken = 1;
std::atomic<bool> s_readNow{true};

struct ArchiveLock {
    ArchiveLock() { s_archiveLock.Enter(); }
    ~ArchiveLock() { s_archiveLock.Leave(); }
};

template <class T> void RefAdd(T *object) {
    object->m_refCount.fetch_add(1, std::memory_order_relaxed);
}

template <class T> void RefRelease(T *object) {
    i32 prev = object->m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prev > 0);
    if (prev == 1)
        delete object;
}

u32 Low(u64 value) {
    return (u32)value;
}
u32 High(u64 value) {
    return (u32)(value >> 32);
}

// A disk file open as an archive or as a standalone file, listed by path.
class CDiskObject : public CIoOwner {
public:
    CHashLink m_pathLink;
    char16_t m_path[PATH_MAX_CHARS];
    bool m_isArchive = false;
    bool m_writable = false;
    u32 m_openError = 0; // status of the failed attempt to open for writing
    u64 m_time = 0;
};

CHash<CDiskObject> s_diskTable VX_INIT_PRIORITY(VX_INIT_RTL){&CDiskObject::m_pathLink};

CDiskObject *DiskTableFind(const char16_t *path) {
    return s_diskTable.HashFindStringI(path, &CDiskObject::m_path);
}

void DiskTableAdd(CDiskObject *object, const char16_t *path) {
    StrCopy(object->m_path, path, arrsize(object->m_path));
    s_diskTable.HashAdd(object, StrHashI(object->m_path));
}

// ---------------------------------------------------------------------------
// Buffers

CFileBuffer *BufferCreate(u32 totalBytes, u32 extraBytes, CIoOwner *owner) {
    ASSERT(totalBytes <= FILE_BUFFER_MAX_BYTES);
    // Three zero bytes follow the data, so that text of any byte count read as
    // UTF-16 meets a whole zero unit inside the block.
    void *block = MEM_ALLOC(FILE_BUFFER_HEADER + totalBytes + 3, 0);
    CFileBuffer *buffer = new (block) CFileBuffer;
    buffer->m_refCount.store(1);
    buffer->m_error = 0;
    buffer->m_crc = 0;
    buffer->m_extraBytes = extraBytes;
    buffer->m_conn = nullptr;
    buffer->m_ioId = 0;
    buffer->m_lockCount = 0;
    buffer->m_owner = owner;
    buffer->m_totalBytes = totalBytes;
    buffer->m_op = OP_READY;
    buffer->m_pendingBytes = 0;
    buffer->m_contents = 0;
    buffer->m_secret = 0;
    buffer->m_data = (u8 *)block + FILE_BUFFER_HEADER;
    buffer->m_data[totalBytes] = 0;
    buffer->m_data[totalBytes + 1] = 0;
    buffer->m_data[totalBytes + 2] = 0;
    return buffer;
}

// A buffer that holds nothing because its contents could not be had.
CFileBuffer *BufferCreateFailed(CIoOwner *owner) {
    CFileBuffer *buffer = BufferCreate(0, 0, owner);
    buffer->m_error = 1;
    return buffer;
}

CFileBuffer *BufferFromData(const void *data) {
    return (CFileBuffer *)((u8 *)data - FILE_BUFFER_HEADER);
}

void BufferMakeCorrupt(CFileBuffer *buffer) {
    buffer->m_error = 1;
    buffer->m_totalBytes = 0;
    buffer->m_extraBytes = 0;
    buffer->m_data[0] = 0;
    buffer->m_data[1] = 0;
}

void BufferLock(CFileBuffer *buffer) {
    if (!buffer->m_lockCount++)
        RefAdd(buffer);
}

void BufferUnlock(CFileBuffer *buffer) {
    ASSERT(buffer->m_lockCount);
    if (!--buffer->m_lockCount)
        RefRelease(buffer);
}

void BufferIssue(CFileBuffer *buffer, ExeFile *conn, u64 offset, u32 bytes, bool read) {
    ASSERT(buffer->m_op == OP_READY);
    RefAdd(buffer);
    if (buffer->m_owner)
        RefAdd(buffer->m_owner);
    s_bytesInFlight += bytes;
    buffer->m_pendingBytes = bytes;
    buffer->m_error = 0;
    buffer->m_conn = conn;
    buffer->m_op = read ? OP_READING : OP_WRITING;
    if (read)
        buffer->m_ioId = ExeFileRead(conn, buffer->m_data, Low(offset), High(offset), bytes,
                                     EXE_FILE_IO_NOTIFY, (unsigned_ptr)buffer);
    else
        buffer->m_ioId = ExeFileWrite(conn, buffer->m_data, Low(offset), High(offset), bytes,
                                      EXE_FILE_IO_NOTIFY, (unsigned_ptr)buffer);
    ASSERT(buffer->m_ioId);
}

void FileBufferIssueRead(CFileBuffer *buffer, ExeFile *conn, u64 offset, u32 bytes) {
    ASSERT(buffer->m_totalBytes == bytes);
    BufferIssue(buffer, conn, offset, bytes, true);
}

void FileBufferIssueWrite(CFileBuffer *buffer, ExeFile *conn, u64 offset, u32 bytes) {
    ASSERT(bytes <= buffer->m_totalBytes);
    ASSERT(!buffer->m_crc);
    BufferIssue(buffer, conn, offset, bytes, false);
}

// Waits, with the archive lock released, while the buffer is being read.
void BufferWaitRead(CFileBuffer *buffer) {
    while (buffer->m_op == OP_READING) {
        u32 id = buffer->m_ioId;
        s_archiveLock.Leave();
        ExeIoWait(nullptr, id, WAIT_FOREVER);
        s_archiveLock.Enter();
    }
}

// While the bytes in flight are at or above the throttle, gives the
// completions time.
void ArchiveIoThrottle() {
    if (!s_throttle)
        return;
    for (u32 ms = 0; s_bytesInFlight >= s_throttle; ms = 1) {
        s_archiveLock.Leave();
        ExeSleep(ms);
        s_archiveLock.Enter();
    }
}

// The end of a read or write, wherever it ran: the owner is told, the
// buffer is ready again, and a read that failed, stopped short or missed its
// check leaves the buffer corrupt.
void BufferComplete(CFileBuffer *buffer, u32 code, u32 result, u32 done, u32 bytes) {
    CIoOwner *owner = buffer->m_owner;
    if (owner && (code == EXE_FILE_REQUEST_READ || buffer->m_contents))
        owner->IoNotify(code, result);

    buffer->m_op = OP_READY;
    buffer->m_conn = nullptr;
    buffer->m_ioId = 0;
    s_bytesInFlight -= buffer->m_pendingBytes;
    buffer->m_pendingBytes = 0;
    if (code == EXE_FILE_REQUEST_READ) {
        if (result) {
            // A read that stopped short or failed yields no contents at all.
            LogMsg(2, "File read failed with error %u (%u of %u bytes)", result, done, bytes);
            BufferMakeCorrupt(buffer);
        } else if (buffer->m_crc && CrcCompute(0, buffer->m_data, buffer->m_totalBytes) != buffer->m_crc) {
            BufferMakeCorrupt(buffer);
        }
        buffer->m_crc = 0;
    } else if (result) {
        LogMsg(2, "File write failed with error %u", result);
    }
}

// The notification procedure of every file: runs on a worker thread.
void FileIoComplete(ExeFile *file, u32 code, ExeFileNotice *notice, unsigned_ptr *fileParam) {
    ArchiveLock lock;
    if (code == EXE_FILE_REQUEST_FLUSH || code == EXE_FILE_REQUEST_NOTIFY) {
        CIoOwner *owner = (CIoOwner *)notice->param;
        if (owner)
            owner->IoNotify(code, code == EXE_FILE_REQUEST_FLUSH ? notice->flush.result : 0);
        return;
    }
    if ((code != EXE_FILE_REQUEST_READ) && (code != EXE_FILE_REQUEST_WRITE))
        AssertFail("(code == NOTIFY_FILE_READ) || (code == NOTIFY_FILE_WRITE)", __FILE__, __LINE__);
    CFileBuffer *buffer = (CFileBuffer *)notice->param;
    if ((code == EXE_FILE_REQUEST_READ) && (buffer->m_op != OP_READING))
        AssertFail("(code != NOTIFY_FILE_READ) || (m_op == OP_READING)", __FILE__, __LINE__);
    if ((code == EXE_FILE_REQUEST_WRITE) && (buffer->m_op != OP_WRITING))
        AssertFail("(code != NOTIFY_FILE_WRITE) || (m_op == OP_WRITING)", __FILE__, __LINE__);

    CIoOwner *owner = buffer->m_owner;
    BufferComplete(buffer, code, notice->io.result, notice->io.done, notice->io.bytes);
    if (owner)
        RefRelease(owner);
    RefRelease(buffer);
}

// Whether the file has no queued request, finished or not: each holds a
// reference to it besides the opener's. Requests are queued under the
// archive lock only, so the answer holds while the caller keeps that lock.
bool FileIsIdle(ExeFile *conn) {
    return conn->m_refCount.load(std::memory_order_acquire) == 1;
}

// Reads the buffer's bytes on the calling thread when that cannot wait for
// the disk: only while no request of the file is queued (a read must never
// pass a write queued before it, nor complete before a request ahead of it),
// only from data the system holds in memory, and only for reads of moderate
// size. False, with nothing done, when the read must be queued instead.
bool FileBufferReadNow(CFileBuffer *buffer, ExeFile *conn, u64 offset, u32 bytes) {
    ASSERT(buffer->m_op == OP_READY);
    ASSERT(buffer->m_totalBytes == bytes);
    if (bytes > READ_NOW_MAX_BYTES || !s_readNow.load(std::memory_order_relaxed) || !FileIsIdle(conn))
        return false;
    DWORD got = 0;
    u32 result = EXE_FILE_ERROR_NONE;
    conn->m_lock.Enter();
    if (!PlatformReadFileCached(conn->m_handle, buffer->m_data, bytes, offset, &got)) {
        if (GetLastError() == ERROR_IO_PENDING) {
            conn->m_lock.Leave();
            return false;
        }
        result = ExeWin32Error();
    }
    conn->m_lock.Leave();
    if (got < bytes) {
        memset(buffer->m_data + got, 0, bytes - got);
        if (!result)
            result = EXE_FILE_ERROR_SHORT;
    }
    buffer->m_error = 0;
    BufferComplete(buffer, EXE_FILE_REQUEST_READ, result, got, bytes);
    return true;
}

// ---------------------------------------------------------------------------
// Archive streams

class CArchiveFile : public CRefObject {
public:
    u32 GetUniqueStreamId() const { return m_uniqueStreamId; }

    u32 m_set = 1;
    u32 m_uniqueStreamId = 0; // MFT index; 0 once the stream was deleted while open
    u32 m_token = 0;          // names this object to its openers
    CArchiveIo *m_owner = nullptr;
    u32 m_fileId = 0;
    u8 m_stream = 0;
    CFileBuffer *m_buffer = nullptr;
    CHashLink m_link;      // in the archive's table by stream id
    CHashLink m_tokenLink; // in the archive's table by token
    ~CArchiveFile() override;
};

} // namespace

class CArchiveIo : public CDiskObject {
public:
    CArchiveIo() : m_hashTable(&CArchiveFile::m_link), m_tokenTable(&CArchiveFile::m_tokenLink) {
        m_isArchive = true;
    }
    ~CArchiveIo() override;
    void IoNotify(u32 code, u32 result) override;

    ExeFile *m_conn = nullptr;
    bool m_modified = false;
    CHash<CArchiveFile> m_hashTable;
    CHash<CArchiveFile> m_tokenTable; // every open stream, by the token its openers hold
    CFileBuffer *m_activeBuffer = nullptr; // buffer handed to the index during a write or read issue
    u32 m_ioCount = 0;
    CArchive *m_archiveMgr = nullptr;
    // First failed write of stream contents. Such a write is never repeated
    // by a later commit, so every later commit fails: the archive on disk
    // stays as the last commit before the failure left it.
    u32 m_streamWriteError = 0;

    CArchiveFile *FindByStreamId(u32 mftIndex) const {
        return m_hashTable.HashFind(HashDword(mftIndex),
                                    [&](const CArchiveFile *f) { return f->m_uniqueStreamId == mftIndex; });
    }
    CArchiveFile *FindByToken(u32 token) const {
        // Tokens are consecutive, so already spread over the slots.
        return m_tokenTable.HashFindById(token, &CArchiveFile::m_token);
    }
    void FlushStart();
    void MarkerStart();
    void DetachStale();
};

namespace {

CArchiveFile::~CArchiveFile() {
    m_link.Unlink();
    m_tokenLink.Unlink();
    if (m_buffer)
        RefRelease(m_buffer);
    if (m_owner)
        RefRelease(m_owner);
}

void ArchiveFileAdd(CArchiveIo *archive, CArchiveFile *file) {
    archive->m_hashTable.HashAdd(file, HashDword(file->m_uniqueStreamId));
}

// --- The operations the index is given -----------------------------------------

void OpsFlush(void *object) {
    ((CArchiveIo *)object)->FlushStart();
}

void OpsMarker(void *object) {
    ((CArchiveIo *)object)->MarkerStart();
}

void OpsReadActive(void *object, void *fileBuffer, u64 offset, u32 bytes) {
    CArchiveIo *archive = (CArchiveIo *)object;
    ASSERT(fileBuffer == archive->m_activeBuffer);
    CFileBuffer *buffer = (CFileBuffer *)fileBuffer;
    if (!FileBufferReadNow(buffer, archive->m_conn, offset, bytes))
        FileBufferIssueRead(buffer, archive->m_conn, offset, bytes);
}

bool OpsReadSync(void *object, u64 offset, void *buffer, u32 bytes) {
    ASSERT(bytes);
    CArchiveIo *archive = (CArchiveIo *)object;
    return !ExeFileRead(archive->m_conn, buffer, Low(offset), High(offset), bytes, EXE_FILE_IO_NOW, 0);
}

void OpsWrite(void *object, u64 offset, const void *bytes, u32 count) {
    CArchiveIo *archive = (CArchiveIo *)object;
    CFileBuffer *active = archive->m_activeBuffer;
    if (active && bytes == active->m_data && active->m_op == OP_READY) {
        active->m_contents = 1;
        FileBufferIssueWrite(active, archive->m_conn, offset, count);
        return;
    }
    CFileBuffer *copy = BufferCreate(count, 0, archive);
    memcpy(copy->m_data, bytes, count);
    copy->m_contents = active && bytes == active->m_data; // a stream's contents all the same
    FileBufferIssueWrite(copy, archive->m_conn, offset, count);
    RefRelease(copy); // the request keeps its own reference
}

bool OpsWriteSync(void *object, u64 offset, const void *bytes, u32 count) {
    ASSERT(count);
    CArchiveIo *archive = (CArchiveIo *)object;
    return !ExeFileWrite(archive->m_conn, bytes, Low(offset), High(offset), count, EXE_FILE_IO_NOW, 0);
}

// On the calling thread, as the synchronous writes are: a queued flush would
// complete through the archive lock this thread holds.
bool OpsFlushSync(void *object) {
    ExeFile *conn = ((CArchiveIo *)object)->m_conn;
    conn->m_lock.Enter();
    bool ok = FlushFileBuffers(conn->m_handle) != FALSE;
    conn->m_lock.Leave();
    if (!ok)
        LogMsg(2, "Archive flush failed with error %u", ExeWin32Error());
    return ok;
}

} // namespace

void CArchiveIo::FlushStart() {
    if (!m_ioCount++)
        RefAdd(this);
    ExeFileFlush(m_conn, 1, Low(IO_FILE_DONT_TRUNCATE), High(IO_FILE_DONT_TRUNCATE), (unsigned_ptr)this);
}

void CArchiveIo::MarkerStart() {
    if (!m_ioCount++)
        RefAdd(this);
    ExeFileNotify(m_conn, 1, (unsigned_ptr)this);
}

void CArchiveIo::IoNotify(u32 code, u32 result) {
    if (code == EXE_FILE_REQUEST_WRITE) {
        // Index writes are made again by the next commit; stream contents
        // are not.
        if (result && !m_streamWriteError)
            m_streamWriteError = result;
        return;
    }
    if (code != EXE_FILE_REQUEST_FLUSH && code != EXE_FILE_REQUEST_NOTIFY)
        return;
    ASSERT(m_ioCount);
    if (code == EXE_FILE_REQUEST_FLUSH && !result)
        result = m_streamWriteError;
    if (m_archiveMgr)
        m_archiveMgr->ArchiveCommitNotify(code == EXE_FILE_REQUEST_FLUSH ? NOTIFY_FILE_FLUSH : NOTIFY_FILE_MARKER,
                                          result);
    if (!--m_ioCount)
        RefRelease(this);
}

// Streams whose file was deleted or relinked while open keep their data for
// their openers but leave the index's name space, so that a stream that later
// gets the same MFT index is never mistaken for them.
void CArchiveIo::DetachStale() {
    CArchiveFile *next;
    for (CArchiveFile *file = m_hashTable.Head(); file; file = next) {
        next = m_hashTable.Next(file);
        u32 id = file->m_uniqueStreamId;
        if (!id)
            continue;
        u32 lowFileId, highFileId;
        bool named = m_archiveMgr->ArchiveGetLinkRange(file->m_fileId, &lowFileId, &highFileId) &&
                     m_archiveMgr->ArchiveFindFile(file->m_fileId, file->m_stream) == id;
        if (named)
            continue;
        file->m_link.Unlink();
        file->m_uniqueStreamId = 0;
        ArchiveFileAdd(this, file);
    }
}

CArchiveIo::~CArchiveIo() {
    if (CArchiveFile *file = m_hashTable.Head()) {
        LogMsg(2, "Open files");
        for (; file; file = m_hashTable.Next(file))
            LogMsg(2, "File 0x%x:0x%x", file->m_fileId, file->m_stream);
        ASSERT(!m_hashTable.Head());
    }
    m_pathLink.Unlink();
    u64 end = IO_FILE_DONT_TRUNCATE;
    if (m_archiveMgr) {
        u64 archiveEnd = ArchiveDestroy(m_archiveMgr);
        if (m_modified)
            end = archiveEnd;
        m_archiveMgr = nullptr;
    }
    if (m_conn)
        ExeFileClose(m_conn, Low(end), High(end));
}

// ---------------------------------------------------------------------------
// Archive interface

CArchiveIo *ArchiveIoOpen(const char16_t *path, u32 flags, u32 *error, ArchiveProgressProc progress) {
    ASSERT(path);
    ASSERT(*path);
    ASSERT(error);
    ArchiveLock lock;
    *error = FILE_ERROR_NONE;
    if (CDiskObject *object = DiskTableFind(path)) {
        if (!object->m_isArchive) {
            *error = FILE_ERROR_SHARING;
            return nullptr;
        }
        if ((flags & FILE_OPEN_WRITE) && !object->m_writable) {
            *error = object->m_openError ? object->m_openError : FILE_ERROR_SHARING;
            return nullptr;
        }
        CArchiveIo *archive = (CArchiveIo *)object;
        RefAdd(archive);
        return archive;
    }

    u32 openError = 0;
    u64 size = 0, time = 0;
    u32 exeFlags = (flags & FILE_OPEN_WRITE) ? (u32)EXE_FILE_OPEN_WRITE : 0u;
    ExeFile *conn = ExeFileOpen(path, FileIoComplete, &openError, exeFlags, 0, 0, &size, &time);
    if (!conn) {
        *error = openError;
        return nullptr;
    }
    CArchiveIo *archive = new CArchiveIo;
    archive->m_refCount.store(1);
    archive->m_conn = conn;
    archive->m_writable = (flags & FILE_OPEN_WRITE) || !openError;
    archive->m_openError = openError;
    archive->m_time = time;
    DiskTableAdd(archive, path);

    ArchiveOps ops = {};
    ops.object = archive;
    ops.readActive = OpsReadActive;
    ops.readSync = OpsReadSync;
    if (archive->m_writable) {
        ops.flush = OpsFlush;
        ops.marker = OpsMarker;
        ops.write = OpsWrite;
        ops.writeSync = OpsWriteSync;
        ops.flushSync = OpsFlushSync;
    }
    ArchiveOpenStatus status;
    if (!ArchiveCreate(size, archive->m_writable, ops, progress, &archive->m_archiveMgr, &status)) {
        LogMsg(2, "Archive open failed with status %u", (u32)status);
        *error = FILE_ERROR_NOT_ARCHIVE;
        RefRelease(archive);
        return nullptr;
    }
    return archive;
}

void ArchiveIoAddRef(CArchiveIo *archive) {
    ASSERT(archive);
    RefAdd(archive);
}

void ArchiveIoRelease(CArchiveIo *archive) {
    ASSERT(archive);
    ArchiveLock lock;
    RefRelease(archive);
}

bool ArchiveIoIsWritable(CArchiveIo *archive) {
    ASSERT(archive);
    return archive->m_writable;
}

u64 ArchiveIoGetTime(CArchiveIo *archive) {
    ASSERT(archive);
    ArchiveLock lock;
    return archive->m_time;
}

bool ArchiveIoFileExists(CArchiveIo *archive, u32 fileId, u8 stream) {
    ASSERT(archive);
    ASSERT(fileId);
    ArchiveLock lock;
    return archive->m_archiveMgr->ArchiveFindFile(fileId, stream) != 0;
}

namespace {

u32 NextToken() {
    u32 token = s_nextOpenToken++;
    if (!s_nextOpenToken)
        s_nextOpenToken = 1;
    return token;
}

CArchiveFile *ArchiveFileCreate(CArchiveIo *archive, u32 fileId, u8 stream, u32 mftIndex) {
    CArchiveFile *file = new CArchiveFile;
    file->m_refCount.store(1);
    file->m_uniqueStreamId = mftIndex;
    file->m_token = NextToken();
    archive->m_tokenTable.HashAdd(file, file->m_token);
    file->m_owner = archive;
    RefAdd(archive);
    file->m_fileId = fileId;
    file->m_stream = stream;
    return file;
}

// Opens the stream for reading, sharing an open one; null when it is missing.
CArchiveFile *ArchiveFileOpenRead(CArchiveIo *archive, u32 fileId, u8 stream) {
    CArchive *mgr = archive->m_archiveMgr;
    u32 size, extraBytes;
    u32 mftIndex = mgr->ArchiveOpenStream(fileId, stream, &size, &extraBytes);
    if (!mftIndex)
        return nullptr;
    if (CArchiveFile *file = archive->FindByStreamId(mftIndex)) {
        RefAdd(file);
        RefAdd(archive);
        return file;
    }
    CArchiveFile *file = ArchiveFileCreate(archive, fileId, stream, mftIndex);
    ASSERT(!file->m_buffer);
    ArchiveFileAdd(archive, file);
    RefAdd(archive);
    if (size > FILE_BUFFER_MAX_BYTES || extraBytes > size) {
        // An entry no stored stream can have: nothing to read.
        file->m_buffer = BufferCreateFailed(archive);
        return file;
    }
    file->m_buffer = BufferCreate(size, extraBytes, archive);
    if (size) {
        ASSERT(!archive->m_activeBuffer);
        archive->m_activeBuffer = file->m_buffer;
        mgr->ArchiveReadStream(mftIndex, file->m_buffer, &file->m_buffer->m_crc);
        archive->m_activeBuffer = nullptr;
    }
    return file;
}

void ArchiveFileClose(CArchiveIo *archive, CArchiveFile *file) {
    RefRelease(file);
    RefRelease(archive);
}

CArchiveFile *ArchiveFileFind(CArchiveIo *archive, u32 fileId, u8 stream, u32 opened) {
    CArchiveFile *file = archive->FindByToken(opened);
    if (!file) {
        LogMsg(2, "File 0x%x stream 0x%x deleted while open for reading", fileId, stream & 0xFF);
        ASSERT(file);
    }
    return file;
}

// Marks the stream corrupt and, in a writable archive, asks the next open
// to verify every stream.
void ArchiveFileCorrupt(CArchiveIo *archive, CArchiveFile *file, CFileBuffer *buffer) {
    LogMsg(2, "File 0x%x stream 0x%x is corrupt", file->m_fileId, file->m_stream & 0xFF);
    BufferMakeCorrupt(buffer);
    if (archive->m_writable)
        archive->m_archiveMgr->ArchiveMarkRepair();
}

// Locks the stream's current buffer once its read is done.
CFileBuffer *ArchiveFileLockCurrent(CArchiveFile *file) {
    ASSERT(file->m_buffer);
    for (;;) {
        CFileBuffer *buffer = file->m_buffer;
        BufferLock(buffer);
        if (buffer->m_op != OP_READING)
            return buffer;
        BufferWaitRead(buffer);
        if (file->m_buffer == buffer)
            return buffer;
        BufferUnlock(buffer);
    }
}

void *ArchiveFileRead(CArchiveIo *archive, CArchiveFile *file, u32 *bytes, bool *corrupt) {
    CFileBuffer *buffer = ArchiveFileLockCurrent(file);
    bool ok = !buffer->m_error;
    if (ok && buffer->m_extraBytes) {
        u32 extra = buffer->m_extraBytes;
        u32 total = buffer->m_totalBytes;
        bool compressed = false;
        u32 uncompressed = 0;
        ok = extra <= total &&
             ArchiveTrailerDecode(buffer->m_data + total - extra, extra, &compressed, &uncompressed);
        if (ok && compressed) {
            ok = uncompressed <= FILE_BUFFER_MAX_BYTES;
            if (ok) {
                CFileBuffer *expanded = BufferCreate(uncompressed, 0, archive);
                ok = CmpDecompress(expanded->m_data, uncompressed, buffer->m_data, total - extra, nullptr, 0);
                if (ok) {
                    if (file->m_buffer == buffer) {
                        file->m_buffer = expanded;
                        RefRelease(buffer);
                    } else {
                        RefRelease(expanded);
                        expanded = nullptr;
                    }
                    BufferUnlock(buffer);
                    if (!expanded)
                        return ArchiveFileRead(archive, file, bytes, corrupt);
                    BufferLock(expanded);
                    *bytes = uncompressed;
                    if (corrupt)
                        *corrupt = false;
                    return expanded->m_data;
                }
                RefRelease(expanded);
            }
        } else if (ok) {
            *bytes = total - extra;
            if (corrupt)
                *corrupt = false;
            return buffer->m_data;
        }
    }
    if (!ok) {
        ArchiveFileCorrupt(archive, file, buffer);
        *bytes = 0;
        if (corrupt)
            *corrupt = true;
        return buffer->m_data;
    }
    *bytes = buffer->m_totalBytes - buffer->m_extraBytes;
    if (corrupt)
        *corrupt = false;
    return buffer->m_data;
}

} // namespace

bool ArchiveIoFileOpen(CArchiveIo *archive, u32 fileId, u8 stream, u32 flags, u32 *opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(opened);
    ASSERT(!*opened);
    ArchiveLock lock;
    if (!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE)))
        return archive->m_archiveMgr->ArchiveFindFile(fileId, stream) != 0;
    if (flags & FILE_OPEN_READ) {
        ArchiveIoThrottle();
        if (CArchiveFile *file = ArchiveFileOpenRead(archive, fileId, stream)) {
            *opened = file->m_token;
            return true;
        }
    }
    return (flags & FILE_OPEN_WRITE) != 0;
}

bool ArchiveIoFileIsReady(CArchiveIo *archive, u32 fileId, u8 stream, u32 opened, bool *corrupt) {
    ASSERT(archive);
    ArchiveLock lock;
    CArchiveFile *file = ArchiveFileFind(archive, fileId, stream, opened);
    ASSERT(file->m_buffer);
    bool ready = file->m_buffer->m_op != OP_READING;
    if (corrupt)
        *corrupt = ready && file->m_buffer->m_error;
    return ready;
}

void *ArchiveIoFileLock(CArchiveIo *archive, u32 fileId, u8 stream, u32 opened, u32 *bytes, bool *corrupt) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(bytes);
    ArchiveLock lock;
    CArchiveFile *file = ArchiveFileFind(archive, fileId, stream, opened);
    return ArchiveFileRead(archive, file, bytes, corrupt);
}

void ArchiveIoUnlock(const void *ptr) {
    ASSERT(ptr);
    ArchiveLock lock;
    BufferUnlock(BufferFromData(ptr));
}

namespace {

// Makes the buffer that stores `bytes` raw bytes: compressed with its
// trailer when that saves at least the trailer's size, else raw.
CFileBuffer *ArchiveFileEncode(CArchiveIo *archive, const void *ptr, u32 bytes, u32 flags) {
    ASSERT(bytes <= FILE_BUFFER_MAX_BYTES);
    CFileBuffer *buffer = BufferCreate(bytes, 0, archive);
    if (!bytes)
        return buffer;
    if (!(flags & FILE_WRITE_RAW)) {
        u32 compressed = 0;
        CmpCompress(buffer->m_data, &compressed, ptr, bytes, nullptr, 0, 0);
        if (compressed < bytes && bytes - compressed >= sizeof(TrailerCompressed)) {
            TrailerCompressed trailer = {{sizeof(TrailerCompressed), TRAILER_TYPE_COMPRESSED}, bytes};
            u32 totalBytes = compressed + sizeof(trailer);
            u32 extraBytes = sizeof(trailer);
            ASSERT(totalBytes <= buffer->m_totalBytes);
            ASSERT(extraBytes <= totalBytes);
            memcpy(buffer->m_data + compressed, &trailer, sizeof(trailer));
            buffer->m_totalBytes = totalBytes;
            buffer->m_extraBytes = extraBytes;
            buffer->m_data[totalBytes] = 0;
            buffer->m_data[totalBytes + 1] = 0;
            buffer->m_data[totalBytes + 2] = 0;
            return buffer;
        }
    }
    memcpy(buffer->m_data, ptr, bytes);
    return buffer;
}

// Hands a stream's stored bytes to the index, which writes them from this
// very buffer, and makes the buffer the stream's contents.
void ArchiveFileStore(CArchiveIo *archive, u32 fileId, u8 stream, CFileBuffer *buffer, u32 *opened) {
    archive->m_modified = true;
    CArchive *mgr = archive->m_archiveMgr;
    CArchiveFile *openedFile = nullptr;
    if (*opened) {
        openedFile = archive->FindByToken(*opened);
        ASSERT(openedFile);
    }
    // A stream deleted while open starts a new stream with its new contents.
    CArchiveFile *file = openedFile && openedFile->m_uniqueStreamId ? openedFile : nullptr;
    if (!file) {
        if (u32 mftIndex = mgr->ArchiveFindFile(fileId, stream))
            file = archive->FindByStreamId(mftIndex);
    }
    bool created = !file;
    if (created)
        file = ArchiveFileCreate(archive, fileId, stream, 0);
    else if (file != openedFile)
        RefAdd(file);

    ASSERT(!archive->m_activeBuffer);
    archive->m_activeBuffer = buffer;
    u32 uniqueStreamId = mgr->ArchiveWriteStream(fileId, stream, buffer->m_data, buffer->m_totalBytes,
                                                 buffer->m_extraBytes);
    archive->m_activeBuffer = nullptr;

    if (file->m_buffer)
        RefRelease(file->m_buffer);
    file->m_buffer = buffer;
    if (created) {
        file->m_uniqueStreamId = uniqueStreamId;
        ArchiveFileAdd(archive, file);
    } else {
        ASSERT(file->GetUniqueStreamId() == uniqueStreamId);
    }
    // The opener's reference moves to the stream it now writes; the first
    // write through a stream that was not open counts as its open.
    if (openedFile && openedFile != file)
        RefRelease(openedFile);
    if (!openedFile)
        RefAdd(archive);
    *opened = file->m_token;
}

} // namespace

bool ArchiveIoFileIdWritable(u32 fileId) {
    if (!(fileId & FILE_ID_TEMPORARY))
        return true;
    LogMsg(2, "File id 0x%x is reserved for temporary files and cannot be written", fileId);
    return false;
}

bool ArchiveIoFileWrite(CArchiveIo *archive, u32 fileId, u8 stream, const void *ptr, u32 bytes, u32 flags,
                        u32 *opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(ptr || !bytes);
    ASSERT(opened);
    if (!ArchiveIoFileIdWritable(fileId))
        return false;
    ArchiveLock lock;
    ArchiveIoThrottle();
    CFileBuffer *buffer = ArchiveFileEncode(archive, ptr, bytes, flags);
    ArchiveFileStore(archive, fileId, stream, buffer, opened);
    return true;
}

void ArchiveIoFileClose(CArchiveIo *archive, u32 fileId, u8 stream, u32 *opened) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(opened);
    ArchiveLock lock;
    if (!*opened)
        return;
    CArchiveFile *file = archive->FindByToken(*opened);
    ASSERT(file);
    *opened = 0;
    ArchiveFileClose(archive, file);
}

bool ArchiveIoFileDelete(CArchiveIo *archive, u32 fileId) {
    ASSERT(archive);
    ASSERT(fileId);
    ArchiveLock lock;
    archive->m_modified = true;
    bool deleted = archive->m_archiveMgr->ArchiveDeleteFile(fileId);
    archive->DetachStale();
    return deleted;
}

bool ArchiveIoFileLink(CArchiveIo *archive, u32 linkFileId, u32 existingFileId) {
    ASSERT(archive);
    ASSERT(linkFileId);
    ASSERT(existingFileId);
    ArchiveLock lock;
    archive->m_modified = true;
    bool linked = archive->m_archiveMgr->ArchiveLinkFile(linkFileId, existingFileId);
    archive->DetachStale();
    return linked;
}

bool ArchiveIoGetLinkRange(CArchiveIo *archive, u32 fileId, u32 *lowFileId, u32 *highFileId) {
    ASSERT(archive);
    ASSERT(fileId);
    ArchiveLock lock;
    return archive->m_archiveMgr->ArchiveGetLinkRange(fileId, lowFileId, highFileId);
}

void ArchiveIoSetAutoCommit(CArchiveIo *archive, bool on) {
    ASSERT(archive);
    ArchiveLock lock;
    archive->m_archiveMgr->ArchiveSetAutoCommitFlag(on);
}

void ArchiveIoListFiles(CArchiveIo *archive, CArray<ArchiveFileListRecord> *files) {
    ASSERT(archive);
    ASSERT(files);
    ArchiveLock lock;
    archive->m_archiveMgr->ArchiveListFiles(files);
}

u32 ArchiveIoCommitWait(CArchiveIo *archive) {
    ASSERT(archive);
    ArchiveLock lock;
    CArchive *mgr = archive->m_archiveMgr;
    bool started = false;
    for (;;) {
        if (mgr->m_writeState == CArchive::STATE_READY) {
            if (!mgr->m_dirty)
                return 0;
            if (started && mgr->ArchiveGetCommitError())
                return mgr->ArchiveGetCommitError();
            mgr->ArchiveCommit();
            started = true;
            continue;
        }
        s_archiveLock.Leave();
        ExeSleep(1);
        s_archiveLock.Enter();
    }
}

// ---------------------------------------------------------------------------
// Copying between archives

namespace {

template <class T, class LESS> void HeapSift(T *items, u32 root, u32 count, LESS less) {
    for (;;) {
        u32 child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && less(items[child], items[child + 1]))
            ++child;
        if (!less(items[root], items[child]))
            return;
        T swap = items[root];
        items[root] = items[child];
        items[child] = swap;
        root = child;
    }
}

template <class T, class LESS> void HeapSort(T *items, u32 count, LESS less) {
    for (u32 i = count / 2; i-- > 0;)
        HeapSift(items, i, count, less);
    for (u32 end = count; end > 1; --end) {
        T swap = items[0];
        items[0] = items[end - 1];
        items[end - 1] = swap;
        HeapSift(items, 0, end - 1, less);
    }
}

bool LessByFile(const ArchiveFileListRecord &a, const ArchiveFileListRecord &b) {
    if (a.lowFileId != b.lowFileId)
        return a.lowFileId < b.lowFileId;
    return a.stream < b.stream;
}

bool LessByOffset(const ArchiveFileListRecord &a, const ArchiveFileListRecord &b) {
    return a.offset < b.offset;
}

enum : u8 {
    COPY_STREAM = 0x1,
    COPY_LAST = 0x2,
};

// Copies one stream's stored bytes unchanged; false when the source stream
// is missing, empty or failed its check.
bool ArchiveIoCopyFile(CArchiveIo *src, CArchiveIo *dst, u32 srcFileId, u32 dstFileId, u8 stream) {
    ASSERT(src);
    ASSERT(dst);
    ASSERT(srcFileId);
    ASSERT(dstFileId);
    CArchiveFile *source = ArchiveFileOpenRead(src, srcFileId, stream);
    if (!source)
        return false;
    CFileBuffer *buffer = ArchiveFileLockCurrent(source);
    bool stored = false;
    if (!buffer->m_error && buffer->m_totalBytes) {
        u32 mftIndex = dst->m_archiveMgr->ArchiveFindFile(dstFileId, stream);
        CArchiveFile *file = mftIndex ? dst->FindByStreamId(mftIndex) : nullptr;
        ASSERT(!file);
        dst->m_modified = true;
        ASSERT(!dst->m_activeBuffer);
        dst->m_activeBuffer = buffer;
        dst->m_archiveMgr->ArchiveWriteStream(dstFileId, stream, buffer->m_data, buffer->m_totalBytes,
                                              buffer->m_extraBytes);
        dst->m_activeBuffer = nullptr;
        stored = true;
    }
    BufferUnlock(buffer);
    ArchiveFileClose(src, source);
    return stored;
}

// Gives a completely copied file its real ids in place of the old version.
void ArchiveIoSwapIn(CArchiveIo *dst, u32 lowFileId, u32 highFileId, u32 tempFileId) {
    CArchive *mgr = dst->m_archiveMgr;
    for (;;) {
        u32 low, high;
        if (!mgr->ArchiveGetLinkRange(lowFileId, &low, &high))
            break;
        if ((high | FILE_ID_TEMPORARY) != tempFileId)
            mgr->ArchiveDeleteFile(high | FILE_ID_TEMPORARY);
        mgr->ArchiveDeleteFile(high);
        if (low == high)
            break;
    }
    mgr->ArchiveLinkFile(highFileId, tempFileId);
    mgr->ArchiveLinkFile(lowFileId, tempFileId);
    mgr->ArchiveDeleteFile(tempFileId);
    dst->DetachStale();
}

} // namespace

void ArchiveIoCopyFiles(CArchiveIo *src, CArchiveIo *dst, CArray<ArchiveFileListRecord> *srcFiles,
                        ArchiveCopyProgressProc progress, void *param, bool *canceled) {
    ASSERT(src);
    ASSERT(dst);
    ASSERT(progress);
    ASSERT(canceled);
    ASSERT(srcFiles->Count());
    ArchiveLock lock;
    *canceled = false;

    CArray<ArchiveFileListRecord> dstFiles;
    dst->m_archiveMgr->ArchiveListFiles(&dstFiles);
    ArchiveFileListRecord *list = srcFiles->m_data;
    u32 count = srcFiles->Count();
    HeapSort(list, count, LessByFile);
    HeapSort(dstFiles.m_data, dstFiles.Count(), LessByFile);

    // Mark what to copy; the last stream of a file (by offset) carries the
    // claim to swap the file in.
    u64 total = 0;
    u32 d = 0;
    for (u32 first = 0; first < count;) {
        u32 end = first;
        bool claim = true;
        while (end < count && list[end].highFileId == list[first].highFileId &&
               list[end].lowFileId == list[first].lowFileId) {
            ArchiveFileListRecord &record = list[end];
            record.copyFlags = COPY_STREAM;
            while (d < dstFiles.Count() && LessByFile(dstFiles[d], record))
                ++d;
            if (d < dstFiles.Count() && !LessByFile(record, dstFiles[d]))
                record.copyFlags = 0;
            if (record.highFileId & FILE_ID_TEMPORARY)
                record.copyFlags = 0; // not a name a file can be copied under
            // A file is swapped in only with every one of its streams: the
            // old version's streams go with the swap.
            if (!record.copyFlags)
                claim = false;
            if (record.copyFlags)
                total += record.bytes;
            ++end;
        }
        u32 last = first;
        for (u32 i = first; i < end; ++i) {
            if (list[i].offset >= list[last].offset)
                last = i;
        }
        if (claim && (list[last].copyFlags & COPY_STREAM))
            list[last].copyFlags |= COPY_LAST;
        first = end;
    }

    HeapSort(list, count, LessByOffset);
    s_throttle = ARCHIVE_COPY_THROTTLE;
    dst->m_archiveMgr->ArchiveSetAutoCommitFlag(false);

    // Files with a stream that could not be stored, so never swapped in.
    CArray<u32> failed;
    auto isFailed = [&](u32 highFileId) {
        for (u32 i = 0; i < failed.Count(); ++i) {
            if (failed[i] == highFileId)
                return true;
        }
        return false;
    };
    u64 done = 0;
    for (u32 i = 0; i < count; ++i) {
        const ArchiveFileListRecord &record = list[i];
        if (!(record.copyFlags & COPY_STREAM))
            continue;
        u32 tempFileId = record.highFileId | FILE_ID_TEMPORARY;
        ArchiveIoThrottle();
        if (!ArchiveIoCopyFile(src, dst, record.highFileId, tempFileId, record.stream)) {
            LogMsg(2, "File 0x%x stream 0x%x not copied", record.highFileId, record.stream);
            if (!isFailed(record.highFileId))
                ArrayAdd(failed, record.highFileId);
        }
        done += record.bytes;
        if (!progress(param, done, total)) {
            *canceled = true;
            break;
        }
        if (record.copyFlags & COPY_LAST) {
            if (!isFailed(record.highFileId)) {
                ArchiveIoSwapIn(dst, record.lowFileId, record.highFileId, tempFileId);
            } else {
                // The old version stays; the partial copy goes.
                dst->m_archiveMgr->ArchiveDeleteFile(tempFileId);
                dst->DetachStale();
            }
        }
    }
    // Files whose swap claim was lost keep no temporary name either.
    if (!*canceled) {
        for (u32 i = 0; i < count; ++i) {
            u32 tempFileId = list[i].highFileId | FILE_ID_TEMPORARY;
            if ((list[i].copyFlags & COPY_STREAM) && dst->m_archiveMgr->ArchiveDirFind(tempFileId))
                dst->m_archiveMgr->ArchiveDeleteFile(tempFileId);
        }
        dst->DetachStale();
    }

    s_throttle = 0;
    dst->m_archiveMgr->ArchiveSetAutoCommitFlag(true);
}

// ---------------------------------------------------------------------------
// Text

CFileBuffer::~CFileBuffer() {
    // The whole block after the header: the data and its terminating zeros.
    if (m_secret)
        MemWipe(m_data, MemSize(this) - FILE_BUFFER_HEADER);
}

void *LockedDataToUnicode(void *data, u32 bytes, u32 *outBytes) {
    ASSERT(data);
    ASSERT(outBytes);
    const u8 *in = (const u8 *)data;
    if (bytes >= 2 && in[0] == 0xFF && in[1] == 0xFE) {
        *outBytes = bytes;
        return data;
    }
    ArchiveLock lock;
    CFileBuffer *result;
    if (bytes >= 2 && in[0] == 0xFE && in[1] == 0xFF) {
        result = BufferCreate(bytes, 0, nullptr);
        u32 units = bytes / 2;
        for (u32 i = 0; i < units; ++i) {
            result->m_data[2 * i] = in[2 * i + 1];
            result->m_data[2 * i + 1] = in[2 * i];
        }
        if (bytes & 1)
            result->m_data[bytes - 1] = in[bytes - 1];
        *outBytes = bytes;
    } else {
        ASSERT(bytes < FILE_BUFFER_MAX_BYTES / 2);
        result = BufferCreate(2 * bytes + 2, 0, nullptr);
        char16_t *text = (char16_t *)result->m_data;
        text[0] = 0xFEFF;
        u32 chars = OsStrToWide(text + 1, (const char *)in, bytes + 1);
        *outBytes = 2 + 2 * chars;
    }
    // A secret's copy is one too.
    result->m_secret = BufferFromData(data)->m_secret;
    BufferLock(result);
    RefRelease(result); // the lock holds it now
    BufferUnlock(BufferFromData(data));
    return result->m_data;
}

bool ArchiveIoSetReadNow(bool on) {
    return s_readNow.exchange(on);
}

u64 FileIoBytesInFlight() {
    ArchiveLock lock;
    return s_bytesInFlight;
}

// ---------------------------------------------------------------------------
// Standalone disk files

class CStandaloneFile : public CDiskObject {
public:
    ~CStandaloneFile() override;
    void IoNotify(u32 code, u32 result) override {}

    ExeFile *m_conn = nullptr;
    CFileBuffer *m_buffer = nullptr;
    u64 m_size = 0;
    // The references of openers; a read still pending holds one more, and
    // keeps a file every opener has closed until it ends.
    u32 m_openers = 0;
    bool m_replacing = false;
    bool m_secret = false; // once any opener says so (FILE_OPEN_SECRET)
};

CStandaloneFile::~CStandaloneFile() {
    m_pathLink.Unlink();
    if (m_buffer)
        RefRelease(m_buffer);
    if (m_conn)
        ExeFileClose(m_conn, Low(IO_FILE_DONT_TRUNCATE), High(IO_FILE_DONT_TRUNCATE));
}

namespace {

const char16_t STANDALONE_TEMP_SUFFIX[] = u".new";

// Outcome of a flush of a replacement file, which the caller waits for.
struct TempFlush {
    std::atomic<u32> result;
};

void TempFileNotify(ExeFile *file, u32 code, ExeFileNotice *notice, unsigned_ptr *fileParam) {
    if (code == EXE_FILE_REQUEST_FLUSH)
        ((TempFlush *)notice->param)->result.store(notice->flush.result, std::memory_order_release);
}

// Writes the new contents beside the file and flushes them; 0 or the error.
u32 StandaloneWriteTemp(const char16_t *temp, const void *ptr, u32 bytes) {
    ExeFileDelete(temp);
    u32 error = 0;
    ExeFile *conn = ExeFileOpen(temp, TempFileNotify, &error, EXE_FILE_OPEN_WRITE, 0, 0, nullptr, nullptr);
    if (!conn)
        return error ? error : FILE_ERROR_BAD_PATH;
    u32 result = bytes ? ExeFileWrite(conn, ptr, 0, 0, bytes, EXE_FILE_IO_NOW, 0) : 0;
    TempFlush flush;
    flush.result.store(FILE_ERROR_BAD_PATH);
    u32 id = ExeFileFlush(conn, 1, bytes, 0, (unsigned_ptr)&flush);
    ExeIoWait(nullptr, id, WAIT_FOREVER);
    u32 flushResult = flush.result.load(std::memory_order_acquire);
    if (!result)
        result = flushResult;
    ExeFileClose(conn, Low(IO_FILE_DONT_TRUNCATE), High(IO_FILE_DONT_TRUNCATE));
    if (result)
        ExeFileDelete(temp);
    return result;
}

} // namespace

bool StandaloneFileTempPath(char16_t *dst, const char16_t *path, u32 dstChars) {
    u32 length = StrLen(path);
    if (length + arrsize(STANDALONE_TEMP_SUFFIX) > dstChars)
        return false;
    StrCopy(dst, path, dstChars);
    StrCat(dst, STANDALONE_TEMP_SUFFIX, dstChars);
    return true;
}

bool DiskFileIsOpen(const char16_t *path) {
    ASSERT(path);
    // The table holds full paths only: any other form of a path would never
    // be found, and the file would seem closed while it is open.
    char16_t full[PATH_MAX_CHARS];
    ASSERT(PathFromString(full, path, arrsize(full)) && !StrCmp(path, full));
    ArchiveLock lock;
    return DiskTableFind(path) != nullptr;
}

void DiskFileDescribe(const char16_t *path, CArray<char> *text) {
    ASSERT(path);
    ASSERT(text);
    // Asked by another form of the path, a file still open would seem free.
    char16_t full[PATH_MAX_CHARS];
    ASSERT(PathFromString(full, path, arrsize(full)) && !StrCmp(path, full));
    ArchiveLock lock;
    CDiskObject *object = DiskTableFind(path);
    if (!object)
        return;
    static const char *const OPS[] = {"ready", "reading", "writing"};
    if (!object->m_isArchive) {
        CStandaloneFile *file = (CStandaloneFile *)object;
        StrArrayPrintf(text, "disk file: %d references, %u openers, its read %s\n",
                       (int)file->m_refCount.load(), file->m_openers,
                       file->m_buffer ? OPS[file->m_buffer->m_op] : "none");
        return;
    }
    CArchiveIo *archive = (CArchiveIo *)object;
    StrArrayPrintf(text, "archive: %d references, %u flushes or markers pending, %llu bytes in flight\n",
                   (int)archive->m_refCount.load(), archive->m_ioCount, (unsigned long long)s_bytesInFlight);
    for (CArchiveFile *file = archive->m_tokenTable.Head(); file; file = archive->m_tokenTable.Next(file)) {
        CFileBuffer *buffer = file->m_buffer;
        StrArrayPrintf(text, "stream 0x%x:0x%x open %d times, %u locks, %s\n", file->m_fileId,
                       (u32)file->m_stream, (int)file->m_refCount.load(), buffer ? buffer->m_lockCount : 0u,
                       buffer ? OPS[buffer->m_op] : "no contents");
    }
}

CStandaloneFile *StandaloneFileOpen(const char16_t *path, u32 flags, u32 *error) {
    ASSERT(path);
    ASSERT(*path);
    ASSERT(error);
    ArchiveLock lock;
    ArchiveIoThrottle();
    *error = FILE_ERROR_NONE;
    CStandaloneFile *file = nullptr;
    CDiskObject *object;
    while ((object = DiskTableFind(path)) && !object->m_isArchive && !((CStandaloneFile *)object)->m_openers) {
        // Every opener has closed it and its read is still pending. Its
        // contents and time stamp are those of that open, and the file may
        // have changed since: it ends with its read, and the file is opened
        // anew.
        CStandaloneFile *closed = (CStandaloneFile *)object;
        RefAdd(closed);
        if (closed->m_buffer && closed->m_buffer->m_op == OP_READING) {
            const u32 id = closed->m_buffer->m_ioId;
            s_archiveLock.Leave();
            ExeIoWait(nullptr, id, WAIT_FOREVER);
            s_archiveLock.Enter();
        }
        if (!closed->m_openers)
            closed->m_pathLink.Unlink();
        RefRelease(closed);
    }
    if (object) {
        if (object->m_isArchive) {
            *error = FILE_ERROR_SHARING;
            return nullptr;
        }
        if ((flags & FILE_OPEN_WRITE) && !object->m_writable) {
            *error = object->m_openError ? object->m_openError : FILE_ERROR_SHARING;
            return nullptr;
        }
        file = (CStandaloneFile *)object;
        RefAdd(file);
    } else {
        u32 openError = 0;
        u64 size = 0, time = 0;
        u32 exeFlags = 0;
        if (flags & FILE_OPEN_WRITE)
            exeFlags = EXE_FILE_OPEN_WRITE;
        else if (flags & FILE_OPEN_READ_ONLY)
            exeFlags = EXE_FILE_OPEN_READ_ONLY;
        ExeFile *conn = ExeFileOpen(path, FileIoComplete, &openError, exeFlags, 0, 0, &size, &time);
        if (!conn) {
            *error = openError;
            return nullptr;
        }
        if ((flags & FILE_OPEN_READ) && size > FILE_BUFFER_MAX_BYTES) {
            LogMsg(2, "File of %llu bytes is too large to read", (unsigned long long)size);
            ExeFileClose(conn, Low(IO_FILE_DONT_TRUNCATE), High(IO_FILE_DONT_TRUNCATE));
            *error = FILE_ERROR_TOO_LARGE;
            return nullptr;
        }
        file = new CStandaloneFile;
        file->m_refCount.store(1);
        file->m_conn = conn;
        file->m_writable = (flags & FILE_OPEN_WRITE) || !openError;
        file->m_openError = openError;
        file->m_time = time;
        file->m_size = size;
        DiskTableAdd(file, path);
    }
    ++file->m_openers;
    if ((flags & FILE_OPEN_READ) && !file->m_buffer) {
        if (file->m_size > FILE_BUFFER_MAX_BYTES) {
            // Opened before without reading, and too large to read now.
            file->m_buffer = BufferCreateFailed(file);
        } else {
            file->m_buffer = BufferCreate((u32)file->m_size, 0, file);
            if (file->m_size)
                FileBufferIssueRead(file->m_buffer, file->m_conn, 0, (u32)file->m_size);
        }
    }
    if (flags & FILE_OPEN_SECRET)
        file->m_secret = true;
    if (file->m_secret && file->m_buffer)
        file->m_buffer->m_secret = 1;
    return file;
}

void StandaloneFileAddRef(CStandaloneFile *file) {
    ASSERT(file);
    ArchiveLock lock;
    ASSERT(file->m_openers);
    ++file->m_openers;
    RefAdd(file);
}

void StandaloneFileRelease(CStandaloneFile *file) {
    ASSERT(file);
    ArchiveLock lock;
    ASSERT(file->m_openers);
    --file->m_openers;
    RefRelease(file);
}

bool StandaloneFileIsReady(CStandaloneFile *file, bool *corrupt) {
    ASSERT(file);
    ArchiveLock lock;
    ASSERT(file->m_buffer);
    bool ready = file->m_buffer->m_op != OP_READING;
    if (corrupt)
        *corrupt = ready && file->m_buffer->m_error;
    return ready;
}

void *StandaloneFileLock(CStandaloneFile *file, u32 *bytes, bool *corrupt) {
    ASSERT(file);
    ASSERT(bytes);
    ArchiveLock lock;
    ASSERT(file->m_buffer);
    CFileBuffer *buffer;
    for (;;) {
        buffer = file->m_buffer;
        BufferLock(buffer);
        if (buffer->m_op != OP_READING)
            break;
        BufferWaitRead(buffer);
        if (file->m_buffer == buffer)
            break;
        BufferUnlock(buffer);
    }
    *bytes = buffer->m_totalBytes;
    if (corrupt)
        *corrupt = buffer->m_error != 0;
    return buffer->m_data;
}

u32 StandaloneFileWrite(CStandaloneFile *file, const void *ptr, u32 bytes, bool truncate) {
    ASSERT(file);
    ASSERT(ptr || !bytes);
    ArchiveLock lock;
    ArchiveIoThrottle();
    // One replacement at a time per file.
    while (file->m_replacing) {
        s_archiveLock.Leave();
        ExeSleep(1);
        s_archiveLock.Enter();
    }
    char16_t temp[PATH_MAX_CHARS];
    if (!StandaloneFileTempPath(temp, file->m_path, arrsize(temp)))
        return FILE_ERROR_BAD_PATH;
    file->m_replacing = true;
    CFileBuffer *buffer = BufferCreate(bytes, 0, nullptr);
    if (bytes)
        memcpy(buffer->m_data, ptr, bytes);

    // The new contents reach the disk with the lock released: completions of
    // other files must be able to run meanwhile.
    s_archiveLock.Leave();
    u32 result = StandaloneWriteTemp(temp, buffer->m_data, bytes);
    s_archiveLock.Enter();

    bool moved = false;
    if (!result) {
        // The flushed replacement takes the name in one step, and the folder
        // is flushed with it: after a crash the name holds the old contents or
        // the new ones, never neither. A leftover temporary file is never
        // taken: it may be incomplete, and the next replacement removes it.
        if (file->m_conn)
            ExeFileClose(file->m_conn, Low(IO_FILE_DONT_TRUNCATE), High(IO_FILE_DONT_TRUNCATE));
        file->m_conn = nullptr;
        if (OsAnsiMoveFileEx(temp, file->m_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            moved = true;
        } else {
            // A failed folder flush comes after the move itself: the name then
            // holds the new contents, which are not known to be durable.
            result = ExeWin32Error();
            moved = !PathIsFile(temp);
            if (!moved)
                ExeFileDelete(temp);
        }
        u32 openError = 0;
        u64 time = 0;
        file->m_conn = ExeFileOpen(file->m_path, FileIoComplete, &openError,
                                   EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_NO_CREATE, 0, 0, nullptr, &time);
        if (file->m_conn)
            file->m_time = time;
        else
            LogMsg(2, "File reopen after replace failed with error %u", openError);
    }
    if (result)
        LogMsg(2, "File replace failed with error %u", result);
    if (!moved) {
        RefRelease(buffer);
    } else {
        if (file->m_buffer)
            RefRelease(file->m_buffer);
        file->m_buffer = buffer;
        file->m_size = bytes;
    }
    file->m_replacing = false;
    return result;
}

u64 StandaloneFileGetTime(CStandaloneFile *file) {
    ASSERT(file);
    ArchiveLock lock;
    return file->m_time;
}

bool StandaloneFileDelete(const char16_t *path, u32 *error) {
    ASSERT(path);
    ASSERT(*path);
    ASSERT(error);
    ArchiveLock lock;
    if (DiskTableFind(path)) {
        *error = FILE_ERROR_SHARING;
        return false;
    }
    if (!ExeFileDelete(path)) {
        *error = FILE_ERROR_ACCESS;
        return false;
    }
    *error = FILE_ERROR_NONE;
    return true;
}
