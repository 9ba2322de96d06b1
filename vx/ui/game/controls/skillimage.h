// The skill image: the square icon of one skill, its art seen through a
// frame whose cell tells the skill's kind. Every window that shows a skill
// (the skill bar, the effects and damage monitors, skill lists and cards,
// the skill dialogs, hints) creates one as a child frame with
// SkillImageProc and drives it with the messages below.
//
// Besides the icon the image owns up to fifteen overlay children (child
// codes 0..14, skillimageeffects.h) that exist only while their state is on:
// recharge sweep, adrenaline fill, remaining duration, hot-key glyph, combo
// and weapon requirement marks and other marks. Icon textures come from the
// shared icon cache (s_iconTextureCache), one texture per icon file for
// every image showing it.
//
// An instance holds only a cache reference on its icon until it paints; the
// icon's model and material are built when it paints and dropped whenever
// the skill or the greying changes. While the icon file has not arrived in
// the archive the image shows the waiting mark (child 7), which fades once
// the file is there.
//
// Skill ids come from the server on many roads: an id at or above
// CONST_SKILLS shows the empty slot and logs one line, it never reaches the
// skill table.
//
// Interactive thread only.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "vx/ui/game/controls/gmctltexturecache.h"
#include "vx/ui/game/controls/skillimageeffects.h"

// Styles of the image's frame.
enum : u32 {
    // Frame cells and duration colours by the skill's type.
    GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME = 0x1000,
    // The image watches its agent's target and weapon and marks the skill's
    // failed requirements.
    GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000,
};

// Messages of the skill image (argument in brackets; a null pointer where a
// pair is expected counts as {0, 0}).
enum : u32 {
    GM_CTL_SKILL_IMAGE_MSG_CAPTURE_FLASH = 70,   // none: the three-second capture flash
    GM_CTL_SKILL_IMAGE_MSG_GET_MODEL = 71,       // out SkillImageModel: a new model of the framed icon
    GM_CTL_SKILL_IMAGE_MSG_SET_AGENT = 72,       // agent id whose requirements are evaluated; 0 none
    GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE = 73,  // const SkillImageAdrenaline *
    GM_CTL_SKILL_IMAGE_MSG_SET_DECAY = 74,       // const float * seconds until the adrenaline decays
    GM_CTL_SKILL_IMAGE_MSG_SET_FLAG_MARK = 75,   // 0/1
    GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED = 76, // 0/1: the icon greyed
    GM_CTL_SKILL_IMAGE_MSG_SET_DURATION = 77,    // const SkillImageTime *: remaining effect duration
    GM_CTL_SKILL_IMAGE_MSG_SET_UNUSABLE = 78,    // 0/1: the half-transparent veil
    GM_CTL_SKILL_IMAGE_MSG_SET_OVERLAY = 79,     // 0/1
    GM_CTL_SKILL_IMAGE_MSG_SET_HOT_KEY = 80,     // key id 0..GM_CTL_SKILL_IMAGE_KEYS (none)
    GM_CTL_SKILL_IMAGE_MSG_SET_GLOW = 81,        // 0/1
    GM_CTL_SKILL_IMAGE_MSG_SET_PULSE = 82,       // 0/1
    GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_MARK = 83, // 0/1
    GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE = 84,    // const SkillImageTime *: the recharge sweep
    GM_CTL_SKILL_IMAGE_MSG_SET_OUTLINE = 85,     // 0/1
    GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT = 86,   // 0/1
    GM_CTL_SKILL_IMAGE_MSG_SET_SKILL = 87,       // skill id; 0 the empty slot
};

// Message 73: the character's adrenaline and what the skill needs; the fill
// shows current / required until current reaches required.
struct SkillImageAdrenaline {
    u32 current;
    u32 required;
};
// Messages 77 and 84 take a SkillImageTime: remaining <= 0 removes the bar
// or the sweep.
// Message 71's answer: a new model of the framed icon (the caller releases
// it) spanning the rectangle {0, 0, 1, 1}.
struct SkillImageModel {
    HGrModel model;
    float rect[4];
};

// The frame procedure of the skill image.
int SkillImageProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The icon cache every skill image shares (Controls::SkillImage::
// s_iconTextureCache, its holders and PreloadIcons) is declared in
// gmctltexturecache.h.
namespace Controls::SkillImage {

// One quad of the material covering {position, size} with the texture
// rectangle {u0, v0, u1, v1}, in render layer 6; the caller releases it. The
// effects and damage monitors draw their icons with it.
HGrModel CreateMaterialQuad(const float textureRect[4], HGrMaterial material, const MathVec2 &position,
                            const MathVec2 &size);

} // namespace Controls::SkillImage
