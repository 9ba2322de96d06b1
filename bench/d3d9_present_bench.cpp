// Present of the software Direct3D 9 device into a 1920x1080 window: a
// 640x480 full-screen frame scaled to the window (with its black bars),
// beside the unscaled present of a frame of the window's own size, and of a
// 640x480 frame into a window of its size. The copy runs on the device's
// worker threads; frames per second is the rate presents alone allow.
#include "platform/d3d9/d3d9.h"
#include "platform/win32/user32.h"

#include <benchmark/benchmark.h>

namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// A device on a hidden window of the window-system stand-in (Present still
// copies into its surface) whose back buffer holds a cleared frame.
class PresentingDevice {
public:
    PresentingDevice(int windowWidth, int windowHeight, UINT width, UINT height, bool windowed) {
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"BenchD3d9Present";
            return RegisterClassW(&wc);
        }();
        if (!atom)
            return;
        m_window = CreateWindowExW(0, u"BenchD3d9Present", u"", WS_POPUP, 0, 0, windowWidth, windowHeight, nullptr,
                                   nullptr, nullptr, nullptr);
        m_d3d = m_window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
        if (!m_d3d)
            return;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = m_window;
        p.Windowed = windowed ? TRUE : FALSE;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device) !=
            D3D_OK) {
            m_device = nullptr;
            return;
        }
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3070A0, 1.0f, 0);
    }
    ~PresentingDevice() {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        if (m_window)
            DestroyWindow(m_window);
    }
    PresentingDevice(const PresentingDevice &) = delete;
    PresentingDevice &operator=(const PresentingDevice &) = delete;

    IDirect3DDevice9 *Device() const { return m_device; }

private:
    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
};

// Arguments: window width and height, frame width and height, full screen.
void BM_D3d9Present(benchmark::State &state) {
    PresentingDevice device(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                            static_cast<UINT>(state.range(2)), static_cast<UINT>(state.range(3)), state.range(4) == 0);
    if (!device.Device()) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        if (device.Device()->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK) {
            state.SkipWithError("Present failed");
            return;
        }
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_D3d9Present)
    ->ArgNames({"window_w", "window_h", "frame_w", "frame_h", "full"})
    ->Args({1920, 1080, 640, 480, 1})   // scaled, with bars
    ->Args({1920, 1080, 1920, 1080, 0}) // unscaled, the window's size
    ->Args({640, 480, 640, 480, 0})     // unscaled, the frame's size
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
