"""Keeps LUMPORT.MAP, its documentation and the games' facts in agreement.

usage: default_map_test.py --source REPO_ROOT [unittest options]

Reads LUMPORT.MAP as the tool does (tests/mapfile.py), the tables of
docs/default-map.md, and the texture and music lists in tests/data/.
"""

import argparse
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mapfile  # noqa: E402
import wadtools  # noqa: E402

SOURCE = None

# Textures that could keep their size but do not, with the reason the doc gives.
SIZE_EXCEPTIONS = {"AASTINKY": "texture 0"}


def load_music(path):
    """{game: {lump: what it plays}} from tests/data/music.tsv."""
    out = {"DOOM1": {}, "DOOM2": {}}
    with open(path, encoding="utf-8") as f:
        next(f)
        for line in f:
            game, lump, plays = line.rstrip("\n").split("\t")
            out[game][lump] = plays
    return out


def doc_tables(text):
    """{section header: [row cells]} for each table under a '`[name`' heading."""
    tables = {}
    section = None
    for line in text.splitlines():
        if line.startswith("#"):
            m = re.search(r"`(\[[a-z0-9]+)`", line)
            section = m.group(1) if m else None
            continue
        if section and line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[0] in ("DOOM 1",) or set(cells[0]) <= set("-: "):
                continue
            tables.setdefault(section, []).append(cells)
    return tables


def level_slot(name):
    """E1M1 -> 1 ... E4M5 -> 32 (episodes laid end to end)."""
    e, m = int(name[1]), int(name[3])
    return (e - 1) * 9 + m


class Fixture:
    """Everything the tests read, loaded once."""

    def __init__(self, source):
        with open(os.path.join(source, "LUMPORT.MAP"), "rb") as f:
            self.raw = f.read()
        self.parsed = mapfile.parse(self.raw)
        self.sections = {h: pairs for h, _, pairs in self.parsed["sections"] if h}
        self.before_header = self.parsed["sections"][0][2]
        with open(os.path.join(source, "docs", "default-map.md"), encoding="utf-8") as f:
            self.doc = f.read()
        self.doc_tables = doc_tables(self.doc)
        data = os.path.join(source, "tests", "data")
        self.d1 = wadtools.read_tsv_sizes(os.path.join(data, "doom1-textures.tsv"))
        self.d2 = wadtools.read_tsv_sizes(os.path.join(data, "doom2-textures.tsv"))
        self.doom1_only = sorted(set(self.d1) - set(self.d2))
        self.music = load_music(os.path.join(data, "music.tsv"))


FIX = None


class MapFileFormat(unittest.TestCase):
    """The file reads back as intended under the tool's tokenizing rules."""

    def test_every_word_is_whole_and_every_header_known(self):
        long_runs = [r for r in FIX.parsed["runs"] if len(r) > 8]
        self.assertEqual(long_runs, [], "a run over 8 chars is split into two words")
        self.assertEqual(FIX.parsed["unknown"], [])
        self.assertFalse(FIX.parsed["odd_word"])
        self.assertFalse(FIX.parsed["truncated"], "a table filled up: the tool never reads the pairs after it")
        self.assertEqual(FIX.before_header, [], "pairs before any header")
        self.assertEqual(len(FIX.sections), len(FIX.parsed["sections"]) - 1,
                         "a section header given twice")

    def test_headers_are_written_as_two_words(self):
        words, _ = mapfile.words(FIX.raw)
        for i in range(0, len(words) - 1, 2):
            if words[i].startswith("["):
                self.assertEqual(words[i + 1], "]", f"header {words[i]}")

    def test_no_name_maps_twice_or_to_itself(self):
        word, dirs = mapfile.tables(FIX.parsed)
        for table in (word, dirs):
            olds = [o for o, _ in table]
            self.assertEqual(len(olds), len(set(olds)), "first match would hide a pair")
            self.assertEqual([p for p in table if p[0] == p[1]], [])


class DocAgreesWithFile(unittest.TestCase):
    def test_same_sections_and_pairs_in_order(self):
        self.assertEqual(sorted(FIX.doc_tables), sorted(FIX.sections))
        for section, pairs in FIX.sections.items():
            rows = FIX.doc_tables[section]
            if section == "[textur1":
                documented = [(r[0], r[2]) for r in rows]
            else:
                documented = [(r[0], r[1]) for r in rows]
            self.assertEqual(documented, pairs, section)
            for r in rows:
                self.assertTrue(r[-1], f"{section} {r[0]}: no reason given")

    def test_documented_texture_sizes_are_the_games(self):
        for old, old_size, new, new_size, _ in FIX.doc_tables["[textur1"]:
            self.assertEqual(old_size, "%d×%d" % FIX.d1[old], old)
            self.assertEqual(new_size, "%d×%d" % FIX.d2[new], new)

    def test_doc_states_table_use(self):
        word, dirs = mapfile.tables(FIX.parsed)
        self.assertIn(f"It uses {len(dirs)} of the 499 directory pairs", FIX.doc)
        self.assertIn(f"and {len(word)} of the 499 texture/flat pairs", FIX.doc)

    def test_doc_states_what_is_left_out(self):
        self.assertIn("E4M6–E4M9 stay unmapped", FIX.doc)
        for name in SIZE_EXCEPTIONS:
            self.assertIn(f"**{name}**", FIX.doc)


class Levels(unittest.TestCase):
    def test_episodes_end_to_end_and_e4m6_to_e4m9_left(self):
        expect = [(f"E{e}M{m}", "MAP%02d" % ((e - 1) * 9 + m))
                  for e in range(1, 5) for m in range(1, 10) if (e - 1) * 9 + m <= 32]
        self.assertEqual(FIX.sections["[level1"], expect)
        self.assertEqual(expect[-1], ("E4M5", "MAP32"))


class Music(unittest.TestCase):
    def test_level_music_follows_its_level(self):
        slots = dict(FIX.sections["[level1"])
        doom2_by_slot = {v: k for k, v in FIX.music["DOOM2"].items()}
        level_music = [(o, n) for o, n in FIX.sections["[music1"]
                       if re.fullmatch(r"D_E[1-4]M[1-9]", o)]
        expect = [(lump, doom2_by_slot[slots[FIX.music["DOOM1"][lump]]])
                  for lump in FIX.music["DOOM1"] if re.fullmatch(r"D_E[1-4]M[1-9]", lump)]
        self.assertEqual(level_music, expect)
        self.assertEqual(len(expect), 27, "DOOM 1 has no D_E4My music")

    def test_every_pair_is_doom1_music_to_doom2_music_once(self):
        pairs = FIX.sections["[music1"]
        for old, new in pairs:
            self.assertIn(old, FIX.music["DOOM1"])
            self.assertNotIn(old, FIX.music["DOOM2"])
            self.assertIn(new, FIX.music["DOOM2"])
        # Two lumps renamed to one name: the engine plays only the last.
        targets = [n for _, n in pairs]
        self.assertEqual(len(targets), len(set(targets)))
        other = {o: FIX.music["DOOM2"][n] for o, n in pairs if not o.startswith("D_E")}
        self.assertEqual(other, {"D_INTRO": "title", "D_INTER": "intermission",
                                 "D_VICTOR": "text screens"})


class IntermissionNames(unittest.TestCase):
    def test_each_name_picture_follows_its_level(self):
        expect = [(f"WILV{int(o[1]) - 1}{int(o[3]) - 1}", "CWILV%02d" % (int(n[3:]) - 1))
                  for o, n in FIX.sections["[level1"]]
        self.assertEqual(FIX.sections["[patch1"], expect)


class Textures(unittest.TestCase):
    def pairs(self):
        return dict(FIX.sections["[textur1"])

    def test_covers_exactly_the_doom1_only_textures(self):
        self.assertEqual(len(FIX.doom1_only), 55)
        self.assertEqual(sorted(o for o, _ in FIX.sections["[textur1"]), FIX.doom1_only)

    def test_every_target_is_a_doom2_texture_not_doom1_only(self):
        for old, new in self.pairs().items():
            self.assertIn(new, FIX.d2, old)
            self.assertNotIn(new, FIX.doom1_only, old)

    def test_size_kept_where_possible(self):
        d2_sizes = set(FIX.d2.values())
        d2_widths = {w for w, _ in d2_sizes}
        d2_heights = {h for _, h in d2_sizes}
        can_keep = [n for n in FIX.doom1_only if FIX.d1[n] in d2_sizes]
        cannot = sorted(set(FIX.doom1_only) - set(can_keep))
        self.assertEqual(len(can_keep), 52)
        self.assertEqual(cannot, ["BROWNWEL", "COMPUTE2", "LITEBLU2"])
        # What each of the three could keep instead.
        self.assertNotIn(FIX.d1["COMPUTE2"][1], d2_heights)
        for n in cannot:
            self.assertIn(FIX.d1[n][0], d2_widths, n)
        for n in ("BROWNWEL", "LITEBLU2"):
            self.assertIn(FIX.d1[n][1], d2_heights, n)

        pairs = self.pairs()
        kept = [n for n in can_keep if FIX.d2[pairs[n]] == FIX.d1[n]]
        self.assertEqual(sorted(set(can_keep) - set(kept)), sorted(SIZE_EXCEPTIONS))
        self.assertEqual(len(kept), 51)
        for n in cannot:
            (w1, h1), (w2, h2) = FIX.d1[n], FIX.d2[pairs[n]]
            self.assertTrue(w1 == w2 or h1 == h2, n)
        self.assertEqual(FIX.d2[pairs["COMPUTE2"]][0], FIX.d1["COMPUTE2"][0])

    def test_no_switch_target(self):
        # A switch texture flips when a line is used: never a look-alike.
        self.assertEqual([n for n in self.pairs().values() if n.startswith(("SW1", "SW2"))], [])


class MapFileReader(unittest.TestCase):
    """The reader the checks above rely on, on the cases that trip map authors."""

    def test_cases(self):
        cases = [
            # (file bytes, sections, unknown headers)
            (b"[level1 ]\r\nE1M1 MAP01\r\n", [("", []), ("[level1", [("E1M1", "MAP01")])], []),
            # One 8-char word: an unknown header eating E1M1, MAP01 left alone.
            (b"[level1]\r\nE1M1 MAP01\r\n", [("", []), ("[level1]", [])], ["[level1]"]),
            (b"[textur1]\r\nA B\r\n", [("", []), ("[textur1", [("A", "B")])], []),
            (b"[LEVEL1 x\r\ne1m1 map01\x1aE1M2 MAP02", [("", []), ("[level1", [("E1M1", "MAP01")])], []),
            (b"ABCDEFGHIJ K", [("", [("ABCDEFGH", "IJ")])], []),
        ]
        for data, sections, unknown in cases:
            with self.subTest(data=data):
                parsed = mapfile.parse(data)
                self.assertEqual([(h, p) for h, _, p in parsed["sections"]], sections)
                self.assertEqual(parsed["unknown"], unknown)

    def test_full_table_stops_reading(self):
        data = b"[level1 ]\n" + b"".join(b"A%d B\n" % i for i in range(500)) + b"[textur1 ] X Y"
        parsed = mapfile.parse(data)
        word, dirs = mapfile.tables(parsed)
        self.assertEqual((len(word), len(dirs)), (0, 499))
        self.assertTrue(parsed["truncated"])


def main():
    global FIX
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True, help="repository root")
    args, rest = ap.parse_known_args()
    FIX = Fixture(args.source)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
