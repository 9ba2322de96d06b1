// Machine and user names of the stand-in platform layer. Narrow text is in
// the ANSI code page, UTF-8 here.
#pragma once

#include "platform/win32/wintypes.h"

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
constexpr DWORD UNLEN = 256;

constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

// The host's name up to its first dot, cut to MAX_COMPUTERNAME_LENGTH bytes
// (never inside a character). *size is the buffer size in characters; on
// success it becomes the length without the terminator. Too small a buffer
// fails with ERROR_BUFFER_OVERFLOW and the size needed, terminator included.
BOOL GetComputerNameA(LPSTR buffer, DWORD *size);

// The name of the effective user (the password database, else $USER or
// $LOGNAME). *size is the buffer size in characters; on success it becomes
// the length with the terminator. Too small a buffer fails with
// ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetUserNameA(LPSTR buffer, DWORD *size);
