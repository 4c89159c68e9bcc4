"""PWADs with their own textures, converted with and without -t, played in Chocolate Doom.

usage: texture_engine_test.py --lumport BIN --source REPO_ROOT [--engine chocolate-doom]
                              [--iwads DIR] [--hold SECONDS] [--keep DIR]

Fixtures (tests/texture_fixtures.py): Freedoom's E1M1 with freedoom1.wad's
TEXTURE1 plus two new textures on two new patches, used on sidedefs, and
PNAMES; and the same with freedoom1.wad's TEXTURE2 as well. Two DOOM 2 IWADs: freedoom2.wad
without the DOOM 1-only textures (as engine_test.py builds it), and that one
also without the patch lumps only those textures use.

Without -t each fixture must stop the engine at start-up (the PWAD's list
hides DOOM 2's); with -t each must load and run. Two controls show the new
records and patches are what the level draws: the merged output without one
new texture record stops with R_TextureNumForName, without one new patch lump
with R_InitTextures: Missing patch.
"""

import os
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import engine_test  # noqa: E402
import texture_fixtures  # noqa: E402
import wadtools  # noqa: E402

check = engine_test.check


def lumport(binary, src, dst, map_path, iwad=None):
    if os.path.exists(dst):
        os.remove(dst)
    cmd = [binary, src, dst, map_path] + (["-t", iwad] if iwad else [])
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout.decode("latin-1")


def patches_only_in(lumps, textures):
    """Patch lump names that only the named textures use."""
    by_name = dict(lumps)
    names = texture_fixtures.parse_pnames(by_name["PNAMES"])
    use = {}
    for tex, _, _, raw in wadtools.parse_textures(by_name["TEXTURE1"]):
        for k in range(struct.unpack_from("<h", raw, 20)[0]):
            use.setdefault(names[struct.unpack_from("<h", raw, 26 + 10 * k)[0]].upper(), set()).add(tex)
    return {p for p, users in use.items() if users <= set(textures)}


def static_checks(converted, merged, iwad_lumps):
    """The merged file as data: the converted bytes kept, the IWAD's lists first."""
    with open(converted, "rb") as f:
        conv = f.read()
    with open(merged, "rb") as f:
        out = f.read()
    check(out[12:len(conv)] == conv[12:], "the converted bytes after the header changed")
    _, lumps = wadtools.read_wad(merged)
    names = [n for n, _ in lumps]
    check(names.count("TEXTURE2") == 1 and names.count("TEXTURE1") == 1, f"texture lumps: {names}")
    by_name = dict(lumps)
    iwad = dict(iwad_lumps)
    t_iwad = wadtools.parse_textures(iwad["TEXTURE1"])
    t_out = wadtools.parse_textures(by_name["TEXTURE1"])
    check(wadtools.parse_textures(by_name["TEXTURE2"]) == t_out[:1],
          "the merged TEXTURE2 is not one record, the merged TEXTURE1's first")
    check([e[3] for e in t_out[:len(t_iwad)]] == [e[3] for e in t_iwad],
          "the IWAD's records are not first, byte for byte")
    added = [e[0] for e in t_out[len(t_iwad):]]
    for new in texture_fixtures.NEW_TEXTURES:
        check(new in added, f"{new} was not added")
    pn_iwad = texture_fixtures.parse_pnames(iwad["PNAMES"])
    pn_out = texture_fixtures.parse_pnames(by_name["PNAMES"])
    check(pn_out[:len(pn_iwad)] == pn_iwad, "PNAMES does not start with the IWAD's")
    check(pn_out[len(pn_iwad):] == list(texture_fixtures.NEW_PATCHES), f"patch names added: {pn_out[len(pn_iwad):]}")
    return lumps


def main():
    ap = engine_test.arguments("WADs and engine logs", hold=3.0)
    args = ap.parse_args()

    t0 = time.monotonic()
    engine = engine_test.require_tools(args)  # omg too: the DOOM-2-textures IWAD is checked with it
    doom1_only = engine_test.doom1_only_textures(args.source)
    map_path = os.path.join(args.source, "LUMPORT.MAP")

    with engine_test.work_dir(args, "lumport-textures-") as work:
        w = lambda name: os.path.join(work, name)  # noqa: E731
        iwad_a = w("doom2-textures.wad")
        engine_test.build_doom2_iwad(args.iwads, doom1_only, iwad_a)
        kind, lumps_a = wadtools.read_wad(iwad_a)
        _, fd2 = wadtools.read_wad(os.path.join(args.iwads, "freedoom2.wad"))
        gone = patches_only_in(fd2, doom1_only)
        check(gone, "no patch is used by the DOOM 1-only textures alone")
        iwad_b = w("doom2-textures-patches.wad")
        wadtools.write_wad(iwad_b, kind, [(n, d) for n, d in lumps_a if n.upper() not in gone])

        _, fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))
        fixtures = {"one": texture_fixtures.custom_texture_pwad(fd1),
                    "two": texture_fixtures.custom_texture_pwad(fd1, texture2=True)}
        for name, lumps in fixtures.items():
            wadtools.write_wad(w(name + ".wad"), "PWAD", lumps)

        # (label, pwad, iwad, the engine's words when it must stop, or None)
        plays = []
        for name, iwad, stop in (("one", iwad_a, "R_TextureNumForName: SW1BLUE not found"),
                                 ("one", iwad_b, "R_InitTextures: Missing patch in texture"),
                                 ("two", iwad_a, "R_InitTextures: Missing patch in texture SKY2")):
            out = w(f"{name}-plain-{os.path.basename(iwad)}")
            status, text = lumport(args.lumport, w(name + ".wad"), out, map_path)
            check(status == 0 and "\r\nWarning: " in text and "-t" in text,
                  f"no warning without -t for {name}: {text[-300:]!r}")
            plays.append((f"{name} without -t, {os.path.basename(iwad)}", out, iwad, stop))
        merged = {}
        for name, iwad, label in (("one", iwad_a, "a"), ("one", iwad_b, "b"), ("two", iwad_a, "a"),
                                  ("two", iwad_b, "b")):
            out = w(f"{name}-merged-{label}.wad")
            status, text = lumport(args.lumport, w(name + ".wad"), out, map_path, iwad)
            check(status == 0, f"lumport -t failed for {name} with {iwad}: {text[-600:]}")
            plain = w(f"{name}-plain-{os.path.basename(iwad)}")
            if not os.path.exists(plain):
                lumport(args.lumport, w(name + ".wad"), plain, map_path)
            _, ilumps = wadtools.read_wad(iwad)
            merged[(name, label)] = static_checks(plain, out, ilumps)
            plays.append((f"{name} with -t, {os.path.basename(iwad)}", out, iwad, None))
            print("\n".join("  | " + ln for ln in text.replace("\r", "").split("\n")
                            if ln.startswith(("merging", "checking"))))

        # The controls: the merged file less one new record, less one new patch.
        lumps = merged[("one", "a")]
        no_tex = w("one-merged-without-LPWALL1.wad")
        wadtools.write_wad(no_tex, "PWAD", wadtools.strip_textures(lumps, ["LPWALL1"]))
        plays.append(("merged, LPWALL1's record taken out", no_tex, iwad_a,
                      "R_TextureNumForName: LPWALL1 not found"))
        no_patch = w("one-merged-without-LPPATCH2.wad")
        wadtools.write_wad(no_patch, "PWAD", [(n, d) for n, d in lumps if n != "LPPATCH2"])
        plays.append(("merged, LPPATCH2's lump taken out", no_patch, iwad_a,
                      "R_InitTextures: Missing patch in texture LPWALL2"))

        # The tool's own check names the same faults before any engine runs.
        for kw, words in (({"drop_texture": "LPWALL1"}, "R_TextureNumForName: LPWALL1 not found (MAP01, 4 sidedefs)"),
                          ({"drop_patch": "LPPATCH2"}, "R_TextureNumForName: LPWALL2 not found (MAP01, 4 sidedefs)")):
            src = w("broken.wad")
            wadtools.write_wad(src, "PWAD", texture_fixtures.custom_texture_pwad(fd1, **kw))
            status, text = lumport(args.lumport, src, w("broken-out.wad"), map_path, iwad_a)
            check(status == 1 and words in text, f"lumport -t on {kw}: {status} {text[-400:]!r}")
            print(f"ok   lumport -t refuses {kw}: {words}")

        runs = {}
        for i, (label, pwad, iwad, _) in enumerate(plays):
            wd = w(f"run-{i}")
            os.makedirs(wd, exist_ok=True)
            runs[label] = engine_test.EngineRun(engine, iwad, pwad, 1, wd)
        t_engine = time.monotonic()
        engine_test.run_engines(runs, args.hold)
        failed = 0
        for label, _, _, stop in plays:
            run = runs[label]
            status, detail = run.result
            if stop:
                ok = status in ("missing", "exit") and stop in run.output()
                verdict = f"stops with '{stop}'"
            else:
                ok = status == "ok"
                verdict = "loads and runs"
            failed += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {label} {verdict}: {detail}")
        return engine_test.finish(failed, len(plays), t0, time.monotonic() - t_engine)


if __name__ == "__main__":
    engine_test.run_test(main)
