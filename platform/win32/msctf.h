// Text-services framework of the stand-in platform layer: the COM-shaped
// interfaces a text-services application and the framework exchange, and the
// framework's own objects (thread manager, document managers, contexts,
// compartments, category manager, keystroke manager, message pump,
// input-processor profiles). Interfaces are abstract classes; an object
// answers QueryInterface for every interface it implements.
//
// The framework here has no input processors of its own: platform/control/
// tsf_control.h scripts what one would do (lock requests, compositions,
// compartment changes, profile switches, eaten keys).
#pragma once

#include <cstring>

#include "platform/win32/ole.h"
#include "platform/win32/user32.h"

// Fixed at 32 bits even where the host's unsigned long is 64 bits wide, so counts and the
// TS_DEFAULT_SELECTION marker keep their size.
typedef uint32_t ULONG;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID &REFIID;
typedef const GUID &REFGUID;
typedef const GUID &REFCLSID;

// Compares contents, not addresses: each translation unit has its own copy of the constexpr ids
// below. A GUID is 4+2+2+8 bytes without padding, so comparing raw bytes equals comparing fields.
inline bool IsEqualGUID(const GUID &a, const GUID &b) {
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Positive, so SUCCEEDED accepts it. Code that must tell it from S_OK has to compare the value
// itself.
constexpr HRESULT S_FALSE = 1;
// The literal does not fit a signed 32-bit value; the cast wraps it to a negative one (0x80004001
// becomes -2147467263), and that sign is what FAILED tests.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201);
// Same number as CONNECT_E_NOCONNECTION, just as TS_E_NOLOCK equals CONNECT_E_ADVISELIMIT. Which
// meaning applies depends on the method that returned it, and one switch cannot have cases for
// both names.
constexpr HRESULT TS_E_INVALIDPOS = static_cast<HRESULT>(0x80040200);
constexpr HRESULT TS_E_NOLOCK = static_cast<HRESULT>(0x80040201);
constexpr HRESULT TS_E_NOLAYOUT = static_cast<HRESULT>(0x80040206);
constexpr HRESULT TS_E_SYNCHRONOUS = static_cast<HRESULT>(0x80040208);
// A success code: the lock was queued and will be granted later. SUCCEEDED on it does not mean
// that OnLockGranted has run.
constexpr HRESULT TS_S_ASYNC = 0x00040300;
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069);
constexpr HRESULT DV_E_CLIPFORMAT = static_cast<HRESULT>(0x8004006A);
constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006B);
constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);

inline bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline bool FAILED(HRESULT hr) {
    return hr < 0;
}

// --- Values ------------------------------------------------------------------

typedef uint16_t VARTYPE;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BOOL = 11;
// All sixteen bits set, unlike a BOOL TRUE of 1. Test boolVal against VARIANT_FALSE; comparing it
// with 1 would miss a true value.
constexpr int16_t VARIANT_TRUE = -1;
constexpr int16_t VARIANT_FALSE = 0;

// vt says which union member is valid: VT_I4 goes with lVal, VT_BOOL with boolVal. Set both
// together, and check vt before reading.
struct VARIANT {
    VARTYPE vt;
    // Fills bytes 2 to 7, so the union starts at offset 8, where its 64-bit member is aligned.
    WORD reserved[3];
    union {
        LONG lVal;
        int16_t boolVal;
        LONGLONG llVal;
    };
};

// Zeroing yields VT_EMPTY because that constant is 0. The old content is not looked at, so this
// also suits uninitialized memory; var must not be null.
inline void VariantInit(VARIANT *var) {
    memset(var, 0, sizeof(*var));
}
// Values here hold no resources, so clearing only empties the value.
inline HRESULT VariantClear(VARIANT *var) {
    // Should the union ever gain an owning pointer, it has to be released before this call, which
    // wipes it.
    VariantInit(var);
    return S_OK;
}

// --- Identifiers ---------------------------------------------------------------

// Interface and class ids of the stand-in framework.
#define VX_TSF_GUID(name, n)                                                                       \
    constexpr GUID name = {0x6B3D7000u + (n), 0x2F41, 0x4C1A, {0x9E, 0x55, 0x10, 0x7A, 0x3C, 0x21, 0xD0, 0x4F}}
// Only the first GUID field varies: number 1 gives 0x6B3D7001. Numbers must stay unique, or
// QueryInterface would take one interface for another and hand out a pointer of the wrong type.
VX_TSF_GUID(IID_IUnknown, 0);
VX_TSF_GUID(IID_ITextStoreACP, 1);
VX_TSF_GUID(IID_ITextStoreACPSink, 2);
VX_TSF_GUID(IID_ITextStoreACPServices, 3);
VX_TSF_GUID(IID_ITfContextOwnerCompositionSink, 4);
VX_TSF_GUID(IID_ITfThreadMgr, 5);
VX_TSF_GUID(IID_ITfDocumentMgr, 6);
VX_TSF_GUID(IID_ITfContext, 7);
VX_TSF_GUID(IID_ITfSource, 8);
VX_TSF_GUID(IID_ITfTextEditSink, 9);
VX_TSF_GUID(IID_ITfCompartment, 10);
VX_TSF_GUID(IID_ITfCompartmentMgr, 11);
VX_TSF_GUID(IID_ITfCompartmentEventSink, 12);
VX_TSF_GUID(IID_ITfKeystrokeMgr, 13);
VX_TSF_GUID(IID_ITfMessagePump, 14);
VX_TSF_GUID(IID_ITfCategoryMgr, 15);
VX_TSF_GUID(IID_ITfInputProcessorProfiles, 16);
VX_TSF_GUID(IID_ITfInputProcessorProfileActivationSink, 17);
VX_TSF_GUID(IID_ITfContextOwnerCompositionServices, 18);
VX_TSF_GUID(IID_ITfCompositionView, 19);
VX_TSF_GUID(IID_ITfRangeACP, 20);
VX_TSF_GUID(IID_IDataObject, 21);
VX_TSF_GUID(IID_ITfEditRecord, 22);
VX_TSF_GUID(IID_ITfUIElementMgr, 23);
VX_TSF_GUID(IID_ITfUIElementSink, 24);
VX_TSF_GUID(IID_ITfUIElement, 25);
VX_TSF_GUID(IID_ITfCandidateListUIElement, 26);
VX_TSF_GUID(IID_ITfCandidateListUIElementBehavior, 27);
VX_TSF_GUID(IID_ITfReadingInformationUIElement, 28);
// Class ids start at 0x40, which leaves 29 to 63 free for further interfaces.
VX_TSF_GUID(CLSID_TF_ThreadMgr, 0x40);
VX_TSF_GUID(CLSID_TF_CategoryMgr, 0x41);
VX_TSF_GUID(CLSID_TF_InputProcessorProfiles, 0x42);
#undef VX_TSF_GUID

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// These four are plain aliases of DWORD, so the compiler will not notice a client id passed where
// an edit cookie is expected.
typedef DWORD TfClientId;
typedef DWORD TfEditCookie;
typedef DWORD TsViewCookie;
typedef DWORD TfGuidAtom;
// The "no registration" mark is all ones, not zero, so a zero-filled cookie field does not read as
// unregistered.
constexpr DWORD TF_INVALID_COOKIE = 0xFFFFFFFF;

// --- COM services ----------------------------------------------------------------

constexpr DWORD CLSCTX_INPROC_SERVER = 1;

// Counted per thread as on Windows; CoCreateInstance needs a prior
// CoInitialize. Test faults (PlatformFaultSet): "CoInitialize",
// "CoCreateInstance".
HRESULT CoInitialize(void *reserved);
// Balances one successful CoInitialize on the same thread, including one that returned S_FALSE
// because COM was already initialized there.
void CoUninitialize();
// The compiler cannot check that iid matches the type behind out; a mismatch gives a pointer with
// the wrong vtable. The caller owns the returned reference.
HRESULT CoCreateInstance(REFCLSID clsid, class IUnknown *outer, DWORD context, REFIID iid, void **out);

// --- Interfaces ------------------------------------------------------------------

class IUnknown {
public:
    // On success the caller owns a new reference. An object with several interface bases must cast
    // to the requested one before storing it in out, since each base has its own address and the
    // void pointer loses the type.
    virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected, so deleting through an IUnknown pointer does not compile and lifetime stays with
    // Release. Non-virtual, so it adds no vtable slot.
    ~IUnknown() = default;
};

// Lock flags of RequestLock and OnLockGranted.
constexpr DWORD TS_LF_SYNC = 0x1;
constexpr DWORD TS_LF_READ = 0x2;
// Contains the TS_LF_READ bit, so a nonzero mask test also passes for a read lock (0x2 & 0x6 is
// 2). Check for write access with (flags & TS_LF_READWRITE) == TS_LF_READWRITE. A synchronous
// write request is 0x7.
constexpr DWORD TS_LF_READWRITE = 0x6;

constexpr DWORD TS_SS_NOHIDDENTEXT = 0x2;
// For the two insert-at-selection methods. With NOQUERY the caller may pass null for start and
// end; with QUERYONLY the store reports the range but must leave the text unchanged.
constexpr DWORD TS_IAS_NOQUERY = 0x1;
constexpr DWORD TS_IAS_QUERYONLY = 0x2;
constexpr DWORD TS_ST_CORRECTION = 0x1;
// Passed as the index of GetSelection. A store must recognize it before any range check, which
// would otherwise reject it as too large.
constexpr ULONG TS_DEFAULT_SELECTION = 0xFFFFFFFF;
constexpr DWORD TS_ATTR_FIND_WANT_VALUE = 0x8;
constexpr DWORD TF_TMAE_UIELEMENTENABLEDONLY = 0x4;

enum TsActiveSelEnd { TS_AE_NONE = 0, TS_AE_START = 1, TS_AE_END = 2 };
enum TsRunType { TS_RT_PLAIN = 0, TS_RT_HIDDEN = 1, TS_RT_OPAQUE = 2 };
enum TsLayoutCode { TS_LC_CREATE = 0, TS_LC_CHANGE = 1, TS_LC_DESTROY = 2 };

struct TS_STATUS {
    DWORD dwDynamicFlags;
    DWORD dwStaticFlags;
};
struct TS_SELECTIONSTYLE {
    TsActiveSelEnd ase;
    BOOL fInterimChar;
};
// acpStart is never greater than acpEnd; the direction is in style.ase. Selecting leftwards from 5
// to 2 gives start 2, end 5 and TS_AE_START.
struct TS_SELECTION_ACP {
    LONG acpStart;
    LONG acpEnd;
    TS_SELECTIONSTYLE style;
};
// Both ends are measured from the same start. Replacing characters 3 to 5 with four new ones gives
// 3, 5, 7, so later positions shift by 7 - 5 = 2. A pure insertion has acpOldEnd equal to
// acpStart, a pure deletion acpNewEnd.
struct TS_TEXTCHANGE {
    LONG acpStart;
    LONG acpOldEnd;
    LONG acpNewEnd;
};
struct TS_RUNINFO {
    ULONG uCount;
    TsRunType type;
};
struct TS_ATTRVAL {
    GUID idAttr;
    DWORD dwOverlapId;
    VARIANT varValue;
};

// Data transfer.
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_HGLOBAL = 1;
struct FORMATETC {
    WORD cfFormat;
    void *ptd;
    DWORD dwAspect;
    LONG lindex;
    // A bit mask of acceptable media, so test it with &. In STGMEDIUM the same name holds the
    // single medium actually used.
    DWORD tymed;
};
struct STGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;
    // Decides who frees the data: when null, the receiver frees hGlobal; otherwise it calls
    // Release on this object instead.
    IUnknown *pUnkForRelease;
};

class IDataObject : public IUnknown {
public:
    virtual HRESULT GetData(const FORMATETC *format, STGMEDIUM *medium) = 0;
    // Unlike GetData, the caller supplies the storage, which may prove too small
    // (STG_E_MEDIUMFULL).
    virtual HRESULT GetDataHere(const FORMATETC *format, STGMEDIUM *medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC *format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(const FORMATETC *in, FORMATETC *out) = 0;
    // With release TRUE, a successful call passes ownership of the medium to the object, and the
    // caller must not free it.
    virtual HRESULT SetData(const FORMATETC *format, STGMEDIUM *medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IUnknown **out) = 0;
    virtual HRESULT DAdvise(const FORMATETC *format, DWORD flags, IUnknown *sink, DWORD *cookie) = 0;
    virtual HRESULT DUnadvise(DWORD cookie) = 0;
    virtual HRESULT EnumDAdvise(IUnknown **out) = 0;
};

// Services the framework offers a text store through its sink.
class ITextStoreACPServices : public IUnknown {
public:
    virtual HRESULT ForceLoadProperty(REFGUID property) = 0;
};

// The framework's side of a text store.
class ITextStoreACPSink : public IUnknown {
public:
    // For changes the application makes itself. Edits that arrive through the store's own SetText
    // or insert methods are reported by their change argument instead.
    virtual HRESULT OnTextChange(DWORD flags, const TS_TEXTCHANGE *change) = 0;
    virtual HRESULT OnSelectionChange() = 0;
    virtual HRESULT OnLayoutChange(TsLayoutCode code, TsViewCookie view) = 0;
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT OnAttrsChange(LONG start, LONG end, ULONG count, const GUID *attrs) = 0;
    virtual HRESULT OnLockGranted(DWORD lockFlags) = 0;
    virtual HRESULT OnStartEditTransaction() = 0;
    virtual HRESULT OnEndEditTransaction() = 0;
};

// The application's text: positions are UTF-16 character offsets.
class ITextStoreACP : public IUnknown {
public:
    virtual HRESULT AdviseSink(REFIID iid, IUnknown *sink, DWORD mask) = 0;
    // Takes the sink pointer, whereas ITfSource::UnadviseSink takes a cookie.
    virtual HRESULT UnadviseSink(IUnknown *sink) = 0;
    // Two results: the return value tells whether the request was valid, session receives what
    // OnLockGranted returned, or TS_S_ASYNC or TS_E_SYNCHRONOUS when it was not called. The lock
    // lasts only as long as the OnLockGranted call.
    virtual HRESULT RequestLock(DWORD lockFlags, HRESULT *session) = 0;
    virtual HRESULT GetStatus(TS_STATUS *status) = 0;
    virtual HRESULT QueryInsert(LONG start, LONG end, ULONG count, LONG *resultStart, LONG *resultEnd) = 0;
    virtual HRESULT GetSelection(ULONG index, ULONG count, TS_SELECTION_ACP *sel, ULONG *fetched) = 0;
    virtual HRESULT SetSelection(ULONG count, const TS_SELECTION_ACP *sel) = 0;
    // An end of -1 means the end of the text. The output has no terminator, and next is where to
    // continue: reading 0 to 10 with room for 4 units gives plainOut 4 and next 4.
    virtual HRESULT GetText(LONG start, LONG end, WCHAR *plain, ULONG plainMax, ULONG *plainOut,
                            TS_RUNINFO *runs, ULONG runMax, ULONG *runOut, LONG *next) = 0;
    virtual HRESULT SetText(DWORD flags, LONG start, LONG end, const WCHAR *text, ULONG count,
                            TS_TEXTCHANGE *change) = 0;
    virtual HRESULT GetFormattedText(LONG start, LONG end, IDataObject **out) = 0;
    virtual HRESULT GetEmbedded(LONG pos, REFGUID service, REFIID iid, IUnknown **out) = 0;
    virtual HRESULT QueryInsertEmbedded(const GUID *service, const FORMATETC *format, BOOL *insertable) = 0;
    virtual HRESULT InsertEmbedded(DWORD flags, LONG start, LONG end, IDataObject *object,
                                   TS_TEXTCHANGE *change) = 0;
    virtual HRESULT InsertTextAtSelection(DWORD flags, const WCHAR *text, ULONG count, LONG *start,
                                          LONG *end, TS_TEXTCHANGE *change) = 0;
    virtual HRESULT InsertEmbeddedAtSelection(DWORD flags, IDataObject *object, LONG *start, LONG *end,
                                              TS_TEXTCHANGE *change) = 0;
    virtual HRESULT RequestSupportedAttrs(DWORD flags, ULONG count, const GUID *filter) = 0;
    virtual HRESULT RequestAttrsAtPosition(LONG pos, ULONG count, const GUID *filter, DWORD flags) = 0;
    virtual HRESULT RequestAttrsTransitioningAtPosition(LONG pos, ULONG count, const GUID *filter,
                                                        DWORD flags) = 0;
    virtual HRESULT FindNextAttrTransition(LONG start, LONG halt, ULONG count, const GUID *filter,
                                           DWORD flags, LONG *next, BOOL *found, LONG *foundOffset) = 0;
    // Second half of a pair: the Request methods and FindNextAttrTransition pick the attributes,
    // and this call collects the values the store kept.
    virtual HRESULT RetrieveRequestedAttrs(ULONG count, TS_ATTRVAL *vals, ULONG *fetched) = 0;
    virtual HRESULT GetEndACP(LONG *end) = 0;
    virtual HRESULT GetActiveView(TsViewCookie *view) = 0;
    virtual HRESULT GetACPFromPoint(TsViewCookie view, const POINT *point, DWORD flags, LONG *pos) = 0;
    // The rectangle is in screen coordinates. A store that has not laid out the text yet answers
    // TS_E_NOLAYOUT and later reports through OnLayoutChange.
    virtual HRESULT GetTextExt(TsViewCookie view, LONG start, LONG end, RECT *rect, BOOL *clipped) = 0;
    virtual HRESULT GetScreenExt(TsViewCookie view, RECT *rect) = 0;
    virtual HRESULT GetWnd(TsViewCookie view, HWND *window) = 0;
};

// A span of a context's text.
class ITfRangeACP : public IUnknown {
public:
    virtual HRESULT GetText(TfEditCookie ec, DWORD flags, WCHAR *text, ULONG max, ULONG *count) = 0;
    // Gives a length, not an end as elsewhere: start 4 and length 3 end at 7.
    virtual HRESULT GetExtent(LONG *start, LONG *length) = 0;
};

class ITfCompositionView : public IUnknown {
public:
    virtual HRESULT GetOwnerClsid(CLSID *clsid) = 0;
    virtual HRESULT GetRange(ITfRangeACP **range) = 0;
};

// Told by the framework when an input processor composes in the context.
class ITfContextOwnerCompositionSink : public IUnknown {
public:
    // Setting ok to FALSE refuses the composition.
    virtual HRESULT OnStartComposition(ITfCompositionView *view, BOOL *ok) = 0;
    virtual HRESULT OnUpdateComposition(ITfCompositionView *view, ITfRangeACP *newRange) = 0;
    virtual HRESULT OnEndComposition(ITfCompositionView *view) = 0;
};

class ITfContextOwnerCompositionServices : public IUnknown {
public:
    // Null ends every composition of the context.
    virtual HRESULT TerminateComposition(ITfCompositionView *view) = 0;
};

class ITfContext;

class ITfEditRecord : public IUnknown {
public:
    virtual HRESULT GetSelectionStatus(BOOL *changed) = 0;
};

class ITfTextEditSink : public IUnknown {
public:
    // The cookie permits reading only, and only during this call; neither it nor the record may be
    // kept for later.
    virtual HRESULT OnEndEdit(ITfContext *context, TfEditCookie ec, ITfEditRecord *record) = 0;
};

// Event sources: contexts, compartments, the thread manager and profiles.
class ITfSource : public IUnknown {
public:
    // iid selects the kind of event. The cookie is the only key UnadviseSink accepts, so it must
    // be kept as long as the sink is registered.
    virtual HRESULT AdviseSink(REFIID iid, IUnknown *sink, DWORD *cookie) = 0;
    virtual HRESULT UnadviseSink(DWORD cookie) = 0;
};

class ITfContext : public IUnknown {
public:
    virtual HRESULT GetDocumentMgr(class ITfDocumentMgr **out) = 0;
};

class ITfDocumentMgr : public IUnknown {
public:
    // The store comes as IUnknown and is asked for its interfaces through QueryInterface. The new
    // context is not active until Push puts it on the document manager's stack.
    virtual HRESULT CreateContext(TfClientId client, DWORD flags, IUnknown *store, ITfContext **out,
                                  TfEditCookie *ec) = 0;
    virtual HRESULT Push(ITfContext *context) = 0;
    virtual HRESULT Pop(DWORD flags) = 0;
    virtual HRESULT GetTop(ITfContext **out) = 0;
};

class ITfCompartment : public IUnknown {
public:
    virtual HRESULT SetValue(TfClientId client, const VARIANT *value) = 0;
    virtual HRESULT GetValue(VARIANT *value) = 0;
};

class ITfCompartmentEventSink : public IUnknown {
public:
    // Brings only the id; the sink has to fetch the new value with GetValue.
    virtual HRESULT OnChange(REFGUID guid) = 0;
};

class ITfCompartmentMgr : public IUnknown {
public:
    virtual HRESULT GetCompartment(REFGUID guid, ITfCompartment **out) = 0;
};

class ITfThreadMgr : public IUnknown {
public:
    // Comes first: it yields the client id that CreateContext and SetValue take. Each successful
    // call needs a matching Deactivate.
    virtual HRESULT ActivateEx(TfClientId *client, DWORD flags) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT CreateDocumentMgr(ITfDocumentMgr **out) = 0;
    virtual HRESULT SetFocus(ITfDocumentMgr *doc) = 0;
    // Without a focused document it gives null and S_FALSE, so check the pointer as well as
    // SUCCEEDED.
    virtual HRESULT GetFocus(ITfDocumentMgr **out) = 0;
    virtual HRESULT GetGlobalCompartment(ITfCompartmentMgr **out) = 0;
};

class ITfKeystrokeMgr : public IUnknown {
public:
    // Only asks whether the key would be eaten; KeyDown actually delivers it. The answer is in
    // eaten, not in the return value.
    virtual HRESULT TestKeyDown(WPARAM wParam, LPARAM lParam, BOOL *eaten) = 0;
    virtual HRESULT TestKeyUp(WPARAM wParam, LPARAM lParam, BOOL *eaten) = 0;
    virtual HRESULT KeyDown(WPARAM wParam, LPARAM lParam, BOOL *eaten) = 0;
    virtual HRESULT KeyUp(WPARAM wParam, LPARAM lParam, BOOL *eaten) = 0;
};

class ITfMessagePump : public IUnknown {
public:
    virtual HRESULT PeekMessageA(MSG *msg, HWND window, UINT filterMin, UINT filterMax, UINT remove,
                                 BOOL *result) = 0;
    // result holds what the Win32 function would return: 0 for WM_QUIT and -1 for an error, so it
    // is not a plain true or false.
    virtual HRESULT GetMessageA(MSG *msg, HWND window, UINT filterMin, UINT filterMax, BOOL *result) = 0;
};

class ITfCategoryMgr : public IUnknown {
public:
    virtual HRESULT RegisterGUID(REFGUID guid, TfGuidAtom *atom) = 0;
};

constexpr DWORD TF_PROFILETYPE_INPUTPROCESSOR = 1;
constexpr DWORD TF_PROFILETYPE_KEYBOARDLAYOUT = 2;
constexpr DWORD TF_IPSINK_FLAG_ACTIVE = 1;

class ITfInputProcessorProfileActivationSink : public IUnknown {
public:
    // profileType tells which arguments count: clsid and profile for an input processor, layout
    // for a keyboard layout. Without TF_IPSINK_FLAG_ACTIVE in flags the profile is being
    // deactivated.
    virtual HRESULT OnActivated(DWORD profileType, WORD langId, REFCLSID clsid, REFGUID category,
                                REFGUID profile, HKL layout, DWORD flags) = 0;
};

// Answers ITfSource for the activation sink.
class ITfInputProcessorProfiles : public IUnknown {
public:
    virtual HRESULT GetCurrentLanguage(WORD *langId) = 0;
};

// --- UI elements -----------------------------------------------------------------
// In the mode where input processors report their windows as UI elements the
// application may draw candidate lists and reading strings itself.

class ITfUIElement : public IUnknown {
public:
    virtual HRESULT GetGUID(GUID *guid) = 0;
    virtual HRESULT Show(BOOL show) = 0;
    virtual HRESULT IsShown(BOOL *shown) = 0;
};

// Update flags of a candidate list.
constexpr DWORD TF_CLUIE_DOCUMENTMGR = 0x1;
// The flags are separate bits and may arrive together: a new count with new strings is 0x2 | 0x8 =
// 0xA.
constexpr DWORD TF_CLUIE_COUNT = 0x2;
constexpr DWORD TF_CLUIE_SELECTION = 0x4;
constexpr DWORD TF_CLUIE_STRING = 0x8;
constexpr DWORD TF_CLUIE_PAGEINDEX = 0x10;
constexpr DWORD TF_CLUIE_CURRENTPAGE = 0x20;

class ITfCandidateListUIElement : public ITfUIElement {
public:
    virtual HRESULT GetUpdatedFlags(DWORD *flags) = 0;
    virtual HRESULT GetCount(UINT *count) = 0;
    // Counts from the start of the whole list, not of the current page.
    virtual HRESULT GetSelection(UINT *index) = 0;
    // Copies at most `max` units (no terminator) of candidate `index`.
    virtual HRESULT GetString(UINT index, WCHAR *text, UINT max, UINT *length) = 0;
    // With a null `pages` only the page count is given.
    virtual HRESULT GetPageIndex(UINT *pages, UINT size, UINT *pageCount) = 0;
    // Each entry is the index of a page's first candidate: 20 candidates, nine to a page, give 0,
    // 9, 18 and a pageCount of 3. Selection 10 is then the second row of page 1.
    virtual HRESULT SetPageIndex(const UINT *pages, UINT pageCount) = 0;
    virtual HRESULT GetCurrentPage(UINT *page) = 0;
};

// Not derived from the list interface, so it is reached by QueryInterface on the element, which
// may not support it.
class ITfCandidateListUIElementBehavior : public IUnknown {
public:
    virtual HRESULT SetSelection(UINT index) = 0;
    virtual HRESULT Finalize() = 0;
    virtual HRESULT Abort() = 0;
};

class ITfReadingInformationUIElement : public ITfUIElement {
public:
    virtual HRESULT GetUpdatedFlags(DWORD *flags) = 0;
    virtual HRESULT GetString(WCHAR *text, UINT max, UINT *length) = 0;
    virtual HRESULT GetErrorIndex(UINT *index) = 0;
    virtual HRESULT IsVerticalOrderPreferred(BOOL *vertical) = 0;
};

// Told by the thread manager; `show` answers whether the input processor
// shows the element itself.
class ITfUIElementSink : public IUnknown {
public:
    // The id is the key for GetUIElement and stays in use until EndUIElement.
    virtual HRESULT BeginUIElement(DWORD id, BOOL *show) = 0;
    virtual HRESULT UpdateUIElement(DWORD id) = 0;
    virtual HRESULT EndUIElement(DWORD id) = 0;
};

class ITfUIElementMgr : public IUnknown {
public:
    // Returns the general interface; QueryInterface then tells whether the element is a candidate
    // list or reading information.
    virtual HRESULT GetUIElement(DWORD id, ITfUIElement **element) = 0;
};
