// Starting a document or program through the shell with UTF-16 text. On the
// Windows 9x family the text would be converted to the ANSI code page for
// the A form of the call; this platform is never of that family, so the
// UTF-16 form is always used.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/shellexec.h"

// The record carries UTF-16 text; callers must set it.
constexpr DWORD IN_SEE_MASK_UNICODE = 0x00004000;

// ShellExecuteExW with the record; needs a verb and IN_SEE_MASK_UNICODE.
BOOL InAnsiShellExecuteEx(SHELLEXECUTEINFOW *cmd);
