// The shore writer (see mapwrite.h): Shore chunks as the client loads them.
#include <cstring>

#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the raw object bytes in host byte order, so the argument's type alone sets the field
// width. That is why counts are cast to uint32_t before the call.
template <class T>
void Put(Bytes &out, T value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    memcpy(out.data() + at, &value, sizeof(T));
}

} // namespace

std::vector<uint8_t> MapwShoreChunk(const MapwShore &shore) {
    Bytes out;
    Put(out, shore.magic);
    Put(out, shore.version);
    Put(out, (uint32_t)shore.chains.size());
    for (const MapwShoreChain &chain : shore.chains) {
        // The loop flag takes a whole 32-bit word, 1 or 0, whatever its type in the struct.
        Put(out, (uint32_t)(chain.loop ? 1 : 0));
        Put(out, chain.height);
        Put(out, chain.opacity);
        Put(out, chain.waveRate);
        Put(out, (uint32_t)chain.points.size());
        for (const auto &p : chain.points) {
            Put(out, p.first);
            Put(out, p.second);
        }
        Put(out, chain.texture);
    }
    // The end marker is a 255 byte and a zero word, five bytes. With omitEnd the chunk stops after
    // the last chain.
    if (!shore.omitEnd) {
        out.push_back(255);
        Put(out, (uint32_t)0);
    }
    return out;
}

MapwChunk MapwShoreMapChunk(const MapwShore &shore) {
    MapwChunk chunk;
    chunk.kind = 16;
    chunk.bytes = MapwShoreChunk(shore);
    chunk.names = shore.names;
    return chunk;
}
