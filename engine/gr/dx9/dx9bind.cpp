// Loading and holding Direct3D 9.

#include "engine/gr/dx9/dx9bind.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9enum.h"
#include "platform/win32/module.h"

namespace {

// One static binding owns the d3d9 module and the IDirect3D9 object made from it. Dx9BindGet and
// Dx9BindAcquire both go through the lazy load, but only an acquire is counted, and the release
// that brings the count to zero tears everything down. A load or acquire after that starts again
// from nothing.
struct Dx9Binding {
    HMODULE m_module = nullptr;
    IDirect3D9 *m_object = nullptr;
    u32 m_refCount = 0;

    void Unload() {
        // The order matters: the object's code lives in the module, so Release must run before
        // FreeLibrary. Cleared pointers make a second call harmless and let a later load start
        // over.
        Dx9AdapterFreeList();
        if (m_object)
            m_object->Release();
        m_object = nullptr;
        if (m_module)
            FreeLibrary(m_module);
        m_module = nullptr;
    }

    ~Dx9Binding() {
        ASSERT(!m_refCount);
        Unload();
    }
};

Dx9Binding s_binding;

// There are no exceptions to guard against here: a failed step leaves the
// binding without an object and the callers answer "unavailable".
bool Dx9BindLoad() {
    // Each step is tested on its own, so a call after a failed create keeps the loaded module and
    // retries only the object.
    if (!s_binding.m_module) {
        s_binding.m_module = LoadLibraryA("d3d9.dll");
        if (!s_binding.m_module)
            return false;
    }
    if (!s_binding.m_object) {
        D3D9CreateFunction create =
            reinterpret_cast<D3D9CreateFunction>(reinterpret_cast<void (*)()>(GetProcAddress(s_binding.m_module, "Direct3DCreate9")));
        if (!create)
            return false;
        s_binding.m_object = create(D3D_SDK_VERSION);
        if (!s_binding.m_object)
            return false;
    }
    Dx9AdapterEnumerate();
    return true;
}

} // namespace

IDirect3D9 *Dx9BindGet() {
    if (!s_binding.m_object)
        Dx9BindLoad();
    return s_binding.m_object;
}

bool Dx9BindAcquire() {
    if (!s_binding.m_object)
        Dx9BindLoad();
    // Counted even when the load failed, so each acquire needs its own Dx9BindRelease whatever it
    // returned.
    ++s_binding.m_refCount;
    return s_binding.m_object != nullptr;
}

void Dx9BindRelease() {
    ASSERT(s_binding.m_refCount);
    if (--s_binding.m_refCount == 0)
        s_binding.Unload();
}

u32 Dx9BindGetRefCount() {
    return s_binding.m_refCount;
}

bool Dx9BindIsLoaded() {
    return s_binding.m_module != nullptr;
}

void Dx9CheckResult(HRESULT result, const char *file, int line) {
    if (!FAILED(result))
        return;
    static char s_text[64];
    StrPrintf(s_text, arrsize(s_text), "!FAILED(result), result = 0x%x", static_cast<u32>(result));
    AssertFail(s_text, file, line);
}
