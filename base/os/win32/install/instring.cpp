// The localized install texts.
#include "base/os/win32/install/instring.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ospath.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/str.h"

namespace {

// Serves the install texts from a table of borrowed pointers. InStrSetAll fills it; the narrow and
// wide getters and the dialog helper read it through InStrGet, so the strings must outlive their
// use here.
const char *s_installStrings[INSTR_COUNT];
char16_t s_gameName[PATH_MAX_CHARS];

// The dialog's child with the control id, or null.
HWND InStrFindControl(HWND dialog, u32 controlId) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((u32)GetWindowLongPtrW(child, GWLP_ID) == controlId)
            return child;
    }
    return nullptr;
}

} // namespace

void InStrSetAll(const char *const strings[INSTR_COUNT]) {
    for (u32 index = 0; index < INSTR_COUNT; ++index)
        s_installStrings[index] = strings[index];
    // The table is filled first because the product name is read back through InStrGet.
    OsStrToWide(s_gameName, InStrGet(INSTR_PRODUCT), arrsize(s_gameName));
}

const char *InStrGet(u32 index) {
    ASSERT(index < arrsize(s_installStrings));
    const char *text = s_installStrings[index];
    // A null entry reads as an empty text, so callers need no null check.
    return text ? text : "";
}

char16_t *InStrGetWide(u32 index, u32 chars, char16_t *dest) {
    OsStrToWide(dest, InStrGet(index), chars);
    return dest;
}

const char16_t *IInStrGetLocalizedGameName() {
    return s_gameName;
}

void InStrSetDialogTexts(HWND dialog, u32 count, const u32 *controlIds, const u32 *indices) {
    for (u32 pair = 0; pair < count; ++pair) {
        HWND control = controlIds[pair] ? InStrFindControl(dialog, controlIds[pair]) : dialog;
        // A control id that the dialog lacks is skipped.
        if (control)
            SetWindowTextA(control, InStrGet(indices[pair]));
    }
}
