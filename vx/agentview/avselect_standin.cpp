// Stand-in of the target selection (see avselect_standin.h).
#include "vx/agentview/avselect_standin.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grtex.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avview.h"

namespace {

constexpr u32 FILE_SELECT_RING = 9089;
constexpr u32 FILE_SELECT_RING_DASHED = 9091;
constexpr u32 RING_TEXTURE_FLAGS = 0x20;

HGrTexture s_texSelect;
HGrTexture s_texSelectDashed;
// Both ids are kept even while the agent has no view or marking is suspended; the marks are put on
// when the view or the marking comes back.
u32 s_manual;
u32 s_highlight;
bool s_suspended;

HGrTexture Load(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return GrTextureCreateFromFile(name, RING_TEXTURE_FLAGS);
}

// An id without a view, 0 included when nothing is chosen, is passed over, so callers need not
// check.
void Mark(u32 agentId, bool selected, bool on) {
    CAgentView *view = ManagerFindAgent(agentId);
    if (!view)
        return;
    if (selected)
        view->SetSelected(on);
    else
        view->SetHighlighted(on);
}

} // namespace

void AvSelectInit() {
    s_manual = s_highlight = 0;
    s_suspended = false;
    s_texSelect = Load(FILE_SELECT_RING);
    s_texSelectDashed = Load(FILE_SELECT_RING_DASHED);
}

void AvSelectShutdown() {
    s_texSelect = (HGrTexture)HandleReleaseSafe(s_texSelect);
    s_texSelectDashed = (HGrTexture)HandleReleaseSafe(s_texSelectDashed);
    s_manual = s_highlight = 0;
}

void AvSelectUpdate(float) {}

void AvSelectSuspend(bool on) {
    // Only a real change touches the views. The ids stay, so resuming marks whatever was chosen in
    // the meantime.
    if (s_suspended == on)
        return;
    s_suspended = on;
    Mark(s_manual, true, !on);
    Mark(s_highlight, false, !on);
}

// An agent can be chosen before its view exists; its marks are put on here. One agent can be both
// manual target and highlight.
void AvSelectOnViewCreated(u32 agentId) {
    if (s_suspended)
        return;
    if (agentId == s_manual)
        Mark(agentId, true, true);
    if (agentId == s_highlight)
        Mark(agentId, false, true);
}

// Takes the marks off but keeps the ids, so a view made again for the same agent is marked again.
void AvSelectOnViewRemoved(u32 agentId, bool) {
    Mark(agentId, true, false);
    Mark(agentId, false, false);
}

void AvSelectRefreshAgent(u32 agentId) {
    if (!agentId || s_suspended || (agentId != s_manual && agentId != s_highlight))
        return;
    // Off and on again, which makes the views drop and rebuild their markers.
    AvSelectOnViewRemoved(agentId, true);
    AvSelectOnViewCreated(agentId);
}

HMapOverlay AvSelectCreateMarker(float radius, u32 art) {
    HGrTexture texture = art == 2 ? s_texSelectDashed : s_texSelect;
    if (!texture)
        return nullptr;
    return MapOverlayCreateCentered(radius, 1, &texture, nullptr);
}

void AvSelectSetManual(u32 agentId) {
    if (agentId == s_manual)
        return;
    // The old view is unmarked before the id is replaced, as afterwards nothing here would name
    // it.
    if (!s_suspended)
        Mark(s_manual, true, false);
    s_manual = agentId;
    if (!s_suspended)
        Mark(s_manual, true, true);
}

void AvSelectSetHighlight(u32 agentId) {
    if (agentId == s_highlight)
        return;
    if (!s_suspended)
        Mark(s_highlight, false, false);
    s_highlight = agentId;
    if (!s_suspended)
        Mark(s_highlight, false, true);
}

u32 AvSelectGetManual() {
    return s_manual;
}

u32 AvSelectGetAuto() {
    return 0;
}

u32 AvSelectGetHighlighted() {
    return s_highlight;
}
