// Model files: the chunk ids, stream numbers, header layouts and section
// flags of the loadable ("bloated") form of a model file, shared by the
// loader, the collision readers and the tools that write model files.
//
// A model file is a chunk container of type 2 (5 with interface images).
// In the data archive stream 0 holds the downloaded compressed file,
// stream 2 the loadable container (geometry, skeleton and name lists) and
// stream 11 the collision container. All values are little-endian.
#pragma once

#include <cstring>

#include "base/rtl/types.h"

// A value of a model file at any byte position, read or written in the
// machine's order (the files are little-endian, as the machines that run
// the client).
template <class T>
inline T MdlLoad(const u8 *p) {
    T value;
    memcpy(&value, p, sizeof(T));
    return value;
}

template <class T>
inline void MdlStore(u8 *p, T value) {
    memcpy(p, &value, sizeof(T));
}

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

// Fields of the effect records that the instance build hands to the
// renderer (byte offsets; f32 unless noted).
enum : u32 {
    // Cloud (MDL_CLOUD_BYTES).
    MDL_CLOUD_OFS_SCALE_ANIM = 0, // u32 hash of a skeleton scale animation, 0 none
    MDL_CLOUD_OFS_BONE = 4,       // i32, -1 world space
    MDL_CLOUD_OFS_MATERIAL = 8,   // u32
    MDL_CLOUD_OFS_FLAGS = 12,     // u32
    MDL_CLOUD_OFS_SCALE = 16,
    MDL_CLOUD_OFS_FORCE = 20,        // 3 floats
    MDL_CLOUD_OFS_ACCELERATION = 32, // 3 floats
    MDL_CLOUD_OFS_DRAG = 44,
    MDL_CLOUD_OFS_LIFETIME = 48,       // min, max
    MDL_CLOUD_OFS_FLIPBOOK_CELLS = 56, // u8 x, u8 y, u8 start, u8 count
    MDL_CLOUD_OFS_FLIPBOOK_FPS = 60,
    MDL_CLOUD_OFS_EMITTERS = 80,  // u32
    MDL_CLOUD_OFS_OBSTACLES = 84, // u32
    // Cloud emitter (MDL_EMITTER_BYTES).
    MDL_EMITTER_OFS_BONE = 0,          // i32
    MDL_EMITTER_OFS_OFFSET = 4,        // 3 floats
    MDL_EMITTER_OFS_ACTION_POINT = 16, // u32
    MDL_EMITTER_OFS_SHAPE = 20,        // u32; 2 emits from a parent's surface
    MDL_EMITTER_OFS_PERIOD = 24,
    MDL_EMITTER_OFS_SIZE = 28,          // min, max
    MDL_EMITTER_OFS_VELOCITY = 36,      // 3 floats
    MDL_EMITTER_OFS_INHERIT = 48,       // min, max
    MDL_EMITTER_OFS_OUTWARD = 56,       // min, max
    MDL_EMITTER_OFS_RANDOM = 64,        // min, max
    MDL_EMITTER_OFS_MASS = 72,          // min, max
    // Lightning (MDL_LIGHTNING_BYTES).
    MDL_LIGHTNING_OFS_FLAGS = 0, // u32
    MDL_LIGHTNING_OFS_LIFETIME = 4,
    MDL_LIGHTNING_OFS_FREQUENCY = 12,
    MDL_LIGHTNING_OFS_SEGMENTS = 16, // u32
    MDL_LIGHTNING_OFS_SCROLL = 20,
    MDL_LIGHTNING_OFS_TEXTURE_LENGTH = 24,
    MDL_LIGHTNING_OFS_WIDTH = 28,
    MDL_LIGHTNING_OFS_AMPLITUDE = 32,
    MDL_LIGHTNING_OFS_MATERIAL = 36, // u32
    MDL_LIGHTNING_OFS_SOURCES = 40,  // u32
    MDL_LIGHTNING_OFS_TARGETS = 44,  // u32
    // Lightning source (MDL_LIGHTNING_SOURCE_BYTES) and target.
    MDL_LIGHTNING_SOURCE_OFS_KIND = 0, // u32
    MDL_LIGHTNING_SOURCE_OFS_PERIOD = 4,
    MDL_LIGHTNING_SOURCE_OFS_SIZE = 8,         // min, max
    MDL_LIGHTNING_SOURCE_OFS_TARGET_MASK = 16, // u32
    MDL_LIGHTNING_SOURCE_OFS_ACTION_POINT = 20, // u32, the point the source sits on
    MDL_LIGHTNING_TARGET_OFS_KIND = 0,         // u32
    MDL_LIGHTNING_TARGET_OFS_SIZE = 4,         // min, max
    MDL_LIGHTNING_TARGET_OFS_ACTION_POINT = 12, // u32
    // Streak (MDL_STREAK_BYTES).
    MDL_STREAK_OFS_MATERIAL = 0,  // u32
    MDL_STREAK_OFS_TRANSFORM = 8, // i32, -1 world space
    // Streak emitter definition (MDL_STREAK_EMITTER_BYTES).
    MDL_STREAK_EMITTER_OFS_STREAK = 0, // u32
    MDL_STREAK_EMITTER_OFS_LIFE = 4,
    MDL_STREAK_EMITTER_OFS_PERIOD = 8,
    MDL_STREAK_EMITTER_OFS_TEXTURE_SCALE = 12,
    MDL_STREAK_EMITTER_OFS_FLAGS = 16,       // u32, bits 0..2 to the renderer
    MDL_STREAK_EMITTER_OFS_COLOR_TRACK = 20, // u32 hash of a skeleton colour track, 0 none
    MDL_STREAK_EMITTER_OFS_POINTS = 24,      // 2 x 3 floats
    MDL_STREAK_EMITTER_OFS_POINT_A = 48,     // u32 action point of the first end
    MDL_STREAK_EMITTER_OFS_POINT_B = 52,     // u32 action point of the second end
    // Cloth header (MDL_CLOTH_HEADER_BYTES).
    MDL_CLOTH_OFS_GROUPS = 0,      // u32 count A of the group transform counts
    MDL_CLOTH_OFS_TRANSFORMS = 4,  // u32 count B of the transforms
    MDL_CLOTH_OFS_MATERIAL = 8,    // u32
    MDL_CLOTH_OFS_FLAGS = 12,      // u8
    MDL_CLOTH_OFS_WEIGHT = 13,     // f32, > 0
    MDL_CLOTH_OFS_RIGIDNESS = 17,  // u8, 1..31
    MDL_CLOTH_OFS_TEX_SETS = 19,   // u8
    MDL_CLOTH_OFS_VERTICES = 20,   // u16
    MDL_CLOTH_OFS_INDICES = 22,    // u32
    MDL_CLOTH_OFS_LOCKED = 26,     // u32
    MDL_CLOTH_OFS_ANCHORS = 30,    // u32, 36-byte records
    MDL_CLOTH_OFS_WEIGHTS = 34,    // u16
    MDL_CLOTH_OFS_CONSTRAINTS = 36, // u16, full mesh
    MDL_CLOTH_OFS_CONSTRAINTS_REDUCED = 38, // u16
    MDL_CLOTH_OFS_REDUCED_VERTICES = 40,    // u16
    MDL_CLOTH_OFS_REDUCED_INDICES = 42,     // u32
};
constexpr u32 MDL_CLOTH_ANCHOR_BYTES = 36;
// Cloth flags.
enum : u32 {
    MDL_CLOTH_DOUBLE_SIDED = 0x01,
    MDL_CLOTH_NO_REDUCED = 0x02,
    MDL_CLOTH_SOFT_LOCKS = 0x40,
};

// Limits of the geometry header.
constexpr u32 MDL_MAX_MATERIALS = 254;
constexpr u32 MDL_MAX_TEXTURES = 127;
constexpr u32 MDL_MAX_TEXTURE_VARIANT = 7;
constexpr u32 MDL_MAX_SUBMODELS = 254;
// Segments a streak emitter may keep (its life over its drop period).
constexpr float MDL_MAX_STREAK_SEGMENTS = 4096.0f;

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
constexpr u32 MDL_TEX_ANIM_OFS_FLAGS = 12; // after the base vector
constexpr u32 MDL_TEX_ANIM_OFS_HASH = 16;
// Texture animation flags.
constexpr u32 MDL_TEX_ANIM_MODEL_CLOCK = 0x8000000;   // runs on the model clock
constexpr u32 MDL_TEX_ANIM_CENTRED_FLIP = 0x20000000; // coordinates mapped about the centre, v flipped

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
