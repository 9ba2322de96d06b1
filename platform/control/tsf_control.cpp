// Scripted input processor of the stand-in text-services framework.
#include "platform/control/tsf_control.h"

#include <string>
#include <vector>

namespace {

// Plays an input processor against a text store by queuing callbacks and asking the store for a
// lock; when the framework reports the grant, PlatformTsfLockGranted runs the oldest waiting
// callback. Composition calls go through RunEdit, which makes the request synchronous and
// announces the end of the edit after success. Candidate lists and readings are small COM objects
// registered with the framework's element manager and later found again by id. All script state
// sits in plain statics without a lock, so calls must not overlap between threads.
// PlatformTsfScriptReset returns the queue, log, key answer and composition to their starting
// state.
struct LockStep {
    PlatformTsfLockProc proc;
    void *user;
    uint32_t id;
};
// Bound on requests waiting at once; with 16 waiting, the next is refused with E_OUTOFMEMORY
// before the store is asked.
constexpr int TSF_MAX_STEPS = 16;
// Oldest step first. Removal shifts the later ones down, so an index does not identify a step for
// long; the id does.
LockStep s_steps[TSF_MAX_STEPS];
int s_stepCount = 0;
// Not rewound by PlatformTsfScriptReset, so steps queued after a reset get ids different from
// those queued before it.
uint32_t s_nextStepId = 0;

PlatformTsfSinkLog s_log = {};
bool s_keysEaten = false;

// The composition of the scripted input processor.
bool s_composing = false;
// Start and length of the composed text in the store's character positions. They mean something
// only while s_composing is set, and only the compose and end steps move them: text inserted
// before the composition by someone else does not shift them.
LONG s_compStart = 0;
LONG s_compLength = 0;

// A fixed span of a store's text, handed to composition sinks. It is a snapshot: later edits do
// not move it. The store pointer is not referenced, so the store has to outlive any range a sink
// keeps.
class Range final : public ITfRangeACP {
public:
    // Starts at one for the creator, who must call Release when done.
    ULONG m_refs = 1;
    ITextStoreACP *m_store;
    LONG m_start;
    LONG m_length;

    Range(ITextStoreACP *store, LONG start, LONG length) : m_store(store), m_start(start), m_length(length) {}
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfRangeACP)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is copied first because m_refs is gone once the object deletes itself.
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    // Reads through the store, so only inside a lock.
    HRESULT GetText(TfEditCookie, DWORD, WCHAR *text, ULONG max, ULONG *count) override {
        // Cuts the request to the caller's buffer: a range of 5 characters with max 3 asks the
        // store for 3.
        ULONG want = (ULONG)m_length < max ? (ULONG)m_length : max;
        TS_RUNINFO run;
        ULONG runs = 0;
        LONG next = 0;
        *count = 0;
        // An empty range or a zero-sized buffer succeeds with count 0 and never reaches the store.
        if (!want)
            return S_OK;
        return m_store->GetText(m_start, m_start + (LONG)want, text, want, count, &run, 1, &runs, &next);
    }
    HRESULT GetExtent(LONG *start, LONG *length) override {
        *start = m_start;
        *length = m_length;
        return S_OK;
    }
};

// The view of a composition that the owner sink receives. It holds its own reference on the range,
// so the creator may release the range while a sink still keeps the view.
class View final : public ITfCompositionView {
public:
    ULONG m_refs = 1;
    Range *m_range;

    explicit View(Range *range) : m_range(range) { range->AddRef(); }
    ~View() { m_range->Release(); }
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfCompositionView)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    HRESULT GetOwnerClsid(CLSID *clsid) override {
        *clsid = GUID_NULL;
        return S_OK;
    }
    HRESULT GetRange(ITfRangeACP **range) override {
        // The caller gets a reference of its own and has to release it.
        m_range->AddRef();
        *range = m_range;
        return S_OK;
    }
};

// Returns a referenced sink that the caller must release, or null when the store does not offer
// the interface; the steps then edit the text without notifying anyone.
ITfContextOwnerCompositionSink *OwnerSink(ITextStoreACP *store) {
    ITfContextOwnerCompositionSink *sink = nullptr;
    if (FAILED(store->QueryInterface(IID_ITfContextOwnerCompositionSink, (void **)&sink)))
        return nullptr;
    return sink;
}

// Borrows the caller's text without copying it. PlatformTsfCompose keeps this struct on its stack,
// so the step has to run before that call returns.
struct ComposeArgs {
    const WCHAR *text;
    ULONG count;
};

// Runs inside the granted lock. The first call opens a composition over the current selection and
// lets the owner sink refuse it; this and each later call then replace the whole composed span,
// put the caret behind it and tell the sink. Each way out after OwnerSink has to release the sink.
HRESULT ComposeStep(ITextStoreACP *store, DWORD lockFlags, void *user) {
    const ComposeArgs *args = static_cast<const ComposeArgs *>(user);
    // TS_LF_READWRITE includes the read bit, so a plain non-zero test would accept a read-only
    // grant; the whole mask is compared.
    if ((lockFlags & TS_LF_READWRITE) != TS_LF_READWRITE)
        return E_FAIL;
    ITfContextOwnerCompositionSink *owner = OwnerSink(store);
    HRESULT hr = S_OK;
    if (!s_composing) {
        TS_SELECTION_ACP sel;
        ULONG fetched = 0;
        hr = store->GetSelection(TS_DEFAULT_SELECTION, 1, &sel, &fetched);
        // A call that succeeds but fetches no selection leaves no place to start, so it counts as
        // a failure too.
        if (FAILED(hr) || !fetched) {
            if (owner)
                owner->Release();
            return FAILED(hr) ? hr : E_FAIL;
        }
        // Selected text becomes part of the composition and is overwritten by the first update: a
        // selection from 4 to 7 gives start 4 and length 3.
        s_compStart = sel.acpStart;
        s_compLength = sel.acpEnd - sel.acpStart;
        // Preset to accept, which also covers a store without an owner sink.
        BOOL ok = TRUE;
        if (owner) {
            Range *range = new Range(store, s_compStart, s_compLength);
            View *view = new View(range);
            owner->OnStartComposition(view, &ok);
            view->Release();
            range->Release();
        }
        // A refusal leaves s_composing false, so the next update asks again from the selection of
        // that moment.
        if (!ok) {
            if (owner)
                owner->Release();
            return E_FAIL;
        }
        // Set before the text is written: if SetText fails, the composition stays open with its
        // old span and the next update retries on it.
        s_composing = true;
    }
    TS_TEXTCHANGE change;
    // Replaces the old span, not just the changed part. With start 4, length 3 and two new
    // characters, positions 4 to 7 are replaced, the length becomes 2 and the caret lands at 6;
    // the next update replaces 4 to 6.
    hr = store->SetText(0, s_compStart, s_compStart + s_compLength, args->text, args->count, &change);
    if (SUCCEEDED(hr)) {
        s_compLength = (LONG)args->count;
        TS_SELECTION_ACP caret = {s_compStart + s_compLength, s_compStart + s_compLength, {TS_AE_END, FALSE}};
        store->SetSelection(1, &caret);
        if (owner) {
            // A new range is built because the one given at the start still describes the old
            // length.
            Range *range = new Range(store, s_compStart, s_compLength);
            View *view = new View(range);
            owner->OnUpdateComposition(view, range);
            view->Release();
            range->Release();
        }
    }
    if (owner)
        owner->Release();
    return hr;
}

// Closes the composition inside a read-write lock. `user` serves only as a flag: non-null keeps
// the text, null removes it.
HRESULT EndStep(ITextStoreACP *store, DWORD lockFlags, void *user) {
    bool commit = user != nullptr;
    if ((lockFlags & TS_LF_READWRITE) != TS_LF_READWRITE)
        return E_FAIL;
    // Cancelling an already empty composition needs no edit.
    if (!commit && s_compLength) {
        TS_TEXTCHANGE change;
        HRESULT hr = store->SetText(0, s_compStart, s_compStart + s_compLength, u"", 0, &change);
        // Returning here leaves s_composing set, so the composition is still open and can be ended
        // again.
        if (FAILED(hr))
            return hr;
        s_compLength = 0;
    }
    s_composing = false;
    ITfContextOwnerCompositionSink *owner = OwnerSink(store);
    if (owner) {
        // After a commit the range covers the kept text; after a cancel it is empty at the start
        // position.
        Range *range = new Range(store, s_compStart, s_compLength);
        View *view = new View(range);
        owner->OnEndComposition(view);
        view->Release();
        range->Release();
        owner->Release();
    }
    return S_OK;
}

// One synchronous read-write step followed by the end-of-edit notification.
HRESULT RunEdit(PlatformTsfLockProc proc, void *user) {
    ITfContext *context = PlatformTsfFocusedContext();
    if (!context)
        return E_UNEXPECTED;
    // PlatformTsfFocusedContext gives no reference, and the edit runs store and sink code, so the
    // context is held until the notification is done.
    context->AddRef();
    // Preset to failure, so a store that never fills in the session result is not taken for a
    // success.
    HRESULT session = E_FAIL;
    HRESULT hr = PlatformTsfRequestLock(TS_LF_READWRITE | TS_LF_SYNC, proc, user, &session);
    if (SUCCEEDED(hr)) {
        // Two results are merged: the request's own if that failed, else the one of the step. The
        // end-of-edit notification follows only when both succeeded.
        hr = session;
        if (SUCCEEDED(session))
            PlatformTsfEndEdit(context);
    }
    context->Release();
    return hr;
}

// A candidate list with two faces: the framework side reads strings, selection and pages set by
// PlatformTsfCandidateListUpdate, while the program's answers come back through the behaviour
// interface and are kept apart for the test to read. Both interfaces share one reference count.
class CandidateList final : public ITfCandidateListUIElement, public ITfCandidateListUIElementBehavior {
public:
    ULONG m_refs = 1;
    GUID m_guid;
    std::vector<std::u16string> m_strings;
    int32_t m_selection = -1;
    // The index of the first candidate on each page; the program may replace it through
    // SetPageIndex.
    std::vector<UINT> m_pages;
    UINT m_currentPage = 0;
    DWORD m_flags = 0;
    // What the program picked through SetSelection. It does not change m_selection, so
    // GetSelection goes on reporting the scripted value.
    int32_t m_chosen = -1;
    bool m_aborted = false;

    explicit CandidateList(REFGUID guid) : m_guid(guid) {}
    HRESULT QueryInterface(REFIID iid, void **out) override {
        // Each interface needs its own cast, since the two bases lie at different addresses in the
        // object. IUnknown goes through the first base every time, as COM identity requires one
        // fixed pointer.
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfUIElement) ||
            IsEqualGUID(iid, IID_ITfCandidateListUIElement)) {
            *out = static_cast<ITfCandidateListUIElement *>(this);
        } else if (IsEqualGUID(iid, IID_ITfCandidateListUIElementBehavior)) {
            *out = static_cast<ITfCandidateListUIElementBehavior *>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    HRESULT GetGUID(GUID *guid) override {
        *guid = m_guid;
        return S_OK;
    }
    HRESULT Show(BOOL) override { return S_OK; }
    HRESULT IsShown(BOOL *shown) override {
        *shown = FALSE;
        return S_OK;
    }
    HRESULT GetUpdatedFlags(DWORD *flags) override {
        *flags = m_flags;
        return S_OK;
    }
    HRESULT GetCount(UINT *count) override {
        *count = (UINT)m_strings.size();
        return S_OK;
    }
    HRESULT GetSelection(UINT *index) override {
        // Any negative scripted selection makes the read fail, which lets a test show a list
        // without a readable selection.
        if (m_selection < 0)
            return E_FAIL;
        *index = (UINT)m_selection;
        return S_OK;
    }
    HRESULT GetString(UINT index, WCHAR *text, UINT max, UINT *length) override {
        if (index >= m_strings.size())
            return E_INVALIDARG;
        const std::u16string &str = m_strings[index];
        // Copies at most `max` units and adds no terminator, so the caller must go by `*length`: 5
        // units with max 3 give 3 units and a length of 3.
        UINT n = str.size() < max ? (UINT)str.size() : max;
        str.copy(text, n);
        *length = n;
        return S_OK;
    }
    HRESULT GetPageIndex(UINT *pages, UINT size, UINT *pageCount) override {
        *pageCount = (UINT)m_pages.size();
        // A null array asks for the count alone. The count is written before the size check, so a
        // caller whose array was too small also learns the size needed.
        if (!pages)
            return S_OK;
        if (size < m_pages.size())
            return E_INVALIDARG;
        for (size_t i = 0; i < m_pages.size(); ++i)
            pages[i] = m_pages[i];
        return S_OK;
    }
    HRESULT SetPageIndex(const UINT *pages, UINT pageCount) override {
        m_pages.assign(pages, pages + pageCount);
        return S_OK;
    }
    HRESULT GetCurrentPage(UINT *page) override {
        *page = m_currentPage;
        return S_OK;
    }
    HRESULT SetSelection(UINT index) override {
        m_chosen = (int32_t)index;
        return S_OK;
    }
    HRESULT Finalize() override { return S_OK; }
    HRESULT Abort() override {
        m_aborted = true;
        return S_OK;
    }
};

// The reading text shown while keys are being composed. It reports GUID_NULL as its identity and
// no updated flags; its text, error index and orientation come from PlatformTsfReadingUpdate.
class Reading final : public ITfReadingInformationUIElement {
public:
    ULONG m_refs = 1;
    std::u16string m_text;
    UINT m_error = 0;
    BOOL m_vertical = FALSE;

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfUIElement) ||
            IsEqualGUID(iid, IID_ITfReadingInformationUIElement)) {
            AddRef();
            *out = static_cast<ITfReadingInformationUIElement *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    HRESULT GetGUID(GUID *guid) override {
        *guid = GUID_NULL;
        return S_OK;
    }
    HRESULT Show(BOOL) override { return S_OK; }
    HRESULT IsShown(BOOL *shown) override {
        *shown = FALSE;
        return S_OK;
    }
    HRESULT GetUpdatedFlags(DWORD *flags) override {
        *flags = 0;
        return S_OK;
    }
    HRESULT GetString(WCHAR *text, UINT max, UINT *length) override {
        // Same contract as the candidate strings: cut to `max`, no terminator, length returned
        // apart.
        UINT n = m_text.size() < max ? (UINT)m_text.size() : max;
        m_text.copy(text, n);
        *length = n;
        return S_OK;
    }
    HRESULT GetErrorIndex(UINT *index) override {
        *index = m_error;
        return S_OK;
    }
    HRESULT IsVerticalOrderPreferred(BOOL *vertical) override {
        *vertical = m_vertical;
        return S_OK;
    }
};

} // namespace

// Concrete element of an interface pointer handed out by the element manager.
static CandidateList *CandidateListOf(DWORD id) {
    ITfThreadMgr *tm = PlatformTsfThreadMgr();
    if (!tm)
        return nullptr;
    ITfUIElementMgr *mgr;
    if (FAILED(tm->QueryInterface(IID_ITfUIElementMgr, (void **)&mgr)))
        return nullptr;
    ITfUIElement *element = nullptr;
    // The result is judged by `element`, which stays null for an id the manager does not fill in.
    mgr->GetUIElement(id, &element);
    mgr->Release();
    if (!element)
        return nullptr;
    ITfCandidateListUIElement *list = nullptr;
    // An id that belongs to another kind of element yields no list here, so callers see null
    // instead of a wrong cast.
    element->QueryInterface(IID_ITfCandidateListUIElement, (void **)&list);
    element->Release();
    if (!list)
        return nullptr;
    list->Release(); // the element manager keeps it alive
    // The downcast relies on every candidate list in the manager being one made by
    // PlatformTsfCandidateListBegin. The pointer is borrowed and must not be kept past the
    // element's end.
    return static_cast<CandidateList *>(list);
}

// Finds a reading by id the way CandidateListOf finds a list, with the same borrowed result, and
// null when there is no thread manager, no such element or one of another kind.
static Reading *ReadingOf(DWORD id) {
    ITfThreadMgr *tm = PlatformTsfThreadMgr();
    if (!tm)
        return nullptr;
    ITfUIElementMgr *mgr;
    if (FAILED(tm->QueryInterface(IID_ITfUIElementMgr, (void **)&mgr)))
        return nullptr;
    ITfUIElement *element = nullptr;
    mgr->GetUIElement(id, &element);
    mgr->Release();
    if (!element)
        return nullptr;
    ITfReadingInformationUIElement *reading = nullptr;
    element->QueryInterface(IID_ITfReadingInformationUIElement, (void **)&reading);
    element->Release();
    if (!reading)
        return nullptr;
    reading->Release();
    return static_cast<Reading *>(reading);
}

DWORD PlatformTsfCandidateListBegin(REFGUID guid, BOOL *show) {
    CandidateList *list = new CandidateList(guid);
    // The cast picks the same base that QueryInterface returns for ITfUIElement.
    DWORD id = PlatformTsfUiBegin(static_cast<ITfCandidateListUIElement *>(list), show);
    // Drops the creator's reference; from here the element manager's reference is what keeps the
    // list alive until PlatformTsfUiEnd.
    list->Release();
    return id;
}

void PlatformTsfCandidateListUpdate(DWORD id, const WCHAR *const *strings, uint32_t count, int32_t selection,
                                    const uint32_t *pageStarts, uint32_t pageCount, uint32_t currentPage,
                                    DWORD updatedFlags) {
    CandidateList *list = CandidateListOf(id);
    if (!list)
        return;
    // Each string is copied up to its terminating zero, so the caller's arrays may go away after
    // the call.
    list->m_strings.assign(strings, strings + count);
    list->m_selection = selection;
    list->m_pages.assign(pageStarts, pageStarts + pageCount);
    list->m_currentPage = currentPage;
    list->m_flags = updatedFlags;
    // Comes last, so a sink that reads the list back during the notification finds the new
    // contents.
    PlatformTsfUiUpdate(id);
}

uint32_t PlatformTsfCandidateListPages(DWORD id, uint32_t *pageStarts, uint32_t max) {
    CandidateList *list = CandidateListOf(id);
    if (!list)
        return 0;
    // Writes at most `max` entries but returns the full count: 5 pages with max 3 fill 3 entries
    // and return 5. An unknown id returns 0.
    for (size_t i = 0; i < list->m_pages.size() && i < max; ++i)
        pageStarts[i] = list->m_pages[i];
    return (uint32_t)list->m_pages.size();
}

// Returns -1 both for an unknown id and for a list without a choice; `*aborted` is left unwritten
// in the first case. Updating the list does not clear an earlier choice.
int32_t PlatformTsfCandidateListChosen(DWORD id, bool *aborted) {
    CandidateList *list = CandidateListOf(id);
    if (!list)
        return -1;
    if (aborted)
        *aborted = list->m_aborted;
    return list->m_chosen;
}

DWORD PlatformTsfReadingBegin(BOOL *show) {
    Reading *reading = new Reading;
    DWORD id = PlatformTsfUiBegin(reading, show);
    reading->Release();
    return id;
}

void PlatformTsfReadingUpdate(DWORD id, const WCHAR *text, uint32_t errorIndex, bool vertical) {
    Reading *reading = ReadingOf(id);
    if (!reading)
        return;
    // Copied up to the terminating zero, so `text` must not be null.
    reading->m_text = text;
    reading->m_error = errorIndex;
    reading->m_vertical = vertical ? TRUE : FALSE;
    PlatformTsfUiUpdate(id);
}

void PlatformTsfUiElementEnd(DWORD id) {
    PlatformTsfUiEnd(id);
}

HRESULT PlatformTsfRequestLock(DWORD lockFlags, PlatformTsfLockProc proc, void *user, HRESULT *session) {
    return PlatformTsfRequestLockOn(PlatformTsfFocusedStore(), lockFlags, proc, user, session);
}

HRESULT PlatformTsfRequestLockOn(ITextStoreACP *store, DWORD lockFlags, PlatformTsfLockProc proc, void *user,
                                 HRESULT *session) {
    if (!store)
        return E_UNEXPECTED;
    if (s_stepCount == TSF_MAX_STEPS)
        return E_OUTOFMEMORY;
    uint32_t id = ++s_nextStepId;
    // Queued before the request because the store may grant the lock within RequestLock, and
    // PlatformTsfLockGranted then takes the step from this queue.
    s_steps[s_stepCount++] = {proc, user, id};
    HRESULT hr = store->RequestLock(lockFlags, session);
    // A refused request leaves no step behind; a queued one waits for its grant.
    if (hr != TS_S_ASYNC) {
        // Searches by id, since steps run or added meanwhile shift the indices. A step that
        // already ran is no longer in the queue, and nothing is removed.
        for (int i = 0; i < s_stepCount; ++i) {
            if (s_steps[i].id == id) {
                for (int j = i + 1; j < s_stepCount; ++j)
                    s_steps[j - 1] = s_steps[j];
                --s_stepCount;
                break;
            }
        }
    }
    return hr;
}

HRESULT PlatformTsfLockGranted(ITextStoreACP *store, DWORD lockFlags) {
    // The store may grant a lock that no script step asked for; that counts as success.
    if (!s_stepCount)
        return S_OK;
    // Taken off the queue before it runs, so a callback that asks for another lock appends to a
    // consistent queue and cannot be started twice.
    LockStep step = s_steps[0];
    for (int i = 1; i < s_stepCount; ++i)
        s_steps[i - 1] = s_steps[i];
    --s_stepCount;
    return step.proc ? step.proc(store, lockFlags, step.user) : S_OK;
}

PlatformTsfSinkLog PlatformTsfSinkLogGet() {
    return s_log;
}

PlatformTsfSinkLog *PlatformTsfSinkLogMut() {
    return &s_log;
}

HRESULT PlatformTsfCompose(const WCHAR *text, uint32_t count) {
    ComposeArgs args = {text, count};
    return RunEdit(ComposeStep, &args);
}

HRESULT PlatformTsfCompositionEnd(bool commit) {
    // Ending without an open composition succeeds without asking for a lock.
    if (!s_composing)
        return S_OK;
    // Only its address matters: a non-null pointer that tells EndStep to commit.
    static int s_commitTag;
    return RunEdit(EndStep, commit ? &s_commitTag : nullptr);
}

bool PlatformTsfComposing() {
    return s_composing;
}

// Fetches a compartment from the global or the thread manager's set. On success the caller owns a
// reference; `*out` is nulled first, so it is defined on the early failures too.
static HRESULT CompartmentOf(bool global, REFGUID guid, ITfCompartment **out) {
    *out = nullptr;
    ITfThreadMgr *tm = PlatformTsfThreadMgr();
    if (!tm)
        return E_UNEXPECTED;
    ITfCompartmentMgr *mgr = nullptr;
    HRESULT hr = global ? tm->GetGlobalCompartment(&mgr) : tm->QueryInterface(IID_ITfCompartmentMgr, (void **)&mgr);
    if (FAILED(hr))
        return hr;
    hr = mgr->GetCompartment(guid, out);
    mgr->Release();
    return hr;
}

HRESULT PlatformTsfCompartmentSetVariant(bool global, REFGUID guid, const VARIANT &value) {
    ITfCompartment *compartment;
    HRESULT hr = CompartmentOf(global, guid, &compartment);
    if (FAILED(hr))
        return hr;
    // Zero is passed as the client id, as the script does not act as a registered client.
    hr = compartment->SetValue(0, &value);
    compartment->Release();
    return hr;
}

HRESULT PlatformTsfCompartmentSet(bool global, REFGUID guid, LONG value) {
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_I4;
    var.lVal = value;
    return PlatformTsfCompartmentSetVariant(global, guid, var);
}

void PlatformTsfProfileActivate(DWORD profileType, WORD langId, REFGUID category, REFGUID profile) {
    PlatformTsfProfileNotify(profileType, langId, category, profile);
}

void PlatformTsfKeysEatenSet(bool eaten) {
    s_keysEaten = eaten;
}

bool PlatformTsfKeysEaten() {
    return s_keysEaten;
}

void PlatformTsfScriptReset() {
    // Setting the count to zero is enough, since entries past it are never read. The composition
    // is forgotten without touching the store or telling its sink.
    s_stepCount = 0;
    s_log = {};
    s_keysEaten = false;
    s_composing = false;
    s_compStart = 0;
    s_compLength = 0;
}
