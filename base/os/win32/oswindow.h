// Plain windows: the small window toolkit under the native alert, progress
// and folder windows that talk to the player before (or instead of) the 3-D
// engine. Each window draws its whole picture in software into a 24-bit
// buffer on every paint, may keep a list of fonts and one timer, and gets its
// input as translated input records. The pump hands idle time to the windows
// while no message waits.
//
// All calls run on the thread that created the windows; the window table has
// no lock.
#pragma once

#include "base/os/win32/osinput.h"
#include "base/rtl/types.h"
#include "platform/win32/gdi.h"
#include "platform/win32/user32.h"

// Base object of every plain window. A subclass calls OsWindowCreate from its
// constructor (so that the messages of the creation already reach its own
// operations) and OsWindowDestroy before it goes away.
class OsWindow {
public:
    // The pump found the message queue empty.
    virtual void OnIdle();
    // One input record made from a message sent to the window.
    virtual void OnInput(const OsMsg &msg);
    // Draws the whole picture: `pixels` is the first pixel (blue, green,
    // red bytes, rows top-down without gaps), `width` the row length in
    // pixels.
    virtual void OnPaint(u8 *pixels, u32 width);

    u32 m_index = 0; // record of this window in the window table

protected:
    OsWindow() = default;
    ~OsWindow() = default;
};

// Text-drawing flags of OsWindowDrawText.
enum : u32 {
    OS_WINDOW_TEXT_CENTER = 0x01,   // centre horizontally
    OS_WINDOW_TEXT_RIGHT = 0x02,    // align right (wins over centring)
    OS_WINDOW_TEXT_VCENTER = 0x04,  // centre vertically
    OS_WINDOW_TEXT_BOTTOM = 0x08,   // align to the bottom (wins over vertical centring)
    OS_WINDOW_TEXT_WRAP = 0x10,     // wrap at the rectangle's width
};

// Text colour, in the byte order of the pixels.
struct OsWindowColor {
    u8 blue;
    u8 green;
    u8 red;
};

// Creates the window of `window`, its client area `width` x `height` raised
// to multiples of 4 and centred on the primary screen, with a close box when
// `closeBox` is set. A failed creation leaves the object without a window.
void OsWindowCreate(OsWindow *window, const char *title, u32 width, u32 height, bool closeBox);
// Releases the picture, the fonts and the window, and frees the record.
// Must not be called while the window paints.
void OsWindowDestroy(OsWindow *window);
// 0 when no plain window exists; otherwise handles one message, or gives
// every window its idle call when none waits (and, with `wait`, then waits
// for a message), and returns 1.
i32 OsWindowPumpMessages(bool wait);
// Starts the window's only timer; each expiry reaches OnInput as a timer
// record.
void OsWindowSetTimer(OsWindow *window, u32 periodMs);
void OsWindowKillTimer(OsWindow *window);
// Destroys the window system's window (the object stays): the result of
// DestroyWindow, 0 when there was none.
BOOL OsWindowClose(OsWindow *window);
// Paints at once when the window exists.
void OsWindowRedraw(OsWindow *window);

// Adds a font (height negative for the character height, as GDI takes it)
// and returns its index in the window's font list.
u32 OsWindowAddFont(OsWindow *window, i32 height, bool bold, bool underline);
// The font's height in pixels.
u32 OsWindowGetFontHeight(OsWindow *window, u32 font);
// Extra pixels between the lines of a paragraph in this font.
u32 OsWindowGetLineGap(OsWindow *window, u32 font);
// The rule behind OsWindowGetLineGap for a code page group and user language
// (OsGetCodePageKind, OsGetUserLanguage): none for English or an unknown code
// page, else 1 up to 11 pixels, 2 up to 17, 3 above.
u32 OsWindowLineGapFor(u32 fontHeight, u32 codePageKind, u32 language);

// Only while the window paints (from OnPaint); otherwise, and for a font
// index that the window does not have, they do nothing (measure gives 0).
// Width in pixels of the whole text.
u32 OsWindowMeasureText(OsWindow *window, u32 font, const char *text);
// Draws the text's first line (up to a line feed) in `rect`, placed by
// `flags`; with OS_WINDOW_TEXT_WRAP only as much as fits the width, broken
// after a word where the language allows. `*rest` (optional) receives where
// the next line starts: spaces and one line feed after this line are
// skipped; an empty string when nothing is left.
void OsWindowDrawText(OsWindow *window, u32 font, OsWindowColor color, const RECT &rect,
                      u32 flags, const char *text, const char **rest);
// Where a wrapped line of `lineBytes` bytes is cut when `fitBytes` of them fit
// the width: at the last character boundary within the fit, moved back to
// just after a space unless the code page group and the user language are
// those of Japanese, Korean or Chinese (which break anywhere) or no space
// lies more than one byte into the line.
u32 OsWindowWrapCut(const char *line, u32 lineBytes, u32 fitBytes, u32 codePageKind,
                    u32 language);

// Moves the window (size and z-order kept) to the centre of the primary
// screen; a window larger than the screen goes to its left or top edge.
void OsWindowCenter(HWND window);
// Minimises the window unless it is already; 0 when it is no window.
i32 OsWindowMinimize(HWND window);
// Restores the window when it is one; 0 when it is no window.
i32 OsWindowRestore(HWND window);
// The most recently created plain window that still exists, else null.
HWND OsWindowGetCurrent();

// Application information for the crash reporter: a name of at most 255
// bytes ("The application" until set) and a flags word.
void OsSetAppInfo(const char *name, u32 flags);
u32 OsGetAppFlags();
const char *OsGetAppName();
