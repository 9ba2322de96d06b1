// Back-end vertex formats: conversion of the renderer's word, SetFVF for
// plain words, cached declarations in vertex-layout order for the rest.
#include "engine/gr/dx9/dx9decl.h"
#include "engine/gr/grfvf.h"
#include "tests/engine/gr/dx9/dx9vs_test_util.h"

#include <vector>

namespace {

// The number of texture sets sits from bit 8 upwards: two sets give 0x200. The last case has only
// the third set, and the count must still be 3, giving 0x300, since the format cannot leave out
// the sets before it.
TEST(Dx9Decl, ConvertsRendererFormats) {
    const struct {
        u32 gr, dx;
    } cases[] = {
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2), 0x212},
        {GR_FVF_POSITION | GR_FVF_GROUP, 0x8006},
        {GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(1), 0x48106},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BITANGENT, 0x30052},
        // Sets up to the highest one present.
        {GR_FVF_POSITION | GR_FVF_TEXCOORD0 << 2, 0x302},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IDxFvfFromGrFvf(c.gr), c.dx) << std::hex << c.gr;
}

TEST(Dx9DeclDeathTest, RejectsWordsWithoutBackEndForm) {
    EXPECT_DEATH(IDxFvfFromGrFvf(GR_FVF_POSITION | 0x80), "currFlag");
    // A group index and a normal without a position have no counterpart.
    EXPECT_DEATH(IDxFvfFromGrFvf(GR_FVF_GROUP | GR_FVF_NORMAL), "currFlag");
    // The packed tangent frame brings its own normal, so it cannot be joined with a full one.
    EXPECT_DEATH(IDxFvfFromGrFvf(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME), "GR_FVF_BITANGENT");
}

class Dx9DeclDevice : public Dx9VsDeviceTest {
protected:
    void SetUp() override {
        // The base class makes m_device, so it has to run before the context can take it.
        Dx9VsDeviceTest::SetUp();
        m_context.device = m_device;
    }
    void TearDown() override {
        // The cached declarations belong to the device, so they go before the base class takes it
        // down.
        IDxReleaseVertexDeclarations(&m_context);
        Dx9VsDeviceTest::TearDown();
    }
    static std::vector<D3DVERTEXELEMENT9> Elements(IDirect3DVertexDeclaration9 *decl) {
        // One place more than the longest declaration, for the end marker. GetDeclaration then
        // writes the real count, marker included, and the vector is cut to it.
        std::vector<D3DVERTEXELEMENT9> elements(MAXD3DDECLLENGTH + 1);
        UINT count = (UINT)elements.size();
        EXPECT_EQ(decl->GetDeclaration(elements.data(), &count), D3D_OK);
        elements.resize(count);
        return elements;
    }
    IDirect3DVertexDeclaration9 *Current() {
        IDirect3DVertexDeclaration9 *decl = nullptr;
        EXPECT_EQ(m_device->GetVertexDeclaration(&decl), D3D_OK);
        // The getter adds a reference, which is dropped at once. The pointer that is returned is
        // therefore only good for comparing, while the device or the cache keeps the object alive.
        if (decl)
            decl->Release();
        return decl;
    }
    Dx9Context m_context{};
};

TEST_F(Dx9DeclDevice, ElementsFollowTheVertexLayout) {
    struct Element {
        u32 offset, type, usage, index;
    };
    // Each offset is the sum of the sizes before it. In the first case the position takes 12
    // bytes, the index and the three packed vectors 4 each, so the texture sets start at 28 and
    // 36. In the second the full vectors take 12 each, which puts the texture set at 52.
    const struct {
        u32 fvf;
        std::vector<Element> elements;
    } cases[] = {
        // Position, blend index, tangent frame, two texture sets.
        {DX9_FVF_XYZ_INDEX | D3DFVF_TANGENT_FRAME | D3DFVF_TEX2,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
          {12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0},
          {16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0},
          {20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0},
          {24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0},
          {28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
          {36, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1}}},
        // The colour lies after the normal, before the tangent vectors.
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TANGENT | D3DFVF_BITANGENT | D3DFVF_TEX1,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
          {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
          {24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
          {28, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0},
          {40, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0},
          {52, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fvf);
        IDirect3DVertexDeclaration9 *decl = IDxCreateVertexDeclaration(&m_context, c.fvf);
        ASSERT_NE(decl, nullptr);
        std::vector<D3DVERTEXELEMENT9> got = Elements(decl);
        // The create call hands over a reference, so the test has to release it. The copied
        // elements stay usable.
        decl->Release();
        // One element more than listed, for the end marker checked below.
        ASSERT_EQ(got.size(), c.elements.size() + 1);
        for (size_t i = 0; i < c.elements.size(); ++i) {
            EXPECT_EQ(got[i].Stream, 0);
            EXPECT_EQ(got[i].Offset, c.elements[i].offset) << i;
            EXPECT_EQ(got[i].Type, c.elements[i].type) << i;
            EXPECT_EQ(got[i].Usage, c.elements[i].usage) << i;
            EXPECT_EQ(got[i].UsageIndex, c.elements[i].index) << i;
        }
        EXPECT_EQ(got.back().Stream, 0xFF);
        EXPECT_EQ(got.back().Type, D3DDECLTYPE_UNUSED);
    }
}

TEST_F(Dx9DeclDevice, PlainWordsGoToSetFvf) {
    IDxSetVertexFormat(&m_context, 0x212);
    DWORD fvf = 0;
    EXPECT_EQ(m_device->GetFVF(&fvf), D3D_OK);
    EXPECT_EQ(fvf, 0x212u);
    // A plain word needs no declaration, so the cache must stay empty.
    EXPECT_EQ(IDxVertexDeclarationCount(&m_context), 0u);
}

TEST_F(Dx9DeclDevice, DeclarationsAreMadeOnceAndRetriedAfterARefusal) {
    constexpr u32 TANGENTS = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_TEX1;
    IDxSetVertexFormat(&m_context, TANGENTS);
    IDirect3DVertexDeclaration9 *first = Current();
    ASSERT_NE(first, nullptr);
    // A plain word in between replaces the current declaration, so that the next call has to bring
    // the cached one back and not just leave it in place.
    IDxSetVertexFormat(&m_context, 0x112);
    IDxSetVertexFormat(&m_context, TANGENTS);
    EXPECT_EQ(Current(), first);
    EXPECT_EQ(IDxVertexDeclarationCount(&m_context), 1u);

    // A refused declaration leaves the previous format and is not kept.
    constexpr u32 FRAME = D3DFVF_XYZ | D3DFVF_TANGENT_FRAME;
    // Only one creation is refused, so the second request for the same word succeeds. Had the
    // refusal been cached, that request would fail too and the count would stay at 1.
    D3d9ControlFailCall("CreateVertexDeclaration", D3DERR_OUTOFVIDEOMEMORY, 1);
    IDxSetVertexFormat(&m_context, FRAME);
    EXPECT_EQ(Current(), first);
    EXPECT_EQ(IDxVertexDeclarationCount(&m_context), 1u);
    IDxSetVertexFormat(&m_context, FRAME);
    EXPECT_NE(Current(), first);
    EXPECT_EQ(IDxVertexDeclarationCount(&m_context), 2u);

    IDxReleaseVertexDeclarations(&m_context);
    EXPECT_EQ(IDxVertexDeclarationCount(&m_context), 0u);
}

} // namespace
