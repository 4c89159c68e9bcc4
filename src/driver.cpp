#include "driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "demo_header.h"
#include "driver_platform.h"
#include "level_check.h"
#include "lump_convert.h"
#include "name_index.h"
#include "name_map.h"
#include "pwad_layout.h"
#include "texture_merge.h"

namespace {

const char kDefaultMapfile[] = "LUMPORT.MAP";

// Echoes the answer key as typed when it is printable; a control key would
// disturb the console, so it shows nothing.
void EchoKey(int key) {
    if (key >= 0x20 && key < 0x7f) std::printf("%c", key);
}

void PrintUsage() {
    std::printf("Usage:  LUMPORT <doom1.wad> <doom2.wad> {file.map} {-s} {-t iwad}\r\n\n");
    std::printf("        doom1.wad ...input DOOM1 pwad file to be converted\r\n");
    std::printf("        doom2.wad ...output pwad file for use with DOOM2\r\n");
    std::printf("         file.map ...optional custom texture mapfile (default LUMPORT.MAP)\r\n");
    std::printf("               -s ...option to convert Shotguns to Super Shotguns\r\n");
    std::printf(
        "          -t iwad ...option to merge the textures with those of a DOOM2 iwad\r\n\n");
}

// The lumps the walk edits: which name, which record, which converter, and
// whether only -s asks for it. The one place that decides.
struct LumpKind {
    const char* name;
    int32_t record_size;
    int (*convert)(DiskFile* wad, int32_t start, int32_t entries);
    bool needs_shotguns;
};

constexpr LumpKind kLumpKinds[] = {
    {"SIDEDEFS", sizeof(SideDef), ConvertSideDefs, false},
    {"SECTORS", sizeof(Sector), ConvertSectors, false},
    {"THINGS", sizeof(Thing), ConvertThings, true},
};

// The kind of lump a name calls for, by the name after the lump-name patch;
// nullptr for a lump the walk leaves alone.
const LumpKind* KindOf(const char* name, bool shotguns) {
    for (const LumpKind& kind : kLumpKinds)
        if ((shotguns || !kind.needs_shotguns) && NamesEqual(name, kind.name)) return &kind;
    return nullptr;
}

struct Lump {
    int32_t start;
    int32_t length;
    char name[kNameSize + 1];
};

// What the whole run knows once the copy is made.
struct Run {
    const char* input;
    const char* output;
    bool shotguns;
    const char* iwad;  // -t, or nullptr
    DiskFile* wad2;
    int64_t size;  // of the copy
    int32_t num_entries;
    int32_t dir_start;
};

constexpr int64_t kHeaderSize = sizeof(wad_header);
constexpr int64_t kEntrySize = sizeof(directory);

void PrintCannotWrite(const Run& run) {
    std::printf("\r\nError:  Cannot write %s\r\n", run.output);
}

// Reads each directory entry in order into dir_entry, decodes it into a Lump
// (its name as the file holds it) and calls visit(i, dir_pos, dir_entry,
// lump). Returns the first non-zero visit returns, else 0; 1 after printing
// a failed read.
template <typename Visit>
int ForEachEntry(const Run& run, Visit visit) {
    for (int32_t i = 0; i < run.num_entries; ++i) {
        int64_t dir_pos = int64_t{run.dir_start} + int64_t{i} * kEntrySize;
        directory dir_entry;
        if (!ReadAt(run.wad2, &dir_entry, sizeof dir_entry, dir_pos)) {
            PrintCannotWrite(run);
            return 1;
        }
        Lump lump;
        lump.start = ReadLe32(dir_entry.start);
        lump.length = ReadLe32(dir_entry.length);
        TakeName(dir_entry.name, lump.name);
        if (int status = visit(i, dir_pos, dir_entry, lump)) return status;
    }
    return 0;
}

// Why the lump the walk will edit cannot be edited safely, or nullptr. Its
// records must lie inside the file and clear of the header and of the
// directory: an edit there would change the offsets and lengths the walk and
// every later reader go by.
const char* LumpDamage(const Run& run, const Lump& lump) {
    const LumpKind* kind = KindOf(lump.name, run.shotguns);
    // A demo is judged whole, as the engine reads it: one-byte records.
    int64_t record = kind ? kind->record_size : 1;
    int64_t count = kind ? lump.length / record : DemoNumber(lump.name) ? lump.length : 0;
    if (count <= 0) return nullptr;
    int64_t end = int64_t{lump.start} + count * record;
    if (lump.start < 0 || end > run.size) return "lies outside the file";
    if (lump.start < kHeaderSize) return "overlaps the header";
    int64_t dir_end = int64_t{run.dir_start} + int64_t{run.num_entries} * kEntrySize;
    if (lump.start < dir_end && end > run.dir_start) return "overlaps the directory";
    return nullptr;
}

// Everything the walk will visit must lie inside the file before a single
// byte is edited, so a damaged PWAD leaves the output an exact copy. Reads
// the header into run. Returns 0 when the walk may start, 1 after printing
// why not.
int CheckPwad(Run* run) {
    wad_header wad2_hdr;
    bool has_header = run->size >= kHeaderSize && ReadAt(run->wad2, &wad2_hdr, sizeof wad2_hdr, 0);
    run->num_entries = has_header ? ReadLe32(wad2_hdr.num_entries) : 0;
    run->dir_start = has_header ? ReadLe32(wad2_hdr.dir_start) : 0;
    int64_t dir_end = int64_t{run->dir_start} + int64_t{run->num_entries} * kEntrySize;
    if (!has_header || (run->num_entries > 0 && (run->dir_start < 0 || dir_end > run->size))) {
        std::printf("\r\nError:  Input %s is damaged: its directory lies outside the file\r\n",
                    run->input);
        return 1;
    }
    // Renaming the first entries would rewrite the header's own fields.
    if (run->num_entries > 0 && run->dir_start < kHeaderSize) {
        std::printf("\r\nError:  Input %s is damaged: its directory overlaps the header\r\n",
                    run->input);
        return 1;
    }
    return ForEachEntry(*run, [&](int32_t i, int64_t, const directory&, Lump lump) {
        // Judged by the name the walk will give the entry.
        if (const MappingStruct* pair = FindField(ChgDirIndex, lump.name))
            TakeName(pair->wad2, lump.name);
        const char* how = LumpDamage(*run, lump);
        if (!how) return 0;
        std::printf("\r\nError:  Input %s is damaged: lump %s (entry %ld) %s\r\n", run->input,
                    lump.name, static_cast<long>(i), how);
        return 1;
    });
}

// Renames each directory entry through ChgDir and hands the lumps named
// SIDEDEFS, SECTORS and (with -s) THINGS, by their new names, to their
// converters, and DEMO1-DEMO4 to ConvertDemo; notes each DOOM 1 level's old
// and new name in levels, and each demo in demos. Returns 0, or 1 after
// printing what went wrong.
int WalkDirectory(const Run& run, LevelNotes* levels, DemoNotes* demos) {
    return ForEachEntry(run, [&](int32_t i, int64_t dir_pos, directory dir_entry, Lump lump) {
        char old_name[kNameSize + 1];
        std::memcpy(old_name, lump.name, sizeof old_name);
        if (const MappingStruct* pair = PatchName(dir_entry.name, ChgDirIndex)) {
            if (!WriteAt(run.wad2, dir_entry.name, kNameSize,
                         dir_pos + int64_t{offsetof(directory, name)})) {
                PrintCannotWrite(run);
                return 1;
            }
            char message[kRenameMessageSize];
            std::fwrite(message, 1, FormatRename(message, *pair, PatchMessage::kOwnLine), stdout);
            TakeName(dir_entry.name, lump.name);
        }
        NoteLevel(levels, i, old_name, lump.name);
        if (int demo = DemoNumber(lump.name);
            demo &&
            ConvertDemo(run.wad2, i, demo, lump.name, lump.start, lump.length, demos) != 0) {
            PrintCannotWrite(run);
            return 1;
        }
        const LumpKind* kind = KindOf(lump.name, run.shotguns);
        if (kind && kind->convert(run.wad2, lump.start, lump.length / kind->record_size) != 0) {
            PrintCannotWrite(run);
            return 1;
        }
        return 0;
    });
}

// Copies the input into the output and converts the copy; closes both files.
int CopyAndConvert(DiskFile* wad1, int first_byte, Run* run) {
    std::printf("copying:  %s to %s\r\n", run->input, run->output);
    CopyResult copied = CopyResult::kDone;
    if (first_byte == 'P') copied = CopyWholeFile(wad1, run->wad2, &run->size);
    CloseDiskFile(wad1);
    if (first_byte != 'P' || copied != CopyResult::kDone) {
        CloseDiskFile(run->wad2);
        if (first_byte != 'P')
            std::printf("\r\nError:  Input %s is not a pwad file\r\n", run->input);
        else if (copied == CopyResult::kReadFailed)
            std::printf("\r\nError:  Cannot read %s\r\n", run->input);
        else
            PrintCannotWrite(*run);
        return 1;
    }
    std::printf("converting...\r\n");

    LevelNotes levels;
    ClearLevelNotes(&levels);
    DemoNotes demos;
    ClearDemoNotes(&demos);
    int status = CheckPwad(run);
    if (status == 0) status = WalkDirectory(*run, &levels, &demos);
    if (status == 0) {
        WarnLevels(levels, run->wad2, run->size, run->dir_start, run->num_entries);
        WarnDemos(demos, levels, run->shotguns, run->wad2, run->size, run->dir_start,
                  run->num_entries);
    }
    if (status == 0)
        status = FinishTextures(run->wad2, run->size, run->input, run->output, run->iwad);
    if (!CloseDiskFile(run->wad2) && status == 0) {
        PrintCannotWrite(*run);
        status = 1;
    }
    return status;
}

}  // namespace

int ScanSwitches(int argc, char** argv, bool* shotguns, const char** iwad) {
    for (int i = 1; i < argc;) {
        int taken = 0;
        if (NamesEqual(argv[i], "-s")) {
            *shotguns = true;
            taken = 1;
        } else if (NamesEqual(argv[i], "-t")) {
            if (i + 1 == argc) return 0;  // no file name: the usage text
            *iwad = argv[i + 1];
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
    bool ConvertShotGun = false;
    const char* iwad = nullptr;
    argc = ScanSwitches(argc, argv, &ConvertShotGun, &iwad);

    std::printf("\r\n*** DOOM1 to DOOM2 pwad converter v1.01 - the lumport project ***\r\n\n");
    if (argc != 3 && argc != 4) {
        PrintUsage();
        return 1;
    }
    const char* input = argv[1];
    const char* output = argv[2];
    if (NamesEqual(input, output) ||
        (PathExists(input) && PathExists(output) && SameFile(input, output))) {
        std::printf("\r\nError:  Output file is same as input file\r\n");
        return 1;
    }
    if (LoadMapfile(argc == 4 ? argv[3] : kDefaultMapfile) != 0) return 1;

    if (PathExists(output)) {
        std::printf("\r\nWarning: %s already exists, Overwrite (y/n)?", output);
        std::fflush(stdout);
        int key = ReadKeystroke();
        EchoKey(key);
        std::printf("\r\n\r\n");
        if (!AllowsOverwrite(key)) return 1;
    }

    // Reading a byte up front makes an unreadable input fail here, before
    // the output is created or truncated.
    DiskFile wad1;
    bool opened = OpenDiskFile(input, FileMode::kRead, &wad1);
    int first_byte = opened ? PeekFirstByte(&wad1) : -2;
    if (opened && first_byte == -2) {
        CloseDiskFile(&wad1);
        opened = false;
    }
    if (!opened) {
        std::printf("\r\nError:  Cannot open %s\r\n", input);
        return 1;
    }
    DiskFile wad2;
    if (!OpenDiskFile(output, FileMode::kCreate, &wad2)) {
        std::printf("\r\nError:  Cannot create %s\r\n", output);
        CloseDiskFile(&wad1);
        return 1;
    }
    Run run{input, output, ConvertShotGun, iwad, &wad2, 0, 0, 0};
    return CopyAndConvert(&wad1, first_byte, &run);
}
