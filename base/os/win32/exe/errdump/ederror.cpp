// Assertion failures: one line on standard error, then the process ends with
// exit code 1. Nothing here locks or allocates, so it serves before main, on
// any thread and under any lock.
#include "base/os/win32/exe/errdump/ederror.h"

#include "base/os/win32/exe/exeheap.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr u32 ASSERT_LINE_MAX = 2048;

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

void AssertFail(const char *expression, const char *file, int line) {
    LineBuffer report;
    report.length = 0;
    Append(&report, "Assertion failed: ");
    Append(&report, expression ? expression : "(null)");
    Append(&report, ", file ");
    Append(&report, file ? file : __FILE__);
    Append(&report, ", line ");
    AppendDecimal(&report, line);
    report.text[report.length++] = '\n';

    ErrWriteStderr(report.text, report.length);

    MemSetNoLeakReport();
#ifdef VX_FUZZ_ASSERT_ABORTS
    // Under the fuzzer an assertion reached from input is a finding: abort so
    // that it is reported as a crash with its stack and input.
    abort();
#else
    _exit(1);
#endif
}
