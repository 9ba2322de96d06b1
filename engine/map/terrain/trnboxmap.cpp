// Chunk box maps and their leaf chains (see trnboxmap.h).
#include "engine/map/terrain/trnboxmap.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/services/space.h"

using namespace ITerrain;

namespace {

// The walk's stack: a box is replaced by its four children, each pushed.
constexpr u32 LEAF_STACK_BYTES = TERRAIN_BOXES * 4;
// Leaves are stored as u16 box numbers, two bytes each.
constexpr u32 LEAF_LIST_BYTES = TERRAIN_MAX_LEAVES * 2;

void CheckIndex(const ChainBuffer *buffer, u32 index) {
    if (!(index < buffer->m_chunkBuffer.Count()))
        AssertFail("index < m_chunkBuffer.Count()", __FILE__, __LINE__);
}

// Gives the chain's nodes back to its buffer and empties it, but keeps m_allocator, so the same
// chain can be filled again.
void ChainClear(LeafChain *chain) {
    if (chain->head) {
        ASSERT(chain->m_allocator);
        TerrainChainFree(chain->m_allocator, chain->head);
    }
    chain->head = 0;
    chain->current = 0;
    chain->count = 0;
    chain->stored = 0;
}

} // namespace

// Node 0 takes up a slot from the start, so the first node handed out is 1 and index 0 is free to
// mean none.
void TerrainChainBufferInit(ChainBuffer *buffer) {
    ArraySetCount(buffer->m_chunkBuffer, 1);
    memset(buffer->m_chunkBuffer.m_data, 0, sizeof(ChainNode));
    buffer->freeHead = 0;
}

// For 20 values on a fresh buffer the loop takes node 1 (20 - 16 = 4 left), then node 2 (0 left),
// and returns 2, whose next is 1. The nodes' values are not cleared.
u16 TerrainChainAlloc(ChainBuffer *buffer, u32 count) {
    u16 previous = 0;
    while (count > 0) {
        u32 index;
        if (buffer->freeHead) {
            index = buffer->freeHead;
            CheckIndex(buffer, index);
            // Must be read before the node's next is overwritten below, or the rest of the free
            // list is lost.
            buffer->freeHead = buffer->m_chunkBuffer[index].next;
        } else {
            // Keeps the highest index at 65534, so that it fits the u16 links.
            if (!(buffer->m_chunkBuffer.Count() < (1 << 16) - 1))
                AssertFail("m_chunkBuffer.Count() < (1 << 16) - 1", __FILE__, __LINE__);
            index = buffer->m_chunkBuffer.Count();
            ArrayPush(buffer->m_chunkBuffer);
        }
        buffer->m_chunkBuffer[index].next = previous;
        previous = (u16)index;
        // Taking the smaller amount stops the unsigned count from wrapping below zero on the last
        // node.
        count -= count < TERRAIN_CHAIN_VALUES ? count : TERRAIN_CHAIN_VALUES;
    }
    return previous;
}

// Each node is pushed on the front of the free list, so its own link is saved first. Node 0 does
// nothing.
void TerrainChainFree(ChainBuffer *buffer, u16 node) {
    while (node) {
        CheckIndex(buffer, node);
        const u16 next = buffer->m_chunkBuffer[node].next;
        buffer->m_chunkBuffer[node].next = (u16)buffer->freeHead;
        buffer->freeHead = node;
        node = next;
    }
}

void BoxMapInit(BoxMap *map, ChainBuffer *allocator) {
    memset(&map->chain, 0, sizeof(map->chain));
    map->chain.m_allocator = allocator;
    map->block = (u8 *)MEM_ALLOC(TERRAIN_BOX_BLOCK_BYTES, 2);
    map->triMap = map->block + TERRAIN_BOX_BITMAP_BYTES;
    map->leafCount = 1;
    map->signature = 0;
    map->block[0] = 0xFF;
}

// The head and the block pointer are cleared, so a second call finds nothing to free.
void BoxMapFree(BoxMap *map) {
    ChainClear(&map->chain);
    if (map->block)
        MEM_FREE(map->block);
    map->block = nullptr;
    map->triMap = nullptr;
}

// Only the box bitmap is cleared; the triangle bits stay as they are.
void BoxMapReset(BoxMap *map) {
    ChainClear(&map->chain);
    memset(map->block, 0, TERRAIN_BOX_BITMAP_BYTES);
    map->block[0] = 0xFF;
    map->leafCount = 1;
    map->signature = 0;
}

// The leaf chain is left alone, so it matches the full map only after BoxMapCollectLeaves.
void BoxMapFill(BoxMap *map) {
    memset(map->block, 0xFF, TERRAIN_BOX_BLOCK_BYTES);
    map->leafCount = TERRAIN_MAX_LEAVES;
    map->signature = 0xFFFFFFFF;
}

// Bits start at byte 1 with box 1: box 10 is bit 1 of byte 2. The root has no bit here.
bool BoxMapExists(const BoxMap *map, u32 box) {
    ASSERT(box && box < TERRAIN_BOXES);
    return (map->block[1 + (box - 1) / 8] >> ((box - 1) % 8)) & 1;
}

// The box must still be a leaf, since the count is raised without testing for existing children.
void BoxMapSplit(BoxMap *map, u32 box) {
    if (box && !BoxMapExists(map, box))
        AssertFail("m_boxMap[offset] & mask", __FILE__, __LINE__);
    if (!(box < TERRAIN_SPLIT_BOXES))
        AssertFail("index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3", __FILE__, __LINE__);
    // The children 4k + 1 .. 4k + 4 are bits 4k .. 4k + 3.
    for (u32 bit = 4 * box; bit < 4 * box + 4; ++bit)
        map->block[1 + bit / 8] |= (u8)(1u << (bit % 8));
    // One leaf goes and four come.
    map->leafCount += 3;
    // Uses the raised count, so the order of splits matters. Splitting 0, 1, 2 gives 0x30012,
    // while 0, 2, 1 gives 0x30014.
    map->signature += (box ^ map->leafCount) | (box << 16);
}

u32 BoxMapFindExisting(const BoxMap *map, u32 box) {
    for (;;) {
        if (!box)
            return 0;
        if (BoxMapExists(map, box))
            return box;
        // Steps to the parent, as in 22, 5, 1, 0.
        box = (box - 1) >> 2;
    }
}

void BoxMapCollectLeaves(BoxMap *map) {
    u32 *stack = (u32 *)SpaceAlloc(LEAF_STACK_BYTES, false);
    u16 *leaves = (u16 *)SpaceAlloc(LEAF_LIST_BYTES, false);
    u32 depth = 0, count = 0;
    stack[depth++] = 0;
    while (depth) {
        const u32 box = stack[--depth];
        // A split sets all four child bits together, so testing the first is enough. The range
        // test comes first to keep the child's number inside the bitmap.
        if (box < TERRAIN_SPLIT_BOXES && BoxMapExists(map, 4 * box + 1)) {
            // Pushed last first, so that the walk takes them in order.
            const u32 *order = TerrainBoxChildOrder(box);
            for (u32 i = 4; i-- > 0;)
                stack[depth++] = order[i];
            continue;
        }
        ASSERT(count < TERRAIN_MAX_LEAVES);
        leaves[count++] = (u16)box;
    }
    LeafChain &chain = map->chain;
    ASSERT(chain.m_allocator);
    // Clearing first lets the allocation below reuse the old nodes.
    ChainClear(&chain);
    if (count > TERRAIN_CHAIN_INLINE)
        chain.head = TerrainChainAlloc(chain.m_allocator, count - TERRAIN_CHAIN_INLINE);
    const u32 inlineCount = count < TERRAIN_CHAIN_INLINE ? count : TERRAIN_CHAIN_INLINE;
    memcpy(chain.inlineValues, leaves, inlineCount * 2);
    u32 next = inlineCount;
    // Fills nodes from the head along next, the order BoxMapGetLeaf reads them in; only the last
    // can be partly filled.
    for (u16 node = chain.head; node && next < count;) {
        ChainNode &n = chain.m_allocator->m_chunkBuffer[node];
        const u32 take = count - next < TERRAIN_CHAIN_VALUES ? count - next : TERRAIN_CHAIN_VALUES;
        memcpy(n.values, leaves + next, take * 2);
        next += take;
        node = n.next;
    }
    chain.count = (u16)count;
    chain.stored = (u16)next;
    chain.current = chain.head;
    SpaceFree(leaves);
    SpaceFree(stack);
}

// Walks the chain from its head, so the cost grows with the index. Leaf 25 becomes 21 past the
// inline four, then value 5 of the second node.
u32 BoxMapGetLeaf(const BoxMap *map, u32 index) {
    const LeafChain &chain = map->chain;
    ASSERT(index < chain.count);
    if (index < TERRAIN_CHAIN_INLINE)
        return chain.inlineValues[index];
    index -= TERRAIN_CHAIN_INLINE;
    u16 node = chain.head;
    for (; index >= TERRAIN_CHAIN_VALUES; index -= TERRAIN_CHAIN_VALUES) {
        CheckIndex(chain.m_allocator, node);
        node = chain.m_allocator->m_chunkBuffer[node].next;
    }
    CheckIndex(chain.m_allocator, node);
    return chain.m_allocator->m_chunkBuffer[node].values[index];
}

void BoxMapTakeChain(BoxMap *map, BoxMap *rhs) {
    if (!(rhs != map))
        AssertFail("rhs != this", __FILE__, __LINE__);
    ChainClear(&map->chain);
    // The head is only an index, so it means the same nodes only in the same buffer.
    if (!(rhs->chain.m_allocator == map->chain.m_allocator))
        AssertFail("rhs->m_allocator == m_allocator", __FILE__, __LINE__);
    map->chain.head = rhs->chain.head;
    map->chain.count = rhs->chain.count;
    map->chain.current = rhs->chain.current;
    map->chain.stored = rhs->chain.stored;
    memcpy(map->chain.inlineValues, rhs->chain.inlineValues, sizeof(map->chain.inlineValues));
    // Ownership has moved; a head left here would let both maps free the same nodes.
    rhs->chain.head = 0;
    rhs->chain.count = 0;
    rhs->chain.current = 0;
    rhs->chain.stored = 0;
}

// Afterwards rhs keeps its bitmaps, leaf count and signature but has no leaf chain until its
// leaves are collected again.
void BoxMapCopy(BoxMap *map, BoxMap *rhs) {
    if (!(rhs != map))
        AssertFail("rhs != this", __FILE__, __LINE__);
    map->leafCount = rhs->leafCount;
    // Copies the contents, not the pointers, so each map keeps its own block and triMap.
    memcpy(map->block, rhs->block, TERRAIN_BOX_BLOCK_BYTES);
    map->signature = rhs->signature;
    BoxMapTakeChain(map, rhs);
}
