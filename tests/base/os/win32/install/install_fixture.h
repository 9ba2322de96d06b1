// Shared set-up of the install tests: the install texts (given once per
// process), and a private world of folders for each test: an install
// prefix, the user's data, desktop and documents folders and the registry.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/install/instring.h"
#include "base/rtl/str.h"
#include "platform/control/platform_control.h"
#include "platform/win32/registry.h"
#include "tests/support/scratch_dir.h"

namespace install_test {

// Texts are matched to their index by position. One too few would still compile and leave a null
// pointer at the end. Neighbouring literals without a comma form a single entry, as in the disk
// space text.
inline const char *const *Strings() {
    static const char *const s_strings[INSTR_COUNT] = {
        "Kestrane",
        "&Location",
        "&Folders",
        "Select installation folder",
        "Invalid folder name",
        "Error: unable to create folder.",
        "OK",
        "Cancel",
        "C:\\Program Files",
        "Kestrane Web Site",
        "Kestrane Support Web Site",
        "https://www.kestrane.example/",
        "https://support.kestrane.example/",
        "The location you've chosen to install Kestrane is on a disk that doesn't have enough "
        "free space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate "
        "location or free additional disk space to proceed with installation.",
        "Uninstall Successful",
    };
    return s_strings;
}

// A second InInstallInit ends the process, yet every test's SetUp comes through here. As the
// function is inline, its static flag is one for the whole test binary, not one per source file.
inline void InitOnce() {
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    InInstallInit(Strings(), guid);
}

inline std::u16string Wide(const std::string &text) {
    char16_t buffer[1024];
    StrFromUtf8(buffer, text.c_str(), 1024);
    return buffer;
}

// A UTF-16 unit takes at most three bytes in UTF-8, so up to 682 units fit with the closing zero
// whatever the text.
inline std::string Narrow(const char16_t *text) {
    char buffer[2048];
    StrToUtf8(buffer, text, sizeof(buffer));
    return buffer;
}

// A missing file reads as "", the same as an empty one; tests that care must ask for existence
// separately.
inline std::string ReadText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The temporary stream closes at the end of the statement, so the text
// can be read back at once.
inline void WriteText(const std::filesystem::path &path, const std::string &text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry below the root with its kind and mode, the registry folder
// left out.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path &root) {
    namespace fs = std::filesystem;
    // Sorted by path, so two snapshots compare equal whatever order the folders are listed in.
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string relative = fs::relative(it->path(), root).string();
        // A prefix test: it drops the registry folder with its content, and would drop any other
        // entry at the root whose name starts that way.
        if (relative.rfind("registry", 0) == 0)
            continue;
        // Does not follow symbolic links, so a link is recorded as itself and its target is not
        // read.
        auto status = it->symlink_status();
        // The mode is in decimal, 0644 giving 420. Times are left out, so rewriting a file with
        // the same bytes counts as no change.
        entries[relative] = std::to_string((int)status.type()) + ":" +
                            std::to_string((int)status.permissions()) + ":" +
                            (fs::is_regular_file(status) ? ReadText(it->path()) : "");
    }
    return entries;
}

class InstallWorld : public testing::Test {
protected:
    void SetUp() override {
        InitOnce();
        std::string made = ScratchDirMake("vx-install");
        ASSERT_FALSE(made.empty());
        m_root = made;
        m_prefix = m_root / "prefix";
        m_home = m_root / "home";
        std::filesystem::create_directories(m_prefix);
        // Only the prefix and the desktop exist beforehand; other folders an installation needs
        // must be made by it.
        std::filesystem::create_directories(m_home / "Desktop");
        m_env[0] = new ScopedEnv("VX_INSTALL_PREFIX", m_prefix.string());
        m_env[1] = new ScopedEnv("HOME", m_home.string());
        m_env[2] = new ScopedEnv("XDG_DATA_HOME", (m_home / ".local/share").string());
        m_env[3] = new ScopedEnv("XDG_DESKTOP_DIR", (m_home / "Desktop").string());
        m_env[4] = new ScopedEnv("XDG_DOCUMENTS_DIR", (m_home / "Documents").string());
        // The folder name must stay the one that Snapshot leaves out.
        PlatformRegistryFolderSet((m_root / "registry").c_str());
    }
    void TearDown() override {
        // Comes first so that a fault a test left armed cannot reach the clean-up or the next
        // test.
        PlatformFaultReset();
        PlatformRegistryFolderSet(nullptr);
        for (ScopedEnv *&env : m_env) {
            delete env;
            env = nullptr;
        }
        std::error_code error;
        // Gives the owner full rights on the root again, without which it might not be removable.
        // Errors go to the code instead of being thrown.
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(m_root, error);
    }

    // The path in the platform's form ('\\' separators).
    static std::u16string Path(const std::filesystem::path &path) {
        std::u16string wide = Wide(path.string());
        for (char16_t &ch : wide)
            if (ch == u'/')
                ch = u'\\';
        return wide;
    }

    std::filesystem::path m_root;
    std::filesystem::path m_prefix;
    std::filesystem::path m_home;
    // Null from the start, so TearDown can delete them even when SetUp stopped early.
    ScopedEnv *m_env[5] = {};
};

} // namespace install_test
