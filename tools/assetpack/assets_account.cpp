// The asset pack's files for the log-in screens (see assetpack.h): the
// logo, the matrix card's cell frame and the English texts of the log-in
// frame, the message of the day and the matrix card.
#include "tools/assetpack/assetpack.h"

#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgtga.h"

namespace assetpack {

namespace {

constexpr u32 FILE_LOGO = 134737;       // 256 x 128
constexpr u32 FILE_CELL_FRAME = 282827; // 32 x 32

void AddPicture(const Sink &sink, u32 fileId, u32 w, u32 h, const std::vector<u32> &px) {
    void *level = (void *)px.data();
    CArray<u8> tga;
    if (ImgTgaWrite(&level, nullptr, GR_FORMAT_ARGB8888, {w, h}, 1, &tga))
        sink.add(sink.ctx, fileId, tga.m_data, tga.Count());
}

// The logo: a gold bar with a dark band across, over a clear ground.
void AddLogo(const Sink &sink) {
    const u32 w = 256, h = 128;
    std::vector<u32> px((size_t)w * h, 0);
    for (u32 y = 24; y < 104; ++y)
        for (u32 x = 16; x < 240; ++x)
            px[(size_t)y * w + x] = (y >= 56 && y < 72) ? 0xFF403018 : 0xFFE0B040;
    AddPicture(sink, FILE_LOGO, w, h, px);
}

// A cell of the matrix card: a two-pixel grey frame, the inside clear.
void AddCellFrame(const Sink &sink) {
    const u32 n = 32;
    std::vector<u32> px((size_t)n * n, 0);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x)
            if (x < 2 || y < 2 || x >= n - 2 || y >= n - 2)
                px[(size_t)y * n + x] = 0xFFA0A8B8;
    AddPicture(sink, FILE_CELL_FRAME, n, n, px);
}

struct AccountText {
    u32 id;
    const char *text;
};

const AccountText TEXTS[] = {
    {31, "Submit"},
    {173, "Log In"},
    {292, "Licence Agreement"},
    {311, "Change E-mail Address"},
    {315, "Your e-mail address changed from %str1% to %str2%. Please log in again."},
    {333, "E-mail Validation"},
    {338, "A new validation mail is on its way to %str1%."},
    {50513, "Hide interface"},
    {73187, "Rated for players of 12 and over"},
    {33250, "Announcements"},
    {58760, "Matrix Card"},
    {58761, "Enter the values of the cells marked 1, 2 and 3, in that order."},
    {61655, "Clear"},
};

} // namespace

void AddAccount(const Sink &sink) {
    AddLogo(sink);
    AddCellFrame(sink);
    for (const AccountText &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
