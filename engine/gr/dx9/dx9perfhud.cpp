// The performance overlay: graph views, their layout, text textures made
// with GDI, and drawing with pre-transformed vertices.
#include "engine/gr/dx9/dx9perfhud.h"

#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9dev.h"
#include "platform/win32/gdi.h"

namespace {

constexpr u32 COLOR_GREY = 0xFF7F7F7F;
constexpr u32 COLOR_WHITE = 0xFFFFFFFF;
constexpr u32 COLOR_OFF = 0xFFC0C0C0;

// Placement of the parts beside the plot, from the right edge W of the back
// buffer: plot right W - 188, value labels from W - 184, legend and toggle
// boxes from W - 124 to W - 4.
constexpr u32 PLOT_RIGHT_MARGIN = 188;
// For a back buffer 800 wide the plot ends at 612, the labels start at 616 and the boxes span 676
// to 796.
constexpr u32 LABEL_RIGHT_MARGIN = 184;
constexpr u32 BOX_LEFT_MARGIN = 124;
constexpr u32 BOX_RIGHT_MARGIN = 4;
constexpr u32 LEGEND_ROW = 16;
constexpr u32 TOGGLE_ROW = 20;
constexpr u32 TOGGLE_BOX_GAP = 4;
// With the 4 pixels of inset that Layout adds, a check box of 12 leaves 4 pixels below it in a
// toggle row of 20.
constexpr u32 CHECK_SIZE = 12;

// 48 gives 64, 64 stays 64 and 0 gives 1. n must not exceed 2^31, because p would then shift to 0
// and the loop would not end.
u32 NextPowerOfTwo(u32 n) {
    u32 p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Renders the lines into a new managed texture: white texels whose alpha is
// the text's coverage. A texture that cannot be made leaves the text out.
Dx9PerfText MakeText(IDirect3DDevice9 *device, u32 lineCount, const char16_t *const *lines) {
    // The line count is kept even when no texture results. DrawView relies on that to see that the
    // scale labels were already tried, so a failure is not repeated on every frame.
    Dx9PerfText text{nullptr, lineCount, NextPowerOfTwo(DX9_PERF_TEXT_LINE * lineCount)};
    if (!lineCount)
        return text;
    // Direct3D keeps a copy of managed textures in system memory and restores them itself, so the
    // text survives a device reset.
    if (FAILED(device->CreateTexture(DX9_PERF_TEXT_WIDTH, text.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     &text.texture, nullptr))) {
        LogMsg(2, "Dx9PerfHud: no text texture of %u lines\n", lineCount);
        text.texture = nullptr;
        return text;
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = (LONG)DX9_PERF_TEXT_WIDTH;
    // A negative height makes the bitmap top-down, so its row y matches row y of the texture.
    info.bmiHeader.biHeight = -(LONG)text.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    // A positive height is the height of the character cell, so lines placed that far apart do not
    // overlap. Antialiasing supplies the grey levels that become alpha; without it the coverage
    // would be all or nothing.
    HFONT font = CreateFontW(DX9_PERF_TEXT_LINE, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, u"Verdana");
    D3DLOCKED_RECT locked;
    // The lock is tried last, so the failure branch never releases a texture that is still locked.
    if (bitmap && font && SUCCEEDED(text.texture->LockRect(0, &locked, nullptr, 0))) {
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetTextColor(dc, 0x00FFFFFF);
        SetBkColor(dc, 0x00000000);
        SetBkMode(dc, TRANSPARENT);
        RECT all{0, 0, (LONG)DX9_PERF_TEXT_WIDTH, (LONG)text.height};
        // With no characters this call only fills the rectangle with the black background, which
        // leaves every texel outside the glyphs with alpha 0.
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, u"", 0, nullptr);
        for (u32 n = 0; n < lineCount; ++n)
            TextOutW(dc, 0, (int)(DX9_PERF_TEXT_LINE * n), lines[n], (int)StrLen(lines[n]));
        const u32 *pixels = static_cast<const u32 *>(bits);
        for (u32 y = 0; y < text.height; ++y) {
            // Rows of the texture are Pitch bytes apart, which can be more than the width needs,
            // while the 32-bit bitmap rows are packed.
            u32 *row = reinterpret_cast<u32 *>(static_cast<u8 *>(locked.pBits) + y * locked.Pitch);
            for (u32 x = 0; x < DX9_PERF_TEXT_WIDTH; ++x) {
                // GDI does not write coverage into the alpha byte, but white text on black has it
                // in each colour channel. A pixel of 0x00808080 becomes the texel 0x80FFFFFF, half
                // transparent white that the vertex colour can tint.
                u32 red = (pixels[y * DX9_PERF_TEXT_WIDTH + x] >> 16) & 0xFF;
                row[x] = (red << 24) | 0x00FFFFFF;
            }
        }
        text.texture->UnlockRect(0);
        // The old objects go back first, because GDI does not properly delete a font or bitmap
        // still selected into a device context.
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
    } else {
        LogMsg(2, "Dx9PerfHud: text of %u lines could not be rendered\n", lineCount);
        text.texture->Release();
        text.texture = nullptr;
    }
    if (font)
        DeleteObject(font);
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    return text;
}

// Clearing the pointer makes a second call harmless.
void FreeText(Dx9PerfText *text) {
    if (text->texture)
        text->texture->Release();
    text->texture = nullptr;
}

// A view owns its text textures, so they are released before the view itself goes.
void DestroyView(Dx9PerfGraphView *view) {
    for (Dx9PerfText &text : view->texts)
        FreeText(&text);
    delete view;
}

Dx9PerfGraphView *BuildView(IDirect3DDevice9 *device, u32 graphId) {
    const char16_t *title = nullptr;
    u32 seriesCount = 0, toggleCount = 0, toggleState = 0;
    const char16_t *const *seriesNames = nullptr;
    const char16_t *const *toggleNames = nullptr;
    const u32 *colors = nullptr;
    float range[2] = {0, 0};
    // Everything the view needs later is taken over here, except the scale labels, which DrawView
    // makes, and the sample columns, which Layout creates once the back buffer size is known.
    g_dx9Callbacks.perfGraphGetDesc(graphId, &title, &seriesCount, &seriesNames, &colors, range, &toggleCount,
                                    &toggleNames, &toggleState);
    // An empty description: the graph is already gone.
    if (!seriesCount)
        return nullptr;
    // The toggle state is a 32-bit mask; more names could not be switched.
    if (toggleCount > 32)
        toggleCount = 32;

    Dx9PerfGraphView *view = new Dx9PerfGraphView();
    view->graphId = graphId;
    view->range[0] = range[0];
    view->range[1] = range[1];
    for (u32 i = 0; i < seriesCount; ++i)
        ArrayAdd(view->seriesColors, colors[i]);
    view->seriesCount = seriesCount;
    view->toggleCount = toggleCount;
    view->toggleState = toggleState;
    view->ringPos = 0;
    view->texts[DX9_PERF_TEXT_SERIES] = MakeText(device, seriesCount, seriesNames);
    view->texts[DX9_PERF_TEXT_TOGGLES] = MakeText(device, toggleCount, toggleNames);
    // Layout picks these lines by number: 0 is the title, 1 the legend heading, 2 the toggle
    // heading. The order must match there.
    const char16_t *headings[3] = {title ? title : u"", u"Legend", u"Toggles"};
    view->texts[DX9_PERF_TEXT_TITLE] = MakeText(device, 3, headings);
    return view;
}

// Each line adds exactly two vertices, which is why DrawView halves the vertex count to get its
// line count. Coordinates are pixels of the back buffer, with z 0 and a reciprocal w of 1.
void AddLine(Dx9PerfGraphView *view, float x0, float y0, float x1, float y1, u32 color) {
    ArrayAdd(view->lines, Dx9PerfLineVertex{x0, y0, 0.0f, 1.0f, color});
    ArrayAdd(view->lines, Dx9PerfLineVertex{x1, y1, 0.0f, 1.0f, color});
}

void AddBox(Dx9PerfGraphView *view, float x0, float y0, float x1, float y1, u32 color) {
    AddLine(view, x0, y0, x1, y0, color);
    AddLine(view, x1, y0, x1, y1, color);
    AddLine(view, x1, y1, x0, y1, color);
    AddLine(view, x0, y1, x0, y0, color);
}

// Line n of a text texture as two triangles with its top-left texel on pixel
// (x, y): the half-pixel shift puts texel centres on pixel centres.
void AddTextLine(Dx9PerfGraphView *view, const Dx9PerfText &text, u32 n, float x, float y, u32 color) {
    float x0 = x - 0.5f, y0 = y - 0.5f;
    float x1 = x0 + (float)DX9_PERF_TEXT_WIDTH, y1 = y0 + (float)DX9_PERF_TEXT_LINE;
    float v0 = (float)(DX9_PERF_TEXT_LINE * n) / (float)text.height;
    float v1 = (float)(DX9_PERF_TEXT_LINE * (n + 1)) / (float)text.height;
    // Six vertices a line; EndText and DrawView both count on that number.
    const Dx9PerfTextVertex quad[6] = {
        {x0, y0, 0, 1, color, 0, v0}, {x1, y0, 0, 1, color, 1, v0}, {x0, y1, 0, 1, color, 0, v1},
        {x1, y0, 0, 1, color, 1, v0}, {x1, y1, 0, 1, color, 1, v1}, {x0, y1, 0, 1, color, 0, v1},
    };
    for (const Dx9PerfTextVertex &vertex : quad)
        ArrayAdd(view->textVertices, vertex);
}

// BeginText and EndText enclose the lines of one texture. The pairs must not overlap, since
// DrawView draws each texture's lines as one unbroken run of vertices.
void BeginText(Dx9PerfGraphView *view, u32 which) {
    view->textFirst[which] = view->textVertices.Count();
}
void EndText(Dx9PerfGraphView *view, u32 which) {
    // A run that starts at vertex 18 and ends at 30 holds 2 lines. If the texture is missing
    // nothing was added, the result is 0 and DrawView skips the run.
    view->textLines[which] = (view->textVertices.Count() - view->textFirst[which]) / 6;
}

// Rebuilds all lines and text quads for one back buffer size and clears the toggle mark that may
// have asked for it. DrawView calls it only when the size, the toggles or the scale text changed.
void Layout(Dx9PerfGraphView *view, u32 width, u32 height) {
    view->layoutWidth = width;
    view->layoutHeight = height;
    view->toggleChanged = 0;
    ArrayClear(view->lines);
    ArrayClear(view->textVertices);

    // Plot rectangle.
    u32 plotHeight = height * 60 / 100;
    // A height of 600 gives a plot 360 high, from 120 to 480.
    u32 top = (height - plotHeight) / 2;
    u32 bottom = top + plotHeight;
    // Compared before the new edges are stored below. Samples are kept as pixel positions, so they
    // no longer fit once the plot moves vertically.
    bool moved = view->plotTop != (float)top || view->plotBottom != (float)bottom;
    view->plotLeft = 4.0f;
    view->plotRight = (float)width - (float)PLOT_RIGHT_MARGIN;
    view->plotTop = (float)top;
    view->plotBottom = (float)bottom;

    // Columns: a fresh ring at the bottom edge whenever the plot changes
    // size; a change of toggles keeps the samples.
    u32 columnCount = width > 192 ? (width - 192) / 2 : 0;
    // Columns lie 2 pixels apart from x = 4. A width of 800 gives 304 of them, the last at 610,
    // just inside the plot's right edge at 612. A width of 192 or less gives none, which also
    // keeps the unsigned subtraction from wrapping.
    if (columnCount != view->columnCount || moved) {
        view->columnCount = columnCount;
        view->ringPos = 0;
        // Stored series by series, so that each series is one contiguous run that DrawView can
        // pass as a line strip.
        ArraySetCount(view->columns, view->seriesCount * columnCount);
        for (u32 s = 0; s < view->seriesCount; ++s) {
            for (u32 c = 0; c < columnCount; ++c)
                view->columns[s * columnCount + c] =
                    Dx9PerfLineVertex{4.0f + 2.0f * (float)c, view->plotBottom, 0.0f, 1.0f, view->seriesColors[s]};
        }
    }

    // Frame and scale lines at tenths of the height.
    AddBox(view, view->plotLeft, view->plotTop, view->plotRight, view->plotBottom, COLOR_GREY);
    // Only nine lines are needed, as the frame already draws the bottom and top edges.
    for (u32 k = 1; k < 10; ++k) {
        float y = view->plotBottom - (float)k * (view->plotBottom - view->plotTop) / 10.0f;
        AddLine(view, view->plotLeft, y, view->plotRight, y, COLOR_GREY);
    }

    // Title above the plot, value labels centred on their lines.
    const Dx9PerfText &titles = view->texts[DX9_PERF_TEXT_TITLE];
    float legendLeft = (float)width - (float)BOX_LEFT_MARGIN;
    float boxRight = (float)width - (float)BOX_RIGHT_MARGIN;
    // With the plot top at 120 and three series the legend ends at 168 and the toggle box starts
    // at 172.
    float legendBottom = view->plotTop + (float)(LEGEND_ROW * view->seriesCount);
    float toggleTop = legendBottom + (float)TOGGLE_BOX_GAP;
    BeginText(view, DX9_PERF_TEXT_TITLE);
    if (titles.texture) {
        AddTextLine(view, titles, 0, view->plotLeft, view->plotTop - 18.0f, COLOR_WHITE);
        AddTextLine(view, titles, 1, legendLeft + 2.0f, view->plotTop - 18.0f, COLOR_WHITE);
        if (view->toggleCount)
            AddTextLine(view, titles, 2, legendLeft + 2.0f, toggleTop + 2.0f, COLOR_WHITE);
    }
    EndText(view, DX9_PERF_TEXT_TITLE);
    // The scale texture is made on the first draw and placed here.
    BeginText(view, DX9_PERF_TEXT_SCALE);
    const Dx9PerfText &scale = view->texts[DX9_PERF_TEXT_SCALE];
    if (scale.texture) {
        for (u32 i = 1; i <= 10; ++i) {
            float y = view->plotBottom - (float)i * (view->plotBottom - view->plotTop) / 10.0f;
            AddTextLine(view, scale, 10 - i, (float)width - (float)LABEL_RIGHT_MARGIN,
                        y - (float)(DX9_PERF_TEXT_LINE / 2), COLOR_WHITE);
        }
    }
    EndText(view, DX9_PERF_TEXT_SCALE);

    // Legend: one row a series, in the series colour.
    AddBox(view, legendLeft, view->plotTop, boxRight, legendBottom, COLOR_WHITE);
    BeginText(view, DX9_PERF_TEXT_SERIES);
    const Dx9PerfText &series = view->texts[DX9_PERF_TEXT_SERIES];
    if (series.texture) {
        for (u32 s = 0; s < view->seriesCount; ++s)
            AddTextLine(view, series, s, legendLeft + 2.0f, view->plotTop + 1.0f + (float)(LEGEND_ROW * s),
                        view->seriesColors[s]);
    }
    EndText(view, DX9_PERF_TEXT_SERIES);

    // Toggles: a heading row (from the title texture), then a square a toggle with a check mark and
    // white text when on, grey text when off.
    BeginText(view, DX9_PERF_TEXT_TOGGLES);
    if (view->toggleCount) {
        float boxTop = toggleTop;
        // One row more than there are toggles, for the heading: three toggles make a box 80 pixels
        // high.
        float boxBottom = boxTop + (float)(TOGGLE_ROW * (view->toggleCount + 1));
        AddBox(view, legendLeft, boxTop, boxRight, boxBottom, COLOR_WHITE);
        const Dx9PerfText &toggles = view->texts[DX9_PERF_TEXT_TOGGLES];
        for (u32 t = 0; t < view->toggleCount; ++t) {
            // Bit t of the mask belongs to toggle t, the same numbering that Dx9PerfHudKey uses.
            bool on = (view->toggleState >> t) & 1;
            float rowTop = boxTop + (float)(TOGGLE_ROW * (t + 1));
            float x0 = legendLeft + 4.0f, y0 = rowTop + 4.0f;
            float x1 = x0 + (float)CHECK_SIZE, y1 = y0 + (float)CHECK_SIZE;
            AddBox(view, x0, y0, x1, y1, COLOR_WHITE);
            if (on) {
                // Two strokes form the check mark: a short one down to the right, then a longer
                // one up to the top right of the square.
                AddLine(view, x0 + 2.0f, y0 + 6.0f, x0 + 5.0f, y0 + 9.0f, COLOR_WHITE);
                AddLine(view, x0 + 5.0f, y0 + 9.0f, x0 + 10.0f, y0 + 2.0f, COLOR_WHITE);
            }
            if (toggles.texture)
                AddTextLine(view, toggles, t, x1 + 4.0f, rowTop + 5.0f, on ? COLOR_WHITE : COLOR_OFF);
        }
    }
    EndText(view, DX9_PERF_TEXT_TOGGLES);
}

// Every state the overlay's drawing depends on. They are left as set: a
// cache of the device's states must be reset after the overlay has drawn.
void SetDrawState(IDirect3DDevice9 *device) {
    // Without shaders the fixed-function pipeline takes the pre-transformed vertices as they are.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Blending by source alpha lets the text's coverage mix its colour with the picture; lines
    // have full alpha and simply replace it.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Point sampling copies texels one to one, matching the half-pixel shift of the text quads.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Disabling stage 1 ends the texture cascade, so stage 0 alone decides the pixel.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Stage 0 passes the vertex colour (lines) or modulates it with the text
// texture (text).
void SetStage(IDirect3DDevice9 *device, bool textured) {
    // SELECTARG2 takes the vertex colour and ignores the texture, so lines can be drawn with none
    // bound. MODULATE multiplies the white texel by that colour and the coverage by its alpha.
    DWORD op = textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    device->SetTextureStageState(0, D3DTSS_COLOROP, op);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// Opens and closes its own scene, so it must be called outside one: BeginScene fails inside a
// scene and the overlay would not be drawn.
void DrawView(Dx9PerfGraphView *view, IDirect3DDevice9 *device) {
    IDirect3DSurface9 *backBuffer = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) || !backBuffer)
        return;
    D3DSURFACE_DESC desc;
    HRESULT described = backBuffer->GetDesc(&desc);
    // Released before the result is checked, so the reference from GetBackBuffer is returned on
    // both paths.
    backBuffer->Release();
    if (FAILED(described))
        return;

    Dx9PerfText &scale = view->texts[DX9_PERF_TEXT_SCALE];
    bool scaleMade = false;
    // The line count, not the texture, tells whether the labels were already made.
    if (!scale.lineCount) {
        char16_t labels[10][16];
        const char16_t *lines[10];
        // Line 0 holds the largest value, drawn at the top.
        for (u32 i = 1; i <= 10; ++i) {
            Dx9PerfHudScaleLabel(view->range, i, labels[10 - i], 16);
            lines[10 - i] = labels[10 - i];
        }
        scale = MakeText(device, 10, lines);
        scaleMade = true;
    }
    // New labels force a layout, because the quads for them can only be placed once their texture
    // exists.
    if (scaleMade || desc.Width != view->layoutWidth || desc.Height != view->layoutHeight || view->toggleChanged)
        Layout(view, desc.Width, desc.Height);

    if (FAILED(device->BeginScene()))
        return;
    // The overlay's pixel positions cover the whole back buffer, so a smaller viewport would clip
    // them. The caller's viewport is put back at the end if it could be read.
    D3DVIEWPORT9 saved;
    bool restore = SUCCEEDED(device->GetViewport(&saved));
    D3DVIEWPORT9 full{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    device->SetViewport(&full);
    SetDrawState(device);

    device->SetTexture(0, nullptr);
    SetStage(device, false);
    device->SetFVF(DX9_PERF_LINE_FVF);
    if (view->lines.Count())
        device->DrawPrimitiveUP(D3DPT_LINELIST, view->lines.Count() / 2, view->lines.m_data, sizeof(Dx9PerfLineVertex));
    // A strip of n points has n - 1 segments, so fewer than two columns draw nothing. Columns are
    // drawn in storage order, not by age: new samples sweep from left to right over the old ones.
    if (view->columnCount > 1) {
        for (u32 s = 0; s < view->seriesCount; ++s)
            device->DrawPrimitiveUP(D3DPT_LINESTRIP, view->columnCount - 1, &view->columns[s * view->columnCount],
                                    sizeof(Dx9PerfLineVertex));
    }

    SetStage(device, true);
    device->SetFVF(DX9_PERF_TEXT_FVF);
    for (u32 which = 0; which < DX9_PERF_TEXTS; ++which) {
        const Dx9PerfText &text = view->texts[which];
        if (!text.texture || !view->textLines[which])
            continue;
        device->SetTexture(0, text.texture);
        // Each text line is two triangles.
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2 * view->textLines[which],
                                &view->textVertices[view->textFirst[which]], sizeof(Dx9PerfTextVertex));
    }
    // Unbinds the last text texture, so the device does not keep a reference to it after the view
    // is destroyed.
    device->SetTexture(0, nullptr);
    if (restore)
        device->SetViewport(&saved);
    device->EndScene();
}

// Graph id 0 means no selection. The result is also null when the selected slot is empty, so
// callers must test it.
Dx9PerfGraphView *CurrentView(Dx9PerfHud *overlay) {
    u32 id = overlay->currentGraph;
    return id && id < overlay->views.Count() ? overlay->views[id] : nullptr;
}

} // namespace

// Gives the label at i tenths of the range. Decimals are dropped when the span is a multiple of
// ten: for 0 to 100, i = 3 prints 30, while for 0 to 1 it prints 0.30. At most 16 characters are
// written, even into a larger buffer.
void Dx9PerfHudScaleLabel(const float range[2], u32 i, char16_t *text, u32 chars) {
    float span = range[1] - range[0];
    float value = range[0] + (float)i / 10.0f * span;
    bool whole = std::fmod(span, 10.0f) < 0.01f;
    StrPrintf(text, chars < 16 ? chars : 16, whole ? u"%0.0f" : u"%0.2f", (double)value);
}

Dx9PerfHud *Dx9PerfHudCreate(IDirect3DDevice9 *device) {
    ASSERT(device);
    Dx9PerfHud *overlay = new Dx9PerfHud();
    overlay->currentGraph = 0;
    // No reference is added here, so the device must outlive the overlay; views built later create
    // their textures on it.
    overlay->device = device;
    overlay->enabled = 1;
    return overlay;
}

void Dx9PerfHudSetEnabled(Dx9PerfHud *overlay, u32 enabled) {
    // Affects drawing only. Samples are still recorded while the overlay is off, so a graph is up
    // to date when it is shown again.
    overlay->enabled = enabled;
}

void Dx9PerfHudDestroy(Dx9PerfHud *overlay) {
    // Slots are indexed by graph id, so some can be empty.
    for (Dx9PerfGraphView *view : overlay->views) {
        if (view)
            DestroyView(view);
    }
    delete overlay;
}

u32 Dx9PerfHudAddSamples(Dx9PerfHud *overlay, u32 deviceId, const DdiCmdPerfGraph &cmd) {
    // Samples that cannot be used are dropped without an error; every path returns DDI_RESULT_OK.
    // The id is signed, and must be tested before the cast below or a negative one would ask for a
    // huge array.
    if (!overlay || cmd.graphId <= 0)
        return DDI_RESULT_OK;
    u32 id = (u32)cmd.graphId;
    // Grows to id + 1 with empty slots between. Slot 0 stays empty because id 0 is rejected above.
    if (overlay->views.Count() <= id) {
        u32 old = overlay->views.Count();
        ArraySetCount(overlay->views, id + 1);
        for (u32 i = old; i <= id; ++i)
            overlay->views[i] = nullptr;
    }
    Dx9PerfGraphView *view = overlay->views[id];
    if (!view) {
        // The view is built on the graph's first samples; if the description is empty, the next
        // samples try again.
        view = BuildView(overlay->device, id);
        if (!view)
            return DDI_RESULT_OK;
        overlay->views[id] = view;
        g_dx9Callbacks.idMarkChanged(deviceId, DDI_ID_PERF_GRAPH, id);
    }
    // Columns exist only after the view's first layout, so a graph gathers no samples until it has
    // been drawn once. The view is already in its slot by then, so Dx9PerfHudNextGraph can select
    // it. Once laid out, it records even while another graph is shown.
    if (!view->columnCount || !cmd.samples)
        return DDI_RESULT_OK;
    float span = view->range[1] - view->range[0];
    float height = view->plotBottom - view->plotTop;
    for (u32 s = 0; s < view->seriesCount; ++s) {
        // With a range of 0 to 100 and a plot from 120 to 480, a sample of 25 gives u = 0.25 and y
        // = 480 - 90 = 390. An empty range puts every sample at the bottom instead of dividing by
        // zero.
        float u = span != 0.0f ? (cmd.samples[s] - view->range[0]) / span : 0.0f;
        // NaN samples plot at the bottom, like values below the range.
        if (!(u > 0.0f))
            u = 0.0f;
        else if (u > 1.0f)
            u = 1.0f;
        view->columns[s * view->columnCount + view->ringPos].y = view->plotBottom - u * height;
    }
    // Moves once a call, after all series are written, because the series share one position.
    if (++view->ringPos >= view->columnCount)
        view->ringPos = 0;
    return DDI_RESULT_OK;
}

void Dx9PerfHudReleaseGraph(Dx9PerfHud *overlay, u32 graphId) {
    if (!overlay || graphId >= overlay->views.Count() || !overlay->views[graphId])
        return;
    DestroyView(overlay->views[graphId]);
    // The slot is emptied before another graph is chosen, so the search cannot land on the
    // destroyed view.
    overlay->views[graphId] = nullptr;
    if (overlay->currentGraph == graphId)
        Dx9PerfHudNextGraph(overlay, false);
}

void Dx9PerfHudNextGraph(Dx9PerfHud *overlay, bool backwards) {
    u32 count = overlay->views.Count();
    u32 current = overlay->currentGraph < count ? overlay->currentGraph : 0;
    // Tries every other slot first and the current one last, so a lone graph stays selected. With
    // 4 slots and 1 current, backwards visits 0, 3, 2, 1. Adding count keeps the unsigned
    // subtraction from wrapping, and an empty array never reaches the modulo.
    for (u32 step = 1; step <= count; ++step) {
        u32 id = backwards ? (current + count - step) % count : (current + step) % count;
        if (overlay->views[id]) {
            overlay->currentGraph = id;
            return;
        }
    }
    overlay->currentGraph = 0;
}

void Dx9PerfHudKey(Dx9PerfHud *overlay, u32 character) {
    u32 bit;
    // Digits give bits 0 to 9 and a to v bits 10 to 31, which uses up the mask; w to z repeat bits
    // 0 to 3. The shift below therefore stays under 32. Other characters, capitals included, are
    // ignored.
    if (character >= '0' && character <= '9')
        bit = character - '0';
    else if (character >= 'a' && character <= 'v')
        bit = character - 'a' + 10;
    else if (character >= 'w' && character <= 'z')
        bit = character - 'w';
    else
        return;
    Dx9PerfGraphView *view = CurrentView(overlay);
    if (!view)
        return;
    view->toggleState ^= 1u << bit;
    // Makes the next draw rebuild the check marks and text colours; the recorded samples stay, as
    // the plot does not move.
    view->toggleChanged = 1;
    g_dx9Callbacks.perfGraphSetToggles(view->graphId, view->toggleState);
}

void Dx9PerfHudDraw(Dx9PerfHud *overlay, IDirect3DDevice9 *device) {
    if (!overlay->enabled)
        return;
    // The selection can be empty at the start or after the last graph was released, so a graph
    // that arrives later is picked up here. If there is none, nothing is drawn.
    if (!CurrentView(overlay))
        Dx9PerfHudNextGraph(overlay, false);
    if (Dx9PerfGraphView *view = CurrentView(overlay))
        DrawView(view, device);
}
