// Machine and user names, processor and memory, version, locale and file
// version resources of the stand-in platform layer. Narrow text is in the
// ANSI code page, UTF-8 here.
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

// --- Processor and memory ---------------------------------------------------------

constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void *lpMinimumApplicationAddress;
    void *lpMaximumApplicationAddress;
    uintptr_t dwActiveProcessorMask;
    DWORD dwNumberOfProcessors; // processors online
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

void GetSystemInfo(SYSTEM_INFO *info);

// --- Operating-system version --------------------------------------------------------

// "ntdll.dll" is a stand-in module that exports RtlGetVersion, which reports
// the kernel's release (uname): "6.1.0-13-amd64" gives 6.1, build 0; a
// version word set for tests (PlatformVersionSet) takes its place. It takes
// this record (dwOSVersionInfoSize 284, or 276 for the record without its
// last five fields) and returns 0, or 0xC000000D for another size.
struct RTL_OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
// The type RtlGetVersion has and is called through once found by name.
typedef LONG (*RtlGetVersionProc)(RTL_OSVERSIONINFOEXW *info);

// --- Locale -----------------------------------------------------------------------

// The user's locale comes from the first of LC_ALL, LC_MESSAGES and LANG that
// is set and not empty ("ll_TT.codeset@modifier"); "C", "POSIX" or none
// stand for English (United States). The language gives the primary
// language id, the territory the sublanguage where the system tells regions
// apart (Chinese: CN 2, TW 1, HK 3, SG 4, MO 5, none or another 0; other
// languages SUBLANG_DEFAULT). A language the table lacks gives 0x0409.
typedef DWORD LCID;
typedef DWORD LCTYPE;
LCID GetUserDefaultLCID();

constexpr LCTYPE LOCALE_ICOUNTRY = 0x0005;

// Only LOCALE_ICOUNTRY is served (for any locale id, all mean the user's):
// the territory's international dialling code as decimal text, "1" for the
// United States, "2" for Canada, "0" for a territory not in the table.
// Returns the bytes written with the terminator; a size of 0 asks for the
// size needed. Too small a buffer fails with ERROR_INSUFFICIENT_BUFFER, other
// types with ERROR_INVALID_FLAGS.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int chars);

// --- File version resources ----------------------------------------------------------

// Files on this platform carry no version resources; a test can give a file
// name one (sysinfo_control.h), matched by its bare name without regard to
// case. The block holds a VS_FIXEDFILEINFO that VerQueryValueA finds under
// "\\".
struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// The block's size in bytes, 0 with ERROR_RESOURCE_TYPE_NOT_FOUND for a file
// without one. *handle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD *handle);
// Copies the block (at most `bytes`; too small for the fixed part fails with
// ERROR_INSUFFICIENT_BUFFER).
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD bytes, void *data);
// Only the root block "\\" is served.
BOOL VerQueryValueA(const void *block, LPCSTR subBlock, void **buffer, UINT *bytes);
