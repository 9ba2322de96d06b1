// The select screen's character list: deleted characters never listed,
// slot counts and padding, the three sort modes, and the stored custom
// order with its repairs written back.
#include "vx/ui/char/uicharselectlist.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"

namespace ui_skin {
namespace {

// PvP by name for the type sort; names missing here do not decode.
std::map<std::u16string, u32> g_pvp;
bool PvpOf(const GcCharacterInfo &info, u32 *pvp) {
    auto it = g_pvp.find(info.characterName);
    if (it == g_pvp.end())
        return false;
    *pvp = it->second;
    return true;
}

class CharSelectList : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        Reset();
    }
    void TearDown() override {
        Reset();
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }
    static void Reset() {
        ArrayClear(GcGetAccountState()->characters);
        ArrayClear(GcGetAccountState()->values);
        g_pvp.clear();
    }
    static void AddCharacter(const char16_t *name, u32 hidden = 0) {
        GcCharacterInfo info = {};
        info.hidden = hidden;
        StrCopy(info.characterName, name, GC_CHARACTER_NAME_CHARS);
        ArrayAdd(GcGetAccountState()->characters, info);
    }
    static void SetExtraSlots(u16 n) {
        GcAccountValue value = {CHAR_SELECT_ACCOUNT_VALUE_SLOTS, n};
        ArrayAdd(GcGetAccountState()->values, value);
    }
    static std::vector<std::u16string> Names(const CArray<CharSelectEntry> &list) {
        std::vector<std::u16string> names;
        for (u32 i = 0; i < list.Count(); ++i)
            names.push_back(list[i].info.characterName);
        return names;
    }
    static std::vector<u8> StoredOrder() {
        u8 order[CHAR_SELECT_ORDER_BYTES];
        const u32 n = CharSelectOrderFromText(PrefGetString(PREF_STRING_SLOT_ORDER), order, sizeof(order));
        return std::vector<u8>(order, order + n);
    }
    static void StoreOrder(const std::vector<u8> &bytes) {
        char16_t text[PREF_STRING_CHARS];
        CharSelectOrderToText(bytes.data(), (u32)bytes.size(), text, PREF_STRING_CHARS);
        PrefSetString(PREF_STRING_SLOT_ORDER, text);
    }
};

TEST_F(CharSelectList, DeletedNeverListedAndSlotsPadded) {
    struct Case {
        u16 extra;
        u32 slots, listed;
    } cases[] = {{0, 2, 2}, {3, 5, 2}, {1, 3, 2}};
    for (const Case &c : cases) {
        Reset();
        AddCharacter(u"Vela Stone");
        AddCharacter(u"Ash Reed", GC_CHARACTER_HIDDEN_DELETED);
        AddCharacter(u"Brom Kettle");
        SetExtraSlots(c.extra);
        CArray<CharSelectEntry> list;
        u32 slots = 0;
        EXPECT_EQ(CharSelectBuildList(&list, &slots), c.listed);
        EXPECT_EQ(slots, c.slots);
        std::vector<std::u16string> expect = {u"Brom Kettle", u"Vela Stone"};
        expect.resize(c.slots);
        EXPECT_EQ(Names(list), expect);
        for (u32 i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list[i].index, -1);
            EXPECT_EQ(list[i].info.hidden, 0u);
        }
    }
    // More characters than slots: all are listed, none padded.
    Reset();
    for (const char16_t *n : {u"Cora Vane", u"Ash Reed", u"Brom Kettle"})
        AddCharacter(n);
    CArray<CharSelectEntry> list;
    u32 slots = 0;
    EXPECT_EQ(CharSelectBuildList(&list, &slots), 3u);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Ash Reed", u"Brom Kettle", u"Cora Vane"}));
}

// Mode 2: PvP first, each group by name, undecodable summaries after,
// empty slots last; mode 1 keeps the name order.
TEST_F(CharSelectList, SortByTypeAndByName) {
    for (const char16_t *n : {u"Dag Moor", u"Ash Reed", u"Cora Vane", u"Brom Kettle", u"Eli Fen"})
        AddCharacter(n);
    SetExtraSlots(5);
    g_pvp = {{u"Dag Moor", 1}, {u"Ash Reed", 0}, {u"Cora Vane", 1}, {u"Eli Fen", 0}};
    CArray<CharSelectEntry> list;
    u32 slots = 0;
    CharSelectBuildList(&list, &slots);
    CharSelectSortList(&list, CHAR_SELECT_SORT_NAME, PvpOf);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Ash Reed", u"Brom Kettle", u"Cora Vane", u"Dag Moor",
                                                        u"Eli Fen", u"", u""}));
    CharSelectSortList(&list, CHAR_SELECT_SORT_TYPE, PvpOf);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Cora Vane", u"Dag Moor", u"Ash Reed", u"Eli Fen",
                                                        u"Brom Kettle", u"", u""}));
    // The order preference is left alone by both.
    EXPECT_EQ(StoredOrder(), std::vector<u8>{});
}

// Mode 0: a good stored order is followed as it stands; a damaged one is
// repaired (free indexes to the entries left without, in list order) and
// written back, and the empty slots stay last.
TEST_F(CharSelectList, CustomOrderAndRepairs) {
    struct Case {
        const char *what;
        std::vector<u8> stored;
        std::vector<std::u16string> names;
        std::vector<u8> written; // empty: left as stored
    } cases[] = {
        {"good", {3, 1, 2}, {u"Brom Kettle", u"Cora Vane", u"Ash Reed", u"", u""}, {}},
        {"index missing", {3, 9, 2}, {u"Brom Kettle", u"Cora Vane", u"Ash Reed", u"", u""}, {3, 1, 2}},
        {"index twice", {2, 2, 1}, {u"Cora Vane", u"Ash Reed", u"Brom Kettle", u"", u""}, {2, 3, 1}},
        {"too short", {3}, {u"Brom Kettle", u"Cora Vane", u"Ash Reed", u"", u""}, {3, 1, 2}},
        {"too long", {2, 3, 1, 4, 5}, {u"Cora Vane", u"Ash Reed", u"Brom Kettle", u"", u""}, {2, 3, 1}},
        // A gap (a character deleted) keeps the others' order, empty slots last.
        {"gap", {4, 1, 2}, {u"Brom Kettle", u"Cora Vane", u"Ash Reed", u"", u""}, {}},
        {"none stored", {}, {u"Ash Reed", u"Brom Kettle", u"Cora Vane", u"", u""}, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        for (const char16_t *n : {u"Ash Reed", u"Brom Kettle", u"Cora Vane"})
            AddCharacter(n);
        SetExtraSlots(3);
        StoreOrder(c.stored);
        CArray<CharSelectEntry> list;
        u32 slots = 0;
        CharSelectBuildList(&list, &slots);
        CharSelectSortList(&list, CHAR_SELECT_SORT_CUSTOM, PvpOf);
        EXPECT_EQ(Names(list), c.names);
        EXPECT_EQ(StoredOrder(), c.written.empty() ? c.stored : c.written);
        std::set<i32> indexes;
        for (u32 i = 0; i < list.Count(); ++i) {
            EXPECT_TRUE(indexes.insert(list[i].index).second);
            EXPECT_LT((u32)list[i].index, list.Count());
            if (i > 0 && list[i].info.characterName[0])
                EXPECT_GT(list[i].index, list[i - 1].index);
        }
    }
}

// A deleted character leaves the stored order; the others keep their
// places, and the next relist takes the order as it stands.
TEST_F(CharSelectList, DeletedCharacterLeavesTheOrder) {
    for (const char16_t *n : {u"Ash Reed", u"Brom Kettle", u"Cora Vane"})
        AddCharacter(n);
    SetExtraSlots(3);
    StoreOrder({3, 1, 2});
    GcFindOrAddCharacter(u"Cora Vane")->hidden = GC_CHARACTER_HIDDEN_DELETED;
    CharSelectForgetDeleted(u"Cora Vane");
    EXPECT_EQ(StoredOrder(), (std::vector<u8>{3, 1}));
    CArray<CharSelectEntry> list;
    u32 slots = 0;
    EXPECT_EQ(CharSelectBuildList(&list, &slots), 2u);
    CharSelectSortList(&list, CHAR_SELECT_SORT_CUSTOM, PvpOf);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Brom Kettle", u"Ash Reed", u"", u"", u""}));
    EXPECT_EQ(StoredOrder(), (std::vector<u8>{3, 1}));
}

// The preference text: two bytes per character, low byte first, the order
// ending at the first zero byte, an odd count padded.
TEST_F(CharSelectList, OrderTextPacking) {
    const u8 order[] = {1, 2, 3};
    char16_t text[4];
    CharSelectOrderToText(order, 3, text, 4);
    EXPECT_EQ(std::u16string(text), (std::u16string{char16_t(0x0201), char16_t(0x0003)}));
    u8 back[8];
    EXPECT_EQ(CharSelectOrderFromText(text, back, sizeof(back)), 3u);
    EXPECT_EQ(std::vector<u8>(back, back + 3), (std::vector<u8>{1, 2, 3}));
    const char16_t stops[] = {0x0201, 0x0300, 0x0504, 0};
    EXPECT_EQ(CharSelectOrderFromText(stops, back, sizeof(back)), 2u);
    EXPECT_EQ(CharSelectOrderFromText(stops, back, 1), 1u);
}

} // namespace
} // namespace ui_skin
