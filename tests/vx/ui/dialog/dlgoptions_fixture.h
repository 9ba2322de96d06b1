// The options dialog on the software device over the asset pack, with the
// preferences at their defaults and every stand-in the pages talk to reset.
// Open creates the dialog as the root frame's key command does.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltab.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framenc.h"
#include "engine/map/map.h"
#include "engine/services/postproc/postproc.h"
#include "engine/sound/sound.h"
#include "engine/sound/sndint.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avshadow.h"
#include "vx/download/dlalert.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/dialog/dlgoptions.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/uilanguage.h"
#include "vx/ui/uilanguage.h"

namespace dlg_options {

using ui_screen::H;
using ui_screen::W;

// Puts the options dialog into a known state for the tests of its pages. SetUp clears parameters
// and preferences, resets the settings the pages act on, and adds a listener frame whose messages
// Listen stores in s_heard; TearDown undoes this. Tests make the dialog with Open, find a page in
// it, and act on controls by code: Choose and Click change the control and then tell the page,
// while Notify just tells it. The remaining helpers read back what a control now shows.
class OptionsFixture : public ui_screen::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        ParamReset();
        PrefTestReset();
        // The switch must be parsed before PrefInitialize runs, or the preferences would start
        // without it.
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        ResetStandins();
        AlertTestReset();
        AlertTestSetAnswer(0);
        s_heard.clear();
        m_listener = FrameCreate(0, 0, 90, Listen, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_CUSTOMIZE_SHOW);
        FrameSubscribe(m_listener, UI_MSG_CHAT_FILTER_CHANGED);
    }
    void TearDown() override {
        if (FrameIsValid(m_listener))
            FrameDestroy(m_listener);
        ResetStandins();
        ScreenFixture::TearDown();
        AlertTestReset();
        PrefTestReset();
        ParamReset();
    }
    // Runs in SetUp and again in TearDown, so what a test changes here does not carry over to the
    // next one.
    static void ResetStandins() {
        MapDestroy();
        IMapResetPrefs();
        ManagerResetHideCounter();
        AvShadowSetQuality(2);
        PostProcShutdown();
        SoundTestReset();
        // Settings no preference gives, so that the ones applied show.
        GmCamSetFov(1);
        GmCamSetRotateSpeed(0);
        u32 reason = 0;
        UiLanguageTrySet(0, 0, &reason);
        UiLanguageTrySet(0, 1, &reason);
    }

    // The dialog as the root's key command makes it.
    static FrameId Open(u32 styles) {
        const FrameId dialog = FrameCreate(0, styles, 0, DlgOptionsProc, nullptr, u"Options");
        FrameSubclass(dialog, UiCtlDlgProc, DLG_OPTIONS_DLG_STYLE);
        FrameSetTitle(dialog, TextEncodeId(DLG_OPTIONS_TEXT_TITLE));
        FrameSetForm(0, u"UiOptions");
        return dialog;
    }
    static FrameId Pages(FrameId dialog) { return FrameGetChild(dialog, DLG_OPTIONS_CHILD_PAGES); }
    static i32 Selected(FrameId dialog) {
        // -1 is what a caller sees if the message goes unanswered, and it cannot be mistaken for
        // page 0.
        i32 selected = -1;
        FrameSendMessage(Pages(dialog), CTL_PAGE_MSG_GET_SELECTED, nullptr, &selected);
        return selected;
    }
    // A tab click: the page control selects the page and tells the dialog.
    static void ClickTab(FrameId dialog, i32 page) {
        FrameSendMessage(Pages(dialog), CTL_PAGE_MSG_SELECT, (void *)(unsigned_ptr)page, nullptr);
        FrameNotifyParent(Pages(dialog), CTL_PAGE_NOTIFY_SELECT, (unsigned_ptr)page, 0);
    }

    // What a control tells its page.
    static void Notify(FrameId page, i32 code, u32 notifyId, unsigned_ptr param1 = 0) {
        // The control's own state stays as it was; a page that reads the control back would see
        // the old value.
        FrameNotifyParent(FrameGetChild(page, code), notifyId, param1, 0);
    }
    // A drop-list choice by the player: the selection, then the notification.
    static void Choose(FrameId page, i32 code, i32 index) {
        const FrameId list = FrameGetChild(page, code);
        // Selected before the parent is told, so a page that reads the list while handling the
        // notification finds the new choice.
        CtlDropListSelect(list, index);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (unsigned_ptr)index, 0);
    }
    // A check-box click by the player.
    static void Click(FrameId page, i32 code, u32 checked) {
        const FrameId box = FrameGetChild(page, code);
        FrameSendMessage(box, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)checked, nullptr);
        FrameNotifyParent(box, checked ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED, 0, 0);
    }
    static u32 Checked(FrameId page, i32 code) {
        u32 checked = 0;
        FrameSendMessage(FrameGetChild(page, code), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked;
    }
    static i32 SliderValue(FrameId page, i32 code) {
        i32 value = -1;
        FrameSendMessage(FrameGetChild(page, code), CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
        return value;
    }
    static i32 Selection(FrameId page, i32 code) { return CtlDropListGetSelection(FrameGetChild(page, code)); }
    static u32 SelectedData(FrameId page, i32 code) {
        const FrameId list = FrameGetChild(page, code);
        const i32 index = CtlDropListGetSelection(list);
        // A negative index means nothing is selected; it is caught before the unsigned cast and
        // comes back as 0xFFFFFFFF.
        return index < 0 ? 0xFFFFFFFFu : CtlDropListGetItemData(list, (u32)index);
    }
    // Whether a text control's text arrived.
    static bool Decoded(FrameId text) {
        CArray<char16_t> decoded;
        if (text)
            CtlTextGetDecodedText(text, &decoded);
        // An empty array or a lone character counts as not arrived, and the count is tested first
        // so that m_data[0] is read with something there. A text id of 0 leaves the array empty
        // and gives false.
        return decoded.Count() > 1 && decoded.m_data[0];
    }
    static std::vector<u32> ItemData(FrameId page, i32 code) {
        const FrameId list = FrameGetChild(page, code);
        std::vector<u32> data;
        // Kept in list order, so comparing the result checks sorting as well as content.
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            data.push_back(CtlDropListGetItemData(list, i));
        return data;
    }

    // UI messages heard: {message, payload word}.
    struct Heard {
        u32 msgId;
        u32 value;
    };
    // Static because Listen is a plain frame procedure with no object to store into. It outlives a
    // test, which is why SetUp empties it.
    static inline std::vector<Heard> s_heard;
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *out) {
        // The payload is read as a u32, so a further message belongs in this condition if its
        // payload starts with one.
        if (hdr.msgId == UI_MSG_CUSTOMIZE_SHOW || hdr.msgId == UI_MSG_CHAT_FILTER_CHANGED)
            s_heard.push_back({hdr.msgId, *(const u32 *)msg});
        return FrameCallBaseProc(hdr, msg, out);
    }

    FrameId m_listener = 0;
};

} // namespace dlg_options
