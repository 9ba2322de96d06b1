// Random numbers: the per-context multiply-with-carry generator and the
// standalone minimal-standard generator.
#include "base/rtl/random.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"
#include "base/rtl/prop.h"

// The default context's generator, so that code without a context can still
// draw numbers. Constant-initialised: valid before any initialiser runs.
static RandomGenerator s_defaultGenerator = {RANDOM_DEFAULT_SEED1, RANDOM_DEFAULT_SEED2, RANDOM_DEFAULT_SEED1,
                                             RANDOM_DEFAULT_SEED2};

static void *RandomCreateGenerator() {
    RandomGenerator *generator = (RandomGenerator *)MEM_ALLOC(sizeof(RandomGenerator), 0);
    *generator = {RANDOM_DEFAULT_SEED1, RANDOM_DEFAULT_SEED2, RANDOM_DEFAULT_SEED1, RANDOM_DEFAULT_SEED2};
    return generator;
}

static void RandomDestroyGenerator(void *record) {
    if (record != &s_defaultGenerator)
        MEM_FREE(record);
}

namespace {

class CRandomRegister {
public:
    CRandomRegister() {
        PropRegisterCreate(PROP_SLOT_RANDOM, RandomCreateGenerator);
        PropRegisterDestroy(PROP_SLOT_RANDOM, RandomDestroyGenerator);
        // Runs on the main thread before it has a context: fills the default context.
        PropContextSetSlot(PROP_SLOT_RANDOM, &s_defaultGenerator);
    }
};

} // namespace

static CRandomRegister s_randomRegister VX_INIT_PRIORITY(VX_INIT_RTL);

static RandomGenerator *RandomGetContextGenerator() {
    RandomGenerator *context = (RandomGenerator *)PropContextGetSlot(PROP_SLOT_RANDOM);
    ASSERT(context);
    return context;
}

void RandomSeed(u32 seed1, u32 seed2) {
    RandomGenerator *context = RandomGetContextGenerator();
    context->seed1 = seed1 ? seed1 : RANDOM_DEFAULT_SEED1;
    context->seed2 = seed2 ? seed2 : RANDOM_DEFAULT_SEED2;
    context->w = context->seed1;
    context->z = context->seed2;
}

u32 RandomGet() {
    RandomGenerator *context = RandomGetContextGenerator();
    // Two 16-bit multiply-with-carry generators; neither may stick at 0.
    context->z = 36969 * (context->z & 0xFFFF) + (context->z >> 16);
    if (!context->z)
        context->z = RANDOM_DEFAULT_SEED2;
    context->w = 18000 * (context->w & 0xFFFF) + (context->w >> 16);
    if (!context->w)
        context->w = RANDOM_DEFAULT_SEED1;
    return (context->z << 16) + context->w;
}

u32 RandomGetRange(u32 min, u32 max) {
    ASSERT(max > min);
    return min + RandomGet() % (max - min);
}

float RandomGetFloat() {
    // (2^24 - 1) x 2^-56: the largest step value, 2^32 once rounded to a
    // float, maps to 1 - 2^-24, so the result stays below 1.
    const float scale = (float)(16777215.0 / 72057594037927936.0);
    return (float)RandomGet() * scale;
}

float RandomGetFloatRange(float a, float b) {
    return a + RandomGetFloat() * (b - a);
}

void RandomLcgSeed(RandomLcg *lcg, u32 seed) {
    if (!seed)
        seed = RANDOM_LCG_DEFAULT_SEED;
    lcg->seed = seed;
    lcg->state = seed;
}

u32 RandomLcgNext(RandomLcg *lcg) {
    // Schrage's decomposition of 48271 x state mod (2^31 - 1) in 32 bits; a
    // negative intermediate is corrected by 2^31 (one more than the modulus),
    // which the stored sequences depend on.
    u32 state = lcg->state;
    u32 t = 48271u * state - (state / 44488u) * 0x7FFFFFFFu;
    if (t > 0x7FFFFFFFu)
        t += 0x80000000u;
    if (!t)
        t = RANDOM_LCG_DEFAULT_SEED;
    lcg->state = t;
    return t;
}

float RandomLcgNextFloat(RandomLcg *lcg) {
    return (float)RandomLcgNext(lcg) * (1.0f / 2147483648.0f);
}

u32 RandomLcgRange(RandomLcg *lcg, u32 min, u32 max) {
    ASSERT(max - min < 0xFFFFFFFFu);
    return min + RandomLcgNext(lcg) % (max - min + 1);
}
