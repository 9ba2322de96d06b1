// The preference-record reader over arbitrary account data (versions 1 to 8,
// older ones through the converters) and character data (versions 2 to 5).
//
// Input: one byte choosing the location (bit 0 set: character data), then
// the data as the server would hand it over. Whatever the data, reading
// must not fail; afterwards every loaded value lies inside its row's range,
// every string is terminated and a string a server keeps fits its record,
// and the state read writes out as data that reads back to the very same
// data (the writer and the reader agree on everything the reader accepts).
#include <cstdint>
#include <cstring>

#include "base/os/win32/osinput.h"
#include "fuzz/fuzz_support.h"
#include "vx/pref/pref.h"
#include "vx/pref/prefint.h"

namespace {

fuzz::Bytes Build(u32 location) {
    CArray<u8> data;
    PrefDataBuild(location, &data);
    return fuzz::Bytes(data.m_data, data.m_data + data.Count());
}

// --- Seeds ------------------------------------------------------------------------

struct Seed {
    fuzz::Bytes b;
    Seed &U8(uint32_t v) {
        b.push_back((uint8_t)v);
        return *this;
    }
    Seed &U16(uint32_t v) {
        fuzz::PutNumber(&b, v, 2);
        return *this;
    }
    Seed &Raw(const fuzz::Bytes &bytes) {
        fuzz::PutBytes(&b, bytes);
        return *this;
    }
};

fuzz::Bytes WithLocation(uint32_t location, const fuzz::Bytes &data) {
    fuzz::Bytes out = {(uint8_t)(location == PREF_LOCATION_CHAR ? 1 : 0)};
    fuzz::PutBytes(&out, data);
    return out;
}

// An old compact window list {u8 n, mask, windows}: two windows, one in
// bytes on both axes, one in words.
fuzz::Bytes OldWindows(uint32_t n, uint32_t keyA, uint32_t keyB) {
    fuzz::Bytes out(1 + n);
    out[0] = (uint8_t)n;
    out[1 + keyA / 8] |= (uint8_t)(1u << (keyA % 8));
    out[1 + keyB / 8] |= (uint8_t)(1u << (keyB % 8));
    fuzz::PutBytes(&out, {0x67, 10, 20, 5, 100});
    fuzz::PutBytes(&out, {0x01, 0x2C, 0x01, 0x40, 0x00, 0xF6, 0xFF, 0x20, 0x00});
    return out;
}

void WriteSeeds(const std::string &dir) {
    PrefInitialize();
    fuzz::WriteSeed(dir, "account_defaults", WithLocation(PREF_LOCATION_ACCT, Build(PREF_LOCATION_ACCT)));
    fuzz::WriteSeed(dir, "character_defaults", WithLocation(PREF_LOCATION_CHAR, Build(PREF_LOCATION_CHAR)));

    // Current data with every kind of record filled.
    u32 keys[KEYS];
    memcpy(keys, PrefGetKeys(), sizeof(keys));
    keys[3] = 200;
    keys[40] = 7;
    PrefSetKeysInternal(keys);
    PrefSetFlagInternal(17, 1);
    PrefSetFlagInternal(49, 1);
    PrefSetStringInternal(PREF_STRING_SLOT_ORDER, u"Ash,Bryn,Cole");
    PrefSetValueInternal(PREF_VALUE_VOTE, 40000, false);
    PrefSetValueInternal(PREF_VALUE_CLOCK_MODE, 2, false);
    PrefSetValueInternal(PREF_VALUE_SKILL_LIST_SORT_METHOD, 2, false);
    const PrefWindow windows[] = {
        {PREF_WINDOW_OPEN | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, {10, 5, 30, 105}},
        {PREF_WINDOW_RIGHT | PREF_WINDOW_TOP, {700, 900, 300, -5}},
        {0, {-100, 10, 400, -4}},
    };
    for (u32 i = 0; i < 3; ++i)
        PrefSetWindowInternal(4 + i, &windows[i]);
    PrefSetWindowInternal(PREF_WINDOW_CHARACTER, &windows[0]);
    fuzz::WriteSeed(dir, "account_filled", WithLocation(PREF_LOCATION_ACCT, Build(PREF_LOCATION_ACCT)));
    fuzz::WriteSeed(dir, "character_filled", WithLocation(PREF_LOCATION_CHAR, Build(PREF_LOCATION_CHAR)));

    // Older account data: versions 4 to 7 are the current records under an
    // older number; 1 to 3 have records without lengths.
    fuzz::Bytes current = Build(PREF_LOCATION_ACCT);
    for (uint32_t version = 4; version <= 7; ++version) {
        fuzz::Bytes data = current;
        data[0] = (uint8_t)version;
        fuzz::WriteSeed(dir, ("account_v" + std::to_string(version)).c_str(), WithLocation(PREF_LOCATION_ACCT, data));
    }
    fuzz::WriteSeed(dir, "account_v1",
                    WithLocation(PREF_LOCATION_ACCT, Seed().U16(1).U8('f').U16(0x48).U8('k').U8(2).Raw({5, 9, 6, 200}).b));
    fuzz::WriteSeed(dir, "account_v2",
                    WithLocation(PREF_LOCATION_ACCT, Seed().U16(2).U8('f').U16(0x78).U16(0x10).U8('k').U8(1).Raw({1, 2}).b));
    fuzz::WriteSeed(dir, "account_v3",
                    WithLocation(PREF_LOCATION_ACCT, Seed()
                                                         .U16(3)
                                                         .U8('f')
                                                         .U8(2)
                                                         .U16(0x78)
                                                         .U16(0x18)
                                                         .U8('k')
                                                         .U8(1)
                                                         .Raw({4, 130})
                                                         .U8('s')
                                                         .U8(3)
                                                         .U16('h')
                                                         .U16('i')
                                                         .U16(0)
                                                         .U8('w')
                                                         .Raw(OldWindows(16, 23, 49))
                                                         .b));
    fuzz::WriteSeed(dir, "character_v2", WithLocation(PREF_LOCATION_CHAR, Seed().U16(2).U8(0x05).Raw({1, 2, 3, 4}).b));
    fuzz::WriteSeed(dir, "character_v3",
                    WithLocation(PREF_LOCATION_CHAR, Seed().U16(3).U8('f').U16(0x0C40).U8('k').U8(1).Raw({7, 8}).b));
    fuzz::WriteSeed(dir, "character_v4", WithLocation(PREF_LOCATION_CHAR, Seed()
                                                                             .U16(4)
                                                                             .U8('f')
                                                                             .U16(0x00C0)
                                                                             .U16(0x0040)
                                                                             .U8('w')
                                                                             .Raw(OldWindows(12, 94, 2))
                                                                             .b));
}

// --- Properties ---------------------------------------------------------------------

void CheckLoaded() {
    for (u32 pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo &info = s_valueInfo[pref];
        if (info.clampProc)
            FUZZ_CHECK(info.clampProc(pref, PrefGetValue(pref)) == PrefGetValue(pref));
    }
    for (u32 pref = 0; pref < PREF_STRINGS; ++pref) {
        const char16_t *text = PrefGetString(pref);
        u32 chars = 0;
        while (chars < PREF_STRING_CHARS && text[chars])
            ++chars;
        FUZZ_CHECK(chars < PREF_STRING_CHARS);
        if (s_stringInfo[pref].location != PREF_LOCATION_LOCAL)
            FUZZ_CHECK(chars <= PREF_STRING_STORED_CHARS);
    }
    for (u32 pref = 0; pref < PREF_ENUMS; ++pref)
        FUZZ_CHECK(PrefGetEnumIndex(pref) < s_enumInfo[pref].valueCount);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    PrefInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const u32 location = (reader.Byte() & 1) ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
    const fuzz::Bytes data = reader.Rest();

    PrefReset();
    if (location == PREF_LOCATION_ACCT)
        PrefSetAccountData((u32)data.size(), data.empty() ? nullptr : data.data());
    else
        PrefSetCharacterData((u32)data.size(), data.empty() ? nullptr : data.data());
    CheckLoaded();

    const fuzz::Bytes written = Build(location);
    PrefReset();
    PrefDataRead(location, (u32)written.size(), written.data());
    FUZZ_CHECK(Build(location) == written);
    return 0;
}
