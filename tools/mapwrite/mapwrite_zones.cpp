// The zones writer (see mapwrite.h): stripped Zones chunks and their
// dependency lists.
#include <cstring>

#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the value's bytes in host order, and the type given decides how many are written.
template <class T>
void Put(Bytes &out, T value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    memcpy(out.data() + at, &value, sizeof(T));
}

} // namespace

// The corners go round the edge, so consecutive points share a side. The first is not repeated at
// the end.
std::vector<std::pair<float, float>> MapwZonesRect(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// The order of definition, then layer, then model matches the per-model values in MapwZonesChunk.
// Repeated models are kept, so positions stay in step.
std::vector<std::u16string> MapwZonesNames(const MapwZones &zones) {
    std::vector<std::u16string> names;
    for (const MapwZonesDef &def : zones.defs)
        for (const MapwZonesLayer &layer : def.layers)
            names.insert(names.end(), layer.models.begin(), layer.models.end());
    return names;
}

std::vector<uint8_t> MapwZonesChunk(const MapwZones &zones) {
    Bytes out;
    Put(out, zones.magic);
    Put(out, zones.version);
    out.push_back(1);
    Put(out, (uint32_t)0);
    Put(out, (uint32_t)zones.defs.size());
    for (const MapwZonesDef &def : zones.defs) {
        Put(out, def.id);
        // The name is stored as 16-bit units up to a zero unit, without a length.
        for (char16_t c : def.name)
            Put(out, c);
        Put(out, (char16_t)0);
        uint32_t models = 0;
        for (const MapwZonesLayer &layer : def.layers)
            models += (uint32_t)layer.models.size();
        Put(out, (uint32_t)def.layers.size());
        Put(out, models);
        // Layer values are stored field by field, not layer by layer: first the fadeKind of each
        // layer, then each spacing, and so on. The loops must keep this order.
        for (const MapwZonesLayer &layer : def.layers)
            Put(out, layer.fadeKind);
        for (const MapwZonesLayer &layer : def.layers)
            Put(out, layer.spacing);
        for (const MapwZonesLayer &layer : def.layers)
            Put(out, layer.exclusion);
        for (const MapwZonesLayer &layer : def.layers)
            Put(out, layer.density);
        for (const MapwZonesLayer &layer : def.layers)
            Put(out, layer.scale);
        for (const MapwZonesLayer &layer : def.layers)
            Put(out, layer.pattern);
        // A nonzero override changes only the count written here. The totals and the per-model
        // values below still follow the real list.
        for (const MapwZonesLayer &layer : def.layers)
            Put(out, layer.modelCountOverride ? layer.modelCountOverride : (uint32_t)layer.models.size());
        for (const MapwZonesLayer &layer : def.layers) {
            const size_t n = layer.models.size();
            // Missing probabilities are filled with a rising share that ends at 1: three models
            // get about 0.33, 0.67 and 1.0.
            for (size_t i = 0; i < n; ++i)
                Put(out, i < layer.probabilities.size() ? layer.probabilities[i] : (float)(i + 1) / (float)n);
        }
        for (const MapwZonesLayer &layer : def.layers)
            for (size_t i = 0; i < layer.models.size(); ++i)
                Put(out, i < layer.flags.size() ? layer.flags[i] : 0u);
    }
    out.push_back(2);
    // Remembers where the size goes, as it is known only after the section is written.
    const size_t sizeAt = out.size();
    Put(out, (uint32_t)0);
    out.push_back((uint8_t)zones.modelList.size());
    for (const auto &entry : zones.modelList)
        Put(out, entry.first);
    // Two 4-bit values share a byte, the earlier one in the low half. Values 3, 5, 7 become 0x53
    // and 0x07, the unused half being zero.
    for (size_t i = 0; i < zones.modelList.size(); i += 2) {
        const uint8_t low = zones.modelList[i].second & 0xF;
        const uint8_t high = i + 1 < zones.modelList.size() ? zones.modelList[i + 1].second & 0xF : 0;
        out.push_back((uint8_t)(low | high << 4));
    }
    // The size leaves out its own four bytes. This is the only section whose size is filled in,
    // and the others keep a zero there.
    const uint32_t size = (uint32_t)(out.size() - sizeAt - 4);
    memcpy(out.data() + sizeAt, &size, 4);
    out.push_back(3);
    Put(out, (uint32_t)0);
    Put(out, (uint32_t)zones.zones.size());
    for (const MapwZone &zone : zones.zones) {
        Put(out, zone.def);
        Put(out, zone.seed);
        Put(out, zone.waterCode);
        Put(out, (uint32_t)zone.points.size());
        for (const auto &p : zone.points) {
            Put(out, p.first);
            Put(out, p.second);
        }
    }
    out.push_back(255);
    Put(out, (uint32_t)0);
    return out;
}

MapwChunk MapwZonesMapChunk(const MapwZones &zones) {
    MapwChunk chunk;
    chunk.kind = 3;
    chunk.bytes = MapwZonesChunk(zones);
    chunk.names = MapwZonesNames(zones);
    return chunk;
}
