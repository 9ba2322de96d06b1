// The chat entry line's state (see chatedit.h).
#include "vx/chat/chatedit.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/chat/chatlog.h"
#include "vx/friend/friend.h"
#include "vx/guild/guildcli.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/party/partycli.h"

namespace {

// Whisper names compare over at most this many characters.
constexpr u32 CHAT_EDIT_NAME_COMPARE = 20;
constexpr u32 CHAT_EDIT_PARTY_NAME_CHARS = 64;
constexpr i32 CHAT_EDIT_EVENT_PRIORITY = 0;

// Sent lines, oldest first, each an owned copy.
CArray<char16_t *> s_history;
// The browse cursor sits before line s_cursor (s_history.Count(): after the
// last); -1 when it is not placed.
i32 s_cursor = -1;
// The line the next browse starts after; -1 for none.
i32 s_remembered = -1;

// Recent whisper names, most recent first.
CArray<char16_t> s_names[CHAT_EDIT_WHISPER_NAMES];
// The first s_nameCount entries are distinct slots of s_names, most recent first; reordering moves
// these indices and leaves the name buffers in place.
u32 s_nameOrder[CHAT_EDIT_WHISPER_NAMES];
u32 s_nameCount;

// The text is stored with its terminator, so an empty string has a count of 1 and a count of 0
// means that no fragment is set.
struct Fragment {
    CArray<char16_t> text;
    u32 hadFocus;
};
Fragment s_fragmentMessage;
Fragment s_fragmentWhisperName;

// The coded names back to back, each with its terminator, as the last rebuild left them.
CArray<char16_t> s_nameSet;
u32 s_namesEnabled;

// The array holds raw pointers, so each line is deleted before the array is cleared.
void FreeHistory() {
    for (char16_t *line : s_history)
        delete[] line;
    ArrayClear(s_history);
    s_cursor = -1;
    s_remembered = -1;
}

void SetFragment(Fragment &fragment, const char16_t *text, u32 hadFocus) {
    ArrayClear(fragment.text);
    if (text)
        ArrayAddRange(fragment.text, text, StrLen(text) + 1);
    fragment.hadFocus = hadFocus;
}

// Asserts on a fragment set from null, as ChatEditClear leaves it; one set from an empty string
// passes.
u32 GetFragment(const Fragment &fragment, CArray<char16_t> *text, u32 *hadFocus) {
    ASSERT(text);
    ASSERT(hadFocus);
    ASSERT(fragment.text.Count());
    ArrayClear(*text);
    ArrayAddRange(*text, fragment.text.m_data, fragment.text.Count());
    *hadFocus = fragment.hadFocus;
    return fragment.hadFocus;
}

// The local character's name, which the completion names leave out.
const char16_t *OwnName() {
    const char16_t *own = MissionCliGetPlayerName();
    return own ? own : u"";
}

void AppendName(CArray<char16_t> &set, const char16_t *name) {
    const char16_t *coded = TextEncodeIdParams(CHAT_EDIT_NAME_TEXT, TEXT_PARAM_STR1, name, 0);
    ArrayAddRange(set, coded, StrLen(coded) + 1);
}

// Gathers whisper names, then party, friends and guild, and broadcasts only when the packed result
// differs from the previous one. A name found in two sources is listed twice, and a new order
// alone counts as a change.
void RebuildNameSet() {
    if (!s_namesEnabled)
        return;
    CArray<char16_t> old;
    ArrayAssign(old, s_nameSet.m_data, s_nameSet.Count());
    ArrayClear(s_nameSet);
    const char16_t *own = OwnName();
    for (u32 i = 0; i < s_nameCount; ++i) {
        const char16_t *name = s_names[s_nameOrder[i]].m_data;
        if (StrCmp(name, own))
            AppendName(s_nameSet, name);
    }
    const u32 players = PartyCliGetPlayerCount(0);
    for (u32 index = 0; index < players; ++index) {
        const PartyPlayer *member = PartyCliGetPlayer(0, index);
        ASSERT(member);
        // Party members are matched against the local player by id; the other three sources
        // compare names.
        if (!(member->flags & 0x1) || member->playerId == MissionCliGetPlayerId())
            continue;
        const char16_t *account = CharCliPlayerGetAccount(member->playerId);
        char16_t name[CHAT_EDIT_PARTY_NAME_CHARS];
        ChatCopyName(name, account ? account : u"", arrsize(name));
        AppendName(s_nameSet, name);
    }
    u32 cursor = 0;
    while (const FriendEntry *entry = FriendEnum(&cursor)) {
        if (entry->status && StrCmp(entry->characterName, own))
            AppendName(s_nameSet, entry->characterName);
    }
    cursor = 0;
    while (const GuildMember *member = GuildCliEnumMembers(&cursor)) {
        if (member->status && StrCmp(member->characterName, own))
            AppendName(s_nameSet, member->characterName);
    }
    // The counts are compared first, so memcmp reads equal lengths and is not called for two empty
    // sets.
    const bool same = old.Count() == s_nameSet.Count() &&
                      (!old.Count() || !memcmp(old.m_data, s_nameSet.m_data, old.Count() * sizeof(char16_t)));
    if (!same)
        FrameBroadcast(UI_MSG_CHAT_NAMES_CHANGED, &s_nameSet, nullptr);
}

void ChatEditOnNetEvent(const EventHdr *hdr, const void *data) {
    if (hdr->bytes < sizeof(EventNet))
        return;
    EventNet net;
    memcpy(&net, data, sizeof(net));
    if (net.kind == GC_EVENT_FRIEND || net.kind == GC_EVENT_FRIEND_PRESENCE)
        RebuildNameSet();
}

void Empty() {
    s_nameCount = 0;
    for (CArray<char16_t> &name : s_names)
        ArrayClear(name);
    FreeHistory();
}

} // namespace

// Whisper names go before the rebuild, so the set can no longer hold them. The handler is cleared
// before it is set, which keeps a repeated reset from registering it twice.
void ChatEditReset() {
    Empty();
    SetFragment(s_fragmentMessage, u"", 0);
    SetFragment(s_fragmentWhisperName, u"", 0);
    RebuildNameSet();
    if (EventContextGetActive()) {
        EventClearHandler(EVENT_NET, ChatEditOnNetEvent);
        EventSetHandler(EVENT_NET, ChatEditOnNetEvent, CHAT_EDIT_EVENT_PRIORITY);
    }
}

void ChatEditClear() {
    Empty();
    SetFragment(s_fragmentMessage, nullptr, 0);
    SetFragment(s_fragmentWhisperName, nullptr, 0);
    RebuildNameSet();
    if (EventContextGetActive())
        EventClearHandler(EVENT_NET, ChatEditOnNetEvent);
}

void ChatEditEnableNames() {
    s_namesEnabled = 1;
    RebuildNameSet();
}

// The set and the recent names stay as they are; rebuilds return early until names are enabled
// again, which rebuilds at once.
void ChatEditDisableNames() {
    s_namesEnabled = 0;
}

void ChatEditNamesChanged() {
    RebuildNameSet();
}

void ChatEditHistoryAdd(const char16_t *text) {
    ASSERT(text);
    const u32 length = StrLen(text);
    ASSERT(length);
    // A line sent again unchanged while browsing is not stored twice, and the next browse starts
    // at it. With lines A, B, C and the cursor at 2 (showing B), sending B leaves s_remembered at
    // 1. Without a placed cursor nothing is compared, so a repeat is added.
    s_remembered = s_cursor > 0 ? s_cursor - 1 : -1;
    if (s_remembered >= 0 && !StrCmp(s_history[(u32)s_remembered], text))
        return;
    char16_t *line = new char16_t[length + 1];
    memcpy(line, text, (length + 1) * sizeof(char16_t));
    ArrayAdd(s_history, line);
    if (s_history.Count() > CHAT_EDIT_HISTORY_LINES) {
        delete[] s_history[0];
        ArrayRemoveOrdered(s_history, 0);
        // Indices shift down by one with the oldest line gone, so the cursor follows to stay at
        // the same line.
        if (s_cursor > 0)
            --s_cursor;
    }
    s_remembered = (i32)s_history.Count() - 1;
}

namespace {

void PlaceCursor() {
    if (s_cursor < 0)
        s_cursor = s_remembered >= 0 ? s_remembered + 1 : (i32)s_history.Count();
}

} // namespace

const char16_t *ChatEditHistoryOlder() {
    if (s_cursor < 0)
        PlaceCursor();
    else if (s_cursor >= 2)
        --s_cursor;
    return s_cursor >= 1 ? s_history[(u32)s_cursor - 1] : nullptr;
}

// Past the newest line it returns null and leaves the cursor there, so a following older step
// moves back from the end.
const char16_t *ChatEditHistoryNewer() {
    PlaceCursor();
    if (s_cursor >= (i32)s_history.Count())
        return nullptr;
    ++s_cursor;
    return s_history[(u32)s_cursor - 1];
}

// s_remembered is kept, and PlaceCursor starts the next browse from it.
void ChatEditHistoryReset() {
    s_cursor = -1;
}

void ChatEditAddWhisperName(const char16_t *name) {
    ASSERT(name);
    if (!s_namesEnabled)
        return;
    for (u32 i = 0; i < s_nameCount; ++i) {
        const u32 slot = s_nameOrder[i];
        if (!StrCmp(s_names[slot].m_data, name, CHAT_EDIT_NAME_COMPARE)) {
            // Shifts the entries before the match over it: order 2, 0, 1 with the match at index 1
            // becomes 0, 2, 1. The set is not rebuilt for this.
            memmove(s_nameOrder + 1, s_nameOrder, i * sizeof(u32));
            s_nameOrder[0] = slot;
            return;
        }
    }
    // The least recent name's slot is reused, and stays last until the set
    // is rebuilt; a new slot goes first at once.
    u32 at = CHAT_EDIT_WHISPER_NAMES - 1;
    if (s_nameCount < CHAT_EDIT_WHISPER_NAMES) {
        memmove(s_nameOrder + 1, s_nameOrder, s_nameCount * sizeof(u32));
        // Slots fill in order and are released only all together, so the old count is the next
        // free slot.
        s_nameOrder[0] = s_nameCount;
        ++s_nameCount;
        at = 0;
    }
    const u32 slot = s_nameOrder[at];
    ArrayClear(s_names[slot]);
    ArrayAddRange(s_names[slot], name, StrLen(name) + 1);
    RebuildNameSet();
    memmove(s_nameOrder + 1, s_nameOrder, at * sizeof(u32));
    s_nameOrder[0] = slot;
}

// Points into the slot's own buffer, which a later added name may overwrite.
const char16_t *ChatEditGetLastWhisperName() {
    return s_nameCount ? s_names[s_nameOrder[0]].m_data : nullptr;
}

u32 ChatEditGetMessageFragment(CArray<char16_t> *text, u32 *hadFocus) {
    return GetFragment(s_fragmentMessage, text, hadFocus);
}

u32 ChatEditGetWhisperNameFragment(CArray<char16_t> *text, u32 *hadFocus) {
    return GetFragment(s_fragmentWhisperName, text, hadFocus);
}

// The assertion keeps null out, so the stored fragment has at least its terminator, as GetFragment
// demands.
void ChatEditSetMessageFragment(const char16_t *text, u32 hadFocus) {
    ASSERT(text);
    SetFragment(s_fragmentMessage, text, hadFocus);
}

void ChatEditSetWhisperNameFragment(const char16_t *text, u32 hadFocus) {
    ASSERT(text);
    SetFragment(s_fragmentWhisperName, text, hadFocus);
}

// Copies the set as last built, without rebuilding it.
void ChatEditGetNameSet(CArray<char16_t> *packedEncodedTextSet) {
    ASSERT(packedEncodedTextSet);
    ArrayClear(*packedEncodedTextSet);
    ArrayAddRange(*packedEncodedTextSet, s_nameSet.m_data, s_nameSet.Count());
}
