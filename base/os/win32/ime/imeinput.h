// Input-method support, the IMM32 side and what both paths share: follows
// the keyboard layout, keeps a shadow of the focused edit control's text
// with the composition inserted, reads compositions, candidate lists and
// reading strings, and delivers them as input records (osinput.h). While
// the active layout is a text service (Windows Vista and later) the text
// services path (ctf*) does that work and posts the same records.
//
// Everything runs on the thread that owns the game window; no lock.
#pragma once

#include "base/os/win32/osinput.h"
#include "base/rtl/types.h"
#include "platform/win32/user32.h"

// Input-method language of the current layout (the flag of state records).
enum : u32 {
    IME_LANG_NONE = 0,
    IME_LANG_KOR = 1,
    IME_LANG_CHT = 2,
    IME_LANG_CHS = 3,
    IME_LANG_JPN = 4,
};

// Private messages posted by the text services path; osinput.h names the
// rest (0x8002 reading, 0x8003 character, 0x8004 whole record).
constexpr u32 OSIME_WM_TSF_COMPOSITION = 0x8005;
constexpr u32 OSIME_WM_TSF_CANDIDATES_CHANGE = 0x8006;
constexpr u32 OSIME_WM_TSF_CANDIDATES_OPEN = 0x8007;
constexpr u32 OSIME_WM_TSF_CANDIDATES_CLOSE = 0x8008;
constexpr u32 OSIME_WM_TSF_READING = 0x8009;
constexpr u32 OSIME_WM_TSF_READING_END = 0x800A;

// Composition attributes of attribute runs.
enum : u32 {
    IME_ATTR_INPUT = 0,
    IME_ATTR_TARGET_CONVERTED = 1,
    IME_ATTR_CONVERTED = 2,
    IME_ATTR_TARGET_NOT_CONVERTED = 3,
    IME_ATTR_INPUT_ERROR = 4,
    IME_ATTR_FIXED_CONVERTED = 5,
    IME_ATTR_OTHER = 6,
};

// --- Records (data blocks of OsMsg; the reader frees them with MEM_FREE) ------

constexpr u32 IME_CAND_TEXT_BYTES = 5120;
constexpr u32 IME_CAND_PAGE_MAX = 10;
constexpr u32 IME_CAND_STRING_MAX = 255;

struct OsImeCandidates {
    u32 vertical;
    u32 count;           // candidates in the whole list
    u32 horizontalReading;
    u32 selection;       // index in the whole list, 0xFFFFFFFF none
    u32 pageStart;
    u32 pageSize;
    u32 strings;         // strings stored in `text`
    u32 textBytes;       // bytes of `text` used
    char16_t text[IME_CAND_TEXT_BYTES / 2]; // the page's zero-terminated strings
};
static_assert(sizeof(OsImeCandidates) == 5152, "candidate record size");

// Followed by `slotBytes` of slots.
struct OsImeReading {
    u32 horizontal;
    u32 count;
    u32 errorIndex; // 0xFFFFFFFF none
    u32 slotBytes;  // count * 4
};
struct OsImeReadingSlot {
    char16_t ch;
    char16_t zero;
};

// Followed by `textBytes` of text (the shadow with its terminator) and
// `runBytes` of runs.
struct OsImeCompositionHead {
    u32 start;
    u32 end;
    u32 cursor;
    u32 composing;
    u32 korean;
    u32 runCount;
    u32 textBytes;
    u32 runBytes;
};
struct OsImeRun {
    u32 start;
    u32 end;
    u32 attribute;
};

// --- Window and input layers --------------------------------------------------

void OsImeInit();
void OsImeAttachWindow(HWND window);
void OsImeShutdown(HWND window);
// Sees every window message before it is queued; may fill the record's data
// pointer and post private records. Nonzero: the window procedure must not
// pass the message to DefWindowProc.
i32 OsImeFilterMessage(OsRawMsg *msg);
// Input-language change, composition, set-context, notify and 0x8002
// records: 1 with the record filled, 0 when nothing results.
i32 OsImeTranslate(const OsRawMsg &msg, OsMsg *osMsg);
// The private records 0x8004..0x800A.
i32 OsImePostedMsg(const OsRawMsg &msg, OsMsg *osMsg);
// Gets the next message of the thread's queue; *taken tells whether the
// input method consumed it (then it is not dispatched). Returns the get's
// result: 0 for the quit message or a failed get.
BOOL OsImeGetMessage(MSG *msg, i32 *taken);
void OsImeOnSetFocus(HWND window);
void OsImeOnKillFocus(HWND window);
// True while the current layout is handled by the text services path.
bool OsImeIsTextServicesMode();
// After every display-mode change: the text services path leaves candidate
// and reading lists to the program only in the full-screen mode.
void OsImeSetOwnUi(i32 fullScreen);

// --- Commands run on the window's thread (device window command 0..6) ---------

void OsImeDisable();
void OsImeEnable();
void OsImeCloseCandidates(u32 list);
void OsImeSelectCandidate(u32 list, u32 candidate);
void OsImeSelectCandidatePage(u32 list, u32 candidate);
void OsImeCancelComposition();
void OsImeCompleteComposition();

// --- The edit control ---------------------------------------------------------

void OsImeSetText(const char16_t *text, u32 chars);
// Returns `end`.
u32 OsImeSetSelection(u32 cursor, u32 start, u32 end);
void OsImeSetRect(i32 left, i32 top, i32 right, i32 bottom);
void OsImeCandidatePageDown();
void OsImeCandidatePageUp();

// --- Shared with the text services path ---------------------------------------

// The input-method language of the current layout.
u32 OsImeGetLanguage();
// The horizontal-reading flag of the current layout.
u32 OsImeGetHorizontalReading();

// What the IMM32 side calls on the text services path (ctf*). Init answers 1
// when text services are available; key offers the message's key to the
// keystroke manager (test, then act) and answers 1 when both ate it;
// Focus gives the thread manager the program's document (1) or the empty one.
i32 OsTsfInit();
void OsTsfAttachWindow(HWND window);
void OsTsfShutdown();
void OsTsfEnable();
void OsTsfDisable();
void OsTsfFocus(i32 programDocument);
BOOL OsTsfPeekMessage(MSG *msg);
BOOL OsTsfGetMessage(MSG *msg);
i32 OsTsfKey(const MSG &msg);
void OsTsfSelectCandidate(u32 candidate);
void OsTsfCloseCandidates();
void OsTsfEndComposition();
void OsTsfSetText(const char16_t *text, u32 chars);
void OsTsfSetSelection(u32 cursor, u32 start, u32 end);
void OsTsfSetRect(i32 left, i32 top, i32 right, i32 bottom);
void OsTsfSetOwnUi(i32 ownUi);

// --- Internals, for tests -----------------------------------------------------

// The input method's identity for the layout (cached for the last layout).
struct OsImeId {
    u32 id;     // major << 24 | minor << 16 | language id
    u32 second; // least significant word of the file version
    u32 kind;
    bool ok;
};
OsImeId OsImeGetId(HKL layout);
// Simplified Chinese: does the character count as input-method character.
bool OsImeIsChsSymbolChar(u32 ch);
