// Assertion failures: one line on standard error, then the crash report in
// the crash log, then the process ends with exit code 1. Nothing on this way
// takes a lock before the report's "Error Logs" or allocates from the heap,
// so it serves before main, on any thread and under any lock.
#include "base/os/win32/exe/errdump/ederror.h"

#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/exeheap.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr u32 ASSERT_LINE_MAX = 2048;

// Set by a fuzz program: a failed assertion aborts at once.
std::atomic<bool> s_assertAborts;

struct LineBuffer {
    char text[ASSERT_LINE_MAX];
    u32 length;
};

void Append(LineBuffer *line, const char *text) {
    while (*text && line->length < ASSERT_LINE_MAX - 1)
        line->text[line->length++] = *text++;
}

void AppendDecimal(LineBuffer *line, int value) {
    char digits[16];
    u32 count = 0;
    u32 magnitude = value < 0 ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        digits[count++] = '-';
    while (count && line->length < ASSERT_LINE_MAX - 1)
        line->text[line->length++] = digits[--count];
}

// The calling thread's registers (getcontext returns twice, so it is kept out
// of AssertFail's own frame).
__attribute__((noinline)) void CaptureRegisters(ErrContext *context) {
    ucontext_t captured;
    getcontext(&captured);
    ErrContextFromSignal(context, &captured);
    // getcontext keeps neither the flags nor the segment registers.
    u64 flags;
    u16 cs, ss, ds, es, fs, gs;
    asm volatile("pushfq\n\tpopq %0" : "=r"(flags));
    asm volatile("mov %%cs, %0\n\tmov %%ss, %1\n\tmov %%ds, %2" : "=r"(cs), "=r"(ss), "=r"(ds));
    asm volatile("mov %%es, %0\n\tmov %%fs, %1\n\tmov %%gs, %2" : "=r"(es), "=r"(fs), "=r"(gs));
    context->efl = flags;
    context->cs = cs;
    context->ss = ss;
    context->ds = ds;
    context->es = es;
    context->fs = fs;
    context->gs = gs;
}

} // namespace

void ErrWriteStderr(const char *text, u32 bytes) {
    while (bytes) {
        ssize_t written = write(STDERR_FILENO, text, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        text += written;
        bytes -= static_cast<u32>(written);
    }
}

// Not inlined, so that the captured registers are AssertFail's own and the
// trace walks from here into the caller.
__attribute__((noinline)) void AssertFail(const char *expression, const char *file, int line) {
    LineBuffer report;
    report.length = 0;
    Append(&report, "Assertion failed: ");
    Append(&report, expression ? expression : "(null)");
    Append(&report, ", file ");
    if (!expression)
        expression = "(null)";
    if (!file)
        file = __FILE__;
    Append(&report, file);
    Append(&report, ", line ");
    AppendDecimal(&report, line);
    report.text[report.length++] = '\n';

    ErrWriteStderr(report.text, report.length);

    if (s_assertAborts.load(std::memory_order_relaxed)) {
        // Under the fuzzer an assertion reached from input is a finding: abort
        // so that it is reported as a crash with its stack and input.
        MemSetNoLeakReport();
        abort();
    }
    // The full register set, then this function's own instruction, stack
    // and frame pointers.
    ErrContext context;
    CaptureRegisters(&context);
    u64 ip;
    u64 sp;
    asm volatile("lea 0(%%rip), %0" : "=r"(ip));
    asm volatile("mov %%rsp, %0" : "=r"(sp));
    context.rip = ip;
    context.rsp = sp;
    context.rbp = reinterpret_cast<u64>(__builtin_frame_address(0));
    ErrReportCrash(expression, file, line, &context);
}

void ErrSetAssertAborts(bool aborts) {
    s_assertAborts.store(aborts, std::memory_order_relaxed);
}
