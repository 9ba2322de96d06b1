// Text profiles: sectioned key/value settings read from INI-like UTF-16
// files and written back in a canonical form.
//
//   ; comment
//   [Section]
//   Key = first, second, "third, with a comma"
//
// Sections and keys are named without regard to case and keep the order in
// which they were first seen. A key holds a list of values, value n being
// its n-th comma-separated entry. Text before the first section header
// belongs to the section named "".
//
// Files added to a profile are opened at once but parsed only when the
// profile is next used, in the order they were added; a later file overrides
// an earlier one value by value. Lookups never fail: a missing section, key
// or value gives the caller's default.
//
// Profiles and enumerators are released with HandleRelease; an enumerator
// keeps its profile alive. A profile is used by one thread at a time.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/types.h"

HANDLE_DECLARE(HProfile);
HANDLE_DECLARE(HProfSectionEnum);
HANDLE_DECLARE(HProfKeyEnum);

HProfile ProfileCreate();

// Opens the file for reading and queues it for parsing; false when it cannot
// be opened. The contents may be UTF-16 of either byte order with a
// byte-order mark, or 8-bit text.
bool ProfileAddFile(HProfile profile, const char16_t *path);

// Parses UTF-16 text that starts with the byte-order mark 0xFEFF into the
// profile now, after any queued files; `chars` counts the mark, and the text
// also ends at a 0 character. Text without the mark adds nothing.
void ProfileAddText(HProfile profile, const char16_t *text, u32 chars);

// Value `index` of the key, or `def` when it is missing or empty. The text
// stays valid until the value is changed or the profile is released.
const char16_t *ProfileGetString(HProfile profile, const char16_t *section, const char16_t *key,
                                 const char16_t *def, u32 index);
// The value as a number (decimal, 0x hexadecimal or 0 octal for the integer
// forms); `def` when it is missing, empty or not a number. Both problems of
// a present value are logged.
i32 ProfileGetInt(HProfile profile, const char16_t *section, const char16_t *key, i32 def, u32 index);
u32 ProfileGetUnsigned(HProfile profile, const char16_t *section, const char16_t *key, u32 def, u32 index);
float ProfileGetFloat(HProfile profile, const char16_t *section, const char16_t *key, float def, u32 index);

// Stores a copy of `value` as value `index` of the key, creating the section
// and key as needed; values below the index that were never set stay empty.
void ProfileSetString(HProfile profile, const char16_t *section, const char16_t *key, const char16_t *value,
                      u32 index);
void ProfileSetUnsigned(HProfile profile, const char16_t *section, const char16_t *key, u32 value, u32 index);

// Writes the whole profile as a UTF-16 file that parses back to the same
// sections, keys and values; values that need it are quoted (a quote inside
// quotes is doubled), and so is an empty last value (""). False, with the old file left as it was, when the file
// cannot be written or the profile holds what the format cannot express: a
// carriage return in a value, or a name the parser would read differently
// (a section name with "]" or a line break; a key name with "=", a line
// break, a leading "[" or ";", blanks at either end, or a ";" after a blank).
bool ProfileSave(HProfile prof, const char16_t *path);

// Section names in the order of their creation, then null.
HProfSectionEnum ProfileSectionEnumCreate(HProfile prof);
const char16_t *ProfileSectionEnumNext(HProfSectionEnum enumerator);

// Key names of one section in the order of their creation, then null; none
// when the section does not exist.
HProfKeyEnum ProfileKeyEnumCreate(HProfile prof, const char16_t *sectionStr);
const char16_t *ProfileKeyEnumNext(HProfKeyEnum enumerator);
