// Server host names.
#include <gtest/gtest.h>

#include <string>

#include "base/services/dnsname.h"

namespace {

// Builds a name in a local buffer and returns it as a string up to the terminator. chars is the
// capacity reported to DnsNameBuild and must not exceed the 64 characters of the buffer.
std::u16string Build(u32 base, const char16_t *prefix, u32 number, int instance, u32 flags, u32 chars = 64) {
    char16_t buffer[64];
    DnsNameBuild(base, prefix, number, instance, chars, buffer, flags);
    return buffer;
}

TEST(DnsNameTest, ComposesPrefixNumberInstanceAndDomain) {
    // Instance 1 is left out unless DNS_NAME_WITH_INSTANCE asks for it, while other instances, 0
    // and negative ones included, are written. The number is unsigned: 4000000000 would turn
    // negative as a signed 32-bit int.
    struct Case {
        u32 base;
        u32 number;
        int instance;
        u32 flags;
        std::u16string name;
    } cases[] = {
        {DNS_BASE_SERVER, 1, 1, 0, u"auth1.tollmere.example"},
        {DNS_BASE_SERVER, 1, 2, 0, u"auth1.2.tollmere.example"},
        {DNS_BASE_SERVER, 1, 1, DNS_NAME_FULLY_QUALIFIED, u"auth1.tollmere.example."},
        {DNS_BASE_SERVER, 1, 1, DNS_NAME_WITH_INSTANCE, u"auth1.1.tollmere.example"},
        {DNS_BASE_SERVER, 12, -3, DNS_NAME_FULLY_QUALIFIED | DNS_NAME_WITH_INSTANCE, u"auth12.-3.tollmere.example."},
        {DNS_BASE_PLATFORM, 4000000000u, 0, 0, u"auth4000000000.0.platform.publisher.example"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Build(c.base, u"auth", c.number, c.instance, c.flags), c.name);
    // The capacity includes the terminator, so 8 leaves room for seven characters.
    EXPECT_EQ(Build(DNS_BASE_SERVER, u"file", 3, 1, 0, 8), u"file3.t"); // cut to fit
}

TEST(DnsNameTest, BaseDomainsAreSettings) {
    const char *bases[DNS_BASES] = {"servers.test", nullptr};
    DnsNameSetBases(bases);
    EXPECT_EQ(Build(DNS_BASE_SERVER, u"file", 2, 7, 0), u"file2.7.servers.test");
    // The null entry in the table leaves this base at its default.
    EXPECT_EQ(Build(DNS_BASE_PLATFORM, u"p", 1, 1, 0), u"p1.platform.publisher.example");
    // The bases outlive the test, so the defaults must be put back for other tests in the same
    // process.
    DnsNameSetBases(nullptr);
    EXPECT_EQ(Build(DNS_BASE_SERVER, u"file", 2, 1, 0), u"file2.tollmere.example");
}

TEST(DnsNameDeathTest, UnknownBaseIsFatal) {
    char16_t buffer[16];
    // DNS_BASES is the number of bases and therefore the first index out of range.
    EXPECT_EXIT(DnsNameBuild(DNS_BASES, u"a", 1, 1, 16, buffer, 0), testing::ExitedWithCode(1),
                "\\(unsigned\\)dnsBase < arrsize\\(s_dnsBaseNames\\)");
}

} // namespace
