// The chapter page of character creation ("Chapter", shown in the chapter
// state): one card per chapter, of which the account's own chapters can
// be chosen (a PvP character's chapters for a PvP character). The others
// are greyed; clicking one opens the advertisement page for it instead.
// The page starts on the latest chapter the account has and sets it in the
// creation context; a double click on a card moves on to the next state
// (notification CR_PAGE_NOTIFY_NEXT to the creation frame). The cards are
// built again when the account's chapters change.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children of the page: the cards, and the advertisement page while open.
enum : i32 {
    CR_CHAPTER_CHILD_CARDS = 0,
    CR_CHAPTER_CHILD_ADVERT = 1,
};
constexpr u32 CR_CHAPTER_CARDS = 3;

// The page; its create parameter is the creation context.
int CrChapterPageProc(const FrameMsgHdr &hdr, void *msg, void *out);
