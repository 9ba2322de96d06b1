// Copies into and out of textures: UpdateTexture from system memory (whole
// and dirty rectangles only), StretchRect with point and linear filtering,
// drawing into a texture and reading it back with GetRenderTargetData, then
// sampling it.
#include "scene.h"

#include "platform/d3d9/d3d9_raster.h"

#include <cstring>

namespace texture_copy_test {

namespace {

constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;

// Texel (x, y) of the 4 x 4 patterns: red 0x40 x, green 0x40 y, and blue 0x20
// for the first pattern, 0xE0 for the second.
uint32_t Pattern(uint32_t x, uint32_t y, bool second) {
    return 0xFF000000 | (0x40 * x) << 16 | (0x40 * y) << 8 | (second ? 0xE0 : 0x20);
}

class TextureCopies : public conformance::Scene {
protected:
    void TearDown() override {
        if (m_device)
            m_device->SetTexture(0, nullptr);
        for (IUnknown *o : m_objects)
            o->Release();
        m_objects.clear();
        D3d9RasterSetThreadCount(0);
        Scene::TearDown();
    }
    template <typename T>
    T *Keep(T *object) {
        if (object)
            m_objects.push_back(object);
        return object;
    }
    IDirect3DTexture9 *Texture(UINT edge, DWORD usage, D3DPOOL pool) {
        IDirect3DTexture9 *t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(edge, edge, 1, usage, D3DFMT_A8R8G8B8, pool, &t, nullptr), D3D_OK);
        return Keep(t);
    }
    // Writes the pattern into level 0 of a lockable texture.
    void Fill(IDirect3DTexture9 *t, bool second, DWORD lockFlags) {
        D3DLOCKED_RECT r;
        ASSERT_EQ(t->LockRect(0, &r, nullptr, lockFlags), D3D_OK);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint32_t v = Pattern(x, y, second);
                std::memcpy(static_cast<uint8_t *>(r.pBits) + y * r.Pitch + x * 4, &v, 4);
            }
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    }
    IDirect3DSurface9 *Level0(IDirect3DTexture9 *t) {
        IDirect3DSurface9 *s = nullptr;
        EXPECT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
        return Keep(s);
    }
    void Show(UINT cell, IDirect3DTexture9 *t) {
        Cell(cell);
        ClearCell(cell, 0xFF202020);
        EXPECT_EQ(m_device->SetTexture(0, t), D3D_OK);
        Quad(cell, 0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    }
    uint32_t At(const golden::Image &image, UINT cell, UINT x, UINT y) const {
        return image.argb[size_t(CellY(cell) + y) * m_width + CellX(cell) + x];
    }
    std::vector<IUnknown *> m_objects;
};

// Sheet texture_copy, 5 x 1 cells of 8 pixels, each a texture drawn over the
// cell with point sampling (pixel (x, y) reads texel (x / 2, y / 2) of a 4 x 4
// texture, (x, y) of an 8 x 8 one):
//  0 UpdateTexture of a system-memory texture into a default-pool one: the
//    first pattern
//  1 after that, the second pattern written with D3DLOCK_NO_DIRTY_UPDATE and
//    only the rectangle (0, 0)-(2, 2) declared dirty: UpdateTexture copies
//    that rectangle, the rest keeps the first pattern
//  2 StretchRect, point, of a 2 x 2 surface (red, green / blue, white) onto
//    an 8 x 8 render-target texture: texel (x, y) takes source (x / 4, y / 4)
//  3 the same with linear filtering: texel x reads source coordinate
//    (x + 0.5) / 4 - 0.5 clamped to the surface: x = 3 -> 0.375, so
//    red 255 * 0.625 = 159.4 -> 0x9F, green 95.6 -> 0x60
//  4 an 8 x 8 render-target texture cleared to blue and drawn into (a quad
//    2..6 of diffuse 0x80FFFF00 selected unblended), sampled
//  5 UpdateTexture from an 8 x 8 two-level source (level 0 red, level 1 the
//    first pattern) into a 4 x 4 one-level texture: the source level that
//    matches the destination's size travels, the first pattern
TEST_F(TextureCopies, UpdateStretchAndRenderToTexture) {
    Open(6, 1, 8);
    D3d9RasterSetThreadCount(2);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);

    // 0, 1: UpdateTexture.
    IDirect3DTexture9 *system0 = Texture(4, 0, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9 *video0 = Texture(4, 0, D3DPOOL_DEFAULT);
    IDirect3DTexture9 *system1 = Texture(4, 0, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9 *video1 = Texture(4, 0, D3DPOOL_DEFAULT);
    ASSERT_TRUE(system0 && video0 && system1 && video1);
    Fill(system0, false, 0);
    ASSERT_EQ(m_device->UpdateTexture(system0, video0), D3D_OK);
    Fill(system1, false, 0);
    ASSERT_EQ(m_device->UpdateTexture(system1, video1), D3D_OK);
    Fill(system1, true, D3DLOCK_NO_DIRTY_UPDATE);
    const RECT dirty{0, 0, 2, 2};
    ASSERT_EQ(system1->AddDirtyRect(&dirty), D3D_OK);
    ASSERT_EQ(m_device->UpdateTexture(system1, video1), D3D_OK);
    Show(0, video0);
    Show(1, video1);

    // 2, 3: StretchRect from a 2 x 2 surface.
    IDirect3DSurface9 *source = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &source, nullptr),
              D3D_OK);
    Keep(source);
    D3DLOCKED_RECT r;
    ASSERT_EQ(source->LockRect(&r, nullptr, 0), D3D_OK);
    const uint32_t quad[4] = {R, G, B, W};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t *>(r.pBits) + y * r.Pitch, &quad[y * 2], 8);
    ASSERT_EQ(source->UnlockRect(), D3D_OK);
    IDirect3DTexture9 *pointTarget = Texture(8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    IDirect3DTexture9 *linearTarget = Texture(8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    ASSERT_TRUE(pointTarget && linearTarget);
    ASSERT_EQ(m_device->StretchRect(source, nullptr, Level0(pointTarget), nullptr, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(m_device->StretchRect(source, nullptr, Level0(linearTarget), nullptr, D3DTEXF_LINEAR), D3D_OK);
    Show(2, pointTarget);
    Show(3, linearTarget);

    // 4: render to texture, read back, sample.
    IDirect3DTexture9 *drawn = Texture(8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    ASSERT_NE(drawn, nullptr);
    IDirect3DSurface9 *drawnSurface = Level0(drawn);
    ASSERT_EQ(m_device->SetRenderTarget(0, drawnSurface), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, B, 1.0f, 0), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2), D3D_OK);
    Quad(0, 2, 2, 6, 6, 0.5f, 0x80FFFF00); // cell 0 has the origin (0, 0)
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
    IDirect3DSurface9 *readBack = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack, nullptr),
              D3D_OK);
    Keep(readBack);
    ASSERT_EQ(m_device->GetRenderTargetData(drawnSurface, readBack), D3D_OK);
    ASSERT_EQ(readBack->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto readAt = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t *>(r.pBits) + y * r.Pitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(readAt(1, 1), B);
    EXPECT_EQ(readAt(2, 2), 0x80FFFF00u);
    EXPECT_EQ(readAt(5, 5), 0x80FFFF00u);
    EXPECT_EQ(readAt(6, 5), B);
    readBack->UnlockRect();
    ASSERT_EQ(m_device->SetRenderTarget(0, m_target), D3D_OK);
    Show(4, drawn);

    // 5: UpdateTexture into a shorter chain.
    IDirect3DTexture9 *tall = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &tall, nullptr), D3D_OK);
    Keep(tall);
    ASSERT_EQ(tall->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            std::memcpy(static_cast<uint8_t *>(r.pBits) + y * r.Pitch + x * 4, &R, 4);
    ASSERT_EQ(tall->UnlockRect(0), D3D_OK);
    ASSERT_EQ(tall->LockRect(1, &r, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t v = Pattern(x, y, false);
            std::memcpy(static_cast<uint8_t *>(r.pBits) + y * r.Pitch + x * 4, &v, 4);
        }
    ASSERT_EQ(tall->UnlockRect(1), D3D_OK);
    IDirect3DTexture9 *shortChain = Texture(4, 0, D3DPOOL_DEFAULT);
    ASSERT_EQ(m_device->UpdateTexture(tall, shortChain), D3D_OK);
    Show(5, shortChain);

    ExpectGolden("texture_copy");
    const golden::Image frame = Frame();
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            const uint32_t tx = x / 2, ty = y / 2;
            EXPECT_EQ(At(frame, 0, x, y), Pattern(tx, ty, false)) << x << "," << y;
            EXPECT_EQ(At(frame, 1, x, y), Pattern(tx, ty, tx < 2 && ty < 2)) << x << "," << y;
            EXPECT_EQ(At(frame, 2, x, y), quad[(y / 4) * 2 + x / 4]) << x << "," << y;
            EXPECT_EQ(At(frame, 4, x, y), (x >= 2 && x < 6 && y >= 2 && y < 6) ? 0x80FFFF00u : B) << x << "," << y;
            EXPECT_EQ(At(frame, 5, x, y), Pattern(tx, ty, false)) << x << "," << y;
        }
    EXPECT_EQ(At(frame, 3, 0, 0), R);
    EXPECT_EQ(At(frame, 3, 7, 0), G);
    EXPECT_EQ(At(frame, 3, 0, 7), B);
    EXPECT_EQ(At(frame, 3, 7, 7), W);
    EXPECT_EQ(At(frame, 3, 3, 0), 0xFF9F6000u);
}

} // namespace

} // namespace texture_copy_test
