// Compatibility flags derived from faked adapter identifiers, system
// versions and driver versions.
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9compat.h"
#include "engine/gr/dx9/dx9enum.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/sysinfo_control.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Packs the four parts as DriverVersion holds them, 16 bits each, with the product at the top and
// the build at the bottom. Driver(6, 14, 10, 5670) gives 0x0006000E000A1626. Nothing is masked, so
// a part above 65535 would spill into the one above it.
constexpr uint64_t Driver(uint64_t product, uint64_t version, uint64_t subversion, uint64_t build) {
    return product << 48 | version << 32 | subversion << 16 | build;
}

// One row per test: vendor, device, version and driver are fed in, and flags, both values and the
// name are what detection must produce from them.
struct CompatCase {
    const char *what;
    uint32_t vendor;
    uint32_t device;
    uint32_t version; // GetVersion word
    uint64_t driver;
    uint32_t flags;
    uint32_t valueA;
    uint32_t valueB;
    const char16_t *name;
};

// The low byte is the major version, the next byte the minor one and the high word the build:
// 0x0A280105 reads as 5.1 build 2600.
constexpr uint32_t SYSTEM_51 = 0x0A280105; // system 5
constexpr uint32_t SYSTEM_40 = 0x05650004; // system 1
constexpr uint32_t SYSTEM_98 = 0x08AE0A04; // system 2
constexpr uint32_t SYSTEM_ME = 0x0BB85A04; // system 3

// Rows that differ in one input show what that input changes. The two ati rows differ only in the
// driver build, 7000 against 6100, and the flags go from 0x1 to 0x400041. The unknown vendor gets
// 0x1 on system 5 and 0x10801 on systems 1 to 3.
const CompatCase s_cases[] = {
    {"nvidia family 47 in the broken driver range", 0x10de, 0x0322, SYSTEM_51, Driver(6, 14, 10, 5670), 0x1400209,
     0, 1, u"nvidia"},
    {"intel family 30", 0x8086, 0x2582, SYSTEM_51, Driver(6, 14, 10, 4000), 0x140000c1, 1, 1, u"intel"},
    {"ati: the first matching row wins (family 10, no values)", 0x1002, 0x4337, SYSTEM_51, Driver(6, 14, 10, 7000),
     0x1, 2, 2, u"ati"},
    {"ati family 10 in its vertex-processing driver range", 0x1002, 0x4337, SYSTEM_51, Driver(6, 14, 10, 6100), 0x400041,
     2, 2, u"ati"},
    {"unknown vendor", 0x1234, 0x0001, SYSTEM_51, Driver(6, 14, 10, 1), 0x1, 2, 2, u""},
    {"unknown vendor on system 1", 0x1234, 0x0001, SYSTEM_40, Driver(6, 14, 10, 1), 0x10801, 2, 2, u""},
    {"unknown vendor on system 2", 0x1234, 0x0001, SYSTEM_98, Driver(6, 14, 10, 1), 0x10801, 2, 2, u""},
    {"unknown vendor on system 3", 0x1234, 0x0001, SYSTEM_ME, Driver(6, 14, 10, 1), 0x10801, 2, 2, u""},
    {"listed vendor, unlisted chip", 0x5333, 0x0001, SYSTEM_51, Driver(6, 14, 10, 1), 0x1, 2, 2, u""},
    {"the reversed range of vendor 0x1023 matches nothing", 0x1023, 0x9850, SYSTEM_51, Driver(6, 14, 10, 1), 0x1,
     2, 2, u""},
    {"nvidia, old driver", 0x10de, 0x0100, SYSTEM_51, Driver(5, 13, 1, 1240), 0x1A04101, 0, 0, u"nvidia"},
};

class Dx9Compat : public testing::TestWithParam<CompatCase> {
protected:
    void SetUp() override {
        D3d9ControlReset();
        Dx9AdapterForgetVideoMemory();
    }
    void TearDown() override {
        // Undoes the version the test body set. TearDown also runs when an ASSERT ended the body
        // early, so the next test does not inherit it.
        PlatformVersionSet(0);
        D3d9ControlReset();
    }
};

TEST_P(Dx9Compat, RulesGiveFlagsValuesAndName) {
    const CompatCase &c = GetParam();
    // Starting from the fake's own identifier leaves every field that is not overwritten here at a
    // plausible value.
    D3DADAPTER_IDENTIFIER9 identifier = D3d9ControlGetIdentifier();
    identifier.VendorId = c.vendor;
    identifier.DeviceId = c.device;
    identifier.DriverVersion.QuadPart = static_cast<LONGLONG>(c.driver);
    D3d9ControlSetIdentifier(identifier);
    PlatformVersionSet(c.version);

    ASSERT_NE(Dx9BindGet(), nullptr);
    // Zeroed, so the vendor and device checked at the end can only match if detection wrote them.
    Dx9Adapter adapter{};
    adapter.ordinal = 0;
    adapter.deviceType = 1;
    IDxCompatDetect(&adapter);
    EXPECT_EQ(adapter.compatFlags, c.flags) << c.what;
    EXPECT_EQ(adapter.compatValueA, c.valueA) << c.what;
    EXPECT_EQ(adapter.compatValueB, c.valueB) << c.what;
    EXPECT_EQ(std::u16string(adapter.familyName), std::u16string(c.name)) << c.what;
    EXPECT_EQ(adapter.vendorId, c.vendor);
    EXPECT_EQ(adapter.deviceId, c.device);
}

// Tests made this way are numbered by row, from 0 to 10, which is why the checks also print the
// row's text.
INSTANTIATE_TEST_SUITE_P(Examples, Dx9Compat, testing::ValuesIn(s_cases));

TEST(Dx9CompatOther, DeviceTypesOtherThanHardwareGetNoFlags) {
    D3d9ControlReset();
    ASSERT_NE(Dx9BindGet(), nullptr);
    Dx9Adapter adapter{};
    adapter.deviceType = 2;
    // Stale values on purpose: the flags must be cleared to 0, while the vendor must still be 77
    // because this path does not fill it in.
    adapter.vendorId = 77;
    adapter.compatFlags = 0xFFFF;
    IDxCompatDetect(&adapter);
    EXPECT_EQ(adapter.compatFlags, 0u);
    EXPECT_EQ(adapter.compatValueA, 2u);
    EXPECT_EQ(adapter.compatValueB, 2u);
    EXPECT_EQ(adapter.vendorId, 77u);
    EXPECT_EQ(adapter.familyName[0], 0);
}

} // namespace
