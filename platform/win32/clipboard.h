// Clipboard and movable global memory blocks of the stand-in platform layer.
//
// The clipboard lives in this process. One thread at a time may have it
// open; EmptyClipboard makes the opening window its owner. Data handed over
// with SetClipboardData belongs to the clipboard from then on (freed when the
// clipboard is emptied or the format is set again).
#pragma once

#include "platform/win32/wintypes.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = GMEM_SHARE;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A movable block's handle is not its address: GlobalLock gives the address
// and counts locks, GlobalUnlock returns FALSE (last error 0) once the count
// is 0 again. A fixed block's handle is its address. GlobalFree returns null
// on success, the handle on failure.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

// Fails (last error ERROR_ACCESS_DENIED) while another thread has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Only while open: drops all data and makes the opening window the owner.
BOOL EmptyClipboard();
// Only while open. The block must be a GlobalAlloc block; null data (delayed
// rendering) is not served and fails.
HANDLE SetClipboardData(UINT format, HANDLE data);
// Only while open; the block stays the clipboard's.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
HWND GetClipboardOwner();
