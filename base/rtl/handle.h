// Handles and reference-counted objects.
//
// Objects that one module creates and others hold are CRefObjects reached only
// through handles. A handle is the address of a record in a process-wide
// table; the record names its object, a type name for diagnostics and a
// four-character access key that every lookup must present, so a handle of the
// wrong kind is caught at once.
//
// Any thread may create, find, duplicate and release handles. HandleFind takes
// no lock: a handle must not be released while another thread still uses it.
#pragma once

#include <atomic>

#include "base/rtl/types.h"

// Base class of every object held through handles. It is destroyed by the
// release of its last handle (or before any handle was made).
class CRefObject {
public:
    CRefObject() = default;
    CRefObject(const CRefObject &) = delete;
    CRefObject &operator=(const CRefObject &) = delete;
    virtual ~CRefObject();

    // Number of handle records naming the object; changed only by the handle
    // functions, atomically.
    std::atomic<i32> m_refCount{0};
};

struct HandleRec;
typedef void (*HandleReleaseProc)(HandleRec *rec);
typedef void (*HandleDuplicateProc)(HandleRec *oldRec, HandleRec *newRec);

// One record of the table. While the record is free, the type-name field links
// the free list, the object is null and the access key is HANDLE_KEY_FREE.
struct HandleRec {
    CRefObject *object;
    union {
        const char *typeName;
        HandleRec *nextFree;
    };
    u32 accessKey;
    HandleReleaseProc releaseProc;     // called with the cleared record on release
    HandleDuplicateProc duplicateProc; // called with (old, new) on duplicate
};

constexpr u32 HANDLE_CHUNK_RECORDS = 256;

// Four-character access key, first character in the high byte:
// HandleMakeKey("file") == 0x66696C65, HandleMakeKey("cmd") == 0x00636D64.
template <size_t N>
constexpr u32 HandleMakeKey(const char (&text)[N]) {
    static_assert(N >= 2 && N <= 5, "an access key has one to four characters");
    u32 key = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        key = (key << 8) | (u8)text[i];
    return key;
}

constexpr u32 HANDLE_KEY_ANY = 0;             // a record with this key accepts every key
constexpr u32 HANDLE_KEY_FREE = 0xFFFFFFFF;   // key of a free record
constexpr u32 HANDLE_KEY_FILE = HandleMakeKey("file"); // HFile, HArchive
constexpr u32 HANDLE_KEY_CMD = HandleMakeKey("cmd");   // HCmdParser

// Declares a typed handle: a distinct pointer type that converts to the
// untyped handle of the functions below.
#define HANDLE_DECLARE(name)                                                                       \
    struct name##__;                                                                               \
    typedef name##__ *name

// Adds a reference to `object` and returns a new handle naming it.
void *HandleCreate(CRefObject *object, const char *typeName, u32 accessKey,
                   HandleReleaseProc releaseProc, HandleDuplicateProc duplicateProc);
// The handle's object, or null for a null handle; fails on a released handle
// or a handle whose key differs from `accessKey`.
CRefObject *HandleFind(const void *handle, u32 accessKey);
// A new handle on the same object, with the same type name, key and callbacks.
void *HandleDuplicate(const void *handle);
// Releases the handle's reference; the last one destroys the object.
void HandleRelease(const void *handle);
// HandleRelease that ignores a null handle; returns null for the caller to store.
void *HandleReleaseSafe(const void *handle);

// Table counters, for diagnostics and tests.
u32 HandleGetAllocCount();
u32 HandleGetChunkCount();
