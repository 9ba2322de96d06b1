// The map writer's props and line-of-sight chunks (see mapwrite.h).
#include <cstring>

#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Grows the vector and copies into the new room: gcc 12's optimiser misreads
// a ranged insert at the end as writing past it.
template <class T>
void Put(Bytes &out, T value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    memcpy(out.data() + at, &value, sizeof(T));
}

constexpr uint32_t PROPS_MAGIC = 0x39583392;
constexpr uint32_t SIGHT_MAGIC = 0x53474854;

} // namespace

Bytes MapwPropsChunk(const MapwMap &map) {
    const MapwProps &props = map.props;
    Bytes out;
    Put(out, PROPS_MAGIC);
    Put(out, props.version);
    Put(out, (uint8_t)0);
    Put(out, (uint16_t)props.props.size());
    for (const MapwProp &p : props.props) {
        Put(out, p.model);
        for (float f : p.position)
            Put(out, f);
        out.insert(out.end(), p.angles, p.angles + 3);
        Put(out, p.scaleCode);
        Put(out, p.flags);
        Put(out, (uint8_t)p.outline.size());
        for (const auto &d : p.outline) {
            Put(out, d.first);
            Put(out, d.second);
        }
    }
    Put(out, (uint8_t)4);
    Put(out, (uint16_t)props.ids.size());
    for (const auto &id : props.ids) {
        Put(out, id.first);
        Put(out, id.second);
    }
    if (props.textures || !props.textureNames.empty()) {
        Put(out, (uint8_t)6);
        Put(out, (uint8_t)0);
        Put(out, (uint16_t)props.textureNames.size());
        for (const auto &t : props.textureNames) {
            Put(out, t.first);
            Put(out, t.second);
        }
    }
    Put(out, (uint8_t)255);
    return out;
}

Bytes MapwSightChunk() {
    Bytes out;
    Put(out, SIGHT_MAGIC);
    Put(out, (uint32_t)2);
    Put(out, (uint8_t)255);
    return out;
}
