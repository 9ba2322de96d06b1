// Files of the operating-system function table over the worker pool.
#include "base/os/win32/exe/w9x/w9xfile.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exeops.h"
#include "base/os/win32/osansi.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"

#include <cstring>

namespace {

// Carries out file operations either at once on the calling thread or as heap requests that pool
// workers hand to ExeFile::Process. The public wrappers call through the function table to the Op
// functions, which either run a Now function or count a request on the file and queue it. Both
// ways meet in the Now functions, where the file lock keeps each seek together with its transfer.
// A failed write is remembered in the file until the next queued flush reports it. Closing lets go
// of the system handle once no request needs it, and of the object with the last reference.
u64 MakeU64(u32 low, u32 high) {
    return (static_cast<u64>(high) << 32) | low;
}

u64 FileTimeToU64(const FILETIME &time) {
    return MakeU64(time.dwLowDateTime, time.dwHighDateTime);
}

// A full disk leaves the program nothing sensible to do: it says so and
// ends at once.
[[noreturn]] void DiskFullExit() {
    static const char MESSAGE[] = "Error: Disk full!\n";
    LogMsg(2, "Disk full!");
    // The size less one leaves out the terminating zero: 18 of the array's 19 bytes are written.
    ErrWriteStderr(MESSAGE, sizeof(MESSAGE) - 1);
    MemSetNoLeakReport();
    ExitProcess(1);
}

// Under the file lock: moves the file pointer; 0 or the code of the failure.
u32 FileSeek(ExeFile *file, u64 offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file->m_handle, distance, nullptr, FILE_BEGIN) ? EXE_FILE_ERROR_NONE
                                                                           : ExeWin32Error();
}

// Under the file lock: remembers the first write failure for the next flush.
void WriteErrorNote(ExeFile *file, u32 result) {
    if (result && !file->m_writeError)
        file->m_writeError = result;
}

// The path checks every open makes first.
void OpenCheckPath(const char16_t *fullPath, ExeFileNotifyProc notifyProc, u32 *error) {
    ASSERT(fullPath);
    ASSERT(notifyProc);
    ASSERT(error);
    char16_t temp[PATH_MAX_CHARS];
    // Normalises the path into `temp`; a path that comes out unchanged was full and normal
    // already.
    ASSERT(PathFromString(temp, fullPath, arrsize(temp)));
    // Identity of paths is case-sensitive on this system.
    ASSERT(!StrCmp(fullPath, temp));
}

// Steps shared by both opens once the system has given a handle: only disk
// files, then the size and time wanted, then the object. Closes the handle on
// failure.
ExeFile *OpenFinish(HANDLE handle, ExeFileNotifyProc notifyProc, u32 *error, unsigned_ptr param,
                    u64 *size, u64 *lastWriteTime) {
    // Opening a name can also yield a device or a pipe, which has no size or offsets to work with.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        *error = EXE_FILE_ERROR_NOT_FOUND;
        CloseHandle(handle);
        return nullptr;
    }
    if (size) {
        LARGE_INTEGER bytes;
        // The error code is fetched before CloseHandle, which could change the thread's last
        // error.
        if (!GetFileSizeEx(handle, &bytes)) {
            *error = ExeWin32Error();
            CloseHandle(handle);
            return nullptr;
        }
        *size = static_cast<u64>(bytes.QuadPart);
    }
    if (lastWriteTime) {
        // Zeroed first, so a failed GetFileTime reports a time of 0 and does not fail the open.
        FILETIME time = {};
        GetFileTime(handle, nullptr, nullptr, &time);
        *lastWriteTime = FileTimeToU64(time);
    }
    return new ExeFile(handle, notifyProc, param);
}

// The zeroed memory gives the id, result and byte count a defined start. ExeFile::FreeRequest
// releases it.
ExeFileRequest *RequestCreate(u32 kind, u32 notify, unsigned_ptr param) {
    ExeFileRequest *request =
        static_cast<ExeFileRequest *>(MEM_ALLOC(sizeof(ExeFileRequest), MEM_FLAG_ZERO));
    request->kind = kind;
    request->notify = notify;
    request->notice.param = param;
    return request;
}

// Queues a request of the file; its handle stays until the request is done.
u32 FileQueue(ExeFile *file, ExeFileRequest *request) {
    // Counted before it is queued: a worker may finish the request before ExeRequestQueue returns,
    // and its decrement must find the count already raised. Nothing may be queued on a file its
    // opener has closed.
    file->m_lock.Enter();
    ASSERT(!file->m_closed);
    ++file->m_requestsToDo;
    file->m_lock.Leave();
    return ExeRequestQueue(file, request);
}

// Under the file lock: closes the system handle once the opener has let go
// and no queued request needs it any more.
void HandleReleaseWhenIdle(ExeFile *file) {
    // Called after each of the two events that can make the file idle, the close and the end of a
    // request; whichever comes last closes the handle. The invalid value then keeps later calls
    // and the destructor from closing it twice.
    if (!file->m_closed || file->m_requestsToDo || file->m_handle == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(file->m_handle);
    file->m_handle = INVALID_HANDLE_VALUE;
}

// Only the buffer's address is stored, so the buffer must stay valid, and for a write unchanged,
// until the request is done.
u32 IoQueue(ExeFile *file, u32 kind, void *buffer, u32 offsetLow, u32 offsetHigh, u32 bytes,
            u32 flags, unsigned_ptr param) {
    ExeFileRequest *request = RequestCreate(kind, flags & EXE_FILE_IO_NOTIFY, param);
    request->notice.io.offsetLow = offsetLow;
    request->notice.io.offsetHigh = offsetHigh;
    request->notice.io.buffer = buffer;
    request->notice.io.bytes = bytes;
    return FileQueue(file, request);
}

// The table's file slots hold untyped pointers; these give them back their
// types.
typedef ExeFile *(*ExeFileOpenSlot)(const char16_t *, ExeFileNotifyProc, u32 *, u32, u32,
                                    unsigned_ptr, u64 *, u64 *);
typedef void (*ExeFileCloseSlot)(ExeFile *, u32, u32);
typedef u32 (*ExeFileReadSlot)(ExeFile *, void *, u32, u32, u32, u32, unsigned_ptr);
typedef u32 (*ExeFileWriteSlot)(ExeFile *, const void *, u32, u32, u32, u32, unsigned_ptr);
typedef u32 (*ExeFileFlushSlot)(ExeFile *, u32, u32, u32, unsigned_ptr);
typedef u32 (*ExeFileNotifySlot)(ExeFile *, u32, unsigned_ptr);

// The compiler cannot check this cast: the slot type must match the signature of the function
// stored in the table exactly, so change the two together.
template <typename Slot> Slot SlotOf(ExeOpPending slot) {
    return reinterpret_cast<Slot>(slot);
}

} // namespace

// --- Error codes ------------------------------------------------------------------------

u32 ExeWin32Error() {
    // Read before anything else, as the logging below could overwrite it.
    DWORD error = GetLastError();
    switch (error) {
    case ERROR_SUCCESS:
        return EXE_FILE_ERROR_NONE;
    case ERROR_FILE_NOT_FOUND:
        return EXE_FILE_ERROR_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_CANT_ACCESS_DOMAIN_INFO:
        return EXE_FILE_ERROR_BAD_PATH;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EXE_FILE_ERROR_ACCESS_DENIED;
    case ERROR_SHARING_VIOLATION:
        return EXE_FILE_ERROR_SHARING;
    default:
        // Write failures for a full disk are caught in ExeFileWriteNow, but one from SetEndOfFile
        // or FlushFileBuffers lands here: it is logged as 0x70 and returned as 3.
        LogMsg(1, "Unexpected Win32 error [%#x]", error);
        return EXE_FILE_ERROR_BAD_PATH;
    }
}

// --- The file object --------------------------------------------------------------------

ExeFile::ExeFile(void *handle, ExeFileNotifyProc notifyProc, unsigned_ptr notifyParam)
    : m_handle(handle), m_requestsToDo(0), m_closed(false), m_notifyProc(notifyProc),
      m_notifyParam(notifyParam), m_writeError(0), m_notifyNext(0), m_notifyTurn(0) {
    m_refCount.store(1); // the opener's
}

ExeFile::~ExeFile() {
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}

void ExeFile::Process(void *request, CCritSect *workerLock, u32 id) {
    ExeFileRequest *work = static_cast<ExeFileRequest *>(request);
    ExeFileNotice *notice = &work->notice;
    // The file lock is taken before the worker lock is let go. With a gap between them, the other
    // worker could take the file's next request and carry it out first. The operations below enter
    // the file lock again, so it must allow nested entry by its owner.
    m_lock.Enter();
    workerLock->Leave();
    // Requests reach this point in queue order; the ticket keeps their
    // notifications in that order too.
    u32 ticket = work->notify ? m_notifyNext++ : 0;
    switch (work->kind) {
    case EXE_FILE_REQUEST_FLUSH: {
        u64 size = MakeU64(notice->flush.sizeLow, notice->flush.sizeHigh);
        // Earlier failures come first: a flush cannot make up for them.
        u32 result = m_writeError;
        // Cleared here so that the next flush answers only for the writes after this one.
        m_writeError = EXE_FILE_ERROR_NONE;
        if (size != IO_FILE_DONT_TRUNCATE) {
            u32 sizeResult = ExeFileSetSize(this, size);
            if (!result)
                result = sizeResult;
        }
        // Flushed even after an earlier failure, so that what was written still reaches the disk.
        // The result reported is the first of write, size and flush failure: 7, 0, 4 gives 7.
        u32 flushResult = FlushFileBuffers(m_handle) ? EXE_FILE_ERROR_NONE : ExeWin32Error();
        notice->flush.result = result ? result : flushResult;
        break;
    }
    case EXE_FILE_REQUEST_READ:
        notice->io.result =
            ExeFileReadNow(this, MakeU64(notice->io.offsetLow, notice->io.offsetHigh),
                           notice->io.buffer, notice->io.bytes, &notice->io.done);
        break;
    case EXE_FILE_REQUEST_WRITE:
        notice->io.result =
            ExeFileWriteNow(this, MakeU64(notice->io.offsetLow, notice->io.offsetHigh),
                            notice->io.buffer, notice->io.bytes, &notice->io.done);
        break;
    case EXE_FILE_REQUEST_NOTIFY:
        break;
    default:
        ASSERT_NO_VALID_CASE(work->kind);
    }
    // Done before the notification, so that a closed file's handle is already released when the
    // procedure runs.
    --m_requestsToDo;
    HandleReleaseWhenIdle(this);
    m_lock.Leave();

    if (work->notify) {
        // The other worker may still be notifying an earlier request of this
        // file; a completion must never overtake it.
        for (u32 turn = m_notifyTurn.load(std::memory_order_acquire); turn != ticket;
             turn = m_notifyTurn.load(std::memory_order_acquire))
            m_notifyTurn.wait(turn, std::memory_order_acquire);
        notice->id = id;
        // Runs without the file lock, so the procedure may queue further requests or close the
        // file. The request's own reference keeps the object alive meanwhile.
        m_notifyProc(this, work->kind, notice, &m_notifyParam);
        // The release pairs with the acquire above: the next notification sees everything this one
        // wrote.
        m_notifyTurn.store(ticket + 1, std::memory_order_release);
        m_notifyTurn.notify_all();
    }
}

void ExeFile::FreeRequest(void *request) {
    MEM_FREE(request);
}

// --- Direct operations ----------------------------------------------------------------

u32 ExeFileReadNow(ExeFile *file, u64 offset, void *buffer, u32 bytes, u32 *done) {
    DWORD got = 0;
    file->m_lock.Enter();
    u32 result = FileSeek(file, offset);
    if (!result && !ReadFile(file->m_handle, buffer, bytes, &got, nullptr))
        result = ExeWin32Error();
    file->m_lock.Leave();
    if (got < bytes) {
        memset(static_cast<u8 *>(buffer) + got, 0, bytes - got);
        if (!result)
            result = EXE_FILE_ERROR_SHORT;
    }
    if (done)
        *done = got;
    return result;
}

u32 ExeFileWriteNow(ExeFile *file, u64 offset, const void *buffer, u32 bytes, u32 *done) {
    DWORD put = 0;
    file->m_lock.Enter();
    u32 result = FileSeek(file, offset);
    if (!result) {
        if (!WriteFile(file->m_handle, buffer, bytes, &put, nullptr)) {
            // Tested on the raw system code, because ExeWin32Error has no code of its own for a
            // full disk.
            if (GetLastError() == ERROR_DISK_FULL)
                DiskFullExit();
            result = ExeWin32Error();
        } else if (put < bytes) {
            result = EXE_FILE_ERROR_SHORT;
        }
    }
    // Covers seek failures and short writes too, and immediate writes as well as queued ones, so
    // the next flush reports them all.
    WriteErrorNote(file, result);
    file->m_lock.Leave();
    if (done)
        *done = put;
    return result;
}

u32 ExeFileSetSize(ExeFile *file, u64 size) {
    ASSERT(size != IO_FILE_DONT_TRUNCATE);
    file->m_lock.Enter();
    // SetEndOfFile cuts or extends at the file pointer. Leaving the pointer there is harmless,
    // since each transfer seeks first. A failure here goes to the caller alone and is not kept for
    // the next flush.
    u32 result = FileSeek(file, size);
    if (!result && !SetEndOfFile(file->m_handle))
        result = ExeWin32Error();
    file->m_lock.Leave();
    return result;
}

bool ExeFileDelete(const char16_t *path) {
    return OsAnsiDeleteFile(path) != FALSE;
}

// --- Implementations of the table's slots -------------------------------------------------

ExeFile *ExeFileOpenOp(const char16_t *fullPath, ExeFileNotifyProc notifyProc, u32 *error,
                       u32 flags, u32 ignored, unsigned_ptr param, u64 *size, u64 *lastWriteTime) {
    constexpr u32 FLAGS = EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_READ_ONLY;
    ASSERT((flags & FLAGS) != FLAGS);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (flags & EXE_FILE_OPEN_READ_ONLY) {
        *error = EXE_FILE_ERROR_SHARING;
    } else {
        constexpr u32 CREATE_MASK = EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_NO_CREATE;
        // Flags 0x1 create a missing file; 0x5 (with no-create) and 0 want an existing one.
        DWORD creation = (flags & CREATE_MASK) == EXE_FILE_OPEN_WRITE ? OPEN_ALWAYS : OPEN_EXISTING;
        // Share mode 0 makes this attempt fail while anyone else has the file open.
        handle = OsAnsiCreateFile(fullPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, creation,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            *error = ExeWin32Error();
            if (flags & EXE_FILE_OPEN_WRITE)
                return nullptr;
        } else {
            *error = EXE_FILE_ERROR_NONE;
        }
    }
    // Reached with EXE_FILE_OPEN_READ_ONLY or after a failed attempt without EXE_FILE_OPEN_WRITE.
    // If this open works, `*error` keeps its earlier code: a write-protected file comes back open
    // with 4. Callers must therefore judge success by the returned pointer, not by `*error`.
    if (handle == INVALID_HANDLE_VALUE) {
        handle = OsAnsiCreateFile(fullPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            *error = ExeWin32Error();
            return nullptr;
        }
    }
    return OpenFinish(handle, notifyProc, error, param, size, lastWriteTime);
}

// Goes past the function table, so it does the path checks and the pool set-up itself. It makes
// one attempt with no fallback, so a file it returns comes with `*error` 0.
ExeFile *ExeFileOpenEx(const char16_t *fullPath, ExeFileNotifyProc notifyProc, u32 *error,
                       u32 access, u32 creation, u32 share, u32 attributes, unsigned_ptr param,
                       u64 *size, u64 *lastWriteTime) {
    OpenCheckPath(fullPath, notifyProc, error);
    ExeApiEnsureInit();
    HANDLE handle =
        OsAnsiCreateFile(fullPath, access, share, nullptr, creation, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = ExeWin32Error();
        return nullptr;
    }
    *error = EXE_FILE_ERROR_NONE;
    return OpenFinish(handle, notifyProc, error, param, size, lastWriteTime);
}

void ExeFileCloseOp(ExeFile *file, u32 sizeLow, u32 sizeHigh) {
    ASSERT(file);
    u64 size = MakeU64(sizeLow, sizeHigh);
    // Takes effect at once, ahead of requests still queued; a size passed to ExeFileFlush is set
    // in queue order instead. No result can be returned here, so a failure is only logged.
    if (size != IO_FILE_DONT_TRUNCATE) {
        if (u32 result = ExeFileSetSize(file, size))
            LogMsg(2, "ExeFileClose: size %llu not set, error %u", size, result);
    }
    file->m_lock.Enter();
    file->m_closed = true;
    HandleReleaseWhenIdle(file);
    file->m_lock.Leave();
    // The last reference, the opener's or a finished request's, destroys
    // the file.
    i32 prevCount = file->m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete file;
}

u32 ExeFileReadOp(ExeFile *file, void *buffer, u32 offsetLow, u32 offsetHigh, u32 bytes, u32 flags,
                  unsigned_ptr param) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    // The return value changes meaning with this flag: a result code here, a request id below. An
    // immediate read sends no notification and ignores `param`.
    if (flags & EXE_FILE_IO_NOW)
        return ExeFileReadNow(file, MakeU64(offsetLow, offsetHigh), buffer, bytes, nullptr);
    return IoQueue(file, EXE_FILE_REQUEST_READ, buffer, offsetLow, offsetHigh, bytes, flags, param);
}

u32 ExeFileWriteOp(ExeFile *file, const void *buffer, u32 offsetLow, u32 offsetHigh, u32 bytes,
                   u32 flags, unsigned_ptr param) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    if (flags & EXE_FILE_IO_NOW)
        return ExeFileWriteNow(file, MakeU64(offsetLow, offsetHigh), buffer, bytes, nullptr);
    // The const is dropped just to share the request's buffer field with reads; a write does not
    // change the buffer.
    return IoQueue(file, EXE_FILE_REQUEST_WRITE, const_cast<void *>(buffer), offsetLow, offsetHigh,
                   bytes, flags, param);
}

// Always queued, so it covers the writes queued before it. Both halves 0xFFFFFFFF join to
// IO_FILE_DONT_TRUNCATE, which leaves the size alone.
u32 ExeFileFlushOp(ExeFile *file, u32 notify, u32 sizeLow, u32 sizeHigh, unsigned_ptr param) {
    ASSERT(file);
    ExeFileRequest *request = RequestCreate(EXE_FILE_REQUEST_FLUSH, notify, param);
    request->notice.flush.sizeLow = sizeLow;
    request->notice.flush.sizeHigh = sizeHigh;
    return FileQueue(file, request);
}

u32 ExeFileNotifyOp(ExeFile *file, u32 notify, unsigned_ptr param) {
    ASSERT(file);
    // Carries no work of its own; its place in the queue and its ticket are what make it a marker
    // behind earlier requests.
    return FileQueue(file, RequestCreate(EXE_FILE_REQUEST_NOTIFY, notify, param));
}

bool ExeFileSetTime(ExeFile *file, u64 fileTime) {
    ASSERT(file);
    // Splits the time into halves: 0x0000000100000002 becomes low 2, high 1. The null arguments
    // below leave the creation and access times as they are.
    FILETIME time = {static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
    file->m_lock.Enter();
    BOOL done = SetFileTime(file->m_handle, nullptr, nullptr, &time);
    file->m_lock.Leave();
    return done != FALSE;
}

// --- Wrappers -----------------------------------------------------------------------------

ExeFile *ExeFileOpen(const char16_t *fullPath, ExeFileNotifyProc notifyProc, u32 *error, u32 flags,
                     u32 ignored, unsigned_ptr param, u64 *size, u64 *lastWriteTime) {
    // The checks are made here and not in ExeFileOpenOp, so they apply whichever function the slot
    // holds. The set-up must come before the table is read.
    OpenCheckPath(fullPath, notifyProc, error);
    ExeApiEnsureInit();
    return SlotOf<ExeFileOpenSlot>(ExeApiGetOps()->fileOpen)(fullPath, notifyProc, error, flags,
                                                             ignored, param, size, lastWriteTime);
}

// This and the wrappers below skip the set-up, because having a file means that an open has
// already done it.
void ExeFileClose(ExeFile *file, u32 sizeLow, u32 sizeHigh) {
    SlotOf<ExeFileCloseSlot>(ExeApiGetOps()->fileClose)(file, sizeLow, sizeHigh);
}

u32 ExeFileRead(ExeFile *file, void *buffer, u32 offsetLow, u32 offsetHigh, u32 bytes, u32 flags,
                unsigned_ptr param) {
    return SlotOf<ExeFileReadSlot>(ExeApiGetOps()->fileRead)(file, buffer, offsetLow, offsetHigh,
                                                             bytes, flags, param);
}

u32 ExeFileWrite(ExeFile *file, const void *buffer, u32 offsetLow, u32 offsetHigh, u32 bytes,
                 u32 flags, unsigned_ptr param) {
    return SlotOf<ExeFileWriteSlot>(ExeApiGetOps()->fileWrite)(file, buffer, offsetLow, offsetHigh,
                                                               bytes, flags, param);
}

u32 ExeFileFlush(ExeFile *file, u32 notify, u32 sizeLow, u32 sizeHigh, unsigned_ptr param) {
    return SlotOf<ExeFileFlushSlot>(ExeApiGetOps()->fileFlush)(file, notify, sizeLow, sizeHigh,
                                                               param);
}

u32 ExeFileNotify(ExeFile *file, u32 notify, unsigned_ptr param) {
    return SlotOf<ExeFileNotifySlot>(ExeApiGetOps()->fileNotify)(file, notify, param);
}
