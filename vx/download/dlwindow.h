// The native download windows: 512 x 360 plain windows captioned with the
// product name, with a striped background, a banner picture, texts,
// buttons, progress bars and pictures, painted by the alert toolkit
// (dlalert.h). The download splash, the install-choice dialog and the
// archive's repair, install and error windows are built from them.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/download/dlalert.h"

constexpr u32 DOWNLOAD_WINDOW_WIDTH = 512;
constexpr u32 DOWNLOAD_WINDOW_HEIGHT = 360;

// The embedded pictures: DXT1 blocks, row by row.
enum : u32 {
    DOWNLOAD_PICTURE_BANNER = 0,      // 460 x 136
    DOWNLOAD_PICTURE_FULL_BANNER = 1, // 512 x 360
    DOWNLOAD_PICTURE_FOLDER = 2,      // 16 x 16
    DOWNLOAD_PICTURE_LOGO = 3,        // 80 x 64
    DOWNLOAD_PICTURE_SHADE = 4,       // 512 x 84
    DOWNLOAD_PICTURES = 5,
};

struct DownloadPicture {
    u32 width;
    u32 height;
    CArray<u8> blocks; // DXT1, 8 bytes per 4 x 4 texels
};

// The picture's decompressed DXT1 blocks (made when first asked for).
const DownloadPicture &DownloadPictureGet(u32 picture);
// The colour (0xAARRGGBB) of texel (x, y) of DXT1 blocks; alpha 0 for the
// transparent texels of the three-colour mode.
u32 DownloadPictureTexel(const DownloadPicture &picture, u32 x, u32 y);

class DownloadWindow : public AlertWindow {
public:
    DownloadWindow();
    void OnInput(const OsMsg &msg) override;
    // A disc or other device arrived (1) or was removed (0).
    virtual void OnDeviceChange(u32 arrived);
    // Adds the background pattern and the banner every screen starts with.
    void AddBackground();
};

// A control whose bytes ("data") a caller replaces.
class DownloadCtl : public AlertControl {
public:
    DownloadCtl(u32 id, const AlertRect &rect, u32 flags, const char *text) : AlertControl(id, rect, flags, text) {}
    CArray<u8> m_data;
    // The first u32 of the data, 0 without data.
    u32 DataWord() const;
};

class DownloadFrame : public DownloadCtl {
public:
    DownloadFrame(const AlertRect &rect, u32 color) : DownloadCtl(0, rect, 0, nullptr), m_color(color) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_color;
};

class DownloadText : public DownloadCtl {
public:
    DownloadText(u32 id, const AlertRect &rect, const char *text, u32 color, u32 format)
        : DownloadCtl(id, rect, 0, text), m_color(color), m_format(format) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_color;
    u32 m_format;
};

class DownloadButton : public AlertButton {
public:
    DownloadButton(u32 id, const AlertRect &rect, const char *text, u32 style, u32 face, u32 textColor)
        : AlertButton(id, rect, text, style, face, textColor, ALERT_CTL_BUTTON | ALERT_CTL_TABSTOP) {}
};

class DownloadOptionLink : public DownloadCtl {
public:
    DownloadOptionLink(u32 id, const AlertRect &rect, const char *text, u32 color, u32 focusColor, u32 format)
        : DownloadCtl(id, rect, ALERT_CTL_BUTTON | ALERT_CTL_HOVER | ALERT_CTL_TABSTOP, text), m_color(color),
          m_focusColor(focusColor), m_format(format) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_color;
    u32 m_focusColor;
    u32 m_format;
};

class DownloadProgressBar : public DownloadCtl {
public:
    DownloadProgressBar(u32 id, const AlertRect &rect, u32 color) : DownloadCtl(id, rect, 0, nullptr), m_color(color) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_color;
};

class DownloadPercentBar : public DownloadCtl {
public:
    DownloadPercentBar(u32 id, const AlertRect &rect, u32 barColor, u32 textColor)
        : DownloadCtl(id, rect, 0, nullptr), m_barColor(barColor), m_textColor(textColor) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_barColor;
    u32 m_textColor;
};

class DownloadPictureCtl : public DownloadCtl {
public:
    DownloadPictureCtl(const AlertRect &rect, u32 picture, bool shaded)
        : DownloadCtl(0, rect, 0, nullptr), m_picture(picture), m_shaded(shaded) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_picture;
    bool m_shaded;
};

class DownloadPattern : public DownloadCtl {
public:
    DownloadPattern(const AlertRect &rect, const u32 *colors, u32 count);
    void Draw(const AlertCanvas &canvas) override;
};

class DownloadShine : public DownloadCtl {
public:
    DownloadShine(u32 id, const AlertRect &rect, u32 light, u32 high, u32 low)
        : DownloadCtl(id, rect, 0, nullptr), m_light(light), m_high(high), m_low(low) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_light;
    u32 m_high;
    u32 m_low;
};

// Replaces the data of the first control with the id (which must exist) and
// marks the window dirty.
void DownloadWindowSetControlData(DownloadWindow *window, u32 id, const void *data, u32 bytes);
void DownloadWindowSetControlText(DownloadWindow *window, u32 id, const char *text);
