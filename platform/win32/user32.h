// Window system of the stand-in platform layer: window classes and procedures,
// windows, per-thread message queues, focus and activation, mouse capture and
// the cursor, keyboard state and layouts, timers and message boxes.
//
// Everything lives in this process. Every window is a Unicode window: window
// text is kept as UTF-16 and the messages that carry text (WM_SETTEXT,
// WM_GETTEXT) carry UTF-16; the A forms convert at the call (the ANSI code
// page is UTF-8, see stringapi.h). Procedures run without any lock held, on
// the thread that owns the window; a message sent from another thread waits
// until the owner retrieves messages (GetMessage, PeekMessage, or its own
// SendMessage to another thread).
//
// There is no display: input comes from platform/control/window_control.h
// and pictures are read back from there. The display back end is a seam
// (UserBackEnd) that a real one can fill later.
#pragma once

#include "platform/win32/fileapi.h" // ERROR_ACCESS_DENIED
#include "platform/win32/keyboard.h"
#include "platform/win32/module.h"
#include "platform/win32/wintypes.h"

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
typedef void (*TIMERPROC)(HWND window, UINT message, UINT_PTR id, DWORD time);
typedef BOOL (*WNDENUMPROC)(HWND window, LPARAM param);

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

// --- Messages ----------------------------------------------------------------

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_XBUTTONDBLCLK = 0x020D;
constexpr UINT WM_MOUSELAST = 0x020D;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_NCHITTEST
constexpr LRESULT HTCLIENT = 1;
// WM_ACTIVATE
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;
// WM_SIZE
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
// WM_SYSCOMMAND (the low four bits are the system's own)
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM SC_KEYMENU = 0xF100;
// Mouse message wParam
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_XBUTTON1 = 0x0020;
constexpr WPARAM MK_XBUTTON2 = 0x0040;
constexpr WORD XBUTTON1 = 0x0001;
constexpr WORD XBUTTON2 = 0x0002;
constexpr int WHEEL_DELTA = 120;
// WM_COMMAND notification of buttons
constexpr WORD BN_CLICKED = 0;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// PeekMessage
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Gets the next message of the calling thread's queue that matches the
// window (null: any of the thread's, and thread messages) and the message
// range (0, 0: all). Order: sent messages are handled first (their
// procedures run here), then posted messages and input in the order they
// arrived, then WM_QUIT once PostQuitMessage was called and nothing is
// posted, then WM_PAINT for an invalid window, then WM_TIMER for a due
// timer. Returns FALSE for WM_QUIT, -1 for an invalid window filter.
BOOL GetMessageA(MSG *msg, HWND window, UINT filterMin, UINT filterMax);
BOOL GetMessageW(MSG *msg, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(MSG *msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL PeekMessageW(MSG *msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Blocks until the calling thread's queue holds something new.
BOOL WaitMessage();
// Posts WM_CHAR (WM_SYSCHAR) for a key down (system key down) that gives a
// character on the current keyboard layout with the present key state.
BOOL TranslateMessage(const MSG *msg);
// Runs the window's procedure (or the TIMERPROC of a WM_TIMER whose lParam
// holds one) and returns its result.
LRESULT DispatchMessageA(const MSG *msg);
LRESULT DispatchMessageW(const MSG *msg);
// A null window posts a thread message to the calling thread.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The message time (ms, timeGetTime) and cursor position of the last message
// retrieved by the calling thread.
LONG GetMessageTime();
DWORD GetMessagePos();

// --- Classes -----------------------------------------------------------------

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};
struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

// Class names compare without regard to case (ASCII letters). Registering a
// name twice fails with ERROR_CLASS_ALREADY_EXISTS. The built-in classes
// "Button", "Edit" and "Static" exist from the start. Returns the class atom.
ATOM RegisterClassA(const WNDCLASSA *wc);
ATOM RegisterClassW(const WNDCLASSW *wc);
ATOM RegisterClassExA(const WNDCLASSEXA *wc);
ATOM RegisterClassExW(const WNDCLASSEXW *wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// The class name, cut to chars - 1 characters; returns the characters copied.
int GetClassNameA(HWND window, LPSTR dest, int chars);
int GetClassNameW(HWND window, LPWSTR dest, int chars);

// Stand-in cursors and icons: the id's value as a handle; the system's ids
// (IDC_ARROW, IDI_WINLOGO) always load, an application's resource does not
// exist (null).
#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))
#define MAKEINTRESOURCEW(id) (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))
constexpr WORD IDC_ARROW_ID = 32512;
constexpr WORD IDI_APPLICATION_ID = 32512;
constexpr WORD IDI_WINLOGO_ID = 32517;
#define IDC_ARROW MAKEINTRESOURCEA(IDC_ARROW_ID)
#define IDI_APPLICATION MAKEINTRESOURCEA(IDI_APPLICATION_ID)
#define IDI_WINLOGO MAKEINTRESOURCEA(IDI_WINLOGO_ID)
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// The cursor shown over every window (null: none); returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// Cursors and icons made at run time. The mask is a 1-bit bitmap (from
// CreateBitmap); with a colour bitmap of the same size (16, 24 or 32 bits a
// pixel) it is the AND plane, without one its upper half is the AND plane and
// its lower half the XOR plane. The bitmaps are copied: the caller deletes
// them. Mismatched or missing bitmaps fail (ERROR_INVALID_PARAMETER).
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
HICON CreateIconIndirect(const ICONINFO *info);
// A monochrome cursor from AND and XOR planes, rows padded to 2 bytes.
HCURSOR CreateCursor(HINSTANCE instance, int xHotSpot, int yHotSpot, int width, int height,
                     const void *andPlane, const void *xorPlane);
// False for a handle that was not made at run time (or is already gone).
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);

// --- Windows -----------------------------------------------------------------

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000; // WS_BORDER | WS_DLGFRAME
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))

struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

// Sends WM_NCCREATE (FALSE fails the creation), WM_CREATE (-1 fails it; the
// window is then destroyed), WM_SIZE and WM_MOVE; with WS_VISIBLE the window
// is then shown as by ShowWindow(SW_SHOW). WM_NCCREATE and WM_CREATE get a
// CREATESTRUCTA from CreateWindowExA and a CREATESTRUCTW from
// CreateWindowExW. A child's hMenu is its control id. HWND_MESSAGE as the
// parent makes a message-only window (never shown, never enumerated).
// Fails with ERROR_CANNOT_FIND_WND_CLASS for an unknown class.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Only the owning thread may destroy a window (else ERROR_ACCESS_DENIED).
// Sends WM_DESTROY, destroys children and owned windows first, then
// WM_NCDESTROY; kills its timers and releases capture and focus it holds.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
BOOL IsIconic(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;
// Returns whether the window was visible before. Showing a top-level window
// (other than the NOACTIVATE/NA forms) activates it; minimising deactivates.
BOOL ShowWindow(HWND window, int command);

#define HWND_TOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
// Position in screen coordinates (a child's in its parent's client area).
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT *rect);
// Always at (0, 0).
BOOL GetClientRect(HWND window, RECT *rect);
// Test faults (PlatformFaultSet) "ClientToScreen", "ScreenToClient",
// "GetCursorPos" and "SetCursorPos" make the calls fail.
BOOL ClientToScreen(HWND window, POINT *point);
// Client coordinates of one window to another's (null: the screen); returns
// the horizontal offset in the low word and the vertical in the high word, 0
// on failure (last error set).
int MapWindowPoints(HWND from, HWND to, POINT *points, UINT count);
BOOL ScreenToClient(HWND window, POINT *point);
// The frame of a style: WS_CAPTION adds a 20-pixel caption, WS_BORDER or
// WS_DLGFRAME a 3-pixel border, WS_THICKFRAME a 4-pixel one; a menu adds 20.
BOOL AdjustWindowRect(RECT *rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD exStyle);

// Sends WM_SETTEXT / WM_GETTEXT. GetWindowText copies at most chars - 1
// characters (bytes for the A form, cut at a character boundary) and
// returns the count copied.
BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextA(HWND window, LPSTR dest, int chars);
int GetWindowTextW(HWND window, LPWSTR dest, int chars);
int GetWindowTextLengthA(HWND window);
int GetWindowTextLengthW(HWND window);

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
// Dialog windows also have DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR GetWindowLongPtrW(HWND window, int index);

// Class values of a window's class: GCLP_HCURSOR and GCLP_HICON. Setting
// returns the previous value; 0 for another index or no window.
constexpr int GCLP_HCURSOR = -12;
constexpr int GCLP_HICON = -14;
ULONG_PTR GetClassLongPtrW(HWND window, int index);
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG GetWindowLongA(HWND window, int index);
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG SetWindowLongW(HWND window, int index, LONG value);

DWORD GetWindowThreadProcessId(HWND window, DWORD *processId);
HWND GetParent(HWND window);
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
HWND GetWindow(HWND window, UINT command);
HWND GetDesktopWindow();
// Top-level windows from the top of the z-order down, then those of the
// user's other processes (each process answers for the windows it has once
// it has shown one; see user32_remote.cpp); stops when the procedure returns
// FALSE, and then returns FALSE. Another process's window answers
// GetClassName, GetWindowText, IsWindow, IsWindowVisible and
// GetLastActivePopup; SetForegroundWindow and ShowWindow on it are carried
// out by its own thread when that thread next reads its queue.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);
// Class (null: any) and title (null: any), top-level windows only.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// The owned pop-up activated most recently, else the window itself.
HWND GetLastActivePopup(HWND window);

// --- Focus and activation ----------------------------------------------------

// Activation sends WM_ACTIVATEAPP (when the process becomes active),
// WM_ACTIVATE (WA_INACTIVE to the old window, then WA_ACTIVE to the new one,
// lParam the other window) and moves the focus to the new window.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
// Sends WM_KILLFOCUS (wParam the new focus) and WM_SETFOCUS (wParam the old).
HWND SetFocus(HWND window);
HWND GetFocus();
BOOL BringWindowToTop(HWND window);

// --- Painting ----------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT *rect);
// Sends WM_PAINT at once when the window is invalid.
BOOL UpdateWindow(HWND window);

// --- Mouse -------------------------------------------------------------------

// Sends WM_CAPTURECHANGED (lParam the new capture) to the window losing it.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT *point);
// Clamped into the clip rectangle. Only the cursor moves: no message is
// queued for the move.
BOOL SetCursorPos(int x, int y);
// Null: the whole screen.
BOOL ClipCursor(const RECT *rect);
BOOL GetClipCursor(RECT *rect);
// The display counter: shown while it is 0 or more; starts at 0.
int ShowCursor(BOOL show);

constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_CANCEL = 0x80000000;
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
// Leave tracking only: WM_MOUSELEAVE is posted once when the cursor leaves the
// window (or at once when it is not over it), which ends the tracking.
BOOL TrackMouseEvent(TRACKMOUSEEVENT *track);

// --- Keyboard ----------------------------------------------------------------

// Queue key state: high bit while down, low bit toggled (Caps Lock, Num Lock)
// as the calling thread's retrieved keyboard messages left it.
SHORT GetKeyState(int virtualKey);
BOOL GetKeyboardState(BYTE *state);

constexpr UINT MAPVK_VK_TO_VSC = 0;
constexpr UINT MAPVK_VSC_TO_VK = 1;
constexpr UINT MAPVK_VK_TO_CHAR = 2;
constexpr UINT MAPVK_VSC_TO_VK_EX = 3;
// Built-in layouts: "00000409" (en-US), "00000407" (German), "0000040C"
// (French). Loading another name fails (null). The handle is the layout id.
HKL LoadKeyboardLayoutA(LPCSTR id, UINT flags);
// The current layout of the process (threadId is ignored).
HKL GetKeyboardLayout(DWORD threadId);
// Set-1 scan codes. VK_TO_CHAR gives the unshifted character (letters as
// capitals), 0 when the key gives none; an unknown map type gives 0.
UINT MapVirtualKeyExA(UINT code, UINT mapType, HKL layout);
UINT MapVirtualKeyExW(UINT code, UINT mapType, HKL layout);
UINT MapVirtualKeyA(UINT code, UINT mapType);
UINT MapVirtualKeyW(UINT code, UINT mapType);

// --- Timers ------------------------------------------------------------------

// A timer is due when its period has passed on timeGetTime (so the manual
// clock of platform_control drives it); its WM_TIMER is made when the
// queue is read and nothing else waits, at most one per timer at a time.
// With a window, the id is the caller's and the result is 1; without one the
// result is a new id. Setting an existing (window, id) restarts it.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

// --- Message boxes and dialogs -----------------------------------------------

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// Headless: records the box (window_control.h reads it) and returns the
// scripted answer, IDOK unless a test set another.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// --- Dialogs -------------------------------------------------------------------

// Templates as built in memory or kept as resources: DLGTEMPLATE followed by
// its variable parts, or the extended form (DLGTEMPLATEEX, signature 0xFFFF).
// Both are read from their bytes; these records are the fixed heads.
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)

constexpr DWORD DS_SETFONT = 0x00000040;
constexpr DWORD DS_MODALFRAME = 0x00000080;
constexpr DWORD DS_SETFOREGROUND = 0x00000200;
constexpr DWORD DS_CENTER = 0x00000800;

// Built-in control classes by their template ordinals.
constexpr WORD DLG_CLASS_BUTTON = 0x0080;
constexpr WORD DLG_CLASS_EDIT = 0x0081;
constexpr WORD DLG_CLASS_STATIC = 0x0082;

constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
constexpr DWORD BS_AUTOCHECKBOX = 0x00000003;
constexpr DWORD ES_MULTILINE = 0x00000004;
constexpr DWORD ES_AUTOHSCROLL = 0x00000080;
constexpr DWORD ES_WANTRETURN = 0x00001000;
constexpr DWORD ES_READONLY = 0x00000800;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;

// Runs a modal dialog: creates the dialog window (class "#32770") and its
// controls from the template (dialog units: 4 to the character width, 8 to
// the character height of the built-in font), disables the owner, sends
// WM_INITDIALOG (lParam the param; a TRUE answer focuses wParam, the first
// tab stop), shows it, and pumps messages until EndDialog. Headless: the
// test controls' dialog script runs when the loop starts; without one the
// dialog gets WM_COMMAND IDCANCEL as if the user closed it. Returns the
// EndDialog result, -1 when the dialog cannot be made (a control class that
// does not exist, a bad template).
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DLGTEMPLATE *dialogTemplate, HWND owner,
                                DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DLGTEMPLATE *dialogTemplate, HWND owner,
                                DLGPROC proc, LPARAM param);
// The template is a dialog resource of the instance (see
// UserDialogResourceAdd); an unknown one gives -1 with
// ERROR_RESOURCE_NAME_NOT_FOUND.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param);
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR dest, int chars);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR dest, int chars);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Dialog units of the rectangle to pixels.
BOOL MapDialogRect(HWND dialog, RECT *rect);

// The program's dialog resources: there is no resource section here, so the
// program adds its templates by id before it shows them. The template is not
// copied.
void UserDialogResourceAdd(WORD id, const DLGTEMPLATE *dialogTemplate);

// --- Window stations -----------------------------------------------------------

// The process's window station: WSF_VISIBLE in its UOI_FLAGS when a display
// back end shows the windows, as an interactive station has it; without one
// (headless) the station is not visible, as a service's is not. Other
// objects and indexes fail with ERROR_INVALID_PARAMETER.
typedef void *HWINSTA;
constexpr int UOI_FLAGS = 1;
constexpr DWORD WSF_VISIBLE = 0x0001;
struct USEROBJECTFLAGS {
    BOOL fInherit;
    BOOL fReserved;
    DWORD dwFlags;
};
HWINSTA GetProcessWindowStation();
BOOL GetUserObjectInformationW(HANDLE object, int index, void *info, DWORD bytes, DWORD *bytesNeeded);

// --- System ------------------------------------------------------------------

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXICON = 11;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_MEDIACENTER = 87;
// The screen size (headless: 2560 x 1600 unless VX_SCREEN_SIZE or a test set
// another; at an X display the X screen's); Media Center as the test controls
// set it (0 by default); SM_CMONITORS the monitors.
int GetSystemMetrics(int index);

constexpr UINT SPI_GETWORKAREA = 0x0030;
// SPI_GETWORKAREA only: the screen less the task bar, which the test
// controls place (none by default: the whole screen). Other actions fail.
BOOL SystemParametersInfoA(UINT action, UINT uiParam, void *pvParam, UINT winIni);
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void *pvParam, UINT winIni);

// --- Monitors ------------------------------------------------------------------

// The display's monitors (platform/win32/user32_backend.h: the display back
// end's, else the screen), primary first; a handle stays the monitor's while
// the list is unchanged.
struct HMONITOR__;
typedef HMONITOR__ *HMONITOR;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;
constexpr int SM_CMONITORS = 80;
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
// With cbSize of this record, the device name too ("\\.\DISPLAY1").
struct MONITORINFOEXA {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
    char szDevice[32];
};
typedef BOOL (*MONITORENUMPROC)(HMONITOR monitor, HDC dc, RECT *rect, LPARAM param);
// The monitor overlapping most of the window (its normal place when
// minimised), of the rectangle, or holding the point; else the nearest, the
// primary or none as the flags say.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromRect(const RECT *rect, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// Monitors meeting the clip rectangle (null: all); without a device context
// only. Stops when the procedure returns FALSE.
BOOL EnumDisplayMonitors(HDC dc, const RECT *clip, MONITORENUMPROC proc, LPARAM param);
// cbSize is that of MONITORINFO or MONITORINFOEXA.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO *info);
constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x1;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x4;
struct DISPLAY_DEVICEA {
    DWORD cb;
    char DeviceName[32];
    char DeviceString[128];
    DWORD StateFlags;
    char DeviceID[128];
    char DeviceKey[128];
};
// The display device of each monitor ("\\.\DISPLAYn", the output's name);
// a named device has no devices of its own here.
BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA *displayDevice, DWORD flags);

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNTEXT = 18;
// Fixed colours: button face RGB(240, 240, 240), window white, texts black.
DWORD GetSysColor(int index);

// The next character of UTF-8 text (the ANSI code page); stays at the end.
LPSTR CharNextA(LPCSTR text);
