// Forms: default sizes and control positions of frames, from form files or
// registered from code.
//
// A form file is a text profile with one section per form:
//
//   [Options]
//   DefSize = 400, 300
//   OkButton = -90, -40, 80, 24, RB, 60, 20
//
// Each key other than DefSize is a control of the form, named like the child
// frame it places: x, y, width, height, anchoring letters (B, L, R, T and S
// for the whole screen, in either case), minimum width and height.
#pragma once

#include "base/rtl/types.h"

struct Frame;
typedef u32 FrameId;

// Anchoring letters of a form control.
enum : u32 {
    FORM_BOTTOM = 0x1,
    FORM_LEFT = 0x2,
    FORM_RIGHT = 0x4,
    FORM_TOP = 0x8,
    FORM_SCREEN = 0x10,
    FORM_REGISTERED = 0x80000000u, // a control of a form registered from code
};

// A control of a form registered from code.
struct FrameFormCtl {
    u32 code; // control code of the child frame
    i32 x;
    i32 y;
    u32 width;
    u32 height;
    u32 flags; // FORM_*
    u32 minWidth;
    u32 minHeight;
};

// Form part of a frame: its control entry and its bound form, -1 for none.
struct FrameFormPart {
    i32 m_ctlSpec = -1;
    u32 m_formHash = 0xFFFFFFFFu;
};

void IFrameFormConstruct(Frame *frame);
// Forgets every form (frame system shutdown).
void IFrameFormShutdown();

// Loads the forms of a form file; problems are logged and skipped.
void FrameLoadForms(const char16_t *fileName);
// Registers a form from code unless one of that name exists, then binds it to
// the frame (0 for the root).
void FrameRegisterForm(FrameId frameId, const char16_t *formName, const i32 defSize[2], u32 controlCount,
                       const FrameFormCtl *controls);
// Binds the frame (0 for the root) to the form and places the children that
// the form names; nothing for an unknown form.
void FrameSetForm(FrameId frameId, const char16_t *formName);

// For placement. Every answer is {0, 0} for a frame without a form or a
// form control.
bool FrameFormHasControl(const Frame *frame);
// Default size of the frame's own bound form.
void FrameFormGetDefSize(const Frame *frame, i32 size[2]);
// Minimum size of the frame's control entry.
void FrameFormGetMinSize(const Frame *frame, i32 size[2]);
// Position of the frame's control from the parent's client origin and size
// and the frame's own size, all in whole units measured downward from the
// parent's top-left corner.
void FrameFormGetPosition(const Frame *frame, const float parentOrigin[2], const float parentSize[2],
                          const float ownSize[2], float position[2]);
// Size of the frame's control for the parent's client size.
void FrameFormGetSize(const Frame *frame, const float parentSize[2], float size[2]);
