// Windows and presentation parameters of the tests' windowed devices.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/win32/user32.h"

// A visible pop-up window of the size given, of the window class named
// (registered on first use, with the default procedure); null when it
// cannot be made.
inline HWND D3d9TestWindow(const char16_t *className, UINT width, UINT height) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = className;
    RegisterClassW(&wc);  // refused once the class exists, which is as good
    return CreateWindowExW(0, className, u"", WS_POPUP | WS_VISIBLE, 0, 0, (int)width, (int)height, nullptr,
                           nullptr, nullptr, nullptr);
}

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
