#include "level_dehacked.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "name_table.h"

// DOOM 1's own strings (d_englsh.h), which a Text block names by their old text.
const char* const kDoom1LevelNames[36] = {
    "E1M1: Hangar",
    "E1M2: Nuclear Plant",
    "E1M3: Toxin Refinery",
    "E1M4: Command Control",
    "E1M5: Phobos Lab",
    "E1M6: Central Processing",
    "E1M7: Computer Station",
    "E1M8: Phobos Anomaly",
    "E1M9: Military Base",
    "E2M1: Deimos Anomaly",
    "E2M2: Containment Area",
    "E2M3: Refinery",
    "E2M4: Deimos Lab",
    "E2M5: Command Center",
    "E2M6: Halls of the Damned",
    "E2M7: Spawning Vats",
    "E2M8: Tower of Babel",
    "E2M9: Fortress of Mystery",
    "E3M1: Hell Keep",
    "E3M2: Slough of Despair",
    "E3M3: Pandemonium",
    "E3M4: House of Pain",
    "E3M5: Unholy Cathedral",
    "E3M6: Mt. Erebus",
    "E3M7: Limbo",
    "E3M8: Dis",
    "E3M9: Warrens",
    "E4M1: Hell Beneath",
    "E4M2: Perfect Hatred",
    "E4M3: Sever The Wicked",
    "E4M4: Unruly Evil",
    "E4M5: They Will Repent",
    "E4M6: Against Thee Wickedly",
    "E4M7: And Hell Followed",
    "E4M8: Unto The Cruel",
    "E4M9: Fear",
};

// TakeText compares these whole, byte for byte, so line breaks, double spaces and a missing final
// LF are all part of the match. Entry e belongs to episode e + 1.
const char* const kDoom1EpisodeTexts[4] = {
    "Once you beat the big badasses and\n"
    "clean out the moon base you're supposed\n"
    "to win, aren't you? Aren't you? Where's\n"
    "your fat reward and ticket home? What\n"
    "the hell is this? It's not supposed to\n"
    "end this way!\n"
    "\n"
    "It stinks like rotten meat, but looks\n"
    "like the lost Deimos base.  Looks like\n"
    "you're stuck on The Shores of Hell.\n"
    "The only way out is through.\n"
    "\n"
    "To continue the DOOM experience, play\n"
    "The Shores of Hell and its amazing\n"
    "sequel, Inferno!\n",
    "You've done it! The hideous cyber-\n"
    "demon lord that ruled the lost Deimos\n"
    "moon base has been slain and you\n"
    "are triumphant! But ... where are\n"
    "you? You clamber to the edge of the\n"
    "moon and look down to see the awful\n"
    "truth.\n"
    "\n"
    "Deimos floats above Hell itself!\n"
    "You've never heard of anyone escaping\n"
    "from Hell, but you'll make the bastards\n"
    "sorry they ever heard of you! Quickly,\n"
    "you rappel down to  the surface of\n"
    "Hell.\n"
    "\n"
    "Now, it's on to the final chapter of\n"
    "DOOM! -- Inferno.",
    "The loathsome spiderdemon that\n"
    "masterminded the invasion of the moon\n"
    "bases and caused so much death has had\n"
    "its ass kicked for all time.\n"
    "\n"
    "A hidden doorway opens and you enter.\n"
    "You've proven too tough for Hell to\n"
    "contain, and now Hell at last plays\n"
    "fair -- for you emerge from the door\n"
    "to see the green fields of Earth!\n"
    "Home at last.\n"
    "\n"
    "You wonder what's been happening on\n"
    "Earth while you were battling evil\n"
    "unleashed. It's good that no Hell-\n"
    "spawn could have come through that\n"
    "door with you ...",
    "the spider mastermind must have sent forth\n"
    "its legions of hellspawn before your\n"
    "final confrontation with that terrible\n"
    "beast from hell.  but you stepped forward\n"
    "and brought forth eternal damnation and\n"
    "suffering upon the horde as a true hero\n"
    "would in the face of something so evil.\n"
    "\n"
    "besides, someone was gonna pay for what\n"
    "happened to daisy, your pet rabbit.\n"
    "\n"
    "but now, you see spread before you more\n"
    "potential pain and gibbitude as a nation\n"
    "of demons run amok among our cities.\n"
    "\n"
    "next stop, hell on earth!",
};

namespace {

constexpr int kLevels = 36;
constexpr int kSongs = 27;  // e1m1 ... e3m9: every DOOM 1 level plays one of them

// The flats F_StartFinale types each episode's text on.
constexpr const char* kBackdrops[4] = {"FLOOR4_8", "SFLR6_1", "MFLR8_4", "MFLR8_3"};

// DOOM 1's name of a level's song (S_music), "e1m1" ... "e3m9", by index.
void SongName(int index, char out[5]) {
    out[0] = 'e';
    out[1] = static_cast<char>('1' + index / 9);
    out[2] = 'm';
    out[3] = static_cast<char>('1' + index % 9);
    out[4] = '\0';
}

// ASCII letters only, whatever the locale; other bytes pass through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// A line of the lump, without its LF.
struct Line {
    // Points into the Reader's text and has no terminating NUL, so all work on a line must go by
    // size.
    const char* at;
    std::size_t size;
};

// True when line starts with word (any letter case) and then a blank or its end.
bool StartsWithWord(Line line, const char* word) {
    std::size_t n = std::strlen(word);
    if (line.size < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (Lower(line.at[i]) != Lower(word[i])) return false;
    // The blank keeps longer words out: "Text 12 15" matches "text", "Texture 1" does not.
    return line.size == n || IsSpace(line.at[n]);
}

Line Trim(Line line) {
    while (line.size && IsSpace(line.at[0])) ++line.at, --line.size;
    while (line.size && IsSpace(line.at[line.size - 1])) --line.size;
    return line;
}

// Reads up to count decimal numbers after the first word of line, each below
// 10^7; returns how many were read, or -1 when anything else follows.
int Numbers(Line line, long* out, int count) {
    // Skips the first word unread; the caller has already checked it with StartsWithWord.
    std::size_t i = 0;
    while (i < line.size && !IsSpace(line.at[i])) ++i;
    int n = 0;
    for (;;) {
        while (i < line.size && IsSpace(line.at[i])) ++i;
        if (i == line.size) return n;
        // Also refuses a number beyond the count asked for, and a sign. Numbers already stored in
        // out stay there on -1, so callers look at the result first.
        if (n == count || line.at[i] < '0' || line.at[i] > '9') return -1;
        long v = 0;
        while (i < line.size && line.at[i] >= '0' && line.at[i] <= '9') {
            // Checked before the next digit goes in: 999999 may still grow to 9999999, while
            // 1000000 followed by another digit is refused. This keeps v, and the sum of two such
            // values, well inside a long.
            if (v >= 1000000) return -1;
            v = v * 10 + (line.at[i++] - '0');
        }
        // A number must end at a blank or the line's end, so "12x" is refused, not read as 12.
        if (i < line.size && !IsSpace(line.at[i])) return -1;
        out[n++] = v;
    }
}

// Copies size bytes into a field of max bytes; false when they do not fit.
bool Keep(const char* text, std::size_t size, char* field, std::size_t max) {
    // The field needs max + 1 bytes, for the NUL. Nothing is written when the text is too long, so
    // a value kept from an earlier entry survives; one that fits replaces it, and the last of
    // several wins.
    if (size > max) return false;
    std::memcpy(field, text, size);
    field[size] = '\0';
    return true;
}

// A Text block: the strings it replaces that -u uses. False when the new
// text is too long to keep.
bool TakeText(const char* old_text, std::size_t old_size, const char* new_text,
              std::size_t new_size, DehackedLevels* out) {
    for (int i = 0; i < kLevels; ++i)
        if (std::strlen(kDoom1LevelNames[i]) == old_size &&
            std::memcmp(kDoom1LevelNames[i], old_text, old_size) == 0)
            return Keep(new_text, new_size, out->level_name[i], kDehackedNameMax);
    for (int e = 0; e < 4; ++e)
        if (std::strlen(kDoom1EpisodeTexts[e]) == old_size &&
            std::memcmp(kDoom1EpisodeTexts[e], old_text, old_size) == 0)
            return Keep(new_text, new_size, out->episode_text[e], kDehackedTextMax);
    for (int e = 0; e < 4; ++e)
        if (std::strlen(kBackdrops[e]) == old_size &&
            std::memcmp(kBackdrops[e], old_text, old_size) == 0)
            return Keep(new_text, new_size, out->backdrop[e], 8);
    for (int i = 0; i < kSongs; ++i) {
        char song[5];
        SongName(i, song);
        if (old_size == 4 && std::memcmp(song, old_text, 4) == 0)
            return Keep(new_text, new_size, out->music[i], kDehackedMusicMax);
    }
    return true;
}

// The song index of a name e1m1 ... e3m9 (any letter case), or -1.
int SongIndex(const char* at, std::size_t size) {
    if (size != 4) return -1;
    for (int i = 0; i < kSongs; ++i) {
        char song[5];
        SongName(i, song);
        bool same = true;
        for (int k = 0; k < 4; ++k) same = same && Lower(at[k]) == song[k];
        if (same) return i;
    }
    return -1;
}

// A BEX string NAME = value, its escapes (\n) turned into their bytes. False
// when the name is one -u uses and the value does not fit.
bool TakeString(Line name, const char* value, std::size_t size, DehackedLevels* out) {
    char buf[kDehackedTextMax + 1];
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < size && Lower(value[i + 1]) == 'n') {
            c = '\n';
            ++i;
        }
        if (n == kDehackedTextMax) return false;
        buf[n++] = c;
    }
    char key[16];
    if (name.size >= sizeof key) return true;
    for (std::size_t i = 0; i < name.size; ++i) key[i] = Lower(name.at[i]);
    key[name.size] = '\0';
    for (int i = 0; i < kLevels; ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "hustr_e%dm%d", i / 9 + 1, i % 9 + 1);
        if (std::strcmp(key, want) == 0) return Keep(buf, n, out->level_name[i], kDehackedNameMax);
    }
    for (int e = 0; e < 4; ++e) {
        char want[32];
        std::snprintf(want, sizeof want, "e%dtext", e + 1);
        if (std::strcmp(key, want) == 0)
            return Keep(buf, n, out->episode_text[e], kDehackedTextMax);
        std::snprintf(want, sizeof want, "bgflate%d", e + 1);
        if (std::strcmp(key, want) == 0) return Keep(buf, n, out->backdrop[e], 8);
    }
    return true;
}

enum class Section { kNone, kStrings, kPars, kMusic, kOther };

// True for the first line of a DeHackEd block (Thing 1, Frame 2, Cheat 0
// ...), which ends a BEX section; Text blocks are read apart.
bool IsBlockHeader(Line line) {
    static const char* const kBlocks[] = {"thing",  "frame", "pointer", "sound", "ammo",   "weapon",
                                          "sprite", "cheat", "misc",    "patch", "include"};
    if (std::memchr(line.at, '=', line.size)) return false;
    for (const char* block : kBlocks)
        if (StartsWithWord(line, block)) return true;
    return false;
}

// A [MUSIC] line: NAME = NEWNAME, DOOM 1's song names without "D_".
void MusicLine(DehackedLevels* out, Line line) {
    const char* eq = static_cast<const char*>(std::memchr(line.at, '=', line.size));
    if (!eq) {
        ++out->damaged;
        return;
    }
    Line name = Trim({line.at, static_cast<std::size_t>(eq - line.at)});
    Line value = Trim({eq + 1, line.size - static_cast<std::size_t>(eq + 1 - line.at)});
    const int song = SongIndex(name.at, name.size);
    if (song >= 0 && !Keep(value.at, value.size, out->music[song], kDehackedMusicMax))
        ++out->damaged;
}

struct Reader {
    const char* text;  // the lump, CRs taken out
    std::size_t size;
    std::size_t at;
    DehackedLevels* out;
};

// The next line from r->at, and r->at past its LF.
Line NextLine(Reader* r) {
    Line line{r->text + r->at, 0};
    while (r->at + line.size < r->size && line.at[line.size] != '\n') ++line.size;
    // Steps over the LF only if there is one, so a last line without it leaves at exactly at size
    // and never past it.
    r->at += line.size + (r->at + line.size < r->size);
    return line;
}

// A [STRINGS] line, and the lines a trailing backslash joins to it.
void StringLine(Reader* r, Line line) {
    // The first '=' divides name from value, so the value may hold more of them.
    const char* eq = static_cast<const char*>(std::memchr(line.at, '=', line.size));
    if (!eq) {
        ++r->out->damaged;
        return;
    }
    Line name = Trim({line.at, static_cast<std::size_t>(eq - line.at)});
    char value[kDehackedTextMax + 1];
    std::size_t n = 0;
    bool fits = true;
    Line part = Trim({eq + 1, line.size - static_cast<std::size_t>(eq + 1 - line.at)});
    for (;;) {
        bool more = part.size && part.at[part.size - 1] == '\\';
        // The line was trimmed before the backslash goes, so blanks in front of the backslash stay
        // while the next line's indentation is dropped: "Hell \" and "   Keep" join to "Hell
        // Keep".
        if (more) --part.size;
        if (n + part.size > kDehackedTextMax) fits = false;
        // Once a part does not fit, nothing more is copied, but the loop still consumes the joined
        // lines; otherwise ReadLines would take them for entries of their own.
        if (fits) {
            std::memcpy(value + n, part.at, part.size);
            n += part.size;
        }
        if (!more || r->at >= r->size) break;
        part = Trim(NextLine(r));
    }
    if (!fits || !TakeString(name, value, n, r->out)) ++r->out->damaged;
}

void ParPart(DehackedLevels* out, Line line) {
    // A par line may end in a comment: "par 1 1 30  # 00:30".
    if (const char* hash = static_cast<const char*>(std::memchr(line.at, '#', line.size)))
        line = Trim({line.at, static_cast<std::size_t>(hash - line.at)});
    long v[3];
    int n = StartsWithWord(line, "par") ? Numbers(line, v, 3) : -1;
    // par episode map seconds: DOOM 1's form; par map seconds is DOOM 2's.
    if (n == 3 && v[0] >= 1 && v[0] <= 4 && v[1] >= 1 && v[1] <= 9)
        out->par[(v[0] - 1) * 9 + (v[1] - 1)] = static_cast<int>(v[2]);
    else if (n != 2)
        ++out->damaged;
}

void ReadLines(Reader* r) {
    Section section = Section::kNone;
    while (r->at < r->size) {
        Line raw = NextLine(r);
        if (raw.size > kDehackedLineMax) {
            ++r->out->damaged;
            continue;
        }
        Line line = Trim(raw);
        if (line.size == 0 || line.at[0] == '#') continue;
        if (line.at[0] == '[') {
            section = StartsWithWord(line, "[strings]") ? Section::kStrings
                      : StartsWithWord(line, "[pars]")  ? Section::kPars
                      : StartsWithWord(line, "[music]") ? Section::kMusic
                                                        : Section::kOther;
            continue;
        }
        if (StartsWithWord(line, "text")) {
            long len[2];
            if (Numbers(line, len, 2) != 2 || std::size_t(len[0] + len[1]) > r->size - r->at) {
                ++r->out->damaged;
                section = Section::kOther;
                continue;
            }
            // The two texts follow the line at once, LFs counted as bytes.
            const char* old_text = r->text + r->at;
            const std::size_t old_size = static_cast<std::size_t>(len[0]);
            const std::size_t new_size = static_cast<std::size_t>(len[1]);
            if (!TakeText(old_text, old_size, old_text + old_size, new_size, r->out))
                ++r->out->damaged;
            r->at += old_size + new_size;
            section = Section::kOther;
            continue;
        }
        if (IsBlockHeader(line))
            section = Section::kOther;
        else if (section == Section::kStrings)
            StringLine(r, line);
        else if (section == Section::kPars)
            ParPart(r->out, line);
        else if (section == Section::kMusic)
            MusicLine(r->out, line);
        else if (std::memchr(line.at, '=', line.size) == nullptr)
            section = Section::kOther;  // a block's header line: Thing 1, Frame 2 ...
    }
}

}  // namespace

void ClearDehackedLevels(DehackedLevels* out) {
    std::memset(out, 0, sizeof *out);
    // Zero is a par time a lump can set, so -1 stands for none given.
    for (int& par : out->par) par = -1;
}

// False means the lump was too large or memory ran out, and out is then cleared. Damaged entries
// still give true; the caller finds them in out->damaged.
bool ReadDehackedLevels(const unsigned char* text, std::size_t size, DehackedLevels* out) {
    ClearDehackedLevels(out);
    if (size > kDehackedMax) return false;
    char* copy = static_cast<char*>(CheckedAlloc(size + 1));
    if (!copy) return false;
    std::size_t n = 0;
    // Text block lengths count a line break as one byte, so CRs must go before any length is
    // applied.
    for (std::size_t i = 0; i < size; ++i)
        if (text[i] != '\r') copy[n++] = static_cast<char>(text[i]);
    Reader r{copy, n, 0, out};
    ReadLines(&r);
    // Nothing in out points into the copy, since Keep copies the bytes, so it can be freed here.
    std::free(copy);
    return true;
}
