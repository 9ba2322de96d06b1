// The libraries the machine description probes, found by name at run time:
// their records, and the types their entry points and interface-table slots
// are called through. A library that provides one of these functions (a
// test's stand-in library among them) defines it with the type given here, so
// that caller and callee agree on the function's type.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/wintypes.h"

// --- Interfaces of the graphics probes ----------------------------------------------
//
// Only the calls the probes make, reached through the objects' function tables
// by slot, with the object as the first argument. A table's entry is called
// through the type below, so a library defines it with that type.

struct OsGuid {
    u32 data1;
    u16 data2, data3;
    u8 data4[8];
};

struct OsComObject {
    void **functions;
};

typedef u32 (*OsComReleaseFn)(OsComObject *self);
constexpr u32 OS_COM_QUERY_INTERFACE = 0;
constexpr u32 OS_COM_RELEASE = 2;


// Direct3D 8.
constexpr u32 OS_D3D8_SDK_VERSION = 120;
constexpr u32 OS_D3D8_GET_ADAPTER_IDENTIFIER = 5;
constexpr u32 OS_D3D8_NO_WHQL_LEVEL = 2;

struct OsD3dAdapterIdentifier8 {
    char driver[512];
    char description[512];
    u32 driverVersionLow;
    u32 driverVersionHigh;
    u32 vendorId;
    u32 deviceId;
    u32 subSysId;
    u32 revision;
    OsGuid deviceIdentifier;
    u32 whqlLevel;
};

typedef OsComObject *(*OsDirect3DCreate8Fn)(u32 sdkVersion);
typedef LONG (*OsD3dGetAdapterIdentifierFn)(OsComObject *self, u32 adapter, u32 flags,
                                             OsD3dAdapterIdentifier8 *identifier);

// DirectDraw 7. DirectDrawCreate is called as the platform declares it
// (DirectDrawCreateFunction); the object it gives is reached by slot.
constexpr u32 OS_DDRAW7_GET_AVAILABLE_VID_MEM = 23;
constexpr u32 OS_DDSCAPS_3DDEVICE = 0x00002000;
constexpr u32 OS_DDSCAPS_LOCALVIDMEM = 0x10000000;
constexpr OsGuid OS_IID_IDIRECTDRAW7 = {
    0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

struct OsDdsCaps2 {
    u32 caps, caps2, caps3, caps4;
};

typedef LONG (*OsComQueryInterfaceFn)(OsComObject *self, const OsGuid *iid, OsComObject **out);
typedef LONG (*OsDdrawGetAvailableVidMemFn)(OsComObject *self, OsDdsCaps2 *caps, u32 *total,
                                            u32 *free);

// SetupAPI.
constexpr u32 OS_DIGCF_PRESENT = 0x02;
constexpr u32 OS_DIGCF_DEVICEINTERFACE = 0x10;
constexpr OsGuid OS_GUID_DEVCLASS_CDROM = {
    0x4D36E965, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr OsGuid OS_GUID_DEVINTERFACE_CDROM = {
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

struct OsDeviceInterfaceData {
    u32 size;
    OsGuid interfaceClass;
    u32 flags;
    unsigned_ptr reserved;
};

struct OsDeviceInterfaceDetailA {
    u32 size;
    char devicePath[1];
};

typedef HANDLE (*OsSetupDiGetClassDevsFn)(const OsGuid *classGuid, const char *enumerator,
                                          void *parent, u32 flags);
typedef BOOL (*OsSetupDiEnumDeviceInterfacesFn)(HANDLE set, void *deviceInfo,
                                                const OsGuid *interfaceGuid, u32 index,
                                                OsDeviceInterfaceData *data);
typedef BOOL (*OsSetupDiGetDeviceInterfaceDetailFn)(HANDLE set, OsDeviceInterfaceData *data,
                                                    OsDeviceInterfaceDetailA *detail,
                                                    u32 detailBytes, u32 *requiredBytes,
                                                    void *deviceInfo);
typedef BOOL (*OsSetupDiDestroyDeviceInfoListFn)(HANDLE set);


// Other entry points looked up by name.
typedef BOOL (*OsInternetGetConnectedStateFn)(u32 *flags, u32 reserved);
