// Input and output of file contents: the open data archive (CArchiveIo) with
// its streams, read in one request each (at once on the opener's thread when
// the bytes are in the system's memory and nothing is queued on the archive's
// file, else asynchronously), checked against their CRC-32, decompressed on
// first lock and written compressed; and plain disk files outside any archive
// (CStandaloneFile), read whole on open and replaced whole on write.
//
// Everything here runs under one process-wide lock, the archive lock, which is
// released only while a caller waits for a read, for a replaced disk file to
// reach the disk, or in the throttle.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/exe/exearchive.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"

class CArchiveIo;
class CStandaloneFile;

// Open flags.
enum : u32 {
    FILE_OPEN_READ = 0x1,
    FILE_OPEN_WRITE = 0x2,
    FILE_OPEN_SET_SIZE = 0x4,  // a write to a disk file also sets its size to the bytes written
    FILE_OPEN_READ_ONLY = 0x8, // open a disk file read-only without trying write access
    FILE_OPEN_SECRET = 0x10,   // a disk file holding a secret: each copy of its contents is wiped when freed
};

// ArchiveIoFileWrite flags.
enum : u32 {
    FILE_WRITE_RAW = 0x1, // store the bytes without compressing them
};

// Error codes of the file operations (besides those of the system's files).
enum : u32 {
    FILE_ERROR_NONE = 0,
    FILE_ERROR_NO_PATH = 1,     // no path, no default archive, or a path of the wrong kind
    FILE_ERROR_NOT_FOUND = 2,
    FILE_ERROR_BAD_PATH = 3,
    FILE_ERROR_ACCESS = 4,      // access denied, or the file exists
    FILE_ERROR_SHARING = 5,     // open elsewhere, or open as the other kind of file
    FILE_ERROR_NOT_ARCHIVE = 6, // no archive could be had from the file
    FILE_ERROR_TOO_LARGE = 8,   // a disk file too large to be held in memory
};

// Bytes of pending requests above which bulk copies wait.
constexpr u32 ARCHIVE_COPY_THROTTLE = 0x4000000;

// ---------------------------------------------------------------------------
// Buffers

enum : u32 {
    OP_READY = 0,
    OP_READING = 1,
    OP_WRITING = 2,
};

// Something that is told when one of its requests completes and that a
// pending request keeps alive.
class CIoOwner : public CRefObject {
public:
    // `code` is the request kind (EXE_FILE_REQUEST_*), `result` its outcome.
    virtual void IoNotify(u32 code, u32 result) = 0;
};

// One version of a file's bytes, shared by everyone who reads that version.
// Never changed once filled; a new version gets a new buffer.
class CFileBuffer : public CRefObject {
public:
    ~CFileBuffer() override;

    u32 m_error;      // the read failed, failed its CRC, or the data proved corrupt
    u32 m_crc;        // the pending read must match this CRC-32; 0 = no check
    u32 m_extraBytes; // trailer bytes at the end of the data
    void *m_conn;     // file of the pending request
    u32 m_ioId;       // id of the pending request
    u32 m_lockCount;  // the first lock takes a reference, the last unlock drops it
    CIoOwner *m_owner;
    u32 m_totalBytes;
    u32 m_op;             // OP_READY, OP_READING, OP_WRITING
    u32 m_pendingBytes;   // bytes of the pending request
    u32 m_contents;       // written as a stream's contents (not index data)
    u32 m_secret;         // the contents are a secret: wiped before the buffer is freed
    u8 *m_data;           // m_totalBytes bytes, then two zero bytes, right after the object
};

// Largest data a buffer can hold.
constexpr u32 FILE_BUFFER_MAX_BYTES = 0x7FFF0000;

// ---------------------------------------------------------------------------
// Archives

// Opens (or shares) the archive at a full path; FILE_OPEN_WRITE asks for a
// writable one. Null with `*error` on failure.
CArchiveIo *ArchiveIoOpen(const char16_t *path, u32 flags, u32 *error, ArchiveProgressProc progress);
void ArchiveIoAddRef(CArchiveIo *archive);
void ArchiveIoRelease(CArchiveIo *archive);
bool ArchiveIoIsWritable(CArchiveIo *archive);
u64 ArchiveIoGetTime(CArchiveIo *archive);

bool ArchiveIoFileExists(CArchiveIo *archive, u32 fileId, u8 stream);
// `*opened` is the token of the caller's open: 0 while not open, never 0 once
// opened. It names the open stream in every later call.
bool ArchiveIoFileOpen(CArchiveIo *archive, u32 fileId, u8 stream, u32 flags, u32 *opened);
// Whether the read of the stream has completed; `*corrupt` (optional) tells
// whether it failed or its bytes failed their check.
bool ArchiveIoFileIsReady(CArchiveIo *archive, u32 fileId, u8 stream, u32 opened, bool *corrupt);
// Waits for the read and locks the contents. A corrupt stream locks as 0
// bytes with `*corrupt` set; the data must be unlocked either way.
void *ArchiveIoFileLock(CArchiveIo *archive, u32 fileId, u8 stream, u32 opened, u32 *bytes,
                        bool *corrupt);
void ArchiveIoUnlock(const void *ptr);
// False for the ids reserved for the temporary files of a copy between
// archives (FILE_ID_TEMPORARY set), which the next open removes: nothing
// may be written under them. The refusal is logged. A link under such an id
// is allowed: the download store names a retired version so (the version's
// id with the top bit set) to keep it as a delta source, which the next
// open may drop without loss, as the current version is fetched whole then.
bool ArchiveIoFileIdWritable(u32 fileId);
// False (nothing stored) for an id that is not writable.
bool ArchiveIoFileWrite(CArchiveIo *archive, u32 fileId, u8 stream, const void *ptr, u32 bytes,
                        u32 flags, u32 *opened);
void ArchiveIoFileClose(CArchiveIo *archive, u32 fileId, u8 stream, u32 *opened);
bool ArchiveIoFileDelete(CArchiveIo *archive, u32 fileId);
bool ArchiveIoFileLink(CArchiveIo *archive, u32 linkFileId, u32 existingFileId);
bool ArchiveIoGetLinkRange(CArchiveIo *archive, u32 fileId, u32 *lowFileId, u32 *highFileId);
void ArchiveIoSetAutoCommit(CArchiveIo *archive, bool on);
void ArchiveIoListFiles(CArchiveIo *archive, CArray<ArchiveFileListRecord> *files);
// Commits what is pending and waits until it is on disk: 0, or the error of
// the failed commit (the previous index stays in force).
u32 ArchiveIoCommitWait(CArchiveIo *archive);

// Copies the listed files of `src` into `dst`, each under a temporary id
// until all of its streams are stored, then under its real ids.
typedef bool (*ArchiveCopyProgressProc)(void *param, u64 doneBytes, u64 totalBytes);
void ArchiveIoCopyFiles(CArchiveIo *src, CArchiveIo *dst, CArray<ArchiveFileListRecord> *srcFiles,
                        ArchiveCopyProgressProc progress, void *param, bool *canceled);

// UTF-16 text with a byte-order mark from locked data (see file.h).
void *LockedDataToUnicode(void *data, u32 bytes, u32 *outBytes);

// Whether the disk file at the full path (as PathFromString gives it) is
// open as an archive or a standalone file (an archive stays open until its
// last request is done). Any other form of the path is fatal.
bool DiskFileIsOpen(const char16_t *path);

// What keeps the disk file at the full path open, as lines of text appended
// to `text`: its references, and for an archive the streams open in it with
// their pending requests; nothing when it is not open. Any other form of the
// path is fatal, as for DiskFileIsOpen.
void DiskFileDescribe(const char16_t *path, CArray<char> *text);

// Bytes of all pending reads and writes.
u64 FileIoBytesInFlight();

// Whether a stream's read may run on the opener's thread when its bytes are
// in memory and its archive file has no request queued (on by default); off,
// every read is queued for a worker. Returns the previous setting. For
// comparing the two paths.
bool ArchiveIoSetReadNow(bool on);

// ---------------------------------------------------------------------------
// Disk files outside the archive

// Opens (or shares) a disk file at a full path; with FILE_OPEN_READ starts
// the read of the whole file.
CStandaloneFile *StandaloneFileOpen(const char16_t *path, u32 flags, u32 *error);
void StandaloneFileAddRef(CStandaloneFile *file);
void StandaloneFileRelease(CStandaloneFile *file);
bool StandaloneFileIsReady(CStandaloneFile *file, bool *corrupt);
void *StandaloneFileLock(CStandaloneFile *file, u32 *bytes, bool *corrupt);
// Replaces the contents: the bytes go to a new file beside it, which is
// flushed and then takes the file's name, so that the file on disk is always
// either all old or all new. 0, or the error that left the old contents in
// place.
u32 StandaloneFileWrite(CStandaloneFile *file, const void *ptr, u32 bytes, bool truncate);
u64 StandaloneFileGetTime(CStandaloneFile *file);
bool StandaloneFileDelete(const char16_t *path, u32 *error);

// Name of the new contents of a disk file while they are being written.
bool StandaloneFileTempPath(char16_t *dst, const char16_t *path, u32 dstChars);
