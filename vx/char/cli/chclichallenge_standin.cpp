// Stand-in of the character client's challenges, map and mission state.
#include "vx/char/cli/chclichallenge_standin.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "vx/char/cli/chclistandin.h"

// The parameters stay unnamed because only the message number goes on to CharCliStandinDrop. The
// other handlers here follow the same pattern, except 141 and 143, which work on the context's
// marker table.
void CharCliOnMsg73(u32, const CharMapPosition *, u32, u32, const char16_t *, const char16_t *, const char16_t *, u32) {
    CharCliStandinDrop(73);
}

void CharCliOnMsg74(u32) {
    CharCliStandinDrop(74);
}

void CharCliOnMsg75(u32, const u32 *) {
    CharCliStandinDrop(75);
}

void CharCliOnMsg76(u32, const char16_t *, const char16_t *) {
    CharCliStandinDrop(76);
}

void CharCliOnMsg77(u32, const CharMapPosition *, u32) {
    CharCliStandinDrop(77);
}

void CharCliOnMsg80(u32, u32, const char16_t *, const char16_t *, const char16_t *, u32) {
    CharCliStandinDrop(80);
}

void CharCliOnMsg81(u32, const CharMapPosition *, u32) {
    CharCliStandinDrop(81);
}

void CharCliOnMsg82(u32) {
    CharCliStandinDrop(82);
}

void CharCliOnMsg83(u32, const CharMapPosition *, u32) {
    CharCliStandinDrop(83);
}

void CharCliOnMsg84(u32, const char16_t *) {
    CharCliStandinDrop(84);
}

void CharCliOnMsg103(const CharMapPosition *) {
    CharCliStandinDrop(103);
}

void CharCliOnMsg106(u32) {
    CharCliStandinDrop(106);
}

void CharCliOnMsg138(u32, const u32 *) {
    CharCliStandinDrop(138);
}

void CharCliOnMsg139(u32, u32, u32) {
    CharCliStandinDrop(139);
}

void CharCliOnMsg140(float, float) {
    CharCliStandinDrop(140);
}

// The map markers are kept without their texts, for the observer's focus.
void CharCliOnMsg141(u32 id, const CharMapPosition *point, u32 a, u32 b, u32 c, const char16_t *) {
    CharCliContext *context = CharCliGetContext();
    // Id 0 is refused because a zero markerId is what marks an empty slot. The upper limit bounds
    // how far one message can grow the table.
    if (!id || id >= CHAR_MARKER_ID_LIMIT) {
        LogMsg(2, "CharCliOnMsg141 (marker %u): Marker id out of range", id);
        return;
    }
    CArray<CharMapMarker> &markers = context->markerArray;
    // The table is indexed by id, so it grows to id + 1 and the slots in between must read as
    // empty. With 3 slots and id 7, the count becomes 8 and slots 3 to 7 are zeroed.
    if (id >= markers.Count()) {
        const u32 old = markers.Count();
        ArraySetCount(markers, id + 1);
        MemZero(&markers[old], (size_t)(id + 1 - old) * sizeof(CharMapMarker));
    }
    // A marker already held under this id is replaced whole.
    markers[id] = {id, *point, a, b, c};
}

void CharCliOnMsg143(u32 id) {
    CArray<CharMapMarker> &markers = CharCliGetContext()->markerArray;
    // The slot is emptied in place and the table keeps its length, since moving entries would
    // break the match between index and id. Removing an id that is absent or already empty changes
    // nothing.
    if (id < markers.Count() && markers[id].markerId == id)
        MemZero(&markers[id], sizeof(CharMapMarker));
}

void CharCliOnMsg144(u32, u32) {
    CharCliStandinDrop(144);
}

void CharCliOnMsg145(u32, u32) {
    CharCliStandinDrop(145);
}

void CharCliOnMsg149(u32, const u32 *, u32, const u32 *, u32, const u32 *, u32, const u32 *, u32, const u32 *) {
    CharCliStandinDrop(149);
}

void CharCliOnMsg150(u32, u32) {
    CharCliStandinDrop(150);
}

void CharCliOnMsg154(u32, u32) {
    CharCliStandinDrop(154);
}

void CharCliOnMsg169(const CharMapPosition *, u32) {
    CharCliStandinDrop(169);
}

void CharCliOnMsg251(u32, const u32 *) {
    CharCliStandinDrop(251);
}

void CharCliOnMsg252(u32, u32, u32) {
    CharCliStandinDrop(252);
}

bool CharCliGetMapMarker(u32 markerId, CharMapMarker *out) {
    const CArray<CharMapMarker> &markers = CharCliGetContext()->markerArray;
    // The stored id must equal the index asked for, so a zeroed slot inside the table counts as
    // empty.
    if (!markerId || markerId >= markers.Count() || markers[markerId].markerId != markerId) {
        MemZero(out, sizeof(*out));
        return false;
    }
    *out = markers[markerId];
    return true;
}
