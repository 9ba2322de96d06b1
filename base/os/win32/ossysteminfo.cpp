// The machine description and the locale questions.
#include "base/os/win32/ossysteminfo.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/osprobeapi.h"
#include "base/rtl/str.h"
#include "platform/d3d9/ddraw.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/stringapi.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/timeconv.h"

namespace {

constexpr u32 OS_VERSION_BLOCK_MAX = 8192;
constexpr u32 OS_SPEED_SAMPLE_MS = 100;

// The sound system's device, kept for later records.
char s_soundName[24];
char s_soundVendor[16];
// Filled by OsSysInfoSetSound and copied by OsSysInfoGet, so a record taken before the sound
// device is set holds zeros here and in both names.
u32 s_soundCaps;

// --- Interfaces of the graphics probes ----------------------------------------------

void OsComRelease(OsComObject *object) {
    if (object)
        reinterpret_cast<OsComReleaseFn>(object->functions[OS_COM_RELEASE])(object);
}

// SetupDiGetClassDevs reports failure with this value and not with null, so the device sets are
// compared against it.
const HANDLE OS_INVALID_HANDLE = reinterpret_cast<HANDLE>(~unsigned_ptr(0));

// An entry point of a loaded library, as the function type it has.
template <class Fn>
Fn OsProc(HMODULE library, const char *name) {
    // Null when the library lacks the name, so callers test the result before calling. The step
    // through a plain function pointer type avoids the compiler's warning about casting between
    // unlike function types.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// --- Steps of OsSysInfoGet --------------------------------------------------------

// Whole megabytes, rounded to the nearest; a 32-bit status reports at most
// 4 GB - 1, which gives 4096.
u16 OsMegabytes(u64 bytes) {
    if (bytes > 0xFFFFFFFFull)
        bytes = 0xFFFFFFFFull;
    // Adding half a megabyte before the shift does the rounding: 1.5 MB (0x180000) becomes
    // 0x200000 and gives 2, one byte less gives 1.
    return static_cast<u16>((bytes + 0x80000) >> 20);
}

// Time-stamp counter ticks against about 100 ms of the millisecond clock.
// The thread's priority stays as it is: raising it to time-critical in a
// real-time process is not granted to a user program here.
u16 OsCpuSpeedMeasure() {
#if defined(__x86_64__) || defined(__i386__)
    u32 previous = ExeTimeGetMs();
    u32 start;
    // Waits for the millisecond clock to step, so that the sample starts at the beginning of a
    // tick and not somewhere inside one.
    while ((start = ExeTimeGetMs()) == previous) {
    }
    u64 counterStart = __rdtsc();
    u32 now;
    // The difference is taken unsigned and compared as signed, so the clock may wrap during the
    // sample: from 0xFFFFFFF0 to 0x54 is 100 ms.
    while (static_cast<i32>((now = ExeTimeGetMs()) - start) <
           static_cast<i32>(OS_SPEED_SAMPLE_MS)) {
    }
    u64 counterEnd = __rdtsc();
    // The time that really passed is used, since the thread may be held up and leave the loop
    // later than 100 ms.
    u64 elapsed = static_cast<u32>(now - start);
    // Ticks per millisecond divided by 1000 are MHz. The added term is a tenth of a MHz, which
    // lifts a reading just below a whole number: 299,990,000 ticks in 100 ms give 3000, not 2999.
    return static_cast<u16>((counterEnd - counterStart + elapsed * 100) / (elapsed * 1000));
#else
    return 0;
#endif
}

// Each failing step leaves the three fields as they were, which is zero when OsSysInfoGet calls
// this.
void OsD3d8Probe(OsSysInfo *info) {
    HMODULE library = LoadLibraryA("d3d8.dll");
    if (!library)
        return;
    OsDirect3DCreate8Fn create =
        OsProc<OsDirect3DCreate8Fn>(library, "Direct3DCreate8");
    if (OsComObject *d3d = create ? create(OS_D3D8_SDK_VERSION) : nullptr) {
        OsD3dAdapterIdentifier8 identifier;
        memset(&identifier, 0, sizeof(identifier));
        OsD3dGetAdapterIdentifierFn getIdentifier = reinterpret_cast<OsD3dGetAdapterIdentifierFn>(
            d3d->functions[OS_D3D8_GET_ADAPTER_IDENTIFIER]);
        // Adapter 0 is the default one. Results are HRESULTs, where a negative value is a failure.
        if (getIdentifier(d3d, 0, OS_D3D8_NO_WHQL_LEVEL, &identifier) >= 0) {
            info->m_d3dDeviceId = identifier.deviceId;
            // The low half of a driver version holds two 16-bit parts, and the mask keeps the last
            // one: 0x000A1234 gives 0x1234.
            info->m_d3dDriverBuild = identifier.driverVersionLow & 0xFFFF;
            info->m_d3dVendorId = identifier.vendorId;
        }
        // The object's functions live in the library, so it must be released before FreeLibrary.
        OsComRelease(d3d);
    }
    FreeLibrary(library);
}

u16 OsVideoMemoryProbe() {
    HMODULE library = LoadLibraryA("ddraw.dll");
    if (!library)
        return 0;
    u16 megabytes = 0;
    DirectDrawCreateFunction create = OsProc<DirectDrawCreateFunction>(library, "DirectDrawCreate");
    IDirectDraw *object = nullptr;
    if (create && create(nullptr, &object, nullptr) >= 0 && object) {
        // A COM object starts with the pointer to its function table, which is all that
        // OsComObject describes.
        OsComObject *directDraw = reinterpret_cast<OsComObject *>(object);
        OsComObject *directDraw7 = nullptr;
        OsComQueryInterfaceFn query = reinterpret_cast<OsComQueryInterfaceFn>(
            directDraw->functions[OS_COM_QUERY_INTERFACE]);
        // A successful query hands out a reference of its own, so both the old and the new
        // interface are released below.
        if (query(directDraw, &OS_IID_IDIRECTDRAW7, &directDraw7) >= 0 && directDraw7) {
            OsDdsCaps2 caps = {OS_DDSCAPS_3DDEVICE | OS_DDSCAPS_LOCALVIDMEM, 0, 0, 0};
            u32 total = 0, free = 0;
            OsDdrawGetAvailableVidMemFn getVidMem = reinterpret_cast<OsDdrawGetAvailableVidMemFn>(
                directDraw7->functions[OS_DDRAW7_GET_AVAILABLE_VID_MEM]);
            // The total is recorded and not the free amount, so the figure does not depend on what
            // other programs hold at the moment.
            if (getVidMem(directDraw7, &caps, &total, &free) >= 0)
                megabytes = OsMegabytes(total);
            OsComRelease(directDraw7);
        }
        OsComRelease(directDraw);
    }
    FreeLibrary(library);
    return megabytes;
}

// Zero in both halves means that no version could be read, which OsDirectXLevel takes as the file
// being absent.
bool OsFileHasVersion(const char *fileName, u32 *versionMs, u32 *versionLs) {
    OsGetFileVersion(fileName, versionMs, versionLs);
    return *versionMs || *versionLs;
}

u16 OsDirectXLevel() {
    u32 ms, ls;
    if (OsFileHasVersion("d3d9.dll", &ms, &ls))
        return OS_DIRECTX_9;
    OsGetFileVersion("d3d8.dll", &ms, &ls);
    if (OsVersionAtLeast(ms, ls, 4, 8, 1, 901) || OsVersionAtLeast(ms, ls, 5, 1, 2600, 901))
        return OS_DIRECTX_8_1B;
    if (OsVersionAtLeast(ms, ls, 4, 8, 1, 881) || OsVersionAtLeast(ms, ls, 5, 1, 2600, 881))
        return OS_DIRECTX_8_1;
    OsGetFileVersion("ddraw.dll", &ms, &ls);
    if (OsVersionAtLeast(ms, ls, 4, 8, 0, 400) || OsVersionAtLeast(ms, ls, 5, 1, 2258, 400))
        return OS_DIRECTX_8_0;
    return OS_DIRECTX_NONE;
}

// Keeps a count inside its bit field, so that a large value becomes the field's maximum and does
// not spill into the next field.
u32 OsSaturate(u32 value, u32 max) {
    return value > max ? max : value;
}

} // namespace

void OsVersionGet(u8 *major, u8 *minor) {
    // RtlGetVersion is asked first because GetVersion can report an older Windows to a program
    // whose manifest does not name the running one.
    if (HMODULE ntdll = LoadLibraryA("ntdll")) {
        RtlGetVersionProc getVersion = OsProc<RtlGetVersionProc>(ntdll, "RtlGetVersion");
        RTL_OSVERSIONINFOEXW version;
        memset(&version, 0, sizeof(version));
        // The call reads this size to learn which form of the structure it was given, so it must
        // be set before the call.
        version.dwOSVersionInfoSize = sizeof(version);
        // The status 0 means success. The result is taken before FreeLibrary, after which
        // getVersion must not be called.
        bool got = getVersion && getVersion(&version) == 0;
        FreeLibrary(ntdll);
        if (got) {
            *major = static_cast<u8>(version.dwMajorVersion);
            *minor = static_cast<u8>(version.dwMinorVersion);
            return;
        }
    }
    // The low byte is the major number and the next byte the minor one: 0x0106 in the low word is
    // 6.1.
    DWORD version = GetVersion();
    *major = static_cast<u8>(version);
    *minor = static_cast<u8>(version >> 8);
}

void OsSysInfoGet(OsSysInfo *info) {
    ASSERT(info);
    // The probes below write only what they find out, so this clearing is what makes a failed
    // probe read as zero. OsGetCpuInfo also adds its bits to m_cpuFeatures and needs it to start
    // at 0.
    memset(info, 0, sizeof(*info));
    info->m_version = OS_SYSINFO_VERSION;
    info->m_size = OS_SYSINFO_BYTES;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    info->m_processors = static_cast<u8>(system.dwNumberOfProcessors);

    OsGetCpuInfo(&info->m_cpuFeatures, info->m_cpuVendor, &info->m_cpuSignature);
    // Reading the time-stamp counter on a processor without one raises a fault, so the feature bit
    // is tested first. The measurement keeps the calling thread busy for about 100 ms.
    if (info->m_cpuFeatures & OS_CPU_TSC)
        info->m_cpuSpeedMhz = OsCpuSpeedMeasure();

    OsVersionGet(&info->m_osMajor, &info->m_osMinor);

    MEMORYSTATUS memory;
    memset(&memory, 0, sizeof(memory));
    memory.dwLength = sizeof(memory);
    GlobalMemoryStatus(&memory);
    info->m_memoryMb = OsMegabytes(memory.dwTotalPhys);

    // Two flags keep "could not ask" apart from the answer; with neither set, the question was
    // answered with no.
    u32 flag = 0;
    if (!OsIsInternetConnected(&flag))
        info->m_probeFlags |= OS_PROBE_INTERNET_UNAVAILABLE;
    else if (flag)
        info->m_probeFlags |= OS_PROBE_INTERNET;
    flag = 0;
    if (!OsHasDvdDrive(&flag))
        info->m_probeFlags |= OS_PROBE_DVD_UNAVAILABLE;
    else if (flag)
        info->m_probeFlags |= OS_PROBE_DVD;

    OsD3d8Probe(info);
    info->m_videoMemoryMb = OsVideoMemoryProbe();
    info->m_directXLevel = OsDirectXLevel();

    memcpy(info->m_soundName, s_soundName, sizeof(info->m_soundName));
    memcpy(info->m_soundVendor, s_soundVendor, sizeof(info->m_soundVendor));
    info->m_soundCaps = s_soundCaps;
}

void OsGetMemoryStatus(OsMemoryStatus *status) {
    ASSERT(status);
    MEMORYSTATUS memory = {};
    memory.dwLength = sizeof(memory);
    GlobalMemoryStatus(&memory);
    // These figures are cut to whole megabytes, while OsMegabytes rounds: 1.5 MB is 1 here and 2
    // there.
    auto mib = [](u64 bytes) { return (u32)(bytes >> 20); };
    status->totalPhysical = mib(memory.dwTotalPhys);
    status->availablePhysical = mib(memory.dwAvailPhys);
    status->totalPageFile = mib(memory.dwTotalPageFile);
    status->availablePageFile = mib(memory.dwAvailPageFile);
    status->totalVirtual = mib(memory.dwTotalVirtual);
    status->availableVirtual = mib(memory.dwAvailVirtual);
    status->memoryLoad = memory.dwMemoryLoad;
}

void OsSysInfoSetSound(const char *deviceName, const char *vendorName, u32 hardware2dChannels,
                       u32 hardware3dChannels, u32 eaxLevel) {
    ASSERT(deviceName);
    ASSERT(vendorName);
    // OsSysInfoGet copies the whole arrays, so they are cleared first to keep the tail of an
    // earlier, longer name out of the record.
    memset(s_soundName, 0, sizeof(s_soundName));
    memset(s_soundVendor, 0, sizeof(s_soundVendor));
    StrCopy(s_soundName, deviceName, sizeof(s_soundName));
    StrCopy(s_soundVendor, vendorName, sizeof(s_soundVendor));
    // Bits 0 to 3 hold the EAX level, 4 to 15 the 2D channels and 16 to 31 the 3D channels. Level
    // 2 with 32 and 64 channels gives 0x00400202.
    s_soundCaps = OsSaturate(eaxLevel, 0xF) | OsSaturate(hardware2dChannels, 0xFFF) << 4 |
                  OsSaturate(hardware3dChannels, 0xFFFF) << 16;
}

void OsGetCpuInfo(u16 *features, char vendor[12], u16 *signature) {
    ASSERT(features);
    ASSERT(vendor);
    ASSERT(signature);
    memset(vendor, 0, 4);
    *signature = 0;
#if defined(__x86_64__) || defined(__i386__)
    // On a 32-bit processor __get_cpuid_max first checks that the
    // identification flag of the flags register can be toggled.
    unsigned eax, ebx, ecx, edx;
    // A maximum of 0 means that the processor has no CPUID instruction; the features are then left
    // as the caller set them.
    if (!__get_cpuid_max(0, nullptr))
        return;
    __cpuid(0, eax, ebx, ecx, edx);
    u32 highest = eax;
    // Leaf 0 gives the vendor text in the order EBX, EDX, ECX, for example "Genu", "ineI", "ntel".
    // The 12 bytes have no terminator, so vendor must not be used as a C string.
    memcpy(vendor, &ebx, 4);
    memcpy(vendor + 4, &edx, 4);
    memcpy(vendor + 8, &ecx, 4);
    u32 word1 = 0, word2 = 0, extended = 0;
    if (highest >= 1) {
        // The signature keeps the low 12 bits of EAX, which are stepping, model and family:
        // 0x000306A9 gives 0x6A9. The extended model and family are dropped.
        __cpuid(1, eax, ebx, ecx, edx);
        *signature = static_cast<u16>(eax & 0xFFF);
        word1 = edx;
        word2 = ecx;
    }
    __cpuid(0x80000000, eax, ebx, ecx, edx);
    // Asking for a leaf above the highest one gives unrelated data, so the extended features stay
    // 0 unless the processor reports that leaf.
    if (eax >= 0x80000001) {
        __cpuid(0x80000001, eax, ebx, ecx, edx);
        extended = edx;
    }
    // Collected apart and merged into *features at the end, so bits the caller has already set
    // there survive.
    u16 add = 0;
    // The vendor is compared as well as the bit, so the flag is set for this one vendor text only.
    if ((extended & (1u << 31)) && !memcmp(vendor, "AuthenticAMD", 12))
        add |= OS_CPU_3DNOW;
    if (word1 & (1u << 15))
        add |= OS_CPU_CMOV;
    // This bit and the SSE3 bit come from ECX of leaf 1; the other standard features are in EDX.
    if (word2 & (1u << 7))
        add |= OS_CPU_EIST;
    if (word1 & (1u << 28))
        add |= OS_CPU_HTT;
    if (word1 & (1u << 23))
        add |= OS_CPU_MMX;
    if (word1 & (1u << 18))
        add |= OS_CPU_PSN;
    if (word1 & (1u << 25))
        add |= OS_CPU_SSE;
    if (word1 & (1u << 26))
        add |= OS_CPU_SSE2;
    if (word2 & (1u << 0))
        add |= OS_CPU_SSE3;
    if (word1 & (1u << 4))
        add |= OS_CPU_TSC;
    *features |= add;
#endif
}

void OsGetFileVersion(const char *fileName, u32 *versionMs, u32 *versionLs) {
    ASSERT(fileName);
    ASSERT(versionMs);
    ASSERT(versionLs);
    *versionMs = 0;
    *versionLs = 0;
    DWORD handle = 0;
    DWORD bytes = GetFileVersionInfoSizeA(fileName, &handle);
    if (!bytes || bytes > OS_VERSION_BLOCK_MAX)
        return;
    u8 *block = static_cast<u8 *>(MEM_ALLOC(bytes, 0));
    void *value = nullptr;
    UINT valueBytes = 0;
    // The path "\\" is a single backslash, the root block with the fixed version numbers. value
    // points into block, so the numbers are copied out before it is freed.
    if (GetFileVersionInfoA(fileName, handle, bytes, block) &&
        VerQueryValueA(block, "\\", &value, &valueBytes) && value &&
        valueBytes >= sizeof(VS_FIXEDFILEINFO)) {
        const VS_FIXEDFILEINFO *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
        *versionMs = fixed->dwFileVersionMS;
        *versionLs = fixed->dwFileVersionLS;
    }
    MEM_FREE(block);
}

bool OsVersionAtLeast(u32 versionMs, u32 versionLs, u32 major, u32 minor, u32 build,
                      u32 revision) {
    // Another major number is never "at least", even a higher one: 5.1 does not satisfy 4.8.
    if ((versionMs >> 16) != major)
        return false;
    u32 wantMs = major << 16 | (minor & 0xFFFF);
    u32 wantLs = build << 16 | (revision & 0xFFFF);
    if (versionMs != wantMs)
        return versionMs > wantMs;
    return versionLs >= wantLs;
}

bool OsIsInternetConnected(u32 *connected) {
    ASSERT(connected);
    *connected = 0;
    HMODULE library = LoadLibraryA("wininet.dll");
    if (!library)
        return false;
    OsInternetGetConnectedStateFn getState =
        OsProc<OsInternetGetConnectedStateFn>(library, "InternetGetConnectedState");
    bool ran = false;
    if (getState) {
        // Connected needs both a true result and the lowest flag bit, so a true result with that
        // bit clear still stores 0.
        u32 flags = 0;
        *connected = getState(&flags, 0) && (flags & 1) ? 1 : 0;
        // Set whatever the answer was: the return value only says that the question could be
        // asked.
        ran = true;
    }
    FreeLibrary(library);
    return ran;
}

bool OsHasDvdDrive(u32 *hasDvd) {
    ASSERT(hasDvd);
    *hasDvd = 0;
    HMODULE library = LoadLibraryA("setupapi.dll");
    if (!library)
        return false;
    OsSetupDiGetClassDevsFn getClassDevs =
        OsProc<OsSetupDiGetClassDevsFn>(library, "SetupDiGetClassDevsA");
    OsSetupDiEnumDeviceInterfacesFn enumInterfaces =
        OsProc<OsSetupDiEnumDeviceInterfacesFn>(library, "SetupDiEnumDeviceInterfaces");
    OsSetupDiGetDeviceInterfaceDetailFn getDetail =
        OsProc<OsSetupDiGetDeviceInterfaceDetailFn>(library, "SetupDiGetDeviceInterfaceDetailA");
    FARPROC getProperty = GetProcAddress(library, "SetupDiGetDeviceRegistryPropertyA");
    OsSetupDiDestroyDeviceInfoListFn destroyList =
        OsProc<OsSetupDiDestroyDeviceInfoListFn>(library, "SetupDiDestroyDeviceInfoList");
    bool ran = false;
    HANDLE classSet = OS_INVALID_HANDLE;
    // All five entry points must be present before the first call, so that a set once opened can
    // also be destroyed.
    if (getClassDevs && enumInterfaces && getDetail && getProperty && destroyList)
        classSet = getClassDevs(&OS_GUID_DEVCLASS_CDROM, nullptr, nullptr, OS_DIGCF_PRESENT);
    if (classSet != OS_INVALID_HANDLE) {
        HANDLE interfaceSet = getClassDevs(&OS_GUID_DEVINTERFACE_CDROM, nullptr, nullptr,
                                           OS_DIGCF_PRESENT | OS_DIGCF_DEVICEINTERFACE);
        // Drives are told apart by their device path; the media-type query of
        // the device has no counterpart on this platform.
        for (u32 index = 0; interfaceSet != OS_INVALID_HANDLE && !*hasDvd; ++index) {
            OsDeviceInterfaceData data;
            memset(&data, 0, sizeof(data));
            data.size = sizeof(data);
            // Indexes are tried from 0 until the enumeration fails, which is how it reports the
            // end of the list.
            if (!enumInterfaces(interfaceSet, nullptr, &OS_GUID_DEVINTERFACE_CDROM, index, &data))
                break;
            u32 required = 0;
            // Called without a buffer only to learn the size. This call is expected to fail, so
            // its result is not looked at and required is tested instead.
            getDetail(interfaceSet, &data, nullptr, 0, &required, nullptr);
            if (required < sizeof(OsDeviceInterfaceDetailA))
                continue;
            // One zeroed byte more than asked for keeps the device path terminated.
            OsDeviceInterfaceDetailA *detail =
                static_cast<OsDeviceInterfaceDetailA *>(MEM_ALLOC(required + 1, MEM_FLAG_ZERO));
            // The system wants the size of the fixed structure here, not that of the whole buffer,
            // which is passed separately.
            detail->size = sizeof(OsDeviceInterfaceDetailA);
            if (getDetail(interfaceSet, &data, detail, required, nullptr, nullptr) &&
                StrStrI(detail->devicePath, "dvd")) {
                *hasDvd = 1;
                ran = true;
            }
            MEM_FREE(detail);
        }
        if (interfaceSet != OS_INVALID_HANDLE)
            destroyList(interfaceSet);
        destroyList(classSet);
    }
    FreeLibrary(library);
    return ran;
}

// Maps the ANSI code page to a small number, 0 for the rest. The numbering is not that of
// OsGetUserLanguage: Korean (949) is 2 here and 1 there.
u32 OsGetCodePageKind() {
    switch (GetACP()) {
    case 932: return 5;
    case 936: return 4;
    case 949: return 2;
    case 950: return 3;
    case 1250: return 6;
    case 1251: return 7;
    case 1252: return 1;
    default: return 0;
    }
}

u32 OsGetUserLanguage() {
    LCID locale = GetUserDefaultLCID();
    // The low 10 bits are the primary language, so regional forms fall together: 0x0C0A and 0x080A
    // both give 10, Spanish.
    switch (locale & 0x3FF) {
    case 3:  // Catalan
    case 10: // Spanish
    case 45: // Basque
    case 86: // Galician
        return 5;
    case 7: return 3;   // German
    case 12: return 2;  // French
    case 16: return 4;  // Italian
    case 17: return 8;  // Japanese
    case 18: return 1;  // Korean
    case 21: return 9;  // Polish
    case 25: return 10; // Russian
    case 4:             // Chinese, by region
        // The 6 bits above the language are the region: 0x0804 has 2 there and gives 7, 0x0404 has
        // 1 and gives 6.
        switch ((locale >> 10) & 0x3F) {
        case 2: // PRC
        case 4: // Singapore
            return 7;
        case 1: // Taiwan
        case 3: // Hong Kong
        case 5: // Macao
            return 6;
        default: return 0;
        }
    default: return 0;
    }
}

int OsGetCountryGroup() {
    char country[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, country, sizeof(country));
    // The system gives the country code as decimal text. Group 0 is a real result, shared by codes
    // 1 and 2; a country outside the groups gives -1.
    switch (StrToInt(country, nullptr, 10)) {
    case 1:
    case 2: return 0;
    case 82: return 1;
    default: return -1;
    }
}
