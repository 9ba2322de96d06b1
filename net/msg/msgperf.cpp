// Traffic counters of the message layer and the random pool of the network
// client.
#include "base/crypt/cptapi.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/clock.h"
#include "net/msg/msgconn.h"

#include <atomic>
#include <cstring>

namespace {

// --- Traffic counters ---------------------------------------------------------

constexpr u32 PERF_BUCKETS = 8;
// A power of two, since PerfNow clears the low bits with a mask of this value less one.
constexpr u32 PERF_BUCKET_MS = 512;
constexpr u32 PERF_WINDOW_MS = 4096;

// Entering a bucket copies the running total into it, so the difference of two buckets' totals is
// the traffic between them.
struct PerfBucket {
    std::atomic<u32> time{0}; // millisecond clock, a multiple of 512
    std::atomic<u32> total{0}; // cumulative bytes
};

struct PerfTable {
    std::atomic<u32> index{0};
    PerfBucket buckets[PERF_BUCKETS];
};

PerfTable s_tables[2];

// Created on first use and not deleted, so the lock outlives static destruction at exit.
CCritSect &PerfLock() {
    static CCritSect *s_lock = new CCritSect;
    return *s_lock;
}

// Rounds the clock down to the start of its 512 ms slot: 1300 becomes 1024.
u32 PerfNow() {
    return TimeGetMs() & ~(PERF_BUCKET_MS - 1);
}

// --- Random pool ------------------------------------------------------------------

u32 s_pool[5];

// The pool is drawn from the client thread and, for each new connection's
// seed, from the socket thread.
CCritSect &PoolLock() {
    static CCritSect *s_lock = new CCritSect;
    return *s_lock;
}

// `bits` must be 1 to 31: at 0 or 32 one of the shifts would be by the full width, which is
// undefined.
u32 Rol(u32 value, u32 bits) {
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

void MsgPerfAdd(u32 counter, u32 bytes) {
    ASSERT(counter < 2);
    PerfTable &table = s_tables[counter];
    u32 t = PerfNow();
    u32 index = table.index.load();
    if (table.buckets[index].time.load() != t) {
        PerfLock().Enter();
        // Another thread may have moved the table on while this one waited, so index and time are
        // read again under the lock.
        index = table.index.load();
        if (table.buckets[index].time.load() != t) {
            u32 next = (index + 1) % PERF_BUCKETS;
            table.buckets[next].total.store(table.buckets[index].total.load());
            table.buckets[next].time.store(t);
            // Published last, so that a reader of the new index finds the bucket's total and time
            // already filled in.
            table.index.store(next);
            index = next;
        }
        PerfLock().Leave();
    }
    table.buckets[index].total.fetch_add(bytes);
}

u32 MsgPerfGetRate(u32 counter) {
    if (!(counter < 2))
        AssertFail("counter < arrsize(s_tables)", __FILE__, __LINE__);
    PerfTable &table = s_tables[counter];
    u32 t = PerfNow();
    u32 rate = 0;
    PerfLock().Enter();
    u32 index = table.index.load();
    u32 current = table.buckets[index].total.load();
    // The slot after the current one is the oldest of the ring, so the first bucket within the
    // window gives the longest span to average over.
    for (u32 k = 1; k < PERF_BUCKETS; ++k) {
        const PerfBucket &bucket = table.buckets[(index + k) % PERF_BUCKETS];
        u32 age = t - bucket.time.load();
        if (age > PERF_WINDOW_MS)
            continue;
        if (!age)
            break;
        // Widened to 64 bits because the product overflows 32 bits from about 4.3 MB. With 70000
        // bytes over 3584 ms the rate is 19531 bytes per second.
        rate = (u32)((u64)(current - bucket.total.load()) * 1000 / age);
        break;
    }
    PerfLock().Leave();
    return rate;
}

// The buffer is input as well as output: its old bytes stir the pool, then the digest is XORed
// over them. `count` must not be 0, as it is a divisor below.
void NetRandomBytes(u32 count, void *buffer) {
    ASSERT(count);
    ASSERT(buffer);
    u8 *out = (u8 *)buffer;
    u8 *pool = (u8 *)s_pool;
    PoolLock().Enter();
    // At least 20 steps, so that every pool byte and every buffer byte is visited. For a count of
    // 4 each output byte takes in five digest bytes.
    u32 steps = count > 20 ? count : 20;
    for (u32 k = 0; k < steps; ++k)
        pool[k % 20] ^= out[k % count];

    s_pool[0] ^= TimeGetMs();
    s_pool[1] ^= Rol(s_pool[0], 1);
    s_pool[2] ^= (u32)TimeGetRealTime();
    s_pool[3] ^= Rol(s_pool[0], 1);
    // Changing word 0 between the two rounds matters: XORing the same rotated word into words 1
    // and 3 twice would cancel out.
    s_pool[0] ^= ExeCounterGet(5);
    s_pool[1] ^= Rol(s_pool[0], 1);
    s_pool[2] ^= ExeCounterGet(4);
    s_pool[3] ^= Rol(s_pool[0], 1);
    // Clocks and counters are guessable; the operating system's generator
    // makes the pool unpredictable.
    u32 secure[5] = {};
    if (CryptRandomBytes(secure, sizeof(secure)))
        for (u32 i = 0; i < 5; ++i)
            s_pool[i] ^= secure[i];
    memset(secure, 0, sizeof(secure));

    u8 digest[20];
    CryptHashBuffer(CRYPT_ALG_SHA1, digest, sizeof(s_pool), s_pool);
    for (u32 k = 0; k < steps; ++k)
        out[k % count] ^= digest[k % 20];
    u32 words[5];
    memcpy(words, digest, sizeof(words));
    // Feeding the digest back moves the pool on, so the next draw starts from another state.
    for (u32 i = 0; i < 5; ++i)
        s_pool[i] ^= words[i];
    PoolLock().Leave();
}

void NetRandomBytes4(void *buffer) {
    NetRandomBytes(4, buffer);
}
