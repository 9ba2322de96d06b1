// Model files: the chunk ids, stream numbers, header layouts and section
// flags of the loadable ("bloated") form of a model file, shared by the
// loader, the collision readers and the tools that write model files.
//
// A model file is a chunk container of type 2 (5 with interface images).
// In the data archive stream 0 holds the downloaded compressed file,
// stream 2 the loadable container (geometry, skeleton and name lists) and
// stream 11 the collision container. All values are little-endian.
#pragma once

#include "base/rtl/types.h"

constexpr u32 MDL_FILE_TYPE = 2;
constexpr u32 MDL_FILE_TYPE_UI = 5;

constexpr u8 MDL_STREAM_COMPRESSED = 0;
constexpr u8 MDL_STREAM_LOADABLE = 2;
constexpr u8 MDL_STREAM_COLLISION = 11;

// The version word that starts the loadable geometry and skeleton chunks.
constexpr u32 MDL_VERSION = 38;

// Chunks of the loadable and collision containers.
enum : u32 {
    MDL_CHUNK_GEOMETRY = 4000,
    MDL_CHUNK_SKELETON = 4001,
    MDL_CHUNK_COLLISION_SHAPES = 4004,
    MDL_CHUNK_TEXTURE_NAMES = 4005,
    MDL_CHUNK_FILE_NAMES = 4006,
    MDL_CHUNK_CYLINDERS = 4007,
    MDL_CHUNK_LINEAGE = 4008,
    MDL_CHUNK_CARRIED = 4009,
    MDL_CHUNK_COLLISION_PLANES = 4011,
    MDL_CHUNK_CLASS_FLAGS = 4012,
    MDL_CHUNK_BINARY_MATERIAL_NAMES = 4013,
    MDL_CHUNK_ATTACHMENT_NAMES = 4014,
};

// Geometry chunk: an 84-byte header, then its sections.
constexpr u32 MDL_GEOM_HEADER_BYTES = 84;
enum : u32 {
    MDL_GEOM_OFS_VERSION = 0,
    MDL_GEOM_OFS_SECTIONS = 8,
    MDL_GEOM_OFS_WORD12 = 12,
    MDL_GEOM_OFS_WORD16 = 16,
    MDL_GEOM_OFS_MATERIALS = 24,        // u8 A
    MDL_GEOM_OFS_BINARY_MATERIALS = 25, // u8 B
    MDL_GEOM_OFS_BINARY_CONSTANTS = 26, // u16 C
    MDL_GEOM_OFS_TEXTURES = 28,         // u8 D
    MDL_GEOM_OFS_BINARY_TEXTURES = 29,  // u8 E
    MDL_GEOM_OFS_BINARY_TRANSFORMS = 30, // u16 F
    MDL_GEOM_OFS_TEXTURE_VARIANT = 32,  // u32 G
    MDL_GEOM_OFS_CLASS_FLAGS = 36,
    MDL_GEOM_OFS_LOD1_ERROR = 40,
    MDL_GEOM_OFS_LOD2_ERROR = 44,
    MDL_GEOM_OFS_LIGHTS = 48,           // u8
    MDL_GEOM_OFS_STREAKS = 49,          // u8
    MDL_GEOM_OFS_STREAK_EMITTERS = 50,  // u8
    MDL_GEOM_OFS_CLOUD_BYTES = 52,
    MDL_GEOM_OFS_CLOUDS = 56,
    MDL_GEOM_OFS_EMITTERS = 60,
    MDL_GEOM_OFS_OBSTACLES = 64,
    MDL_GEOM_OFS_SUBMODELS = 68,
    MDL_GEOM_OFS_VIS_GROUPS = 72,
    MDL_GEOM_OFS_COLLISION_GEOSETS = 76, // u16
    MDL_GEOM_OFS_SECTION9 = 78,          // u16
    MDL_GEOM_OFS_LIGHT_ANIMS = 80,       // u16
    MDL_GEOM_OFS_LIGHTNINGS = 82,        // u16
};

// Section flags of the geometry header.
enum : u32 {
    MDL_GEOM_SECTION_SKINNED = 0x1,
    MDL_GEOM_SECTION_LIGHTS = 0x2,
    MDL_GEOM_SECTION_CLOUDS = 0x4,
    MDL_GEOM_SECTION_SUBMODELS = 0x8,
    MDL_GEOM_SECTION_COLLISION = 0x10,
    MDL_GEOM_SECTION_CLOTHS = 0x20,
    MDL_GEOM_SECTION_LIGHT_ANIMS = 0x40,
    MDL_GEOM_SECTION_LIGHTNINGS = 0x80,
    MDL_GEOM_SECTION_VIS_GROUPS = 0x100,
    MDL_GEOM_SECTION_STREAKS = 0x200,
    MDL_GEOM_SECTION_9 = 0x400,
};

// Geometry records.
constexpr u32 MDL_LIGHT_BYTES = 28;
constexpr u32 MDL_LIGHT_ANIM_HEADER_BYTES = 24;
constexpr u32 MDL_MATERIAL_ENTRY_BYTES = 8;
constexpr u32 MDL_BINARY_MATERIAL_ENTRY_BYTES = 9;
constexpr u32 MDL_CLOTH_HEADER_BYTES = 46;
constexpr u32 MDL_LIGHTNING_BYTES = 48;
constexpr u32 MDL_LIGHTNING_SOURCE_BYTES = 24;
constexpr u32 MDL_LIGHTNING_TARGET_BYTES = 16;
constexpr u32 MDL_SUBMODEL_HEADER_BYTES = 36;
constexpr u32 MDL_STREAK_BYTES = 16;
constexpr u32 MDL_STREAK_EMITTER_BYTES = 84;
constexpr u32 MDL_CLOUD_BYTES = 88;
constexpr u32 MDL_EMITTER_BYTES = 80;
constexpr u32 MDL_OBSTACLE_BYTES = 16;

// Limits of the geometry header.
constexpr u32 MDL_MAX_MATERIALS = 254;
constexpr u32 MDL_MAX_TEXTURES = 127;
constexpr u32 MDL_MAX_TEXTURE_VARIANT = 7;
constexpr u32 MDL_MAX_SUBMODELS = 254;

// Skeleton chunk: an 88-byte header, then its sections.
constexpr u32 MDL_SKEL_HEADER_BYTES = 88;
enum : u32 {
    MDL_SKEL_OFS_VERSION = 0,
    MDL_SKEL_OFS_FLAGS = 8,
    MDL_SKEL_OFS_WORD12 = 12,
    MDL_SKEL_OFS_WORD16 = 16,
    MDL_SKEL_OFS_CYLINDERS = 20,
    MDL_SKEL_OFS_SEQUENCES = 24,
    MDL_SKEL_OFS_CLASS_FLAGS = 28,
    MDL_SKEL_OFS_IMPOSTOR_DISTANCE = 32,
    MDL_SKEL_OFS_ATTACH_POINT = 36,
    MDL_SKEL_OFS_SCALE = 40,
    MDL_SKEL_OFS_ANIMATIONS = 44,
    MDL_SKEL_OFS_ANIM_WORD = 48,
    MDL_SKEL_OFS_ACTION_POINTS = 52,
    MDL_SKEL_OFS_VIS_TRACKS = 56,
    MDL_SKEL_OFS_EVENTS = 60,            // u16
    MDL_SKEL_OFS_MODEL_EVENTS = 62,      // u16
    MDL_SKEL_OFS_SOUND_KEYS = 64,
    MDL_SKEL_OFS_FILE_REFS = 68,
    MDL_SKEL_OFS_TEX_ANIMS = 72,
    MDL_SKEL_OFS_TEX_ANIM_WORD = 76,
    MDL_SKEL_OFS_COLOR_TRACKS = 80,      // u16
    MDL_SKEL_OFS_DEFORMER_LISTS = 82,    // u16
    MDL_SKEL_OFS_SCALE_ANIMS = 84,       // u8
    MDL_SKEL_OFS_SCALAR_TRACKS = 85,     // u8
    MDL_SKEL_OFS_BYTE_TRACKS = 86,       // u8
    MDL_SKEL_OFS_VECTOR_TRACKS = 87,     // u8
};

// Skeleton records.
constexpr u32 MDL_CYLINDER_BYTES = 16;
constexpr u32 MDL_ACTION_POINT_BYTES = 24;
constexpr u32 MDL_BONE_HEADER_BYTES = 16;
constexpr u32 MDL_SEQUENCE_BYTES = 23;
constexpr u32 MDL_SOUND_KEY_BYTES = 18;
constexpr u32 MDL_FILE_REF_BYTES = 12;
constexpr u32 MDL_TEX_ANIM_HEADER_BYTES = 20;

// Skeleton header flag byte.
enum : u32 {
    MDL_SKEL_FILE_COMPOSITED = 0x1,
    MDL_SKEL_FILE_IMPOSTORS = 0x6,
};

// Collision containers: the tags of their chunks.
constexpr u32 MDL_COLLISION_SHAPES_TAG = 2;
constexpr u32 MDL_COLLISION_TAG = 1;
constexpr u32 MDL_COLLISION_SHAPE_BYTES = 16;
constexpr u32 MDL_COLLISION_PLANE_KINDS = 5;
