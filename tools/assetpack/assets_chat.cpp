// The chat window's files: its tab, filter, hint and warning texts and the
// art of its open/close button and of its tabs.
#include <cstdint>

#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assetpack_picture.h"

namespace assetpack {

namespace {

struct ChatText {
    uint32_t id;
    const char *text;
};

const ChatText TEXTS[] = {
    // Warnings beside the entry line.
    {713, "This message cannot be sent."},
    {714, "Some characters cannot be used in this region."},
    {715, "Some characters cannot be used in chat."},
    // Filter boxes.
    {716, "Emotes"},
    {717, "Team"},
    {718, "All"},
    {719, "Trade"},
    {720, "Trade"},
    {721, "Alliance"},
    {27504, "Guild"},
    // Tabs.
    {722, "All"},
    {723, "Team"},
    {724, "Observers"},
    {725, "Trade"},
    {726, "Alliance"},
    {16194, "Guild"},
    {727, "Whisper"},
    // Hints of the entry and the name line.
    {728, "Press Enter to chat."},
    {729, "Type your whisper here."},
    {730, "Name"},
    // A whisper received: the sender as the link that whispers back.
    {1645, "<a=1>%str1%</a> whispers: <quote>%str2%"},
    // A player's name as the chat lines name their senders.
    {2729, "%str1%"},
    // An inserted text that does not fit.
    {63457, "That does not fit in the chat line."},
};

constexpr uint32_t BUTTON_ART_FILE_ID = 143014;
constexpr uint32_t TAB_ART_FILE_ID = 134756;

// The open/close button: a speech balloon of 40 x 32 closed (top) and with a
// cross (below it) in a 64 x 64 picture.
void AddButtonArt(const Sink &sink) {
    Picture art(64, 64);
    for (int image = 0; image < 2; ++image) {
        const int top = image * 32;
        art.Fill(4, top + 4, 36, top + 22, 0xE0303A48);
        art.Box(4, top + 4, 36, top + 22, 1, 0xFFC8B070);
        art.Fill(10, top + 22, 16, top + 28, 0xE0303A48);
        if (image == 0) {
            for (int dot = 0; dot < 3; ++dot)
                art.Fill(11 + dot * 7, top + 12, 15 + dot * 7, top + 15, 0xFFF0E6C8);
        } else {
            for (int i = 0; i < 10; ++i) {
                art.Fill(15 + i, top + 8 + i, 17 + i, top + 9 + i, 0xFFF0E6C8);
                art.Fill(24 - i, top + 8 + i, 26 - i, top + 9 + i, 0xFFF0E6C8);
            }
        }
    }
    art.Store(sink, BUTTON_ART_FILE_ID);
}

// A tab: a dark slate with a thin gold rim, in nine parts of a 32 x 32
// picture.
void AddTabArt(const Sink &sink) {
    Picture art(32, 32, 0xC0202630);
    art.Box(0, 0, 32, 32, 1, 0xFFA08850);
    art.Fill(1, 1, 31, 3, 0xC0384250);
    art.Store(sink, TAB_ART_FILE_ID);
}

} // namespace

void AddChat(const Sink &sink) {
    for (const ChatText &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
    AddButtonArt(sink);
    AddTabArt(sink);
}

} // namespace assetpack
