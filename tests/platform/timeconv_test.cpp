/*
 * Checks the conversions between FILETIME counts, calendar fields and local time, and the time
 * pictures made from strftime formats. Ft and Units pack and unpack the 64-bit count, St and Text
 * build and print calendar fields, and the tests compare results with worked values, with gmtime_r
 * and with a round trip. TZ, LC_ALL and the locale time format belong to the whole process, so a
 * test that changes one puts it back before it ends.
 */
#include "platform/win32/timeconv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/control/platform_control.h"
#include "platform/win32/stringapi.h"

namespace {

// A FILETIME counts steps of 100 nanoseconds, so a millisecond is 10000 of them.
constexpr uint64_t UNITS_PER_SECOND = 10000000;
// 134774 days of 86400 seconds lie between 1601-01-01 and 1970-01-01. Taking them off turns
// seconds since 1601 into a time_t.
constexpr int64_t UNIX_EPOCH_SECONDS = 11644473600;

FILETIME Ft(uint64_t units) {
    return FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

uint64_t Units(const FILETIME &time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// SYSTEMTIME keeps the day of the week between month and day. It stays 0 here whatever the date
// is, so composing has to work without it.
SYSTEMTIME St(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
              WORD ms = 0) {
    return SYSTEMTIME{year, month, 0, day, hour, minute, second, ms};
}

std::string Text(const SYSTEMTIME &t) {
    char text[64];
    snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", t.wYear, t.wMonth,
             t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return text;
}

// Sets TZ for the scope of a test.
class TimeZone {
public:
    explicit TimeZone(const char *zone) {
        const char *old = getenv("TZ");
        m_hadOld = old != nullptr;
        // The value is copied because the setenv below may invalidate the pointer that getenv
        // returned.
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        // The C library takes up a changed TZ at tzset, so both the constructor and the destructor
        // call it after the change.
        tzset();
    }
    ~TimeZone() {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, which m_old alone could not; the two are restored
    // differently.
    bool m_hadOld;
    std::string m_old;
};

// The fourth row is 2000-01-01 plus 59 days, 31 for January and 28 more, which lands on 29
// February. Its 9999999 units are one short of a second and must be cut to 999 ms, not rounded up.
// The last row is the largest count accepted; one more sets the top bit and fails.
TEST(TimeConv, SplitsWorkedValues) {
    struct Case {
        uint64_t units;
        const char *expected;
    } cases[] = {
        {0, "1601-01-01 00:00:00.000 dow 1"},
        {94354848000000000ull, "1900-01-01 00:00:00.000 dow 1"},
        {116444736000000000ull, "1970-01-01 00:00:00.000 dow 4"},
        {125911584000000000ull + 864000000000ull * 59 + 9999999, "2000-02-29 00:00:00.999 dow 2"},
        {0x7FFFFFFFFFFFFFFFull, "30828-09-14 02:48:05.477 dow 4"},
    };
    for (const Case &c : cases) {
        SYSTEMTIME t;
        FILETIME ft = Ft(c.units);
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &t));
        EXPECT_EQ(Text(t), c.expected) << c.units;
    }
    SYSTEMTIME t;
    FILETIME tooLarge = Ft(0x8000000000000000ull);
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &t));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(TimeConv, SplitAgreesWithTheCLibrary) {
    // Every 97th day from 1601 to beyond 2400, at a time of day that moves.
    for (int64_t day = 0; day < 300000; day += 97) {
        // The factor spreads the times over the day: day 97 gives 768143 % 86400 = 76943 seconds,
        // which is 21:22:23 on 1601-04-08.
        int64_t seconds = day * 86400 + (day * 7919) % 86400;
        SYSTEMTIME t;
        FILETIME ft = Ft(static_cast<uint64_t>(seconds) * UNITS_PER_SECOND);
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &t));
        // Negative for dates before 1970, which gmtime_r has to handle as well.
        time_t unix = static_cast<time_t>(seconds - UNIX_EPOCH_SECONDS);
        tm expected;
        ASSERT_NE(gmtime_r(&unix, &expected), nullptr);
        ASSERT_EQ(t.wYear, expected.tm_year + 1900) << day;
        ASSERT_EQ(t.wMonth, expected.tm_mon + 1) << day;
        ASSERT_EQ(t.wDay, expected.tm_mday) << day;
        ASSERT_EQ(t.wDayOfWeek, expected.tm_wday) << day;
        ASSERT_EQ(t.wHour, expected.tm_hour) << day;
        ASSERT_EQ(t.wMinute, expected.tm_min) << day;
        ASSERT_EQ(t.wSecond, expected.tm_sec) << day;

        // And back.
        FILETIME back;
        ASSERT_TRUE(SystemTimeToFileTime(&t, &back));
        // Exact equality is possible because the counts are whole seconds, so splitting drops no
        // fraction of a millisecond.
        ASSERT_EQ(Units(back), Units(ft)) << day;
    }
}

// Each invalid row breaks one limit: 1900 is no leap year while 2000 is, and hour 24 or second 60
// is refused. Composing ends with the year 30827, although splitting reaches into 30828.
TEST(TimeConv, ComposeRejectsFieldsOutOfRange) {
    struct Case {
        SYSTEMTIME time;
        bool valid;
    } cases[] = {
        {St(1601, 1, 1), true},          {St(1600, 12, 31), false},
        {St(30827, 12, 31, 23, 59, 59, 999), true}, {St(30828, 1, 1), false},
        {St(2000, 2, 29), true},         {St(2004, 2, 29), true},
        {St(1900, 2, 29), false},        {St(2000, 2, 30), false},
        {St(2001, 4, 31), false},        {St(2001, 0, 1), false},
        {St(2001, 13, 1), false},        {St(2001, 1, 0), false},
        {St(2001, 1, 1, 24), false},     {St(2001, 1, 1, 0, 60), false},
        {St(2001, 1, 1, 0, 0, 60), false}, {St(2001, 1, 1, 0, 0, 0, 1000), false},
    };
    for (const Case &c : cases) {
        FILETIME ft{0xAAAAAAAA, 0xAAAAAAAA};
        // Cleared for each row, so that an error left by the row before cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_EQ(SystemTimeToFileTime(&c.time, &ft), c.valid ? TRUE : FALSE) << Text(c.time);
        if (!c.valid) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << Text(c.time);
        }
    }

    // The day of the week is ignored; milliseconds count.
    SYSTEMTIME t = St(1900, 1, 1, 0, 0, 0, 5);
    t.wDayOfWeek = 6;
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&t, &ft));
    EXPECT_EQ(Units(ft), 94354848000000000ull + 50000);
}

TEST(TimeConv, LocalTimeFollowsTheZoneAtThatInstant) {
    // POSIX zone strings count westwards, so CET-1 is one hour ahead of UTC. Summer time starts on
    // the last Sunday of March at 02:00 local time, which is 01:00 UTC on 2021-03-28.
    TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        SYSTEMTIME utc;
        int hoursAhead;
    } cases[] = {
        {St(2021, 1, 15, 12), 1},
        {St(2021, 7, 15, 12), 2},
        {St(2021, 3, 28, 0, 59), 1}, // the minute before the change
        {St(2021, 3, 28, 1, 0), 2},
    };
    for (const Case &c : cases) {
        FILETIME utc, local;
        ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &utc));
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local)) << Text(c.utc);
        EXPECT_EQ(static_cast<int64_t>(Units(local) - Units(utc)),
                  c.hoursAhead * 3600 * static_cast<int64_t>(UNITS_PER_SECOND))
            << Text(c.utc);
    }

    FILETIME local;
    FILETIME tooLarge = Ft(0x8000000000000000ull);
    EXPECT_FALSE(FileTimeToLocalFileTime(&tooLarge, &local));
    {
        // Five hours behind UTC, count 0 would become negative. The inner object restores the
        // outer zone at the end of the block.
        TimeZone west("EST5");
        FILETIME start = Ft(0);
        EXPECT_FALSE(FileTimeToLocalFileTime(&start, &local)); // before 1601
    }
}

// Letters and blanks next to them are quoted, since a bare h would be read as an hour, and a quote
// inside is doubled. The O modifier is skipped, %Z leaves nothing but the blank before it, and
// UTF-8 text becomes UTF-16.
TEST(TimeConv, PicturesFromStrftimeFormats) {
    struct Case {
        const char *format;
        const char16_t *picture;
    } cases[] = {
        {"%H:%M:%S", u"HH:mm:ss"},
        {"%I:%M:%S %p", u"hh:mm:ss tt"},
        {"%l:%M %P", u"h:mm tt"},
        {"%k.%M", u"H.mm"},
        {"%-I:%M:%S %p", u"h:mm:ss tt"},
        {"%T", u"HH:mm:ss"},
        {"%R", u"HH:mm"},
        {"%r", u"hh:mm:ss tt"},
        {"%OH\xE6\x99\x82%M\xE5\x88\x86", u"HH\u6642mm\u5206"},
        {"%H h %M", u"HH' h 'mm"},
        {"it's %H%%", u"'it''s 'HH%"},
        {"%H:%M %Z", u"HH:mm "},
        {"", u""},
    };
    for (const Case &c : cases) {
        WCHAR picture[80];
        PlatformTimePictureFromStrftime(c.format, picture, 80);
        EXPECT_EQ(std::u16string(picture), c.picture) << c.format;
    }
    // Room for three characters and the terminator, so the picture is cut after the first colon.
    WCHAR cut[4];
    PlatformTimePictureFromStrftime("%H:%M:%S", cut, 4);
    EXPECT_EQ(std::u16string(cut), u"HH:");
}

TEST(TimeConv, LocaleTimeFormat) {
    WCHAR picture[80];
    // The C locale's format, when the user's locale is the C one.
    const char *oldAll = getenv("LC_ALL");
    // Copied before setenv can change the text; afterwards oldAll serves just to tell whether the
    // variable was set.
    std::string saved = oldAll ? oldAll : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, picture, 80), 9);
    EXPECT_EQ(std::u16string(picture), u"HH:mm:ss");
    if (oldAll)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");

    PlatformLocaleTimeFormatSet("%I:%M %p");
    EXPECT_EQ(GetLocaleInfoW(0, LOCALE_STIMEFORMAT, nullptr, 0), 9); // the size needed
    EXPECT_EQ(GetLocaleInfoW(0, LOCALE_STIMEFORMAT, picture, 9), 9);
    EXPECT_EQ(std::u16string(picture), u"hh:mm tt");
    // The picture has 8 characters and needs a ninth place for its terminator, so this call fails
    // instead of cutting it.
    EXPECT_EQ(GetLocaleInfoW(0, LOCALE_STIMEFORMAT, picture, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoW(0, 0x1004, picture, 80), 0); // another item
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    PlatformFaultSet("GetLocaleInfoW", 1);
    EXPECT_EQ(GetLocaleInfoW(0, LOCALE_STIMEFORMAT, picture, 80), 0);
    PlatformLocaleTimeFormatSet(nullptr);
}

} // namespace
