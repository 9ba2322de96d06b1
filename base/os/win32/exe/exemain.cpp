// The program's main function.
#include "base/os/win32/exe/exemain.h"

#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/win32/mmsystem.h"
#include "vx/main/client.h"

#include <atomic>

namespace {

// Set by a start-up step that could not go on, from the main thread or the
// client's worker.
std::atomic<int> s_exitCode;

// The program's log goes to standard error: notes and failures, one line each.
void LogToStderr(int severity, const char16_t *text) {
    if (severity < 1)
        return;
    char line[LOG_MAX_CHARS * 3 + 1];
    int bytes = StrToUtf8(line, text, sizeof(line) - 1);
    if (bytes <= 0)
        return;
    if (line[bytes - 1] != '\n')
        line[bytes++] = '\n';
    ErrWriteStderr(line, (u32)bytes);
}

} // namespace

int ExeMain(int argc, char **argv, char **envp) {
    // Every message from here on is kept for the crash report's error logs,
    // and written to standard error.
    ErrKeepLogHistory();
    static bool s_logToStderr = LogHandlerAdd(LogToStderr);
    (void)s_logToStderr;

    // Finest timer resolution the machine offers; 0 means nothing to restore.
    UINT period = 0;
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR) {
        period = caps.wPeriodMin;
        if (period < 1)
            period = 1;
        if (period > caps.wPeriodMax)
            period = caps.wPeriodMax;
        if (timeBeginPeriod(period) != TIMERR_NOERROR)
            period = 0;
    }

    ClientStartup();
    ExeRun();
    ClientExit();

    if (period)
        timeEndPeriod(period);
    return s_exitCode.load();
}

void ExeSetExitCode(int code) {
    s_exitCode.store(code);
}

int ExeGetExitCode() {
    return s_exitCode.load();
}
