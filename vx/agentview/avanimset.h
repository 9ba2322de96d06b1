// Animation sets: the character views' index of one model file's
// sequences. A set lists the model's distinct sequence ids with the range
// of indices carrying each, its attach points and the idle emotes it
// offers, and remembers for every pair of character animation and weapon
// style which sequence was found. Sets are shared by every character of a
// model file, reference-counted, and kept for a minute after their last
// user so that characters coming back into view reuse them. Everything runs
// on the client's event thread.
#pragma once

#include "base/rtl/types.h"
#include "engine/model/model.h"

namespace IAgentView {
struct CAnimSet;
} // namespace IAgentView

// The weapon styles: u s w h b t p r c d y a.
constexpr u32 CHAR_WEAPON_STYLES = 12;
// Styles tried in a style's fallback order before the rest.
constexpr u32 CHAR_STYLE_FALLBACKS = 8;
// A set keeps at most this many distinct sequence ids.
constexpr u32 ANIM_SET_ENTRY_LIMIT = 1u << 16;
// An unused set lives this long, checked at most this often (ms).
constexpr u32 ANIM_SET_KEEP_MS = 60000;
constexpr u32 ANIM_SET_AGEING_MS = 15000;
// No idle emote.
constexpr u32 ANIM_SET_NO_EMOTE = 0xFFFFFFFF;

// The weapon style's letter and its n-th style in fallback order (0 is the
// style itself).
char AnimSetStyleLetter(u32 style);
u32 AnimSetStyleFallback(u32 style, u32 n);

void AnimSetCacheInit();
// The set of the model's file, built on first use; one reference for the
// caller.
IAgentView::CAnimSet *AnimSetGet(HModel model, bool withIdleEmotes);
void AnimSetRelease(IAgentView::CAnimSet *set);
// The sequence to play for the character animation in the weapon style:
// true with its id and index (a random one of several variants), or false
// with id 0xFFFFFFFF and index 0.
bool AnimSetLookup(IAgentView::CAnimSet *set, u32 style, u32 anim, u32 *seqId, i32 *seqIndex);
// The first sequence of a skill's own animation key.
bool AnimSetLookupSkill(IAgentView::CAnimSet *set, u32 style, u32 key, i32 *seqIndex);
// A random idle emote's sequence id, or ANIM_SET_NO_EMOTE.
u32 AnimSetRandomIdleEmote(IAgentView::CAnimSet *set);
bool AnimSetHasAttachPoint(IAgentView::CAnimSet *set, u32 id);
// Whether the model has any sequence at all.
bool AnimSetHasSequences(IAgentView::CAnimSet *set);
// Destroys every unused set (the agent views stop); a set still held by a
// view is a fault of the caller.
void AnimSetShutdown();

// --- Tests only ----------------------------------------------------------------
// The number of sets alive (held or waiting in the unused list).
u32 AnimSetCount();
