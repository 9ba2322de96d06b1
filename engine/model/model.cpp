// The stand-in model: a file name, a position and, once the file can be
// opened, one renderer model.
#include "engine/model/model.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtrans.h"

namespace {

constexpr u32 NAME_CHARS = 260;

// Six floats in this order, matching the position and normal format given to GrGeosetCreate.
struct QuadVertex {
    float x, y, z;
    float nx, ny, nz;
};

class CModel : public CRefObject {
public:
    ~CModel() override {
        if (m_part)
            HandleRelease(m_part);
    }

    // Builds the renderer model once the file can be opened.
    bool Load() {
        // Built once. The position goes into the vertices at that moment.
        if (m_part)
            return true;
        // Opening is only a test that the file is there; it is closed again unread. On failure the
        // next ModelUpdate tries again.
        HFile file = FileOpen(m_fileName, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, nullptr);
        if (!file)
            return false;
        FileClose(file);
        // An upright square of side 2 facing -y. At position (10, 5, 3) it spans x 9 to 11 and z 2
        // to 4, at y 5.
        const QuadVertex vertices[4] = {
            {m_position.x - 1, m_position.y, m_position.z - 1, 0, -1, 0},
            {m_position.x + 1, m_position.y, m_position.z - 1, 0, -1, 0},
            {m_position.x - 1, m_position.y, m_position.z + 1, 0, -1, 0},
            {m_position.x + 1, m_position.y, m_position.z + 1, 0, -1, 0},
        };
        // Two triangles sharing the edge between vertices 1 and 2.
        static const u16 indices[6] = {0, 2, 1, 1, 2, 3};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, 6, indices, 0);
        HGrTexture texture = GrBuildColorTexture(MODEL_STANDIN_COLOR);
        const u32 texOp = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, nullptr, nullptr, nullptr,
                                                GR_MATERIAL_DISABLE_CULLING, GR_SORT_OPAQUE);
        const void *geometry = geoset;
        m_part = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        ASSERT(m_part);
        // Released only after GrModelCreate has used them; m_part is the one handle kept, until
        // the destructor.
        HandleRelease(material);
        HandleRelease(texture);
        HandleRelease(geoset);
        return true;
    }

    char16_t m_fileName[NAME_CHARS] = {};
    MathVec3 m_position = {0, 0, 0};
    float m_seconds = 0;
    HGrModel m_part = nullptr;
};

// The handle must be a live one made with MODEL_KEY.
CModel *Lookup(HModel model) {
    CModel *object = static_cast<CModel *>(HandleFind(model, MODEL_KEY));
    ASSERT(object);
    return object;
}

} // namespace

HModel ModelCreateEx(const char16_t *fileName, const MathVec3 *position, u32 flags, u32 blitTextures) {
    ASSERT(fileName);
    CModel *model = new CModel;
    // The name is copied, since Load needs it long after this call. A null position leaves the
    // model at the origin.
    StrCopy(model->m_fileName, fileName, NAME_CHARS);
    if (position)
        model->m_position = *position;
    return (HModel)HandleCreate(model, "HModel", MODEL_KEY, nullptr, nullptr);
}

void ModelPlaySequenceById(HModel model, u32 sequenceId, u32 flags) {
    Lookup(model);
}

// Time adds up even while the file cannot be opened. The list receives the model's own m_part, not
// a duplicate, so the caller must not release it.
void ModelUpdate(HModel model, float seconds, CArray<HGrModel> *renderList, u32 flags) {
    ASSERT(renderList);
    CModel *object = Lookup(model);
    object->m_seconds += seconds;
    if (object->Load())
        ArrayAdd(*renderList, object->m_part);
}
