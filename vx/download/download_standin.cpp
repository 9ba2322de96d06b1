// Stand-in of the download front end, with the real archive start-up step.
#include "vx/download/download_standin.h"

#include <atomic>

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/osinstance.h"
#include "base/os/win32/ospatch.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "vx/const/const.h"

namespace {

// Opens the data archive at start-up, while the other front-end calls only record their use or
// return values a test can set. DownloadArchiveStartup finishes a pending patch, then looks for a
// running instance, and only after both opens the archive and makes it the default.
// DownloadShutdown closes it again and clears the shared handle and count.
constexpr u32 TEXTEMB_ARCHIVE_OPEN_FAILED = 10;
constexpr u32 TEXTEMB_ALREADY_RUNNING = 11;

std::atomic<u32> s_startResult{1};
std::atomic<u32> s_installChoice{3};
u32 s_startArgs[5];
// Until DownloadEnable is called with a nonzero value, DownloadStart returns 1 and ignores the
// result a test has set.
bool s_disabled = true;
// Main thread only: start-up and shut-down.
HArchive s_archive;
// Counts start-up calls, refused ones included. Shutdown sets it to 0 instead of counting down, so
// one shutdown closes the archive after several starts.
u32 s_archiveRefCount;

u32 ArchiveOpenDefault() {
    ++s_archiveRefCount;
    // A repeated start-up keeps the handle that is already open.
    if (s_archive)
        return 1;
    char16_t path[PATH_MAX_CHARS];
    DownloadArchiveGetPath(path, arrsize(path));
    // Every failure is retried and then reported with the path: here a
    // failure has no link to the administrator's rights, and leaving
    // without a word would hide why the program did not start.
    for (u32 attempt = 0; attempt < DOWNLOAD_ARCHIVE_OPEN_ATTEMPTS; ++attempt) {
        // The pause comes before each attempt but the first, so ten failures wait 9 * 500 = 4500
        // ms in all before the error is shown.
        if (attempt)
            ExeSleep(DOWNLOAD_ARCHIVE_RETRY_MS);
        u32 error = 0;
        HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (archive) {
            OsFileGrantAll(path);
            ArchiveSetDefault(archive);
            s_archive = archive;
            return 1;
        }
        LogMsg(2, u"Archive %s could not be opened (error %u)", path, error);
    }
    char text[2048];
    StrPrintf(text, arrsize(text), ConstTextEmbGet(TEXTEMB_ARCHIVE_OPEN_FAILED), path);
    DownloadShowError(text);
    return 0;
}

} // namespace

void DownloadEnable(u32 enable) {
    CallTraceNote("DownloadEnable");
    s_disabled = !enable;
}

u32 DownloadStart(u32 splash, u32 imageSwitch, u32 installSwitch, u32 reserved, u32 nameFlags) {
    CallTraceNote("DownloadStart");
    u32 args[5] = {splash, imageSwitch, installSwitch, reserved, nameFlags};
    // Kept before the disabled test, so a test can read the arguments of a disabled start too.
    for (u32 i = 0; i < 5; ++i)
        s_startArgs[i] = args[i];
    if (s_disabled)
        return 1;
    return s_startResult.load();
}

void DownloadCloseSplash() {
    CallTraceNote("DownloadCloseSplash");
}

void DownloadShutdown() {
    CallTraceNote("DownloadShutdown");
    if (s_archive) {
        // The default is cleared before the close so that it does not name a closed archive.
        // Nulling the handle afterwards lets a second shutdown pass.
        ArchiveSetDefault(nullptr);
        ArchiveSetAutoCommit(s_archive, true);
        ArchiveClose(s_archive);
        s_archive = nullptr;
    }
    s_archiveRefCount = 0;
}

u32 DownloadArchiveStartup() {
    CallTraceNote("DownloadArchiveStartup");
    // A result of 0 ends this start-up before the instance check, and the archive stays unopened.
    if (!OsPatchFinish()) {
        ++s_archiveRefCount;
        return 0;
    }
    u32 notAnswered = 0;
    if (OsInstanceCheck(ProductGetName(), &notAnswered)) {
        CallTraceNote("AlreadyRunning");
        // The message appears only when the check sets this flag; otherwise the program gives way
        // to the other instance without one.
        if (notAnswered)
            DownloadShowError(ConstTextEmbGet(TEXTEMB_ALREADY_RUNNING));
        ++s_archiveRefCount;
        return 0;
    }
    return ArchiveOpenDefault();
}

void DownloadArchiveGetPath(char16_t *path, u32 chars) {
    char16_t dir[PATH_MAX_CHARS];
    char16_t name[PATH_MAX_CHARS];
    PathGetProgramDir(dir, arrsize(dir));
    StrPrintf(name, arrsize(name), u"%s.dat", ProductGetPrefix());
    PathCombine(path, dir, name, chars);
}

void DownloadShowError(const char *text) {
    CallTraceNote("DownloadShowError");
    // The text goes in as an argument, so a percent sign in a path is not read as a format.
    LogMsg(2, "%s", text);
}

u32 DownloadRunInstallChoice(const char16_t *installedPath, u32 uninstall, u32 flags) {
    CallTraceNote("DownloadRunInstallChoice");
    return s_installChoice.load();
}

void DownloadStandinSetStartResult(u32 result) {
    s_startResult.store(result);
}

void DownloadStandinSetInstallChoice(u32 choice) {
    s_installChoice.store(choice);
}

void DownloadStandinGetStartArgs(u32 args[5]) {
    for (u32 i = 0; i < 5; ++i)
        args[i] = s_startArgs[i];
}
