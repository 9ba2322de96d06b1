// The character creation screen: each state shows its own pages and
// buttons, the buttons and a double-clicked card move between the states,
// the create button waits for a valid name, and a creation sends the name
// with the appearance, keeps the custom character order, makes the created
// character the current one and tells the game frame the outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/mission/missiondisplay.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/pref/pref.h"
#include "vx/ui/char/uicharselectlist.h"
#include "vx/ui/game/charcreate/charcreate.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatename.h"
#include "vx/ui/uicardselect.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uinamecreator.h"

namespace charcreate_test {

// What the game frame heard, and the created character's record as it was
// during the notification.
struct Heard {
    u32 notifyId;
    std::u16string name;
    std::vector<u8> summary;
    u8 firstIdByte;
};
std::vector<Heard> s_heard;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.childCode == 3 && n.notifyId >= FRAME_NOTIFY_EX) {
            Heard heard = {n.notifyId, u"", {}, 0};
            if (n.notifyId == CHAR_CREATE_NOTIFY_CREATED) {
                const CharCreateCreated &c = *(const CharCreateCreated *)n.param1;
                heard.name = c.name;
                heard.summary.assign(c.summary, c.summary + c.summaryBytes);
                heard.firstIdByte = c.characterId[0];
            }
            s_heard.push_back(heard);
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The model frame: answers the new character's slot.
constexpr i32 NEW_SLOT = 2;
int ModelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_PREGAME_MSG_QUERY_CREATE_SLOT && out)
        *(i32 *)out = NEW_SLOT;
    return FrameCallBaseProc(hdr, msg, out);
}

class CharCreateScreen : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        GcRequestTestHold(true);
        ResetAccount();
        s_heard.clear();
        m_parent = FrameCreate(0, 0, 80, ParentProc, nullptr, nullptr);
        m_model = FrameCreate(0, 0, 81, ModelProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        FrameDestroy(m_model);
        CreationFixture::TearDown();
    }
    void AfterContext() override {
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        ResetAccount();
    }
    static void ResetAccount() {
        GcClearAccountData();
        ArrayClear(GcGetAccountState()->characters);
    }

    void Open() {
        const CharCreateParam param = {0, m_model};
        m_screen = FrameCreate(m_parent, 0x80, 3, CharCreateProc, (void *)&param, nullptr);
        ASSERT_NE(m_screen, 0u);
        FrameSetRect(m_screen, {0, 0}, {1024, 768});
    }
    FrameId Child(i32 code) const { return FrameGetChild(m_screen, code); }
    bool Shown(i32 code) const { return Child(code) && FrameIsShown(Child(code)); }
    void Click(i32 code) {
        ASSERT_TRUE(Shown(code)) << code;
        FrameSendMessage(Child(code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    u32 Query(u32 msgId) {
        u32 answer = 0;
        FrameBroadcast(msgId, nullptr, &answer);
        return answer;
    }
    std::u16string Title() {
        CArray<char16_t> text;
        FrameSendMessage(Child(CHAR_CREATE_CHILD_TITLE), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.m_data) : u"";
    }
    // The server confirmed the creation character's profession: no request
    // is outstanding any more.
    static void ConfirmProfession() {
        CharUiProfessions professions = {CharCliGetValueAgent64(), 1, 0};
        FrameBroadcast(UI_MSG_PROFESSIONS, &professions, nullptr);
    }
    void TypeName(const std::u16string &text) {
        const FrameId entry = FrameGetChild(Child(CHAR_CREATE_CHILD_NAME), CR_NAME_CHILD_ENTRY);
        ASSERT_NE(entry, 0u);
        const FrameId edit = FrameGetChild(entry, NAME_CREATOR_CHILD_EDIT);
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, text.substr(0, text.size() - 1).c_str());
        FrameMsgChar ch = {text.back(), 0, 0};
        IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &ch, nullptr);
    }
    // To the name state with a valid name typed.
    void ReachTheName(const std::u16string &name) {
        Open();
        for (u32 state = 0; state < CR_STATE_NAME; ++state)
            Click(CHAR_CREATE_CHILD_NEXT);
        ConfirmProfession();
        TypeName(name);
    }
    // The created character as the game server reports it (398).
    void Created(const std::u16string &name, u32 summaryBytes) {
        GameWire wire;
        wire.U16(398);
        for (u32 i = 0; i < 16; ++i)
            wire.U8(i == 0 ? 0xc4 : 0);
        wire.Text(name).U16(0).U16(summaryBytes);
        for (u32 i = 0; i < summaryBytes; ++i)
            wire.U8(i + 1);
        ASSERT_EQ(m_server.Receive(wire), 1u);
    }
    void PlayAnswer(u32 result, u32 bytes = sizeof(GcPlayRecord)) {
        GcPlayRecord record = {};
        record.error = result;
        FrameMsgNetEvent event = {{GC_EVENT_CHARACTER_PLAY, 0, bytes}, &record};
        IFrameBroadcast(FRAME_MSG_NET_EVENT, &event, nullptr);
    }
    std::vector<u32> HeardIds() const {
        std::vector<u32> ids;
        for (const Heard &h : s_heard)
            ids.push_back(h.notifyId);
        return ids;
    }

    FrameId m_parent = 0, m_model = 0, m_screen = 0;
};

// Walking forward with the next button and back with the previous one:
// every state shows its pages, its title and only its buttons.
TEST_F(CharCreateScreen, EachStateShowsItsPagesTitleAndButtons) {
    Open();
    const struct {
        i32 page;
        u32 title;
        bool cancel, prev, next, create;
    } states[CREATE_STATES] = {
        {CHAR_CREATE_CHILD_CHAPTER, 362, true, false, true, false},
        {CHAR_CREATE_CHILD_PROFESSION, 364, false, true, true, false},
        {CHAR_CREATE_CHILD_SEX, 366, false, true, true, false},
        {CHAR_CREATE_CHILD_APPEARANCE, 360, false, true, true, false},
        {CHAR_CREATE_CHILD_ITEM_COLOR, 361, false, true, true, false},
        {CHAR_CREATE_CHILD_NAME, 365, false, true, false, true},
    };
    for (u32 state = 0; state < CREATE_STATES; ++state) {
        SCOPED_TRACE(state);
        if (state)
            Click(CHAR_CREATE_CHILD_NEXT);
        const auto &s = states[state];
        EXPECT_TRUE(Shown(s.page));
        for (u32 other = 0; other < CREATE_STATES; ++other)
            if (other != state && states[other].page != s.page)
                EXPECT_FALSE(Shown(states[other].page)) << "the page of state " << other;
        EXPECT_EQ(Shown(CHAR_CREATE_CHILD_CANCEL), s.cancel);
        EXPECT_EQ(Shown(CHAR_CREATE_CHILD_PREV), s.prev);
        EXPECT_EQ(Shown(CHAR_CREATE_CHILD_NEXT), s.next);
        EXPECT_EQ(Shown(CHAR_CREATE_CHILD_CREATE), s.create);
        EXPECT_TRUE(Shown(CHAR_CREATE_CHILD_STATE));
        EXPECT_TRUE(Shown(CHAR_CREATE_CHILD_TITLE));
        EXPECT_EQ(Shown(CHAR_CREATE_CHILD_DOLL), state >= CR_STATE_APPEARANCE);
        EXPECT_EQ(Title(), std::u16string(TextEncodeId(s.title)));
    }
    EXPECT_FALSE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_CREATE))) << "no name typed";
    EXPECT_TRUE(FrameIsDescendant(Child(CHAR_CREATE_CHILD_NAME), FrameGetFocus())) << "the name page has the focus";

    for (u32 state = CR_STATE_NAME; state > 0; --state)
        Click(CHAR_CREATE_CHILD_PREV);
    EXPECT_TRUE(Shown(CHAR_CREATE_CHILD_CHAPTER));
    EXPECT_EQ(Title(), std::u16string(TextEncodeId(362)));
    EXPECT_EQ(Query(UI_MSG_QUERY_CHAR_CREATE_OPEN), 1u);
    EXPECT_EQ(Query(UI_MSG_QUERY_CHAR_CREATE_BUSY), 0u);
    EXPECT_TRUE(s_heard.empty());

    Click(CHAR_CREATE_CHILD_CANCEL);
    EXPECT_EQ(HeardIds(), std::vector<u32>({CHAR_CREATE_NOTIFY_CANCELLED}));
}

// A double-clicked chapter card moves on like the next button; a single
// click only chooses.
TEST_F(CharCreateScreen, ADoubleClickedCardMovesToTheNextState) {
    Open();
    const FrameId cards = FrameGetChild(Child(CHAR_CREATE_CHILD_CHAPTER), 0);
    ASSERT_NE(cards, 0u);
    FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, 0, 0);
    EXPECT_TRUE(Shown(CHAR_CREATE_CHILD_CHAPTER));
    FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, 1, 0);
    EXPECT_FALSE(Shown(CHAR_CREATE_CHILD_CHAPTER));
    EXPECT_TRUE(Shown(CHAR_CREATE_CHILD_PROFESSION));
}

// The custom order: a character named after the first and before the
// second listed one gets its byte after the first stored byte.
TEST(CharCreateOrder, TheNewByteGoesWhereTheNameSorts) {
    const char16_t *names[] = {u"Dan", u"Bea"};
    const u8 stored[] = {7, 9, 4};
    const struct {
        const char16_t *name;
        std::vector<u8> order;
    } rows[] = {
        {u"Cid", {7, 3, 9}}, // stored bytes past the listed count are dropped
        {u"Abe", {3, 7, 9}},
        {u"Eve", {7, 9, 3}},
    };
    for (const auto &row : rows) {
        u8 out[8] = {};
        const u32 n = CharCreateInsertOrder(stored, sizeof(stored), names, 2, row.name, NEW_SLOT, out, sizeof(out));
        EXPECT_EQ(std::vector<u8>(out, out + n), row.order) << std::u16string(row.name).size();
    }
    u8 out[4] = {};
    EXPECT_EQ(CharCreateInsertOrder(nullptr, 0, nullptr, 0, u"Ann", 0, out, sizeof(out)), 1u);
    EXPECT_EQ(out[0], 1u) << "the first character of an account";
    EXPECT_EQ(CharCreateInsertOrder(stored, 1, names, 2, u"Eve", 0, out, sizeof(out)), 2u)
        << "a stored order shorter than the list";
}

// From the name to the game: the create button waits for a valid name,
// sends it with the appearance and stores the order; the created character
// is made the current one, and the answer ends creation with it.
TEST_F(CharCreateScreen, ACreationSendsTheNameAndEndsWithTheCreatedCharacter) {
    GcFindOrAddCharacter(u"Dan");
    GcFindOrAddCharacter(u"Bea");
    const u8 stored[] = {1, 2};
    char16_t text[PREF_STRING_CHARS];
    CharSelectOrderToText(stored, sizeof(stored), text, PREF_STRING_CHARS);
    PrefSetString(PREF_STRING_SLOT_ORDER, text);

    ReachTheName(u"Cid Arlo");
    ASSERT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_CREATE)));
    m_server.Sent();
    Click(CHAR_CREATE_CHILD_CREATE);
    const std::vector<u8> sent = m_server.Sent();
    GameWire expected;
    expected.U16(146).Text(u"Cid Arlo");
    ASSERT_GE(sent.size(), expected.bytes.size() + 8);
    EXPECT_EQ(std::vector<u8>(sent.begin(), sent.begin() + (long)expected.bytes.size()), expected.bytes);
    ASSERT_EQ(sent.size(), expected.bytes.size() + 8);
    u32 block[2];
    memcpy(block, sent.data() + expected.bytes.size(), sizeof(block));
    EXPECT_EQ(block[1], 0u) << "the appearance word and a zero word";
    EXPECT_FALSE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_NAME))) << "the controls wait for the answer";

    u8 order[8];
    const u32 bytes = CharSelectOrderFromText(PrefGetString(PREF_STRING_SLOT_ORDER), order, sizeof(order));
    EXPECT_EQ(std::vector<u8>(order, order + bytes), std::vector<u8>({1, NEW_SLOT + 1, 2}));

    // A refusal shows its reason and gives the controls back.
    u32 refusal = 29;
    FrameBroadcast(UI_MSG_CREATE_FAILED, &refusal, nullptr);
    EXPECT_NE(Child(CHAR_CREATE_CHILD_REFUSED), 0u);
    EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_NAME)));
    FrameDestroy(Child(CHAR_CREATE_CHILD_REFUSED));

    Click(CHAR_CREATE_CHILD_CREATE);
    const u32 before = GcRequestQueueCount();
    Created(u"Cid Arlo", 12);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"Cid Arlo");
    EXPECT_EQ(GcRequestQueueCount(), before + 1) << "the created character is made the current one";
    EXPECT_EQ(Query(UI_MSG_QUERY_CHAR_CREATE_BUSY), 1u);
    EXPECT_NE(Child(CHAR_CREATE_CHILD_NET_WAIT), 0u);
    EXPECT_TRUE(s_heard.empty());

    PlayAnswer(0);
    EXPECT_EQ(Child(CHAR_CREATE_CHILD_NET_WAIT), 0u);
    EXPECT_EQ(Query(UI_MSG_QUERY_CHAR_CREATE_BUSY), 0u);
    ASSERT_EQ(HeardIds(), std::vector<u32>({CHAR_CREATE_NOTIFY_CREATED}));
    EXPECT_EQ(s_heard[0].name, u"Cid Arlo");
    EXPECT_EQ(s_heard[0].firstIdByte, 0xc4u);
    EXPECT_EQ(s_heard[0].summary, std::vector<u8>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// The play request's other answers: 1 ends creation without a character,
// any other shows the error, whose closing ends creation; an answer too
// short for its result, and a created character whose summary a record
// cannot hold, end creation the same way instead of being taken for a
// success or played with a cut summary.
TEST_F(CharCreateScreen, FailedEndsGoThroughTheErrorFrame) {
    const struct {
        const char *what;
        u32 summaryBytes, result, answerBytes;
        bool errorFrame;
    } rows[] = {
        {"ended", 10, 1, sizeof(GcPlayRecord), false},
        {"refused", 10, 9, sizeof(GcPlayRecord), true},
        {"no result", 10, 0, 3, true},
        {"summary too long", NET_CHARACTER_SUMMARY_MAX + 1, 0, 0, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        s_heard.clear();
        ReachTheName(u"Cid Arlo");
        Click(CHAR_CREATE_CHILD_CREATE);
        Created(u"Cid Arlo", row.summaryBytes);
        if (row.summaryBytes <= NET_CHARACTER_SUMMARY_MAX)
            PlayAnswer(row.result, row.answerBytes);
        else
            EXPECT_EQ(Query(UI_MSG_QUERY_CHAR_CREATE_BUSY), 0u) << "nothing is made current";
        const FrameId error = Child(CHAR_CREATE_CHILD_ERROR);
        EXPECT_EQ(error != 0, row.errorFrame);
        if (error) {
            EXPECT_TRUE(s_heard.empty());
            FrameNotifyParent(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
        }
        EXPECT_EQ(HeardIds(), std::vector<u32>({CHAR_CREATE_NOTIFY_ENDED}));
        FrameDestroy(m_screen);
        m_screen = 0;
    }
}

} // namespace charcreate_test
