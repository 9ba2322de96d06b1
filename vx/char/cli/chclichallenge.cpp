// Challenges, the explored map, markers and the mission bits (see
// chclichallenge.h).
#include "vx/char/cli/chclichallenge.h"

#include <cmath>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "vx/char/charprotosend.h"
#include "vx/download/dlfront.h"

namespace {

// Applies the server's messages on challenges, the explored map, markers and mission bits to the
// character context, and broadcasts many of the changes to the interface. Challenges are sorted by
// id and markers are indexed by id; both own copies of their texts, which must be freed before a
// record goes. The explored map comes as an announcement and then data pieces, and is built once
// the last byte has arrived. Accessors read the same context, and the request functions check or
// change it before sending to the server. Leaving the game drops part of this state, and
// destroying the context drops the rest.
constexpr float CHALLENGE_NO_POSITION = std::numeric_limits<float>::infinity();
// The fade of the point sounds when the game is left.
constexpr u32 POINT_SOUND_FADE_MS = 500;
// The sound flags of a point sound.
constexpr u32 POINT_SOUND_FLAGS = 1;
// The kind word of message 252's entry.
constexpr u32 EXTRA_BIT_ENTRY_KIND = 4;

// The slot owns its string. The old one is freed before the copy is made, so text must not point
// into the slot's current string. A null text just empties the slot.
void ChallengeTextSet(char16_t **slot, const char16_t *text) {
    if (*slot)
        MEM_FREE(*slot);
    *slot = text ? StrDup(text) : nullptr;
}

// Lets a record keep null for a text it lacks while readers still get a valid string.
const char16_t *ChallengeOrEmpty(const char16_t *text) {
    return text ? text : u"";
}

// --- Challenges ---------------------------------------------------------------------

// The challenge's index, or where it belongs.
bool FindChallenge(const CharCliContext *context, u32 id, u32 *index) {
    // With ids 5, 9, 12 and a search for 10, mid 1 moves low to 2 and mid 2 moves high to 2. The
    // answer is false with index 2, the place where inserting 10 keeps the order.
    u32 low = 0, high = context->challengeSortArray.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (context->challengeSortArray[mid].challengeId < id)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    return low < context->challengeSortArray.Count() && context->challengeSortArray[low].challengeId == id;
}

CharChallenge *GetChallenge(CharCliContext *context, u32 id) {
    u32 index;
    return FindChallenge(context, id, &index) ? &context->challengeSortArray[index] : nullptr;
}

// The challenge, inserted with the flags and no position when new.
CharChallenge *FindOrInsertChallenge(CharCliContext *context, u32 id, u32 flags) {
    u32 index;
    // The flags argument counts only for a new record. An existing one keeps its flags unless the
    // caller overwrites them, as CharCliOnChallengeNoPosition does.
    if (!FindChallenge(context, id, &index)) {
        CharChallenge challenge = {};
        challenge.challengeId = id;
        challenge.flags = flags;
        challenge.position = {CHALLENGE_NO_POSITION, CHALLENGE_NO_POSITION, 0, 0};
        challenge.mapId = CHAR_CHALLENGE_NO_MAP;
        ArrayInsert(context->challengeSortArray, index, challenge);
    }
    // The pointer is good only until the next insertion or removal, either of which can shift the
    // records.
    return &context->challengeSortArray[index];
}

// A challenge the message names must be there; else the message is logged.
CharChallenge *NamedChallenge(const char *operation, u32 id) {
    CharChallenge *challenge = GetChallenge(CharCliGetContext(), id);
    if (!challenge)
        LogMsg(2, "%s (challenge %u): ptr", operation, id);
    return challenge;
}

void FreeChallenge(CharChallenge *challenge) {
    // Each owned text must be listed here, or it leaks when the challenge is removed. The slots
    // end up null, so a second call frees nothing.
    for (char16_t **text : {&challenge->name, &challenge->text2, &challenge->text3, &challenge->desc,
                            &challenge->desc2})
        ChallengeTextSet(text, nullptr);
}

void SetTexts(CharChallenge *challenge, const char16_t *name, const char16_t *text2, const char16_t *text3) {
    ChallengeTextSet(&challenge->name, name);
    ChallengeTextSet(&challenge->text2, text2);
    ChallengeTextSet(&challenge->text3, text3);
}

void BroadcastChallenge(u32 msgId, const CharChallenge *challenge, u32 flags) {
    // The flags come as an argument and not from the record, because CharCliOnChallenge announces
    // those of the message, which can differ from the stored ones.
    CharUiChallenge payload = {challenge->challengeId, challenge->position, challenge->mapId, flags};
    FrameBroadcast(msgId, &payload, nullptr);
}

void RemoveChallenge(u32 id) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    // An id that is not in the table is no error: the steps below still run, so the interface
    // hears of the removal either way.
    if (FindChallenge(context, id, &index)) {
        FreeChallenge(&context->challengeSortArray[index]);
        ArrayRemoveOrdered(context->challengeSortArray, index);
    }
    // Cleared before the broadcast, so a receiver asking for the active challenge no longer gets
    // the removed one.
    if (context->activeChallenge == id)
        context->activeChallenge = 0;
    CharUiChallengeId payload = {id};
    FrameBroadcast(UI_MSG_CHALLENGE_REMOVED, &payload, nullptr);
}

bool ChallengeHasPosition(const CharMapPosition &position) {
    // The exact comparison works because the infinity is assigned and never computed. Both
    // coordinates must be infinite; a single one still counts as a position.
    return !(position.x == CHALLENGE_NO_POSITION && position.y == CHALLENGE_NO_POSITION);
}

// --- The explored map --------------------------------------------------------------

void DropMapTransfer(CharCliContext *context) {
    // With no bytes expected and the offset at 0, CharCliOnMapData refuses further pieces until a
    // new announcement. The map built earlier is left as it is.
    ArrayClear(context->accumMapInitData);
    context->accumMapInitDims = {0, 0};
    context->accumMapInitOffset = 0;
}

// Writes a band's runs into its words: runs of alternating 0 and 1 bits,
// zeros first; a byte of 255 continues a run, every run after the first
// is one longer than its bytes' sum. A word the band's data leaves
// incomplete is not stored; runs past the band's last word are ignored.
void DecodeMapBand(const u8 *data, u32 bytes, u32 *words, u32 wordCount) {
    // The bytes 3, 4 give three zeros and then 4 + 1 = 5 ones, which sets bits 3 to 7 of the first
    // word, or 0xF8. Bits fill each word from the lowest up.
    u32 at = 0, word = 0, filled = 0, bits = 0, value = 0;
    bool first = true;
    while (at < bytes && word < wordCount) {
        u32 run = 0;
        u8 byte;
        // The bytes 255, 10 add up to 265, which is the length of a first run; a later run would
        // be 266. A run of exactly 255 at the start needs a following 0 to end it.
        do {
            byte = data[at++];
            run += byte;
        } while (byte == 255 && at < bytes);
        // A later byte of 0 thus still stands for one cell. Only the first run can be empty, which
        // is how a band starts with ones.
        if (!first)
            ++run;
        first = false;
        while (run && word < wordCount) {
            // A run is cut at word borders: 40 bits starting at bit 20 become 12 bits in this word
            // and 28 in the next.
            const u32 n = run < 32 - filled ? run : 32 - filled;
            // Shifting a 32-bit value by 32 is undefined, so a full word gets its mask directly.
            // That happens only when filled is 0.
            if (value)
                bits |= (n == 32 ? ~0u : ((1u << n) - 1)) << filled;
            filled += n;
            run -= n;
            if (filled == 32) {
                words[word++] = bits;
                bits = 0;
                filled = 0;
            }
        }
        value ^= 1;
    }
}

// Replaces the explored map with the one the accumulated data describes.
void BuildExploredMap(CharCliContext *context) {
    const CharMapDims dims = context->accumMapInitDims;
    // Checked when announced.
    if (dims.x % (8 * sizeof(unsigned)))
        AssertFail("!(context->accumMapInitDims.x % (8 * sizeof(unsigned)))", __FILE__, __LINE__);
    // Dimensions and bits are replaced together, since MarkMapSpan works out bit positions from
    // this width.
    context->mapDims = dims;
    // The width is a multiple of 32, so each row starts on a word border. A map of 64 x 64 cells
    // takes 128 words.
    const u32 wordCount = dims.x * dims.y / 32;
    ArraySetCount(context->mapBits, wordCount);
    // Bands that are absent or cut short write nothing to some words, and those must read as
    // unexplored.
    if (wordCount)
        MemZero(context->mapBits.m_data, wordCount * sizeof(u32));
    const u8 *data = context->accumMapInitData.m_data;
    const u32 size = context->accumMapInitData.Count();
    // A band covers whole rows and so whole words. Width 0 makes this 0, which keeps the loop
    // below from running.
    const u32 bandWords = dims.x * CHAR_MAP_BAND_ROWS / 32;
    u32 at = 0;
    // At least two bytes must remain for a band's length. The offset never passes size, because
    // each length is clipped to what is left, so the subtraction cannot wrap.
    for (u32 band = 0; bandWords && band < dims.y / CHAR_MAP_BAND_ROWS && size - at >= 2; ++band) {
        // The length is stored low byte first: 0x2C, 0x01 gives 0x12C, or 300 bytes.
        const u32 length = data[at] | (u32)data[at + 1] << 8;
        at += 2;
        const u32 bytes = length < size - at ? length : size - at;
        DecodeMapBand(data + at, bytes, context->mapBits.m_data + band * bandWords, bandWords);
        // Moves on by the band's stated length, even if DecodeMapBand stopped early with its words
        // full, so the next band is read from its true start.
        at += bytes;
    }
}

// Sets `count` bits of the map from cell (x, y) on.
void MarkMapSpan(CharCliContext *context, u32 x, u32 y, u32 markSpanCount) {
    // The span must stay within one row. Past the right edge it would run on into the first cells
    // of the row below.
    if (!(x + markSpanCount <= context->mapDims.x))
        AssertFail("x + markSpanCount <= context->mapDims.x", __FILE__, __LINE__);
    if (!(y < context->mapDims.y))
        AssertFail("y < context->mapDims.y", __FILE__, __LINE__);
    if (!markSpanCount)
        AssertFail("markSpanCount", __FILE__, __LINE__);
    // Cells are numbered row by row. At width 64, cell (5, 2) is 5 + 128 = 133, which is bit 5 of
    // word 4.
    const u32 first = x + y * context->mapDims.x;
    if (!((first + markSpanCount - 1) / 32 < context->mapBits.Count()))
        AssertFail("targetCurr < context->mapBits.Term()", __FILE__, __LINE__);
    for (u32 bit = first; bit < first + markSpanCount; ++bit)
        context->mapBits[bit / 32] |= 1u << (bit % 32);
}

// --- Markers --------------------------------------------------------------------

CharMapMarker *NamedMarker(CharCliContext *context, u32 id) {
    // The index is the id, and an emptied slot has id 0. Comparing the ids rejects such a slot,
    // and 0 itself names no marker.
    if (!id || id >= context->markerArray.Count() || context->markerArray[id].markerId != id)
        return nullptr;
    return &context->markerArray[id];
}

void CopyMarker(const CharMapMarker &marker, CharMapMarkerInfo *out) {
    *out = {marker.markerId, marker.position, marker.a, marker.b, marker.c, marker.text};
}

void FreeMarkers(CharCliContext *context) {
    // Clearing the array alone would lose the texts, which the markers own through plain pointers.
    for (CharMapMarker &marker : context->markerArray)
        ChallengeTextSet(&marker.text, nullptr);
    ArrayClear(context->markerArray);
}

// --- Mission bits ---------------------------------------------------------------

void SetMissionBit(CBitArray *bits, u32 n, bool on) {
    if (on)
        bits->BitSet(n);
    else
        BitArrayClearBit(bits, n);
}

// Replaces the bits with the words (none: empty).
void AssignBitWords(CBitArray *bits, u32 count, const u32 *words) {
    // The words replace the old set and are not merged into it. The count is in words while
    // SetBytes takes bytes, and with a count of 0 the pointer is not read.
    if (count)
        bits->SetBytes(words, count * sizeof(u32));
    else
        ArrayClear(*bits);
}

u32 MissionPairState(const CBitArray pair[2], u32 mission) {
    // The first array weighs 2 and the second 1, so the result runs from 0 to 3. The flags of
    // CharCliOnMissionState are the other way round: its flag 0x1 reads back here as 2, and 0x2 as
    // 1.
    return (pair[0].BitTest(mission) ? 2u : 0u) + (pair[1].BitTest(mission) ? 1u : 0u);
}

void FreeChallenges(CharCliContext *context) {
    for (CharChallenge &challenge : context->challengeSortArray)
        FreeChallenge(&challenge);
    ArrayClear(context->challengeSortArray);
}

} // namespace

// --- Life cycle ----------------------------------------------------------------------

void CharCliChallengeLeaveGame(CharCliContext *context) {
    // The challenge bits, the built map and the mission bits are not touched here and stay until
    // CharCliChallengeDestroy.
    FreeChallenges(context);
    FreeMarkers(context);
    DropMapTransfer(context);
    // CharCliOnPreloadFile skips ids it finds in this list, so emptying it lets the same files be
    // requested again later.
    ArrayClear(context->preloadFileIds);
    context->mapPoint = {CHALLENGE_NO_POSITION, CHALLENGE_NO_POSITION, 0, 0};
    context->activeChallenge = 0;
    // Each handle was added by CharCliOnPointSound and is owned by the list. It is used to stop
    // the sound first and released after that.
    for (HSound sound : context->soundHandles) {
        SoundStop(sound, POINT_SOUND_FADE_MS);
        HandleRelease(sound);
    }
    ArrayClear(context->soundHandles);
}

void CharCliChallengeDestroy(CharCliContext *context) {
    CharCliChallengeLeaveGame(context);
    ArrayClear(context->challengeBits);
    ArrayClear(context->mapBits);
    context->mapDims = {0, 0};
    // A bit array added to the context for this module must be listed here as well to be cleared
    // with the others.
    for (CBitArray *bits : {&context->missionBonusBits[0], &context->missionBonusBits[1], &context->missionBits[0],
                            &context->missionBits[1], &context->missionExtraBits, &context->extraBits})
        ArrayClear(*bits);
}

// --- Challenges --------------------------------------------------------------------

void CharCliOnChallenge(u32 id, const CharMapPosition *position, u32 map, u32 flags, const char16_t *name,
                        const char16_t *text2, const char16_t *text3, u32 value) {
    CharCliContext *context = CharCliGetContext();
    // For a challenge already held, the message's flags are not stored; they only go out with the
    // broadcast below.
    CharChallenge *challenge = FindOrInsertChallenge(context, id, flags);
    SetTexts(challenge, name, text2, text3);
    challenge->position = *position;
    challenge->mapId = map;
    challenge->value = value;
    // This message makes the challenge the active one at once, unlike
    // CharCliOnChallengeNoPosition, which leaves the active id alone.
    context->activeChallenge = id;
    BroadcastChallenge(UI_MSG_CHALLENGE, challenge, flags);
}

void CharCliOnChallengeNoPosition(u32 id, u32 flags, const char16_t *name, const char16_t *text2,
                                  const char16_t *text3, u32 value) {
    // The flag says the descriptions are held, and CharCliGetChallengeDetails relies on it. This
    // message brings none, so it may not set the flag.
    if (flags & CHAR_CHALLENGE_FLAG_DESC_FILLED) {
        LogMsg(2, "CharCliOnChallengeNoPosition (challenge %u, flags %#x): !(flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)",
               id, flags);
        return;
    }
    CharChallenge *challenge = FindOrInsertChallenge(CharCliGetContext(), id, flags);
    // Overwriting an existing record's flags also drops its description flag, so its details are
    // withheld until CharCliOnChallengeDesc sets it again.
    challenge->flags = flags;
    SetTexts(challenge, name, text2, text3);
    challenge->value = value;
    challenge->position = {CHALLENGE_NO_POSITION, CHALLENGE_NO_POSITION, 0, 0};
    challenge->mapId = CHAR_CHALLENGE_NO_MAP;
    BroadcastChallenge(UI_MSG_CHALLENGE, challenge, challenge->flags);
}

void CharCliOnChallengeDesc(u32 id, const char16_t *desc, const char16_t *desc2) {
    CharChallenge *challenge = NamedChallenge("CharCliOnChallengeDesc", id);
    if (!challenge)
        return;
    // From here on CharCliGetChallengeDetails answers for this challenge and
    // CharCliOnChallengeDesc2 may replace the second text.
    challenge->flags |= CHAR_CHALLENGE_FLAG_DESC_FILLED;
    ChallengeTextSet(&challenge->desc, desc);
    ChallengeTextSet(&challenge->desc2, desc2);
    BroadcastChallenge(UI_MSG_CHALLENGE_DESC, challenge, challenge->flags);
}

void CharCliOnChallengeDesc2(u32 id, const char16_t *desc2) {
    CharChallenge *challenge = GetChallenge(CharCliGetContext(), id);
    // The second text alone is taken only once a full description is held. Otherwise the message
    // is dropped without a log entry.
    if (!challenge || !(challenge->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
        return;
    ChallengeTextSet(&challenge->desc2, desc2);
    BroadcastChallenge(UI_MSG_CHALLENGE_DESC, challenge, challenge->flags);
}

void CharCliOnChallengePosition(u32 id, const CharMapPosition *position, u32 map) {
    CharChallenge *challenge = NamedChallenge("CharCliOnChallengePosition", id);
    if (!challenge)
        return;
    challenge->flags |= CHAR_CHALLENGE_FLAG_POSITIONED;
    challenge->position = *position;
    challenge->mapId = map;
    BroadcastChallenge(UI_MSG_CHALLENGE_POSITIONED, challenge, challenge->flags);
}

void CharCliOnChallengeMoved(u32 id, const CharMapPosition *position, u32 map) {
    CharChallenge *challenge = NamedChallenge("CharCliOnChallengeMoved", id);
    if (!challenge)
        return;
    challenge->position = *position;
    challenge->mapId = map;
    // The new position is stored for whichever challenge is named, but the interface is told only
    // when it is the active one.
    if (CharCliGetContext()->activeChallenge == id)
        BroadcastChallenge(UI_MSG_CHALLENGE_ACTIVE_MOVED, challenge, challenge->flags);
}

void CharCliOnChallengeActivated(u32 id, const CharMapPosition *position, u32 map) {
    CharChallenge *challenge = NamedChallenge("CharCliOnChallengeActivated", id);
    if (!challenge)
        return;
    challenge->position = *position;
    challenge->mapId = map;
    // Set only after the lookup succeeded, so a message naming an unknown challenge leaves the
    // active one in place.
    CharCliGetContext()->activeChallenge = id;
    BroadcastChallenge(UI_MSG_CHALLENGE_ACTIVATED, challenge, challenge->flags);
}

void CharCliOnChallengeRemoved(u32 id) {
    RemoveChallenge(id);
}

void CharCliOnChallengeDone(u32 id) {
    // An id out of range is refused before both steps, so the challenge also stays in the list.
    if (id >= CHAR_CHALLENGE_BIT_LIMIT) {
        LogMsg(2, "CharCliOnChallengeDone (challenge %u): Challenge id out of range", id);
        return;
    }
    // Set before RemoveChallenge broadcasts, so a receiver that reads the challenge bits then
    // already finds this one marked.
    CharCliGetContext()->challengeBits.BitSet(id);
    RemoveChallenge(id);
}

void CharCliOnChallengeBits(u32 count, const u32 *words) {
    AssignBitWords(&CharCliGetContext()->challengeBits, count, words);
}

void CharCliOnMapPoint(const CharMapPosition *point) {
    CharCliContext *context = CharCliGetContext();
    context->mapPoint = *point;
    FrameBroadcast(UI_MSG_MAP_POINT, &context->mapPoint, nullptr);
}

// --- The explored map ------------------------------------------------------------

void CharCliOnMapInit(u32 width, u32 height, u32 total) {
    CharCliContext *context = CharCliGetContext();
    // Whole words per row are what BuildExploredMap and its bands depend on. Refusing also drops a
    // transfer under way, so pieces still arriving are not taken for this map.
    if (width % (8 * sizeof(unsigned))) {
        LogMsg(2, "CharCliOnMapInit (%u x %u, %u bytes): !(context->accumMapInitDims.x %% (8 * sizeof(unsigned)))",
               width, height, total);
        DropMapTransfer(context);
        return;
    }
    // The limits are tested before the message's total sizes the buffer, and they also bound the
    // width and height that are multiplied later.
    if (width > CHAR_MAP_DIM_MAX || height > CHAR_MAP_DIM_MAX || total > CHAR_MAP_DATA_MAX) {
        LogMsg(2, "CharCliOnMapInit (%u x %u, %u bytes): Map larger than %u x %u cells or %u bytes; dropped", width,
               height, total, CHAR_MAP_DIM_MAX, CHAR_MAP_DIM_MAX, CHAR_MAP_DATA_MAX);
        DropMapTransfer(context);
        return;
    }
    context->accumMapInitDims = {width, height};
    // A new announcement replaces an unfinished one: the buffer is resized and filling starts
    // again at offset 0.
    ArraySetCount(context->accumMapInitData, total);
    context->accumMapInitOffset = 0;
    // With no bytes to wait for, CharCliOnMapData would never finish the transfer, so the map is
    // built here with all its cells unexplored.
    if (!total)
        BuildExploredMap(context);
}

void CharCliOnMapData(u32 count, const u32 *words) {
    CharCliContext *context = CharCliGetContext();
    const u32 total = context->accumMapInitData.Count();
    // Fails when no transfer is open, since offset and total are then both 0.
    if (!(context->accumMapInitOffset < total)) {
        LogMsg(2, "CharCliOnMapData (%u words): context->accumMapInitOffset < context->accumMapInitData.Count()",
               count);
        return;
    }
    const u32 missing = total - context->accumMapInitOffset;
    // Pieces come in whole words while the total is in bytes, so the end of the last piece may be
    // padding. For 10 bytes sent as two pieces of two words, 8 are copied and then 2.
    const u32 bytes = count * 4 < missing ? count * 4 : missing;
    if (bytes)
        MemCopy(context->accumMapInitData.m_data + context->accumMapInitOffset, words, bytes);
    context->accumMapInitOffset += bytes;
    if (context->accumMapInitOffset < total)
        return;
    BuildExploredMap(context);
    // Done after the build, which reads this buffer. The emptied buffer also marks the transfer as
    // closed.
    context->accumMapInitOffset = 0;
    ArrayClear(context->accumMapInitData);
}

void CharCliOnMapMark(float x, float y) {
    CharCliContext *context = CharCliGetContext();
    if (!context->mapBits.Count())
        return;
    const CharMapDims dims = context->mapDims;
    // Written as a negated test so that NaN, which fails each comparison, is refused too. The
    // conversion to u32 below is defined only for values in range.
    if (!(x >= 0 && y >= 0 && x < (float)dims.x && y < (float)dims.y)) {
        LogMsg(2, "CharCliOnMapMark (%g, %g): Cell outside the map of %u x %u", (double)x, (double)y, dims.x, dims.y);
        return;
    }
    const u32 cx = (u32)x, cy = (u32)y;
    // The cell and its neighbours are marked, cut at the edges. At width 64, x = 0 gives the span
    // 0 to 2 and x = 63 gives 62 to 64, with the end not included.
    const u32 start = cx ? cx - 1 : 0;
    const u32 end = cx + 2 < dims.x ? cx + 2 : dims.x;
    // At the top or bottom edge a row appears twice, as in 0, 0, 1 for y = 0. Marking it again
    // changes nothing, since bits are only set.
    const u32 rows[3] = {cy ? cy - 1 : 0, cy, cy + 1 < dims.y ? cy + 1 : dims.y - 1};
    for (u32 row : rows)
        MarkMapSpan(context, start, row, end - start);
    FrameBroadcast(UI_MSG_MAP_EXPLORED, nullptr, nullptr);
}

// --- Markers ----------------------------------------------------------------------

void CharCliOnMapMarker(u32 id, const CharMapPosition *position, u32 a, u32 b, u32 c, const char16_t *text) {
    CharCliContext *context = CharCliGetContext();
    // The id decides how long the array gets, so it is limited before the array grows.
    if (id >= CHAR_MARKER_LIMIT) {
        LogMsg(2, "CharCliOnMapMarker (marker %u): Marker id out of range", id);
        return;
    }
    if (id >= context->markerArray.Count()) {
        const u32 old = context->markerArray.Count();
        ArraySetCount(context->markerArray, id + 1);
        // The slots between the old end and the id must read as empty. With 3 markers and id 7,
        // slots 3 to 7 are zeroed, which also gives ChallengeTextSet a null text to start from.
        MemZero(&context->markerArray[old], (id + 1 - old) * sizeof(CharMapMarker));
    }
    CharMapMarker &marker = context->markerArray[id];
    marker.markerId = id;
    marker.position = *position;
    marker.a = a;
    marker.b = b;
    marker.c = c;
    ChallengeTextSet(&marker.text, text);
    // The payload is the id itself in the pointer argument. The same message serves new, changed
    // and removed markers, so a receiver looks the marker up to learn which it is.
    FrameBroadcast(UI_MSG_MAP_MARKER, (void *)(uintptr_t)id, nullptr);
}

void CharCliOnMapMarkerRemoved(u32 id) {
    CharMapMarker *marker = NamedMarker(CharCliGetContext(), id);
    if (!marker)
        return;
    // The text is freed while its pointer is still there. The slot is then zeroed and not removed,
    // because later markers must keep their index.
    ChallengeTextSet(&marker->text, nullptr);
    MemZero(marker, sizeof(*marker));
    FrameBroadcast(UI_MSG_MAP_MARKER, (void *)(uintptr_t)id, nullptr);
}

void CharCliOnMapMarkerA(u32 id, u32 value) {
    CharMapMarker *marker = NamedMarker(CharCliGetContext(), id);
    if (!marker)
        return;
    marker->a = value;
    FrameBroadcast(UI_MSG_MAP_MARKER, (void *)(uintptr_t)id, nullptr);
}

void CharCliOnMapMarkerC(u32 id, u32 value) {
    CharMapMarker *marker = NamedMarker(CharCliGetContext(), id);
    if (!marker)
        return;
    // Only this field changes, and the text and position stay. A marker that is not held is
    // ignored without a log entry.
    marker->c = value;
    FrameBroadcast(UI_MSG_MAP_MARKER, (void *)(uintptr_t)id, nullptr);
}

// --- Mission and extra bits -------------------------------------------------------

void CharCliOnMissionBitsAll(u32 count1, const u32 *bits1, u32 count2, const u32 *bits2, u32 count3,
                             const u32 *bits3, u32 count4, const u32 *bits4, u32 count5, const u32 *bits5) {
    CharCliContext *context = CharCliGetContext();
    // All five sets are replaced before the single broadcast, so no receiver sees a mix of old and
    // new ones.
    AssignBitWords(&context->missionBonusBits[0], count1, bits1);
    AssignBitWords(&context->missionBonusBits[1], count2, bits2);
    AssignBitWords(&context->missionBits[0], count3, bits3);
    AssignBitWords(&context->missionBits[1], count4, bits4);
    AssignBitWords(&context->missionExtraBits, count5, bits5);
    FrameBroadcast(UI_MSG_MISSION_BITS, nullptr, nullptr);
}

void CharCliOnMissionState(u32 missionId, u32 flags) {
    CharCliContext *context = CharCliGetContext();
    // Flag 0x4 picks the pair, and both its bits are then written, so a missing flag clears. Flags
    // 0x5 set the first bit of missionBits and clear the second, which CharCliGetMissionBits
    // returns as 2.
    CBitArray *pair = (flags & 0x4) ? context->missionBits : context->missionBonusBits;
    SetMissionBit(&pair[0], missionId, flags & 0x1);
    SetMissionBit(&pair[1], missionId, flags & 0x2);
    FrameBroadcast(UI_MSG_MISSION_BITS, nullptr, nullptr);
}

void CharCliOnMissionExtra(u32 missionId, u32 value) {
    // Only the bit is remembered. The value goes to the interface with the broadcast and cannot be
    // read back later.
    CharCliGetContext()->missionExtraBits.BitSet(missionId);
    CharUiMissionExtra payload = {missionId, value};
    FrameBroadcast(UI_MSG_MISSION_EXTRA_BIT, &payload, nullptr);
}

void CharCliOnExtraBits(u32 count, const u32 *words) {
    AssignBitWords(&CharCliGetContext()->extraBits, count, words);
}

void CharCliOnExtraBit(u32 bit, u32 a, u32 b) {
    CharCliGetContext()->extraBits.BitSet(bit);
    // The entry pointer stays null until the payload exists, because it refers to the entry inside
    // the payload itself. It is good only for the duration of the broadcast.
    CharUiExtraBit payload = {0, 1, nullptr, {EXTRA_BIT_ENTRY_KIND, a, 0, b}};
    payload.entries = &payload.entry;
    FrameBroadcast(UI_MSG_EXTRA_BIT, &payload, nullptr);
}

// --- The server's requests -------------------------------------------------------

void CharCliOnPreloadFile(u32 fileId) {
    CharCliContext *context = CharCliGetContext();
    u32 low = 0, high = context->preloadFileIds.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (context->preloadFileIds[mid] < fileId)
            low = mid + 1;
        else
            high = mid;
    }
    // An id already listed was requested before, so it is skipped. This comes before the limit, so
    // a repeat is not logged even when the list is full.
    if (low < context->preloadFileIds.Count() && context->preloadFileIds[low] == fileId)
        return;
    if (context->preloadFileIds.Count() >= CHAR_PRELOAD_FILES_MAX) {
        LogMsg(2, "CharCliOnPreloadFile (file %u): More than %u files to preload", fileId, CHAR_PRELOAD_FILES_MAX);
        return;
    }
    // Inserting at low keeps the ids sorted for the next search.
    ArrayInsert(context->preloadFileIds, low, fileId);
    DownloadRequestFiles(1, &fileId, CHAR_PRELOAD_DOWNLOAD_FLAGS);
}

void CharCliOnPointSound(const CharMapPosition *point, u32 fileId) {
    // Infinite coordinates are how this module marks a missing position, and the altitude lookup
    // below needs a map to ask.
    if (!std::isfinite(point->x) || !std::isfinite(point->y) || !MapIsCreated()) {
        LogMsg(2, "CharCliOnPointSound (file %u, %g, %g): No map point", fileId, (double)point->x, (double)point->y);
        return;
    }
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    const MapPoint mapPoint = {point->x, point->y, point->plane, 0};
    const MathVec3 position = {point->x, point->y, MapGetAltitude(mapPoint, 1)};
    // A sound that did not start gives no handle and is not listed. The others are kept so that
    // CharCliChallengeLeaveGame can fade and release them.
    if (HSound sound = SoundPlay3d(name, POINT_SOUND_FLAGS, position, 0))
        ArrayAdd(CharCliGetContext()->soundHandles, sound);
}

// --- Requests ------------------------------------------------------------------------

void CharCliClearActiveChallenge() {
    // The change takes effect locally and in the interface first; the server is told afterwards
    // and no answer is awaited.
    CharCliGetContext()->activeChallenge = CHAR_CHALLENGE_CLEARED;
    FrameBroadcast(UI_MSG_CHALLENGE_CLEARED, nullptr, nullptr);
    CharProtoSendMsg20();
}

void CharCliSetActiveChallenge(u32 id) {
    CharCliContext *context = CharCliGetContext();
    context->activeChallenge = id;
    const CharChallenge *challenge = GetChallenge(context, id);
    // The id must name a challenge that is held, because its position decides what is sent below.
    if (!challenge)
        AssertFail("ptr", __FILE__, __LINE__);
    // With a position the interface is told where the challenge is and the message carries 0.
    // Without one there is no place to show, so only the message goes out, with 1.
    if (ChallengeHasPosition(challenge->position)) {
        BroadcastChallenge(UI_MSG_CHALLENGE_ACTIVE_MOVED, challenge, challenge->flags);
        CharProtoSendMsg22(id, 0);
    } else {
        CharProtoSendMsg22(id, 1);
    }
}

void CharCliSendChallenge18(u32 id) {
    // The caller must pass the id of a challenge held now, such as one from CharCliEnumChallenges.
    if (!GetChallenge(CharCliGetContext(), id))
        AssertFail("context->challengeSortArray.Find(challenge)", __FILE__, __LINE__);
    CharProtoSendMsg18(id);
}

void CharCliSendChallenge19(u32 id) {
    if (!GetChallenge(CharCliGetContext(), id))
        AssertFail("context->challengeSortArray.Find(challenge)", __FILE__, __LINE__);
    CharProtoSendMsg19(id);
}

// --- Accessors -------------------------------------------------------------------------

u32 CharCliEnumChallenges(u32 *index) {
    ASSERT(index);
    const CharCliContext *context = CharCliGetContext();
    // Start with *index at 0. The ids come in ascending order, and at the end the index stays
    // where it is. Removing a challenge between calls can make the walk skip one.
    if (*index >= context->challengeSortArray.Count())
        return (u32)-1;
    return context->challengeSortArray[(*index)++].challengeId;
}

void CharCliGetChallenge(u32 id, CharChallengeInfo *out) {
    ASSERT(out);
    const CharChallenge *challenge = GetChallenge(CharCliGetContext(), id);
    // The challenge must exist here, whereas CharCliGetChallengeDetails answers false for an
    // unknown one.
    if (!challenge)
        AssertFail("ptr", __FILE__, __LINE__);
    *out = {ChallengeOrEmpty(challenge->name), ChallengeOrEmpty(challenge->text2), challenge->flags};
}

bool CharCliGetChallengeDetails(u32 id, CharChallengeDetails *out) {
    ASSERT(out);
    const CharChallenge *challenge = GetChallenge(CharCliGetContext(), id);
    // A challenge whose descriptions have not arrived is treated like an unknown one, and out is
    // left unwritten.
    if (!challenge || !(challenge->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
        return false;
    *out = {ChallengeOrEmpty(challenge->desc), ChallengeOrEmpty(challenge->desc2), ChallengeOrEmpty(challenge->text3), challenge->value};
    return true;
}

bool CharCliGetActiveChallenge(u32 *id, CharMapPosition *position, u32 *map) {
    CharCliContext *context = CharCliGetContext();
    // The active id need not name a held challenge, for instance after a removal. The outputs then
    // get id 0, no position and no map. Each of the three pointers may be null.
    const CharChallenge *challenge = GetChallenge(context, context->activeChallenge);
    if (id)
        *id = challenge ? challenge->challengeId : 0;
    if (position)
        *position = challenge ? challenge->position : CharMapPosition{CHALLENGE_NO_POSITION, CHALLENGE_NO_POSITION, 0, 0};
    if (map)
        *map = challenge ? challenge->mapId : CHAR_CHALLENGE_NO_MAP;
    return challenge != nullptr;
}

void CharCliGetMapPoint(CharMapPosition *out) {
    ASSERT(out);
    *out = CharCliGetContext()->mapPoint;
}

const CharMapDims *CharCliGetMapDims() {
    // Points at the live record, so the values change when a new map is built.
    return &CharCliGetContext()->mapDims;
}

const CArray<u32> *CharCliGetMapBits() {
    // Cell (x, y) is bit x + y * width, counted from the lowest bit of the first word, with the
    // width from CharCliGetMapDims.
    return &CharCliGetContext()->mapBits;
}

bool CharCliEnumMapMarkers(u32 *index, CharMapMarkerInfo *out) {
    ASSERT(index && out);
    const CharCliContext *context = CharCliGetContext();
    // Empty slots are passed over. With only slot 2 in use, a call with index 0 returns that
    // marker and leaves the index at 3, and the next call returns false.
    for (u32 i = *index; i < context->markerArray.Count(); ++i) {
        if (!context->markerArray[i].markerId)
            continue;
        CopyMarker(context->markerArray[i], out);
        *index = i + 1;
        return true;
    }
    *index = context->markerArray.Count();
    return false;
}

bool CharCliGetMapMarker(u32 id, CharMapMarkerInfo *out) {
    ASSERT(out);
    const CharCliContext *context = CharCliGetContext();
    // A missing marker gives a zeroed record, so the caller never reads leftover contents of out.
    if (id >= context->markerArray.Count() || !context->markerArray[id].markerId) {
        MemZero(out, sizeof(*out));
        return false;
    }
    const CharMapMarker &marker = context->markerArray[id];
    // A slot is either zeroed or holds the marker of its own index. Another id here would mean the
    // array has been disturbed.
    if (marker.markerId != id)
        AssertFail("marker.markerId == markerId", __FILE__, __LINE__);
    CopyMarker(marker, out);
    return true;
}

u32 CharCliGetMissionBits(u32 mission) {
    return MissionPairState(CharCliGetContext()->missionBits, mission);
}

u32 CharCliGetMissionBonusBits(u32 mission) {
    return MissionPairState(CharCliGetContext()->missionBonusBits, mission);
}

const CBitArray *CharCliGetMissionBitsRecord() {
    // This is the array that counts 2 in CharCliGetMissionBits; the next accessor gives the one
    // that counts 1.
    return &CharCliGetContext()->missionBits[0];
}

const CBitArray *CharCliGetMissionBits2Record() {
    return &CharCliGetContext()->missionBits[1];
}

const CBitArray *CharCliGetMissionBonusBitsRecord() {
    return &CharCliGetContext()->missionBonusBits[0];
}

const CBitArray *CharCliGetMissionBonusBits2Record() {
    return &CharCliGetContext()->missionBonusBits[1];
}

const CBitArray *CharCliGetMissionExtraBits() {
    return &CharCliGetContext()->missionExtraBits;
}

const CBitArray *CharCliGetExtraBits() {
    return &CharCliGetContext()->extraBits;
}

const CBitArray *CharCliGetChallengeBits() {
    // The live set, replaced whole by CharCliOnChallengeBits and extended one bit at a time by
    // CharCliOnChallengeDone.
    return &CharCliGetContext()->challengeBits;
}
