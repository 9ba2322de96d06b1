// Compartment watcher of the text services path.
#include "base/os/win32/ime/ctfcompartment.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

// Keeps a list of compartments by GUID, advises one sink object on them and passes the GUID of a
// changed compartment to a callback. Watch has to come first: it fetches the compartment through
// the thread manager and stores it with its advise cookie, and Read works from that stored
// pointer. ReleaseAll undoes the advises and lets the thread manager go. It must run before the
// last Release, because the destructor asserts that m_ptm is null; after it Watch returns
// E_UNEXPECTED.
OsTsfCompartments *OsTsfCompartments::Create(ITfThreadMgr *threadMgr, OsTsfCompartmentProc proc, void *user) {
    OsTsfCompartments *watcher = new (MEM_ALLOC(sizeof(OsTsfCompartments), 0)) OsTsfCompartments;
    threadMgr->AddRef();
    watcher->m_ptm = threadMgr;
    watcher->m_proc = proc;
    watcher->m_user = user;
    return watcher;
}

OsTsfCompartments::~OsTsfCompartments() {
    ASSERT(m_ptm == NULL);
}

HRESULT OsTsfCompartments::QueryInterface(REFIID iid, void **out) {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfCompartmentEventSink)) {
        AddRef();
        *out = static_cast<ITfCompartmentEventSink *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG OsTsfCompartments::AddRef() {
    return ++m_refs;
}

ULONG OsTsfCompartments::Release() {
    u32 left = --m_refs;
    if (!left) {
        this->~OsTsfCompartments();
        MEM_FREE(this);
    }
    return left;
}

HRESULT OsTsfCompartments::OnChange(REFGUID guid) {
    if (m_proc)
        m_proc(guid, m_user);
    return S_OK;
}

OsTsfCompartments::Entry *OsTsfCompartments::Find(REFGUID guid) {
    for (Entry &entry : m_entries)
        if (IsEqualGUID(entry.guid, guid))
            return &entry;
    return nullptr;
}

static void OsTsfEntryDrop(OsTsfCompartments::Entry *entry) {
    if (!entry->compartment)
        return;
    // The cookie is valid only after a successful AdviseSink, so an entry that was fetched but
    // never advised skips this step and is just released.
    if (entry->cookie != TF_INVALID_COOKIE) {
        ITfSource *source;
        if (SUCCEEDED(entry->compartment->QueryInterface(IID_ITfSource, (void **)&source))) {
            source->UnadviseSink(entry->cookie);
            source->Release();
        }
    }
    entry->compartment->Release();
    entry->compartment = nullptr;
    entry->cookie = TF_INVALID_COOKIE;
}

HRESULT OsTsfCompartments::Watch(REFGUID guid, bool global) {
    if (!m_ptm)
        return E_UNEXPECTED;
    Entry *entry = Find(guid);
    if (!entry) {
        entry = ArrayPush(m_entries);
        entry->guid = guid;
        entry->compartment = nullptr;
        entry->cookie = TF_INVALID_COOKIE;
    }
    // The fields of a new entry are set above because the drop reads them; a null compartment
    // makes it do nothing. A GUID watched before is unadvised and released here, so a second Watch
    // leaves one advise and not two.
    OsTsfEntryDrop(entry);

    ITfCompartmentMgr *mgr = nullptr;
    HRESULT hr = global ? m_ptm->GetGlobalCompartment(&mgr)
                        : m_ptm->QueryInterface(IID_ITfCompartmentMgr, (void **)&mgr);
    if (FAILED(hr))
        return hr;
    hr = mgr->GetCompartment(guid, &entry->compartment);
    mgr->Release();
    if (FAILED(hr)) {
        entry->compartment = nullptr;
        return hr;
    }
    ITfSource *source;
    hr = entry->compartment->QueryInterface(IID_ITfSource, (void **)&source);
    if (FAILED(hr))
        return hr;
    hr = source->AdviseSink(IID_ITfCompartmentEventSink, static_cast<ITfCompartmentEventSink *>(this),
                            &entry->cookie);
    source->Release();
    // A failed advise leaves the compartment in the entry: Read can still answer for this GUID,
    // though its changes are not reported.
    if (FAILED(hr))
        entry->cookie = TF_INVALID_COOKIE;
    return hr;
}

bool OsTsfCompartments::Read(REFGUID guid, LONG *value) {
    Entry *entry = Find(guid);
    if (!entry || !entry->compartment)
        return false;
    VARIANT var;
    VariantInit(&var);
    if (FAILED(entry->compartment->GetValue(&var)))
        return false;
    // A compartment nobody has set yet holds no value: the state is off.
    if (var.vt == VT_EMPTY) {
        *value = 0;
        return true;
    }
    ASSERT(var.vt == VT_I4);
    *value = var.lVal;
    return true;
}

void OsTsfCompartments::ReleaseAll() {
    for (Entry &entry : m_entries)
        OsTsfEntryDrop(&entry);
    ArrayClear(m_entries);
    if (m_ptm) {
        m_ptm->Release();
        m_ptm = nullptr;
    }
}
