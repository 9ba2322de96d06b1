// The software Direct3D 9 device: keeps the pipeline state the program sets,
// owns the implicit back buffer and depth-stencil surface, clears, presents
// the back buffer to the device window of the window-system stand-in, and
// follows Direct3D's device-loss rules (Present reports a loss; Reset fails
// while default-pool resources are alive; managed resources survive).
//
// Draws are checked and counted here and handed to the pipeline
// (platform/d3d9/d3d9_pipeline.h), which reads the state through State().
// Resources come from platform/d3d9/d3d9_resource.h, whose registry counts
// the device's default-pool resources.
//
// Threads: a device is used from one thread at a time, as Direct3D requires
// without D3DCREATE_MULTITHREADED; its reference count is atomic.
#pragma once

#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_pshader.h"
#include "platform/d3d9/d3d9_vshader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

class D3d9Object;

constexpr uint32_t D3D9_MAX_STREAMS = 16;
constexpr uint32_t D3D9_MAX_CLIP_PLANES = 6;
constexpr uint32_t D3D9_MAX_WORLD_MATRICES = 256;
constexpr uint32_t D3D9_TEXTURE_MATRICES = 8;
// Constant registers a device keeps; hardware vertex processing may use the
// caps' MaxVertexShaderConst of them, software processing all.
constexpr uint32_t D3D9_VS_CONSTANT_REGISTERS = 8192;
constexpr uint32_t D3D9_VS_INT_REGISTERS = 16;
constexpr uint32_t D3D9_VS_BOOL_REGISTERS = 16;
// Pixel-shader float constants (ps_2_0 has 32).
constexpr uint32_t D3D9_PS_CONSTANT_REGISTERS = 32;
// Longest pixel program CreatePixelShader scans for its end token.
constexpr uint32_t D3D9_PS_MAX_TOKENS = 4096;
// SetTexture takes stages 0 to D3D9_TEXTURE_SLOTS - 1.
constexpr uint32_t D3D9_TEXTURE_SLOTS = D3D9_SAMPLER_COUNT;

struct D3d9StreamSource {
    IDirect3DVertexBuffer9 *buffer; // held (AddRef) while bound
    UINT offset;
    UINT stride;
    UINT frequency;
};

// Everything a draw reads. Bound objects hold a reference while bound.
struct D3d9DeviceState {
    DWORD renderStates[D3D9_RENDER_STATE_COUNT];
    DWORD stageStates[D3D9_STAGE_COUNT][D3D9_STAGE_STATE_COUNT];
    DWORD samplerStates[D3D9_SAMPLER_COUNT][D3D9_SAMPLER_STATE_COUNT];
    IDirect3DBaseTexture9 *textures[D3D9_TEXTURE_SLOTS];

    D3DMATRIX view;
    D3DMATRIX projection;
    D3DMATRIX texture[D3D9_TEXTURE_MATRICES];
    D3DMATRIX world[D3D9_MAX_WORLD_MATRICES]; // D3DTS_WORLDMATRIX(n)

    D3DVIEWPORT9 viewport;
    RECT scissor;
    D3DMATERIAL9 material;
    float clipPlanes[D3D9_MAX_CLIP_PLANES][4];

    DWORD fvf; // 0 while a vertex declaration is set
    IDirect3DVertexDeclaration9 *declaration;
    D3d9StreamSource streams[D3D9_MAX_STREAMS];
    IDirect3DIndexBuffer9 *indices;
    IDirect3DVertexShader9 *vertexShader;
    IDirect3DPixelShader9 *pixelShader; // held; runs in place of the texture cascade
    bool softwareVertexProcessing;

    IDirect3DSurface9 *renderTarget; // held
    IDirect3DSurface9 *depthStencil; // held; null for none
};

// Lights are set by index without a bound; the device keeps those set.
struct D3d9Light {
    D3DLIGHT9 light;
    bool enabled;
};

// Vertex declaration object: the elements up to and including the end
// marker. Like the resources, it does not keep its device alive (the device
// holds what is bound to it, so a counted reference back would be a cycle).
class D3d9VertexDeclaration final : public IDirect3DVertexDeclaration9 {
public:
    D3d9VertexDeclaration(IDirect3DDevice9 *device, const D3DVERTEXELEMENT9 *elements, UINT count);
    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9 **device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 *elements, UINT *numElements) override;

    // Without the end marker.
    const D3DVERTEXELEMENT9 *Elements() const { return m_elements.data(); }
    UINT ElementCount() const { return static_cast<UINT>(m_elements.size()) - 1; }

private:
    ~D3d9VertexDeclaration();
    std::atomic<ULONG> m_refs{1};
    IDirect3DDevice9 *m_device; // not held
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

// Vertex program object: the tokens as given and the parsed program.
class D3d9VertexShader final : public IDirect3DVertexShader9 {
public:
    D3d9VertexShader(IDirect3DDevice9 *device, const DWORD *tokens, UINT tokenCount);
    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9 **device) override;
    HRESULT GetFunction(void *data, UINT *sizeOfData) override;

    D3d9VShader m_program;

private:
    ~D3d9VertexShader();
    std::atomic<ULONG> m_refs{1};
    IDirect3DDevice9 *m_device; // not held
    std::vector<DWORD> m_tokens;
};

// Pixel program object: the tokens as given and the parsed program.
class D3d9PixelShader final : public IDirect3DPixelShader9 {
public:
    D3d9PixelShader(IDirect3DDevice9 *device, const DWORD *tokens, UINT tokenCount);
    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9 **device) override;
    HRESULT GetFunction(void *data, UINT *sizeOfData) override;

    D3d9PShader m_program;

private:
    ~D3d9PixelShader();
    std::atomic<ULONG> m_refs{1};
    IDirect3DDevice9 *m_device; // not held
    std::vector<DWORD> m_tokens;
};

// Our objects behind interface pointers; null for foreign ones.
D3d9VertexDeclaration *D3d9VertexDeclarationFrom(IDirect3DVertexDeclaration9 *declaration);
D3d9VertexShader *D3d9VertexShaderFrom(IDirect3DVertexShader9 *shader);
D3d9PixelShader *D3d9PixelShaderFrom(IDirect3DPixelShader9 *shader);

class D3d9Device final : public IDirect3DDevice9 {
public:
    // Use D3d9DeviceCreate; the device starts with one reference.
    D3d9Device(D3d9Object *object, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
               const D3DCAPS9 &caps);

    // The state draws read.
    const D3d9DeviceState &State() const { return m_state; }
    const D3d9Light *Lights() const { return m_lights.data(); }
    UINT LightCount() const { return static_cast<UINT>(m_lights.size()); }
    const float (*VsConstantsF() const)[4] { return reinterpret_cast<const float(*)[4]>(m_vsConstF.data()); }
    // Registers in VsConstantsF.
    UINT VsConstantCount() const { return static_cast<UINT>(m_vsConstF.size() / 4); }
    const int (*VsConstantsI() const)[4] { return m_vsConstI; }
    const float (*PsConstantsF() const)[4] { return m_psConstF; }
    const BOOL *VsConstantsB() const { return m_vsConstB; }
    const D3DCAPS9 &Caps() const { return m_caps; }
    const D3DPRESENT_PARAMETERS &PresentParameters() const { return m_present; }
    IDirect3DSurface9 *BackBuffer() const { return m_backBuffer; }
    IDirect3DSurface9 *AutoDepthStencil() const { return m_autoDepth; }
    bool InScene() const { return m_inScene; }
    bool Lost() const { return m_lost; }
    bool DialogBoxMode() const { return m_dialogBoxMode; }
    const D3DGAMMARAMP &GammaRamp() const { return m_gamma; }
    // Whether vertex programs are parsed with vs_1_1's limits.
    bool StrictShaders() const;
    // Pixel-shader constant registers SetPixelShaderConstantF takes.
    UINT PsConstantLimit() const;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDirect3DDevice9
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9 **d3d9) override;
    HRESULT GetDeviceCaps(D3DCAPS9 *caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE *mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *parameters) override;
    HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9 *cursorBitmap) override;
    void SetCursorPosition(int x, int y, DWORD flags) override;
    BOOL ShowCursor(BOOL show) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *parameters, IDirect3DSwapChain9 **swapChain) override;
    HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9 **result) override;
    UINT GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS *parameters) override;
    HRESULT Present(const RECT *sourceRect, const RECT *destRect, HWND destWindowOverride,
                    const RGNDATA *dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9 **result) override;
    HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS *rasterStatus) override;
    HRESULT SetDialogBoxMode(BOOL enableDialogs) override;
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP *ramp) override;
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP *ramp) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9 **texture, HANDLE *sharedHandle) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9 **volumeTexture,
                                HANDLE *sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9 **cubeTexture, HANDLE *sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9 **vertexBuffer, HANDLE *sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9 **indexBuffer, HANDLE *sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9 **surface,
                               HANDLE *sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9 **surface,
                                      HANDLE *sharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9 *sourceSurface, const RECT *sourceRect,
                          IDirect3DSurface9 *destinationSurface, const POINT *destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9 *sourceTexture, IDirect3DBaseTexture9 *destinationTexture) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *destSurface) override;
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9 *destSurface) override;
    HRESULT StretchRect(IDirect3DSurface9 *sourceSurface, const RECT *sourceRect, IDirect3DSurface9 *destSurface,
                        const RECT *destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9 **surface, HANDLE *sharedHandle) override;
    HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9 *renderTarget) override;
    HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9 **renderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *newZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **zStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9 *viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9 *material) override;
    HRESULT GetMaterial(D3DMATERIAL9 *material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9 *light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9 *light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL *enable) override;
    HRESULT SetClipPlane(DWORD index, const float *plane) override;
    HRESULT GetClipPlane(DWORD index, float *plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9 **sb) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9 **sb) override;
    HRESULT SetClipStatus(const D3DCLIPSTATUS9 *clipStatus) override;
    HRESULT GetClipStatus(D3DCLIPSTATUS9 *clipStatus) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD *numPasses) override;
    HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY *entries) override;
    HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY *entries) override;
    HRESULT SetCurrentTexturePalette(UINT paletteNumber) override;
    HRESULT GetCurrentTexturePalette(UINT *paletteNumber) override;
    HRESULT SetScissorRect(const RECT *rect) override;
    HRESULT GetScissorRect(RECT *rect) override;
    HRESULT SetSoftwareVertexProcessing(BOOL software) override;
    BOOL GetSoftwareVertexProcessing() override;
    HRESULT SetNPatchMode(float segments) override;
    float GetNPatchMode() override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void *vertexStreamZeroData,
                            UINT vertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void *indexData, D3DFORMAT indexDataFormat,
                                   const void *vertexStreamZeroData, UINT vertexStreamZeroStride) override;
    HRESULT ProcessVertices(UINT srcStartIndex, UINT destIndex, UINT vertexCount, IDirect3DVertexBuffer9 *destBuffer,
                            IDirect3DVertexDeclaration9 *vertexDecl, DWORD flags) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *vertexElements,
                                    IDirect3DVertexDeclaration9 **decl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *decl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9 **decl) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD *fvf) override;
    HRESULT CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9 *shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9 **shader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float *constantData, UINT vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT startRegister, float *constantData, UINT vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT startRegister, const int *constantData, UINT vector4iCount) override;
    HRESULT GetVertexShaderConstantI(UINT startRegister, int *constantData, UINT vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL *constantData, UINT boolCount) override;
    HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL *constantData, UINT boolCount) override;
    HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9 *streamData, UINT offsetInBytes,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9 **streamData, UINT *offsetInBytes,
                            UINT *stride) override;
    HRESULT SetStreamSourceFreq(UINT streamNumber, UINT setting) override;
    HRESULT GetStreamSourceFreq(UINT streamNumber, UINT *setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9 *indexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9 **indexData) override;
    HRESULT CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9 *shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9 **shader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float *constantData, UINT vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT startRegister, float *constantData, UINT vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT startRegister, const int *constantData, UINT vector4iCount) override;
    HRESULT GetPixelShaderConstantI(UINT startRegister, int *constantData, UINT vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL *constantData, UINT boolCount) override;
    HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL *constantData, UINT boolCount) override;
    HRESULT DrawRectPatch(UINT handle, const float *numSegs, const D3DRECTPATCH_INFO *rectPatchInfo) override;
    HRESULT DrawTriPatch(UINT handle, const float *numSegs, const D3DTRIPATCH_INFO *triPatchInfo) override;
    HRESULT DeletePatch(UINT handle) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9 **query) override;

    // Builds the swap chain for the parameters (back buffer, automatic
    // depth-stencil) and sets the default state. Used by creation and Reset.
    HRESULT Initialise(D3DPRESENT_PARAMETERS *parameters);

private:
    ~D3d9Device();
    void SetDefaultState();
    void ReleaseState();
    void ReleaseSwapChain();
    HRESULT CheckParameters(D3DPRESENT_PARAMETERS *parameters) const;
    HRESULT CreateCheck(const char *call, D3DPOOL pool) const;
    HRESULT DrawCheck(D3DPRIMITIVETYPE type, UINT primitiveCount) const;
    HRESULT Draw(const struct D3d9DrawCall &call);
    HWND PresentWindow(HWND destWindowOverride) const;

    std::atomic<ULONG> m_refs{1};
    D3d9Object *m_object; // held
    D3DDEVICE_CREATION_PARAMETERS m_creation;
    D3DCAPS9 m_caps;
    D3DPRESENT_PARAMETERS m_present{};
    D3DDISPLAYMODE m_displayMode{};

    D3d9DeviceState m_state{};
    std::vector<D3d9Light> m_lights;
    std::vector<float> m_vsConstF; // four floats a register
    int m_vsConstI[D3D9_VS_INT_REGISTERS][4]{};
    BOOL m_vsConstB[D3D9_VS_BOOL_REGISTERS]{};
    float m_psConstF[D3D9_PS_CONSTANT_REGISTERS][4]{};

    IDirect3DSurface9 *m_backBuffer = nullptr; // the implicit swap chain's
    IDirect3DSurface9 *m_autoDepth = nullptr;  // null without EnableAutoDepthStencil
    bool m_inScene = false;
    bool m_lost = false;
    bool m_dialogBoxMode = false;
    // The window made full screen by the swap chain, until it is windowed.
    HWND m_fullScreenWindow = nullptr;
    void LeaveFullScreen();
    D3DGAMMARAMP m_gamma;
};

// Creates a device for IDirect3D9::CreateDevice: checks the parameters,
// builds the swap chain and sets the default state.
HRESULT D3d9DeviceCreate(D3d9Object *object, UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                         DWORD behaviorFlags, D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **result);

// The device behind an interface pointer of ours; null for a foreign one.
D3d9Device *D3d9DeviceFrom(IDirect3DDevice9 *device);

// Float render states, sampler states and stage states keep their bits.
inline float D3d9StateFloat(DWORD value) { return D3D9DwordToFloat(value); }

// Adds the time from its creation to its end to the device's work statistic
// (for the benchmarks' split of a frame between the caller and the device).
class D3d9WorkTimer {
public:
    D3d9WorkTimer() : m_start(std::chrono::steady_clock::now()) {}
    ~D3d9WorkTimer() {
        const auto spent = std::chrono::steady_clock::now() - m_start;
        D3d9ControlCount(D3D9_STAT_WORK_NANOSECONDS,
                         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));
    }
    D3d9WorkTimer(const D3d9WorkTimer &) = delete;
    D3d9WorkTimer &operator=(const D3d9WorkTimer &) = delete;

private:
    std::chrono::steady_clock::time_point m_start;
};
