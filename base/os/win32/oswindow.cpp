// Plain windows and their message pump.
#include "base/os/win32/oswindow.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osstr.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"

#include <new>

namespace {

constexpr const char OSWINDOW_CLASS[] = "Tollmere_Dialog_Class";
// Each window uses this one timer id, so setting the timer again replaces the period and killing
// it needs no stored handle.
constexpr UINT_PTR OSWINDOW_TIMER_ID = 1;
constexpr WORD OSWINDOW_ICON_ID = 1; // the executable's icon resource
constexpr u32 OSWINDOW_FONT_CHUNK = 32;
constexpr u32 OSWINDOW_APP_NAME_BYTES = 256;
constexpr i32 OSWINDOW_SHELL_FACE_MAX_HEIGHT = 20; // "MS Shell Dlg" up to this height

struct OsWindowFont {
    HFONT font;
    u32 height; // pixels, positive
};

// One plain window. Records are plain data in a growing table, so a pointer
// to one is good only until the next window is created.
struct OsWindowData {
    // Made once at the fixed client size, reused by later paints and deleted in OsWindowDestroy.
    HBITMAP bitmap; // DIB section, 0 until the first paint
    u8 *pixels;
    CArray<OsWindowFont> fonts;
    HDC memDc; // set only while a paint is in progress
    OsWindow *owner;
    u32 width; // client size, multiples of 4
    u32 height;
    HWND window; // 0 once the window is gone
};

// A record's index is kept in its OsWindow and in the system window's user data, so records are
// never moved to another index. The table shrinks only when no record is in use.
CArray<OsWindowData> s_windows;
CArray<u32> s_freeSlots; // records released by destroyed windows, last on top
HWND s_current;

char s_appName[OSWINDOW_APP_NAME_BYTES] = "The application";
u32 s_appFlags;

// Whatever is left of the table at process exit: the font lists' storage
// (the arrays free their own).
struct OsWindowTableFree {
    // This object is declared after the two arrays, so it is destroyed before them, while the
    // records can still be walked.
    ~OsWindowTableFree() {
        for (OsWindowData &data : s_windows)
            ArrayClear(data.fonts);
    }
} s_tableFree;

u32 OsWindowRoundUp4(u32 size) {
    // 5 becomes 8, and 8 stays 8. Rows of a 24-bit DIB are padded to 4 bytes, and a width that is
    // a multiple of 4 needs no padding: 8 pixels take 24 bytes. The fill loop in OsWindowPaint
    // relies on rows that follow each other without gaps.
    return (size + 3) & ~3u;
}

// The executable's module: the null module names the program on this
// platform, whose module table has no entry for it.
HINSTANCE OsWindowExeInstance() {
    return nullptr;
}

// The record of a window procedure's window, or null while the window is
// not (or no longer) the record's: before its creation message and after its
// destruction.
OsWindowData *OsWindowDataOf(HWND window) {
    // A new window's user data is 0, which is also a valid index. Comparing the handles keeps such
    // a window from being taken for the owner of record 0.
    u32 index = (u32)GetWindowLongPtrA(window, GWLP_USERDATA);
    if (index >= s_windows.m_count || s_windows[index].window != window)
        return nullptr;
    return &s_windows[index];
}

// Draws the window's picture: into the DIB through a memory context, then to
// the window. Inside a paint message the context comes from BeginPaint.
void OsWindowPaint(u32 index, bool paintMessage) {
    OsWindowData *data = &s_windows[index];
    // A paint of this window is already running, for instance when OnPaint asks for a redraw. A
    // nested paint would overwrite the shared context and picture.
    if (data->memDc)
        return;
    HWND window = data->window;
    if (!window)
        return;
    PAINTSTRUCT paint;
    HDC dc = paintMessage ? BeginPaint(window, &paint) : GetDC(window);
    HDC memDc = CreateCompatibleDC(dc);
    if (memDc) {
        // The DIB gives both GDI and OnPaint access to the same memory: text goes through the
        // context, pixels through the pointer.
        if (!data->bitmap) {
            BITMAPINFO info = {};
            info.bmiHeader.biSize = sizeof(info.bmiHeader);
            info.bmiHeader.biWidth = (LONG)data->width;
            info.bmiHeader.biHeight = -(LONG)data->height; // rows top-down
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 24;
            info.bmiHeader.biCompression = BI_RGB;
            void *bits = nullptr;
            data->bitmap = CreateDIBSection(memDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            data->pixels = data->bitmap ? (u8 *)bits : nullptr;
        }
        // Without a picture there is nothing to draw into.
        if (data->pixels) {
            // From here until the field is cleared, the text calls accept this window.
            data->memDc = memDc;
            COLORREF face = GetSysColor(COLOR_BTNFACE);
            u8 *pixel = data->pixels;
            // Fills the picture with the dialog face color, so OnPaint starts from a blank
            // background. The bytes of a 24-bit DIB are in blue, green, red order.
            for (u32 count = data->width * data->height; count; --count, pixel += 3) {
                pixel[0] = GetBValue(face);
                pixel[1] = GetGValue(face);
                pixel[2] = GetRValue(face);
            }
            HGDIOBJ oldBitmap = SelectObject(memDc, data->bitmap);
            data->owner->OnPaint(data->pixels, data->width);
            // OnPaint may have created a window and so moved the table, which makes the old
            // pointer stale.
            data = &s_windows[index];
            BitBlt(dc, 0, 0, (int)data->width, (int)data->height, memDc, 0, 0, SRCCOPY);
            // The bitmap must leave the context before it can be deleted later.
            SelectObject(memDc, oldBitmap);
            data->memDc = nullptr;
        }
        DeleteDC(memDc);
    }
    // BeginPaint also marks the window as up to date and must be paired with EndPaint. A context
    // from GetDC is given back with ReleaseDC.
    if (paintMessage)
        EndPaint(window, &paint);
    else
        ReleaseDC(window, dc);
}

LRESULT OsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Set for messages that must not reach the default procedure. They are still translated and
    // offered to the owner below.
    bool handled = false;
    switch (message) {
    case WM_CREATE: {
        const CREATESTRUCTA *create = (const CREATESTRUCTA *)lParam;
        // The creation parameter is the address of the owner's m_index, which stays valid because
        // CreateWindowExA has not returned yet.
        u32 index = *(const u32 *)create->lpCreateParams;
        s_current = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)index);
        // Stored here, not after CreateWindowExA returns, so that messages sent during the rest of
        // the creation already find their record.
        s_windows[index].window = window;
        break;
    }
    case WM_DESTROY:
        // The record itself stays reserved, with its fonts and bitmap, until OsWindowDestroy. With
        // the handle cleared, the lookup further down fails, so the owner gets no input for this
        // message.
        if (OsWindowData *data = OsWindowDataOf(window))
            data->window = nullptr;
        if (s_current == window)
            s_current = nullptr;
        break;
    case WM_PAINT:
        if (OsWindowDataOf(window)) {
            OsWindowPaint((u32)GetWindowLongPtrA(window, GWLP_USERDATA), true);
            handled = true;
        }
        break;
    // The system uses the low four bits of wParam itself, so they are masked off before the
    // comparison.
    case WM_SYSCOMMAND:
        // Alt alone would open the system menu and stall the window.
        if ((wParam & 0xFFF0) == SC_KEYMENU)
            handled = true;
        break;
    case WM_LBUTTONDOWN:
        // With the mouse captured, the button's release arrives here even if the pointer has left
        // the window.
        SetCapture(window);
        break;
    case WM_LBUTTONUP:
        ReleaseCapture();
        break;
    }

    // Handle and parameters are narrowed to 32 bits, so in a 64-bit process a pointer in lParam
    // does not survive into the translated message.
    OsRawMsg raw = {};
    raw.window = (u32)(unsigned_ptr)window;
    raw.message = message;
    raw.wParam = (u32)wParam;
    raw.lParam = (u32)lParam;
    OsMsg msg;
    // The record is looked up again: a close request destroys the window
    // during the translation.
    if (OsInputTranslate(raw, &msg)) {
        OsWindowData *data = OsWindowDataOf(window);
        if (data && data->owner)
            data->owner->OnInput(msg);
    }
    if (handled)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

void OsWindowRegisterClass() {
    WNDCLASSA wc = {};
    wc.style = 0;
    wc.lpfnWndProc = OsWindowProc;
    wc.hInstance = OsWindowExeInstance();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(OSWINDOW_ICON_ID));
    if (!wc.hIcon)
        wc.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    // Without a brush the system does not erase the client area first. The paint covers all of it,
    // so erasing would just add flicker.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = OSWINDOW_CLASS;
    // Registered by the first window; later attempts fail because it exists.
    RegisterClassA(&wc);
}

// The font and record of a text call, or null unless the window paints and
// has that font.
OsWindowData *OsWindowTextTarget(OsWindow *window, u32 font) {
    OsWindowData *data = &s_windows[window->m_index];
    // The memory context exists during OnPaint alone, so measuring or drawing at any other time
    // does nothing.
    if (!data->memDc || font >= data->fonts.m_count)
        return nullptr;
    return data;
}

// Code page groups and user languages that go together and break lines
// anywhere: Japanese, Korean, Traditional and Simplified Chinese.
bool OsWindowBreaksAnywhere(u32 codePageKind, u32 language) {
    // Both halves must agree: group 5 with language 8 breaks anywhere, while group 5 with language
    // 0 still wraps at spaces.
    return (codePageKind == 5 && language == 8) || (codePageKind == 2 && language == 1) ||
           (codePageKind == 3 && language == 6) || (codePageKind == 4 && language == 7);
}

} // namespace

void OsWindow::OnIdle() {}

void OsWindow::OnInput(const OsMsg &msg) {}

void OsWindow::OnPaint(u8 *pixels, u32 width) {}

void OsWindowCreate(OsWindow *window, const char *title, u32 width, u32 height, bool closeBox) {
    u32 index;
    // A released record is taken before the table grows. Its font list was emptied on release and
    // keeps its chunk size, so it is not constructed again.
    if (s_freeSlots.m_count) {
        index = s_freeSlots.Top();
        ArrayTruncate(s_freeSlots, s_freeSlots.m_count - 1);
    } else {
        index = s_windows.m_count;
        new (ArrayPush(s_windows)) OsWindowData();
        s_windows[index].fonts.m_chunk = OSWINDOW_FONT_CHUNK;
    }
    window->m_index = index;
    OsWindowData *data = &s_windows[index];
    data->bitmap = nullptr;
    data->pixels = nullptr;
    data->memDc = nullptr;
    // Set before the system window exists, because messages can reach the owner while
    // CreateWindowExA is still running.
    data->owner = window;
    data->width = OsWindowRoundUp4(width);
    data->height = OsWindowRoundUp4(height);
    data->window = nullptr;

    RECT rect;
    // Centers the client area; AdjustWindowRect then grows the rectangle outwards by the frame. On
    // a screen 1024 wide, a client width of 400 spans 312 to 712.
    rect.left = (GetSystemMetrics(SM_CXSCREEN) - (LONG)data->width) >> 1;
    rect.top = (GetSystemMetrics(SM_CYSCREEN) - (LONG)data->height) >> 1;
    rect.right = rect.left + (LONG)data->width;
    rect.bottom = rect.top + (LONG)data->height;
    // There is no sizing border and no maximize box, so the user cannot change the client size and
    // the DIB keeps fitting.
    DWORD style = WS_VISIBLE | WS_CAPTION | WS_MINIMIZEBOX | (closeBox ? WS_SYSMENU : 0);
    AdjustWindowRect(&rect, style, FALSE);

    // The data pointer is not used past this point: creation runs the window procedure, and an
    // owner's handler may create another window and move the table.
    OsWindowRegisterClass();
    // The creation message stores the record index in the window.
    HWND created = CreateWindowExA(0, OSWINDOW_CLASS, title, style, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                   nullptr, OsWindowExeInstance(), &window->m_index);
    // The window may already be gone again (closed during its creation).
    if (created && IsWindow(created))
        s_windows[index].window = created;
}

// Call this once for each OsWindowCreate, also when the user has already closed the window. A
// second call would put the index on the free list twice.
void OsWindowDestroy(OsWindow *window) {
    u32 index = window->m_index;
    OsWindowData *data = &s_windows[index];
    // During a paint the bitmap is still selected into the context and the painter still needs the
    // record.
    ASSERT(!data->memDc);
    if (data->bitmap) {
        DeleteObject(data->bitmap);
        data->bitmap = nullptr;
        data->pixels = nullptr;
    }
    for (u32 i = data->fonts.m_count; i; --i)
        DeleteObject(data->fonts[i - 1].font);
    // Empties the list but keeps its storage for the next window that takes this record.
    ArrayTruncate(data->fonts, 0);
    if (HWND handle = data->window) {
        DestroyWindow(handle);
        // DestroyWindow runs the window procedure before it returns, so the record is looked up
        // afresh.
        data = &s_windows[index];
    }
    data->owner = nullptr;
    data->window = nullptr;
    ArrayAdd(s_freeSlots, index);

    // With every record free, no live OsWindow holds an index, so the table can be released and
    // numbering starts at 0 again. The font lists must be cleared first, because clearing the
    // table does not free their storage.
    if (s_freeSlots.m_count == s_windows.m_count) {
        for (OsWindowData &record : s_windows)
            ArrayClear(record.fonts);
        ArrayClear(s_windows);
        ArrayClear(s_freeSlots);
    }
}

// Handles at most one message per call. It returns 0 once no record has a window, which tells a
// caller's loop to end, and 1 otherwise.
i32 OsWindowPumpMessages(bool wait) {
    bool any = false;
    for (const OsWindowData &data : s_windows) {
        if (data.window) {
            any = true;
            break;
        }
    }
    if (!any)
        return 0;

    MSG msg;
    // The message is just looked at and stays queued for GetMessageA below. An empty queue is what
    // triggers the idle calls.
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // An idle call may create or destroy windows: walk by index.
        for (u32 i = 0; i < s_windows.m_count; ++i) {
            OsWindowData &data = s_windows[i];
            // Tested at each step, since an earlier idle call may have closed this window or
            // released its record.
            if (data.owner && data.window)
                data.owner->OnIdle();
        }
        if (!wait)
            return 1;
    }
    // GetMessageA blocks when the queue is still empty, which is the wait the caller asked for. It
    // returns 0 for WM_QUIT and -1 on an error, and neither is dispatched.
    if (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 1;
}

void OsWindowSetTimer(OsWindow *window, u32 periodMs) {
    // Without a callback the timer arrives as WM_TIMER in the window procedure. A closed window is
    // skipped, because a null handle would create a timer that belongs to no window.
    if (HWND handle = s_windows[window->m_index].window)
        SetTimer(handle, OSWINDOW_TIMER_ID, periodMs, nullptr);
}

void OsWindowKillTimer(OsWindow *window) {
    if (HWND handle = s_windows[window->m_index].window)
        KillTimer(handle, OSWINDOW_TIMER_ID);
}

// Closes the system window but keeps the record, fonts and bitmap, so OsWindowDestroy is still
// due.
BOOL OsWindowClose(OsWindow *window) {
    u32 index = window->m_index;
    HWND handle = s_windows[index].window;
    if (!handle)
        return 0;
    BOOL result = DestroyWindow(handle);
    s_windows[index].window = nullptr;
    return result;
}

// Paints at once instead of waiting for a paint message. Called from within OnPaint, it returns
// without effect.
void OsWindowRedraw(OsWindow *window) {
    if (s_windows[window->m_index].window)
        OsWindowPaint(window->m_index, false);
}

u32 OsWindowAddFont(OsWindow *window, i32 height, bool bold, bool underline) {
    LONG weight = bold ? FW_BOLD : FW_NORMAL;
    // GDI takes a negative height as character height and a positive one as cell height; the
    // record keeps the magnitude, so -12 gives 12. Negating in 64 bits keeps the lowest 32-bit
    // value from overflowing.
    u32 pixels = height < 0 ? (u32)-(i64)height : (u32)height;
    HFONT font;
    if (OsIsWin9x()) {
        HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
        LOGFONTA description;
        font = nullptr;
        // On Windows 9x the stock dialog font supplies the face and character set, and just
        // height, weight and underline are replaced.
        if (GetObjectA(stock, sizeof(description), &description)) {
            description.lfHeight = height;
            description.lfWeight = weight;
            description.lfUnderline = underline ? 1 : 0;
            font = CreateFontIndirectA(&description);
        }
        if (!font)
            font = stock;
    } else {
        // Up to 20 pixels the face is named. From 21 on the null name lets GDI choose one by the
        // other attributes.
        font = CreateFontA(height, 0, 0, 0, weight, FALSE, underline ? TRUE : FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS,
                           pixels <= (u32)OSWINDOW_SHELL_FACE_MAX_HEIGHT ? "MS Shell Dlg"
                                                                          : nullptr);
    }
    OsWindowFont entry = {font, pixels};
    return ArrayAdd(s_windows[window->m_index].fonts, entry);
}

// Works outside a paint too, but unlike the text calls it does not check the font number, which
// must come from OsWindowAddFont.
u32 OsWindowGetFontHeight(OsWindow *window, u32 font) {
    return s_windows[window->m_index].fonts[font].height;
}

u32 OsWindowLineGapFor(u32 fontHeight, u32 codePageKind, u32 language) {
    // Code page group 0 or language 0 (English) gets no extra gap. Otherwise height 11 gives 1, 12
    // gives 2 and 18 gives 3.
    if (!codePageKind || !language)
        return 0;
    if (fontHeight <= 11)
        return 1;
    if (fontHeight <= 17)
        return 2;
    return 3;
}

u32 OsWindowGetLineGap(OsWindow *window, u32 font) {
    return OsWindowLineGapFor(OsWindowGetFontHeight(window, font), OsGetCodePageKind(),
                              OsGetUserLanguage());
}

u32 OsWindowMeasureText(OsWindow *window, u32 font, const char *text) {
    OsWindowData *data = OsWindowTextTarget(window, font);
    if (!data)
        return 0;
    HGDIOBJ oldFont = SelectObject(data->memDc, data->fonts[font].font);
    int fit = 0;
    // Starts at zero, so a failed measurement yields 0.
    SIZE size = {};
    GetTextExtentExPointA(data->memDc, text, (int)StrLen(text), (int)data->width, &fit, nullptr,
                          &size);
    SelectObject(data->memDc, oldFont);
    return size.cx > 0 ? (u32)size.cx : 0;
}

// Returns how many bytes of the line to draw when fitBytes of them fit the width. The result is 0
// when not even the first character fits.
u32 OsWindowWrapCut(const char *line, u32 lineBytes, u32 fitBytes, u32 codePageKind,
                    u32 language) {
    if (fitBytes >= lineBytes)
        return lineBytes;
    // Whole characters only: a double-byte character that does not fit goes
    // to the next line.
    const char *cut = line;
    for (;;) {
        // CharNextA steps over a double-byte character as a unit and stays put at the terminator.
        // With two such characters and fitBytes 3, the cut ends at 2.
        const char *next = CharNextA(cut);
        if (next == cut || (u32)(next - line) > fitBytes)
            break;
        cut = next;
    }
    u32 first = (u32)(cut - line);
    if (OsWindowBreaksAnywhere(codePageKind, language) || line[first] == ' ')
        return first;
    // Moves back to just after the last space. For "hello world" with 8 bytes fitting, the walk
    // goes from 8 to 6 and "hello " is drawn.
    u32 word = first;
    while (word && line[word - 1] != ' ')
        --word;
    // 0 means the word has no space before it, and 1 means just a leading space. In both cases the
    // word is split where the width ends.
    return word > 1 ? word : first;
}

// Draws one line per call. A caller gets through a longer text by passing the returned rest back
// in, with the rectangle moved down.
void OsWindowDrawText(OsWindow *window, u32 font, OsWindowColor color, const RECT &rect,
                      u32 flags, const char *text, const char **rest) {
    OsWindowData *data = OsWindowTextTarget(window, font);
    if (!data)
        return;
    HDC dc = data->memDc;
    const OsWindowFont &entry = data->fonts[font];

    const char *lineEnd = StrChr(text, '\n');
    // A line ends at its newline even if more text would fit.
    u32 count = lineEnd ? (u32)(lineEnd - text) : StrLen(text);
    HGDIOBJ oldFont = SelectObject(dc, entry.font);
    if (flags & OS_WINDOW_TEXT_WRAP) {
        int fit = 0;
        SIZE size = {};
        GetTextExtentExPointA(dc, text, (int)count, rect.right - rect.left, &fit, nullptr, &size);
        count = OsWindowWrapCut(text, count, fit > 0 ? (u32)fit : 0, OsGetCodePageKind(),
                                OsGetUserLanguage());
    }

    int x;
    UINT align;
    // Right wins over center, and bottom over vertical center, when both flags are set. The
    // alignment tells GDI which edge of the text x and y refer to.
    if (flags & OS_WINDOW_TEXT_RIGHT) {
        x = rect.right;
        align = TA_RIGHT;
    } else if (flags & OS_WINDOW_TEXT_CENTER) {
        x = (rect.left + rect.right) / 2;
        align = TA_CENTER;
    } else {
        x = rect.left;
        align = TA_LEFT;
    }
    int y = rect.top;
    if (flags & OS_WINDOW_TEXT_BOTTOM) {
        y = rect.bottom;
        align |= TA_BOTTOM;
    } else if (flags & OS_WINDOW_TEXT_VCENTER) {
        LONG rectHeight = rect.bottom - rect.top;
        // With top 10, bottom 40 and a font height of 12, y is 10 + (30 - 12) / 2 = 19. A font as
        // tall as the rectangle or taller starts at the top.
        if ((LONG)entry.height < rectHeight)
            y = rect.top + (rectHeight - (LONG)entry.height) / 2;
        align |= TA_TOP;
    } else {
        align |= TA_TOP;
    }
    SetTextAlign(dc, align);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(color.red, color.green, color.blue));
    // Wrapped text was already cut to the width and is not clipped; other text is clipped to the
    // rectangle.
    ExtTextOutA(dc, x, y, (flags & OS_WINDOW_TEXT_WRAP) ? 0 : ETO_CLIPPED, &rect, text, count,
                nullptr);
    // The font goes back out of the context so that it can be deleted later.
    SelectObject(dc, oldFont);

    if (rest) {
        // Spaces at the break are dropped, so the next line does not start with them. At most one
        // newline is skipped, which keeps blank lines: after the first line of "a\n\nb" the rest
        // starts at the second newline.
        const char *next = text + count;
        while (*next == ' ')
            ++next;
        if (*next == '\n')
            ++next;
        *rest = next;
    }
}

void OsWindowCenter(HWND window) {
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return;
    int x = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
    // A window larger than the screen would get a negative position and hide its title bar: 1100
    // wide on 1024 gives -38, which becomes 0.
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    // The flags make the call ignore the zero size and the null insert-after handle, so just the
    // position changes.
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

i32 OsWindowMinimize(HWND window) {
    if (!IsWindow(window))
        return 0;
    if (!IsIconic(window))
        ShowWindow(window, SW_MINIMIZE);
    // 1 means the window exists, whether or not its state had to change.
    return 1;
}

i32 OsWindowRestore(HWND window) {
    if (!IsWindow(window))
        return 0;
    ShowWindow(window, SW_RESTORE);
    return 1;
}

// The window created last, or null once that one is destroyed, even if older windows are still
// open.
HWND OsWindowGetCurrent() {
    return s_current;
}

void OsSetAppInfo(const char *name, u32 flags) {
    StrCopy(s_appName, name, OSWINDOW_APP_NAME_BYTES);
    s_appFlags = flags;
}

u32 OsGetAppFlags() {
    return s_appFlags;
}

// Points at the static buffer, so a later OsSetAppInfo changes the text a caller still holds.
const char *OsGetAppName() {
    return s_appName;
}
