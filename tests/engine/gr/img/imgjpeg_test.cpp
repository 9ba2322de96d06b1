/*
 * Writes test pictures with the JPEG writer, decodes them with libjpeg-turbo and measures how far
 * the pixels moved. ExpectGoodEncoding is the main path: write, check the markers, decode, take
 * the PSNR, then do the same with a stream from libjpeg-turbo's own encoder and compare quality
 * and size. Source pixels are four bytes in the order blue, green, red, unused, while decoded data
 * is packed red, green, blue. The other tests cover flat and extreme content, appending and
 * refused arguments.
 */
#include "engine/gr/img/imgjpeg.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "tests/engine/gr/img/imgfile_test_util.h"

namespace {

using namespace imgfiletest;

// mgr has to stay the first member: libjpeg keeps a pointer to it in cinfo->err, and OnDecodeError
// casts that pointer back to DecodeError to reach jump.
struct DecodeError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg expects error_exit not to return, and its stock handler ends the process. Jumping back
// into Decode turns a rejected stream into a false result.
void OnDecodeError(j_common_ptr cinfo) {
    longjmp(((DecodeError *)cinfo->err)->jump, 1);
}

// Decodes with libjpeg-turbo into packed RGB; false when it rejects the data.
bool Decode(const u8 *data, u32 bytes, std::vector<u8> *rgb, ImgDims *dims, int *components) {
    jpeg_decompress_struct cinfo;
    DecodeError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnDecodeError;
    err.mgr.output_message = [](j_common_ptr) {};
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, bytes);
    jpeg_read_header(&cinfo, TRUE);
    *components = cinfo.num_components;
    // jpeg_read_header picks a default output colour space, so the override comes after it and
    // before jpeg_start_decompress. It fixes three bytes per pixel, which the buffer size and row
    // addresses rely on.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *dims = {cinfo.output_width, cinfo.output_height};
    rgb->assign((size_t)dims->x * dims->y * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb->data() + (size_t)cinfo.output_scanline * dims->x * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // libjpeg carries on past some damaged data with a mere warning, so a nonzero count is treated
    // as a failed decode.
    bool warned = err.mgr.num_warnings != 0;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return !warned;
}

// The reference encoder at the same quality and subsampling.
std::vector<u8> EncodeReference(const u8 *xrgb, ImgDims dims) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Given a null buffer, jpeg_mem_dest allocates one with malloc and leaves it to the caller.
    // mem and size are final after jpeg_finish_compress, hence the copy and the free that follow
    // it.
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = dims.x;
    cinfo.image_height = dims.y;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    // Chooses defaults from in_color_space, so that must be set already, and resets quality and
    // sampling factors, so those must come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, IMG_JPEG_QUALITY, TRUE);
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(xrgb + (size_t)cinfo.next_scanline * dims.x * 4);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<u8> out(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

// The source index 2 - c lines up blue, green, red with red, green, blue. A mean squared error of
// 6.5025 gives 10 * log10(65025 / 6.5025) = 40 dB; identical pictures return 99 instead of
// dividing by zero.
double Psnr(const u8 *xrgb, const std::vector<u8> &rgb, ImgDims dims) {
    double sum = 0;
    for (u32 i = 0; i < dims.x * dims.y; ++i)
        for (u32 c = 0; c < 3; ++c) {
            double d = (double)xrgb[i * 4 + 2 - c] - rgb[i * 3 + c];
            sum += d * d;
        }
    double mse = sum / (3.0 * dims.x * dims.y);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A photograph-like test picture: smooth colour gradients, a hard-edged dark
// disc, fine grey stripes and mild noise.
void Paint(TestImage &image, u32 seed) {
    Rng rng(seed);
    u8 *p = image.Level(0);
    for (u32 y = 0; y < image.dims.y; ++y)
        for (u32 x = 0; x < image.dims.x; ++x, p += 4) {
            float fx = (float)x / image.dims.x, fy = (float)y / image.dims.y;
            float r = 40 + 180 * fx, g = 60 + 150 * fy, b = 200 - 120 * fx * fy;
            float dx = fx - 0.6f, dy = fy - 0.4f;
            if (dx * dx + dy * dy < 0.05f)
                r *= 0.6f, g *= 0.6f, b *= 0.6f;
            // The stripes lie strictly between a fifth and a third of the width: columns 52 to 84
            // of 256, and none when the width is 8. Testing bit 1 of x makes each stripe two
            // pixels wide.
            if (x > image.dims.x / 5 && x < image.dims.x / 3) {
                float stripe = (x & 2) ? 12.0f : -12.0f;
                r += stripe, g += stripe, b += stripe;
            }
            float noise = (float)(rng.Below(9)) - 4;
            auto clamp = [](float v) { return (u8)(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(b + noise);
            p[1] = clamp(g + noise);
            p[2] = clamp(r + noise);
            p[3] = (u8)rng.Next(); // the unused byte must not matter
        }
}

// Our output decoded by libjpeg-turbo: above a PSNR floor, and against
// libjpeg-turbo's own encoder at quality 95 with 2 x 2 chroma no worse in
// quality and hardly larger.
void ExpectGoodEncoding(const TestImage &image, double floor) {
    CArray<u8> file;
    ASSERT_EQ(ImgJpegWrite(image.bits, nullptr, GR_FORMAT_XRGB8888, image.dims, 1, &file), 1u);
    ASSERT_GE(file.m_count, 4u);
    EXPECT_EQ(file.m_data[0], 0xFF);
    EXPECT_EQ(file.m_data[1], 0xD8);
    EXPECT_EQ(file.m_data[file.m_count - 2], 0xFF);
    EXPECT_EQ(file.m_data[file.m_count - 1], 0xD9);

    std::vector<u8> rgb;
    ImgDims decoded;
    int components = 0;
    ASSERT_TRUE(Decode(file.m_data, file.m_count, &rgb, &decoded, &components));
    EXPECT_EQ(components, 3);
    ASSERT_EQ(decoded.x, image.dims.x);
    ASSERT_EQ(decoded.y, image.dims.y);
    double ours = Psnr(image.Level(0), rgb, image.dims);
    EXPECT_GT(ours, floor);

    std::vector<u8> reference = EncodeReference(image.Level(0), image.dims);
    std::vector<u8> refRgb;
    ASSERT_TRUE(Decode(reference.data(), (u32)reference.size(), &refRgb, &decoded, &components));
    double theirs = Psnr(image.Level(0), refRgb, image.dims);
    EXPECT_GT(ours, theirs - 0.25) << "ours " << ours << " dB, theirs " << theirs << " dB";
    // Allows five percent plus 64 bytes: against a reference of 1000 bytes the file must stay
    // under 1114.
    EXPECT_LT(file.m_count, reference.size() * 21 / 20 + 64)
        << "ours " << file.m_count << " bytes, theirs " << reference.size();
}

TEST(ImgJpeg, DecodesAboveThePsnrFloor) {
    // Small images are mostly the disc's edge, so their floor is lower.
    struct Case {
        ImgDims dims;
        double floor;
    } cases[] = {{{1, 1}, 45}, {{8, 8}, 30}, {{17, 9}, 33}, {{97, 61}, 39}, {{256, 160}, 40}};
    // With 2 x 2 chroma one coding unit covers 16 x 16 pixels, so 17 x 9 needs two units across,
    // both partly filled.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dims.x << "x" << c.dims.y);
        TestImage image(GR_FORMAT_XRGB8888, c.dims, 1);
        Paint(image, c.dims.x);
        ExpectGoodEncoding(image, c.floor);
    }
}

// Flat colours come back almost exactly; the stream parses as one
// baseline frame whatever the content.
TEST(ImgJpeg, FlatAndExtremeImages) {
    u32 colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
    for (u32 colour : colours) {
        TestImage image(GR_FORMAT_XRGB8888, {24, 20}, 1);
        for (u32 i = 0; i < 24 * 20; ++i)
            ((u32 *)image.Level(0))[i] = colour;
        CArray<u8> file;
        ASSERT_EQ(ImgJpegWrite(image.bits, nullptr, GR_FORMAT_XRGB8888, image.dims, 1, &file), 1u);
        std::vector<u8> rgb;
        ImgDims dims;
        int components;
        ASSERT_TRUE(Decode(file.m_data, file.m_count, &rgb, &dims, &components)) << std::hex << colour;
        for (u32 i = 0; i < 24 * 20; ++i)
            for (u32 c = 0; c < 3; ++c)
                ASSERT_NEAR(rgb[i * 3 + c], (colour >> (16 - 8 * c)) & 0xFF, 3) << std::hex << colour;
    }
    // Full-range noise drives every coefficient size.
    // (Subsampling wipes out most of the chroma noise, hence the low floor.)
    TestImage noise(GR_FORMAT_XRGB8888, {64, 48}, 1);
    noise.Fill(3);
    ExpectGoodEncoding(noise, 10.0);
    // A checkerboard of black and white pixels: the largest AC values.
    for (u32 i = 0; i < 64 * 48; ++i)
        ((u32 *)noise.Level(0))[i] = ((i + i / 64) & 1) ? 0xFFFFFF : 0;
    // Black and white pixels carry no chroma, so subsampling loses nothing here and the floor can
    // lie far above that of the noise.
    ExpectGoodEncoding(noise, 30.0);
}

TEST(ImgJpeg, AppendsAndRefuses) {
    TestImage image(GR_FORMAT_XRGB8888, {20, 10}, 1);
    Paint(image, 2);
    CArray<u8> alone;
    ASSERT_EQ(ImgJpegWrite(image.bits, nullptr, GR_FORMAT_XRGB8888, image.dims, 1, &alone), 1u);
    CArray<u8> file;
    ArrayAssign(file, (const u8 *)"abc", 3);
    ASSERT_EQ(ImgJpegWrite(image.bits, nullptr, GR_FORMAT_XRGB8888, image.dims, 1, &file), 1u);
    ASSERT_EQ(file.m_count, 3 + alone.m_count);
    EXPECT_EQ(memcmp(file.m_data, "abc", 3), 0);
    EXPECT_EQ(memcmp(file.m_data + 3, alone.m_data, alone.m_count), 0);

    struct Case {
        const char *name;
        u32 format;
        ImgDims dims;
        u32 levels;
    } cases[] = {
        {"ARGB 8888", GR_FORMAT_ARGB8888, {20, 10}, 1},
        {"RGB 888", GR_FORMAT_RGB888, {20, 10}, 1},
        {"two levels", GR_FORMAT_XRGB8888, {20, 10}, 2},
        {"zero dims", GR_FORMAT_XRGB8888, {0, 0}, 1},
        {"zero width", GR_FORMAT_XRGB8888, {0, 10}, 1},
        {"too wide for a frame header", GR_FORMAT_XRGB8888, {65536, 1}, 1},
    };
    // The buffer stays the 800 bytes of a 20 x 10 image whatever size a case claims; 65536 x 1
    // would need 262144. A refusal must therefore come from the arguments, and the unchanged count
    // shows that earlier contents survive it. A JPEG frame header stores each side in 16 bits, so
    // 65535 is the limit.
    for (const Case &c : cases) {
        EXPECT_EQ(ImgJpegWrite(image.bits, nullptr, c.format, c.dims, c.levels, &file), 0u) << c.name;
        EXPECT_EQ(file.m_count, 3 + alone.m_count) << c.name;
    }
}

} // namespace
