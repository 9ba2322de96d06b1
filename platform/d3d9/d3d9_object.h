// IDirect3D9 of the software device: describes the adapters the test
// controls configure (platform/control/d3d9_control.h) and creates devices.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/control/d3d9_control.h"

#include <atomic>
#include <vector>

class D3d9Object final : public IDirect3D9 {
public:
    D3d9Object() = default;

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT RegisterSoftwareDevice(void *initializeFunction) override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *displayMode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat,
                                       BOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType,
                                       DWORD *qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                        D3DFORMAT targetFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9 *caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS *presentationParameters,
                         IDirect3DDevice9 **returnedDevice) override;

private:
    ~D3d9Object() = default;
    std::atomic<ULONG> m_refs{1};
};

// The capabilities of a profile (AdapterOrdinal 0).
D3DCAPS9 D3d9CapsForProfile(D3d9Profile profile);
// The identifier adapters report by default.
D3DADAPTER_IDENTIFIER9 D3d9DefaultIdentifier();

// Display formats the adapter runs in (X8R8G8B8, R5G6B5), and whether a back
// buffer format goes with a display format.
bool D3d9IsDisplayFormat(D3DFORMAT format);
bool D3d9IsBackBufferFormat(D3DFORMAT displayFormat, D3DFORMAT backBufferFormat);
// Formats a render target (and so the back buffer) may have.
bool D3d9IsRenderTargetFormat(D3DFORMAT format);
// Depth-stencil formats the device offers.
bool D3d9IsDepthFormat(D3DFORMAT format);

// The full-screen modes of an adapter (X8R8G8B8) and its desktop mode: with a
// display back end that knows its monitors, adapter n's monitor's current
// mode, both (the display's mode is never changed); otherwise what the test
// controls set.
std::vector<D3DDISPLAYMODE> D3d9AdapterModes(UINT adapter);
D3DDISPLAYMODE D3d9AdapterDesktopMode(UINT adapter);
