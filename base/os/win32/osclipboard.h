// UTF-16 text on the system clipboard.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Copies at most maxChars - 1 characters of the clipboard's text into the
// empty array and always appends a terminating 0 (an empty or unavailable
// clipboard gives an empty text). Returns the array's text.
const char16_t *OsClipboardGetText(u32 maxChars, CArray<char16_t> *text);
// Replaces the clipboard's contents with the text; nothing when the clipboard
// cannot be opened.
void OsClipboardSetText(const char16_t *text);
