// Start-up and shut-down of the client.
#include "vx/main/client.h"

#include <atomic>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/exemain.h"
#include "base/os/win32/exe/exethread.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/osansi.h"
#include "base/os/win32/oscmd.h"
#include "base/os/win32/osinput.h"
#include "base/os/win32/ospatch.h"
#include "base/os/win32/ospath.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/agent/agent.h"
#include "engine/event/event.h"
#include "engine/event/eventrecord.h"
#include "engine/gr/grdev.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "net/diaglib/diaglib.h"
#include "platform/win32/console.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user32.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/download/dlarchive.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfront.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/ui.h"

// The event system blanks the password at this place when it records the
// create event.
static_assert(offsetof(ClientLoginInfo, m_password) == EVENT_LOGIN_PASSWORD_OFFSET &&
                  sizeof(ClientLoginInfo::m_password) == EVENT_LOGIN_PASSWORD_BYTES,
              "the log-in record's password where the event recorder blanks it");

namespace {

// Compiled-in texts handed to the crash reporter and the installation layer.
constexpr u32 TEXTEMB_INSTALL_FIRST = 27;
constexpr u32 TEXTEMB_CRASH_FIRST = 42;
constexpr u32 CLIENT_CRASH_TEXTS = 10;
constexpr u32 CLIENT_TERRITORY_MAX = 6;

// The game-definition GUID of this program.
const GUID s_gameDefinitionGuid = {0x7C1E5A32, 0x4B9D, 0x4F07, {0x9A, 0x61, 0x2E, 0xD3, 0x58, 0x0B, 0xC4, 0x17}};

// Main thread (start-up, exit) and the client thread; never both at once.
std::atomic<int> s_active;
std::atomic<int> s_downloadsEnabled;
std::atomic<int> s_installedInPlace;
bool s_installSetUp;
bool s_userDataPathSet;
char16_t s_userDataPath[PATH_MAX_CHARS];
// The client's copy of the log-in record, taken from the create event.
ClientLoginInfo s_loginInfo;

// Overwrites memory in a way the compiler may not drop as a dead store.
void WipeBytes(void *data, u32 bytes) {
    volatile u8 *p = static_cast<volatile u8 *>(data);
    for (u32 i = 0; i < bytes; ++i)
        p[i] = 0;
}

void ClientSetUserDataPath() {
    if (s_userDataPathSet)
        return;
    s_userDataPathSet = true;
    InInstallGetUserDataPath(s_userDataPath, arrsize(s_userDataPath));
    if (PathCreateDirectory(s_userDataPath, PATH_CREATE_ALL) != PATH_CREATE_OK)
        LogMsg(2, u"The user data folder %s could not be made", s_userDataPath);
}

void ArchiveFileName(u32 fileId, char16_t name[ARCHIVE_FILE_NAME_CHARS]) {
    FormatArchiveFileId(fileId, name);
}

// The sound device from the switches, the first one given winning.
void ClientChooseSoundDevice() {
    if (ParamGetFlag(PARAM_FLAG_NOSOUND)) {
        SoundSetDevicePref(SND_DEVICE_NULL);
    } else if (ParamGetFlag(PARAM_FLAG_MUTE)) {
        SoundSetDevicePref(SND_DEVICE_MUTE);
    } else if (ParamGetFlag(PARAM_FLAG_DSOUND)) {
        SoundSetDevicePref(SND_DEVICE_DSOUND);
    } else if (ParamGetFlag(PARAM_FLAG_SNDASIO)) {
        SoundSetValue(SND_KEY_OUTPUT_ASIO, 1);
        SoundSetDevicePref(SND_DEVICE_FMOD);
    } else if (ParamGetFlag(PARAM_FLAG_SNDWINMM)) {
        SoundSetValue(SND_KEY_OUTPUT_WINMM, 1);
        SoundSetDevicePref(SND_DEVICE_FMOD);
    } else if (ParamGetFlag(PARAM_FLAG_SNDFASTBUF)) {
        SoundSetValue(SND_KEY_FAST_BUFFERS, 1);
    }
}

// Asks a shown top-level window of this process to close, as the player
// closing it would.
BOOL ClientCloseOwnWindow(HWND window, LPARAM param) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// A request from outside to end the program (Ctrl+C in its terminal, a
// `kill`): the first ends it through its normal shut-down, as the quit event
// does, and closes its windows, as the player would, so that a window that
// waits for an answer (the splash, a message) lets go too. Another request
// while that runs is left to the system, which ends the process at once.
std::atomic<int> s_endRequested;
bool s_endHandlerSet;

BOOL ClientOnEndRequest(DWORD ctrlType) {
    if (s_endRequested.exchange(1))
        return FALSE;
    EventQuitAll();
    EnumWindows(ClientCloseOwnWindow, 0);
    return TRUE;
}

void ClientSeedRandom() {
    u64 now = TimeGetRealTime();
    u32 lo = (u32)now;
    u32 hi = (u32)(now >> 32);
    u32 a = (u32)(now >> 10) ^ ~lo;
    u32 b = ~hi ^ lo;
    RandomSeed(HashBytes(&a, sizeof(a)), HashBytes(&b, sizeof(b)));
}

} // namespace

// --- Main thread -----------------------------------------------------------------------

void ClientInstallSetup() {
    // The installation layer takes its texts once per process.
    if (s_installSetUp)
        return;
    s_installSetUp = true;
    const char *texts[INSTR_COUNT];
    for (u32 i = 0; i < INSTR_COUNT; ++i)
        texts[i] = ConstTextEmbGet(TEXTEMB_INSTALL_FIRST + i);
    InInstallInit(texts, s_gameDefinitionGuid);
}

void ClientStartup() {
    CallTraceNote("ClientStartup");
    if (!s_endHandlerSet)
        s_endHandlerSet = SetConsoleCtrlHandler(ClientOnEndRequest, TRUE) != FALSE;
    // Logged and restarted command lines hide secret values as this program's
    // own parser finds them, odd spellings included.
    OsCmdSetSwitches(ParamGetSwitchTable(), PARAM_SWITCHES);

    char16_t programDir[PATH_MAX_CHARS];
    PathGetProgramDir(programDir, arrsize(programDir));
    OsAnsiSetCurrentDirectory(programDir);
    UrlSetLanguage((int)OsGetUserLanguage());
    for (u32 i = 0; i < CLIENT_CRASH_TEXTS; ++i)
        ErrSetText(i, ConstTextEmbGet(TEXTEMB_CRASH_FIRST + i));
    WatchdogStart(WATCHDOG_FLAG_KEY_REPORT, 0);

    ParamParse();
    CallTraceNote("ParamParse");
    ParamLogSwitches();

    do {
        if (ParamGetFlag(PARAM_FLAG_EXIT))
            break;
        ClientInstallSetup();
        ClientSetUserDataPath();
        if (ParamGetFlag(PARAM_FLAG_DIAG)) {
            char16_t logPath[PATH_MAX_CHARS];
            PathCombine(logPath, s_userDataPath, DiagGetLogName(), arrsize(logPath));
            DiagLibRun(logPath);
            break;
        }
        if (!InstallCheck(0))
            break;
        if (const char16_t *authServer = ParamGetString(PARAM_STRING_AUTHSRV); authServer[0]) {
            CallTraceNote("NetClientSetAuthServer");
            NetClientSetAuthServer(authServer);
        }
        s_downloadsEnabled.store(1);
        DownloadEnable(1);
        if (!DownloadArchiveStartup())
            break;
        CallTraceNote("PrefInitialize");
        PrefInitialize();

        ClientLoginInfo info;
        ClientBuildLoginInfo(&info);
        CallTraceNote("EventContextCreate");
        EventContextCreate(ClientInit, sizeof(info), &info, nullptr);
        // The event system holds its own copy now.
        WipeBytes(info.m_password, sizeof(info.m_password));
        return;
    } while (false);

    // Given up: no context exists, so this releases the main thread at once.
    CallTraceNote("EventQuitAll");
    EventQuitAll();
}

void ClientBuildLoginInfo(ClientLoginInfo *info) {
    ASSERT(info);
    MemZero(info, sizeof(*info));
    info->m_optionBits = 0;
    info->m_eaxReverb = PrefGetFlag(PREF_FLAG_SOUND_EAX);
    info->m_optimizeStereo = PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO);

    const char16_t *email = ParamGetString(PARAM_STRING_EMAIL);
    if (!email)
        AssertFail("email", __FILE__, __LINE__);
    if (!email[0]) {
        email = PrefGetString(PREF_STRING_EMAIL);
        if (!email)
            AssertFail("email", __FILE__, __LINE__);
    }
    StrCopy(info->m_email, email, arrsize(info->m_email));

    info->m_safeDisplay =
        OsKeyIsDownAsync(OS_KEY_ALT) && OsKeyIsDownAsync(OS_KEY_CTRL) && OsKeyIsDownAsync(OS_KEY_SHIFT);
    info->m_postProcess = PrefGetFlag(PREF_FLAG_POST_PROCESS);
    info->m_soundGlobalFocus = PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS);
    info->m_hardware3d = PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D);
    StrCopy(info->m_password, ParamGetString(PARAM_STRING_PASSWORD), arrsize(info->m_password));

    const char16_t *character = ParamGetString(PARAM_STRING_CHARACTER);
    if (!character)
        AssertFail("securityCharacterName", __FILE__, __LINE__);
    if (!character[0]) {
        character = PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
        if (!character)
            AssertFail("securityCharacterName", __FILE__, __LINE__);
    }
    StrCopy(info->m_characterName, character, arrsize(info->m_characterName));

    info->m_reflections = PrefGetEnum(PREF_ENUM_REFLECTIONS);
    info->m_shadowQuality = PrefGetEnum(PREF_ENUM_SHADOW_QUALITY);
    info->m_terrainQuality = PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY);
    info->m_textureLod = PrefGetValue(PREF_VALUE_TEXTURE_LOD);
    info->m_noLod = PrefGetFlag(PREF_FLAG_NO_LOD);
    info->m_volMaster = PrefGetValue(PREF_VALUE_VOL_MASTER);
    info->m_volMusic = PrefGetValue(PREF_VALUE_VOL_MUSIC);
    info->m_volBackground = PrefGetValue(PREF_VALUE_VOL_BACKGROUND);
    info->m_volDialog = PrefGetValue(PREF_VALUE_VOL_DIALOG);
    info->m_volEffect = PrefGetValue(PREF_VALUE_VOL_EFFECT);
    info->m_volUi = PrefGetValue(PREF_VALUE_VOL_UI);
    info->m_soundQuality = PrefGetValue(PREF_VALUE_SOUND_QUALITY);
}

int InstallCheck(int flags) {
    CallTraceNote("InstallCheck");
    char16_t installedPath[PATH_MAX_CHARS];
    InInstallGetPath(arrsize(installedPath), installedPath);
    if (!installedPath[0])
        return 1;

    u32 uninstall = ParamGetFlag(PARAM_FLAG_UNINSTALL);
    char16_t programPath[PATH_MAX_CHARS];
    PathGetProgramFile(programPath, arrsize(programPath));
    // The program file here has no extension where Windows has ".exe"; a
    // copy under any other name (an image copy "Vx.tmp", a spare "Vx.000")
    // never runs the installer.
    const char16_t *extension = PathGetExtension(programPath);
    if (StrCmpI(extension, OSPATCH_PROGRAM_EXT) && StrCmpI(extension, u".exe"))
        return 1;

    if (!uninstall) {
        // Paths that name one file compare with case on this platform.
        if (!StrCmp(programPath, installedPath)) {
            s_installedInPlace.store(1);
            return 1;
        }
        char16_t archivePath[PATH_MAX_CHARS];
        DownloadArchiveGetPath(archivePath, arrsize(archivePath));
        if (PathIsFile(archivePath)) {
            s_installedInPlace.store(1);
            return 1;
        }
    }

    // The installation layer has said why the program cannot be installed.
    if (!InInstallHasAdminRights()) {
        ExeSetExitCode(EXE_EXIT_FAILED);
        return 0;
    }
    u32 inst = DownloadRunInstallChoice(installedPath, uninstall, (u32)flags);
    switch (inst) {
    case 0:
        if (PathIsFile(installedPath)) {
            if (!OsPatchLaunchImage(nullptr, 0, installedPath, flags != 0))
                LogMsg(2, u"The installed program %s could not be started", installedPath);
            return 0;
        }
        return 1;
    case 1:
        s_installedInPlace.store(0);
        return 1;
    case 2:
        InInstallUninstall();
        return 0;
    case 3:
        // Ended without a choice: the program was not started.
        ExeSetExitCode(EXE_EXIT_FAILED);
        return 0;
    default:
        ASSERT_NO_VALID_CASE(inst);
    }
}

int InstallIsInPlace() {
    return s_installedInPlace.load();
}

void ClientExit() {
    CallTraceNote("ClientExit");
    // From here a request to end finds nothing left to shut down in order.
    if (s_endHandlerSet) {
        SetConsoleCtrlHandler(ClientOnEndRequest, FALSE);
        s_endHandlerSet = false;
    }
    if (s_downloadsEnabled.exchange(0))
        DownloadShutdown();
    if (ParamGetFlag(PARAM_FLAG_MCE))
        OsLaunchMediaCenter();
    // There is no elevated restart here: the installation layer never asks
    // for one.
    InInstallRunElevated();
}

// --- Client thread -----------------------------------------------------------------------

void ClientInit(const EventHdr *hdr, const void *data) {
    CallTraceNote("ClientInit");
    // The create event carries the start record, then the log-in record.
    // (Queue entries are aligned to 4 bytes only.)
    EventStart start;
    MemCopy(&start, data, sizeof(start));
    ASSERT(hdr->bytes == sizeof(EventStart) + sizeof(ClientLoginInfo));
    ASSERT(start.bytes == sizeof(ClientLoginInfo));
    u8 *payload = (u8 *)data + sizeof(EventStart);
    MemCopy(&s_loginInfo, payload, sizeof(s_loginInfo));
    // The event's copy of the password is not needed once the client has
    // its own.
    WipeBytes(payload + offsetof(ClientLoginInfo, m_password), sizeof(s_loginInfo.m_password));

    EventSetHandler(EVENT_QUIT, ClientShutdown, 0);
    EventSetHandler(EVENT_APP_ACTIVATE, ClientOnActivate, 0);
    EventSetHandler(EVENT_FOCUS_GAINED, ClientOnFocusGained, 0);
    EventSetHandler(EVENT_FOCUS_LOST, ClientOnFocusLost, 0);
    EventSetHandler(EVENT_TICK, ClientOnTick, 0);
    UiSetFrameRateLimit(CLIENT_INACTIVE_FRAME_RATE);
    ClientSeedRandom();
    TextSetSecureStrings(TEXT_IDS, ConstTextGetSecureBits());
    ModelSetKeepUnused(1);
    int territory = InInstallGetTerritory();
    if (territory < 0 || territory > (int)CLIENT_TERRITORY_MAX)
        InInstallSetTerritory(PrefGetValue(PREF_VALUE_TERRITORY));

    do {
        if (!DownloadStart(!InstallIsInPlace(), ParamGetFlag(PARAM_FLAG_IMAGE),
                           ParamGetFlag(PARAM_FLAG_UPDATE) || ParamGetFlag(PARAM_FLAG_REPAIR), 0,
                           ParamGetFlag(PARAM_FLAG_FQDN)))
            break;
        CompositeInit();
        // The network client has logged why it could not start.
        if (!NetClientInit(FileCliGetClientPort())) {
            ExeSetExitCode(EXE_EXIT_FAILED);
            break;
        }
        // A failed interface start has shown why and asked to quit.
        if (!UiStartup(&s_loginInfo)) {
            ExeSetExitCode(EXE_EXIT_FAILED);
            return;
        }
        ClientChooseSoundDevice();
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        ArchiveFileName(CLIENT_SOUND_CATEGORIES_FILE_ID, name);
        SoundLoadCategories(name);
        ArchiveFileName(CLIENT_SOUND_EAX_FILE_ID, name);
        SoundLoadEax(name);
        SoundInitialize(0);
        UiCreateRoot();
        if (ParamGetFlag(PARAM_FLAG_LODFULL)) {
            ModelForceFullAnimation(1);
            ModelSuppressImpostors(1);
        }
        DownloadCloseSplash();
        return;
    } while (false);

    CallTraceNote("EventQuitAll");
    EventQuitAll();
}

void ClientShutdown(const EventHdr *hdr, const void *data) {
    CallTraceNote("ClientShutdown");
    CallTraceNote("PrefShutdown");
    PrefShutdown();
    UiShutdown();
    AgentClearAll(1);
    NetClientShutdown();
    CompositeReleaseAll();
    ModelShutdown();
    SoundShutdown();
    WipeBytes(s_loginInfo.m_password, sizeof(s_loginInfo.m_password));
}

void ClientSetActive(int active) {
    if (s_active.load() == (active != 0))
        return;
    s_active.store(active != 0);
    SoundSetAppActive(active != 0);
    UiSetFrameRateLimit(active ? 0 : CLIENT_INACTIVE_FRAME_RATE);
}

void ClientOnActivate(const EventHdr *hdr, const void *data) {
    // In a window, focus alone decides; activation counts in full screen.
    if (!GrDeviceIsCreated() || GrDeviceGetMode(nullptr) != GR_MODE_FULLSCREEN)
        return;
    u32 active;
    MemCopy(&active, data, sizeof(active));
    ClientSetActive((int)active);
}

void ClientOnFocusGained(const EventHdr *hdr, const void *data) {
    ClientSetActive(1);
}

void ClientOnFocusLost(const EventHdr *hdr, const void *data) {
    ClientSetActive(0);
}

void ClientOnTick(const EventHdr *hdr, const void *data) {
    UiSetFrameRateLimit(s_active.load() ? 0 : CLIENT_INACTIVE_FRAME_RATE);
}

const ClientLoginInfo *ClientGetLoginInfo() {
    return &s_loginInfo;
}

void ClientWipeLoginSecrets(ClientLoginInfo *otherCopy) {
    WipeBytes(s_loginInfo.m_password, sizeof(s_loginInfo.m_password));
    if (otherCopy)
        WipeBytes(otherCopy->m_password, sizeof(otherCopy->m_password));
    ParamWipeString(PARAM_STRING_PASSWORD);
}

const char16_t *ClientGetUserDataPath() {
    return s_userDataPath;
}

void ClientTestReset() {
    s_active.store(0);
    s_downloadsEnabled.store(0);
    s_installedInPlace.store(0);
    MemZero(&s_loginInfo, sizeof(s_loginInfo));
}

int ClientIsActive() {
    return s_active.load();
}
