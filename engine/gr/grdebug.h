// Debug drawing modes of a device.
//
// Mode 1 shows the back end's performance overlay. Modes 2 to 5 give the
// device a debug-draw object: flat-coloured substitute materials that drawing
// may use in place of the real ones, so that the kind of each drawn surface
// shows as a colour. Modes 2 and 3 also force every clear to a fixed colour.
#pragma once

#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"

constexpr u32 GR_DEBUGS = 6;
constexpr u32 GR_DEBUG_CLEAR_COLOR = 0x00000080;

// One substitute: a material and its draw information.
struct GrDebugVariant {
    CIGrMaterial *material;
    GrMaterialDrawInfo info;
};

// In: the drawn material's shader flags and material flags. Out: the chosen
// substitute's shader id, shader flags, texture set id and material flags.
struct GrDebugMaterialIds {
    i32 shaderId;
    u32 shaderFlags;
    i32 textureSetId;
    u32 materialFlags;
};

class CIGrDebugDraw : public CRefObject {
public:
    CIGrDebugDraw(u32 forceClear, u32 variantCount);
    ~CIGrDebugDraw() override;
    virtual void Select(GrDebugMaterialIds *materialIds) = 0;

    u32 m_forceClear;
    u32 m_variantCount;
    GrDebugVariant m_variant[6];

protected:
    void SelectVariant(u32 index, GrDebugMaterialIds *materialIds);
};

// The debug-draw object of a mode (none for modes 0, 1 and any other value),
// with one reference for the device. Switches the performance overlay of the
// default device on for mode 1 and off otherwise.
CIGrDebugDraw *GrDebugCreate(u32 mode);
// Forces the clear of the colour target to the debug colour when the object
// asks for it.
void GrDebugClearHook(CIGrDebugDraw *object, u32 *flags, u32 *color);

// The device's debug-draw object, or null.
CIGrDebugDraw *IGrDeviceGetDebugDraw(u32 deviceId);
