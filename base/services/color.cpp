// RGB and HSL colour conversion.
#include "base/services/color.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// The thirds of the hue circle as the colour tables were made with them, not
// exact thirds.
constexpr float COLOR_ONE_THIRD = 0.333333f;
constexpr float COLOR_TWO_THIRDS = 0.666666f;

// One channel as a function of its place t on the hue circle, after wrapping t by one turn: it
// climbs from p to q over the first sixth, holds q up to one half, falls back to p by two thirds
// and stays there.
float ColorHueToChannel(float p, float q, float t) {
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    float result;
    if (6.0f * t < 1.0f)
        result = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        result = q;
    else if (3.0f * t < 2.0f)
        result = p + (q - p) * (COLOR_TWO_THIRDS - t) * 6.0f;
    else
        result = p;
    // The shortened two-thirds constant can take the falling branch slightly below p, hence below
    // 0 when p is 0.
    if (result < 0.0f)
        return 0.0f;
    if (result > 1.0f)
        return 1.0f;
    return result;
}

} // namespace

void ColorAverage(u32 count, const u8 *rgbTriples, u8 *rgbOut) {
    ASSERT(count);
    for (u32 channel = 0; channel < 3; ++channel) {
        u32 sum = 0;
        // Summing the complements turns the division's rounding down into rounding up: 10 and 11
        // give 245 + 244 = 489, 489 / 2 = 244, and 255 - 244 = 11.
        for (u32 i = 0; i < count; ++i)
            sum += 255u - rgbTriples[3 * i + channel];
        rgbOut[channel] = (u8)(255u - sum / count);
    }
}

void ColorHslToRgb(float h, float s, float l, float *r, float *g, float *b) {
    if (s == 0.0f) {
        *r = *g = *b = l;
        return;
    }
    // q is the largest channel and p the smallest, with l midway: l = 0.25 and s = 0.5 give q =
    // 0.375 and p = 0.125.
    float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    float p = 2.0f * l - q;
    *r = ColorHueToChannel(p, q, h + COLOR_ONE_THIRD);
    *g = ColorHueToChannel(p, q, h);
    *b = ColorHueToChannel(p, q, h - COLOR_ONE_THIRD);
}

void ColorRgbToHsl(float r, float g, float b, float *h, float *s, float *l) {
    float max = r > g ? r : g;
    max = max > b ? max : b;
    float min = r < g ? r : g;
    min = min < b ? min : b;
    float lightness = (max + min) / 2.0f;
    float d = max - min;
    *l = lightness;
    // Greys leave here because d divides below, and for white 2 - max - min is zero too.
    if (d == 0.0f) {
        *h = 0.0f;
        *s = 0.0f;
        return;
    }
    *s = lightness < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    // The halves cancel in the differences below; with red largest, the hue becomes (g - b) /
    // (6d).
    float dR = (d / 2.0f + (max - r) / 6.0f) / d;
    float dG = (d / 2.0f + (max - g) / 6.0f) / d;
    float dB = (d / 2.0f + (max - b) / 6.0f) / d;
    float hue;
    if (r == max)
        hue = dB - dG;
    else if (g == max)
        hue = dR + COLOR_ONE_THIRD - dB;
    else
        hue = dG + COLOR_TWO_THIRDS - dR;
    // Red largest with more blue than green comes out negative: (1, 0, 0.5) gives about -0.083,
    // which wraps to 0.917.
    if (hue < 0.0f)
        hue += 1.0f;
    if (hue > 1.0f)
        hue -= 1.0f;
    *h = hue;
}
