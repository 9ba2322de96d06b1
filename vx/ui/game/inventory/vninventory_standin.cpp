// Stand-ins of the inventory and vendor interface (see vninventory_standin.h).
#include "vx/ui/game/inventory/vninventory_standin.h"

#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"

namespace {

// Orders two list items by name: each is asked by message to fill a local buffer, which is emptied
// first and terminated afterwards. The bag flag getter answers one constant.
void ReadName(FrameId item, char16_t (&name)[VN_NAME_CHARS]) {
    name[0] = 0;
    VnNameItemGetName get = {name, VN_NAME_CHARS};
    FrameSendMessage(item, VN_NAME_ITEM_MSG_GET_NAME, &get, nullptr);
    name[VN_NAME_CHARS - 1] = 0;
}

} // namespace

int VnAccountNameSort(FrameId a, FrameId b) {
    char16_t nameA[VN_NAME_CHARS], nameB[VN_NAME_CHARS];
    ReadName(a, nameA);
    ReadName(b, nameB);
    const u32 lengthA = StrLen(nameA), lengthB = StrLen(nameB);
    // "Ann" and "Anna" compare equal over three characters, so neither sorts after the other.
    return StrCmp(nameA, nameB, lengthA < lengthB ? lengthA : lengthB) > 0;
}

u32 VnBagSelectGetPrefFlag(u32) {
    return VN_PREF_FLAG_NONE;
}
