// The seam for a display back end of the window-system stand-in (a real
// window system such as X11, later). The stand-in keeps every window's state
// itself and runs headless; a back end mirrors windows on a display and turns
// the display's events into input through the same calls the test controls
// use (platform/control/window_control.h).
#pragma once

#include "platform/win32/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class UserBackEnd {
public:
    virtual ~UserBackEnd() = default;
    // A window was shown or hidden, moved or resized, or its text changed.
    virtual void WindowChanged(HWND window) {}
    virtual void WindowDestroyed(HWND window) {}
    // The window's client picture changed: blue, green, red bytes, rows
    // top-down and packed.
    virtual void Present(HWND window, const uint8_t *pixels, int width, int height) {}
    // Called by GetMessage, PeekMessage and WaitMessage before they read the
    // queue, on the reading thread, without locks held.
    virtual void Pump() {}

    // The display's clipboard, for text (UTF-16, no terminator), called
    // without the clipboard's lock held. Offer: the stand-in's clipboard now
    // holds this text (empty: no text), which the display's other programs may
    // read. Fetch: true when another program of the display holds the
    // clipboard, with its text (empty when it gave none); false leaves the
    // stand-in's own clipboard in charge. HasOther: another program holds it.
    virtual void ClipboardOffer(const char16_t *text, size_t length) {}
    virtual bool ClipboardFetch(std::u16string *text) { return false; }
    virtual bool ClipboardHasOther() { return false; }
};

// Null (the default): headless. The back end is not owned and must outlive
// its use.
void UserSetBackEnd(UserBackEnd *backEnd);
UserBackEnd *UserGetBackEnd();
