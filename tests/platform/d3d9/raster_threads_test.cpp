// The rasteriser's output does not depend on its number of worker threads.
#include "tests/platform/d3d9/raster_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace {

// The low byte of floor(value); values no 32-bit integer holds (steep
// derivatives at a triangle's edge) give 0.
uint32_t LowByte(float value) {
    float whole = std::floor(value);
    if (!(std::fabs(whole) < 2147483648.0f))
        return 0;
    return (uint32_t)(int32_t)whole & 0xFF;
}

// Colour from the texture coordinates and their derivatives, as a texture
// cascade would use them.
void PatternShade(void *user, const D3d9RasterQuad &quad, uint32_t argb[4]) {
    const float *scale = static_cast<const float *>(user);
    float lod = std::log2(std::fabs(quad.texDdx[0][0]) + std::fabs(quad.texDdy[0][1]) + 1e-6f);
    for (int i = 0; i < 4; ++i) {
        const D3d9RasterVaryings &p = quad.pixel[i];
        uint32_t u = LowByte(p.tex[0][0] * *scale);
        uint32_t v = LowByte(p.tex[0][1] * *scale);
        uint32_t l = LowByte(lod * 16.0f);
        uint32_t a = LowByte(p.diffuse[3] * 255.0f);
        argb[i] = a << 24 | (u ^ l) << 16 | v << 8 | ((u + v) & 0xFF);
    }
}

std::vector<D3d9RasterVertex> Scene(int triangles = 300) {
    uint32_t seed = 7;
    auto next = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
    };
    std::vector<D3d9RasterVertex> v;
    for (int t = 0; t < triangles; ++t) {
        float cx = next(-1.2f, 1.2f), cy = next(-1.2f, 1.2f), size = next(0.05f, 0.9f);
        for (int k = 0; k < 3; ++k) {
            D3d9RasterVertex x = {};
            float w = next(0.5f, 4.0f);
            x.pos[0] = (cx + next(-size, size)) * w;
            x.pos[1] = (cy + next(-size, size)) * w;
            x.pos[2] = next(-0.2f, 1.0f) * w;  // some vertices before the near plane
            x.pos[3] = w;
            x.v.diffuse[3] = next(0.2f, 1.0f);
            x.v.tex[0][0] = next(0.0f, 4.0f);
            x.v.tex[0][1] = next(0.0f, 4.0f);
            x.v.fog = next(0.0f, 1.0f);
            v.push_back(x);
        }
    }
    return v;
}

std::vector<uint32_t> Render(uint32_t threads, const std::vector<D3d9RasterVertex> &scene,
                             D3d9RasterStats *stats) {
    D3d9RasterSetThreadCount(threads);
    RasterCanvas canvas(300, 170, D3D9_RASTER_DEPTH_D24S8, 0xFF202020, 0xFFFFFF00);
    D3d9RasterState st = RasterState(canvas);
    float scale = 64.0f;
    st.shade = PatternShade;
    st.shadeUser = &scale;
    st.varyingMask = D3D9_RASTER_VARY_DIFFUSE | D3d9RasterVaryTex(0) | D3D9_RASTER_VARY_FOG;
    st.zFunc = D3DCMP_LESS;
    st.fogEnable = true;
    st.fogColor = 0x00406080;
    st.stencilEnable = true;
    st.stencil.passOp = D3DSTENCILOP_INCR;
    // Two draws: opaque, then blended over it without depth writes, so the
    // order of primitives shows in the result.
    D3d9RasterTarget t = canvas.Target();
    size_t half = scene.size() / 6 * 3;
    D3d9RasterDraw(st, t, D3DPT_TRIANGLELIST, (uint32_t)(half / 3), false, scene.data(), (uint32_t)half,
                   nullptr, 0, stats);
    st.blendEnable = true;
    st.srcBlend = D3DBLEND_SRCALPHA;
    st.destBlend = D3DBLEND_INVSRCALPHA;
    st.zWriteEnable = false;
    D3d9RasterDraw(st, t, D3DPT_TRIANGLELIST, (uint32_t)((scene.size() - half) / 3), false,
                   scene.data() + half, (uint32_t)(scene.size() - half), nullptr, 0, stats);
    std::vector<uint32_t> out = canvas.color;
    out.insert(out.end(), canvas.depth.begin(), canvas.depth.end());
    return out;
}

TEST(D3d9RasterThreads, OutputIsIdenticalForAnyThreadCount) {
    std::vector<D3d9RasterVertex> scene = Scene();
    D3d9RasterStats reference = {};
    std::vector<uint32_t> one = Render(1, scene, &reference);
    std::set<uint32_t> colours(one.begin(), one.begin() + 300 * 170);
    ASSERT_GT(colours.size(), 1000u);  // a busy picture, not an empty one
    ASSERT_GT(reference.pixelsWritten, 20000u);
    for (uint32_t threads : {2u, 3u, 4u, 8u}) {
        D3d9RasterStats stats = {};
        std::vector<uint32_t> many = Render(threads, scene, &stats);
        EXPECT_TRUE(many == one) << threads << " threads";
        EXPECT_EQ(stats.pixelsWritten, reference.pixelsWritten);
        EXPECT_EQ(stats.pixelsShaded, reference.pixelsShaded);
        EXPECT_EQ(D3d9RasterGetThreadCount(), threads);
    }
    D3d9RasterSetThreadCount(0);
}

// Strips, fans (as wireframe), lines and points, indexed and not, over the
// same vertices.
std::vector<uint32_t> RenderMixed(uint32_t threads, const std::vector<D3d9RasterVertex> &scene) {
    D3d9RasterSetThreadCount(threads);
    RasterCanvas canvas(300, 170, D3D9_RASTER_DEPTH_D24S8, 0xFF202020, 0xFFFFFF00);
    D3d9RasterState st = RasterState(canvas);
    float scale = 64.0f;
    st.shade = PatternShade;
    st.shadeUser = &scale;
    st.cullMode = D3DCULL_NONE;
    st.blendEnable = true;
    st.srcBlend = D3DBLEND_SRCALPHA;
    st.destBlend = D3DBLEND_INVSRCALPHA;
    st.fillMode = D3DFILL_WIREFRAME;
    D3d9RasterTarget t = canvas.Target();
    const uint32_t count = (uint32_t)scene.size();
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i < 2200; ++i)
        indices.push_back((uint16_t)((i * 7919u) % (count - 3)));
    D3d9RasterDraw(st, t, D3DPT_TRIANGLESTRIP, 2198, false, scene.data(), count, indices.data(), 3, nullptr);
    D3d9RasterDraw(st, t, D3DPT_TRIANGLEFAN, 2100, false, scene.data(), count, nullptr, 0, nullptr);
    D3d9RasterDraw(st, t, D3DPT_LINESTRIP, 2100, false, scene.data(), count, nullptr, 0, nullptr);
    D3d9RasterDraw(st, t, D3DPT_POINTLIST, 2100, false, scene.data(), count, nullptr, 0, nullptr);
    return canvas.color;
}

// Draws this large set their primitives up in chunks on the workers; the
// tiles must still take them in submission order.
TEST(D3d9RasterThreads, LargeDrawsAreIdenticalForAnyThreadCount) {
    std::vector<D3d9RasterVertex> scene = Scene(2200);
    D3d9RasterStats reference = {};
    std::vector<uint32_t> one = Render(1, scene, &reference);
    std::vector<uint32_t> mixedOne = RenderMixed(1, scene);
    ASSERT_GT(std::set<uint32_t>(mixedOne.begin(), mixedOne.end()).size(), 1000u);
    D3d9RasterStats stats = {};
    EXPECT_TRUE(Render(5, scene, &stats) == one);
    EXPECT_EQ(stats.pixelsWritten, reference.pixelsWritten);
    EXPECT_TRUE(RenderMixed(5, scene) == mixedOne);
    D3d9RasterSetThreadCount(0);
}

// Jobs of the pool follow each other closely (the workers still spin) and
// after pauses (the workers sleep), from two threads at once: every item of
// every job runs once, and its writes are seen when the job returns.
TEST(D3d9RasterThreads, ParallelForRunsEveryItemOnce) {
    for (uint32_t threads : {2u, 5u, 8u}) {
        D3d9RasterSetThreadCount(threads);
        std::vector<std::thread> callers;
        bool ok[2] = {true, true};
        for (int c = 0; c < 2; ++c) {
            callers.emplace_back([&ok, c] {
                for (uint32_t job = 0; job < 120; ++job) {
                    std::vector<uint32_t> runs(1 + (job * 7 + (uint32_t)c * 3) % 40, 0);
                    D3d9RasterParallelFor(
                        (uint32_t)runs.size(),
                        [](void *user, uint32_t i) { ++(*static_cast<std::vector<uint32_t> *>(user))[i]; }, &runs);
                    ok[c] = ok[c] && runs == std::vector<uint32_t>(runs.size(), 1u);
                    if (job % 40 == 39)
                        std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
            });
        }
        for (std::thread &t : callers)
            t.join();
        EXPECT_TRUE(ok[0] && ok[1]) << threads << " threads";
    }
    D3d9RasterSetThreadCount(0);
}

// A job's items are cut into one run of neighbours per thread, the caller's
// first, and each thread starts on its own run: while the caller holds its
// first item, the worker starts on the first item of the second half, not
// on the caller's next neighbour. So each thread keeps the same part of a
// frame (its tiles, its rows) from one job to the next.
TEST(D3d9RasterThreads, EachThreadStartsOnItsOwnRunOfItems) {
    D3d9RasterSetThreadCount(2);
    // Jobs until the worker has taken part in one: a worker started for a
    // job may come to it only after it has been handed out, and wait for
    // the next. Only a hang ends the tries.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    struct Warm {
        std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> helped{false};
    } warm;
    while (!warm.helped.load() && std::chrono::steady_clock::now() < giveUp) {
        D3d9RasterParallelFor(
            16,
            [](void *user, uint32_t) {
                Warm &w = *static_cast<Warm *>(user);
                if (std::this_thread::get_id() != w.caller)
                    w.helped.store(true);
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            },
            &warm);
    }
    ASSERT_TRUE(warm.helped.load());
    std::atomic<int> firstOther{-1};
    D3d9RasterParallelFor(
        8,
        [](void *user, uint32_t i) {
            std::atomic<int> &first = *static_cast<std::atomic<int> *>(user);
            if (i != 0) {
                int none = -1;
                first.compare_exchange_strong(none, (int)i);
                return;
            }
            // Only a hang ends the wait for the other thread's first item.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (first.load() < 0 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        },
        &firstOther);
    EXPECT_EQ(firstOther.load(), 4);
    D3d9RasterSetThreadCount(0);
}

// Draws from several threads at once are serialised and each lands whole.
TEST(D3d9RasterThreads, ConcurrentDrawsOnSeparateTargets) {
    D3d9RasterSetThreadCount(3);
    std::vector<D3d9RasterVertex> scene = Scene();
    std::vector<std::vector<uint32_t>> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            RasterCanvas canvas(300, 170, D3D9_RASTER_DEPTH_D24S8, 0xFF202020, 0xFFFFFF00);
            D3d9RasterState st = RasterState(canvas);
            st.zFunc = D3DCMP_LESS;
            D3d9RasterTarget t = canvas.Target();
            D3d9RasterDraw(st, t, D3DPT_TRIANGLELIST, (uint32_t)(scene.size() / 3), false, scene.data(),
                           (uint32_t)scene.size(), nullptr, 0, nullptr);
            results[i] = canvas.color;
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(results[i] == results[0]) << i;
    D3d9RasterSetThreadCount(0);
}

// A frame of many small draws with their own states and colourings and a
// clear among them, drawn one by one or queued and written together: the
// same pixels and depth at any thread count. Part of the frame gathers in one corner, so that its
// tiles cost most of the work and go out in quarters.
struct QueuedFrame {
    std::vector<D3d9RasterVertex> scene;
    std::vector<float> scales;  // one colouring per draw
    uint32_t written = 0;       // draws told they are written

    QueuedFrame() : scene(Scene(600)) {
        for (size_t i = 300 * 3; i < scene.size(); ++i) {
            // Vertices 900.. crowd into the top-left tile.
            scene[i].pos[0] = (scene[i].pos[0] * 0.1f - 0.85f * scene[i].pos[3]);
            scene[i].pos[1] = (scene[i].pos[1] * 0.1f + 0.8f * scene[i].pos[3]);
        }
        for (uint32_t d = 0; d < 200; ++d)
            scales.push_back(8.0f + (float)d);
    }

    static void Written(void *user) { ++static_cast<QueuedFrame *>(user)->written; }

    std::vector<uint32_t> Render(uint32_t threads, bool queued) {
        D3d9RasterSetThreadCount(threads);
        RasterCanvas canvas(300, 170, D3D9_RASTER_DEPTH_D24S8, 0xFF202020, 0xFFFFFF00);
        D3d9RasterTarget t = canvas.Target();
        written = 0;
        for (uint32_t d = 0; d < 200; ++d) {
            D3d9RasterState st = RasterState(canvas);
            st.shade = PatternShade;
            st.shadeUser = &scales[d];
            st.varyingMask = D3D9_RASTER_VARY_DIFFUSE | D3d9RasterVaryTex(0);
            st.zFunc = D3DCMP_LESS;
            if (d % 3 == 2) {
                st.blendEnable = true;
                st.srcBlend = D3DBLEND_SRCALPHA;
                st.destBlend = D3DBLEND_INVSRCALPHA;
                st.zWriteEnable = false;
            }
            if (d == 100) {
                // A clear of part of the colour and the depth, keeping the
                // stencil, among the draws.
                D3d9RasterClear clear = {20, 10, 250, 120, true, 0xFF102030u, true, 0xFFu, 0x800000u << 8};
                if (queued) {
                    D3d9RasterQueueClear(t, clear);
                } else {
                    for (int32_t y = clear.y0; y < clear.y1; ++y) {
                        for (int32_t x = clear.x0; x < clear.x1; ++x) {
                            canvas.color[(size_t)y * 300 + x] = clear.colorWord;
                            uint32_t &word = canvas.depth[(size_t)y * 300 + x];
                            word = (word & clear.depthKeep) | clear.depthSet;
                        }
                    }
                }
            }
            const D3d9RasterVertex *v = scene.data() + 9 * d;
            if (queued)
                D3d9RasterQueue(st, t, D3DPT_TRIANGLELIST, 3, false, v, 9, nullptr, 0, Written, this);
            else
                D3d9RasterDraw(st, t, D3DPT_TRIANGLELIST, 3, false, v, 9, nullptr, 0, nullptr);
        }
        D3d9RasterFlush();
        std::vector<uint32_t> out = canvas.color;
        out.insert(out.end(), canvas.depth.begin(), canvas.depth.end());
        return out;
    }
};

TEST(D3d9RasterThreads, QueuedDrawsGiveThePixelsOfDrawsOneByOne) {
    QueuedFrame frame;
    const std::vector<uint32_t> reference = frame.Render(1, false);
    ASSERT_GT(std::set<uint32_t>(reference.begin(), reference.begin() + 300 * 170).size(), 500u);
    for (uint32_t threads : {1u, 3u, 8u}) {
        EXPECT_TRUE(frame.Render(threads, true) == reference) << threads << " threads";
        EXPECT_EQ(frame.written, 200u) << threads << " threads";
    }
    D3d9RasterSetThreadCount(0);
}

// A queued clear reaches the tiles no queued draw touches: the tiles a
// flush hands to the threads are the ones its draws and clears cost work
// in, and a clear's tiles must be among them.
TEST(D3d9RasterThreads, QueuedClearReachesTilesNoDrawTouches) {
    for (uint32_t threads : {1u, 3u, 8u}) {
        D3d9RasterSetThreadCount(threads);
        RasterCanvas canvas(512, 256, D3D9_RASTER_DEPTH_D24S8, 0xFF202020, 0xFFFFFF00);
        D3d9RasterTarget t = canvas.Target();
        const D3d9RasterClear clear = {0, 0, 512, 256, true, 0xFF4080C0u, true, 0xFFu, 0x800000u << 8};
        D3d9RasterQueueClear(t, clear);
        // A small triangle inside the top-left tile only.
        D3d9RasterVertex v[3] = {};
        const float corners[3][2] = {{-1.0f, 1.0f}, {-0.9f, 1.0f}, {-1.0f, 0.8f}};
        for (int k = 0; k < 3; ++k) {
            v[k].pos[0] = corners[k][0];
            v[k].pos[1] = corners[k][1];
            v[k].pos[2] = 0.5f;
            v[k].pos[3] = 1.0f;
            v[k].v.diffuse[0] = v[k].v.diffuse[3] = 1.0f;
        }
        D3d9RasterState st = RasterState(canvas);
        st.cullMode = D3DCULL_NONE;
        st.zEnable = false;
        uint32_t written = 0;
        D3d9RasterQueue(st, t, D3DPT_TRIANGLELIST, 1, false, v, 3, nullptr, 0,
                        [](void *user) { ++*static_cast<uint32_t *>(user); }, &written);
        D3d9RasterFlush();
        EXPECT_EQ(written, 1u);
        uint32_t drawn = 0;
        for (uint32_t y = 0; y < 256; ++y) {
            for (uint32_t x = 0; x < 512; ++x) {
                const uint32_t c = canvas.At(x, y);
                drawn += c != clear.colorWord;
                if (x >= 64 || y >= 64) {
                    ASSERT_EQ(c, clear.colorWord) << threads << " threads, pixel " << x << ", " << y;
                }
            }
        }
        EXPECT_GT(drawn, 100u) << threads << " threads";
    }
    D3d9RasterSetThreadCount(0);
}

// Threads queueing draws into targets of their own, at once: each target
// gets the pixels of its draws drawn one by one, whichever thread's flush
// or change of target writes them.
TEST(D3d9RasterThreads, QueuesFromSeveralThreadsKeepEachTargetsDraws) {
    D3d9RasterSetThreadCount(4);
    const std::vector<D3d9RasterVertex> scene = Scene(300);
    auto render = [&](bool queued) {
        RasterCanvas canvas(300, 170, D3D9_RASTER_DEPTH_D24S8, 0xFF202020, 0xFFFFFF00);
        D3d9RasterState st = RasterState(canvas);
        st.zFunc = D3DCMP_LESS;
        const D3d9RasterTarget t = canvas.Target();
        for (uint32_t d = 0; d < 100; ++d) {
            if (queued)
                D3d9RasterQueue(st, t, D3DPT_TRIANGLELIST, 3, false, scene.data() + 9 * d, 9, nullptr, 0,
                                [](void *) {}, nullptr);
            else
                D3d9RasterDraw(st, t, D3DPT_TRIANGLELIST, 3, false, scene.data() + 9 * d, 9, nullptr, 0, nullptr);
        }
        D3d9RasterFlush();
        return canvas.color;
    };
    const std::vector<uint32_t> reference = render(false);
    std::vector<std::vector<uint32_t>> results(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] { results[i] = render(true); });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(results[i] == reference) << i;
    D3d9RasterSetThreadCount(0);
}

// A queued draw is written when the queue is flushed, when a draw comes for
// another target, or when one is drawn at once; a draw that leaves nothing
// to draw is let go at once.
TEST(D3d9RasterThreads, QueuedDrawsAreWrittenBeforeOtherTargetsAndDraws) {
    D3d9RasterSetThreadCount(4);
    RasterCanvas a(100, 80), b(100, 80);
    D3d9RasterState st = RasterState(a);
    st.zEnable = false;
    const std::vector<D3d9RasterVertex> quad = {RasterVertex(0, 0, 0.5f, 1, 0xFF00FF00),
                                                RasterVertex(100, 0, 0.5f, 1, 0xFF00FF00),
                                                RasterVertex(0, 80, 0.5f, 1, 0xFF00FF00)};
    const std::vector<D3d9RasterVertex> outside = {RasterVertex(-50, -50), RasterVertex(-40, -50),
                                                   RasterVertex(-50, -40)};
    uint32_t written = 0;
    auto count = [](void *user) { ++*static_cast<uint32_t *>(user); };
    D3d9RasterQueue(st, a.Target(), D3DPT_TRIANGLELIST, 1, true, outside.data(), 3, nullptr, 0, count, &written);
    EXPECT_EQ(written, 1u);  // nothing to draw
    D3d9RasterQueue(st, a.Target(), D3DPT_TRIANGLELIST, 1, true, quad.data(), 3, nullptr, 0, count, &written);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(a.At(5, 5), 0u);  // queued, not yet drawn
    D3d9RasterQueue(st, b.Target(), D3DPT_TRIANGLELIST, 1, true, quad.data(), 3, nullptr, 0, count, &written);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(a.At(5, 5), 0xFF00FF00u);
    EXPECT_EQ(b.At(5, 5), 0u);
    RasterDraw(a, st, D3DPT_TRIANGLELIST, outside);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(b.At(5, 5), 0xFF00FF00u);
    D3d9RasterFlush();  // nothing queued
    EXPECT_EQ(written, 3u);
    D3d9RasterSetThreadCount(0);
}

}  // namespace
