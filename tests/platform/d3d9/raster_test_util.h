// Small canvases and vertex builders shared by the rasteriser tests.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_raster.h"

#include <cstdint>
#include <string>
#include <vector>

// Holds pixel, depth and stencil memory for the rasteriser tests and builds the vertices and
// states to draw into it. A test makes a canvas, derives a state sized to it, draws through a
// target that points into the canvas's own vectors, then reads the pixels back. Because the target
// only borrows that memory, the canvas must outlive the draws that use it, and successive draws
// accumulate in it.
struct RasterCanvas {
    uint32_t width, height;
    std::vector<uint32_t> color;
    std::vector<uint32_t> depth;    // D24S8 words
    std::vector<uint16_t> depth16;  // D16 words
    uint32_t depthFormat;

    // Both depth buffers are allocated whatever the format, but clearDepth fills only the D24S8
    // one; the D16 one starts at 0xFFFF. The default 0xFFFFFF00 is the farthest depth, 0xFFFFFF,
    // with stencil 0.
    RasterCanvas(uint32_t w, uint32_t h, uint32_t format = D3D9_RASTER_DEPTH_D24S8, uint32_t clearColor = 0,
                 uint32_t clearDepth = 0xFFFFFF00)
        : width(w), height(h), color((size_t)w * h, clearColor), depth((size_t)w * h, clearDepth),
          depth16((size_t)w * h, 0xFFFF), depthFormat(format) {}

    D3d9RasterTarget Target() {
        D3d9RasterTarget t = {};
        t.color = color.data();
        t.colorPitch = (int32_t)(width * 4);
        t.width = width;
        t.height = height;
        t.depthFormat = depthFormat;
        t.depth = depthFormat == D3D9_RASTER_DEPTH_D24S8 ? (void *)depth.data()
                  : depthFormat == D3D9_RASTER_DEPTH_D16 ? (void *)depth16.data()
                                                         : nullptr;
        // Pitches are in bytes: a 100-pixel row takes 200 for D16 and 400 for D24S8.
        t.depthPitch = (int32_t)(width * (depthFormat == D3D9_RASTER_DEPTH_D16 ? 2 : 4));
        return t;
    }
    uint32_t At(uint32_t x, uint32_t y) const { return color[(size_t)y * width + x]; }
    // Reads the D24S8 words even on a D16 canvas, where it gives just the clear value.
    uint32_t DepthAt(uint32_t x, uint32_t y) const { return depth[(size_t)y * width + x] >> 8; }
    uint32_t StencilAt(uint32_t x, uint32_t y) const { return depth[(size_t)y * width + x] & 0xFF; }

    // Pixels as a picture of '.' (colour 0) and '#' (anything else), rows
    // separated by '|', for readable coverage checks.
    std::string Coverage() const {
        std::string s;
        for (uint32_t y = 0; y < height; ++y) {
            if (y)
                s += '|';
            for (uint32_t x = 0; x < width; ++x)
                s += At(x, y) ? '#' : '.';
        }
        return s;
    }
};

inline void RasterSetColour(D3d9RasterVertex &v, uint32_t argb) {
    v.v.diffuse[0] = (float)((argb >> 16) & 0xFF) / 255.0f;
    v.v.diffuse[1] = (float)((argb >> 8) & 0xFF) / 255.0f;
    v.v.diffuse[2] = (float)(argb & 0xFF) / 255.0f;
    v.v.diffuse[3] = (float)(argb >> 24) / 255.0f;
}

// A pre-transformed vertex (screen x, y, depth z, 1/w) of one colour.
inline D3d9RasterVertex RasterVertex(float x, float y, float z = 0.5f, float rhw = 1.0f,
                                     uint32_t argb = 0xFFFFFFFF) {
    D3d9RasterVertex v = {};
    v.pos[0] = x;
    v.pos[1] = y;
    v.pos[2] = z;
    v.pos[3] = rhw;
    RasterSetColour(v, argb);
    v.v.fog = 1.0f;
    return v;
}

inline D3d9RasterState RasterState(const RasterCanvas &canvas) {
    D3d9RasterState st;
    D3d9RasterStateInit(&st);
    st.viewportWidth = canvas.width;
    st.viewportHeight = canvas.height;
    st.cullMode = D3DCULL_NONE;
    return st;
}

// Leftover vertices of a list are dropped, so 7 give 2 triangles. Strips and fans take the default
// case, where 5 give 3; the guards keep the unsigned subtraction from wrapping on too few
// vertices.
inline uint32_t RasterPrimitiveCount(uint32_t type, size_t vertices) {
    switch (type) {
    case D3DPT_POINTLIST: return (uint32_t)vertices;
    case D3DPT_LINELIST: return (uint32_t)(vertices / 2);
    case D3DPT_LINESTRIP: return vertices ? (uint32_t)(vertices - 1) : 0;
    case D3DPT_TRIANGLELIST: return (uint32_t)(vertices / 3);
    default: return vertices >= 2 ? (uint32_t)(vertices - 2) : 0;
    }
}

// Draws without indices; the statistics start from zero on each call.
inline D3d9RasterStats RasterDraw(RasterCanvas &canvas, const D3d9RasterState &st, uint32_t type,
                                  const std::vector<D3d9RasterVertex> &v, bool pretransformed = true) {
    D3d9RasterTarget t = canvas.Target();
    D3d9RasterStats stats = {};
    D3d9RasterDraw(st, t, type, RasterPrimitiveCount(type, v.size()), pretransformed, v.data(),
                   (uint32_t)v.size(), nullptr, 0, &stats);
    return stats;
}

// Additive blending of colour 1 per covered pixel: the blue channel counts
// how often each pixel was written.
inline D3d9RasterState RasterCountingState(const RasterCanvas &canvas) {
    D3d9RasterState st = RasterState(canvas);
    st.blendEnable = true;
    st.srcBlend = D3DBLEND_ONE;
    st.destBlend = D3DBLEND_ONE;
    // Without the depth test, pixels behind earlier ones are counted too.
    st.zEnable = false;
    return st;
}
// Over a canvas cleared to 0, three overlapping triangles leave 3; the 8-bit channel tops out at
// 255.
constexpr uint32_t RASTER_COUNT_COLOUR = 0x00000001;
