#!/usr/bin/env python3
"""Writes short PCM WAV files of tones, the sample playlist that the demo and the end-to-end tests play.

Usage: make_tones.py OUTDIR [SECONDS]
Writes tone-44k-16bit-stereo.wav, tone-48k-24bit-stereo.wav and tone-22k-8bit-mono.wav into OUTDIR.
"""
import math
import os
import struct
import sys
import wave

# (file name, rate, bits, channels, tone frequencies in Hz, one per channel)
PLAYLIST = [
    ("tone-44k-16bit-stereo.wav", 44100, 16, 2, (440.0, 660.0)),
    ("tone-48k-24bit-stereo.wav", 48000, 24, 2, (523.25, 784.0)),
    ("tone-22k-8bit-mono.wav", 22050, 8, 1, (330.0,)),
]


def encode(value, bits):
    """One sample in [-1, 1] as the little-endian bytes of a PCM sample of `bits` (8-bit is unsigned)."""
    full = (1 << (bits - 1)) - 1
    level = int(round(value * full))
    if bits == 8:
        return bytes([level + 128])
    return level.to_bytes(bits // 8, "little", signed=True)


def tone_frames(rate, bits, frequencies, seconds):
    frames = bytearray()
    count = int(rate * seconds)
    fade = max(1, rate // 100)  # 10 ms in and out, so the tones start and stop without a click
    for n in range(count):
        envelope = min(1.0, n / fade, (count - 1 - n) / fade)
        # A slow glide in pitch makes every block of the file differ from the others.
        glide = 1.0 + 0.05 * n / count
        for f in frequencies:
            frames += encode(0.6 * envelope * math.sin(2 * math.pi * f * glide * n / rate), bits)
    return bytes(frames)


def write_wav(path, rate, bits, channels, frames):
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(bits // 8)
        out.setframerate(rate)
        out.writeframes(frames)


def write_tone(path, rate, bits, frequencies, seconds):
    write_wav(path, rate, bits, len(frequencies), tone_frames(rate, bits, frequencies, seconds))
    return path


def write_playlist(folder, seconds=3.0):
    """Writes the three files of the sample playlist into `folder`; returns their paths in playing order."""
    os.makedirs(folder, exist_ok=True)
    return [write_tone(os.path.join(folder, name), rate, bits, freqs, seconds)
            for name, rate, bits, _, freqs in PLAYLIST]


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    seconds = float(argv[2]) if len(argv) > 2 else 3.0
    for path in write_playlist(argv[1], seconds):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
