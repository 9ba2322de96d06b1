// Keyboard layouts, key state and character translation of the window-system
// stand-in.
#include "platform/win32/kernel.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_internal.h"

#include <cstring>

namespace user {

// A layout: set-1 scan code (0..0x7F) to virtual key, and the characters of
// the keys that differ from the en-US ones.
struct Layout {
    // Eight hexadecimal digits: LoadKeyboardLayoutA compares them as text, and HandleOf turns them
    // into the handle.
    const char *id;
    // 0 where the layout has no key.
    uint8_t scanToVk[128];
    // Per virtual key: unshifted and shifted character, 0 when none.
    char16_t chars[256][2];
};

namespace {

// The en-US positions, set 1.
const uint8_t US_SCAN_TO_VK[128] = {
    0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09,
    'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',
    'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C',  'V',
    'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,
    0x28, 0x22, 0x2D, 0x2E, 0x2C, 0,    0xE2, 0x7A, 0x7B, 0,    0,    0x5B, 0x5C, 0x5D, 0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
};

void SetChars(Layout *l, int vk, char16_t plain, char16_t shifted) {
    l->chars[vk][0] = plain;
    l->chars[vk][1] = shifted;
}

// Fills in a complete en-US layout under the given id. The other layouts start from it and then
// overwrite the keys that differ, so this has to run before their changes.
void FillUs(Layout *l, const char *id) {
    l->id = id;
    memcpy(l->scanToVk, US_SCAN_TO_VK, sizeof(l->scanToVk));
    // Keys not set below keep 0, which LayoutChar passes on as "no character".
    memset(l->chars, 0, sizeof(l->chars));
    for (int c = 'A'; c <= 'Z'; ++c)
        SetChars(l, c, static_cast<char16_t>(c + 32), static_cast<char16_t>(c));
    // Indexed by the digit, not by the place on the keyboard: entry 0 belongs to the 0 key, entry
    // 1 to the 1 key.
    const char16_t *shiftedDigits = u")!@#$%^&*(";
    for (int d = 0; d < 10; ++d) {
        SetChars(l, '0' + d, static_cast<char16_t>('0' + d), shiftedDigits[d]);
        SetChars(l, VK_NUMPAD0 + d, static_cast<char16_t>('0' + d), static_cast<char16_t>('0' + d));
    }
    const struct {
        int vk;
        char16_t plain, shifted;
    } oem[] = {{VK_OEM_1, u';', u':'},     {VK_OEM_PLUS, u'=', u'+'}, {VK_OEM_COMMA, u',', u'<'},
               {VK_OEM_MINUS, u'-', u'_'}, {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},
               {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},    {VK_OEM_5, u'\\', u'|'},
               {VK_OEM_6, u']', u'}'},     {VK_OEM_7, u'\'', u'"'},   {VK_OEM_102, u'\\', u'|'},
               {VK_SPACE, u' ', u' '},     {VK_RETURN, u'\r', u'\r'}, {VK_BACK, 8, 8},
               {VK_TAB, 9, 9},             {VK_ESCAPE, 27, 27},       {VK_MULTIPLY, u'*', u'*'},
               {VK_ADD, u'+', u'+'},       {VK_SUBTRACT, u'-', u'-'}, {VK_DECIMAL, u'.', u'.'},
               {VK_DIVIDE, u'/', u'/'}};
    for (const auto &k : oem)
        SetChars(l, k.vk, k.plain, k.shifted);
}

// Holds the layouts for the whole run, so pointers handed out by LayoutFind stay valid.
struct Layouts {
    Layout us, german, french;
    Layouts() {
        FillUs(&us, "00000409");
        // German: Y and Z change places; the shifted digits differ.
        FillUs(&german, "00000407");
        // Only the scan codes change places. The characters go with the virtual key, so 'Z' still
        // gives z wherever the key sits.
        german.scanToVk[0x15] = 'Z';
        german.scanToVk[0x2C] = 'Y';
        const char16_t *germanShifted = u"=!\"\u00A7$%&/()";
        for (int d = 0; d < 10; ++d)
            german.chars['0' + d][1] = germanShifted[d];
        // French: A and Q, Z and W change places, M sits right of L; the digit
        // row gives symbols unshifted and digits shifted.
        FillUs(&french, "0000040C");
        french.scanToVk[0x10] = 'A';
        french.scanToVk[0x1E] = 'Q';
        french.scanToVk[0x11] = 'Z';
        french.scanToVk[0x2C] = 'W';
        french.scanToVk[0x27] = 'M';
        french.scanToVk[0x32] = VK_OEM_COMMA;
        const char16_t *frenchPlain = u"\u00E0&\u00E9\"'(-\u00E8_\u00E7";
        for (int d = 0; d < 10; ++d) {
            french.chars['0' + d][0] = frenchPlain[d];
            french.chars['0' + d][1] = static_cast<char16_t>('0' + d);
        }
    }
};

// Built on the first call; the language makes the initialisation of a local static safe between
// threads.
Layouts &AllLayouts() {
    static Layouts s_layouts;
    return s_layouts;
}

// The id read as a hexadecimal number: "00000407" becomes the handle 0x407.
HKL HandleOf(const Layout *l) {
    return reinterpret_cast<HKL>(static_cast<uintptr_t>(strtoul(l->id, nullptr, 16)));
}

// Non-extended numeric-pad scan codes and the virtual keys they give with
// Num Lock on.
const struct {
    uint8_t scan;
    uint8_t numLockVk;
} NUMPAD[] = {{0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x4B, 0x64}, {0x4C, 0x65},
              {0x4D, 0x66}, {0x4F, 0x61}, {0x50, 0x62}, {0x51, 0x63}, {0x52, 0x60},
              {0x53, 0x6E}};

} // namespace

// Starts as null, which Current treats as en-US.
HKL g_currentLayout;

// Null for a handle that belongs to none of the layouts, the null handle included.
const Layout *LayoutFind(HKL handle) {
    Layouts &all = AllLayouts();
    for (const Layout *l : {&all.us, &all.german, &all.french}) {
        if (HandleOf(l) == handle)
            return l;
    }
    return nullptr;
}

// Falls back to en-US when no known layout is set, so callers need no null check. The calls in
// this file hold g_lock around it.
static const Layout *Current() {
    const Layout *l = LayoutFind(g_currentLayout);
    return l ? l : &AllLayouts().us;
}

// Translates between scan codes, virtual keys and characters for one layout; 0 means no
// translation, also for an unknown mapType.
UINT LayoutMap(const Layout *l, UINT code, UINT mapType) {
    switch (mapType) {
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
        if (code >= 128)
            return 0;
        UINT vk = l->scanToVk[code];
        // The table knows only the generic modifiers. The two Shift keys have scan codes of their
        // own, while the right Ctrl and Alt share the left one's code and differ by the extended
        // bit, which is not passed here, so these come out as left.
        if (mapType == MAPVK_VSC_TO_VK_EX) {
            if (vk == VK_SHIFT)
                vk = code == 0x36 ? VK_RSHIFT : VK_LSHIFT;
            else if (vk == VK_CONTROL)
                vk = VK_LCONTROL;
            else if (vk == VK_MENU)
                vk = VK_LMENU;
        }
        return vk;
    }
    case MAPVK_VK_TO_VSC: {
        // The generic Shift counts as the left one.
        if (code == VK_LSHIFT || code == VK_SHIFT)
            return 0x2A;
        if (code == VK_RSHIFT)
            return 0x36;
        // Left and right share one scan code, and the table lists it under the generic key.
        if (code == VK_LCONTROL || code == VK_RCONTROL)
            code = VK_CONTROL;
        if (code == VK_LMENU || code == VK_RMENU)
            code = VK_MENU;
        // The pad's divide key shares its scan code with the main keyboard's slash key, and the
        // table holds the latter, so a search would not find it.
        if (code == VK_DIVIDE)
            return 0x35;
        for (UINT scan = 1; scan < 128; ++scan) {
            if (l->scanToVk[scan] == code)
                return scan;
        }
        // The table lists these positions with their keys for Num Lock off, so the Num Lock keys
        // need this second search: 0x67 gives 0x47.
        for (const auto &n : NUMPAD) {
            if (n.numLockVk == code)
                return n.scan;
        }
        return 0;
    }
    case MAPVK_VK_TO_CHAR:
        // Letters give their capital, unlike the unshifted character stored in the table. Other
        // keys follow the layout: '1' gives '&' on the French one.
        return code < 256 ? (code >= 'A' && code <= 'Z' ? code : l->chars[code][0]) : 0;
    }
    return 0;
}

// In keys, bit 0x80 means held down and bit 1 means toggled on; the array needs 256 entries. Ctrl
// together with Alt is not treated as Ctrl, so such a press gives the key's ordinary character.
char16_t LayoutChar(UINT vk, const BYTE *keys) {
    if (vk >= 256)
        return 0;
    bool shift = (keys[VK_SHIFT] & 0x80) != 0;
    bool control = (keys[VK_CONTROL] & 0x80) != 0;
    bool alt = (keys[VK_MENU] & 0x80) != 0;
    bool caps = (keys[VK_CAPITAL] & 1) != 0;
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter gives the control characters 1 to 26: Ctrl+C is 'C' - 'A' + 1 = 3.
        if (control && !alt)
            return static_cast<char16_t>(vk - 'A' + 1);
        // Shift and Caps Lock cancel each other out: exactly one of them gives the capital, both
        // or neither the small letter.
        return static_cast<char16_t>(shift != caps ? vk : vk + 32);
    }
    if (control && !alt)
        return vk == VK_RETURN ? 10 : vk == VK_BACK ? 127 : vk == VK_ESCAPE ? 27 : 0;
    // Caps Lock has no effect here; it matters for letters alone.
    return Current()->chars[vk][shift ? 1 : 0];
}

bool LayoutScanOf(UINT vk, UINT *scan, bool *extended) {
    *extended = false;
    // The navigation keys share their scan codes with the numeric pad, and the extended bit tells
    // them apart. They leave the switch to have the code looked up; the keys below carry their own
    // codes, as the lookup would miss them or lose the extended bit.
    switch (vk) {
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_LEFT: case VK_UP:
    case VK_RIGHT: case VK_DOWN: case VK_INSERT: case VK_DELETE:
        *extended = true;
        break;
    case VK_RCONTROL: *extended = true; *scan = 0x1D; return true;
    case VK_RMENU: *extended = true; *scan = 0x38; return true;
    case VK_DIVIDE: *extended = true; *scan = 0x35; return true;
    case VK_NUMLOCK: *extended = true; *scan = 0x45; return true;
    case VK_SNAPSHOT: *extended = true; *scan = 0x37; return true;
    case VK_LWIN: *extended = true; *scan = 0x5B; return true;
    case VK_RWIN: *extended = true; *scan = 0x5C; return true;
    case VK_APPS: *extended = true; *scan = 0x5D; return true;
    }
    *scan = LayoutMap(Current(), vk, MAPVK_VK_TO_VSC);
    // False when the layout has no such key, in which case *scan is 0.
    return *scan != 0;
}

void KeyStateNote(Queue *q, const MSG &msg) {
    // The toggle bit flips only when the key goes from up to down, so auto-repeat does not flip
    // it. Caps Lock from 0: press 0x81, release 0x01, press 0x80, release 0.
    auto set = [&](int vk, bool down) {
        if (down && !(q->keys[vk] & 0x80))
            q->keys[vk] ^= 1;
        q->keys[vk] = static_cast<BYTE>((q->keys[vk] & 1) | (down ? 0x80 : 0));
    };
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
        // Masked to a byte so that it stays inside the 256 key states.
        int vk = static_cast<int>(msg.wParam & 0xFF);
        bool extended = (msg.lParam >> 24) & 1;
        UINT scan = (msg.lParam >> 16) & 0xFF;
        set(vk, down);
        int left = 0, right = 0, generic = 0;
        // The right Shift is told by its scan code, while Ctrl and Alt go by the extended bit.
        if (vk == VK_SHIFT) {
            set(scan == 0x36 ? VK_RSHIFT : VK_LSHIFT, down);
            left = VK_LSHIFT, right = VK_RSHIFT, generic = VK_SHIFT;
        } else if (vk == VK_CONTROL) {
            set(extended ? VK_RCONTROL : VK_LCONTROL, down);
            left = VK_LCONTROL, right = VK_RCONTROL, generic = VK_CONTROL;
        } else if (vk == VK_MENU) {
            set(extended ? VK_RMENU : VK_LMENU, down);
            left = VK_LMENU, right = VK_RMENU, generic = VK_MENU;
        }
        // The generic key stays down while either side is held. With both Shifts down, releasing
        // one clears VK_SHIFT in set above, and this puts 0x80 back because the other is still
        // held.
        if (generic) {
            bool any = ((q->keys[left] | q->keys[right]) & 0x80) != 0;
            q->keys[generic] = static_cast<BYTE>((q->keys[generic] & 1) | (any ? 0x80 : 0));
        }
        break;
    }
    // A double-click message arrives in place of the second press, so it counts as a press.
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: set(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: set(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: set(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: set(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: set(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: set(VK_MBUTTON, false); break;
    case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK:
    case WM_XBUTTONUP:
        set(HIWORD(msg.wParam) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1,
            msg.message != WM_XBUTTONUP);
        break;
    }
}

} // namespace user

using namespace user;

// Reports the calling thread's queue state, which follows the messages it has retrieved, not the
// keys at this instant. A held key gives 0xFF80, which is negative as a SHORT and also has bit
// 0x80 set; the lowest bit is the toggle.
SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    BYTE state = ThisQueue()->keys[virtualKey];
    return static_cast<SHORT>(((state & 0x80) ? 0xFF80 : 0) | (state & 1));
}

// The caller's buffer must hold 256 bytes.
BOOL GetKeyboardState(BYTE *state) {
    if (!state)
        return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    memcpy(state, ThisQueue()->keys, 256);
    return TRUE;
}

// Finds a layout by its exact id text and returns its handle; the current layout does not change.
HKL LoadKeyboardLayoutA(LPCSTR id, UINT) {
    if (!id)
        return nullptr;
    Layouts &all = AllLayouts();
    for (const Layout *l : {&all.us, &all.german, &all.french}) {
        if (strcmp(l->id, id) == 0)
            return HandleOf(l);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// The thread argument is ignored: one current layout serves all threads.
HKL GetKeyboardLayout(DWORD) {
    std::lock_guard<std::mutex> guard(g_lock);
    return HandleOf(Current());
}

// A null layout means the current one, while an unknown handle gives 0. Takes g_lock, so the forms
// below that forward here must not hold it.
UINT MapVirtualKeyExA(UINT code, UINT mapType, HKL layout) {
    std::lock_guard<std::mutex> guard(g_lock);
    const Layout *l = layout ? LayoutFind(layout) : Current();
    return l ? LayoutMap(l, code, mapType) : 0;
}

UINT MapVirtualKeyExW(UINT code, UINT mapType, HKL layout) {
    return MapVirtualKeyExA(code, mapType, layout);
}

UINT MapVirtualKeyA(UINT code, UINT mapType) {
    return MapVirtualKeyExA(code, mapType, nullptr);
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
    return MapVirtualKeyExA(code, mapType, nullptr);
}

// Returns TRUE only when characters were queued; key releases and keys without a character give
// FALSE.
BOOL TranslateMessage(const MSG *msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    Queue *q = ThisQueue();
    // The fallback, worked out from the queue's key state; a matching KeyText below replaces it,
    // even with an empty text.
    char16_t text[3] = {LayoutChar(static_cast<UINT>(msg->wParam), q->keys), 0, 0};
    // A press from a display brings its own characters (older presses left
    // untranslated go).
    for (size_t i = 0; i < q->keyTexts.size(); ++i) {
        const KeyText &k = q->keyTexts[i];
        if (k.window == msg->hwnd && k.wParam == msg->wParam && k.lParam == msg->lParam) {
            memcpy(text, k.text, sizeof text);
            // Erases the match and everything before it, since entries are in order of arrival.
            q->keyTexts.erase(q->keyTexts.begin(), q->keyTexts.begin() + static_cast<long>(i) + 1);
            break;
        }
    }
    if (!text[0])
        return FALSE;
    // The characters are the next messages, ahead of anything queued meanwhile.
    UINT kind = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Pushed to the front last character first, so that text[0] is read before text[1].
    for (int i = text[1] ? 1 : 0; i >= 0; --i)
        q->posted.push_front(MSG{msg->hwnd, kind, text[i], msg->lParam, msg->time, msg->pt});
    // The count and the wake-up let a thread waiting on this queue notice the new messages.
    ++q->generation;
    q->cond.notify_all();
    return TRUE;
}
