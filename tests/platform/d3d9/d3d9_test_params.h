// Presentation parameters of the tests' windowed devices.
#pragma once

#include "platform/d3d9/d3d9.h"

// One lockable X8R8G8B8 back buffer of the size given, discarded on present,
// with an automatic D24S8 depth-stencil surface.
inline D3DPRESENT_PARAMETERS D3d9TestWindowedParams(HWND window, UINT width, UINT height) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    return p;
}
