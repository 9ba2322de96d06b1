// Colour adjustment: changes the colours of an image in place through a 3 x 4
// colour matrix (brightness and contrast, per-channel scale, hue, saturation
// and luminance). Callers build the matrix from the identity with the
// composing operations and apply it once to all levels of an image; the work
// per texel is done by a colour adjuster registered for the image's format.
#pragma once

#include "base/rtl/hash.h"
#include "engine/gr/img/imgfmt.h"

// Rows 0, 1, 2 give the new blue, green and red; in each row the first three
// entries multiply the old blue, green and red and the fourth is an offset in
// units of an 8-bit channel.
struct ImgAdjMatrix {
    float m[12];
};

// Luma of an 8-bit colour (the weights add up to 65793, so white stays 255).
inline u32 ImgAdjLuma(u32 r, u32 g, u32 b) {
    return (14443 * r + 46649 * g + 4701 * b) >> 16;
}

void ImgAdjMatrixIdentity(ImgAdjMatrix &matrix);
// second := first * second as affine maps: the result applies the old second,
// then first.
void ImgAdjMatrixConcat(const ImgAdjMatrix &first, ImgAdjMatrix &second);

// The composing operations append their own matrix after the caller's.
// Brightness b moves the result by 256 * b; contrast c scales around 128.
void ImgAdjChannelBrightnessContrast(float blueBrightness, float greenBrightness, float redBrightness,
                                     float contrast, ImgAdjMatrix &matrix);
void ImgAdjBrightnessContrast(float brightness, float contrast, ImgAdjMatrix &matrix);
void ImgAdjChannelScale(float blue, float green, float red, ImgAdjMatrix &matrix);
// Rotates the colour plane around the grey axis by hue (radians), scales the
// distance from grey by saturation and the grey component by luminance.
void ImgAdjHueSaturation(float hue, float saturation, float luminance, ImgAdjMatrix &matrix);

// The matrix in 16.16 fixed point, each entry truncated toward zero.
void ImgAdjMatrixToFixed(const ImgAdjMatrix &matrix, int fixedMatrix[12]);

// Adjusts levels 0 .. levels - 1 of an image in place.
void ImgAdjApplyMatrix(void *const *levelBits, u32 format, const ImgDims &dims, u32 levels,
                       const ImgAdjMatrix *matrix);

// Registered colour adjuster: adjusts one level of dims texels in place.
class ImgColorAdjuster {
public:
    explicit ImgColorAdjuster(u32 format);
    virtual ~ImgColorAdjuster() = default;
    ImgColorAdjuster(const ImgColorAdjuster &) = delete;
    ImgColorAdjuster &operator=(const ImgColorAdjuster &) = delete;

    virtual void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const = 0;

    u32 m_format;
    CHashLink m_link;
};

// The registered adjuster of a format, or null.
const ImgColorAdjuster *ImgAdjFindAdjuster(u32 format);
