// The generator's lighting step (per-vertex light into oD0 and oD1) and its
// texture-coordinate step (one set per stage, from the vertex or computed).
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9decl.h"
#include "engine/gr/dx9/dx9vsgenint.h"

// Emits the shader instructions that light a vertex and feed the texture stages, steered by the
// bits of the program key and of the stage codes. Lighting sums directional and then point lights
// into one or two accumulator temporaries, scales the sums and moves them to the colour outputs.
// TexCoords picks a source register per stage, passes it through optional reflect, scale-bias and
// matrix steps, and writes it to a coordinate or colour output. Both work through the
// derived-value slots in m_temp, where a negative entry means unset. The depth source needs the
// oPos slot filled before TexCoords runs.
void ShaderGen::Lighting() {
    bool diffuse = (key & DX9_VSKEY_DIFFUSE) != 0;
    bool dual = (key & DX9_VSKEY_DUAL) != 0;
    bool nDotE = (key & DX9_VSKEY_NDOTE) != 0;
    bool wrap = (key & DX9_VSKEY_WRAP) != 0;
    bool half = (key & DX9_VSKEY_HALF) != 0;
    u32 dir = key & DX9_VSKEY_DIR_MASK;
    u32 pt = (key & DX9_VSKEY_PT_MASK) >> DX9_VSKEY_PT_SHIFT;
    if (!diffuse && !dual)
        return;
    // The light loops read the slot straight from m_temp, so it has to be filled before them.
    if (nDotE)
        NDotE();
    VsDst oD0 = Out(VSREG_ATTROUT, 0);
    VsDst oD1 = Out(VSREG_ATTROUT, 1);
    // A vertex colour replaces the computed light altogether: lights and ambient are ignored.
    // Returning here leaks no temporary, since the accumulators are not allocated yet.
    if (fvf & D3DFVF_DIFFUSE) {
        if (diffuse)
            Op(VSO_MOV, oD0, V(5));
        if (dual)
            Op(VSO_MOV, oD1, V(5));
        return;
    }
    // Without a normal there is nothing to light against, so the outputs become constant white.
    if (!(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT_FRAME))) {
        VsSrc one = Lit(1.0f);
        if (diffuse)
            Op(VSO_MOV, oD0, one);
        if (dual)
            Op(VSO_MOV, oD1, one);
        return;
    }

    if (diffuse) {
        u32 acc = AllocTemp();
        m_temp[VST_LIGHT_ACCUM] = (i32)acc;
        if (dual) {
            // With two accumulators the ambient term goes into the second one only, so this one
            // starts from zero and ambient is not counted twice.
            VsSrc zero = Lit(0.0f);
            Op(VSO_MOV, D(acc), zero);
        } else {
            Op(VSO_MOV, D(acc), C(Const(DX9_CONST_LIGHT_AMBIENT, 1)));
        }
    }
    if (dual) {
        u32 acc = AllocTemp();
        m_temp[VST_LIGHT_ACCUM_DUAL] = (i32)acc;
        Op(VSO_MOV, D(acc), C(Const(DX9_CONST_LIGHT_AMBIENT, 1)));
    }

    if (dir > 0) {
        u32 t = AllocTemp();
        // Light 0 belongs to the first accumulator, which exists only with the diffuse bit;
        // without it the loop starts at light 1.
        for (u32 i = diffuse ? 0 : 1; i < dir; ++i) {
            u32 n = NormalWorld();
            u32 lightDir = Const(DX9_CONST_LIGHT_DIR_DIR0 + i, 1);
            u32 color = Const(DX9_CONST_LIGHT_DIR_DIFFUSE0 + i, 1);
            // The constant is negated before the dot product, so a surface whose normal opposes
            // the stored direction gets the full positive value.
            Op(VSO_DP3, D(t, VSM_X), R(n), Neg(C(lightDir)));
            if (wrap) {
                VsSrc halfLit = Lit(0.5f);
                // Computes (0.5d + 0.5) squared, which lets light reach past the edge: d = 1 gives
                // 1, d = 0 gives 0.25 and d = -1 gives 0.
                Op(VSO_MAD, D(t, VSM_X), R(t, VSS_X), halfLit, halfLit);
                Op(VSO_MUL, D(t, VSM_X), R(t, VSS_X), R(t, VSS_X));
            }
            if (nDotE) {
                // This branch has no clamp at zero, so a product may stay negative and subtract
                // from the accumulator.
                Op(VSO_MUL, D(t, VSM_X), R(t, VSS_X), R((u32)m_temp[VST_NDOTE], VSS_X));
            } else {
                VsSrc zero = Lit(0.0f);
                Op(VSO_MAX, D(t, VSM_X), R(t, VSS_X), zero);
            }
            // In dual mode light 0 goes to the first accumulator and the later ones to the second;
            // otherwise they all share the first.
            u32 slot = dual && i > 0 ? VST_LIGHT_ACCUM_DUAL : VST_LIGHT_ACCUM;
            if (m_temp[slot] < 0)
                AssertFail(slot == VST_LIGHT_ACCUM ? "m_temp.lightAccum != (unsigned)-1"
                                                   : "m_temp.lightAccumDual != (unsigned)-1",
                           __FILE__, __LINE__);
            u32 acc = (u32)m_temp[slot];
            Op(VSO_MAD, D(acc), R(t, VSS_X), C(color), R(acc));
        }
        ReleaseTemp(t);
    }

    if (pt > 0) {
        // In dual mode point lights add to the second accumulator, even when there is no
        // directional light.
        i32 out = m_temp[dual ? VST_LIGHT_ACCUM_DUAL : VST_LIGHT_ACCUM];
        if (out < 0)
            AssertFail("outReg != (unsigned)-1", __FILE__, __LINE__);
        u32 p = PosWorld();
        u32 n = NormalWorld();
        u32 u = AllocTemp();
        u32 e = AllocTemp();
        u32 g = AllocTemp();
        for (u32 i = 0; i < pt; ++i) {
            u32 pos = Const(DX9_CONST_LIGHT_PT_POS0 + i, 1);
            Op(VSO_ADD, D(g), C(pos), Neg(R(p)));
            // g.w takes the squared distance, then its reciprocal root. The next multiply writes
            // only xyz, so 1/distance survives in w for the falloff.
            Op(VSO_DP3, D(g, VSM_W), R(g), R(g));
            Op(VSO_RSQ, D(g, VSM_W), R(g, VSS_W));
            Op(VSO_MUL, D(g, VSM_XYZ), R(g), R(g, VSS_W));
            Op(VSO_DP3, D(e), R(n), R(g));
            if (nDotE) {
                Op(VSO_MUL, D(e), R(e), R((u32)m_temp[VST_NDOTE], VSS_X));
            } else {
                VsSrc zero = Lit(0.0f);
                Op(VSO_MAX, D(e), R(e), zero);
            }
            // Must come before the reciprocal below, which turns g.w from 1/distance back into
            // distance for the range test.
            Op(VSO_MUL, D(e), R(e), R(g, VSS_W));
            Op(VSO_RCP, D(g, VSM_W), R(g, VSS_W));
            // The w of the position constant scales the falloff: with w = 4 at distance 8 the
            // factor is 4/8 = 0.5.
            Op(VSO_MUL, D(e), R(e), C(pos, VSS_W));
            u32 color = Const(DX9_CONST_LIGHT_PT_DIFFUSE0 + i, 1);
            // The w of the colour constant is the cut-off distance. SLT yields 1 only when
            // strictly nearer: with w = 10, distance 8 keeps the light and distance 10 gives 0.
            Op(VSO_SLT, D(u, VSM_X), R(g, VSS_W), C(color, VSS_W));
            Op(VSO_MUL, D(e), R(e), R(u, VSS_X));
            Op(VSO_MAD, D((u32)out), R(e), C(color), R((u32)out));
        }
        ReleaseTemp(g);
        ReleaseTemp(e);
        ReleaseTemp(u);
    }

    if (!dual) {
        u32 acc = (u32)m_temp[VST_LIGHT_ACCUM];
        VsDst rgb = Out(VSREG_ATTROUT, 0, VSM_XYZ);
        if (half) {
            VsSrc halfLit = Lit(0.5f);
            Op(VSO_MUL, rgb, R(acc), halfLit);
        } else {
            Op(VSO_MOV, rgb, R(acc));
        }
        // The accumulator's w has summed the w of the light constants, which for point lights is a
        // range, so alpha is written separately as 1.
        VsSrc one = Lit(1.0f);
        Op(VSO_MOV, Out(VSREG_ATTROUT, 0, VSM_W), one);
    } else {
        if (m_temp[VST_LIGHT_ACCUM_DUAL] < 0)
            AssertFail("m_temp.lightAccumDual != (unsigned)-1", __FILE__, __LINE__);
        u32 second = (u32)m_temp[VST_LIGHT_ACCUM_DUAL];
        if (diffuse) {
            if (m_temp[VST_LIGHT_ACCUM] < 0)
                AssertFail("m_temp.lightAccum != (unsigned)-1", __FILE__, __LINE__);
            u32 first = (u32)m_temp[VST_LIGHT_ACCUM];
            // A single directional light sits in the first accumulator and leaves the second with
            // ambient alone, so the first is output without the darkening step.
            if (dir + pt == 1) {
                if (half) {
                    VsSrc halfLit = Lit(0.5f);
                    Op(VSO_MUL, oD0, R(first), halfLit);
                } else {
                    Op(VSO_MOV, oD0, R(first));
                }
            } else {
                // The negative part of the second accumulator darkens the
                // first output.
                u32 d = AllocTemp();
                VsSrc zero = Lit(0.0f);
                // With first = 0.6 and second = -0.2 the minimum is -0.2 and the sum 0.4; with
                // second = 0.3 the minimum is 0 and 0.6 passes unchanged.
                Op(VSO_MIN, D(d), R(second), zero);
                if (half) {
                    // The halving follows the addition so that both terms are scaled alike.
                    Op(VSO_ADD, D(d), R(first), R(d));
                    VsSrc halfLit = Lit(0.5f);
                    Op(VSO_MUL, oD0, R(d), halfLit);
                } else {
                    Op(VSO_ADD, oD0, R(first), R(d));
                }
                ReleaseTemp(d);
            }
        }
        VsDst rgb = Out(VSREG_ATTROUT, 1, VSM_XYZ);
        if (half) {
            VsSrc halfLit = Lit(0.5f);
            Op(VSO_MUL, rgb, R(second), halfLit);
        } else {
            Op(VSO_MOV, rgb, R(second));
        }
        VsSrc one = Lit(1.0f);
        Op(VSO_MOV, Out(VSREG_ATTROUT, 1, VSM_W), one);
    }
    // The accumulators are of no use after the outputs are written. Releasing them frees registers
    // for later steps, and -1 keeps a stale number from being taken for a live slot.
    for (u32 slot : {(u32)VST_LIGHT_ACCUM, (u32)VST_LIGHT_ACCUM_DUAL}) {
        if (m_temp[slot] >= 0) {
            ReleaseTemp((u32)m_temp[slot]);
            m_temp[slot] = -1;
        }
    }
}

namespace {

// The value a texture stage starts from.
struct StageValue {
    VsSrc reg;
    // Registers of derived values must keep this false: they stay in their m_temp slots and may be
    // read again by a later stage.
    bool scratch;  // a temporary of this stage, released when replaced
    // Decides whether the coordinate output writes xyz instead of xy, and whether the third matrix
    // row is needed.
    bool vector;   // three components
    bool absent;   // a texture set the format lacks: the stage writes zero
};

} // namespace

void ShaderGen::TexCoords() {
    // k numbers the coordinate outputs and m the colour outputs. If stages 0 and 2 write
    // coordinates and stage 1 a colour, they get coordinate 0, colour 0 and coordinate 1.
    u32 k = 0;
    u32 m = 0;
    u32 sets = IDxFvfTexCount(fvf);
    for (u32 i = 0; i < texGenCount; ++i) {
        u32 code = texGen[i];
        if (code == DX9_TEXGEN_EMPTY) {
            VsSrc zero = Lit(0.0f);
            Op(VSO_MOV, Out(VSREG_TEXCRDOUT, i, VSM_XY), zero);
            ++k;
            continue;
        }
        u32 source = code & DX9_TEXGEN_SOURCE_MASK;
        u32 space = (code & DX9_TEXGEN_SPACE_MASK) >> DX9_TEXGEN_SPACE_SHIFT;
        StageValue a = {R(0), false, (code & DX9_TEXGEN_XYZ) != 0, false};
        bool handled = true;
        if (source < 8) {
            // Texture sets start at input register 7. With two sets in the format, sources 0 and 1
            // read v7 and v8, and source 2 is absent.
            if (source < sets)
                a.reg = V(7 + source);
            else
                a.absent = true;
        } else if (source == DX9_TEXGEN_SRC_DEPTH) {
            if (m_temp[VST_OPOS] < 0)
                AssertFail("m_temp.oPos != (unsigned)-1", __FILE__, __LINE__);
            u32 pos = (u32)m_temp[VST_OPOS];
            u32 t = AllocTemp();
            // Leaves z/w in x and 1/w in y: z = 5 and w = 10 give 0.5 and 0.1.
            Op(VSO_RCP, D(t, VSM_Y), R(pos, VSS_W));
            Op(VSO_MUL, D(t, VSM_X), R(pos, VSS_Z), R(t, VSS_Y));
            a.reg = R(t);
            a.scratch = true;
        } else if (space > DX9_TEXGEN_SPACE_WORLD || source > DX9_TEXGEN_SRC_DEPTH) {
            // Sources 14 and 15 come from material data like the rest of the
            // word, so they read as an unhandled combination, not a fault.
            handled = false;
        } else {
            switch (source) {
            case DX9_TEXGEN_SRC_EYE:
                if (space == DX9_TEXGEN_SPACE_OBJECT)
                    handled = false;
                else if (space == DX9_TEXGEN_SPACE_TANGENT)
                    a.reg = R(EyeDirTangent()), a.vector = true;
                else if (space == DX9_TEXGEN_SPACE_VIEW)
                    a.reg = R(EyeDirView());
                else
                    a.reg = R(EyeDirWorld());
                break;
            case DX9_TEXGEN_SRC_HALF_ANGLE:
                if (space == DX9_TEXGEN_SPACE_OBJECT)
                    handled = false;
                else if (space == DX9_TEXGEN_SPACE_TANGENT)
                    a.reg = R(HalfAngleTangent()), a.vector = true;
                else if (space == DX9_TEXGEN_SPACE_VIEW)
                    a.reg = R(HalfAngleView()), a.vector = true;
                else
                    a.reg = R(HalfAngleWorld()), a.vector = true;
                break;
            case DX9_TEXGEN_SRC_LIGHT:
                if (space == DX9_TEXGEN_SPACE_OBJECT)
                    a.reg = R(LightDirObject()), a.vector = true;
                else if (space == DX9_TEXGEN_SPACE_TANGENT)
                    a.reg = R(LightDirTangent()), a.vector = true;
                else if (space == DX9_TEXGEN_SPACE_VIEW)
                    handled = false;
                else
                    a.reg = R(LightDirWorld()), a.vector = true;
                break;
            case DX9_TEXGEN_SRC_NORMAL:
                if (space == DX9_TEXGEN_SPACE_OBJECT)
                    a.reg = Slot(VST_NORMAL);
                else if (space == DX9_TEXGEN_SPACE_TANGENT)
                    a.reg = R(NormalTangent());
                else if (space == DX9_TEXGEN_SPACE_VIEW)
                    a.reg = R(NormalView());
                else
                    a.reg = R(NormalWorld());
                break;
            default: // position
                // Object and tangent space both read the untransformed input position; only view
                // and world space need a derived value.
                if (space <= DX9_TEXGEN_SPACE_TANGENT)
                    a.reg = V(0);
                else if (space == DX9_TEXGEN_SPACE_VIEW)
                    a.reg = R(PosView());
                else
                    a.reg = R(PosWorld());
                break;
            }
        }
        // Zero stands in for the source and the stage carries on, so it still claims its output
        // register and later stages keep their numbering. The steps below still apply: a
        // scale-bias turns the zero into 0.5.
        if (!handled) {
            LogMsg(2, "Unhandled vector / space combination %u, %u.", source, space);
            a.reg = Lit(0.0f);
        }
        // An absent set skips the reflect, scale-bias and matrix steps, but still uses up one
        // output number.
        if (a.absent) {
            VsSrc zero = Lit(0.0f);
            if (code & DX9_TEXGEN_TO_COLOR)
                Op(VSO_MOV, Out(VSREG_ATTROUT, m++), zero);
            else
                Op(VSO_MOV, Out(VSREG_TEXCRDOUT, k++, VSM_XY), zero);
            continue;
        }

        if (code & DX9_TEXGEN_REFLECT) {
            // Reflect about the normal of the same space: 2(n.a)n - a.
            VsSrc n;
            if (space == DX9_TEXGEN_SPACE_OBJECT)
                n = Slot(VST_NORMAL);
            else if (space == DX9_TEXGEN_SPACE_TANGENT)
                n = R(NormalTangent());
            else if (space == DX9_TEXGEN_SPACE_VIEW)
                n = R(NormalView());
            else if (space == DX9_TEXGEN_SPACE_WORLD)
                n = R(NormalWorld());
            else
                n = Lit(0.0f);
            // A new register is needed because a.reg may be a shared derived value or a vertex
            // input, which must not be overwritten.
            u32 r = AllocTemp();
            // The signs cancel out. For a = (0.6, 0, 0.8) and n = (0, 0, 1), r is -0.8, doubled
            // -1.6, and -r * n - a gives (-0.6, 0, 0.8).
            Op(VSO_DP3, D(r), Neg(a.reg), n);
            Op(VSO_ADD, D(r), R(r), R(r));
            Op(VSO_MAD, D(r, VSM_XYZ), Neg(R(r)), n, Neg(a.reg));
            if (a.scratch)
                ReleaseTemp(a.reg.reg);
            a.reg = R(r);
            a.scratch = true;
        }
        if (code & DX9_TEXGEN_SCALE_BIAS) {
            u32 s = AllocTemp();
            VsSrc halfLit = Lit(0.5f);
            // Maps -1..1 to 0..1 and flips y: (-1, 1) becomes (0, 0) and (1, -1) becomes (1, 1).
            Op(VSO_MAD, D(s, VSM_X), Swz(a.reg, VSS_X), halfLit, halfLit);
            Op(VSO_MAD, D(s, VSM_Y), Neg(Swz(a.reg, VSS_Y)), halfLit, halfLit);
            if (a.scratch)
                ReleaseTemp(a.reg.reg);
            a.reg = R(s);
            a.scratch = true;
            // Only x and y were written, so the value no longer counts as three components.
            a.vector = false;
        }
        if (code & (DX9_TEXGEN_TRANSFORM_2D | DX9_TEXGEN_TRANSFORM_3D)) {
            // The matrix is chosen by stage number i, not by output number k, and takes three
            // consecutive constant registers.
            u32 T = Const(DX9_CONST_TEX_TRANS0 + i, 3);
            VsSrc one = Lit(1.0f);
            u32 v = AllocTemp();
            u32 w = AllocTemp();
            if (code & DX9_TEXGEN_TRANSFORM_2D) {
                Op(VSO_MOV, D(v, VSM_XY), a.reg);
                // In the 2D case z and w are both 1, so a row's third and fourth elements both act
                // as offsets: x = 0.25 with row (2, 0, 0.5, 0) gives 1.0.
                Op(VSO_MOV, D(v, VSM_ZW), one);
                a.vector = false;
            } else {
                Op(VSO_MOV, D(v, VSM_XYZ), a.reg);
                Op(VSO_MOV, D(v, VSM_W), one);
            }
            // The result goes to w rather than back to v, since each following dot product still
            // reads all of v.
            Op(VSO_DP4, D(w, VSM_X), R(v), C(T));
            Op(VSO_DP4, D(w, VSM_Y), R(v), C(T + 1));
            // The third row's result lands in both z and w. It is left out when the output mask
            // will be xy only.
            if (a.vector || (code & DX9_TEXGEN_XYZW))
                Op(VSO_DP4, D(w, VSM_ZW), R(v), C(T + 2));
            ReleaseTemp(v);
            // The old scratch is released only after its last read and after w was allocated, so
            // the two cannot be the same register.
            if (a.scratch)
                ReleaseTemp(a.reg.reg);
            a.reg = R(w);
            a.scratch = true;
        }
        if (!(code & DX9_TEXGEN_TO_COLOR)) {
            // The four-component flag wins over the vector state; without either, only x and y are
            // written.
            u32 mask = (code & DX9_TEXGEN_XYZW) ? VSM_XYZW : a.vector ? VSM_XYZ : VSM_XY;
            Op(VSO_MOV, Out(VSREG_TEXCRDOUT, k++, mask), a.reg);
        } else {
            // The swizzle swaps x and w and leaves y and z in place.
            VsSrc value = (code & DX9_TEXGEN_COLOR_WYZX) ? Swz(a.reg, VSS_WYZX) : a.reg;
            VsSrc halfLit = Lit(0.5f);
            // Packs signed values into the colour range: -1 becomes 0, 0 becomes 0.5 and 1 stays
            // 1.
            Op(VSO_MAD, Out(VSREG_ATTROUT, m++), value, halfLit, halfLit);
        }
        if (a.scratch)
            ReleaseTemp(a.reg.reg);
    }
}
