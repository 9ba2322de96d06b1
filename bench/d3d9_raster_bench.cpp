// Throughput of the software Direct3D 9 rasteriser at 1024x768: many small
// textured triangles, a few large blended ones, and one full-screen quad,
// each on one thread and on all cores, in triangles and filled megapixels
// per second.
#include "platform/d3d9/d3d9_raster.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace {

// TEX_SIDE has to stay a power of two, because TextureShade wraps coordinates by masking with
// TEX_SIDE - 1.
constexpr uint32_t WIDTH = 1024, HEIGHT = 768, TEX_SIDE = 256;

// Owns the colour and depth buffers. Depth starts with its upper 24 bits all set, the farthest
// value, and its low 8 stencil bits zero.
struct Frame {
    std::vector<uint32_t> color = std::vector<uint32_t>((size_t)WIDTH * HEIGHT, 0xFF000000);
    std::vector<uint32_t> depth = std::vector<uint32_t>((size_t)WIDTH * HEIGHT, 0xFFFFFF00);
    // Lends pointers into the vectors, so the Frame must outlive the target and the vectors must
    // not be resized meanwhile. Pitches are in bytes: 1024 * 4 = 4096.
    D3d9RasterTarget Target() {
        return {color.data(), (int32_t)WIDTH * 4, WIDTH, HEIGHT, depth.data(), (int32_t)WIDTH * 4,
                D3D9_RASTER_DEPTH_D24S8};
    }
    void Clear() {
        std::fill(color.begin(), color.end(), 0xFF000000);
        std::fill(depth.begin(), depth.end(), 0xFFFFFF00);
    }
};

// A wrapped point-sampled texture: the work a one-stage cascade does.
struct Texture {
    std::vector<uint32_t> texels;
    Texture() : texels((size_t)TEX_SIDE * TEX_SIDE) {
        // Red holds x, green y and blue x ^ y, so texel (3, 5) is 0xFF030506.
        for (uint32_t y = 0; y < TEX_SIDE; ++y)
            for (uint32_t x = 0; x < TEX_SIDE; ++x)
                texels[y * TEX_SIDE + x] = 0xFF000000 | (x * 0x010000) | (y * 0x000100) | ((x ^ y) & 0xFF);
    }
};

// Shades four pixels per call. The colour comes from the texture alone, and the interpolated
// diffuse alpha replaces the texel's own.
void TextureShade(void *user, const D3d9RasterQuad &quad, uint32_t argb[4]) {
    const Texture *tex = static_cast<const Texture *>(user);
    for (int i = 0; i < 4; ++i) {
        // Flooring before the mask makes negative coordinates wrap too: -0.25 gives texel -64, and
        // -64 & 255 is 192. A plain cast would round towards zero and shift the texels below zero.
        int32_t u = (int32_t)std::floor(quad.pixel[i].tex[0][0] * TEX_SIDE) & (TEX_SIDE - 1);
        int32_t v = (int32_t)std::floor(quad.pixel[i].tex[0][1] * TEX_SIDE) & (TEX_SIDE - 1);
        uint32_t t = tex->texels[(size_t)v * TEX_SIDE + u];
        // Truncates, so 0.5 becomes 127. Alpha must lie in 0..1 to fit the eight bits it is
        // shifted into.
        uint32_t a = (uint32_t)(quad.pixel[i].diffuse[3] * 255.0f);
        argb[i] = (t & 0x00FFFFFF) | a << 24;
    }
}

// Takes the position as it should be after the perspective divide and multiplies it by w
// beforehand. The vertex thus lands on the same spot whatever w is: x = -1 with w = 3 is stored as
// -3 and divides back to -1.
D3d9RasterVertex ClipVertex(float x, float y, float z, float w, float u, float v, float alpha) {
    D3d9RasterVertex out = {};
    out.pos[0] = x * w;
    out.pos[1] = y * w;
    out.pos[2] = z * w;
    out.pos[3] = w;
    out.v.diffuse[0] = out.v.diffuse[1] = out.v.diffuse[2] = 1.0f;
    out.v.diffuse[3] = alpha;
    out.v.tex[0][0] = u;
    out.v.tex[0][1] = v;
    out.v.fog = 1.0f;
    return out;
}

// A grid of cells two triangles each, `side` pixels wide, over the screen.
std::vector<D3d9RasterVertex> Grid(float side, float alpha) {
    std::vector<D3d9RasterVertex> v;
    // Clip space spans 2 units, so 8 pixels are 16 / 1024 = 0.015625 across, giving 128 columns.
    float sx = 2.0f * side / WIDTH, sy = 2.0f * side / HEIGHT;
    uint32_t seed = 1;
    for (float y = -1.0f; y < 1.0f; y += sy) {
        for (float x = -1.0f; x < 1.0f; x += sx) {
            // A fixed starting seed gives the same scene in every run. The top byte puts w between
            // 1 and just under 5; the first cell gets 60, so w = 1.9375.
            seed = seed * 1664525u + 1013904223u;
            float w = 1.0f + (float)(seed >> 24) / 64.0f, z = 0.5f;
            D3d9RasterVertex a = ClipVertex(x, y, z, w, 0, 0, alpha), b = ClipVertex(x + sx, y, z, w, 1, 0, alpha);
            D3d9RasterVertex c = ClipVertex(x, y + sy, z, w, 0, 1, alpha);
            D3d9RasterVertex d = ClipVertex(x + sx, y + sy, z, w, 1, 1, alpha);
            // Both triangles share the diagonal b-c and wind the same way.
            v.insert(v.end(), {a, c, b, b, c, d});
        }
    }
    return v;
}

// Draws the scene repeatedly into one frame and reports the rates. The scene is a triangle list,
// so its size must be a multiple of three.
void Run(benchmark::State &state, const std::vector<D3d9RasterVertex> &scene, bool blend) {
    D3d9RasterSetThreadCount((uint32_t)state.range(0));
    Frame frame;
    Texture texture;
    D3d9RasterState st;
    D3d9RasterStateInit(&st);
    st.viewportWidth = WIDTH;
    st.viewportHeight = HEIGHT;
    st.cullMode = D3DCULL_NONE;
    st.shade = TextureShade;
    // The rasteriser keeps only a pointer here, so the texture has to live until the last draw.
    st.shadeUser = &texture;
    // Names just the inputs TextureShade reads; a shader that reads more needs its bits added
    // here.
    st.varyingMask = D3D9_RASTER_VARY_DIFFUSE | D3d9RasterVaryTex(0);
    // All vertices have z = 0.5 and the frame is not cleared between iterations. With this
    // comparison depth rejects nothing, so each iteration fills the same pixels.
    st.zFunc = D3DCMP_ALWAYS;
    if (blend) {
        st.blendEnable = true;
        st.srcBlend = D3DBLEND_SRCALPHA;
        st.destBlend = D3DBLEND_INVSRCALPHA;
    }
    D3d9RasterTarget target = frame.Target();
    // Zeroed once before the loop, since the rates below treat the counts as totals over all
    // iterations.
    D3d9RasterStats stats = {};
    for (auto _ : state) {
        D3d9RasterDraw(st, target, D3DPT_TRIANGLELIST, (uint32_t)(scene.size() / 3), false, scene.data(),
                       (uint32_t)scene.size(), nullptr, 0, &stats);
        benchmark::ClobberMemory();
    }
    state.counters["tris/s"] = benchmark::Counter((double)stats.primitives, benchmark::Counter::kIsRate);
    state.counters["Mpix/s"] =
        benchmark::Counter((double)stats.pixelsWritten / 1e6, benchmark::Counter::kIsRate);
    // Puts the global thread count back to one per core for whatever runs next.
    D3d9RasterSetThreadCount(0);
}

void BM_RasterSmallTexturedTriangles(benchmark::State &state) {
    // Static, because the library may call the function several times while it settles the
    // iteration count.
    static const std::vector<D3d9RasterVertex> scene = Grid(8.0f, 1.0f);  // 24576 triangles of 32 pixels
    Run(state, scene, false);
}

void BM_RasterLargeBlendedTriangles(benchmark::State &state) {
    static const std::vector<D3d9RasterVertex> scene = [] {
        std::vector<D3d9RasterVertex> v;
        for (int layer = 0; layer < 8; ++layer) {
            // Each layer is the upper left half of the screen, about 393216 pixels, and the eight
            // of them overlap completely. Only w differs, from 1 to 8.
            float w = 1.0f + (float)layer;
            v.push_back(ClipVertex(-1.0f, 1.0f, 0.5f, w, 0, 0, 0.5f));
            v.push_back(ClipVertex(1.0f, 1.0f, 0.5f, w, 4, 0, 0.5f));
            v.push_back(ClipVertex(-1.0f, -1.0f, 0.5f, w, 0, 4, 0.5f));
        }
        return v;
    }();
    Run(state, scene, true);
}

void BM_RasterFullScreenQuad(benchmark::State &state) {
    // A side of 1024 gives a single cell. It is 2 units wide but 2.67 high, so it reaches past the
    // top edge and still covers the whole screen with two triangles.
    static const std::vector<D3d9RasterVertex> scene = Grid(1024.0f, 1.0f);
    Run(state, scene, false);
}

}  // namespace

// Argument: worker threads (1, or 0 for one per core).
BENCHMARK(BM_RasterSmallTexturedTriangles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is the divisor for the rates, as the calling thread's CPU time would leave out work
// done on other threads.
BENCHMARK(BM_RasterLargeBlendedTriangles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RasterFullScreenQuad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
