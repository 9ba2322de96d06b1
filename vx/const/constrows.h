// Building the compiled-in tables from their data files. A data file (under
// data/) lists rows; the builders here place each listed row at its key and
// fill every other row with the table's placeholder row, so a data file may
// hold the complete table or only the rows known so far, and real contents
// replace placeholders without any change to the code.
#pragma once

#include "base/rtl/types.h"

template <class Row, u32 N> struct ConstTable {
    Row row[N];
};

// Whether every listed row has a key below N and no key repeats.
template <u32 N, class Row, u32 M, class Key> constexpr bool ConstRowsValid(const Row (&given)[M], Key key) {
    bool seen[N] = {};
    for (const Row &row : given) {
        u32 k = key(row);
        if (k >= N || seen[k])
            return false;
        seen[k] = true;
    }
    return true;
}

// The table of N rows: listed rows at their keys, make(index) elsewhere.
template <u32 N, class Row, u32 M, class Key, class Make>
constexpr ConstTable<Row, N> ConstRowsBuild(const Row (&given)[M], Key key, Make make) {
    ConstTable<Row, N> out{};
    for (u32 i = 0; i < N; ++i)
        out.row[i] = make(i);
    for (const Row &row : given)
        out.row[key(row)] = row;
    return out;
}

// A list of N values: the listed values first, `fill` after them.
template <u32 N, class Value, u32 M> constexpr ConstTable<Value, N> ConstListBuild(const Value (&given)[M], Value fill) {
    static_assert(M <= N, "more values than the table holds");
    ConstTable<Value, N> out{};
    for (u32 i = 0; i < N; ++i)
        out.row[i] = i < M ? given[i] : fill;
    return out;
}

// A file-id path of the data archive, built at compile time (the same names
// FormatArchiveFileId writes).
struct ConstFilePath {
    char16_t name[3];
};
constexpr ConstFilePath ConstFilePathOf(u32 fileId) {
    return {{(char16_t)((fileId - 1) % 65280 + 256), (char16_t)((fileId - 1) / 65280 + 256), 0}};
}
