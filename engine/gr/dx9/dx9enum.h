// Display adapters, display modes and video memory. Every usable adapter is
// described once, when Direct3D 9 is loaded, in an adapter record: its
// capabilities reduced to the bits the renderer cares about, its
// compatibility bits and its video memory. The renderer's adapter index is
// an index into this list, not a Direct3D adapter ordinal.
#pragma once

#include "base/rtl/types.h"

// Capability bits of an adapter record (and of a device context's copy).
enum : u32 {
    DX9_CAP_CUBE_MIPMAP = 0x1,
    DX9_CAP_ANISOTROPY_4 = 0x2,
    DX9_CAP_ANISOTROPY_8 = 0x4,
    DX9_CAP_ANISOTROPY_16 = 0x8,
    DX9_CAP_MIP_LINEAR = 0x10,
    DX9_CAP_GAMMA = 0x20,
    DX9_CAP_HARDWARE = 0x40,
    DX9_CAP_HW_RASTER = 0x80,
    DX9_CAP_HW_TNL = 0x100,
    DX9_CAP_MULTISAMPLE_1 = 0x400,
    DX9_CAP_MULTISAMPLE_2 = 0x800,
    DX9_CAP_MULTISAMPLE_3 = 0x1000,
    DX9_CAP_MULTISAMPLE_4 = 0x2000,
    DX9_CAP_NONPOW2 = 0x4000,
    DX9_CAP_PS_11 = 0x8000,
    DX9_CAP_PS_14 = 0x10000,
    DX9_CAP_PS_20 = 0x20000,
    DX9_CAP_REFERENCE = 0x40000,
    DX9_CAP_STENCIL = 0x200000,
    DX9_CAP_VS_IMPLIED = 0x400000,
    DX9_CAP_VS = 0x800000,
    DX9_CAP_ALWAYS = 0x2000000,
};

constexpr u32 DX9_FAMILY_NAME_CHARS = 32;

struct Dx9Adapter {
    u32 ordinal;        // Direct3D adapter ordinal
    u32 compatFlags;    // dx9compat.h
    u32 deviceType;     // 1 hardware
    u32 devCaps;        // DX9_CAP_ bits
    u32 deviceId;       // PCI ids
    u32 vendorId;
    u32 clipPlanes;     // user clip planes
    u32 vsConstants;    // 96..256 with usable vertex shaders, else 0
    u32 vsExtra;        // 128 with usable vertex shaders, else 0
    u32 multisampleTableKind; // 1: only the nonmaskable type is offered
    const u32 *qualityTable;  // nonmaskable quality by antialiasing level 0..4 (kind 1)
    u32 compatValueA;
    u32 compatValueB;
    u32 psVersion;
    u32 textureStages;
    char16_t familyName[DX9_FAMILY_NAME_CHARS];
    u32 vsVersion;
    u32 videoMemory;    // bytes
};

// Builds the list for every adapter Direct3D reports (the binding's load
// runs it); the video memory is found once per process.
void Dx9AdapterEnumerate();
// Empties the list (the binding's release).
void Dx9AdapterFreeList();
u32 Dx9AdapterGetCount();
// Copies record `index`; false beyond the list.
bool Dx9AdapterGetRecord(u32 index, Dx9Adapter *dest);

// Adapter query: 5 without Direct3D, 4 for an index beyond the list, else 0
// with the description (UTF-16, bounded by `chars` when text and chars are
// given), the capability bits and the video memory (each output may be
// null). The capability bits are what every caller reads: the frame system
// takes the hardware cursor on bit 0x40, the default interface passes over
// a reference device (0x40000), and the first-run graphics settings look at
// transform and lighting, pixel and vertex shaders.
u32 Dx9AdapterQueryInfo(u32 index, u32 chars, char16_t *text, u32 *flags, u32 *videoMemory);
// Display-mode query of the X8R8G8B8 modes: 5 without Direct3D, 4 for an
// adapter beyond the list, 6 for a mode index beyond the adapter's modes,
// else 0 with width, height, colour bits and refresh rate.
u32 Dx9AdapterQueryMode(u32 index, u32 mode, u32 *width, u32 *height, u32 *bits, u32 *refresh);

// Forgets the video memory found, so that the next enumeration probes again
// (tests).
void Dx9AdapterForgetVideoMemory();
