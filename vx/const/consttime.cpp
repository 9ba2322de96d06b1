// Dates, clock times, durations and elapsed times as coded text.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ostime.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "vx/const/const.h"

namespace {

// Weekday names (0 is Sunday, as the calendar record counts), the month
// names of long dates and the second set of month names, the units of
// elapsed times (smallest first).
constexpr u32 s_dayStr[7] = {1640, 1641, 1642, 1643, 1644, 1645, 1646};
// Entry 0 is a filler, so calendar months 1 to 12 index the table without an offset: 1 gives 1650
// and 12 gives 1661.
constexpr u32 s_monthStr[13] = {TEXT_ID_NONE, 1650, 1651, 1652, 1653, 1654, 1655,
                                 1656,         1657, 1658, 1659, 1660, 1661};
constexpr u32 s_monthStrAlt[13] = {TEXT_ID_NONE, 1670, 1671, 1672, 1673, 1674, 1675,
                                   1676,         1677, 1678, 1679, 1680, 1681};
// Indexed by the unit field of TimeElapsed, so the order here must match the numbering of that
// field.
constexpr u32 s_unitStrs[7] = {1690, 1691, 1692, 1693, 1694, 1695, 1696};

// A number as a literal of at least two digits.
struct TwoDigits {
    // The largest u32 has ten digits, so twelve characters also hold the terminator.
    char16_t text[12];
    // Two is the least width, not a limit: 5 becomes "05" while 100 stays "100".
    explicit TwoDigits(u32 value) { StrPrintf(text, arrsize(text), u"%02u", value); }
};

void GetDesc(u64 time, bool local, TimeDesc *desc) {
    if (local)
        OsTimeGetLocalDesc(time, desc);
    else
        OsTimeGetDesc(time, desc);
}

} // namespace

const char16_t *ConstTimeFormatDateLong(u64 time) {
    TimeDesc desc;
    GetDesc(time, true, &desc);
    // A month of 0 would pick the filler entry of the name table, hence the separate check for it
    // below.
    u32 month = desc.month;
    u32 dayOfWeek = desc.dayOfWeek;
    ASSERT(month);
    ASSERT(month < arrsize(s_monthStr));
    ASSERT(dayOfWeek < arrsize(s_dayStr));
    // The number added to a parameter kind is its slot in the text: weekday 0, day 1, month 2,
    // year 3. The closing 0u ends the list.
    return TextEncodeIdParams(CONST_TEXT_DATE_LONG, TEXT_PARAM_CODED1, TextEncodeId(s_dayStr[dayOfWeek]),
                              TEXT_PARAM_NUM1 + 1, desc.day, TEXT_PARAM_CODED1 + 2, TextEncodeId(s_monthStr[month]),
                              TEXT_PARAM_NUM1 + 3, desc.year, 0u);
}

const char16_t *ConstTimeFormatDate(u64 time, bool flag) {
    TimeDesc desc;
    GetDesc(time, true, &desc);
    // Day, month and year keep the slots 1 to 3 they have in the long date; slot 0, the weekday
    // there, is not passed.
    return TextEncodeIdParams(flag ? CONST_TEXT_DATE_NUMERIC : CONST_TEXT_DATE_NUMERIC_ALT, TEXT_PARAM_NUM1 + 1,
                              desc.day, TEXT_PARAM_NUM1 + 2, desc.month, TEXT_PARAM_NUM1 + 3, desc.year, 0u);
}

const char16_t *ConstTimeFormatDuration(u32 seconds) {
    // For 3725 seconds, 62 whole minutes leave "02" after the hour is taken out, and the seconds
    // are "05".
    TwoDigits minutes(seconds / 60 % 60), secs(seconds % 60);
    // Minutes and seconds sit in slots 1 and 2 in both texts. Below an hour slot 0 is left out, so
    // 3599 gives "59" and "59".
    if (seconds < 3600) {
        return TextEncodeIdParams(CONST_TEXT_DURATION, TEXT_PARAM_STR1 + 1, minutes.text, TEXT_PARAM_STR1 + 2,
                                  secs.text, 0u);
    }
    // Hours do not wrap into days: 90000 seconds gives "25".
    TwoDigits hours(seconds / 3600);
    return TextEncodeIdParams(CONST_TEXT_DURATION_HOURS, TEXT_PARAM_STR1, hours.text, TEXT_PARAM_STR1 + 1,
                              minutes.text, TEXT_PARAM_STR1 + 2, secs.text, 0u);
}

const char16_t *ConstTimeFormatElapsedDesc(const TimeElapsed &desc) {
    const TimeElapsed &simpleElapsedDesc = desc;
    ASSERT(simpleElapsedDesc.unit < arrsize(s_unitStrs));
    return TextEncodeIdParams(CONST_TEXT_ELAPSED, TEXT_PARAM_NUM1, desc.count, TEXT_PARAM_CODED1,
                              TextEncodeId(s_unitStrs[desc.unit]), 0u);
}

const char16_t *ConstTimeFormatElapsed(u32 milliseconds) {
    // The division drops the rest, so 1999 milliseconds count as one second.
    return ConstTimeFormatElapsedDesc(TimeSplitElapsed(milliseconds / 1000));
}

const char16_t *ConstTimeFormatHoursMinutes(u32 seconds) {
    return TextEncodeIdParams(CONST_TEXT_HOURS_MINUTES, TEXT_PARAM_NUM1, seconds / 3600, TEXT_PARAM_CODED1,
                              TextEncodeId(CONST_TEXT_HOURS_UNIT), TEXT_PARAM_NUM1 + 1, seconds / 60 % 60,
                              TEXT_PARAM_CODED1 + 1, TextEncodeId(CONST_TEXT_MINUTES_UNIT), 0u);
}

const char16_t *ConstTimeGetMonthName(u32 month, bool flag) {
    ASSERT(month);
    // This one bound serves both name tables, so they must keep the same length.
    ASSERT(month < arrsize(s_monthStr));
    return TextEncodeId(flag ? s_monthStrAlt[month] : s_monthStr[month]);
}

const char16_t *ConstTimeFormatTimeOfDay(u64 time, u32 flags) {
    bool use24 = flags & CONST_TIME_24_HOUR;
    bool showAmPm = flags & CONST_TIME_AM_PM;
    ASSERT(!showAmPm || !use24);
    TimeDesc desc;
    // Local time is the default; the flag turns the conversion off.
    GetDesc(time, !(flags & CONST_TIME_NO_LOCAL), &desc);
    u32 hour = desc.hour;
    // On the 12-hour clock 13 becomes 1, while 0 and 12 both leave 0 and are shown as 12.
    if (!use24) {
        hour %= 12;
        if (!hour)
            hour = 12;
    }
    char16_t hours[12];
    StrPrintf(hours, arrsize(hours), flags & CONST_TIME_TWO_DIGIT_HOUR ? u"%02u" : u"%u", hour);
    TwoDigits minutes(desc.minute);
    // The AM or PM text is passed in either case, though the plain time text is chosen without
    // showAmPm. It is picked from desc.hour, because the folded hour no longer tells noon from
    // midnight.
    return TextEncodeIdParams(showAmPm ? CONST_TEXT_TIME_AM_PM : CONST_TEXT_TIME, TEXT_PARAM_STR1, hours,
                              TEXT_PARAM_STR1 + 1, minutes.text, TEXT_PARAM_CODED1 + 2,
                              TextEncodeId(desc.hour >= 12 ? CONST_TEXT_TIME_PM : CONST_TEXT_TIME_AM), 0u);
}
