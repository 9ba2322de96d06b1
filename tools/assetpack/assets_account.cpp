// The asset pack's files for the log-in screens (see assetpack.h): the
// logo, the matrix card's cell frame, the account pages' art and the
// English texts of the log-in frame and dialogs, the message of the day,
// the matrix card and the account creation and edit screens.
#include "tools/assetpack/assetpack.h"

#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgtga.h"

namespace assetpack {

namespace {

// The size beside each id is the one its drawing function below uses; change the two together.
constexpr u32 FILE_LOGO = 134737;       // 256 x 128
constexpr u32 FILE_CELL_FRAME = 282827; // 32 x 32
constexpr u32 FILE_PAGE_DARK = 191398;  // 256 x 256
constexpr u32 FILE_PAGE_LIGHT = 191400; // 256 x 256
constexpr u32 FILE_BANNER = 192400;     // 512 x 64

// Encodes one ARGB level as a TGA in memory and hands it to the sink. `px` must hold w * h pixels,
// row by row from the top, as its size is not checked. If the encoding fails, nothing is added
// under the id.
void AddPicture(const Sink &sink, u32 fileId, u32 w, u32 h, const std::vector<u32> &px) {
    // The writer takes an array of level pointers, and the address of this one pointer serves as
    // an array of one. The cast only drops const to fit that parameter.
    void *level = (void *)px.data();
    CArray<u8> tga;
    if (ImgTgaWrite(&level, nullptr, GR_FORMAT_ARGB8888, {w, h}, 1, &tga))
        sink.add(sink.ctx, fileId, tga.m_data, tga.Count());
}

// The logo: a gold bar with a dark band across, over a clear ground.
void AddLogo(const Sink &sink) {
    // The bar covers columns 16 to 239 and rows 24 to 103, leaving clear margins of 16 pixels at
    // the sides and 24 above and below. The band takes rows 56 to 71, with 32 gold rows on either
    // side of it, so the logo is symmetric. Moving one bound means moving its partner.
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
    // Pixels start at zero, which is fully transparent, and only the frame is painted over. With n
    // = 32 the frame is columns and rows 0, 1, 30 and 31, which leaves a clear square of 28 x 28
    // inside.
    std::vector<u32> px((size_t)n * n, 0);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x)
            if (x < 2 || y < 2 || x >= n - 2 || y >= n - 2)
                px[(size_t)y * n + x] = 0xFFA0A8B8;
    AddPicture(sink, FILE_CELL_FRAME, n, n, px);
}

// The page art of the account pages: a slate ground darkening towards the
// bottom with a thin light rule near the top; the light variant is lighter.
void AddPageArt(const Sink &sink, u32 fileId, u32 base) {
    // `base` is the blue value of the top row, and red and green are derived from it. It must not
    // exceed 255, or the channels would spill into one another when they are packed.
    const u32 n = 256;
    std::vector<u32> px((size_t)n * n, 0);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            // The shade falls by almost half from top to bottom: a base of 0x50 (80) goes from 80
            // in row 0 to 80 - 39 = 41 in row 255, and 0x80 (128) goes from 128 to 65. The product
            // comes before the division because y / (2 * n) alone would be zero in every row.
            const u32 shade = base - y * base / (2 * n);
            // The rule has the same brightness in both variants, since it replaces the shade
            // instead of adding to it.
            const bool rule = y == 6 || y == 7;
            // One value drives all three channels, red at a half, green at three quarters and blue
            // in full, which keeps the slate tint at each brightness. A shade of 80 gives 40, 60
            // and 80, packed as 0xE0283C50; the rule's 0xB0 gives 0xE05884B0. The alpha of 0xE0
            // leaves the page slightly see-through.
            const u32 c = rule ? 0xB0 : shade;
            px[(size_t)y * n + x] = 0xE0000000u | (c / 2) << 16 | (c * 3 / 4) << 8 | c;
        }
    AddPicture(sink, fileId, n, n, px);
}

// The creation banner: a dark blue band with a gold stripe at each edge.
void AddBanner(const Sink &sink) {
    const u32 w = 512, h = 64;
    std::vector<u32> px((size_t)w * h, 0);
    // Rows 0 to 3 and 60 to 63 are the gold stripes. Between them only green changes with x: it
    // starts at 0x28 and gains x * 0x30 / 512, at most 47 (0x2F) at x = 511. That ends at 0x57,
    // well below 0xFF, so the plain addition never carries into red.
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            px[(size_t)y * w + x] = (y < 4 || y >= h - 4) ? 0xFFE0B040 : 0xFF18284A + ((x * 0x30 / w) << 8);
    AddPicture(sink, FILE_BANNER, w, h, px);
}

// `text` points at a string literal, so a row owns nothing and stays valid for the whole run.
struct AccountText {
    u32 id;
    const char *text;
};

// The ids decide where a text lands, not the order of the rows: 171 goes to string file 0, record
// 171, and 47364 to file 46, record 260. The highest id here, 100086, is in file 97, and the
// pack's writer refuses ids from 101376 up. Marks such as %str1% and %num1% are stored as written;
// nothing here fills them in.
const AccountText TEXTS[] = {
    {171, "Account name"},
    {172, "Password"},
    {173, "Log In"},
    {174, "Create an account"},
    {177, "Forgot your password?"},
    {343, "Log In Again"},
    {344, "Log In"},
    {345, "Cancel"},
    {1276, "The account name %str1% is not valid: enter the e-mail address of your account."},
    {47364, "Service"},
    {47368, "Eastern service"},
    {47369, "Standard"},
    {47759, "Western service"},
    {82770, "Network diagnostics"},
    {89049, "Security character"},
    {89050, "Name one of your characters to confirm that the account is yours."},
    {89051, "Remember account"},
    {89218, "Log In"},
    {31, "Submit"},
    {33, "Change"},
    {43, "Fill in your name, an address line, the city, the postal code and the country."},
    {44, "Enter the postal address of the account's owner."},
    {45, "First name"},
    {46, "Last name"},
    {47, "Address"},
    {48, "Address (continued)"},
    {49, "City"},
    {50, "Postal code"},
    {51, "Country"},
    {52, "Enter a valid e-mail address."},
    {53, "The passwords differ."},
    {54, "Your e-mail address is your account name."},
    {55, "E-mail address"},
    {56, "E-mail address again"},
    {57, "Password again"},
    {76, "Account Details"},
    {78, "Create Account"},
    {79, "Choose a country"},
    {80, "Account Web Page"},
    {129, "The e-mail addresses differ."},
    {136, "What would you like to change?"},
    {137, "E-mail address"},
    {138, "Postal address"},
    {140, "Password"},
    {146, "Change Password"},
    {147, "Change Postal Address"},
    {148, "Change E-mail Address"},
    {149, "Edit Account"},
    {150, "Edit Account"},
    {151, "Edit Account"},
    {152, "Edit Account"},
    {153, "Edit Account"},
    {160, "A new account"},
    {162, "Create a new account"},
    {297, "At least %num1% characters."},
    {298, "Your account has been created."},
    {314, "Your e-mail address changed from %str1% to %str2%."},
    {323, "Your password has been changed."},
    {339, "Reset Password"},
    {341, "The reset instructions went to %str1%."},
    {447, "Create"},
    {31429, "Your e-mail address and a password of your choice make your log-in."},
    {41047, "This account is managed on its web page."},
    {97913, "Make this change on the account web page."},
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
    // The announcements of the yearly event windows, by window.
    {99835, "Festival of the New Moon"},
    {99836, "Lanterns line the harbour roads for two weeks of feasting."},
    {99837, "The Thaw"},
    {99838, "The mountain passes open again; the guides take travellers up."},
    {99839, "Day of Jests"},
    {99840, "For one day the town criers read nothing but riddles."},
    {99841, "Blossom Weeks"},
    {99842, "The orchards of the lowlands are in flower."},
    {99843, "The Long Road Races"},
    {99844, "Runners and riders race from the coast to the capital."},
    {99845, "Midsummer Bonfires"},
    {99846, "Fires burn on every hill through the shortest nights."},
    {99847, "Harbour Regatta"},
    {99848, "Boats of every guild race across the bay."},
    {99849, "Harvest Fair"},
    {99850, "Traders bring the first grain and fruit to the market squares."},
    {99851, "Scholars' Fortnight"},
    {99852, "The libraries lend their rarest books to every reader."},
    {99853, "Month of Masks"},
    {99854, "Masked dancers fill the streets after dark."},
    {99855, "Night of Shades"},
    {99856, "The old tales are told again around the fires."},
    {99857, "Feast of Plenty"},
    {99858, "Every hall sets an extra place at its table."},
    {99859, "Winter Lights"},
    {99860, "Candles in every window guide travellers home through the snow."},
    // The weekly announcements: the second rotation's, then the first's.
    {100057, "This week: the Hunters' Call"},
    {100058, "The wardens pay double for trophies of the wild."},
    {100059, "This week: the Miners' Week"},
    {100060, "Ore from the deep seams sells at twice its price."},
    {100061, "This week: the Fishers' Week"},
    {100062, "The lake gives up its rarest catches."},
    {100063, "This week: the Smiths' Week"},
    {100064, "The forges work for half their fee."},
    {100065, "This week: the Healers' Week"},
    {100066, "The temples teach their craft to anyone who asks."},
    {100067, "This week: the Pilgrims' Week"},
    {100068, "The shrines along the roads welcome walkers."},
    {100069, "Arena of the week: the Sunken Court"},
    {100070, "Teams meet in the flooded hall beneath the old palace."},
    {100071, "Arena of the week: the Ash Field"},
    {100072, "Teams meet on the burnt plain below the volcano."},
    {100073, "Arena of the week: the Glass Gardens"},
    {100074, "Teams meet among the crystal hedges."},
    {100075, "Arena of the week: the Salt Flats"},
    {100076, "Teams meet on the white shore of the dead sea."},
    {100077, "Arena of the week: the High Bridge"},
    {100078, "Teams meet on the span between two peaks."},
    {100079, "Arena of the week: the Old Quarry"},
    {100080, "Teams meet among the cut stones."},
    {100081, "Arena of the week: the Reed Marsh"},
    {100082, "Teams meet on the paths through the reeds."},
    {100083, "Arena of the week: the Frost Ring"},
    {100084, "Teams meet on the frozen lake."},
    {100085, "Arena of the week: the Twin Towers"},
    {100086, "Teams meet on the walls between the towers."},
};

} // namespace

void AddAccount(const Sink &sink) {
    AddLogo(sink);
    AddCellFrame(sink);
    // Both pages share one drawing function and differ only in the base brightness and the file
    // id.
    AddPageArt(sink, FILE_PAGE_DARK, 0x50);
    AddPageArt(sink, FILE_PAGE_LIGHT, 0x80);
    AddBanner(sink);
    // All texts go in under language 0. Other areas can add texts to the same string files,
    // because the pack's writer merges the records before it builds a file.
    for (const AccountText &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
