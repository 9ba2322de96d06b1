// Input-method hooks of the input layer, as they behave with no input method.
#include "base/os/win32/osime_seam.h"

#include "base/os/win32/exe/errdump/ederror.h"

i32 OsImeFilterMessage(OsRawMsg *msg) {
    return 0;
}

i32 OsImeTranslate(const OsRawMsg &msg, OsMsg *osMsg) {
    return 0;
}

i32 OsImePostedMsg(const OsRawMsg &msg, OsMsg *osMsg) {
    ASSERT(osMsg);
    return 0;
}

BOOL OsImeGetMessage(MSG *msg, i32 *taken) {
    *taken = 0;
    return GetMessageA(msg, nullptr, 0, 0) > 0 ? TRUE : FALSE;
}

void OsImeOnSetFocus(HWND window) {}

void OsImeOnKillFocus(HWND window) {}

bool OsImeIsTextServicesMode() {
    return false;
}

BOOL OsTsfPeekMessage(MSG *msg) {
    return FALSE;
}
