// Writes 'DX9S' chunks of material files for tests and fuzz seeds: a
// description of samplers, programs and techniques in, the chunk's bytes
// out (rel fields count from the field itself).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dx9s {

// One sampler entry. Only list size minus one is stored as the count, so {mask, a, b} is written
// with count 2 followed by all three words.
struct Sampler {
    uint32_t texture = 0;
    std::vector<uint32_t> list; // {mask, values}; empty: no list
};

// Registers and names run in parallel: the chunk holds one count, taken from registers, so both
// need the same length. Names given without registers are not written.
struct Program {
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> registers; // first register | count << 16
    std::vector<std::string> names;
};

// Build copies the indices as given, without checking them against the chunk's tables. The
// transforms share the count of texCoords and are written only when texCoords is not empty.
struct Pass {
    std::vector<uint32_t> renderList; // {mask, mask, values}; empty: none
    std::vector<uint32_t> samplers;   // sampler indices, one per stage
    uint32_t pixelShader = 0;
    uint32_t vertexShader = 0xFFFFFFFF;
    std::vector<uint32_t> texCoords;
    std::vector<uint32_t> transforms; // as many as texCoords
    uint32_t keyBits = 0;
    uint32_t flags = 0;
};

struct Technique {
    std::string name;
    uint16_t psVersion = 0;
    uint16_t vsVersion = 0;
    std::vector<Pass> passes;
};

struct Chunk {
    std::vector<Sampler> samplers;
    std::vector<Program> programs;
    std::vector<Technique> techniques;
};

// The least pixel program a device takes: mov r0, v0.
inline Program PixelProgram(uint32_t version = 0xFFFF0101, std::vector<std::string> names = {}) {
    Program p;
    p.tokens = {version, 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};
    // Gives name i the single register i, so the third name gets 0x00010002. This has to run
    // before the names are moved out below.
    for (uint32_t i = 0; i < names.size(); ++i)
        p.registers.push_back(i | 1u << 16);
    p.names = std::move(names);
    return p;
}

// Grows the chunk from front to back. Places are kept as byte offsets, not pointers, because
// growth may move the vector's storage.
class Writer {
public:
    uint32_t Here() const { return (uint32_t)m_bytes.size(); }
    uint32_t Put(uint32_t value) {
        uint32_t at = Here();
        m_bytes.resize(at + 4);
        memcpy(&m_bytes[at], &value, 4);
        return at;
    }
    // Overwrites a word already put; it does not grow the buffer, so all four bytes at the offset
    // must exist.
    void Set(uint32_t at, uint32_t value) { memcpy(&m_bytes[at], &value, 4); }
    void Rel(uint32_t field, uint32_t target) { Set(field, target - field); }
    uint32_t PutString(const std::string &text) {
        uint32_t at = Here();
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        // Pads to a multiple of four so that the words after the string stay aligned: "ab" takes 4
        // bytes with its terminator, "abcd" takes 8.
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        return at;
    }
    uint32_t PutWords(const std::vector<uint32_t> &words) {
        uint32_t at = Here();
        for (uint32_t w : words)
            Put(w);
        return at;
    }
    std::vector<uint8_t> m_bytes;
};

// The chunk's bytes, its id first.
inline std::vector<uint8_t> Build(const Chunk &chunk) {
    // Fields whose value is not yet known are put as 0 and patched once their target has been
    // written. A list that is absent keeps 0 in its field.
    Writer w;
    w.Put(0x53395844);
    w.Put(0);
    w.Put((uint32_t)chunk.samplers.size());
    uint32_t samplerTable = w.Put(0);
    w.Put((uint32_t)chunk.programs.size());
    uint32_t shaderTable = w.Put(0);
    w.Put((uint32_t)chunk.techniques.size());
    uint32_t techniqueTable = w.Put(0);

    // Points the field at a new table of zeroed entries, which the caller fills one by one. With
    // the eight-word header, the sampler table starts at 32 and its field at 12 holds 20.
    auto table = [&](uint32_t field, uint32_t count) {
        uint32_t at = w.Here();
        w.Rel(field, at);
        for (uint32_t i = 0; i < count; ++i)
            w.Put(0);
        return at;
    };

    uint32_t st = table(samplerTable, (uint32_t)chunk.samplers.size());
    for (uint32_t i = 0; i < chunk.samplers.size(); ++i) {
        const Sampler &s = chunk.samplers[i];
        uint32_t at = w.Put(s.texture);
        w.Rel(st + 4 * i, at);
        // The mask is not counted; the test for empty keeps 0 - 1 from wrapping to 0xFFFFFFFF.
        w.Put(s.list.empty() ? 0 : (uint32_t)s.list.size() - 1);
        uint32_t rel = w.Put(0);
        if (!s.list.empty())
            w.Rel(rel, w.PutWords(s.list));
    }

    uint32_t pt = table(shaderTable, (uint32_t)chunk.programs.size());
    for (uint32_t i = 0; i < chunk.programs.size(); ++i) {
        const Program &p = chunk.programs[i];
        uint32_t at = w.Put(0);
        w.Rel(pt + 4 * i, at);
        uint32_t size = w.Put(0);
        w.Put((uint32_t)p.tokens.size());
        uint32_t tokens = w.Put(0);
        w.Put((uint32_t)p.registers.size());
        uint32_t registers = w.Put(0);
        uint32_t names = w.Put(0);
        w.Rel(tokens, w.PutWords(p.tokens));
        if (!p.registers.empty()) {
            w.Rel(registers, w.PutWords(p.registers));
            uint32_t nameTable = w.Here();
            w.Rel(names, nameTable);
            // The whole name table is reserved before the first string, since strings appended in
            // between would break up its entries.
            for (uint32_t j = 0; j < p.names.size(); ++j)
                w.Put(0);
            for (uint32_t j = 0; j < p.names.size(); ++j)
                w.Rel(nameTable + 4 * j, w.PutString(p.names[j]));
        }
        // Counts the bytes after the size field, up to the end of the last name; the 8 are the
        // program's first two words.
        w.Set(size, w.Here() - at - 8);
    }

    uint32_t tt = table(techniqueTable, (uint32_t)chunk.techniques.size());
    for (uint32_t i = 0; i < chunk.techniques.size(); ++i) {
        const Technique &t = chunk.techniques[i];
        uint32_t at = w.Put(0x48434554);
        w.Rel(tt + 4 * i, at);
        w.Put(0);
        uint32_t name = w.Put(0);
        w.Put(0);
        w.Put((uint32_t)t.passes.size());
        uint32_t passTable = w.Put(0);
        // Pixel version in the low half, vertex version in the high half: 0x0104 and 0x0101 give
        // 0x01010104.
        w.Put((uint32_t)t.psVersion | (uint32_t)t.vsVersion << 16);
        w.Rel(name, w.PutString(t.name));
        uint32_t ptab = table(passTable, (uint32_t)t.passes.size());
        for (uint32_t j = 0; j < t.passes.size(); ++j) {
            const Pass &p = t.passes[j];
            uint32_t pa = w.Put(0x53534150);
            w.Rel(ptab + 4 * j, pa);
            w.Put(0);
            // Unlike a sampler's list, this count includes the mask words.
            w.Put((uint32_t)p.renderList.size());
            uint32_t rs = w.Put(0);
            w.Put((uint32_t)p.samplers.size());
            uint32_t samplers = w.Put(0);
            w.Put(p.pixelShader);
            w.Put(p.vertexShader);
            w.Put((uint32_t)p.texCoords.size());
            uint32_t coords = w.Put(0);
            uint32_t transforms = w.Put(0);
            w.Put(p.keyBits);
            w.Put(p.flags);
            if (!p.renderList.empty())
                w.Rel(rs, w.PutWords(p.renderList));
            if (!p.samplers.empty())
                w.Rel(samplers, w.PutWords(p.samplers));
            if (!p.texCoords.empty()) {
                w.Rel(coords, w.PutWords(p.texCoords));
                w.Rel(transforms, w.PutWords(p.transforms));
            }
        }
    }
    // The chunk's size leaves out its own word and the id before it, and is known only now.
    w.Set(4, w.Here() - 8);
    return w.m_bytes;
}

} // namespace dx9s
