// Text services path of the input-method support: the text store, the
// framework objects of the program and the records they post.
#include "base/os/win32/ime/ctf.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ime/ctfcompartment.h"
#include "base/os/win32/ime/ctfdataobj.h"

// --- Process state -----------------------------------------------------------------

static ITfThreadMgr *s_threadMgr;
// The interface pointers from here to s_uiElementMgr hold one reference each while set. OsTsfInit
// fills them and OsTsfReleaseAll drops them and sets them back to null, so a null pointer means
// that the piece does not exist.
static ITfKeystrokeMgr *s_keystrokeMgr;
static ITfMessagePump *s_messagePump;
static ITfCategoryMgr *s_categoryMgr;
static ITfInputProcessorProfiles *s_profiles;
static ITfDocumentMgr *s_docEmpty;   // focused while the input method is disabled
static ITfDocumentMgr *s_docProgram; // holds the text store's context
static class OsTsfProfileSink *s_profileSink;
static ITfUIElementMgr *s_uiElementMgr;
static class OsTsfUiSink *s_uiSink;
// Null until OsTsfAttachWindow creates it, although profile activations can arrive as soon as
// OsTsfInit has advised the sinks. Hence the null checks in OsTsfReadState and OnActivated.
static OsTsfCompartments *s_compartments;
static OsTextStore *s_store;
static TfClientId s_clientId;
// Set only after CoInitialize succeeded, so that OsTsfReleaseAll balances it with exactly one
// CoUninitialize.
static bool s_comInitialised;

static bool s_available;
// Gates the state and selection records: nothing of that kind is posted while the empty document
// has the focus.
static bool s_docFocused;
// Set before the teardown begins, because releasing the framework objects can call back into the
// sinks, which must then post nothing.
static bool s_shutDown;
static bool s_ownUi; // the program draws candidate and reading lists (full-screen mode)
static u32 s_horizontalReading = 1;
// UI element state.
static u32 s_candOpen;     // open candidate elements
static DWORD s_candId;     // the candidate list last updated
// Chooses the message of the next candidate record: false gives the open message, true the change
// message. BeginUIElement clears it for each candidate list the program draws.
static bool s_candShown;   // the program shows a candidate list
static u32 s_candVertical;
static bool s_readingOpen;
// Full language id of the active input processor; 0 while a plain keyboard layout is active.
static u16 s_language;

static OsTsfPostProc s_post = OsInputPost;

// Replaces the function that receives the posted records; null puts OsInputPost back.
void OsTsfSetPostProc(OsTsfPostProc proc) {
    s_post = proc ? proc : OsInputPost;
}

static HWND OsTsfWindow() {
    return s_store ? s_store->m_window : nullptr;
}

// The window handle is cut to 32 bits, which loses nothing because Windows handles have only 32
// significant bits. It is 0 while there is no store. The data block goes along with the message
// and is not touched here afterwards.
static void OsTsfPost(u32 message, void *data) {
    OsRawMsg msg = {(u32)(uintptr_t)OsTsfWindow(), message, 0, 0, data};
    s_post(msg);
}

// --- Languages and state ----------------------------------------------------------

constexpr u16 OS_TSF_LANG_CHINESE = 0x04;
constexpr u16 OS_TSF_LANG_JAPANESE = 0x11;
constexpr u16 OS_TSF_LANG_KOREAN = 0x12;

// The low 10 bits of a language id are the primary language, the upper 6 the sublanguage: 0x0804 &
// 0x3FF = 0x04, Chinese.
static u16 OsTsfPrimaryLang(u16 langId) {
    return langId & 0x3FF;
}

// Only Chinese needs the sublanguage. 0x0404 >> 10 is 1 and gives IME_LANG_CHT; 0x0804 lies in
// 0x800..0xBFF (sublanguage 2) and gives IME_LANG_CHS; 0x0C04 has sublanguage 3 and gives
// IME_LANG_NONE. Japanese and Korean match with whatever sublanguage they carry.
u32 OsTsfLanguageOf(u16 langId) {
    switch (OsTsfPrimaryLang(langId)) {
        case OS_TSF_LANG_CHINESE:
            if ((langId >> 10) == 1)
                return IME_LANG_CHT;
            return (langId >= 0x800 && langId <= 0xBFF) ? IME_LANG_CHS : IME_LANG_NONE;
        case OS_TSF_LANG_JAPANESE:
            return IME_LANG_JPN;
        case OS_TSF_LANG_KOREAN:
            return IME_LANG_KOR;
        default:
            return IME_LANG_NONE;
    }
}

// Drops the state unless the program's document has the focus. That is why OsTsfEnable moves the
// focus first and reads the state afterwards; in the other order the record would be lost.
void OsTsfPostState(u16 langId, bool open) {
    if (s_shutDown || !s_docFocused)
        return;
    OsMsg *osMsg = (OsMsg *)MEM_ALLOC(sizeof(OsMsg), MEM_FLAG_ZERO);
    osMsg->type = OS_MSG_IME_STATE;
    osMsg->x = 1;
    osMsg->value = open ? 1 : 0;
    osMsg->flag = OsTsfLanguageOf(langId);
    OsTsfPost(OSINPUT_WM_IME_OSMSG, osMsg);
}

// Reads the open state from the compartment that counts for the language and posts it. A
// compartment that cannot be read counts as closed, so a record still goes out and the program
// does not keep an old state.
void OsTsfReadState(u16 langId) {
    if (!s_compartments)
        return;
    LONG value = 0;
    bool open;
    // Korean has a compartment of its own, where only the value 1 means open; for the other
    // languages a nonzero open/close value is enough.
    if (OsTsfPrimaryLang(langId) == OS_TSF_LANG_KOREAN)
        open = s_compartments->Read(OS_TSF_COMPARTMENT_KOREAN, &value) && value == 1;
    else
        open = s_compartments->Read(OS_TSF_COMPARTMENT_OPENCLOSE, &value) && value != 0;
    OsTsfPostState(langId, open);
}

// A change of the Korean compartment means nothing while another language is active and is
// ignored. A change of the open/close compartment passes for all languages, but for Korean the
// state is still read from the Korean compartment.
static void OsTsfOnCompartmentChange(const GUID &guid, void *) {
    if (IsEqualGUID(guid, OS_TSF_COMPARTMENT_KOREAN) && OsTsfPrimaryLang(s_language) != OS_TSF_LANG_KOREAN)
        return;
    OsTsfReadState(s_language);
}

static void OsTsfWatchCompartments() {
    s_compartments->Watch(OS_TSF_COMPARTMENT_OPENCLOSE, false);
    s_compartments->Watch(OS_TSF_COMPARTMENT_KOREAN, false);
}

// --- Profile activation --------------------------------------------------------------

class OsTsfProfileSink final : public ITfInputProcessorProfileActivationSink {
public:
    // Starts at 1 for the creator's reference, which OsTsfReleaseAll gives up. The count is a
    // plain integer, so AddRef and Release must stay on one thread.
    u32 m_refs = 1;
    // Non-null exactly while there is something for Unadvise to undo; the reference is kept
    // because the cookie is valid only with this source.
    ITfSource *m_source = nullptr;
    DWORD m_cookie = TF_INVALID_COOKIE;

    // The owner must call Unadvise before the last Release, or the framework would be left with a
    // sink that is gone.
    ~OsTsfProfileSink() { ASSERT(m_source == NULL); }
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfInputProcessorProfileActivationSink)) {
            AddRef();
            *out = static_cast<ITfInputProcessorProfileActivationSink *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        u32 left = --m_refs;
        if (!left) {
            // The object was built with placement new in a MEM_ALLOC block, so it is destroyed by
            // hand and the block goes back through MEM_FREE; a plain delete would hand it to the
            // wrong heap.
            this->~OsTsfProfileSink();
            MEM_FREE(this);
        }
        return left;
    }
    // Acts only on the activation of a keyboard-category profile. Deactivations are skipped, since
    // the profile that takes over reports itself and sets the new language.
    HRESULT OnActivated(DWORD profileType, WORD langId, REFCLSID, REFGUID category, REFGUID profile, HKL,
                        DWORD flags) override {
        if (!(flags & TF_IPSINK_FLAG_ACTIVE) || !IsEqualGUID(category, OS_TSF_CATEGORY_KEYBOARD))
            return S_OK;
        if (profileType == TF_PROFILETYPE_KEYBOARDLAYOUT) {
            // A keyboard layout has no input method: language 0 maps to IME_LANG_NONE in the
            // record that follows.
            s_language = 0;
            OsTsfReadState(0);
        } else if (profileType == TF_PROFILETYPE_INPUTPROCESSOR) {
            // The language must be stored before the compartments are watched and read, because
            // OsTsfOnCompartmentChange judges a change by s_language.
            s_language = langId;
            s_horizontalReading = IsEqualGUID(profile, OS_TSF_PROFILE_VERTICAL_READING) ? 0 : 1;
            if (s_compartments)
                OsTsfWatchCompartments();
            OsTsfReadState(langId);
        }
        return S_OK;
    }
    // Registers the sink with the profiles object. When the registration fails, Unadvise lets the
    // source go at once, so the destructor's assertion holds for a sink that was never registered.
    HRESULT Advise(ITfInputProcessorProfiles *profiles) {
        HRESULT hr = profiles->QueryInterface(IID_ITfSource, (void **)&m_source);
        if (FAILED(hr)) {
            m_source = nullptr;
            return hr;
        }
        hr = m_source->AdviseSink(IID_ITfInputProcessorProfileActivationSink,
                                  static_cast<ITfInputProcessorProfileActivationSink *>(this), &m_cookie);
        if (FAILED(hr))
            Unadvise();
        return hr;
    }
    // Does nothing when not advised, so it can be called after a failed Advise and more than once.
    void Unadvise() {
        if (!m_source)
            return;
        if (m_cookie != TF_INVALID_COOKIE)
            m_source->UnadviseSink(m_cookie);
        m_cookie = TF_INVALID_COOKIE;
        m_source->Release();
        m_source = nullptr;
    }
};

// --- UI elements ---------------------------------------------------------------------

// A Simplified Chinese candidate list whose candidates run horizontally.
constexpr GUID OS_TSF_ELEMENT_CHS_HORIZONTAL = {0x414AC301, 0x8D95, 0x43C8, {0x99, 0xD0, 0x3F, 0x25, 0xE4, 0x07, 0x69, 0x45}};
constexpr u16 OS_TSF_LANG_ID_CHS = 0x0804;

// Looks up the UI element `id` and asks it for interface T. Null means there is no such element or
// it is of another kind, so callers also use this to tell candidate lists from reading windows.
// The caller releases the result.
template <class T>
static T *OsTsfElement(DWORD id, REFIID iid) {
    if (!s_uiElementMgr)
        return nullptr;
    ITfUIElement *element = nullptr;
    if (FAILED(s_uiElementMgr->GetUIElement(id, &element)) || !element)
        return nullptr;
    T *typed = nullptr;
    if (FAILED(element->QueryInterface(iid, (void **)&typed)))
        typed = nullptr;
    // QueryInterface gave `typed` a reference of its own, so the element's can go whether or not
    // the query succeeded.
    element->Release();
    return typed;
}

// Cuts the list into even pages of 9, or of 10 when some present page already holds 10 or more.
// With 25 candidates and page starts {0, 10, 20} the first page has 10, so the starts stay 0, 10,
// 20. With 20 candidates and {0, 7, 14} no page reaches 10, and the starts become 0, 9, 18.
void OsTsfRepaginate(ITfCandidateListUIElement *list) {
    UINT count = 0, pageCount = 0;
    if (FAILED(list->GetCount(&count)) || FAILED(list->GetPageIndex(nullptr, 0, &pageCount)))
        return;
    CArray<UINT> pages;
    ArraySetCount(pages, pageCount);
    if (pageCount && FAILED(list->GetPageIndex(pages.m_data, pageCount, &pageCount)))
        return;
    u32 size = 9;
    for (u32 i = 0; i < pages.m_count; ++i) {
        u32 next = i + 1 < pages.m_count ? pages[i + 1] : count;
        // The first test keeps the unsigned difference from wrapping to a huge page when the
        // starts are not in rising order.
        if (next >= pages[i] && next - pages[i] >= 10)
            size = 10;
    }
    ArrayClear(pages);
    for (u32 start = 0; start < count; start += size)
        ArrayAdd(pages, (UINT)start);
    list->SetPageIndex(pages.m_data, pages.m_count);
}

// Builds one self-contained record of the current page and posts it. Except for the candidate
// count, a failed query falls back to a default, so that a list that answers only in part is still
// shown.
static void OsTsfPostCandidates(ITfCandidateListUIElement *list) {
    DWORD flags = 0;
    // The pages are recut only when the strings have changed; a mere move of the selection keeps
    // the page starts set earlier.
    if (SUCCEEDED(list->GetUpdatedFlags(&flags)) && (flags & TF_CLUIE_STRING))
        OsTsfRepaginate(list);
    UINT count = 0, selection = 0, page = 0, pageCount = 0;
    if (FAILED(list->GetCount(&count)))
        return;
    // All bits set tells the program that no candidate is selected.
    u32 selected = SUCCEEDED(list->GetSelection(&selection)) ? selection : 0xFFFFFFFF;
    if (FAILED(list->GetCurrentPage(&page)))
        page = 0;
    CArray<UINT> pages;
    if (SUCCEEDED(list->GetPageIndex(nullptr, 0, &pageCount)) && pageCount) {
        ArraySetCount(pages, pageCount);
        if (FAILED(list->GetPageIndex(pages.m_data, pageCount, &pageCount)))
            ArrayClear(pages);
    }
    // A page ends where the next one starts, and the last one at `count`. With 20 candidates,
    // starts {0, 9, 18} and page 2, this gives 18 to 20. Without a page table the whole list
    // counts as one page.
    u32 pageStart = page < pages.m_count ? pages[page] : 0;
    u32 pageEnd = page + 1 < pages.m_count ? pages[page + 1] : count;
    // The page table and the count come from separate calls and may disagree. Both ends are
    // clamped so that the subtraction below cannot wrap.
    if (pageEnd > count)
        pageEnd = count;
    if (pageStart > pageEnd)
        pageStart = pageEnd;
    u32 size = pageEnd - pageStart;
    if (size > IME_CAND_PAGE_MAX)
        size = IME_CAND_PAGE_MAX;

    OsImeCandidates *record = (OsImeCandidates *)MEM_ALLOC(sizeof(OsImeCandidates), MEM_FLAG_ZERO);
    record->vertical = s_candVertical;
    record->count = count;
    record->horizontalReading = s_horizontalReading;
    record->selection = selected;
    record->pageStart = pageStart;
    // A short page still reports 9 places: the last page of 20 candidates holds 2 strings but has
    // a pageSize of 9. The number of strings really present is in `strings`.
    record->pageSize = size < 9 ? 9 : size;
    u32 used = 0; // units of record->text
    constexpr u32 units = IME_CAND_TEXT_BYTES / 2;
    for (u32 i = pageStart; i < pageStart + size; ++i) {
        char16_t text[IME_CAND_STRING_MAX];
        UINT length = 0;
        // A candidate that cannot be read becomes an empty string rather than being skipped, so
        // that string k of the record is always candidate pageStart + k.
        if (FAILED(list->GetString(i, text, IME_CAND_STRING_MAX, &length)))
            length = 0;
        u32 n = 0;
        // The string ends at the first blank or control character; what an input method puts after
        // it is not passed on.
        while (n < length && n < IME_CAND_STRING_MAX && text[n] > 32)
            ++n;
        // The terminator needs room too. When a string does not fit, the loop ends there, and
        // `strings` counts only the ones stored whole.
        if (used + n + 1 > units)
            break;
        memcpy(record->text + used, text, (size_t)n * sizeof(char16_t));
        used += n;
        record->text[used++] = 0;
        record->strings++;
    }
    record->textBytes = used * (u32)sizeof(char16_t);
    u32 message = s_candShown ? OSIME_WM_TSF_CANDIDATES_CHANGE : OSIME_WM_TSF_CANDIDATES_OPEN;
    s_candShown = true;
    OsTsfPost(message, record);
}

// Posts the reading string as one block: a head, then one slot for each character. The program can
// walk the slots with the head's count alone.
static void OsTsfPostReading(ITfReadingInformationUIElement *reading) {
    char16_t text[IME_CAND_STRING_MAX];
    UINT length = 0, error = 0;
    BOOL vertical = FALSE;
    if (FAILED(reading->GetString(text, IME_CAND_STRING_MAX, &length)))
        return;
    // The length comes from the input method. It is capped to the buffer, because it sizes the
    // block and bounds the copy loop below.
    if (length > IME_CAND_STRING_MAX)
        length = IME_CAND_STRING_MAX;
    if (FAILED(reading->GetErrorIndex(&error)))
        error = 0xFFFFFFFF;
    if (FAILED(reading->IsVerticalOrderPreferred(&vertical)))
        vertical = FALSE;
    u32 slotBytes = length * (u32)sizeof(OsImeReadingSlot);
    u8 *block = (u8 *)MEM_ALLOC((u32)sizeof(OsImeReading) + slotBytes, MEM_FLAG_ZERO);
    OsImeReading *head = (OsImeReading *)block;
    head->horizontal = vertical ? 0 : 1;
    head->count = length;
    head->errorIndex = error;
    head->slotBytes = slotBytes;
    OsImeReadingSlot *slots = (OsImeReadingSlot *)(block + sizeof(OsImeReading));
    for (u32 i = 0; i < length; ++i)
        slots[i] = {text[i], 0};
    // Remembers that a reading went out, so that EndUIElement posts the end message only for a
    // reading the program has seen.
    s_readingOpen = true;
    OsTsfPost(OSIME_WM_TSF_READING, block);
}

class OsTsfUiSink final : public ITfUIElementSink {
public:
    u32 m_refs = 1;
    // The thread manager this sink is registered with, or null. The reference keeps it alive until
    // Unadvise has asked it for its source again.
    ITfThreadMgr *m_ptm = nullptr;
    DWORD m_cookie = TF_INVALID_COOKIE;

    ~OsTsfUiSink() { ASSERT(m_ptm == NULL); }
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfUIElementSink)) {
            AddRef();
            *out = static_cast<ITfUIElementSink *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        u32 left = --m_refs;
        if (!left) {
            this->~OsTsfUiSink();
            MEM_FREE(this);
        }
        return left;
    }
    // Decides who draws the element: TRUE leaves it to the input method, FALSE hides it because
    // the program draws it. Nothing is posted here; the contents follow with UpdateUIElement.
    HRESULT BeginUIElement(DWORD id, BOOL *show) override {
        *show = TRUE;
        if (!s_ownUi)
            return S_OK;
        if (ITfCandidateListUIElement *list = OsTsfElement<ITfCandidateListUIElement>(id, IID_ITfCandidateListUIElement)) {
            *show = FALSE;
            u16 primary = OsTsfPrimaryLang(s_language);
            // Orientation of the list: Japanese is vertical, Chinese is vertical except for the
            // one Simplified Chinese list known to run horizontally, and other languages are
            // horizontal.
            s_candVertical = 0;
            if (primary == OS_TSF_LANG_JAPANESE) {
                s_candVertical = 1;
            } else if (primary == OS_TSF_LANG_CHINESE) {
                // Starts as the null GUID, so a list that cannot name itself does not match the
                // horizontal one and is taken as vertical.
                GUID guid = GUID_NULL;
                list->GetGUID(&guid);
                s_candVertical = (s_language == OS_TSF_LANG_ID_CHS && IsEqualGUID(guid, OS_TSF_ELEMENT_CHS_HORIZONTAL)) ? 0 : 1;
            }
            // Candidate lists may overlap, so they are counted. Clearing s_candShown makes the
            // first update of the new list go out as an open message.
            s_candOpen++;
            s_candShown = false;
            list->Release();
        } else if (ITfReadingInformationUIElement *reading =
                       OsTsfElement<ITfReadingInformationUIElement>(id, IID_ITfReadingInformationUIElement)) {
            *show = FALSE;
            reading->Release();
        }
        return S_OK;
    }
    HRESULT UpdateUIElement(DWORD id) override {
        if (!s_ownUi || s_shutDown)
            return S_OK;
        if (ITfCandidateListUIElement *list = OsTsfElement<ITfCandidateListUIElement>(id, IID_ITfCandidateListUIElement)) {
            // OsTsfSelectCandidate and OsTsfCloseCandidates act on this list later, from outside
            // the callback.
            s_candId = id;
            OsTsfPostCandidates(list);
            list->Release();
        } else if (ITfReadingInformationUIElement *reading =
                       OsTsfElement<ITfReadingInformationUIElement>(id, IID_ITfReadingInformationUIElement)) {
            OsTsfPostReading(reading);
            reading->Release();
        }
        return S_OK;
    }
    HRESULT EndUIElement(DWORD id) override {
        if (ITfCandidateListUIElement *list = OsTsfElement<ITfCandidateListUIElement>(id, IID_ITfCandidateListUIElement)) {
            list->Release();
            // Only the end of the last open list posts the close message. The test for 0 comes
            // first because a list that began while the input method drew it was never counted,
            // and the unsigned count would wrap.
            if (s_candOpen && !--s_candOpen) {
                s_candShown = false;
                if (!s_shutDown)
                    OsTsfPost(OSIME_WM_TSF_CANDIDATES_CLOSE, nullptr);
            }
        } else if (ITfReadingInformationUIElement *reading =
                       OsTsfElement<ITfReadingInformationUIElement>(id, IID_ITfReadingInformationUIElement)) {
            reading->Release();
            if (s_readingOpen) {
                s_readingOpen = false;
                if (!s_shutDown)
                    OsTsfPost(OSIME_WM_TSF_READING_END, nullptr);
            }
        }
        return S_OK;
    }
    // Unlike the profile sink, this one keeps the thread manager instead of the source, and
    // Unadvise queries the source again. m_ptm is set only on success, so it also says whether
    // there is a registration to undo.
    HRESULT Advise(ITfThreadMgr *threadMgr) {
        ITfSource *source;
        HRESULT hr = threadMgr->QueryInterface(IID_ITfSource, (void **)&source);
        if (FAILED(hr))
            return hr;
        hr = source->AdviseSink(IID_ITfUIElementSink, static_cast<ITfUIElementSink *>(this), &m_cookie);
        source->Release();
        if (FAILED(hr)) {
            m_cookie = TF_INVALID_COOKIE;
            return hr;
        }
        threadMgr->AddRef();
        m_ptm = threadMgr;
        return S_OK;
    }
    void Unadvise() {
        if (!m_ptm)
            return;
        ITfSource *source;
        if (SUCCEEDED(m_ptm->QueryInterface(IID_ITfSource, (void **)&source))) {
            source->UnadviseSink(m_cookie);
            source->Release();
        }
        m_cookie = TF_INVALID_COOKIE;
        m_ptm->Release();
        m_ptm = nullptr;
    }
};

// Acts on the candidate list last updated. It does nothing when that element is gone or does not
// let the program control it.
void OsTsfSelectCandidate(u32 candidate) {
    ITfCandidateListUIElementBehavior *behavior =
        OsTsfElement<ITfCandidateListUIElementBehavior>(s_candId, IID_ITfCandidateListUIElementBehavior);
    if (!behavior)
        return;
    behavior->SetSelection(candidate);
    behavior->Release();
}

void OsTsfCloseCandidates() {
    ITfCandidateListUIElementBehavior *behavior =
        OsTsfElement<ITfCandidateListUIElementBehavior>(s_candId, IID_ITfCandidateListUIElementBehavior);
    if (!behavior)
        return;
    behavior->Abort();
    behavior->Release();
}

// --- Text-edit sink ------------------------------------------------------------------

OsTsfTextEditSink *OsTsfTextEditSink::Create() {
    return new (MEM_ALLOC(sizeof(OsTsfTextEditSink), 0)) OsTsfTextEditSink;
}

OsTsfTextEditSink::~OsTsfTextEditSink() {
    ASSERT(m_pic == NULL);
}

HRESULT OsTsfTextEditSink::QueryInterface(REFIID iid, void **out) {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfTextEditSink)) {
        AddRef();
        *out = static_cast<ITfTextEditSink *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG OsTsfTextEditSink::AddRef() {
    return ++m_refs;
}

ULONG OsTsfTextEditSink::Release() {
    u32 left = --m_refs;
    if (!left) {
        this->~OsTsfTextEditSink();
        MEM_FREE(this);
    }
    return left;
}

// The arguments are not needed: the store already holds the full text and selection, and
// OsTsfOnEndEdit takes both from there.
HRESULT OsTsfTextEditSink::OnEndEdit(ITfContext *, TfEditCookie, ITfEditRecord *) {
    OsTsfOnEndEdit();
    return S_OK;
}

// A sink watches one context at a time and holds a reference to it, which Unadvise needs to find
// the source again.
HRESULT OsTsfTextEditSink::Advise(ITfContext *context) {
    ASSERT(!m_pic);
    ITfSource *source;
    HRESULT hr = context->QueryInterface(IID_ITfSource, (void **)&source);
    if (FAILED(hr))
        return hr;
    hr = source->AdviseSink(IID_ITfTextEditSink, static_cast<ITfTextEditSink *>(this), &m_cookie);
    source->Release();
    if (FAILED(hr)) {
        m_cookie = TF_INVALID_COOKIE;
        return hr;
    }
    context->AddRef();
    m_pic = context;
    return S_OK;
}

void OsTsfTextEditSink::Unadvise() {
    if (!m_pic)
        return;
    ITfSource *source;
    if (SUCCEEDED(m_pic->QueryInterface(IID_ITfSource, (void **)&source))) {
        source->UnadviseSink(m_cookie);
        source->Release();
    }
    m_cookie = TF_INVALID_COOKIE;
    m_pic->Release();
    m_pic = nullptr;
}

// --- Text store ----------------------------------------------------------------------

static void OsTsfVariantInt(VARIANT *var, LONG value) {
    VariantInit(var);
    var->vt = VT_I4;
    var->lVal = value;
}

OsTextStore *OsTextStore::Create(HWND window, TfGuidAtom modeBiasAtom) {
    return new (MEM_ALLOC(sizeof(OsTextStore), MEM_FLAG_ZERO)) OsTextStore(window, modeBiasAtom);
}

OsTextStore::OsTextStore(HWND window, TfGuidAtom modeBiasAtom) : m_text(256) {
    m_refs = 1;
    m_window = window;
    m_sink = nullptr;
    m_sinkMask = 0;
    m_services = nullptr;
    m_locked = false;
    m_lockType = 0;
    m_pendingWrite = false;
    m_layoutChanged = false;
    m_attrs[0].guid = OS_TSF_ATTR_MODE_BIAS;
    // The default mode bias is the atom that OsTsfAttachWindow registered for the null GUID, that
    // is, no particular input mode.
    OsTsfVariantInt(&m_attrs[0].def, (LONG)modeBiasAtom);
    m_attrs[1].guid = OS_TSF_ATTR_ORIENTATION;
    OsTsfVariantInt(&m_attrs[1].def, 0);
    m_attrs[2].guid = OS_TSF_ATTR_VERTICAL;
    VariantInit(&m_attrs[2].def);
    m_attrs[2].def.vt = VT_BOOL;
    m_attrs[2].def.boolVal = VARIANT_FALSE;
    for (Attr &attr : m_attrs) {
        attr.request = 0;
        VariantInit(&attr.value);
    }
    m_context = nullptr;
    m_editCookie = 0;
    m_editSink = nullptr;
    m_compStarted = false;
    m_compString[0] = 0;
    m_compLength = 0;
    m_compStart = 0;
    m_compEnd = 0;
    m_attrCapacity = 0;
    m_attrsPresent = false;
    // The text array always ends with a zero that counts in m_count, so an empty text has one
    // element. The insert, set and post code below relies on this.
    ArrayAdd(m_text, (char16_t)0);
    m_selStart = 0;
    m_selEnd = 0;
    m_activeEnd = TS_AE_END;
    m_interim = false;
    m_rect = {0, 0, 0, 0};
}

OsTextStore::~OsTextStore() {
    if (m_sink)
        m_sink->Release();
    if (m_services)
        m_services->Release();
}

HRESULT OsTextStore::QueryInterface(REFIID iid, void **out) {
    // The two interfaces sit at different addresses inside the object, so each needs its own cast.
    // IUnknown must always be answered with the same one, as COM compares that pointer to tell
    // objects apart.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITextStoreACP)) {
        *out = static_cast<ITextStoreACP *>(this);
    } else if (IsEqualGUID(iid, IID_ITfContextOwnerCompositionSink)) {
        *out = static_cast<ITfContextOwnerCompositionSink *>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG OsTextStore::AddRef() {
    return ++m_refs;
}

ULONG OsTextStore::Release() {
    u32 left = --m_refs;
    if (!left) {
        this->~OsTextStore();
        MEM_FREE(this);
    }
    return left;
}

// Gives the pointer by which COM identifies an object: two interface pointers belong to one object
// exactly when their IUnknown pointers are equal. Null in gives null out.
static IUnknown *OsTsfIdentity(IUnknown *object) {
    IUnknown *identity = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, (void **)&identity)))
        identity->Release(); // only compared, never used
    return identity;
}

// The store takes one sink. A second call with the same object only replaces the mask, which is
// the way to change it; another object is refused until UnadviseSink.
HRESULT OsTextStore::AdviseSink(REFIID iid, IUnknown *sink, DWORD mask) {
    if (!sink)
        return E_INVALIDARG;
    IUnknown *identity = OsTsfIdentity(sink);
    if (m_sink) {
        if (identity != OsTsfIdentity(m_sink))
            return CONNECT_E_ADVISELIMIT;
        m_sinkMask = mask;
        return S_OK;
    }
    if (!IsEqualGUID(iid, IID_ITextStoreACPSink))
        return E_INVALIDARG;
    ITextStoreACPSink *acpSink;
    if (FAILED(sink->QueryInterface(IID_ITextStoreACPSink, (void **)&acpSink)))
        return E_INVALIDARG;
    m_sink = acpSink;
    m_sinkMask = mask;
    // The services interface is optional, and a sink without it is still accepted.
    if (FAILED(sink->QueryInterface(IID_ITextStoreACPServices, (void **)&m_services)))
        m_services = nullptr;
    return S_OK;
}

HRESULT OsTextStore::UnadviseSink(IUnknown *sink) {
    if (!m_sink || OsTsfIdentity(sink) != OsTsfIdentity(m_sink))
        return CONNECT_E_NOCONNECTION;
    m_sink->Release();
    m_sink = nullptr;
    m_sinkMask = 0;
    if (m_services) {
        m_services->Release();
        m_services = nullptr;
    }
    return S_OK;
}

void OsTextStore::Lock(DWORD type) {
    m_locked = true;
    m_lockType = type;
}

void OsTextStore::Unlock() {
    // The lock is given up before anything else runs, so that the RequestLock below finds the
    // store free and grants it at once.
    m_locked = false;
    m_lockType = 0;
    // The store may be released by whoever it calls now.
    AddRef();
    // Grants the write lock that was asked for during a read lock. The flag is cleared first,
    // because the inner RequestLock ends in Unlock again and would otherwise repeat without end.
    if (m_pendingWrite) {
        m_pendingWrite = false;
        HRESULT session;
        RequestLock(TS_LF_READWRITE, &session);
    }
    // Reports a layout change after the lock is released, so that the sink may ask for a new lock
    // in reply. If the inner lock has already reported it, the flag is clear and it is not sent
    // twice.
    if (m_layoutChanged) {
        m_layoutChanged = false;
        if (m_sink)
            m_sink->OnLayoutChange(TS_LC_CHANGE, 0);
    }
    Release();
}

// Grants the lock by calling the sink and holding the lock for just that call. The return value
// says whether the request was accepted; `session` carries the outcome of the sink's own work.
HRESULT OsTextStore::RequestLock(DWORD lockFlags, HRESULT *session) {
    if (!m_sink)
        return E_UNEXPECTED;
    // Drops the TS_LF_SYNC flag, so that the lock type can be compared directly with TS_LF_READ
    // and TS_LF_READWRITE.
    DWORD type = lockFlags & TS_LF_READWRITE;
    HRESULT answer;
    if (!m_locked) {
        Lock(type);
        ITextStoreACPSink *sink = m_sink;
        // The sink may unadvise itself inside OnLockGranted, which releases m_sink; this reference
        // keeps it alive until the call has returned.
        sink->AddRef();
        *session = sink->OnLockGranted(type);
        sink->Release();
        Unlock();
        return S_OK;
    }
    // A request made while a lock is held. A synchronous one cannot be met. A write request within
    // a read lock is kept for Unlock and answered with TS_S_ASYNC. Other requests fail.
    if (lockFlags & TS_LF_SYNC) {
        answer = TS_E_SYNCHRONOUS;
    } else if (m_lockType == TS_LF_READ && type == TS_LF_READWRITE) {
        m_pendingWrite = true;
        answer = TS_S_ASYNC;
    } else {
        answer = E_FAIL;
    }
    *session = answer;
    return answer;
}

HRESULT OsTextStore::GetStatus(TS_STATUS *status) {
    status->dwDynamicFlags = 0;
    status->dwStaticFlags = TS_SS_NOHIDDENTEXT;
    return S_OK;
}

HRESULT OsTextStore::QueryInsert(LONG start, LONG end, ULONG, LONG *resultStart, LONG *resultEnd) {
    if (start < 0 || end < start || end > (LONG)Length())
        return E_INVALIDARG;
    *resultStart = start;
    *resultEnd = end;
    return S_OK;
}

HRESULT OsTextStore::GetSelection(ULONG index, ULONG count, TS_SELECTION_ACP *sel, ULONG *fetched) {
    if (!m_locked)
        return TS_E_NOLOCK;
    if (index != TS_DEFAULT_SELECTION && index > 1)
        return E_INVALIDARG;
    *fetched = 0;
    if (!count)
        return S_OK;
    sel->acpStart = m_selStart;
    sel->acpEnd = m_selEnd;
    if (m_interim)
        sel->style.ase = TS_AE_NONE;
    else
        sel->style.ase = m_activeEnd == TS_AE_START ? TS_AE_START : TS_AE_END;
    sel->style.fInterimChar = m_interim ? TRUE : FALSE;
    *fetched = 1;
    return S_OK;
}

// Brings a position into 0..length: with length 5, -3 becomes 0 and 12 becomes 5.
static i32 OsTsfClamp(LONG pos, u32 length) {
    if (pos < 0)
        return 0;
    return (u32)pos > length ? (i32)length : (i32)pos;
}

HRESULT OsTextStore::SetSelection(ULONG count, const TS_SELECTION_ACP *sel) {
    if (!CanWrite())
        return TS_E_NOLOCK;
    if (count != 1)
        return E_INVALIDARG;
    m_selStart = OsTsfClamp(sel->acpStart, Length());
    m_selEnd = OsTsfClamp(sel->acpEnd, Length());
    m_interim = sel->style.fInterimChar != 0;
    // An interim character has no active start, so it always stores the end side.
    m_activeEnd = (m_interim || sel->style.ase != TS_AE_START) ? TS_AE_END : TS_AE_START;
    // During a composition the selection travels in the composition record of OsTsfOnEndEdit. A
    // separate record is posted only when no composition string is present.
    if (!m_compString[0] && s_docFocused && !s_shutDown) {
        OsMsg *osMsg = (OsMsg *)MEM_ALLOC(sizeof(OsMsg), MEM_FLAG_ZERO);
        osMsg->type = OS_MSG_IME_SELECTION;
        osMsg->x = (i32)m_activeEnd;
        osMsg->value = (u32)m_selStart;
        osMsg->flag = (u32)m_selEnd;
        OsTsfPost(OSINPUT_WM_IME_OSMSG, osMsg);
    }
    return S_OK;
}

HRESULT OsTextStore::GetText(LONG start, LONG end, WCHAR *plain, ULONG plainMax, ULONG *plainOut,
                             TS_RUNINFO *runs, ULONG runMax, ULONG *runOut, LONG *next) {
    if (!m_locked)
        return TS_E_NOLOCK;
    u32 length = Length();
    if (start < 0 || (u32)start > length)
        return TS_E_INVALIDPOS;
    // A negative end, or one past the text, means up to the end of the text. With 5 characters,
    // start 1, end -1 and room for 3: stop is 5, count is cut from 4 to 3, and `next` is 4, where
    // the caller goes on.
    u32 stop = (end < 0 || (u32)end > length) ? length : (u32)end;
    if (stop < (u32)start)
        return TS_E_INVALIDPOS;
    u32 count = stop - (u32)start;
    // Without a buffer nothing is copied, and `next` stays at start.
    if (!plain)
        plainMax = 0;
    if (count > plainMax)
        count = plainMax;
    if (count)
        memcpy(plain, m_text.m_data + start, (size_t)count * sizeof(char16_t));
    *plainOut = count;
    if (runOut) {
        *runOut = 0;
        if (runs && runMax) {
            runs[0].uCount = count;
            runs[0].type = TS_RT_PLAIN;
            *runOut = 1;
        }
    }
    *next = start + (LONG)count;
    return S_OK;
}

HRESULT OsTextStore::SetText(DWORD, LONG start, LONG end, const WCHAR *text, ULONG count,
                             TS_TEXTCHANGE *change) {
    if (!CanWrite())
        return TS_E_NOLOCK;
    // Replacing a range is done as selecting it and inserting over the selection, so afterwards
    // the selection covers the new text. Positions outside the text are clamped, not refused.
    m_selStart = OsTsfClamp(start, Length());
    m_selEnd = OsTsfClamp(end, Length());
    m_interim = false;
    // Needed only as arguments: TS_IAS_NOQUERY leaves both unset, so they must not be read.
    LONG newStart, newEnd;
    return InsertTextAtSelection(TS_IAS_NOQUERY, text, count, &newStart, &newEnd, change);
}

HRESULT OsTextStore::GetFormattedText(LONG start, LONG end, IDataObject **out) {
    *out = nullptr;
    if (!m_locked)
        return TS_E_NOLOCK;
    u32 length = Length();
    // Here only -1 stands for the end of the text. Other ends must lie inside it, unlike in
    // GetText, which shortens them.
    u32 stop = end == -1 ? length : (u32)end;
    if (start < 0 || (u32)start > length || end < -1 || stop > length || stop < (u32)start)
        return TS_E_INVALIDPOS;
    OsTsfDataObject *object = OsTsfDataObject::Create(m_text.m_data + start, stop - (u32)start);
    if (!object)
        return E_OUTOFMEMORY;
    *out = object;
    return S_OK;
}

HRESULT OsTextStore::GetEmbedded(LONG, REFGUID, REFIID, IUnknown **out) {
    *out = nullptr;
    return E_NOTIMPL;
}

HRESULT OsTextStore::QueryInsertEmbedded(const GUID *, const FORMATETC *, BOOL *insertable) {
    *insertable = FALSE;
    return S_OK;
}

HRESULT OsTextStore::InsertEmbedded(DWORD, LONG, LONG, IDataObject *, TS_TEXTCHANGE *) {
    return E_NOTIMPL;
}

HRESULT OsTextStore::InsertTextAtSelection(DWORD flags, const WCHAR *text, ULONG count, LONG *start, LONG *end,
                                           TS_TEXTCHANGE *change) {
    if (!m_locked)
        return TS_E_NOLOCK;
    // Asking where text would go needs no more than a read lock, so this comes before the test for
    // the write lock.
    if (flags == TS_IAS_QUERYONLY) {
        *start = m_selStart;
        *end = m_selEnd;
        return S_OK;
    }
    if (flags == (TS_IAS_NOQUERY | TS_IAS_QUERYONLY) || (!text && count))
        return E_INVALIDARG;
    if ((flags & TS_IAS_NOQUERY) && !text)
        return E_INVALIDARG;
    if (m_lockType != TS_LF_READWRITE)
        return TS_E_NOLOCK;
    // The selection may lie past a text the program has just shortened.
    u32 length = Length();
    u32 selStart = (u32)OsTsfClamp(m_selStart, length);
    u32 selEnd = (u32)OsTsfClamp(m_selEnd, length);
    if (selEnd < selStart)
        selEnd = selStart;
    u32 removed = selEnd - selStart;
    // Computed in 64 bits so that a huge count cannot wrap; the result must also fit the signed
    // positions of the interface.
    if ((u64)m_text.m_count - removed + count >= 0x7FFFFFFF)
        return E_OUTOFMEMORY;
    u32 oldCount = m_text.m_count;
    // With "hello" (m_count 6), selection 1 to 3 and 4 new characters: removed is 2, total is 8,
    // and tail is 3 ("lo" and the zero). The tail moves to position 5 and the selection becomes 1
    // to 5.
    u32 total = oldCount - removed + count;
    u32 tail = oldCount - selEnd; // with the terminator
    // Growth comes before the move, so that the tail has room, and shrinking after it, so that the
    // tail is not cut off before it is moved. memmove is needed because the two ranges may
    // overlap.
    if (count > removed)
        ArraySetCount(m_text, total);
    memmove(m_text.m_data + selStart + count, m_text.m_data + selEnd, (size_t)tail * sizeof(char16_t));
    if (count)
        memcpy(m_text.m_data + selStart, text, (size_t)count * sizeof(char16_t));
    if (count < removed)
        ArraySetCount(m_text, total);

    m_selStart = (i32)selStart;
    m_selEnd = (i32)(selStart + count);
    if (change) {
        change->acpStart = (LONG)selStart;
        change->acpOldEnd = (LONG)selEnd;
        change->acpNewEnd = (LONG)(selStart + count);
    }
    if (!(flags & TS_IAS_NOQUERY)) {
        *start = m_selStart;
        *end = m_selEnd;
    }
    // Only noted here, because the lock is still held; Unlock tells the sink.
    m_layoutChanged = true;
    return S_OK;
}

HRESULT OsTextStore::InsertEmbeddedAtSelection(DWORD, IDataObject *, LONG *, LONG *, TS_TEXTCHANGE *) {
    return E_NOTIMPL;
}

// Marks the named attributes for RetrieveRequestedAttrs; GUIDs the store does not know are passed
// over. Mark 2 hands out the default itself, mark 1 the value, which is set to the default here.
HRESULT OsTextStore::MarkAttrs(ULONG count, const GUID *filter, DWORD flags) {
    for (ULONG i = 0; i < count; ++i) {
        for (Attr &attr : m_attrs) {
            if (!IsEqualGUID(attr.guid, filter[i]))
                continue;
            if (flags & TS_ATTR_FIND_WANT_VALUE) {
                attr.request = 2;
            } else {
                attr.value = attr.def;
                attr.request = 1;
            }
        }
    }
    return S_OK;
}

HRESULT OsTextStore::RequestSupportedAttrs(DWORD flags, ULONG count, const GUID *filter) {
    return MarkAttrs(count, filter, flags);
}

// The attributes are the same all over the text, so the position is only checked, not used.
HRESULT OsTextStore::RequestAttrsAtPosition(LONG pos, ULONG count, const GUID *filter, DWORD flags) {
    if (pos < 0 || (u32)pos > Length())
        return TS_E_INVALIDPOS;
    return MarkAttrs(count, filter, flags);
}

HRESULT OsTextStore::RequestAttrsTransitioningAtPosition(LONG, ULONG, const GUID *, DWORD) {
    return E_NOTIMPL;
}

HRESULT OsTextStore::FindNextAttrTransition(LONG, LONG, ULONG, const GUID *, DWORD, LONG *, BOOL *, LONG *) {
    return E_NOTIMPL;
}

// Hands out the marked attributes and clears each mark as it goes. When `vals` is full, the rest
// keep their marks and come with the next call.
HRESULT OsTextStore::RetrieveRequestedAttrs(ULONG count, TS_ATTRVAL *vals, ULONG *fetched) {
    ULONG n = 0;
    for (Attr &attr : m_attrs) {
        if (!attr.request)
            continue;
        if (n == count)
            break;
        vals[n].idAttr = attr.guid;
        vals[n].dwOverlapId = 0;
        vals[n].varValue = attr.request == 2 ? attr.def : attr.value;
        attr.request = 0;
        ++n;
    }
    *fetched = n;
    return S_OK;
}

HRESULT OsTextStore::GetEndACP(LONG *end) {
    if (!m_locked)
        return TS_E_NOLOCK;
    *end = (LONG)Length();
    return S_OK;
}

// There is a single view, number 0; the methods that take a view refuse other numbers.
HRESULT OsTextStore::GetActiveView(TsViewCookie *view) {
    *view = 0;
    return S_OK;
}

HRESULT OsTextStore::GetACPFromPoint(TsViewCookie, const POINT *, DWORD, LONG *) {
    return E_NOTIMPL;
}

// The character range is ignored: the answer is the rectangle the program set with OsTsfSetRect,
// cut to the client area and turned into screen coordinates.
HRESULT OsTextStore::GetTextExt(TsViewCookie view, LONG, LONG, RECT *rect, BOOL *clipped) {
    if (view != 0)
        return E_INVALIDARG;
    if (!m_window)
        return TS_E_NOLAYOUT;
    if (!m_locked)
        return TS_E_NOLOCK;
    RECT client;
    if (!GetClientRect(m_window, &client))
        return E_FAIL;
    RECT text = m_rect;
    *clipped = FALSE;
    // Keep the rectangle inside the client area.
    if (text.left < client.left || text.top < client.top || text.right > client.right ||
        text.bottom > client.bottom) {
        *clipped = TRUE;
        // Left and top are fixed first, because right and bottom are compared with them. In a
        // client 800 wide, -10 to 900 becomes 0 to 800, and 850 to 900 becomes an empty strip at
        // 800, never one with right below left.
        text.left = text.left < client.left ? client.left : (text.left > client.right ? client.right : text.left);
        text.right = text.right > client.right ? client.right : (text.right < text.left ? text.left : text.right);
        text.top = text.top < client.top ? client.top : (text.top > client.bottom ? client.bottom : text.top);
        text.bottom = text.bottom > client.bottom ? client.bottom : (text.bottom < text.top ? text.top : text.bottom);
    }
    POINT topLeft = {text.left, text.top};
    POINT bottomRight = {text.right, text.bottom};
    if (!ClientToScreen(m_window, &topLeft) || !ClientToScreen(m_window, &bottomRight))
        return E_FAIL;
    *rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    return S_OK;
}

HRESULT OsTextStore::GetScreenExt(TsViewCookie view, RECT *rect) {
    if (view != 0)
        return E_INVALIDARG;
    RECT client;
    if (!m_window || !GetClientRect(m_window, &client))
        return E_FAIL;
    POINT topLeft = {client.left, client.top};
    POINT bottomRight = {client.right, client.bottom};
    if (!ClientToScreen(m_window, &topLeft) || !ClientToScreen(m_window, &bottomRight))
        return E_FAIL;
    *rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    return S_OK;
}

HRESULT OsTextStore::GetWnd(TsViewCookie view, HWND *window) {
    if (view != 0)
        return E_INVALIDARG;
    *window = m_window;
    return S_OK;
}

// --- Composition owner ----------------------------------------------------------------

HRESULT OsTextStore::OnStartComposition(ITfCompositionView *, BOOL *ok) {
    // A start that comes while a composition is already running changes nothing. TS_AE_NONE as the
    // active end stays until a selection is set, and goes out as the cursor field of the
    // composition record.
    if (!m_compStarted) {
        m_compStarted = true;
        m_attrCapacity = 0;
        m_activeEnd = TS_AE_NONE;
    }
    *ok = TRUE;
    return S_OK;
}

HRESULT OsTextStore::OnUpdateComposition(ITfCompositionView *view, ITfRangeACP *newRange) {
    ITfRangeACP *range = newRange;
    if (range) {
        // A range passed in belongs to the caller, while one from GetRange belongs to this method.
        // The extra reference makes both cases alike, so the releases below fit either.
        range->AddRef();
    } else if (!view || FAILED(view->GetRange(&range)) || !range) {
        return S_OK;
    }
    LONG start = 0, length = 0;
    HRESULT hr = range->GetExtent(&start, &length);
    if (FAILED(hr)) {
        range->Release();
        return S_OK;
    }
    // The composition has lost its front part, which is now plain text, so the selection end must
    // not stay behind the new start. For example, a composition 0 to 4 that becomes 2 to 4 moves a
    // selection end of 1 to 2.
    if (m_compStart < start && m_compEnd - m_compStart > length && m_selEnd < start)
        m_selEnd = start;
    char16_t text[OS_TSF_COMPOSITION_MAX + 1];
    ULONG got = 0;
    if (FAILED(range->GetText(m_editCookie, 0, text, OS_TSF_COMPOSITION_MAX, &got)))
        got = 0;
    range->Release();
    if (got > OS_TSF_COMPOSITION_MAX)
        got = OS_TSF_COMPOSITION_MAX;
    text[got] = 0;
    // Nothing is stored when the range has the same length and the same characters as before.
    if ((u32)length == m_compLength && got == m_compLength &&
        !memcmp(text, m_compString, (size_t)got * sizeof(char16_t)))
        return S_OK;
    memcpy(m_compString, text, ((size_t)got + 1) * sizeof(char16_t));
    m_compLength = got;
    m_compStart = start;
    m_compEnd = start + length;
    return S_OK;
}

// Takes the final extent from the view; without one, the composition counts as empty at its last
// known start.
HRESULT OsTextStore::OnEndComposition(ITfCompositionView *view) {
    LONG start = m_compStart, length = 0;
    ITfRangeACP *range = nullptr;
    if (view && SUCCEEDED(view->GetRange(&range)) && range) {
        range->GetExtent(&start, &length);
        range->Release();
    }
    // A composition that left text behind collapses the selection to its start.
    if (length)
        m_selEnd = m_selStart;
    m_compStarted = false;
    m_attrCapacity = 0;
    m_activeEnd = TS_AE_NONE;
    // Leaves an empty composition range just behind the final text.
    m_compStart = start + length;
    m_compEnd = start + length;
    // The empty string marks the end for the others: SetSelection posts its own records again, and
    // OsTsfOnEndEdit reports 0 as `composing`.
    m_compString[0] = 0;
    m_compLength = 0;
    return S_OK;
}

// --- The program's setters --------------------------------------------------------------

void OsTextStore::ProgramSetText(const char16_t *text, u32 count) {
    // The text must not change under a sink that is reading or editing it, so the call is dropped
    // while a lock is held.
    if (m_locked || count >= 0x3FFFFFFF)
        return;
    // The lock is taken directly, without calling the sink. It turns away requests during the
    // change, and Unlock then serves what was deferred.
    Lock(TS_LF_READWRITE);
    ArraySetCount(m_text, count + 1);
    if (count)
        memcpy(m_text.m_data, text, (size_t)count * sizeof(char16_t));
    m_text.m_data[count] = 0;
    // A shorter text may leave the old selection past its end.
    m_selStart = OsTsfClamp(m_selStart, count);
    m_selEnd = OsTsfClamp(m_selEnd, count);
    Unlock();
}

void OsTextStore::ProgramSetSelection(u32 start, u32 end, TsActiveSelEnd activeEnd) {
    if (m_locked)
        return;
    Lock(TS_LF_READWRITE);
    u32 low = start < end ? start : end;
    u32 high = start < end ? end : start;
    // Values above 0x7FFFFFFF are cut before the cast. As LONG they would turn negative and be
    // clamped to the start of the text instead of its end.
    m_selStart = OsTsfClamp((LONG)(low > 0x7FFFFFFF ? 0x7FFFFFFF : low), Length());
    m_selEnd = OsTsfClamp((LONG)(high > 0x7FFFFFFF ? 0x7FFFFFFF : high), Length());
    m_activeEnd = activeEnd;
    Unlock();
}

void OsTextStore::ProgramSetRect(i32 left, i32 top, i32 right, i32 bottom) {
    m_rect = {left, top, right, bottom};
}

// --- End of an edit --------------------------------------------------------------------

void OsTsfOnEndEdit() {
    if (s_shutDown || !s_store)
        return;
    OsTextStore *store = s_store;
    // Counts the closing zero as well: a text of 2 characters gives 6 bytes.
    u32 textBytes = store->m_text.m_count * (u32)sizeof(char16_t);
    OsImeCompositionHead head;
    head.start = (u32)store->m_selStart;
    head.end = (u32)store->m_selEnd;
    head.cursor = (u32)store->m_activeEnd;
    // Packs the first two units of the composition string, the first in the low half: 0x61 and
    // 0x62 give 0x00620061. With a single character the high half is the terminator, 0. A value of
    // 0 means that no composition is running.
    head.composing = store->m_compString[0] ? ((u32)store->m_compString[0] | ((u32)store->m_compString[1] << 16)) : 0;
    head.korean = store->m_interim ? 1 : 0;
    head.runCount = 0;
    head.textBytes = textBytes;
    head.runBytes = 0;
    // The block is the head with the full text right behind it. It is a copy, because the store
    // may change before the program gets to the message.
    u8 *block = (u8 *)MEM_ALLOC((u32)sizeof(head) + textBytes, 0);
    memcpy(block, &head, sizeof(head));
    memcpy(block + sizeof(head), store->m_text.m_data, textBytes);
    OsTsfPost(OSIME_WM_TSF_COMPOSITION, block);
}

// --- Entry points ------------------------------------------------------------------------

static void OsTsfReleaseAll();

// Creates the framework objects and registers the two sinks; the window and the store come later
// with OsTsfAttachWindow. Each step runs only if those before it succeeded, and a failure after
// COM is initialised undoes what exists. Returns 1 on success, else 0.
i32 OsTsfInit() {
    s_shutDown = false;
    if (FAILED(CoInitialize(nullptr)))
        return 0;
    s_comInitialised = true;
    if (FAILED(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr,
                                (void **)&s_threadMgr)) ||
        FAILED(CoCreateInstance(CLSID_TF_CategoryMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfCategoryMgr,
                                (void **)&s_categoryMgr)) ||
        FAILED(s_threadMgr->QueryInterface(IID_ITfKeystrokeMgr, (void **)&s_keystrokeMgr)) ||
        FAILED(s_threadMgr->QueryInterface(IID_ITfMessagePump, (void **)&s_messagePump)) ||
        FAILED(s_threadMgr->QueryInterface(IID_ITfUIElementMgr, (void **)&s_uiElementMgr)) ||
        FAILED(s_threadMgr->CreateDocumentMgr(&s_docEmpty)) ||
        FAILED(s_threadMgr->CreateDocumentMgr(&s_docProgram)) ||
        FAILED(CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITfInputProcessorProfiles, (void **)&s_profiles))) {
        OsTsfReleaseAll();
        return 0;
    }
    s_uiSink = new (MEM_ALLOC(sizeof(OsTsfUiSink), 0)) OsTsfUiSink;
    s_profileSink = new (MEM_ALLOC(sizeof(OsTsfProfileSink), 0)) OsTsfProfileSink;
    if (FAILED(s_uiSink->Advise(s_threadMgr)) || FAILED(s_profileSink->Advise(s_profiles))) {
        OsTsfReleaseAll();
        return 0;
    }
    WORD langId = 0;
    // Activations are reported only when they happen, so the language already in use has to be
    // asked for once.
    if (SUCCEEDED(s_profiles->GetCurrentLanguage(&langId)))
        s_language = langId;
    s_available = true;
    return 1;
}

// Activates text services for the thread and builds the store, its context and the watchers. It
// needs a successful OsTsfInit, and does nothing once a store exists.
void OsTsfAttachWindow(HWND window) {
    if (!s_available || s_store)
        return;
    if (FAILED(s_threadMgr->ActivateEx(&s_clientId, TF_TMAE_UIELEMENTENABLEDONLY)))
        return;
    TfGuidAtom atom = 0;
    s_categoryMgr->RegisterGUID(GUID_NULL, &atom);
    s_store = OsTextStore::Create(window, atom);
    ITfContext *context = nullptr;
    TfEditCookie cookie = 0;
    if (FAILED(s_docProgram->CreateContext(s_clientId, 0, static_cast<ITextStoreACP *>(s_store), &context, &cookie)))
        return;
    s_store->m_context = context;
    // OnUpdateComposition reads the composition text through this cookie, so it must be in the
    // store before the context is pushed and edits can begin.
    s_store->m_editCookie = cookie;
    if (FAILED(s_docProgram->Push(context)))
        return;
    s_store->m_editSink = OsTsfTextEditSink::Create();
    s_store->m_editSink->Advise(context);
    s_compartments = OsTsfCompartments::Create(s_threadMgr, OsTsfOnCompartmentChange, nullptr);
    OsTsfWatchCompartments();
}

// Releases the reference and clears the caller's own pointer, so a second call does nothing. This
// lets OsTsfReleaseAll run on a half-built state.
template <class T>
static void OsTsfDrop(T *&object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Takes everything down in dependency order: the sink before its context, the context before its
// document, and the thread manager last. The sinks are unadvised before they are dropped, since
// their destructors assert it.
static void OsTsfReleaseAll() {
    if (s_store) {
        if (s_store->m_editSink) {
            s_store->m_editSink->Unadvise();
            OsTsfDrop(s_store->m_editSink);
        }
        OsTsfDrop(s_store->m_context);
        OsTsfDrop(s_store);
    }
    if (s_docProgram)
        s_docProgram->Pop(0);
    OsTsfDrop(s_docEmpty);
    OsTsfDrop(s_docProgram);
    OsTsfDrop(s_messagePump);
    OsTsfDrop(s_keystrokeMgr);
    OsTsfDrop(s_categoryMgr);
    if (s_uiSink) {
        s_uiSink->Unadvise();
        OsTsfDrop(s_uiSink);
    }
    OsTsfDrop(s_uiElementMgr);
    if (s_profileSink) {
        s_profileSink->Unadvise();
        OsTsfDrop(s_profileSink);
    }
    if (s_compartments) {
        s_compartments->ReleaseAll();
        OsTsfDrop(s_compartments);
    }
    OsTsfDrop(s_profiles);
    if (s_threadMgr) {
        s_threadMgr->Deactivate();
        OsTsfDrop(s_threadMgr);
    }
    if (s_comInitialised) {
        // Must follow the last Release, because COM objects may not be used once COM is closed on
        // the thread.
        CoUninitialize();
        s_comInitialised = false;
    }
    s_available = false;
    s_docFocused = false;
    s_candOpen = 0;
    s_candId = 0;
    s_candShown = false;
    s_readingOpen = false;
}

// The flag goes up first, so that callbacks during the release find it set and post nothing.
void OsTsfShutdown() {
    s_shutDown = true;
    OsTsfReleaseAll();
}

// Disabling the input method means focusing the document without a context, which leaves it no
// text to work on; the program's text and context stay as they are.
void OsTsfFocus(i32 programDocument) {
    if (!s_threadMgr)
        return;
    s_threadMgr->SetFocus(programDocument ? s_docProgram : s_docEmpty);
    s_docFocused = programDocument != 0;
}

void OsTsfDisable() {
    OsTsfFocus(0);
}

// States that changed while the input method was disabled were not posted, so the current one is
// read and sent now, after the focus has moved.
void OsTsfEnable() {
    OsTsfFocus(1);
    OsTsfReadState(s_language);
}

// Looks at the next message through the text services' pump and leaves it in the queue. FALSE also
// when the pump is missing or fails.
BOOL OsTsfPeekMessage(MSG *msg) {
    BOOL result = FALSE;
    if (!s_messagePump || FAILED(s_messagePump->PeekMessageA(msg, nullptr, 0, 0, PM_NOREMOVE, &result)))
        return FALSE;
    return result;
}

BOOL OsTsfGetMessage(MSG *msg) {
    BOOL result = FALSE;
    if (!s_messagePump || FAILED(s_messagePump->GetMessageA(msg, nullptr, 0, 0, &result)))
        return FALSE;
    return result;
}

// Offers a key to the text services: first a test, then the real call only if they want the key.
// Returns 1 when they have used it up. Anything but WM_KEYDOWN is taken as a key release, so only
// key messages may be passed.
i32 OsTsfKey(const MSG &msg) {
    if (!s_keystrokeMgr)
        return 0;
    BOOL eaten = FALSE;
    bool down = msg.message == WM_KEYDOWN;
    HRESULT hr = down ? s_keystrokeMgr->TestKeyDown(msg.wParam, msg.lParam, &eaten)
                      : s_keystrokeMgr->TestKeyUp(msg.wParam, msg.lParam, &eaten);
    if (FAILED(hr) || !eaten)
        return 0;
    // Cleared again, so that the answer of the test cannot pass for that of the real call.
    eaten = FALSE;
    hr = down ? s_keystrokeMgr->KeyDown(msg.wParam, msg.lParam, &eaten)
              : s_keystrokeMgr->KeyUp(msg.wParam, msg.lParam, &eaten);
    return SUCCEEDED(hr) && eaten ? 1 : 0;
}

void OsTsfEndComposition() {
    if (!s_store || !s_store->m_context)
        return;
    ITfContextOwnerCompositionServices *services;
    if (FAILED(s_store->m_context->QueryInterface(IID_ITfContextOwnerCompositionServices, (void **)&services)))
        return;
    // Null ends all compositions of the context, so the program need not keep track of their
    // views.
    services->TerminateComposition(nullptr);
    services->Release();
}

void OsTsfSetText(const char16_t *text, u32 chars) {
    if (s_store)
        s_store->ProgramSetText(text, chars);
}

void OsTsfSetSelection(u32 cursor, u32 start, u32 end) {
    if (!s_store)
        return;
    // The cursor is at the active end. Start 7, end 3 and cursor 3 give low 3 and TS_AE_START, and
    // the store keeps 3 to 7. An empty selection always counts as active at its end.
    u32 low = start < end ? start : end;
    TsActiveSelEnd active = (start != end && cursor == low) ? TS_AE_START : TS_AE_END;
    s_store->ProgramSetSelection(start, end, active);
}

void OsTsfSetRect(i32 left, i32 top, i32 right, i32 bottom) {
    if (s_store)
        s_store->ProgramSetRect(left, top, right, bottom);
}

// Takes effect for elements that begin afterwards; one that the input method already draws is not
// taken over.
void OsTsfSetOwnUi(i32 ownUi) {
    s_ownUi = ownUi != 0;
}

// --- Internals ----------------------------------------------------------------------------

OsTextStore *OsTsfGetStore() {
    // Lends the pointer without adding a reference; it is null before OsTsfAttachWindow and after
    // the teardown.
    return s_store;
}

bool OsTsfIsAvailable() {
    return s_available;
}

bool OsTsfIsDocumentFocused() {
    return s_docFocused;
}

u16 OsTsfGetLanguage() {
    return s_language;
}

u32 OsTsfGetHorizontalReading() {
    return s_horizontalReading;
}
