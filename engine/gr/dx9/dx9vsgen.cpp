// The vertex-shader generator: state, registers, constants and literals,
// derived values, position, fog and the finishing of the literal pool.
#include "engine/gr/dx9/dx9vsgen.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/dx9/dx9decl.h"
#include "engine/gr/dx9/dx9vsgenint.h"

#include <cstring>

namespace {

// Packs a register into a Direct3D 9 parameter token. The five-bit type is split: its low three
// bits go to bits 28-30 and its high two to bits 11-12, so type 10 sets bit 29 and bit 11. Bit 31
// marks a parameter, which Finish uses to tell operands from opcodes.
u32 RegBits(u32 type, u32 reg) {
    return 0x80000000u | (reg & 0x7FF) | (type & 7) << 28 | ((type >> 3) & 3) << 11;
}

u32 DstToken(const VsDst &d) {
    return RegBits(d.type, d.reg) | d.mask << 16;
}

// Bit 13 asks for addressing relative to a0.x. In vs_1_1 the address register is implied, so no
// extra token follows the operand.
u32 SrcToken(const VsSrc &s) {
    return RegBits(s.type, s.reg) | s.swizzle << 16 | (s.negate ? 1u : 0u) << 24 | (s.relative ? 0x2000u : 0u);
}

u32 TokenType(u32 token) {
    return (token >> 28 & 7) | (token >> 11 & 3) << 3;
}

} // namespace

// In both tables -1 means "not made yet". Const and the derived-value methods test for it to
// decide whether to emit code or reuse a register.
ShaderGen::ShaderGen() {
    for (i32 &reg : constReg)
        reg = -1;
    for (i32 &slot : m_temp)
        slot = -1;
}

// Takes the lowest free register. With all 32 in use it sets refused and still returns an index,
// so the callers carry on without checks and Finish reports the failure. The early return also
// keeps __builtin_ctz from a zero argument, for which it is undefined.
u32 ShaderGen::AllocTemp() {
    if (m_tempRegisters == 0xFFFFFFFFu) {
        refused = true;
        return VS_TEMPS - 1;
    }
    u32 reg = (u32)__builtin_ctz(~m_tempRegisters);
    m_tempRegisters |= 1u << reg;
    return reg;
}

void ShaderGen::ReleaseTemp(u32 reg) {
    u32 bit = 1u << reg;
    // After a refusal several owners may hold the same register, so the bookkeeping no longer
    // matches and the check below would fire on a valid release.
    if (refused)
        return;
    if (!(bit & m_tempRegisters))
        AssertFail("bit & m_tempRegisters", __FILE__, __LINE__);
    m_tempRegisters &= ~bit;
}

// Returns the first register of a constant. The first call reserves the registers and appends the
// binding pair; later calls return the same register and ignore size, so callers must agree on the
// size of an id. In a rigid program Position asks first: id 5 with 4 registers gets c0 and the
// pair {5, 0x40000}.
u32 ShaderGen::Const(u32 id, u32 size) {
    ASSERT(id < DX9_CONST_FIXED_COUNT);
    if (constReg[id] >= 0)
        return (u32)constReg[id];
    u32 reg;
    if (id == DX9_CONST_BONES) {
        reg = DX9_VS_BONE_REGISTER;
    } else {
        reg = m_constRegIndex;
        // Named constants stay below the bone palette; a program that needs
        // more is refused rather than laid over it.
        if (reg + size > DX9_VS_BONE_REGISTER) {
            // For example, 3 registers from c50 end at c52 and fit, while 4 would cover c53. The 0
            // returned only lets generation run on to Finish.
            refused = true;
            return 0;
        }
        m_constRegIndex += size;
    }
    ArrayAdd(*bindings, id);
    ArrayAdd(*bindings, reg | size << 16);
    constReg[id] = (i32)reg;
    return reg;
}

// Returns a placeholder, not a real register: CONST_FLOAT_OFFSET plus the index of the float, with
// equal values sharing one entry. Finish replaces the whole operand token, so a swizzle or
// negation put on a literal would be lost; a negative value needs a literal of its own, such as
// -1.
VsSrc ShaderGen::Lit(float x) {
    u32 index = 0;
    while (index < literals.Count() && !(literals[index] == x))
        ++index;
    if (index == literals.Count())
        ArrayAdd(literals, x);
    return C(CONST_FLOAT_OFFSET + index);
}

// Applies swizzle on top of the one s already has: result component i is the component of s that
// swizzle picks for i. With s as yzxw (0xC9) and a pick of xxxx (0), each component becomes y,
// giving 0x55. Negation and relative addressing are kept.
VsSrc ShaderGen::Swz(VsSrc s, u32 swizzle) {
    u32 composed = 0;
    for (u32 i = 0; i < 4; ++i) {
        u32 pick = swizzle >> (2 * i) & 3;
        composed |= (s.swizzle >> (2 * pick) & 3) << (2 * i);
    }
    s.swizzle = composed;
    return s;
}

// A slot holds either a temporary's number or, from VS_INPUT_SLOT up, a vertex input:
// VS_INPUT_SLOT + 2 reads v2. The slot must have been filled before, or the assertion fires.
VsSrc ShaderGen::Slot(u32 slot) const {
    i32 value = m_temp[slot];
    ASSERT(value >= 0);
    if (value >= VS_INPUT_SLOT)
        return V((u32)(value - VS_INPUT_SLOT));
    return R((u32)value);
}

void ShaderGen::Op(u32 opcode, VsDst dst, VsSrc a) {
    u32 *t = ArrayAddCount(*tokens, 3);
    t[0] = opcode;
    t[1] = DstToken(dst);
    t[2] = SrcToken(a);
}

void ShaderGen::Op(u32 opcode, VsDst dst, VsSrc a, VsSrc b) {
    u32 *t = ArrayAddCount(*tokens, 4);
    t[0] = opcode;
    t[1] = DstToken(dst);
    t[2] = SrcToken(a);
    t[3] = SrcToken(b);
}

void ShaderGen::Op(u32 opcode, VsDst dst, VsSrc a, VsSrc b, VsSrc c) {
    u32 *t = ArrayAddCount(*tokens, 5);
    t[0] = opcode;
    t[1] = DstToken(dst);
    t[2] = SrcToken(a);
    t[3] = SrcToken(b);
    t[4] = SrcToken(c);
}

void ShaderGen::Dcl(u32 usage, u32 usageIndex, u32 reg) {
    u32 *t = ArrayAddCount(*tokens, 3);
    t[0] = VSO_DCL;
    t[1] = 0x80000000u | usage | usageIndex << 16;
    t[2] = DstToken({VSREG_INPUT, reg, VSM_XYZW});
}

// Uses the register's own w as scratch, so no temporary is needed but w ends up as 1/length. For
// (3, 0, 4), w becomes 25, then 0.2, and xyz becomes (0.6, 0, 0.8).
void ShaderGen::Normalize(u32 reg) {
    Op(VSO_DP3, D(reg, VSM_W), R(reg), R(reg));
    Op(VSO_RSQ, D(reg, VSM_W), R(reg, VSS_W));
    Op(VSO_MUL, D(reg, VSM_XYZ), R(reg), R(reg, VSS_W));
}

// For a skinned format the row is read relative to a0.x, which holds the bone's register offset.
// IDxShaderGenGenerate loads a0.x before anything that calls this.
VsSrc ShaderGen::WorldRow(u32 row) {
    if (skinned) {
        u32 bones = Const(DX9_CONST_BONES, 3 * boneCount);
        VsSrc s = C(bones + row);
        s.relative = 1;
        return s;
    }
    return C(Const(DX9_CONST_WORLD, 3) + row);
}

// Multiplies x by the transpose of the world matrix's 3x3 part, as x.x * row0 + x.y * row1 + x.z *
// row2. This undoes a pure rotation; scale in the matrix stays in the result's length. d must not
// be the register behind x, because the first instruction overwrites d while y and z of x are
// still to be read. The w of d picks up translation terms and has no use.
void ShaderGen::ObjectSpace(u32 d, VsSrc x) {
    VsSrc w0 = WorldRow(0);
    VsSrc w1 = WorldRow(1);
    VsSrc w2 = WorldRow(2);
    Op(VSO_MUL, D(d), Swz(x, VSS_X), w0);
    Op(VSO_MAD, D(d), Swz(x, VSS_Y), w1, R(d));
    Op(VSO_MAD, D(d), Swz(x, VSS_Z), w2, R(d));
}

// Like the other derived values, it emits its code on first use, records the register in m_temp
// and keeps it for the rest of the program. The program has no branches, so code emitted earlier
// has run by the time a later reader needs it.
u32 ShaderGen::PosWorld() {
    if (m_temp[VST_POS_WORLD] >= 0)
        return (u32)m_temp[VST_POS_WORLD];
    u32 p = AllocTemp();
    m_temp[VST_POS_WORLD] = (i32)p;
    VsSrc w = WorldRow(0);
    Op(VSO_M4x3, D(p, VSM_XYZ), V(0), w);
    // With w at 1, later four-component products with this position include the matrix
    // translation.
    VsSrc one = Lit(1.0f);
    Op(VSO_MOV, D(p, VSM_W), one);
    return p;
}

u32 ShaderGen::NormalWorld() {
    if (m_temp[VST_NORMAL_WORLD] >= 0)
        return (u32)m_temp[VST_NORMAL_WORLD];
    u32 n = AllocTemp();
    m_temp[VST_NORMAL_WORLD] = (i32)n;
    VsSrc w = WorldRow(0);
    Op(VSO_M3x3, D(n, VSM_XYZ), Slot(VST_NORMAL), w);
    Normalize(n);
    return n;
}

u32 ShaderGen::PosView() {
    if (m_temp[VST_POS_VIEW] >= 0)
        return (u32)m_temp[VST_POS_VIEW];
    // A skinned position needs two steps, bone to world and then world to view, since the bone is
    // chosen per vertex. A rigid one uses the combined world-view matrix and leaves this 0 unread.
    u32 world = skinned ? PosWorld() : 0;
    u32 p = AllocTemp();
    m_temp[VST_POS_VIEW] = (i32)p;
    if (skinned)
        Op(VSO_M4x3, D(p, VSM_XYZ), R(world), C(Const(DX9_CONST_VIEW, 3)));
    else
        Op(VSO_M4x3, D(p, VSM_XYZ), V(0), C(Const(DX9_CONST_WORLD_VIEW, 3)));
    VsSrc one = Lit(1.0f);
    Op(VSO_MOV, D(p, VSM_W), one);
    return p;
}

// Finds the view-space position in z of the returned register, with a single dot product if
// PosView has not run. *scratch tells the caller whether the register is its own to release; a
// shared PosView register must stay allocated for other readers.
u32 ShaderGen::ViewDepth(bool *scratch) {
    if (m_temp[VST_POS_VIEW] >= 0) {
        *scratch = false;
        return (u32)m_temp[VST_POS_VIEW];
    }
    *scratch = true;
    u32 t = AllocTemp();
    // A skinned program takes this branch because Position has already called PosWorld. The other
    // branch reads the untransformed input and is right only for rigid vertices.
    if (m_temp[VST_POS_WORLD] >= 0)
        Op(VSO_DP4, D(t, VSM_Z), R((u32)m_temp[VST_POS_WORLD]), C(Const(DX9_CONST_VIEW, 3) + 2));
    else
        Op(VSO_DP4, D(t, VSM_Z), V(0), C(Const(DX9_CONST_WORLD_VIEW, 3) + 2));
    return t;
}

u32 ShaderGen::NormalView() {
    if (m_temp[VST_NORMAL_VIEW] >= 0)
        return (u32)m_temp[VST_NORMAL_VIEW];
    u32 world = skinned ? NormalWorld() : 0;
    u32 n = AllocTemp();
    m_temp[VST_NORMAL_VIEW] = (i32)n;
    if (skinned)
        Op(VSO_M3x3, D(n, VSM_XYZ), R(world), C(Const(DX9_CONST_VIEW, 3)));
    else
        Op(VSO_M3x3, D(n, VSM_XYZ), Slot(VST_NORMAL), C(Const(DX9_CONST_WORLD_VIEW, 3)));
    Normalize(n);
    return n;
}

u32 ShaderGen::NormalTangent() {
    if (m_temp[VST_NORMAL_TANGENT] >= 0)
        return (u32)m_temp[VST_NORMAL_TANGENT];
    u32 n = AllocTemp();
    m_temp[VST_NORMAL_TANGENT] = (i32)n;
    VsSrc zero = Lit(0.0f);
    Op(VSO_MOV, D(n, VSM_XY), zero);
    VsSrc one = Lit(1.0f);
    Op(VSO_MOV, D(n, VSM_ZW), one);
    return n;
}

u32 ShaderGen::EyeDirWorld() {
    if (m_temp[VST_EYE_DIR_WORLD] >= 0)
        return (u32)m_temp[VST_EYE_DIR_WORLD];
    u32 p = PosWorld();
    u32 e = AllocTemp();
    m_temp[VST_EYE_DIR_WORLD] = (i32)e;
    // Points from the vertex towards the camera.
    Op(VSO_ADD, D(e, VSM_XYZ), C(Const(DX9_CONST_CAMERA_POSITION, 1)), Neg(R(p)));
    Normalize(e);
    return e;
}

u32 ShaderGen::EyeDirView() {
    if (m_temp[VST_EYE_DIR_VIEW] >= 0)
        return (u32)m_temp[VST_EYE_DIR_VIEW];
    u32 p = PosView();
    u32 e = AllocTemp();
    m_temp[VST_EYE_DIR_VIEW] = (i32)e;
    // The camera is the origin of view space, so the direction is the negated position. Normalize
    // is not used because it works in place and would write into the shared position register;
    // here only e is written.
    Op(VSO_DP3, D(e, VSM_W), R(p), R(p));
    Op(VSO_RSQ, D(e, VSM_W), R(e, VSS_W));
    Op(VSO_MUL, D(e, VSM_XYZ), Neg(R(p)), R(e, VSS_W));
    return e;
}

// Turns the world-space direction into object space, then projects it on the vertex's tangent,
// bitangent and normal. The negated products make it point from the camera to the vertex, opposite
// to EyeDirWorld.
u32 ShaderGen::EyeDirTangent() {
    if (m_temp[VST_EYE_DIR_TANGENT] >= 0)
        return (u32)m_temp[VST_EYE_DIR_TANGENT];
    u32 world = EyeDirWorld();
    u32 e = AllocTemp();
    m_temp[VST_EYE_DIR_TANGENT] = (i32)e;
    u32 s = AllocTemp();
    ObjectSpace(s, R(world));
    Op(VSO_DP3, D(e, VSM_X), Slot(VST_TANGENT), Neg(R(s)));
    Op(VSO_DP3, D(e, VSM_Y), Slot(VST_BITANGENT), Neg(R(s)));
    Op(VSO_DP3, D(e, VSM_Z), Slot(VST_NORMAL), Neg(R(s)));
    ReleaseTemp(s);
    Normalize(e);
    return e;
}

u32 ShaderGen::HalfAngleWorld() {
    if (m_temp[VST_HALF_ANGLE_WORLD] >= 0)
        return (u32)m_temp[VST_HALF_ANGLE_WORLD];
    u32 eye = EyeDirWorld();
    u32 h = AllocTemp();
    m_temp[VST_HALF_ANGLE_WORLD] = (i32)h;
    // The light constant points along the light's travel, so it is negated to point at the light.
    // An eye direction of (0, 0, 1) and a light direction of (-1, 0, 0) add up to (1, 0, 1),
    // normalised to about (0.71, 0, 0.71).
    Op(VSO_ADD, D(h, VSM_XYZ), R(eye), Neg(C(Const(DX9_CONST_LIGHT_DIR_DIR0, 1))));
    Normalize(h);
    return h;
}

u32 ShaderGen::HalfAngleTangent() {
    if (m_temp[VST_HALF_ANGLE_TANGENT] >= 0)
        return (u32)m_temp[VST_HALF_ANGLE_TANGENT];
    u32 world = HalfAngleWorld();
    u32 h = AllocTemp();
    m_temp[VST_HALF_ANGLE_TANGENT] = (i32)h;
    u32 s = AllocTemp();
    ObjectSpace(s, R(world));
    Op(VSO_DP3, D(h, VSM_X), Slot(VST_TANGENT), R(s));
    Op(VSO_DP3, D(h, VSM_Y), Slot(VST_BITANGENT), R(s));
    Op(VSO_DP3, D(h, VSM_Z), Slot(VST_NORMAL), R(s));
    ReleaseTemp(s);
    Normalize(h);
    return h;
}

u32 ShaderGen::HalfAngleView() {
    if (m_temp[VST_HALF_ANGLE_VIEW] >= 0)
        return (u32)m_temp[VST_HALF_ANGLE_VIEW];
    u32 world = HalfAngleWorld();
    u32 h = AllocTemp();
    m_temp[VST_HALF_ANGLE_VIEW] = (i32)h;
    u32 view = Const(DX9_CONST_VIEW, 3);
    // Three-component products leave out the view translation, as a direction needs. There is no
    // second Normalize: a rotation keeps the unit length.
    Op(VSO_DP3, D(h, VSM_X), R(world), C(view));
    Op(VSO_DP3, D(h, VSM_Y), R(world), C(view + 1));
    Op(VSO_DP3, D(h, VSM_Z), R(world), C(view + 2));
    return h;
}

u32 ShaderGen::LightDirObject() {
    if (m_temp[VST_LIGHT_DIR_OBJECT] >= 0)
        return (u32)m_temp[VST_LIGHT_DIR_OBJECT];
    u32 l = AllocTemp();
    m_temp[VST_LIGHT_DIR_OBJECT] = (i32)l;
    u32 s = AllocTemp();
    // The copy is needed because a vs_1_1 instruction can read only one constant register, and
    // each step of ObjectSpace already reads a world row.
    Op(VSO_MOV, D(s), C(Const(DX9_CONST_LIGHT_DIR_DIR0, 1)));
    ObjectSpace(l, Neg(R(s)));
    ReleaseTemp(s);
    return l;
}

u32 ShaderGen::LightDirTangent() {
    if (m_temp[VST_LIGHT_DIR_TANGENT] >= 0)
        return (u32)m_temp[VST_LIGHT_DIR_TANGENT];
    u32 l = AllocTemp();
    m_temp[VST_LIGHT_DIR_TANGENT] = (i32)l;
    // l first carries the light constant. Once ObjectSpace has put its result in s, l is free to
    // take the dot products, so one scratch register is enough.
    Op(VSO_MOV, D(l), C(Const(DX9_CONST_LIGHT_DIR_DIR0, 1)));
    u32 s = AllocTemp();
    ObjectSpace(s, Neg(R(l)));
    Op(VSO_DP3, D(l, VSM_X), Slot(VST_TANGENT), R(s));
    Op(VSO_DP3, D(l, VSM_Y), Slot(VST_BITANGENT), R(s));
    Op(VSO_DP3, D(l, VSM_Z), Slot(VST_NORMAL), R(s));
    ReleaseTemp(s);
    Normalize(l);
    return l;
}

u32 ShaderGen::LightDirWorld() {
    if (m_temp[VST_LIGHT_DIR_WORLD] >= 0)
        return (u32)m_temp[VST_LIGHT_DIR_WORLD];
    u32 l = AllocTemp();
    m_temp[VST_LIGHT_DIR_WORLD] = (i32)l;
    Op(VSO_MOV, D(l), C(Const(DX9_CONST_LIGHT_DIR_DIR0, 1)));
    Op(VSO_MOV, D(l), Neg(R(l)));
    return l;
}

// Leaves the unclamped cosine in x only; the other components are not written.
u32 ShaderGen::NDotE() {
    if (m_temp[VST_NDOTE] >= 0)
        return (u32)m_temp[VST_NDOTE];
    u32 n = NormalWorld();
    u32 e = EyeDirWorld();
    u32 d = AllocTemp();
    m_temp[VST_NDOTE] = (i32)d;
    Op(VSO_DP3, D(d, VSM_X), R(e), R(n));
    return d;
}

void ShaderGen::Position() {
    // A depth stage reads the clip-space position, so it goes through a
    // temporary.
    bool throughTemp = false;
    for (u32 i = 0; i < texGenCount; ++i) {
        if (texGen[i] != DX9_TEXGEN_EMPTY && (texGen[i] & DX9_TEXGEN_SOURCE_MASK) == DX9_TEXGEN_SRC_DEPTH)
            throughTemp = true;
    }
    VsDst target = Out(VSREG_RASTOUT, 0);
    u32 temp = 0;
    if (throughTemp) {
        temp = AllocTemp();
        target = D(temp);
    }
    if (skinned) {
        // Besides giving the input for the projection, this call fills the world-position slot
        // that ViewDepth relies on in skinned programs.
        u32 p = PosWorld();
        Op(VSO_M4x4, target, R(p), C(Const(DX9_CONST_VIEW_PROJ, 4)));
    } else {
        Op(VSO_M4x4, target, V(0), C(Const(DX9_CONST_WORLD_VIEW_PROJ, 4)));
    }
    if (throughTemp) {
        // Output registers cannot be read back in vs_1_1, so the temporary stays allocated and its
        // slot is recorded for later readers.
        Op(VSO_MOV, Out(VSREG_RASTOUT, 0), R(temp));
        m_temp[VST_OPOS] = (i32)temp;
    }
}

void ShaderGen::Fog() {
    u32 hazeMode = (key & DX9_VSKEY_HAZE_MASK) >> DX9_VSKEY_HAZE_SHIFT;
    VsDst oFog = Out(VSREG_RASTOUT, 1);
    if (hazeMode == DX9_HAZE_DEPTH) {
        u32 params = Const(DX9_CONST_HAZE_PARAMS, 1);
        bool scratch;
        u32 depth = ViewDepth(&scratch);
        // Linear fog: depth, taken as -z, times params.z plus params.w. With z = -50, params.z =
        // -0.01 and params.w = 1.5 the factor is 1.0. Both parameters come from one register,
        // within the limit of one constant register per instruction.
        Op(VSO_MAD, oFog, Neg(R(depth, VSS_Z)), C(params, VSS_Z), C(params, VSS_W));
        if (scratch)
            ReleaseTemp(depth);
    } else if (hazeMode == DX9_HAZE_DEPTH_HEIGHT) {
        // Made before ViewDepth, so that without a view position the depth comes from this world
        // position and the view matrix.
        u32 world = PosWorld();
        u32 params = Const(DX9_CONST_HAZE_PARAMS, 1);
        u32 height = Const(DX9_CONST_HAZE_HEIGHT, 1);
        VsSrc one = Lit(1.0f);
        u32 d = AllocTemp();
        bool scratch;
        u32 depth = ViewDepth(&scratch);
        Op(VSO_MAD, D(d, VSM_X), Neg(R(depth, VSS_Z)), C(params, VSS_Z), C(params, VSS_W));
        Op(VSO_MAD, D(d, VSM_Y), Neg(R(world, VSS_Z)), C(height, VSS_Z), C(height, VSS_W));
        // The 1 goes through d.w because the next instruction already reads the height constant
        // and could not read a literal register as well.
        Op(VSO_MOV, D(d, VSM_W), one);
        Op(VSO_MAD, D(d, VSM_Z), Neg(R(depth, VSS_Z)), C(height, VSS_Y), R(d, VSS_W));
        // The result is max(min(x, y), z): the lower of the depth and height factors, but not
        // below the depth line in z. With x = 0.8, y = 0.3 and z = 0.5 the fog value is 0.5.
        Op(VSO_MIN, D(d, VSM_X), R(d, VSS_X), R(d, VSS_Y));
        Op(VSO_MAX, oFog, R(d, VSS_X), R(d, VSS_Z));
        if (scratch)
            ReleaseTemp(depth);
        ReleaseTemp(d);
    }
}

// Places the literals behind the named constants, four to a register, patches the placeholders and
// inserts the definitions. It must run after the last instruction is written, since only then are
// the final number of named constants and the full set of literals known. Refusals noted anywhere
// during generation come out here as false.
bool ShaderGen::Finish() {
    while (literals.Count() % 4)
        ArrayAdd(literals, 0.0f);
    u32 registers = literals.Count() / 4;
    u32 base = m_constRegIndex;
    m_constRegIndex += registers;
    // Real registers must stay below the placeholder numbers, or the pass below could not tell the
    // two apart.
    if (m_constRegIndex > CONST_FLOAT_OFFSET)
        refused = true;
    // Literals of a skinned program must not reach the bone palette.
    if (skinned && m_constRegIndex > DX9_VS_BONE_REGISTER)
        refused = true;
    if (refused)
        return false;
    // This pass comes before the definitions are inserted: their raw floats are not tokens, and a
    // negative one has bit 31 set and could be taken for an operand.
    for (u32 &token : *tokens) {
        if (!(token & 0x80000000u) || TokenType(token) != VSREG_CONST)
            continue;
        u32 number = token & 0x7FF;
        if (number < CONST_FLOAT_OFFSET)
            continue;
        u32 index = number - CONST_FLOAT_OFFSET;
        u32 component = index % 4;
        // With base 10, literal 6 becomes c11 with swizzle zzzz: 6 / 4 adds 1, 6 % 4 is 2, and 2 *
        // 0x55 is 0xAA, which repeats z in all four positions.
        token = RegBits(VSREG_CONST, base + index / 4) | (component * 0x55u) << 16;
    }
    if (registers) {
        // A definition takes six tokens: opcode, destination and four floats. They go right after
        // the version token, ahead of the declarations and instructions.
        u32 inserted = 6 * registers;
        u32 count = tokens->Count();
        ArrayAddCount(*tokens, inserted);
        // Read after the array has grown, because growing can move the storage.
        u32 *t = tokens->m_data;
        memmove(t + 1 + inserted, t + 1, (count - 1) * sizeof(u32));
        for (u32 j = 0; j < registers; ++j) {
            u32 *def = t + 1 + 6 * j;
            def[0] = VSO_DEF;
            def[1] = DstToken({VSREG_CONST, base + j, VSM_XYZW});
            memcpy(def + 2, &literals[4 * j], 4 * sizeof(float));
        }
    }
    return true;
}

bool IDxShaderGenGenerate(CArray<u32> *tokens, CArray<u32> *bindings, u32 key, u32 fvf, u32 texGenCount,
                          const u32 *texGen, u32 boneCount) {
    ShaderGen gen;
    gen.tokens = tokens;
    gen.bindings = bindings;
    gen.key = key & DX9_VSKEY_BITS;
    gen.fvf = fvf;
    gen.boneCount = boneCount;
    gen.skinned = IDxFvfHasBlendIndex(fvf) ? 1 : 0;
    gen.texGen = texGen;
    gen.texGenCount = texGenCount;
    // Inputs the caller should never pass; refused instead of asserted.
    if (texGenCount > DX9_TEXGEN_MAX || (texGenCount && !texGen) ||
        ((key & DX9_VSKEY_HAZE_MASK) >> DX9_VSKEY_HAZE_SHIFT) > DX9_HAZE_NONE)
        return false;

    // Only tokens is emptied. Pairs from an earlier attempt stay in bindings, so a caller that
    // tries again with a simpler key has to clear them itself.
    ArrayClear(*tokens);
    ArrayReserve(*tokens, 512);
    ArrayAdd(*tokens, VS_VERSION_1_1);

    bool normal = (fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT_FRAME)) != 0;
    bool tangent = (fvf & (D3DFVF_TANGENT | D3DFVF_TANGENT_FRAME)) != 0;
    bool bitangent = (fvf & (D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME)) != 0;
    // Input registers are fixed whatever the format holds: v0 position, v1 bone index, v2 normal,
    // v3 tangent, v4 bitangent, v5 colour and v7 to v14 texture coordinates. The V(n) operands and
    // VS_INPUT_SLOT values below depend on these numbers.
    gen.Dcl(D3DDECLUSAGE_POSITION, 0, 0);
    if (gen.skinned)
        gen.Dcl(D3DDECLUSAGE_BLENDINDICES, 0, 1);
    if (normal)
        gen.Dcl(D3DDECLUSAGE_NORMAL, 0, 2);
    if (tangent)
        gen.Dcl(D3DDECLUSAGE_TANGENT, 0, 3);
    if (bitangent)
        gen.Dcl(D3DDECLUSAGE_BINORMAL, 0, 4);
    if (fvf & D3DFVF_DIFFUSE)
        gen.Dcl(D3DDECLUSAGE_COLOR, 0, 5);
    u32 sets = IDxFvfTexCount(fvf);
    for (u32 i = 0; i < sets && i < 8; ++i)
        gen.Dcl(D3DDECLUSAGE_TEXCOORD, i, 7 + i);

    if (gen.skinned) {
        // The index arrives as a normalised byte; 768 = 3 rows x 256.
        u32 t = gen.AllocTemp();
        VsSrc scale = gen.Lit(768.0f);
        // For bone 2 the input is 2/255, and times 768 that is about 6.02. The move to a0.x rounds
        // down to 6, the offset of the bone's first row at three registers per bone.
        gen.Op(VSO_MUL, ShaderGen::D(t, VSM_X), ShaderGen::Swz(ShaderGen::V(1), VSS_Z), scale);
        gen.Op(VSO_MOV, ShaderGen::Out(VSREG_ADDR, 0, VSM_X), ShaderGen::R(t, VSS_X));
        gen.ReleaseTemp(t);
    }

    if (fvf & D3DFVF_TANGENT_FRAME) {
        u32 t = gen.AllocTemp();
        u32 b = gen.AllocTemp();
        u32 n = gen.AllocTemp();
        gen.m_temp[VST_TANGENT] = (i32)t;
        gen.m_temp[VST_BITANGENT] = (i32)b;
        gen.m_temp[VST_NORMAL] = (i32)n;
        // Maps the packed vectors from 0..1 to -1..1: 0 becomes -1 and 0.5 becomes 0. The three
        // temporaries stay in use for the whole program.
        VsSrc two = gen.Lit(2.0f);
        VsSrc minusOne = gen.Lit(-1.0f);
        gen.Op(VSO_MAD, ShaderGen::D(t, VSM_XYZ), ShaderGen::V(3), two, minusOne);
        gen.Op(VSO_MAD, ShaderGen::D(b, VSM_XYZ), ShaderGen::V(4), two, minusOne);
        gen.Op(VSO_MAD, ShaderGen::D(n, VSM_XYZ), ShaderGen::V(2), two, minusOne);
    } else {
        // These vectors need no unpacking, so the slots refer straight to the inputs and cost
        // neither an instruction nor a temporary.
        gen.m_temp[VST_TANGENT] = VS_INPUT_SLOT + 3;
        gen.m_temp[VST_BITANGENT] = VS_INPUT_SLOT + 4;
        gen.m_temp[VST_NORMAL] = VS_INPUT_SLOT + 2;
    }

    // Position comes first because it fills the world-position and clip-position slots that later
    // steps may read. Fog comes last, so it can reuse a view position made before it.
    gen.Position();
    gen.Lighting();
    if (texGenCount)
        gen.TexCoords();
    gen.Fog();
    ArrayAdd(*tokens, VS_END_TOKEN);
    return gen.Finish();
}
