// Registry of the stand-in platform layer: a file-backed store of keys and
// values.
//
// Each root lives in one file of its own in the client's configuration
// folder, $XDG_CONFIG_HOME/kestrane (or ~/.config/kestrane when the variable
// does not hold an absolute path): HKEY_CURRENT_USER in "registry-user.txt",
// HKEY_LOCAL_MACHINE in "registry-machine.txt". A user program has no
// machine-wide place it may write to, so the "machine" root is the user's too
// and lies beside it. The folder is made with mode 0700 and the files with
// 0600.
//
// Names of keys and values compare without regard to case (ASCII letters);
// '\' separates the levels of a subkey path. Every change is written through
// at once: the whole root goes to "<file>.tmp", which is flushed and renamed
// over the file, so a failed write leaves the previous file whole (and the
// change is undone in memory). Changes from several processes are serialised
// with a lock file, and a file changed by another process is read again.
//
// Keys nest at most REG_MAX_KEY_DEPTH levels below a root; a deeper key is
// not created. A store file that cannot be read (damaged, deeper than that,
// or not a store file at all) is reported through the notice procedure,
// copied to "<file>.bad" and read as an empty root; it stays untouched until
// the next change replaces it.
#pragma once

#include "platform/win32/fileapi.h"
#include "platform/win32/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct HKEY__;
typedef HKEY__ *HKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_MAX_KEY_DEPTH = 512;

constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_KEY_DELETED = 1018;

// The calls return ERROR_SUCCESS or an error code (the last error is not
// set). A key handle that was opened on a key deleted since fails with
// ERROR_KEY_DELETED. Setting or deleting a value needs KEY_SET_VALUE on the
// handle, creating a subkey KEY_CREATE_SUB_KEY, reading KEY_QUERY_VALUE; the
// two roots allow everything. A null or empty subkey opens the key itself
// again.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY *result);
// Creates every missing level of the path (ERROR_INVALID_PARAMETER when the
// key would lie deeper than REG_MAX_KEY_DEPTH). `keyClass`, `options` and
// `security` are not used; `disposition` may be null.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, HKEY *result,
                        DWORD *disposition);
LSTATUS RegCloseKey(HKEY key);
// A null or empty name is the key's default value. With null data only the
// type and size are reported; data that does not fit fails with
// ERROR_MORE_DATA and *bytes set to the size needed (the buffer's contents
// are then unspecified).
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD *reserved, DWORD *type, BYTE *data,
                         DWORD *bytes);
// Stores the bytes as given; REG_DWORD needs exactly 4.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                       DWORD bytes);
// Deletes a key without subkeys (one with subkeys fails with
// ERROR_ACCESS_DENIED); the subkey name must not be empty.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Receives the store's notices (a damaged store file), one line without a
// line break; without one they go to standard error. Null removes it.
typedef void (*RegStoreNoticeProc)(const char *text);
void RegStoreSetNoticeProc(RegStoreNoticeProc proc);

// --- Test controls ---------------------------------------------------------------

// Moves the store to another folder (null: back to the default folder) and
// forgets what was read, so the next call reads the files again.
void PlatformRegistryFolderSet(const char *folder);
// The store file of a root (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE) as a
// host path, into `chars` bytes; false when the folder cannot be had.
bool PlatformRegistryFilePath(HKEY root, char *path, size_t chars);
// Reads the text of a store file as the store reads its files and, when it is
// one, sets `text` to the store file the store would write back for what was
// read; false for text the store refuses (`text` is then empty).
bool PlatformRegistryStoreReformat(const char *data, size_t bytes, std::string *text);
// How many times the store has compared two names of keys or values since
// the process started: a measure of its work that tests can bound.
uint64_t PlatformRegistryNameCompares();
// Fault names: "RegStore.Write" fails a store write half-way through the
// temporary file, "RegStore.Rename" fails it at the rename.
