// The stored form of the path data, map chunk kind 8, in two stages. All
// numbers little-endian, floats IEEE single.
//
// Stripped (as delivered): a 9-byte header {u32 signature, u8 version, u32
// sequence}, then bare-tagged sub-chunks: tag 7 start points {u16 n, n x
// {f32 x, f32 y}}, tag 14 {u32 checksum of the producer's build, u8 unused},
// tag 255.
//
// Bloated (written by the conversion, loaded): a 12-byte header {u32
// signature, u32 version, u32 sequence}, then sub-chunks {u8 tag, u32 size,
// data}: tag 7 start points; tag 8 {u32 plane count, then per plane tags 0,
// 11, 1, 2, 3, 4, 5, 6, 10, 9}; tag 12 {u16 m, m x u16 prop index of the
// plane}; tag 13 the obstacle grid {u16 columns, u16 rows, u16 circles,
// per cell {u8 count, u16 first circle}, per circle {f32 x, y, radius}};
// tag 14 {u32 stored checksum, u8 out-of-sync mark}; tag 255.
//
// Per plane: tag 0 eight u32 counts (points, vertices, trapezoids, X nodes,
// Y nodes, sink nodes, portals, trapezoid list entries); tag 11 the points,
// 8 bytes each, its size field declaring 16 a point; tag 1 vertices {f32 x,
// y}; tag 2 trapezoids of 44 bytes {u32 above[2], below[2] (plane indices,
// 0xFFFFFFFF none), u16 portalLeft, portalRight (0xFFFF none), f32 top y,
// bottom y, topLeftX, topRightX, bottomLeftX, bottomRightX}; tag 3 u8 kind
// of the root node (the first node of that kind); tag 4 X nodes {u32 first
// vertex, second vertex, child right, child left}; tag 5 Y nodes {u32
// vertex, child above, child below}; tag 6 sink nodes {u32 trapezoid}; tag
// 10 trapezoid list {u32 trapezoid}; tag 9 portals, 9 bytes packed {u16
// trapezoid count, u16 first list entry, u16 pairMap, u16 portalId, u8
// sides}. A node reference is 0xFFFFFFFF (none), 0x80000000 + i (sink i),
// 0x40000000 + i (Y node i) or i (X node i).
//
// The checksum is the CRC-32 of tag 8's data bytes exclusive-or that of tag
// 13's.
#pragma once

#include "base/rtl/types.h"

constexpr u32 PATH_DATA_SIGNATURE = 0xEEFE704C;
constexpr u32 PATH_DATA_VERSION = 12;
constexpr u32 PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF;
constexpr u32 PATH_STRIP_HEADER_BYTES = 9;
constexpr u32 PATH_BLOAT_HEADER_BYTES = 12;

enum : u32 {
    PATH_TAG_COUNTS = 0,
    PATH_TAG_VERTICES = 1,
    PATH_TAG_TRAPEZOIDS = 2,
    PATH_TAG_ROOT = 3,
    PATH_TAG_X_NODES = 4,
    PATH_TAG_Y_NODES = 5,
    PATH_TAG_SINK_NODES = 6,
    PATH_TAG_START_POINTS = 7,
    PATH_TAG_MAPS = 8,
    PATH_TAG_PORTALS = 9,
    PATH_TAG_TRAPEZOID_LISTS = 10,
    PATH_TAG_POINTS = 11,
    PATH_TAG_PROPS = 12,
    PATH_TAG_OBSTACLES = 13,
    PATH_TAG_CHECKSUM = 14,
    PATH_TAG_END = 255,
};

// Stored record sizes.
constexpr u32 PATH_COUNTS_BYTES = 32;
constexpr u32 PATH_POINT_BYTES = 8;
constexpr u32 PATH_POINT_SIZE_FIELD = 16; // what tag 11's size field counts a point as
constexpr u32 PATH_VERTEX_BYTES = 8;
constexpr u32 PATH_TRAPEZOID_BYTES = 44;
constexpr u32 PATH_X_NODE_BYTES = 16;
constexpr u32 PATH_Y_NODE_BYTES = 12;
constexpr u32 PATH_SINK_NODE_BYTES = 4;
constexpr u32 PATH_LIST_BYTES = 4;
constexpr u32 PATH_PORTAL_BYTES = 9;
constexpr u32 PATH_CELL_BYTES = 3;
constexpr u32 PATH_CIRCLE_BYTES = 12;
constexpr u32 PATH_CHECKSUM_BYTES = 5;
