// The character select screen: the cards of a relist, the buttons' rules,
// play by the character's status and the select request's results, delete
// and rename through the dialogs, double clicks, the sort control, the
// purchase offer, and an account without characters going to creation.
#include "vx/ui/char/uicharselect.h"

#include <string>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "tests/vx/ui/account/dialog_parent.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/mission/missionsummary.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/gcstore.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/char/uicharselectlist.h"
#include "vx/ui/char/uichpurchase.h"
#include "vx/ui/char/uichrename.h"
#include "vx/ui/char/uichselector.h"
#include "vx/ui/char/uiconfirmname.h"
#include "vx/ui/uigame.h"

namespace ui_skin {
namespace {

using dialog_parent::FromChild;
using dialog_parent::Ids;
using dialog_parent::NetEvent;

struct Character {
    const char16_t *name;
    u32 pvp;
    u32 status;
    u32 hidden;
};

// What the parent heard of one relist: the names of notification 7 in
// order ("" for an empty slot).
std::vector<std::u16string> s_cards;
// The last play record and selection the parent heard.
UiGameCharacter s_played;
std::u16string s_selection;

class CharSelectTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        dialog_parent::LoadForms();
        // The preferences start from their defaults, kept in memory.
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        GcRequestTestHold(true);
        ResetAccount();
        // No purchase offer is asked for outside the offer's regions.
        GcTestSetHomeRegion(-1);
        PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, CHAR_SELECT_SORT_NAME);
        PrefSetString(PREF_STRING_SLOT_ORDER, u"");
        s_cards.clear();
        s_selection.clear();
        s_played = {};
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        dialog_parent::s_onNotify = nullptr;
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        ResetAccount();
        GcTestSetHomeRegion(0);
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }

    static void ResetAccount() {
        GcClearAccountData();
        ArrayClear(GcGetAccountState()->characters);
    }
    static void AddCharacters(const std::vector<Character> &characters, u32 extraSlots = 0,
                              const char16_t *current = nullptr) {
        for (const Character &c : characters) {
            GcCharacterInfo *info = GcFindOrAddCharacter(c.name);
            MissionCliSummary summary = {};
            summary.chapter = 1;
            summary.level = 3;
            summary.pvp = c.pvp;
            CArray<u8> blob;
            MissionCliSummaryEncode(summary, &blob);
            memcpy(info->summary, blob.m_data, blob.Count());
            info->summaryBytes = blob.Count();
            info->playStatus = c.status;
            info->hidden = c.hidden;
            memset(info->characterId, (int)c.name[0], sizeof(info->characterId));
        }
        GcAccountValue slots = {CHAR_SELECT_ACCOUNT_VALUE_SLOTS, (u16)extraSlots};
        ArrayAdd(GcGetAccountState()->values, slots);
        if (current)
            StrCopy(GcGetAccountState()->characterName, current, GC_CHARACTER_NAME_CHARS);
    }

    // The screen under a parent that records what it hears.
    FrameId Screen() {
        m_parent = dialog_parent::Create();
        dialog_parent::s_onNotify = [](const FrameMsgNotify &n) {
            if (n.notifyId == UI_CHAR_SELECT_NOTIFY_REBUILD) {
                s_cards.clear();
            } else if (n.notifyId == UI_CHAR_SELECT_NOTIFY_CARD) {
                const UiPregameCharacterEntry *entry = (const UiPregameCharacterEntry *)n.param1;
                s_cards.push_back(entry && entry->record ? entry->record->characterName : u"");
            } else if (n.notifyId == UI_CHAR_SELECT_NOTIFY_PLAY) {
                s_played = *(const UiGameCharacter *)n.param1;
            } else if (n.notifyId == UI_CHAR_SELECT_NOTIFY_SELECTION) {
                s_selection = n.param1 ? (const char16_t *)n.param1 : u"";
            }
        };
        FrameSetRectEx(m_parent, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        const FrameId screen = FrameCreate(m_parent, 0x80, 1, UiCharSelectProc, nullptr, u"CharSelect");
        EXPECT_NE(screen, 0u);
        return screen;
    }
    static FrameId Child(FrameId screen, i32 code) { return FrameGetChild(screen, code); }
    static bool Enabled(FrameId screen, i32 code) { return FrameIsEnabled(Child(screen, code)); }
    static bool Shown(FrameId screen, i32 code) { return FrameIsShown(Child(screen, code)); }
    static void Click(FrameId screen, i32 code) {
        FrameSendMessage(Child(screen, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    static u32 Heard(u32 id) {
        u32 n = 0;
        for (u32 i : Ids())
            n += i == id;
        return n;
    }
    static unsigned_ptr Value(u32 id) {
        for (const dialog_parent::Heard &h : dialog_parent::s_heard)
            if (h.notifyId == id)
                return h.value;
        return ~(unsigned_ptr)0;
    }
    // The kind of the one request waiting, ~0 for none.
    static u32 PendingKind() {
        return GcRequestQueueCount() == 1 ? GcRequestTestGet(0)->m_kind & GC_KIND_ID_MASK : ~0u;
    }
    void Drain() {
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        GcRequestTestHold(true);
    }

    FrameId m_parent = 0;
};

using Names = std::vector<std::u16string>;

// The cards hold the live characters by name, then one empty card per free
// slot; a character marked deleted is never listed, and the current one
// comes up selected with the buttons that need a selection.
TEST_F(CharSelectTest, RelistShowsLiveCharactersAndFreeSlots) {
    AddCharacters({{u"Ysolde Marr", 0, 0, 0},
                   {u"Brom Kettle", 0, 0, 0},
                   {u"Gone Away", 0, 0, GC_CHARACTER_HIDDEN_DELETED},
                   {u"Tamsin Reed", 0, 0, 0}},
                  2, u"Brom Kettle");
    const FrameId screen = Screen();
    EXPECT_EQ(s_cards, (Names{u"Brom Kettle", u"Tamsin Reed", u"Ysolde Marr", u""}));
    EXPECT_EQ(s_selection, u"Brom Kettle");
    EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_CREATE), 0u);
    EXPECT_TRUE(Shown(screen, UI_CHAR_SELECT_CHILD_PLAY));
    EXPECT_FALSE(Shown(screen, UI_CHAR_SELECT_CHILD_PLAY_NO_CHAR));
    EXPECT_TRUE(Enabled(screen, UI_CHAR_SELECT_CHILD_PLAY));
    EXPECT_TRUE(Enabled(screen, UI_CHAR_SELECT_CHILD_CREATE));
    EXPECT_TRUE(Enabled(screen, UI_CHAR_SELECT_CHILD_DELETE));
    EXPECT_TRUE(Child(screen, UI_CHAR_SELECT_CHILD_INFO));
    // The selector holds one card per slot.
    i32 card = -2;
    FrameSendMessage(screen, UI_CHAR_SELECT_MSG_QUERY_HIGHLIGHT, nullptr, &card);
    EXPECT_EQ(card, 0);
}

// The buttons follow the slots, the count and the selection.
TEST_F(CharSelectTest, ButtonsFollowSlotsAndSelection) {
    struct Row {
        u32 characters, extraSlots;
        bool current;
        bool create, del, play, playShown;
    } rows[] = {
        {2, 0, true, false, true, true, true},   // both base slots used
        {2, 1, true, true, true, true, true},    // a free slot
        {1, 0, false, true, false, false, false}, // nothing selected
    };
    const char16_t *names[] = {u"Alda Venn", u"Brom Kettle"};
    for (const Row &row : rows) {
        SCOPED_TRACE(&row - rows);
        ResetAccount();
        std::vector<Character> characters;
        for (u32 i = 0; i < row.characters; ++i)
            characters.push_back({names[i], 0, 0, 0});
        AddCharacters(characters, row.extraSlots, row.current ? names[0] : nullptr);
        const FrameId screen = Screen();
        EXPECT_EQ(Enabled(screen, UI_CHAR_SELECT_CHILD_CREATE_NO_CHAR), row.create);
        EXPECT_EQ(Enabled(screen, UI_CHAR_SELECT_CHILD_CREATE), row.create);
        EXPECT_EQ(Enabled(screen, UI_CHAR_SELECT_CHILD_DELETE), row.del);
        EXPECT_EQ(Enabled(screen, UI_CHAR_SELECT_CHILD_PLAY), row.play);
        EXPECT_EQ(Shown(screen, UI_CHAR_SELECT_CHILD_PLAY), row.playShown);
        EXPECT_EQ(Shown(screen, UI_CHAR_SELECT_CHILD_PLAY_NO_CHAR), !row.playShown);
        EXPECT_TRUE(Enabled(screen, UI_CHAR_SELECT_CHILD_LOGOUT));
        // Disabled, the screen offers nothing.
        FrameEnable(screen, 0);
        for (i32 code : {UI_CHAR_SELECT_CHILD_CREATE, UI_CHAR_SELECT_CHILD_DELETE, UI_CHAR_SELECT_CHILD_PLAY,
                         UI_CHAR_SELECT_CHILD_LOGOUT, UI_CHAR_SELECT_CHILD_EDIT_ACCOUNT})
            EXPECT_FALSE(Enabled(screen, code)) << code;
        FrameDestroy(m_parent);
        m_parent = 0;
    }
}

// An account without characters goes to character creation at once, in
// the first slot.
TEST_F(CharSelectTest, AnAccountWithoutCharactersOpensCreation) {
    Screen();
    EXPECT_EQ(s_cards, (Names{u"", u""}));
    ASSERT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_CREATE), 1u);
    EXPECT_EQ(Value(UI_CHAR_SELECT_NOTIFY_CREATE), 0u);
}

// Play by the character's status: 107 opens the free rename, another
// status shows its error, a playable character that is not the account's
// current one is asked for behind the wait, the current one enters at once.
TEST_F(CharSelectTest, PlayFollowsTheStatus) {
    struct Row {
        u32 status;
        bool current;
        i32 child;     // the child that opens, -1 for none
        u32 request;   // the request sent, ~0 for none
        bool entered;  // notification 14 heard
    } rows[] = {
        {UI_CHAR_SELECT_STATUS_RENAME, false, UI_CHAR_SELECT_CHILD_RENAME_DIALOG, ~0u, false},
        {5, false, UI_CHAR_SELECT_CHILD_ERROR, ~0u, false},
        {0, false, UI_CHAR_SELECT_CHILD_PLAY_WAIT, GC_KIND_PLAY_CHARACTER, false},
        {0, true, -1, ~0u, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(&row - rows);
        ResetAccount();
        AddCharacters({{u"Brom Kettle", 0, row.status, 0}, {u"Alda Venn", 0, 0, 0}}, 1,
                      row.current ? u"Brom Kettle" : u"Alda Venn");
        const FrameId screen = Screen();
        dialog_parent::s_heard.clear();
        FrameSendMessage(screen, UI_CHAR_SELECT_MSG_PLAY, (void *)u"Brom Kettle", nullptr);
        for (i32 code : {UI_CHAR_SELECT_CHILD_RENAME_DIALOG, UI_CHAR_SELECT_CHILD_ERROR,
                         UI_CHAR_SELECT_CHILD_PLAY_WAIT})
            EXPECT_EQ(Child(screen, code) != 0, code == row.child) << code;
        EXPECT_EQ(PendingKind(), row.request);
        // The select request waits with the screen disabled.
        if (row.request != ~0u)
            EXPECT_FALSE(FrameIsEnabled(screen));
        EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_PLAY), row.entered ? 1u : 0u);
        // Message 71 selects without telling the parent.
        EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_SELECTION), 0u);
        if (row.entered) {
            EXPECT_EQ(std::u16string(s_played.name), u"Brom Kettle");
            EXPECT_EQ(s_played.friendStatus, UI_CHAR_SELECT_STATUS_ENTRIES[0].status);
            EXPECT_EQ(s_played.key[0], (u8)u'B');
            GcCharacterInfo info;
            GcGetCharacterInfo(u"Brom Kettle", &info);
            EXPECT_EQ(s_played.summaryBytes, info.summaryBytes);
            EXPECT_EQ(memcmp(s_played.summary, info.summary, info.summaryBytes), 0);
        }
        Drain();
        FrameDestroy(m_parent);
        m_parent = 0;
    }
}

// The select request's result: success enters the game with the chosen
// friend status, a cancel says nothing, an error shows it; each ends the
// wait.
TEST_F(CharSelectTest, PlayResultEndsTheWait) {
    for (const u32 result : {0u, 1u, 9u}) {
        SCOPED_TRACE(result);
        ResetAccount();
        AddCharacters({{u"Brom Kettle", 0, 0, 0}, {u"Alda Venn", 0, 0, 0}}, 0, u"Alda Venn");
        const FrameId screen = Screen();
        // Enter the game as "busy" (the third entry).
        const FrameId status = Child(screen, UI_CHAR_SELECT_CHILD_STATUS_OVERRIDE);
        FrameSendMessage(status, CTL_DROPLIST_MSG_SELECT, (void *)(unsigned_ptr)2, nullptr);
        FrameSendMessage(screen, UI_CHAR_SELECT_MSG_PLAY, (void *)u"Brom Kettle", nullptr);
        ASSERT_TRUE(Child(screen, UI_CHAR_SELECT_CHILD_PLAY_WAIT));
        dialog_parent::s_heard.clear();
        GcPlayRecord record = {};
        record.error = result;
        StrCopy(record.name, u"Brom Kettle", GC_CHARACTER_NAME_CHARS);
        NetEvent(screen, GC_EVENT_CHARACTER_PLAY, &record, sizeof(record));
        EXPECT_FALSE(Child(screen, UI_CHAR_SELECT_CHILD_PLAY_WAIT));
        EXPECT_TRUE(FrameIsEnabled(screen));
        EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_PLAY), result == 0 ? 1u : 0u);
        EXPECT_EQ(Child(screen, UI_CHAR_SELECT_CHILD_ERROR) != 0, result > 1);
        if (result == 0) {
            EXPECT_EQ(std::u16string(s_played.name), u"Brom Kettle");
            EXPECT_EQ(s_played.friendStatus, UI_CHAR_SELECT_STATUS_ENTRIES[2].status);
        }
        // A short payload is dropped without reading past it.
        NetEvent(screen, GC_EVENT_CHARACTER_PLAY, &record, 4);
        Drain();
        FrameDestroy(m_parent);
        m_parent = 0;
    }
}

// A name the account does not hold plays nothing.
TEST_F(CharSelectTest, PlayOfAnUnlistedNameDoesNothing) {
    AddCharacters({{u"Brom Kettle", 0, 0, 0}}, 0, u"Brom Kettle");
    const FrameId screen = Screen();
    dialog_parent::s_heard.clear();
    FrameSendMessage(screen, UI_CHAR_SELECT_MSG_PLAY, (void *)u"Nobody Here", nullptr);
    FrameSendMessage(screen, UI_CHAR_SELECT_MSG_PLAY, (void *)u"", nullptr);
    EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_PLAY), 0u);
    EXPECT_EQ(GcRequestQueueCount(), 0u);
    EXPECT_TRUE(FrameIsEnabled(screen));
}

// A summary length the server made longer than a record holds enters the
// game without a summary.
TEST_F(CharSelectTest, OverlongSummaryLengthIsNotPassedOn) {
    AddCharacters({{u"Brom Kettle", 0, 0, 0}}, 0, u"Brom Kettle");
    GcFindOrAddCharacter(u"Brom Kettle")->summaryBytes = 200;
    const FrameId screen = Screen();
    FrameSendMessage(screen, UI_CHAR_SELECT_MSG_PLAY, (void *)u"Brom Kettle", nullptr);
    ASSERT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_PLAY), 1u);
    EXPECT_EQ(s_played.summaryBytes, 0u);
}

// Delete: the dialog confirms the name, the request runs behind the wait,
// success tells the parent and lists the rest; deleting the last character
// sends the player to creation; an error shows it and keeps the list.
TEST_F(CharSelectTest, DeleteThroughTheDialog) {
    AddCharacters({{u"Brom Kettle", 0, 0, 0}, {u"Alda Venn", 0, 0, 0}}, 0, u"Brom Kettle");
    const FrameId screen = Screen();
    for (const char16_t *name : {u"Brom Kettle", u"Alda Venn"}) {
        SCOPED_TRACE(std::string(name, name + 4));
        FrameSendMessage(screen, UI_CHAR_SELECT_MSG_SET_HIGHLIGHT, (void *)name, nullptr);
        Click(screen, UI_CHAR_SELECT_CHILD_DELETE);
        ASSERT_TRUE(Child(screen, UI_CHAR_SELECT_CHILD_DELETE_DIALOG));
        dialog_parent::s_heard.clear();
        FromChild(screen, UI_CHAR_SELECT_CHILD_DELETE_DIALOG, UI_CONFIRM_NAME_NOTIFY_CONFIRMED, (unsigned_ptr)name);
        FrameDestroy(Child(screen, UI_CHAR_SELECT_CHILD_DELETE_DIALOG));
        EXPECT_TRUE(Child(screen, UI_CHAR_SELECT_CHILD_DELETE_WAIT));
        EXPECT_EQ(PendingKind(), GC_KIND_DELETE_CHARACTER);
        Drain();
        // The connection layer marks the record when the delete succeeds.
        GcFindOrAddCharacter(name)->hidden = GC_CHARACTER_HIDDEN_DELETED;
        GcDeleteRecord record = {};
        StrCopy(record.name, name, GC_CHARACTER_NAME_CHARS);
        NetEvent(screen, GC_EVENT_CHARACTER_DELETED, &record, sizeof(record));
        EXPECT_FALSE(Child(screen, UI_CHAR_SELECT_CHILD_DELETE_WAIT));
        EXPECT_TRUE(FrameIsEnabled(screen));
        EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_DELETED), 1u);
        EXPECT_EQ(s_cards.size(), 2u);
        EXPECT_EQ(s_cards[0], name[0] == u'B' ? u"Alda Venn" : u"");
        // Only the last one sends the player to creation, in the first slot.
        EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_CREATE), name[0] == u'A' ? 1u : 0u);
        EXPECT_FALSE(Enabled(screen, UI_CHAR_SELECT_CHILD_DELETE));
    }
    // A refused delete shows the server's error.
    dialog_parent::s_heard.clear();
    GcDeleteRecord refused = {7, {}};
    NetEvent(screen, GC_EVENT_CHARACTER_DELETED, &refused, sizeof(refused));
    EXPECT_TRUE(Child(screen, UI_CHAR_SELECT_CHILD_ERROR));
    EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_DELETED), 0u);
}

// A rename reported by either dialog moves the selection to the new name
// and tells the parent both names.
TEST_F(CharSelectTest, RenameMovesTheSelection) {
    for (const i32 dialog : {UI_CHAR_SELECT_CHILD_RENAME_DIALOG, UI_CHAR_SELECT_CHILD_PAID_RENAME_DIALOG}) {
        SCOPED_TRACE(dialog);
        ResetAccount();
        AddCharacters({{u"Brom Kettle", 0, 0, 0}, {u"Alda Venn", 0, 0, 0}}, 0, u"Alda Venn");
        const FrameId screen = Screen();
        std::u16string told;
        dialog_parent::s_onNotify = [&](const FrameMsgNotify &n) {
            if (n.notifyId == UI_CHAR_SELECT_NOTIFY_RENAMED)
                told = ((const UiChRenamed *)n.param1)->oldName + std::u16string(u">") +
                       ((const UiChRenamed *)n.param1)->newName;
        };
        FrameSendMessage(screen, UI_CHAR_SELECT_MSG_SET_HIGHLIGHT, (void *)u"Brom Kettle", nullptr);
        UiChRenamed renamed = {};
        StrCopy(renamed.oldName, u"Brom Kettle", GC_CHARACTER_NAME_CHARS);
        StrCopy(renamed.newName, u"Brom Ketl", GC_CHARACTER_NAME_CHARS);
        FromChild(screen, dialog, UI_CH_RENAME_NOTIFY_RENAMED, (unsigned_ptr)&renamed);
        EXPECT_EQ(told, u"Brom Kettle>Brom Ketl");
        // Play asks for the new name (the connection layer renamed the
        // record): with the old one it would find no character.
        StrCopy(GcFindOrAddCharacter(u"Brom Kettle")->characterName, u"Brom Ketl", GC_CHARACTER_NAME_CHARS);
        Click(screen, UI_CHAR_SELECT_CHILD_PLAY);
        EXPECT_EQ(PendingKind(), GC_KIND_PLAY_CHARACTER);
        Drain();
        FrameDestroy(m_parent);
        m_parent = 0;
    }
}

// Double-clicking a character's card plays it; an empty card starts
// creation in its slot.
TEST_F(CharSelectTest, DoubleClickPlaysOrCreates) {
    AddCharacters({{u"Brom Kettle", 0, 0, 0}}, 1, u"Brom Kettle");
    const FrameId screen = Screen();
    dialog_parent::s_heard.clear();
    UiChSelectorChosen chosen = {u"Brom Kettle", 1, 0};
    FromChild(screen, UI_CHAR_SELECT_CHILD_SELECTOR, UI_CH_SELECTOR_NOTIFY_CHOSEN, (unsigned_ptr)&chosen);
    EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_PLAY), 1u);
    EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_CREATE), 0u);
    dialog_parent::s_heard.clear();
    UiChSelectorChosen empty = {nullptr, 1, 2};
    FromChild(screen, UI_CHAR_SELECT_CHILD_SELECTOR, UI_CH_SELECTOR_NOTIFY_CHOSEN, (unsigned_ptr)&empty);
    EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_PLAY), 0u);
    EXPECT_EQ(Heard(UI_CHAR_SELECT_NOTIFY_CREATE), 1u);
    EXPECT_EQ(s_selection, u"");
    // A single click only selects.
    dialog_parent::s_heard.clear();
    chosen.doubleClick = 0;
    FromChild(screen, UI_CHAR_SELECT_CHILD_SELECTOR, UI_CH_SELECTOR_NOTIFY_CHOSEN, (unsigned_ptr)&chosen);
    EXPECT_EQ(Ids(), std::vector<u32>{UI_CHAR_SELECT_NOTIFY_SELECTION});
    EXPECT_EQ(s_selection, u"Brom Kettle");
}

// The sort control's choice is kept in the preference and relists: by type
// puts PvP characters first, each group by name, empty slots last; the
// custom order keeps the stored order, repaired when it was damaged.
TEST_F(CharSelectTest, SortModesRelist) {
    AddCharacters({{u"Cara Pell", 0, 0, 0}, {u"Alda Venn", 1, 0, 0}, {u"Brom Kettle", 0, 0, 0}, {u"Dov Ash", 1, 0, 0}},
                  3);
    const FrameId screen = Screen();
    EXPECT_EQ(s_cards, (Names{u"Alda Venn", u"Brom Kettle", u"Cara Pell", u"Dov Ash", u""}));
    FromChild(screen, UI_CHAR_SELECT_CHILD_SORT, CTL_DROPLIST_NOTIFY_SELECT, CHAR_SELECT_SORT_TYPE);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER), CHAR_SELECT_SORT_TYPE);
    EXPECT_EQ(s_cards, (Names{u"Alda Venn", u"Dov Ash", u"Brom Kettle", u"Cara Pell", u""}));
    // The stored order names index 3 twice: Brom, second by name, gets the
    // lowest free index, and the repaired order is written back.
    const char16_t order[] = {0x0404, 0x0201, 0};
    PrefSetString(PREF_STRING_SLOT_ORDER, order);
    FromChild(screen, UI_CHAR_SELECT_CHILD_SORT, CTL_DROPLIST_NOTIFY_SELECT, CHAR_SELECT_SORT_CUSTOM);
    EXPECT_EQ(s_cards, (Names{u"Cara Pell", u"Dov Ash", u"Brom Kettle", u"Alda Venn", u""}));
    u8 stored[8] = {};
    ASSERT_EQ(CharSelectOrderFromText(PrefGetString(PREF_STRING_SLOT_ORDER), stored, sizeof(stored)), 4u);
    EXPECT_EQ(std::vector<u8>(stored, stored + 4), (std::vector<u8>{4, 3, 1, 2}));
}

// The offer reply, whatever its result, brings up the purchase panel with
// the offer's value, which the screen answers to the offer query; a click
// on the panel opens the store's page.
TEST_F(CharSelectTest, OfferReplyShowsThePurchasePanel) {
    AddCharacters({{u"Brom Kettle", 0, 0, 0}}, 0, u"Brom Kettle");
    // The offer is asked for in home regions 0 to 3 only.
    for (const i32 region : {0, 3, 4, -1}) {
        GcTestSetHomeRegion(region);
        Screen();
        EXPECT_EQ(PendingKind(), region >= 0 && region <= 3 ? GC_KIND_STORE_OFFER : ~0u) << region;
        Drain();
        FrameDestroy(m_parent);
    }
    const FrameId screen = Screen();
    EXPECT_FALSE(Child(screen, UI_CHAR_SELECT_CHILD_PURCHASE));
    const u32 reply[2] = {5, 0x800};
    NetEvent(screen, GC_EVENT_STORE_OFFER, reply, sizeof(reply));
    EXPECT_TRUE(Child(screen, UI_CHAR_SELECT_CHILD_PURCHASE));
    u32 answer[3] = {9, 9, 9};
    FrameBroadcast(UI_MSG_QUERY_CHAR_SELECT_OFFER, nullptr, answer);
    EXPECT_EQ(answer[0], 0u);
    EXPECT_EQ(answer[1], 0x800u);
    EXPECT_EQ(answer[2], 0u);
    FromChild(screen, UI_CHAR_SELECT_CHILD_PURCHASE, UI_CH_PURCHASE_NOTIFY_CLICKED);
    EXPECT_EQ(dialog_parent::s_urls.size(), 1u);
}

// More slots bought while the screen is up add empty cards; a rename
// credit brings the rename button.
TEST_F(CharSelectTest, RefreshAddsSlotsAndRenameCredit) {
    AddCharacters({{u"Brom Kettle", 0, 0, 0}}, 0, u"Brom Kettle");
    const FrameId screen = Screen();
    EXPECT_FALSE(Enabled(screen, UI_CHAR_SELECT_CHILD_RENAME));
    s_cards.clear();
    ArrayClear(GcGetAccountState()->values);
    GcAccountValue values[] = {{CHAR_SELECT_ACCOUNT_VALUE_SLOTS, 2}, {UI_CH_RENAME_ACCOUNT_VALUE_CREDITS, 1}};
    for (const GcAccountValue &v : values)
        ArrayAdd(GcGetAccountState()->values, v);
    NetEvent(screen, GC_EVENT_ACCOUNT_UPDATED, nullptr, 0);
    EXPECT_EQ(s_cards, (Names{u"", u""}));
    EXPECT_TRUE(Enabled(screen, UI_CHAR_SELECT_CHILD_RENAME));
    EXPECT_TRUE(Child(screen, UI_CHAR_SELECT_CHILD_TITLE));
}

} // namespace
} // namespace ui_skin
