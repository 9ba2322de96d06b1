// Drawing of the stand-in platform layer: drawing contexts of windows and of
// memory, DIB sections, one built-in bitmap font, text output and measuring,
// and copies between contexts.
//
// A window's context draws into the window's client picture, which the test
// controls read back (window_control.h). The font is a fixed-cell raster font
// of our own: cells of 6 x 10 pixels (ascent 8, descent 2) for the characters
// 32 to 126; any other character draws as a box. A font asks for a height in
// pixels (negative: character height, positive: cell height, both served the
// same); the cell is scaled by the whole factor that fits, at least 1. Bold
// doubles each stroke to the right; underline draws a line below the
// baseline. The A forms take UTF-8 text (the ANSI code page).
#pragma once

#include "platform/win32/user32.h"
#include "platform/win32/wintypes.h"

// --- Window contexts ---------------------------------------------------------

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// Validates the window and gives a context for its client area.
HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);
// A null window gives the screen's context, which draws nowhere.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// --- Memory contexts and bitmaps ---------------------------------------------

// A memory context starts with a 1 x 1 bitmap selected, as on Windows.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // negative: rows top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// 24 and 32 bits a pixel, BI_RGB; rows padded to 4 bytes, bottom-up unless
// the height is negative. The pixels start zeroed. Others fail
// (ERROR_INVALID_PARAMETER). The section and offset must be null and 0.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section,
                         DWORD offset);

// A device-dependent bitmap: 1, 16, 24 or 32 bits a pixel, one plane, rows
// top-down and padded to 2 bytes. The bits (may be null: zeroed) fill it.
// GetObject's bmBits points at the rows.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void *bits);

constexpr DWORD SRCCOPY = 0x00CC0020;
// Copies pixels (SRCCOPY only) between memory and window contexts; the part
// outside either picture is skipped.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);

// --- Objects -----------------------------------------------------------------

constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;
// Stock objects are never deleted (DeleteObject succeeds and does nothing).
HGDIOBJ GetStockObject(int index);
// Returns the object of the same kind that was selected; null on failure. A
// bitmap selected into one context cannot be selected into another.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fails for an object selected into a context.
BOOL DeleteObject(HGDIOBJ object);

// --- Fonts -------------------------------------------------------------------

constexpr int LF_FACESIZE = 32;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

// Every face name gives the built-in font; the description is kept and
// given back by GetObject.
HFONT CreateFontIndirectA(const LOGFONTA *font);
HFONT CreateFontIndirectW(const LOGFONTW *font);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
// Fonts give their LOGFONT, bitmaps their BITMAP; returns the bytes written
// (the size needed for a null buffer), 0 on failure.
int GetObjectA(HGDIOBJ object, int bytes, void *buffer);
int GetObjectW(HGDIOBJ object, int bytes, void *buffer);

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
typedef TEXTMETRICA TEXTMETRICW;

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA *metrics);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW *metrics);

// --- Text --------------------------------------------------------------------

constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Each returns the previous setting (GDI_ERROR, 0 or CLR_INVALID on failure).
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetBkMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
// Draws with the context's font, colours and alignment: the reference point
// is the cell's left, centre or right and its top, bottom or baseline. An
// opaque background fills the cells (ETO_OPAQUE: the rectangle) with the
// background colour; ETO_CLIPPED keeps the drawing inside the rectangle.
// Character widths (dx) are not served and must be null.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT count,
                 const int *dx);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT *rect, LPCWSTR text, UINT count,
                 const int *dx);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

// The size of the text in the context's font (count in bytes for the A
// forms, in UTF-16 units for the W forms).
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE *size);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE *size);
// Also *fit: how much of the text (bytes for A, units for W) ends within
// maxExtent, whole characters only; dx (optional, one entry per byte or unit)
// receives the extent up to the end of each character.
BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int count, int maxExtent, int *fit, int *dx,
                           SIZE *size);
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int *fit, int *dx,
                           SIZE *size);
