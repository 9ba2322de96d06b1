#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/gr/grint.h"

namespace {

class GrThreadObject : public IGrIdObject {
public:
    GrThreadObject() : IGrIdObject(DDI_ID_PROGRAM_VERTEX) {}
};

// Objects are made, looked up and destroyed on several threads at once; every
// lookup finds its own object and no id is handed out twice.
TEST(GrIdThreads, TablesServeManyThreads) {
    constexpr u32 THREADS = 4;
    constexpr u32 ROUNDS = 2000;
    std::atomic<u32> mismatches{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            GrThreadObject *held[8] = {};
            for (u32 round = 0; round < ROUNDS; ++round) {
                GrThreadObject *&slot = held[round % 8];
                if (slot) {
                    if (IGrIdGet(DDI_ID_PROGRAM_VERTEX, (u32)slot->m_id) != slot)
                        mismatches++;
                    IGrRefAdd(slot);
                    IGrRefRelease(slot);
                }
                slot = new GrThreadObject;
            }
            for (GrThreadObject *object : held) {
                if (IGrIdGet(DDI_ID_PROGRAM_VERTEX, (u32)object->m_id) != object)
                    mismatches++;
                delete object;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0u);
}

} // namespace
