// Files of the operating-system function table: open a disk file by its full
// path, read and write at 64-bit offsets on the calling thread or as requests
// that the worker pool completes, flush, set the size, and tell the opener
// through the file's notification procedure when a request is done.
//
// Results are the program's file codes (EXE_FILE_ERROR_*). The system's own
// errors are reduced to them by ExeWin32Error. Beyond those codes, reads and
// writes report EXE_FILE_ERROR_SHORT when fewer bytes than asked were moved,
// and every failure of a write is reported: to the caller of an immediate
// write, in the result field of a queued one, and again by the next flush of
// the file, so that a flush that succeeds vouches for every write since the
// flush before it. A write that finds the disk full ends the program.
//
// Requests of one file are carried out one at a time in the order they were
// queued, and their notifications come in that order too (a notification
// waits until those of the file's earlier requests have returned, so a
// marker is never told before the flush ahead of it); requests of different
// files may run at the same time on the two workers. Immediate operations
// take the same file lock, so they never interleave with a queued request of
// their file.
#pragma once

#include <atomic>

#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/w9x/w9xthread.h"
#include "base/rtl/types.h"

// --- Codes -------------------------------------------------------------------------

enum : u32 {
    EXE_FILE_ERROR_NONE = 0,
    EXE_FILE_ERROR_NOT_FOUND = 2,
    EXE_FILE_ERROR_BAD_PATH = 3,
    EXE_FILE_ERROR_ACCESS_DENIED = 4, // or the file already exists
    EXE_FILE_ERROR_SHARING = 5,
    // Fewer bytes than asked were read (the end of the file came first) or
    // written; the rest of a read buffer is zeros.
    EXE_FILE_ERROR_SHORT = 7,
};

// The program's code for the calling thread's last system error. Codes the
// program does not expect are logged as "Unexpected Win32 error [%#x]" and
// reported as EXE_FILE_ERROR_BAD_PATH.
u32 ExeWin32Error();

// ExeFileOpen flags.
enum : u32 {
    EXE_FILE_OPEN_WRITE = 0x1,     // read and write, or fail
    EXE_FILE_OPEN_NO_CREATE = 0x4, // with EXE_FILE_OPEN_WRITE: a missing file is not created
    EXE_FILE_OPEN_READ_ONLY = 0x8, // read only, at once
};

// ExeFileRead and ExeFileWrite flags.
enum : u32 {
    EXE_FILE_IO_NOTIFY = 0x1, // a queued request calls the notification procedure
    EXE_FILE_IO_NOW = 0x2,    // on the calling thread, not queued
};

// As a size: leave the size of the file as it is.
constexpr u64 IO_FILE_DONT_TRUNCATE = ~0ull;

// Kinds of request, which are also the codes the notification procedure gets.
enum : u32 {
    EXE_FILE_REQUEST_FLUSH = 0,
    EXE_FILE_REQUEST_READ = 1,
    EXE_FILE_REQUEST_NOTIFY = 2, // does nothing but notify
    EXE_FILE_REQUEST_WRITE = 3,
};

// What the notification procedure is shown of a finished request.
struct ExeFileNotice {
    unsigned_ptr param; // the caller's value
    u32 id;             // the request id, filled in just before the notification
    union {
        struct {
            u32 offsetLow;
            u32 offsetHigh;
            void *buffer;
            u32 bytes;
            u32 result; // EXE_FILE_ERROR_*: 0 when all `bytes` bytes were moved
            u32 done;   // bytes moved
        } io;           // reads and writes
        struct {
            // EXE_FILE_ERROR_*: the first failure among the writes since
            // the previous flush, the size change and the flush itself.
            u32 result;
            u32 unused;
            u32 sizeLow; // the new size, or IO_FILE_DONT_TRUNCATE in both halves
            u32 sizeHigh;
        } flush;
    };
};

// One queued request (on the heap, freed by the file after completion).
struct ExeFileRequest {
    u32 kind;   // EXE_FILE_REQUEST_*
    u32 notify; // nonzero: call the notification procedure when done
    ExeFileNotice notice;
};

class ExeFile;

// Called on a worker thread without any lock when a request with its notify
// flag is done: (file, kind, the request's notice, the file's notification
// parameter); the notice is valid during the call only. It must not block.
typedef void (*ExeFileNotifyProc)(ExeFile *file, u32 kind, ExeFileNotice *notice,
                                  unsigned_ptr *fileParam);

// An open disk file. The opener holds one reference (released by
// ExeFileClose) and every queued request one more, so a closed file lives
// until its requests are done. Its system handle goes sooner: as soon as the
// file is closed and no queued request still has to read or write, so that
// a close followed by an open of the same file opens it, even from within
// the file's last notification.
class ExeFile : public ExeRequestHandler {
public:
    ExeFile(void *handle, ExeFileNotifyProc notifyProc, unsigned_ptr notifyParam);
    ~ExeFile() override;

    void Process(void *request, CCritSect *workerLock, u32 id) override;
    void FreeRequest(void *request) override;

    CCritSect m_lock; // serialises the operations on the file
    void *m_handle;   // the system's file handle, under m_lock once closed
    u32 m_requestsToDo; // queued requests not yet carried out, under m_lock
    bool m_closed;      // the opener has let go, under m_lock
    ExeFileNotifyProc m_notifyProc;
    unsigned_ptr m_notifyParam;
    u32 m_writeError;              // first write failure since the last flush, under m_lock
    u32 m_notifyNext;              // ticket of the next request that notifies, under m_lock
    std::atomic<u32> m_notifyTurn; // ticket whose notification may run now
};

// --- Operations (through the function table) ------------------------------------------

// Opens a disk file; `fullPath` must be full and normalised already (a
// relative or unnormalised path is fatal). Makes sure the worker pool exists.
// Without EXE_FILE_OPEN_READ_ONLY it tries reading and writing with no
// sharing, created when missing if the flags are just EXE_FILE_OPEN_WRITE;
// when that fails without EXE_FILE_OPEN_WRITE it falls back to reading with
// read sharing. EXE_FILE_OPEN_READ_ONLY opens that way at once.
// EXE_FILE_OPEN_WRITE and EXE_FILE_OPEN_READ_ONLY together are fatal.
// `*error` is 0, or the code of the failure; a file opened by the fallback
// comes back with the code of the failed attempt (5 with
// EXE_FILE_OPEN_READ_ONLY). Only disk files open: anything else fails with
// EXE_FILE_ERROR_NOT_FOUND. `size` and `lastWriteTime` (100 ns units since
// 1601) are optional. `ignored` is not used.
ExeFile *ExeFileOpen(const char16_t *fullPath, ExeFileNotifyProc notifyProc, u32 *error, u32 flags,
                     u32 ignored, unsigned_ptr param, u64 *size, u64 *lastWriteTime);

// Sets the size at once unless it is IO_FILE_DONT_TRUNCATE (a failure is
// logged), then releases the opener's reference.
void ExeFileClose(ExeFile *file, u32 sizeLow, u32 sizeHigh);

// Queues a read and returns its id; with EXE_FILE_IO_NOW reads on the calling
// thread instead and returns its result (0 when every byte was read).
u32 ExeFileRead(ExeFile *file, void *buffer, u32 offsetLow, u32 offsetHigh, u32 bytes, u32 flags,
                unsigned_ptr param);
// The same for a write (a full disk ends the program).
u32 ExeFileWrite(ExeFile *file, const void *buffer, u32 offsetLow, u32 offsetHigh, u32 bytes,
                 u32 flags, unsigned_ptr param);
// Queues a flush, after setting the size unless it is IO_FILE_DONT_TRUNCATE;
// its result tells whether every write since the previous flush, the size
// change and the flush itself succeeded.
u32 ExeFileFlush(ExeFile *file, u32 notify, u32 sizeLow, u32 sizeHigh, unsigned_ptr param);
// Queues a request that only notifies, once all earlier requests of the file
// are done.
u32 ExeFileNotify(ExeFile *file, u32 notify, unsigned_ptr param);

// The implementations behind the wrappers above, as the table holds them.
ExeFile *ExeFileOpenOp(const char16_t *fullPath, ExeFileNotifyProc notifyProc, u32 *error,
                       u32 flags, u32 ignored, unsigned_ptr param, u64 *size, u64 *lastWriteTime);
void ExeFileCloseOp(ExeFile *file, u32 sizeLow, u32 sizeHigh);
u32 ExeFileReadOp(ExeFile *file, void *buffer, u32 offsetLow, u32 offsetHigh, u32 bytes, u32 flags,
                  unsigned_ptr param);
u32 ExeFileWriteOp(ExeFile *file, const void *buffer, u32 offsetLow, u32 offsetHigh, u32 bytes,
                   u32 flags, unsigned_ptr param);
u32 ExeFileFlushOp(ExeFile *file, u32 notify, u32 sizeLow, u32 sizeHigh, unsigned_ptr param);
u32 ExeFileNotifyOp(ExeFile *file, u32 notify, unsigned_ptr param);

// As ExeFileOpen with the caller's CreateFile access, creation, share and
// attribute values.
ExeFile *ExeFileOpenEx(const char16_t *fullPath, ExeFileNotifyProc notifyProc, u32 *error,
                       u32 access, u32 creation, u32 share, u32 attributes, unsigned_ptr param,
                       u64 *size, u64 *lastWriteTime);
// Sets the last-write time (100 ns units since 1601).
bool ExeFileSetTime(ExeFile *file, u64 fileTime);

// --- Direct operations --------------------------------------------------------------

// Deletes a disk file.
bool ExeFileDelete(const char16_t *path);

// Read and write on the calling thread under the file lock: the result code,
// and in `done` (optional) the bytes moved. A short read zeroes the rest of
// the buffer.
u32 ExeFileReadNow(ExeFile *file, u64 offset, void *buffer, u32 bytes, u32 *done);
u32 ExeFileWriteNow(ExeFile *file, u64 offset, const void *buffer, u32 bytes, u32 *done);
// Cuts or extends the file to `size` (not IO_FILE_DONT_TRUNCATE).
u32 ExeFileSetSize(ExeFile *file, u64 size);
