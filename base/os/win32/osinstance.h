// The check that only one instance of the client runs.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/user32.h"

// True when another instance of the product runs. Its window (when it shows
// one) is brought to the front; *notAnswered is 1 when the other instance
// showed no window within 60 s or the check could not be made. False when
// this is the only instance, also when the other one ends while this one
// waits: this instance then holds the single-instance mutex for its run.
// The mutex is per user: another user's instance neither counts nor blocks.
bool OsInstanceCheck(const char16_t *productName, u32 *notAnswered);

// Enumeration step (EnumWindows): param is the product name. Skips windows
// whose class name does not begin with "Tollmere" or whose title is not the
// product name; brings the first match's last active pop-up to the front
// when it is visible, and stops the enumeration there.
BOOL OsInstanceFindWindow(HWND window, LPARAM productName);
