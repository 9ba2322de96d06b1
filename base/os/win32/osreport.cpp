// The report folder.
#include "base/os/win32/osreport.h"

#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/initorder.h"
#include "base/rtl/str.h"

namespace {

// Guards s_reportDir in both public functions, so that testing for a folder and keeping one is a
// single step.
CCritSect s_reportLock VX_INIT_PRIORITY(VX_INIT_OS);
char16_t s_reportDir[PATH_MAX_CHARS];

// Under s_reportLock.
void ReportDirKeep(const char16_t *dir) {
    // At most 259 characters fit with the terminator. A refused folder leaves s_reportDir empty,
    // so a later call can still set one.
    if (StrLen(dir) >= arrsize(s_reportDir))
        return;
    StrCopy(s_reportDir, dir, arrsize(s_reportDir));
    PathCreateDirectory(s_reportDir, PATH_CREATE_ALL);
}

} // namespace

void OsSetReportDir(const char16_t *dir) {
    s_reportLock.Enter();
    // The first folder wins, even the program's folder kept by OsGetReportDir, so this must be
    // called before that.
    if (!s_reportDir[0])
        ReportDirKeep(dir);
    s_reportLock.Leave();
}

void OsGetReportDir(u32 chars, char16_t *dest) {
    s_reportLock.Enter();
    if (!s_reportDir[0]) {
        char16_t programDir[PATH_MAX_CHARS];
        PathGetProgramDir(programDir, arrsize(programDir));
        ReportDirKeep(programDir);
    }
    StrCopy(dest, s_reportDir, chars);
    s_reportLock.Leave();
}
