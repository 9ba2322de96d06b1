// Writes material files for tests and fuzz seeds: the header, any chunks,
// and the 'GRMT' and 'GRSN' chunks from their fields. Broken files are made
// by writing raw chunks or patching the bytes afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace qmat {

constexpr uint32_t MAGIC = 0x54414D51;
constexpr uint32_t CHUNK_GRMT = 0x544D5247;
constexpr uint32_t CHUNK_GRSN = 0x4E535247;
constexpr uint32_t CHUNK_DX9S = 0x53395844;

struct Material {
    uint8_t texArrayRange = 1;
    uint8_t textureCount = 1;
    uint8_t texTransformRange = 0;
    uint8_t sortClass = 1;
    uint16_t flags = 0;
    uint16_t textureTypes = 0;
    uint32_t textureMask[4] = {~0u, ~0u, ~0u, ~0u};
};

struct Layer {
    uint32_t op = 0;
    int32_t texArray = 0;
    int32_t texTransform = -1;
    uint32_t flags = 0x5; // stage flags 0x1 | 0x8 once converted: texture colour
    int32_t texLayer = 0;
};

class Writer {
public:
    explicit Writer(uint32_t version = 4) {
        Put32(m_bytes, MAGIC);
        Put32(m_bytes, version);
    }

    Writer &Chunk(uint32_t id, const std::vector<uint8_t> &body) {
        Put32(m_bytes, id);
        Put32(m_bytes, (uint32_t)body.size());
        m_bytes.insert(m_bytes.end(), body.begin(), body.end());
        return *this;
    }

    Writer &Grmt(const Material &m) {
        std::vector<uint8_t> body = {m.texArrayRange, m.textureCount, m.texTransformRange, m.sortClass};
        Put16(body, m.flags);
        Put16(body, m.textureTypes);
        for (uint32_t mask : m.textureMask)
            Put32(body, mask);
        return Chunk(CHUNK_GRMT, body);
    }

    // Five rel offsets, each to its array right after the table.
    Writer &Grsn(const std::vector<Layer> &layers) {
        const uint32_t n = (uint32_t)layers.size();
        std::vector<uint8_t> body;
        Put32(body, n);
        for (uint32_t i = 0; i < 5; ++i) {
            // The field sits at chunk offset 12 + 4i; its array at 32 + 4n * i.
            Put32(body, (32 + 4 * n * i) - (12 + 4 * i));
        }
        for (const Layer &l : layers)
            Put32(body, l.op);
        for (const Layer &l : layers)
            Put32(body, (uint32_t)l.texArray);
        for (const Layer &l : layers)
            Put32(body, (uint32_t)l.texTransform);
        for (const Layer &l : layers)
            Put32(body, l.flags);
        for (const Layer &l : layers)
            Put32(body, (uint32_t)l.texLayer);
        return Chunk(CHUNK_GRSN, body);
    }

    const std::vector<uint8_t> &Bytes() const { return m_bytes; }
    std::vector<uint8_t> &Bytes() { return m_bytes; }

    static void Put16(std::vector<uint8_t> &out, uint16_t v) {
        out.push_back((uint8_t)v);
        out.push_back((uint8_t)(v >> 8));
    }
    static void Put32(std::vector<uint8_t> &out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(v >> (8 * i)));
    }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace qmat
