// The state overlays of a skill image (skillimage.h): child frames, one
// frame procedure each, identified by their child code. The skill image
// creates and destroys them as its messages turn states on and off, gives
// each its drawing layer among its siblings and clears their mouse-accept
// bits, so clicks reach the image.
//
// Each procedure keeps a small record in its frame's parameter slot (from
// FRAME_MSG_CREATE to FRAME_MSG_DESTROY) and, where it draws art, one image
// list that every frame of the procedure shares (made on
// FRAME_MSG_CLASS_REGISTER, released on FRAME_MSG_CLASS_UNREGISTER). Most
// draw one image over their whole rectangle on content layer 0.
//
// Only the animated overlays (adrenaline, pulse, capture flash), a running
// recharge sweep and a waiting mark run per-frame work, so an idle image runs
// no tick handlers.
//
// Interactive thread only.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Child codes of the overlays, and the skill image's drawing layer of each.
enum : u32 {
    SKILL_IMAGE_CHILD_FLAG_MARK = 0,    // layer 8: image 3 of the mark sheet
    SKILL_IMAGE_CHILD_ADRENALINE = 1,   // layer 3: the animated fill up to the charge line
    SKILL_IMAGE_CHILD_CAPTURE = 2,      // layer 14: the capture flash, 3 seconds
    SKILL_IMAGE_CHILD_DURATION = 3,     // layer 2: a thin bar counting down
    SKILL_IMAGE_CHILD_UNUSABLE = 4,     // layer 11: a half-transparent veil
    SKILL_IMAGE_CHILD_OVERLAY = 5,      // layer 12
    SKILL_IMAGE_CHILD_HOT_KEY = 6,      // layer 10: the hot-key glyph
    SKILL_IMAGE_CHILD_PENDING = 7,      // layer 0: waiting for the icon file
    SKILL_IMAGE_CHILD_GLOW = 8,         // layer 13
    SKILL_IMAGE_CHILD_PULSE = 9,        // layer 6: 16 frames at 16 frames a second
    SKILL_IMAGE_CHILD_ACTIVE_MARK = 10, // layer 9: image 1 of the mark sheet
    SKILL_IMAGE_CHILD_HIGHLIGHT = 11,   // layer 7
    SKILL_IMAGE_CHILD_RECHARGE = 12,    // layer 4: the clock sweep
    SKILL_IMAGE_CHILD_REQUIREMENTS = 13, // layer 1: combo-link, weapon and failed marks
    SKILL_IMAGE_CHILD_OUTLINE = 14,     // layer 5
    SKILL_IMAGE_CHILDREN = 15,
};

// Messages of the overlays (each counted from FRAME_MSG_EX for its own
// procedure).
enum : u32 {
    SKILL_IMAGE_ADRENALINE_MSG_SET_FILL = 70,   // const float *: fraction, clamped to [0, 1]
    SKILL_IMAGE_ADRENALINE_MSG_SET_DECAY = 71,  // const float *: seconds until the fill decays
    SKILL_IMAGE_DURATION_MSG_SET_COLOR = 70,    // const u32 *: ARGB of the bar
    SKILL_IMAGE_DURATION_MSG_SET_TIME = 71,     // const SkillImageTime *
    SKILL_IMAGE_HOT_KEY_MSG_SET_KEY = 70,       // key id 0..GM_CTL_SKILL_IMAGE_KEYS in the argument
    SKILL_IMAGE_RECHARGE_MSG_START = 70,        // const SkillImageTime *
    SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED = 70, // out u32: the failed value
    SKILL_IMAGE_REQUIREMENTS_MSG_SET = 71,      // const SkillImageRequirements *, out u32 changed
};

// The recharge sweep's notification to its image when the sweep has run out.
constexpr u32 SKILL_IMAGE_NOTIFY_RECHARGED = 6;
// The key id that means "no key" (the engine's key count).
constexpr u32 GM_CTL_SKILL_IMAGE_KEYS = 117;
// Requirement marks: the "none" values.
constexpr u32 SKILL_IMAGE_COMBO_LINK_NONE = 6;
constexpr u32 SKILL_STIPULATIONS_WEAPON_TYPES = 9;

// Seconds left of seconds in all.
struct SkillImageTime {
    float remaining;
    float total;
};

// What the requirement marks show: a provided combo link 0..5, a required
// combo link 0..4 (SKILL_IMAGE_COMBO_LINK_NONE for none), a weapon type 0..8
// (SKILL_STIPULATIONS_WEAPON_TYPES for none) and whether a requirement
// failed.
struct SkillImageRequirements {
    u32 providedComboLink;
    u32 requiredComboLink;
    u32 requiredWeaponType;
    u32 requirementsFailed;
};

// Timings of the overlays.
constexpr float SKILL_IMAGE_ANIMATION_STEP = 1.0f / 16;  // seconds a frame of the fill and the pulse
constexpr float SKILL_IMAGE_BLINK_START = 4;             // seconds before the decay the fill blinks
constexpr float SKILL_IMAGE_CAPTURE_SECONDS = 3;
constexpr float SKILL_IMAGE_PENDING_CHECK_SECONDS = 1;
constexpr float SKILL_IMAGE_PENDING_FADE_SECONDS = 1.5f;
constexpr u32 SKILL_IMAGE_DURATION_MAX = 10000;          // the duration bar's range
constexpr u32 SKILL_IMAGE_VEIL_COLOR = 0x80FFFFFF;

int SkillImageFlagMarkProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageAdrenalineProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmCtlSkCaptureProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageDurationBarProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageUnusableProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageFrameOverlayProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageHotKeyProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Created with the icon file id (a u32 *) as its create parameter.
int SkillImagePendingProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageGlowProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImagePulseProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageActiveMarkProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageHighlightProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageRechargeProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageRequirementsProc(const FrameMsgHdr &hdr, void *msg, void *out);
int SkillImageOutlineProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The procedure and the skill image's drawing layer of a child code.
FrameProc SkillImageEffectGetProc(u32 child);
u32 SkillImageEffectGetLayer(u32 child);

// The glyph a hot key draws (keys 49..57 and 96..104 images 0..8, 48 and 95
// image 9, 32..43 images 10..21), or -1 for a key without one.
i32 SkillImageHotKeyGlyph(u32 key);

// --- State of the animated overlays, for tests ---------------------------------------
struct SkillImageAdrenalineState {
    float fraction;
    u32 animationFrame;
    float decaySeconds;
    float nextBlinkSeconds;
    u32 blink;
};
bool SkillImageAdrenalineGetState(FrameId frameId, SkillImageAdrenalineState *out);
// What the requirement marks show now.
bool SkillImageRequirementsGetState(FrameId frameId, SkillImageRequirements *out);
// The capture flash's model colour (one channel) and the seconds it has run.
bool SkillImageCaptureGetState(FrameId frameId, u32 *alpha, float *elapsed);
