// The message-of-the-day file as the authentication server may push it: its
// sections, flag tokens and texts, picked for any territory and language at
// any time of the calendar.
//
// Input: u32 seconds since 2001 (the clock), i8 territory, u8 language, then
// the file as UTF-16 little-endian text (the byte-order mark makes it a
// profile; without it nothing is read). The announcements must be the
// file's shown sections (never more than it has), then the calendar rows,
// then exactly one row of each weekly rotation; every plain text lies inside
// the list's text pool and ends there.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "fuzz/fuzz_support.h"
#include "platform/control/platform_control.h"
#include "vx/ui/account/actmotd.h"

namespace {

fuzz::Bytes Input(uint32_t seconds, int8_t territory, uint8_t language, const std::u16string &text) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, seconds, 4);
    out.push_back((uint8_t)territory);
    out.push_back(language);
    for (char16_t ch : u"\xFEFF" + text) {
        out.push_back((uint8_t)ch);
        out.push_back((uint8_t)(ch >> 8));
    }
    return out;
}

// Seconds since 2001 of a few days of 2026.
constexpr uint32_t JAN_1_2026_NOON = 788961600;
constexpr uint32_t DAY = 86400;

void WriteSeeds(const std::string &dir) {
    const std::u16string file = u"[Everyone]\r\nheader = For all\r\ntext = <a=1 text=https://www.kestrane.test/>news</a>\r\n"
                                u"[German]\r\nexact = LocEurope LangGerman\r\nheader = Hallo\r\ntext = <b>x</b>\r\n"
                                u"[EastAsia]\r\npartial = LocKorea\tLocJPN\r\nheader = East\r\n"
                                u"[Broken]\r\nexact = Lang\r\n"
                                u"[Local]\r\ntext = <a=2 text=file:///etc/passwd>here</a> <a=3></a>\r\n"
                                u"[chatfilter]\r\nbad = word\r\n";
    fuzz::WriteSeed(dir, "sections_europe", Input(JAN_1_2026_NOON + 60 * DAY, 2, 3, file));
    fuzz::WriteSeed(dir, "sections_korea", Input(JAN_1_2026_NOON + 105 * DAY, 1, 1, file));
    fuzz::WriteSeed(dir, "new_year", Input(JAN_1_2026_NOON, -1, 0, u""));
    fuzz::WriteSeed(dir, "year_end", Input(JAN_1_2026_NOON - DAY, 0, 0, u"[A]\r\npartial = LangEnglishX\r\n"));
    fuzz::WriteSeed(dir, "no_mark", fuzz::Bytes{0, 0, 0, 0, 0, 0, '[', 0, 'A', 0, ']', 0});
    fuzz::WriteSeed(dir, "empty", {});
}

bool Inside(const MotdList &list, uint32_t at) {
    if (at >= list.texts.Count())
        return false;
    for (uint32_t i = at; i < list.texts.Count(); ++i)
        if (!list.texts[i])
            return true;
    return false;
}

uint32_t Sections(HProfile profile) {
    uint32_t count = 0;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (ProfileSectionEnumNext(sections))
        ++count;
    HandleRelease(sections);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint32_t seconds = reader.Number(4);
    const int8_t territory = (int8_t)reader.Byte();
    const uint32_t language = reader.Byte();
    const fuzz::Bytes rest = reader.Rest();
    std::u16string text(rest.size() / 2, 0);
    if (!text.empty())
        memcpy(text.data(), rest.data(), text.size() * 2);

    PlatformClockManual(0, 0);
    PlatformClockManualSystemTime(TIME_EPOCH_2001 + (uint64_t)seconds * TIME_UNITS_PER_SECOND);
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, text.data(), (u32)text.size());
    MotdList list;
    MotdCollect(profile, MotdPlayerMask(territory, language), &list);

    uint32_t plain = 0;
    FUZZ_CHECK(list.items.Count() >= 2);
    for (uint32_t i = 0; i < list.items.Count(); ++i) {
        const MotdAnnouncement &a = list.items[i];
        if (a.headerId == MOTD_TEXT_PLAIN) {
            FUZZ_CHECK(i == plain++);
            FUZZ_CHECK(a.bodyId == MOTD_TEXT_PLAIN);
            FUZZ_CHECK(Inside(list, a.headerAt) && Inside(list, a.textAt));
        } else if (i + 2 < list.items.Count()) {
            FUZZ_CHECK(a.headerId >= 99835 && a.headerId <= 99860 && a.bodyId == a.headerId + 1);
        } else {
            FUZZ_CHECK(a.headerId >= 100057 && a.headerId <= 100085 && a.bodyId == a.headerId + 1);
        }
    }
    FUZZ_CHECK(plain <= Sections(profile));
    HandleRelease(profile);
    PlatformClockLive();
    return 0;
}
