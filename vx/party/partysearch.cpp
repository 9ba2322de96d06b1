// The party search: the listings of the current map, the own listing and
// the requests between listings, with the server's messages about them and
// the requests the party search window sends.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/framedispatch.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/party/partycli.h"
#include "vx/party/partycontext.h"
#include "vx/party/partymsg.h"

namespace {

// The handlers that need one number, PartySearchOnOwnId and PartySearchOnRemoved, use this layout
// too and leave `second` unread. It is still copied, so the message has to be 12 bytes long for
// them as well.
struct SearchMsgPair {
    u32 id, first, second;
};
struct SearchMsgTriple {
    u32 id, first, second, third;
};
// The message bytes are copied straight over this struct, so the field order is the wire order.
// `second` comes after `type`, not next to `first`; sorting the fields would mix up the values.
struct SearchMsgListing {
    u32 id, listingId, first, third, fourth, fifth, type, second;
    char16_t text[PARTY_LISTING_TEXT_CHARS];
    char16_t name[PARTY_LISTING_NAME_CHARS];
    u32 values[4];
};
struct SearchReqListing {
    u32 id, type;
    char16_t text[PARTY_LISTING_TEXT_CHARS];
    u32 listingId;
};
struct SearchReqValue {
    u32 id, value;
};

// Copying instead of casting means `msg` needs no particular alignment, and the handler may alter
// its own copy. No length is passed in: `msg` must hold at least sizeof(T) bytes, and T must be
// plain data.
template <class T>
T SearchDecode(const void *msg) {
    T m;
    memcpy(&m, msg, sizeof(m));
    return m;
}

// Id 37 is bit 5 of word 1. An id past the end reads as clear, so the arrays need to reach just as
// far as the highest id set.
bool TestBit(const CArray<u32> &bits, u32 n) {
    return n / 32 < bits.Count() && (bits[n / 32] >> (n % 32) & 1);
}

void SetBit(CArray<u32> &bits, u32 n) {
    const u32 count = bits.Count();
    // Setting id 70 in an empty array makes three words, zeroes them and then sets bit 6 of word
    // 2. Without the zeroing, ids sharing the new words could appear as requested.
    if (n / 32 >= count) {
        ArraySetCount(bits, n / 32 + 1);
        for (u32 i = count; i < bits.Count(); ++i)
            bits[i] = 0;
    }
    bits[n / 32] |= 1u << (n % 32);
}

// An id past the end already counts as clear, so nothing grows here, and the array does not shrink
// either.
void ClearBit(CArray<u32> &bits, u32 n) {
    if (n / 32 < bits.Count())
        bits[n / 32] &= ~(1u << (n % 32));
}

PartySearchState *Search() {
    return &PartyGetContext()->search;
}

// The array is indexed by listing id and has null at ids that are not held. An id out of range and
// a gap therefore give the same null.
PartyListing *Listing(const PartySearchState *search, u32 listingId) {
    return listingId < search->listings.Count() ? search->listings[listingId] : nullptr;
}

void SearchBroadcast(u32 msgId, u32 value) {
    FrameBroadcast(msgId, &value, nullptr);
}

// The payload is a local and points to the held listing, so a receiver must not keep its address
// after the broadcast returns.
void SearchBroadcastChange(const PartyListing *listing, u32 mask) {
    PartyUiListingChange payload = {listing, mask};
    FrameBroadcast(UI_MSG_PARTY_SEARCH_CHANGED, &payload, nullptr);
}

bool SearchSendValue(u32 id, u32 value) {
    const SearchReqValue record = {id, value};
    return PartySend(&record, sizeof(record));
}

} // namespace

// Gaps need no test, because deleting null does nothing. The own id and the request bits stay as
// they are.
void PartySearchFreeListings(PartySearchState *search) {
    for (PartyListing *listing : search->listings)
        delete listing;
    ArrayClear(search->listings);
}

u32 PartySearchOnRequest(const void *msg, void *) {
    const SearchMsgPair m = SearchDecode<SearchMsgPair>(msg);
    PartySearchState *search = Search();
    if (!Listing(search, m.first) || !Listing(search, m.second)) {
        GcGameDrop(m.id, "PartySearchOnRequest (%u to %u): Listing not held; ignored", m.first, m.second);
        return 1;
    }
    // `first` is the asking listing and `second` the asked one. A request between two foreign
    // listings passes through without any effect.
    if (m.first == search->ownId) {
        SetBit(search->outgoing, m.second);
        // Word 0 is the other listing in both directions and word 1 is the asked listing. For an
        // outgoing request the two are the same id.
        u32 payload[2] = {m.second, m.second};
        FrameBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_OUT, payload, nullptr);
    } else if (m.second == search->ownId) {
        SetBit(search->incoming, m.first);
        u32 payload[2] = {m.first, m.second};
        FrameBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_IN, payload, nullptr);
    }
    return 1;
}

u32 PartySearchOnRequestEnded(const void *msg, void *) {
    const SearchMsgPair m = SearchDecode<SearchMsgPair>(msg);
    PartySearchState *search = Search();
    if (!Listing(search, m.first) || !Listing(search, m.second)) {
        GcGameDrop(m.id, "PartySearchOnRequestEnded (%u to %u): Listing not held; ignored", m.first, m.second);
        return 1;
    }
    if (m.first == search->ownId) {
        ClearBit(search->outgoing, m.second);
        // The message names the other listing alone; a receiver is not told which direction ended.
        SearchBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, m.second);
    } else if (m.second == search->ownId) {
        ClearBit(search->incoming, m.first);
        SearchBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, m.first);
    }
    return 1;
}

u32 PartySearchOnListing(const void *msg, void *) {
    SearchMsgListing m = SearchDecode<SearchMsgListing>(msg);
    // The sender may have filled both arrays to the last character, so the terminator is forced
    // before the texts are stored.
    m.text[PARTY_LISTING_TEXT_CHARS - 1] = 0;
    m.name[PARTY_LISTING_NAME_CHARS - 1] = 0;
    PartySearchState *search = Search();
    const u32 count = search->listings.Count();
    // With 2 slots held, id 5 grows the array to 6 and sets slots 2 to 5 to null. The null matters
    // at once: the slot read below decides between a new listing and an update.
    if (m.listingId >= count) {
        ArraySetCount(search->listings, m.listingId + 1);
        for (u32 i = count; i <= m.listingId; ++i)
            search->listings[i] = nullptr;
    }
    PartyListing *listing = search->listings[m.listingId];
    const bool added = !listing;
    if (added)
        listing = search->listings[m.listingId] = new PartyListing();
    // A held listing is overwritten in place, so pointers handed out by PartyCliSearchGetParty
    // survive an update. They end when the listing is removed or freed.
    listing->listingId = m.listingId;
    listing->type = m.type;
    listing->second = m.second;
    listing->first = m.first;
    listing->third = m.third;
    listing->fourth = m.fourth;
    listing->fifth = m.fifth;
    memcpy(listing->text, m.text, sizeof(listing->text));
    memcpy(listing->name, m.name, sizeof(listing->name));
    memcpy(listing->values, m.values, sizeof(listing->values));
    if (added)
        FrameBroadcast(UI_MSG_PARTY_SEARCH_ADDED, listing, nullptr);
    else
        SearchBroadcastChange(listing, PARTY_LISTING_CHANGED_ALL);
    return 1;
}

u32 PartySearchOnOwnId(const void *msg, void *) {
    const SearchMsgPair m = SearchDecode<SearchMsgPair>(msg);
    PartySearchState *search = Search();
    // The id is stored without looking for its listing, so it may arrive before the listing does.
    // The request bits are relative to the own listing and are dropped with the old id, without a
    // message for each.
    search->ownId = m.first;
    ArrayClear(search->outgoing);
    ArrayClear(search->incoming);
    SearchBroadcast(UI_MSG_PARTY_SEARCH_OWN_SET, m.first);
    return 1;
}

u32 PartySearchOnRemoved(const void *msg, void *) {
    const SearchMsgPair m = SearchDecode<SearchMsgPair>(msg);
    PartySearchState *search = Search();
    PartyListing *listing = Listing(search, m.first);
    if (!listing) {
        GcGameDrop(m.id, "PartySearchOnRemoved (%u): Listing not held; ignored", m.first);
        return 1;
    }
    // The bits go with the listing, so a later listing under the same id does not inherit its
    // requests. One message is sent even if both directions were open.
    if (TestBit(search->incoming, m.first) || TestBit(search->outgoing, m.first)) {
        ClearBit(search->incoming, m.first);
        ClearBit(search->outgoing, m.first);
        SearchBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, m.first);
    }
    delete listing;
    // The slot is emptied before the broadcast, so a receiver that looks the id up gets null and
    // not a freed listing.
    search->listings[m.first] = nullptr;
    SearchBroadcast(UI_MSG_PARTY_SEARCH_REMOVED, m.first);
    return 1;
}

u32 PartySearchOnValues(const void *msg, void *) {
    const SearchMsgTriple m = SearchDecode<SearchMsgTriple>(msg);
    PartyListing *listing = Listing(Search(), m.first);
    if (!listing) {
        GcGameDrop(m.id, "PartySearchOnValues (%u): Listing not held; ignored", m.first);
        return 1;
    }
    // The message's `second` and `third` go into the listing's `fourth` and `fifth`. Unlike
    // PartySearchOnType, this broadcasts even if nothing changed.
    listing->fourth = m.second;
    listing->fifth = m.third;
    SearchBroadcastChange(listing, PARTY_LISTING_CHANGED_VALUES);
    return 1;
}

u32 PartySearchOnType(const void *msg, void *) {
    const SearchMsgTriple m = SearchDecode<SearchMsgTriple>(msg);
    PartyListing *listing = Listing(Search(), m.first);
    if (!listing) {
        GcGameDrop(m.id, "PartySearchOnType (%u): Listing not held; ignored", m.first);
        return 1;
    }
    // The mask collects what really changed; a message that repeats the held values causes no
    // broadcast.
    u32 mask = 0;
    if (listing->type != m.second) {
        listing->type = m.second;
        mask |= PARTY_LISTING_CHANGED_TYPE;
    }
    if (listing->second != m.third) {
        listing->second = m.third;
        mask |= PARTY_LISTING_CHANGED_SECOND;
    }
    if (mask)
        SearchBroadcastChange(listing, mask);
    return 1;
}

// --- Accessors and requests ---------------------------------------------------------------

u32 PartyCliSearchGetOwnId() {
    return Search()->ownId;
}

const PartyListing *PartyCliSearchGetParty(u32 listingId) {
    return Listing(Search(), listingId);
}

// Start with the cursor at 0. It is left one past the returned listing: with listings at ids 1 and
// 4, the calls leave it at 2, then 5, and the third returns null.
const PartyListing *PartyCliSearchNext(u32 *cursor) {
    ASSERT(cursor);
    const PartySearchState *search = Search();
    for (; *cursor < search->listings.Count(); ++*cursor) {
        if (const PartyListing *listing = search->listings[*cursor]) {
            ++*cursor;
            return listing;
        }
    }
    return nullptr;
}

bool PartyCliSearchIsIncoming(u32 listingId) {
    return TestBit(Search()->incoming, listingId);
}

bool PartyCliSearchIsOutgoing(u32 listingId) {
    return TestBit(Search()->outgoing, listingId);
}

bool PartyCliSearchSetListing(u32 type, const char16_t *text, u32 listingId) {
    if (!PartyCliIsLeader())
        return false;
    PartyListing *listing = Listing(Search(), listingId);
    // An id that is not held is sent as 0. The text starts zeroed and the loop stops one character
    // short of the array, so it stays terminated; null text sends an empty one.
    SearchReqListing record = {PARTY_REQ_SEARCH_LISTING, type, {}, listing ? listingId : 0};
    for (u32 n = 0; text && n + 1 < PARTY_LISTING_TEXT_CHARS && text[n]; ++n)
        record.text[n] = text[n];
    if (!PartySend(&record, sizeof(record)))
        return false;
    // The type is changed locally once the request has gone out. The held text stays until
    // PartySearchOnListing replaces it.
    if (listing)
        listing->type = type;
    return true;
}

bool PartyCliSearchCancel() {
    if (!PartyCliIsLeader())
        return false;
    const u32 id = PARTY_REQ_SEARCH_CANCEL;
    return PartySend(&id, sizeof(id));
}

bool PartyCliSearchRequest(u32 listingId) {
    // The listing is checked first, so nothing is sent for an id that is not held.
    return Listing(Search(), listingId) && SearchSendValue(PARTY_REQ_SEARCH_REQUEST, listingId);
}

bool PartyCliSearchWithdraw(u32 listingId) {
    return Listing(Search(), listingId) && SearchSendValue(PARTY_REQ_SEARCH_WITHDRAW, listingId);
}

bool PartyCliSearchSetType(u32 type) {
    PartySearchState *search = Search();
    // An own id of 0 counts as having no listing, and nothing is sent. If the id is set but its
    // listing is not held, the request still goes out and the result is true.
    if (!search->ownId || !SearchSendValue(PARTY_REQ_SEARCH_TYPE, type))
        return false;
    if (PartyListing *own = Listing(search, search->ownId))
        own->type = type;
    return true;
}
