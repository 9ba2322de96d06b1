// The environment as a kind of the map's chunk table (see envchunk.h).
#include "engine/map/environment/envchunk.h"

#include "engine/map/environment/env.h"

// Forwards the chunk table's create, load and destroy calls to the environment's own functions,
// keeping the result in the map's environment field and dropping the parameters those functions do
// not take.
void EnvChunkCreate(const MathVec2 &dims, u32 mapType, u32 stage, MsProgress *progress, MapData *map) {
    (void)dims, (void)mapType, (void)stage, (void)progress;
    map->environment = EnvCreate(map->params.rect);
}

void EnvChunkDestroy(u32 stage, MapData *map) {
    (void)stage;
    EnvDestroy((CEnvironment *)map->environment);
    map->environment = nullptr;
}

u32 EnvChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                 const char16_t *names, MsProgress *progress, MapData *map) {
    (void)stage, (void)fileName, (void)mapType, (void)flag, (void)progress;
    map->environment = EnvLoad(map->params.rect, bytes, data, names, map->terrain, (MapWater *)map->water);
    // A null environment turns into 0 here, which is how the caller learns of the refusal.
    return map->environment != nullptr;
}
