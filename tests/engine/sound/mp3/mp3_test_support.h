// Shared pieces of the MP3 decoder's tests: reading the committed streams,
// decoding a stream whole with our decoder and with the reference decoder
// (libmpg123, linked into these tests only), and comparing the two.
#pragma once

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sound/mp3/mp3.h"

namespace mp3test {

using Bytes = std::vector<u8>;

inline Bytes ReadFixture(const std::string &name) {
    const std::string path = std::string(VX_MP3_DATA_DIR) + "/" + name;
    Bytes out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    u8 buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return out;
}

// A stream decoded whole by our decoder: PCM, format, and the frames that
// yielded PCM.
struct Decoded {
    i32 opened = 0;
    WAVEFORMATEX format{};
    std::vector<i16> pcm;
    u32 frames = 0;
    i32 lastResult = 0;
};

inline Decoded DecodeOurs(const Bytes &bytes) {
    Mp3Startup();
    Decoded d;
    static Mp3State s_state;
    d.opened = Mp3Open(&s_state, bytes.data(), (u32)bytes.size(), &d.format);
    if (!d.opened)
        return d;
    u8 frame[MP3_FRAME_PCM_MAX];
    for (;;) {
        u8 *dst = frame;
        u32 left = sizeof(frame);
        d.lastResult = Mp3Decode(&s_state, &dst, &left);
        if (d.lastResult != 1)
            break;
        const u32 made = (u32)(dst - frame);
        const size_t at = d.pcm.size();
        d.pcm.resize(at + made / 2);
        memcpy(d.pcm.data() + at, frame, made);
        ++d.frames;
    }
    return d;
}

// The reference's float output, full scale 1.0.
struct Reference {
    long rate = 0;
    int channels = 0;
    std::vector<float> samples;
    bool ok = false;
};

struct MemoryReader {
    const Bytes *bytes;
    size_t pos;
};

inline mpg123_ssize_t ReferenceRead(void *handle, void *buffer, size_t count) {
    MemoryReader *r = (MemoryReader *)handle;
    const size_t left = r->bytes->size() - r->pos;
    if (count > left)
        count = left;
    memcpy(buffer, r->bytes->data() + r->pos, count);
    r->pos += count;
    return (mpg123_ssize_t)count;
}

inline off_t ReferenceSeek(void *handle, off_t offset, int whence) {
    MemoryReader *r = (MemoryReader *)handle;
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (off_t)r->pos : (off_t)r->bytes->size();
    const off_t to = base + offset;
    if (to < 0 || to > (off_t)r->bytes->size())
        return -1;
    r->pos = (size_t)to;
    return to;
}

// Decodes with libmpg123's portable decoder into 32-bit floats, without
// gapless trimming, so that its length is whole frames as ours is.
inline Reference DecodeReference(const Bytes &bytes) {
    Reference ref;
    int err = 0;
    mpg123_handle *mh = mpg123_new("generic", &err);
    if (!mh)
        return ref;
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
    mpg123_format_none(mh);
    const long *rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    MemoryReader reader{&bytes, 0};
    mpg123_replace_reader_handle(mh, ReferenceRead, ReferenceSeek, nullptr);
    if (mpg123_open_handle(mh, &reader) != MPG123_OK) {
        mpg123_delete(mh);
        return ref;
    }
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(mh, buffer.data(), buffer.size(), &done);
        if (result == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh, &ref.rate, &ref.channels, &encoding);
        }
        if (done) {
            const size_t at = ref.samples.size();
            ref.samples.resize(at + done / sizeof(float));
            memcpy(ref.samples.data() + at, buffer.data(), done);
        }
        if (result == MPG123_DONE) {
            ref.ok = true;
            break;
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return ref;
}

// Our 16-bit output beside the reference's rounded to our scale (full scale
// 32767, saturated): the largest difference and the RMS difference in LSB.
struct Difference {
    int maxDiff = 0;
    double rms = 0.0;
    int peak = 0; // our largest magnitude
    size_t worstAt = 0;
};

inline i32 RoundReference(float v) {
    double s = std::nearbyint((double)v * 32767.0);
    if (s > 32767.0)
        s = 32767.0;
    if (s < -32768.0)
        s = -32768.0;
    return (i32)s;
}

inline Difference CompareChannel(const std::vector<i16> &ours, const std::vector<float> &ref, u32 channels,
                                 u32 channel) {
    Difference d;
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = channel; i < ours.size() && i < ref.size(); i += channels, ++n) {
        const int diff = std::abs((int)ours[i] - RoundReference(ref[i]));
        if (diff > d.maxDiff) {
            d.maxDiff = diff;
            d.worstAt = i;
        }
        d.peak = std::max(d.peak, std::abs((int)ours[i]));
        sum += (double)diff * diff;
    }
    d.rms = n ? std::sqrt(sum / (double)n) : 0.0;
    return d;
}

} // namespace mp3test
