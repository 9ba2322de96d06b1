// Golden frames of the options dialog's key-bindings page and interface
// customisation page, drawn on the software device from the asset pack's art
// with the pages' texts written into string files of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "engine/controls/ctltext.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framenc.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/const/const.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlplace.h"
#include "vx/ui/dialog/dlgcustomize.h"
#include "vx/ui/dialog/dlgkey.h"
#include "vx/ui/game/gmview.h"

namespace {

using ui_screen::H;
using ui_screen::ScreenFixture;
using ui_screen::W;

std::u16string U16(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

class OptionsGolden : public ScreenFixture {
protected:
    explicit OptionsGolden(u32 width = W, u32 height = H) : ScreenFixture(width, height) {}

    void SetUp() override {
        ScreenFixture::SetUp();
        if (HasFatalFailure())
            return;
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        WriteTexts();
    }
    void TearDown() override {
        Enter();
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }

    // The pages' texts, the names of keys and actions and the actions'
    // descriptions, by string-file block.
    static void WriteTexts() {
        std::map<u32, std::map<u32, std::u16string>> blocks;
        auto set = [&](u32 id, const std::u16string &text) { blocks[id / TEXT_STRINGS_PER_FILE][id] = text; };
        set(1, u"(none)");
        set(8, u"%str1%");
        set(DLGKEY_TEXT_ASSIGN, u"Assign");
        set(DLGKEY_TEXT_REMOVE, u"Remove");
        set(DLGKEY_TEXT_KEY_DOES, u"Now: %str1%");
        set(DLGKEY_TEXT_KEY_ITSELF, u"itself");
        set(DLGKEY_TEXT_ACTIONS, u"Actions");
        set(DLGKEY_TEXT_CAPTURE, u"Press a key:");
        set(DLGKEY_TEXT_KEYS, u"Keys for the action");
        set(DLGKEY_TEXT_HEADER, u"Key bindings");
        set(DLGKEY_TEXT_DEFAULTS, u"Defaults");
        set(DLGKEY_TEXT_UNDO, u"Undo");
        set(DLGCUSTOMIZE_TEXT_A, u"Drag a window or its corners.");
        set(DLGCUSTOMIZE_TEXT_B, u"Alt-drag: back to the start.");
        set(DLGCUSTOMIZE_TEXT_HEADING, u"Interface");
        // The game view's HUD titles that share this block.
        const std::map<u32, std::u16string> hud = {
            {731, u"Conversation"}, {732, u"Second Conversation"}, {733, u"Announcements"},
            {734, u"Carried Bundle"}, {735, u"Compass"},         {736, u"District"},
            {737, u"Effects"},      {738, u"Energy"},             {739, u"Level Progress"},
            {740, u"Health"},       {741, u"Hints"},              {742, u"Mission Progress"},
            {745, u"Skill Bar"},    {746, u"Skill Monitor"},      {747, u"Skill Warm-up"},
            {748, u"Upkeep"},       {749, u"Menu Bar"},           {750, u"Target"},
            {752, u"Weapon Sets"},  {845, u"Chat"},
        };
        for (const auto &[id, text] : hud)
            set(id, text);
        // Key names: text 1700 + key; a family's first key carries its number.
        const std::map<u32, std::u16string> keys = {
            {0, u"Alt"},   {1, u"Ctrl"},   {2, u"Shift"}, {9, u"Esc"},     {18, u"Backspace"},
            {20, u"Enter"}, {21, u"Space"}, {22, u"Tab"},  {28, u"Down"},   {29, u"Left"},
            {30, u"Right"}, {31, u"Up"},    {32, u"F%num1%"}, {95, u"Pad %num1%"}, {107, u"Mouse %num1%"},
        };
        for (u32 key = 0; key < CONST_ENGINE_KEYS; ++key)
            set(1700 + key, keys.count(key) ? keys.at(key) : U16("Key " + std::to_string(key)));
        // Action names 1900 + (action - 128) and descriptions 2100 + the same;
        // the numbered families' first texts read the number.
        const u32 families[] = {129, 150, 164, 180, 198, 229, 237, 245, 262, 270, 278, 286};
        for (u32 action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action) {
            const std::string n = std::to_string(action);
            const bool family = std::find(std::begin(families), std::end(families), action) != std::end(families);
            set(1900 + action - CONST_KEY_FIRST, U16(family ? "Group " + n + " slot %num1%" : "Action " + n));
            set(2100 + action - CONST_KEY_FIRST, U16("What action " + n + " does, in a sentence or two."));
        }
        for (const auto &[block, texts] : blocks)
            WriteStringFile(block, texts);
    }
    static bool Decoded(FrameId text) {
        CArray<char16_t> decoded;
        CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() > 1 && decoded.m_data[0];
    }
};

TEST_F(OptionsGolden, KeyBindingsPage) {
    const FrameId page = FrameCreate(0, 0, 3, DlgKeyProc, nullptr, nullptr);
    FrameSetRectEx(page, {10, 10}, {W - 20.0f, H - 20.0f}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    SettleUntil([&] {
        return Decoded(FrameGetChild(page, DLGKEY_CHILD_HEADER)) && Decoded(FrameGetChild(page, DLGKEY_CHILD_DESCRIPTION));
    });
    // The first action selected (Space carries it); W captured, which moves
    // forward now and could be assigned.
    const FrameId field = FrameGetChild(page, DLGKEY_CHILD_CAPTURE);
    FrameSetFocus(field);
    FrameMsgKey key = {'W', 0, 0};
    IFrameSendMessage(IFrameFromId(field), FRAME_MSG_KEY_DOWN, &key, nullptr);
    SettleUntil([&] { return Decoded(FrameGetChild(page, DLGKEY_CHILD_CAPTURED_USE)); });
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("options_keys", picture));
    FrameDestroy(page);
}

// The interface page over the game view on the screen its HUD is laid out
// for.
class OptionsGoldenGameView : public OptionsGolden {
protected:
    OptionsGoldenGameView() : OptionsGolden(800, 600) {}
};

TEST_F(OptionsGoldenGameView, InterfacePageWithPlacementFrames) {
    const FrameId game = FrameCreate(0, 0, 20, GmViewProc, nullptr, nullptr);
    FrameSetRectEx(game, {0, 0}, {800, 600}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    UiCustomizeQuery rows = {};
    GmViewGetHudCustomize(game, &rows);
    // The game view has been up for a while: its HUD frames' titles are there.
    SettleUntil([&] {
        for (u32 i = 0; i < rows.count; ++i) {
            const FrameId frame = FrameGetChild(game, rows.codes[i]);
            if (frame && !*FrameGetTitle(frame))
                return false;
        }
        return true;
    });
    const FrameId page = FrameCreate(0, 0, 21, DlgCustomizeProc, nullptr, nullptr);
    FrameSetRectEx(page, {220, 272}, {360, 176}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    SettleUntil([&] { return Decoded(FrameGetChild(page, DLGCUSTOMIZE_CHILD_HEADING)); });
    // The page is shown: so are the placement frames, which find their
    // windows on the next tick; the damage monitor's has the focus.
    FrameBroadcast(UI_MSG_CUSTOMIZE_SHOW, (void *)(unsigned_ptr)1, nullptr);
    Frame(16);
    FrameSetFocus(FrameGetChild(game, rows.firstPlaceCode + 3));
    Frame(16);
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("options_interface", picture));
    FrameDestroy(page);
    FrameDestroy(game);
}

} // namespace
