/*
 * Reads UMAPINFO text into a document of entries, keys and values, and writes one or two such
 * documents back as a single text. The parser works one token ahead and stores pointers into the
 * source text, so that text must stay in memory until the writing is done. The writer leaves out
 * dropped keys and the input's dropped entries, and puts a value's renamed text in place of its
 * own. In a merge the input's keys come first and win; lumport's only fill in what they leave
 * unset. The output buffer must have the size UmapinfoTextBound gives for the same two documents.
 */
#include "level_umapinfo_text.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "name_table.h"

namespace {

// Folds A-Z only, so the result doesn't depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes sizes because tokens point into the source text and have no terminator.
bool Same(const char* a, std::size_t a_size, const char* b, std::size_t b_size) {
    if (a_size != b_size) return false;
    for (std::size_t i = 0; i < a_size; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool Same(const char* at, std::size_t size, const char* word) {
    return Same(at, size, word, std::strlen(word));
}

// kBad is an unclosed string or a stray slash; Parse accepts it nowhere, so it ends in an error
// line.
enum class Tok { kEnd, kWord, kString, kPunct, kBad };

struct Lexer {
    const char* text;
    std::size_t size;
    std::size_t at;
    int line;
    // The token read last.
    Tok kind;
    // Stale after kEnd and kBad, so check kind before reading it.
    const char* tok;
    uint32_t tok_size;
};

bool IsPunct(char c) { return c == '{' || c == '}' || c == '=' || c == ',' || c == ';'; }
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Skips blanks and comments, then reads one token. Each newline passed, even inside a string or
// comment, adds to line, which Parse reports on an error.
void Next(Lexer* l) {
    for (;;) {
        while (l->at < l->size && IsBlank(l->text[l->at])) l->line += l->text[l->at++] == '\n';
        // Stops at the newline itself, so the blank loop above counts it on the next round.
        if (l->at + 1 < l->size && l->text[l->at] == '/' && l->text[l->at + 1] == '/') {
            while (l->at < l->size && l->text[l->at] != '\n') ++l->at;
            continue;
        }
        if (l->at + 1 < l->size && l->text[l->at] == '/' && l->text[l->at + 1] == '*') {
            l->at += 2;
            while (l->at < l->size &&
                   !(l->text[l->at] == '*' && l->at + 1 < l->size && l->text[l->at + 1] == '/'))
                l->line += l->text[l->at++] == '\n';
            // Steps over the closing mark, or stops at the end of the text when the comment is
            // never closed.
            l->at = l->at + 2 < l->size ? l->at + 2 : l->size;
            continue;
        }
        break;
    }
    if (l->at >= l->size) {
        l->kind = Tok::kEnd;
        return;
    }
    const char c = l->text[l->at];
    if (c == '"') {
        std::size_t from = ++l->at;
        while (l->at < l->size && l->text[l->at] != '"') {
            // A backslash takes the next byte with it, so an escaped quote doesn't end the string.
            // The token keeps the backslash, and PutValue writes it back unchanged.
            if (l->text[l->at] == '\\' && l->at + 1 < l->size) ++l->at;
            l->line += l->text[l->at++] == '\n';
        }
        if (l->at >= l->size) {
            l->kind = Tok::kBad;
            return;
        }
        l->kind = Tok::kString;
        l->tok = l->text + from;
        l->tok_size = static_cast<uint32_t>(l->at++ - from);
        return;
    }
    l->tok = l->text + l->at;
    if (IsPunct(c)) {
        l->kind = Tok::kPunct;
        l->tok_size = 1;
        ++l->at;
        return;
    }
    // A slash ends a word so that a comment can follow it directly: MAP01//x gives the word MAP01.
    std::size_t from = l->at;
    while (l->at < l->size && !IsBlank(l->text[l->at]) && !IsPunct(l->text[l->at]) &&
           l->text[l->at] != '"' && l->text[l->at] != '/')
        ++l->at;
    // Only a slash that opens no comment gets here, as the other stopping bytes were handled
    // above.
    if (l->at == from) {
        l->kind = Tok::kBad;
        return;
    }
    l->kind = Tok::kWord;
    l->tok_size = static_cast<uint32_t>(l->at - from);
}

bool IsPunctTok(const Lexer& l, char c) { return l.kind == Tok::kPunct && l.tok[0] == c; }

// A map name is written back bare, so a quoted one must read back as a word.
bool ReadsAsWord(const char* s, uint32_t size) {
    if (size == 0) return false;
    for (uint32_t i = 0; i < size; ++i)
        if (IsBlank(s[i]) || IsPunct(s[i]) || s[i] == '"' || s[i] == '/') return false;
    return true;
}

UmapinfoValue ValueOf(const Lexer& l) {
    UmapinfoValue v{l.tok, l.tok_size, l.kind == Tok::kString, {}};
    return v;
}

// Parses into doc, whose arrays have room for every token; returns 0 or the line.
int Parse(Lexer* l, UmapinfoDoc* doc) {
    // Every step below leaves the first unused token in l. Lines count from 1, so a returned 0
    // can't be mistaken for an error.
    for (Next(l); l->kind != Tok::kEnd;) {
        if (l->kind != Tok::kWord || !Same(l->tok, l->tok_size, "map")) return l->line;
        Next(l);
        if (l->kind != Tok::kWord && !(l->kind == Tok::kString && ReadsAsWord(l->tok, l->tok_size)))
            return l->line;
        // The reference stays valid while keys and values are added, because the arrays never
        // grow.
        UmapinfoEntry& e = doc->entries[doc->entry_count];
        e = {ValueOf(*l), doc->key_count, 0, false};
        Next(l);
        if (!IsPunctTok(*l, '{')) return l->line;
        // No separator stands between keys: the token after the last value is either the next
        // key's name or the closing brace. A text that ends here fails the word test.
        for (Next(l); !IsPunctTok(*l, '}'); ++e.count) {
            if (l->kind != Tok::kWord) return l->line;
            UmapinfoKey& k = doc->keys[doc->key_count++];
            k = {l->tok, l->tok_size, doc->value_count, 0, false};
            Next(l);
            if (!IsPunctTok(*l, '=')) return l->line;
            // Runs at least once, so a key without a value is an error, and so is a trailing
            // comma.
            do {
                Next(l);
                if (l->kind != Tok::kWord && l->kind != Tok::kString) return l->line;
                doc->values[doc->value_count++] = ValueOf(*l);
                ++k.count;
                Next(l);
            } while (IsPunctTok(*l, ','));
        }
        ++doc->entry_count;
        Next(l);
    }
    return 0;
}

struct Writer {
    char* at;
    std::size_t used;
};

// Doesn't check for room; UmapinfoTextBound has to cover every byte put here.
void Put(Writer* w, const char* s, std::size_t n) {
    std::memcpy(w->at + w->used, s, n);
    w->used += n;
}
void Put(Writer* w, const char* s) { Put(w, s, std::strlen(s)); }

void PutValue(Writer* w, const UmapinfoValue& v) {
    const char* at;
    uint32_t size;
    ValueText(v, &at, &size);
    if (v.quoted) Put(w, "\"");
    Put(w, at, size);
    if (v.quoted) Put(w, "\"");
}

void PutKey(Writer* w, const UmapinfoDoc& doc, const UmapinfoKey& k) {
    Put(w, "    ");
    Put(w, k.name, k.size);
    Put(w, " = ");
    for (int32_t i = 0; i < k.count; ++i) {
        if (i) Put(w, ", ");
        PutValue(w, doc.values[k.first + i]);
    }
    Put(w, "\n");
}

// The keys that decide where a level leads count as one.
bool Leads(const UmapinfoKey& k) {
    for (const char* n : {"next", "endpic", "endbunny", "endgame", "endcast"})
        if (KeyIs(k, n)) return true;
    return false;
}

// Compares the names as they will be written, so a renamed input map meets lumport's entry for its
// new name.
bool SameName(const UmapinfoValue& a, const UmapinfoValue& b) {
    const char *pa, *pb;
    uint32_t na, nb;
    ValueText(a, &pa, &na);
    ValueText(b, &pb, &nb);
    return Same(pa, na, pb, nb);
}

// True when the input's entry already settles this key, by the same name or because both decide
// where the level leads: an input next also keeps out lumport's endpic.
bool SetsKey(const UmapinfoDoc& doc, const UmapinfoEntry& e, const UmapinfoKey& key) {
    for (int32_t i = 0; i < e.count; ++i) {
        const UmapinfoKey& k = doc.keys[e.first + i];
        if (k.dropped) continue;
        if ((Leads(k) && Leads(key)) || Same(k.name, k.size, key.name, key.size)) return true;
    }
    return false;
}

bool AnyEpisode(const UmapinfoDoc& doc) {
    for (int32_t i = 0; i < doc.entry_count; ++i) {
        const UmapinfoEntry& e = doc.entries[i];
        for (int32_t k = 0; !e.dropped && k < e.count; ++k)
            if (!doc.keys[e.first + k].dropped && KeyIs(doc.keys[e.first + k], "episode"))
                return true;
    }
    return false;
}

// The last entry of the map: the ports let a later entry of a map replace an
// earlier one, so that is the entry they play.
const UmapinfoEntry* FindEntry(const UmapinfoDoc& doc, const UmapinfoValue& map) {
    for (int32_t i = doc.entry_count; i-- > 0;)
        if (!doc.entries[i].dropped && SameName(doc.entries[i].map, map)) return &doc.entries[i];
    return nullptr;
}

// Writes one map from the input's entry e, lumport's entry mine, or both; one of them may be null,
// but not both. With both, the name and the first keys are e's.
void PutEntry(Writer* w, const UmapinfoDoc* in, const UmapinfoEntry* e, const UmapinfoDoc* own,
              const UmapinfoEntry* mine, bool own_episodes) {
    Put(w, "MAP ");
    const UmapinfoValue& map = e ? e->map : mine->map;
    const char* at;
    uint32_t size;
    ValueText(map, &at, &size);
    Put(w, at, size);
    Put(w, "\n{\n");
    for (int32_t i = 0; e && i < e->count; ++i)
        if (!in->keys[e->first + i].dropped) PutKey(w, *in, in->keys[e->first + i]);
    // Where the input's entry decides where a level leads that lumport ends,
    // lumport's ending goes whole: its text and its no-tally too.
    bool input_leads = false, mine_ends = false;
    for (int32_t i = 0; e && i < e->count; ++i)
        input_leads =
            input_leads || (!in->keys[e->first + i].dropped && Leads(in->keys[e->first + i]));
    for (int32_t i = 0; mine && i < mine->count; ++i)
        mine_ends = mine_ends || (Leads(own->keys[mine->first + i]) &&
                                  !KeyIs(own->keys[mine->first + i], "next"));
    for (int32_t i = 0; mine && i < mine->count; ++i) {
        const UmapinfoKey& k = own->keys[mine->first + i];
        if (k.dropped || (e && SetsKey(*in, *e, k)) || (!own_episodes && KeyIs(k, "episode")))
            continue;
        // With next in the input and endpic plus intertext in lumport's entry, SetsKey stops only
        // endpic; this stops the intertext that belonged to it.
        if (input_leads && mine_ends &&
            (KeyIs(k, "intertext") || KeyIs(k, "interbackdrop") || KeyIs(k, "nointermission")))
            continue;
        PutKey(w, *own, k);
    }
    Put(w, "}\n\n");
}

}  // namespace

void ValueText(const UmapinfoValue& v, const char** at, uint32_t* size) {
    if (v.renamed[0]) {
        *at = v.renamed;
        *size = static_cast<uint32_t>(std::strlen(v.renamed));
    } else {
        *at = v.at;
        *size = v.size;
    }
}

bool KeyIs(const UmapinfoKey& key, const char* name) { return Same(key.name, key.size, name); }

// Returns 0, the line of the first error, or -1 when memory runs out. It overwrites doc without
// freeing it, so a doc used before must go through FreeUmapinfo first.
int ParseUmapinfo(const char* text, std::size_t size, UmapinfoDoc* doc) {
    *doc = UmapinfoDoc{};
    doc->text_size = size;
    // Each entry, key and value takes a token of at least one byte.
    const int64_t room = static_cast<int64_t>(size) + 1;
    doc->entries = static_cast<UmapinfoEntry*>(CheckedArray(room, sizeof(UmapinfoEntry)));
    doc->keys =
        doc->entries ? static_cast<UmapinfoKey*>(CheckedArray(room, sizeof(UmapinfoKey))) : nullptr;
    doc->values = doc->keys ? static_cast<UmapinfoValue*>(CheckedArray(room, sizeof(UmapinfoValue)))
                            : nullptr;
    if (!doc->values) {
        FreeUmapinfo(doc);
        return -1;
    }
    Lexer l{text, size, 0, 1, Tok::kEnd, nullptr, 0};
    int line = Parse(&l, doc);
    // A text that fails halfway leaves no partial entries, but the arrays stay allocated until
    // FreeUmapinfo.
    if (line != 0) doc->entry_count = doc->key_count = doc->value_count = 0;
    return line;
}

// Also serves a half-allocated doc, since free ignores null pointers. The source text stays the
// caller's.
void FreeUmapinfo(UmapinfoDoc* doc) {
    std::free(doc->entries);
    std::free(doc->keys);
    std::free(doc->values);
    *doc = UmapinfoDoc{};
}

// Starts at 1 for the terminator. A key's fixed bytes are 4 of indent, 3 for the equals sign and
// its spaces, and 1 newline, making 8; a value's are 2 quotes and 2 for the comma and space,
// making 4.
std::size_t UmapinfoTextBound(const UmapinfoDoc* in, const UmapinfoDoc* own) {
    std::size_t n = 1;
    for (const UmapinfoDoc* doc : {in, own}) {
        if (!doc) continue;
        // Every value written with quotes, a comma and a name of its own at worst.
        n += doc->text_size + std::size_t(doc->entry_count) * (16 + kNameSize) +
             std::size_t(doc->key_count) * 8 + std::size_t(doc->value_count) * (4 + kNameSize);
    }
    return n;
}

// Either document may be null. Input entries keep their order, earlier duplicates included; the
// maps only lumport has follow.
std::size_t FormatUmapinfoDocs(const UmapinfoDoc* in, const UmapinfoDoc* own, char* text) {
    Writer w{text, 0};
    // Judged over the whole input: a single live episode key there keeps out all of lumport's.
    const bool own_episodes = !in || !AnyEpisode(*in);
    for (int32_t i = 0; in && i < in->entry_count; ++i) {
        const UmapinfoEntry& e = in->entries[i];
        if (e.dropped) continue;
        // lumport's keys join only the entry the ports play.
        const bool played = FindEntry(*in, e.map) == &e;
        PutEntry(&w, in, &e, own, own && played ? FindEntry(*own, e.map) : nullptr, own_episodes);
    }
    // FindEntry passes over dropped entries, so a map whose input entries are all dropped gets
    // lumport's entry here.
    for (int32_t i = 0; own && i < own->entry_count; ++i) {
        const UmapinfoEntry& mine = own->entries[i];
        if (!in || !FindEntry(*in, mine.map))
            PutEntry(&w, nullptr, nullptr, own, &mine, own_episodes);
    }
    // The terminator isn't part of the returned length.
    text[w.used] = '\0';
    return w.used;
}
