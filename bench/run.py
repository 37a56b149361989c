#!/usr/bin/env python3
"""make bench: how fast WaveWriter records, and what it costs while it waits.

Builds the benchmark programs in build/bench-native and build/bench-windows, then measures, in one run:
  - throughput: `corvane-host play` recording an N MiB 44.1 kHz 16-bit stereo WAV file (BENCH_MIB, default
    512) from and into a RAM-backed folder, alternating round by round with a plain block copy of the same
    file (ww-bench-copy) and sox converting the same PCM to WAV; natively and the Windows build under wine;
  - the plug-in fed from memory by ww-bench-host against a plain write loop of the same blocks from the same
    process into the same folder (ww-bench-host against-write), natively and under wine;
  - idle cost, pick-up latency and many short streams, with ww-bench-host; under wine beside the idle cost
    its floor, what the writer's 2 ms sleeps alone cost (ww-bench-win32-calls sleep), in the same run;
Under wine the plug-in measured is the release DLL, built by the preset windows-release and stripped as
`make dist` ships it.
  - the writer loop's cost per delivery, with Google Benchmark (ww-bench-loop).
Prints the table, writes bench/results/results.md and bench/results/throughput.png (gnuplot).

Environment: BENCH_MIB (512), BENCH_ROUNDS (5), BENCH_IDLE_SECONDS (10), BENCH_STREAMS (10000),
BENCH_WINE (1; 0 leaves out the Windows build), BENCH_BUILD (1; 0 uses what is built).
Exit status: 0 when every measurement ran and every recording checked out (a missed target is reported,
not an error), 1 otherwise.
"""

import json
import os
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# What else the machine was doing when the run began: the figures of a busy machine spread more.
LOAD_AT_START = os.getloadavg()[0]

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
RESULTS = BENCH / "results"
NATIVE = ROOT / "build" / "bench-native"
WINDOWS = ROOT / "build" / "bench-windows"
# The rule of every script: WINEPREFIX if set, else the build's own prefix.
WINE_PREFIX = Path(os.environ.get("WINEPREFIX") or ROOT / "build" / "wine-prefix")
RELEASE = ROOT / "build" / "windows-release"
RELEASE_DLL = WINDOWS / "release" / "WaveWriter.dll"  # the release build's DLL, stripped as the package holds it
BASELINE = RESULTS / "baseline.json"  # the figures shown beside this run's, as "Before"

MIB = int(os.environ.get("BENCH_MIB", "512"))
ROUNDS = max(1, int(os.environ.get("BENCH_ROUNDS", "5")))
IDLE_SECONDS = float(os.environ.get("BENCH_IDLE_SECONDS", "10"))
STREAMS = int(os.environ.get("BENCH_STREAMS", "10000"))
WANT_WINE = os.environ.get("BENCH_WINE", "1") != "0"
BUILD = os.environ.get("BENCH_BUILD", "1") != "0"
JOBS = os.environ.get("JOBS", "4")

BLOCK = 32768  # what the writer proposes to the host, and what the copy uses
RATE, CHANNELS, BITS = 44100, 2, 16
PLUGIN_HEADER = 46

LIMITS = {
    "native_copy": 0.9, "wine_copy": 0.8, "sox": 2.5, "idle_cpu": 0.005, "p99_ms": 3.0, "growth": 64 * 1024,
    "bench_host_copy": 0.95, "wine_write_loop": 0.95, "wine_idle_cpu": 0.015,
    "wine_idle_above_floor": 0.002,  # share of one core: 0.2 points
}
SLEEPS_PER_EMPTY_POLL = 1 / 16  # the writer's one 2 ms sleep per 16 empty polls

problems = []  # measurements that could not be made or whose recordings were wrong


def say(text):
    print(text, flush=True)


def problem(text):
    problems.append(text)
    say("  PROBLEM: " + text)


def run(cmd, cwd=None, env=None, timeout=900):
    """Runs a program; returns (seconds of wall time, CompletedProcess or None on time-out).

    Output goes through files, not pipes: the helper processes that wine starts inherit the program's
    output and outlive it, so a pipe would stay open long after the program itself has ended."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        start = time.perf_counter()
        process = subprocess.Popen([str(c) for c in cmd], cwd=cwd, env=env, stdout=out, stderr=err,
                                   stdin=subprocess.DEVNULL)
        # A wait with a time-out polls in steps of up to 50 ms, which would be the error of every figure
        # here: wait without one and let a timer end a program that overruns.
        timer = threading.Timer(timeout, process.kill)
        timer.start()
        try:
            returncode = process.wait()
        finally:
            timer.cancel()
        seconds = time.perf_counter() - start
        if returncode == -signal.SIGKILL and seconds >= timeout:
            return seconds, None
        out.seek(0)
        err.seek(0)
        return seconds, subprocess.CompletedProcess(cmd, returncode, out.read(), err.read())


def key_values(text):
    """The "key=value" words of a program's output (one or more to a line)."""
    values = {}
    for word in text.split():
        if "=" in word:
            key, _, value = word.partition("=")
            values[key] = value
    return values


def tail(done):
    if done is None:
        return "timed out"
    return (done.stderr.strip() or done.stdout.strip())[-600:]


# ---------------------------------------------------------------------------------------------------- build

def build(folder, targets, extra):
    """Configures (once) and builds each target; returns the set of targets that built."""
    if not BUILD:
        return {t for t in targets if any((folder / "bin").glob(t + "*"))} | {"WaveWriter"}
    if not (folder / "CMakeCache.txt").exists():
        _, done = run(["cmake", "-S", BENCH, "-B", folder, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"] + extra)
        if done is None or done.returncode != 0:
            problem(f"configuring {folder.name} failed: {tail(done)}")
            return set()
    built = set()
    for target in targets:
        _, done = run(["cmake", "--build", folder, "-j", JOBS, "--target", target], timeout=1800)
        if done is not None and done.returncode == 0:
            built.add(target)
        else:
            say(f"  ({folder.name}: {target} did not build: {tail(done).splitlines()[-1] if done else 'timed out'})")
    return built


def build_release():
    """The DLL that `make dist` packages: preset windows-release, stripped into RELEASE_DLL."""
    if BUILD:
        if not (RELEASE / "CMakeCache.txt").exists():
            _, done = run(["cmake", "--preset", "windows-release"], cwd=ROOT)
            if done is None or done.returncode != 0:
                problem(f"configuring windows-release failed: {tail(done)}")
                return False
        _, done = run(["cmake", "--build", RELEASE, "-j", JOBS, "--target", "WaveWriter"], timeout=1800)
        if done is None or done.returncode != 0:
            problem(f"the release DLL did not build: {tail(done)}")
            return False
        RELEASE_DLL.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(RELEASE / "bin" / "WaveWriter.dll", RELEASE_DLL)
        _, done = run(["i686-w64-mingw32-strip", "--strip-all", RELEASE_DLL])
        if done is None or done.returncode != 0:
            problem(f"stripping the release DLL failed: {tail(done)}")
            return False
    return RELEASE_DLL.exists()


# ----------------------------------------------------------------------------------------------- the input

def make_input(folder, mib):
    """A WAV file of `mib` MiB of seeded noise (so a misplaced block shows) and the same PCM alone."""
    data = mib * 1024 * 1024
    wav, pcm = folder / "track.wav", folder / "track.pcm"
    header = (b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, CHANNELS, RATE, RATE * CHANNELS * BITS // 8, CHANNELS * BITS // 8,
                          BITS) + b"data" + struct.pack("<I", data))
    noise = random.Random(20261222)
    with open(wav, "wb") as w, open(pcm, "wb") as p:
        w.write(header)
        for _ in range(mib):
            chunk = noise.randbytes(1024 * 1024)
            w.write(chunk)
            p.write(chunk)
    return wav, pcm, len(header), data


def make_one_block(folder):
    """The same kind of input, one block long: what a run costs without the work (the tare)."""
    wav, pcm = folder / "one-block.wav", folder / "one-block.pcm"
    if not wav.exists():
        block = random.Random(1).randbytes(BLOCK)
        wav.write_bytes(b"RIFF" + struct.pack("<I", 36 + BLOCK) + b"WAVEfmt " +
                        struct.pack("<IHHIIHH", 16, 1, CHANNELS, RATE, RATE * CHANNELS * BITS // 8,
                                    CHANNELS * BITS // 8, BITS) + b"data" + struct.pack("<I", BLOCK) + block)
        pcm.write_bytes(block)
    return wav, pcm


def find_data_chunk(path):
    with open(path, "rb") as f:
        head = f.read(12)
        if len(head) < 12 or head[:4] != b"RIFF" or head[8:12] != b"WAVE":
            return None
        riff_size = struct.unpack("<I", head[4:8])[0]
        while True:
            chunk = f.read(8)
            if len(chunk) < 8:
                return None
            size = struct.unpack("<I", chunk[4:8])[0]
            if chunk[:4] == b"data":
                return f.tell(), size, riff_size
            f.seek(size + (size & 1), 1)


def check_recording(path, source, source_offset, data, header_bytes=None, seed=0):
    """The recording holds exactly `data` bytes of audio, stated by its header, equal to the source's at
    64 spots (first and last bytes included). Returns a reason, or None when it checks out."""
    if not path.exists():
        return f"{path.name} was not made"
    found = find_data_chunk(path)
    if found is None:
        return f"{path.name} has no data chunk"
    offset, size, riff_size = found
    length = path.stat().st_size
    if size != data or length != offset + data:
        return f"{path.name}: {size} bytes of audio stated, {length - offset} present, {data} delivered"
    if riff_size != length - 8:
        return f"{path.name}: RIFF size {riff_size}, file length {length}"
    if header_bytes is not None and offset != header_bytes:
        return f"{path.name}: audio starts at {offset}, not {header_bytes}"
    spots = [0, data - 16] + random.Random(seed).sample(range(0, data - 16), 62)
    with open(path, "rb") as out, open(source, "rb") as src:
        for spot in spots:
            out.seek(offset + spot)
            src.seek(source_offset + spot)
            if out.read(16) != src.read(16):
                return f"{path.name}: bytes at audio offset {spot} differ from the source"
    return None


def check_copy(path, source, seed=0):
    if not path.exists() or path.stat().st_size != source.stat().st_size:
        return f"{path.name}: not a whole copy"
    size = source.stat().st_size
    spots = [0, size - 16] + random.Random(seed).sample(range(0, size - 16), 62)
    with open(path, "rb") as out, open(source, "rb") as src:
        for spot in spots:
            out.seek(spot)
            src.seek(spot)
            if out.read(16) != src.read(16):
                return f"{path.name}: bytes at {spot} differ"
    return None


# -------------------------------------------------------------------------------------------------- wine

def wine_env():
    env = dict(os.environ)
    env.update(WINEPREFIX=str(WINE_PREFIX), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def dos(path):
    return "Z:" + str(path).replace("/", "\\")


def start_wine():
    """Readies the prefix and keeps its wineserver running, so no measured run pays for starting it."""
    WINE_PREFIX.mkdir(parents=True, exist_ok=True)
    _, done = run(["wineboot", "-i"], env=wine_env(), timeout=600)
    if done is None or done.returncode != 0:
        problem("wineboot failed: " + tail(done))
        return False
    subprocess.Popen(["wineserver", "-p"], env=wine_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return True


def stop_wine():
    run(["wineserver", "-k"], env=wine_env(), timeout=60)


# ----------------------------------------------------------------------------------------------- throughput

class Throughput:
    """Alternating rounds of the plug-in, the plain copy and sox on one input."""

    def __init__(self, name, scratch, wav, pcm, header, data):
        self.name, self.wav, self.pcm, self.header, self.data = name, wav, pcm, header, data
        self.out = scratch / f"{name}-out"
        self.work = scratch / f"{name}-work"
        self.out.mkdir()
        self.work.mkdir()
        self.seconds = {"plug-in": [], "copy": [], "sox": []}
        self.tares = {"plug-in": [], "copy": [], "sox": []}
        self.copy_loop = []  # the copy's own loop time, without its process around it
        self.tiny_wav, self.tiny_pcm = make_one_block(scratch)
        self.recorder = "corvane-host play"

    def write_ini(self, folder_for_plugin):
        # The player's current directory holds the plug-in's settings, so no folder browser is needed.
        (self.work / "WaveWriter.ini").write_bytes(
            b"[WaveWriterOutput]\r\nTargetDirectory=" + folder_for_plugin.encode() + b"\r\n")

    def measure(self, step):
        """One timed run of a step: its wall time less that of the same program on a one-block input (the
        tare: start-up, the warning answered, shut-down), or the recording phase that the program reports."""
        kind, cmd, output, env, check, tare, timing = step
        if output.exists():
            output.unlink()  # the truncation of an old file is not what is measured
        seconds, done = run(cmd, cwd=self.work, env=env)
        if done is None or done.returncode != 0:
            problem(f"{self.name} {kind}: {' '.join(map(str, cmd[:3]))} failed: {tail(done)}")
            return False
        why = check(output)
        if why is not None:
            problem(f"{self.name} {kind}: {why}")
            return False
        output.unlink()
        if kind == "copy":
            self.copy_loop.append(float(key_values(done.stdout).get("seconds", "nan")))
        if timing == "record":
            seconds = float(key_values(done.stdout).get("record_seconds", "nan"))
        elif tare is not None:
            tare_seconds, tare_done = run(tare, cwd=self.work, env=env)
            if tare_done is None or tare_done.returncode != 0:
                problem(f"{self.name} {kind}: the one-block run failed: {tail(tare_done)}")
                return False
            self.tares[kind].append(tare_seconds)
        self.seconds[kind].append(seconds)
        return True

    def net(self, kind):
        """The per-round times of `kind`, less its tare: the median of its one-block runs over all rounds (a
        single one can catch wine taking a second over its own start-up)."""
        tares = self.tares.get(kind)
        tare = statistics.median(tares) if tares else 0.0
        return [s - tare for s in self.seconds[kind]]

    def rounds(self, plugin_cmd, copy_cmd, env=None, cross_checks=()):
        """`cross_checks`: (name, ww-bench-host throughput command), timed by the recording phase it reports."""
        sox_cmd = ["sox", "-t", "raw", "-r", RATE, "-e", "signed-integer", "-b", BITS, "-c", CHANNELS, self.pcm,
                   self.out / "sox.wav"]
        tiny = {str(self.wav): str(self.tiny_wav), dos(self.wav): dos(self.tiny_wav), str(self.pcm): str(self.tiny_pcm),
                str(self.out / "copy.wav"): str(self.out / "copy-tare.wav"),
                dos(self.out / "copy.wav"): dos(self.out / "copy-tare.wav"),
                str(self.out / "sox.wav"): str(self.out / "sox-tare.wav")}
        one_block = lambda cmd: [tiny.get(str(c), c) for c in cmd]
        steps = [
            ("plug-in", plugin_cmd, self.out / "track.wav", env,
             lambda p: check_recording(p, self.wav, self.header, self.data, PLUGIN_HEADER), one_block(plugin_cmd),
             "wall"),
            ("copy", copy_cmd, self.out / "copy.wav", env, lambda p: check_copy(p, self.wav), one_block(copy_cmd),
             "wall"),
            ("sox", sox_cmd, self.out / "sox.wav", None, lambda p: check_recording(p, self.pcm, 0, self.data),
             one_block(sox_cmd), "wall"),
        ]
        for name, cmd in cross_checks:
            # The same plug-in fed by a host that hands over each block without waking a thread of its own:
            # tells the plug-in's share of a gap from corvane-host's.
            self.seconds[name] = []
            steps.append((name, cmd, self.out / "track.wav", env,
                          lambda p: check_recording(p, self.wav, self.header, self.data, PLUGIN_HEADER), None,
                          "record"))
        for round_ in range(ROUNDS):
            order = steps if round_ % 2 == 0 else list(reversed(steps))
            for step in order:
                if not self.measure(step):
                    return False
            say(f"  {self.name} round {round_ + 1}, seconds: " + ", ".join(
                f"{k} {v[-1]:.3f}" + (f" (one-block {self.tares[k][-1]:.3f})" if self.tares.get(k) else "")
                for k, v in self.seconds.items()))
        return True

    def summary(self):
        net = {k: self.net(k) for k in self.seconds}
        mbs = {k: statistics.median(self.data / 1e6 / s for s in v) for k, v in net.items()}
        vs_copy = statistics.median(c / p for p, c in zip(net["plug-in"], net["copy"]))
        vs_sox = statistics.median(s / p for p, s in zip(net["plug-in"], net["sox"]))
        summary = {"mbs": mbs, "vs_copy": vs_copy, "vs_sox": vs_sox, "rounds": len(self.seconds["plug-in"]),
                   "recorder": self.recorder,
                   "tares": {k: statistics.median(v) for k, v in self.tares.items() if v}}
        # A recording phase against the copy's own loop: both without start-up.
        summary["cross"] = {k: statistics.median(c / b for b, c in zip(v, self.copy_loop))
                            for k, v in net.items() if k not in ("plug-in", "copy", "sox") and v}
        summary["copy_loop_mbs"] = statistics.median(self.data / 1e6 / s for s in self.copy_loop)
        return summary


def corvane_host_works(host_cmd, scratch, name, env, folder_for_plugin, folder_arg, plugin_arg):
    """A small play through corvane-host, checked like the real rounds: is the host there end to end?"""
    trial = scratch / f"{name}-trial"
    trial.mkdir()
    wav, _, header, data = make_input(trial, 1)
    (trial / "track.pcm").unlink()
    out = trial / "out"
    out.mkdir()
    (trial / "WaveWriter.ini").write_bytes(
        b"[WaveWriterOutput]\r\nTargetDirectory=" + folder_for_plugin(out).encode() + b"\r\n")
    cmd = host_cmd + ["play"] + plugin_arg + folder_arg(out) + [wav]
    _, done = run(cmd, cwd=trial, env=env, timeout=120)
    if done is None or done.returncode != 0:
        return f"corvane-host play failed: {tail(done)}"
    return check_recording(out / "track.wav", wav, header, data, PLUGIN_HEADER)


def throughput_native(scratch, wav, pcm, header, data):
    bench = Throughput("native", scratch, wav, pcm, header, data)
    folder = str(bench.out).replace("/", "\\") + "\\"
    bench.write_ini(folder)
    plugin = NATIVE / "bin" / "WaveWriter.so"
    host = NATIVE / "bin" / "corvane-host"
    why = "corvane-host was not built" if not host.exists() else corvane_host_works(
        [host], scratch, "native", None, lambda p: str(p).replace("/", "\\") + "\\",
        lambda p: ["--folder", str(p)], ["--plugin", plugin])
    bench_cmd = [NATIVE / "bin" / "ww-bench-host", "throughput", "--plugin", plugin, "--folder", bench.out,
                 "--work", bench.work, "--input", wav]
    cross_check = [("ww-bench-host", bench_cmd),
                   ("ww-bench-host, 256 KiB blocks", bench_cmd + ["--block-size", 8 * BLOCK])]
    if why is None:
        plugin_cmd = [host, "play", "--plugin", plugin, "--folder", bench.out, wav]
    else:
        say(f"  corvane-host cannot be used natively ({why}); ww-bench-host records instead")
        bench.recorder = "ww-bench-host throughput (corvane-host not usable)"
        plugin_cmd, cross_check = bench_cmd, cross_check[1:]
    copy_cmd = [NATIVE / "bin" / "ww-bench-copy", wav, bench.out / "copy.wav", BLOCK]
    return bench.summary() if bench.rounds(plugin_cmd, copy_cmd, None, cross_check) else None


def throughput_wine(scratch, wav, pcm, header, data):
    bench = Throughput("wine", scratch, wav, pcm, header, data)
    bench.write_ini(dos(bench.out) + "\\")
    env = wine_env()
    host = WINDOWS / "bin" / "corvane-host.exe"
    # corvane-host under wine finds the DLL beside itself and translates the Unix path of the input.
    why = "corvane-host.exe was not built" if not host.exists() else corvane_host_works(
        ["wine", host], scratch, "wine", env, lambda p: dos(p) + "\\", lambda p: [], ["--plugin", dos(RELEASE_DLL)])
    bench_cmd = ["wine", WINDOWS / "bin" / "ww-bench-host.exe", "throughput", "--plugin",
                 dos(RELEASE_DLL), "--folder", dos(bench.out), "--work", dos(bench.work),
                 "--input", dos(wav)]
    cross_check = [("ww-bench-host", bench_cmd),
                   ("ww-bench-host, 256 KiB blocks", bench_cmd + ["--block-size", 8 * BLOCK])]
    if why is None:
        plugin_cmd = ["wine", host, "play", "--plugin", dos(RELEASE_DLL), wav]
    else:
        say(f"  corvane-host.exe cannot be used under wine ({why}); ww-bench-host.exe records instead")
        bench.recorder = "ww-bench-host.exe throughput (corvane-host.exe not usable)"
        plugin_cmd, cross_check = bench_cmd, cross_check[1:]
    copy_cmd = ["wine", WINDOWS / "bin" / "ww-bench-copy.exe", dos(wav), dos(bench.out / "copy.wav"), BLOCK]
    return bench.summary() if bench.rounds(plugin_cmd, copy_cmd, env, cross_check) else None


def against_write(scratch, wav, windows):
    """Rounds of ww-bench-host against-write, the order alternating round by round: the plug-in's recording
    phase fed from memory, and a plain write loop of the same blocks from the same process into the same
    folder (WriteFile under wine). The two differ by the plug-in alone."""
    name = "write-w" if windows else "write"
    out, work = scratch / f"{name}-out", scratch / f"{name}-work"
    if windows:
        cmd = ["wine", WINDOWS / "bin" / "ww-bench-host.exe", "against-write", "--plugin", dos(RELEASE_DLL),
               "--folder", dos(out), "--work", dos(work), "--input", dos(wav)]
        env = wine_env()
    else:
        cmd = [NATIVE / "bin" / "ww-bench-host", "against-write", "--plugin", NATIVE / "bin" / "WaveWriter.so",
               "--folder", out, "--work", work, "--input", wav]
        env = None
    record, loop, recording_loop, values = [], [], [], {}
    for round_ in range(ROUNDS):
        attempt = cmd + ["--loop-first", round_ % 2]
        _, done = run(attempt, env=env)
        if done is None or done.returncode != 0:
            # Natively the information block is one per machine (see bench_host): once more.
            _, done = run(attempt, env=env)
        if done is None or done.returncode != 0:
            problem(f"{name}: ww-bench-host against-write failed: {tail(done)}")
            return None
        values = key_values(done.stdout)
        record.append(float(values["record_seconds"]))
        loop.append(float(values["write_loop_seconds"]))
        recording_loop.append(float(values["recording_loop_seconds"]))
        say(f"  {name} round {round_ + 1}, seconds: plug-in {record[-1]:.3f}, write loop {loop[-1]:.3f}, "
            f"write loop as a recording {recording_loop[-1]:.3f}")
    data = int(values["bytes"])
    shutil.rmtree(out, ignore_errors=True)
    return {"record_mbs": statistics.median(data / 1e6 / s for s in record),
            "loop_mbs": statistics.median(data / 1e6 / s for s in loop),
            "recording_loop_mbs": statistics.median(data / 1e6 / s for s in recording_loop),
            "vs_loop": statistics.median(l / r for r, l in zip(record, loop)),
            "vs_recording_loop": statistics.median(l / r for r, l in zip(record, recording_loop)),
            "rounds": len(record),
            "block_bytes": int(values["block_bytes"]), "window_bytes": int(values["window_bytes"])}


# ------------------------------------------------------------------------------------- the bench host's modes

def bench_host(scratch, name, mode, extra, windows=False):
    out, work = scratch / f"{name}-out", scratch / f"{name}-work"
    if windows:
        cmd = ["wine", WINDOWS / "bin" / "ww-bench-host.exe", mode, "--plugin", dos(RELEASE_DLL),
               "--folder", dos(out), "--work", dos(work)] + extra
        env = wine_env()
    else:
        cmd = [NATIVE / "bin" / "ww-bench-host", mode, "--plugin", NATIVE / "bin" / "WaveWriter.so", "--folder", out,
               "--work", work] + extra
        env = None
    _, done = run(cmd, env=env, timeout=600)
    if done is None or done.returncode != 0:
        # Natively the information block is one per machine: another host running at the same moment (a test
        # suite, say) can publish into it between our publishing and the plug-in's reading. Once more.
        say(f"  {name}: ww-bench-host {mode} failed ({tail(done).splitlines()[-1] if done else 'timed out'}); "
            "running it once more")
        shutil.rmtree(out, ignore_errors=True)
        _, done = run(cmd, env=env, timeout=600)
    if done is None or done.returncode != 0:
        problem(f"{name}: ww-bench-host {mode} failed: {tail(done)}")
        return None
    shutil.rmtree(out, ignore_errors=True)
    return key_values(done.stdout)


def win32_calls():
    _, done = run(["wine", WINDOWS / "bin" / "ww-bench-win32-calls.exe", 20000], env=wine_env(), timeout=300)
    if done is None or done.returncode != 0:
        problem("ww-bench-win32-calls failed: " + tail(done))
        return None
    return key_values(done.stdout)


def wine_sleep_floor():
    """The CPU one Sleep(2) costs under wine, over as many sleeps as the idle run lasts: wine's process times
    move in 10 ms steps, so the floor is known about as well as the idle cost it is set against."""
    sleeps = max(500, int(IDLE_SECONDS * 1000 / 2))
    _, done = run(["wine", WINDOWS / "bin" / "ww-bench-win32-calls.exe", "sleep", sleeps], env=wine_env(),
                  timeout=300 + IDLE_SECONDS * 3)
    if done is None or done.returncode != 0:
        problem("ww-bench-win32-calls sleep failed: " + tail(done))
        return None
    return key_values(done.stdout)


def writer_loop(scratch):
    folder = scratch / "loop"
    folder.mkdir()
    out = scratch / "loop.json"
    env = dict(os.environ, WW_BENCH_FOLDER=str(folder))
    _, done = run([NATIVE / "bin" / "ww-bench-loop", "--benchmark_min_time=0.5", "--benchmark_repetitions=3",
                   "--benchmark_report_aggregates_only=true", f"--benchmark_out={out}",
                   "--benchmark_out_format=json"], env=env, timeout=900)
    if done is None or done.returncode != 0 or not out.exists():
        problem("ww-bench-loop failed: " + tail(done))
        return None
    figures = {}
    for entry in json.loads(out.read_text())["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        # "BM_EmptyPoll/iterations:20/process_time" is filed as "BM_EmptyPoll/process_time".
        name = "/".join(part for part in entry["run_name"].split("/") if not part.startswith("iterations:"))
        for counter in ("ns_per_delivery", "cpu_ns_per_poll", "cpu_ns_per_sleep"):
            if counter in entry:
                figures[name] = entry[counter]
    return figures


# ------------------------------------------------------------------------------------------------- report

def machine():
    model, cores = "unknown", str(os.cpu_count())
    try:
        for line in subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True).stdout.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
            elif line.startswith("CPU(s):"):
                cores = line.split(":", 1)[1].strip()
    except OSError:
        pass
    wine = ""
    if shutil.which("wine"):
        version = subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True).stdout.strip()
        wine = f", {version}" if version else ""
    return (f"{model}, {cores} CPUs (load average {LOAD_AT_START:.1f} as the run began), "
            f"Linux {os.uname().release}{wine}")


def met(ok):
    return "yes" if ok else "**no**"


def table(results):
    rows = []  # figure, measured, limit, beside sox, met
    for env, limit_key, label in (("native", "native_copy", "natively"), ("wine", "wine_copy", "under wine")):
        t = results.get("throughput_" + env)
        if not t:
            continue
        m = t["mbs"]
        rows.append((f"Throughput {label}: plug-in / plain copy",
                     f"{t['vs_copy']:.2f}x ({m['plug-in']:.0f} vs {m['copy']:.0f} MB/s)",
                     f">= {LIMITS[limit_key]}x", f"sox {m['sox']:.0f} MB/s", met(t["vs_copy"] >= LIMITS[limit_key])))
        rows.append((f"Throughput {label}: plug-in / sox", f"{t['vs_sox']:.2f}x", f">= {LIMITS['sox']}x",
                     f"sox {m['sox']:.0f} MB/s", met(t["vs_sox"] >= LIMITS["sox"])))
        for name, ratio in t.get("cross", {}).items():
            # Natively the bench host's own 32 KiB feed has a target of its own.
            limited = env == "native" and name == "ww-bench-host"
            rows.append((f"Throughput {label}: same plug-in fed by {name} / copy loop",
                         f"{ratio:.2f}x ({m[name]:.0f} vs {t['copy_loop_mbs']:.0f} MB/s)",
                         f">= {LIMITS['bench_host_copy']}x" if limited else "-", "-",
                         met(ratio >= LIMITS["bench_host_copy"]) if limited else "-"))
        w = results.get("write_" + env)
        if w:
            limited = env == "wine"
            rows.append((f"Throughput {label}: plug-in fed from memory / plain write loop, same process and folder",
                         f"{w['vs_loop']:.2f}x ({w['record_mbs']:.0f} vs {w['loop_mbs']:.0f} MB/s)",
                         f">= {LIMITS['wine_write_loop']}x" if limited else "-", "-",
                         met(w["vs_loop"] >= LIMITS["wine_write_loop"]) if limited else "-"))
            # The same loop doing what any recording does (the host's copy into a block, the blocks behind a
            # WAV header): what of the gap is the recording's own work rather than the plug-in's.
            rows.append((f"Throughput {label}: plug-in fed from memory / write loop as a recording (copy, header)",
                         f"{w['vs_recording_loop']:.2f}x "
                         f"({w['record_mbs']:.0f} vs {w['recording_loop_mbs']:.0f} MB/s)",
                         "-", "-", "-"))
    for env, label in (("native", "natively"), ("wine", "under wine")):
        idle = results.get("idle_" + env)
        if idle:
            share = float(idle["idle_cpu_share"])
            limit = LIMITS["idle_cpu" if env == "native" else "wine_idle_cpu"]
            rows.append((f"Idle {label}: CPU, share of one core", f"{share * 100:.2f} %",
                         f"<= {limit * 100:.1f} %", "-", met(share <= limit)))
            rows.append((f"Idle {label}: FillBuffer calls per second",
                         f"{float(idle['idle_fill_calls_per_second']):.0f}", "-", "-", "-"))
            if env == "wine":
                rows += wine_idle_floor_rows(idle, results.get("sleep_floor_wine"))
        lat = results.get("latency_" + env)
        if lat:
            p99 = float(lat["latency_p99_us"]) / 1e3
            rows.append((f"Pick-up {label}: p50 / p99 / max",
                         f"{float(lat['latency_p50_us']) / 1e3:.2f} / {p99:.2f} / "
                         f"{float(lat['latency_max_us']) / 1e3:.2f} ms",
                         f"p99 <= {LIMITS['p99_ms']:.0f} ms", "-", met(p99 <= LIMITS["p99_ms"])))
        streams = results.get("streams_" + env)
        if streams:
            at1, at2 = int(streams["memory_at_checkpoint"]), int(streams["memory_at_end"])
            # The plug-in keeps a small record of every name the run wrote: growth is stated per 1 000 streams.
            later = int(streams["streams"]) - int(streams["checkpoint"])
            growth = (at2 - at1) * 1000 / later if later > 0 else 0
            memory = "RSS" if env == "native" else "memory (working set)"
            rows.append((f"Many streams {label}: files made", f"{streams['files_ok']} of {streams['streams']} "
                         f"({float(streams['streams_seconds']):.1f} s)", "all", "-",
                         met(int(streams["files_ok"]) == int(streams["streams"]))))
            rows.append((f"Many streams {label}: {memory} after {streams['checkpoint']} / {streams['streams']}",
                         f"{at1 / 1024:.0f} / {at2 / 1024:.0f} KiB "
                         f"(growth {growth / 1024:+.1f} KiB per 1000 streams)",
                         "growth < 64 KiB per 1000" if env == "native" else "(none)", "-",
                         met(growth < LIMITS["growth"]) if env == "native" else "-"))
    calls = results.get("win32_calls")
    if calls:
        rows.append(("Under wine: PeekMessageA on an empty queue (made only when a message may wait)",
                     f"{float(calls['peek_ns']) / 1e3:.1f} us per call", "-", "-", "-"))
        rows.append(("Under wine: GlobalLock + GlobalUnlock (once per delivery)",
                     f"{float(calls['lock_unlock_ns']) / 1e3:.2f} us per pair", "-", "-", "-"))
    loop = results.get("loop")
    if loop:
        for block in (4096, 32768, 262144):
            w = loop.get(f"BM_WriterLoop/{block}")
            a = loop.get(f"BM_WavFileWriteAudio/{block}")
            p = loop.get(f"BM_PlatformWrite/{block}")
            if w is not None and a is not None and p is not None:
                rows.append((f"Writer loop per delivery, {block // 1024} KiB blocks",
                             f"{w / 1e3:.1f} us (WriteAudio alone {a / 1e3:.1f}, platform write {p / 1e3:.1f})",
                             "-", "-", "-"))
        poll = loop.get("BM_EmptyPoll/process_time")
        if poll is not None:
            rows.append(("Writer loop: CPU per empty poll, sleeps included", f"{poll / 1e3:.2f} us", "-", "-", "-"))
        sleep = loop.get("BM_SleepOnly/process_time")
        if sleep is not None:
            # What an idle writer would cost if its polls were free.
            idle = results.get("idle_native")
            rate = float(idle["idle_fill_calls_per_second"]) if idle else 7700.0
            share = sleep * rate * SLEEPS_PER_EMPTY_POLL / 1e9
            rows.append(("Idle floor of the polling design (its sleeps alone)",
                         f"{sleep / 1e3:.1f} us per 2 ms sleep = {share * 100:.2f} % of a core at {rate:.0f} polls/s",
                         "-", "-", "-"))
    return rows


def wine_idle_floor_rows(idle, floor):
    """What the writer's sleeps alone cost at the idle run's poll rate, and how far the idle cost lies above
    that floor: the part a cheaper poll could still win."""
    if not floor:
        return []
    sleep_ns = float(floor["sleep_cpu_ns"])
    rate = float(idle["idle_fill_calls_per_second"])
    floor_share = sleep_ns * rate * SLEEPS_PER_EMPTY_POLL / 1e9
    above = float(idle["idle_cpu_share"]) - floor_share
    limit = LIMITS["wine_idle_above_floor"]
    return [
        ("Idle floor under wine (its sleeps alone)",
         f"{sleep_ns / 1e3:.1f} us per 2 ms sleep = {floor_share * 100:.2f} % of a core at {rate:.0f} polls/s "
         f"({float(floor['sleeps_cpu_total_ns']) / 1e6:.0f} ms of CPU over {floor['sleeps']} sleeps)",
         "-", "-", "-"),
        ("Idle under wine above its floor", f"{above * 100:.2f} points", f"<= {limit * 100:.1f} points", "-",
         met(above <= limit)),
    ]


def with_before(rows):
    """Adds the baseline's figure beside each of this run's (its "Measured"), "-" where it had none."""
    if not BASELINE.exists():
        return rows, "Before"
    saved = json.loads(BASELINE.read_text())
    before = {r[0]: r[1] for r in table(saved["results"])}
    return ([r + (before.get(r[0], "-"),) for r in rows],
            f"Before ({saved['measured']['when']})")


def markdown(rows, before):
    head = ("Figure", "Measured", "Limit", "Beside sox", "Met", before)
    lines = ["| " + " | ".join(head) + " |", "|---|---|---|---|---|---|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def plain(rows, before):
    head = ("Figure", "Measured", "Limit", "Beside sox", "Met", before)
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    out = []
    for r in [head] + rows:
        out.append("  ".join(c.replace("**", "").ljust(widths[i]) for i, c in enumerate(r)))
    return "\n".join(out)


def chart(results, png):
    # The baseline's recording speed stands beside this run's.
    saved = json.loads(BASELINE.read_text()) if BASELINE.exists() else {"results": {}, "measured": {"when": "-"}}
    data = []
    for env, label in (("native", "natively"), ("wine", "under wine")):
        t = results.get("throughput_" + env)
        if t:
            m = t["mbs"]
            w = results.get("write_" + env) or {"record_mbs": 0.0, "loop_mbs": 0.0, "vs_loop": 0.0}
            old = (saved["results"].get("throughput_" + env) or {"mbs": {"plug-in": 0.0}})["mbs"]["plug-in"]
            data.append((f"{label}\\nplug-in/copy {t['vs_copy']:.2f}x, plug-in/sox {t['vs_sox']:.2f}x\\n"
                         f"from memory/write loop {w['vs_loop']:.2f}x",
                         m["plug-in"], m["copy"], m["sox"], w["record_mbs"], w["loop_mbs"], old))
    if not data or shutil.which("gnuplot") is None:
        problem("no chart: " + ("no throughput figures" if not data else "gnuplot is not installed"))
        return False
    with tempfile.TemporaryDirectory() as tmp:
        dat = Path(tmp) / "throughput.dat"
        dat.write_text("".join(f'"{l}" {p:.1f} {c:.1f} {s:.1f} {r:.1f} {w:.1f} {o:.1f}\n'
                               for l, p, c, s, r, w, o in data))
        script = f"""
set terminal pngcairo size 1200,640 font "sans,10"
set output "{png}"
set title "Recording {MIB} MiB of 44.1 kHz 16-bit stereo into a RAM-backed folder (median of {ROUNDS} rounds)"
set ylabel "MB/s"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set yrange [0:*]
set grid ytics
set key outside below center horizontal maxrows 3 width 2
set bmargin 10
plot "{dat}" using 7:xtic(1) title "WaveWriter (corvane-host play), before ({saved['measured']['when']})" \\
       lc rgb "#b8c9dc", \\
     "" using 2 title "WaveWriter (corvane-host play)" lc rgb "#3b6ea5", \\
     "" using 3 title "plain copy, same block size" lc rgb "#9aa5b1", \\
     "" using 4 title "sox, PCM to WAV (natively in both)" lc rgb "#d08c3c", \\
     "" using 5 title "WaveWriter fed from memory (ww-bench-host)" lc rgb "#6aa84f", \\
     "" using 6 title "plain write loop, same process and blocks" lc rgb "#555555", \\
     "" using ($0-5.0/14):7:(sprintf("%.0f",$7)) with labels offset 0,0.7 notitle, \\
     "" using ($0-3.0/14):2:(sprintf("%.0f",$2)) with labels offset 0,0.7 notitle, \\
     "" using ($0-1.0/14):3:(sprintf("%.0f",$3)) with labels offset 0,0.7 notitle, \\
     "" using ($0+1.0/14):4:(sprintf("%.0f",$4)) with labels offset 0,0.7 notitle, \\
     "" using ($0+3.0/14):5:(sprintf("%.0f",$5)) with labels offset 0,0.7 notitle, \\
     "" using ($0+5.0/14):6:(sprintf("%.0f",$6)) with labels offset 0,0.7 notitle
"""
        done = subprocess.run(["gnuplot"], input=script, text=True, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        if done.returncode != 0:
            problem("gnuplot failed: " + done.stderr.strip()[-300:])
            return False
    return True


# ---------------------------------------------------------------------------------------------------- main

def report(results, measured):
    """Prints the table and writes results.md, results.json and the chart."""
    rows, before = with_before(table(results))
    say("")
    say(plain(rows, before))
    RESULTS.mkdir(parents=True, exist_ok=True)
    (RESULTS / "results.json").write_text(json.dumps({"measured": measured, "mib": MIB, "rounds": ROUNDS,
                                                      "results": results}, indent=1) + "\n")
    png = RESULTS / "throughput.png"
    have_chart = chart(results, png)
    recorders = "; ".join(f"{env}: {results[k]['recorder']}" for env, k in (("natively", "throughput_native"),
                                                                           ("under wine", "throughput_wine"))
                          if results.get(k))
    md = [
        "# WaveWriter benchmarks", "",
        f"Measured {measured['when']} on {measured['machine']}; "
        "natively RelWithDebInfo builds; under wine the plug-in is the release DLL (preset windows-release, "
        "stripped as `make dist` ships it), the hosts RelWithDebInfo builds; "
        f"input {MIB} MiB of 44.1 kHz 16-bit stereo in /dev/shm; "
        f"throughput is the median of {ROUNDS} alternating rounds; each run is timed as its wall time less "
        "that of the same program on a one-block input (median over the rounds: start-up, the warning "
        "answered, shut-down), and the ratios are medians of the per-round ratios; \"fed by ww-bench-host\" "
        "compares the recording phase that host reports (first block handed over until Close returned) with "
        "the copy's own loop time; \"fed from memory / plain write loop\" is ww-bench-host against-write: "
        "the plug-in's recording phase with each block copied from the input's first 64 MiB held in memory "
        "(round and round), against a loop of plain write calls (WriteFile under wine) of the same blocks "
        "from the same process into the same folder, and against the same loop doing what any recording "
        "does: each block copied into a buffer first (as the host copies it into the plug-in's block) and "
        "written behind 46 bytes of header (the blocks at a recording's file offsets); the order alternates "
        "round by round; the medians of the per-round ratios. \"Before\" is the run kept in "
        "bench/results/baseline.json, as it was measured then. "
        f"Recorded by {recorders or '-'}. Made by `make bench` (bench/run.py).", "",
        markdown(rows, before), "",
    ]
    if have_chart:
        md += ["![Throughput](throughput.png)", ""]
    if problems:
        md += ["Problems in this run:", ""] + [f"- {p}" for p in problems] + [""]
    (RESULTS / "results.md").write_text("\n".join(md))
    # The same for the benchmarks page of the documentation (docs/benchmarks.md, between its two marks), with
    # paths from docs/; the README links that page.
    readme = [
        "## Benchmarks", "",
        f"`make bench` measures recording speed and idle cost; latest figures ({measured['when']}, "
        f"{measured['machine']}; {MIB} MiB input, {ROUNDS} rounds; method and every figure in "
        "[bench/results/results.md](../bench/results/results.md)):", "",
        markdown(rows, before), "",
    ] + (["![Throughput of the plug-in, a plain copy and sox](../bench/results/throughput.png)", ""] if have_chart
         else [])
    (RESULTS / "readme-section.md").write_text("\n".join(readme))
    page = ROOT / "docs" / "benchmarks.md"
    begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
    text = page.read_text() if page.exists() else ""
    if begin in text and end in text:
        head, rest = text.split(begin, 1)
        page.write_text(head + begin + "\n" + "\n".join(readme[2:]).rstrip() + "\n" + end + rest.split(end, 1)[1])
    else:
        problems.append(f"{page} has no marks {begin} / {end}: its table was not brought up to date")
    say(f"\nWrote {RESULTS / 'results.md'}" + (f" and {png}" if have_chart else ""))


def main():
    if "--replot" in sys.argv[1:]:
        # Renders the table, results.md and the chart again from the last run's results.json.
        saved = json.loads((RESULTS / "results.json").read_text())
        global MIB, ROUNDS
        MIB, ROUNDS = saved["mib"], saved["rounds"]
        report(saved["results"], saved["measured"])
        return 0
    if WANT_WINE and not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
        # The plug-in's warning is a real window under wine: everything runs inside one virtual display.
        os.execvp("xvfb-run", ["xvfb-run", "-a", sys.executable] + sys.argv)

    say("Building the benchmarks (build/bench-native, build/bench-windows) ...")
    native = build(NATIVE, ["WaveWriter", "ww-bench-copy", "ww-bench-host", "ww-bench-loop", "corvane-host"], [])
    wine = WANT_WINE and shutil.which("wine") and shutil.which("i686-w64-mingw32-g++-posix")
    windows = set()
    if wine:
        windows = build(WINDOWS, ["WaveWriter", "ww-bench-copy", "ww-bench-host", "ww-bench-win32-calls",
                                  "corvane-host"],
                        [f"-DCMAKE_TOOLCHAIN_FILE={ROOT / 'cmake' / 'mingw-i686.cmake'}"])
        wine = {"WaveWriter", "ww-bench-copy"} <= windows and build_release()
    for needed in ("WaveWriter", "ww-bench-copy", "ww-bench-host"):
        if needed not in native:
            problem(f"{needed} did not build natively")
    if problems:
        return 1

    shm = Path("/dev/shm")
    base = shm if shm.is_dir() and os.access(shm, os.W_OK) else Path(tempfile.gettempdir())
    scratch = Path(tempfile.mkdtemp(prefix="wwbench-", dir=base))
    results = {}
    try:
        say(f"Making a {MIB} MiB input in {scratch} ...")
        wav, pcm, header, data = make_input(scratch, MIB)

        say(f"Throughput natively, {ROUNDS} alternating rounds ...")
        results["throughput_native"] = throughput_native(scratch, wav, pcm, header, data)
        say(f"Plug-in fed from memory against a plain write loop natively, {ROUNDS} rounds ...")
        results["write_native"] = against_write(scratch, wav, False)
        if wine and start_wine():
            say(f"Throughput under wine, {ROUNDS} alternating rounds ...")
            results["throughput_wine"] = throughput_wine(scratch, wav, pcm, header, data)
            if "ww-bench-host" in windows:
                say(f"Plug-in fed from memory against a plain WriteFile loop under wine, {ROUNDS} rounds ...")
                results["write_wine"] = against_write(scratch, wav, True)
        wav.unlink()
        pcm.unlink()

        say(f"Idle cost natively ({IDLE_SECONDS:.0f} s with nothing ready) ...")
        results["idle_native"] = bench_host(scratch, "idle", "idle", ["--seconds", IDLE_SECONDS])
        say("Pick-up latency natively (500 blocks, one every 20 ms) ...")
        results["latency_native"] = bench_host(scratch, "latency", "latency", ["--count", 500, "--period-ms", 20])
        say(f"Many streams natively ({STREAMS} gapless streams, each of its own name) ...")
        results["streams_native"] = bench_host(scratch, "streams", "streams",
                                               ["--count", STREAMS, "--checkpoint", min(1000, STREAMS)])
        if wine and "ww-bench-host" in windows:
            say("The same under wine ...")
            results["idle_wine"] = bench_host(scratch, "idle-w", "idle", ["--seconds", IDLE_SECONDS], True)
            if "ww-bench-win32-calls" in windows:
                say(f"The floor of the idle cost under wine (its 2 ms sleeps alone, about {IDLE_SECONDS:.0f} s) ...")
                results["sleep_floor_wine"] = wine_sleep_floor()
            results["latency_wine"] = bench_host(scratch, "latency-w", "latency", ["--count", 500], True)
            results["streams_wine"] = bench_host(scratch, "streams-w", "streams",
                                                 ["--count", STREAMS, "--checkpoint", min(1000, STREAMS)], True)
        if wine and "ww-bench-win32-calls" in windows:
            results["win32_calls"] = win32_calls()
        if "ww-bench-loop" in native:
            say("Writer loop with Google Benchmark ...")
            results["loop"] = writer_loop(scratch)
        else:
            problem("ww-bench-loop did not build (libbenchmark-dev missing?)")
    finally:
        if wine:
            stop_wine()
        shutil.rmtree(scratch, ignore_errors=True)

    report(results, {"when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "machine": machine()})
    if problems:
        say(f"{len(problems)} problem(s); see above.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
