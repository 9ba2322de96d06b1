// Rows of pixels of the software Direct3D 9 device: the fills of clears and
// the conversion of a frame's rows for the window. They run over every pixel
// of a frame, so they are written in vector code (SSE2, and AVX2 where the
// processor has it) that no build's optimisation level can take away;
// tests/platform/d3d9/rows_test.cpp checks both their words and that the
// compiled functions are vector code.
#pragma once

#include <cstddef>
#include <cstdint>

// Sets count words from words on to value.
void D3d9RowFill32(uint32_t *words, size_t count, uint32_t value);
// Sets count 16-bit words from words on to value.
void D3d9RowFill16(uint16_t *words, size_t count, uint16_t value);
// Replaces each of count words from words on by (word & keep) | set: a clear
// of depth or stencil that leaves the other in a D24S8 word.
void D3d9RowKeepSet32(uint32_t *words, size_t count, uint32_t keep, uint32_t set);
// Writes count ARGB words as blue, green, red bytes, three a pixel from out
// on (the window's pixels); alpha is dropped.
void D3d9RowToBgr(const uint32_t *argb, uint8_t *out, size_t count);
