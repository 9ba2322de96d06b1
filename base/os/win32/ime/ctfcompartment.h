// Watches text-services compartments (the keyboard's open state, the Korean
// conversion mode) and reads their values.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "platform/win32/msctf.h"

// Called with the GUID of a compartment whose value changed.
typedef void (*OsTsfCompartmentProc)(const GUID &guid, void *user);

class OsTsfCompartments final : public ITfCompartmentEventSink {
public:
    struct Entry {
        GUID guid;
        ITfCompartment *compartment;
        DWORD cookie;
    };

    // Reference count 1; holds the thread manager until Release.
    static OsTsfCompartments *Create(ITfThreadMgr *threadMgr, OsTsfCompartmentProc proc, void *user);

    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnChange(REFGUID guid) override;

    // Finds or adds the entry of `guid` and (again) takes its compartment
    // from the thread manager's compartment manager, or the global one, and
    // advises this sink on it.
    HRESULT Watch(REFGUID guid, bool global);
    // The compartment's 32-bit value; a compartment that holds no value yet
    // reads as 0. False when it cannot be read.
    bool Read(REFGUID guid, LONG *value);
    // Unadvises and releases every entry and the thread manager.
    void ReleaseAll();

    u32 m_refs = 1;
    ITfThreadMgr *m_ptm = nullptr;
    CArray<Entry> m_entries;
    OsTsfCompartmentProc m_proc = nullptr;
    void *m_user = nullptr;

private:
    OsTsfCompartments() = default;
    ~OsTsfCompartments();
    Entry *Find(REFGUID guid);
};
