// Template codes built straight from their bit layouts, apart from the
// client's encoder: fields are laid down bit by bit, least significant bit
// first, and every 6 bits become one character of the Base64 alphabet
// (A-Z, a-z, 0-9, +, /; no padding). The field widths follow the layouts:
//
//   skill:     type 4 (14), version 4 (0), d 2, two professions of 2d + 4,
//              attribute count 4, e 4, pairs {id e + 4, points 4},
//              f 4, eight skills of f + 8
//   equipment: type 4 (15), version 4 (0), w1 4 (9), w2 4 (9), count 3,
//              per item {slot 3, index w1, unlock count 2, colour 4,
//              unlocks w2 each}
//
// Tests also lay down fields of their own (a version of 1, the older form
// without a version) through OracleBits.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace template_oracle {

class OracleBits {
public:
    OracleBits &Put(unsigned width, uint32_t value) {
        for (unsigned i = 0; i < width; ++i)
            m_bits.push_back((value >> i) & 1);
        return *this;
    }
    size_t Count() const { return m_bits.size(); }
    // The bytes, the last one completed with zero bits.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out((m_bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < m_bits.size(); ++i)
            out[i / 8] |= (uint8_t)(m_bits[i] << (i % 8));
        return out;
    }
    // The code: the bytes cut into 6-bit groups.
    std::string Code() const {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::vector<uint8_t> bytes = Bytes();
        const size_t bits = bytes.size() * 8;
        std::string out;
        for (size_t at = 0; at < bits; at += 6) {
            unsigned value = 0;
            for (unsigned k = 0; k < 6 && at + k < bits; ++k)
                value |= ((bytes[(at + k) / 8] >> ((at + k) % 8)) & 1u) << k;
            out += alphabet[value];
        }
        return out;
    }

private:
    std::vector<int> m_bits;
};

inline unsigned BitLength(uint32_t v) {
    unsigned n = 0;
    for (; v; v >>= 1)
        ++n;
    return n;
}

struct SkillTemplate {
    uint32_t primary = 0;
    uint32_t secondary = 0;
    std::vector<std::pair<uint32_t, uint32_t>> attributes; // id, points
    uint32_t skills[8] = {};
};

// The body after type and version.
inline void PutSkillBody(OracleBits *bits, const SkillTemplate &t) {
    const unsigned n = BitLength(t.primary > t.secondary ? t.primary : t.secondary);
    const unsigned d = n >= 5 ? (n - 3) / 2 : 0;
    bits->Put(2, d).Put(2 * d + 4, t.primary).Put(2 * d + 4, t.secondary);
    uint32_t largest = 0;
    for (const auto &a : t.attributes)
        largest = a.first > largest ? a.first : largest;
    unsigned length = BitLength(largest) ? BitLength(largest) : 1;
    const unsigned e = length > 4 ? length - 4 : 0;
    bits->Put(4, (uint32_t)t.attributes.size()).Put(4, e);
    for (const auto &a : t.attributes)
        bits->Put(e + 4, a.first).Put(4, a.second);
    largest = 0;
    for (uint32_t s : t.skills)
        largest = s > largest ? s : largest;
    length = BitLength(largest) ? BitLength(largest) : 1;
    const unsigned f = length > 8 ? length - 8 : 0;
    bits->Put(4, f);
    for (uint32_t s : t.skills)
        bits->Put(f + 8, s);
}

inline std::string SkillCode(const SkillTemplate &t) {
    OracleBits bits;
    bits.Put(4, 14).Put(4, 0);
    PutSkillBody(&bits, t);
    return bits.Code();
}

struct EquipItem {
    uint32_t slot = 0;
    uint32_t index = 0;
    uint32_t color = 0;
    std::vector<uint32_t> unlocks;
};

inline void PutEquipBody(OracleBits *bits, const std::vector<EquipItem> &items) {
    bits->Put(4, 9).Put(4, 9).Put(3, (uint32_t)items.size());
    for (const EquipItem &item : items) {
        bits->Put(3, item.slot).Put(9, item.index).Put(2, (uint32_t)item.unlocks.size()).Put(4, item.color);
        for (uint32_t u : item.unlocks)
            bits->Put(9, u);
    }
}

inline std::string EquipCode(const std::vector<EquipItem> &items) {
    OracleBits bits;
    bits.Put(4, 15).Put(4, 0);
    PutEquipBody(&bits, items);
    return bits.Code();
}

} // namespace template_oracle
