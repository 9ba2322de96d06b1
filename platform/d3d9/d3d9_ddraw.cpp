// The stand-in module "ddraw.dll": the video memory size of the software
// device.

#include "platform/control/d3d9_control.h"
#include "platform/d3d9/ddraw.h"
#include "platform/win32/module.h"

#include <atomic>
#include <cstring>

namespace {

// Used when no budget is set: 512 << 20 is 536870912 bytes, the same default that
// GetAvailableTextureMem falls back on in d3d9_device.cpp.
constexpr uint64_t UNLIMITED_VIDEO_MEMORY = 512ull << 20;

class DirectDraw final : public IDirectDraw, public IDirectDraw7 {
public:
    // Both faces share one count; the object goes with the last reference.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Only the IDirectDraw7 identifier is answered; any other, IUnknown's included, gets
        // E_NOINTERFACE with *object already null.
        if (memcmp(&riid, &IID_IDirectDraw7, sizeof(GUID)) != 0)
            return E_NOINTERFACE;
        // The new pointer carries its own reference, which the caller must release. The cast to
        // the second base then moves the pointer to that base's own method table.
        ++m_refs;
        *object = static_cast<IDirectDraw7 *>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    // COM callers reach methods by table position, so the numbering goes on from IUnknown's three
    // at 0 to 2. Each of these twenty fails without touching the object.
    HRESULT Unserved3() override { return E_NOTIMPL; }
    HRESULT Unserved4() override { return E_NOTIMPL; }
    HRESULT Unserved5() override { return E_NOTIMPL; }
    HRESULT Unserved6() override { return E_NOTIMPL; }
    HRESULT Unserved7() override { return E_NOTIMPL; }
    HRESULT Unserved8() override { return E_NOTIMPL; }
    HRESULT Unserved9() override { return E_NOTIMPL; }
    HRESULT Unserved10() override { return E_NOTIMPL; }
    HRESULT Unserved11() override { return E_NOTIMPL; }
    HRESULT Unserved12() override { return E_NOTIMPL; }
    HRESULT Unserved13() override { return E_NOTIMPL; }
    HRESULT Unserved14() override { return E_NOTIMPL; }
    HRESULT Unserved15() override { return E_NOTIMPL; }
    HRESULT Unserved16() override { return E_NOTIMPL; }
    HRESULT Unserved17() override { return E_NOTIMPL; }
    HRESULT Unserved18() override { return E_NOTIMPL; }
    HRESULT Unserved19() override { return E_NOTIMPL; }
    HRESULT Unserved20() override { return E_NOTIMPL; }
    HRESULT Unserved21() override { return E_NOTIMPL; }
    HRESULT Unserved22() override { return E_NOTIMPL; }
    ULONG Release() override {
        // The new count is kept in a local because m_refs is gone once the object has deleted
        // itself.
        ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    HRESULT GetAvailableVidMem(DDSCAPS2 *caps, DWORD *total, DWORD *free) override {
        // One of the two outputs may be null, but not both.
        if (!caps || (!total && !free))
            return DDERR_INVALIDPARAMS;
        uint64_t budget = D3d9ControlGetVideoMemoryBudget();
        uint64_t bytes = budget ? budget : UNLIMITED_VIDEO_MEMORY;
        // Clamps before narrowing to DWORD: a 6 GB budget is reported as 4294967295 bytes, where a
        // bare cast would wrap it to 2 GB.
        if (bytes > 0xFFFFFFFFull)
            bytes = 0xFFFFFFFFull;
        // Only video memory is asked for; no device holds any of it here.
        if (!(caps->dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE | DDSCAPS_LOCALVIDMEM)))
            bytes = 0;
        // Both outputs get the same figure; memory in use is not subtracted here, unlike in
        // GetAvailableTextureMem.
        if (total)
            *total = static_cast<DWORD>(bytes);
        if (free)
            *free = static_cast<DWORD>(bytes);
        return S_OK;
    }

private:
    // Private, so code outside the class cannot delete the object or put one on the stack; it has
    // to go through Release.
    ~DirectDraw() = default;
    // Starts at one, the reference that DirectDrawCreate hands to its caller.
    std::atomic<ULONG> m_refs{1};
};

const PlatformExport s_exports[] = {
    {"DirectDrawCreate", 0, PlatformExportAddress(&DirectDrawCreate)},
};
PlatformModule s_module = {"ddraw.dll", s_exports, 1, nullptr, 0};
// Built during static initialisation, after s_exports and s_module because it is defined below
// them, so it is given tables that are already filled.
PlatformModuleRegistrar s_registrar(&s_module);

} // namespace

HRESULT DirectDrawCreate(GUID *guid, IDirectDraw **result, IUnknown *outer) {
    // Neither a chosen device nor aggregation is supported, so both guid and outer must be null.
    if (!result || outer || guid)
        return DDERR_INVALIDPARAMS;
    *result = new DirectDraw();
    return S_OK;
}
