// Drawing contexts, DIB sections, the built-in font and read-back pictures.
#include "platform/control/window_control.h"
#include "platform/win32/gdi.h"
#include "platform/win32/module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Draws text and shapes of the text cells into an off-screen 24-bit bitmap, then checks the
// picture by reading it back through a window. For each test the fixture builds a 40 by 20 popup
// window, a memory context and a white bitmap selected into that context. Drawing tests write to
// the context and call Shown(), which blits the picture to the window and turns the window's
// pixels into rows of '#' and '.'. The remaining tests check what fonts, bitmaps and measuring
// calls report, without looking at pixels.
LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

class GdiTest : public testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before each test but a class name can be registered only once, so the static
        // initialiser does it on the first run and later runs reuse the atom.
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"TestGdi";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestGdi", u"", WS_POPUP, 0, 0, 40, 20, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        m_dc = CreateCompatibleDC(nullptr);
        ASSERT_NE(m_dc, nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = 40;
        // A negative height makes the bitmap top-down: row 0 is first in memory and y grows
        // downwards, as in the window.
        info.bmiHeader.biHeight = -20;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void *bits = nullptr;
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(m_bitmap, nullptr);
        m_bits = static_cast<uint8_t *>(bits);
        // One row is 40 * 3 = 120 bytes, already a multiple of 4, so there is no padding and 2400
        // bytes cover the whole picture.
        memset(m_bits, 0xFF, 40 * 3 * 20); // white
        m_old = SelectObject(m_dc, m_bitmap);
        ASSERT_NE(m_old, nullptr);
    }
    void TearDown() override {
        // The old bitmap must go back first: DeleteObject refuses a bitmap that is still selected,
        // and the check below would fail.
        SelectObject(m_dc, m_old);
        EXPECT_TRUE(DeleteObject(m_bitmap));
        DeleteDC(m_dc);
        DestroyWindow(m_window);
    }
    // Copies the picture to the window, reads the window back as '#' for dark
    // pixels and '.' for the rest.
    std::vector<std::string> Shown() {
        PAINTSTRUCT ps;
        HDC windowDc = BeginPaint(m_window, &ps);
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(BitBlt(windowDc, 0, 0, 40, 20, m_dc, 0, 0, SRCCOPY));
        EndPaint(m_window, &ps);
        std::vector<uint8_t> rgb;
        int width, height;
        EXPECT_TRUE(WindowControlReadPixels(m_window, &rgb, &width, &height));
        std::vector<std::string> rows(height, std::string(width, '.'));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Three bytes per pixel, and the middle one (green) decides, so black gives '#'
                // and white '.'. For x 2, y 1 and width 40 the index is (40 + 2) * 3 + 1 = 127.
                if (rgb[(y * width + x) * 3 + 1] < 128)
                    rows[y][x] = '#';
            }
        }
        return rows;
    }
    HWND m_window = nullptr;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    // Points into the memory of m_bitmap, so it is valid only until TearDown deletes the bitmap
    // and must not be freed itself.
    uint8_t *m_bits = nullptr;
};

TEST_F(GdiTest, DrawnTextReadsBackAsTheGlyphs) {
    // With an opaque background the cells would be filled with the background colour; here only
    // the glyph pixels may change.
    SetBkMode(m_dc, TRANSPARENT);
    SetTextColor(m_dc, RGB(0, 0, 0));
    ASSERT_TRUE(TextOutA(m_dc, 2, 3, "Hi?", 2)); // the count stops before '?'
    std::vector<std::string> rows = Shown();
    const char *expected[] = {
        "..............", // the cells' blank top row
        "..#...#...#...", "..#...#.......", "..#...#..##...", "..#####...#...",
        "..#...#...#...", "..#...#...#...", "..#...#..###..", "..............",
    };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rows[3 + i].substr(0, 14), expected[i]) << "row " << 3 + i;
    // Nothing outside the two cells (x 2..13, y 3..12).
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (x < 2 || x >= 14 || y < 3 || y >= 13) {
                EXPECT_EQ(rows[y][x], '.') << x << "," << y;
            }
        }
    }
}

TEST_F(GdiTest, AlignmentScaleClippingAndBackground) {
    LOGFONTA lf{};
    lf.lfHeight = -20; // twice the cell
    lf.lfWeight = FW_NORMAL;
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);
    HGDIOBJ oldFont = SelectObject(m_dc, font);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(m_dc, &tm));
    // The default cell is 6 by 10, so a height of 20 doubles the width as well: 2 * 6 = 12.
    EXPECT_EQ(tm.tmHeight, 20);
    EXPECT_EQ(tm.tmAscent, 16);
    EXPECT_EQ(tm.tmAveCharWidth, 12);
    // Right-aligned at x 40, bottom at y 20, on an opaque black background,
    // clipped to the right half: the left half stays white.
    SetTextAlign(m_dc, TA_RIGHT | TA_BOTTOM);
    SetBkMode(m_dc, OPAQUE);
    SetBkColor(m_dc, RGB(0, 0, 0));
    SetTextColor(m_dc, RGB(255, 255, 255));
    // Two cells 12 wide, ending at x 40, cover x 16..39, with 'b' starting at 28. The clip removes
    // columns 16..19 of 'a'. Since the text is white on black, '#' in the rows below means
    // background, not glyph.
    RECT clip{20, 0, 40, 20};
    ASSERT_TRUE(ExtTextOutW(m_dc, 40, 20, ETO_CLIPPED, &clip, u"ab", 2, nullptr));
    std::vector<std::string> rows = Shown();
    EXPECT_EQ(rows[0].substr(0, 20), std::string(20, '.'));
    EXPECT_EQ(rows[0].substr(20), std::string(20, '#')); // the cells' blank top rows, black
    // A glyph pixel scaled 2 x 2: the stem of 'b' (column 0) at x 28..29.
    EXPECT_EQ(rows[2].substr(28, 2), "..");
    EXPECT_EQ(rows[3].substr(28, 2), "..");
    // The font is taken out of the context before it is deleted, the same order as for the bitmap.
    SelectObject(m_dc, oldFont);
    EXPECT_TRUE(DeleteObject(font));
}

TEST_F(GdiTest, CreateFontWKeepsItsDescriptionAndServesTheBuiltInFont) {
    HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 1, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, u"Verdana");
    ASSERT_NE(font, nullptr);
    LOGFONTW lf;
    ASSERT_EQ(GetObjectW(font, sizeof(lf), &lf), (int)sizeof(lf));
    EXPECT_EQ(lf.lfHeight, -20);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfQuality, ANTIALIASED_QUALITY);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Verdana");
    // The description keeps "Verdana", yet the metrics below are those of the built-in font at
    // double size, so the face name does not affect measuring.
    HGDIOBJ oldFont = SelectObject(m_dc, font);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(m_dc, &tm));
    EXPECT_EQ(tm.tmHeight, 20);
    EXPECT_EQ(tm.tmAveCharWidth, 12);
    SelectObject(m_dc, oldFont);
    EXPECT_TRUE(DeleteObject(font));
    // A face longer than the field is cut and terminated.
    HFONT longFace = CreateFontW(16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 u"A face name well past thirty-two characters");
    ASSERT_EQ(GetObjectW(longFace, sizeof(lf), &lf), (int)sizeof(lf));
    // The name field holds 32 units, so 31 characters of the name remain and the last unit is the
    // terminator.
    EXPECT_EQ(std::u16string(lf.lfFaceName), std::u16string(u"A face name well past thirty-two characters", 31));
    DeleteObject(longFace);
}

TEST_F(GdiTest, ExtentsCountWholeCharacters) {
    SIZE size;
    // No font has been selected, so the default 6 by 10 cell applies: 3 * 6 = 18.
    ASSERT_TRUE(GetTextExtentPoint32A(m_dc, "abc", 3, &size));
    EXPECT_EQ(size.cx, 18);
    EXPECT_EQ(size.cy, 10);
    // "a" then é (two bytes) then "b": 13 pixels hold two characters, whose
    // bytes are three.
    int fit = -1, dx[4];
    // The literal is split because "\xA9b" would be read as one longer hex escape. The characters
    // end at 6, 12 and 18, so 13 pixels hold two of them. The fit and dx count bytes, which is why
    // both bytes of the second character report 12, while size still measures the whole string.
    ASSERT_TRUE(GetTextExtentExPointA(m_dc, "a\xC3\xA9" "b", 4, 13, &fit, dx, &size));
    EXPECT_EQ(fit, 3);
    EXPECT_EQ(size.cx, 18);
    EXPECT_EQ(dx[0], 6);
    EXPECT_EQ(dx[1], 12);
    EXPECT_EQ(dx[2], 12);
    EXPECT_EQ(dx[3], 18);
    // The length and the fit are in UTF-16 units: three units make two characters, 12 pixels wide.
    ASSERT_TRUE(GetTextExtentExPointW(m_dc, u"\U0001F600x", 3, 6, &fit, nullptr, &size));
    EXPECT_EQ(fit, 2); // the surrogate pair is one character
    EXPECT_EQ(size.cx, 12);
    // Five pixels are less than one cell. The call still succeeds, with a fit of 0.
    ASSERT_TRUE(GetTextExtentExPointA(m_dc, "abc", 3, 5, &fit, nullptr, &size));
    EXPECT_EQ(fit, 0);
}

TEST_F(GdiTest, UnknownCharacterIsABoxAndBoldUnderlineWiden) {
    SetBkMode(m_dc, TRANSPARENT);
    LOGFONTW lf{};
    lf.lfHeight = 10;
    lf.lfWeight = FW_BOLD;
    lf.lfUnderline = TRUE;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(m_dc, font);
    ASSERT_TRUE(TextOutW(m_dc, 0, 0, u"\u4e2d", 1));
    std::vector<std::string> rows = Shown();
    // Bold makes the strokes two pixels wide, seen in the box's sides on row 2, and the seventh
    // column stays clear.
    EXPECT_EQ(rows[1].substr(0, 7), "######.");
    EXPECT_EQ(rows[2].substr(0, 7), "##..##.");
    EXPECT_EQ(rows[7].substr(0, 7), "######.");
    EXPECT_EQ(rows[9].substr(0, 7), "######."); // the underline spans the cell
    SelectObject(m_dc, oldFont);
    DeleteObject(font);
}

TEST_F(GdiTest, ObjectsAndContextsRules) {
    // A selected bitmap cannot be deleted or selected elsewhere.
    EXPECT_FALSE(DeleteObject(m_bitmap));
    HDC other = CreateCompatibleDC(nullptr);
    // A bitmap can be in one context at a time, so the second context gets null and the fixture's
    // selection is left as it was.
    EXPECT_EQ(SelectObject(other, m_bitmap), nullptr);
    DeleteDC(other);
    // Stock fonts describe themselves and are never deleted.
    HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT);
    LOGFONTA lf;
    ASSERT_EQ(GetObjectA(gui, sizeof(lf), &lf), (int)sizeof(lf));
    EXPECT_STREQ(lf.lfFaceName, "MS Shell Dlg");
    // Deleting a stock object reports success but has no effect, as the next call shows by still
    // getting the description.
    EXPECT_TRUE(DeleteObject(gui));
    EXPECT_EQ(GetObjectA(gui, sizeof(lf), &lf), (int)sizeof(lf));
    BITMAP bm;
    ASSERT_EQ(GetObjectA(m_bitmap, sizeof(bm), &bm), (int)sizeof(bm));
    EXPECT_EQ(bm.bmWidth, 40);
    EXPECT_EQ(bm.bmWidthBytes, 120);
    // Rows of an odd width are padded to 4 bytes.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 301;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biBitCount = 24;
    // A row takes 301 * 3 = 903 bytes, rounded up to 904. Neither a context nor a place for the
    // bits pointer is needed.
    HBITMAP odd = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(odd, nullptr);
    ASSERT_TRUE(GetObjectA(odd, sizeof(bm), &bm));
    EXPECT_EQ(bm.bmWidthBytes, 904);
    DeleteObject(odd);
    // The same description with 8 bits per pixel is refused, so the depth alone makes this call
    // fail.
    info.bmiHeader.biBitCount = 8;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST_F(GdiTest, Gdi32ExportsTheFontCall) {
    HMODULE gdi32 = LoadLibraryA("Gdi32.dll");
    ASSERT_NE(gdi32, nullptr);
    // GetProcAddress returns a generic function pointer; going through void (*)() avoids the
    // compiler's warning about casting between unlike function types.
    auto create = reinterpret_cast<HFONT (*)(const LOGFONTA *)>(
        reinterpret_cast<void (*)()>(GetProcAddress(gdi32, "CreateFontIndirectA")));
    ASSERT_NE(create, nullptr);
    LOGFONTA lf{};
    lf.lfHeight = -12;
    strcpy(lf.lfFaceName, "Courier New");
    HFONT font = create(&lf);
    ASSERT_NE(font, nullptr);
    LOGFONTA back;
    // Reading the description back shows that the function found by name makes fonts the directly
    // linked calls understand.
    ASSERT_TRUE(GetObjectA(font, sizeof(back), &back));
    EXPECT_STREQ(back.lfFaceName, "Courier New");
    EXPECT_EQ(back.lfHeight, -12);
    DeleteObject(font);
    FreeLibrary(gdi32);
}

TEST_F(GdiTest, PictureWritesAsPpm) {
    SetBkMode(m_dc, TRANSPARENT);
    TextOutA(m_dc, 0, 0, "A", 1);
    // Called only for its blit: the picture is written from the window, not from the memory
    // context, so the rows are dropped.
    Shown();
    std::string path = testing::TempDir() + "gdi_test.ppm";
    ASSERT_TRUE(WindowControlWritePpm(m_window, path.c_str()));
    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char header[16] = {};
    // "P6\n" is 3 bytes, "40 20\n" 6 and "255\n" 4, 13 together. The zeroed array keeps the text
    // terminated for the comparison.
    ASSERT_EQ(fread(header, 1, 13, file), 13u);
    EXPECT_STREQ(header, "P6\n40 20\n255\n");
    fseek(file, 0, SEEK_END);
    // Three bytes per pixel follow the header without row padding: 13 + 2400 = 2413.
    EXPECT_EQ(ftell(file), 13 + 40 * 20 * 3);
    fclose(file);
    remove(path.c_str());
}

} // namespace
