// The Xlib calls that turning an X event into input makes, as a table: the
// back end fills it with Xlib's own; a fuzz target or a test fills it with
// deterministic fakes and translates events without a display.
#pragma once

#include "platform/x11/x11_user.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Xlib last: its macros would reach the stand-in's declarations otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct X11Calls {
    int (*refreshKeyboardMapping)(XMappingEvent *event);
    KeySym (*lookupKeysym)(XKeyEvent *key, int index);
    int (*lookupString)(XKeyEvent *key, char *buffer, int bytes, KeySym *keysym, XComposeStatus *status);
    int (*utf8LookupString)(XIC ic, XKeyPressedEvent *key, char *buffer, int bytes, KeySym *keysym,
                            Status *status);
    Bool (*translateCoordinates)(Display *display, Window from, Window to, int x, int y, int *toX, int *toY,
                                 Window *child);
    int (*getWindowProperty)(Display *display, Window window, Atom property, long offset, long length,
                             Bool remove, Atom type, Atom *actualType, int *actualFormat, unsigned long *items,
                             unsigned long *after, unsigned char **data);
    int (*free)(void *data);
    void (*setICFocus)(XIC ic);
    void (*unsetICFocus)(XIC ic);
    char *(*utf8ResetIC)(XIC ic);
};

extern const X11Calls X11_XLIB_CALLS;

// The back end's view of the display for X11TranslateEvents: `windows`
// stand-in windows (handles 1..n, thread 1) mirrored by X windows
// X11_TRANSLATE_FIRST_XID + 0..n-1, each with an input context when
// `inputContexts` (a handle the fakes get, never used otherwise), and the
// atoms the translation compares with.
constexpr unsigned long X11_TRANSLATE_FIRST_XID = 0x400001;
struct X11TranslateSetup {
    const X11Calls *calls = nullptr;
    uint32_t windows = 0;
    bool inputContexts = false;
    Atom wmProtocols = 0, wmDelete = 0;
    Atom netWmState = 0, netWmStateMaxVert = 0, netWmStateMaxHorz = 0;
};

// Translates the events in order as the event thread does (filtered[i]: the
// input method took event i), appending the input to *out; no display, no
// clipboard window and no XRandR.
void X11TranslateEvents(const X11TranslateSetup &setup, const XEvent *events, const bool *filtered, size_t count,
                        std::vector<X11Input> *out);
