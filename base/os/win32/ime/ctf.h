// Text services path of the input-method support. For keyboard layouts that
// are text services rather than IMM32 input methods the program acts as a
// small text-services application: it owns one text store for the game
// window (the edit control's text, selection and rectangle), lets input
// processors report candidate and reading windows as UI elements, and turns
// what they do into the same private records as the IMM32 path
// (imeinput.h). The entry points the IMM32 side calls (OsTsf*) are declared
// in imeinput.h.
//
// Everything runs on the thread that owns the game window. The text store's
// own lock flag guards against re-entrant requests of input processors.
#pragma once

#include "base/os/win32/ime/imeinput.h"
#include "base/os/win32/osinput.h"
#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "platform/win32/msctf.h"

// Attribute and compartment ids the text store and the state reading use.
constexpr GUID OS_TSF_ATTR_MODE_BIAS = {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
constexpr GUID OS_TSF_ATTR_ORIENTATION = {0x6BAB707F, 0x8785, 0x4C39, {0x8B, 0x52, 0x96, 0xF8, 0x78, 0x30, 0x3F, 0xFB}};
constexpr GUID OS_TSF_ATTR_VERTICAL = {0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};
constexpr GUID OS_TSF_COMPARTMENT_OPENCLOSE = {0x58273AAD, 0x01BB, 0x4164, {0x95, 0xC6, 0x75, 0x5B, 0xA0, 0xB5, 0x16, 0x2D}};
constexpr GUID OS_TSF_COMPARTMENT_KOREAN = {0x91656349, 0x4BA9, 0x4143, {0xA1, 0xAE, 0x7F, 0xBC, 0x20, 0xB6, 0x31, 0xBC}};
constexpr GUID OS_TSF_CATEGORY_KEYBOARD = {0x34745C63, 0xB2F0, 0x4784, {0x8B, 0x67, 0x5E, 0x12, 0xC8, 0x70, 0x1A, 0x31}};
// The input processor whose reading window is vertical.
constexpr GUID OS_TSF_PROFILE_VERTICAL_READING = {0x037B2C25, 0x480C, 0x4D7F, {0xB0, 0x27, 0xD6, 0xCA, 0x6B, 0x69, 0x78, 0x8A}};

constexpr u32 OS_TSF_COMPOSITION_MAX = 255; // units of the composition string
constexpr u32 OS_TSF_ATTRS = 3;

// The game window's text store: the text store and the composition owner
// sink of one object. Positions are UTF-16 unit offsets.
class OsTextStore final : public ITextStoreACP, public ITfContextOwnerCompositionSink {
public:
    struct Attr {
        u32 request; // 0 not requested, 1 its value, 2 its default
        GUID guid;
        VARIANT value;
        VARIANT def;
    };

    // Reference count 1, empty text. `modeBiasAtom` is the category
    // manager's atom of the null GUID (the mode-bias default).
    static OsTextStore *Create(HWND window, TfGuidAtom modeBiasAtom);

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ITextStoreACP
    HRESULT AdviseSink(REFIID iid, IUnknown *sink, DWORD mask) override;
    HRESULT UnadviseSink(IUnknown *sink) override;
    HRESULT RequestLock(DWORD lockFlags, HRESULT *session) override;
    HRESULT GetStatus(TS_STATUS *status) override;
    HRESULT QueryInsert(LONG start, LONG end, ULONG count, LONG *resultStart, LONG *resultEnd) override;
    HRESULT GetSelection(ULONG index, ULONG count, TS_SELECTION_ACP *sel, ULONG *fetched) override;
    HRESULT SetSelection(ULONG count, const TS_SELECTION_ACP *sel) override;
    HRESULT GetText(LONG start, LONG end, WCHAR *plain, ULONG plainMax, ULONG *plainOut, TS_RUNINFO *runs,
                    ULONG runMax, ULONG *runOut, LONG *next) override;
    HRESULT SetText(DWORD flags, LONG start, LONG end, const WCHAR *text, ULONG count,
                    TS_TEXTCHANGE *change) override;
    HRESULT GetFormattedText(LONG start, LONG end, IDataObject **out) override;
    HRESULT GetEmbedded(LONG pos, REFGUID service, REFIID iid, IUnknown **out) override;
    HRESULT QueryInsertEmbedded(const GUID *service, const FORMATETC *format, BOOL *insertable) override;
    HRESULT InsertEmbedded(DWORD flags, LONG start, LONG end, IDataObject *object, TS_TEXTCHANGE *change) override;
    HRESULT InsertTextAtSelection(DWORD flags, const WCHAR *text, ULONG count, LONG *start, LONG *end,
                                  TS_TEXTCHANGE *change) override;
    HRESULT InsertEmbeddedAtSelection(DWORD flags, IDataObject *object, LONG *start, LONG *end,
                                      TS_TEXTCHANGE *change) override;
    HRESULT RequestSupportedAttrs(DWORD flags, ULONG count, const GUID *filter) override;
    HRESULT RequestAttrsAtPosition(LONG pos, ULONG count, const GUID *filter, DWORD flags) override;
    HRESULT RequestAttrsTransitioningAtPosition(LONG pos, ULONG count, const GUID *filter, DWORD flags) override;
    HRESULT FindNextAttrTransition(LONG start, LONG halt, ULONG count, const GUID *filter, DWORD flags,
                                   LONG *next, BOOL *found, LONG *foundOffset) override;
    HRESULT RetrieveRequestedAttrs(ULONG count, TS_ATTRVAL *vals, ULONG *fetched) override;
    HRESULT GetEndACP(LONG *end) override;
    HRESULT GetActiveView(TsViewCookie *view) override;
    HRESULT GetACPFromPoint(TsViewCookie view, const POINT *point, DWORD flags, LONG *pos) override;
    HRESULT GetTextExt(TsViewCookie view, LONG start, LONG end, RECT *rect, BOOL *clipped) override;
    HRESULT GetScreenExt(TsViewCookie view, RECT *rect) override;
    HRESULT GetWnd(TsViewCookie view, HWND *window) override;

    // ITfContextOwnerCompositionSink
    HRESULT OnStartComposition(ITfCompositionView *view, BOOL *ok) override;
    HRESULT OnUpdateComposition(ITfCompositionView *view, ITfRangeACP *newRange) override;
    HRESULT OnEndComposition(ITfCompositionView *view) override;

    // The program's setters: each runs only when no lock is held, inside a
    // read-write lock of its own. The selection is kept inside the text.
    void ProgramSetText(const char16_t *text, u32 count);
    void ProgramSetSelection(u32 start, u32 end, TsActiveSelEnd activeEnd);
    void ProgramSetRect(i32 left, i32 top, i32 right, i32 bottom);

    u32 Length() const { return m_text.m_count - 1; }

    u32 m_refs;
    HWND m_window;
    ITextStoreACPSink *m_sink;
    DWORD m_sinkMask;
    ITextStoreACPServices *m_services;
    bool m_locked;
    DWORD m_lockType; // TS_LF_READ or TS_LF_READWRITE while locked
    bool m_pendingWrite;
    bool m_layoutChanged;
    Attr m_attrs[OS_TSF_ATTRS];
    ITfContext *m_context;
    TfEditCookie m_editCookie;
    class OsTsfTextEditSink *m_editSink;
    bool m_compStarted;
    char16_t m_compString[OS_TSF_COMPOSITION_MAX + 1];
    u32 m_compLength;
    i32 m_compStart;
    i32 m_compEnd;
    u32 m_attrCapacity;
    bool m_attrsPresent;
    u32 m_displayAttrs[256];
    CArray<char16_t> m_text;
    i32 m_selStart;
    i32 m_selEnd;
    TsActiveSelEnd m_activeEnd;
    bool m_interim;
    RECT m_rect;

private:
    OsTextStore(HWND window, TfGuidAtom modeBiasAtom);
    ~OsTextStore();
    void Lock(DWORD type);
    // The end of every lock: grant a waiting write request, report a layout
    // change.
    void Unlock();
    bool CanWrite() const { return m_locked && m_lockType == TS_LF_READWRITE; }
    HRESULT MarkAttrs(ULONG count, const GUID *filter, DWORD flags);
};

// Watches the end of every edit in the program's context.
class OsTsfTextEditSink final : public ITfTextEditSink {
public:
    static OsTsfTextEditSink *Create();
    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnEndEdit(ITfContext *context, TfEditCookie ec, ITfEditRecord *record) override;
    // Advises the sink on the context; one context at a time.
    HRESULT Advise(ITfContext *context);
    void Unadvise();

    u32 m_refs = 1;
    ITfContext *m_pic = nullptr;
    DWORD m_cookie = TF_INVALID_COOKIE;

private:
    OsTsfTextEditSink() = default;
    ~OsTsfTextEditSink();
};

// Where the records go: the input queue (OsInputPost), or a test's receiver.
typedef void (*OsTsfPostProc)(const OsRawMsg &msg);
void OsTsfSetPostProc(OsTsfPostProc proc);

// End of an edit: posts the composition snapshot (0x8005) unless shut down.
void OsTsfOnEndEdit();
// Reads the open state of `langId` from the compartments and posts it.
void OsTsfReadState(u16 langId);
// Posts a type-8 record (0x8004) unless shut down and only while the
// program's document is focused.
void OsTsfPostState(u16 langId, bool open);
// Pages a candidate list anew: pages of 10 when any page holds 10 or more
// candidates, else pages of 9.
void OsTsfRepaginate(ITfCandidateListUIElement *list);
// The input-method language of a language id.
u32 OsTsfLanguageOf(u16 langId);

// --- Internals, for tests ------------------------------------------------------
OsTextStore *OsTsfGetStore();
bool OsTsfIsAvailable();
bool OsTsfIsDocumentFocused();
u16 OsTsfGetLanguage();
u32 OsTsfGetHorizontalReading();
