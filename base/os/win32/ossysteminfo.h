// The machine description: the fixed 92-byte record the log-in client sends
// to the authentication server and the crash report prints, the probes that
// fill it, and the locale questions answered before any string file can be
// read.
#pragma once

#include <cstddef>

#include "base/rtl/types.h"

constexpr u8 OS_SYSINFO_VERSION = 3;
constexpr u16 OS_SYSINFO_BYTES = 92;

// CPU feature bits of OsSysInfo::m_cpuFeatures.
enum : u16 {
    OS_CPU_3DNOW = 0x0001, // counted only on "AuthenticAMD" processors
    OS_CPU_CMOV = 0x0002,
    OS_CPU_EIST = 0x0004, // enhanced SpeedStep
    OS_CPU_HTT = 0x0008,
    OS_CPU_MMX = 0x0010,
    OS_CPU_PSN = 0x0020, // processor serial number
    OS_CPU_SSE = 0x0040,
    OS_CPU_SSE2 = 0x0080,
    OS_CPU_SSE3 = 0x0100,
    OS_CPU_TSC = 0x0200,
};

// Probe flags of OsSysInfo::m_probeFlags.
enum : u32 {
    OS_PROBE_INTERNET = 0x1,
    OS_PROBE_INTERNET_UNAVAILABLE = 0x2,
    OS_PROBE_DVD = 0x4,
    OS_PROBE_DVD_UNAVAILABLE = 0x8,
};

// DirectX level codes of OsSysInfo::m_directXLevel.
enum : u16 {
    OS_DIRECTX_NONE = 0,
    OS_DIRECTX_8_0 = 0x8020,
    OS_DIRECTX_8_1 = 0x8120,
    OS_DIRECTX_8_1B = 0x8161,
    OS_DIRECTX_9 = 0x9020,
};

// Sent as its bytes (little-endian); fields not filled stay 0.
struct OsSysInfo {
    u8 m_version; // OS_SYSINFO_VERSION
    u8 m_reserved0;
    u16 m_size; // OS_SYSINFO_BYTES
    u8 m_processors; // low byte of the processor count
    u8 m_reserved1;
    u16 m_cpuFeatures;
    u16 m_cpuSpeedMhz;  // 0 without a time-stamp counter
    u16 m_cpuSignature; // stepping bits 0..3, model 4..7, family 8..11
    char m_cpuVendor[12]; // not terminated
    u8 m_osMajor;
    u8 m_osMinor;
    u16 m_memoryMb;
    u32 m_probeFlags;
    u32 m_d3dDeviceId;    // Direct3D 8 adapter 0
    u32 m_d3dDriverBuild; // last component of its driver version
    u32 m_d3dVendorId;
    u16 m_videoMemoryMb; // local video memory usable for 3-D
    u16 m_directXLevel;
    char m_soundName[24];   // terminated
    char m_soundVendor[16]; // terminated
    u32 m_soundCaps;        // EAX level bits 0..3, 2-D channels 4..15, 3-D channels 16..31
};

static_assert(sizeof(OsSysInfo) == OS_SYSINFO_BYTES, "the record's wire size");
static_assert(offsetof(OsSysInfo, m_cpuVendor) == 12 && offsetof(OsSysInfo, m_osMajor) == 24 &&
                  offsetof(OsSysInfo, m_probeFlags) == 28 &&
                  offsetof(OsSysInfo, m_videoMemoryMb) == 44 &&
                  offsetof(OsSysInfo, m_soundName) == 48 &&
                  offsetof(OsSysInfo, m_soundVendor) == 72 &&
                  offsetof(OsSysInfo, m_soundCaps) == 88,
              "the record's wire layout");

// Fills the whole record. Takes about 100 ms when the processor has a
// time-stamp counter (its speed is measured against the millisecond clock).
void OsSysInfoGet(OsSysInfo *info);
// The operating system's major and minor version, as the record holds them,
// without the record's slower probes.
void OsVersionGet(u8 *major, u8 *minor);
// Keeps the sound system's chosen device for later records: name and vendor
// are cut to 23 and 15 characters, channel counts and the EAX level saturate
// at their fields' widths.
void OsSysInfoSetSound(const char *deviceName, const char *vendorName, u32 hardware2dChannels,
                       u32 hardware3dChannels, u32 eaxLevel);

// The machine's memory in MiB (whole megabytes, rounded down), then the
// memory load.
struct OsMemoryStatus {
    u32 totalPhysical;
    u32 availablePhysical;
    u32 totalPageFile;
    u32 availablePageFile;
    u32 totalVirtual;
    u32 availableVirtual;
    u32 memoryLoad; // percent of the physical memory in use
};
// Fills the record from the operating system's memory status.
void OsGetMemoryStatus(OsMemoryStatus *status);

// CPUID probe: adds the feature bits to *features, writes the 12-byte vendor
// (only its first four bytes are cleared when there is no CPUID) and the
// signature.
void OsGetCpuInfo(u16 *features, char vendor[12], u16 *signature);
// The fixed file version's most and least significant words of the file's
// version resource; both 0 when it has none or its block exceeds 8192 bytes.
void OsGetFileVersion(const char *fileName, u32 *versionMs, u32 *versionLs);
// True when the version's major number is `major` and the version is at least
// major.minor.build.revision.
bool OsVersionAtLeast(u32 versionMs, u32 versionLs, u32 major, u32 minor, u32 build,
                      u32 revision);
// True when the probe ran; *connected then tells whether the system reports a
// connection to the Internet.
bool OsIsInternetConnected(u32 *connected);
// True when some optical drive answered; *hasDvd tells whether one is a DVD
// drive.
bool OsHasDvdDrive(u32 *hasDvd);

// Group of the ANSI code page: 1252 -> 1, 949 -> 2, 950 -> 3, 936 -> 4,
// 932 -> 5, 1250 -> 6, 1251 -> 7, any other 0.
u32 OsGetCodePageKind();
// The game language id of the user's default locale (0 English for a
// language the game does not have).
u32 OsGetUserLanguage();
// The region group of the user's country: 0 (codes 1 and 2), 1 (82), or -1.
int OsGetCountryGroup();
