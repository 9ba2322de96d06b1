// Keyboard state of the stand-in platform layer. There is no keyboard device
// here: the state is what tests set through platform/control, and the window
// stand-ins will feed it from their input once they exist.
#pragma once

#include "platform/win32/wintypes.h"

typedef int16_t SHORT;

constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12; // Alt

// High bit set while the key is down; bit 0 set when the key went down since
// the previous call for it. Codes outside 0..255 read as up.
SHORT GetAsyncKeyState(int virtualKey);
