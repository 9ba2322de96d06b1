// The software Direct3D 9 device: creation, the swap chain, Reset and device
// loss, scenes, Clear and Present. State setters and draws are in
// d3d9_device_state.cpp.

#include "platform/d3d9/d3d9_device.h"

#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/d3d9_object.h"
#include "platform/d3d9/d3d9_pipeline.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_resource.h"
#include "platform/d3d9/d3d9_rows.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "platform/win32/user32_internal.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// The reference count of an object without changing it.
ULONG RefCount(IUnknown *object) {
    // AddRef followed by Release leaves the count where it was, and Release returns that value: a
    // count of 2 goes to 3 and comes back as 2. The object must be alive, with at least one
    // reference.
    object->AddRef();
    return object->Release();
}

// Fills the rectangle of a colour surface with an ARGB colour in the
// surface's format.
void FillColor(D3d9SurfaceStore *store, const RECT &rect, D3DCOLOR color) {
    // Unknown, depth and compressed formats are left untouched without an error, since they have
    // no single colour pixel that could be repeated.
    const D3d9FormatInfo *info = D3d9FormatFind(store->format);
    if (!info || info->depth || info->compressed)
        return;
    // The colour is converted once, and the resulting bytes are then repeated over the rectangle.
    uint8_t pixel[16];
    if (!D3d9FormatWriteArgb(store->format, pixel, sizeof pixel, 1, 1, &color, 1))
        return;
    uint32_t unit = info->unitBytes;
    if (unit == 4) {
        // The common 32-bit targets: fill whole words rather than copying
        // one pixel at a time.
        uint32_t word;
        memcpy(&word, pixel, 4);
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            // Nothing is clipped here: the rectangle must already lie inside the surface. Clear
            // intersects it with the surface's bounds and ColorFill refuses one that reaches
            // outside.
            uint32_t *row = reinterpret_cast<uint32_t *>(store->bits.data() + static_cast<size_t>(y) * store->pitch) +
                            rect.left;
            D3d9RowFill32(row, static_cast<size_t>(rect.right - rect.left), word);
        }
        D3d9SurfaceStoreChanged(store);
        return;
    }
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        uint8_t *row = store->bits.data() + static_cast<size_t>(y) * store->pitch + static_cast<size_t>(rect.left) * unit;
        for (LONG x = rect.left; x < rect.right; ++x, row += unit)
            memcpy(row, pixel, unit);
    }
    // Both ways of filling end with this call, as does FillDepth; code that writes to the bits
    // directly has to report the change to the store.
    D3d9SurfaceStoreChanged(store);
}

// Writes depth and/or stencil into the rectangle of a depth-stencil surface:
// D24S8 words hold depth << 8 | stencil, D16 words the depth.
void FillDepth(D3d9SurfaceStore *store, const RECT &rect, bool depth, float z, bool stencil, DWORD stencilValue) {
    const uint32_t format = store->format == D3DFMT_D24S8 ? D3D9_RASTER_DEPTH_D24S8
                            : store->format == D3DFMT_D16 ? D3D9_RASTER_DEPTH_D16
                                                          : D3D9_RASTER_DEPTH_NONE;
    // For D24S8, depth and stencil share a word, so clearing one must preserve the other: a
    // stencil-only clear has to keep the upper 24 bits. The keep mask carries that through to the
    // row fill. D16 has no stencil, so its rows are simply overwritten with set.
    uint32_t keep = 0, set = 0;
    if (!D3d9RasterDepthClearWords(format, depth, z, stencil, stencilValue, &keep, &set))
        return;
    const size_t count = static_cast<size_t>(rect.right - rect.left);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        uint8_t *row = store->bits.data() + static_cast<size_t>(y) * store->pitch;
        if (format == D3D9_RASTER_DEPTH_D24S8)
            D3d9RowKeepSet32(reinterpret_cast<uint32_t *>(row) + rect.left, count, keep, set);
        else
            D3d9RowFill16(reinterpret_cast<uint16_t *>(row) + rect.left, count, static_cast<uint16_t>(set));
    }
    D3d9SurfaceStoreChanged(store);
}

// Window columns [x0, x1) of one row shown from a row of ARGB words: the
// column x + shift unscaled (shift >= 0), else columnOf[x - x0]; through
// the gamma ramp when given. The window keeps blue, green, red bytes. The
// usual row, unscaled and without a ramp, is the rows' vector conversion.
void ShowRow(const uint32_t *source, uint8_t *out, LONG x0, LONG x1, LONG shift, const LONG *columnOf,
             const D3DGAMMARAMP *ramp) {
    // A negative shift selects the column table. That covers scaling, but also an unscaled picture
    // placed to the right of its source: source.left 0 and dest.left 10 give -10, and the table
    // then yields the same columns more slowly.
    if (shift >= 0 && !ramp) {
        if (x1 > x0)
            D3d9RowToBgr(source + x0 + shift, out + static_cast<size_t>(x0) * 3, static_cast<size_t>(x1 - x0));
        return;
    }
    for (LONG x = x0; x < x1; ++x) {
        const uint32_t c = shift >= 0 ? source[x + shift] : source[columnOf[x - x0]];
        uint8_t r = static_cast<uint8_t>(c >> 16), g = static_cast<uint8_t>(c >> 8), b = static_cast<uint8_t>(c);
        if (ramp) {
            // Ramp entries are 16 bits wide and the window shows 8, so the high byte is taken:
            // 0x8080 becomes 0x80.
            r = static_cast<uint8_t>(ramp->red[r] >> 8);
            g = static_cast<uint8_t>(ramp->green[g] >> 8);
            b = static_cast<uint8_t>(ramp->blue[b] >> 8);
        }
        // out is the start of the whole window row, so it is indexed by the window column x, while
        // columnOf starts at x0.
        uint8_t *p = out + static_cast<size_t>(x) * 3;
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
}

// Shrinks a in place to the common part and returns whether anything is left. Edges are half open,
// so 0..10 and 10..20 only touch and give false. On false, a has still been changed and should not
// be used as a rectangle.
bool Intersect(RECT *a, const RECT &b) {
    a->left = a->left > b.left ? a->left : b.left;
    a->top = a->top > b.top ? a->top : b.top;
    a->right = a->right < b.right ? a->right : b.right;
    a->bottom = a->bottom < b.bottom ? a->bottom : b.bottom;
    return a->left < a->right && a->top < a->bottom;
}

// The largest rectangle of the picture's aspect centred in `area` (whose
// top-left is 0, 0); false when that is the whole area.
bool FitInside(LONG width, LONG height, RECT *area) {
    // The 64-bit area sizes make the products below 64-bit too. Comparing cross products tells the
    // wider shape without the rounding of a division.
    const int64_t areaWidth = area->right, areaHeight = area->bottom;
    if (width <= 0 || height <= 0 || width * areaHeight == height * areaWidth)
        return false;
    if (width * areaHeight > height * areaWidth) { // wider: bars above and below
        // Example: 1920x1080 in a 1280x1024 area compares 1966080 with 1382400, so it is wider. It
        // is shown 1280 * 1080 / 1920 = 720 rows high, from 152 to 872.
        LONG shown = static_cast<LONG>(areaWidth * height / width);
        area->top = static_cast<LONG>((areaHeight - shown) / 2);
        area->bottom = area->top + shown;
    } else {
        // Example: 640x480 in a 1920x1080 area compares 691200 with 921600, so it is narrower. It
        // is shown 1080 * 640 / 480 = 1440 columns wide, from 240 to 1680.
        LONG shown = static_cast<LONG>(areaHeight * width / height);
        area->left = static_cast<LONG>((areaWidth - shown) / 2);
        area->right = area->left + shown;
    }
    return true;
}

bool IsIdentity(const D3DGAMMARAMP &ramp) {
    for (int i = 0; i < 256; ++i) {
        // Only the high bytes are compared because ShowRow uses nothing else; a ramp that differs
        // from the identity in its low bytes alone would show the same picture.
        if (ramp.red[i] >> 8 != i || ramp.green[i] >> 8 != i || ramp.blue[i] >> 8 != i)
            return false;
    }
    return true;
}

bool HasStencil(D3DFORMAT format) {
    const D3d9FormatInfo *info = D3d9FormatFind(format);
    return info && info->stencilBits > 0;
}

// The display format that goes with a back-buffer format.
D3DFORMAT DisplayFormatOf(D3DFORMAT backBufferFormat) {
    // Formats other than R5G6B5 are paired with X8R8G8B8, so an A8R8G8B8 back buffer gets a
    // display format without alpha. CheckParameters tests full-screen formats against this, and
    // Initialise stores it in m_displayMode.
    return backBufferFormat == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
}

} // namespace

// --- Creation ------------------------------------------------------------------

D3d9Device::D3d9Device(D3d9Object *object, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       const D3DCAPS9 &caps)
    : m_object(object), m_caps(caps), m_vsConstF(static_cast<size_t>(D3D9_VS_CONSTANT_REGISTERS) * 4, 0.0f) {
    // The device keeps its parent object alive; the destructor gives this reference back. No
    // surfaces exist yet: the device is usable only after Initialise has succeeded.
    m_object->AddRef();
    m_creation.AdapterOrdinal = adapter;
    m_creation.DeviceType = type;
    m_creation.hFocusWindow = focusWindow;
    m_creation.BehaviorFlags = behaviorFlags;
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 repeats the byte in both halves, so 128 becomes 0x8080 and 255
        // becomes 65535. The high byte is i again, which makes this the ramp that IsIdentity
        // recognises.
        WORD value = static_cast<WORD>(i * 257);
        m_gamma.red[i] = value;
        m_gamma.green[i] = value;
        m_gamma.blue[i] = value;
    }
}

void D3d9Device::LeaveFullScreen() {
    // The program may have destroyed the window since it went full screen, so the handle is tested
    // first. It is forgotten either way, which makes a second call harmless.
    if (m_fullScreenWindow && IsWindow(m_fullScreenWindow))
        UserSetWindowFullScreen(m_fullScreenWindow, nullptr);
    m_fullScreenWindow = nullptr;
}

D3d9Device::~D3d9Device() {
    LeaveFullScreen();
    // Queued draws are finished before the surfaces they may write to are released. The parent
    // object goes last, after everything that belongs to this device.
    D3d9RasterFlush();
    ReleaseState();
    ReleaseSwapChain();
    D3d9ResourceForgetDevice(this);
    m_object->Release();
}

HRESULT D3d9DeviceCreate(D3d9Object *object, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **result) {
    *result = nullptr;
    D3DCAPS9 caps;
    // The capabilities are needed by the constructor, and asking for them first turns away an
    // unusable adapter or device type before anything is allocated.
    HRESULT hr = object->GetDeviceCaps(adapter, type, &caps);
    if (FAILED(hr))
        return hr;
    if (!parameters->hDeviceWindow && !focusWindow)
        return D3DERR_INVALIDCALL;
    D3d9Device *device = new D3d9Device(object, adapter, type, focusWindow, behaviorFlags, caps);
    hr = device->Initialise(parameters);
    if (FAILED(hr)) {
        // Dropping the reference destroys the device, which also returns the reference its
        // constructor took on object. *result is still null at this point.
        device->Release();
        return hr;
    }
    D3d9ControlCount(D3D9_STAT_DEVICES_CREATED);
    *result = device;
    return D3D_OK;
}

D3d9Device *D3d9DeviceFrom(IDirect3DDevice9 *device) {
    // Gives null for a null pointer or for an IDirect3DDevice9 that is not a D3d9Device, so
    // callers should test the result.
    return dynamic_cast<D3d9Device *>(device);
}

bool D3d9Device::StrictShaders() const {
    return D3d9ControlGetStrictShaders();
}

HWND D3d9Device::PresentWindow(HWND destWindowOverride) const {
    // The window given for this one call wins, then the one in the presentation parameters, then
    // the focus window from creation.
    if (destWindowOverride)
        return destWindowOverride;
    return m_present.hDeviceWindow ? m_present.hDeviceWindow : m_creation.hFocusWindow;
}

// Checks presentation parameters and fills in what the program left to the
// device (windowed sizes from the client area, formats, buffer count).
HRESULT D3d9Device::CheckParameters(D3DPRESENT_PARAMETERS *p) const {
    // The parameters are only read here; Initialise writes the defaults into them. Reset relies on
    // this step changing nothing in the device, so that it can refuse bad parameters while the old
    // swap chain still exists.
    HWND window = p->hDeviceWindow ? p->hDeviceWindow : m_creation.hFocusWindow;
    if (!window)
        return D3DERR_INVALIDCALL;
    if (p->SwapEffect < D3DSWAPEFFECT_DISCARD || p->SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    // A count of zero passes and is turned into one by Initialise. Up to three are accepted, but
    // the copy swap effect allows just one.
    if (p->BackBufferCount > 3 || (p->SwapEffect == D3DSWAPEFFECT_COPY && p->BackBufferCount > 1))
        return D3DERR_INVALIDCALL;
    if (p->MultiSampleType != D3DMULTISAMPLE_NONE && p->SwapEffect != D3DSWAPEFFECT_DISCARD)
        return D3DERR_INVALIDCALL;
    if (p->EnableAutoDepthStencil && !D3d9IsDepthFormat(p->AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    // The default interval is zero and has no bit to match in the capability mask, so it needs its
    // own test.
    if (p->PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
        !(p->PresentationInterval & m_caps.PresentationIntervals))
        return D3DERR_INVALIDCALL;

    D3DDISPLAYMODE desktop = D3d9AdapterDesktopMode(m_creation.AdapterOrdinal);
    if (p->Windowed) {
        if (p->FullScreen_RefreshRateInHz != 0)
            return D3DERR_INVALIDCALL;
        if (p->BackBufferFormat != D3DFMT_UNKNOWN && !D3d9IsBackBufferFormat(desktop.Format, p->BackBufferFormat))
            return D3DERR_NOTAVAILABLE;
    } else {
        if (!D3d9IsBackBufferFormat(DisplayFormatOf(p->BackBufferFormat), p->BackBufferFormat))
            return D3DERR_INVALIDCALL;
        bool found = false;
        for (const D3DDISPLAYMODE &mode : D3d9AdapterModes(m_creation.AdapterOrdinal)) {
            // The size must equal a listed mode exactly. A refresh rate of zero matches a mode of
            // that size at any rate.
            if (mode.Width == p->BackBufferWidth && mode.Height == p->BackBufferHeight &&
                (p->FullScreen_RefreshRateInHz == 0 || p->FullScreen_RefreshRateInHz == mode.RefreshRate))
                found = true;
        }
        if (!found)
            return D3DERR_INVALIDCALL;
    }
    if (p->MultiSampleType != D3DMULTISAMPLE_NONE) {
        DWORD quality = 0;
        D3DFORMAT format = p->BackBufferFormat == D3DFMT_UNKNOWN ? desktop.Format : p->BackBufferFormat;
        // The check returns the number of quality levels, so valid values run from 0 to one less:
        // with one level, only MultiSampleQuality 0 is accepted.
        if (FAILED(m_object->CheckDeviceMultiSampleType(m_creation.AdapterOrdinal, m_creation.DeviceType, format,
                                                        p->Windowed, p->MultiSampleType, &quality)) ||
            p->MultiSampleQuality >= quality)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Used for creation and for Reset. It works on the caller's own structure, so the sizes, format
// and buffer count chosen here are visible to the program afterwards.
HRESULT D3d9Device::Initialise(D3DPRESENT_PARAMETERS *p) {
    HRESULT hr = CheckParameters(p);
    if (FAILED(hr))
        return hr;
    HWND window = p->hDeviceWindow ? p->hDeviceWindow : m_creation.hFocusWindow;
    D3DDISPLAYMODE desktop = D3d9AdapterDesktopMode(m_creation.AdapterOrdinal);
    if (p->Windowed) {
        if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0) {
            RECT client{};
            if (!GetClientRect(window, &client))
                return D3DERR_INVALIDCALL;
            // Each size is filled in by itself: 0x480 with a client area of 800x600 becomes
            // 800x480. An empty client area, as a minimised window may have, gives 1 so that the
            // surface is never asked for with a zero size.
            if (p->BackBufferWidth == 0)
                p->BackBufferWidth = client.right > 0 ? static_cast<UINT>(client.right) : 1;
            if (p->BackBufferHeight == 0)
                p->BackBufferHeight = client.bottom > 0 ? static_cast<UINT>(client.bottom) : 1;
        }
        if (p->BackBufferFormat == D3DFMT_UNKNOWN)
            p->BackBufferFormat = desktop.Format;
    }
    if (p->BackBufferCount == 0)
        p->BackBufferCount = 1;

    // Both surfaces are created into locals first. If the depth surface fails, the back buffer is
    // released and the members have not been touched.
    IDirect3DSurface9 *backBuffer = nullptr;
    hr = D3d9CreateDeviceSurface(this, p->BackBufferWidth, p->BackBufferHeight, p->BackBufferFormat, &backBuffer);
    if (FAILED(hr))
        return hr;
    IDirect3DSurface9 *depth = nullptr;
    if (p->EnableAutoDepthStencil) {
        hr = D3d9CreateDeviceSurface(this, p->BackBufferWidth, p->BackBufferHeight, p->AutoDepthStencilFormat,
                                     &depth);
        if (FAILED(hr)) {
            backBuffer->Release();
            return hr;
        }
    }
    m_backBuffer = backBuffer;
    m_autoDepth = depth;
    // Copied after the defaults are in place, so BackBufferCount is at least 1 here, which
    // GetBackBuffer depends on for its range check.
    m_present = *p;
    if (p->Windowed) {
        m_displayMode = desktop;
    } else {
        m_displayMode.Width = p->BackBufferWidth;
        m_displayMode.Height = p->BackBufferHeight;
        // The program may leave the rate at zero; GetDisplayMode then reports 60.
        m_displayMode.RefreshRate = p->FullScreen_RefreshRateInHz ? p->FullScreen_RefreshRateInHz : 60;
        m_displayMode.Format = DisplayFormatOf(p->BackBufferFormat);
    }
    m_dialogBoxMode = false;
    // Full screen on a display, the window covers the monitor it is on; the
    // display's own mode is left as it is (Present scales the frame to it).
    if (!p->Windowed && UserGetBackEnd()) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        // The window is remembered only if it really went full screen, because LeaveFullScreen
        // acts on whatever m_fullScreenWindow holds.
        if (GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info) &&
            UserSetWindowFullScreen(window, &info.rcMonitor))
            m_fullScreenWindow = window;
    } else {
        // A Reset from full screen to windowed gives the window back here.
        LeaveFullScreen();
        // Without a display the screen takes the mode, as a display changing
        // mode would, and the window covers it: the window's client area is
        // the frame's size when the window is first shown.
        if (!p->Windowed && !UserGetBackEnd())
            SetWindowPos(window, nullptr, 0, 0, static_cast<int>(p->BackBufferWidth),
                         static_cast<int>(p->BackBufferHeight), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The state is rebuilt last, once the new surfaces are in m_backBuffer and m_autoDepth.
    SetDefaultState();
    return D3D_OK;
}

void D3d9Device::ReleaseSwapChain() {
    // The pointers are tested here and cleared below because this can run twice: once in Reset,
    // and again in the destructor if Initialise then failed and left no new surfaces.
    if (m_backBuffer)
        m_backBuffer->Release();
    if (m_autoDepth)
        m_autoDepth->Release();
    m_backBuffer = nullptr;
    m_autoDepth = nullptr;
}

// --- IUnknown ------------------------------------------------------------------

HRESULT D3d9Device::QueryInterface(REFIID, void **object) {
    if (object)
        *object = nullptr;
    // No interface is served, not even IUnknown; the output is cleared so that the caller does not
    // keep an old pointer.
    return E_NOINTERFACE;
}

ULONG D3d9Device::AddRef() {
    return ++m_refs;
}

ULONG D3d9Device::Release() {
    ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

// --- Device ----------------------------------------------------------------------

HRESULT D3d9Device::TestCooperativeLevel() {
    HRESULT fault;
    // An injected fault is returned ahead of the real state and does not change m_lost.
    if (D3d9ControlFaultTake("TestCooperativeLevel", &fault))
        return fault;
    if (!m_lost)
        return D3D_OK;
    // The control setting decides which stage of loss the program sees: DEVICENOTRESET tells it
    // that Reset may be called now, DEVICELOST that it must go on waiting. Reset tests the same
    // setting.
    return D3d9ControlGetLostResettable() ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
}

UINT D3d9Device::GetAvailableTextureMem() {
    // Without a budget, a generous card; rounded down to whole megabytes as
    // drivers report it.
    constexpr uint64_t UNLIMITED = 512ull << 20;
    uint64_t budget = D3d9ControlGetVideoMemoryBudget();
    uint64_t total = budget ? budget : UNLIMITED;
    uint64_t used = D3d9ResourceVideoMemoryUsed(this);
    // Use may exceed the budget; the comparison gives zero then, where an unsigned subtraction
    // would wrap to a huge amount.
    uint64_t left = used < total ? total - used : 0;
    // Clears the low 20 bits: with 512 MB in total and 10.5 MB used, 501.5 MB is left and 501 MB
    // is reported.
    return static_cast<UINT>(left & ~((1ull << 20) - 1));
}

HRESULT D3d9Device::EvictManagedResources() {
    HRESULT fault;
    if (D3d9ControlFaultTake("EvictManagedResources", &fault))
        return fault;
    // Managed resources live in system memory here; there is nothing to drop.
    return D3D_OK;
}

HRESULT D3d9Device::GetDirect3D(IDirect3D9 **d3d9) {
    if (!d3d9)
        return D3DERR_INVALIDCALL;
    m_object->AddRef();
    *d3d9 = m_object;
    return D3D_OK;
}

HRESULT D3d9Device::GetDeviceCaps(D3DCAPS9 *caps) {
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = m_caps;
    return D3D_OK;
}

HRESULT D3d9Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE *mode) {
    if (swapChain != 0 || !mode)
        return D3DERR_INVALIDCALL;
    *mode = m_displayMode;
    return D3D_OK;
}

HRESULT D3d9Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *parameters) {
    if (!parameters)
        return D3DERR_INVALIDCALL;
    *parameters = m_creation;
    return D3D_OK;
}

HRESULT D3d9Device::SetCursorProperties(UINT, UINT, IDirect3DSurface9 *cursorBitmap) {
    return cursorBitmap ? D3D_OK : D3DERR_INVALIDCALL;
}

void D3d9Device::SetCursorPosition(int, int, DWORD) {}

BOOL D3d9Device::ShowCursor(BOOL) {
    // The return value stands for the previous visibility, so the cursor is reported as hidden
    // whatever was asked before.
    return FALSE;
}

HRESULT D3d9Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS *, IDirect3DSwapChain9 **swapChain) {
    if (swapChain)
        *swapChain = nullptr;
    return D3DERR_NOTAVAILABLE;
}

HRESULT D3d9Device::GetSwapChain(UINT, IDirect3DSwapChain9 **result) {
    if (result)
        *result = nullptr;
    return D3DERR_NOTAVAILABLE;
}

UINT D3d9Device::GetNumberOfSwapChains() {
    // Counts the implicit swap chain, whose index 0 is the only one accepted by GetDisplayMode,
    // GetBackBuffer and the gamma calls.
    return 1;
}

HRESULT D3d9Device::Reset(D3DPRESENT_PARAMETERS *parameters) {
    if (!parameters)
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("Reset", &fault)) {
        // An injected failure has the same effect as a real one: the device stays lost until a
        // later Reset succeeds.
        m_lost = true;
        return fault;
    }
    if (m_lost && !D3d9ControlGetLostResettable())
        return D3DERR_DEVICELOST;
    // A failed Reset leaves the device waiting for another one.
    m_lost = true;
    if (D3d9ResourceCountDefaultPool(this) != 0)
        return D3DERR_INVALIDCALL;
    // The program must not hold the implicit surfaces either.
    if (m_backBuffer && RefCount(m_backBuffer) != 1u + (m_state.renderTarget == m_backBuffer) +
                                                   (m_state.depthStencil == m_backBuffer))
        return D3DERR_INVALIDCALL;
    // The expected count is the device's own reference plus one for each binding in the state. An
    // automatic depth surface bound as depth-stencil should have 2; a third reference means that
    // the program still holds it, and Reset is refused.
    if (m_autoDepth && RefCount(m_autoDepth) != 1u + (m_state.depthStencil == m_autoDepth) +
                                                  (m_state.renderTarget == m_autoDepth))
        return D3DERR_INVALIDCALL;
    // The check runs before anything is released, so refused parameters leave the old surfaces and
    // state in place. Initialise repeats it on the caller's structure.
    D3DPRESENT_PARAMETERS checked = *parameters;
    HRESULT hr = CheckParameters(&checked);
    if (FAILED(hr))
        return hr;
    // The state goes first because its bindings hold references to the swap chain's surfaces. From
    // here on a failure leaves no back buffer, but m_lost is still true, so Present returns before
    // it would use one.
    ReleaseState();
    ReleaseSwapChain();
    hr = Initialise(parameters);
    if (FAILED(hr))
        return hr;
    // Cleared only now that the new surfaces exist. A scene that was open before the Reset is
    // dropped too.
    m_lost = false;
    m_inScene = false;
    D3d9ControlCount(D3D9_STAT_RESETS);
    return D3D_OK;
}

HRESULT D3d9Device::Present(const RECT *sourceRect, const RECT *destRect, HWND destWindowOverride,
                            const RGNDATA *) {
    D3d9WorkTimer timer;
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    // A loss is taken only while the device is not already lost, and it lasts until a successful
    // Reset clears m_lost.
    if (!m_lost && D3d9ControlLossTake())
        m_lost = true;
    HRESULT fault;
    if (!m_lost && D3d9ControlFaultTake("Present", &fault)) {
        // An injected device loss becomes lasting state and goes on to the counted return below.
        // Any other fault fails this one call and leaves the device as it was.
        if (fault == D3DERR_DEVICELOST)
            m_lost = true;
        else
            return fault;
    }
    if (m_lost) {
        D3d9ControlCount(D3D9_STAT_LOST_PRESENTS);
        return D3DERR_DEVICELOST;
    }
    if ((sourceRect || destRect) && m_present.SwapEffect != D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;

    D3d9SurfaceStore *store = D3d9SurfaceGetStore(m_backBuffer);
    if (!store)
        return D3DERR_DRIVERINTERNALERROR;
    // Draws may still be queued; the back buffer's bits are complete only after this.
    D3d9RasterFlush();
    // The 32-bit formats are shown straight from the surface (only red,
    // green and blue reach the window); others through their ARGB copy.
    const bool direct = store->format == D3DFMT_X8R8G8B8 || store->format == D3DFMT_A8R8G8B8;
    const uint32_t *argb = nullptr;
    // The converted copy is made only when the format cannot be shown directly or a frame is to be
    // recorded, which saves a pass over the whole picture in the usual case.
    if (!direct || D3d9ControlFrameWanted()) {
        argb = D3d9SurfaceStoreArgb(store);
        if (!argb)
            return D3DERR_DRIVERINTERNALERROR;
    }
    const uint8_t *rows = direct ? store->bits.data() : reinterpret_cast<const uint8_t *>(argb);
    // Surface rows are a pitch apart, while rows of the ARGB copy follow each other without a gap
    // at four bytes a pixel.
    const size_t rowBytes = direct ? store->pitch : static_cast<size_t>(store->width) * 4;
    LONG bbWidth = static_cast<LONG>(store->width), bbHeight = static_cast<LONG>(store->height);
    RECT source{0, 0, bbWidth, bbHeight};
    // A source rectangle reaching past the back buffer is clipped to it; it is an error only when
    // nothing remains.
    if (sourceRect && !Intersect(&source, *sourceRect))
        return D3DERR_INVALIDCALL;

    HWND window = PresentWindow(destWindowOverride);
    // The whole back buffer is recorded, before the source rectangle, scaling or gamma are
    // applied, and before it is known whether the window has anything to show on.
    if (argb && D3d9ControlFrameWanted())
        D3d9ControlRecordFrame(window, argb, store->width, store->height);
    D3d9ControlCount(D3D9_STAT_PRESENTS);

    // Full screen, the gamma ramp reaches the display.
    bool gamma = !m_present.Windowed;
    std::vector<uint8_t> shown; // for the display back end
    int shownWidth = 0, shownHeight = 0;
    {
        // The lock is held to the end of this block because the window and its surface are used
        // through raw pointers, also by the worker threads.
        std::lock_guard<std::mutex> guard(user::g_lock);
        user::Window *w = user::FindHandle(user::FromHwnd(window));
        if (!w || w->surface.empty())
            return D3D_OK; // nothing to show on (Direct3D draws nowhere as well)
        RECT dest{0, 0, w->surfaceWidth, w->surfaceHeight};
        LONG srcWidth = source.right - source.left, srcHeight = source.bottom - source.top;
        // Full screen, a mode of another shape than the monitor keeps its
        // aspect, centred between black bars.
        const bool bars = !m_present.Windowed && !destRect && FitInside(srcWidth, srcHeight, &dest);
        if (destRect) {
            dest = *destRect;
            RECT client{0, 0, w->surfaceWidth, w->surfaceHeight};
            // The clipped copy serves only to find out whether any part is visible. dest keeps its
            // real edges, since the scaling below is measured from them; clipping it would shift
            // and stretch the picture.
            RECT visible = dest;
            if (dest.right <= dest.left || dest.bottom <= dest.top || !Intersect(&visible, client))
                return D3D_OK;
        }
        LONG destWidth = dest.right - dest.left, destHeight = dest.bottom - dest.top;
        // Nearest source column of each window column.
        LONG x0 = dest.left < 0 ? 0 : dest.left;
        LONG x1 = dest.right < w->surfaceWidth ? dest.right : w->surfaceWidth;
        std::vector<LONG> columns(x1 > x0 ? x1 - x0 : 0);
        // Example: a 640 column source shown 1440 wide from column 240 maps window column 960 to
        // 720 * 640 / 1440 = 320. The product is 64-bit so that large sizes do not overflow.
        for (LONG x = x0; x < x1; ++x)
            columns[x - x0] = source.left + static_cast<LONG>(static_cast<int64_t>(x - dest.left) * srcWidth / destWidth);
        // With bars, every window row is visited so that those above and below the picture are
        // blackened as well; otherwise only the visible part of dest is.
        const LONG y0 = bars ? 0 : dest.top < 0 ? 0 : dest.top;
        const LONG y1 = bars ? w->surfaceHeight : dest.bottom < w->surfaceHeight ? dest.bottom : w->surfaceHeight;
        const LONG picTop = dest.top, picBottom = dest.bottom;
        uint8_t *const surface = w->surface.data();
        const size_t surfaceRow = static_cast<size_t>(w->surfaceWidth) * 3;
        const LONG *const columnOf = columns.data();
        // The identity ramp (the default) changes nothing: skipped.
        const D3DGAMMARAMP *const ramp = gamma && !IsIdentity(m_gamma) ? &m_gamma : nullptr;
        const LONG sourceTop = source.top, destTop = dest.top;
        // An unscaled copy reads the row straight through, from this offset.
        const LONG shift = srcWidth == destWidth ? source.left - dest.left : -1;
        // Captures the pointers by value, so neither the surface nor the column table may be
        // resized until the bands are done. A call writes to its own window row alone, which lets
        // rows run on different threads.
        auto convert = [=](LONG y) {
            uint8_t *out = surface + static_cast<size_t>(y) * surfaceRow;
            if (bars) {
                if (y < picTop || y >= picBottom) {
                    memset(out, 0, surfaceRow);
                    return;
                }
                // Blackens both sides of the picture: in a 1920 wide window with the picture at
                // 240 to 1680, that is 720 bytes on the left and 5760 - 5040 = 720 on the right.
                memset(out, 0, static_cast<size_t>(x0) * 3);
                memset(out + static_cast<size_t>(x1) * 3, 0, surfaceRow - static_cast<size_t>(x1) * 3);
            }
            // Rows are mapped like columns: for 1080 source rows shown 720 high from row 152,
            // window row 512 takes source row 360 * 1080 / 720 = 540.
            const LONG sy = sourceTop + static_cast<LONG>(static_cast<int64_t>(y - destTop) * srcHeight / destHeight);
            ShowRow(reinterpret_cast<const uint32_t *>(rows + static_cast<size_t>(sy) * rowBytes), out, x0, x1,
                    shift, columnOf, ramp);
        };
        // Bands of rows on the rasteriser's threads: a large frame's copy
        // is a good part of a frame's time on one thread.
        constexpr LONG BAND = 32;
        if (y1 > y0) {
            // Rounded up so that a remainder gets its own band: 1080 rows give 34 bands, the last
            // starting at row 1056 with 24 rows. The test against y1 in the loop stops it there.
            const uint32_t bands = static_cast<uint32_t>((y1 - y0 + BAND - 1) / BAND);
            auto band = [&](uint32_t i) {
                const LONG from = y0 + static_cast<LONG>(i) * BAND;
                for (LONG y = from; y < from + BAND && y < y1; ++y)
                    convert(y);
            };
            // The captureless lambda is a plain function that gets band back through the user
            // pointer. band lives on this stack and refers to locals, so the call must not return
            // before all bands have run.
            D3d9RasterParallelFor(
                bands, [](void *user, uint32_t i) { (*static_cast<decltype(band) *>(user))(i); }, &band);
        }
        if (UserGetBackEnd()) {
            // The pixels are copied while the lock is held so that the back end can be called
            // after it is released, without touching the window's surface. Without a back end,
            // shown stays empty and the copy is saved.
            shown = w->surface;
            shownWidth = w->surfaceWidth;
            shownHeight = w->surfaceHeight;
        }
    }
    if (!shown.empty()) {
        if (UserBackEnd *backEnd = UserGetBackEnd())
            backEnd->Present(window, shown.data(), shownWidth, shownHeight);
    }
    return D3D_OK;
}

HRESULT D3d9Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9 **result) {
    if (!result)
        return D3DERR_INVALIDCALL;
    *result = nullptr;
    // An index below BackBufferCount is accepted even though the same surface is returned for
    // each.
    if (swapChain != 0 || backBuffer >= m_present.BackBufferCount || type != D3DBACKBUFFER_TYPE_MONO ||
        !m_backBuffer)
        return D3DERR_INVALIDCALL;
    // One buffer stands for all: the software device presents by copying.
    m_backBuffer->AddRef();
    *result = m_backBuffer;
    return D3D_OK;
}

HRESULT D3d9Device::GetRasterStatus(UINT, D3DRASTER_STATUS *rasterStatus) {
    if (rasterStatus) {
        rasterStatus->InVBlank = FALSE;
        rasterStatus->ScanLine = 0;
    }
    return D3DERR_INVALIDCALL; // no D3DCAPS_READ_SCANLINE
}

HRESULT D3d9Device::SetDialogBoxMode(BOOL enableDialogs) {
    if (m_present.Windowed)
        return D3D_OK;
    // Dialogs need a lockable back buffer without multisampling, but only when they are being
    // enabled; turning the mode off always succeeds.
    if (enableDialogs &&
        (!(m_present.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) || m_present.MultiSampleType != D3DMULTISAMPLE_NONE))
        return D3DERR_INVALIDCALL;
    m_dialogBoxMode = enableDialogs != FALSE;
    return D3D_OK;
}

void D3d9Device::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP *ramp) {
    if (swapChain != 0 || !ramp)
        return;
    // Only stored here. The ramp has its effect at the next Present, and only in full screen,
    // since a windowed Present passes none to ShowRow.
    m_gamma = *ramp;
}

void D3d9Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP *ramp) {
    if (swapChain != 0 || !ramp)
        return;
    *ramp = m_gamma;
}

// --- Scenes and clears -------------------------------------------------------------

HRESULT D3d9Device::BeginScene() {
    // Scenes do not nest. An injected fault below returns before m_inScene is set, so the program
    // may simply call BeginScene again.
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("BeginScene", &fault))
        return fault;
    m_inScene = true;
    return D3D_OK;
}

HRESULT D3d9Device::EndScene() {
    D3d9WorkTimer timer;
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    // The scene's draws are written by its end.
    D3d9RasterFlush();
    // The scene is closed before the injected fault is looked up, so even a failing EndScene
    // leaves the device outside a scene and Present can go on.
    m_inScene = false;
    D3d9ControlCount(D3D9_STAT_SCENES);
    HRESULT fault;
    if (D3d9ControlFaultTake("EndScene", &fault))
        return fault;
    return D3D_OK;
}

HRESULT D3d9Device::Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    D3d9WorkTimer timer;
    if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || (count && !rects))
        return D3DERR_INVALIDCALL;
    bool depthWanted = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
    D3d9SurfaceStore *target = D3d9SurfaceGetStore(m_state.renderTarget);
    D3d9SurfaceStore *depth = m_state.depthStencil ? D3d9SurfaceGetStore(m_state.depthStencil) : nullptr;
    if (depthWanted && !depth)
        return D3DERR_INVALIDCALL;
    // depth cannot be null here: the stencil flag also sets depthWanted, and a missing surface was
    // refused just above.
    if ((flags & D3DCLEAR_STENCIL) && !HasStencil(depth->format))
        return D3DERR_INVALIDCALL;
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused too.
    if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f))
        return D3DERR_INVALIDCALL;
    HRESULT fault;
    if (D3d9ControlFaultTake("Clear", &fault))
        return fault;
    D3d9ControlCount(D3D9_STAT_CLEARS);
    // The parameters are still checked and the call counted, but with the device lost or no target
    // there is nothing to fill, and the program sees success.
    if (m_lost || !target)
        return D3D_OK;

    // The viewport bounds every clear, and the scissor rectangle when on.
    RECT area{static_cast<LONG>(m_state.viewport.X), static_cast<LONG>(m_state.viewport.Y),
              static_cast<LONG>(m_state.viewport.X + m_state.viewport.Width),
              static_cast<LONG>(m_state.viewport.Y + m_state.viewport.Height)};
    RECT bounds{0, 0, static_cast<LONG>(target->width), static_cast<LONG>(target->height)};
    if (depth) {
        RECT depthBounds{0, 0, static_cast<LONG>(depth->width), static_cast<LONG>(depth->height)};
        // The depth surface may be smaller than the target, so it narrows the area when it is
        // being cleared. A clear of colour alone ignores its size.
        if (depthWanted && !Intersect(&bounds, depthBounds))
            return D3D_OK;
    }
    if (!Intersect(&area, bounds))
        return D3D_OK;
    if (m_state.renderStates[D3DRS_SCISSORTESTENABLE] && !Intersect(&area, m_state.scissor))
        return D3D_OK;

    // Without rectangles there is one piece, the whole area. With them, each is clipped to the
    // area, and one that lies outside is skipped without an error.
    DWORD pieces = count ? count : 1;
    for (DWORD i = 0; i < pieces; ++i) {
        RECT piece = area;
        if (count) {
            RECT r{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2};
            if (!Intersect(&piece, r))
                continue;
        }
        // Into the targets of queued draws the clear is queued too.
        if (D3d9DrawClear(target, depth, piece, (flags & D3DCLEAR_TARGET) != 0, color, (flags & D3DCLEAR_ZBUFFER) != 0, z,
                          (flags & D3DCLEAR_STENCIL) != 0, stencil))
            continue;
        // The clear was not queued, so it writes the bits at once. Earlier draws must be finished
        // first, or they would land on top of the cleared pixels.
        D3d9RasterFlush();
        if (flags & D3DCLEAR_TARGET)
            FillColor(target, piece, color);
        if (depthWanted)
            FillDepth(depth, piece, (flags & D3DCLEAR_ZBUFFER) != 0, z, (flags & D3DCLEAR_STENCIL) != 0, stencil);
    }
    return D3D_OK;
}

HRESULT D3d9Device::ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) {
    D3d9SurfaceStore *store = surface ? D3d9SurfaceGetStore(surface) : nullptr;
    if (!store)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    // Only colour surfaces in the default pool are accepted. Depth and compressed formats must be
    // refused here, since FillColor would ignore them and the call would still report success.
    if (FAILED(surface->GetDesc(&desc)) || desc.Pool != D3DPOOL_DEFAULT || D3d9IsDepthFormat(desc.Format) ||
        D3d9FormatIsCompressed(desc.Format))
        return D3DERR_INVALIDCALL;
    RECT area{0, 0, static_cast<LONG>(store->width), static_cast<LONG>(store->height)};
    if (rect) {
        RECT bounds = area;
        area = *rect;
        // Unlike Clear, a rectangle reaching outside the surface is refused and not clipped. Equal
        // edges are allowed and fill nothing.
        if (area.left < 0 || area.top < 0 || area.right > bounds.right || area.bottom > bounds.bottom ||
            area.left > area.right || area.top > area.bottom)
            return D3DERR_INVALIDCALL;
    }
    if (m_lost)
        return D3D_OK;
    // As in Clear, queued draws must reach the surface before the fill, or they would overwrite it
    // later.
    D3d9RasterFlush();
    FillColor(store, area, color);
    return D3D_OK;
}
