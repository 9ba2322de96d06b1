// Code-page conversion and system message texts of the stand-in platform
// layer.
//
// The ANSI code page of this platform is UTF-8: CP_ACP, CP_OEMCP,
// CP_THREAD_ACP and CP_UTF8 all convert between UTF-16 and UTF-8. Surrogate
// pairs become one four-byte sequence and back; invalid input (a lone
// surrogate, a malformed UTF-8 sequence) becomes U+FFFD, or fails with
// ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS /
// MB_ERR_INVALID_CHARS. Other code pages fail with ERROR_INVALID_PARAMETER.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/win32/wintypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// The code page that CP_ACP stands for.
UINT GetACP();

// A source length of -1 means a terminated source, whose terminator is
// converted too. A destination size of 0 asks for the size needed. Output
// that does not fit fails with ERROR_INSUFFICIENT_BUFFER after the whole
// characters that fit have been written. `defaultChar` and `usedDefault`
// must be null for UTF-8, as on Windows.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceChars, LPSTR dest,
                        int destBytes, LPCSTR defaultChar, BOOL *usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR dest,
                        int destChars);

// --- Message texts -------------------------------------------------------------

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0xFF;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD MAKELANGID(WORD primary, WORD sub) {
    return static_cast<WORD>((sub << 10) | primary);
}

// Only FORMAT_MESSAGE_FROM_SYSTEM is served: the text of a system error code,
// ending in "\r\n" as the system's texts do, without inserts (the line-width
// bits and the arguments are ignored). Returns the characters written without
// the terminator; 0 with ERROR_MR_MID_NOT_FOUND for a code without a text,
// ERROR_INSUFFICIENT_BUFFER when the text does not fit, ERROR_NOT_SUPPORTED
// for the other sources and for an allocated buffer.
DWORD FormatMessageA(DWORD flags, const void *source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list *arguments);

// UTF-8 copy of a terminated UTF-16 text, empty for null: for the stand-ins
// that hand names and paths to POSIX.
std::string PlatformUtf8(LPCWSTR text);
