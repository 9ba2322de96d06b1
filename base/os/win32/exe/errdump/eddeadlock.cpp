// The deadlock check.
#include "base/os/win32/exe/errdump/eddeadlock.h"

#include "base/os/win32/exe/errdump/edreport.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr long DEADLOCK_POLL_NS = 1000000;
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


struct StoppedThread {
    std::atomic<pid_t> tid;
    std::atomic<u32> captured;
    ErrContext context;
};

// One check at a time: the caller holds the thread lock.
StoppedThread s_stopped[ERR_DEADLOCK_MAX_THREADS];
std::atomic<u32> s_stoppedCount;
std::atomic<u32> s_release;
std::atomic<u32> s_parked;

int StopSignal() {
    return SIGRTMIN + 3;
}

void Pause() {
    struct timespec wait = {0, DEADLOCK_POLL_NS};
    nanosleep(&wait, nullptr);
}

// Runs in the stopped thread: hands over its registers and waits.
void StopHandler(int, siginfo_t *, void *ucontext) {
    int savedErrno = errno;
    pid_t self = gettid();
    u32 count = s_stoppedCount.load();
    for (u32 i = 0; i < count; ++i) {
        if (s_stopped[i].tid.load() != self)
            continue;
        ErrContextFromSignal(&s_stopped[i].context, ucontext);
        s_parked.fetch_add(1);
        s_stopped[i].captured.store(1);
        while (!s_release.load())
            Pause();
        s_parked.fetch_sub(1);
        break;
    }
    errno = savedErrno;
}

void InstallStopHandler() {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = StopHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(StopSignal(), &action, nullptr);
}

bool WaitCaptured(StoppedThread *thread) {
    for (u32 waited = 0; waited < ERR_DEADLOCK_STOP_WAIT_MS; ++waited) {
        if (thread->captured.load())
            return true;
        Pause();
    }
    return thread->captured.load() != 0;
}

} // namespace

void ErrReportDeadlock(ThreadList *threads) {
    ErrReport *report = ErrReportAlloc();
    if (!report)
        return;
    ErrReportPrintf(report, "*--> %s <--*\r\n", "Crash");
    ErrReportPrintf(report, "%s\r\n", "Check Deadlock");
    ErrReportAddAppSystem(report);

    // The host's view of each thread goes to the log as well, taken before
    // the threads are stopped: what they were waiting in.
    u32 listed = 0;
    for (ThreadRecord *record = threads->Head(); record; record = threads->Next(record))
        ++listed;
    LogMsg(2, "Check Deadlock: %u listed thread(s), report appended to the crash log", listed);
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

    InstallStopHandler();
    pid_t self = gettid();
    s_release.store(0);
    ThreadRecord *records[ERR_DEADLOCK_MAX_THREADS];
    u32 count = 0;
    for (ThreadRecord *record = threads->Head(); record; record = threads->Next(record)) {
        if (count == ERR_DEADLOCK_MAX_THREADS) {
            ErrReportPrintf(report, "*--> %SThread <--*\r\nnot shown\r\n\r\n", record->m_name);
            continue;
        }
        StoppedThread *thread = &s_stopped[count];
        records[count++] = record;
        thread->captured.store(0);
        thread->tid.store(static_cast<pid_t>(GetThreadId(record->m_handle)));
    }

    s_stoppedCount.store(count);

    // Stop every thread before any is written.
    for (u32 i = 0; i < count; ++i) {
        StoppedThread *thread = &s_stopped[i];
        pid_t tid = thread->tid.load();
        if (tid == self) {
            ucontext_t own;
            getcontext(&own);
            ErrContextFromSignal(&thread->context, &own);
            thread->captured.store(1);
        } else if (tid && syscall(SYS_tgkill, getpid(), tid, StopSignal()) == 0) {
            WaitCaptured(thread);
        }
    }
    for (u32 i = 0; i < count; ++i) {
        StoppedThread *thread = &s_stopped[i];
        if (thread->captured.load())
            ErrReportAddThread(report, static_cast<u32>(thread->tid.load()), records[i]->m_name,
                               &thread->context, true);
        else
            ErrReportPrintf(report, "*--> %SThread %#x <--*\r\ndid not stop\r\n\r\n",
                            records[i]->m_name, static_cast<u32>(thread->tid.load()));
    }

    // Let them go, and wait until none is left in the handler, so that the
    // next check starts afresh. A thread that was too late to be written
    // still goes on, since the release flag stays set.
    s_release.store(1);
    for (u32 waited = 0; s_parked.load() && waited < ERR_DEADLOCK_STOP_WAIT_MS; ++waited)
        Pause();
    s_stoppedCount.store(0);
    for (u32 i = 0; i < count; ++i)
        s_stopped[i].tid.store(0);

    ErrAppendLog(report);
    ErrReportFree(report);
}
