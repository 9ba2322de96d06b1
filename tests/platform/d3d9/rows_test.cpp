// The row fills and the window conversion of the software device: their
// words at every length and alignment around their vector steps, and that
// the build compiled them as vector code.
#include "platform/d3d9/d3d9_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

uint32_t Next(uint32_t *seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return *seed;
}

// Every length up to past four steps of the widest vector, at every start
// within a vector, with guard words around: each function changes exactly
// its words, as its plain loop does.
TEST(D3d9Rows, EveryLengthAndStartChangesExactlyItsWords) {
    constexpr size_t GUARD = 20, MAX = 70;
    uint32_t seed = 5;
    for (size_t start = 0; start < 8; ++start) {
        for (size_t count = 0; count <= MAX; ++count) {
            std::vector<uint32_t> words(GUARD + MAX + GUARD);
            for (uint32_t &w : words)
                w = Next(&seed);
            const std::vector<uint32_t> before = words;
            const uint32_t value = Next(&seed), keep = 0xFFu, set = Next(&seed) & ~0xFFu;

            std::vector<uint32_t> want = before;
            for (size_t i = 0; i < count; ++i)
                want[GUARD + start + i] = value;
            D3d9RowFill32(words.data() + GUARD + start, count, value);
            ASSERT_EQ(words, want) << "fill of 32-bit words, start " << start << ", count " << count;

            words = want = before;
            for (size_t i = 0; i < count; ++i)
                want[GUARD + start + i] = (want[GUARD + start + i] & keep) | set;
            D3d9RowKeepSet32(words.data() + GUARD + start, count, keep, set);
            ASSERT_EQ(words, want) << "depth cleared under kept stencil, start " << start << ", count " << count;

            std::vector<uint16_t> halves(2 * (GUARD + MAX + GUARD)), wantHalves;
            for (uint16_t &h : halves)
                h = static_cast<uint16_t>(Next(&seed) >> 16);
            wantHalves = halves;
            for (size_t i = 0; i < count; ++i)
                wantHalves[GUARD + start + i] = static_cast<uint16_t>(value);
            D3d9RowFill16(halves.data() + GUARD + start, count, static_cast<uint16_t>(value));
            ASSERT_EQ(halves, wantHalves) << "fill of 16-bit words, start " << start << ", count " << count;

            std::vector<uint8_t> bgr(3 * (GUARD + MAX + GUARD));
            for (uint8_t &b : bgr)
                b = static_cast<uint8_t>(Next(&seed) >> 24);
            std::vector<uint8_t> wantBgr = bgr;
            for (size_t i = 0; i < count; ++i) {
                const uint32_t c = before[GUARD + i];
                uint8_t *p = wantBgr.data() + 3 * (GUARD + start + i);
                p[0] = static_cast<uint8_t>(c);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c >> 16);
            }
            D3d9RowToBgr(before.data() + GUARD, bgr.data() + 3 * (GUARD + start), count);
            ASSERT_EQ(bgr, wantBgr) << "window conversion, start " << start << ", count " << count;
        }
    }
}

// The instructions of each named function in an objdump listing: from its
// own label line ("<name(...)>:"), not from a call or jump to it that the
// listing shows earlier.
std::string FunctionBody(const std::string &listing, const std::string &name) {
    const std::string label = "<" + name + "(";
    for (size_t at = listing.find(label); at != std::string::npos; at = listing.find(label, at + 1)) {
        const size_t lineEnd = listing.find('\n', at);
        if (lineEnd == std::string::npos || lineEnd < at + 2 || listing.compare(lineEnd - 2, 2, ">:") != 0)
            continue;
        const size_t end = listing.find("\n\n", at);
        return listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return "";
}

// A store of a whole vector register: "movups %xmm3,(%rdi)" and the like.
bool HasVectorStore(const std::string &body) {
    static const std::regex STORE(R"(\sv?mov[a-z0-9]*\s+%[xyz]mm[0-9]+,[^\n]*\()");
    return std::regex_search(body, STORE);
}

// The fills and the window conversion run over every pixel of a frame: the
// build must have made them vector code, whatever its optimisation level
// (the functions are written with vector instructions; an -O2 build of plain
// loops would not vectorise them).
TEST(D3d9Rows, CompiledAsVectorCode) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the row functions' vector code is written for x86-64";
#else
    const std::string command = std::string("objdump -d -C --no-show-raw-insn '") + VX_D3D9_ROWS_OBJECT + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string listing;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        listing.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << "objdump (binutils) disassembles the row functions' object:\n" << listing;
    for (const char *name : {"D3d9RowFill32", "D3d9RowFill16", "D3d9RowKeepSet32"}) {
        const std::string body = FunctionBody(listing, name);
        ASSERT_FALSE(body.empty()) << name << " not found in " << VX_D3D9_ROWS_OBJECT;
        EXPECT_TRUE(HasVectorStore(body)) << name << " stores no vector register:\n" << body;
    }
    // The conversion's vector form, which the function takes where the
    // processor has AVX2: a byte shuffle of whole registers, stored whole.
    const std::string body = FunctionBody(listing, "(anonymous namespace)::RowToBgrAvx2");
    ASSERT_FALSE(body.empty()) << "the window conversion's AVX2 form not found in " << VX_D3D9_ROWS_OBJECT;
    EXPECT_NE(body.find("vpshufb"), std::string::npos) << body;
    EXPECT_TRUE(HasVectorStore(body)) << body;
#endif
}

} // namespace
