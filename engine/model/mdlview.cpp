// Model views: the stack of cameras under which models are updated. The top
// entry gives the eye for the level of detail and the billboard matrices of
// the pose; a nested pass duplicates the top, sets its own camera and pops.
#include <cmath>
#include <cstring>

#include "base/rtl/initorder.h"
#include "engine/model/mdlint.h"

namespace {

struct ModelView {
    MathVec3 eye;
    float spherical[3][4];
    float cylindrical[3][4];
};
static_assert(sizeof(ModelView) == 108, "a view entry is 108 bytes");

// The stack starts with one entry.
struct ViewStack {
    ViewStack() : views(2) {
        ArraySetCount(views, 1);
        memset(views.m_data, 0, sizeof(ModelView));
    }
    CArray<ModelView> views;
};

ViewStack s_modelView VX_INIT_PRIORITY(VX_INIT_ENGINE);

} // namespace

void ModelPushView(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ) {
    CArray<ModelView> &views = s_modelView.views;
    if (!views.m_count)
        AssertFail("m_count", __FILE__, __LINE__);
    ModelView &view = views.Top();
    view.eye = {eyeX, eyeY, eyeZ};
    MathVec3 n = {-dirX, -dirY, -dirZ};
    if (n.x == 0 && n.y == 0)
        return;
    const float side = sqrtf(n.y * n.y + n.x * n.x);
    const float sx = n.y / side, sy = -n.x / side;
    const float length = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / length, n.y / length, n.z / length};
    const float spherical[3][4] = {
        {sx, n.x, sy * n.z, 0},
        {sy, n.y, -sx * n.z, 0},
        {0, n.z, sx * n.y - sy * n.x, 0},
    };
    const float cylindrical[3][4] = {{sx, -sy, 0, 0}, {sy, sx, 0, 0}, {0, 0, 1, 0}};
    memcpy(view.spherical, spherical, sizeof(spherical));
    memcpy(view.cylindrical, cylindrical, sizeof(cylindrical));
}

void ModelDuplicateView() {
    CArray<ModelView> &views = s_modelView.views;
    const ModelView top = views.Top();
    ArrayAdd(views, top);
    if (!(views.m_count <= MODEL_VIEW_ABUSE))
        AssertFail("s_modelView.Count()<MODEL_VIEW_ABUSE", __FILE__, __LINE__);
}

void ModelPopView() {
    CArray<ModelView> &views = s_modelView.views;
    if (!views.m_count)
        AssertFail("this->m_count", __FILE__, __LINE__);
    --views.m_count;
    if (!views.m_count)
        AssertFail("s_modelView.Count()", __FILE__, __LINE__);
}

const MathVec3 &IModelViewEye() {
    return s_modelView.views.Top().eye;
}

// For tests: the top entry's billboard matrices and the depth of the stack.
void IModelViewGet(float spherical[3][4], float cylindrical[3][4], u32 *depth) {
    const ModelView &view = s_modelView.views.Top();
    memcpy(spherical, view.spherical, sizeof(view.spherical));
    memcpy(cylindrical, view.cylindrical, sizeof(view.cylindrical));
    *depth = s_modelView.views.m_count;
}

void IModelViewReset() {
    ArraySetCount(s_modelView.views, 1);
    memset(s_modelView.views.m_data, 0, sizeof(ModelView));
}
