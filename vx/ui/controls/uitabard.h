// Tabards: the picture of a guild's cape with its emblem, drawn by the
// tabard control in a 1:2 frame. Identical tabards shown by several
// controls share one entry of the tabard table, with one id and one
// material, so the composite system renders each look once.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "engine/gr/grmaterial.h"
#include "vx/guild/guildcli.h"

// The key of a tabard, compared byte for byte.
struct UiTabardKey {
    u32 value; // handed to the emblem renderer
    u32 flags; // UI_TABARD_KEY_*
    GuildEmblem emblem; // zeros without one
};
static_assert(sizeof(UiTabardKey) == 36, "the tabard key");

enum : u32 {
    UI_TABARD_KEY_NO_EMBLEM = 0x1,
    UI_TABARD_KEY_LOW_RES = 0x2,
    UI_TABARD_KEY_OVERLAY = 0x4,
};

// Frame styles of the tabard control.
enum : u32 {
    UI_TABARD_STYLE_OWN_GUILD = 0x1000, // shows the player's own guild and follows its changes
    UI_TABARD_STYLE_LOW_RES = 0x2000,
    UI_TABARD_STYLE_OVERLAY = 0x4000,
};

// Message of the tabard control and its record (also its create value).
constexpr u32 TABARD_MSG_SET = 70;
struct UiTabardSet {
    u32 value;
    const GuildEmblem *emblem; // null: none
};

// The overlay texture's archive file.
constexpr u32 UI_TABARD_OVERLAY_FILE = 107270;

// The tabard control.
int UiTabardProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The tabard table: an id for a key (a new entry when none has it; each
// call adds a reference), and its release.
u32 UiTabardAcquire(const UiTabardKey &key);
void UiTabardRelease(u32 tabardId);
// A new handle on the material of the control's tabard, made on first use.
HGrMaterial UiTabardGetMaterial(FrameId control);
// The control's size for an offered size: at most 64 wide, twice as high
// as wide, within the height offered.
MathVec2 UiTabardMeasure(float width, float height);
// Where the tabard is drawn in a frame of that size: the largest centred
// rectangle of the 1:2 shape.
MathRect UiTabardDrawRect(float width, float height);

// --- Inside the interface and tests ---------------------------------------------------
struct UiTabardEntry;
// Asserts that the id names a live entry.
UiTabardEntry *UiTabardGetEntry(u32 tabardId);
u32 IUiTabardGetRefCount(u32 tabardId);
bool IUiTabardHasMaterial(u32 tabardId);
const UiTabardKey &IUiTabardGetKey(u32 tabardId);
// Entries alive in the table.
u32 IUiTabardGetLiveCount();
// The control's tabard id (0 none).
u32 IUiTabardGetControlId(FrameId control);
