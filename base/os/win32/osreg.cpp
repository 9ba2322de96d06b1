// Registry access with UTF-16 names and text.
#include "base/os/win32/osreg.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

// The store reports a damaged store file; it goes into the log.
void OsRegStoreNotice(const char *text) {
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands.
    LogMsg(2, "%s", text);
}

// Ties the store's notice callback to the life of one static object: set when it is constructed,
// cleared when it is destroyed, so the store keeps no pointer to the function after that.
struct OsRegNoticeInstaller {
    OsRegNoticeInstaller() { RegStoreSetNoticeProc(OsRegStoreNotice); }
    ~OsRegNoticeInstaller() { RegStoreSetNoticeProc(nullptr); }
};

// The init priority places this among the operating-system layer's static objects, so notices
// raised by initialisers that run later already reach the log.
OsRegNoticeInstaller s_noticeInstaller VX_INIT_PRIORITY(VX_INIT_OS);

} // namespace

// The caller owns the returned handle and gives it back through OsRegCloseKey. The system's error
// code is dropped, so a missing key and a refused access look the same.
HKEY OsRegOpenKey(HKEY key, const char16_t *keyName, REGSAM access) {
    ASSERT(key);
    ASSERT(keyName);
    HKEY result = nullptr;
    if (RegOpenKeyExW(key, keyName, 0, access, &result) != ERROR_SUCCESS)
        return nullptr;
    return result;
}

HKEY OsRegCreateKey(HKEY key, const char16_t *keyName, REGSAM access) {
    ASSERT(key);
    ASSERT(keyName);
    HKEY result = nullptr;
    // Non-volatile keys outlive a restart. The disposition pointer is null, so a caller cannot
    // tell a new key from one that was already there.
    if (RegCreateKeyExW(key, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &result,
                        nullptr) != ERROR_SUCCESS)
        return nullptr;
    return result;
}

// Null is accepted, so the result of a failed open can be passed here without a test.
void OsRegCloseKey(HKEY key) {
    if (key)
        RegCloseKey(key);
}

void OsRegGetString(HKEY key, const char16_t *value, u32 chars, char16_t *string) {
    ASSERT(value);
    ASSERT(chars);
    ASSERT(string);
    string[0] = 0;
    if (!key)
        return;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    // The first query has no buffer and only asks for type and size. REG_EXPAND_SZ is refused like
    // every other type but REG_SZ.
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return;
    u32 stored = bytes / sizeof(char16_t);
    // The size counts a stored terminator. With chars 4, "abc" stored with its terminator is 8
    // bytes, so stored is 4 and the long path below is taken; it still gives "abc" in full.
    if (stored < chars) {
        // Fits with room for a terminator the value may lack.
        if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE *>(string),
                             &bytes) != ERROR_SUCCESS ||
            type != REG_SZ) {
            // The value can change between the two queries. A failed read may leave part of the
            // text behind, so the result is emptied again.
            string[0] = 0;
            return;
        }
        string[bytes / sizeof(char16_t)] = 0;
        return;
    }
    // Longer than the buffer: read it whole and keep the part that fits.
    char16_t *whole = static_cast<char16_t *>(MEM_ALLOC(bytes + sizeof(char16_t), 0));
    DWORD wholeBytes = bytes;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE *>(whole),
                         &wholeBytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
        u32 copy = wholeBytes / sizeof(char16_t);
        // One character is kept back for the terminator: chars 4 and a text of 10 characters
        // copies 3 and writes the 0 at index 3.
        if (copy > chars - 1)
            copy = chars - 1;
        memcpy(string, whole, copy * sizeof(char16_t));
        string[copy] = 0;
    }
    MEM_FREE(whole);
}

bool OsRegGetDword(HKEY key, const char16_t *value, u32 *result) {
    ASSERT(value);
    ASSERT(result);
    if (!key)
        return false;
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD bytes = sizeof(data);
    // The size is checked as well as the type, since the registry does not force a REG_DWORD value
    // to hold four bytes.
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE *>(&data), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof(data)) {
        *result = 0;
        return false;
    }
    *result = data;
    return true;
}

void OsRegSetString(HKEY key, const char16_t *value, const char16_t *string) {
    ASSERT(value);
    ASSERT(string);
    if (!key)
        return;
    // The size is in bytes and includes the terminator: "ab" is stored as 6 bytes.
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE *>(string),
                   (StrLen(string) + 1) * sizeof(char16_t));
}

void OsRegSetDword(HKEY key, const char16_t *value, u32 data) {
    ASSERT(value);
    if (!key)
        return;
    DWORD stored = data;
    RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&stored),
                   sizeof(stored));
}

void OsRegDeleteKey(HKEY key, const char16_t *keyName) {
    ASSERT(keyName);
    if (key)
        RegDeleteKeyW(key, keyName);
}

void OsRegDeleteValue(HKEY key, const char16_t *value) {
    ASSERT(value);
    if (key)
        RegDeleteValueW(key, value);
}

void OsRegGetProgramString(const char16_t *programName, const char16_t *valueName, char16_t *dest,
                           u32 chars) {
    ASSERT(programName);
    ASSERT(valueName);
    ASSERT(dest);
    ASSERT(chars);
    dest[0] = 0;
    static const char16_t PREFIX[] = u"Software\\";
    // arrsize(PREFIX) is 10, the nine characters and the terminator, so a program name of 4
    // characters needs 14 and no further 1 is added.
    u32 keyChars = arrsize(PREFIX) + StrLen(programName);
    char16_t *keyName = static_cast<char16_t *>(MEM_ALLOC(keyChars * sizeof(char16_t), 0));
    StrPrintf(keyName, keyChars, u"%s%s", PREFIX, programName);
    HKEY key = OsRegOpenKey(HKEY_LOCAL_MACHINE, keyName, KEY_READ);
    // The choice is made by key, not by value: when the machine key opens but lacks the value,
    // dest stays empty and the user's key is not looked at.
    if (!key)
        key = OsRegOpenKey(HKEY_CURRENT_USER, keyName, KEY_READ);
    MEM_FREE(keyName);
    if (!key)
        return;
    OsRegGetString(key, valueName, chars, dest);
    OsRegCloseKey(key);
}
