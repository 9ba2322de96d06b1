// A private world for the client's start-up: the program as "Vx" in a game
// folder of its own, the registry, the install prefix and the user's folders
// under one temporary folder, every stand-in at its default and the call
// trace recording. Run() starts the client as the program's main function
// does and ends it: it parks the calling thread until the last event
// context has gone, asking the client to quit once its initialiser is done.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/osreg.h"
#include "base/rtl/calltrace.h"
#include "engine/event/event.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/sound.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/platform_control.h"
#include "platform/control/sysinfo_control.h"
#include "platform/win32/registry.h"
#include "tests/support/scoped_env.h"
#include "vx/download/dlarchive.h"
#include "vx/download/dlfront.h"
#include "vx/main/client.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/download/dlalert.h"
#include "vx/ui/ui.h"
#include "platform/control/portal_control.h"

namespace client_test {

inline std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

inline std::string Trace() {
    CArray<char> trace;
    CallTraceGet(&trace);
    return trace.m_data;
}

class ClientWorld : public testing::Test {
public:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-client-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_game = m_root / "game";
        std::filesystem::create_directories(m_game);
        std::filesystem::create_directories(m_root / "prefix");
        m_cwd = std::filesystem::current_path();
        m_env[0] = new ScopedEnv("VX_INSTALL_PREFIX", (m_root / "prefix").string());
        m_env[1] = new ScopedEnv("HOME", (m_root / "home").string());
        m_env[2] = new ScopedEnv("XDG_DATA_HOME", (m_root / "home/.local/share").string());
        m_env[3] = new ScopedEnv("XDG_DOCUMENTS_DIR", (m_root / "home/Documents").string());
        PlatformRegistryFolderSet((m_root / "registry").c_str());
        SetProgram("Vx");

        ParamReset();
        ClientTestReset();
        PrefTestReset();
        SoundTestReset();
        IModelResetSwitches();
        NetClientTestFailInit(false);
        // The client's start looks the portal library up: it finds none.
        PortalControlSetRegistered(false);
        DownloadTestSetStartResult(1);
        DownloadTestSetInstallChoice(3);
        AlertTestReset();
        AlertTestSetAnswer(1);
        D3d9ControlReset();
        EventTestReset(0);
        ClientInstallSetup();
        CallTraceEnable(true);
    }

    void TearDown() override {
        CallTraceEnable(false);
        PortalControlSetRegistered(true);
        PlatformFaultReset();
        PlatformKeysReset();
        PlatformSleepManual(false);
        PlatformProgramPathSet(nullptr);
        PlatformRegistryFolderSet(nullptr);
        ParamReset();
        std::filesystem::current_path(m_cwd);
        for (ScopedEnv *&env : m_env) {
            delete env;
            env = nullptr;
        }
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

    // The program file the platform reports, in the game folder.
    void SetProgram(const std::string &name) {
        m_program = m_game / name;
        PlatformProgramPathSet(m_program.c_str());
    }

    // The path in the platform's form ('\\' separators).
    static std::u16string PlatformPath(const std::filesystem::path &path) {
        std::u16string wide = Wide(path.string());
        for (char16_t &ch : wide)
            if (ch == u'/')
                ch = u'\\';
        return wide;
    }

    // Registers an installation at `program` (the registry value "Path").
    void Register(const std::filesystem::path &program) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Tollmere\\Kestrane", KEY_ALL_ACCESS);
        OsRegSetString(key, u"Path", PlatformPath(program).c_str());
        OsRegCloseKey(key);
    }

    // Starts the client with these arguments and runs it to its end. It is
    // asked to quit once the trace holds every one of `quitAfter`, in any
    // order (by default, once its initialiser is done or has given up).
    void Run(const std::string &arguments, std::initializer_list<const char *> quitAfter = {"DownloadCloseSplash"}) {
        ParamParseArguments(Wide(arguments).c_str());
        std::atomic<bool> ended{false};
        const std::vector<std::string> marks(quitAfter.begin(), quitAfter.end());
        // The client runs until asked to quit: once its initialiser is done
        // (or has given up), as a player would close the window.
        std::thread quitter([&ended, &marks] {
            while (!ended.load()) {
                const std::string trace = Trace();
                bool all = true;
                for (const std::string &mark : marks)
                    all = all && trace.find(mark) != std::string::npos;
                if (all) {
                    EventQuitAll();
                    return;
                }
                sched_yield();
            }
        });
        ClientStartup();
        ExeRun();
        while (EventContextGetCount())
            ExeRun();
        ended.store(true);
        quitter.join();
        ClientExit();
    }

    std::filesystem::path m_root;
    std::filesystem::path m_game;
    std::filesystem::path m_program;
    std::filesystem::path m_cwd;
    ScopedEnv *m_env[4] = {};
};

} // namespace client_test
