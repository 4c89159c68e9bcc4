"""Reads a lumport map file the way the tool does, for tests.

DOS text: CR is white space and a Ctrl-Z byte ends the text. Words are split
on white space and cut after 8 characters; they pair up two by two. A pair
whose first word starts with '[' is a section header (its second word is
ignored). Pairs before any header rename textures/flats.
"""

import re

# Headers feeding the texture/flat table and the directory (lump) table.
WORD_SECTIONS = ("[textur1", "[floor1")
DIR_SECTIONS = ("[level1", "[patch1", "[music1", "[sound1", "[demo1")
TABLE_LIMIT = 499


def words(text):
    """Words of the file as the tool reads them, and the raw runs they came from."""
    text = text.split(b"\x1a", 1)[0].decode("latin-1")
    runs = re.split(r"[ \t\r\n\f\v]+", text)
    runs = [r for r in runs if r]
    out = []
    for run in runs:
        out.extend(run[i:i + 8] for i in range(0, len(run), 8))
    return out, runs


def parse(data):
    """Return {"sections": [(header, table, [(old, new), ...])], ...}.

    header is lower-cased ("" for pairs before the first one); table is
    "word" or "dir". A header the tool does not know keeps the current table,
    as in the tool, and is listed in "unknown". Reading stops when either
    table holds TABLE_LIMIT pairs ("truncated").
    """
    ws, runs = words(data)
    table = "word"
    sections = [("", table, [])]
    counts = {"word": 0, "dir": 0}
    unknown = []
    truncated = False
    for i in range(0, len(ws) - 1, 2):
        if max(counts.values()) >= TABLE_LIMIT:
            truncated = True
            break
        old, new = ws[i], ws[i + 1]
        if old.startswith("["):
            header = old.lower()
            if header in WORD_SECTIONS:
                table = "word"
            elif header in DIR_SECTIONS:
                table = "dir"
            else:
                unknown.append(old)
            sections.append((header, table, []))
            continue
        sections[-1][2].append((old.upper(), new.upper()))
        counts[table] += 1
    return {"sections": sections, "runs": runs, "unknown": unknown,
            "truncated": truncated, "odd_word": len(ws) % 2 == 1}


def tables(parsed):
    """(word_pairs, dir_pairs) in file order, as the tool fills its two tables."""
    out = {"word": [], "dir": []}
    for _, table, pairs in parsed["sections"]:
        out[table].extend(pairs)
    return out["word"], out["dir"]


def lookup(pairs, name):
    """Whole-name, case-insensitive, first match wins, no chaining (as within
    one conversion of a lump; a lump that two entries share goes through
    the table once per entry)."""
    name = name.upper()
    for old, new in pairs:
        if old == name:
            return new
    return name
