// Text-services framework of the stand-in platform layer. One thread manager
// per process; everything runs on the caller's thread.
#include "platform/win32/msctf.h"

#include "platform/control/platform_control.h"
#include "platform/control/tsf_control.h"

namespace {

// Plays the text-services framework for a program and lets the control layer drive it.
// CoCreateInstance hands out the thread manager, category managers and profiles. The thread
// manager makes documents, documents make contexts, and a context joins the program's text store
// to a StoreSink that logs its notifications. In the other direction, the PlatformTsf functions
// reach the focused context or the advised sinks and call into the program. Every object starts
// with one reference that belongs to its creator and deletes itself at zero. The counts are plain
// integers, so calls must stay on one thread.
#define TSF_REFCOUNT_IMPL                                                                          \
    ULONG AddRef() override { return ++m_refs; }                                                   \
    ULONG Release() override {                                                                     \
        ULONG left = --m_refs;                                                                     \
        if (!left)                                                                                 \
            delete this;                                                                           \
        return left;                                                                               \
    }                                                                                              \
    ULONG m_refs = 1;

// The pointer leaves as void *, so no conversion happens afterwards. A class with several
// interface bases must therefore cast to the requested base before calling this, or the caller
// would use the wrong method table.
template <class T>
HRESULT Answer(T *object, void **out) {
    object->AddRef();
    *out = object;
    return S_OK;
}

// CoInitialize calls not yet undone. CoCreateInstance refuses to work while it is zero.
int s_comInits = 0;

// --- Compartments ----------------------------------------------------------------

constexpr int TSF_MAX_SINKS = 8;

// Advises a sink of interface `want` into the first free slot; the cookie is
// the slot number plus one.
template <class Sink>
HRESULT SinkAdvise(Sink *(&slots)[TSF_MAX_SINKS], REFIID want, REFIID iid, IUnknown *sink, DWORD *cookie) {
    if (!IsEqualGUID(iid, want))
        return E_INVALIDARG;
    Sink *events;
    // QueryInterface adds the reference that the slot then keeps until SinkUnadvise or the owner's
    // destructor releases it.
    if (FAILED(sink->QueryInterface(want, (void **)&events)))
        return E_INVALIDARG;
    // A slot freed by an unadvise is used again, and so is its cookie. With slots 0 and 1 taken,
    // the new sink goes to slot 2 and gets cookie 3.
    for (int i = 0; i < TSF_MAX_SINKS; ++i) {
        if (!slots[i]) {
            slots[i] = events;
            *cookie = (DWORD)i + 1;
            return S_OK;
        }
    }
    // No slot took the sink, so the reference from QueryInterface is given back.
    events->Release();
    return CONNECT_E_ADVISELIMIT;
}

template <class Sink>
HRESULT SinkUnadvise(Sink *(&slots)[TSF_MAX_SINKS], DWORD cookie) {
    // Cookies run from 1 to TSF_MAX_SINKS. The range is tested before the slot is read, so cookie
    // 0 never becomes index -1.
    if (cookie < 1 || cookie > TSF_MAX_SINKS || !slots[cookie - 1])
        return CONNECT_E_NOCONNECTION;
    Sink *sink = slots[cookie - 1];
    // Emptied before the release, because releasing may run the sink's destructor, and a call from
    // there must not find the old pointer.
    slots[cookie - 1] = nullptr;
    sink->Release();
    return S_OK;
}

// One value under a GUID, plus the sinks told when it is set. CompartmentMgr creates it and keeps
// it alive.
class Compartment final : public ITfCompartment, public ITfSource {
public:
    TSF_REFCOUNT_IMPL
    GUID m_guid;
    VARIANT m_value;
    ITfCompartmentEventSink *m_sinks[TSF_MAX_SINKS] = {};

    explicit Compartment(REFGUID guid) : m_guid(guid) { VariantInit(&m_value); }
    ~Compartment() {
        for (ITfCompartmentEventSink *sink : m_sinks)
            if (sink)
                sink->Release();
    }

    HRESULT QueryInterface(REFIID iid, void **out) override {
        // IUnknown is answered through ITfCompartment, so repeated queries give the same address,
        // as COM identity requires.
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfCompartment))
            return Answer(static_cast<ITfCompartment *>(this), out);
        if (IsEqualGUID(iid, IID_ITfSource))
            return Answer(static_cast<ITfSource *>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT SetValue(TfClientId, const VARIANT *value) override {
        // Stored before the sinks run, so one that calls GetValue from OnChange already sees the
        // new value. Sinks are told on every set, even when the value is unchanged.
        m_value = *value;
        // Sinks may unadvise while told, so walk a referenced copy.
        ITfCompartmentEventSink *sinks[TSF_MAX_SINKS];
        // The extra references keep each sink alive until its turn. One unadvised during the walk
        // is still told this time, and one advised during it is not.
        for (int i = 0; i < TSF_MAX_SINKS; ++i) {
            sinks[i] = m_sinks[i];
            if (sinks[i])
                sinks[i]->AddRef();
        }
        for (ITfCompartmentEventSink *sink : sinks) {
            if (sink) {
                sink->OnChange(m_guid);
                sink->Release();
            }
        }
        return S_OK;
    }
    HRESULT GetValue(VARIANT *value) override {
        *value = m_value;
        // A compartment that was never set gives an empty value and S_FALSE, which still counts as
        // success.
        return m_value.vt == VT_EMPTY ? S_FALSE : S_OK;
    }
    HRESULT AdviseSink(REFIID iid, IUnknown *sink, DWORD *cookie) override {
        return SinkAdvise(m_sinks, IID_ITfCompartmentEventSink, iid, sink, cookie);
    }
    HRESULT UnadviseSink(DWORD cookie) override {
        return SinkUnadvise(m_sinks, cookie);
    }
};

// A set of compartments made on demand. The thread manager owns one, and a second serves as the
// global set.
class CompartmentMgr final : public ITfCompartmentMgr {
public:
    TSF_REFCOUNT_IMPL
    static constexpr int MAX = 32;
    // Filled slots are not emptied before the destructor, so one manager serves at most MAX
    // different GUIDs.
    Compartment *m_items[MAX] = {};

    ~CompartmentMgr() {
        for (Compartment *item : m_items)
            if (item)
                item->Release();
    }
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfCompartmentMgr))
            return Answer(this, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetCompartment(REFGUID guid, ITfCompartment **out) override {
        *out = nullptr;
        // Remembers the first empty slot while the search for the GUID goes on. It is used only
        // after the whole table has been searched.
        int free = -1;
        for (int i = 0; i < MAX; ++i) {
            if (m_items[i] && IsEqualGUID(m_items[i]->m_guid, guid))
                return Answer(static_cast<ITfCompartment *>(m_items[i]), (void **)out);
            if (!m_items[i] && free < 0)
                free = i;
        }
        if (free < 0)
            return E_OUTOFMEMORY;
        // The reference from new stays with the table, and Answer adds the caller's.
        m_items[free] = new Compartment(guid);
        return Answer(static_cast<ITfCompartment *>(m_items[free]), (void **)out);
    }
};

// Made by the first GetGlobalCompartment call and shared by later ones. This pointer holds a
// reference until PlatformTsfReset.
CompartmentMgr *s_globalCompartments = nullptr;

// --- Contexts ----------------------------------------------------------------------

class Context;

// The framework's sink on a context's text store.
class StoreSink final : public ITextStoreACPSink, public ITextStoreACPServices {
public:
    TSF_REFCOUNT_IMPL
    ITextStoreACP *m_store = nullptr; // not referenced: the context holds it

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITextStoreACPSink))
            return Answer(static_cast<ITextStoreACPSink *>(this), out);
        if (IsEqualGUID(iid, IID_ITextStoreACPServices))
            return Answer(static_cast<ITextStoreACPServices *>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT OnTextChange(DWORD, const TS_TEXTCHANGE *) override {
        // Change notifications are just counted here. The control layer reads the counts from the
        // log.
        PlatformTsfSinkLogMut()->textChanges++;
        return S_OK;
    }
    HRESULT OnSelectionChange() override {
        PlatformTsfSinkLogMut()->selectionChanges++;
        return S_OK;
    }
    HRESULT OnLayoutChange(TsLayoutCode, TsViewCookie) override {
        PlatformTsfSinkLogMut()->layoutChanges++;
        return S_OK;
    }
    HRESULT OnStatusChange(DWORD) override { return S_OK; }
    HRESULT OnAttrsChange(LONG, LONG, ULONG, const GUID *) override { return S_OK; }
    HRESULT OnLockGranted(DWORD lockFlags) override {
        // The grant is logged first, so the log is up to date when PlatformTsfLockGranted works on
        // the store. That function's result goes back to the store as the outcome of the lock.
        PlatformTsfSinkLog *log = PlatformTsfSinkLogMut();
        log->lockGrants++;
        log->lastGrantFlags = lockFlags;
        return PlatformTsfLockGranted(m_store, lockFlags);
    }
    HRESULT OnStartEditTransaction() override { return S_OK; }
    HRESULT OnEndEditTransaction() override { return S_OK; }
    HRESULT ForceLoadProperty(REFGUID) override { return E_NOTIMPL; }
};

// Ties one text store to the framework and holds the edit sinks that PlatformTsfEndEdit calls.
// Without a store, m_store and m_sink both stay null.
class Context final : public ITfContext, public ITfSource, public ITfContextOwnerCompositionServices {
public:
    TSF_REFCOUNT_IMPL
    ITfDocumentMgr *m_doc;         // not referenced: the document outlives its contexts' use
    // Holds the reference that QueryInterface added in CreateContext.
    ITextStoreACP *m_store = nullptr;
    StoreSink *m_sink = nullptr;
    ITfTextEditSink *m_editSinks[TSF_MAX_SINKS] = {};

    explicit Context(ITfDocumentMgr *doc) : m_doc(doc) {}
    ~Context() {
        for (ITfTextEditSink *sink : m_editSinks)
            if (sink)
                sink->Release();
        if (m_store) {
            // The store is told to drop the sink while both are still alive. After that the two
            // references are released, the store's first, as m_sink points at the store without
            // holding it.
            m_store->UnadviseSink(static_cast<ITextStoreACPSink *>(m_sink));
            m_store->Release();
        }
        if (m_sink)
            m_sink->Release();
    }

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfContext))
            return Answer(static_cast<ITfContext *>(this), out);
        if (IsEqualGUID(iid, IID_ITfSource))
            return Answer(static_cast<ITfSource *>(this), out);
        if (IsEqualGUID(iid, IID_ITfContextOwnerCompositionServices))
            return Answer(static_cast<ITfContextOwnerCompositionServices *>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetDocumentMgr(ITfDocumentMgr **out) override { return Answer(m_doc, (void **)out); }
    HRESULT AdviseSink(REFIID iid, IUnknown *sink, DWORD *cookie) override {
        return SinkAdvise(m_editSinks, IID_ITfTextEditSink, iid, sink, cookie);
    }
    HRESULT UnadviseSink(DWORD cookie) override {
        return SinkUnadvise(m_editSinks, cookie);
    }
    HRESULT TerminateComposition(ITfCompositionView *) override {
        // Ending when nothing is being composed is a success that does nothing. The view argument
        // is ignored, since the control layer tracks a single composition state.
        if (!PlatformTsfComposing())
            return S_OK;
        HRESULT hr = PlatformTsfCompositionEnd(true);
        return hr;
    }
};

constexpr int TSF_STACK = 2;

// A small stack of contexts, of which the top one is in use. The stack holds a reference to each
// context pushed.
class DocumentMgr final : public ITfDocumentMgr {
public:
    TSF_REFCOUNT_IMPL
    Context *m_stack[TSF_STACK] = {};
    // Contexts on the stack, and so also the next free index: the top is m_stack[m_depth - 1].
    int m_depth = 0;

    ~DocumentMgr() {
        // Releases from the top down, lowering m_depth first so that it never covers a released
        // context.
        while (m_depth)
            m_stack[--m_depth]->Release();
    }
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfDocumentMgr))
            return Answer(this, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT CreateContext(TfClientId, DWORD, IUnknown *store, ITfContext **out, TfEditCookie *ec) override {
        *out = nullptr;
        // The new context's first reference goes to the caller. Creating does not push it, so it
        // takes part in nothing until Push.
        Context *context = new Context(this);
        if (store) {
            ITextStoreACP *acp;
            if (FAILED(store->QueryInterface(IID_ITextStoreACP, (void **)&acp))) {
                // This drops the sole reference and deletes the context. Its destructor skips the
                // store, as m_store is still null.
                context->Release();
                return E_INVALIDARG;
            }
            context->m_store = acp;
            context->m_sink = new StoreSink;
            // Set before AdviseSink, because the store may call the sink at once and OnLockGranted
            // passes m_store on.
            context->m_sink->m_store = acp;
            // All bits of the mask are set, asking for every kind of notification.
            HRESULT hr = acp->AdviseSink(IID_ITextStoreACPSink, static_cast<ITextStoreACPSink *>(context->m_sink),
                                         0xFFFFFFFF);
            if (FAILED(hr)) {
                // The store is already attached, so the destructor also unadvises and releases it
                // along with the sink.
                context->Release();
                return hr;
            }
        }
        *out = context;
        *ec = 1;
        return S_OK;
    }
    HRESULT Push(ITfContext *context) override {
        // A third push is refused, since the stack holds TSF_STACK contexts.
        if (!context || m_depth == TSF_STACK)
            return E_INVALIDARG;
        context->AddRef();
        // The cast relies on the context coming from CreateContext here. Another ITfContext
        // implementation must not be pushed.
        m_stack[m_depth++] = static_cast<Context *>(context);
        return S_OK;
    }
    HRESULT Pop(DWORD) override {
        // The flags argument is ignored, so one call removes one context, and an empty stack gives
        // E_FAIL.
        if (!m_depth)
            return E_FAIL;
        m_stack[--m_depth]->Release();
        return S_OK;
    }
    HRESULT GetTop(ITfContext **out) override {
        *out = nullptr;
        // An empty stack is no error: the caller gets S_OK with a null pointer and must test for
        // it.
        if (!m_depth)
            return S_OK;
        return Answer(static_cast<ITfContext *>(m_stack[m_depth - 1]), (void **)out);
    }
};

// --- Thread manager ----------------------------------------------------------------

class ThreadMgr final : public ITfThreadMgr,
                        public ITfKeystrokeMgr,
                        public ITfMessagePump,
                        public ITfCompartmentMgr,
                        public ITfSource,
                        public ITfUIElementMgr {
public:
    // One set of methods and one count serve all six interface bases, so a release through any of
    // them counts for the whole object.
    TSF_REFCOUNT_IMPL
    static constexpr int MAX_ELEMENTS = 16;
    ITfUIElementSink *m_uiSinks[TSF_MAX_SINKS] = {};
    ITfUIElement *m_elements[MAX_ELEMENTS] = {}; // id = index + 1
    bool m_active = false;
    DWORD m_flags = 0;
    // Referenced by SetFocus, so the document lives on if the program lets go of it while it has
    // the focus.
    DocumentMgr *m_focus = nullptr;
    // This thread manager's own set, apart from the one GetGlobalCompartment returns.
    CompartmentMgr *m_compartments = new CompartmentMgr;

    ~ThreadMgr();
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfThreadMgr))
            return Answer(static_cast<ITfThreadMgr *>(this), out);
        if (IsEqualGUID(iid, IID_ITfKeystrokeMgr))
            return Answer(static_cast<ITfKeystrokeMgr *>(this), out);
        if (IsEqualGUID(iid, IID_ITfMessagePump))
            return Answer(static_cast<ITfMessagePump *>(this), out);
        if (IsEqualGUID(iid, IID_ITfCompartmentMgr))
            return Answer(static_cast<ITfCompartmentMgr *>(this), out);
        if (IsEqualGUID(iid, IID_ITfSource))
            return Answer(static_cast<ITfSource *>(this), out);
        if (IsEqualGUID(iid, IID_ITfUIElementMgr))
            return Answer(static_cast<ITfUIElementMgr *>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT AdviseSink(REFIID iid, IUnknown *sink, DWORD *cookie) override {
        return SinkAdvise(m_uiSinks, IID_ITfUIElementSink, iid, sink, cookie);
    }
    HRESULT UnadviseSink(DWORD cookie) override {
        return SinkUnadvise(m_uiSinks, cookie);
    }
    HRESULT GetUIElement(DWORD id, ITfUIElement **element) override {
        *element = nullptr;
        // Element ids start at 1. PlatformTsfUiBegin fills the table and PlatformTsfUiEnd empties
        // it, so an id is valid just between the two.
        if (id < 1 || id > MAX_ELEMENTS || !m_elements[id - 1])
            return E_INVALIDARG;
        return Answer(m_elements[id - 1], (void **)element);
    }
    HRESULT ActivateEx(TfClientId *client, DWORD flags) override {
        // Activation is a flag and not a count: one Deactivate undoes several ActivateEx calls.
        // The flags are kept for PlatformTsfActive.
        m_active = true;
        m_flags = flags;
        *client = 0x4B;
        return S_OK;
    }
    HRESULT Deactivate() override {
        m_active = false;
        // Gives up the reference to the focused document, so PlatformTsfFocusedContext returns
        // null from here on. Sinks and compartments stay.
        SetFocus(nullptr);
        return S_OK;
    }
    HRESULT CreateDocumentMgr(ITfDocumentMgr **out) override {
        *out = new DocumentMgr;
        return S_OK;
    }
    HRESULT SetFocus(ITfDocumentMgr *doc) override {
        // The new document is referenced before the old one is released. If both are the same and
        // the focus held the last reference, the other order would delete it.
        if (doc)
            doc->AddRef();
        if (m_focus)
            m_focus->Release();
        m_focus = static_cast<DocumentMgr *>(doc);
        return S_OK;
    }
    HRESULT GetFocus(ITfDocumentMgr **out) override {
        *out = m_focus;
        // Without a focus the caller receives null and still S_OK.
        if (m_focus)
            m_focus->AddRef();
        return S_OK;
    }
    HRESULT GetGlobalCompartment(ITfCompartmentMgr **out) override {
        if (!s_globalCompartments)
            s_globalCompartments = new CompartmentMgr;
        // The static pointer keeps the first reference and the caller gets one of its own.
        return Answer(s_globalCompartments, (void **)out);
    }
    HRESULT GetCompartment(REFGUID guid, ITfCompartment **out) override {
        return m_compartments->GetCompartment(guid, out);
    }
    // The four key calls share one answer that depends on the control layer's setting and not on
    // the key.
    HRESULT TestKeyDown(WPARAM, LPARAM, BOOL *eaten) override { return Key(eaten); }
    HRESULT TestKeyUp(WPARAM, LPARAM, BOOL *eaten) override { return Key(eaten); }
    HRESULT KeyDown(WPARAM, LPARAM, BOOL *eaten) override { return Key(eaten); }
    HRESULT KeyUp(WPARAM, LPARAM, BOOL *eaten) override { return Key(eaten); }
    // The leading :: below is needed because this member hides the global function of the same
    // name. The HRESULT reports the call itself, and the message function's answer goes to
    // *result.
    HRESULT PeekMessageA(MSG *msg, HWND window, UINT filterMin, UINT filterMax, UINT remove,
                         BOOL *result) override {
        *result = ::PeekMessageA(msg, window, filterMin, filterMax, remove);
        return S_OK;
    }
    HRESULT GetMessageA(MSG *msg, HWND window, UINT filterMin, UINT filterMax, BOOL *result) override {
        *result = ::GetMessageA(msg, window, filterMin, filterMax);
        return S_OK;
    }

private:
    HRESULT Key(BOOL *eaten) {
        *eaten = PlatformTsfKeysEaten() ? TRUE : FALSE;
        return S_OK;
    }
};

// Does not hold a reference. The program's references keep the thread manager alive, and its
// destructor clears this pointer.
ThreadMgr *s_threadMgr = nullptr;

ThreadMgr::~ThreadMgr() {
    for (ITfUIElementSink *sink : m_uiSinks)
        if (sink)
            sink->Release();
    for (ITfUIElement *element : m_elements)
        if (element)
            element->Release();
    if (m_focus)
        m_focus->Release();
    m_compartments->Release();
    // After PlatformTsfReset a newer manager may stand here while an older one is still held, and
    // the older one's end must not clear it.
    if (s_threadMgr == this)
        s_threadMgr = nullptr;
}

// --- Category manager and profiles ----------------------------------------------------

class CategoryMgr final : public ITfCategoryMgr {
public:
    TSF_REFCOUNT_IMPL
    static constexpr int MAX = 64;
    // Entries below m_count are valid. An atom is the index plus one, so 0 is never handed out.
    GUID m_atoms[MAX];
    int m_count = 0;

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfCategoryMgr))
            return Answer(this, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT RegisterGUID(REFGUID guid, TfGuidAtom *atom) override {
        // A known GUID gets its earlier atom back. The third different GUID lands at index 2 with
        // atom 3, and registering it again finds i = 2 and gives 3.
        for (int i = 0; i < m_count; ++i) {
            if (IsEqualGUID(m_atoms[i], guid)) {
                *atom = (TfGuidAtom)i + 1;
                return S_OK;
            }
        }
        if (m_count == MAX)
            return E_OUTOFMEMORY;
        m_atoms[m_count++] = guid;
        *atom = (TfGuidAtom)m_count;
        return S_OK;
    }
};

class Profiles;
// Live Profiles objects, not referenced, so that PlatformTsfProfileNotify can reach their sinks.
// Each object enters itself when built and leaves when destroyed.
Profiles *s_profiles[4] = {};
// Reported by GetCurrentLanguage. PlatformTsfProfileNotify changes it and PlatformTsfReset
// restores this value.
WORD s_language = 0x0409;

class Profiles final : public ITfInputProcessorProfiles, public ITfSource {
public:
    TSF_REFCOUNT_IMPL
    ITfInputProcessorProfileActivationSink *m_sinks[TSF_MAX_SINKS] = {};

    Profiles() {
        // Takes the first free slot. With all four taken the object still answers calls but is not
        // reached by notifications.
        for (Profiles *&slot : s_profiles) {
            if (!slot) {
                slot = this;
                break;
            }
        }
    }
    ~Profiles() {
        // Must happen before the object goes away, since the table holds plain pointers that would
        // otherwise dangle.
        for (Profiles *&slot : s_profiles)
            if (slot == this)
                slot = nullptr;
        for (ITfInputProcessorProfileActivationSink *sink : m_sinks)
            if (sink)
                sink->Release();
    }
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfInputProcessorProfiles))
            return Answer(static_cast<ITfInputProcessorProfiles *>(this), out);
        if (IsEqualGUID(iid, IID_ITfSource))
            return Answer(static_cast<ITfSource *>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetCurrentLanguage(WORD *langId) override {
        *langId = s_language;
        return S_OK;
    }
    HRESULT AdviseSink(REFIID iid, IUnknown *sink, DWORD *cookie) override {
        return SinkAdvise(m_sinks, IID_ITfInputProcessorProfileActivationSink, iid, sink, cookie);
    }
    HRESULT UnadviseSink(DWORD cookie) override {
        return SinkUnadvise(m_sinks, cookie);
    }
};

} // namespace

// --- COM services ----------------------------------------------------------------------

HRESULT CoInitialize(void *) {
    if (PlatformFaultHit("CoInitialize"))
        return E_FAIL;
    // The first call gives S_OK and a nested one S_FALSE. Both are counted and both need a
    // CoUninitialize.
    return s_comInits++ ? S_FALSE : S_OK;
}

void CoUninitialize() {
    // A surplus call is ignored, so the count cannot go negative and upset later CoInitialize
    // calls.
    if (s_comInits > 0)
        --s_comInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD, REFIID iid, void **out) {
    *out = nullptr;
    if (!s_comInits)
        return static_cast<HRESULT>(0x800401F0); // not initialised
    if (outer)
        return static_cast<HRESULT>(0x80040110); // no aggregation
    if (PlatformFaultHit("CoCreateInstance"))
        return E_FAIL;
    IUnknown *made;
    if (IsEqualGUID(clsid, CLSID_TF_ThreadMgr)) {
        // All requests share one thread manager while it lives. The added reference stands in for
        // the one new would give, so the Release at the end balances in either case.
        if (s_threadMgr) {
            s_threadMgr->AddRef();
        } else {
            s_threadMgr = new ThreadMgr;
        }
        made = static_cast<ITfThreadMgr *>(s_threadMgr);
    } else if (IsEqualGUID(clsid, CLSID_TF_CategoryMgr)) {
        made = new CategoryMgr;
    } else if (IsEqualGUID(clsid, CLSID_TF_InputProcessorProfiles)) {
        made = static_cast<ITfInputProcessorProfiles *>(new Profiles);
    } else {
        return static_cast<HRESULT>(0x80040154); // class not registered
    }
    // QueryInterface adds the caller's reference and the Release drops the creation one. If the
    // interface is unknown, that Release deletes a newly made object and *out stays null.
    HRESULT hr = made->QueryInterface(iid, out);
    made->Release();
    return hr;
}

// --- Stand-in accessors ------------------------------------------------------------------

ITfThreadMgr *PlatformTsfThreadMgr() {
    return s_threadMgr;
}

ITfContext *PlatformTsfFocusedContext() {
    // Each link may be missing: no manager, no focus, or a focused document with an empty stack.
    if (!s_threadMgr || !s_threadMgr->m_focus || !s_threadMgr->m_focus->m_depth)
        return nullptr;
    DocumentMgr *doc = s_threadMgr->m_focus;
    // Handed out without an added reference, so it is valid only while the document keeps the
    // context on its stack.
    return doc->m_stack[doc->m_depth - 1];
}

ITextStoreACP *PlatformTsfFocusedStore() {
    ITfContext *context = PlatformTsfFocusedContext();
    // Also null for a context that was created without a store. The pointer carries no reference
    // of its own.
    return context ? static_cast<Context *>(context)->m_store : nullptr;
}

bool PlatformTsfActive(DWORD *flags) {
    // When the answer is false, *flags is left untouched.
    if (!s_threadMgr || !s_threadMgr->m_active)
        return false;
    if (flags)
        *flags = s_threadMgr->m_flags;
    return true;
}

void PlatformTsfEndEdit(ITfContext *context) {
    Context *ctx = static_cast<Context *>(context);
    // Keeps the context alive while its sinks run, as one of them may pop or release it.
    ctx->AddRef();
    for (ITfTextEditSink *sink : ctx->m_editSinks)
        if (sink)
            sink->OnEndEdit(ctx, 1, nullptr);
    ctx->Release();
}

DWORD PlatformTsfUiBegin(ITfUIElement *element, BOOL *show) {
    *show = TRUE;
    if (!s_threadMgr)
        return 0;
    for (int i = 0; i < ThreadMgr::MAX_ELEMENTS; ++i) {
        if (s_threadMgr->m_elements[i])
            continue;
        element->AddRef();
        // Stored before the sinks are told, so a sink can fetch the element by its id from within
        // BeginUIElement.
        s_threadMgr->m_elements[i] = element;
        DWORD id = (DWORD)i + 1;
        for (ITfUIElementSink *sink : s_threadMgr->m_uiSinks) {
            if (sink) {
                // Each sink starts from TRUE and overwrites the answer before it, so with several
                // sinks the last one decides whether the program shows the element itself.
                BOOL answer = TRUE;
                sink->BeginUIElement(id, &answer);
                *show = answer;
            }
        }
        return id;
    }
    // Returned when all MAX_ELEMENTS places are taken, and no reference is kept. Zero is not a
    // valid id, so PlatformTsfUiEnd ignores it.
    return 0;
}

void PlatformTsfUiUpdate(DWORD id) {
    if (!s_threadMgr)
        return;
    // The id is passed on unchecked, so the caller must use one that PlatformTsfUiBegin returned
    // and that has not been ended.
    for (ITfUIElementSink *sink : s_threadMgr->m_uiSinks)
        if (sink)
            sink->UpdateUIElement(id);
}

void PlatformTsfUiEnd(DWORD id) {
    if (!s_threadMgr || id < 1 || id > ThreadMgr::MAX_ELEMENTS || !s_threadMgr->m_elements[id - 1])
        return;
    // The sinks are told while the element is still in the table, so GetUIElement works during
    // EndUIElement. Only then is the table's reference dropped and the id freed for use again.
    for (ITfUIElementSink *sink : s_threadMgr->m_uiSinks)
        if (sink)
            sink->EndUIElement(id);
    s_threadMgr->m_elements[id - 1]->Release();
    s_threadMgr->m_elements[id - 1] = nullptr;
}

void PlatformTsfProfileNotify(DWORD profileType, WORD langId, REFGUID category, REFGUID profile) {
    // Changed before the sinks run, so one that asks GetCurrentLanguage gets the new language.
    s_language = langId;
    for (Profiles *profiles : s_profiles) {
        if (!profiles)
            continue;
        for (ITfInputProcessorProfileActivationSink *sink : profiles->m_sinks)
            if (sink)
                sink->OnActivated(profileType, langId, GUID_NULL, category, profile, nullptr,
                                  TF_IPSINK_FLAG_ACTIVE);
    }
}

void PlatformTsfReset() {
    PlatformTsfScriptReset();
    // Objects the program still holds stay valid; only the framework forgets them.
    s_threadMgr = nullptr;
    // The other forgotten pointers hold no reference, so this is the sole object released here. It
    // lives on if the program still holds it.
    if (s_globalCompartments)
        s_globalCompartments->Release(); // the framework's own reference
    s_globalCompartments = nullptr;
    // Profiles from before the reset get no more notifications, even while the program keeps them.
    for (Profiles *&slot : s_profiles)
        slot = nullptr;
    s_language = 0x0409;
    // The program must call CoInitialize again before CoCreateInstance works, and the next thread
    // manager it asks for is a new one.
    s_comInits = 0;
}
