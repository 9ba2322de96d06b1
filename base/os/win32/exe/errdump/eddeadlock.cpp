// The deadlock check. Threads are not suspended here: their state is read
// from the host's per-thread task files, which the process may read for its
// own threads at any time.
#include "base/os/win32/exe/errdump/eddeadlock.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr u32 DEADLOCK_PATH_CHARS = 64;
constexpr u32 DEADLOCK_FILE_CHARS = 512;
constexpr u32 DEADLOCK_FIELD_CHARS = 128;

// Reads /proc/self/task/<tid>/<name> into `text` (terminated, trailing line
// feed removed); false when it cannot be read.
bool TaskFileRead(u32 tid, const char *name, char *text, u32 chars) {
    char path[DEADLOCK_PATH_CHARS];
    StrPrintf(path, DEADLOCK_PATH_CHARS, "/proc/self/task/%u/%s", tid, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    u32 used = 0;
    while (used < chars - 1) {
        ssize_t got = read(fd, text + used, chars - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<u32>(got);
    }
    close(fd);
    text[used] = 0;
    while (used && (text[used - 1] == '\n' || text[used - 1] == ' '))
        text[--used] = 0;
    return used != 0;
}

// The scheduler state letter of the stat file: the field after the
// parenthesised command name (which may itself hold parentheses).
char TaskState(u32 tid) {
    char stat[DEADLOCK_FILE_CHARS];
    if (!TaskFileRead(tid, "stat", stat, DEADLOCK_FILE_CHARS))
        return '?';
    const char *close = StrChrR(stat, ')');
    if (!close || close[1] != ' ' || !close[2])
        return '?';
    return close[2];
}

// The system-call file: "running", or "-1 sp pc" when blocked outside a
// call, or "nr arg1..arg6 sp pc".
void TaskSyscall(u32 tid, char *out, u32 chars) {
    char text[DEADLOCK_FILE_CHARS];
    if (!TaskFileRead(tid, "syscall", text, DEADLOCK_FILE_CHARS)) {
        StrCopy(out, "unreadable", chars);
        return;
    }
    if (StrCmp(text, "running") == 0) {
        StrCopy(out, "running", chars);
        return;
    }
    // The number is the first field, the stack and instruction pointers the
    // last two.
    const char *fields[9];
    u32 count = 0;
    for (char *at = text; *at && count < arrsize(fields);) {
        fields[count++] = at;
        char *blank = StrChr(at, ' ');
        if (!blank)
            break;
        *blank = 0;
        at = blank + 1;
    }
    if (count < 3) {
        StrCopy(out, "unknown", chars);
        return;
    }
    const char *sp = fields[count - 2];
    const char *pc = fields[count - 1];
    if (StrCmp(fields[0], "-1") == 0)
        StrPrintf(out, chars, "blocked outside a system call, sp %s, pc %s", sp, pc);
    else
        StrPrintf(out, chars, "in system call %s, sp %s, pc %s", fields[0], sp, pc);
}

} // namespace

void ErrReportDeadlock(ThreadList *threads) {
    u32 count = 0;
    for (ThreadRecord *record = threads->Head(); record; record = threads->Next(record))
        ++count;
    LogMsg(2, "Check Deadlock: %u listed thread(s), read without suspending them", count);
    for (ThreadRecord *record = threads->Head(); record; record = threads->Next(record)) {
        u32 tid = GetThreadId(record->m_handle);
        char wchan[DEADLOCK_FIELD_CHARS];
        if (!TaskFileRead(tid, "wchan", wchan, DEADLOCK_FIELD_CHARS) || StrCmp(wchan, "0") == 0)
            StrCopy(wchan, "-", DEADLOCK_FIELD_CHARS);
        char call[DEADLOCK_FILE_CHARS];
        TaskSyscall(tid, call, DEADLOCK_FILE_CHARS);
        LogMsg(2, "Thread %S id %u: state %c, waiting in %s, %s", record->m_name, tid,
               TaskState(tid), wchan, call);
    }
}
