// The software Direct3D 9 device: pipeline state, resource creation, copies,
// vertex declarations and programs, and the draw calls handed to the
// pipeline.

#include "platform/d3d9/d3d9_device.h"

#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/d3d9_object.h"
#include "platform/d3d9/d3d9_pipeline.h"
#include "platform/d3d9/d3d9_resource.h"

#include <algorithm>
#include <cstring>

namespace {

// Rows run left to right, so the ones sit at m[0][0], m[1][1], m[2][2] and m[3][3].
// SetDefaultState copies this into each transform slot.
const D3DMATRIX IDENTITY = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Replaces a held reference.
template <class T>
void Hold(T **slot, T *object) {
    // The new object gains its reference before the old one loses its own. Were the order
    // reversed, binding the object that is already bound could drop its last reference and leave
    // the slot pointing at freed memory. Either side may be null: a null object unbinds, and an
    // empty slot has nothing to release.
    if (object)
        object->AddRef();
    if (*slot)
        (*slot)->Release();
    *slot = object;
}

// Gives up a slot's reference and clears it. A second call on the same slot does nothing, so
// ReleaseState can run on slots that are already empty.
template <class T>
void Drop(T **slot) {
    if (*slot)
        (*slot)->Release();
    *slot = nullptr;
}

// Common tail of the getters. The caller receives its own reference and must release it. A null
// object is not an error here: the result is D3D_OK with a null pointer, which is how GetTexture
// or GetIndices reports an empty slot.
template <class T>
HRESULT Hand(T *object, T **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    if (object)
        object->AddRef();
    *out = object;
    return D3D_OK;
}

// Row-by-column product a * b. With Direct3D's row vectors, v * (a * b) equals (v * a) * b, so the
// transform in a takes effect first. The result is built in a local, which lets callers assign it
// back over one of the operands, as MultiplyTransform does.
D3DMATRIX Multiply(const D3DMATRIX &a, const D3DMATRIX &b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    }
    return r;
}

// The primitive types are consecutive values from point list to triangle fan, so one range test
// covers them; zero and anything above the fan are refused.
bool IsPrimitiveType(D3DPRIMITIVETYPE type) {
    return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN;
}

} // namespace

// --- Default state -----------------------------------------------------------------

void D3d9Device::SetDefaultState() {
    // Held references must go first. The stream loop further down overwrites whole entries with
    // null buffers, and a buffer still bound at that point would lose its pointer without being
    // released. m_present, m_backBuffer, m_autoDepth and m_creation must already hold their new
    // values, since the defaults are derived from them.
    ReleaseState();
    D3d9DeviceState &s = m_state;
    DWORD *rs = s.renderStates;
    // States not named below start at zero, which is FALSE for switches such as alpha blending,
    // alpha test, fog and stencil.
    memset(rs, 0, sizeof s.renderStates);
    // Depth testing starts on only when the swap chain brings its own depth surface; a program
    // that attaches one later must enable the test itself.
    rs[D3DRS_ZENABLE] = m_present.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Float states are stored as the bits of the float in a DWORD, not as a converted integer:
    // 1.0f is kept as 0x3F800000. Readers have to turn them back with D3d9StateFloat.
    rs[D3DRS_FOGSTART] = D3D9FloatToDword(0.0f);
    rs[D3DRS_FOGEND] = D3D9FloatToDword(1.0f);
    rs[D3DRS_FOGDENSITY] = D3D9FloatToDword(1.0f);
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    // With COLORVERTEX on, diffuse and specular come from the vertex colours while ambient and
    // emissive come from the material.
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = D3D9FloatToDword(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = D3D9FloatToDword(1.0f);
    rs[D3DRS_POINTSCALE_A] = D3D9FloatToDword(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_DEBUGMONITORTOKEN] = 0xFFFFFFFF;
    rs[D3DRS_POINTSIZE_MAX] = D3D9FloatToDword(64.0f);
    // One bit for each of red, green, blue and alpha, so 0xF writes the whole pixel.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = 3; // cubic
    rs[D3DRS_NORMALDEGREE] = 1;   // linear
    rs[D3DRS_MINTESSELLATIONLEVEL] = D3D9FloatToDword(1.0f);
    rs[D3DRS_MAXTESSELLATIONLEVEL] = D3D9FloatToDword(1.0f);
    rs[D3DRS_ADAPTIVETESS_Z] = D3D9FloatToDword(1.0f);
    rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_COLORWRITEENABLE1] = 0xF;
    rs[D3DRS_COLORWRITEENABLE2] = 0xF;
    rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

    memset(s.stageStates, 0, sizeof s.stageStates);
    // Only stage 0 starts active, multiplying texture and current colour and taking alpha from the
    // texture. Stage 1 is disabled, which ends the cascade there, so a program that wants a second
    // texture has to set that stage's COLOROP first.
    for (uint32_t stage = 0; stage < D3D9_STAGE_COUNT; ++stage) {
        DWORD *ts = s.stageStates[stage];
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set of its own number: stage 2 uses set 2 until
        // the program says otherwise.
        ts[D3DTSS_TEXCOORDINDEX] = stage;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        // The third argument counts only for operations with three inputs, and RESULTARG sends the
        // stage's output to the current register, from which the next stage's second argument
        // reads.
        ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    memset(s.samplerStates, 0, sizeof s.samplerStates);
    // Nearest-texel filtering with no mipmaps: with MIPFILTER at NONE, a texture's smaller levels
    // stay unused until the program asks for them.
    for (uint32_t sampler = 0; sampler < D3D9_SAMPLER_COUNT; ++sampler) {
        DWORD *ss = s.samplerStates[sampler];
        ss[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }

    s.view = IDENTITY;
    s.projection = IDENTITY;
    for (D3DMATRIX &m : s.texture)
        m = IDENTITY;
    for (D3DMATRIX &m : s.world)
        m = IDENTITY;
    // Viewport and scissor cover the back buffer, matching the render target bound a few lines
    // below. Depth spans the full range from 0 to 1.
    s.viewport = D3DVIEWPORT9{0, 0, m_present.BackBufferWidth, m_present.BackBufferHeight, 0.0f, 1.0f};
    s.scissor = RECT{0, 0, static_cast<LONG>(m_present.BackBufferWidth), static_cast<LONG>(m_present.BackBufferHeight)};
    memset(&s.material, 0, sizeof s.material);
    memset(s.clipPlanes, 0, sizeof s.clipPlanes);
    // With no vertex format and no declaration, DrawCheck refuses draws until the program sets one
    // of them.
    s.fvf = 0;
    // Frequency 1 is the only setting SetStreamSourceFreq accepts, so it stays at this value.
    for (D3d9StreamSource &stream : s.streams)
        stream = D3d9StreamSource{nullptr, 0, 0, 1};
    // A mixed device does not carry the software flag, so it starts with hardware processing and
    // switches through SetSoftwareVertexProcessing. This also decides which constant limit
    // SetVertexShaderConstantF applies.
    s.softwareVertexProcessing = (m_creation.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    // The state takes its own references beside those of the swap chain members. ReleaseState
    // therefore has to run before the swap chain's surfaces can go away. A null m_autoDepth leaves
    // the depth slot empty.
    Hold(&s.renderTarget, m_backBuffer);
    Hold(&s.depthStencil, m_autoDepth);

    // Clearing forgets the lights themselves as well as their enabled flags, so GetLight fails for
    // each index until it is set again.
    m_lights.clear();
    // The vector keeps its size and only the values are reset; pointers obtained from VsConstantsF
    // remain usable.
    std::fill(m_vsConstF.begin(), m_vsConstF.end(), 0.0f);
    memset(m_psConstF, 0, sizeof(m_psConstF));
    memset(m_vsConstI, 0, sizeof m_vsConstI);
    memset(m_vsConstB, 0, sizeof m_vsConstB);
}

// Drops each object reference the state holds and leaves the slots null, while plain values such
// as render states, matrices and stream strides stay as they were. An object the program no longer
// holds is destroyed here if the binding was its last reference.
void D3d9Device::ReleaseState() {
    D3d9DeviceState &s = m_state;
    for (IDirect3DBaseTexture9 *&texture : s.textures)
        Drop(&texture);
    for (D3d9StreamSource &stream : s.streams)
        Drop(&stream.buffer);
    Drop(&s.declaration);
    Drop(&s.indices);
    Drop(&s.vertexShader);
    Drop(&s.pixelShader);
    Drop(&s.renderTarget);
    Drop(&s.depthStencil);
}

// --- Resources -----------------------------------------------------------------------

// Checks common to resource creation: injected faults, and the budget of
// the controls handed to the resource registry.
HRESULT D3d9Device::CreateCheck(const char *call, D3DPOOL pool) const {
    // The fault code is read only when the control reports one, so it needs no initial value. The
    // call name picks the fault and must match the public method's name.
    HRESULT fault;
    if (D3d9ControlFaultTake(call, &fault))
        return fault;
    // The budget is passed on again at each creation, so a change made through the controls takes
    // effect with the next resource and needs no new device.
    D3d9ResourceSetVideoMemoryBudget(this, D3d9ControlGetVideoMemoryBudget());
    return D3D_OK;
}

// The pattern shared by the creation methods: refuse a missing output pointer or a shared handle,
// clear the output so that a later failure leaves null, run CreateCheck, and only then let the
// resource layer validate the sizes and formats and build the object.
HRESULT D3d9Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9 **texture, HANDLE *sharedHandle) {
    if (!texture || sharedHandle)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    HRESULT hr = CreateCheck("CreateTexture", pool);
    return FAILED(hr) ? hr : D3d9CreateTexture(this, width, height, levels, usage, format, pool, texture);
}

// Volume textures are not offered. The output is cleared anyway, so a caller that ignores the
// result does not go on with a stale pointer.
HRESULT D3d9Device::CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                        IDirect3DVolumeTexture9 **volumeTexture, HANDLE *) {
    if (volumeTexture)
        *volumeTexture = nullptr;
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9 **cubeTexture, HANDLE *sharedHandle) {
    if (!cubeTexture || sharedHandle)
        return D3DERR_INVALIDCALL;
    *cubeTexture = nullptr;
    HRESULT hr = CreateCheck("CreateCubeTexture", pool);
    return FAILED(hr) ? hr : D3d9CreateCubeTexture(this, edgeLength, levels, usage, format, pool, cubeTexture);
}

HRESULT D3d9Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9 **vertexBuffer, HANDLE *sharedHandle) {
    if (!vertexBuffer || sharedHandle)
        return D3DERR_INVALIDCALL;
    *vertexBuffer = nullptr;
    HRESULT hr = CreateCheck("CreateVertexBuffer", pool);
    return FAILED(hr) ? hr : D3d9CreateVertexBuffer(this, length, usage, fvf, pool, vertexBuffer);
}

HRESULT D3d9Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9 **indexBuffer, HANDLE *sharedHandle) {
    if (!indexBuffer || sharedHandle)
        return D3DERR_INVALIDCALL;
    *indexBuffer = nullptr;
    HRESULT hr = CreateCheck("CreateIndexBuffer", pool);
    return FAILED(hr) ? hr : D3d9CreateIndexBuffer(this, length, usage, format, pool, indexBuffer);
}

// A render target has no pool argument: it belongs to the default pool, so it must be released
// before Reset can succeed. The same holds for depth-stencil surfaces.
HRESULT D3d9Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9 **surface,
                                       HANDLE *sharedHandle) {
    if (!surface || sharedHandle)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    HRESULT hr = CreateCheck("CreateRenderTarget", D3DPOOL_DEFAULT);
    return FAILED(hr) ? hr
                      : D3d9CreateRenderTarget(this, width, height, format, multiSample, multisampleQuality, lockable,
                                               surface);
}

HRESULT D3d9Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                              BOOL discard, IDirect3DSurface9 **surface, HANDLE *sharedHandle) {
    if (!surface || sharedHandle)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    HRESULT hr = CreateCheck("CreateDepthStencilSurface", D3DPOOL_DEFAULT);
    return FAILED(hr) ? hr
                      : D3d9CreateDepthStencilSurface(this, width, height, format, multiSample, multisampleQuality,
                                                      discard, surface);
}

HRESULT D3d9Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9 **surface, HANDLE *sharedHandle) {
    if (!surface || sharedHandle)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    HRESULT hr = CreateCheck("CreateOffscreenPlainSurface", pool);
    return FAILED(hr) ? hr : D3d9CreateOffscreenPlainSurface(this, width, height, format, pool, surface);
}

HRESULT D3d9Device::UpdateSurface(IDirect3DSurface9 *, const RECT *, IDirect3DSurface9 *, const POINT *) {
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::UpdateTexture(IDirect3DBaseTexture9 *sourceTexture, IDirect3DBaseTexture9 *destinationTexture) {
    if (!sourceTexture || !destinationTexture)
        return D3DERR_INVALIDCALL;
    // The arguments are checked before a fault is taken, so a call with a null texture fails on
    // its own account and leaves the injected fault for the next valid call.
    HRESULT fault;
    if (D3d9ControlFaultTake("UpdateTexture", &fault))
        return fault;
    return D3d9UpdateTexture(sourceTexture, destinationTexture);
}

HRESULT D3d9Device::GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *destSurface) {
    if (!renderTarget || !destSurface)
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("GetRenderTargetData", &fault))
        return fault;
    // Reading back needs real pixels, so a lost device reports the loss here. StretchRect and Draw
    // instead succeed without doing anything.
    if (m_lost)
        return D3DERR_DEVICELOST;
    return D3d9GetRenderTargetData(renderTarget, destSurface);
}

HRESULT D3d9Device::GetFrontBufferData(UINT, IDirect3DSurface9 *) {
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::StretchRect(IDirect3DSurface9 *sourceSurface, const RECT *sourceRect,
                                IDirect3DSurface9 *destSurface, const RECT *destRect, D3DTEXTUREFILTERTYPE filter) {
    if (!sourceSurface || !destSurface)
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("StretchRect", &fault))
        return fault;
    // A copy on a lost device is dropped silently, so a program can finish its frame and learn of
    // the loss from Present.
    if (m_lost)
        return D3D_OK;
    return D3d9StretchRect(sourceSurface, sourceRect, destSurface, destRect, filter);
}

// --- Targets -------------------------------------------------------------------------

HRESULT D3d9Device::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9 *renderTarget) {
    // A null target is refused: a colour target can be replaced but not removed, unlike the depth
    // surface.
    if (renderTargetIndex >= m_caps.NumSimultaneousRTs || !renderTarget)
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("SetRenderTarget", &fault))
        return fault;
    D3DSURFACE_DESC desc;
    // The tests run left to right and stop at the first failure, so desc is read only after
    // GetDesc has filled it. The back buffer is accepted whatever its usage flags say; other
    // surfaces must have been created as render targets.
    if (!D3d9SurfaceGetStore(renderTarget) || FAILED(renderTarget->GetDesc(&desc)) ||
        (renderTarget != m_backBuffer && !(desc.Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    Hold(&m_state.renderTarget, renderTarget);
    // A new target gets a viewport and scissor rectangle covering it.
    m_state.viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    // This overwrites whatever the program had set, so a custom viewport or scissor must be set
    // after the target. Going from a 1024x768 target to a 256x256 texture, for example, shrinks
    // both to 256x256.
    m_state.scissor = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    return D3D_OK;
}

HRESULT D3d9Device::GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9 **renderTarget) {
    // The output is cleared before the index is checked, so the failing paths below leave null in
    // it.
    if (!renderTarget)
        return D3DERR_INVALIDCALL;
    *renderTarget = nullptr;
    if (renderTargetIndex >= m_caps.NumSimultaneousRTs)
        return D3DERR_INVALIDCALL;
    if (!m_state.renderTarget)
        return D3DERR_NOTFOUND;
    return Hand(m_state.renderTarget, renderTarget);
}

// Null is valid and detaches the depth surface. A surface that is given must belong to this
// implementation and have a depth format. Its size is not compared with the render target's, and
// the viewport is left alone.
HRESULT D3d9Device::SetDepthStencilSurface(IDirect3DSurface9 *newZStencil) {
    if (newZStencil) {
        D3DSURFACE_DESC desc;
        if (!D3d9SurfaceGetStore(newZStencil) || FAILED(newZStencil->GetDesc(&desc)) ||
            !D3d9IsDepthFormat(desc.Format))
            return D3DERR_INVALIDCALL;
    }
    Hold(&m_state.depthStencil, newZStencil);
    return D3D_OK;
}

HRESULT D3d9Device::GetDepthStencilSurface(IDirect3DSurface9 **zStencilSurface) {
    if (!zStencilSurface)
        return D3DERR_INVALIDCALL;
    *zStencilSurface = nullptr;
    // An empty slot is reported as not found, not as success with null; programs use this to tell
    // that no depth surface is attached.
    if (!m_state.depthStencil)
        return D3DERR_NOTFOUND;
    return Hand(m_state.depthStencil, zStencilSurface);
}

// --- Transforms, viewport, material, lights, clip planes ---------------------------

static D3DMATRIX *TransformSlot(D3d9DeviceState *s, D3DTRANSFORMSTATETYPE state) {
    if (state == D3DTS_VIEW)
        return &s->view;
    if (state == D3DTS_PROJECTION)
        return &s->projection;
    // The eight texture transforms are consecutive: D3DTS_TEXTURE2 gives texture[2].
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        return &s->texture[state - D3DTS_TEXTURE0];
    // World matrices start at D3DTS_WORLD, which is matrix 0, and run for 256 entries:
    // D3DTS_WORLDMATRIX(3) is D3DTS_WORLD + 3 and gives world[3]. Numbers past the last entry fall
    // through to null.
    if (state >= D3DTS_WORLD && state < D3DTS_WORLD + D3D9_MAX_WORLD_MATRICES)
        return &s->world[state - D3DTS_WORLD];
    return nullptr;
}

HRESULT D3d9Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    D3DMATRIX *slot = TransformSlot(&m_state, state);
    if (!slot || !matrix)
        return D3DERR_INVALIDCALL;
    *slot = *matrix;
    return D3D_OK;
}

HRESULT D3d9Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) {
    D3DMATRIX *slot = TransformSlot(&m_state, state);
    if (!slot || !matrix)
        return D3DERR_INVALIDCALL;
    *matrix = *slot;
    return D3D_OK;
}

// Puts the given matrix on the left of the current one, so it applies to vertices before the
// transform already set. This suits hierarchies: with the parent in the slot, multiplying by a
// child's local matrix gives child-to-world. The previous value is not kept, so callers save it
// with GetTransform.
HRESULT D3d9Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    D3DMATRIX *slot = TransformSlot(&m_state, state);
    if (!slot || !matrix)
        return D3DERR_INVALIDCALL;
    *slot = Multiply(*matrix, *slot);
    return D3D_OK;
}

HRESULT D3d9Device::SetViewport(const D3DVIEWPORT9 *viewport) {
    if (!viewport)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    if (m_state.renderTarget && SUCCEEDED(m_state.renderTarget->GetDesc(&desc))) {
        // The corner is tested before the size so that the subtractions cannot wrap below zero. On
        // a target 640 wide, X = 600 allows a width of up to 40; X = 640 is refused before 640 - X
        // is used. Testing X + Width instead could overflow and let a huge width through.
        if (viewport->Width == 0 || viewport->Height == 0 || viewport->X >= desc.Width ||
            viewport->Y >= desc.Height || viewport->Width > desc.Width - viewport->X ||
            viewport->Height > desc.Height - viewport->Y)
            return D3DERR_INVALIDCALL;
    }
    // Written as a negated "in range" test so that NaN, which fails each comparison, is refused
    // too. MinZ may be greater than MaxZ; only the range of each is checked.
    if (!(viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f && viewport->MaxZ >= 0.0f && viewport->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    m_state.viewport = *viewport;
    return D3D_OK;
}

HRESULT D3d9Device::GetViewport(D3DVIEWPORT9 *viewport) {
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = m_state.viewport;
    return D3D_OK;
}

HRESULT D3d9Device::SetMaterial(const D3DMATERIAL9 *material) {
    if (!material)
        return D3DERR_INVALIDCALL;
    m_state.material = *material;
    return D3D_OK;
}

HRESULT D3d9Device::GetMaterial(D3DMATERIAL9 *material) {
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = m_state.material;
    return D3D_OK;
}

HRESULT D3d9Device::SetLight(DWORD index, const D3DLIGHT9 *light) {
    // The index limit of 0x10000 bounds the memory a single call can claim, because the light
    // array grows to reach the index given.
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL || index >= 0x10000)
        return D3DERR_INVALIDCALL;
    // Lights are stored densely, so setting light 5 first creates slots 0 to 5. Slots 0 to 4 are
    // gaps marked by type 0, which is no valid Direct3D light type; GetLight, LightEnable and
    // GetLightEnable read that mark as "not set". Growing may move the array, so a pointer from
    // Lights() must not be kept across this call.
    if (index >= m_lights.size()) {
        size_t old = m_lights.size();
        m_lights.resize(index + 1);
        for (size_t i = old; i < m_lights.size(); ++i)
            m_lights[i].enabled = false, m_lights[i].light.Type = static_cast<D3DLIGHTTYPE>(0);
    }
    // Only the description is replaced: a light that was enabled stays enabled with its new
    // values.
    m_lights[index].light = *light;
    return D3D_OK;
}

HRESULT D3d9Device::GetLight(DWORD index, D3DLIGHT9 *light) {
    // The size test comes first because the type may only be read from a slot that exists.
    if (!light || index >= m_lights.size() || m_lights[index].light.Type == 0)
        return D3DERR_INVALIDCALL;
    *light = m_lights[index].light;
    return D3D_OK;
}

// Sets the flag of a light, creating the light if the index has none. This happens when disabling
// as well, so after LightEnable(3, FALSE) on a fresh device GetLight(3) succeeds and returns the
// default light.
HRESULT D3d9Device::LightEnable(DWORD index, BOOL enable) {
    if (index >= 0x10000)
        return D3DERR_INVALIDCALL;
    if (index >= m_lights.size() || m_lights[index].light.Type == 0) {
        // Enabling a light never set gives Direct3D's default light: white,
        // directional, pointing down the z axis.
        D3DLIGHT9 light;
        memset(&light, 0, sizeof light);
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
        // The result needs no check: the type is valid and the index was tested against the same
        // limit above. Afterwards slot index exists, which the line that sets the flag depends on.
        SetLight(index, &light);
    }
    m_lights[index].enabled = enable != FALSE;
    return D3D_OK;
}

HRESULT D3d9Device::GetLightEnable(DWORD index, BOOL *enable) {
    if (!enable || index >= m_lights.size() || m_lights[index].light.Type == 0)
        return D3DERR_INVALIDCALL;
    *enable = m_lights[index].enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT D3d9Device::SetClipPlane(DWORD index, const float *plane) {
    // The plane must lie within both the reported capability and the fixed array, whichever is
    // smaller. Four floats are then copied, so the caller's buffer must hold a full plane
    // equation.
    if (!plane || index >= m_caps.MaxUserClipPlanes || index >= D3D9_MAX_CLIP_PLANES)
        return D3DERR_INVALIDCALL;
    memcpy(m_state.clipPlanes[index], plane, sizeof m_state.clipPlanes[index]);
    return D3D_OK;
}

HRESULT D3d9Device::GetClipPlane(DWORD index, float *plane) {
    if (!plane || index >= m_caps.MaxUserClipPlanes || index >= D3D9_MAX_CLIP_PLANES)
        return D3DERR_INVALIDCALL;
    memcpy(plane, m_state.clipPlanes[index], sizeof m_state.clipPlanes[index]);
    return D3D_OK;
}

// --- States ----------------------------------------------------------------------------

HRESULT D3d9Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= D3D9_RENDER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    m_state.renderStates[state] = value;
    D3d9ControlCount(D3D9_STAT_STATE_CHANGES);
    return D3D_OK;
}

HRESULT D3d9Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) {
    if (!value || state >= D3D9_RENDER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = m_state.renderStates[state];
    return D3D_OK;
}

HRESULT D3d9Device::CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9 **sb) {
    if (sb)
        *sb = nullptr;
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::BeginStateBlock() {
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::EndStateBlock(IDirect3DStateBlock9 **sb) {
    if (sb)
        *sb = nullptr;
    return D3DERR_NOTAVAILABLE;
}

// Clip status is not tracked. A valid pointer is accepted and its contents are dropped;
// GetClipStatus returns fixed values whatever was set here.
HRESULT D3d9Device::SetClipStatus(const D3DCLIPSTATUS9 *clipStatus) {
    return clipStatus ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT D3d9Device::GetClipStatus(D3DCLIPSTATUS9 *clipStatus) {
    if (!clipStatus)
        return D3DERR_INVALIDCALL;
    // A union of zero means no vertex was outside any plane. The intersection starts with its bits
    // set, the neutral value for an AND over vertices.
    clipStatus->ClipUnion = 0;
    clipStatus->ClipIntersection = 0xFFFFFFFF;
    return D3D_OK;
}

HRESULT D3d9Device::GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture) {
    if (!texture || stage >= D3D9_TEXTURE_SLOTS)
        return D3DERR_INVALIDCALL;
    return Hand(m_state.textures[stage], texture);
}

HRESULT D3d9Device::SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) {
    if (stage >= D3D9_TEXTURE_SLOTS)
        return D3DERR_INVALIDCALL;
    // The stores go unused here: the lookup serves to refuse a texture this implementation cannot
    // read, so that draws do not meet one. Null skips the lookup and unbinds the stage.
    D3d9TextureStores stores;
    if (texture && !D3d9TextureGetStores(texture, &stores))
        return D3DERR_INVALIDCALL;
    // The binding keeps the texture alive, so a program may release its own reference while the
    // texture is still in use for drawing.
    Hold(&m_state.textures[stage], texture);
    D3d9ControlCount(D3D9_STAT_TEXTURE_CHANGES);
    return D3D_OK;
}

HRESULT D3d9Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) {
    // Stage state types are numbered from 1, so zero is refused although the table has a place for
    // it. The sampler state methods follow the same rule.
    if (!value || stage >= D3D9_STAGE_COUNT || type == 0 || type >= D3D9_STAGE_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = m_state.stageStates[stage][type];
    return D3D_OK;
}

HRESULT D3d9Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= D3D9_STAGE_COUNT || type == 0 || type >= D3D9_STAGE_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    m_state.stageStates[stage][type] = value;
    D3d9ControlCount(D3D9_STAT_STATE_CHANGES);
    return D3D_OK;
}

HRESULT D3d9Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) {
    if (!value || sampler >= D3D9_SAMPLER_COUNT || type == 0 || type >= D3D9_SAMPLER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = m_state.samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT D3d9Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= D3D9_SAMPLER_COUNT || type == 0 || type >= D3D9_SAMPLER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    m_state.samplerStates[sampler][type] = value;
    D3d9ControlCount(D3D9_STAT_STATE_CHANGES);
    return D3D_OK;
}

HRESULT D3d9Device::ValidateDevice(DWORD *numPasses) {
    if (!numPasses)
        return D3DERR_INVALIDCALL;
    *numPasses = 0;
    // The fixed-function cascade runs up to the first disabled colour stage;
    // it must fit the stages and textures the caps report.
    DWORD textures = 0;
    // The loop index also selects a texture slot, so there must be at least as many slots as
    // stages. With the default state, stage 0 is active and stage 1 disabled: the loop looks at
    // one stage, counts at most one texture and the device reports a single pass.
    for (DWORD stage = 0; stage < D3D9_STAGE_COUNT; ++stage) {
        if (m_state.stageStates[stage][D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        if (stage >= m_caps.MaxTextureBlendStages)
            return D3DERR_TOOMANYOPERATIONS;
        // Stages without a texture still use up a blend stage but not a texture unit, so the two
        // limits are checked separately.
        if (m_state.textures[stage])
            ++textures;
    }
    if (textures > m_caps.MaxSimultaneousTextures)
        return D3DERR_TOOMANYOPERATIONS;
    *numPasses = 1;
    return D3D_OK;
}

HRESULT D3d9Device::SetPaletteEntries(UINT, const PALETTEENTRY *) {
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::GetPaletteEntries(UINT, PALETTEENTRY *) {
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::SetCurrentTexturePalette(UINT) {
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::GetCurrentTexturePalette(UINT *paletteNumber) {
    if (!paletteNumber)
        return D3DERR_INVALIDCALL;
    *paletteNumber = 0xFFFF;
    return D3D_OK;
}

HRESULT D3d9Device::SetScissorRect(const RECT *rect) {
    if (!rect)
        return D3DERR_INVALIDCALL;
    m_state.scissor = *rect;
    return D3D_OK;
}

HRESULT D3d9Device::GetScissorRect(RECT *rect) {
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = m_state.scissor;
    return D3D_OK;
}

// Asking a device for the mode it already has succeeds. On a hardware device FALSE returns D3D_OK
// and TRUE is refused; on a software device it is the other way round. On a mixed device the
// switch also changes which vertex programs and how many float constants are accepted from then
// on.
HRESULT D3d9Device::SetSoftwareVertexProcessing(BOOL software) {
    DWORD flags = m_creation.BehaviorFlags;
    if (flags & D3DCREATE_MIXED_VERTEXPROCESSING) {
        m_state.softwareVertexProcessing = software != FALSE;
        return D3D_OK;
    }
    // Only a mixed device switches; the others keep their mode.
    bool fixed = (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    return (software != FALSE) == fixed ? D3D_OK : D3DERR_INVALIDCALL;
}

BOOL D3d9Device::GetSoftwareVertexProcessing() {
    return m_state.softwareVertexProcessing ? TRUE : FALSE;
}

HRESULT D3d9Device::SetNPatchMode(float segments) {
    // Zero turns N-patches off, which is the permanent state here, so only that request succeeds.
    return segments == 0.0f ? D3D_OK : D3DERR_NOTAVAILABLE;
}

float D3d9Device::GetNPatchMode() {
    return 0.0f;
}

// --- Vertex input ------------------------------------------------------------------

D3d9VertexDeclaration::D3d9VertexDeclaration(IDirect3DDevice9 *device, const D3DVERTEXELEMENT9 *elements, UINT count)
    : m_device(device), m_elements(elements, elements + count) {
    // The caller passes the count without the end marker, and the object adds its own. The vector
    // therefore has at least one entry, which ElementCount relies on when it subtracts one.
    m_elements.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
}

D3d9VertexDeclaration::~D3d9VertexDeclaration() = default;

// No interface is handed out through this call; the output is cleared as COM asks of a failed
// query.
HRESULT D3d9VertexDeclaration::QueryInterface(REFIID, void **object) {
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

ULONG D3d9VertexDeclaration::AddRef() {
    return ++m_refs;
}

ULONG D3d9VertexDeclaration::Release() {
    // The new count is kept in a local because the object, and m_refs with it, may be gone by the
    // time it is returned. Taking the value from the atomic decrement itself also means that only
    // one caller can see zero and delete.
    ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT D3d9VertexDeclaration::GetDevice(IDirect3DDevice9 **device) {
    // The device pointer is not held by the object but is handed out with a new reference, which
    // the caller must release. The device must still exist when this is called.
    return Hand(m_device, device);
}

// Programs call this twice: first with null elements to learn the count, then with an array of at
// least that many entries. The array's size is not passed in, so the copy relies on the caller
// having done so.
HRESULT D3d9VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9 *elements, UINT *numElements) {
    if (!numElements)
        return D3DERR_INVALIDCALL;
    // The count includes the end marker.
    if (elements)
        memcpy(elements, m_elements.data(), m_elements.size() * sizeof(D3DVERTEXELEMENT9));
    *numElements = static_cast<UINT>(m_elements.size());
    return D3D_OK;
}

D3d9VertexDeclaration *D3d9VertexDeclarationFrom(IDirect3DVertexDeclaration9 *declaration) {
    // The cast yields null both for a null pointer and for an object of another implementation.
    // Callers for which null is valid, such as SetVertexDeclaration, test for it first.
    return dynamic_cast<D3d9VertexDeclaration *>(declaration);
}

HRESULT D3d9Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9 *vertexElements,
                                            IDirect3DVertexDeclaration9 **decl) {
    if (!vertexElements || !decl)
        return D3DERR_INVALIDCALL;
    *decl = nullptr;
    UINT count = 0;
    // Stream 0xFF marks the end. The length test inside the loop stops the scan when the marker is
    // missing: up to MAXD3DDECLLENGTH elements are accepted, and one more without a marker fails.
    for (; vertexElements[count].Stream != 0xFF; ++count) {
        const D3DVERTEXELEMENT9 &e = vertexElements[count];
        // Checking here lets the pipeline use stream, type, method and usage from an accepted
        // declaration without testing their ranges again. Offsets must be multiples of four: 12
        // passes, 14 does not.
        if (count >= MAXD3DDECLLENGTH || e.Stream >= m_caps.MaxStreams || e.Type >= D3DDECLTYPE_UNUSED ||
            e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED || e.Usage > D3DDECLUSAGE_SAMPLE || (e.Offset & 3))
            return D3DERR_INVALIDCALL;
    }
    HRESULT fault;
    if (D3d9ControlFaultTake("CreateVertexDeclaration", &fault))
        return fault;
    *decl = new D3d9VertexDeclaration(this, vertexElements, count);
    return D3D_OK;
}

HRESULT D3d9Device::SetVertexDeclaration(IDirect3DVertexDeclaration9 *decl) {
    if (decl && !D3d9VertexDeclarationFrom(decl))
        return D3DERR_INVALIDCALL;
    // Declaration and flexible vertex format exclude each other, and the last one set wins.
    // Setting the format to zero lets the draw calls tell by m_state.fvf alone which is active.
    // Passing null clears both, after which draws are refused.
    Hold(&m_state.declaration, decl);
    m_state.fvf = 0;
    return D3D_OK;
}

HRESULT D3d9Device::GetVertexDeclaration(IDirect3DVertexDeclaration9 **decl) {
    return Hand(m_state.declaration, decl);
}

// The other half of that rule: the declaration is unbound, so GetVertexDeclaration returns null
// after this call. A format of zero leaves the device without any vertex layout.
HRESULT D3d9Device::SetFVF(DWORD fvf) {
    Drop(&m_state.declaration);
    m_state.fvf = fvf;
    return D3D_OK;
}

HRESULT D3d9Device::GetFVF(DWORD *fvf) {
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = m_state.fvf;
    return D3D_OK;
}

HRESULT D3d9Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9 *streamData, UINT offsetInBytes,
                                    UINT stride) {
    // A stride of zero is accepted here because it may accompany an unbinding; draws with a
    // flexible format refuse it later. The byte offset must be a multiple of four.
    if (streamNumber >= m_caps.MaxStreams || streamNumber >= D3D9_MAX_STREAMS || stride > m_caps.MaxStreamStride ||
        (offsetInBytes & 3))
        return D3DERR_INVALIDCALL;
    D3d9StreamSource &stream = m_state.streams[streamNumber];
    // Null unbinds the buffer, while offset and stride are still recorded as given. The stream's
    // frequency is a separate setting and is left as it was.
    Hold(&stream.buffer, streamData);
    stream.offset = offsetInBytes;
    stream.stride = stride;
    return D3D_OK;
}

HRESULT D3d9Device::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9 **streamData, UINT *offsetInBytes,
                                    UINT *stride) {
    if (streamNumber >= D3D9_MAX_STREAMS || !streamData || !offsetInBytes || !stride)
        return D3DERR_INVALIDCALL;
    const D3d9StreamSource &stream = m_state.streams[streamNumber];
    *offsetInBytes = stream.offset;
    *stride = stream.stride;
    // Offset and stride are filled even when no buffer is bound; the caller then gets a null
    // buffer and D3D_OK.
    return Hand(stream.buffer, streamData);
}

HRESULT D3d9Device::SetStreamSourceFreq(UINT streamNumber, UINT setting) {
    if (streamNumber >= D3D9_MAX_STREAMS)
        return D3DERR_INVALIDCALL;
    // Instancing is not offered: only the plain frequency.
    if (setting != 1)
        return D3DERR_INVALIDCALL;
    m_state.streams[streamNumber].frequency = setting;
    return D3D_OK;
}

HRESULT D3d9Device::GetStreamSourceFreq(UINT streamNumber, UINT *setting) {
    if (streamNumber >= D3D9_MAX_STREAMS || !setting)
        return D3DERR_INVALIDCALL;
    *setting = m_state.streams[streamNumber].frequency;
    return D3D_OK;
}

HRESULT D3d9Device::SetIndices(IDirect3DIndexBuffer9 *indexData) {
    // The buffer is not examined here; DrawIndexedPrimitive checks that it can be read and is long
    // enough.
    Hold(&m_state.indices, indexData);
    return D3D_OK;
}

HRESULT D3d9Device::GetIndices(IDirect3DIndexBuffer9 **indexData) {
    return Hand(m_state.indices, indexData);
}

// --- Vertex programs -------------------------------------------------------------

D3d9VertexShader::D3d9VertexShader(IDirect3DDevice9 *device, const DWORD *tokens, UINT tokenCount)
    : m_device(device), m_tokens(tokens, tokens + tokenCount) {
}

D3d9VertexShader::~D3d9VertexShader() = default;

HRESULT D3d9VertexShader::QueryInterface(REFIID, void **object) {
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

ULONG D3d9VertexShader::AddRef() {
    return ++m_refs;
}

ULONG D3d9VertexShader::Release() {
    ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT D3d9VertexShader::GetDevice(IDirect3DDevice9 **device) {
    return Hand(m_device, device);
}

// Works in two steps like GetDeclaration, but the size is in bytes and the caller states its room.
// A program of 20 tokens needs 80 bytes: null data returns 80, a buffer of 64 fails without
// touching the size, and one of 100 receives 80 bytes and the size 80.
HRESULT D3d9VertexShader::GetFunction(void *data, UINT *sizeOfData) {
    if (!sizeOfData)
        return D3DERR_INVALIDCALL;
    UINT size = static_cast<UINT>(m_tokens.size() * sizeof(DWORD));
    if (data) {
        if (*sizeOfData < size)
            return D3DERR_INVALIDCALL;
        memcpy(data, m_tokens.data(), size);
    }
    *sizeOfData = size;
    return D3D_OK;
}

D3d9VertexShader *D3d9VertexShaderFrom(IDirect3DVertexShader9 *shader) {
    return dynamic_cast<D3d9VertexShader *>(shader);
}

HRESULT D3d9Device::CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **shader) {
    if (!function || !shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    bool software = m_state.softwareVertexProcessing;
    // With software processing the caps' shader version does not matter, since programs run on the
    // processor. On a mixed device the answer depends on the mode at the time of creation.
    if (!software && m_caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("CreateVertexShader", &fault))
        return fault;
    D3d9VShader program;
    // Parsing comes before the object is made, so a rejected program costs no allocation, and the
    // tokens are counted only once the parser has accepted them.
    HRESULT hr = D3d9VShaderParse(function, StrictShaders(), &program);
    if (FAILED(hr))
        return hr;
    D3d9VertexShader *object = new D3d9VertexShader(this, function, D3d9VShaderTokenCount(function));
    // The cast moves the parsed program into the object instead of copying it; the local must not
    // be used afterwards. The raw tokens were copied by the constructor, so the caller may free
    // its array once this returns.
    object->m_program = static_cast<D3d9VShader &&>(program);
    *shader = object;
    return D3D_OK;
}

HRESULT D3d9Device::SetVertexShader(IDirect3DVertexShader9 *shader) {
    if (shader && !D3d9VertexShaderFrom(shader))
        return D3DERR_INVALIDCALL;
    // Null returns to fixed-function vertex processing. Constants are kept by the device and not
    // by the program, so they survive a change of program.
    Hold(&m_state.vertexShader, shader);
    return D3D_OK;
}

HRESULT D3d9Device::GetVertexShader(IDirect3DVertexShader9 **shader) {
    return Hand(m_state.vertexShader, shader);
}

namespace {

// Registers [start, start + count) lie within limit.
bool InRange(UINT start, UINT count, UINT limit) {
    // Start is compared first so that the subtraction cannot wrap. With a limit of 256, start 250
    // and count 6 pass because 6 <= 256 - 250, while count 7 fails. Adding start and count instead
    // would let 0xFFFFFFFF + 2 wrap to 1 and appear valid.
    return start <= limit && count <= limit - start;
}

} // namespace

HRESULT D3d9Device::SetVertexShaderConstantF(UINT startRegister, const float *constantData, UINT vector4fCount) {
    // The limit follows the present mode: a mixed device accepts the full register file while in
    // software mode and only the caps' count in hardware mode. Values written above the caps'
    // count stay stored after switching back.
    UINT limit = m_state.softwareVertexProcessing ? D3D9_VS_CONSTANT_REGISTERS : m_caps.MaxVertexShaderConst;
    if (!constantData || !InRange(startRegister, vector4fCount, limit))
        return D3DERR_INVALIDCALL;
    // A register is four floats in a flat array, so register 10 begins at element 40. The range
    // check above bounds the count, which keeps the product for the byte size from overflowing.
    memcpy(&m_vsConstF[static_cast<size_t>(startRegister) * 4], constantData, vector4fCount * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT D3d9Device::GetVertexShaderConstantF(UINT startRegister, float *constantData, UINT vector4fCount) {
    // Reading is allowed over the whole register file in either mode, so constants stored in
    // software mode can still be fetched.
    if (!constantData || !InRange(startRegister, vector4fCount, D3D9_VS_CONSTANT_REGISTERS))
        return D3DERR_INVALIDCALL;
    memcpy(constantData, &m_vsConstF[static_cast<size_t>(startRegister) * 4], vector4fCount * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT D3d9Device::SetVertexShaderConstantI(UINT startRegister, const int *constantData, UINT vector4iCount) {
    if (!constantData || !InRange(startRegister, vector4iCount, D3D9_VS_INT_REGISTERS))
        return D3DERR_INVALIDCALL;
    memcpy(m_vsConstI[startRegister], constantData, vector4iCount * 4 * sizeof(int));
    return D3D_OK;
}

HRESULT D3d9Device::GetVertexShaderConstantI(UINT startRegister, int *constantData, UINT vector4iCount) {
    if (!constantData || !InRange(startRegister, vector4iCount, D3D9_VS_INT_REGISTERS))
        return D3DERR_INVALIDCALL;
    memcpy(constantData, m_vsConstI[startRegister], vector4iCount * 4 * sizeof(int));
    return D3D_OK;
}

HRESULT D3d9Device::SetVertexShaderConstantB(UINT startRegister, const BOOL *constantData, UINT boolCount) {
    if (!constantData || !InRange(startRegister, boolCount, D3D9_VS_BOOL_REGISTERS))
        return D3DERR_INVALIDCALL;
    // A boolean register is a single BOOL, so neither the index nor the size is multiplied by four
    // as for the other kinds.
    memcpy(&m_vsConstB[startRegister], constantData, boolCount * sizeof(BOOL));
    return D3D_OK;
}

HRESULT D3d9Device::GetVertexShaderConstantB(UINT startRegister, BOOL *constantData, UINT boolCount) {
    if (!constantData || !InRange(startRegister, boolCount, D3D9_VS_BOOL_REGISTERS))
        return D3DERR_INVALIDCALL;
    memcpy(constantData, &m_vsConstB[startRegister], boolCount * sizeof(BOOL));
    return D3D_OK;
}

// --- Pixel shaders ---------------------------------------------------------------------
// ps_1_1 programs, made when the caps offer pixel shaders and the program
// passes the validator; draws run them in place of the texture cascade.

D3d9PixelShader::D3d9PixelShader(IDirect3DDevice9 *device, const DWORD *tokens, UINT tokenCount)
    : m_device(device), m_tokens(tokens, tokens + tokenCount) {
}

D3d9PixelShader::~D3d9PixelShader() = default;

HRESULT D3d9PixelShader::QueryInterface(REFIID, void **object) {
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

ULONG D3d9PixelShader::AddRef() {
    return ++m_refs;
}

ULONG D3d9PixelShader::Release() {
    ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT D3d9PixelShader::GetDevice(IDirect3DDevice9 **device) {
    return Hand(m_device, device);
}

HRESULT D3d9PixelShader::GetFunction(void *data, UINT *sizeOfData) {
    if (!sizeOfData)
        return D3DERR_INVALIDCALL;
    UINT size = static_cast<UINT>(m_tokens.size() * sizeof(DWORD));
    if (data) {
        if (*sizeOfData < size)
            return D3DERR_INVALIDCALL;
        memcpy(data, m_tokens.data(), size);
    }
    *sizeOfData = size;
    return D3D_OK;
}

D3d9PixelShader *D3d9PixelShaderFrom(IDirect3DPixelShader9 *shader) {
    return dynamic_cast<D3d9PixelShader *>(shader);
}

HRESULT D3d9Device::CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **shader) {
    if (!function || !shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // The version comes from the caps alone: unlike vertex programs, pixel programs have no
    // software mode that would lift the limit.
    if (m_caps.PixelShaderVersion < D3DPS_VERSION(1, 1))
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("CreatePixelShader", &fault))
        return fault;
    D3d9PShader program;
    // The token limit stops the search for the end token, so a program without one fails instead
    // of being read without bound.
    HRESULT hr = D3d9PShaderParse(function, D3D9_PS_MAX_TOKENS, &program);
    if (FAILED(hr))
        return hr;
    // The constructor copies the tokens out of the parsed program, so this must happen before the
    // next statement moves that program away; in the reverse order the object could be built from
    // an emptied vector.
    D3d9PixelShader *object =
        new D3d9PixelShader(this, program.m_tokens.data(), static_cast<UINT>(program.m_tokens.size()));
    object->m_program = static_cast<D3d9PShader &&>(program);
    *shader = object;
    return D3D_OK;
}

HRESULT D3d9Device::SetPixelShader(IDirect3DPixelShader9 *shader) {
    if (shader && !D3d9PixelShaderFrom(shader))
        return D3DERR_INVALIDCALL;
    // Null returns pixel processing to the texture stages, whose states were kept while the
    // program was bound.
    Hold(&m_state.pixelShader, shader);
    return D3D_OK;
}

HRESULT D3d9Device::GetPixelShader(IDirect3DPixelShader9 **shader) {
    return Hand(m_state.pixelShader, shader);
}

// The constant registers of the offered pixel-shader version: c0-c7 up to
// ps_1_4, the whole file from ps_2_0.
UINT D3d9Device::PsConstantLimit() const {
    return m_caps.PixelShaderVersion >= D3DPS_VERSION(2, 0) ? D3D9_PS_CONSTANT_REGISTERS : D3D9_PS_CONSTANTS;
}

HRESULT D3d9Device::SetPixelShaderConstantF(UINT startRegister, const float *constantData, UINT vector4fCount) {
    // Uses the same limit for writing and reading. With eight registers, start 6 and count 2 pass,
    // while count 3 fails and copies nothing.
    if (!constantData || !InRange(startRegister, vector4fCount, PsConstantLimit()))
        return D3DERR_INVALIDCALL;
    memcpy(m_psConstF[startRegister], constantData, vector4fCount * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT D3d9Device::GetPixelShaderConstantF(UINT startRegister, float *constantData, UINT vector4fCount) {
    if (!constantData || !InRange(startRegister, vector4fCount, PsConstantLimit()))
        return D3DERR_INVALIDCALL;
    memcpy(constantData, m_psConstF[startRegister], vector4fCount * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT D3d9Device::SetPixelShaderConstantI(UINT, const int *, UINT) {
    // The offered pixel programs have no integer or boolean constants that could be set, so these
    // four calls refuse any register.
    return D3DERR_INVALIDCALL;
}

HRESULT D3d9Device::GetPixelShaderConstantI(UINT, int *, UINT) {
    return D3DERR_INVALIDCALL;
}

HRESULT D3d9Device::SetPixelShaderConstantB(UINT, const BOOL *, UINT) {
    return D3DERR_INVALIDCALL;
}

HRESULT D3d9Device::GetPixelShaderConstantB(UINT, BOOL *, UINT) {
    return D3DERR_INVALIDCALL;
}

// --- Draws -----------------------------------------------------------------------------

HRESULT D3d9Device::DrawCheck(D3DPRIMITIVETYPE type, UINT primitiveCount) const {
    if (!IsPrimitiveType(type) || primitiveCount == 0 || primitiveCount > m_caps.MaxPrimitiveCount || !m_inScene)
        return D3DERR_INVALIDCALL;
    if (!m_state.fvf && !m_state.declaration)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT D3d9Device::Draw(const D3d9DrawCall &call) {
    // The timer adds its time when it is destroyed, so it covers the pipeline's work on each
    // return path, but not the argument checks made by the callers.
    D3d9WorkTimer timer;
    if (m_lost)
        return D3D_OK; // a lost device draws nothing and says nothing
    // Counting precedes the dispatch, so a draw the pipeline then refuses is still included. Draws
    // on a lost device are not.
    D3d9ControlCount(D3D9_STAT_DRAWS);
    D3d9ControlCount(D3D9_STAT_PRIMITIVES, call.primitiveCount);
    // The pipeline is reached through a pointer; while none is installed, draws fail here instead
    // of calling through null.
    if (!D3d9DrawDispatch)
        return D3DERR_NOTAVAILABLE;
    return D3d9DrawDispatch(this, call);
}

HRESULT D3d9Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) {
    HRESULT hr = DrawCheck(primitiveType, primitiveCount);
    if (FAILED(hr))
        return hr;
    // With a flexible format, stream 0 must hold every vertex drawn.
    const D3d9StreamSource &stream = m_state.streams[0];
    if (m_state.fvf) {
        if (!stream.buffer || stream.stride == 0)
            return D3DERR_INVALIDCALL;
        uint32_t size = 0;
        if (!D3d9VertexBufferGetData(stream.buffer, &size))
            return D3DERR_INVALIDCALL;
        // End of the vertex data in bytes, in 64 bits so that a large start vertex cannot wrap to
        // a small number. Two triangles of a list from vertex 10 with stride 16 and offset 0 read
        // vertices 10 to 15, so the end is (10 + 6) * 16 = 256, and a buffer of exactly 256 bytes
        // passes.
        uint64_t end = stream.offset +
                       (static_cast<uint64_t>(startVertex) + D3d9PrimitiveVertexCount(primitiveType, primitiveCount)) *
                           stream.stride;
        if (end > size)
            return D3DERR_INVALIDCALL;
    }
    // The fault is taken after the checks, so an injected failure is used up only by a draw that
    // would otherwise have gone ahead.
    HRESULT fault;
    if (D3d9ControlFaultTake("DrawPrimitive", &fault))
        return fault;
    // The call is zeroed first, so fields left unset say "not indexed" and "no user memory" to the
    // pipeline.
    D3d9DrawCall call{};
    call.type = primitiveType;
    call.primitiveCount = primitiveCount;
    call.startVertex = startVertex;
    return Draw(call);
}

HRESULT D3d9Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                         UINT numVertices, UINT startIndex, UINT primCount) {
    HRESULT hr = DrawCheck(primitiveType, primCount);
    if (FAILED(hr))
        return hr;
    if (!m_state.indices || numVertices == 0)
        return D3DERR_INVALIDCALL;
    uint32_t size = 0;
    if (!D3d9IndexBufferGetData(m_state.indices, &size))
        return D3DERR_INVALIDCALL;
    // Counts two bytes for each index. Ten triangles of a list from index 30 use indices 30 to 59,
    // so the end is (30 + 30) * 2 = 120 bytes. Only the extent of the index buffer is tested here;
    // the index values themselves are not looked at.
    uint64_t end = (static_cast<uint64_t>(startIndex) + D3d9PrimitiveVertexCount(primitiveType, primCount)) * 2;
    if (end > size)
        return D3DERR_INVALIDCALL;
    // The vertex range is not compared with the buffer's size here, as the vertices reached depend
    // on the index values and baseVertexIndex.
    if (m_state.fvf && (!m_state.streams[0].buffer || m_state.streams[0].stride == 0))
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("DrawIndexedPrimitive", &fault))
        return fault;
    D3d9DrawCall call{};
    call.type = primitiveType;
    call.primitiveCount = primCount;
    call.indexed = true;
    // Signed, and added to each index before the vertex is fetched, so one index range can serve
    // several meshes packed into one vertex buffer.
    call.baseVertexIndex = baseVertexIndex;
    call.minVertexIndex = minVertexIndex;
    call.numVertices = numVertices;
    call.startIndex = startIndex;
    return Draw(call);
}

HRESULT D3d9Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                                    const void *vertexStreamZeroData, UINT vertexStreamZeroStride) {
    HRESULT hr = DrawCheck(primitiveType, primitiveCount);
    if (FAILED(hr))
        return hr;
    if (!vertexStreamZeroData || vertexStreamZeroStride == 0)
        return D3DERR_INVALIDCALL;
    D3d9DrawCall call{};
    call.type = primitiveType;
    call.primitiveCount = primitiveCount;
    call.userVertices = vertexStreamZeroData;
    call.userStride = vertexStreamZeroStride;
    // The result is kept while stream 0 is cleared, so the unbinding happens even when the draw
    // fails or the device is lost. A call refused by the checks above returns earlier and leaves
    // the stream bound.
    hr = Draw(call);
    // As in Direct3D, a drawing from user memory unbinds stream 0.
    Drop(&m_state.streams[0].buffer);
    m_state.streams[0].offset = 0;
    m_state.streams[0].stride = 0;
    return hr;
}

HRESULT D3d9Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                           UINT primitiveCount, const void *indexData, D3DFORMAT indexDataFormat,
                                           const void *vertexStreamZeroData, UINT vertexStreamZeroStride) {
    HRESULT hr = DrawCheck(primitiveType, primitiveCount);
    if (FAILED(hr))
        return hr;
    // User indices must be 16-bit. The length of the two user arrays is not known to the device,
    // so the caller has to supply enough for the primitive count and the vertex range it states.
    if (!indexData || !vertexStreamZeroData || vertexStreamZeroStride == 0 || numVertices == 0 ||
        indexDataFormat != D3DFMT_INDEX16)
        return D3DERR_INVALIDCALL;
    D3d9DrawCall call{};
    call.type = primitiveType;
    call.primitiveCount = primitiveCount;
    call.indexed = true;
    // There is no base vertex or start index here: the indices are read from the beginning of
    // indexData and refer to vertices from the beginning of vertexStreamZeroData.
    call.minVertexIndex = minVertexIndex;
    call.numVertices = numVertices;
    call.userVertices = vertexStreamZeroData;
    call.userStride = vertexStreamZeroStride;
    call.userIndices = indexData;
    call.userIndexFormat = indexDataFormat;
    hr = Draw(call);
    // A drawing from user memory unbinds stream 0 and the indices.
    Drop(&m_state.streams[0].buffer);
    m_state.streams[0].offset = 0;
    m_state.streams[0].stride = 0;
    Drop(&m_state.indices);
    // Code that mixes these calls with buffer draws must set stream 0 and the indices again before
    // its next DrawIndexedPrimitive, which fails without an index buffer.
    return hr;
}

HRESULT D3d9Device::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9 *, IDirect3DVertexDeclaration9 *,
                                    DWORD) {
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::DrawRectPatch(UINT, const float *, const D3DRECTPATCH_INFO *) {
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::DrawTriPatch(UINT, const float *, const D3DTRIPATCH_INFO *) {
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::DeletePatch(UINT) {
    return D3DERR_NOTAVAILABLE;
}

// Queries are not offered. Programs commonly probe for support by calling this, and the error code
// with a cleared output tells them to do without.
HRESULT D3d9Device::CreateQuery(D3DQUERYTYPE, IDirect3DQuery9 **query) {
    if (query)
        *query = nullptr;
    return D3DERR_NOTAVAILABLE;
}
