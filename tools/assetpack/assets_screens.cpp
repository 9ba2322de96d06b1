// The asset pack's files for the error and reconnect frames, the wait and
// countdown dialogs, the status icon, the progress bars and the loading
// screen (see assetpack.h): plain shapes drawn by code and written as TGA
// files, and the English texts these screens show.
#include "tools/assetpack/assetpack.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgtga.h"
#include "vx/const/const.h"

namespace assetpack {

namespace {

// An ARGB picture, rows top first.
struct Canvas {
    u32 w, h;
    std::vector<u32> px;
    Canvas(u32 width, u32 height, u32 color = 0) : w(width), h(height), px((size_t)width * height, color) {}
    void Set(i32 x, i32 y, u32 c) {
        if (x >= 0 && y >= 0 && (u32)x < w && (u32)y < h)
            px[(size_t)y * w + x] = c;
    }
    void Fill(i32 x0, i32 y0, i32 x1, i32 y1, u32 c) {
        for (i32 y = y0; y < y1; ++y)
            for (i32 x = x0; x < x1; ++x)
                Set(x, y, c);
    }
    // A filled disc, or a ring of the given width.
    void Disc(float cx, float cy, float r, u32 c, float ring = 0) {
        for (i32 y = (i32)(cy - r - 1); y <= (i32)(cy + r + 1); ++y)
            for (i32 x = (i32)(cx - r - 1); x <= (i32)(cx + r + 1); ++x) {
                const float d = std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy));
                if (d <= r && (ring <= 0 || d >= r - ring))
                    Set(x, y, c);
            }
    }
    // A frame of `edge` pixels around the rectangle.
    void Frame(i32 x0, i32 y0, i32 x1, i32 y1, i32 edge, u32 c) {
        Fill(x0, y0, x1, y0 + edge, c);
        Fill(x0, y1 - edge, x1, y1, c);
        Fill(x0, y0, x0 + edge, y1, c);
        Fill(x1 - edge, y0, x1, y1, c);
    }
};

void Add(const Sink &sink, u32 fileId, const Canvas &c) {
    void *level = (void *)c.px.data();
    CArray<u8> tga;
    if (ImgTgaWrite(&level, nullptr, GR_FORMAT_ARGB8888, {c.w, c.h}, 1, &tga))
        sink.add(sink.ctx, fileId, tga.m_data, tga.Count());
}

u32 Mix(u32 a, u32 b, float t) {
    u32 out = 0;
    for (u32 s = 0; s < 32; s += 8) {
        const float ca = (float)((a >> s) & 0xFF), cb = (float)((b >> s) & 0xFF);
        out |= (u32)std::lround(ca + (cb - ca) * t) << s;
    }
    return out;
}

// --- Error and reconnect frames ------------------------------------------------------

// The reconnect dialog's pictures are the message boxes' shared file
// (assets_root.cpp): picture 1 is its reconnect sign.

// --- Status icon -----------------------------------------------------------------

void AddStatusArt(const Sink &sink) {
    Canvas lights(64, 16);
    const u32 colors[3] = {0xFF30D040, 0xFFF0D020, 0xFFE03020};
    for (u32 i = 0; i < 3; ++i) {
        lights.Disc(8.0f + 16 * i, 8, 6.5f, 0xFF202020);
        lights.Disc(8.0f + 16 * i, 8, 5.5f, colors[i]);
        lights.Disc(6.5f + 16 * i, 6.5f, 1.5f, Mix(colors[i], 0xFFFFFFFF, 0.6f));
    }
    Add(sink, 277147, lights);
    Canvas download(16, 16);
    download.Disc(8, 8, 7.5f, 0xFF2060C0);
    download.Fill(7, 3, 9, 10, 0xFFFFFFFF);
    for (i32 i = 0; i < 4; ++i)
        download.Fill(4 + i, 8 + i, 12 - i, 9 + i, 0xFFFFFFFF);
    Add(sink, 8976, download);
}

// --- Progress bars ----------------------------------------------------------------

// A bar image of `w` texels: filled look left of a, a bright edge from a to
// b, empty look right of b.
Canvas BarImage(u32 w, u32 h, u32 a, u32 b, u32 fill, u32 empty) {
    Canvas c(w, h);
    for (u32 y = 0; y < h; ++y) {
        const float shade = y < h / 3 ? 0.35f : 0.0f; // a light top third
        for (u32 x = 0; x < w; ++x) {
            u32 color = x < a ? Mix(fill, 0xFFFFFFFF, shade) : x > b ? empty : 0xFFFFF0C0;
            if (a > b && x >= b && x <= a)
                color = 0xFFFFF0C0;
            c.Set((i32)x, (i32)y, color);
        }
    }
    return c;
}

Canvas FrameImage(u32 side, u32 edge, u32 outer, u32 inner) {
    Canvas c(side, side);
    c.Frame(0, 0, (i32)side, (i32)side, 1, outer);
    c.Frame(1, 1, (i32)side - 1, (i32)side - 1, (i32)edge - 1, inner);
    return c;
}

void AddProgressArt(const Sink &sink) {
    // Action bar: four looks.
    const u32 action[4] = {0xFF2E8BD8, 0xFFD88A2E, 0xFF3EB050, 0xFFB040C0};
    for (u32 i = 0; i < 4; ++i)
        Add(sink, 205419 + i, BarImage(256, 16, 180, 186, action[i], 0xFF20242C));
    Add(sink, 205424, FrameImage(32, 3, 0xFF0A0C10, 0xFFB0A070));
    Canvas pulse(32, 32);
    for (i32 e = 0; e < 4; ++e)
        pulse.Frame(e, e, 32 - e, 32 - e, 1, Mix(0xFFFFFFFF, 0x00FFFFFF, e / 4.0f));
    Add(sink, 205423, pulse);
    for (u32 &p : pulse.px)
        if (p >> 24)
            p = (p & 0xFF000000) | 0xFFD040;
    Add(sink, 205425, pulse);

    // Coloured bar: a white fill to be tinted and a bright marker column.
    Add(sink, 198581, BarImage(16, 16, 6, 5, 0xFFFFFFFF, 0x00000000));
    Canvas marker(16, 16);
    marker.Fill(5, 0, 7, 16, 0xFFFFFFFF);
    Add(sink, 198582, marker);
    Add(sink, 198583, FrameImage(16, 3, 0xFF000000, 0xFFFFFFFF));

    // Stat bar: ten looks, a team look to be tinted, borders and marks.
    const u32 stat[10] = {0xFFC83030, 0xFF3050D0, 0xFFD0B020, 0xFF30A040, 0xFF9040C0,
                          0xFFE0E0E0, 0xFF808080, 0xFF505050, 0xFFD07020, 0xFF20B0B0};
    for (u32 i = 0; i < 10; ++i)
        Add(sink, i < 9 ? 205426 + i : 205436, BarImage(16, 16, 5, 4, stat[i], 0xFF181818));
    Add(sink, 205435, BarImage(16, 16, 5, 4, 0xFFF0F0F0, 0xFF181818));
    Add(sink, 205437, FrameImage(32, 7, 0xFF000000, 0xFF9A8A60));
    Add(sink, 205438, FrameImage(16, 2, 0xFF000000, 0xFF9A8A60));
    const u32 marks[3] = {0xFF40A0FF, 0xFFFF8040, 0xFFFFFFFF};
    for (u32 i = 0; i < 3; ++i)
        Add(sink, 205439 + i, FrameImage(16, 2, marks[i], marks[i]));

    // Rate arrows: falling (left) and rising (right), 10 x 16 each.
    Canvas arrows(32, 16);
    for (i32 i = 0; i < 5; ++i) {
        arrows.Fill(1 + i * 2, 8 - i - 1, 3 + i * 2, 8 + i + 1, 0xFFE04040);
        arrows.Fill(17 - i * 2, 8 - i - 1, 19 - i * 2, 8 + i + 1, 0xFF40E040);
    }
    Add(sink, 31522, arrows);
}

// --- Loading screen ----------------------------------------------------------------

const u32 PICTURES[27] = {134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522,
                          164516, 164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969,
                          283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352};

// A landscape: a sky by the kind's hue, dark at the top (where the server's
// address shows), three hills and the ground.
Canvas Landscape(u32 kind) {
    Canvas c(1024, 512);
    const float hue = (float)kind / 27.0f * 6.2831853f;
    const auto channel = [&](float phase) { return (u32)(110 + 80 * std::cos(hue + phase)); };
    const u32 sky = 0xFF000000 | channel(0) << 16 | channel(2.1f) << 8 | channel(4.2f);
    for (u32 y = 0; y < 512; ++y)
        c.Fill(0, (i32)y, 1024, (i32)y + 1, Mix(Mix(sky, 0xFF101020, 0.7f), sky, y / 400.0f > 1 ? 1 : y / 400.0f));
    const u32 hill = Mix(sky, 0xFF203020, 0.7f);
    const float peaks[3][2] = {{220, 230}, {560, 170}, {860, 250}};
    for (const auto &p : peaks)
        for (i32 x = 0; x < 1024; ++x) {
            const float top = p[1] + std::fabs(x - p[0]) * 0.6f;
            if (top < 400)
                c.Fill(x, (i32)top, x + 1, 400, hill);
        }
    c.Fill(0, 400, 1024, 512, Mix(sky, 0xFF304018, 0.8f));
    // The sun, squeezed so that it shows round on the 4:3 screen.
    const u32 sun = Mix(sky, 0xFFFFF0C0, 0.8f);
    for (i32 y = 40; y < 140; ++y)
        for (i32 x = 830; x < 930; ++x)
            if ((x - 880) * (x - 880) + (y - 90) * (y - 90) * 9 / 4 <= 40 * 40)
                c.Set(x, y, sun);
    return c;
}

void AddLoadingArt(const Sink &sink) {
    for (u32 kind = 0; kind < 27; ++kind)
        Add(sink, PICTURES[kind], Landscape(kind));
    // The logo: a gold hourglass at the band's right end, clear of the
    // progress bar and its texts, which take the middle four fifths.
    Canvas logo(256, 32);
    for (i32 y = 3; y < 29; ++y) {
        const i32 half = y < 16 ? 6 - (y - 3) * 6 / 13 : (y - 16) * 6 / 13;
        logo.Fill(247 - half - 1, y, 247 + half + 2, y + 1, 0xFF403018);
        logo.Fill(247 - half, y, 247 + half + 1, y + 1, (y > 8 && y < 16) || y > 22 ? 0xFFE8C060 : 0xFF806030);
    }
    logo.Fill(239, 1, 256, 4, 0xFFE8C060);
    logo.Fill(239, 28, 256, 31, 0xFFE8C060);
    Add(sink, 205453, logo);
}

// The picture of map 0: green land in blue water under a gold frame.
void AddMapPictureArt(const Sink &sink) {
    Canvas c(256, 256, 0xFF284868);
    c.Fill(40, 56, 216, 200, 0xFF507838);
    c.Fill(96, 24, 168, 120, 0xFF608848);
    c.Fill(112, 120, 144, 152, 0xFFA08050);
    c.Frame(0, 0, 256, 256, 4, 0xFFC8B890);
    Add(sink, 164483, c);
}

// --- Texts ------------------------------------------------------------------------

struct TextEntry {
    u32 id;
    const char *text;
};

const TextEntry TEXTS[] = {
    // Pieces and buttons.
    {2, " "},
    {8, "%str1%"},
    {23, "OK"},
    {24, "Cancel"},
    {25, "Yes"},
    {26, "No"},
    // Error frames and addresses.
    // The brackets are escaped: bare, the text system reads them as a fix-up.
    {1240, "%str1%\n\nError code: \\[%str2%\\]"},
    {1241, "%str1%\n\nServer: %str2%"},
    {38864, "%str1%\n\nServers: %str2%, %str3%"},
    {1295, "This account may not play in %str1%."},
    {1296, "This account may not play in %str1% (server %str2%)."},
    {1270, "The name %str1% is already taken."},
    {1273, "The name %str1% is not allowed."},
    {1274, "The name %str1% is already in use."},
    {1275, "The name %str1% is too short or too long."},
    {1277, "No account is known for %str1%."},
    {1278, "The address %str1% has not been confirmed."},
    {99708, "The account %str1% has no game account."},
    // The code table.
    {1243, "The server is busy."},
    {1244, "The server is down for maintenance."},
    {1245, "The request timed out."},
    {1246, "Another session is logged in. Disconnect it?"},
    {1247, "The game client is out of date."},
    {1248, "The character is busy."},
    {1249, "The character could not be found."},
    {1250, "That character name is taken."},
    {1251, "The district is full."},
    {1252, "The new e-mail address is not valid."},
    {1253, "The map could not be found."},
    {1254, "The request was refused."},
    {1255, "The connection could not be made."},
    {1256, "The server closed the connection."},
    {1257, "The connection to the game server was lost."},
    {1258, "The connection to the server was lost."},
    {1259, "The account is locked."},
    {1261, "The password is wrong."},
    {1262, "The server reported an error."},
    {1263, "The account has expired."},
    {1264, "The e-mail address is already in use."},
    {1265, "The account is already logged in."},
    {1266, "Too many characters."},
    {1267, "The account is not activated."},
    {1268, "The game key is not valid."},
    {1269, "The reset code is not valid."},
    {1271, "This account is suspended."},
    {1272, "An unknown error occurred."},
    {1279, "The request is not allowed now."},
    {1280, "The account name or password is wrong."},
    {1281, "The server is full."},
    {1282, "The party is full."},
    {1283, "This territory is not available."},
    {1284, "The mission is not available."},
    {1288, "The guild could not be found."},
    {1289, "The district could not be reached."},
    {1290, "The district is closed."},
    {1291, "The map is not open to this character."},
    {1297, "The transfer failed."},
    {1299, "The name contains a word that is not allowed."},
    {1300, "The name is reserved."},
    {1302, "The item could not be found."},
    {1305, "The trade was refused."},
    {1306, "The trade was cancelled."},
    // Suspensions.
    {1307, "This account is closed for cheating."},
    {1308, "This account is closed for abuse."},
    {1309, "This account is closed for fraud."},
    {1310, "This account is closed."},
    {1315, "This account is closed for a payment problem."},
    {1316, "This account is suspended for %num1% minutes for spamming."},
    {1317, "This account is suspended for %num1% minutes for harassment."},
    {1318, "This account is suspended for %num1% minutes for abuse."},
    {1319, "This account is suspended for %num1% minutes for cheating."},
    {1320, "This account is suspended for %num1% minutes for botting."},
    {1321, "This account is suspended for %num1% minutes for language."},
    {1322, "This account is suspended for %num1% minutes for exploiting."},
    {1323, "This account is suspended for %num1% minutes."},
    {79423, "This account is under review: %str1%"},
    {81877, "please contact support."},
    // Reconnect, wait and countdown dialogs.
    {342, "Waiting for the server..."},
    {1130, "%str1%:%str2%"},
    {1416, "%str1%\n\nThis choice is undone in %num1% seconds."},
    // Status icon.
    {47336, "Downloaded: %num1% KB"},
    {47337, "Downloaded: %num1%.%num2% MB"},
    {47338, "Server: %str1%"},
    {47339, "Ping: %num1% ms (average %num2% ms)"},
    {47357, "Frame rate: %num1%"},
    // Loading screen.
    {1, ""},
    {680, "Connecting..."},
    {681, "Downloading %num1% KB (%num2% KB/s)"},
    {682, "Downloading %num1%.%num2% MB (%num3% KB/s)"},
    {683, "Storing downloaded files..."},
    {684, "Loading..."},
    {685, "The download server could not be reached."},
    {686, "Files left: %num1%"},
    // Re-authentication panel and map picture.
    {484, "This service needs you to log in again."},
    {485, "Log In"},
    {691, "Map"},
    // Stat numbers and the developer text dialog's sample.
    {4, "%num1%"},
    {5, "-%num1%"},
    {41, "Sample Text 0123"},
};

} // namespace

void AddScreens(const Sink &sink) {
    AddStatusArt(sink);
    AddProgressArt(sink);
    AddLoadingArt(sink);
    AddMapPictureArt(sink);
    for (const TextEntry &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
    // The loading screen shows the map's name; every map is named by its number.
    for (u32 map = 0; map < CONST_MAPS; ++map) {
        const ConstMissionClientData *row = ConstMissionGetClientData(map);
        if (!row || !row->nameText || row->nameText == TEXT_ID_NONE)
            continue;
        char name[32];
        snprintf(name, sizeof(name), "Map %u", map);
        sink.addText(sink.ctx, 0, row->nameText, name);
    }
}

} // namespace assetpack
