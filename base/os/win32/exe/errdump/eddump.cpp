// "Crash.dmp": registers, stack and memory map of a crash.
#include "base/os/win32/exe/errdump/eddump.h"

#include "base/os/win32/exe/errdump/edreport.h"
#include "base/rtl/initorder.h"
#include "base/rtl/str.h"
#include "platform/win32/fileapi.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
// Where the kernel's start-up block (argument count, arguments, environment,
// auxiliary vector and their strings) begins on the main thread's stack.
extern void *__libc_stack_end;
}

namespace {

constexpr u32 DUMP_PAGE = 4096;

// [s_secretBegin, s_secretEnd): the arguments, environment and their strings.
u64 s_secretBegin;
u64 s_secretEnd;

struct ErrDumpInit {
    ErrDumpInit() {
        s_secretBegin = reinterpret_cast<u64>(__libc_stack_end);
        // The program's file name is the last string the kernel puts there.
        u64 execName = getauxval(AT_EXECFN);
        s_secretEnd = execName > s_secretBegin ? execName + PATH_MAX : s_secretBegin + 0x40000;
    }
};
ErrDumpInit s_dumpInit VX_INIT_PRIORITY(VX_INIT_OS);

bool WriteAll(int fd, const void *data, u64 bytes) {
    const char *at = static_cast<const char *>(data);
    while (bytes) {
        ssize_t written = write(fd, at, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        bytes -= static_cast<u64>(written);
    }
    return true;
}

// Writes a section header with its size patched in once its bytes are out.
struct SectionWriter {
    int fd;
    off_t headerAt;
    ErrDumpSection header;

    void Begin(u32 kind, u64 address) {
        headerAt = lseek(fd, 0, SEEK_CUR);
        header = {kind, 0, address, 0};
        WriteAll(fd, &header, sizeof(header));
    }
    void Add(const void *data, u64 bytes) {
        if (WriteAll(fd, data, bytes))
            header.bytes += bytes;
    }
    void End() { pwrite(fd, &header, sizeof(header), headerAt); }
};

} // namespace

bool ErrDumpIsSecretMemory(const void *address, u32 bytes) {
    u64 begin = reinterpret_cast<u64>(address);
    return s_secretBegin && begin < s_secretEnd && begin + bytes > s_secretBegin;
}

bool ErrDumpWrite(const char16_t *path, const ErrContext *context, int signal, u64 address) {
    char narrow[ERR_REPORT_PATH_CHARS * 3];
    if (!PlatformHostPath(path, narrow, sizeof(narrow)))
        return false;
    int fd = open(narrow, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    fchmod(fd, 0600);

    ErrDumpHeader header;
    memcpy(header.magic, ERR_DUMP_MAGIC, sizeof(header.magic));
    header.version = ERR_DUMP_VERSION;
    header.signal = static_cast<u32>(signal);
    header.address = address;
    header.threadId = static_cast<u32>(gettid());
    header.sections = 3;
    WriteAll(fd, &header, sizeof(header));

    SectionWriter section = {fd, 0, {}};
    section.Begin(ERR_DUMP_REGISTERS, 0);
    section.Add(context, sizeof(*context));
    section.End();

    // The stack, copied page by page: each copy is checked, so an unreadable
    // page (the end of the stack) ends it without a fault.
    u64 from = context->rsp & ~static_cast<u64>(15);
    section.Begin(ERR_DUMP_STACK, from);
    u8 chunk[DUMP_PAGE];
    for (u64 at = from; at < from + ERR_DUMP_STACK_BYTES;) {
        u64 pageEnd = (at & ~static_cast<u64>(DUMP_PAGE - 1)) + DUMP_PAGE;
        u32 part = static_cast<u32>(pageEnd - at);
        const void *source = reinterpret_cast<const void *>(at);
        if (ErrDumpIsSecretMemory(source, part) || !ErrMemRead(source, chunk, part))
            break;
        section.Add(chunk, part);
        at = pageEnd;
    }
    section.End();

    section.Begin(ERR_DUMP_MEMORY_MAP, 0);
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        for (;;) {
            ssize_t got = read(maps, chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            section.Add(chunk, static_cast<u64>(got));
        }
        close(maps);
    }
    section.End();
    close(fd);
    return true;
}
