#include "level_demo.h"

#include <cstdio>
#include <cstring>

#include "level_warnings.h"
#include "name_index.h"
#include "name_fold.h"
#include "platform.h"
#include "pwad_layout.h"
#include "wad_directory.h"

namespace {

constexpr unsigned char kVersion19 = 109;
constexpr int32_t kOldHeaderSize = 7;  // before v1.4: no version byte, no options

// The demos a DOOM 2 v1.9 engine refuses ("Demo is from a different game
// version"), and the Chocolate Doom -gameversion that plays each, if any.
struct OldVersion {
    unsigned char first, last;  // the first byte
    const char* release;
    const char* option;
};

constexpr OldVersion kOldVersions[] = {
    {0, 4, "v1.2 or older", "1.2"},  // the first byte is the skill
    {104, 104, "v1.4", nullptr},    {105, 105, "v1.5", nullptr}, {106, 106, "v1.666", "1.666"},
    {107, 107, "v1.7", "1.7"},      {108, 108, "v1.8", "1.8"},
};

const OldVersion* OldVersionOf(unsigned char version) {
    for (const OldVersion& old : kOldVersions)
        if (version >= old.first && version <= old.last) return &old;
    return nullptr;
}

// Decides what a header read into bytes (the first min(length, 13) bytes of
// the lump) is, and for a v1.9 demo, its level and slot.
void Judge(const unsigned char* bytes, int32_t length, DemoNotes::Demo* demo) {
    demo->version = length > 0 ? bytes[0] : 0;
    const OldVersion* old = length > 0 ? OldVersionOf(bytes[0]) : nullptr;
    int32_t needs = old && old->first == 0 ? kOldHeaderSize : int32_t{sizeof(DemoHeader)};
    if (length <= 0 || ((old || bytes[0] == kVersion19) && length < needs)) {
        demo->kind = DemoKind::kTooShort;
    } else if (old) {
        demo->kind = DemoKind::kOldVersion;
    } else if (bytes[0] != kVersion19) {
        demo->kind = DemoKind::kUnknown;
    } else {
        // Byte values up to 255 still make a name of at most 8 characters.
        demo->map = bytes[offsetof(DemoHeader, map)];
        std::snprintf(demo->level, sizeof demo->level, "E%uM%u",
                      unsigned{bytes[offsetof(DemoHeader, episode)]}, unsigned{demo->map});
        const MappingStruct* pair = FindField(ChgDirIndex, demo->level);
        demo->kind = pair && MapSlot(pair->wad2) ? DemoKind::kSlot : DemoKind::kNoSlot;
        if (demo->kind == DemoKind::kSlot) std::memcpy(demo->slot, pair->wad2, sizeof demo->slot);
    }
}

int WarnDemo(const DemoNotes::Demo& demo, int number, const LevelNotes& levels, bool shotguns,
             const WadDirectory& dir) {
    const OldVersion* old = OldVersionOf(demo.version);
    switch (demo.kind) {
        case DemoKind::kTooShort:
            std::printf(
                "\r\nWarning: demo %s is too short for its header (%ld bytes): left as it is\r\n",
                demo.name, static_cast<long>(demo.length));
            break;
        case DemoKind::kOldVersion:
            if (old->option)
                std::printf(
                    "\r\nWarning: demo %s is a DOOM %s demo (first byte %u), which a DOOM 2 v1.9 engine refuses (Demo is from a different game version): left as it is; Chocolate Doom plays it with -gameversion %s\r\n",
                    demo.name, old->release, unsigned{demo.version}, old->option);
            else
                std::printf(
                    "\r\nWarning: demo %s is a DOOM %s demo (first byte %u), which a DOOM 2 v1.9 engine refuses (Demo is from a different game version): left as it is; no -gameversion of Chocolate Doom plays it\r\n",
                    demo.name, old->release, unsigned{demo.version});
            break;
        case DemoKind::kUnknown:
            std::printf(
                "\r\nWarning: demo %s has version byte %u, which lumport does not know: left as it is\r\n",
                demo.name, unsigned{demo.version});
            break;
        case DemoKind::kNoSlot:
            // The engine takes a map below 1 as 1.
            std::printf(
                "\r\nWarning: demo %s plays %s, which got no MAPnn slot: in DOOM 2 it plays MAP%02u instead; give %s a slot with a map-file pair\r\n",
                demo.name, demo.level, demo.map < 1 ? 1u : unsigned{demo.map}, demo.level);
            break;
        case DemoKind::kSlot: {
            const LevelNotes::Level* level = FindNotedLevel(levels, demo.level);
            bool super_shotguns = false;
            if (level && shotguns &&
                LevelHoldsThing(*level, kSuperShotgun, dir, &super_shotguns) != 0)
                return 1;
            if (!level)
                std::printf(
                    "\r\nWarning: demo %s plays %s --> %s, which this PWAD does not hold: in DOOM 2 it plays the IWAD's %s, out of sync\r\n",
                    demo.name, demo.level, demo.slot, demo.slot);
            else if (super_shotguns)
                std::printf(
                    "\r\nWarning: demo %s plays %s --> %s, whose Shotguns -s made Super Shotguns: in DOOM 2 it goes out of sync once the player picks one up\r\n",
                    demo.name, demo.level, demo.slot);
            break;
        }
    }
    if (number == 4)
        std::printf(
            "\r\nWarning: demo %s is never played by DOOM 2's title loop, which plays DEMO1 to DEMO3 only\r\n",
            demo.name);
    return 0;
}

}  // namespace

int DemoNumber(uint64_t key) {
    constexpr uint64_t kKeys[] = {KeyOf("DEMO1"), KeyOf("DEMO2"), KeyOf("DEMO3"), KeyOf("DEMO4")};
    for (int n = 0; n < 4; ++n)
        if (key == kKeys[n]) return n + 1;
    return 0;
}

void ClearDemoNotes(DemoNotes* notes) {
    for (DemoNotes::Demo& demo : notes->demos) demo.entry = -1;
}

int ConvertDemo(DiskFile* wad, int32_t entry, int number, const char* name, int32_t start,
                int32_t length, DemoNotes* notes) {
    DemoNotes::Demo& demo = notes->demos[number - 1];
    demo = DemoNotes::Demo{};  // names NUL-filled: a lookup reads all 8 bytes
    demo.entry = entry;
    std::strncpy(demo.name, name, kNameSize);
    demo.name[kNameSize] = '\0';
    demo.length = length;
    unsigned char header[sizeof(DemoHeader)];
    std::size_t got = length < int32_t{sizeof header}
                          ? static_cast<std::size_t>(length > 0 ? length : 0)
                          : sizeof header;
    if (got > 0 && !ReadAt(wad, header, got, start)) return 1;
    Judge(header, length, &demo);
    if (demo.kind != DemoKind::kSlot) return 0;
    // DOOM 2 ignores the episode; 1 is what its own demos hold.
    const unsigned char want[2] = {1, static_cast<unsigned char>(MapSlot(demo.slot))};
    if (std::memcmp(header + offsetof(DemoHeader, episode), want, sizeof want) != 0 &&
        !WriteAt(wad, want, sizeof want, int64_t{start} + int64_t{offsetof(DemoHeader, episode)}))
        return 1;
    std::printf("converting...   %s: %s --> %s\r\n", demo.name, demo.level, demo.slot);
    return 0;
}

int WarnDemos(const DemoNotes& demos, const LevelNotes& levels, bool shotguns,
              const WadDirectory& dir) {
    return ForEachInEntryOrder(demos.demos, [&](const DemoNotes::Demo& demo) {
        return WarnDemo(demo, static_cast<int>(&demo - demos.demos) + 1, levels, shotguns, dir);
    });
}
