// Starting documents and web pages through the shell: a ShellExecuteExW of
// the stand-in platform layer.
//
// Only the verb "open" of a file or address without parameters is served; a
// file named by an absolute path ('\' or '/' first) is opened by its host
// path.
// With a display (DISPLAY or WAYLAND_DISPLAY set) it starts "xdg-open" with
// the address as its single argument through posix_spawnp, never through a
// command interpreter, and does not wait for it. Without a display, or while
// recording is switched on (ShellExecRecordOnly or VX_SHELL_RECORD=1 in the
// environment), nothing is started and the address is only recorded, so that
// tests and headless runs can see what would have been opened.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/wintypes.h"

constexpr DWORD SEE_MASK_DEFAULT = 0x0;
constexpr DWORD SEE_MASK_NOASYNC = 0x100;
constexpr DWORD SEE_MASK_FLAG_NO_UI = 0x400;

constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    DWORD fMask;
    void *hwnd;
    LPCWSTR lpVerb;       // null or "open"
    LPCWSTR lpFile;       // the document or address
    LPCWSTR lpParameters; // must be null or empty
    LPCWSTR lpDirectory;  // not used
    int nShow;            // show command (SW_SHOWDEFAULT); left to the opened program
    void *hInstApp; // set to a value above 32 on success, as on Windows
};

// FALSE with the last error set when the request is not served (another verb,
// parameters, no file: ERROR_NOT_SUPPORTED or ERROR_INVALID_PARAMETER) or the
// launcher could not be started (ERROR_NO_ASSOCIATION).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW *info);

// --- Test controls -------------------------------------------------------------

// Records instead of launching, whatever the environment says.
void ShellExecRecordOnly(bool on);
// The addresses recorded so far (UTF-8), oldest first, and forgetting them.
uint32_t ShellExecRecordCount();
std::string ShellExecRecordGet(uint32_t index);
void ShellExecRecordClear();
