#include "driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "driver_platform.h"
#include "lump_convert.h"
#include "name_map.h"
#include "pwad_layout.h"

namespace {

const char kDefaultMapfile[] = "LUMPORT.MAP";
constexpr std::size_t kCopyBlock = 64 * 1024;

// Echoes the answer key as typed when it is printable; a control key would
// disturb the console, so it shows nothing.
void EchoKey(int key) {
    if (key >= 0x20 && key < 0x7f) std::printf("%c", key);
}

void PrintUsage() {
    std::printf("Usage:  LUMPORT <doom1.wad> <doom2.wad> {file.map} {-s}\r\n\n");
    std::printf("        doom1.wad ...input DOOM1 pwad file to be converted\r\n");
    std::printf("        doom2.wad ...output pwad file for use with DOOM2\r\n");
    std::printf("         file.map ...optional custom texture mapfile (default LUMPORT.MAP)\r\n");
    std::printf("               -s ...option to convert Shotguns to Super Shotguns\r\n\n");
}

// How a copy ended.
enum class CopyResult { kDone, kNotPwad, kReadFailed, kWriteFailed };

// Copies the whole input into the output after checking its first byte, and
// reports the number of bytes copied.
CopyResult CopyWad(std::FILE* wad1, std::FILE* wad2, int64_t* size) {
    int first = std::getc(wad1);
    if (first != 'P') return std::ferror(wad1) ? CopyResult::kReadFailed : CopyResult::kNotPwad;
    if (std::putc('P', wad2) == EOF || std::fflush(wad2) != 0) return CopyResult::kWriteFailed;
    *size = 1;
    switch (CopyFileRest(wad1, wad2, size)) {
        case 0: return CopyResult::kDone;
        case 1: return CopyResult::kReadFailed;
        case 2: return CopyResult::kWriteFailed;
        default: break;  // a pipe or a device: through stdio
    }
    unsigned char* block = static_cast<unsigned char*>(GetMemory(kCopyBlock));
    CopyResult result = CopyResult::kDone;
    for (;;) {
        std::size_t n = std::fread(block, 1, kCopyBlock, wad1);
        if (n > 0 && std::fwrite(block, 1, n, wad2) != n) {
            result = CopyResult::kWriteFailed;
            break;
        }
        *size += static_cast<int64_t>(n);
        if (n < kCopyBlock) {
            if (std::ferror(wad1)) result = CopyResult::kReadFailed;
            break;
        }
    }
    std::free(block);
    if (result == CopyResult::kDone && std::fflush(wad2) != 0) result = CopyResult::kWriteFailed;
    return result;
}

// True when count records of record_size bytes from start lie wholly inside
// a file of size bytes; nothing to visit always fits.
bool FitsInFile(int64_t start, int64_t count, int64_t record_size, int64_t size) {
    if (count <= 0) return true;
    return start >= 0 && start + count * record_size <= size;
}

struct Lump {
    int32_t start;
    int32_t length;
    char name[9];  // after the lump-name patch
};

// Which converter a lump's name calls for: the one place the walk and the
// checks before it decide that.
enum class LumpKind { kOther, kSideDefs, kSectors, kThings };

LumpKind KindOf(const char* name, bool shotguns) {
    if (NamesEqual(name, "SIDEDEFS")) return LumpKind::kSideDefs;
    if (NamesEqual(name, "SECTORS")) return LumpKind::kSectors;
    if (shotguns && NamesEqual(name, "THINGS")) return LumpKind::kThings;
    return LumpKind::kOther;
}

// The record size of a lump the walk converts; 0 for one it leaves alone.
int RecordSize(LumpKind kind) {
    switch (kind) {
        case LumpKind::kSideDefs: return static_cast<int>(sizeof(SideDef));
        case LumpKind::kSectors: return static_cast<int>(sizeof(Sector));
        case LumpKind::kThings: return static_cast<int>(sizeof(Thing));
        case LumpKind::kOther: break;
    }
    return 0;
}

int RecordSizeFor(const char* name, bool shotguns) { return RecordSize(KindOf(name, shotguns)); }

// Hands a lump to its converter with its whole-record count; 0 when done.
int ConvertLump(std::FILE* wad2, const Lump& lump, bool shotguns) {
    LumpKind kind = KindOf(lump.name, shotguns);
    if (kind == LumpKind::kOther) return 0;
    int32_t count = lump.length / RecordSize(kind);
    switch (kind) {
        case LumpKind::kSideDefs: return ConvertSideDefs(wad2, lump.start, count);
        case LumpKind::kSectors: return ConvertSectors(wad2, lump.start, count);
        case LumpKind::kThings: return ConvertThings(wad2, lump.start, count);
        case LumpKind::kOther: break;
    }
    return 0;
}

Lump DecodeEntry(const unsigned char* entry) {
    Lump lump{};
    lump.start = ReadLe32(entry + offsetof(directory, start));
    lump.length = ReadLe32(entry + offsetof(directory, length));
    TakeName(reinterpret_cast<const char*>(entry + offsetof(directory, name)), lump.name);
    return lump;
}

bool LumpFits(const Lump& lump, bool shotguns, int64_t size) {
    int record_size = RecordSizeFor(lump.name, shotguns);
    return record_size == 0 || FitsInFile(lump.start, lump.length / record_size, record_size, size);
}

void PrintDamagedLump(const char* input, const char* name, long entry,
                      const char* how = "lies outside the file") {
    std::printf("\r\nError:  Input %s is damaged: lump %s (entry %ld) %s\r\n", input, name, entry,
                how);
}

constexpr int64_t kHeaderSize = sizeof(wad_header);

// Why a lump the walk would edit cannot be edited safely, or nullptr. Its
// records must lie inside the file and clear of the header and of the
// directory [dir_start, dir_end): an edit there would change the offsets and
// lengths the walk and every later reader go by.
const char* LumpDamage(const Lump& lump, bool shotguns, int64_t size, int64_t dir_start,
                       int64_t dir_end) {
    int record_size = RecordSizeFor(lump.name, shotguns);
    if (record_size == 0 || lump.length / record_size <= 0) return nullptr;
    if (!LumpFits(lump, shotguns, size)) return "lies outside the file";
    int64_t end = lump.start + int64_t{lump.length / record_size} * record_size;
    if (lump.start < kHeaderSize) return "overlaps the header";
    if (lump.start < dir_end && end > dir_start) return "overlaps the directory";
    return nullptr;
}

// Everything the walk will visit must lie inside the file before a single
// byte is edited, so a damaged PWAD leaves the output an exact copy.
// Returns 0 when the walk may start, 1 after printing why not.
int CheckPwad(std::FILE* wad2, const char* input, const char* output, int64_t size, bool shotguns,
              unsigned char* wad2_hdr, unsigned char* dir_entry) {
    bool has_header = size >= static_cast<int64_t>(sizeof(wad_header)) &&
                      ReadAt(wad2, wad2_hdr, sizeof(wad_header), 0);
    int32_t num_entries = has_header ? ReadLe32(wad2_hdr + offsetof(wad_header, num_entries)) : 0;
    int32_t dir_start = has_header ? ReadLe32(wad2_hdr + offsetof(wad_header, dir_start)) : 0;
    if (!has_header || !FitsInFile(dir_start, num_entries, sizeof(directory), size)) {
        std::printf("\r\nError:  Input %s is damaged: its directory lies outside the file\r\n", input);
        return 1;
    }
    // Renaming the first entries would rewrite the header's own fields.
    if (num_entries > 0 && dir_start < kHeaderSize) {
        std::printf("\r\nError:  Input %s is damaged: its directory overlaps the header\r\n", input);
        return 1;
    }
    const int64_t dir_end = int64_t{dir_start} + int64_t{num_entries} * int64_t{sizeof(directory)};
    for (int32_t i = 0; i < num_entries; ++i) {
        int64_t dir_pos = int64_t{dir_start} + int64_t{i} * static_cast<int64_t>(sizeof(directory));
        if (!ReadAt(wad2, dir_entry, sizeof(directory), dir_pos)) {
            std::printf("\r\nError:  Cannot write %s\r\n", output);
            return 1;
        }
        Lump lump = DecodeEntry(dir_entry);
        if (const MappingStruct* pair = FindField(ChgDirIndex, lump.name)) TakeName(pair->wad2, lump.name);
        if (const char* how = LumpDamage(lump, shotguns, size, dir_start, dir_end)) {
            PrintDamagedLump(input, lump.name, static_cast<long>(i), how);
            return 1;
        }
    }
    return 0;
}

// Renames each directory entry through ChgDir and hands the lumps named
// SIDEDEFS, SECTORS and (with -s) THINGS, by their new names, to their
// converters. Returns 0, or 1 after printing what went wrong.
int WalkDirectory(std::FILE* wad2, const char* input, const char* output, int64_t size,
                  bool shotguns, unsigned char* wad2_hdr, unsigned char* dir_entry) {
    int32_t num_entries = ReadLe32(wad2_hdr + offsetof(wad_header, num_entries));
    // 64 bits: the end of a directory near the 2 GiB mark does not fit in 32.
    int64_t dir_pos = ReadLe32(wad2_hdr + offsetof(wad_header, dir_start));
    for (int32_t i = 0; i < num_entries; ++i) {
        if (!ReadAt(wad2, dir_entry, sizeof(directory), dir_pos)) {
            std::printf("\r\nError:  Cannot write %s\r\n", output);
            return 1;
        }
        Lump lump = DecodeEntry(dir_entry);
        char* name = reinterpret_cast<char*>(dir_entry + offsetof(directory, name));
        if (const MappingStruct* pair = PatchName(name, ChgDirIndex)) {
            if (!WriteAt(wad2, name, kNameSize, dir_pos + int64_t{offsetof(directory, name)})) {
                std::printf("\r\nError:  Cannot write %s\r\n", output);
                return 1;
            }
            char message[kRenameMessageSize];
            std::fwrite(message, 1, FormatRename(message, *pair, PatchMessage::kOwnLine), stdout);
            TakeName(name, lump.name);
        }
        dir_pos += static_cast<int64_t>(sizeof(directory));
        // CheckPwad keeps edited lumps off the directory, so no converter can
        // have moved a later entry; judging again just before the visit keeps
        // the walk safe on its own.
        if (!LumpFits(lump, shotguns, size)) {
            PrintDamagedLump(input, lump.name, static_cast<long>(i));
            return 1;
        }
        if (ConvertLump(wad2, lump, shotguns) != 0) {
            std::printf("\r\nError:  Cannot write %s\r\n", output);
            return 1;
        }
    }
    return 0;
}

// Copies the input into the output and converts the copy; closes both files.
int CopyAndConvert(std::FILE* wad1, std::FILE* wad2, const char* input, const char* output,
                   bool shotguns, unsigned char* wad2_hdr, unsigned char* dir_entry) {
    std::printf("copying:  %s to %s\r\n", input, output);
    int64_t size = 0;
    CopyResult copied = CopyWad(wad1, wad2, &size);
    std::fclose(wad1);
    if (copied != CopyResult::kDone) {
        std::fclose(wad2);
        if (copied == CopyResult::kNotPwad)
            std::printf("\r\nError:  Input %s is not a pwad file\r\n", input);
        else if (copied == CopyResult::kReadFailed)
            std::printf("\r\nError:  Cannot read %s\r\n", input);
        else
            std::printf("\r\nError:  Cannot write %s\r\n", output);
        return 1;
    }
    std::printf("converting...\r\n");

    int status = CheckPwad(wad2, input, output, size, shotguns, wad2_hdr, dir_entry);
    if (status == 0) status = WalkDirectory(wad2, input, output, size, shotguns, wad2_hdr, dir_entry);
    if (std::fclose(wad2) != 0 && status == 0) {
        std::printf("\r\nError:  Cannot write %s\r\n", output);
        status = 1;
    }
    return status;
}

}  // namespace

void* GetMemory(std::size_t size) {
    void* memory = std::malloc(size);
    if (!memory) {
        std::printf("\r\nout of memory (cannot allocate %u bytes)\r\n", static_cast<unsigned>(size));
        std::exit(1);
    }
    return memory;
}

int ScanSwitches(int argc, char** argv, bool* shotguns) {
    for (int i = 1; i < argc;) {
        if (!NamesEqual(argv[i], "-s")) {
            ++i;
            continue;
        }
        *shotguns = true;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
    }
    return argc;
}

bool AllowsOverwrite(int key) { return key == 'y' || key == 'Y'; }

namespace {

// The stages of one run, in order; every refusal returns 1 before the next.
int RunStages(int argc, char** argv, unsigned char* wad2_hdr, unsigned char* dir_entry) {
    bool ConvertShotGun = false;
    argc = ScanSwitches(argc, argv, &ConvertShotGun);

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

    // Reading a byte up front makes an unreadable input (a directory, say)
    // fail here, before the output is created or truncated.
    std::FILE* wad1 = std::fopen(input, "rb");
    int peek = wad1 ? std::getc(wad1) : EOF;
    if (wad1 && peek == EOF && std::ferror(wad1)) {
        std::fclose(wad1);
        wad1 = nullptr;
    }
    if (wad1 && peek != EOF) std::ungetc(peek, wad1);
    if (!wad1) {
        std::printf("\r\nError:  Cannot open %s\r\n", input);
        return 1;
    }
    std::FILE* wad2 = std::fopen(output, "w+b");
    if (!wad2) {
        std::printf("\r\nError:  Cannot create %s\r\n", output);
        std::fclose(wad1);
        return 1;
    }
    return CopyAndConvert(wad1, wad2, input, output, ConvertShotGun, wad2_hdr, dir_entry);
}

}  // namespace

int RunLumport(int argc, char** argv) {
    unsigned char* wad2_hdr = static_cast<unsigned char*>(GetMemory(sizeof(wad_header)));
    unsigned char* dir_entry = static_cast<unsigned char*>(GetMemory(sizeof(directory)));
    int status = RunStages(argc, argv, wad2_hdr, dir_entry);
    std::free(wad2_hdr);
    std::free(dir_entry);
    return status;
}
