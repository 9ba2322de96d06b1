// Typing at a display with its own keyboard layout: characters come from the
// display's layout and input method (AltGr, dead keys), the virtual keys from
// the keys' own symbols, on a private Xvfb with German and French layouts.
#include "platform/win32/keyboard.h"
#include "tests/platform/x11/x11_session.h"

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XKBstr.h>
#include <X11/keysym.h>

namespace {

class X11KeyboardTest : public X11Session {
protected:
    // The display's layout, as its user would set it. False when the tool is
    // missing or fails.
    bool SetLayout(const char *layout) {
        pid_t pid = fork();
        if (pid == 0) {
            execl("/usr/bin/setxkbmap", "setxkbmap", "-display", s_xvfb->Name(), layout,
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status))
            return false;
        // The back end reads the new layout before the next key.
        XSync(m_x, False);
        return true;
    }

    // The key code of a key by its position's name ("AD06": the sixth key of
    // the top letter row), whatever the layout.
    unsigned Code(const char *position) {
        XkbDescPtr desc = XkbGetMap(m_x, 0, XkbUseCoreKbd);
        unsigned code = 0;
        if (desc && XkbGetNames(m_x, XkbKeyNamesMask, desc) == Success) {
            for (int k = desc->min_key_code; k <= desc->max_key_code && !code; ++k) {
                if (!strncmp(desc->names->keys[k].name, position, XkbKeyNameLength))
                    code = static_cast<unsigned>(k);
            }
        }
        if (desc)
            XkbFreeKeyboard(desc, 0, True);
        return code;
    }

    // The modifier bit that a key code (AltGr) sets.
    unsigned ModifierOf(unsigned code) {
        XModifierKeymap *map = XGetModifierMapping(m_x);
        unsigned mask = 0;
        for (int mod = 0; mod < 8 && !mask; ++mod) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[mod * map->max_keypermod + i] == code)
                    mask = 1u << mod;
            }
        }
        XFreeModifiermap(map);
        return mask;
    }

    void Send(unsigned code, bool press, unsigned state) {
        XEvent event{};
        XKeyEvent &e = event.xkey;
        e.type = press ? KeyPress : KeyRelease;
        e.display = m_x;
        e.window = m_xid;
        e.root = DefaultRootWindow(m_x);
        e.time = CurrentTime;
        e.x = e.y = 1;
        e.same_screen = True;
        e.keycode = code;
        e.state = state;
        XSendEvent(m_x, m_xid, False, press ? KeyPressMask : KeyReleaseMask, &event);
    }

    // Presses and releases a key, with Shift and AltGr held around it as
    // asked.
    void Type(unsigned code, bool shift, bool altGr) {
        unsigned shiftCode = XKeysymToKeycode(m_x, XK_Shift_L);
        unsigned altGrCode = XKeysymToKeycode(m_x, XK_ISO_Level3_Shift);
        unsigned state = 0;
        if (shift)
            Send(shiftCode, true, state), state |= ShiftMask;
        if (altGr)
            Send(altGrCode, true, state), state |= ModifierOf(altGrCode);
        Send(code, true, state);
        Send(code, false, state);
        if (altGr)
            state &= ~ModifierOf(altGrCode), Send(altGrCode, false, state | ModifierOf(altGrCode));
        if (shift)
            Send(shiftCode, false, state | ShiftMask);
        XFlush(m_x);
    }

    // Types the keys and then the space bar; the characters that came before
    // the space's, and whether any came as a system character.
    std::u16string Typed(const std::function<void()> &keys, bool *system) {
        Log().clear();
        keys();
        Type(Code("SPCE"), false, false);
        std::u16string typed;
        bool done = PumpUntil([&] {
            for (const Logged &l : Log()) {
                if (l.message == WM_CHAR && l.wParam == ' ')
                    return true;
            }
            return false;
        });
        EXPECT_TRUE(done) << "the space never came";
        *system = false;
        for (const Logged &l : Log()) {
            if (l.message == WM_CHAR && l.wParam == ' ')
                break;
            if (l.message == WM_CHAR || l.message == WM_SYSCHAR)
                typed += static_cast<char16_t>(l.wParam);
            *system = *system || l.message == WM_SYSCHAR;
        }
        return typed;
    }

    // The virtual key of the last key down before the space.
    int LastKey() {
        int vk = 0;
        for (const Logged &l : Log()) {
            if (l.message == WM_KEYDOWN && l.wParam == VK_SPACE)
                break;
            if (l.message == WM_KEYDOWN || l.message == WM_SYSKEYDOWN)
                vk = static_cast<int>(l.wParam);
        }
        return vk;
    }
};

struct Press {
    const char *position;
    bool shift = false;
    bool altGr = false;
};

struct LayoutCase {
    const char *layout;
    const char *what;
    std::vector<Press> presses;
    std::u16string typed;
    int lastKey; // the virtual key of the last press
};

TEST_F(X11KeyboardTest, LayoutsGiveTheirOwnCharacters) {
    const LayoutCase CASES[] = {
        {"de", "z and y swapped", {{"AD06"}}, u"z", 'Z'},
        {"de", "y at the bottom left", {{"AB01"}}, u"y", 'Y'},
        {"de", "a shifted digit", {{"AE02", true}}, u"\"", '2'},
        {"de", "an umlaut key", {{"AC10"}}, u"\u00F6", 0},
        {"de", "AltGr Q", {{"AD01", false, true}}, u"@", 'Q'},
        {"de", "AltGr E", {{"AD03", false, true}}, u"\u20AC", 'E'},
        {"de", "dead acute, e", {{"AE12"}, {"AD03"}}, u"\u00E9", 'E'},
        {"de", "dead circumflex, a", {{"TLDE"}, {"AC01"}}, u"\u00E2", 'A'},
        {"de", "dead acute, space: the compose table's", {{"AE12"}, {"SPCE"}}, u"'", 0},
        {"fr", "a and q swapped", {{"AD01"}}, u"a", 'A'},
        {"fr", "q at the left of the home row", {{"AC01"}}, u"q", 'Q'},
        {"fr", "an accented digit key", {{"AE02"}}, u"\u00E9", '2'},
        {"fr", "AltGr 0", {{"AE10", false, true}}, u"@", '0'},
        {"fr", "dead circumflex, e", {{"AD11"}, {"AD03"}}, u"\u00EA", 'E'},
        {"fr", "dead diaeresis, i", {{"AD11", true}, {"AD08"}}, u"\u00EF", 'I'},
    };
    const char *current = nullptr;
    for (const LayoutCase &c : CASES) {
        SCOPED_TRACE(std::string(c.layout) + ": " + c.what);
        if (!current || strcmp(current, c.layout)) {
            if (!SetLayout(c.layout))
                GTEST_SKIP() << "setxkbmap could not set the layout " << c.layout;
            current = c.layout;
        }
        bool system = false;
        std::u16string typed = Typed(
            [&] {
                for (const Press &p : c.presses) {
                    unsigned code = Code(p.position);
                    ASSERT_NE(code, 0u) << p.position;
                    Type(code, p.shift, p.altGr);
                }
            },
            &system);
        EXPECT_EQ(typed, c.typed);
        EXPECT_FALSE(system) << "AltGr characters are characters, not Alt shortcuts";
        if (c.lastKey) {
            EXPECT_EQ(LastKey(), c.lastKey);
        }
    }
}

TEST_F(X11KeyboardTest, CharactersAboveTheBmpComeAsSurrogatePairs) {
    // A key of the layout that gives a character beyond 16 bits.
    int minCode, maxCode;
    XDisplayKeycodes(m_x, &minCode, &maxCode);
    KeySym grinning = 0x0101F600;
    XChangeKeyboardMapping(m_x, maxCode, 1, &grinning, 1);
    XSync(m_x, False);
    bool system = false;
    std::u16string typed =
        Typed([&] { Type(static_cast<unsigned>(maxCode), false, false); }, &system);
    EXPECT_EQ(typed, u"\U0001F600");
}

TEST_F(X11KeyboardTest, ControlKeysKeepTheirSystemCharacters) {
    if (!SetLayout("de"))
        GTEST_SKIP() << "setxkbmap could not set the layout de";
    unsigned control = XKeysymToKeycode(m_x, XK_Control_L);
    bool system = false;
    // Ctrl with the German Z key (the other layout's Y) gives Ctrl+Z's
    // character, Ctrl with a digit none; Delete gives none.
    std::u16string typed = Typed(
        [&] {
            Send(control, true, 0);
            Send(Code("AD06"), true, ControlMask);
            Send(Code("AD06"), false, ControlMask);
            Send(Code("AE01"), true, ControlMask);
            Send(Code("AE01"), false, ControlMask);
            Send(control, false, ControlMask);
            Send(XKeysymToKeycode(m_x, XK_Delete), true, 0);
            Send(XKeysymToKeycode(m_x, XK_Delete), false, 0);
        },
        &system);
    EXPECT_EQ(typed, std::u16string(1, u'\x1A'));
    EXPECT_EQ(LastKey(), VK_DELETE);
}

} // namespace
