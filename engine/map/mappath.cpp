// The dependency list of a map chunk (see mappath.h).
#include "engine/map/mappath.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grmatfile.h"

namespace {

// MapPathRead checks the header, then collects one name at a time and appends it to the caller's
// array; MapPathWrite turns such a multi-string back into a chunk body under the current
// signature. Both hold names to the limits of PathValid, the reader by refusing the chunk, the
// writer by an assert. Neither keeps state between calls.
constexpr u32 PATH_HEADER_BYTES = 5;

bool PathValid(u32 chars) {
    return chars >= 1 && chars <= MAP_PATH_MAX_CHARS;
}

} // namespace

u32 MapPathRead(u32 bytes, const void *data, CArray<char16_t> *names) {
    ASSERT(names);
    if (bytes < PATH_HEADER_BYTES || !data) {
        LogMsg(2, "MapPath: Invalid size");
        return 0;
    }
    const u8 *at = (const u8 *)data;
    u32 signature;
    memcpy(&signature, at, 4);
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(2, "MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE, signature);
        return 0;
    }
    if (at[4] != MAP_PATH_VERSION) {
        LogMsg(2, "MapPath: Invalid version (found %u, expected %u)", (u32)at[4], MAP_PATH_VERSION);
        return 0;
    }
    // Characters are read one by one: the chunk lies unaligned in the file.
    const u32 chars = (bytes - PATH_HEADER_BYTES) / 2;
    // Marks where this call's names begin, so a refusal takes back these and keeps what the caller
    // had.
    const u32 start = names->Count();
    u32 index = 0;
    while (index < chars) {
        const u32 first = index;
        CArray<char16_t> name(64);
        bool terminated = false;
        for (; index < chars; ++index) {
            char16_t c;
            memcpy(&c, at + PATH_HEADER_BYTES + 2 * index, 2);
            if (!c) {
                terminated = true;
                ++index;
                break;
            }
            ArrayAdd(name, c);
        }
        // A trailing run without its terminating 0 ends the list.
        if (!terminated)
            break;
        // The index already stands past the 0: two characters from 0 leave it at 3, and 3 - 1 - 0
        // = 2. An empty name has length 0 and refuses the chunk.
        if (!PathValid(index - 1 - first)) {
            ArrayAdd(name, u'\0');
            char16_t *display = FileGetDisplayName(name.m_data);
            LogMsg(2, u"MapPath: Invalid filename '%s'", display);
            MEM_FREE(display);
            ArrayTruncate(*names, start);
            return 0;
        }
        ArrayAddRange(*names, name.m_data, name.Count());
        ArrayAdd(*names, u'\0');
    }
    return 1;
}

void MapPathWrite(const char16_t *names, CArray<u8> *buffer) {
    ASSERT(names);
    ASSERT(buffer);
    const u32 signature = MAP_PATH_SIGNATURE;
    ArrayAddRange(*buffer, (const u8 *)&signature, 4);
    ArrayAdd(*buffer, (u8)MAP_PATH_VERSION);
    // Stops at the empty name that closes the multi-string; that closing 0 is not written.
    for (const char16_t *name = names; *name; name += StrLen(name) + 1) {
        const u32 chars = StrLen(name);
        const bool pathValid = PathValid(chars);
        ASSERT(pathValid);
        ArrayAddRange(*buffer, (const u8 *)name, 2 * (chars + 1));
    }
}
