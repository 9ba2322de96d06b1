// Starting processes in the stand-in platform layer: CreateProcessW and
// CreateProcessA over posix_spawn, and WinExec on top of them. No command
// interpreter is ever involved: the command line is split into the host's
// argument vector by the rules a Windows program's start-up code applies
// (the program name ends at its closing quote or the first separator; in the
// arguments blanks, tabs, line ends and 0x1A separate outside quotes, and 2n
// backslashes before a quote give n backslashes and a quoting quote, 2n+1
// give n and a literal quote), which is the inverse of how GetCommandLineW
// joins them and the rule the program's own command-line parser reads by.
//
// The program is the application name when one is given, else the first
// argument. A name with a separator ('\' or '/', turned into '/') is used as
// it is; a bare name is searched in PATH. The A forms take UTF-8.
//
// Process handles can be waited on (signalled when the process has ended),
// and GetExitCodeProcess reports STILL_ACTIVE or the exit status (a process
// ended by a signal gives 0x80000000 plus the signal number). The thread
// handle stands for the process's first thread and is signalled with it.
// A child whose handles are all closed before it ends is not waited for.
#pragma once

#include "platform/win32/kernel.h"
#include "platform/win32/user32.h"
#include "platform/win32/wintypes.h"

#include <string>
#include <vector>

constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE *lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE *lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

// Starts a program. Served: no creation flags but CREATE_NO_WINDOW (there
// is no console to hide; anything else fails with ERROR_NOT_SUPPORTED), a
// null environment (the current one is passed on), a null or existing
// current directory. Handles are never inherited (the host's descriptors
// are opened close-on-exec) except the start-up record's three standard
// handles when inheritHandles is set and dwFlags holds STARTF_USESTDHANDLES
// (a null one gives the child /dev/null); the rest of the record is not
// read. Errors: ERROR_INVALID_PARAMETER (no program
// name, no start-up or result record), ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (not executable),
// ERROR_BAD_EXE_FORMAT.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, STARTUPINFOW *startupInfo,
                    PROCESS_INFORMATION *processInformation);
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, STARTUPINFOA *startupInfo,
                    PROCESS_INFORMATION *processInformation);

// STILL_ACTIVE while the process runs, then its exit code.
BOOL GetExitCodeProcess(HANDLE process, DWORD *exitCode);
// Ends the process at once (SIGKILL); its exit code becomes `exitCode`
// unless it had already ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// An anonymous pipe: a read handle and a write handle (ReadFile returns what
// the pipe holds, at least one byte, or 0 bytes once every writer is
// closed). The attributes and size are not used. The test fault
// "CreatePipe" makes it fail with ERROR_NOT_ENOUGH_MEMORY.
BOOL CreatePipe(HANDLE *readPipe, HANDLE *writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);

// Starts the command line as CreateProcessA does and lets go of the process.
// Returns 33 on success, else a value below 32: 0 (out of resources),
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_BAD_FORMAT (11) for
// everything else. The show command (SW_SHOWNORMAL and the like) is ignored.
UINT WinExec(LPCSTR commandLine, UINT showCommand);

constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// The value of an environment variable of this process (UTF-8 on the host)
// into `size` characters: its length without the terminator, or, when the
// buffer is too small, the size needed with the terminator (the buffer is
// left alone); 0 with ERROR_ENVVAR_NOT_FOUND when it is not set.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);

// --- For the stand-ins -----------------------------------------------------------

// Gives a program file the host's execute permission: mode 0755, so that
// only its owner may write it and everyone may read and run it. What a
// Windows system reads from the ".exe" extension needs this here.
BOOL PlatformSetExecutable(LPCWSTR path);
// The host argument vector of a UTF-8 command line, split as CreateProcessA
// splits it (the program name first).
std::vector<std::string> PlatformCommandLineSplit(const std::string &line);

// The process's own command lines (GetCommandLineA, and its conversion
// GetCommandLineW with ill-formed UTF-8 as U+FFFD) from the argument bytes
// as /proc/self/cmdline holds them: each argument ended by a null byte (the
// last one may lack it). The program name is read without escapes: it is
// quoted when it holds blanks (or is empty or starts with a quote), and then
// without any quote of its own, which would end it early; the arguments are
// joined as PlatformCommandLineAppend joins them.
void PlatformCommandLineDecode(const std::string &raw, std::string *narrow, std::u16string *wide);
// TRUE when the name (a symbolic link is not followed) is a regular file that
// belongs to this process's user, as a Windows system would tell from the
// file's owner; FALSE otherwise, also when there is nothing at the name.
BOOL PlatformIsOwnFile(LPCWSTR path);
