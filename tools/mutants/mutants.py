#!/usr/bin/env python3
"""Mutation run of the production code against the native suites.

Makes small faults (mutants) in src/engine, src/host, src/plugin and src/settings_ui, builds each into a
worker's own copy of the tree and runs the native test programs against it. A mutant the suites fail on is
killed; one they pass is a survivor, a place where a fault goes unseen. src/platform is left alone: the
native build compiles only one of its two backends, and each has suites of its own.

The faults: a relational, equality, arithmetic, logical or increment operator swapped, a negation dropped, a
boolean or an integer changed by one, a call statement deleted, a return at a function's entry; a failure
answered to the host as a success (OUTPUT_FAILED as OUTPUT_OK), a `break` deleted (a case running on into
the next), and a hexadecimal constant of a header changed by one (the host's event and service codes, its
GUID, the format's limits: tests that use the same name for a code cannot see them).

Settings come from the environment, so that `make mutants` passes them through:
  MUTANTS_LIMIT=N        mutants to run, a seeded sample of all of them, each file giving its share (0: all)
  MUTANTS_FILES=pattern  only files whose path (from src/) matches the glob, e.g. 'engine/*' or '*wav*'
  MUTANTS_KINDS=a,b      only mutants of these operators (as --list names them, e.g. 'delete break')
  MUTANTS_JOBS=N         workers (at most half the machine's cores)
  MUTANTS_SEED=N         which sample; a seed's sample keeps its mutants while the code around them changes
  MUTANTS_MINUTES=N      take no new mutant after N minutes; what ran is reported
  MUTANTS_RESULTS=path   the results file (default tools/mutants/results.md)
  MUTANTS_WORK=path      the workers' trees (default build/mutants; kept, so a second run rebuilds little)
  MUTANTS_SANITIZED=0    no second look under AddressSanitizer and UBSan (see below)
`--list` prints the mutants and runs nothing. `--check-equivalents` builds and runs every mutant that
tools/mutants/equivalent.md judges, whatever the sample (MUTANTS_FILES still narrows it), and fails when a test
kills one or when an entry names no mutant of the code as it is now; `--stale-equivalents` makes only that
second check and builds nothing.

A mutant the plain suites pass is run once more against the native-asan suites: a fault that only reads or
writes out of bounds is one the plain build cannot see but a user's player can crash on.

The score counts the mutants that change behaviour: a survivor that tools/mutants/equivalent.md judges
equivalent (no user or host could ever notice it) is left out of it, and listed with its reason.
"""

import fnmatch
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MUTATED_FOLDERS = ("engine", "host", "plugin", "settings_ui")
DEFAULT_LIMIT = 500

# Lines whose numbers and words are text for a person, not behaviour: the debug lines and their formats.
LOGGING = re.compile(r"WriteDebugLine|snprintf|OutputDebugString|FormatFailureLine")
# Buffer sizes of text that is only ever written with a bound: one more or less changes nothing a test sees.
TEXT_BUFFER = re.compile(r"\bchar\s+\w+\[[^\]]*\]")
# Poll and sleep intervals: a millisecond more or less is the same program to any test that is not timed.
INTERVAL = re.compile(r"\w(Ms|Sleep\w*)\s*=")
STATEMENT_KEYWORDS = re.compile(r"^\s*(return|delete|throw|case|default|goto|break|continue|using|typedef|"
                                r"if|for|while|switch|do|else|namespace|template)\b")
BRANCH_KEYWORDS = re.compile(r"\b(if|for|while|switch|catch)\s*\(|\b(do|else|namespace|struct|class|enum|union)\b"
                             r"|=\s*\{|\)\s*=|^\s*\{")


@dataclass
class Mutant:
    ident: int
    path: str  # from the repository's root
    line: int  # 1-based
    column: int  # 0-based, in the original line
    length: int  # characters replaced
    replacement: str
    operator: str

    def original_text(self, lines):
        text = lines[self.line - 1]
        return text[self.column:self.column + self.length]

    def describe(self, lines):
        before = self.original_text(lines)
        if self.operator == "delete call":
            return f"delete `{before.strip()}`"
        if self.operator == "return early":
            return "return at entry"
        if self.operator == "delete break":
            return "delete `break;`"
        return f"`{before}` -> `{self.replacement}`"

    def apply(self, lines):
        changed = list(lines)
        text = changed[self.line - 1]
        changed[self.line - 1] = text[:self.column] + self.replacement + text[self.column + self.length:]
        return changed


def code_mask(lines):
    """For each line, which characters are code (not a comment, a string or a character literal)."""
    masks = []
    in_block = False
    for text in lines:
        mask = [False] * len(text)
        stripped = text.lstrip()
        preprocessor = stripped.startswith("#") and not in_block
        i = 0
        while i < len(text):
            c = text[i]
            if in_block:
                if text.startswith("*/", i):
                    in_block = False
                    i += 2
                    continue
                i += 1
                continue
            if text.startswith("//", i):
                break
            if text.startswith("/*", i):
                in_block = True
                i += 2
                continue
            if c in "\"'":
                # A digit separator (1'000) is code; any other quote opens a literal.
                if c == "'" and i > 0 and text[i - 1].isdigit():
                    mask[i] = True
                    i += 1
                    continue
                j = i + 1
                while j < len(text) and text[j] != c:
                    j += 2 if text[j] == "\\" else 1
                i = j + 1
                continue
            mask[i] = not preprocessor
            i += 1
        masks.append(mask)
    return masks


def is_code(mask, start, end):
    return end <= len(mask) and all(mask[start:end])


def code_of(text, mask):
    return "".join(ch for ch, keep in zip(text, mask) if keep).strip()


FOREIGN_BLOCK = re.compile(r"^\s*#\s*if\s+defined\s*\(\s*(__i386__|_WIN32)\s*\)")


def skipped_lines(lines, masks):
    """Lines no mutant goes on: text for a person, checks made while compiling, code the native build never
    compiles (a mutant there would count as surviving the suites that cannot see it)."""
    skipped = set()
    in_assert = False
    foreign_depth = 0
    for index, text in enumerate(lines):
        stripped = text.strip()
        code = code_of(text, masks[index])
        if foreign_depth:
            if re.match(r"\s*#\s*if", text):
                foreign_depth += 1
            elif re.match(r"\s*#\s*endif", text):
                foreign_depth -= 1
            skipped.add(index)
            continue
        if FOREIGN_BLOCK.match(text):
            foreign_depth = 1
            skipped.add(index)
            continue
        if "static_assert" in code:
            in_assert = True
        if in_assert or not stripped or stripped.startswith("#") or LOGGING.search(text) is not None:
            skipped.add(index)
        if in_assert and code.endswith(";"):
            in_assert = False
    return skipped


TOKEN_RULES = [
    # (operator, pattern, replacements of what its one matching group matched)
    ("relational", re.compile(r"(?<= )(<=|>=|<|>)(?= )"),
     {"<": ["<=", ">"], "<=": ["<", ">"], ">": [">=", "<"], ">=": [">", "<"]}),
    ("equality", re.compile(r"(?<= )(==|!=)(?= )"), {"==": ["!="], "!=": ["=="]}),
    ("arithmetic", re.compile(r"(?<= )(\+|-|\+=|-=)(?= )"), {"+": ["-"], "-": ["+"], "+=": ["-="], "-=": ["+="]}),
    ("increment", re.compile(r"(\+\+|--)(?=\w)|(?<=\w)(\+\+|--)"), {"++": ["--"], "--": ["++"]}),
    ("logical", re.compile(r"(?<= )(&&|\|\|)(?= )"), {"&&": ["||"], "||": ["&&"]}),
    ("negation", re.compile(r"(!)(?!=)"), {"!": [""]}),
    ("boolean", re.compile(r"\b(true|false)\b"), {"true": ["false"], "false": ["true"]}),
]
INTEGER = re.compile(r"(?<![\w.'])(\d+)(?:[uU]?[lL]{0,2}|[lL]{0,2}[uU]?)(?![\w.'])")
# A hexadecimal literal in a header: the host's event and service codes, its GUID, the format's limits. The
# code that uses one is tested through the same name, so only a test that sends the host's own number sees it.
HEX_INTEGER = re.compile(r"(?<![\w.'])0[xX]([0-9a-fA-F]+)(?:[uU]?[lL]{0,2}|[lL]{0,2}[uU]?)(?![\w.'])")
# A failure answered as a success: the host then goes on with an object or a stream that is not there. (Not
# the constant's own definition, which would only fail to build.)
FAILED_RESULT = re.compile(r"\bOUTPUT_FAILED\b(?!\s*=)")
BREAK_STATEMENT = re.compile(r"\bbreak\s*;")
CALL_STATEMENT = re.compile(r"^(\s*)((?:[A-Za-z_]\w*(?:\(\))?(?:::|\.|->))*[A-Za-z_]\w*\(.*\);)\s*$")
FUNCTION_OPENING = re.compile(r"\)\s*(const\s*)?(noexcept\s*)?(override\s*)?(final\s*)?\{\s*$")


def previous_code_line(lines, masks, index):
    for k in range(index - 1, -1, -1):
        code = code_of(lines[k], masks[k])
        if code:
            return code
    return ""


def mutants_of(path, lines, next_ident):
    masks = code_mask(lines)
    found = []

    def add(line_index, column, length, replacement, operator):
        nonlocal next_ident
        found.append(Mutant(next_ident, path, line_index + 1, column, length, replacement, operator))
        next_ident += 1

    skipped = skipped_lines(lines, masks)
    for index, text in enumerate(lines):
        mask = masks[index]
        if index in skipped or not any(mask):
            continue
        for operator, pattern, table in TOKEN_RULES:
            for match in pattern.finditer(text):
                group = 1 if match.group(1) is not None else 2
                start, end = match.start(group), match.end(group)
                if not is_code(mask, start, end):
                    continue
                for replacement in table[match.group(group)]:
                    add(index, start, end - start, replacement, operator)
        if TEXT_BUFFER.search(text) is None and INTERVAL.search(text) is None:
            for match in INTEGER.finditer(text):
                start, end = match.start(1), match.end(1)
                if not is_code(mask, start, end) or text[max(0, start - 1)] == "x":
                    continue
                value = int(match.group(1))
                add(index, start, end - start, str(value + 1), "constant")
                if value > 0:
                    add(index, start, end - start, str(value - 1), "constant")
        if path.endswith(".h"):
            for match in HEX_INTEGER.finditer(text):
                start, end = match.start(1), match.end(1)
                if not is_code(mask, match.start(), end):
                    continue
                digits = match.group(1)
                value = int(digits, 16)
                for changed in ([value + 1] + ([value - 1] if value > 0 else [])):
                    text_of = f"{changed:0{len(digits)}x}"
                    add(index, start, end - start, text_of.upper() if digits.isupper() else text_of,
                        "header constant")
        for match in FAILED_RESULT.finditer(text):
            if is_code(mask, match.start(), match.end()):
                add(index, match.start(), match.end() - match.start(), "OUTPUT_OK", "failure as OK")
        for match in BREAK_STATEMENT.finditer(text):
            if is_code(mask, match.start(), match.end()):
                # The empty statement keeps `if (x) break;` and `case N: break;` well formed.
                add(index, match.start(), match.end() - match.start(), ";", "delete break")
        call = CALL_STATEMENT.match(text)
        if (call and is_code(mask, call.start(2), call.end(2)) and not STATEMENT_KEYWORDS.match(text)
                and call.group(2).count("(") == call.group(2).count(")")
                and previous_code_line(lines, masks, index)[-1:] in (";", "{", "}", ":")):
            # An empty statement, not nothing: the call may be the whole body of an `if` above.
            add(index, call.start(2), call.end(2) - call.start(2), ";", "delete call")
        opening = FUNCTION_OPENING.search(text)
        if opening and is_code(mask, opening.start(), opening.end()) and not BRANCH_KEYWORDS.search(text):
            # Functions that return a value do not compile with a bare return: those mutants are not counted.
            add(index, len(text), 0, " return;", "return early")
    return found, next_ident


def source_files(pattern):
    files = []
    for folder in MUTATED_FOLDERS:
        for file in sorted((ROOT / "src" / folder).rglob("*")):
            if file.suffix not in (".cc", ".h"):
                continue
            relative = file.relative_to(ROOT / "src").as_posix()
            if pattern and not fnmatch.fnmatch(relative, pattern):
                continue
            files.append(file)
    return files


def all_mutants(pattern):
    mutants, originals, ident = [], {}, 1
    for file in source_files(pattern):
        path = file.relative_to(ROOT).as_posix()
        lines = file.read_text().split("\n")
        originals[path] = lines
        found, ident = mutants_of(path, lines, ident)
        mutants.extend(found)
    return mutants, originals


# ---------------------------------------------------------------------------------------------------------
# Workers: each a copy of the tree with a configured native build of its own.


def tracked_files():
    listing = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=ROOT, check=True,
                             capture_output=True).stdout.decode()
    return [name for name in listing.split("\0") if name and (ROOT / name).is_file()]


def sync_tree(destination, names):
    """Copies what differs, keeping the times of what does not, so a kept build rebuilds only that."""
    for name in names:
        source, target = ROOT / name, destination / name
        data = source.read_bytes()
        if target.is_file() and target.read_bytes() == data:
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
        shutil.copymode(source, target)


def private_shm_available():
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs wwshm /dev/shm"], capture_output=True)
    return probe.returncode == 0


@dataclass
class Program:
    name: str
    command: list
    directory: str
    baseline: float = 0.0


@dataclass
class Outcome:
    mutant: Mutant
    status: str  # killed, timeout, survived, uncompilable
    by: str = ""
    seconds: float = 0.0


@dataclass
class Stage:
    """One build of a worker's tree and the test programs it runs."""
    preset: str
    build: Path
    programs: list


class Worker:
    def __init__(self, number, work, names, private_shm, sanitized, build_jobs):
        self.number = number
        # The first build of a tree compiles everything: the workers share the machine's cores for it.
        self.build_jobs = build_jobs
        self.tree = work / f"w{number}"
        presets = ["native"] + (["native-asan"] if sanitized else [])
        self.stages = [Stage(preset, self.tree / "build" / preset, []) for preset in presets]
        self.temp = work / f"tmp{number}"
        self.names = names
        self.private_shm = private_shm
        self.changed = None  # the file this worker's tree holds a mutant of
        self.log = work / f"w{number}.log"

    def prepare(self):
        self.tree.mkdir(parents=True, exist_ok=True)
        sync_tree(self.tree, self.names)
        for stage in self.stages:
            self.prepare_stage(stage)

    def prepare_stage(self, stage):
        if not (stage.build / "CMakeCache.txt").is_file():
            if self.quiet(["cmake", "--preset", stage.preset], self.tree) != 0:
                raise RuntimeError(f"worker {self.number}: the {stage.preset} preset does not configure; "
                                   f"see {self.log}")
        if self.quiet(["cmake", "--build", str(stage.build), "-j", str(self.build_jobs)], self.tree) != 0:
            raise RuntimeError(f"worker {self.number}: the unmutated {stage.preset} tree does not build; "
                               f"see {self.log}")
        listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=stage.build, check=True,
                                 capture_output=True).stdout
        for test in json.loads(listing)["tests"]:
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            stage.programs.append(Program(f"{stage.preset}:{test['name']}", test["command"],
                                          properties.get("WORKING_DIRECTORY", str(stage.build))))
        for program in stage.programs:
            started = time.monotonic()
            result = self.run_program(program, "base", 900)
            program.baseline = time.monotonic() - started
            if result != "passed":
                raise RuntimeError(f"worker {self.number}: {program.name} {result} unmutated; see {self.log}")
        # The quick programs first: most mutants are killed by one of them, and a killed mutant stops there.
        stage.programs.sort(key=lambda p: p.baseline)

    def quiet(self, command, directory):
        with open(self.log, "ab") as log:
            return subprocess.run(command, cwd=directory, stdout=log, stderr=subprocess.STDOUT).returncode

    def run_program(self, program, tag, limit):
        self.temp.mkdir(parents=True, exist_ok=True)
        environment = dict(os.environ, GTEST_FAIL_FAST="1", TMPDIR=str(self.temp),
                           WW_OBJECT_NAMESPACE=f"mut{os.getpid()}-{self.number}-{tag}")
        command = list(program.command)
        if self.private_shm:
            # Named objects of the POSIX backend live in /dev/shm: a mount of its own per run keeps mutants
            # (and other users of this machine) from reading each other's.
            command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                       'mount -t tmpfs wwshm /dev/shm && exec "$@"', "sh"] + command
        with open(self.log, "ab") as log:
            log.write(f"--- {tag} {program.name}\n".encode())
            log.flush()
            process = subprocess.Popen(command, cwd=program.directory, env=environment, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
            try:
                code = process.wait(timeout=limit)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                return "timeout"
            finally:
                # Helpers a killed program started (the stand-in host) go with it, and so do its files.
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                shutil.rmtree(self.temp, ignore_errors=True)
        return "passed" if code == 0 else "failed"

    def write(self, path, lines):
        (self.tree / path).write_text("\n".join(lines))

    def try_mutant(self, mutant, originals):
        started = time.monotonic()
        if self.changed is not None and self.changed != mutant.path:
            self.write(self.changed, originals[self.changed])
        self.write(mutant.path, mutant.apply(originals[mutant.path]))
        self.changed = mutant.path
        for stage in self.stages:
            if self.quiet(["cmake", "--build", str(stage.build), "-j", "1"], self.tree) != 0:
                # Not counted either way; `by` names the build that refused it.
                return Outcome(mutant, "uncompilable", stage.preset, time.monotonic() - started)
            for program in stage.programs:
                result = self.run_program(program, str(mutant.ident), max(30.0, 4 * program.baseline + 15))
                if result != "passed":
                    status = "timeout" if result == "timeout" else "killed"
                    return Outcome(mutant, status, program.name, time.monotonic() - started)
        return Outcome(mutant, "survived", seconds=time.monotonic() - started)

    def restore(self, originals):
        if self.changed is not None:
            self.write(self.changed, originals[self.changed])
            self.changed = None


# ---------------------------------------------------------------------------------------------------------


def settings():
    # The cores this process may use, as nproc counts them.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 2)
    most = max(1, cores // 2)
    jobs = int(os.environ.get("MUTANTS_JOBS", most) or most)
    return {
        "limit": int(os.environ.get("MUTANTS_LIMIT") or DEFAULT_LIMIT),
        "files": os.environ.get("MUTANTS_FILES", ""),
        "kinds": [k.strip() for k in os.environ.get("MUTANTS_KINDS", "").split(",") if k.strip()],
        "jobs": max(1, min(jobs, most)),
        "seed": int(os.environ.get("MUTANTS_SEED", "1") or 1),
        "minutes": float(os.environ.get("MUTANTS_MINUTES", "0") or 0),
        "results": Path(os.environ.get("MUTANTS_RESULTS", ROOT / "tools" / "mutants" / "results.md")),
        "work": Path(os.environ.get("MUTANTS_WORK", ROOT / "build" / "mutants")),
        "sanitized": os.environ.get("MUTANTS_SANITIZED", "1") != "0",
        "cores": cores,
    }


def sample_key(mutant, lines, seed):
    """Where the mutant falls in the seed's order: from its file and the code of its line, not the line's
    number, so that a change elsewhere leaves the rest of a sample as it was and runs can be compared."""
    text = lines[mutant.line - 1]
    indent = len(text) - len(text.lstrip())
    identity = f"{seed}|{mutant.path}|{text.strip()}|{mutant.column - indent}|{mutant.operator}|{mutant.replacement}"
    return hashlib.sha256(identity.encode()).hexdigest()


def choose(mutants, originals, limit, seed):
    """A seeded sample, drawn file by file: each file gives its share of the limit (largest remainder first),
    so a small file at the host's boundary is sampled at the rate of the engine's large ones."""
    if limit and limit < len(mutants):
        by_file = {}
        for mutant in mutants:
            by_file.setdefault(mutant.path, []).append(mutant)
        exact = {path: limit * len(group) / len(mutants) for path, group in by_file.items()}
        shares = {path: int(value) for path, value in exact.items()}
        left = limit - sum(shares.values())
        for path in sorted(exact, key=lambda p: (shares[p] - exact[p], p))[:left]:
            shares[path] += 1
        mutants = [m for path, group in by_file.items()
                   for m in sorted(group, key=lambda m: sample_key(m, originals[m.path], seed))[:shares[path]]]
    # Grouped by file, so a worker's next mutant is mostly in the file it already rebuilds.
    return sorted(mutants, key=lambda m: (m.path, m.line, m.ident))


EQUIVALENTS = ROOT / "tools" / "mutants" / "equivalent.md"
# One judgement a line: "- `path` at `code`: change: why", where the code is a piece of the line that holds the
# mutated characters (enough of it to tell the mutant from its neighbours) and the change is as a run
# reports it. Line numbers are not part of it, so a judgement holds while the code around it moves.
JUDGEMENT = re.compile(r"^- `(?P<path>[^`]+)` at `(?P<code>.+?)`: "
                       r"(?P<change>delete `.+?`|`[^`]*` -> `[^`]*`|return at entry): (?P<why>.+)$")


@dataclass
class Judgement:
    path: str
    code: str
    change: str
    why: str


def read_judgements(path=EQUIVALENTS):
    if not path.is_file():
        return []
    found = []
    for text in path.read_text().split("\n"):
        match = JUDGEMENT.match(text)
        if match:
            found.append(Judgement(match["path"], match["code"], match["change"], match["why"]))
    return found


# Between two pieces of code in a judgement: the first is on the line before the mutated one. It tells apart
# two lines that read the same.
LINE_BREAK = " ⏎ "


def judgement_of(mutant, lines, judgements):
    text = lines[mutant.line - 1]
    before = lines[mutant.line - 2] if mutant.line > 1 else ""
    change = mutant.describe(lines)
    for judgement in judgements:
        if judgement.path != mutant.path or judgement.change != change:
            continue
        context, _, code = judgement.code.rpartition(LINE_BREAK)
        if context and context not in before:
            continue
        at = text.find(code)
        while at != -1:
            if at <= mutant.column and mutant.column + mutant.length <= at + len(code):
                return judgement
            at = text.find(code, at + 1)
    return None


def score(killed, survived):
    counted = killed + survived
    return f"{100.0 * killed / counted:.1f} %" if counted else "-"


def mutant_line(mutant, lines):
    shown = "" if mutant.operator == "delete call" else f": `{lines[mutant.line - 1].strip()}`"
    # The column tells apart two mutants of one operator on one line.
    return (f"- {mutant.path}:{mutant.line}:{mutant.column + 1} ({mutant.operator}) "
            f"{mutant.describe(lines)}{shown}")


def report(outcomes, originals, config, total, wanted, seconds, stopped_early):
    judgements = read_judgements()
    judged = {o.mutant.ident: judgement_of(o.mutant, originals[o.mutant.path], judgements) for o in outcomes}
    by_file = {}
    for outcome in outcomes:
        by_file.setdefault(outcome.mutant.path, []).append(outcome)
    rows = []
    totals = dict(killed=0, timeout=0, sanitized=0, survived=0, equivalent=0, uncompilable=0)
    for path in sorted(by_file):
        group = by_file[path]
        counts = dict(
            killed=sum(o.status == "killed" for o in group),
            timeout=sum(o.status == "timeout" for o in group),
            sanitized=sum(o.status in ("killed", "timeout") and o.by.startswith("native-asan:") for o in group),
            survived=sum(o.status == "survived" for o in group),
            equivalent=sum(o.status == "survived" and judged[o.mutant.ident] is not None for o in group),
            uncompilable=sum(o.status == "uncompilable" for o in group))
        for key, value in counts.items():
            totals[key] += value
        caught = counts["killed"] + counts["timeout"]
        rows.append(f"| {path} | {caught} | {counts['timeout']} | {counts['sanitized']} | {counts['survived']} | "
                    f"{counts['equivalent']} | {counts['uncompilable']} | "
                    f"{score(caught, counts['survived'] - counts['equivalent'])} |")
    caught = totals["killed"] + totals["timeout"]
    changing = totals["survived"] - totals["equivalent"]
    stages = "the native suites, and a survivor of those once more against the native-asan suites" \
        if config["sanitized"] else "the native suites"
    out = ["# Mutation run", "",
           "Made by `make mutants` (tools/mutants/mutants.py): mutants of src/engine, src/host, src/plugin and "
           f"src/settings_ui, each built into a tree of its own and run against {stages}. Killed counts a "
           "failed suite or a time-out; a mutant that does not build is not counted. The score leaves out the "
           "survivors that tools/mutants/equivalent.md judges equivalent: no user or host could notice them.", "",
           f"- mutants: {len(outcomes)} run of {wanted} chosen from {total} "
           f"(MUTANTS_LIMIT={config['limit']}, MUTANTS_SEED={config['seed']}, "
           f"MUTANTS_FILES={config['files'] or '(all)'}"
           + (f", MUTANTS_KINDS={','.join(config['kinds'])}" if config["kinds"] else "") + ")",
           f"- workers: {config['jobs']}; {seconds / 60:.1f} minutes"
           + ("; stopped early (MUTANTS_MINUTES or an interrupt)" if stopped_early else ""),
           f"- score: **{score(caught, changing)}** of the mutants that change behaviour killed "
           f"({caught} killed, of them {totals['timeout']} by time-out and {totals['sanitized']} only by the "
           f"native-asan suites; {changing} survived)",
           f"- judged equivalent: {totals['equivalent']} survivors; did not build: {totals['uncompilable']}; "
           f"counting every mutant that built, {score(caught, totals['survived'])} killed", "",
           "| file | killed | by time-out | by native-asan | survived | judged equivalent | did not build | score |",
           "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"] + rows

    def listed(outcomes_here, with_reason):
        chosen = sorted(outcomes_here, key=lambda o: (o.mutant.path, o.mutant.line, o.mutant.column))
        if not chosen:
            return ["None."]
        lines_out = []
        for outcome in chosen:
            text = mutant_line(outcome.mutant, originals[outcome.mutant.path])
            lines_out.append(text + (f" — {judged[outcome.mutant.ident].why}" if with_reason else ""))
        return lines_out

    survivors = [o for o in outcomes if o.status == "survived"]
    out += ["", "## Survivors that change behaviour", ""]
    out += listed([o for o in survivors if judged[o.mutant.ident] is None], False)
    out += ["", "## Survivors judged equivalent", ""]
    out += listed([o for o in survivors if judged[o.mutant.ident] is not None], True)
    wrong = [o for o in outcomes if o.status in ("killed", "timeout") and judged[o.mutant.ident] is not None]
    if wrong:
        # A test saw what the list says nobody could: the judgement is wrong and must go.
        out += ["", "## Judged equivalent, yet killed", ""]
        out += [mutant_line(o.mutant, originals[o.mutant.path]) + f" (by {o.by})" for o in wrong]
    config["results"].parent.mkdir(parents=True, exist_ok=True)
    config["results"].write_text("\n".join(out) + "\n")
    return out


def stale_judgements(mutants, originals, judgements):
    """The judgements that name no mutant of the code as it is: stale, or written wrong."""
    used = {id(judgement_of(m, originals[m.path], judgements)) for m in mutants}
    # Only the files of this run (MUTANTS_FILES) can show a judgement's mutant.
    stale = [j for j in judgements if id(j) not in used and j.path in originals]
    for judgement in stale:
        print(f"no mutant: `{judgement.path}` at `{judgement.code}`: {judgement.change}")
    return stale


def run_mutants(chosen, originals, config):
    """Builds the workers and runs the chosen mutants in them: (outcomes, seconds, stopped early), or None when
    a worker's unmutated tree does not build or pass."""
    names = tracked_files()
    private_shm = private_shm_available()
    if not private_shm:
        print("no private /dev/shm (unshare needs root): mutants rely on WW_OBJECT_NAMESPACE alone", flush=True)
    build_jobs = max(1, config["cores"] // config["jobs"])
    workers = [Worker(n, config["work"], names, private_shm, config["sanitized"], build_jobs)
               for n in range(config["jobs"])]

    failures = []

    def prepare(worker):
        try:
            worker.prepare()
        except (RuntimeError, subprocess.CalledProcessError) as error:
            failures.append(str(error))

    preparing = [threading.Thread(target=prepare, args=(w,)) for w in workers]
    for thread in preparing:
        thread.start()
    for thread in preparing:
        thread.join()
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return None
    print("workers built; the unmutated suites pass in each", flush=True)

    work = queue.Queue()
    for mutant in chosen:
        work.put(mutant)
    outcomes, lock = [], threading.Lock()
    started = time.monotonic()
    deadline = started + config["minutes"] * 60 if config["minutes"] else None
    stop = threading.Event()

    def run(worker):
        while not stop.is_set():
            if deadline is not None and time.monotonic() > deadline:
                break
            try:
                mutant = work.get_nowait()
            except queue.Empty:
                break
            outcome = worker.try_mutant(mutant, originals)
            with lock:
                outcomes.append(outcome)
                done = len(outcomes)
            lines = originals[mutant.path]
            # The mutant's number tags its programs' output in the worker's log.
            print(f"[{done}/{len(chosen)}] #{mutant.ident} {outcome.status:12} {mutant.path}:{mutant.line} "
                  f"{mutant.describe(lines)} {outcome.by} ({outcome.seconds:.0f} s)", flush=True)
        worker.restore(originals)

    threads = [threading.Thread(target=run, args=(w,)) for w in workers]
    for thread in threads:
        thread.start()
    try:
        for thread in threads:
            thread.join()
    except KeyboardInterrupt:
        stop.set()
        for thread in threads:
            thread.join()
    return outcomes, time.monotonic() - started, len(outcomes) < len(chosen)


def check_equivalents(mutants, originals, config, build):
    """Every judged mutant, built and run whatever the sample would draw: a judgement a test refutes is
    reported, and so is one that names no mutant. Without `build` only the second check is made."""
    judgements = read_judgements()
    stale = stale_judgements(mutants, originals, judgements)
    print(f"{len(judgements)} judgements, {len(stale)} name no mutant", file=sys.stderr)
    if not build:
        return 1 if stale else 0
    judged = [m for m in mutants if judgement_of(m, originals[m.path], judgements) is not None]
    print(f"{len(judged)} judged mutants, {config['jobs']} workers", flush=True)
    ran = run_mutants(judged, originals, config)
    if ran is None:
        return 2
    outcomes, seconds, stopped_early = ran
    wrong = [o for o in outcomes if o.status in ("killed", "timeout")]
    unbuilt = [o for o in outcomes if o.status == "uncompilable"]
    print(f"{len(outcomes)} of {len(judged)} judged mutants run in {seconds / 60:.1f} minutes"
          + ("; stopped early (MUTANTS_MINUTES or an interrupt)" if stopped_early else ""))
    for title, group in (("judged equivalent, yet killed", wrong), ("judged equivalent, yet does not build", unbuilt)):
        if group:
            print(f"{title}:")
            for outcome in sorted(group, key=lambda o: (o.mutant.path, o.mutant.line, o.mutant.column)):
                print(mutant_line(outcome.mutant, originals[outcome.mutant.path]) + f" (by {outcome.by})")
    if not (wrong or unbuilt or stale or stopped_early):
        print("every judgement holds: no test kills a judged mutant")
    return 1 if (wrong or unbuilt or stale or stopped_early) else 0


KNOWN_FLAGS = ("--list", "--check-equivalents", "--stale-equivalents")


def main():
    flags = sys.argv[1:]
    if any(flag in ("-h", "--help") for flag in flags):
        print(__doc__)
        return 0
    unknown = [flag for flag in flags if flag not in KNOWN_FLAGS]
    if unknown:
        # A run takes the better part of an hour: a mistyped flag must not start one.
        print(f"unknown argument {unknown[0]!r}; known: {', '.join(KNOWN_FLAGS)} (settings come from the "
              "environment, see --help)", file=sys.stderr)
        return 2
    config = settings()
    mutants, originals = all_mutants(config["files"])
    if "--list" in sys.argv:
        for mutant in mutants:
            lines = originals[mutant.path]
            print(f"{mutant.path}:{mutant.line} ({mutant.operator}) {mutant.describe(lines)}")
        print(f"{len(mutants)} mutants", file=sys.stderr)
        return 0
    if "--check-equivalents" in sys.argv or "--stale-equivalents" in sys.argv:
        return check_equivalents(mutants, originals, config, build="--check-equivalents" in sys.argv)
    if config["kinds"]:
        mutants = [m for m in mutants if m.operator in config["kinds"]]
    chosen = choose(mutants, originals, config["limit"], config["seed"])
    print(f"{len(chosen)} of {len(mutants)} mutants, {config['jobs']} workers", flush=True)
    ran = run_mutants(chosen, originals, config)
    if ran is None:
        return 2
    outcomes, seconds, stopped_early = ran
    summary = report(outcomes, originals, config, len(mutants), len(chosen), seconds, stopped_early)
    print("\n".join(summary))
    print(f"written to {config['results']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
