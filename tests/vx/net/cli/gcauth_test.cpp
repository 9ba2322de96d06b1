// The authentication protocol's digests and flag rule, its catalogue against
// the definition checks, and the command line's server address.
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "net/msg/msgdef.h"
#include "platform/control/platform_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string Hex(const u8 *p, u32 n) {
    std::string out;
    char two[3];
    for (u32 i = 0; i < n; ++i) {
        snprintf(two, sizeof(two), "%02x", p[i]);
        out += two;
    }
    return out;
}

// Values worked out apart from the program: SHA-1 of the UTF-16LE password
// and lowered account name, each 4-byte group of the digest reversed (the
// runtime library's order).
TEST(NetLoginTest, DigestAndProofMatchTheirWorkedValues) {
    u8 digest[20], proof[20];
    NetLoginDigest(u"Tester@Example.COM", u"secret pass", digest);
    EXPECT_EQ(Hex(digest, 20), "90f0b02db83a5a8b60ce781292c48d1c83dde84e");
    NetLoginProof(0x11223344, 0x55667788, digest, proof);
    EXPECT_EQ(Hex(proof, 20), "acb81f8ee97ef613be089c76e64610a2d6efad1e");

    // Only the first 100 password and 63 name characters count.
    std::u16string longPassword(150, u'p'), longName(80, u'N');
    u8 cut[20], full[20];
    NetLoginDigest(longName.c_str(), longPassword.c_str(), full);
    NetLoginDigest(longName.substr(0, 63).c_str(), longPassword.substr(0, 100).c_str(), cut);
    EXPECT_EQ(Hex(full, 20), Hex(cut, 20));

    EXPECT_FALSE(NetPasswordLongEnough(u"sixsix"));
    EXPECT_TRUE(NetPasswordLongEnough(u"sevenXX"));
}

TEST(NetLoginTest, AccountFlagsGainTheirBitsOnlyWithBit62) {
    const u64 BIT62 = 1ull << 62;
    struct {
        u64 flags, flags2;
        u32 kind;
        u64 wantFlags, wantFlags2;
    } cases[] = {
        {BIT62, 0, 12, BIT62 | 0x2D, 0},
        {BIT62, 0, 10, BIT62 | 0x2D, 0},
        {BIT62, 1, 3, BIT62 | 0x3F, 1 | (1ull << 17) | (1ull << 32)},
        {0x40, 5, 3, 0x40, 5},
    };
    for (const auto &c : cases) {
        u64 flags = c.flags, flags2 = c.flags2;
        NetAccountFlagsAdjust(&flags, &flags2, c.kind);
        EXPECT_EQ(flags, c.wantFlags);
        EXPECT_EQ(flags2, c.wantFlags2);
    }
}

TEST(GcMachineIdTest, TheBufferFormCopiesTheIdThePointerFormGives) {
    u8 guid[16];
    memset(guid, 0xEE, sizeof(guid));
    GcGetMachineId(guid);
    EXPECT_EQ(Hex(guid, 16), Hex(GcGetMachineId(), 16));
    // A made id has the shape of a random GUID; it is made once per run.
    EXPECT_EQ(guid[7] >> 4, 4);
    EXPECT_EQ(guid[8] >> 6, 2);
    u8 again[16] = {};
    GcGetMachineId(again);
    EXPECT_EQ(Hex(again, 16), Hex(guid, 16));
    EXPECT_DEATH(GcGetMachineId(static_cast<u8 *>(nullptr)), "guid");
}

TEST(GcAuthDefsTest, CatalogueFitsTheLimitsOfBothEnds) {
    // What the client sends fits the small limit (the server's mirror reads
    // it under the same limit), what it receives the large one; ids are
    // unique and ordered.
    struct {
        const GcAuthDef *defs;
        u32 count;
        u32 limit;
    } tables[] = {{GC_AUTH_CLIENT_DEFS, GC_AUTH_CLIENT_DEF_COUNT, MSG_FIELD_LIMIT_SMALL},
                  {GC_AUTH_SERVER_DEFS, GC_AUTH_SERVER_DEF_COUNT, MSG_FIELD_LIMIT_LARGE}};
    for (const auto &t : tables) {
        for (u32 i = 0; i < t.count; ++i) {
            if (i) {
                EXPECT_LT(t.defs[i - 1].cmds[0], t.defs[i].cmds[0]);
            }
            EXPECT_LE(MsgDefCalcBytes(t.defs[i].cmds, t.defs[i].count, t.limit), MSG_MAX_BUFFER_SIZE);
        }
    }
    EXPECT_EQ(GC_AUTH_CLIENT_DEF_COUNT, 51u);
    EXPECT_EQ(GC_AUTH_SERVER_DEF_COUNT, 32u);
}

TEST(GcConnTest, ExplicitServerAddressMakesTheOnlyAddress) {
    EXPECT_EQ(GcConnGetStatus(), 26);
    NetClientSetAuthServer(u"127.0.0.1");
    EXPECT_EQ(GcConnGetStatus(), 58);
    NetClientSetAuthServer(u"not an address");
    NetClientSetAuthServer(nullptr);
    GcConnWaitIdle();
    EXPECT_EQ(GcConnGetStatus(), 26);
}

TEST(GcConnTest, LastAddressIsUsedOnlyWhileYoungerThanTwelveHours) {
    file_test::TempDir dir;
    u32 error = 0;
    HArchive archive = ArchiveOpen(dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    PlatformClockManual(1000, 0);
    PlatformClockManualSystemTime(TIME_EPOCH_2001 + 1000000ull * TIME_UNITS_PER_SECOND);

    ExeSockAddr saved;
    ASSERT_TRUE(ExeAddrParse(&saved, u"10.1.2.3", 6112));
    GcAuthSaveLastAddress(&saved);
    struct {
        u32 ageSeconds;
        bool kept;
    } cases[] = {{0, true}, {43199, true}, {43200, false}, {100000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ageSeconds);
        // Rewrite the record with its age, then read it as a new run would.
        HFile file = FileOpenInArchive(nullptr, GC_LAST_ADDRESS_FILE_ID, GC_LAST_ADDRESS_STREAM, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        u32 bytes = 0;
        const u8 *data = static_cast<const u8 *>(FileLock(file, &bytes));
        ASSERT_EQ(bytes, 28u);
        std::vector<u8> record(data, data + bytes);
        FileUnlock(file, data);
        FileClose(file);
        u32 seconds = TimeGetSeconds() - c.ageSeconds;
        memcpy(record.data() + 24, &seconds, 4);
        file = FileOpenInArchive(nullptr, GC_LAST_ADDRESS_FILE_ID, GC_LAST_ADDRESS_STREAM, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(FileWrite(file, record.data(), (u32)record.size()));
        FileClose(file);
        GcConnWaitIdle(); // forgets what was read

        ExeSockAddr loaded;
        GcAuthLoadLastAddress(&loaded);
        EXPECT_EQ(memcmp(&loaded, &saved, sizeof(saved)) == 0, c.kept);
        EXPECT_EQ(loaded.family == 0, !c.kept);
    }
    GcConnWaitIdle();
    PlatformClockLive();
    ArchiveSetDefault(nullptr);
    ArchiveClose(archive);
}

// The record comes from the archive, a file: one that is not an Internet
// address with a port is not used, and, unless it is the empty record a
// failed connect leaves, is logged as damaged.
std::vector<std::u16string> s_lastAddressLog;
void CollectLastAddressLog(int, const char16_t *text) {
    s_lastAddressLog.push_back(text);
}

TEST(GcConnTest, ALastAddressRecordThatIsNoInternetAddressIsNotUsed) {
    file_test::TempDir dir;
    u32 error = 0;
    HArchive archive = ArchiveOpen(dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    PlatformClockManual(1000, 0);
    PlatformClockManualSystemTime(TIME_EPOCH_2001 + 1000000ull * TIME_UNITS_PER_SECOND);
    ExeSockAddr good;
    ASSERT_TRUE(ExeAddrParse(&good, u"10.1.2.3", 6112));
    auto record = [&](u16 family, u16 port, size_t bytes) {
        ExeSockAddr address = good;
        address.family = family;
        address.port = port;
        std::vector<u8> out(28);
        memcpy(out.data(), &address, sizeof(address));
        u32 seconds = TimeGetSeconds();
        memcpy(out.data() + 24, &seconds, 4);
        out.resize(bytes);
        return out;
    };
    struct Case {
        const char *what;
        std::vector<u8> record;
        bool used, logged;
    } cases[] = {
        {"an Internet address with a port", record(EXE_ADDR_FAMILY_INET, good.port, 28), true, false},
        {"the empty record of a failed connect", std::vector<u8>(28, 0), false, false},
        {"another family", record(23, good.port, 28), false, true},
        {"no port", record(EXE_ADDR_FAMILY_INET, 0, 28), false, true},
        {"a short record", record(EXE_ADDR_FAMILY_INET, good.port, 27), false, true},
    };
    LogHandlerAdd(CollectLastAddressLog);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s_lastAddressLog.clear();
        HFile file = FileOpenInArchive(nullptr, GC_LAST_ADDRESS_FILE_ID, GC_LAST_ADDRESS_STREAM, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(FileWrite(file, c.record.data(), (u32)c.record.size()));
        FileClose(file);
        GcConnWaitIdle(); // forgets what was read
        ExeSockAddr loaded;
        GcAuthLoadLastAddress(&loaded);
        EXPECT_EQ(memcmp(&loaded, &good, sizeof(good)) == 0, c.used);
        EXPECT_EQ(loaded.family == 0, !c.used);
        bool logged = false;
        for (const std::u16string &line : s_lastAddressLog)
            logged = logged || line.find(u"address in the archive is damaged") != std::u16string::npos;
        EXPECT_EQ(logged, c.logged);
    }
    LogHandlerRemove(CollectLastAddressLog);
    GcConnWaitIdle();
    PlatformClockLive();
    ArchiveSetDefault(nullptr);
    ArchiveClose(archive);
}

} // namespace
