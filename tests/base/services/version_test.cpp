/*
 * Runs a byte blob through tables of version converters and checks what VersionConvertChain
 * returns, what it leaves in the output array and how many converters it called. The converters
 * write a readable trail: each copies its input and adds one digit, so the final text shows which
 * steps ran and in what order. The call counter travels through the context pointer, which must
 * point to an int.
 */
#include "base/services/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each step appends its target version's digit; a context counts the calls.
bool AppendVersion(u32 bytes, const void *data, void *context, CArray<u8> *output, char digit) {
    // Each step must be handed an empty array; leftovers from an earlier step would otherwise end
    // up in front of the copied input.
    EXPECT_EQ(output->Count(), 0u);
    ++*(int *)context;
    ArrayAddRange(*output, (const u8 *)data, bytes);
    ArrayAdd(*output, (u8)digit);
    return true;
}
bool To1(u32 n, const void *d, void *c, CArray<u8> *o) { return AppendVersion(n, d, c, o, '1'); }
bool To2(u32 n, const void *d, void *c, CArray<u8> *o) { return AppendVersion(n, d, c, o, '2'); }
bool To3(u32 n, const void *d, void *c, CArray<u8> *o) { return AppendVersion(n, d, c, o, '3'); }
bool To4(u32 n, const void *d, void *c, CArray<u8> *o) { return AppendVersion(n, d, c, o, '4'); }
bool To5(u32 n, const void *d, void *c, CArray<u8> *o) { return AppendVersion(n, d, c, o, '5'); }
bool To6(u32 n, const void *d, void *c, CArray<u8> *o) { return AppendVersion(n, d, c, o, '6'); }
bool Fail(u32 n, const void *d, void *c, CArray<u8> *o) {
    ++*(int *)c;
    // Written before failing, so a leaked partial result would show up as '!' in the compared
    // text.
    ArrayAdd(*o, (u8)'!');
    return false;
}

std::string Text(const CArray<u8> &a) {
    return std::string((const char *)a.m_data, a.Count());
}

TEST(VersionTest, Chain) {
    // The index is the version converted from: going from 3 to 6 runs entries 3, 4 and 5, which
    // append 4, 5 and 6.
    const VersionConvertFunc all[] = {To1, To2, To3, To4, To5, To6};
    const VersionConvertFunc gapAt4[] = {To1, To2, To3, To4, nullptr, To6};
    const VersionConvertFunc failAt2[] = {To1, To2, Fail, To4, To5, To6};
    // A failing converter counts as a call but does not advance `reached`; a null entry does
    // neither. With failAt2 from 0, To1 and To2 succeed and Fail is the third call, giving 2,
    // "v12" and 3.
    struct Case {
        const VersionConvertFunc *table;
        u32 from, to, reached;
        const char *result;
        int calls;
    } cases[] = {
        {all, 3, 6, 6, "v456", 3},     // odd number of steps: ends in the caller's array
        {all, 2, 6, 6, "v3456", 4},    // even: copied from the temporary array
        {gapAt4, 3, 6, 4, "v4", 1},    // null converter for step 4
        {gapAt4, 2, 6, 4, "v34", 2},
        {failAt2, 0, 6, 2, "v12", 3},  // failed step: its partial output is dropped
        {failAt2, 1, 6, 2, "v2", 2},
        {all, 4, 4, 4, "v", 0},        // nothing to do: the input is copied
        {gapAt4, 4, 6, 4, "v", 0},     // the first step is missing
    };
    for (const Case &c : cases) {
        CArray<u8> output;
        // Old content must be replaced even when no step runs.
        ArrayAddRange(output, (const u8 *)"stale", 5);
        int calls = 0;
        u32 reached = VersionConvertChain(1, "v", c.from, c.to, c.table, &calls, &output);
        EXPECT_EQ(reached, c.reached) << c.from << "->" << c.to;
        EXPECT_EQ(Text(output), c.result) << c.from << "->" << c.to;
        EXPECT_EQ(calls, c.calls) << c.from << "->" << c.to;
    }
}

TEST(VersionTest, LargeBlobAlternatesBetweenArrays) {
    const VersionConvertFunc all[] = {To1, To2, To3, To4, To5, To6};
    std::string blob(5000, 'x');
    CArray<u8> output;
    int calls = 0;
    EXPECT_EQ(VersionConvertChain((u32)blob.size(), blob.data(), 0, 5, all, &calls, &output), 5u);
    EXPECT_EQ(Text(output), blob + "12345");
}

} // namespace
