// The options dialog and its general page.
#include "vx/ui/dialog/dlgoptions.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltab.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "vx/lang/lang.h"
#include "vx/net/cli/gclogin.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictldrop.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/dialog/dlgcustomize.h"
#include "vx/ui/dialog/dlgkey.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uilanguage.h"
#include "vx/ui/uilanguage.h"

namespace {

// Builds a tabbed options window and the page holding its language, filter, clock, slider and
// check box settings. CreateDialog makes the tabs from PAGES, picks the one to show and restores
// the saved position; DlgOptionsProc then handles tab changes, layout and position saving, with
// s_lastPage carrying the tab from one dialog to the next. On the general page, OnCreate loads
// controls from the preferences and OnNotify writes changes back. Its language lists stay disabled
// until every native name has been decoded, so the lists must be created before decoding is
// requested.
constexpr u32 VERSION_FONT = 16;
constexpr u32 SCROLLED_PAGE_STYLES = 0x20000;
constexpr u32 PAGE_CONTROL_STYLES = 0x20000;
constexpr u32 PLACEMENT_FROM_SAVED = 18; // left and top anchors
constexpr u32 NOTIFY_PAGE_SELECT = CTL_PAGE_NOTIFY_SELECT;

// For a scrolled page, proc runs inside a frame list within a scroll view; otherwise proc is the
// page frame itself. CreateDialog and DlgOptionsGetPage both depend on this distinction.
struct PageRow {
    u32 tabText;
    FrameProc proc;
    bool scrolled;
};
// The index in this table is the page code used for adding, selecting, disabling and looking up
// tabs, so reordering rows changes what a remembered page number means.
const PageRow PAGES[DLG_OPTIONS_PAGES] = {
    {38697, DlgOptGeneralProc, true}, {38700, DlgOptGrProc, true}, {38701, DlgOptSoundProc, true},
    {38699, DlgKeyProc, false},       {38698, DlgCustomizeProc, false},
};

// Shared by successive dialogs and zero at start, so the first dialog tries page 0. Dialogs with
// the customize style never write it.
i32 s_lastPage;

// Pregame and in-game dialogs keep separate window records, so moving one does not move the other.
u32 WindowPref(u32 styles) {
    return (styles & DLG_OPTIONS_STYLE_PREGAME) ? DLG_OPTIONS_PREF_WINDOW_PREGAME : DLG_OPTIONS_PREF_WINDOW_GAME;
}

// Receivers get the address of this function's own parameter, so the value can be read only while
// the broadcast runs.
void BroadcastCustomizeShow(u32 show) {
    FrameBroadcast(UI_MSG_CUSTOMIZE_SHOW, &show, nullptr);
}

// The saved edges come from the stored profile: a record whose edges are
// not finite, far outside any screen or inverted is left to the form, with
// a log line naming the damage.
bool SavedEdgesUsable(const PrefWindow &saved) {
    for (float edge : saved.coord) {
        // The finite test is needed besides the limit: a comparison with NaN is false, so the
        // limit alone would let NaN through.
        if (!std::isfinite(edge) || std::fabs(edge) > PREF_WINDOW_EDGE_LIMIT) {
            LogMsg(2, "Options window position ignored: an edge is not a number within +-%u",
                   (u32)PREF_WINDOW_EDGE_LIMIT);
            return false;
        }
    }
    // The edges are stored as left, bottom, right, top, with vertical values growing upward. Equal
    // edges pass; only a right edge below the left or a top edge below the bottom is refused.
    if (saved.coord[2] < saved.coord[0] || saved.coord[3] < saved.coord[1]) {
        LogMsg(2, "Options window position ignored: inverted edges");
        return false;
    }
    return true;
}

// All tabs are added before one is selected, and the saved placement is applied last so that it
// has the final word.
void CreateDialog(FrameId dialog, u32 styles) {
    // The version line is decoded on the file system's threads and may arrive
    // after the dialog was laid out: its new size lays the dialog out again.
    const FrameId version =
        FrameCreate(dialog, FRAME_STYLE_PARENT_LAYOUT, DLG_OPTIONS_CHILD_VERSION, CtlTextProc, nullptr, nullptr);
    CtlTextSetCodedText(version, TextEncodeIdParams(DLG_OPTIONS_TEXT_VERSION, TEXT_PARAM_NUM1, ProductGetBuild(),
                                                    TEXT_PARAM_STR1, ProductGetPrefix(), 0));
    FrameSendMessage(version, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)VERSION_FONT, nullptr);
    const FrameId pages = FrameCreate(dialog, PAGE_CONTROL_STYLES, DLG_OPTIONS_CHILD_PAGES, UiCtlPageProc, nullptr,
                                      nullptr);
    // This decides which tabs get a null proc in the loop: before the game, those from
    // DLG_OPTIONS_PAGE_KEYS upward.
    const bool pregame = styles & DLG_OPTIONS_STYLE_PREGAME;
    for (i32 code = 0; code < DLG_OPTIONS_PAGES; ++code) {
        const PageRow &row = PAGES[code];
        // A page without a proc is still added, which keeps tab codes equal to PAGES indexes; its
        // tab is disabled below.
        const FrameProc proc = pregame && code >= DLG_OPTIONS_PAGE_KEYS ? nullptr : row.proc;
        // The view's content is a frame list, and the actual page becomes that list's item 0. This
        // spec lives on the stack for one pass of the loop only.
        CtlViewPageSpec content = {0, CtlFrameListProc, nullptr};
        CtlPageItem item = {(void *)TextEncodeId(row.tabText), 0, code, proc, nullptr};
        if (proc && row.scrolled) {
            item.pageStyles = SCROLLED_PAGE_STYLES;
            item.pageProc = UiCtlViewProc;
            item.pageParam = &content;
        }
        const FrameId page = CtlPageAddPage(pages, item);
        if (!proc) {
            FrameSendMessage(pages, CTL_PAGE_MSG_DISABLE_TAB, (void *)(unsigned_ptr)code, nullptr);
        } else if (row.scrolled && page) {
            // DlgOptionsGetPage looks the page up again under the same item code 0, so the two
            // must agree.
            CtlFrameListAddItem(CtlViewGetPage(page), 0, 0, proc, nullptr);
        }
    }
    // The customize style forces its page and leaves the remembered tab alone, since
    // DlgOptionsProc does not record selections for such a dialog.
    if (styles & DLG_OPTIONS_STYLE_CUSTOMIZE) {
        FrameSendMessage(pages, CTL_PAGE_MSG_SELECT, (void *)(unsigned_ptr)DLG_OPTIONS_PAGE_CUSTOMIZE, nullptr);
        BroadcastCustomizeShow(1);
    } else if (CtlPageIsPageEnabled(pages, s_lastPage)) {
        FrameSendMessage(pages, CTL_PAGE_MSG_SELECT, (void *)(unsigned_ptr)s_lastPage, nullptr);
        BroadcastCustomizeShow(s_lastPage == DLG_OPTIONS_PAGE_CUSTOMIZE);
    }
    // A saved position wins over the form's.
    PrefWindow saved;
    PrefGetWindow(WindowPref(styles), &saved);
    // The open bit may be set or clear, but the remaining flags must match exactly what
    // SavePosition writes; a record with other flags leaves the form's position in place.
    if ((saved.flags & ~PREF_WINDOW_OPEN) == DLG_OPTIONS_WINDOW_FLAGS && SavedEdgesUsable(saved)) {
        // The placement takes left, top, right, bottom, while the record holds left, bottom,
        // right, top, hence the order 0, 3, 2, 1.
        const FramePlacement placement = {PLACEMENT_FROM_SAVED, saved.coord[0], saved.coord[3], saved.coord[2],
                                          saved.coord[1]};
        FrameSetPlacement(dialog, placement);
    }
}

// Converts the frame's rectangle to the edge order that CreateDialog reads back. With a parent 600
// high, position (100, 50) and size (400, 300), the stored edges are 100, 250, 500, 550.
void SavePosition(FrameId dialog, u32 styles) {
    MathVec2 pos, size, parent;
    u32 anchors = 0;
    FrameGetRects(dialog, &pos, &size, &parent, &anchors);
    const u32 pref = WindowPref(styles);
    PrefWindow window;
    // The record is written whole, so the current open state is read first and merged in;
    // otherwise saving a position would clear it.
    window.flags = DLG_OPTIONS_WINDOW_FLAGS | (PrefIsWindowOpen(pref) ? (u32)PREF_WINDOW_OPEN : 0u);
    window.coord[0] = pos.x;
    // Vertical edges are measured from the opposite side of the parent, so the far edge of the
    // frame gives the smaller value, here the bottom.
    window.coord[1] = parent.y - (pos.y + size.y);
    window.coord[2] = pos.x + size.x;
    window.coord[3] = parent.y - pos.y;
    PrefSetWindow(pref, &window);
}

// The version line is placed first and the pages get the height that remains, so the two
// placements cannot be swapped.
void LayoutDialog(FrameId dialog, const FrameMsgLayout &layout) {
    // With no client area there is nothing to divide, and the children keep their current
    // placement.
    if (layout.clientWidth == 0 || layout.clientHeight == 0)
        return;
    MathRect margins = {0, 0, layout.clientWidth, layout.clientHeight};
    constexpr u32 flags = FrameMargins::BOTTOM | FrameMargins::LEFT | FrameMargins::CONSUME_V;
    FramePlace(FrameGetChild(dialog, DLG_OPTIONS_CHILD_VERSION), flags, &margins, nullptr);
    FrameMarginsParams params = {};
    params.inputMask = FrameMarginsParams::INPUT_HEIGHT;
    // The height is read after the first placement has consumed its part of the margins: if 20 of
    // 600 went to the version line, the pages get 580.
    params.height = margins.y1 - margins.y0;
    FramePlace(FrameGetChild(dialog, DLG_OPTIONS_CHILD_PAGES), flags, &margins, &params);
}

} // namespace

// Every message goes on to the base proc after the work done here, including those that a case
// leaves early.
int DlgOptionsProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        CreateDialog(hdr.frameId, hdr.styles);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // Notifications from the version line, and other kinds from the page control, are not tab
        // changes.
        if (n.childCode != DLG_OPTIONS_CHILD_PAGES || n.notifyId != NOTIFY_PAGE_SELECT)
            break;
        if (!(hdr.styles & DLG_OPTIONS_STYLE_CUSTOMIZE)) {
            // The start value -1 remains if the page control gives no answer, so s_lastPage is not
            // always a valid index; CreateDialog asks whether the page is enabled before using it.
            i32 selected = -1;
            FrameSendMessage(n.childId, CTL_PAGE_MSG_GET_SELECTED, nullptr, &selected);
            s_lastPage = selected;
        }
        // Sent for every tab change, with 0 as well as 1, so that leaving the customize page is
        // announced too.
        BroadcastCustomizeShow((i32)n.param1 == DLG_OPTIONS_PAGE_CUSTOMIZE);
        break;
    }
    case FRAME_MSG_LAYOUT:
        LayoutDialog(hdr.frameId, *(const FrameMsgLayout *)msg);
        break;
    // The position is stored once at the end of a drag, not on each step of it.
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_SIZE_END:
        SavePosition(hdr.frameId, hdr.styles);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Returns the frame running the page's own proc, looking through the scroll view and list where
// there is one. The result is 0 if the page control or page is absent or the tab is disabled. The
// code must be a valid PAGES index.
FrameId DlgOptionsGetPage(FrameId dialog, i32 pageCode) {
    ASSERT(pageCode >= 0 && pageCode < DLG_OPTIONS_PAGES);
    const FrameId pages = FrameGetChild(dialog, DLG_OPTIONS_CHILD_PAGES);
    if (!pages)
        return 0;
    const FrameId page = CtlPageGetPageFrame(pages, pageCode);
    if (!page || !PAGES[pageCode].scrolled || !CtlPageIsPageEnabled(pages, pageCode))
        return CtlPageIsPageEnabled(pages, pageCode) ? page : 0;
    return CtlFrameListGetItemFrameId(CtlViewGetPage(page), 0);
}

// Gives 0 until a tab has been recorded, and may give -1 if the page control reported no
// selection.
i32 DlgOptionsGetLastPage() {
    return s_lastPage;
}

// --- General page ---------------------------------------------------------------------

const DlgOptGeneralCheck DLG_OPT_GENERAL_CHECKS[] = {
    {9, 73953, u"CheckShowKoreanRatings", 18, 0},
    {7, 1393, u"CheckMouseDisableWalk", 23, 1},
    {8, 1394, u"CheckMouseInvertVertical", 22, 0},
    {23, 1415, u"CheckWalkDoubleTap", 66, 0},
    {5, 78871, u"CheckCompassLock", 92, 0},
    {6, 1392, u"CheckMouseDisableAction", 21, 1},
    {19, 73529, u"CheckTargetEnableAutoForCombat", 57, 0},
    {20, 73530, u"CheckTargetEnableAutoForNonCombat", 58, 0},
    {21, 1405, u"CheckTargetHighlight", 59, 0},
    {24, 55111, u"CheckWindowDisableClose", 69, 0},
    {14, 55110, u"CheckSkillHotkeyDisableTip", 52, 0},
    {10, 76863, u"CheckSkillDescriptionUseConciseText", 50, 0},
    {11, 100269, u"CheckIgnoreNonFriendWhispers", 85, 0},
    {12, 100271, u"CheckChatTimestamps", 86, 0},
    {15, 100286, u"CheckInventoryCollapseBags", 87, 0},
    {16, 100287, u"CheckInventoryShowRarity", 88, 0},
    {17, 1476, u"CheckNameplatesShowOther", 89, 0},
    {18, 1478, u"CheckNameplatesShowTargets", 90, 0},
    {22, 78225, u"CheckTargetTagDistanceFadeEnable", 60, 1},
    {13, 55297, u"CheckSkillEffectDisableTip", 51, 0},
    {25, 56289, u"CheckFloaterSkillShowText", 17, 0},
};
// Derived from the table, so a new check box needs no change here, but its code must also be added
// to CHECK_ORDER or the box gets no place in the layout.
const u32 DLG_OPT_GENERAL_CHECK_COUNT = sizeof(DLG_OPT_GENERAL_CHECKS) / sizeof(DLG_OPT_GENERAL_CHECKS[0]);

namespace {

// Sizes the native name array and bounds the decode loop, whose tags run from 0 to 10.
constexpr u32 GENERAL_LANGUAGES = 11;
constexpr i32 GENERAL_HEADER = 29;
// Size changes of children with codes up to this one rebuild the layout. The header, with code 29,
// lies outside it.
constexpr i32 GENERAL_RELAYOUT_LAST_CODE = 28;
constexpr u32 GENERAL_TIMER_RELAYOUT = 0;
constexpr u32 LABEL_STYLES = CTLTEXT_STYLE_CENTER_V;
constexpr u32 CHECK_STYLES = CTLBTN_STYLE_CHECK;
constexpr u32 TEXT_LANGUAGE_WRAP_7 = 2573;
constexpr u32 TEXT_LANGUAGE_NATIVE = 71289;
constexpr u32 TEXT_AUDIO_MATCH = 56291;
constexpr u32 TEXT_REFUSED_1 = 1382;
constexpr u32 TEXT_REFUSED_3 = 40930;
constexpr i32 REFUSAL_FRAME_CODE = 100;

// Labels and their controls, one row each.
struct LabelRow {
    i32 label;
    u32 textId;
    const char16_t *name;
    i32 control;
};
// Rows appear on the page in this order. Each control code must belong to a frame made in
// OnCreate.
const LabelRow LABEL_ROWS[] = {
    {0, 1377, u"LanguagesText", DLG_OPT_GENERAL_LANGUAGES},
    {1, 56290, u"LanguagesAudioText", DLG_OPT_GENERAL_AUDIO_LANGUAGES},
    {2, 1378, u"FilterText", DLG_OPT_GENERAL_FILTER},
    {3, 78873, u"ClockText", DLG_OPT_GENERAL_CLOCK},
    {26, 31686, u"FloaterScaleLabel", DLG_OPT_GENERAL_FLOATER_SCALE},
    {27, 100272, u"CameraFovLabel", DLG_OPT_GENERAL_CAMERA_FOV},
    {28, 100273, u"CameraRotateLabel", DLG_OPT_GENERAL_CAMERA_ROTATE},
};
// The order of the check boxes in the layout.
const i32 CHECK_ORDER[] = {5, 7, 8, 23, 6, 21, 24, 14, 13, 25, 19, 20, 22, 10, 11, 12, 15, 16, 17, 18, 9};

// The range is handed to the slider when it is created, and pref supplies its starting value.
struct OptionsSliderRow {
    i32 code;
    const char16_t *name;
    CtlSliderRange range;
    u32 pref;
};
// The camera rotation range is in hundredths: OnNotify divides by 100, so 25 to 175 becomes a
// speed of 0.25 to 1.75. The field of view is passed on undivided.
const OptionsSliderRow SLIDERS[] = {
    {DLG_OPT_GENERAL_FLOATER_SCALE, u"FloaterScaleSlider", {0, 100}, PREF_VALUE_FLOATER_SCALE},
    {DLG_OPT_GENERAL_CAMERA_FOV, u"CameraFovSlider", {50, 100}, PREF_VALUE_CAMERA_FOV},
    {DLG_OPT_GENERAL_CAMERA_ROTATE, u"CameraRotateSlider", {25, 175}, PREF_VALUE_CAMERA_ROTATION_SPEED},
};

// Null means the code is not a check box, which is how OnNotify decides to go on to its switch.
const DlgOptGeneralCheck *FindCheck(i32 code) {
    for (u32 i = 0; i < DLG_OPT_GENERAL_CHECK_COUNT; ++i)
        if (DLG_OPT_GENERAL_CHECKS[i].code == code)
            return &DLG_OPT_GENERAL_CHECKS[i];
    return nullptr;
}

FrameId CreateLabel(FrameId page, i32 code, u32 styles, u32 textId, const char16_t *name) {
    const FrameId label = FrameCreate(page, styles, code, CtlTextProc, nullptr, name);
    CtlTextSetCodedText(label, TextEncodeId(textId));
    return label;
}

// Returns the first item carrying this data, or the null index if there is none, so the result can
// go straight to CtlDropListSelect.
i32 OptionsFindItem(FrameId list, u32 data) {
    const u32 count = CtlDropListGetCount(list);
    for (u32 i = 0; i < count; ++i)
        if (CtlDropListGetItemData(list, i) == data)
            return (i32)i;
    return CTL_DROPLIST_INDEX_NULL;
}

// Holds the page's layout and the decoded language names. Size notifications are gathered into one
// delayed rebuild, and fills of the language lists are kept from nesting.
class DlgOptGeneral : public CtlInstance {
public:
    // Creates every control, then loads its preference. All lists exist before names are decoded,
    // because the arrival of the last name looks the language lists up, enables them and fills
    // them.
    void OnCreate(void *) {
        const FrameId page = m_frameId;
        const i32 region = GcGetHomeRegion();
        const FrameId header = CreateLabel(page, GENERAL_HEADER, 0, 38702, u"HeaderText");
        FrameSetTextStyle(header, 8);
        for (const LabelRow &row : LABEL_ROWS)
            CreateLabel(page, row.label, LABEL_STYLES, row.textId, row.name);
        for (u32 i = 0; i < DLG_OPT_GENERAL_CHECK_COUNT; ++i) {
            const DlgOptGeneralCheck &check = DLG_OPT_GENERAL_CHECKS[i];
            // Box 9 exists only in region 1. Elsewhere BuildLayout finds no frame for its code and
            // leaves no gap.
            if (check.code == 9 && region != 1)
                continue;
            const FrameId box = FrameCreate(page, CHECK_STYLES, check.code, UiCtlBtnProc,
                                            (void *)TextEncodeId(check.textId), check.name);
            // An inverted box shows the opposite of its flag: with flag 23 set,
            // CheckMouseDisableWalk is unchecked. OnNotify applies the same inversion when
            // writing.
            const u32 shown = (PrefGetFlag(check.flag) != 0) != (check.inverted != 0);
            FrameSendMessage(box, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)shown, nullptr);
        }
        const FrameId languages = FrameCreate(page, 0, DLG_OPT_GENERAL_LANGUAGES, UiCtlDropListProc, nullptr,
                                              u"LanguagesDropList");
        const FrameId audio = FrameCreate(page, 0, DLG_OPT_GENERAL_AUDIO_LANGUAGES, UiCtlDropListProc, nullptr,
                                          u"LanguagesAudioDropList");
        // Both lists stay disabled until OnNativeName holds a name for all 11 languages.
        FrameEnable(languages, 0);
        FrameEnable(audio, 0);
        const FrameId filter = FrameCreate(page, 0, DLG_OPT_GENERAL_FILTER, UiCtlDropListProc, nullptr,
                                           u"FilterDropList");
        // In these regions the filter list is still filled and shows the stored level, but the
        // user cannot change it.
        if (region == 5 || region == 6)
            FrameEnable(filter, 0);
        const FrameId clock = FrameCreate(page, 0, DLG_OPT_GENERAL_CLOCK, UiCtlDropListProc, nullptr,
                                          u"ClockDropList");
        for (const OptionsSliderRow &row : SLIDERS) {
            // The table row is const, so the slider is given the address of a local copy.
            CtlSliderRange range = row.range;
            const FrameId slider = FrameCreate(page, 0, row.code, UiCtlSliderProc, &range, row.name);
            FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)PrefGetValue(row.pref), nullptr);
        }
        // The languages' names as each is written in its own language.
        const u32 current = TextGetLanguage();
        // The text language is switched for each request so that each name is decoded in its own
        // language. The tag n returns with the text and selects the array slot.
        for (i32 n = GENERAL_LANGUAGES - 1; n >= 0; --n) {
            TextSetLanguage((u32)n);
            FrameDecodeText(page, TextEncodeId(LangGetTextId((u32)n)), (u32)n);
        }
        // The loop ends with language 0 set, so without this the texts that follow would be made
        // in the wrong language.
        TextSetLanguage(current);
        FrameSendMessage(clock, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        // The order matters: an item's index is the clock mode that gets stored. The item data is
        // not used.
        for (u32 id : {78874u, 78875u, 78876u})
            CtlDropListAddItem(clock, TextEncodeId(id), 0);
        const u32 clockMode = PrefGetValue(PREF_VALUE_CLOCK_MODE);
        // There are only three items, so a larger stored value, say 7, selects the last one, index
        // 2.
        CtlDropListSelect(clock, (i32)(clockMode > 2 ? 2 : clockMode));
        FrameSendMessage(filter, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        for (u32 id : {1379u, 1380u, 1381u})
            CtlDropListAddItem(filter, TextEncodeId(id), 0);
        const u32 level = PrefGetChatFilterLevel();
        CtlDropListSelect(filter, (i32)(level > 2 ? 2 : level));
        // Fills the lists at once with whatever names are known, so they show the current
        // languages even while disabled.
        FillLanguageLists();
        FrameSubscribe(page, FRAME_MSG_LANGUAGE_CHANGED);
    }

    void OnDestroy() {
        for (CArray<char16_t> &name : m_decodedNativeLanguageNames)
            ArrayClear(name);
    }

    // Stacks the header, the label rows and the check boxes in one column. It only adds to the
    // layout, so Relayout must clear it first.
    void BuildLayout(Ui::CLayout *layout) override {
        float labelWidth = 0;
        for (const LabelRow &row : LABEL_ROWS) {
            MathVec2 size = {0, 0};
            FrameMeasureUnconstrained(&size, FrameGetChild(m_frameId, row.label));
            // The widest label plus a gap of 10 becomes the minimum width for all of them, which
            // lines the controls up: labels 80 and 120 wide give 130.
            labelWidth = MathMax(labelWidth, size.x);
        }
        labelWidth += 10.0f;
        CLayoutBeginColumn(layout, 3, 0, false);
        CLayoutAddFrame(layout, GENERAL_HEADER, 0, 0, true);
        CLayoutAddSpace(layout, 3.0f, 1, 0);
        for (const LabelRow &row : LABEL_ROWS) {
            CLayoutBeginRow(layout, 3, 0, true);
            CLayoutAddFrame(layout, row.label, 0, 3, true)->SetDims(labelWidth, 0, Ui::CLayout::DIMS_MINIMUM);
            CLayoutAddFrame(layout, row.control, 3, 1, true);
            CLayoutEnd(layout);
        }
        for (i32 code : CHECK_ORDER) {
            // A box that was not created for this region takes neither space nor a row.
            if (!FrameGetChild(m_frameId, code))
                continue;
            CLayoutAddSpace(layout, 3.0f, 1, 0);
            CLayoutAddFrame(layout, code, 0, 0, true);
        }
        CLayoutEnd(layout);
    }

    // Both entry points share one handler. The out pointer is not needed, as a measured size is
    // written through a pointer carried in the message.
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg); }

    // Indexed by language number. Each decoded name includes its closing zero, so a count below 2
    // means not yet arrived or empty.
    CArray<char16_t> m_decodedNativeLanguageNames[GENERAL_LANGUAGES];
    // Set while a relayout timer is waiting, so that many size changes in a row cause one rebuild.
    u32 m_relayoutPending = 0;
    u32 m_filling = 0;       // the language lists are being filled
    u32 m_refillPending = 0; // a fill was asked for meanwhile

private:
    void Handle(const FrameMsgHdr &hdr, void *msg) {
        switch (hdr.msgId) {
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        case FRAME_MSG_LAYOUT: {
            const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
            MathRect rect = {0, 0, l.clientWidth, l.clientHeight};
            CLayoutArrange(&m_layout, &rect);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
            const MathVec2 size = CLayoutMeasure(&m_layout, {m.availWidth, m.availHeight});
            // A measure of zero in both directions leaves the size in the message as it was.
            if (size.x != 0 || size.y != 0) {
                m.size[0] = size.x;
                m.size[1] = size.y;
            }
            break;
        }
        case FRAME_MSG_TEXT_READY:
            OnNativeName(*(const FrameMsgTextReady *)msg);
            break;
        case FRAME_MSG_TIMER:
            if (((const FrameMsgTimer *)msg)->code == GENERAL_TIMER_RELAYOUT)
                Relayout();
            break;
        // Item texts depend on the text language, and new label texts may have other widths, so
        // both the lists and the layout are made again.
        case FRAME_MSG_LANGUAGE_CHANGED:
            FillLanguageLists();
            Relayout();
            break;
        }
    }

    // The old layout is cleared first, or its rows would appear twice. The pending mark is dropped
    // last, so size notifications raised during a timed rebuild do not start another timer.
    void Relayout() {
        CLayoutClear(&m_layout);
        BuildLayout(&m_layout);
        FrameInvalidateLayout(m_frameId);
        FrameInvalidateSize(m_frameId);
        m_relayoutPending = 0;
    }

    // Stores one decoded name, and once none is lacking, enables and refills the lists. With ten
    // names present nothing happens yet; the eleventh triggers it, and so does any later
    // replacement.
    void OnNativeName(const FrameMsgTextReady &ready) {
        if (!(ready.tag < GENERAL_LANGUAGES)) {
            AssertFail("language < arrsize(m_decodedNativeLanguageNames)", __FILE__, __LINE__);
            return;
        }
        CArray<char16_t> &name = m_decodedNativeLanguageNames[ready.tag];
        // The same language may be decoded again, so the old text is dropped rather than extended.
        ArrayClear(name);
        for (const char16_t *c = ready.text; c && *c; ++c)
            ArrayAdd(name, *c);
        // The closing zero lets the array be passed as a string. Null or empty text leaves only
        // this, a count of 1, which still counts as lacking.
        ArrayAdd(name, (char16_t)0);
        for (const CArray<char16_t> &each : m_decodedNativeLanguageNames)
            if (each.Count() < 2)
                return;
        FrameEnable(FrameGetChild(m_frameId, DLG_OPT_GENERAL_LANGUAGES), 1);
        FrameEnable(FrameGetChild(m_frameId, DLG_OPT_GENERAL_AUDIO_LANGUAGES), 1);
        FillLanguageLists();
    }

    // The pointer leads into the stored array, so it must not be kept past the next change of that
    // name.
    const char16_t *NativeName(u32 language) const {
        if (language >= GENERAL_LANGUAGES || m_decodedNativeLanguageNames[language].Count() < 2)
            return nullptr;
        return m_decodedNativeLanguageNames[language].begin();
    }

    const char16_t *ItemText(u32 language) const {
        const char16_t *name = TextEncodeId(LangGetTextId(language));
        if (language == 7)
            return TextEncodeIdParams(TEXT_LANGUAGE_WRAP_7, TEXT_PARAM_CODED1, name, 0);
        const char16_t *native = NativeName(language);
        // A language other than the current text language shows its native name beside the
        // translated one, provided it has been decoded; the current one shows its plain name.
        if (language != UiLanguageGet(0) && native)
            return TextEncodeIdParams(TEXT_LANGUAGE_NATIVE, TEXT_PARAM_CODED1, name, TEXT_PARAM_STR1 + 1, native, 0);
        return name;
    }

    // Adding an item decodes its text, which may serve a native name that
    // was waiting and so ask for a fill while this one runs: that fill is
    // made once this one ends, rather than inside it (which would leave the
    // items of both in the lists).
    void FillLanguageLists() {
        if (m_filling) {
            m_refillPending = 1;
            return;
        }
        m_filling = 1;
        do {
            // Cleared before the pass, not after it, so a request made during the pass is still
            // seen by the loop condition.
            m_refillPending = 0;
            FillLanguageListsOnce();
        } while (m_refillPending && FrameIsValid(m_frameId));
        m_filling = 0;
    }

    // Rebuilds both lists from nothing and selects the languages in use. It must not be entered
    // again while running, which FillLanguageLists ensures.
    void FillLanguageListsOnce() {
        const FrameId text = FrameGetChild(m_frameId, DLG_OPT_GENERAL_LANGUAGES);
        const FrameId audio = FrameGetChild(m_frameId, DLG_OPT_GENERAL_AUDIO_LANGUAGES);
        FrameSendMessage(text, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        FrameSendMessage(audio, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        // Added first so that it has index 0, which the selections of the match entry below and in
        // OnAudioLanguage rely on.
        CtlDropListAddItem(audio, TextEncodeId(TEXT_AUDIO_MATCH), DLG_OPT_GENERAL_AUDIO_MATCH);
        for (u32 index = 0; index < LangGetEnumCount(); ++index) {
            const u32 language = LangGetEnum(index);
            if (language == 7)
                continue;
            // The two lists are filtered separately, so one language may have different indexes in
            // each. Lookups therefore go by item data, not by position.
            if (UiLanguageIsAllowed(language, 0, nullptr))
                CtlDropListAddItem(text, ItemText(language), language);
            if (LangIsValid(language) && UiLanguageIsAllowed(language, 1, nullptr))
                CtlDropListAddItem(audio, ItemText(language), language);
        }
        CtlDropListSelect(text, OptionsFindItem(text, UiLanguageGet(0)));
        if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
            CtlDropListSelect(audio, 0);
        else
            CtlDropListSelect(audio, OptionsFindItem(audio, UiLanguageGet(1)));
    }

    // Only reasons 1 and 3 have a text; any other refusal shows no message.
    void ShowRefusal(u32 reason, u32 language) {
        const u32 textId = reason == 1 ? TEXT_REFUSED_1 : reason == 3 ? TEXT_REFUSED_3 : 0;
        if (!textId)
            return;
        const char16_t *text =
            TextEncodeIdParams(textId, TEXT_PARAM_CODED1, TextEncodeId(LangGetTextId(language)), 0);
        UiMessageFrameCreate(m_frameId, REFUSAL_FRAME_CODE, text, 0, 0);
    }

    // Applies a chosen text language, or puts the list back and explains the refusal.
    void OnTextLanguage(const FrameMsgNotify &n) {
        const FrameId list = n.childId;
        const i32 index = CtlDropListGetSelection(list);
        if (index < 0)
            return;
        const u32 language = CtlDropListGetItemData(list, (u32)index);
        // A notification for the language already in use stops here and causes no switch.
        if (language == UiLanguageGet(0))
            return;
        u32 reason = 0;
        if (UiLanguageTrySet(language, 0, &reason)) {
            // In matching mode the audio language follows the text. A refusal there does not undo
            // the text change.
            if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
                UiLanguageTrySet(language, 1, &reason);
            return;
        }
        CtlDropListSelect(list, OptionsFindItem(list, UiLanguageGet(0)));
        ShowRefusal(reason, language);
    }

    // Handles two kinds of entry: a particular language, or the one that makes audio follow the
    // text language. The flag and the language are separate, so a choice may change only one of
    // them.
    void OnAudioLanguage(const FrameMsgNotify &n) {
        const FrameId list = n.childId;
        const i32 index = CtlDropListGetSelection(list);
        if (index < 0)
            return;
        const u32 data = CtlDropListGetItemData(list, (u32)index);
        // The match entry carries a marker instead of a language number, so data may be used as a
        // language only when this is false.
        const bool match = data == DLG_OPT_GENERAL_AUDIO_MATCH;
        const u32 wasMatching = PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT);
        if (wasMatching && match)
            return;
        PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, match);
        const u32 old = UiLanguageGet(1);
        const u32 language = match ? UiLanguageGet(0) : data;
        // If text and audio are both language 2, choosing the match entry changes only the flag
        // and ends here.
        if (language == old)
            return;
        u32 reason = 0;
        if (UiLanguageTrySet(language, 1, &reason))
            return;
        if (wasMatching) {
            PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
            // Index 0 is the match entry, as laid down by FillLanguageListsOnce.
            CtlDropListSelect(list, 0);
        } else {
            CtlDropListSelect(list, OptionsFindItem(list, old));
        }
        ShowRefusal(reason, language);
    }

    // Size changes are dealt with first because labels and check boxes send them too; then check
    // boxes are found by table, and the remaining controls by code.
    void OnNotify(const FrameMsgNotify &n) {
        if (n.notifyId == FRAME_NOTIFY_SIZE_CHANGED) {
            if (n.childCode <= GENERAL_RELAYOUT_LAST_CODE && !m_relayoutPending) {
                m_relayoutPending = 1;
                // The rebuild waits for a timer rather than running inside the child's
                // notification, which lets several changes share it.
                FrameSetTimer(m_frameId, GENERAL_TIMER_RELAYOUT, 0);
            }
            return;
        }
        if (const DlgOptGeneralCheck *check = FindCheck(n.childCode)) {
            if (n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED) {
                const u32 checked = n.notifyId == CTLBTN_NOTIFY_CHECKED;
                // Writes the flag through the same inversion used in OnCreate: checking an
                // inverted box clears its flag.
                PrefSetFlag(check->flag, check->inverted ? !checked : checked);
            }
            return;
        }
        switch (n.childCode) {
        case DLG_OPT_GENERAL_CLOCK:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECT)
                PrefSetValue(PREF_VALUE_CLOCK_MODE, (u32)n.param1);
            break;
        case DLG_OPT_GENERAL_FILTER:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                // A local copy is needed because the broadcast passes the level by address.
                u32 level = (u32)n.param1;
                PrefSetChatFilterLevel(level);
                FrameBroadcast(UI_MSG_CHAT_FILTER_CHANGED, &level, nullptr);
            }
            break;
        case DLG_OPT_GENERAL_FLOATER_SCALE:
            // Sliders are stored on release only, so dragging does not write a preference at each
            // step.
            if (n.notifyId == CTL_SLIDER_NOTIFY_RELEASE)
                PrefSetValue(PREF_VALUE_FLOATER_SCALE, (u32)n.param1);
            break;
        case DLG_OPT_GENERAL_CAMERA_FOV:
            if (n.notifyId == CTL_SLIDER_NOTIFY_RELEASE) {
                PrefSetValue(PREF_VALUE_CAMERA_FOV, (u32)n.param1);
                // The camera is told as well as the preference, so the new view applies at once.
                GmApiSetCameraFov((float)(u32)n.param1);
            }
            break;
        case DLG_OPT_GENERAL_CAMERA_ROTATE:
            if (n.notifyId == CTL_SLIDER_NOTIFY_RELEASE) {
                PrefSetValue(PREF_VALUE_CAMERA_ROTATION_SPEED, (u32)n.param1);
                // The preference keeps the whole number and the camera gets the fraction: 150 is
                // stored, 1.5 is applied.
                GmApiSetCameraRotateSpeed((float)(u32)n.param1 / 100.0f);
            }
            break;
        case DLG_OPT_GENERAL_LANGUAGES:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECT)
                OnTextLanguage(n);
            break;
        case DLG_OPT_GENERAL_AUDIO_LANGUAGES:
            if (n.notifyId == CTL_DROPLIST_NOTIFY_SELECT)
                OnAudioLanguage(n);
            break;
        }
    }
};

} // namespace

// CreateDialog places this proc as item 0 in the frame list of the first page.
int DlgOptGeneralProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<DlgOptGeneral>(hdr, msg, out);
}
