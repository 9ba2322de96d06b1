// The district picker: the items it offers for the current district, the
// population counts it asks for when opened (again only once they are 31 s
// old), the travel question, the selection dialog, and district values from
// the servers that lie outside the tables.
#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctldrop.h"
#include "engine/dialog/dlgmsg.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/const/const.h"
#include "vx/const/constdistrict.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictldistrict.h"
#include "vx/ui/uidistrictcounts.h"
#include "vx/ui/uigame.h"

namespace {

using ui_skin::UiSkinFixture;

// A map of an ordinary type (19 are the international maps).
u32 OrdinaryMap() {
    // Takes the first map that is not of type 19, and falls back to 0 if there is none.
    for (u32 map = 0; map < CONST_MAPS; ++map)
        if (ConstMissionGetClientData(map)->mapType != 19)
            return map;
    return 0;
}
// Filled in during static initialisation, before any SetUp runs, so the lookup cannot lean on
// anything the fixture prepares.
const u32 MAP = OrdinaryMap();

// A drop list item's data word, taken apart for comparison. The equality operator is what lets
// whole vectors of items be compared.
struct Item {
    u32 kind;
    i32 territory;
    u32 language;
    u32 number;
    bool operator==(const Item &o) const {
        return kind == o.kind && territory == o.territory && language == o.language && number == o.number;
    }
};

// In the same namespace as Item, so that GoogleTest finds it and prints the fields of a failed
// comparison instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Item &i) {
    return out << "{kind " << i.kind << " t " << i.territory << " l " << i.language << " n " << i.number << "}";
}

// Runs a picker under a parent frame that records what it reports, with the network side held
// still. A test makes the picker, acts as the drop list through Choose or OpenByUser, counts the
// requests left in the queue with Asked, and plays the server's reply with Answer. Since requests
// never leave the queue by themselves, a test decides when the counts arrive, or whether they do.
class DistrictPicker : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        ParamReset();
        PrefTestReset();
        // The argument has to be parsed before PrefInitialize, so that the preferences start with
        // it already in effect.
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        // Held before the counts module is created, so that whatever it asks for stays in the
        // queue where Asked can see it.
        GcRequestTestHold(true);
        DistrictCountsCreate();
        GcTestSetHomeRegion(0);
        GcSetRegion(0);
        MissionStateSetMap(MAP, 0);
        MissionStateSetDistrictLanguage(0);
        // The player is in district 2 of MAP, language 0. Tests that pass {MAP, 0, 0, 2} therefore
        // show the picker the player's own district.
        MissionStateSetDistrictNumber(2);
        // The two lists are static and outlive each fixture object, so they would otherwise begin
        // with the previous test's entries.
        s_notified.clear();
        s_travels.clear();
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        // The travel message is not a child's notification, so the parent has to subscribe to
        // receive it.
        FrameSubscribe(m_parent, UI_MSG_TRAVEL_TO_DISTRICT);
        FrameSetRectEx(m_parent, {0, 0}, {480, 360}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    void TearDown() override {
        // The pickers are children of this frame and go with it, before the district counts they
        // use are destroyed.
        FrameDestroy(m_parent);
        DistrictCountsDestroy();
        // The waiting requests are cancelled while still held. Only then is the hold lifted and
        // the completions run, so that none of them is left over for the next test.
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        Pass(0);
        MissionStateSetMap(877, 0);
        MissionStateSetDistrictNumber(0);
        GcTestSetHomeRegion(0);
        GcSetRegion(0);
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }

    FrameId MakePicker(u32 styles, const UiDistrict &current) {
        const FrameId picker = FrameCreate(m_parent, styles, 1, UiCtlDistrictProc, nullptr, nullptr);
        FrameSetRectEx(picker, {20, 20}, {200, 30}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        // The picker has no district until this message; the layout pass after it gives its frames
        // their places before a test looks at them.
        FrameSendMessage(picker, UICTL_DISTRICT_MSG_SET, (void *)&current, nullptr);
        IFrameLayoutPass();
        return picker;
    }
    static FrameId List(FrameId picker) { return FrameGetChild(picker, UICTL_DISTRICT_CHILD_LIST); }
    // The word holds the number in bits 0 to 11, the kind in 12 to 15, the language in 16 to 23
    // and the territory in 24 to 31. The two upper bytes are signed: territory -2 is stored as
    // 0xFE and has to pass through i8 to come back as -2.
    static Item Decode(u32 data) {
        return {(data >> 12) & 0xF, (i8)(data >> 24), (u32)(i32)(i8)(data >> 16), data & 0xFFF};
    }
    static std::vector<Item> Items(FrameId picker) {
        std::vector<Item> items;
        for (u32 i = 0; i < CtlDropListGetCount(List(picker)); ++i)
            items.push_back(Decode(CtlDropListGetItemData(List(picker), i)));
        return items;
    }
    static Item Selected(FrameId picker) {
        const i32 index = CtlDropListGetSelection(List(picker));
        // With nothing selected the index is negative. Kind 99 does not fit the four bits of a
        // decoded kind, so this result equals no real item.
        return index < 0 ? Item{99, 0, 0, 0} : Decode(CtlDropListGetItemData(List(picker), (u32)index));
    }
    // The player chooses the item, or opens the list, as the drop list
    // reports it.
    static void Choose(FrameId picker, const Item &item) {
        const std::vector<Item> items = Items(picker);
        for (u32 i = 0; i < items.size(); ++i)
            if (items[i] == item) {
                // The selection is changed before the notification, so the picker hears of the
                // choice with the list already showing it.
                CtlDropListSelect(List(picker), (i32)i);
                FrameNotifyParent(List(picker), CTL_DROPLIST_NOTIFY_SELECT, i, 0);
                return;
            }
        ADD_FAILURE() << "no item " << item;
    }
    // Sends only the notification and does not open the list, so a list found open afterwards was
    // opened by the picker.
    static void OpenByUser(FrameId picker) { FrameNotifyParent(List(picker), CTL_DROPLIST_NOTIFY_OPENED, 0, 0); }
    static u32 Asked() {
        u32 count = 0;
        // The kind word is masked to its id part before comparing. Held requests stay queued, so
        // the result is a running total: 1 after the first opening and 2 after a stale one.
        for (u32 i = 0; i < GcRequestQueueCount(); ++i)
            if ((GcRequestTestGet(i)->m_kind & GC_KIND_ID_MASK) == GC_KIND_DISTRICT_COUNTS)
                ++count;
        return count;
    }
    // The request layer's answer for (map, territory) as a network event.
    void Answer(u32 map, i32 territory, u32 language, u32 count) {
        GcDistrictRecord record = {};
        record.b = map;
        record.c = (u32)territory;
        // Just one language gets a count; the others stay 0 from the cleared record.
        record.counts[language] = count;
        // Posting only queues the event. A pass of zero time delivers it without ageing the
        // counts.
        EventPost(m_context, 0, GC_EVENT_DISTRICT_COUNTS, &record, sizeof(record));
        Pass(0);
    }

    // Copies each reported district while the message is being handled, since the pointer belongs
    // to the sender. The travel message is four words in the order of UiDistrict: mission,
    // territory, language, instance; the territory is cast back to signed so that -2 survives.
    static int ParentProc(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId == FRAME_MSG_NOTIFY) {
            const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
            if (n.notifyId == UICTL_DISTRICT_NOTIFY_CHOSEN)
                s_notified.push_back(*(const UiDistrict *)n.param1);
        } else if (hdr.msgId == UI_MSG_TRAVEL_TO_DISTRICT) {
            const u32 *w = (const u32 *)msg;
            s_travels.push_back({w[0], (i32)w[1], w[2], w[3]});
        }
        return 0;
    }

    FrameId m_parent = 0;
    // Static because ParentProc has no fixture object to write to.
    static inline std::vector<UiDistrict> s_notified;
    static inline std::vector<UiDistrict> s_travels;
};

// Short names for the tables below: ANY is a language's entry with number 0, NUM a single numbered
// district, and MORE the entry that opens the selection dialog.
constexpr u32 ANY = UI_DISTRICT_ITEM_LANGUAGE, NUM = UI_DISTRICT_ITEM_NUMBER, MORE = UI_DISTRICT_ITEM_MORE;

TEST_F(DistrictPicker, ShowsTheCountsAndAsksAgainOnlyAfter31Seconds) {
    const FrameId picker = MakePicker(0, {MAP, 0, 0, 2});
    // Without counts: one populated district, the current number above it,
    // the international districts and "more".
    const std::vector<Item> before = {
        {ANY, 0, 0, 0}, {NUM, 0, 0, 1}, {NUM, 0, 0, 2}, {ANY, -2, 0, 0}, {MORE, 7, 18, 0}};
    EXPECT_EQ(Items(picker), before);
    EXPECT_EQ(Selected(picker), (Item{NUM, 0, 0, 2}));
    EXPECT_TRUE(FrameIsEnabled(List(picker)));

    // Opened: the counts are asked for and the list waits for them.
    OpenByUser(picker);
    EXPECT_EQ(Asked(), 1u);
    // Asking disables the list and leaves it closed, so the player cannot choose from numbers that
    // are about to change.
    EXPECT_FALSE(FrameIsEnabled(List(picker)));
    EXPECT_FALSE(CtlDropListIsOpen(List(picker)));
    Answer(MAP, 1, 0, 9); // another territory's answer changes nothing
    EXPECT_FALSE(FrameIsEnabled(List(picker)));
    // A count of 4 yields numbers 1 to 4. With the any-number entry, the international one and
    // "more" that makes seven items.
    Answer(MAP, 0, 0, 4);
    EXPECT_TRUE(FrameIsEnabled(List(picker)));
    EXPECT_TRUE(CtlDropListIsOpen(List(picker))) << "opens by itself once the counts are there";
    IFrameLayoutPass();
    MathRect opened;
    FrameGetFrameRect(&opened, FrameGetChild(List(picker), CTL_DROPLIST_CHILD_LIST));
    EXPECT_FLOAT_EQ(opened.x1 - opened.x0, 150) << "the picker's list is 150 wide";
    const std::vector<Item> after = {{ANY, 0, 0, 0},  {NUM, 0, 0, 1},  {NUM, 0, 0, 2},  {NUM, 0, 0, 3},
                                     {NUM, 0, 0, 4},  {ANY, -2, 0, 0}, {MORE, 7, 18, 0}};
    EXPECT_EQ(Items(picker), after);
    EXPECT_EQ(Selected(picker), (Item{NUM, 0, 0, 2}));

    // Within 31 s the list opens at once from the cache.
    CtlDropListClose(List(picker));
    // The counts were asked for and answered with no time passing, so they are now 30999 ms old
    // and still fresh. The single millisecond further down brings them to 31000, which is already
    // stale.
    Pass(30999);
    OpenByUser(picker);
    EXPECT_EQ(Asked(), 1u);
    EXPECT_TRUE(FrameIsEnabled(List(picker)));
    EXPECT_TRUE(CtlDropListIsOpen(List(picker)));
    CtlDropListClose(List(picker));
    Pass(1);
    OpenByUser(picker);
    EXPECT_EQ(Asked(), 2u) << "stale at 31 s";
    EXPECT_FALSE(FrameIsEnabled(List(picker)));
    FrameDestroy(picker);
}

TEST_F(DistrictPicker, TravelAsksFirstAndWaitsForTheOutcome) {
    const FrameId picker = MakePicker(UICTL_DISTRICT_STYLE_TRAVEL, {MAP, 0, 0, 2});
    // The district the player is in: no question, no travel.
    Choose(picker, {NUM, 0, 0, 2});
    // Choosing the current district must end without a question, so the absence of the confirm
    // child is checked as well as the absence of a travel.
    EXPECT_FALSE(FrameGetChild(picker, UICTL_DISTRICT_CHILD_CONFIRM));
    EXPECT_TRUE(s_travels.empty());

    // Refused: the current district shows again.
    Choose(picker, {NUM, 0, 0, 1});
    FrameId box = FrameGetChild(picker, UICTL_DISTRICT_CHILD_CONFIRM);
    ASSERT_TRUE(box);
    EXPECT_FALSE(FrameIsEnabled(List(picker)));
    // Button 4 is the refusal and button 6, used below, the acceptance. Only the notification is
    // sent, so the test destroys the box itself.
    FrameNotifyParent(box, DLG_MSG_NOTIFY_BTN_4, 0, 0);
    FrameDestroy(box);
    EXPECT_TRUE(FrameIsEnabled(List(picker)));
    EXPECT_EQ(Selected(picker), (Item{NUM, 0, 0, 2}));
    EXPECT_TRUE(s_travels.empty());

    // Accepted: the travel goes out and the list waits for its outcome.
    Choose(picker, {ANY, -2, 0, 0});
    box = FrameGetChild(picker, UICTL_DISTRICT_CHILD_CONFIRM);
    ASSERT_TRUE(box);
    FrameNotifyParent(box, DLG_MSG_NOTIFY_BTN_6, 0, 0);
    FrameDestroy(box);
    ASSERT_EQ(s_travels.size(), 1u);
    EXPECT_EQ(s_travels[0].mission, MAP);
    EXPECT_EQ(s_travels[0].territory, -2);
    EXPECT_EQ(s_travels[0].instance, 0u);
    EXPECT_FALSE(FrameIsEnabled(List(picker)));
    // While the outcome is open the list shows the chosen destination, not the district the player
    // is still in.
    EXPECT_EQ(Selected(picker), (Item{ANY, -2, 0, 0}));
    // A declined travel ends the wait: the list is enabled again and falls back to the current
    // district.
    FrameBroadcast(UI_MSG_TRAVEL_DECLINED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(List(picker)));
    EXPECT_EQ(Selected(picker), (Item{NUM, 0, 0, 2}));
    EXPECT_TRUE(s_notified.empty()) << "a travelling picker does not notify";
    FrameDestroy(picker);
}

TEST_F(DistrictPicker, NotifiesTheChoiceAndOpensTheDialog) {
    const FrameId picker = MakePicker(0, {MAP, 2, 3, 0});
    // Territory 2 offers English beside the current language; the walk
    // offers the international districts.
    const std::vector<Item> items = {{ANY, 2, 3, 0}, {NUM, 2, 3, 1}, {ANY, 2, 0, 0}, {ANY, -2, 0, 0}, {MORE, 7, 18, 0}};
    EXPECT_EQ(Items(picker), items);
    Choose(picker, {ANY, 2, 0, 0});
    ASSERT_EQ(s_notified.size(), 1u);
    EXPECT_EQ(s_notified[0].territory, 2);
    EXPECT_EQ(s_notified[0].language, 0u);

    Choose(picker, {MORE, 7, 18, 0});
    // "More" opens the dialog and reports nothing by itself, which is why the number of
    // notifications is still 1 at the end.
    const FrameId dialog = FrameGetChild(picker, CHILD_SELECTION_DIALOG);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsEnabled(List(picker)));
    // Regions of home territory 0 in the dialog's order.
    const FrameId regions = FrameGetChild(dialog, UICTL_DISTRICT_SELECT_CHILD_REGION);
    std::vector<u32> offered;
    for (u32 i = 0; i < CtlDropListGetCount(regions); ++i)
        offered.push_back(CtlDropListGetItemData(regions, i));
    EXPECT_EQ(offered, (std::vector<u32>{0, 4, 3, 5}));
    // Compared by the item's data, not its position: the selected region 4 is the second entry of
    // 0, 4, 3, 5.
    EXPECT_EQ(CtlDropListGetItemData(regions, (u32)CtlDropListGetSelection(regions)), 4u);
    // Cancel: the dialog goes and the current district shows.
    FrameNotifyParent(FrameGetChild(dialog, UICTL_DISTRICT_SELECT_CHILD_CANCEL), 6, 0, 0);
    EXPECT_FALSE(FrameGetChild(picker, CHILD_SELECTION_DIALOG));
    EXPECT_TRUE(FrameIsEnabled(List(picker)));
    EXPECT_EQ(s_notified.size(), 1u);
    FrameDestroy(picker);
}

TEST_F(DistrictPicker, BeforeTheGameToldTheDistrictNothingIsOffered) {
    // Created directly and not through MakePicker, so the message that sets the current district
    // is never sent. Opening the list and a declined travel must then leave it empty, ask for
    // nothing and not lock it.
    const FrameId picker = FrameCreate(m_parent, UICTL_DISTRICT_STYLE_TRAVEL, 1, UiCtlDistrictProc, nullptr, nullptr);
    OpenByUser(picker);
    FrameBroadcast(UI_MSG_TRAVEL_DECLINED, nullptr, nullptr);
    EXPECT_EQ(CtlDropListGetCount(List(picker)), 0u);
    EXPECT_EQ(Asked(), 0u);
    EXPECT_TRUE(FrameIsEnabled(List(picker)));
    FrameDestroy(picker);
}

TEST_F(DistrictPicker, HomeTerritoriesOfTheirOwnSeeNothingElse) {
    // For homes 5 and 6 the list is only their own language entry and district 1, with neither the
    // international districts nor "more".
    for (i32 home : {5, 6}) {
        SCOPED_TRACE(home);
        GcTestSetHomeRegion(home);
        const FrameId picker = MakePicker(0, {MAP, home, 0, 1});
        EXPECT_EQ(Items(picker), (std::vector<Item>{{ANY, home, 0, 0}, {NUM, home, 0, 1}}));
        FrameDestroy(picker);
    }
}

// Values the game and the servers report that the tables do not hold are
// brought into range instead of tripping the tables' checks.
TEST_F(DistrictPicker, OutOfRangeServerValuesAreClamped) {
    GcTestSetHomeRegion(2);
    GcSetRegion(99);
    // Every field is out of range. Put into the item word as they are, language 200 would read
    // back as -56 and number 100000 as 1696, its low 12 bits.
    const FrameId picker = MakePicker(0, {5000, 99, 200, 100000});
    EXPECT_EQ(Selected(picker), (Item{ANY, 2, 0, 0})) << "unknown territory: the home territory, any number";
    // A count far beyond what a list can hold stays within the item field.
    const FrameId other = MakePicker(0, {MAP, 0, 17, 0});
    // Language 17 is not kept for territory 0; the selection falls back to language 0.
    EXPECT_EQ(Selected(other), (Item{ANY, 0, 0, 0}));
    OpenByUser(other);
    // The largest possible count; taken literally it would ask for over four billion items.
    Answer(MAP, 0, 0, 0xFFFFFFFF);
    const std::vector<Item> items = Items(other);
    EXPECT_LE(items.size(), (size_t)UI_DISTRICT_NUMBER_MAX + 4);
    // The any-number entry sits at index 0, so number n is at index n and the last allowed number
    // at index UI_DISTRICT_NUMBER_MAX.
    EXPECT_EQ(items[UI_DISTRICT_NUMBER_MAX], (Item{NUM, 0, 0, UI_DISTRICT_NUMBER_MAX}));
    // The dialog, with the player's region out of range too.
    Choose(other, {MORE, 7, 18, 0});
    const FrameId dialog = FrameGetChild(other, CHILD_SELECTION_DIALOG);
    ASSERT_TRUE(dialog);
    // Accepted without touching a control, so the result comes from the dialog's starting
    // selection. With the player's region at 99 that must still be a usable one, and it reports
    // MAP and territory 0.
    FrameNotifyParent(FrameGetChild(dialog, UICTL_DISTRICT_SELECT_CHILD_OK), 6, 0, 0);
    ASSERT_EQ(s_notified.size(), 1u);
    EXPECT_EQ(s_notified[0].mission, MAP);
    EXPECT_EQ(s_notified[0].territory, 0);
    FrameDestroy(other);
    FrameDestroy(picker);
}

} // namespace
