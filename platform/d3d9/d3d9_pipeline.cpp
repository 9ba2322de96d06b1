// The draw pipeline: gathers a draw's vertices from the device's streams (or
// the caller's memory), runs the fixed-function vertex stage (flexible
// formats) or the vertex program (inputs decoded from the declaration), and
// rasterises into the bound render target and depth-stencil surface, shading
// through the texture cascade. Vertex ranges are trimmed to what the buffers
// hold, so no draw reads past a buffer.
//
// Targets that are not 32-bit ARGB are drawn through an ARGB copy that is
// stored back in the target's format afterwards.
#include "platform/d3d9/d3d9_pipeline.h"

#include "platform/d3d9/d3d9_cascade.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_ffvertex.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_resource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    r->fogEnable = false; // fog is not drawn yet
    r->fogColor = rs[D3DRS_FOGCOLOR];
    r->scissorEnable = rs[D3DRS_SCISSORTESTENABLE] != 0;
    r->scissorLeft = s.scissor.left;
    r->scissorTop = s.scissor.top;
    r->scissorRight = s.scissor.right;
    r->scissorBottom = s.scissor.bottom;
    r->clipPlaneMask = 0; // user clip planes are not applied yet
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

// One declaration element bound to the program input it feeds.
struct InputBinding {
    uint32_t reg;
    uint32_t type;
    const uint8_t *data; // vertex 0 of the element
    uint32_t stride;
};

} // namespace

HRESULT D3d9DrawDispatch(D3d9Device *device, const D3d9DrawCall &call) {
    const D3d9DeviceState &s = device->State();
    const bool programPath = s.vertexShader != nullptr;
    const D3d9VShader *program = nullptr;
    const D3d9VertexDeclaration *declaration = nullptr;
    uint32_t fvf = 0;
    bool pretransformed = false;
    if (programPath) {
        const D3d9VertexShader *shader = D3d9VertexShaderFrom(s.vertexShader);
        if (!shader)
            return D3DERR_INVALIDCALL;
        program = &shader->m_program;
        // A program fed from a flexible format needs the format turned into a
        // declaration, which this device does not do yet.
        declaration = s.declaration ? D3d9VertexDeclarationFrom(s.declaration) : nullptr;
        if (!declaration)
            return s.declaration ? D3DERR_INVALIDCALL : D3DERR_NOTAVAILABLE;
    } else {
        // Fixed function from a declaration is not done yet; say so instead
        // of drawing nothing.
        if (s.fvf == 0)
            return D3DERR_NOTAVAILABLE;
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
        for (UINT e = 0; e < declaration->ElementCount(); ++e) {
            const D3DVERTEXELEMENT9 &el = declaration->Elements()[e];
            const uint32_t size = DeclTypeSize(el.Type);
            if (el.Stream >= D3D9_MAX_STREAMS || size == 0)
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
            InputBinding b{reg, el.Type, nullptr, 0};
            if (el.Stream == 0 && call.userVertices) {
                b.data = static_cast<const uint8_t *>(call.userVertices) + el.Offset;
                b.stride = call.userStride;
            } else {
                const D3d9StreamSource &stream = s.streams[el.Stream];
                uint32_t bytes = 0;
                const uint8_t *data = stream.buffer ? D3d9VertexBufferGetData(stream.buffer, &bytes) : nullptr;
                if (!data)
                    return D3DERR_INVALIDCALL;
                const uint64_t start = static_cast<uint64_t>(stream.offset) + el.Offset;
                if (start + size > bytes) {
                    available = 0;
                } else if (stream.stride != 0) {
                    available = std::min<uint64_t>(available, (bytes - start - size) / stream.stride + 1);
                }
                b.data = data + start;
                b.stride = stream.stride;
            }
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
    const bool direct = color->format == D3DFMT_A8R8G8B8 || color->format == D3DFMT_X8R8G8B8;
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
    if (depth) {
        // Direct3D requires the depth surface to cover the render target.
        if (depth->width < color->width || depth->height < color->height)
            return D3DERR_INVALIDCALL;
        if (depth->format == D3DFMT_D24S8)
            target.depthFormat = D3D9_RASTER_DEPTH_D24S8;
        else if (depth->format == D3DFMT_D16)
            target.depthFormat = D3D9_RASTER_DEPTH_D16;
        else
            return D3DERR_INVALIDCALL;
        target.depth = depth->bits.data();
        target.depthPitch = static_cast<int32_t>(depth->pitch);
    }

    // Vertex stage.
    std::vector<D3d9RasterVertex> vertices(static_cast<size_t>(count));
    if (programPath) {
        std::vector<float[D3D9_VS_INPUTS][4]> inputs(static_cast<size_t>(count));
        for (size_t v = 0; v < inputs.size(); ++v) {
            for (uint32_t r = 0; r < D3D9_VS_INPUTS; ++r) {
                inputs[v][r][0] = inputs[v][r][1] = inputs[v][r][2] = 0.0f;
                inputs[v][r][3] = 1.0f;
            }
            const uint64_t index = static_cast<uint64_t>(first) + v;
            for (const InputBinding &b : bindings)
                DeclDecode(b.type, b.data + index * b.stride, inputs[v][b.reg]);
        }
        D3d9VShaderRunBatch(*program, device->VsConstantsF(), device->VsConstantCount(), inputs.data(),
                            static_cast<uint32_t>(count), vertices.data());
    } else {
        D3d9FfState ffState;
        BuildFfState(*device, &ffState);
        D3d9FfPipeline pipe;
        D3d9FfPipelineBuild(ffState, &pipe);
        if (!D3d9FfProcess(pipe, fvf, src.data + static_cast<uint64_t>(first) * src.stride, src.stride,
                           static_cast<uint32_t>(count), vertices.data()))
            return D3DERR_INVALIDCALL;
    }

    // Pixel stage.
    D3d9Cascade cascade;
    IDirect3DBaseTexture9 *textures[D3D9_CASCADE_STAGES];
    for (uint32_t i = 0; i < D3D9_CASCADE_STAGES; ++i)
        textures[i] = s.textures[i];
    D3d9CascadeSetup(&cascade, s.stageStates, s.samplerStates, textures, s.renderStates[D3DRS_TEXTUREFACTOR],
                     s.renderStates[D3DRS_SPECULARENABLE]);
    D3d9RasterState raster;
    BuildRasterState(s, &raster);
    raster.varyingMask = D3d9CascadeVaryingMask(cascade);
    raster.shade = D3d9CascadeShadeQuad;
    raster.shadeUser = &cascade;

    D3d9RasterDraw(raster, target, call.type, call.primitiveCount, pretransformed, vertices.data(),
                   static_cast<uint32_t>(count), indices, static_cast<int32_t>(indexOffset), nullptr);

    if (direct)
        D3d9SurfaceStoreChanged(color);
    else
        D3d9SurfaceStoreWriteArgb(color, 0, 0, color->width, color->height, converted.data(), color->width);
    if (depth)
        D3d9SurfaceStoreChanged(depth);
    return D3D_OK;
}
