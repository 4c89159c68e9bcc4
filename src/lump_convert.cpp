#include "lump_convert.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "driver.h"
#include "name_map.h"
#include "pwad_layout.h"

namespace {

struct NameField {
    std::size_t offset;  // within the record
    long back;
    long forward;
};

template <typename R>
constexpr NameField FieldOf(std::size_t offset) {
    return {offset, BackTo<R>(offset), ForwardFrom<R>(offset, kNameSize)};
}

constexpr NameField kSideDefFields[] = {FieldOf<SideDef>(offsetof(SideDef, tex1)),
                                        FieldOf<SideDef>(offsetof(SideDef, tex2)),
                                        FieldOf<SideDef>(offsetof(SideDef, tex3))};
constexpr NameField kSectorFields[] = {FieldOf<Sector>(offsetof(Sector, floort)),
                                       FieldOf<Sector>(offsetof(Sector, ceilt))};
static_assert(kSideDefFields[0].back == 26 && kSideDefFields[0].forward == 18);
static_assert(kSideDefFields[2].back == 10 && kSideDefFields[2].forward == 2);
static_assert(kSectorFields[1].back == 14 && kSectorFields[1].forward == 6);

// Renames the name fields of every record through ChgWord, each field looked
// up with its own value as read, then ends the lump's progress line.
template <typename R, std::size_t N>
int ConvertNames(std::FILE* wad, int32_t start, int32_t entries, const NameField (&fields)[N]) {
    unsigned char* record = static_cast<unsigned char*>(GetMemory(sizeof(R)));
    char buf[9] = {};
    int status = std::fseek(wad, start, SEEK_SET) != 0 && entries > 0 ? 1 : 0;
    for (int32_t i = 0; status == 0 && i < entries; ++i) {
        if (std::fread(record, sizeof(R), 1, wad) != 1) {
            status = 1;
            break;
        }
        for (const NameField& field : fields) {
            TakeName(reinterpret_cast<const char*>(record + field.offset), buf);
            status = PatchName(wad, buf, ChgWordIndex, field.back, field.forward,
                               PatchMessage::kProgress);
            if (status != 0) break;
        }
    }
    std::free(record);
    std::printf("\r\n");
    return status;
}

}  // namespace

int ConvertSideDefs(std::FILE* wad, int32_t start, int32_t entries) {
    return ConvertNames<SideDef>(wad, start, entries, kSideDefFields);
}

int ConvertSectors(std::FILE* wad, int32_t start, int32_t entries) {
    return ConvertNames<Sector>(wad, start, entries, kSectorFields);
}

int ConvertThings(std::FILE* wad, int32_t start, int32_t entries) {
    constexpr long kTypeBack = BackTo<Thing>(offsetof(Thing, type));
    constexpr long kTypeForward = ForwardFrom<Thing>(offsetof(Thing, type), 2);
    static_assert(kTypeBack == 4 && kTypeForward == 2);
    static const unsigned char kSuperShotgunLe[2] = {kSuperShotgun & 0xff, kSuperShotgun >> 8};

    unsigned char* ThingI = static_cast<unsigned char*>(GetMemory(sizeof(Thing)));
    long s = 0;
    int status = std::fseek(wad, start, SEEK_SET) != 0 && entries > 0 ? 1 : 0;
    for (int32_t i = 0; status == 0 && i < entries; ++i) {
        if (std::fread(ThingI, sizeof(Thing), 1, wad) != 1) {
            status = 1;
            break;
        }
        if (ReadLe16(ThingI + offsetof(Thing, type)) != kShotgun) continue;
        if (std::fseek(wad, -kTypeBack, SEEK_CUR) != 0 || std::fwrite(kSuperShotgunLe, 1, 2, wad) != 2 ||
            std::fseek(wad, kTypeForward, SEEK_CUR) != 0) {
            status = 1;
            break;
        }
        ++s;
    }
    std::free(ThingI);
    std::printf("converting...   %ld Shotguns\r\n", s);
    return status;
}
