// The X11 display back end: X windows for the stand-in's windows, pictures,
// and the event thread that turns X events into input.
#include "platform/x11/x11_backend.h"

#include "platform/win32/user32.h"
#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_preedit.h"
#include "platform/x11/x11_user.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Xlib last: its macros (None, Bool, True, KeyPress...) would reach the
// stand-in's declarations otherwise.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11/x11_calls.h"

namespace {

void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "x11: %s\n", line);
}

// Process-wide: X errors are logged, never fatal.
int OnXError(Display *display, XErrorEvent *error) {
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    Log("X error: %s (request %u.%u, resource 0x%lx)", text, error->request_code,
        error->minor_code, error->resourceid);
    return 0;
}

int OnXIoError(Display *display) {
    Log("the connection to the display \"%s\" failed", DisplayString(display));
    return 0;
}

uint32_t ShiftOf(unsigned long mask) {
    uint32_t shift = 0;
    while (shift < 32 && !((mask >> shift) & 1))
        ++shift;
    return shift;
}

// Text another program reads from our clipboard, or we from theirs, is
// refused past this many bytes (the display would need to hand it over in
// pieces).
constexpr size_t CLIPBOARD_CAP = 1 << 20;
// How long reading another program's clipboard waits for its answer.
constexpr int CLIPBOARD_WAIT_MS = 1000;
// Properties that receive the clipboard, used in turn, so that a late answer
// to an earlier request is not taken for the latest.
constexpr int CLIPBOARD_PROPERTIES = 4;

constexpr long EVENT_MASK = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                            FocusChangeMask | ExposureMask | StructureNotifyMask | PropertyChangeMask;

// How long the event thread sleeps at most: it also looks for windows that
// ended without being destroyed (their thread ended).
constexpr int EVENT_WAIT_MS = 250;

// What an input context's pre-edit callbacks reach.
struct PreeditLink {
    X11BackEnd::State *state;
    X11Preedit preedit;
};

// One stand-in window on the display.
struct Mirror {
    HWND window = nullptr;
    DWORD thread = 0;
    ::Window xid = 0;
    bool mapped = false;
    bool iconic = false;
    DWORD style = 0;
    // The X window's place and size as last asked for or reported.
    int x = 0, y = 0, width = 0, height = 0;
    // ConfigureNotify events before this request are stale: the request
    // made them out of date.
    unsigned long configSerial = 0;
    bool parentIsRoot = true;
    bool fullScreen = false;
    bool unmanaged = false; // override-redirect: full screen without a window manager
    bool maximized = false; // as the window manager last said
    // The class cursor shown while no cursor is set: its X cursor when it
    // has a picture.
    bool classKnown = false;
    HCURSOR classCursor = nullptr;
    ::Cursor classXCursor = 0;
    XIC ic = nullptr; // the input method's context, when there is one
    std::unique_ptr<PreeditLink> preedit; // its on-the-spot composition
    std::string title;
    // The last picture, in the visual's pixel format.
    std::vector<uint32_t> picture;
    int pictureWidth = 0, pictureHeight = 0;
    // The last press, by the server's clock, for telling a double click; a
    // double click's second press starts no new one.
    int pressButton = -1;
    Time pressTime = 0;
    int pressX = 0, pressY = 0;
};

// A second press of the same button within this time and this distance of
// the first is a double click (the system's defaults: 500 ms, a 4 x 4 pixel
// box).
constexpr Time DOUBLE_CLICK_MS = 500;
constexpr int DOUBLE_CLICK_REACH = 2;

} // namespace

struct X11BackEnd::State {
    X11BackEnd *owner = nullptr;
    // The Xlib calls of the event translation (fakes without a display).
    const X11Calls *x = &X11_XLIB_CALLS;
    // Xlib and all below.
    mutable std::mutex lock;
    Display *display = nullptr;
    int screen = 0;
    ::Window root = 0;
    Visual *visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    uint32_t redShift = 0, greenShift = 0, blueShift = 0;
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0, motifHints = 0;
    Atom netWmState = 0, netWmStateFullScreen = 0, netWmStateMaxVert = 0, netWmStateMaxHorz = 0;
    Atom netWorkArea = 0, netSupportingWmCheck = 0;
    // XRandR: its first event number, and whether it has monitors (1.5).
    bool randr = false, randrMonitors = false;
    int randrEvents = 0;
    std::vector<UserMonitor> monitors; // primary first
    bool screenChanged = false;        // since the event thread last told the stand-in
    // The cursor set over every window (while cursorSet) and the empty one.
    bool cursorSet = false;
    ::Cursor cursor = 0, blankCursor = 0;
    ::Window confinedTo = 0; // the window the pointer is grabbed into
    std::map<uintptr_t, Mirror> mirrors;
    std::atomic<bool> lost{false};
    // The input method; null: XLookupString with the display's keyboard
    // layout alone (no dead keys or compose).
    XIM im = nullptr;
    // An input method of its own program gives back the keys it does not
    // use; Xlib's keeps those it takes (a dead key, a compose sequence),
    // which still reach the stand-in as keys without characters.
    bool imServer = false;
    // The input method draws its compositions through us (on-the-spot).
    bool imCallbacks = false;
    // What its callbacks sent, for the event thread to queue in order.
    std::vector<X11Input> preeditInputs;

    // The clipboard (CLIPBOARD selection) through a window of our own.
    ::Window selectionWindow = 0;
    Atom clipboard = 0, targets = 0, incr = 0;
    Atom properties[CLIPBOARD_PROPERTIES] = {};
    int nextProperty = 0;
    bool owning = false;
    std::string owned; // UTF-8, served while owning
    // The request in flight: its property, and the answer once it came.
    std::condition_variable answered;
    Atom awaiting = 0;
    bool answer = false, refused = false;
    std::string received;
    Atom receivedType = 0;
    size_t clipboardCap = CLIPBOARD_CAP;
    std::set<unsigned long> unknownKeysyms; // logged once each

    std::thread thread;
    std::atomic<bool> stop{false};
    int wake[2] = {-1, -1};

    X11InputQueue inputs;

    // Under lock.
    bool Usable() const { return display && !lost; }
    Mirror *Find(HWND window) {
        auto it = mirrors.find(reinterpret_cast<uintptr_t>(window));
        return it == mirrors.end() ? nullptr : &it->second;
    }
    Mirror *FindX(::Window xid) {
        for (auto &entry : mirrors) {
            if (entry.second.xid == xid)
                return &entry.second;
        }
        return nullptr;
    }
    void WakeEvents() {
        if (wake[1] >= 0) {
            char byte = 1;
            ssize_t ignored = write(wake[1], &byte, 1);
            (void)ignored;
        }
    }
    // Xlib may have read events while another thread held the lock: the
    // event thread, asleep on the connection, is woken for them.
    void Unlocking() {
        if (Usable() && XQLength(display) > 0)
            WakeEvents();
    }

    void Sync(HWND window, const X11WindowInfo &info);
    void Create(Mirror &m, const X11WindowInfo &info);
    void Remove(HWND window);
    void SetTitle(Mirror &m);
    void SetSizeHints(Mirror &m);
    void SetDecorations(Mirror &m);
    void SetFullScreen(Mirror &m, bool on);
    bool WindowManagerRuns();
    void ReadMonitors();
    void NoteWmState(Mirror &m, bool deleted, std::vector<X11Input> *out);
    ::Cursor MakeCursor(int width, int height, int hotX, int hotY, const uint32_t *argb);
    ::Cursor Blank();
    void ShowCursorOn(Mirror &m);
    void SyncClassCursor(Mirror &m, const X11WindowInfo &info);
    void Paint(Mirror &m);
    void Translate(XEvent &event, bool filtered, std::vector<X11Input> *out);
    void TranslateKey(XEvent &event, Mirror &m, bool filtered, std::vector<X11Input> *out);
    void OpenInputMethod();
    void CreateInputContext(Mirror &m);
    void Serve(const XSelectionRequestEvent &request);
    void Receive(const XSelectionEvent &notify);
    void Disown();
    void EventLoop();
};

namespace {

// Holds the lock; on release wakes the event thread when Xlib queued events.
class Locked {
public:
    explicit Locked(X11BackEnd::State *s) : m_s(s), m_guard(s->lock) {}
    ~Locked() { m_s->Unlocking(); }

private:
    X11BackEnd::State *m_s;
    std::lock_guard<std::mutex> m_guard;
};

void OnConnectionLost(Display *, void *context) {
    // Returning keeps the process alive; the display is not used again.
    static_cast<X11BackEnd::State *>(context)->lost = true;
}

} // namespace

// --- Windows -------------------------------------------------------------------

void X11BackEnd::State::Create(Mirror &m, const X11WindowInfo &info) {
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(display, screen);
    a.border_pixel = 0;
    a.event_mask = EVENT_MASK;
    m.xid = XCreateWindow(display, root, m.x, m.y, static_cast<unsigned>(m.width),
                          static_cast<unsigned>(m.height), 0, depth, InputOutput, visual,
                          CWBackPixel | CWBorderPixel | CWEventMask, &a);
    m.mapped = false;
    m.iconic = false;
    m.parentIsRoot = true;
    Atom protocols[] = {wmDelete};
    XSetWMProtocols(display, m.xid, protocols, 1);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display, m.xid, &hints);
    char name[] = "vx", cls[] = "Vx";
    XClassHint classHint{name, cls};
    XSetClassHint(display, m.xid, &classHint);
    if (Mirror *owner = Find(info.owner)) {
        if (owner->xid)
            XSetTransientForHint(display, m.xid, owner->xid);
    }
    SetDecorations(m);
    m.classKnown = false; // shown by the first synchronisation
    SetSizeHints(m);
    SetTitle(m);
    if (im) {
        CreateInputContext(m);
        if (!m.ic)
            Log("no input context for a window: its keys give the layout's characters alone");
        // The input method may need events of its own from the window.
        long filter = 0;
        if (m.ic && !XGetICValues(m.ic, XNFilterEvents, &filter, nullptr) && (filter & ~EVENT_MASK)) {
            XSetWindowAttributes a{};
            a.event_mask = EVENT_MASK | filter;
            XChangeWindowAttributes(display, m.xid, CWEventMask, &a);
        }
    }
}

void X11BackEnd::State::SetSizeHints(Mirror &m) {
    XSizeHints *hints = XAllocSizeHints();
    if (!hints)
        return;
    // Static gravity: the place asked for is the client area's own, not the
    // decorations'.
    hints->flags = PPosition | PSize | PWinGravity;
    hints->x = m.x;
    hints->y = m.y;
    hints->width = m.width;
    hints->height = m.height;
    hints->win_gravity = StaticGravity;
    if (!(m.style & 0x00040000) && !m.fullScreen) { // WS_THICKFRAME: else the size is fixed
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = m.width;
        hints->min_height = hints->max_height = m.height;
    }
    XSetWMNormalHints(display, m.xid, hints);
    XFree(hints);
}

// Windows without a caption (pop-ups, full screen) come without the window
// manager's decorations.
void X11BackEnd::State::SetDecorations(Mirror &m) {
    if ((m.style & 0x00C00000) != 0x00C00000) { // WS_CAPTION
        long motif[5] = {2, 0, 0, 0, 0};        // decorations: none
        XChangeProperty(display, m.xid, motifHints, motifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(motif), 5);
    } else {
        XDeleteProperty(display, m.xid, motifHints);
    }
}

bool X11BackEnd::State::WindowManagerRuns() {
    // A window manager following the desktop conventions names a window of
    // its own on the root window, which names itself again.
    auto check = [&](::Window on, ::Window *out) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        bool found = XGetWindowProperty(display, on, netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &after, &data) == Success &&
                     type == XA_WINDOW && format == 32 && items == 1 && data;
        if (found)
            *out = static_cast<::Window>(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return found;
    };
    ::Window wm = 0, again = 0;
    return check(root, &wm) && check(wm, &again) && wm == again;
}

// Under a window manager its full-screen state; without one a window the
// display places itself, so that nothing covers it.
void X11BackEnd::State::SetFullScreen(Mirror &m, bool on) {
    m.fullScreen = on;
    if (WindowManagerRuns()) {
        if (m.unmanaged) {
            // A window manager came since: the window is managed again.
            if (m.mapped)
                XUnmapWindow(display, m.xid);
            m.mapped = false;
            XSetWindowAttributes a{};
            a.override_redirect = False;
            XChangeWindowAttributes(display, m.xid, CWOverrideRedirect, &a);
            m.unmanaged = false;
        }
        if (m.mapped) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = m.xid;
            e.xclient.message_type = netWmState;
            e.xclient.format = 32;
            e.xclient.data.l[0] = on ? 1 : 0; // add, remove
            e.xclient.data.l[1] = static_cast<long>(netWmStateFullScreen);
            e.xclient.data.l[3] = 1; // an application's request
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        } else if (on) {
            Atom state[] = {netWmStateFullScreen};
            XChangeProperty(display, m.xid, netWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(state), 1);
        } else {
            XDeleteProperty(display, m.xid, netWmState);
        }
        return;
    }
    if (m.unmanaged == on)
        return;
    // Override-redirect takes effect at the next map.
    if (m.mapped)
        XUnmapWindow(display, m.xid);
    m.mapped = false;
    XSetWindowAttributes a{};
    a.override_redirect = on ? True : False;
    XChangeWindowAttributes(display, m.xid, CWOverrideRedirect, &a);
    m.unmanaged = on;
}

void X11BackEnd::State::SetTitle(Mirror &m) {
    const unsigned char *text = reinterpret_cast<const unsigned char *>(m.title.c_str());
    int length = static_cast<int>(m.title.size());
    XChangeProperty(display, m.xid, netWmName, utf8String, 8, PropModeReplace, text, length);
    XChangeProperty(display, m.xid, XA_WM_NAME, utf8String, 8, PropModeReplace, text, length);
}

void X11BackEnd::State::Remove(HWND window) {
    Mirror *m = Find(window);
    if (!m)
        return;
    if (m->ic && Usable())
        XDestroyIC(m->ic);
    m->ic = nullptr;
    m->preedit.reset();
    if (m->classXCursor && Usable())
        XFreeCursor(display, m->classXCursor);
    m->classXCursor = 0;
    if (confinedTo == m->xid)
        confinedTo = 0; // the grab ends with the window
    if (m->xid && Usable()) {
        XDestroyWindow(display, m->xid);
        XSync(display, False);
    }
    mirrors.erase(reinterpret_cast<uintptr_t>(window));
}

// Under lock: the X window follows the stand-in window.
void X11BackEnd::State::Sync(HWND window, const X11WindowInfo &info) {
    if (!info.exists || !info.mirrored) {
        Remove(window);
        return;
    }
    Mirror &m = mirrors[reinterpret_cast<uintptr_t>(window)];
    m.window = window;
    m.thread = info.thread;
    int x = info.client.left, y = info.client.top;
    int width = info.client.right - info.client.left, height = info.client.bottom - info.client.top;
    // X windows are never empty.
    width = width > 0 ? width : 1;
    height = height > 0 ? height : 1;
    bool placed = x != m.x || y != m.y || width != m.width || height != m.height;
    bool restyled = info.style != m.style;
    m.x = x;
    m.y = y;
    m.width = width;
    m.height = height;
    m.style = info.style;
    if (!m.xid) {
        if (!info.shown && !info.iconic)
            return; // made when first shown
        m.title = info.title;
        m.fullScreen = false;
        m.unmanaged = false;
        Create(m, info);
        if (info.fullScreen)
            SetFullScreen(m, true);
    } else {
        if (restyled)
            SetDecorations(m);
        bool refit = info.fullScreen != m.fullScreen;
        if (refit)
            SetFullScreen(m, info.fullScreen);
        if (placed) {
            m.configSerial = NextRequest(display);
            XMoveResizeWindow(display, m.xid, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
        }
        if (placed || restyled || refit)
            SetSizeHints(m);
        if (info.title != m.title) {
            m.title = info.title;
            SetTitle(m);
        }
    }
    if (info.shown) {
        bool mapping = !m.mapped || m.iconic;
        if (mapping)
            XMapWindow(display, m.xid);
        if (mapping && m.unmanaged) {
            // No window manager stacks or focuses it.
            XRaiseWindow(display, m.xid);
            XSetInputFocus(display, m.xid, RevertToParent, CurrentTime);
        }
        m.mapped = true;
        m.iconic = false;
    } else if (info.iconic) {
        if (!m.mapped)
            XMapWindow(display, m.xid);
        if (!m.iconic)
            XIconifyWindow(display, m.xid, screen);
        m.mapped = true;
        m.iconic = true;
    } else if (m.mapped) {
        XWithdrawWindow(display, m.xid, screen);
        m.mapped = false;
        m.iconic = false;
    }
    SyncClassCursor(m, info);
    // Done when the call returns, for whoever looks at the display next.
    XSync(display, False);
}

void X11BackEnd::State::Paint(Mirror &m) {
    if (!m.xid || !m.mapped || m.picture.empty())
        return;
    XImage *image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char *>(m.picture.data()),
                                 static_cast<unsigned>(m.pictureWidth),
                                 static_cast<unsigned>(m.pictureHeight), 32, m.pictureWidth * 4);
    if (!image) {
        Log("no image of %d x %d for a picture", m.pictureWidth, m.pictureHeight);
        return;
    }
    image->byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
    XPutImage(display, m.xid, gc, image, 0, 0, 0, 0, static_cast<unsigned>(m.pictureWidth),
              static_cast<unsigned>(m.pictureHeight));
    image->data = nullptr; // the picture stays ours
    XDestroyImage(image);
}

// --- Events --------------------------------------------------------------------

// The characters of a key press: through the input method when there is one
// (its composed text arrives as a press of key code 0), else the layout's
// own. Control characters are left to the stand-in, which gives them as the
// system does (Ctrl+Return, Delete).
namespace {

std::u16string PressText(const X11Calls *x, XIC ic, XKeyEvent *key, KeySym *keysym) {
    std::string utf8;
    *keysym = NoSymbol;
    if (ic) {
        char buffer[64];
        Status status = 0;
        int n = x->utf8LookupString(ic, key, buffer, sizeof buffer, keysym, &status);
        if (status == XBufferOverflow && n > 0) {
            std::string big(static_cast<size_t>(n), '\0');
            n = x->utf8LookupString(ic, key, &big[0], n, keysym, &status);
            if (status == XLookupChars || status == XLookupBoth)
                utf8.assign(big.data(), static_cast<size_t>(n > 0 ? n : 0));
        } else if ((status == XLookupChars || status == XLookupBoth) && n > 0) {
            utf8.assign(buffer, static_cast<size_t>(n));
        }
        if (status != XLookupKeySym && status != XLookupBoth)
            *keysym = NoSymbol;
    } else {
        char buffer[32];
        int n = x->lookupString(key, buffer, sizeof buffer, keysym, nullptr);
        // Bytes of the "C" locale: Latin-1; other characters by their keysym.
        char32_t c = n == 1 ? static_cast<unsigned char>(buffer[0]) : X11KeymapChar(*keysym);
        if (c) {
            char16_t units[3];
            X11UserChar16(c, units);
            std::u16string text(units);
            return text;
        }
        return std::u16string();
    }
    return X11UserUtf16(utf8.data(), utf8.size());
}

bool IsControl(const std::u16string &text) {
    return text.size() == 1 && (text[0] < 0x20 || text[0] == 0x7F);
}

} // namespace

void X11BackEnd::State::TranslateKey(XEvent &event, Mirror &m, bool filtered,
                                     std::vector<X11Input> *out) {
    X11Input in{};
    in.window = m.window;
    in.thread = m.thread;
    bool down = event.type == KeyPress;
    std::u16string text;
    KeySym actual = NoSymbol;
    if (down && !filtered)
        text = PressText(x, m.ic, &event.xkey, &actual);
    // Control characters and Ctrl shortcuts are left to the stand-in, which
    // gives them as the system does (Ctrl+Return, Delete, Ctrl+digit).
    bool system = IsControl(text) || (event.xkey.state & ControlMask);
    if (system)
        text.clear();
    auto pushText = [&](size_t from) {
        // One input a character, a surrogate pair kept together.
        for (size_t i = from; i < text.size(); ++i) {
            X11Input t = in;
            t.kind = X11_INPUT_TEXT;
            // Only this character: the copy carries the key's own pair.
            t.text[0] = text[i];
            t.text[1] = 0;
            if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size())
                t.text[1] = text[++i];
            out->push_back(t);
        }
    };
    if (event.xkey.keycode == 0) { // an input method's composed text
        if (down && !(m.preedit && m.preedit->preedit.Commit(text, out)))
            pushText(0);
        return;
    }
    KeySym base = X11KeymapBase(x->lookupKeysym(&event.xkey, 0), x->lookupKeysym(&event.xkey, 1));
    if (actual == NoSymbol) {
        char ignored[16];
        x->lookupString(&event.xkey, ignored, sizeof ignored, &actual, nullptr);
    }
    if (actual == NoSymbol)
        actual = base;
    X11Key key = X11KeymapKey(base, actual);
    // AltGr is Ctrl and right Alt together to the system, so that its
    // characters come as characters, not as Alt shortcuts.
    bool altGr = base == XK_ISO_Level3_Shift || base == XK_Mode_switch;
    if (altGr) {
        key.kind = X11_KEY_VIRTUAL;
        key.vk = 0xA5; // VK_RMENU
    }
    in.down = down;
    switch (key.kind) {
    case X11_KEY_VIRTUAL:
    case X11_KEY_SCAN: {
        if (key.kind == X11_KEY_VIRTUAL) {
            in.kind = X11_INPUT_KEY;
            in.vk = key.vk;
        } else {
            in.kind = X11_INPUT_KEY_SCAN;
            in.scan = key.scan;
            in.extended = key.extended;
        }
        // The press's characters, from the display's layout: none when the
        // input method took it (a dead key, a compose sequence going on).
        size_t rest = 0;
        if (down && !system) {
            in.keyText = true;
            if (!text.empty()) {
                in.text[0] = text[0];
                rest = 1;
                if (text[0] >= 0xD800 && text[0] <= 0xDBFF && text.size() > 1)
                    in.text[rest++] = text[1];
            }
        }
        X11Input control = in;
        control.kind = X11_INPUT_KEY;
        control.vk = 0xA2; // VK_LCONTROL
        control.keyText = false;
        control.text[0] = control.text[1] = 0;
        if (altGr && down)
            out->push_back(control);
        out->push_back(in);
        if (altGr && !down)
            out->push_back(control);
        pushText(rest);
        break;
    }
    case X11_KEY_TEXT:
        if (!down || filtered)
            break;
        if (text.empty()) {
            char16_t units[3];
            X11UserChar16(key.character, units);
            text = units;
        }
        pushText(0);
        break;
    case X11_KEY_NONE:
        if (!down)
            break;
        if (!text.empty()) {
            pushText(0); // a character the key map does not know, as text
        } else if (unknownKeysyms.insert(actual).second) {
            Log("no key for the keysym 0x%lx (keycode %u)", static_cast<unsigned long>(actual),
                event.xkey.keycode);
        }
        break;
    }
}

void X11BackEnd::State::Translate(XEvent &event, bool filtered, std::vector<X11Input> *out) {
    if (event.type == MappingNotify) {
        x->refreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (randr && (event.type == randrEvents + RRScreenChangeNotify || event.type == randrEvents + RRNotify)) {
        XRRUpdateConfiguration(&event);
        ReadMonitors();
        screenChanged = true;
        // One display change a window for a run of notifications.
        for (auto &entry : mirrors) {
            X11Input in{};
            in.kind = X11_INPUT_DISPLAY;
            in.window = entry.second.window;
            in.thread = entry.second.thread;
            in.width = DisplayWidth(display, screen);
            in.height = DisplayHeight(display, screen);
            bool merged = false;
            for (X11Input &earlier : *out) {
                if (earlier.kind == X11_INPUT_DISPLAY && earlier.window == in.window) {
                    earlier = in;
                    merged = true;
                }
            }
            if (!merged)
                out->push_back(in);
        }
        return;
    }
    if (selectionWindow && event.xany.window == selectionWindow) {
        switch (event.type) {
        case SelectionRequest:
            Serve(event.xselectionrequest);
            break;
        case SelectionClear:
            if (event.xselectionclear.selection == clipboard) {
                owning = false; // another program took it
                owned.clear();
            }
            break;
        case SelectionNotify:
            Receive(event.xselection);
            break;
        }
        return;
    }
    Mirror *m = FindX(event.xany.window);
    if (!m) {
        switch (event.type) {
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
        case ClientMessage:
            Log("input (event %d) for the unknown window 0x%lx", event.type, event.xany.window);
            break;
        }
        return;
    }
    X11Input in{};
    in.window = m->window;
    in.thread = m->thread;
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        TranslateKey(event, *m, filtered, out);
        return;
    case ButtonPress:
    case ButtonRelease: {
        bool down = event.type == ButtonPress;
        unsigned button = event.xbutton.button;
        if (button == Button4 || button == Button5) {
            if (down) {
                in.kind = X11_INPUT_WHEEL;
                in.delta = button == Button4 ? 120 : -120;
                out->push_back(in);
            }
            return;
        }
        // Left, middle, right; 8 and 9 are the extra (back and forward) buttons.
        static const int BUTTONS[] = {-1, 0, 1, 2, -1, -1, -1, -1, 3, 4};
        if (button >= sizeof BUTTONS / sizeof BUTTONS[0] || BUTTONS[button] < 0)
            return; // the horizontal wheel and buttons the stand-in has not
        in.kind = X11_INPUT_BUTTON;
        in.button = BUTTONS[button];
        in.down = down;
        in.x = event.xbutton.x;
        in.y = event.xbutton.y;
        if (down) {
            const XButtonEvent &b = event.xbutton;
            in.doubleClick = m->pressButton == in.button && b.time - m->pressTime <= DOUBLE_CLICK_MS &&
                             std::abs(b.x - m->pressX) <= DOUBLE_CLICK_REACH &&
                             std::abs(b.y - m->pressY) <= DOUBLE_CLICK_REACH;
            m->pressButton = in.doubleClick ? -1 : in.button;
            m->pressTime = b.time;
            m->pressX = b.x;
            m->pressY = b.y;
        }
        out->push_back(in);
        return;
    }
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify: {
        if (event.type != MotionNotify && event.xcrossing.mode != NotifyNormal)
            return; // crossings from grabs: the motion that follows tells
        in.kind = X11_INPUT_MOVE;
        in.x = event.type == MotionNotify ? event.xmotion.x : event.xcrossing.x;
        in.y = event.type == MotionNotify ? event.xmotion.y : event.xcrossing.y;
        // Only the latest place of a run of moves matters.
        if (!out->empty() && out->back().kind == X11_INPUT_MOVE && out->back().window == in.window)
            out->back() = in;
        else
            out->push_back(in);
        return;
    }
    case FocusIn:
    case FocusOut: {
        const XFocusChangeEvent &f = event.xfocus;
        if (f.mode == NotifyGrab || f.mode == NotifyUngrab)
            return; // a keyboard grab (e.g. the window manager's switcher)
        if (f.detail == NotifyPointer || f.detail == NotifyPointerRoot || f.detail == NotifyDetailNone)
            return;
        if (event.type == FocusOut && f.detail == NotifyInferior)
            return;
        in.kind = event.type == FocusIn ? X11_INPUT_FOCUS : X11_INPUT_UNFOCUS;
        if (m->ic && event.type == FocusIn) {
            x->setICFocus(m->ic);
        } else if (m->ic) {
            // A composition going on is dropped with the focus.
            if (m->preedit && m->preedit->preedit.Composing()) {
                m->preedit->preedit.Cancel(out);
                if (char *rest = x->utf8ResetIC(m->ic))
                    x->free(rest);
                preeditInputs.clear(); // what the reset drew is gone too
            }
            x->unsetICFocus(m->ic);
        }
        out->push_back(in);
        return;
    }
    case Expose:
        if (event.xexpose.count == 0)
            Paint(*m);
        return;
    case ReparentNotify:
        m->parentIsRoot = event.xreparent.parent == root;
        return;
    case PropertyNotify:
        if (event.xproperty.atom == netWmState)
            NoteWmState(*m, event.xproperty.state == PropertyDelete, out);
        return;
    case ConfigureNotify: {
        const XConfigureEvent &c = event.xconfigure;
        if (c.serial < m->configSerial)
            return; // made stale by our own later request
        int left = c.x, top = c.y;
        if (!c.send_event && !m->parentIsRoot) {
            // Real events of a reparented window are relative to the frame.
            ::Window child;
            if (!x->translateCoordinates(display, m->xid, root, 0, 0, &left, &top, &child))
                return;
        }
        if (left == m->x && top == m->y && c.width == m->width && c.height == m->height)
            return;
        m->x = left;
        m->y = top;
        m->width = c.width;
        m->height = c.height;
        in.kind = X11_INPUT_GEOMETRY;
        in.x = left;
        in.y = top;
        in.width = c.width;
        in.height = c.height;
        out->push_back(in);
        return;
    }
    case ClientMessage:
        if (event.xclient.message_type == wmProtocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == wmDelete) {
            in.kind = X11_INPUT_CLOSE;
            out->push_back(in);
        }
        return;
    }
}

const X11Calls X11_XLIB_CALLS = {
    XRefreshKeyboardMapping, XLookupKeysym, XLookupString, Xutf8LookupString, XTranslateCoordinates,
    XGetWindowProperty,      XFree,         XSetICFocus,   XUnsetICFocus,     Xutf8ResetIC,
};

void X11TranslateEvents(const X11TranslateSetup &setup, const XEvent *events, const bool *filtered, size_t count,
                        std::vector<X11Input> *out) {
    X11BackEnd::State state;
    state.x = setup.calls;
    state.wmProtocols = setup.wmProtocols;
    state.wmDelete = setup.wmDelete;
    state.netWmState = setup.netWmState;
    state.netWmStateMaxVert = setup.netWmStateMaxVert;
    state.netWmStateMaxHorz = setup.netWmStateMaxHorz;
    for (uint32_t i = 0; i < setup.windows; ++i) {
        Mirror &m = state.mirrors[i + 1];
        m.window = reinterpret_cast<HWND>(static_cast<uintptr_t>(i + 1));
        m.thread = 1;
        m.xid = X11_TRANSLATE_FIRST_XID + i;
        m.mapped = true;
        if (setup.inputContexts)
            m.ic = reinterpret_cast<XIC>(static_cast<uintptr_t>(0x1000 + 16 * i));
    }
    std::lock_guard<std::mutex> guard(state.lock);
    for (size_t i = 0; i < count; ++i) {
        XEvent event = events[i];
        state.Translate(event, filtered[i], out);
    }
}

void X11BackEnd::State::EventLoop() {
    int fd;
    {
        std::lock_guard<std::mutex> guard(lock);
        fd = ConnectionNumber(display);
    }
    auto lastCheck = std::chrono::steady_clock::now();
    while (!stop) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        poll(fds, 2, EVENT_WAIT_MS);
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (stop)
            break;
        std::vector<X11Input> batch;
        std::vector<HWND> windows;
        bool check = std::chrono::steady_clock::now() - lastCheck > std::chrono::seconds(1);
        bool resized = false;
        int screenWidth = 0, screenHeight = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            while (!lost && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (lost)
                    break;
                // The input method filters key events (dead keys, compose)
                // and may change the one it takes: the key is kept.
                XEvent original = event;
                bool filtered = im && XFilterEvent(&event, None);
                // The composition the filtering drew comes before the key.
                batch.insert(batch.end(), preeditInputs.begin(), preeditInputs.end());
                preeditInputs.clear();
                bool key = original.type == KeyPress || original.type == KeyRelease;
                if (!filtered || (key && !imServer))
                    Translate(original, filtered, &batch);
            }
            batch.insert(batch.end(), preeditInputs.begin(), preeditInputs.end());
            preeditInputs.clear();
            if (check) {
                for (auto &entry : mirrors)
                    windows.push_back(entry.second.window);
            }
            if (screenChanged && !lost) {
                resized = true;
                screenChanged = false;
                screenWidth = DisplayWidth(display, screen);
                screenHeight = DisplayHeight(display, screen);
            }
        }
        // The stand-in's screen first: the windows' display changes read it.
        if (resized)
            X11UserSetScreenSize(screenWidth, screenHeight);
        std::vector<HWND> woken;
        for (const X11Input &in : batch) {
            inputs.Push(in);
            bool seen = false;
            for (HWND w : woken)
                seen = seen || w == in.window;
            if (!seen)
                woken.push_back(in.window);
        }
        for (HWND w : woken)
            X11UserWake(w);
        if (lost) {
            // The player's display is gone (the X server ended, the session
            // was closed): each window is closed as its window manager's
            // close would, so that the program ends through its own shut-down
            // rather than running on where nobody can see or end it.
            std::vector<HWND> closing;
            {
                std::lock_guard<std::mutex> guard(lock);
                for (auto &entry : mirrors)
                    closing.push_back(entry.second.window);
            }
            // Posted, not queued as input: the back end is let go below, and
            // its input with it.
            for (HWND w : closing)
                PostMessageW(w, WM_CLOSE, 0, 0);
            Log("lost the display; its windows are closed and the program goes on without it (headless)");
            if (UserGetBackEnd() == owner)
                UserSetBackEnd(nullptr);
            break;
        }
        if (check) {
            // Windows whose thread ended are gone without WindowDestroyed.
            lastCheck = std::chrono::steady_clock::now();
            for (HWND w : windows) {
                if (!X11UserWindowInfo(w).exists) {
                    std::lock_guard<std::mutex> guard(lock);
                    Remove(w);
                }
            }
        }
    }
}

// --- Window manager state, monitors, cursor ---------------------------------------

void X11BackEnd::State::NoteWmState(Mirror &m, bool deleted, std::vector<X11Input> *out) {
    if (deleted) { // not read: it may be back by now, and the change between would be lost
        m.maximized = false;
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    bool vertical = false, horizontal = false;
    if (x->getWindowProperty(display, m.xid, netWmState, 0, 64, False, XA_ATOM, &type, &format, &items, &after,
                             &data) == Success &&
        type == XA_ATOM && format == 32 && data) {
        const unsigned long *atoms = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < items; ++i) {
            vertical = vertical || atoms[i] == netWmStateMaxVert;
            horizontal = horizontal || atoms[i] == netWmStateMaxHorz;
        }
    }
    if (data)
        x->free(data);
    bool maximized = vertical && horizontal;
    if (maximized && !m.maximized && !m.fullScreen) {
        X11Input in{};
        in.kind = X11_INPUT_MAXIMIZE;
        in.window = m.window;
        in.thread = m.thread;
        out->push_back(in);
    }
    m.maximized = maximized;
}

namespace {

// The refresh rate of a mode, rounded to whole hertz (0 when unknown).
uint32_t RefreshOf(const XRRModeInfo &mode) {
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan)
        lines *= 2;
    if (mode.modeFlags & RR_Interlace)
        lines /= 2;
    if (!mode.hTotal || lines <= 0)
        return 0;
    return static_cast<uint32_t>(static_cast<double>(mode.dotClock) / (mode.hTotal * lines) + 0.5);
}

const XRRModeInfo *ModeOf(const XRRScreenResources *resources, RRMode id) {
    for (int i = 0; i < resources->nmode; ++i) {
        if (resources->modes[i].id == id)
            return &resources->modes[i];
    }
    return nullptr;
}

} // namespace

void X11BackEnd::State::ReadMonitors() {
    monitors.clear();
    if (randrMonitors) {
        int count = 0;
        XRRMonitorInfo *list = XRRGetMonitors(display, root, True, &count);
        XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
        for (int i = 0; list && i < count; ++i) {
            const XRRMonitorInfo &info = list[i];
            UserMonitor m;
            m.rect = RECT{info.x, info.y, info.x + info.width, info.y + info.height};
            m.primary = info.primary;
            if (char *name = info.name ? XGetAtomName(display, info.name) : nullptr) {
                m.name = name;
                XFree(name);
            }
            for (int o = 0; resources && o < info.noutput; ++o) {
                XRROutputInfo *output = XRRGetOutputInfo(display, resources, info.outputs[o]);
                if (!output)
                    continue;
                for (int k = 0; k < output->nmode; ++k) {
                    if (const XRRModeInfo *mode = ModeOf(resources, output->modes[k]))
                        m.modes.emplace_back(static_cast<int>(mode->width), static_cast<int>(mode->height));
                }
                if (output->crtc && !m.refresh) {
                    if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
                        if (const XRRModeInfo *mode = ModeOf(resources, crtc->mode))
                            m.refresh = RefreshOf(*mode);
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(output);
            }
            monitors.push_back(m);
        }
        if (resources)
            XRRFreeScreenResources(resources);
        if (list)
            XRRFreeMonitors(list);
        std::stable_sort(monitors.begin(), monitors.end(),
                         [](const UserMonitor &a, const UserMonitor &b) { return a.primary && !b.primary; });
    }
    if (monitors.empty()) { // the screen alone
        UserMonitor m;
        m.rect = RECT{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
        m.modes.emplace_back(m.rect.right, m.rect.bottom);
        m.name = "screen";
        monitors.push_back(m);
    }
    monitors[0].primary = true;
    // The desktop's panels, as the window manager tells (its first desktop's).
    RECT panels{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, root, netWorkArea, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && items == 4 && data) {
        const long *v = reinterpret_cast<const long *>(data);
        panels = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                      static_cast<LONG>(v[1] + v[3])};
    }
    if (data)
        XFree(data);
    for (UserMonitor &m : monitors) {
        if (!m.refresh)
            m.refresh = 60; // a display that does not tell
        m.work = m.rect;
        RECT w{m.rect.left > panels.left ? m.rect.left : panels.left, m.rect.top > panels.top ? m.rect.top : panels.top,
               m.rect.right < panels.right ? m.rect.right : panels.right,
               m.rect.bottom < panels.bottom ? m.rect.bottom : panels.bottom};
        if (w.left < w.right && w.top < w.bottom)
            m.work = w;
    }
}

bool X11BackEnd::Monitors(std::vector<UserMonitor> *monitors) {
    Locked locked(m_state);
    if (!m_state->Usable() || m_state->monitors.empty())
        return false;
    *monitors = m_state->monitors;
    return true;
}

::Cursor X11BackEnd::State::MakeCursor(int width, int height, int hotX, int hotY, const uint32_t *argb) {
    ::Cursor made = 0;
    if (width <= 0 || height <= 0)
        return 0;
    if (XcursorImage *x = XcursorImageCreate(width, height)) {
        x->xhot = static_cast<XcursorDim>(hotX < 0 ? 0 : hotX >= width ? width - 1 : hotX);
        x->yhot = static_cast<XcursorDim>(hotY < 0 ? 0 : hotY >= height ? height - 1 : hotY);
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
            x->pixels[i] = argb[i];
        made = XcursorImageLoadCursor(display, x);
        XcursorImageDestroy(x);
    }
    if (!made)
        Log("no X cursor of %d x %d: the pointer keeps the previous one", width, height);
    return made;
}

::Cursor X11BackEnd::State::Blank() {
    if (!blankCursor) {
        // A core cursor of one pixel whose mask is clear.
        Pixmap none = XCreatePixmap(display, root, 1, 1, 1);
        GC clear = XCreateGC(display, none, 0, nullptr);
        XSetForeground(display, clear, 0);
        XFillRectangle(display, none, clear, 0, 0, 1, 1);
        XFreeGC(display, clear);
        XColor black{};
        blankCursor = XCreatePixmapCursor(display, none, none, &black, &black, 0, 0);
        XFreePixmap(display, none);
    }
    return blankCursor;
}

// The cursor set over every window; else the window class's: its picture, the
// display's own pointer for a system cursor, nothing for none.
void X11BackEnd::State::ShowCursorOn(Mirror &m) {
    if (!m.xid)
        return;
    if (cursorSet)
        XDefineCursor(display, m.xid, cursor);
    else if (m.classXCursor)
        XDefineCursor(display, m.xid, m.classXCursor);
    else if (m.classCursor)
        XUndefineCursor(display, m.xid);
    else
        XDefineCursor(display, m.xid, Blank());
}

void X11BackEnd::State::SyncClassCursor(Mirror &m, const X11WindowInfo &info) {
    if (!m.xid || (m.classKnown && info.classCursor == m.classCursor))
        return;
    if (m.classXCursor)
        XFreeCursor(display, m.classXCursor);
    m.classXCursor = 0;
    m.classCursor = info.classCursor;
    m.classKnown = true;
    if (info.classCursorMade &&
        info.classCursorArgb.size() == static_cast<size_t>(info.classCursorWidth) * info.classCursorHeight)
        m.classXCursor = MakeCursor(info.classCursorWidth, info.classCursorHeight, info.classCursorHotX,
                                    info.classCursorHotY, info.classCursorArgb.data());
    ShowCursorOn(m);
}

void X11BackEnd::CursorChanged(const UserCursorImage *image) {
    State *s = m_state;
    Locked locked(s);
    if (!s->Usable())
        return;
    ::Cursor made = 0;
    if (image) {
        if (image->argb.size() != static_cast<size_t>(image->width) * image->height)
            return;
        made = s->MakeCursor(image->width, image->height, image->hotSpotX, image->hotSpotY, image->argb.data());
        if (!made)
            return;
    }
    ::Cursor old = s->cursor;
    s->cursor = made;
    s->cursorSet = made != 0;
    for (auto &entry : s->mirrors)
        s->ShowCursorOn(entry.second);
    if (old)
        XFreeCursor(s->display, old);
    XFlush(s->display);
}

void X11BackEnd::CursorClipped(const RECT *rect) {
    State *s = m_state;
    Locked locked(s);
    if (!s->Usable())
        return;
    Mirror *into = nullptr;
    if (rect) {
        // The window whose client area holds the rectangle.
        for (auto &entry : s->mirrors) {
            Mirror &m = entry.second;
            if (m.xid && m.mapped && !m.iconic && rect->left >= m.x && rect->top >= m.y &&
                rect->right <= m.x + m.width && rect->bottom <= m.y + m.height)
                into = &m;
        }
        if (!into)
            Log("no window holds the cursor's clip (%d, %d)-(%d, %d): the pointer stays free", rect->left,
                rect->top, rect->right, rect->bottom);
    }
    if (!into) {
        if (s->confinedTo)
            XUngrabPointer(s->display, CurrentTime);
        s->confinedTo = 0;
        XFlush(s->display);
        return;
    }
    int result = XGrabPointer(s->display, into->xid, True,
                              ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                                  LeaveWindowMask,
                              GrabModeAsync, GrabModeAsync, into->xid, None, CurrentTime);
    if (result != GrabSuccess) {
        Log("could not confine the pointer to the window (grab answer %d)", result);
        s->confinedTo = 0;
    } else {
        s->confinedTo = into->xid;
    }
    XFlush(s->display);
}

// --- Input method ----------------------------------------------------------------

namespace {

PreeditLink *LinkOf(XPointer clientData) {
    return reinterpret_cast<PreeditLink *>(clientData);
}

// The input method's callbacks run inside Xlib calls made under the back
// end's lock.
Bool OnPreeditStart(XIC, XPointer clientData, XPointer) {
    LinkOf(clientData)->preedit.Start();
    return -1; // no limit to its length
}

// (Xlib declares these callbacks with the input method, and passes the
// input context.)
void OnPreeditDraw(XIM, XPointer clientData, XPointer callData) {
    PreeditLink *link = LinkOf(clientData);
    link->preedit.Draw(reinterpret_cast<XIMPreeditDrawCallbackStruct *>(callData), &link->state->preeditInputs);
}

void OnPreeditCaret(XIM, XPointer clientData, XPointer callData) {
    PreeditLink *link = LinkOf(clientData);
    link->preedit.Caret(reinterpret_cast<XIMPreeditCaretCallbackStruct *>(callData), &link->state->preeditInputs);
}

void OnPreeditDone(XIM, XPointer clientData, XPointer) {
    PreeditLink *link = LinkOf(clientData);
    link->preedit.Done(&link->state->preeditInputs);
}

} // namespace

void X11BackEnd::State::CreateInputContext(Mirror &m) {
    if (imCallbacks) {
        m.preedit.reset(new PreeditLink{this, X11Preedit(m.window, m.thread)});
        XPointer link = reinterpret_cast<XPointer>(m.preedit.get());
        XICCallback start{link, OnPreeditStart};
        XIMCallback draw{link, OnPreeditDraw}, caret{link, OnPreeditCaret}, done{link, OnPreeditDone};
        XVaNestedList preedit = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDrawCallback, &draw,
                                                    XNPreeditCaretCallback, &caret, XNPreeditDoneCallback, &done,
                                                    nullptr);
        if (preedit) {
            m.ic = XCreateIC(im, XNInputStyle, XIMPreeditCallbacks | XIMStatusNothing, XNClientWindow, m.xid,
                             XNFocusWindow, m.xid, XNPreeditAttributes, preedit, nullptr);
            XFree(preedit);
        }
        if (m.ic)
            return;
        m.preedit.reset();
        Log("the input method draws no composition for a window: it shows its own");
    }
    m.ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, m.xid, XNFocusWindow,
                     m.xid, nullptr);
}

void X11BackEnd::State::OpenInputMethod() {
    // Xlib's input methods work in the locale's character set, and the
    // program keeps the "C" locale: a UTF-8 one is taken while opening (the
    // input method keeps it).
    const char *current = setlocale(LC_CTYPE, nullptr);
    std::string saved = current ? current : "C";
    bool utf8 = saved.find("UTF-8") != std::string::npos || saved.find("utf8") != std::string::npos;
    bool switched = !utf8 && setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    if (XSupportsLocale()) {
        // The user's own input method ($XMODIFIERS), else Xlib's, which
        // knows dead keys and compose sequences.
        const char *modifiers = getenv("XMODIFIERS");
        imServer = modifiers && strstr(modifiers, "@im=") && !strstr(modifiers, "@im=none");
        if (XSetLocaleModifiers(""))
            im = XOpenIM(display, nullptr, nullptr, nullptr);
        if (!im && XSetLocaleModifiers("@im=none")) {
            imServer = false;
            im = XOpenIM(display, nullptr, nullptr, nullptr);
        }
    }
    if (im) {
        XIMStyles *styles = nullptr;
        bool usable = false;
        imCallbacks = false;
        if (!XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) && styles) {
            for (unsigned short i = 0; i < styles->count_styles; ++i) {
                usable = usable || styles->supported_styles[i] == (XIMPreeditNothing | XIMStatusNothing);
                imCallbacks = imCallbacks || styles->supported_styles[i] == (XIMPreeditCallbacks | XIMStatusNothing);
            }
            XFree(styles);
        }
        usable = usable || imCallbacks;
        if (!usable) {
            XCloseIM(im);
            im = nullptr;
        }
    }
    if (switched)
        setlocale(LC_CTYPE, saved.c_str());
    if (!im)
        Log("no input method: keys give the keyboard layout's characters, without dead keys or "
            "compose sequences");
}

// --- Clipboard ---------------------------------------------------------------------

void X11BackEnd::State::Serve(const XSelectionRequestEvent &request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Old programs name no property: the target is the property then.
    Atom property = request.property ? request.property : request.target;
    if (request.selection == clipboard && owning) {
        if (request.target == targets) {
            Atom list[] = {targets, utf8String, XA_STRING};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(list), 3);
            reply.property = property;
        } else if (request.target == utf8String) {
            XChangeProperty(display, request.requestor, property, utf8String, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(owned.data()),
                            static_cast<int>(owned.size()));
            reply.property = property;
        } else if (request.target == XA_STRING) {
            // Latin-1: other characters become '?'.
            std::u16string text = X11UserUtf16(owned.data(), owned.size());
            std::string latin1;
            for (size_t i = 0; i < text.size(); ++i) {
                char16_t c = text[i];
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
                    ++i;
                latin1 += c <= 0xFF ? static_cast<char>(c) : '?';
            }
            XChangeProperty(display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(latin1.data()),
                            static_cast<int>(latin1.size()));
            reply.property = property;
        }
    }
    XEvent event;
    event.xselection = reply;
    XSendEvent(display, request.requestor, False, NoEventMask, &event);
    XFlush(display);
}

void X11BackEnd::State::Receive(const XSelectionEvent &notify) {
    if (!awaiting)
        return;
    if (notify.property == None) {
        answer = refused = true;
        answered.notify_all();
        return;
    }
    if (notify.property != awaiting) { // the late answer to an earlier request
        XDeleteProperty(display, selectionWindow, notify.property);
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    received.clear();
    refused = true;
    if (XGetWindowProperty(display, selectionWindow, awaiting, 0,
                           static_cast<long>(clipboardCap / 4 + 1), False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success) {
        if (type == incr) {
            Log("the clipboard's owner hands its text over in pieces (over %zu bytes): not read",
                clipboardCap);
        } else if (format != 8) {
            Log("the clipboard's owner gave text of %d-bit items: not read", format);
        } else if (after || items > clipboardCap) {
            Log("the clipboard's text is over %zu bytes: not read", clipboardCap);
        } else if (data) {
            received.assign(reinterpret_cast<char *>(data), items);
            receivedType = type;
            refused = false;
        }
        if (data)
            XFree(data);
    }
    XDeleteProperty(display, selectionWindow, awaiting);
    XFlush(display);
    answer = true;
    answered.notify_all();
}

void X11BackEnd::State::Disown() {
    if (owning && XGetSelectionOwner(display, clipboard) == selectionWindow)
        XSetSelectionOwner(display, clipboard, None, CurrentTime);
    XSync(display, False); // done for whoever looks next
    owning = false;
    owned.clear();
}

void X11BackEnd::ClipboardOffer(const char16_t *text, size_t length) {
    std::string utf8 = X11UserUtf8(text, length);
    State *s = m_state;
    Locked locked(s);
    if (!s->Usable())
        return;
    if (!length) {
        s->Disown();
        return;
    }
    if (utf8.size() > s->clipboardCap) {
        Log("the clipboard's text of %zu bytes is over the display's %zu: other programs do not "
            "see it",
            utf8.size(), s->clipboardCap);
        s->Disown();
        return;
    }
    s->owned.swap(utf8);
    XSetSelectionOwner(s->display, s->clipboard, s->selectionWindow, CurrentTime);
    s->owning = XGetSelectionOwner(s->display, s->clipboard) == s->selectionWindow;
    if (!s->owning) {
        s->owned.clear();
        Log("could not take the display's clipboard");
    }
}

bool X11BackEnd::ClipboardHasOther() {
    State *s = m_state;
    Locked locked(s);
    if (!s->Usable())
        return false;
    ::Window owner = XGetSelectionOwner(s->display, s->clipboard);
    return owner != None && owner != s->selectionWindow;
}

bool X11BackEnd::ClipboardFetch(std::u16string *text) {
    State *s = m_state;
    std::unique_lock<std::mutex> guard(s->lock);
    if (!s->Usable())
        return false;
    ::Window owner = XGetSelectionOwner(s->display, s->clipboard);
    if (owner == None || owner == s->selectionWindow) {
        s->Unlocking();
        return false; // the stand-in's own clipboard holds
    }
    text->clear();
    for (Atom target : {s->utf8String, static_cast<Atom>(XA_STRING)}) {
        s->awaiting = s->properties[s->nextProperty];
        s->nextProperty = (s->nextProperty + 1) % CLIPBOARD_PROPERTIES;
        s->answer = s->refused = false;
        XConvertSelection(s->display, s->clipboard, target, s->awaiting, s->selectionWindow,
                          CurrentTime);
        XFlush(s->display);
        s->WakeEvents();
        // The event thread takes the answer; an owner that never answers
        // costs the wait and no more.
        bool came = s->answered.wait_for(guard, std::chrono::milliseconds(CLIPBOARD_WAIT_MS),
                                         [s] { return s->answer || !s->Usable(); });
        s->awaiting = 0;
        if (!came || !s->answer) {
            if (s->Usable())
                Log("the clipboard's owner (window 0x%lx) did not answer within %d ms", owner,
                    CLIPBOARD_WAIT_MS);
            s->Unlocking();
            return true;
        }
        if (!s->refused) {
            if (s->receivedType == XA_STRING) {
                for (unsigned char c : s->received)
                    *text += static_cast<char16_t>(c);
            } else {
                *text = X11UserUtf16(s->received.data(), s->received.size());
            }
            s->received.clear();
            s->Unlocking();
            return true;
        }
    }
    s->Unlocking();
    return true; // the owner has no text
}

// --- The back end ------------------------------------------------------------------

X11BackEnd::X11BackEnd() : m_state(new State) {
    m_state->owner = this;
}

X11BackEnd::~X11BackEnd() {
    Close();
    delete m_state;
}

bool X11BackEnd::Open(const char *displayName) {
    Close();
    State *s = m_state;
    static std::once_flag s_handlers;
    std::call_once(s_handlers, [] {
        XSetErrorHandler(OnXError);
        XSetIOErrorHandler(OnXIoError);
    });
    const char *shown = displayName ? displayName : getenv("DISPLAY");
    Display *display = XOpenDisplay(displayName);
    if (!display) {
        Log("cannot open the display \"%s\"", shown ? shown : "");
        return false;
    }
    int screen = DefaultScreen(display);
    Visual *visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    int bitsPerPixel = 0, formats = 0;
    if (XPixmapFormatValues *list = XListPixmapFormats(display, &formats)) {
        for (int i = 0; i < formats; ++i) {
            if (list[i].depth == depth)
                bitsPerPixel = list[i].bits_per_pixel;
        }
        XFree(list);
    }
    bool eightBits = visual->red_mask >> ShiftOf(visual->red_mask) == 0xFF &&
                     visual->green_mask >> ShiftOf(visual->green_mask) == 0xFF &&
                     visual->blue_mask >> ShiftOf(visual->blue_mask) == 0xFF;
    if (visual->c_class != TrueColor || (depth != 24 && depth != 32) || bitsPerPixel != 32 ||
        !eightBits) {
        Log("the display \"%s\" has no 24- or 32-bit TrueColor visual (class %d, depth %d, %d bits "
            "a pixel)",
            DisplayString(display), visual->c_class, depth, bitsPerPixel);
        XCloseDisplay(display);
        return false;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log("no pipe for the event thread");
        XCloseDisplay(display);
        return false;
    }
    std::lock_guard<std::mutex> guard(s->lock);
    s->display = display;
    s->lost = false;
    XSetIOErrorExitHandler(display, OnConnectionLost, s);
    s->screen = screen;
    s->root = RootWindow(display, screen);
    s->visual = visual;
    s->depth = depth;
    s->redShift = ShiftOf(visual->red_mask);
    s->greenShift = ShiftOf(visual->green_mask);
    s->blueShift = ShiftOf(visual->blue_mask);
    char names[][24] = {"WM_PROTOCOLS",   "WM_DELETE_WINDOW", "_NET_WM_NAME",   "UTF8_STRING",
                        "_MOTIF_WM_HINTS", "CLIPBOARD",        "TARGETS",        "INCR",
                        "VX_CLIPBOARD_0",  "VX_CLIPBOARD_1",   "VX_CLIPBOARD_2", "VX_CLIPBOARD_3"};
    constexpr int NAMES = sizeof names / sizeof names[0];
    static_assert(NAMES == 8 + CLIPBOARD_PROPERTIES, "a clipboard property each");
    char *namePointers[NAMES];
    for (int i = 0; i < NAMES; ++i)
        namePointers[i] = names[i];
    Atom atoms[NAMES] = {};
    XInternAtoms(display, namePointers, NAMES, False, atoms);
    s->wmProtocols = atoms[0];
    s->wmDelete = atoms[1];
    s->netWmName = atoms[2];
    s->utf8String = atoms[3];
    s->motifHints = atoms[4];
    s->clipboard = atoms[5];
    s->targets = atoms[6];
    s->incr = atoms[7];
    for (int i = 0; i < CLIPBOARD_PROPERTIES; ++i)
        s->properties[i] = atoms[8 + i];
    // Text handed over in one property: within a request's size.
    long requestWords = XExtendedMaxRequestSize(display);
    if (!requestWords)
        requestWords = XMaxRequestSize(display);
    size_t requestBytes = static_cast<size_t>(requestWords) * 4;
    s->clipboardCap = requestBytes > CLIPBOARD_CAP + 1024 ? CLIPBOARD_CAP : requestBytes - 1024;
    s->owning = false;
    s->owned.clear();
    s->awaiting = 0;
    s->selectionWindow = XCreateSimpleWindow(display, s->root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, s->selectionWindow, PropertyChangeMask);
    s->unknownKeysyms.clear();
    char wmNames[][32] = {"_NET_WM_STATE",          "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT",
                          "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WORKAREA",     "_NET_SUPPORTING_WM_CHECK"};
    constexpr int WM_NAMES = sizeof wmNames / sizeof wmNames[0];
    char *wmPointers[WM_NAMES];
    for (int i = 0; i < WM_NAMES; ++i)
        wmPointers[i] = wmNames[i];
    Atom wmAtoms[WM_NAMES] = {};
    XInternAtoms(display, wmPointers, WM_NAMES, False, wmAtoms);
    s->netWmState = wmAtoms[0];
    s->netWmStateFullScreen = wmAtoms[1];
    s->netWmStateMaxVert = wmAtoms[2];
    s->netWmStateMaxHorz = wmAtoms[3];
    s->netWorkArea = wmAtoms[4];
    s->netSupportingWmCheck = wmAtoms[5];
    int randrErrors = 0, randrMajor = 0, randrMinor = 0;
    s->randr = XRRQueryExtension(display, &s->randrEvents, &randrErrors) &&
               XRRQueryVersion(display, &randrMajor, &randrMinor);
    s->randrMonitors = s->randr && (randrMajor > 1 || (randrMajor == 1 && randrMinor >= 5));
    if (s->randr)
        XRRSelectInput(display, s->root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    s->screenChanged = false;
    s->cursor = s->blankCursor = 0;
    s->cursorSet = false;
    s->confinedTo = 0;
    s->ReadMonitors();
    s->OpenInputMethod();
    // Held keys repeat as presses without releases between them.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    s->gc = XCreateGC(display, s->root, 0, nullptr);
    s->wake[0] = wake[0];
    s->wake[1] = wake[1];
    s->stop = false;
    s->thread = std::thread([s] { s->EventLoop(); });
    return true;
}

void X11BackEnd::Close() {
    State *s = m_state;
    s->stop = true;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        s->WakeEvents();
    }
    if (s->thread.joinable())
        s->thread.join();
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->display && !s->lost) {
        for (auto &entry : s->mirrors) {
            if (entry.second.ic)
                XDestroyIC(entry.second.ic);
            if (entry.second.classXCursor)
                XFreeCursor(s->display, entry.second.classXCursor);
            if (entry.second.xid)
                XDestroyWindow(s->display, entry.second.xid);
        }
        if (s->im)
            XCloseIM(s->im);
        if (s->confinedTo)
            XUngrabPointer(s->display, CurrentTime);
        if (s->cursor)
            XFreeCursor(s->display, s->cursor);
        if (s->blankCursor)
            XFreeCursor(s->display, s->blankCursor);
        if (s->selectionWindow)
            XDestroyWindow(s->display, s->selectionWindow);
        if (s->gc)
            XFreeGC(s->display, s->gc);
        XCloseDisplay(s->display);
    } else if (s->display) {
        // Xlib cannot close a connection whose input failed (it would wait on
        // its own reader for ever): only the socket is closed, and the
        // connection's memory is kept, for the rest of the process.
        static auto *s_abandoned = new std::vector<std::pair<Display *, GC>>; // never freed
        close(ConnectionNumber(s->display));
        s_abandoned->emplace_back(s->display, s->gc);
    }
    s->display = nullptr;
    s->gc = nullptr;
    s->im = nullptr;
    s->cursor = s->blankCursor = 0;
    s->confinedTo = 0;
    s->monitors.clear();
    s->preeditInputs.clear();
    s->selectionWindow = 0;
    s->owning = false;
    s->owned.clear();
    s->mirrors.clear();
    for (int &fd : s->wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    s->inputs.Clear();
}

bool X11BackEnd::IsOpen() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->Usable();
}

bool X11BackEnd::ScreenSize(int *width, int *height) const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->Usable())
        return false;
    *width = DisplayWidth(m_state->display, m_state->screen);
    *height = DisplayHeight(m_state->display, m_state->screen);
    return true;
}

unsigned long X11BackEnd::XWindowOf(HWND window) const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    Mirror *m = m_state->Find(window);
    return m ? m->xid : 0;
}

void X11BackEnd::WindowChanged(HWND window) {
    X11WindowInfo info = X11UserWindowInfo(window);
    Locked locked(m_state);
    if (m_state->Usable())
        m_state->Sync(window, info);
}

void X11BackEnd::WindowDestroyed(HWND window) {
    Locked locked(m_state);
    m_state->Remove(window);
}

void X11BackEnd::Present(HWND window, const uint8_t *pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0)
        return;
    State *s = m_state;
    uint32_t redShift, greenShift, blueShift;
    bool known;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        if (!s->Usable())
            return;
        redShift = s->redShift;
        greenShift = s->greenShift;
        blueShift = s->blueShift;
        known = s->Find(window) != nullptr;
    }
    X11WindowInfo info;
    if (!known) {
        info = X11UserWindowInfo(window);
        if (!info.exists || !info.mirrored)
            return;
    }
    std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
    const uint8_t *p = pixels;
    for (uint32_t &pixel : picture) {
        pixel = static_cast<uint32_t>(p[2]) << redShift | static_cast<uint32_t>(p[1]) << greenShift |
                static_cast<uint32_t>(p[0]) << blueShift;
        p += 3;
    }
    Locked locked(s);
    if (!s->Usable())
        return;
    Mirror *m = s->Find(window);
    if (!m && !known) {
        s->Sync(window, info);
        m = s->Find(window);
    }
    if (!m)
        return; // destroyed meanwhile
    m->picture.swap(picture);
    m->pictureWidth = width;
    m->pictureHeight = height;
    s->Paint(*m);
    XFlush(s->display);
}

void X11BackEnd::Pump() {
    m_state->inputs.RunForThisThread();
}
