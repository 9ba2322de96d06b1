// The order in which the client starts and stops its modules, on the full
// path and on every path that gives start-up up, and what the start-up
// hands on: the log-in record, the sound device, the download arguments.
#include "tests/vx/main/client_fixture.h"

#include <fstream>

#include "base/os/win32/oscmd.h"
#include "base/rtl/log.h"
#include "platform/control/socket_control.h"
#include "platform/win32/mutex.h"
#include "vx/net/cli/gcconn.h"
#include "vx/pref/prefint.h"
#include "platform/win32/user32.h"
#include "tests/support/snd_test_device.h"
#include "tools/assetpack/assetpack_archive.h"

namespace client_test {
namespace {

// The steps from the parse on, as the trace records them.
constexpr char STARTUP[] = "ClientStartup ParamParse ";
constexpr char OPENED[] = "InstallCheck DownloadEnable DownloadArchiveStartup PrefInitialize "
                          "EventContextCreate ";
constexpr char INIT_HEAD[] = "ClientInit ModelSetKeepUnused DownloadStart ";
constexpr char INIT_REST[] = "CompositeDataLoad NetClientInit UiStartup SoundSetWindow MapApplyPrefs "
                             "ModelImpostorsSetBudget ModelEffectsLoad SoundLoadCategories "
                             "SoundLoadEax SoundInitialize UiCreateRoot ";
// The end of a start that never brought the interface up.
constexpr char SHUTDOWN[] = "ClientShutdown PrefShutdown UiShutdown AgentClearAll "
                            "NetClientShutdown CompositeReleaseAll ModelShutdown SoundShutdown ";
// The root's game frame with the pregame screen on character select, and the
// game frame going with the interface.
constexpr char GAME_FRAME_UP[] = "FriendStartup ModelSetEffectsLevel PostProcReset ";
// The pregame's download status icon goes with the interface and ends the
// download tracking it holds, so the archive commits after every change again;
// the root's end ends the chat log.
constexpr char SHUTDOWN_WITH_GAME_FRAME[] = "ClientShutdown PrefShutdown UiShutdown SoundClearWindow "
                                            "ModelImpostorsReset DownloadTrackEnd "
                                            "ModelSetEffectsLevel GrFontTrimCaches FriendShutdown ChatLogClear "
                                            "AgentClearAll NetClientShutdown CompositeReleaseAll "
                                            "ModelShutdown SoundShutdown ";

std::string Cat(std::initializer_list<const char *> parts) {
    std::string text;
    for (const char *part : parts)
        text += part;
    return text;
}

size_t Count(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

using ClientStartupTest = ClientWorld;

// The connection layer names the authentication server it was given.
std::u16string s_authServerLine;

void NoteAuthServerLine(int severity, const char16_t *text) {
    if (std::u16string(text).find(u"AuthSrv") != std::u16string::npos)
        s_authServerLine = text;
}

TEST_F(ClientStartupTest, FullStartAndOrderlyEnd) {
    s_authServerLine.clear();
    ASSERT_TRUE(LogHandlerAdd(NoteAuthServerLine));
    // Closed only once the window has taken the focus, which the window
    // system reports some time after the start, and the download status icon
    // tracks: the pregame asks for its music as it opens, with no file server
    // the request stays open, and the icon starts tracking on its first tick.
    // So the end always finds the tracking on.
    Run("-authsrv 127.0.0.1:1", {"SoundActive", "DownloadTrackStart"});
    LogHandlerRemove(NoteAuthServerLine);
    NetClientSetAuthServer(nullptr);
    // Once the splash is gone frames are drawn: the pregame's manifest
    // request two frames after the start, the status icon's tracking start and
    // the model system's frame steps come as often as frames do, before or
    // after the window takes the focus. The order of the start and the end
    // is what counts here.
    std::string trace = Trace();
    const size_t shown = trace.find("DownloadCloseSplash ");
    ASSERT_NE(shown, std::string::npos) << trace;
    // The icon tracks once, for as long as the request is open.
    EXPECT_EQ(Count(trace.substr(shown), "DownloadTrackStart "), 1u) << trace;
    for (const std::string framed : {"DownloadRequestManifests ", "DownloadTrackStart ", "IMdlImpostorsFrame ",
                                     "IMdlPreloadFrame ", "ModelMtlsPurge "})
        for (size_t at; shown != std::string::npos && (at = trace.find(framed, shown)) != std::string::npos;)
            trace.erase(at, framed.size());
    EXPECT_EQ(trace, Cat({STARTUP, "InstallCheck NetClientSetAuthServer DownloadEnable "
                                   "DownloadArchiveStartup PrefInitialize EventContextCreate ",
                          INIT_HEAD, INIT_REST, GAME_FRAME_UP, "DownloadCloseSplash ",
                          // The interface's window takes the focus.
                          "SoundActive ", SHUTDOWN_WITH_GAME_FRAME, "ClientExit DownloadShutdown "}));
    EXPECT_NE(s_authServerLine.find(u"127.0.0.1:1"), std::u16string::npos);
    EXPECT_EQ(NetClientTestGetPort(), 6112u);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_game / "Vx.dat"));
    EXPECT_EQ(IModelGetKeepUnused(), 1u);
    // Never started as installed in place: the download gets the update
    // splash; the other arguments are the switches.
    u32 args[5];
    DownloadTestGetStartArgs(args);
    EXPECT_EQ(args[0], 1u);
    EXPECT_EQ(args[1] + args[2] + args[3] + args[4], 0u);
    // The main thread's working folder is the program's.
    EXPECT_EQ(std::filesystem::current_path(), m_game);
}

// Every way start-up or the initialiser gives up ends in order: what was
// started is shut down (also what was not), and nothing more is started.
// Once started, the client's own switch table decides what a logged or
// restarted command line hides: a flag run ending in the password's name
// ("perf" then "password") is the password too.
TEST_F(ClientStartupTest, CommandLinesHideSecretsAsTheClientParsesThem) {
    Run("-exit");
    CArray<char16_t> redacted, stripped;
    OsCmdRedact(&redacted, u"Vx -perfassword=hunter2 -windowed");
    OsCmdStripSecrets(&stripped, u"Vx -perfassword=hunter2 -windowed");
    const std::u16string logged(redacted.m_data), restarted(stripped.m_data);
    EXPECT_EQ(logged.find(u"hunter2"), std::u16string::npos);
    EXPECT_EQ(restarted.find(u"hunter2"), std::u16string::npos);
    EXPECT_NE(restarted.find(u"-windowed"), std::u16string::npos);
    OsCmdSetSwitches(nullptr, 0);
}

TEST_F(ClientStartupTest, AbandonPathsTable) {
    // A start that could not go on ends the process with a failure code; the
    // switches that ask for no game, and a download start that handed over
    // (a new program image started), end it with 0.
    struct Row {
        const char *name;
        const char *arguments;
        void (*prepare)(ClientWorld *);
        std::string trace;
        int exitCode;
    };
    const Row rows[] = {
        {"exit", "-exit -diag", nullptr, Cat({STARTUP, "EventQuitAll ClientExit "}), 0},
        {"diag", "-diag",
         [](ClientWorld *world) {
             // The diagnostics' default hosts are the loopback address here,
             // so the run never waits on the system's resolver.
             const std::filesystem::path hosts = world->m_root / "hosts";
             std::ofstream(hosts) << "127.0.0.1 Diag1.tollmere.example File1.tollmere.example "
                                     "Auth1.tollmere.example Trace1.tollmere.example "
                                     "Login1.platform.publisher.example\n";
             static std::string s_hostsPath;
             s_hostsPath = hosts.string();
             PlatformLookupSetHostsFile(s_hostsPath.c_str());
         },
         Cat({STARTUP, "DiagLibRun EventQuitAll ClientExit "}), 0},
        {"install check", "",
         [](ClientWorld *world) {
             // Registered elsewhere, and the installer's loop ends unanswered.
             world->Register(world->m_root / "elsewhere" / "Vx");
         },
         Cat({STARTUP, "InstallCheck DownloadRunInstallChoice EventQuitAll ClientExit "}), EXE_EXIT_FAILED},
        {"archive", "",
         [](ClientWorld *world) {
             std::filesystem::create_directories(world->m_game / "Vx.dat");
             PlatformSleepManual(true);
         },
         Cat({STARTUP, "InstallCheck DownloadEnable DownloadArchiveStartup DownloadShowError "
                       "EventQuitAll ClientExit DownloadShutdown "}),
         EXE_EXIT_FAILED},
        {"download start", "",
         [](ClientWorld *) { DownloadTestSetStartResult(0); },
         Cat({STARTUP, OPENED, INIT_HEAD, "EventQuitAll ", SHUTDOWN,
              "ClientExit DownloadShutdown "}),
         0},
        {"network client", "",
         [](ClientWorld *) { NetClientTestFailInit(true); },
         Cat({STARTUP, OPENED, INIT_HEAD, "CompositeDataLoad NetClientInit EventQuitAll ",
              SHUTDOWN, "ClientExit DownloadShutdown "}),
         EXE_EXIT_FAILED},
        {"interface", "",
         // No display mode gives a device.
         [](ClientWorld *) { D3d9ControlFailCall("CreateDevice", D3DERR_NOTAVAILABLE, 0xFFFFFFFF); },
         Cat({STARTUP, OPENED, INIT_HEAD, "CompositeDataLoad NetClientInit UiStartup AlertShowModal ", SHUTDOWN,
              "ClientExit DownloadShutdown "}),
         EXE_EXIT_FAILED},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        if (row.prepare)
            row.prepare(this);
        Run(row.arguments);
        PlatformLookupSetHostsFile(nullptr);
        EXPECT_EQ(Trace(), row.trace);
        EXPECT_EQ(EventContextGetCount(), 0u);
        EXPECT_EQ(ExeGetExitCode(), row.exitCode);
    }
}

// A copy that cannot open its archive says so, naming the archive, in the
// log (the program's log goes to standard error).
TEST_F(ClientStartupTest, ArchiveThatCannotBeOpenedIsNamed) {
    std::filesystem::create_directories(m_game / "Vx.dat");
    PlatformSleepManual(true);
    LogQueue *log = LogQueueCreate(0);
    Run("");
    std::u16string all;
    int severity;
    while (const char16_t *line = LogQueueNext(log, &severity))
        all += line;
    LogQueueDestroy(log);
    EXPECT_NE(all.find(u"Unable To Open Archive File"), std::u16string::npos);
    EXPECT_NE(all.find(PlatformPath(m_game / "Vx.dat")), std::u16string::npos);
    // It tried ten times, half a second apart.
    EXPECT_EQ(PlatformSleptMs(), 9u * DOWNLOAD_ARCHIVE_RETRY_MS);
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

// A second copy finds the first one's window and ends before it touches
// the archive or the preferences.
TEST_F(ClientStartupTest, SecondInstanceEndsAtOnce) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "TM-Mutex-Window-Kestrane");
    ASSERT_NE(mutex, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"TollmereClientTest";
    static ATOM atom = RegisterClassW(&wc);
    ASSERT_NE(atom, 0);
    HWND first = CreateWindowExW(0, u"TollmereClientTest", u"Kestrane", WS_CAPTION | WS_VISIBLE, 0,
                                 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    Run("");
    DestroyWindow(first);
    CloseHandle(mutex);
    EXPECT_EQ(Trace(), Cat({STARTUP, "InstallCheck DownloadEnable DownloadArchiveStartup "
                                     "AlreadyRunning EventQuitAll ClientExit DownloadShutdown "}));
    EXPECT_FALSE(std::filesystem::exists(m_game / "Vx.dat"));
}

// The record from the switches and the preferences: a switch wins over the
// preference, an empty one falls back to it; Alt, Ctrl and Shift held at
// start ask for the safe display.
TEST_F(ClientStartupTest, LoginRecordTable) {
    struct Row {
        const char *arguments;
        const char16_t *prefEmail;
        const char16_t *prefCharacter;
        bool keysHeld;
        const char16_t *email;
        const char16_t *character;
        u32 safeDisplay;
    };
    const Row rows[] = {
        {"-email=a@b.example", u"pref@b.example", u"", false, u"a@b.example", u"", 0},
        {"-email=", u"pref@b.example", u"Stored", false, u"pref@b.example", u"Stored", 0},
        {"-character Zed", u"", u"Stored", true, u"", u"Zed", 1},
        {"-character=AVeryLongCharacterNameIndeed", u"", u"", false, u"",
         u"AVeryLongCharacterN", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments);
        ParamReset();
        ParamParseArguments(Wide(row.arguments).c_str());
        PrefTestReset();
        PrefInitialize();
        PrefSetStringInternal(PREF_STRING_EMAIL, row.prefEmail);
        PrefSetStringInternal(PREF_STRING_SECURITY_CHARACTER_NAME, row.prefCharacter);
        PlatformKeysReset();
        if (row.keysHeld) {
            PlatformKeySet(VK_MENU, true);
            PlatformKeySet(VK_CONTROL, true);
            PlatformKeySet(VK_SHIFT, true);
        }
        ClientLoginInfo info;
        ClientBuildLoginInfo(&info);
        EXPECT_EQ(std::u16string(info.m_email), row.email);
        EXPECT_EQ(std::u16string(info.m_characterName), row.character);
        EXPECT_EQ(info.m_safeDisplay, row.safeDisplay);
        EXPECT_EQ(info.m_volMaster, 100u);
        EXPECT_EQ(info.m_volMusic, 75u);
        EXPECT_EQ(info.m_soundQuality, 2u);
    }
}

// The password reaches the client's copy of the record; the main thread's
// record and the create event's copy are wiped once taken, and the wipe
// after the automatic log-in clears the client's copy and the switch.
TEST_F(ClientStartupTest, PasswordCopiesAreWiped) {
    Run("-password=hunter2 -email=a@b.example");
    const ClientLoginInfo *info = ClientGetLoginInfo();
    EXPECT_EQ(std::u16string(info->m_email), u"a@b.example");
    // The quit handler wipes what the automatic log-in never used.
    EXPECT_EQ(info->m_password[0], 0);

    ParamReset();
    ParamParseArguments(u"-password=hunter2");
    ClientLoginInfo uiCopy;
    ClientBuildLoginInfo(&uiCopy);
    ASSERT_EQ(std::u16string(uiCopy.m_password), u"hunter2");
    ClientWipeLoginSecrets(&uiCopy);
    for (char16_t ch : uiCopy.m_password)
        EXPECT_EQ(ch, 0);
    EXPECT_EQ(ParamGetString(PARAM_STRING_PASSWORD)[0], 0);
    EXPECT_EQ(ParamGetString(PARAM_STRING_PASSWORD)[1], 0);
}

// The first sound switch given in the order nosound, mute, dsound, sndasio,
// sndwinmm decides the device; sndasio and sndwinmm set their value before,
// sndfastbuf only its value. Test devices in the places of FMOD and
// DirectSound tell which one started and what values it found when it did.
TEST_F(ClientStartupTest, SoundSwitchesTable) {
    struct Row {
        const char *arguments;
        const char *started; // "FMOD", "DirectSound", "mute" or none
        i32 asio, winmm, fastBuffers;
    };
    const Row rows[] = {
        {"-dsound -nosound", nullptr, 0, 0, 0},
        {"-dsound -mute", "mute", 0, 0, 0},
        {"-sndasio -dsound", "DirectSound", 0, 0, 0},
        {"-sndwinmm -sndasio", "FMOD", 1, 0, 0},
        {"-sndwinmm", "FMOD", 0, 1, 0},
        {"-sndfastbuf", "FMOD", 0, 0, 1},
        {"", "FMOD", 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments);
        TearDown();
        SetUp();
        SndTestDevice fmod, dsound;
        i32 found[3] = {-1, -1, -1};
        for (SndTestDevice *device : {&fmod, &dsound}) {
            device->m_onInitialize = [&found] {
                found[0] = SoundGetValue(SND_KEY_OUTPUT_ASIO);
                found[1] = SoundGetValue(SND_KEY_OUTPUT_WINMM);
                found[2] = SoundGetValue(SND_KEY_FAST_BUFFERS);
            };
        }
        SoundTestSetDevice(SND_DEVICE_FMOD, &fmod);
        SoundTestSetDevice(SND_DEVICE_DSOUND, &dsound);
        SndLogCapture log;
        Run(row.arguments);
        const std::string lines = log.Take();
        const std::string started = row.started ? std::string("Sound: Started on the ") + row.started + " device"
                                                : std::string("Sound: Started");
        EXPECT_EQ(lines.find(started) != std::string::npos, row.started != nullptr) << lines;
        EXPECT_EQ(lines.find("Sound failed"), std::string::npos) << lines;
        const bool fmodStarted = row.started && std::string(row.started) == "FMOD";
        const bool dsoundStarted = row.started && std::string(row.started) == "DirectSound";
        EXPECT_EQ(fmod.Count("Initialize"), fmodStarted ? 1u : 0u);
        EXPECT_EQ(dsound.Count("Initialize"), dsoundStarted ? 1u : 0u);
        if (fmodStarted || dsoundStarted) {
            EXPECT_EQ(found[0], row.asio);
            EXPECT_EQ(found[1], row.winmm);
            EXPECT_EQ(found[2], row.fastBuffers);
        }
        // "nosound": no device is called at all.
        if (!row.started) {
            EXPECT_EQ(fmod.Calls() + dsound.Calls(), "");
        }
        SoundTestReset();
    }
}

// "mute" runs the mute device with the categories of the archive's category
// file (the asset pack's), whose ids the log shows; the reverb file is read
// too.
TEST_F(ClientStartupTest, MuteSwitchRunsTheMuteDeviceWithTheArchivesCategories) {
    {
        u32 error = 0;
        HArchive archive = ArchiveOpen(PlatformPath(m_game / "Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                       &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        std::vector<assetpack::PackFile> files;
        const assetpack::Sink sink = {
            &files,
            [](void *ctx, uint32_t fileId, const void *data, uint32_t size) {
                const uint8_t *bytes = (const uint8_t *)data;
                ((std::vector<assetpack::PackFile> *)ctx)->push_back({fileId, {bytes, bytes + size}});
            },
            [](void *, uint32_t, uint32_t, const char *) {},
        };
        assetpack::AddSound(sink);
        EXPECT_TRUE(assetpack::StoreFiles(ArchiveGetIo(archive), files));
        ArchiveClose(archive);
    }
    SndLogCapture log;
    Run("-mute");
    const std::string lines = log.Take();
    for (const char *line : {"Sound: Category 'default' is 0xd2fa8d3f", "Sound: Category 'music' is 0x300a2b5b",
                             "Sound: Category 'ui' is 0x300000cb", "Sound: Category 'debug' is 0x301d283b",
                             "Sound: Started on the mute device"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    EXPECT_EQ(lines.find("Sound: Failed"), std::string::npos) << lines;
}

// "lodfull" turns each of the two counted model switches on once; the
// download gets the image, update or repair, and fqdn switches.
TEST_F(ClientStartupTest, SwitchesReachTheirModules) {
    Run("-lodfull -image -repair -fqdn");
    EXPECT_EQ(IModelGetFullAnimationCount(), 1);
    EXPECT_EQ(IModelGetSuppressImpostorsCount(), 1);
    u32 args[5];
    DownloadTestGetStartArgs(args);
    EXPECT_EQ(args[1], 1u);
    EXPECT_EQ(args[2], 1u);
    EXPECT_EQ(args[3], 0u);
    EXPECT_EQ(args[4], 1u);
}

} // namespace
} // namespace client_test
