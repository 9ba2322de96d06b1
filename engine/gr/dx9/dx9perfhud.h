// The performance overlay: draws one of the renderer's performance graphs at
// a time over the picture, with its value scale, legend and toggles. Samples
// come with DDI_CMD_PERF_GRAPH; graph descriptions and toggle changes go
// through the renderer's callback table. Text is rendered once with GDI into
// textures and drawn as textured quads; lines are pre-transformed vertices.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grint.h"
#include "platform/d3d9/d3d9.h"

// Pre-transformed line vertex (x, y, z = 0, rhw = 1, ARGB).
struct Dx9PerfLineVertex {
    float x, y, z, rhw;
    u32 color;
};
constexpr u32 DX9_PERF_LINE_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
static_assert(sizeof(Dx9PerfLineVertex) == 20 && DX9_PERF_LINE_FVF == 0x44, "line vertex layout");

// The same with one texture coordinate pair, for text.
struct Dx9PerfTextVertex {
    float x, y, z, rhw;
    u32 color;
    float u, v;
};
constexpr u32 DX9_PERF_TEXT_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(sizeof(Dx9PerfTextVertex) == 28 && DX9_PERF_TEXT_FVF == 0x144, "text vertex layout");

// Lines of text rendered into a texture 128 texels wide, 16 rows a line.
constexpr u32 DX9_PERF_TEXT_WIDTH = 128;
constexpr u32 DX9_PERF_TEXT_LINE = 16;
struct Dx9PerfText {
    IDirect3DTexture9 *texture; // null: the text is not drawn
    u32 lineCount;
    u32 height; // texels
};

// The text textures of a view, in drawing order.
enum : u32 {
    DX9_PERF_TEXT_TITLE = 0, // title, "Legend", "Toggles"
    DX9_PERF_TEXT_SCALE = 1,
    DX9_PERF_TEXT_SERIES = 2,
    DX9_PERF_TEXT_TOGGLES = 3,
    DX9_PERF_TEXTS = 4,
};

// What the overlay holds of one graph on this device.
struct Dx9PerfGraphView {
    u32 graphId;
    u32 layoutWidth, layoutHeight;
    float plotLeft, plotBottom, plotRight, plotTop;
    Dx9PerfText texts[DX9_PERF_TEXTS];
    float range[2]; // minimum, maximum
    CArray<u32> seriesColors;
    u32 seriesCount;
    u32 toggleCount;
    u32 toggleState;
    u32 toggleChanged;
    u32 columnCount;                   // per series; 0 before the first layout
    CArray<Dx9PerfLineVertex> columns; // series s at s * columnCount
    u32 ringPos;
    CArray<Dx9PerfLineVertex> lines; // line list: frame, scale, boxes, marks
    CArray<Dx9PerfTextVertex> textVertices;
    // Each text's line quads within textVertices (6 vertices a line).
    u32 textFirst[DX9_PERF_TEXTS];
    u32 textLines[DX9_PERF_TEXTS];
};

struct Dx9PerfHud {
    u32 currentGraph; // 0: none
    IDirect3DDevice9 *device;
    CArray<Dx9PerfGraphView *> views{64}; // by graph id; slot 0 always empty
    u32 enabled;
};

Dx9PerfHud *Dx9PerfHudCreate(IDirect3DDevice9 *device);
void Dx9PerfHudSetEnabled(Dx9PerfHud *overlay, u32 enabled);
void Dx9PerfHudDestroy(Dx9PerfHud *overlay);

// DDI_CMD_PERF_GRAPH for the device `deviceId`; null overlay: nothing.
u32 Dx9PerfHudAddSamples(Dx9PerfHud *overlay, u32 deviceId, const DdiCmdPerfGraph &cmd);
// DDI_CMD_RELEASE_ID of a graph id.
void Dx9PerfHudReleaseGraph(Dx9PerfHud *overlay, u32 graphId);

// Draws the current graph into the device's back buffer (in a scene of its
// own) when the overlay is enabled.
void Dx9PerfHudDraw(Dx9PerfHud *overlay, IDirect3DDevice9 *device);
// The device window's keys: Tab (Shift+Tab backwards) and Alt+character.
void Dx9PerfHudNextGraph(Dx9PerfHud *overlay, bool backwards);
void Dx9PerfHudKey(Dx9PerfHud *overlay, u32 character);

// The value-scale label i (1..10) of a range, as the overlay shows it.
void Dx9PerfHudScaleLabel(const float range[2], u32 i, char16_t *text, u32 chars);
