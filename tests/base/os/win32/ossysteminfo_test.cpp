/*
 * Checks the 92-byte system record and the probes that fill it, first as a byte image and then
 * through OsSysInfoGet and the separate probe calls. Tests of the library probes register fake
 * modules whose exports hand back fixed values, set the file-level variables those exports read,
 * run the probe and compare the fields. Other expectations are worked out again from the machine
 * itself, by cpuid, uname, sysconf and /proc/meminfo. Sound values, file versions, the locale and
 * registered modules outlive a single call, so the fixture or the test itself has to put them back
 * before the next test runs.
 */
#include "base/os/win32/ossysteminfo.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/os/win32/osprobeapi.h"
#include "platform/control/sysinfo_control.h"
#include "platform/d3d9/ddraw.h"
#include "platform/win32/module.h"

namespace {

// --- The record's wire layout -----------------------------------------------------

#define FIELD_AT(field, offset, bytes)                                                             \
    static_assert(offsetof(OsSysInfo, field) == (offset) &&                                        \
                      sizeof(OsSysInfo::field) == (bytes),                                         \
                  #field)
// Each offset is the previous offset plus the previous size, so the fields have no padding between
// them: m_cpuVendor starts at 12 and takes 12 bytes, which puts m_osMajor at 24. Widening or
// moving a field breaks the build here before any test runs.
FIELD_AT(m_version, 0, 1);
FIELD_AT(m_reserved0, 1, 1);
FIELD_AT(m_size, 2, 2);
FIELD_AT(m_processors, 4, 1);
FIELD_AT(m_reserved1, 5, 1);
FIELD_AT(m_cpuFeatures, 6, 2);
FIELD_AT(m_cpuSpeedMhz, 8, 2);
FIELD_AT(m_cpuSignature, 10, 2);
FIELD_AT(m_cpuVendor, 12, 12);
FIELD_AT(m_osMajor, 24, 1);
FIELD_AT(m_osMinor, 25, 1);
FIELD_AT(m_memoryMb, 26, 2);
FIELD_AT(m_probeFlags, 28, 4);
FIELD_AT(m_d3dDeviceId, 32, 4);
FIELD_AT(m_d3dDriverBuild, 36, 4);
FIELD_AT(m_d3dVendorId, 40, 4);
FIELD_AT(m_videoMemoryMb, 44, 2);
FIELD_AT(m_directXLevel, 46, 2);
FIELD_AT(m_soundName, 48, 24);
FIELD_AT(m_soundVendor, 72, 16);
FIELD_AT(m_soundCaps, 88, 4);
// The last field ends at 88 + 4 = 92, so there is no tail padding either. The same number is what
// m_size has to carry.
static_assert(sizeof(OsSysInfo) == 92);
#undef FIELD_AT

// Multi-byte fields get values whose bytes mostly differ, so a swapped byte order or a shifted
// field shows up in the comparison.
TEST(OsSysInfoRecord, BytesAreTheWireImage) {
    OsSysInfo info;
    // The reserved bytes and the tails of the two sound texts are not assigned below, yet memcmp
    // reads them. Without this clearing they would hold whatever was on the stack.
    memset(&info, 0, sizeof(info));
    info.m_version = 3;
    info.m_size = 92;
    info.m_processors = 0x11;
    info.m_cpuFeatures = 0x0302;
    info.m_cpuSpeedMhz = 0x0A0B;
    info.m_cpuSignature = 0x0623;
    // The twelve letters fill the field completely, so it has no terminator. A strcpy would write
    // its zero into m_osMajor.
    memcpy(info.m_cpuVendor, "GenuineIntel", 12);
    info.m_osMajor = 6;
    info.m_osMinor = 1;
    info.m_memoryMb = 0x1000;
    info.m_probeFlags = 0x0A;
    info.m_d3dDeviceId = 0x12345678;
    info.m_d3dDriverBuild = 0xABCD;
    info.m_d3dVendorId = 0x10DE;
    info.m_videoMemoryMb = 0x0100;
    info.m_directXLevel = 0x9020;
    strcpy(info.m_soundName, "Device");
    strcpy(info.m_soundVendor, "Maker");
    info.m_soundCaps = 0x00200403;

    // Numbers stand low byte first: the speed 0x0A0B at offset 8 becomes 0B 0A, and the level
    // 0x9020 at offset 46 becomes 20 90.
    const unsigned char expected[92] = {
        3, 0, 92, 0, 0x11, 0, 0x02, 0x03, 0x0B, 0x0A, 0x23, 0x06,         // 0..11
        'G', 'e', 'n', 'u', 'i', 'n', 'e', 'I', 'n', 't', 'e', 'l',       // 12..23
        6, 1, 0x00, 0x10, 0x0A, 0, 0, 0,                                  // 24..31
        0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0, 0, 0xDE, 0x10, 0, 0,       // 32..43
        0x00, 0x01, 0x20, 0x90,                                           // 44..47
        'D', 'e', 'v', 'i', 'c', 'e', 0, 0, 0, 0, 0, 0,                   // 48..59
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                               // 60..71
        'M', 'a', 'k', 'e', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,         // 72..87
        0x03, 0x04, 0x20, 0x00,                                           // 88..91
    };
    EXPECT_EQ(memcmp(&info, expected, sizeof(expected)), 0);
}

// --- Stand-in libraries of the probes ------------------------------------------------

// Each function has the type the probe calls it through (osprobeapi.h); the
// records are read and written by byte offset, so that their layout is
// checked too.
typedef OsComObject FakeCom;

// The fake objects are statics, so there is nothing to free and no count to keep.
u32 FakeRelease(FakeCom *) {
    return 0;
}

// Answers just for adapter 0 with flags 2 and fails otherwise, which makes the arguments of the
// probe part of the test.
LONG FakeGetAdapterIdentifier(FakeCom *, u32 adapter, u32 flags, OsD3dAdapterIdentifier8 *record) {
    unsigned char *identifier = reinterpret_cast<unsigned char *>(record);
    if (adapter != 0 || flags != 2)
        return -1;
    // The record's fields after the two 512-byte texts.
    const u32 values[] = {0x00071234, 0x0006000E, 0x10DE,
                          0x0322}; // version low/high, vendor, device
    // Offset 1024 is the end of the two 512-byte texts. The low version word 0x00071234 is
    // expected back as driver build 0x1234, its lower 16 bits.
    memcpy(identifier + 1024, values, sizeof(values));
    return 0;
}

// The position in the table is the contract: the probe calls by slot number, with release in slot
// 2 and the adapter query in slot 5. A call through one of the null slots would crash the test.
void *s_d3dFunctions[] = {nullptr, nullptr, reinterpret_cast<void *>(&FakeRelease), nullptr,
                          nullptr, reinterpret_cast<void *>(&FakeGetAdapterIdentifier)};
FakeCom s_d3d = {s_d3dFunctions};

// A version other than 120 gets no object, so a probe that asks for another one would leave the
// Direct3D fields empty.
FakeCom *FakeDirect3DCreate8(u32 sdkVersion) {
    return sdkVersion == 120 ? &s_d3d : nullptr;
}

// The first four bytes of the caps record must be 0x10002000. The total is 256 MB plus 300 KB; the
// excess is under half a megabyte, so rounding to nearest gives 256 while rounding up would give
// 257.
LONG FakeGetAvailableVidMem(FakeCom *, OsDdsCaps2 *record, u32 *total, u32 *free) {
    u32 caps;
    memcpy(&caps, record, 4);
    if (caps != 0x10002000)
        return -1;
    *total = (256u << 20) + (300u << 10); // rounds to 256 MB
    *free = 0;
    return 0;
}

// Sized for 24 slots because the video memory call sits in slot 23. The initialiser reaches slot 2
// and leaves the rest null, so the fixture fills slot 23 before each of its tests.
void *s_ddraw7Functions[24] = {nullptr, nullptr, reinterpret_cast<void *>(&FakeRelease)};
FakeCom s_ddraw7 = {s_ddraw7Functions};

// Compares the first four bytes of the interface id, which is enough to tell whether the probe
// asks for the expected interface, and hands out the second fake object.
LONG FakeQueryInterface(FakeCom *, const OsGuid *guid, FakeCom **out) {
    u32 iid;
    memcpy(&iid, guid, 4);
    if (iid != 0x15E65EC0)
        return -1;
    *out = &s_ddraw7;
    return 0;
}

void *s_ddrawFunctions[] = {reinterpret_cast<void *>(&FakeQueryInterface), nullptr,
                            reinterpret_cast<void *>(&FakeRelease)};
FakeCom s_ddraw = {s_ddrawFunctions};

// DirectDrawCreate as the platform declares it; the object is reached by slot.
HRESULT FakeDirectDrawCreate(GUID *device, IDirectDraw **out, IUnknown *) {
    // The probe has to ask for the default device, which DirectDraw expresses as a null GUID
    // pointer.
    if (device)
        return -1;
    *out = reinterpret_cast<IDirectDraw *>(&s_ddraw);
    return 0;
}

// The answer of the fake connection call. The fixture does not reset these two, so a test that
// registers m_wininet sets both before it probes.
u32 s_internetFlags;
BOOL s_internetResult;

// The flags are written even when the result is FALSE. That lets a test show that flags from a
// failed call are ignored.
BOOL FakeInternetGetConnectedState(u32 *flags, u32) {
    *flags = s_internetFlags;
    return s_internetResult;
}

const PlatformExport s_d3d8Exports[] = {
    {"Direct3DCreate8", 0, PlatformExportAddress(&FakeDirect3DCreate8)}};
const PlatformExport s_ddrawExports[] = {
    {"DirectDrawCreate", 0, PlatformExportAddress(&FakeDirectDrawCreate)}};
const PlatformExport s_wininetExports[] = {
    {"InternetGetConnectedState", 0, PlatformExportAddress(&FakeInternetGetConnectedState)}};

// Keeps the list of modules a test has registered and undoes the process-wide state afterwards.
// The module members describe libraries that do not exist for the probes until Register is called
// on them, so a test without that call sees a machine lacking them.
class OsSysInfoProbes : public testing::Test {
protected:
    void SetUp() override {
        s_ddraw7Functions[23] = reinterpret_cast<void *>(&FakeGetAvailableVidMem);
        // The sound values are kept between calls to OsSysInfoGet, so each test of the fixture
        // starts from empty ones.
        OsSysInfoSetSound("", "", 0, 0, 0);
    }
    void TearDown() override {
        for (PlatformModule *module : m_registered) {
            // A probe must release the library it loaded; a load count above zero here means one
            // of its return paths forgot to.
            EXPECT_EQ(module->loads, 0u) << module->name << " left loaded";
            PlatformModuleUnregister(module);
        }
        PlatformFileVersionsClear();
        PlatformUserLocaleSet(nullptr);
    }
    void Register(PlatformModule *module) {
        // The registry and m_registered both work with the pointer, so the module has to live
        // until TearDown. A module local to a test must be unregistered and taken off the list
        // before the test returns.
        PlatformModuleRegister(module);
        m_registered.push_back(module);
    }

    PlatformModule m_d3d8 = {"d3d8.dll", s_d3d8Exports, 1, nullptr, 0};
    PlatformModule m_ddraw = {"ddraw.dll", s_ddrawExports, 1, nullptr, 0};
    PlatformModule m_wininet = {"wininet.dll", s_wininetExports, 1, nullptr, 0};
    // Loads under the name of the DVD library but exports nothing, which separates a missing entry
    // point from a missing library.
    PlatformModule m_noExports = {"setupapi.dll", nullptr, 0, nullptr, 0};
    std::vector<PlatformModule *> m_registered;
};

// /proc/meminfo's total, to the nearest MB, capped as a 32-bit status reports it.
u32 MemoryMbExpected() {
    // If the file cannot be opened, kib stays 0 and the result is 0.
    FILE *file = fopen("/proc/meminfo", "r");
    unsigned long long kib = 0;
    char line[256];
    while (file && fgets(line, sizeof(line), file)) {
        if (sscanf(line, "MemTotal: %llu kB", &kib) == 1)
            break;
    }
    if (file)
        fclose(file);
    // Worked in 64 bits so that the rounding cannot wrap. With 4 GiB or more the cap gives
    // 0xFFFFFFFF, adding 0x80000 gives 0x10007FFFF, and the shift yields 4096; in 32 bits the same
    // sum would wrap and yield 0.
    unsigned long long bytes = kib * 1024;
    if (bytes > 0xFFFFFFFFull)
        bytes = 0xFFFFFFFFull;
    return static_cast<u32>((bytes + 0x80000) >> 20);
}

TEST_F(OsSysInfoProbes, RecordDescribesThisMachine) {
    OsSysInfoSetSound("A sound device with a long name", "A vendor with a long name", 64, 32, 3);
    OsSysInfo info;
    // A nonzero filling makes a field that the probe forgets to write differ from the zeros
    // expected below, including the reserved bytes.
    memset(&info, 0xEE, sizeof(info));
    OsSysInfoGet(&info);

    EXPECT_EQ(info.m_version, 3);
    EXPECT_EQ(info.m_size, 92);
    EXPECT_EQ(info.m_reserved0, 0);
    EXPECT_EQ(info.m_reserved1, 0);
    // The field is one byte, so the expected count is cut to its low eight bits in the same way.
    EXPECT_EQ(info.m_processors, static_cast<u8>(sysconf(_SC_NPROCESSORS_ONLN)));

    unsigned eax, ebx, ecx, edx;
    // Leaf 0 returns the vendor text in the order EBX, EDX, ECX, which is why the copies below do
    // not follow the register names.
    __cpuid(0, eax, ebx, ecx, edx);
    char vendor[12];
    memcpy(vendor, &ebx, 4);
    memcpy(vendor + 4, &edx, 4);
    memcpy(vendor + 8, &ecx, 4);
    // Built with an explicit length because the twelve bytes carry no terminator.
    EXPECT_EQ(std::string(info.m_cpuVendor, 12), std::string(vendor, 12));
    __cpuid(1, eax, ebx, ecx, edx);
    // The low twelve bits of leaf 1 EAX hold stepping, model and family, four bits each.
    EXPECT_EQ(info.m_cpuSignature, eax & 0xFFF);
    // Leaf 1 reports SSE2 in EDX bit 26 and SSE3 in ECX bit 0. Comparing both sides as booleans
    // keeps the test independent of the record's own bit positions.
    EXPECT_EQ((info.m_cpuFeatures & OS_CPU_SSE2) != 0, (edx & (1u << 26)) != 0);
    EXPECT_EQ((info.m_cpuFeatures & OS_CPU_SSE3) != 0, (ecx & 1u) != 0);
    ASSERT_TRUE(info.m_cpuFeatures & OS_CPU_TSC); // every x86-64 processor has one
    // The speed depends on the machine, so just a plausible range is checked.
    EXPECT_GT(info.m_cpuSpeedMhz, 100);
    EXPECT_LT(info.m_cpuSpeedMhz, 10000);

    utsname name;
    ASSERT_EQ(uname(&name), 0);
    unsigned major = 0, minor = 0;
    sscanf(name.release, "%u.%u", &major, &minor);
    EXPECT_EQ(info.m_osMajor, major);
    EXPECT_EQ(info.m_osMinor, minor);
    EXPECT_EQ(info.m_memoryMb, MemoryMbExpected());

    // No connection, DVD or Direct3D 8 here; DirectDraw reports the software
    // device's video memory.
    EXPECT_EQ(info.m_probeFlags, OS_PROBE_INTERNET_UNAVAILABLE | OS_PROBE_DVD_UNAVAILABLE);
    EXPECT_EQ(info.m_d3dDeviceId, 0u);
    EXPECT_EQ(info.m_d3dDriverBuild, 0u);
    EXPECT_EQ(info.m_d3dVendorId, 0u);
    EXPECT_EQ(info.m_videoMemoryMb, 512);
    EXPECT_EQ(info.m_directXLevel, 0);

    // The name field has 24 bytes, so 23 characters and a terminator remain; the vendor field has
    // 16, which leaves 15.
    EXPECT_STREQ(info.m_soundName, "A sound device with a l");
    EXPECT_STREQ(info.m_soundVendor, "A vendor with a");
    // The third sound argument takes bits 0 to 3, the first number bits 4 to 15 and the second the
    // upper half: 3, 64 and 32 pack to 0x00200403.
    EXPECT_EQ(info.m_soundCaps, 3u | 64u << 4 | 32u << 16);
}

// Runs all library probes through one OsSysInfoGet call. The expected numbers are those the fakes
// above return, after the cut of the driver version to 16 bits and the rounding of the video
// memory.
TEST_F(OsSysInfoProbes, GraphicsAndConnectionLibrariesFillTheirFields) {
    Register(&m_d3d8);
    Register(&m_ddraw);
    Register(&m_wininet);
    Register(&m_noExports); // a DVD library without its entry points
    s_internetFlags = 1;
    s_internetResult = TRUE;
    OsSysInfo info;
    OsSysInfoGet(&info);
    EXPECT_EQ(info.m_d3dDeviceId, 0x0322u);
    EXPECT_EQ(info.m_d3dDriverBuild, 0x1234u);
    EXPECT_EQ(info.m_d3dVendorId, 0x10DEu);
    EXPECT_EQ(info.m_videoMemoryMb, 256);
    EXPECT_EQ(info.m_probeFlags, OS_PROBE_INTERNET | OS_PROBE_DVD_UNAVAILABLE);

}

TEST_F(OsSysInfoProbes, ConnectionProbeReportsFlagsAndFailure) {
    // Starting from 7 shows that the output is overwritten even when the probe cannot run.
    u32 connected = 7;
    EXPECT_FALSE(OsIsInternetConnected(&connected)); // no library
    EXPECT_EQ(connected, 0u);
    Register(&m_wininet);
    struct Case {
        BOOL result;
        u32 flags;
        u32 connected;
    } cases[] = {{TRUE, 1, 1}, {TRUE, 0x11, 1}, {TRUE, 0x10, 0}, {FALSE, 1, 0}};
    // The return value says whether the library could be asked, the output whether there is a
    // connection. Bit 0 of the flags decides: 0x11 gives 1 and 0x10 gives 0, and the output is 1
    // rather than the flag word. A FALSE from the library counts as not connected, though the
    // probe did run.
    for (const Case &c : cases) {
        s_internetResult = c.result;
        s_internetFlags = c.flags;
        connected = 7;
        EXPECT_TRUE(OsIsInternetConnected(&connected));
        EXPECT_EQ(connected, c.connected) << c.result << " " << c.flags;
    }
    u32 dvd = 7;
    EXPECT_FALSE(OsHasDvdDrive(&dvd));
    EXPECT_EQ(dvd, 0u);
}

TEST_F(OsSysInfoProbes, DirectXLevelFollowsTheFileVersions) {
    auto version = [](u32 a, u32 b, u32 c, u32 d) {
        return std::pair<u32, u32>(a << 16 | b, c << 16 | d);
    };
    struct Case {
        std::pair<u32, u32> d3d9, d3d8, ddraw;
        u16 level;
    } cases[] = {
        {version(4, 9, 0, 904), version(4, 8, 1, 881), {}, 0x9020},
        {version(0, 0, 0, 1), {}, {}, 0x9020}, // any version at all
        {{}, version(4, 8, 1, 900), {}, 0x8120},
        {{}, version(4, 8, 1, 901), {}, 0x8161},
        {{}, version(4, 9, 0, 0), {}, 0x8161},
        {{}, version(5, 1, 2600, 901), {}, 0x8161},
        {{}, version(5, 1, 2600, 881), {}, 0x8120},
        {{}, version(4, 8, 1, 880), version(4, 8, 0, 400), 0x8020},
        {{}, version(6, 0, 0, 0), version(5, 1, 2258, 400), 0x8020},
        {{}, version(6, 0, 0, 0), version(5, 1, 2258, 399), 0},
        {{}, {}, version(6, 0, 0, 0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << std::hex << c.level);
        // Versions stay set until cleared, so a file from the previous case would otherwise decide
        // this one.
        PlatformFileVersionsClear();
        // A pair of zeros in the table means that the file is absent.
        if (c.d3d9.first || c.d3d9.second)
            PlatformFileVersionSet("d3d9.dll", c.d3d9.first, c.d3d9.second, 1024);
        if (c.d3d8.first || c.d3d8.second)
            PlatformFileVersionSet("D3D8.DLL", c.d3d8.first, c.d3d8.second, 1024);
        if (c.ddraw.first || c.ddraw.second)
            PlatformFileVersionSet("ddraw.dll", c.ddraw.first, c.ddraw.second, 1024);
        OsSysInfo info;
        OsSysInfoGet(&info);
        EXPECT_EQ(info.m_directXLevel, c.level);
    }
}

// A DVD library whose optical drives are the listed device paths.
const char *const *s_drivePaths;
bool s_classDevsFail;
// Goes up for each list opened and down for each one destroyed, so zero after a probe means that
// it cleaned up on the path it took.
int s_openLists;

// The 0x10 flag selects between two lists, each with its own class GUID; a mismatch of flag and
// GUID fails like a real error, with the invalid handle of all ones. The handles 1 and 2 are mere
// markers that let the enumeration tell the lists apart.
HANDLE FakeGetClassDevs(const OsGuid *guid, const char *, void *, u32 flags) {
    if (s_classDevsFail)
        return reinterpret_cast<void *>(~uintptr_t(0));
    bool interfaces = (flags & 0x10) != 0;
    u32 classGuid;
    memcpy(&classGuid, guid, 4);
    if (classGuid != (interfaces ? 0x53F56308u : 0x4D36E965u))
        return reinterpret_cast<void *>(~uintptr_t(0));
    ++s_openLists;
    return reinterpret_cast<void *>(uintptr_t(interfaces ? 2 : 1));
}

// Serves only the interface list. The null at the end of s_drivePaths stops the enumeration, and
// the caller must not ask beyond that index, since the array ends there.
BOOL FakeEnumInterfaces(HANDLE set, void *, const OsGuid *, u32 index, OsDeviceInterfaceData *record) {
    unsigned char *data = reinterpret_cast<unsigned char *>(record);
    if (set != reinterpret_cast<void *>(uintptr_t(2)) || !s_drivePaths[index])
        return FALSE;
    memcpy(data + 20, &index, 4); // the record's flags word carries the index
    return TRUE;
}

// Follows the two-call pattern of the system: the needed size is reported before the buffer is
// judged, so a first call without a buffer fails but still delivers it. The path \\?\ide#cdrom#1
// has 15 characters, so 4 + 15 + 1 = 20 bytes are needed.
BOOL FakeGetDetail(HANDLE, OsDeviceInterfaceData *record, OsDeviceInterfaceDetailA *detailRecord, u32 bytes,
                   u32 *required, void *) {
    const unsigned char *data = reinterpret_cast<const unsigned char *>(record);
    unsigned char *detail = reinterpret_cast<unsigned char *>(detailRecord);
    u32 index;
    memcpy(&index, data + 20, 4);
    u32 needed = 4 + static_cast<u32>(strlen(s_drivePaths[index])) + 1;
    if (required)
        *required = needed;
    if (!detail || bytes < needed)
        return FALSE;
    // The text follows the record's four-byte size field.
    strcpy(reinterpret_cast<char *>(detail + 4), s_drivePaths[index]);
    return TRUE;
}

BOOL FakeDestroyList(HANDLE) {
    --s_openLists;
    return TRUE;
}

// Every property query fails, so in the test below a DVD drive can be found just by its device
// path.
BOOL FakeGetProperty() {
    return FALSE;
}

const PlatformExport s_setupapiExports[] = {
    {"SetupDiGetClassDevsA", 0, PlatformExportAddress(&FakeGetClassDevs)},
    {"SetupDiEnumDeviceInterfaces", 0, PlatformExportAddress(&FakeEnumInterfaces)},
    {"SetupDiGetDeviceInterfaceDetailA", 0, PlatformExportAddress(&FakeGetDetail)},
    {"SetupDiGetDeviceRegistryPropertyA", 0, PlatformExportAddress(&FakeGetProperty)},
    {"SetupDiDestroyDeviceInfoList", 0, PlatformExportAddress(&FakeDestroyList)},
};

TEST_F(OsSysInfoProbes, DvdProbeLooksForDvdInTheDevicePaths) {
    // The count 5 has to match the number of entries in s_setupapiExports.
    PlatformModule setupapi = {"setupapi.dll", s_setupapiExports, 5, nullptr, 0};
    Register(&setupapi);
    const char *const withDvd[] = {"\\\\?\\ide#cdrom#1", "\\\\?\\scsi#DVD-Rom#2", nullptr};
    const char *const cdOnly[] = {"\\\\?\\ide#cdrom#1", nullptr};
    const char *const none[] = {nullptr};
    struct Case {
        const char *const *paths;
        bool fail, ran;
        u32 dvd;
    } cases[] = {{withDvd, false, true, 1}, {cdOnly, false, false, 0}, {none, false, false, 0},
                 {withDvd, true, false, 0}};
    // Of the four cases only the path containing DVD makes the probe succeed. A plain CD drive, an
    // empty list and a failed open all return false with the output set to 0.
    for (const Case &c : cases) {
        s_drivePaths = c.paths;
        s_classDevsFail = c.fail;
        u32 dvd = 7;
        EXPECT_EQ(OsHasDvdDrive(&dvd), c.ran);
        EXPECT_EQ(dvd, c.dvd);
        EXPECT_EQ(s_openLists, 0); // both lists destroyed
    }
    s_drivePaths = withDvd;
    s_classDevsFail = false;
    OsSysInfo info;
    OsSysInfoGet(&info);
    // Masked to the two DVD bits because the connection probe writes its own bits into the same
    // word.
    EXPECT_EQ(info.m_probeFlags & (OS_PROBE_DVD | OS_PROBE_DVD_UNAVAILABLE), OS_PROBE_DVD);
    // The module is a local of this test and is gone before TearDown runs, so it is unregistered
    // here and the list is emptied. Leaving it listed would make TearDown follow a dangling
    // pointer.
    for (PlatformModule *module : m_registered)
        PlatformModuleUnregister(module);
    EXPECT_EQ(setupapi.loads, 0u);
    m_registered.clear();
}

TEST(OsSysInfo, FileVersionNeedsABlockOfAtMost8192Bytes) {
    u32 ms = 1, ls = 1;
    OsGetFileVersion("nothing.dll", &ms, &ls);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(ls, 0u);
    PlatformFileVersionSet("lib.dll", 0x00050001, 0x0A280001, 8192);
    // A full path finds the entry set under the bare file name.
    OsGetFileVersion("C:\\Windows\\System32\\lib.dll", &ms, &ls);
    EXPECT_EQ(ms, 0x00050001u);
    EXPECT_EQ(ls, 0x0A280001u);
    // One byte above the limit makes the lookup report zeros, although the file and its version
    // are the same as before.
    PlatformFileVersionSet("lib.dll", 0x00050001, 0x0A280001, 8193);
    OsGetFileVersion("lib.dll", &ms, &ls);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(ls, 0u);
    PlatformFileVersionsClear();
}

TEST(OsSysInfo, VersionAtLeastComparesWithinOneMajorNumber) {
    struct Case {
        u32 ms, ls;
        bool expected;
    } cases[] = {
        {0x00040008, 0x00010385, true},  // 4.8.1.901 itself
        {0x00040008, 0x00010384, false}, // 4.8.1.900
        {0x00040008, 0x00020000, true},  // later build
        {0x00040009, 0x00000000, true},  // later minor
        {0x00040007, 0xFFFFFFFF, false}, // earlier minor
        {0x00050000, 0x00000000, false}, // another major, however high
        {0x00030009, 0x00000000, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OsVersionAtLeast(c.ms, c.ls, 4, 8, 1, 901), c.expected)
            << std::hex << c.ms << "." << c.ls;
}

TEST(OsSysInfo, SoundValuesAreCutAndSaturated) {
    // Each number exceeds its bit field and is expected at the maximum instead of wrapped: 20
    // becomes 15 in four bits, 5000 becomes 4095 in twelve and 70000 becomes 65535 in sixteen.
    OsSysInfoSetSound("Short", "V", 5000, 70000, 20);
    OsSysInfo info;
    OsSysInfoGet(&info);
    EXPECT_STREQ(info.m_soundName, "Short");
    EXPECT_STREQ(info.m_soundVendor, "V");
    // Checks the bytes behind the text too, since the whole field is part of the record's image.
    for (size_t i = strlen("Short"); i < sizeof(info.m_soundName); ++i)
        EXPECT_EQ(info.m_soundName[i], 0);
    EXPECT_EQ(info.m_soundCaps, 0xFu | 0xFFFu << 4 | 0xFFFFu << 16);
    OsSysInfoSetSound("", "", 0, 0, 0);
}

// The memory status in MiB: the total physical memory is the kernel's, and
// what is available never exceeds what there is.
TEST(OsSysInfo, MemoryStatusInMegabytes) {
    FILE *file = fopen("/proc/meminfo", "r");
    ASSERT_NE(file, nullptr);
    unsigned long long kib = 0;
    char line[256];
    while (fgets(line, sizeof(line), file))
        if (sscanf(line, "MemTotal: %llu kB", &kib) == 1)
            break;
    fclose(file);
    OsMemoryStatus status = {};
    OsGetMemoryStatus(&status);
    // Here the total is cut to whole MiB and not capped, whereas the record rounds to nearest and
    // caps at 4096, so the two figures may differ on the same machine.
    EXPECT_EQ(status.totalPhysical, (u32)(kib / 1024));
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_GE(status.totalPageFile, status.totalPhysical);
    EXPECT_LE(status.availablePageFile, status.totalPageFile);
    EXPECT_GT(status.totalVirtual, 0u);
    EXPECT_LE(status.availableVirtual, status.totalVirtual);
    EXPECT_LE(status.memoryLoad, 100u);
}

TEST(OsSysInfoLocale, UserLanguageFromTheLocale) {
    struct Case {
        const char *locale;
        u32 language;
    } cases[] = {
        {"en_US.UTF-8", 0}, {"C", 0},        {"ko_KR.UTF-8", 1}, {"fr_FR", 2},     {"de_AT", 3},
        {"it_IT", 4},       {"es_ES", 5},    {"ca_ES", 5},       {"eu_ES", 5},     {"gl_ES", 5},
        {"zh_TW", 6},       {"zh_HK", 6},    {"zh_MO", 6},       {"zh_CN.GB18030", 7},
        {"zh_SG", 7},       {"zh", 0},       {"ja_JP", 8},       {"pl_PL", 9},     {"ru_RU", 10},
        {"pt_BR", 0},       {"xx_YY", 0},
    };
    // Language alone settles most rows, but Chinese needs the territory: TW, HK and MO give 6, CN
    // and SG give 7, and a bare zh gives 0. Catalan, Basque and Galician share 5 with Spanish, and
    // an unlisted language gives 0.
    for (const Case &c : cases) {
        PlatformUserLocaleSet(c.locale);
        EXPECT_EQ(OsGetUserLanguage(), c.language) << c.locale;
    }
    PlatformUserLocaleSet(nullptr);
}

TEST(OsSysInfoLocale, CountryGroupAndCodePage) {
    struct Case {
        const char *locale;
        int group;
    } cases[] = {{"en_US", 0}, {"fr_CA", 0}, {"C", 0}, {"ko_KR", 1}, {"de_DE", -1}, {"en_GB", -1},
                 {"ja", -1}};
    // The group follows the country and not the language: fr_CA is in group 0 with en_US, while
    // en_GB is in none and gives -1. A locale with a language but no country, such as ja, gives -1
    // as well.
    for (const Case &c : cases) {
        PlatformUserLocaleSet(c.locale);
        EXPECT_EQ(OsGetCountryGroup(), c.group) << c.locale;
    }
    PlatformUserLocaleSet(nullptr);
    EXPECT_EQ(OsGetCodePageKind(), 0u); // the ANSI code page is UTF-8 here
}

} // namespace
