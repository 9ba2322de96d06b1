// The path maps of a fixed set of written maps, converted by the client's
// own map conversion, and the CRC-32 of each converted Path chunk: the same
// maps must convert to the same bytes in every build of the client
// (compiler, optimisation, sanitizer), so the CRCs are compared with
// reviewed values kept beside this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mapwrite/mapwrite.h"
#include "tools/modelwrite/modelwrite.h"

struct PathCrcResult {
    std::string name;
    bool converted = false;
    bool handDerived = true; // the path maps equal the hand-derived bytes, where the map has them
    uint32_t chunkCrc = 0; // of the whole converted Path chunk
    uint32_t checksum = 0; // the conversion's own: the CRC of the path maps xor that of the obstacle grid
};

// Converts every map of the set (model files go into a scratch archive made
// as the default archive under `scratchDir` for the time of the call).
std::vector<PathCrcResult> PathCrcConvertAll(const std::string &scratchDir);
// One line per map: "name chunkCrc checksum" in hexadecimal, or "name failed".
std::string PathCrcFormat(const std::vector<PathCrcResult> &results);

// The archive file id of the bridge's model.
constexpr uint32_t PATH_CRC_BRIDGE_ID = 880;
// A map of the default rect, level ground with the bridge over its ditch
// (MapwAddBridge), the model stored as PATH_CRC_BRIDGE_ID.
MapwMap PathCrcBridgeMap();
// The bloated Path chunk of the client's conversion of the written map
// (models from the default archive); empty when the conversion fails.
std::vector<uint8_t> PathCrcConvertPath(const MapwMap &map);
