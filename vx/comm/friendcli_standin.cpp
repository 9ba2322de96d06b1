// Stand-in of the friend list's ignore entries.
#include "vx/comm/friendcli_standin.h"

#include "base/rtl/array.h"
#include "base/rtl/str.h"

namespace {

// The ignored names, each followed by its terminator.
CArray<char16_t> s_ignored;

} // namespace

u32 FriendIsIgnored(const char16_t *name) {
    if (!name)
        return 0;
    for (u32 at = 0; at < s_ignored.Count(); at += StrLen(&s_ignored[at]) + 1) {
        if (!StrCmp(&s_ignored[at], name))
            return 1;
    }
    return 0;
}

void FriendStandinIgnore(const char16_t *name) {
    ArrayAddRange(s_ignored, name, StrLen(name) + 1);
}

void FriendStandinReset() {
    ArrayClear(s_ignored);
}
