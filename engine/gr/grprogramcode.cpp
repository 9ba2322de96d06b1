// The material file writer (see grprogramcode.h).
#include "engine/gr/grprogramcode.h"

// Appends the low byte first, whatever the host's byte order: 0x11223344 becomes 44 33 22 11. The
// returned offset lets Set fill in the word later.
u32 CGrFileWriter::Put(u32 value) {
    const u32 at = Here();
    u8 *p = ArrayAddCount(*m_out, 4);
    for (u32 i = 0; i < 4; ++i)
        p[i] = (u8)(value >> (8 * i));
    return at;
}

// Overwrites four bytes that must already have been written.
void CGrFileWriter::Set(u32 at, u32 value) {
    for (u32 i = 0; i < 4; ++i)
        (*m_out)[at + i] = (u8)(value >> (8 * i));
}

u32 CGrFileWriter::PutWords(const u32 *words, u32 count) {
    const u32 at = Here();
    for (u32 i = 0; i < count; ++i)
        Put(words[i]);
    return at;
}

u32 CGrFileWriter::PutString(const char *text) {
    const u32 at = Here();
    for (const char *p = text;; ++p) {
        ArrayAdd(*m_out, (u8)*p);
        if (!*p)
            break;
    }
    // Pads to a multiple of 4: "abc" takes 4 bytes, "abcd" takes 5 and 3 of padding.
    while (Here() % 4)
        ArrayAdd(*m_out, (u8)0);
    return at;
}

u32 CGrFileWriter::Table(u32 field, u32 count) {
    const u32 at = Here();
    Rel(field, at);
    for (u32 i = 0; i < count; ++i)
        Put(0);
    return at;
}

void GrFileWriteProgram(CGrFileWriter &w, const u32 *tokens, u32 count, u32 constantCount, const u32 *registers,
                        const char *const *names) {
    // Sizes and positions are unknown yet, so zeros hold their places until the data is written.
    const u32 at = w.Put(0);
    const u32 size = w.Put(0);
    w.Put(count);
    const u32 tokenRel = w.Put(0);
    w.Put(constantCount);
    const u32 registerRel = w.Put(0);
    const u32 nameRel = w.Put(0);
    w.Rel(tokenRel, w.PutWords(tokens, count));
    w.Rel(registerRel, w.PutWords(registers, constantCount));
    const u32 table = w.Table(nameRel, constantCount);
    for (u32 i = 0; i < constantCount; ++i)
        w.Rel(table + 4 * i, w.PutString(names[i]));
    // The size leaves out the first two words: without tokens or constants, 28 bytes are written
    // and 20 stored.
    w.Set(size, w.Here() - at - 8);
}
