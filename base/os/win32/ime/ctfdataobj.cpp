// Data object of the text store's formatted text.
#include "base/os/win32/ime/ctfdataobj.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/exeheap.h"
#include "platform/win32/clipboard.h"

// Wraps a copy of a text in a COM data object that offers it in one format, Unicode text in global
// memory. Create fills the object's own block, which the destructor frees once the last Release
// brings the count to zero. GetData allocates a second block of the same size and lets GetDataHere
// fill it, so both requests share one set of checks and one copy step. Storing data, listing
// formats and advise connections are answered with E_NOTIMPL.
OsTsfDataObject *OsTsfDataObject::Create(const char16_t *text, u32 count) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, ((SIZE_T)count + 1) * sizeof(char16_t));
    if (!block)
        return nullptr;
    char16_t *dest = (char16_t *)block; // a fixed block's handle is its address
    if (count)
        memcpy(dest, text, (size_t)count * sizeof(char16_t));
    dest[count] = 0;
    OsTsfDataObject *object = new (MEM_ALLOC(sizeof(OsTsfDataObject), 0)) OsTsfDataObject;
    object->m_text = block;
    return object;
}

OsTsfDataObject::~OsTsfDataObject() {
    if (m_text)
        GlobalFree(m_text);
}

HRESULT OsTsfDataObject::QueryInterface(REFIID iid, void **out) {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDataObject)) {
        AddRef();
        *out = static_cast<IDataObject *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG OsTsfDataObject::AddRef() {
    return ++m_refs;
}

ULONG OsTsfDataObject::Release() {
    u32 left = --m_refs;
    if (!left) {
        this->~OsTsfDataObject();
        MEM_FREE(this);
    }
    return left;
}

HRESULT OsTsfDataObject::GetData(const FORMATETC *format, STGMEDIUM *medium) {
    if (format->cfFormat != OS_TSF_DATA_FORMAT)
        return DV_E_CLIPFORMAT;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, GlobalSize(m_text));
    if (!block)
        return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release object in the medium, the receiver owns the block and frees it, for example
    // through ReleaseStgMedium. The data object keeps no pointer to it.
    medium->pUnkForRelease = nullptr;
    // GetDataHere also checks the requested medium type. A format without TYMED_HGLOBAL therefore
    // fails only here, after the allocation, and the new block is freed again.
    HRESULT hr = GetDataHere(format, medium);
    if (FAILED(hr)) {
        GlobalFree(block);
        medium->hGlobal = nullptr;
    }
    return hr;
}

HRESULT OsTsfDataObject::GetDataHere(const FORMATETC *format, STGMEDIUM *medium) {
    if (format->cfFormat != OS_TSF_DATA_FORMAT)
        return DV_E_CLIPFORMAT;
    if (!(format->tymed & TYMED_HGLOBAL) || medium->tymed != TYMED_HGLOBAL)
        return DV_E_TYMED;
    // The size is that of the whole global block, terminator included: a text of 5 units needs at
    // least 12 bytes. A smaller target block is refused before anything is written to it.
    SIZE_T size = GlobalSize(m_text);
    if (!medium->hGlobal || GlobalSize(medium->hGlobal) < size)
        return STG_E_MEDIUMFULL;
    void *dest = GlobalLock(medium->hGlobal);
    if (!dest)
        return STG_E_MEDIUMFULL;
    memcpy(dest, (const void *)m_text, size);
    GlobalUnlock(medium->hGlobal);
    return S_OK;
}

HRESULT OsTsfDataObject::QueryGetData(const FORMATETC *format) {
    if (format->dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (format->cfFormat != OS_TSF_DATA_FORMAT)
        return DV_E_CLIPFORMAT;
    if (!(format->tymed & TYMED_HGLOBAL))
        return DV_E_TYMED;
    return S_OK;
}

HRESULT OsTsfDataObject::GetCanonicalFormatEtc(const FORMATETC *in, FORMATETC *out) {
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

HRESULT OsTsfDataObject::SetData(const FORMATETC *, STGMEDIUM *, BOOL) {
    return E_NOTIMPL;
}

HRESULT OsTsfDataObject::EnumFormatEtc(DWORD, IUnknown **out) {
    *out = nullptr;
    return E_NOTIMPL;
}

HRESULT OsTsfDataObject::DAdvise(const FORMATETC *, DWORD, IUnknown *, DWORD *) {
    return E_NOTIMPL;
}

HRESULT OsTsfDataObject::DUnadvise(DWORD) {
    return E_NOTIMPL;
}

HRESULT OsTsfDataObject::EnumDAdvise(IUnknown **out) {
    *out = nullptr;
    return E_NOTIMPL;
}
