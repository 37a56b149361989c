#!/usr/bin/env python3
"""Turns one of the project's markdown pages into the plain text a Windows user reads in Notepad: headings
underlined, **bold** and `code` marks gone (code in quotation marks), links reduced to their words, pictures
to a line that says what they showed, pipe tables to aligned columns, list dashes to bullets. Written in UTF-8
with a byte-order mark and CR LF line ends, which every Notepad reads right.

Usage: plain_text.py SOURCE.md TARGET.txt
"""
import re
import sys

WIDTH = 110


def inline(text):
    text = re.sub(r"!\[([^]]*)\]\([^)]*\)", r"[Picture: \1]", text)
    text = re.sub(r"\[([^]]+)\]\((?:#|\.|[^):]*\.md)[^)]*\)", r"\1", text)  # links inside the documentation
    text = re.sub(r"\[([^]]+)\]\(([^)]+)\)", r"\1 (\2)", text)              # links out: the address stays
    text = re.sub(r"`([^`]+)`", "\u201c\\1\u201d", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"\1", text)
    return text


def table(rows):
    cells = [[inline(c.strip()) for c in row.strip().strip("|").split("|")] for row in rows]
    cells = [row for row in cells if not all(re.fullmatch(r":?-+:?", c) for c in row)]
    widths = [max(len(row[i]) for row in cells if i < len(row)) for i in range(max(map(len, cells)))]
    out = []
    for n, row in enumerate(cells):
        out.append("  " + "   ".join(c.ljust(widths[i]) for i, c in enumerate(row)).rstrip())
        if n == 0:
            out.append("  " + "   ".join("-" * w for w in widths))
    return out


def convert(source):
    lines = source.splitlines()
    out = []
    i = 0
    in_code = False
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            in_code = not in_code
            i += 1
            continue
        if in_code:
            out.append("    " + line)
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i])
                i += 1
            out.extend(table(rows))
            continue
        elif re.match(r"#{1,6} ", line):
            level = len(line) - len(line.lstrip("#"))
            title = inline(line[level:].strip())
            out.append(title)
            out.append(("=" if level == 1 else "-") * len(title))
        elif line.strip():
            # A paragraph at once: bold and code may run over a line break.
            block = []
            while (i < len(lines) and lines[i].strip() and not lines[i].startswith(("```", "|")) and
                   not re.match(r"#{1,6} ", lines[i])):
                block.append(re.sub(r"^(\s*)- ", "\\1\u2022 ", lines[i]))
                i += 1
            out.extend(inline("\n".join(block)).split("\n"))
            continue
        else:
            out.append(line)
        i += 1
    return "\r\n".join(out).rstrip() + "\r\n"


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = convert(f.read())
    with open(target, "w", encoding="utf-8-sig", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main()
