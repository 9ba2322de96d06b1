// The mission clock, feat groups, progress meters, status text, outcome
// notices, forwarded notices and map effects (see missiondisplay.h).
#include "vx/mission/missiondisplay.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "engine/text/text.h"
#include "vx/agentview/avmusic.h"
#include "vx/char/cli/chclichat.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"
#include "vx/party/partycli.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/ui/uigame.h"

namespace {

// The counts are in UTF-16 units and are part of the message layout. They are even on purpose of
// alignment: 122 units take 244 bytes, so a u32 after such a field follows without padding. An odd
// count would shift every word behind the text.
constexpr u32 TEXT_CHARS = 122;
constexpr u32 FEAT_TEXT_CHARS = 64;
constexpr u32 FEAT_STRING_CHARS = 20;
constexpr u32 NAME_CHARS = 20;

// Texts of the outcome notices.
constexpr u32 TEXT_NO_TEAM = 3;
// Parameter of outcome kind 14 only; the next id wraps the mission value for kinds 16 and 17.
constexpr u32 TEXT_OUTCOME_PARAM = 2653;
constexpr u32 TEXT_MISSION_VALUE = 2652;

// The fireworks' data files, by file id.
constexpr u32 FIREWORK_FILES[6] = {158346, 277110, 33265, 277110, 277110, 158358};

struct MsgClockStart {
    u32 id;
    char16_t caption[TEXT_CHARS];
    u32 flags;
    u32 elapsed;
    u32 limit;
};
struct MsgClockText {
    u32 id;
    char16_t caption[TEXT_CHARS];
    u32 flag;
};
// The strings array has its full size in the message whatever `count` says; `count` tells how many
// of its rows are used and is clamped before use.
struct MsgFeatAdd {
    u32 id;
    u32 group;
    u32 value;
    u32 key;
    u32 index;
    u32 value2;
    char16_t text[FEAT_TEXT_CHARS];
    u32 count;
    char16_t strings[MISSION_FEAT_STRINGS][FEAT_STRING_CHARS];
};
struct MsgMeterAdd {
    u32 id;
    u32 meterId;
    char16_t name[TEXT_CHARS];
    char16_t description[TEXT_CHARS];
    u32 value;
    u32 colour;
    u32 colour2;
    u32 rate;
    u32 position;
};
// The colours come after rate and position here, but before them in MsgMeterAdd, so the two
// layouts cannot share a tail.
struct MsgMeterUpdate {
    u32 id;
    u32 meterId;
    u32 value;
    u32 rate;
    u32 position;
    u32 colour;
    u32 colour2;
};
struct MsgMeterRename {
    u32 id;
    u32 meterId;
    char16_t name[TEXT_CHARS];
    char16_t description[TEXT_CHARS];
};
struct MsgText {
    u32 id;
    char16_t text[TEXT_CHARS];
};
struct MsgCharCreated {
    u32 id;
    u32 block[4];
    char16_t name[NAME_CHARS];
    u32 value;
    u32 bytes;
    u8 data[1024];
};

// Copies sizeof(T) bytes out of the message, so `msg` must hold at least that many. The copy is
// writable, which the handlers need because they terminate the text fields in place.
template <class T>
void Decode(const void *msg, T *out) {
    memcpy(out, msg, sizeof(*out));
}

// Word 0 is the message id, so the first value of a message is word 1. Handlers of messages made
// of plain words use this instead of a struct.
u32 Word(const void *msg, u32 n) {
    return static_cast<const u32 *>(msg)[n];
}

// Rates and positions travel as the bits of a float: 0x3F800000 gives 1.0. The memcpy reinterprets
// them without breaking the aliasing rules; a cast of the value would convert the number instead.
float FloatOf(u32 bits) {
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Overwrites the last unit whatever it holds, so a field that arrives full loses its last
// character: a 20 unit name keeps at most 19. It must run before StrLen or StrDup sees a received
// text.
void Terminate(char16_t *text, u32 chars) {
    text[chars - 1] = 0;
}

// An empty text becomes null, so readers of a meter's name or description must expect null. The
// caller owns the copy and releases it with FreeText.
char16_t *CopyOrNull(char16_t *text, u32 chars) {
    Terminate(text, chars);
    return text[0] ? StrDup(text) : nullptr;
}

// Nulls the pointer as well, so a second call on the same field does nothing.
void FreeText(char16_t **text) {
    if (*text)
        MemFree(*text);
    *text = nullptr;
}

// For message handlers: a missing context is logged under the message's id. The accessors use
// CurrentDisplays, which stays silent because asking without a mission is normal.
MissionDisplays *Displays(u32 msgId) {
    MissionCliContext *context = MissionCliGetContext();
    if (!context) {
        GcGameDrop(msgId, "Mission message %u: No mission context; dropped", msgId);
        return nullptr;
    }
    return &context->m_displays;
}

MissionDisplays *CurrentDisplays() {
    MissionCliContext *context = MissionCliGetContext();
    return context ? &context->m_displays : nullptr;
}

// --- The clock ------------------------------------------------------------------------------

void FreeClock(MissionDisplays *d) {
    // Having no clock is allowed, which lets MissionDisplaysClear and the remove message call this
    // unconditionally.
    if (!d->clock)
        return;
    FreeText(&d->clock->caption);
    delete d->clock;
    d->clock = nullptr;
}

// Sends flag bits 0 and 1 as separate values of 0 or 1. The caption pointer still belongs to the
// clock and dies when the caption is replaced or the clock is freed.
void BroadcastClock(const MissionClock *clock) {
    UiClockChanged changed = {clock->flags & 0x1, (clock->flags >> 1) & 0x1, clock->caption};
    FrameBroadcast(UI_MSG_CLOCK_CHANGED, &changed, nullptr);
}

// --- Feats --------------------------------------------------------------------------------------

u32 FeatKey(u32 group, u32 key) {
    // Group in the upper half, key in the low byte: group 5 with key 2 gives 0x00050002. Bits
    // above 16 in the group and above 8 in the key are dropped, so callers may pass raw message
    // words.
    return ((group & 0xFFFF) << 16) | (key & 0xFF);
}

// Takes a null `d` so that accessors can pass CurrentDisplays() straight in. Stored and wanted ids
// go through the same masking before they are compared.
MissionFeatGroup *FindGroup(MissionDisplays *d, u32 group, u32 key) {
    if (!d)
        return nullptr;
    const u32 wanted = FeatKey(group, key);
    for (MissionFeatGroup *g : d->featGroups)
        if (FeatKey(g->group, g->key) == wanted)
            return g;
    return nullptr;
}

// Entries sit at the index the server gave them, so the array can have null holes. An entry's text
// and strings all point into its one buffer, so a single MemFree releases them; the group itself
// stays.
void FreeEntries(MissionFeatGroup *g) {
    for (MissionFeatEntry *entry : g->entries) {
        if (!entry)
            continue;
        MemFree(entry->buffer);
        delete entry;
    }
    ArrayClear(g->entries);
}

// --- Meters -------------------------------------------------------------------------------------

void FreeMeter(MissionMeter *meter) {
    // Does not touch `meters` or `meterList`; the caller must take the pointer out of both.
    FreeText(&meter->name);
    FreeText(&meter->description);
    delete meter;
}

// The meter of a meter message, logged when the id is out of range or
// (with `mustExist`) missing, or (without) in use.
MissionMeter **MeterSlot(MissionDisplays *d, u32 msgId, u32 meterId) {
    // The handlers cut the id to a byte first, but a byte can still lie beyond the table. The
    // result is the address of the slot, which may hold null, so that adding a meter can fill it.
    if (meterId >= MISSION_METERS) {
        GcGameDrop(msgId, "Mission message %u (meter %u): Meter id out of range; ignored", msgId, meterId);
        return nullptr;
    }
    return &d->meters[meterId];
}

// Null covers both an id out of range and an empty slot. Either case has been logged by then, so
// callers just return.
MissionMeter *ExistingMeter(MissionDisplays *d, u32 msgId, u32 meterId) {
    MissionMeter **slot = MeterSlot(d, msgId, meterId);
    if (!slot)
        return nullptr;
    if (!*slot)
        GcGameDrop(msgId, "Mission message %u (meter %u): No such meter; ignored", msgId, meterId);
    return *slot;
}

// --- Notices --------------------------------------------------------------------------------------

void ShowNotice(const char16_t *text, const char16_t *param, u32 colour) {
    CharUiServerMessage notice = {text, param, 0, -1.0f, colour};
    FrameBroadcast(UI_MSG_SERVER_MESSAGE, &notice, nullptr);
}

// The rule is applied last in MissionDisplayOnOutcome, over a fallback colour already worked out
// from the team and the observer state. COLOUR_DEFAULT keeps that fallback.
enum ColourRule : u32 {
    COLOUR_RED,
    COLOUR_DEFAULT,
    COLOUR_WHITE,
    COLOUR_RED_OWN,     // red for the own team, else the default
    COLOUR_RED_OWN_ALT, // red for the own team, else white observing, else green
};

// One row gives the text ids of an outcome for the player's own team, for another team and for an
// observer. A 0 in the column that applies suppresses the whole notice: kind 6 tells the own team
// 2639 and observers 2640, but other teams see nothing.
struct OutcomeRow {
    u32 own;       // 0: nothing
    u32 other;     // 0: nothing
    u32 observing; // 0: nothing
    u32 rule;
    bool observingAsOwn; // observing shows the own / other texts
};

// By kind (0 to 17).
const OutcomeRow OUTCOME_ROWS[] = {
    {2628, 0, 0, COLOUR_RED, false},
    {2629, 0, 0, COLOUR_RED, false},
    {2630, 2631, 2632, COLOUR_DEFAULT, false},
    {37712, 54519, 54520, COLOUR_DEFAULT, false},
    {2636, 2638, 0, COLOUR_DEFAULT, true},
    {2633, 2634, 2635, COLOUR_DEFAULT, false},
    {2639, 0, 2640, COLOUR_RED_OWN, false},
    {2641, 2641, 2641, COLOUR_WHITE, false},
    {2642, 2642, 2642, COLOUR_WHITE, false},
    {2643, 2644, 2645, COLOUR_DEFAULT, false},
    {28139, 28139, 28139, COLOUR_DEFAULT, false},
    {54746, 54745, 54747, COLOUR_RED_OWN_ALT, false},
    {58608, 58608, 58608, COLOUR_RED_OWN_ALT, false},
    {0, 0, 0, COLOUR_DEFAULT, false},
    {2646, 2646, 2646, COLOUR_WHITE, false},
    {2647, 2647, 2647, COLOUR_WHITE, false},
    {2648, 0, 2649, COLOUR_DEFAULT, false},
    {2650, 0, 2651, COLOUR_DEFAULT, false},
};
// Taken from the table, so a new row extends the accepted kinds by itself. The rows are found by
// position, so their order must match the server's kind numbers.
constexpr u32 OUTCOME_KINDS = sizeof(OUTCOME_ROWS) / sizeof(OUTCOME_ROWS[0]);

} // namespace

// Frees all display state without telling the frames; no message is broadcast here. Running it
// again on an emptied record does nothing.
void MissionDisplaysClear(MissionDisplays *d) {
    FreeClock(d);
    for (MissionFeatGroup *g : d->featGroups) {
        FreeEntries(g);
        delete g;
    }
    ArrayClear(d->featGroups);
    // Each meter is reachable from both `meterList` and its slot in `meters`. The list is used to
    // free them and the slots are only nulled; freeing through both would release a meter twice.
    for (MissionMeter *meter : d->meterList)
        FreeMeter(meter);
    ArrayClear(d->meterList);
    for (MissionMeter *&slot : d->meters)
        slot = nullptr;
    ArrayClear(d->status);
}

// --- Accessors ------------------------------------------------------------------------------------

u32 MissionCliClockGetTime(u32 *out) {
    if (!out)
        AssertFail("out", __FILE__, __LINE__);
    *out = 0;
    MissionDisplays *d = CurrentDisplays();
    if (!d || !d->clock)
        return 0;
    const MissionClock *clock = d->clock;
    // `start` has two meanings. While the clock runs it is the TimeGetMs at which the clock read
    // zero; once stopped it is the elapsed time itself. The unsigned subtraction stays right when
    // the tick counter wraps.
    const u32 elapsed = (clock->flags & MISSION_CLOCK_RUNNING) ? TimeGetMs() - clock->start : clock->start;
    if (!clock->limit)
        *out = elapsed;
    else
        *out = elapsed < clock->limit ? clock->limit - elapsed : 0;
    // With a limit the result counts down and stops at 0: limit 60000 gives 15000 after 45000 ms
    // and 0 after 70000. The return value is 1 even then, which tells an expired clock from no
    // clock.
    return 1;
}

// Null stands for no context, an unknown group, an index past the end, or a hole whose entry has
// not come. The entry stays owned by the group and is gone once the group is refilled or cleared.
const MissionFeatEntry *MissionCliFeatGetEntry(u32 group, u32 key, u32 index) {
    MissionFeatGroup *g = FindGroup(CurrentDisplays(), group, key);
    if (!g || index >= g->entries.Count())
        return nullptr;
    return g->entries[index];
}

// Answers from memory when the group was completed less than MISSION_FEAT_FRESH_MS ago, with the
// same broadcast a completion from the server causes. Callers therefore wait for
// UI_MSG_FEAT_GROUP_READY in both cases, and it may arrive before this call returns.
void MissionCliFeatRequest(u32 group, u32 key) {
    const MissionFeatGroup *g = FindGroup(CurrentDisplays(), group, key);
    if (g && g->complete && TimeGetMs() - g->completedAt < MISSION_FEAT_FRESH_MS) {
        UiFeatGroup ready = {g->group, g->key};
        FrameBroadcast(UI_MSG_FEAT_GROUP_READY, &ready, nullptr);
        return;
    }
    MissionCliSendFeatRequest(group, key);
}

// The output is cleared first, so on a return of 0 it holds no stale values. The name and
// description are the meter's own pointers, may be null, and die on a rename or removal.
u32 MissionCliProgressGet(u32 id, MissionMeterInfo *out) {
    if (!out)
        AssertFail("out", __FILE__, __LINE__);
    *out = {};
    MissionDisplays *d = CurrentDisplays();
    if (!d || id >= MISSION_METERS || !d->meters[id])
        return 0;
    const MissionMeter *m = d->meters[id];
    *out = {m->id, m->name, m->description, m->value, m->rate, m->position, m->colour, m->colour2};
    return 1;
}

// Moves the meters locally between server updates, with `rate` as the change per second. Position
// 0.9 at rate 0.05 reaches 1.1 after 4 seconds and is held at 1.0; a negative rate stops at 0. No
// broadcast is sent, so a frame has to read the position through MissionCliProgressGet.
void MissionCliProgressAdvance(float seconds) {
    MissionDisplays *d = CurrentDisplays();
    if (!d)
        return;
    for (MissionMeter *m : d->meterList) {
        float position = m->position + seconds * m->rate;
        // A rate that is not a number leaves the position where it was.
        if (!(position == position))
            continue;
        m->position = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
    }
}

// --- The clock's messages ---------------------------------------------------------------------------

u32 MissionDisplayOnClockStart(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_CLOCK_START);
    if (!d)
        return 1;
    MsgClockStart m;
    Decode(msg, &m);
    if (d->clock) {
        // The frames hear of the removal while the old clock and its caption still exist; after
        // that the new clock is built from nothing.
        FrameBroadcast(UI_MSG_CLOCK_REMOVED, nullptr, nullptr);
        FreeClock(d);
    }
    Terminate(m.caption, TEXT_CHARS);
    MissionClock *clock = new MissionClock();
    // Puts the start back by the time already gone: at tick 100000 with 30000 elapsed the start is
    // 70000, so at tick 105000 the clock reads 35000.
    clock->start = TimeGetMs() - m.elapsed;
    clock->flags = (m.flags & 0xFF) | MISSION_CLOCK_RUNNING;
    clock->limit = m.limit;
    clock->caption = StrDup(m.caption);
    d->clock = clock;
    BroadcastClock(clock);
    return 1;
}

// The message carries elapsed time. With a start of 70000 at tick 100000, a value of 25000 gives
// start 75000 and is taken, while 35000 gives 65000 and is ignored. A stopped clock takes any
// different value. Frames are told only when something changed.
u32 MissionDisplayOnClockUpdate(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_CLOCK_UPDATE);
    if (!d || !d->clock)
        return 1;
    MissionClock *clock = d->clock;
    const u32 value = Word(msg, 1);
    if (clock->flags & MISSION_CLOCK_RUNNING) {
        // Only a start that moves later (less time gone) is taken.
        const u32 start = TimeGetMs() - value;
        if (start <= clock->start)
            return 1;
        clock->start = start;
    } else {
        if (value == clock->start)
            return 1;
        clock->start = value;
    }
    BroadcastClock(clock);
    return 1;
}

// The flag and `start` must change together, because clearing the flag turns `start` from a tick
// into an elapsed time. Nothing is broadcast; MissionCliClockGetTime simply returns a constant
// from now on.
u32 MissionDisplayOnClockStop(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_CLOCK_STOP);
    if (!d || !d->clock)
        return 1;
    d->clock->flags &= ~MISSION_CLOCK_RUNNING;
    d->clock->start = Word(msg, 1);
    return 1;
}

u32 MissionDisplayOnClockText(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_CLOCK_TEXT);
    if (!d)
        return 1;
    if (!d->clock) {
        GcGameDrop(MISSION_MSG_CLOCK_TEXT, "Mission message %u: No clock; ignored", MISSION_MSG_CLOCK_TEXT);
        return 1;
    }
    MsgClockText m;
    Decode(msg, &m);
    Terminate(m.caption, TEXT_CHARS);
    MissionClock *clock = d->clock;
    // Replaces bit 0 only, so the running state and the other flags survive a change of caption.
    clock->flags = (m.flag & 0xFF) ? clock->flags | 0x1 : clock->flags & ~0x1u;
    FreeText(&clock->caption);
    clock->caption = StrDup(m.caption);
    BroadcastClock(clock);
    return 1;
}

// The clock is freed before the broadcast, so a frame that asks for the time in response gets 0.
// The broadcast goes out even when there was no clock.
u32 MissionDisplayOnClockRemove(const void *, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_CLOCK_REMOVE);
    if (!d)
        return 1;
    FreeClock(d);
    FrameBroadcast(UI_MSG_CLOCK_REMOVED, nullptr, nullptr);
    return 1;
}

// --- Feat messages --------------------------------------------------------------------------------

u32 MissionDisplayOnFeatAdd(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_FEAT_ADD);
    if (!d)
        return 1;
    MsgFeatAdd m;
    Decode(msg, &m);
    const u32 group = m.group & 0xFFFF;
    const u32 key = m.key & 0xFF;
    MissionFeatGroup *g = FindGroup(d, group, key);
    if (!g) {
        g = new MissionFeatGroup();
        g->group = group;
        g->key = key;
        ArrayAdd(d->featGroups, g);
    } else if (g->complete) {
        // A completed group's entries come anew.
        FreeEntries(g);
        // Clearing the mark also makes MissionCliFeatRequest ask the server again while the group
        // is being refilled.
        g->complete = 0;
    }
    // The server's count is limited to the rows the message has; without this the loops would run
    // past `strings`.
    const u32 count = m.count < MISSION_FEAT_STRINGS ? m.count : MISSION_FEAT_STRINGS;
    Terminate(m.text, FEAT_TEXT_CHARS);
    // First pass: terminate and measure, so that one allocation holds everything. A text of 3
    // characters with strings of 1 and 2 needs 4 + 2 + 3 = 9 units. The second pass copies in the
    // same order and must count the terminators the same way.
    u32 chars = StrLen(m.text) + 1;
    for (u32 i = 0; i < count; ++i) {
        Terminate(m.strings[i], FEAT_STRING_CHARS);
        chars += StrLen(m.strings[i]) + 1;
    }
    MissionFeatEntry *entry = new MissionFeatEntry();
    entry->group = group;
    entry->value = m.value & 0xFF;
    entry->key = key;
    entry->index = m.index & 0xFF;
    entry->value2 = (i32)m.value2;
    entry->count = count;
    entry->buffer = static_cast<char16_t *>(MEM_ALLOC(chars * (u32)sizeof(char16_t), 0));
    char16_t *at = entry->buffer;
    const u32 textChars = StrLen(m.text) + 1;
    memcpy(at, m.text, textChars * sizeof(char16_t));
    entry->text = at;
    at += textChars;
    for (u32 i = 0; i < count; ++i) {
        const u32 n = StrLen(m.strings[i]) + 1;
        memcpy(at, m.strings[i], n * sizeof(char16_t));
        entry->strings[i] = at;
        at += n;
    }
    const u32 index = entry->index;
    const u32 old = g->entries.Count();
    // Entries may come in any order. Index 3 on an array of 1 grows it to 4 and nulls slots 1 to 3
    // before slot 3 is filled. The index was cut to a byte, so the array never exceeds 256.
    if (index >= old) {
        ArraySetCount(g->entries, index + 1);
        for (u32 i = old; i <= index; ++i)
            g->entries[i] = nullptr;
    }
    // A repeated index replaces the earlier entry, whose buffer must go along with it.
    if (MissionFeatEntry *previous = g->entries[index]) {
        MemFree(previous->buffer);
        delete previous;
    }
    g->entries[index] = entry;
    return 1;
}

// Adding a feat sends no broadcast; frames learn of the whole group here. A group without any
// entry received is unknown and is passed over silently.
u32 MissionDisplayOnFeatComplete(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_FEAT_COMPLETE);
    if (!d)
        return 1;
    MissionFeatGroup *g = FindGroup(d, Word(msg, 1), Word(msg, 2));
    if (!g)
        return 1;
    // Adding a feat clears `complete`, so finding it still set means nothing came since the last
    // completion: the group is now empty and the old entries must not remain.
    if (g->complete)
        FreeEntries(g);
    g->complete = 1;
    g->completedAt = TimeGetMs();
    UiFeatGroup ready = {g->group, g->key};
    FrameBroadcast(UI_MSG_FEAT_GROUP_READY, &ready, nullptr);
    return 1;
}

// --- Meter messages -------------------------------------------------------------------------------

u32 MissionDisplayOnMeterAdd(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_METER_ADD);
    if (!d)
        return 1;
    MsgMeterAdd m;
    Decode(msg, &m);
    const u32 id = m.meterId & 0xFF;
    MissionMeter **slot = MeterSlot(d, m.id, id);
    if (!slot)
        return 1;
    // A meter in use is not overwritten; the server has to remove it or send an update.
    if (*slot) {
        GcGameDrop(m.id, "Mission message %u (meter %u): Meter id in use; ignored", m.id, id);
        return 1;
    }
    MissionMeter *meter = new MissionMeter();
    meter->id = id;
    // The low byte is a signed value: 0xFF becomes -1.
    meter->value = (i32)(i8)m.value;
    meter->colour = m.colour;
    meter->colour2 = m.colour2;
    meter->rate = FloatOf(m.rate);
    meter->position = FloatOf(m.position);
    meter->name = CopyOrNull(m.name, TEXT_CHARS);
    meter->description = CopyOrNull(m.description, TEXT_CHARS);
    *slot = meter;
    // Slot and list are both filled before the broadcast, so a frame can call
    // MissionCliProgressGet with the id as soon as it hears of the meter.
    ArrayAdd(d->meterList, meter);
    FrameBroadcast(UI_MSG_METER_ADDED, &meter->id, nullptr);
    return 1;
}

// The broadcast comes first: frames can still read the meter then, and the id they are handed lies
// inside it. Only afterwards is it taken out of the list and the slot and freed. The ordered
// removal keeps the other meters in sequence.
u32 MissionDisplayOnMeterRemove(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_METER_REMOVE);
    if (!d)
        return 1;
    const u32 id = Word(msg, 1) & 0xFF;
    MissionMeter *meter = ExistingMeter(d, MISSION_MSG_METER_REMOVE, id);
    if (!meter)
        return 1;
    FrameBroadcast(UI_MSG_METER_REMOVED, &meter->id, nullptr);
    for (u32 i = 0; i < d->meterList.Count(); ++i) {
        if (d->meterList[i] == meter) {
            ArrayRemoveOrdered(d->meterList, i);
            break;
        }
    }
    d->meters[id] = nullptr;
    FreeMeter(meter);
    return 1;
}

// Sets all numbers at once and leaves the texts alone. The server's position replaces whatever
// MissionCliProgressAdvance had reached.
u32 MissionDisplayOnMeterUpdate(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_METER_UPDATE);
    if (!d)
        return 1;
    MsgMeterUpdate m;
    Decode(msg, &m);
    const u32 id = m.meterId & 0xFF;
    MissionMeter *meter = ExistingMeter(d, m.id, id);
    if (!meter)
        return 1;
    meter->value = (i32)(i8)m.value;
    meter->rate = FloatOf(m.rate);
    meter->position = FloatOf(m.position);
    meter->colour = m.colour;
    meter->colour2 = m.colour2;
    FrameBroadcast(UI_MSG_METER_CHANGED, &meter->id, nullptr);
    return 1;
}

// An empty text in the message removes the old one, since CopyOrNull then returns null.
u32 MissionDisplayOnMeterRename(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_METER_RENAME);
    if (!d)
        return 1;
    MsgMeterRename m;
    Decode(msg, &m);
    const u32 id = m.meterId & 0xFF;
    MissionMeter *meter = ExistingMeter(d, m.id, id);
    if (!meter)
        return 1;
    FreeText(&meter->name);
    FreeText(&meter->description);
    meter->name = CopyOrNull(m.name, TEXT_CHARS);
    meter->description = CopyOrNull(m.description, TEXT_CHARS);
    FrameBroadcast(UI_MSG_METER_CHANGED, &meter->id, nullptr);
    return 1;
}

// --- The status text -------------------------------------------------------------------------------

u32 MissionDisplayOnStatusAppend(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_STATUS_APPEND);
    if (!d)
        return 1;
    MsgText m;
    Decode(msg, &m);
    Terminate(m.text, TEXT_CHARS);
    const u32 chars = StrLen(m.text);
    // Long texts arrive in pieces of at most 121 units that collect in `status` without a
    // terminator. A piece that would pass the limit discards everything collected, not just
    // itself, so a later show does not present a text with a gap.
    if (d->status.Count() + chars > MISSION_STATUS_TEXT_MAX) {
        GcGameDrop(MISSION_MSG_STATUS_APPEND, "Mission message %u: Status text beyond %u units; dropped",
                   MISSION_MSG_STATUS_APPEND, MISSION_STATUS_TEXT_MAX);
        ArrayClear(d->status);
        return 1;
    }
    ArrayAddRange(d->status, m.text, chars);
    return 1;
}

// Ends the collected text and empties the buffer for the next one. The terminator is added here
// because a stored one would cut the text at the first piece; it also gives an empty status a
// valid empty string.
u32 MissionDisplayOnStatusShow(const void *msg, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_STATUS_SHOW);
    if (!d)
        return 1;
    ArrayAdd(d->status, u'\0');
    ShowNotice(d->status.m_data, nullptr, (Word(msg, 1) & 0xFF) ? NOTICE_GREEN : NOTICE_RED);
    ArrayClear(d->status);
    return 1;
}

// Same ending as MissionDisplayOnStatusShow, but the text goes to the frames as it is, with no
// colour and no notice around it.
u32 MissionDisplayOnStatusPass(const void *, void *) {
    MissionDisplays *d = Displays(MISSION_MSG_STATUS_PASS);
    if (!d)
        return 1;
    ArrayAdd(d->status, u'\0');
    FrameBroadcast(UI_MSG_NOTIFY_TEXT, d->status.m_data, nullptr);
    ArrayClear(d->status);
    return 1;
}

// --- Outcome notices ----------------------------------------------------------------------------------

u32 MissionDisplayOnOutcome(const void *msg, void *) {
    MissionCliContext *context = MissionCliGetContext();
    if (!context)
        return 1;
    const u32 kind = Word(msg, 1) & 0xFF;
    const u32 token = Word(msg, 2);
    // A token names the first party of a team; one the table does not hold
    // shows nothing.
    const u32 party = token ? MissionCliGetTeamPartyId(token, 0) : 0;
    if (token && !party)
        return 1;
    if (kind >= OUTCOME_KINDS)
        return 1;
    const OutcomeRow &row = OUTCOME_ROWS[kind];
    // An observer and a player can get different texts, parameters and colours from the same
    // message, so this is settled before any of them is chosen.
    const u32 observing = MissionCliIsObserver();
    // The own team: the player's party is in the table with the same token.
    u32 own = 0;
    const u32 ownParty = PartyCliGetPartyId();
    // A player without a usable party id, or with a party not in the table, counts as not own. A
    // zero token never matches either, since `party` is 0 then.
    if (party && ownParty < context->m_teams.byId.Count()) {
        const MissionTeamParty *mine = context->m_teams.byId[ownParty];
        own = mine && mine->token == token;
    }
    const u32 colourId = party ? MissionCliGetPartyTeamColor(party) : 0;
    u32 fallback;
    if (observing && party) {
        // Green stands for an observed team without a colour; otherwise the light shade of the
        // team colour takes its place.
        fallback = NOTICE_GREEN;
        if (colourId)
            ConstColorIdGetArgbLight(colourId, &fallback);
    } else if (observing) {
        fallback = NOTICE_GREEN;
    } else {
        fallback = own ? NOTICE_GREEN : NOTICE_RED;
    }
    u32 textId;
    const char16_t *param = nullptr;
    if (observing && !row.observingAsOwn) {
        textId = row.observing;
        // Equal ids mean one text for everybody, which names no team. Kind 2 has 2630 for the own
        // team and 2632 for observers, so an observer's notice gets the team's name; kind 7 has
        // 2641 throughout and gets none.
        if (textId && row.observing != row.own) {
            const u32 teamName = colourId ? ConstColorIdGetName(colourId) : TEXT_NO_TEAM;
            param = TextEncodeId(teamName);
        }
    } else {
        textId = own ? row.own : row.other;
        // Kind 4 is the row that shows observers the own and other texts, so its team name is set
        // here for them as well as for players.
        if (kind == 4 && !own) {
            const u32 teamName = colourId ? ConstColorIdGetName(colourId) : TEXT_NO_TEAM;
            param = TextEncodeId(teamName);
        }
    }
    if (!textId)
        return 1;
    if (kind == 14)
        param = TextEncodeId(TEXT_OUTCOME_PARAM);
    // The number shown comes from the mission value message, which therefore has to arrive before
    // the outcome. For the three map types excluded here the notice goes out without it.
    if ((kind == 16 || kind == 17) && own && !observing) {
        const u32 mapType = MissionCliGetMapType();
        if (mapType != 0 && mapType != 3 && mapType != 16)
            param = TextEncodeIdParams(TEXT_MISSION_VALUE, TEXT_PARAM_NUM1, MissionCliGetMissionValue(), 0);
    }
    u32 colour = fallback;
    switch (row.rule) {
    case COLOUR_RED:
        colour = NOTICE_RED;
        break;
    case COLOUR_WHITE:
        colour = NOTICE_WHITE;
        break;
    case COLOUR_RED_OWN:
        colour = own ? NOTICE_RED : fallback;
        break;
    case COLOUR_RED_OWN_ALT:
        // Kind 11 as an example: the own team sees 54746 in red, another team 54745 in green, and
        // an observer 54747 in white.
        colour = own ? NOTICE_RED : (observing ? NOTICE_WHITE : NOTICE_GREEN);
        break;
    default:
        break;
    }
    ShowNotice(TextEncodeId(textId), param, colour);
    return 1;
}

// --- Forwarded notices -----------------------------------------------------------------------------------

u32 MissionDisplayOnMissionValue(const void *msg, void *) {
    // Only stores the value for a later outcome notice; no frame is told.
    if (MissionCliContext *context = MissionCliGetContext())
        context->m_missionValue = Word(msg, 1);
    return 1;
}

// The name and data pointers lead into the local copy, so they are valid only until this function
// returns; a listener that needs them longer must copy them.
u32 MissionDisplayOnCharCreated(const void *msg, void *) {
    MsgCharCreated m;
    Decode(msg, &m);
    Terminate(m.name, NAME_CHARS);
    UiCharCreated created = {{m.block[0], m.block[1], m.block[2], m.block[3]},
                             m.name,
                             m.value & 0xFFFF,
                             m.bytes,
                             m.data};
    FrameBroadcast(UI_MSG_CHAR_CREATED, &created, nullptr);
    return 1;
}

u32 MissionDisplayOnCreateFailed(const void *msg, void *) {
    u32 value = Word(msg, 1);
    FrameBroadcast(UI_MSG_CREATE_FAILED, &value, nullptr);
    return 1;
}

u32 MissionDisplayOnCreateValue(const void *msg, void *) {
    u32 value = Word(msg, 1) & 0xFF;
    FrameBroadcast(UI_MSG_CREATE_VALUE, &value, nullptr);
    return 1;
}

// Only a low byte of 2 gives 1; every other value is passed on as 0.
u32 MissionDisplayOnNoticeValue(const void *msg, void *) {
    UiNoticeFlag notice = {0, (Word(msg, 1) & 0xFF) == 2 ? 1u : 0u};
    FrameBroadcast(UI_MSG_NOTICE_FLAG, &notice, nullptr);
    return 1;
}

// The broadcast carries the address of the text pointer, not the text itself as UI_MSG_NOTIFY_TEXT
// does, so a listener must dereference once more.
u32 MissionDisplayOnMessageBox(const void *msg, void *) {
    MsgText m;
    Decode(msg, &m);
    Terminate(m.text, TEXT_CHARS);
    const char16_t *text = m.text;
    FrameBroadcast(UI_MSG_SERVER_MESSAGE_BOX, &text, nullptr);
    return 1;
}

// The first word is a signed 16 bit number widened with its sign: 0xFFFF arrives as 0xFFFFFFFF,
// which is -1 when read as signed.
u32 MissionDisplayOnSummaryValues(const void *msg, void *) {
    UiSummaryValues values = {(u32)(i32)(i16)Word(msg, 1), Word(msg, 2) & 0xFF, Word(msg, 3)};
    FrameBroadcast(UI_MSG_SUMMARY_REQUEST, &values, nullptr);
    return 1;
}

// --- Map and sound effects -----------------------------------------------------------------------------

u32 MissionDisplayOnEnvironmentFade(const void *msg, void *) {
    if (!MapIsCreated()) {
        GcGameDrop(MISSION_MSG_ENVIRONMENT_FADE, "Mission message %u: No map; ignored", MISSION_MSG_ENVIRONMENT_FADE);
        return 1;
    }
    // The server sends the duration in milliseconds and the map takes seconds: 2500 becomes 2.5.
    MapFadeEnvironment(Word(msg, 1) & 0xFFFF, Word(msg, 2) & 0xFFFF, (float)Word(msg, 3) / 1000.0f);
    return 1;
}

// Modes 0 and 1 start the fireworks and are handed on to the map; 2 stops them. A higher mode is
// dropped before the map check and so is not logged.
u32 MissionDisplayOnFireworks(const void *msg, void *) {
    const u32 mode = Word(msg, 1) & 0xFF;
    if (mode > 2)
        return 1;
    if (!MapIsCreated()) {
        GcGameDrop(MISSION_MSG_FIREWORKS, "Mission message %u: No map; ignored", MISSION_MSG_FIREWORKS);
        return 1;
    }
    if (mode == 2) {
        MapStopFireworks();
        return 1;
    }
    char16_t names[6][ARCHIVE_FILE_NAME_CHARS];
    for (u32 i = 0; i < 6; ++i)
        FormatArchiveFileId(FIREWORK_FILES[i], names[i]);
    MapStartFireworks(names[0], names[1], names[2], names[3], names[4], names[5], mode);
    return 1;
}

u32 MissionDisplayOnMusic(const void *msg, void *) {
    AvMusicSetSituation(Word(msg, 1) & 0xFFFF);
    return 1;
}
