// The map writer's environment chunk (see mapwrite.h).
#include <cstring>

#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Grows the vector and copies into the new room: gcc 12's optimiser misreads
// a ranged insert at the end as writing past it.
template <class T>
void Put(Bytes &out, T value) {
    // Remembers the offset, not a pointer, because the resize may move the buffer. The argument's
    // type alone sets how many bytes go out, in the host's byte order, so a field's declared width
    // is its stored width.
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    memcpy(out.data() + at, &value, sizeof(T));
}

void PutColor(Bytes &out, const uint8_t *c) {
    out.insert(out.end(), c, c + 3);
}

// Eight 16-bit row indices, 16 bytes in all, written without a check against the table sizes.
void PutRef(Bytes &out, const MapwEnvRef &ref) {
    for (uint16_t r : ref.rows)
        Put(out, r);
}

} // namespace

// Appends the tables in one pass, each as a tag byte, a 16-bit row count and the rows. Fields are
// put one at a time so that no struct padding gets in. No table length is stored, so a changed row
// width shifts everything after it. A table must stay within 65535 rows to fit its count.
Bytes MapwEnvChunk(const MapwEnv &env) {
    Bytes out;
    Put(out, (uint32_t)0x92991030);
    Put(out, env.version);
    out.push_back(0);
    Put(out, (uint16_t)env.clouds.size());
    for (const MapwEnvCloud &c : env.clouds) {
        Put(out, c.opacity);
        Put(out, c.band);
        Put(out, c.altitude);
        Put(out, c.tiling);
        Put(out, c.speed);
        Put(out, c.texture);
    }
    out.push_back(1);
    Put(out, (uint16_t)env.postProcs.size());
    for (const MapwEnvPostProc &p : env.postProcs) {
        Put(out, p.bloom);
        Put(out, p.tintSaturation);
        Put(out, p.tintStrength);
        PutColor(out, p.tintColor);
    }
    out.push_back(2);
    Put(out, (uint16_t)env.fogs.size());
    for (const MapwEnvFog &f : env.fogs) {
        PutColor(out, f.color);
        Put(out, f.start);
        Put(out, f.end);
        Put(out, f.hazeNear);
        Put(out, f.hazeFar);
    }
    out.push_back(3);
    Put(out, (uint16_t)env.lights.size());
    for (const MapwEnvLight &l : env.lights) {
        PutColor(out, l.secondColor);
        Put(out, l.secondIntensity);
        PutColor(out, l.color);
        Put(out, l.intensity);
    }
    out.push_back(4);
    Put(out, (uint16_t)env.auxNames.size());
    for (uint16_t n : env.auxNames)
        Put(out, n);
    out.push_back(5);
    Put(out, (uint16_t)env.skies.size());
    // Version 16 shifts to 0 and gives 15-byte rows; 0x10000 shifts to 1 and adds the haze offset
    // as the sixteenth byte.
    const bool longSky = (env.version >> 16) != 0;
    for (const MapwEnvSky &s : env.skies) {
        Put(out, s.layerScale);
        for (uint16_t t : s.textures)
            Put(out, t);
        Put(out, s.sunTexture);
        Put(out, s.hazeHeight);
        Put(out, s.rotation1);
        Put(out, s.rotation2);
        Put(out, s.sunSize);
        if (longSky)
            Put(out, s.hazeOffset);
    }
    out.push_back(6);
    Put(out, (uint16_t)env.waters.size());
    for (const MapwEnvWater &w : env.waters) {
        Put(out, w.type);
        Put(out, w.flags);
        // Three zero bytes after type and flags put the level at offset 5 of a 57-byte row.
        out.insert(out.end(), 3, 0);
        Put(out, w.level);
        for (float p : w.params)
            Put(out, p);
        Put(out, w.color0);
        Put(out, w.color1);
        Put(out, w.texture0);
        Put(out, w.texture1);
    }
    out.push_back(7);
    Put(out, (uint16_t)env.winds.size());
    for (const MapwEnvWind &w : env.winds) {
        Put(out, w.azimuth);
        Put(out, w.elevation);
        Put(out, w.gust);
        Put(out, w.speed);
    }
    out.push_back(8);
    // A single record with no count: 16 bytes of indices, then the sun angle.
    PutRef(out, env.global);
    Put(out, env.sunAngle);
    out.push_back(9);
    Put(out, (uint16_t)env.zones.size());
    for (const MapwEnvZone &z : env.zones) {
        PutRef(out, z.ref);
        Put(out, z.x);
        Put(out, z.y);
        Put(out, z.inner);
        Put(out, z.outer);
    }
    out.push_back(11);
    Put(out, (uint16_t)env.tags.size());
    for (const MapwEnvTag &t : env.tags) {
        Put(out, t.key);
        Put(out, t.zone);
        Put(out, t.flags);
    }
    // Unlike the other tables, which write a count of 0 when empty, this one leaves out its tag
    // too.
    if (!env.polygons.empty()) {
        out.push_back(12);
        Put(out, (uint16_t)env.polygons.size());
        for (const MapwEnvPolygon &p : env.polygons) {
            // The point count is one byte, so a polygon can have at most 255 points. Rows vary in
            // length: four points take 3 + 4 x 8 = 35 bytes.
            Put(out, (uint8_t)p.points.size());
            Put(out, p.zone);
            for (const auto &pt : p.points) {
                Put(out, pt.first);
                Put(out, pt.second);
            }
        }
    }
    out.push_back(255);
    return out;
}
