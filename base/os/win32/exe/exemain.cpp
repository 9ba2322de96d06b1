// The program's main function.
#include "base/os/win32/exe/exemain.h"

#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/exeapi.h"
#include "platform/win32/mmsystem.h"
#include "vx/main/client.h"

int ExeMain(int argc, char **argv, char **envp) {
    // Every message from here on is kept for the crash report's error logs.
    ErrKeepLogHistory();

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
    return 0;
}
