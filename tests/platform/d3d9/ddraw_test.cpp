// The DirectDraw stand-in: the video memory size reached through
// "ddraw.dll".
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/ddraw.h"
#include "platform/win32/module.h"

#include <gtest/gtest.h>

namespace {

// Checks the video memory size that a program reads through DirectDraw, and how that interface
// refuses bad calls. TotalVideoMemory goes the whole way a program would: load the library, look
// up the creating function by name, ask for IDirectDraw7, query it and release it all. Its Release
// checks expect 1 and then 0, since both interfaces share one reference count.
DWORD TotalVideoMemory(DWORD capsBits) {
    HMODULE module = LoadLibraryA("ddraw.dll");
    EXPECT_NE(module, nullptr);
    auto create = reinterpret_cast<DirectDrawCreateFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DirectDrawCreate")));
    EXPECT_NE(create, nullptr);
    IDirectDraw *draw = nullptr;
    EXPECT_EQ(create(nullptr, &draw, nullptr), S_OK);
    IDirectDraw7 *draw7 = nullptr;
    EXPECT_EQ(draw->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void **>(&draw7)), S_OK);
    DDSCAPS2 caps{capsBits, 0, 0, 0};
    // Both start at 1, so a reported 0 must have been written by the call.
    DWORD total = 1, free = 1;
    EXPECT_EQ(draw7->GetAvailableVidMem(&caps, &total, &free), S_OK);
    EXPECT_EQ(draw7->Release(), 1u);
    EXPECT_EQ(draw->Release(), 0u);
    FreeLibrary(module);
    return total;
}

TEST(DirectDraw, ReportsTheSoftwareDevicesVideoMemory) {
    D3d9ControlReset();
    EXPECT_EQ(TotalVideoMemory(DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM), 512u << 20);
    D3d9ControlSetVideoMemoryBudget(48u << 20);
    EXPECT_EQ(TotalVideoMemory(DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM), 48u << 20);
    // With no caps bits set no kind of memory is asked for, so the total is 0 whatever the budget.
    EXPECT_EQ(TotalVideoMemory(0), 0u);
    D3d9ControlReset();
}

TEST(DirectDraw, RefusesOtherInterfacesAndBadArguments) {
    IDirectDraw *draw = nullptr;
    EXPECT_EQ(DirectDrawCreate(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
    ASSERT_EQ(DirectDrawCreate(nullptr, &draw, nullptr), S_OK);
    // Starts non-null, so the check below shows that a refused query clears the caller's pointer.
    void *other = &draw;
    GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(draw->QueryInterface(unknown, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    IDirectDraw7 *draw7 = nullptr;
    ASSERT_EQ(draw->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void **>(&draw7)), S_OK);
    EXPECT_EQ(draw7->GetAvailableVidMem(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
    draw7->Release();
    EXPECT_EQ(draw->Release(), 0u);
}

} // namespace
