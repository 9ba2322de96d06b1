// The bump-mapped footprint material: a material file held in the program,
// built from the program tokens on first use. Its vertex program turns a
// light from the sun's side into each print's own frame (normal, tangent
// and bitangent, the latter two scaled by the ground's bump depth); its
// pixel program shades the print texture's normals by that light and lays
// the print over the ground by the texture's alpha.
#pragma once

#include "base/rtl/types.h"

// The material file's bytes and their count.
const u8 *FootprintMaterialData(u32 *bytes);
