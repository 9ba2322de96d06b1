// Composing and decomposing file paths on top of the operating-system layer's
// split and make primitives (which also provide PathGetDirectory and
// PathGetProgramDir). Every operation writes a terminated path of at most
// `chars` characters into `dst`.
#pragma once

#include "base/os/win32/ospath.h"
#include "base/rtl/types.h"

// Directory and file joined; either source may be `dst` itself.
void PathCombine(char16_t *dst, const char16_t *directory, const char16_t *file, u32 chars);
// File name and extension of src.
void PathCopyFileName(char16_t *dst, const char16_t *src, u32 chars);
// src without its extension.
void PathStripExtension(char16_t *dst, const char16_t *src, u32 chars);
// src with its extension replaced by ext.
void PathSetExtension(char16_t *dst, const char16_t *src, const char16_t *ext, u32 chars);
// src, with ext added only when src has no extension.
void PathSetDefaultExtension(char16_t *dst, const char16_t *src, const char16_t *ext, u32 chars);
