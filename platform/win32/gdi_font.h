// The built-in raster font of the stand-in platform layer.
#pragma once

#include <cstdint>

// Cell of one character at scale 1: the glyph fills the cell's first five
// columns from its second row down; the baseline lies below row
// GDI_FONT_ASCENT - 1; the last column is the gap to the next character.
constexpr int GDI_FONT_CELL_WIDTH = 6;
constexpr int GDI_FONT_CELL_HEIGHT = 10;
constexpr int GDI_FONT_ASCENT = 8;
constexpr int GDI_FONT_GLYPH_COLUMNS = 5;
constexpr int GDI_FONT_GLYPH_ROWS = 9;

// The glyph's rows (bit 4 the leftmost column), null for a character the
// font does not have (drawn as a box).
const uint8_t *GdiFontGlyph(uint32_t codePoint);
