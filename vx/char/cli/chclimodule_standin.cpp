// Stand-in of the character client's module messages.
#include "vx/char/cli/chclimodule_standin.h"

#include "vx/char/cli/chclistandin.h"

// Accepts the calls for the server's messages without acting on their fields. Except for message
// 59, each function leaves its parameters unnamed and unread and passes just its own message
// number to CharCliStandinDrop. Message 59 keeps its content: its three runs are flattened into
// one block of words, which goes to CharCliStandinDropKeep with the message number and the block's
// length.
void CharCliOnMsg59(u32 agent, u32 count, const u32 *run1, const u32 *run2, const u32 *run3) {
    // Two header words, then room for 48 values, which is three runs of 16. With the count in
    // front, the start of each run can be worked out from the block alone.
    u32 words[2 + 48] = {agent, count};
    for (u32 i = 0; i < count; ++i) {
        // The runs lie one after another, not interleaved: with a count of 2, run1 fills words 2
        // and 3, run2 words 4 and 5, and run3 words 6 and 7.
        words[2 + i] = run1[i];
        words[2 + count + i] = run2[i];
        words[2 + 2 * count + i] = run3[i];
    }
    // The length includes the two header words: 8 for a count of 2, and 2 for a count of 0, when
    // the loop does not run and the run pointers are not read.
    CharCliStandinDropKeep(59, 2 + 3 * count, words);
}

void CharCliOnMsg53(u32, u32) {
    CharCliStandinDrop(53);
}

void CharCliOnMsg55(u32, u32) {
    CharCliStandinDrop(55);
}

void CharCliOnMsg56(u32, u32, u32) {
    CharCliStandinDrop(56);
}

void CharCliOnMsg57(u32, u32) {
    CharCliStandinDrop(57);
}

void CharCliOnMsg58(u32, u32) {
    CharCliStandinDrop(58);
}

void CharCliOnMsg60(u32, u32, u32, u32) {
    CharCliStandinDrop(60);
}

void CharCliOnMsg63(u32, u32, u32, u32, u32) {
    CharCliStandinDrop(63);
}

void CharCliOnMsg64(u32, u32) {
    CharCliStandinDrop(64);
}

void CharCliOnMsg65(u32, u32, u32, u32, u32) {
    CharCliStandinDrop(65);
}

void CharCliOnMsg66(u32, u32, u32, u32, float) {
    CharCliStandinDrop(66);
}

void CharCliOnMsg67(u32, u32, u32, float) {
    CharCliStandinDrop(67);
}

void CharCliOnMsg68(u32, u32) {
    CharCliStandinDrop(68);
}

void CharCliOnMsg98(u32, u32) {
    CharCliStandinDrop(98);
}

void CharCliOnMsg99(u32, u32) {
    CharCliStandinDrop(99);
}

void CharCliOnMsg100(u32, u32, u32) {
    CharCliStandinDrop(100);
}

void CharCliOnMsg101(u32, u32) {
    CharCliStandinDrop(101);
}

void CharCliOnMsg102(u32, const CharMapPosition *) {
    CharCliStandinDrop(102);
}

void CharCliOnMsg104(u32, u32, u32) {
    CharCliStandinDrop(104);
}

void CharCliOnMsg105(u32) {
    CharCliStandinDrop(105);
}

void CharCliOnMsg114(u32, u32, u32, u32) {
    CharCliStandinDrop(114);
}

void CharCliOnMsg115(u32, u32, u32, u32, u32, u32, u32, u32) {
    CharCliStandinDrop(115);
}

void CharCliOnMsg116(u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32,
                     const char16_t *) {
    CharCliStandinDrop(116);
}

void CharCliOnMsg117(u32) {
    CharCliStandinDrop(117);
}

void CharCliOnMsg118(u32) {
    CharCliStandinDrop(118);
}

void CharCliOnMsg119(u32) {
    CharCliStandinDrop(119);
}

void CharCliOnMsg121(u32, u32) {
    CharCliStandinDrop(121);
}

// The count is not compared with CHAR_MANNEQUIN_ITEMS, since no item is read.
void CharCliOnMsg135(u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32) {
    CharCliStandinDrop(135);
}

void CharCliOnMsg136(u32) {
    CharCliStandinDrop(136);
}

void CharCliOnMsg137(u32, const u32 *, const float *) {
    CharCliStandinDrop(137);
}

void CharCliOnMsg157(u32, u32) {
    CharCliStandinDrop(157);
}

void CharCliOnMsg177(u32, u32) {
    CharCliStandinDrop(177);
}

// Sends no UI_MSG_PLAYER_FOLLOW itself and looks up neither player.
void CharCliOnMsg178(u32, u32) {
    CharCliStandinDrop(178);
}

void CharCliOnMsg179(u32, u32, const char16_t *, u32, u32, u32) {
    CharCliStandinDrop(179);
}

void CharCliOnMsg180(u32) {
    CharCliStandinDrop(180);
}

void CharCliOnMsg181(u32, const char16_t *) {
    CharCliStandinDrop(181);
}

void CharCliOnMsg182(u32, const u8 *) {
    CharCliStandinDrop(182);
}

void CharCliOnMsg183(u32, u32) {
    CharCliStandinDrop(183);
}

void CharCliOnMsg184(u32, u32, u32, u32) {
    CharCliStandinDrop(184);
}

void CharCliOnMsg208(u32, u32) {
    CharCliStandinDrop(208);
}

void CharCliOnMsg209(u32) {
    CharCliStandinDrop(209);
}

void CharCliOnMsg210(u32, u32, u32, u32) {
    CharCliStandinDrop(210);
}

void CharCliOnMsg211(u32, u32, u32) {
    CharCliStandinDrop(211);
}

void CharCliOnMsg212(u32, const u32 *) {
    CharCliStandinDrop(212);
}

void CharCliOnMsg215(u32, u32, u32) {
    CharCliStandinDrop(215);
}

void CharCliOnMsg218(u32, u32, u32, u32) {
    CharCliStandinDrop(218);
}

// Neither array is read, so the two counts need not agree here.
void CharCliOnMsg219(u32, u32, const u32 *, u32, const u32 *, u32) {
    CharCliStandinDrop(219);
}

void CharCliOnMsg220(u32, const u32 *) {
    CharCliStandinDrop(220);
}

void CharCliOnMsg221(u32, u32) {
    CharCliStandinDrop(221);
}

void CharCliOnMsg222(u32, u32) {
    CharCliStandinDrop(222);
}

void CharCliOnMsg223(u32) {
    CharCliStandinDrop(223);
}

// Also the entry point of message 228; the number passed on is 227 either way, so it does not tell
// the two apart.
void CharCliOnMsg227(u32, u32, u32) {
    CharCliStandinDrop(227);
}

// The controlled character gets no test of its own: the message is dropped whichever agent it
// names.
void CharCliOnMsg229(u32, u32, u32) {
    CharCliStandinDrop(229);
}

void CharCliOnMsg230(u32, u32, u32, u32) {
    CharCliStandinDrop(230);
}

void CharCliOnMsg231(u32, u32, u32) {
    CharCliStandinDrop(231);
}

void CharCliOnMsg232(u32, u32, u32) {
    CharCliStandinDrop(232);
}

void CharCliOnMsg233(u32, u32, u32, u32, float) {
    CharCliStandinDrop(233);
}
