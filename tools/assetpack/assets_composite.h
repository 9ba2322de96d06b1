// The asset pack's composite set: everything the client needs to assemble
// composite characters, written into the pack next to the composite data
// file (archive file 13290) that describes it.
//
// Races 0 and 1, professions 1 and 3, both sexes. Race 2 has no assets, so
// a character of race 2 is built from a substitute. The appearance word of
// a character of the set holds the race in slot 4, the profession in slot 3
// and the sex in slot 6 (CharDataAppearancePack): with every other slot 0,
// race 0, sex 0, profession 1 is 0x00100000 and race 1, sex 1, profession
// 3 is 0x40300001. Profession 0 has no colour choices, so a character
// without a profession is always built from a substitute.
//
// Composite ids (the data file's record numbers):
//   CompositeSetBaseId(race, profession) + offset, the body of a race and
//   profession (race 0: profession 1 at 100, 3 at 150; race 1: 200, 250):
//     +0 skeleton of type 1, +1 skeleton of type 2 (the same files),
//     +2, +3 faces of sex 0 (type 11), +4, +5 faces of sex 1 (type 10),
//     +6, +7 hair of sex 0 (type 13), +8, +9 hair of sex 1 (type 12),
//     +10 chest (type 3), +11 feet (type 4), +12 arms (type 5), +13 legs
//     (type 6), +14 the emblem's tabard (type 9).
//   CompositeSetItemId(profession) + offset, the items of a profession
//   (profession 1 at 300, 3 at 350), each with the geometry and textures of
//   both sexes:
//     +0 boots (type 14, component 6), +1 chest armour (15, component 3,
//     texture 0 with a dye mask), +2 gloves (16, component 4), +3 helmet
//     (17, component 2, also a whole model in slot 10), +4 leggings (18,
//     component 5), +5 visor (19, component 1), +6 mantle (15, overlay
//     geometry over the chest), +7 dyed gloves (16, texture 2 coloured
//     through its mask, flag 0x800), +8 a DEV chest armour (15).
//   Costume parts: body costume set COMPOSITE_SET_COSTUME_BODY_SET and hat
//   set COMPOSITE_SET_COSTUME_HAT_SET of the costume tables; their ids are
//   the tables' keys for the two professions (body parts 521-524 for
//   profession 1 and 531-534 for profession 3, whose key is 521; hats 601
//   and 603, whose key is 601): legs (18), chest (15), arms (16), feet
//   (14) for body parts 0 to 3, a hat (17).
//   COMPOSITE_SET_VEST: the test peer's dyed armour piece (its world-items
//   line), a chest armour (type 15) of profession 1 in leather colours with
//   the armour's dye band; no list names it, as the server gives it.
//   COMPOSITE_SET_STARTER_TUNIC and COMPOSITE_SET_STARTER_BREECHES: a chest
//   armour (15) and leggings (18) of profession 1 in undyed cloth with the
//   dye band, the client's starting items; no list names them either.
// The lists of both races and professions name the body records (faces and
// hair both records of their sex) and the items, but not the DEV record nor
// the costume parts, which the costume tables name.
//
// Archive files (textures have their half-size copy under the next id):
//   COMPOSITE_SET_SKELETON_FILES: the skeleton of each sex, a character
//   figure's skeleton (every character animation, action points, sound
//   lists) made for combining parts; the parts and models from
//   COMPOSITE_SET_PART_FILE_BASE, the textures (even ids) from
//   COMPOSITE_SET_TEXTURE_FILE_BASE, numbered as they are made; the
//   linked-item models COMPOSITE_SET_SWORD_FILE and
//   COMPOSITE_SET_SHIELD_FILE (their armour texture and dye mask at
//   COMPOSITE_SET_LINKED_TEXTURE_FILE and the next id), and with the same
//   textures the models of the test peer's other items, the belt pouch
//   COMPOSITE_SET_POUCH_FILE and the bone COMPOSITE_SET_BONE_FILE, which
//   the inventory shows by their pictures.
//   The tabard art the emblem builder reads is the pack's guild emblem files
//   (assets_emblem.cpp).
//
// Every item's model file (its parts, the helmet's whole model, the sword,
// the shield, the pouch and the bone) is of the kind that carries an
// interface picture: a 64 x 64 picture of the item and a mask whose alpha
// marks what a dye colours.
//
// A part's material draws blit texture 0 (components' texture 2, the skin)
// and over it blit texture 1 (components' texture 0, blended by its alpha);
// items draw blit texture 1 alone, so that a model of the item by itself
// needs no other; the tabard draws blit texture 2 whole. Texture
// coordinates point into the component's rectangles of the composite layout
// of the record's profession and the part's sex: the front faces of a
// part's boxes (those facing +y, the way the figure faces) into its second
// rectangle, the other faces into its first (with one rectangle, its right
// and its left half). Each texture is the size of the bounds of its
// component's rectangles in its blit texture.
#pragma once

#include <cstdint>

namespace assetpack {

constexpr uint32_t COMPOSITE_SET_RACES[] = {0, 1};
constexpr uint32_t COMPOSITE_SET_PROFESSIONS[] = {1, 3};

constexpr uint32_t CompositeSetBaseId(uint32_t race, uint32_t profession) {
    return 100 + 100 * race + (profession == 3 ? 50 : 0);
}
enum : uint32_t {
    COMPOSITE_SET_SKELETON = 0,
    COMPOSITE_SET_SKELETON_2 = 1,
    COMPOSITE_SET_FACE_SEX0 = 2, // and 3
    COMPOSITE_SET_FACE_SEX1 = 4, // and 5
    COMPOSITE_SET_HAIR_SEX0 = 6, // and 7
    COMPOSITE_SET_HAIR_SEX1 = 8, // and 9
    COMPOSITE_SET_CHEST = 10,
    COMPOSITE_SET_FEET = 11,
    COMPOSITE_SET_ARMS = 12,
    COMPOSITE_SET_LEGS = 13,
    COMPOSITE_SET_EMBLEM = 14,
};

constexpr uint32_t CompositeSetItemId(uint32_t profession) {
    return 300 + (profession == 3 ? 50 : 0);
}
enum : uint32_t {
    COMPOSITE_SET_BOOTS = 0,
    COMPOSITE_SET_ARMOUR = 1,
    COMPOSITE_SET_GLOVES = 2,
    COMPOSITE_SET_HELMET = 3,
    COMPOSITE_SET_LEGGINGS = 4,
    COMPOSITE_SET_VISOR = 5,
    COMPOSITE_SET_MANTLE = 6,
    COMPOSITE_SET_DYED_GLOVES = 7,
    COMPOSITE_SET_DEV_ARMOUR = 8,
    COMPOSITE_SET_ITEMS = 9,
};

constexpr uint32_t COMPOSITE_SET_VEST = 4103;
constexpr uint32_t COMPOSITE_SET_VEST_PROFESSION = 1;
// The starting items the client's table names for the first chapter's
// profession 1 (starter types 0 and 1), which character select and the sex
// page of creation put on a figure before the server dresses it.
constexpr uint32_t COMPOSITE_SET_STARTER_TUNIC = 3001;
constexpr uint32_t COMPOSITE_SET_STARTER_BREECHES = 3002;
constexpr uint32_t COMPOSITE_SET_STARTER_PROFESSION = 1;

constexpr uint32_t COMPOSITE_SET_COSTUME_BODY_SET = 2;
constexpr uint32_t COMPOSITE_SET_COSTUME_HAT_SET = 1;

constexpr uint32_t COMPOSITE_SET_SKELETON_FILES[2] = {303000, 303001};
constexpr uint32_t COMPOSITE_SET_SWORD_FILE = 303010;
constexpr uint32_t COMPOSITE_SET_SHIELD_FILE = 303011;
constexpr uint32_t COMPOSITE_SET_POUCH_FILE = 303012;
constexpr uint32_t COMPOSITE_SET_BONE_FILE = 303013;
constexpr uint32_t COMPOSITE_SET_LINKED_TEXTURE_FILE = 303020; // and its dye mask, 303021
constexpr uint32_t COMPOSITE_SET_PART_FILE_BASE = 303100;
constexpr uint32_t COMPOSITE_SET_TEXTURE_FILE_BASE = 304000;
constexpr uint32_t COMPOSITE_SET_GUILD_EMBLEMS = 16;

} // namespace assetpack
