// Person notifications (see person.h).
#include "vx/ui/game/window/person.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"

namespace {

// Keeps presence changes in one file-wide context until their wait runs out. The four report
// functions go through Note, which either fills a name into an entry already waiting or appends a
// new one. PersonUpdate counts the entries down and removes the due ones. PersonCreate must come
// first: apart from PersonExists and PersonDestroy, the public functions reach the context through
// Context(), which asserts that it exists.
struct PersonContext {
    CArray<PersonNotification> pending{4};
};

PersonContext *s_context;

PersonContext *Context() {
    if (!s_context)
        AssertFail("Person::s_context", __FILE__, __LINE__);
    return s_context;
}

// Selects which of the two name fields Note writes, and which argument name its assertion reports.
enum NameKind { NAME_FRIEND, NAME_GUILD_MEMBER };

void Note(u32 type, NameKind kind, const char16_t *name, const char16_t *characterName) {
    PersonContext *context = Context();
    if (!name)
        AssertFail(kind == NAME_FRIEND ? "friendName" : "memberName", __FILE__, __LINE__);
    if (!characterName)
        AssertFail("characterName", __FILE__, __LINE__);
    if (!*characterName)
        return;
    PersonNotification *found = nullptr;
    for (PersonNotification &pending : context->pending) {
        // The type is part of the key, so a character going offline and then online within the
        // wait has two entries.
        if (pending.type == type && !StrCmpI(pending.characterName, characterName)) {
            found = &pending;
            break;
        }
    }
    if (!found) {
        // Zeroing leaves both names empty, so the one this report does not supply reads as absent.
        PersonNotification added = {};
        added.type = type;
        added.seconds = PERSON_DISPATCH_SECONDS;
        StrCopy(added.characterName, characterName, PERSON_NAME_CHARS);
        // The entry is addressed by its returned index after the add, because growing the array
        // may move its elements.
        found = &context->pending[ArrayAdd(context->pending, added)];
    }
    // A repeated report of the same kind overwrites its name; the other kind's name stays.
    StrCopy(kind == NAME_FRIEND ? found->friendName : found->guildMemberName, name, PERSON_NAME_CHARS);
}

// A due notification shows nothing yet.
void Dispatch(const PersonNotification &) {}

} // namespace

void PersonCreate() {
    if (s_context)
        AssertFail("!Person::s_context", __FILE__, __LINE__);
    s_context = new PersonContext();
}

void PersonDestroy() {
    // Deleting null does nothing, so a call without a context is allowed.
    delete s_context;
    s_context = nullptr;
}

void PersonInvalidate() {
    ArraySetCount(Context()->pending, 0);
}

bool PersonExists() {
    return s_context != nullptr;
}

void PersonNoteFriendOffline(const char16_t *friendName, const char16_t *characterName) {
    Note(PERSON_WENT_OFFLINE, NAME_FRIEND, friendName, characterName);
}

void PersonNoteFriendOnline(const char16_t *friendName, const char16_t *characterName) {
    Note(PERSON_CAME_ONLINE, NAME_FRIEND, friendName, characterName);
}

void PersonNoteGuildMemberOffline(const char16_t *memberName, const char16_t *characterName) {
    Note(PERSON_WENT_OFFLINE, NAME_GUILD_MEMBER, memberName, characterName);
}

void PersonNoteGuildMemberOnline(const char16_t *memberName, const char16_t *characterName) {
    Note(PERSON_CAME_ONLINE, NAME_GUILD_MEMBER, memberName, characterName);
}

// The index moves on only past entries that stay, since an ordered removal shifts the next one
// into the same place. An entry is due at exactly zero: 2.0 seconds in steps of 0.5 ends on the
// fourth call.
void PersonUpdate(float seconds) {
    CArray<PersonNotification> &pending = Context()->pending;
    for (u32 i = 0; i < pending.Count();) {
        pending[i].seconds -= seconds;
        if (pending[i].seconds > 0) {
            ++i;
            continue;
        }
        Dispatch(pending[i]);
        ArrayRemoveOrdered(pending, i);
    }
}

u32 PersonGetCount() {
    return Context()->pending.Count();
}

// The pointer refers into the array, so use it before the next note, update or invalidate.
const PersonNotification *PersonGet(u32 index) {
    const CArray<PersonNotification> &pending = Context()->pending;
    return index < pending.Count() ? &pending[index] : nullptr;
}
