// Model file conversion ("bloating"): the downloaded compressed model file
// (stream 0 of its archive file) into its loadable streams: stream 2 (the
// loadable container), stream 11 (the collision container) and, for a file
// with interface images, streams 1 and 12.
//
// Conversion runs on the caller's thread and keeps no state between files
// but the optional two-call state. A chunk that fails to convert is logged
// and left out; the other chunks still convert and every stream is written.
// The mesh reducer behind the levels of detail keeps process-wide scratch
// data: callers hold the conversion lock around every entry.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "base/services/riff.h"

// Streams of an interface-image model file.
constexpr u8 MDL_STREAM_UI_IMAGE = 1;
constexpr u8 MDL_STREAM_UI_IMAGE2 = 12;

// Compressed chunks.
enum : u32 {
    MDL_CHUNK_COMP_GEOMETRY = 3000,
    MDL_CHUNK_COMP_SKELETON = 3001,
    MDL_CHUNK_COMP_COLLISION_SHAPES = 3002,
    MDL_CHUNK_COMP_TEXTURE_NAMES = 3003,
    MDL_CHUNK_COMP_FILE_NAMES = 3004,
    MDL_CHUNK_COMP_ANIMATION_FILES = 3005,
    MDL_CHUNK_COMP_CARRIED = 3006,
    MDL_CHUNK_COMP_COLLISION_PLANES = 3007,
    MDL_CHUNK_COMP_BINARY_MATERIAL_NAMES = 3008,
    MDL_CHUNK_COMP_ATTACHMENT_NAMES = 3009,
    MDL_CHUNK_UI_IMAGE = 4003,
    MDL_CHUNK_UI_IMAGE2 = 4010,
};
constexpr u32 MDL_COMP_GEOM_HEADER_BYTES = 48;
constexpr u32 MDL_COMP_SKEL_HEADER_BYTES = 44;

// Limits of the animation file merge: the lineage index of a merged file is
// a byte, so is every event index of a merged sequence; nested lists are
// followed this deep.
constexpr u32 MDL_BLOAT_MAX_MERGED_FILES = 255;
constexpr u32 MDL_BLOAT_MAX_MERGED_EVENTS = 255;
constexpr u32 MDL_BLOAT_MAX_MERGE_DEPTH = 8;

// Converts the compressed file of archive file `fileId` (`bytes` of `data`)
// into its loadable streams; 1 when every chunk converted (also when nothing
// was done: not a model file, or a stream could not be opened for writing),
// else 0. With `state` null everything happens in one call. With a state
// pointer, the first call converts and writes streams 2 and 11; for a file
// with interface images it keeps the state (and `data` must stay valid) and
// the second call writes streams 1 and 12 and frees it.
u32 MdlBloatFile(u32 fileId, u32 bytes, const void *data, void **state);

// Converts every compressed chunk of `source` into the `bloated` and
// `collision` containers (open for writing); 1 when all converted, 0 when
// one or more failed (each failure is logged and leaves its chunk empty).
// `modelName` is the model's archive file name.
u32 MdlBloatConvert(const char16_t *modelName, HRiff source, HRiff bloated, HRiff collision);

// Writes the interface images of a stored model file (streams 1 and 12)
// from its stream 0 without converting it; 1 when the file has them.
u32 IMdlDecompUnpackUiImpostor(u32 fileId);

// --- Tests only ----------------------------------------------------------------
// Number of conversions asked for since the start.
u32 MdlBloatGetCalls();
// Called with the file id at the start of every MdlBloatFile, on the thread
// that converts (null: none), so that a test sees where a conversion runs.
typedef void (*MdlBloatTestProc)(u32 fileId);
void MdlBloatTestSetProc(MdlBloatTestProc proc);
