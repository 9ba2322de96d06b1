// RC4 stream cipher keys. One key object is one keystream: each Process call
// continues where the previous one stopped.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/types.h"

class CRc4Key : public CRefObject {
public:
    // Runs the key schedule over `bytes` bytes of `data` (both non-zero).
    CRc4Key(u32 bytes, const void *data);

    // XORs `bytes` bytes of `input` with the keystream into `output`; the two
    // may be the same buffer.
    virtual void Process(u8 *output, u32 bytes, const u8 *input);

private:
    u8 m_i = 0;
    u8 m_j = 0;
    u8 m_state[256];
};
