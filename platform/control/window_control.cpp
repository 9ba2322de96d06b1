// Test controls of the window-system stand-in.
#include "platform/control/window_control.h"

#include "platform/control/platform_control.h"
#include "platform/win32/user32_internal.h"

#include <cstdio>
#include <cstring>

using namespace user;

namespace {

// The physical keyboard and mouse as injected (under g_lock).
bool s_down[256];
// Lock state of Caps Lock, Num Lock and Scroll Lock, flipped by a fresh press in KeyEvent.
// WindowControlKeyScan reads the Num Lock entry to choose between digits and navigation keys.
bool s_toggled[256];

// Builds the button and modifier bits of a mouse message from the injected state, so callers must
// update that state first. Shift and Ctrl are read from their generic entries, which KeyEvent
// keeps set while either side is down.
WPARAM MouseKeys() {
    WPARAM mk = 0;
    if (s_down[VK_LBUTTON])
        mk |= MK_LBUTTON;
    if (s_down[VK_RBUTTON])
        mk |= MK_RBUTTON;
    if (s_down[VK_MBUTTON])
        mk |= MK_MBUTTON;
    if (s_down[VK_XBUTTON1])
        mk |= MK_XBUTTON1;
    if (s_down[VK_XBUTTON2])
        mk |= MK_XBUTTON2;
    if (s_down[VK_SHIFT])
        mk |= MK_SHIFT;
    if (s_down[VK_CONTROL])
        mk |= MK_CONTROL;
    return mk;
}

// Changes the local array and the platform's key state together; writing only one would let
// messages and key queries disagree.
void SetPhysical(int vk, bool down) {
    s_down[vk] = down;
    PlatformKeySet(vk, down);
}

// Under g_lock: the window that gets keys, with its queue.
Queue *KeyTarget(HWND *target) {
    // The focus window comes first, the active window only when nothing has the focus. No window
    // means no target, and the caller drops the event.
    uint32_t h = g_focus ? g_focus : g_active;
    Window *w = FindHandle(h);
    if (!w)
        return nullptr;
    *target = ToHwnd(h);
    return QueueOf(w->thread);
}

// Turns one physical key change into key state and a posted message. The sided key and its generic
// key are both updated, then the message kind and lParam bits are worked out from the state before
// and after. It takes g_lock itself, so callers must have released it.
void KeyEvent(int vk, unsigned scan, bool extended, bool down, const char16_t *text) {
    std::lock_guard<std::mutex> guard(g_lock);
    bool wasDown = s_down[vk];
    // Auto-repeat sends further presses while the key is down; testing wasDown keeps them from
    // flipping the lock again.
    if (down && !wasDown && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL))
        s_toggled[vk] = !s_toggled[vk];
    // The generic key for messages; both sides for the key state.
    int generic = vk, side = 0;
    if (vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT) {
        generic = VK_SHIFT;
        // The two Shift keys differ by scan code, while right Ctrl and right Alt share the left
        // one's code and differ by the extended flag.
        side = scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    } else if (vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL) {
        generic = VK_CONTROL;
        side = extended ? VK_RCONTROL : VK_LCONTROL;
    } else if (vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU) {
        generic = VK_MENU;
        side = extended ? VK_RMENU : VK_LMENU;
    }
    // Both reads must precede SetPhysical below, which overwrites the state they look at.
    bool altBefore = s_down[VK_MENU];
    bool repeat = down && (side ? s_down[side] : s_down[generic]);
    if (side) {
        SetPhysical(side, down);
        int left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        int right = generic == VK_SHIFT ? VK_RSHIFT : generic == VK_CONTROL ? VK_RCONTROL : VK_RMENU;
        // The generic key stays down until both sides are up: releasing left Shift while right
        // Shift is held leaves VK_SHIFT down.
        SetPhysical(generic, s_down[left] || s_down[right]);
    } else {
        SetPhysical(generic, down);
    }
    // Releasing Alt has already cleared its state here, so the earlier value is used and the
    // release still counts as a system key.
    bool alt = down ? s_down[VK_MENU] : altBefore;
    // Alt together with Ctrl gives ordinary key messages, and F10 is a system key even without
    // Alt.
    bool system = (alt && !s_down[VK_CONTROL]) || generic == VK_F10;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Repeat count 1 in the low word and the scan code in bits 16 to 23: scan 0x1D gives
    // 0x001D0001.
    LPARAM lParam = 1 | static_cast<LPARAM>((scan & 0xFF) << 16);
    if (extended)
        lParam |= 1 << 24;
    // Bit 29 says that Alt is held, so a plain F10 is sent as a system key without it.
    if (system && alt)
        lParam |= 1 << 29;
    // Bit 30 is the previous key state, set for repeats and for every release.
    if (repeat || !down)
        lParam |= 1 << 30;
    if (!down)
        lParam |= static_cast<LPARAM>(1u << 31);
    HWND target;
    if (Queue *q = KeyTarget(&target)) {
        if (down && text) {
            KeyText k{target, static_cast<WPARAM>(generic), lParam, {}};
            // Stops one unit short of the array; the zero-initialised last unit stays as
            // terminator and longer text is cut.
            for (size_t i = 0; i + 1 < sizeof k.text / sizeof k.text[0] && text[i]; ++i)
                k.text[i] = text[i];
            // Presses nobody translated are forgotten after a while.
            if (q->keyTexts.size() >= KEY_TEXTS_KEPT)
                q->keyTexts.pop_front();
            q->keyTexts.push_back(k);
        }
        // Posted after the text is stored; both happen under one hold of g_lock, so a reader that
        // takes the lock finds the text along with the message.
        PostLocked(q, target, message, static_cast<WPARAM>(generic), lParam);
    }
}

// Under g_lock: sends WM_MOUSELEAVE when the cursor left the tracked window.
void LeaveCheck(uint32_t under) {
    if (!g_tracking || g_tracking == under)
        return;
    Window *w = FindHandle(g_tracking);
    if (w) {
        if (Queue *q = QueueOf(w->thread))
            PostLocked(q, ToHwnd(w->handle), WM_MOUSELEAVE, 0, 0);
    }
    // Tracking is one-shot: it ends with the first leave, and also when the tracked window no
    // longer exists.
    g_tracking = 0;
}

// Under g_lock: moves the cursor to the window's client point; returns the
// window that gets mouse messages (0: none) with the point in its client
// coordinates.
uint32_t MouseTo(HWND window, int x, int y, int *cx, int *cy) {
    Window *w = FindHandle(FromHwnd(window));
    if (!w)
        return 0;
    RECT client = ClientScreenRect(w);
    // The cursor moves even if the point is outside the client area and no window will get a
    // message.
    g_cursor = POINT{client.left + x, client.top + y};
    // The right and bottom edges are exclusive: in a client area 640 wide, x 639 is inside and 640
    // is not.
    bool inside = x >= 0 && y >= 0 && client.left + x < client.right && client.top + y < client.bottom;
    LeaveCheck(inside ? w->handle : 0);
    // A capturing window gets the mouse wherever the cursor is. The point is then relative to that
    // window, so it can be negative or beyond its size.
    uint32_t target = g_capture ? g_capture : inside ? w->handle : 0;
    Window *t = FindHandle(target);
    if (!t)
        return 0;
    RECT tc = ClientScreenRect(t);
    *cx = g_cursor.x - tc.left;
    *cy = g_cursor.y - tc.top;
    return target;
}

// Must be called under g_lock. Coordinates are packed as 16-bit words, so -5 travels as 0xFFFB and
// the receiver has to sign-extend it.
void MousePost(uint32_t target, UINT message, WPARAM wParam, int x, int y) {
    Window *t = FindHandle(target);
    if (!t)
        return;
    if (Queue *q = QueueOf(t->thread))
        PostLocked(q, ToHwnd(target), message, wParam,
                   MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

} // namespace

void WindowControlReset() {
    PlatformKeysReset();
    CursorReset();
    std::lock_guard<std::mutex> guard(g_lock);
    // Cleared along with PlatformKeysReset above, as SetPhysical keeps the two key states in step.
    memset(s_down, 0, sizeof(s_down));
    memset(s_toggled, 0, sizeof(s_toggled));
    g_currentLayout = nullptr;
    g_screenWidth = SCREEN_DEFAULT_WIDTH;
    g_screenHeight = SCREEN_DEFAULT_HEIGHT;
    g_workAreaInset = RECT{0, 0, 0, 0};
    g_cursor = POINT{SCREEN_DEFAULT_WIDTH / 2, SCREEN_DEFAULT_HEIGHT / 2};
    g_capture = 0;
    g_tracking = 0;
    g_messageBoxes.clear();
    g_messageBoxAnswers.clear();
    g_dialogScript = nullptr;
    g_dialogScriptContext = nullptr;
    g_mediaCenter = false;
    g_currentCursor = nullptr;
}

bool WindowControlReadCursor(HCURSOR cursor, WindowControlCursor *out) {
    std::lock_guard<std::mutex> guard(g_lock);
    // The cursor table is keyed by the low 32 bits of the handle. An unknown handle returns false
    // and leaves `*out` untouched.
    auto it = g_cursors.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cursor)));
    if (it == g_cursors.end())
        return false;
    const Cursor &c = it->second;
    out->icon = c.icon;
    out->hotSpotX = c.hotSpot.x;
    out->hotSpotY = c.hotSpot.y;
    out->width = c.width;
    out->height = c.height;
    out->andMask = c.andMask;
    out->color = c.color;
    return true;
}

size_t WindowControlCursorCount() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_cursors.size();
}

void WindowControlSetDialogScript(WindowControlDialogScript script, void *context) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Script and context change under one hold of the lock, so a reader that holds it sees a
    // matching pair.
    g_dialogScript = script;
    g_dialogScriptContext = context;
}

void WindowControlClick(HWND button) {
    // Posted, not sent: the call returns before the button has handled the click.
    PostMessageW(button, BM_CLICK, 0, 0);
}

void WindowControlSetMediaCenter(bool mediaCenter) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_mediaCenter = mediaCenter;
}

void WindowControlSetScreenSize(int width, int height) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_screenWidth = width;
    g_screenHeight = height;
}

void WindowControlSetTaskBar(int left, int top, int right, int bottom) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_workAreaInset = RECT{left, top, right, bottom};
}

bool WindowControlSetKeyboardLayout(const char *id) {
    HKL layout = LoadKeyboardLayoutA(id, 0);
    // An id that cannot be loaded leaves the current layout as it was.
    if (!layout)
        return false;
    std::lock_guard<std::mutex> guard(g_lock);
    g_currentLayout = layout;
    return true;
}

void WindowControlKey(int virtualKey, bool down, const char16_t *text) {
    unsigned scan;
    bool extended;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The generic Shift, Ctrl and Alt keys stand for their left-hand versions; keys not named
        // here get scan code and extended flag from the layout.
        if (virtualKey == VK_LSHIFT || virtualKey == VK_SHIFT) {
            scan = 0x2A, extended = false;
        } else if (virtualKey == VK_RSHIFT) {
            scan = 0x36, extended = false;
        } else if (virtualKey == VK_CONTROL || virtualKey == VK_LCONTROL) {
            scan = 0x1D, extended = false;
        } else if (virtualKey == VK_MENU || virtualKey == VK_LMENU) {
            scan = 0x38, extended = false;
        } else {
            UINT s;
            LayoutScanOf(static_cast<UINT>(virtualKey), &s, &extended);
            scan = s;
        }
    }
    // Called after the inner scope has released g_lock, because KeyEvent locks the same std::mutex
    // again.
    KeyEvent(virtualKey, scan, extended, down, text);
}

void WindowControlKeyScan(unsigned scan, bool extended, bool down, const char16_t *text) {
    int vk;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        const Layout *layout = LayoutFind(g_currentLayout);
        if (!layout)
            layout = LayoutFind(LoadKeyboardLayoutA("00000409", 0));
        // The map can give a generic Shift, Ctrl or Alt; KeyEvent then finds the side from the
        // scan code and the extended flag.
        vk = static_cast<int>(LayoutMap(layout, scan & 0x7F, MAPVK_VSC_TO_VK));
        if (extended) {
            // These extended keys share a scan code with a different key or a main-block twin, so
            // the layout's answer is replaced.
            switch (scan) {
            case 0x35: vk = VK_DIVIDE; break;
            case 0x37: vk = VK_SNAPSHOT; break;
            case 0x1C: vk = VK_RETURN; break;
            }
        } else if (scan >= 0x47 && scan <= 0x53 && s_toggled[VK_NUMLOCK] && vk != VK_SUBTRACT &&
                   vk != VK_ADD) {
            static const uint8_t NUMPAD[] = {0x67, 0x68, 0x69, 0, 0x64, 0x65, 0x66,
                                             0,    0x61, 0x62, 0x63, 0x60, 0x6E};
            // Scans 0x47 to 0x53 index the 13 entries from 0 to 12. Extended keys never get here,
            // so the separate arrow block ignores Num Lock.
            vk = NUMPAD[scan - 0x47];
        }
    }
    KeyEvent(vk, scan, extended, down, text);
}

void WindowControlText(const char16_t *text) {
    std::lock_guard<std::mutex> guard(g_lock);
    HWND target;
    Queue *q = KeyTarget(&target);
    if (!q)
        return;
    // One WM_CHAR per UTF-16 unit, so a character outside the basic plane arrives as two messages.
    // No key state changes and no key messages are sent.
    for (; *text; ++text)
        PostLocked(q, target, WM_CHAR, *text, 1);
}

void WindowControlMouseMove(HWND window, int x, int y) {
    std::lock_guard<std::mutex> guard(g_lock);
    int cx, cy;
    if (uint32_t target = MouseTo(window, x, y, &cx, &cy))
        MousePost(target, WM_MOUSEMOVE, MouseKeys(), cx, cy);
}

void WindowControlMouseButton(HWND window, int x, int y, int button, bool down, bool doubleClick) {
    static const int VKS[] = {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    static const UINT DOWNS[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN, WM_XBUTTONDOWN,
                                 WM_XBUTTONDOWN};
    if (button < 0 || button > 4)
        return;
    std::lock_guard<std::mutex> guard(g_lock);
    // Comes before MouseKeys, so a press carries its own button bit and a release does not. The
    // state changes even if no window gets the message.
    SetPhysical(VKS[button], down);
    int cx, cy;
    uint32_t target = MouseTo(window, x, y, &cx, &cy);
    if (!target)
        return;
    // Up and double-click follow the down message by 1 and 2: 0x201 for the left button gives
    // 0x202 and 0x203.
    UINT message = DOWNS[button] + (down ? (doubleClick ? 2 : 0) : 1);
    WPARAM wParam = MouseKeys();
    // Both X buttons share their messages, so the high word of wParam tells which one it was.
    if (button >= 3)
        wParam |= static_cast<WPARAM>(button == 3 ? XBUTTON1 : XBUTTON2) << 16;
    MousePost(target, message, wParam, cx, cy);
}

void WindowControlMouseWheel(int delta) {
    std::lock_guard<std::mutex> guard(g_lock);
    HWND target;
    Queue *q = KeyTarget(&target);
    if (!q)
        return;
    // The signed delta goes into the high word as 16 bits: -120 becomes 0xFF88.
    WPARAM wParam = MouseKeys() | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
    // Unlike the other mouse messages, the wheel goes to the window that gets keys and carries
    // screen coordinates.
    PostLocked(q, target, WM_MOUSEWHEEL, wParam,
               MAKELPARAM(static_cast<WORD>(g_cursor.x), static_cast<WORD>(g_cursor.y)));
}

void WindowControlAppActive(bool active) {
    static uint32_t s_lastActive;
    uint32_t target = 0;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!active) {
            s_lastActive = g_active;
        } else {
            // The window remembered at deactivation may have been destroyed since; the front of
            // the z-order takes its place. With no window left the target stays 0.
            target = FindHandle(s_lastActive) ? s_lastActive : 0;
            if (!target && !g_zOrder.empty())
                target = g_zOrder.front();
        }
    }
    // Only the choice of the target is made under g_lock; it is released before this call.
    Activate(target);
}

std::vector<WindowControlMessageBox> WindowControlMessageBoxes() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<WindowControlMessageBox> result;
    for (const MessageBoxRecord &r : g_messageBoxes)
        result.push_back(WindowControlMessageBox{ToHwnd(r.owner), r.text, r.caption, r.type});
    return result;
}

void WindowControlMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_messageBoxAnswers.push_back(answer);
}

bool WindowControlReadPixels(HWND window, std::vector<uint8_t> *rgb, int *width, int *height) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = FindHandle(FromHwnd(window));
    if (!w)
        return false;
    *width = w->surfaceWidth;
    *height = w->surfaceHeight;
    rgb->resize(w->surface.size());
    // The surface stores three bytes per pixel in blue, green, red order; the outer two are
    // swapped, so 10, 20, 30 becomes 30, 20, 10.
    for (size_t i = 0; i + 2 < w->surface.size(); i += 3) {
        (*rgb)[i] = w->surface[i + 2];
        (*rgb)[i + 1] = w->surface[i + 1];
        (*rgb)[i + 2] = w->surface[i];
    }
    return true;
}

bool WindowControlWritePpm(HWND window, const char *path) {
    std::vector<uint8_t> rgb;
    int width, height;
    if (!WindowControlReadPixels(window, &rgb, &width, &height))
        return false;
    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
    fprintf(file, "P6\n%d %d\n255\n", width, height);
    bool ok = fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    // fclose stands first so that the file is closed even after a short write, and its own failure
    // to flush counts as well.
    return fclose(file) == 0 && ok;
}
