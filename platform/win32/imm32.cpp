// The stand-in input-method manager: one scripted input method, input
// contexts as small records, and the module table entries that programs
// resolve at run time.
#include "platform/win32/imm32.h"

#include <cstring>
#include <mutex>

namespace {

// Handles run from 1 to 32. Slot 0 is taken by the default context, so programs can have 31
// contexts of their own at a time.
constexpr uint32_t CONTEXTS = 32;
constexpr uint32_t ASSOCIATIONS = 64;

// A slot of the context table. Its handle is its index plus one, so the slot must not move while
// the context is in use.
struct Context {
    bool used;
    INPUTCONTEXT record;
};

// A window's explicit choice of context. A null window marks a free entry, a window with a null
// context is detached, and a window without an entry uses the default context.
struct Association {
    HWND window;
    HIMC context;
};

// Recursive because ImmScriptReset holds it while calling ImmScriptSetReadingModule, which takes
// it again; a plain mutex would deadlock there.
std::recursive_mutex g_lock;
ImmScript g_script;
// Context 1 is the default context every window starts with.
Context g_contexts[CONTEXTS];
Association g_associations[ASSOCIATIONS];
// The private data handle names the script's private block.
HIMCC const PRIVATE_HANDLE = reinterpret_cast<HIMCC>(static_cast<uintptr_t>(0x1C0));

// Adds one so that index 0 does not become the null handle: index 0 gives handle 1, index 31 gives
// handle 32. Find undoes this.
HIMC HandleOf(uint32_t index) {
    return reinterpret_cast<HIMC>(static_cast<uintptr_t>(index + 1));
}

// Turns a handle back into its slot, or null when the value is 0, above 32, or names a slot not in
// use. The range check has to come first, as the value is used as an array index. Callers hold
// g_lock if the slot may change meanwhile.
Context *Find(HIMC context) {
    uintptr_t value = reinterpret_cast<uintptr_t>(context);
    if (value == 0 || value > CONTEXTS)
        return nullptr;
    Context *c = &g_contexts[value - 1];
    return c->used ? c : nullptr;
}

// Puts script and tables back to their starting state without taking the lock, so a caller that
// shares the data must already hold it. The three script defaults that are not zero have to follow
// the memset. Clearing the associations sends every window back to context 1.
void ResetLocked() {
    memset(&g_script, 0, sizeof(g_script));
    g_script.virtualKey = VK_PROCESSKEY;
    g_script.toolbarShown = TRUE;
    g_script.readingError = -1;
    memset(g_contexts, 0, sizeof(g_contexts));
    memset(g_associations, 0, sizeof(g_associations));
    g_contexts[0].used = true;
    g_contexts[0].record.hPrivate = PRIVATE_HANDLE;
}

// Applies the defaults during static initialization. Objects of one source file are built in order
// of definition, so this runs before g_immRegistrar below makes the module known.
struct Init {
    Init() { ResetLocked(); }
} g_init;

Association *FindAssociation(HWND window) {
    for (Association &a : g_associations)
        if (a.window == window)
            return &a;
    return nullptr;
}

// A stored null context is returned as null, which keeps a detached window apart from one that has
// no entry and gets the default context.
HIMC ContextOf(HWND window) {
    Association *a = FindAssociation(window);
    return a ? a->context : HandleOf(0);
}

// Copies `units` UTF-16 units as bytes into a caller's buffer of `bytes`.
LONG CopyString(const char16_t *text, uint32_t units, LPVOID buffer, DWORD bytes) {
    DWORD need = units * 2;
    if (!buffer || !bytes)
        return static_cast<LONG>(need);
    // An odd buffer size is rounded down so that no UTF-16 unit is cut in half. With 5 units and 7
    // bytes, need is 10 and 6 bytes (3 units) are copied. No terminator is added; the caller must
    // use the returned byte count.
    DWORD copy = need < bytes ? need : bytes & ~1u;
    memcpy(buffer, text, copy);
    return static_cast<LONG>(copy);
}

} // namespace

// The address stays the same for the whole run, because a reset rewrites the record in place. A
// pointer obtained before ImmScriptReset therefore sees the new defaults afterwards.
ImmScript *ImmScriptState() {
    return &g_script;
}

// Takes the input method's own module out along with the file name that it was registered under,
// so no module outlives the script that described it.
void ImmScriptReset() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    ImmScriptSetReadingModule(false);
    ResetLocked();
}

HIMC ImmGetContext(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!IsWindow(window))
        return nullptr;
    HIMC context = ContextOf(window);
    Context *c = Find(context);
    if (!c)
        return nullptr;
    // Open status and conversion mode are copied from the script here only, so the record is a
    // snapshot: later script changes show in it after the next ImmGetContext. A context shared by
    // several windows names the last one that asked.
    c->record.hWnd = window;
    c->record.fOpen = g_script.open;
    c->record.fdwConversion = g_script.conversion;
    return context;
}

// Contexts are not counted, so releasing changes nothing; the answer only tells whether the handle
// is in use. The window is not looked at.
BOOL ImmReleaseContext(HWND window, HIMC context) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    return Find(context) ? TRUE : FALSE;
}

// The previous context is read before the entry changes, since it is the answer. Passing null
// stores a null context instead of freeing the entry; freeing it would bring the default context
// back.
HIMC ImmAssociateContext(HWND window, HIMC context) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!IsWindow(window))
        return nullptr;
    HIMC previous = ContextOf(window);
    Association *a = FindAssociation(window);
    if (!a) {
        // Free entries have a null window, so searching for null finds one. IsWindow was checked
        // above, and with all 64 entries taken the call fails without changing anything.
        a = FindAssociation(nullptr);
        if (!a)
            return nullptr;
        a->window = window;
    }
    a->context = context;
    return previous;
}

// Starts at 1 to leave the default context alone and takes the lowest free slot, so the handle
// value of a destroyed context can be given out again. The slot is cleared first to drop what its
// former user left in the record.
HIMC ImmCreateContext() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    for (uint32_t i = 1; i < CONTEXTS; ++i) {
        if (!g_contexts[i].used) {
            memset(&g_contexts[i], 0, sizeof(g_contexts[i]));
            g_contexts[i].used = true;
            g_contexts[i].record.hPrivate = PRIVATE_HANDLE;
            return HandleOf(i);
        }
    }
    return nullptr;
}

BOOL ImmDestroyContext(HIMC context) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Context *c = Find(context);
    // The default context belongs to the system.
    if (!c || c == &g_contexts[0])
        return FALSE;
    c->used = false;
    // Windows that used this context fall back to the default one. If their entries stayed, they
    // would silently pick up the next context created in the same slot.
    for (Association &a : g_associations)
        if (a.context == context)
            a = Association{};
    return TRUE;
}

// Hands out a pointer into the context table, not a copy, and keeps no lock count. Writing to the
// record does not change the script, which is what the status calls read.
INPUTCONTEXT *ImmLockIMC(HIMC context) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Context *c = Find(context);
    return c ? &c->record : nullptr;
}

BOOL ImmUnlockIMC(HIMC context) {
    return Find(context) ? TRUE : FALSE;
}

// Every context carries the same private handle, so all of them share the script's one block. With
// a size of 0 the answer is null, though the handle itself is still accepted by ImmUnlockIMCC.
LPVOID ImmLockIMCC(HIMCC component) {
    return component == PRIVATE_HANDLE && g_script.privateSize ? g_script.privateData : nullptr;
}

BOOL ImmUnlockIMCC(HIMCC component) {
    return component == PRIVATE_HANDLE ? TRUE : FALSE;
}

DWORD ImmGetIMCCSize(HIMCC component) {
    return component == PRIVATE_HANDLE ? g_script.privateSize : 0;
}

// Reads the script and not the context's record, so the answer is current even when the record is
// an older snapshot. Either pointer may be null; the sentence mode is reported as 0.
BOOL ImmGetConversionStatus(HIMC context, DWORD *conversion, DWORD *sentence) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!Find(context))
        return FALSE;
    if (conversion)
        *conversion = g_script.conversion;
    if (sentence)
        *sentence = 0;
    return TRUE;
}

BOOL ImmGetOpenStatus(HIMC context) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    return Find(context) && g_script.open ? TRUE : FALSE;
}

// The unit of the answer depends on the index: bytes for strings, attributes and clauses, a
// position for the cursor. An empty composition gives 0, while an index not handled here gives
// IMM_ERROR_NODATA.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bytes) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!Find(context))
        return IMM_ERROR_GENERAL;
    switch (index) {
    case GCS_COMPSTR:
        return CopyString(g_script.composition, g_script.compositionLength, buffer, bytes);
    case GCS_RESULTSTR:
        return CopyString(g_script.result, g_script.resultLength, buffer, bytes);
    case GCS_CURSORPOS:
        return static_cast<LONG>(g_script.cursor);
    case GCS_COMPATTR: {
        // One attribute byte belongs to each UTF-16 unit, so the size is the composition length
        // itself, half the byte count GCS_COMPSTR reports.
        DWORD need = g_script.compositionLength;
        if (!buffer || !bytes)
            return static_cast<LONG>(need);
        DWORD copy = need < bytes ? need : bytes;
        memcpy(buffer, g_script.attributes, copy);
        return static_cast<LONG>(copy);
    }
    case GCS_COMPCLAUSE: {
        DWORD need = g_script.clauseCount * 4;
        if (!buffer || !bytes)
            return static_cast<LONG>(need);
        // Rounded down to whole 4-byte offsets: with 3 entries need is 12, and a 10-byte buffer
        // receives 8 bytes, that is 2 entries.
        DWORD copy = need < bytes ? need : bytes & ~3u;
        memcpy(buffer, g_script.clauses, copy);
        return static_cast<LONG>(copy);
    }
    }
    return IMM_ERROR_NODATA;
}

DWORD ImmGetCandidateListW(HIMC context, DWORD index, CANDIDATELIST *list, DWORD bytes) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!Find(context) || index != 0 || !g_script.candidateCount)
        return 0;
    uint32_t count = g_script.candidateCount;
    // The head ends where the offset array does, and the strings follow it. For the candidates
    // "ab" and "c" it is 24 + 2 * 4 = 32, and the size is 32 + 6 + 4 = 42 bytes with terminators.
    DWORD head = static_cast<DWORD>(offsetof(CANDIDATELIST, dwOffset)) + count * 4;
    DWORD size = head;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t *s = g_script.candidateText + g_script.candidateOffsets[i];
        size += (static_cast<DWORD>(std::char_traits<char16_t>::length(s)) + 1) * 2;
    }
    if (!list || !bytes)
        return size;
    // A list is written whole or not at all; nothing in the buffer has been touched at this point.
    if (bytes < size)
        return 0;
    uint8_t *base = reinterpret_cast<uint8_t *>(list);
    list->dwSize = size;
    list->dwStyle = IME_CAND_READ;
    list->dwCount = count;
    list->dwSelection = g_script.selection;
    list->dwPageStart = g_script.pageStart;
    list->dwPageSize = g_script.pageSize;
    DWORD at = head;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t *s = g_script.candidateText + g_script.candidateOffsets[i];
        DWORD len = (static_cast<DWORD>(std::char_traits<char16_t>::length(s)) + 1) * 2;
        // Offsets are bytes from the start of the list; in the example above they are 32 and 38.
        // They are written through the byte pointer because dwOffset is declared with a single
        // element.
        memcpy(base + offsetof(CANDIDATELIST, dwOffset) + i * 4, &at, 4);
        memcpy(base + at, s, len);
        at += len;
    }
    return size;
}

UINT ImmGetIMEFileNameA(HKL layout, LPSTR fileName, UINT chars) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // Only the low 32 bits of the layout handle are compared, so whatever the upper half of a
    // 64-bit handle holds does not matter.
    uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(layout));
    if (value < 0xE0000000u || !g_script.imeFile[0]) {
        if (fileName && chars)
            fileName[0] = 0;
        return 0;
    }
    UINT len = static_cast<UINT>(strlen(g_script.imeFile));
    if (!fileName || !chars)
        return len;
    // The buffer has at least one character here, so chars - 1 cannot wrap. One place is kept for
    // the terminator: an 8-character name in a buffer of 5 gives 4 characters and a zero. The
    // length answered without a buffer leaves the terminator out, so callers must add one.
    UINT copy = len < chars - 1 ? len : chars - 1;
    memcpy(fileName, g_script.imeFile, copy);
    fileName[copy] = 0;
    return copy;
}

UINT ImmGetVirtualKey(HWND window) {
    return g_script.virtualKey;
}

BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!Find(context))
        return FALSE;
    // Notes are taken before the action is carried out, and also for actions that have no effect
    // below. Once 64 are stored, further calls still act but are no longer recorded.
    if (g_script.noteCount < IMM_SCRIPT_NOTES)
        g_script.notes[g_script.noteCount++] = ImmScriptNote{action, index, value};
    switch (action) {
    // The value is the candidate's index in the whole list, not on the page. One out of range
    // leaves the selection as it was, and the call still succeeds.
    case NI_SELECTCANDIDATESTR:
        if (value < g_script.candidateCount)
            g_script.selection = value;
        break;
    case NI_SETCANDIDATE_PAGESTART:
        if (value < g_script.candidateCount)
            g_script.pageStart = value;
        break;
    case NI_COMPOSITIONSTR:
        if (index == CPS_COMPLETE) {
            // Completing moves the composition into the result, so text and length must be copied
            // before the length is cleared below. Cancelling skips this and leaves the earlier
            // result in place. Both arrays have the same size.
            memcpy(g_script.result, g_script.composition, sizeof(g_script.result));
            g_script.resultLength = g_script.compositionLength;
        }
        if (index == CPS_COMPLETE || index == CPS_CANCEL) {
            g_script.compositionLength = 0;
            g_script.cursor = 0;
            g_script.clauseCount = 0;
        }
        break;
    }
    return TRUE;
}

BOOL ImmDisableTextFrameService(DWORD threadId) {
    g_script.textFrameDisabled = TRUE;
    return TRUE;
}

// Nested calls work out if each answer goes back to its own restore: the first hide gives 1, a
// second gives 0, restoring 0 leaves the bar hidden and restoring 1 shows it.
DWORD CtfImmHideToolbarWnd() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    DWORD state = g_script.toolbarShown ? 1 : 0;
    g_script.toolbarShown = FALSE;
    return state;
}

void CtfImmRestoreToolbarWnd(DWORD state) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (state & 1)
        g_script.toolbarShown = TRUE;
}

void keybd_event(BYTE virtualKey, BYTE scan, DWORD flags, UINT_PTR extra) {
    HWND target = GetFocus();
    if (!target)
        target = GetActiveWindow();
    if (!target)
        return;
    UINT message = (flags & KEYEVENTF_KEYUP) ? WM_KEYUP : WM_KEYDOWN;
    // A caller may leave the scan code 0; it is then derived from the virtual key.
    if (!scan)
        scan = static_cast<BYTE>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC));
    // Layout of a key message's lParam: repeat count in the low word, scan code from bit 16, and
    // for a release bits 30 and 31 (key was down, key is going up). Scan code 0x1E gives
    // 0x001E0001 for a press and 0xC01E0001 for a release.
    LPARAM lParam = 1 | (static_cast<LPARAM>(scan) << 16);
    if (flags & KEYEVENTF_KEYUP)
        lParam |= static_cast<LPARAM>(0xC0000000u);
    PostMessageA(target, message, virtualKey, lParam);
}

// --- The input method's own file -------------------------------------------------

namespace {

// The out values are filled before the buffer is checked, so a call that only asks for the length
// gets them too. With an unknown context they stay untouched. The answer counts UTF-16 units, and
// no terminator is written.
UINT ScriptGetReadingString(HIMC context, UINT bufChars, LPWSTR buffer, int *errorIndex,
                            BOOL *vertical, UINT *maxChars) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!Find(context))
        return 0;
    if (maxChars)
        *maxChars = IMM_SCRIPT_CHARS;
    if (errorIndex)
        *errorIndex = g_script.readingError;
    if (vertical)
        *vertical = g_script.readingVertical;
    if (!buffer || !bufChars)
        return g_script.readingLength;
    UINT copy = g_script.readingLength < bufChars ? g_script.readingLength : bufChars;
    memcpy(buffer, g_script.reading, copy * 2);
    return copy;
}

BOOL ScriptShowReadingWindow(HIMC context, BOOL show) {
    g_script.readingWindowShown = show;
    return TRUE;
}

// The addresses carry no type, so each function must keep the signature of its Proc typedef in the
// header, through which programs call it. The entry count in g_imeModule has to follow this table.
const PlatformExport g_imeExports[] = {
    {"GetReadingString", 0, PlatformExportAddress(ScriptGetReadingString)},
    {"ShowReadingWindow", 0, PlatformExportAddress(ScriptShowReadingWindow)},
};
char g_imeModuleName[260];
// Points at the name buffer, so the module takes whatever name the buffer holds;
// ImmScriptSetReadingModule fills it before registering.
PlatformModule g_imeModule = {g_imeModuleName, g_imeExports, 2, nullptr, 0};
bool g_imeModuleRegistered;

// What GetProcAddress can find in "imm32.dll". A new entry needs a line here and a matching Proc
// typedef in the header; the count below follows by itself.
const PlatformExport g_immExports[] = {
    {"ImmGetContext", 0, PlatformExportAddress(ImmGetContext)},
    {"ImmReleaseContext", 0, PlatformExportAddress(ImmReleaseContext)},
    {"ImmAssociateContext", 0, PlatformExportAddress(ImmAssociateContext)},
    {"ImmCreateContext", 0, PlatformExportAddress(ImmCreateContext)},
    {"ImmDestroyContext", 0, PlatformExportAddress(ImmDestroyContext)},
    {"ImmLockIMC", 0, PlatformExportAddress(ImmLockIMC)},
    {"ImmUnlockIMC", 0, PlatformExportAddress(ImmUnlockIMC)},
    {"ImmLockIMCC", 0, PlatformExportAddress(ImmLockIMCC)},
    {"ImmUnlockIMCC", 0, PlatformExportAddress(ImmUnlockIMCC)},
    {"ImmGetIMCCSize", 0, PlatformExportAddress(ImmGetIMCCSize)},
    {"ImmGetConversionStatus", 0, PlatformExportAddress(ImmGetConversionStatus)},
    {"ImmGetOpenStatus", 0, PlatformExportAddress(ImmGetOpenStatus)},
    {"ImmGetCompositionStringW", 0, PlatformExportAddress(ImmGetCompositionStringW)},
    {"ImmGetCandidateListW", 0, PlatformExportAddress(ImmGetCandidateListW)},
    {"ImmGetIMEFileNameA", 0, PlatformExportAddress(ImmGetIMEFileNameA)},
    {"ImmGetVirtualKey", 0, PlatformExportAddress(ImmGetVirtualKey)},
    {"ImmNotifyIME", 0, PlatformExportAddress(ImmNotifyIME)},
    {"ImmDisableTextFrameService", 0, PlatformExportAddress(ImmDisableTextFrameService)},
    {"CtfImmHideToolbarWnd", 0, PlatformExportAddress(CtfImmHideToolbarWnd)},
    {"CtfImmRestoreToolbarWnd", 0, PlatformExportAddress(CtfImmRestoreToolbarWnd)},
};
PlatformModule g_immModule = {"imm32.dll", g_immExports,
                              sizeof(g_immExports) / sizeof(g_immExports[0]), nullptr, 0};
PlatformModuleRegistrar g_immRegistrar(&g_immModule);

} // namespace

PlatformModule *ImmModule() {
    return &g_immModule;
}

// Set the script's imeFile first: the name is copied at this call, and a later change takes effect
// only when it is called again. An empty name registers nothing.
void ImmScriptSetReadingModule(bool withReading) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // Unregistering comes first, so the name buffer is not rewritten while the module is
    // registered under it, and repeated calls do not register it twice.
    if (g_imeModuleRegistered) {
        PlatformModuleUnregister(&g_imeModule);
        g_imeModuleRegistered = false;
    }
    if (withReading && g_script.imeFile[0]) {
        // imeFile is zero-terminated within its 260 bytes, as the name buffer is.
        memcpy(g_imeModuleName, g_script.imeFile, sizeof(g_imeModuleName));
        g_imeModule.loads = 0;
        PlatformModuleRegister(&g_imeModule);
        g_imeModuleRegistered = true;
    }
}
