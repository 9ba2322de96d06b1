// The friend list (see friend.h).
#include "vx/friend/friend.h"

#include <cstdio>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "vx/comm/commcli.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcrequest.h"

namespace {

// Category codes the server knows: 0 removes the person.
constexpr u32 FRIEND_CODE_OTHER = 3;
// The category of a server answer that keeps the entry's category.
constexpr u32 FRIEND_CATEGORY_KEEP = 5;
constexpr i32 FRIEND_EVENT_PRIORITY = 10;

// Owns the entries: m_array holds the one owning pointer to each, and the three hash tables only
// thread through links inside the entry itself. An entry is therefore in m_array, counted under
// its category and linked by both names at the same time; it is in the guid table only while its
// guid is known.
struct FriendTable {
    // Entries by friend id; id 0 is reserved and always null.
    CArray<FriendEntry *> m_array;
    // Freed ids, the most recently freed on top.
    CArray<u32> m_freeId;
    // Entries per category, kept in step by CreateEntry, SetCategory and DestroyEntry. Entries are
    // created only with categories 1 to 4, so slot 0 stays at zero.
    u32 m_categoryCount[FRIEND_CATEGORIES] = {};
    CHashDecl<FriendEntry, &FriendEntry::friendLink> m_friendTable;
    CHashDecl<FriendEntry, &FriendEntry::characterLink> m_characterTable;
    CHashDecl<FriendEntry, &FriendEntry::guidLink> m_friendUserGuidTable;
};

FriendTable s_table;
u32 s_ownStatus = FRIEND_STATUS_UNKNOWN;

// An all-zero guid stands for "not known", so it is never hashed, linked or searched for.
bool GuidIsZero(const u8 guid[16]) {
    for (u32 i = 0; i < 16; ++i) {
        if (guid[i])
            return false;
    }
    return true;
}

u32 GuidHash(const u8 guid[16]) {
    return HashBytes(guid, 16);
}

// Maps a category to the code sent in a request: 0, 1 and 2 go out unchanged, and a larger value
// such as 4 goes out as 3.
u32 CategoryCode(u32 category) {
    return category <= FRIEND_CATEGORY_IGNORED ? category : FRIEND_CODE_OTHER;
}

// Copies a name of at most FRIEND_NAME_CHARS - 1 characters, whatever the
// source holds.
void CopyName(char16_t (&dest)[FRIEND_NAME_CHARS], const char16_t *source) {
    StrCopy(dest, source, FRIEND_NAME_CHARS);
}

// The entry must not be in the character table yet. The hash is taken from the stored name, which
// CopyName may have shortened, so lookups must use that stored form.
void LinkCharacter(FriendEntry *entry) {
    s_table.m_characterTable.HashAdd(entry, StrHash(entry->characterName));
}

// Entries without a guid stay out of the table; otherwise they would all share one hash and match
// each other.
void LinkGuid(FriendEntry *entry) {
    if (!GuidIsZero(entry->userGuid))
        s_table.m_friendUserGuidTable.HashAdd(entry, GuidHash(entry->userGuid));
}

// Moves the entry between the counters, so entry->category must still hold the old value on entry.
// Setting the same category again takes one off and puts it back.
void SetCategory(FriendEntry *entry, u32 category) {
    --s_table.m_categoryCount[entry->category];
    ++s_table.m_categoryCount[category];
    entry->category = category;
    if (category == FRIEND_CATEGORY_IGNORED)
        entry->location = 0;
}

// The id becomes free at once and the next CreateEntry hands it out again, so an id kept past this
// call may come to name another person. No broadcast is made here: callers save the id first and
// announce the removal themselves.
void DestroyEntry(FriendEntry *entry) {
    ArrayAdd(s_table.m_freeId, entry->friendId);
    s_table.m_array[entry->friendId] = nullptr;
    --s_table.m_categoryCount[entry->category];
    delete entry; // its links leave the tables
}

FriendEntry *FindByName(const char16_t *friendName) {
    return s_table.m_friendTable.HashFindString(friendName, &FriendEntry::friendName);
}

// Puts a new entry into the array, the counters and the hash tables, and replaces any entry
// already found under the friend name. The category indexes the counters, so it must be below
// FRIEND_CATEGORIES. Without a character name, the friend name stands in for it.
FriendEntry *CreateEntry(const char16_t *characterName, const char16_t *friendName, u32 category, u32 status,
                         const u8 userGuid[16]) {
    if (FriendEntry *existing = FindByName(friendName))
        DestroyEntry(existing);
    // A plain new leaves the numbers, names and guid unset, so each of them has to get a value
    // before the entry is returned.
    FriendEntry *entry = new FriendEntry;
    entry->category = category;
    entry->status = status;
    memcpy(entry->userGuid, userGuid, 16);
    CopyName(entry->friendName, friendName);
    CopyName(entry->characterName, characterName && characterName[0] ? characterName : friendName);
    entry->location = 0;
    // Ids are reused last freed first. With ids 1 to 3 in use, freeing 2 and then 1 makes the next
    // two entries take 1 and 2; the one after that finds no free id and gets 4, the array's count.
    if (s_table.m_freeId.Count()) {
        entry->friendId = s_table.m_freeId[s_table.m_freeId.Count() - 1];
        ArraySetCount(s_table.m_freeId, s_table.m_freeId.Count() - 1);
    } else {
        // The first entry ever also adds the null slot for id 0, so that real ids start at 1.
        if (!s_table.m_array.Count())
            ArrayAdd(s_table.m_array, (FriendEntry *)nullptr);
        entry->friendId = s_table.m_array.Count();
        ArrayAdd(s_table.m_array, (FriendEntry *)nullptr);
    }
    s_table.m_array[entry->friendId] = entry;
    ++s_table.m_categoryCount[category];
    s_table.m_friendTable.HashAdd(entry, StrHash(entry->friendName));
    LinkCharacter(entry);
    LinkGuid(entry);
    return entry;
}

// Both a number beyond the array and the id of a removed entry fail the asserts, so callers must
// pass an id that is in use now.
FriendEntry *EntryOf(u32 friendId) {
    ASSERT(friendId < s_table.m_array.Count());
    FriendEntry *data = s_table.m_array[friendId];
    ASSERT(data);
    return data;
}

void BroadcastRemoved(u32 friendId) {
    FrameBroadcast(UI_MSG_FRIEND_REMOVED, &friendId, nullptr);
}

// The entry already holds its new values; the previous ones travel beside it so that a receiver
// can tell what changed. When neither category nor status changed, callers pass the current values
// as the previous ones.
void BroadcastChanged(const FriendEntry *entry, u32 previousCategory, u32 previousStatus) {
    FriendUiChanged changed = {entry, previousCategory, previousStatus};
    FrameBroadcast(UI_MSG_FRIEND_CHANGED, &changed, nullptr);
}

// An empty name means no news and keeps the old one. The entry leaves the table before its name
// changes and goes back under the new name's hash; changing the name in place would leave it filed
// under the old hash, where a search for the new name would miss it.
void SetCharacterName(FriendEntry *entry, const char16_t *name) {
    if (!name[0] || !StrCmp(entry->characterName, name))
        return;
    entry->characterLink.Unlink();
    CopyName(entry->characterName, name);
    LinkCharacter(entry);
}

// A zero guid never wipes out a known one. As with the character name, the entry is unlinked
// before its key changes. An entry without a guid so far was in no chain, and gets linked here for
// the first time.
void SetGuid(FriendEntry *entry, const u8 guid[16]) {
    if (GuidIsZero(guid) || !memcmp(entry->userGuid, guid, 16))
        return;
    entry->guidLink.Unlink();
    memcpy(entry->userGuid, guid, 16);
    LinkGuid(entry);
}

// The server's answer to an add, remove or category change.
void OnFriendResult(const GcFriendRecord &record) {
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    CopyName(friendName, record.friendName);
    CopyName(characterName, record.characterName);
    // A refusal changes nothing in the list. The player sees the text for the code where there is
    // one, otherwise the code goes to the log; the UI is told in both cases.
    if (record.error) {
        if (const u32 textId = CommCliGetCodeText(record.error))
            CommCliPostMessage(FRIEND_CHAT_CHANNEL, TextEncodeIdParams(textId, TEXT_PARAM_STR1, friendName, 0));
        else
            LogMsg(2, "Friend request refused with code %u", record.error);
        FrameBroadcast(UI_MSG_FRIEND_REFUSED, nullptr, nullptr);
        return;
    }
    // Answers 0, 1 and 2 are taken as they are and anything above becomes FRIEND_CATEGORY_KEEP, so
    // a server value of 3 cannot turn an entry into a local one.
    const u32 category = record.category <= FRIEND_CATEGORY_IGNORED ? record.category : FRIEND_CATEGORY_KEEP;
    if (FriendEntry *entry = FindByName(friendName)) {
        SetCharacterName(entry, characterName);
        SetGuid(entry, record.friendId);
        // Names and guid are brought up to date first, so that the change broadcast shows the
        // finished entry. Category 0 takes the other branch and removes it.
        if (category) {
            const u32 previousCategory = entry->category;
            const u32 previousStatus = entry->status;
            if (category != FRIEND_CATEGORY_KEEP)
                SetCategory(entry, category);
            BroadcastChanged(entry, previousCategory, previousStatus);
        } else {
            // Saved before the entry is deleted, since the broadcast needs the id afterwards.
            const u32 friendId = entry->friendId;
            DestroyEntry(entry);
            BroadcastRemoved(friendId);
        }
        return;
    }
    // Removing a person who is not on the list is already done.
    if (!category)
        return;
    if (category == FRIEND_CATEGORY_KEEP || !friendName[0]) {
        // Logged once: a server that repeats it would fill the log.
        static bool s_logged;
        if (!s_logged)
            LogMsg(2, "Friend result (category %u) for a person not on the list: not a category to add; ignored",
                   record.category);
        s_logged = true;
        return;
    }
    FriendEntry *entry = CreateEntry(characterName, friendName, category, FRIEND_STATUS_UNKNOWN, record.friendId);
    FrameBroadcast(UI_MSG_FRIEND_ADDED, entry, nullptr);
}

// The entry is found by guid, as its friend name is the very thing that changes. The UI hears of
// the outcome even when the rename failed or no entry matched; the name it gets lies in this
// function's buffer, so a receiver that keeps it must copy it.
void OnRenamed(const GcFriendNamedRecord &record) {
    char16_t name[FRIEND_NAME_CHARS];
    CopyName(name, record.name);
    if (!record.error && name[0]) {
        if (FriendEntry *entry = const_cast<FriendEntry *>(FriendFindByGuid(record.friendId))) {
            entry->friendLink.Unlink();
            CopyName(entry->friendName, name);
            s_table.m_friendTable.HashAdd(entry, StrHash(entry->friendName));
            BroadcastChanged(entry, entry->category, entry->status);
        }
    }
    FriendUiRenamed renamed = {name, record.error};
    FrameBroadcast(UI_MSG_FRIEND_RENAMED, &renamed, nullptr);
}

// Only the location is new here, so category and status are sent as their own previous values.
void OnLocation(const GcNameStatusRecord &record) {
    char16_t name[FRIEND_NAME_CHARS];
    CopyName(name, record.name);
    if (FriendEntry *entry = FindByName(name)) {
        entry->location = record.value;
        BroadcastChanged(entry, entry->category, entry->status);
    }
}

void OnPresence(const GcPresenceRecord &record) {
    char16_t name[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    CopyName(name, record.name);
    CopyName(characterName, record.secondName);
    FriendEntry *entry = FindByName(name);
    if (!entry)
        return;
    // Kept before the overwrite for the change broadcast. A reported status of 4 or more is stored
    // as FRIEND_STATUS_UNKNOWN, which keeps the field within its documented values.
    const u32 previousStatus = entry->status;
    entry->status = record.status < FRIEND_STATUSES ? record.status : FRIEND_STATUS_UNKNOWN;
    SetCharacterName(entry, characterName);
    SetGuid(entry, record.friendId);
    BroadcastChanged(entry, entry->category, previousStatus);
}

// Copies the record out, so the payload needs no particular alignment. A payload that is too short
// is refused and the event dropped; extra bytes at the end are ignored.
template <class T>
bool ReadRecord(const u8 *payload, u32 bytes, T *record) {
    if (bytes < sizeof(T))
        return false;
    memcpy(record, payload, sizeof(T));
    return true;
}

// The data starts with an EventNet header that tells the kind, followed by the record for that
// kind. The size check comes first because the subtraction below would wrap round on a shorter
// event.
void OnNet(const EventHdr *hdr, const void *data) {
    if (hdr->bytes < sizeof(EventNet))
        return;
    EventNet net;
    memcpy(&net, data, sizeof(net));
    const u8 *payload = static_cast<const u8 *>(data) + sizeof(EventNet);
    const u32 bytes = hdr->bytes - (u32)sizeof(EventNet);
    switch (net.kind) {
    case GC_EVENT_FRIEND: {
        GcFriendRecord record;
        if (ReadRecord(payload, bytes, &record))
            OnFriendResult(record);
        break;
    }
    case GC_EVENT_FRIEND_NAMED: {
        GcFriendNamedRecord record;
        if (ReadRecord(payload, bytes, &record))
            OnRenamed(record);
        break;
    }
    case GC_EVENT_FRIEND_STATUS: {
        GcNameStatusRecord record;
        if (ReadRecord(payload, bytes, &record))
            OnLocation(record);
        break;
    }
    case GC_EVENT_FRIEND_PRESENCE: {
        GcPresenceRecord record;
        if (ReadRecord(payload, bytes, &record))
            OnPresence(record);
        break;
    }
    default:
        break;
    }
}

void SendStatus(u32 status) {
    s_ownStatus = status;
    GcSetFriendStatus(status);
}

} // namespace

// Clearing the handler before setting it keeps a second start from registering OnNet twice.
void FriendStartup() {
    CallTraceNote("FriendStartup");
    FriendClear();
    // One handler in the starting context, however often it starts.
    if (EventContextGetActive()) {
        EventClearHandler(EVENT_NET, OnNet);
        EventSetHandler(EVENT_NET, OnNet, FRIEND_EVENT_PRIORITY);
    }
}

void FriendShutdown() {
    CallTraceNote("FriendShutdown");
    // Sent before FriendClear, which sets the own status back to FRIEND_STATUS_UNKNOWN.
    SendStatus(0);
    if (EventContextGetActive())
        EventClearHandler(EVENT_NET, OnNet);
    FriendClear();
}

// Makes no broadcasts, so views must drop their entry pointers by themselves. DestroyEntry only
// nulls slots and leaves the array's length alone, which lets the loop run on.
void FriendClear() {
    for (u32 id = 0; id < s_table.m_array.Count(); ++id) {
        if (FriendEntry *entry = s_table.m_array[id])
            DestroyEntry(entry);
    }
    // Both arrays must be emptied together: a free id left over would point past the end of the
    // new array. Ids start at 1 again afterwards.
    ArrayClear(s_table.m_array);
    ArrayClear(s_table.m_freeId);
    // With every entry gone, a counter that is not zero or a table that still has a head means
    // that the bookkeeping went out of step earlier.
    for (u32 index = 0; index < FRIEND_CATEGORIES; ++index)
        ASSERT(!s_table.m_categoryCount[index]);
    ASSERT(!s_table.m_friendTable.Head());
    ASSERT(!s_table.m_characterTable.Head());
    ASSERT(!s_table.m_friendUserGuidTable.Head());
    s_ownStatus = FRIEND_STATUS_UNKNOWN;
}

void FriendAdd(const char16_t *characterName, const char16_t *friendName, u32 category) {
    ASSERT(characterName && *characterName);
    ASSERT(friendName && *friendName);
    // Only 3 and 4 pass this test and become local entries. Categories 0, 1 and 2 go to the server
    // as they are, and 5 or more goes out as code 3.
    if (category <= FRIEND_CATEGORY_IGNORED || category >= FRIEND_CATEGORIES) {
        GcFriendSet(characterName, friendName, CategoryCode(category));
        return;
    }
    if (FindByName(friendName))
        return;
    static const u8 zeroGuid[16] = {};
    FriendEntry *entry = CreateEntry(characterName, friendName, category, 1, zeroGuid);
    FrameBroadcast(UI_MSG_FRIEND_ADDED, entry, nullptr);
}

// A local entry is deleted before its removal is announced, so receivers get an id that no longer
// resolves. A server entry stays until OnFriendResult gets an answer with category 0.
void FriendRemove(u32 friendId) {
    FriendEntry *data = EntryOf(friendId);
    if (data->category > FRIEND_CATEGORY_IGNORED) {
        DestroyEntry(data);
        BroadcastRemoved(friendId);
        return;
    }
    GcFriendSetById(data->userGuid, data->friendName, 0);
}

void FriendSetCategory(u32 friendId, u32 category) {
    FriendEntry *data = EntryOf(friendId);
    if (category == FRIEND_CATEGORY_IGNORED)
        data->location = 0;
    // The server does not know a local entry by guid, so the request carries both names. The local
    // entry then goes at once, whatever category was asked for; the names are used before the
    // delete, as they live in the entry.
    if (data->category > FRIEND_CATEGORY_IGNORED) {
        GcFriendSet(data->characterName, data->friendName, CategoryCode(category));
        DestroyEntry(data);
        BroadcastRemoved(friendId);
        return;
    }
    GcFriendSetById(data->userGuid, data->friendName, CategoryCode(category));
}

void FriendSetName(u32 friendId, const char16_t *name) {
    FriendEntry *data = EntryOf(friendId);
    if (data->category == 1 || data->category == FRIEND_CATEGORY_IGNORED)
        GcFriendSetName(data->userGuid, name);
}

void FriendSetStatus(u32 status) {
    ASSERT(status < FRIEND_STATUSES);
    char line[32];
    std::snprintf(line, sizeof(line), "FriendSetStatus %u", status);
    CallTraceNote(line);
    SendStatus(status);
}

u32 FriendGetStatus() {
    return s_ownStatus;
}

u32 FriendGetCategoryCount(u32 category) {
    ASSERT(category < FRIEND_CATEGORIES);
    return s_table.m_categoryCount[category];
}

// The pointer is good only until the entry is removed or the list cleared.
const FriendEntry *FriendGetEntry(u32 friendId) {
    return EntryOf(friendId);
}

const FriendEntry *FriendEnum(u32 *cursor) {
    ASSERT(cursor);
    // The cursor moves past the entry before it is returned, so the caller may remove that entry
    // and go on. Null slots of freed ids are skipped.
    while (*cursor < s_table.m_array.Count()) {
        if (const FriendEntry *entry = s_table.m_array[(*cursor)++])
            return entry;
    }
    return nullptr;
}

const FriendEntry *FriendFindByName(const char16_t *friendName) {
    return friendName ? FindByName(friendName) : nullptr;
}

const FriendEntry *FriendFindByCharacter(const char16_t *characterName) {
    if (!characterName)
        return nullptr;
    return s_table.m_characterTable.HashFindString(characterName, &FriendEntry::characterName);
}

const FriendEntry *FriendFindByGuid(const u8 userGuid[16]) {
    if (GuidIsZero(userGuid))
        return nullptr;
    // The hash only picks the candidates; the full 16 bytes decide.
    return s_table.m_friendUserGuidTable.HashFind(
        GuidHash(userGuid), [&](const FriendEntry *entry) { return !memcmp(entry->userGuid, userGuid, 16); });
}

bool FriendIsIgnored(const char16_t *characterName) {
    // Several entries may share a character name; any ignored one counts.
    if (!characterName)
        return false;
    const u32 hash = StrHash(characterName);
    // The category is part of the match, so the search goes on past a friend with the same
    // character name. Looking the name up first and testing the category afterwards would check
    // just one of them.
    return s_table.m_characterTable.HashFind(hash, [&](const FriendEntry *entry) {
        return entry->category == FRIEND_CATEGORY_IGNORED && !StrCmp(entry->characterName, characterName);
    }) != nullptr;
}
