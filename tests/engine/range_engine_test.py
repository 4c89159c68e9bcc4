"""Each -t verdict on PWADs with their own flats, sprites, markers and texture art, played in
Chocolate Doom (-file and -merge), dsda-doom, Woof and Crispy Doom.

usage: range_engine_test.py --lumport BIN --source REPO_ROOT [--iwads DIR]
                            [--keep DIR] [--table] [--jobs N]

The fixtures (tests/range_fixtures.py) are Freedoom's E1M1 with what 1990s
add-ons brought along: new flats in every kind of markers, half of a flat
cycle, new imp frames, sections left open or ends without starts, texture
patches that are past PNAMES, empty, or flats, a flat of the wrong size, a
directory at Chocolate Doom's entry limit, a negative entry count; textures
of no width or height or with columns no patch covers, levels numbering
records past 32,767 or whose save passes DOOM's buffer, sections -merge
merges twice or that hold a level, DOOM 1's sky patch alone, a new patch of a texture the
map file renames, a PNAMES count past its lump, a picture and a flat of one
name, Boom's SWITCHES and ANIMATED (wall and flat cycles) and DEHACKED renames
(a sky, a switch, the sky flat, cycle ends, a sprite) naming what nothing
defines, markers nested in sections of the other kind or a second S_START, a
level inside a sprite section, a decoy PNAMES.
Each is converted with `-t freedoom2.wad`, and lumport's verdict is checked,
then the output is played in the five engines under -timedemo of a short
demo (the player turns on the spot, every frame drawn; Chocolate Doom saves
the game on the last tic):

- "works": status 0, the last line says works with no engine named, and
  each engine plays the demo to its end with no "Missing patch", "not
  found", placeholder or crash message; Chocolate Doom saves another game
  than the IWAD's own MAP01 and Woof and Crispy Doom name the output as the
  level's file;
- "engines": status 0, the last line names the engines that fail;
- "needs -merge or a source port": status 0, the last line says so;
- "fatal": status 1 and no output; the engines play what -t would have
  written had it gone on, made from the plain conversion.

Whatever fails is pinned as measured, in the engine's own words: where
lumport names an engine's message, the table holds those words. "finishes"
is a run that plays to the end however it draws, "crash" a stop on a
signal, "hang" a run still going after HANG_LIMIT seconds (a start-up that
never ends), "iwad-level" the IWAD's own MAP01 played in the converted one's place
(Chocolate Doom's save as that of the IWAD alone; Woof names freedoom2.wad),
and "?" an outcome the engine leaves to what lies in its memory, not pinned.
Every merged output is read by DeuTex (`deutex -xtract`), clean, and the
same output with a TEXTURE2 of no textures is not: DeuTex needs the one
record. The one TEXTURE2 hides that of a PWAD loaded before (played
after it). freedoom1.wad as -t is refused with no output made. The plain
conversions of the first two fixtures stop Chocolate Doom -file: the renames
are what mends them. The DEHACKED fixtures are played in Chocolate Doom -file
-dehlump too, which stops on each name not found. dsda-doom names no level's
file: where the verdict says it plays the IWAD's MAP01 (a level inside a
section of the PWAD's own, an open S_START), its last frame of the demo must
be that of the IWAD alone, and the own flats' level's must not. --table prints the table
of outcomes. A missing engine,
DeuTex or IWAD makes the test report itself skipped.
"""

import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import art_engine_test as art  # noqa: E402
import engine_test  # noqa: E402
import range_fixtures  # noqa: E402
import texture_fixtures  # noqa: E402
import wadtools  # noqa: E402

check = engine_test.check
RUNS, FINISHES, CRASH, IWAD_LEVEL, HANG, ANY = "runs", "finishes", "crash", "iwad-level", "hang", "?"
MODES = ("file", "merge", "dsda", "woof", "crispy")
MODE_NAMES = ("Chocolate Doom -file", "Chocolate Doom -merge", "dsda-doom", "Woof", "Crispy Doom")

# fixture -> (lumport's verdict, what lumport prints, the outcome in each of MODES).
TABLE = {
    "flats-f": ("works", "own F_START..F_END would hide the IWAD's", RUNS, RUNS, RUNS, RUNS, RUNS),
    "flats-ff": ("works", "own flats end at FF_END, past the IWAD's F_END: renamed to F_END",
                 RUNS, RUNS, RUNS, RUNS, RUNS),
    "flats-bare": ("fatal", "W_CacheLumpNum: ... >= numlumps", "W_CacheLumpNum:", "W_CacheLumpNum:",
                   "R_FlatNumForName: LPFLAT1 not found", "R_FlatNumForName: LPFLAT2 not found", FINISHES),
    "flats-cycle": ("fatal", "P_InitPicAnims: bad cycle from NUKAGE1 to NUKAGE3",
                    *["P_InitPicAnims: bad cycle from NUKAGE1 to NUKAGE3"] * 4, RUNS),
    "flats-cycle-split": ("fatal", "flat cycle NUKAGE1 to NUKAGE3 runs from the IWAD's NUKAGE1 to ",
                          FINISHES, FINISHES, FINISHES, FINISHES, RUNS),
    "flat-short": ("engines", "flat LPFLAT1 (MAP01, 6 sectors) is 1000 bytes, not 4096: Chocolate Doom "
                   "draws what lies past its end", FINISHES, FINISHES, RUNS, RUNS, RUNS),
    "flats-no-start": ("engines", "dsda-doom and Woof do not (R_FlatNumForName: LPFLAT1 not found)",
                       RUNS, RUNS, "R_FlatNumForName: LPFLAT1 not found",
                       "R_FlatNumForName: LPFLAT1 not found", RUNS),
    "open-f-start": ("engines", "FF_START has no F_END or FF_END after it", RUNS, IWAD_LEVEL,
                     "R_InitTextures: Missing patch", "W_GetNumForName: S_START not found!", IWAD_LEVEL),
    "open-ff-start": ("engines", "FF_START has no F_END or FF_END after it", RUNS, IWAD_LEVEL,
                      "R_InitTextures: Missing patch", "W_GetNumForName: S_START not found!", IWAD_LEVEL),
    "open-s-start": ("fatal", "S_START has no S_END or SS_END after it", CRASH, IWAD_LEVEL, ANY,
                     IWAD_LEVEL, IWAD_LEVEL),
    "open-s-start-frames": ("fatal", "S_START has no S_END or SS_END after it", CRASH, IWAD_LEVEL,
                            ANY, IWAD_LEVEL, IWAD_LEVEL),
    "sprites-all": ("needs", "-file stops at R_ProjectSprite: invalid sprite frame",
                    "R_ProjectSprite: invalid sprite frame", RUNS, RUNS, RUNS, RUNS),
    "sprites-some": ("needs", "-file stops at R_ProjectSprite: invalid sprite frame",
                     "R_ProjectSprite: invalid sprite frame", RUNS, RUNS, RUNS, RUNS),
    "sprites-ss": ("engines", "-file ignores ", FINISHES, RUNS, RUNS, RUNS, RUNS),
    "s-end-alone": ("fatal", "R_InitSprites: Sprite TROO : A : 1 has two lumps mapped to it (with -merge "
                    "too)", "R_InitSprites: Sprite TROO : A : 1 has two lumps mapped to it",
                    "R_InitSprites: Sprite TROO : A : 1 has two lumps mapped to it", RUNS, RUNS, ANY),
    "sprites-gap": ("fatal", "R_InitSprites: No patches found for TROO frame A (with -merge: "
                    "R_InitSprites: No patches found for TROO frame V)",
                    "R_InitSprites: No patches found for TROO frame A",
                    "R_InitSprites: No patches found for TROO frame V", RUNS, RUNS, RUNS),
    "sprites-rotation": ("fatal", "R_InitSprites: Sprite PISG frame A is missing rotations (with "
                         "-merge: R_InitSprites: Sprite PISG frame A has rotations and a rot=0 lump)",
                         "R_InitSprites: Sprite PISG frame A is missing rotations",
                         "R_InitSprites: Sprite PISG frame A has rotations and a rot=0 lump",
                         RUNS, RUNS, RUNS),
    "own-art": ("works", "COMPTILE keeps its name, not COMPSTA1: the input draws it on its own patches",
                RUNS, RUNS, RUNS, RUNS, RUNS),
    "stock-redef": ("works", "kept the IWAD's STARTAN3: the input redefines it on stock patches only",
                    RUNS, RUNS, RUNS, RUNS, RUNS),
    "new-textures": ("works", "the input's 743 textures: 2 added", RUNS, RUNS, RUNS, RUNS, RUNS),
    "lump-limit-less": ("works", "2 added", RUNS, RUNS, RUNS, RUNS, RUNS),
    "patch-past-pnames": ("fatal", "Woof leaves it out (R_InitTextures: Missing patch 32767 in texture "
                          "LPWALL1)", ANY, ANY, ANY,
                          "R_InitTextures: Missing patch 32767 in texture LPWALL1", ANY),
    "stale-pnames": ("fatal", "Woof leaves it out (R_InitTextures: Missing patch 32767 in texture "
                     "LPWALL2)", ANY, ANY, ANY, "R_InitTextures: Missing patch 32767 in texture LPWALL2", ANY),
    "patch-empty": ("fatal", "texture LPWALL1's patch LPPATCH1 is an empty lump, not a picture: Woof "
                    "crashes", FINISHES, FINISHES, ANY, CRASH, FINISHES),
    "patch-flat": ("fatal", "Woof leaves it out (R_GenerateLookup: Texture LPWALL1 patch num 0 "
                   "(LPPATCH1) is not valid)", FINISHES, FINISHES, ANY,
                   "R_GenerateLookup: Texture LPWALL1 patch num 0 (LPPATCH1) is not valid", CRASH),
    "patch-flat-marked": ("fatal", "dsda-doom stops (R_InitTextures: Missing patch 995 in texture "
                          "LPWALL1)", FINISHES, FINISHES, "R_InitTextures: Missing patch 995 in texture "
                          "LPWALL1", "R_InitTextures: Missing patch 995 in texture LPWALL1", CRASH),
    "patch-iwad-flat": ("fatal", "texture LPWALL1's patch FLAT5_4 is a flat, between flat markers: "
                        "dsda-doom stops (R_InitTextures: Missing patch 995 in texture LPWALL1)",
                        FINISHES, FINISHES, "R_InitTextures: Missing patch 995 in texture LPWALL1",
                        "R_InitTextures: Missing patch 995 in texture LPWALL1", CRASH),
    "lump-limit": ("engines", "would hold 4047 entries, more than Chocolate Doom's 4046",
                   "Vanilla limit for lumps in a WAD is 4046", "Vanilla limit for lumps in a WAD is 4046",
                   RUNS, RUNS, RUNS),
    "negative-count": ("fatal", "header gives a negative entry count (-2147483648)",
                       "Failed to allocate array for lumps from new file",
                       "Failed to allocate array for lumps from new file",
                       "Z_Malloc: Failure trying to allocate", "Error reading lump directory", ANY),
    "texture-width-0": ("engines", "texture LPWALL1 is 0 by 128: dsda-doom and Woof crash where it is "
                        "drawn", RUNS, RUNS, CRASH, CRASH, RUNS),
    "texture-height-0": ("engines", "texture LPWALL1 is 64 by 0: Woof crashes where it is drawn",
                         RUNS, RUNS, RUNS, CRASH, RUNS),
    "texture-gap": ("engines", "texture LPWALL1 has columns no patch covers (64 to 127 of 128)",
                    FINISHES, FINISHES, RUNS, RUNS, FINISHES),
    "flat-patch-gap": ("engines", "texture LPWALL1 has columns no patch covers (64 to 127 of 128)",
                       ANY, FINISHES, RUNS, RUNS, FINISHES),
    "animated-reversed": ("engines", "ANIMATED's cycle STARTAN3 to STARTAN2 ends before it starts",
                          RUNS, RUNS, *["P_InitPicAnims: bad cycle from STARTAN3 to STARTAN2"] * 2, RUNS),
    "nested-sprites": ("fatal", "S_START lies inside its own flat section", CRASH, CRASH, RUNS, RUNS,
                       "R_ProjectSprite: invalid sprite frame"),
    "flat-empty": ("engines", "flat LPFLAT2 (MAP01, 6 sectors) is 0 bytes, not 4096: Chocolate Doom draws "
                   "what lies past its end on those floors; Woof crashes", ANY, ANY, RUNS, CRASH, RUNS),
    "flat-empty-first": ("engines", "flat LPFLAT1 (MAP01, 6 sectors) is 0 bytes, not 4096: Chocolate Doom "
                         "draws what lies past its end on those floors\r\n", ANY, ANY, RUNS, RUNS, RUNS),
    "flats-two-sections": ("engines", "flat LPFLAT2 (MAP01, 6 sectors) lies in a later flat section",
                           RUNS, CRASH, RUNS, RUNS, FINISHES),
    "flats-stray-and-section": ("engines", "first flat section follows flats before an F_END with no start: "
                                "Chocolate Doom -merge and Crispy Doom find none", RUNS, CRASH,
                                "R_FlatNumForName: LPFLAT1 not found", "R_FlatNumForName: LPFLAT1 not found",
                                "R_FlatNumForName: LPFLAT2 not found"),
    # dsda-doom's IWAD level is seen by its frames (DSDA_FRAMES).
    "level-in-flats": ("engines", "level MAP01 lies inside a flat section of its own: dsda-doom and Woof take its "
                       "lumps as flats and play the IWAD's MAP01", RUNS, RUNS, ANY, IWAD_LEVEL, RUNS),
    "sprites-two-sections": ("engines", "has 2 sprite sections of its own: Chocolate Doom -merge and Crispy Doom "
                             "stop", "R_ProjectSprite: invalid sprite frame", "R_ProjectSprite: invalid sprite frame",
                             RUNS, RUNS, "R_ProjectSprite: invalid sprite frame"),
    "flats-stray-unused": ("engines", "first flat section follows flats before an F_END with no start", RUNS,
                           "R_FlatNumForName: LPFLAT2 not found", RUNS, RUNS, "R_FlatNumForName: LPFLAT2 not found"),
    "dehacked-two": ("engines", "DEHACKED renames the sky SKY1 to LPSK", RUNS, RUNS, RUNS, RUNS, FINISHES),
    "flats-section-then-stray": ("engines", "flat LPFLAT1 (MAP01, 6 sectors) lies in no F_START..F_END", RUNS,
                                 RUNS, "R_FlatNumForName: LPFLAT1 not found", "R_FlatNumForName: LPFLAT1 not found",
                                 RUNS),
    "flats-ffend-then-stray": ("engines", "flat list, as Chocolate Doom's -merge finds it (FF_START to the first "
                               "F_END), runs past the end marker that closes its section", RUNS, CRASH,
                               "R_FlatNumForName: LPFLAT1 not found", "R_FlatNumForName: LPFLAT1 not found", CRASH),
    "flats-ffend-fits": ("works", "0 warnings", RUNS, RUNS, RUNS, RUNS, RUNS),
    "level-in-sprites-ss": ("engines", "level MAP01 lies inside a sprite section of its own: dsda-doom and Woof "
                            "take its lumps as sprites and play the IWAD's MAP01", CRASH, RUNS, ANY, IWAD_LEVEL,
                            RUNS),
    "flats-bare-then-section": ("engines", "and no F_END that -merge keeps comes after it", RUNS, CRASH,
                                *["R_FlatNumForName: LPFLAT1 not found"] * 3),
    "flat-empty-middle": ("engines", "flat LPFLAT1 (MAP01, 6 sectors) lies in a later flat section", RUNS, CRASH,
                          RUNS, CRASH, FINISHES),
    # Chocolate Doom stops on these numbers as it loads the level, before any
    # save: the linedefs' stop is not the save buffer's, which they pass too.
    "sidedefs-past": ("engines", "Chocolate Doom reads the numbers of MAP01 signed, and it numbers sidedefs "
                      "(65535) past 32,767: a crash or garbage (DOOM 1 the same)",
                      *["references a non-existent sidedef -1192"] * 2, RUNS, RUNS, RUNS),
    "linedefs-past": ("engines", "it numbers linedefs (65535) past 32,767: a crash or garbage",
                      *["P_LoadSegs: linedef -775 for seg 0 references a non-existent sidedef"] * 2,
                      RUNS, RUNS, RUNS),
    "linedefs-save": ("engines", "Chocolate Doom stops when a game on MAP01 is saved (Savegame buffer overrun): "
                      "a save at its start takes 180238 bytes or more (at every skill)",
                      *["Savegame buffer overrun"] * 2, RUNS, RUNS, RUNS),
    "linedefs-save-fits": ("works", "0 warnings", RUNS, RUNS, RUNS, RUNS, RUNS),
    "segs-past": ("engines", "it numbers segs (65535) past 32,767: a crash or garbage",
                  CRASH, CRASH, RUNS, RUNS, RUNS),
    "vertexes-past": ("works", "0 warnings", RUNS, RUNS, RUNS, RUNS, RUNS),
    "sides-at-limit": ("works", "0 warnings", RUNS, RUNS, RUNS, RUNS, RUNS),
    "sky-patch": ("works", "own SKY1 patch renamed RSKY1: DOOM 2's SKY1 texture draws RSKY1, on MAP01 to "
                  "MAP11", RUNS, RUNS, RUNS, RUNS, RUNS),
    "sky4-patch": ("works", "own SKY4 patch is drawn by no sky of DOOM 2", RUNS, RUNS, RUNS, RUNS, RUNS),
    # freedoom2.wad has COMPTILE, so -t keeps the name on the walls: the new
    # patch is drawn there, and the IWAD's record where the input redefines it
    # on stock patches. The unit tests cover an IWAD that lacks the name.
    "patch-of-renamed": ("works", "0 warnings", RUNS, RUNS, RUNS, RUNS, RUNS),
    "renamed-redef": ("works", "kept the IWAD's COMPTILE: the input redefines it on stock patches only",
                      RUNS, RUNS, RUNS, RUNS, RUNS),
    "pnames-tail": ("works", "PNAMES gives 1010 names and holds 994: no texture uses the rest",
                    RUNS, RUNS, RUNS, RUNS, RUNS),
    "flat-patch-after": ("engines", "Chocolate Doom -file draws the flat's bytes as the patch", ANY, RUNS,
                         RUNS, RUNS, RUNS),
    "flat-patch-before": ("works", "0 warnings", RUNS, RUNS, RUNS, RUNS, RUNS),
    "flat-8192": ("works", "0 warnings", RUNS, RUNS, RUNS, RUNS, RUNS),
    "switches-unknown": ("works", "SWITCHES names SW1LPNO, which no texture list defines", RUNS, RUNS, RUNS,
                         RUNS, RUNS),
    "animated-unknown": ("engines", "ANIMATED's cycle STARTAN3 to LPNOTEX2 ends on a texture no list "
                         "defines", RUNS, RUNS, "R_TextureNumForName: LPNOTEX2 not found",
                         "R_TextureNumForName: LPNOTEX2 not found", FINISHES),
    "dehacked-sky": ("engines", "DEHACKED renames the sky SKY1 to LPSK, which no texture list defines",
                     RUNS, RUNS, RUNS, RUNS, FINISHES),
    "decoy-pnames": ("works", "2 added", RUNS, RUNS, RUNS, RUNS, RUNS),
    "animated-flat-unknown": ("engines", "ANIMATED's flat cycle NUKAGE1 to LPNOFL ends on a flat nothing defines",
                              RUNS, RUNS, "R_FlatNumForName: LPNOFL not found",
                              "P_InitPicAnims: bad cycle from NUKAGE1 to LPNOFL", "R_FlatNumForName: LPNOFL not found"),
    "animated-flat-reversed": ("engines", "ANIMATED's flat cycle NUKAGE3 to NUKAGE1 ends before it starts", RUNS,
                               RUNS, *["P_InitPicAnims: bad cycle from NUKAGE3 to NUKAGE1"] * 2, RUNS),
    # Every flat from NUKAGE1 to LPFLAT2 is a frame: the floors are drawn from
    # the wrong flats, which a headless run cannot see.
    "animated-flat-span": ("engines", "ANIMATED's flat cycle NUKAGE1 to LPFLAT2 runs from the IWAD's NUKAGE1",
                           RUNS, RUNS, FINISHES, FINISHES, FINISHES),
    "dehacked-sprite": ("engines", "DEHACKED renames the sprite PISG to LPNO, which no lump draws", RUNS, RUNS,
                        CRASH, "R_DrawPSprite: invalid frame 0 for sprite LPNO", "R_ProjectSprite: invalid sprite frame"),
    "dehacked-switch": ("works", "DEHACKED renames the switch texture SW1BRCOM to LPNOSW", RUNS, RUNS, RUNS, RUNS,
                        RUNS),
    "dehacked-flats": ("engines", "DEHACKED renames the sky flat F_SKY1 to LPNOFL", RUNS, RUNS, RUNS, RUNS,
                       "R_FlatNumForName: LPNOFL not found"),
    # DOOM 2 looks SKY2 up on MAP12 to MAP20 alone: on MAP01 its rename is never looked up.
    "dehacked-sky2": ("works", "DEHACKED renames the sky SKY2 to LPSK, which no texture list defines: only on "
                      "MAP12 to MAP20, where none of", RUNS, RUNS, RUNS, RUNS, RUNS),
    "dehacked-sky-flat": ("engines", "DEHACKED renames the sky flat F_SKY1 to LPNOFL", RUNS, RUNS, RUNS, RUNS,
                          "R_FlatNumForName: LPNOFL not found"),
    "dehacked-wall-cycle": ("engines", "DEHACKED renames the cycle's last texture BLODGR4 to LPNOBG4", RUNS, RUNS,
                            RUNS, RUNS, "R_TextureNumForName: LPNOBG4 not found"),
    "sprites-nested-start": ("fatal", "R_ProjectSprite: invalid sprite frame (TROO: 1 of the IWAD's 21 frames) "
                             "(with -merge too)", CRASH, CRASH, RUNS, RUNS, "R_ProjectSprite: invalid sprite frame"),
    "flats-in-sprites": ("fatal", "FF_START lies inside its own sprite section", CRASH, HANG, RUNS, RUNS, HANG),
    "level-in-sprites": ("engines", "level MAP01 lies inside a sprite section of its own: dsda-doom and Woof take "
                         "its lumps as sprites and play the IWAD's MAP01", CRASH, RUNS, ANY, IWAD_LEVEL, RUNS),
    # The ports load the IWAD's MAP01: the stray flat is never looked up.
    "level-in-sprites-flat": ("engines", "dsda-doom and Woof: plays the IWAD's MAP01 (the level inside a sprite "
                              "section)", CRASH, RUNS, ANY, IWAD_LEVEL, RUNS),
    "open-s-start-ss": ("fatal", "R_InitSprites: the last S_START comes after the last S_END (a crash or another "
                        "stop) (with -merge: R_ProjectSprite: invalid sprite frame (TROO: 1 of the IWAD's 21 frames))", "R_TextureNumForName: SW2BRCOM not found", CRASH, RUNS, IWAD_LEVEL,
                        "R_ProjectSprite: invalid sprite frame"),
}
# Plays of a converted fixture after another PWAD: (fixture, the one loaded
# before it, Crispy Doom's outcome: it reads the TEXTURE2 of every file, the
# earlier one's records through the IWAD's PNAMES, "column without a patch").
AFTER = {"own-art after a TEXTURE2": ("own-art", "earlier-texture2", FINISHES)}
# The plain conversions the marker renames mend, in Chocolate Doom -file: (fixture, how it stops).
PLAIN = {"flats-f without -t": ("flats-f", CRASH), "flats-ff without -t": ("flats-ff", "W_CacheLumpNum:")}
# dsda-doom names no level's file: whose MAP01 it plays is told by the last
# frame of the demo (-viddump), the same as the IWAD's alone ("iwad") or not
# ("own": flats-f, the check's control). fixture -> which.
DSDA_FRAMES = {"level-in-flats": "iwad", "level-in-sprites": "iwad", "open-s-start": "iwad",
               "level-in-sprites-flat": "iwad", "level-in-sprites-ss": "iwad", "flats-f": "own"}
# The DEHACKED fixtures in Chocolate Doom -file -dehlump, which reads the lump
# as Crispy Doom does but stops where a renamed name is not found: (fixture,
# how it stops). -merge stops the same way (measured).
DEHLUMP = {f"{name} with -dehlump": (name, stop) for name, stop in (
    ("dehacked-sky", "R_TextureNumForName: LPSK not found"),
    ("dehacked-sky2", RUNS),
    ("dehacked-sprite", "R_ProjectSprite: invalid sprite frame"),
    ("dehacked-switch", "R_TextureNumForName: LPNOSW not found"),
    ("dehacked-flats", "R_FlatNumForName: LPNOFL3 not found"),
    ("dehacked-sky-flat", "R_FlatNumForName: LPNOFL not found"),
    ("dehacked-wall-cycle", "R_TextureNumForName: LPNOBG4 not found"))}
LAST_LINE = {"works": ": every name the engine looks up is found, ",
             "needs": " needs -merge or a source port with ", "engines": " in "}
# Words no run that works may print: a missing patch, flat or texture, a
# picture the engine cannot use, a crash.
BAD = ("Missing patch", "not found", "not valid", "column without a patch", "incompatible",
       "Signal", "crashed", "Error")
# The last line Chocolate Doom prints before it draws the level.
CHOCOLATE_START_UP = ("CreateUpscaledTexture:", "ST_Init:")
DEMO_TICS = 8
TURN = bytes([0, 0, 32, 0])  # forward, side, turn (the high byte of the angle), buttons
SAVE_TIC = bytes([0, 0, 0, 0x82])  # the "save game" command, slot 0: Chocolate Doom's save
DEMO_LUMP = "LPDEMO"
RUN_LIMIT = 60  # seconds a run may take on a loaded machine
HANG_LIMIT = 10  # seconds after which a run expected to hang counts as hung (it spins a core)


def demo(slot=1):
    """A DOOM 2 v1.9 demo of MAPnn (slot), skill 3: the player turns, then Chocolate Doom saves."""
    header = bytes([109, 2, 1, slot, 0, 0, 0, 0, 0, 1, 0, 0, 0])
    return header + TURN * DEMO_TICS + SAVE_TIC + b"\x80"


def demo_name(slot):
    """The demo files' name in the work folder (.wad for a lump, .lmp for a file) for slot."""
    return "demo" if slot == 1 else f"demo-map{slot:02d}"


def write_demos(work, slot=1):
    """The demo of slot as a PWAD of one lump and as a file."""
    wadtools.write_wad(os.path.join(work, demo_name(slot) + ".wad"), "PWAD", [(DEMO_LUMP, demo(slot))])
    with open(os.path.join(work, demo_name(slot) + ".lmp"), "wb") as f:
        f.write(demo(slot))


def lumport(binary, src, dst, map_path, *switches):
    if os.path.exists(dst):
        os.remove(dst)
    cmd = engine_test.WRAPPER + [binary, src, dst, map_path, *switches]
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout.decode("latin-1")


class Play:
    """One engine playing the demo over the IWAD and pwads, to its end.
    Chocolate Doom and Woof take the demo as a lump of a PWAD loaded first (a
    section left open in the output cannot take it in); dsda-doom as a file."""

    def __init__(self, engines, mode, iwad, pwads, work, workdir, limit=RUN_LIMIT, extra=(), slot=1):
        os.makedirs(workdir, exist_ok=True)
        self.limit = limit
        self.mode = mode
        self.slot = slot
        demo_file = os.path.join(work, demo_name(slot))
        self.saves = os.path.join(workdir, "saves")
        os.makedirs(self.saves, exist_ok=True)
        if mode == "dsda":
            cmd = [engines[mode], "-iwad", iwad, "-file", *pwads,
                   "-timedemo", demo_file + ".lmp", "-verbose"]
        else:
            load = "-merge" if mode == "merge" else "-file"
            cmd = [engines[mode], "-iwad", iwad, load, demo_file + ".wad", *pwads,
                   "-timedemo", DEMO_LUMP]
            if mode in ("file", "merge"):
                cmd += ["-savedir", self.saves]
        self.cmd = cmd + ["-nosound", "-nomusic", *extra]
        self.workdir = workdir
        self.pwads = pwads

    def run(self):
        env = dict(os.environ, HOME=self.workdir, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        try:
            proc = subprocess.run(self.cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, env=env, cwd=self.workdir,
                                  timeout=self.limit)
            self.status, self.text = proc.returncode, proc.stdout.decode("latin-1")
        except subprocess.TimeoutExpired as e:
            self.status, self.text = "stuck", (e.stdout or b"").decode("latin-1")
        with open(os.path.join(self.workdir, "output"), "w", encoding="latin-1") as f:
            f.write(self.text)
        save = os.path.join(self.saves, "doomsav0.dsg")
        self.save = os.path.getsize(save) if os.path.exists(save) else None
        return self

    def finished(self):
        return f"timed {DEMO_TICS + 1} gametics" in self.text.lower()

    def crashed(self):
        """A signal, or (Chocolate Doom under -timedemo) a stop that prints
        nothing after its start-up lines."""
        if (isinstance(self.status, int) and self.status < 0) or "Segmentation fault" in self.text:
            return True
        last = engine_test.last_lines(self.text, 1)
        return (self.mode in ("file", "merge") and not self.finished()
                and last.startswith(CHOCOLATE_START_UP))

    def level_file(self):
        """The file Woof or Crispy Doom loaded the level from."""
        setup = f"P_SetupLevel: MAP{self.slot:02d} ("
        at = self.text.find(setup)
        return self.text[at + len(setup):self.text.find(")", at)] if at >= 0 else None

    def outcome(self, iwad_save):
        """What the run shows: RUNS, FINISHES, IWAD_LEVEL, CRASH, HANG, or its last words."""
        if self.status == "stuck":
            return HANG
        if self.crashed():
            return CRASH
        if self.finished():
            if self.mode in ("file", "merge") and self.save == iwad_save:
                return IWAD_LEVEL
            if self.mode in ("woof", "crispy") and self.level_file() == "freedoom2.wad":
                return IWAD_LEVEL
            return FINISHES if any(b in self.text for b in BAD) else RUNS
        return "stops: " + engine_test.last_lines(self.text, 1)

    def shows(self, want, iwad_save):
        got = self.outcome(iwad_save)
        if want == ANY:
            return True
        if want == RUNS:
            return got == RUNS and (self.mode not in ("woof", "crispy") or
                                    self.level_file() == os.path.basename(self.pwads[-1]))
        if want == FINISHES:
            return got in (RUNS, FINISHES)
        if want in (CRASH, IWAD_LEVEL, HANG):
            return got == want
        return want in self.text and got != RUNS

    def summary(self, want, iwad_save):
        got = self.outcome(iwad_save)
        if want not in (RUNS, FINISHES, CRASH, IWAD_LEVEL, HANG, ANY) and want in self.text:
            return ("stops: " if not self.finished() else "") + want
        return got


def deutex_reads(deutex, iwad, wad, work):
    """deutex -xtract on wad: its status and its error, warning and bug lines."""
    folder = tempfile.mkdtemp(dir=work, prefix="deutex-")
    main_dir = os.path.join(folder, "iwad")
    os.makedirs(main_dir)
    os.symlink(iwad, os.path.join(main_dir, "doom2.wad"))
    out = os.path.join(folder, "out")
    os.makedirs(out)
    proc = subprocess.run([deutex, "-doom2", main_dir, "-xtract", os.path.abspath(wad)], cwd=out,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = proc.stdout.decode("latin-1")
    bad = [ln for ln in text.splitlines() if ln[:2] in ("E ", "W ", "B ", "F ")]
    shutil.rmtree(folder, ignore_errors=True)
    return proc.returncode, bad


def texture_checks(name, out, before, source=None):
    """The merged lists as data: own art kept by name, one TEXTURE2 of one
    record (TEXTURE1's first) that hides the one of a file loaded before."""
    _, lumps = wadtools.read_wad(out)
    by_name = dict(lumps)
    names = [n for n, _ in lumps]
    if name == "sky-patch":  # no lists to merge: the sky patch renamed alone
        _, given = wadtools.read_wad(source)
        check("SKY1" not in names and by_name.get("RSKY1") == dict(given)["SKY1"],
              f"{name}: the input's SKY1 is not the output's RSKY1")
        return
    first = wadtools.parse_textures(by_name["TEXTURE1"])[0]
    check(names.count("TEXTURE2") == 1 and wadtools.parse_textures(by_name["TEXTURE2"]) == [first],
          f"{name}: no TEXTURE2 of one record, TEXTURE1's first")
    if before:
        _, earlier = wadtools.read_wad(before)
        last = [d for n, d in earlier + lumps if n == "TEXTURE2"][-1]
        check(last == by_name["TEXTURE2"], f"{name}: the earlier file's TEXTURE2 is the last")
    if name == "decoy-pnames":
        check(names.count("PNAMES") == 1 and names.count("TEXTURE1") == 1,
              f"{name}: more than one PNAMES or TEXTURE1: {names.count('PNAMES')}")
    if name == "own-art":
        sides = by_name["SIDEDEFS"]
        walls = sum(range_fixtures.OWN_ART.encode() in sides[i:i + 30] for i in range(0, len(sides), 30))
        check(walls == range_fixtures.SIDES_PER_TEXTURE, f"{name}: {walls} walls keep COMPTILE")
        records = {t[0]: t[3] for t in wadtools.parse_textures(by_name["TEXTURE1"])}
        pnames = texture_fixtures.parse_pnames(by_name["PNAMES"])
        patch = struct.unpack_from("<h", records[range_fixtures.OWN_ART], 26)[0]
        check(pnames[patch] == range_fixtures.OWN_ART_PATCH, f"{name}: COMPTILE is not the input's")


def would_write(name, verdict, w):
    """The file the engines play for a fixture: the -t output, or for a fatal
    one what -t would have written had it gone on: a merge's fault put into
    new-textures' merged output; the plain conversion with the marker renames lumport printed.
    A fatal finding writes no output, so its file comes from the plain conversion."""
    out, plain = w(name + "-t.wad"), w(name + "-plain.wad")
    if verdict != "fatal":
        return out
    if name == "negative-count":
        return plain
    would = w(name + "-would.wad")
    if name in range_fixtures.MERGED_FAULTS:
        kind, lumps = wadtools.read_wad(w("new-textures-t.wad"))
        lumps = range_fixtures.MERGED_FAULTS[name](lumps)
    else:
        kind, lumps = wadtools.read_wad(plain)
        with open(w(name + ".log"), encoding="latin-1") as f:
            text = f.read()
        if "renamed to FF_START..F_END" in text:
            lumps = range_fixtures.named_ff_start(lumps)
        if "renamed to F_END" in text:
            lumps = [("F_END" if n == "FF_END" else n, d) for n, d in lumps]
    wadtools.write_wad(would, kind, lumps)
    return would


def judge_lumport(name, verdict, words, status, text, plain, out):
    lines = [ln for ln in text.split("\r\n") if ln]
    check(words in text, f"{name}: lumport did not print {words!r}: {text[-900:]!r}")
    if verdict == "fatal":
        check("-merge, source ports and Crispy Doom load them" not in text,
              f"{name}: a warning says -merge loads what is fatal: {text[-900:]!r}")
        check(status == 1 and "would stop a DOOM 2 engine" in lines[-1],
              f"{name}: not fatal: {status} {lines[-1]!r}")
        check(not os.path.exists(out), f"{name}: a fatal finding left an output")
    else:
        check(status == 0 and LAST_LINE[verdict] in lines[-1],
              f"{name}: last line {lines[-1]!r}, status {status}")
    return lines[-1]


def engine_words(verdict, last_line, expected):
    """An "engines" verdict names the engines that play the file before the
    first ";" and each that fails after it (both Chocolate Doom loads alike
    as "Chocolate Doom")."""
    if verdict != "engines":
        return True
    works, _, fails = last_line[last_line.index(LAST_LINE["engines"]):].partition(";")

    def named(name, part):
        return name in part or (name.startswith("Chocolate Doom")
                                and re.search(r"Chocolate Doom(?! -)", part) is not None)
    return all(named(name, works if want == RUNS else fails) for name, want in zip(MODE_NAMES, expected))


def main():
    ap = engine_test.arguments("WADs and engine logs", engine=False)
    ap.add_argument("--table", action="store_true", help="print the outcomes as a table")
    ap.add_argument("--jobs", type=int, default=max(8, os.cpu_count() or 1))  # runs wait more than they compute
    args = ap.parse_args()

    t0 = time.monotonic()
    engines = {"file": engine_test.find_engine("chocolate-doom"),
               "dsda": engine_test.find_engine("dsda-doom", "dsda-doom"),
               "woof": engine_test.find_engine("woof", "woof-doom"),
               "crispy": engine_test.find_engine("crispy-doom", "crispy-doom")}
    engines["merge"] = engines["file"]
    deutex = engine_test.find_engine("deutex", "deutex")
    engine_test.require_iwads(args.iwads)
    iwad = os.path.join(args.iwads, "freedoom2.wad")
    map_path = os.path.join(args.source, "LUMPORT.MAP")
    failed = 0
    with engine_test.work_dir(args, "lumport-ranges-") as work:
        w = lambda name: os.path.join(work, name)  # noqa: E731
        _, fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))
        _, fd2 = wadtools.read_wad(iwad)
        write_demos(work)
        last_lines = {}
        merged = []
        for name, (verdict, words, *_) in TABLE.items():
            src = w(name + ".wad")
            range_fixtures.write(src, name, fd1, fd2)
            plain, out = w(name + "-plain.wad"), w(name + "-t.wad")
            lumport(args.lumport, src, plain, map_path)
            status, text = lumport(args.lumport, src, out, map_path, "-t", iwad)
            with open(w(name + ".log"), "w", encoding="latin-1") as f:
                f.write(text)
            last_lines[name] = judge_lumport(name, verdict, words, status, text, plain, out)
            if verdict != "fatal" and "merging textures with:" in text:
                merged.append(out)
            if name in ("own-art", "stock-redef", "sky-patch", "decoy-pnames"):
                texture_checks(name, out, None, src)
            print(f"ok   lumport {name}: {verdict}: {last_lines[name]}")
        # The entry limit counts -u's lump too: one entry fewer works with -t alone.
        status, text = lumport(args.lumport, w("lump-limit-less.wad"), w("lump-limit-less-tu.wad"),
                               map_path, "-t", iwad, "-u")
        check(status == 0 and "would hold 4047 entries" in text, f"4045 entries with -t -u: {text[-300:]!r}")
        print("ok   lumport counts -u's UMAPINFO against Chocolate Doom's 4046 entries")
        # DOOM 1's IWAD given by mistake: refused before any output exists.
        doom1_out = w("doom1-iwad-t.wad")
        status, text = lumport(args.lumport, w("flats-f.wad"), doom1_out, map_path, "-t",
                               os.path.join(args.iwads, "freedoom1.wad"))
        check(status == 1 and "is DOOM 1's (E1M1 and no MAP01), not DOOM 2's" in text
              and not os.path.exists(doom1_out), f"freedoom1.wad as -t: {status} {text[-300:]!r}")
        print("ok   lumport refuses freedoom1.wad as -t, no output made")

        # DeuTex reads every merged output, and not one with a TEXTURE2 of no textures.
        for out in merged:
            status, bad = deutex_reads(deutex, iwad, out, work)
            ok = status == 0 and not bad
            failed += not ok
            print(f"{'ok  ' if ok else 'FAIL'} deutex -xtract {os.path.basename(out)}: {status} {bad[:3]}")
        kind, lumps = wadtools.read_wad(w("own-art-t.wad"))
        wadtools.write_wad(w("own-art-empty-texture2.wad"), kind,
                           [(n, b"\0\0\0\0" if n == "TEXTURE2" else d) for n, d in lumps])
        status, bad = deutex_reads(deutex, iwad, w("own-art-empty-texture2.wad"), work)
        ok = status != 0
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} deutex -xtract fails on a TEXTURE2 of no textures: {status} {bad[:1]}")

        plays = {name: [would_write(name, verdict, w)] for name, (verdict, *_) in TABLE.items()}
        table = dict(TABLE)
        for label, (name, before, crispy) in AFTER.items():
            earlier = w(before + ".wad")
            range_fixtures.write(earlier, before, fd1, fd2)
            texture_checks(name, w(name + "-t.wad"), earlier)
            plays[label] = [earlier, w(name + "-t.wad")]
            table[label] = TABLE[name][:-1] + (crispy,)
        runs = {(name, mode): Play(engines, mode, iwad, files, work,
                                   w(f"run-{name.replace(' ', '-')}-{mode}"),
                                   HANG_LIMIT if want == HANG else RUN_LIMIT)
                for name, files in plays.items() for mode, want in zip(MODES, table[name][2:])}
        runs[("IWAD alone", "file")] = Play(engines, "file", iwad, [], work, w("run-iwad-alone"))
        for label, (name, _) in PLAIN.items():
            runs[(label, "file")] = Play(engines, "file", iwad, [w(name + "-plain.wad")], work,
                                         w(f"run-{name}-plain"))
        for label, (name, _) in DEHLUMP.items():
            runs[(label, "file")] = Play(engines, "file", iwad, [w(name + "-t.wad")], work,
                                         w(f"run-{name}-dehlump"), extra=["-dehlump"])
        t_engine = time.monotonic()
        framed = {name: art.dsda(engines["dsda"], iwad, ["-file", plays[name][-1]] if name else [], demo(),
                                 w(f"frames-{name or 'iwad-alone'}"), last_only=True)
                  for name in [None, *DSDA_FRAMES]}
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            list(pool.map(Play.run, runs.values()))
        for r in framed.values():
            r.wait()
        last_frames = {name: art.frames(r.workdir)[-1:] for name, r in framed.items()}
        for name, which in DSDA_FRAMES.items():
            same = bool(last_frames[name]) and last_frames[name] == last_frames[None]
            ok = bool(last_frames[name]) and same == (which == "iwad")
            failed += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {name} dsda: its last frame is {'' if same else 'not '}the IWAD's "
                  f"MAP01's (want {which})")
        iwad_save = runs[("IWAD alone", "file")].save
        check(iwad_save is not None, "Chocolate Doom saved no game playing the IWAD alone")

        rows = []
        for name, (verdict, _, *expected) in table.items():
            row = [name, verdict]
            for mode, want in zip(MODES, expected):
                run = runs[(name, mode)]
                ok = run.shows(want, iwad_save)
                failed += not ok
                row.append(run.summary(want, iwad_save))
                print(f"{'ok  ' if ok else 'FAIL'} {name} {mode}: want {want}; got {run.outcome(iwad_save)}"
                      f" ({engine_test.last_lines(run.text, 2)[-200:]})")
            if name in last_lines and not engine_words(verdict, last_lines[name], expected):
                failed += 1
                print(f"FAIL {name}: the last line does not name the failing engines: {last_lines[name]}")
            rows.append(row)
        for label, (_, want) in PLAIN.items():
            run = runs[(label, "file")]
            ok = run.shows(want, iwad_save)
            failed += not ok
            rows.append([label, "-", run.summary(want, iwad_save), "", "", "", ""])
            print(f"{'ok  ' if ok else 'FAIL'} {label}: stops with -file ({want}); {run.outcome(iwad_save)}")
        for label, (_, want) in DEHLUMP.items():
            run = runs[(label, "file")]
            ok = run.shows(want, iwad_save)
            failed += not ok
            rows.append([label, "-", run.summary(want, iwad_save), "", "", "", ""])
            print(f"{'ok  ' if ok else 'FAIL'} {label}: Chocolate Doom -file -dehlump: {want}; "
                  f"{run.outcome(iwad_save)}")
        if args.table:
            print("| fixture | lumport | " + " | ".join(MODE_NAMES) + " |")
            print("|---|---|---|---|---|---|---|")
            for row in rows:
                print("| " + " | ".join(row) + " |")
        return engine_test.finish(failed, len(runs), t0, time.monotonic() - t_engine)


if __name__ == "__main__":
    engine_test.run_test(main)
