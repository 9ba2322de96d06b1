// Writes model effects files ("QMET" version 1) in id mode: every file the
// effects name (textures, binary materials and their replacements) is an
// archive file id. The writer lays out the header, the effect records with
// their arrays, the entry tables and the shared tables, every offset
// self-relative, every array 4-byte aligned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One added layer, in the file's own codes (texture op 0..12, layer flag
// bits of the file).
struct EwLayer {
    uint32_t op = 0;
    uint32_t kind = 0; // 0 colour, 1 texture, 2 none
    uint32_t index = 0;
    uint32_t flags = 0;
    int32_t source = 0;
};

struct EwConstant {
    uint32_t nameIndex = 0;
    uint32_t type = 3; // 3 a value of the file, 4 an animated constant of the model
    uint32_t valueIndex = 0;
};

// The replacement of one binary material under one effect.
struct EwEntry {
    uint32_t fileId = 0; // 0: none
    std::vector<std::pair<uint32_t, uint32_t>> textures; // {kind, index}
    std::vector<EwConstant> constants;
};

struct EwEffect {
    uint32_t key = 0;
    uint32_t flags = 0;
    std::vector<EwLayer> layers;
    std::vector<EwEntry> entries; // one per binary material key (missing ones: none)
};

struct EwEffects {
    std::vector<EwEffect> effects;          // ascending keys
    std::vector<uint32_t> binaryMaterials;  // archive file ids, ascending
    std::vector<std::string> constantNames;
    std::vector<uint32_t> textures;         // archive file ids
    std::vector<uint32_t> colors;           // ARGB
    std::vector<float> values;              // four floats a record
};

std::vector<uint8_t> EwWrite(const EwEffects &effects);
