// Keyboard focus and key routing: the order of tests that picks the frame a
// key reaches, repeats, held keys and their key-ups, characters, the modal
// stack that takes and gives back the focus, the remap table and the
// input-method events. Input is raised through the event context.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/os/win32/osinput.h"
#include "engine/event/eventcontext.h"
#include "tests/support/frame_fixture.h"

namespace framekey_test {

namespace {

// Shared by all frames of a test: LogProc appends, Take reads and empties. The order of lines
// across frames is part of what the tests check.
std::vector<std::string> s_log;
// The test's reaction to a message; its result answers when `*answered`.
std::function<int(FrameId id, u32 msgId, void *msg, bool *answered)> s_react;

// Frames are named by the control code the test chose, because frame ids come from the engine and
// could not be written into expected lines.
std::string Name(FrameId id) {
    return std::to_string(FrameGetControlCode(id));
}

// Every frame of these tests runs this procedure. A listed message is logged first and then handed
// to s_react, so when a reaction triggers further messages, their lines follow the one that caused
// them. Anything else goes to the base procedure without a line.
int LogProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (!hdr.frameId)
        return 0;
    std::string who = Name(hdr.frameId) + " ";
    switch (hdr.msgId) {
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_KEY_UP: {
        const auto *k = (const FrameMsgKey *)msg;
        // Gives lines such as "2 down 30 repeat". The key is the one the message holds, which
        // after a remap can differ from the one raised.
        s_log.push_back(who + (hdr.msgId == FRAME_MSG_KEY_DOWN ? "down " : "up ") + std::to_string(k->key) +
                        (k->repeat ? " repeat" : ""));
        break;
    }
    case FRAME_MSG_CHAR: {
        const auto *c = (const FrameMsgChar *)msg;
        // The cast keeps the low byte, which is enough for the plain ASCII letters used here.
        s_log.push_back(who + "char " + std::string(1, (char)c->ch) + (c->repeat ? " repeat" : ""));
        break;
    }
    case FRAME_MSG_FOCUS:
        // The value is 1 when the frame gets the focus and 0 when it loses it.
        s_log.push_back(who + "focus " + std::to_string(FrameMsgValue(msg)));
        break;
    case FRAME_MSG_KEY_BINDINGS_CHANGED:
        s_log.push_back(who + "bindings");
        break;
    case FRAME_MSG_INPUT_LANGUAGE: {
        const auto *l = (const FrameMsgInputLanguage *)msg;
        s_log.push_back(who + "language " + std::to_string(l->status) + " " + std::to_string(l->kind));
        break;
    }
    case FRAME_MSG_INPUT_LANGUAGE_CHANGED: {
        const auto *l = (const FrameMsgInputLanguageChanged *)msg;
        s_log.push_back(who + "language changed " + std::to_string(l->oldKind) + " " + std::to_string(l->newKind));
        break;
    }
    case FRAME_MSG_IME_CANDIDATE_OPEN:
    case FRAME_MSG_IME_CANDIDATE_CLOSE:
    case FRAME_MSG_IME_CANDIDATE_CHANGE:
    case FRAME_MSG_IME_COMPOSITION_END:
    case FRAME_MSG_IME_COMPOSITION:
    case FRAME_MSG_IME_STATE:
    case FRAME_MSG_IME_READING:
        // The input-method messages are logged by number, so the expected lines there hold values
        // like 22 for an opened candidate list.
        s_log.push_back(who + "ime " + std::to_string(hdr.msgId));
        break;
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
    // The reaction's result counts when it sets answered. Otherwise the message is answered with
    // 0, so a reaction can just watch or change frames.
    if (s_react) {
        bool answered = false;
        int answer = s_react(hdr.frameId, hdr.msgId, msg, &answered);
        if (answered)
            return answer;
    }
    return 0;
}

using Lines = std::vector<std::string>;

class FrameKeyTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        // Cleared after the base SetUp, so each test starts with an empty log and no reaction from
        // the one before.
        s_log.clear();
        s_react = nullptr;
    }
    void TearDown() override {
        // Has to come before the base TearDown. The reactions capture locals of the test by
        // reference, and those are gone by now, so a message sent while frames go away must not
        // reach them.
        s_react = nullptr;
        FrameFixture::TearDown();
    }

    FrameId Make(i32 code, FrameId parent = 0, u32 styles = 0) {
        // A parent of 0 makes a top-level frame. The code is what later appears at the start of
        // its log lines.
        FrameId id = FrameCreate(parent, styles, code, LogProc, nullptr, nullptr);
        EXPECT_TRUE(FrameIdIsValid(id));
        return id;
    }

    void Raise(u32 id, const void *data, u32 bytes) {
        // Takes the same way as real input, through the context's handlers. The dispatch call
        // wants the size before the data, the reverse of Raise.
        IEventContextDispatch(m_context, id, bytes, data, false, true);
    }
    void Down(u32 key, u32 modifiers = 0, u32 repeat = 0) {
        // The fields are key, repeat, modifiers, while the parameters of Down put the modifiers
        // before the repeat.
        EventKey ev = {key, repeat, modifiers};
        Raise(EVENT_KEY_DOWN, &ev, sizeof(ev));
    }
    void Up(u32 key) {
        EventKey ev = {key, 0, 0};
        Raise(EVENT_KEY_UP, &ev, sizeof(ev));
    }
    // The repeat comes before the event id, so a posted character needs an explicit 0 for it, as
    // in Char('e', 0, EVENT_CHAR_POSTED).
    void Char(char ch, u32 repeat = 0, u32 id = EVENT_CHAR) {
        EventChar ev = {(u32)ch, repeat, 0};
        Raise(id, &ev, sizeof(ev));
    }
    // Empties the log as well, so each check sees just the lines since the last one.
    Lines Take() {
        Lines lines = s_log;
        s_log.clear();
        return lines;
    }
};

// --- The order of tests -----------------------------------------------------------------

struct Registration {
    // Also the index into the table of frame ids that the test builds. A code of 4 or more makes
    // the test open the modal dialog.
    i32 code;
    u32 key;
    u32 flags;
};

// One row sets up frames, focus, registrations and remap, then presses and releases one key. The
// receiver names the frame and key expected, and "" means that no frame logs anything. The setup
// function runs before the focus is set and the keys are registered.
struct RouteCase {
    const char *what;
    i32 focus; // control code of the focus frame, 0 for none
    std::vector<Registration> registrations;
    u32 key;
    u32 modifiers;
    u32 remapTo; // 0: the identity table
    const char *receiver; // "code key" of the key-down, "" for none
    std::function<void(FrameId edit, FrameId win, FrameId other)> setup;
};

// Frames: 1 the edit box, 2 a window, 3 a window created after it (drawn
// later), all top-level; 4 a modal dialog with its child 5 when asked for.
TEST_F(FrameKeyTest, KeyDownFollowsTheOrderOfTests) {
    // The receivers show the key codes: F1 is 32 and F12 is 43, so 44 is the first key past that
    // range and goes to the focus. In the remap rows key 30 is bound to 50: a registration for 50
    // gets it as 50, while the focus gets the 30 that was pressed.
    const std::vector<RouteCase> cases = {
        {"focus beats a plain registration", 1, {{2, 30, 0}}, 30, 0, 0, "1 30"},
        {"priority beats the focus", 1, {{2, 30, FRAME_KEY_PRIORITY}}, 30, 0, 0, "2 30"},
        {"F1 registration beats the focus", 1, {{2, FRAME_KEY_F1, 0}}, FRAME_KEY_F1, 0, 0, "2 32"},
        {"F12 registration beats the focus", 1, {{2, FRAME_KEY_F12, 0}}, FRAME_KEY_F12, 0, 0, "2 43"},
        {"key past F12 goes to the focus", 1, {{2, 44, 0}}, 44, 0, 0, "1 44"},
        {"no focus: the registration", 0, {{2, 30, 0}}, 30, 0, 0, "2 30"},
        {"drawn later wins", 0, {{2, 30, 0}, {3, 30, 0}}, 30, 0, 0, "3 30"},
        {"drawn later wins, either order", 0, {{3, 30, 0}, {2, 30, 0}}, 30, 0, 0, "3 30"},
        {"any-modifiers loses a tie", 0, {{2, 30, 0}, {3, 30, FRAME_KEY_ANY_MODS}}, 30, 0, 0, "2 30"},
        {"priority beats drawing order", 0, {{2, 30, FRAME_KEY_PRIORITY}, {3, 30, 0}}, 30, 0, 0, "2 30"},
        {"focus's own registration", 1, {{1, 30, 0}, {3, 30, 0}}, 30, 0, 0, "1 30"},
        {"required modifier missing", 0, {{2, 30, FRAME_KEY_CTRL}}, 30, 0, 0, ""},
        {"required modifier held", 0, {{2, 30, FRAME_KEY_CTRL}}, 30, EVENT_MODIFIER_CTRL, 0, "2 30"},
        {"extra modifier held", 0, {{2, 30, 0}}, 30, EVENT_MODIFIER_ALT, 0, ""},
        {"all three required", 0, {{2, 30, FRAME_KEY_ALT | FRAME_KEY_CTRL | FRAME_KEY_SHIFT}}, 30, 7, 0, "2 30"},
        {"any modifiers matches", 0, {{2, 30, FRAME_KEY_ANY_MODS}}, 30, EVENT_MODIFIER_ALT | EVENT_MODIFIER_SHIFT, 0,
         "2 30"},
        {"Shift key requires its own modifier", 0, {{2, 2, 0}}, 2, EVENT_MODIFIER_SHIFT, 0, "2 2"},
        {"Shift key without its modifier", 0, {{2, 2, 0}}, 2, 0, 0, ""},
        {"Alt key with Alt", 0, {{2, 0, 0}}, 0, EVENT_MODIFIER_ALT, 0, "2 0"},
        {"remapped key reaches the bound registration", 0, {{3, 50, 0}}, 30, 0, 50, "3 50"},
        {"focus keeps the physical key", 1, {{3, 50, 0}}, 30, 0, 50, "1 30"},
        {"bound priority beats the focus", 1, {{3, 50, FRAME_KEY_PRIORITY}}, 30, 0, 50, "3 50"},
        {"physical registration beats the bound one on a tie", 0, {{3, 30, 0}, {2, 50, 0}}, 30, 0, 50, "3 30"},
        {"bound key drawn later", 0, {{2, 30, 0}, {3, 50, 0}}, 30, 0, 50, "3 50"},
        {"no focus, no registration", 0, {}, 30, 0, 0, ""},
        {"hidden registrant is skipped", 1, {{2, 30, FRAME_KEY_PRIORITY}}, 30, 0, 0, "1 30",
         [](FrameId, FrameId win, FrameId) { FrameShow(win, 0); }},
        {"disabled registrant is skipped", 0, {{2, 30, 0}, {3, 30, 0}}, 30, 0, 0, "2 30",
         [](FrameId, FrameId, FrameId other) { FrameEnable(other, 0); }},
        {"disabled focus gets nothing", 1, {}, 30, 0, 0, "",
         [](FrameId edit, FrameId, FrameId) { FrameEnable(edit, 0); }},
        {"outside the modal dialog is skipped", 0, {{2, 30, FRAME_KEY_PRIORITY}, {5, 30, 0}}, 30, 0, 0, "5 30"},
        {"only outside the modal dialog", 0, {{3, 30, 0}, {4, 31, 0}}, 30, 0, 0, ""},
        {"focus given inside the modal dialog", 5, {{2, 30, FRAME_KEY_PRIORITY}}, 30, 0, 0, "5 30"},
        {"the modal frame itself", 0, {{4, 30, 0}}, 30, 0, 0, "4 30"},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The order of creation is the drawing order, so frame 3 counts as drawn later than frame
        // 2.
        FrameId edit = Make(1), win = Make(2), other = Make(3);
        FrameId ids[6] = {0, edit, win, other, 0, 0};
        // The dialog is made just for rows that name frame 4 or 5. While it is open, registrations
        // of the frames outside it are skipped, which would spoil the other rows.
        bool modal = false;
        for (const Registration &r : c.registrations)
            modal |= r.code >= 4;
        modal |= c.focus >= 4;
        if (modal) {
            ids[4] = Make(4, 0, FRAME_STYLE_MODAL);
            ids[5] = Make(5, ids[4]);
        }
        if (c.setup)
            c.setup(edit, win, other);
        // Set after the dialog was made, since opening a modal frame takes the focus away.
        if (c.focus)
            FrameSetFocus(ids[c.focus]);
        // Registered in the order listed, which lets two rows show that the order of registration
        // does not decide a tie.
        for (const Registration &r : c.registrations)
            FrameRegisterKey(ids[r.code], r.key, r.flags);
        if (c.remapTo) {
            u32 table[KEYS];
            // The whole table is read first because setting it replaces every entry. Just one key
            // changes then.
            FrameGetKeyRemapTable(KEYS, table);
            table[c.key] = c.remapTo;
            FrameSetKeyRemapTable(KEYS, table);
        }
        // Drops the line the focus change has logged, so that the key lines stand alone.
        s_log.clear();
        Down(c.key, c.modifiers);
        Up(c.key);
        std::string r = c.receiver;
        if (r.empty()) {
            EXPECT_EQ(Take(), Lines{});
        } else {
            // "3 50" is taken apart and must give "3 down 50" and "3 up 50". The key-up was raised
            // with the physical key, so this also shows that it is reported with the key the frame
            // got on the way down.
            std::string who = r.substr(0, r.find(' ')), key = r.substr(r.find(' ') + 1);
            EXPECT_EQ(Take(), (Lines{who + " down " + key, who + " up " + key}));
        }
        u32 identity[KEYS];
        for (u32 i = 0; i < KEYS; ++i)
            identity[i] = i;
        // The table is not tied to the frames, so it would carry over into the next row if it were
        // not set back.
        FrameSetKeyRemapTable(KEYS, identity);
        if (modal)
            FrameDestroy(ids[4]);
        FrameDestroy(other);
        FrameDestroy(win);
        FrameDestroy(edit);
        // The next row must start without a focus, and this shows that destroying the frames
        // leaves none behind.
        EXPECT_EQ(FrameGetFocus(), 0u);
    }
}

TEST_F(FrameKeyTest, LayerMakesAWindowDrawnLater) {
    FrameId win = Make(2), other = Make(3);
    FrameRegisterKey(win, 30, 0);
    FrameRegisterKey(other, 30, 0);
    // Frame 3 was created later and would win this tie. The layer moves frame 2 above it.
    FrameSetLayer(win, 1);
    Down(30);
    Up(30);
    EXPECT_EQ(Take(), (Lines{"2 down 30", "2 up 30"}));
    FrameDestroy(other);
    FrameDestroy(win);
}

// --- Registrations ------------------------------------------------------------------------

TEST_F(FrameKeyTest, RegistrationsReplaceAndUnregisterByFlags) {
    FrameId win = Make(2);
    // Registering the same flags twice leaves one node: one unregister ends it.
    FrameRegisterKey(win, 30, FRAME_KEY_CTRL);
    FrameRegisterKey(win, 30, FRAME_KEY_CTRL);
    FrameRegisterKey(win, 30, 0);
    // Ends the Ctrl registration and leaves the plain one. Of the two presses below, the one with
    // Ctrl reaches nothing and the plain one is logged. If the double registration had left a
    // second node, the Ctrl press would be logged too.
    FrameUnregisterKey(win, 30, FRAME_KEY_CTRL);
    Down(30, EVENT_MODIFIER_CTRL);
    Up(30);
    Down(30);
    Up(30);
    EXPECT_EQ(Take(), (Lines{"2 down 30", "2 up 30"}));

    // Any-modifiers replaces the frame's other registrations of the key and
    // blocks new ones; removing it leaves none.
    FrameRegisterKey(win, 30, FRAME_KEY_ANY_MODS);
    FrameRegisterKey(win, 30, FRAME_KEY_SHIFT);
    // Both earlier kinds have to be gone now. A plain registration that survived would log the
    // first press below, and a Shift one that had been stored would log the second.
    FrameUnregisterKey(win, 30, FRAME_KEY_ANY_MODS);
    Down(30);
    Up(30);
    Down(30, EVENT_MODIFIER_SHIFT);
    Up(30);
    EXPECT_EQ(Take(), Lines{});

    // Unregistering everything takes the all-character registration too.
    FrameRegisterKey(win, 31, 0);
    FrameRegisterChars(win, 0);
    // The press and the character below test the two kinds of registration separately, as either
    // one could be left behind.
    FrameUnregisterAllKeys(win);
    Down(31);
    Char('a');
    Up(31);
    EXPECT_EQ(Take(), Lines{});
    FrameDestroy(win);
}

// A frame destroyed while it holds a key and its registrations: the key-up
// reaches nothing, later keys reach nothing.
TEST_F(FrameKeyTest, DestroyedFrameLetsGoOfKeysAndRegistrations) {
    FrameId win = Make(2);
    FrameRegisterKey(win, 30, 0);
    FrameRegisterChars(win, 0);
    Down(30);
    // The frame still holds key 30 here. No key-up line is expected, so the destroyed frame is not
    // told that the key was let go.
    FrameDestroy(win);
    Up(30);
    Down(30);
    Char('a');
    Up(30);
    EXPECT_EQ(Take(), Lines{"2 down 30"});
}

// --- Repeats and held keys -------------------------------------------------------------------

struct RepeatCase {
    const char *what;
    bool focus;    // frame 2 has the focus
    u32 flags;     // its registration of key 30, or none when ~0
    Lines expected;
};

TEST_F(FrameKeyTest, RepeatsReachTheFocusOrRepeatRegistrationsOnly) {
    // The value ~0 stands for no registration, because 0 is itself a valid set of flags.
    const std::vector<RepeatCase> cases = {
        {"focus frame", true, ~0u, {"2 down 30", "2 down 30 repeat", "2 down 30 repeat", "2 up 30"}},
        {"plain registration", false, 0, {"2 down 30", "2 up 30"}},
        {"repeat registration", false, FRAME_KEY_REPEATS,
         {"2 down 30", "2 down 30 repeat", "2 down 30 repeat", "2 up 30"}},
    };
    for (const RepeatCase &c : cases) {
        SCOPED_TRACE(c.what);
        FrameId win = Make(2);
        if (c.focus)
            FrameSetFocus(win);
        if (c.flags != ~0u)
            FrameRegisterKey(win, 30, c.flags);
        s_log.clear();
        // Two repeats are raised around a second key-down. The frame that takes repeats logs one
        // down, two repeats and one up, so the ignored key-down neither counts as a press nor ends
        // the hold.
        Down(30);
        Down(30, 0, EVENT_REPEAT);
        Down(30); // a second key-down without a key-up is ignored
        Down(30, 0, EVENT_REPEAT);
        Up(30);
        Up(30); // no key is down: nothing
        EXPECT_EQ(Take(), c.expected);
        FrameDestroy(win);
    }
}

// The key-up goes to the frame that got the key-down, with the key it got,
// even when the focus moved meanwhile.
TEST_F(FrameKeyTest, KeyUpFollowsTheKeyDown) {
    FrameId edit = Make(1), win = Make(2);
    u32 table[KEYS];
    FrameGetKeyRemapTable(KEYS, table);
    table[30] = 50;
    FrameSetKeyRemapTable(KEYS, table);
    // Bound to 50, not to the 30 that is pressed. With no focus yet, the press of 30 reaches this
    // registration as key 50.
    FrameRegisterKey(win, 50, 0);
    Down(30);
    FrameSetFocus(edit);
    Down(31);
    // Focus is on frame 1 by now, yet the line is "2 up 50": the receiver and the key are kept
    // from the key-down and not worked out again.
    Up(30);
    Up(31);
    EXPECT_EQ(Take(), (Lines{"2 down 50", "1 focus 1", "1 down 31", "2 up 50", "1 up 31"}));
    FrameDestroy(win);
    FrameDestroy(edit);
}

// Disabling the focus frame keeps its focus but lets go of its held keys;
// the later key-up reaches nothing. Hiding a parent of the focus drops it.
TEST_F(FrameKeyTest, DisableReleasesKeysAndHidingDropsTheFocus) {
    FrameId panel = Make(6);
    FrameId edit = Make(1, panel);
    FrameSetFocus(edit);
    Down(30);
    // The line "1 up 30" comes from this call. The Up below finds no holder any more, which is why
    // the expected lines have just one key-up.
    FrameEnable(edit, 0);
    Up(30);
    EXPECT_EQ(FrameGetFocus(), edit);
    FrameEnable(edit, 1);
    // Hides the parent, not the focus frame itself, so the test covers a focus lost through a
    // parent. The frame is told with "1 focus 0".
    FrameShow(panel, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_FALSE(FrameHasFocus(edit));
    EXPECT_EQ(Take(), (Lines{"1 focus 1", "1 down 30", "1 up 30", "1 focus 0"}));
    // Takes the edit frame with it, as that is its child.
    FrameDestroy(panel);
}

// --- Characters ----------------------------------------------------------------------------

TEST_F(FrameKeyTest, CharactersGoToRegistrationsOrAFocusHoldingAKey) {
    FrameId edit = Make(1), win = Make(2);
    FrameSetFocus(edit);
    s_log.clear();
    // The focus gets characters only while it holds a key that is down.
    Char('a');
    // From here frame 1 holds key 30, so b and c arrive while a, sent before, and d, sent after
    // the key-up, do not.
    Down(30);
    Char('b');
    Char('c', EVENT_REPEAT);
    Up(30);
    Char('d');
    // Posted characters need no held key.
    Char('e', 0, EVENT_CHAR_POSTED);
    EXPECT_EQ(Take(), (Lines{"1 down 30", "1 char b", "1 char c repeat", "1 up 30", "1 char e"}));

    // Focus given while the key is down: that key's characters stay away.
    FrameSetFocus(0);
    // No frame has the focus or a registration, so nobody gets this key-down. Frame 1 then becomes
    // the focus without holding key 31, and neither the character nor the key-up reaches it.
    Down(31);
    FrameSetFocus(edit);
    Char('f');
    Up(31);
    EXPECT_EQ(Take(), (Lines{"1 focus 0", "1 focus 1"}));

    // An all-character registration comes first and uses a repeat up even
    // when it does not take repeats.
    FrameRegisterChars(win, 0);
    // The key goes to the focus and the characters to the registration, so the two need not reach
    // the same frame. The repeated h is missing from both: frame 2 does not take repeats, and
    // frame 1 does not get it in its place although it holds the key.
    Down(30);
    Char('g');
    Char('h', EVENT_REPEAT);
    // Registering again replaces the flags, so from here the repeated i arrives.
    FrameRegisterChars(win, FRAME_KEY_REPEATS);
    Char('i', EVENT_REPEAT);
    Up(30);
    FrameUnregisterChars(win);
    Down(30);
    // With the registration gone, characters go back to the focus, which holds key 30 again.
    Char('j');
    Up(30);
    EXPECT_EQ(Take(), (Lines{"1 down 30", "2 char g", "2 char i repeat", "1 up 30", "1 down 30", "1 char j",
                             "1 up 30"}));
    FrameDestroy(win);
    FrameDestroy(edit);
}

// --- Focus -----------------------------------------------------------------------------------

TEST_F(FrameKeyTest, SetFocusEdgeCases) {
    FrameId a = Make(1), b = Make(2), hidden = Make(3, 0, FRAME_STYLE_HIDDEN);
    // Answers the gain of focus with ten times the control code. FrameSetFocus returns this
    // answer, which is how frame 1 gives 10 below.
    s_react = [&](FrameId id, u32 msgId, void *msg, bool *answered) {
        if (msgId == FRAME_MSG_FOCUS && FrameMsgValue(msg) == 1) {
            *answered = true;
            return (int)FrameGetControlCode(id) * 10;
        }
        return 0;
    };
    EXPECT_EQ(FrameSetFocus(a), 10);
    EXPECT_TRUE(FrameHasFocus(a));
    EXPECT_EQ(FrameSetFocus(a), 0); // already there
    // A hidden frame is refused with 0, and the old focus is neither told nor changed.
    EXPECT_EQ(FrameSetFocus(hidden), 0);
    EXPECT_EQ(FrameGetFocus(), a);
    EXPECT_EQ(Take(), Lines{"1 focus 1"});

    // A handler of the old focus moves the focus elsewhere: its choice stands.
    FrameId c = Make(4);
    // Runs inside the outer FrameSetFocus(b), while frame 1 is being told of its loss. The nested
    // call completes first, so the outer one has to notice the new focus and leave it alone. Frame
    // 2 gets no focus line at all.
    s_react = [&](FrameId id, u32 msgId, void *msg, bool *) {
        if (msgId == FRAME_MSG_FOCUS && FrameMsgValue(msg) == 0 && id == a)
            FrameSetFocus(c);
        return 0;
    };
    EXPECT_EQ(FrameSetFocus(b), 0);
    EXPECT_EQ(FrameGetFocus(), c);
    EXPECT_FALSE(FrameHasFocus(b));
    EXPECT_EQ(Take(), (Lines{"1 focus 0", "4 focus 1"}));

    // The new frame destroyed by the old one's handler: nothing has the focus.
    s_react = [&](FrameId id, u32 msgId, void *msg, bool *) {
        if (msgId == FRAME_MSG_FOCUS && FrameMsgValue(msg) == 0 && id == c)
            FrameDestroy(b);
        return 0;
    };
    EXPECT_EQ(FrameSetFocus(b), 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    // Removed before the focus moves on, because the reaction would destroy frame 2 again if frame
    // 4 lost the focus once more.
    s_react = nullptr;
    FrameSetFocus(a);
    FrameDestroy(a);
    EXPECT_EQ(FrameGetFocus(), 0u);
    // There is no "1 focus 0" at the end: a focus frame that is destroyed is not told of the loss.
    EXPECT_EQ(Take(), (Lines{"4 focus 0", "1 focus 1"}));
    FrameDestroy(c);
    FrameDestroy(hidden);
}

TEST_F(FrameKeyTest, ModalStackTakesAndRestoresTheFocus) {
    FrameId edit = Make(1);
    FrameSetFocus(edit);
    // Opening the modal frame stores the present focus and clears it, which logs "1 focus 0". The
    // dialog gets no focus by itself.
    FrameId dialog = Make(4, 0, FRAME_STYLE_MODAL);
    FrameId field = Make(5, dialog);
    EXPECT_EQ(FrameGetFocus(), 0u);
    FrameSetFocus(field);
    // A second modal level over the first, then gone: the field again.
    FrameId confirm = Make(7, 0, FRAME_STYLE_MODAL);
    EXPECT_EQ(FrameGetFocus(), 0u);
    // The closing level gives the focus back to what it found when it opened, the field of the
    // first dialog and not the edit frame.
    FrameDestroy(confirm);
    EXPECT_EQ(FrameGetFocus(), field);
    FrameDestroy(dialog);
    EXPECT_EQ(FrameGetFocus(), edit);
    // Read in pairs: the edit frame gains and loses, the field gains, loses it to the second level
    // and gets it back, and the edit frame has it at last. The field logs no loss when it is
    // destroyed with its dialog.
    EXPECT_EQ(Take(), (Lines{"1 focus 1", "1 focus 0", "5 focus 1", "5 focus 0", "5 focus 1", "1 focus 1"}));

    // The saved frame destroyed meanwhile: nothing gets the focus back.
    dialog = Make(4, 0, FRAME_STYLE_MODAL);
    // The dialog has stored this frame as the one to give the focus back to. Once destroyed, it
    // must be dropped from there too, or closing the dialog would use a dead frame.
    FrameDestroy(edit);
    FrameDestroy(dialog);
    EXPECT_EQ(FrameGetFocus(), 0u);

    // Levels going out of order each give back their own saved focus.
    FrameId a = Make(1);
    FrameSetFocus(a);
    FrameId lower = Make(4, 0, FRAME_STYLE_MODAL);
    FrameId lowerField = Make(5, lower);
    FrameSetFocus(lowerField);
    // Now each level has its own saved frame: the lower one has frame 1, the upper one the field
    // inside the lower dialog.
    FrameId upper = Make(7, 0, FRAME_STYLE_MODAL);
    // The lower level gives back its own saved focus; the upper one's went
    // with the lower dialog's field, so it leaves none.
    FrameDestroy(lower);
    EXPECT_EQ(FrameGetFocus(), a);
    FrameDestroy(upper);
    EXPECT_EQ(FrameGetFocus(), 0u);
    FrameDestroy(a);
}

// --- Escape ---------------------------------------------------------------------------------

// Escape closes an open menu, then ends a drag, before a frame sees it; with
// neither it reaches the focus like any key.
TEST_F(FrameKeyTest, EscapeGoesToTheMouseFirst) {
    FrameId edit = Make(1);
    FrameSetFocus(edit);
    // An ephemeral frame is what Escape closes first. It is open before the drag starts, so each
    // key press below has a single thing to end.
    FrameId menu = Make(2, 0, FRAME_STYLE_EPHEMERAL);
    s_log.clear();
    Down(FRAME_KEY_ESCAPE);
    // The key-down was used up by the menu and reached no frame, so the key-up has no receiver and
    // logs nothing.
    Up(FRAME_KEY_ESCAPE);
    EXPECT_FALSE(FrameIdIsValid(menu));
    FrameDragStart(edit, 0, 0, 5, nullptr, 0);
    ASSERT_TRUE(FrameIsDragging());
    Down(FRAME_KEY_ESCAPE);
    Up(FRAME_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsDragging());
    // Covers both presses, the one for the menu and the one for the drag. The focus frame has seen
    // neither of them.
    EXPECT_EQ(Take(), Lines{});
    Down(FRAME_KEY_ESCAPE);
    Up(FRAME_KEY_ESCAPE);
    // Escape is key 9, and with no menu and no drag it is routed like the others.
    EXPECT_EQ(Take(), (Lines{"1 down 9", "1 up 9"}));
    FrameDestroy(edit);
}

// The extra mouse buttons come through the mouse part as keys 110 and 111.
TEST_F(FrameKeyTest, ExtraMouseButtonsArriveAsKeys) {
    FrameId win = Make(2);
    FrameRegisterKey(win, FRAME_KEY_MOUSE_BUTTON3, 0);
    s_log.clear();
    // Raised as a mouse event for button 3, not as a key event. It comes out as key 110 and passes
    // the same registrations as the keyboard. The registration asks for no modifier.
    EventMouse press = {3, 0, 0.5f, 0.5f, 0x8, 0};
    IEventContextDispatch(m_context, EVENT_MOUSE_DOWN, sizeof(press), &press, false, true);
    EventMouse release = {3, 0, 0.5f, 0.5f, 0, 0};
    IEventContextDispatch(m_context, EVENT_MOUSE_UP, sizeof(release), &release, false, true);
    EXPECT_EQ(Take(), (Lines{"2 down 110", "2 up 110"}));
    FrameDestroy(win);
}

// --- Remap table ---------------------------------------------------------------------------------

TEST_F(FrameKeyTest, RemapTableEnumeratesBoundKeysAndTellsSubscribers) {
    FrameId win = Make(2);
    // The change is sent to subscribers, so without this call the expected line would be missing.
    FrameSubscribe(win, FRAME_MSG_KEY_BINDINGS_CHANGED);
    u32 table[KEYS];
    FrameGetKeyRemapTable(KEYS, table);
    // A fresh table maps each key to itself. The enumeration below relies on it, as key 50 is
    // found through its untouched entry.
    for (u32 i = 0; i < KEYS; ++i)
        ASSERT_EQ(table[i], i);
    table[3] = 50;
    table[116] = 50;
    // Now 3, 50 and 116 all lead to 50. Two entries changed, but the subscriber is told once per
    // call.
    FrameSetKeyRemapTable(KEYS, table);
    EXPECT_EQ(Take(), Lines{"2 bindings"});

    std::vector<u32> found;
    u32 index = 0, osKey = 0;
    // The index is the cursor between calls and starts at 0. Each call goes on behind the last key
    // found, and when none is left it returns false with the index at KEYS.
    while (FrameEnumOsKey(50, &index, &osKey))
        found.push_back(osKey);
    EXPECT_EQ(found, (std::vector<u32>{3, 50, 116}));
    EXPECT_EQ(index, KEYS);
    index = 0;
    // Key 3 now leads to 50 and no other key leads to 3, so not even key 3 itself is found.
    EXPECT_FALSE(FrameEnumOsKey(3, &index, &osKey));

    // The count must match exactly, so one below and one above are both refused. The calls run in
    // a child process and leave this table as it is.
    EXPECT_DEATH(FrameSetKeyRemapTable(KEYS - 1, table), "count == arrsize");
    EXPECT_DEATH(FrameGetKeyRemapTable(KEYS + 1, table), "count == arrsize");
    EXPECT_DEATH(FrameEnumOsKey(50, nullptr, &osKey), "enumIndex");
    FrameDestroy(win);
}

// --- Input methods --------------------------------------------------------------------------------

TEST_F(FrameKeyTest, InputMethodEventsReachTheEligibleFocus) {
    FrameId edit = Make(1), win = Make(2);
    FrameSubscribe(win, FRAME_MSG_INPUT_LANGUAGE_CHANGED);
    FrameSetFocus(edit);
    s_log.clear();

    // The fields are origin, status and kind, so the line for the focus reads "language 1 4".
    EventImeStatus status = {1, 1, 4};
    Raise(EVENT_INPUT_LANGUAGE, &status, sizeof(status));
    // The focus hears of both events, the subscriber just of the first, where the kind goes from 0
    // to 4.
    Raise(EVENT_INPUT_LANGUAGE, &status, sizeof(status)); // the same kind: no change broadcast
    EXPECT_EQ(FrameGetImeKind(), 4u);

    u8 list[40] = {};
    Raise(EVENT_IME_CANDIDATE_OPEN, list, sizeof(list));
    Raise(EVENT_IME_CANDIDATE_CHANGE, list, sizeof(list));
    Raise(EVENT_IME_CANDIDATE_CLOSE, nullptr, 0);
    // The second word decides here: with 1 the event arrives as a composition, message 27, and
    // with 0 it arrives as the end of one, message 26.
    u32 composition[5] = {0, 1, 0, 4, 0};
    Raise(EVENT_IME_COMPOSITION, composition, sizeof(composition));
    composition[1] = 0; // an empty composition ends it
    Raise(EVENT_IME_COMPOSITION, composition, sizeof(composition));
    // Gives message 26 once more, so the frame sees the same message for an empty composition and
    // for an explicit end.
    Raise(EVENT_IME_COMPOSITION_END, nullptr, 0);
    u32 state[3] = {1, 2, 3};
    Raise(EVENT_IME_STATE, state, sizeof(state));
    EXPECT_EQ(Take(), (Lines{"1 language 1 4", "2 language changed 0 4", "1 language 1 4", "1 ime 22", "1 ime 24",
                             "1 ime 23", "1 ime 27", "1 ime 26", "1 ime 26", "1 ime 28"}));

    // A disabled focus hears none of it; the kind is still noted.
    FrameEnable(edit, 0);
    // The kind goes from 4 to 1 with the focus frame disabled. The subscriber still gets the
    // change, so noting the kind does not depend on an eligible focus.
    status.kind = 1;
    Raise(EVENT_INPUT_LANGUAGE, &status, sizeof(status));
    Raise(EVENT_IME_STATE, state, sizeof(state));
    EXPECT_EQ(Take(), Lines{"2 language changed 4 1"});
    FrameEnable(edit, 1);
    FrameDestroy(win);
    FrameDestroy(edit);
}

// The reading event's text and clauses are checked against its size before
// a frame sees pointers into it.
TEST_F(FrameKeyTest, ReadingEventIsCheckedAgainstItsSize) {
    FrameId edit = Make(1);
    FrameSetFocus(edit);
    const FrameMsgImeReading *seen = nullptr;
    std::u16string seenText;
    s_react = [&](FrameId, u32 msgId, void *msg, bool *) {
        if (msgId == FRAME_MSG_IME_READING) {
            seen = (const FrameMsgImeReading *)msg;
            // Copied inside the reaction, because the message's pointers lead into the event's
            // data. The count is in characters, half of the bytes given in the event.
            seenText.assign(seen->text, seen->chars);
            EXPECT_EQ(seen->clauseCount, 1u);
            EXPECT_NE(seen->clauses, nullptr);
            if (seen->clauses) {
                EXPECT_EQ(((const u32 *)seen->clauses)[2], 9u);
            }
        }
        return 0;
    };
    // Lays the text and the clauses directly behind the header, as the event expects them. The
    // text has 4 characters in 8 bytes and the single clause 3 words in 12 bytes, so the header's
    // byte count is 20.
    struct {
        EventImeReading head;
        char16_t text[4];
        u32 clause[3];
    } ev = {};
    ev.head.header[0] = 2;
    // The sixth header word is the number of clauses. It is read back as clauseCount, and the rows
    // below change it.
    ev.head.header[5] = 1;
    ev.head.textBytes = sizeof(ev.text);
    ev.head.extraBytes = sizeof(ev.clause);
    ev.head.bytes = ev.head.textBytes + ev.head.extraBytes;
    ev.text[0] = u'k';
    ev.text[1] = u'a';
    ev.text[2] = u'n';
    ev.text[3] = u'a';
    // The third word of the clause. Finding 9 there shows that the pointer starts right behind the
    // text.
    ev.clause[2] = 9;
    Raise(EVENT_IME_READING, &ev, sizeof(ev));
    EXPECT_EQ(seenText, u"kana");

    struct Bad {
        const char *what;
        u32 textBytes;
        u32 clauses;
        u32 bytes;
    };
    // Each row breaks one rule. The huge text size is even, so it has to be caught by the size of
    // the event. Two clauses need 24 bytes where 12 follow the text. The odd size comes without
    // clauses, so nothing else is wrong with it. The last event is one byte too short for the
    // header.
    const Bad bad[] = {
        {"text past the end", 0x7FFFFFFE, 1, sizeof(ev)},
        {"clauses past the end", 8, 2, sizeof(ev)},
        {"odd text bytes", 7, 0, sizeof(ev)},
        {"shorter than the header", 8, 1, sizeof(EventImeReading) - 1},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        ev.head.textBytes = b.textBytes;
        ev.head.header[5] = b.clauses;
        s_log.clear();
        // The size passed is the row's own, which may be less than the struct really has. The
        // handler has to go by this value.
        Raise(EVENT_IME_READING, &ev, b.bytes);
        EXPECT_EQ(Take(), Lines{});
    }
    FrameDestroy(edit);
}

TEST_F(FrameKeyTest, SimplifiedChineseThroughWindowMessagesSetsTheDialogMode) {
    struct Case {
        u32 origin;
        u32 kind;
        u32 dialogBefore;
        u32 dialogAfter;
        u32 antialiasAfter;
    };
    // Just origin 0 with kind 3 switches the dialog mode on, and the antialias metric then drops
    // from 4 to 0. In the last row the mode is on already, so nothing is switched and the 4 stays.
    const Case cases[] = {
        {0, 3, 0, 1, 0},
        {1, 3, 0, 0, 4},
        {0, 2, 0, 0, 4},
        {0, 3, 1, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin << " " << c.kind << " " << c.dialogBefore);
        GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE, c.dialogBefore);
        // Both metrics are set anew for each row, since the device keeps them from the row before.
        // The 4 makes a reset to 0 visible.
        GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, 4);
        EventImeStatus status = {c.origin, 1, c.kind};
        Raise(EVENT_INPUT_LANGUAGE, &status, sizeof(status));
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE), c.dialogAfter);
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS), c.antialiasAfter);
    }
}

// Short payloads handed to the handlers are dropped, not read.
TEST_F(FrameKeyTest, ShortPayloadsAreDropped) {
    FrameId edit = Make(1);
    FrameSetFocus(edit);
    // With the focus and an all-character registration, the frame could receive each of these
    // events. An empty log then comes from the size check and not from a missing receiver.
    FrameRegisterChars(edit, 0);
    s_log.clear();
    // The handlers are called directly, so nothing between the event and the handler can drop it
    // first. The candidate close and composition end events are left out, as they are raised
    // without a payload.
    const struct {
        u32 id;
        EventHandler handler;
    } handlers[] = {
        {EVENT_KEY_DOWN, FrameOnKeyDown},
        {EVENT_KEY_UP, FrameOnKeyUp},
        {EVENT_CHAR, FrameOnChar},
        {EVENT_CHAR_POSTED, FrameOnCharPosted},
        {EVENT_INPUT_LANGUAGE, FrameOnInputLanguage},
        {EVENT_IME_CANDIDATE_OPEN, FrameOnImeEvent},
        {EVENT_IME_COMPOSITION, FrameOnImeEvent},
        {EVENT_IME_STATE, FrameOnImeEvent},
        {EVENT_IME_READING, FrameOnImeEvent},
    };
    u32 word = 30;
    int stop = 0;
    for (const auto &h : handlers) {
        // States the true size of one u32. The handlers must compare it with what they need before
        // they read beyond that word.
        EventHdr hdr = {0, h.id, sizeof(word), &stop, nullptr};
        h.handler(&hdr, &word);
    }
    EXPECT_EQ(Take(), Lines{});
    FrameDestroy(edit);
}

} // namespace

} // namespace framekey_test
