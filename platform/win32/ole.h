// COM services of the stand-in platform layer: new GUIDs. CoCreateGuid is
// also exported by the stand-in module "ole32.dll", through which the
// program reaches it.
#pragma once

#include "platform/win32/wintypes.h"

typedef LONG HRESULT;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is a 16-byte record");

// A random (version 4, RFC 4122 variant) GUID from the kernel's random
// source; E_FAIL when that cannot be read.
HRESULT CoCreateGuid(GUID *guid);
