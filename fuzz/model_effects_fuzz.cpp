// The model effects file reader on arbitrary bytes: the input is checked and
// decoded as a table loaded by archive file id (files named by id only) and
// as one loaded by name, and a decoded table is looked up as the material
// builder does.
//
// Properties: a read never crashes or asserts; a decoded table's keys are
// ascending; every layer's colour or texture index lies inside its table;
// every effect's layer flags are ones the renderer's layer check takes;
// every entry's file textures do; every fixed-value constant has a name and
// four values inside the file; a table loaded by archive file id never names
// its files by path.
#include <cstdint>
#include <cstring>

#include "engine/gr/grstage.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlmtls.h"
#include "fuzz/fuzz_support.h"
#include "tools/modelwrite/effectswrite.h"

namespace {

EwEffects Seed() {
    EwEffects e;
    e.colors = {0xFFFF0000, 0x8000FF00};
    e.textures = {900, 901};
    e.binaryMaterials = {700, 705};
    e.constantNames = {"grModelColor", "glow"};
    e.values = {1, 0.5f, 0.25f, 1, 0, 0, 0, 1};
    EwEffect a;
    a.key = 3;
    a.flags = 1;
    a.layers = {{8, 0, 1, 0x1, 0}, {6, 1, 0, 0x8, -1}, {0, 2, 0, 0x10000, -3}};
    EwEntry entry;
    entry.fileId = 710;
    entry.textures = {{1, 1}, {2, 0}};
    entry.constants = {{0, 3, 1}, {1, 4, 2}};
    a.entries = {entry, EwEntry{}};
    EwEffect b;
    b.key = 0x0905;
    b.flags = 2;
    b.layers = {{12, 0, 0, 0x3, 1}};
    e.effects = {a, b};
    return e;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "two_effects", EwWrite(Seed()));
    fuzz::WriteSeed(dir, "empty", EwWrite(EwEffects{}));
    EwEffects one;
    one.colors = {0xFF4080FF};
    EwEffect blue;
    blue.key = 3;
    blue.layers = {{6, 0, 0, 0x1, 0}};
    one.effects = {blue};
    fuzz::WriteSeed(dir, "one_colour_layer", EwWrite(one));
    // Refused: the layer adds only its argument but has none.
    one.effects[0].layers[0].flags = 0x10;
    fuzz::WriteSeed(dir, "argument_only_layer_without_argument", EwWrite(one));
}

void Check(const ModelEffectsTable &t) {
    for (u32 i = 1; i < t.m_effects.m_count; ++i)
        FUZZ_CHECK(t.m_effects[i - 1].key <= t.m_effects[i].key);
    const u32 textures = t.m_idMode ? t.m_texIds.m_count : t.m_texNames.m_count;
    for (const ModelEffectRecord &e : t.m_effects) {
        FUZZ_CHECK(e.firstLayer + e.layerCount <= t.m_layers.m_count);
        for (u32 l = 0; l < e.layerCount; ++l) {
            const ModelEffectLayer &layer = t.m_layers[e.firstLayer + l];
            FUZZ_CHECK(layer.kind != QMET_TEX_COLOR || layer.index < t.m_colors.m_count);
            FUZZ_CHECK(layer.kind != QMET_TEX_FILE || layer.index < textures);
            FUZZ_CHECK(layer.source >= -3);
            IGrStageCheckLayerFlags(1, &layer.flags);
        }
        FUZZ_CHECK(ModelEffectFind(&t, e.key) != nullptr);
    }
    for (const ModelEffectEntry &entry : t.m_entries) {
        FUZZ_CHECK(entry.firstTex + entry.texCount <= t.m_entryTexs.m_count);
        for (u32 i = 0; i < entry.texCount; ++i) {
            const ModelEffectTex &tex = t.m_entryTexs[entry.firstTex + i];
            FUZZ_CHECK(tex.kind != QMET_ENTRY_TEX_FILE || tex.index < textures);
        }
        FUZZ_CHECK(entry.firstConst + entry.constCount <= t.m_consts.m_count);
        for (u32 c = 0; c < entry.constCount; ++c) {
            const ModelEffectConst &constant = t.m_consts[entry.firstConst + c];
            if (constant.type != QMET_CONST_VALUE)
                continue;
            volatile size_t length = strlen(ModelEffectConstName(&t, constant.nameIndex));
            (void)length;
            volatile float sum = 0;
            for (u32 k = 0; k < 4; ++k)
                sum = sum + ModelEffectValue(&t, constant.valueIndex)[k];
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (bool byName : {false, true}) {
        ModelEffectsTable table;
        ArrayAssign(table.m_buffer, data, (u32)size);
        if (QmetParse(&table, byName)) {
            FUZZ_CHECK(byName || table.m_idMode);
            table.m_loaded = 1;
            Check(table);
            if (table.m_idMode && table.m_effects.m_count) {
                // The id-mode lookups of a binary material's entry.
                char16_t name[ARCHIVE_FILE_NAME_CHARS], replacement[MODEL_ART_PATH_CHARS];
                for (u32 id : {700u, 705u, 1u}) {
                    FormatArchiveFileId(id, name);
                    ModelEffectFindEntry(&table, table.m_effects[0].key, u"model", name, replacement,
                                         MODEL_ART_PATH_CHARS);
                }
            }
        }
        ModelEffectsRelease(&table);
    }
    return 0;
}
