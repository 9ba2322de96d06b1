// The download splash and the install-choice dialog (see dlsplash.h).
#include "vx/download/dlsplash.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exemain.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/install/infolder.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/ospatch.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "vx/const/const.h"
#include "vx/download/dlarchive.h"
#include "vx/download/dlfront.h"
#include "vx/download/dlwindow.h"

namespace {

// Runs the window shown while the client starts, and a separate dialog that asks what to do with
// an installed copy. DownloadRunSplash is the driver: each pass of its loop advances a download
// phase, hands the client's state to the current Splash, and sleeps briefly. The two Splash
// subclasses keep their own screen state, and a button click reaches them as a stored command id
// that the next Update consumes. The phase and the screen meet at IsDone, which holds a fetched
// program image back until the window is ready for it. The install folder and the window pointer
// are module-wide, so DownloadApplyImage and DownloadSplashDestroy work on what the loop left
// there.
constexpr u32 SPLASH_PASS_MS = 10;
constexpr u32 TEXT_UPDATE_MS = 200;
// The connecting bar runs at least this long, even when the connection is ready on the first pass.
constexpr u32 ANIMATION_MIN_MS = 750;
constexpr u32 ANIMATION_READY_MS = 500;
// Cost of the first animation step in 1/4096 ms. Being below 4096, it makes the first steps cost 0
// whole ms.
constexpr u32 ANIMATION_C0 = 4000;
constexpr u32 KB = 1024;
// 1000 KB, not 1024: the KB text then stops at 999, as 1023999 / 1024 = 999, and the count keeps
// to three digits.
constexpr u32 MB_SHOWN = 1024000;
constexpr u32 TENTH_MB_SHOWN = 102400;
constexpr u32 STATUS_TEXT_CHARS = 64;
constexpr u32 MANIFEST_FIRST = 0;

constexpr u32 SPLASH_GREY = 0xFF464646;
constexpr u32 SPLASH_LIGHT = 0xFFE0E0E0;
constexpr u32 FACE = 0xFFD4D0C8;
constexpr u32 SPLASH_BLACK = 0xFF000000;

// Indices handed to ConstTextEmbGet, so the values must stay in step with that text table; numbers
// skipped here are not used by this module.
enum : u32 {
    TEXTEMB_INSTALLED_AT = 0,
    TEXTEMB_WHAT_TO_DO = 1,
    TEXTEMB_CAFE = 2,
    TEXTEMB_RUN = 3,
    TEXTEMB_REINSTALL = 4,
    TEXTEMB_UNINSTALL = 5,
    TEXTEMB_PATCH = 6,
    TEXTEMB_CONNECT_FAILED = 8,
    TEXTEMB_INSTALL_FAILED = 9,
    TEXTEMB_CHANGE = 12,
    SPLASH_TEXTEMB_OK = 13,
    TEXTEMB_CONNECTING = 14,
    TEXTEMB_CONNECTING_DOTS = 15,
    TEXTEMB_DOWNLOADING_DOTS = 16,
    TEXTEMB_DOWNLOADING_MB = 17,
    TEXTEMB_DOWNLOADING_KB = 18,
    TEXTEMB_DECOMPRESSING = 19,
    TEXTEMB_LOADING = 20,
    TEXTEMB_DOWNLOAD_FAILED = 21,
    TEXTEMB_FILE_LEFT = 22,
    TEXTEMB_FILES_LEFT = 23,
};

// Screen states of the update splash.
enum : u32 {
    // Update moves m_screen through these. UPDATE_END makes it return 0, which ends the loop in
    // DownloadRunSplash.
    UPDATE_BUILD = 0,
    UPDATE_CONNECTING = 1,
    UPDATE_LOCATION = 2,
    UPDATE_CHECK_FOLDER = 3,
    UPDATE_DOWNLOADING = 4,
    UPDATE_FAILED = 5,
    UPDATE_END = 7,
};
// Screen states of the progress splash.
enum : u32 {
    PROGRESS_BUILD = 0,
    PROGRESS_RUNNING = 1,
    PROGRESS_FAILED = 2,
    PROGRESS_END = 3,
};

// Filled by DownloadRunSplash, replaced when the user picks another folder, and read by
// DownloadApplyImage to build the image path.
char16_t s_installFolder[PATH_MAX_CHARS];

class Splash : public DownloadWindow {
public:
    // Called once per pass of the run loop; 0 means the window is finished and the start ends.
    virtual u32 Update(EFileCliState state, const FileCliProgress &progress) = 0;
    // Tells the run loop that a fetched program image may now be applied.
    virtual bool IsDone() const = 0;
    void ShowInstallFailure();
    // Holds an UPDATE_ or a PROGRESS_ value depending on the subclass; the same number means
    // different screens in the two.
    u32 m_screen = 0;

protected:
    void BuildFailure(u32 text, bool logo, u32 okId, bool update);
};

// Owned here: created by DownloadRunSplash and deleted by DownloadSplashDestroy. Some returns of
// DownloadRunSplash leave it on screen, so the caller has to destroy it afterwards.
Splash *s_dlg;

// Replaces all controls with a message and an OK button. okId must be the id that the subclass
// tests on its failure screen (4 for the update splash, 6 for the progress splash), or OK would do
// nothing. The logo flag has an effect only in the update layout. Setting m_screen is left to the
// caller.
void Splash::BuildFailure(u32 text, bool logo, u32 okId, bool update) {
    // The start ends after this screen: the reason goes to the log too, where
    // it is read when no window can show it.
    LogMsg(2, "%s", ConstTextEmbGet(text));
    ExeSetExitCode(EXE_EXIT_FAILED);
    ClearControls();
    AddBackground();
    if (update) {
        AddControls({new AlertPanel({32, 158, 480, 294}, 0xF0804040), new DownloadFrame({32, 158, 480, 294}, SPLASH_BLACK)});
        if (logo)
            AddControls({new DownloadPictureCtl({415, 292, 495, 356}, DOWNLOAD_PICTURE_LOGO, false)});
        AddControls({new DownloadText(0, {36, 162, 458, 290}, ConstTextEmbGet(text), 0xFFFFFFFF,
                                      ALERT_TEXT_LINES | ALERT_TEXT_BOLD),
                     new DownloadButton(okId, {388, 258, 468, 282}, ConstTextEmbGet(SPLASH_TEXTEMB_OK), 0, FACE, SPLASH_BLACK)});
    } else {
        AddControls({new AlertPanel({20, 180, 492, 340}, 0xC0C02040), new DownloadFrame({20, 180, 492, 340}, 0xFFC02040),
                     new DownloadText(0, {24, 184, 470, 334}, ConstTextEmbGet(text), 0xFFFFFFE0,
                                      ALERT_TEXT_LINES | ALERT_TEXT_BOLD),
                     new DownloadButton(okId, {400, 308, 484, 332}, ConstTextEmbGet(SPLASH_TEXTEMB_OK), ALERT_CTL_DEFAULT,
                                        0xE0E0E0C0, 0x20202020)});
    }
}

// For an UpdateSplash only, as it stores an UPDATE_ screen value. It is called from the run loop
// between two Updates; the next Update then waits for OK, id 4.
void Splash::ShowInstallFailure() {
    BuildFailure(TEXTEMB_INSTALL_FAILED, true, 4, true);
    m_screen = UPDATE_FAILED;
}

// The splash that checks the program (and shows where it installs).
class UpdateSplash : public Splash {
public:
    u32 Update(EFileCliState state, const FileCliProgress &progress) override;
    // True once the connection is up and the folder has passed validation, so the image path can
    // be built from s_installFolder.
    bool IsDone() const override { return m_screen == UPDATE_DOWNLOADING; }
    // Only records the id, so screens are rebuilt in Update and not inside the callback. If two
    // commands arrive between passes, the later one counts.
    void OnCommand(u32 id) override { m_command = id; }

private:
    bool Animate(bool ready);
    void BuildConnecting();
    void BuildLocation();
    void BuildDownloading();
    u32 m_command = 0;
    // Clock value of the first Animate call; the separate flag m_started is needed because 0 is a
    // possible clock value.
    u32 m_start = 0;
    bool m_started = false;
    // Clock value at which the closing shine began, valid once m_readySeen is set.
    u32 m_ready = 0;
    bool m_readySeen = false;
    // Last bar position sent to control 5; the start value matches no real position, so the first
    // one is drawn.
    u32 m_position = (u32)-1;
};

void UpdateSplash::BuildConnecting() {
    ClearControls();
    AddBackground();
    AddControls({new DownloadText(0, {60, 298, 502, 326}, ConstTextEmbGet(TEXTEMB_CONNECTING_DOTS), SPLASH_GREY, ALERT_TEXT_22),
                 new DownloadProgressBar(5, {80, 330, 404, 334}, SPLASH_GREY)});
}

// The path text is made when the screen is built, so this runs again after s_installFolder
// changes. Its buttons send 3 for OK and 2 for Change.
void UpdateSplash::BuildLocation() {
    ClearControls();
    AddBackground();
    // One UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units),
    // so a full-length path fits.
    char folder[PATH_MAX_CHARS * 3];
    StrToUtf8(folder, s_installFolder, arrsize(folder));
    AddControls({new DownloadPictureCtl({0, 214, 512, 298}, DOWNLOAD_PICTURE_SHADE, true),
                 new DownloadPictureCtl({415, 292, 495, 356}, DOWNLOAD_PICTURE_LOGO, false),
                 new AlertPanel({15, 230, 404, 254}, FACE), new DownloadFrame({15, 230, 404, 254}, 0xFF404040),
                 new DownloadPictureCtl({22, 234, 38, 252}, DOWNLOAD_PICTURE_FOLDER, false),
                 new DownloadText(0, {42, 234, 402, 252}, folder, SPLASH_BLACK, ALERT_TEXT_VCENTER),
                 new DownloadButton(3, {417, 258, 496, 282}, ConstTextEmbGet(SPLASH_TEXTEMB_OK), ALERT_CTL_DEFAULT, FACE, SPLASH_BLACK),
                 new DownloadButton(2, {417, 230, 496, 254}, ConstTextEmbGet(TEXTEMB_CHANGE), 0, FACE, SPLASH_BLACK)});
}

void UpdateSplash::BuildDownloading() {
    ClearControls();
    AddBackground();
    AddControls({new DownloadText(0, {60, 298, 502, 326}, ConstTextEmbGet(TEXTEMB_DOWNLOADING_DOTS), SPLASH_GREY, ALERT_TEXT_22),
                 new DownloadProgressBar(5, {80, 330, 404, 334}, SPLASH_GREY),
                 new DownloadPictureCtl({415, 292, 495, 356}, DOWNLOAD_PICTURE_LOGO, false)});
}

// Feeds the connecting bar and returns true when its closing shine has run. If the client is ready
// after 200 ms, the bar still follows its curve until 750 ms, then jumps to full with the logo,
// and the result turns true 500 ms later, at about 1250 ms. If it is ready only after 2000 ms, the
// shine starts at once and ends at about 2500 ms.
bool UpdateSplash::Animate(bool ready) {
    u32 now = ExeTimeGetMs();
    if (!m_started) {
        m_started = true;
        m_start = now;
    }
    u32 position;
    bool done = false;
    // Times are compared as unsigned differences, which stay right when the millisecond clock
    // wraps.
    if (ready && now - m_start >= ANIMATION_MIN_MS) {
        // Done once: this branch runs on each pass of the shine, and without the flag it would add
        // another logo each time and keep restarting m_ready.
        if (!m_readySeen) {
            m_readySeen = true;
            m_ready = now;
            AddControls({new DownloadPictureCtl({415, 292, 495, 356}, DOWNLOAD_PICTURE_LOGO, false),
                         new DownloadShine(1, {415, 292, 495, 356}, 0xFFE0E0E0, 0xFF6A6A6A, 0xFF404040)});
        }
        // Half the elapsed time, so the phase goes from 0 to about 250 over the 500 ms.
        u32 phase = (now - m_ready) / 2;
        DownloadWindowSetControlData(this, 1, &phase, sizeof(phase));
        position = DOWNLOAD_POSITION_FULL;
        done = now - m_ready >= ANIMATION_READY_MS;
    } else {
        position = DownloadSplashAnimationPosition(now - m_start);
    }
    // The loop passes here about every 10 ms, so the window is redrawn only when the bar has
    // moved.
    if (position != m_position) {
        m_position = position;
        DownloadWindowSetControlData(this, 5, &position, sizeof(position));
        OsWindowRedraw(this);
    }
    return done;
}

u32 UpdateSplash::Update(EFileCliState state, const FileCliProgress &progress) {
    (void)progress;
    // Taken and cleared before the switch, so a click acts once and cannot carry over to a screen
    // built later.
    u32 command = m_command;
    m_command = 0;
    switch (m_screen) {
    case UPDATE_BUILD:
        BuildConnecting();
        m_screen = UPDATE_CONNECTING;
        [[fallthrough]];
    case UPDATE_CONNECTING:
        // Client states above COMPLETE are treated as failures throughout this module.
        if (state > FILECLI_STATE_COMPLETE) {
            BuildFailure(TEXTEMB_CONNECT_FAILED, false, 4, true);
            m_screen = UPDATE_FAILED;
        } else if (Animate(state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_COMPLETE)) {
            char16_t registered[PATH_MAX_CHARS];
            // Only success matters here: with a registered path the location question is skipped,
            // and the path read is not used further.
            if (!InInstallGetPath(arrsize(registered), registered)) {
                BuildLocation();
                m_screen = UPDATE_LOCATION;
            } else {
                m_screen = UPDATE_CHECK_FOLDER;
            }
        }
        break;
    case UPDATE_LOCATION:
        // Without a display nobody can choose: the proposed folder is taken.
        if (!DownloadWindowCanAsk())
            command = 3;
        if (command == 2) {
            // The chooser works on a copy, so s_installFolder keeps its value when the choice is
            // cancelled.
            char16_t chosen[PATH_MAX_CHARS];
            StrCopy(chosen, s_installFolder, arrsize(chosen));
            if (InFolderChoose(arrsize(chosen), chosen)) {
                StrCopy(s_installFolder, chosen, arrsize(s_installFolder));
                BuildLocation();
            }
        } else if (command == 3) {
            m_screen = UPDATE_CHECK_FOLDER;
        }
        break;
    // Both the skipped and the answered question lead here, so no folder reaches the downloading
    // screen without InFolderValidate accepting it; a refusal brings the location screen back.
    case UPDATE_CHECK_FOLDER:
        if (InFolderValidate(nullptr, arrsize(s_installFolder), s_installFolder)) {
            BuildDownloading();
            m_screen = UPDATE_DOWNLOADING;
        } else {
            BuildLocation();
            m_screen = UPDATE_LOCATION;
        }
        break;
    case UPDATE_DOWNLOADING: {
        // The connection can still fail after the folder was accepted, so the state is checked on
        // each pass here too.
        if (state > FILECLI_STATE_COMPLETE) {
            BuildFailure(TEXTEMB_CONNECT_FAILED, false, 4, true);
            m_screen = UPDATE_FAILED;
            break;
        }
        u32 word, percent, phase, bytes, rate, filesLeft;
        DownloadGetStatus(&word, &percent, &phase, &bytes, &rate, &filesLeft);
        u32 position = DownloadGetPosition();
        if (position != m_position) {
            m_position = position;
            DownloadWindowSetControlData(this, 5, &position, sizeof(position));
            OsWindowRedraw(this);
        }
        break;
    }
    case UPDATE_FAILED:
        // Without a display nobody can press OK: taken as pressed.
        if (command == 4 || !DownloadWindowCanAsk())
            m_screen = UPDATE_END;
        break;
    default:
        break;
    }
    if (m_screen == UPDATE_END)
        return 0;
    // True is passed on the location screen, where the next step comes from the user; the other
    // screens move on by polling and pass false. A 0 from the pump ends the run loop as well.
    return (u32)OsWindowPumpMessages(m_screen == UPDATE_LOCATION && DownloadWindowCanAsk());
}

// The splash of an ordinary start: a percent bar and status texts.
class ProgressSplash : public Splash {
public:
    u32 Update(EFileCliState state, const FileCliProgress &progress) override;
    // True from the first Update on, as this splash has no question to ask before an image is
    // applied.
    bool IsDone() const override { return m_screen == PROGRESS_RUNNING; }
    void OnCommand(u32 id) override { m_command = id; }

private:
    // Sends percent, status and files-left text to controls 2, 3 and 4, which the build step of
    // Update must have created first.
    void Texts();
    u32 m_command = 0;
    u32 m_lastWord = (u32)-1;
    u32 m_lastTime = 0;
    bool m_updated = false;
};

void ProgressSplash::Texts() {
    u32 word, percent, phase, bytes, rate, filesLeft;
    DownloadGetStatus(&word, &percent, &phase, &bytes, &rate, &filesLeft);
    u32 now = ExeTimeGetMs();
    // An unchanged status word is skipped, and a changed one waits until 200 ms have passed since
    // the last update, except for the first text and for 100 percent. A change skipped for time is
    // not lost: m_lastWord keeps the old value, so a later pass still sees the difference.
    if ((m_updated && now - m_lastTime < TEXT_UPDATE_MS && percent != 100) || word == m_lastWord)
        return;
    m_updated = true;
    m_lastWord = word;
    m_lastTime = now;
    DownloadWindowSetControlData(this, 2, &percent, sizeof(percent));
    char text[STATUS_TEXT_CHARS * 4];
    DownloadSplashStatusText(phase, bytes, rate, text, arrsize(text));
    DownloadWindowSetControlText(this, 3, text);
    DownloadSplashFilesText(filesLeft, text, arrsize(text));
    DownloadWindowSetControlText(this, 4, text);
}

u32 ProgressSplash::Update(EFileCliState state, const FileCliProgress &progress) {
    (void)progress;
    u32 command = m_command;
    m_command = 0;
    switch (m_screen) {
    case PROGRESS_BUILD:
        ClearControls();
        AddBackground();
        // Controls 3 and 4 share one rectangle, status on the left and files left on the right.
        // The latter starts empty until Texts fills it.
        AddControls({new DownloadText(3, {28, 234, 484, 254}, ConstTextEmbGet(TEXTEMB_CONNECTING), SPLASH_LIGHT, ALERT_TEXT_BOLD),
                     new DownloadText(4, {28, 234, 484, 254}, "", SPLASH_LIGHT, ALERT_TEXT_BOLD | ALERT_TEXT_RIGHT),
                     new DownloadPercentBar(2, {28, 254, 484, 278}, SPLASH_GREY, SPLASH_LIGHT)});
        m_screen = PROGRESS_RUNNING;
        break;
    case PROGRESS_RUNNING:
        Texts();
        if (state > FILECLI_STATE_COMPLETE) {
            // A connect failure is the one failure expected during an ordinary start; another
            // state is reported by the assertion.
            if (state != FILECLI_STATE_CONNECT_FAILURE)
                AssertFail("state == FILECLI_STATE_CONNECT_FAILURE", __FILE__, __LINE__);
            BuildFailure(TEXTEMB_CONNECT_FAILED, false, 6, false);
            m_screen = PROGRESS_FAILED;
        }
        break;
    case PROGRESS_FAILED:
        // Id 6 is the okId given to BuildFailure above. Without a display the OK is assumed, or
        // the loop would wait for a click that cannot come.
        if (command == 6 || !DownloadWindowCanAsk())
            m_screen = PROGRESS_END;
        break;
    default:
        break;
    }
    if (m_screen == PROGRESS_END)
        return 0;
    return (u32)OsWindowPumpMessages(false);
}

// Whether the program's folder takes the new image: the program path with
// the image copy's extension is probed. 0 when it cannot be written and the
// user lacks the rights to change that.
bool ProbeImageFolder() {
    char16_t dir[PATH_MAX_CHARS];
    PathGetProgramDir(dir, arrsize(dir));
    // A zero result settles the check as good; the machine rights are asked for only after a
    // nonzero one.
    if (!InFolderProbeWrite(dir))
        return true;
    return InInstallHasMachineRights();
}

class InstallChoiceDialog : public DownloadWindow {
public:
    InstallChoiceDialog(const char16_t *installedPath, u32 uninstall, u32 cafeSetup);
    // Maps link ids 1 to 3 to the results 0 to 2, and other ids leave the dialog open. With the
    // uninstall switch no link 1 exists, so result 0 cannot come from a click.
    void OnCommand(u32 id) override {
        if (id >= 1 && id <= 3)
            m_choice = id - 1;
    }
    // (u32)-1 while nothing is chosen; DownloadInstallChoice loops on it.
    u32 m_choice = (u32)-1;
};

// A null path is shown as empty text. cafeSetup swaps the question and turns the first link into
// "patch", but counts only when uninstall is 0.
InstallChoiceDialog::InstallChoiceDialog(const char16_t *installedPath, u32 uninstall, u32 cafeSetup) {
    AddBackground();
    char path[PATH_MAX_CHARS * 3];
    StrToUtf8(path, installedPath ? installedPath : u"", arrsize(path));
    constexpr u32 LINK = ALERT_TEXT_18;
    AddControls({new DownloadText(0, {54, 180, 502, 204}, ConstTextEmbGet(TEXTEMB_INSTALLED_AT), SPLASH_GREY, ALERT_TEXT_18),
                 new AlertPanel({54, 204, 466, 228}, 0xFF949088), new DownloadFrame({54, 204, 466, 228}, 0xFF404040),
                 new DownloadPictureCtl({61, 208, 77, 224}, DOWNLOAD_PICTURE_FOLDER, false),
                 new DownloadText(0, {81, 208, 464, 226}, path, SPLASH_BLACK, ALERT_TEXT_VCENTER)});
    // With the "uninstall" switch there is no "Run" option: the question
    // moves down into its place.
    if (uninstall) {
        AddControls({new DownloadText(0, {54, 264, 502, 288}, ConstTextEmbGet(TEXTEMB_WHAT_TO_DO), SPLASH_GREY, LINK)});
    } else {
        AddControls({cafeSetup ? new DownloadText(0, {54, 240, 502, 264}, ConstTextEmbGet(TEXTEMB_CAFE), 0xFFCF0000, LINK)
                               : new DownloadText(0, {54, 240, 502, 264}, ConstTextEmbGet(TEXTEMB_WHAT_TO_DO), SPLASH_GREY, LINK),
                     new DownloadOptionLink(1, {54, 264, 502, 288}, ConstTextEmbGet(cafeSetup ? TEXTEMB_PATCH : TEXTEMB_RUN),
                                            SPLASH_GREY, SPLASH_LIGHT, LINK)});
    }
    AddControls({new DownloadOptionLink(2, {54, 288, 502, 312}, ConstTextEmbGet(TEXTEMB_REINSTALL), SPLASH_GREY, SPLASH_LIGHT, LINK),
                 new DownloadOptionLink(3, {54, 312, 502, 336}, ConstTextEmbGet(TEXTEMB_UNINSTALL), SPLASH_GREY, SPLASH_LIGHT, LINK)});
}

} // namespace

// Turns elapsed time into a bar position that moves fast at first and then slower. At 1 ms the
// result is already 33: c grows by 3 a step from 4000, so steps 0 to 31 cost nothing, step 32 (c =
// 4096) costs the 1 ms, and the next step cannot be paid. Without the early return, 0 ms would
// give 32.
u32 DownloadSplashAnimationPosition(u32 ms) {
    if (!ms)
        return 0;
    // Step k costs floor(c_k / 4096) ms; counting stops when the time left
    // is below c_(k+1) / 4096.
    u32 c = ANIMATION_C0;
    u32 left = ms;
    u32 k = 0;
    // Stops at the full position however long the wait. c grows by at most 1/1024 a step, so over
    // 4096 steps it stays below 55 times 4000, far from overflowing.
    while (k < DOWNLOAD_POSITION_FULL) {
        u32 cost = c / DOWNLOAD_POSITION_FULL;
        if (left < cost)
            break;
        left -= cost;
        ++k;
        c += c / 1024;
    }
    return k;
}

// The rate is rounded to the nearest KB by adding 512 (1535 gives 1, 1536 gives 2), while the byte
// count is cut off. In the MB text the tenth is computed separately: 1536000 bytes give 1 and 15 %
// 10 = 5.
void DownloadSplashStatusText(u32 phase, u32 bytes, u32 rate, char *text, u32 chars) {
    switch (phase) {
    case DOWNLOAD_PHASE_CONNECTING:
        StrCopy(text, ConstTextEmbGet(TEXTEMB_CONNECTING), chars);
        break;
    case DOWNLOAD_PHASE_DOWNLOADING:
        if (bytes < MB_SHOWN)
            StrPrintf(text, chars, ConstTextEmbGet(TEXTEMB_DOWNLOADING_KB), bytes / KB, (rate + 512) / KB);
        else
            StrPrintf(text, chars, ConstTextEmbGet(TEXTEMB_DOWNLOADING_MB), bytes / MB_SHOWN,
                      (bytes / TENTH_MB_SHOWN) % 10, (rate + 512) / KB);
        break;
    case DOWNLOAD_PHASE_STORING:
        StrCopy(text, ConstTextEmbGet(TEXTEMB_DECOMPRESSING), chars);
        break;
    case DOWNLOAD_PHASE_DONE:
        StrCopy(text, ConstTextEmbGet(TEXTEMB_LOADING), chars);
        break;
    case DOWNLOAD_PHASE_FAILED:
        StrCopy(text, ConstTextEmbGet(TEXTEMB_DOWNLOAD_FAILED), chars);
        break;
    // An unknown phase yields an empty text, so the caller's buffer is valid to show in every
    // case.
    default:
        text[0] = 0;
        break;
    }
}

void DownloadSplashFilesText(u32 filesLeft, char *text, u32 chars) {
    if (filesLeft == (u32)-1) {
        text[0] = 0;
        return;
    }
    // The singular text is for exactly 1; 0 files take the plural.
    StrPrintf(text, chars, ConstTextEmbGet(filesLeft == 1 ? TEXTEMB_FILE_LEFT : TEXTEMB_FILES_LEFT), filesLeft);
}

// May be called at any time and repeatedly: without a window it does nothing, so DownloadTrackEnd
// runs once for each DownloadTrackStart made at creation.
void DownloadSplashDestroy() {
    if (!s_dlg)
        return;
    delete s_dlg;
    s_dlg = nullptr;
    DownloadTrackEnd();
}

u32 DownloadApplyImage(u32 fileId, u32 reserved) {
    (void)reserved;
    u32 error = 0;
    // An image that cannot be opened counts as refused: 0 is returned and the caller decides
    // whether the start goes on.
    HFile file = FileOpenById(fileId, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsg(2, "Program image %#x could not be read (error %u)", fileId, error);
        return 0;
    }
    u32 bytes = 0;
    bool corrupt = false;
    void *image = FileLock(file, &bytes, &corrupt);
    char16_t name[PATH_MAX_CHARS];
    char16_t path[PATH_MAX_CHARS];
    StrPrintf(name, arrsize(name), u"%s%s", ProductGetPrefix(), OSPATCH_PROGRAM_EXT);
    // The image goes to the chosen install folder, or the current directory while no folder has
    // been set.
    PathCombine(path, s_installFolder[0] ? s_installFolder : u".", name, arrsize(path));
    u32 applied = 0;
    // Code from the file servers runs only when it carries a valid
    // signature; OsPatchLaunchImage checks it and refuses the image
    // otherwise, and the refusal is reported here, not taken for success.
    if (!corrupt && bytes)
        applied = OsPatchLaunchImage(image, bytes, path, false) ? 1 : 0;
    // Released only after the launch call, which reads the image from the locked memory, and
    // before the file is closed.
    FileUnlock(file, image);
    FileClose(file);
    if (!applied)
        LogMsg(2, "Program image %#x was refused; the program goes on as it is", fileId);
    return applied;
}

// Phase 0 learns the server's program id, 1 fetches that program, 2 waits for the splash and
// applies it, 3 installs from disc if asked, 4 fetches the first data files, 5 is complete and 6
// has failed. An ordinary start with a current program goes 0, 3, 4, 5. Phase 6 has no step of its
// own: the loop keeps running so that the splash can show the failure until Update returns 0.
u32 DownloadRunSplash(u32 showUpdate, u32 image, u32 install, u32 reserved) {
    // The installation layer has said why the program cannot be installed.
    if (showUpdate && !InInstallHasAdminRights()) {
        ExeSetExitCode(EXE_EXIT_FAILED);
        return 0;
    }
    InFolderGetDefault(arrsize(s_installFolder), s_installFolder);
    u32 phase = 0;
    // The running request, 0 for none. Phases 1 and 4 share it, so phase 1 clears it on success or
    // phase 4 would poll the finished program request instead of making its own.
    u32 sequence = 0;
    u32 programFileId = 0;
    for (;;) {
        EFileCliState state = FILECLI_STATE_LOOKUP;
        switch (phase) {
        case 0: {
            FileCliUpdate();
            state = FileCliGetProgramFileId(&programFileId);
            if (state == FILECLI_STATE_CONNECT_FAILURE) {
                phase = 6;
            } else if (state == FILECLI_STATE_COMPLETE) {
                // A differing id is enough, whether it is higher or lower than this build.
                bool outdated = programFileId != ConstManifestGetBuild();
                // Checked before the download, so an image that could not be put in place is not
                // fetched at all.
                if (outdated && !ProbeImageFolder()) {
                    LogMsg(2, "%s", ConstTextEmbGet(TEXTEMB_INSTALL_FAILED));
                    ExeSetExitCode(EXE_EXIT_FAILED);
                    return 0;
                }
                // An update run fetches the program even when the ids match.
                phase = (showUpdate || outdated) ? 1 : 3;
            }
            break;
        }
        case 1: {
            if (!sequence)
                sequence = FileCliRequestProgram();
            EFileCliState task = FileCliGetTaskState(sequence);
            if (task == FILECLI_STATE_COMPLETE) {
                phase = 2;
                sequence = 0;
            } else if (task > FILECLI_STATE_COMPLETE) {
                phase = 6;
            }
            break;
        }
        case 3:
            if (install || showUpdate) {
                // The splash is taken down before the disc installation starts; the creation code
                // below the switch puts up a new one in the same pass.
                DownloadSplashDestroy();
                if (!DownloadArchiveInstallFromDisc())
                    return 0;
            }
            phase = 4;
            break;
        case 4: {
            if (!sequence) {
                u32 count = 0;
                const u32 *ids = ConstManifestGet(MANIFEST_FIRST, &count);
                sequence = FileCliRequestFiles(ids, count, image ? (FILECLI_REQUEST_ALL_FILES | 2) : 2);
            }
            EFileCliState task = FileCliGetTaskState(sequence);
            if (task == FILECLI_STATE_COMPLETE)
                phase = 5;
            else if (task > FILECLI_STATE_COMPLETE)
                phase = 6;
            break;
        }
        default:
            break;
        }
        // Created on demand after the phase step, which also replaces the window phase 3 removed.
        // Tracking starts together with the window.
        if (!s_dlg) {
            if (showUpdate)
                s_dlg = new UpdateSplash();
            else
                s_dlg = new ProgressSplash();
            DownloadTrackStart(0, 0);
        }
        FileCliProgress progress;
        // Overwrites whatever phase 0 stored: the splash judges by the client's overall progress,
        // not by the result of a single request.
        state = FileCliGetProgress(&progress);
        if (!s_dlg->Update(state, progress))
            break;
        // The image waits until the splash is done, because in an update run the user may still
        // change the folder it is written to.
        if (phase == 2 && s_dlg->IsDone()) {
            if (DownloadApplyImage(programFileId, reserved))
                return 0;
            if (showUpdate) {
                // An update run stops here with a failure screen, and phase 6 keeps the loop going
                // until it is dismissed.
                s_dlg->ShowInstallFailure();
                phase = 6;
            } else {
                // A refused image leaves the current program running.
                phase = 3;
            }
        }
        // Returns with the splash still up, unlike the exit below the loop. When image is set,
        // complete files still give 0.
        if (phase == 5) {
            OsWindowRedraw(s_dlg);
            return image ? 0 : 1;
        }
        ExeSleep(SPLASH_PASS_MS);
    }
    DownloadSplashDestroy();
    return 0;
}

// Blocks until a link is clicked or the message loop ends. The dialog lives on the stack, so its
// window does not outlast the call.
u32 DownloadInstallChoice(const char16_t *installedPath, u32 uninstall, u32 cafeSetup) {
    InstallChoiceDialog dialog(installedPath, uninstall, cafeSetup);
    while (dialog.m_choice == (u32)-1) {
        if (!OsWindowPumpMessages(true))
            return 3;
    }
    return dialog.m_choice;
}

void *DownloadSplashTestGetWindow() {
    return s_dlg;
}

u32 DownloadSplashTestGetScreen() {
    return s_dlg ? s_dlg->m_screen : (u32)-1;
}

const char *DownloadSplashTestGetText(u32 id) {
    AlertControl *control = s_dlg ? s_dlg->Find(id) : nullptr;
    return control ? control->Text() : nullptr;
}

u32 DownloadSplashTestGetData(u32 id) {
    AlertControl *control = s_dlg ? s_dlg->Find(id) : nullptr;
    // The cast holds only for controls derived from DownloadCtl, so ask only for ids given to such
    // controls.
    return control ? static_cast<DownloadCtl *>(control)->DataWord() : 0;
}
