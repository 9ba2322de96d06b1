// Registry access with UTF-16 names and text. Keys are the system's key
// handles; a null key means "none" and makes every call a harmless no-op with
// an empty or failed result. Failures give empty or null results and no
// message.
//
// On the Windows 9x family the calls would convert names and text to the
// ANSI code page and create keys under HKEY_LOCAL_MACHINE only; this platform
// is never of that family, so they always use the UTF-16 calls.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/registry.h"

// The key, or null when it cannot be opened.
HKEY OsRegOpenKey(HKEY key, const char16_t *keyName, REGSAM access);
// Opens the key, making it and every missing parent first; null on failure.
HKEY OsRegCreateKey(HKEY key, const char16_t *keyName, REGSAM access);
void OsRegCloseKey(HKEY key);

// Reads a REG_SZ value into `chars` characters, always terminated (a longer
// text is cut); empty when the value is missing, of another type, or the key
// is null.
void OsRegGetString(HKEY key, const char16_t *value, u32 chars, char16_t *string);
// True with the value when it exists as REG_DWORD, else false with 0; a null
// key gives false and leaves *result alone.
bool OsRegGetDword(HKEY key, const char16_t *value, u32 *result);
// Stores the text as REG_SZ with its terminator.
void OsRegSetString(HKEY key, const char16_t *value, const char16_t *string);
void OsRegSetDword(HKEY key, const char16_t *value, u32 data);
// Deletes a subkey that has no subkeys of its own.
void OsRegDeleteKey(HKEY key, const char16_t *keyName);
void OsRegDeleteValue(HKEY key, const char16_t *value);

// Reads the string from "Software\<programName>" under HKEY_LOCAL_MACHINE or,
// when that key cannot be opened, under HKEY_CURRENT_USER; empty when neither
// opens.
void OsRegGetProgramString(const char16_t *programName, const char16_t *valueName, char16_t *dest,
                           u32 chars);
