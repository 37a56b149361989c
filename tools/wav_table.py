#!/usr/bin/env python3
"""Reads recordings back with Python's own `wave` module and compares them with their sources.

Usage: wav_table.py RECORDINGS_DIR SOURCE.wav...
For each source, the recording is RECORDINGS_DIR/<source name>.wav. Prints one line per recording (file, rate,
bits, channels, duration, bytes) and whether it is sample for sample equal to its source; exits 1 when any is
not (or is missing).
"""
import os
import struct
import sys
import wave


def read(path):
    """(rate, bits, channels, frames as bytes) of a PCM WAV file, read by the `wave` module."""
    with wave.open(path, "rb") as w:
        return w.getframerate(), 8 * w.getsampwidth(), w.getnchannels(), w.readframes(w.getnframes())


def header_problem(path):
    """None when the RIFF and data sizes of the file describe it exactly, else what is wrong."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        return "no RIFF/WAVE header"
    riff = struct.unpack_from("<I", data, 4)[0]
    if riff != len(data) - 8:
        return "RIFF size %d, file length less 8 is %d" % (riff, len(data) - 8)
    at = 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if chunk == b"data":
            if at + 8 + size != len(data):
                return "data size %d, %d bytes follow the header" % (size, len(data) - at - 8)
            return None
        at += 8 + size + (size & 1)
    return "no data chunk"


def compare(source, recording):
    """(equal, detail): whether `recording` holds exactly the samples and format of `source`."""
    if not os.path.exists(recording):
        return False, "missing"
    problem = header_problem(recording)
    if problem:
        return False, problem
    want, got = read(source), read(recording)
    if want[:3] != got[:3]:
        return False, "format %s, source has %s" % (got[:3], want[:3])
    if want[3] != got[3]:
        first = next((i for i, (a, b) in enumerate(zip(want[3], got[3])) if a != b), min(len(want[3]), len(got[3])))
        return False, "samples differ from byte %d (%d bytes, source %d)" % (first, len(got[3]), len(want[3]))
    return True, "sample for sample equal to " + os.path.basename(source)


def table(recordings_dir, sources):
    rows, all_equal = [], True
    for source in sources:
        name = os.path.splitext(os.path.basename(source))[0] + ".wav"
        recording = os.path.join(recordings_dir, name)
        equal, detail = compare(source, recording)
        all_equal = all_equal and equal
        if os.path.exists(recording) and not detail.startswith("no "):
            rate, bits, channels, frames = read(recording)
            duration = len(frames) / float(rate * channels * bits // 8)
            rows.append((name, str(rate), str(bits), str(channels), "%.3f s" % duration,
                         str(os.path.getsize(recording)), ("OK: " if equal else "DIFFERENT: ") + detail))
        else:
            rows.append((name, "-", "-", "-", "-", "-", "DIFFERENT: " + detail))
    head = ("file", "rate", "bits", "channels", "duration", "bytes", "compared with its source")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    for row in [head] + rows:
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
    return all_equal


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    return 0 if table(argv[1], argv[2:]) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
