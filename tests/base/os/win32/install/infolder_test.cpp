// The install-folder checks and the default install folder.
#include "base/os/win32/install/infolder.h"

#include "base/os/win32/ospath.h"
#include "base/os/win32/osansi.h"
#include "base/os/win32/osreg.h"
#include "install_fixture.h"
#include "platform/control/window_control.h"

namespace {

using namespace install_test;
namespace fs = std::filesystem;

class InFolder : public InstallWorld {
protected:
    void SetUp() override {
        InstallWorld::SetUp();
        InFolderSetRequiredMb(1); // any disk the tests run on has that
    }
    void TearDown() override {
        InFolderSetRequiredMb(0);
        InstallWorld::TearDown();
    }

    // Runs the check; the message box text it showed, or "" when none.
    std::string Validate(std::u16string *path) {
        size_t shown = WindowControlMessageBoxes().size();
        char16_t buffer[PATH_MAX_CHARS];
        StrCopy(buffer, path->c_str(), PATH_MAX_CHARS);
        bool accepted = InFolderValidate(nullptr, PATH_MAX_CHARS, buffer);
        *path = buffer;
        auto boxes = WindowControlMessageBoxes();
        EXPECT_EQ(boxes.size(), shown + (accepted ? 0 : 1));
        if (accepted)
            return "";
        EXPECT_EQ(Narrow(boxes.back().caption.c_str()), "Invalid folder name");
        return Narrow(boxes.back().text.c_str());
    }
};

TEST_F(InFolder, RefusedFoldersAreExplainedAndLeaveNothingBehind) {
    WriteText(m_root / "plain", "");
    auto before = Snapshot(m_root);

    std::u16string empty;
    EXPECT_EQ(Validate(&empty).rfind("Invalid folder name ", 0), 0u);

    // A missing path is told as an invalid name, other failures as a
    // folder that cannot be made.
    std::u16string underFile = Path(m_root / "plain" / "Kestrane");
    std::string message = Validate(&underFile);
    EXPECT_EQ(message.rfind("Invalid folder name ", 0), 0u) << message;
    EXPECT_NE(message.find(" (3)"), std::string::npos) << message;
    std::u16string file = Path(m_root / "plain");
    message = Validate(&file);
    EXPECT_EQ(message.rfind("Error: unable to create folder. ", 0), 0u) << message;

    // Not enough free space: refused, and the folders made for the check
    // are gone again.
    InFolderSetRequiredMb(4000000000u);
    std::u16string full = Path(m_root / "new" / "deeper" / "Kestrane");
    message = Validate(&full);
    EXPECT_NE(message.find("doesn't have enough free space.\n    Required:  4000000000 MB\n"),
              std::string::npos)
        << message;
    EXPECT_EQ(Snapshot(m_root), before);
}

TEST_F(InFolder, AcceptedFolderIsNormalisedAndOnlyItsNewLevelsRemoved) {
    // An empty folder that was there stays; someone's file named like the
    // probe is left alone.
    fs::create_directories(m_root / "games");
    WriteText(m_root / "kept" / "_temp$.dat", "someone's");
    auto before = Snapshot(m_root);

    std::u16string path = Path(m_root / "games" / "x" / ".." / "Kestrane");
    EXPECT_EQ(Validate(&path), "");
    EXPECT_EQ(path, Path(m_root / "games" / "Kestrane"));
    std::u16string kept = Path(m_root / "kept");
    EXPECT_EQ(Validate(&kept), "");
    EXPECT_EQ(Snapshot(m_root), before);
}

TEST_F(InFolder, DefaultIsTheRegisteredFolderElseTheProgramFolder) {
    char16_t folder[PATH_MAX_CHARS];
    char16_t programDir[PATH_MAX_CHARS];
    PathGetProgramDir(programDir, PATH_MAX_CHARS);
    InFolderGetDefault(PATH_MAX_CHARS, folder);
    EXPECT_EQ(std::u16string(folder), std::u16string(programDir));

    // Choosing without a folder takes the default.
    char16_t chosen[PATH_MAX_CHARS] = {};
    EXPECT_TRUE(InFolderChoose(PATH_MAX_CHARS, chosen));
    EXPECT_EQ(std::u16string(chosen), std::u16string(programDir));

    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Tollmere\\Kestrane", KEY_ALL_ACCESS);
    std::u16string program = Path(m_root / "games" / "Kestrane" / "Vx");
    OsRegSetString(key, u"Path", program.c_str());
    OsRegCloseKey(key);
    InFolderGetDefault(PATH_MAX_CHARS, folder);
    EXPECT_EQ(std::u16string(folder), Path(m_root / "games" / "Kestrane") + u"\\");
}

TEST(InFolderLevels, CutAndCountLevels) {
    struct Case {
        const char16_t *path;
        bool cut;
        const char16_t *parent;
    } cases[] = {
        {u"\\a\\b\\c", true, u"\\a\\b"},  {u"\\a\\b\\", true, u"\\a"}, {u"\\a", true, u"\\"},
        {u"\\", false, u"\\"},            {u"name", false, u"name"},   {u"C:\\x", true, u"C:"},
        {u"\\a\\\\b", true, u"\\a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        char16_t path[32];
        StrCopy(path, c.path, 32);
        EXPECT_EQ(InFolderCutLevel(path), c.cut);
        EXPECT_EQ(std::u16string(path), c.parent);
    }
    EXPECT_EQ(InFolderMissingLevels(u"/tmp"), 0u);
    EXPECT_EQ(InFolderMissingLevels(u"/tmp/vx-no-such-folder/a/b"), 3u);
}

} // namespace
