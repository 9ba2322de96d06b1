// The data archive's opening, disc install and their windows (see
// dlarchive.h).
#include "vx/download/dlarchive.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exemain.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/osinstance.h"
#include "base/os/win32/ospatch.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "platform/win32/user32_backend.h"
#include "vx/const/const.h"
#include "vx/download/dlsplash.h"
#include "vx/download/dlwindow.h"

namespace {

// Opens the program's data archive with retries, fills it from a set of discs and draws the native
// windows needed meanwhile. DownloadArchiveStartup runs the checks that can stop the program, then
// DownloadArchiveOpen, which makes the archive the default one and keeps its file interface. The
// disc install copies into that interface, so the archive must be open by then. A shared reference
// count decides when DownloadArchiveClose really closes. The windows stay alive because the
// progress callbacks and the wait loop pump the messages themselves.
constexpr u32 ARCHIVE_TEXTEMB_INSTALLED_AT = 0;
constexpr u32 TEXTEMB_REPAIRING = 7;
constexpr u32 TEXTEMB_ARCHIVE_OPEN_FAILED = 10;
constexpr u32 TEXTEMB_ALREADY_RUNNING = 11;
constexpr u32 ARCHIVE_TEXTEMB_OK = 13;
constexpr u32 TEXTEMB_INSTALLING = 24;
constexpr u32 TEXTEMB_INSERT_DISC = 25;
constexpr u32 TEXTEMB_VIRUS_SCANNER = 26;
constexpr u32 WINDOW_PASS_MS = 10;
constexpr u32 ARCHIVE_GREY = 0xFF464646;
constexpr u32 ARCHIVE_LIGHT = 0xFFE0E0E0;
constexpr u32 ARCHIVE_BLACK = 0xFF000000;

// Main thread only: start-up and shut-down.
HArchive s_archiveFile;
// Obtained from s_archiveFile and cleared together with it, so it must not be kept past the last
// DownloadArchiveClose.
CArchiveIo *s_archiveInterface;
// Counts callers, not successful opens: it also rises when the open fails or the start-up stops
// early.
u32 s_archiveRefCount;
u32 s_installChoice = (u32)-1;
u32 s_repairSteps;

// A download window with one "OK" answer, ended by OnCommand.
class AnswerWindow : public DownloadWindow {
public:
    // The OK button has id 1 in the windows built on this class, so another control that sends
    // commands needs a different id.
    void OnCommand(u32 id) override {
        if (id == 1)
            m_answered = true;
    }
    // Pumps every 10 ms until OK or the end of the message loop (false).
    bool WaitForOk() {
        m_answered = false;
        // Without a display the wait counts as answered. AskForDisc therefore tests for a display
        // itself; otherwise its caller would retry the missing disc without end.
        if (!DownloadWindowCanAsk())
            return true;
        while (!m_answered) {
            if (!OsWindowPumpMessages(false))
                return false;
            ExeSleep(WINDOW_PASS_MS);
        }
        return true;
    }
    bool m_answered = false;
};

class RepairWindow : public DownloadWindow {
public:
    RepairWindow() {
        AddBackground();
        AddControls({new DownloadProgressBar(1, {80, 330, 404, 334}, ARCHIVE_GREY),
                     new DownloadText(0, {80, 298, 404, 326}, ConstTextEmbGet(TEXTEMB_REPAIRING), ARCHIVE_GREY,
                                      ALERT_TEXT_18)});
    }
};
// Created by the first unfinished progress report and deleted by a finished one, so an open that
// reports no progress shows no window.
RepairWindow *s_repairWindow;

// Serves as ArchiveOpen's callback and is also called directly with (1, 1) to take the window
// down. Equal values mean finished, so 0 of 0 closes the window too.
void RepairProgress(u32 done, u32 total) {
    if (done != total) {
        if (!s_repairWindow)
            s_repairWindow = new RepairWindow();
        // Scales to the bar's range of 0 to 4096: 1 of 4 gives 1024. The product is taken in 64
        // bits because in 32 bits it would overflow once done reaches 1048576.
        u32 position = total ? (u32)((u64)done * 4096 / total) : 0;
        DownloadWindowSetControlData(s_repairWindow, 1, &position, sizeof(position));
        OsWindowRedraw(s_repairWindow);
        OsWindowPumpMessages(false);
        // Counts unfinished reports only; the final full position is not included.
        ++s_repairSteps;
        return;
    }
    if (s_repairWindow) {
        u32 position = 4096;
        DownloadWindowSetControlData(s_repairWindow, 1, &position, sizeof(position));
        OsWindowRedraw(s_repairWindow);
        delete s_repairWindow;
        s_repairWindow = nullptr;
    }
}

class InstallWindow : public AnswerWindow {
public:
    InstallWindow() { Build(); }
    // Starts by clearing the controls, so it can run again to restore the plain progress view
    // after a question.
    void Build() {
        ClearControls();
        AddBackground();
        // The percent bar's id 2 is the one CopyProgress sends its value to; id 1 stays free for
        // the OK button.
        AddControls({new DownloadText(0, {28, 234, 484, 254}, ConstTextEmbGet(TEXTEMB_INSTALLING), ARCHIVE_LIGHT, ALERT_TEXT_BOLD),
                     new DownloadPercentBar(2, {28, 254, 484, 278}, ARCHIVE_GREY, ARCHIVE_LIGHT),
                     new DownloadText(0, {56, 310, 484, 350}, ConstTextEmbGet(TEXTEMB_VIRUS_SCANNER), ARCHIVE_LIGHT,
                                      ALERT_TEXT_LINES)});
    }
    // Asks for disc n: true to try again, false when the message loop ended.
    bool AskForDisc(u32 disc) {
        char text[256];
        StrPrintf(text, arrsize(text), ConstTextEmbGet(TEXTEMB_INSERT_DISC), disc);
        // The panel spans 230 to 360 vertically and so covers the progress controls, which lie
        // between 234 and 350.
        AddControls({new AlertPanel({0, 230, 512, 360}, 0xFF737373),
                     new DownloadText(0, {28, 250, 484, 300}, text, ARCHIVE_LIGHT, ALERT_TEXT_LINES),
                     new DownloadButton(1, {350, 308, 484, 332}, ConstTextEmbGet(ARCHIVE_TEXTEMB_OK), ALERT_CTL_DEFAULT, ARCHIVE_GREY,
                                        ARCHIVE_LIGHT)});
        // Without a display nobody can insert a disc: that ends the install.
        bool again = DownloadWindowCanAsk() && WaitForOk();
        Build();
        return again;
    }
    u32 m_lastPaint = 0;
    u64 m_discBytes = 0;
    u64 m_setBytes = 1;
    // Sum of the discBytes of the discs already copied, which is where the current disc begins
    // within the whole set.
    u64 m_sectionStart = 0;
};

struct DiscSet {
    u32 discBytes;
    u32 setBytes;
    u32 disc;
    u32 lastDisc;
    u32 chapter;
};

bool DiscRead(const char16_t *source, DiscSet *set) {
    char16_t path[PATH_MAX_CHARS];
    // The description file lies one folder above the source folder that holds the disc's archive.
    PathCombine(path, source, u"..\\CDROM.ini", arrsize(path));
    HProfile profile = ProfileCreate();
    bool read = ProfileAddFile(profile, path);
    if (read) {
        // Bytes and Disc each carry two values, picked by the last argument: first the one for
        // this disc, then the one for the set.
        set->discBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 0);
        set->setBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 1);
        set->disc = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 0);
        set->lastDisc = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 1);
        set->chapter = ProfileGetUnsigned(profile, u"CDROM", u"Chapter", 0, 0);
        // Reading a value that is there parses the queued file first.
        read = ProfileGetString(profile, u"CDROM", u"Disc", nullptr, 0) != nullptr;
    }
    HandleRelease(profile);
    return read;
}

bool CopyProgress(void *param, u64 done, u64 total) {
    InstallWindow *window = (InstallWindow *)param;
    u32 now = ExeTimeGetMs();
    // The unsigned difference stays right when the millisecond counter wraps. The finished report
    // is painted regardless of the interval, so the bar does not stop short of the disc's end.
    if (now - window->m_lastPaint >= DOWNLOAD_INSTALL_PAINT_MS || done == total) {
        window->m_lastPaint = now;
        u32 percent = DownloadArchiveDiscPercent(done, total, window->m_discBytes, window->m_setBytes,
                                                 window->m_sectionStart);
        DownloadWindowSetControlData(window, 2, &percent, sizeof(percent));
        OsWindowRedraw(window);
    }
    // A message loop that has ended yields false here, which is how closing the program reaches
    // the copy.
    return OsWindowPumpMessages(false) != 0;
}

} // namespace

bool DownloadWindowCanAsk() {
    return UserBackEndShown();
}

u32 DownloadArchiveStartup() {
    CallTraceNote("DownloadArchiveStartup");
    if (!PropIsDefault())
        AssertFail("PropIsDefault()", __FILE__, __LINE__);
    if (!OsPatchFinish()) {
        // Counted although nothing was opened, so that a later DownloadArchiveClose finds a
        // reference instead of asserting.
        ++s_archiveRefCount;
        return 0;
    }
    u32 notAnswered = 0;
    if (OsInstanceCheck(ProductGetName(), &notAnswered)) {
        CallTraceNote("AlreadyRunning");
        // The error window and the failing exit code are for an instance that did not answer;
        // otherwise this start ends quietly.
        if (notAnswered) {
            DownloadShowError(ConstTextEmbGet(TEXTEMB_ALREADY_RUNNING));
            ExeSetExitCode(EXE_EXIT_FAILED);
        }
        ++s_archiveRefCount;
        return 0;
    }
    return DownloadArchiveOpen(1);
}

u32 DownloadArchiveOpen(u32 open) {
    ++s_archiveRefCount;
    // A call without open, or with the archive already open, only takes a reference and succeeds.
    if (!open || s_archiveFile)
        return 1;
    char16_t path[PATH_MAX_CHARS];
    DownloadArchiveGetPath(path, arrsize(path));
    // Every failure is retried and then reported with the path, with or
    // without the administrator's rights: leaving without a word would
    // hide why the program did not start.
    for (u32 attempt = 0; attempt < DOWNLOAD_ARCHIVE_OPEN_ATTEMPTS; ++attempt) {
        // Pauses between attempts, not before the first: ten failures wait 9 times 500 ms, or 4.5
        // seconds, besides the time of the opens.
        if (attempt)
            ExeSleep(DOWNLOAD_ARCHIVE_RETRY_MS);
        u32 error = 0;
        HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, RepairProgress);
        // Removes the repair window after every attempt, failed ones included, so that it does not
        // stay up during the pause or behind the error window.
        RepairProgress(1, 1);
        if (archive) {
            // Kept with the permissions it was made with: readable by all,
            // writable by its owner only.
            OsFileGrantAll(path);
            ArchiveSetDefault(archive);
            s_archiveFile = archive;
            s_archiveInterface = ArchiveGetIo(archive);
            return 1;
        }
        LogMsg(2, u"Archive %s could not be opened (error %u)", path, error);
    }
    char text[2048];
    StrPrintf(text, arrsize(text), ConstTextEmbGet(TEXTEMB_ARCHIVE_OPEN_FAILED), path);
    DownloadShowError(text);
    ExeSetExitCode(EXE_EXIT_FAILED);
    return 0;
}

void DownloadArchiveClose() {
    if (!s_archiveRefCount)
        AssertFail("s_archiveRefCount", __FILE__, __LINE__);
    // With no archive open, dropping the last reference changes nothing but the count.
    if (--s_archiveRefCount || !s_archiveFile)
        return;
    // The default is withdrawn before the archive is closed, so that it does not refer to a closed
    // archive.
    ArchiveSetDefault(nullptr);
    ArchiveSetAutoCommit(s_archiveFile, true);
    ArchiveClose(s_archiveFile);
    s_archiveFile = nullptr;
    s_archiveInterface = nullptr;
}

void DownloadArchiveShutdown() {
    if (s_archiveRefCount) {
        // Folds all remaining references into one, so that the single close below is the last one.
        s_archiveRefCount = 1;
        DownloadArchiveClose();
    }
}

void DownloadArchiveSetAutoCommit(u32 on) {
    if (!s_archiveFile)
        AssertFail("s_archiveFile", __FILE__, __LINE__);
    if (!s_archiveRefCount)
        AssertFail("s_archiveRefCount", __FILE__, __LINE__);
    ArchiveSetAutoCommit(s_archiveFile, on != 0);
}

CArchiveIo *DownloadArchiveGetInterface() {
    if (!s_archiveInterface)
        AssertFail("s_archiveInterface", __FILE__, __LINE__);
    if (!s_archiveRefCount)
        AssertFail("s_archiveRefCount", __FILE__, __LINE__);
    return s_archiveInterface;
}

// Needs no open archive, since DownloadArchiveOpen uses it to find the file.
void DownloadArchiveGetPath(char16_t *path, u32 chars) {
    char16_t dir[PATH_MAX_CHARS];
    char16_t name[PATH_MAX_CHARS];
    PathGetProgramDir(dir, arrsize(dir));
    StrPrintf(name, arrsize(name), u"%s.dat", ProductGetPrefix());
    PathCombine(path, dir, name, chars);
}

u32 DownloadArchiveDiscPercent(u64 done, u64 total, u64 discBytes, u64 setBytes, u64 sectionStart) {
    // Guards both divisions; an empty copy or set reads as 0 percent.
    if (!total || !setBytes)
        return 0;
    // Adds this disc's share to the share of the discs before it. Half of a 500-byte disc in a
    // 1000-byte set, with 250 bytes before it, gives 0.25 + 0.25, so 50.
    float percent = ((float)done / (float)total * (float)discBytes / (float)setBytes +
                     (float)sectionStart / (float)setBytes) *
                    100.0f;
    u32 result = percent <= 0.0f ? 0 : (u32)percent;
    return result > 100 ? 100 : result;
}

u32 DownloadArchiveInstallFromDisc() {
    char16_t source[PATH_MAX_CHARS];
    InInstallGetCdPath(source, arrsize(source));
    if (!source[0])
        return 1;
    InstallWindow window;
    bool canceled = false;
    DiscSet first = {};
    // Discs are taken strictly in order from 1; the loop ends after the last disc or when the copy
    // is cancelled.
    for (u32 disc = 1;; ++disc) {
        DiscSet set = {};
        for (;;) {
            if (!DiscRead(source, &set)) {
                if (!window.AskForDisc(disc))
                    return 0;
                continue;
            }
            // The first disc defines the set: its chapter, total size and last disc number apply
            // to all that follow. A retry overwrites it, so a wrong disc read earlier leaves
            // nothing behind.
            if (disc == 1)
                first = set;
            // The number must be the expected one and the chapter that of the first disc, so discs
            // of different sets cannot be mixed.
            if (set.disc != disc || set.chapter != first.chapter) {
                if (!window.AskForDisc(disc))
                    return 0;
                continue;
            }
            break;
        }
        char16_t name[PATH_MAX_CHARS];
        char16_t path[PATH_MAX_CHARS];
        // Disc 1 has no number in its name: with the prefix "Vx" the names run Vx.dat, Vx2.dat,
        // Vx3.dat.
        if (disc > 1)
            StrPrintf(name, arrsize(name), u"%s%u.dat", ProductGetPrefix(), disc);
        else
            StrPrintf(name, arrsize(name), u"%s.dat", ProductGetPrefix());
        PathCombine(path, source, name, arrsize(path));
        CArchiveIo *discArchive = nullptr;
        // A readable description does not prove that the archive can be opened, so a failure here
        // asks for the disc again as well.
        for (;;) {
            u32 error = 0;
            discArchive = ArchiveIoOpen(path, FILE_OPEN_READ, &error, nullptr);
            if (discArchive)
                break;
            if (!window.AskForDisc(disc))
                return 0;
        }
        // Another disc may only begin inside the set's size; sizes that add up wrongly stop here.
        if (!(window.m_sectionStart < first.setBytes))
            AssertFail("sectionByteStart < seriesBytes", __FILE__, __LINE__);
        window.m_discBytes = set.discBytes;
        window.m_setBytes = first.setBytes;
        CArray<ArchiveFileListRecord> files;
        ArchiveIoListFiles(discArchive, &files);
        ArchiveIoCopyFiles(discArchive, DownloadArchiveGetInterface(), &files, CopyProgress, &window, &canceled);
        ArchiveIoRelease(discArchive);
        if (canceled || disc >= first.lastDisc) {
            // The chapter is recorded only after the last disc was copied, so a cancelled install
            // does not register one.
            if (!canceled)
                InInstallSetChapter((int)first.chapter);
            break;
        }
        window.m_sectionStart += set.discBytes;
    }
    return canceled ? 0 : 1;
}

void DownloadShowError(const char *text) {
    CallTraceNote("DownloadShowError");
    LogMsg(2, "%s", text);
    AnswerWindow window;
    window.AddBackground();
    window.AddControls({new AlertPanel({32, 158, 480, 294}, 0xF0804040), new DownloadFrame({32, 158, 480, 294}, ARCHIVE_BLACK),
                        new DownloadText(0, {36, 162, 476, 290}, text, 0xFFFFFFFF, ALERT_TEXT_LINES),
                        new DownloadButton(1, {388, 258, 468, 282}, ConstTextEmbGet(ARCHIVE_TEXTEMB_OK), ALERT_CTL_DEFAULT,
                                           0xFFD4D0C8, ARCHIVE_BLACK)});
    OsWindowRedraw(&window);
    // The result is ignored, because the caller goes on the same way whether OK was pressed or the
    // message loop ended.
    window.WaitForOk();
}

u32 DownloadRunInstallChoice(const char16_t *installedPath, u32 uninstall, u32 flags) {
    CallTraceNote("DownloadRunInstallChoice");
    // A preset choice wins even without a display, so tests need no window.
    if (s_installChoice != (u32)-1)
        return s_installChoice;
    if (!DownloadWindowCanAsk()) {
        // Nobody can choose: the start ends, saying where the copy that runs
        // is installed.
        LogMsg(2, u"%S %s (there is no display to choose whether to run, reinstall or uninstall it)",
               ConstTextEmbGet(ARCHIVE_TEXTEMB_INSTALLED_AT), installedPath);
        return 3;
    }
    return DownloadInstallChoice(installedPath, uninstall, flags);
}

void DownloadTestSetInstallChoice(u32 choice) {
    s_installChoice = choice;
}

u32 DownloadTestRepairSteps() {
    return s_repairSteps;
}
