// Test control of the scripted input method.
#include "platform/control/ime_control.h"

#include <cstring>

namespace {

// Plays an input method for tests by writing text, candidates and status into the shared script
// state and sending the window the matching messages. Data is written before the message that
// announces it, because SendMessageW returns only after the window procedure has handled it, and
// the handler may look the data up meanwhile. g_composing remembers that a start message went out,
// so repeated composing sends one start until the composition ends.
bool g_composing;

// Packs the candidates one after another, each closed by a zero. Offsets count UTF-16 units, not
// bytes: "ab" and "c" get offsets 0 and 3. Selection and page values are stored as given, so the
// caller keeps them within the list.
void SetCandidates(const std::vector<std::u16string> &candidates, uint32_t selection,
                   uint32_t pageStart, uint32_t pageSize) {
    ImmScript *s = ImmScriptState();
    uint32_t at = 0;
    uint32_t n = 0;
    for (const std::u16string &c : candidates) {
        // The extra unit is for the closing zero, and half the byte size is the room in units. The
        // first candidate that doesn't fit ends the list, even if a later one would.
        if (n == IMM_SCRIPT_CANDIDATES || at + c.size() + 1 > sizeof(s->candidateText) / 2)
            break;
        s->candidateOffsets[n++] = at;
        memcpy(s->candidateText + at, c.data(), c.size() * 2);
        at += static_cast<uint32_t>(c.size());
        s->candidateText[at++] = 0;
    }
    s->candidateCount = n;
    s->selection = selection;
    s->pageStart = pageStart;
    s->pageSize = pageSize;
}

// Cuts the text to the array's size and returns the units copied. No zero is appended, so readers
// must go by the stored length.
uint32_t CopyText(char16_t *dest, const std::u16string &text) {
    uint32_t n = static_cast<uint32_t>(text.size() < IMM_SCRIPT_CHARS ? text.size()
                                                                      : IMM_SCRIPT_CHARS);
    memcpy(dest, text.data(), n * 2);
    return n;
}

} // namespace

void ImeControlReset() {
    ImmScriptReset();
    g_composing = false;
    ImeControlSetInstalled(true);
}

void ImeControlSetInstalled(bool installed) {
    // Unregistering first keeps the module from being registered twice when it is installed
    // already.
    PlatformModuleUnregister(ImmModule());
    if (installed)
        PlatformModuleRegister(ImmModule());
}

void ImeControlSwitchLayout(HWND window, uint32_t layout, const char *imeFile,
                            bool readingEntries) {
    ImmScript *s = ImmScriptState();
    memset(s->imeFile, 0, sizeof(s->imeFile));
    // Copies at most one byte less than the array, which was zeroed above, so a long name is cut
    // but still terminated.
    if (imeFile)
        strncpy(s->imeFile, imeFile, sizeof(s->imeFile) - 1);
    ImmScriptSetReadingModule(readingEntries);
    SendMessageW(window, WM_INPUTLANGCHANGE, 0, static_cast<LPARAM>(layout));
}

void ImeControlSetState(bool open, uint32_t conversion) {
    ImmScript *s = ImmScriptState();
    s->open = open ? TRUE : FALSE;
    s->conversion = conversion;
}

void ImeControlSetOpen(HWND window, bool open, uint32_t conversion) {
    ImeControlSetState(open, conversion);
    SendMessageW(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    SendMessageW(window, WM_IME_NOTIFY, IMN_SETCONVERSIONMODE, 0);
}

void ImeControlCompose(HWND window, const std::u16string &text, uint32_t cursor,
                       const std::vector<uint8_t> &attributes,
                       const std::vector<uint32_t> &clauses) {
    ImmScript *s = ImmScriptState();
    // The start message goes out before the new text is stored, so its handler still sees the
    // previous state.
    if (!g_composing) {
        g_composing = true;
        SendMessageW(window, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    s->compositionLength = CopyText(s->composition, text);
    s->cursor = cursor;
    // Drops the text of an earlier commit, so the handler can't read it as part of this
    // composition.
    s->resultLength = 0;
    memset(s->attributes, 0, sizeof(s->attributes));
    for (size_t i = 0; i < attributes.size() && i < IMM_SCRIPT_CHARS; ++i)
        s->attributes[i] = attributes[i];
    s->clauseCount = 0;
    for (size_t i = 0; i < clauses.size() && i < IMM_SCRIPT_CHARS; ++i)
        s->clauses[s->clauseCount++] = clauses[i];
    LPARAM flags = GCS_COMPSTR | GCS_CURSORPOS;
    // Clauses are announced only along with attributes, so a test that passes clauses has to pass
    // attributes too.
    if (!attributes.empty())
        flags |= GCS_COMPATTR | GCS_COMPCLAUSE;
    SendMessageW(window, WM_IME_COMPOSITION, text.empty() ? 0 : text[0], flags);
}

void ImeControlCommit(HWND window, const std::u16string &result) {
    ImmScript *s = ImmScriptState();
    // A commit without a composition still sends the start, so the window sees a full start,
    // result and end sequence.
    if (!g_composing) {
        g_composing = true;
        SendMessageW(window, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    s->resultLength = CopyText(s->result, result);
    // Emptied before the message, so the handler finds only the result and no leftover
    // composition.
    s->compositionLength = 0;
    s->cursor = 0;
    s->clauseCount = 0;
    SendMessageW(window, WM_IME_COMPOSITION, result.empty() ? 0 : result[0], GCS_RESULTSTR);
    ImeControlEndComposition(window);
}

void ImeControlEndComposition(HWND window) {
    ImmScript *s = ImmScriptState();
    s->compositionLength = 0;
    s->cursor = 0;
    s->clauseCount = 0;
    // Cleared before the message, so a composition begun from inside the handler sends its own
    // start.
    g_composing = false;
    SendMessageW(window, WM_IME_ENDCOMPOSITION, 0, 0);
}

void ImeControlOpenCandidates(HWND window, const std::vector<std::u16string> &candidates,
                              uint32_t selection, uint32_t pageStart, uint32_t pageSize) {
    SetCandidates(candidates, selection, pageStart, pageSize);
    // The last argument is a bit mask of candidate lists; 1 stands for the first list.
    SendMessageW(window, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
}

void ImeControlChangeCandidates(HWND window, const std::vector<std::u16string> &candidates,
                                uint32_t selection, uint32_t pageStart, uint32_t pageSize) {
    SetCandidates(candidates, selection, pageStart, pageSize);
    SendMessageW(window, WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1);
}

void ImeControlCloseCandidates(HWND window) {
    // The old texts and offsets stay in place; the count alone marks the list as empty.
    ImmScriptState()->candidateCount = 0;
    SendMessageW(window, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1);
}

void ImeControlReading(HWND window, const std::u16string &reading, int errorIndex,
                       bool vertical, uint32_t privateParam) {
    ImmScript *s = ImmScriptState();
    s->readingLength = CopyText(s->reading, reading);
    s->readingError = errorIndex;
    s->readingVertical = vertical ? TRUE : FALSE;
    SendMessageW(window, WM_IME_NOTIFY, IMN_PRIVATE, privateParam);
}

void ImeControlSetVirtualKey(unsigned virtualKey) {
    ImmScriptState()->virtualKey = virtualKey;
}

std::vector<ImmScriptNote> ImeControlNotes() {
    ImmScript *s = ImmScriptState();
    // Returns a copy, so notes added later don't change what the test holds.
    return std::vector<ImmScriptNote>(s->notes, s->notes + s->noteCount);
}

bool ImeControlToolbarShown() {
    return ImmScriptState()->toolbarShown != FALSE;
}

bool ImeControlReadingWindowShown() {
    return ImmScriptState()->readingWindowShown != FALSE;
}
