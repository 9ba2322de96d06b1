// X keysyms as keys of the window-system stand-in.
//
// A key is known by the keysym of its first level (what it shows unshifted),
// which gives the virtual key; its scan code then comes from the stand-in's
// layout, and so do the characters (TranslateMessage). Keypad keys follow
// the keysym the display gives with its Num Lock state: digits as VK_NUMPADn,
// else the keypad position, which the stand-in turns into a virtual key.
// A key without a virtual key whose keysym is a character (an accented
// letter of the user's layout) gives that character as text only.
#pragma once

enum X11KeyKind {
    X11_KEY_NONE,    // unknown: nothing reaches the stand-in
    X11_KEY_VIRTUAL, // vk
    X11_KEY_SCAN,    // scan, extended
    X11_KEY_TEXT,    // character (key presses only)
};

struct X11Key {
    X11KeyKind kind = X11_KEY_NONE;
    int vk = 0;
    unsigned scan = 0;
    bool extended = false;
    char32_t character = 0;
};

// base: the keysym of the key's first level; actual: the keysym the display
// gives with the current modifiers (they differ on the keypad and for text).
X11Key X11KeymapKey(unsigned long base, unsigned long actual);

// The keysym that names a key, from its first two levels: the first, or the
// second when the first has no key and the second is a digit (layouts with
// characters on the unshifted digit row).
unsigned long X11KeymapBase(unsigned long first, unsigned long second);

// The character of a keysym (Latin-1 and Unicode keysyms), 0 for none.
char32_t X11KeymapChar(unsigned long keysym);
