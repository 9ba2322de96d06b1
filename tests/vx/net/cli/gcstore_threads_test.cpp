// The store's requests against the loopback test peer, through real
// sockets: the product list, cart pricing, payment options, billing, card
// and phone purchases with the card block decrypted by the peer, the error
// codes of each request, and billing texts kept out of the transcript.
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "engine/event/event.h"
#include "platform/control/platform_control.h"
#include "platform/control/portal_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/vxpeer/peer.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/gcstore.h"
#include "vx/net/cli/portal.h"
#include "vx/net/cli/wdltestkey.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace gcstore_threads_test {

namespace {

// Real milliseconds, measured on the steady clock in RunUntil and not on the manual clock, so a
// reply that is lost ends in a failed expectation instead of a hang.
constexpr u32 WAIT_MS = 60000;

// A copy of one network event. The payload is copied out so that a test can still read it after
// the handler has returned.
struct NetEvent {
    u32 kind;
    std::vector<u8> payload;
};

// Kept in arrival order, which Request relies on when it searches from the back. SetUp empties it,
// so Count covers the current test alone.
std::vector<NetEvent> s_events;
// Closures that the test body queues and OnTick runs, which is how a store call gets made from
// inside the client's event context.
std::vector<std::function<void()>> s_work;
// Start takes its port from here, so Connect must fill it in before it creates the context.
u32 s_port;

// The payload bytes lie directly behind the EventNet header, and net->bytes counts them without
// the header.
void ObserveNet(const EventHdr *, const void *data) {
    const EventNet *net = static_cast<const EventNet *>(data);
    const u8 *payload = (const u8 *)(net + 1);
    s_events.push_back({net->kind, std::vector<u8>(payload, payload + net->bytes)});
}

void OnTick(const EventHdr *, const void *) {
    std::vector<std::function<void()>> work;
    // The queue is emptied before anything runs. A closure that queues more work then adds to
    // s_work and not to the vector being walked, and its work waits for the next tick.
    work.swap(s_work);
    for (auto &f : work)
        f();
}

void OnQuit(const EventHdr *, const void *) {
    NetClientShutdown();
}

// Runs as the context's start function. The handlers go in before NetClientInit, so events raised
// from the connection's first steps on are recorded.
void Start(const EventHdr *, const void *) {
    EventSetHandler(EVENT_NET, ObserveNet, 100);
    EventSetHandler(EVENT_TICK, OnTick, 50);
    EventSetHandler(EVENT_QUIT, OnQuit, 0);
    GcAuthSetSendNames(false);
    NetClientInit(s_port);
}

// Stops at the first zero or after `chars` characters, so a field filled to its end without a
// terminator is not read past. The cast suits ASCII text only.
std::string Narrow(const char16_t *text, u32 chars) {
    std::string out;
    for (u32 i = 0; i < chars && text[i]; ++i)
        out += (char)text[i];
    return out;
}

class GcStorePeerTest : public testing::Test {
protected:
    void SetUp() override {
        // From here time moves only when Pass advances it; TearDown hands the clock back with
        // PlatformClockLive.
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        u32 error = 0;
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        s_events.clear();
        s_work.clear();
        // Process-wide state, as are the default archive, the credential key and the auth server:
        // what a test changes here, TearDown must put back.
        PortalControlSetRegistered(false);
        PeerStoreClearReceived();
        GcRequestSetCounter(0);
        // The peer can open the card block only if it was encrypted with the test key, so this has
        // to be set before a purchase.
        WdlSetCredentialKey(WDL_TEST_MODULUS, WDL_TEST_EXPONENT);
    }
    // Quitting takes effect as contexts run, so up to 20 passes of 16 ms, 320 ms of manual time,
    // are given for the count to reach zero. The archive is released only after that, since a
    // context that is still running may use it.
    void TearDown() override {
        EventQuitAll();
        for (int i = 0; i < 20 && EventContextGetCount(); ++i)
            Pass(16);
        EXPECT_EQ(EventContextGetCount(), 0u);
        WdlSetCredentialKey(nullptr, nullptr);
        PortalControlSetRegistered(true);
        NetClientSetAuthServer(nullptr);
        // The default is cleared before the close, so it does not go on naming a closed archive.
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        PlatformClockLive();
    }

    // Starts the peer on port 0 and reads back the port it really got, so no fixed port is needed.
    // It returns once a session event has arrived, and the tests send their store requests on that
    // session.
    void Connect(VxPeer *peer) {
        ASSERT_TRUE(peer->Start(0));
        s_port = peer->Port();
        std::string port = std::to_string(peer->Port());
        // Each digit is widened by itself from char to char16_t, which is enough for a decimal
        // number.
        std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
        NetClientSetAuthServer(address.c_str());
        EventContextCreate(Start, 0, nullptr, nullptr);
        ASSERT_TRUE(RunUntil([] { return Count(GC_EVENT_SESSION) > 0; }));
    }

    static void Pass(u32 ms) {
        PlatformClockAdvance(ms);
        EventRunContexts(TimeGetSystemMs(), 1);
    }
    // Each round advances the manual clock by 16 ms but sleeps at least 1 ms of real time, which
    // the peer needs to answer through its sockets. Client timeouts can therefore pass up to about
    // 16 times faster than real time.
    template <class F>
    static bool RunUntil(F done) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            Pass(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static u32 Count(u32 kind) {
        return (u32)std::count_if(s_events.begin(), s_events.end(), [&](const NetEvent &e) { return e.kind == kind; });
    }
    // Runs f in the client context and waits for one more event of `kind`;
    // its payload as R.
    template <class R>
    static R Request(u32 kind, std::function<void()> f) {
        // Taken before the work is queued. Events of the same kind from earlier requests, such as
        // a second GC_EVENT_STORE_DONE, then cannot end the wait.
        u32 before = Count(kind);
        s_work.push_back(f);
        // Zeroed so that a request that times out with no event of its kind returns zeros and the
        // caller's expectations still have defined values to compare.
        R record = {};
        EXPECT_TRUE(RunUntil([&] { return Count(kind) > before; })) << "event " << kind;
        // Searched from the newest event back, so the answer to this request is found before those
        // of earlier ones.
        for (auto it = s_events.rbegin(); it != s_events.rend(); ++it)
            if (it->kind == kind) {
                EXPECT_EQ(it->payload.size(), sizeof(R)) << "event " << kind;
                // The size check above does not stop the test, so the copy is held to the smaller
                // of the two sizes and neither buffer is overrun.
                memcpy(&record, it->payload.data(), std::min(sizeof(R), it->payload.size()));
                break;
            }
        return record;
    }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
};

// The layout of events that carry an error and one number, eight bytes in all. GC_EVENT_STORE_DONE
// has this form after GcStoreSetBilling, but a single u32 after GcStoreOpen, so the type given to
// Request depends on the call and not on the event kind alone.
struct ValueRecord {
    u32 error;
    u32 value;
};

TEST_F(GcStorePeerTest, CatalogueCartOptionsAndOfferMakeTheirRoundTrips) {
    PeerScenario scenario;
    scenario.store.discount = 2;
    scenario.store.currency = 1;
    scenario.store.discountPercent = 25;
    VxPeer peer(scenario);
    Connect(&peer);

    EXPECT_EQ(Request<u32>(GC_EVENT_STORE_DONE, [] { GcStoreOpen(5); }), 0u);
    EXPECT_TRUE(peer.WaitFor("C>S 29 1 5", 1, 0));

    GcStoreProductList list = Request<GcStoreProductList>(GC_EVENT_STORE_PRODUCTS, [] { GcStoreGetProducts(); });
    EXPECT_EQ(list.error, 0u);
    EXPECT_EQ(list.itemCount, 3u);
    EXPECT_EQ(list.discount, 2u);
    EXPECT_EQ(list.currency, 1u);
    EXPECT_EQ(list.m_productIds[0], 101u);
    EXPECT_EQ(list.m_productIds[2], 205u);
    // [currency][product] in each of the three tables.
    EXPECT_FLOAT_EQ(list.prices1[1][1], 7.99f);
    EXPECT_FLOAT_EQ(list.prices2[3][2], 19.79f);
    EXPECT_FLOAT_EQ(list.prices3[0][1], 1.0f);
    EXPECT_EQ(Narrow(list.names[2], 16), "Bundle");
    // Slots from itemCount on stay zero: three products fill 0 to 2.
    EXPECT_EQ(list.m_productIds[3], 0u);

    // The second form sends message 48 and fills the same record.
    list = Request<GcStoreProductList>(GC_EVENT_STORE_PRODUCTS, [] { GcStoreGetProductsAlt(); });
    EXPECT_TRUE(peer.WaitFor("C>S 48", 1, 0));
    EXPECT_EQ(list.itemCount, 3u);

    // Two known products and one the catalogue lacks, priced in currency 1:
    // 2 x 3.99 + 1 x 7.99 = 15.97, tax 10 %, 25 % off (negated), value 2
    // (the item count) kept out of the cart record.
    GcStoreCartRecord cart = Request<GcStoreCartRecord>(GC_EVENT_STORE_CART, [] {
        const u32 ids[] = {101, 102, 999};
        const u32 quantities[] = {2, 1, 5};
        GcStorePriceCart(3, ids, quantities);
    });
    EXPECT_EQ(cart.totals.error, 0u);
    EXPECT_EQ(cart.totals.value1, 0u);
    EXPECT_EQ(cart.totals.value3, 1u);
    EXPECT_EQ(cart.totals.value2, 0u);
    EXPECT_FLOAT_EQ(cart.totals.float1, 15.97f);
    EXPECT_FLOAT_EQ(cart.totals.float2, 1.597f);
    EXPECT_FLOAT_EQ(cart.totals.float3, -15.97f * 0.25f);
    // Tax is taken on the sum before the discount: 15.97 + 1.597 - 3.9925 = 13.5745.
    EXPECT_FLOAT_EQ(cart.totals.float4, 15.97f + 1.597f - 15.97f * 0.25f);
    // Product 999 has no line in the reply, although the client did send it, as the peer's cartIds
    // show below.
    EXPECT_EQ(cart.lineCount, 2u);
    EXPECT_EQ(cart.firstList[0], 101u);
    EXPECT_EQ(cart.firstList[1], 102u);
    EXPECT_EQ(cart.secondList[0], 2u); // the reply's second list first
    EXPECT_EQ(cart.secondList[1], 1u);
    EXPECT_EQ(PeerStoreGetReceived().cartIds, (std::vector<u32>{101, 102, 999}));

    // An empty cart sends two empty lists.
    cart = Request<GcStoreCartRecord>(GC_EVENT_STORE_CART, [] { GcStorePriceCart(0, nullptr, nullptr); });
    // With a count of zero, null lists are accepted.
    EXPECT_EQ(cart.lineCount, 0u);
    EXPECT_TRUE(PeerStoreGetReceived().cartIds.empty());
    EXPECT_TRUE(PeerStoreGetReceived().cartQuantities.empty());

    GcStorePaymentOptionRecord option =
        Request<GcStorePaymentOptionRecord>(GC_EVENT_STORE_PAYMENT_OPTION, [] { GcStoreQueryPaymentOption(3, 4); });
    EXPECT_EQ(option.error, 0u);
    EXPECT_EQ(option.value, 7u);
    EXPECT_FLOAT_EQ(option.amount, 2.5f);
    EXPECT_EQ(Narrow(option.text4, 4), "CRD");
    EXPECT_EQ(Narrow(option.text20, 20), "Payment card");
    EXPECT_EQ(Narrow(option.text16, 16), "monthly");

    ValueRecord offer = Request<ValueRecord>(GC_EVENT_STORE_OFFER, [] { GcStoreQueryOffer(); });
    EXPECT_EQ(offer.error, 0u);
    EXPECT_EQ(offer.value, 42u);

    EXPECT_EQ(Request<u32>(GC_EVENT_STORE_CLOSED, [] { GcStoreClose(); }), 0u);
    EXPECT_TRUE(peer.WaitFor("C>S 45", 1, 0));
}

// Follows the card number, security code and expiry along their separate ways: number and code
// whole in the encrypted block, and only the number's tail and the padded expiry among the plain
// texts. Later parts cover phone, billing, the transcript and a missing key.
TEST_F(GcStorePeerTest, PaymentsReachThePeerWithTheCardOnlyInTheBlock) {
    VxPeer peer{PeerScenario()};
    Connect(&peer);

    struct Row {
        std::u16string card, security, expiry;
        std::string block, tail, sentExpiry;
    };
    // The block keeps the number as typed, separators included, while the tail skips them:
    // "4111-1111 1111-1234" gives "1234". Letters are not skipped, so "card" is its own tail, and
    // a number shorter than four characters goes out whole.
    const Row rows[] = {
        {u"card", u"code", u"1/27", "card:code", "card", "01/27"},
        {u"4111-1111 1111-1234", u"987", u"12/27", "4111-1111 1111-1234:987", "1234", "12/27"},
        {u"12", u"zq", u"9/2031", "12:zq", "12", "09/2031"},
    };
    u32 purchases = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.block);
        GcStorePaymentRecord record = Request<GcStorePaymentRecord>(GC_EVENT_STORE_PURCHASE, [&] {
            // The order is the one GcStorePurchaseCard expects: the card number sits at index 5,
            // the expiry at 7 and the security code at 13.
            const char16_t *texts[GC_STORE_CARD_TEXTS] = {u"Ann", u"Example", u"1 Main Street", u"AB", u"CD",
                                                          row.card.c_str(), u"12345", row.expiry.c_str(),
                                                          u"Townsville", u"Region", u"ann@example.com", u"Other",
                                                          u"5550100", row.security.c_str()};
            const u32 values[5] = {1, 2, 3, 4, 5};
            const u32 ids[] = {102};
            const u32 quantities[] = {3};
            GcStorePurchaseCard(1, ids, quantities, values, texts);
        });
        ++purchases;
        PeerStoreReceived received = PeerStoreGetReceived();
        ASSERT_EQ(received.cardPurchases, purchases);
        EXPECT_EQ(received.cardBlock, row.block);
        // Fourteen texts go in and thirteen come out. The tail moves to the front, so "Ann" shifts
        // from 0 to 1, the texts from index 6 on keep their places, and the security code is left
        // out.
        ASSERT_EQ(received.cardTexts.size(), 13u);
        EXPECT_EQ(received.cardTexts[0], row.tail);
        EXPECT_EQ(received.cardTexts[1], "Ann");
        EXPECT_EQ(received.cardTexts[6], "12345");
        EXPECT_EQ(received.cardTexts[7], row.sentExpiry);
        EXPECT_EQ(received.cardTexts[12], "5550100");
        std::string security(row.security.begin(), row.security.end());
        // The search is for a substring, so a row's security code must not occur in another text.
        // A code of "1", for example, would be found in "1 Main Street".
        for (const std::string &text : received.cardTexts)
            EXPECT_EQ(text.find(security), std::string::npos) << text;
        EXPECT_EQ(received.cardValues, (std::vector<u32>{1, 2, 3, 4, 5}));
        EXPECT_EQ(received.cardIds, (std::vector<u32>{102}));
        EXPECT_EQ(received.cardQuantities, (std::vector<u32>{3}));
        // Replies 28 and 30: the order number, currency 0, three items.
        EXPECT_EQ(record.error, 0u);
        EXPECT_EQ(record.value1, 5000u + purchases);
        EXPECT_EQ(record.value3, 0u);
        EXPECT_EQ(record.value2, 3u);
        // Three of product 102 at 9.99 in currency 0.
        EXPECT_FLOAT_EQ(record.float1, 29.97f);
    }

    GcStorePaymentRecord phone = Request<GcStorePaymentRecord>(GC_EVENT_STORE_PHONE, [] {
        GcStorePurchasePhone(101, 2, 9, u"555-0100");
    });
    EXPECT_EQ(phone.error, 0u);
    EXPECT_EQ(phone.value1, 7009u);
    EXPECT_EQ(phone.value2, 2u);
    // Two of product 101 at 4.99.
    EXPECT_FLOAT_EQ(phone.float1, 9.98f);
    EXPECT_EQ(PeerStoreGetReceived().phone, "555-0100");

    // Billing: each text bounded by its field; the event carries reply 28's value.
    ValueRecord billing = Request<ValueRecord>(GC_EVENT_STORE_DONE, [] {
        const u32 values[5] = {9, 8, 7, 6, 5};
        const char16_t *texts[GC_STORE_BILLING_TEXTS] = {u"ann@example.com", u"Ann", u"1 Main Street", u"Flat 2",
                                                         u"Townsville", u"Region", u"Country", u"Ann Example",
                                                         u"Company", u"ABCDEFG", u"Other", nullptr, u"Z", u"AB1 2CD",
                                                         u"5550100", u"note"};
        GcStoreSetBilling(values, texts);
    });
    EXPECT_EQ(billing.error, 0u);
    EXPECT_EQ(billing.value, 7u);
    PeerStoreReceived received = PeerStoreGetReceived();
    ASSERT_EQ(received.billingTexts.size(), 16u);
    EXPECT_EQ(received.billingTexts[2], "1 Main Street");
    EXPECT_EQ(received.billingTexts[9], "ABC"); // a field of 4 holds 3 characters
    // The null text at index 11 is sent as an empty one, so the texts after it keep their
    // positions.
    EXPECT_EQ(received.billingTexts[11], "");
    EXPECT_EQ(received.billingTexts[15], "note");
    EXPECT_EQ(received.billingValues, (std::vector<u32>{9, 8, 7, 6, 5}));

    // The transcript shows the billing messages' texts by length only.
    const char *secrets[] = {"Main Street", "Townsville", "card", "01/27", "555-0100", "ann@example.com"};
    u32 billingLines = 0;
    for (const std::string &line : peer.Transcript()) {
        // A rfind from position 0 tests for a prefix, and the space after the number keeps 54 from
        // matching a longer message number.
        if (line.rfind("C>S 54 ", 0) == 0 || line.rfind("C>S 31 ", 0) == 0 || line.rfind("C>S 51 ", 0) == 0) {
            ++billingLines;
            EXPECT_NE(line.find("chars>"), std::string::npos) << line;
        }
        // Looked for in every line of the transcript, not just in the three message kinds counted
        // above.
        for (const char *secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // Three card purchases (message 54), one by phone (51) and one billing update (31). A new row
    // in the table above raises this number.
    EXPECT_EQ(billingLines, 5u);

    // Without a credential key nothing of the purchase goes out.
    WdlSetCredentialKey(nullptr, nullptr);
    // The key is taken out of the environment as well, so the purchase below really runs without
    // one.
    unsetenv("VX_CREDENTIAL_KEY");
    GcStorePaymentRecord refused = Request<GcStorePaymentRecord>(GC_EVENT_STORE_PURCHASE, [] {
        const char16_t *texts[GC_STORE_CARD_TEXTS] = {};
        texts[GC_STORE_CARD_NUMBER] = u"4111";
        texts[GC_STORE_CARD_SECURITY] = u"1";
        GcStorePurchaseCard(0, nullptr, nullptr, nullptr, texts);
    });
    // The request still ends with its event, so a caller waiting for a purchase result gets one
    // even though nothing was sent.
    EXPECT_EQ(refused.error, GC_ERROR_CANCELLED);
    // A later request's round trip shows that no message 54 went before it.
    EXPECT_EQ(Request<u32>(GC_EVENT_STORE_CLOSED, [] { GcStoreClose(); }), 0u);
    EXPECT_EQ(PeerStoreGetReceived().cardPurchases, purchases);
}

TEST_F(GcStorePeerTest, EachRequestEndsWithItsServerError) {
    PeerScenario scenario;
    // Each pair is a client message number and the error the peer answers it with. The codes all
    // differ, so an error delivered to the wrong request would show.
    scenario.store.errors = {{29, 176}, {43, 33}, {54, 51}, {52, 12}, {53, 13}, {51, 14}, {31, 15}, {45, 16}};
    VxPeer peer(scenario);
    Connect(&peer);

    EXPECT_EQ(Request<u32>(GC_EVENT_STORE_DONE, [] { GcStoreOpen(1); }), 176u);
    EXPECT_EQ(Request<GcStoreCartRecord>(GC_EVENT_STORE_CART, [] { GcStorePriceCart(0, nullptr, nullptr); })
                  .totals.error,
              33u);
    // A key is set here, so even a purchase with all texts null reaches the peer, and the error is
    // the peer's own 51.
    EXPECT_EQ(Request<GcStorePaymentRecord>(GC_EVENT_STORE_PURCHASE, [] {
                  const char16_t *texts[GC_STORE_CARD_TEXTS] = {};
                  GcStorePurchaseCard(0, nullptr, nullptr, nullptr, texts);
              }).error,
              51u);
    EXPECT_EQ(Request<GcStorePaymentOptionRecord>(GC_EVENT_STORE_PAYMENT_OPTION, [] { GcStoreQueryPaymentOption(0, 0); })
                  .error,
              12u);
    EXPECT_EQ(Request<ValueRecord>(GC_EVENT_STORE_OFFER, [] { GcStoreQueryOffer(); }).error, 13u);
    EXPECT_EQ(Request<GcStorePaymentRecord>(GC_EVENT_STORE_PHONE, [] { GcStorePurchasePhone(0, 0, 0, u""); }).error,
              14u);
    EXPECT_EQ(Request<ValueRecord>(GC_EVENT_STORE_DONE, [] { GcStoreSetBilling(nullptr, nullptr); }).error, 15u);
    EXPECT_EQ(Request<u32>(GC_EVENT_STORE_CLOSED, [] { GcStoreClose(); }), 16u);
    // The peer's answer to an open error: the product list's second form works.
    EXPECT_EQ(Request<GcStoreProductList>(GC_EVENT_STORE_PRODUCTS, [] { GcStoreGetProductsAlt(); }).itemCount, 3u);
}

// Uses a scenario file, which also exercises the loader: first with valid lines, then with a line
// it must reject.
TEST_F(GcStorePeerTest, AListLongerThanTheRecordEndsWithTooManyAndKeepsWhatCame) {
    PeerScenario scenario;
    std::string error;
    file_test::TempDir dir;
    std::string path = dir.Host("store.txt");
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // 130 products are two more than the record's 128 slots.
    fputs("store-products 130\nstore-error 43 33\nstore-tax 5\n", file);
    fclose(file);
    ASSERT_TRUE(PeerScenarioLoad(path.c_str(), &scenario, &error)) << error;
    EXPECT_EQ(scenario.store.errors.at(43), 33u);
    EXPECT_EQ(scenario.store.taxPercent, 5u);
    VxPeer peer(scenario);
    Connect(&peer);

    GcStoreProductList list = Request<GcStoreProductList>(GC_EVENT_STORE_PRODUCTS, [] { GcStoreGetProducts(); });
    EXPECT_EQ(list.error, GC_ERROR_TOO_MANY);
    EXPECT_EQ(list.itemCount, 128u);
    // The peer's ids run from 1000 at index 0, while its names count from one, so index 127 is
    // 1127 and "Product 128".
    EXPECT_EQ(list.m_productIds[127], 1127u);
    EXPECT_EQ(Narrow(list.names[127], 16), "Product 128");
    // The rest of that list's replies find no request; the next one is served.
    EXPECT_EQ(Request<u32>(GC_EVENT_STORE_CLOSED, [] { GcStoreClose(); }), 0u);
    // Checked after a later round trip on the same connection, by which time the surplus replies
    // have come in. They must not have raised a second product event.
    EXPECT_EQ(Count(GC_EVENT_STORE_PRODUCTS), 1u);

    file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // The error code after the message number is missing, which must fail the load.
    fputs("store-error 43\n", file);
    fclose(file);
    EXPECT_FALSE(PeerScenarioLoad(path.c_str(), &scenario, &error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

} // namespace

} // namespace gcstore_threads_test
