// Modal dialogs of the window-system stand-in: templates, controls and the
// dialog loop.
#include "platform/win32/gdi_font.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_internal.h"

#include <cstring>

namespace user {

// RunModal copies the script and its context under g_lock, then calls the script once, after
// WM_INITDIALOG and before the dialog's message loop. With no script it posts IDCANCEL instead.
void (*g_dialogScript)(HWND dialog, void *context);
void *g_dialogScriptContext;

namespace {

// Filled by UserDialogResourceAdd and read by DialogBoxParamA. It holds bare pointers, so a
// template must stay in memory while it is registered.
std::map<WORD, const DLGTEMPLATE *> s_resources; // under g_lock

// Reads a template's bytes. A template is the program's own data and is
// trusted as on Windows (it carries no size); names are cut at 64K units.
struct Reader {
    const uint8_t *p;

    // Copied with memcpy because nothing promises that p is aligned for the type. Each read moves
    // p on, so fields have to be read in the template's order, even those that are dropped.
    WORD Word() {
        WORD v;
        memcpy(&v, p, 2);
        p += 2;
        return v;
    }
    DWORD Dword() {
        DWORD v;
        memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    std::u16string Sz() {
        std::u16string s;
        for (WORD c = Word(); c; c = Word()) {
            // Past the cut the loop still reads up to the terminator, so that p ends behind the
            // whole name and the next field is found.
            if (s.size() < 0x10000)
                s.push_back(static_cast<char16_t>(c));
        }
        return s;
    }
    // A name or an ordinal (0xFFFF then the number); an empty name is none.
    std::u16string SzOrOrd(WORD *ordinal) {
        *ordinal = 0;
        // A look ahead that leaves p in place: if this is no ordinal mark, Sz has to read the same
        // word again as the name's first character or its terminator.
        WORD first;
        memcpy(&first, p, 2);
        if (first == 0xFFFF) {
            p += 2;
            *ordinal = Word();
            return {};
        }
        return Sz();
    }
    // Pads to a multiple of four counted from the template's start, not from the address. A plain
    // header without menu or class and with the title "A" takes 18 + 2 + 2 + 4 = 26 bytes, so p
    // moves by 2 to offset 28. An offset of 28 gives (4 - 0) % 4 = 0 and stays.
    void AlignDword(const uint8_t *base) {
        size_t offset = static_cast<size_t>(p - base);
        p += (4 - offset % 4) % 4;
    }
};

// One control as the template gives it, its place and size still in dialog units. When
// classOrdinal is not 0, className is empty and the ordinal picks the class.
struct Item {
    DWORD style, exStyle;
    short x, y, cx, cy;
    DWORD id;
    std::u16string className;
    WORD classOrdinal;
    std::u16string title;
    WORD titleOrdinal;
};

struct Parsed {
    DWORD style, exStyle;
    short x, y, cx, cy;
    std::u16string title;
    std::vector<Item> items;
};

// Reads the plain and the extended template form in one pass over the bytes. Items are appended in
// template order, so the caller passes an empty Parsed.
void Parse(const DLGTEMPLATE *tmpl, Parsed *out) {
    const uint8_t *base = reinterpret_cast<const uint8_t *>(tmpl);
    Reader r{base};
    bool extended = false;
    WORD count;
    WORD version = r.Word(), signature = r.Word();
    if (version == 1 && signature == 0xFFFF) {
        extended = true;
        r.Dword(); // help id
        out->exStyle = r.Dword();
        out->style = r.Dword();
    } else {
        // Without the extended mark, the two words just read were the plain form's style, so
        // reading starts again from the first byte.
        r.p = base;
        out->style = r.Dword();
        out->exStyle = r.Dword();
    }
    count = r.Word();
    out->x = r.Short();
    out->y = r.Short();
    out->cx = r.Short();
    out->cy = r.Short();
    WORD ordinal;
    r.SzOrOrd(&ordinal); // menu
    r.SzOrOrd(&ordinal); // class
    out->title = r.Sz();
    // The font fields exist only with this style bit, and they must be stepped over or the items
    // would be read from the wrong place. Their values are dropped: ToPixelsX and ToPixelsY use
    // the fixed GDI cell.
    if (out->style & DS_SETFONT) {
        r.Word(); // point size
        if (extended) {
            r.Word(); // weight
            r.Word(); // italic, character set
        }
        r.Sz(); // face
    }
    for (WORD i = 0; i < count; ++i) {
        r.AlignDword(base);
        Item item{};
        if (extended) {
            r.Dword(); // help id
            item.exStyle = r.Dword();
            item.style = r.Dword();
        } else {
            item.style = r.Dword();
            item.exStyle = r.Dword();
        }
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        // Four bytes in the extended form, two in the plain one; reading the wrong width would
        // shift the class name and all that follows.
        item.id = extended ? r.Dword() : r.Word();
        item.className = r.SzOrOrd(&item.classOrdinal);
        item.title = r.SzOrOrd(&item.titleOrdinal);
        WORD extra = r.Word();
        // The item's creation data is skipped by its byte count. The next item is aligned again at
        // the top of the loop, so an odd count does no harm.
        r.p += extra;
        out->items.push_back(item);
    }
}

// A horizontal dialog unit is a quarter of the character cell's width. Multiplying first keeps the
// fraction until the end: with a cell 8 pixels wide, 5 units give 40 / 4 = 10, where dividing
// first would give 8.
int ToPixelsX(int units) {
    return units * GDI_FONT_CELL_WIDTH / 4;
}
// A vertical dialog unit is an eighth of the cell's height; the result is cut toward zero.
int ToPixelsY(int units) {
    return units * GDI_FONT_CELL_HEIGHT / 8;
}

// Null for an ordinal outside these three, which makes CreateFromTemplate give up the whole
// dialog.
const char16_t *ClassOfOrdinal(WORD ordinal) {
    switch (ordinal) {
    case DLG_CLASS_BUTTON:
        return u"Button";
    case DLG_CLASS_EDIT:
        return u"Edit";
    case DLG_CLASS_STATIC:
        return u"Static";
    }
    return nullptr;
}

// Makes the dialog window hidden, then its controls in template order. The result is a complete
// dialog or null; nothing is left behind when a control fails.
HWND CreateFromTemplate(const Parsed &t, HWND owner, DLGPROC proc, HINSTANCE instance) {
    RECT r{0, 0, ToPixelsX(t.cx), ToPixelsY(t.cy)};
    // The template's size is that of the client area, so the frame is added below. WS_VISIBLE is
    // held back because RunModal shows the dialog after WM_INITDIALOG, when the dialog procedure
    // has filled it in.
    DWORD style = t.style & ~(WS_VISIBLE | DS_SETFONT);
    AdjustWindowRectEx(&r, style, FALSE, t.exStyle);
    int x = ToPixelsX(t.x), y = ToPixelsY(t.y);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (t.style & DS_CENTER) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    HWND dialog = CreateWindowExW(t.exStyle, u"#32770", t.title.c_str(), style, x, y, width, height,
                                  owner, nullptr, instance, nullptr);
    if (!dialog)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(dialog);
        // Set after creation, so messages sent from within CreateWindowExW find no dialog
        // procedure and get the default handling. The mark is what makes EndDialog accept the
        // window.
        w->dialog = true;
        w->dlgProc = proc;
    }
    for (const Item &item : t.items) {
        const char16_t *cls = item.classOrdinal ? ClassOfOrdinal(item.classOrdinal)
                                                : item.className.c_str();
        std::u16string title = item.title;
        HWND control = cls ? CreateWindowExW(item.exStyle, cls, title.c_str(), item.style | WS_CHILD,
                                             ToPixelsX(item.x), ToPixelsY(item.y),
                                             ToPixelsX(item.cx), ToPixelsY(item.cy), dialog,
                                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)),
                                             instance, nullptr)
                           : nullptr;
        // Reached for an unknown class ordinal as well as for a failed creation. Destroying the
        // dialog here cleans up the controls made so far.
        if (!control) {
            DestroyWindow(dialog);
            return nullptr;
        }
    }
    return dialog;
}

// The first enabled, visible tab stop among the dialog's controls.
HWND FirstTabStop(HWND dialog) {
    // The map is ordered by handle, so "first" means the lowest handle among the direct children.
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto &entry : g_windows) {
        Window *w = entry.second;
        if (w->parent == FromHwnd(dialog) && (w->style & WS_TABSTOP) && !(w->style & WS_DISABLED))
            return ToHwnd(entry.first);
    }
    return nullptr;
}

// Runs a dialog from template to result on the calling thread. It returns -1 when the dialog could
// not be made, the value given to EndDialog when it was ended, and 0 when the window was destroyed
// or the message loop stopped first.
INT_PTR RunModal(HINSTANCE instance, const DLGTEMPLATE *tmpl, HWND owner, DLGPROC proc,
                 LPARAM param) {
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Parsed parsed{};
    Parse(tmpl, &parsed);
    HWND dialog = CreateFromTemplate(parsed, owner, proc, instance);
    if (!dialog)
        return -1;
    // Remembered so that an owner which was disabled before the call stays disabled after it.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    HWND focus = FirstTabStop(dialog);
    // The proposed control goes along in wParam, and a nonzero answer lets the code below focus
    // it. The dialog procedure may end or destroy the dialog here, hence the IsWindow test that
    // follows.
    bool setFocus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) != 0;
    if ((parsed.style & WS_VISIBLE) && IsWindow(dialog))
        ShowWindow(dialog, SW_SHOW); // activation focuses the dialog itself
    // Comes after ShowWindow, whose activation would otherwise move the focus to the dialog
    // itself.
    if (setFocus && focus)
        SetFocus(focus);
    void (*script)(HWND, void *);
    void *context;
    {
        // Copied out so that the script runs without g_lock; the mutex is not recursive, and a
        // script that calls EndDialog or GetDlgItem takes it again.
        std::lock_guard<std::mutex> guard(g_lock);
        script = g_dialogScript;
        context = g_dialogScriptContext;
    }
    if (script)
        script(dialog, context);
    else
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    INT_PTR result = 0;
    // The dialog's state is checked before each wait, so a dialog already ended during
    // WM_INITDIALOG or by the script returns without reading a message.
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            Window *w = FindHandle(FromHwnd(dialog));
            if (!w) {
                result = 0; // destroyed without EndDialog
                break;
            }
            if (w->dlgEnded) {
                result = w->dlgEndResult;
                break;
            }
        }
        MSG msg;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // WM_QUIT is meant for the whole thread, but GetMessageW has taken it off the queue.
            // It is posted again with the same exit code so that the outer loop ends too.
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The owner is enabled before the dialog goes, since a disabled window cannot take over the
    // activation.
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    if (owner && IsWindow(owner))
        SetActiveWindow(owner);
    return result;
}

} // namespace

LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (Window *w = Find(window)) {
            proc = w->dlgProc;
            // Cleared for each message, so that a result stored for an earlier one is not returned
            // for this one.
            w->dlgResult = 0;
        }
    }
    if (proc) {
        // Called without g_lock, because a dialog procedure calls back into functions that take
        // it.
        INT_PTR handled = proc(window, message, wParam, lParam);
        if (handled) {
            // The value goes back directly instead of through dlgResult, as RunModal reads it to
            // decide on the focus.
            if (message == WM_INITDIALOG)
                return handled;
            std::lock_guard<std::mutex> guard(g_lock);
            // Looked up again, since the dialog procedure may have destroyed the window.
            Window *w = Find(window);
            return w ? w->dlgResult : 0;
        }
    }
    switch (message) {
    case WM_CLOSE:
        // The close box is the Cancel button.
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return 0;
    case WM_INITDIALOG:
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace user

using namespace user;

// Same as the W form: a template's strings are UTF-16 in both, so there is nothing to convert.
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DLGTEMPLATE *tmpl, HWND owner,
                                DLGPROC proc, LPARAM param) {
    return RunModal(instance, tmpl, owner, proc, param);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DLGTEMPLATE *tmpl, HWND owner,
                                DLGPROC proc, LPARAM param) {
    return RunModal(instance, tmpl, owner, proc, param);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    const DLGTEMPLATE *tmpl = nullptr;
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    // A value below 0x10000 is a resource number in the pointer's place and must not be read as a
    // string. A real string name finds no template and fails with ERROR_RESOURCE_NAME_NOT_FOUND.
    if (id < 0x10000) {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = s_resources.find(static_cast<WORD>(id));
        if (it != s_resources.end())
            tmpl = it->second;
    }
    if (!tmpl) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return RunModal(instance, tmpl, owner, proc, param);
}

// Stores the pointer without copying the template; adding an id again replaces the earlier entry.
void UserDialogResourceAdd(WORD id, const DLGTEMPLATE *tmpl) {
    std::lock_guard<std::mutex> guard(g_lock);
    s_resources[id] = tmpl;
}

// Marks the dialog as ended and leaves its destruction to RunModal, so the window stays valid
// while the dialog procedure that called this finishes. Fails for a window that is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(dialog);
    if (!w || !w->dialog)
        return FALSE;
    w->dlgEnded = true;
    w->dlgEndResult = result;
    w->visible = false;
    // Wakes the dialog's loop.
    if (Queue *q = QueueOf(w->thread))
        PostLocked(q, nullptr, WM_NULL, 0, 0);
    return TRUE;
}

// Looks at direct children only. If several share the id, the one with the lowest handle is
// returned.
HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!Find(dialog))
        return nullptr;
    for (auto &entry : g_windows) {
        if (entry.second->parent == FromHwnd(dialog) && entry.second->id == id)
            return ToHwnd(entry.first);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    std::lock_guard<std::mutex> guard(g_lock);
    Window *w = Find(control);
    return w && w->parent ? static_cast<int>(w->id) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextA(control, text) : FALSE;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
}

// A missing control leaves an empty string in dest, so the caller does not read old contents; with
// no room (chars of 0 or less) nothing is written.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR dest, int chars) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        if (dest && chars > 0)
            dest[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, dest, chars));
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR dest, int chars) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        if (dest && chars > 0)
            dest[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, dest, chars));
}

// A missing control gives 0, which the caller cannot tell from a control that answered 0.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

// TRUE means that the control was found; the control's own answer is not looked at.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control)
        return FALSE;
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
}

// Uses the conversion that places a template's controls, so the results line up with them. Each
// edge is converted and cut on its own.
BOOL MapDialogRect(HWND dialog, RECT *rect) {
    if (!IsWindow(dialog) || !rect)
        return FALSE;
    rect->left = ToPixelsX(rect->left);
    rect->right = ToPixelsX(rect->right);
    rect->top = ToPixelsY(rect->top);
    rect->bottom = ToPixelsY(rect->bottom);
    return TRUE;
}
