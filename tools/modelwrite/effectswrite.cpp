// Writes model effects files in id mode (see effectswrite.h).
#include "tools/modelwrite/effectswrite.h"

#include <cstring>

namespace {

// Append-only byte buffer that works in offsets rather than pointers, so a field's position stays
// usable while later data makes the vector grow.
class Writer {
public:
    uint32_t Here() const { return (uint32_t)m_bytes.size(); }
    // Returns where the word went, so a caller can keep the position of a placeholder and fill it
    // in later through Set or Rel.
    uint32_t Put(uint32_t value) {
        const uint32_t at = Here();
        m_bytes.resize(at + 4);
        memcpy(&m_bytes[at], &value, 4);
        return at;
    }
    void Set(uint32_t at, uint32_t value) { memcpy(&m_bytes[at], &value, 4); }
    // The stored number counts from the field itself, not from the file start. The target must not
    // lie before the field, since the subtraction is unsigned.
    void Rel(uint32_t field, uint32_t target) { Set(field, target - field); }
    uint32_t Words(const std::vector<uint32_t> &words) {
        const uint32_t at = Here();
        for (uint32_t w : words)
            Put(w);
        return at;
    }
    std::vector<uint8_t> m_bytes;
};

} // namespace

std::vector<uint8_t> EwWrite(const EwEffects &e) {
    Writer w;
    const uint32_t effects = (uint32_t)e.effects.size(), binaries = (uint32_t)e.binaryMaterials.size();
    w.Put(0x54454D51); // "QMET"
    w.Put(1);
    w.Put(0); // below the file size
    w.Put(1); // files named by archive file id
    w.Put(effects);
    const uint32_t keysField = w.Put(0);
    w.Put(0);
    const uint32_t recordsField = w.Put(0);
    w.Put(binaries);
    const uint32_t binaryField = w.Put(0);
    const uint32_t tablesField = w.Put(0);
    w.Put(0);
    const uint32_t namesField = w.Put(0);
    w.Put((uint32_t)e.textures.size());
    const uint32_t texturesField = w.Put(0);
    w.Put((uint32_t)e.colors.size());
    const uint32_t colorsField = w.Put(0);
    w.Put(0);
    const uint32_t valuesField = w.Put(0);

    std::vector<uint32_t> keys;
    for (const EwEffect &effect : e.effects)
        keys.push_back(effect.key);
    // The header is 19 words, so the keys begin at byte 76; with the field at byte 20 the stored
    // offset is 56. An empty array still gets an offset, to the place where its data would start.
    w.Rel(keysField, w.Words(keys));
    w.Rel(binaryField, w.Words(e.binaryMaterials));
    w.Rel(texturesField, w.Words(e.textures));
    w.Rel(colorsField, w.Words(e.colors));
    // One zero slot per effect, reserved now because the positions of the records are known only
    // once the loop below writes them.
    const uint32_t records = w.Words(std::vector<uint32_t>(effects, 0));
    w.Rel(recordsField, records);
    const uint32_t tables = w.Words(std::vector<uint32_t>(effects, 0));
    w.Rel(tablesField, tables);

    for (uint32_t i = 0; i < effects; ++i) {
        const EwEffect &effect = e.effects[i];
        const uint32_t record = w.Put(effect.flags);
        w.Rel(records + 4 * i, record);
        w.Put((uint32_t)effect.layers.size());
        uint32_t fields[5];
        for (uint32_t &field : fields)
            field = w.Put(0);
        std::vector<uint32_t> arrays[5];
        for (const EwLayer &layer : effect.layers) {
            arrays[0].push_back(layer.op);
            arrays[1].push_back(layer.kind);
            arrays[2].push_back(layer.index);
            arrays[3].push_back(layer.flags);
            arrays[4].push_back((uint32_t)layer.source);
        }
        // In a record at R the offset fields start at R + 8 and the arrays at R + 28. With two
        // layers the first offset is 20, and the second, from R + 12 to R + 36, is 24.
        for (uint32_t k = 0; k < 5; ++k)
            w.Rel(fields[k], w.Words(arrays[k]));

        const uint32_t table = w.Words(std::vector<uint32_t>(8 * binaries, 0));
        w.Rel(tables + 4 * i, table);
        for (uint32_t b = 0; b < binaries; ++b) {
            const uint32_t at = table + 32 * b;
            // The eight words stay zero, offsets included. Entries beyond the number of binary
            // materials are never reached.
            if (b >= effect.entries.size())
                continue; // none: file id 0, nothing else
            const EwEntry &entry = effect.entries[b];
            w.Set(at, entry.fileId);
            w.Set(at + 4, (uint32_t)entry.textures.size());
            std::vector<uint32_t> kinds, indices, names, types, valueIndices;
            for (const auto &tex : entry.textures) {
                kinds.push_back(tex.first);
                indices.push_back(tex.second);
            }
            for (const EwConstant &c : entry.constants) {
                names.push_back(c.nameIndex);
                types.push_back(c.type);
                valueIndices.push_back(c.valueIndex);
            }
            w.Rel(at + 8, w.Words(kinds));
            w.Rel(at + 12, w.Words(indices));
            w.Set(at + 16, (uint32_t)entry.constants.size());
            w.Rel(at + 20, w.Words(names));
            w.Rel(at + 24, w.Words(types));
            w.Rel(at + 28, w.Words(valueIndices));
        }
    }

    const uint32_t nameTable = w.Words(std::vector<uint32_t>(e.constantNames.size(), 0));
    w.Rel(namesField, nameTable);
    for (uint32_t i = 0; i < e.constantNames.size(); ++i) {
        const uint32_t at = w.Here();
        const std::string &name = e.constantNames[i];
        w.m_bytes.insert(w.m_bytes.end(), name.begin(), name.end());
        w.m_bytes.push_back(0);
        // Keeps the next name and the float table on a 4-byte boundary: "abc" with its zero fills
        // four bytes, "abcd" takes five and is padded to eight.
        while (w.m_bytes.size() % 4)
            w.m_bytes.push_back(0);
        w.Rel(nameTable + 4 * i, at);
    }
    const uint32_t values = w.Here();
    w.Rel(valuesField, values);
    // The bit pattern is copied; a plain conversion to uint32_t would drop the fraction.
    for (float f : e.values) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        w.Put(bits);
    }
    return w.m_bytes;
}
