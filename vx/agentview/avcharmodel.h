// The character view's linked models and held items: the link record, the
// link kinds with their attach points, the weapon styles and the status
// bits that give weapons their looks. The operations are CCharView's
// (avcharview.h, built in avcharmodel.cpp).
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/model/model.h"

namespace IAgentView {

// A model (two for the paired kinds) linked to an attach point of a
// character's model, in the view's link list.
struct LinkObject {
    u32 kind = 0;
    u32 key = 0;
    // Waiting for its models' effects to end before it goes.
    u32 ending = 0;
    HModel models[2] = {};
    // The attach points they hang on.
    u32 attach[2] = {};
    CLink m_link;
};

} // namespace IAgentView

// Link kinds.
enum : u32 {
    CHAR_LINK_PROJECTILE = 0, // a projectile in hand
    CHAR_LINK_AURA = 1,       // auras and instruments
    CHAR_LINK_MISSION_MARK = 2,
    CHAR_LINK_NPC_MARKER = 3,
    CHAR_LINK_PAIR_4 = 4,
    CHAR_LINK_PROP = 5, // emote props (paired)
    CHAR_LINK_STATUS = 6,
    CHAR_LINK_WEAPON_PAIR = 7, // weapon looks in both hands
    CHAR_LINK_WEAPON_LEFT = 8,
    CHAR_LINK_WEAPON_RIGHT = 9,
    CHAR_LINK_WEAPON_BACK = 10,
    CHAR_LINK_KINDS = 11, // as a kind to keep: none
};

// AddLink flags.
enum : u32 {
    CHAR_LINK_ONCE = 0x1,     // no second live link of the kind and key
    CHAR_LINK_UNLOADED = 0x2, // link even when the file is not preloaded
};

// Attach points of the character models.
constexpr u32 CHAR_ATTACH_RIGHT_HAND = 0x5f19ea9b;
constexpr u32 CHAR_ATTACH_LEFT_HAND = 0x0932b878;
constexpr u32 CHAR_ATTACH_BACK = 0x2ae38f;
constexpr u32 CHAR_ATTACH_MARKER = 36543;
constexpr u32 CHAR_ATTACH_MISSION_MARKER = 39456;

// Weapon styles (the letter of their sequences).
enum : u8 {
    CHAR_STYLE_NONE = 0,   // u
    CHAR_STYLE_SHIELD = 1, // s
    CHAR_STYLE_W = 2,
    CHAR_STYLE_H = 3,
    CHAR_STYLE_B = 4,
    CHAR_STYLE_T = 5,
    CHAR_STYLE_P = 6,
    CHAR_STYLE_R = 7,
    CHAR_STYLE_C = 8,
    CHAR_STYLE_D = 9,
    CHAR_STYLE_Y = 10,
    CHAR_STYLE_A = 11,
};

// Status bits: the weapon spell (bits 16..23) and its variant (24..31),
// and the status weapon.
constexpr u32 CHAR_STATUS_WEAPON_SPELL = 0x7fff0000;
constexpr u32 CHAR_STATUS_STATUS_WEAPON = 0x8000;

// Frees every link record (the character views' module stop).
void AvCharLinkPoolDestroy();
