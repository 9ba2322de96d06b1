// The name creator: the composite control in which the player types a
// character name, a guild name or a guild tag. It offers the name modes
// (alphabets) of the account's home region, checks the text against the name
// rules of the chosen mode on every change, marks the offending characters
// in the edit box, shows one line per rule with a pass or fail light, and
// tells its parent after every change so that the parent can enable its
// confirm button from the name's validity.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "net/gamelib/gmname.h"

// Kinds of names (the create value of the name creator).
constexpr u32 NAME_CREATOR_TYPES = 3;
enum : u32 {
    NAME_CREATOR_TYPE_CHARACTER = 0,
    NAME_CREATOR_TYPE_GUILD = 1,
    NAME_CREATOR_TYPE_GUILD_TAG = 2,
};
// Rule checks: one rule line each.
constexpr u32 RULE_CHECKS = 6;
enum : u32 {
    RULE_CHECK_MAXIMUM_LENGTH = 0,
    RULE_CHECK_MINIMUM_LENGTH = 1,
    RULE_CHECK_ALLOWED_CHARS = 2,
    RULE_CHECK_NATIVE_CHARS = 3,
    RULE_CHECK_ENGLISH_WORDS = 4,
    RULE_CHECK_NO_SPACES = 5,
};

// Child codes: rule lines are RULE_CHILD_FIRST + rule check.
enum : i32 {
    NAME_CREATOR_CHILD_MODES = 0,
    NAME_CREATOR_CHILD_EDIT = 1,
    NAME_CREATOR_CHILD_HINT = 2,
    NAME_CREATOR_CHILD_MODE_LABEL = 3,
    NAME_CREATOR_CHILD_STATUS = 4,
    NAME_CREATOR_CHILD_RULE_FIRST = 5,
    CHILD_RULES_CHECK_TERM = 11,
};

// Messages of the name creator.
enum : u32 {
    NAMECREATOR_MSG_GET_TEXT = 70,        // u32 buffer size in characters as the value; char16_t buffer
    NAMECREATOR_MSG_GET_TEXT_LENGTH = 71, // -; u32
    NAMECREATOR_MSG_IS_VALID = 72,        // -; u32
};
// The notification to the parent after every change (both parameters 0).
constexpr u32 NAMECREATOR_NOTIFY_CHANGED = 6;

// The name creator's maximum name: 32 characters and the terminator.
constexpr u32 NAME_CREATOR_TEXT_CHARS = 33;

// Text ids.
enum : u32 {
    NAME_CREATOR_TEXT_MODE_LABEL = 1165,
    NAME_CREATOR_TEXT_MODE_FIRST = 1166,   // + mode: the mode's name
    NAME_CREATOR_TEXT_LATIN_FREE = 1171,   // the count of Latin letters still free
    NAME_CREATOR_TEXT_LATIN_FULL = 1172,
    NAME_CREATOR_TEXT_TOO_LONG = 1173,
    NAME_CREATOR_TEXT_HINT_FIRST = 1174,   // + mode, modes 1 to 4
    NAME_CREATOR_TEXT_RULE_NO_MODE = 3,
};

// Messages of a rule line.
enum : u32 {
    NAMERULE_MSG_SET_MODE = 70,   // name mode as the value (NAME_MODES: none)
    NAMERULE_MSG_SET_PASSED = 71, // 0 or 1 as the value
};
// Child codes of a rule line.
enum : i32 {
    NAMERULE_CHILD_LIGHT = 0,
    NAMERULE_CHILD_TEXT = 1,
};
// Images of the lights.
enum : u32 {
    NAMERULE_IMAGE_PASSED = 1,
    NAMERULE_IMAGE_FAILED = 3,
};
// The lights' art: four 32 x 32 images of a 64 x 64 picture.
constexpr u32 NAMERULE_FILE_LIGHTS = 157942;

// The create value of a rule line.
struct UiNameRuleCreate {
    u32 rulesCheck;
    u32 creatorType;
};

int UiNameCreatorProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiNameCreatorRuleProc(const FrameMsgHdr &hdr, void *msg, void *out);
