// Device compatibility flags: a compiled-in database of adapter and driver
// quirks. For each hardware adapter it gives the word `compatFlags`, whose
// bits switch features off or choose safer paths elsewhere in the back end,
// two per-chip values reported to the renderer as device metrics, and the
// vendor's short name.
#pragma once

#include "base/rtl/types.h"

struct Dx9Adapter;

enum : u32 {
    COMPAT_NO_USER_CLIP_PLANES = 0x1,
    COMPAT_NO_HAZE = 0x8,
    COMPAT_NO_ANISOTROPY = 0x10,
    COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40,
    COMPAT_NO_LOCK_HINTS = 0x100,
    COMPAT_NO_MULTISAMPLE = 0x200,
    COMPAT_NO_STAGE_OP_23 = 0x400,
    COMPAT_NO_PS_11 = 0x800,
    COMPAT_NO_RENDER_TARGET_FORMATS = 0x1000,
    COMPAT_NO_MODE_RESET = 0x2000,
    COMPAT_WINDOWED_D16 = 0x4000,
    COMPAT_NO_32BIT_TEXTURES = 0x8000,
    COMPAT_NO_VS = 0x10000,
    COMPAT_CPU_SKINNING = 0x20000,
    COMPAT_FORCE_FULL_SCREEN = 0x40000,
    COMPAT_ALWAYS_CLEAR_COLOR = 0x80000,
    COMPAT_NO_DXT1_ALPHA = 0x200000,
    COMPAT_NO_DEVICE_INFO_CAP = 0x400000,
    COMPAT_RENDER_TARGET_DEPTH = 0x800000,
    COMPAT_SOFTWARE_VS_11 = 0x4000000,
    COMPAT_VIDMEM_16MB = 0x8000000,
    COMPAT_VIDMEM_64MB = 0x10000000,
};

// Fills compatFlags, the PCI ids, the two values and the family name of a
// record whose ordinal and device type are set. Other device types than
// hardware get no flags and the values (2, 2).
void IDxCompatDetect(Dx9Adapter *adapter);
