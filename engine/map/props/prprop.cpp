// A single prop: made from its bloated record, its model created on first
// use, recoloured or repainted, and shown in the debug view modes.
#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/map/map.h"
#include "engine/map/props/props.h"
#include "engine/services/postproc/postproc.h"

using IProps::Prop;

namespace {

// The renderer layer of props.
constexpr u32 PROPS_RENDER_LAYER = 3;

// The effect model type that a view mode shows beside a prop.
u32 VisModeEffect(const Prop *prop, u32 mode) {
    // Modes 0 to 2 mark props by their flags: in mode 2 either flag alone is enough to give 0.
    // Mode 5 has no effect model because it is shown through the material mode instead.
    switch (mode) {
    case 0:
        return (prop->flags & PROP_FLAG_NO_PATH) ? 0 : 2;
    case 1:
        return (prop->flags & PROP_FLAG_NO_SIGHT) ? 0 : 1;
    case 2:
        return (prop->flags & (PROP_FLAG_NO_PATH | PROP_FLAG_NO_SIGHT)) ? 0 : 3;
    case 3:
        return 9;
    case 4:
        return 10;
    case 5:
    case 6:
        return 0;
    default:
        ASSERT_NO_VALID_CASE(mode);
        return 0;
    }
}

// The texture that recolouring works on: blit slot 2, else slot 1; null
// when neither has one. *slotFlag is 1 for slot 2.
HGrTexture RecolorTexture(HModel model, u32 *slotFlag) {
    // The geometry handle is not needed and is released at once. The blit handle passes to the
    // caller, who must release it. When neither slot has a texture, `slotFlag` is not written, so
    // callers set it beforehand.
    HGrTexture blit = nullptr, geometry = nullptr;
    ModelGetTexture(model, 2, &blit, &geometry);
    if (geometry)
        HandleRelease(geometry);
    if (blit) {
        *slotFlag = 1;
        ModelBlitTexture(model, 2);
        return blit;
    }
    ModelGetTexture(model, 1, &blit, &geometry);
    if (geometry)
        HandleRelease(geometry);
    if (blit) {
        *slotFlag = 0;
        ModelBlitTexture(model, 1);
    }
    return blit;
}

// The slot is blitted by RecolorTexture even when colorIndex is 0, the value for no adjustment;
// only the colour step is left out then.
void PropApplyColorAdjust(Props *props, Prop *prop) {
    if (!prop->model)
        AssertFail("prop->model", __FILE__, __LINE__);
    u32 slotFlag = 0;
    HGrTexture texture = RecolorTexture(prop->model, &slotFlag);
    if (!texture)
        return;
    if (prop->colorIndex) {
        const float *v = props->colorTable[prop->colorIndex].values;
        GrTextureAdjustColors(texture, v[0], v[1], v[2], v[3], v[4]);
    }
    HandleRelease(texture);
}

void PropApplyPainter(Props *props, Prop *prop) {
    if (!prop->model)
        AssertFail("prop->model", __FILE__, __LINE__);
    u32 slotFlag = 0;
    HGrTexture texture = RecolorTexture(prop->model, &slotFlag);
    if (!texture)
        return;
    // Index 0 means no painter. PropsSetPainter still comes here after removing one, so that the
    // texture is blitted again without the painter being called.
    if (prop->painterIndex) {
        const IProps::PainterEntry &entry = props->painterTable[prop->painterIndex];
        entry.painter(texture, entry.userValue, slotFlag);
    }
    HandleRelease(texture);
}

} // namespace

IProps::ModelData::~ModelData() {
    if (fileName)
        MEM_FREE(fileName);
}

IProps::ModelData *PropsGetModelData(Props *props, const char16_t *name) {
    // The lookup ignores case, so the entry must be filed under StrHashI as well; names differing
    // only in case share one record. The record keeps its own copy of the name, which its
    // destructor frees.
    IProps::ModelData *data = props->modelDataHash.HashFindStringI(name, &IProps::ModelData::fileName);
    if (data)
        return data;
    data = new (MEM_ALLOC(sizeof(IProps::ModelData), 2)) IProps::ModelData();
    data->fileName = StrDup(name);
    props->modelDataHash.HashAdd(data, StrHashI(name));
    return data;
}

Prop *PropCreate(Props *props, u32 index, const u8 *record, const char16_t *name) {
    auto *prop = (Prop *)props->propPool.PoolAlloc(sizeof(Prop), "IProps::Prop");
    // Zeroing gives the fields not set here their start values: no model, no colour or painter, no
    // id, no points. The partition entry is constructed afterwards, because clearing would wipe
    // what its constructor sets up.
    memset((void *)prop, 0, sizeof(Prop));
    new (&prop->entry) IPartition::Entry();
    prop->index = index;
    memcpy(&prop->position, record + 2, 12);
    // Up comes before forward in the record, the reverse of their order in Prop.
    memcpy(&prop->up, record + 14, 12);
    memcpy(&prop->forward, record + 26, 12);
    memcpy(&prop->scale, record + 38, 4);
    float radius = 0;
    memcpy(&radius, record + 42, 4);
    // PropInit
    prop->modelData = PropsGetModelData(props, name);
    prop->opacity = 1.0f;
    prop->fadeDelay = 1.5f;
    prop->flags = record[46];
    // A stored radius of 0 means unknown. The shared radius times the scale is used if a model of
    // this file has been measured, otherwise 200; PropCreateModel files the prop again with the
    // measured radius.
    if (radius == 0)
        radius = prop->modelData->radius ? prop->modelData->radius * prop->scale : PROPS_DEFAULT_RADIUS;
    // A prop goes either into alwaysList or into the partition, never both.
    if (prop->flags & PROP_FLAG_ALWAYS)
        ArrayAdd(props->alwaysList, prop);
    else
        props->partition.UpdateCircle(prop, {prop->position.x, prop->position.y}, radius);
    return prop;
}

void PropCreateModel(Props *props, Prop *prop) {
    if (!prop->modelData)
        AssertFail("prop->modelData", __FILE__, __LINE__);
    // Every handle in this array is released once the model is made. The one for slot 3 is created
    // here, while those for slots 4 and 5 belong to others and are therefore duplicated.
    HGrTexture textures[MODEL_NUM_TEX_BLITIDS] = {};
    if (prop->textureName)
        textures[3] = GrTextureCreateFromFile(prop->textureName, 0);
    // Slot 4 takes the map's cube-map texture nearest the prop, slot 5 the
    // picture of the scene before post-processing. Props exist only in a
    // map; one made without a current map has no cube map to take.
    if ((prop->flags & PROP_FLAG_CUBE_MAP) && MapGetCurrent()) {
        const float at[3] = {prop->position.x, prop->position.y, prop->position.z};
        if (HGrTexture cube = MapGetCubeMapTexture(at))
            textures[4] = (HGrTexture)HandleDuplicate(cube);
    }
    if (prop->flags & PROP_FLAG_POST_PROC)
        if (HGrTexture scene = PostProcGetMaterial(POSTPROC_TARGET_SCENE))
            textures[5] = (HGrTexture)HandleDuplicate(scene);
    // The shift turns prop flag 0x08 into creation flag 0x40.
    prop->model = ModelCreateEx(prop->modelData->fileName, &prop->position, (prop->flags & PROP_FLAG_MODEL_0X40) << 3,
                                textures);
    // Sequence, painter and colour may have been set while the prop had no model. They were just
    // stored then, and take effect from here on.
    ModelPlaySequenceById(prop->model, prop->sequenceId, prop->sequenceFlags);
    // A painter takes precedence over a colour adjustment when both are stored.
    if (prop->painterIndex)
        PropApplyPainter(props, prop);
    else if (prop->colorIndex)
        PropApplyColorAdjust(props, prop);
    if (prop->flags & (PROP_FLAG_ALWAYS | PROP_FLAG_SPECIAL))
        ModelSetImpostorDistance(prop->model, INFINITY);
    // PropsCycleVisMode reaches just the props that have a model, so a new model has to pick up
    // the current view mode here.
    if (props->visMode == 5)
        ModelSetMaterialMode(prop->model, 2);
    ModelSetEffectModel(prop->model, VisModeEffect(prop, props->visMode));
    for (HGrTexture texture : textures)
        if (texture)
            HandleRelease(texture);
    IProps::ModelData *data = prop->modelData;
    // Measured once per model file and before the scale is set, because props of different scales
    // share the figures. Each user multiplies by its own scale: a radius of 50 counts as 100 for a
    // prop of scale 2.
    if (!(data->flags & PROPS_MODEL_BOUNDS_READ)) {
        data->flags |= PROPS_MODEL_BOUNDS_READ;
        ModelGetAxisBounds(prop->model, 0, &data->radius, &data->extentMax, &data->extentMin);
        if (ModelGetGeometryFlags(prop->model) & 0x40)
            data->flags |= PROPS_MODEL_GEOMETRY_0X40;
    }
    ModelSetPosition(prop->model, prop->position, prop->forward, prop->up);
    if (prop->scale != 1.0f)
        ModelSetScale(prop->model, prop->scale);
    // Replaces the circle that PropCreate filed, which may rest on the default radius. Props that
    // are always drawn are not in the partition and must stay out.
    if (!(prop->flags & PROP_FLAG_ALWAYS))
        props->partition.UpdateCircle(prop, {prop->position.x, prop->position.y}, data->radius * prop->scale);
    ModelSetRenderLayer(prop->model, PROPS_RENDER_LAYER);
}

void PropsSetColorAdjust(Props *props, u32 propIndex, const float values[5]) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (propIndex >= props->propArray.Count())
        AssertFail("propIndex < props->propArray.Count()", __FILE__, __LINE__);
    Prop *prop = props->propArray[propIndex];
    if (!prop)
        return;
    // The key is a quick filter and does not identify the values: it ignores their order, and
    // equal pairs cancel, so {1, 1, 0, 0, 0} gives 0 just like five zeros. The values are
    // therefore compared too.
    u32 key = 0;
    for (u32 i = 0; i < 5; ++i) {
        u32 bits;
        memcpy(&bits, &values[i], 4);
        key ^= bits;
    }
    u32 index = 0;
    // The search starts at 1 because index 0 in a prop means no adjustment.
    for (u32 i = 1; i < props->colorTable.Count() && !index; ++i) {
        const IProps::ColorEntry &entry = props->colorTable[i];
        bool same = entry.key == key;
        for (u32 v = 0; v < 5 && same; ++v)
            same = entry.values[v] == values[v];
        if (same)
            index = i;
    }
    if (!index) {
        IProps::ColorEntry entry = {key, {values[0], values[1], values[2], values[3], values[4]}};
        index = ArrayAdd(props->colorTable, entry);
    }
    // An unchanged colour ends here without touching the texture.
    if (index == prop->colorIndex)
        return;
    prop->colorIndex = (u16)index;
    if (prop->model)
        PropApplyColorAdjust(props, prop);
}

void PropsSetPainter(Props *props, u32 propIndex, u32 userValue, PropsPainterProc painter) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (propIndex >= props->propArray.Count())
        AssertFail("propIndex < props->propArray.Count()", __FILE__, __LINE__);
    Prop *prop = props->propArray[propIndex];
    if (!prop)
        return;
    u32 index = 0;
    // The user value alone identifies an entry, so `painter` is ignored when the value is already
    // in the table. Value 0 leaves index 0, which takes the painter off the prop.
    if (userValue) {
        for (u32 i = 1; i < props->painterTable.Count() && !index; ++i)
            if (props->painterTable[i].userValue == userValue)
                index = i;
        if (!index)
            index = ArrayAdd(props->painterTable, {userValue, painter});
    }
    prop->painterIndex = (u16)index;
    if (prop->model)
        PropApplyPainter(props, prop);
}

void PropsCycleVisMode(Props *props) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    // The old mode is kept because leaving mode 5 has to undo the material mode on each model,
    // whereas the effect model is simply set anew.
    const u32 old = props->visMode;
    switch (props->visMode) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        ++props->visMode;
        break;
    case 6:
        props->visMode = 0;
        break;
    default:
        ASSERT_NO_VALID_CASE(props->visMode);
    }
    for (Prop *prop : props->propArray) {
        if (!prop || !prop->model)
            continue;
        if (old == 5)
            ModelSetMaterialMode(prop->model, 0);
        if (props->visMode == 5)
            ModelSetMaterialMode(prop->model, 2);
        ModelSetEffectModel(prop->model, VisModeEffect(prop, props->visMode));
    }
}
