// The purchase offer panel of the character select screen: a banner and one
// or two lines advertising a product of the in-game store. At creation it
// picks the first product of a compiled-in offer table whose account
// conditions the account meets; once the server's offer reply arrives, its
// flags (control message 70) choose the texts and the banner instead.
// Clicking the panel or its button tells the parent (notification 6), which
// opens the store's web page.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children, by control code.
enum : i32 {
    UI_CH_PURCHASE_CHILD_BUTTON = 0,
    UI_CH_PURCHASE_CHILD_LINE1 = 1,
    UI_CH_PURCHASE_CHILD_LINE2 = 2,
};
// Control message: the offer flags as the value.
constexpr u32 UI_CH_PURCHASE_MSG_SET_OFFER = 70;
// Notification to the parent: the player wants the offer.
constexpr u32 UI_CH_PURCHASE_NOTIFY_CLICKED = 6;
// The store index when no offer row applies.
constexpr u32 UI_CH_PURCHASE_STORE_NONE = 100;
// The button's text.
constexpr u32 UI_CH_PURCHASE_TEXT_BUTTON = 60;
// The panel's height and the banner square's side.
constexpr float UI_CH_PURCHASE_SIZE = 256;
// The panel's width with one of the wide offers.
constexpr float UI_CH_PURCHASE_WIDE_WIDTH = 244;
// Art size of the flag-0x4 banner.
constexpr float UI_CH_PURCHASE_FLAG4_WIDTH = 300;
constexpr float UI_CH_PURCHASE_FLAG4_HEIGHT = 256;
// The first of the banner pictures (UI_CH_PURCHASE_BANNERS files in a row).
constexpr u32 UI_CH_PURCHASE_FILE_BANNER_FIRST = 293940;
constexpr u32 UI_CH_PURCHASE_BANNERS = 25;

// An offer's account condition: met when the account value of the key is
// at least the minimum.
struct UiChOfferMinimum {
    u32 key;
    u32 minimum;
};

// One row of the offer table.
struct UiChOfferRow {
    u32 storeIndex;
    u64 flagsMask;      // 0, or the account flags must share a bit
    u64 flags2Mask;     // 0, or the second flags must share a bit
    u64 flagsExclude;   // 0, or the account flags must lack one of its bits
    u64 flags2Exclude;  // 0, or the second flags must lack one of its bits
    u32 valueKey;       // 0, or that account value must be non-zero
    const UiChOfferMinimum *minimums; // none of them may be met
    u32 minimumCount;
};

// The account as the offer rules see it.
struct UiChOfferAccount {
    u64 flags;
    u64 flags2;
    u32 (*value)(u32 key);
};

// The store index of the first row that applies, UI_CH_PURCHASE_STORE_NONE
// when none does.
u32 UiChPurchaseChooseStore(const UiChOfferRow *rows, u32 rowCount, const UiChOfferAccount &account);
// The compiled-in offer table.
const UiChOfferRow *UiChPurchaseOfferTable(u32 *rowCount);

// The two lines' texts: text ids (0 leaves a line empty), the nested name
// text of the first line (0 for none), and whether the two labels swap
// their text styles.
struct UiChPurchaseTexts {
    u32 line1;
    u32 line1Name;
    u32 line2;
    bool swapStyles;
};
// The texts for a store index.
UiChPurchaseTexts UiChPurchaseStoreTexts(u32 storeIndex);
// The texts for offer flags; false (texts unchanged) when no flag of the
// offer table is set.
bool UiChPurchaseFlagTexts(u32 offerFlags, u64 flags2, UiChPurchaseTexts *texts);
// The store index the picture stands for with the offer flags (0x800,
// 0x1000 and 0x2000 stand for products), else the given one.
u32 UiChPurchasePictureStore(u32 offerFlags, u32 storeIndex);
// The banner picture (0 to UI_CH_PURCHASE_BANNERS - 1).
u32 UiChPurchaseBanner(u32 offerFlags, u64 flags2, u32 storeIndex);
// The inset of a store index's picture inside the banner square.
float UiChPurchaseInset(u32 storeIndex);
// The panel's size.
MathVec2 UiChPurchaseSizeOf(u32 offerFlags, u32 storeIndex);

int UiChPurchaseProc(const FrameMsgHdr &hdr, void *msg, void *out);
