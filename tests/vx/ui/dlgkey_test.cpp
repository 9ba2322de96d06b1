// The key-bindings page: binding a captured key to the selected action moves
// it there, removing a binding makes the key act as itself, defaults and undo
// restore whole tables, and every edit reaches the preferences and the frame
// system's remap table at once. The capture field takes keys through the
// frame system's own key routing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/event/event.h"
#include "engine/frame/framekey.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/const/const.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/dialog/dlgkey.h"

namespace {

using ui_skin::UiSkinFixture;

std::u16string Words(const char16_t *coded) {
    return std::u16string(coded, TextCodedLength(coded));
}

// A frame that holds a plain registration for an action key, as a window
// reacting to that action would.
std::vector<u32> g_globalKeys;
int GlobalProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == FRAME_MSG_KEY_DOWN)
        g_globalKeys.push_back(((const FrameMsgKey *)msg)->key);
    return 0;
}

class DlgKey : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        if (HasFatalFailure())
            return;
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        g_globalKeys.clear();
        m_page = Create(0, 0, DlgKeyProc, nullptr, {0, 0, 460, 340}, 3);
        Settle();
    }
    void TearDown() override {
        Enter();
        if (FrameIsValid(m_page))
            FrameDestroy(m_page);
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }

    FrameId Child(i32 code) const { return FrameGetChild(m_page, code); }
    FrameId Actions() const { return CtlViewGetPage(Child(DLGKEY_CHILD_ACTIONS)); }
    bool Enabled(i32 code) const { return FrameIsEnabled(Child(code)); }

    void SelectAction(u32 action) {
        CtlFrameListSelect(Actions(), (i32)action);
        i32 selected = 0;
        ASSERT_TRUE(CtlFrameListGetSelection(Actions(), &selected));
        ASSERT_EQ((u32)selected, action);
    }
    void Click(i32 code) {
        ASSERT_TRUE(Enabled(code)) << "button " << code;
        FrameSendMessage(Child(code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // A key pressed and released through the frame system's routing.
    static void Press(u32 key) {
        EventKey ev = {key, 0, 0};
        int stop = 0;
        EventHdr hdr = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&hdr, &ev);
        hdr.id = EVENT_KEY_UP;
        FrameOnKeyUp(&hdr, &ev);
    }
    // Captures a key in the focused field and lets its name arrive.
    void CaptureKey(u32 key, const char16_t *name) {
        FrameSetFocus(Child(DLGKEY_CHILD_CAPTURE));
        Press(key);
        Arrive(Child(DLGKEY_CHILD_CAPTURE), DLGKEY_KEY_NAME_TAG, name);
    }
    std::u16string FieldText() const {
        char16_t text[64] = {};
        CtlEditGetText(Child(DLGKEY_CHILD_CAPTURE), 64, text);
        return text;
    }
    // The coded text of "what the captured key does now".
    std::u16string KeyUse() const {
        CArray<char16_t> coded;
        FrameSendMessage(Child(DLGKEY_CHILD_CAPTURED_USE), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.m_data) : u"";
    }
    static std::u16string UseOf(const char16_t *what) {
        return Words(TextEncodeIdParams(DLGKEY_TEXT_KEY_DOES, TEXT_PARAM_CODED1, what, 0));
    }
    // The keys the key list shows, in order.
    std::vector<u32> ListedKeys() const {
        const FrameId list = Child(DLGKEY_CHILD_KEYS);
        u32 rows = 0;
        FrameSendMessage(list, CTL_LIST_MSG_GET_ROW_COUNT, nullptr, &rows);
        std::vector<u32> keys;
        for (u32 row = 0; row < rows; ++row) {
            CtlListItem item = {};
            item.fieldMask = CtlListItem::FIELD_VALUE;
            item.index = row;
            FrameSendMessage(list, CTL_LIST_MSG_GET_FIELD, &item, nullptr);
            keys.push_back(item.value);
        }
        return keys;
    }
    void SelectKeyRow(u32 row) {
        const FrameId list = Child(DLGKEY_CHILD_KEYS);
        FrameSendMessage(list, CTL_LIST_MSG_SET_SELECTION, (void *)(unsigned_ptr)row, nullptr);
        FrameNotifyParent(list, CTL_LIST_NOTIFY_SELECT, row, 0);
    }
    static u32 Remapped(u32 key) {
        u32 remap[CONST_ENGINE_KEYS];
        FrameGetKeyRemapTable(CONST_ENGINE_KEYS, remap);
        return remap[key];
    }

    FrameId m_page = 0;
};

TEST_F(DlgKey, OpensOnTheFirstActionWithItsKeys) {
    i32 selected = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(Actions(), &selected));
    EXPECT_EQ(selected, (i32)CONST_KEY_FIRST);
    // One row per action key.
    u32 rows = 0;
    for (FrameId item = FrameGetRelative(Actions(), FRAME_RELATION_FIRST_CHILD, 0); item;
         item = FrameGetRelative(Actions(), FRAME_RELATION_NEXT_SIBLING, item))
        ++rows;
    EXPECT_EQ(rows, CONST_KEY_TERM - CONST_KEY_FIRST);
    EXPECT_EQ(ListedKeys(), (std::vector<u32>{21})); // Space
    EXPECT_EQ(KeyUse(), Words(TextEncodeId(DLGKEY_TEXT_NONE)));
    for (i32 code : {DLGKEY_CHILD_ASSIGN, DLGKEY_CHILD_REMOVE, DLGKEY_CHILD_DEFAULTS, DLGKEY_CHILD_UNDO})
        EXPECT_FALSE(Enabled(code)) << code;
    // Movement shares its action between the letter and the arrow.
    SelectAction(173);
    EXPECT_EQ(ListedKeys(), (std::vector<u32>{31, 'W'}));
}

// Binding a key that carries another action moves it: the old action loses it.
TEST_F(DlgKey, AssigningAKeyMovesItToTheSelectedAction) {
    SelectAction(0x8d); // options, on F11
    CaptureKey('G', u"G");
    EXPECT_EQ(FieldText(), u"G");
    EXPECT_EQ(KeyUse(), UseOf(ConstKeyGetName(186)));
    Click(DLGKEY_CHILD_ASSIGN);
    EXPECT_EQ(PrefGetKeys()[u32('G')], 0x8du);
    EXPECT_EQ(Remapped('G'), 0x8du);
    EXPECT_EQ(ListedKeys(), (std::vector<u32>{42, 'G'}));
    EXPECT_EQ(FieldText(), u"");
    EXPECT_EQ(KeyUse(), Words(TextEncodeId(DLGKEY_TEXT_NONE)));
    EXPECT_FALSE(Enabled(DLGKEY_CHILD_ASSIGN));
    EXPECT_TRUE(Enabled(DLGKEY_CHILD_UNDO));
    EXPECT_TRUE(Enabled(DLGKEY_CHILD_DEFAULTS));
    SelectAction(186);
    EXPECT_EQ(ListedKeys(), std::vector<u32>{});

    // A key that already carries the selected action cannot be assigned again;
    // the inert code is never captured.
    SelectAction(173);
    CaptureKey('W', u"W");
    EXPECT_FALSE(Enabled(DLGKEY_CHILD_ASSIGN));
    CaptureKey('A', u"A");
    EXPECT_TRUE(Enabled(DLGKEY_CHILD_ASSIGN));
    Press(CONST_KEY_UNBOUND);
    EXPECT_EQ(FieldText(), u"A");
    EXPECT_TRUE(Enabled(DLGKEY_CHILD_ASSIGN));
}

TEST_F(DlgKey, RemovingABindingMakesTheKeyActAsItself) {
    SelectAction(173);
    EXPECT_FALSE(Enabled(DLGKEY_CHILD_REMOVE));
    SelectKeyRow(1); // W
    EXPECT_TRUE(Enabled(DLGKEY_CHILD_REMOVE));
    Click(DLGKEY_CHILD_REMOVE);
    EXPECT_EQ(PrefGetKeys()[u32('W')], (u32)'W');
    EXPECT_EQ(Remapped('W'), (u32)'W');
    EXPECT_EQ(ListedKeys(), (std::vector<u32>{31}));
    CaptureKey('W', u"W");
    EXPECT_EQ(KeyUse(), UseOf(TextEncodeId(DLGKEY_TEXT_KEY_ITSELF)));
    EXPECT_TRUE(Enabled(DLGKEY_CHILD_ASSIGN));
}

// Undo returns to the table of the moment the page opened, defaults to the
// shipped table; each disables its button.
TEST_F(DlgKey, UndoAndDefaultsRestoreWholeTables) {
    u32 opened[CONST_ENGINE_KEYS];
    memcpy(opened, PrefGetKeys(), sizeof(opened));
    SelectAction(0x8d);
    CaptureKey('G', u"G");
    Click(DLGKEY_CHILD_ASSIGN);
    SelectAction(173);
    CaptureKey('Q', u"Q");
    Click(DLGKEY_CHILD_ASSIGN);
    SelectKeyRow(0);
    Click(DLGKEY_CHILD_REMOVE);
    ASSERT_NE(memcmp(PrefGetKeys(), opened, sizeof(opened)), 0);

    Click(DLGKEY_CHILD_UNDO);
    EXPECT_EQ(memcmp(PrefGetKeys(), opened, sizeof(opened)), 0);
    EXPECT_EQ(Remapped('G'), opened[u32('G')]);
    EXPECT_FALSE(Enabled(DLGKEY_CHILD_UNDO));
    EXPECT_EQ(ListedKeys(), (std::vector<u32>{31, 'W'}));

    // From a page opened on a changed table, defaults bring the shipped one.
    FrameDestroy(m_page);
    u32 changed[CONST_ENGINE_KEYS];
    memcpy(changed, opened, sizeof(changed));
    changed[u32('Z')] = 0x8d;
    PrefSetKeys(CONST_ENGINE_KEYS, changed);
    m_page = Create(0, 0, DlgKeyProc, nullptr, {0, 0, 460, 340}, 3);
    EXPECT_TRUE(Enabled(DLGKEY_CHILD_DEFAULTS));
    Click(DLGKEY_CHILD_DEFAULTS);
    EXPECT_EQ(memcmp(PrefGetKeys(), ConstKeyGetDefaultBindings(), sizeof(opened)), 0);
    EXPECT_FALSE(Enabled(DLGKEY_CHILD_DEFAULTS));
    EXPECT_TRUE(Enabled(DLGKEY_CHILD_UNDO));
    // Closing the page keeps what was installed.
    FrameDestroy(m_page);
    EXPECT_EQ(Remapped('Z'), ConstKeyGetDefaultBindings()[u32('Z')]);
}

// Escape, Enter and Tab are captured only while the field is empty; pressed
// again they keep their usual meaning (Enter clicks the default button,
// assign). Backspace clears a shown key and is captured when there is none.
TEST_F(DlgKey, TheCaptureFieldTakesAnyKeyButKeepsTheEditingKeysOnceFilled) {
    const FrameId field = Child(DLGKEY_CHILD_CAPTURE);
    CaptureKey(22, u"Tab");
    EXPECT_EQ(FieldText(), u"Tab");
    EXPECT_EQ(KeyUse(), UseOf(ConstKeyGetName(149)));
    EXPECT_EQ(FrameGetFocus(), field);
    Press(20); // Enter: assigns Tab to the selected action
    EXPECT_EQ(PrefGetKeys()[22], CONST_KEY_FIRST);
    EXPECT_EQ(FieldText(), u"");
    EXPECT_EQ(KeyUse(), Words(TextEncodeId(DLGKEY_TEXT_NONE)));

    CaptureKey(9, u"Esc");
    EXPECT_EQ(KeyUse(), UseOf(ConstKeyGetName(175)));
    Press(22); // Tab: not captured while a key is shown
    EXPECT_EQ(FieldText(), u"Esc");
    EXPECT_EQ(KeyUse(), UseOf(ConstKeyGetName(175)));
    Press(9);
    EXPECT_EQ(FieldText(), u"Esc");
    EXPECT_EQ(KeyUse(), UseOf(ConstKeyGetName(175)));
    // Typed characters never reach the edit.
    FrameMsgChar ch = {u'x', 0, 0};
    IFrameSendMessage(IFrameFromId(field), FRAME_MSG_CHAR, &ch, nullptr);
    EXPECT_EQ(FieldText(), u"Esc");
    Press(18); // Backspace clears
    EXPECT_EQ(FieldText(), u"");
    EXPECT_EQ(KeyUse(), Words(TextEncodeId(DLGKEY_TEXT_NONE)));
    EXPECT_FALSE(Enabled(DLGKEY_CHILD_ASSIGN));
    CaptureKey(18, u"Backspace");
    EXPECT_EQ(FieldText(), u"Backspace");
    EXPECT_EQ(KeyUse(), UseOf(ConstKeyGetName(190)));
    // Other keys replace a shown one.
    CaptureKey('K', u"K");
    EXPECT_EQ(KeyUse(), UseOf(ConstKeyGetName(143)));
}

// F1 to F12 reach the focused field before the windows that react to their
// actions; without the focus they reach those windows again.
TEST_F(DlgKey, FunctionKeysReachTheFieldBeforeTheirGlobalActions) {
    const FrameId global = FrameCreate(0, 0, 77, GlobalProc, nullptr, nullptr);
    FrameRegisterKey(global, 129, 0); // F1's action
    Press(32);
    EXPECT_EQ(g_globalKeys, (std::vector<u32>{129}));
    CaptureKey(32, u"F1");
    EXPECT_EQ(g_globalKeys.size(), 1u);
    EXPECT_EQ(KeyUse(), UseOf(ConstKeyGetName(129)));
    FrameSetFocus(0);
    Press(32);
    EXPECT_EQ(g_globalKeys, (std::vector<u32>{129, 129}));
    FrameDestroy(global);
}

using DlgKeyDeathTest = DlgKey;

TEST_F(DlgKeyDeathTest, ASecondPageIsRefused) {
    EXPECT_DEATH(FrameCreate(0, 0, 4, DlgKeyProc, nullptr, nullptr), "s_keyInstance");
}

} // namespace
