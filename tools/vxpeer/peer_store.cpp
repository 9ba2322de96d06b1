// The test peer's store role: the replies of the authentication server to
// the store's requests, and the decryption of the card block.
#include "tools/vxpeer/peer_store.h"

#include "base/crypt/cptapi.h"
#include "base/services/bignum.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peerstorekey.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/wdltestkey.h"

#include <cstring>
#include <mutex>

namespace {

// Guards `s_received`, which all store connections and the two functions at the end of the file
// share. It is not recursive, so code holding it must not call those functions.
std::mutex s_lock;
PeerStoreReceived s_received;

constexpr u32 BLOCK_BYTES = 256;
constexpr u32 HASH_BYTES = 20;
// Text field lengths in UTF-16 units, in message order. They add up to 680 units, or 1360 bytes,
// and a wrong entry would shift every field after it.
const u32 BILLING_CHARS[] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};
// Message 54's texts after the block: the card's tail, then the rest.
const u32 CARD_CHARS[] = {32, 64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10};

u32 U32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

// Replies are arrays of integer words, so a float travels as its bit pattern: 2.5f becomes
// 0x40200000, where a plain cast would send 2.
u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// A decoded string field of `chars` units as UTF-8 (units below 0x80 only;
// others as '?').
std::string Text(const u8 *p, u32 chars) {
    std::string out;
    for (u32 i = 0; i < chars; ++i) {
        // A field that fills all its units needs no terminating zero, as the loop also stops at
        // `chars`.
        char16_t c;
        memcpy(&c, p + 2 * i, 2);
        if (!c)
            break;
        out += (char)(c < 0x80 ? c : '?');
    }
    return out;
}

std::vector<u32> Words(const u8 *p, u32 count) {
    std::vector<u32> out(count);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count)
        memcpy(out.data(), p, 4 * count);
    return out;
}

// CryptHashBuffer's digest has the bytes of each 32-bit word in the opposite order to standard
// SHA-1. Each group of four is turned round, 0A 0B 0C 0D into 0D 0C 0B 0A, because the OAEP steps
// work on standard digests.
void StandardSha1(u8 out[HASH_BYTES], const void *data, u32 bytes) {
    CryptHashBuffer(CRYPT_ALG_SHA1, out, bytes, data);
    for (u32 i = 0; i < HASH_BYTES; i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
}

// XORs the target with SHA-1(seed + counter), the counter being four big-endian bytes from 0. XOR
// undoes itself, so the same call masks and unmasks. A 235-byte target takes 12 digests, with 15
// bytes used of the last.
void Mgf1Xor(u8 *target, u32 bytes, const u8 *seed, u32 seedBytes) {
    std::vector<u8> block(seed, seed + seedBytes);
    block.resize(seedBytes + 4);
    for (u32 counter = 0, done = 0; done < bytes; ++counter) {
        block[seedBytes] = (u8)(counter >> 24);
        block[seedBytes + 1] = (u8)(counter >> 16);
        block[seedBytes + 2] = (u8)(counter >> 8);
        block[seedBytes + 3] = (u8)counter;
        u8 digest[HASH_BYTES];
        StandardSha1(digest, block.data(), (u32)block.size());
        for (u32 i = 0; i < HASH_BYTES && done < bytes; ++i)
            target[done++] ^= digest[i];
    }
}

// RSA with the private exponent, then the OAEP decoding (SHA-1, MGF1 with
// SHA-1, empty label). False when the block is not a valid encoding.
bool DecryptBlock(const u8 block[BLOCK_BYTES], std::string *message) {
    // The block arrives with its most significant byte first, while CBignum takes the least
    // significant first, so it is turned round here and turned back after the exponentiation.
    u8 reversed[BLOCK_BYTES];
    for (u32 i = 0; i < BLOCK_BYTES; ++i)
        reversed[i] = block[BLOCK_BYTES - 1 - i];
    CBignum c(BLOCK_BYTES, reversed), d(BLOCK_BYTES, PEER_STORE_TEST_PRIVATE_EXPONENT),
        n(BLOCK_BYTES, WDL_TEST_MODULUS), m;
    // An RSA input must be below the modulus; a larger one is no valid ciphertext.
    if (c.Compare(n) >= 0)
        return false;
    m.ModExp(c, d, n);
    u32 bytes = 0;
    const u8 *le = (const u8 *)m.GetData(&bytes);
    // GetData may give fewer than 256 bytes when the number has leading zeros. Filling a zeroed
    // buffer from its end keeps those zeros, so the fields below stay at their offsets.
    u8 em[BLOCK_BYTES] = {};
    for (u32 i = 0; i < bytes && i < BLOCK_BYTES; ++i)
        em[BLOCK_BYTES - 1 - i] = le[i];
    if (em[0] != 0)
        return false;
    // 256 - 20 - 1 = 235 bytes: the encoding is one zero byte, the 20-byte seed and this data
    // block.
    constexpr u32 DB_BYTES = BLOCK_BYTES - HASH_BYTES - 1;
    u8 *seed = em + 1, *db = em + 1 + HASH_BYTES;
    // The order matters: the seed was masked with the already masked data block, so it has to be
    // recovered first and can then unmask the data block.
    Mgf1Xor(seed, HASH_BYTES, db, DB_BYTES);
    Mgf1Xor(db, DB_BYTES, seed, HASH_BYTES);
    u8 labelHash[HASH_BYTES];
    StandardSha1(labelHash, "", 0);
    if (memcmp(db, labelHash, HASH_BYTES))
        return false;
    // After the label hash come any number of zero bytes, then 0x01, then the message. With no
    // padding the separator is at 20 and the message has its longest size, 235 - 20 - 1 = 214
    // bytes.
    u32 i = HASH_BYTES;
    while (i < DB_BYTES && db[i] == 0)
        ++i;
    if (i == DB_BYTES || db[i] != 0x01)
        return false;
    message->assign((const char *)db + i + 1, DB_BYTES - i - 1);
    memset(em, 0, sizeof(em));
    return true;
}

// `trans` repeats the number from the client's request, so the client can match the answer. Error
// 0 reports success.
void Result(PeerConn *conn, u32 trans, u32 error) {
    const unsigned_ptr words[] = {GC_AUTH_SRV_RESULT, trans, error};
    PeerSendServer(conn, words, 3);
}

// Returns null for an unknown id. The pointer is into the scenario's product vector and holds only
// while that vector is unchanged.
const PeerStoreProduct *FindProduct(const PeerStoreScenario &store, u32 id) {
    for (const PeerStoreProduct &product : store.products)
        if (product.id == id)
            return &product;
    return nullptr;
}

// The priced lines of a cart (unknown products left out, at most 16) and
// its totals reply {txn, order number, currency, items, sum, tax, discount,
// total, 0}: values 1, 3 and 2 of the client's record.
struct Pricing {
    // Parallel lists: entry i of both belongs to the same priced line.
    std::vector<u32> ids, quantities;
    float sum = 0;
    u32 items = 0;
};

// `quantities` must have an entry for each id. A repeated id is not merged but makes a line of its
// own.
Pricing Price(const PeerStoreScenario &store, const std::vector<u32> &ids, const std::vector<u32> &quantities) {
    Pricing pricing;
    for (size_t i = 0; i < ids.size(); ++i) {
        const PeerStoreProduct *product = FindProduct(store, ids[i]);
        if (!product || pricing.ids.size() == 16)
            continue;
        pricing.ids.push_back(ids[i]);
        pricing.quantities.push_back(quantities[i]);
        // Prices come from the first table. The currency wraps to one of its four columns, as the
        // scenario may name any number. With generated products, id 1001 in currency 1 costs 3, so
        // a quantity of 2 adds 6.
        pricing.sum += product->prices[0][store.currency % 4] * (float)quantities[i];
        // Counts pieces, not lines: quantities 2 and 3 make 5 items.
        pricing.items += quantities[i];
    }
    return pricing;
}

void Totals(PeerConn *conn, u32 trans, const PeerStoreScenario &store, const Pricing &pricing, u32 order) {
    // Tax and discount are both taken from the bare sum, not from each other's result. A sum of
    // 100 with 8 percent tax and 10 percent discount gives 100 + 8 - 10 = 98.
    float tax = pricing.sum * (float)store.taxPercent / 100.0f;
    float discount = pricing.sum * (float)store.discountPercent / 100.0f;
    float total = pricing.sum + tax - discount;
    const unsigned_ptr words[] = {GC_AUTH_SRV_STORE_TOTALS, trans, order, store.currency, pricing.items,
                                  Bits(pricing.sum), Bits(tax), Bits(discount), Bits(total), 0};
    PeerSendServer(conn, words, arrsize(words));
}

} // namespace

// A new message that carries billing, phone or card texts has to be added here, since ids not
// listed return false.
bool PeerStoreHidesTexts(u32 id) {
    switch (id) {
    case GC_AUTH_CLI_STORE_BILLING:
    case GC_AUTH_CLI_STORE_PURCHASE_PHONE:
    case GC_AUTH_CLI_STORE_PURCHASE_CARD:
    case 40: // the billing forms the client registers but never sends
    case 44:
        return true;
    default:
        return false;
    }
}

// Handles one store request in a fixed order: record what arrived, let a scenario error replace
// the answer, send the replies of that request, then close with a result. False means the id is
// not a store message and nothing was recorded or sent.
bool PeerStoreOnMessage(PeerConn *conn, u32 id, const u8 *msg) {
    PeerScenario &scenario = PeerScenarioOf(conn);
    const PeerStoreScenario &store = scenario.store;
    switch (id) {
    case GC_AUTH_CLI_STORE_OPEN:
    case GC_AUTH_CLI_STORE_BILLING:
    case GC_AUTH_CLI_STORE_PRODUCTS:
    case GC_AUTH_CLI_STORE_PRICE_CART:
    case GC_AUTH_CLI_STORE_CLOSE:
    case GC_AUTH_CLI_STORE_PRODUCTS_ALT:
    case GC_AUTH_CLI_STORE_PURCHASE_PHONE:
    case GC_AUTH_CLI_STORE_PAYMENT_OPTION:
    case GC_AUTH_CLI_STORE_OFFER:
    case GC_AUTH_CLI_STORE_PURCHASE_CARD:
        break;
    default:
        return false;
    }
    // The transaction number follows the message's first four bytes, and the request's own fields
    // start at offset 8.
    u32 trans = U32(msg + 4);
    const u8 *fields = msg + 8;

    // What the client sent, kept before any answer.
    if (id == GC_AUTH_CLI_STORE_BILLING) {
        std::lock_guard<std::mutex> guard(s_lock);
        ++s_received.billings;
        s_received.billingValues = Words(fields, 5);
        s_received.billingTexts.clear();
        // The texts follow five 32-bit words, hence 20 bytes in.
        const u8 *p = fields + 20;
        for (u32 chars : BILLING_CHARS) {
            s_received.billingTexts.push_back(Text(p, chars));
            p += 2 * chars;
        }
    } else if (id == GC_AUTH_CLI_STORE_PURCHASE_PHONE) {
        std::lock_guard<std::mutex> guard(s_lock);
        // Skips three words: product, quantity and the number added to the order.
        s_received.phone = Text(fields + 12, 18);
    } else if (id == GC_AUTH_CLI_STORE_PRICE_CART) {
        std::lock_guard<std::mutex> guard(s_lock);
        // Each list is a count followed by a 512-byte slot for up to 128 words, which takes its
        // full size however few are used. So the ids start at 4, the second count is at 516 and
        // the quantities start at 520.
        s_received.cartIds = Words(fields + 4, U32(fields));
        s_received.cartQuantities = Words(fields + 4 + 512 + 4, U32(fields + 4 + 512));
    }
    bool blockGood = true;
    if (id == GC_AUTH_CLI_STORE_PURCHASE_CARD) {
        std::string block;
        // Decrypted before the lock is taken, so the slow RSA step does not hold up other users of
        // the record.
        blockGood = DecryptBlock(fields + 20, &block);
        std::lock_guard<std::mutex> guard(s_lock);
        // A purchase with a bad block is counted too, and its block is recorded as empty.
        ++s_received.cardPurchases;
        s_received.cardValues = Words(fields, 5);
        s_received.cardBlock = blockGood ? block : "";
        s_received.cardTexts.clear();
        const u8 *p = fields + 20 + BLOCK_BYTES;
        for (u32 chars : CARD_CHARS) {
            s_received.cardTexts.push_back(Text(p, chars));
            p += 2 * chars;
        }
        // By now `p` is past the 20 bytes of words, the 256-byte block and 828 bytes of texts, at
        // offset 1104 of the fields, where the cart begins in the same layout as a priced cart.
        s_received.cardIds = Words(p + 4, U32(p));
        s_received.cardQuantities = Words(p + 4 + 512 + 4, U32(p + 4 + 512));
    }

    // Looked up after recording, so a request the scenario fails can still be inspected. The error
    // replaces all replies, including the bad-block answer, and an entry of 0 sends a bare success
    // with no data.
    auto error = store.errors.find(id);
    if (error != store.errors.end()) {
        Result(conn, trans, error->second);
        return true;
    }

    switch (id) {
    case GC_AUTH_CLI_STORE_PRODUCTS:
    case GC_AUTH_CLI_STORE_PRODUCTS_ALT: {
        for (const PeerStoreProduct &product : store.products) {
            std::u16string name(product.name.begin(), product.name.end());
            // Longer names are cut to 15 units.
            name.resize(name.size() < 15 ? name.size() : 15);
            // The name pointer refers to this turn's local string, so the message has to be sent
            // before the turn ends.
            const unsigned_ptr words[] = {GC_AUTH_SRV_STORE_PRODUCT, trans, product.id,
                                          (unsigned_ptr)product.prices[0], (unsigned_ptr)product.prices[1],
                                          (unsigned_ptr)product.prices[2], (unsigned_ptr)name.c_str()};
            PeerSendServer(conn, words, arrsize(words));
        }
        const unsigned_ptr end[] = {GC_AUTH_SRV_STORE_PRODUCTS_END, trans, store.discount, store.currency};
        PeerSendServer(conn, end, arrsize(end));
        // The end message closes the list, even an empty one, and no result message follows it.
        return true;
    }
    case GC_AUTH_CLI_STORE_PRICE_CART: {
        Pricing pricing = Price(store, Words(fields + 4, U32(fields)), Words(fields + 4 + 512 + 4, U32(fields + 4 + 512)));
        // Order number 0, because pricing a cart places no order.
        Totals(conn, trans, store, pricing, 0);
        // Lists only the lines that were priced, so the client can see which products were left
        // out.
        const unsigned_ptr lines[] = {GC_AUTH_SRV_CART_LINES,           trans,
                                      pricing.ids.size(),              (unsigned_ptr)pricing.ids.data(),
                                      pricing.quantities.size(),       (unsigned_ptr)pricing.quantities.data()};
        PeerSendServer(conn, lines, arrsize(lines));
        break;
    }
    case GC_AUTH_CLI_STORE_PURCHASE_CARD: {
        if (!blockGood) {
            Result(conn, trans, PEER_STORE_ERROR_BAD_BLOCK);
            return true;
        }
        // Takes a copy under the lock; the guard used for recording has been released by now.
        PeerStoreReceived received = PeerStoreGetReceived();
        // Numbers follow the shared purchase count: the first purchase gets 5001, and a good one
        // after a bad block gets 5002.
        u32 order = 5000 + received.cardPurchases;
        const unsigned_ptr value[] = {GC_AUTH_SRV_STORE_VALUE, trans, order};
        PeerSendServer(conn, value, arrsize(value));
        Totals(conn, trans, store, Price(store, received.cardIds, received.cardQuantities), order);
        break;
    }
    case GC_AUTH_CLI_STORE_PURCHASE_PHONE: {
        // The phone purchase prices one product: a, in quantity b.
        Pricing pricing = Price(store, {U32(fields)}, {U32(fields + 4)});
        // The order number comes from the request's third word: 3 gives 7003.
        Totals(conn, trans, store, pricing, 7000 + U32(fields + 8));
        break;
    }
    case GC_AUTH_CLI_STORE_BILLING: {
        const unsigned_ptr value[] = {GC_AUTH_SRV_STORE_VALUE, trans, 7};
        PeerSendServer(conn, value, arrsize(value));
        break;
    }
    case GC_AUTH_CLI_STORE_PAYMENT_OPTION: {
        std::u16string kind = u"CRD", label = u"Payment card", period = u"monthly";
        // The second value is the sum of the request's first two words, so 3 and 4 come back as 7.
        const unsigned_ptr words[] = {GC_AUTH_SRV_STORE_PAYMENT_OPTION, trans, U32(fields) + U32(fields + 4),
                                      Bits(2.5f), (unsigned_ptr)kind.c_str(), (unsigned_ptr)label.c_str(),
                                      (unsigned_ptr)period.c_str()};
        PeerSendServer(conn, words, arrsize(words));
        break;
    }
    case GC_AUTH_CLI_STORE_OFFER: {
        const unsigned_ptr words[] = {GC_AUTH_SRV_STORE_OFFER, trans, store.offerValue};
        PeerSendServer(conn, words, arrsize(words));
        break;
    }
    default: // open and close
        break;
    }
    // The shared ending: each request that left the switch with `break` gets its success result
    // after its own replies.
    Result(conn, trans, 0);
    return true;
}

int PeerStoreSetting(const std::string &key, std::istream &words, PeerScenario *scenario) {
    PeerStoreScenario &store = scenario->store;
    u32 value = 0, second = 0;
    if (key == "store-error") {
        // Takes a message id and an error code. A later line for the same id replaces the earlier
        // one.
        if (!(words >> value >> second))
            return -1;
        store.errors[value] = second;
    } else if (key == "store-products") {
        if (!(words >> value) || value > 1000)
            return -1;
        // Replaces the present products rather than adding to them, so a count of 0 leaves an
        // empty store.
        store.products.clear();
        for (u32 i = 0; i < value; ++i) {
            PeerStoreProduct product;
            product.id = 1000 + i;
            // Makes prices that tell product, table and currency apart: the third product (id
            // 1002) in table 1 and currency 2 costs 3 + 0.25 + 2 = 5.25.
            for (u32 table = 0; table < 3; ++table)
                for (u32 currency = 0; currency < 4; ++currency)
                    product.prices[table][currency] = (float)(i + 1) + (float)table * 0.25f + (float)currency;
            product.name = "Product " + std::to_string(i + 1);
            store.products.push_back(product);
        }
    } else if (key == "offer") {
        if (!(words >> value))
            return -1;
        store.offerValue = value;
    } else if (key == "store-discount" || key == "store-currency" || key == "store-tax" ||
               key == "store-discount-percent") {
        if (!(words >> value))
            return -1;
        // These values are stored without a range check. Tax and discount percent are whole
        // numbers, and `store-discount` is a separate value sent with the end of the product list.
        if (key == "store-discount")
            store.discount = value;
        else if (key == "store-currency")
            store.currency = value;
        else if (key == "store-tax")
            store.taxPercent = value;
        else
            store.discountPercent = value;
    } else {
        return 0;
    }
    return 1;
}

// Returns a copy made under the lock, so the caller's record does not change when further requests
// arrive.
PeerStoreReceived PeerStoreGetReceived() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_received;
}

// Resets the purchase count as well, so order numbers for card purchases begin at 5001 again.
void PeerStoreClearReceived() {
    std::lock_guard<std::mutex> guard(s_lock);
    s_received = PeerStoreReceived();
}
