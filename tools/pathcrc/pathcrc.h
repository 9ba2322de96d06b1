// The path maps of a fixed set of written maps, converted by the client's
// own map conversion, and the CRC-32 of each converted Path chunk: the same
// maps must convert to the same bytes in every build of the client
// (compiler, optimisation, sanitizer), so the CRCs are compared with
// reviewed values kept beside this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PathCrcResult {
    std::string name;
    bool converted = false;
    uint32_t chunkCrc = 0; // of the whole converted Path chunk
    uint32_t checksum = 0; // the conversion's own: the CRC of the path maps xor that of the obstacle grid
};

// Converts every map of the set (model files go into a scratch archive made
// as the default archive under `scratchDir` for the time of the call).
std::vector<PathCrcResult> PathCrcConvertAll(const std::string &scratchDir);
// One line per map: "name chunkCrc checksum" in hexadecimal, or "name failed".
std::string PathCrcFormat(const std::vector<PathCrcResult> &results);
