// CRC-32 of IEEE 802.3: the checksum of archive headers, archive streams and
// downloaded files.
#pragma once

#include "base/rtl/types.h"

// The CRC-32 of `bytes` bytes, continuing from `previous` (0 to start).
// Feeding data in pieces, each call getting the last result, gives the same
// value as one call over all of it.
u32 CrcCompute(u32 previous, const void *data, u32 bytes);

// The forms CrcCompute chooses between at run time, all giving its results:
// table slicing, the fall-back every processor runs, and carry-less
// multiplication folding over 128-bit lanes (PCLMULQDQ), 256-bit lanes
// (VPCLMULQDQ with AVX2) and 512-bit lanes (VPCLMULQDQ with AVX-512), the
// last also with part of large data through GFNI bit-matrix products (GFNI
// with AVX-512 VBMI). Each form needs what the ones before it need.
enum CrcForm : u32 {
    CRC_FORM_SLICED,
    CRC_FORM_FOLD_128,
    CRC_FORM_FOLD_256,
    CRC_FORM_FOLD_512,
    CRC_FORM_FOLD_512_GFNI,
    CRC_FORM_COUNT,
};

// True when this processor runs `form`.
bool CrcHasForm(CrcForm form);

// The widest form this processor runs: the one CrcCompute uses.
CrcForm CrcBestForm();

// CrcCompute by `form`, which the processor must run.
u32 CrcComputeWith(CrcForm form, u32 previous, const void *data, u32 bytes);
u32 CrcComputeSliced(u32 previous, const void *data, u32 bytes);
