// Renderer performance reports raised by the image library.
#pragma once

#include "base/rtl/types.h"

// Longest message GrPerfReportSlowConversion composes, terminator included.
constexpr u32 GR_PERF_MESSAGE_CHARS = 256;

// Reports a conversion that had no direct blitter and took two passes through
// ARGB 8888. The message goes to the debug output, which does nothing in this
// build: nothing is counted or logged.
void GrPerfReportSlowConversion(const char *file, int line, const char16_t *operation, u32 destFormat,
                                u32 sourceFormat, u32 bltFlags);

// The message of that report: "<operation>: No direct blitter for conversion
// from <source> to <dest>" and a suffix for each blit flag. Returns `dest`.
char16_t *GrPerfFormatSlowConversion(char16_t *dest, u32 chars, const char16_t *operation, u32 destFormat,
                                     u32 sourceFormat, u32 bltFlags);
