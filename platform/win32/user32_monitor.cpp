// Monitors of the window-system stand-in: the display back end's when it has
// any, else the screen as the one monitor; the multi-monitor calls, also
// exported by "user32.dll" for programs that look them up; full-screen
// windows.
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "platform/win32/user32_internal.h"

#include <cstdio>
#include <cstring>

using namespace user;

namespace {

// Monitor n has the handle MONITOR_BASE + n: the software Direct3D device
// gives adapter n's monitor the same one.
constexpr uintptr_t MONITOR_BASE = 0x10000;

// Handles are plain numbers with nothing allocated behind them: index 0 gives 0x10000, index 1
// gives 0x10001.
HMONITOR HandleOf(size_t index) {
    return reinterpret_cast<HMONITOR>(MONITOR_BASE + index);
}

// Inverse of HandleOf, checked against the given list: with two monitors, 0x10001 yields 1 and
// 0x10002 fails. *index is written only on success.
bool IndexOf(HMONITOR monitor, const std::vector<UserMonitor> &monitors, size_t *index) {
    uintptr_t value = reinterpret_cast<uintptr_t>(monitor);
    if (value < MONITOR_BASE || value - MONITOR_BASE >= monitors.size())
        return false;
    *index = value - MONITOR_BASE;
    return true;
}

LONG Overlap(const RECT &a, const RECT &b) {
    // Right and bottom are exclusive, so touching rectangles share nothing: spans 0..800 and
    // 800..1600 give w = 0. Both sides must be positive before the product is taken, since two
    // negative ones would multiply to a positive area.
    LONG w = (a.right < b.right ? a.right : b.right) - (a.left > b.left ? a.left : b.left);
    LONG h = (a.bottom < b.bottom ? a.bottom : b.bottom) - (a.top > b.top ? a.top : b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from the rectangle to the monitor (0 when they meet).
int64_t Distance(const RECT &r, const RECT &m) {
    // The + 1 reaches the first pixel inside: a rectangle ending at 800 beside a monitor starting
    // at 800 is 1 away, not 0. An axis on which the two overlap adds nothing.
    int64_t dx = r.right <= m.left ? m.left - r.right + 1 : r.left >= m.right ? r.left - m.right + 1 : 0;
    int64_t dy = r.bottom <= m.top ? m.top - r.bottom + 1 : r.top >= m.bottom ? r.top - m.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

// The largest shared area wins, and the strict comparison keeps the lower index on a tie. The
// flags matter only when no monitor shares a pixel with the rectangle.
HMONITOR FromRect(const RECT &rect, DWORD flags) {
    std::vector<UserMonitor> monitors = UserMonitors();
    // An empty rectangle (a point) counts as one pixel.
    RECT r = rect;
    if (r.right <= r.left)
        r.right = r.left + 1;
    if (r.bottom <= r.top)
        r.bottom = r.top + 1;
    size_t best = 0;
    LONG most = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        LONG area = Overlap(r, monitors[i].rect);
        if (area > most) {
            most = area;
            best = i;
        }
    }
    if (most > 0)
        return HandleOf(best);
    // This relies on the primary monitor coming first in the list.
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return HandleOf(0);
    if (flags != MONITOR_DEFAULTTONEAREST)
        return nullptr;
    // -1 means that nothing has been measured yet, so the first monitor is taken whatever its
    // distance.
    int64_t nearest = -1;
    for (size_t i = 0; i < monitors.size(); ++i) {
        int64_t d = Distance(r, monitors[i].rect);
        if (nearest < 0 || d < nearest) {
            nearest = d;
            best = i;
        }
    }
    return HandleOf(best);
}

void Copy(char *dest, size_t size, const std::string &text) {
    // snprintf cuts text that is too long and still ends it with a zero.
    snprintf(dest, size, "%s", text.c_str());
}

} // namespace

// Builds a new list on each call, so an index or handle is good only while the set of monitors
// stays the same. The result has at least one entry, which lets FromRect answer index 0 without a
// check. Call it without g_lock, which is not recursive.
std::vector<UserMonitor> UserMonitors() {
    std::vector<UserMonitor> monitors;
    if (UserBackEnd *backEnd = UserGetBackEnd()) {
        if (backEnd->Monitors(&monitors) && !monitors.empty())
            return monitors;
        // A back end that reports failure may already have added entries; they must not stand
        // beside the screen.
        monitors.clear();
    }
    UserMonitor screen;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        screen.rect = RECT{0, 0, g_screenWidth, g_screenHeight};
        screen.modes.emplace_back(g_screenWidth, g_screenHeight);
    }
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &screen.work, 0);
    screen.primary = true;
    screen.refresh = 60;
    screen.name = "screen";
    monitors.push_back(screen);
    return monitors;
}

HMONITOR MonitorFromRect(const RECT *rect, DWORD flags) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return FromRect(*rect, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    // One pixel wide and high: x = 800 lies outside a monitor that spans 0..800.
    return FromRect(RECT{point.x, point.y, point.x + 1, point.y + 1}, flags);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    RECT rect;
    // With no window rectangle there is nothing to measure from, so "nearest" is treated like
    // "primary": the monitor covering the origin is taken, or index 0 if none does.
    if (!GetWindowRect(window, &rect))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : FromRect(RECT{0, 0, 1, 1}, MONITOR_DEFAULTTOPRIMARY);
    return FromRect(rect, flags);
}

BOOL EnumDisplayMonitors(HDC dc, const RECT *clip, MONITORENUMPROC proc, LPARAM param) {
    if (dc || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<UserMonitor> monitors = UserMonitors();
    for (size_t i = 0; i < monitors.size(); ++i) {
        RECT r = monitors[i].rect;
        // The clip only selects monitors; the callback still gets the whole monitor rectangle, not
        // the part inside the clip.
        if (clip && !Overlap(r, *clip))
            continue;
        // A callback that returns FALSE ends the walk and makes the whole call return FALSE.
        if (!proc(HandleOf(i), nullptr, &r, param))
            return FALSE;
    }
    return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO *info) {
    std::vector<UserMonitor> monitors = UserMonitors();
    size_t i;
    // The caller must set cbSize beforehand, as it tells which of the two structures was passed.
    // IndexOf comes last, so i is set whenever this test lets the call go on.
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA)) ||
        !IndexOf(monitor, monitors, &i)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->rcMonitor = monitors[i].rect;
    info->rcWork = monitors[i].work;
    info->dwFlags = monitors[i].primary ? MONITORINFOF_PRIMARY : 0;
    // Only the larger structure has room for a name. Names count from 1: handle 0x10000 is
    // DISPLAY1, as is index 0 in EnumDisplayDevicesA.
    if (info->cbSize == sizeof(MONITORINFOEXA))
        snprintf(reinterpret_cast<MONITORINFOEXA *>(info)->szDevice, 32, "\\\\.\\DISPLAY%zu", i + 1);
    return TRUE;
}

BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA *displayDevice, DWORD) {
    if (!displayDevice || displayDevice->cb < sizeof(DISPLAY_DEVICEA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<UserMonitor> monitors = UserMonitors();
    // Only the top-level list exists, so naming a device yields FALSE. Callers count the index up
    // until they get FALSE.
    if (device || index >= monitors.size())
        return FALSE;
    const UserMonitor &m = monitors[index];
    memset(displayDevice->DeviceName, 0, sizeof displayDevice->DeviceName);
    snprintf(displayDevice->DeviceName, sizeof displayDevice->DeviceName, "\\\\.\\DISPLAY%u", index + 1);
    Copy(displayDevice->DeviceString, sizeof displayDevice->DeviceString, m.name);
    displayDevice->StateFlags =
        DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (m.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    Copy(displayDevice->DeviceID, sizeof displayDevice->DeviceID, "");
    Copy(displayDevice->DeviceKey, sizeof displayDevice->DeviceKey, "");
    return TRUE;
}

// A null monitor ends full screen: the flag is cleared and the window is neither moved nor resized
// here.
bool UserSetWindowFullScreen(HWND window, const RECT *monitor) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Window *w = Find(window);
        if (!w)
            return false;
        w->fullScreen = monitor != nullptr;
    }
    if (monitor) {
        // The client area is the monitor: a full-screen window has no frame.
        RECT r = *monitor;
        // SetWindowPos takes the outer rectangle, so the frame the styles ask for is added around
        // the monitor's area. FALSE means no menu is counted.
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
        SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Told last, when flag and position are settled, and with g_lock released.
    if (UserBackEnd *backEnd = UserGetBackEnd())
        backEnd->WindowChanged(window);
    return true;
}

namespace {

const PlatformExport s_user32Exports[] = {
    {"GetSystemMetrics", 0, PlatformExportAddress(&GetSystemMetrics)},
    {"MonitorFromWindow", 0, PlatformExportAddress(&MonitorFromWindow)},
    {"MonitorFromRect", 0, PlatformExportAddress(&MonitorFromRect)},
    {"MonitorFromPoint", 0, PlatformExportAddress(&MonitorFromPoint)},
    {"EnumDisplayMonitors", 0, PlatformExportAddress(&EnumDisplayMonitors)},
    {"GetMonitorInfoA", 0, PlatformExportAddress(&GetMonitorInfoA)},
    {"EnumDisplayDevicesA", 0, PlatformExportAddress(&EnumDisplayDevicesA)},
};
PlatformModule s_user32{"user32.dll", s_user32Exports, sizeof s_user32Exports / sizeof s_user32Exports[0],
                        nullptr, 0};
// Must stay below s_user32: objects of one source file are constructed in the order of their
// definitions.
PlatformModuleRegistrar s_user32Registrar(&s_user32);

} // namespace
