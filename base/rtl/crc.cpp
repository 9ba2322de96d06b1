#include "base/rtl/crc.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

constexpr u32 CRC_POLYNOMIAL = 0xEDB88320; // reflected IEEE 802.3 polynomial

// Table 0 is the usual byte table; table k advances a byte that lies k
// further bytes ahead of the end, so eight bytes fold in one step.
struct CrcTables {
    u32 table[8][256];
};

constexpr CrcTables CrcBuildTables() {
    CrcTables t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ CRC_POLYNOMIAL : crc >> 1;
        t.table[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (u32 i = 0; i < 256; ++i)
            t.table[k][i] = (t.table[k - 1][i] >> 8) ^ t.table[0][t.table[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables s_crc = CrcBuildTables();

static_assert(s_crc.table[0][1] == 0x77073096 && s_crc.table[0][255] == 0x2D02EF8D);

inline u32 CrcLoad32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

} // namespace

u32 CrcCompute(u32 previous, const void *data, u32 bytes) {
    ASSERT(data || !bytes);
    const u8 *p = (const u8 *)data;
    u32 crc = ~previous;

    for (; bytes >= 8; bytes -= 8, p += 8) {
        u32 lo = CrcLoad32(p) ^ crc;
        u32 hi = CrcLoad32(p + 4);
        crc = s_crc.table[7][lo & 0xFF] ^ s_crc.table[6][(lo >> 8) & 0xFF] ^
              s_crc.table[5][(lo >> 16) & 0xFF] ^ s_crc.table[4][lo >> 24] ^
              s_crc.table[3][hi & 0xFF] ^ s_crc.table[2][(hi >> 8) & 0xFF] ^
              s_crc.table[1][(hi >> 16) & 0xFF] ^ s_crc.table[0][hi >> 24];
    }
    for (; bytes; --bytes, ++p)
        crc = (crc >> 8) ^ s_crc.table[0][(crc ^ *p) & 0xFF];

    return ~crc;
}
