// Data object of the text store's formatted text: plain UTF-16 text in
// fixed global memory, offered as Unicode text content in global memory.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/msctf.h"

constexpr WORD OS_TSF_DATA_FORMAT = 13; // Unicode text

class OsTsfDataObject final : public IDataObject {
public:
    // Reference count 1; copies `count` units and a terminator. Null when
    // the memory cannot be had.
    static OsTsfDataObject *Create(const char16_t *text, u32 count);

    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetData(const FORMATETC *format, STGMEDIUM *medium) override;
    HRESULT GetDataHere(const FORMATETC *format, STGMEDIUM *medium) override;
    HRESULT QueryGetData(const FORMATETC *format) override;
    HRESULT GetCanonicalFormatEtc(const FORMATETC *in, FORMATETC *out) override;
    HRESULT SetData(const FORMATETC *format, STGMEDIUM *medium, BOOL release) override;
    HRESULT EnumFormatEtc(DWORD direction, IUnknown **out) override;
    HRESULT DAdvise(const FORMATETC *format, DWORD flags, IUnknown *sink, DWORD *cookie) override;
    HRESULT DUnadvise(DWORD cookie) override;
    HRESULT EnumDAdvise(IUnknown **out) override;

    u32 m_refs = 1;
    FORMATETC m_format = {OS_TSF_DATA_FORMAT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    HGLOBAL m_text = nullptr;

private:
    OsTsfDataObject() = default;
    ~OsTsfDataObject();
};
