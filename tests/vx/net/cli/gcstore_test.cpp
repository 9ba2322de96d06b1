// The store's text rules without a server: the expiry's leading zero, the
// card's tail that goes in clear, and the cart's bound.
#include "vx/net/cli/gcstore.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(GcStoreTextTest, AOneDigitMonthGainsALeadingZero) {
    struct Row {
        const char16_t *expiry;
        u32 chars;
        std::u16string sent;
    };
    const Row rows[] = {
        {u"1/27", 8, u"01/27"},      {u"12/27", 8, u"12/27"},  {u"9/2031", 8, u"09/2031"},
        {u"1/202712", 8, u"01/2027"}, // cut to the field
        {u"/27", 8, u"/27"},          {u"", 8, u""},            {nullptr, 8, u""},
        {u"1/27", 1, u""},
    };
    for (const Row &row : rows) {
        char16_t out[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
        GcStoreFormatExpiry(out, row.expiry, row.chars);
        EXPECT_EQ(std::u16string(out), row.sent) << (row.expiry ? std::string(row.expiry, row.expiry + 1) : "null");
    }
}

TEST(GcStoreTextTest, OnlyTheCardsLastFourCharactersGoInClear) {
    struct Row {
        const char16_t *card;
        u32 chars;
        std::u16string tail;
    };
    const Row rows[] = {
        {u"4111111111111234", 5, u"1234"},
        {u"4111 1111 1111 1234", 5, u"1234"},
        {u"4111-1111-1111-12-34", 5, u"1234"},
        {u"4111 1111 1111 1234 ", 5, u"1234"},
        {u"123", 5, u"123"},
        {u"", 5, u""},
        {nullptr, 5, u""},
        {u"4111111111111234", 3, u"34"}, // a smaller destination keeps the last ones
    };
    for (const Row &row : rows) {
        char16_t out[5];
        GcStoreCardTail(out, row.card, row.chars);
        EXPECT_EQ(std::u16string(out), row.tail);
    }
}

TEST(GcStoreDeathTest, ACartOfMoreThan128ItemsIsAProgrammingError) {
    static u32 ids[129], quantities[129];
    EXPECT_DEATH(GcStorePriceCart(129, ids, quantities), "itemCount|GC_STORE_PRODUCTS_MAX");
}

} // namespace
