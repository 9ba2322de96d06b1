// The installation check over the registry stand-in: where the program runs
// from, what is registered and what the installer's dialog answers decide
// whether start-up goes on and whether the copy counts as installed in place.
#include "tests/vx/main/client_fixture.h"

#include <fstream>

#include "base/os/win32/install/ininstall.h"
#include "base/rtl/log.h"

namespace client_test {
namespace {

using InstallCheckTest = ClientWorld;

enum Registered { NONE, SELF, ELSEWHERE };

TEST_F(InstallCheckTest, BranchesTable) {
    struct Row {
        const char *name;
        const char *program; // the program's file name in the game folder
        Registered registered;
        bool archiveBeside;
        bool uninstall;
        bool adminRights;
        u32 choice; // the install dialog's answer
        int result;
        int inPlace;
        bool dialog; // whether the install dialog ran
        int exitCode; // what the program ends with when the start ends here
    };
    // Ending without rights or without a choice is a start that failed; an
    // uninstall the user chose is not.
    const int FAILED = EXE_EXIT_FAILED;
    const Row rows[] = {
        {"nothing registered", "Vx", NONE, false, false, true, 3, 1, 0, false, 0},
        {"registered here", "Vx", SELF, false, false, true, 3, 1, 1, false, 0},
        {"registered here as .exe", "Vx.exe", SELF, false, false, true, 3, 1, 1, false, 0},
        {"archive beside", "Vx", ELSEWHERE, true, false, true, 3, 1, 1, false, 0},
        {"other extension", "Vx.tmp", SELF, false, false, true, 3, 1, 0, false, 0},
        {"other extension, elsewhere", "Vx.000", ELSEWHERE, false, false, true, 3, 1, 0, false, 0},
        {"no administrator", "Vx", ELSEWHERE, false, false, false, 3, 0, 0, false, FAILED},
        {"first option, nothing there", "Vx", ELSEWHERE, false, false, true, 0, 1, 0, true, 0},
        {"reinstall", "Vx", ELSEWHERE, false, false, true, 1, 1, 0, true, 0},
        {"uninstall option", "Vx", ELSEWHERE, false, false, true, 2, 0, 0, true, 0},
        {"dialog closed", "Vx", ELSEWHERE, false, false, true, 3, 0, 0, true, FAILED},
        {"uninstall switch", "Vx", SELF, true, true, true, 3, 0, 0, true, FAILED},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        SetProgram(row.program);
        if (row.registered == SELF)
            Register(m_program);
        else if (row.registered == ELSEWHERE)
            Register(m_root / "elsewhere" / "Vx");
        if (row.archiveBeside)
            std::ofstream(m_game / "Vx.dat") << "";
        if (row.uninstall)
            ParamParseArguments(u"-uninstall");
        std::unique_ptr<ScopedEnv> prefix;
        if (!row.adminRights) {
            // The prefix lies below a plain file: nothing there can be written.
            std::ofstream(m_root / "blocked") << "";
            prefix = std::make_unique<ScopedEnv>("VX_INSTALL_PREFIX", (m_root / "blocked" / "prefix").string());
        }
        DownloadTestSetInstallChoice(row.choice);

        EXPECT_EQ(InstallCheck(0), row.result);
        EXPECT_EQ(InstallIsInPlace(), row.inPlace);
        EXPECT_EQ(Trace().find("DownloadRunInstallChoice") != std::string::npos, row.dialog);
        EXPECT_EQ(ExeGetExitCode(), row.exitCode);
        if (row.choice == 2 && row.dialog) {
            // The uninstall option removes the registration.
            char16_t path[260];
            EXPECT_EQ(InInstallGetPath(260, path), 0u);
        }
    }
}

// A reinstall chosen by a copy that counted as installed clears the flag, so
// the content download runs with the update splash.
TEST_F(InstallCheckTest, ReinstallClearsTheInPlaceFlag) {
    Register(m_program);
    ASSERT_EQ(InstallCheck(0), 1);
    ASSERT_EQ(InstallIsInPlace(), 1);
    ParamParseArguments(u"-uninstall");
    DownloadTestSetInstallChoice(1);
    EXPECT_EQ(InstallCheck(0), 1);
    EXPECT_EQ(InstallIsInPlace(), 0);
}

// Without a display nobody can choose: the start ends saying where the
// copy is installed, with a failure code.
TEST_F(InstallCheckTest, NoDisplayToChooseOnEndsSayingWhy) {
    Register(m_root / "elsewhere" / "Vx");
    DownloadTestSetInstallChoice((u32)-1);
    LogQueue *log = LogQueueCreate(0);
    EXPECT_EQ(InstallCheck(0), 0);
    std::u16string all;
    int severity;
    while (const char16_t *line = LogQueueNext(log, &severity))
        all += line;
    LogQueueDestroy(log);
    DownloadTestSetInstallChoice(3);
    EXPECT_NE(all.find(u"Kestrane is currently installed at this location: " + PlatformPath(m_root / "elsewhere" / "Vx")),
              std::u16string::npos)
        << std::string(all.begin(), all.end());
    EXPECT_EQ(ExeGetExitCode(), EXE_EXIT_FAILED);
}

TEST_F(InstallCheckTest, UnknownDialogAnswerIsFatal) {
    Register(m_root / "elsewhere" / "Vx");
    DownloadTestSetInstallChoice(7);
    EXPECT_DEATH(InstallCheck(0), "No valid case for switch variable 'inst'");
}

} // namespace
} // namespace client_test
