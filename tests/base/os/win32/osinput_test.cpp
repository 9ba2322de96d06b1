// Input state driven through the headless window system: scripted keys and
// mouse input reach a window whose procedure queues every message, the pump
// dispatches them, and the queue yields input records.
#include "base/os/win32/osinput.h"

#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/shellexec.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Scripts keys, mouse input and window changes, then compares the records that come out of the
// queue. Input takes two steps: pumping lets the window procedure queue raw messages, and reading
// turns them into records and carries out effects such as capture and closing. Tests that care
// about the difference pump and read separately, while the others use Drain for both. Translation
// is also tested alone with hand-built messages. Mouse mode, held buttons and the queue are shared
// by the whole process, so the fixture clears them around each of its tests.
constexpr UINT TEST_WM_LOWER_PRECISION = WM_USER + 1;
u32 s_precisionSeen;

// Stands in for the game window's procedure: everything is queued, and close
// requests are honoured when the queue is read.
LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handled before the push, so the precision changes while the pump is dispatching. Reading it
    // back records that the change really took effect.
    if (message == TEST_WM_LOWER_PRECISION) {
        OsFpuSetPrecision(0);
        s_precisionSeen = OsFpuGetPrecision();
        return 0;
    }
    // A message taken by the input layer ends here and gets no default handling.
    if (OsInputPushMessage(window, message, wParam, lParam))
        return 0;
    // DefWindowProc would destroy the window at once, but the tests expect it to live until the
    // request is read or dropped.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateTestWindow(int x, int y) {
    // The class is registered on the first call and shared by later windows, since a second
    // registration under the same name would fail.
    static ATOM s_class = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = TestWindowProc;
        wc.lpszClassName = "OsInputTest";
        return RegisterClassA(&wc);
    }();
    EXPECT_NE(s_class, 0);
    return CreateWindowExA(0, "OsInputTest", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 400, 300,
                           nullptr, nullptr, nullptr, nullptr);
}

// The bound keeps a window that goes on producing messages from hanging the test. A quit request
// is not passed on to the caller.
void Pump() {
    i32 quit = 0;
    for (int i = 0; i < 10000 && OsInputPumpMessage(&quit); ++i) {
    }
}

// Reading is not passive: it can set or release the capture and destroy a window that has a
// pending close request. State checked after this call includes those effects.
std::vector<OsMsg> Drain() {
    Pump();
    std::vector<OsMsg> records;
    OsMsg m;
    while (OsInputGet(&m))
        records.push_back(m);
    return records;
}

// Keeps the records in their original order. A type listed twice would add its records twice.
std::vector<OsMsg> OfTypes(const std::vector<OsMsg> &records, std::initializer_list<u32> types) {
    std::vector<OsMsg> kept;
    for (const OsMsg &m : records) {
        for (u32 t : types) {
            if (m.type == t)
                kept.push_back(m);
        }
    }
    return kept;
}

std::string Describe(const std::vector<OsMsg> &records) {
    std::string text;
    for (const OsMsg &m : records) {
        // The value is printed as signed, so a backward wheel turn reads -240 and not a huge
        // number.
        text += "{" + std::to_string(m.type) + " (" + std::to_string(m.x) + "," +
                std::to_string(m.y) + ") v" + std::to_string((i32)m.value) + " f" +
                std::to_string(m.flag) + "} ";
    }
    return text;
}

// The cursor's display counter, read without changing it.
int CursorCount() {
    // ShowCursor returns the count after its change. From 0 the first call gives 1, less one is 0,
    // and the second call puts the counter back.
    int count = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    return count;
}

class OsInputTest : public testing::Test {
protected:
    HWND m_window = nullptr;
    POINT m_origin = {0, 0}; // client origin on the screen

    // The first drain discards what an earlier test left behind. The last one discards the size,
    // move and activation records of the new window, so a test sees just what it caused itself.
    void SetUp() override {
        WindowControlReset();
        PlatformFaultReset();
        Drain();
        m_window = CreateTestWindow(100, 100);
        ASSERT_NE(m_window, nullptr);
        // The point starts as client (0, 0) and becomes its screen position, which differs from
        // the window's (100, 100) by the frame.
        ClientToScreen(m_window, &m_origin);
        Drain();
    }

    void TearDown() override {
        // Leave the process-wide mouse state as found: no relative mode, no
        // buttons held, no leave notification pending.
        OsInputLeaveRelativeMouse();
        OsRawMsg lost = {0, WM_CAPTURECHANGED, 0, 0, nullptr};
        OsInputPost(lost);
        OsRawMsg left = {0, WM_MOUSELEAVE, 0, 0, nullptr};
        OsInputPost(left);
        Drain();
        // Some tests close the window themselves, so it may already be gone.
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        Drain();
        PlatformFaultReset();
        WindowControlReset();
    }

    // Only injects the press and the release. No record exists until the messages are pumped.
    void Key(int vKey) {
        WindowControlKey(vKey, true);
        WindowControlKey(vKey, false);
    }
};

// --- Keys ----------------------------------------------------------------------------

struct KeyCase {
    const char *layout;
    int vKey;      // pressed by virtual key on the layout, or
    unsigned scan; // by position when vKey is 0
    // Separates keys that share a scan code: 0x1C is the main Enter without it and the numeric
    // Enter with it.
    bool extended;
    // The key code expected in both the down and the up record.
    u32 key;
};

// A key code names a place on the keyboard, not the letter printed there. French A lies where
// en-US has Q, so it gives 81, the code of Q, whichever layout is active.
TEST_F(OsInputTest, KeyCodesFollowThePositionOnTheEnUsLayout) {
    const char *US = "00000409", *DE = "00000407", *FR = "0000040C";
    const KeyCase cases[] = {
        {US, 'A', 0, false, 65},
        {FR, 'A', 0, false, 81}, // French A sits where en-US has Q
        {FR, 'Q', 0, false, 65},
        {FR, 'M', 0, false, 14}, // right of L: the en-US semicolon key
        {DE, 'Z', 0, false, 89},
        {DE, 'Y', 0, false, 90},
        {US, '0', 0, false, 48},
        {US, 0, 0x47, false, 102}, // numeric pad 7 without Num Lock
        {US, VK_HOME, 0, false, 24},
        {US, 0, 0x48, false, 103},
        {US, VK_UP, 0, false, 31},
        {US, 0, 0x52, false, 95},
        {US, VK_INSERT, 0, false, 25},
        {US, 0, 0x53, false, 92},
        {US, VK_DELETE, 0, false, 19},
        {US, 0, 0x4C, false, 100},
        {US, 0, 0x1C, true, 105}, // numeric Enter
        {US, VK_RETURN, 0, false, 20},
        {US, 0, 0x35, true, 93}, // numeric /
        {US, VK_OEM_2, 0, false, 15},
        {US, VK_MULTIPLY, 0, false, 94},
        {US, VK_SUBTRACT, 0, false, 106},
        {US, VK_ADD, 0, false, 91},
        {US, VK_MENU, 0, false, 0},
        {US, VK_RMENU, 0, false, 114},
        {US, VK_CONTROL, 0, false, 1},
        {US, VK_RCONTROL, 0, false, 115},
        {US, VK_SHIFT, 0, false, 2},
        {US, VK_RSHIFT, 0, false, 2},
        {US, VK_NUMLOCK, 0, false, 11},
        {US, VK_SNAPSHOT, 0, false, 16},
        {US, VK_ESCAPE, 0, false, 9},
        {US, VK_OEM_3, 0, false, 17},
        {US, VK_F1, 0, false, 32},
        {US, VK_F12, 0, false, 43},
        {US, VK_LWIN, 0, false, 116},
        {US, VK_SCROLL, 0, false, 116},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " vk " + std::to_string(c.vKey) + " scan " +
                     std::to_string(c.scan));
        ASSERT_TRUE(WindowControlSetKeyboardLayout(c.layout));
        // Numeric pad keys are pressed by scan code, because without Num Lock the pad's 7 has the
        // same virtual key as Home and could not be told from it.
        if (c.vKey) {
            Key(c.vKey);
        } else {
            WindowControlKeyScan(c.scan, c.extended, true);
            WindowControlKeyScan(c.scan, c.extended, false);
        }
        // Letters and digits also produce character records, which this test leaves out.
        std::vector<OsMsg> keys = OfTypes(Drain(), {OS_MSG_KEY_DOWN, OS_MSG_KEY_UP});
        ASSERT_EQ(keys.size(), 2u) << Describe(keys);
        EXPECT_EQ(keys[0].type, (u32)OS_MSG_KEY_DOWN);
        EXPECT_EQ(keys[0].value, c.key);
        EXPECT_EQ(keys[0].flag, 0u);
        EXPECT_EQ(keys[1].type, (u32)OS_MSG_KEY_UP);
        EXPECT_EQ(keys[1].value, c.key);
        EXPECT_EQ(keys[1].flag, OS_MSG_FLAG_REPEAT); // the key was down before
    }
}

TEST_F(OsInputTest, NumericPadKeepsItsCodesWithNumLockOn) {
    // Switches Num Lock on, and the drain removes the records of that key before the pad is tried.
    Key(VK_NUMLOCK);
    Drain();
    WindowControlKeyScan(0x47, false, true);
    WindowControlKeyScan(0x47, false, false);
    std::vector<OsMsg> records = Drain();
    std::vector<OsMsg> keys = OfTypes(records, {OS_MSG_KEY_DOWN, OS_MSG_KEY_UP});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].value, 102u);
    EXPECT_EQ(keys[1].value, 102u);
    // The pad now types its digit.
    std::vector<OsMsg> chars = OfTypes(records, {OS_MSG_CHAR});
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].value, (u32)u'7');
}

// The key code and the character part ways here: scan 0x10 gives 81 for its place, yet the French
// layout types "a". Each of the two downs is followed by its character, and with the single up
// that makes five records.
TEST_F(OsInputTest, CharactersFollowTheLayoutAndCarryTheRepeatBit) {
    ASSERT_TRUE(WindowControlSetKeyboardLayout("0000040C"));
    WindowControlKeyScan(0x10, false, true); // en-US Q position
    WindowControlKeyScan(0x10, false, true); // held: a repeat
    WindowControlKeyScan(0x10, false, false);
    std::vector<OsMsg> records = Drain();
    ASSERT_EQ(records.size(), 5u) << Describe(records);
    const u32 expected[][3] = {{OS_MSG_KEY_DOWN, 81, 0},
                               {OS_MSG_CHAR, u'a', 0},
                               {OS_MSG_KEY_DOWN, 81, OS_MSG_FLAG_REPEAT},
                               {OS_MSG_CHAR, u'a', OS_MSG_FLAG_REPEAT},
                               {OS_MSG_KEY_UP, 81, OS_MSG_FLAG_REPEAT}};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].type, expected[i][0]) << i;
        EXPECT_EQ(records[i].value, expected[i][1]) << i;
        EXPECT_EQ(records[i].flag, expected[i][2]) << i;
    }
}

TEST_F(OsInputTest, AltF4AndAltEnterDownsStayWithTheSystem) {
    // Alt+Enter: the down gives nothing, the up its record.
    WindowControlKey(VK_MENU, true);
    // With Alt held these arrive as system key messages. The down is left to the system and gives
    // no record, while the up is still reported.
    Key(VK_RETURN);
    WindowControlKey(VK_MENU, false);
    std::vector<OsMsg> keys = OfTypes(Drain(), {OS_MSG_KEY_DOWN, OS_MSG_KEY_UP});
    ASSERT_EQ(keys.size(), 3u) << Describe(keys);
    EXPECT_EQ(keys[0].type, (u32)OS_MSG_KEY_DOWN);
    EXPECT_EQ(keys[0].value, OS_KEY_ALT);
    EXPECT_EQ(keys[1].type, (u32)OS_MSG_KEY_UP);
    EXPECT_EQ(keys[1].value, OS_KEY_ENTER);
    EXPECT_EQ(keys[2].type, (u32)OS_MSG_KEY_UP);
    EXPECT_EQ(keys[2].value, OS_KEY_ALT);

    // Alt+F4: the system turns it into a close request, honoured when the
    // queue is read; the F4 up still arrives as a record.
    WindowControlKey(VK_MENU, true);
    Key(VK_F4);
    WindowControlKey(VK_MENU, false);
    // Pumping and reading are kept apart, because the window must survive the first and be
    // destroyed by the second. Drain would hide the moment in between.
    Pump();
    EXPECT_TRUE(IsWindow(m_window));
    std::vector<OsMsg> records;
    OsMsg m;
    while (OsInputGet(&m))
        records.push_back(m);
    EXPECT_FALSE(IsWindow(m_window));
    keys = OfTypes(records, {OS_MSG_KEY_DOWN, OS_MSG_KEY_UP});
    ASSERT_EQ(keys.size(), 3u) << Describe(keys);
    EXPECT_EQ(keys[0].type, (u32)OS_MSG_KEY_DOWN);
    EXPECT_EQ(keys[0].value, OS_KEY_ALT);
    EXPECT_EQ(keys[1].type, (u32)OS_MSG_KEY_UP);
    EXPECT_EQ(keys[1].value, OS_KEY_F4);
    EXPECT_EQ(keys[1].flag, OS_MSG_FLAG_REPEAT);
    EXPECT_EQ(keys[2].value, OS_KEY_ALT);
}

TEST_F(OsInputTest, KeyStateQueries) {
    const struct {
        u32 key;
        int vKey;
    } async[] = {{OS_KEY_ALT, VK_MENU},
                 {OS_KEY_CTRL, VK_CONTROL},
                 {OS_KEY_SHIFT, VK_SHIFT},
                 {OS_KEY_SPACE, VK_SPACE},
                 {OS_KEY_RIGHT, VK_RIGHT}};
    // The asynchronous query must change with each press at once, without pumping. The queries
    // further down change only after the messages have been taken from the queue.
    for (const auto &c : async) {
        EXPECT_EQ(OsKeyIsDownAsync(c.key), 0) << c.key;
        WindowControlKey(c.vKey, true);
        EXPECT_EQ(OsKeyIsDownAsync(c.key), 1) << c.key; // physical state, before any pumping
        WindowControlKey(c.vKey, false);
        EXPECT_EQ(OsKeyIsDownAsync(c.key), 0) << c.key;
    }
    Drain();

    // Shift and Caps Lock in the queue's state: known once the messages are read.
    WindowControlKey(VK_SHIFT, true);
    EXPECT_EQ(OsKeyIsDown(OS_KEY_SHIFT), 0);
    Drain();
    EXPECT_EQ(OsKeyIsDown(OS_KEY_SHIFT), 1);
    WindowControlKey(VK_SHIFT, false);
    Drain();
    EXPECT_EQ(OsKeyIsDown(OS_KEY_SHIFT), 0);

    // The starting state is taken as it is, so the test works with Caps Lock on or off. The second
    // press puts it back.
    i32 toggled = OsKeyIsToggled(OS_KEY_CAPS_LOCK);
    Key(VK_CAPITAL);
    EXPECT_EQ(OsKeyIsToggled(OS_KEY_CAPS_LOCK), toggled);
    Drain();
    EXPECT_EQ(OsKeyIsToggled(OS_KEY_CAPS_LOCK), !toggled);
    Key(VK_CAPITAL);
    Drain();
    EXPECT_EQ(OsKeyIsToggled(OS_KEY_CAPS_LOCK), toggled);
}

// The three queries accept different keys. Ctrl is valid for the asynchronous query but not for
// OsKeyIsDown, and Shift can be down but has no toggle state.
TEST(OsKeyDeathTest, QueriesOutsideTheirKeysAssert) {
    const char *text = "No valid case for switch variable 'key'";
    EXPECT_EXIT(OsKeyIsDownAsync(OS_KEY_CAPS_LOCK), testing::ExitedWithCode(1), text);
    EXPECT_EXIT(OsKeyIsDown(OS_KEY_CTRL), testing::ExitedWithCode(1), text);
    EXPECT_EXIT(OsKeyIsToggled(OS_KEY_SHIFT), testing::ExitedWithCode(1), text);
}

// The reverse of the key code test: a place is given and the active layout decides the character,
// so 89 is Y on en-US and Z on the German layout. A key without a character gives 0.
TEST(OsKeyGetChar, GivesTheCharacterOfThePositionOnTheCurrentLayout) {
    const struct {
        const char *layout;
        u32 key;
        char16_t expected;
    } cases[] = {
        {"00000409", 65, u'A'},
        {"00000409", 89, u'Y'},
        {"00000407", 89, u'Z'}, // the en-US Y position holds Z
        {"00000407", 90, u'Y'},
        {"0000040C", 81, u'A'},
        {"0000040C", 48, u'\u00E0'},
        {"00000409", 15, u'/'},
        {"00000409", 93, u'/'}, // numeric / has two rows with one scan code
        {"00000409", 21, u' '},
        {"00000409", 16, 0}, // Print Screen has no row
        {"00000409", 44, 0}, // not produced
        {"00000409", 116, 0},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(WindowControlSetKeyboardLayout(c.layout));
        EXPECT_EQ(OsKeyGetChar(c.key), c.expected) << c.layout << " key " << c.key;
    }
    // There is no fixture here to reset the window control afterwards.
    WindowControlReset();
}

// --- Records of window messages ------------------------------------------------------

struct TranslateCase {
    UINT message;
    u32 wParam;
    u32 lParam;
    // 0 means that the message gives no record. The expected fields after it are then not looked
    // at.
    i32 result;
    u32 type;
    // Fields that a case leaves out are zero-initialized, so short cases still demand zeros in the
    // rest of the record.
    i32 x, y;
    u32 value, flag;
};

TEST(OsInputTranslate, MessagesBecomeTheirRecords) {
    // Bit 30 of a key message's lParam says that the key was already down, which is what becomes
    // the repeat flag.
    const u32 REPEAT = 1u << 30;
    // Bit 29 is set while Alt is held.
    const u32 ALT = 1u << 29;
    // Coordinates are packed as signed words: -5 travels as 0xFFFB and must come back as -5. In
    // WM_ACTIVATE the state is the low word alone, so the 1 in the high word must not make an
    // inactive window look active. A key's scan code sits in bits 16 to 23: 0xE01C0001 is scan
    // 0x1C with bits 29, 30 and 31 set and a count of 1.
    const TranslateCase cases[] = {
        {WM_CHAR, u'a', 1, 1, OS_MSG_CHAR, 0, 0, u'a', 0},
        {WM_CHAR, u'a', REPEAT | 1, 1, OS_MSG_CHAR, 0, 0, u'a', OS_MSG_FLAG_REPEAT},
        {WM_CHAR, 32, 1, 1, OS_MSG_CHAR, 0, 0, 32, 0},
        {WM_CHAR, 0x20AC, 1, 1, OS_MSG_CHAR, 0, 0, 0x20AC, 0},
        {WM_CHAR, 9, 1, 0},
        {WM_CHAR, 31, 1, 0},
        {WM_CHAR, 127, 1, 0},
        {WM_SYSCHAR, u'a', 1, 0},
        {OSINPUT_WM_IME_CHAR, 0x4E2D, REPEAT, 1, OS_MSG_IME_CHAR, 0, 0, 0x4E2D, OS_MSG_FLAG_REPEAT},
        {OSINPUT_WM_IME_CHAR, 10, 0, 0},
        {OSINPUT_WM_IME_CHAR, 127, 0, 0},
        {WM_DEVICECHANGE, OSINPUT_DBT_ARRIVAL, 0, 1, OS_MSG_DEVICE_CHANGE, 0, 0, 1, 0},
        {WM_DEVICECHANGE, OSINPUT_DBT_REMOVE_COMPLETE, 0, 1, OS_MSG_DEVICE_CHANGE, 0, 0, 0, 0},
        {WM_DEVICECHANGE, 0x0007, 0, 0},
        {OSINPUT_WM_DEVICE_EVENT, 0, 0, 1, OS_MSG_DEVICE_EVENT},
        {OSINPUT_WM_MODE_CHANGED, 0, 0, 1, OS_MSG_MODE_CHANGED},
        {WM_MOVE, 0, (u32)MAKELPARAM((WORD)-5, 300), 1, OS_MSG_WINDOW_MOVE, -5, 300},
        {WM_SIZE, SIZE_RESTORED, (u32)MAKELPARAM(640, 480), 1, OS_MSG_SIZE, 640, 480},
        {WM_ACTIVATEAPP, 1, 0, 1, OS_MSG_APP_ACTIVATE, 0, 0, 1},
        {WM_ACTIVATEAPP, 0, 0, 1, OS_MSG_APP_ACTIVATE, 0, 0, 0},
        {WM_ACTIVATE, (u32)MAKELPARAM(WA_CLICKACTIVE, 1), 0, 1, OS_MSG_WINDOW_ACTIVATE, 0, 0, 1},
        {WM_ACTIVATE, (u32)MAKELPARAM(WA_INACTIVE, 1), 0, 1, OS_MSG_WINDOW_ACTIVATE, 0, 0, 0},
        {WM_TIMER, 7, 0, 1, OS_MSG_TIMER},
        // Keys, by scan code: A is 0x1E, Enter 0x1C, F4 0x3E.
        {WM_KEYDOWN, 'A', 0x1E0001, 1, OS_MSG_KEY_DOWN, 0, 0, 65, 0},
        {WM_KEYDOWN, VK_PROCESSKEY, 0x1E0001, 0},
        {WM_KEYUP, VK_PROCESSKEY, 0xC01E0001, 0},
        {WM_KEYDOWN, VK_RETURN, 0x1C0001, 1, OS_MSG_KEY_DOWN, 0, 0, 20, 0},
        {WM_SYSKEYDOWN, VK_RETURN, ALT | 0x1C0001, 0},
        {WM_SYSKEYUP, VK_RETURN, 0xE01C0001, 1, OS_MSG_KEY_UP, 0, 0, 20, OS_MSG_FLAG_REPEAT},
        {WM_KEYDOWN, VK_F4, 0x3E0001, 1, OS_MSG_KEY_DOWN, 0, 0, 35, 0},
        {WM_SYSKEYDOWN, VK_F4, ALT | 0x3E0001, 0},
        {WM_SYSKEYDOWN, VK_F4, ALT | REPEAT | 0x3E0001, 0},
        {WM_SYSKEYDOWN, 'A', ALT | 0x1E0001, 1, OS_MSG_KEY_DOWN, 0, 0, 65, 0},
        {WM_KEYDOWN, VK_SNAPSHOT, 0, 1, OS_MSG_KEY_DOWN, 0, 0, 16, 0},
        {WM_KEYDOWN, 0, 0, 1, OS_MSG_KEY_DOWN, 0, 0, 116, 0}, // scan 0 has no key
        {WM_CAPTURECHANGED, 0, 0, 0}, // no buttons held
        {WM_NULL, 0, 0, 0},
        {WM_PAINT, 0, 0, 0},
        {WM_NCCREATE, 0, 0, 0},
    };
    for (const TranslateCase &c : cases) {
        SCOPED_TRACE("message " + std::to_string(c.message) + " wParam " + std::to_string(c.wParam));
        OsRawMsg raw = {0, c.message, c.wParam, c.lParam, nullptr};
        OsMsg m;
        // Filled with a pattern, so a field that the translation forgets to write fails the
        // comparison instead of passing as a lucky zero.
        memset(&m, 0xCC, sizeof(m));
        ASSERT_EQ(OsInputTranslate(raw, &m), c.result);
        if (!c.result)
            continue;
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.x, c.x);
        EXPECT_EQ(m.y, c.y);
        EXPECT_EQ(m.value, c.value);
        EXPECT_EQ(m.flag, c.flag);
        EXPECT_EQ(m.data, nullptr);
    }
}

TEST_F(OsInputTest, WindowLifeGivesActivationFocusAndGeometryRecords) {
    HWND second = CreateTestWindow(300, 200);
    ASSERT_NE(second, nullptr);
    POINT origin = {0, 0};
    ClientToScreen(second, &origin);
    RECT client;
    GetClientRect(second, &client);
    std::vector<OsMsg> records = Drain();
    // The size record comes before the move record, and both describe the client area: the
    // position is the client origin on the screen, not the (300, 200) given at creation.
    std::vector<OsMsg> geometry = OfTypes(records, {OS_MSG_SIZE, OS_MSG_WINDOW_MOVE});
    ASSERT_EQ(geometry.size(), 2u) << Describe(records);
    EXPECT_EQ(geometry[0].type, (u32)OS_MSG_SIZE);
    EXPECT_EQ(geometry[0].x, client.right);
    EXPECT_EQ(geometry[0].y, client.bottom);
    EXPECT_EQ(geometry[1].x, origin.x);
    EXPECT_EQ(geometry[1].y, origin.y);
    // The first window loses activation and focus to the second.
    std::vector<OsMsg> focus =
        OfTypes(records, {OS_MSG_WINDOW_ACTIVATE, OS_MSG_FOCUS_LOST, OS_MSG_FOCUS_GAINED});
    // Both activation changes come before both focus changes, with the window that loses first in
    // each pair.
    ASSERT_EQ(focus.size(), 4u) << Describe(records);
    EXPECT_EQ(focus[0].type, (u32)OS_MSG_WINDOW_ACTIVATE);
    EXPECT_EQ(focus[0].value, 0u);
    EXPECT_EQ(focus[1].type, (u32)OS_MSG_WINDOW_ACTIVATE);
    EXPECT_EQ(focus[1].value, 1u);
    EXPECT_EQ(focus[2].type, (u32)OS_MSG_FOCUS_LOST);
    EXPECT_EQ(focus[3].type, (u32)OS_MSG_FOCUS_GAINED);

    // A close request is honoured when the queue is read.
    PostMessageA(second, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(IsWindow(second));
    OsMsg m;
    while (OsInputGet(&m)) {
    }
    EXPECT_FALSE(IsWindow(second));
}

TEST_F(OsInputTest, UnreadCloseRequestStillDestroysTheWindowWhenDropped) {
    PostMessageA(m_window, WM_CLOSE, 0, 0);
    Pump();
    // The first call records the end of the queue and the third cuts there. Dropping the unread
    // close request must still destroy the window, or the request would be lost.
    OsInputCompact(m_window);
    OsInputCompact(m_window);
    EXPECT_TRUE(IsWindow(m_window));
    OsInputCompact(m_window);
    EXPECT_FALSE(IsWindow(m_window));
}

// --- Mouse ---------------------------------------------------------------------------

TEST_F(OsInputTest, CaptureLastsFromTheFirstButtonDownToTheLastUp) {
    // The held buttons go from {0} to {0, 2}, then {2}, then none. The capture ends only with the
    // last step, so releasing the first button must not end it.
    const struct {
        int x, y, button;
        bool down;
        bool captured; // after the record was read
    } steps[] = {
        {10, 20, 0, true, true},
        {11, 21, 2, true, true},
        {12, 22, 0, false, true},
        {-5, -7, 2, false, false}, // outside the window, still to the capture
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::to_string(s.button) + (s.down ? " down" : " up"));
        WindowControlMouseButton(m_window, s.x, s.y, s.button, s.down);
        std::vector<OsMsg> records = Drain();
        ASSERT_EQ(records.size(), 1u) << Describe(records);
        EXPECT_EQ(records[0].type, s.down ? (u32)OS_MSG_BUTTON_DOWN : (u32)OS_MSG_BUTTON_UP);
        EXPECT_EQ(records[0].x, s.x);
        EXPECT_EQ(records[0].y, s.y);
        EXPECT_EQ(records[0].value, (u32)s.button);
        EXPECT_EQ(records[0].flag, 0u);
        EXPECT_EQ(GetCapture(), s.captured ? m_window : nullptr);
    }
}

TEST_F(OsInputTest, ButtonsDoubleClicksAndExtraButtons) {
    // A double click arrives as a down record with flag 1 in place of a separate record type. Each
    // case ends with no button held, so the capture must be free before the next begins.
    const struct {
        int button;
        bool twice;
    } cases[] = {{0, true}, {1, false}, {1, true}, {2, true}, {3, false}, {4, false}, {4, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        WindowControlMouseButton(m_window, 30, 40, c.button, true, c.twice);
        WindowControlMouseButton(m_window, 31, 41, c.button, false);
        std::vector<OsMsg> records = Drain();
        ASSERT_EQ(records.size(), 2u) << Describe(records);
        EXPECT_EQ(records[0].type, (u32)OS_MSG_BUTTON_DOWN);
        EXPECT_EQ(records[0].value, (u32)c.button);
        EXPECT_EQ(records[0].flag, c.twice ? 1u : 0u);
        EXPECT_EQ(records[1].type, (u32)OS_MSG_BUTTON_UP);
        EXPECT_EQ(records[1].value, (u32)c.button);
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(OsInputTest, CaptureTakenAwayWhileHeldEmptiesTheButtons) {
    HWND other = CreateTestWindow(500, 400);
    Drain();
    WindowControlMouseButton(m_window, 10, 10, 0, true);
    Drain();
    // Only the first down captures: a later one, even for another window,
    // leaves the capture where it is.
    OsRawMsg otherDown = {(u32)(unsigned_ptr)other, WM_RBUTTONDOWN, MK_RBUTTON, 0, nullptr};
    // Posted by hand, as the message names the other window while the first one holds the capture.
    OsInputPost(otherDown);
    EXPECT_EQ(OfTypes(Drain(), {OS_MSG_BUTTON_DOWN}).size(), 1u);
    ASSERT_EQ(GetCapture(), m_window);
    // Taking the capture notifies the window that had it. Two buttons count as held at this point,
    // yet the loss gives a single record.
    SetCapture(other);
    std::vector<OsMsg> records = Drain();
    ASSERT_EQ(records.size(), 1u) << Describe(records);
    EXPECT_EQ(records[0].type, (u32)OS_MSG_CAPTURE_LOST);
    // Nothing is held any more: a second loss gives nothing, and the next
    // down captures again.
    ReleaseCapture();
    SetCapture(m_window);
    SetCapture(other);
    EXPECT_TRUE(OfTypes(Drain(), {OS_MSG_CAPTURE_LOST}).empty());
    ReleaseCapture();
    // Works as a first down again. Had the earlier buttons still counted as held, this press would
    // not capture.
    WindowControlMouseButton(m_window, 10, 10, 1, true);
    Drain();
    EXPECT_EQ(GetCapture(), m_window);
    WindowControlMouseButton(m_window, 10, 10, 1, false);
    Drain();
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(other);
}

TEST_F(OsInputTest, MovesAskForALeaveNoticeOnceUntilTheMouseLeaves) {
    // The second round shows that the notice is requested afresh after a leave. If the request
    // were not renewed, no leave record would come this time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        WindowControlMouseMove(m_window, 50, 60);
        WindowControlMouseMove(m_window, 51, 61);
        std::vector<OsMsg> records = Drain();
        ASSERT_EQ(records.size(), 2u) << Describe(records);
        EXPECT_EQ(records[0].type, (u32)OS_MSG_MOUSE_MOVE);
        EXPECT_EQ(records[0].x, 50);
        EXPECT_EQ(records[0].y, 60);
        EXPECT_EQ(records[1].x, 51);
        // No button is held, so a position outside the window gives no move record, just the
        // leave.
        WindowControlMouseMove(m_window, -20, -20);
        records = Drain();
        ASSERT_EQ(records.size(), 1u) << Describe(records);
        EXPECT_EQ(records[0].type, (u32)OS_MSG_MOUSE_LEAVE);
    }
}

TEST_F(OsInputTest, WheelGivesTheSignedDeltaAtTheClientPosition) {
    // Sets the cursor position that the wheel records must report. The wheel message carries
    // screen coordinates, which have to be converted to (70, 80) in the client area.
    WindowControlMouseMove(m_window, 70, 80);
    Drain();
    for (int delta : {WHEEL_DELTA, -2 * WHEEL_DELTA}) {
        WindowControlMouseWheel(delta);
        std::vector<OsMsg> records = Drain();
        ASSERT_EQ(records.size(), 1u) << Describe(records);
        EXPECT_EQ(records[0].type, (u32)OS_MSG_WHEEL);
        EXPECT_EQ(records[0].x, 70);
        EXPECT_EQ(records[0].y, 80);
        EXPECT_EQ((i32)records[0].value, delta);
    }
    // A window that cannot convert the position drops the message.
    OsRawMsg raw = {0, WM_MOUSEWHEEL, (u32)WHEEL_DELTA << 16, 0, nullptr};
    OsMsg m;
    EXPECT_EQ(OsInputTranslate(raw, &m), 0);
}

TEST_F(OsInputTest, RelativeMouseReportsMotionAndHoldsTheCursorInTheMiddle) {
    // The odd sizes make the rounding visible: 201 by 101 gives a middle of (100, 50) from the
    // corner.
    RECT clip = {m_origin.x, m_origin.y, m_origin.x + 201, m_origin.y + 101};
    ClipCursor(&clip);
    const POINT middle = {m_origin.x + 100, m_origin.y + 50}; // halved towards zero
    WindowControlMouseMove(m_window, 5, 6);
    Drain();
    POINT before;
    // Remembered because leaving the mode must put the cursor back here.
    ASSERT_TRUE(GetCursorPos(&before));

    ASSERT_EQ(OsInputEnterRelativeMouse(), 1);
    EXPECT_EQ(OsInputEnterRelativeMouse(), 1); // already on: nothing more
    // -1 and not -2 after two enters: the repeated call must not hide the cursor again, or one
    // leave would not bring it back.
    EXPECT_EQ(CursorCount(), -1);
    POINT at;
    GetCursorPos(&at);
    EXPECT_EQ(at.x, middle.x);
    EXPECT_EQ(at.y, middle.y);

    const POINT moves[] = {{7, -3}, {-20, 15}, {0, 0}};
    for (const POINT &d : moves) {
        // The control takes client coordinates and the middle is in screen coordinates, so the
        // origin is subtracted. Client (107, 47) is thus read as a motion of (7, -3).
        WindowControlMouseMove(m_window, middle.x + d.x - m_origin.x, middle.y + d.y - m_origin.y);
        std::vector<OsMsg> records = Drain();
        // Putting the cursor back in the middle must not show up as a second motion. A move of (0,
        // 0) still gives its record.
        ASSERT_EQ(records.size(), 1u) << Describe(records);
        EXPECT_EQ(records[0].type, (u32)OS_MSG_MOUSE_MOVE);
        EXPECT_EQ(records[0].x, d.x);
        EXPECT_EQ(records[0].y, d.y);
        GetCursorPos(&at);
        EXPECT_EQ(at.x, middle.x);
        EXPECT_EQ(at.y, middle.y);
    }
    // A move whose position cannot be converted gives nothing.
    OsRawMsg raw = {0, WM_MOUSEMOVE, 0, (u32)MAKELPARAM(1, 1), nullptr};
    OsMsg m;
    EXPECT_EQ(OsInputTranslate(raw, &m), 0);

    OsInputLeaveRelativeMouse();
    GetCursorPos(&at);
    EXPECT_EQ(at.x, before.x);
    EXPECT_EQ(at.y, before.y);
    EXPECT_EQ(CursorCount(), 0);
    OsInputLeaveRelativeMouse(); // not on: the cursor count stays balanced
    EXPECT_EQ(CursorCount(), 0);
    WindowControlMouseMove(m_window, 9, 8);
    std::vector<OsMsg> records = Drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].x, 9); // client positions again
}

TEST_F(OsInputTest, RelativeMouseFailsWhenTheCursorCannotBeReadOrPlaced) {
    for (const char *call : {"GetCursorPos", "SetCursorPos"}) {
        SCOPED_TRACE(call);
        // Whichever call fails, entering must leave no half-made state: the cursor stays visible
        // and moves keep reporting client positions.
        PlatformFaultSet(call, 1);
        EXPECT_EQ(OsInputEnterRelativeMouse(), 0);
        EXPECT_EQ(CursorCount(), 0);
        WindowControlMouseMove(m_window, 9, 8);
        std::vector<OsMsg> records = OfTypes(Drain(), {OS_MSG_MOUSE_MOVE});
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].x, 9); // still client positions
    }
}

// --- Pump --------------------------------------------------------------------------------

TEST_F(OsInputTest, PumpReportsQuitAndNothingWhenIdle) {
    // Starts at 1, so the idle call has to clear it. After the quit message is consumed the next
    // call clears it again, so a quit is reported once.
    i32 quit = 1;
    EXPECT_EQ(OsInputPumpMessage(&quit), 0);
    EXPECT_EQ(quit, 0);
    PostQuitMessage(0);
    EXPECT_EQ(OsInputPumpMessage(&quit), 1);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(OsInputPumpMessage(&quit), 0);
    EXPECT_EQ(quit, 0);
}

TEST_F(OsInputTest, PumpRestoresThePrecisionAWindowProcedureChanged) {
    u32 before = OsFpuGetPrecision();
    // The procedure lowers the precision to 0, so a starting value of 0 would make the restoration
    // impossible to see.
    ASSERT_NE(before, 0u);
    // A value the procedure never stores, so the 0 expected below proves that it ran.
    s_precisionSeen = 0xFFFF;
    PostMessageA(m_window, TEST_WM_LOWER_PRECISION, 0, 0);
    i32 quit = 0;
    EXPECT_EQ(OsInputPumpMessage(&quit), 1);
    EXPECT_EQ(s_precisionSeen, 0u);
    EXPECT_EQ(OsFpuGetPrecision(), before);
}

TEST(OsFpu, SetReturnsThePreviousBitsAndKeepsTheRest) {
    u32 original = OsFpuGetPrecision();
    EXPECT_EQ(original & ~OS_FPU_PRECISION_MASK, 0u);
    // Setting returns the bits that were in force before the call, which lets a caller restore
    // them later, as the last set does here.
    EXPECT_EQ(OsFpuSetPrecision(0x200), original);
    EXPECT_EQ(OsFpuGetPrecision(), 0x200u);
    EXPECT_EQ(OsFpuSetPrecision(0x200), 0x200u);
    EXPECT_EQ(OsFpuSetPrecision(original), 0x200u);
    EXPECT_EQ(OsFpuGetPrecision(), original);
}

// --- Media Center ------------------------------------------------------------------------

TEST(OsLaunchMediaCenter, StartsTheShellOnlyOnAMediaCenterPcWhereItExists) {
    namespace fs = std::filesystem;
    ScratchDir scratch("vx-osinput-mce");
    ASSERT_FALSE(scratch.Path().empty());
    fs::path root = scratch.Path();
    fs::create_directories(root / "ehome");
    const char *oldRoot = getenv("SystemRoot");
    // Copied before setenv, which may invalidate the pointer from getenv. Later the pointer is
    // only compared with null.
    std::string saved = oldRoot ? oldRoot : "";
    setenv("SystemRoot", root.c_str(), 1);
    // Launches are only recorded, so the test starts no program.
    ShellExecRecordOnly(true);
    ShellExecRecordClear();

    WindowControlSetMediaCenter(false);
    // The temporary stream closes at the end of the statement, so the file exists before the
    // launch. Its presence leaves the Media Center setting as the only reason for not starting.
    std::ofstream(root / "ehome" / "ehshell.exe") << "x";
    OsLaunchMediaCenter();
    EXPECT_EQ(ShellExecRecordCount(), 0u); // not a Media Center PC

    WindowControlSetMediaCenter(true);
    OsLaunchMediaCenter();
    ASSERT_EQ(ShellExecRecordCount(), 1u);
    // The platform opens an absolute path of this layer as the host's file.
    EXPECT_EQ(ShellExecRecordGet(0), root.string() + "/ehome/ehshell.exe");

    // Cleared so that the count of 0 below belongs to the launch without the file.
    ShellExecRecordClear();
    fs::remove(root / "ehome" / "ehshell.exe");
    OsLaunchMediaCenter();
    EXPECT_EQ(ShellExecRecordCount(), 0u); // no shell installed

    WindowControlSetMediaCenter(false);
    ShellExecRecordOnly(false);
    // A variable that was not set before is removed again, since an empty value would not be the
    // same state.
    if (oldRoot)
        setenv("SystemRoot", saved.c_str(), 1);
    else
        unsetenv("SystemRoot");
    fs::remove_all(root);
}

} // namespace
