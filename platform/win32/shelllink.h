// Shell links, Internet shortcuts and the folders that receive an
// installation, in the stand-in platform layer.
//
// Links follow the XDG desktop-entry conventions: a shell link is a
// ".desktop" file of type Application that starts its target, an Internet
// shortcut one of type Link that opens its address. Both are written to a
// temporary name beside the file, flushed and renamed over it, with mode 0644
// (never writable by others). Desktop environments watch the folders, so no
// change notice is needed after writing. Test faults "ShellLinkWrite" and
// "ShellUrlWrite" fail the writes with ERROR_ACCESS_DENIED.
//
// Folders of an installation: the machine-wide ones lie below an install
// prefix, $VX_INSTALL_PREFIX when it holds an absolute path, else
// /usr/local; the user's follow XDG ($XDG_DATA_HOME or ~/.local/share,
// $XDG_DESKTOP_DIR or ~/Desktop):
//   CSIDL_PROGRAM_FILES      <prefix>/lib
//   CSIDL_COMMON_PROGRAMS    <prefix>/share/applications
//   CSIDL_PROGRAMS           <data home>/applications
//   CSIDL_DESKTOPDIRECTORY   <desktop>
// There is no machine-wide desktop, start menu or application-data folder
// for the Game Explorer and Media Center, so those ids fail. Every other id
// goes to SHGetSpecialFolderPathW (shellapi.h).
#pragma once

#include "platform/win32/ole.h"
#include "platform/win32/shellapi.h"
#include "platform/win32/wintypes.h"

constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
// The path is given without checking that the folder exists.
constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;

constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT HRESULT_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003);

// The folder into `path` (MAX_PATH characters, '\' separators). With
// CSIDL_FLAG_CREATE a missing folder is made with every missing parent; with
// CSIDL_FLAG_DONT_VERIFY its path is given whether or not it exists; with
// neither a missing folder fails. E_INVALIDARG for an id without a folder
// here, HRESULT_PATH_NOT_FOUND when the folder cannot be had. `owner`,
// `token` and `flags` are not used.
HRESULT SHGetFolderPathW(void *owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

// Writes a shell link to `target` with the arguments (null or empty for
// none) under the display name. S_OK, or E_FAIL with the last error set and
// nothing changed at `path`.
HRESULT ShellLinkWrite(LPCWSTR path, LPCWSTR name, LPCWSTR target, LPCWSTR arguments);
// Writes an Internet shortcut to the address (UTF-8) under the display name.
HRESULT ShellUrlWrite(LPCWSTR path, LPCWSTR name, LPCSTR url);
