// Files by path or by archive file id, behind HFile and HArchive handles.
#include "base/rtl/file.h"

#include <atomic>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/osansi.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"

namespace {

// Archive names use 16-bit characters from 256 up, which leaves 65280 usable values per character.
// The id is written as two digits in base 65280, least significant first, each shifted up by 256.
constexpr u32 ARCHIVE_NAME_BASE = 256;
constexpr u32 ARCHIVE_NAME_RANGE = 65280;
// The bias undoes both digit shifts and restores the first id as 1: 256 + 256 * 65280 is 0xFF0100,
// and taking 0xFF00FF away leaves 1.
constexpr u32 ARCHIVE_NAME_BIAS = 0xFF00FF;

// The object behind HFile and HArchive handles.
class CFile : public CRefObject {
public:
    ~CFile() override;

    // Exactly one of m_archive and m_standalone is set, and FileFind checks this on each lookup. A
    // file inside an archive holds the same CArchiveIo pointer as the archive object it was opened
    // from.
    CArchiveIo *m_archive = nullptr;
    CStandaloneFile *m_standalone = nullptr;
    u32 m_fileId = 0; // 0 for a disk file and for an HArchive
    u8 m_stream = 0;
    // FILE_OPEN_* bits that FileLock, FileUnlock and FileWrite check. On an archive object they
    // also limit the access its files may be opened with.
    u32 m_flags = 0;
    // Filled in by ArchiveIoFileOpen and handed back on later ready, lock, write and close calls.
    // Writing and closing pass its address, so its value may change while the handle is open.
    u32 m_opened = 0;
    // Locks not yet returned through FileUnlock. It must be back at zero before the last handle
    // goes.
    std::atomic<u32> m_lockCount{0};
};

// The default archive's object; not a handle reference.
std::atomic<CFile *> s_defaultArchive{nullptr};

// Runs when the last handle is released. What is given up depends on the kind of object: an
// archive file closes its stream, an archive object releases the CArchiveIo, and a disk file
// releases its standalone file.
CFile::~CFile() {
    ASSERT(!m_lockCount);
    // The default pointer does not keep this object alive, so it must be cleared here or later
    // lookups would reach a deleted object.
    if (s_defaultArchive.load() == this) {
        ASSERT(PropIsDefault());
        s_defaultArchive.store(nullptr);
    }
    // The file id has to be tested before m_archive, because archive files have both set and must
    // not release the archive itself.
    if (m_fileId)
        ArchiveIoFileClose(m_archive, m_fileId, m_stream, &m_opened);
    else if (m_archive)
        ArchiveIoRelease(m_archive);
    else {
        ASSERT(m_standalone);
        StandaloneFileRelease(m_standalone);
    }
}

// Files and archives share one access key, so the lookup accepts either kind. Callers that need a
// particular kind test m_fileId or m_archive themselves. A null handle finds no object and fails
// the first check.
CFile *FileFind(const void *handle) {
    CFile *file = (CFile *)HandleFind(handle, HANDLE_KEY_FILE);
    if (!file)
        AssertFail("filePtr", __FILE__, __LINE__);
    // Equal results mean that both pointers are set or neither is, and both cases are invalid.
    if ((file->m_archive != nullptr) == (file->m_standalone != nullptr))
        AssertFail("(m_archive != NULL) != (m_standalone != NULL)", __FILE__, __LINE__);
    return file;
}

// The archive handle's object, or the default archive for a null handle.
CFile *ArchiveFind(HArchive archive) {
    if (!archive)
        return s_defaultArchive.load();
    return FileFind(archive);
}

// For calls that cannot go on without an archive. Unlike ArchiveFind, it treats a missing default
// archive as a programming error, not as an expected result.
CFile *ArchiveFindChecked(HArchive archive) {
    CFile *archivePtr = ArchiveFind(archive);
    ASSERT(archivePtr);
    ASSERT(archivePtr->m_archive);
    return archivePtr;
}

void SetError(u32 *error, u32 code) {
    if (error)
        *error = code;
}

// Shared end of the open functions that take a file id. The CFile is created only after the
// archive has accepted the open, so the failure paths have nothing to undo.
HFile FileOpenStream(CFile &source, u32 fileId, u8 stream, u32 flags, u32 *error) {
    ASSERT(source.m_archive);
    ASSERT(fileId);
    // Requested read and write access must be a subset of what the archive object has. Asking to
    // write through an archive opened read-only stops here instead of returning an error code.
    ASSERT(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags));
    if ((flags & FILE_OPEN_WRITE) && !ArchiveIoFileIdWritable(fileId)) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return nullptr;
    }
    u32 opened = 0;
    if (!ArchiveIoFileOpen(source.m_archive, fileId, stream, flags, &opened)) {
        SetError(error, FILE_ERROR_NOT_FOUND);
        return nullptr;
    }
    CFile *file = new CFile;
    file->m_archive = source.m_archive;
    file->m_fileId = fileId;
    file->m_stream = stream;
    file->m_flags = flags;
    file->m_opened = opened;
    SetError(error, FILE_ERROR_NONE);
    return (HFile)HandleCreate(file, "HFile", HANDLE_KEY_FILE, nullptr, nullptr);
}

} // namespace

// ---------------------------------------------------------------------------
// Archive file names

void FormatArchiveFileId(u32 fileId, char16_t name[ARCHIVE_FILE_NAME_CHARS]) {
    ASSERT(fileId);
    // Id 1 gives the characters 256, 256. Id 65281 wraps the first digit and gives 256, 257.
    // Subtracting 1 first makes use of the digit pair 0, 0, since id 0 is not a file.
    name[0] = (char16_t)((fileId - 1) % ARCHIVE_NAME_RANGE + ARCHIVE_NAME_BASE);
    name[1] = (char16_t)((fileId - 1) / ARCHIVE_NAME_RANGE + ARCHIVE_NAME_BASE);
    name[2] = 0;
}

void FormatArchiveFileId(u32 fileId, u8 stream, char16_t name[ARCHIVE_STREAM_NAME_CHARS]) {
    FormatArchiveFileId(fileId, name);
    // Stream 0 is written as the terminator, so its name is the same two characters the shorter
    // form produces. Stream 3 becomes character 259.
    name[2] = stream ? (char16_t)(ARCHIVE_NAME_BASE + stream) : 0;
    name[3] = 0;
}

// Reverses FormatArchiveFileId. Ordinary text such as "C:" fails on its first character, which is
// below 256, and yields 0. A well-formed name never yields 0, so callers can use the result as the
// test for an archive name.
u32 ExtractArchiveFileId(const char16_t *data, u8 *stream) {
    ASSERT(data);
    if (stream)
        *stream = 0;
    // The order of the tests keeps reads inside the string: each character is looked at only once
    // the one before it is known not to be the terminator.
    if (data[0] < ARCHIVE_NAME_BASE || data[1] < ARCHIVE_NAME_BASE)
        return 0;
    u32 streamChar = data[2];
    if (streamChar) {
        if (streamChar < ARCHIVE_NAME_BASE || data[3])
            return 0;
        // The low byte is the stream, because the 256 added when formatting lies just above it:
        // 259 becomes 3.
        if (stream)
            *stream = (u8)streamChar;
    }
    return data[0] + data[1] * ARCHIVE_NAME_RANGE - ARCHIVE_NAME_BIAS;
}

// ---------------------------------------------------------------------------
// Opening

HFile FileOpen(const char16_t *path, u32 flags, u32 *error) {
    if (!path) {
        SetError(error, FILE_ERROR_NO_PATH);
        return nullptr;
    }
    u8 stream = 0;
    // Archive names are recognised before the text is treated as a disk path, and they refer to
    // the default archive only.
    if (u32 fileId = ExtractArchiveFileId(path, &stream)) {
        CFile *archivePtr = s_defaultArchive.load();
        if (!archivePtr) {
            SetError(error, FILE_ERROR_NO_PATH);
            return nullptr;
        }
        return FileOpenStream(*archivePtr, fileId, stream, flags, error);
    }
    char16_t full[PATH_MAX_CHARS];
    if (!PathFromString(full, path, arrsize(full))) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return nullptr;
    }
    u32 openError = 0;
    CStandaloneFile *standalone = StandaloneFileOpen(full, flags, &openError);
    // The code is passed on for success and failure alike, so a caller's variable never keeps an
    // old value.
    SetError(error, openError);
    if (!standalone)
        return nullptr;
    CFile *file = new CFile;
    file->m_standalone = standalone;
    file->m_flags = flags;
    return (HFile)HandleCreate(file, "HFile", HANDLE_KEY_FILE, nullptr, nullptr);
}

HFile FileOpenById(u32 fileId, u32 flags, u32 *error) {
    return FileOpenInArchive(nullptr, fileId, 0, flags, error);
}

HFile FileOpenInArchive(HArchive archive, u32 fileId, u8 stream, u32 flags, u32 *error) {
    CFile *source = ArchiveFind(archive);
    if (!source) {
        SetError(error, FILE_ERROR_NO_PATH);
        return nullptr;
    }
    return FileOpenStream(*source, fileId, stream, flags, error);
}

void FileClose(HFile file) {
    HandleReleaseSafe(file);
}

HArchive ArchiveOpen(const char16_t *path, u32 flags, u32 *error, ArchiveProgressProc progress) {
    ASSERT(path);
    // An archive is itself a disk file, so it cannot be named by an archive file name.
    ASSERT(!ExtractArchiveFileId(path, 0));
    char16_t full[PATH_MAX_CHARS];
    if (!PathFromString(full, path, arrsize(full))) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return nullptr;
    }
    u32 openError = 0;
    CArchiveIo *archiveIo = ArchiveIoOpen(full, flags, &openError, progress);
    SetError(error, openError);
    if (!archiveIo)
        return nullptr;
    CFile *file = new CFile;
    file->m_archive = archiveIo;
    // Reading is always granted. Write access is dropped if the archive turned out not to be
    // writable, so m_flags records the access really obtained, which FileOpenStream later checks
    // against.
    file->m_flags = flags | FILE_OPEN_READ;
    if (!ArchiveIoIsWritable(archiveIo))
        file->m_flags &= ~FILE_OPEN_WRITE;
    return (HArchive)HandleCreate(file, "HArchive", HANDLE_KEY_FILE, nullptr, nullptr);
}

void ArchiveClose(HArchive archive) {
    HandleReleaseSafe(archive);
}

void ArchiveSetDefault(HArchive archive) {
    ASSERT(PropIsDefault());
    if (!archive) {
        s_defaultArchive.store(nullptr);
        return;
    }
    CFile *file = FileFind(archive);
    CArchiveIo *m_archive = file->m_archive;
    ASSERT(m_archive);
    // A handle to a file inside the archive also has m_archive set, so the zero id is what proves
    // this is the archive's own handle.
    ASSERT(!file->m_fileId);
    // No reference is added: the caller must keep the handle open for as long as the archive
    // should stay the default.
    s_defaultArchive.store(file);
}

void ArchiveSetAutoCommit(HArchive archive, bool on) {
    ArchiveIoSetAutoCommit(ArchiveFindChecked(archive)->m_archive, on);
}

u32 ArchiveCommitWait(HArchive archive) {
    return ArchiveIoCommitWait(ArchiveFindChecked(archive)->m_archive);
}

void ArchiveGetDefaultPath(char16_t *dst, u32 chars) {
    char16_t program[PATH_MAX_CHARS];
    PathGetProgramFile(program, arrsize(program));
    PathSetExtension(dst, program, u".dat", chars);
}

// ---------------------------------------------------------------------------
// Archive files

bool FileExists(HArchive archive, u32 fileId, u8 stream) {
    // Without an archive (no default set) nothing exists: callers probing
    // ids from outside data get "missing" rather than an assertion.
    CFile *archivePtr = ArchiveFind(archive);
    ASSERT(fileId);
    if (!archivePtr || !archivePtr->m_archive)
        return false;
    return ArchiveIoFileExists(archivePtr->m_archive, fileId, stream);
}

bool FileExistsByName(HArchive archive, const char16_t *name) {
    u8 stream = 0;
    u32 fileId = ExtractArchiveFileId(name, &stream);
    // The zero test comes first because FileExists asserts a nonzero id. A disk path therefore
    // gives false without the disk being searched.
    return fileId && FileExists(archive, fileId, stream);
}

bool FileDelete(HArchive archive, u32 fileId) {
    return ArchiveIoFileDelete(ArchiveFindChecked(archive)->m_archive, fileId);
}

bool FileDeleteByName(const char16_t *path, u32 *error) {
    if (!path) {
        SetError(error, FILE_ERROR_NO_PATH);
        return false;
    }
    // The stream is not asked for, so a name that carries one still deletes by id alone.
    if (u32 fileId = ExtractArchiveFileId(path)) {
        CFile *archivePtr = s_defaultArchive.load();
        if (!archivePtr) {
            SetError(error, FILE_ERROR_NO_PATH);
            return false;
        }
        bool deleted = ArchiveIoFileDelete(archivePtr->m_archive, fileId);
        SetError(error, deleted ? FILE_ERROR_NONE : FILE_ERROR_NOT_FOUND);
        return deleted;
    }
    char16_t full[PATH_MAX_CHARS];
    if (!PathFromString(full, path, arrsize(full))) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return false;
    }
    u32 deleteError = 0;
    bool deleted = StandaloneFileDelete(full, &deleteError);
    SetError(error, deleteError);
    return deleted;
}

bool FileLink(HArchive archive, u32 linkFileId, u32 existingFileId) {
    return ArchiveIoFileLink(ArchiveFindChecked(archive)->m_archive, linkFileId, existingFileId);
}

u32 FileExistsByPath(const char16_t *path) {
    if (!path)
        return 0;
    // The default archive is tested first, so an archive name gives 0 when none is set.
    if (ExtractArchiveFileId(path))
        return s_defaultArchive.load() && FileExistsByName(nullptr, path) ? 1 : 0;
    char16_t full[PATH_MAX_CHARS];
    if (!PathFromString(full, path, arrsize(full)))
        return 0;
    const DWORD attributes = OsAnsiGetFileAttributes(full);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

u32 FileDeleteByPath(const char16_t *path) {
    return FileDeleteByName(path, nullptr) ? 1 : 0;
}

// Both outputs are cleared before the archive is asked, so they do not keep the caller's old
// values.
bool FileGetLinkRange(HArchive archive, u32 fileId, u32 *lowestFileId, u32 *highestFileId) {
    ASSERT(lowestFileId);
    ASSERT(highestFileId);
    *lowestFileId = 0;
    *highestFileId = 0;
    return ArchiveIoGetLinkRange(ArchiveFindChecked(archive)->m_archive, fileId, lowestFileId,
                                 highestFileId);
}

// ---------------------------------------------------------------------------
// Contents

bool FileIsReady(HFile file, bool *corrupt) {
    CFile *filePtr = FileFind(file);
    if (filePtr->m_archive)
        return ArchiveIoFileIsReady(filePtr->m_archive, filePtr->m_fileId, filePtr->m_stream,
                                    filePtr->m_opened, corrupt);
    return StandaloneFileIsReady(filePtr->m_standalone, corrupt);
}

void *FileLock(HFile file, u32 *bytes, bool *corrupt) {
    CFile *filePtr = FileFind(file);
    u32 m_flags = filePtr->m_flags;
    ASSERT(m_flags & FILE_OPEN_READ);
    ASSERT(bytes);
    void *data;
    if (filePtr->m_archive) {
        u32 m_fileId = filePtr->m_fileId;
        // An archive handle has id 0 and no contents to lock.
        ASSERT(m_fileId);
        data = ArchiveIoFileLock(filePtr->m_archive, m_fileId, filePtr->m_stream, filePtr->m_opened, bytes,
                                 corrupt);
    } else {
        data = StandaloneFileLock(filePtr->m_standalone, bytes, corrupt);
    }
    // Counted even when the contents are corrupt or empty, so each FileLock needs its own
    // FileUnlock.
    ++filePtr->m_lockCount;
    return data;
}

// The raw size goes to a local and `bytes` is left to the conversion. The lock is the one FileLock
// counted, so the caller owes one FileUnlock.
char16_t *FileLockUnicode(HFile file, u32 *bytes, bool *corrupt) {
    u32 lockedBytes = 0;
    void *data = FileLock(file, &lockedBytes, corrupt);
    return (char16_t *)LockedDataToUnicode(data, lockedBytes, bytes);
}

void FileUnlock(HFile file, const void *data) {
    CFile *filePtr = FileFind(file);
    u32 m_flags = filePtr->m_flags;
    ASSERT(m_flags & FILE_OPEN_READ);
    ASSERT(filePtr->m_lockCount);
    --filePtr->m_lockCount;
    // Archive and disk contents are unlocked by the same call, which needs only the data pointer.
    ArchiveIoUnlock(data);
}

bool FileIsWritable(HFile file) {
    return (FileFind(file)->m_flags & FILE_OPEN_WRITE) != 0;
}

bool FileWrite(HFile file, const void *buffer, u32 bytes) {
    CFile *filePtr = FileFind(file);
    u32 m_flags = filePtr->m_flags;
    ASSERT(m_flags & FILE_OPEN_WRITE);
    // A null buffer is accepted only with zero bytes, which writes empty contents.
    if (!buffer && bytes)
        AssertFail("buffer", __FILE__, __LINE__);
    if (filePtr->m_archive) {
        u32 m_fileId = filePtr->m_fileId;
        ASSERT(m_fileId);
        return ArchiveIoFileWrite(filePtr->m_archive, m_fileId, filePtr->m_stream, buffer, bytes, 0,
                                  &filePtr->m_opened);
    }
    // StandaloneFileWrite returns nonzero on failure, hence the negation.
    return !StandaloneFileWrite(filePtr->m_standalone, buffer, bytes, (m_flags & FILE_OPEN_SET_SIZE) != 0);
}

// For an archive file this is the time of the whole archive, so all files in one archive report
// the same value.
u64 FileGetTime(HFile file) {
    CFile *filePtr = FileFind(file);
    if (filePtr->m_archive)
        return ArchiveIoGetTime(filePtr->m_archive);
    return StandaloneFileGetTime(filePtr->m_standalone);
}

// The result is a CArchiveIo or a CStandaloneFile with nothing to tell which. Files opened from
// the same archive object give the same pointer.
void *FileGetArchive(HFile file) {
    CFile *filePtr = FileFind(file);
    return filePtr->m_archive ? (void *)filePtr->m_archive : (void *)filePtr->m_standalone;
}

// The handle keeps ownership, so the pointer must not be used after the archive is closed.
CArchiveIo *ArchiveGetIo(HArchive archive) {
    return ArchiveFindChecked(archive)->m_archive;
}

void FileNoteAbnormalExit() {
    MemSetNoLeakReport();
}
