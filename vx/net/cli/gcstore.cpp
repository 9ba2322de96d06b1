// The store's request classes, what they send and how the store's replies
// fill their records.
#include "vx/net/cli/gcstore.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/portal.h"

#include <cstring>

// Builds the store's requests, sends them over the authentication connection and fills their
// records from the replies. A public store call creates a request, which joins the queue on
// construction, copies the arguments in and then runs the queue. The queue later calls Send and,
// at the end, Complete, which posts the record or just its first bytes. GcStoreOnReply finds the
// waiting request by transaction id and kind and writes the decoded fields into its record.
// Billing, card and phone texts stay in the request until Send, and are wiped there or on
// destruction.
const u32 GC_STORE_BILLING_TEXT_CHARS[GC_STORE_BILLING_TEXTS] = {64, 16, 256, 32, 28, 28, 32, 32,
                                                                 28, 4,  32,  4,  28, 12, 20, 64};
// Indexed by the GC_STORE_CARD_ constants and counted in char16_t units. A changed size must be
// matched in CARD_CHARS, or the assert in Layout fails.
const u32 GC_STORE_CARD_TEXT_CHARS[GC_STORE_CARD_TEXTS] = {64, 64, 28, 4, 4, 32, 12, 8, 32, 28, 64, 64, 10, 6};

namespace {

// The billing sizes once more, 680 units in sum, because the array bound in TextBlock needs a
// compile-time constant.
constexpr u32 BILLING_CHARS = 64 + 16 + 256 + 32 + 28 + 28 + 32 + 32 + 28 + 4 + 32 + 4 + 28 + 12 + 20 + 64;
constexpr u32 CARD_CHARS = 64 + 64 + 28 + 4 + 4 + 32 + 12 + 8 + 32 + 28 + 64 + 64 + 10 + 6;

// Texts of fixed field sizes laid out in one buffer, wiped when the request
// no longer needs them.
template <u32 N, u32 CHARS>
struct TextBlock {
    char16_t chars[CHARS] = {};
    // These point into chars of the same object, so a copied block would still point at the first
    // one's buffer.
    char16_t *at[N] = {};

    void Layout(const u32 *sizes) {
        u32 offset = 0;
        for (u32 i = 0; i < N; ++i) {
            // With billing sizes 64, 16, 256 the first three texts start at 0, 64 and 80, and the
            // fourth at 336.
            at[i] = chars + offset;
            offset += sizes[i];
        }
        ASSERT(offset == CHARS);
    }
    void Wipe() { memset(chars, 0, sizeof(chars)); }
};

void CopyText(char16_t *dest, const char16_t *source, u32 chars) {
    // chars is the capacity of dest and must be at least 1; a null source gives an empty text.
    if (source)
        StrCopy(dest, source, chars);
    else
        dest[0] = 0;
}

void SendAuth(const unsigned_ptr *words, u32 count) {
    GcAuthSend(words, count);
}

float FloatOf(u32 bits) {
    float value;
    // Takes the bits as they are: 0x3F800000 becomes 1.0f, not a converted integer.
    memcpy(&value, &bits, 4);
    return value;
}

// Decoded message fields, in order.
struct Reader {
    // Points at the next unread field. Each read moves it, so fields must be read in message
    // order, wanted or not.
    const u8 *p;
    u32 U32() {
        u32 v;
        memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    float Float() { return FloatOf(U32()); }
    // A decoded string of `chars` units, copied bounded.
    void Text(char16_t *dest, u32 destChars, u32 chars) {
        u32 n = 0;
        // Stops at a zero unit, after chars units, or one short of destChars, which leaves room
        // for the terminator.
        for (; n + 1 < destChars && n < chars; ++n) {
            char16_t c;
            memcpy(&c, p + 2 * n, 2);
            if (!c)
                break;
            dest[n] = c;
        }
        dest[n] = 0;
        // Skips the whole field however short the text was: a field of 20 units moves p by 40
        // bytes.
        p += 2 * chars;
    }
};

// A store request whose event payload is the first `bytes` of a record R.
template <class R>
class StoreRequest : public GcRequest {
public:
    // R must begin with the error word, because PostResult writes m_error over the first four
    // bytes. A bytes value below sizeof(R) keeps the rest of the record out of the event.
    StoreRequest(u32 kindId, u32 code, u32 bytes = sizeof(R))
        : GcRequest(GC_KIND_AUTH | kindId, GC_PROTOCOL_AUTH), m_code(code), m_bytes(bytes) {}
    void Complete() override { PostResult(m_code, &m_record, m_bytes); }

    R m_record = {};
    u32 m_code;
    u32 m_bytes;
};

struct ValueRecord {
    u32 error;
    u32 value;
};

// Opening, closing and the offer: a transaction id and at most one value.
class PlainStoreRequest final : public StoreRequest<ValueRecord> {
public:
    // The callers pass bytes as 4 to post just the error, or 8 to add the value.
    PlainStoreRequest(u32 kindId, u32 message, u32 code, u32 bytes, bool sendValue)
        : StoreRequest(kindId, code, bytes), m_message(message), m_sendValue(sendValue) {}
    void Send() override {
        // m_record.value doubles as the value to send; when m_sendValue is false the third word is
        // in the array but not counted.
        const unsigned_ptr words[] = {m_message, m_transId, m_record.value};
        SendAuth(words, m_sendValue ? 3 : 2);
    }
    u32 m_message;
    bool m_sendValue;
};

class ProductsRequest final : public StoreRequest<GcStoreProductList> {
public:
    ProductsRequest(u32 message) : StoreRequest(GC_KIND_STORE_PRODUCTS, GC_EVENT_STORE_PRODUCTS), m_message(message) {}
    void Send() override {
        const unsigned_ptr words[] = {m_message, m_transId};
        SendAuth(words, 2);
    }
    u32 m_message;
};

class BillingRequest final : public StoreRequest<ValueRecord> {
public:
    // Layout has to run before a text is copied in, since at holds null pointers until then.
    BillingRequest() : StoreRequest(GC_KIND_STORE_BILLING, GC_EVENT_STORE_DONE) { m_texts.Layout(GC_STORE_BILLING_TEXT_CHARS); }
    // Covers a request that ends before Send, for example by cancellation.
    ~BillingRequest() override { m_texts.Wipe(); }
    void Send() override {
        unsigned_ptr words[2 + 5 + GC_STORE_BILLING_TEXTS];
        u32 n = 0;
        words[n++] = GC_AUTH_CLI_STORE_BILLING;
        words[n++] = m_transId;
        for (u32 value : m_values)
            words[n++] = value;
        for (char16_t *text : m_texts.at)
            words[n++] = (unsigned_ptr)text;
        // The texts go by pointer, so the wipe has to come after this call.
        SendAuth(words, n);
        m_texts.Wipe();
    }
    u32 m_values[5] = {};
    TextBlock<GC_STORE_BILLING_TEXTS, BILLING_CHARS> m_texts;
};

// The lines of a cart, as both the cart and the card purchase send them.
struct CartLines {
    u32 count = 0;
    u32 ids[GC_STORE_PRODUCTS_MAX] = {};
    u32 quantities[GC_STORE_PRODUCTS_MAX] = {};

    void Set(u32 itemCount, const u32 *itemIds, const u32 *itemQuantities) {
        // "itemCount <= arrsize(trans->m_productIds)"
        ASSERT(itemCount <= GC_STORE_PRODUCTS_MAX);
        ASSERT(!itemCount || (itemIds && itemQuantities));
        count = itemCount;
        if (itemCount) {
            memcpy(ids, itemIds, itemCount * 4);
            memcpy(quantities, itemQuantities, itemCount * 4);
        }
    }
};

class CartRequest final : public StoreRequest<GcStoreCartRecord> {
public:
    CartRequest() : StoreRequest(GC_KIND_STORE_CART, GC_EVENT_STORE_CART) {}
    void Send() override {
        // The count is given twice because each list in the message carries a length of its own.
        const unsigned_ptr words[] = {GC_AUTH_CLI_STORE_PRICE_CART, m_transId, m_lines.count, (unsigned_ptr)m_lines.ids,
                                      m_lines.count, (unsigned_ptr)m_lines.quantities};
        SendAuth(words, arrsize(words));
    }
    CartLines m_lines;
};

class CardRequest final : public StoreRequest<GcStorePaymentRecord> {
public:
    CardRequest() : StoreRequest(GC_KIND_STORE_CARD, GC_EVENT_STORE_PURCHASE) { m_texts.Layout(GC_STORE_CARD_TEXT_CHARS); }
    ~CardRequest() override { m_texts.Wipe(); }
    void Send() override {
        u8 block[WDL_KEY_BYTES];
        // The security code goes out only inside this block, and the number only here and as its
        // tail; the loop below leaves both plain texts out.
        u32 blockBytes = WdlEncryptCredentials(sizeof(block), block, m_texts.at[GC_STORE_CARD_NUMBER],
                                               m_texts.at[GC_STORE_CARD_SECURITY]);
        char16_t tail[GC_STORE_CARD_TAIL_CHARS + 1];
        GcStoreCardTail(tail, m_texts.at[GC_STORE_CARD_NUMBER], arrsize(tail));
        if (blockBytes != sizeof(block)) {
            // Without the encrypted block the server cannot charge the card:
            // nothing of the purchase goes out.
            m_texts.Wipe();
            // Update sees the error on its next pass and completes the request, so a
            // GC_EVENT_STORE_PURCHASE event is still posted.
            m_error = GC_ERROR_CANCELLED;
            return;
        }
        // Two leading words, 5 values, the block, 13 texts (the 14 without number and security
        // code, plus the tail) and 4 words for the lines make 25, which the assert below checks.
        unsigned_ptr words[2 + 5 + 1 + GC_STORE_CARD_TEXTS - 1 + 4];
        u32 n = 0;
        words[n++] = GC_AUTH_CLI_STORE_PURCHASE_CARD;
        words[n++] = m_transId;
        for (u32 value : m_values)
            words[n++] = value;
        words[n++] = (unsigned_ptr)block;
        words[n++] = (unsigned_ptr)tail;
        for (u32 i = 0; i < GC_STORE_CARD_TEXTS; ++i)
            if (i != GC_STORE_CARD_NUMBER && i != GC_STORE_CARD_SECURITY)
                words[n++] = (unsigned_ptr)m_texts.at[i];
        words[n++] = m_lines.count;
        words[n++] = (unsigned_ptr)m_lines.ids;
        words[n++] = m_lines.count;
        words[n++] = (unsigned_ptr)m_lines.quantities;
        ASSERT(n == arrsize(words));
        SendAuth(words, n);
        memset(tail, 0, sizeof(tail));
        m_texts.Wipe();
    }
    CartLines m_lines;
    u32 m_values[5] = {};
    TextBlock<GC_STORE_CARD_TEXTS, CARD_CHARS> m_texts;
};

class PhoneRequest final : public StoreRequest<GcStorePaymentRecord> {
public:
    PhoneRequest() : StoreRequest(GC_KIND_STORE_PHONE, GC_EVENT_STORE_PHONE) {}
    ~PhoneRequest() override { memset(m_phone, 0, sizeof(m_phone)); }
    void Send() override {
        const unsigned_ptr words[] = {GC_AUTH_CLI_STORE_PURCHASE_PHONE, m_transId, m_a, m_b, m_c,
                                      (unsigned_ptr)m_phone};
        SendAuth(words, arrsize(words));
        memset(m_phone, 0, sizeof(m_phone));
    }
    u32 m_a = 0, m_b = 0, m_c = 0;
    char16_t m_phone[18] = {};
};

class PaymentOptionRequest final : public StoreRequest<GcStorePaymentOptionRecord> {
public:
    PaymentOptionRequest() : StoreRequest(GC_KIND_STORE_PAYMENT_OPTION, GC_EVENT_STORE_PAYMENT_OPTION) {}
    void Send() override {
        const unsigned_ptr words[] = {GC_AUTH_CLI_STORE_PAYMENT_OPTION, m_transId, m_a, m_b};
        SendAuth(words, arrsize(words));
    }
    u32 m_a = 0, m_b = 0;
};

// The waiting store request of one of the kinds, or null.
GcRequest *Waiting(u32 transId, u32 kindA, u32 kindB = GC_ANY_KIND, u32 kindC = GC_ANY_KIND) {
    const u32 kinds[] = {kindA, kindB, kindC};
    // Unused arguments are skipped: passed on, GC_ANY_KIND would match a request of any kind, and
    // the caller's static_cast could then name the wrong class.
    for (u32 kind : kinds)
        if (kind != GC_ANY_KIND)
            if (GcRequest *request = GcFindWaiting(transId, kind))
                return request;
    return nullptr;
}

// The kind id tells the class, as each of these ids is given to one class alone; the cart keeps
// the shared part of its record in totals.
GcStorePaymentRecord *PaymentRecordOf(GcRequest *request) {
    switch (request->m_kind & GC_KIND_ID_MASK) {
    case GC_KIND_STORE_CARD:
        return &static_cast<CardRequest *>(request)->m_record;
    case GC_KIND_STORE_PHONE:
        return &static_cast<PhoneRequest *>(request)->m_record;
    case GC_KIND_STORE_CART:
        return &static_cast<CartRequest *>(request)->m_record.totals;
    default:
        ASSERT_NO_VALID_CASE(kind);
    }
}

} // namespace

void GcStoreFormatExpiry(char16_t *dest, const char16_t *expiry, u32 chars) {
    ASSERT(dest && chars);
    // "5/27" becomes "05/27": the zero takes one unit, so the copy gets a capacity of chars - 1.
    // "12/27" is copied as it stands, and so is a text for a one-unit buffer, which has no room
    // for the zero.
    if (expiry && expiry[0] && expiry[1] == u'/' && chars > 1) {
        dest[0] = u'0';
        CopyText(dest + 1, expiry, chars - 1);
    } else {
        CopyText(dest, expiry, chars);
    }
}

void GcStoreCardTail(char16_t *dest, const char16_t *card, u32 chars) {
    ASSERT(dest && chars);
    u32 want = chars - 1 < GC_STORE_CARD_TAIL_CHARS ? chars - 1 : GC_STORE_CARD_TAIL_CHARS;
    u32 length = card ? StrLen(card) : 0;
    // From the end, the last `want` characters that are not separators.
    u32 start = length, found = 0;
    // With want at 4, "1234 56-78" is scanned back to index 5 and gives "5678"; the dash is passed
    // over without being counted. A shorter number gives all its characters, and a null one an
    // empty text.
    while (start > 0 && found < want) {
        --start;
        if (card[start] != u' ' && card[start] != u'-')
            ++found;
    }
    u32 n = 0;
    for (u32 i = start; i < length && n < found; ++i)
        if (card[i] != u' ' && card[i] != u'-')
            dest[n++] = card[i];
    dest[n] = 0;
}

void GcStoreOpen(u32 value) {
    PlainStoreRequest *request =
        new PlainStoreRequest(GC_KIND_STORE_OPEN, GC_AUTH_CLI_STORE_OPEN, GC_EVENT_STORE_DONE, 4, true);
    // Filled before the queue runs: GcRunCompletions can send the request and even delete it, so
    // the pointer must not be used afterwards.
    request->m_record.value = value;
    GcRunCompletions();
}

void GcStoreGetProducts() {
    // No pointer is kept, as the constructor has put the request in the queue, which owns and
    // deletes it.
    new ProductsRequest(GC_AUTH_CLI_STORE_PRODUCTS);
    GcRunCompletions();
}

void GcStoreGetProductsAlt() {
    new ProductsRequest(GC_AUTH_CLI_STORE_PRODUCTS_ALT);
    GcRunCompletions();
}

void GcStoreSetBilling(const u32 values[5], const char16_t *const texts[GC_STORE_BILLING_TEXTS]) {
    BillingRequest *request = new BillingRequest;
    if (values)
        memcpy(request->m_values, values, sizeof(request->m_values));
    // A null array or a null entry gives empty texts; null values leave the five zeros in place.
    for (u32 i = 0; i < GC_STORE_BILLING_TEXTS; ++i)
        CopyText(request->m_texts.at[i], texts ? texts[i] : nullptr, GC_STORE_BILLING_TEXT_CHARS[i]);
    GcRunCompletions();
}

void GcStorePurchaseCard(u32 count, const u32 *ids, const u32 *quantities, const u32 values[5],
                         const char16_t *const texts[GC_STORE_CARD_TEXTS]) {
    CardRequest *request = new CardRequest;
    request->m_lines.Set(count, ids, quantities);
    if (values)
        memcpy(request->m_values, values, sizeof(request->m_values));
    for (u32 i = 0; i < GC_STORE_CARD_TEXTS; ++i) {
        const char16_t *text = texts ? texts[i] : nullptr;
        if (i == GC_STORE_CARD_EXPIRY)
            GcStoreFormatExpiry(request->m_texts.at[i], text, GC_STORE_CARD_TEXT_CHARS[i]);
        else
            CopyText(request->m_texts.at[i], text, GC_STORE_CARD_TEXT_CHARS[i]);
    }
    GcRunCompletions();
}

void GcStorePurchasePhone(u32 a, u32 b, u32 c, const char16_t *phone) {
    PhoneRequest *request = new PhoneRequest;
    request->m_a = a;
    request->m_b = b;
    request->m_c = c;
    CopyText(request->m_phone, phone, arrsize(request->m_phone));
    GcRunCompletions();
}

void GcStoreQueryPaymentOption(u32 a, u32 b) {
    PaymentOptionRequest *request = new PaymentOptionRequest;
    request->m_a = a;
    request->m_b = b;
    GcRunCompletions();
}

void GcStorePriceCart(u32 itemCount, const u32 *ids, const u32 *quantities) {
    // Checked before the request joins the queue.
    ASSERT(itemCount <= GC_STORE_PRODUCTS_MAX); // "itemCount <= arrsize(trans->m_productIds)"
    CartRequest *request = new CartRequest;
    request->m_lines.Set(itemCount, ids, quantities);
    GcRunCompletions();
}

void GcStoreClose() {
    new PlainStoreRequest(GC_KIND_STORE_CLOSE, GC_AUTH_CLI_STORE_CLOSE, GC_EVENT_STORE_CLOSED, 4, false);
    GcRunCompletions();
}

void GcStoreQueryOffer() {
    // Posts 8 bytes, so that the value from GC_AUTH_SRV_STORE_OFFER reaches the event.
    new PlainStoreRequest(GC_KIND_STORE_OFFER, GC_AUTH_CLI_STORE_OFFER, GC_EVENT_STORE_OFFER, 8, false);
    GcRunCompletions();
}

u32 GcStoreOnReply(const void *msg) {
    // A return of 1 accepts the message, also when its request no longer waits, as after a
    // cancellation; 0 breaks the connection. Only the end of the product list sets GC_STATE_DONE
    // here; the other branches leave the state alone, so several replies can add to one record.
    Reader r{(const u8 *)msg};
    u32 id = r.U32();
    u32 transId = r.U32();
    switch (id) {
    case GC_AUTH_SRV_STORE_PRODUCT: {
        GcRequest *request = Waiting(transId, GC_KIND_STORE_PRODUCTS);
        if (!request)
            return 1;
        GcStoreProductList &list = static_cast<ProductsRequest *>(request)->m_record;
        if (list.itemCount >= GC_STORE_PRODUCTS_MAX) {
            // Ends the request once the tables are full, instead of writing past them; the
            // products stored so far stay in the record.
            request->m_error = GC_ERROR_TOO_MANY;
            return 1;
        }
        u32 index = list.itemCount++;
        list.m_productIds[index] = r.U32();
        // The message holds every currency of prices1, then of prices2, then of prices3. For the
        // product at index 2 the first float goes to prices1[0][2], and the next currency's to
        // prices1[1][2].
        float(*tables[])[GC_STORE_PRODUCTS_MAX] = {list.prices1, list.prices2, list.prices3};
        for (auto table : tables)
            for (u32 currency = 0; currency < NET_SHOP_CURS; ++currency)
                table[currency][index] = r.Float();
        r.Text(list.names[index], GC_STORE_PRODUCT_NAME_CHARS, 16);
        return 1;
    }
    case GC_AUTH_SRV_STORE_PRODUCTS_END: {
        GcRequest *request = Waiting(transId, GC_KIND_STORE_PRODUCTS);
        if (!request)
            return 1;
        GcStoreProductList &list = static_cast<ProductsRequest *>(request)->m_record;
        list.discount = r.U32();
        list.currency = r.U32();
        request->m_state = GC_STATE_DONE;
        return 1;
    }
    case GC_AUTH_SRV_STORE_VALUE: {
        GcRequest *request = Waiting(transId, GC_KIND_STORE_BILLING, GC_KIND_STORE_CARD);
        if (!request)
            return 1;
        u32 value = r.U32();
        if ((request->m_kind & GC_KIND_ID_MASK) == GC_KIND_STORE_BILLING)
            static_cast<BillingRequest *>(request)->m_record.value = value;
        else
            static_cast<CardRequest *>(request)->m_record.value1 = value;
        return 1;
    }
    case GC_AUTH_SRV_STORE_TOTALS: {
        GcRequest *request = Waiting(transId, GC_KIND_STORE_CARD, GC_KIND_STORE_PHONE, GC_KIND_STORE_CART);
        if (!request)
            return 1;
        GcStorePaymentRecord *record = PaymentRecordOf(request);
        record->value1 = r.U32();
        record->value3 = r.U32();
        // Read even for a cart, which does not store it, because the floats that follow would
        // otherwise be taken from the wrong place.
        u32 value2 = r.U32();
        if ((request->m_kind & GC_KIND_ID_MASK) != GC_KIND_STORE_CART)
            record->value2 = value2;
        record->float1 = r.Float();
        record->float2 = r.Float();
        // The sign is turned: 5.0 in the message is stored as -5.0.
        record->float3 = -r.Float();
        record->float4 = r.Float();
        record->float5 = r.Float();
        return 1;
    }
    case GC_AUTH_SRV_CART_LINES: {
        GcRequest *request = Waiting(transId, GC_KIND_STORE_CART);
        if (!request)
            return 1;
        // Lists of different lengths break the connection (the dispatch
        // refuses them first); the decoder bounds each at 16.
        GcStoreCartRecord &cart = static_cast<CartRequest *>(request)->m_record;
        u32 firstCount = r.U32();
        // Each list fills its whole array in the message whatever its count, so p moves by the
        // full size. The lists are copied before the counts are compared; on a mismatch lineCount
        // keeps its old value.
        memcpy(cart.firstList, r.p, sizeof(cart.firstList));
        r.p += sizeof(cart.firstList);
        u32 secondCount = r.U32();
        memcpy(cart.secondList, r.p, sizeof(cart.secondList));
        if (firstCount != secondCount || firstCount > GC_STORE_CART_LINES)
            return 0;
        cart.lineCount = firstCount;
        return 1;
    }
    case GC_AUTH_SRV_STORE_PAYMENT_OPTION: {
        GcRequest *request = Waiting(transId, GC_KIND_STORE_PAYMENT_OPTION);
        if (!request)
            return 1;
        GcStorePaymentOptionRecord &option = static_cast<PaymentOptionRequest *>(request)->m_record;
        option.value = r.U32();
        option.amount = r.Float();
        // One unit of each destination goes to the terminator, so a full field of 4 units yields 3
        // characters.
        r.Text(option.text4, 4, 4);
        r.Text(option.text20, 20, 20);
        r.Text(option.text16, 16, 16);
        return 1;
    }
    case GC_AUTH_SRV_STORE_OFFER: {
        if (GcRequest *request = Waiting(transId, GC_KIND_STORE_OFFER))
            static_cast<PlainStoreRequest *>(request)->m_record.value = r.U32();
        return 1;
    }
    default:
        return 1;
    }
}
