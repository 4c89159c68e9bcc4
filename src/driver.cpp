#include "driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "art_carry.h"
#include "art_flats.h"
#include "art_iwad.h"
#include "art_textures.h"
#include "level_demo.h"
#include "level_umapinfo.h"
#include "level_warnings.h"
#include "lump_convert.h"
#include "name_index.h"
#include "name_map.h"
#include "platform.h"
#include "pwad_layout.h"
#include "texture_iwad.h"
#include "texture_known.h"
#include "texture_lone_art.h"
#include "texture_own_art.h"
#include "texture_run.h"
#include "wad_directory.h"

namespace {

const char kDefaultMapfile[] = "LUMPORT.MAP";

// The map file read when none is named: LUMPORT.MAP in the current
// directory when there is one there (also when it cannot be read: then that
// is the error), else the copy installed with the tool, else the name in the
// current directory again, for the error.
const char* DefaultMapfile(char* installed, std::size_t size) {
    if (!PathExists(kDefaultMapfile) && InstalledMapfile(installed, size) && PathExists(installed))
        return installed;
    return kDefaultMapfile;
}

// Echoes the answer key as typed when it is printable; a control key would
// disturb the console, so it shows nothing.
void EchoKey(int key) {
    if (key >= 0x20 && key < 0x7f) std::printf("%c", key);
}

void PrintUsage() {
    std::printf(
        "Usage:  LUMPORT <doom1.wad> <doom2.wad> {file.map} {-s} {-t iwad} {-u} {-a iwad}\r\n\n");
    std::printf("        doom1.wad ...input DOOM1 pwad file to be converted\r\n");
    std::printf("        doom2.wad ...output pwad file for use with DOOM2\r\n");
    std::printf("         file.map ...optional custom texture mapfile (default LUMPORT.MAP)\r\n");
    std::printf("               -s ...option to convert Shotguns to Super Shotguns\r\n");
    std::printf(
        "          -t iwad ...option to merge the textures with a DOOM2 iwad (read, never written)\r\n");
    std::printf("               -u ...option to add a UMAPINFO lump for source ports\r\n");
    std::printf(
        "          -a iwad ...option to carry a DOOM1 iwad's art and music (read, never written)\r\n\n");
}

// The lumps the walk edits: which name, which record, which converter, and
// whether only -s asks for it. The one place that decides.
struct LumpKind {
    uint64_t key;  // KeyOf the name
    int32_t record_size;
    int (*convert)(DiskFile* wad, int32_t start, int32_t entries);
    bool needs_shotguns;
};

constexpr LumpKind kLumpKinds[] = {
    {KeyOf("SIDEDEFS"), sizeof(SideDef), ConvertSideDefs, false},
    {KeyOf("SECTORS"), sizeof(Sector), ConvertSectors, false},
    {KeyOf("THINGS"), sizeof(Thing), ConvertThings, true},
};

// A demo is checked as one-byte records, so whole, as the engine reads it;
// ConvertDemo, not a record converter, edits it.
constexpr LumpKind kDemoKind = {0, 1, nullptr, false};

// False when the name in field is surely none of the lumps the walk edits
// or notes (SIDEDEFS, SECTORS, THINGS, TEXTURE1, TEXTURE2, PNAMES,
// DEMO1-DEMO4): by its first letter, which most entries of a large directory
// fail.
inline bool MayBeKind(const char* field) {
    char first = static_cast<char>(field[0] | 0x20);
    return first == 's' || first == 't' || first == 'p' || first == 'd';
}

// False when the name in field is surely no UMAPINFO, MAPINFO or ZMAPINFO.
inline bool MayBeRules(const char* field) {
    char first = static_cast<char>(field[0] | 0x20);
    return first == 'u' || first == 'm' || first == 'z';
}

// The kind of lump a name (its FoldedKey) calls for, by the name after the
// lump-name patch; nullptr for a lump the walk leaves alone. Called for
// every entry of a directory that may have millions.
const LumpKind* KindOf(uint64_t key, bool shotguns) {
    for (const LumpKind& kind : kLumpKinds)
        if (key == kind.key && (shotguns || !kind.needs_shotguns)) return &kind;
    return nullptr;
}

// KindOf, and kDemoKind for a demo: what the check before the walk judges.
const LumpKind* CheckedKindOf(uint64_t key, bool shotguns) {
    if (const LumpKind* kind = KindOf(key, shotguns)) return kind;
    return DemoNumber(key) ? &kDemoKind : nullptr;
}

// What the whole run knows once the copy is made.
struct Run {
    const char* input;
    const char* output;
    bool shotguns;
    const char* iwad;     // -t, or nullptr
    DiskFile* iwad_file;  // open when iwad is set
    bool umapinfo;        // -u
    const char* art;      // -a, or nullptr
    DiskFile* art_file;   // open when art is set
    DiskFile* wad2;
    int64_t size;  // of the copy
    WadDirectory dir;
};

// Why the lump of kind the walk will edit cannot be edited safely, or
// nullptr. Its records must lie inside the file and clear of the header and
// of the directory: an edit there would change the offsets and lengths the
// walk and every later reader go by.
const char* LumpDamage(const Run& run, const LumpKind& kind, int32_t start, int32_t length) {
    // The whole lump, a part record at its end or a negative length
    // included: the engine reads it all.
    if (LumpOutsideFile(start, length, run.size)) return "lies outside the file";
    int64_t count = length / kind.record_size;
    if (count <= 0) return nullptr;
    int64_t end = int64_t{start} + count * kind.record_size;
    if (start < int64_t{sizeof(wad_header)}) return "overlaps the header";
    int64_t dir_end = EntryOffset(run.dir, run.dir.count);
    if (start < dir_end && end > run.dir.start) return "overlaps the directory";
    return nullptr;
}

void PrintLumpDamage(const Run& run, const char* field, int32_t i, const char* how) {
    char name[kNameSize + 1];
    TakeName(field, name);
    std::printf("\r\nError:  Input %s is damaged: lump %s (entry %ld) %s\r\n", run.input, name,
                static_cast<long>(i), how);
}

// The texture lumps -t and -u read whole after the walk, the last entry of
// each name (as the engine finds it): -t all three, by the names before the
// walk (KeepOwnArt) and after it (the merge); -u TEXTURE1 and TEXTURE2 by
// the names after it (the search for SKY4).
constexpr uint64_t kReadLumpKeys[] = {KeyOf("TEXTURE1"), KeyOf("TEXTURE2"), KeyOf("PNAMES")};
constexpr int kReadLumps = 3;

struct ReadLumpSeen {
    int32_t entry = -1;
    char name[kNameSize];  // the field it is read by
    int32_t start = 0;
    int32_t length = 0;
};

// Which of the lumps above key is, when the run reads it; -1 otherwise.
int ReadLumpOf(const Run& run, uint64_t key) {
    const int kinds = run.iwad ? kReadLumps : run.umapinfo ? 2 : 0;
    for (int k = 0; k < kinds; ++k)
        if (key == kReadLumpKeys[k]) return k;
    return -1;
}

// Everything the walk will visit, and every lump -t and -u will read, must
// lie inside the file before a single byte is edited, so a damaged PWAD
// leaves the output an exact copy. Reads the header into run. Returns 0 when
// the walk may start, 1 after printing why not.
int CheckPwad(Run* run) {
    if (OpenWadDirectory(run->wad2, run->input, run->output, WadRole::kInput, run->size,
                         &run->dir) != 0)
        return 1;
    // Judged by the name the walk will give the entry. Only an entry of an
    // edited or read kind, or any entry when some pair renames into one,
    // needs the lookup: the check stays cheap on a directory of millions.
    bool renames_into_kind = false;
    for (const MappingStruct* pair = ChgDir; pair->wad1[0] != '\0'; ++pair) {
        uint64_t key = FoldedKey(pair->wad2);
        renames_into_kind =
            renames_into_kind || CheckedKindOf(key, run->shotguns) || ReadLumpOf(*run, key) >= 0;
    }
    ReadLumpSeen seen[2][kReadLumps];  // [0]: by the name before the walk, [1]: after it
    auto see = [&](int when, int k, int32_t i, const char* field, const directory& raw) {
        if (k < 0 || (when == 0 && !run->iwad)) return;
        ReadLumpSeen& s = seen[when][k];
        s.entry = i;
        std::memcpy(s.name, field, kNameSize);
        s.start = ReadLe32(raw.start);
        s.length = ReadLe32(raw.length);
    };
    const WadDirectory& dir = run->dir;
    int status = ForEachEntryTold(dir, 0, dir.count, [&](int32_t i, const directory& raw) {
        if (!renames_into_kind && !MayBeKind(raw.name)) return 0;
        const char* field = raw.name;
        const uint64_t old_key = FoldedKey(field);
        uint64_t key = old_key;
        const LumpKind* kind = CheckedKindOf(key, run->shotguns);
        const int old_read = ReadLumpOf(*run, key);
        if (!kind && old_read < 0 && !renames_into_kind) return 0;
        if (const MappingStruct* pair = FindField(ChgDirIndex, raw.name)) {
            field = pair->wad2;
            key = FoldedKey(field);
            kind = CheckedKindOf(key, run->shotguns);
        }
        see(0, old_read, i, raw.name, raw);
        see(1, key == old_key ? old_read : ReadLumpOf(*run, key), i, field, raw);
        const char* how =
            kind ? LumpDamage(*run, *kind, ReadLe32(raw.start), ReadLe32(raw.length)) : nullptr;
        if (!how) return 0;
        PrintLumpDamage(*run, field, i, how);
        return 1;
    });
    // A lump only read may overlap the header or the directory; it must lie
    // inside the file. The first such entry in directory order is told.
    const ReadLumpSeen* outside = nullptr;
    for (const auto& when : seen)
        for (const ReadLumpSeen& s : when)
            if (s.entry >= 0 && LumpOutsideFile(s.start, s.length, run->size) &&
                (!outside || s.entry < outside->entry))
                outside = &s;
    if (status != 0 || !outside) return status;
    PrintLumpDamage(*run, outside->name, outside->entry, "lies outside the file");
    return 1;
}

// Renames each directory entry through ChgDir and hands the lumps named
// SIDEDEFS, SECTORS and (with -s) THINGS, by their new names, to their
// converters, and DEMO1-DEMO4 to ConvertDemo; notes each DOOM 1 level's old
// and new name in levels, each demo in demos and the texture lumps in own;
// the last UMAPINFO and the first MAPINFO or ZMAPINFO by the names it gives
// in rules, the UMAPINFO's entry in *umapinfo (-1: none), so that no later
// pass reads the whole directory again. Returns 0, or 1 after printing what
// went wrong.
int WalkDirectory(const Run& run, LevelNotes* levels, DemoNotes* demos, OwnTextures* own,
                  OwnRules* rules, int32_t* umapinfo) {
    *rules = OwnRules{};
    *umapinfo = -1;
    return ForEachEntryTold(run.dir, 0, run.dir.count, [&](int32_t i, directory& raw) {
        // Only a name starting with E can be a DOOM 1 level's, and with W its
        // intermission name's (WILVxy).
        const bool maybe_noted = (raw.name[0] | 0x20) == 'e' || (raw.name[0] | 0x20) == 'w';
        char old_name[kNameSize + 1];
        if (maybe_noted) TakeName(raw.name, old_name);
        const MappingStruct* pair = PatchName(raw.name, ChgDirIndex);
        if (pair) {
            if (!WriteAt(run.wad2, raw.name, kNameSize,
                         EntryOffset(run.dir, i) + int64_t{offsetof(directory, name)})) {
                PrintFileError(run.output);
                return 1;
            }
            char message[kRenameMessageSize];
            std::fwrite(message, 1, FormatRename(message, *pair, PatchMessage::kOwnLine), stdout);
        } else if (!maybe_noted && !MayBeKind(raw.name) && !MayBeRules(raw.name)) {
            return 0;  // most entries of a large directory: nothing more to do
        }
        if (maybe_noted) {
            char new_name[kNameSize + 1];
            TakeName(raw.name, new_name);
            NoteLevel(levels, i, old_name, new_name);
        }
        uint64_t key = FoldedKey(raw.name);
        NoteOwnTexture(own, key);
        if (key == KeyOf("UMAPINFO")) {
            TakeName(raw.name, rules->umapinfo);
            *umapinfo = i;
        } else if (!rules->mapinfo[0] && (key == KeyOf("MAPINFO") || key == KeyOf("ZMAPINFO"))) {
            TakeName(raw.name, rules->mapinfo);
        }
        if (int demo = DemoNumber(key)) {
            char name[kNameSize + 1];
            TakeName(raw.name, name);
            if (ConvertDemo(run.wad2, i, demo, name, ReadLe32(raw.start), ReadLe32(raw.length),
                            demos) != 0) {
                PrintFileError(run.output);
                return 1;
            }
        }
        const LumpKind* kind = KindOf(key, run.shotguns);
        if (kind && kind->convert(run.wad2, ReadLe32(raw.start),
                                  ReadLe32(raw.length) / kind->record_size) != 0) {
            PrintFileError(run.output);  // a read or a write of the lump's records
            return 1;
        }
        return 0;
    });
}

// Copies the input into the output's temporary file and converts the copy;
// closes the input, and renames the converted copy over the output only
// when every stage succeeded, else removes it.
int CopyAndConvert(DiskFile* wad1, int first_byte, Run* run) {
    std::printf("copying:  %s to %s\r\n", run->input, run->output);
    CopyResult copied = CopyResult::kDone;
    if (first_byte == 'P') copied = CopyWholeFile(wad1, run->wad2, &run->size);
    CloseDiskFile(wad1);
    if (first_byte != 'P' || copied != CopyResult::kDone) {
        if (first_byte != 'P')
            std::printf("\r\nError:  Input %s is not a pwad file\r\n", run->input);
        else
            PrintFileError(copied == CopyResult::kReadFailed ? run->input : run->output);
        AbandonOutput(run->wad2);
        return 1;
    }
    std::printf("converting...\r\n");

    LevelNotes levels;
    ClearLevelNotes(&levels);
    DemoNotes demos;
    ClearDemoNotes(&demos);
    int status = CheckPwad(run);
    OwnTextures own;
    if (status == 0 && run->iwad) status = KeepOwnArt(run->dir);
    static TextureCarry textures;
    if (status == 0 && run->iwad && run->art)
        status = PlanTextureCarry(run->dir, run->art, run->art_file, run->iwad, run->iwad_file,
                                  run->umapinfo, &textures);
    static FlatCarry flats;
    if (status == 0 && run->iwad && run->art)
        status =
            PlanFlatCarry(run->dir, run->art, run->art_file, run->iwad, run->iwad_file, &flats);
    if (status == 0 && run->iwad) status = KeepKnownNames(run->dir, run->iwad_file, run->iwad);
    CheckNotes notes{.lone = {}, .skies = {}, .sky4_moved = &levels.sky4_as_sky3};
    if (status == 0 && run->iwad) status = NoteLoneArt(run->dir, &notes.lone);
    OwnRules own_rules{};
    int32_t own_umapinfo = -1;
    if (status == 0) status = WalkDirectory(*run, &levels, &demos, &own, &own_rules, &own_umapinfo);
    // Read at the entry the walk found, before carried art rewrites the directory.
    if (status == 0) status = ReadOwnRules(run->dir, own_umapinfo, &own_rules);
    if (status == 0 && run->iwad && run->art)
        status = CarryTextures(&textures, &run->dir, run->input, run->output, run->art, run->iwad);
    // The texture stage prints the heading of the carried art when it carries any.
    bool texture_lines = textures.count > 0 || textures.patches.used > 0;
    if (status == 0 && run->iwad && run->art)
        status = CarryFlats(&flats, &run->dir, run->input, run->output, run->art, run->iwad,
                            !texture_lines);
    texture_lines = texture_lines || flats.count > 0;
    if (run->iwad && run->art) {
        FreeTextureCarry(&textures);
        FreeFlatCarry(&flats);
    }
    const bool plan = run->umapinfo && (!own_rules.umapinfo[0] || own_rules.readable);
    if (plan && status == 0) {
        PlanUmapinfo(&levels);
        if (PointDemosAtUmapinfoSlots(run->wad2, levels, &demos) != 0) {
            PrintFileError(run->output);
            status = 1;
        }
    }
    if (status == 0) status = WarnLevels(levels, run->dir);
    if (status == 0)
        status =
            WarnDemos(demos, levels, DemoRun{run->shotguns, run->umapinfo, run->iwad}, run->dir);
    static CarryPlan carry;
    if (status == 0 && run->art)
        status = PlanCarry(run->dir, &levels, run->art, run->art_file, run->iwad,
                           run->iwad ? run->iwad_file : nullptr, run->umapinfo, &carry);
    const int extra_entries =
        UmapinfoEntries(levels, own_rules, run->umapinfo) + (run->art ? carry.count : 0);
    notes.umapinfo = plan;  // -u's lump is written, naming each level's sky
    NoteLevelSkies(levels, plan, &notes.skies);
    if (status == 0)
        status = FinishTextures(run->dir, own, run->output, run->iwad, run->iwad_file,
                                extra_entries, FirstSlotPastChocolate(levels), &notes);
    if (status == 0 && run->art)
        status = CarryArt(carry, run->wad2, run->input, run->output, run->art, !texture_lines,
                          run->iwad != nullptr, run->umapinfo);
    if (status == 0 && (run->umapinfo || own_rules.umapinfo[0]))
        status = FinishUmapinfo(run->wad2, levels, own_rules, run->umapinfo, run->input,
                                run->output, run->iwad, run->iwad_file);
    if (status != 0) {
        AbandonOutput(run->wad2);
        return status;
    }
    switch (FinishOutput(run->wad2)) {
        case FinishResult::kDone:
            return 0;
        case FinishResult::kCannotWrite:
            PrintFileError(run->output);
            return 1;
        case FinishResult::kCannotCreate:
            std::printf("\r\nError:  Cannot create %s: %s\r\n", run->output, FailureReason());
            return 1;
    }
    return 1;
}

// Reads the first four bytes of a file that can be read at an offset into
// sig; a shorter file leaves sig as it was. False when its size or its bytes
// cannot be read.
bool ReadSignature(DiskFile* file, unsigned char (&sig)[4]) {
    int64_t size = 0;
    return DiskFileSize(file, &size) &&
           (size < int64_t{sizeof sig} || ReadAt(file, sig, sizeof sig, 0));
}

// 1 when a regular file begins with a ZIP archive's local-file or
// end-of-archive signature (PK 3 4, PK 5 6: an empty archive, PK 7 8: one
// split in parts), 0 when it does not or is no regular file, -1 when its
// first bytes cannot be read (not told).
int IsZipArchive(DiskFile* file) {
    unsigned char sig[4] = {};
    if (!file->regular) return 0;
    if (!ReadSignature(file, sig)) return -1;
    return sig[0] == 'P' && sig[1] == 'K' &&
           ((sig[2] == 3 && sig[3] == 4) || (sig[2] == 5 && sig[3] == 6) ||
            (sig[2] == 7 && sig[3] == 8));
}

// Refuses, before anything is asked or written, an output that is the open
// input or IWAD by another spelling (/dev/fd/N, /proc/self/fd/N), one that
// is no regular file, and a game's IWAD. Returns 0, or 1 after printing why.
int JudgeOutput(const Run& run, const DiskFile* wad1) {
    if (wad1 && IsOpenFile(run.output, wad1)) {
        std::printf("\r\nError:  Output file is same as input file\r\n");
        return 1;
    }
    if (run.iwad && RefuseIwadAsOutput(run.iwad, run.iwad_file, run.output) != 0) return 1;
    if (run.art && IsOpenFile(run.output, run.art_file)) {
        std::printf(
            "\r\nError:  IWAD %s is the output file: -a reads the IWAD and never writes it\r\n",
            run.art);
        return 1;
    }
    DiskFile old;
    unsigned char type[4] = {};
    switch (KindOfPath(run.output)) {
        case PathKind::kNone:
            return 0;
        case PathKind::kOther:
            std::printf("\r\nError:  Output %s is not a regular file\r\n", run.output);
            return 1;
        case PathKind::kRegular:
            break;
    }
    // An output that cannot be opened is no IWAD this check can see; what
    // follows tells whether it may be replaced. One that opens but fails to
    // read might be one: that is told, not taken for no IWAD.
    if (OpenRegularFile(run.output, &old) != OpenResult::kOpened) return 0;
    const bool read = ReadSignature(&old, type);
    if (!read) PrintFileError(run.output);
    CloseDiskFile(&old);
    if (!read) return 1;
    if (std::memcmp(type, "IWAD", 4) != 0) return 0;
    std::printf("\r\nError:  Output %s is a game's IWAD: lumport never replaces one\r\n",
                run.output);
    return 1;
}

// Asks before an existing output is replaced; true when the answer allows it.
bool MayOverwrite(const char* output) {
    if (!PathExists(output)) return true;
    std::printf("\r\nWarning: %s already exists, Overwrite (y/n)?", output);
    std::fflush(stdout);
    int key = ReadKeystroke();
    EchoKey(key);
    std::printf("\r\n\r\n");
    return AllowsOverwrite(key);
}

// Opens the input, judges the output, asks, makes the output's temporary
// file, copies and converts.
int OpenAndConvert(Run* run) {
    // Opened before the output is judged, so a name that reaches the open
    // input is caught; a failure is told where it always was, after the
    // question.
    DiskFile wad1;
    bool opened = OpenDiskFile(run->input, FileMode::kRead, &wad1);
    if (JudgeOutput(*run, opened ? &wad1 : nullptr) != 0 || !MayOverwrite(run->output)) {
        if (opened) CloseDiskFile(&wad1);
        return 1;
    }
    if (!opened) {
        std::printf("\r\nError:  Cannot open %s\r\n", run->input);
        return 1;
    }
    // Reading a byte up front makes an unreadable input fail here, before
    // the output's temporary file is made.
    int first_byte = PeekFirstByte(&wad1);
    // A ZIP starts with the P of a PWAD too; said here, before the output
    // is created, and only for a file whose signature can be read without
    // taking it from the copy (not a pipe).
    const int zip = first_byte == 'P' ? IsZipArchive(&wad1) : 0;
    if (first_byte == -2 || zip < 0) {
        PrintFileError(run->input);
        CloseDiskFile(&wad1);
        return 1;
    }
    if (zip > 0) {
        std::printf("\r\nError:  Input %s is a ZIP archive: unpack the WAD from it first\r\n",
                    run->input);
        CloseDiskFile(&wad1);
        return 1;
    }
    DiskFile wad2;
    if (!CreateOutput(run->output, &wad2)) {
        std::printf("\r\nError:  Cannot create %s: %s\r\n", run->output, FailureReason());
        CloseDiskFile(&wad1);
        return 1;
    }
    run->wad2 = &wad2;
    return CopyAndConvert(&wad1, first_byte, run);
}

}  // namespace

int ScanSwitches(int argc, char** argv, bool* shotguns, const char** iwad, bool* umapinfo,
                 const char** art) {
    for (int i = 1; i < argc;) {
        int taken = 0;
        if (NamesEqual(argv[i], "-s")) {
            *shotguns = true;
            taken = 1;
        } else if (NamesEqual(argv[i], "-u")) {
            *umapinfo = true;
            taken = 1;
        } else if (NamesEqual(argv[i], "-t")) {
            if (i + 1 == argc) return 0;  // no file name: the usage text
            *iwad = argv[i + 1];
            taken = 2;
        } else if (NamesEqual(argv[i], "-a")) {
            if (i + 1 == argc) return 0;  // no file name: the usage text
            *art = argv[i + 1];
            taken = 2;
        } else {
            ++i;
            continue;
        }
        for (int j = i; j + taken < argc; ++j) argv[j] = argv[j + taken];
        argc -= taken;
    }
    return argc;
}

bool AllowsOverwrite(int key) { return key == 'y' || key == 'Y'; }

// The stages of one run, in order; every refusal returns 1 before the next.
int RunLumport(int argc, char** argv) {
    UseBinaryStdout();
    IgnoreClosedStdout();
    bool ConvertShotGun = false;
    const char* iwad = nullptr;
    bool umapinfo = false;
    const char* art = nullptr;
    argc = ScanSwitches(argc, argv, &ConvertShotGun, &iwad, &umapinfo, &art);

    // Asked for alone, the version is one line, and the usage is an answer,
    // not a refusal. Anywhere else these stay file names.
    const bool asks_help =
        argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lumport %s\r\n", LUMPORT_VERSION);
        return 0;
    }
    std::printf("\r\n*** DOOM1 to DOOM2 pwad converter v1.01 - the lumport project ***\r\n\n");
    if (argc != 3 && argc != 4) {
        PrintUsage();
        return asks_help ? 0 : 1;
    }
    const char* input = argv[1];
    const char* output = argv[2];
    if (NamesOneFile(input, output)) {
        std::printf("\r\nError:  Output file is same as input file\r\n");
        return 1;
    }
    char installed_map[kMaxPathBytes];
    const char* mapfile = argc == 4 ? argv[3] : DefaultMapfile(installed_map, sizeof installed_map);
    // The map file is only read, like the input and the IWAD.
    if (NamesOneFile(mapfile, output)) {
        std::printf(
            "\r\nError:  Output %s is the map file: lumport reads it and never writes it\r\n",
            output);
        return 1;
    }
    if (LoadMapfile(mapfile) != 0) return 1;
    // The IWAD is judged before anything is asked or written.
    std::string iwad_found;
    if (iwad) iwad = FindIwad(iwad, &iwad_found);
    DiskFile iwad_file;
    if (iwad && OpenIwad(iwad, input, output, &iwad_file) != 0) return 1;
    std::string art_found;
    if (art) art = FindIwad(art, &art_found);
    DiskFile art_file;
    if (art && OpenArtIwad(art, input, output, &art_file) != 0) {
        if (iwad) CloseDiskFile(&iwad_file);
        return 1;
    }

    Run run{input, output,    ConvertShotGun, iwad, &iwad_file, umapinfo,
            art,   &art_file, nullptr,        0,    {}};
    int status = OpenAndConvert(&run);
    if (iwad) CloseDiskFile(&iwad_file);
    if (art) CloseDiskFile(&art_file);
    return status;
}
