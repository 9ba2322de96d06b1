// Colour conversion between RGB and HSL and colour averaging, for dye mixing
// and colour tables. RGB and HSL components are floats in [0, 1]; byte
// colours are triples of u8 in red, green, blue order.
#pragma once

#include "base/rtl/types.h"

// Per channel 255 - floor(sum of (255 - c) / count): the average of `count`
// (> 0) colours, raised to the next integer when it is not whole.
void ColorAverage(u32 count, const u8 *rgbTriples, u8 *rgbOut);

void ColorHslToRgb(float h, float s, float l, float *r, float *g, float *b);
void ColorRgbToHsl(float r, float g, float b, float *h, float *s, float *l);
