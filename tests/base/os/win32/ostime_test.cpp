/*
 * Checks time conversion, the performance counter, GUID creation and the machine and user names.
 * Times are 64-bit counts of 100 ns since 1601, which the tests split into a TimeDesc, compare as
 * text and compose back. Clock, locale format and system call failures are steered through
 * process-wide platform controls, so the fixture resets them after each test. Cases that end the
 * process or need a process in which nothing is cached yet run as exit tests in a child.
 */
#include "base/os/win32/ostime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/control/platform_control.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/timeconv.h"

namespace {

// 1900-01-01 lies 109207 days after 1601-01-01, and 109207 * 864000000000 gives this count.
constexpr u64 TIME_1900 = 94354848000000000ull;

// Puts the fields into one string, so a mismatch shows the whole date at once.
std::string Text(const TimeDesc &d) {
    char text[64];
    snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u dow %u", d.year, d.month, d.day,
             d.hour, d.minute, d.second, d.dayOfWeek);
    return text;
}

// The constant 0 after the day is the day of the week, which composing ignores.
TimeDesc Desc(u32 year, u32 month, u32 day, u32 hour = 0, u32 minute = 0, u32 second = 0) {
    return TimeDesc{year, month, day, 0, hour, minute, second};
}

class OsTime : public testing::Test {
protected:
    void TearDown() override {
        PlatformFaultReset();
        PlatformLocaleTimeFormatSet(nullptr);
        PlatformClockLive();
    }
};

TEST_F(OsTime, ServerDateStamps) {
    struct Case {
        u32 days, minute;
        const char *expected;
    } cases[] = {
        {0, 0, "1900-01-01 00:00:00 dow 1"},
        {1, 90, "1900-01-02 01:30:00 dow 2"},
        {0, 1439, "1900-01-01 23:59:00 dow 1"},
        {1, 1445, "1900-01-03 00:05:00 dow 3"}, // minutes run into the next days
        {36890, 0, "2001-01-01 00:00:00 dow 1"},
        {0xFFFF, 0xFFFF, "2079-07-21 12:15:00 dow 5"},
    };
    EXPECT_EQ(OsTimeFromDayMinutes(0), TIME_1900);
    for (const Case &c : cases) {
        // Days sit in the low 16 bits and minutes in the high 16. Minutes may exceed a day: day 1
        // with 1445 minutes is one day and five minutes past January 2, hence January 3, 00:05.
        u64 time = OsTimeFromDayMinutes(c.days | (c.minute << 16));
        EXPECT_EQ(time, TIME_1900 + c.days * 864000000000ull + c.minute * 600000000ull);
        TimeDesc desc;
        OsTimeGetDesc(time, &desc);
        EXPECT_EQ(Text(desc), c.expected) << c.days << " " << c.minute;
    }
}

TEST_F(OsTime, SplitAndCompose) {
    TimeDesc desc;
    OsTimeGetDesc(0, &desc);
    EXPECT_EQ(Text(desc), "1601-01-01 00:00:00 dow 1");
    OsTimeGetDesc(126227808000000000ull + 9999999, &desc); // 2001-01-01, a fraction dropped
    EXPECT_EQ(Text(desc), "2001-01-01 00:00:00 dow 1");

    // Times the system cannot split leave a zeroed record.
    for (u64 time : {0x8000000000000000ull, ~0ull}) {
        // The filling proves that a failed split clears the record instead of leaving it alone.
        memset(&desc, 0xAB, sizeof(desc));
        OsTimeGetDesc(time, &desc);
        EXPECT_EQ(Text(desc), "0000-00-00 00:00:00 dow 0") << time;
        memset(&desc, 0xAB, sizeof(desc));
        OsTimeGetLocalDesc(time, &desc);
        EXPECT_EQ(Text(desc), "0000-00-00 00:00:00 dow 0") << time;
    }

    struct Case {
        TimeDesc desc;
        u64 expected;
    } cases[] = {
        {Desc(1601, 1, 1), 1}, // 0 is the failure value: checked below
        {Desc(1900, 1, 2, 1, 30), TIME_1900 + 864000000000ull + 90 * 600000000ull},
        {Desc(2001, 1, 1), 126227808000000000ull},
        {Desc(2001, 13, 1), 0},
        {Desc(2001, 0, 1), 0},
        {Desc(2001, 2, 29), 0},
        {Desc(2001, 1, 1, 24), 0},
        {Desc(2001 + 65536, 1, 1), 0}, // would wrap into 2001 in the system's record
        {Desc(2001, 1 + 65536, 1), 0},
        {Desc(2001, 1, 1, 0, 0, 60 + 65536), 0},
    };
    for (const Case &c : cases) {
        u64 time = OsTimeFromDesc(&c.desc);
        // An expected 1 marks the one valid date whose time is itself 0, the value that also
        // reports failure, so a caller cannot tell the two apart by the result.
        EXPECT_EQ(time, c.expected == 1 ? 0 : c.expected) << Text(c.desc);
    }

    // The day of the week has no effect; a split record composes back.
    TimeDesc odd = Desc(2024, 2, 29, 13, 14, 15);
    // The first composition uses weekday 0 and the second 6, and both must agree; splitting then
    // yields the true weekday, 4 for Thursday.
    u64 time = OsTimeFromDesc(&odd);
    odd.dayOfWeek = 6;
    EXPECT_EQ(OsTimeFromDesc(&odd), time);
    OsTimeGetDesc(time, &desc);
    EXPECT_EQ(Text(desc), "2024-02-29 13:14:15 dow 4");
    EXPECT_EQ(OsTimeFromDesc(&desc), time);
}

TEST_F(OsTime, LocalSplitUsesTheTimeZone) {
    const char *old = getenv("TZ");
    // Copied because setenv may invalidate the string that getenv returned.
    std::string saved = old ? old : "";
    setenv("TZ", "XST-2", 1); // two hours east of UTC
    tzset();
    TimeDesc utc = Desc(2001, 12, 31, 23, 30);
    TimeDesc local;
    // POSIX zone offsets count westwards, so -2 lies east of UTC. Adding two hours to 23:30 on
    // December 31 carries through day, month and year.
    OsTimeGetLocalDesc(OsTimeFromDesc(&utc), &local);
    EXPECT_EQ(Text(local), "2002-01-01 01:30:00 dow 2");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(OsTime, ClockFormatFlags) {
    struct Case {
        const char *localeFormat; // as the C library gives it
        const char *picture;      // as the system gives it
        u32 flags;
    } cases[] = {
        {"%H:%M:%S", "HH:mm:ss", 5},
        {"%l:%M:%S %p", "h:mm:ss tt", 2},
        {"%I:%M:%S %p", "hh:mm:ss tt", 6},
        {"%k:%M", "H:mm", 1},
        {"%I:%M", "hh:mm", 4},
        {"", "", 0},
    };
    // The flags add up from the picture: 1 for a capital H, 2 for the tt marker and 4 for a
    // two-digit hour. So HH:mm:ss gives 1 + 4 = 5 and hh:mm:ss tt gives 2 + 4 = 6.
    for (const Case &c : cases) {
        PlatformLocaleTimeFormatSet(c.localeFormat);
        char16_t picture[80];
        ASSERT_GT(GetLocaleInfoW(0, LOCALE_STIMEFORMAT, picture, 80), 0);
        EXPECT_EQ(std::u16string(picture), std::u16string(c.picture, c.picture + strlen(c.picture)));
        EXPECT_EQ(OsGetTimeFormatFlags(), c.flags) << c.picture;
    }
    // This format would give 5, so the 0 below can come only from the failed call.
    PlatformLocaleTimeFormatSet("%H:%M:%S");
    PlatformFaultSet("GetLocaleInfoW", 1);
    EXPECT_EQ(OsGetTimeFormatFlags(), 0u);
}

TEST_F(OsTime, PerformanceCounter) {
    // The manual counter counts nanoseconds, as the live one does.
    PlatformClockManual(0, 123456789);
    EXPECT_EQ(OsPerfCounterGet(), 123456789u);
    PlatformClockAdvance(1500);
    // The clock advances in milliseconds and the counter in nanoseconds, so 1500 adds 1500000000.
    EXPECT_EQ(OsPerfCounterGet(), 123456789u + 1500000000u);

    constexpr u64 SECOND = 1000000000;
    struct Case {
        u64 ticks;
        u32 us;
        u64 ms;
    } cases[] = {
        {0, 0, 0},
        {SECOND, 1000000, 1000},
        {999, 0, 0},
        {1999, 1, 0},
        {4294967295000ull, 4294967295u, 4294967}, // the last microsecond before the wrap
        {4294967296000ull, 0, 4294967},           // 2^32 microseconds wrap to 0
        {4294967301000ull, 5, 4294967},
        {0x8000000000000000ull, 0, 0},            // both products wrap beyond 2^64
    };
    // Conversions cut fractions, so 1999 ticks are 1 microsecond. The 32-bit result wraps at 2^32
    // microseconds, about 71.6 minutes, while the millisecond result goes on counting at that
    // point.
    for (const Case &c : cases) {
        EXPECT_EQ(OsPerfTicksToUs(c.ticks), c.us) << c.ticks;
        EXPECT_EQ(OsPerfTicksToMs(c.ticks), c.ms) << c.ticks;
    }
    // The 64-bit form neither wraps nor overflows its products.
    EXPECT_EQ(OsPerfTicksToUs64(4294967301000ull), 4294967301ull);
    EXPECT_EQ(OsPerfTicksToUs64(1999), 1u);
    // 2^63 ticks divided by 1000, cut to a whole number, which shows that the intermediate product
    // did not wrap.
    EXPECT_EQ(OsPerfTicksToUs64(0x8000000000000000ull), 9223372036854775ull);
}

TEST_F(OsTime, GuidsAreNewVersion4Guids) {
    u8 first[16], second[16];
    ASSERT_TRUE(OsCreateGuid(first));
    ASSERT_TRUE(OsCreateGuid(second));
    EXPECT_NE(memcmp(first, second, 16), 0);
    EXPECT_EQ(first[7] >> 4, 4); // the high byte of the third field, stored little-endian
    // The top two bits of byte 8 are binary 10, the standard GUID variant.
    EXPECT_EQ(first[8] >> 6, 2);

    // The library and the entry point are kept once found; a failing call
    // still gives the zero GUID.
    PlatformFaultSet("LoadLibraryA", PLATFORM_FAULT_ALWAYS);
    PlatformFaultSet("GetProcAddress", PLATFORM_FAULT_ALWAYS);
    EXPECT_TRUE(OsCreateGuid(first));
    PlatformFaultSet("CoCreateGuid", 1);
    memset(first, 0xAB, 16);
    EXPECT_FALSE(OsCreateGuid(first));
    static const u8 zero[16] = {};
    EXPECT_EQ(memcmp(first, zero, 16), 0);
}

TEST(OsTimeDeath, GuidFailuresGiveTheZeroGuid) {
    // Each in a fresh process, before anything is kept.
    for (const char *call : {"LoadLibraryA", "GetProcAddress", "CoCreateGuid"}) {
        // The child exits with 0 only if the failed call returned false, left sixteen zero bytes
        // and a second call succeeded; otherwise it exits with 2. The fault is set for one call,
        // which is why the retry can work.
        EXPECT_EXIT(
            {
                PlatformFaultSet(call, 1);
                u8 guid[16];
                memset(guid, 0xAB, 16);
                bool made = OsCreateGuid(guid);
                static const u8 zero[16] = {};
                bool zeroed = !memcmp(guid, zero, 16);
                // The next call finds the services again.
                _exit(!made && zeroed && OsCreateGuid(guid) ? 0 : 2);
            },
            testing::ExitedWithCode(0), "")
            << call;
    }
}

TEST_F(OsTime, MachineAndUserNames) {
    // Both getters have the same shape, so one loop covers them; platform supplies the expected
    // name and fault names the call to fail.
    struct Source {
        void (*get)(u32 chars, char16_t *dest);
        BOOL (*platform)(LPSTR buffer, DWORD *size);
        const char *fault;
    } sources[] = {
        {OsGetComputerName, GetComputerNameA, "GetComputerNameA"},
        {OsGetUserName, GetUserNameA, "GetUserNameA"},
    };
    for (const Source &s : sources) {
        char narrow[300];
        DWORD size = sizeof(narrow);
        ASSERT_TRUE(s.platform(narrow, &size)) << s.fault;
        std::u16string expected(narrow, narrow + strlen(narrow)); // ASCII names on test hosts
        ASSERT_GE(expected.size(), 1u) << s.fault;

        char16_t name[32];
        s.get(32, name);
        // A buffer of 32 holds at most 31 characters and the terminator; the buffer of 2 below
        // holds one.
        EXPECT_EQ(std::u16string(name), expected.substr(0, 31)) << s.fault;

        char16_t cut[2] = {u'x', u'x'};
        s.get(2, cut);
        EXPECT_EQ(std::u16string(cut), expected.substr(0, 1)) << s.fault;

        char16_t untouched = u'x';
        // With room for nothing, not even a terminator may be written.
        s.get(0, &untouched);
        EXPECT_EQ(untouched, u'x') << s.fault;

        PlatformFaultSet(s.fault, 1);
        s.get(32, name);
        EXPECT_EQ(std::u16string(name), u"") << s.fault;
    }
}

// Each misuse must end the process with code 1 and print the failed condition, matched here by the
// name desc or result.
TEST(OsTimeDeath, Misuse) {
    EXPECT_EXIT(OsTimeGetDesc(0, nullptr), testing::ExitedWithCode(1), "desc");
    EXPECT_EXIT(OsTimeGetLocalDesc(0, nullptr), testing::ExitedWithCode(1), "desc");
    EXPECT_EXIT(
        {
            PlatformFaultSet("QueryPerformanceCounter", 1);
            OsPerfCounterGet();
        },
        testing::ExitedWithCode(1), "result");
    EXPECT_EXIT(
        {
            PlatformFaultSet("QueryPerformanceFrequency", 1);
            OsPerfTicksToUs(1);
        },
        testing::ExitedWithCode(1), "result");
    EXPECT_EXIT(
        {
            PlatformFaultSet("QueryPerformanceFrequency", 1);
            OsPerfTicksToMs(1);
        },
        testing::ExitedWithCode(1), "result");
}

} // namespace
