/*
 * Checks the computer name, user name and version calls against the host's own answers, and then
 * with injected faults and a planted version. The two name calls share a pattern of success, short
 * buffer and fault, but count the terminator differently.
 */
#include "platform/win32/sysinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "platform/control/platform_control.h"
#include "platform/control/sysinfo_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/stringapi.h"

namespace {

TEST(SysInfo, ComputerNameIsTheHostsFirstLabel) {
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    // Cuts the name at its first dot, so "box.lan" is expected as "box", and then to the longest
    // name the call may return.
    std::string expected(host, strcspn(host, "."));
    expected.resize(std::min<size_t>(expected.size(), MAX_COMPUTERNAME_LENGTH));

    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof(name);
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_EQ(std::string(name), expected);
    // On success the size leaves out the terminator; on a short buffer, below, it is the room
    // needed and includes it.
    EXPECT_EQ(size, expected.size());

    size = static_cast<DWORD>(expected.size()); // no room for the terminator
    EXPECT_FALSE(GetComputerNameA(name, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, expected.size() + 1);

    // The buffer is large enough again, so the failure can only come from the fault.
    PlatformFaultSet("GetComputerNameA", 1);
    size = sizeof(name);
    EXPECT_FALSE(GetComputerNameA(name, &size));
}

TEST(SysInfo, UserNameIsTheEffectiveUsers) {
    passwd *entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    std::string expected = entry->pw_name;

    char name[UNLEN + 1];
    DWORD size = sizeof(name);
    ASSERT_TRUE(GetUserNameA(name, &size));
    EXPECT_EQ(std::string(name), expected);
    EXPECT_EQ(size, expected.size() + 1); // this one counts the terminator

    // One byte short: the name would fit, its terminator would not.
    size = static_cast<DWORD>(expected.size());
    EXPECT_FALSE(GetUserNameA(name, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, expected.size() + 1);

    PlatformFaultSet("GetUserNameA", 1);
    size = sizeof(name);
    EXPECT_FALSE(GetUserNameA(name, &size));
}

} // namespace

TEST(SysInfo, VersionWordCanBeSetForTests) {
    DWORD standard = GetVersion();
    // The low byte is the major and the next byte the minor version, so 0x0206 means 6.2.
    EXPECT_EQ(standard & 0xFFFF, 0x0206u);
    // The high word 0x0A28 is 2600, and the low word 0x0105 reads as major 5, minor 1.
    PlatformVersionSet(0x0A280105); // 5.1, build 2600
    EXPECT_EQ(GetVersion(), 0x0A280105u);
    // The newer query reports the same version.
    HMODULE ntdll = LoadLibraryA("ntdll");
    ASSERT_NE(ntdll, nullptr);
    auto getVersion = reinterpret_cast<LONG (*)(RTL_OSVERSIONINFOEXW *)>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
    ASSERT_NE(getVersion, nullptr);
    RTL_OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    EXPECT_EQ(getVersion(&version), 0);
    EXPECT_EQ(version.dwMajorVersion, 5u);
    EXPECT_EQ(version.dwMinorVersion, 1u);
    EXPECT_EQ(version.dwBuildNumber, 2600u);
    FreeLibrary(ntdll);
    // Zero is not a version but takes the planted one away, so the standard word returns.
    PlatformVersionSet(0);
    EXPECT_EQ(GetVersion(), standard);
}
