// Installation: the step walk with its scope fall-back, a whole install and
// uninstall in a private prefix, and the registered values.
#include "base/os/win32/install/ininstall.h"

#include <sys/stat.h>

#include "base/crypt/cpted25519.h"
#include "base/os/win32/ospatch.h"
#include "base/os/win32/osreg.h"
#include "install_fixture.h"
#include "platform/control/window_control.h"

namespace {

using namespace install_test;
namespace fs = std::filesystem;

// --- The walk ----------------------------------------------------------------------

// A step that logs "+name" when applied and "-name" when reverted.
class ScriptedAction : public InInstallAction {
public:
    // The base gets a null manifest, as the script records nothing. Name and log are borrowed
    // pointers, so both must outlive the list that holds the step.
    ScriptedAction(u32 scope, const char *name, bool succeeds, std::string *log)
        : InInstallAction(scope, nullptr), m_name(name), m_succeeds(succeeds), m_log(log) {}
    // Logs before it answers, so a step that fails still shows as "+name " in the expected text.
    u32 Apply() override {
        *m_log += std::string("+") + m_name + " ";
        return m_succeeds ? 1 : 0;
    }
    // Logs without asking whether Apply ran, which lets the tests see reverts of steps that were
    // never applied.
    void Revert() override { *m_log += std::string("-") + m_name + " "; }

private:
    const char *m_name;
    bool m_succeeds;
    std::string *m_log;
};

// The same fields as ScriptedAction without the log, so that the case tables can be plain data;
// each test turns them into actions on a fresh list.
struct ScriptedStep {
    u32 scope;
    const char *name;
    bool succeeds;
};

// Neither scope bit is set: such a step runs and is reverted whichever scope is in force.
constexpr u32 N = 0;
constexpr u32 M = IN_SCOPE_MACHINE;
constexpr u32 U = IN_SCOPE_USER;
// A flag to be combined with any of the three scopes, as in M | OPT; it changes what a failure
// means, not when the step runs.
constexpr u32 OPT = IN_SCOPE_OPTIONAL;

// The first scoped step to succeed settles the scope. With m1 failing and u1 succeeding, m2 is
// skipped and u2 runs, giving "+n +m1 +u1 +u2 ". On a failure that ends the walk, the failing step
// and the later ones are reverted forwards, then the applied ones backwards: "-m2 -n2" comes
// before "-m1 -n".
TEST(InInstallWalk, AppliesInOrderFallsBackAndUndoesOnFailure) {
    struct Case {
        const char *what;
        std::vector<ScriptedStep> steps;
        bool installed;
        const char *log;
    } cases[] = {
        {"machine-wide: per-user steps skipped",
         {{N, "n", true}, {M, "m1", true}, {U, "u1", true}, {M, "m2", true}, {U, "u2", true}},
         true,
         "+n +m1 +m2 "},
        {"first machine-wide step fails: per-user steps only",
         {{N, "n", true}, {M, "m1", false}, {U, "u1", true}, {M, "m2", true}, {U, "u2", true}},
         true,
         "+n +m1 +u1 +u2 "},
        {"first per-user step fails: machine-wide steps only",
         {{U, "u1", false}, {M, "m1", true}, {U, "u2", true}},
         true,
         "+u1 +m1 "},
        {"neutral failure: revert it and every later step, then undo the applied",
         {{N, "n1", true}, {N, "n2", false}, {M, "m1", true}, {U, "u1", true}},
         false,
         "+n1 +n2 -n2 -m1 -u1 -n1 "},
        {"failure once a scope is chosen: later steps of the other scope are not reverted",
         {{N, "n", true}, {M, "m1", true}, {U, "u1", true}, {M, "m2", false}, {U, "u2", true},
          {N, "n2", true}},
         false,
         "+n +m1 +m2 -m2 -n2 -m1 -n "},
        {"optional failures go on",
         {{N, "n", true}, {M, "m1", true}, {M | OPT, "m2", false}, {N | OPT, "n2", false},
          {M, "m3", true}},
         true,
         "+n +m1 +m2 +n2 +m3 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the list because every step keeps its address.
        std::string log;
        InInstallList list;
        for (const ScriptedStep &step : c.steps)
            InInstallActionAdd<ScriptedAction>(&list, step.scope, step.name, step.succeeds, &log);
        EXPECT_EQ(InInstallApplyActions(&list), c.installed);
        EXPECT_EQ(log, c.log);
        InInstallDestroyActions(&list);
        EXPECT_TRUE(list.IsEmpty());
    }
}

// Reverting from the head goes forwards and takes neutral steps plus those of the given scope. The
// optional flag plays no part in the match, so "uo" is reverted along with "u".
TEST(InInstallWalk, RevertFollowsTheFoundScope) {
    std::string log;
    InInstallList list;
    ScriptedStep steps[] = {{N, "n", true}, {M, "m", true}, {U, "u", true}, {U | OPT, "uo", true}};
    for (const ScriptedStep &step : steps)
        InInstallActionAdd<ScriptedAction>(&list, step.scope, step.name, step.succeeds, &log);
    InInstallRevertActions(&list, list.Head(), IN_SCOPE_USER);
    EXPECT_EQ(log, "-n -u -uo ");
    // The same list is walked a second time: reverting leaves the steps in place, and only
    // destroying the list ends them.
    log.clear();
    InInstallRevertActions(&list, list.Head(), IN_SCOPE_MACHINE);
    EXPECT_EQ(log, "-n -m ");
    InInstallDestroyActions(&list);
}

// --- Whole installations -------------------------------------------------------------

const u8 kSeed[ED25519_SEED_BYTES] = {7, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3,
                                      2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5};

// Adds a signed program image to the private world. The public key is derived from the same seed
// that signs the image; if the two differed, every installation here would be refused.
class Install : public InstallWorld {
protected:
    void SetUp() override {
        InstallWorld::SetUp();
        u8 key[ED25519_PUBLIC_KEY_BYTES];
        Ed25519PublicKey(key, kSeed);
        OsPatchSetPublicKey(key);
        static const char program[] = "#!/bin/sh\nexit 0\n";
        // The size less one keeps the string's closing zero out of the image: 17 bytes of script
        // are signed, not 18.
        OsPatchSignImage(&m_image, program, sizeof(program) - 1, kSeed);
    }
    void TearDown() override {
        OsPatchSetPublicKey(nullptr);
        InstallWorld::TearDown();
    }

    // Answers 1 for an installation made and 0 for one refused or undone. The path is handed over
    // with '\\' separators, as the registry checks later expect to find it.
    u32 InstallAt(const fs::path &program) {
        return InInstallApply(m_image.m_data, m_image.Count(), Path(program).c_str());
    }

    // A key that cannot be opened is not treated apart: callers compare with u"" to show that
    // nothing is registered, so the read has to leave an empty string for a null key as well.
    static std::u16string RegString(HKEY root, const char16_t *key, const char16_t *value) {
        HKEY open = OsRegOpenKey(root, key, KEY_READ);
        char16_t text[600];
        OsRegGetString(open, value, 600, text);
        OsRegCloseKey(open);
        return text;
    }
    static std::u16string RegPath(HKEY root) {
        return RegString(root, u"Software\\Tollmere\\Kestrane", u"Path");
    }
    // The handle is only compared with null after closing, not used again.
    static bool KeyExists(HKEY root, const char16_t *key) {
        HKEY open = OsRegOpenKey(root, key, KEY_READ);
        OsRegCloseKey(open);
        return open != nullptr;
    }
    std::string LastMessage() {
        auto boxes = WindowControlMessageBoxes();
        return boxes.empty() ? std::string() : Narrow(boxes.back().text.c_str());
    }

    // The script together with its signature. The installed file must equal all of it, byte for
    // byte.
    CArray<u8> m_image;
};

TEST_F(Install, MachineWideInstallAndUninstallLeaveNothingBehind) {
    // Once into a fresh prefix, once into a program folder that already holds
    // someone's log file, which must survive with its folder.
    for (bool foreignLog : {false, true}) {
        SCOPED_TRACE(foreignLog ? "folder with a foreign log" : "fresh prefix");
        fs::path folder = m_prefix / "lib" / "Kestrane";
        fs::path program = folder / "Vx";
        if (foreignLog)
            WriteText(folder / "notes.log", "mine");
        // Taken after the foreign log is written, so the log and its folder count as things that
        // uninstalling must leave.
        auto before = Snapshot(m_root);

        // Installing again (an update in place) keeps what the first run made
        // in the manifest.
        ASSERT_EQ(InstallAt(program), 1u);
        ASSERT_EQ(InstallAt(program), 1u);
        EXPECT_EQ(ReadText(program), std::string((const char *)m_image.m_data, m_image.Count()));
        struct stat status;
        ASSERT_EQ(stat(program.c_str(), &status), 0);
        // The mask 07777 takes in the set-user, set-group and sticky bits too, so they must be
        // clear as well.
        EXPECT_EQ(status.st_mode & 07777, 0755u);
        EXPECT_EQ(status.st_uid, getuid());
        EXPECT_TRUE(fs::exists(folder / "Vx.manifest"));

        std::string menu = ReadText(m_prefix / "share/applications/Kestrane/Kestrane.desktop");
        EXPECT_NE(menu.find("Type=Application\n"), std::string::npos) << menu;
        // The link has '/' separators again although the installation was given '\\'. The line
        // break right after the closing quote shows that no arguments follow the program.
        EXPECT_NE(menu.find("Exec=\"" + program.string() + "\"\n"), std::string::npos) << menu;
        std::string web =
            ReadText(m_prefix / "share/applications/Kestrane/Kestrane Web Site.desktop");
        EXPECT_NE(web.find("URL=https://www.kestrane.example/\n"), std::string::npos) << web;
        // Machine-wide: no per-user links, no common desktop here.
        EXPECT_FALSE(fs::exists(m_home / ".local/share/applications"));
        EXPECT_FALSE(fs::exists(m_home / "Desktop/Kestrane.desktop"));

        std::u16string registered = Path(program);
        EXPECT_EQ(RegPath(HKEY_LOCAL_MACHINE), registered);
        EXPECT_EQ(RegPath(HKEY_CURRENT_USER), u"");
        const char16_t *uninstallKey =
            u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrane";
        // The program path is quoted so that a folder name with a space stays one argument ahead
        // of -uninstall.
        EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, uninstallKey, u"UninstallString"),
                  u"\"" + registered + u"\" -uninstall");
        EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, uninstallKey, u"DisplayName"), u"Kestrane");
        char16_t found[600];
        ASSERT_EQ(InInstallGetPath(600, found), 1u);
        EXPECT_EQ(std::u16string(found), registered);

        // What the program makes beside itself while it runs goes too.
        WriteText(folder / "Vx.dat", "archive");
        WriteText(folder / "Vx.tmp", "");

        InInstallUninstall();
        EXPECT_EQ(LastMessage(), "Uninstall Successful");
        // Compares names, modes and contents, but the snapshot skips the registry, hence the key
        // checks that follow.
        EXPECT_EQ(Snapshot(m_root), before);
        // The parent key must be gone too, not just the program's own key below it.
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Tollmere"));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, uninstallKey));
        EXPECT_EQ(InInstallGetPath(600, found), 0u);
        // The buffer still held the path from the earlier call, so this shows that a failed lookup
        // empties it.
        EXPECT_EQ(found[0], 0);
    }
}

TEST_F(Install, WithoutMachineRightsInstallsForTheUserOnly) {
    // The prefix lies below a plain file: nothing there can be written.
    WriteText(m_root / "blocked", "");
    // Replaces the fixture's prefix for this test body only; being a local, it ends before
    // TearDown releases the outer setting of the same variable.
    ScopedEnv prefix("VX_INSTALL_PREFIX", (m_root / "blocked" / "prefix").string());
    EXPECT_FALSE(InInstallHasMachineRights());
    EXPECT_EQ(InInstallHasAdminRights(), 0u);
    EXPECT_EQ(LastMessage(), "Error: unable to create folder.");

    fs::path program = m_home / "Documents" / "Kestrane" / "Vx";
    auto before = Snapshot(m_root);
    ASSERT_EQ(InstallAt(program), 1u);
    EXPECT_EQ(RegPath(HKEY_LOCAL_MACHINE), u"");
    EXPECT_NE(RegPath(HKEY_CURRENT_USER), u"");
    EXPECT_TRUE(fs::exists(m_home / ".local/share/applications/Kestrane/Kestrane.desktop"));
    EXPECT_TRUE(fs::exists(m_home /
                           ".local/share/applications/Kestrane/Kestrane Support Web Site.desktop"));
    EXPECT_TRUE(fs::exists(m_home / "Desktop/Kestrane.desktop"));

    InInstallUninstall();
    // SetUp makes neither Documents nor .local, so the installation had to create them and
    // uninstalling has to take them away again.
    EXPECT_EQ(Snapshot(m_root), before);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Tollmere\\Kestrane"));
}

TEST_F(Install, OptionalLinkFailureDoesNotStopTheInstallation) {
    // One failure only: the program's menu link is lost, while the web link written after it
    // succeeds.
    PlatformFaultSet("ShellLinkWrite", 1);
    fs::path program = m_prefix / "lib" / "Kestrane" / "Vx";
    ASSERT_EQ(InstallAt(program), 1u);
    fs::path menu = m_prefix / "share/applications/Kestrane";
    EXPECT_FALSE(fs::exists(menu / "Kestrane.desktop"));
    EXPECT_TRUE(fs::exists(menu / "Kestrane Web Site.desktop"));
    InInstallUninstall();
    EXPECT_FALSE(fs::exists(m_prefix / "lib"));
    EXPECT_FALSE(fs::exists(m_prefix / "share"));
}

TEST_F(Install, FailedInstallationUndoesItsOwnWork) {
    // A previous installation's link must survive a failed reinstallation.
    fs::path program = m_prefix / "lib" / "Kestrane" / "Vx";
    ASSERT_EQ(InstallAt(program), 1u);
    auto installed = Snapshot(m_root);
    // Lies under a folder that does not exist yet, so undoing must also remove the new levels,
    // "games" included.
    fs::path other = m_prefix / "games" / "Kestrane" / "Vx";

    // The program file cannot be written: over the installation, and into
    // a new place.
    for (const fs::path &target : {program, other}) {
        SCOPED_TRACE(target.string());
        // Every write fails, not just the first, so no later attempt can succeed.
        PlatformFaultSet("WriteFile", PLATFORM_FAULT_ALWAYS);
        EXPECT_EQ(InstallAt(target), 0u);
        // Cleared inside the loop so that the refusal of the altered image below cannot come from
        // a write fault.
        PlatformFaultReset();
        EXPECT_EQ(Snapshot(m_root), installed);
    }

    // An image without a valid signature is never installed.
    std::vector<u8> unsigned_(m_image.m_data, m_image.m_data + m_image.Count());
    // One flipped bit in a copy, with the length unchanged, is enough to break the signature;
    // m_image stays valid.
    unsigned_[0] ^= 1;
    EXPECT_EQ(InInstallApply(unsigned_.data(), (u32)unsigned_.size(), Path(other).c_str()), 0u);
    EXPECT_EQ(Snapshot(m_root), installed);
}

TEST_F(Install, RegisteredValuesFollowTheInstallationsScope) {
    char16_t text[600];
    EXPECT_EQ(InInstallGetTerritory(), -1);
    // Nothing registered: nothing is written.
    InInstallSetTerritory(3);
    EXPECT_EQ(InInstallGetTerritory(), -1);
    EXPECT_EQ(InInstallReadValue(u"Path", 600, text), 0u);

    // Registered by hand for the user alone, so the calls below have to find that scope without an
    // installation.
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Tollmere\\Kestrane", KEY_ALL_ACCESS);
    OsRegSetString(key, u"Path", u"/games/../games/Vx");
    OsRegSetString(key, u"CD", u"/media/disc");
    OsRegCloseKey(key);
    // The answer is the scope in which the value was found, and 0 when neither has it.
    EXPECT_EQ(InInstallReadValue(u"Path", 600, text), (u32)IN_SCOPE_USER);
    ASSERT_EQ(InInstallGetPath(600, text), 1u);
    // The program path comes back with ".." resolved and '\\' separators, whereas the CD path
    // below is returned just as stored.
    EXPECT_EQ(std::u16string(text), u"\\games\\Vx");
    InInstallGetCdPath(text, 600);
    EXPECT_EQ(std::u16string(text), u"/media/disc");

    InInstallSetTerritory(5);
    InInstallSetChapter(2);
    EXPECT_EQ(InInstallGetTerritory(), 5);
    // The chapter number becomes part of the value's name. It lands in the user's key because that
    // is where the installation is registered; the next check shows no machine key was made.
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Software\\Tollmere\\Kestrane", u"Chapter 2"), u"1");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Tollmere\\Kestrane"));

    InInstallGetUserDataPath(text, 600);
    EXPECT_EQ(std::u16string(text), Path(m_home / "Documents" / "Kestrane"));
}

// EXPECT_EXIT runs each statement in a child process, so ending there leaves this one running. The
// first two need a child in which InInstallInit has not run yet; the third calls it a second time
// on purpose.
TEST(InInstallInit, RunsOnceAndComesFirst) {
    EXPECT_EXIT(InInstallGetTerritory(), testing::ExitedWithCode(1), "s_registryFolder\\[0\\]");
    EXPECT_EXIT(InInstallUninstall(), testing::ExitedWithCode(1), "s_registryFolder\\[0\\]");
    EXPECT_EXIT(
        {
            InitOnce();
            GUID guid = {};
            InInstallInit(Strings(), guid);
        },
        testing::ExitedWithCode(1), "!s_registryFolder\\[0\\]");
}

} // namespace
