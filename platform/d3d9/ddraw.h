// DirectDraw of the stand-in platform layer, as far as a program uses it to
// learn the size of the video memory: "ddraw.dll" exports DirectDrawCreate,
// whose object answers for the DirectDraw 7 interface, and that interface
// reports the local video memory. The total is the software device's video
// memory: its budget when the test controls set one
// (platform/control/d3d9_control.h), else 512 MB.
#pragma once

#include "platform/d3d9/d3d9.h"

constexpr DWORD DDSCAPS_3DDEVICE = 0x00002000;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;
constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057);

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

// {15e65ec0-3b9c-11d2-b92f-00609797ea5b}
constexpr GUID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

class IDirectDraw : public IUnknown {
protected:
    ~IDirectDraw() = default;
};

// GetAvailableVidMem keeps its place in the table of DirectDraw 7 (slot 23),
// since callers may reach it by slot; the methods before it are not served.
class IDirectDraw7 : public IUnknown {
public:
    virtual HRESULT Unserved3() = 0;
    virtual HRESULT Unserved4() = 0;
    virtual HRESULT Unserved5() = 0;
    virtual HRESULT Unserved6() = 0;
    virtual HRESULT Unserved7() = 0;
    virtual HRESULT Unserved8() = 0;
    virtual HRESULT Unserved9() = 0;
    virtual HRESULT Unserved10() = 0;
    virtual HRESULT Unserved11() = 0;
    virtual HRESULT Unserved12() = 0;
    virtual HRESULT Unserved13() = 0;
    virtual HRESULT Unserved14() = 0;
    virtual HRESULT Unserved15() = 0;
    virtual HRESULT Unserved16() = 0;
    virtual HRESULT Unserved17() = 0;
    virtual HRESULT Unserved18() = 0;
    virtual HRESULT Unserved19() = 0;
    virtual HRESULT Unserved20() = 0;
    virtual HRESULT Unserved21() = 0;
    virtual HRESULT Unserved22() = 0;
    // Video memory of the kinds in caps (any local or 3-D device memory):
    // total and what is free now.
    virtual HRESULT GetAvailableVidMem(DDSCAPS2 *caps, DWORD *total, DWORD *free) = 0;

protected:
    ~IDirectDraw7() = default;
};

// guid null: the default driver. outer must be null.
HRESULT DirectDrawCreate(GUID *guid, IDirectDraw **result, IUnknown *outer);
typedef HRESULT (*DirectDrawCreateFunction)(GUID *guid, IDirectDraw **result, IUnknown *outer);
