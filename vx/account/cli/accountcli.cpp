// The account client: its context in the property context's account slot,
// the state the game server's account messages change, and the accessors.
#include "vx/account/cli/accountcli.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/clock.h"
#include "engine/frame/framedispatch.h"
#include "vx/const/const.h"
#include "vx/item/itemname.h"

#include <cstring>

// Seconds-left thresholds, largest first. Both loops that walk this table stop at the first
// threshold not yet passed, so the values must stay in descending order. The position of a value
// is also its bit number in a promotion's `warnings` mask, so reordering changes what the stored
// bits mean.
const u32 g_accountPromotionWarnings[ACCOUNT_PROMOTION_WARNINGS] = {2700, 1800, 600, 300, 60, 30};

namespace {

// Creation callback for the account slot. The context is value-initialized, and its template store
// is set up here before the slot's pointer is handed out; AccountCliContextDestroy undoes both.
void *AccountCliContextCreate() {
    AccountCliContext *context = new AccountCliContext();
    AccountTemplateStoreInit(&context->templates);
    return context;
}

void AccountCliContextDestroyProc(void *record) {
    AccountCliContextDestroy(static_cast<AccountCliContext *>(record));
}

// Hooks the create and destroy callbacks into the property system from a constructor, so that the
// file-scope instance below does the registration during static initialization.
class CAccountCliRegister {
public:
    CAccountCliRegister() {
        PropRegisterCreate(PROP_SLOT_ACCOUNT, AccountCliContextCreate);
        PropRegisterDestroy(PROP_SLOT_ACCOUNT, AccountCliContextDestroyProc);
    }
};

// Empties the three arrays together, because records point into the pool by index and the bits
// must name the same unlocks as the records.
void SetClear(AccountPvpUnlockSet *set) {
    ArrayClear(set->pool);
    ArrayClear(set->records);
    ArrayClear(set->bits);
}

// Lower-bound search of a record array sorted by its first word.
template <class T>
bool FindSorted(const CArray<T> &records, u32 key, u32 *index) {
    // Searches the half-open range [low, high). With keys 3, 7, 9 and key 8: mid 1 holds 7, so low
    // becomes 2; mid 2 holds 9, so high becomes 2, and the index is 2.
    u32 low = 0, high = records.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        u32 midKey;
        // The key is read as the record's first word, which lets one template serve both features
        // and unlocks. A record type used here must keep its id as its first member.
        memcpy(&midKey, &records[mid], sizeof(midKey));
        if (midKey < key)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    // A key past the last record has nothing to compare with. The index is still set at this
    // point, and callers use it as the place to insert when the result is false.
    if (low == records.Count())
        return false;
    u32 found;
    memcpy(&found, &records[low], sizeof(found));
    return found == key;
}

// Keeps in the pool only the words the records use, except those of
// `skip` (whose words are about to be replaced).
void PoolCompact(AccountPvpUnlockSet *set, u32 skip) {
    // Builds a fresh pool in record order and then swaps it in, so the old pool stays readable
    // while the ranges are copied. The order of the records does not change, so an index found
    // before this call still holds.
    CArray<u32> kept;
    for (AccountPvpUnlock &record : set->records) {
        if (record.unlock == skip) {
            // The skipped record is left with an empty range, since its old words are not carried
            // over. SetStore overwrites the whole record right after.
            record.start = 0;
            record.count = 0;
            continue;
        }
        // The new start has to be taken before the append, while the count still marks where this
        // record's words will begin.
        const u32 start = kept.Count();
        ArrayAddRange(kept, set->pool.m_data + record.start, record.count);
        record.start = start;
    }
    set->pool = static_cast<CArray<u32> &&>(kept);
}

// Stores an unlock's data words in a set: in place when the count stays,
// else appended to the pool. Records stay sorted by unlock id, one per
// unlock.
void SetStore(AccountPvpUnlockSet *set, u32 unlock, u32 count, const u32 *words) {
    // The bit is set even for an unlock with no data words, so membership can be tested without
    // looking at the records.
    set->bits.BitSet(unlock);
    u32 index;
    const bool found = FindSorted(set->records, unlock, &index);
    // With an unchanged count the old range fits exactly and the pool does not grow. With a
    // different count, say 2 words becoming 3, the new words go to the end and the old 2 stay
    // behind as dead space until a compaction or a clear.
    if (found && set->records[index].count == count) {
        if (count)
            memcpy(set->pool.m_data + set->records[index].start, words, count * sizeof(u32));
        return;
    }
    // The limit decides when dead space is reclaimed. It does not refuse the store: the words are
    // appended below whatever size the compaction leaves.
    if (set->pool.Count() + count > ACCOUNT_PVP_POOL_WORDS)
        PoolCompact(set, unlock);
    // The start is the pool's count after any compaction and before the append, which is where the
    // new words land.
    AccountPvpUnlock record = {unlock, set->pool.Count(), count};
    ArrayAddRange(set->pool, words, count);
    if (found)
        set->records[index] = record;
    else
        ArrayInsert(set->records, index, record);
}

// Seconds until a promotion runs out. The first promotion in the list is the active one and its
// countdown is running, so the earlier of its two end times counts. A waiting promotion has its
// full countdown ahead, capped by what is left of its offer: a countdown of 600 with 400 seconds
// of offer left gives 400.
u32 SecondsLeft(const AccountPromotion &record, bool active, u32 now) {
    if (active) {
        // Times are compared through the sign of their difference, so the result stays right when
        // the 32-bit seconds wrap, provided the two lie less than 2^31 apart.
        const u32 end = (i32)(record.countdownEnd - record.offerEnd) < 0 ? record.countdownEnd : record.offerEnd;
        return (i32)(end - now) > 0 ? end - now : 0;
    }
    const u32 offer = (i32)(record.offerEnd - now) > 0 ? record.offerEnd - now : 0;
    return offer < record.countdown ? offer : record.countdown;
}

void BroadcastActive(const AccountPromotion &record, u32 secondsLeft, u32 now) {
    AccountUiPromotion payload = {record.promotion, secondsLeft, record.offerEnd - now, record.offerEnd};
    FrameBroadcast(UI_MSG_ACCOUNT_PROMOTION_ACTIVE, &payload, nullptr);
}

// Linear search, because promotions stay in arrival order and the first one is the active one. The
// list's count is returned for "not found", and callers test for exactly that.
u32 PromotionFind(const AccountCliContext *context, u32 promotion) {
    for (u32 i = 0; i < context->promotions.Count(); ++i) {
        if (context->promotions[i].promotion == promotion)
            return i;
    }
    return context->promotions.Count();
}

// --- Entry points --------------------------------------------------------------

void OnFeature(u32 feature, u32 total, u32 used) {
    // The id is checked before the context is touched, so an out-of-range feature leaves the list
    // as it was and broadcasts nothing.
    if (feature >= ACCOUNT_FEATURES) {
        LogMsg(2, "AccountCliFeature (feature %u): Feature out of range", feature);
        return;
    }
    AccountCliContext *context = AccountCliGetContext();
    u32 index;
    const AccountFeature record = {feature, total, used};
    // The index serves both outcomes: the record to overwrite, or the insertion point that keeps
    // the list sorted for the next search.
    if (FindSorted(context->features, feature, &index))
        context->features[index] = record;
    else
        ArrayInsert(context->features, index, record);
    AccountUiFeature payload = {feature, total, used};
    FrameBroadcast(UI_MSG_ACCOUNT_FEATURE, &payload, nullptr);
}

void OnFlagClear(u32 bit) {
    BitArrayClearBit(&AccountCliGetContext()->flags, bit);
    AccountUiValue payload = {bit};
    FrameBroadcast(UI_MSG_ACCOUNT_FLAG_CLEARED, &payload, nullptr);
}

void OnPvpUnlockRemove(u32 unlock) {
    AccountCliContext *context = AccountCliGetContext();
    // An unlock that is not held is ignored without a broadcast. This test also backs the
    // assertion below, since a set bit implies a record.
    if (!context->pvp.bits.BitTest(unlock))
        return;
    BitArrayClearBit(&context->pvp.bits, unlock);
    u32 index;
    const bool deleted = FindSorted(context->pvp.records, unlock, &index);
    ASSERT(deleted);
    // Ordered removal keeps the records searchable. The unlock's data words stay in the pool,
    // unreferenced, until PoolCompact or SetClear drops them.
    ArrayRemoveOrdered(context->pvp.records, index);
    AccountUiValue payload = {unlock};
    FrameBroadcast(UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED, &payload, nullptr);
}

void OnSkillLock(u32 skill) {
    BitArrayClearBit(&AccountCliGetContext()->skills, skill);
    AccountUiValue payload = {skill};
    FrameBroadcast(UI_MSG_ACCOUNT_SKILL_LOCKED, &payload, nullptr);
}

void OnPromotionRemove(u32 promotion) {
    AccountCliContext *context = AccountCliGetContext();
    const u32 index = PromotionFind(context, promotion);
    if (index == context->promotions.Count())
        return;
    ArrayRemoveOrdered(context->promotions, index);
    AccountUiValue removed = {promotion};
    FrameBroadcast(UI_MSG_ACCOUNT_PROMOTION_REMOVED, &removed, nullptr);
    if (!context->promotions.Count())
        return;
    // The next promotion's countdown starts now.
    const u32 now = TimeGetSeconds();
    // The first entry is the active promotion, so its end time is recomputed from the full
    // countdown; the end time stored when it was added was counted from its arrival.
    AccountPromotion &next = context->promotions[0];
    next.countdownEnd = now + next.countdown;
    BroadcastActive(next, next.countdown, now);
}

// Adds a promotion, or restarts a known one in its existing position with its warnings reset.
// `countdown` and `offer` are durations in seconds and are stored as end times relative to now.
void OnPromotionAdd(u32 promotion, u32 countdown, u32 offer) {
    if (promotion >= ACCOUNT_PROMOTIONS) {
        LogMsg(2, "AccountCliPromotionAdd (promotion %u): Promotion out of range", promotion);
        return;
    }
    AccountCliContext *context = AccountCliGetContext();
    const u32 now = TimeGetSeconds();
    u32 index = PromotionFind(context, promotion);
    // When nothing was found, `index` equals the old count, which is the position of the element
    // pushed here. The reference below is taken after the push because growing the array may move
    // its elements.
    if (index == context->promotions.Count())
        ArrayPush(context->promotions);
    AccountPromotion &record = context->promotions[index];
    record = {promotion, countdown, now + countdown, now + offer, 0};
    u32 secondsLeft;
    // Position 0 is the active promotion, so the nearer end time applies. A later one is waiting,
    // and its time is the smaller of offer and countdown.
    if (!index) {
        const u32 end = (i32)(record.countdownEnd - record.offerEnd) < 0 ? record.countdownEnd : record.offerEnd;
        secondsLeft = (i32)(end - now) > 0 ? end - now : 0;
    } else {
        secondsLeft = (i32)(record.offerEnd - now) > 0 ? offer : 0;
        if (secondsLeft > countdown)
            secondsLeft = countdown;
    }
    // Thresholds already passed are marked without a warning.
    for (u32 i = 0; i < ACCOUNT_PROMOTION_WARNINGS && secondsLeft < g_accountPromotionWarnings[i]; ++i)
        record.warnings |= 1u << i;
    // A waiting promotion is stored silently; it is announced as active by OnPromotionRemove once
    // it has moved to the front.
    if (!index) {
        AccountUiPromotion payload = {promotion, secondsLeft, offer, now + offer};
        FrameBroadcast(UI_MSG_ACCOUNT_PROMOTION_ACTIVE, &payload, nullptr);
    }
}

// Applies a new countdown from the server and sends the warnings whose thresholds have now been
// passed. An unknown promotion is ignored.
void OnPromotionCountdown(u32 promotion, u32 countdown) {
    AccountCliContext *context = AccountCliGetContext();
    const u32 index = PromotionFind(context, promotion);
    if (index == context->promotions.Count())
        return;
    const u32 now = TimeGetSeconds();
    AccountPromotion *record = &context->promotions[index];
    // The countdown only ever shortens.
    if ((i32)(now + countdown - record->countdownEnd) < 0) {
        // The duration and the end time change together, because SecondsLeft reads the end time
        // for the active promotion and the duration for a waiting one.
        record->countdown = countdown;
        record->countdownEnd = now + countdown;
    }
    const u32 secondsLeft = SecondsLeft(*record, index == 0, now);
    // One message can cross several thresholds. Going from 2000 seconds to 250 passes 1800, 600
    // and 300, so three warnings go out, all carrying 250; the 2700 bit was already set.
    for (u32 i = 0; i < ACCOUNT_PROMOTION_WARNINGS; ++i) {
        if (record->warnings & (1u << i))
            continue;
        if (!(secondsLeft < g_accountPromotionWarnings[i]))
            break;
        // The bit is set before the broadcast, so a receiver that causes this promotion to be
        // handled again does not get the same warning twice.
        record->warnings |= 1u << i;
        AccountUiPromotionWarning payload = {promotion, secondsLeft, 0};
        FrameBroadcast(UI_MSG_ACCOUNT_PROMOTION_WARNING, &payload, nullptr);
        // A receiver may have changed the list.
        const u32 again = PromotionFind(context, promotion);
        // The record is looked up again after the broadcast because its old address may no longer
        // be valid. If the promotion is gone, the remaining warnings are dropped.
        if (again == context->promotions.Count())
            return;
        record = &context->promotions[again];
    }
}

void OnNotice(const char16_t *text) {
    FrameBroadcast(UI_MSG_ACCOUNT_NOTICE, (void *)text, nullptr);
}

void OnFlagSet(u32 bit, u32 a, u32 b, u32 c, u32 silent) {
    AccountCliGetContext()->flags.BitSet(bit);
    // `silent` suppresses the broadcast, not the change: the bit is already set by now. The values
    // a, b and c are not stored and reach receivers through the payload alone.
    if (silent)
        return;
    AccountUiFlag payload = {bit, a, b, c};
    FrameBroadcast(UI_MSG_ACCOUNT_HERO_UNLOCKED, &payload, nullptr);
}

// Replaces the whole flag set instead of merging into it. `count` is in 32-bit words, so a count
// of 2 covers flags 0 to 63.
void OnFlagsReplace(u32 count, const u32 *words) {
    CBitArray &flags = AccountCliGetContext()->flags;
    ArrayAssign(flags, words, count);
    FrameBroadcast(UI_MSG_ACCOUNT_FLAGS_REPLACED, nullptr, nullptr);
}

void OnPvpUnlock(u32 unlock, u32 silent, u32 count, const u32 *words) {
    // The check must come first, since the constant row lookup below uses the id and
    // AccountCliGetUnlockTexts asserts this same range.
    if (unlock >= ITEM_PVP_UNLOCK_COUNT) {
        LogMsg(2, "AccountCliPvpUnlock (unlock %u): Unlock out of range", unlock);
        return;
    }
    // Stored before the text is requested, because AccountCliGetUnlock builds the text from the
    // words held in the context.
    SetStore(&AccountCliGetContext()->pvp, unlock, count, words);
    if (silent)
        return;
    AccountUiPvpUnlock payload = {unlock, nullptr, 0, ConstItemPvpGetUnlock(unlock)->modelFileId};
    AccountCliGetUnlock(unlock, 1, &payload.text, &payload.value);
    FrameBroadcast(UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED, &payload, nullptr);
}

// Collects one unlock of a full list in the `pending` set. Accessors keep reading `pvp`, so the
// partial list stays out of view until OnPvpUnlocksCommit.
void OnPvpUnlockPending(u32 unlock, u32 count, const u32 *words) {
    if (unlock >= ITEM_PVP_UNLOCK_COUNT) {
        LogMsg(2, "AccountCliPvpUnlockPending (unlock %u): Unlock out of range", unlock);
        return;
    }
    // Kept sorted as it arrives, so that the committed list is searched as
    // the single updates keep it, whatever order the server sends.
    SetStore(&AccountCliGetContext()->pending, unlock, count, words);
}

// Makes the pending list the current one. This is a replacement: an unlock held before but absent
// from the pending set is gone afterwards.
void OnPvpUnlocksCommit() {
    AccountCliContext *context = AccountCliGetContext();
    SetClear(&context->pvp);
    // Pool, records and bits move together, since the records' start indices are meaningful only
    // with the pool they were built on.
    context->pvp.pool = static_cast<CArray<u32> &&>(context->pending.pool);
    context->pvp.records = static_cast<CArray<AccountPvpUnlock> &&>(context->pending.records);
    // The cast to the base array type on both sides moves the underlying words of the bit array.
    static_cast<CArray<u32> &>(context->pvp.bits) = static_cast<CArray<u32> &&>(context->pending.bits);
    // Leaves the pending set empty, so the next list starts from nothing.
    SetClear(&context->pending);
    // Bit 0 records that a full list has arrived, which AccountCliPvpUnlocksReceived reports. It
    // is set before the broadcast so that receivers already see it.
    context->state |= 1;
    FrameBroadcast(UI_MSG_ACCOUNT_PVP_UNLOCKS_RECEIVED, nullptr, nullptr);
}

void OnSkillUnlock(u32 skill, u32 silent) {
    // The limit is the bit capacity of a full skills message. ACCOUNT_SKILL_WORDS is 128, as the
    // encoded 0x802b below shows, so valid ids run from 0 to 4095.
    if (skill >= ACCOUNT_SKILL_WORDS * 32) {
        LogMsg(2, "AccountCliSkillUnlock (skill %u): Skill out of range", skill);
        return;
    }
    AccountCliGetContext()->skills.BitSet(skill);
    if (silent)
        return;
    AccountUiValue payload = {skill};
    FrameBroadcast(UI_MSG_ACCOUNT_SKILL_UNLOCKED, &payload, nullptr);
}

void OnSkillsReplace(u32 count, const u32 *words) {
    ArrayAssign(AccountCliGetContext()->skills, words, count);
    FrameBroadcast(UI_MSG_ACCOUNT_SKILLS_REPLACED, nullptr, nullptr);
}

// --- Receive table -----------------------------------------------------------------

constexpr u32 ACCOUNT_MSG_U8 = MSG_FIELD(MSG_FIELD_INT, 0, 1);
constexpr u32 ACCOUNT_MSG_U16 = MSG_FIELD(MSG_FIELD_INT, 0, 2);
constexpr u32 ACCOUNT_MSG_U32 = MSG_FIELD(MSG_FIELD_INT, 0, 4);
constexpr u32 ACCOUNT_MSG_NOTICE = MSG_FIELD(MSG_FIELD_STRING, 1, 122);
constexpr u32 ACCOUNT_MSG_FLAG_WORDS = MSG_FIELD(MSG_FIELD_VAR_COUNT, 2, 8);
constexpr u32 ACCOUNT_MSG_SKILL_WORDS = MSG_FIELD(MSG_FIELD_VAR_COUNT, 2, ACCOUNT_SKILL_WORDS);
constexpr u32 ACCOUNT_MSG_DATA_WORDS = MSG_FIELD(MSG_FIELD_STRUCT, 0, ACCOUNT_PVP_UNLOCK_WORDS);
// Pins the encoded field words at compile time. The size or limit sits above the low eight bits:
// 122 is 0x7a, giving 0x7a17, and 8 gives 0x82b. Changing a limit therefore needs a matching
// change here.
static_assert(ACCOUNT_MSG_U16 == 0x204 && ACCOUNT_MSG_NOTICE == 0x7a17 && ACCOUNT_MSG_FLAG_WORDS == 0x82b &&
              ACCOUNT_MSG_SKILL_WORDS == 0x802b && ACCOUNT_MSG_DATA_WORDS == 0x400c);

// Each definition starts with the message id, followed by its fields in the order in which the
// matching Recv function reads them. The two must be changed together.
const u32 ACCOUNT_SRV_16[] = {16, ACCOUNT_MSG_U16, ACCOUNT_MSG_U16, ACCOUNT_MSG_U16};
const u32 ACCOUNT_SRV_17[] = {17, ACCOUNT_MSG_U8};
const u32 ACCOUNT_SRV_18[] = {18, ACCOUNT_MSG_U16};
const u32 ACCOUNT_SRV_19[] = {19, ACCOUNT_MSG_U16};
const u32 ACCOUNT_SRV_20[] = {20, ACCOUNT_MSG_U8};
const u32 ACCOUNT_SRV_21[] = {21, ACCOUNT_MSG_U8, ACCOUNT_MSG_U32, ACCOUNT_MSG_U32};
const u32 ACCOUNT_SRV_22[] = {22, ACCOUNT_MSG_U8, ACCOUNT_MSG_U32};
const u32 ACCOUNT_SRV_23[] = {23, ACCOUNT_MSG_NOTICE};
const u32 ACCOUNT_SRV_24[] = {24, ACCOUNT_MSG_U8, ACCOUNT_MSG_U8, ACCOUNT_MSG_U32, ACCOUNT_MSG_U32, ACCOUNT_MSG_U8};
// A counted block takes two definition words, the count with its limit and the blob, which
// ReadWords takes up as one count followed by the words.
const u32 ACCOUNT_SRV_25[] = {25, ACCOUNT_MSG_FLAG_WORDS, MSG_VAR_BLOB};
// The last two words describe repeated items: a count of at most ACCOUNT_PVP_UNLOCK_WORDS, then
// the one 32-bit field that makes up an item. The words thus lie back to back and can be read as a
// plain array.
const u32 ACCOUNT_SRV_26[] = {26, ACCOUNT_MSG_U16, ACCOUNT_MSG_U8, ACCOUNT_MSG_DATA_WORDS, ACCOUNT_MSG_U32};
const u32 ACCOUNT_SRV_27[] = {27, ACCOUNT_MSG_U16, ACCOUNT_MSG_DATA_WORDS, ACCOUNT_MSG_U32};
const u32 ACCOUNT_SRV_28[] = {28};
const u32 ACCOUNT_SRV_29[] = {29, ACCOUNT_MSG_U16, ACCOUNT_MSG_U8};
const u32 ACCOUNT_SRV_30[] = {30, ACCOUNT_MSG_SKILL_WORDS, MSG_VAR_BLOB};

// Reads the 32-bit slots of a decoded record in order, the id first.
struct AccountMsgReader {
    const u8 *at;
    // Fields narrower on the wire still take a full 32-bit slot once decoded, so the same step
    // works for 8-, 16- and 32-bit integers.
    u32 Next() {
        u32 value;
        memcpy(&value, at, sizeof(value));
        at += sizeof(value);
        return value;
    }
};

// Skips the message id, so the first Next() gives the first field.
AccountMsgReader ReaderStart(const void *msg) {
    return {static_cast<const u8 *>(msg) + sizeof(u32)};
}

// A counted block of room for `max` words: the count (at most `max`) and
// the words.
const u32 *ReadWords(AccountMsgReader *r, u32 max, u32 *count) {
    *count = r->Next();
    // Clamping keeps later copies within the room the record has for the block, whatever count it
    // carries.
    if (*count > max)
        *count = max;
    // The words are not copied here; the pointer leads into the message record itself.
    return reinterpret_cast<const u32 *>(r->at);
}

u32 Recv16(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    // Earlier fields go into locals first, because C++ does not fix the order in which arguments
    // are evaluated. With a single Next() in the call, the slots are read in order. The other
    // handlers follow the same pattern.
    const u32 feature = r.Next();
    const u32 total = r.Next();
    OnFeature(feature, total, r.Next());
    return 1;
}

u32 Recv17(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    OnFlagClear(r.Next());
    return 1;
}

u32 Recv18(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    OnPvpUnlockRemove(r.Next());
    return 1;
}

u32 Recv19(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    OnSkillLock(r.Next());
    return 1;
}

u32 Recv20(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    OnPromotionRemove(r.Next());
    return 1;
}

u32 Recv21(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    const u32 promotion = r.Next();
    const u32 countdown = r.Next();
    OnPromotionAdd(promotion, countdown, r.Next());
    return 1;
}

u32 Recv22(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    const u32 promotion = r.Next();
    OnPromotionCountdown(promotion, r.Next());
    return 1;
}

u32 Recv23(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    // The text lies in the record directly after the id, so it is passed on in place.
    OnNotice(reinterpret_cast<const char16_t *>(r.at));
    return 1;
}

u32 Recv24(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    const u32 bit = r.Next();
    const u32 a = r.Next();
    const u32 b = r.Next();
    const u32 c = r.Next();
    OnFlagSet(bit, a, b, c, r.Next());
    return 1;
}

u32 Recv25(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    u32 count;
    // The 8 repeats the limit in ACCOUNT_MSG_FLAG_WORDS, and the two have to agree.
    const u32 *words = ReadWords(&r, 8, &count);
    OnFlagsReplace(count, words);
    return 1;
}

u32 Recv26(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    const u32 unlock = r.Next();
    const u32 silent = r.Next();
    u32 count;
    const u32 *words = ReadWords(&r, ACCOUNT_PVP_UNLOCK_WORDS, &count);
    OnPvpUnlock(unlock, silent, count, words);
    return 1;
}

u32 Recv27(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    const u32 unlock = r.Next();
    u32 count;
    const u32 *words = ReadWords(&r, ACCOUNT_PVP_UNLOCK_WORDS, &count);
    OnPvpUnlockPending(unlock, count, words);
    return 1;
}

u32 Recv28(const void *, void *) {
    OnPvpUnlocksCommit();
    return 1;
}

u32 Recv29(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    const u32 skill = r.Next();
    OnSkillUnlock(skill, r.Next());
    return 1;
}

u32 Recv30(const void *msg, void *) {
    AccountMsgReader r = ReaderStart(msg);
    u32 count;
    const u32 *words = ReadWords(&r, ACCOUNT_SKILL_WORDS, &count);
    OnSkillsReplace(count, words);
    return 1;
}

// Takes the length from the definition array itself, so adding a field to a definition needs no
// change in the table.
#define ACCOUNT_RECV_ROW(def, proc) {def, (u32)arrsize(def), proc}

// Pairs each definition with its handler, in id order from 16 to 30. The array size is fixed by
// ACCOUNT_MSG_RECV_COUNT: too many rows fail to compile, while too few would leave zeroed rows at
// the end.
const MsgRecvEntry s_recvRows[ACCOUNT_MSG_RECV_COUNT] = {
    ACCOUNT_RECV_ROW(ACCOUNT_SRV_16, Recv16), ACCOUNT_RECV_ROW(ACCOUNT_SRV_17, Recv17),
    ACCOUNT_RECV_ROW(ACCOUNT_SRV_18, Recv18), ACCOUNT_RECV_ROW(ACCOUNT_SRV_19, Recv19),
    ACCOUNT_RECV_ROW(ACCOUNT_SRV_20, Recv20), ACCOUNT_RECV_ROW(ACCOUNT_SRV_21, Recv21),
    ACCOUNT_RECV_ROW(ACCOUNT_SRV_22, Recv22), ACCOUNT_RECV_ROW(ACCOUNT_SRV_23, Recv23),
    ACCOUNT_RECV_ROW(ACCOUNT_SRV_24, Recv24), ACCOUNT_RECV_ROW(ACCOUNT_SRV_25, Recv25),
    ACCOUNT_RECV_ROW(ACCOUNT_SRV_26, Recv26), ACCOUNT_RECV_ROW(ACCOUNT_SRV_27, Recv27),
    ACCOUNT_RECV_ROW(ACCOUNT_SRV_28, Recv28), ACCOUNT_RECV_ROW(ACCOUNT_SRV_29, Recv29),
    ACCOUNT_RECV_ROW(ACCOUNT_SRV_30, Recv30),
};

} // namespace

static CAccountCliRegister s_accountCliRegister VX_INIT_PRIORITY(VX_INIT_ENGINE);

// The current account context. It must already exist in the property slot; a caller without one
// hits the assertion.
AccountCliContext *AccountCliGetContext() {
    AccountCliContext *context = static_cast<AccountCliContext *>(PropContextGetSlot(PROP_SLOT_ACCOUNT));
    ASSERT(context);
    return context;
}

// Accepts null. The template store is torn down first, while the context that contains it is still
// alive.
void AccountCliContextDestroy(AccountCliContext *context) {
    if (!context)
        return;
    AccountTemplateStoreDestroy(&context->templates);
    delete context;
}

void AccountCliConnect() {
}

// Drops the features, the promotions and a half-received unlock list. The committed unlocks, the
// flags, the skills and the received bit in `state` are kept.
void AccountCliDisconnect() {
    AccountCliContext *context = AccountCliGetContext();
    ArrayClear(context->features);
    ArrayClear(context->promotions);
    SetClear(&context->pending);
}

u32 AccountCliGetFeatureCount(u32 feature) {
    const AccountCliContext *context = AccountCliGetContext();
    u32 index;
    if (!FindSorted(context->features, feature, &index))
        return 0;
    const AccountFeature &record = context->features[index];
    // Uses left, held at zero when more are used than granted: total 5 and used 2 gives 3, while
    // total 2 and used 5 gives 0 instead of wrapping.
    return record.total > record.used ? record.total - record.used : 0;
}

u32 AccountCliGetFeatureTotal(u32 feature) {
    const AccountCliContext *context = AccountCliGetContext();
    u32 index;
    return FindSorted(context->features, feature, &index) ? context->features[index].total : 0;
}

u32 AccountCliGetPromotion() {
    const AccountCliContext *context = AccountCliGetContext();
    // The first entry is the active promotion; the ones behind it are waiting and are not
    // reported.
    return context->promotions.Count() ? context->promotions[0].promotion : ACCOUNT_PROMOTION_NONE;
}

// Returns 1 when a text was produced. Both outputs are required and are written in either case,
// with `value` set to 0.
u32 AccountCliGetUnlock(u32 unlock, u32 flags, const char16_t **text, u32 *value) {
    ASSERT(text);
    ASSERT(value);
    *value = 0;
    *text = AccountCliGetUnlockTexts(unlock, flags, nullptr, nullptr);
    return *text ? 1 : 0;
}

// Builds an unlock's name from the account's own data words when it is held, and from the constant
// table's row otherwise, so an unlock not yet held can be named too.
const char16_t *AccountCliGetUnlockTexts(u32 unlock, u32 flags, const char16_t **name,
                                         const char16_t **description) {
    ASSERT(unlock < ITEM_PVP_UNLOCK_COUNT);
    const AccountCliContext *context = AccountCliGetContext();
    u32 count;
    const u32 *words;
    u32 index;
    if (context->pvp.bits.BitTest(unlock) && FindSorted(context->pvp.records, unlock, &index)) {
        const AccountPvpUnlock &record = context->pvp.records[index];
        count = record.count;
        // Points straight into the pool, so it must be used before the set changes: a store can
        // move or compact the pool.
        words = context->pvp.pool.m_data + record.start;
    } else {
        const ConstItemPvpUnlock *row = ConstItemPvpGetUnlock(unlock);
        count = row->count;
        words = static_cast<const u32 *>(row->data);
    }
    // A row that names a count without its words has no words.
    if (!words)
        count = 0;
    return ItemCliGetPvpUnlockName(unlock, flags, count, words, name, description);
}

// A reference to the live set, so later messages show through it; a commit replaces its contents.
const CBitArray &AccountCliGetPvpUnlocks() {
    return AccountCliGetContext()->pvp.bits;
}

u32 AccountCliPvpUnlocksReceived() {
    return AccountCliGetContext()->state & 1;
}

const CBitArray &AccountCliGetUnlockedSkills() {
    return AccountCliGetContext()->skills;
}

const MsgRecvEntry *AccountCliGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = ACCOUNT_MSG_RECV_COUNT;
    return s_recvRows;
}

void AccountCliRegister() {
    // Registers the same table that AccountCliGetRecvRows exposes.
    MsgChannelRegister(0, nullptr, nullptr, 0, s_recvRows, ACCOUNT_MSG_RECV_COUNT);
}
