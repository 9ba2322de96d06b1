// The window-system stand-in as the X11 back end sees it: what a window looks
// like (for mirroring it), and input from the display, queued and then
// carried out on the window's own thread through the calls the test controls
// use. Free of Xlib, whose names clash with the Win32 ones.
#pragma once

#include "platform/win32/wintypes.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// A window of the stand-in at one moment.
struct X11WindowInfo {
    bool exists = false;
    bool mirrored = false; // a top-level window (not a child, not message-only)
    bool shown = false;    // visible and not minimised
    bool iconic = false;
    bool fullScreen = false; // covers its monitor
    DWORD thread = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND owner = nullptr;
    // The window class's cursor: a picture (classCursorImage), a system
    // cursor (the display's own pointer), or none (nothing shows).
    HCURSOR classCursor = nullptr;
    bool classCursorMade = false;
    std::vector<uint32_t> classCursorArgb;
    int classCursorWidth = 0, classCursorHeight = 0, classCursorHotX = 0, classCursorHotY = 0;
    RECT client{}; // client area, screen coordinates
    std::string title; // UTF-8
};

X11WindowInfo X11UserWindowInfo(HWND window);
// The stand-in's screen becomes the display's size.
void X11UserSetScreenSize(int width, int height);
// Wakes the window's thread so that it reads its queue, and with it the back
// end's input (a WM_NULL, which does nothing when dispatched).
void X11UserWake(HWND window);

enum X11InputKind {
    X11_INPUT_KEY,      // vk, down, and the press's text when keyText
    X11_INPUT_KEY_SCAN, // scan, extended, down, and the press's text when keyText
    X11_INPUT_TEXT,     // text
    X11_INPUT_MOVE,     // x, y (client)
    X11_INPUT_BUTTON,   // x, y, button (0 left, 1 middle, 2 right, 3/4 extra), down
    X11_INPUT_WHEEL,    // delta
    X11_INPUT_FOCUS,    // the window got the display's focus
    X11_INPUT_UNFOCUS,  // the window lost it
    X11_INPUT_GEOMETRY, // x, y, width, height: the client area on the screen
    X11_INPUT_CLOSE,    // the user asked to close the window
    X11_INPUT_MAXIMIZE, // the window manager maximised the window
    X11_INPUT_DISPLAY,  // width, height: the screen or its monitors changed
    // The input method's composition: a step (composition, caret,
    // attributes and clauses), its result (composition), its end without one.
    X11_INPUT_COMPOSE,
    X11_INPUT_COMPOSE_RESULT,
    X11_INPUT_COMPOSE_END,
};

struct X11Input {
    X11InputKind kind;
    HWND window = nullptr;
    DWORD thread = 0; // the window's thread: where the input is carried out
    int vk = 0;
    unsigned scan = 0;
    bool extended = false;
    bool down = false;
    int x = 0, y = 0, width = 0, height = 0;
    int button = 0;
    bool doubleClick = false; // a press: the second of a double click
    int delta = 0;
    char16_t text[3] = {}; // one character, UTF-16, zero-ended
    bool keyText = false;  // a key press whose characters are text (none when empty)
    std::u16string composition;
    uint32_t caret = 0;               // UTF-16 units into the composition
    std::vector<uint8_t> attributes;  // one a UTF-16 unit (the stand-in's ATTR_ values)
    std::vector<uint32_t> clauses;    // offsets from 0 to the length
};

// Text between the display (UTF-8) and the stand-in (UTF-16). Ill-formed
// sequences become U+FFFD.
std::string X11UserUtf8(const char16_t *text, size_t length);
std::u16string X11UserUtf16(const char *text, size_t length);
// One character as UTF-16, zero-ended (a surrogate pair above the BMP).
void X11UserChar16(char32_t c, char16_t out[3]);

// Input in arrival order. Push from any thread; each thread that reads
// messages runs the input of its own windows.
class X11InputQueue {
public:
    void Push(const X11Input &input);
    // Runs this thread's input, oldest first, without locks held (running may
    // call back into the stand-in and the back end).
    void RunForThisThread();
    void Clear();
    size_t Size();

private:
    std::mutex m_lock;
    std::deque<X11Input> m_inputs;
};

// Carries out one input on the calling thread.
void X11UserRun(const X11Input &input);
