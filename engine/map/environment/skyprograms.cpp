// The sky's programs and material files.
#include "engine/map/environment/skyprograms.h"

#include "engine/map/environment/sky.h"

const char *const ENV_SKY_CONSTANT_NAMES[ENV_SKY_PROGRAM_CONSTANTS] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "skyCloudScroll1",
    "skyHazeScale",      "skyCloudScroll2",   "grFogColor",        "skyBlendWeights0",
};

void EnvSkyCreatePrograms(HGrMaterialProgram *pixelPrograms, HGrMaterialProgram *vertexPrograms) {
    for (u32 i = 0; i < ENV_SKY_PIXEL_PROGRAMS; ++i)
        pixelPrograms[i] = nullptr;
    for (u32 i = 0; i < ENV_SKY_VERTEX_PROGRAMS; ++i)
        vertexPrograms[i] = nullptr;
}

const void *EnvSkyGetMaterialFile(u32 slot, u32 *bytes) {
    *bytes = 0;
    return nullptr;
}
