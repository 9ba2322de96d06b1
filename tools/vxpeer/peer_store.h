// The test peer's store role, on the authentication connection: a catalogue
// with three price tables, cart pricing, payment options, billing details,
// card and phone purchases, and a result code per request. The card block of
// a card purchase is decrypted with the private half of the store's test key.
//
// Billing texts never reach the transcript: their message lines show each
// text's length only. What the client sent is kept for the tests instead.
#pragma once

#include "base/rtl/types.h"

#include <istream>
#include <map>
#include <string>
#include <vector>

struct PeerConn;
struct PeerScenario;

struct PeerStoreProduct {
    u32 id = 0;
    float prices[3][4] = {}; // three tables, four currencies
    std::string name;        // at most 15 characters
};

struct PeerStoreScenario {
    // The catalogue; `store-products N` replaces it with N made-up products.
    std::vector<PeerStoreProduct> products = {
        {101, {{4.99f, 3.99f, 499.0f, 5.49f}, {4.49f, 3.59f, 449.0f, 4.99f}, {0, 0, 0, 0}}, "Pack One"},
        {102, {{9.99f, 7.99f, 999.0f, 10.99f}, {8.99f, 7.19f, 899.0f, 9.89f}, {1, 1, 1, 1}}, "Pack Two"},
        {205, {{19.99f, 15.99f, 1999.0f, 21.99f}, {17.99f, 14.39f, 1799.0f, 19.79f}, {2, 2, 2, 2}}, "Bundle"},
    };
    u32 discount = 1;        // discount level of the list
    u32 currency = 0;        // currency the cart is priced in
    u32 taxPercent = 10;     // of the cart's sum
    u32 discountPercent = 0; // taken off the cart's sum
    // Result codes per client message id (29 open, 31 billing, 39/48
    // products, 43 cart, 45 close, 51 phone, 52 payment option, 53 offer,
    // 54 card); a request with a code gets only its result reply.
    std::map<u32, u32> errors;
    // The value of the offer reply (`offer VALUE`): the purchase offer's flags.
    u32 offerValue = 42;
};

// Result of a card purchase whose block does not decrypt.
constexpr u32 PEER_STORE_ERROR_BAD_BLOCK = 41;

// What the client sent in its last store requests.
struct PeerStoreReceived {
    u32 cardPurchases = 0;
    std::string cardBlock;            // the decrypted block, or "" when it did not decrypt
    std::vector<std::string> cardTexts; // the texts in clear, in message order
    std::vector<u32> cardValues;
    std::vector<u32> cardIds, cardQuantities;
    u32 billings = 0;
    std::vector<std::string> billingTexts;
    std::vector<u32> billingValues;
    std::string phone;
    std::vector<u32> cartIds, cartQuantities;
};

// The store role's answer to a client message; false when it is not one of
// its messages.
bool PeerStoreOnMessage(PeerConn *conn, u32 id, const u8 *msg);
// Whether the texts of client message `id` are billing details that the
// transcript must not show.
bool PeerStoreHidesTexts(u32 id);
// Scenario lines of the store role (1 good, -1 bad value, 0 not the role's):
//   store-products N | store-discount LEVEL | store-currency N
//   store-tax PERCENT | store-discount-percent PERCENT
//   store-error MESSAGE-ID CODE (repeatable)
//   offer VALUE (the offer reply's value)
int PeerStoreSetting(const std::string &key, std::istream &words, PeerScenario *scenario);

// The peer process's record of store requests (one connection is served at
// a time); the tests clear it first.
PeerStoreReceived PeerStoreGetReceived();
void PeerStoreClearReceived();
