// The stand-in's side of the X11 back end: window snapshots and input run on
// the window's thread.
#include "platform/x11/x11_user.h"

#include "platform/control/ime_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "platform/win32/user32_internal.h"

X11WindowInfo X11UserWindowInfo(HWND window) {
    X11WindowInfo info;
    // One lock covers the whole copy, so the fields belong to the same moment.
    std::lock_guard<std::mutex> guard(user::g_lock);
    user::Window *w = user::FindHandle(user::FromHwnd(window));
    // A window that is gone or being destroyed returns before any field is filled.
    if (!w || w->destroying)
        return info;
    info.exists = true;
    // Child windows and message-only windows are not mirrored.
    info.mirrored = !w->parent && !w->messageOnly;
    info.shown = w->visible && !w->iconic;
    info.iconic = w->iconic;
    info.fullScreen = w->fullScreen;
    info.thread = w->thread;
    info.style = w->style;
    info.exStyle = w->exStyle;
    info.owner = user::ToHwnd(w->owner);
    info.classCursor = w->cls ? w->cls->cursor : nullptr;
    UserCursorImage image;
    if (info.classCursor && user::CursorImageLocked(info.classCursor, &image)) {
        info.classCursorMade = true;
        info.classCursorArgb.swap(image.argb);
        info.classCursorWidth = image.width;
        info.classCursorHeight = image.height;
        info.classCursorHotX = image.hotSpotX;
        info.classCursorHotY = image.hotSpotY;
    }
    info.client = user::ClientScreenRect(w);
    info.title = PlatformUtf8(w->text.c_str());
    return info;
}

void X11UserSetScreenSize(int width, int height) {
    WindowControlSetScreenSize(width, height);
}

// WM_NULL asks nothing of the window; its arrival alone ends the thread's wait for messages.
void X11UserWake(HWND window) {
    PostMessageW(window, WM_NULL, 0, 0);
}

void X11InputQueue::Push(const X11Input &input) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inputs.push_back(input);
}

// Runs until nothing is left for the calling thread. Entries of other threads keep their places:
// with threads 1, 2, 1 queued, thread 1 takes the first and third and leaves the second.
void X11InputQueue::RunForThisThread() {
    DWORD self = GetCurrentThreadId();
    for (;;) {
        X11Input input;
        {
            // The lock ends with this block, before X11UserRun. That call can come back into this
            // method, and locking a std::mutex twice on one thread is not allowed.
            std::lock_guard<std::mutex> guard(m_lock);
            // The search starts at the front each round, as the queue may have changed while the
            // last input ran.
            size_t i = 0;
            while (i < m_inputs.size() && m_inputs[i].thread != self)
                ++i;
            if (i == m_inputs.size())
                return;
            input = m_inputs[i];
            m_inputs.erase(m_inputs.begin() + i);
            if (input.kind == X11_INPUT_UNFOCUS) {
                // Focus moving between two of our windows is no deactivation.
                bool refocused = false;
                // The erase moved the next entry to index i, so the scan begins there. With
                // UNFOCUS of one window and FOCUS of another queued, the first is dropped and the
                // second runs in its turn.
                for (size_t j = i; j < m_inputs.size() && !refocused; ++j)
                    refocused = m_inputs[j].kind == X11_INPUT_FOCUS;
                if (refocused)
                    continue;
            }
        }
        // Runs one at a time: what runs may read messages and so come here
        // again, which then goes on with the next input.
        X11UserRun(input);
    }
}

void X11InputQueue::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inputs.clear();
}

size_t X11InputQueue::Size() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_inputs.size();
}

namespace {

// The client area becomes the given screen rectangle; the frame follows.
void Place(HWND window, int x, int y, int width, int height) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    DWORD exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    RECT r{x, y, x + width, y + height};
    // X tells the client rectangle but SetWindowPos takes the outer one, so the frame the styles
    // call for is added first; otherwise the client area would come out too small.
    if (!AdjustWindowRectEx(&r, style, FALSE, exStyle))
        return;
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// A window whose owner is disabled by a modal popup: activation goes to the
// popup, as a click on the owner would.
void Focus(HWND window) {
    // The window may have been destroyed while its input was waiting in the queue.
    if (!IsWindow(window))
        return;
    if (!IsWindowEnabled(window))
        window = GetLastActivePopup(window);
    SetActiveWindow(window);
}

} // namespace

// Belongs on the window's thread, which RunForThisThread sees to. The calls can run the program's
// own window procedures, which may read messages and start the next input before this one returns.
void X11UserRun(const X11Input &in) {
    switch (in.kind) {
    case X11_INPUT_KEY:
        // A null text says that none came with the key, which is not the same as an empty text.
        WindowControlKey(in.vk, in.down, in.keyText ? in.text : nullptr);
        break;
    case X11_INPUT_KEY_SCAN:
        WindowControlKeyScan(in.scan, in.extended, in.down, in.keyText ? in.text : nullptr);
        break;
    case X11_INPUT_TEXT:
        WindowControlText(in.text);
        break;
    case X11_INPUT_MOVE:
        WindowControlMouseMove(in.window, in.x, in.y);
        break;
    case X11_INPUT_BUTTON:
        WindowControlMouseButton(in.window, in.x, in.y, in.button, in.down, in.doubleClick);
        break;
    case X11_INPUT_WHEEL:
        WindowControlMouseWheel(in.delta);
        break;
    case X11_INPUT_FOCUS:
        Focus(in.window);
        break;
    case X11_INPUT_UNFOCUS:
        // Only when the window is still the active one: the stand-in may have
        // moved activation on by itself meanwhile.
        if (GetActiveWindow() == in.window)
            user::Activate(0);
        break;
    case X11_INPUT_GEOMETRY:
        Place(in.window, in.x, in.y, in.width, in.height);
        break;
    // The window procedure decides what closing means, so the window may still exist afterwards.
    case X11_INPUT_CLOSE:
        if (IsWindow(in.window))
            SendMessageW(in.window, WM_CLOSE, 0, 0);
        break;
    // Goes through WM_SYSCOMMAND, as the title bar's button does, so the program can handle it
    // itself.
    case X11_INPUT_MAXIMIZE:
        if (IsWindow(in.window))
            SendMessageW(in.window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        break;
    case X11_INPUT_COMPOSE:
        if (IsWindow(in.window))
            ImeControlCompose(in.window, in.composition, in.caret, in.attributes, in.clauses);
        break;
    case X11_INPUT_COMPOSE_RESULT:
        if (IsWindow(in.window))
            ImeControlCommit(in.window, in.composition);
        break;
    case X11_INPUT_COMPOSE_END:
        if (IsWindow(in.window))
            ImeControlEndComposition(in.window);
        break;
    // Width goes in the low word and height in the high one: 2560 x 1600 is sent as 0x06400A00.
    case X11_INPUT_DISPLAY:
        // The colour depth and the screen's size, as the system tells.
        if (IsWindow(in.window))
            SendMessageW(in.window, WM_DISPLAYCHANGE, 32, static_cast<LPARAM>((in.height & 0xFFFF) << 16 | (in.width & 0xFFFF)));
        break;
    }
}

// The units end with a zero, so callers can loop until it. U+0000 itself therefore looks empty,
// and a caller that wants it must take out[0] without testing.
void X11UserChar16(char32_t c, char16_t out[3]) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c >= 0x10000) {
        // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
        // give DE00.
        c -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        out[2] = 0;
    } else {
        out[0] = static_cast<char16_t>(c);
        out[1] = 0;
    }
}

std::string X11UserUtf8(const char16_t *text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        // A high surrogate counts as half of a pair only when a low one follows within the length;
        // a half standing alone becomes U+FFFD below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC takes this branch and becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string X11UserUtf16(const char *text, size_t length) {
    std::u16string out;
    out.reserve(length);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < length) {
        unsigned lead = p[i];
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a character.
        int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                                 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = more == 0 ? lead : more == 1 ? lead & 0x1F : more == 2 ? lead & 0x0F : lead & 0x07;
        // The last byte needed must lie inside the text, so a character cut off at the end is
        // ill-formed and nothing is read past the length.
        bool ok = more >= 0 && i + static_cast<size_t>(more) < length;
        for (int k = 1; ok && k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                c = c << 6 | (p[i + k] & 0x3F);
        }
        // Overlong forms and surrogates are ill-formed too.
        static const char32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
        // Testing ok first keeps -1 from being used as an index. C0 80 decodes to 0, below the
        // least value 0x80 for two bytes, and is refused.
        if (ok && (c < LEAST[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF))
            ok = false;
        char16_t units[3];
        X11UserChar16(ok ? c : 0xFFFD, units);
        out += units[0]; // U+0000 included
        if (units[1])
            out += units[1];
        // After an ill-formed byte only that byte is skipped, so good text behind it survives: E2
        // 41 gives U+FFFD and then "A".
        i += ok ? static_cast<size_t>(more) + 1 : 1;
    }
    return out;
}
