// ShellExecuteExW stand-in: what it serves, recording, and launching the
// opener without a command interpreter.
#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "platform/win32/kernel.h"
#include "platform/win32/shellexec.h"

namespace {

// The strings are not copied, only pointed to, so they must outlive the structure. Fields not set
// here stay zero.
SHELLEXECUTEINFOW Info(LPCWSTR file, LPCWSTR verb = u"open", LPCWSTR parameters = nullptr) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = 10;
    return info;
}

TEST(ShellExecTest, OnlyOpenWithoutParametersIsServed) {
    // In this mode an accepted call is noted in a list instead of starting a program. The list is
    // shared by the whole process, hence the clearing before and after.
    ShellExecRecordOnly(true);
    ShellExecRecordClear();
    SHELLEXECUTEINFOW runas = Info(u"http://a.test/", u"runas");
    EXPECT_FALSE(ShellExecuteExW(&runas));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    SHELLEXECUTEINFOW parameters = Info(u"http://a.test/", u"open", u"--flag");
    EXPECT_FALSE(ShellExecuteExW(&parameters));
    SHELLEXECUTEINFOW empty = Info(u"");
    EXPECT_FALSE(ShellExecuteExW(&empty));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // Refused calls must leave no trace in the list.
    EXPECT_EQ(ShellExecRecordCount(), 0u);

    // A null verb counts as "open". The accented letter leaves as UTF-8, so the one unit 00E9
    // becomes the two bytes C3 A9.
    SHELLEXECUTEINFOW open = Info(u"http://a.test/\u00E9", nullptr);
    EXPECT_TRUE(ShellExecuteExW(&open));
    // By the convention of this call, values up to 32 are error codes, so success needs a larger
    // one.
    EXPECT_GT((uintptr_t)open.hInstApp, 32u);
    ASSERT_EQ(ShellExecRecordCount(), 1u);
    EXPECT_EQ(ShellExecRecordGet(0), "http://a.test/\xC3\xA9");
    ShellExecRecordClear();
    EXPECT_EQ(ShellExecRecordCount(), 0u);
    ShellExecRecordOnly(false);
}

TEST(ShellExecTest, HeadlessRunsOnlyRecord) {
    // With neither display variable filled the call succeeds by recording alone. The PATH without
    // an opener proves it: an attempt to launch would fail, as the end of the next test shows.
    ScopedEnv display("DISPLAY", "");
    ScopedEnv wayland("WAYLAND_DISPLAY", "");
    ScopedEnv path("PATH", "/nonexistent");
    ShellExecRecordClear();
    SHELLEXECUTEINFOW open = Info(u"http://a.test/");
    EXPECT_TRUE(ShellExecuteExW(&open));
    EXPECT_EQ(ShellExecRecordCount(), 1u);
    // A local file by its absolute path opens as the host's file.
    SHELLEXECUTEINFOW file = Info(u"\\tmp\\a b\\NetworkDiag.log");
    // The backslashes become slashes and the space stays as it is. It is the second call, so its
    // record is number 1.
    EXPECT_TRUE(ShellExecuteExW(&file));
    EXPECT_EQ(ShellExecRecordGet(1), "/tmp/a b/NetworkDiag.log");
    ShellExecRecordClear();
}

TEST(ShellExecTest, OpenerGetsTheAddressAsOneArgument) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("vxshell" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path out = dir / "opened";
    std::filesystem::path marker = dir / "injected";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out.string() << ".tmp' && mv '"
               << out.string() << ".tmp' '" << out.string() << "'\n";
    }
    chmod((dir / "xdg-open").c_str(), 0755);
    {
        ScopedEnv display("DISPLAY", ":99");
        // The test's folder comes first so that its opener is found before a real one; the system
        // folders stay because the script needs mv.
        ScopedEnv path("PATH", dir.string() + ":/usr/bin:/bin");
        ScopedEnv record("VX_SHELL_RECORD", "0");
        ShellExecRecordClear();
        std::string markerPath = marker.string();
        // A command interpreter would split this at the semicolon, create the marker file and
        // replace $(id).
        std::u16string address = u"http://a.test/x;touch " + std::u16string(markerPath.begin(), markerPath.end()) + u" $(id)";
        SHELLEXECUTEINFOW open = Info(address.c_str());
        EXPECT_TRUE(ShellExecuteExW(&open));
        EXPECT_EQ(ShellExecRecordCount(), 0u);
        // The opener runs on its own; only a hang takes minutes.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(out);
        std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The leading 1 is the argument count: spaces and special characters arrived unchanged in
        // one argument. If the wait gave up, the text is empty and this fails.
        EXPECT_EQ(seen, "1|http://a.test/x;touch " + marker.string() + " $(id)");
        EXPECT_FALSE(std::filesystem::exists(marker));

        // No opener on the path: reported, nothing recorded.
        ScopedEnv noPath("PATH", "/nonexistent");
        SHELLEXECUTEINFOW missing = Info(u"http://a.test/");
        EXPECT_FALSE(ShellExecuteExW(&missing));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_ASSOCIATION);
    }
    // Comes after the inner block, when the environment has been restored and no longer names this
    // folder.
    std::filesystem::remove_all(dir);
}

} // namespace
