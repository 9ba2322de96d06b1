// The explored map's data as the game server sends it, written from a bit
// map: one band per 16 rows, each a 16-bit little-endian length and then
// the band's run lengths of alternating 0 and 1 bits, zeros first. A run is
// written as bytes of 255 while 255 or more is left, then the rest (so a
// byte of 255 always continues a run); every run after a band's first is
// written one shorter than it is. Cell (x, y) is bit x + y * width, least
// significant bit of word 0 first.
#pragma once

#include <cstdint>
#include <vector>

namespace explored_map {

constexpr uint32_t BAND_ROWS = 16;

inline bool Cell(const std::vector<uint32_t> &words, uint32_t bit) {
    return (words[bit / 32] >> (bit % 32)) & 1;
}

inline void PutRun(std::vector<uint8_t> *out, uint32_t run) {
    while (run >= 255) {
        out->push_back(255);
        run -= 255;
    }
    out->push_back((uint8_t)run);
}

// One band's bytes: its length, then its runs.
inline std::vector<uint8_t> Band(const std::vector<uint8_t> &runs) {
    std::vector<uint8_t> out = {(uint8_t)runs.size(), (uint8_t)(runs.size() >> 8)};
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

// The data of a map of width × height cells (width a multiple of 32) whose
// cells are the bits of `words` (width × height / 32 of them).
inline std::vector<uint8_t> Encode(uint32_t width, uint32_t height, const std::vector<uint32_t> &words) {
    std::vector<uint8_t> out;
    for (uint32_t band = 0; band < height / BAND_ROWS; ++band) {
        const uint32_t first = band * BAND_ROWS * width;
        const uint32_t end = first + BAND_ROWS * width;
        std::vector<uint8_t> runs;
        bool value = false;
        bool firstRun = true;
        uint32_t at = first;
        while (at < end) {
            uint32_t run = 0;
            while (at < end && Cell(words, at) == value) {
                ++run;
                ++at;
            }
            PutRun(&runs, firstRun ? run : run - 1);
            firstRun = false;
            value = !value;
        }
        const std::vector<uint8_t> bytes = Band(runs);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The data cut into the words of messages of at most `perMessage` words,
// the last one padded with zero bytes.
inline std::vector<std::vector<uint32_t>> Pieces(const std::vector<uint8_t> &data, uint32_t perMessage = 64) {
    std::vector<std::vector<uint32_t>> pieces;
    std::vector<uint32_t> words((data.size() + 3) / 4, 0);
    for (size_t i = 0; i < data.size(); ++i)
        words[i / 4] |= (uint32_t)data[i] << (8 * (i % 4));
    for (size_t at = 0; at < words.size(); at += perMessage) {
        const size_t end = at + perMessage < words.size() ? at + perMessage : words.size();
        pieces.emplace_back(words.begin() + (long)at, words.begin() + (long)end);
    }
    return pieces;
}

} // namespace explored_map
