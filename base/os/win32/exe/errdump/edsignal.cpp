// Crash signals and the per-thread alternate stacks.
#include "base/os/win32/exe/errdump/edsignal.h"

#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr u32 SIGNAL_GUARD_BYTES = 4096;
// A fault this close to the stack pointer is taken for a stack overflow.
constexpr u64 SIGNAL_OVERFLOW_REACH = 0x10000;
// Page-fault error code bit: the access was a write.
constexpr u64 SIGNAL_PF_WRITE = 0x2;

const int s_crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The handlers that were in place before the first ErrSignalInstall, in the
// order of s_crashSignals and then SIGTRAP.
constexpr u32 SIGNAL_HANDLED_COUNT = sizeof(s_crashSignals) / sizeof(s_crashSignals[0]) + 1;
struct sigaction s_handlersBefore[SIGNAL_HANDLED_COUNT];
bool s_handlersSaved;

// The thread that is writing a crash report (0: none).
std::atomic<pid_t> s_reportingThread;

// The alternate stack this thread mapped, and the one it had before.
thread_local void *t_stackMapped;
thread_local stack_t t_stackBefore;

const char *SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "";
    }
}

void SetDefault(int signal) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void CrashHandler(int signal, siginfo_t *info, void *ucontext) {
    pid_t self = gettid();
    pid_t none = 0;
    if (!s_reportingThread.compare_exchange_strong(none, self)) {
        if (none == self) {
            // The report itself crashed: end by this signal at once.
            SetDefault(signal);
            return;
        }
        // Another thread is reporting and will end the process.
        for (;;)
            pause();
    }
    // A fault while reporting ends the process by the default action.
    SetDefault(signal);

    ErrContext context;
    ErrContextFromSignal(&context, ucontext);
    u64 address = reinterpret_cast<u64>(info->si_addr);
    bool memoryFault = signal == SIGSEGV || signal == SIGBUS;
    bool overflow = signal == SIGSEGV && address < context.rsp + SIGNAL_OVERFLOW_REACH &&
                    address + SIGNAL_OVERFLOW_REACH > context.rsp;

    ErrReport *report = ErrReportAlloc();
    if (report) {
        ErrReportPrintf(report, "*--> %s <--*\r\n", "Crash");
        ErrReportPrintf(report, "%s: %08x %s%s\r\n", "Exception", static_cast<u32>(signal),
                        SignalName(signal), overflow ? " (stack overflow)" : "");
        if (memoryFault) {
            u64 error = static_cast<u64>(
                static_cast<const ucontext_t *>(ucontext)->uc_mcontext.gregs[REG_ERR]);
            ErrReportPrintf(report, "Memory at address %016llx could not be %s\r\n", address,
                            (error & SIGNAL_PF_WRITE) ? "written" : "read");
        }
        ErrReportAddAppSystem(report);
        ErrReportAddThread(report, static_cast<u32>(self), u"", &context, !overflow);
        // Out before the parts that use the log's lock and heap, which the
        // crash may have left broken.
        ErrAppendLog(report);
        ErrReportAddErrorLogs(report);
        ErrReportAddModuleSections(report);
        ErrWriteCrashFiles(report, &context, signal, memoryFault ? address : 0, "Exception",
                           __FILE__, __LINE__);
        ErrReportFree(report);
    }
    MemSetNoLeakReport();

    // A signal sent rather than raised by a fault comes again once the
    // handler returns; a fault repeats when its instruction runs again. A
    // trap does not repeat: it is raised again to end the process.
    if (info->si_code <= 0 || signal == SIGTRAP)
        raise(signal);
}

// int3 outside a debugger: the instruction pointer is already past it, so
// returning steps over it; on a thread with a section of its own it is a
// crash.
void BreakpointHandler(int signal, siginfo_t *info, void *ucontext) {
    if (ErrHasThreadSection())
        CrashHandler(signal, info, ucontext);
}

void InstallHandler(int signal, void (*handler)(int, siginfo_t *, void *), struct sigaction *before) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, before);
}

struct ErrSignalInit {
    ErrSignalInit() { ErrSignalInstall(); }
};
ErrSignalInit s_signalInit VX_INIT_PRIORITY(VX_INIT_OS);

} // namespace

void ErrSignalInstall() {
    ErrThreadSignalStackInstall();
    // Only the first call keeps what it replaces: later ones would keep ours.
    bool save = !s_handlersSaved;
    s_handlersSaved = true;
    u32 index = 0;
    for (int signal : s_crashSignals) {
        InstallHandler(signal, CrashHandler, save ? &s_handlersBefore[index] : nullptr);
        ++index;
    }
    InstallHandler(SIGTRAP, BreakpointHandler, save ? &s_handlersBefore[index] : nullptr);
}

void ErrSignalRemove() {
    if (!s_handlersSaved)
        return;
    u32 index = 0;
    for (int signal : s_crashSignals) {
        sigaction(signal, &s_handlersBefore[index], nullptr);
        ++index;
    }
    sigaction(SIGTRAP, &s_handlersBefore[index], nullptr);
}

void ErrThreadSignalStackInstall() {
    if (t_stackMapped)
        return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= ERR_SIGNAL_STACK_BYTES)
        return;
    // A guard page below, so that overrunning it faults instead of writing
    // over other memory.
    void *mapped = mmap(nullptr, ERR_SIGNAL_STACK_BYTES + SIGNAL_GUARD_BYTES, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    mprotect(mapped, SIGNAL_GUARD_BYTES, PROT_NONE);
    stack_t stack;
    stack.ss_sp = static_cast<char *>(mapped) + SIGNAL_GUARD_BYTES;
    stack.ss_size = ERR_SIGNAL_STACK_BYTES;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, &t_stackBefore) != 0) {
        munmap(mapped, ERR_SIGNAL_STACK_BYTES + SIGNAL_GUARD_BYTES);
        return;
    }
    t_stackMapped = mapped;
}

void ErrThreadSignalStackRemove() {
    if (!t_stackMapped)
        return;
    stack_t before = t_stackBefore;
    if (before.ss_sp == nullptr)
        before.ss_flags = SS_DISABLE;
    sigaltstack(&before, nullptr);
    munmap(t_stackMapped, ERR_SIGNAL_STACK_BYTES + SIGNAL_GUARD_BYTES);
    t_stackMapped = nullptr;
}
