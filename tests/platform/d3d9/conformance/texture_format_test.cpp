// Texture formats: every format the device offers, filled through LockRect
// in the format's own layout and drawn with point sampling, so that each
// texel shows as it decodes.
#include "scene.h"

#include "platform/d3d9/d3d9_raster.h"

#include <cstring>

namespace {

// A 4 x 4 texture whose texel (x, y) holds value k = (x + y) % 4 of its
// format; `want` is what sampling must give for each k.
struct FormatCase {
    const char *name;
    D3DFORMAT format;
    // Writes the texture's bits: the locked rectangle of the whole level.
    void (*fill)(uint8_t *bits, INT pitch);
    uint32_t want[4];
};

int K(int x, int y) {
    return (x + y) % 4;
}

template <typename T, size_t N>
void FillTexels(uint8_t *bits, INT pitch, const T (&values)[N]) {
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            std::memcpy(bits + y * pitch + x * sizeof(T), &values[K(x, y)], sizeof(T));
}

// The 32 index bits of a 4 x 4 colour block choosing entry map[k] per texel.
uint32_t ColourIndices(const int map[4]) {
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= uint32_t(map[K(i % 4, i / 4)]) << (2 * i);
    return bits;
}

// A colour block (colour0, colour1, indices), little-endian.
void ColourBlock(uint8_t *p, uint16_t c0, uint16_t c1, uint32_t indices) {
    std::memcpy(p, &c0, 2);
    std::memcpy(p + 2, &c1, 2);
    std::memcpy(p + 4, &indices, 4);
}

// Colour block of white (0xFFFF) and black: entries white, black, 2/3 white
// (0xAA), 1/3 white (0x55), one per k.
void GreyBlock(uint8_t *p) {
    const int map[4] = {0, 1, 2, 3};
    ColourBlock(p, 0xFFFF, 0x0000, ColourIndices(map));
}

// Explicit 4-bit alpha (DXT2, DXT3): alpha nibble 15, 8, 4, 0 per k.
void ExplicitAlpha(uint8_t *p) {
    const uint8_t nibble[4] = {0xF, 0x8, 0x4, 0x0};
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= uint64_t(nibble[K(i % 4, i / 4)]) << (4 * i);
    std::memcpy(p, &bits, 8);
}

// Interpolated alpha (DXT4, DXT5) with alpha0 = 0 <= alpha1 = 255, the
// six-value mode: index 1 = 255, 2 = (4 * 0 + 255) / 5 = 51, 3 = 102, 6 = 0.
void InterpolatedAlpha(uint8_t *p) {
    const uint64_t index[4] = {1, 2, 3, 6};
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= index[K(i % 4, i / 4)] << (3 * i);
    p[0] = 0x00;
    p[1] = 0xFF;
    std::memcpy(p + 2, &bits, 6);
}

const FormatCase FORMATS[] = {
    {"A8R8G8B8", D3DFMT_A8R8G8B8,
     [](uint8_t *b, INT p) { FillTexels(b, p, {0x80FF0000u, 0xFF00FF00u, 0x400000FFu, 0xC0804020u}); },
     {0x80FF0000, 0xFF00FF00, 0x400000FF, 0xC0804020}},
    // The unused byte reads opaque whatever it holds.
    {"X8R8G8B8", D3DFMT_X8R8G8B8,
     [](uint8_t *b, INT p) { FillTexels(b, p, {0x00FF0000u, 0x1200FF00u, 0x000000FFu, 0x55804020u}); },
     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF804020}},
    // Nibbles n read as n * 0x11.
    {"A4R4G4B4", D3DFMT_A4R4G4B4,
     [](uint8_t *b, INT p) {
         FillTexels(b, p, {uint16_t(0xF800), uint16_t(0x80F0), uint16_t(0x4C0F), uint16_t(0x0123)});
     },
     {0xFF880000, 0x8800FF00, 0x44CC00FF, 0x00112233}},
    // The unused nibble reads opaque.
    {"X4R4G4B4", D3DFMT_X4R4G4B4,
     [](uint8_t *b, INT p) {
         FillTexels(b, p, {uint16_t(0x0F00), uint16_t(0x30F0), uint16_t(0xF00F), uint16_t(0x5123)});
     },
     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF112233}},
    // Five bits v read as (v << 3) | (v >> 2): 16 -> 0x84.
    {"A1R5G5B5", D3DFMT_A1R5G5B5,
     [](uint8_t *b, INT p) {
         FillTexels(b, p, {uint16_t(0xFC00), uint16_t(0x03E0), uint16_t(0x801F), uint16_t(0x4210)});
     },
     {0xFFFF0000, 0x0000FF00, 0xFF0000FF, 0x00848484}},
    // Bytes in memory B, G, R.
    {"R8G8B8", D3DFMT_R8G8B8,
     [](uint8_t *b, INT p) {
         struct Rgb {
             uint8_t v[3];
         };
         const Rgb red{{0x00, 0x00, 0xFF}}, green{{0x00, 0xFF, 0x00}}, blue{{0xFF, 0x00, 0x00}},
             mixed{{0x20, 0x40, 0x80}};
         FillTexels(b, p, {red, green, blue, mixed});
     },
     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF804020}},
    // Six bits 32 read as (32 << 2) | (32 >> 4) = 0x82.
    {"R5G6B5", D3DFMT_R5G6B5,
     [](uint8_t *b, INT p) {
         FillTexels(b, p, {uint16_t(0xF800), uint16_t(0x07E0), uint16_t(0x001F), uint16_t(0x8410)});
     },
     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848284}},
    // The top bit is unused and reads opaque.
    {"X1R5G5B5", D3DFMT_X1R5G5B5,
     [](uint8_t *b, INT p) {
         FillTexels(b, p, {uint16_t(0x7C00), uint16_t(0x83E0), uint16_t(0x001F), uint16_t(0x4210)});
     },
     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848484}},
    // Red = the float; green, blue and alpha, which the format lacks, read 1.
    // 0.25 * 255 = 63.75 -> 0x40.
    {"R32F", D3DFMT_R32F, [](uint8_t *b, INT p) { FillTexels(b, p, {0.0f, 0.25f, 0.5f, 1.0f}); },
     {0xFF00FFFF, 0xFF40FFFF, 0xFF80FFFF, 0xFFFFFFFF}},
    // Bytes L, A.
    {"A8L8", D3DFMT_A8L8,
     [](uint8_t *b, INT p) {
         FillTexels(b, p, {uint16_t(0xFF10), uint16_t(0x4080), uint16_t(0x00FF), uint16_t(0xAA55)});
     },
     {0xFF101010, 0x40808080, 0x00FFFFFF, 0xAA555555}},
    // Alpha in the high nibble.
    {"A4L4", D3DFMT_A4L4,
     [](uint8_t *b, INT p) { FillTexels(b, p, {uint8_t(0xF1), uint8_t(0x8F), uint8_t(0x08), uint8_t(0x4C)}); },
     {0xFF111111, 0x88FFFFFF, 0x00888888, 0x44CCCCCC}},
    {"L8", D3DFMT_L8,
     [](uint8_t *b, INT p) { FillTexels(b, p, {uint8_t(0x00), uint8_t(0x40), uint8_t(0x80), uint8_t(0xFF)}); },
     {0xFF000000, 0xFF404040, 0xFF808080, 0xFFFFFFFF}},
    // Alpha only: the colour reads black.
    {"A8", D3DFMT_A8,
     [](uint8_t *b, INT p) { FillTexels(b, p, {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x40), uint8_t(0x00)}); },
     {0xFF000000, 0x80000000, 0x40000000, 0x00000000}},
    // colour0 red > colour1 blue: four opaque colours, the two thirds exact.
    {"DXT1", D3DFMT_DXT1,
     [](uint8_t *b, INT) {
         const int map[4] = {0, 1, 2, 3};
         ColourBlock(b, 0xF800, 0x001F, ColourIndices(map));
     },
     {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
    // colour0 blue <= colour1 red: blue, red, their average and, for index 3,
    // transparent black.
    {"DXT1 three colours", D3DFMT_DXT1,
     [](uint8_t *b, INT) {
         const int map[4] = {0, 1, 2, 3};
         ColourBlock(b, 0x001F, 0xF800, ColourIndices(map));
     },
     {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00000000}},
    // Explicit alpha n * 0x11 over the grey block; DXT2's premultiplied colour
    // is returned as stored.
    {"DXT2", D3DFMT_DXT2,
     [](uint8_t *b, INT) {
         ExplicitAlpha(b);
         GreyBlock(b + 8);
     },
     {0xFFFFFFFF, 0x88000000, 0x44AAAAAA, 0x00555555}},
    {"DXT3", D3DFMT_DXT3,
     [](uint8_t *b, INT) {
         ExplicitAlpha(b);
         GreyBlock(b + 8);
     },
     {0xFFFFFFFF, 0x88000000, 0x44AAAAAA, 0x00555555}},
    {"DXT4", D3DFMT_DXT4,
     [](uint8_t *b, INT) {
         InterpolatedAlpha(b);
         GreyBlock(b + 8);
     },
     {0xFFFFFFFF, 0x33000000, 0x66AAAAAA, 0x00555555}},
    {"DXT5", D3DFMT_DXT5,
     [](uint8_t *b, INT) {
         InterpolatedAlpha(b);
         GreyBlock(b + 8);
     },
     {0xFFFFFFFF, 0x33000000, 0x66AAAAAA, 0x00555555}},
};

class TextureFormats : public conformance::Scene {
protected:
    void TearDown() override {
        if (m_device)
            for (DWORD s = 0; s < 2; ++s)
                m_device->SetTexture(s, nullptr);
        for (IDirect3DTexture9 *t : m_textures)
            t->Release();
        m_textures.clear();
        D3d9RasterSetThreadCount(0);
        Scene::TearDown();
    }
    IDirect3DTexture9 *Make(D3DFORMAT format, void (*fill)(uint8_t *, INT)) {
        IDirect3DTexture9 *texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        if (!texture)
            return nullptr;
        m_textures.push_back(texture);
        D3DLOCKED_RECT r;
        EXPECT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
        fill(static_cast<uint8_t *>(r.pBits), r.Pitch);
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }
    uint32_t At(const golden::Image &image, UINT cell, UINT x, UINT y) const {
        return image.argb[size_t(CellY(cell) + y) * m_width + CellX(cell) + x];
    }
    std::vector<IDirect3DTexture9 *> m_textures;
};

// Sheet texture_formats, 5 x 4 cells of 8 pixels: the cases of FORMATS in
// order (A8R8G8B8, X8R8G8B8, A4R4G4B4, X4R4G4B4, A1R5G5B5, R8G8B8, R5G6B5, X1R5G5B5,
// R32F, A8L8, A4L4, L8, A8, DXT1, DXT1 with transparent black, DXT2, DXT3,
// DXT4, DXT5), each 4 x 4 texture covering its cell with texel (x, y) on
// pixels 2x..2x+1, 2y..2y+1, colour and alpha selected from the texture and
// written unblended; then cell 19: V8U8 through BUMPENVMAP. Stage 0 bump-maps
// with the V8U8 texture whose texel k holds (du, dv) = (0, 0), (32, 0),
// (64, 0), (-32, 0) and matrix 00 = 1, stage 1 selects an 8 x 1 ramp (texel
// i red 0x20 * i): pixel x's centre lies on the integer x, so it reads the
// ramp at x + 8 du with du = 32 / 127 = 2.02 ramp texels: texel x, x + 2,
// x + 4, x - 3.
TEST_F(TextureFormats, EachFormatDecodesAsDirect3DDoes) {
    Open(5, 4, 8);
    D3d9RasterSetThreadCount(3);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
    for (UINT i = 0; i < std::size(FORMATS); ++i) {
        Cell(i);
        ClearCell(i, 0xFF202020);
        IDirect3DTexture9 *texture = Make(FORMATS[i].format, FORMATS[i].fill);
        ASSERT_NE(texture, nullptr) << FORMATS[i].name;
        ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
        Quad(i, 0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    }

    const UINT bumpCell = std::size(FORMATS);
    Cell(bumpCell);
    ClearCell(bumpCell, 0xFF202020);
    IDirect3DTexture9 *bump = Make(D3DFMT_V8U8, [](uint8_t *b, INT p) {
        FillTexels(b, p, {uint16_t(0x0000), uint16_t(0x0020), uint16_t(0x0040), uint16_t(0x00E0)});
    });
    std::vector<uint32_t> ramp;
    for (uint32_t i = 0; i < 8; ++i)
        ramp.push_back(0xFF000000 | (0x20 * i) << 16);
    m_textures.push_back(MakeArgbTexture(8, 1, ramp));
    ASSERT_EQ(m_device->SetTexture(0, bump), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(1, m_textures.back()), D3D_OK);
    const float one = 1.0f;
    DWORD oneBits;
    std::memcpy(&oneBits, &one, 4);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, oneBits), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2), D3D_OK);
    Quad(bumpCell, 0, 0, 8, 8, 0.5f, 0xFFFFFFFF);

    ExpectGolden("texture_formats");
    const golden::Image frame = Frame();
    for (UINT i = 0; i < std::size(FORMATS); ++i) {
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                EXPECT_EQ(At(frame, i, 2 * x + 1, 2 * y), FORMATS[i].want[K(x, y)])
                    << FORMATS[i].name << " texel " << x << "," << y;
    }
    const int shift[4] = {0, 2, 4, -3};
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            const uint32_t n = uint32_t(int(x) + shift[K(x / 2, y / 2)] + 8) % 8;
            EXPECT_EQ(At(frame, bumpCell, x, y), 0xFF000000 | (0x20 * n) << 16) << "V8U8 at " << x << "," << y;
        }
}

} // namespace
