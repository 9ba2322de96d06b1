// Names and party icons over agents. `AtName` shows an agent's name, with an
// optional second line (a guild or a title), above its head; clicking or
// hovering it selects the agent, it can carry a highlight, and it fades with
// the camera's distance unless the player turned the fade off. `AtParty`
// shows over a party leader a small portrait (a party of one) or the party
// icon with the party's size. Both are avoiding texts.
#pragma once

#include "base/rtl/array.h"
#include "vx/ui/game/atbase.h"

// The highlight art beside a highlighted name (32 x 32) and the party icon.
constexpr u32 AT_NAME_HIGHLIGHT_FILE = 379423;
// The flag preference that keeps names fully opaque at any distance.
constexpr u32 AT_NAME_FADE_PREF = 60;

// A name's opacity for the squared distance between the camera and its
// agent: 1 up to 1000 units, falling evenly in d² to 0.55 at 3000 units and
// beyond.
float AtNameFadeOpacity(float distanceSq);

// A name frame's size from its name's and its description's measured sizes
// (a description of height 0 counts as none): the wider plus 2, the heights
// plus 5 with a description (the gap under the name), plus 1 without.
MathVec2 AtNameMeasure(const MathVec2 &name, const MathVec2 &description);

// The widest a name or description line is measured.
constexpr float AT_NAME_MAX_WIDTH = 400.0f;

class AtName : public AtAvoid {
public:
    AtName(u32 agent, FrameId frame);

    // The agent's state word changed: bit 31 is the highlight.
    void OnState(u32 agentId, u32 stateFlags);
    // A tick with the camera at `camera`: the distance fade.
    float Fade(const MathVec3 &camera);
    // The fade preference: with `opaque` the name no longer fades.
    void SetOpaque(bool opaque);

    bool m_opaque = false;
    float m_opacity = 1.0f;
    // The decoded lines and how they are drawn.
    CArray<char16_t> m_name;
    CArray<char16_t> m_description;
    u32 m_nameColour = 0, m_nameStyle = 0;
    u32 m_descriptionColour = 0, m_descriptionStyle = 0;
    bool m_hasDescription = false;
    // Where the lines go, set by the layout: the name at the top, at most
    // AT_NAME_MAX_WIDTH wide, and the description under it.
    MathRect m_nameRect = {0, 0, 0, 0};
    MathRect m_descriptionRect = {0, 0, 0, 0};
};

// The name's lines in a frame of `size` whose name line is `nameHeight`
// high: the name 1 in from the top, left and right edges (at most
// AT_NAME_MAX_WIDTH wide), the description 1 in from the bottom, filling
// what is left under the name less a gap of 5.
void AtNameLayout(const MathVec2 &size, float nameHeight, MathRect *name, MathRect *description);
// A name with a second line over the box gets the framed art panel instead,
// grown by this much to the left and right and at the top and bottom.
constexpr float AT_NAME_PANEL_GROW_X = 7.0f;
constexpr float AT_NAME_PANEL_GROW_Y = 9.0f;

// A party icon's size from the size of its text or portrait: with the icon
// 17 wider and at least 16 high, then 4 more both ways.
MathVec2 AtPartyMeasure(const MathVec2 &content, bool icon);
// A party of fewer than two shows the player's portrait, a bigger one the
// icon and the party's size.
bool AtPartyShowsIcon(u32 partySize);

// The create record of a name frame (and of an update of it).
struct AtNameCreate {
    u32 agent;
    u32 background;         // non-zero: the box behind it
    u32 clickable;          // non-zero: the mouse selects the agent
    const char16_t *name;   // coded text, required
    i32 layer;              // among the game view's children; -2 and up: the darker box
    u32 nameColour;         // ARGB, used when its top byte is non-zero
    u32 nameStyle;          // text style
    u32 nameOptions;
    const char16_t *description; // coded text or null: the second line
    u32 descriptionColour;
    u32 descriptionStyle;
};

// A name's new look, broadcast with an AtNameCreate record: the name of
// the record's agent takes it.
constexpr u32 UI_MSG_AT_NAME_UPDATE = 0x1000001C;

// The name frame's procedure (create parameter: AtNameCreate). The texts
// are decoded as they come; the frame shows once the avoid pass places it.
// It fades with the camera's distance on every tick unless flag preference
// AT_NAME_FADE_PREF keeps it opaque; the game view sends it its agent's
// state changes (UI_MSG_CHAR_STATUS_CHANGED, AvCharStatusMsg), whose bit 31
// highlights it.
int AtNameProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The create record of a party icon: the leader's player id, the party's
// size and the colour of its number (ARGB).
struct AtPartyCreate {
    u32 playerId;
    u32 partySize;
    u32 colour;
};

// The icon beside the party's size, 16 x 16 (its art file, the one image
// of the shared icon list the texts' start-up builds), and the size's text
// (with the size as its first number).
constexpr float AT_PARTY_ICON_SIZE = 16.0f;
constexpr u32 AT_PARTY_ICON_FILE = 379424;
constexpr u32 AT_PARTY_SIZE_TEXT = 4;
// The portrait's child code among the party icon's children.
constexpr i32 AT_PARTY_CHILD_PORTRAIT = 5;

class AtParty : public AtAvoid {
public:
    AtParty(u32 agent, FrameId frame, const AtPartyCreate &create);

    u32 m_playerId;
    u32 m_partySize;
    u32 m_colour;
    bool m_icon;
    // The decoded size text (empty until decoded, and for a portrait).
    CArray<char16_t> m_text;
};

// The texts' shut-down: the icon list the party icons share goes (it is
// built again at the next icon's first paint).
void AtPartyReleaseIcons();

// The party icon frame's procedure (create parameter: AtPartyCreate), over
// the agent of the record's player: the icon and the party's size, or for a
// party of one the player's portrait (the agent doll control as child
// AT_PARTY_CHILD_PORTRAIT). It has the box behind it, takes the mouse and
// sits above the head.
int AtPartyProc(const FrameMsgHdr &hdr, void *msg, void *out);
