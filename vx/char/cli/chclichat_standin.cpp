// Stand-in of the character client's chat and server notices.
#include "vx/char/cli/chclichat_standin.h"

#include "vx/char/cli/chclistandin.h"

// Takes the server's chat, name, hint and notice messages and passes each one's number to
// CharCliStandinDrop, leaving its fields unread: no text is accumulated and nothing is broadcast.
// Message 120 alone keeps its content, packed into one flat word array for CharCliStandinDropKeep.
// The handlers share no state here and need no order of calls.
void CharCliOnMsg120(u32 a, u32 count, const u32 *records) {
    // The two leading words come first and the records follow from word 2; the array has room for
    // CHAR_MSG_ITEM_MAX records.
    u32 words[2 + CHAR_MSG_ITEM_MAX * CHAR_MSG_ITEM_RECORD_WORDS] = {a, count};
    for (u32 i = 0; i < count * CHAR_MSG_ITEM_RECORD_WORDS; ++i)
        words[2 + i] = records[i];
    // Passes the words in use, not the array's size: two items give 2 + 2 *
    // CHAR_MSG_ITEM_RECORD_WORDS.
    CharCliStandinDropKeep(120, 2 + count * CHAR_MSG_ITEM_RECORD_WORDS, words);
}

void CharCliOnMsg49(const char16_t *, u32, u32, u32, u32, u32, u32) {
    CharCliStandinDrop(49);
}

void CharCliOnMsg50(const char16_t *) {
    CharCliStandinDrop(50);
}

void CharCliOnMsg51(u32, u32, u32, u32, u32, u32) {
    CharCliStandinDrop(51);
}

void CharCliOnMsg52(const char16_t *) {
    CharCliStandinDrop(52);
}

void CharCliOnMsg61(const char16_t *, const char16_t *, u32, u32) {
    CharCliStandinDrop(61);
}

void CharCliOnMsg93(const char16_t *) {
    CharCliStandinDrop(93);
}

void CharCliOnMsg94(u32, u32) {
    CharCliStandinDrop(94);
}

void CharCliOnMsg95(u32, u32, const char16_t *) {
    CharCliStandinDrop(95);
}

void CharCliOnMsg96(u32, const char16_t *, const char16_t *) {
    CharCliStandinDrop(96);
}

void CharCliOnMsg97(u32, u32) {
    CharCliStandinDrop(97);
}

void CharCliOnMsg122(u32, const char16_t *, u32, u32, u32) {
    CharCliStandinDrop(122);
}

void CharCliOnMsg123(u32) {
    CharCliStandinDrop(123);
}

void CharCliOnMsg126(u32, const char16_t *, u32, u32) {
    CharCliStandinDrop(126);
}

void CharCliOnMsg128(const char16_t *) {
    CharCliStandinDrop(128);
}

void CharCliOnMsg129(u32) {
    CharCliStandinDrop(129);
}

void CharCliOnMsg159(u32, const char16_t *, u32, const char16_t *) {
    CharCliStandinDrop(159);
}

void CharCliOnMsg254(const char16_t *, u32) {
    CharCliStandinDrop(254);
}
