// The generator's state and emit operations, shared by the program steps
// (dx9vsgen.cpp) and the lighting and texture-coordinate steps
// (dx9vslight.cpp).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/dx9/dx9vsgen.h"

// Instruction opcodes of the shader token format.
enum : u32 {
    VSO_MOV = 1,
    VSO_ADD = 2,
    VSO_MAD = 4,
    VSO_MUL = 5,
    VSO_RCP = 6,
    VSO_RSQ = 7,
    VSO_DP3 = 8,
    VSO_DP4 = 9,
    VSO_MIN = 10,
    VSO_MAX = 11,
    VSO_SLT = 12,
    VSO_M4x4 = 20,
    VSO_M4x3 = 21,
    VSO_M3x3 = 23,
    VSO_DCL = 31,
    VSO_DEF = 81,
    VSO_COMMENT = 0xFFFE,
};
constexpr u32 VS_VERSION_1_1 = 0xFFFE0101;
constexpr u32 VS_END_TOKEN = 0x0000FFFF;

// Register types of a parameter token.
enum : u32 {
    VSREG_TEMP = 0,
    VSREG_INPUT = 1,
    VSREG_CONST = 2,
    VSREG_ADDR = 3,
    VSREG_RASTOUT = 4, // 0 oPos, 1 oFog
    VSREG_ATTROUT = 5, // oD0, oD1
    VSREG_TEXCRDOUT = 6,
};

// Write masks and swizzles.
enum : u32 {
    VSM_X = 1,
    VSM_Y = 2,
    VSM_Z = 4,
    VSM_W = 8,
    VSM_XY = 3,
    VSM_ZW = 12,
    VSM_XYZ = 7,
    VSM_XYZW = 15,
};
enum : u32 {
    VSS_XYZW = 0xE4,
    VSS_X = 0x00,
    VSS_Y = 0x55,
    VSS_Z = 0xAA,
    VSS_W = 0xFF,
    VSS_WYZX = 0x27,
};

// Literal placeholders are constant registers from this number; finishing
// turns them into `def` registers after the named constants.
constexpr u32 CONST_FLOAT_OFFSET = 512;

struct VsSrc {
    u32 type;
    u32 reg;
    u32 swizzle;
    u32 negate;
    u32 relative; // constant register indexed by a0.x
};

struct VsDst {
    u32 type;
    u32 reg;
    u32 mask;
};

// Derived values, each computed at most once per program.
enum : u32 {
    VST_BITANGENT,
    VST_NDOTE,
    VST_EYE_DIR_TANGENT,
    VST_EYE_DIR_VIEW,
    VST_EYE_DIR_WORLD,
    VST_HALF_ANGLE_TANGENT,
    VST_HALF_ANGLE_VIEW,
    VST_HALF_ANGLE_WORLD,
    VST_LIGHT_ACCUM,
    VST_LIGHT_ACCUM_DUAL,
    VST_LIGHT_DIR_OBJECT,
    VST_LIGHT_DIR_TANGENT,
    VST_LIGHT_DIR_WORLD,
    VST_NORMAL,
    VST_NORMAL_TANGENT,
    VST_NORMAL_VIEW,
    VST_NORMAL_WORLD,
    VST_OPOS,
    VST_POS_VIEW,
    VST_POS_WORLD,
    VST_TANGENT,
    VST_COUNT,
};

constexpr u32 VS_TEMPS = 32;

// Slots of the tangent frame that name an input register instead of a
// temporary hold VS_INPUT_SLOT + the input's number.
constexpr i32 VS_INPUT_SLOT = 0x100;

class ShaderGen {
public:
    i32 constReg[DX9_CONST_FIXED_COUNT];
    CArray<float> literals{64};
    u32 m_constRegIndex = 0;
    CArray<u32> *bindings = nullptr;
    u32 boneCount = 0;
    u32 normalize = 1;
    CArray<u32> *tokens = nullptr;
    u32 skinned = 0;
    u32 m_tempRegisters = 0;
    u32 fvf = 0;
    u32 key = 0;
    i32 m_temp[VST_COUNT];
    u32 texGenCount = 0;
    const u32 *texGen = nullptr;
    // Set when the program cannot be laid out (too many temporaries or
    // constant registers); the caller then refuses the key.
    bool refused = false;

    ShaderGen();

    // Temporaries.
    u32 AllocTemp();
    void ReleaseTemp(u32 reg);
    // Constant reservation: the first register of the constant id.
    u32 Const(u32 id, u32 size);
    // A pooled literal.
    VsSrc Lit(float x);

    // Operands.
    static VsSrc R(u32 reg, u32 swizzle = VSS_XYZW) { return {VSREG_TEMP, reg, swizzle, 0, 0}; }
    static VsSrc V(u32 reg) { return {VSREG_INPUT, reg, VSS_XYZW, 0, 0}; }
    static VsSrc C(u32 reg, u32 swizzle = VSS_XYZW) { return {VSREG_CONST, reg, swizzle, 0, 0}; }
    static VsSrc Neg(VsSrc s) {
        s.negate ^= 1;
        return s;
    }
    static VsSrc Swz(VsSrc s, u32 swizzle);
    static VsDst D(u32 reg, u32 mask = VSM_XYZW) { return {VSREG_TEMP, reg, mask}; }
    static VsDst Out(u32 type, u32 reg, u32 mask = VSM_XYZW) { return {type, reg, mask}; }
    // The register of a derived value slot as a source.
    VsSrc Slot(u32 slot) const;

    // Emits one instruction.
    void Op(u32 opcode, VsDst dst, VsSrc a);
    void Op(u32 opcode, VsDst dst, VsSrc a, VsSrc b);
    void Op(u32 opcode, VsDst dst, VsSrc a, VsSrc b, VsSrc c);
    void Dcl(u32 usage, u32 usageIndex, u32 reg);
    // r.w = 1/|r|; r.xyz *= r.w.
    void Normalize(u32 reg);
    // d = x.x * W0 + x.y * W1 + x.z * W2, W the world rotation (through the
    // bone palette when skinned): a world vector taken to object space.
    void ObjectSpace(u32 d, VsSrc x);
    // Row `row` of the world matrix or of the bone selected by a0.x.
    VsSrc WorldRow(u32 row);

    // Derived values: the slot's register, computed on first use.
    u32 PosWorld();
    u32 NormalWorld();
    u32 PosView();
    u32 NormalView();
    u32 NormalTangent();
    u32 EyeDirWorld();
    u32 EyeDirView();
    u32 EyeDirTangent();
    u32 HalfAngleWorld();
    u32 HalfAngleTangent();
    u32 HalfAngleView();
    u32 LightDirObject();
    u32 LightDirTangent();
    u32 LightDirWorld();
    u32 NDotE();
    // View-space depth in .z: posView when it exists, else a scratch that
    // the caller releases (*scratch true).
    u32 ViewDepth(bool *scratch);

    // Program steps.
    void Position();
    void Lighting();
    void TexCoords();
    void Fog();
    bool Finish();
};
