// Chunk box maps: a subdivision of a chunk's box quadtree (trntables.h).
// A box map records which boxes exist, which triangles of the chunk's
// triangle bintree are in use, a running signature of the splits made (so
// that two maps compare by leaf count and signature instead of bit by bit),
// and the chain of its leaf boxes in the order of the leaf walk. A chunk
// holds two: the one being built and the previous one.
//
// Leaf chains keep four leaves inline and the rest in chain nodes of 16 u16
// values, linked through their `next` fields, in one node buffer that the
// terrain's chunk manager owns; node index 0 means none, and free nodes form
// a list through the same field.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/trntables.h"

constexpr u32 TERRAIN_BOX_BITMAP_BYTES = 172;
constexpr u32 TERRAIN_TRIANGLE_BITMAP_BYTES = 512;
constexpr u32 TERRAIN_BOX_BLOCK_BYTES = TERRAIN_BOX_BITMAP_BYTES + TERRAIN_TRIANGLE_BITMAP_BYTES;
constexpr u32 TERRAIN_CHAIN_VALUES = 16;
constexpr u32 TERRAIN_CHAIN_INLINE = 4;
constexpr u32 TERRAIN_MAX_LEAVES = 1024;

namespace ITerrain {

struct ChainNode {
    u16 next;
    u16 values[TERRAIN_CHAIN_VALUES];
};

struct ChainBuffer {
    CArray<ChainNode> m_chunkBuffer{65536}; // node 0 is never handed out
    u32 freeHead;
};

// A chain of u16 values (leaf boxes, or a chunk's split lists).
struct LeafChain {
    ChainBuffer *m_allocator;
    u16 inlineValues[TERRAIN_CHAIN_INLINE];
    u16 head;
    u16 current;
    u16 count;
    u16 stored;
};

struct BoxMap {
    u32 leafCount;
    LeafChain chain;
    u8 *block;     // the box bitmap m_boxMap, then the triangle bitmap
    u32 signature; // sum over the splits of (box XOR new leaf count) OR (box << 16)
    u8 *triMap;    // block + 172

    const u8 *m_boxMap() const { return block; }
};

} // namespace ITerrain

// A node buffer holding only node 0.
void TerrainChainBufferInit(ITerrain::ChainBuffer *buffer);
// Nodes for `count` values, linked: the last allocated is the head, each
// one's next the node allocated before it. Returns the head (0 for none).
u16 TerrainChainAlloc(ITerrain::ChainBuffer *buffer, u32 count);
// Returns the linked run from node `node` to the free list.
void TerrainChainFree(ITerrain::ChainBuffer *buffer, u16 node);

// The root alone: one leaf, signature 0, an empty chain on `allocator`.
void BoxMapInit(ITerrain::BoxMap *map, ITerrain::ChainBuffer *allocator);
// Frees the block and returns the chain's nodes.
void BoxMapFree(ITerrain::BoxMap *map);
// Back to the root alone, keeping the block; the chain's nodes are returned.
void BoxMapReset(ITerrain::BoxMap *map);
// Every box and every triangle present: 1024 leaves, signature 0xFFFFFFFF.
void BoxMapFill(ITerrain::BoxMap *map);
// Splits existing box `box` (below 341) into its four children.
void BoxMapSplit(ITerrain::BoxMap *map, u32 box);
// Whether box `box` (1 and up) exists.
bool BoxMapExists(const ITerrain::BoxMap *map, u32 box);
// The box itself when it exists, else its nearest existing ancestor (0, the
// root, when none).
u32 BoxMapFindExisting(const ITerrain::BoxMap *map, u32 box);
// Rebuilds the leaf chain: the leaves in the order of the leaf walk.
void BoxMapCollectLeaves(ITerrain::BoxMap *map);
// Leaf `index` (below the chain's count) of the chain.
u32 BoxMapGetLeaf(const ITerrain::BoxMap *map, u32 index);
// Copies the leaf count, the block and the signature of `rhs` and takes over
// its chain.
void BoxMapCopy(ITerrain::BoxMap *map, ITerrain::BoxMap *rhs);
// Takes over the chain of `rhs` (on the same buffer), leaving rhs's empty.
void BoxMapTakeChain(ITerrain::BoxMap *map, ITerrain::BoxMap *rhs);
