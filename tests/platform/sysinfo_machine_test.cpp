/*
 * Checks the system information calls, partly against what the host itself reports through sysconf
 * and uname, partly against values the tests plant. The locale tests set environment variables or
 * an override, and the version test registers a file version. Override and registered versions are
 * process-wide, so the tests clear them at the end.
 */
#include "platform/win32/sysinfo.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/control/sysinfo_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/stringapi.h"

namespace {

TEST(SysInfoMachine, ProcessorsAndPageSize) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    // The granularity is a fixed 64 KiB, independent of the host's page size.
    EXPECT_EQ(info.dwAllocationGranularity, 0x10000u);
}

TEST(SysInfoMachine, NtdllReportsTheKernelRelease) {
    HMODULE ntdll = LoadLibraryA("ntdll");
    ASSERT_NE(ntdll, nullptr);
    // The step through void (*)() is there because compilers that warn about casts between unlike
    // function types accept this one as generic.
    auto getVersion = reinterpret_cast<LONG (*)(RTL_OSVERSIONINFOEXW *)>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
    ASSERT_NE(getVersion, nullptr);
    utsname name;
    ASSERT_EQ(uname(&name), 0);
    unsigned major = 0, minor = 0;
    // Only the first two numbers count: a release such as "6.8.0-31" gives 6 and 8.
    sscanf(name.release, "%u.%u", &major, &minor);

    static_assert(sizeof(RTL_OSVERSIONINFOEXW) == 284);
    // The call accepts two record sizes. The short one ends 8 bytes earlier, just before
    // wServicePackMajor.
    for (DWORD size : {284u, 276u}) {
        RTL_OSVERSIONINFOEXW version;
        // Filled with a pattern so that a write past the size the caller stated would show.
        memset(&version, 0xEE, sizeof(version));
        version.dwOSVersionInfoSize = size;
        EXPECT_EQ(getVersion(&version), 0);
        EXPECT_EQ(version.dwMajorVersion, major);
        EXPECT_EQ(version.dwMinorVersion, minor);
        EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
        EXPECT_EQ(version.szCSDVersion[0], 0);
        if (size == 276) {
            EXPECT_EQ(version.wServicePackMajor, 0xEEEE); // beyond the short record
        }
    }
    RTL_OSVERSIONINFOEXW version = {};
    // Matches neither record, so the call must report a failure instead of filling in part of it.
    version.dwOSVersionInfoSize = 148;
    EXPECT_NE(getVersion(&version), 0);
    FreeLibrary(ntdll);
}

TEST(SysInfoLocale, LocaleIdFromTheVariablesOrTheOverride) {
    // LC_ALL goes before LC_MESSAGES, which goes before LANG. With the first out of the way the
    // German setting wins over the French one.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
    {
        ScopedEnv allSet("LC_ALL", "ko_KR.UTF-8");
        EXPECT_EQ(GetUserDefaultLCID(), 0x0412u);
    }
    {
        // An empty variable counts as not set, so the choice falls through to LANG.
        ScopedEnv messagesEmpty("LC_MESSAGES", "");
        EXPECT_EQ(GetUserDefaultLCID(), 0x040Cu);
    }

    struct Case {
        const char *locale;
        LCID lcid;
    } cases[] = {{"zh_HK.UTF-8", 0x0C04}, {"zh_TW", 0x0404}, {"zh_CN", 0x0804},
                 {"zh_SG@x", 0x1004},     {"zh_MO", 0x1404}, {"zh", 0x0004},
                 {"C", 0x0409},           {"POSIX", 0x0409}, {"xx_YY", 0x0409},
                 {"es-ES", 0x040A}};
    // The override wins over the variables still set above. Encoding and "@" suffixes are ignored,
    // a hyphen works like an underscore, a language alone gives a neutral id, and unknown names
    // end at US English.
    for (const Case &c : cases) {
        PlatformUserLocaleSet(c.locale);
        EXPECT_EQ(GetUserDefaultLCID(), c.lcid) << c.locale;
    }
    PlatformUserLocaleSet(nullptr);
}

TEST(SysInfoLocale, CountryCodeAsText) {
    char text[8];
    PlatformUserLocaleSet("ko_KR.UTF-8");
    // Without a buffer the call returns the size needed, terminator included: "82" takes 3. Both
    // 0x0400 and 0 stand for the user's locale.
    EXPECT_EQ(GetLocaleInfoA(0x0400, LOCALE_ICOUNTRY, nullptr, 0), 3);
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_ICOUNTRY, text, sizeof(text)), 3);
    EXPECT_STREQ(text, "82");
    // Two bytes hold the digits but not the terminator, so nothing counts as written and the
    // result is 0.
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_ICOUNTRY, text, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoA(0, 0x1003, text, sizeof(text)), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    PlatformUserLocaleSet("en_CA");
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_ICOUNTRY, text, sizeof(text)), 2);
    EXPECT_STREQ(text, "2");
    // A language without a country has no country code and gives "0", not an error.
    PlatformUserLocaleSet("de");
    EXPECT_EQ(GetLocaleInfoA(0, LOCALE_ICOUNTRY, text, sizeof(text)), 2);
    EXPECT_STREQ(text, "0");
    PlatformUserLocaleSet(nullptr);
}

TEST(SysInfoVersion, VersionBlockHoldsTheFixedInfo) {
    // Starts at 7 so that the zero checked below must come from the call, which clears it even
    // when it fails.
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeA("kernel32.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(handle, 0u);

    // The lookup ignores both case and folder: the version set for "Lib.DLL" is found under a full
    // path in lower case.
    PlatformFileVersionSet("Lib.DLL", 0x00040008, 0x00010385, 512);
    DWORD bytes = GetFileVersionInfoSizeA("C:\\x\\lib.dll", &handle);
    ASSERT_EQ(bytes, 512u);
    std::string block(bytes, '\0');
    // A buffer shorter than the block is refused.
    EXPECT_FALSE(GetFileVersionInfoA("lib.dll", 0, 40, &block[0]));
    ASSERT_TRUE(GetFileVersionInfoA("lib.dll", 0, bytes, &block[0]));
    void *value = nullptr;
    UINT valueBytes = 0;
    // The result points into the block instead of being a copy, so the block must live as long as
    // the pointer is used.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &valueBytes));
    ASSERT_EQ(valueBytes, sizeof(VS_FIXEDFILEINFO));
    const VS_FIXEDFILEINFO *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00040008u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010385u);
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo", &value, &valueBytes));
    PlatformFileVersionsClear();
    EXPECT_EQ(GetFileVersionInfoSizeA("lib.dll", &handle), 0u);
}

} // namespace
