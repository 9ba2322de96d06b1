// Stand-in of the chat client's posted lines.
#include "vx/comm/commcli_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"

namespace {

u32 s_posted;
u32 s_lastChannel;
CArray<char16_t> s_lastText;

} // namespace

void CommCliPostMessage(u32 channel, const char16_t *codedText) {
    ASSERT(codedText);
    ++s_posted;
    s_lastChannel = channel;
    // The + 1 keeps the terminator, so the saved array can be read as a string.
    ArrayAssign(s_lastText, codedText, StrLen(codedText) + 1);
}

// Drops only the text; the posted count and the last channel stay, unlike in CommCliStandinReset.
void CommCliReleaseTexts() {
    ArrayClear(s_lastText);
}

u32 CommCliStandinGetPostedCount() {
    return s_posted;
}

u32 CommCliStandinGetLast(CArray<char16_t> *codedText) {
    // Before the first post the copied text is an empty array, without even a terminator.
    ArrayCopyExact(*codedText, s_lastText);
    return s_lastChannel;
}

void CommCliStandinReset() {
    s_posted = 0;
    s_lastChannel = 0;
    ArrayClear(s_lastText);
}
