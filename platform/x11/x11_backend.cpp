// The X11 display back end: X windows for the stand-in's windows, pictures,
// and the event thread that turns X events into input.
#include "platform/x11/x11_backend.h"

#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_user.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Xlib last: its macros (None, Bool, True, KeyPress...) would reach the
// stand-in's declarations otherwise.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

constexpr long EVENT_MASK = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                            FocusChangeMask | ExposureMask | StructureNotifyMask;

// How long the event thread sleeps at most: it also looks for windows that
// ended without being destroyed (their thread ended).
constexpr int EVENT_WAIT_MS = 250;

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
    std::string title;
    // The last picture, in the visual's pixel format.
    std::vector<uint32_t> picture;
    int pictureWidth = 0, pictureHeight = 0;
};

} // namespace

struct X11BackEnd::State {
    X11BackEnd *owner = nullptr;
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
    std::map<uintptr_t, Mirror> mirrors;
    std::atomic<bool> lost{false};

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
    void Paint(Mirror &m);
    void Translate(XEvent &event, std::vector<X11Input> *out);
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
    // Windows without a caption (pop-ups, full screen) come without the
    // window manager's decorations.
    if ((info.style & 0x00C00000) != 0x00C00000) { // WS_CAPTION
        long motif[5] = {2, 0, 0, 0, 0};           // decorations: none
        XChangeProperty(display, m.xid, motifHints, motifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(motif), 5);
    }
    SetSizeHints(m);
    SetTitle(m);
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
    if (!(m.style & 0x00040000)) { // WS_THICKFRAME: else the size is fixed
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = m.width;
        hints->min_height = hints->max_height = m.height;
    }
    XSetWMNormalHints(display, m.xid, hints);
    XFree(hints);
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
        Create(m, info);
    } else {
        if (placed) {
            m.configSerial = NextRequest(display);
            XMoveResizeWindow(display, m.xid, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
        }
        if (placed || restyled)
            SetSizeHints(m);
        if (info.title != m.title) {
            m.title = info.title;
            SetTitle(m);
        }
    }
    if (info.shown) {
        if (!m.mapped || m.iconic)
            XMapWindow(display, m.xid);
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

void X11BackEnd::State::Translate(XEvent &event, std::vector<X11Input> *out) {
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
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
    case KeyRelease: {
        bool down = event.type == KeyPress;
        KeySym base = XLookupKeysym(&event.xkey, 0);
        KeySym actual = NoSymbol;
        char text[16];
        XLookupString(&event.xkey, text, sizeof text, &actual, nullptr);
        if (actual == NoSymbol)
            actual = base;
        X11Key key = X11KeymapKey(base, actual);
        switch (key.kind) {
        case X11_KEY_VIRTUAL:
            in.kind = X11_INPUT_KEY;
            in.vk = key.vk;
            in.down = down;
            out->push_back(in);
            break;
        case X11_KEY_SCAN:
            in.kind = X11_INPUT_KEY_SCAN;
            in.scan = key.scan;
            in.extended = key.extended;
            in.down = down;
            out->push_back(in);
            break;
        case X11_KEY_TEXT:
            if (!down)
                break;
            in.kind = X11_INPUT_TEXT;
            if (key.character >= 0x10000) {
                char32_t c = key.character - 0x10000;
                in.text[0] = static_cast<char16_t>(0xD800 + (c >> 10));
                in.text[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            } else {
                in.text[0] = static_cast<char16_t>(key.character);
            }
            out->push_back(in);
            break;
        case X11_KEY_NONE:
            if (down)
                Log("no key for the keysym 0x%lx (keycode %u)", static_cast<unsigned long>(actual),
                    event.xkey.keycode);
            break;
        }
        return;
    }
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
    case ConfigureNotify: {
        const XConfigureEvent &c = event.xconfigure;
        if (c.serial < m->configSerial)
            return; // made stale by our own later request
        int x = c.x, y = c.y;
        if (!c.send_event && !m->parentIsRoot) {
            // Real events of a reparented window are relative to the frame.
            ::Window child;
            if (!XTranslateCoordinates(display, m->xid, root, 0, 0, &x, &y, &child))
                return;
        }
        if (x == m->x && y == m->y && c.width == m->width && c.height == m->height)
            return;
        m->x = x;
        m->y = y;
        m->width = c.width;
        m->height = c.height;
        in.kind = X11_INPUT_GEOMETRY;
        in.x = x;
        in.y = y;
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
        {
            std::lock_guard<std::mutex> guard(lock);
            while (!lost && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (!lost)
                    Translate(event, &batch);
            }
            if (check) {
                for (auto &entry : mirrors)
                    windows.push_back(entry.second.window);
            }
        }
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
            Log("lost the display; going on without it (headless)");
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
    char names[][24] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",
                        "_MOTIF_WM_HINTS"};
    char *namePointers[] = {names[0], names[1], names[2], names[3], names[4]};
    Atom atoms[5] = {};
    XInternAtoms(display, namePointers, 5, False, atoms);
    s->wmProtocols = atoms[0];
    s->wmDelete = atoms[1];
    s->netWmName = atoms[2];
    s->utf8String = atoms[3];
    s->motifHints = atoms[4];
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
            if (entry.second.xid)
                XDestroyWindow(s->display, entry.second.xid);
        }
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
