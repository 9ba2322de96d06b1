// The account client: the client's copy of what belongs to the player's
// account rather than to a character. Counted account features, timed
// promotions, account flag bits, the PvP item unlocks with their data words,
// the unlocked skills, and the skill and equipment templates
// (accounttemplate.h).
//
// It lives in the property context's account slot, is filled only by the
// game server's account messages (16 to 30 on channel 0), tells the
// interface of every change by a UI message and answers it through the
// accessors below. It sends nothing.
//
// Server data it cannot hold is logged in the form "AccountCli<operation>
// (<arguments>): <condition>" and the message changes nothing: a feature,
// promotion or PvP unlock id outside its table, a skill outside the
// unlocked-skills bits. The PvP unlock data it keeps stays bounded: words an
// update no longer uses are dropped when the pool would pass what every
// unlock's largest data can need.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/types.h"
#include "net/msg/msgdef.h"
#include "vx/account/cli/accounttemplate.h"

// Flag bits and unlocked skills the account can hold.
constexpr u32 ACCOUNT_FLAG_BITS = 256;
constexpr u32 ACCOUNT_SKILL_WORDS = 128;
// The most data words one PvP unlock carries.
constexpr u32 ACCOUNT_PVP_UNLOCK_WORDS = 64;
// The pool never holds more words than every unlock's largest data.
constexpr u32 ACCOUNT_PVP_POOL_WORDS = 390 * ACCOUNT_PVP_UNLOCK_WORDS;
// What AccountCliGetPromotion gives with no promotion.
constexpr u32 ACCOUNT_PROMOTION_NONE = 10;
// The countdown warnings, in seconds left, in the order they are walked.
constexpr u32 ACCOUNT_PROMOTION_WARNINGS = 6;
extern const u32 g_accountPromotionWarnings[ACCOUNT_PROMOTION_WARNINGS];

// UI messages; payloads are the records below, or nothing.
enum : u32 {
    UI_MSG_ACCOUNT_FEATURE = 0x10000001,           // AccountUiFeature
    UI_MSG_ACCOUNT_FLAG_CLEARED = 0x100000a5,      // AccountUiValue {bit}
    UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED = 0x100000a6, // AccountUiValue {unlock}
    UI_MSG_ACCOUNT_SKILL_LOCKED = 0x100000a7,      // AccountUiValue {skill}
    UI_MSG_ACCOUNT_HERO_UNLOCKED = 0x100000bc,          // AccountUiFlag
    UI_MSG_ACCOUNT_FLAGS_REPLACED = 0x100000bd,
    UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED = 0x100000be, // AccountUiPvpUnlock
    UI_MSG_ACCOUNT_SKILL_UNLOCKED = 0x100000c1,   // AccountUiValue {skill}
    UI_MSG_ACCOUNT_SKILLS_REPLACED = 0x100000c2,
    UI_MSG_ACCOUNT_NOTICE = 0x100000c4,            // the text, valid during the broadcast
    UI_MSG_ACCOUNT_PVP_UNLOCKS_RECEIVED = 0x100000fa,
    UI_MSG_ACCOUNT_PROMOTION_REMOVED = 0x10000144, // AccountUiValue {promotion}
    UI_MSG_ACCOUNT_PROMOTION_ACTIVE = 0x10000145,  // AccountUiPromotion
    UI_MSG_ACCOUNT_PROMOTION_WARNING = 0x10000146, // AccountUiPromotionWarning
};

struct AccountUiValue {
    u32 value;
};
struct AccountUiFeature {
    u32 feature, total, used;
};
struct AccountUiFlag {
    u32 bit, a, b, c;
};
struct AccountUiPvpUnlock {
    u32 unlock;
    const char16_t *text;
    u32 value;
    u32 rowWord0; // word 0 of the compiled-in unlock row
};
struct AccountUiPromotion {
    u32 promotion;
    u32 secondsLeft;
    u32 offerSeconds;
    u32 offerEnd; // seconds clock
};
struct AccountUiPromotionWarning {
    u32 promotion;
    u32 secondsLeft;
    u32 zero;
};

struct AccountFeature {
    u32 feature;
    u32 total;
    u32 used;
};

struct AccountPromotion {
    u32 promotion;
    u32 countdown;    // seconds
    u32 countdownEnd; // seconds clock
    u32 offerEnd;     // seconds clock
    u32 warnings;     // bit i: warning i passed
};

struct AccountPvpUnlock {
    u32 unlock;
    u32 start; // first data word in the pool
    u32 count;
};

// The unlock data of one list: records sorted by unlock id, their words in
// the pool, and a bit per owned unlock.
struct AccountPvpUnlockSet {
    CArray<u32> pool;
    CArray<AccountPvpUnlock> records;
    CBitArray bits;
};

struct AccountCliContext {
    CArray<AccountFeature> features; // sorted by feature id
    CArray<AccountPromotion> promotions; // the first is the active one
    AccountTemplateStore templates;
    CBitArray flags;
    AccountPvpUnlockSet pvp;
    AccountPvpUnlockSet pending; // a full list while it arrives
    CBitArray skills;
    u32 state; // bit 0: a full unlock list has arrived
};

// The calling thread's account context.
AccountCliContext *AccountCliGetContext();

void AccountCliContextDestroy(AccountCliContext *context);
// The mission client's calls as the game connection comes and goes; the
// disconnect forgets features, promotions and a full unlock list not yet
// complete.
void AccountCliConnect();
void AccountCliDisconnect();

u32 AccountCliGetFeatureCount(u32 feature);
u32 AccountCliGetFeatureTotal(u32 feature);
u32 AccountCliGetPromotion();
// The description of a PvP unlock (below ITEM_PVP_UNLOCK_COUNT) from the
// account's data words when it owns the unlock, else from the unlock row's.
u32 AccountCliGetUnlock(u32 unlock, u32 flags, const char16_t **text, u32 *value);
// The same unlock's name and description (either may be null) as its
// tooltip shows them; returns the full name.
const char16_t *AccountCliGetUnlockTexts(u32 unlock, u32 flags, const char16_t **name,
                                         const char16_t **description);
const CBitArray &AccountCliGetPvpUnlocks();
u32 AccountCliPvpUnlocksReceived();
const CBitArray &AccountCliGetUnlockedSkills();

// Registers the account client's receive rows on channel 0; once, before a
// game connection holds the channel.
void AccountCliRegister();
// The rows AccountCliRegister registers, for the test peer's mirror.
const MsgRecvEntry *AccountCliGetRecvRows(u32 *count);
constexpr u32 ACCOUNT_MSG_RECV_COUNT = 15;
