// genwad.cpp - writes the benchmark's synthetic DOOM 1 megawad and its two map files.
//
// Every level has the same lumps and sizes (8 MiB with its music lump and directory
// entries), so a file of N levels is N x 8 MiB and the tool's time per MiB can be
// compared across sizes. All content comes from one seeded generator: the same
// arguments always give the same bytes.
//
// Every texture or flat field that a map file renames holds the one name ASHWALL, so the
// 1-pair map renames exactly the fields the full map does and the two runs differ in
// table size only (plus the full map's directory renames: two per level, a few dozen
// eight-byte writes). The full map lists that pair in its middle and again, mapped to
// another name, as its last pair, so a lookup that does not keep first-match order
// shows up as a wrong output byte.
//
// With --many-names it writes a megawad of another make, where the lookups rather than
// the copy cost the most: every field holds one of 2,000 distinct 7-character names, 40
// of which are mapped; 3 % of fields hold one of those 40 and the rest are drawn from
// all 2,000, so about 5 % of fields are renamed with 40 different messages. The full
// map lists the 40 pairs last in its 499-pair table, after 459 that match nothing, and
// the small map lists just the 40.
//
// With --directory it writes a PWAD that is nearly all directory: 512 Ki entries per
// "level" unit (8 MiB of directory), empty lumps named L0000000 upwards, every 4,096th
// named as a DOOM 1 music lump the full map renames. It times the walk over the
// directory itself, which reads it a block at a time.
//
// With two more file names it also writes the outputs a correct conversion with -s must
// produce, one per map file, for the smoke check.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr long kLevelBytes = 8L << 20;
constexpr int kMaxLevels = 32;
constexpr int kMaxPairs = 499;            // the loader stops when either table holds this many
constexpr int kDirPairs = kMaxPairs - 1;  // so the lump table, loaded first, stays one short
constexpr int kSideDefs = 65535, kSectors = 32767, kThings = 10000;
constexpr unsigned kPerMille = 1000;
constexpr unsigned kMatchPerMille = 30;    // 3 % of texture and flat fields are renamed
constexpr unsigned kShotgunPerMille = 10;  // 1 % of things are Shotguns

const char* const kMatchOld = "ASHWALL";    // in the WAD
const char* const kMatchInMap = "AshWall";  // as the map files write it: lookups fold case
const char* const kMatchNew = "ASHWALL2";   // eight characters: the field gets no NUL
const char* const kDecoyNew = "ASHWALL3";   // the full map's later, never used, duplicate

// DOOM 2 music lump of MAP01..MAP32.
const char* const kDoom2Music[kMaxLevels] = {
    "D_RUNNIN", "D_STALKS", "D_COUNTD", "D_BETWEE", "D_DOOM",   "D_THE_DA", "D_SHAWN",  "D_DDTBLU",
    "D_IN_CIT", "D_DEAD",   "D_STLKS2", "D_THEDA2", "D_DOOM2",  "D_DDTBL2", "D_RUNNI2", "D_DEAD2",
    "D_STLKS3", "D_ROMERO", "D_SHAWN2", "D_MESSAG", "D_COUNT2", "D_DDTBL3", "D_AMPIE",  "D_THEDA3",
    "D_ADRIAN", "D_MESSG2", "D_ROMER2", "D_TENSE",  "D_SHAWN3", "D_OPENIN", "D_EVIL",   "D_ULTIMA"};

// Thing types other than the Shotgun that levels commonly hold.
const int kThingTypes[] = {1,    2,    3,    4,    11,   2002, 2003, 2007, 2008,
                           2011, 2012, 2014, 2015, 2035, 3001, 3002, 3004, 3005};

constexpr int kManyNames = 2000;  // --many-names: distinct field names
constexpr int kManyMapped = 40;   // of which the map files rename this many
constexpr std::size_t kManyNameLength = 7;

struct Rng {
    uint64_t s;
};

uint64_t Next(Rng& r) {  // splitmix64
    uint64_t z = (r.s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

unsigned Below(Rng& r, unsigned n) { return static_cast<unsigned>(((Next(r) >> 32) * n) >> 32); }

void PutLe16(unsigned char* p, int v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void PutLe32(unsigned char* p, long v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void PutName(unsigned char* p, const std::string& name) {
    std::memset(p, 0, 8);
    std::memcpy(p, name.data(), name.size() < 8 ? name.size() : 8);
}

void FillRandom(Rng& r, unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) {
        uint64_t v = Next(r);
        for (std::size_t k = 0; k < 8 && i + k < n; ++k)
            p[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
}

// A fresh upper-case name of 4 to 8 characters that no earlier call returned.
std::string UniqueName(Rng& r, std::set<std::string>& used) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        std::string s(1, kChars[Below(r, 26)]);
        unsigned len = 4 + Below(r, 5);
        while (s.size() < len) s += kChars[Below(r, 36)];
        if (used.insert(s).second) return s;
    }
}

struct Names {
    std::vector<std::string> walls, flats;  // what the level fields hold besides ASHWALL
    std::vector<std::string> word_fill;     // texture pairs that match no field
    std::vector<std::string> dir_fill;      // lump pairs that match no entry
    std::vector<std::string> level, music;  // E1M1.., D_E1M1..
    bool many = false;  // --many-names: pool, the first kManyMapped of it renamed
    std::vector<std::string> pool, renamed;  // renamed[i] is the new name of pool[i]
};

// A fresh upper-case name of exactly length characters.
std::string UniqueNameOf(Rng& r, std::set<std::string>& used, std::size_t length) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        std::string s(1, kChars[Below(r, 26)]);
        while (s.size() < length) s += kChars[Below(r, 36)];
        if (used.insert(s).second) return s;
    }
}

Names MakeNames(Rng& r, bool many) {
    Names n;
    n.many = many;
    std::set<std::string> used = {kMatchOld,  kMatchNew,  kDecoyNew,  "-",       "THINGS",
                                  "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",    "SSECTORS",
                                  "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};
    for (int e = 1; e <= 4; ++e) {
        for (int m = 1; m <= 9 && static_cast<int>(n.level.size()) < kMaxLevels; ++m) {
            char b[16];
            std::snprintf(b, sizeof b, "E%dM%d", e, m);
            n.level.push_back(b);
            std::snprintf(b, sizeof b, "D_E%dM%d", e, m);
            n.music.push_back(b);
        }
    }
    for (const std::string& s : n.level) used.insert(s);
    for (const std::string& s : n.music) used.insert(s);
    if (many) {
        for (int i = 0; i < kManyNames; ++i)
            n.pool.push_back(UniqueNameOf(r, used, kManyNameLength));
        for (int i = 0; i < kManyMapped; ++i) n.renamed.push_back(UniqueNameOf(r, used, 8));
        for (int i = 0; i < kMaxPairs - kManyMapped; ++i)
            n.word_fill.push_back(UniqueName(r, used));
        for (int i = 0; i < kDirPairs - 2 * kMaxLevels; ++i)
            n.dir_fill.push_back(UniqueName(r, used));
        return n;
    }
    for (int i = 0; i < 300; ++i) n.walls.push_back(UniqueName(r, used));
    for (int i = 0; i < 60; ++i) n.flats.push_back(UniqueName(r, used));
    for (int i = 0; i < kMaxPairs - 2; ++i) n.word_fill.push_back(UniqueName(r, used));
    for (int i = 0; i < kDirPairs - 2 * kMaxLevels; ++i) n.dir_fill.push_back(UniqueName(r, used));
    return n;
}

// A mapped name as the map files write it: every other one in lower case, as lookups
// fold case.
std::string InMap(const Names& n, std::size_t i) {
    std::string s = n.pool[i];
    if (i % 2 == 1)
        for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// The rest of the --many-names maps: f, the full map, is open at its texture section.
int WriteManyMaps(const Names& n, std::FILE* f, const char* small_path) {
    for (std::size_t i = 0; i < n.word_fill.size(); ++i)
        std::fprintf(f, "%-8s %s\r\n", n.word_fill[i].c_str(),
                     n.word_fill[n.word_fill.size() - 1 - i].c_str());
    for (std::size_t i = 0; i < kManyMapped; ++i)
        std::fprintf(f, "%-8s %s\r\n", InMap(n, i).c_str(), n.renamed[i].c_str());
    int bad = std::fclose(f) != 0;
    f = std::fopen(small_path, "wb");
    if (!f) {
        std::printf("genwad: cannot create %s\n", small_path);
        return 1;
    }
    std::fprintf(f, "[textur1 ]\r\n");
    for (std::size_t i = 0; i < kManyMapped; ++i)
        std::fprintf(f, "%-8s %s\r\n", InMap(n, i).c_str(), n.renamed[i].c_str());
    bad |= std::fclose(f) != 0;
    if (bad) std::printf("genwad: cannot write the map files\n");
    return bad;
}

int WriteMaps(const Names& n, const char* full_path, const char* one_path) {
    std::FILE* f = std::fopen(full_path, "wb");
    if (!f) {
        std::printf("genwad: cannot create %s\n", full_path);
        return 1;
    }
    std::fprintf(f, "[level1 ]\r\n");
    for (int i = 0; i < kMaxLevels; ++i) {
        std::fprintf(f, "%-8s MAP%02d\r\n", n.level[static_cast<std::size_t>(i)].c_str(), i + 1);
        std::fprintf(f, "%-8s %s\r\n", n.music[static_cast<std::size_t>(i)].c_str(),
                     kDoom2Music[i]);
    }
    for (std::size_t i = 0; i < n.dir_fill.size(); ++i)
        std::fprintf(f, "%-8s %s\r\n", n.dir_fill[i].c_str(),
                     n.dir_fill[n.dir_fill.size() - 1 - i].c_str());
    std::fprintf(f, "[textur1 ]\r\n");
    if (n.many) return WriteManyMaps(n, f, one_path);
    for (std::size_t i = 0; i < n.word_fill.size(); ++i) {
        if (i == n.word_fill.size() / 2) std::fprintf(f, "%-8s %s\r\n", kMatchInMap, kMatchNew);
        std::fprintf(f, "%-8s %s\r\n", n.word_fill[i].c_str(),
                     n.word_fill[n.word_fill.size() - 1 - i].c_str());
    }
    std::fprintf(f, "%-8s %s\r\n", kMatchOld, kDecoyNew);
    int bad = std::fclose(f) != 0;

    f = std::fopen(one_path, "wb");
    if (!f) {
        std::printf("genwad: cannot create %s\n", one_path);
        return 1;
    }
    std::fprintf(f, "[textur1 ]\r\n%-8s %s\r\n", kMatchInMap, kMatchNew);
    bad |= std::fclose(f) != 0;
    if (bad) std::printf("genwad: cannot write the map files\n");
    return bad;
}

struct Lump {
    std::string name;
    long size;
};

// The lumps of one level after its marker, and its music lump; BLOCKMAP takes up the rest
// of the level's 8 MiB. The first level also leaves room for the 12-byte header.
std::vector<Lump> LevelLumps(const Names& n, int level) {
    std::vector<Lump> l = {{"THINGS", kThings * 10L},
                           {"LINEDEFS", kSideDefs * 14L},
                           {"SIDEDEFS", kSideDefs * 30L},
                           {"VERTEXES", kSideDefs * 4L},
                           {"SEGS", 100000 * 12L},
                           {"SSECTORS", 40000 * 4L},
                           {"NODES", 39999 * 28L},
                           {"SECTORS", kSectors * 26L},
                           {"REJECT", 1050000L},
                           {"BLOCKMAP", 0},
                           {n.music[static_cast<std::size_t>(level)], 40000L}};
    long used = 16L * static_cast<long>(l.size() + 1) + (level == 0 ? 12 : 0);
    for (const Lump& x : l) used += x.size;
    l[9].size = kLevelBytes - used;
    return l;
}

// Offsets of fields a correct conversion rewrites, with the bytes it writes there.
struct Patch {
    long offset;
    unsigned char bytes[8];
    int size;
};

struct Stats {
    long renamed = 0, shotguns = 0;
};

void AddNamePatch(std::vector<Patch>& p, long offset, const char* name) {
    Patch x{offset, {}, 8};
    PutName(x.bytes, name);
    p.push_back(x);
}

const std::string& PickName(Rng& r, const std::vector<std::string>& pool) {
    return pool[Below(r, static_cast<unsigned>(pool.size()))];
}

// Puts a texture or flat name at p: ASHWALL at the match rate, else "-" at blank_per_mille,
// else a name from pool.
// The --many-names field: one of the mapped names at the match rate, else any of the pool.
void PutManyField(Rng& r, const Names& n, unsigned char* p, long offset,
                  std::vector<Patch>& patches, Stats& st) {
    std::size_t i =
        Below(r, kPerMille) < kMatchPerMille ? Below(r, kManyMapped) : Below(r, kManyNames);
    PutName(p, n.pool[i]);
    if (i >= kManyMapped) return;
    AddNamePatch(patches, offset, n.renamed[i].c_str());
    ++st.renamed;
}

void PutField(Rng& r, const Names& n, unsigned char* p, long offset,
              const std::vector<std::string>& pool, unsigned blank_per_mille,
              std::vector<Patch>& patches, Stats& st) {
    if (n.many) return PutManyField(r, n, p, offset, patches, st);
    unsigned roll = Below(r, kPerMille);
    if (roll < kMatchPerMille) {
        PutName(p, kMatchOld);
        AddNamePatch(patches, offset, kMatchNew);
        ++st.renamed;
    } else if (Below(r, kPerMille) < blank_per_mille) {
        PutName(p, "-");
    } else {
        PutName(p, PickName(r, pool));
    }
}

void MakeSideDefs(Rng& r, const Names& n, std::vector<unsigned char>& d,
                  std::vector<Patch>& patches, Stats& st) {
    for (long i = 0; i < kSideDefs; ++i) {
        unsigned char* p = d.data() + i * 30;
        PutLe16(p, static_cast<int>(Below(r, 256)) - 128);
        PutLe16(p + 2, static_cast<int>(Below(r, 256)) - 128);
        PutField(r, n, p + 4, i * 30 + 4, n.walls, 750, patches, st);    // upper: mostly "-"
        PutField(r, n, p + 12, i * 30 + 12, n.walls, 750, patches, st);  // lower: mostly "-"
        PutField(r, n, p + 20, i * 30 + 20, n.walls, 250, patches, st);  // middle
        PutLe16(p + 28, static_cast<int>(Below(r, kSectors)));
    }
}

void MakeSectors(Rng& r, const Names& n, std::vector<unsigned char>& d, std::vector<Patch>& patches,
                 Stats& st) {
    for (long i = 0; i < kSectors; ++i) {
        unsigned char* p = d.data() + i * 26;
        int floor = static_cast<int>(Below(r, 64)) * 8 - 256;
        PutLe16(p, floor);
        PutLe16(p + 2, floor + 64 + static_cast<int>(Below(r, 32)) * 8);
        PutField(r, n, p + 4, i * 26 + 4, n.flats, 0, patches, st);
        PutField(r, n, p + 12, i * 26 + 12, n.flats, 0, patches, st);
        PutLe16(p + 20, 96 + static_cast<int>(Below(r, 10)) * 16);
        PutLe16(p + 22, Below(r, 10) == 0 ? static_cast<int>(Below(r, 17)) : 0);
        PutLe16(p + 24, Below(r, 10) == 0 ? static_cast<int>(Below(r, 999)) : 0);
    }
}

void MakeThings(Rng& r, std::vector<unsigned char>& d, std::vector<Patch>& patches, Stats& st) {
    constexpr unsigned kTypes = sizeof kThingTypes / sizeof kThingTypes[0];
    for (long i = 0; i < kThings; ++i) {
        unsigned char* p = d.data() + i * 10;
        PutLe16(p, static_cast<int>(Below(r, 8192)) - 4096);
        PutLe16(p + 2, static_cast<int>(Below(r, 8192)) - 4096);
        PutLe16(p + 4, static_cast<int>(Below(r, 8)) * 45);
        if (Below(r, kPerMille) < kShotgunPerMille) {
            PutLe16(p + 6, 2001);
            Patch x{i * 10 + 6, {82, 0}, 2};
            patches.push_back(x);
            ++st.shotguns;
        } else {
            PutLe16(p + 6, kThingTypes[Below(r, kTypes)]);
        }
        PutLe16(p + 8, 1 + static_cast<int>(Below(r, 7)));
    }
}

void MakeLump(Rng& r, const Names& n, const std::string& name, std::vector<unsigned char>& d,
              std::vector<Patch>& patches, Stats& st) {
    if (name == "SIDEDEFS") {
        MakeSideDefs(r, n, d, patches, st);
    } else if (name == "SECTORS") {
        MakeSectors(r, n, d, patches, st);
    } else if (name == "THINGS") {
        MakeThings(r, d, patches, st);
    } else {
        FillRandom(r, d.data(), d.size());
        if (name.rfind("D_", 0) == 0 && d.size() >= 4) std::memcpy(d.data(), "MUS\x1a", 4);
    }
}

struct Outputs {
    std::FILE* wad = nullptr;
    std::FILE* expect_full = nullptr;  // null when no expected outputs were asked for
    std::FILE* expect_one = nullptr;
    bool failed = false;
};

void Put(Outputs& o, std::FILE* f, const unsigned char* p, std::size_t n) {
    if (f && n > 0 && std::fwrite(p, 1, n, f) != n) o.failed = true;
}

std::FILE* Create(const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) std::printf("genwad: cannot create %s\n", path);
    return f;
}

int Close(std::FILE* f) { return f && std::fclose(f) != 0; }

void WriteWad(const Names& n, int levels, Rng& r, Outputs& o, Stats& st) {
    struct Entry {
        long start, size;
        std::string name, renamed;
    };
    std::vector<Entry> dir;
    long pos = 12;
    for (int lv = 0; lv < levels; ++lv) {
        const std::size_t l = static_cast<std::size_t>(lv);
        char map[16];
        std::snprintf(map, sizeof map, "MAP%02d", lv + 1);
        dir.push_back({pos, 0, n.level[l], map});
        for (const Lump& x : LevelLumps(n, lv)) {
            bool music = x.name == n.music[l];
            dir.push_back({pos, x.size, x.name, music ? kDoom2Music[lv] : x.name});
            pos += x.size;
        }
    }
    unsigned char hdr[12];
    std::memcpy(hdr, "PWAD", 4);
    PutLe32(hdr + 4, static_cast<long>(dir.size()));
    PutLe32(hdr + 8, pos);
    Put(o, o.wad, hdr, 12);
    Put(o, o.expect_full, hdr, 12);
    Put(o, o.expect_one, hdr, 12);

    std::vector<unsigned char> data, fixed;
    std::vector<Patch> patches;
    for (const Entry& e : dir) {
        data.assign(static_cast<std::size_t>(e.size), 0);
        patches.clear();
        MakeLump(r, n, e.name, data, patches, st);
        Put(o, o.wad, data.data(), data.size());
        if (!o.expect_full) continue;
        fixed = data;
        for (const Patch& p : patches)
            std::memcpy(fixed.data() + p.offset, p.bytes, static_cast<std::size_t>(p.size));
        Put(o, o.expect_full, fixed.data(), fixed.size());
        Put(o, o.expect_one, fixed.data(), fixed.size());
    }
    for (const Entry& e : dir) {
        unsigned char raw[16];
        PutLe32(raw, e.start);
        PutLe32(raw + 4, e.size);
        PutName(raw + 8, e.name);
        Put(o, o.wad, raw, 16);
        Put(o, o.expect_one, raw, 16);
        PutName(raw + 8, e.renamed);
        Put(o, o.expect_full, raw, 16);
    }
}

constexpr long kDirEntriesPerLevel = kLevelBytes / 16;
constexpr long kDirRenameEvery = 4096;

void WriteDirectoryWad(const Names& n, int levels, Outputs& o, Stats& st) {
    const long entries = levels * kDirEntriesPerLevel;
    unsigned char hdr[12];
    std::memcpy(hdr, "PWAD", 4);
    PutLe32(hdr + 4, entries);
    PutLe32(hdr + 8, 12);
    Put(o, o.wad, hdr, 12);
    Put(o, o.expect_full, hdr, 12);
    Put(o, o.expect_one, hdr, 12);
    for (long i = 0; i < entries; ++i) {
        unsigned char raw[16];
        PutLe32(raw, 12);
        PutLe32(raw + 4, 0);
        char name[16];
        std::snprintf(name, sizeof name, "L%07lX", i);
        std::string old_name = name, new_name = name;
        if (i % kDirRenameEvery == kDirRenameEvery - 1) {
            std::size_t music = static_cast<std::size_t>(i / kDirRenameEvery) % kMaxLevels;
            old_name = n.music[music];
            new_name = kDoom2Music[music];
            ++st.renamed;
        }
        PutName(raw + 8, old_name);
        Put(o, o.wad, raw, 16);
        Put(o, o.expect_one, raw, 16);
        PutName(raw + 8, new_name);
        Put(o, o.expect_full, raw, 16);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool many = argc > 1 && std::strcmp(argv[1], "--many-names") == 0;
    bool directory = argc > 1 && std::strcmp(argv[1], "--directory") == 0;
    if (many || directory) {
        --argc;
        ++argv;
    }
    if (argc != 6 && argc != 8) {
        std::printf(
            "usage: genwad [--many-names | --directory] <out.wad> <levels 1-32> <seed> <full.map> <one.map> "
            "[<expected-full.wad> <expected-one.wad>]\n");
        return 1;
    }
    int levels = std::atoi(argv[2]);
    if (levels < 1 || levels > kMaxLevels) {
        std::printf("genwad: levels must be 1 to %d\n", kMaxLevels);
        return 1;
    }
    Rng r{std::strtoull(argv[3], nullptr, 10)};
    Names n = MakeNames(r, many);
    if (WriteMaps(n, argv[4], argv[5]) != 0) return 1;

    Outputs o;
    static char buf[3][1 << 20];
    o.wad = Create(argv[1]);
    if (argc == 8) {
        o.expect_full = Create(argv[6]);
        o.expect_one = Create(argv[7]);
        if (!o.expect_full || !o.expect_one) o.failed = true;
    }
    if (!o.wad || o.failed) {
        Close(o.wad);
        Close(o.expect_full);
        Close(o.expect_one);
        return 1;
    }
    std::setvbuf(o.wad, buf[0], _IOFBF, sizeof buf[0]);
    if (o.expect_full) std::setvbuf(o.expect_full, buf[1], _IOFBF, sizeof buf[1]);
    if (o.expect_one) std::setvbuf(o.expect_one, buf[2], _IOFBF, sizeof buf[2]);
    Stats st;
    if (directory)
        WriteDirectoryWad(n, levels, o, st);
    else
        WriteWad(n, levels, r, o, st);
    int bad = Close(o.wad) | Close(o.expect_full) | Close(o.expect_one);
    if (bad || o.failed) {
        std::printf("genwad: write failed\n");
        return 1;
    }
    std::printf("genwad: %s: %d levels, %ld bytes, %ld renamed fields, %ld shotguns\n", argv[1],
                levels, static_cast<long>(levels) * kLevelBytes, st.renamed, st.shotguns);
    return 0;
}
