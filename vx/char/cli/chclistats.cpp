// Stats, titles and player values (see chclistats.h).
#include "vx/char/cli/chclistats.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "vx/agentview/avcharapi.h"
#include "vx/comm/commcli.h"

namespace {

// The gain effect's colour of each faction stat.
struct FactionColour {
    u32 stat;
    u32 colour;
};
// ShowStatGain looks a stat up here: a gain of stat 5 is shown with colour 3. A stat that is
// neither listed nor STAT_PLAIN_GAIN changes without an effect.
constexpr FactionColour FACTION_COLOURS[] = {{1, 0}, {3, 1}, {5, 3}, {11, 2}};
// The stat whose gain shows as a plain number.
constexpr u32 STAT_PLAIN_GAIN = 0;

// Replaces an owned string with a copy of the text, or with null when the text is null. The old
// string is freed before the copy is made, so the text must not point into the slot's own string.
void TitleTextSet(char16_t **slot, const char16_t *text) {
    if (*slot)
        MEM_FREE(*slot);
    *slot = text ? StrDup(text) : nullptr;
}

// Grows a table indexed by id to id + 1 zero-filled records.
template <class T>
T *GrowTitleTable(CArray<T> &table, u32 index) {
    // With 2 records and index 5 the table grows to 6, and records 2 to 5 are zeroed. The zeros
    // matter: TitleTextSet frees whatever non-null pointer it finds in a slot, and a null
    // description marks a title that has not been sent. An index already in the table leaves its
    // record as it was.
    if (index >= table.Count()) {
        const u32 old = table.Count();
        ArraySetCount(table, index + 1);
        MemZero(&table[old], (size_t)(index + 1 - old) * sizeof(T));
    }
    return &table[index];
}

// The records own their strings through plain pointers, so each string is freed before the table
// is cleared.
void FreeTitles(CharCliContext *context) {
    for (CharTitle &title : context->titleArray) {
        TitleTextSet(&title.name, nullptr);
        TitleTextSet(&title.description, nullptr);
    }
    ArrayClear(context->titleArray);
}

// Shows a stat's gain over the controlled character.
void ShowStatGain(CharCliContext *context, u32 stat, u32 delta) {
    // The delta is unsigned but carries negative changes too; read as signed, a loss shows
    // nothing. Without a controlled character there is no agent to show the gain over.
    if (!context->playerControlledChar || (i32)delta < 0)
        return;
    const u32 agent = context->playerControlledChar->m_agent;
    if (stat == STAT_PLAIN_GAIN) {
        AvCharEffect4(agent, delta);
        return;
    }
    for (const FactionColour &faction : FACTION_COLOURS) {
        if (faction.stat == stat)
            AvCharEffect5(agent, faction.colour, delta);
    }
}

// Tells the chat the announced stat's new value with its band.
void AnnounceStat(u32 value) {
    // The band is the second number of the text: a value of 10 gives 5, 11 to 15 give 10, and 16
    // or more gives 15.
    const u32 band = value < 11 ? 5 : value < 16 ? 10 : 15;
    CommCliPostMessage(CHAR_STAT_ANNOUNCE_CHANNEL, TextEncodeIdParams(CHAR_TEXT_STAT_ANNOUNCE, TEXT_PARAM_NUM1, value,
                                                                      TEXT_PARAM_NUM1 + 1, band, 0));
}

// Shared by the title accessors that treat an index beyond the table as a caller's error.
// CharCliGetTitleValue and CharCliGetTitleTier check the range themselves and return 0 or null
// instead.
const CharTitle &TitleAt(u32 index) {
    const CharCliContext *context = CharCliGetContext();
    if (!(index < context->titleArray.Count()))
        AssertFail("index < m_count", __FILE__, __LINE__);
    return context->titleArray[index];
}

// Bounds an index received in a message before GrowTitleTable sizes a table by it, so that a
// single message cannot ask for a huge allocation.
bool TitleIndexFits(const char *operation, u32 index) {
    if (index < CHAR_TITLE_LIMIT)
        return true;
    LogMsg(2, "%s (index %u): Index out of range", operation, index);
    return false;
}

} // namespace

// --- Life cycle ----------------------------------------------------------------------

void CharCliStatsLeaveGame(CharCliContext *context) {
    // Clearing this makes a flush that is still queued return early, and lets the next game's
    // first increment queue one of its own.
    context->pendingStat = 0;
    MemZero(context->stat, sizeof(context->stat));
    MemZero(context->factionMax, sizeof(context->factionMax));
    context->statVisFlags = 0;
    FreeTitles(context);
    context->value112 = 0;
    context->value124 = 0;
    MemZero(context->value253, sizeof(context->value253));
}

// Leaving the game frees the titles but keeps the tiers, so the tiers' texts are freed here before
// their table is cleared.
void CharCliStatsDestroy(CharCliContext *context) {
    CharCliStatsLeaveGame(context);
    for (CharTitleTier &tier : context->titleTierArray)
        TitleTextSet(&tier.text, nullptr);
    ArrayClear(context->titleTierArray);
}

// --- Stats ---------------------------------------------------------------------------

void CharCliOnStats(const u32 values[CHAR_STATS]) {
    CharCliContext *context = CharCliGetContext();
    for (u32 stat = 0; stat < CHAR_STATS; ++stat) {
        // Read before the line below overwrites it, as it decides whether the windows are told. A
        // stat that was 0 is filled in without a message.
        const u32 previous = context->stat[stat].published;
        // Setting both values drops increments not yet published: a flush still queued then finds
        // pending and published equal and skips the stat.
        context->stat[stat] = {values[stat], values[stat]};
        if (previous && previous != values[stat])
            FrameBroadcast(UI_MSG_STAT, (void *)(uintptr_t)stat, nullptr);
    }
}

void CharCliOnStatIncrement(u32 stat, u32 delta) {
    CharCliContext *context = CharCliGetContext();
    if (!(stat < CHAR_STATS)) {
        LogMsg(2, "CharCliOnStatIncrement (stat %u, delta %u): stat < CHAR_STATS", stat, delta);
        return;
    }
    // Unsigned addition wraps, so a negative delta subtracts: 100 plus 0xFFFFFFFB gives 95.
    context->stat[stat].pending += delta;
    ShowStatGain(context, stat, delta);
    // A flush is already queued and will pick this change up too, so a burst of increments shares
    // one callback.
    if (context->pendingStat)
        return;
    context->pendingStat = 1;
    AvQueueGlobalCallback(CharCliStatFlush);
}

// Publishes what the increments gathered. If stat 3 stands at 100 and receives 5 and then 7, the
// windows get one message and read 112; if it receives 5 and then loses 5, they get none.
void CharCliStatFlush() {
    CharCliContext *context = CharCliGetContext();
    // A flush scheduled before the game was left finds nothing scheduled:
    // the values it would publish went with that game.
    if (!context->pendingStat)
        return;
    context->pendingStat -= 1;
    if (context->pendingStat)
        AssertFail("!context->pendingStat", __FILE__, __LINE__);
    // The changed stats are listed first and broadcast afterwards, so a handler that reads other
    // stats during a broadcast sees them already published.
    u32 changed[CHAR_STATS];
    u32 count = 0;
    for (u32 stat = 0; stat < CHAR_STATS; ++stat) {
        if (context->stat[stat].pending == context->stat[stat].published)
            continue;
        context->stat[stat].published = context->stat[stat].pending;
        changed[count++] = stat;
    }
    for (u32 i = 0; i < count; ++i) {
        FrameBroadcast(UI_MSG_STAT, (void *)(uintptr_t)changed[i], nullptr);
        if (changed[i] == CHAR_STAT_ANNOUNCED)
            AnnounceStat(context->stat[changed[i]].published);
    }
}

void CharCliOnFactionMax(u32 faction, u32 value) {
    ASSERT(faction < CHAR_FACTION_MAXIMA);
    CharCliGetContext()->factionMax[faction] = value;
    // The four messages have consecutive ids, so faction 2 sends 0x10000069. The assertion above
    // also keeps the sum from reaching UI_MSG_STAT_VISIBILITY, the id right after them.
    FrameBroadcast(UI_MSG_FACTION_MAX_A + faction, nullptr, nullptr);
}

void CharCliOnStatVisibility(u32 bits, u32 mask) {
    CharCliContext *context = CharCliGetContext();
    // Flags outside the mask keep their state: with flags 0101, mask 0011 and bits 0010, the
    // result is 0110.
    context->statVisFlags = bits | (context->statVisFlags & ~mask);
    // Listeners get the mask as sent but the flags after merging, not the message's bits.
    CharUiStatVisibility payload = {mask, context->statVisFlags};
    FrameBroadcast(UI_MSG_STAT_VISIBILITY, &payload, nullptr);
}

void CharCliOnTeamToken(u32 teamToken) {
    CharCliGetContext()->playerTeamToken = teamToken;
}

// --- Titles ----------------------------------------------------------------------------

void CharCliOnTitleTier(u32 index, u32 flags, u32 value, const char16_t *text) {
    if (!TitleIndexFits("CharCliOnTitleTier", index))
        return;
    // The tier's text goes into coded texts as a coded parameter.
    if (text && *text && !TextValidateCoded(text)) {
        LogMsg(2, "CharCliOnTitleTier (index %u): Text is not coded text", index);
        text = nullptr;
    }
    // The tier is stored even when its text was refused, so its flags and value stay usable. No UI
    // message is sent for tiers.
    CharTitleTier *tier = GrowTitleTable(CharCliGetContext()->titleTierArray, index);
    tier->flags = flags;
    tier->value = value;
    // Empty text is stored as null, so CharCliGetTitleTierName needs only one test for a tier
    // without text.
    TitleTextSet(&tier->text, text && *text ? text : nullptr);
}

void CharCliOnTitle(u32 index, const u32 words[CHAR_TITLE_WORDS], const char16_t *name,
                    const char16_t *description) {
    if (!TitleIndexFits("CharCliOnTitle", index))
        return;
    CharTitle *title = GrowTitleTable(CharCliGetContext()->titleArray, index);
    // Copies the whole array, so the caller must pass CHAR_TITLE_WORDS words.
    MemCopy(title->words, words, sizeof(title->words));
    // A missing text becomes an empty string rather than null; for the description this is what
    // tells a title that was sent from a zeroed gap in the table.
    TitleTextSet(&title->name, name ? name : u"");
    TitleTextSet(&title->description, description ? description : u"");
    FrameBroadcast(UI_MSG_TITLE, (void *)(uintptr_t)index, nullptr);
}

void CharCliOnTitleValue(u32 index, u32 value) {
    CharCliContext *context = CharCliGetContext();
    // Ignores titles beyond the table and gaps that growing left; a value alone does not create a
    // title.
    if (index >= context->titleArray.Count() || !context->titleArray[index].description)
        return;
    // Word 1 is the value that CharCliGetTitleValue returns and CharCliEnumTitles tests.
    context->titleArray[index].words[1] = value;
    FrameBroadcast(UI_MSG_TITLE, (void *)(uintptr_t)index, nullptr);
}

// --- Player and single values --------------------------------------------------------

void CharCliOnPlayerValue(u32 playerId, u32 value) {
    CharCliContext *context = CharCliGetContext();
    // The record grows as the player's own messages grow it.
    if (!CharCliPlayerGetRecord(playerId)) {
        LogMsg(2, "CharCliOnPlayerValue (player %u): Player id out of range", playerId);
        return;
    }
    context->playerArray[playerId].playerValue = value;
    CharUiPlayerValue payload = {playerId, value};
    FrameBroadcast(UI_MSG_PLAYER_VALUE, &payload, nullptr);
}

void CharCliOnValue253(u32 a, u32 b) {
    CharCliContext *context = CharCliGetContext();
    context->value253[0] = a;
    context->value253[1] = b;
    CharUiValue253 payload = {a, b};
    FrameBroadcast(UI_MSG_VALUE253, &payload, nullptr);
}

void CharCliOnValue112(u32 value) {
    CharCliGetContext()->value112 = value;
    CharUiValue payload = {value};
    FrameBroadcast(UI_MSG_VALUE112, &payload, nullptr);
}

// Kept for CharCliGetValue124 alone; unlike value 112, no UI message announces it.
void CharCliOnValue124(u32 value) {
    CharCliGetContext()->value124 = value;
}

void CharCliOnValue125(u32) {
}

// --- Accessors -------------------------------------------------------------------------

u32 CharCliGetStat(u32 stat) {
    if (!(stat < CHAR_STATS))
        AssertFail("stat < arrsize(context->stat)", __FILE__, __LINE__);
    return CharCliGetContext()->stat[stat].published;
}

u32 CharCliCompareFactionStats() {
    const CharCliContext *context = CharCliGetContext();
    const u32 a = context->stat[1].published, b = context->stat[3].published;
    if (a == b)
        return 4;
    return b > a ? 1 : 0;
}

u32 CharCliGetFactionMaxA() {
    return CharCliGetContext()->factionMax[0];
}

u32 CharCliGetFactionMaxB() {
    return CharCliGetContext()->factionMax[1];
}

u32 CharCliGetFactionMaxC() {
    return CharCliGetContext()->factionMax[2];
}

u32 CharCliGetFactionMaxD() {
    return CharCliGetContext()->factionMax[3];
}

bool CharCliIsStatVisible(u32 vis) {
    if (!(vis < CHAR_STATS_VIS))
        AssertFail("vis < CHAR_STATS_VIS", __FILE__, __LINE__);
    return (CharCliGetContext()->statVisFlags >> vis) & 1;
}

// Hands out the whole flag word, where CharCliIsStatVisible picks one bit of it.
u32 CharCliGetEquipVisibility() {
    return CharCliGetContext()->statVisFlags;
}

// Start with *index at 0 and pass the same variable again. If word 1 of titles 0 to 3 is 0, 5, 0
// and 9, the calls return 1, then 3, then (u32)-1. A title whose word 1 is 0 is skipped.
u32 CharCliEnumTitles(u32 *index) {
    ASSERT(index);
    const CharCliContext *context = CharCliGetContext();
    for (u32 i = *index; i < context->titleArray.Count(); ++i) {
        if (context->titleArray[i].words[1]) {
            *index = i + 1;
            return i;
        }
    }
    *index = context->titleArray.Count();
    return (u32)-1;
}

const CharTitle *CharCliGetTitle(u32 index) {
    return &TitleAt(index);
}

const char16_t *CharCliGetTitleName(u32 index) {
    return TitleAt(index).name;
}

const char16_t *CharCliGetTitleDesc(u32 index) {
    return TitleAt(index).description;
}

u32 CharCliGetTitleValue(u32 index) {
    const CharCliContext *context = CharCliGetContext();
    return index < context->titleArray.Count() ? context->titleArray[index].words[1] : 0;
}

const CharTitleTier *CharCliGetTitleTier(u32 index) {
    const CharCliContext *context = CharCliGetContext();
    // Titles name their tiers by the server's index, which need not have
    // come yet.
    if (!(index < context->titleTierArray.Count()))
        return nullptr;
    return &context->titleTierArray[index];
}

// With bit 0 set the value counts tenths: 125 is encoded as the two numbers 12 and 5. Otherwise
// 125 is passed whole.
const char16_t *CharCliFormatTitleValue(u32 flags, u32 value) {
    if (flags & 1)
        return TextEncodeIdParams(CHAR_TEXT_TITLE_DECIMAL, TEXT_PARAM_NUM1, value / 10, TEXT_PARAM_NUM1 + 1,
                                  value % 10, 0);
    return TextEncodeIdParams(CHAR_TEXT_TITLE_NUMBER, TEXT_PARAM_NUM1, value, 0);
}

const char16_t *CharCliGetTitleTierName(u32 index, u32 gender, bool withValue) {
    const CharTitleTier *tier = CharCliGetTitleTier(index);
    // Without the value the caller gets the tier's own string, which the next message for that
    // tier frees.
    if (!tier || !tier->text || !withValue)
        return tier ? tier->text : nullptr;
    return TextConcatIdParams(TextEncodeId(gender ? CHAR_TEXT_GENDER_FEMALE : CHAR_TEXT_GENDER_MALE),
                              CHAR_TEXT_TITLE_TIER, TEXT_PARAM_CODED1, tier->text, TEXT_PARAM_CODED1 + 1,
                              CharCliFormatTitleValue(tier->flags, tier->value), 0);
}

u32 CharCliGetValue253A() {
    return CharCliGetContext()->value253[0];
}

u32 CharCliGetValue253B() {
    return CharCliGetContext()->value253[1];
}

u32 CharCliGetValue112() {
    return CharCliGetContext()->value112;
}

u32 CharCliGetValue124() {
    return CharCliGetContext()->value124;
}
