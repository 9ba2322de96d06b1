// Test controls of the window-system stand-in: input as the user would give
// it, the screen, the keyboard layout, message-box answers and the pictures
// of windows.
//
// Input becomes the messages the system would queue: key messages with the
// scan code, extended bit, previous-state and transition bits in lParam (the
// characters follow from TranslateMessage), mouse messages in client
// coordinates with the MK_ state in wParam, and WM_MOUSELEAVE for a window
// that asked for it. The physical key state (GetAsyncKeyState) follows at
// once; the queue state (GetKeyState) when the messages are retrieved.
#pragma once

#include "platform/win32/user32.h"

#include <cstdint>
#include <string>
#include <vector>

// Every key and button up, toggles off, en-US layout, the cursor in the
// middle of a 2560 x 1600 screen (the headless default) and unclipped, no capture, no message boxes
// recorded or answers queued, no dialog script, not a Media Center PC, no
// cursor set (SetCursor).
// Windows are left alone.
void WindowControlReset();

void WindowControlSetScreenSize(int width, int height);
// The task bar: how much of each screen edge the work area leaves out
// (SystemParametersInfo SPI_GETWORKAREA).
void WindowControlSetTaskBar(int left, int top, int right, int bottom);
// One of the built-in layouts ("00000409", "00000407", "0000040C") becomes
// the current one; false for another.
bool WindowControlSetKeyboardLayout(const char *id);

// A key by virtual key: its scan code and extended bit come from the current
// layout (the left key for VK_SHIFT, VK_CONTROL and VK_MENU; VK_RCONTROL and
// the like give the right one). Goes to the focus window, else the active
// window. A down while the key is down is a repeat.
//
// text: the characters a display's own keyboard layout gave for a press, which
// TranslateMessage then makes of it instead of the stand-in layout's (empty:
// none, as for a dead key); null: the stand-in's layout decides.
void WindowControlKey(int virtualKey, bool down, const char16_t *text = nullptr);
// A key by its position: set-1 scan code and extended bit. The virtual key is
// what the current layout gives there (the numeric pad follows Num Lock).
void WindowControlKeyScan(unsigned scan, bool extended, bool down, const char16_t *text = nullptr);
// Text as an input method would give it: WM_CHAR with each UTF-16 unit.
void WindowControlText(const char16_t *text);

// Moves the cursor to a point of the window's client area (may lie outside
// it). The move goes to the capture window, else to the window when the
// point is inside its client area.
void WindowControlMouseMove(HWND window, int x, int y);
// Button 0 left, 1 middle, 2 right, 3 and 4 the extra buttons; at a client
// point of the window, to the capture window when there is one.
void WindowControlMouseButton(HWND window, int x, int y, int button, bool down,
                              bool doubleClick = false);
// Wheel turn (multiples of WHEEL_DELTA) at the cursor, to the focus window.
void WindowControlMouseWheel(int delta);

// The user switches to another program (false) or back (true).
void WindowControlAppActive(bool active);

// Runs when a modal dialog's loop starts, on the dialog's thread, with the
// dialog window; it may set texts, post clicks (WindowControlClick) or end
// the dialog. Null: dialogs get WM_COMMAND IDCANCEL (the user closes them).
typedef void (*WindowControlDialogScript)(HWND dialog, void *context);
void WindowControlSetDialogScript(WindowControlDialogScript script, void *context);
// Posts a click on a button (BM_CLICK): an auto check box turns over and the
// parent gets WM_COMMAND BN_CLICKED when the click is handled.
void WindowControlClick(HWND button);

// GetSystemMetrics(SM_MEDIACENTER): 0 unless set.
void WindowControlSetMediaCenter(bool mediaCenter);

// Message boxes shown so far, oldest first.
struct WindowControlMessageBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};
std::vector<WindowControlMessageBox> WindowControlMessageBoxes();
// The answer of the next message box (answers queue up); IDOK when none.
void WindowControlMessageBoxAnswer(int answer);

// A cursor or icon made at run time (CreateIconIndirect, CreateCursor) as the
// window system holds it: per pixel, rows top-down, the AND-plane bit (0 or 1)
// and the colour 0xRRGGBB. The cursor over a window is GetCursor(), its
// class's GetClassLongPtrW(GCLP_HCURSOR). False for another handle. This
// reads what the program made, with or without a display (the X11 back end
// shows it as the pointer's shape).
struct WindowControlCursor {
    bool icon = false;
    int hotSpotX = 0;
    int hotSpotY = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> andMask;
    std::vector<uint32_t> color;
};
bool WindowControlReadCursor(HCURSOR cursor, WindowControlCursor *out);
// Run-time cursors and icons that exist (for leak checks).
size_t WindowControlCursorCount();

// The picture of the window's client area as last drawn: red, green, blue
// bytes, rows top-down. False for no window.
bool WindowControlReadPixels(HWND window, std::vector<uint8_t> *rgb, int *width, int *height);
// The same as a binary PPM file (P6).
bool WindowControlWritePpm(HWND window, const char *path);
