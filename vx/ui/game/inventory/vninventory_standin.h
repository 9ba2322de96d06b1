// Stand-ins of the game's inventory and vendor interface until it is built,
// the least the log-in screens ask of it: the name order of the vendor's
// account-name page, which the choice among portal accounts shares, and the
// remembered-bag flag.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// The message of a named list item that copies its name into the buffer
// {char16_t *buffer, u32 chars}.
constexpr u32 VN_NAME_ITEM_MSG_GET_NAME = 72;
struct VnNameItemGetName {
    char16_t *buffer;
    u32 chars;
};
// Characters of a name the sort compares at most.
constexpr u32 VN_NAME_CHARS = 64;

// The frame-list sort of named items: non-zero when item a sorts after item
// b, comparing the two names case-sensitively over the shorter length.
int VnAccountNameSort(FrameId a, FrameId b);

// The flag preference that remembers a bag was seen: none (93) for every
// bag until the inventory is built.
constexpr u32 VN_PREF_FLAG_NONE = 93;
u32 VnBagSelectGetPrefFlag(u32 bag);
