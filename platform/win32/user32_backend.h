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
#include <vector>

// A monitor of the display, in screen pixels.
struct UserMonitor {
    RECT rect{};
    RECT work{}; // what the desktop's panels leave of it
    bool primary = false;
    uint32_t refresh = 0; // of its current mode, Hz; 0 when unknown
    // The sizes of its own modes (width, height), the current one among them.
    std::vector<std::pair<int, int>> modes;
    std::string name; // the output's name, for people
};

// The cursor shown over the program's windows: premultiplied ARGB, rows
// top-down.
struct UserCursorImage {
    int width = 0, height = 0;
    int hotSpotX = 0, hotSpotY = 0;
    std::vector<uint32_t> argb;
};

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

    // The display's monitors, primary first; false leaves the stand-in's
    // screen as the one monitor.
    virtual bool Monitors(std::vector<UserMonitor> *monitors) { return false; }
    // The cursor set over the program's windows changed (null: none set:
    // each window shows its class cursor). Called without locks held.
    virtual void CursorChanged(const UserCursorImage *image) {}
    // The pointer is confined to the rectangle (null: free again).
    virtual void CursorClipped(const RECT *rect) {}
    // A person sees the windows and can answer them (false for a back end
    // that only keeps pictures of a headless run).
    virtual bool Shown() { return true; }
};

// Null (the default): headless. The back end is not owned and must outlive
// its use.
void UserSetBackEnd(UserBackEnd *backEnd);
UserBackEnd *UserGetBackEnd();
// A back end is installed and shows the windows to a person.
bool UserBackEndShown();

// The monitors as the multi-monitor calls see them: the back end's, else the
// stand-in's screen with its work area.
std::vector<UserMonitor> UserMonitors();
// A full-screen window covers the monitor rectangle given (null: it is an
// ordinary window again, placed by its program). False for no window.
bool UserSetWindowFullScreen(HWND window, const RECT *monitor);
