// The cached texts of an item: its name for its quantity, its name for one
// and its description, composed once per change so that redraws read them.
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "vx/item/itemcli.h"

using ItemClient::CItem;

namespace {

void TextSet(char16_t **slot, const char16_t *text) {
    if (*slot)
        MEM_FREE(*slot);
    const u32 chars = StrLen(text) + 1;
    *slot = (char16_t *)MEM_ALLOC(chars * sizeof(char16_t), 0);
    MemCopy(*slot, text, chars * sizeof(char16_t));
}

} // namespace

// The item names' composer builds on these records and replaces this body;
// until it is in, both names are the server's base name and the description
// is empty.
void ItemComposeTexts(ItemCliContext *, CItem *item) {
    const char16_t *name = item->baseName ? item->baseName : u"";
    TextSet(&item->fullName, name);
    TextSet(&item->singleName, name);
    TextSet(&item->description, u"");
}
