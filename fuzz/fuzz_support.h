// Shared pieces of the fuzz targets: reading fields from the fuzzer's input,
// failing a property, and the seeding mode that writes a target's starting
// corpus.
//
// Seeding mode: with VX_FUZZ_WRITE_SEEDS set to a folder, a target writes its
// seed inputs there and exits instead of fuzzing:
//   VX_FUZZ_WRITE_SEEDS=fuzz/corpus/<target> build/fuzz/fuzz/<target>
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/event/event.h"
#include "tests/support/folder_watch.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A property the target checks was broken: stop at once, as a crash.
#define FUZZ_CHECK(expr)                                                                           \
    do {                                                                                           \
        if (!(expr)) {                                                                             \
            fprintf(stderr, "Fuzz property failed: %s, file %s, line %d\n", #expr, __FILE__,       \
                    __LINE__);                                                                     \
            __builtin_trap();                                                                      \
        }                                                                                          \
    } while (0)

// Consumes fields from the front of the input; reads past the end give zeros.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    uint32_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // Little-endian unsigned number of `bytes` bytes (at most 4).
    uint32_t Number(unsigned bytes) {
        uint32_t value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value |= Byte() << (8 * i);
        return value;
    }
    // The next `count` bytes (fewer when the input ends), copied into their
    // own heap block so that the sanitizer sees reads past their end.
    Bytes Take(size_t count) {
        if (count > m_size - m_pos)
            count = m_size - m_pos;
        Bytes out(m_data + m_pos, m_data + m_pos + count);
        m_pos += count;
        return out;
    }
    Bytes Rest() { return Take(m_size - m_pos); }
    size_t Left() const { return m_size - m_pos; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Little-endian writer for building seeds.
inline void PutNumber(Bytes *out, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}
inline void PutBytes(Bytes *out, const Bytes &bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
}

// Deterministic filler for seeds: text-like (compressible) or noise.
inline Bytes SeedText(size_t size, uint32_t seed) {
    static const char *const s_words[] = {"stone ", "river ", "gate ", "ember ", "tower ", "\n", "moss ",
                                          "0x1F ", "lantern "};
    Bytes out;
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        const char *word = s_words[(state >> 16) % (sizeof(s_words) / sizeof(s_words[0]))];
        out.insert(out.end(), word, word + strlen(word));
    }
    out.resize(size);
    return out;
}
inline Bytes SeedNoise(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t state = seed ^ 0x9E3779B9u;
    for (uint8_t &b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = (uint8_t)state;
    }
    return out;
}

// Runs `write` with the seed folder and exits when seeding mode is on.
template <typename WriteSeeds> void SeedModeRun(WriteSeeds write) {
    const char *dir = getenv("VX_FUZZ_WRITE_SEEDS");
    if (!dir || !*dir)
        return;
    write(std::string(dir));
    exit(0);
}

// A new folder "<base>/<prefix>XXXXXX" for the target's files, removed when
// the process ends in any way, a crash or a sanitizer report included.
inline std::string ScratchFolder(const char *base, const char *prefix) {
    std::string path = std::string(base) + "/" + prefix + "XXXXXX";
    FUZZ_CHECK(mkdtemp(path.data()));
    FUZZ_CHECK(folder_watch::RemoveWhenProcessEnds(path.c_str()));
    return path;
}

// --- Text ---------------------------------------------------------------------

// Every surrogate of the UTF-16 text stands in a pair.
inline bool WellFormedUtf16(const std::u16string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xDC00 && text[i] <= 0xDFFF)
            return false;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        }
    }
    return true;
}

// --- Command lines ------------------------------------------------------------

// The characters the platform's command-line split takes as blanks.
inline bool CommandLineBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1A';
}

// A program name as the platform's split gives it back from a joined line:
// the program name is read without escapes, so a name that has to be quoted
// (it holds blanks, is empty or starts with a quote) loses its quotes.
inline std::string ProgramAsSplit(const std::string &name) {
    bool quoted = name.empty() || name[0] == '"';
    for (char c : name)
        quoted = quoted || CommandLineBlank(c);
    if (!quoted)
        return name;
    std::string out;
    for (char c : name) {
        if (c != '"')
            out += c;
    }
    return out;
}

// --- Event record files -------------------------------------------------------

// Little-endian 32-bit words, then `extra` filler bytes.
inline Bytes Words(std::initializer_list<uint32_t> words, size_t extra = 0) {
    Bytes out;
    for (uint32_t word : words)
        PutNumber(&out, word, 4);
    out.resize(out.size() + extra, 'x');
    return out;
}

// One entry of an event record file: the id byte (bit 7: from the event
// source), the payload's 16-bit length for events of variable size, the
// payload.
inline void RecordEntry(Bytes *out, uint32_t idByte, const Bytes &payload) {
    PutNumber(out, idByte, 1);
    if (EventGetPayloadSize(idByte & 0x7F) == EVENT_SIZE_VARIABLE)
        PutNumber(out, (uint32_t)payload.size(), 2);
    PutBytes(out, payload);
}

inline void WriteSeed(const std::string &dir, const char *name, const Bytes &bytes) {
    std::string path = dir + "/" + name;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) {
        fprintf(stderr, "cannot write seed %s\n", path.c_str());
        exit(1);
    }
}

} // namespace fuzz
