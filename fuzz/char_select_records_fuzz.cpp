// The select screen's character list under any character records from the
// server and any stored custom order. Whatever the records and the order,
// nothing may crash or fail an assertion; no record marked deleted is
// listed; the list holds every live character and at least the slots; the
// custom order hands every entry a distinct index and sorts the
// characters before the empty slots; and the order written back from a list
// is taken in full when read again, the characters keeping their indexes.
//
// Input: the extra slots (2 bytes, the low ten bits taken), the number of records (1 byte), that
// many 132-byte records as the connection layer keeps them (missing bytes
// are zeros), then the stored order's bytes (the rest).
#include "fuzz/fuzz_support.h"

#include <cstring>
#include <set>
#include <vector>

#include "vx/ui/char/uicharselectlist.h"

namespace {

// Slots beyond a thousand add time, not cases: the order bytes stop at 255.
constexpr u32 EXTRA_SLOTS_MASK = 0x3FF;

// A stand-in decoder for the type sort: the first summary byte's low bit,
// an empty summary not decoding.
bool PvpOf(const GcCharacterInfo &info, u32 *pvp) {
    if (!info.summaryBytes)
        return false;
    *pvp = info.summary[0] & 1;
    return true;
}

fuzz::Bytes Record(u32 hidden, const char16_t *name, u8 summary) {
    GcCharacterInfo info = {};
    info.hidden = hidden;
    for (u32 i = 0; name[i] && i + 1 < GC_CHARACTER_NAME_CHARS; ++i)
        info.characterName[i] = name[i];
    info.summaryBytes = 1;
    info.summary[0] = summary;
    const u8 *bytes = (const u8 *)&info;
    return fuzz::Bytes(bytes, bytes + sizeof(info));
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes seed;
    fuzz::PutNumber(&seed, 2, 2);
    fuzz::PutNumber(&seed, 3, 1);
    fuzz::PutBytes(&seed, Record(0, u"Vela Stone", 1));
    fuzz::PutBytes(&seed, Record(GC_CHARACTER_HIDDEN_DELETED, u"Ash Reed", 0));
    fuzz::PutBytes(&seed, Record(0, u"Brom Kettle", 0));
    fuzz::PutBytes(&seed, fuzz::Bytes{2, 1});
    fuzz::WriteSeed(dir, "two_live_one_deleted", seed);
    seed.clear();
    fuzz::PutNumber(&seed, 0, 2);
    fuzz::PutNumber(&seed, 2, 1);
    fuzz::PutBytes(&seed, Record(0, u"Cora Vane", 0));
    fuzz::PutBytes(&seed, Record(0, u"Cora Vane", 1));
    fuzz::PutBytes(&seed, fuzz::Bytes{1, 1, 7, 0, 3});
    fuzz::WriteSeed(dir, "same_names_damaged_order", seed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    GcAccountState *account = GcGetAccountState();
    ArrayClear(account->characters);
    ArrayClear(account->values);
    const u32 extra = reader.Number(2) & EXTRA_SLOTS_MASK;
    GcAccountValue value = {CHAR_SELECT_ACCOUNT_VALUE_SLOTS, (u16)extra};
    ArrayAdd(account->values, value);
    const u32 records = reader.Number(1);
    u32 live = 0;
    for (u32 i = 0; i < records; ++i) {
        const fuzz::Bytes bytes = reader.Take(sizeof(GcCharacterInfo));
        GcCharacterInfo info = {};
        if (!bytes.empty())
            memcpy(&info, bytes.data(), bytes.size());
        live += info.hidden ? 0 : 1;
        ArrayAdd(account->characters, info);
    }
    const fuzz::Bytes order = reader.Take(reader.Left());

    CArray<CharSelectEntry> list;
    u32 slots = 0;
    const u32 count = CharSelectBuildList(&list, &slots);
    FUZZ_CHECK(count == live);
    FUZZ_CHECK(slots == extra + CHAR_SELECT_BASE_SLOTS);
    FUZZ_CHECK(list.Count() == (count > slots ? count : slots));
    for (u32 i = 0; i < list.Count(); ++i)
        FUZZ_CHECK(list[i].info.hidden == 0);

    CArray<CharSelectEntry> byType;
    ArrayAssign(byType, list.m_data, list.Count());
    CharSelectSortList(&byType, CHAR_SELECT_SORT_TYPE, PvpOf);
    FUZZ_CHECK(byType.Count() == list.Count());

    CharSelectApplyOrder(&list, order.data(), (u32)order.size());
    std::set<i32> seen;
    u32 named = 0;
    while (named < list.Count() && list[named].info.characterName[0])
        ++named;
    for (u32 i = 0; i < list.Count(); ++i) {
        FUZZ_CHECK(list[i].index >= 0 && (u32)list[i].index < list.Count());
        FUZZ_CHECK(seen.insert(list[i].index).second);
    }
    // Sorted by the order, the characters come first.
    CArray<CharSelectEntry> sorted;
    ArrayAssign(sorted, list.m_data, list.Count());
    CharSelectSortByOrder(&sorted);
    for (u32 i = 0; i < sorted.Count(); ++i)
        FUZZ_CHECK((sorted[i].info.characterName[0] != 0) == (i < named));
    // Written back and read again, the order is taken in full and gives
    // every character the same index.
    std::vector<u8> written(CHAR_SELECT_ORDER_BYTES + 1);
    const u32 bytes = CharSelectOrderBytes(list, written.data(), (u32)written.size());
    std::vector<char16_t> text(CHAR_SELECT_ORDER_BYTES / 2 + 2);
    CharSelectOrderToText(written.data(), bytes, text.data(), (u32)text.size());
    std::vector<u8> read(CHAR_SELECT_ORDER_BYTES);
    const u32 back = CharSelectOrderFromText(text.data(), read.data(), (u32)read.size());
    if (named < CHAR_SELECT_ORDER_BYTES) {
        FUZZ_CHECK(back == bytes);
        CArray<CharSelectEntry> again;
        ArrayAssign(again, list.m_data, list.Count());
        FUZZ_CHECK(CharSelectApplyOrder(&again, read.data(), back));
        for (u32 i = 0; i < named; ++i)
            FUZZ_CHECK(again[i].index == list[i].index);
    }
    ArrayClear(account->characters);
    ArrayClear(account->values);
    return 0;
}
