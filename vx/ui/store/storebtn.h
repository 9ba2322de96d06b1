// The store's previous and next buttons, which other screens borrow for
// their own back, cancel and next buttons: a click tells the parent 6.
// Until the store's own art joins them they are the game's skinned push
// buttons with their background art, labelled "Back" and "Next" (the next
// one emphasised); whatever create parameter the owner passes, the label
// is theirs.
#pragma once

#include "engine/frame/framemsg.h"

constexpr u32 STORE_BTN_NOTIFY_CLICKED = 6;

int StoreBtnPrevProc(const FrameMsgHdr &hdr, void *msg, void *out);
int StoreBtnNextProc(const FrameMsgHdr &hdr, void *msg, void *out);
