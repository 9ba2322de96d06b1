// RC4: the published key schedule and keystream, no bytes discarded.
#include "base/crypt/cptrc4.h"

#include "base/os/win32/exe/errdump/ederror.h"

CRc4Key::CRc4Key(u32 bytes, const void *data) {
    ASSERT(bytes);
    ASSERT(data);
    const u8 *key = (const u8 *)data;
    for (u32 i = 0; i < 256; ++i)
        m_state[i] = (u8)i;
    u8 j = 0;
    u32 index1 = 0;
    for (u32 i = 0; i < 256; ++i) {
        ASSERT(index1 < bytes);
        u8 s = m_state[i];
        j = (u8)(j + s + key[index1]);
        m_state[i] = m_state[j];
        m_state[j] = s;
        // Starts the key over when it is shorter than the 256 steps: a 5-byte key is read as 0..4,
        // 0..4 and so on. Key bytes past the 256th are not read.
        if (++index1 == bytes)
            index1 = 0;
    }
}

void CRc4Key::Process(u8 *output, u32 bytes, const u8 *input) {
    ASSERT(output || !bytes);
    ASSERT(input || !bytes);
    u8 i = m_i;
    u8 j = m_j;
    for (u32 n = 0; n < bytes; ++n) {
        i = (u8)(i + 1);
        u8 si = m_state[i];
        j = (u8)(j + si);
        u8 sj = m_state[j];
        m_state[i] = sj;
        m_state[j] = si;
        output[n] = input[n] ^ m_state[(u8)(si + sj)];
    }
    // Both indices are kept with the permuted table, so a message split over several calls gets
    // the same keystream as one call.
    m_i = i;
    m_j = j;
}
