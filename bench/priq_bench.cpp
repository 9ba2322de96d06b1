// CPriQ against std::priority_queue: filling a queue and popping it empty.
#include <benchmark/benchmark.h>

#include <queue>
#include <random>
#include <vector>

#include "base/rtl/priq.h"

namespace {

// Fills a queue with pseudo-random priorities and pops it empty, once with CPriQ, which works
// through the link inside each Item, and once with std::priority_queue over pointers to the same
// kind of Item. Both read their keys from that link and start each iteration with a new queue.
struct Item {
    CPriQLink m_priority;
};

std::vector<i32> Priorities(u32 count) {
    // The fixed seed gives both benchmarks the same keys for a given count.
    std::mt19937 rng(1);
    std::vector<i32> priorities(count);
    for (i32 &p : priorities)
        p = (i32)rng();
    return priorities;
}

void BM_CPriQInsertPop(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::vector<i32> priorities = Priorities(count);
    std::vector<Item> items(count);
    for (auto _ : state) {
        CPriQDecl<Item, &Item::m_priority> q;
        for (u32 i = 0; i < count; ++i) {
            items[i].m_priority.m_priority = priorities[i];
            q.PriQInsert(&items[i]);
        }
        while (Item *root = q.PriQPop())
            benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

struct Later {
    bool operator()(const Item *a, const Item *b) const {
        // std::priority_queue keeps its greatest element on top, so the arguments are swapped: a
        // ranks lower when b goes Before it, which leaves the item that goes first at the top.
        return CPriQLink::Before(b->m_priority, a->m_priority);
    }
};

void BM_StdPriorityQueueInsertPop(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::vector<i32> priorities = Priorities(count);
    std::vector<Item> items(count);
    for (auto _ : state) {
        std::priority_queue<Item *, std::vector<Item *>, Later> q;
        for (u32 i = 0; i < count; ++i) {
            items[i].m_priority.m_priority = priorities[i];
            q.push(&items[i]);
        }
        while (!q.empty()) {
            benchmark::DoNotOptimize(q.top());
            q.pop();
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_CPriQInsertPop)->Arg(1000)->Arg(50000);
BENCHMARK(BM_StdPriorityQueueInsertPop)->Arg(1000)->Arg(50000);

} // namespace
