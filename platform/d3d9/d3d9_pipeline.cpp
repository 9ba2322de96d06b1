// The draw pipeline: gathers a draw's vertices from the device's streams (or
// the caller's memory), runs the fixed-function vertex stage or the vertex
// program, and rasterises into the bound render target and depth-stencil
// surface, shading through the texture cascade. Vertex ranges are trimmed to
// what the buffers hold, so no draw reads past a buffer.
//
// Inputs: a program reads the elements of the vertex declaration, or of the
// declaration Direct3D derives from the flexible format when SetFVF was used.
// The fixed-function stage reads a flexible format; a declaration is decoded
// by usage and each vertex repacked into the flexible layout it describes.
//
// Fog is vertex fog: the fixed-function stage computes the factor (or takes
// the specular alpha of pre-transformed vertices), programs write oFog, and
// the rasteriser blends by the interpolated factor. D3DRS_FOGTABLEMODE (per
// pixel fog) is not offered: whatever table mode is set, the vertex factor is
// used. User clip planes are given in world space to the fixed-function stage
// and in clip space to programs; they clip only transformed vertices and only
// while D3DRS_CLIPPING is on.
//
// Targets that are not 32-bit ARGB are drawn through an ARGB copy that is
// stored back in the target's format afterwards, at once. Draws into 32-bit
// targets are queued: the vertex stage and the set-up run at the call, the
// pixels of every queued draw are written together at the next flush (end
// of scene, present, clear, a lock, copy or release of a surface or
// texture, or a draw into another target), so that a frame of many small
// draws shares its tiles out among the rasteriser's threads.
#include "platform/d3d9/d3d9_pipeline.h"

#include "platform/d3d9/d3d9_cascade.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_ffvertex.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_resource.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

void BuildFfState(const D3d9Device &device, D3d9FfState *ff) {
    const D3d9DeviceState &s = device.State();
    const DWORD *rs = s.renderStates;
    D3d9FfStateInit(ff);
    for (uint32_t i = 0; i < 4; ++i)
        ff->world[i] = s.world[i];
    ff->view = s.view;
    ff->projection = s.projection;
    for (uint32_t i = 0; i < 8; ++i) {
        ff->texture[i] = s.texture[i];
        ff->texCoordIndex[i] = s.stageStates[i][D3DTSS_TEXCOORDINDEX];
        ff->textureTransformFlags[i] = s.stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS];
    }
    ff->lightCount = 0;
    for (UINT i = 0; i < device.LightCount() && ff->lightCount < D3D9_FF_MAX_LIGHTS; ++i) {
        if (device.Lights()[i].enabled)
            ff->lights[ff->lightCount++] = device.Lights()[i].light;
    }
    ff->material = s.material;
    ff->ambient = rs[D3DRS_AMBIENT];
    ff->lighting = rs[D3DRS_LIGHTING] != 0;
    ff->colorVertex = rs[D3DRS_COLORVERTEX] != 0;
    ff->diffuseSource = rs[D3DRS_DIFFUSEMATERIALSOURCE];
    ff->specularSource = rs[D3DRS_SPECULARMATERIALSOURCE];
    ff->ambientSource = rs[D3DRS_AMBIENTMATERIALSOURCE];
    ff->emissiveSource = rs[D3DRS_EMISSIVEMATERIALSOURCE];
    ff->specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    ff->normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
    ff->localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    ff->vertexBlend = rs[D3DRS_VERTEXBLEND];
    ff->indexedVertexBlend = rs[D3DRS_INDEXEDVERTEXBLENDENABLE] != 0;
    ff->fogEnable = rs[D3DRS_FOGENABLE] != 0;
    ff->fogVertexMode = rs[D3DRS_FOGVERTEXMODE];
    ff->fogTableMode = rs[D3DRS_FOGTABLEMODE];
    ff->fogStart = D3d9StateFloat(rs[D3DRS_FOGSTART]);
    ff->fogEnd = D3d9StateFloat(rs[D3DRS_FOGEND]);
    ff->fogDensity = D3d9StateFloat(rs[D3DRS_FOGDENSITY]);
    ff->rangeFogEnable = rs[D3DRS_RANGEFOGENABLE] != 0;
}

void BuildRasterState(const D3d9DeviceState &s, D3d9RasterState *r) {
    const DWORD *rs = s.renderStates;
    D3d9RasterStateInit(r);
    r->viewportX = s.viewport.X;
    r->viewportY = s.viewport.Y;
    r->viewportWidth = s.viewport.Width;
    r->viewportHeight = s.viewport.Height;
    r->minZ = s.viewport.MinZ;
    r->maxZ = s.viewport.MaxZ;
    r->cullMode = rs[D3DRS_CULLMODE];
    r->fillMode = rs[D3DRS_FILLMODE];
    r->shadeMode = rs[D3DRS_SHADEMODE];
    r->zEnable = rs[D3DRS_ZENABLE] != 0 && s.depthStencil != nullptr;
    r->zWriteEnable = rs[D3DRS_ZWRITEENABLE] != 0;
    r->zFunc = rs[D3DRS_ZFUNC];
    r->depthBias = D3d9StateFloat(rs[D3DRS_DEPTHBIAS]);
    r->slopeScaleDepthBias = D3d9StateFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    r->stencilEnable = rs[D3DRS_STENCILENABLE] != 0 && s.depthStencil != nullptr;
    r->twoSidedStencil = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    r->stencil = {rs[D3DRS_STENCILFUNC], rs[D3DRS_STENCILFAIL], rs[D3DRS_STENCILZFAIL], rs[D3DRS_STENCILPASS]};
    r->stencilCcw = {rs[D3DRS_CCW_STENCILFUNC], rs[D3DRS_CCW_STENCILFAIL], rs[D3DRS_CCW_STENCILZFAIL],
                     rs[D3DRS_CCW_STENCILPASS]};
    r->stencilRef = rs[D3DRS_STENCILREF];
    r->stencilMask = rs[D3DRS_STENCILMASK];
    r->stencilWriteMask = rs[D3DRS_STENCILWRITEMASK];
    r->alphaTestEnable = rs[D3DRS_ALPHATESTENABLE] != 0;
    r->alphaFunc = rs[D3DRS_ALPHAFUNC];
    r->alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
    r->blendEnable = rs[D3DRS_ALPHABLENDENABLE] != 0;
    r->srcBlend = rs[D3DRS_SRCBLEND];
    r->destBlend = rs[D3DRS_DESTBLEND];
    r->blendOp = rs[D3DRS_BLENDOP];
    r->separateAlphaBlend = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    r->srcBlendAlpha = rs[D3DRS_SRCBLENDALPHA];
    r->destBlendAlpha = rs[D3DRS_DESTBLENDALPHA];
    r->blendOpAlpha = rs[D3DRS_BLENDOPALPHA];
    r->blendFactor = rs[D3DRS_BLENDFACTOR];
    r->colorWriteMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    r->fogEnable = rs[D3DRS_FOGENABLE] != 0;
    r->fogColor = rs[D3DRS_FOGCOLOR];
    r->scissorEnable = rs[D3DRS_SCISSORTESTENABLE] != 0;
    r->scissorLeft = s.scissor.left;
    r->scissorTop = s.scissor.top;
    r->scissorRight = s.scissor.right;
    r->scissorBottom = s.scissor.bottom;
}

// Inverse of a 4 x 4 matrix by cofactors, in double precision; false when it
// is singular.
bool Invert(const D3DMATRIX &m, double out[4][4]) {
    double a[16], inv[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m.m[i / 4][i % 4];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0 || !std::isfinite(det))
        return false;
    for (int i = 0; i < 16; ++i)
        out[i / 4][i % 4] = inv[i] / det;
    return true;
}

// The enabled user clip planes in clip space. Planes the device does not
// offer (past MaxUserClipPlanes) are ignored; pre-transformed vertices and
// D3DRS_CLIPPING off clip against none. The fixed-function stage's planes are
// in world space: a world point p is kept when dot(plane, p) >= 0, and with
// clip = p x M (M = view x projection) the clip-space plane is
// plane x (M^-1)^T.
void BuildClipPlanes(const D3d9Device &device, bool programPath, bool pretransformed, D3d9RasterState *r) {
    const D3d9DeviceState &s = device.State();
    const uint32_t offered = std::min<uint32_t>(device.Caps().MaxUserClipPlanes, D3D9_MAX_CLIP_PLANES);
    uint32_t mask = s.renderStates[D3DRS_CLIPPLANEENABLE] & ((1u << offered) - 1);
    if (pretransformed || s.renderStates[D3DRS_CLIPPING] == 0)
        mask = 0;
    r->clipPlaneMask = 0;
    if (mask == 0)
        return;
    if (programPath) {
        for (uint32_t i = 0; i < D3D9_MAX_CLIP_PLANES; ++i)
            std::memcpy(r->clipPlanes[i], s.clipPlanes[i], sizeof(r->clipPlanes[i]));
        r->clipPlaneMask = mask;
        return;
    }
    D3DMATRIX viewProj;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            viewProj.m[i][j] = s.view.m[i][0] * s.projection.m[0][j] + s.view.m[i][1] * s.projection.m[1][j] +
                               s.view.m[i][2] * s.projection.m[2][j] + s.view.m[i][3] * s.projection.m[3][j];
        }
    }
    double inverse[4][4];
    if (!Invert(viewProj, inverse))
        return; // no clip space to speak of: nothing is clipped by the planes
    for (uint32_t i = 0; i < D3D9_MAX_CLIP_PLANES; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += s.clipPlanes[i][k] * inverse[j][k];
            r->clipPlanes[i][j] = static_cast<float>(sum);
        }
    }
    r->clipPlaneMask = mask;
}

// Where the vertices of a draw live.
struct VertexSource {
    const uint8_t *data; // vertex 0 of the stream
    uint32_t stride;
    uint64_t available;  // vertices readable from data; UINT64_MAX when unknown (caller's memory)
};

bool GetVertexSource(const D3d9DeviceState &s, const D3d9DrawCall &call, VertexSource *src) {
    if (call.userVertices) {
        src->data = static_cast<const uint8_t *>(call.userVertices);
        src->stride = call.userStride;
        src->available = UINT64_MAX;
        return call.userStride != 0;
    }
    const D3d9StreamSource &stream = s.streams[0];
    if (!stream.buffer || stream.stride == 0)
        return false;
    uint32_t size = 0;
    const uint8_t *bytes = D3d9VertexBufferGetData(stream.buffer, &size);
    if (!bytes || stream.offset > size)
        return false;
    src->data = bytes + stream.offset;
    src->stride = stream.stride;
    src->available = (size - stream.offset) / stream.stride;
    return true;
}

// Bytes of one declaration element type; 0 for an unknown type.
uint32_t DeclTypeSize(uint32_t type) {
    static const uint8_t SIZES[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < sizeof(SIZES) ? SIZES[type] : 0;
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    return sign ? -value : value;
}

// Reads one element into a register; components the type lacks keep the
// register's defaults (0, 0, 0, 1).
void DeclDecode(uint32_t type, const uint8_t *p, float out[4]) {
    auto f32 = [&](int i) { float v; std::memcpy(&v, p + 4 * i, 4); return v; };
    auto i16 = [&](int i) { int16_t v; std::memcpy(&v, p + 2 * i, 2); return v; };
    auto u16 = [&](int i) { uint16_t v; std::memcpy(&v, p + 2 * i, 2); return v; };
    uint32_t word;
    std::memcpy(&word, p, 4);
    switch (type) {
    case D3DDECLTYPE_FLOAT4: out[3] = f32(3); [[fallthrough]];
    case D3DDECLTYPE_FLOAT3: out[2] = f32(2); [[fallthrough]];
    case D3DDECLTYPE_FLOAT2: out[1] = f32(1); [[fallthrough]];
    case D3DDECLTYPE_FLOAT1: out[0] = f32(0); break;
    case D3DDECLTYPE_D3DCOLOR:
        out[0] = p[2] / 255.0f, out[1] = p[1] / 255.0f, out[2] = p[0] / 255.0f, out[3] = p[3] / 255.0f;
        break;
    case D3DDECLTYPE_UBYTE4:
        for (int i = 0; i < 4; ++i) out[i] = p[i];
        break;
    case D3DDECLTYPE_UBYTE4N:
        for (int i = 0; i < 4; ++i) out[i] = p[i] / 255.0f;
        break;
    case D3DDECLTYPE_SHORT4: out[2] = i16(2), out[3] = i16(3); [[fallthrough]];
    case D3DDECLTYPE_SHORT2: out[0] = i16(0), out[1] = i16(1); break;
    case D3DDECLTYPE_SHORT4N:
        for (int i = 2; i < 4; ++i) out[i] = std::fmax(i16(i) / 32767.0f, -1.0f);
        [[fallthrough]];
    case D3DDECLTYPE_SHORT2N:
        for (int i = 0; i < 2; ++i) out[i] = std::fmax(i16(i) / 32767.0f, -1.0f);
        break;
    case D3DDECLTYPE_USHORT4N: out[2] = u16(2) / 65535.0f, out[3] = u16(3) / 65535.0f; [[fallthrough]];
    case D3DDECLTYPE_USHORT2N: out[0] = u16(0) / 65535.0f, out[1] = u16(1) / 65535.0f; break;
    case D3DDECLTYPE_UDEC3:
        for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((word >> (10 * i)) & 0x3FF);
        break;
    case D3DDECLTYPE_DEC3N:
        for (int i = 0; i < 3; ++i) {
            int32_t v = static_cast<int32_t>((word >> (10 * i)) & 0x3FF);
            if (v & 0x200) v -= 0x400;
            out[i] = std::fmax(v / 511.0f, -1.0f);
        }
        break;
    case D3DDECLTYPE_FLOAT16_4: out[2] = HalfToFloat(u16(2)), out[3] = HalfToFloat(u16(3)); [[fallthrough]];
    case D3DDECLTYPE_FLOAT16_2: out[0] = HalfToFloat(u16(0)), out[1] = HalfToFloat(u16(1)); break;
    }
}

// Components a declaration element type carries; 0 for an unknown type.
uint32_t DeclTypeComponents(uint32_t type) {
    static const uint8_t COMPONENTS[] = {1, 2, 3, 4, 4, 4, 2, 4, 4, 2, 4, 2, 4, 3, 3, 2, 4};
    return type < sizeof(COMPONENTS) ? COMPONENTS[type] : 0;
}

// One declaration element bound to what it feeds: a program input register,
// or a field of the fixed-function repacking (RepackField).
struct InputBinding {
    uint32_t slot;
    uint32_t type;
    const uint8_t *data; // vertex 0 of the element
    uint32_t stride;
};

// Finds where an element's data lies and lowers *available to the vertices
// its stream holds. D3DERR_INVALIDCALL when its stream has no buffer.
HRESULT BindElement(const D3d9DeviceState &s, const D3d9DrawCall &call, const D3DVERTEXELEMENT9 &el,
                    uint32_t slot, InputBinding *b, uint64_t *available) {
    const uint32_t size = DeclTypeSize(el.Type);
    *b = InputBinding{slot, el.Type, nullptr, 0};
    if (el.Stream == 0 && call.userVertices) {
        b->data = static_cast<const uint8_t *>(call.userVertices) + el.Offset;
        b->stride = call.userStride;
        return D3D_OK;
    }
    const D3d9StreamSource &stream = s.streams[el.Stream];
    uint32_t bytes = 0;
    const uint8_t *data = stream.buffer ? D3d9VertexBufferGetData(stream.buffer, &bytes) : nullptr;
    if (!data)
        return D3DERR_INVALIDCALL;
    const uint64_t start = static_cast<uint64_t>(stream.offset) + el.Offset;
    if (start + size > bytes) {
        *available = 0;
        b->data = data;
    } else {
        if (stream.stride != 0)
            *available = std::min<uint64_t>(*available, (bytes - start - size) / stream.stride + 1);
        b->data = data + start;
    }
    b->stride = stream.stride;
    return D3D_OK;
}

// Fixed-function input from a declaration: the flexible format the elements
// describe and where each element goes in a vertex of that format.
enum RepackKind : uint8_t {
    REPACK_FLOATS,  // `count` floats
    REPACK_COLOR,   // a D3DCOLOR word from {r, g, b, a}
    REPACK_INDICES, // four bytes: the element's own bytes when it is D3DCOLOR
                    // or UBYTE4, else its components rounded
};

struct RepackField {
    uint32_t element;
    RepackKind kind;
    uint32_t offset;
    uint32_t count;
};

struct Repack {
    uint32_t fvf;
    uint32_t size;
    std::vector<RepackField> fields;
};

// Decodes the elements by usage: POSITION0 or POSITIONT0, BLENDWEIGHT0,
// BLENDINDICES0, NORMAL0, COLOR0, COLOR1 and TEXCOORD0..7. Other usages
// (tangents, binormals, point sizes, ...) mean nothing to the fixed-function
// stage and are left out. False without a position.
bool MakeRepack(const D3DVERTEXELEMENT9 *elements, uint32_t count, Repack *out) {
    int position = -1, weights = -1, indices = -1, normal = -1, color[2] = {-1, -1}, tex[8];
    for (int &t : tex)
        t = -1;
    bool rhw = false;
    for (uint32_t e = 0; e < count; ++e) {
        const D3DVERTEXELEMENT9 &el = elements[e];
        if (el.Stream >= D3D9_MAX_STREAMS || DeclTypeSize(el.Type) == 0)
            continue;
        const int id = static_cast<int>(e);
        switch (el.Usage) {
        case D3DDECLUSAGE_POSITION:
        case D3DDECLUSAGE_POSITIONT:
            if (el.UsageIndex == 0 && position < 0)
                position = id, rhw = el.Usage == D3DDECLUSAGE_POSITIONT;
            break;
        case D3DDECLUSAGE_BLENDWEIGHT:
            if (el.UsageIndex == 0 && weights < 0)
                weights = id;
            break;
        case D3DDECLUSAGE_BLENDINDICES:
            if (el.UsageIndex == 0 && indices < 0)
                indices = id;
            break;
        case D3DDECLUSAGE_NORMAL:
            if (el.UsageIndex == 0 && normal < 0)
                normal = id;
            break;
        case D3DDECLUSAGE_COLOR:
            if (el.UsageIndex < 2 && color[el.UsageIndex] < 0)
                color[el.UsageIndex] = id;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            if (el.UsageIndex < 8 && tex[el.UsageIndex] < 0)
                tex[el.UsageIndex] = id;
            break;
        default:
            break;
        }
    }
    if (position < 0)
        return false;
    out->fields.clear();
    uint32_t offset = 0;
    auto add = [&](int element, RepackKind kind, uint32_t n) {
        if (element >= 0)
            out->fields.push_back(RepackField{static_cast<uint32_t>(element), kind, offset, n});
        offset += kind == REPACK_FLOATS ? 4 * n : 4;
    };
    uint32_t fvf;
    if (rhw) {
        fvf = D3DFVF_XYZRHW;
        add(position, REPACK_FLOATS, 4);
    } else {
        add(position, REPACK_FLOATS, 3);
        const uint32_t weightCount = weights >= 0 ? DeclTypeComponents(elements[weights].Type) : 0;
        const uint32_t betas = weightCount + (indices >= 0 ? 1 : 0);
        fvf = betas == 0 ? D3DFVF_XYZ : D3DFVF_XYZB1 + 2 * (betas - 1);
        if (weightCount)
            add(weights, REPACK_FLOATS, weightCount);
        if (indices >= 0) {
            fvf |= elements[indices].Type == D3DDECLTYPE_D3DCOLOR ? D3DFVF_LASTBETA_D3DCOLOR : D3DFVF_LASTBETA_UBYTE4;
            add(indices, REPACK_INDICES, 1);
        }
    }
    if (normal >= 0) {
        fvf |= D3DFVF_NORMAL;
        add(normal, REPACK_FLOATS, 3);
    }
    if (color[0] >= 0) {
        fvf |= D3DFVF_DIFFUSE;
        add(color[0], REPACK_COLOR, 1);
    }
    if (color[1] >= 0) {
        fvf |= D3DFVF_SPECULAR;
        add(color[1], REPACK_COLOR, 1);
    }
    // Sets are numbered by usage index; a gap becomes a one-component set
    // of 0, which reads as the (0, 0, 0, 1) of a missing set.
    uint32_t sets = 0;
    for (uint32_t t = 0; t < 8; ++t) {
        if (tex[t] >= 0)
            sets = t + 1;
    }
    fvf |= sets << D3DFVF_TEXCOUNT_SHIFT;
    static const DWORD SIZE_BITS[5] = {0, D3DFVF_TEXTUREFORMAT1, D3DFVF_TEXTUREFORMAT2, D3DFVF_TEXTUREFORMAT3,
                                       D3DFVF_TEXTUREFORMAT4};
    for (uint32_t t = 0; t < sets; ++t) {
        const uint32_t n = tex[t] >= 0 ? DeclTypeComponents(elements[tex[t]].Type) : 1;
        fvf |= SIZE_BITS[n] << (16 + 2 * t);
        add(tex[t], REPACK_FLOATS, n);
    }
    out->fvf = fvf;
    out->size = offset;
    return true;
}

uint8_t ToByte(float v) {
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v + 0.5f);
}

void RepackVertex(const Repack &repack, const InputBinding *bindings, uint64_t index, uint8_t *out) {
    std::memset(out, 0, repack.size);
    for (size_t f = 0; f < repack.fields.size(); ++f) {
        const RepackField &field = repack.fields[f];
        const InputBinding &b = bindings[f];
        const uint8_t *src = b.data + index * b.stride;
        uint8_t *dst = out + field.offset;
        if (field.kind == REPACK_INDICES && (b.type == D3DDECLTYPE_D3DCOLOR || b.type == D3DDECLTYPE_UBYTE4)) {
            std::memcpy(dst, src, 4);
            continue;
        }
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        DeclDecode(b.type, src, v);
        if (field.kind == REPACK_FLOATS) {
            std::memcpy(dst, v, 4 * field.count);
        } else if (field.kind == REPACK_COLOR) {
            const uint32_t argb = static_cast<uint32_t>(ToByte(v[3] * 255.0f)) << 24 |
                                  static_cast<uint32_t>(ToByte(v[0] * 255.0f)) << 16 |
                                  static_cast<uint32_t>(ToByte(v[1] * 255.0f)) << 8 | ToByte(v[2] * 255.0f);
            std::memcpy(dst, &argb, 4);
        } else {
            for (int c = 0; c < 4; ++c)
                dst[c] = ToByte(v[c]);
        }
    }
}

// The fixed-function vertex stage of a large draw in chunks on the
// rasteriser's threads (each vertex is processed on its own, so the result
// is the same); small draws on the caller.
constexpr uint32_t FF_CHUNK_MIN = 2048; // least vertices a chunk is given

bool FfProcessParallel(const D3d9FfPipeline &pipe, uint32_t fvf, const uint8_t *data, uint32_t stride,
                       uint32_t count, D3d9RasterVertex *out, uint32_t varyings) {
    uint32_t chunks = count / FF_CHUNK_MIN;
    if (chunks >= 2)
        chunks = std::min(chunks, D3d9RasterGetThreadCount());
    if (chunks < 2)
        return D3d9FfProcess(pipe, fvf, data, stride, count, out, varyings);
    struct Job {
        const D3d9FfPipeline *pipe;
        uint32_t fvf, stride, count, chunks, varyings;
        const uint8_t *data;
        D3d9RasterVertex *out;
        std::atomic<bool> failed{false};
    } job;
    job.pipe = &pipe;
    job.fvf = fvf;
    job.stride = stride;
    job.count = count;
    job.chunks = chunks;
    job.varyings = varyings;
    job.data = data;
    job.out = out;
    D3d9RasterParallelFor(
        chunks,
        [](void *user, uint32_t c) {
            Job &j = *static_cast<Job *>(user);
            uint32_t begin = static_cast<uint32_t>(static_cast<uint64_t>(j.count) * c / j.chunks);
            uint32_t end = static_cast<uint32_t>(static_cast<uint64_t>(j.count) * (c + 1) / j.chunks);
            if (!D3d9FfProcess(*j.pipe, j.fvf, j.data + static_cast<size_t>(begin) * j.stride, j.stride, end - begin,
                               j.out + begin, j.varyings))
                j.failed.store(true, std::memory_order_relaxed);
        },
        &job);
    return !job.failed.load(std::memory_order_relaxed);
}

// The vertex program over a draw's vertices: inputs decoded a batch at a
// time into a small buffer, so a large draw needs no copy of all its inputs,
// and large draws in chunks on the rasteriser's threads (each vertex is run
// on its own, so the result is the same).
struct ProgramJob {
    const D3d9VShader *program;
    const float (*constants)[4];
    uint32_t constantCount;
    const InputBinding *bindings;
    uint32_t bindingCount;
    uint64_t first;  // stream index of vertex 0
    uint32_t count;
    D3d9RasterVertex *out;
};

void RunProgramRange(const ProgramJob &job, uint32_t begin, uint32_t end) {
    constexpr uint32_t BATCH = 64;
    float inputs[BATCH][D3D9_VS_INPUTS][4];
    for (uint32_t start = begin; start < end; start += BATCH) {
        const uint32_t n = std::min(BATCH, end - start);
        for (uint32_t v = 0; v < n; ++v) {
            for (uint32_t r = 0; r < D3D9_VS_INPUTS; ++r) {
                inputs[v][r][0] = inputs[v][r][1] = inputs[v][r][2] = 0.0f;
                inputs[v][r][3] = 1.0f;
            }
            const uint64_t index = job.first + start + v;
            for (uint32_t b = 0; b < job.bindingCount; ++b) {
                const InputBinding &binding = job.bindings[b];
                DeclDecode(binding.type, binding.data + index * binding.stride, inputs[v][binding.slot]);
            }
        }
        D3d9VShaderRunBatch(*job.program, job.constants, job.constantCount, inputs, n, job.out + start);
        // vs_1_1 colour and fog outputs are clamped to 0..1 per vertex,
        // before interpolation (NaN reads as 0).
        auto saturate = [](float &value) { value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; };
        for (uint32_t v = 0; v < n; ++v) {
            D3d9RasterVertex &vertex = job.out[start + v];
            for (int c = 0; c < 4; ++c) {
                saturate(vertex.v.diffuse[c]);
                saturate(vertex.v.specular[c]);
            }
            saturate(vertex.v.fog);
        }
    }
}

constexpr uint32_t PROGRAM_CHUNK_MIN = 512;  // least vertices a program chunk is given

void RunProgramParallel(const ProgramJob &job) {
    uint32_t chunks = job.count / PROGRAM_CHUNK_MIN;
    if (chunks >= 2)
        chunks = std::min(chunks, D3d9RasterGetThreadCount());
    if (chunks < 2) {
        RunProgramRange(job, 0, job.count);
        return;
    }
    struct Split {
        const ProgramJob *job;
        uint32_t chunks;
    } split{&job, chunks};
    D3d9RasterParallelFor(
        chunks,
        [](void *user, uint32_t c) {
            const Split &sp = *static_cast<const Split *>(user);
            const uint32_t count = sp.job->count;
            RunProgramRange(*sp.job, static_cast<uint32_t>(static_cast<uint64_t>(count) * c / sp.chunks),
                            static_cast<uint32_t>(static_cast<uint64_t>(count) * (c + 1) / sp.chunks));
        },
        &split);
}

// --- Queued draws -------------------------------------------------------------

// Cascades of queued draws: each stays as it is until its draw is written,
// then goes back to the free list (cascades point into themselves, so they
// are kept, not copied).
std::mutex s_cascadeLock;
std::vector<std::unique_ptr<D3d9Cascade>> s_freeCascades;

D3d9Cascade *TakeCascade() {
    std::lock_guard<std::mutex> guard(s_cascadeLock);
    if (s_freeCascades.empty())
        return new D3d9Cascade;
    D3d9Cascade *cascade = s_freeCascades.back().release();
    s_freeCascades.pop_back();
    return cascade;
}

void GiveBackCascade(void *user) {
    std::lock_guard<std::mutex> guard(s_cascadeLock);
    s_freeCascades.emplace_back(static_cast<D3d9Cascade *>(user));
}

// Pixel stages of queued draws, kept as the cascades are.
std::vector<std::unique_ptr<D3d9PStage>> s_freePStages;

D3d9PStage *TakePStage() {
    std::lock_guard<std::mutex> guard(s_cascadeLock);
    if (s_freePStages.empty())
        return new D3d9PStage;
    D3d9PStage *stage = s_freePStages.back().release();
    s_freePStages.pop_back();
    return stage;
}

void GiveBackPStage(void *user) {
    std::lock_guard<std::mutex> guard(s_cascadeLock);
    s_freePStages.emplace_back(static_cast<D3d9PStage *>(user));
}

// Triangles of a long list queued as one part.
constexpr uint32_t DRAW_PART_TRIANGLES = 1024;

// The parts of a long draw queued apart, which share its pixel stage: the
// stage goes back when the last part is written.
struct DrawParts {
    DrawParts(void (*giveBack)(void *), void *user, uint32_t count) : giveBack(giveBack), user(user), left(count) {}
    void (*giveBack)(void *);
    void *user;
    std::atomic<uint32_t> left;
};

void DrawPartWritten(void *user) {
    DrawParts *parts = static_cast<DrawParts *>(user);
    if (parts->left.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    parts->giveBack(parts->user);
    delete parts;
}

// The targets of the draws queued last; a flush may have written them since.
std::atomic<const D3d9SurfaceStore *> s_queuedColor{nullptr}, s_queuedDepth{nullptr};

// The depth-stencil store of a target; false when it does not cover the
// colour store (Direct3D requires it to) or is of a format the rasteriser
// lacks.
bool SetDepthTarget(const D3d9SurfaceStore &color, D3d9SurfaceStore *depth, D3d9RasterTarget *target) {
    if (depth->width < color.width || depth->height < color.height)
        return false;
    if (depth->format == D3DFMT_D24S8)
        target->depthFormat = D3D9_RASTER_DEPTH_D24S8;
    else if (depth->format == D3DFMT_D16)
        target->depthFormat = D3D9_RASTER_DEPTH_D16;
    else
        return false;
    target->depth = depth->bits.data();
    target->depthPitch = static_cast<int32_t>(depth->pitch);
    return true;
}

} // namespace

bool D3d9DrawClear(D3d9SurfaceStore *color, D3d9SurfaceStore *depth, const RECT &rect, bool clearColor,
                   D3DCOLOR argb, bool clearZ, float z, bool clearStencil, DWORD stencil) {
    if (color->format != D3DFMT_A8R8G8B8 && color->format != D3DFMT_X8R8G8B8)
        return false;
    // The target as draws into these stores see it, so that the clear joins
    // their queue.
    D3d9RasterTarget target{};
    target.width = color->width;
    target.height = color->height;
    const D3d9FormatInfo *colorInfo = D3d9FormatFind(color->format);
    target.colorNoAlpha = !colorInfo || !colorInfo->hasAlpha;
    target.color = reinterpret_cast<uint32_t *>(color->bits.data());
    target.colorPitch = static_cast<int32_t>(color->pitch);
    if (depth && !SetDepthTarget(*color, depth, &target))
        return false;
    D3d9RasterClear clear{};
    clear.x0 = rect.left;
    clear.y0 = rect.top;
    clear.x1 = rect.right;
    clear.y1 = rect.bottom;
    clear.color = clearColor;
    if (clearColor && !D3d9FormatWriteArgb(color->format, &clear.colorWord, 4, 1, 1, &argb, 1))
        return false;
    clear.depth = depth && D3d9RasterDepthClearWords(target.depthFormat, clearZ, z, clearStencil, stencil,
                                                     &clear.depthKeep, &clear.depthSet);
    if (!clear.color && !clear.depth)
        return true;
    D3d9RasterQueueClear(target, clear);
    s_queuedColor.store(color, std::memory_order_release);
    s_queuedDepth.store(depth, std::memory_order_release);
    if (clear.color)
        D3d9SurfaceStoreChanged(color);
    if (clear.depth)
        D3d9SurfaceStoreChanged(depth);
    return true;
}

void D3d9DrawFlushTarget(const D3d9SurfaceStore *store) {
    if (store && (store == s_queuedColor.load(std::memory_order_acquire) ||
                  store == s_queuedDepth.load(std::memory_order_acquire)))
        D3d9RasterFlush();
}

bool D3d9DeclarationFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9> *elements) {
    elements->clear();
    if (D3d9FfVertexSize(fvf) == 0)
        return false;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index) {
        elements->push_back(D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = static_cast<WORD>(offset + DeclTypeSize(type));
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    uint32_t betas = 0;
    if (position == D3DFVF_XYZRHW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
    } else if (position == D3DFVF_XYZW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
    } else {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        if (position != D3DFVF_XYZ)
            betas = (position - D3DFVF_XYZRHW) / 2;
    }
    if (betas) {
        const bool lastIndex = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        const uint32_t weights = lastIndex ? betas - 1 : betas;
        if (weights)
            add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (lastIndex)
            add((fvf & D3DFVF_LASTBETA_D3DCOLOR) ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_UBYTE4,
                D3DDECLUSAGE_BLENDINDICES, 0);
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    static const BYTE TYPES[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    for (uint32_t t = 0; t < sets; ++t)
        add(TYPES[(fvf >> (16 + 2 * t)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(t));
    elements->push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    return true;
}

HRESULT D3d9DrawDispatch(D3d9Device *device, const D3d9DrawCall &call) {
    const D3d9DeviceState &s = device->State();
    const bool programPath = s.vertexShader != nullptr;
    const D3d9VShader *program = nullptr;
    // The elements the vertices are read through (program, or fixed function
    // from a declaration); the flexible format of the fixed-function stage.
    const D3DVERTEXELEMENT9 *elements = nullptr;
    uint32_t elementCount = 0;
    std::vector<D3DVERTEXELEMENT9> derived;
    uint32_t fvf = 0;
    bool pretransformed = false;
    bool repacked = false;
    Repack repack{};
    const D3d9VertexDeclaration *declaration = s.declaration ? D3d9VertexDeclarationFrom(s.declaration) : nullptr;
    if (s.declaration && !declaration)
        return D3DERR_INVALIDCALL;
    if (declaration) {
        elements = declaration->Elements();
        elementCount = declaration->ElementCount();
    }
    if (programPath) {
        const D3d9VertexShader *shader = D3d9VertexShaderFrom(s.vertexShader);
        if (!shader)
            return D3DERR_INVALIDCALL;
        program = &shader->m_program;
        if (!declaration) {
            if (!D3d9DeclarationFromFvf(s.fvf, &derived))
                return D3DERR_INVALIDCALL;
            elements = derived.data();
            elementCount = static_cast<uint32_t>(derived.size()) - 1;
        }
    } else if (declaration) {
        if (!MakeRepack(elements, elementCount, &repack))
            return D3DERR_INVALIDCALL;
        repacked = true;
        fvf = repack.fvf;
        pretransformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    } else {
        if (s.fvf == 0)
            return D3DERR_INVALIDCALL;
        fvf = s.fvf;
        pretransformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    }

    const uint32_t streamCount = D3d9PrimitiveVertexCount(call.type, call.primitiveCount);
    if (streamCount == 0)
        return D3D_OK;

    // The vertices to process: [first, first + count) of the streams.
    int64_t first;
    uint64_t count;
    const uint16_t *indices = nullptr;
    int64_t indexOffset = 0;
    if (call.indexed) {
        if (call.userIndices) {
            if (call.userIndexFormat != D3DFMT_INDEX16)
                return D3DERR_INVALIDCALL;
            indices = static_cast<const uint16_t *>(call.userIndices);
        } else {
            uint32_t size = 0;
            const uint8_t *bytes = s.indices ? D3d9IndexBufferGetData(s.indices, &size) : nullptr;
            if (!bytes || (static_cast<uint64_t>(call.startIndex) + streamCount) * 2 > size)
                return D3DERR_INVALIDCALL;
            indices = reinterpret_cast<const uint16_t *>(bytes) + call.startIndex;
        }
        first = static_cast<int64_t>(call.baseVertexIndex) + call.minVertexIndex;
        count = call.numVertices;
        // Index i names processed vertex i - minVertexIndex; primitives that
        // reach outside the processed range are skipped by the rasteriser.
        indexOffset = -static_cast<int64_t>(call.minVertexIndex);
    } else {
        first = call.startVertex;
        count = streamCount;
    }
    if (first < 0) {
        if (static_cast<uint64_t>(-first) >= count)
            return D3D_OK;
        count -= static_cast<uint64_t>(-first);
        indexOffset += first;
        first = 0;
    }

    // Where each input comes from, and how many vertices every source holds
    // (UINT64_MAX: the caller's memory, whose size is not known).
    uint64_t available = UINT64_MAX;
    VertexSource src{};
    std::vector<InputBinding> bindings;
    if (programPath) {
        for (UINT e = 0; e < elementCount; ++e) {
            const D3DVERTEXELEMENT9 &el = elements[e];
            if (el.Stream >= D3D9_MAX_STREAMS || DeclTypeSize(el.Type) == 0)
                continue;
            uint32_t reg = D3D9_VS_INPUTS;
            for (uint32_t r = 0; r < D3D9_VS_INPUTS; ++r) {
                const D3d9VsDecl &d = program->m_inputs[r];
                if (d.declared && d.usage == el.Usage && d.usageIndex == el.UsageIndex) {
                    reg = r;
                    break;
                }
            }
            if (reg == D3D9_VS_INPUTS)
                continue; // the program does not read it
            InputBinding b;
            if (FAILED(BindElement(s, call, el, reg, &b, &available)))
                return D3DERR_INVALIDCALL;
            bindings.push_back(b);
        }
    } else if (repacked) {
        for (const RepackField &field : repack.fields) {
            InputBinding b;
            if (FAILED(BindElement(s, call, elements[field.element], 0, &b, &available)))
                return D3DERR_INVALIDCALL;
            bindings.push_back(b);
        }
    } else {
        if (!GetVertexSource(s, call, &src) || src.stride < D3d9FfVertexSize(fvf) || D3d9FfVertexSize(fvf) == 0)
            return D3DERR_INVALIDCALL;
        available = src.available;
    }
    // Never read outside a buffer: trim the range to what the streams hold.
    if (available != UINT64_MAX) {
        if (static_cast<uint64_t>(first) >= available)
            return D3D_OK;
        if (count > available - static_cast<uint64_t>(first))
            count = available - static_cast<uint64_t>(first);
    }
    // An offset below -65535 leaves every 16-bit index before the first
    // processed vertex: nothing to draw.
    if (count == 0 || count > UINT32_MAX || indexOffset < -65535)
        return D3D_OK;

    // Targets.
    D3d9SurfaceStore *color = D3d9SurfaceGetStore(s.renderTarget);
    if (!color)
        return D3DERR_INVALIDCALL;
    D3d9SurfaceStore *depth = s.depthStencil ? D3d9SurfaceGetStore(s.depthStencil) : nullptr;
    D3d9RasterTarget target{};
    target.width = color->width;
    target.height = color->height;
    // Targets that keep no alpha blend as if their alpha were one.
    const D3d9FormatInfo *colorInfo = D3d9FormatFind(color->format);
    target.colorNoAlpha = !colorInfo || !colorInfo->hasAlpha;
    const bool direct = color->format == D3DFMT_A8R8G8B8 || color->format == D3DFMT_X8R8G8B8;
    // Draws into these 32-bit targets are queued. A draw into other targets
    // writes the queued ones first, before it reads any texture: one of them
    // may be a queued draw's target.
    if (!direct || color != s_queuedColor.load(std::memory_order_acquire) ||
        depth != s_queuedDepth.load(std::memory_order_acquire))
        D3d9RasterFlush();
    std::vector<uint32_t> converted;
    if (direct) {
        target.color = reinterpret_cast<uint32_t *>(color->bits.data());
        target.colorPitch = static_cast<int32_t>(color->pitch);
    } else {
        const uint32_t *argb = D3d9SurfaceStoreArgb(color);
        if (!argb)
            return D3DERR_INVALIDCALL;
        converted.assign(argb, argb + static_cast<size_t>(color->width) * color->height);
        target.color = converted.data();
        target.colorPitch = static_cast<int32_t>(color->width * 4);
    }
    if (depth && !SetDepthTarget(*color, depth, &target))
        return D3DERR_INVALIDCALL;

    // Pixel stage: the pixel program when one is bound, else the texture
    // cascade. A queued draw's stage lives until the draw is written. It
    // comes first, since it says which varyings the vertex stage writes.
    IDirect3DBaseTexture9 *textures[D3D9_CASCADE_STAGES];
    for (uint32_t i = 0; i < D3D9_CASCADE_STAGES; ++i)
        textures[i] = s.textures[i];
    D3d9RasterState raster;
    BuildRasterState(s, &raster);
    BuildClipPlanes(*device, programPath, pretransformed, &raster);
    void *pixelUser;
    void (*giveBack)(void *);
    if (s.pixelShader) {
        const D3d9PixelShader *pixelShader = D3d9PixelShaderFrom(s.pixelShader);
        if (!pixelShader)
            return D3DERR_INVALIDCALL;
        std::unique_ptr<D3d9PStage> stage(TakePStage());
        D3d9PStageSetup(stage.get(), pixelShader->m_program, device->PsConstantsF(), s.stageStates, s.samplerStates,
                        textures);
        // The diffuse colour too: the rasteriser's eight-wide path sets it up
        // for every triangle it takes.
        raster.varyingMask = D3d9PStageVaryingMask(*stage) | D3D9_RASTER_VARY_DIFFUSE;
        raster.shade = D3d9PShadeQuad;
        raster.shadeUser = stage.get();
        D3d9PStageFastShade(*stage, &raster.fast);
        pixelUser = stage.release();
        giveBack = GiveBackPStage;
    } else {
        std::unique_ptr<D3d9Cascade> cascade(TakeCascade());
        D3d9CascadeSetup(cascade.get(), s.stageStates, s.samplerStates, textures,
                         s.renderStates[D3DRS_TEXTUREFACTOR], s.renderStates[D3DRS_SPECULARENABLE]);
        raster.varyingMask = D3d9CascadeVaryingMask(*cascade);
        raster.shade = D3d9CascadeShadeQuad;
        raster.shadeUser = cascade.get();
        D3d9CascadeFastShade(*cascade, &raster.fast);
        pixelUser = cascade.release();
        giveBack = GiveBackCascade;
    }

    // What the rasteriser reads of each vertex: the stage's varyings, the
    // diffuse colour (the default colouring's) and the fog factor under fog.
    const uint32_t varyings = raster.varyingMask | D3D9_RASTER_VARY_DIFFUSE |
                              (raster.fogEnable ? static_cast<uint32_t>(D3D9_RASTER_VARY_FOG) : 0u);

    // Vertex stage: vertices [begin, begin + n) of the range into out.
    // The vertex programs write every field of every vertex, the
    // fixed-function stage the fields the pixel stage reads (the others keep
    // an earlier draw's values, which nothing reads).
    D3d9FfPipeline pipe;
    const uint8_t *data = nullptr;
    uint32_t stride = 0;
    std::vector<uint8_t> packed;
    if (!programPath) {
        D3d9FfState ffState;
        BuildFfState(*device, &ffState);
        D3d9FfPipelineBuild(ffState, &pipe);
        if (repacked) {
            packed.resize(static_cast<size_t>(count) * repack.size);
            for (uint64_t v = 0; v < count; ++v)
                RepackVertex(repack, bindings.data(), static_cast<uint64_t>(first) + v,
                             packed.data() + v * repack.size);
            data = packed.data();
            stride = repack.size;
        } else {
            data = src.data + static_cast<uint64_t>(first) * src.stride;
            stride = src.stride;
        }
    }
    auto processVertices = [&](uint64_t begin, uint32_t n, D3d9RasterVertex *out) {
        if (programPath) {
            const ProgramJob job{program, device->VsConstantsF(), device->VsConstantCount(), bindings.data(),
                                 static_cast<uint32_t>(bindings.size()), static_cast<uint64_t>(first) + begin, n,
                                 out};
            RunProgramParallel(job);
            return true;
        }
        return FfProcessParallel(pipe, fvf, data + begin * stride, stride, n, out, varyings);
    };
    // The array is kept between draws: a fresh one for a large draw costs
    // page faults and zeroing on the drawing thread, before any worker can
    // start.
    thread_local std::vector<D3d9RasterVertex> vertexScratch;

    // On one thread a long list of triangles goes to the queue in parts,
    // each part's vertices processed just before the rasteriser sets its
    // triangles up: a whole draw's processed vertices (180 bytes each)
    // would leave the cache between the two stages. (On more threads both
    // stages already split the draw over the workers' caches, and each part
    // would add two hand-offs to them.) The triangles are queued in their
    // order, so the pixels are those of one draw.
    const uint64_t partTriangles = DRAW_PART_TRIANGLES;
    const uint64_t listTriangles = std::min<uint64_t>(call.primitiveCount, count / 3);
    if (direct && !indices && call.type == D3DPT_TRIANGLELIST && listTriangles > partTriangles &&
        D3d9RasterGetThreadCount() == 1) {
        if (vertexScratch.size() < 3 * partTriangles)
            vertexScratch.resize(static_cast<size_t>(3 * partTriangles));
        const uint32_t partCount = static_cast<uint32_t>((listTriangles + partTriangles - 1) / partTriangles);
        DrawParts *parts = new DrawParts(giveBack, pixelUser, partCount);
        HRESULT result = D3D_OK;
        for (uint32_t i = 0; i < partCount; ++i) {
            const uint64_t begin = i * partTriangles;
            const uint32_t triangles = static_cast<uint32_t>(std::min(partTriangles, listTriangles - begin));
            if (result != D3D_OK || !processVertices(3 * begin, 3 * triangles, vertexScratch.data())) {
                result = D3DERR_INVALIDCALL;
                DrawPartWritten(parts);
                continue;
            }
            D3d9RasterQueue(raster, target, D3DPT_TRIANGLELIST, triangles, pretransformed, vertexScratch.data(),
                            3 * triangles, nullptr, 0, DrawPartWritten, parts);
        }
        s_queuedColor.store(color, std::memory_order_release);
        s_queuedDepth.store(depth, std::memory_order_release);
        D3d9SurfaceStoreChanged(color);
        if (depth)
            D3d9SurfaceStoreChanged(depth);
        return result;
    }

    if (vertexScratch.size() < count)
        vertexScratch.resize(static_cast<size_t>(count));
    D3d9RasterVertex *const vertices = vertexScratch.data();
    if (!processVertices(0, static_cast<uint32_t>(count), vertices)) {
        giveBack(pixelUser);
        return D3DERR_INVALIDCALL;
    }

    if (direct) {
        D3d9RasterQueue(raster, target, call.type, call.primitiveCount, pretransformed, vertices,
                        static_cast<uint32_t>(count), indices, static_cast<int32_t>(indexOffset), giveBack, pixelUser);
        s_queuedColor.store(color, std::memory_order_release);
        s_queuedDepth.store(depth, std::memory_order_release);
    } else {
        D3d9RasterDraw(raster, target, call.type, call.primitiveCount, pretransformed, vertices,
                       static_cast<uint32_t>(count), indices, static_cast<int32_t>(indexOffset), nullptr);
        giveBack(pixelUser);
    }

    if (direct)
        D3d9SurfaceStoreChanged(color);
    else
        D3d9SurfaceStoreWriteArgb(color, 0, 0, color->width, color->height, converted.data(), color->width);
    if (depth)
        D3d9SurfaceStoreChanged(depth);
    return D3D_OK;
}
