// The report folder. It is kept once per process, so each case runs in a
// child process of its own (the death-test machinery starts a fresh one).
#include "base/os/win32/osreport.h"

#include "base/os/win32/ospath.h"
#include "platform/win32/stringapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::u16string Windows(const std::string &host) {
    char16_t text[1024];
    MultiByteToWideChar(CP_UTF8, 0, host.c_str(), -1, text, 1024);
    std::u16string wide(text);
    for (char16_t &ch : wide) {
        if (ch == u'/')
            ch = u'\\';
    }
    return wide;
}

class ReportDirTest : public testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vxreport-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_host = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_host); }

    std::string m_host;
};

// Runs the check in a fresh process, which made and removes a scratch folder
// of its own; it passes when the check returns true.
#define EXPECT_IN_CHILD(check)                                                                     \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            bool ok = (check);                                                                     \
            std::filesystem::remove_all(m_host);                                                   \
            _exit(ok ? 0 : 2);                                                                     \
        },                                                                                         \
        testing::ExitedWithCode(0), "")

TEST_F(ReportDirTest, SetFolderIsCreatedAndKept) {
    const std::u16string dir = Windows(m_host + "/user/data");
    const std::u16string other = Windows(m_host + "/other");
    auto check = [&] {
        OsSetReportDir(dir.c_str());
        OsSetReportDir(other.c_str()); // a folder is set already: ignored
        char16_t got[PATH_MAX_CHARS];
        OsGetReportDir(PATH_MAX_CHARS, got);
        return std::u16string(got) == dir && std::filesystem::is_directory(m_host + "/user/data") &&
               !std::filesystem::exists(m_host + "/other");
    };
    EXPECT_IN_CHILD(check());
}

TEST_F(ReportDirTest, ProgramFolderUntilOneIsSet) {
    const std::u16string dir = Windows(m_host + "/late");
    auto check = [&] {
        char16_t programDir[PATH_MAX_CHARS];
        PathGetProgramDir(programDir, PATH_MAX_CHARS);
        char16_t got[PATH_MAX_CHARS];
        OsGetReportDir(PATH_MAX_CHARS, got);
        bool first = programDir[0] && std::u16string(got) == programDir;
        // The program folder is kept: a later folder does not replace it.
        OsSetReportDir(dir.c_str());
        OsGetReportDir(PATH_MAX_CHARS, got);
        char16_t cut[4];
        OsGetReportDir(4, cut);
        return first && std::u16string(got) == programDir &&
               std::u16string(cut) == std::u16string(programDir).substr(0, 3) &&
               !std::filesystem::exists(m_host + "/late");
    };
    EXPECT_IN_CHILD(check());
}

} // namespace

#undef EXPECT_IN_CHILD
