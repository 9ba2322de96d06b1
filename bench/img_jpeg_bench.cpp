// The JPEG writer against libjpeg-turbo at the same quality (95) and chroma
// subsampling (2 x 2) on generated 1280 x 720 screenshots: a smooth scene
// with hard shapes and fine detail, and one with text-like high-contrast
// detail. Throughput counts source pixels ("MPix/s" as a rate). Counters
// measured once per benchmark: "bytes" of output and "psnr" (dB over RGB)
// after decoding with libjpeg-turbo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "engine/gr/img/imgjpeg.h"

namespace {

// With 2 x 2 subsampling JPEG codes units of 16 x 16 pixels; 1280 x 720 is exactly 80 x 45 of
// them, so no edge padding enters the comparison.
constexpr u32 WIDTH = 1280;
constexpr u32 HEIGHT = 720;

// Xorshift generator; the seed must not be 0, or every output would be 0. MakeScene's kind * 7919
// + 1 gives 1 and 7920.
struct Rng {
    u32 x;
    u32 Next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// Limits first and then drops the fraction, since casting an out-of-range float to u8 is
// undefined.
u8 Clamp8(float v) {
    return (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// XRGB 8888 pixels: blue, green, red, unused.
std::vector<u8> MakeScene(u32 kind) {
    std::vector<u8> pixels((size_t)WIDTH * HEIGHT * 4);
    Rng rng{kind * 7919 + 1};
    for (u32 y = 0; y < HEIGHT; ++y)
        for (u32 x = 0; x < WIDTH; ++x) {
            u8 *p = &pixels[((size_t)y * WIDTH + x) * 4];
            float fx = (float)x / WIDTH, fy = (float)y / HEIGHT;
            float r, g, b;
            if (kind == 0) {
                r = 90 + 120 * fx + 20 * std::sin(fy * 20);
                g = 110 + 90 * fy;
                b = 160 - 100 * fx * fy;
                // The distance is in fractions of the width and height, so the shape is an
                // ellipse: a radius of about 0.141 gives 181 pixels across and 102 down from its
                // centre.
                float dx = fx - 0.3f, dy = fy - 0.5f;
                if (dx * dx + dy * dy < 0.02f)
                    r = 200, g = 60, b = 40;
                // One value from -3 to 3 goes to all three channels, so the grain changes
                // brightness and hardly the colour.
                float noise = (float)(rng.Next() % 7) - 3;
                r += noise, g += noise, b += noise;
            } else {
                bool ink = ((x / 3) % 7 < 2 && (y / 4) % 5 < 3) || ((x + y) % 97 < 2);
                r = ink ? 240 : 30 + 40 * fy;
                g = ink ? 230 : 35 + 30 * fx;
                b = ink ? 200 : 50;
            }
            p[0] = Clamp8(b);
            p[1] = Clamp8(g);
            p[2] = Clamp8(r);
            p[3] = 0;
        }
    return pixels;
}

// The first call makes both scenes, later ones reuse them. kind must be 0 or 1.
const std::vector<u8> &Scene(u32 kind) {
    static std::vector<u8> scenes[2] = {MakeScene(0), MakeScene(1)};
    return scenes[kind];
}

std::vector<u8> EncodeOwn(const std::vector<u8> &pixels) {
    void *levels[] = {(void *)pixels.data(), nullptr};
    CArray<u8> out;
    ImgJpegWrite(levels, nullptr, GR_FORMAT_XRGB8888, {WIDTH, HEIGHT}, 1, &out);
    // The output is copied into a vector, as EncodeTurbo does too, so both timings carry one such
    // copy.
    return std::vector<u8>(out.m_data, out.m_data + out.m_count);
}

std::vector<u8> EncodeTurbo(const std::vector<u8> &pixels) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    // As mem is null, libjpeg allocates the buffer and enlarges it as needed; it belongs to the
    // caller, hence the free below.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = WIDTH;
    cinfo.image_height = HEIGHT;
    cinfo.input_components = 4;
    // The libjpeg-turbo extension for blue, green, red and an ignored byte, which is MakeScene's
    // layout, so rows go in unconverted.
    cinfo.in_color_space = JCS_EXT_BGRX;
    // Needs in_color_space set already, and resets quality and sampling, so those two must follow
    // it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, IMG_JPEG_QUALITY, TRUE);
    // Component 0 is brightness; sampling it 2 x 2 against 1 x 1 for the others halves the colour
    // planes both ways.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(pixels.data() + (size_t)cinfo.next_scanline * WIDTH * 4);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Only after jpeg_finish_compress do mem and size describe the complete output.
    std::vector<u8> out(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

double Psnr(const std::vector<u8> &pixels, const std::vector<u8> &jpeg) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Set between reading the header, which fills in the default, and starting the decompression,
    // which uses it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    std::vector<u8> row(WIDTH * 3);
    double sum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        u32 y = cinfo.output_scanline;
        JSAMPROW out = row.data();
        jpeg_read_scanlines(&cinfo, &out, 1);
        for (u32 x = 0; x < WIDTH; ++x)
            for (u32 c = 0; c < 3; ++c) {
                // The source has blue first and the decoded row red first, so channel c is
                // compared with byte 2 - c: red, c = 0, with byte 2.
                double d = (double)pixels[((size_t)y * WIDTH + x) * 4 + 2 - c] - row[x * 3 + c];
                sum += d * d;
            }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    double mse = sum / (3.0 * WIDTH * HEIGHT);
    // Identical images would divide by 0, so they report 99. Otherwise an mse of 6.5025 gives
    // 65025 / 6.5025 = 10000, which is 40 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The encoder is a template argument, so both run through the same loop. Size and quality are
// taken from the last output, after timing.
template <std::vector<u8> (*Encode)(const std::vector<u8> &)>
void BM_JpegEncode(benchmark::State &state) {
    const std::vector<u8> &pixels = Scene((u32)state.range(0));
    std::vector<u8> last;
    for (auto _ : state) {
        last = Encode(pixels);
        benchmark::DoNotOptimize(last.data());
    }
    state.counters["MPix/s"] =
        benchmark::Counter((double)WIDTH * HEIGHT * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["bytes"] = (double)last.size();
    state.counters["psnr"] = Psnr(pixels, last);
}

// Arg 0 is the smooth scene, Arg 1 the text-like one.
BENCHMARK_TEMPLATE(BM_JpegEncode, EncodeOwn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_JpegEncode, EncodeTurbo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
