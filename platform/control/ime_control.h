// Test control of the scripted input method (platform/win32/imm32.h): sets
// what the input method holds and sends the game window the messages an
// input method sends as the user types, in the system's order. Messages are
// sent (not posted), so the window reads the input method while the script
// still holds what the message announces.
#pragma once

#include "platform/win32/imm32.h"

#include <string>
#include <vector>

// Fresh script, "imm32.dll" present.
void ImeControlReset();
// Takes "imm32.dll" out of the module table (false) or puts it back.
void ImeControlSetInstalled(bool installed);

// Well-known layout handles of the input methods the tests drive.
constexpr uint32_t IME_LAYOUT_JAPANESE = 0xE0010411;
constexpr uint32_t IME_LAYOUT_KOREAN = 0xE0010412;
constexpr uint32_t IME_LAYOUT_CHT = 0xE0080404;
constexpr uint32_t IME_LAYOUT_CHS = 0xE00E0804;

// The user switches to `layout`: the input method's file becomes `imeFile`
// (null or empty: none), whose own file exports the reading entries when
// `readingEntries` is set; the window gets WM_INPUTLANGCHANGE.
void ImeControlSwitchLayout(HWND window, uint32_t layout, const char *imeFile,
                            bool readingEntries);
// Open status and conversion mode; the window gets IMN_SETOPENSTATUS and
// IMN_SETCONVERSIONMODE.
void ImeControlSetOpen(HWND window, bool open, uint32_t conversion);
// Sets open status and conversion without telling the window.
void ImeControlSetState(bool open, uint32_t conversion);

// A composition step: WM_IME_STARTCOMPOSITION before the first one, then
// WM_IME_COMPOSITION with GCS_COMPSTR and GCS_CURSORPOS, and with
// GCS_COMPATTR and GCS_COMPCLAUSE when attributes are given (one byte per
// character; clause offsets from 0 to the length).
void ImeControlCompose(HWND window, const std::u16string &text, uint32_t cursor,
                       const std::vector<uint8_t> &attributes = {},
                       const std::vector<uint32_t> &clauses = {});
// The result: WM_IME_COMPOSITION with GCS_RESULTSTR, then
// WM_IME_ENDCOMPOSITION.
void ImeControlCommit(HWND window, const std::u16string &result);
// The composition ends without a result.
void ImeControlEndComposition(HWND window);

// The candidate list opens (IMN_OPENCANDIDATE, lParam 1) or changes
// (IMN_CHANGECANDIDATE) with these strings, selection, page start and size.
void ImeControlOpenCandidates(HWND window, const std::vector<std::u16string> &candidates,
                              uint32_t selection, uint32_t pageStart, uint32_t pageSize);
void ImeControlChangeCandidates(HWND window, const std::vector<std::u16string> &candidates,
                                uint32_t selection, uint32_t pageStart, uint32_t pageSize);
void ImeControlCloseCandidates(HWND window);

// The reading string changes (IMN_PRIVATE with lParam `privateParam`).
void ImeControlReading(HWND window, const std::u16string &reading, int errorIndex,
                       bool vertical, uint32_t privateParam = 1);

// The virtual key that ImmGetVirtualKey reports.
void ImeControlSetVirtualKey(unsigned virtualKey);

// ImmNotifyIME calls so far, oldest first.
std::vector<ImmScriptNote> ImeControlNotes();
bool ImeControlToolbarShown();
bool ImeControlReadingWindowShown();
