// The character summary of the character screens (see uichsummary.h).
#include "vx/ui/char/uichsummary.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/char/chardata.h"
#include "vx/const/const.h"
#include "vx/mission/missionsummary.h"

// Keeps a character's saved look, place and equipment as plain fields and converts them to and
// from the blob a server stores. Update fills the fields from a blob, Set fills them from live
// values and reports whether anything changed, and Pack writes them out again. Update and Pack go
// through a MissionCliSummary record, so the byte format itself stays with the mission summary
// code. The location is held as 16 bytes here but as four words in that record, and both
// directions must use the same byte order.
static_assert(UI_CH_SUMMARY_COMPONENTS == MISSION_SUMMARY_COMPONENTS, "one component limit");
static_assert(UI_CH_SUMMARY_MAP_ROWS == CONST_MAPS, "the summary's map rows are the mission client data's");

namespace {

constexpr u32 SHORT_FORM_APPEARANCE_BYTES = 8;
constexpr u32 PVP_CHAPTER = 1;

// Lowest byte first, whatever the host's order or the pointer's alignment: 78 56 34 12 gives
// 0x12345678.
u32 ReadU32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

// Location, map and tag are reset together, because a location means nothing without its map. The
// tag goes back to its initial value, the same one the constructor gives.
void ClearPlace(UiChSummary *s) {
    memset(s->m_location, 0, sizeof(s->m_location));
    s->m_mapId = 0;
    s->m_tag = MISSION_SUMMARY_INITIAL_TAG;
}

// The range test must come first: only ids below the row count may be looked up, and an id beyond
// them keeps its location.
bool MapKeepsLocation(u32 mapId) {
    return mapId >= UI_CH_SUMMARY_MAP_ROWS ||
           !(ConstMissionGetClientData(mapId)->mapFlags & UI_CH_SUMMARY_MAP_FLAG_NO_LOCATION);
}

} // namespace

UiChSummary::UiChSummary()
    : m_appearance(0), m_chapter(1), m_location{}, m_level(0), m_mapId(0), m_tag(MISSION_SUMMARY_INITIAL_TAG),
      m_pvp(0), m_secondary(0), m_showAll(0) {}

bool UiChSummary::Update(u32 bytes, const void *data, u32 *converted) {
    ASSERT(data || !bytes);
    // Cleared before any return, so the short forms and a failed decode all report 0.
    if (converted)
        *converted = 0;
    const u8 *p = (const u8 *)data;
    // The length alone selects this form. Chapter, level, components and the other fields keep
    // their earlier values.
    if (bytes == SHORT_FORM_APPEARANCE_BYTES) {
        m_appearance = ReadU32(p);
        ClearPlace(this);
        return true;
    }
    // The length is tested first, so an empty blob with a null pointer is never read here and goes
    // on to the decoder.
    if (bytes == 1 && p[0] == 0) {
        m_appearance = 0;
        ClearPlace(this);
        return true;
    }
    // Decoding goes into a local record, so a blob that fails halfway leaves no partly read values
    // in the fields.
    MissionCliSummary record;
    u32 upgraded = 0;
    if (!MissionCliSummaryDecode(bytes, data, &record, &upgraded)) {
        m_appearance = 0;
        m_chapter = 1;
        m_level = 0;
        m_secondary = 0;
        ClearPlace(this);
        return false;
    }
    m_appearance = record.appearance;
    m_chapter = record.chapter;
    // Each word is spread lowest byte first, so 0x04030201 becomes the bytes 1, 2, 3, 4. Pack
    // joins them again with ReadU32.
    for (u32 i = 0; i < 4; ++i)
        for (u32 b = 0; b < 4; ++b)
            m_location[4 * i + b] = (u8)(record.location[i] >> (8 * b));
    // ArrayAdd appends, so the old components must go first.
    ArrayClear(m_components);
    for (u32 i = 0; i < record.count; ++i)
        ArrayAdd(m_components, UiChSummaryComponent{record.compositeIds[i], record.colors[i], record.thirds[i]});
    m_level = record.level;
    m_mapId = record.mapId;
    m_tag = record.tag;
    m_pvp = record.pvp;
    m_secondary = record.secondary;
    m_showAll = record.showAll;
    if (converted)
        *converted = upgraded;
    return true;
}

void UiChSummary::Pack(CArray<u8> *out) const {
    ASSERT(out);
    // The components are a public, growable array, while the record takes only a fixed number of
    // them.
    ASSERT(m_components.Count() <= UI_CH_SUMMARY_COMPONENTS);
    MissionCliSummary record = {};
    record.appearance = m_appearance;
    record.chapter = m_chapter;
    for (u32 i = 0; i < 4; ++i)
        record.location[i] = ReadU32(m_location + 4 * i);
    record.count = m_components.Count();
    for (u32 i = 0; i < record.count; ++i) {
        record.compositeIds[i] = m_components[i].compositeId;
        record.colors[i] = m_components[i].color;
        record.thirds[i] = m_components[i].third;
    }
    record.level = m_level;
    record.mapId = m_mapId;
    record.tag = m_tag;
    record.pvp = m_pvp;
    record.secondary = m_secondary;
    record.showAll = m_showAll;
    MissionCliSummaryEncode(record, out);
}

u32 UiChSummary::Set(u32 pvp, u32 hasLocation, u32 mapId, u32 tag, const u8 location[16], u32 appearance,
                     u32 chapter, u32 count, const u32 *compositeIds, const u32 *colors, const u32 *thirds,
                     u32 secondary, u32 level, u32 showAll) {
    ASSERT(count <= UI_CH_SUMMARY_COMPONENTS);
    ASSERT(!count || (compositeIds && colors && thirds));
    ASSERT(!hasLocation || location);
    // Done before the comparison, so that a repeated call with chapter 1 matches the stored 0 and
    // counts as unchanged.
    if (pvp && chapter == PVP_CHAPTER)
        chapter = 0;
    // The count is compared before the loop below indexes the stored components, which keeps every
    // index in range.
    bool same = m_pvp == pvp && m_appearance == appearance && m_chapter == chapter &&
                m_components.Count() == count && m_secondary == secondary && m_level == level;
    for (u32 i = 0; same && i < count; ++i)
        same = m_components[i].compositeId == compositeIds[i] && m_components[i].color == colors[i] &&
               m_components[i].third == thirds[i];
    if (same && hasLocation)
        same = m_mapId == mapId && m_tag == tag && !memcmp(m_location, location, sizeof(m_location));
    if (same)
        return 0;
    m_pvp = pvp;
    // On a map that keeps no location the earlier place stays, while the other values below are
    // still stored.
    if (hasLocation && MapKeepsLocation(mapId)) {
        memcpy(m_location, location, sizeof(m_location));
        m_mapId = mapId;
        m_tag = tag;
    }
    m_appearance = appearance;
    m_chapter = chapter;
    ArrayClear(m_components);
    for (u32 i = 0; i < count; ++i)
        ArrayAdd(m_components, UiChSummaryComponent{compositeIds[i], colors[i], thirds[i]});
    m_secondary = secondary;
    m_level = level;
    m_showAll = showAll;
    return 1;
}

// The id and color pointers are required; third may be null on both the found and the missing
// path.
bool UiChSummary::GetComposite(u32 index, u32 *compositeId, u32 *color, u32 *third) const {
    if (!compositeId)
        AssertFail("compositeId", __FILE__, __LINE__);
    if (!color)
        AssertFail("color", __FILE__, __LINE__);
    if (index >= m_components.Count()) {
        *compositeId = *color = 0;
        if (third)
            *third = 0;
        return false;
    }
    *compositeId = m_components[index].compositeId;
    *color = m_components[index].color;
    if (third)
        *third = m_components[index].third;
    return true;
}

u32 UiChSummary::GetProfession() const {
    return CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_PROFESSION, m_appearance);
}

// A location counts as present when at least one of its 16 bytes is not zero, so after ClearPlace
// the answer is false.
bool UiChSummary::HasLocation() const {
    for (u8 b : m_location)
        if (b)
            return true;
    return false;
}
