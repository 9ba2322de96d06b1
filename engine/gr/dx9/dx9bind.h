// The back end's hold on Direct3D 9: "d3d9.dll" is loaded the first time a
// device or an adapter query needs it, the IDirect3D9 object is made once,
// and both stay while any device context holds the binding. Without
// Direct3D 9 the rest of the program still runs; commands that need it
// answer "unavailable".
#pragma once

#include "base/rtl/types.h"
#include "platform/d3d9/d3d9.h"

// The IDirect3D9 object, loading the module and enumerating the adapters
// when it does not exist yet; null when Direct3D 9 is unavailable. Takes no
// reference.
IDirect3D9 *Dx9BindGet();
// Loads when needed, then counts one more holder whether or not the load
// succeeded; true when the object exists.
bool Dx9BindAcquire();
// One holder fewer; the last one frees the adapter list, releases the
// object and unloads the module.
void Dx9BindRelease();
// Holders counted now.
u32 Dx9BindGetRefCount();
// Whether the module is loaded now (for tests of the release order).
bool Dx9BindIsLoaded();

// A failed result of a Direct3D call that must not fail ends the program
// with "!FAILED(result), result = 0x%x" at the caller's file and line.
void Dx9CheckResult(HRESULT result, const char *file, int line);
#define DX9_CHECK(result) Dx9CheckResult((result), __FILE__, __LINE__)
