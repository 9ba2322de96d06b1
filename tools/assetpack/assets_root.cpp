// The asset pack's files for the root area: the fonts of every font row,
// the frame forms, the marked-up text's bullet, the message-box pictures,
// the system cursors and the root frame's texts (see assetpack.h).
#include "tools/assetpack/assetpack.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "tests/support/sample_font.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assets_root.h"
#include "vx/const/const.h"

namespace assetpack {

namespace {

// The sample font's one line height.
constexpr uint32_t FONT_HEIGHT = 12;

// A picture drawn by code: ARGB pixels, top row first.
struct Picture {
    uint32_t width, height;
    std::vector<uint32_t> pixels;
    Picture(uint32_t w, uint32_t h, uint32_t fill = 0) : width(w), height(h), pixels((size_t)w * h, fill) {}
    void Set(int x, int y, uint32_t argb) {
        if (x >= 0 && y >= 0 && (uint32_t)x < width && (uint32_t)y < height)
            pixels[(size_t)y * width + (uint32_t)x] = argb;
    }
    void Fill(int x0, int y0, int x1, int y1, uint32_t argb) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y, argb);
    }
    // A filled disc with a dark rim, centred in the cell at {ox, oy}.
    void Disc(int ox, int oy, float cx, float cy, float r, uint32_t argb) {
        for (int y = 0; y < (int)height; ++y)
            for (int x = 0; x < (int)width; ++x) {
                const float d = std::hypot(x + 0.5f - (ox + cx), y + 0.5f - (oy + cy));
                if (d <= r)
                    Set(x, y, d > r - 2 ? 0xFF202020 : argb);
            }
    }
    void Add(const Sink& sink, uint32_t fileId) const { AddImage(sink, fileId, width, height, pixels.data()); }
};

// Every font file the compiled-in font rows name, with the character range
// of its slot; each file holds the range's glyphs from the sample font.
void AddFonts(const Sink& sink) {
    const ConstCharRange* ranges = ConstFontGetCharRanges();
    std::map<uint32_t, fontw::Bytes> bySlot;
    std::map<uint32_t, bool> written;
    for (u32 row = 0; row < CONST_FONTS; ++row) {
        const ConstFont* font = ConstFontGet(row);
        for (u32 slot = 0; slot < CONST_FONT_FILES; ++slot) {
            if (!font->file[slot])
                continue;
            const uint32_t fileId = ExtractArchiveFileId(font->file[slot]);
            if (!fileId || written[fileId])
                continue;
            written[fileId] = true;
            fontw::Bytes& bytes = bySlot[slot];
            if (bytes.empty()) {
                const uint32_t term = std::min<uint32_t>(ranges[slot].last + 1, ranges[slot].first + ROOT_FONT_FILE_GLYPHS);
                bytes = fontw::SampleRangeFile(ranges[slot].first, term, FONT_HEIGHT);
                if (bytes.empty()) {
                    std::fprintf(stderr, "assetpack: the sample font has no glyphs of %u rows\n", FONT_HEIGHT);
                    return;
                }
            }
            sink.add(sink.ctx, fileId, bytes.data(), (uint32_t)bytes.size());
        }
    }
}

// The forms of the screen and the root frame, drawn for 800 x 600: the root
// fills the screen, the game frame fills the root, the window buttons sit in
// the top right corner.
const char FORMS[] = "[SCREEN]\r\n"
                     "DefSize = 800, 600\r\n"
                     "Root = 0, 0, 800, 600, LRTB\r\n"
                     "\r\n"
                     "[UiRoot]\r\n"
                     "DefSize = 800, 600\r\n"
                     "Game = 0, 0, 800, 600, LRTB\r\n"
                     "BtnMin = 722, 4, 22, 20, RT\r\n"
                     "BtnRestore = 748, 4, 22, 20, RT\r\n"
                     "BtnExit = 774, 4, 22, 20, RT\r\n"
                     "RatingKorea = 272, 236, 256, 128\r\n"
                     "\r\n"
                     "[UiPregame]\r\n"
                     "DefSize = 800, 600\r\n"
                     "CharType = 0, 0, 800, 600, LRTB\r\n"

                     "DnStat = 8, 8, 220, 40, LT\r\n"
                     "\r\n"
                     "[CharCreate-PvpPvm]\r\n"
                     "DefSize = 800, 600\r\n"
                     "Title = 150, 14, 500, 36, LRT\r\n"
                     "Cards = 0, 64, 800, 440, LRTB\r\n"
                     "TxtPvmRestrict = 100, 500, 600, 32, LRB\r\n"
                     "TxtPvpRestrict = 100, 500, 600, 32, LRB\r\n"
                     "Back = 24, 548, 140, 32, LB\r\n"
                     "Next = 636, 548, 140, 32, RB\r\n"
                     "\r\n"
                     "[ActFrLogin]\r\n"
                     "DefSize = 800, 600\r\n"
                     "Motd = 16, 156, 360, 380, LTB\r\n"
                     "Login = 544, 156, 240, 150, RT\r\n"
                     "Eula = 190, 180, 420, 240\r\n"
                     "MatrixCard = 180, 156, 440, 340\r\n"
                     "Rename = 220, 180, 360, 240\r\n"
                     "ValidationError = 220, 200, 360, 200\r\n"
                     "ChooseAccount = 250, 200, 300, 200\r\n"
                     "BottomBar = 0, 544, 800, 56, LRB\r\n"
                     "HideUi = 16, 558, 170, 28, LB\r\n"
                     "OptionsBtn = 664, 558, 120, 28, RB\r\n"
                     "RatingKoreaReason = 596, 16, 188, 112, RT\r\n"
                     "RatingKorea = 608, 28, 164, 64, RT\r\n"
                     "RatingKoreaTxt = 600, 96, 180, 24, RT\r\n"
                     "\r\n"
                     "[Motd]\r\n"
                     "DefSize = 380, 300\r\n"
                     "Announce = 16, 10, 348, 24, LRT\r\n"
                     "List = 8, 40, 364, 252, LRTB\r\n";

// The marked-up text's list bullet: a gold diamond.
void AddBullet(const Sink& sink) {
    Picture p(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (std::abs(x - 8) + std::abs(y - 8) <= 5)
                p.Set(x, y, std::abs(x - 8) + std::abs(y - 8) == 5 ? 0xFF604010 : 0xFFE0B040);
    p.Add(sink, ROOT_FILE_MARKUP_BULLET);
}

// The shared pictures of the message boxes and the reconnect dialog, 64 x 64
// each: 0 information (a blue disc with an "i"), 1 reconnect (a green disc
// with a white ring and an arrow head), 2 warning (a yellow triangle with
// "!"), 3 error (a red disc with a cross).
void AddMessageImages(const Sink& sink) {
    Picture p(256, 64);
    // Information.
    p.Disc(0, 0, 32, 32, 26, 0xFF3060C0);
    p.Fill(29, 16, 35, 22, 0xFFFFFFFF);
    p.Fill(29, 26, 35, 48, 0xFFFFFFFF);
    // Reconnect: a ring with a gap at the top right, the arrow head over it.
    p.Disc(64, 0, 32, 32, 26, 0xFF2E7D32);
    for (int y = 0; y < 64; ++y)
        for (int x = 64; x < 128; ++x) {
            const float d = std::hypot(x + 0.5f - 96, y + 0.5f - 32);
            if (d <= 18 && d >= 13 && !(x >= 96 && y < 32))
                p.Set(x, y, 0xFFFFFFFF);
        }
    for (int i = 0; i < 9; ++i)
        p.Fill(105 - i, 14 + i, 115 + i, 15 + i, 0xFFFFFFFF);
    // Warning.
    for (int y = 8; y < 58; ++y) {
        const int half = (y - 8) * 28 / 50;
        for (int x = 160 - half; x <= 160 + half; ++x)
            p.Set(x, y, (x == 160 - half || x == 160 + half || y == 57) ? 0xFF202020 : 0xFFE8C020);
    }
    p.Fill(157, 24, 163, 44, 0xFF202020);
    p.Fill(157, 48, 163, 54, 0xFF202020);
    // Error.
    p.Disc(192, 0, 32, 32, 26, 0xFFC03030);
    for (int t = -12; t <= 12; ++t)
        for (int w = -2; w <= 2; ++w) {
            p.Set(224 + t + w, 32 + t, 0xFFFFFFFF);
            p.Set(224 + t + w, 32 - t, 0xFFFFFFFF);
        }
    p.Add(sink, ROOT_FILE_MESSAGE_IMAGES);
}

// The system cursors, 32 x 32: an arrow with its tip at the top left, a
// pointing hand (a narrow arrow) with its tip at {8, 0}, and four sizing
// cursors centred at {16, 16}: horizontal, vertical and the two diagonals.
void AddCursors(const Sink& sink) {
    const uint32_t edge = 0xFF000000, body = 0xFFFFFFFF;
    Picture arrow(32, 32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x <= y * 2 / 3; ++x)
            arrow.Set(x, y, (x == 0 || x == y * 2 / 3 || y == 19) ? edge : body);
    arrow.Add(sink, ROOT_FILE_CURSOR_ARROW);
    Picture hand(32, 32);
    for (int y = 0; y < 22; ++y)
        for (int x = 5; x <= 11; ++x)
            hand.Set(x, y, (x == 5 || x == 11 || y == 0 || y == 21) ? edge : body);
    hand.Fill(5, 10, 20, 22, edge);
    hand.Fill(6, 11, 19, 21, body);
    hand.Add(sink, ROOT_FILE_CURSOR_HAND);
    for (int kind = 0; kind < 4; ++kind) {
        Picture size(32, 32);
        for (int t = -12; t <= 12; ++t)
            for (int w = -1; w <= 1; ++w) {
                const int x = kind == 0 ? 16 + t : kind == 1 ? 16 + w : 16 + t + w;
                const int y = kind == 0 ? 16 + w : kind == 1 ? 16 + t : kind == 2 ? 16 + t : 16 - t;
                size.Set(x, y, w ? edge : body);
            }
        size.Add(sink, ROOT_FILE_CURSOR_SIZE_FIRST + 2 * (uint32_t)kind);
    }
}

// The rating notice: a white card with a dark edge and three coloured bars,
// standing for the age rating's marks.
void AddRatingNotice(const Sink& sink) {
    Picture p(256, 128, 0xFF202020);
    p.Fill(3, 3, 253, 125, 0xFFF4F4F0);
    const uint32_t bars[3] = {0xFF3070C0, 0xFF40A050, 0xFFD0A020};
    for (int i = 0; i < 3; ++i)
        p.Fill(20 + i * 76, 30, 84 + i * 76, 98, bars[i]);
    p.Add(sink, ROOT_FILE_RATING_NOTICE);
}

// The root frame's texts and the territory names, in English.
struct Text {
    uint32_t id;
    const char* text;
};
const Text TEXTS[] = {
    {7, "\n"},
    {23, "OK"},
    {24, "Cancel"},
    {2575, "International"},
    {2576, "America"},
    {2577, "Development"},
    {2578, "Europe"},
    {2579, "Asia Japan"},
    {2580, "Asia Korea"},
    {2581, "Asia China"},
    {68604, "This link opens a page in your web browser."},
    {68605, "Do not ask again"},
    {69099, "The wiki is written by players."},
    {87737, "Kestrane must restart to finish an update. Restart now?"},
};

} // namespace

void AddRoot(const Sink& sink) {
    AddFonts(sink);
    sink.add(sink.ctx, ROOT_FILE_FORMS, FORMS, sizeof(FORMS) - 1);
    AddBullet(sink);
    AddMessageImages(sink);
    AddCursors(sink);
    AddRatingNotice(sink);
    for (const Text& t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
