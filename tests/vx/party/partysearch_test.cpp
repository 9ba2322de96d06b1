// The party search through the in-memory game channel: listings added,
// changed and removed, the own listing, the request bits between listings,
// the requests the window sends, and listing ids the client does not hold.
#include "tests/vx/party/party_fixture.h"

namespace party_test {

class PartySearch : public PartyFixture {
protected:
    void Listing(u32 id, u32 type, const std::u16string &text = u"Hunt") {
        Receive(Msg(483).U16(id).U16(1000 + id).U8(3).U8(4).U8(5).U8(type).U8(7).Text(text).Text(u"Owner").U8(8).U8(9)
                    .U8(10).U32(0x12345678));
    }
    static std::vector<u32> Listed() {
        std::vector<u32> ids;
        u32 cursor = 0;
        while (const PartyListing *listing = PartyCliSearchNext(&cursor))
            ids.push_back(listing->listingId);
        return ids;
    }
};

// A listing far beyond the others grows the array with empty slots; a
// listing sent again is a whole change.
TEST_F(PartySearch, ListingsAreAddedChangedAndRemoved) {
    Listing(2, 1);
    Listing(4000, 2);
    Listing(2, 6, u"Again");
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_SEARCH_ADDED, {2}), Line(UI_MSG_PARTY_SEARCH_ADDED, {4000}),
                              Line(UI_MSG_PARTY_SEARCH_CHANGED, {2, 0})}));
    EXPECT_EQ(Listed(), (std::vector<u32>{2, 4000}));
    const PartyListing *listing = PartyCliSearchGetParty(2);
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->first, 1002u);
    EXPECT_EQ(listing->type, 6u);
    EXPECT_EQ(listing->second, 7u);
    EXPECT_EQ(listing->fifth, 5u);
    EXPECT_EQ(Text(listing->text), u"Again");
    EXPECT_EQ(Text(listing->name), u"Owner");
    EXPECT_EQ(listing->values[3], 0x12345678u);
    EXPECT_EQ(PartyCliSearchGetParty(3), nullptr);

    Receive(Msg(486).U16(2).U8(40).U8(50));
    EXPECT_EQ(PartyCliSearchGetParty(2)->fourth, 40u);
    Receive(Msg(488).U16(2).U8(6).U8(7)); // the same: nothing
    Receive(Msg(488).U16(2).U8(6).U8(8));
    Receive(Msg(488).U16(2).U8(1).U8(9));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_SEARCH_CHANGED, {2, 1}), Line(UI_MSG_PARTY_SEARCH_CHANGED, {2, 2}),
                              Line(UI_MSG_PARTY_SEARCH_CHANGED, {2, 6})}));
    Receive(Msg(485).U16(4000));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_SEARCH_REMOVED, {4000})}));
    EXPECT_EQ(Listed(), (std::vector<u32>{2}));

    // Listings not held, far beyond the array too, change nothing.
    Receive(Msg(485).U16(4000));
    Receive(Msg(486).U16(65535).U8(1).U8(1));
    Receive(Msg(488).U16(9).U8(1).U8(1));
    Receive(Msg(481).U16(2).U16(60000));
    Receive(Msg(482).U16(60000).U16(2));
    EXPECT_TRUE(Heard().empty());
    for (u32 id : {485u, 486u, 488u, 481u, 482u})
        EXPECT_EQ(GcGameDropGetCount(id), 1u) << id;

    // Leaving the game frees the listings; the own id stays.
    Receive(Msg(484).U16(2));
    PartyCliReset();
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(PartyCliSearchGetOwnId(), 2u);
}

// Requests between the own listing and others set and clear one bit each
// way; between two other listings they change nothing; removing a listing
// with a pending request ends it first.
TEST_F(PartySearch, RequestBitsFollowTheOwnListing) {
    for (u32 id : {1u, 33u, 70u, 71u})
        Listing(id, 1);
    Receive(Msg(484).U16(1));
    Heard();
    Receive(Msg(481).U16(1).U16(70));  // the own listing asks 70
    Receive(Msg(481).U16(33).U16(1));  // 33 asks the own listing
    Receive(Msg(481).U16(70).U16(71)); // between others
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_SEARCH_REQUEST_OUT, {70, 70}),
                              Line(UI_MSG_PARTY_SEARCH_REQUEST_IN, {33, 1})}));
    EXPECT_TRUE(PartyCliSearchIsOutgoing(70));
    EXPECT_TRUE(PartyCliSearchIsIncoming(33));
    EXPECT_FALSE(PartyCliSearchIsIncoming(70));
    EXPECT_FALSE(PartyCliSearchIsOutgoing(71));
    EXPECT_FALSE(PartyCliSearchIsOutgoing(100000)) << "beyond the bit set";

    Receive(Msg(482).U16(1).U16(70));
    Receive(Msg(482).U16(70).U16(71));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, {70})}));
    EXPECT_FALSE(PartyCliSearchIsOutgoing(70));
    Receive(Msg(485).U16(33));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, {33}), Line(UI_MSG_PARTY_SEARCH_REMOVED, {33})}));
    EXPECT_FALSE(PartyCliSearchIsIncoming(33));

    // A new own listing starts with no requests.
    Receive(Msg(481).U16(1).U16(71));
    Receive(Msg(484).U16(70));
    EXPECT_FALSE(PartyCliSearchIsOutgoing(71));
    EXPECT_EQ(Heard().back(), Line(UI_MSG_PARTY_SEARCH_OWN_SET, {70}));
}

// The window's requests: the listing only for the leader (the id sent only
// when held), a request or withdrawal only for a held listing, the type
// only with an own listing.
TEST_F(PartySearch, RequestsNeedTheirListings) {
    EXPECT_FALSE(PartyCliSearchSetListing(3, u"Hunt", 0));
    EXPECT_FALSE(PartyCliSearchCancel());
    EXPECT_FALSE(PartyCliSearchRequest(5));
    EXPECT_FALSE(PartyCliSearchWithdraw(5));
    EXPECT_FALSE(PartyCliSearchSetType(2));
    EXPECT_TRUE(Sent().empty());
    Own(7, {10});
    Listing(5, 1);
    EXPECT_TRUE(PartyCliSearchSetListing(3, u"Hunt", 9));
    EXPECT_TRUE(PartyCliSearchSetListing(3, u"Hunt", 5));
    EXPECT_EQ(PartyCliSearchGetParty(5)->type, 3u);
    EXPECT_TRUE(PartyCliSearchCancel());
    EXPECT_TRUE(PartyCliSearchRequest(5));
    EXPECT_TRUE(PartyCliSearchWithdraw(5));
    Receive(Msg(484).U16(5));
    EXPECT_TRUE(PartyCliSearchSetType(4));
    EXPECT_EQ(PartyCliSearchGetParty(5)->type, 4u);
    EXPECT_EQ(Sent(), Bytes(Msg(178).U8(3).Text(u"Hunt").U16(0).U16(178).U8(3).Text(u"Hunt").U16(5).U16(179)
                                .U16(180).U16(5).U16(181).U16(5).U16(182).U8(4)));
}

} // namespace party_test
