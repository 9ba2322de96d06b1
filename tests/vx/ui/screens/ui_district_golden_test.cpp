// Golden frames of the district picker opened with population counts and of
// a narrow tooltip, drawn on the software device from the asset pack's art
// and the district texts.
#include <gtest/gtest.h>

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frametip.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictldistrict.h"
#include "vx/ui/uidistrictcounts.h"
#include "vx/ui/uitip.h"

namespace {

using ui_screen::H;
using ui_screen::ScreenFixture;
using ui_screen::W;

// The texts of the district names and items (one string-file block).
const std::map<u32, std::u16string> DISTRICT_TEXTS = {
    {68155, u"Any District"},
    {68157, u"District %num1%"},
    {68159, u"%str1% - %str2%"},
    {68160, u"%str1% (%str2%)"},
    {68161, u"America"},
    {68162, u"Asia"},
    {68163, u"Europe"},
    {68164, u"International"},
    {68165, u"More..."},
    {68170, u"English"},
    {68172, u"French"},
    {68173, u"German"},
};

// Both tests run with the district texts in place, preferences freshly reset, requests held and
// home region 2, so the pictures depend on nothing an earlier test left behind.
class DistrictGolden : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The file index comes from integer division of the first id, so each id in the table must
        // fall in that same block.
        WriteStringFile(68155 / TEXT_STRINGS_PER_FILE, DISTRICT_TEXTS);
        ParamReset();
        PrefTestReset();
        // The argument goes in after ParamReset and before PrefInitialize, so that it is already
        // there when the preferences start.
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        GcRequestTestHold(true);
        GcTestSetHomeRegion(2);
        DistrictCountsCreate();
    }
    void TearDown() override {
        // The counts go first, then matching is cancelled while requests are still held; releasing
        // the hold, running completions and one pass flush what is left before the base fixture
        // goes.
        DistrictCountsDestroy();
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        Pass(0);
        GcTestSetHomeRegion(0);
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }
    // Texts arrive some passes after the items do, and an empty first character marks one still
    // outstanding. An empty list counts as not ready, so the wait can't end before there are rows.
    static bool ItemsDecoded(FrameId list) {
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
            char16_t text[64];
            CtlDropListGetItemText(list, i, 64, text);
            if (!text[0])
                return false;
        }
        return CtlDropListGetCount(list) > 0;
    }
};

TEST_F(DistrictGolden, PickerOpenWithCounts) {
    // Takes the first map whose type is not 19: types 19, 19, 4 would give index 2. The search has
    // no bound and relies on the table holding such a map.
    u32 map = 0;
    while (ConstMissionGetClientData(map)->mapType == 19)
        ++map;
    const FrameId picker = FrameCreate(0, UICTL_DISTRICT_STYLE_FULL_WIDTH, 1, UiCtlDistrictProc, nullptr, nullptr);
    FrameSetRectEx(picker, {140, 250}, {200, 28}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const UiDistrict current = {map, 2, 3, 2};
    FrameSendMessage(picker, UICTL_DISTRICT_MSG_SET, (void *)&current, nullptr);
    const FrameId list = FrameGetChild(picker, UICTL_DISTRICT_CHILD_LIST);
    // The player opens the list: the counts are asked for, arrive, and the
    // list opens by itself with three German districts.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
    // The values mirror the picker's current district: the same map, the same 2, and slot 3 for
    // its third field.
    GcDistrictRecord record = {};
    record.b = map;
    record.c = 2;
    record.counts[3] = 3;
    EventPost(m_context, 0, GC_EVENT_DISTRICT_COUNTS, &record, sizeof(record));
    // A pass of zero milliseconds delivers the posted event without moving the clock.
    Pass(0);
    ASSERT_TRUE(CtlDropListIsOpen(list));
    SettleUntil([&] { return ItemsDecoded(list); });
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("district_picker_open", picture));
    FrameDestroy(picker);
}

TEST_F(DistrictGolden, NarrowTooltip) {
    const FrameId owner = FrameCreate(0, 0, 1, CtlDefProc, nullptr, nullptr);
    FrameSetRectEx(owner, {60, 120}, {40, 20}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const char16_t *coded = TextEncodeIdParams(
        8, TEXT_PARAM_STR1, u"Districts are copies of a map. Choose one to meet friends who play there.", 0);
    // The copy is independent of the encoder's pointer and supplies the length needed below.
    const std::u16string text = coded;
    IFrameLayoutPass();
    // The size is in bytes with the terminator: 10 characters give (10 + 1) * 2 = 22.
    FrameSetTip(owner, UI_TIP_STYLE_NARROW, UiTipProc, (void *)text.c_str(), (u32)(text.size() + 1) * 2);
    IFrameSetActiveTip(&IFrameFromId(owner)->tip);
    // The tooltip hangs under frame 0, not under its owner.
    const FrameId tip = FrameGetChild(0, FRAME_CODE_TOOLTIP);
    ASSERT_TRUE(tip);
    SettleUntil([&] {
        CArray<char16_t> decoded;
        FrameSendMessage(FrameGetChild(tip, UI_TIP_CHILD_TEXT), CTLTEXT_ML_MSG_GET_DECODED_TEXT, nullptr, &decoded);
        // The count includes the terminator, so 1 means an empty text.
        return decoded.Count() > 1 && decoded.m_data[0];
    });
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("tooltip_narrow", picture));
    // The active tip points into the owner's frame, so it is cleared before that frame is
    // destroyed.
    IFrameSetActiveTip(nullptr);
    FrameDestroy(owner);
}

} // namespace
