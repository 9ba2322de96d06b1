// The ground cover's built-in cluster materials: material files of the
// renderer's material file format ('GRMT' and a 'DX9S' chunk of a vertex and
// a pixel program over the light texture and the atlas) and the same two
// programs for devices that take programs by their constant names; generated
// by tools/mtlgen into znmtlfiles.cpp.
#pragma once

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/types.h"

enum : u32 {
    ZONES_MTL_PLAIN,        // blocks without wind
    ZONES_MTL_PLAIN_TINTED, // the same, tinted by the model colour (maps of level 3 and on)
    ZONES_MTL_WINDY,        // blocks swayed by the wind
    ZONES_MTL_WINDY_TINTED,
    ZONES_MTL_FILES,
};

// The number of constants the two programs read.
constexpr u32 ZONES_PROGRAM_CONSTANTS = 17;

// The bytes of built-in file `file` and their count.
const u8 *ZonesMtlBuiltinFile(u32 file, u32 *bytes);
// The pixel program (kind 0) or the wind vertex program (any other kind)
// and its byte count.
const u8 *ZonesMtlProgram(u32 kind, u32 *bytes);
