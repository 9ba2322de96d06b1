// The native download windows and their controls (see dlwindow.h).
#include "vx/download/dlwindow.h"

#include "base/os/win32/osinput.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "vx/const/const.h"

namespace {

// Paints the controls of the download windows and makes their pictures in code. A picture is built
// as DXT1 blocks when first asked for, kept, and decoded texel by texel whenever a picture control
// draws. Pictures and the shine write straight into the canvas, three bytes a pixel in blue,
// green, red order; the other controls go through the alert toolkit. Bars and the shine take their
// position from the control's data bytes, which callers replace with DownloadWindowSetControlData.
constexpr u32 TEXTEMB_CAPTION = 52;
// One colour per pixel column, repeated across the window: two columns of the darker grey, then
// two of the lighter.
constexpr u32 BACKGROUND[4] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};
// Indexed by the picture enum. Both sides must be multiples of four, because PictureMake divides
// them into 4 x 4 blocks.
constexpr u32 PICTURE_SIZES[DOWNLOAD_PICTURES][2] = {{460, 136}, {512, 360}, {16, 16}, {80, 64}, {512, 84}};
constexpr u32 SHINE_BAND = 48;

u16 Rgb565(u32 r, u32 g, u32 b) {
    return (u16)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The high bits are repeated in the low ones so that the full range is reached: 31 becomes 248 | 7
// = 255, and 0 stays 0.
u32 Expand565(u16 c) {
    u32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return 0xFF000000 | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// The pictures are drawn by the program itself: each block takes two
// colours from a gradient and a pattern of indexes, so the pictures read
// as shapes and bands of colour (banner: a dusk sky; logo: a shield; folder:
// a yellow folder; shade strip: a dark-to-clear ramp).
void PictureMake(u32 which, DownloadPicture *picture) {
    picture->width = PICTURE_SIZES[which][0];
    picture->height = PICTURE_SIZES[which][1];
    u32 bw = picture->width / 4;
    u32 bh = picture->height / 4;
    ArraySetCount(picture->blocks, bw * bh * 8);
    for (u32 by = 0; by < bh; ++by) {
        for (u32 bx = 0; bx < bw; ++bx) {
            u8 *block = picture->blocks.m_data + (by * bw + bx) * 8;
            // Runs from 0 in the top row towards 255 and drives the gradients; the banner's 34
            // block rows end at 33 * 255 / 34 = 247.
            u32 t = by * 255 / (bh ? bh : 1);
            u16 c0, c1;
            u32 indexes;
            switch (which) {
            case DOWNLOAD_PICTURE_FOLDER:
                c0 = Rgb565(240, 200, 80);
                c1 = Rgb565(150, 110, 30);
                // Each texel has a two-bit index, so 0x55555555 gives the whole block colour 1.
                // The two left blocks of the top row form the darker tab.
                indexes = (by == 0 && bx < 2) ? 0x55555555 : 0;
                break;
            case DOWNLOAD_PICTURE_LOGO: {
                // Distance from the middle in half blocks: with 20 blocks across it runs from -19
                // to 19 in odd steps, so both halves match.
                i32 dx = (i32)bx * 2 - (i32)bw + 1;
                // The shield narrows downwards. Of 16 rows, the top one has the limit 188 and
                // takes all 20 blocks (19 * 8 = 152), row 14 has 20 and takes the middle two, and
                // row 15 has 8 and takes none.
                bool inside = (u32)(dx < 0 ? -dx : dx) * 8 < (bh - by) * 8 + (bh - 1 - by) * 4;
                c0 = Rgb565(200, 160, 60);
                c1 = Rgb565(90, 40, 20);
                indexes = inside ? ((by + bx) % 3 ? 0 : 0xAAAAAAAA) : 0x55555555;
                break;
            }
            case DOWNLOAD_PICTURE_SHADE:
                // Three-colour mode: texels of index 3 are clear.
                c0 = Rgb565(0, 0, 0);
                // Colour 1 stays above black, which keeps the block in three-colour mode. Of the
                // 21 rows, 0 to 10 show it, falling from 255 to 195 before rounding, and the rest
                // are clear.
                c1 = Rgb565(255 - t / 2, 255 - t / 2, 255 - t / 2);
                indexes = t < 128 ? 0x55555555 : 0xFFFFFFFF;
                break;
            default:
                c0 = Rgb565(40 + t / 3, 50 + t / 4, 110 - t / 4);
                c1 = Rgb565(20 + t / 2, 20 + t / 3, 60);
                indexes = ((bx * 7 + by * 3) % 11) ? 0x00000000 : 0xE4E4E4E4;
                break;
            }
            // Four-colour mode needs c0 above c1, and the lower banner rows come out the other way
            // round. Flipping the low bit of each index swaps 0 with 1 and 2 with 3, so each texel
            // keeps its colour after the swap.
            if (which != DOWNLOAD_PICTURE_SHADE && c0 <= c1) {
                u16 swap = c0;
                c0 = c1;
                c1 = swap;
                indexes ^= 0x55555555;
            }
            MemCopy(block, &c0, 2);
            MemCopy(block + 2, &c1, 2);
            MemCopy(block + 4, &indexes, 4);
        }
    }
}

void PictureDraw(const AlertCanvas &canvas, const AlertControl &ctl, u32 which, bool shaded) {
    const DownloadPicture &picture = DownloadPictureGet(which);
    i32 x0 = ctl.m_x0, y0 = ctl.m_y0, x1 = ctl.m_x1, y1 = ctl.m_y1;
    if (which == DOWNLOAD_PICTURE_BANNER || which == DOWNLOAD_PICTURE_FULL_BANNER) {
        // Centred in its rectangle, clamped to the window.
        x0 += ((i32)ctl.m_width - (i32)picture.width) / 2;
        y0 += ((i32)ctl.m_height - (i32)picture.height) / 2;
        x0 = x0 < 0 ? 0 : x0;
        y0 = y0 < 0 ? 0 : y0;
        x1 = x0 + (i32)picture.width;
        y1 = y0 + (i32)picture.height;
    }
    for (i32 y = y0 < 0 ? 0 : y0; y < y1 && y < (i32)canvas.height; ++y) {
        for (i32 x = x0 < 0 ? 0 : x0; x < x1 && x < (i32)canvas.width; ++x) {
            // The remainder repeats a picture that is smaller than its rectangle. Counting starts
            // at x0 and y0 even when these lie left of or above the canvas.
            u32 texel = DownloadPictureTexel(picture, (u32)(x - x0) % picture.width, (u32)(y - y0) % picture.height);
            if (!(texel >> 24))
                continue;
            u8 *p = canvas.pixels + ((size_t)y * canvas.width + (size_t)x) * 3;
            u8 bgr[3] = {(u8)(texel & 0xFF), (u8)((texel >> 8) & 0xFF), (u8)((texel >> 16) & 0xFF)};
            // Shading multiplies the canvas by the picture: white leaves a pixel as it is, black
            // turns it black, and 200 under 128 becomes 100.
            for (u32 c = 0; c < 3; ++c)
                p[c] = shaded ? (u8)((p[c] * bgr[c] + 127) / 255) : bgr[c];
        }
    }
}

u32 Channel(u32 color, u32 shift) {
    return (color >> shift) & 0xFF;
}

} // namespace

const DownloadPicture &DownloadPictureGet(u32 picture) {
    static DownloadPicture s_pictures[DOWNLOAD_PICTURES];
    ASSERT(picture < DOWNLOAD_PICTURES);
    // A width of 0 marks a picture not made yet. The returned reference points into the static
    // array, so callers need not copy it.
    if (!s_pictures[picture].width)
        PictureMake(picture, &s_pictures[picture]);
    return s_pictures[picture];
}

u32 DownloadPictureTexel(const DownloadPicture &picture, u32 x, u32 y) {
    // In the 460-wide banner, texel (9, 6) lies in block 1 * 115 + 2 = 117, at byte 936, and its
    // index starts at bit (2 * 4 + 1) * 2 = 18.
    const u8 *block = picture.blocks.m_data + ((y / 4) * (picture.width / 4) + x / 4) * 8;
    u16 c0, c1;
    u32 indexes;
    MemCopy(&c0, block, 2);
    MemCopy(&c1, block + 2, 2);
    MemCopy(&indexes, block + 4, 4);
    u32 index = (indexes >> (((y % 4) * 4 + x % 4) * 2)) & 3;
    u32 a = Expand565(c0), b = Expand565(c1);
    auto mix = [&](u32 wa, u32 wb, u32 d) {
        u32 out = 0xFF000000;
        for (u32 shift = 0; shift < 24; shift += 8)
            out |= ((Channel(a, shift) * wa + Channel(b, shift) * wb) / d) << shift;
        return out;
    };
    switch (index) {
    case 0:
        return a;
    case 1:
        return b;
    case 2:
        // The order of the two colours selects the mode: with c0 above c1, indexes 2 and 3 are
        // thirds between them, otherwise 2 is the half-way mix and 3 is clear.
        return c0 > c1 ? mix(2, 1, 3) : mix(1, 1, 2);
    default:
        return c0 > c1 ? mix(1, 2, 3) : 0;
    }
}

u32 DownloadCtl::DataWord() const {
    // Less than one whole word counts as 0, so a bar draws empty until data is set.
    if (m_data.Count() < 4)
        return 0;
    u32 word;
    MemCopy(&word, m_data.m_data, 4);
    return word;
}

DownloadWindow::DownloadWindow()
    : AlertWindow(ConstTextEmbGet(TEXTEMB_CAPTION), DOWNLOAD_WINDOW_WIDTH, DOWNLOAD_WINDOW_HEIGHT, true) {}

void DownloadWindow::OnInput(const OsMsg &msg) {
    if (msg.type == OS_MSG_DEVICE_CHANGE) {
        OnDeviceChange(msg.value == 1);
        // Device changes end here and do not reach AlertWindow; a derived window handles them by
        // overriding OnDeviceChange.
        return;
    }
    AlertWindow::OnInput(msg);
}

void DownloadWindow::OnDeviceChange(u32 arrived) {
    (void)arrived;
}

void DownloadWindow::AddBackground() {
    AddControls({
        new DownloadPattern({0, 0, 512, 360}, BACKGROUND, 4),
        new DownloadPictureCtl({28, 50, 488, 186}, DOWNLOAD_PICTURE_BANNER, false),
    });
}

void DownloadFrame::Draw(const AlertCanvas &canvas) {
    AlertFrame(canvas, m_x0, m_y0, m_x1, m_y1, 2, m_color);
}

void DownloadText::Draw(const AlertCanvas &canvas) {
    AlertText(canvas, m_x0, m_y0, m_x1, m_y1, Text(), m_color, m_format);
}

void DownloadOptionLink::Draw(const AlertCanvas &canvas) {
    u32 format = m_format | ((m_flags & ALERT_CTL_HOVERED) ? (u32)ALERT_TEXT_UNDERLINE : 0u);
    AlertText(canvas, m_x0, m_y0, m_x1, m_y1, Text(), (m_flags & ALERT_CTL_FOCUS) ? m_focusColor : m_color, format);
}

void DownloadProgressBar::Draw(const AlertCanvas &canvas) {
    u32 position = DataWord();
    // 4096 is a full bar: 2048 fills 200 of 400 pixels. Larger values are cut so the fill stays
    // inside the rectangle.
    if (position > 4096)
        position = 4096;
    AlertFill(canvas, m_x0, m_y0, m_x0 + (i32)(m_width * position / 4096), m_y1, m_color);
}

void DownloadPercentBar::Draw(const AlertCanvas &canvas) {
    u32 percent = DataWord();
    if (percent > 100)
        percent = 100;
    AlertFrame(canvas, m_x0, m_y0, m_x1, m_y1, 2, m_barColor);
    // Leaves out the two-pixel frame on both sides; the test keeps a narrow control from wrapping
    // below zero.
    u32 inner = m_width > 4 ? m_width - 4 : 0;
    // Adding 50 rounds to the nearest pixel: 33 percent of 196 is 64.68 and fills 65.
    u32 fill = (percent * inner + 50) / 100;
    if (fill > inner)
        fill = inner;
    AlertFill(canvas, m_x0 + 2, m_y0 + 2, m_x0 + 2 + (i32)fill, m_y1 - 2, m_barColor);
    char text[8];
    StrPrintf(text, arrsize(text), "%u%%", percent);
    AlertText(canvas, m_x0, m_y0, m_x1, m_y1, text, m_textColor,
              ALERT_TEXT_CENTER | ALERT_TEXT_VCENTER | ALERT_TEXT_BOLD);
}

void DownloadPictureCtl::Draw(const AlertCanvas &canvas) {
    PictureDraw(canvas, *this, m_picture, m_shaded);
}

DownloadPattern::DownloadPattern(const AlertRect &rect, const u32 *colors, u32 count)
    : DownloadCtl(0, rect, 0, nullptr) {
    // The colours are copied into the control's data, so the caller's array may go away
    // afterwards.
    ArraySetCount(m_data, count * 4);
    MemCopy(m_data.m_data, colors, count * 4);
}

void DownloadPattern::Draw(const AlertCanvas &canvas) {
    u32 count = m_data.Count() / 4;
    // The count is a divisor below, so a pattern without colours must not get past this point.
    if (!count)
        AssertFail("patternCount", __FILE__, __LINE__);
    for (i32 x = m_x0; x < m_x1; ++x) {
        u32 color;
        MemCopy(&color, m_data.m_data + ((u32)(x - m_x0) % count) * 4, 4);
        AlertFill(canvas, x, m_y0, x + 1, m_y1, color);
    }
}

void DownloadShine::Draw(const AlertCanvas &canvas) {
    // A band SHINE_BAND pixels wide whose middle runs across the rectangle
    // and out again as the phase grows; inside it, pixels whose channels lie
    // between the low and the high key move towards the light colour, the
    // more the nearer the band's middle.
    u32 span = m_width + 2 * SHINE_BAND;
    i32 middle = m_x0 - (i32)SHINE_BAND + (i32)(DataWord() % span);
    for (i32 y = m_y0 < 0 ? 0 : m_y0; y < m_y1 && y < (i32)canvas.height; ++y) {
        for (i32 x = m_x0 < 0 ? 0 : m_x0; x < m_x1 && x < (i32)canvas.width; ++x) {
            i32 d = x - middle;
            d = d < 0 ? -d : d;
            if (d >= (i32)SHINE_BAND / 2)
                continue;
            u8 *p = canvas.pixels + ((size_t)y * canvas.width + (size_t)x) * 3;
            bool keyed = true;
            for (u32 c = 0; c < 3; ++c)
                keyed = keyed && p[c] >= Channel(m_low, c * 8) && p[c] <= Channel(m_high, c * 8);
            if (!keyed)
                continue;
            // The weight is 255 at the middle and falls to 11 at distance 23, the last one drawn.
            u32 weight = 255 - (u32)d * 510 / SHINE_BAND;
            for (u32 c = 0; c < 3; ++c)
                p[c] = (u8)((Channel(m_light, c * 8) * weight + p[c] * (255 - weight) + 127) / 255);
        }
    }
}

void DownloadWindowSetControlData(DownloadWindow *window, u32 id, const void *data, u32 bytes) {
    // The id must belong to a DownloadCtl, because the cast is unchecked. A DownloadButton derives
    // from AlertButton and has no data, so it can only be given a new text.
    DownloadCtl *control = static_cast<DownloadCtl *>(window->Find(id));
    if (!control)
        AssertFail("control", __FILE__, __LINE__);
    ArraySetCount(control->m_data, bytes);
    // With 0 bytes data may be null; the control is then empty and DataWord reads 0.
    if (bytes)
        MemCopy(control->m_data.m_data, data, bytes);
    window->MarkDirty();
}

void DownloadWindowSetControlText(DownloadWindow *window, u32 id, const char *text) {
    AlertControl *control = window->Find(id);
    if (!control)
        AssertFail("control", __FILE__, __LINE__);
    control->SetText(text);
    window->MarkDirty();
}
