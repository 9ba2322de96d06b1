// The sounds of a model: the model-wide sounds its skeleton names, started
// when the model is built and kept at the model's placement, and the sound
// script values passed to every sound of the model.
#include <cstring>

#include "base/rtl/str.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlint.h"

namespace {

// Flags of a model's positional sounds.
constexpr u32 MODEL_SOUND_FLAGS = 0x811;

// A model-space offset placed by the model's rigid transform (no scale).
MathVec3 Placed(const CModel *model, const MathVec3 &offset) {
    GrMatrix world;
    IModelWorldMatrix(model->m_position, model->m_forward, model->m_up, 1.0f,
                      (model->m_flags & MODEL_FLAG_ORIENTED) != 0, &world);
    const float(&m)[3][4] = world.m;
    return {m[0][0] * offset.x + m[0][1] * offset.y + m[0][2] * offset.z + m[0][3],
            m[1][0] * offset.x + m[1][1] * offset.y + m[1][2] * offset.z + m[1][3],
            m[2][0] * offset.x + m[2][1] * offset.y + m[2][2] * offset.z + m[2][3]};
}

// Moves every sound of the array; drops the ones that ended. True when any
// still plays.
bool Refresh(const CModel *model, CArray<CModel::Sound> &sounds) {
    for (u32 i = 0; i < sounds.m_count;) {
        if (SoundSetPosition(sounds[i].sound, Placed(model, sounds[i].offset))) {
            ++i;
            continue;
        }
        HandleRelease(sounds[i].sound);
        sounds[i] = sounds[sounds.m_count - 1];
        --sounds.m_count;
    }
    return sounds.m_count != 0;
}

} // namespace

void IModelStartSounds(CModel *model) {
    if (model->m_flags & MODEL_CREATE_NO_SOUNDS)
        return;
    const CModelSkel *skel = model->m_skel;
    const u32 keys = skel->m_soundKeyCount;
    const u8 *block = skel->m_soundBlock.m_data;
    // Keys are sorted by sequence; those past the sequences, at the end,
    // belong to the whole model.
    u32 first = keys;
    while (first) {
        u32 sequence;
        memcpy(&sequence, block + 4 * (first - 1), 4);
        if (sequence < skel->m_sequences.m_count)
            break;
        --first;
    }
    for (u32 i = first; i < keys; ++i) {
        const u8 *key = block + 4 * keys + MDL_SOUND_KEY_BYTES * i;
        u32 name;
        float volume;
        i16 offset[3];
        memcpy(&name, key + 4, 4);
        memcpy(&volume, key + 8, 4);
        memcpy(offset, key + 12, 6);
        char16_t path[MODEL_FILE_NAME_CHARS];
        if (!ModelResolveName(skel->m_fileName, skel->m_fileNames.names[name], path, MODEL_FILE_NAME_CHARS))
            continue;
        const MathVec3 local = {(float)offset[0], (float)offset[1], (float)offset[2]};
        HSound sound = SoundPlay3d(path, MODEL_SOUND_FLAGS, Placed(model, local), volume);
        if (!sound)
            continue;
        for (const CModel::SoundValue &value : model->m_soundValues)
            SoundSetScriptValue(sound, value.id, value.value);
        ArrayAdd(model->m_modelSounds, CModel::Sound{sound, local});
    }
    if (model->m_modelSounds.m_count)
        model->m_flags |= MODEL_FLAG_HAS_SOUNDS;
}

void IModelRefreshSounds(CModel *model) {
    model->m_flags &= ~MODEL_FLAG_HAS_SOUNDS;
    const bool events = Refresh(model, model->m_eventSounds);
    const bool sounds = Refresh(model, model->m_modelSounds);
    if (events || sounds)
        model->m_flags |= MODEL_FLAG_HAS_SOUNDS;
}

void ModelSetSoundValue(HModel model, u32 id, u32 value) {
    CModel *object = IModelFind(model);
    CArray<CModel::SoundValue> &values = object->m_soundValues;
    u32 lo = 0, hi = values.m_count;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (values[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < values.m_count && values[lo].id == id) {
        if (values[lo].value == value)
            return;
        values[lo].value = value;
    } else {
        ArrayPush(values);
        for (u32 i = values.m_count - 1; i > lo; --i)
            values[i] = values[i - 1];
        values[lo] = {id, value};
    }
    for (const CModel::Sound &sound : object->m_eventSounds)
        SoundSetScriptValue(sound.sound, id, value);
    for (const CModel::Sound &sound : object->m_modelSounds)
        SoundSetScriptValue(sound.sound, id, value);
}
