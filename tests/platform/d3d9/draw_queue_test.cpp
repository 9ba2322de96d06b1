// Draws followed by operations that read or change what the draws read or
// write: the operation must see every draw made before it, and a draw must
// show what its buffers, caller memory and textures held when it was made.
// The device may hold draws back and write their pixels later; each scene
// here is one place where it must write them out first, checked against the
// pixels a device that draws at once gives.
//
// The device answers UpdateSurface, GetFrontBufferData and GetDC with errors
// and keeps depth surfaces unlockable, so those have no scenes here.
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/win32/user32.h"
#include "tests/platform/d3d9/d3d9_test_params.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace draw_queue_test {

namespace {

// Three by three tiles of the rasteriser, the last row and column partial.
constexpr UINT W = 160;
constexpr UINT H = 144;

constexpr uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, GREY = 0x404040, YELLOW = 0xFFFF00;
constexpr uint32_t RED16 = 0xF800; // red in an R5G6B5 target

// Pixels of one or more surfaces of W columns stacked top to bottom: 32-bit
// formats without alpha (low 24 bits), 16-bit formats as their words.
struct Picture {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool operator==(const Picture &) const = default;
};

Picture Below(Picture top, const Picture &bottom) {
    top.height += bottom.height;
    top.pixels.insert(top.pixels.end(), bottom.pixels.begin(), bottom.pixels.end());
    return top;
}

struct Fill {
    RECT rect;
    uint32_t color;
};

// `pictures` black W x H pictures stacked, painted with the fills in order.
Picture Painted(UINT pictures, const std::vector<Fill> &fills) {
    Picture p{W, H * pictures, std::vector<uint32_t>((size_t)W * H * pictures, 0)};
    for (const Fill &f : fills) {
        for (LONG y = f.rect.top; y < f.rect.bottom; ++y)
            for (LONG x = f.rect.left; x < f.rect.right; ++x)
                p.pixels[(size_t)y * W + x] = f.color;
    }
    return p;
}

// Where two pictures first differ, for failure messages.
testing::Message Mismatch(const Picture &got, const Picture &want) {
    testing::Message m;
    if (got.width != want.width || got.height != want.height)
        return m << "size " << got.width << "x" << got.height << ", want " << want.width << "x" << want.height;
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        if (got.pixels[i] != want.pixels[i] && differing++ == 0)
            first = i;
    }
    if (differing)
        m << differing << " pixels differ, first at " << first % got.width << "," << first / got.width << ": "
          << std::hex << got.pixels[first] << ", want " << want.pixels[first];
    return m;
}

struct Vertex { // XYZRHW | DIFFUSE | TEX1
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A rectangle as a four-vertex strip covering exactly its pixels; pixel
// centres fall on texel centres when a texture of the rectangle's size
// spans it.
void QuadVertices(const RECT &r, DWORD c, float z, Vertex *out) {
    const float l = (float)r.left - 0.5f, t = (float)r.top - 0.5f;
    const float rr = (float)r.right - 0.5f, b = (float)r.bottom - 0.5f;
    out[0] = {l, t, z, 1, c, 0, 0};
    out[1] = {rr, t, z, 1, c, 1, 0};
    out[2] = {l, b, z, 1, c, 0, 1};
    out[3] = {rr, b, z, 1, c, 1, 1};
}

struct Quad {
    RECT rect;
    uint32_t color = 0;                      // RGB, or ARGB when blended
    IDirect3DBaseTexture9 *texture = nullptr; // replaces the colour when set
    IDirect3DSurface9 *target = nullptr;     // null: the back buffer
    IDirect3DSurface9 *depthSurface = nullptr; // null: the automatic one
    float z = 0.5f;
    bool depth = false; // test LESSEQUAL and write depth
    bool blend = false; // source alpha over the target
};

// How a scene issues its draws: at once, as the device does; held back until
// the next operation, the model of a device that queues and flushes where it
// must; or held back past the operation the scene is about, the model of a
// device missing that flush, where a sharp scene must give other pixels.
enum class Issue { AtOnce, Held, HeldPastTheOperation };

// One device on the test's window, its back buffer cleared to black, inside
// a scene.
class Scene {
public:
    Scene(HWND window, Issue issue) : m_window(window), m_issue(issue) {
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = D3d9TestWindowedParams(window, W, H);
        if (!m_d3d || m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                          &m_device) != D3D_OK)
            return;
        Begin();
    }
    ~Scene() {
        m_held.clear(); // a device missing a flush leaves them unwritten
        if (m_device) {
            m_device->SetTexture(0, nullptr);
            m_device->SetStreamSource(0, nullptr, 0, 0);
            m_device->SetIndices(nullptr);
            if (m_back)
                m_device->SetRenderTarget(0, m_back);
            m_device->SetDepthStencilSurface(m_depth);
            for (size_t i = m_kept.size(); i-- > 0;)
                m_kept[i]->Release();
            End();
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
    }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    bool Ready() const { return m_device && m_back && m_depth; }
    IDirect3DDevice9 *Device() const { return m_device; }
    IDirect3DSurface9 *Back() const { return m_back; }
    HWND Window() const { return m_window; }
    // Resets the device (the scene holds nothing the reset frees) and
    // begins again.
    HRESULT Reset() {
        End();
        D3DPRESENT_PARAMETERS p = D3d9TestWindowedParams(m_window, W, H);
        HRESULT hr = m_device->Reset(&p);
        Begin();
        return hr;
    }

    // Released when the scene ends.
    template <class T> T *Keep(T *object) {
        EXPECT_NE(object, nullptr);
        if (object)
            m_kept.push_back(object);
        return object;
    }
    IDirect3DTexture9 *NewTexture(UINT size, DWORD usage, D3DPOOL pool) {
        IDirect3DTexture9 *texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(size, size, 1, usage, D3DFMT_A8R8G8B8, pool, &texture, nullptr), D3D_OK);
        return texture;
    }
    IDirect3DTexture9 *Texture(UINT size, DWORD usage, D3DPOOL pool) { return Keep(NewTexture(size, usage, pool)); }
    IDirect3DSurface9 *Level0(IDirect3DTexture9 *texture) {
        IDirect3DSurface9 *surface = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        return Keep(surface);
    }
    IDirect3DSurface9 *Plain(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool) {
        IDirect3DSurface9 *surface = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr), D3D_OK);
        return Keep(surface);
    }
    // Every texel of a lockable texture's level 0.
    static void FillTexture(IDirect3DTexture9 *texture, uint32_t rgb) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y) {
            uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x)
                row[x] = 0xFF000000u | rgb;
        }
        texture->UnlockRect(0);
    }

    // A draw; `theOperation` marks the draw the scene is about (one into
    // another target than the draws before it).
    void Draw(std::function<void()> draw, bool theOperation = false) {
        if (m_issue == Issue::AtOnce) {
            draw();
        } else if (theOperation && m_issue == Issue::HeldPastTheOperation) {
            draw();
        } else {
            if (theOperation)
                Settle();
            m_held.push_back(std::move(draw));
        }
    }
    void DrawQuad(const Quad &q, bool theOperation = false) {
        Draw([this, q] { DrawNow(q); }, theOperation);
    }
    // Anything else done to the device or its resources; `theOperation`
    // marks the one the scene is about.
    void Op(const std::function<void()> &op, bool theOperation = true) {
        if (m_issue == Issue::Held || (m_issue == Issue::HeldPastTheOperation && !theOperation))
            Settle();
        op();
    }

    // Every state a quad's draw depends on, so that a draw held back draws
    // the same whenever it goes out.
    void Use(const Quad &q) {
        IDirect3DDevice9 *d = m_device;
        EXPECT_EQ(d->SetRenderTarget(0, q.target ? q.target : m_back), D3D_OK);
        EXPECT_EQ(d->SetDepthStencilSurface(q.depthSurface ? q.depthSurface : m_depth), D3D_OK);
        d->SetTexture(0, q.texture);
        d->SetFVF(FVF);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, q.depth ? D3DZB_TRUE : D3DZB_FALSE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, q.blend);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, q.texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, q.texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    void DrawNow(const Quad &q) {
        Use(q);
        Vertex v[4];
        QuadVertices(q.rect, q.blend ? q.color : 0xFF000000u | q.color, q.z, v);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    }

    // A lockable surface's pixels, read at once.
    Picture Pixels(IDirect3DSurface9 *surface) {
        Picture p;
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        if (!locked.pBits)
            return p;
        p.width = desc.Width;
        p.height = desc.Height;
        for (UINT y = 0; y < desc.Height; ++y) {
            const uint8_t *row = static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                uint32_t word = 0;
                if (desc.Format == D3DFMT_R5G6B5) {
                    std::memcpy(&word, row + x * 2, 2);
                } else {
                    std::memcpy(&word, row + x * 4, 4);
                    word &= 0xFFFFFF;
                }
                p.pixels.push_back(word);
            }
        }
        surface->UnlockRect();
        return p;
    }
    // The same after every draw held back went out.
    Picture Read(IDirect3DSurface9 *surface) {
        Settle();
        return Pixels(surface);
    }

private:
    void Begin() {
        m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_back);
        m_device->GetDepthStencilSurface(&m_depth);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
        m_device->BeginScene();
    }
    void End() {
        m_device->EndScene();
        for (IDirect3DSurface9 **surface : {&m_back, &m_depth}) {
            if (*surface)
                (*surface)->Release();
            *surface = nullptr;
        }
    }
    void Settle() {
        std::vector<std::function<void()>> held;
        held.swap(m_held);
        for (const std::function<void()> &draw : held)
            draw();
    }

    HWND m_window;
    Issue m_issue;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
    IDirect3DSurface9 *m_back = nullptr;
    IDirect3DSurface9 *m_depth = nullptr;
    std::vector<IUnknown *> m_kept;
    std::vector<std::function<void()>> m_held;
};

// --- Scenes -------------------------------------------------------------------
// Each returns the pixels the case compares. A, B and C are rectangles that
// straddle tile edges.

constexpr RECT A{40, 40, 88, 88};
constexpr RECT B{96, 16, 144, 60};
constexpr RECT C{8, 96, 72, 136};
constexpr RECT ALL{0, 0, W, H};

Picture LockTheTarget(Scene &s) {
    s.DrawQuad({.rect = A, .color = RED});
    Picture p;
    s.Op([&] { p = s.Pixels(s.Back()); });
    return p;
}

Picture LockAnOffscreenTarget(Scene &s) {
    IDirect3DSurface9 *rt = nullptr;
    EXPECT_EQ(s.Device()->CreateRenderTarget(W, H, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr),
              D3D_OK);
    s.Keep(rt);
    EXPECT_EQ(s.Device()->ColorFill(rt, nullptr, 0), D3D_OK);
    s.DrawQuad({.rect = A, .color = RED, .target = rt});
    Picture p;
    s.Op([&] { p = s.Pixels(rt); });
    return p;
}

Picture GetRenderTargetData(Scene &s) {
    IDirect3DSurface9 *copy = s.Plain(W, H, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    s.DrawQuad({.rect = A, .color = RED});
    s.Op([&] { EXPECT_EQ(s.Device()->GetRenderTargetData(s.Back(), copy), D3D_OK); });
    return s.Read(copy);
}

Picture GetRenderTargetDataOfATargetTexture(Scene &s) {
    IDirect3DSurface9 *level = s.Level0(s.Texture(128, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
    IDirect3DSurface9 *copy = s.Plain(128, 128, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(s.Device()->ColorFill(level, nullptr, 0), D3D_OK);
    s.DrawQuad({.rect = A, .color = RED, .target = level});
    s.Op([&] { EXPECT_EQ(s.Device()->GetRenderTargetData(level, copy), D3D_OK); });
    // Into the back buffer's picture size, for the comparison.
    Picture texels = s.Read(copy), p = Painted(1, {});
    for (UINT y = 0; y < texels.height; ++y)
        for (UINT x = 0; x < texels.width; ++x)
            p.pixels[(size_t)y * W + x] = texels.pixels[(size_t)y * texels.width + x];
    return p;
}

Picture StretchRectFromTheTarget(Scene &s) {
    IDirect3DSurface9 *copy = s.Plain(W, H, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
    s.DrawQuad({.rect = A, .color = RED});
    s.Op([&] { EXPECT_EQ(s.Device()->StretchRect(s.Back(), nullptr, copy, nullptr, D3DTEXF_POINT), D3D_OK); });
    return s.Read(copy);
}

// A render-target texture filled green, drawn into A; the operation turns it
// blue (a blue surface is ready before the draws); drawn again into B.
template <void (*Change)(Scene &, IDirect3DSurface9 *, IDirect3DSurface9 *)>
Picture ChangeASampledTarget(Scene &s) {
    IDirect3DTexture9 *texture = s.Texture(32, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    IDirect3DSurface9 *level = s.Level0(texture);
    EXPECT_EQ(s.Device()->ColorFill(level, nullptr, 0xFF000000u | GREEN), D3D_OK);
    IDirect3DSurface9 *blue = s.Plain(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    EXPECT_EQ(s.Device()->ColorFill(blue, nullptr, 0xFF000000u | BLUE), D3D_OK);
    s.DrawQuad({.rect = A, .texture = texture});
    s.Op([&] { Change(s, level, blue); });
    s.DrawQuad({.rect = B, .texture = texture});
    return s.Read(s.Back());
}

void StretchRectBlue(Scene &s, IDirect3DSurface9 *level, IDirect3DSurface9 *blue) {
    EXPECT_EQ(s.Device()->StretchRect(blue, nullptr, level, nullptr, D3DTEXF_POINT), D3D_OK);
}

void ColorFillBlue(Scene &s, IDirect3DSurface9 *level, IDirect3DSurface9 *) {
    EXPECT_EQ(s.Device()->ColorFill(level, nullptr, 0xFF000000u | BLUE), D3D_OK);
}

Picture LockAndRewriteASampledTexture(Scene &s) {
    IDirect3DTexture9 *texture = s.Texture(8, 0, D3DPOOL_MANAGED);
    Scene::FillTexture(texture, GREEN);
    s.DrawQuad({.rect = A, .texture = texture});
    s.Op([&] { Scene::FillTexture(texture, BLUE); });
    s.DrawQuad({.rect = B, .texture = texture});
    return s.Read(s.Back());
}

Picture UpdateASampledTexture(Scene &s) {
    // Both sources are written before the draws, so that only the update
    // changes what the draws read.
    IDirect3DTexture9 *green = s.Texture(16, 0, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9 *blue = s.Texture(16, 0, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9 *texture = s.Texture(16, 0, D3DPOOL_DEFAULT);
    Scene::FillTexture(green, GREEN);
    Scene::FillTexture(blue, BLUE);
    EXPECT_EQ(s.Device()->UpdateTexture(green, texture), D3D_OK);
    s.DrawQuad({.rect = A, .texture = texture});
    s.Op([&] { EXPECT_EQ(s.Device()->UpdateTexture(blue, texture), D3D_OK); });
    s.DrawQuad({.rect = B, .texture = texture});
    return s.Read(s.Back());
}

Picture ReleaseASampledTexture(Scene &s) {
    IDirect3DTexture9 *texture = s.NewTexture(8, 0, D3DPOOL_MANAGED);
    Scene::FillTexture(texture, GREEN);
    // Alphas that differ (the read-back drops alpha) keep the device from
    // reading the texture as one colour: the draw reads its texels when it
    // is written, on the plain path, whose reads the address sanitiser sees
    // (it does not see the wide path's gathers).
    D3DLOCKED_RECT locked;
    if (texture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
        static_cast<uint32_t *>(locked.pBits)[0] &= 0x7FFFFFFFu;
        texture->UnlockRect(0);
    } else {
        ADD_FAILURE() << "the texture did not lock";
    }
    D3d9RasterSetWidePixels(false);
    s.DrawQuad({.rect = A, .texture = texture});
    s.Op([&] {
        s.Device()->SetTexture(0, nullptr);
        EXPECT_EQ(texture->Release(), 0u);
    });
    Picture picture = s.Read(s.Back());
    D3d9RasterSetWidePixels(true);
    return picture;
}

// Quad A red at vertices 0-3 of a buffer; the rewrite puts quad B blue there.
void WriteQuad(Vertex *v, bool rewritten) {
    QuadVertices(rewritten ? B : A, 0xFF000000u | (rewritten ? BLUE : RED), 0.5f, v);
}

// The buffers are rewritten twice, so that a discard comes back to the
// storage the draw was made from.
template <DWORD LockFlags> Picture RewriteTheVertexBuffer(Scene &s) {
    const DWORD usage = (LockFlags & D3DLOCK_DISCARD) ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : 0;
    IDirect3DVertexBuffer9 *vb = nullptr;
    EXPECT_EQ(s.Device()->CreateVertexBuffer(4 * sizeof(Vertex), usage, FVF, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    auto write = [vb](bool rewritten) {
        Vertex *v = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void **>(&v), rewritten ? LockFlags : 0), D3D_OK);
        WriteQuad(v, rewritten);
        vb->Unlock();
    };
    write(false);
    s.Draw([&s, vb] {
        s.Use({.rect = A});
        s.Device()->SetStreamSource(0, vb, 0, sizeof(Vertex));
        EXPECT_EQ(s.Device()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    });
    s.Op([&] {
        write(true);
        write(true);
    });
    s.Op(
        [&] {
            s.Device()->SetStreamSource(0, nullptr, 0, 0);
            EXPECT_EQ(vb->Release(), 0u);
        },
        false);
    return s.Read(s.Back());
}

// Vertices 0-3 quad A red, 4-7 quad B blue; the indices move from A to B.
template <DWORD LockFlags> Picture RewriteTheIndexBuffer(Scene &s) {
    const DWORD usage = (LockFlags & D3DLOCK_DISCARD) ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : 0;
    IDirect3DVertexBuffer9 *vb = nullptr;
    EXPECT_EQ(s.Device()->CreateVertexBuffer(8 * sizeof(Vertex), 0, FVF, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    s.Keep(vb);
    Vertex *v = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, reinterpret_cast<void **>(&v), 0), D3D_OK);
    WriteQuad(v, false);
    WriteQuad(v + 4, true);
    vb->Unlock();
    IDirect3DIndexBuffer9 *ib = nullptr;
    EXPECT_EQ(s.Device()->CreateIndexBuffer(6 * 2, usage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    auto write = [ib](bool rewritten) {
        uint16_t *idx = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void **>(&idx), rewritten ? LockFlags : 0), D3D_OK);
        const uint16_t first = rewritten ? 4 : 0;
        const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
        for (int i = 0; i < 6; ++i)
            idx[i] = uint16_t(first + quad[i]);
        ib->Unlock();
    };
    write(false);
    s.Draw([&s, vb, ib] {
        s.Use({.rect = A});
        s.Device()->SetStreamSource(0, vb, 0, sizeof(Vertex));
        s.Device()->SetIndices(ib);
        EXPECT_EQ(s.Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 2), D3D_OK);
    });
    s.Op([&] {
        write(true);
        write(true);
    });
    s.Op(
        [&] {
            s.Device()->SetIndices(nullptr);
            EXPECT_EQ(ib->Release(), 0u);
        },
        false);
    return s.Read(s.Back());
}

Picture OverwriteTheCallersVertices(Scene &s) {
    Vertex v[4];
    WriteQuad(v, false);
    s.Draw([&s, &v] {
        s.Use({.rect = A});
        EXPECT_EQ(s.Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    });
    s.Op([&] { WriteQuad(v, true); });
    return s.Read(s.Back());
}

Picture OverwriteTheCallersIndices(Scene &s) {
    Vertex v[8];
    WriteQuad(v, false);
    WriteQuad(v + 4, true);
    uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
    s.Draw([&s, &v, &idx] {
        s.Use({.rect = A});
        EXPECT_EQ(s.Device()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 8, 2, idx, D3DFMT_INDEX16, v,
                                                     sizeof(Vertex)),
                  D3D_OK);
    });
    s.Op([&] {
        for (uint16_t &i : idx)
            i = uint16_t(i + 4);
    });
    return s.Read(s.Back());
}

// A 128 x 128 target texture (four tiles) drawn in, then copied texel for
// texel into the back buffer at (16, 8) by a draw sampling it.
Picture RenderToTextureThenSampleIt(Scene &s) {
    IDirect3DTexture9 *texture = s.Texture(128, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    IDirect3DSurface9 *level = s.Level0(texture);
    EXPECT_EQ(s.Device()->ColorFill(level, nullptr, 0xFF000000u | GREY), D3D_OK);
    s.DrawQuad({.rect = {0, 0, 128, 128}, .color = RED, .target = level});
    s.DrawQuad({.rect = {64, 64, 128, 128}, .color = BLUE, .target = level});
    s.DrawQuad({.rect = {40, 40, 88, 88}, .color = GREEN, .target = level});
    s.DrawQuad({.rect = {16, 8, 144, 136}, .texture = texture}, true);
    return s.Read(s.Back());
}

// A target texture drawn red, sampled by a draw into a 16-bit target (drawn
// at once) and then by a draw into the back buffer; both pictures stacked.
Picture SixteenBitTargetBetweenQueuedDraws(Scene &s) {
    IDirect3DTexture9 *texture = s.Texture(32, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    IDirect3DSurface9 *level = s.Level0(texture);
    EXPECT_EQ(s.Device()->ColorFill(level, nullptr, 0xFF000000u | GREY), D3D_OK);
    IDirect3DSurface9 *rt16 = nullptr;
    EXPECT_EQ(s.Device()->CreateRenderTarget(W, H, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &rt16, nullptr),
              D3D_OK);
    s.Keep(rt16);
    EXPECT_EQ(s.Device()->ColorFill(rt16, nullptr, 0), D3D_OK);
    s.DrawQuad({.rect = C, .color = YELLOW});
    s.DrawQuad({.rect = {0, 0, 32, 32}, .color = RED, .target = level});
    s.DrawQuad({.rect = A, .texture = texture, .target = rt16}, true);
    s.DrawQuad({.rect = B, .texture = texture});
    return Below(s.Read(rt16), s.Read(s.Back()));
}

Picture ClearPartOfTheTarget(Scene &s) {
    s.DrawQuad({.rect = ALL, .color = RED});
    s.Op([&] {
        s.Device()->SetRenderTarget(0, s.Back());
        const D3DRECT rects[2] = {{A.left, A.top, A.right, A.bottom}, {C.left, C.top, C.right, C.bottom}};
        EXPECT_EQ(s.Device()->Clear(2, rects, D3DCLEAR_TARGET, 0xFF000000u | BLUE, 1.0f, 0), D3D_OK);
    });
    s.DrawQuad({.rect = B, .color = GREEN});
    return s.Read(s.Back());
}

Picture ClearTheDepthBuffer(Scene &s) {
    s.DrawQuad({.rect = ALL, .color = RED, .z = 0.25f, .depth = true});
    s.Op([&] {
        s.Device()->SetRenderTarget(0, s.Back());
        EXPECT_EQ(s.Device()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    });
    s.DrawQuad({.rect = A, .color = GREEN, .z = 0.5f, .depth = true});
    return s.Read(s.Back());
}

// Red in front everywhere in the automatic depth buffer; green behind it but
// drawn against a second, cleared depth buffer.
Picture DrawAgainstAnotherDepthBuffer(Scene &s) {
    IDirect3DSurface9 *depth = nullptr;
    EXPECT_EQ(s.Device()->CreateDepthStencilSurface(W, H, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
              D3D_OK);
    s.Keep(depth);
    s.Device()->SetDepthStencilSurface(depth);
    EXPECT_EQ(s.Device()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    s.DrawQuad({.rect = ALL, .color = RED, .z = 0.25f, .depth = true});
    s.DrawQuad({.rect = A, .color = GREEN, .depthSurface = depth, .z = 0.5f, .depth = true}, true);
    return s.Read(s.Back());
}

Picture ColorFillTheTarget(Scene &s) {
    s.DrawQuad({.rect = ALL, .color = RED});
    s.Op([&] { EXPECT_EQ(s.Device()->ColorFill(s.Back(), &A, 0xFF000000u | BLUE), D3D_OK); });
    s.DrawQuad({.rect = B, .color = GREEN});
    return s.Read(s.Back());
}

Picture PresentShowsTheDraws(Scene &s) {
    D3d9ControlSetFrameRecord(true);
    s.DrawQuad({.rect = A, .color = RED});
    s.DrawQuad({.rect = B, .color = GREEN});
    Picture p;
    s.Op([&] {
        s.Device()->EndScene();
        EXPECT_EQ(s.Device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        s.Device()->BeginScene();
        std::vector<uint32_t> argb;
        UINT width = 0, height = 0;
        if (D3d9ControlLastFrame(s.Window(), &argb, &width, &height)) {
            p = {width, height, {}};
            for (uint32_t texel : argb)
                p.pixels.push_back(texel & 0xFFFFFF);
        }
    });
    return p;
}

struct Case {
    const char *name;
    Picture (*run)(Scene &);
    UINT pictures; // W x H pictures stacked in the result
    std::vector<Fill> expected;
    // Without the flush the device reads freed memory, which only the
    // address sanitizer shows; the model of the missing flush cannot run it.
    bool freesWhatItDraws = false;
};

const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"LockTheTarget", LockTheTarget, 1, {{A, RED}}},
        {"LockAnOffscreenTarget", LockAnOffscreenTarget, 1, {{A, RED}}},
        {"GetRenderTargetData", GetRenderTargetData, 1, {{A, RED}}},
        {"GetRenderTargetDataOfATargetTexture", GetRenderTargetDataOfATargetTexture, 1, {{A, RED}}},
        {"StretchRectFromTheTarget", StretchRectFromTheTarget, 1, {{A, RED}}},
        {"StretchRectIntoASampledTexture", ChangeASampledTarget<StretchRectBlue>, 1, {{A, GREEN}, {B, BLUE}}},
        {"ColorFillASampledTexture", ChangeASampledTarget<ColorFillBlue>, 1, {{A, GREEN}, {B, BLUE}}},
        {"LockAndRewriteASampledTexture", LockAndRewriteASampledTexture, 1, {{A, GREEN}, {B, BLUE}}},
        {"UpdateASampledTexture", UpdateASampledTexture, 1, {{A, GREEN}, {B, BLUE}}},
        {"ReleaseASampledTexture", ReleaseASampledTexture, 1, {{A, GREEN}}, true},
        {"RewriteTheVertexBufferInPlace", RewriteTheVertexBuffer<0>, 1, {{A, RED}}},
        {"RewriteTheVertexBufferDiscarding", RewriteTheVertexBuffer<D3DLOCK_DISCARD>, 1, {{A, RED}}},
        {"RewriteTheIndexBufferInPlace", RewriteTheIndexBuffer<0>, 1, {{A, RED}}},
        {"RewriteTheIndexBufferDiscarding", RewriteTheIndexBuffer<D3DLOCK_DISCARD>, 1, {{A, RED}}},
        {"OverwriteTheCallersVertices", OverwriteTheCallersVertices, 1, {{A, RED}}},
        {"OverwriteTheCallersIndices", OverwriteTheCallersIndices, 1, {{A, RED}}},
        {"RenderToTextureThenSampleIt",
         RenderToTextureThenSampleIt,
         1,
         {{{16, 8, 144, 136}, RED}, {{80, 72, 144, 136}, BLUE}, {{56, 48, 104, 96}, GREEN}}},
        {"SixteenBitTargetBetweenQueuedDraws",
         SixteenBitTargetBetweenQueuedDraws,
         2,
         {{A, RED16}, {{C.left, C.top + LONG(H), C.right, C.bottom + LONG(H)}, YELLOW},
          {{B.left, B.top + LONG(H), B.right, B.bottom + LONG(H)}, RED}}},
        {"ClearPartOfTheTarget", ClearPartOfTheTarget, 1, {{ALL, RED}, {A, BLUE}, {C, BLUE}, {B, GREEN}}},
        {"ClearTheDepthBuffer", ClearTheDepthBuffer, 1, {{ALL, RED}, {A, GREEN}}},
        {"DrawAgainstAnotherDepthBuffer", DrawAgainstAnotherDepthBuffer, 1, {{ALL, RED}, {A, GREEN}}},
        {"ColorFillTheTarget", ColorFillTheTarget, 1, {{ALL, RED}, {A, BLUE}, {B, GREEN}}},
        {"PresentShowsTheDraws", PresentShowsTheDraws, 1, {{A, RED}, {B, GREEN}}},
    };
    return cases;
}

class D3d9DrawQueueTest : public testing::Test {
protected:
    void SetUp() override {
        D3d9ControlReset();
        m_window = D3d9TestWindow(u"TestD3d9DrawQueue", W, H);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        D3d9RasterSetThreadCount(0);
        DestroyWindow(m_window);
        D3d9ControlReset();
    }
    Picture Run(const Case &c, Issue issue) {
        D3d9ControlReset();
        Scene s(m_window, issue);
        EXPECT_TRUE(s.Ready());
        return s.Ready() ? c.run(s) : Picture{};
    }

    HWND m_window = nullptr;
};

} // namespace

TEST_F(D3d9DrawQueueTest, OperationsSeeEveryDrawBeforeThem) {
    for (uint32_t threads : {1u, 8u}) {
        D3d9RasterSetThreadCount(threads);
        for (const Case &c : Cases()) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
            Picture want = Painted(c.pictures, c.expected);
            Picture got = Run(c, Issue::AtOnce);
            EXPECT_TRUE(got == want) << Mismatch(got, want);
        }
    }
}

// The scenes against a model of a queueing device: holding draws back to the
// next operation gives the same pixels, and letting the scene's operation go
// before them does not, so each scene fails on a device missing its flush.
TEST_F(D3d9DrawQueueTest, EachSceneCatchesItsMissingFlush) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        Picture want = Painted(c.pictures, c.expected);
        Picture held = Run(c, Issue::Held);
        EXPECT_TRUE(held == want) << Mismatch(held, want);
        if (!c.freesWhatItDraws) {
            Picture late = Run(c, Issue::HeldPastTheOperation);
            EXPECT_EQ(late.pixels.size(), want.pixels.size());
            EXPECT_FALSE(late == want);
        }
    }
}

// Blending order across draws and tiles: 300 overlapping translucent quads
// read back once equal the same read back after every draw, and the thread
// count changes nothing.
TEST_F(D3d9DrawQueueTest, ManyBlendedDrawsKeepTheirOrder) {
    std::vector<Quad> quads;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int i = 0; i < 300; ++i) {
        LONG x = LONG(next(W - 8)), y = LONG(next(H - 8));
        LONG w = LONG(8 + next(40)), h = LONG(8 + next(40));
        RECT r{x, y, x + w < LONG(W) ? x + w : LONG(W), y + h < LONG(H) ? y + h : LONG(H)};
        uint32_t color = (0x40u + next(0x90)) << 24 | next(0x1000000);
        quads.push_back({.rect = r, .color = color, .blend = true});
    }
    std::vector<Picture> pictures;
    for (uint32_t threads : {1u, 8u}) {
        D3d9RasterSetThreadCount(threads);
        for (bool readEach : {false, true}) {
            D3d9ControlReset();
            Scene s(m_window, Issue::AtOnce);
            ASSERT_TRUE(s.Ready());
            for (const Quad &q : quads) {
                s.DrawQuad(q);
                if (readEach)
                    s.Pixels(s.Back());
            }
            pictures.push_back(s.Read(s.Back()));
        }
    }
    EXPECT_FALSE(pictures[0] == Painted(1, {}));
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_TRUE(pictures[i] == pictures[0]) << i << ": " << Mismatch(pictures[i], pictures[0]);
}

// Reset and the device's last Release with draws outstanding: nothing drawn
// before the Reset reaches the new back buffer, and nothing is written after
// the device is gone (the address sanitizer watches).
TEST_F(D3d9DrawQueueTest, ResetAndReleaseWithDrawsOutstanding) {
    Scene s(m_window, Issue::AtOnce);
    ASSERT_TRUE(s.Ready());
    s.DrawQuad({.rect = ALL, .color = RED});
    ASSERT_EQ(s.Reset(), D3D_OK);
    ASSERT_TRUE(s.Ready());
    s.DrawQuad({.rect = A, .color = GREEN});
    Picture got = s.Read(s.Back());
    Picture want = Painted(1, {{A, GREEN}});
    EXPECT_TRUE(got == want) << Mismatch(got, want);
    s.DrawQuad({.rect = B, .color = BLUE}); // outstanding when the scene releases the device
}

} // namespace draw_queue_test
