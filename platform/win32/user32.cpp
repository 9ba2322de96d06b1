// Windows, classes, geometry, text, focus and activation of the window-system
// stand-in.
#include "platform/win32/user32.h"

#include "platform/control/platform_control.h"
#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"
#include "platform/win32/user32_backend.h"
#include "platform/win32/user32_internal.h"
#include "platform/win32/user32_remote.h"

#include <atomic>
#include <unistd.h>

namespace user {

// Keeps the process's windows, classes and cursors in tables and answers the windowing calls from
// them. A call typically finds its window by handle under g_lock, changes or copies state,
// releases the lock and only then sends messages or tells the back end, because window procedures
// call back into these functions and the mutex is not recursive. After a send, a window must be
// looked up again, as its handler may have destroyed it. Several queries and commands first ask
// whether the handle belongs to another process and are then passed to the Remote functions.
std::mutex g_lock;
// Owns the Window objects; DestroyWindow erases and deletes them. Handles only grow, so walking
// the map visits windows in creation order, and GetWindow relies on that for children.
std::map<uint32_t, Window *> g_windows;
// Front to back, top-level windows only: children and message-only windows are not entered. Each
// handle here must also be in g_windows, since ZOrderToTop uses the looked-up window without a
// null check.
std::vector<uint32_t> g_zOrder;
bool g_mediaCenter;
int g_screenWidth = SCREEN_DEFAULT_WIDTH;
// Distances from the four screen edges, not a rectangle: right and bottom are subtracted from the
// screen size.
RECT g_workAreaInset{0, 0, 0, 0};
int g_screenHeight = SCREEN_DEFAULT_HEIGHT;
POINT g_cursor{SCREEN_DEFAULT_WIDTH / 2, SCREEN_DEFAULT_HEIGHT / 2};
// This and the three below hold handles, not pointers, with 0 for none. DestroyWindow clears the
// tracking, focus and active entries that name the dying window.
uint32_t g_capture;
uint32_t g_tracking;
uint32_t g_focus;
uint32_t g_active;

namespace {

std::vector<Class *> s_classes;
// Classes live until the process ends.
struct ClassesFree {
    // Declared after s_classes and so destroyed before it, which means the vector still exists
    // when this runs.
    ~ClassesFree() {
        for (Class *c : s_classes)
            delete c;
        s_classes.clear();
    }
} s_classesFree;
// Goes up by 4 for each window and starts above 0x00010000, the value GetDesktopWindow returns, so
// no window gets the desktop's handle.
uint32_t s_nextHandle = 0x00010010;
// ClassesInit runs before the first registration and takes 0xC000 to 0xC002 for the three
// controls. The first class registered by name therefore gets 0xC003.
ATOM s_nextAtom = 0xC000;

// Null gives an empty string. The converted length includes the terminator, which the last resize
// drops.
std::u16string Widen(LPCSTR text) {
    std::u16string result;
    if (!text)
        return result;
    int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (chars <= 0)
        return result;
    result.resize(chars);
    MultiByteToWideChar(CP_ACP, 0, text, -1, result.data(), chars);
    result.resize(chars - 1);
    return result;
}

// A class argument below 0x10000 is an atom in pointer form. Null passes too and becomes atom 0,
// which the lookups read as no atom.
bool IsAtom(const void *name) {
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

// Folds ASCII letters only; other letters must match exactly in class names.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool SameName(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

// Under g_lock.
Class *ClassFind(const std::u16string &name, ATOM atom) {
    for (Class *c : s_classes) {
        // A nonzero atom decides alone and the name is not looked at. Without one the names are
        // compared regardless of ASCII case.
        if (atom ? c->atom == atom : SameName(c->name, name))
            return c;
    }
    return nullptr;
}

// Declared ahead because ClassesInit needs its address; the body stands near the end, in the same
// unnamed namespace.
LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The built-in control classes exist from the start.
void ClassesInit() {
    // Runs under g_lock from both ClassRegister and Create, so the built-in classes exist
    // whichever comes first. A filled list means the work is done.
    if (!s_classes.empty())
        return;
    for (const char16_t *name : {u"Button", u"Edit", u"Static"}) {
        Class *c = new Class;
        c->name = name;
        c->proc = ControlProc;
        c->atom = s_nextAtom++;
        s_classes.push_back(c);
    }
    Class *dialog = new Class;
    dialog->name = u"#32770";
    dialog->proc = DialogWindowProc;
    dialog->atom = 0x8002; // the dialog class's own atom, as on Windows
    s_classes.push_back(dialog);
}

ATOM ClassRegister(const std::u16string &name, ATOM nameAtom, WNDPROC proc, UINT style,
                   HINSTANCE instance, HICON icon, HCURSOR cursor) {
    std::lock_guard<std::mutex> guard(g_lock);
    ClassesInit();
    if (!proc || (name.empty() && !nameAtom)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Since the built-in classes are already in the list, an attempt to register "button" is
    // refused here as a duplicate of "Button".
    if (ClassFind(name, nameAtom)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    Class *c = new Class;
    c->name = name;
    c->proc = proc;
    c->style = style;
    c->instance = instance;
    c->icon = icon;
    c->cursor = cursor;
    // A class registered by atom keeps that atom and has an empty name, so it is found by atom.
    // Other classes draw the next free number.
    c->atom = nameAtom ? nameAtom : s_nextAtom++;
    s_classes.push_back(c);
    return c->atom;
}

BOOL ClassUnregister(const std::u16string &name, ATOM atom) {
    std::lock_guard<std::mutex> guard(g_lock);
    Class *c = ClassFind(name, atom);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Windows hold a plain pointer to their class, so deleting it while one of them lives would
    // leave that pointer dangling.
    for (auto &entry : g_windows) {
        if (entry.second->cls == c) {
            SetLastError(ERROR_ACCESS_DENIED); // windows of the class still exist
            return FALSE;
        }
    }
    for (size_t i = 0; i < s_classes.size(); ++i) {
        if (s_classes[i] == c) {
            s_classes.erase(s_classes.begin() + i);
            break;
        }
    }
    delete c;
    return TRUE;
}

// Copies a UTF-16 text into a caller's buffer for the A or W form.
int CopyOutW(const std::u16string &text, LPWSTR dest, int chars) {
    if (!dest || chars <= 0)
        return 0;
    // Leaves room for the terminator, which the returned count does not include.
    int n = static_cast<int>(text.size()) < chars - 1 ? static_cast<int>(text.size()) : chars - 1;
    // With room for 3 and a text of one letter plus a surrogate pair, n starts at 2 and text[1] is
    // the first half of the pair, so n drops to 1.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00)
        --n; // never split a surrogate pair
    for (int i = 0; i < n; ++i)
        dest[i] = text[i];
    dest[n] = 0;
    return n;
}

std::string Narrow(const std::u16string &text) {
    std::string result;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return result;
    result.resize(bytes);
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    result.resize(bytes - 1);
    return result;
}

int CopyOutA(const std::u16string &text, LPSTR dest, int chars) {
    if (!dest || chars <= 0)
        return 0;
    std::string narrow = Narrow(text);
    int n = static_cast<int>(narrow.size()) < chars - 1 ? static_cast<int>(narrow.size()) : chars - 1;
    // Looks at the first byte left out. If it is a UTF-8 continuation byte the cut falls inside a
    // character, and n backs up to that character's start. A two-byte character with room for one
    // byte yields an empty string.
    while (n > 0 && n < static_cast<int>(narrow.size()) && (narrow[n] & 0xC0) == 0x80)
        --n; // cut at a character boundary
    narrow.copy(dest, n);
    dest[n] = 0;
    return n;
}

// A handle that is not in the list, such as a child's, is passed over without effect.
void ZOrderRemove(uint32_t handle) {
    for (size_t i = 0; i < g_zOrder.size(); ++i) {
        if (g_zOrder[i] == handle) {
            g_zOrder.erase(g_zOrder.begin() + i);
            return;
        }
    }
}

// Under g_lock: topmost windows stay above the others.
void ZOrderToTop(Window *w) {
    // Taken out first so that a handle is never listed twice. A normal window then goes just
    // behind the topmost ones: with T1 and T2 topmost, raising B in T1, T2, A, B gives T1, T2, B,
    // A.
    ZOrderRemove(w->handle);
    size_t at = 0;
    if (!(w->exStyle & WS_EX_TOPMOST)) {
        while (at < g_zOrder.size() && (FindHandle(g_zOrder[at])->exStyle & WS_EX_TOPMOST))
            ++at;
    }
    g_zOrder.insert(g_zOrder.begin() + at, w->handle);
}

// WM_SIZE with the client size (none for a minimised window, which was told
// SIZE_MINIMIZED) and WM_MOVE with the client area's place.
void SendSizeAndPlace(HWND window, WPARAM kind) {
    LONG left, top, width, height;
    {
        // The geometry is copied out under the lock, and both messages go out after it is
        // released.
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return;
        const RECT client = ClientScreenRect(w);
        left = client.left;
        top = client.top;
        width = client.right - client.left;
        height = client.bottom - client.top;
    }
    if (kind != SIZE_MINIMIZED)
        Send(window, WM_SIZE, kind, MAKELPARAM(width, height));
    Send(window, WM_MOVE, 0, MAKELPARAM(left, top));
}

// Follows parents, not owners, so an owned dialog is its own top level. A null window or a broken
// parent chain gives 0.
uint32_t TopLevelOf(Window *w) {
    while (w && w->parent)
        w = FindHandle(w->parent);
    return w ? w->handle : 0;
}

void SurfaceResize(Window *w) {
    RECT client = ClientScreenRect(w);
    int width = client.right - client.left, height = client.bottom - client.top;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    // An unchanged size keeps the pixels. A new size clears the whole surface to zero at three
    // bytes per pixel, so 640 by 480 takes 921600 bytes.
    if (width == w->surfaceWidth && height == w->surfaceHeight)
        return;
    w->surfaceWidth = width;
    w->surfaceHeight = height;
    w->surface.assign(static_cast<size_t>(width) * height * 3, 0);
}

// Common form of the A and W creation calls. Class and window names are held as UTF-16 for the
// tables, while nameA and classA keep the caller's own pointers for the narrow creation record.
struct CreateArgs {
    DWORD exStyle;
    std::u16string className;
    ATOM classAtom;
    std::u16string name;
    LPCSTR nameA;
    LPCSTR classA;
    bool narrow;
    DWORD style;
    int x, y, width, height;
    HWND parent;
    HMENU menu;
    HINSTANCE instance;
    LPVOID param;
};

// The window enters the tables first, then gets WM_NCCREATE, its text, WM_CREATE, its size and
// place, and last its visibility. Either creation message can refuse it, and any handler may
// destroy it on the way, so the handle is tested again before it is returned.
HWND Create(const CreateArgs &a) {
    Window *w = new Window;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ClassesInit();
        Class *c = ClassFind(a.className, a.classAtom);
        if (!c) {
            delete w;
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window *parent = nullptr;
        bool messageOnly = a.parent == HWND_MESSAGE;
        if (a.parent && !messageOnly) {
            parent = Find(a.parent);
            if (!parent) {
                delete w;
                return nullptr;
            }
        }
        ThisQueue();
        w->handle = s_nextHandle;
        s_nextHandle += 4;
        w->cls = c;
        w->proc = c->proc;
        // Visibility lives in its own flag and is switched on by ShowWindow at the end. With the
        // style bit kept here, the window would look shown before WM_CREATE had run.
        w->style = a.style & ~WS_VISIBLE;
        w->exStyle = a.exStyle;
        w->thread = GetCurrentThreadId();
        w->instance = a.instance;
        w->messageOnly = messageOnly;
        // A child needs both WS_CHILD and a real parent window. For a child the menu argument
        // carries its control id. Without WS_CHILD the given window's top-level ancestor becomes
        // the owner instead.
        bool child = (a.style & WS_CHILD) && parent;
        if (child) {
            w->parent = parent->handle;
            w->id = reinterpret_cast<LONG_PTR>(a.menu);
        } else if (parent) {
            w->owner = TopLevelOf(parent);
        }
        int x = a.x == CW_USEDEFAULT ? 0 : a.x, y = a.y == CW_USEDEFAULT ? 0 : a.y;
        // A default size is half the screen, a default position is 0, and negative sizes become 0.
        int width = a.width == CW_USEDEFAULT ? g_screenWidth / 2 : a.width;
        int height = a.height == CW_USEDEFAULT ? g_screenHeight / 2 : a.height;
        w->rect = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
        // Overlapped windows get their first WM_SIZE and WM_MOVE when ShowWindow first makes them
        // visible. Children and popups get them right after WM_CREATE.
        w->sizeAtShow = !messageOnly && !(a.style & (WS_CHILD | WS_POPUP));
        // From here other calls can find the window, so a later failure has to go through
        // DestroyWindow and not a plain delete.
        g_windows[w->handle] = w;
        if (!child && !messageOnly)
            g_zOrder.push_back(w->handle);
        SurfaceResize(w);
    }
    HWND handle = ToHwnd(w->handle);
    // The record lists its geometry backwards: height, width, y, x. It carries the caller's raw
    // values, CW_USEDEFAULT included, not the ones resolved above.
    CREATESTRUCTA csA{a.param,      a.instance, a.menu,     a.parent,  a.height,
                      a.width,      a.y,        a.x,        static_cast<LONG>(a.style),
                      a.nameA,      a.classA,   a.exStyle};
    CREATESTRUCTW csW{a.param,       a.instance, a.menu,     a.parent,  a.height,
                      a.width,       a.y,        a.x,        static_cast<LONG>(a.style),
                      a.name.c_str(), a.className.c_str(), a.exStyle};
    LPARAM cs = a.narrow ? reinterpret_cast<LPARAM>(&csA) : reinterpret_cast<LPARAM>(&csW);
    // Zero refuses the window. DefWindowProcW answers TRUE, so a procedure that handles this
    // message must return nonzero itself or pass it on.
    if (!Send(handle, WM_NCCREATE, 0, cs)) {
        DestroyWindow(handle);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Looked up afresh because the handler may have destroyed the window. The title is set
        // directly, without a WM_SETTEXT, and is not yet there during WM_NCCREATE.
        if (Window *live = Find(handle))
            live->text = a.name;
    }
    // Only -1 refuses here; zero, the default procedure's answer, lets creation go on.
    if (Send(handle, WM_CREATE, 0, cs) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle))
        return nullptr;
    bool sizeAtShow;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *live = Find(handle);
        if (!live)
            return nullptr; // destroyed meanwhile by another thread
        sizeAtShow = live->sizeAtShow;
    }
    if (!sizeAtShow)
        SendSizeAndPlace(handle, SIZE_RESTORED);
    if (a.style & WS_VISIBLE)
        ShowWindow(handle, SW_SHOW);
    return IsWindow(handle) ? handle : nullptr;
}

// The first visible top-level window of this process other than `except`.
uint32_t NextActivatable(uint32_t except) {
    for (uint32_t h : g_zOrder) {
        Window *w = FindHandle(h);
        // Minimised windows are passed over, and so are those on their way out, which
        // DestroyWindow marks before it looks for a successor.
        if (h != except && w && w->visible && !w->iconic && !w->destroying)
            return h;
    }
    return 0;
}

} // namespace

// Moves activation to `handle` (0: none). Sends without the lock.
HWND Activate(uint32_t handle) {
    uint32_t old;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        old = g_active;
        // Activating the active window again sends nothing, which also ends the recursion when a
        // WM_ACTIVATE handler activates its own window.
        if (old == handle)
            return ToHwnd(old);
        if (handle) {
            Window *w = FindHandle(handle);
            if (!w || w->messageOnly)
                return nullptr;
            ZOrderToTop(w);
            if (w->owner) {
                // Remembered for GetLastActivePopup, which answers with the owned window that was
                // active last.
                if (Window *owner = FindHandle(w->owner))
                    owner->lastPopup = handle;
            }
        }
        // Set before any message goes out, so handlers that ask for the active window already see
        // the new one.
        g_active = handle;
    }
    // WM_ACTIVATEAPP goes out only when the process loses or gains activation as a whole. A switch
    // from one of its windows to another sends just the WM_ACTIVATE pair, the old window first,
    // and then moves the focus.
    if (old && !handle)
        Send(ToHwnd(old), WM_ACTIVATEAPP, FALSE, 0);
    if (old)
        Send(ToHwnd(old), WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(handle));
    if (handle && !old)
        Send(ToHwnd(handle), WM_ACTIVATEAPP, TRUE, 0);
    if (handle) {
        Send(ToHwnd(handle), WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(old));
        SetFocus(ToHwnd(handle));
    } else {
        SetFocus(nullptr);
    }
    return ToHwnd(old);
}

// Leaves the last error alone, unlike Find. The pointer is good only while g_lock is held, since
// DestroyWindow deletes windows under that lock.
Window *FindHandle(uint32_t handle) {
    auto it = g_windows.find(handle);
    return it == g_windows.end() ? nullptr : it->second;
}

// For handles given by a caller: a miss records the error that the public functions then report by
// returning zero.
Window *Find(HWND window) {
    Window *w = FindHandle(FromHwnd(window));
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

void FrameOf(DWORD style, LONG *border, LONG *caption) {
    *border = 0;
    *caption = 0;
    if (style & WS_CHILD) {
        if (style & WS_BORDER)
            *border = 1;
        return;
    }
    if (style & WS_THICKFRAME)
        *border = 4;
    else if (style & (WS_BORDER | WS_DLGFRAME))
        *border = 3;
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so both must be present; a simple bit
    // test would give every bordered window a title bar. A captioned window without a sizing frame
    // has border 3 and caption 20, so 200 by 100 outside leaves 194 by 74 inside.
    if ((style & WS_CAPTION) == WS_CAPTION)
        *caption = 20;
}

// A child's rectangle is relative to its parent's client area, so the origins add up recursively.
// A captioned parent at 100,100 has its client area at 103,123, and a borderless child at 10,10
// then lands at 113,133. A frame larger than the window gives an empty area, not a negative one.
RECT ClientScreenRect(const Window *w) {
    LONG border, caption;
    FrameOf(w->style, &border, &caption);
    RECT r{w->rect.left + border, w->rect.top + border + caption, w->rect.right - border,
           w->rect.bottom - border};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    if (w->parent) {
        if (Window *parent = FindHandle(w->parent)) {
            RECT origin = ClientScreenRect(parent);
            r.left += origin.left;
            r.right += origin.left;
            r.top += origin.top;
            r.bottom += origin.top;
        }
    }
    return r;
}

} // namespace user

using namespace user;

namespace {
// Atomic so that it can be read without g_lock. Readers load it once into a local, so the null
// test and the call use the same pointer.
std::atomic<UserBackEnd *> s_backEnd{nullptr};

// Its callers here have released g_lock by this point, which leaves the back end free to query the
// window.
void Changed(HWND window) {
    if (UserBackEnd *backEnd = s_backEnd.load())
        backEnd->WindowChanged(window);
}
} // namespace

// The back end is not owned: replacing one neither deletes nor notifies it.
void UserSetBackEnd(UserBackEnd *backEnd) {
    s_backEnd = backEnd;
}

UserBackEnd *UserGetBackEnd() {
    return s_backEnd;
}

bool UserBackEndShown() {
    UserBackEnd *backEnd = s_backEnd;
    return backEnd && backEnd->Shown();
}

// --- Classes -----------------------------------------------------------------

namespace {
// Gives either an atom with an empty name or a name with atom 0. A null name comes out as neither,
// and ClassRegister rejects that.
std::u16string ClassNameA(LPCSTR name, ATOM *atom) {
    *atom = 0;
    if (IsAtom(name)) {
        *atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        return {};
    }
    return Widen(name);
}
std::u16string ClassNameW(LPCWSTR name, ATOM *atom) {
    *atom = 0;
    if (IsAtom(name)) {
        *atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        return {};
    }
    return name ? std::u16string(name) : std::u16string();
}
} // namespace

ATOM RegisterClassA(const WNDCLASSA *wc) {
    ATOM atom;
    std::u16string name = ClassNameA(wc->lpszClassName, &atom);
    // The A and W forms differ only in how the name is read. Of the record, only the name,
    // procedure, style, instance, icon and cursor are used.
    return ClassRegister(name, atom, wc->lpfnWndProc, wc->style, wc->hInstance, wc->hIcon,
                         wc->hCursor);
}

ATOM RegisterClassW(const WNDCLASSW *wc) {
    ATOM atom;
    std::u16string name = ClassNameW(wc->lpszClassName, &atom);
    return ClassRegister(name, atom, wc->lpfnWndProc, wc->style, wc->hInstance, wc->hIcon,
                         wc->hCursor);
}

ATOM RegisterClassExA(const WNDCLASSEXA *wc) {
    // A record of another size would have its fields in other places, so it is refused before any
    // of them is read.
    if (wc->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ATOM atom;
    std::u16string name = ClassNameA(wc->lpszClassName, &atom);
    return ClassRegister(name, atom, wc->lpfnWndProc, wc->style, wc->hInstance, wc->hIcon,
                         wc->hCursor);
}

ATOM RegisterClassExW(const WNDCLASSEXW *wc) {
    if (wc->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ATOM atom;
    std::u16string name = ClassNameW(wc->lpszClassName, &atom);
    return ClassRegister(name, atom, wc->lpfnWndProc, wc->style, wc->hInstance, wc->hIcon,
                         wc->hCursor);
}

// The instance plays no part: classes are found by name or atom across the process.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    ATOM atom;
    std::u16string name = ClassNameA(className, &atom);
    return ClassUnregister(name, atom);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    ATOM atom;
    std::u16string name = ClassNameW(className, &atom);
    return ClassUnregister(name, atom);
}

int GetClassNameA(HWND window, LPSTR dest, int chars) {
    std::u16string name;
    // The flag picks the class name; the window text functions pass false. For the process's own
    // windows the name is copied under the lock, because the class could be unregistered once the
    // window is gone.
    if (RemoteText(window, true, &name))
        return CopyOutA(name, dest, chars);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return 0;
        name = w->cls->name;
    }
    return CopyOutA(name, dest, chars);
}

int GetClassNameW(HWND window, LPWSTR dest, int chars) {
    std::u16string name;
    if (RemoteText(window, true, &name))
        return CopyOutW(name, dest, chars);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return 0;
        name = w->cls->name;
    }
    return CopyOutW(name, dest, chars);
}

namespace {
// The id itself serves as the handle: 32512 gives handle 32512, while 32700 or a real string
// pointer falls outside the range and gives null.
uintptr_t SystemResource(const void *name, WORD first, WORD last) {
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    return id >= first && id <= last ? id : 0;
}
} // namespace

// Only the system's shared cursors and icons exist (no instance given).
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    uintptr_t id = instance ? 0 : SystemResource(name, 32512, 32651);
    return reinterpret_cast<HCURSOR>(id);
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    return LoadCursorA(instance, reinterpret_cast<LPCSTR>(name));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    uintptr_t id = instance ? 0 : SystemResource(name, 32512, 32518);
    return reinterpret_cast<HICON>(id);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    return LoadIconA(instance, reinterpret_cast<LPCSTR>(name));
}

namespace user {
// Holds only cursors and icons made at run time, keyed by handle. The system's shared ones are
// bare ids and are never found here.
std::map<uint32_t, Cursor> g_cursors;
HCURSOR g_currentCursor = nullptr;
} // namespace user

namespace user {
// The caller holds g_lock, as the name says; the image is a copy that can be used after it is
// released.
bool CursorImageLocked(HCURSOR cursor, UserCursorImage *image) {
    auto it = g_cursors.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cursor)));
    if (it == g_cursors.end())
        return false;
    // Colour where the AND plane is clear; transparent where it is set over
    // black (the plane that would invert shows its colour).
    const Cursor &c = it->second;
    image->width = c.width;
    image->height = c.height;
    image->hotSpotX = c.hotSpot.x;
    image->hotSpotY = c.hotSpot.y;
    image->argb.resize(c.color.size());
    // Mask 1 with colour 0 gives 0, fully transparent. Mask 0 with colour 0 gives 0xFF000000,
    // opaque black, and mask 1 with white gives opaque white.
    for (size_t i = 0; i < c.color.size(); ++i)
        image->argb[i] = c.andMask[i] && !c.color[i] ? 0 : 0xFF000000u | c.color[i];
    return true;
}
} // namespace user

HCURSOR SetCursor(HCURSOR cursor) {
    UserCursorImage image;
    bool known = false;
    HCURSOR previous;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        previous = g_currentCursor;
        g_currentCursor = cursor;
        // The picture is copied while the lock is held, because another thread could destroy the
        // cursor before the back end is called.
        known = CursorImageLocked(cursor, &image);
    }
    UserBackEnd *backEnd = s_backEnd.load();
    if (backEnd && cursor != previous) {
        // The system's shared cursors (an id) keep the display's own.
        if (known || !cursor)
            backEnd->CursorChanged(known ? &image : nullptr);
    }
    return previous;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_currentCursor;
}

namespace {
// Run-time cursors take handles apart from the system's resource ids.
uint32_t s_nextCursor = 0x00070010;

bool BitmapOf(HBITMAP bitmap, BITMAP *info) {
    // PixelAt reads rows straight from memory, so a bitmap that reports no pixel address is
    // refused.
    return bitmap && GetObjectW(bitmap, sizeof(*info), info) == sizeof(*info) && info->bmBits;
}

// One pixel of a bitmap row as 0xRRGGBB.
uint32_t PixelAt(const BITMAP &b, int x, int y) {
    const uint8_t *row = static_cast<const uint8_t *>(b.bmBits) + static_cast<ptrdiff_t>(y) * b.bmWidthBytes;
    switch (b.bmBitsPixel) {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        return (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFu : 0u;
    case 16: {
        uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
        uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, bl = v & 31;
        // Widens 5 and 6 bits to 8 by repeating the top bits at the bottom, so full intensity
        // stays full: 31 becomes 248 + 7 = 255.
        return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (bl << 3 | bl >> 2);
    }
    case 24:
        // Memory holds blue, green, red. The 32-bit case below reads the same order and leaves out
        // the fourth byte.
        return row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
    default:
        return (row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16));
    }
}

HCURSOR AddCursor(Cursor &&cursor) {
    std::lock_guard<std::mutex> guard(g_lock);
    uint32_t h = s_nextCursor;
    s_nextCursor += 4;
    g_cursors[h] = std::move(cursor);
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(h));
}
} // namespace

HICON CreateIconIndirect(const ICONINFO *info) {
    BITMAP mask, color;
    bool withColor = info && info->hbmColor;
    // The order matters: info is tested before it is read, and BitmapOf fills mask before its
    // fields are compared. A colour bitmap must match the mask in size and have more than one bit
    // per pixel. Without one, the mask holds two planes stacked on each other, so its height must
    // be even.
    if (!info || !BitmapOf(info->hbmMask, &mask) || mask.bmBitsPixel != 1 ||
        (withColor && (!BitmapOf(info->hbmColor, &color) || color.bmWidth != mask.bmWidth ||
                       color.bmHeight != mask.bmHeight || color.bmBitsPixel == 1)) ||
        (!withColor && mask.bmHeight % 2)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (PlatformFaultHit("CreateIconIndirect")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Cursor c;
    c.icon = info->fIcon != FALSE;
    c.hotSpot = POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
    c.width = mask.bmWidth;
    // A 32 by 64 mask without colour describes a 32 by 32 cursor: the upper half is the AND plane
    // and the lower half, read at y + height, the XOR plane.
    c.height = withColor ? mask.bmHeight : mask.bmHeight / 2;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            c.andMask.push_back(PixelAt(mask, x, y) ? 1 : 0);
            c.color.push_back(withColor ? PixelAt(color, x, y) : PixelAt(mask, x, y + c.height));
        }
    }
    // The pixels have been copied, so the cursor does not depend on the caller's bitmaps any more.
    return AddCursor(std::move(c));
}

HCURSOR CreateCursor(HINSTANCE, int xHotSpot, int yHotSpot, int width, int height,
                     const void *andPlane, const void *xorPlane) {
    // The hot spot must lie inside the image, and neither side may exceed 1024 pixels.
    if (width <= 0 || height <= 0 || width > 0x400 || height > 0x400 || !andPlane || !xorPlane ||
        xHotSpot < 0 || yHotSpot < 0 || xHotSpot >= width || yHotSpot >= height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Cursor c;
    c.hotSpot = POINT{xHotSpot, yHotSpot};
    c.width = width;
    c.height = height;
    // Rows are padded to 16 bits, so a width of 17 takes 4 bytes per row.
    int pitch = (width + 15) / 16 * 2;
    // Wraps the raw planes as one-bit bitmaps so that PixelAt can read them. The const_cast serves
    // only the record's field type; nothing writes through it.
    BITMAP a{0, width, height, pitch, 1, 1, const_cast<void *>(andPlane)};
    BITMAP x{0, width, height, pitch, 1, 1, const_cast<void *>(xorPlane)};
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            c.andMask.push_back(PixelAt(a, col, row) ? 1 : 0);
            c.color.push_back(PixelAt(x, col, row));
        }
    }
    return AddCursor(std::move(c));
}

BOOL DestroyIcon(HICON icon) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Icons and cursors share one table. A system id is not in it, so destroying a shared cursor
    // fails with an error.
    if (!g_cursors.erase(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(icon)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
    return DestroyIcon(cursor);
}

ULONG_PTR GetClassLongPtrW(HWND window, int index) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return 0;
    // The values belong to the class, so they are the same for all of its windows. Only the cursor
    // and the icon are served.
    if (index == GCLP_HCURSOR)
        return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    if (index == GCLP_HICON)
        return reinterpret_cast<ULONG_PTR>(w->cls->icon);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

namespace {
// Takes g_lock itself and releases it on return. That is why it is split from SetClassLongPtrW,
// which must call the back end without the lock.
ULONG_PTR SetClassLongLocked(HWND window, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return 0;
    HICON *slot = index == GCLP_HCURSOR ? &w->cls->cursor : index == GCLP_HICON ? &w->cls->icon : nullptr;
    if (!slot) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ULONG_PTR previous = reinterpret_cast<ULONG_PTR>(*slot);
    *slot = reinterpret_cast<HICON>(value);
    return previous;
}
} // namespace

ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value) {
    ULONG_PTR previous = SetClassLongLocked(window, index, value);
    // The display shows a window's class cursor over it.
    if (index == GCLP_HCURSOR && static_cast<LONG_PTR>(previous) != value)
        Changed(window);
    return previous;
}

// --- Creation and destruction ------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    CreateArgs a{};
    a.exStyle = exStyle;
    // Strings are widened for the tables while the original pointers are kept beside them, because
    // a narrow window's creation record shows the caller's own strings.
    a.className = ClassNameA(className, &a.classAtom);
    a.name = Widen(windowName);
    a.nameA = windowName;
    a.classA = className;
    a.narrow = true;
    a.style = style;
    a.x = x;
    a.y = y;
    a.width = width;
    a.height = height;
    a.parent = parent;
    a.menu = menu;
    a.instance = instance;
    a.param = param;
    return Create(a);
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    // Clearing the structure leaves nameA and classA null. They are not needed, since the wide
    // creation record is the one passed.
    CreateArgs a{};
    a.exStyle = exStyle;
    a.className = ClassNameW(className, &a.classAtom);
    a.name = windowName ? std::u16string(windowName) : std::u16string();
    a.narrow = false;
    a.style = style;
    a.x = x;
    a.y = y;
    a.width = width;
    a.height = height;
    a.parent = parent;
    a.menu = menu;
    a.instance = instance;
    a.param = param;
    return Create(a);
}

// Marks the window, moves activation, focus and capture away, sends WM_DESTROY, destroys children
// and owned windows, sends WM_NCDESTROY, and only then removes and frees the window. Until that
// last step the handle stays findable, so handlers can still query it.
BOOL DestroyWindow(HWND window) {
    std::vector<uint32_t> dependants;
    bool wasActive;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return FALSE;
        // Only the thread that created a window may destroy it.
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A handler that calls DestroyWindow on the same window again ends here, so the messages
        // go out once.
        if (w->destroying)
            return TRUE;
        w->destroying = true;
        w->visible = false;
        wasActive = g_active == w->handle;
        // Collected as handles, because the set may shrink while messages run. One that has gone
        // meanwhile simply fails its lookup in the recursive call.
        for (auto &entry : g_windows) {
            if (entry.second->parent == w->handle || entry.second->owner == w->handle)
                dependants.push_back(entry.first);
        }
    }
    if (wasActive)
        Activate(NextActivatable(FromHwnd(window)));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        uint32_t handle = FromHwnd(window);
        // Clears the focus without a WM_KILLFOCUS. It is tested again further down because
        // handlers may have set it anew.
        if (g_focus == handle)
            g_focus = 0;
    }
    HWND capture = GetCapture();
    if (capture == window)
        ReleaseCapture();
    Send(window, WM_DESTROY, 0, 0);
    // Dependants go between the two messages, so a child sees WM_DESTROY after its parent but
    // WM_NCDESTROY before it.
    for (uint32_t h : dependants)
        DestroyWindow(ToHwnd(h));
    Send(window, WM_NCDESTROY, 0, 0);
    if (UserBackEnd *backEnd = s_backEnd.load())
        backEnd->WindowDestroyed(window);
    std::lock_guard<std::mutex> guard(g_lock);
    uint32_t handle = FromHwnd(window);
    Window *w = FindHandle(handle);
    if (!w)
        return TRUE;
    if (Queue *q = QueueOf(w->thread)) {
        // Runs backwards so that erasing an entry does not shift those still to be checked.
        for (size_t i = q->timers.size(); i-- > 0;) {
            if (q->timers[i].window == handle)
                q->timers.erase(q->timers.begin() + i);
        }
    }
    if (g_tracking == handle)
        g_tracking = 0;
    if (g_focus == handle)
        g_focus = 0;
    if (g_active == handle)
        g_active = 0;
    for (auto &entry : g_windows) {
        if (entry.second->lastPopup == handle)
            entry.second->lastPopup = 0;
    }
    // The list entry goes before the window is freed, which keeps the rule that listed handles can
    // be looked up.
    ZOrderRemove(handle);
    g_windows.erase(handle);
    delete w;
    return TRUE;
}

BOOL IsWindow(HWND window) {
    if (RemoteIs(window))
        return TRUE;
    std::lock_guard<std::mutex> guard(g_lock);
    // A window being destroyed still counts as one until its entry is erased, so handlers of the
    // destroy messages get TRUE.
    return FindHandle(FromHwnd(window)) != nullptr;
}

BOOL IsWindowVisible(HWND window) {
    if (RemoteIs(window))
        return RemoteVisible(window);
    std::lock_guard<std::mutex> guard(g_lock);
    // Climbs to the top-level window: one hidden ancestor hides the child, though the child's own
    // flag stays set.
    for (Window *w = FindHandle(FromHwnd(window)); w; w = FindHandle(w->parent)) {
        if (!w->visible)
            return FALSE;
        if (!w->parent)
            return TRUE;
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    // Looks at the window's own bit only; a disabled parent is not considered.
    return w && !(w->style & WS_DISABLED);
}

BOOL IsIconic(HWND window) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    return w && w->iconic;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // Nothing to do when the state is already the one asked for. Enabling an enabled window
    // compares false with false and returns without a message.
    if (wasDisabled == !enable)
        return wasDisabled;
    // A disabled window may not hold the focus; SetFocus also refuses to give it to one.
    if (!enable && GetFocus() == window)
        SetFocus(nullptr);
    Send(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL ShowWindow(HWND window, int command) {
    if (RemoteIs(window)) {
        // Read before the request goes out, because the result reports the earlier state.
        BOOL wasVisible = RemoteVisible(window);
        RemoteFront(window, false, command);
        return wasVisible;
    }
    bool wasVisible, topLevel, activate = false, deactivate = false, sizeMinimized = false;
    bool changed, iconChanged, firstShown = false, iconic = false;
    {
        // The flags are changed and the follow-up steps chosen under the lock. The messages and
        // activation those steps need come after it.
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return FALSE;
        if (w->messageOnly)
            return FALSE;
        wasVisible = w->visible;
        topLevel = !w->parent;
        bool wasIconic = w->iconic;
        switch (command) {
        case SW_HIDE:
            w->visible = false;
            deactivate = g_active == w->handle;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            // A minimised window still counts as visible; iconic tells the difference.
            w->visible = true;
            w->iconic = true;
            deactivate = g_active == w->handle;
            // Minimising an already minimised window sends no second WM_SIZE.
            sizeMinimized = !wasIconic;
            break;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
            w->visible = true;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWMAXIMIZED:
        case SW_SHOWDEFAULT:
            // Only this group restores a minimised window. SW_SHOW enters below it and leaves
            // iconic as it was.
            w->iconic = false;
            [[fallthrough]];
        case SW_SHOW:
        default:
            w->visible = true;
            // Showing a child does not move activation.
            activate = topLevel;
            break;
        }
        // A newly visible window has to be painted in full, and UpdateWindow goes by this flag.
        if (w->visible && !wasVisible)
            w->invalid = true;
        if (w->visible && w->sizeAtShow) {
            // Cleared at once, so the delayed size and place are sent a single time in the
            // window's life.
            w->sizeAtShow = false;
            firstShown = true;
            iconic = w->iconic;
        }
        changed = w->visible != wasVisible;
        iconChanged = w->iconic != wasIconic;
    }
    if (changed) {
        Send(window, WM_SHOWWINDOW, wasVisible ? FALSE : TRUE, 0);
        Changed(window);
        if (!wasVisible && topLevel)
            RemoteListenerEnsure(); // other processes may now look for it
    } else if (iconChanged) {
        Changed(window); // minimised or restored: the display shows it so
    }
    if (sizeMinimized)
        Send(window, WM_SIZE, SIZE_MINIMIZED, 0);
    if (deactivate) {
        std::unique_lock<std::mutex> lock(g_lock);
        // The successor is picked under the lock, which must be released before Activate, since
        // that takes it again. Without a candidate the result is 0 and nothing stays active.
        uint32_t next = NextActivatable(FromHwnd(window));
        lock.unlock();
        Activate(next);
    } else if (activate) {
        Activate(FromHwnd(window));
    }
    // The size and place an overlapped window was made with reach it now,
    // after it became visible and active.
    if (firstShown)
        SendSizeAndPlace(window, iconic ? SIZE_MINIMIZED : SIZE_RESTORED);
    return wasVisible;
}

// --- Geometry ----------------------------------------------------------------

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    bool moved, sized;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return FALSE;
        RECT r = w->rect;
        // Right and bottom move first, while the old left and top are still there. A window from
        // 10 to 110 moved to 30 gets right = 130 and then left = 30, so its width stays 100.
        if (!(flags & SWP_NOMOVE)) {
            r.right += x - r.left;
            r.bottom += y - r.top;
            r.left = x;
            r.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + (width > 0 ? width : 0);
            r.bottom = r.top + (height > 0 ? height : 0);
        }
        moved = r.left != w->rect.left || r.top != w->rect.top;
        sized = r.right - r.left != w->rect.right - w->rect.left ||
                r.bottom - r.top != w->rect.bottom - w->rect.top;
        w->rect = r;
        // Does nothing for a pure move, so the drawn contents survive it.
        SurfaceResize(w);
        if (sized)
            w->invalid = true;
        // Children have no place in the list. Topmost status changes only by the two special
        // values. Apart from HWND_BOTTOM, any insertAfter raises the window to the top of its
        // group.
        if (!(flags & SWP_NOZORDER) && !w->parent && !w->messageOnly) {
            if (insertAfter == HWND_TOPMOST)
                w->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST)
                w->exStyle &= ~WS_EX_TOPMOST;
            if (insertAfter == HWND_BOTTOM) {
                ZOrderRemove(w->handle);
                g_zOrder.push_back(w->handle);
            } else {
                ZOrderToTop(w);
            }
        }
    }
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (sized || moved)
        Changed(window);
    if (sized) {
        // Read again through the public call, because the show or hide step may have run handlers
        // that resized the window. WM_SIZE carries the client size, not the outer one.
        RECT client{};
        GetClientRect(window, &client);
        Send(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
    if (moved) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        Send(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND window, RECT *rect) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w || !rect)
        return FALSE;
    *rect = w->rect;
    // A child's stored rectangle is relative to its parent's client area and is moved to screen
    // coordinates here.
    if (w->parent) {
        if (Window *parent = FindHandle(w->parent)) {
            RECT origin = ClientScreenRect(parent);
            rect->left += origin.left;
            rect->right += origin.left;
            rect->top += origin.top;
            rect->bottom += origin.top;
        }
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT *rect) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w || !rect)
        return FALSE;
    RECT r = ClientScreenRect(w);
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT *point) {
    if (PlatformFaultHit("ClientToScreen"))
        return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w || !point)
        return FALSE;
    RECT r = ClientScreenRect(w);
    point->x += r.left;
    point->y += r.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT *point) {
    if (PlatformFaultHit("ScreenToClient"))
        return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w || !point)
        return FALSE;
    RECT r = ClientScreenRect(w);
    point->x -= r.left;
    point->y -= r.top;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT *points, UINT count) {
    POINT origin{0, 0};
    if (from && !ClientToScreen(from, &origin))
        return 0;
    POINT target{0, 0};
    if (to && !ClientToScreen(to, &target))
        return 0;
    // Both origins are in screen coordinates, and a null window stands for the screen at 0,0. From
    // a client area at 103,123 to one at 50,60 the shift is 53,63, so point 1,1 becomes 54,64.
    LONG dx = origin.x - target.x, dy = origin.y - target.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A shift of zero returns 0, just as a failure does. Clearing the last error lets the caller
    // tell the two apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<int>(MAKELPARAM(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL AdjustWindowRectEx(RECT *rect, DWORD style, BOOL menu, DWORD) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONG border, caption;
    FrameOf(style, &border, &caption);
    rect->left -= border;
    rect->right += border;
    // Reverses ClientScreenRect by means of the same FrameOf sizes: a 194 by 74 client with a
    // caption grows to 200 by 100. A menu bar adds another 20 at the top.
    rect->top -= border + caption + (menu ? 20 : 0);
    rect->bottom += border;
    return TRUE;
}

BOOL AdjustWindowRect(RECT *rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

// --- Text --------------------------------------------------------------------

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window))
        return FALSE;
    // The text goes through the window procedure, so a window can intercept or refuse it.
    // DefWindowProcW is what stores it. Null text is sent as an empty string.
    BOOL ok = Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
    Changed(window);
    return ok;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    std::u16string wide = Widen(text);
    return SetWindowTextW(window, wide.c_str());
}

int GetWindowTextW(HWND window, LPWSTR dest, int chars) {
    if (!dest || chars <= 0)
        return 0;
    // Terminated first, so the caller has an empty string on every later failure.
    dest[0] = 0;
    std::u16string remote;
    if (RemoteText(window, false, &remote))
        return CopyOutW(remote, dest, chars);
    if (!IsWindow(window))
        return 0;
    return static_cast<int>(Send(window, WM_GETTEXT, chars, reinterpret_cast<LPARAM>(dest)));
}

int GetWindowTextLengthW(HWND window) {
    std::u16string remote;
    if (RemoteText(window, false, &remote))
        return static_cast<int>(remote.size());
    if (!IsWindow(window))
        return 0;
    return static_cast<int>(Send(window, WM_GETTEXTLENGTH, 0, 0));
}

int GetWindowTextA(HWND window, LPSTR dest, int chars) {
    if (!dest || chars <= 0)
        return 0;
    dest[0] = 0;
    // Fetches the whole UTF-16 text and cuts only after conversion, since the caller's size counts
    // bytes.
    int length = GetWindowTextLengthW(window);
    std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
    int got = GetWindowTextW(window, wide.data(), length + 1);
    // Shrinks to what was really copied, because the text may have changed since its length was
    // asked.
    wide.resize(got);
    return CopyOutA(wide, dest, chars);
}

int GetWindowTextLengthA(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
    wide.resize(GetWindowTextW(window, wide.data(), length + 1));
    // Counts bytes after conversion, which can exceed the UTF-16 length for text beyond ASCII.
    return static_cast<int>(Narrow(wide).size());
}

// --- Window words ------------------------------------------------------------

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return 0;
    // Dialog slots use indexes from 0 up and the general ones are negative, so they cannot clash.
    // An unknown dialog index falls through to the error at the end.
    if (w->dialog && index >= 0) {
        switch (index) {
        case DWLP_MSGRESULT:
            return w->dlgResult;
        case DWLP_DLGPROC:
            return reinterpret_cast<LONG_PTR>(w->dlgProc);
        case DWLP_USER:
            return w->dlgUser;
        }
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return static_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        // Visible and minimised are kept as separate flags, so they are merged into the style on
        // reading.
        return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0) |
                                     (w->iconic ? WS_MINIMIZE : 0));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return 0;
    LONG_PTR old;
    if (w->dialog && index >= 0) {
        switch (index) {
        case DWLP_MSGRESULT:
            old = w->dlgResult;
            w->dlgResult = value;
            return old;
        case DWLP_DLGPROC:
            old = reinterpret_cast<LONG_PTR>(w->dlgProc);
            w->dlgProc = reinterpret_cast<DLGPROC>(value);
            return old;
        case DWLP_USER:
            old = w->dlgUser;
            w->dlgUser = value;
            return old;
        }
    }
    switch (index) {
    // Replaces the procedure for this window only. The returned old value is what a subclass hands
    // to CallWindowProc. The instance and the parent can be read but not set.
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
        // The visible bit is dropped: setting the style neither shows nor hides a window, which is
        // ShowWindow's work.
        w->style = static_cast<DWORD>(value) & ~WS_VISIBLE;
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    return GetWindowLongPtrW(window, index);
}
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    return SetWindowLongPtrW(window, index, value);
}
LONG GetWindowLongA(HWND window, int index) {
    // Keeps only the low 32 bits, so pointer-sized values need the LongPtr forms.
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}
LONG GetWindowLongW(HWND window, int index) {
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}
LONG SetWindowLongA(HWND window, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}
LONG SetWindowLongW(HWND window, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

// --- Relations ---------------------------------------------------------------

DWORD GetWindowThreadProcessId(HWND window, DWORD *processId) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return 0;
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return w->thread;
}

HWND GetParent(HWND window) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return nullptr;
    // An owned top-level window reports its owner, the same rule as for GWLP_HWNDPARENT.
    return ToHwnd(w->parent ? w->parent : w->owner);
}

HWND GetWindow(HWND window, UINT command) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return nullptr;
    switch (command) {
    case GW_OWNER:
        return ToHwnd(w->owner);
    case GW_CHILD:
        // The map runs in handle order, so this returns the oldest child.
        for (auto &entry : g_windows) {
            if (entry.second->parent == w->handle)
                return ToHwnd(entry.first);
        }
        return nullptr;
    case GW_HWNDNEXT:
    case GW_HWNDPREV:
        // Children are stepped through in creation order, as they have no entry in the z-order
        // list. Top-level windows follow that list, where the next one lies further back.
        if (w->parent) {
            std::vector<uint32_t> siblings;
            for (auto &entry : g_windows) {
                if (entry.second->parent == w->parent)
                    siblings.push_back(entry.first);
            }
            for (size_t i = 0; i < siblings.size(); ++i) {
                if (siblings[i] != w->handle)
                    continue;
                if (command == GW_HWNDNEXT)
                    return i + 1 < siblings.size() ? ToHwnd(siblings[i + 1]) : nullptr;
                return i ? ToHwnd(siblings[i - 1]) : nullptr;
            }
            return nullptr;
        }
        for (size_t i = 0; i < g_zOrder.size(); ++i) {
            if (g_zOrder[i] != w->handle)
                continue;
            if (command == GW_HWNDNEXT)
                return i + 1 < g_zOrder.size() ? ToHwnd(g_zOrder[i + 1]) : nullptr;
            return i ? ToHwnd(g_zOrder[i - 1]) : nullptr;
        }
        return nullptr;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// The desktop is not a window of this stand-in; its handle stands for the
// screen as a whole.
HWND GetDesktopWindow() {
    return ToHwnd(0x00010000);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    std::vector<uint32_t> order;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Works on a copy, because the callback runs without the lock and may create, raise or
        // destroy windows. Those destroyed meanwhile are skipped by the test below.
        order = g_zOrder;
    }
    for (uint32_t h : order) {
        if (!IsWindow(ToHwnd(h)))
            continue;
        if (!proc(ToHwnd(h), param))
            return FALSE;
    }
    // Then the user's other processes' windows.
    for (HWND remote : RemoteWindows()) {
        if (!proc(remote, param))
            return FALSE;
    }
    return TRUE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    std::lock_guard<std::mutex> guard(g_lock);
    ATOM atom = 0;
    std::u16string name = className ? ClassNameW(className, &atom) : std::u16string();
    for (uint32_t h : g_zOrder) {
        Window *w = FindHandle(h);
        // Searches from front to back. The class matches by atom or regardless of ASCII case, the
        // title must be equal, and a null argument matches anything.
        if (className && !(atom ? w->cls->atom == atom : SameName(w->cls->name, name)))
            continue;
        if (windowName && w->text != windowName)
            continue;
        return ToHwnd(h);
    }
    return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    std::u16string cls = IsAtom(className) ? std::u16string() : Widen(className);
    std::u16string title = Widen(windowName);
    // An atom is not a string and has to pass through as it is; null takes the same path and keeps
    // its meaning of any class.
    LPCWSTR classArg = IsAtom(className) ? reinterpret_cast<LPCWSTR>(className) : cls.c_str();
    return FindWindowW(classArg, windowName ? title.c_str() : nullptr);
}

HWND GetLastActivePopup(HWND window) {
    if (RemoteIs(window))
        return RemotePopup(window);
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return nullptr;
    Window *popup = FindHandle(w->lastPopup);
    // Without a remembered popup that still has this window as its owner, the answer is the window
    // itself.
    return popup && popup->owner == w->handle ? ToHwnd(popup->handle) : window;
}

// --- Focus and activation ----------------------------------------------------

HWND SetActiveWindow(HWND window) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return nullptr;
        // Only top-level windows become active, so a child stands for the window that contains it.
        window = ToHwnd(TopLevelOf(w));
    }
    return Activate(FromHwnd(window));
}

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> guard(g_lock);
    return ToHwnd(g_active);
}

BOOL SetForegroundWindow(HWND window) {
    if (RemoteIs(window))
        return RemoteFront(window, true, 0) ? TRUE : FALSE;
    if (!IsWindow(window))
        return FALSE;
    SetActiveWindow(window);
    return TRUE;
}

HWND GetForegroundWindow() {
    // The answer is limited to this process: null when none of its windows is active.
    return GetActiveWindow();
}

BOOL BringWindowToTop(HWND window) {
    // Changes the order but not the activation, which SetWindowPos touches only through its show
    // and hide flags.
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND SetFocus(HWND window) {
    uint32_t old, handle = FromHwnd(window);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (handle) {
            Window *w = Find(window);
            // A disabled window is refused and the focus stays where it was. Null skips this test
            // and just clears the focus.
            if (!w || (w->style & WS_DISABLED))
                return nullptr;
        }
        old = g_focus;
        if (old == handle)
            return ToHwnd(old);
        // Set before the messages, so a WM_KILLFOCUS handler that asks for the focus sees the new
        // window.
        g_focus = handle;
    }
    if (old && IsWindow(ToHwnd(old)))
        Send(ToHwnd(old), WM_KILLFOCUS, static_cast<WPARAM>(handle), 0);
    if (handle)
        Send(window, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
    return ToHwnd(old);
}

HWND GetFocus() {
    std::lock_guard<std::mutex> guard(g_lock);
    return ToHwnd(g_focus);
}

// --- Painting ----------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT *, BOOL) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return FALSE;
    // The whole window is marked; the rectangle is not used.
    w->invalid = true;
    if (Queue *q = QueueOf(w->thread)) {
        // Counts the change and wakes threads waiting on the owner's queue, so that they can look
        // for a paint now due.
        ++q->generation;
        q->cond.notify_all();
    }
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT *) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(window);
    if (!w)
        return FALSE;
    w->invalid = false;
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    bool paint;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return FALSE;
        // Decided under the lock, while WM_PAINT is sent directly after it and does not pass
        // through the queue.
        paint = w->invalid && w->visible;
    }
    if (paint)
        Send(window, WM_PAINT, 0, 0);
    return TRUE;
}

// --- Default procedure and the built-in controls ------------------------------

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // What a window procedure hands on ends here. Messages without a case get 0.
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT: {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return FALSE;
        const char16_t *text = reinterpret_cast<const char16_t *>(lParam);
        w->text = text ? text : u"";
        // The limit set by EM_LIMITTEXT also applies to text set by program: with a limit of 5,
        // "abcdefg" is stored as "abcde". Zero means no limit.
        if (w->textLimit > 0 && w->text.size() > static_cast<size_t>(w->textLimit))
            w->text.resize(w->textLimit);
        return TRUE;
    }
    case WM_GETTEXT: {
        std::u16string text;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            Window *w = Find(window);
            if (!w)
                return 0;
            text = w->text;
        }
        // wParam is the buffer size with the terminator, while the result leaves the terminator
        // out.
        return CopyOutW(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT:
        // Without this a window that ignores WM_PAINT would stay invalid and be asked to paint
        // again on each UpdateWindow.
        ValidateRect(window, nullptr);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are reserved for the system's own use, so they are masked off before
        // the comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            Send(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 says that Alt was down. Alt+F4 goes on as WM_SYSCOMMAND, then WM_CLOSE, then
        // DestroyWindow, and the window can step in at either message.
        if (wParam == VK_F4 && (lParam & (1 << 29)))
            Send(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCHAR:
        // Alt with a character is a key of the window menu (Alt+Enter too).
        Send(window, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    case WM_SETFONT: {
        std::lock_guard<std::mutex> guard(g_lock);
        if (Window *w = Find(window))
            w->font = reinterpret_cast<HGDIOBJ>(wParam);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_ERASEBKGND:
        return 1;
    }
    return 0;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Both forms can share one body because text messages carry UTF-16 here: SetWindowTextA widens
    // its text before sending.
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

namespace user {
namespace {
// Buttons, edits and statics: text, font and the check state; nothing drawn.
LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case BM_GETCHECK: {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        return w ? w->checked : 0;
    }
    case BM_SETCHECK: {
        std::lock_guard<std::mutex> guard(g_lock);
        if (Window *w = Find(window))
            w->checked = static_cast<int>(wParam);
        return 0;
    }
    case BM_CLICK: {
        // An auto check box turns over; the parent hears of the click.
        HWND parent;
        LONG_PTR id;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            Window *w = Find(window);
            if (!w || (w->style & WS_DISABLED))
                return 0;
            // The low four style bits hold the button's type. Only the automatic check box changes
            // its own state; the others leave that to the parent.
            if ((w->style & 0xF) == BS_AUTOCHECKBOX)
                w->checked = w->checked ? 0 : 1;
            parent = ToHwnd(w->parent);
            id = w->id;
        }
        if (parent)
            Send(parent, WM_COMMAND, MAKELPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(window));
        return 0;
    }
    case EM_LIMITTEXT: {
        std::lock_guard<std::mutex> guard(g_lock);
        if (Window *w = Find(window))
            w->textLimit = wParam ? static_cast<int>(wParam) : 0x7FFFFFFE;
        return 0;
    }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
} // namespace
} // namespace user

// --- System ------------------------------------------------------------------

int GetSystemMetrics(int index) {
    // Answered before g_lock is taken, so UserMonitors runs without it.
    if (index == SM_CMONITORS)
        return static_cast<int>(UserMonitors().size());
    std::lock_guard<std::mutex> guard(g_lock);
    switch (index) {
    case SM_CXSCREEN:
        return g_screenWidth;
    case SM_CYSCREEN:
        return g_screenHeight;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_MEDIACENTER:
        return g_mediaCenter ? 1 : 0;
    }
    return 0;
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, void *pvParam, UINT winIni) {
    // The work area is the only setting served; the A and W forms share this body as it involves
    // no text.
    if (action != SPI_GETWORKAREA || !pvParam) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    RECT area{0, 0, g_screenWidth, g_screenHeight};
    area.left += g_workAreaInset.left;
    area.top += g_workAreaInset.top;
    // With a bottom inset of 40, a screen 1080 high gives a bottom edge of 1040.
    area.right -= g_workAreaInset.right;
    area.bottom -= g_workAreaInset.bottom;
    *static_cast<RECT *>(pvParam) = area;
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, void *pvParam, UINT winIni) {
    return SystemParametersInfoA(action, uiParam, pvParam, winIni);
}

DWORD GetSysColor(int index) {
    switch (index) {
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    }
    return RGB(0, 0, 0);
}

LPSTR CharNextA(LPCSTR text) {
    // At the terminator the pointer stays put, so a loop that tests for the end cannot run past
    // it.
    if (!*text)
        return const_cast<LPSTR>(text);
    ++text;
    // Skips UTF-8 continuation bytes, so a two-byte character is passed in one step. The
    // terminator is not such a byte and stops the loop.
    while ((static_cast<unsigned char>(*text) & 0xC0) == 0x80)
        ++text;
    return const_cast<LPSTR>(text);
}

// --- Message boxes -----------------------------------------------------------

namespace user {
// Both lists are guarded by g_lock. Each box shown is appended to the records, and answers are
// taken from the front of the queue.
std::vector<MessageBoxRecord> g_messageBoxes;
std::deque<int> g_messageBoxAnswers;
} // namespace user

// Shows nothing and never waits: the call is recorded and answered at once, with IDOK when no
// answer is queued. The answer is not checked against the buttons that type asks for.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_messageBoxes.push_back(MessageBoxRecord{FromHwnd(owner), text ? text : u"",
                                              caption ? caption : u"Error", type});
    if (g_messageBoxAnswers.empty())
        return IDOK;
    int answer = g_messageBoxAnswers.front();
    g_messageBoxAnswers.pop_front();
    return answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::u16string wideText = Widen(text), wideCaption = Widen(caption);
    // A null caption is passed on as null so that the default title applies; its widened form
    // would be an empty title instead.
    return MessageBoxW(owner, wideText.c_str(), caption ? wideCaption.c_str() : nullptr, type);
}
