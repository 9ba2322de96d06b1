// Thin wrappers over the system's file, directory, folder and window-text
// calls, taking UTF-16 text. On the Windows 9x family they would call the ANSI forms with
// converted text; this platform is never of that family, so each wrapper
// calls the UTF-16 form and returns what it returns.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/module.h"
#include "platform/win32/user32.h"

BOOL OsAnsiCreateDirectory(const char16_t *path, LPSECURITY_ATTRIBUTES attributes);
HANDLE OsAnsiCreateFile(const char16_t *name, DWORD access, DWORD shareMode,
                        LPSECURITY_ATTRIBUTES attributes, DWORD disposition, DWORD flags,
                        HANDLE templateFile);
BOOL OsAnsiRemoveDirectory(const char16_t *path);
BOOL OsAnsiDeleteFile(const char16_t *path);
HANDLE OsAnsiFindFirstFile(const char16_t *pattern, WIN32_FIND_DATAW *data);
BOOL OsAnsiFindNextFile(HANDLE find, WIN32_FIND_DATAW *data);
DWORD OsAnsiGetFileAttributes(const char16_t *path);
BOOL OsAnsiSetFileAttributes(const char16_t *path, DWORD attributes);
DWORD OsAnsiGetTempPath(DWORD chars, char16_t *dest);
BOOL OsAnsiMoveFile(const char16_t *existingName, const char16_t *newName);
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH as MoveFileExW.
BOOL OsAnsiMoveFileEx(const char16_t *existingName, const char16_t *newName, DWORD flags);
BOOL OsAnsiSetCurrentDirectory(const char16_t *dir);
// The window's text into chars characters, always terminated; returns as
// GetWindowTextW.
int OsAnsiGetWindowText(HWND window, char16_t *dest, u32 chars);
BOOL OsAnsiSetWindowText(HWND window, const char16_t *text);

// The current directory; returns as GetCurrentDirectoryW.
DWORD GetDir(DWORD chars, char16_t *dest);
// The full path; returns as GetFullPathNameW.
DWORD GetFullPathName(const char16_t *path, DWORD chars, char16_t *dest, char16_t **filePart);
// The module's file (the program for a null module); returns as
// GetModuleFileNameW.
DWORD GetModuleName(HMODULE module, char16_t *dest, DWORD chars);
// The user's Documents folder, created when missing, into at least MAX_PATH
// characters: its length, or 0 with dest empty when it cannot be had.
DWORD GetPersonalDir(char16_t *dest, DWORD chars);

// Free bytes for the caller on the disk that holds the path: the smaller of
// the caller's quota and the disk's free space; 0 when it cannot be had.
u64 OsAnsiGetDiskFreeSpace(const char16_t *path);
