// The friend list: the server's answers and notices as the network client
// posts them (results, renames, locations, presence), the local categories,
// the ids that freed entries leave for reuse, the ignore list by character
// name, what goes to the server and what changes only when it answers, and
// the broadcasts every change makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "tests/support/chat_posts.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/friend_events.h"
#include "vx/friend/friend.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcrequest.h"

namespace friend_test {

// One broadcast as Listen took it down. How much is filled depends on msgId: an added entry gives
// id and name, a removed one just its id, a rename the error and the name, a change the entry's id
// and name with its previous category and status, and a refusal leaves the defaults. The name is
// copied, so it can be checked after the entry has changed or gone.
struct Heard {
    u32 msgId;
    u32 value = 0;        // friend id, or error code
    std::u16string name;  // entry's friend name, or the renamed name
    u32 previousCategory = 0;
    u32 previousStatus = 0;
};

class FriendTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        // Requests stay in the queue while the hold is on, which is what lets Requests() read them
        // and lets a test play the server's answer itself.
        GcRequestTestHold(true);
        // The list is static and outlives the fixture object, so a test that did not empty it
        // would count the broadcasts of the test before it.
        s_heard.clear();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 id : {UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_REFUSED, UI_MSG_FRIEND_REMOVED, UI_MSG_FRIEND_RENAMED,
                       UI_MSG_FRIEND_CHANGED})
            FrameSubscribe(m_listener, id);
        m_chat.Start();
        FriendStartup();
    }
    // The waiting requests are cancelled while the hold is still on, before it is lifted and the
    // completions are run. The friend list is shut down first, while the listener frame still
    // exists.
    void TearDown() override {
        FriendShutdown();
        m_chat.Stop();
        FrameDestroy(m_listener);
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        Pass(0);
        FrameFixture::TearDown();
    }

    // Plays the server's answer about one friend and runs a pass, so the effect can be checked as
    // soon as this returns. Category 0 takes the entry off the list, and an error other than 0 is
    // a refusal that leaves the list alone.
    void Result(const std::u16string &character, const std::u16string &name, u32 category, u8 guid = 0,
                u32 error = 0) {
        friend_events::PostResult(m_context, character, name, category, guid, error);
        Pass(0);
    }
    // The entry is looked up by friend name; the status, character name and guid are the news
    // about it. A guid of 0 sends an id of zero bytes, any other value fills all the id's bytes
    // with it.
    void Presence(const std::u16string &name, u32 status, const std::u16string &character, u8 guid = 0) {
        GcPresenceRecord record = {};
        // u16string::copy writes no terminator. The record was zeroed and one character fewer than
        // FRIEND_NAME_CHARS is copied, so the zero that ends the name is already there.
        name.copy(record.name, FRIEND_NAME_CHARS - 1);
        character.copy(record.secondName, FRIEND_NAME_CHARS - 1);
        record.status = status;
        if (guid)
            for (u8 &b : record.friendId)
                b = guid;
        EventPost(m_context, 0, GC_EVENT_FRIEND_PRESENCE, &record, sizeof(record));
        Pass(0);
    }
    void Location(const std::u16string &name, u32 value) {
        GcNameStatusRecord record = {};
        name.copy(record.name, FRIEND_NAME_CHARS - 1);
        record.value = value;
        // Despite its name, this event sets the entry's location, not its status: 77 posted here
        // is read back from ann->location.
        EventPost(m_context, 0, GC_EVENT_FRIEND_STATUS, &record, sizeof(record));
        Pass(0);
    }
    // The entry is found by guid alone. The name in the record is the wanted new name, which on an
    // error is passed on to the listener but not stored.
    void Renamed(u8 guid, const std::u16string &name, u32 error) {
        GcFriendNamedRecord record = {};
        record.error = error;
        for (u8 &b : record.friendId)
            b = guid;
        name.copy(record.name, FRIEND_NAME_CHARS - 1);
        EventPost(m_context, 0, GC_EVENT_FRIEND_NAMED, &record, sizeof(record));
        Pass(0);
    }
    // Gives 0 when the name is not on the list. That cannot be mistaken for an entry here, since
    // the ids handed out start at 1.
    static u32 IdOf(const char16_t *name) {
        const FriendEntry *entry = FriendFindByName(name);
        return entry ? entry->friendId : 0;
    }
    static std::vector<u32> HeardIds() {
        std::vector<u32> ids;
        for (const Heard &h : s_heard)
            ids.push_back(h.msgId);
        return ids;
    }
    // Kinds of the friend requests waiting to go out.
    static std::vector<u32> Requests() {
        std::vector<u32> kinds;
        for (u32 i = 0; GcRequest *request = GcRequestTestGet(i); ++i)
            kinds.push_back(request->m_kind & GC_KIND_ID_MASK);
        return kinds;
    }

    static inline std::vector<Heard> s_heard;
    FrameId m_listener = 0;
    ChatPosts m_chat;

private:
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        // The test by range relies on the five friend messages having neighbouring ids, with ADDED
        // the lowest and CHANGED the highest. A new message outside that range would have to be
        // added here and in SetUp.
        if (hdr.msgId < UI_MSG_FRIEND_ADDED || hdr.msgId > UI_MSG_FRIEND_CHANGED)
            return 0;
        Heard heard{hdr.msgId};
        switch (hdr.msgId) {
        case UI_MSG_FRIEND_ADDED:
            heard.value = static_cast<const FriendEntry *>(msg)->friendId;
            heard.name = static_cast<const FriendEntry *>(msg)->friendName;
            break;
        case UI_MSG_FRIEND_REMOVED:
            // The payload is the bare id, not an entry as for ADDED.
            heard.value = *static_cast<const u32 *>(msg);
            break;
        case UI_MSG_FRIEND_RENAMED:
            heard.value = static_cast<const FriendUiRenamed *>(msg)->error;
            heard.name = static_cast<const FriendUiRenamed *>(msg)->name;
            break;
        case UI_MSG_FRIEND_CHANGED: {
            // The entry already holds its new values when this arrives, so what it was before can
            // be read just from the two previous fields.
            const FriendUiChanged *changed = static_cast<const FriendUiChanged *>(msg);
            heard.value = changed->entry->friendId;
            heard.name = changed->entry->friendName;
            heard.previousCategory = changed->previousCategory;
            heard.previousStatus = changed->previousStatus;
            break;
        }
        default:
            break;
        }
        s_heard.push_back(heard);
        return 0;
    }
};

TEST_F(FriendTest, ServerAnswersMakeChangeAndRemoveEntries) {
    FriendAdd(u"Ann Char", u"Ann", 1);
    EXPECT_EQ(Requests(), std::vector<u32>{GC_KIND_FRIEND});
    EXPECT_EQ(FriendFindByName(u"Ann"), nullptr) << "nothing before the server answers";

    Result(u"", u"Nobody", 0); // an answer of 0 for an unknown person: nothing
    EXPECT_TRUE(s_heard.empty());
    Result(u"Ann Char", u"Ann", 1, 0xA1);
    const FriendEntry *ann = FriendFindByName(u"Ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->category, 1u);
    EXPECT_EQ(ann->status, FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(FriendFindByCharacter(u"Ann Char"), ann);
    const u8 guid[16] = {0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1,
                         0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1};
    EXPECT_EQ(FriendFindByGuid(guid), ann);
    EXPECT_EQ(FriendGetCategoryCount(1), 1u);

    // A result without a character name, of an unknown category: the entry
    // keeps both; then a move to the ignore list.
    s_heard.clear();
    // Category 9 is not taken over and the empty character name does not wipe the stored one, yet
    // the answer still counts among the broadcasts checked below.
    Result(u"", u"Ann", 9);
    EXPECT_EQ(ann->category, 1u);
    EXPECT_EQ(std::u16string(ann->characterName), u"Ann Char");
    Location(u"Ann", 77);
    EXPECT_EQ(ann->location, 77u);
    Result(u"Ann Alt", u"Ann", 2);
    EXPECT_EQ(ann->category, 2u);
    EXPECT_EQ(ann->location, 0u) << "cleared on the ignore list";
    EXPECT_EQ(FriendFindByCharacter(u"Ann Char"), nullptr);
    EXPECT_TRUE(FriendIsIgnored(u"Ann Alt"));
    EXPECT_EQ(FriendGetCategoryCount(1), 0u);
    EXPECT_EQ(FriendGetCategoryCount(2), 1u);
    // Three posts since the clear, three broadcasts: the result that altered neither field, the
    // location and the move. The last one tells that the entry came from category 1.
    ASSERT_EQ(s_heard.size(), 3u);
    EXPECT_EQ(s_heard[2].msgId, UI_MSG_FRIEND_CHANGED);
    EXPECT_EQ(s_heard[2].previousCategory, 1u);

    // Saved now because the entry is gone after the next answer, and ann must not be read then.
    const u32 id = ann->friendId;
    s_heard.clear();
    Result(u"", u"Ann", 0);
    EXPECT_EQ(FriendFindByName(u"Ann"), nullptr);
    EXPECT_EQ(FriendFindByGuid(guid), nullptr);
    EXPECT_FALSE(FriendIsIgnored(u"Ann Alt"));
    ASSERT_EQ(HeardIds(), std::vector<u32>{UI_MSG_FRIEND_REMOVED});
    EXPECT_EQ(s_heard[0].value, id);
}

// The freed ids work as a stack. Five entries take 1 to 5, then 3 and 5 are freed in that order;
// B1 takes 5, B2 takes 3, and with nothing left to reuse B3 gets the new id 6.
TEST_F(FriendTest, FreedIdsAreReusedMostRecentFirst) {
    for (const char16_t *name : {u"A1", u"A2", u"A3", u"A4", u"A5"})
        Result(name, name, 1);
    EXPECT_EQ(IdOf(u"A1"), 1u);
    EXPECT_EQ(IdOf(u"A5"), 5u);
    Result(u"", u"A3", 0);
    Result(u"", u"A5", 0);
    Result(u"B1", u"B1", 1);
    Result(u"B2", u"B2", 2);
    EXPECT_EQ(IdOf(u"B1"), 5u);
    EXPECT_EQ(IdOf(u"B2"), 3u);
    Result(u"B3", u"B3", 1);
    EXPECT_EQ(IdOf(u"B3"), 6u);

    std::vector<std::u16string> order;
    u32 cursor = 0;
    // The walk goes by id, not by age: B2 sits at 3 and B1 at 5, so B2 comes out before the older
    // A4 and B1 after it. The cursor starts at 0 and the walk ends on null.
    while (const FriendEntry *entry = FriendEnum(&cursor))
        order.push_back(entry->friendName);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"A1", u"A2", u"B2", u"A4", u"B1", u"B3"}));
}

TEST_F(FriendTest, LocalEntriesLiveOnlyHere) {
    FriendAdd(u"Cy Char", u"Cy", 3);
    // No pass is run here: a local entry is made and broadcast within the FriendAdd call itself.
    ASSERT_EQ(HeardIds(), std::vector<u32>{UI_MSG_FRIEND_ADDED});
    EXPECT_EQ(s_heard[0].name, u"Cy");
    const FriendEntry *cy = FriendFindByName(u"Cy");
    ASSERT_NE(cy, nullptr);
    EXPECT_EQ(cy->status, 1u);
    // The friend name decides what is a duplicate. A different character and category do not help,
    // and the second add leaves no entry, request or broadcast to the server.
    FriendAdd(u"Other", u"Cy", 4);
    EXPECT_EQ(FriendGetCategoryCount(4), 0u) << "a friend name already present";
    EXPECT_TRUE(Requests().empty());

    // Moved to the friends: gone at once, asked of the server, back when it
    // answers as a server entry.
    const u32 id = cy->friendId;
    s_heard.clear();
    // This frees the local entry, so cy is not used from here on and the id was saved before the
    // call.
    FriendSetCategory(id, 1);
    EXPECT_EQ(FriendFindByName(u"Cy"), nullptr);
    EXPECT_EQ(Requests(), std::vector<u32>{GC_KIND_FRIEND});
    ASSERT_EQ(HeardIds(), std::vector<u32>{UI_MSG_FRIEND_REMOVED});
    EXPECT_EQ(s_heard[0].value, id);
    Result(u"Cy Char", u"Cy", 1, 0xC1);
    ASSERT_NE(FriendFindByName(u"Cy"), nullptr);
    EXPECT_EQ(FriendFindByName(u"Cy")->category, 1u);

    // A local entry goes at once; a server entry only when the server says.
    FriendAdd(u"Di", u"Di", 4);
    s_heard.clear();
    FriendRemove(IdOf(u"Di"));
    EXPECT_EQ(HeardIds(), std::vector<u32>{UI_MSG_FRIEND_REMOVED});
    FriendRemove(IdOf(u"Cy"));
    EXPECT_NE(FriendFindByName(u"Cy"), nullptr);
    // The first request is still the one from the move of Cy to category 1, as the hold keeps it
    // waiting; the second is this removal. Removing Di, a local entry, added none.
    EXPECT_EQ(Requests(), (std::vector<u32>{GC_KIND_FRIEND, GC_KIND_FRIEND}));
    FriendSetName(IdOf(u"Cy"), u"Cyrus");
    EXPECT_EQ(Requests(), (std::vector<u32>{GC_KIND_FRIEND, GC_KIND_FRIEND, GC_KIND_FRIEND_NAME}));
}

// The three entries lie in categories 2, 1 and 3, and just the one in 2 counts as ignored. A null
// name is answered with false.
TEST_F(FriendTest, IgnoringGoesByCharacterNameAndCategory) {
    Result(u"Eve", u"Eve Account", 2);
    Result(u"Fay", u"Fay Account", 1);
    FriendAdd(u"Gus", u"Gus Account", 3);
    EXPECT_TRUE(FriendIsIgnored(u"Eve"));
    EXPECT_FALSE(FriendIsIgnored(u"Eve Account")) << "the account's name is not a character";
    EXPECT_FALSE(FriendIsIgnored(u"eve")) << "names compare exactly";
    EXPECT_FALSE(FriendIsIgnored(u"Fay"));
    EXPECT_FALSE(FriendIsIgnored(u"Gus"));
    EXPECT_FALSE(FriendIsIgnored(nullptr));
}

TEST_F(FriendTest, PresenceRenamesAndRefusals) {
    Result(u"Hal", u"Hal", 1, 0x11);
    s_heard.clear();
    // The posted guid differs from the one the entry was made with, and the new one replaces it
    // along with the status and the character name.
    Presence(u"Hal", 2, u"Hal Now", 0x12);
    const FriendEntry *hal = FriendFindByName(u"Hal");
    ASSERT_NE(hal, nullptr);
    EXPECT_EQ(hal->status, 2u);
    EXPECT_EQ(FriendFindByCharacter(u"Hal Now"), hal);
    EXPECT_EQ(hal->userGuid[0], 0x12);
    ASSERT_EQ(HeardIds(), std::vector<u32>{UI_MSG_FRIEND_CHANGED});
    EXPECT_EQ(s_heard[0].previousStatus, FRIEND_STATUS_UNKNOWN);
    // An empty character name and a zero guid mean no news: the name is checked next, and the
    // rename by 0x12 further down still finds the entry.
    Presence(u"Hal", 9, u"");
    EXPECT_EQ(hal->status, FRIEND_STATUS_UNKNOWN) << "a status out of range";
    EXPECT_EQ(FriendFindByCharacter(u"Hal Now"), hal);
    Presence(u"Stranger", 1, u"X"); // not on the list: nothing
    EXPECT_EQ(FriendFindByName(u"Stranger"), nullptr);

    s_heard.clear();
    Renamed(0x12, u"Harold", 0);
    EXPECT_EQ(FriendFindByName(u"Hal"), nullptr);
    EXPECT_EQ(FriendFindByName(u"Harold"), hal);
    Renamed(0x12, u"Refused", 36);
    EXPECT_EQ(FriendFindByName(u"Harold"), hal);
    // The rename that worked gives a CHANGED for the entry and then a RENAMED with error 0. The
    // refused one gives a RENAMED alone, carrying code 36 and the name that was turned down.
    ASSERT_EQ(HeardIds(), (std::vector<u32>{UI_MSG_FRIEND_CHANGED, UI_MSG_FRIEND_RENAMED, UI_MSG_FRIEND_RENAMED}));
    EXPECT_EQ(s_heard[2].value, 36u);
    EXPECT_EQ(s_heard[2].name, u"Refused");

    // A refused request: its text in the chat with the name, the list as it
    // was.
    s_heard.clear();
    Result(u"Ivy", u"Ivy", 1, 0, 36);
    EXPECT_EQ(FriendFindByName(u"Ivy"), nullptr);
    EXPECT_EQ(HeardIds(), std::vector<u32>{UI_MSG_FRIEND_REFUSED});
    ASSERT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(ChatPosts::Last().channel, FRIEND_CHAT_CHANNEL);
}

TEST_F(FriendTest, OwnStatusAndStartingAgainEmptyTheList) {
    EXPECT_EQ(FriendGetStatus(), FRIEND_STATUS_UNKNOWN);
    FriendSetStatus(3);
    EXPECT_EQ(FriendGetStatus(), 3u);
    Result(u"Jo", u"Jo", 1);
    // Starting again without a shut-down in between empties the entries and puts the own status
    // back to unknown.
    FriendStartup();
    EXPECT_EQ(FriendFindByName(u"Jo"), nullptr);
    EXPECT_EQ(FriendGetCategoryCount(1), 0u);
    EXPECT_EQ(FriendGetStatus(), FRIEND_STATUS_UNKNOWN);
    // Started twice, one handler: one answer makes one entry and one
    // broadcast.
    s_heard.clear();
    Result(u"Jo", u"Jo", 1);
    EXPECT_EQ(HeardIds(), std::vector<u32>{UI_MSG_FRIEND_ADDED});
    FriendShutdown();
    EXPECT_EQ(FriendGetStatus(), FRIEND_STATUS_UNKNOWN);
    Result(u"Kim", u"Kim", 1);
    EXPECT_EQ(FriendFindByName(u"Kim"), nullptr) << "no handler after the shut-down";
}

} // namespace friend_test
