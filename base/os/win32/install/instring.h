// The fifteen localized texts of installation and the install-folder choice,
// and the product folder name derived from the first of them. The
// application shell hands them over once through InInstallInit.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/user32.h"

enum : u32 {
    INSTR_PRODUCT = 0,         // product folder name, link names, captions
    INSTR_LOCATION = 1,        // "&Location"
    INSTR_FOLDERS = 2,         // "&Folders"
    INSTR_SELECT_FOLDER = 3,   // "Select installation folder"
    INSTR_INVALID_FOLDER = 4,  // "Invalid folder name"
    INSTR_CREATE_FAILED = 5,   // "Error: unable to create folder."
    INSTR_OK = 6,
    INSTR_CANCEL = 7,
    INSTR_DEFAULT_PARENT = 8,  // "C:\Program Files"
    INSTR_WEB_SITE = 9,        // name of the web-site links
    INSTR_SUPPORT_SITE = 10,   // name of the support links
    INSTR_WEB_SITE_URL = 11,
    INSTR_SUPPORT_SITE_URL = 12,
    INSTR_DISK_SPACE = 13,     // free-space message: required and available MB
    INSTR_UNINSTALLED = 14,    // "Uninstall Successful"
    INSTR_COUNT = 15,
};

// Keeps the table of string pointers (the texts are not copied) and makes
// the product folder name from string 0.
void InStrSetAll(const char *const strings[INSTR_COUNT]);

// The narrow (UTF-8) text; an empty text until InStrSetAll.
const char *InStrGet(u32 index);
// The text as UTF-16 into dest (chars characters); returns dest.
char16_t *InStrGetWide(u32 index, u32 chars, char16_t *dest);
// The product folder name: string 0 in UTF-16.
const char16_t *IInStrGetLocalizedGameName();

// For each of `count` pairs, the child of the dialog with the control id
// (the dialog itself for id 0) gets the text with the string index.
void InStrSetDialogTexts(HWND dialog, u32 count, const u32 *controlIds, const u32 *indices);
