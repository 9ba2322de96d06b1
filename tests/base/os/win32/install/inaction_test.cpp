// Single install steps: what they write, and that reverting removes only
// what the installation made.
#include "base/os/win32/install/inaction.h"

#include <sys/stat.h>

#include "install_fixture.h"

namespace {

using namespace install_test;
namespace fs = std::filesystem;

class InAction : public InstallWorld {
protected:
    void SetUp() override {
        InstallWorld::SetUp();
        m_manifest = InManifest{};
    }
    void TearDown() override {
        InManifestDestroy(&m_manifest);
        InstallWorld::TearDown();
    }
    InManifest m_manifest;
};

TEST_F(InAction, LinksAreDesktopEntriesWithQuotedCommands) {
    fs::path link = m_root / "Play.desktop";
    InInstallShortcutAction action(IN_SCOPE_USER, &m_manifest, Path(link).c_str(),
                                   u"Kestrane\nPlay", u"/opt/My Games/V\"x%$", u"-mce  -windowed");
    ASSERT_EQ(action.Apply(), 1u);
    EXPECT_EQ(ReadText(link), "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Kestrane\\nPlay\n"
                              "Exec=\"/opt/My Games/V\\\\\"x%%\\\\$\" \"-mce\" \"-windowed\"\n"
                              "Terminal=false\n");
    struct stat status;
    ASSERT_EQ(stat(link.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_FALSE(fs::exists(link.string() + ".new"));

    fs::path url = m_root / "Web.desktop";
    InInstallUrlAction web(IN_SCOPE_USER, &m_manifest, Path(url).c_str(), u"Web", "https://x/?a=1");
    ASSERT_EQ(web.Apply(), 1u);
    EXPECT_EQ(ReadText(url), "[Desktop Entry]\nType=Link\nName=Web\nURL=https://x/?a=1\n");

    // A link into a folder that does not exist fails and is forgotten.
    InInstallUrlAction missing(IN_SCOPE_USER, &m_manifest,
                               Path(m_root / "no" / "W.desktop").c_str(), u"W", "https://x/");
    EXPECT_EQ(missing.Apply(), 0u);
}

TEST_F(InAction, RevertRemovesOnlyWhatThisInstallationMade) {
    // Someone's link of the same name is overwritten (it is the program's
    // link now) but never deleted; a new one is.
    fs::path theirs = m_root / "Desktop" / "Kestrane.desktop";
    WriteText(theirs, "theirs");
    fs::path ours = m_root / "menu" / "Kestrane" / "Kestrane.desktop";
    InInstallFolderAction folder(IN_SCOPE_USER, &m_manifest,
                                 Path(m_root / "menu" / "Kestrane").c_str(), false);
    InInstallShortcutAction overwritten(IN_SCOPE_USER, &m_manifest, Path(theirs).c_str(),
                                        u"Kestrane", u"/bin/true", nullptr);
    InInstallShortcutAction created(IN_SCOPE_USER, &m_manifest, Path(ours).c_str(), u"Kestrane",
                                    u"/bin/true", nullptr);
    // The data archive is claimed only while nothing of that name exists.
    WriteText(m_root / "old.dat", "theirs");
    InInstallCleanAction foreign(0, &m_manifest, Path(m_root / "old.dat").c_str());
    InInstallCleanAction claimed(0, &m_manifest, Path(m_root / "menu" / "Vx.dat").c_str());
    InInstallAction *steps[] = {&folder, &overwritten, &created, &foreign, &claimed};
    for (InInstallAction *step : steps)
        ASSERT_EQ(step->Apply(), 1u);
    WriteText(m_root / "menu" / "Vx.dat", "archive");

    for (InInstallAction *step : steps)
        step->Revert();
    EXPECT_TRUE(fs::exists(theirs));
    EXPECT_TRUE(fs::exists(m_root / "old.dat"));
    EXPECT_FALSE(fs::exists(m_root / "menu" / "Vx.dat"));
    EXPECT_FALSE(fs::exists(ours));
    // The folder went before its content did; the manifest's sweep takes it.
    EXPECT_TRUE(fs::exists(m_root / "menu" / "Kestrane"));
    m_manifest.uninstalling = true;
    InManifestRemoveAll(&m_manifest);
    EXPECT_FALSE(fs::exists(m_root / "menu"));
    EXPECT_TRUE(fs::exists(m_root / "Desktop"));
}

TEST_F(InAction, ManifestIsReplacedWholeAndReadBack) {
    fs::path program = m_root / "game" / "Vx";
    fs::create_directories(program.parent_path());
    InManifestLoad(&m_manifest, Path(program).c_str());
    InManifestAdd(&m_manifest, IN_MANIFEST_FOLDER, Path(m_root / "game").c_str());
    InManifestAdd(&m_manifest, IN_MANIFEST_FILE, Path(program).c_str());
    InManifestAdd(&m_manifest, IN_MANIFEST_FILE, Path(program).c_str()); // once only
    InManifestAdd(&m_manifest, IN_MANIFEST_FILE, u"/x\n/etc/passwd");     // cannot be a line
    ASSERT_TRUE(InManifestSave(&m_manifest));
    EXPECT_FALSE(fs::exists(m_root / "game" / "Vx.manifest.new"));

    // A failed write keeps the previous manifest whole.
    std::string saved = ReadText(m_root / "game" / "Vx.manifest");
    InManifestAdd(&m_manifest, IN_MANIFEST_FILE, Path(m_root / "game" / "Vx.dat").c_str());
    PlatformFaultSet("WriteFile.Short", 1);
    EXPECT_FALSE(InManifestSave(&m_manifest));
    EXPECT_EQ(ReadText(m_root / "game" / "Vx.manifest"), saved);
    EXPECT_FALSE(fs::exists(m_root / "game" / "Vx.manifest.new"));

    // Read back: recorded, but not by this run; relative and damaged lines
    // are dropped.
    WriteText(m_root / "game" / "Vx.manifest", saved + "F\trelative\nX\t/tmp/x\nF\t\n");
    InManifest loaded{};
    InManifestLoad(&loaded, Path(program).c_str());
    EXPECT_EQ(loaded.entries.Count(), 2u);
    EXPECT_TRUE(InManifestHas(&loaded, IN_MANIFEST_FILE, Path(program).c_str()));
    EXPECT_FALSE(InManifestOwns(&loaded, IN_MANIFEST_FILE, Path(program).c_str()));
    loaded.uninstalling = true;
    EXPECT_TRUE(InManifestOwns(&loaded, IN_MANIFEST_FILE, Path(program).c_str()));
    InManifestDestroy(&loaded);
}

} // namespace
