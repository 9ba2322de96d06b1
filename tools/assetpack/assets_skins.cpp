// The asset pack's files for one area of the interface (see assetpack.h):
// the shared frame art and the art of the controls' skins, drawn by code as
// plain shapes: frames with a light edge over a dark fill, buttons in three
// shades, arrows, ticks and crosses.
#include "tools/assetpack/assetpack.h"

#include <cstring>
#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgtga.h"

namespace assetpack {
namespace {

// Colours (ARGB).
constexpr uint32_t CLEAR = 0x00000000;
constexpr uint32_t EDGE = 0xFFC8B890;      // light gold edge
constexpr uint32_t EDGE_DIM = 0xFF807860;  // dimmed edge
constexpr uint32_t PANEL = 0xF0283040;     // window fill
constexpr uint32_t PANEL_LIGHT = 0xF0384458;
constexpr uint32_t BUTTON = 0xFF4A5A78;
constexpr uint32_t BUTTON_LIGHT = 0xFF6A7EA0;
constexpr uint32_t BUTTON_DOWN = 0xFF2E3A50;
constexpr uint32_t DISABLED = 0xFF505050;
constexpr uint32_t DISABLED_EDGE = 0xFF787878;
constexpr uint32_t TICK = 0xFFF0E0A0;
constexpr uint32_t FIELD = 0xFF141820;
constexpr uint32_t FOCUS_EDGE = 0xFFF0D070;

// An ARGB picture, row 0 at the top.
struct Canvas {
    uint32_t w, h;
    std::vector<uint32_t> px;
    Canvas(uint32_t width, uint32_t height, uint32_t color = CLEAR) : w(width), h(height), px(width * height, color) {}
    void Put(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && (uint32_t)x < w && (uint32_t)y < h)
            px[y * w + x] = c;
    }
    void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Put(x, y, c);
    }
    // A rectangle's outline `t` pixels thick.
    void Box(int x0, int y0, int x1, int y1, int t, uint32_t c) {
        Fill(x0, y0, x1, y0 + t, c);
        Fill(x0, y1 - t, x1, y1, c);
        Fill(x0, y0, x0 + t, y1, c);
        Fill(x1 - t, y0, x1, y1, c);
    }
    // A framed cell: edge, fill, and a lighter top half when `shade`.
    void Framed(int x0, int y0, int x1, int y1, uint32_t edge, uint32_t fill, uint32_t shade = 0) {
        Fill(x0, y0, x1, y1, fill);
        if (shade)
            Fill(x0, y0, x1, y0 + (y1 - y0) / 2, shade);
        Box(x0, y0, x1, y1, 1, edge);
    }
    // A solid triangle pointing up (dir 0), down (1), left (2) or right (3),
    // centred in a square cell of `size`.
    void Arrow(int x0, int y0, int size, int dir, uint32_t c) {
        const int n = size / 2 - 2; // rows from the tip to the base
        const int cx = x0 + size / 2, cy = y0 + size / 2;
        for (int i = 0; i < n; ++i)
            for (int j = -i; j <= i; ++j) {
                const int along = i - n / 2;
                if (dir == 0)
                    Put(cx + j, cy + along, c);
                else if (dir == 1)
                    Put(cx + j, cy - along, c);
                else if (dir == 2)
                    Put(cx + along, cy + j, c);
                else
                    Put(cx - along, cy + j, c);
            }
    }
    // A line two pixels wide from (x0, y0) to (x1, y1).
    void Line(float x0, float y0, float x1, float y1, uint32_t c) {
        const int steps = 64;
        for (int i = 0; i <= steps; ++i) {
            const float t = (float)i / steps;
            const int x = (int)(x0 + (x1 - x0) * t), y = (int)(y0 + (y1 - y0) * t);
            Put(x, y, c);
            Put(x + 1, y, c);
            Put(x, y + 1, c);
        }
    }
    // A cross in a square cell.
    void Cross(int x0, int y0, int size, int inset, uint32_t c) {
        const float a = (float)inset, b = (float)(size - inset - 2);
        Line(x0 + a, y0 + a, x0 + b, y0 + b, c);
        Line(x0 + b, y0 + a, x0 + a, y0 + b, c);
    }
    // A tick mark in a square cell.
    void Tick(int x0, int y0, int size, uint32_t c) {
        const float s = (float)size;
        Line(x0 + 0.2f * s, y0 + 0.5f * s, x0 + 0.4f * s, y0 + 0.72f * s, c);
        Line(x0 + 0.4f * s, y0 + 0.72f * s, x0 + 0.78f * s, y0 + 0.22f * s, c);
    }
};

void Store(const Sink &sink, uint32_t fileId, const Canvas &c) {
    // The TGA writer wants the pixels as stored in memory, bottom row last.
    void *bits[1] = {(void *)c.px.data()};
    CArray<u8> file;
    const u32 size = ImgTgaWrite(bits, nullptr, GR_FORMAT_ARGB8888, ImgDims{c.w, c.h}, 1, &file);
    if (size)
        sink.add(sink.ctx, fileId, file.m_data, file.Count());
}

// A nine-part frame of w x h: edge, fill, optional light top half.
void Frame(const Sink &sink, uint32_t fileId, uint32_t w, uint32_t h, uint32_t edge, uint32_t fill,
           uint32_t shade = 0, int thickness = 1) {
    Canvas c(w, h);
    c.Framed(0, 0, (int)w, (int)h, edge, fill, shade);
    if (thickness > 1)
        c.Box(0, 0, (int)w, (int)h, thickness, edge);
    Store(sink, fileId, c);
}

// Shared frame art.
void AddFrameArt(const Sink &sink) {
    // Highlight frames: hover gold, selection blue, both white-gold; a
    // translucent middle.
    Frame(sink, 122679, 64, 64, 0xFFE0C060, 0x30E0C060, 0, 2);
    Frame(sink, 122681, 64, 64, 0xFF60A0E0, 0x3060A0E0, 0, 2);
    Frame(sink, 122683, 64, 64, 0xFFFFF0C0, 0x40FFF0C0, 0, 3);
    // Top band: a dark strip with a gold rule at its lower edge.
    {
        Canvas c(256, 64, 0xE0182028);
        c.Fill(0, 60, 256, 62, EDGE);
        Store(sink, 164426, c);
    }
    // Bottom band texture: the cap on the left three quarters, a plain
    // middle column after it.
    {
        Canvas c(256, 64, 0xE0182028);
        c.Fill(0, 2, 256, 4, EDGE);
        c.Fill(0, 8, 192, 56, 0xE0283448);
        c.Box(0, 8, 192, 56, 1, EDGE_DIM);
        Store(sink, 205455, c);
    }
    // The character selector's bar, each half of it: a dark translucent
    // band under a gold rule along its top.
    {
        Canvas c(256, 64, 0xC0182028);
        c.Fill(0, 0, 256, 2, EDGE);
        c.Fill(0, 4, 256, 5, EDGE_DIM);
        Store(sink, 200570, c);
    }
    Frame(sink, 164437, 256, 256, EDGE, PANEL, 0, 2);
    {
        Canvas c(16, 16);
        c.Arrow(0, 0, 16, 3, TICK);
        Store(sink, 192402, c);
    }
    // Small button: normal, lit, disabled.
    {
        Canvas c(64, 32);
        c.Framed(0, 0, 32, 16, EDGE, BUTTON, BUTTON_LIGHT);
        c.Framed(32, 0, 64, 16, FOCUS_EDGE, BUTTON_LIGHT);
        c.Framed(0, 16, 32, 32, DISABLED_EDGE, DISABLED);
        Store(sink, 151338, c);
    }
    // Window buttons: close, restore, minimise, each up and down.
    {
        Canvas c(128, 32);
        for (int i = 0; i < 6; ++i) {
            const int x = 21 * i;
            const bool down = i & 1;
            c.Framed(x, 0, x + 21, 21, EDGE, down ? BUTTON_DOWN : BUTTON, down ? 0 : BUTTON_LIGHT);
            if (i < 2)
                c.Cross(x, 0, 21, 5, TICK);
            else if (i < 4)
                c.Box(x + 5, 5, x + 16, 16, 2, TICK);
            else
                c.Fill(x + 5, 13, x + 16, 16, TICK);
        }
        Store(sink, 143762, c);
    }
}

// Buttons, panels and headings.
void AddButtonArt(const Sink &sink) {
    // Check images 21 x 21: unchecked, unchecked pushed, checked, checked
    // pushed, disabled checked, disabled unchecked.
    {
        Canvas c(128, 32);
        for (int i = 0; i < 6; ++i) {
            const int x = 21 * i;
            const bool disabled = i >= 4, pushed = !disabled && (i & 1), checked = i == 2 || i == 3 || i == 4;
            c.Framed(x + 2, 2, x + 19, 19, disabled ? DISABLED_EDGE : EDGE, pushed ? BUTTON_DOWN : FIELD);
            if (checked)
                c.Tick(x + 2, 2, 17, disabled ? DISABLED_EDGE : TICK);
        }
        Store(sink, 134699, c);
    }
    Frame(sink, 134703, 32, 32, DISABLED_EDGE, DISABLED);
    Frame(sink, 134707, 32, 32, DISABLED_EDGE, DISABLED);
    Frame(sink, 195338, 32, 32, FOCUS_EDGE, BUTTON_DOWN, 0, 2);
    Frame(sink, 134702, 32, 32, FOCUS_EDGE, BUTTON, BUTTON_LIGHT, 2);
    Frame(sink, 134704, 32, 32, EDGE, BUTTON_DOWN);
    Frame(sink, 134705, 32, 32, EDGE, BUTTON, BUTTON_LIGHT);
    Frame(sink, 134708, 32, 32, EDGE_DIM, BUTTON_DOWN);
    Frame(sink, 134709, 32, 32, EDGE_DIM, BUTTON, BUTTON_LIGHT);
    Frame(sink, 134700, 32, 32, 0xFFFFF0C0, 0x20FFF0C0, 0, 2);
    // Expand toggle: plus and minus, each plain and lit.
    {
        Canvas c(32, 32);
        for (int i = 0; i < 4; ++i) {
            const int x = 16 * (i % 2), y = 16 * (i / 2);
            c.Framed(x + 1, y + 1, x + 15, y + 15, (i & 1) ? FOCUS_EDGE : EDGE, BUTTON);
            c.Fill(x + 4, y + 7, x + 12, y + 9, TICK);
            if (i < 2)
                c.Fill(x + 7, y + 4, x + 9, y + 12, TICK);
        }
        Store(sink, 193142, c);
    }
    // Bullets: on (filled) and off (hollow).
    {
        Canvas c(32, 16);
        c.Fill(3, 3, 10, 10, TICK);
        c.Box(16 + 3, 3, 16 + 10, 10, 1, EDGE_DIM);
        Store(sink, 108147, c);
    }
    // Heading: a band with gold rules above and below.
    {
        Canvas c(512, 32, 0x00000000);
        c.Fill(0, 4, 512, 28, 0xC0304060);
        c.Fill(0, 4, 512, 5, EDGE);
        c.Fill(0, 27, 512, 28, EDGE);
        Store(sink, 164469, c);
    }
    Frame(sink, 156340, 32, 32, EDGE, PANEL, 0, 2);
    Frame(sink, 134696, 32, 32, EDGE_DIM, PANEL_LIGHT);
    Frame(sink, 134697, 32, 32, EDGE, PANEL);
    Frame(sink, 191395, 32, 32, 0xFF6080A0, PANEL);
    Frame(sink, 134698, 32, 32, EDGE_DIM, PANEL);
    Frame(sink, 144524, 32, 32, 0xC0FFFFFF, 0x30FFFFFF);
}

// Windows, message boxes and tip panels.
void AddDialogArt(const Sink &sink) {
    Frame(sink, 134710, 128, 128, EDGE, PANEL, 0, 2);
    {
        Canvas c(128, 32, 0xF0403828);
        c.Fill(0, 0, 128, 16, 0xF0504830);
        c.Box(0, 0, 128, 32, 2, EDGE);
        Store(sink, 134731, c);
    }
    // Titled panel band: a warm strip with a gold rule round it.
    {
        Canvas c(128, 32, 0xF0383020);
        c.Fill(0, 0, 128, 16, 0xF0484028);
        c.Box(0, 0, 128, 32, 1, EDGE);
        Store(sink, 134732, c);
    }
    Frame(sink, 134712, 128, 128, EDGE, PANEL, 0, 2);
    Frame(sink, 158484, 128, 128, EDGE, 0xF0202020, 0, 2);
    Frame(sink, 293020, 128, 128, EDGE, 0xF0283848, 0, 2);
    Frame(sink, 293021, 128, 128, EDGE, 0xF0302838, 0, 2);
    Frame(sink, 134711, 128, 128, EDGE, 0xF0283040, 0, 3);
    // Close box: plain, lit, pressed.
    {
        Canvas c(64, 16);
        const uint32_t fills[3] = {BUTTON, BUTTON_LIGHT, BUTTON_DOWN};
        for (int i = 0; i < 3; ++i) {
            c.Framed(16 * i, 0, 16 * i + 16, 16, EDGE, fills[i]);
            c.Cross(16 * i, 0, 16, 4, i == 1 ? 0xFFFFFFFF : TICK);
        }
        Store(sink, 134733, c);
    }
    Frame(sink, 284000, 32, 32, EDGE, 0x40FFFFFF);
    Frame(sink, 143005, 32, 32, EDGE, 0xF0202838);
}

// Drop lists, drop menus and tabbed pages.
void AddSelectionArt(const Sink &sink) {
    // Drop box 128 x 32: a field and an arrow button at the right.
    const uint32_t boxFill[3] = {FIELD, FIELD, DISABLED};
    const uint32_t ids[3] = {134713, 134715, 300838};
    for (int k = 0; k < 3; ++k) {
        Canvas c(128, 32);
        c.Framed(0, 0, 128, 32, k == 2 ? DISABLED_EDGE : EDGE, boxFill[k]);
        c.Framed(100, 4, 124, 28, k == 2 ? DISABLED_EDGE : EDGE, k == 1 ? BUTTON_DOWN : BUTTON);
        c.Arrow(100, 4, 24, k == 1 ? 0 : 1, k == 2 ? DISABLED_EDGE : TICK);
        Store(sink, ids[k], c);
    }
    Frame(sink, 134714, 32, 32, EDGE, 0xF8181C28);
    Frame(sink, 134721, 32, 32, EDGE, PANEL_LIGHT, BUTTON_LIGHT);
    Frame(sink, 134722, 32, 32, EDGE_DIM, BUTTON_DOWN);
    Frame(sink, 134720, 32, 32, EDGE, PANEL_LIGHT);
}

// Edit fields and input-method windows.
void AddEditArt(const Sink &sink) {
    Frame(sink, 134716, 32, 16, EDGE_DIM, FIELD);
    Frame(sink, 134717, 32, 16, FOCUS_EDGE, FIELD);
    Frame(sink, 142998, 32, 32, EDGE, 0xF8181C28);
    // Input-language indicators: 24 squares of 17 x 17, each with a bar
    // pattern of its own (the count of bars is the index modulo 5, plus one).
    {
        Canvas c(128, 128);
        for (int i = 0; i < 24; ++i) {
            const int x = 17 * (i % 7), y = 17 * (i / 7);
            c.Framed(x, y, x + 17, y + 17, EDGE, i < 4 ? BUTTON : i < 15 ? 0xFF406040 : 0xFF604040);
            for (int b = 0; b <= i % 5; ++b)
                c.Fill(x + 3 + 2 * b, y + 4, x + 4 + 2 * b, y + 13, TICK);
        }
        Store(sink, 8959, c);
    }
    {
        Canvas c(64, 64);
        c.Tick(32, 0, 32, TICK);
        // The name creator's rule lights: the tick passes, a cross fails.
        c.Cross(32, 32, 32, 8, 0xFFE05040);
        Store(sink, 157942, c);
    }
}

// Sliders, scroll bars and dividers.
void AddScrollArt(const Sink &sink) {
    Frame(sink, 134729, 32, 16, EDGE_DIM, FIELD);
    Frame(sink, 205451, 32, 16, DISABLED_EDGE, DISABLED);
    {
        Canvas on(32, 32), off(32, 32);
        on.Framed(8, 2, 24, 30, EDGE, BUTTON_LIGHT, 0xFF8AA0C8);
        off.Framed(8, 2, 24, 30, DISABLED_EDGE, DISABLED);
        Store(sink, 134730, on);
        Store(sink, 205452, off);
    }
    // Arrow images: prev, next, prev pressed, next pressed; vertical bars
    // point up and down, horizontal ones left and right.
    for (int horizontal = 0; horizontal < 2; ++horizontal) {
        Canvas c(64, 16);
        for (int i = 0; i < 4; ++i) {
            const bool pressed = i >= 2, next = i & 1;
            c.Framed(16 * i, 0, 16 * i + 16, 16, EDGE, pressed ? BUTTON_DOWN : BUTTON);
            const int dir = horizontal ? (next ? 3 : 2) : (next ? 1 : 0);
            c.Arrow(16 * i, 0, 16, dir, TICK);
        }
        Store(sink, horizontal ? 134724 : 134723, c);
    }
    {
        Canvas v(16, 16), h(16, 16);
        v.Framed(2, 0, 14, 16, EDGE, BUTTON_LIGHT);
        h.Framed(0, 2, 16, 14, EDGE, BUTTON_LIGHT);
        Store(sink, 134725, v);
        Store(sink, 134726, h);
    }
    {
        Canvas v(16, 16), h(16, 16);
        v.Fill(5, 0, 11, 16, FIELD);
        h.Fill(0, 5, 16, 11, FIELD);
        Store(sink, 134727, v);
        Store(sink, 134728, h);
    }
    {
        Canvas plain(32, 4), light(32, 4), ornate(32, 16);
        plain.Fill(0, 1, 32, 2, EDGE_DIM);
        light.Fill(0, 1, 32, 2, EDGE);
        ornate.Fill(4, 7, 28, 9, EDGE);
        ornate.Fill(0, 6, 4, 10, TICK);
        ornate.Fill(28, 6, 32, 10, TICK);
        Store(sink, 143760, plain);
        Store(sink, 329728, light);
        Store(sink, 294789, ornate);
    }
}

// Hint panels in three looks with their close boxes (plain and lit), the
// running selection ring's texture and the tabard's overlay.
void AddHintArt(const Sink &sink) {
    Frame(sink, 151817, 32, 32, EDGE, 0xF0283848, 0, 2);
    Frame(sink, 151819, 32, 32, 0xFFE07040, 0xF0402820, 0, 2);
    Frame(sink, 344369, 32, 32, 0xFF60C080, 0xF0203828, 0, 2);
    const uint32_t closeEdges[2] = {EDGE, 0xFFE07040};
    const uint32_t closeFiles[2] = {151818, 151820};
    for (int look = 0; look < 2; ++look) {
        Canvas c(32, 16);
        for (int i = 0; i < 2; ++i) {
            const int x = 16 * i;
            c.Framed(x + 1, 1, x + 15, 15, i ? FOCUS_EDGE : closeEdges[look], i ? BUTTON_LIGHT : BUTTON);
            c.Cross(x, 0, 16, 4, TICK);
        }
        Store(sink, closeFiles[look], c);
    }
    // The ring texture, 164397, is the card border the pregame's art draws.
    // The tabard overlay: a faint sheen with a darker hem.
    {
        Canvas c(32, 64, 0x20FFFFFF);
        c.Fill(0, 56, 32, 64, 0x60000000);
        Store(sink, 107270, c);
    }
}

} // namespace

void AddSkins(const Sink &sink) {
    AddFrameArt(sink);
    AddButtonArt(sink);
    AddDialogArt(sink);
    AddSelectionArt(sink);
    AddEditArt(sink);
    AddScrollArt(sink);
    AddHintArt(sink);
}

} // namespace assetpack
