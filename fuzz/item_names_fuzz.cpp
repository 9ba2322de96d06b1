// The item name composer on server-chosen item data: any code list, type,
// data flags, quantity, value, price, level and request flags.
//
// Input: u8 type, u32 data flags, u16 quantity, u32 value, u32 price, u16
// request flags, u8 level, u16 base name text id, then the code words (u32
// each, at most 64 as the server sends).
//
// Properties: no composition asserts or reads outside a table; every output
// is null or valid coded text; the single name does not depend on the count;
// the gold text of any amount is valid. The same data as an item record
// (summary and details through the item table) answers every name and
// code-list query with valid text and in-range defaults.
#include <cstdint>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/item_records.h"
#include "vx/const/const.h"
#include "vx/item/itemquery.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemname.h"
#include "vx/item/itemtype.h"

namespace {

constexpr uint32_t MAX_CODES = 64;

bool ValidOrNull(const char16_t *coded) {
    if (!coded)
        return true;
    const char16_t *term = coded + TextCodedLength(coded) + 1;
    return CParser::Validate(coded, term, false) == term;
}

std::u16string Copy(const char16_t *coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, uint32_t type, uint32_t flags, uint32_t request,
                    std::initializer_list<uint32_t> codes) {
        fuzz::Bytes out;
        fuzz::PutNumber(&out, type, 1);
        fuzz::PutNumber(&out, flags, 4);
        fuzz::PutNumber(&out, 3, 2);
        fuzz::PutNumber(&out, 250, 4);
        fuzz::PutNumber(&out, 1500, 4);
        fuzz::PutNumber(&out, request, 2);
        fuzz::PutNumber(&out, 10, 1);
        fuzz::PutNumber(&out, 9000, 2);
        for (uint32_t code : codes)
            fuzz::PutNumber(&out, code, 4);
        fuzz::WriteSeed(dir, name, out);
    };
    const uint32_t end = ITEM_CODE_GROUP_END;
    seed("requirement", 2, 0x1, 0x7FF, {ItemCodeMake(1, 9, 0), ItemCodeMake(528, 15, 0, end)});
    seed("damage", 2, 0x1, 0xFF,
         {ItemCodeMake(633, 9, 0), ItemCodeMake(595, 4, 0), ItemCodeMake(587, 0, 2, end),
          ItemCodeMake(634, 7, 15, end)});
    seed("upgrades", 8, 0x4000000, 0x1FF,
         {ItemCodeMake(595, 1, 0x200), ItemCodeMake(577, 3, 1, end), ItemCodeMake(603, 0, 2, end),
          ItemCodeMake(600, 1, 0), ItemCodeMake(601, 2, 0, end)});
    seed("groups", 0, 0x10000010, 0x7FF,
         {ItemCodeMake(634, 5, 9), ItemCodeMake(636, 0, 3), ItemCodeMake(620, 4, 0, end),
          ItemCodeMake(589, 0, 1, end), ItemCodeMake(8, 0, 3), ItemCodeMake(595, 5, 0),
          ItemCodeMake(546, 0, 10, end)});
    seed("out_of_range", 46, 0xFFFFFFFF, 0xFFFF,
         {ItemCodeMake(1, 0, 1023), ItemCodeMake(589, 0, 14), ItemCodeMake(632, 0xFF, 0x3FF),
          ItemCodeMake(603, 0, 46), ItemCodeMake(638, 0xFF, 0x3FF), ITEM_CODE_TERMINATOR});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    ItemTypeTableFill();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint32_t type = in.Byte();
    const uint32_t dataFlags = in.Number(4);
    const uint32_t quantity = in.Number(2);
    const uint32_t value = in.Number(4);
    const uint32_t price = in.Number(4);
    const uint32_t request = in.Number(2);
    const uint32_t level = in.Byte() % 21;
    const uint32_t baseText = in.Number(2);
    std::vector<uint32_t> codes;
    while (in.Left() >= 4 && codes.size() < MAX_CODES)
        codes.push_back(in.Number(4));

    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    CItemName composerRecord;
    CItemName *composer = &composerRecord;
    const char16_t *full = nullptr, *single = nullptr, *description = nullptr;
    composer->Compose(TextEncodeId(baseText), quantity, type, level, request, dataFlags, value, price,
                      (uint32_t)codes.size(), codes.data(), &full, &single, &description);
    FUZZ_CHECK(ValidOrNull(full) && ValidOrNull(single) && ValidOrNull(description));
    FUZZ_CHECK(single != nullptr && full != nullptr);
    const std::u16string firstSingle = Copy(single);
    // The same item counted otherwise: only the full name may differ.
    if (type != 20) {
        composer->Compose(TextEncodeId(baseText), quantity + 7, type, level, request & ~0x88u, dataFlags, value, price,
                          (uint32_t)codes.size(), codes.data(), nullptr, &single, nullptr);
        FUZZ_CHECK(ValidOrNull(single));
        if (!(request & 0x8))
            FUZZ_CHECK(Copy(single) == firstSingle);
    }
    // An empty base name: no names, never a crash.
    composer->Compose(u"", quantity, type, level, request, dataFlags, value, price, (uint32_t)codes.size(),
                      codes.data(), &full, &single, &description);
    FUZZ_CHECK(full == nullptr && single == nullptr && ValidOrNull(description));
    FUZZ_CHECK(ValidOrNull(ItemCliFormatGold(value, price & 1)));

    // The item as the client holds it, and its queries.
    constexpr uint32_t ITEM = 77;
    ItemCliContext *items = item_test::Context();
    uint32_t existed = 0;
    items->itemTable.SetSummary(items, ITEM, 1000, (uint8_t)type, 0, 0, 0, 0, dataFlags, value, &existed);
    items->itemTable.SetPrice(items, ITEM, price);
    // The item table takes the list as the server must send it: without a
    // closing terminator (the table appends its own).
    uint32_t sent = (uint32_t)codes.size();
    while (sent && codes[sent - 1] == ITEM_CODE_TERMINATOR)
        --sent;
    items->itemTable.SetDetail(items, ITEM, value, quantity, TextEncodeId(baseText), sent, codes.data());
    FUZZ_CHECK(ValidOrNull(ItemCliGetName(ITEM, request, quantity & 7)));
    const char16_t *name = nullptr, *text = nullptr;
    ItemCliGetTexts(ITEM, request, quantity & 3, level, &name, &text);
    FUZZ_CHECK(ValidOrNull(name) && ValidOrNull(text));
    FUZZ_CHECK(ValidOrNull(ItemCliGetDescription(ITEM, request, level)));
    uint32_t components = 0;
    ItemCliGetColor(ITEM, &components);
    FUZZ_CHECK(ItemCliGetPvpItemIndex(ITEM) < ITEM_PVP_ITEM_COUNT);
    ItemCliGetUpgradeItemType(ITEM);
    ItemCliIsEquippable(ITEM);
    ItemCliCanApplyUpgrade(ITEM, ITEM);
    ItemCliReset();
    TextBufferReleaseAll();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
