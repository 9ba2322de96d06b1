// Text at the boundary with the operating system: conversion between UTF-16
// and the ANSI code page, system error texts, and the program's command line.
#pragma once

#include "base/rtl/types.h"

// Converts the whole terminated source into at most destChars bytes and
// returns the bytes written without the terminator. Text that does not fit
// is cut after the last whole character that fits with the terminator;
// destChars 0 writes nothing and returns 0.
u32 OsStrToAnsi(char *dest, const char16_t *source, u32 destChars);
// The same from the ANSI code page to UTF-16 (a surrogate pair is never cut).
u32 OsStrToWide(char16_t *dest, const char *source, u32 destChars);

// The system's text for an error code, line breaks turned into blanks, into
// dest (chars characters); empty when the system has no text for it.
void OsFormatError(u32 code, u32 chars, char16_t *dest);

// The program's command line, as the system gave it at start-up.
const char16_t *OsGetCommandLine();

// True on the Windows 9x family (the top bit of the version word).
bool OsIsWin9x();
