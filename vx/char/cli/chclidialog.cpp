// The dialog, list and window messages (see chclidialog.h).
#include "vx/char/cli/chclidialog.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "vx/account/cli/accountcli.h"
#include "vx/agentview/avchareffect.h"
#include "vx/char/cli/chcliface.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/pref/pref.h"
#include "vx/ui/ui.h"

namespace {

// The dialog's partner and whether no record has been broadcast since it
// was named: one dialog at a time, whatever the context.
u32 s_dialogAgent;
u32 s_dialogPending;

// The dialog record's header; the record goes out, then pending ends.
CharUiDialog DialogHeader(u32 kind, u32 value) {
    // The pending mark is copied into the header here, so a record must be built before
    // BroadcastDialog clears the mark. After a partner is named, the first record carries 1 and
    // those that follow carry 0.
    return {kind, s_dialogAgent, value, s_dialogPending};
}
// The callers pass a local record that may point into a list they clear right afterwards, so a
// receiver has to copy whatever it wants to keep beyond the broadcast.
void BroadcastDialog(void *record) {
    FrameBroadcast(UI_MSG_DIALOG, record, nullptr);
    s_dialogPending = 0;
}

// A list's elements for a payload: null when it is empty.
template <class T>
const T *Elements(const CArray<T> &list) {
    return list.Count() ? list.m_data : nullptr;
}

// Appends to a list unless that would pass its limit, which is logged.
template <class T>
bool AppendBounded(const char *operation, CArray<T> &list, u32 limit, u32 count, const T *values) {
    // Adding in 64 bits keeps a huge count from wrapping past the limit: 10 held plus 4294967295
    // gives 4294967305, where 32 bits would give 9. A sum equal to the limit still fits, and a
    // batch is taken whole or not at all.
    if ((u64)list.Count() + count > limit) {
        LogMsg(2, "%s (count %u): The list holds %u of at most %u; dropped", operation, count, list.Count(), limit);
        return false;
    }
    // A count of zero succeeds without reading `values`, which may then be null.
    if (count)
        ArrayAddRange(list, values, count);
    return true;
}

// The records hold plain pointers to texts they own, so each text is freed before the array
// forgets it; clearing the array alone would leak them.
void FreeNamedValues(CharCliContext *context) {
    for (CharNamedValue &named : context->namedValueList)
        MEM_FREE(named.text);
    ArrayClear(context->namedValueList);
}

void FreeQuests(CharCliContext *context) {
    for (CharQuest &quest : context->questSortArray)
        MEM_FREE(quest.text);
    ArrayClear(context->questSortArray);
}

// The index of the quest, or where it belongs: the first larger id.
bool FindQuest(const CharCliContext *context, u32 id, u32 *index) {
    // Binary search over [low, high), which relies on the array being sorted by id. With ids 3, 7,
    // 9 and a search for 8: mid 1 holds 7, so low becomes 2; mid 2 holds 9, so high becomes 2; the
    // index is 2 and the answer false.
    u32 low = 0, high = context->questSortArray.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (context->questSortArray[mid].questId < id)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    // When every id is smaller, or the array is empty, low equals the count, so the bound is
    // tested before the element is read.
    return low < context->questSortArray.Count() && context->questSortArray[low].questId == id;
}

// A text from the server held as given; an absent one as empty.
char16_t *OwnText(const char16_t *text) {
    // The copy belongs to the record that stores it and is later released with MEM_FREE; the
    // caller keeps its own text.
    return StrDup(text ? text : u"");
}

} // namespace

// --- Life cycle ----------------------------------------------------------------------

void CharCliDialogLeaveGame(CharCliContext *context) {
    // Half-collected lists go too, so that values from one game cannot end up in the first release
    // message of the next. The dialog's partner and pending mark lie outside the context and stay
    // as they are.
    ArrayClear(context->accumIntList[0]);
    ArrayClear(context->accumIntList[1]);
    ArrayClear(context->accumRecordList);
    ArrayClear(context->accumScoreList);
    FreeNamedValues(context);
    FreeQuests(context);
}

void CharCliDialogDestroy(CharCliContext *context) {
    // The texts of named values and quests need an explicit release, because their records have no
    // destructor that would do it.
    CharCliDialogLeaveGame(context);
}

// --- The dialog ------------------------------------------------------------------------

void CharCliOnDialogPartner(u32 agent) {
    CharCliContext *context = CharCliGetContext();
    // Without a controlled character nobody turns, but the partner is recorded all the same.
    if (context->playerControlledChar)
        CharCliFaceAgent(context->playerControlledChar, agent);
    s_dialogAgent = agent;
    // Naming a partner broadcasts nothing itself; the mark makes the next dialog record
    // recognisable as the first with this partner.
    s_dialogPending = 1;
}

void CharCliOnDialogValue(u32 kind, u32 value) {
    CharUiDialog record = DialogHeader(kind, value);
    BroadcastDialog(&record);
}

void CharCliOnDialogList(u32 kind, const char16_t *text) {
    CArray<u32> &list = CharCliGetContext()->accumIntList[0];
    // The first element has a meaning of its own, so one is required. On an empty list, list[0]
    // would be out of range and the count less one would wrap to 4294967295.
    if (!list.Count()) {
        LogMsg(2, "CharCliOnDialogList (kind %u): context->accumIntList[0].Count() >= 1", kind);
        return;
    }
    // An empty text is accepted, a null or badly coded one is not. The collected values are
    // dropped with it, or they would be mixed into the next message's list. The pending mark stays
    // set, since no record went out.
    if (!text || (*text && !TextValidateCoded(text))) {
        LogMsg(2, "CharCliOnDialogList (kind %u): Invalid coded string received from server", kind);
        ArrayClear(list);
        return;
    }
    const u32 rest = list.Count() - 1;
    // The leading element travels in the last field, the others as the list: collected 5, 11, 12
    // go out as two values 11, 12 and a separate 5.
    CharUiDialogList record = {DialogHeader(kind, 0), 1.0f, rest, rest ? list.m_data + 1 : nullptr, text, list[0]};
    BroadcastDialog(&record);
    // Cleared only now because the record points into the list's storage.
    ArrayClear(list);
}

void CharCliOnDialogValues(u32 kind, u32 value, u32 count, const u32 *values) {
    // The count has to be within the limit before the call; a larger one is a caller's error, not
    // a logged message.
    ASSERT(count <= CHAR_DIALOG_VALUES_MAX);
    CharUiDialogValues record = {DialogHeader(kind, value), count, count ? values : nullptr};
    BroadcastDialog(&record);
}

void CharCliOnDialogTwoValues(u32 kind, u32 a, u32 b) {
    CharUiDialogWords record = {DialogHeader(kind, 0), a, b, 0};
    BroadcastDialog(&record);
}

void CharCliOnDialogByte(u32 kind, u32 value) {
    // Shares its record type with the two-value form; the words it does not use are zero.
    CharUiDialogWords record = {DialogHeader(kind, 0), value, 0, 0};
    BroadcastDialog(&record);
}

void CharCliOnDialogFloatList(u32 kind, float value) {
    CArray<u32> &list = CharCliGetContext()->accumIntList[0];
    // Here the whole list goes out, its first element included, and an empty list is valid: count
    // 0 and a null pointer.
    CharUiDialogFloatValues record = {DialogHeader(kind, 0), value, list.Count(), Elements(list)};
    BroadcastDialog(&record);
    ArrayClear(list);
}

void CharCliOnDialogPairs(u32 kind) {
    CArray<u32> &list = CharCliGetContext()->accumIntList[0];
    // For another kind nothing is broadcast and the pending mark stays, yet the collected list is
    // still dropped below.
    if (kind == CHAR_DIALOG_KIND_PAIRS) {
        CArray<CharUiDialogPair> pairs;
        ArraySetCount(pairs, list.Count());
        // Each word packs a 31-bit value and a flag in its top bit: 0x80000005 becomes {5, 1} and
        // 0x00000005 becomes {5, 0}.
        for (u32 i = 0; i < list.Count(); ++i)
            pairs[i] = {list[i] & 0x7FFFFFFF, list[i] >> 31};
        CharUiDialogPairs record = {DialogHeader(kind, 0), pairs.Count(), Elements(pairs)};
        BroadcastDialog(&record);
    }
    ArrayClear(list);
}

void CharCliOnDialogOffer(u32 kind, u32 a, u32 b, u32 c) {
    // The kind decides how many words count: the two-word offer sends zero in place of `c`, and an
    // unknown kind sends nothing and leaves the pending mark alone.
    if (kind == CHAR_DIALOG_KIND_OFFER3) {
        CharUiDialogWords record = {DialogHeader(kind, 0), a, b, c};
        BroadcastDialog(&record);
    } else if (kind == CHAR_DIALOG_KIND_OFFER2) {
        CharUiDialogWords record = {DialogHeader(kind, 0), a, b, 0};
        BroadcastDialog(&record);
    }
}

void CharCliOnDialogKindValue(u32 kind, u32 value) {
    // This and the next two bypass BroadcastDialog: their payloads carry no partner, and the
    // pending mark survives for the next full record.
    CharUiKindValue payload = {kind, value};
    FrameBroadcast(UI_MSG_DIALOG_VALUE, &payload, nullptr);
}

void CharCliOnDialogKind(u32 kind) {
    CharUiKind payload = {kind};
    FrameBroadcast(UI_MSG_DIALOG_KIND, &payload, nullptr);
}

void CharCliOnDialogPair(u32 first, u32 second) {
    CharUiKindPair payload = {CHAR_DIALOG_KIND_PAIR207, first, second};
    FrameBroadcast(UI_MSG_DIALOG_PAIR, &payload, nullptr);
}

// --- Lists ---------------------------------------------------------------------------

void CharCliOnListValues(u32 list, u32 count, const u32 *values) {
    ASSERT(list < 2);
    AppendBounded("CharCliOnListValues", CharCliGetContext()->accumIntList[list], CHAR_ACCUM_LIST_MAX, count,
                  values);
}

void CharCliOnListValuesFlagged(u32 flag, u32 count, const u32 *values) {
    // Any nonzero flag selects the second list, which keeps the index within the asserted range.
    CharCliOnListValues(flag ? 1 : 0, count, values);
}

void CharCliOnListRelease(u32 value) {
    CArray<u32> &list = CharCliGetContext()->accumIntList[0];
    // Only the first list is released; whatever the second has collected stays for a later
    // message.
    CharUiList payload = {value, list.Count(), Elements(list)};
    FrameBroadcast(UI_MSG_LIST, &payload, nullptr);
    ArrayClear(list);
}

void CharCliOnListReleasePairs(u32 value) {
    CArray<u32> *lists = CharCliGetContext()->accumIntList;
    // The lists are read in parallel, element i of one with element i of the other, under a single
    // count. Lists of different lengths are therefore not broadcast.
    if (lists[0].Count() == lists[1].Count()) {
        CharUiListPairs payload = {value, lists[0].Count(), Elements(lists[0]), Elements(lists[1])};
        FrameBroadcast(UI_MSG_LIST_PAIRS, &payload, nullptr);
    } else {
        LogMsg(2, "CharCliOnListReleasePairs (value %u, counts %u and %u): "
                  "context->accumIntList[0].Count() == context->accumIntList[1].Count()",
               value, lists[0].Count(), lists[1].Count());
    }
    // Both are emptied even after a mismatch, so that the next pair starts level.
    ArrayClear(lists[0]);
    ArrayClear(lists[1]);
}

void CharCliOnListReleaseTwo(u32 value) {
    CArray<u32> *lists = CharCliGetContext()->accumIntList;
    // Each list has its own count here, so their lengths may differ.
    CharUiListTwo payload = {value, lists[0].Count(), Elements(lists[0]), lists[1].Count(), Elements(lists[1])};
    FrameBroadcast(UI_MSG_LIST_TWO, &payload, nullptr);
    ArrayClear(lists[0]);
    ArrayClear(lists[1]);
}

void CharCliOnSkillCapture() {
    CArray<u32> *lists = CharCliGetContext()->accumIntList;
    // The second list comes first in this payload, the reverse of the other two-list messages.
    CharUiListPair payload = {lists[1].Count(), Elements(lists[1]), lists[0].Count(), Elements(lists[0])};
    FrameBroadcast(UI_MSG_OPEN_SKILL_CAPTURE, &payload, nullptr);
    ArrayClear(lists[0]);
    ArrayClear(lists[1]);
}

void CharCliOnWindow214() {
    FrameBroadcast(UI_MSG_WINDOW214, nullptr, nullptr);
}

void CharCliOnRecord(u32 value, u32 a, u32 b, u32 c) {
    // The value is cut to its low byte: 0x105 is kept as 5.
    const CharAccumRecord record = {(u8)value, a, b, c};
    AppendBounded("CharCliOnRecord", CharCliGetContext()->accumRecordList, CHAR_ACCUM_LIST_MAX, 1, &record);
}

void CharCliOnRecordRelease(u32 value, const char16_t *text) {
    CArray<CharAccumRecord> &records = CharCliGetContext()->accumRecordList;
    CharUiRecordList payload = {text, records.Count(), Elements(records), value};
    FrameBroadcast(UI_MSG_RECORD_LIST, &payload, nullptr);
    ArrayClear(records);
}

void CharCliOnScoreWords(u32 count, const u32 *words) {
    // Words pile up over several messages until a score load or slice message consumes them.
    AppendBounded("CharCliOnScoreWords", CharCliGetContext()->accumScoreList, CHAR_ACCUM_SCORE_MAX, count, words);
}

void CharCliOnScoreLoad(u32 sliceCount, u32 columnMask) {
    CharCliContext *context = CharCliGetContext();
    CArray<u32> &words = context->accumScoreList;
    // The history logs words that do not fit; they are dropped either way.
    const bool loaded = context->scoreHistory.Load(sliceCount, columnMask, words.Count(), words.m_data);
    // The words can go before the broadcast because that message carries no payload.
    ArrayClear(words);
    if (loaded)
        FrameBroadcast(UI_MSG_SCORE_LOADED, nullptr, nullptr);
}

void CharCliOnScoreSlice(u32 timeSlice, u32 columnMask) {
    CharCliContext *context = CharCliGetContext();
    CArray<u32> &words = context->accumScoreList;
    const bool added = context->scoreHistory.AddSlice(timeSlice, columnMask, words.Count(), words.m_data);
    ArrayTruncate(words, 0);
    if (!added)
        return;
    // The count is read after the slice was added, so it includes the new one. A refused slice
    // returns above and tells the interface nothing.
    CharUiScoreSlice payload = {context->scoreHistory.GetTimeSliceCount()};
    FrameBroadcast(UI_MSG_SCORE_SLICE, &payload, nullptr);
}

void CharCliOnNamedValue(const char16_t *text, u32 value) {
    CArray<CharNamedValue> &named = CharCliGetContext()->namedValueList;
    // Checked before the text is copied, so a dropped value leaves no allocation behind.
    if (named.Count() >= CHAR_ACCUM_LIST_MAX) {
        LogMsg(2, "CharCliOnNamedValue (value %u): The list holds %u of at most %u; dropped", value, named.Count(),
               CHAR_ACCUM_LIST_MAX);
        return;
    }
    ArrayAdd(named, CharNamedValue{value, OwnText(text)});
    // The payload points to the list's own copy rather than to the message's text.
    CharUiNamedValue payload = {named.Top().text, value};
    FrameBroadcast(UI_MSG_BLURB_LINE_ADDED, &payload, nullptr);
}

void CharCliOnNamedValuesCleared() {
    // Released before the broadcast, so an interface that enumerates the values in response finds
    // none.
    FreeNamedValues(CharCliGetContext());
    FrameBroadcast(UI_MSG_BLURB_CLEARED, nullptr, nullptr);
}

void CharCliOnWindow185() {
    AccountUiPromotionWarning payload = {0, 0, 1};
    FrameBroadcast(UI_MSG_ACCOUNT_PROMOTION_WARNING, &payload, nullptr);
}

void CharCliOnQuest(u32 id, u32 flags, const char16_t *text) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    // A quest already held keeps its text and flags, and nothing is broadcast; a new text arrives
    // through CharCliOnQuestText.
    if (FindQuest(context, id, &index))
        return;
    if (context->questSortArray.Count() >= CHAR_QUEST_MAX) {
        LogMsg(2, "CharCliOnQuest (quest %u): The list holds %u of at most %u; dropped", id,
               context->questSortArray.Count(), CHAR_QUEST_MAX);
        return;
    }
    // FindQuest left the index of the first larger id, so inserting there keeps the order its
    // search depends on.
    ArrayInsert(context->questSortArray, index, CharQuest{id, OwnText(text), flags});
    CharUiQuest payload = {id, context->questSortArray[index].text, flags};
    FrameBroadcast(UI_MSG_QUEST_ADDED, &payload, nullptr);
}

void CharCliOnQuestMarked(u32 id) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    if (!FindQuest(context, id, &index))
        return;
    // The bit is added to the other flags; marking a quest twice changes nothing but is broadcast
    // again.
    context->questSortArray[index].flags |= CHAR_QUEST_FLAG_MARKED;
    CharUiQuestId payload = {id};
    FrameBroadcast(UI_MSG_QUEST_MARKED, &payload, nullptr);
}

void CharCliOnQuestText(u32 id, const char16_t *text) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    if (!FindQuest(context, id, &index))
        return;
    CharQuest &quest = context->questSortArray[index];
    // The old text is freed before the new one is copied, so `text` must not point to the stored
    // text, and pointers to it obtained earlier end here.
    MEM_FREE(quest.text);
    quest.text = OwnText(text);
    CharUiQuestId payload = {id};
    FrameBroadcast(UI_MSG_QUEST_TEXT, &payload, nullptr);
}

void CharCliOnControlledReset() {
    CharCliContext *context = CharCliGetContext();
    // Only the named values, the quests and the last reported position are reset; the lists still
    // being collected stay.
    FreeNamedValues(context);
    FreeQuests(context);
    CharCliResetLastSentPosition();
    FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
}

// --- Window openers and display requests -----------------------------------------------

void CharCliOnOpenWindow(u32 agent, u32 kind, u32 value) {
    switch (kind) {
    case 0: {
        // The two bits are passed masked but not shifted: a value of 3 arrives as 1 and 2.
        CharUiAccountStorage payload = {agent, value & 1, value & 2};
        FrameBroadcast(UI_MSG_OPEN_ACCOUNT_STORAGE, &payload, nullptr);
        break;
    }
    case 1: {
        CharUiAgent payload = {agent};
        FrameBroadcast(UI_MSG_OPEN_AUTO_TOURN, &payload, nullptr);
        break;
    }
    case 2: {
        CharUiAgentValue payload = {agent, value};
        FrameBroadcast(UI_MSG_OPEN_FEAT_BOARD, &payload, nullptr);
        break;
    }
    case 3:
        FrameBroadcast(UI_MSG_OPEN_HAIR_STYLE, nullptr, nullptr);
        break;
    case 4:
        FrameBroadcast(UI_MSG_OPEN_MERCENARY_ROSTER, nullptr, nullptr);
        break;
    case 5:
        FrameBroadcast(UI_MSG_OPEN_WINDOW45, nullptr, nullptr);
        break;
    default:
        break;
    }
}

void CharCliOnOpenSkillPlace(u32 agent, u32 skill) {
    const CharCliContext *context = CharCliGetContext();
    CharUiSkillPlace payload = {agent, skill, context->skillInventory.heldSkills.BitTest(skill) ? 1u : 0u};
    FrameBroadcast(UI_MSG_OPEN_SKILL_PLACE, &payload, nullptr);
}

void CharCliOnEffectFloats(float f1, float f2) {
    CharUiFloats payload = {f1, f2};
    FrameBroadcast(UI_MSG_CAMERA_EFFECT, &payload, nullptr);
}

void CharCliOnAgentCameraEffect(float f1, float f2, u32 agent) {
    AvCharCameraMsg payload = {f1, f2, agent};
    FrameBroadcast(UI_MSG_AGENT_CAMERA_EFFECT, &payload, nullptr);
}

void CharCliOnEffectAtPoint(float f1, float f2, const CharMapPosition *point) {
    ASSERT(point);
    // The point's reserved word is not passed on; zero takes its place.
    CharUiFloatsAtPoint payload = {f1, f2, {point->x, point->y, point->plane, 0}};
    FrameBroadcast(UI_MSG_EFFECT_AT_POINT, &payload, nullptr);
}

void CharCliOnEntry(u32 msgId, u32 a, u32 b, u32 c) {
    ASSERT(msgId == 78 || msgId == 108);
    // The entry takes `c` before `b`. It is filled in any case, but with all three zero the list
    // keeps count 0 and a null pointer.
    CharUiEntryList payload = {0, 0, nullptr, {CHAR_UI_ENTRY_KIND, a, c, b}};
    if (a || b || c) {
        payload.count = 1;
        // The payload points into itself, so a plain copy of it would still refer to this one's
        // entry.
        payload.entries = &payload.entry;
    }
    FrameBroadcast(msgId == 78 ? UI_MSG_ENTRY78 : UI_MSG_ENTRY108, &payload, nullptr);
}

void CharCliOnEntry151(u32 a, u32 b, u32 c, u32 d, u32 e) {
    CharUiEntryList151 payload = {0, 0, nullptr, b, a, {CHAR_UI_ENTRY_KIND, c, e, d}};
    // `d` does not count here: with c and e zero the list goes out empty, whatever `d` holds.
    if (c || e) {
        payload.count = 1;
        payload.entries = &payload.entry;
    }
    FrameBroadcast(UI_MSG_ENTRY151, &payload, nullptr);
}

void CharCliOnValue107(u32 byte, u32 value) {
    // The byte counts fifths: 5 becomes 1.0 and 12 becomes 2.4.
    CharUiValue107 payload = {value, (float)byte / 5.0f};
    FrameBroadcast(UI_MSG_VALUE107, &payload, nullptr);
}

void CharCliOnMinimapLine(u32 a, u32 b, u32 count, const CharMapKnot *knots) {
    ASSERT(count <= CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT);
    CharUiMinimapLine payload = {a, b, count, count ? knots : nullptr};
    FrameBroadcast(UI_MSG_MINIMAP_LINE, &payload, nullptr);
}

void CharCliOnPackedPoint(const CharMapKnot *point, u32 value) {
    ASSERT(point);
    CharUiPackedPoint payload = {point->x, point->y, value};
    FrameBroadcast(UI_MSG_PACKED_POINT, &payload, nullptr);
}

void CharCliOnTexts193(u32 a, u32 b, u32 c, const char16_t *text1, const char16_t *text2) {
    CharUiTexts193 payload = {a, text1, b, text2, c};
    FrameBroadcast(UI_MSG_TEXTS193, &payload, nullptr);
}

void CharCliOnSealed(u32 agent, u32 value) {
    // A client without preferences (a tool on the character client alone)
    // has nowhere to keep them; the interface is told all the same.
    if (PrefIsInitialized()) {
        // Stored before the broadcasts, so a receiver that reads the preferences finds the new
        // values. The flag range includes its last flag.
        PrefSetValue(PREF_VALUE_SEALED_SEED, value);
        PrefSetValue(PREF_VALUE_SEALED_COUNT, CHAR_SEALED_COUNT);
        for (u32 flag = CHAR_SEALED_FLAG_FIRST; flag <= CHAR_SEALED_FLAG_LAST; ++flag)
            PrefSetFlag(flag, 1);
    }
    // The value itself travels in the payload pointer; a receiver must convert it back and not
    // follow it, and a value of 0 arrives as null.
    FrameBroadcast(UI_MSG_VALUE224, (void *)(uintptr_t)value, nullptr);
    CharUiAgent bar = {agent};
    FrameBroadcast(UI_MSG_SKILL_BAR, &bar, nullptr);
}

void CharCliOnValuePair248(u32 first, u32 second) {
    CharUiValuePair payload = {first, second};
    FrameBroadcast(UI_MSG_VALUE_PAIR248, &payload, nullptr);
}

// --- Accessors -----------------------------------------------------------------------

bool CharCliEnumNamedValues(u32 *index, CharNamedValueInfo *out) {
    ASSERT(index);
    ASSERT(out);
    const CArray<CharNamedValue> &named = CharCliGetContext()->namedValueList;
    // The caller starts with *index at 0 and calls until false; the index then stays at the end
    // and `out` is emptied.
    if (*index >= named.Count()) {
        *out = {};
        return false;
    }
    // The text handed out still belongs to the list and is valid only until the named values are
    // cleared.
    const CharNamedValue &entry = named[(*index)++];
    *out = {entry.text, entry.value};
    return true;
}

u32 CharCliEnumQuestIds(u32 *index) {
    ASSERT(index);
    const CArray<CharQuest> &quests = CharCliGetContext()->questSortArray;
    // The end is marked by 0xFFFFFFFF rather than 0. Ids come in ascending order, as the array is
    // sorted; a quest inserted below the current position during the walk shifts the rest, so an
    // id can repeat.
    if (*index >= quests.Count())
        return (u32)-1;
    return quests[(*index)++].questId;
}

void CharCliGetQuest(u32 id, CharQuestInfo *out) {
    ASSERT(out);
    const CharCliContext *context = CharCliGetContext();
    u32 index;
    // The quest has to exist: an unknown id is a caller's error and asserts, unlike in the message
    // handlers, which ignore it.
    if (!FindQuest(context, id, &index))
        AssertFail("ptr", __FILE__, __LINE__);
    const CharQuest &quest = context->questSortArray[index];
    *out = {quest.text ? quest.text : u"", quest.flags};
}

u32 CharCliEnumTrackedAgents(u32 *state) {
    ASSERT(state);
    const CArray<u32> &tracked = CharCliGetContext()->trackedAgentSortArray;
    // Here 0 marks the end, in contrast to CharCliEnumQuestIds; the state is a plain index that
    // starts at 0.
    if (*state >= tracked.Count())
        return 0;
    return tracked[(*state)++];
}
