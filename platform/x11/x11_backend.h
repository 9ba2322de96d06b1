// The X11 display back end of the window-system stand-in (Xlib only).
//
// Each visible top-level window of the stand-in becomes an X window of its
// client area's place and size, titled with the window's text (UTF-8
// _NET_WM_NAME and WM_NAME), mapped while the window is shown and iconified
// while it is minimised. Presented pictures are drawn into it and kept, to
// be drawn again on Expose.
//
// An event thread reads the display. What the user does there becomes input
// queued for the window's own thread, which carries it out when it next reads
// messages (the thread is woken with a WM_NULL): keys, text, mouse buttons,
// motion, the wheel, focus as activation, the window manager's close as
// WM_CLOSE, and moves and resizes as the window's new place and size.
//
// Keys give characters from the display's keyboard layout through an X input
// method (dead keys and compose sequences; Xlib's own when the user names
// none), or the layout alone when no input method opens; their virtual keys
// come from the layout-independent key map. AltGr reaches the stand-in as
// Ctrl and right Alt, as the system has it.
//
// A full-screen window covers its monitor: the window manager's full-screen
// state, or, where no window manager runs, a window the display places
// itself (override-redirect) that takes the focus. A maximise by the window
// manager reaches the window as its maximise command. The pointer is
// confined to the window the stand-in clips the cursor to.
//
// Monitors and their modes come from XRandR (the screen alone without it),
// each with the work area the desktop's panels leave (_NET_WORKAREA); a
// change of the screen or its monitors reaches every window as
// WM_DISPLAYCHANGE. The cursor the stand-in sets over its windows is an ARGB
// X cursor (Xcursor), so the pointer moves at the display's own rate; while
// none is set a window shows its class's cursor (the display's own pointer
// for a system cursor, nothing for none), as the system's default handling
// would.
//
// The stand-in's clipboard text is the display's CLIPBOARD selection: setting
// text takes it (UTF8_STRING, STRING and TARGETS answered; text over about a
// megabyte is refused with a logged line), and reading asks the program that
// holds it, waiting a second at most.
//
// Every Xlib call runs under the back end's own lock, which is never held
// while calling into the stand-in. X errors are logged; a lost connection is
// logged and the back end steps aside (the stand-in goes on headless).
#pragma once

#include "platform/win32/user32_backend.h"

class X11BackEnd : public UserBackEnd {
public:
    X11BackEnd();
    ~X11BackEnd() override; // closes
    X11BackEnd(const X11BackEnd &) = delete;
    X11BackEnd &operator=(const X11BackEnd &) = delete;

    // Connects to the display (null: $DISPLAY), which needs a 24- or 32-bit
    // TrueColor visual, and starts the event thread. False, with a logged
    // line, when that fails. The caller installs the back end
    // (UserSetBackEnd).
    bool Open(const char *displayName);
    // Destroys the X windows, stops the event thread and disconnects. Uninstall
    // the back end first. Open may be called again afterwards.
    void Close();
    // Connected, and the connection not lost.
    bool IsOpen() const;
    // The size of the display's screen; false when not open.
    bool ScreenSize(int *width, int *height) const;
    // The X window mirroring a stand-in window, 0 when there is none.
    unsigned long XWindowOf(HWND window) const;

    void WindowChanged(HWND window) override;
    void WindowDestroyed(HWND window) override;
    void Present(HWND window, const uint8_t *pixels, int width, int height) override;
    void Pump() override;
    void ClipboardOffer(const char16_t *text, size_t length) override;
    bool ClipboardFetch(std::u16string *text) override;
    bool ClipboardHasOther() override;
    bool Monitors(std::vector<UserMonitor> *monitors) override;
    void CursorChanged(const UserCursorImage *image) override;
    void CursorClipped(const RECT *rect) override;

    struct State;

private:
    State *m_state;
};
