// Keyboard state of the stand-in platform layer.
#include "platform/win32/keyboard.h"

#include "platform/control/platform_control.h"

SHORT GetAsyncKeyState(int virtualKey) {
    bool pressedSince = false;
    bool down = PlatformKeyQuery(virtualKey, &pressedSince);
    return static_cast<SHORT>((down ? 0x8000 : 0) | (pressedSince ? 1 : 0));
}
