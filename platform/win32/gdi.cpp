// Drawing of the stand-in platform layer.
#include "platform/win32/gdi.h"

#include "platform/control/platform_control.h"
#include "platform/win32/gdi_font.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/stringapi.h"
#include "platform/win32/user32_backend.h"
#include "platform/win32/user32_internal.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using user::FromHwnd;
using user::ToHwnd;

namespace {

// Tells which group of fields in an Object is meaningful; SelectObject and the GetObject calls
// branch on it.
enum class Kind { Font, Bitmap, Brush };

// One struct serves for every kind, and fields of the other kinds keep their defaults. `kind` must
// stay the first member, because objects are made as Object{Kind::Font}.
struct Object {
    Kind kind;
    // DeleteObject reports success for a stock object but keeps it, and the stock bitmap may sit
    // in several contexts at once.
    bool stock = false;
    // Holds the context's handle value, 0 while free. SelectObject sets it, replacing the bitmap
    // or freeing the context clears it, and DeleteObject refuses while it is set.
    uint32_t selectedIn = 0; // the context a bitmap is selected into
    // Fonts.
    LOGFONTW font{};
    // Bitmaps: top-down or bottom-up rows, padded to 4 bytes.
    std::unique_ptr<uint8_t[]> bits;
    // `height` is positive even for top-down rows; the direction is kept in `topDown`. `pitch` is
    // the distance in bytes from one row to the next.
    int width = 0, height = 0, bitsPerPixel = 0, pitch = 0;
    bool topDown = false;
    // Brushes.
    COLORREF color = 0;
};

// The drawing state behind an HDC. It refers to its bitmap and font by handle value and owns
// neither, so freeing a context leaves them alive.
struct Dc {
    uint32_t window = 0; // a window's context; 0 for a memory or screen context
    bool memory = false;
    uint32_t bitmap = 0;
    // 0 means that no font was selected; MetricsOf and SelectObject then use the stock
    // DEFAULT_GUI_FONT.
    uint32_t font = 0;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT align = TA_LEFT | TA_TOP;
};

std::mutex s_lock; // objects and contexts; taken before user::g_lock
// Both maps own what they point to: DeleteObject and FreeDc delete single entries, GdiFree the
// rest. The value 0 is not handed out, so it can mean "none" throughout.
std::map<uint32_t, Object *> s_objects;
std::map<uint32_t, Dc *> s_dcs;
uint32_t s_nextObject = 0x00050010;
uint32_t s_nextDc = 0x00060010;
// Indexed by the stock object constants. Entries that StockInit does not fill stay 0, so
// GetStockObject returns null for them.
uint32_t s_stock[18];
uint32_t s_stockBitmap; // the 1 x 1 bitmap a memory context starts with

// A handle is a number dressed as a pointer, to be looked up in the maps and not dereferenced.
HGDIOBJ ObjHandle(uint32_t h) {
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(h));
}
uint32_t ObjValue(HGDIOBJ o) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(o));
}
HDC DcHandle(uint32_t h) {
    return reinterpret_cast<HDC>(static_cast<uintptr_t>(h));
}
uint32_t DcValue(HDC dc) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dc));
}

// Needs s_lock and takes ownership of the object. Handle values keep rising, so the handle of a
// deleted object is not given to the next one.
uint32_t AddObject(Object *o) {
    uint32_t h = s_nextObject;
    s_nextObject += 4;
    s_objects[h] = o;
    return h;
}

// Needs s_lock, and the result is good only while it is held. Unlike FindDc, a miss leaves the
// last error alone.
Object *FindObject(uint32_t h) {
    auto it = s_objects.find(h);
    return it == s_objects.end() ? nullptr : it->second;
}

// Needs s_lock: once it is released another thread may free the context through FreeDc. A miss
// sets ERROR_INVALID_HANDLE, so callers can simply return their failure value.
Dc *FindDc(HDC dc) {
    auto it = s_dcs.find(DcValue(dc));
    if (it == s_dcs.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

// The face is cut to LF_FACESIZE - 1 units; the terminator comes from the zeroed struct.
LOGFONTW StockFont(LONG height, LONG weight, const char16_t *face) {
    LOGFONTW f{};
    f.lfHeight = height;
    f.lfWeight = weight;
    f.lfCharSet = DEFAULT_CHARSET;
    f.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        f.lfFaceName[i] = face[i];
    return f;
}

// Under s_lock: the stock objects exist from the first use.
void StockInit() {
    // The stock bitmap is made last, so its handle doubles as the sign that everything below
    // already exists.
    if (s_stockBitmap)
        return;
    auto brush = [](COLORREF color) {
        Object *o = new Object{Kind::Brush};
        o->stock = true;
        o->color = color;
        return AddObject(o);
    };
    auto font = [](const LOGFONTW &f) {
        Object *o = new Object{Kind::Font};
        o->stock = true;
        o->font = f;
        return AddObject(o);
    };
    s_stock[WHITE_BRUSH] = brush(RGB(255, 255, 255));
    s_stock[BLACK_BRUSH] = brush(RGB(0, 0, 0));
    s_stock[NULL_BRUSH] = brush(CLR_INVALID);
    s_stock[ANSI_VAR_FONT] = font(StockFont(-12, FW_NORMAL, u"MS Sans Serif"));
    s_stock[SYSTEM_FONT] = font(StockFont(16, FW_BOLD, u"System"));
    s_stock[DEFAULT_GUI_FONT] = font(StockFont(-11, FW_NORMAL, u"MS Shell Dlg"));
    Object *bitmap = new Object{Kind::Bitmap};
    bitmap->stock = true;
    bitmap->width = bitmap->height = 1;
    bitmap->bitsPerPixel = 24;
    // One pixel of 3 bytes, padded to 4.
    bitmap->pitch = 4;
    bitmap->bits.reset(new uint8_t[4]());
    s_stockBitmap = AddObject(bitmap);
}

// Everything at process exit.
struct GdiFree {
    // s_gdiFree is defined after the maps, so it is destroyed before them. Moving it above them
    // would have this run on maps that are already gone.
    ~GdiFree() {
        for (auto &entry : s_objects)
            delete entry.second;
        for (auto &entry : s_dcs)
            delete entry.second;
        s_objects.clear();
        s_dcs.clear();
    }
} s_gdiFree;

// --- Drawing surfaces ----------------------------------------------------------

// A picture to draw on, with the lock that guards it held by the caller.
struct Surface {
    // Borrowed from a bitmap object or a window, so a Surface must not outlive the locks under
    // which SurfaceOf filled it.
    uint8_t *bits = nullptr;
    int width = 0, height = 0, pitch = 0, bytesPerPixel = 3;
    bool topDown = true;

    // Turns a picture position, with y counted from the top, into an address. In a bottom-up
    // 24-bit bitmap of height 4 and pitch 12, (2, 0) is in stored row 3, at byte 3 * 12 + 2 * 3 =
    // 42. Nothing is checked here: callers must pass a position inside the picture.
    uint8_t *At(int x, int y) const {
        int row = topDown ? y : height - 1 - y;
        return bits + static_cast<ptrdiff_t>(row) * pitch + x * bytesPerPixel;
    }
    // Pixels are stored blue, green, red. In a 32-bit bitmap the fourth byte keeps its value.
    void Put(int x, int y, COLORREF c) const {
        uint8_t *p = At(x, y);
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
    }
};

// Under s_lock and, for a window's context, user::g_lock.
bool SurfaceOf(const Dc *dc, Surface *s) {
    // A false result means that there is nothing to draw on, which TextOut and BitBlt treat as
    // success.
    if (dc->memory) {
        Object *b = FindObject(dc->bitmap);
        // Only true-colour pictures are drawn on; a mask or 16-bit bitmap
        // selected into a context takes no drawing.
        if (!b || !b->bits || (b->bitsPerPixel != 24 && b->bitsPerPixel != 32))
            return false;
        s->bits = b->bits.get();
        s->width = b->width;
        s->height = b->height;
        s->pitch = b->pitch;
        s->bytesPerPixel = b->bitsPerPixel / 8;
        s->topDown = b->topDown;
        return true;
    }
    user::Window *w = user::FindHandle(dc->window);
    if (!w || w->surface.empty())
        return false;
    s->bits = w->surface.data();
    s->width = w->surfaceWidth;
    s->height = w->surfaceHeight;
    // Window rows are packed without padding, unlike bitmap rows, so the pitch is exactly three
    // bytes a pixel.
    s->pitch = w->surfaceWidth * 3;
    s->bytesPerPixel = 3;
    s->topDown = true;
    return true;
}

// A half-open rectangle: `right` and `bottom` are the first column and row outside it.
struct Clip {
    int left, top, right, bottom;
};

// The result may be inside out when the two do not meet: 0..100 with 150..200 gives left 150 and
// right 100. Fill then runs no loop, so no separate test for emptiness is needed.
Clip Intersect(Clip a, const RECT &r) {
    return Clip{a.left > r.left ? a.left : static_cast<int>(r.left),
                a.top > r.top ? a.top : static_cast<int>(r.top),
                a.right < r.right ? a.right : static_cast<int>(r.right),
                a.bottom < r.bottom ? a.bottom : static_cast<int>(r.bottom)};
}

// The rectangle is half-open and may reach outside the picture or be empty. The clip must lie
// within the surface, since Put does not check; TextOut ensures this by starting from the whole
// surface and only narrowing it.
void Fill(const Surface &s, Clip clip, int left, int top, int right, int bottom, COLORREF c) {
    if (left < clip.left)
        left = clip.left;
    if (top < clip.top)
        top = clip.top;
    if (right > clip.right)
        right = clip.right;
    if (bottom > clip.bottom)
        bottom = clip.bottom;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x)
            s.Put(x, y, c);
    }
}

// --- Text ----------------------------------------------------------------------

struct FontMetrics {
    // Whole-number magnification of the one built-in glyph size; each glyph dot becomes a square
    // of this many pixels.
    int scale;
    bool bold;
    bool underline;
};

// Under s_lock.
FontMetrics MetricsOf(const Dc *dc) {
    Object *f = FindObject(dc->font ? dc->font : s_stock[DEFAULT_GUI_FONT]);
    LONG height = f ? f->font.lfHeight : -11;
    // The sign of lfHeight makes no difference here: 16 and -16 give the same size.
    if (height < 0)
        height = -height;
    // The division rounds down, so a height short of two cells still gives scale 1, and one below
    // a single cell is raised to 1. Weights from 600 count as bold. The face name plays no part.
    int scale = static_cast<int>(height) / GDI_FONT_CELL_HEIGHT;
    return FontMetrics{scale < 1 ? 1 : scale, f && f->font.lfWeight >= 600,
                       f && f->font.lfUnderline};
}

// A character of the text and where it ends (bytes or units).
struct Char {
    // `end` is the index just past the character in the caller's text, which lets Extent report in
    // bytes or UTF-16 units although it works on whole characters.
    uint32_t code;
    int end;
};

// Malformed input does not fail: a sequence that is cut short gives one U+FFFD. A byte that cannot
// start a sequence counts as a character with its own value. A count of 0 or less gives no
// characters, and the text is not read.
std::vector<Char> DecodeUtf8(const char *text, int count) {
    std::vector<Char> chars;
    int i = 0;
    while (i < count) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3, so E2 &
        // 0F = 2; the next bytes make it 0x82 and then 0x20AC.
        uint32_t code = length == 1 ? b : b & (0x7F >> length);
        int taken = 1;
        // Stops before a byte that does not continue the sequence, leaving it to start the next
        // character. `taken` is at least 1, so the outer loop always moves on.
        while (taken < length && i + taken < count &&
               (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + taken]) & 0x3F);
            ++taken;
        }
        if (taken != length)
            code = 0xFFFD;
        i += taken;
        chars.push_back(Char{code, i});
    }
    return chars;
}

std::vector<Char> DecodeUtf16(const char16_t *text, int count) {
    std::vector<Char> chars;
    int i = 0;
    while (i < count) {
        uint32_t code = text[i++];
        // Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, with `end` after both units. A lone surrogate is kept as its own code.
        if (code >= 0xD800 && code < 0xDC00 && i < count && text[i] >= 0xDC00 && text[i] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i++] - 0xDC00);
        chars.push_back(Char{code, i});
    }
    return chars;
}

void DrawGlyph(const Surface &s, Clip clip, int x, int y, uint32_t code, const FontMetrics &m,
               COLORREF color) {
    // Null when the font has no picture for the code; a hollow box is drawn instead.
    const uint8_t *glyph = GdiFontGlyph(code);
    int k = m.scale;
    for (int row = 0; row < GDI_FONT_GLYPH_ROWS; ++row) {
        for (int col = 0; col < GDI_FONT_GLYPH_COLUMNS; ++col) {
            bool on;
            if (glyph) {
                // The leftmost column is the highest of the glyph's column bits.
                on = (glyph[row] >> (GDI_FONT_GLYPH_COLUMNS - 1 - col)) & 1;
            } else { // the box of an unknown character
                on = row < 7 && (row == 0 || row == 6 || col == 0 || col == GDI_FONT_GLYPH_COLUMNS - 1);
            }
            if (!on)
                continue;
            // The glyph starts one dot below the top of its cell; GetTextMetricsA reports that
            // blank row as internal leading.
            int px = x + col * k, py = y + (row + 1) * k;
            // Bold draws each dot twice as wide, to the right. The advance stays the same, so bold
            // and normal text measure alike.
            Fill(s, clip, px, py, px + k * (m.bold ? 2 : 1), py + k, color);
        }
    }
}

BOOL TextOut(HDC handle, int x, int y, UINT options, const RECT *rect, const std::vector<Char> &chars) {
    // The common path of the text output calls. The order matters: background first, then glyphs,
    // then the underline, each painting over the one before.
    std::lock_guard<std::mutex> guard(s_lock);
    StockInit();
    Dc *dc = FindDc(handle);
    if (!dc)
        return FALSE;
    // Window pictures are guarded by user::g_lock, memory bitmaps by s_lock alone. The second lock
    // is taken after s_lock, in the order the lock's declaration demands.
    std::unique_lock<std::mutex> userLock(user::g_lock, std::defer_lock);
    if (!dc->memory)
        userLock.lock();
    Surface s;
    if (!SurfaceOf(dc, &s))
        return TRUE; // a context without a picture draws nowhere
    FontMetrics m = MetricsOf(dc);
    int k = m.scale;
    // Every character has the same advance, so the width is just a count of characters, not of
    // bytes or units.
    int width = static_cast<int>(chars.size()) * GDI_FONT_CELL_WIDTH * k;
    int height = GDI_FONT_CELL_HEIGHT * k;
    int left = x, top = y;
    // TA_CENTER contains the TA_RIGHT bit, so it must be compared as a whole and tested first.
    // With x = 100 and a width of 40, centred text starts at 80 and right-aligned text at 60.
    if ((dc->align & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (dc->align & TA_RIGHT)
        left = x - width;
    // TA_BASELINE likewise contains the TA_BOTTOM bit and has to be tested before it.
    if ((dc->align & TA_BASELINE) == TA_BASELINE)
        top = y - GDI_FONT_ASCENT * k;
    else if (dc->align & TA_BOTTOM)
        top = y - height;
    Clip clip{0, 0, s.width, s.height};
    // The rectangle is filled whatever the background mode, and also when there is no text.
    if (rect && (options & ETO_OPAQUE))
        Fill(s, clip, rect->left, rect->top, rect->right, rect->bottom, dc->bkColor);
    // Narrowed only now, so the text's own background, the glyphs and the underline all stay
    // inside the rectangle.
    if (rect && (options & ETO_CLIPPED))
        clip = Intersect(clip, *rect);
    if (dc->bkMode == OPAQUE)
        Fill(s, clip, left, top, left + width, top + height, dc->bkColor);
    for (size_t i = 0; i < chars.size(); ++i)
        DrawGlyph(s, clip, left + static_cast<int>(i) * GDI_FONT_CELL_WIDTH * k, top, chars[i].code,
                  m, dc->textColor);
    // The underline takes the bottom dot row of the cell and runs the full width, spaces included.
    if (m.underline)
        Fill(s, clip, left, top + (GDI_FONT_CELL_HEIGHT - 1) * k, left + width, top + height,
             dc->textColor);
    return TRUE;
}

// Measures without drawing, so it needs neither a surface nor user::g_lock. `fit` and `dx` may be
// null, but `size` is required.
BOOL Extent(HDC handle, const std::vector<Char> &chars, int maxExtent, int *fit, int *dx, SIZE *size) {
    std::lock_guard<std::mutex> guard(s_lock);
    StockInit();
    Dc *dc = FindDc(handle);
    if (!dc || !size)
        return FALSE;
    FontMetrics m = MetricsOf(dc);
    int advance = GDI_FONT_CELL_WIDTH * m.scale;
    int fitting = 0, start = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        int extent = static_cast<int>(i + 1) * advance;
        // Extents grow with each character, so the last assignment marks the longest beginning
        // that fits. With an advance of 8 and a limit of 20 the extents are 8, 16, 24, and `fit`
        // becomes the end of the second character.
        if (extent <= maxExtent)
            fitting = chars[i].end;
        if (dx) {
            // Each byte or unit of a character receives the extent at that character's end. With
            // an advance of 8, a one-byte character followed by a two-byte one gives 8, 16, 16.
            // `dx` therefore needs room for one entry per byte or unit of the text.
            for (int unit = start; unit < chars[i].end; ++unit)
                dx[unit] = extent;
        }
        start = chars[i].end;
    }
    if (fit)
        *fit = fitting;
    // The size covers the whole text, not just the part that fits.
    size->cx = static_cast<LONG>(chars.size()) * advance;
    size->cy = GDI_FONT_CELL_HEIGHT * m.scale;
    return TRUE;
}

// A negative count means that the text ends at its terminator, and the pointer must then be valid.
int Count(const char *text, int count) {
    return count < 0 ? static_cast<int>(strlen(text)) : count;
}

int Count(const char16_t *text, int count) {
    if (count >= 0)
        return count;
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

HDC NewDc(uint32_t window, bool memory) {
    std::lock_guard<std::mutex> guard(s_lock);
    StockInit();
    Dc *dc = new Dc;
    dc->window = window;
    dc->memory = memory;
    if (memory) {
        // selectedIn is left alone here, because many memory contexts share this one bitmap.
        dc->bitmap = s_stockBitmap;
    }
    uint32_t h = s_nextDc;
    s_nextDc += 4;
    s_dcs[h] = dc;
    return DcHandle(h);
}

BOOL FreeDc(HDC handle) {
    std::lock_guard<std::mutex> guard(s_lock);
    Dc *dc = FindDc(handle);
    if (!dc)
        return FALSE;
    // Lets the bitmap be deleted or selected elsewhere again. A window's context has bitmap 0,
    // which finds nothing.
    if (Object *b = FindObject(dc->bitmap))
        b->selectedIn = 0;
    s_dcs.erase(DcValue(handle));
    delete dc;
    return TRUE;
}

} // namespace

// --- Window contexts -----------------------------------------------------------

HDC BeginPaint(HWND window, PAINTSTRUCT *paint) {
    if (!IsWindow(window) || !paint)
        return nullptr;
    // Marks the whole window as painted, so that this paint request is not repeated.
    ValidateRect(window, nullptr);
    HDC dc = NewDc(FromHwnd(window), false);
    memset(paint, 0, sizeof(*paint));
    paint->hdc = dc;
    paint->fErase = FALSE;
    // The caller is told to paint the whole client area, not just the part that was invalid.
    GetClientRect(window, &paint->rcPaint);
    return dc;
}

// The context comes from the struct BeginPaint filled; without this call it stays in s_dcs until
// the process exits.
BOOL EndPaint(HWND, const PAINTSTRUCT *paint) {
    return paint ? FreeDc(paint->hdc) : FALSE;
}

// A null window gives a screen context. Each call makes a fresh context with default settings, so
// colours or fonts set on an earlier one do not carry over.
HDC GetDC(HWND window) {
    if (window && !IsWindow(window))
        return nullptr;
    return NewDc(FromHwnd(window), false);
}

// The window is not looked at: the context handle alone says what to free.
int ReleaseDC(HWND, HDC dc) {
    return FreeDc(dc) ? 1 : 0;
}

// --- Memory contexts and bitmaps -------------------------------------------------

HDC CreateCompatibleDC(HDC) {
    if (PlatformFaultHit("CreateCompatibleDC"))
        return nullptr;
    return NewDc(0, true);
}

// Frees the context but not the bitmap or font selected into it; those still need DeleteObject.
BOOL DeleteDC(HDC dc) {
    return FreeDc(dc);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section,
                         DWORD offset) {
    // Cleared first, so that the caller gets a null pointer on every failure below.
    if (bits)
        *bits = nullptr;
    // The bounds are checked before the height is negated, so the negation cannot overflow. At the
    // limit of 0x4000 on each side a 32-bit picture takes 2^16 * 2^14 = 2^30 bytes.
    if (!info || usage != DIB_RGB_COLORS || section || offset ||
        info->bmiHeader.biCompression != BI_RGB ||
        (info->bmiHeader.biBitCount != 24 && info->bmiHeader.biBitCount != 32) ||
        info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0 ||
        info->bmiHeader.biWidth > 0x4000 || info->bmiHeader.biHeight > 0x4000 ||
        info->bmiHeader.biHeight < -0x4000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (PlatformFaultHit("CreateDIBSection")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Object *b = new Object{Kind::Bitmap};
    b->width = info->bmiHeader.biWidth;
    b->topDown = info->bmiHeader.biHeight < 0;
    b->height = b->topDown ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    b->bitsPerPixel = info->bmiHeader.biBitCount;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 9 bytes, and (9 + 3) & ~3 = 12.
    b->pitch = (b->width * b->bitsPerPixel / 8 + 3) & ~3;
    b->bits.reset(new uint8_t[static_cast<size_t>(b->pitch) * b->height]());
    // The object owns this memory, so the caller's pointer is good until DeleteObject.
    if (bits)
        *bits = b->bits.get();
    // The object is complete before it enters the map, so s_lock is needed only for the insertion.
    std::lock_guard<std::mutex> guard(s_lock);
    return ObjHandle(AddObject(b));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void *bits) {
    if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000 || planes != 1 ||
        (bitsPerPixel != 1 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (PlatformFaultHit("CreateBitmap")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Object *b = new Object{Kind::Bitmap};
    b->width = width;
    b->height = height;
    b->topDown = true;
    b->bitsPerPixel = static_cast<int>(bitsPerPixel);
    // Rows are padded to 2 bytes here, not 4 as in CreateDIBSection: 3 pixels of 24 bits give (72
    // + 15) / 16 * 2 = 10, and 17 pixels of 1 bit give 4.
    b->pitch = (width * b->bitsPerPixel + 15) / 16 * 2;
    size_t size = static_cast<size_t>(b->pitch) * height;
    b->bits.reset(new uint8_t[size]());
    // The caller's data must have the same 2-byte row padding and hold `size` bytes.
    if (bits)
        memcpy(b->bits.get(), bits, size);
    std::lock_guard<std::mutex> guard(s_lock);
    return ObjHandle(AddObject(b));
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    if (rop != SRCCOPY) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The picture is copied under the locks and handed over after they are released, so the back
    // end is not called with either lock held.
    std::vector<uint8_t> presented; // a window's new picture for the back end
    uint32_t presentedWindow = 0;
    int presentedWidth = 0, presentedHeight = 0;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        Dc *d = FindDc(dest);
        Dc *s = FindDc(source);
        if (!d || !s)
            return FALSE;
        std::unique_lock<std::mutex> userLock(user::g_lock, std::defer_lock);
        // Taken once if either side is a window; taking it per side would lock the same mutex
        // twice when both are.
        if (!d->memory || !s->memory)
            userLock.lock();
        Surface ds, ss;
        if (!SurfaceOf(d, &ds) || !SurfaceOf(s, &ss))
            return TRUE;
        for (int row = 0; row < height; ++row) {
            int dy = y + row, sy = sourceY + row;
            // Pixels that fall outside either picture are skipped one by one, so negative origins
            // and oversized areas are allowed.
            if (dy < 0 || dy >= ds.height || sy < 0 || sy >= ss.height)
                continue;
            for (int col = 0; col < width; ++col) {
                int dx = x + col, sx = sourceX + col;
                if (dx < 0 || dx >= ds.width || sx < 0 || sx >= ss.width)
                    continue;
                // Copies blue, green and red only, which lets 24-bit and 32-bit pictures mix; the
                // fourth byte of a 32-bit target is unchanged.
                memcpy(ds.At(dx, dy), ss.At(sx, sy), 3);
            }
        }
        if (!d->memory && UserGetBackEnd()) {
            presentedWindow = d->window;
            // The back end receives the window's entire picture, not just the copied area.
            presented.assign(ds.bits, ds.bits + static_cast<size_t>(ds.pitch) * ds.height);
            presentedWidth = ds.width;
            presentedHeight = ds.height;
        }
    }
    if (presentedWindow) {
        // Asked again, because the earlier answer was obtained under locks that have since been
        // released.
        if (UserBackEnd *backEnd = UserGetBackEnd())
            backEnd->Present(ToHwnd(presentedWindow), presented.data(), presentedWidth,
                             presentedHeight);
    }
    return TRUE;
}

// --- Objects ---------------------------------------------------------------------

HGDIOBJ GetStockObject(int index) {
    std::lock_guard<std::mutex> guard(s_lock);
    StockInit();
    if (index < 0 || index >= static_cast<int>(sizeof(s_stock) / sizeof(s_stock[0])))
        return nullptr;
    return ObjHandle(s_stock[index]);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    std::lock_guard<std::mutex> guard(s_lock);
    StockInit();
    Dc *dc = FindDc(handle);
    Object *o = FindObject(ObjValue(object));
    if (!dc || !o)
        return nullptr;
    uint32_t h = ObjValue(object);
    switch (o->kind) {
    case Kind::Font: {
        // Reports the default font when none was selected, so the caller always has a handle to
        // select back later.
        uint32_t old = dc->font ? dc->font : s_stock[DEFAULT_GUI_FONT];
        dc->font = h;
        return ObjHandle(old);
    }
    case Kind::Bitmap: {
        // Bitmaps go into memory contexts only, and into one context at a time. The stock bitmap
        // is exempt, since every new memory context starts with it.
        if (!dc->memory || (o->selectedIn && o->selectedIn != DcValue(handle) && !o->stock))
            return nullptr;
        uint32_t old = dc->bitmap;
        // The old bitmap is released before the new one is marked. In the other order, selecting
        // the bitmap that is already selected would leave it marked as free.
        if (Object *previous = FindObject(old))
            previous->selectedIn = 0;
        dc->bitmap = h;
        o->selectedIn = DcValue(handle);
        return ObjHandle(old);
    }
    case Kind::Brush:
        // The context does not remember a brush, so the previous one is always reported as the
        // white stock brush.
        return ObjHandle(s_stock[WHITE_BRUSH]);
    }
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::mutex> guard(s_lock);
    uint32_t h = ObjValue(object);
    Object *o = FindObject(h);
    if (!o)
        return FALSE;
    if (o->stock)
        return TRUE;
    if (o->selectedIn)
        return FALSE;
    // Fonts have no selectedIn mark, as one font may be in several contexts, so all contexts are
    // searched.
    for (auto &entry : s_dcs) {
        if (entry.second->font == h)
            return FALSE;
    }
    s_objects.erase(h);
    delete o;
    return TRUE;
}

// --- Fonts ---------------------------------------------------------------------

HFONT CreateFontIndirectW(const LOGFONTW *font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (PlatformFaultHit("CreateFontIndirect"))
        return nullptr;
    Object *o = new Object{Kind::Font};
    o->font = *font;
    // The caller's array may lack a terminator; one is forced, so later readers can rely on it.
    o->font.lfFaceName[LF_FACESIZE - 1] = 0;
    std::lock_guard<std::mutex> guard(s_lock);
    return ObjHandle(AddObject(o));
}

HFONT CreateFontIndirectA(const LOGFONTA *font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW wide;
    // Copies everything before the face name in one go, which relies on both structs having the
    // same layout up to that member.
    memcpy(&wide, font, offsetof(LOGFONTA, lfFaceName));
    char face[LF_FACESIZE];
    memcpy(face, font->lfFaceName, LF_FACESIZE);
    face[LF_FACESIZE - 1] = 0;
    // A name that cannot be converted becomes empty instead of failing the call.
    if (!MultiByteToWideChar(CP_ACP, 0, face, -1, wide.lfFaceName, LF_FACESIZE))
        wide.lfFaceName[0] = 0;
    return CreateFontIndirectW(&wide);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA f{};
    f.lfHeight = height;
    f.lfWidth = width;
    f.lfEscapement = escapement;
    f.lfOrientation = orientation;
    f.lfWeight = weight;
    f.lfItalic = static_cast<BYTE>(italic);
    f.lfUnderline = static_cast<BYTE>(underline);
    f.lfStrikeOut = static_cast<BYTE>(strikeOut);
    f.lfCharSet = static_cast<BYTE>(charSet);
    f.lfOutPrecision = static_cast<BYTE>(outPrecision);
    f.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    f.lfQuality = static_cast<BYTE>(quality);
    f.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // The struct starts zeroed and at most LF_FACESIZE - 1 bytes are copied, so the name is always
    // terminated. A null face leaves it empty.
    if (face)
        strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&f);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW f{};
    f.lfHeight = height;
    f.lfWidth = width;
    f.lfEscapement = escapement;
    f.lfOrientation = orientation;
    f.lfWeight = weight;
    f.lfItalic = static_cast<BYTE>(italic);
    f.lfUnderline = static_cast<BYTE>(underline);
    f.lfStrikeOut = static_cast<BYTE>(strikeOut);
    f.lfCharSet = static_cast<BYTE>(charSet);
    f.lfOutPrecision = static_cast<BYTE>(outPrecision);
    f.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    f.lfQuality = static_cast<BYTE>(quality);
    f.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // A null face leaves the name empty, and a long one is cut with the terminator kept.
    for (int i = 0; face && i < LF_FACESIZE - 1 && face[i]; ++i)
        f.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&f);
}

// With a null buffer it returns the size needed; otherwise it copies at most `bytes` bytes and
// returns how many. A brush gives 0.
int GetObjectW(HGDIOBJ object, int bytes, void *buffer) {
    std::lock_guard<std::mutex> guard(s_lock);
    Object *o = FindObject(ObjValue(object));
    if (!o)
        return 0;
    if (o->kind == Kind::Font) {
        if (!buffer)
            return sizeof(LOGFONTW);
        int n = bytes < static_cast<int>(sizeof(LOGFONTW)) ? bytes : static_cast<int>(sizeof(LOGFONTW));
        memcpy(buffer, &o->font, n);
        return n;
    }
    if (o->kind == Kind::Bitmap) {
        // The pixel pointer still belongs to the object. The shared stock bitmap gives null, so
        // callers get no access to its pixel.
        BITMAP b{0, o->width, o->height, o->pitch, 1, static_cast<WORD>(o->bitsPerPixel),
                 o->stock ? nullptr : o->bits.get()};
        if (!buffer)
            return sizeof(BITMAP);
        int n = bytes < static_cast<int>(sizeof(BITMAP)) ? bytes : static_cast<int>(sizeof(BITMAP));
        memcpy(buffer, &b, n);
        return n;
    }
    return 0;
}

int GetObjectA(HGDIOBJ object, int bytes, void *buffer) {
    LOGFONTW wide;
    bool font;
    {
        // The lock covers just this lookup: GetObjectW below takes s_lock itself, and a std::mutex
        // cannot be locked twice by one thread. The font is copied out, so a deletion after this
        // block does no harm.
        std::lock_guard<std::mutex> guard(s_lock);
        Object *o = FindObject(ObjValue(object));
        if (!o)
            return 0;
        font = o->kind == Kind::Font;
        if (font)
            wide = o->font;
    }
    if (!font)
        return GetObjectW(object, bytes, buffer);
    if (!buffer)
        return sizeof(LOGFONTA);
    LOGFONTA narrow;
    memcpy(&narrow, &wide, offsetof(LOGFONTA, lfFaceName));
    // A face name that does not fit in LF_FACESIZE bytes once converted makes the call fail, and
    // the name is returned empty.
    if (!WideCharToMultiByte(CP_ACP, 0, wide.lfFaceName, -1, narrow.lfFaceName, LF_FACESIZE,
                             nullptr, nullptr))
        narrow.lfFaceName[0] = 0;
    int n = bytes < static_cast<int>(sizeof(LOGFONTA)) ? bytes : static_cast<int>(sizeof(LOGFONTA));
    memcpy(buffer, &narrow, n);
    return n;
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA *tm) {
    std::lock_guard<std::mutex> guard(s_lock);
    StockInit();
    Dc *dc = FindDc(handle);
    if (!dc || !tm)
        return FALSE;
    // Uses the same metrics as drawing and Extent, so reported sizes agree with what TextOut
    // paints.
    FontMetrics m = MetricsOf(dc);
    int k = m.scale;
    memset(tm, 0, sizeof(*tm));
    tm->tmHeight = GDI_FONT_CELL_HEIGHT * k;
    tm->tmAscent = GDI_FONT_ASCENT * k;
    tm->tmDescent = (GDI_FONT_CELL_HEIGHT - GDI_FONT_ASCENT) * k;
    tm->tmInternalLeading = k;
    tm->tmAveCharWidth = GDI_FONT_CELL_WIDTH * k;
    tm->tmMaxCharWidth = GDI_FONT_CELL_WIDTH * k;
    // Reports how the text is drawn, not what was asked for: a font of weight 650 comes back as
    // FW_BOLD.
    tm->tmWeight = m.bold ? FW_BOLD : FW_NORMAL;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 32;
    tm->tmLastChar = 126;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmUnderlined = m.underline;
    tm->tmPitchAndFamily = FF_MODERN; // fixed pitch: the pitch bit is clear
    tm->tmCharSet = DEFAULT_CHARSET;
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW *tm) {
    // Works because a TEXTMETRICW pointer is accepted as a TEXTMETRICA pointer here; giving the
    // two types different layouts would need a separate fill.
    return GetTextMetricsA(dc, tm);
}

// --- Text ----------------------------------------------------------------------

UINT SetTextAlign(HDC handle, UINT align) {
    std::lock_guard<std::mutex> guard(s_lock);
    Dc *dc = FindDc(handle);
    if (!dc)
        return GDI_ERROR;
    UINT old = dc->align;
    dc->align = align;
    return old;
}

UINT GetTextAlign(HDC handle) {
    std::lock_guard<std::mutex> guard(s_lock);
    Dc *dc = FindDc(handle);
    return dc ? dc->align : GDI_ERROR;
}

int SetBkMode(HDC handle, int mode) {
    std::lock_guard<std::mutex> guard(s_lock);
    Dc *dc = FindDc(handle);
    // 0 is the failure result. An unknown mode is refused and the current one kept, with no last
    // error set for it here.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
    std::lock_guard<std::mutex> guard(s_lock);
    Dc *dc = FindDc(handle);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->textColor;
    dc->textColor = color;
    return old;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
    std::lock_guard<std::mutex> guard(s_lock);
    Dc *dc = FindDc(handle);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->bkColor;
    dc->bkColor = color;
    return old;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT count,
                 const int *dx) {
    // Per-character spacing is refused rather than ignored. A null text is fine with a count of 0,
    // which lets a caller use ETO_OPAQUE just to fill the rectangle.
    if (dx || (count && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Narrow text is read as UTF-8.
    return TextOut(dc, x, y, options, rect, DecodeUtf8(text, static_cast<int>(count)));
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT *rect, LPCWSTR text, UINT count,
                 const int *dx) {
    if (dx || (count && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TextOut(dc, x, y, options, rect, DecodeUtf16(text, static_cast<int>(count)));
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    // Count turns a negative count into the real length first, since ExtTextOutA takes an unsigned
    // count.
    return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(Count(text, count)), nullptr);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(Count(text, count)), nullptr);
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE *size) {
    // The count is used as given, without the "negative means terminated" rule of TextOutA. The
    // limit of 0 has no effect, because no `fit` is asked for.
    return Extent(dc, DecodeUtf8(text, count), 0, nullptr, nullptr, size);
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE *size) {
    return Extent(dc, DecodeUtf16(text, count), 0, nullptr, nullptr, size);
}

BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int count, int maxExtent, int *fit, int *dx,
                           SIZE *size) {
    // `fit` and the entries of `dx` count bytes of the UTF-8 text.
    return Extent(dc, DecodeUtf8(text, count), maxExtent, fit, dx, size);
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int *fit, int *dx,
                           SIZE *size) {
    // Here `fit` and `dx` count UTF-16 units, so a surrogate pair takes two entries with the same
    // extent.
    return Extent(dc, DecodeUtf16(text, count), maxExtent, fit, dx, size);
}

// --- gdi32.dll for callers that look its functions up ------------------------------

namespace {
// Lists the functions offered by name under gdi32.dll; code that links to this layer directly does
// not need an entry here.
const PlatformExport s_gdi32Exports[] = {
    {"CreateFontIndirectA", 0, PlatformExportAddress(CreateFontIndirectA)},
    {"CreateBitmap", 0, PlatformExportAddress(CreateBitmap)},
    {"CreateFontIndirectW", 0, PlatformExportAddress(CreateFontIndirectW)},
    {"DeleteObject", 0, PlatformExportAddress(DeleteObject)},
    {"GetStockObject", 0, PlatformExportAddress(GetStockObject)},
    {"SelectObject", 0, PlatformExportAddress(SelectObject)},
};
PlatformModule s_gdi32 = {"gdi32.dll", s_gdi32Exports,
                          sizeof(s_gdi32Exports) / sizeof(s_gdi32Exports[0]), nullptr, 0};
// Constructed during static initialisation; it is handed the address of s_gdi32, which lives as
// long as the program.
PlatformModuleRegistrar s_gdi32Registrar(&s_gdi32);
} // namespace
