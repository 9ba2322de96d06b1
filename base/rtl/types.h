// Fixed-width integer names used throughout the system. File and wire
// formats depend on these widths, so they never follow the host's `long`.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef int8_t i8;
typedef uint16_t u16;
typedef int16_t i16;
typedef uint32_t u32;
typedef int32_t i32;
typedef uint64_t u64;
typedef int64_t i64;
typedef uintptr_t unsigned_ptr;

// Number of elements of a fixed-size array.
#define arrsize(a) (sizeof(a) / sizeof((a)[0]))
// Number of elements of an array member of a record type.
#define marrsize(type, member) (sizeof(((type *)nullptr)->member) / sizeof(((type *)nullptr)->member[0]))
