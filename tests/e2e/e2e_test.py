#!/usr/bin/env python3
"""End-to-end tests: corvane-host plays WAV files through the built plug-in; the recordings are read back
with Python's `wave` module and compared sample for sample with their sources.

Usage: e2e_test.py --host PATH [--emulator COMMAND] --work DIR [unittest options]
COMMAND is the emulator's program and its arguments, separated by '|'.
With an emulator (the Windows build), the host runs under it and its work folders lie below the wine prefix's
drive C:, where a Windows user's folders are (the folder browser reaches Z:, the Unix tree, as well).
"""
import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import make_tones  # noqa: E402
import wav_table  # noqa: E402

RUN_TIMEOUT_S = 300
CONFIG = argparse.Namespace(host=None, emulator="", work=None)


def under_wine():
    return bool(CONFIG.emulator)


def wine_prefix():
    # The emulator's own default (cmake/wine-run.sh): the repository's build/wine-prefix.
    default = os.path.join(HERE, "..", "..", "build", "wine-prefix")
    return os.path.abspath(os.environ.get("WINEPREFIX") or default)


def work_root():
    if under_wine():
        return os.path.join(wine_prefix(), "drive_c", "corvane-e2e")
    return os.path.abspath(CONFIG.work)


def plugin_form(path):
    """A folder as the plug-in writes it: the Windows path under wine, '/' turned into '\\' natively."""
    path = os.path.abspath(path)
    if under_wine():
        drive_c = os.path.join(wine_prefix(), "drive_c")
        return "C:\\" + os.path.relpath(path, drive_c).replace("/", "\\")
    return path.replace("/", "\\")


def host_form(path):
    """A path as corvane-host prints it: the Windows path under wine, this machine's own natively."""
    return plugin_form(path) if under_wine() else os.path.abspath(path)


def unwritable_folder(test, path):
    """Makes `path` a folder that no file can be created in, for root too (an immutable folder; permissions
    alone stop no root), and proves it. Natively and under wine alike the system refuses the create."""
    os.makedirs(path)
    if os.geteuid() == 0:
        made = subprocess.run(["chattr", "+i", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if made.returncode != 0:
            test.skipTest("cannot make an immutable folder here: %s" % made.stdout.decode("latin-1").strip())
        test.addCleanup(subprocess.run, ["chattr", "-i", path])
    else:
        os.chmod(path, 0o555)
        test.addCleanup(os.chmod, path, 0o755)
    with test.assertRaises(OSError, msg="%s can still be written" % path):
        open(os.path.join(path, "probe"), "w").close()
    return path


def run_host(args, cwd, env=None):
    """Runs corvane-host with `args` in `cwd`; returns (exit code, stdout, stderr) with '\\n' line ends."""
    done = subprocess.run(host_command(args), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=RUN_TIMEOUT_S, env=env)
    decode = lambda raw: raw.decode("latin-1").replace("\r\n", "\n")
    return done.returncode, decode(done.stdout), decode(done.stderr)


def host_command(args):
    command = (CONFIG.emulator.split("|") if under_wine() else []) + [CONFIG.host] + args
    if under_wine() and not os.environ.get("DISPLAY"):
        command = ["xvfb-run", "-a"] + command
    return command


def start_host(args, cwd, log):
    """Starts corvane-host with `args` in `cwd`, its output into the open file `log`, in a process group of its
    own, so that killing the group ends the host and whatever runs it (the emulator) at once."""
    return subprocess.Popen(host_command(args), cwd=cwd, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)


def kill_host(process):
    """Ends the host as a crash does: no chance to clean up."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait(timeout=60)


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def frames_of(path):
    return wav_table.read(path)


def write_ini(folder, target, encoding="latin-1"):
    with open(os.path.join(folder, "WaveWriter.ini"), "w", newline="", encoding=encoding) as f:
        f.write("[WaveWriterOutput]\r\nTargetDirectory=%s\r\n" % target)


def japanese_environment():
    """The environment of a program that wine runs with the Japanese ANSI code page (932), or None when
    this machine cannot make the locale. The locale is made with localedef when the system lacks it."""
    have = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, universal_newlines=True).stdout.split()
    env = dict(os.environ, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8")
    if not any(name.lower().replace("-", "") == "ja_jp.utf8" for name in have):
        locales = os.path.join(os.path.abspath(CONFIG.work), "locales")
        made = os.path.join(locales, "ja_JP.UTF-8")
        if not os.path.isdir(made):
            os.makedirs(locales, exist_ok=True)
            try:
                if subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", made]).returncode not in (0, 1):
                    return None
            except OSError:
                return None
        if not os.path.isfile(os.path.join(made, "LC_CTYPE")):
            return None
        env["LOCPATH"] = locales
    return env


def write_float_wav(path):
    """A WAV file of 32-bit IEEE float samples (format tag 3), which the host must refuse."""
    samples = struct.pack("<4f", 0.0, 0.5, -0.5, 0.25)
    fmt = struct.pack("<HHIIHH", 3, 1, 8000, 32000, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(samples)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(samples)) + samples)


# KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT as a file holds them.
PCM_SUB_FORMAT = bytes.fromhex("0100000000001000800000aa00389b71")
FLOAT_SUB_FORMAT = bytes.fromhex("0300000000001000800000aa00389b71")


def fmt_body(tag=1, channels=1, rate=8000, bits=16, block_align=None, extension=b""):
    """The body of a "fmt " chunk; `block_align` defaults to the consistent one."""
    align = channels * bits // 8 if block_align is None else block_align
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extension


def extensible(sub_format, channels=2, bits=16, cb_size=22):
    """A WAVE_FORMAT_EXTENSIBLE "fmt " body: valid bits, channel mask, sub-format."""
    return fmt_body(0xFFFE, channels, 8000, bits,
                    extension=struct.pack("<HHI", cb_size, bits, 3) + sub_format)


def chunk(name, body):
    return name + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


class HostCase(unittest.TestCase):
    """Each test gets a fresh folder: sources/, rec/ (the target), cwd/ (the host's current directory, where
    the plug-in keeps WaveWriter.ini)."""

    def setUp(self):
        # A new name on every run: wine's folder browser does not find again a folder of a name that was
        # deleted and made anew while its server ran.
        self.root = os.path.join(work_root(), "%s-%d" % (self.id().split(".")[-1], os.getpid()))
        shutil.rmtree(self.root, ignore_errors=True)
        self.sources = os.path.join(self.root, "sources")
        os.makedirs(self.sources)
        self.runs = 0
        self.fresh_run()

    def fresh_run(self):
        """A new target folder (rec) and a new current directory (cwd, without WaveWriter.ini) for one run."""
        self.runs += 1
        self.rec = os.path.join(self.root, "rec-%d" % self.runs)
        self.cwd = os.path.join(self.root, "cwd-%d" % self.runs)
        os.makedirs(self.rec)
        os.makedirs(self.cwd)

    def tearDown(self):
        if not os.environ.get("E2E_KEEP"):  # E2E_KEEP=1 leaves the folders for a look after a failure
            shutil.rmtree(self.root, ignore_errors=True)

    def tone(self, relative, rate, bits, frequencies, seconds):
        path = os.path.join(self.sources, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return make_tones.write_tone(path, rate, bits, frequencies, seconds)

    def play(self, files, *extra, folder="ini"):
        """Plays `files`. The target folder comes from `folder`: "ini", a WaveWriter.ini in the current
        directory that names it (the plug-in asks nothing); "browser", the stand-in's answer to the folder
        browser (--folder); None, no folder at all."""
        args = ["play"] + list(extra)
        if folder == "ini":
            write_ini(self.cwd, plugin_form(self.rec) + "\\")
        elif folder == "browser":
            args += ["--folder", self.rec]
        return run_host(args + list(files), self.cwd)

    def assertPlayed(self, result):
        code, out, err = result
        self.assertEqual(code, 0, "corvane-host failed:\n" + out + err)
        return out

    def assertSameAudio(self, source, recording):
        equal, detail = wav_table.compare(source, recording)
        self.assertTrue(equal, "%s: %s" % (os.path.basename(recording), detail))

    def recordings(self):
        return sorted(os.listdir(self.rec))


class PlaylistTest(HostCase):
    def test_three_formats_are_recorded_sample_for_sample(self):
        for realtime in (False, True):
            with self.subTest(realtime=realtime):
                self.fresh_run()
                # Paced playback takes as long as the audio: keep that run short.
                sources = make_tones.write_playlist(self.sources, seconds=0.4 if realtime else 2.0)
                # The first run also has the plug-in ask for its folder, as on a first use.
                out = self.assertPlayed(self.play(sources, *(["--realtime"] if realtime else []),
                                                  folder="ini" if realtime else "browser"))
                if not realtime:
                    self.assertIn('[user] folder browser "Browse for Disk Writer folder": answered with', out)
                self.assertEqual(self.recordings(), sorted(os.path.basename(s) for s in sources))
                for source in sources:
                    self.assertSameAudio(source, os.path.join(self.rec, os.path.basename(source)))
                # One progress line per file, where the plug-in's own count matches what was delivered.
                for index, source in enumerate(sources):
                    data_bytes = len(frames_of(source)[3])
                    line = next((l for l in out.splitlines() if l.startswith("[%d/3] " % (index + 1))), "")
                    self.assertIn("delivered %d bytes" % data_bytes, line, out)
                    self.assertIn("GetBytesWritten %d" % data_bytes, line, out)
                self.assertIn("stream changes: 0->1 1->2 2->3", out)
                # Where each recording went, with its size, and the verdict.
                for source in sources:
                    recording = os.path.join(self.rec, os.path.basename(source))
                    self.assertIn("] %s: %d bytes, whole\n" % (host_form(recording), os.path.getsize(recording)),
                                  out)
                self.assertIn("Result: recorded 3 of 3 track(s) whole\n", out)

    def test_a_later_source_of_the_same_name_goes_on_in_a_numbered_file_and_a_new_run_replaces_it(self):
        earlier = self.tone(os.path.join("first", "Song.wav"), 44100, 16, (440.0, 550.0), 0.5)
        later = self.tone(os.path.join("second", "SONG.wav"), 22050, 8, (300.0,), 0.3)
        third = self.tone(os.path.join("third", "song.wav"), 8000, 16, (700.0,), 0.2)
        self.assertPlayed(self.play([earlier, later, third]))
        self.assertEqual(self.recordings(), ["SONG (2).wav", "Song.wav", "song (3).wav"])
        self.assertSameAudio(earlier, os.path.join(self.rec, "Song.wav"))
        self.assertSameAudio(later, os.path.join(self.rec, "SONG (2).wav"))
        self.assertSameAudio(third, os.path.join(self.rec, "song (3).wav"))
        # The next run knows nothing of the last one's files: a source of the same name replaces the recording.
        again = self.tone(os.path.join("fourth", "Song.wav"), 11025, 16, (900.0,), 0.2)
        self.assertPlayed(self.play([again]))
        self.assertEqual(self.recordings(), ["SONG (2).wav", "Song.wav", "song (3).wav"])
        self.assertSameAudio(again, os.path.join(self.rec, "Song.wav"))

    def test_source_paths_that_try_to_leave_the_target_folder_stay_in_it(self):
        # (path the information block carries, recording it must give; None: any name, as long as it is inside)
        cases = [
            ("..\\..\\escape-up.mp3", "escape-up.wav"),
            ("C:\\Music\\..\\..\\..\\escape-drive.mp3", "escape-drive.wav"),
            ("/../../etc/escape-slash.mp3", "escape-slash.wav"),
            ("..\\con.mp3", "_con.wav"),
            ("x\\..\\a?b<c>.mp3", "a_b_c_.wav"),
            ("C:\\Music\\Take.mp3:hidden", None),
            ("C:\\Music\\..\\", None),
        ]
        sources = [self.tone("hostile-%d.wav" % i, 8000, 16, (200.0 + 50 * i,), 0.1) for i in range(len(cases))]
        outside_before = self.snapshot_outside()
        extra = []
        for published, _ in cases:
            extra += ["--publish-as", published]
        self.assertPlayed(self.play(sources, *extra))

        recorded = self.recordings()
        self.assertEqual(len(recorded), len(cases), recorded)
        for (published, expected), source in zip(cases, sources):
            if expected is None:
                continue
            with self.subTest(published=published):
                self.assertIn(expected, recorded)
                self.assertSameAudio(source, os.path.join(self.rec, expected))
        # Every recording holds the audio of one of the sources, and nothing landed anywhere else.
        for name in recorded:
            self.assertTrue(any(wav_table.compare(s, os.path.join(self.rec, name))[0] for s in sources), name)
        self.assertEqual(self.snapshot_outside(), outside_before)

    def snapshot_outside(self):
        """Every file below the test's folder but outside the target, and the files at the top of drive C:
        (the wine prefix's) or of this test run's work folder."""
        found = set()
        for folder, _, files in os.walk(self.root):
            if os.path.abspath(folder).startswith(os.path.abspath(self.rec)):
                continue
            found.update(os.path.join(folder, f) for f in files)
        top = os.path.join(wine_prefix(), "drive_c") if under_wine() else work_root()
        found.update(os.path.join(top, f) for f in os.listdir(top) if os.path.isfile(os.path.join(top, f)))
        found.discard(os.path.join(self.cwd, "WaveWriter.ini"))
        return found


class DoubleByteTest(HostCase):
    """Code page 932: the second byte of a character can be 0x5C ('\\') or 0x7C ('|'). Only the Windows
    build has an ANSI code page to set from outside; the native suites set the stand-in's in-process."""

    def test_japanese_names_folder_and_current_directory_are_read_by_characters(self):
        if not under_wine():
            self.skipTest("the stand-in's code page is set by the native unit tests")
        env = japanese_environment()
        self.assertIsNotNone(env, "cannot make the locale ja_JP.UTF-8 (tools/ensure-deps.sh installs localedef)")
        # The current directory is named 表 (95 5C) and holds the settings; the target folder is a 表 inside
        # rec, named without its trailing backslash.
        cwd = os.path.join(self.cwd, "表")
        target = os.path.join(self.rec, "表")
        os.makedirs(cwd)
        os.makedirs(target)
        write_ini(cwd, plugin_form(target), encoding="cp932")
        # (path the information block carries, recording it must give)
        cases = [("C:\\Music\\ソング.mp3", "ソング.wav"), ("C:\\Music\\ポップ.mp3", "ポップ.wav"),
                 ("C:\\Music\\表", "表.wav"), ("C:\\Music\\ソ", "ソ.wav")]
        sources = [self.tone("jp-%d.wav" % i, 8000, 16, (300.0 + 40 * i,), 0.2) for i in range(len(cases))]
        extra = []
        for published, _ in cases:
            extra += ["--publish-as", published]
        self.assertPlayed(run_host(["play"] + extra + sources, cwd, env=env))

        self.assertEqual(os.listdir(self.rec), ["表"])
        self.assertEqual(sorted(os.listdir(target)), sorted(name for _, name in cases))
        for (_, name), source in zip(cases, sources):
            self.assertSameAudio(source, os.path.join(target, name))
        # The settings were read inside 表 and written back there, not beside it as "表WaveWriter.ini".
        self.assertEqual(os.listdir(self.cwd), ["表"])
        self.assertEqual(os.listdir(cwd), ["WaveWriter.ini"])
        with open(os.path.join(cwd, "WaveWriter.ini"), encoding="cp932") as f:
            self.assertIn("TargetDirectory=%s\n" % plugin_form(target), f.read())


class LongPathTest(HostCase):
    """Output paths past the 260 characters of the short form. Natively the stand-in has no such limit, so
    there these runs only show that nothing else stands in the way."""

    def deep_target(self, length, name_length):
        """A target folder below rec, made of folders of at most 150 characters (a name on this machine may
        hold 255 bytes), such that the target, a backslash, the name and ".wav" are `length` bytes."""
        folder = self.rec
        left = length - len(plugin_form(folder)) - 1 - name_length - 4
        while left > 1:
            part = min(150, left - 1)
            folder = os.path.join(folder, chr(ord("a") + len(folder) % 26) * part)
            left -= part + 1
        os.makedirs(folder, exist_ok=True)
        # A single byte left over goes to the name.
        return folder, name_length + left

    def test_names_and_folders_past_the_short_form_record_completely(self):
        for length in (261, 1000, 2047):
            with self.subTest(length=length):
                self.fresh_run()
                folder, name_length = self.deep_target(length, 200)
                name = "n" * name_length
                write_ini(self.cwd, plugin_form(folder))
                source = self.tone("long-%d.wav" % length, 8000, 16, (440.0,), 0.3)
                out = self.assertPlayed(run_host(["play", "--publish-as", "C:\\Music\\%s.mp3" % name, source],
                                                 self.cwd))
                recording = os.path.join(folder, name + ".wav")
                self.assertEqual(len(plugin_form(recording)), length)
                self.assertEqual(os.listdir(folder), [name + ".wav"], out)
                self.assertSameAudio(source, recording)

    def test_a_relative_target_folder_records_at_any_length(self):
        source = self.tone("relative.wav", 8000, 16, (330.0,), 0.2)
        os.makedirs(os.path.join(self.cwd, "relrec"))
        write_ini(self.cwd, "relrec\\")
        self.assertPlayed(self.play([source], folder=None))
        self.assertSameAudio(source, os.path.join(self.cwd, "relrec", "relative.wav"))
        # Too long for the short form as written: made the full path the system makes of it first.
        self.fresh_run()
        deep = os.path.join(self.cwd, "relrec", "d" * 150)
        os.makedirs(deep)
        write_ini(self.cwd, "relrec\\" + "d" * 150 + "\\")
        self.assertPlayed(run_host(["play", "--publish-as", "C:\\%s.mp3" % ("n" * 120), source], self.cwd))
        self.assertEqual(os.listdir(deep), ["n" * 120 + ".wav"])
        self.assertSameAudio(source, os.path.join(deep, "n" * 120 + ".wav"))


class StopTest(HostCase):
    def test_a_run_stopped_mid_track_leaves_a_valid_file_of_exactly_the_delivered_bytes(self):
        sources = make_tones.write_playlist(self.sources, seconds=1.0)
        sizes = [len(frames_of(s)[3]) for s in sources]
        # (bytes delivered before Close(1), index of the track cut short); whole frames, not on a block edge
        cases = [(4 * 2500, 0), (sizes[0] + 6 * 6667, 1)]
        for budget, cut in cases:
            with self.subTest(budget=budget):
                self.fresh_run()
                out = self.assertPlayed(self.play(sources, "--stop-after-bytes", str(budget)))
                self.assertIn("Close(1): stopped in " + os.path.basename(sources[cut]), out)
                self.assertEqual(self.recordings(), sorted(os.path.basename(s) for s in sources[:cut + 1]))
                for source in sources[:cut]:
                    self.assertSameAudio(source, os.path.join(self.rec, os.path.basename(source)))
                partial = os.path.join(self.rec, os.path.basename(sources[cut]))
                self.assertIsNone(wav_table.header_problem(partial))
                kept = budget - sum(sizes[:cut])
                want, got = frames_of(sources[cut]), frames_of(partial)
                self.assertEqual(got[:3], want[:3])
                self.assertEqual(len(got[3]), kept)
                self.assertEqual(got[3], want[3][:kept])
                self.assertIn("GetBytesWritten %d" % kept, out)


class KilledHostTest(HostCase):
    def test_a_killed_player_leaves_a_file_that_readers_open_up_to_about_a_second_before_the_kill(self):
        source = self.tone("long.wav", 44100, 16, (440.0, 660.0), 20.0)
        audio = frames_of(source)[3]
        write_ini(self.cwd, plugin_form(self.rec) + "\\")
        out = os.path.join(self.rec, "long.wav")
        with open(os.path.join(self.root, "host.log"), "wb") as log:
            player = start_host(["play", "--realtime", source], self.cwd, log)
            try:
                # What the file holds once half a second is on disk must be stated at the kill, which
                # comes after a write made more than a second later.
                deadline = time.monotonic() + 120
                while size_of(out) < 46 + 88200 and player.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.02)
                earlier = size_of(out)
                time.sleep(1.5)
                later = size_of(out)
                while size_of(out) == later and player.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertIsNone(player.poll(), "the player ended before it was killed")
                self.assertGreater(size_of(out), later, "the recording stopped growing")
            finally:
                kill_host(player)
        self.assertGreaterEqual(earlier, 46 + 88200)

        with open(out, "rb") as f:
            on_disk = f.read()
        self.assertEqual(on_disk[46:], audio[:len(on_disk) - 46], "the bytes on disk are the ones delivered")
        # Python's reader.
        with wave.open(out, "rb") as w:
            self.assertEqual((w.getframerate(), w.getsampwidth(), w.getnchannels()), (44100, 2, 2))
            frames = w.getnframes()
            stated = w.readframes(frames)
        self.assertGreaterEqual(len(stated), earlier - 46, "the header lags the disk by more than a second")
        self.assertEqual(stated, audio[:len(stated)])
        # And sox, which believes the header's sizes too.
        info = subprocess.run(["sox", "--i", "-s", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)
        self.assertEqual(info.returncode, 0, info.stderr.decode("latin-1"))
        self.assertEqual(int(info.stdout.decode().strip()), frames)
        raw = subprocess.run(["sox", out, "-t", "raw", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=60)
        self.assertEqual(raw.returncode, 0, raw.stderr.decode("latin-1"))
        self.assertEqual(raw.stdout, stated)


class SettingsTest(HostCase):
    def ini_folder(self):
        with open(os.path.join(self.cwd, "WaveWriter.ini"), newline="") as f:
            for line in f.read().splitlines():
                if line.startswith("TargetDirectory="):
                    return line[len("TargetDirectory="):]
        return None

    def test_the_page_shows_the_folder_and_a_click_chooses_another(self):
        first = os.path.join(self.root, "first")
        second = os.path.join(self.root, "second")
        os.makedirs(first)
        os.makedirs(second)
        # (folder the stand-in picks, or None to cancel the browser; folder saved afterwards)
        cases = [(second, plugin_form(second) + "\\"), (None, plugin_form(first) + "\\")]
        for picked, saved in cases:
            with self.subTest(picked=picked):
                self.fresh_run()
                write_ini(self.cwd, plugin_form(first) + "\\")
                args = ["settings", "--click"] + (["--folder", picked] if picked else [])
                code, out, err = run_host(args, self.cwd)
                self.assertEqual(code, 0, out + err)
                lines = out.splitlines()
                opened = lines.index("event 0x103 (page opened), param 0")
                clicked = lines.index("event 0x100 (control clicked), param 4")
                closing = lines.index("event 0x104 (page closing)")
                self.assertLess(opened, clicked)
                self.assertLess(clicked, closing)
                shown = '  service 0x1010e: control 4 shows "%s"'
                self.assertIn(shown % (plugin_form(first) + "\\"), lines[opened:clicked])
                self.assertIn(shown % saved, lines[clicked:closing])
                if under_wine():
                    self.assertIn('  window of control 4 shows "%s"' % saved, lines[clicked:closing])
                self.assertIn('[user] folder browser "Browse for Disk Writer folder"', out)
                self.assertEqual(self.ini_folder(), saved)


class CommandLineTest(HostCase):
    def usage(self):
        code, out, err = run_host(["--help"], self.cwd)
        self.assertEqual(code, 0, out + err)
        return out

    def test_help_lists_every_option_in_each_of_its_spellings(self):
        usage = self.usage()
        for option in ("--plugin PATH", "--realtime", "--interactive", "--folder DIR", "--ignore-settings",
                       "--hide-debug", "--click", "--stop-after-bytes N", "--publish-as PATH", "--block-size N"):
            with self.subTest(option=option):
                self.assertIn("\n  %s  " % option, usage)
        for spelling in ("help", "-h"):
            with self.subTest(spelling=spelling):
                self.assertEqual(run_host([spelling], self.cwd), (0, usage, ""))

    def test_mistakes_are_named_in_one_line_and_end_with_status_2(self):
        # (arguments, the message)
        cases = [
            ([], "no command given"),
            (["record"], "unknown command 'record'"),
            (["info", "a.wav"], "'info' takes no files ('a.wav')"),
            (["settings", "-", "--click"], "'settings' takes no files ('-')"),
            (["info", "--plugin"], "--plugin needs a value"),
            (["settings", "--folder"], "--folder needs a value"),
            (["play", "a.wav", "--publish-as"], "--publish-as needs a value"),
            # An option of another command is unknown to this one.
            (["info", "--realtime"], "unknown option '--realtime' for 'info'"),
            (["settings", "--block-size", "9"], "unknown option '--block-size' for 'settings'"),
            (["play", "--click", "a.wav"], "unknown option '--click' for 'play'"),
            (["repair", "--interactive", "a.wav"], "unknown option '--interactive' for 'repair'"),
            (["play", "--plugin=x", "a.wav"], "unknown option '--plugin=x' for 'play'"),
            (["play"], "play needs at least one FILE"),
            (["repair", "--plugin", "x"], "repair needs at least one FILE"),
            (["play", "--stop-after-bytes", "-1", "a.wav"], "--stop-after-bytes needs a byte count"),
            (["play", "--stop-after-bytes", "4294967296", "a.wav"], "--stop-after-bytes needs a byte count"),
            (["play", "--stop-after-bytes", "12k", "a.wav"], "--stop-after-bytes needs a byte count"),
            (["play", "--block-size", "0", "a.wav"], "--block-size needs a byte count from 1 to 67108864"),
            (["play", "--block-size", "67108865", "a.wav"], "--block-size needs a byte count from 1 to 67108864"),
            (["play", "--publish-as", "p", "--publish-as", "q", "a.wav"], "more --publish-as values than files"),
        ]
        for args, message in cases:
            with self.subTest(args=" ".join(args)):
                self.assertEqual(run_host(args, self.cwd),
                                 (2, "", "corvane-host: %s (see corvane-host --help)\n" % message))

    def test_after_a_double_dash_and_for_a_lone_dash_every_word_is_a_file(self):
        # Files that do not exist: the host names each as it read it, so the parse shows in the messages.
        cases = [
            (["--", "--realtime"], ["--realtime"]),
            (["-", "--", "-x"], ["-", "-x"]),
            (["--realtime", "--", "--", "b"], ["--", "b"]),
        ]
        for args, files in cases:
            with self.subTest(args=" ".join(args)):
                code, out, err = run_host(["play"] + args, self.cwd)
                self.assertEqual(code, 1, out + err)
                named = [line.split(": ")[1] for line in err.splitlines() if line.startswith("corvane-host: ")]
                self.assertEqual(named, files, err)


class FolderTest(HostCase):
    """What the host checks and says about the target folder, before and after the plug-in has run."""

    def test_a_folder_that_cannot_take_recordings_is_refused_before_the_run_naming_why(self):
        source = self.tone("a.wav", 8000, 16, (440.0,), 0.2)
        missing = os.path.join(self.root, "missing")
        locked = unwritable_folder(self, os.path.join(self.root, "locked"))
        a_file = source
        # (--folder, the words that name the cause)
        cases = [(missing, "does not exist"), (locked, "cannot be written: "), (a_file, "is not a folder")]
        for folder, cause in cases:
            with self.subTest(cause=cause):
                self.fresh_run()
                code, out, err = run_host(["play", "--folder", folder, source], self.cwd)
                self.assertEqual(code, 1, out + err)
                self.assertIn("corvane-host: --folder %s" % folder, err)
                self.assertIn(cause, err)
                # The plug-in was never loaded: no box, no settings file.
                self.assertNotIn("Plug-in:", out)
                self.assertEqual(os.listdir(self.cwd), [])

    def test_a_settings_folder_the_plugin_cannot_write_fails_the_run_and_names_the_cause(self):
        first = self.tone("first.wav", 8000, 16, (440.0,), 0.2)
        second = self.tone("second.wav", 8000, 16, (550.0,), 0.2)
        locked = unwritable_folder(self, os.path.join(self.root, "locked"))
        for hide in (False, True):
            with self.subTest(hide_debug=hide):
                self.fresh_run()
                write_ini(self.cwd, plugin_form(locked) + "\\")
                code, out, err = run_host(["play", "--folder", self.rec] + (["--hide-debug"] if hide else []) +
                                          [first, second], self.cwd)
                self.assertEqual(code, 1, out + err)
                # Said before the run: the settings file wins over --folder, and its folder cannot be written.
                lines = out.splitlines()
                said = [i for i, l in enumerate(lines) if l.startswith("Settings: ")]
                self.assertTrue(said and said[-1] < lines.index(next(l for l in lines if l.startswith("Plug-in:"))),
                                out)
                self.assertIn("names the folder %s\\" % plugin_form(locked), out)
                self.assertIn("--folder %s is not used" % self.rec, out)
                self.assertIn("Settings: warning: that folder cannot be written", out)
                # After it: every track missing, put down to the plug-in's own reason, and the boxes counted.
                self.assertIn("corvane-host: recorded 0 of 2 track(s) whole; 2 not recorded: the folder cannot "
                              "be written (", err)
                self.assertIn("the plug-in showed 3 error box(es)", err)
                debug = [l for l in err.splitlines() if l.startswith("[debug] WaveWriter: ")]
                self.assertEqual(len(debug), 0 if hide else 3, err)
                self.assertEqual(os.listdir(self.rec), [])

    def test_one_refused_track_of_three_fails_the_run_and_the_others_are_listed_whole(self):
        sources = [self.tone("t%d.wav" % i, 8000, 16, (300.0 + 100 * i,), 0.2) for i in range(3)]
        # A folder where the second track's file would go: the plug-in cannot create it.
        os.makedirs(os.path.join(self.rec, "blocked.wav"))
        extra = []
        for name in ("first", "blocked", "third"):
            extra += ["--publish-as", "C:\\Music\\%s.mp3" % name]
        code, out, err = self.play(sources, *extra, folder="browser")
        self.assertEqual(code, 1, out + err)
        for index, name in ((1, "first"), (3, "third")):
            recording = os.path.join(self.rec, name + ".wav")
            self.assertSameAudio(sources[index - 1], recording)
            self.assertIn("[%d/3] %s: %d bytes, whole\n" % (index, host_form(recording), os.path.getsize(recording)),
                          out)
        self.assertIn("[2/3] %s: no recording of it\n" % host_form(sources[1]), out)
        self.assertIn("corvane-host: recorded 2 of 3 track(s) whole; 1 not recorded: ", err)
        self.assertIn("the plug-in showed 1 error box(es)", err)

    def test_a_relative_folder_is_made_full_and_ignore_settings_leaves_the_users_settings_alone(self):
        source = self.tone("rel.wav", 8000, 16, (330.0,), 0.2)
        other = os.path.join(self.root, "other")
        os.makedirs(other)
        os.makedirs(os.path.join(self.cwd, "here"))
        write_ini(self.cwd, plugin_form(other) + "\\")
        with open(os.path.join(self.cwd, "WaveWriter.ini"), "rb") as f:
            settings = f.read()
        out = self.assertPlayed(run_host(["play", "--ignore-settings", "--folder", "here", source], self.cwd))
        recording = os.path.join(self.cwd, "here", "rel.wav")
        self.assertSameAudio(source, recording)
        self.assertIn("%s: %d bytes, whole" % (host_form(recording), os.path.getsize(recording)), out)
        self.assertEqual(os.listdir(other), [])
        # The user's settings are as they were, and the scratch folder is gone with its own.
        with open(os.path.join(self.cwd, "WaveWriter.ini"), "rb") as f:
            self.assertEqual(f.read(), settings)
        self.assertEqual(sorted(os.listdir(self.cwd)), ["WaveWriter.ini", "here"])

    def test_info_leaves_no_settings_file_behind(self):
        code, out, err = run_host(["info"], self.cwd)
        self.assertEqual(code, 0, out + err)
        self.assertIn("name:      .WAV Writer Plugin V1.4", out)
        # The identity the player files the plug-in under, in its registry spelling: the first three groups are
        # little-endian fields of the record.
        self.assertIn("id:        {07CCED02-C611-47ED-ABC5-450DCD3B478F}", out)
        self.assertEqual(os.listdir(self.cwd), [])

    def test_bare_wav_files_are_repaired(self):
        source = self.tone("cut.wav", 8000, 16, (440.0,), 0.2)
        write_ini(self.cwd, plugin_form(self.rec) + "\\")
        self.assertPlayed(run_host(["play", source], self.cwd))
        recording = os.path.join(self.rec, "cut.wav")
        with open(recording, "r+b") as f:
            f.seek(4)
            f.write(struct.pack("<I", 38))
            f.seek(42)
            f.write(struct.pack("<I", 0))
        code, out, err = run_host([recording], self.cwd)
        self.assertEqual(code, 0, out + err)
        self.assertIn("repaired: ", out)
        self.assertSameAudio(source, recording)
        self.assertEqual(run_host([os.path.join(self.rec, "absent.wav")], self.cwd)[0], 1)


class WavHeaderTest(HostCase):
    def write(self, name, data):
        path = os.path.join(self.sources, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_headers_that_cannot_be_played_are_refused_naming_why(self):
        audio = chunk(b"data", b"\0" * 16)
        # (file name, its bytes, the reason stated)
        cases = [
            ("short.wav", b"RIFF\0\0\0\0WAV", "not a WAV file (no RIFF/WAVE header)"),
            ("alaw.wav", riff(chunk(b"fmt ", fmt_body(tag=6, bits=8)), audio), "not integer PCM (A-law)"),
            ("tag9.wav", riff(chunk(b"fmt ", fmt_body(tag=9)), audio), "not integer PCM (format tag 9)"),
            ("ext-float.wav", riff(chunk(b"fmt ", extensible(FLOAT_SUB_FORMAT, bits=32)), audio),
             "not integer PCM (extensible format with another sub-format)"),
            ("ext-short.wav", riff(chunk(b"fmt ", extensible(PCM_SUB_FORMAT, cb_size=0)), audio),
             "damaged extensible format chunk"),
            ("ext-cut.wav", riff(chunk(b"fmt ", extensible(PCM_SUB_FORMAT)[:36]), audio),
             "damaged extensible format chunk"),
            ("fmt14.wav", riff(chunk(b"fmt ", fmt_body()[:14]), audio), "damaged format chunk"),
            ("fmt-past-end.wav", riff(b"fmt " + struct.pack("<I", 400) + fmt_body()), "damaged format chunk"),
            ("12bit.wav", riff(chunk(b"fmt ", fmt_body(bits=12, block_align=2)), audio),
             "unsupported sample width of 12 bits (8, 16, 24 or 32 are played)"),
            ("9ch.wav", riff(chunk(b"fmt ", fmt_body(channels=9)), audio),
             "unsupported channel count 9 (1 to 8 are played)"),
            ("0ch.wav", riff(chunk(b"fmt ", fmt_body(channels=0)), audio),
             "unsupported channel count 0 (1 to 8 are played)"),
            ("rate0.wav", riff(chunk(b"fmt ", fmt_body(rate=0)), audio), "sample rate 0"),
            ("align.wav", riff(chunk(b"fmt ", fmt_body(channels=2, block_align=3)), audio),
             "inconsistent block alignment 3"),
            ("data-first.wav", riff(audio, chunk(b"fmt ", fmt_body())), "audio data before the format chunk"),
            ("no-data.wav", riff(chunk(b"fmt ", fmt_body()), chunk(b"LIST", b"INFO")), "no audio data chunk"),
            ("no-fmt.wav", riff(chunk(b"LIST", b"INFO")), "no format chunk"),
        ]
        paths = [self.write(name, data) for name, data, _ in cases]
        # One run: every file is looked at before any is played, and each refusal is its own line.
        code, out, err = self.play(paths)
        self.assertEqual(code, 1, out + err)
        for (name, _, reason), path in zip(cases, paths):
            with self.subTest(name=name):
                self.assertIn("corvane-host: %s: %s\n" % (path, reason), err)
        self.assertEqual(self.recordings(), [])

    def test_extensible_pcm_after_odd_sized_chunks_and_a_short_data_chunk_are_played(self):
        pcm = bytes(range(256)) * 3 + b"\x01\x02\x03"  # 771 bytes: 192 whole stereo frames and 3 bytes
        # (file name, its bytes, the audio played)
        cases = [
            ("extensible.wav", riff(chunk(b"LIST", b"INFOodd"), chunk(b"fmt ", extensible(PCM_SUB_FORMAT)),
                                    chunk(b"junk", b"x"), chunk(b"data", pcm[:768])), pcm[:768]),
            # Frames only: the broken last frame of the chunk is left out.
            ("part-frame.wav", riff(chunk(b"fmt ", fmt_body(channels=2)), chunk(b"data", pcm)), pcm[:768]),
            # The chunk claims more than the file holds: what is there is played, in whole frames.
            ("cut.wav", riff(chunk(b"fmt ", fmt_body(channels=2)),
                             b"data" + struct.pack("<I", 4096) + pcm[:770]), pcm[:768]),
        ]
        for name, data, played in cases:
            with self.subTest(name=name):
                self.fresh_run()
                out = self.assertPlayed(self.play([self.write(name, data)]))
                self.assertEqual(frames_of(os.path.join(self.rec, name)), (8000, 16, 2, played), out)


class ErrorTest(HostCase):
    def test_failures_are_reported_naming_what_failed(self):
        good = self.tone("good.wav", 8000, 16, (440.0,), 0.1)
        text = os.path.join(self.sources, "notes.wav")
        with open(text, "w") as f:
            f.write("not audio at all\n")
        floats = os.path.join(self.sources, "float.wav")
        write_float_wav(floats)
        missing = os.path.join(self.sources, "missing.wav")
        other_library = "kernel32.dll" if under_wine() else "libc.so.6"
        absent_library = os.path.join(self.sources, "NoSuchPlugin.dll")
        # (arguments after "play", where the folder comes from, text that stderr must contain)
        cases = [
            ([missing], "ini", "missing.wav: cannot be opened for reading: No such file or directory"),
            ([text], "ini", "notes.wav: not a WAV file"),
            ([floats], "ini", "float.wav: not integer PCM (IEEE float)"),
            (["--plugin", absent_library, good], "ini", "cannot load"),
            (["--plugin", other_library, good], "ini", "has no export CreateOutputInterface"),
            # No folder known and none picked: the plug-in refuses the stream, and the host says why.
            ([good], None, "Open failed with status 1001 for good.wav: no folder is known (no WaveWriter.ini "
                           "names one) and the folder browser was cancelled: give --folder DIR"),
        ]
        for args, folder, message in cases:
            with self.subTest(message=message):
                self.fresh_run()
                code, out, err = self.play(args, folder=folder)
                self.assertEqual(code, 1, out + err)
                self.assertIn(message, err)
                self.assertEqual(self.recordings(), [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work", required=True)
    known, rest = parser.parse_known_args()
    CONFIG.host, CONFIG.emulator, CONFIG.work = os.path.abspath(known.host), known.emulator, known.work
    os.makedirs(work_root(), exist_ok=True)
    if rest:
        unittest.main(argv=[sys.argv[0], "-v"] + rest)
        return
    # Runs that cancel the folder browser come last: under wine, a browser opened soon after a cancelled one
    # does not always take the stand-in's selection.
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case)
                               for case in (PlaylistTest, DoubleByteTest, LongPathTest, StopTest, KilledHostTest,
                                            CommandLineTest, FolderTest, WavHeaderTest, SettingsTest, ErrorTest))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
