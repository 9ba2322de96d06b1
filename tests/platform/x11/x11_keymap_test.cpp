// Keysyms as stand-in keys: virtual keys, keypad positions and text.
#include "platform/x11/x11_keymap.h"

#include "platform/win32/keyboard.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

TEST(X11KeymapTest, KeysymsGiveTheirKeys) {
    const struct {
        unsigned long base, actual;
        X11KeyKind kind;
        int vk;
        unsigned scan;
        bool extended;
        char32_t character;
    } cases[] = {
        // Letters and digits by their first level, whatever the modifiers.
        {XK_a, XK_A, X11_KEY_VIRTUAL, 'A', 0, false, 0},
        {XK_z, XK_z, X11_KEY_VIRTUAL, 'Z', 0, false, 0},
        {XK_1, XK_exclam, X11_KEY_VIRTUAL, '1', 0, false, 0},
        {XK_F12, XK_F12, X11_KEY_VIRTUAL, VK_F12, 0, false, 0},
        {XK_Left, XK_Left, X11_KEY_VIRTUAL, VK_LEFT, 0, false, 0},
        {XK_Shift_R, XK_Shift_R, X11_KEY_VIRTUAL, VK_RSHIFT, 0, false, 0},
        {XK_Control_R, XK_Control_R, X11_KEY_VIRTUAL, VK_RCONTROL, 0, false, 0},
        {XK_ISO_Level3_Shift, XK_ISO_Level3_Shift, X11_KEY_VIRTUAL, VK_RMENU, 0, false, 0},
        {XK_minus, XK_underscore, X11_KEY_VIRTUAL, VK_OEM_MINUS, 0, false, 0},
        {XK_less, XK_greater, X11_KEY_VIRTUAL, VK_OEM_102, 0, false, 0},
        // The keypad: digits with Num Lock, positions without.
        {XK_KP_Home, XK_KP_7, X11_KEY_VIRTUAL, VK_NUMPAD0 + 7, 0, false, 0},
        {XK_KP_Home, XK_KP_Home, X11_KEY_SCAN, 0, 0x47, false, 0},
        {XK_KP_Delete, XK_KP_Delete, X11_KEY_SCAN, 0, 0x53, false, 0},
        {XK_KP_Delete, XK_KP_Decimal, X11_KEY_VIRTUAL, VK_DECIMAL, 0, false, 0},
        {XK_KP_Enter, XK_KP_Enter, X11_KEY_SCAN, 0, 0x1C, true, 0},
        {XK_KP_Divide, XK_KP_Divide, X11_KEY_VIRTUAL, VK_DIVIDE, 0, false, 0},
        // Keys of other layouts without a virtual key: their character.
        {XK_udiaeresis, XK_Udiaeresis, X11_KEY_TEXT, 0, 0, false, U'\u00DC'},
        {0x010003B1, 0x010003B1, X11_KEY_TEXT, 0, 0, false, U'\u03B1'}, // Unicode keysym
        {0x0101F600, 0x0101F600, X11_KEY_TEXT, 0, 0, false, U'\U0001F600'},
        // Nothing: dead keys, unknown keysyms, surrogates.
        {XK_dead_acute, XK_dead_acute, X11_KEY_NONE, 0, 0, false, 0},
        {XK_Mode_switch, XK_Mode_switch, X11_KEY_NONE, 0, 0, false, 0},
        {0, 0, X11_KEY_NONE, 0, 0, false, 0},
        {0x0100D800, 0x0100D800, X11_KEY_NONE, 0, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "keysym 0x" << c.base << " / 0x" << c.actual);
        X11Key key = X11KeymapKey(c.base, c.actual);
        EXPECT_EQ(key.kind, c.kind);
        EXPECT_EQ(key.vk, c.vk);
        EXPECT_EQ(key.scan, c.scan);
        EXPECT_EQ(key.extended, c.extended);
        EXPECT_EQ(key.character, c.character);
    }
}

TEST(X11KeymapTest, KeysAreNamedByTheirFirstLevelOrTheirDigit) {
    const struct {
        unsigned long first, second, named;
    } cases[] = {
        {XK_a, XK_A, XK_a},
        {XK_eacute, XK_2, XK_2},         // a digit row with characters unshifted
        {XK_ampersand, XK_1, XK_1},
        {XK_ssharp, XK_question, XK_ssharp}, // no digit: the first level stays
        {XK_minus, XK_6, XK_minus},      // the first level has a key of its own
        {XK_KP_End, XK_KP_1, XK_KP_End}, // the keypad follows Num Lock instead
    };
    for (const auto &c : cases)
        EXPECT_EQ(X11KeymapBase(c.first, c.second), c.named) << std::hex << c.first;
}

} // namespace
