// Input-method manager of the stand-in platform layer ("imm32.dll").
//
// There is no input method here: one scripted input method stands for the
// active one. Its composition, candidate list, reading string, open status
// and conversion mode are what the test control sets
// (platform/control/ime_control.h); the calls below read them back as the
// system's input-method manager would. Programs reach the module through
// LoadLibraryA("imm32.dll") and GetProcAddress; the entry types are given
// here so that they can call what they resolve.
#pragma once

#include "platform/win32/module.h"
#include "platform/win32/user32.h"

struct HIMC__;
typedef HIMC__ *HIMC;
struct HIMCC__;
typedef HIMCC__ *HIMCC;

// WM_IME_* messages and the input-language change.
constexpr UINT WM_INPUTLANGCHANGE = 0x0051;
constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr UINT WM_IME_SETCONTEXT = 0x0281;
constexpr UINT WM_IME_NOTIFY = 0x0282;

// WM_IME_COMPOSITION lParam flags and ImmGetCompositionString indexes.
constexpr DWORD GCS_COMPREADSTR = 0x0001;
constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_COMPATTR = 0x0010;
constexpr DWORD GCS_COMPCLAUSE = 0x0020;
constexpr DWORD GCS_CURSORPOS = 0x0080;
constexpr DWORD GCS_RESULTSTR = 0x0800;

// Composition attribute bytes.
constexpr BYTE ATTR_INPUT = 0;
constexpr BYTE ATTR_TARGET_CONVERTED = 1;
constexpr BYTE ATTR_CONVERTED = 2;
constexpr BYTE ATTR_TARGET_NOTCONVERTED = 3;
constexpr BYTE ATTR_INPUT_ERROR = 4;
constexpr BYTE ATTR_FIXEDCONVERTED = 5;

// WM_IME_NOTIFY wParam. This system's input methods number the candidate
// notifications open 3, close 4, change 5.
constexpr WPARAM IMN_CLOSESTATUSWINDOW = 0x0001;
constexpr WPARAM IMN_OPENSTATUSWINDOW = 0x0002;
constexpr WPARAM IMN_OPENCANDIDATE = 0x0003;
constexpr WPARAM IMN_CLOSECANDIDATE = 0x0004;
constexpr WPARAM IMN_CHANGECANDIDATE = 0x0005;
constexpr WPARAM IMN_SETCONVERSIONMODE = 0x0006;
constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;
constexpr WPARAM IMN_PRIVATE = 0x000E;

// ImmNotifyIME actions and values.
constexpr DWORD NI_CLOSECANDIDATE = 0x0011;
constexpr DWORD NI_SELECTCANDIDATESTR = 0x0012;
constexpr DWORD NI_COMPOSITIONSTR = 0x0015;
constexpr DWORD NI_SETCANDIDATE_PAGESTART = 0x0016;
constexpr DWORD CPS_COMPLETE = 0x0001;
constexpr DWORD CPS_CANCEL = 0x0004;

// Conversion mode bits.
constexpr DWORD IME_CMODE_NATIVE = 0x0001;

// ImmGetCompositionString's answer when there is no context or no data.
constexpr LONG IMM_ERROR_NODATA = -1;
constexpr LONG IMM_ERROR_GENERAL = -2;

// A candidate list: this head, dwCount string offsets (from the list's start)
// and the zero-terminated strings.
struct CANDIDATELIST {
    DWORD dwSize;
    DWORD dwStyle;
    DWORD dwCount;
    DWORD dwSelection;
    DWORD dwPageStart;
    DWORD dwPageSize;
    DWORD dwOffset[1];
};
constexpr DWORD IME_CAND_READ = 0x0001;

// The locked input context: the head of the system's record, as far as the
// stand-in keeps it. hPrivate is the input method's private data.
struct INPUTCONTEXT {
    HWND hWnd;
    BOOL fOpen;
    DWORD fdwConversion;
    DWORD fdwSentence;
    HIMCC hPrivate;
};

// Entries of "imm32.dll". A context that is null, destroyed or unknown makes
// every call fail.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// Returns the context associated before; null detaches the window.
HIMC ImmAssociateContext(HWND window, HIMC context);
HIMC ImmCreateContext();
BOOL ImmDestroyContext(HIMC context);
INPUTCONTEXT *ImmLockIMC(HIMC context);
BOOL ImmUnlockIMC(HIMC context);
LPVOID ImmLockIMCC(HIMCC component);
BOOL ImmUnlockIMCC(HIMCC component);
DWORD ImmGetIMCCSize(HIMCC component);
BOOL ImmGetConversionStatus(HIMC context, DWORD *conversion, DWORD *sentence);
BOOL ImmGetOpenStatus(HIMC context);
// Bytes of the string (or the cursor position for GCS_CURSORPOS); with a
// buffer of `bytes` bytes, copies at most that much.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bytes);
// The list's size with bytes 0; else copies the list when it fits (0 when not).
DWORD ImmGetCandidateListW(HIMC context, DWORD index, CANDIDATELIST *list, DWORD bytes);
// The input method's file name of an input-method layout; 0 for another
// layout. The length with a buffer of 0 characters.
UINT ImmGetIMEFileNameA(HKL layout, LPSTR fileName, UINT chars);
// The virtual key of the key that the input method took (wParam 229).
UINT ImmGetVirtualKey(HWND window);
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
BOOL ImmDisableTextFrameService(DWORD threadId);
// Language bar: hiding answers the previous state (bit 0 set when it was
// shown); restoring takes that answer back.
DWORD CtfImmHideToolbarWnd();
void CtfImmRestoreToolbarWnd(DWORD state);

typedef HIMC (*ImmGetContextProc)(HWND);
typedef BOOL (*ImmReleaseContextProc)(HWND, HIMC);
typedef HIMC (*ImmAssociateContextProc)(HWND, HIMC);
typedef HIMC (*ImmCreateContextProc)();
typedef BOOL (*ImmDestroyContextProc)(HIMC);
typedef INPUTCONTEXT *(*ImmLockIMCProc)(HIMC);
typedef BOOL (*ImmUnlockIMCProc)(HIMC);
typedef LPVOID (*ImmLockIMCCProc)(HIMCC);
typedef BOOL (*ImmUnlockIMCCProc)(HIMCC);
typedef DWORD (*ImmGetIMCCSizeProc)(HIMCC);
typedef BOOL (*ImmGetConversionStatusProc)(HIMC, DWORD *, DWORD *);
typedef BOOL (*ImmGetOpenStatusProc)(HIMC);
typedef LONG (*ImmGetCompositionStringWProc)(HIMC, DWORD, LPVOID, DWORD);
typedef DWORD (*ImmGetCandidateListWProc)(HIMC, DWORD, CANDIDATELIST *, DWORD);
typedef UINT (*ImmGetIMEFileNameAProc)(HKL, LPSTR, UINT);
typedef UINT (*ImmGetVirtualKeyProc)(HWND);
typedef BOOL (*ImmNotifyIMEProc)(HIMC, DWORD, DWORD, DWORD);
typedef BOOL (*ImmDisableTextFrameServiceProc)(DWORD);
typedef DWORD (*CtfImmHideToolbarWndProc)();
typedef void (*CtfImmRestoreToolbarWndProc)(DWORD);

// Entries of an input method's own file that older Chinese input methods
// export: the reading string (its length with a buffer of 0), and showing or
// hiding the input method's reading window.
typedef UINT (*GetReadingStringProc)(HIMC, UINT bufChars, LPWSTR buffer, int *errorIndex,
                                     BOOL *vertical, UINT *maxChars);
typedef BOOL (*ShowReadingWindowProc)(HIMC, BOOL show);

// Posts a key press as the keyboard would give it: WM_KEYDOWN (or WM_KEYUP
// with KEYEVENTF_KEYUP) to the focus window, else the active one.
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
void keybd_event(BYTE virtualKey, BYTE scan, DWORD flags, UINT_PTR extra);

// --- The scripted input method -----------------------------------------------
// Kept here for the test control (platform/control/ime_control.h), which
// fills it and sends the messages the input method would send.

constexpr uint32_t IMM_SCRIPT_CHARS = 256;
constexpr uint32_t IMM_SCRIPT_CANDIDATES = 256;
constexpr uint32_t IMM_SCRIPT_NOTES = 64;

struct ImmScriptNote {
    DWORD action;
    DWORD index;
    DWORD value;
};

struct ImmScript {
    // The input method's file for input-method layouts (handle 0xE0000000 and
    // above); empty: no input method.
    char imeFile[260];
    BOOL open;
    DWORD conversion;
    // Composition: the string, cursor, one attribute byte per character and
    // the clause offsets (first 0, last the length).
    char16_t composition[IMM_SCRIPT_CHARS];
    uint32_t compositionLength;
    uint32_t cursor;
    BYTE attributes[IMM_SCRIPT_CHARS];
    DWORD clauses[IMM_SCRIPT_CHARS];
    uint32_t clauseCount;
    char16_t result[IMM_SCRIPT_CHARS];
    uint32_t resultLength;
    // Candidate list: strings packed with terminators at their offsets.
    char16_t candidateText[IMM_SCRIPT_CANDIDATES * 16];
    uint32_t candidateOffsets[IMM_SCRIPT_CANDIDATES];
    uint32_t candidateCount;
    DWORD selection;
    DWORD pageStart;
    DWORD pageSize;
    // Reading string served by the input method's GetReadingString.
    char16_t reading[IMM_SCRIPT_CHARS];
    uint32_t readingLength;
    int readingError;
    BOOL readingVertical;
    BOOL readingWindowShown;
    // The private data of the context.
    BYTE privateData[512];
    uint32_t privateSize;
    UINT virtualKey;
    BOOL toolbarShown;
    BOOL textFrameDisabled;
    // ImmNotifyIME calls, oldest first.
    ImmScriptNote notes[IMM_SCRIPT_NOTES];
    uint32_t noteCount;
};

// The one scripted input method.
ImmScript *ImmScriptState();
// No input method file, closed, nothing composed, no contexts associated,
// language bar shown, no notes.
void ImmScriptReset();
// The "imm32.dll" module (a test takes it out to make IMM32 missing) and the
// module of the input method's own file, registered under the script's
// file name while `withReading` is set.
PlatformModule *ImmModule();
void ImmScriptSetReadingModule(bool withReading);
