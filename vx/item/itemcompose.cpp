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

// Composed with every cached request flag; a text the composer cannot make
// (no valid base name, no description lines) is stored empty.
void ItemComposeTexts(ItemCliContext *context, CItem *item) {
    const char16_t *full = nullptr, *single = nullptr, *description = nullptr;
    context->nameComposer.Compose(item->baseName, item->quantity, item->data.type, 0, ITEM_NAME_REQ_ALL_CACHED,
                                  item->data.dataFlags, item->data.value, item->price, item->codeCount, item->codes,
                                  &full, &single, &description);
    TextSet(&item->fullName, full ? full : u"");
    TextSet(&item->singleName, single ? single : u"");
    TextSet(&item->description, description ? description : u"");
}
