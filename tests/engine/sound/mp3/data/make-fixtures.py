#!/usr/bin/env python3
"""Writes the MP3 decoder's test streams into this folder.

Each stream is a generated WAV (tones, chords, transients) encoded once with
Debian's `lame` (package lame 3.100) with `-t`, so that no information frame
precedes the audio. Only remaking the streams needs lame; the tests read the
committed files. Run from anywhere: python3 make-fixtures.py
"""
import math
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def lcg(seed):
    state = seed & 0xFFFFFFFF
    while True:
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        yield (state >> 8) / float(1 << 24) * 2.0 - 1.0


def tone(rate, seconds, freqs, amplitude, channels, pan=0.0):
    """Sum of sines; with two channels the right one is panned by `pan`."""
    frames = int(rate * seconds)
    out = []
    for n in range(frames):
        v = sum(math.sin(2 * math.pi * f * n / rate) for f in freqs) / len(freqs) * amplitude
        if channels == 1:
            out.append([v])
        else:
            r = sum(math.sin(2 * math.pi * f * 1.01 * n / rate + 0.3) for f in freqs) / len(freqs) * amplitude
            out.append([v, r * (1.0 - pan) + v * pan])
    return out


def transients(rate, seconds, channels, seed):
    """Decaying noise bursts every 150 ms over a quiet tone: short blocks."""
    frames = int(rate * seconds)
    noise = lcg(seed)
    period = int(rate * 0.15)
    out = []
    for n in range(frames):
        age = n % period
        burst = math.exp(-age / (rate * 0.004)) * next(noise) * 24000.0
        base = math.sin(2 * math.pi * 220 * n / rate) * 3000.0
        v = base + burst
        out.append([v] if channels == 1 else [v, base * 0.5 - burst * 0.7])
    return out


def write_wav(path, rate, samples):
    channels = len(samples[0])
    data = bytearray()
    for frame in samples:
        for v in frame:
            data += struct.pack('<h', max(-32768, min(32767, int(round(v)))))
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<IHHIIHH', 16, 1, channels, rate, rate * channels * 2, channels * 2, 16))
        f.write(b'data' + struct.pack('<I', len(data)) + data)


# name, rate, channels, signal, lame options
STREAMS = [
    ('s44_joint_128', 44100, 2, lambda r: tone(r, 0.6, [440, 554, 659], 12000, 2), ['-m', 'j', '-b', '128']),
    ('s44_joint_trans', 44100, 2, lambda r: transients(r, 0.6, 2, 7), ['-m', 'j', '-b', '160']),
    ('s44_mono_320_trans', 44100, 1, lambda r: transients(r, 0.6, 1, 3), ['-m', 'm', '-b', '320']),
    ('s44_ms_160', 44100, 2, lambda r: tone(r, 0.6, [300, 1200, 5000], 14000, 2, 0.6), ['-m', 'f', '-b', '160']),
    ('s44_full_sine', 44100, 1, lambda r: tone(r, 0.6, [1000], 32767, 1), ['-m', 'm', '-b', '192']),
    ('s44_joint_vbr', 44100, 2, lambda r: transients(r, 0.6, 2, 11), ['-m', 'j', '-V', '2']),
    ('s48_stereo_192', 48000, 2, lambda r: tone(r, 0.6, [1000, 7000], 15000, 2), ['-m', 's', '-b', '192']),
    ('s48_joint_32', 48000, 2, lambda r: tone(r, 0.6, [500, 2500], 9000, 2, 0.8), ['-m', 'j', '-b', '32']),
    ('s32_mono_crc_64', 32000, 1, lambda r: tone(r, 0.6, [250, 3100], 16000, 1), ['-m', 'm', '-b', '64', '-p']),
    ('s22_joint_64', 22050, 2, lambda r: transients(r, 0.6, 2, 5), ['-m', 'j', '-b', '64']),
    ('s24_stereo_crc_96', 24000, 2, lambda r: tone(r, 0.6, [800, 3300], 12000, 2), ['-m', 's', '-b', '96', '-p']),
    ('s16_mono_32', 16000, 1, lambda r: tone(r, 0.6, [440, 2000], 14000, 1), ['-m', 'm', '-b', '32']),
    ('s16_ms_48', 16000, 2, lambda r: tone(r, 0.6, [600, 1700], 12000, 2, 0.7), ['-m', 'f', '-b', '48']),
    ('s11_joint_32', 11025, 2, lambda r: tone(r, 0.6, [330, 1500], 12000, 2), ['-m', 'j', '-b', '32']),
    ('s12_mono_24', 12000, 1, lambda r: transients(r, 0.6, 1, 9), ['-m', 'm', '-b', '24']),
    ('s8_mono_16', 8000, 1, lambda r: tone(r, 0.6, [500], 12000, 1), ['-m', 'm', '-b', '16']),
    ('s8_stereo_24', 8000, 2, lambda r: tone(r, 0.6, [700], 12000, 2), ['-m', 's', '-b', '24']),
]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for name, rate, channels, signal, options in STREAMS:
            wav = os.path.join(tmp, name + '.wav')
            write_wav(wav, rate, signal(rate))
            out = os.path.join(HERE, name + '.mp3')
            subprocess.run(['lame', '--quiet', '-t', '--resample', str(rate / 1000.0)] + options + [wav, out],
                           check=True)
            print(name, os.path.getsize(out))


if __name__ == '__main__':
    main()
