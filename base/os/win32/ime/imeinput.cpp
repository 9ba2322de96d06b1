// Input-method support, the IMM32 side: layout tracking, the composition
// shadow, candidate and reading records, the message filter and the
// translation into input records.
#include "base/os/win32/ime/imeinput.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "platform/win32/imm32.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/sysinfo.h"

#include <cstring>
#include <new>

// --- State ------------------------------------------------------------------------

constexpr u32 IME_MAX_RUNS = 256;
// Room for 255 UTF-16 units. The IMM32 string calls count in bytes, so their results are halved
// before they are used as unit counts.
constexpr u32 IME_STRING_BYTES = 510;
constexpr u32 IME_FILE_CHARS = 260;
// Marks "none" in the records: no selected candidate, or no error position in a reading.
constexpr u32 IME_NO_INDEX = 0xFFFFFFFF;
// Layout handles at or above this are IMM32 input methods.
constexpr u32 IME_LAYOUT_IMM = 0x20000000;
// An input-language change to a layout below this enters text-services mode.
constexpr u32 IME_LAYOUT_TSF_LIMIT = 0xE0000000;
// wParam of a key the input method processes.
constexpr u32 IME_PROCESS_KEY = 229;

// Notification codes of WM_IME_NOTIFY as this layer reads them.
enum : u32 {
    IME_NOTIFY_CLOSE_STATUS = 1,
    IME_NOTIFY_OPEN_STATUS = 2,
    IME_NOTIFY_OPEN_CANDIDATE = 3,
    IME_NOTIFY_CLOSE_CANDIDATE = 4,
    IME_NOTIFY_CHANGE_CANDIDATE = 5,
    IME_NOTIFY_SET_CONVERSION = 6,
    IME_NOTIFY_SET_OPEN = 8,
    IME_NOTIFY_PRIVATE = 14,
};

// The shadow of the focused edit control's text with the composition in it.
struct OsImeComposition {
    // start and end bound the span that the next result or composition string replaces. They,
    // cursor and the positions in runs count units from the beginning of text, not from the
    // beginning of the composition.
    u32 start = 0;
    u32 end = 0;
    u32 cursor = 0;
    u32 composing = 0;
    u32 korean = 0;
    u32 runCount = 0;
    CArray<char16_t> text{256}; // always ends with a zero unit
    OsImeRun runs[IME_MAX_RUNS];
};

static u32 s_imeCurLang = IME_LANG_NONE;
static u32 s_imeLastLayout;
static bool s_imeLayoutSeen;
static u32 s_imeVertical;
static u32 s_imeHorizontalReading;

// One-entry cache of OsImeGetId, which otherwise reads the version data of the input method's
// file. The answer also depends on whether s_imeGetReadingString was found, so the cache is
// dropped when the reading module is loaded anew or unloaded, not just when the layout differs.
static bool s_imeIdCached;
static u32 s_imeIdLayout;
static OsImeId s_imeId;

static OsImeComposition *s_imeComp;
static HWND s_imeWindow;
// The own context is attached to the window while input is enabled. The default context is the one
// the window had before; it is kept so that it can be put back at shutdown or when text services
// take over.
static HIMC s_imeOwnContext;
static HIMC s_imeDefaultContext;

static bool s_imeTsfAvailable;
static bool s_imeTsfMode;
static bool s_imeEnabled;
// True between an open or change notification of the first candidate list and its close. While it
// is set, private notifications do not fetch the reading string.
static bool s_imeCandidatesOpen;
// Set when OsImeLoad has hidden the language bar. s_imeBarState is the state returned then, and it
// is handed back each time the bar is restored.
static bool s_imeBarHidden;
static DWORD s_imeBarState;

// Entry points looked up at run time. A pointer is null when the module is not loaded or lacks the
// export, so it is tested before the call and a missing function turns into a default result.
static HMODULE s_imeImm;
static ImmGetContextProc s_immGetContext;
static ImmLockIMCProc s_immLockIMC;
static ImmUnlockIMCProc s_immUnlockIMC;
static ImmReleaseContextProc s_immReleaseContext;
static ImmAssociateContextProc s_immAssociateContext;
static ImmCreateContextProc s_immCreateContext;
static ImmDestroyContextProc s_immDestroyContext;
static ImmLockIMCCProc s_immLockIMCC;
static ImmUnlockIMCCProc s_immUnlockIMCC;
static ImmGetIMCCSizeProc s_immGetIMCCSize;
static ImmGetConversionStatusProc s_immGetConversionStatus;
static ImmGetOpenStatusProc s_immGetOpenStatus;
static ImmGetCompositionStringWProc s_immGetCompositionString;
static ImmGetCandidateListWProc s_immGetCandidateList;
static ImmGetIMEFileNameAProc s_immGetIMEFileName;
static ImmGetVirtualKeyProc s_immGetVirtualKey;
static ImmNotifyIMEProc s_immNotifyIME;
static ImmDisableTextFrameServiceProc s_immDisableTextFrameService;
static CtfImmRestoreToolbarWndProc s_ctfRestoreToolbar;
static CtfImmHideToolbarWndProc s_ctfHideToolbar;

static HMODULE s_imeReadingModule;
static GetReadingStringProc s_imeGetReadingString;
static ShowReadingWindowProc s_imeShowReadingWindow;

// --- Small helpers ------------------------------------------------------------------

static u32 OsImeLayoutValue(HKL layout) {
    return (u32)(unsigned_ptr)layout;
}

static HKL OsImeLayoutHandle(u32 value) {
    return (HKL)(unsigned_ptr)value;
}

// Takes bits 16 to 28, without the three top bits that mark an input method: 0xE0080404 gives 8.
static u32 OsImeLayoutKind(u32 layout) {
    return (layout >> 16) & 0x1FFF;
}

// The layout the window's thread uses: the one the last input-language
// change announced, the system's before any.
static u32 OsImeCurrentLayout() {
    return s_imeLayoutSeen ? s_imeLastLayout : OsImeLayoutValue(GetKeyboardLayout(0));
}

static HWND OsImeMsgWindow(const OsRawMsg &msg) {
    return (HWND)(unsigned_ptr)msg.window;
}

// Writes the pointer in every case: a null module or an unknown name stores null, so a pointer
// from a module loaded earlier cannot survive a failed load.
template <class F>
static void OsImeResolve(HMODULE module, F *proc, const char *name) {
    *proc = module ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)))
                   : nullptr;
}

static HIMC OsImeGetContext(HWND window) {
    return s_immGetContext && window ? s_immGetContext(window) : nullptr;
}

static void OsImeReleaseContext(HWND window, HIMC context) {
    if (context && s_immReleaseContext)
        s_immReleaseContext(window, context);
}

static bool OsImeIsChinese() {
    return s_imeCurLang == IME_LANG_CHT || s_imeCurLang == IME_LANG_CHS;
}

// The version of an identified input method: major << 8 | minor.
static u32 OsImeIdVersion(const OsImeId &id) {
    return (id.id >> 16) & 0xFFFF;
}

static bool OsImeVersionIn(u32 version, const u32 *versions, u32 count) {
    for (u32 i = 0; i < count; ++i)
        if (versions[i] == version)
            return true;
    return false;
}

// --- Loading ------------------------------------------------------------------------

static void OsImeUnload() {
    if (s_imeImm)
        FreeLibrary(s_imeImm);
    s_imeImm = nullptr;
    // The pointers are cleared together with the module, since they would otherwise lead into
    // unmapped code. With s_imeImm null, OsImeLoad can load everything again when the program
    // comes back from text services.
    s_immGetContext = nullptr;
    s_immLockIMC = nullptr;
    s_immUnlockIMC = nullptr;
    s_immReleaseContext = nullptr;
    s_immAssociateContext = nullptr;
    s_immCreateContext = nullptr;
    s_immDestroyContext = nullptr;
    s_immLockIMCC = nullptr;
    s_immUnlockIMCC = nullptr;
    s_immGetIMCCSize = nullptr;
    s_immGetConversionStatus = nullptr;
    s_immGetOpenStatus = nullptr;
    s_immGetCompositionString = nullptr;
    s_immGetCandidateList = nullptr;
    s_immGetIMEFileName = nullptr;
    s_immGetVirtualKey = nullptr;
    s_immNotifyIME = nullptr;
    s_immDisableTextFrameService = nullptr;
    s_ctfRestoreToolbar = nullptr;
    s_ctfHideToolbar = nullptr;
    if (s_imeReadingModule)
        FreeLibrary(s_imeReadingModule);
    s_imeReadingModule = nullptr;
    s_imeGetReadingString = nullptr;
    s_imeShowReadingWindow = nullptr;
    s_imeIdCached = false;
}

static void OsImeLoad() {
    if (s_imeImm)
        return;
    s_imeImm = LoadLibraryA("imm32.dll");
    if (!s_imeImm)
        return;
    OsImeResolve(s_imeImm, &s_immGetContext, "ImmGetContext");
    OsImeResolve(s_imeImm, &s_immLockIMC, "ImmLockIMC");
    OsImeResolve(s_imeImm, &s_immUnlockIMC, "ImmUnlockIMC");
    OsImeResolve(s_imeImm, &s_immReleaseContext, "ImmReleaseContext");
    OsImeResolve(s_imeImm, &s_immAssociateContext, "ImmAssociateContext");
    OsImeResolve(s_imeImm, &s_immCreateContext, "ImmCreateContext");
    OsImeResolve(s_imeImm, &s_immDestroyContext, "ImmDestroyContext");
    OsImeResolve(s_imeImm, &s_immLockIMCC, "ImmLockIMCC");
    OsImeResolve(s_imeImm, &s_immUnlockIMCC, "ImmUnlockIMCC");
    OsImeResolve(s_imeImm, &s_immGetIMCCSize, "ImmGetIMCCSize");
    OsImeResolve(s_imeImm, &s_immGetConversionStatus, "ImmGetConversionStatus");
    OsImeResolve(s_imeImm, &s_immGetOpenStatus, "ImmGetOpenStatus");
    OsImeResolve(s_imeImm, &s_immGetCompositionString, "ImmGetCompositionStringW");
    OsImeResolve(s_imeImm, &s_immGetCandidateList, "ImmGetCandidateListW");
    OsImeResolve(s_imeImm, &s_immGetIMEFileName, "ImmGetIMEFileNameA");
    OsImeResolve(s_imeImm, &s_immGetVirtualKey, "ImmGetVirtualKey");
    OsImeResolve(s_imeImm, &s_immNotifyIME, "ImmNotifyIME");
    OsImeResolve(s_imeImm, &s_immDisableTextFrameService, "ImmDisableTextFrameService");
    OsImeResolve(s_imeImm, &s_ctfRestoreToolbar, "CtfImmRestoreToolbarWnd");
    OsImeResolve(s_imeImm, &s_ctfHideToolbar, "CtfImmHideToolbarWnd");
    if (s_imeTsfAvailable)
        return;
    // Without text services the language bar would stand over the 3-D view.
    if (s_immDisableTextFrameService)
        s_immDisableTextFrameService(0xFFFFFFFF);
    if (s_ctfHideToolbar) {
        DWORD state = s_ctfHideToolbar();
        // Only a state with bit 0 set is remembered for the focus and shutdown code. Any other
        // state is given straight back to the restore entry, and the bar does not count as hidden
        // by the program.
        if (state & 1) {
            s_imeBarHidden = true;
            s_imeBarState = state;
        } else if (s_ctfRestoreToolbar) {
            s_ctfRestoreToolbar(state);
        }
    }
}

// The reading entries of the layout's own input-method file.
static void OsImeLoadReading(u32 layout) {
    // Cleared before the early returns, so a layout without an input-method file is left with no
    // reading entries instead of those of the previous layout. It also means that nothing points
    // into the old module when it is freed below.
    s_imeGetReadingString = nullptr;
    s_imeShowReadingWindow = nullptr;
    if (!s_immGetIMEFileName)
        return;
    char name[IME_FILE_CHARS];
    name[0] = 0;
    if (!s_immGetIMEFileName(OsImeLayoutHandle(layout), name, IME_FILE_CHARS) || !name[0])
        return;
    if (s_imeReadingModule)
        FreeLibrary(s_imeReadingModule);
    s_imeReadingModule = LoadLibraryA(name);
    OsImeResolve(s_imeReadingModule, &s_imeGetReadingString, "GetReadingString");
    OsImeResolve(s_imeReadingModule, &s_imeShowReadingWindow, "ShowReadingWindow");
    s_imeIdCached = false;
}

// --- Identification -------------------------------------------------------------------

struct OsImeKindName {
    const char *name;
    u32 kind;
};
static const OsImeKindName s_imeKindNames[] = {
    {"winabc.ime", 16}, {"chenhu4.ime", 32}, {"pyjj4.ime", 33},
    {"unispim.ime", 34}, {"unispim5.ime", 34},
};
static const char *const s_imeKnownFiles[] = {
    "TINTLGNT.IME", "CINTLGNT.IME", "MSTCIPHA.IME", "PINTLGNT.IME", "MSSCIPYA.IME", "IMSC40W.IME",
};
static const u32 s_imeChtVersions[] = {0x0402, 0x0403, 0x0404, 0x0500, 0x0501, 0x0502, 0x0600};
static const u32 s_imeChsVersions[] = {0x0401, 0x0402, 0x0503, 0x0600};

// Fills the id step by step and returns what it has at the first step that fails. Languages other
// than 1028 and 2052 give an empty id; kind is set even when no file name can be had; ok becomes
// true only at the very end. Callers may use kind alone, but have to test ok before they rely on
// the version.
static OsImeId OsImeIdentify(u32 layout) {
    OsImeId id = {};
    u32 lang = layout & 0xFFFF;
    if (lang != 1028 && lang != 2052)
        return id;
    id.kind = OsImeLayoutKind(layout);
    char name[IME_FILE_CHARS];
    name[0] = 0;
    if (!s_immGetIMEFileName ||
        !s_immGetIMEFileName(OsImeLayoutHandle(layout), name, IME_FILE_CHARS) || !name[0])
        return id;
    // Kinds 0 to 5 from the layout stand. A higher one is replaced when the file name is in the
    // table, so chenhu4.ime gives 32, and is kept when no name matches.
    if (id.kind > 5) {
        for (const OsImeKindName &k : s_imeKindNames) {
            if (!StrCmpI(name, k.name, 5)) {
                id.kind = k.kind;
                break;
            }
        }
    }
    // A file that exports GetReadingString is accepted under any name and version. Without that
    // entry it must be one of the known files here and, further down, have one of the listed
    // versions.
    if (!s_imeGetReadingString) {
        bool known = false;
        for (const char *file : s_imeKnownFiles)
            known = known || !StrCmpI(name, file);
        if (!known)
            return id;
    }
    static u8 s_block[8192];
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(name, &handle);
    if (!size)
        return id;
    // Larger version data is cut to the buffer. Just the fixed block is needed, and the checks
    // after VerQueryValueA end the search if it cannot be found complete.
    if (size > sizeof(s_block))
        size = sizeof(s_block);
    if (!GetFileVersionInfoA(name, handle, size, s_block))
        return id;
    void *info = nullptr;
    UINT infoBytes = 0;
    if (!VerQueryValueA(s_block, "\\", &info, &infoBytes) || !info ||
        infoBytes < sizeof(VS_FIXEDFILEINFO))
        return id;
    VS_FIXEDFILEINFO fixed;
    memcpy(&fixed, info, sizeof(fixed));
    u32 major = (fixed.dwFileVersionMS >> 16) & 0xFF;
    u32 minor = fixed.dwFileVersionMS & 0xFF;
    // Version 5.2 of a file for language 1028 gives 0x05020404, from which OsImeIdVersion reads
    // 0x0502. Major and minor are cut to 8 bits each.
    id.id = (major << 24) | (minor << 16) | lang;
    id.second = fixed.dwFileVersionLS & 0xFFFF;
    if (!s_imeGetReadingString) {
        u32 version = OsImeIdVersion(id);
        bool fits = lang == 1028 ? OsImeVersionIn(version, s_imeChtVersions, arrsize(s_imeChtVersions))
                                 : OsImeVersionIn(version, s_imeChsVersions, arrsize(s_imeChsVersions));
        // The id goes back with its version filled in but ok still false, so it counts as not
        // identified.
        if (!fits)
            return id;
    }
    id.ok = true;
    return id;
}

OsImeId OsImeGetId(HKL layout) {
    u32 value = OsImeLayoutValue(layout);
    if (!s_imeIdCached || s_imeIdLayout != value) {
        s_imeId = OsImeIdentify(value);
        s_imeIdLayout = value;
        s_imeIdCached = true;
    }
    return s_imeId;
}

static OsImeId OsImeCurrentId() {
    return OsImeGetId(OsImeLayoutHandle(OsImeCurrentLayout()));
}

// --- Layout and state -------------------------------------------------------------------

static void OsImeFollowLayout(u32 layout) {
    // A layout followed before changes nothing, so each state record may ask for the step. The
    // seen flag is needed as well because s_imeLastLayout starts at 0, which alone would not tell
    // "no layout yet" from a layout of 0.
    if (s_imeLayoutSeen && layout == s_imeLastLayout)
        return;
    s_imeLastLayout = layout;
    s_imeLayoutSeen = true;
    s_imeHorizontalReading = 1;
    // The low 10 bits are the primary language, the rest the sublanguage: 0x0404 splits into 0x04
    // and 1, 0x0804 into 0x04 and 2. Chinese with another sublanguage, such as 0x0C04 with 3, ends
    // up as IME_LANG_NONE.
    u32 lang = layout & 0xFFFF;
    u32 primary = lang & 0x3FF;
    u32 sub = lang >> 10;
    switch (primary) {
    case 0x04: // Chinese
        s_imeVertical = 1;
        if (sub == 1) {
            s_imeCurLang = IME_LANG_CHT;
            s_imeHorizontalReading = OsImeLayoutKind(layout) != 6 ? 1 : 0;
        } else if (sub == 2) {
            s_imeCurLang = IME_LANG_CHS;
            if (OsImeGetId(OsImeLayoutHandle(layout)).ok)
                s_imeVertical = 0;
        } else {
            s_imeCurLang = IME_LANG_NONE;
        }
        break;
    case 0x11: // Japanese
        s_imeCurLang = IME_LANG_JPN;
        s_imeVertical = 1;
        break;
    case 0x12: // Korean
        s_imeCurLang = IME_LANG_KOR;
        s_imeVertical = 0;
        break;
    default:
        s_imeCurLang = IME_LANG_NONE;
        s_imeVertical = 0;
        break;
    }
}

// The conversion indicator that Chinese state records carry in bits 16 and up.
static u32 OsImeConversionIndicator(u32 layout) {
    if (s_imeCurLang == IME_LANG_CHT) {
        u32 kind = OsImeLayoutKind(layout);
        if (kind >= 1 && kind <= 9)
            return kind;
        return kind == 31 ? 10 : kind == 32 ? 11 : 0;
    }
    if (s_imeCurLang == IME_LANG_CHS) {
        // Uses the identified kind, not the layout's own, so that the file name table counts:
        // winabc.ime is kind 16 and gets indicator 4, the same as kind 4 itself.
        u32 kind = OsImeGetId(OsImeLayoutHandle(layout)).kind;
        if (kind >= 1 && kind <= 5)
            return kind;
        switch (kind) {
        case 14:
            return 6;
        case 16:
            return 4;
        case 33:
            return 7;
        case 34:
            return 8;
        }
    }
    return 0;
}

// A type-8 record for the window's context; with `layoutStep` the layout is
// followed first.
static void OsImeMakeState(HWND window, u32 layout, bool layoutStep, OsMsg *osMsg) {
    // Without the step the layout argument is ignored and replaced by the current one, which is
    // why callers that only report a changed status can pass 0.
    if (layoutStep)
        OsImeFollowLayout(layout);
    else
        layout = OsImeCurrentLayout();
    HIMC context = OsImeGetContext(window);
    BOOL open = context && s_immGetOpenStatus ? s_immGetOpenStatus(context) : FALSE;
    DWORD conversion = 0;
    DWORD sentence = 0;
    if (context && s_immGetConversionStatus)
        s_immGetConversionStatus(context, &conversion, &sentence);
    OsImeReleaseContext(window, context);
    // For Korean and Chinese an open input method that is not in native conversion is reported as
    // closed. Japanese keeps the open status as the context gives it. Without a context, open is
    // already FALSE.
    if ((s_imeCurLang == IME_LANG_KOR || OsImeIsChinese()) && !(conversion & IME_CMODE_NATIVE))
        open = FALSE;
    osMsg->type = OS_MSG_IME_STATE;
    osMsg->x = 0;
    // Bit 0 is the open state and the indicator sits above it: open Traditional Chinese with kind
    // 8 gives 0x80001. When closed the whole value is 0, indicator included.
    osMsg->value = open ? 1 | (OsImeConversionIndicator(layout) << 16) : 0;
    osMsg->flag = s_imeCurLang;
}

// --- Symbol characters of Simplified Chinese input methods -----------------------------------

static bool OsImeKeyDown(u32 virtualKey) {
    // GetKeyState sets the top bit of its 16-bit result for a key that is down, which makes the
    // value negative.
    return GetKeyState((int)virtualKey) < 0;
}

bool OsImeIsChsSymbolChar(u32 ch) {
    ASSERT(s_imeCurLang == IME_LANG_CHS);
    u32 layout = OsImeCurrentLayout();
    if (layout < IME_LAYOUT_IMM)
        return false;
    OsImeId id = OsImeGetId(OsImeLayoutHandle(layout));
    if (id.ok || id.kind == 33 || id.kind == 34 || OsImeKeyDown(VK_SHIFT))
        return false;
    // Adding 64 turns the character into the virtual key of the same keypad operator: '*' is 42
    // and 42 + 64 is VK_MULTIPLY, 106. The key being down tells that the character came from the
    // keypad. The digits below work alike, with '0' + 48 being VK_NUMPAD0, 96.
    bool padOperator = ch >= '*' && ch <= '/' && OsImeKeyDown(ch + 64);
    if (id.kind == 4) {
        if (padOperator)
            return false;
        // For kind 4 Caps Lock decides alone: the answer is true without a look at the open
        // status.
        if (GetKeyState(VK_CAPITAL) & 1)
            return true;
    } else if (id.kind == 5) {
        if (padOperator || (ch >= '0' && ch <= '9' && OsImeKeyDown(ch + 48)))
            return false;
    }
    HIMC context = OsImeGetContext(s_imeWindow);
    if (!context)
        return false;
    BOOL open = s_immGetOpenStatus ? s_immGetOpenStatus(context) : FALSE;
    DWORD conversion = 0;
    DWORD sentence = 0;
    if (s_immGetConversionStatus)
        s_immGetConversionStatus(context, &conversion, &sentence);
    OsImeReleaseContext(s_imeWindow, context);
    return open && conversion != 0x500;
}

// --- Composition shadow -------------------------------------------------------------------

static u32 OsImeShadowLength() {
    // The count includes the terminator, so the array must hold at least that one unit; an empty
    // array would wrap to 0xFFFFFFFF. OsImeInit sets an empty text right after it makes the shadow
    // for this reason.
    return s_imeComp->text.Count() - 1;
}

// Replaces the whole text but leaves start, end and cursor alone. They may then lie past the new
// end, which OsImeShadowReplace allows for by limiting start and end itself.
static void OsImeShadowSet(const char16_t *text, u32 chars) {
    CArray<char16_t> &t = s_imeComp->text;
    ArraySetCount(t, chars + 1);
    if (chars)
        memcpy(t.m_data, text, chars * sizeof(char16_t));
    t.m_data[chars] = 0;
}

// Replaces the shadow between start and end (limited to the text) with
// `chars` units; returns the start used.
static u32 OsImeShadowReplace(u32 start, u32 end, const char16_t *text, u32 chars) {
    CArray<char16_t> &t = s_imeComp->text;
    u32 length = OsImeShadowLength();
    if (end > length)
        end = length;
    if (start > end)
        start = end;
    u32 tail = length - end;
    u32 newLength = start + chars + tail;
    // The array grows before the tail is moved and is cut to size after it, so the move stays
    // inside the array both ways. Replacing units 2 to 4 of a 6-unit text with 3 units leaves a
    // tail of 2 and a new length of 7: the array goes to 8, then the tail moves from 4 to 5.
    if (newLength > length)
        ArraySetCount(t, newLength + 1);
    // Old and new place of the tail can overlap, so this has to be memmove.
    memmove(t.m_data + start + chars, t.m_data + end, tail * sizeof(char16_t));
    if (chars)
        memcpy(t.m_data + start, text, chars * sizeof(char16_t));
    t.m_data[newLength] = 0;
    ArraySetCount(t, newLength + 1);
    return start;
}

static u32 OsImeMapAttribute(u8 attribute) {
    return attribute <= IME_ATTR_FIXED_CONVERTED ? (u32)attribute : (u32)IME_ATTR_OTHER;
}

static void OsImeReadClauses(HIMC context, u32 length) {
    OsImeComposition *c = s_imeComp;
    c->runCount = 0;
    u8 attributes[256];
    LONG attributeBytes = s_immGetCompositionString(context, GCS_COMPATTR, attributes,
                                                    sizeof(attributes));
    if (attributeBytes < 0)
        attributeBytes = 0;
    // One entry more than there can be runs, because n clauses are described by n + 1 offsets.
    u32 clauses[IME_MAX_RUNS + 1];
    LONG clauseBytes = s_immGetCompositionString(context, GCS_COMPCLAUSE, clauses, sizeof(clauses));
    if (clauseBytes < 0)
        clauseBytes = 0;
    u32 count = (u32)clauseBytes / 4;
    // Each clause ends where the next begins, and the last offset is paired with the length.
    // Offsets 0, 2 and 5 for a string of 5 units give the clauses 0 to 2 and 2 to 5; the third
    // pair, 5 to 5, is empty and skipped. Offsets past the string or out of order are dropped the
    // same way.
    for (u32 i = 0; i < count && c->runCount < IME_MAX_RUNS; ++i) {
        u32 from = clauses[i];
        u32 to = i + 1 < count ? clauses[i + 1] : length;
        if (to > length)
            to = length;
        if (from >= to)
            continue;
        u8 attribute = from < (u32)attributeBytes ? attributes[from] : 0xFF;
        // Clause offsets count from the composition string, runs from the whole text. c->start
        // must therefore already be the start of the new string when this function is called.
        c->runs[c->runCount++] = {c->start + from, c->start + to, OsImeMapAttribute(attribute)};
    }
}

// A reading record of `count` characters.
static OsImeReading *OsImeMakeReading(u32 horizontal, const char16_t *chars, u32 count,
                                      u32 errorIndex) {
    u32 slotBytes = count * (u32)sizeof(OsImeReadingSlot);
    // The slots follow the head in the same block, so one free releases the record. With a count
    // of 0 the block is the head alone and chars is not touched, so it may be null.
    OsImeReading *r = (OsImeReading *)MEM_ALLOC(sizeof(OsImeReading) + slotBytes, MEM_FLAG_ZERO);
    r->horizontal = horizontal;
    r->count = count;
    r->errorIndex = errorIndex;
    r->slotBytes = slotBytes;
    OsImeReadingSlot *slots = (OsImeReadingSlot *)(r + 1);
    for (u32 i = 0; i < count; ++i)
        slots[i] = {chars[i], 0};
    return r;
}

static void OsImeReadComposition(const OsRawMsg &msg) {
    HWND window = OsImeMsgWindow(msg);
    HIMC context = OsImeGetContext(window);
    if (!context || !s_immGetCompositionString)
        return OsImeReleaseContext(window, context);
    OsImeComposition *c = s_imeComp;
    char16_t buffer[IME_STRING_BYTES / 2];
    // One message can bring both a result and a new composition string, and the result has to go
    // in first. With a span of 3 to 5 and a result of 2 units, start, end and cursor all become 5;
    // a composition string of 4 units is then inserted there and spans 5 to 9.
    if (msg.lParam & GCS_RESULTSTR) {
        LONG bytes = s_immGetCompositionString(context, GCS_RESULTSTR, buffer, IME_STRING_BYTES);
        if (bytes >= 0) {
            u32 chars = (u32)bytes / 2;
            c->start = OsImeShadowReplace(c->start, c->end, buffer, chars) + chars;
            c->end = c->start;
            c->cursor = c->start;
            c->composing = 0;
            c->runCount = 0;
        }
    }
    if (msg.lParam & GCS_COMPSTR) {
        // For Traditional Chinese without an identified file the string is a reading and not text.
        // It leaves the shadow untouched and travels as a message of its own, which OsImeTranslate
        // turns into a reading record.
        bool reading = s_imeCurLang == IME_LANG_CHT && !OsImeCurrentId().ok;
        LONG bytes = s_immGetCompositionString(context, GCS_COMPSTR, buffer, IME_STRING_BYTES);
        if (bytes >= 0 && reading) {
            // This input method composes its reading in the composition string.
            OsRawMsg post = {msg.window, OSINPUT_WM_IME_READING, 0, 0,
                             OsImeMakeReading(1, buffer, (u32)bytes / 2, IME_NO_INDEX)};
            OsInputPost(post);
        } else if (bytes >= 0) {
            u32 chars = (u32)bytes / 2;
            // The position is the return value itself, so no buffer is passed. An error code is
            // negative and counts as 0, and a position past the string is limited to its end,
            // which keeps the cursor between start and end.
            LONG cursor = s_immGetCompositionString(context, GCS_CURSORPOS, nullptr, 0);
            if (cursor < 0)
                cursor = 0;
            if ((u32)cursor > chars)
                cursor = (LONG)chars;
            c->start = OsImeShadowReplace(c->start, c->end, buffer, chars);
            c->end = c->start + chars;
            c->cursor = c->start + (u32)cursor;
            c->korean = s_imeCurLang == IME_LANG_KOR ? 1 : 0;
            c->composing = 1;
            c->runCount = 0;
            // Clause runs are read for Japanese only. Other languages keep the run count of 0 set
            // above.
            if (s_imeCurLang == IME_LANG_JPN)
                OsImeReadClauses(context, chars);
        }
    }
    OsImeReleaseContext(window, context);
}

// The type-12 snapshot of the shadow.
static void OsImeMakeComposition(OsMsg *osMsg) {
    OsImeComposition *c = s_imeComp;
    u32 textBytes = c->text.Count() * (u32)sizeof(char16_t);
    u32 runBytes = c->runCount * (u32)sizeof(OsImeRun);
    // The head, the text with its terminator and the runs lie one after another in one block; for
    // the text "ab" the head gives 6 text bytes. As everything is copied, later changes of the
    // shadow do not reach a record already handed out.
    u8 *block = (u8 *)MEM_ALLOC(sizeof(OsImeCompositionHead) + textBytes + runBytes, 0);
    OsImeCompositionHead head = {c->start, c->end, c->cursor, c->composing,
                                 c->korean, c->runCount, textBytes, runBytes};
    memcpy(block, &head, sizeof(head));
    memcpy(block + sizeof(head), c->text.m_data, textBytes);
    if (runBytes)
        memcpy(block + sizeof(head) + textBytes, c->runs, runBytes);
    osMsg->type = OS_MSG_IME_COMPOSITION;
    osMsg->data = block;
}

// --- Candidates -----------------------------------------------------------------------------

// Characters of a candidate: up to its first character of code 32 or below,
// at most 255, and never past the list's end.
static u32 OsImeCandidateLength(const u8 *list, u32 listBytes, u32 offset) {
    if (offset >= listBytes)
        return 0;
    // Counts whole units only: a list of 101 bytes with a candidate at 96 has room for 2 units,
    // and the last byte is not read.
    u32 room = (listBytes - offset) / 2;
    u32 n = 0;
    while (n < room && n < IME_CAND_STRING_MAX) {
        char16_t ch;
        // Copied bytewise because the offset comes from the list and may be odd.
        memcpy(&ch, list + offset + n * 2, 2);
        if (ch <= 32)
            break;
        ++n;
    }
    return n;
}

static i32 OsImeReadCandidates(OsRawMsg *msg) {
    HWND window = OsImeMsgWindow(*msg);
    HIMC context = OsImeGetContext(window);
    if (!context || !s_immGetCandidateList) {
        OsImeReleaseContext(window, context);
        return 0;
    }
    // The head ends where the offset table begins. CANDIDATELIST itself already contains one
    // offset, so its full size would be too much to demand of a list without candidates.
    u32 headBytes = (u32)offsetof(CANDIDATELIST, dwOffset);
    DWORD size = s_immGetCandidateList(context, 0, nullptr, 0);
    u8 *bytes = size >= headBytes ? (u8 *)MEM_ALLOC(size, MEM_FLAG_ZERO) : nullptr;
    // The list is asked for twice, first for its size. If the second call returns another size,
    // the list has changed or could not be read, and it is dropped.
    if (bytes && s_immGetCandidateList(context, 0, (CANDIDATELIST *)bytes, size) != size) {
        MEM_FREE(bytes);
        bytes = nullptr;
    }
    OsImeReleaseContext(window, context);
    if (!bytes)
        return 0;
    CANDIDATELIST head;
    memcpy(&head, bytes, headBytes);
    u32 count = head.dwCount;
    // Offsets that do not fit in the list are not read.
    if ((u64)headBytes + (u64)count * 4 > size)
        count = (size - headBytes) / 4;
    auto offsetOf = [&](u32 i) {
        u32 offset;
        memcpy(&offset, bytes + headBytes + i * 4, 4);
        return offset;
    };

    u32 selection = head.dwSelection;
    u32 pageStart = head.dwPageStart;
    u32 pageSize = head.dwPageSize < IME_CAND_PAGE_MAX ? head.dwPageSize : IME_CAND_PAGE_MAX;
    OsImeId id = OsImeCurrentId();
    if (s_imeCurLang == IME_LANG_CHS && (id.ok || id.kind == 4)) {
        // Pages of at most 9 characters; take the one holding the selection.
        u32 target = selection < count ? selection : 0;
        u32 start = 0;
        u32 chars = 0;
        pageStart = 0;
        pageSize = 0;
        for (u32 i = 0; i < count; ++i) {
            u32 len = OsImeCandidateLength(bytes, size, offsetOf(i));
            // A page closes when the next candidate would bring it above 9 characters. Candidates
            // of 4, 4, 3 and 2 characters make the pages 0 to 1 and 2 to 3; a selection of 1 stops
            // the loop at the third candidate, a selection of 2 lets it go on to the second page.
            // The test against start gives a single candidate longer than 9 a page of its own.
            if (i > start && chars + len > 9) {
                if (target < i)
                    break;
                start = i;
                chars = 0;
            }
            chars += len;
            pageStart = start;
            pageSize = i + 1 - start;
        }
    } else if (s_imeCurLang == IME_LANG_JPN && pageSize) {
        // The page is taken to begin at a multiple of its size: selection 12 with pages of 9 gives
        // page start 9.
        u32 aligned = selection - selection % pageSize;
        if (aligned != pageStart)
            pageStart = aligned;
    }

    OsImeCandidates *record = (OsImeCandidates *)MEM_ALLOC(sizeof(OsImeCandidates), MEM_FLAG_ZERO);
    record->vertical = s_imeVertical;
    // This is the total the list itself states. How many texts of the page were really stored is
    // counted separately in strings.
    record->count = head.dwCount;
    record->horizontalReading = s_imeHorizontalReading;
    // Korean, and Chinese input methods that are not identified, get a record without a marked
    // selection.
    record->selection =
        s_imeCurLang == IME_LANG_KOR || (OsImeIsChinese() && !id.ok) ? IME_NO_INDEX : selection;
    record->pageStart = pageStart;
    record->pageSize = pageSize;
    u32 at = 0;
    // The distance from pageStart is compared, not a sum of start and size, so large values from
    // the list cannot overflow the test.
    for (u32 i = pageStart; i < count && i - pageStart < pageSize; ++i) {
        u32 offset = offsetOf(i);
        u32 len = OsImeCandidateLength(bytes, size, offset);
        // The texts are packed one behind the other, each with a terminator. The first one that no
        // longer fits ends the page early, so strings can be smaller than pageSize.
        if (at + len + 1 > arrsize(record->text))
            break;
        if (len)
            memcpy(record->text + at, bytes + offset, len * 2);
        record->text[at + len] = 0;
        at += len + 1;
        ++record->strings;
    }
    record->textBytes = at * 2;
    MEM_FREE(bytes);
    // The record travels on in the message, and OsImeTranslate passes the pointer on in the
    // program's own record. It must not be freed here.
    msg->data = record;
    return 1;
}

// --- Reading ---------------------------------------------------------------------------------

static void OsImeReadReading(OsRawMsg *msg) {
    HWND window = OsImeMsgWindow(*msg);
    HIMC context = OsImeGetContext(window);
    if (!context)
        return;
    if (s_imeGetReadingString) {
        int error = -1;
        BOOL vertical = FALSE;
        UINT maxChars = 0;
        // The first call has no buffer and only yields the number of characters; the second fills
        // the text. A count of 0 skips the second call and gives an empty reading.
        UINT chars = s_imeGetReadingString(context, 0, nullptr, &error, &vertical, &maxChars);
        char16_t *text = chars ? (char16_t *)MEM_ALLOC(chars * sizeof(char16_t), 0) : nullptr;
        if (text)
            chars = s_imeGetReadingString(context, chars, text, &error, &vertical, &maxChars);
        else
            chars = 0;
        // The error position is used only if it lies inside the string just read. The starting
        // value of -1 and positions at or past the end become IME_NO_INDEX.
        u32 errorIndex = error >= 0 && (u32)error < chars ? (u32)error : IME_NO_INDEX;
        msg->data = OsImeMakeReading(vertical ? 0 : 1, text, chars, errorIndex);
        if (text)
            MEM_FREE(text);
    } else {
        // The private data of the older input methods holds 32-bit pointers;
        // their reading string is reported empty.
        msg->data = OsImeMakeReading(1, nullptr, 0, IME_NO_INDEX);
    }
    OsImeReleaseContext(window, context);
}

// --- Message filter --------------------------------------------------------------------------

// Whether the input method's private notification is its own reading window.
static i32 OsImePrivateHandled(u32 lParam) {
    OsImeId id = OsImeCurrentId();
    if (!id.ok)
        return 0;
    u32 version = OsImeIdVersion(id);
    bool cht = (id.id & 0xFFFF) == 1028;
    // Each group of codes counts only for the versions named with it: for Traditional Chinese,
    // code 1 is accepted from version 0x0404 but not from 0x0500, where code 16 is.
    if (lParam == 1 || lParam == 2) {
        if (cht)
            return version == 0x0402 || version == 0x0403 || version == 0x0404;
        return version == 0x0401 || version == 0x0402;
    }
    if (lParam == 16 || lParam == 17 || lParam == 26 || lParam == 27 || lParam == 28) {
        if (cht)
            return version == 0x0500 || version == 0x0501 || version == 0x0502 ||
                   version == 0x0600;
        return version == 0x0503 || version == 0x0600;
    }
    return 0;
}

// First half of the message path: it brings the shadow up to date and hangs candidate or reading
// records on msg->data, where OsImeTranslate picks them up. In text-services mode, or without a
// shadow, messages pass through untouched.
i32 OsImeFilterMessage(OsRawMsg *msg) {
    ASSERT(msg);
    if (s_imeTsfMode || !s_imeComp)
        return 0;
    switch (msg->message) {
    case WM_CHAR:
        // The language is tested first because OsImeIsChsSymbolChar asserts it. The character is
        // posted in addition: the WM_CHAR itself still goes on with a result of 0.
        if (s_imeCurLang == IME_LANG_CHS && OsImeIsChsSymbolChar(msg->wParam)) {
            OsRawMsg post = {msg->window, OSINPUT_WM_IME_CHAR, msg->wParam, msg->lParam, nullptr};
            OsInputPost(post);
        }
        return 0;
    case WM_IME_COMPOSITION:
        OsImeReadComposition(*msg);
        return 1;
    case WM_INPUTLANGCHANGE:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
        return 1;
    case WM_IME_NOTIFY:
        switch (msg->wParam) {
        case IME_NOTIFY_CLOSE_STATUS:
        case IME_NOTIFY_OPEN_STATUS:
        case IME_NOTIFY_SET_CONVERSION:
        case IME_NOTIFY_SET_OPEN:
            return 0;
        case IME_NOTIFY_OPEN_CANDIDATE:
        case IME_NOTIFY_CHANGE_CANDIDATE:
            // lParam has one bit per candidate list. The value 1 means the first list alone, the
            // same list that OsImeReadCandidates asks for with index 0.
            if (msg->lParam != 1)
                return 0;
            s_imeCandidatesOpen = true;
            return OsImeReadCandidates(msg);
        case IME_NOTIFY_CLOSE_CANDIDATE:
            if (msg->lParam != 1)
                return 0;
            s_imeCandidatesOpen = false;
            return s_imeCurLang == IME_LANG_CHS && OsImeCurrentId().kind == 16 ? 0 : 1;
        case IME_NOTIFY_PRIVATE:
            // Fetching the reading and judging the notification are separate: the result below
            // depends on the code and version even when no reading was fetched.
            if (OsImeCurrentId().ok && !s_imeCandidatesOpen)
                OsImeReadReading(msg);
            return OsImePrivateHandled(msg->lParam);
        }
        return 1;
    case WM_IME_SETCONTEXT:
        return (GetWindowLongA(OsImeMsgWindow(*msg), GWL_STYLE) & 0x80000000) ? 1 : 0;
    }
    return 0;
}

// --- Translation -----------------------------------------------------------------------------

static void OsImeEnterTextServices() {
    // The order matters here. The window gets its former context back before the own one is
    // destroyed, and both steps come before OsImeUnload, which clears the entry points they need.
    // The saved contexts are nulled so that OsImeShutdown does not use them again.
    if (s_imeWindow && s_immAssociateContext && s_imeDefaultContext)
        s_immAssociateContext(s_imeWindow, s_imeDefaultContext);
    s_imeDefaultContext = nullptr;
    if (s_imeOwnContext && s_immDestroyContext)
        s_immDestroyContext(s_imeOwnContext);
    s_imeOwnContext = nullptr;
    OsImeUnload();
    s_imeTsfMode = true;
    OsTsfFocus(s_imeEnabled ? 1 : 0);
}

static void OsImeLeaveTextServices() {
    s_imeTsfMode = false;
    OsImeLoad();
    if (s_imeWindow && s_immAssociateContext) {
        // The libraries must be loaded again before this point, since entering text services
        // cleared the entry points. Attaching null returns the window's present context, which is
        // kept for later; the own context follows only if input is enabled, so the setting
        // outlives the switch.
        s_imeDefaultContext = s_immAssociateContext(s_imeWindow, nullptr);
        s_imeOwnContext = s_immCreateContext ? s_immCreateContext() : nullptr;
        if (s_imeEnabled && s_imeOwnContext)
            s_immAssociateContext(s_imeWindow, s_imeOwnContext);
    }
}

// Records that carry a data block yield nothing without one.
static i32 OsImeYieldData(u32 type, void *data, OsMsg *osMsg) {
    if (!data)
        return 0;
    osMsg->type = type;
    osMsg->data = data;
    return 1;
}

// Second half of the message path: builds the program's record from the shadow or from the data
// the filter attached. The result is 1 when osMsg holds a record and 0 when there is none.
i32 OsImeTranslate(const OsRawMsg &msg, OsMsg *osMsg) {
    ASSERT(osMsg);
    HWND window = OsImeMsgWindow(msg);
    if (msg.message == WM_INPUTLANGCHANGE && s_imeTsfAvailable) {
        // With text services available the layout picks the path. 0x04110411 lies below the limit,
        // enters text services and yields no record; 0xE0010412 ends that mode and is then handled
        // below like any IMM32 layout. This has to precede the mode test, which would otherwise
        // turn away the very message that ends the mode.
        if (msg.lParam < IME_LAYOUT_TSF_LIMIT) {
            if (!s_imeTsfMode)
                OsImeEnterTextServices();
            return 0;
        }
        if (s_imeTsfMode)
            OsImeLeaveTextServices();
    }
    if (s_imeTsfMode || !s_imeComp)
        return 0;
    OsImeComposition *c = s_imeComp;
    switch (msg.message) {
    case WM_INPUTLANGCHANGE: {
        // Must come before OsImeMakeState: following a Simplified Chinese layout identifies the
        // input method, and the answer depends on whether its GetReadingString entry was found.
        OsImeLoadReading(msg.lParam);
        if (s_imeShowReadingWindow) {
            HIMC context = OsImeGetContext(window);
            if (context)
                s_imeShowReadingWindow(context, FALSE);
            OsImeReleaseContext(window, context);
        }
        OsImeMakeState(window, msg.lParam, true, osMsg);
        return 1;
    }
    case WM_IME_ENDCOMPOSITION:
        // Moving start to end leaves the text in the shadow as it is and makes the next
        // composition string go in behind it instead of replacing it.
        c->start = c->end;
        c->cursor = 0;
        c->composing = 0;
        c->korean = 0;
        c->runCount = 0;
        OsImeMakeComposition(osMsg);
        return 1;
    case WM_IME_COMPOSITION:
        OsImeMakeComposition(osMsg);
        return 1;
    case WM_IME_SETCONTEXT:
        if (!msg.wParam)
            return 0;
        // The layout is followed here too, so the language becomes known on the first activation
        // even when no input-language change has arrived.
        OsImeMakeState(window, OsImeCurrentLayout(), true, osMsg);
        return 1;
    case WM_IME_NOTIFY:
        switch (msg.wParam) {
        case IME_NOTIFY_OPEN_CANDIDATE:
            return OsImeYieldData(OS_MSG_IME_CANDIDATES_OPEN, msg.data, osMsg);
        case IME_NOTIFY_CHANGE_CANDIDATE:
            return OsImeYieldData(OS_MSG_IME_CANDIDATES_CHANGE, msg.data, osMsg);
        case IME_NOTIFY_CLOSE_CANDIDATE:
            osMsg->type = OS_MSG_IME_CANDIDATES_CLOSE;
            return 1;
        case IME_NOTIFY_SET_CONVERSION:
        case IME_NOTIFY_SET_OPEN:
            OsImeMakeState(window, 0, false, osMsg);
            return 1;
        case IME_NOTIFY_PRIVATE:
            return OsImeYieldData(OS_MSG_IME_READING, msg.data, osMsg);
        }
        return 0;
    case OSINPUT_WM_IME_READING:
        return OsImeYieldData(OS_MSG_IME_READING, msg.data, osMsg);
    }
    return 0;
}

i32 OsImePostedMsg(const OsRawMsg &msg, OsMsg *osMsg) {
    ASSERT(osMsg);
    // Cleared first, so records that consist of a type alone, such as the close of the candidates,
    // carry no leftovers from an earlier message.
    memset(osMsg, 0, sizeof(*osMsg));
    switch (msg.message) {
    case OSINPUT_WM_IME_OSMSG:
        if (!msg.data)
            return 0;
        // This block is a complete record: it is copied out and freed at once, so the same message
        // must not be passed in twice. The other cases hand their block on to whoever receives
        // osMsg.
        memcpy(osMsg, msg.data, sizeof(*osMsg));
        MEM_FREE(msg.data);
        return 1;
    case OSIME_WM_TSF_COMPOSITION:
        return OsImeYieldData(OS_MSG_IME_COMPOSITION, msg.data, osMsg);
    case OSIME_WM_TSF_CANDIDATES_CHANGE:
        return OsImeYieldData(OS_MSG_IME_CANDIDATES_CHANGE, msg.data, osMsg);
    case OSIME_WM_TSF_CANDIDATES_OPEN:
        return OsImeYieldData(OS_MSG_IME_CANDIDATES_OPEN, msg.data, osMsg);
    case OSIME_WM_TSF_CANDIDATES_CLOSE:
        osMsg->type = OS_MSG_IME_CANDIDATES_CLOSE;
        return 1;
    case OSIME_WM_TSF_READING:
        return OsImeYieldData(OS_MSG_IME_READING, msg.data, osMsg);
    case OSIME_WM_TSF_READING_END:
        osMsg->type = OS_MSG_IME_READING_END;
        return 1;
    }
    return 0;
}

// --- Message pump -----------------------------------------------------------------------------

struct OsImeHotKey {
    // Both modifiers are compared for equality, so an entry with ctrl 1 and shift 0 does not match
    // while Shift is held as well.
    u8 ctrl;
    u8 shift;
    u8 virtualKey;
};
static const OsImeHotKey s_imeHotKeys[] = {
    {1, 0, 0x08}, {1, 0, 0x38}, {1, 0, 0x59}, {1, 0, 0x20}, {1, 0, 0x2E}, {0, 0, 0x5D},
    {0, 0, 0x71}, {0, 0, 0x72}, {0, 0, 0x73}, {0, 0, 0x74}, {0, 1, 0x75}, {1, 0, 0x76},
    {0, 1, 0x76}, {0, 1, 0x77}, {1, 0, 0x78}, {1, 0, 0x79}, {1, 1, 0x79}, {1, 0, 0x7A},
    {1, 0, 0x7B},
};

static bool OsImeIsHotKey(const MSG &msg) {
    if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) ||
        msg.wParam != IME_PROCESS_KEY || !s_immGetVirtualKey)
        return false;
    // A key the input method processes arrives with 229 in wParam. The real key has to be asked
    // for from IMM32 before it can be looked up in the table.
    u32 virtualKey = s_immGetVirtualKey(msg.hwnd);
    u8 ctrl = OsImeKeyDown(VK_CONTROL) ? 1 : 0;
    u8 shift = OsImeKeyDown(VK_SHIFT) ? 1 : 0;
    for (const OsImeHotKey &k : s_imeHotKeys)
        if (k.virtualKey == virtualKey && k.ctrl == ctrl && k.shift == shift)
            return true;
    return false;
}

BOOL OsImeGetMessage(MSG *msg, i32 *taken) {
    ASSERT(msg);
    ASSERT(taken);
    *taken = 0;
    if (s_imeTsfMode) {
        BOOL result = OsTsfGetMessage(msg);
        // Only plain key presses and releases are offered to the text services; when OsTsfKey
        // accepts one, the caller learns it through taken.
        if (result && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && OsTsfKey(*msg))
            *taken = 1;
        return result;
    }
    // GetMessageA returns 0 for WM_QUIT and -1 on an error. Both become FALSE, so a failing call
    // is reported like a quit.
    BOOL result = GetMessageA(msg, nullptr, 0, 0) > 0 ? TRUE : FALSE;
    if (result && OsImeIsHotKey(*msg))
        *taken = 1;
    return result;
}

// --- Life cycle -------------------------------------------------------------------------------

static bool OsImeIsVistaOrLater() {
    // The low byte is the major version, where 6 is Vista. The top bit is set on systems that are
    // not NT based.
    DWORD version = GetVersion();
    return !(version & 0x80000000) && (version & 0xFF) >= 6;
}

void OsImeInit() {
    // Has to be settled before OsImeLoad, which hides the language bar and turns off text frame
    // services only when text services are not available. On older systems OsTsfInit is not called
    // at all.
    s_imeTsfAvailable = OsImeIsVistaOrLater() && OsTsfInit();
    // The starting mode follows the layout in use: 0x04110411 begins in text-services mode and
    // leaves imm32.dll unloaded, 0xE0010411 begins on the IMM32 path.
    if (s_imeTsfAvailable && OsImeLayoutValue(GetKeyboardLayout(0)) < IME_LAYOUT_IMM) {
        s_imeTsfMode = true;
    } else {
        OsImeLoad();
        OsImeLoadReading(OsImeLayoutValue(GetKeyboardLayout(0)));
    }
    if (!s_imeComp) {
        void *block = MEM_ALLOC(sizeof(OsImeComposition), MEM_FLAG_ZERO);
        s_imeComp = new (block) OsImeComposition;
        OsImeShadowSet(u"", 0);
    }
}

void OsImeAttachWindow(HWND window) {
    s_imeWindow = window;
    if (s_imeTsfAvailable)
        OsTsfAttachWindow(window);
    if (!s_imeTsfMode && s_immAssociateContext) {
        // Attaching null switches the input method off for the window until OsImeEnable attaches
        // the own context. OsImeInit must have run before, since it chooses the mode and finds the
        // entry points.
        s_imeDefaultContext = s_immAssociateContext(window, nullptr);
        s_imeOwnContext = s_immCreateContext ? s_immCreateContext() : nullptr;
    }
}

void OsImeShutdown(HWND window) {
    // As when entering text services, the former context goes back to the window before the own
    // one is destroyed.
    if (s_imeDefaultContext && s_immAssociateContext)
        s_immAssociateContext(window, s_imeDefaultContext);
    s_imeDefaultContext = nullptr;
    if (s_imeTsfAvailable)
        OsTsfShutdown();
    if (s_imeOwnContext && s_immDestroyContext)
        s_immDestroyContext(s_imeOwnContext);
    s_imeOwnContext = nullptr;
    if (s_imeComp) {
        // The shadow was built with placement new in a heap block, so its destructor, which also
        // ends the text array, is called by hand before the block is freed.
        s_imeComp->~OsImeComposition();
        MEM_FREE(s_imeComp);
        s_imeComp = nullptr;
    }
    // Must precede OsImeUnload, which clears the restore entry. The resets after it return the
    // state to its starting values, so a later OsImeInit begins afresh.
    if (s_imeBarHidden && s_ctfRestoreToolbar)
        s_ctfRestoreToolbar(s_imeBarState);
    s_imeBarHidden = false;
    s_imeBarState = 0;
    OsImeUnload();
    s_imeWindow = nullptr;
    s_imeTsfAvailable = false;
    s_imeTsfMode = false;
    s_imeEnabled = false;
    s_imeCandidatesOpen = false;
    s_imeLayoutSeen = false;
    s_imeLastLayout = 0;
    s_imeCurLang = IME_LANG_NONE;
    s_imeVertical = 0;
    s_imeHorizontalReading = 0;
}

bool OsImeIsTextServicesMode() {
    return s_imeTsfMode;
}

void OsImeSetOwnUi(i32 fullScreen) {
    OsTsfSetOwnUi(fullScreen ? 1 : 0);
}

void OsImeOnSetFocus(HWND window) {
    if (s_imeTsfMode) {
        OsTsfFocus(s_imeEnabled ? 1 : 0);
        return;
    }
    // The bar is hidden again whenever the window gets the focus back, because OsImeOnKillFocus
    // restores it when the focus is lost. s_imeBarHidden stays true across both.
    if (s_imeBarHidden && s_ctfHideToolbar)
        s_ctfHideToolbar();
}

void OsImeOnKillFocus(HWND window) {
    if (!s_imeTsfMode && s_imeBarHidden && s_ctfRestoreToolbar)
        s_ctfRestoreToolbar(s_imeBarState);
}

u32 OsImeGetLanguage() {
    return s_imeCurLang;
}

u32 OsImeGetHorizontalReading() {
    return s_imeHorizontalReading;
}

// --- Commands ---------------------------------------------------------------------------------

static void OsImeNotify(DWORD action, DWORD index, DWORD value) {
    // The context is asked for anew each time because enabling and disabling change which one the
    // window has. While input is disabled there is none, and the command is dropped silently.
    HIMC context = OsImeGetContext(s_imeWindow);
    if (context && s_immNotifyIME)
        s_immNotifyIME(context, action, index, value);
    OsImeReleaseContext(s_imeWindow, context);
}

void OsImeDisable() {
    // The flag is recorded in either mode. A later mode switch or focus change reads it, so the
    // setting carries over from one path to the other.
    s_imeEnabled = false;
    if (s_imeTsfMode)
        OsTsfDisable();
    else if (s_imeWindow && s_immAssociateContext)
        s_immAssociateContext(s_imeWindow, nullptr);
}

void OsImeEnable() {
    s_imeEnabled = true;
    if (s_imeTsfMode)
        OsTsfEnable();
    else if (s_imeWindow && s_immAssociateContext && s_imeOwnContext)
        s_immAssociateContext(s_imeWindow, s_imeOwnContext);
}

void OsImeCloseCandidates(u32 list) {
    if (s_imeTsfMode)
        OsTsfCloseCandidates();
    else
        OsImeNotify(NI_CLOSECANDIDATE, list, 0);
}

void OsImeSelectCandidate(u32 list, u32 candidate) {
    if (s_imeTsfMode)
        OsTsfSelectCandidate(candidate);
    else
        OsImeNotify(NI_SELECTCANDIDATESTR, list, candidate);
}

void OsImeSelectCandidatePage(u32 list, u32 candidate) {
    // Selecting by page exists on the IMM32 path alone; in text-services mode the call has no
    // effect. Below, the candidate is selected first and then made the start of the page.
    if (s_imeTsfMode)
        return;
    OsImeNotify(NI_SELECTCANDIDATESTR, list, candidate);
    OsImeNotify(NI_SETCANDIDATE_PAGESTART, list, candidate);
}

// On the text-services path cancelling and completing are the same call. Only IMM32 distinguishes
// them, through CPS_CANCEL and CPS_COMPLETE.
void OsImeCancelComposition() {
    if (s_imeTsfMode)
        OsTsfEndComposition();
    else
        OsImeNotify(NI_COMPOSITIONSTR, CPS_CANCEL, 0);
}

void OsImeCompleteComposition() {
    if (s_imeTsfMode)
        OsTsfEndComposition();
    else
        OsImeNotify(NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
}

// --- Edit control -----------------------------------------------------------------------------

void OsImeSetText(const char16_t *text, u32 chars) {
    // A null text is accepted only together with a length of 0, which empties the text.
    ASSERT(text || !chars);
    if (s_imeTsfMode)
        OsTsfSetText(text, chars);
    else if (s_imeComp)
        OsImeShadowSet(text, chars);
}

u32 OsImeSetSelection(u32 cursor, u32 start, u32 end) {
    if (s_imeTsfMode) {
        OsTsfSetSelection(cursor, start, end);
    } else if (s_imeComp) {
        // The values are stored without a check against the text. Start and end are limited when
        // the next string is put in.
        s_imeComp->cursor = cursor;
        s_imeComp->start = start;
        s_imeComp->end = end;
    }
    return end;
}

void OsImeSetRect(i32 left, i32 top, i32 right, i32 bottom) {
    // The rectangle matters to the text store only; on the IMM32 path it is dropped.
    if (s_imeTsfMode)
        OsTsfSetRect(left, top, right, bottom);
}

void OsImeCandidatePageDown() {
    // Pages by feeding a Page Down press into the system's keyboard input, the same in both modes.
    // It reaches whichever window has the focus at that moment, so it pages the list only while
    // the game window has it.
    keybd_event(VK_NEXT, 0, 0, 0);
}

void OsImeCandidatePageUp() {
    keybd_event(VK_PRIOR, 0, 0, 0);
}
