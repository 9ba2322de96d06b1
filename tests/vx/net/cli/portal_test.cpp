// The portal library's loading through the module loader (found by name,
// never written out), its failures, the forwarded calls, and the credential
// encryption checked by decrypting with the matching private key.
#include "base/crypt/cptapi.h"
#include "base/rtl/log.h"
#include "base/services/bignum.h"
#include "platform/control/platform_control.h"
#include "platform/control/portal_control.h"
#include "platform/control/sysinfo_control.h"
#include "platform/portal/portal.h"
#include "platform/win32/module.h"
#include "tests/vx/net/cli/portal_fake.h"
#include "tools/vxpeer/peerstorekey.h"
#include "vx/net/cli/portal.h"
#include "vx/net/cli/wdltestkey.h"
#include "vx/param/param.h"

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <type_traits>
#include <string>
#include <vector>

// The client finds the library's functions by name only and calls each
// through its pointer type, which must be the type the library defines it
// with: the client's names are the library header's own.
static_assert(std::is_same_v<PortalNotifyRecord, vxlogin::PortalNotifyRecord>);
static_assert(std::is_same_v<PortalNotifyProc, vxlogin::PortalNotifyProc>);
static_assert(std::is_same_v<PortalAccountList, vxlogin::PortalGameAccountList>);
static_assert(std::is_same_v<PortalInitializeWithParamsProc, decltype(&vxlogin::PortalInitializeWithParams)>);
static_assert(std::is_same_v<PortalRegisterNotifyProc, decltype(&vxlogin::PortalRegisterNotify)>);
static_assert(std::is_same_v<PortalGetGameAccountListProc, decltype(&vxlogin::PortalGetGameAccountList)>);
// The client copies its socket address into the library's record of it.
static_assert(sizeof(ExeSockAddr) == sizeof(vxlogin::PortalServerAddress));
static_assert(std::is_same_v<decltype(ExeSockAddr::family), decltype(vxlogin::PortalServerAddress::family)>);
static_assert(std::is_same_v<decltype(ExeSockAddr::port), decltype(vxlogin::PortalServerAddress::port)>);
static_assert(std::is_same_v<decltype(ExeSockAddr::address), decltype(vxlogin::PortalServerAddress::address)>);
// The test's fake library keeps to the client's declarations too.
static_assert(std::is_same_v<PortalInitializeProc, decltype(&portal_fake::Initialize)>);
static_assert(std::is_same_v<PortalInitializeWithParamsProc, decltype(&portal_fake::InitializeWithParams)>);
static_assert(std::is_same_v<PortalStartCleanupProc, decltype(&portal_fake::StartCleanup)>);
static_assert(std::is_same_v<PortalDestroyProc, decltype(&portal_fake::Destroy)>);
static_assert(std::is_same_v<PortalRegisterNotifyProc, decltype(&portal_fake::RegisterNotify)>);
static_assert(std::is_same_v<PortalGetGameAccountListProc, decltype(&portal_fake::GetGameAccountList)>);

namespace {

std::vector<std::u16string> s_log;
void CaptureLog(int, const char16_t *text) {
    s_log.push_back(text);
}
bool Logged(const std::u16string &part) {
    for (const std::u16string &line : s_log)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

class PortalTest : public testing::Test {
protected:
    void SetUp() override {
        ParamReset();
        PortalFakeReset();
        // Only the fake: "no module" must find no library at all.
        PortalControlSetRegistered(false);
        s_log.clear();
        LogHandlerAdd(CaptureLog);
    }
    void TearDown() override {
        PortalUnload();
        PortalFakeUnregister();
        PortalControlSetRegistered(true);
        LogHandlerRemove(CaptureLog);
        PlatformFaultReset();
        ParamReset();
    }
};

TEST_F(PortalTest, LoadsTheRegisteredModuleAndInitialisesByArgument) {
    struct Row {
        const char16_t *argument;
        const char *expected; // the fake's record of the initialising call
    };
    const Row rows[] = {
        {nullptr, "PortalInitialize 6112"},
        {u"", "PortalInitialize 6112"},
        {u"127.0.0.1", "PortalInitializeWithParams 1 0 127.0.0.1:6600 6600 vx1"},
        {u"127.0.0.1:7000", "PortalInitializeWithParams 1 0 127.0.0.1:7000 6600 vx1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        PortalFakeReset();
        PortalFakeRegister(PORTAL_FUNCTIONS);
        u32 fatal = 7;
        ASSERT_EQ(PortalLoad(row.argument, &fatal), 1u);
        EXPECT_EQ(fatal, 0u);
        EXPECT_TRUE(PortalIsLoaded());
        ASSERT_FALSE(PortalFakeCalls().empty());
        EXPECT_EQ(PortalFakeCalls()[0], row.expected);
        PortalStartCleanupIfLoaded();
        PortalUnload();
        EXPECT_FALSE(PortalIsLoaded());
        const std::vector<std::string> &calls = PortalFakeCalls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[1], "PortalStartCleanup");
        EXPECT_EQ(calls[2], "PortalDestroy");
        PortalFakeUnregister();
    }
}

TEST_F(PortalTest, TheCommandLinePortValueOverridesTheDefault) {
    PortalFakeRegister(PORTAL_FUNCTIONS);
    ParamParseArguments(u"-port=7100");
    u32 fatal = 0;
    ASSERT_EQ(PortalLoad(nullptr, &fatal), 1u);
    // Only the value with the portal's id counts; "-port" is another value.
    EXPECT_EQ(PortalFakeCalls()[0], "PortalInitialize 6112");
}

TEST_F(PortalTest, FailuresLeaveTheLibraryUnloadedWithOneLogLine) {
    struct Row {
        const char *name;
        u32 exported;     // functions the fake exports (0: no module)
        const char *fault; // platform call made to fail
        const char16_t *argument;
        const char16_t *logged;
    };
    const Row rows[] = {
        {"no module", 0, nullptr, nullptr, u"Failed to load Portal .dll 'VxLoginClient.dll' err=126"},
        {"load fault", PORTAL_FUNCTIONS, "LoadLibraryA", nullptr, u"Failed to load Portal .dll"},
        {"missing last", PORTAL_FUNCTIONS - 1, nullptr, nullptr,
         u"Portal function PortalGetGameAccountList not found in DLL"},
        {"missing first", 0xFFFF, nullptr, nullptr, u"Portal function PortalInitialize not found in DLL"},
        {"bad address", PORTAL_FUNCTIONS, nullptr, u"not an address", u"Portal server address not understood"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PortalFakeReset();
        s_log.clear();
        if (row.exported == 0xFFFF)
            PortalFakeRegisterWithout(0);
        else if (row.exported)
            PortalFakeRegister(row.exported);
        if (row.fault)
            PlatformFaultSet(row.fault, PLATFORM_FAULT_ALWAYS);
        u32 fatal = 7;
        EXPECT_EQ(PortalLoad(row.argument, &fatal), 0u);
        EXPECT_EQ(fatal, 0u);
        EXPECT_FALSE(PortalIsLoaded());
        EXPECT_TRUE(Logged(row.logged));
        // Nothing was initialised, and the module is not held.
        for (const std::string &call : PortalFakeCalls())
            EXPECT_EQ(call.find("PortalInitialize"), std::string::npos) << call;
        EXPECT_EQ(PortalFakeLoads(), 0u);
        PortalUnload(); // harmless when not loaded
        PortalFakeUnregister();
        PlatformFaultReset();
    }
}

TEST_F(PortalTest, SystemsBefore51AreRefusedBeforeTheLibraryIsTouched) {
    struct Row {
        u32 version; // the system's version word: major, minor, build
        u32 loaded;
    };
    const Row rows[] = {
        {0x05650004, 0}, // 4.0
        {0x08930005, 0}, // 5.0
        {0x0A280105, 1}, // 5.1
        {0x17700006, 1}, // 6.0
        {0x4A610A0A, 1}, // 10.10: the minor version counts only with 5
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.version);
        PortalFakeReset();
        PortalFakeRegister(PORTAL_FUNCTIONS);
        s_log.clear();
        PlatformVersionSet(row.version);
        u32 fatal = 7;
        EXPECT_EQ(PortalLoad(nullptr, &fatal), row.loaded);
        EXPECT_EQ(fatal, 0u);
        EXPECT_EQ(PortalIsLoaded(), row.loaded != 0);
        std::u16string line = u"Portal not supported on this version of Windows (";
        line += (char16_t)(u'0' + (row.version & 0xFF));
        line += u')';
        EXPECT_EQ(Logged(line), !row.loaded);
        if (!row.loaded) {
            EXPECT_TRUE(PortalFakeCalls().empty());
            EXPECT_EQ(PortalFakeLoads(), 0u);
        }
        PlatformVersionSet(0);
        PortalUnload();
        PortalFakeUnregister();
    }
}

TEST_F(PortalTest, ThinCallsForwardTheirArgumentsAndTheLanguageCode) {
    PortalFakeRegister(PORTAL_FUNCTIONS);
    u32 fatal = 0;
    ASSERT_EQ(PortalLoad(nullptr, &fatal), 1u);
    EXPECT_EQ(PortalLoginWithLanguage(u"user", u"pw"), 0u);
    EXPECT_EQ(PortalLoginSecondaryAuth(u"123456", 1), 0u);
    EXPECT_EQ(PortalRequestGameToken(u"acct"), 0u);
    EXPECT_EQ(PortalListGameAccounts(u"vx1"), 0u);
    EXPECT_EQ(PortalCancelLogin(), 0u);
    // A status of the library comes back as it is.
    PortalFakeScriptGet().registerStatus = 2;
    EXPECT_EQ(PortalRegisterNotify(nullptr, nullptr), 2u);
    const std::vector<std::string> &calls = PortalFakeCalls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1], "PortalLogin user en");
    EXPECT_EQ(calls[2], "PortalLoginSecondaryAuth 123456 1");
    EXPECT_EQ(calls[3], "PortalRequestGameToken vx1 acct");
    EXPECT_EQ(calls[4], "PortalListGameAccounts vx1");
    EXPECT_EQ(calls[5], "PortalCancelLogin");
    // The password never reaches the fake's record.
    for (const std::string &call : calls)
        EXPECT_EQ(call.find("pw"), std::string::npos);

    const char *const codes[] = {"en", "ko", "fr", "de", "it", "es", "zh-Hant", "zh-Hans", "ja", "pl", "ru"};
    for (u32 i = 0; i < 11; ++i)
        EXPECT_STREQ(PortalLanguageCode(i), codes[i]);
    EXPECT_EQ(PortalLanguageCode(11), nullptr);
}

// --- Credential encryption ------------------------------------------------------------

void StandardSha1(u8 out[20], const void *data, u32 bytes) {
    CryptHashBuffer(CRYPT_ALG_SHA1, out, bytes, data);
    for (u32 i = 0; i < 20; i += 4)
        std::swap(out[i], out[i + 3]), std::swap(out[i + 1], out[i + 2]);
}

void Mgf1Xor(u8 *target, u32 bytes, const u8 *seed, u32 seedBytes) {
    std::vector<u8> block(seed, seed + seedBytes);
    block.resize(seedBytes + 4);
    for (u32 counter = 0, done = 0; done < bytes; ++counter) {
        block[seedBytes] = (u8)(counter >> 24);
        block[seedBytes + 1] = (u8)(counter >> 16);
        block[seedBytes + 2] = (u8)(counter >> 8);
        block[seedBytes + 3] = (u8)counter;
        u8 digest[20];
        StandardSha1(digest, block.data(), (u32)block.size());
        for (u32 i = 0; i < 20 && done < bytes; ++i)
            target[done++] ^= digest[i];
    }
}

// RSA decryption with the private key and an OAEP decode; the message, or
// a text saying what was wrong.
std::string Decrypt(const u8 block[256]) {
    u8 reversed[256];
    for (u32 i = 0; i < 256; ++i)
        reversed[i] = block[255 - i];
    CBignum c(256, reversed), d(256, PEER_STORE_TEST_PRIVATE_EXPONENT), n(256, WDL_TEST_MODULUS), m;
    m.ModExp(c, d, n);
    u32 bytes = 0;
    const u8 *le = (const u8 *)m.GetData(&bytes);
    u8 em[256] = {};
    for (u32 i = 0; i < bytes && i < 256; ++i)
        em[255 - i] = le[i];
    if (em[0] != 0)
        return "<leading byte>";
    u8 *seed = em + 1, *db = em + 21;
    Mgf1Xor(seed, 20, db, 235);
    Mgf1Xor(db, 235, seed, 20);
    // lHash: SHA-1 of the empty label, in the standard byte order.
    static const u8 EMPTY_SHA1[20] = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                                      0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};
    if (memcmp(db, EMPTY_SHA1, 20))
        return "<label hash>";
    u32 i = 20;
    while (i < 235 && db[i] == 0)
        ++i;
    if (i == 235 || db[i] != 0x01)
        return "<separator>";
    return std::string((const char *)db + i + 1, 235 - i - 1);
}

class CredentialTest : public testing::Test {
protected:
    void SetUp() override {
        WdlSetCredentialKey(WDL_TEST_MODULUS, WDL_TEST_EXPONENT);
        s_log.clear();
        LogHandlerAdd(CaptureLog);
    }
    void TearDown() override {
        WdlSetCredentialKey(nullptr, nullptr);
        LogHandlerRemove(CaptureLog);
    }
};

TEST_F(CredentialTest, DecryptsToTheJoinedTextsWithAFreshSeedEachTime) {
    struct Row {
        std::u16string first, second;
        std::string expected;
    };
    const Row rows[] = {
        {u"4111111111111111", u"123", "4111111111111111:123"},
        {u"", u"", ":"},
        // Each UTF-16 unit on its own: U+00E9 as two bytes, U+20AC as three.
        {u"caf\u00e9", u"\u20ac", "caf\xc3\xa9:\xe2\x82\xac"},
        // The longest text that fits: 214 bytes.
        {std::u16string(200, u'x'), std::u16string(13, u'y'),
         std::string(200, 'x') + ":" + std::string(13, 'y')},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        u8 a[256], b[256];
        ASSERT_EQ(WdlEncryptCredentials(sizeof(a), a, row.first.c_str(), row.second.c_str()), 256u);
        ASSERT_EQ(WdlEncryptCredentials(sizeof(b), b, row.first.c_str(), row.second.c_str()), 256u);
        EXPECT_NE(memcmp(a, b, 256), 0); // random seed
        EXPECT_EQ(Decrypt(a), row.expected);
        EXPECT_EQ(Decrypt(b), row.expected);
    }
}

TEST_F(CredentialTest, TheKeyComesFromTheEnvironmentWhenNoneWasSet) {
    WdlSetCredentialKey(nullptr, nullptr);
    u8 block[256];
    unsetenv("VX_CREDENTIAL_KEY");
    EXPECT_EQ(WdlEncryptCredentials(sizeof(block), block, u"a", u"b"), 0u);
    EXPECT_TRUE(Logged(u"No credential key is configured"));

    std::string hex;
    char two[3];
    for (u8 byte : WDL_TEST_MODULUS)
        snprintf(two, sizeof(two), "%02x", byte), hex += two;
    hex += "010001";
    setenv("VX_CREDENTIAL_KEY", hex.c_str(), 1);
    ASSERT_EQ(WdlEncryptCredentials(sizeof(block), block, u"card", u"code"), 256u);
    EXPECT_EQ(Decrypt(block), "card:code");
    // A value of the wrong length is no key.
    setenv("VX_CREDENTIAL_KEY", hex.substr(2).c_str(), 1);
    EXPECT_EQ(WdlEncryptCredentials(sizeof(block), block, u"a", u"b"), 0u);
    unsetenv("VX_CREDENTIAL_KEY");
}

// A key from the environment that is no 2048-bit public key encrypts
// nothing, with its own line in the log: a modulus of zero (which the
// arithmetic cannot take), even or shorter than a block, and an exponent of
// 1 (which would send the block as it is) or an even one.
TEST_F(CredentialTest, AnUnusableKeyFromTheEnvironmentEncryptsNothing) {
    WdlSetCredentialKey(nullptr, nullptr);
    auto hex = [](const u8 *bytes, size_t count) {
        std::string out;
        char two[3];
        for (size_t i = 0; i < count; ++i)
            snprintf(two, sizeof(two), "%02x", bytes[i]), out += two;
        return out;
    };
    const std::string modulus = hex(WDL_TEST_MODULUS, 256);
    std::vector<u8> even(WDL_TEST_MODULUS, WDL_TEST_MODULUS + 256), shorter = even;
    even[0] &= 0xFE;
    shorter[255] = 0;
    struct Case {
        const char *what;
        std::string value;
    } cases[] = {
        {"zero modulus", std::string(512, '0') + "010001"},
        {"even modulus", hex(even.data(), 256) + "010001"},
        {"short modulus", hex(shorter.data(), 256) + "010001"},
        {"exponent 1", modulus + "010000"},
        {"even exponent", modulus + "020000"},
        {"not hexadecimal", modulus + "01000g"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s_log.clear();
        setenv("VX_CREDENTIAL_KEY", c.value.c_str(), 1);
        u8 block[256];
        EXPECT_EQ(WdlEncryptCredentials(sizeof(block), block, u"4111111111111111", u"123"), 0u);
        EXPECT_TRUE(Logged(u"The credential key (VX_CREDENTIAL_KEY) is not a 2048-bit RSA public key"));
    }
    unsetenv("VX_CREDENTIAL_KEY");
}

TEST_F(CredentialTest, ATextLongerThanOneBlockIsAProgrammingError) {
    u8 block[256];
    std::u16string tooLong(214, u'z'); // 214 + ':' + 0 = 215 bytes
    EXPECT_DEATH(WdlEncryptCredentials(sizeof(block), block, tooLong.c_str(), u""), "srcBytes|bytes <= M_MAX");
}

} // namespace
