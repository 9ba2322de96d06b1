// The compatibility database: chips grouped into vendor classes and
// families, systems by version, and the rules that map (class, family,
// system, driver version) to flags.

#include "engine/gr/dx9/dx9compat.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9bind.h"
#include "engine/gr/dx9/dx9enum.h"
#include "platform/win32/kernel.h"

namespace {

// Identifies a hardware adapter and turns what it finds into compatibility flags, two chip values
// and a vendor name. IDxCompatDetect looks the PCI ids up in s_chips for a vendor class and a
// family, and the Windows version in s_systems for a system number. These three and the driver
// version select rows of s_rules, whose flags are ORed together, while s_familyValues and
// s_vendorNames are searched by family and class. A class, family or system of 0 means not found;
// in a rule, 0 means any.
struct ChipRow {
    u16 vendor;
    u16 first;
    u16 last;
    u8 vendorClass;
    u8 family;
};

// Searched from the top, and the first range that holds the device id wins, so row order matters
// where ranges overlap: vendor 0x10de, device 0x0324 lies in 0x0321-0x0324 and in 0x0324-0x032c
// and gets family 47, not 48. Both ends of a range are inclusive. Rows with the same vendor id
// must carry the same class, because the lookup takes the class from any of them.
const ChipRow s_chips[] = {
    {0x121a, 0x0003, 0x0004, 1, 1}, {0x121a, 0x0005, 0x0005, 1, 2}, {0x121a, 0x0007, 0x0007, 1, 3},
    {0x121a, 0x0009, 0x0009, 1, 4},

    {0x3d3d, 0x0004, 0x0005, 2, 5}, {0x3d3d, 0x1004, 0x1004, 2, 5}, {0x3d3d, 0x0007, 0x0007, 2, 6},
    {0x3d3d, 0x0009, 0x0009, 2, 6}, {0x3d3d, 0x0100, 0x0100, 2, 6}, {0x3d3d, 0x0301, 0x0301, 2, 6},
    {0x3d3d, 0x3d04, 0x3d07, 2, 6}, {0x3d3d, 0x000a, 0x000a, 2, 7},

    {0x1002, 0x4742, 0x4750, 3, 8},  {0x1002, 0x4c47, 0x4c54, 3, 8},  {0x1002, 0x5041, 0x5058, 3, 9},
    {0x1002, 0x5245, 0x534e, 3, 9},  {0x1002, 0x4c46, 0x4c46, 3, 9},  {0x1002, 0x4335, 0x4337, 3, 10},
    {0x1002, 0x4337, 0x4337, 3, 11}, {0x1002, 0x4c59, 0x4c5a, 3, 11}, {0x1002, 0x4c57, 0x4c57, 3, 12},
    {0x1002, 0x4237, 0x4237, 3, 13}, {0x1002, 0x4437, 0x4437, 3, 13}, {0x1002, 0x5159, 0x515a, 3, 13},
    {0x1002, 0xcab3, 0xcab3, 3, 13}, {0x1002, 0x5144, 0x5144, 3, 14}, {0x1002, 0x5157, 0x5157, 3, 15},
    {0x1002, 0x4242, 0x4242, 3, 16}, {0x1002, 0x5148, 0x5155, 3, 16}, {0x1002, 0x4966, 0x496f, 3, 17},
    {0x1002, 0x4c64, 0x4c64, 3, 17}, {0x1002, 0x4c66, 0x4c66, 3, 17}, {0x1002, 0x4c67, 0x4c6f, 3, 17},
    {0x1002, 0x514d, 0x516d, 3, 18}, {0x1002, 0x5833, 0x5838, 3, 18}, {0x1002, 0x7834, 0x7834, 3, 18},
    {0x1002, 0x5960, 0x5964, 3, 19}, {0x1002, 0x5940, 0x5942, 3, 19}, {0x1002, 0x5d44, 0x5d44, 3, 19},
    {0x1002, 0x5c41, 0x5c41, 3, 19}, {0x1002, 0x5c43, 0x5c43, 3, 19}, {0x1002, 0x5c61, 0x5c63, 3, 19},
    {0x1002, 0x4150, 0x4152, 3, 20}, {0x1002, 0x4e44, 0x4e45, 3, 21}, {0x1002, 0x4e64, 0x4e65, 3, 21},
    {0x1002, 0x4e50, 0x4e50, 3, 21}, {0x1002, 0x4148, 0x4148, 3, 22}, {0x1002, 0x4168, 0x4168, 3, 22},
    {0x1002, 0x4e48, 0x4e49, 3, 22}, {0x1002, 0x4e4a, 0x4e4b, 3, 22}, {0x1002, 0x4e68, 0x4e6b, 3, 22},
    {0x1002, 0x5b60, 0x5b60, 3, 23}, {0x1002, 0x5b70, 0x5b70, 3, 23}, {0x1002, 0x5b64, 0x5b64, 3, 23},
    {0x1002, 0x5b74, 0x5b74, 3, 23}, {0x1002, 0x3e50, 0x3e50, 3, 24}, {0x1002, 0x3e70, 0x3e70, 3, 24},
    {0x1002, 0x3e54, 0x3e54, 3, 24}, {0x1002, 0x3e74, 0x3e74, 3, 24}, {0x1002, 0x4a48, 0x4a4e, 3, 25},
    {0x1002, 0x4a68, 0x4a6e, 3, 25}, {0x1002, 0x5548, 0x5554, 3, 25}, {0x1002, 0x5568, 0x5568, 3, 25},

    {0x8086, 0x7800, 0x7800, 4, 26}, {0x8086, 0x7120, 0x712a, 4, 27}, {0x8086, 0x1132, 0x1132, 4, 28},
    {0x8086, 0x2562, 0x2562, 4, 29}, {0x8086, 0x2582, 0x2582, 4, 30}, {0x8086, 0x2782, 0x2782, 4, 30},
    {0x8086, 0x2592, 0x2592, 4, 30}, {0x8086, 0x2792, 0x2792, 4, 30}, {0x8086, 0x2772, 0x2772, 4, 31},
    {0x8086, 0x2776, 0x2776, 4, 31}, {0x8086, 0x27a2, 0x27a2, 4, 31}, {0x8086, 0x27a6, 0x27a6, 4, 31},
    {0x8086, 0x2972, 0x2973, 4, 31}, {0x8086, 0x29a2, 0x29a3, 4, 32}, {0x8086, 0x2a02, 0x2a03, 4, 32},
    {0x8086, 0x2992, 0x2993, 4, 32},

    {0x102b, 0x1000, 0x1001, 5, 33}, {0x102b, 0x0520, 0x0521, 5, 34}, {0x102b, 0x0525, 0x0525, 5, 35},
    {0x102b, 0x1525, 0x1525, 5, 36}, {0x102b, 0x1527, 0x1527, 5, 37}, {0x102b, 0x2527, 0x2527, 5, 37},

    {0x12d2, 0x0018, 0x0019, 6, 38},

    {0x10de, 0x0020, 0x0020, 6, 39}, {0x10de, 0x0028, 0x002d, 6, 40}, {0x10de, 0x00a0, 0x00a0, 6, 40},
    {0x10de, 0x002e, 0x002f, 6, 40}, {0x10de, 0x0100, 0x010f, 6, 41}, {0x10de, 0x0110, 0x011f, 6, 42},
    {0x10de, 0x0150, 0x015f, 6, 42}, {0x10de, 0x0170, 0x0173, 6, 42}, {0x10de, 0x0174, 0x017c, 6, 45},
    {0x10de, 0x0180, 0x018f, 6, 42}, {0x10de, 0x0200, 0x020f, 6, 43}, {0x10de, 0x0250, 0x025f, 6, 44},
    {0x10de, 0x0280, 0x028f, 6, 44}, {0x10de, 0x0300, 0x030f, 6, 46}, {0x10de, 0x0310, 0x031f, 6, 46},
    {0x10de, 0x0321, 0x0324, 6, 47}, {0x10de, 0x0330, 0x0338, 6, 46}, {0x10de, 0x0341, 0x0343, 6, 46},
    {0x10de, 0x031a, 0x031b, 6, 48}, {0x10de, 0x0324, 0x032c, 6, 48}, {0x10de, 0x014f, 0x014f, 6, 49},
    {0x10de, 0x0221, 0x0221, 6, 49}, {0x10de, 0x00f3, 0x00f3, 6, 49}, {0x10de, 0x0161, 0x0162, 6, 49},
    {0x10de, 0x0167, 0x0167, 6, 49}, {0x10de, 0x0164, 0x0164, 6, 49}, {0x10de, 0x00f1, 0x00f2, 6, 50},
    {0x10de, 0x0140, 0x0148, 6, 50}, {0x10de, 0x0040, 0x004e, 6, 51}, {0x10de, 0x00f0, 0x00f0, 6, 51},
    {0x10de, 0x00f9, 0x00f9, 6, 51}, {0x10de, 0x00c0, 0x00c1, 6, 51}, {0x10de, 0x00c2, 0x00c2, 6, 51},
    {0x10de, 0x00c8, 0x00c8, 6, 51}, {0x10de, 0x00c9, 0x00c9, 6, 51}, {0x10de, 0x0091, 0x0092, 6, 52},
    {0x10de, 0x0099, 0x0099, 6, 52},

    {0x5333, 0x8a20, 0x8a21, 7, 53}, {0x5333, 0x8a22, 0x8a23, 7, 54}, {0x5333, 0x8c10, 0x8c12, 7, 54},
    {0x5333, 0x9102, 0x9102, 7, 55},

    {0x1039, 0x6300, 0x6300, 8, 56},

    // First above last: no device falls in this range.
    {0x1023, 0x9880, 0x9800, 9, 57},
};
// Pins the row count: adding or removing a chip without changing this number stops the build.
static_assert(arrsize(s_chips) == 129, "chip table rows");

struct SystemRow {
    u16 version; // low word of GetVersion: major in the low byte
    u8 system;
};
// The minor version is in the high byte: 0x0105 is 5.1 and gives system 5, 0x5a04 is 4.90 and
// gives system 3. A version without a row, such as 6.1 (0x0106), leaves the system at 0, which
// meets only the rules for any system.
const SystemRow s_systems[] = {
    {0x0004, 1}, {0x0a04, 2}, {0x5a04, 3}, {0x0005, 4}, {0x0105, 5}, {0x0006, 6},
};

struct VendorNameRow {
    u8 vendorClass;
    const char16_t *name;
};
// Searched by class, not by vendor id, so 0x12d2 and 0x10de, both class 6, share one name.
const VendorNameRow s_vendorNames[] = {
    {2, u"3dlabs"}, {3, u"ati"}, {4, u"intel"}, {5, u"matrox"}, {6, u"nvidia"}, {8, u"sis"},
};

// Driver versions as product.version.subversion.build in one 64-bit word.
constexpr u64 Drv(u64 product, u64 version, u64 subversion, u64 build) {
    // Same layout as DriverVersion in the adapter identifier, so a plain integer comparison orders
    // versions part by part from the left. Drv(6, 14, 10, 5664) is 0x0006000E000A1620. Each part
    // must fit in 16 bits, or it would spill into the part before it.
    return product << 48 | version << 32 | subversion << 16 | build;
}
constexpr u64 DRV_ANY_FROM = 0;
// Serves as an exclusive limit, so it admits every version but the all-ones word itself.
constexpr u64 DRV_ANY_BELOW = ~0ull;

struct RuleRow {
    u8 vendorClass; // 0: any
    u8 family;      // 0: any
    u8 system;      // 0: any
    // The range includes from and excludes below: Drv(4, 13, 1, 1240) to Drv(4, 13, 1, 1241) names
    // one single build.
    u64 from;
    u64 below;
    // COMPAT_ bits; a row may carry several, as 0x10800 is COMPAT_NO_VS together with
    // COMPAT_NO_PS_11.
    u32 flags;
};

// Row order has no effect, because a matching row adds flags and none can clear one. For example,
// vendor 0x1002, device 0x5144 is class 3, family 14; on Windows 5.1 with driver 6.14.10.6475 it
// collects 0x10 and 0x400000. With build 6476 the second of these rows no longer applies and 0x10
// is left.
const RuleRow s_rules[] = {
    {3, 8, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x8000},
    {3, 9, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x8000},
    {6, 38, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x20},
    {6, 0, 0, DRV_ANY_FROM, Drv(6, 0, 0, 0), 0x4000},
    {6, 0, 0, Drv(4, 13, 1, 1240), Drv(4, 13, 1, 1241), 0x100},
    {6, 0, 0, Drv(5, 13, 1, 1240), Drv(5, 13, 1, 1241), 0x100},
    {6, 0, 0, DRV_ANY_FROM, Drv(6, 13, 10, 4072), 0x800000},
    {6, 41, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x200000},
    {6, 42, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x200000},
    {6, 43, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x200000},
    {6, 43, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x400},
    {6, 41, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x1},
    {6, 42, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x1},
    {6, 43, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x1},
    {6, 44, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x1},
    {6, 0, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x1000000},
    {3, 13, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x10},
    {3, 14, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x10},
    {3, 15, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x10},
    {6, 46, 0, Drv(4, 14, 10, 5664), Drv(4, 14, 10, 5673), 0x8},
    {6, 46, 0, Drv(6, 14, 10, 5664), Drv(6, 14, 10, 5673), 0x8},
    {6, 47, 0, Drv(4, 14, 10, 5664), Drv(4, 14, 10, 5673), 0x8},
    {6, 47, 0, Drv(6, 14, 10, 5664), Drv(6, 14, 10, 5673), 0x8},
    {6, 48, 0, Drv(4, 14, 10, 5664), Drv(4, 14, 10, 5673), 0x8},
    {6, 48, 0, Drv(6, 14, 10, 5664), Drv(6, 14, 10, 5673), 0x8},
    {4, 0, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x80},
    {6, 0, 2, DRV_ANY_FROM, DRV_ANY_BELOW, 0x2},
    {6, 0, 3, DRV_ANY_FROM, DRV_ANY_BELOW, 0x2},
    {3, 13, 0, Drv(4, 14, 10, 6094), Drv(4, 14, 10, 6497), 0x40},
    {3, 13, 0, Drv(6, 14, 10, 6094), Drv(6, 14, 10, 6497), 0x40},
    {3, 10, 0, Drv(4, 14, 10, 6094), Drv(4, 14, 10, 6497), 0x40},
    {3, 10, 0, Drv(6, 14, 10, 6094), Drv(6, 14, 10, 6497), 0x40},
    {4, 27, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x1000},
    {6, 39, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x1000},
    {6, 40, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x1000},
    {6, 0, 0, Drv(4, 14, 10, 5664), Drv(4, 14, 10, 5673), 0x200},
    {6, 0, 0, Drv(6, 14, 10, 5664), Drv(6, 14, 10, 5673), 0x200},
    {3, 16, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x20000},
    {3, 17, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x20000},
    {3, 18, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x20000},
    {3, 19, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x20000},
    {4, 30, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x4000040},
    {4, 31, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x4000040},
    {4, 32, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x4000040},
    {4, 26, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x8000000},
    {4, 27, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x8000000},
    {4, 28, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x8000000},
    {4, 29, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x8000000},
    {4, 30, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x10000000},
    {4, 31, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x10000000},
    {4, 32, 0, DRV_ANY_FROM, DRV_ANY_BELOW, 0x10000000},
    {3, 0, 1, Drv(4, 14, 1, 512), DRV_ANY_BELOW, 0x10800},
    {3, 0, 2, Drv(4, 14, 1, 512), DRV_ANY_BELOW, 0x10800},
    {3, 0, 3, Drv(4, 14, 1, 512), DRV_ANY_BELOW, 0x10800},
    {0, 0, 1, DRV_ANY_FROM, DRV_ANY_BELOW, 0x10800},
    {0, 0, 2, DRV_ANY_FROM, DRV_ANY_BELOW, 0x10800},
    {0, 0, 3, DRV_ANY_FROM, DRV_ANY_BELOW, 0x10800},
    {6, 0, 6, DRV_ANY_FROM, DRV_ANY_BELOW, 0x2000},
    {3, 0, 0, Drv(4, 14, 10, 0), Drv(4, 14, 10, 9138), 0x400000},
    {3, 0, 0, Drv(6, 14, 10, 0), Drv(6, 14, 10, 6476), 0x400000},
    {6, 0, 0, Drv(4, 14, 10, 0), Drv(4, 14, 10, 6176), 0x400000},
    {6, 0, 0, Drv(6, 14, 10, 0), Drv(6, 14, 10, 6177), 0x400000},
};
static_assert(arrsize(s_rules) == 62, "rule table rows");

struct FamilyValueRow {
    u8 family;
    u8 valueA;
    u8 valueB;
};
// A family has at most one row. Families without one, such as 18, 33 or the not-found 0, keep the
// (2, 2) that IDxCompatDetect sets at its start.
const FamilyValueRow s_familyValues[] = {
    {13, 1, 0}, {14, 1, 0}, {15, 1, 0},
    {16, 1, 1}, {17, 1, 1}, {19, 1, 1}, {20, 1, 1}, {21, 1, 1}, {22, 1, 1}, {23, 1, 1}, {24, 1, 1},
    {30, 1, 1}, {31, 1, 1}, {32, 1, 1}, {43, 1, 1}, {44, 1, 1}, {46, 1, 1}, {49, 1, 1},
    {25, 2, 2}, {50, 2, 2}, {51, 2, 2}, {52, 2, 2},
    {26, 0, 0}, {27, 0, 0}, {28, 0, 0}, {29, 0, 0}, {38, 0, 0}, {39, 0, 0}, {40, 0, 0}, {41, 0, 0},
    {42, 0, 0},
    {45, 0, 1}, {47, 0, 1}, {48, 0, 1},
};
static_assert(arrsize(s_familyValues) == 34, "family value rows");

// Only the rule side has a wildcard: a chip of unknown family (0) still meets a rule for any
// family, but not one that names a family.
bool Matches(u32 ruleValue, u32 value) {
    return ruleValue == 0 || ruleValue == value;
}

} // namespace

void IDxCompatDetect(Dx9Adapter *adapter) {
    // The defaults come first because an adapter of another device type returns just below with
    // these values; its PCI ids and family name are not written at all.
    adapter->compatFlags = 0;
    adapter->compatValueA = 2;
    adapter->compatValueB = 2;
    // 1 is D3DDEVTYPE_HAL, the hardware device type.
    if (adapter->deviceType != 1)
        return;

    IDirect3D9 *d3d = Dx9BindGet();
    ASSERT(d3d);
    D3DADAPTER_IDENTIFIER9 identifier;
    DX9_CHECK(d3d->GetAdapterIdentifier(adapter->ordinal, 0, &identifier));
    adapter->deviceId = identifier.DeviceId;
    adapter->vendorId = identifier.VendorId;

    u32 vendorClass = 0, family = 0;
    for (const ChipRow &row : s_chips) {
        if (row.vendor != identifier.VendorId)
            continue;
        // Set before the range test, so a chip missing from the table still gets its vendor's
        // class with family 0, and with it the rules meant for the whole vendor.
        vendorClass = row.vendorClass;
        if (row.first <= identifier.DeviceId && identifier.DeviceId <= row.last) {
            family = row.family;
            break;
        }
    }

    u32 system = 0;
    // The low word holds the major and minor version; the bits above it describe the build and
    // platform and would spoil the comparison with the table.
    u32 version = GetVersion() & 0xFFFF;
    for (const SystemRow &row : s_systems) {
        if (row.version == version)
            system = row.system;
    }

    // Made unsigned to compare with the rule limits: DRV_ANY_BELOW is the largest u64, but read as
    // a signed value it would be -1 and lie below every version.
    u64 driver = static_cast<u64>(identifier.DriverVersion.QuadPart);
    u32 flags = 0;
    for (const RuleRow &rule : s_rules) {
        if (Matches(rule.vendorClass, vendorClass) && Matches(rule.family, family) &&
            Matches(rule.system, system) && rule.from <= driver && driver < rule.below)
            flags |= rule.flags;
    }
    // This bit is set for each hardware adapter, whatever the rules say. Vendor 0x8086, device
    // 0x2582 (class 4, family 30) on Windows 5.1 gets 0x80 | 0x4000040 | 0x10000000 = 0x140000C0
    // from the rules and ends with 0x140000C1.
    adapter->compatFlags = flags | COMPAT_NO_USER_CLIP_PLANES;

    for (const FamilyValueRow &row : s_familyValues) {
        if (row.family == family) {
            adapter->compatValueA = row.valueA;
            adapter->compatValueB = row.valueB;
        }
    }

    // Classes 0, 1, 7 and 9 have no name row and copy nothing below, so the name has to be emptied
    // here or old text would stay.
    adapter->familyName[0] = 0;
    for (const VendorNameRow &row : s_vendorNames) {
        if (row.vendorClass == vendorClass)
            StrCopy(adapter->familyName, row.name, DX9_FAMILY_NAME_CHARS);
    }
}
