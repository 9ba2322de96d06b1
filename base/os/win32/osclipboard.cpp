// UTF-16 text on the system clipboard.
#include "base/os/win32/osclipboard.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "platform/win32/clipboard.h"

#include <cstring>

// Copies text between the program and the system clipboard, holding the clipboard open only within
// each call. Reading locks the clipboard's own block and copies out of it before unlocking;
// writing fills a movable block and hands it over. The two functions share no state.
const char16_t *OsClipboardGetText(u32 maxChars, CArray<char16_t> *text) {
    ASSERT(maxChars);
    ASSERT(text);
    ASSERT(!text->Count());
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) && OpenClipboard(NULL)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const char16_t *source = (const char16_t *)GlobalLock(data)) {
                // The block's size bounds the text even when it lacks a terminator.
                u32 limit = (u32)(GlobalSize(data) / sizeof(char16_t));
                u32 chars = 0;
                // One place is kept for the terminator: with maxChars 4, "hello" gives "hel".
                while (chars < limit && chars + 1 < maxChars && source[chars])
                    ++chars;
                ArrayAddRange(*text, source, chars);
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    ArrayAdd(*text, (char16_t)0);
    return &(*text)[0];
}

void OsClipboardSetText(const char16_t *text) {
    ASSERT(text);
    if (!OpenClipboard(NULL))
        return;
    EmptyClipboard();
    u32 bytes = StrBytes(text);
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes)) {
        if (void *dest = GlobalLock(block)) {
            memcpy(dest, text, bytes);
            GlobalUnlock(block);
            // On success the system owns the block and it must not be freed here; on refusal it is
            // still ours.
            if (!SetClipboardData(CF_UNICODETEXT, block))
                GlobalFree(block);
        } else {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}
