// Requests of the in-game store on the authentication connection: opening
// and closing a store session, the product list with its prices, cart
// pricing, payment options, billing details, purchases by payment card or by
// phone, and the offer. Each request posts one network event whose payload
// is the record below; the store pages give the values their meaning, this
// layer carries them unchanged.
//
// Payment details are sensitive: the card text and the security text go only
// inside the RSA-OAEP block (WdlEncryptCredentials); of the card text only
// its last four characters travel in clear. The other billing texts travel in
// the connection's weak cipher, bounded by their fields, and are wiped from
// the request once sent. Nothing here logs them.
//
// Client thread only.
#pragma once

#include "base/rtl/types.h"

// Store limits the store pages use when they read these records.
constexpr u32 NET_SHOP_CURS = 4;
constexpr u32 NET_SHOP_DISCOUNTS = 4;
constexpr u32 NET_SHOP_ITEMS = 78;

// Products a product list holds, and lines of a priced cart.
constexpr u32 GC_STORE_PRODUCTS_MAX = 128;
constexpr u32 GC_STORE_CART_LINES = 16;
constexpr u32 GC_STORE_PRODUCT_NAME_CHARS = 16;

// Network event codes of the store.
constexpr u32 GC_EVENT_STORE_DONE = 55;
constexpr u32 GC_EVENT_STORE_PRODUCTS = 56;
constexpr u32 GC_EVENT_STORE_PURCHASE = 59;
constexpr u32 GC_EVENT_STORE_CART = 60;
constexpr u32 GC_EVENT_STORE_CLOSED = 62;
constexpr u32 GC_EVENT_STORE_PAYMENT_OPTION = 190;
constexpr u32 GC_EVENT_STORE_OFFER = 193;
constexpr u32 GC_EVENT_STORE_PHONE = 201;

// Kind ids of the store requests (with GC_KIND_AUTH in the kind word).
constexpr u32 GC_KIND_STORE_OPEN = 28;
constexpr u32 GC_KIND_STORE_PRODUCTS = 29;
constexpr u32 GC_KIND_STORE_BILLING = 30;
constexpr u32 GC_KIND_STORE_CARD = 32;
constexpr u32 GC_KIND_STORE_PHONE = 33;
constexpr u32 GC_KIND_STORE_PAYMENT_OPTION = 34;
constexpr u32 GC_KIND_STORE_CART = 35;
constexpr u32 GC_KIND_STORE_CLOSE = 36;
constexpr u32 GC_KIND_STORE_OFFER = 37;

// Payload of GC_EVENT_STORE_PRODUCTS. Price tables are [currency][product];
// the product names follow the tables.
struct GcStoreProductList {
    u32 error;
    u32 currency;
    u32 discount;
    u32 itemCount;
    u32 m_productIds[GC_STORE_PRODUCTS_MAX];
    float prices1[NET_SHOP_CURS][GC_STORE_PRODUCTS_MAX];
    float prices2[NET_SHOP_CURS][GC_STORE_PRODUCTS_MAX];
    float prices3[NET_SHOP_CURS][GC_STORE_PRODUCTS_MAX];
    char16_t names[GC_STORE_PRODUCTS_MAX][GC_STORE_PRODUCT_NAME_CHARS];
};
static_assert(sizeof(GcStoreProductList) == 10768, "the product-list payload is 10768 bytes");

// Payload of GC_EVENT_STORE_PURCHASE and GC_EVENT_STORE_PHONE, and the head
// of the cart record.
struct GcStorePaymentRecord {
    u32 error;
    u32 value1;
    u32 value3;
    u32 value2;
    float float1;
    float float2;
    float float3; // the reply's value negated
    float float4;
    float float5;
};
static_assert(sizeof(GcStorePaymentRecord) == 36, "the payment payload is 36 bytes");

// Payload of GC_EVENT_STORE_CART (value2 stays 0). The reply's second list
// comes first.
struct GcStoreCartRecord {
    GcStorePaymentRecord totals;
    u32 lineCount;
    u32 secondList[GC_STORE_CART_LINES];
    u32 firstList[GC_STORE_CART_LINES];
};
static_assert(sizeof(GcStoreCartRecord) == 168, "the cart payload is 168 bytes");

// Payload of GC_EVENT_STORE_PAYMENT_OPTION.
struct GcStorePaymentOptionRecord {
    u32 error;
    u32 value;
    float amount;
    char16_t text4[4];
    char16_t text20[20];
    char16_t text16[16];
};
static_assert(sizeof(GcStorePaymentOptionRecord) == 92, "the payment-option payload is 92 bytes");

// The texts of a billing request, in message order, and their field sizes
// (terminator included).
constexpr u32 GC_STORE_BILLING_TEXTS = 16;
extern const u32 GC_STORE_BILLING_TEXT_CHARS[GC_STORE_BILLING_TEXTS];

// The texts of a card purchase, in record order, and their field sizes.
constexpr u32 GC_STORE_CARD_TEXTS = 14;
constexpr u32 GC_STORE_CARD_NUMBER = 5;   // the card text: encrypted only
constexpr u32 GC_STORE_CARD_EXPIRY = 7;   // "1/27" is sent as "01/27"
constexpr u32 GC_STORE_CARD_SECURITY = 13; // the security text: encrypted only
extern const u32 GC_STORE_CARD_TEXT_CHARS[GC_STORE_CARD_TEXTS];
// Characters of the card text that go in clear, its last ones.
constexpr u32 GC_STORE_CARD_TAIL_CHARS = 4;

void GcStoreOpen(u32 value);
void GcStoreGetProducts();
// The product list's second form, for servers that refuse the first.
void GcStoreGetProductsAlt();
// values: five u32; texts: GC_STORE_BILLING_TEXTS texts (null: empty).
void GcStoreSetBilling(const u32 values[5], const char16_t *const texts[GC_STORE_BILLING_TEXTS]);
// count lines of ids and quantities (at most 128); values: five u32;
// texts: GC_STORE_CARD_TEXTS texts (null: empty). Without a configured
// credential key nothing is sent and the purchase ends cancelled.
void GcStorePurchaseCard(u32 count, const u32 *ids, const u32 *quantities, const u32 values[5],
                         const char16_t *const texts[GC_STORE_CARD_TEXTS]);
void GcStorePurchasePhone(u32 a, u32 b, u32 c, const char16_t *phone);
void GcStoreQueryPaymentOption(u32 a, u32 b);
// Asserts itemCount <= 128; with 0 items the message carries two empty lists.
void GcStorePriceCart(u32 itemCount, const u32 *ids, const u32 *quantities);
void GcStoreClose();
void GcStoreQueryOffer();

// The expiry text as it is stored and sent: a text whose second character
// is "/" gains a leading "0". dest holds chars characters.
void GcStoreFormatExpiry(char16_t *dest, const char16_t *expiry, u32 chars);
// The card text's tail that goes in clear: its last
// GC_STORE_CARD_TAIL_CHARS characters, spaces and hyphens skipped.
void GcStoreCardTail(char16_t *dest, const char16_t *card, u32 chars);

// The store's replies (28-31, 35, 36, 38), decoded; 1, or 0 for cart lines
// whose two lists differ in length (which breaks the connection). A reply
// for no waiting request is ignored.
u32 GcStoreOnReply(const void *msg);
