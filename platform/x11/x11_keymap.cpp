// X keysyms as keys of the window-system stand-in.
#include "platform/x11/x11_keymap.h"

#include "platform/win32/keyboard.h"

#include <X11/keysym.h>

namespace {

struct KeysymVk {
    unsigned long keysym;
    int vk;
};

// Keys by their first-level keysym. The letters, digits and function keys
// follow by range.
const KeysymVk KEYS[] = {
    {XK_BackSpace, VK_BACK},        {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},      {XK_Clear, VK_CLEAR},
    {XK_Return, VK_RETURN},         {XK_Pause, VK_PAUSE},
    {XK_Break, VK_PAUSE},           {XK_Scroll_Lock, VK_SCROLL},
    {XK_Sys_Req, VK_SNAPSHOT},      {XK_Print, VK_SNAPSHOT},
    {XK_Escape, VK_ESCAPE},         {XK_Delete, VK_DELETE},
    {XK_Home, VK_HOME},             {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},                 {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},             {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},             {XK_End, VK_END},
    {XK_Insert, VK_INSERT},         {XK_Menu, VK_APPS},
    {XK_Num_Lock, VK_NUMLOCK},      {XK_Caps_Lock, VK_CAPITAL},
    {XK_Shift_L, VK_LSHIFT},        {XK_Shift_R, VK_RSHIFT},
    {XK_Control_L, VK_LCONTROL},    {XK_Control_R, VK_RCONTROL},
    {XK_Alt_L, VK_LMENU},           {XK_Alt_R, VK_RMENU},
    {XK_Meta_L, VK_LMENU},          {XK_Meta_R, VK_RMENU},
    {XK_ISO_Level3_Shift, VK_RMENU}, {XK_Super_L, VK_LWIN},
    {XK_Super_R, VK_RWIN},          {XK_space, VK_SPACE},
    {XK_apostrophe, VK_OEM_7},      {XK_comma, VK_OEM_COMMA},
    {XK_minus, VK_OEM_MINUS},       {XK_period, VK_OEM_PERIOD},
    {XK_slash, VK_OEM_2},           {XK_semicolon, VK_OEM_1},
    {XK_equal, VK_OEM_PLUS},        {XK_bracketleft, VK_OEM_4},
    {XK_backslash, VK_OEM_5},       {XK_bracketright, VK_OEM_6},
    {XK_grave, VK_OEM_3},           {XK_less, VK_OEM_102},
    {XK_KP_Multiply, VK_MULTIPLY},  {XK_KP_Add, VK_ADD},
    {XK_KP_Subtract, VK_SUBTRACT},  {XK_KP_Decimal, VK_DECIMAL},
    {XK_KP_Divide, VK_DIVIDE},
};

// Keypad keys without Num Lock: their set-1 positions.
const struct {
    unsigned long keysym;
    unsigned scan;
} KEYPAD_SCANS[] = {
    {XK_KP_Home, 0x47}, {XK_KP_Up, 0x48},    {XK_KP_Prior, 0x49},  {XK_KP_Left, 0x4B},
    {XK_KP_Begin, 0x4C}, {XK_KP_Right, 0x4D}, {XK_KP_End, 0x4F},    {XK_KP_Down, 0x50},
    {XK_KP_Next, 0x51}, {XK_KP_Insert, 0x52}, {XK_KP_Delete, 0x53},
};

// The keypad keysyms form one block holding Enter, the navigation keys, the operators and the
// digits, so two comparisons are enough.
bool IsKeypad(unsigned long keysym) {
    return keysym >= XK_KP_Space && keysym <= XK_KP_Equal;
}

// Virtual keys of letters and digits are the ASCII codes of the capitals and digits, so both cases
// fold into one key: XK_c and XK_C both give 'A' + 2, 'C'. The result 0 means no virtual key, and
// the callers test it as false.
int VirtualOf(unsigned long keysym) {
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<int>('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<int>('A' + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<int>('0' + (keysym - XK_0));
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return VK_F1 + static_cast<int>(keysym - XK_F1);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return VK_NUMPAD0 + static_cast<int>(keysym - XK_KP_0);
    for (const KeysymVk &k : KEYS) {
        if (k.keysym == keysym)
            return k.vk;
    }
    return 0;
}

} // namespace

char32_t X11KeymapChar(unsigned long keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return static_cast<char32_t>(keysym);
    // Unicode keysyms: 0x01000000 plus the code point.
    if (keysym >= 0x010000A0 && keysym <= 0x0110FFFF) {
        // 0x010020AC gives U+20AC; 0x0100D800 would be a surrogate, which is no character, and
        // gives 0.
        char32_t c = static_cast<char32_t>(keysym - 0x01000000);
        return c >= 0xD800 && c <= 0xDFFF ? 0 : c;
    }
    return 0;
}

X11Key X11KeymapKey(unsigned long base, unsigned long actual) {
    X11Key key;
    if (IsKeypad(base)) {
        // Keypad Enter has the scan code of the main Return key; only the extended flag tells them
        // apart. Neither table lists it, so it must be handled before them.
        if (base == XK_KP_Enter) {
            key.kind = X11_KEY_SCAN;
            key.scan = 0x1C;
            key.extended = true;
            return key;
        }
        // The lookup uses actual because Num Lock shows only there: XK_KP_Home gives scan 0x47,
        // while XK_KP_7 is not in this table and goes on to become VK_NUMPAD0 + 7.
        for (const auto &k : KEYPAD_SCANS) {
            if (k.keysym == actual) {
                key.kind = X11_KEY_SCAN;
                key.scan = k.scan;
                return key;
            }
        }
        base = actual; // digits and operators
    }
    // Tried before text, so a shifted letter is still a key press: base XK_a with actual XK_A
    // gives the key 'A'.
    if (int vk = VirtualOf(base)) {
        key.kind = X11_KEY_VIRTUAL;
        key.vk = vk;
        return key;
    }
    // Takes actual, so the modifiers count: XK_eacute shifted to XK_Eacute gives U+00C9. With no
    // character either, the kind stays X11_KEY_NONE.
    if (char32_t c = X11KeymapChar(actual)) {
        key.kind = X11_KEY_TEXT;
        key.character = c;
    }
    return key;
}

// With XK_ampersand first and XK_1 second the key is named XK_1, as the ampersand has no virtual
// key. A first level that has one keeps its own name.
unsigned long X11KeymapBase(unsigned long first, unsigned long second) {
    if (!IsKeypad(first) && !VirtualOf(first) && second >= XK_0 && second <= XK_9)
        return second;
    return first;
}
